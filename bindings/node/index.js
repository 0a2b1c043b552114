'use strict';
// This host's machine ID, its app-specific lines, the comparison of two
// lines, and the match and reconcile of stored lines, through the addon
// built from the project's library (build/machineid.node).
//
// Names are camelCase. inspect() returns the inspector's JSON report as it
// is (its fields keep their snake_case names, as getmachineid-inspect
// --json prints them); every other result is the module's own, in
// camelCase.
//
// Errors: a failure of the library or the system is an Error whose code
// is the errno name ('EINVAL' for a malformed line, app ID, rule, label or
// store row, naming it; 'ENOENT', 'ENOTDIR', 'EISDIR', 'EACCES' for a root
// or a store file; 'EMFILE', 'ENFILE', 'ENOBUFS', 'EIO' for a source of the
// line that failed for the moment; 'ENOMEM'; 'EBUSY' for a line added to a
// store that a Promise reads), with errno as Node's fs errors give it
// (negative) and the library's message. An argument of the wrong type is a
// TypeError with code 'ERR_INVALID_ARG_TYPE'; a Promise form stopped by its
// AbortSignal rejects with an AbortError (code 'ABORT_ERR').

const path = require('path');

// The addon, built when the package was installed: one installed without
// its scripts (npm install --ignore-scripts) has none until it is rebuilt.
const addon = (() => {
  const where = process.env.MACHINEID_NODE_ADDON || path.join(__dirname, 'build', 'machineid.node');
  try {
    return require(where);
  } catch (error) {
    if (error.code !== 'MODULE_NOT_FOUND' || process.env.MACHINEID_NODE_ADDON) throw error;
    const missing = new Error(`getmachineid: the native addon is not built (${where}): run "npm rebuild getmachineid", ` +
      'which builds it with CMake and a C++ compiler (the install scripts did not run, as with npm install --ignore-scripts)',
      { cause: error });
    missing.code = 'MODULE_NOT_FOUND';
    throw missing;
  }
})();

// The library's defaults.
const CHANCE_BOUND = addon.chanceBound;
const LISTED_CANDIDATES = addon.listedCandidates;

function typeError(message) {
  const error = new TypeError(message);
  error.code = 'ERR_INVALID_ARG_TYPE';
  return error;
}

function invalid(message) {
  const error = new Error('EINVAL: ' + message);
  error.code = 'EINVAL';
  error.errno = -22;
  return error;
}

function optionsOf(options, name) {
  if (options === undefined || options === null) return {};
  if (typeof options !== 'object') throw typeError(`The "${name}" argument must be of type object`);
  return options;
}

function chanceBoundOf(options) {
  const bound = options.chanceBound === undefined ? CHANCE_BOUND : options.chanceBound;
  if (typeof bound !== 'number') throw typeError('The "chanceBound" option must be of type number');
  if (!(bound > 0 && bound < 1)) throw invalid(`the chance bound must be a number strictly between 0 and 1, not ${bound}`);
  return bound;
}

// The candidates reported in full, 1,000 by default as the inspector lists
// them (those that decide the outcome always are; candidateCount counts
// all): a new clone of a golden image of 100,000 hosts has as many.
function limitOf(options) {
  const limit = options.limit === undefined ? LISTED_CANDIDATES : options.limit;
  if (typeof limit !== 'number' || Number.isNaN(limit)) throw typeError('The "limit" option must be of type number');
  return limit === Infinity ? 1e18 : Math.max(0, Math.floor(limit));
}

// An error of work that the caller's AbortSignal stopped, as Node's own.
function abortError(signal, said) {
  const error = new Error(`The operation was aborted${said ? `: ${said}` : ''}`, { cause: signal.reason });
  error.name = 'AbortError';
  error.code = 'ABORT_ERR';
  return error;
}

