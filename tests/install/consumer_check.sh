#!/usr/bin/env bash
# Installs the build into a temporary prefix and builds examples/ against it;
# each example must print the same line as the tool from the build tree.
# usage: consumer_check.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
# Every installed header stands alone on the installed folder, and none of
# them is an internal one.
for header in "$prefix"/include/machineid/*.h; do
  case "$(basename "$header")" in
    machineid_c.h|machineid_version.h) lang=c ;;
    *) lang=c++ ;;
  esac
  echo "#include <machineid/$(basename "$header")>" |
    ${CXX:-c++} -x "$lang" -fsyntax-only -Wall -Wextra -Werror -I"$prefix/include" - ||
    { echo "the installed header $(basename "$header") does not stand alone"; exit 1; }
done
for internal in host_sources.h line_assembly.h app_groups.h sha3_paths.h base64_paths.h cpu_paths.h; do
  if [ -e "$prefix/include/machineid/$internal" ]; then echo "the internal header $internal is installed"; exit 1; fi
done
bash "$(dirname "$0")/build_examples.sh" "$("$build/getmachineid")" \
    "$("$build/getmachineid-inspect" --app-specific=com.example.licensing)" "$prefix"
# The Python module lies where Debian's interpreter looks below /usr/local.
module=$(cd "$prefix" && find . -path '*/dist-packages/machineid/__init__.py' | sed 's|^\./||; s|/machineid/__init__.py$||')
/usr/bin/python3 -c 'import site, sys; sys.exit(0 if "/usr/local/" + sys.argv[1] in site.getsitepackages() else
                     "the module is installed in <prefix>/%s, which python3 does not search below /usr/local" % sys.argv[1])' "$module"
# With its standard metadata, as importlib.metadata reads it.
version=$(PYTHONPATH="$prefix/$module" LD_LIBRARY_PATH="$prefix/lib" /usr/bin/python3 -c \
          'import importlib.metadata, machineid; assert importlib.metadata.version("machineid") == machineid.__version__; print(machineid.__version__)')
# A virtual environment takes the module from the repository, over the
# library, and gives it back: one of Debian's interpreter over its system
# packages, and one of the first python3 on PATH where that is another
# (pyenv's, say), offline either way, leaving nothing in the sources.
for python in /usr/bin/python3 $(command -v python3); do
  venv=$(mktemp -d)
  cp -r "$(dirname "$0")/../../bindings/python" "$venv/src"
  rm -rf "$venv/src/tests"
  # What the sources hold, but for Python's own bytecode caches (which git
  # ignores).
  listing() { (cd "$venv/src" && find . ! -path '*/__pycache__*' | sort); }
  sources=$(listing)
  if [ "$python" = /usr/bin/python3 ]; then
    "$python" -m venv --system-site-packages "$venv/env"
    "$venv/env/bin/pip" install -q --no-build-isolation --no-index "$venv/src"
  else
    "$python" -m venv "$venv/env"
    "$venv/env/bin/pip" install -q --no-index "$venv/src"
  fi
  [ "$("$venv/env/bin/pip" show machineid | sed -n 's/^Version: //p')" = "$version" ] || { echo "$python: pip shows another version"; exit 1; }
  [ "$(cd / && LD_LIBRARY_PATH="$build" "$venv/env/bin/python" -c 'import machineid; print(machineid.line())')" = "$("$build/getmachineid")" ] ||
    { echo "$python: the virtual environment's module gives another line"; exit 1; }
  [ "$(listing)" = "$sources" ] || { echo "$python: pip left files in the sources:"; diff <(echo "$sources") <(listing); exit 1; }
  "$venv/env/bin/pip" uninstall -q -y machineid
  if (cd / && "$venv/env/bin/python" -c 'import machineid' 2>/dev/null); then echo "$python: the module is left in the virtual environment"; exit 1; fi
  rm -rf "$venv"
  [ "$python" != /usr/bin/python3 ] || [ "$(command -v python3)" != /usr/bin/python3 ] || break
