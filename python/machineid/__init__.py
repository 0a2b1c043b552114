"""This host's machine ID, its app-specific lines and the comparison of two
lines, from libmachineid.so.1 through ctypes.

    import machineid
    host = machineid.line()                    # as getmachineid prints it
    mine = machineid.app_line("5f0c1a9e3b7d42c68e1f0a2b3c4d5e6f")
    machineid.compare(stored, host).verdict    # "same-host", ...
    machineid.accepts(stored, host, "identity+1")
    machineid.evidence(stored).pieces          # ("identity:6eWH", "adapter:W2iu")
    machineid.match(host, [("web-01", stored), ...]).outcome   # "known", ...

An application ID of 32 hexadecimal digits, or a UUID of them with dashes,
in either case, stands for its 16 bytes; text that looks like such an ID
but is not one (31 digits, braces, white space around it) and an empty ID
raise ValueError; any other text stands for its UTF-8 bytes.

The verdict and the rules count evidence only: the groups that stand for a
source (group 0 unless no identity file yields a byte, and each distinct
adapter group that is no empty slot's text). Each piece of evidence stands
for one 16-bit source value. The library is found by its name, libmachineid.so.1, as the dynamic
loader finds it (Debian's libmachineid1 package, or an installation that
ran ldconfig).
"""

import ctypes
import errno
import os
from dataclasses import dataclass
from typing import Iterable, Optional, Tuple, Union

__all__ = ["__version__", "line", "app_line", "compare", "accepts", "evidence", "match", "new_app_id", "Comparison", "Evidence",
           "GroupFinding", "Match", "MatchCandidate", "MachineIdError"]

__version__ = "1.2.0"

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
                ("classes", (ctypes.c_int * 10) * 2), ("places", (ctypes.c_int * 10) * 2),
                ("evidence_known", ctypes.c_int), ("identity_shared", ctypes.c_int), ("pieces", ctypes.c_int * 2),
                ("pieces_shared", ctypes.c_int), ("evidence", (ctypes.c_int * 10) * 2), ("shared", (ctypes.c_int * 10) * 2)]


class _Evidence(ctypes.Structure):
    _fields_ = [("size", ctypes.c_size_t), ("known", ctypes.c_int), ("count", ctypes.c_int),
                ("identifies_nothing", ctypes.c_int), ("groups", ctypes.c_int * 10), ("pieces", (ctypes.c_char * 16) * 9)]


_VERDICTS = ("same-host", "different-host", "uncertain")
_CASES = (None, "identity-changed-adapters-kept", "identity-kept-adapters-changed", "not-comparable", "identifies-nothing",
          "app-id-needed", "no-identity-adapters-kept")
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
        lib.machineid_line_at.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
        lib.machineid_app_line_at.argtypes = [ctypes.c_char_p, ctypes.c_void_p, ctypes.c_size_t, ctypes.c_char_p]
        lib.machineid_evidence.argtypes = [ctypes.c_char_p, ctypes.c_void_p, ctypes.c_size_t, ctypes.POINTER(_Evidence)]
        lib.machineid_error.argtypes = []
        lib.machineid_error.restype = ctypes.c_char_p
        _lib = lib
    return _lib


def _check(rc: int, what: str) -> None:
    if rc == 0:
        return
    message = (_library().machineid_error() or b"").decode("utf-8", "replace") or os.strerror(rc)
    if rc == errno.EINVAL:
        raise ValueError("%s: %s" % (what, message))
    if rc == errno.ENOMEM:
        raise MemoryError("%s: %s" % (what, message))
    raise MachineIdError(rc, "%s: no line now: %s" % (what, message))


def _bytes(value: Union[bytes, str], what: str) -> bytes:
    if isinstance(value, str):
        return value.encode("utf-8")
    if isinstance(value, (bytes, bytearray)):
        return bytes(value)
    raise TypeError("%s must be bytes or str, not %s" % (what, type(value).__name__))


def _app_key(app_id: Optional[Union[bytes, str]], what: str) -> bytes:
    """The bytes of an optional app ID; an empty one is refused, as
    everywhere."""
    if app_id is None:
        return b""
    key = _bytes(app_id, "app_id")
    if not key:
        raise ValueError("%s: the app ID is empty" % what)
    return key


