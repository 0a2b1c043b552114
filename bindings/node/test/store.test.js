'use strict';
// Stores: the match and the reconcile of a simulated fleet held to the
// inspector's, the sources a store is read from, the Promise forms off the
// event loop, and the enrolment into a store file.
const assert = require('node:assert/strict');
const fs = require('fs');
const path = require('path');
const { test } = require('node:test');

const machineid = require('..');
const { missingPrograms, inspectorJson, fleet, tempFolder } = require('./support');

function appId() {
  return fs.readFileSync(path.join(fleet(), 'app-id.txt'), 'utf8').trim();
}

function kinds() {
  return [['plain', {}, []], ['app', { appId: appId() }, [`--app-specific=${appId()}`]]];
}

const rowsOf = (list) => (list || []).map((r) => r.row);
const close = (a, b) => Math.abs(a - b) <= 1e-9 * Math.max(Math.abs(a), Math.abs(b), 1e-300);

function assertSameMatch(m, j, where) {
  assert.equal(m.outcome, j.outcome, where);
  assert.equal(m.possibly, j.possibly, where);
  assert.equal(m.hosts, j.hosts, where);
  assert.deepEqual(m.hostRows, rowsOf(j.host_rows), where);
  assert.equal(m.storedLines, j.stored_lines, where);
  assert.equal(m.candidateCount, j.candidates.length + j.unlisted_candidates, where);
  assert.deepEqual(m.candidates.map((c) => [c.row, c.label, c.line, c.supports, c.family, c.explainedByChance]),
    j.candidates.map((c) => [c.row, c.label, c.line, c.supports, c.family, c.explained_by_chance]), where);
  m.candidates.forEach((c, i) => {
    assert.deepEqual(c.rows, [c.row, ...j.candidates[i].same_line_rows], where);
    assert.ok(close(c.chance, j.candidates[i].chance), `${where}: candidate ${c.row}: ${c.chance} ${j.candidates[i].chance}`);
    assert.equal(c.comparison.verdict, j.candidates[i].verdict, where);
  });
}

test('a candidate without a label, and one whose text has several rows, are the inspector\'s', { skip: missingPrograms() }, () => {
  const worked = '6eWH-Cajc-qQip-W2iu-NEX+-z1dJ-XmmV-lS9O-G86f-ol3x';
  const moved = '6eWH-Cajc-qQip-oOwa-W2iu-z1dJ-XmmV-lS9O-G86f-ol3x';
  const file = path.join(tempFolder(), 'store.txt');
  fs.writeFileSync(file, `${worked} web-01\n${moved}\n${worked}\n`);
  const m = new machineid.Store(file).match(moved);
  assertSameMatch(m, inspectorJson(['--match', moved, file]), 'labels and rows');
  assert.deepEqual(m.candidates.map((c) => [c.index, c.label, c.rows]), [[1, null, [2]], [0, 'web-01', [1, 3]]]);
  // Its fields are its own and all it shows; its comparison, of its own
  // line with the presented one, is made once.
  const c = m.candidates[1];
  assert.deepEqual(Object.keys(JSON.parse(JSON.stringify(c))), ['index', 'row', 'rows', 'label', 'line', 'supports', 'chance', 'family',
    'explainedByChance']);
  assert.equal(c.comparison, c.comparison);
  assert.deepEqual(c.comparison, machineid.compare(worked, moved));
});

test('the match of a fleet\'s presented lines is the inspector\'s, at once and by Promise', { skip: missingPrograms() }, async () => {
  for (const [kind, options, flags] of kinds()) {
    const storeFile = path.join(fleet(), `${kind}-match-store.txt`);
    const presentedFile = path.join(fleet(), `${kind}-presented.txt`);
    const presented = fs.readFileSync(presentedFile, 'utf8').trim().split('\n');
    const expected = inspectorJson(['--match', presentedFile, storeFile, ...flags], { lines: true });
    const store = new machineid.Store(storeFile, options);
    const outcomes = new Set();
    presented.forEach((line, i) => {
      assertSameMatch(store.match(line, { limit: 1000 }), expected[i], `${kind} line ${i + 1}`);
      outcomes.add(expected[i].outcome);
    });
    // The fleet shows every outcome but ambiguity.
    assert.deepEqual([...outcomes].sort(), ['clone-of', 'known', 'new', 're-image-of'], kind);
    const later = await (await machineid.Store.open(storeFile, options)).matchManyAsync(presented, { limit: 1000 });
    later.forEach((m, i) => assertSameMatch(m, expected[i], `${kind} line ${i + 1}, by Promise`));
    // One line through the functions, at a stricter bound.
    const strict = inspectorJson(['--match', presented[0], storeFile, '--chance-bound=1e-6', ...flags]);
    assertSameMatch(machineid.match(presented[0], storeFile, { ...options, chanceBound: 1e-6, limit: 1000 }), strict, 'strict');
    assertSameMatch(await machineid.matchAsync(presented[0], storeFile, { ...options, chanceBound: 1e-6, limit: 1000 }), strict, 'strict');
  }
});

