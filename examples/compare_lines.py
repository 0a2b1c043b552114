#!/usr/bin/env python3
"""Compares two machine ID lines through the C interface, with ctypes: the
verdict, what became of each adapter group, and whether an acceptance rule
holds. usage: compare_lines.py FIRST SECOND [RULE [LIBRARY]]"""
import ctypes
import os
import sys


class Comparison(ctypes.Structure):
    _fields_ = [("size", ctypes.c_size_t), ("verdict", ctypes.c_int), ("verdict_case", ctypes.c_int),
                ("equal", ctypes.c_int), ("by_position", ctypes.c_int), ("identity_equal", ctypes.c_int),
                ("adapters_in_first", ctypes.c_int), ("adapters_present", ctypes.c_int),
                ("classes", (ctypes.c_int * 10) * 2), ("places", (ctypes.c_int * 10) * 2)]


VERDICTS = ["the same host", "a different host", "uncertain"]
CLASSES = ["equal", "changed", "empty", "kept", "moved", "added", "removed", "removed or pushed out"]

if len(sys.argv) < 3:
    sys.exit(__doc__)
first, second = sys.argv[1].encode(), sys.argv[2].encode()
rule = (sys.argv[3] if len(sys.argv) > 3 else "identity+1").encode()
lib = ctypes.CDLL(sys.argv[4] if len(sys.argv) > 4 else "libmachineid.so.1")
lib.machineid_compare.argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_void_p, ctypes.c_size_t, ctypes.POINTER(Comparison)]
lib.machineid_accepts.argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_void_p, ctypes.c_size_t, ctypes.c_char_p,
                                  ctypes.POINTER(ctypes.c_int)]

found = Comparison(size=ctypes.sizeof(Comparison))
rc = lib.machineid_compare(first, second, None, 0, ctypes.byref(found))
if rc != 0:
    sys.exit("compare_lines.py: " + os.strerror(rc))
holds = ctypes.c_int()
rc = lib.machineid_accepts(first, second, None, 0, rule, ctypes.byref(holds))
if rc != 0:
    sys.exit("compare_lines.py: " + os.strerror(rc))
print("verdict:", VERDICTS[found.verdict])
for k in range(2, 10):
    cls, place = found.classes[0][k], found.places[0][k]
    if CLASSES[cls] != "empty":
        print("group %d: %s%s" % (k, CLASSES[cls], " (now group %d)" % place if place >= 0 and place != k else ""))
print("rule %s:" % rule.decode(), "holds" if holds.value else "does not hold")