done
# The Node.js module: its package packed from the repository, then installed
# from the tarball into an empty folder offline, its addon built there from
# the sources the tarball holds; it gives the tool's line, and the sources
# are as they were.
if [ -n "${CI:-}" ] || command -v npm >/dev/null; then
  node_work=$(mktemp -d)
  source_node=$(cd "$(dirname "$0")/../../bindings/node" && pwd)
  before=$(cd "$source_node" && find . -path ./build -prune -o -print | sort)
  (cd "$source_node" && npm pack --silent --pack-destination "$node_work" >/dev/null)
  [ "$(cd "$source_node" && find . -path ./build -prune -o -print | sort)" = "$before" ] ||
    { echo "npm pack left files in bindings/node/"; exit 1; }
  tarball=$(ls "$node_work"/getmachineid-*.tgz)
  [ "$tarball" = "$node_work/getmachineid-$version.tgz" ] || { echo "the package is not of version $version: $tarball"; exit 1; }
  mkdir "$node_work/app"
  (cd "$node_work/app" && npm install --silent --offline --no-audit --no-fund "$tarball" >/dev/null)
  [ "$(cd "$node_work/app" && node -e "console.log(require('getmachineid').line())")" = "$("$build/getmachineid")" ] ||
    { echo "the Node.js module installed from its tarball gives another line"; exit 1; }
  [ "$(cd "$node_work/app" && node -e "console.log(require('getmachineid').version)")" = "$version" ] ||
    { echo "the Node.js module is of another version"; exit 1; }
  rm -rf "$node_work"
fi
# And the way back: nothing of the installation is left, and no folder it
# made, the prefix's standard ones included; a folder that was there
# before stays.
cmake --build "$build" --target uninstall >/dev/null
left=$(find "$prefix" -type f -o -type l)
[ -z "$left" ] || { echo "left after uninstall:"; echo "$left"; exit 1; }
extra=$(cd "$prefix" && find . -mindepth 1 -type d)
[ -z "$extra" ] || { echo "folders left after uninstall:"; echo "$extra"; exit 1; }
mkdir -p "$prefix/share/man/man1"
cmake --install "$build" --prefix "$prefix" >/dev/null
cmake --build "$build" --target uninstall >/dev/null
[ "$(cd "$prefix" && find . -mindepth 1 | sort | tr '\n' ' ')" = "./share ./share/man ./share/man/man1 " ] ||
  { echo "the uninstall removed a folder that was there before, or left one it made:"; find "$prefix"; exit 1; }
# A prefix the install made goes with the uninstall, and nothing above it.
rm -f "$build/install_folders_before.txt"
cmake --install "$build" --prefix "$prefix/new/machineid" >/dev/null
cmake --build "$build" --target uninstall >/dev/null
[ "$(cd "$prefix" && find . -mindepth 1 | sort | tr '\n' ' ')" = "./share ./share/man ./share/man/man1 " ] ||
  { echo "the uninstall left the prefix it made, or removed what was above it:"; find "$prefix"; exit 1; }
# Installed where the loader looks (/usr/local, as root, under CI only: it
# changes the system), the library is known at once and forgotten after the
# uninstall.
if [ -n "${CI:-}" ] && [ "$(id -u)" -eq 0 ]; then
  if ldconfig -p | grep -q 'libmachineid\.so\.1 '; then echo "libmachineid.so.1 is known to the loader before the install"; exit 1; fi
  cmake --install "$build" --prefix /usr/local >/dev/null
  ldconfig -p | grep -q '/usr/local/lib/libmachineid\.so\.1$' || { echo "the loader does not know the installed library"; exit 1; }
  cmake --build "$build" --target uninstall >/dev/null
  if ldconfig -p | grep -q 'libmachineid\.so\.1 '; then echo "the loader still knows the removed library"; exit 1; fi
  [ ! -e /usr/local/include/machineid ] || { echo "/usr/local/include/machineid is left"; exit 1; }
fi
echo "consumer check passed"
