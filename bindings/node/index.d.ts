// Declarations of the getmachineid module: every export of index.js.
// Paths are strings (file: URLs are taken too); bytes are Buffers or any
// Uint8Array.

/** An application ID: text (32 hexadecimal digits or a UUID of them stand for their 16 bytes) or bytes. */
export type AppId = string | Uint8Array;

export interface RootOptions {
  /** Read the identity files below this folder: a host's root mounted into a container. */
  root?: string;
}

export interface AppIdOptions {
  appId?: AppId;
}

export interface MatchOptions {
  /** An outcome stands only when chance gives what its candidate shares to fewer new hosts than this (0.01). */
  chanceBound?: number;
  /** How many candidates to report in full (1,000 by default, Infinity for all; those that decide the outcome always are). */
  limit?: number;
}

/** What the Promise forms take as options.signal: an AbortSignal (only these members are used). */
export interface AbortSignalLike {
  readonly aborted: boolean;
  readonly reason?: unknown;
  addEventListener(type: 'abort', listener: () => void, options?: { once?: boolean }): void;
  removeEventListener(type: 'abort', listener: () => void): void;
}

export interface AsyncOptions {
  /** Aborting it stops the work on its worker thread: the Promise rejects with an AbortError (code 'ABORT_ERR'). */
  signal?: AbortSignalLike;
}

/** The error of every failure: code is the errno name ('EINVAL', 'ENOENT', 'EMFILE', 'ENOMEM', ...). */
export interface MachineIdError extends Error {
  code: string;
  errno: number;
}

export const version: string;
export const CHANCE_BOUND: number;

export function line(options?: RootOptions): string;
export function appLine(appId: AppId, options?: RootOptions): string;
export function lineAsync(options?: RootOptions): Promise<string>;
export function appLineAsync(appId: AppId, options?: RootOptions): Promise<string>;
export function newAppId(): string;

/** The inspector's JSON report, as getmachineid-inspect --json prints it (snake_case fields). */
export interface Report {
  line: string | null;
  app_line?: string | null;
  evidence: string[];
  identifies_nothing: boolean;
  groups: Array<Record<string, unknown>>;
  identity_files: Array<Record<string, unknown>>;
  interface_list: Record<string, unknown>;
  unslotted_records: Array<Record<string, unknown>>;
  environment: Record<string, unknown>;
  warnings: Array<{ code: string; message: string; [field: string]: unknown }>;
  [field: string]: unknown;
}
export function inspect(options?: RootOptions & AppIdOptions): Report;

export interface Evidence {
  /** The line's empty texts are known: a plain line, or an app line of the app ID given. */
  known: boolean;
  /** "identity:6eWH", "adapter:W2iu", ...: group 0 first, the adapters in line order. */
  pieces: string[];
  identifiesNothing: boolean;
  /** Whether each of the ten groups stands for a source. */
  groups: boolean[];
}
export function evidence(line: string, options?: AppIdOptions): Evidence;

export type GroupClass = 'equal' | 'changed' | 'empty' | 'kept' | 'moved' | 'added' | 'removed' | 'removed-or-pushed-out';
export type Verdict = 'same-host' | 'different-host' | 'uncertain';
export type VerdictCase =
  | 'identity-changed-adapters-kept'
  | 'identity-kept-adapters-changed'
  | 'not-comparable'
  | 'identifies-nothing'
  | 'app-id-needed'
  | 'no-identity-adapters-kept';

export interface GroupFinding {
  class: GroupClass;
  /** The group's index in the other line, or null. */
  place: number | null;
}

export interface Comparison {
  verdict: Verdict;
  case: VerdictCase | null;
  equal: boolean;
  byPosition: boolean;
  identityEqual: boolean;
  adaptersInFirst: number;
  adaptersPresent: number;
  /** The ten findings of the first line, then of the second. */
  groups: [GroupFinding[], GroupFinding[]];
  evidenceKnown: boolean;
  identityShared: boolean;
  /** Each line's pieces of evidence. */
  evidence: [string[], string[]];
  /** The first line's pieces that the second has. */
  shared: string[];
}
export function compare(first: string, second: string, options?: AppIdOptions): Comparison;
/** rule: "identity", "identity+N" or "N", as getmachineid-inspect --accept takes it. */
export function accepts(first: string, second: string, rule: string, options?: AppIdOptions): boolean;

export type Outcome = 'known' | 'ambiguous' | 'clone-of' | 're-image-of' | 'new';

