'use strict';
// Builds the addon, build/machineid.node, from the project's sources with
// CMake, offline: the sources are native/ in the package's tarball, or the
// project around this folder. Node's headers are those beside this node
// (PREFIX/include/node, as Debian's packages install them), or below
// --nodedir (npm_config_nodedir) when it is given.
const { execFileSync } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');

const here = path.join(__dirname, '..');
const vendored = path.join(here, 'native');
const sources = fs.existsSync(path.join(vendored, 'CMakeLists.txt')) ? vendored : path.join(here, '..', '..');
if (!fs.existsSync(path.join(sources, 'bindings', 'node', 'addon', 'CMakeLists.txt'))) {
  console.error(`getmachineid: the project's sources are not in ${vendored} nor around ${here}`);
  process.exit(1);
}

const headerDirs = [];
if (process.env.npm_config_nodedir) headerDirs.push(path.join(process.env.npm_config_nodedir, 'include', 'node'));
headerDirs.push(path.join(path.dirname(process.execPath), '..', 'include', 'node'));
const headers = headerDirs.find((dir) => fs.existsSync(path.join(dir, 'node_api.h')));

const work = path.join(here, 'build', 'cmake');
const configure = ['-S', sources, '-B', work, '-DCMAKE_BUILD_TYPE=Release', '-DMACHINEID_NODE=ON', '-DMACHINEID_SQL=OFF',
  '-DMACHINEID_TESTS=OFF', '-DMACHINEID_BENCHMARKS=OFF'];
if (headers) configure.push(`-DMACHINEID_NODE_INCLUDE=${headers}`);

function cmake(args) {
  execFileSync('cmake', args, { stdio: ['ignore', 'inherit', 'inherit'] });
}

try {
  cmake(configure);
  cmake(['--build', work, '--target', 'machineid_node', '-j', String(Math.max(1, os.cpus().length))]);
} catch (error) {
  console.error(error.code === 'ENOENT'
    ? 'getmachineid: building the addon needs CMake and a C++ compiler (Debian: apt-get install cmake g++ libnode-dev)'
    : `getmachineid: building the addon failed (${error.message})`);
  process.exit(1);
}
fs.copyFileSync(path.join(work, 'machineid.node'), path.join(here, 'build', 'machineid.node'));
