#!/usr/bin/env bash
# Runs CTest on a build and then says why each skipped test was skipped,
# from the test's own output, which CTest's summary leaves out.
# usage: scripts/run-ctest.sh BUILD_DIR [CTEST_ARGUMENT...]
set -uo pipefail
build=$1
shift
ctest --test-dir "$build" --output-on-failure --timeout 900 "$@"
status=$?
log=$build/Testing/Temporary/LastTest.log
if [ -f "$log" ]; then
  awk '/^[0-9]+\/[0-9]+ Testing: / { name = $3 }
       /: Skipped$/ { getline reason; print "skipped: " name ": " reason }
       /^SKIP: / { print "skipped: " name ": " substr($0, 7) }
       / \.\.\. skipped / { sub(/.* \.\.\. skipped /, ""); print "skipped: " name ": " $0 }
       /^(not )?ok [0-9]+ .*# SKIP/ { sub(/.*# SKIP */, ""); print "skipped: " name ": " $0 }' "$log"
fi
exit "$status"
