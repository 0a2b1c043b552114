// The package as an ES module imports it: every name the declarations
// give, by name, and the default import the same module.
import test from 'node:test';
import assert from 'node:assert';
import { createRequire } from 'node:module';
import machineid, { line, lineAsync, appLine, appLineAsync, newAppId, compare, match, Store, StoreFile, CHANCE_BOUND, version } from '../index.js';

const require = createRequire(import.meta.url);

test('named imports are the module\'s own', async () => {
  const cjs = require('../index.js');
  assert.deepEqual(Object.keys(machineid).sort(), Object.keys(cjs).sort());
  for (const [name, value] of Object.entries({ line, lineAsync, appLine, appLineAsync, newAppId, compare, match, Store, StoreFile,
    CHANCE_BOUND, version })) {
    assert.equal(value, cjs[name], name);
  }
  assert.equal(CHANCE_BOUND, 0.01);
  // The Promise forms give what the others give, errors as rejections.
  let sync = null;
  try { sync = line(); } catch (error) { await assert.rejects(lineAsync(), { code: error.code }); }
  if (sync !== null) assert.equal(await lineAsync(), sync);
  await assert.rejects(appLineAsync(), (e) => e instanceof TypeError);
  assert.throws(() => appLine(), (e) => e instanceof TypeError && e.code === 'ERR_INVALID_ARG_TYPE');
});
