#!/usr/bin/env bash
# Checks that each built program and shared library carries the protections
# of Debian's packages: position-independent, full RELRO (GNU_RELRO and
# BIND_NOW), the stack protector and fortified C library calls.
# usage: hardening_check.sh FILE...
set -uo pipefail
status=0
for f in "$@"; do
  fail() { echo "FAIL: $f: $1"; status=1; }
  readelf -hW "$f" | grep -q 'Type: *DYN' || fail "not position-independent"
  readelf -lW "$f" | grep -q GNU_RELRO || fail "no GNU_RELRO segment"
  readelf -dW "$f" | grep -Eq 'BIND_NOW|FLAGS_1.*NOW' || fail "not bound now (partial RELRO)"
  symbols=$(readelf --dyn-syms -W "$f")
  grep -q '__stack_chk_fail' <<<"$symbols" || fail "no stack protector"
  grep -Eq '__[a-z]+_chk@' <<<"$symbols" || fail "no fortified calls"
  [ "$status" -eq 0 ] && echo "ok: $f"
done
exit "$status"
