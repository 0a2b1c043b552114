"""This host's machine ID, its app-specific lines and the comparison of two
lines, from libmachineid.so.1 through ctypes.

    import machineid
    host = machineid.line()                    # as getmachineid prints it
    mine = machineid.app_line("5f0c1a9e3b7d42c68e1f0a2b3c4d5e6f")
    machineid.compare(stored, host).verdict    # "same-host", ...
    machineid.accepts(stored, host, "identity+1")

An application ID of 32 hexadecimal digits, or a UUID of them with dashes,
in either case, stands for its 16 bytes; any other text for its UTF-8
bytes. The library is found by its name, libmachineid.so.1, as the dynamic
loader finds it (Debian's libmachineid1 package, or an installation that
ran ldconfig).
"""

import ctypes
import errno
import os
from dataclasses import dataclass
from typing import Optional, Tuple, Union

__all__ = ["line", "app_line", "compare", "accepts", "new_app_id", "Comparison", "GroupFinding", "MachineIdError"]

LIBRARY = "libmachineid.so.1"
LINE_SIZE = 50


class MachineIdError(OSError):
    """There is no line now: a source of the line failed for the moment (no
    free descriptor, no memory, an I/O error). Its errno says which; the
    call may succeed later."""


class _Comparison(ctypes.Structure):
    _fields_ = [("size", ctypes.c_size_t), ("verdict", ctypes.c_int), ("verdict_case", ctypes.c_int),
                ("equal", ctypes.c_int), ("by_position", ctypes.c_int), ("identity_equal", ctypes.c_int),
                ("adapters_in_first", ctypes.c_int), ("adapters_present", ctypes.c_int),
                ("classes", (ctypes.c_int * 10) * 2), ("places", (ctypes.c_int * 10) * 2)]


_VERDICTS = ("same-host", "different-host", "uncertain")
_CASES = (None, "identity-changed-adapters-kept", "identity-kept-adapters-changed", "not-comparable")
_CLASSES = ("equal", "changed", "empty", "kept", "moved", "added", "removed", "removed-or-pushed-out")

_lib = None


def _library() -> ctypes.CDLL:
    global _lib
    if _lib is None:
        try:
            lib = ctypes.CDLL(LIBRARY)
        except OSError as e:
            raise ImportError("%s cannot be loaded (install the libmachineid1 package, or run ldconfig after "
                              "installing the library): %s" % (LIBRARY, e)) from e
        lib.machineid_line.argtypes = [ctypes.c_char_p]
        lib.machineid_app_line.argtypes = [ctypes.c_void_p, ctypes.c_size_t, ctypes.c_char_p]
        lib.machineid_compare.argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_void_p, ctypes.c_size_t,
                                          ctypes.POINTER(_Comparison)]
        lib.machineid_accepts.argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_void_p, ctypes.c_size_t,
                                          ctypes.c_char_p, ctypes.POINTER(ctypes.c_int)]
        _lib = lib
    return _lib


def _check(rc: int, what: str) -> None:
    if rc == 0:
        return
    if rc == errno.EINVAL:
        raise ValueError("%s: %s" % (what, os.strerror(rc)))
    if rc == errno.ENOMEM:
        raise MemoryError("%s: %s" % (what, os.strerror(rc)))
    raise MachineIdError(rc, "%s: no line now: %s" % (what, os.strerror(rc)))


def _bytes(value: Union[bytes, str], what: str) -> bytes:
    if isinstance(value, str):
        return value.encode("utf-8")
    if isinstance(value, (bytes, bytearray)):
        return bytes(value)
    raise TypeError("%s must be bytes or str, not %s" % (what, type(value).__name__))


def _line_text(value: str, what: str) -> bytes:
    if not isinstance(value, str):
        raise TypeError("%s must be str, not %s" % (what, type(value).__name__))
    if "\0" in value:
        raise ValueError("%s holds a NUL character" % what)
    return value.encode("utf-8")


def line() -> str:
    """This host's machine ID line, as getmachineid prints it.

    Raises MachineIdError when a source of the line failed for the moment,
    and MemoryError when memory ran out."""
    out = ctypes.create_string_buffer(LINE_SIZE)
    _check(_library().machineid_line(out), "machineid.line")
    return out.value.decode("ascii")


def app_line(app_id: Union[bytes, str]) -> str:
    """This host's app-specific line for an application ID (bytes, or str
    taken as UTF-8): the shape of the plain line, not linkable to the lines
    of other IDs.

    Raises ValueError for an empty ID, MachineIdError when a source failed
    for the moment, MemoryError when memory ran out."""
    key = _bytes(app_id, "app_id")
    if not key:
        raise ValueError("machineid.app_line: the application ID must not be empty")
    out = ctypes.create_string_buffer(LINE_SIZE)
    _check(_library().machineid_app_line(key, len(key), out), "machineid.app_line")
    return out.value.decode("ascii")


@dataclass(frozen=True)
class GroupFinding:
    """What became of one group, seen from its own line: cls is "equal",
    "changed", "empty", "kept", "moved", "added", "removed" or
    "removed-or-pushed-out"; place is its index in the other line, or None."""
    cls: str
    place: Optional[int]


@dataclass(frozen=True)
class Comparison:
    """The findings of compare(). verdict is "same-host", "different-host"
    or "uncertain"; case names an uncertain verdict's case
    ("identity-changed-adapters-kept", "identity-kept-adapters-changed",
    "not-comparable") or is None. groups[0] and groups[1] hold the ten
    findings of the first and of the second line."""
    verdict: str
    case: Optional[str]
    equal: bool
    by_position: bool
    identity_equal: bool
    adapters_in_first: int
    adapters_present: int
    groups: Tuple[Tuple[GroupFinding, ...], Tuple[GroupFinding, ...]]


def compare(first: str, second: str, app_id: Optional[Union[bytes, str]] = None) -> Comparison:
    """Compares two machine ID lines from the lines alone: where each adapter
    went, and whether it is the same host. An app ID tells the empty slots
    of that application's lines.

    Raises ValueError for a malformed line."""
    key = _bytes(app_id, "app_id") if app_id is not None else b""
    found = _Comparison(size=ctypes.sizeof(_Comparison))
    _check(_library().machineid_compare(_line_text(first, "first"), _line_text(second, "second"), key or None, len(key),
                                        ctypes.byref(found)), "machineid.compare")
    groups = tuple(tuple(GroupFinding(_CLASSES[found.classes[side][k]], found.places[side][k] if found.places[side][k] >= 0 else None)
                         for k in range(10)) for side in range(2))
    return Comparison(_VERDICTS[found.verdict], _CASES[found.verdict_case], bool(found.equal), bool(found.by_position),
                      bool(found.identity_equal), found.adapters_in_first, found.adapters_present, groups)


def accepts(first: str, second: str, rule: str, app_id: Optional[Union[bytes, str]] = None) -> bool:
    """Whether an acceptance rule holds for two lines: "identity",
    "identity+N" or "N", as getmachineid-inspect --accept takes it.

    Raises ValueError for a malformed line or rule."""
    key = _bytes(app_id, "app_id") if app_id is not None else b""
    holds = ctypes.c_int()
    _check(_library().machineid_accepts(_line_text(first, "first"), _line_text(second, "second"), key or None, len(key),
                                        _line_text(rule, "rule"), ctypes.byref(holds)), "machineid.accepts")
    return bool(holds.value)


def new_app_id() -> str:
    """A fresh random application ID: 32 lowercase hexadecimal digits, to fix
    in an application's code once."""
    return os.urandom(16).hex()
