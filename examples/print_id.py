#!/usr/bin/env python3
"""Prints this host's machine ID and its line for one application through
the C interface, with ctypes. usage: print_id.py [APP-ID [LIBRARY]]"""
import ctypes
import os
import sys

app = (sys.argv[1] if len(sys.argv) > 1 else "com.example.licensing").encode()
lib = ctypes.CDLL(sys.argv[2] if len(sys.argv) > 2 else "libmachineid.so.1")
lib.machineid_line.argtypes = [ctypes.c_char_p]
lib.machineid_app_line.argtypes = [ctypes.c_void_p, ctypes.c_size_t, ctypes.c_char_p]

line, app_line = ctypes.create_string_buffer(50), ctypes.create_string_buffer(50)
for rc in (lib.machineid_line(line), lib.machineid_app_line(app, len(app), app_line)):
    if rc != 0:
        sys.exit("print_id.py: " + os.strerror(rc))
print(line.value.decode())
print(app_line.value.decode())