// Runs call(token) for a Promise form: with options.signal (an
// AbortSignal), a token that the signal's abort sets, which stops the work
// on its worker thread; the work then rejects with an AbortError.
async function cancellable(options, call, said) {
  const signal = options.signal;
  if (signal === undefined || signal === null) return call(true);
  if (typeof signal.aborted !== 'boolean' || typeof signal.addEventListener !== 'function') {
    throw typeError('The "signal" option must be an AbortSignal');
  }
  if (signal.aborted) throw abortError(signal, said);
  const token = addon.cancelToken();
  const abort = () => addon.cancel(token);
  signal.addEventListener('abort', abort, { once: true });
  try {
    return await call(token);
  } catch (error) {
    throw error.code === 'ECANCELED' && signal.aborted ? abortError(signal, said) : error;
  } finally {
    signal.removeEventListener('abort', abort);
  }
}

// A path given as a string or a file: URL.
function pathOf(file) {
  return file instanceof URL ? require('url').fileURLToPath(file) : file;
}

function rootOf(options) {
  return options.root === undefined || options.root === null ? undefined : pathOf(options.root);
}

/** This host's machine ID line, as getmachineid prints it; with root, of the host whose root is mounted there. */
function line(options) {
  return addon.line(rootOf(optionsOf(options, 'options')));
}

/** This host's app-specific line for an application ID (a string or a Buffer). */
function appLine(appId, options) {
  if (typeof appId !== 'string' && !Buffer.isBuffer(appId)) throw typeError('The "appId" argument must be of type string or Buffer');
  return addon.appLine(appId, rootOf(optionsOf(options, 'options')));
}

/** line() as a Promise: it reads a few small files, and settles with the line or its error. */
async function lineAsync(options) {
  return line(options);
}

/** appLine() as a Promise. */
async function appLineAsync(appId, options) {
  return appLine(appId, options);
}

/** A fresh random application ID: 32 lowercase hexadecimal digits. */
function newAppId() {
  return addon.newAppId();
}

/** The inspector's report of this host, as getmachineid-inspect --json gives it. */
function inspect(options) {
  const o = optionsOf(options, 'options');
  return JSON.parse(addon.inspect(o.appId, rootOf(o)));
}

/** The evidence of a line: the groups that stand for a source. */
function evidence(lineText, options) {
  return addon.evidence(lineText, optionsOf(options, 'options').appId);
}

/** What became of each group of two lines, and whether they are one host; the stored line first. */
function compare(first, second, options) {
  return addon.compare(first, second, optionsOf(options, 'options').appId);
}

/** Whether an acceptance rule ("identity", "identity+N" or "N") holds for two lines. */
function accepts(first, second, rule, options) {
  return addon.accepts(first, second, rule, optionsOf(options, 'options').appId);
}

// The labels the addon joined by NUL, "" when the store has none: the
// label of row i, or null for none.
function labelsOf(joined) {
  if (joined === '') return () => null;
  const labels = joined.split('\0');
  return (i) => (labels[i] === '' ? null : labels[i]);
}

