'use strict';
// The Node.js module side by side with the programs, in one run (figures
// only: nothing here is asserted):
// - line() through the addon against spawning the tool, per call, as the
//   npm packages that run a program per question do;
// - a held Store of N stored lines (1,000,000) matching M presented lines
//   (10,000: every (N/M)th stored line) one call a line, median and p99,
//   against the inspector's many-line match of the same lines (its cost a
//   line: the run of M lines less the run of one, over M - 1);
// - Store.open() and reconcileAsync() of the N lines with the event
//   loop's longest stall while each ran (perf_hooks, 1 ms resolution),
//   against the synchronous reconcile, which stalls it throughout, and the
//   inspector's --reconcile.
// The stored lines are engine_fleet.py's unrelated lines of uniform values.
//
// usage: node bench/node_bench.js BUILD_DIR WORK_DIR [N]
// (a build with the addon: MACHINEID_NODE_ADDON is set from BUILD_DIR)
const { execFileSync, spawnSync } = require('child_process');
const fs = require('fs');
const path = require('path');
const { monitorEventLoopDelay, performance } = require('perf_hooks');

const [build, work, size] = process.argv.slice(2);
if (!build || !work) {
  console.error('usage: node bench/node_bench.js BUILD_DIR WORK_DIR [N]');
  process.exit(2);
}
process.env.MACHINEID_NODE_ADDON = path.resolve(build, 'machineid.node');
const machineid = require('../bindings/node');
const tool = path.resolve(build, 'getmachineid');
const inspector = path.resolve(build, 'getmachineid-inspect');

function storeFile() {
  const script = 'import sys; sys.path.insert(0, sys.argv[1]); import engine_fleet; print(engine_fleet.inputs(sys.argv[2])["unrelated"])';
  const all = execFileSync('/usr/bin/python3', ['-c', script, __dirname, path.resolve(work)], { encoding: 'utf8' }).trim();
  const n = Number(size || 1000000);
  if (n >= 1000000) return all;
  const part = path.join(work, `unrelated-${n}.txt`);
  if (!fs.existsSync(part)) fs.writeFileSync(part, fs.readFileSync(all, 'utf8').split('\n').slice(0, n).join('\n') + '\n');
  return part;
}

function seconds(since) {
  return (performance.now() - since) / 1000;
}

function quantile(sorted, q) {
  return sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
}

function timedRun(args) {
  const since = performance.now();
  const r = spawnSync(args[0], args.slice(1), { stdio: ['ignore', 'ignore', 'pipe'], maxBuffer: 1 << 30 });
  if (r.status === 2) throw new Error(`${args.join(' ')}: ${r.stderr}`);
  return seconds(since);
}

// The longest stall of the event loop while the Promise ran, in ms.
async function stalled(start) {
  const delay = monitorEventLoopDelay({ resolution: 1 });
  delay.enable();
  const since = performance.now();
  const value = await start();
  const wall = seconds(since);
  // The stall of making the answer ends when the next timer runs.
  await new Promise((resolve) => setTimeout(resolve, 10));
  delay.disable();
  return { value, wall, stall: delay.max / 1e6 };
}

async function main() {
  const file = storeFile();
  const rows = fs.readFileSync(file, 'utf8').trim().split('\n');
  const m = 10000;
  const presented = rows.filter((_, i) => i % Math.max(1, Math.floor(rows.length / m)) === 0).slice(0, m);
  const presentedFile = path.join(work, `presented-${rows.length}.txt`);
  fs.writeFileSync(presentedFile, presented.join('\n') + '\n');
  fs.writeFileSync(`${presentedFile}.one`, presented[0] + '\n');

  console.log(`node ${process.version}, the addon of ${machineid.version}; ${rows.length} stored lines, ${presented.length} presented`);

  // line()
  let since = performance.now();
  const calls = 2000;
  for (let i = 0; i < calls; i += 1) machineid.line();
  const addonLine = (seconds(since) / calls) * 1e6;
  since = performance.now();
  const spawns = 200;
  for (let i = 0; i < spawns; i += 1) execFileSync(tool, { encoding: 'utf8' });
  const spawnLine = (seconds(since) / spawns) * 1e6;
  console.log(`line(): the addon ${addonLine.toFixed(1)} us a call; spawning getmachineid ${spawnLine.toFixed(0)} us a call ` +
    `(${(spawnLine / addonLine).toFixed(0)} times the addon's)`);

  // The held store's match against the inspector's many-line match.
  const opened = await stalled(() => machineid.Store.open(file));
  const store = opened.value;
  const each = presented.map((line) => {
    const t = performance.now();
    store.match(line, { limit: 1000 });
    return performance.now() - t;
  }).sort((a, b) => a - b);
  // The quickest of three runs each, so that the load's noise stays out.
  const quickest = (args) => Math.min(...[0, 1, 2].map(() => timedRun(args)));
  const many = quickest([inspector, '--match', presentedFile, file, '--json=short']);
  const one = quickest([inspector, '--match', `${presentedFile}.one`, file, '--json=short']);
  const inspectorLine = ((many - one) / (presented.length - 1)) * 1000;
  const median = quantile(each, 0.5);
  console.log(`Store.open(): ${opened.wall.toFixed(2)} s, the event loop's longest stall ${opened.stall.toFixed(1)} ms`);
  console.log(`match(), held Store: median ${median.toFixed(3)} ms, p99 ${quantile(each, 0.99).toFixed(3)} ms a line; ` +
    `the inspector's many-line match ${inspectorLine.toFixed(3)} ms a line (${many.toFixed(2)} s for ${presented.length} with the load); ` +
    `the addon's median ${(median / inspectorLine).toFixed(2)} times the inspector's`);

  // The reconcile.
  const later = await stalled(() => store.reconcileAsync());
  since = performance.now();
  store.reconcile();
  const now = seconds(since);
  const theirs = timedRun([inspector, '--reconcile', file, '--json=short']);
  console.log(`reconcileAsync(): ${later.wall.toFixed(2)} s, the event loop's longest stall ${later.stall.toFixed(1)} ms ` +
    `(${later.value.hosts.length} hosts); reconcile(): ${now.toFixed(2)} s, all of it a stall; ` +
    `the inspector's --reconcile ${theirs.toFixed(2)} s with the load`);
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
