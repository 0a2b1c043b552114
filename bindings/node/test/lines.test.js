'use strict';
// Two lines compared, the rules and the evidence, held to the inspector's
// on pairs of a simulated fleet's lines: each stored host's states, its
// clones and re-images, and unrelated lines.
const assert = require('node:assert/strict');
const fs = require('fs');
const path = require('path');
const { test } = require('node:test');

const machineid = require('..');
const { missingPrograms, run, INSPECTOR, inspectorJson, fleet } = require('./support');

function linesOf(file) {
  return fs.readFileSync(file, 'utf8').trim().split('\n').map((row) => row.split(' ')[0]);
}

// Pairs of lines: consecutive rows of the reconcile's store (a host's
// states one after another, duplicates, re-images, the golden image's
// clones) and rows far apart.
function pairs(kind) {
  const lines = linesOf(path.join(fleet(), `${kind}-reconcile-store.txt`));
  const out = [];
  for (let i = 0; i + 1 < lines.length && out.length < 30; i += 37) out.push([lines[i], lines[i + 1]], [lines[i], lines[lines.length - 1 - i]]);
  for (let i = lines.length - 6; i + 1 < lines.length; i += 1) out.push([lines[i], lines[i + 1]]);
  return out;
}

test('the comparison, the rules and the evidence are the inspector\'s', { skip: missingPrograms() }, () => {
  const appId = fs.readFileSync(path.join(fleet(), 'app-id.txt'), 'utf8').trim();
  for (const [kind, options, flags] of [['plain', {}, []], ['app', { appId }, [`--app-specific=${appId}`]]]) {
    for (const [first, second] of pairs(kind)) {
      const c = machineid.compare(first, second, options);
      const j = inspectorJson(['--compare', first, second, ...flags]);
      const where = `${kind}: ${first} ${second}`;
      assert.equal(c.verdict, j.verdict, where);
      assert.equal(c.case, j.case, where);
      assert.equal(c.equal, j.equal, where);
      for (const side of [0, 1]) {
        assert.deepEqual(c.groups[side], j.lines[side].groups.map((g) => ({ class: g.class, place: g.place })), where);
        assert.deepEqual(c.evidence[side], j.lines[side].evidence, where);
        assert.deepEqual(machineid.evidence(j.lines[side].line, options).pieces, j.lines[side].evidence, where);
        assert.deepEqual(machineid.evidence(j.lines[side].line, options).groups, j.lines[side].groups.map((g) => g.evidence), where);
      }
      const shared = j.lines[0].evidence.filter((p) => j.lines[0].groups.some((g) => g.shared && p.endsWith(':' + g.group)));
      assert.deepEqual(c.shared, shared, where);
      for (const rule of ['identity', 'identity+1', '2', '1']) {
        const status = run(INSPECTOR, ['--compare', first, second, `--accept=${rule}`, ...flags]).status;
        assert.equal(machineid.accepts(first, second, rule, options), status === 0, `${where} ${rule}`);
      }
    }
  }
  // Without the app ID, app lines are compared by position only.
  const [a, b] = pairs('app')[0];
  assert.equal(machineid.compare(a, b).case, 'app-id-needed');
  assert.equal(machineid.compare(a, b).evidenceKnown, false);
  assert.equal(machineid.evidence(a).known, false);
});

test('malformed lines and rules are EINVAL errors that say what is wrong', () => {
  const good = machineid.line();
  const cases = [
    [() => machineid.compare('short', good), /the first line: the line has 5 characters/],
    [() => machineid.compare(good, good.replace('-', '_')), /the second line/],
    [() => machineid.evidence(good + ' '), /50 characters/],
    [() => machineid.evidence(good.slice(0, 10) + '\0' + good.slice(11)), /line holds a NUL character/],
    [() => machineid.accepts(good, good, 'identity+'), /rule/],
    [() => machineid.accepts(good, good, '-1'), /rule/],
    [() => machineid.compare(good, good, { appId: '' }), /the app ID is empty/],
  ];
  for (const [call, message] of cases) {
    assert.throws(call, (e) => e.code === 'EINVAL' && e.errno === -22 && message.test(e.message), String(message));
  }
  assert.throws(() => machineid.compare(good), (e) => e instanceof TypeError && e.code === 'ERR_INVALID_ARG_TYPE');
  assert.throws(() => machineid.evidence(Buffer.from(good)), (e) => e instanceof TypeError);
});