export interface MatchCandidate {
  /** Its place among the stored lines, from 0. */
  index: number;
  /** Its row, from 1, as the inspector numbers a store file's rows; rows: every row of its text. */
  row: number;
  rows: number[];
  label: string | null;
  line: string;
  /** What it would give alone. */
  supports: 'known' | 'clone-of' | 're-image-of' | null;
  /** How often chance alone gives a host never stored an outcome at least this strong, in a store of this size. */
  chance: number;
  /** The hosts among the candidates that share exactly these pieces, itself included. */
  family: number;
  explainedByChance: boolean;
  /** The comparison of the stored line with the presented one, made when first asked for. */
  readonly comparison: Comparison;
}

export interface Match {
  outcome: Outcome;
  identifiesNothing: boolean;
  candidates: MatchCandidate[];
  /** All candidates, reported or not. */
  candidateCount: number;
  /** How many of the first candidates decide the outcome. */
  deciding: number;
  /** The hosts the same-host candidates are: 1 for "known". */
  hosts: number;
  /** For "known": every row of the host, the newest first. */
  hostRows: number[];
  /** For "new": what the first candidate would give but for chance. */
  possibly: Outcome | null;
  storedLines: number;
  chanceBound: number;
}

export interface Host {
  rows: number[];
  labels: Array<string | null>;
  chance: number;
}

export interface Family {
  /** Each host by its first row. */
  hosts: number[];
  chance: number;
}

export interface Reconciliation {
  hosts: Host[];
  /** [row, row of the first line of the same text]. */
  duplicates: Array<[number, number]>;
  cloneFamilies: Family[];
  reimageFamilies: Family[];
  /** Joins that chance over the whole store could explain, listed apart. */
  possible: Array<{ as: 'host' | 'clone-family' | 'reimage-family'; hosts: number[]; chance: number }>;
  chanceBound: number;
  /** The bound each family join was held to. */
  joinBound: number;
}

/** A store file's path, a Buffer of its bytes, or its rows (a line and an optional label each). */
export type StoreSource = string | Uint8Array | Iterable<string>;

export class Store {
  constructor(source?: StoreSource | null, options?: AppIdOptions);
  /** A Store read and indexed on a worker thread. */
  static open(source: StoreSource, options?: AppIdOptions & AsyncOptions): Promise<Store>;
  readonly appId: AppId | undefined;
  readonly size: number;
  /** Adds a line in a row after the last one's (the next by default). */
  add(line: string, label?: string | null, row?: number): this;
  match(line: string, options?: MatchOptions): Match;
  matchMany(lines: Iterable<string>, options?: MatchOptions): Match[];
  matchManyAsync(lines: Iterable<string>, options?: MatchOptions & AsyncOptions): Promise<Match[]>;
  reconcile(options?: { chanceBound?: number }): Reconciliation;
  reconcileAsync(options?: { chanceBound?: number } & AsyncOptions): Promise<Reconciliation>;
}

export function match(line: string, store: Store | StoreSource, options?: MatchOptions & AppIdOptions): Match;
export function matchAsync(line: string, store: Store | StoreSource, options?: MatchOptions & AppIdOptions & AsyncOptions): Promise<Match>;

export type EnrolOutcome = 'clone-of' | 're-image-of' | 'ambiguous';

export interface EnrolOptions {
  /** Outcomes enrolled as new hosts, which otherwise are not enrolled. */
  also?: EnrolOutcome[];
  chanceBound?: number;
  /** Makes the store when the path names nothing; otherwise that is an ENOENT error. */
  create?: boolean;
}

export interface Enrolment {
  line: string;
  outcome: Outcome;
  action: 'new-host' | 'host-row' | 'unchanged' | 'not-enrolled';
  /** The row written (the host's newest row when unchanged), or null. */
  row: number | null;
  /** For a known host: its newest row before this line. */
  hostRow: number | null;
  /** The label written, or null. */
  label: string | null;
}

export class StoreFile {
  constructor(path: string, options?: AppIdOptions);
  readonly path: string;
  /** What the last enrolment repaired, or ''. */
  readonly note: string;
  enroll(lines: Iterable<string | { line: string; label?: string | null }>, options?: EnrolOptions): Enrolment[];
  enrollAsync(lines: Iterable<string | { line: string; label?: string | null }>, options?: EnrolOptions & AsyncOptions): Promise<Enrolment[]>;
}

export function enroll(line: string, path: string, options?: EnrolOptions & AppIdOptions & { label?: string | null }): Enrolment;
