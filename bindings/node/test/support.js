'use strict';
// What the tests share: the programs the module is held to, the inspector
// run with its JSON view, and the simulated fleet's files (made once by
// tests/fleet/fleet_files.py from the independent model).
const { execFileSync, spawnSync } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');

const project = path.join(__dirname, '..', '..', '..');

// The tool and the inspector: from the environment (CTest), else the
// README's build folder.
function program(variable, name) {
  const given = process.env[variable];
  if (given) return given;
  const built = path.join(project, 'build', name);
  return fs.existsSync(built) ? built : null;
}
const TOOL = program('MACHINEID_TOOL', 'getmachineid');
const INSPECTOR = program('MACHINEID_INSPECTOR', 'getmachineid-inspect');

// Why the programs' tests cannot run, or false; under CI they must.
function missingPrograms() {
  if (TOOL && INSPECTOR) return false;
  const why = 'set MACHINEID_TOOL and MACHINEID_INSPECTOR, or build the programs in build/ (the README\'s first command)';
  if (process.env.CI) throw new Error(why);
  return why;
}

function run(file, args, options = {}) {
  const r = spawnSync(file, args, { encoding: 'utf8', maxBuffer: 1 << 30, ...options });
  if (r.error) throw r.error;
  return r;
}

// The inspector's JSON of one result, or of each of its JSON Lines.
function inspectorJson(args, { lines = false } = {}) {
  const r = run(INSPECTOR, [...args, '--json=short']);
  if (r.status === 2) throw new Error(`getmachineid-inspect ${args.join(' ')}: ${r.stderr}`);
  return lines ? r.stdout.trim().split('\n').map((l) => JSON.parse(l)) : JSON.parse(r.stdout);
}

let fleetFolder = null;
// The folder of the fleet's files.
function fleet() {
  if (fleetFolder) return fleetFolder;
  const cache = process.env.MACHINEID_FLEET_CACHE || path.join(os.tmpdir(), 'machineid-fleet-cache');
  fleetFolder = fs.mkdtempSync(path.join(os.tmpdir(), 'machineid-node-fleet-'));
  execFileSync(process.env.MACHINEID_PYTHON || 'python3', [path.join(project, 'tests', 'fleet', 'fleet_files.py'), cache, fleetFolder],
    { stdio: ['ignore', 'ignore', 'inherit'] });
  process.on('exit', () => fs.rmSync(fleetFolder, { recursive: true, force: true }));
  return fleetFolder;
}

function tempFolder() {
  const d = fs.mkdtempSync(path.join(os.tmpdir(), 'machineid-node-'));
  process.on('exit', () => fs.rmSync(d, { recursive: true, force: true }));
  return d;
}

module.exports = { project, TOOL, INSPECTOR, missingPrograms, run, inspectorJson, fleet, tempFolder };