def _line_text(value: str, what: str) -> bytes:
    if not isinstance(value, str):
        raise TypeError("%s must be str, not %s" % (what, type(value).__name__))
    if "\0" in value:
        raise ValueError("%s holds a NUL character" % what)
    return value.encode("utf-8")


def _root(root) -> bytes:
    return os.fsencode(root)


def line(root: Optional[Union[str, bytes, os.PathLike]] = None) -> str:
    """This host's machine ID line, as getmachineid prints it; with root, the
    line of the host whose root is mounted there (its identity files read
    below it, the interfaces this network namespace's).

    Raises MachineIdError when a source of the line failed for the moment,
    or with errno ENOENT, ENOTDIR or EACCES for a root that cannot be
    opened, and MemoryError when memory ran out."""
    out = ctypes.create_string_buffer(LINE_SIZE)
    if root is None:
        _check(_library().machineid_line(out), "machineid.line")
    else:
        _check(_library().machineid_line_at(_root(root), out), "machineid.line")
    return out.value.decode("ascii")


def app_line(app_id: Union[bytes, str], root: Optional[Union[str, bytes, os.PathLike]] = None) -> str:
    """This host's app-specific line for an application ID (bytes, or str
    taken as UTF-8): the shape of the plain line, not linkable to the lines
    of other IDs.

    Raises ValueError for an empty or malformed ID, MachineIdError when a
    source failed for the moment, MemoryError when memory ran out."""
    key = _app_key(app_id, "machineid.app_line")
    out = ctypes.create_string_buffer(LINE_SIZE)
    if root is None:
        _check(_library().machineid_app_line(key, len(key), out), "machineid.app_line")
    else:
        _check(_library().machineid_app_line_at(_root(root), key, len(key), out), "machineid.app_line")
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
    findings of the first and of the second line.

    The evidence: evidence_known is False for app lines whose app ID was not
    given (nothing can then be told); evidence holds each line's pieces
    ("identity:6eWH", "adapter:W2iu"), shared those of the first line that
    the second has, identity_shared whether group 0 is evidence on both and
    equal. A program can require more than the verdict, say two shared
    pieces."""
    verdict: str
    case: Optional[str]
    equal: bool
    by_position: bool
    identity_equal: bool
    adapters_in_first: int
    adapters_present: int
    groups: Tuple[Tuple[GroupFinding, ...], Tuple[GroupFinding, ...]]
    evidence_known: bool
    identity_shared: bool
    evidence: Tuple[Tuple[str, ...], Tuple[str, ...]]
    shared: Tuple[str, ...]


@dataclass(frozen=True)
class Evidence:
    """The evidence of a line: pieces names the groups that stand for a
    source ("identity:6eWH", "adapter:W2iu"), group 0 first; known is False
    when the line's empty texts cannot be known (an app line whose app ID
    was not given); identifies_nothing is True for a known line without
    pieces; groups[k] tells whether group k stands for a source."""
    known: bool
    pieces: Tuple[str, ...]
    identifies_nothing: bool
    groups: Tuple[bool, ...]


def evidence(line_text: str, app_id: Optional[Union[bytes, str]] = None) -> Evidence:
    """The evidence of a machine ID line; an app ID tells the empty slots of
    that application's lines.

    Raises ValueError for a malformed line or app ID."""
    key = _app_key(app_id, "machineid.evidence")
    found = _Evidence(size=ctypes.sizeof(_Evidence))
    _check(_library().machineid_evidence(_line_text(line_text, "line"), key or None, len(key), ctypes.byref(found)),
           "machineid.evidence")
    return Evidence(bool(found.known), tuple(found.pieces[i].value.decode("ascii") for i in range(found.count)),
                    bool(found.identifies_nothing), tuple(bool(g) for g in found.groups))


def compare(first: str, second: str, app_id: Optional[Union[bytes, str]] = None) -> Comparison:
    """Compares two machine ID lines from the lines alone: where each adapter
    went, and whether it is the same host. An app ID tells the empty slots
    of that application's lines; without it, app lines are at most
    "uncertain" (case "app-id-needed").

    Raises ValueError for a malformed line or app ID."""
    key = _app_key(app_id, "machineid.compare")
    found = _Comparison(size=ctypes.sizeof(_Comparison))
    _check(_library().machineid_compare(_line_text(first, "first"), _line_text(second, "second"), key or None, len(key),
                                        ctypes.byref(found)), "machineid.compare")
    groups = tuple(tuple(GroupFinding(_CLASSES[found.classes[side][k]], found.places[side][k] if found.places[side][k] >= 0 else None)
                         for k in range(10)) for side in range(2))
    pieces = ((), ())
    if found.evidence_known:
        pieces = (evidence(first, app_id).pieces, evidence(second, app_id).pieces)
    shared = tuple(p for p in pieces[0] if p in pieces[1])
    return Comparison(_VERDICTS[found.verdict], _CASES[found.verdict_case], bool(found.equal), bool(found.by_position),
                      bool(found.identity_equal), found.adapters_in_first, found.adapters_present, groups,
                      bool(found.evidence_known), bool(found.identity_shared), pieces, shared)


def accepts(first: str, second: str, rule: str, app_id: Optional[Union[bytes, str]] = None) -> bool:
    """Whether an acceptance rule holds for two lines: "identity",
    "identity+N" or "N", as getmachineid-inspect --accept takes it. Rules
    count evidence only; none holds when the first line identifies nothing
    or on app lines whose app ID is not given.

    Raises ValueError for a malformed line, rule or app ID."""
    key = _app_key(app_id, "machineid.accepts")
    holds = ctypes.c_int()
    _check(_library().machineid_accepts(_line_text(first, "first"), _line_text(second, "second"), key or None, len(key),
                                        _line_text(rule, "rule"), ctypes.byref(holds)), "machineid.accepts")
    return bool(holds.value)


@dataclass(frozen=True)
class MatchCandidate:
    """A stored line that shares a piece of evidence with the presented
    line: its place among the stored lines (from 0), its label (or None),
    the line, and the comparison of the presented line with it (the stored
    line first)."""
    index: int
    label: Optional[str]
    line: str
    comparison: Comparison


@dataclass(frozen=True)
class Match:
    """The outcome of match(): "known" (exactly one stored line is the same
    host), "ambiguous" (several are), "clone-of" or "re-image-of" (none is,
    but a stored line kept the identity and every adapter changed, or kept
    adapters and the identity changed), or "new". candidates are ranked:
    the same host first, then clones and re-images, then by shared pieces;
    deciding says how many of the first decide the outcome."""
    outcome: str
    identifies_nothing: bool
    candidates: Tuple[MatchCandidate, ...]
    deciding: int


_SECOND_RANK = ("identity-kept-adapters-changed", "identity-changed-adapters-kept", "no-identity-adapters-kept")


def _rank(c: MatchCandidate):
    cmp = c.comparison
    verdict = 0 if cmp.verdict == "same-host" else 1 if cmp.case in _SECOND_RANK else 2
    return (verdict, -len(cmp.shared), not cmp.identity_shared, c.index)


def match(line_text: str, stored: Iterable[Union[str, Tuple[str, str]]],
          app_id: Optional[Union[bytes, str]] = None) -> Match:
    """Which stored host the presented line is: stored is an iterable of
    lines, or of (label, line) pairs; with an app ID, all are app lines of
    it. Only the stored lines that share a piece of evidence with the
    presented line are compared, as the library's match and the SQL
    extensions' index do.

    Raises ValueError for a malformed presented line or app ID, and for a
    malformed stored line, naming its place: nothing is skipped."""
    presented = evidence(line_text, app_id)
    wanted = set(presented.pieces)
    candidates = []
    for index, item in enumerate(stored):
        label, text = item if isinstance(item, tuple) else (None, item)
        try:
            pieces = evidence(text, app_id).pieces
        except ValueError as e:
            raise ValueError("machineid.match: stored line %d: %s" % (index, str(e).split(": ", 1)[-1])) from None
        if wanted.intersection(pieces):
            candidates.append(MatchCandidate(index, label, text, compare(text, line_text, app_id)))
    candidates.sort(key=_rank)
    same = sum(1 for c in candidates if c.comparison.verdict == "same-host")
    outcome, deciding = "new", 0
    if same:
        outcome, deciding = ("known" if same == 1 else "ambiguous"), same
    elif candidates and candidates[0].comparison.case in _SECOND_RANK:
        first = candidates[0].comparison.case
        outcome, deciding = ("clone-of" if first == "identity-kept-adapters-changed" else "re-image-of"), 1
    return Match(outcome, presented.identifies_nothing, tuple(candidates), deciding)


def new_app_id() -> str:
    """A fresh random application ID: 32 lowercase hexadecimal digits, to fix
    in an application's code once."""
    return os.urandom(16).hex()
