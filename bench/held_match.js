'use strict';
// A held Store of the Node.js module, for the many-line match figures of
// bench/engine_versions.py: the stored file opened once, then every
// presented line matched one call each, up to 1,000 candidates, as a
// server that holds the store asks. Prints the median and the mean of a
// call in microseconds.
//
// usage: node bench/held_match.js PACKAGE_DIR ADDON STORED_FILE PRESENTED_FILE
const fs = require('fs');
const path = require('path');
const { performance } = require('perf_hooks');

const [pkg, addon, stored, presented] = process.argv.slice(2);
if (!presented) {
  console.error('usage: node bench/held_match.js PACKAGE_DIR ADDON STORED_FILE PRESENTED_FILE');
  process.exit(2);
}
process.env.MACHINEID_NODE_ADDON = path.resolve(addon);
const machineid = require(path.resolve(pkg));

(async () => {
  const start = performance.now();
  const store = await machineid.Store.open(stored);
  const loaded = (performance.now() - start) / 1000;
  const lines = fs.readFileSync(presented, 'utf8').split('\n').map((row) => row.split(/[ \t]/)[0]).filter((line) => line);
  const times = [];
  for (const line of lines) {
    const at = performance.now();
    store.match(line, { limit: 1000 });
    times.push((performance.now() - at) * 1000);
  }
  const mean = times.reduce((a, b) => a + b, 0) / times.length;
  times.sort((a, b) => a - b);
  console.log(`load ${loaded.toFixed(2)} s, median ${times[Math.floor(times.length / 2)].toFixed(1)} us, mean ${mean.toFixed(1)} us`);
})().catch((e) => {
  console.error(e.message);
  process.exit(2);
});