test('the reconcile of a fleet\'s store is the inspector\'s, at once and by Promise', { skip: missingPrograms() }, async () => {
  for (const [kind, options, flags] of kinds()) {
    const storeFile = path.join(fleet(), `${kind}-reconcile-store.txt`);
    const j = inspectorJson(['--reconcile', storeFile, ...flags]);
    const store = new machineid.Store(storeFile, options);
    for (const r of [store.reconcile(), await store.reconcileAsync()]) {
      assert.equal(r.hosts.length, j.hosts, kind);
      assert.deepEqual(r.hosts.filter((h) => h.rows.length > 1).map((h) => h.rows), j.stored_several_times.map((h) => rowsOf(h.rows)), kind);
      assert.deepEqual(r.duplicates, j.duplicates.map((d) => [d.row, d.of]), kind);
      assert.deepEqual(r.cloneFamilies.map((f) => f.hosts), j.clone_families.map((f) => rowsOf(f.hosts)), kind);
      assert.deepEqual(r.reimageFamilies.map((f) => f.hosts), j.reimage_families.map((f) => rowsOf(f.hosts)), kind);
      assert.deepEqual(r.possible.map((p) => [p.as, p.hosts]), j.possible.map((p) => [p.as, rowsOf(p.hosts)]), kind);
      assert.ok(close(r.joinBound, j.join_bound), kind);
      assert.ok(r.cloneFamilies.length >= 1 && r.reimageFamilies.length >= 1 && r.duplicates.length >= 1, kind);
    }
  }
});

test('a store is read from a path, a Buffer or rows alike, rows numbered as the file\'s', () => {
  const dir = tempFolder();
  const line = machineid.line();
  const text = `# hosts\n${line} web-01\n\n${line}\r\n`;
  const file = path.join(dir, 'store.txt');
  fs.writeFileSync(file, text);
  for (const source of [file, Buffer.from(text), new Uint8Array(Buffer.from(text)), text.split('\n').slice(0, -1)]) {
    const m = new machineid.Store(source).match(line);
    assert.equal(m.outcome, 'known');
    assert.deepEqual(m.hostRows, [4, 2]);
    assert.deepEqual(m.candidates.map((c) => [c.row, c.rows, c.label]), [[2, [2, 4], 'web-01']]);
  }
  const added = new machineid.Store().add(line, 'a').add(line, null, 7);
  assert.equal(added.size, 2);
  assert.deepEqual(added.match(line).hostRows, [7, 1]);
});

test('a malformed store or source is an error that names it, its row and what is wrong', () => {
  const dir = tempFolder();
  const line = machineid.line();
  const bad = path.join(dir, 'bad.txt');
  fs.writeFileSync(bad, `${line}\n${line.slice(0, 48)}\n`);
  const cases = [
    [() => new machineid.Store(bad), 'EINVAL', new RegExp(`^EINVAL: ${bad}: row 2: the line has 48 characters`)],
    [() => new machineid.Store([line, `${line}\tlabel\u0001`]), 'EINVAL', /^EINVAL: the store: row 2: byte 56 is the control character 0x01$/],
    [() => new machineid.Store([`${line}\nx`]), 'EINVAL', /row 1: a line feed inside the row/],
    [() => new machineid.Store(path.join(dir, 'missing.txt')), 'ENOENT', /missing\.txt/],
    [() => new machineid.Store(dir), 'EISDIR', new RegExp(dir)],
    [() => new machineid.Store([line], { appId: '' }), 'EINVAL', /the app ID is empty/],
    [() => new machineid.Store().add(line, 'a\nb'), 'EINVAL', /the label/],
    [() => new machineid.Store().add(line).add(line, null, 0.5), 'EINVAL', /the row must be a whole number/],
    [() => new machineid.Store([line, line]).add(line, null, 2), 'EINVAL', /^EINVAL: the store: row 2: it is not after the last row, 2$/],
    [() => new machineid.Store([line]).match(line, { chanceBound: 1 }), 'EINVAL', /strictly between 0 and 1/],
    [() => new machineid.Store([line]).match(line.replace('-', '+')), 'EINVAL', /character 5: '\+' stands where a "-" must join/],
    [() => new machineid.Store([line]).matchMany([line, 'x']), 'EINVAL', /line 2: the line has 1 character/],
  ];
  for (const [call, code, message] of cases) {
    assert.throws(call, (e) => e.code === code && message.test(e.message), `${code} ${message}`);
  }
  assert.throws(() => new machineid.Store(42), (e) => e instanceof TypeError && e.code === 'ERR_INVALID_ARG_TYPE');
  assert.throws(() => new machineid.Store([42]), (e) => e instanceof TypeError);
});