// The reconcile's answer from the addon's arrays, a line each: every host
// by its rows, labels and chance; exact duplicates as [row, row of the
// first of that text]; the families of more than one host, each host by
// its first row. Made in slices of lines: it yields after each.
function* reconciliationSteps(raw, out) {
  const n = raw.rows.length;
  const labelAt = labelsOf(raw.labels);
  const slice = 16384;
  const hostAt = new Array(n);
  const hosts = [];
  const duplicates = [];
  const members = [new Uint32Array(n), new Uint32Array(n)];
  for (let i = 0; i < n; i += 1) {
    const label = labelAt(i);
    const first = raw.host[i];
    if (first === i) {
      hostAt[i] = { rows: [raw.rows[i]], labels: [label], chance: raw.hostChance[i] };
      hosts.push(hostAt[i]);
      members[0][raw.cloneFamily[i]] += 1;
      members[1][raw.reimageFamily[i]] += 1;
    } else {
      hostAt[first].rows.push(raw.rows[i]);
      hostAt[first].labels.push(label);
    }
    if (raw.duplicateOf[i] !== i) duplicates.push([raw.rows[i], raw.rows[raw.duplicateOf[i]]]);
    if (i % slice === slice - 1) yield;
  }
  const families = [[], []];
  const familyAt = [new Array(n), new Array(n)];
  const of = [[raw.cloneFamily, raw.cloneChance], [raw.reimageFamily, raw.reimageChance]];
  for (let i = 0; i < n; i += 1) {
    if (i % slice === slice - 1) yield;
    if (raw.host[i] !== i) continue;
    for (let k = 0; k < 2; k += 1) {
      const first = of[k][0][i];
      if (members[k][first] < 2) continue;
      if (first === i) {
        familyAt[k][i] = { hosts: [], chance: of[k][1][i] };
        families[k].push(familyAt[k][i]);
      }
      familyAt[k][first].hosts.push(raw.rows[i]);
    }
  }
  Object.assign(out, {
    hosts, duplicates, cloneFamilies: families[0], reimageFamilies: families[1], possible: raw.possible,
    chanceBound: raw.chanceBound, joinBound: raw.joinBound,
  });
}

function reconciliation(raw) {
  const out = {};
  for (const _ of reconciliationSteps(raw, out)); // eslint-disable-line no-unused-vars
  return out;
}

async function reconciliationLater(raw) {
  const out = {};
  for (const _ of reconciliationSteps(raw, out)) await new Promise((resolve) => setImmediate(resolve)); // eslint-disable-line no-unused-vars
  return out;
}

// A candidate of a match: its fields, and its comparison made when first
// asked for, once. The getter is the class's, not each candidate's own:
// defining one on each object costs more than making the object.
class MatchCandidate {
  #asked; // the presented line and its app ID
  #comparison;

  constructor(asked, index, row, rows, label, line, supports, chance, family, explainedByChance) {
    this.index = index;
    this.row = row;
    this.rows = rows;
    this.label = label;
    this.line = line;
    this.supports = supports;
    this.chance = chance;
    this.family = family;
    this.explainedByChance = explainedByChance;
    this.#asked = asked;
  }

  get comparison() {
    if (this.#comparison === undefined) this.#comparison = addon.compare(this.line, this.#asked.presented, this.#asked.appId);
    return this.#comparison;
  }
}

// A match made from the addon's array (its matchValue()): the numbers
// hold its candidates' columns one after another (index, row, the end of
// its rows, supports, chance, family, explained), then their rows, then
// the host's rows.
function matchOf(raw, presented, appId) {
  const [outcome, identifiesNothing, candidateCount, deciding, hosts, possibly, storedLines, chanceBound, n, v, joinedLines, joinedLabels] = raw;
  const lines = n > 0 ? joinedLines.split('\n') : [];
  const labelAt = labelsOf(joinedLabels);
  const asked = { presented, appId };
  const candidates = new Array(n);
  for (let i = 0; i < n; i += 1) {
    // A loop, not Array.from() of a subarray: that costs ten times as much.
    const rows = [];
    for (let k = 7 * n + (i > 0 ? v[2 * n + i - 1] : 0); k < 7 * n + v[2 * n + i]; k += 1) rows.push(v[k]);
    candidates[i] = new MatchCandidate(asked, v[i], v[n + i], rows, labelAt(i), lines[i], addon.supportNames[v[3 * n + i]],
      v[4 * n + i], v[5 * n + i], v[6 * n + i] === 1);
  }
  const hostRows = [];
  for (let k = 7 * n + (n > 0 ? v[3 * n - 1] : 0); k < v.length; k += 1) hostRows.push(v[k]);
  return { outcome, identifiesNothing, candidates, candidateCount, deciding, hosts, hostRows, possibly, storedLines, chanceBound };
}

// The rows of an iterable as the bytes of a store file: each row without
// its line feed, joined by line feeds, the last ended too (rows given are
// never torn).
function rowsText(rows) {
  const out = [];
  let number = 0;
  for (const item of rows) {
    number += 1;
    if (typeof item !== 'string') throw typeError(`row ${number} of the store must be of type string`);
    const row = item.endsWith('\n') ? item.slice(0, -1) : item;
    if (row.includes('\n')) throw invalid(`the store: row ${number}: a line feed inside the row`);
    out.push(row);
  }
  return out.length ? out.join('\n') + '\n' : '';
}

/**
 * Stored lines indexed by their pieces of evidence, for many matches and the reconcile: all plain lines, or app lines
 * of one app ID. The source is a store file's path, a Buffer of its bytes, or its rows (strings as the file has them: a
 * line and an optional label); each line keeps its row, from 1. A malformed row or stored line is an EINVAL Error that
 * names its row: nothing is skipped. A torn last row of a file (its line cut short, without a line feed: an append in
 * progress) is left out with a warning (code 'MACHINEID_TORN_ROW').
 */
class Store {
  constructor(source, options) {
    const o = optionsOf(options, 'options');
    this.appId = o.appId === undefined || o.appId === null ? undefined : o.appId;
    this._native = addon.storeNew(this.appId);
    if (source !== undefined && source !== null) Store._loaded(this, addon.storeLoad(...Store._loadArgs(this, source), false));
  }

