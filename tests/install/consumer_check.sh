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
echo "consumer check passed"
