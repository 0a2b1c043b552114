// Every export used as its declarations say, and misuses the declarations
// must refuse (each @ts-expect-error fails the check when nothing is
// refused there). Checked by tsc, never run.
import {
  accepts, appLine, CHANCE_BOUND, compare, Comparison, enroll, Enrolment, evidence, inspect, line, match, matchAsync, Match,
  MachineIdError, newAppId, Reconciliation, Store, StoreFile, version,
} from '..';

const host: string = line();
const app: string = appLine('com.example.licensing', { root: '/mnt/host' });
const bytes: string = appLine(new Uint8Array(16));
const id: string = newAppId();
const text: string = version + CHANCE_BOUND.toFixed(2) + app + bytes + id;
const report = inspect({ appId: id, root: '/' });
const reported: string | null = report.line;
const verdict: 'same-host' | 'different-host' | 'uncertain' = compare(host, host).verdict;
const c: Comparison = compare(host, host, { appId: id });
const place: number | null = c.groups[0][3].place;
const holds: boolean = accepts(host, host, 'identity+1', { appId: id });
const pieces: string[] = evidence(host).pieces;
const m: Match = match(host, ['row'], { chanceBound: 1e-6, limit: 10, appId: id });
const rows: number[] = m.hostRows.concat(m.candidates.map((x) => x.comparison.adaptersPresent));
const store = new Store('/var/lib/hosts.txt', { appId: id }).add(host, 'label').add(host, null, 7);
const r: Reconciliation = store.reconcile({ chanceBound: 0.001 });
const kinds: string[] = r.possible.map((p) => p.as);
async function later(): Promise<number> {
  const opened = await Store.open(new Uint8Array(0));
  const many: Match[] = await opened.matchManyAsync([host]);
  const signal = { aborted: false, addEventListener(): void {}, removeEventListener(): void {} };
  const again: Reconciliation = await opened.reconcileAsync({ chanceBound: 0.001, signal });
  const one: Match = await matchAsync(host, opened);
  const file = new StoreFile('/var/lib/hosts.txt', { appId: id });
  const done: Enrolment[] = await file.enrollAsync([host, { line: host, label: null }], { also: ['clone-of'] });
  const single: Enrolment = enroll(host, '/var/lib/hosts.txt', { label: 'web-01', also: ['ambiguous'] });
  return many.length + again.hosts.length + one.deciding + done.length + (single.row ?? 0) + file.note.length;
}
function codeOf(error: unknown): string {
  return (error as MachineIdError).code;
}

// @ts-expect-error: a line is a string
compare(host, 42);
// @ts-expect-error: the outcome is one of five
const wrong: 'stored' = m.outcome;
// @ts-expect-error: only these outcomes are enrolled besides new hosts
enroll(host, '/x', { also: ['known'] });
// @ts-expect-error: the size of a store is read, not set
store.size = 3;
// @ts-expect-error: a signal is an AbortSignal
store.reconcileAsync({ signal: true });
// @ts-expect-error: root is an option, not an argument
line('/mnt/host');

export const used = [text, reported, verdict, place, holds, pieces, rows, kinds, later, codeOf, wrong];