  /** A Store read and indexed on a worker thread: a Promise of it. */
  static async open(source, options) {
    const store = new Store(undefined, options);
    const args = Store._loadArgs(store, source);
    Store._loaded(store, await cancellable(optionsOf(options, 'options'), (token) => addon.storeLoad(...args, token)));
    return store;
  }

  // The addon's storeLoad arguments for a source, but whether it runs now.
  static _loadArgs(store, source) {
    if (typeof source === 'string' || source instanceof URL) {
      const file = pathOf(source);
      // A file named "-", never standard input.
      return [store._native, file === '-' ? './-' : file, true, file];
    }
    if (source instanceof Uint8Array) return [store._native, source, false, 'the store'];
    if (!source || typeof source[Symbol.iterator] !== 'function') {
      throw typeError('The "source" argument must be a path, a Buffer or an iterable of rows');
    }
    return [store._native, rowsText(source), false, 'the store'];
  }

  static _loaded(store, loaded) {
    if (loaded.torn) process.emitWarning(loaded.torn, { code: 'MACHINEID_TORN_ROW' });
  }

  /** The stored lines. */
  get size() {
    return addon.storeSize(this._native);
  }

  /** Adds a stored line with an optional label, in the row given, after the last one's (the next by default). */
  add(lineText, label, row) {
    if (row !== undefined && row !== null && (!Number.isInteger(row) || row < 1)) throw invalid(`the row must be a whole number from 1, not ${row}`);
    addon.storeAdd(this._native, lineText, label === undefined ? null : label, row || 0);
    return this;
  }

  /** Which stored host the presented line is. options: chanceBound (0.01), limit (the candidates reported in full, 1,000). */
  match(lineText, options) {
    return this.matchMany([lineText], options)[0];
  }

  /** Many presented lines matched at once: their matches, in order. */
  matchMany(lines, options) {
    const o = optionsOf(options, 'options');
    const presented = Array.from(lines);
    return addon.storeMatch(this._native, presented, chanceBoundOf(o), limitOf(o), false).map((m, i) => matchOf(m, presented[i], this.appId));
  }

  /** The same on a worker thread: a Promise of the matches. */
  async matchManyAsync(lines, options) {
    const o = optionsOf(options, 'options');
    const presented = Array.from(lines);
    const bound = chanceBoundOf(o);
    const limit = limitOf(o);
    const matches = await cancellable(o, (token) => addon.storeMatch(this._native, presented, bound, limit, token));
    return matches.map((m, i) => matchOf(m, presented[i], this.appId));
  }