test('a torn last row is left out with a warning', async () => {
  const line = machineid.line();
  const warnings = [];
  const take = (w) => warnings.push(w);
  process.on('warning', take);
  const store = new machineid.Store(Buffer.from(`${line} a\n${line.slice(0, 20)}`));
  await new Promise((resolve) => setImmediate(resolve));
  process.off('warning', take);
  assert.equal(store.size, 1);
  assert.equal(warnings.length, 1);
  assert.equal(warnings[0].code, 'MACHINEID_TORN_ROW');
  assert.match(warnings[0].message, /^the store: row 2: 20 bytes without a line feed, a row not yet whole/);
  // Rows given, not a file: the last is never torn.
  assert.throws(() => new machineid.Store([`${line} a`, line.slice(0, 20)]), (e) => e.code === 'EINVAL');
});

test('a Promise store task runs off the event loop, and the store waits for it', async () => {
  const line = machineid.line();
  const rows = [];
  for (let i = 0; i < 200000; i += 1) rows.push(`${line.slice(0, 15)}${(i % 4096).toString(16).padStart(4, '0')}${line.slice(19)} host-${i}`);
  const bytes = Buffer.from(rows.join('\n') + '\n');
  let ticks = 0;
  const timer = setInterval(() => { ticks += 1; }, 1);
  try {
    // Timers run while the store is read and indexed, and reconciled.
    let pending = machineid.Store.open(bytes);
    const before = ticks;
    const store = await pending;
    const loading = ticks - before;
    pending = store.reconcileAsync();
    // While it runs, the store takes no line, but is read by others.
    assert.throws(() => store.add(line), (e) => e.code === 'EBUSY');
    const alongside = store.matchManyAsync([line]);
    const since = ticks;
    const r = await pending;
    assert.ok(ticks - since > 0 || loading > 0, `the timer ran ${loading} and ${ticks - since} times`);
    assert.equal((await alongside)[0].storedLines, 200000);
    assert.equal(r.hosts.length > 0, true);
    store.add(line);
    assert.equal(store.size, 200001);
  } finally {
    clearInterval(timer);
  }
  // A sync call blocks the loop: no timer runs within it.
  const store = new machineid.Store(bytes);
  const during = ticks;
  store.reconcile();
  assert.equal(ticks, during);
});

test('an AbortSignal stops a Promise form\'s work on its worker thread', async () => {
  const line = machineid.line();
  const rows = [];
  for (let i = 0; i < 50000; i += 1) rows.push(`${line.slice(0, 15)}${(i % 4096).toString(16).padStart(4, '0')}${line.slice(19)}`);
  const bytes = Buffer.from(rows.join('\n') + '\n');
  const store = new machineid.Store(bytes);
  // A signal that aborts as the work is queued, so that the worker finds
  // the work cancelled whenever it starts.
  const abortsAtOnce = () => ({
    aborted: false,
    reason: 'enough',
    addEventListener(type, listener) { this.aborted = true; listener(); },
    removeEventListener() {},
  });
  const aborted = (e) => e.name === 'AbortError' && e.code === 'ABORT_ERR' && e.cause === 'enough';
  await assert.rejects(store.reconcileAsync({ signal: abortsAtOnce() }), aborted);
  await assert.rejects(store.matchManyAsync(rows.slice(0, 100), { signal: abortsAtOnce() }), aborted);
  await assert.rejects(machineid.Store.open(bytes, { signal: abortsAtOnce() }), aborted);
  const dir = tempFolder();
  const file = new machineid.StoreFile(path.join(dir, 'store.txt'));
  await assert.rejects(file.enrollAsync([line], { signal: abortsAtOnce() }), aborted);
  assert.equal(fs.existsSync(path.join(dir, 'store.txt')) ? fs.readFileSync(path.join(dir, 'store.txt'), 'utf8') : '', '');
  // A signal aborted before: nothing starts. The store is free again after.
  const controller = new AbortController();
  controller.abort('before');
  await assert.rejects(store.reconcileAsync({ signal: controller.signal }), (e) => e.name === 'AbortError' && e.cause === 'before');
  store.add(line);
  assert.equal((await store.matchManyAsync([line], { signal: new AbortController().signal }))[0].storedLines, 50001);
  await assert.rejects(store.reconcileAsync({ signal: 'no' }), (e) => e instanceof TypeError);
});

