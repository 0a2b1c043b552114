'use strict';
// This host's lines and report through the addon, held to the programs'.
const assert = require('node:assert/strict');
const fs = require('fs');
const path = require('path');
const { test } = require('node:test');

const machineid = require('..');
const { TOOL, INSPECTOR, missingPrograms, run, inspectorJson, tempFolder } = require('./support');

const APP_ID = 'com.example.licensing';

test('the line is the tool\'s, the app line the inspector\'s', { skip: missingPrograms() }, () => {
  assert.equal(machineid.line() + '\n', run(TOOL, []).stdout);
  assert.equal(machineid.appLine(APP_ID) + '\n', run(INSPECTOR, [`--app-specific=${APP_ID}`]).stdout);
  // An app ID of 16 bytes is one ID, written as text or given as bytes.
  const hex = '5f0c1a9e3b7d42c68e1f0a2b3c4d5e6f';
  assert.equal(machineid.appLine(Buffer.from(hex, 'hex')), machineid.appLine(hex.toUpperCase()));
  assert.equal(machineid.appLine(hex) + '\n', run(INSPECTOR, [`--app-specific=${hex}`]).stdout);
});

test('the report is the inspector\'s JSON report', { skip: missingPrograms() }, () => {
  assert.deepEqual(machineid.inspect(), inspectorJson([]));
  assert.deepEqual(machineid.inspect({ appId: APP_ID }), inspectorJson([`--app-specific=${APP_ID}`]));
});

test('the line of a host whose root is mounted elsewhere', { skip: missingPrograms() }, () => {
  const root = tempFolder();
  fs.mkdirSync(path.join(root, 'etc'));
  fs.writeFileSync(path.join(root, 'etc', 'machine-id'), '0123456789abcdef0123456789abcdef\n');
  const report = inspectorJson([`--root=${root}`]);
  assert.equal(machineid.line({ root }), report.line);
  assert.deepEqual(machineid.inspect({ root }), report);
  assert.equal(machineid.appLine(APP_ID, { root }), inspectorJson([`--root=${root}`, `--app-specific=${APP_ID}`]).app_line);
  assert.notEqual(machineid.line({ root }).slice(0, 4), machineid.line().slice(0, 4));
});

test('a new app ID is 32 lowercase hexadecimal digits, new each time', () => {
  const a = machineid.newAppId();
  assert.match(a, /^[0-9a-f]{32}$/);
  assert.notEqual(a, machineid.newAppId());
});

test('errors are Node\'s: a code, a negative errno and the library\'s message', () => {
  const cases = [
    [() => machineid.line({ root: '/nonexistent/root' }), 'ENOENT', -2, /the root/],
    [() => machineid.line({ root: '/etc/hostname' }), 'ENOTDIR', -20, /root/],
    [() => machineid.inspect({ root: '/nonexistent/root' }), 'ENOENT', -2, /the root '\/nonexistent\/root'/],
    [() => machineid.appLine(''), 'EINVAL', -22, /the app ID is empty/],
    [() => machineid.appLine('{5f0c1a9e-3b7d-42c6-8e1f-0a2b3c4d5e6f}'), 'EINVAL', -22, /looks like a 128-bit ID but is not one/],
    [() => machineid.inspect({ appId: '5f0c1a9e3b7d42c68e1f0a2b3c4d5e6' }), 'EINVAL', -22, /looks like a 128-bit ID/],
  ];
  for (const [call, code, errno, message] of cases) {
    assert.throws(call, (e) => e instanceof Error && e.code === code && e.errno === errno && message.test(e.message) &&
      e.message.startsWith(code + ': '));
  }
  for (const call of [() => machineid.line({ root: 5 }), () => machineid.appLine(5), () => machineid.line('x')]) {
    assert.throws(call, (e) => e instanceof TypeError && e.code === 'ERR_INVALID_ARG_TYPE');
  }
});

test('a source that failed for the moment is EMFILE, and the next call gives the line', () => {
  // In a child, so that the test runner keeps its descriptors.
  const script = `
    const fs = require('fs'); const m = require(${JSON.stringify(require.resolve('..'))});
    const held = [];
    try { for (;;) held.push(fs.openSync('/dev/null', 'r')); } catch (e) { if (e.code !== 'EMFILE') throw e; }
    let code;
    try { m.line(); } catch (e) { code = [e.code, e.errno, /Too many open files/.test(e.message)].join(' '); }
    held.forEach((fd) => fs.closeSync(fd));
    process.stdout.write(code + ' ' + m.line());`;
  const r = run(process.execPath, ['-e', script]);
  assert.equal(r.stderr, '');
  assert.equal(r.stdout, `EMFILE -24 true ${machineid.line()}`);
});

test('the addon is the package\'s version, built from the library of that version', () => {
  assert.equal(machineid.version, require('../package.json').version);
});