  /** The hosts the store holds: each host by its rows, exact duplicates, clone and re-image families. */
  reconcile(options) {
    return reconciliation(addon.storeReconcile(this._native, chanceBoundOf(optionsOf(options, 'options')), false));
  }

  /** The reconcile on a worker thread: a Promise of it. */
  async reconcileAsync(options) {
    const o = optionsOf(options, 'options');
    const bound = chanceBoundOf(o);
    return reconciliationLater(await cancellable(o, (token) => addon.storeReconcile(this._native, bound, token)));
  }
}

/** Which stored host a line is, among the lines of a store (a Store, a path, a Buffer or rows). */
function match(lineText, store, options) {
  const o = optionsOf(options, 'options');
  return (store instanceof Store ? store : new Store(store, o)).match(lineText, o);
}

/** The same on a worker thread (the store read and indexed there too): a Promise of the match. */
async function matchAsync(lineText, store, options) {
  const o = optionsOf(options, 'options');
  const held = store instanceof Store ? store : await Store.open(store, o);
  return (await held.matchManyAsync([lineText], o))[0];
}

function enrolArgs(lines, options) {
  const o = optionsOf(options, 'options');
  const texts = [];
  const labels = [];
  for (const item of lines) {
    if (typeof item === 'string') {
      texts.push(item);
      labels.push(null);
    } else if (item && typeof item === 'object' && typeof item.line === 'string') {
      texts.push(item.line);
      labels.push(item.label === undefined ? null : item.label);
    } else {
      throw typeError('each line to enrol must be a string or an object { line, label }');
    }
  }
  if (o.create !== undefined && typeof o.create !== 'boolean') throw typeError('options.create must be a boolean');
  return [texts, labels, chanceBoundOf(o), Array.from(o.also || []), o.create === true];
}

/**
 * A store file enrolled into, by any number of processes at once, as getmachineid-inspect --enroll does: each line is
 * matched against the store; a new host gets a row with its label, a known host whose line changed its newest row with
 * the host's label, an unchanged line nothing; clones, re-images, ambiguous lines and lines that identify nothing are
 * enrolled (as new hosts) only when options.also names their outcome; options.create makes the store when the path
 * names nothing (otherwise that is ENOENT, so that a mistyped path never becomes a store). Match and append happen under the file's lock,
 * and the rows are durable when the call returns. note: what the last call repaired (a torn last row moved to
 * PATH.torn), or ''.
 */
class StoreFile {
  constructor(file, options) {
    const o = optionsOf(options, 'options');
    this.path = pathOf(file);
    this.note = '';
    this._native = addon.storeFileNew(this.path, o.appId);
  }

  /** Enrols the lines (each a line, or { line, label }) in order, under one lock of the store. */
  enroll(lines, options) {
    const done = addon.storeFileEnroll(this._native, ...enrolArgs(lines, options), false);
    this.note = done.note;
    return done.enrolments;
  }

  /**
   * The same on a worker thread: a Promise of the enrolments. Aborted, it stops between lines (or while it reads the
   * store) and rejects with an AbortError; it writes all its rows or none, and none once it stopped.
   */
  async enrollAsync(lines, options) {
    const args = enrolArgs(lines, options);
    const done = await cancellable(optionsOf(options, 'options'), (token) => addon.storeFileEnroll(this._native, ...args, token), 'no row was written');
    this.note = done.note;
    return done.enrolments;
  }
}

/** Enrols one line into the store file at file; options: label, appId, also, chanceBound, create. */
function enroll(lineText, file, options) {
  const o = optionsOf(options, 'options');
  return new StoreFile(file, o).enroll([{ line: lineText, label: o.label }], o)[0];
}

// Shorthand names only, so that an ES module's named imports find each.
const version = addon.version;

module.exports = {
  version,
  CHANCE_BOUND,
  line,
  lineAsync,
  appLine,
  appLineAsync,
  newAppId,
  inspect,
  evidence,
  compare,
  accepts,
  match,
  matchAsync,
  enroll,
  Store,
  StoreFile,
};