test('enrolments are the inspector\'s, written under the store file\'s lock', { skip: missingPrograms() }, async () => {
  const dir = tempFolder();
  const presented = fs.readFileSync(path.join(fleet(), 'plain-presented.txt'), 'utf8').trim().split('\n');
  const stored = fs.readFileSync(path.join(fleet(), 'plain-match-store.txt'), 'utf8');
  const ours = path.join(dir, 'ours.txt');
  const theirs = path.join(dir, 'theirs.txt');
  fs.writeFileSync(ours, stored);
  fs.writeFileSync(theirs, stored);
  const lines = presented.slice(30, 60).concat(presented.slice(40, 43), presented.slice(-3));
  const file = new machineid.StoreFile(ours);
  const done = file.enroll(lines.slice(0, 20).map((line, i) => ({ line, label: `seen-${i}` })), { also: ['clone-of'] });
  done.push(...await file.enrollAsync(lines.slice(20).map((line, i) => ({ line, label: `seen-${i + 20}` })), { also: ['clone-of'] }));
  lines.forEach((line, i) => {
    const j = inspectorJson(['--enroll', line, theirs, `--label=seen-${i}`, '--enroll-also=clone-of']);
    assert.deepEqual([done[i].line, done[i].outcome, done[i].action, done[i].row, done[i].hostRow, done[i].label],
      [j.line, j.outcome, j.enrolled, j.row, j.host_row, j.label], `line ${i + 1}`);
  });
  assert.equal(fs.readFileSync(ours, 'utf8'), fs.readFileSync(theirs, 'utf8'));
  assert.ok(done.some((e) => e.action === 'new-host') && done.some((e) => e.action === 'unchanged') && done.some((e) => e.action === 'host-row'));
  assert.equal(file.note, '');
  // One line through the function; a torn last row is moved aside and told.
  fs.appendFileSync(ours, presented[40].slice(0, 12));
  const e = machineid.enroll(presented[5], ours, { label: 'last' });
  assert.equal(e.label, 'last');
  assert.match(fs.readFileSync(`${ours}.torn`, 'utf8'), new RegExp(`^${presented[40].slice(0, 12).replace(/[+/]/g, '\\$&')}`));
  const errors = [
    [() => machineid.enroll('short', ours), 'EINVAL', /line 1: .*5 characters/],
    [() => machineid.enroll(presented[0], ours, { label: 'a\tb\n' }), 'EINVAL', /label/],
    [() => machineid.enroll(presented[0], ours, { also: ['known'] }), 'EINVAL', /unknown outcome 'known'/],
    [() => machineid.enroll(presented[0], path.join(dir, 'no', 'such', 'store.txt'), { create: true }), 'ENOENT', /store\.txt/],
    // A store that does not exist is made only when asked for.
    [() => machineid.enroll(presented[0], path.join(dir, 'mistyped.txt')), 'ENOENT', /mistyped\.txt: no such store/],
    [() => machineid.enroll(presented[0], ours, { create: 'yes' }), 'ERR_INVALID_ARG_TYPE', /create/],
  ];
  for (const [call, code, message] of errors) assert.throws(call, (x) => x.code === code && message.test(x.message), `${code} ${message}`);
});

