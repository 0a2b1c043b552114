'use strict';
// The declarations checked by the TypeScript compiler against a use of
// every export, and against misuses they must refuse.
const assert = require('node:assert/strict');
const { spawnSync } = require('child_process');
const path = require('path');
const { test } = require('node:test');

const tsc = process.env.MACHINEID_TSC || 'tsc';
const found = spawnSync(tsc, ['--version'], { encoding: 'utf8' });
const missing = found.error ? `no TypeScript compiler '${tsc}' (Debian: apt-get install node-typescript)` : false;
if (missing && process.env.CI) throw new Error(missing);

test('index.d.ts declares every export as index.js has it', { skip: missing }, () => {
  const r = spawnSync(tsc, ['-p', path.join(__dirname, 'tsconfig.json')], { encoding: 'utf8' });
  assert.equal(r.status, 0, r.stdout + r.stderr);
  // Each export of the module is declared.
  const declared = require('fs').readFileSync(path.join(__dirname, '..', 'index.d.ts'), 'utf8');
  for (const name of Object.keys(require('..'))) assert.match(declared, new RegExp(`export (const|function|class) ${name}\\b`), name);
});
