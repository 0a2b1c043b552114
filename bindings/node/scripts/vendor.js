'use strict';
// Before npm pack: copies the project's sources that the addon's build
// needs into native/, so that the tarball builds it anywhere, offline;
// after it (--remove), takes them away again.
const fs = require('fs');
const path = require('path');

const here = path.join(__dirname, '..');
const project = path.join(here, '..', '..');
const native = path.join(here, 'native');
const parts = ['CMakeLists.txt', 'packaging.cmake', 'LICENSE', 'cmake', 'src', path.join('bindings', 'node', 'addon'), 'packaging',
  'doc'];

fs.rmSync(native, { recursive: true, force: true });
fs.rmSync(path.join(here, 'LICENSE'), { force: true });
if (process.argv[2] !== '--remove') {
  // Products of a build in the source folders are left behind.
  const source = (file) => !/\.(o|so|bc)$/.test(file);
  for (const part of parts) fs.cpSync(path.join(project, part), path.join(native, part), { recursive: true, filter: source });
  fs.copyFileSync(path.join(project, 'LICENSE'), path.join(here, 'LICENSE'));
}