test('a held StoreFile cuts another writer\'s torn row at its place and numbers rows as the file does', { skip: missingPrograms() }, () => {
  const dir = tempFolder();
  const presented = fs.readFileSync(path.join(fleet(), 'plain-presented.txt'), 'utf8').trim().split('\n');
  const store = path.join(dir, 'store.txt');
  const held = new machineid.StoreFile(store);
  const every = { also: ['clone-of', 're-image-of', 'ambiguous'] };
  held.enroll(presented.slice(0, 60), { create: true, ...every });
  const before = fs.readFileSync(store, 'utf8');
  fs.appendFileSync(store, `${presented[80]} torn`.slice(0, 53));  // cut in its label
  const done = held.enroll(presented.slice(81, 100), every);
  assert.match(held.note, /kept in .*store\.txt\.torn and cut from the store/);
  const after = fs.readFileSync(store, 'utf8');
  assert.equal(after.slice(0, before.length), before);
  assert.equal(fs.readFileSync(`${store}.torn`, 'utf8'), `${presented[80]} torn`.slice(0, 53) + '\n');
  const rows = after.split('\n');
  for (const e of done) if (e.row !== null) assert.equal(rows[e.row - 1].split(' ')[0], e.line);
  assert.ok(done.some((e) => e.row !== null));
});

test('every native handle is checked: another\'s is a TypeError, never a crash, and leaves nothing busy', () => {
  const addon = require(process.env.MACHINEID_NODE_ADDON || path.join(__dirname, '..', 'build', 'machineid.node'));
  const line = '6eWH-Cajc-qQip-W2iu-NEX+-z1dJ-XmmV-lS9O-G86f-ol3x';
  const store = addon.storeNew(null);
  const file = addon.storeFileNew(path.join(tempFolder(), 'store.txt'), null);
  const token = addon.cancelToken();
  const handles = { store, file, token, plain: {}, wrapped: { _native: token }, none: null, number: 7 };
  // Each function, the handle it takes, and a call with another in its place.
  const calls = [
    ['cancel', 'token', (h) => addon.cancel(h)],
    ['storeAdd', 'store', (h) => addon.storeAdd(h, line, null, 0)],
    ['storeSize', 'store', (h) => addon.storeSize(h)],
    ['storeMatch', 'store', (h) => addon.storeMatch(h, [line], 0.01, 8, false)],
    ['storeReconcile', 'store', (h) => addon.storeReconcile(h, 0.01, false)],
    ['storeLoad', 'store', (h) => addon.storeLoad(h, [line], false, 'the rows', false)],
    ['storeFileEnroll', 'file', (h) => addon.storeFileEnroll(h, [line], [null], 0.01, [], true, false)],
    ['a cancel token', 'token', (h) => addon.storeMatch(store, [line], 0.01, 8, h)],
  ];
  for (const [name, takes, call] of calls) {
    for (const [kind, handle] of Object.entries(handles)) {
      // null where the async argument stands means "now".
      if (kind === takes || (name === 'a cancel token' && kind === 'none')) continue;
      assert.throws(() => call(handle), (e) => e instanceof TypeError, `${name} given ${kind}`);
    }
  }
  // A wrong async argument after the store was taken leaves it free.
  assert.throws(() => addon.storeMatch(store, [line], 0.01, 8, {}), (e) => e instanceof TypeError);
  assert.throws(() => addon.storeFileEnroll(file, [line], [null], 0.01, [], true, {}), (e) => e instanceof TypeError);
  addon.storeAdd(store, line, null, 0);
  assert.equal(addon.storeSize(store), 1);
  assert.equal(addon.storeFileEnroll(file, [line], [null], 0.01, [], true, false).enrolments[0].action, 'new-host');
});

test('an aborted enrolment stops while it reads the store or between lines, and writes nothing', async () => {
  const digits = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/';
  const group = (n) => [18, 12, 6, 0].map((s) => digits[(n >> s) & 63]).join('');
  const store = path.join(tempFolder(), 'store.txt');
  const rows = [];
  for (let i = 0; i < 300000; i++) rows.push(`${group(i * 7)}-Cajc-qQip-${group(i * 13 + 5)}-NEX+-z1dJ-XmmV-lS9O-G86f-ol3x\n`);
  fs.writeFileSync(store, rows.join(''));
  const size = fs.statSync(store).size;
  const controller = new AbortController();
  const presented = Array.from({ length: 3000 }, (_, i) => `${group(i * 11 + 3)}-Cajc-qQip-${group(i * 17 + 1)}-NEX+-z1dJ-XmmV-lS9O-G86f-ol3x`);
  const done = new machineid.StoreFile(store).enrollAsync(presented, { signal: controller.signal });
  setImmediate(() => controller.abort('enough'));
  await assert.rejects(done, (e) => e.name === 'AbortError' && /no row was written/.test(e.message) && e.cause === 'enough');
  assert.equal(fs.statSync(store).size, size);
});
