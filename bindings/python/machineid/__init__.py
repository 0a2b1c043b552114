"""This host's machine ID, its app-specific lines and the comparison of two
lines, from libmachineid.so.1 through ctypes.

    import machineid
    host = machineid.line()                    # as getmachineid prints it
    mine = machineid.app_line("5f0c1a9e3b7d42c68e1f0a2b3c4d5e6f")
    machineid.compare(stored, host).verdict    # "same-host", ...
    machineid.accepts(stored, host, "identity+1")
    machineid.evidence(stored).pieces          # ("identity:6eWH", "adapter:W2iu")
    machineid.match(host, "hosts.txt").outcome   # "known", ...: a store file's rows
    store = machineid.Store("hosts.txt")         # read and indexed once
    store.match(line).candidates[0].row          # its row in the file, from 1
    store.reconcile().hosts                      # the hosts the store holds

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
import functools
import errno
import os
import stat
import struct
import warnings
from dataclasses import dataclass, field
from typing import IO, Iterable, Iterator, List, Optional, Tuple, Union

__all__ = ["__version__", "line", "app_line", "compare", "accepts", "evidence", "match", "new_app_id", "Comparison", "Evidence",
           "GroupFinding", "Match", "MatchCandidate", "MachineIdError", "Store", "StoreRow", "read_store", "Reconciliation",
           "Host", "Family", "StoreFile", "Enrolment", "enroll", "CHANCE_BOUND", "RootNotFound"]

__version__ = "1.8.0"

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


class _StoreRowPlaces(ctypes.Structure):
    _fields_ = [("line_at", ctypes.c_size_t), ("line_len", ctypes.c_size_t), ("label_at", ctypes.c_size_t),
                ("label_len", ctypes.c_size_t), ("line_shaped", ctypes.c_int)]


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
            raise ImportError("%s cannot be loaded (install the libmachineid1 package, which packaging/build-debs.sh "
                              "makes from the repository where no archive has it; for a library built or installed below "
                              "a folder, set LD_LIBRARY_PATH to that folder (build/ of cmake --build build, or <prefix>/lib), "
                              "or run ldconfig as root where the loader searches it): %s" % (LIBRARY, e)) from e
        lib.machineid_line.argtypes = [ctypes.c_char_p]
        lib.machineid_app_line.argtypes = [ctypes.c_void_p, ctypes.c_size_t, ctypes.c_char_p]
        lib.machineid_compare.argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_void_p, ctypes.c_size_t,
                                          ctypes.POINTER(_Comparison)]
        lib.machineid_accepts.argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_void_p, ctypes.c_size_t,
                                          ctypes.c_char_p, ctypes.POINTER(ctypes.c_int)]
        lib.machineid_line_at.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
        lib.machineid_app_line_at.argtypes = [ctypes.c_char_p, ctypes.c_void_p, ctypes.c_size_t, ctypes.c_char_p]
        lib.machineid_evidence.argtypes = [ctypes.c_char_p, ctypes.c_void_p, ctypes.c_size_t, ctypes.POINTER(_Evidence)]
        lib.machineid_store_new.argtypes = [ctypes.c_void_p, ctypes.c_size_t, ctypes.POINTER(ctypes.c_void_p)]
        lib.machineid_store_free.argtypes = [ctypes.c_void_p]
        lib.machineid_store_free.restype = None
        lib.machineid_store_add.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_longlong]
        lib.machineid_store_match.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_size_t]
        lib.machineid_store_reconcile.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_size_t]
        lib.machineid_store_match_with.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p,
                                                   ctypes.c_size_t]
        lib.machineid_store_reconcile_with.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_size_t]
        lib.machineid_store_row.argtypes = [ctypes.c_char_p, ctypes.c_size_t, ctypes.POINTER(_StoreRowPlaces)]
        lib.machineid_store_file_new.argtypes = [ctypes.c_char_p, ctypes.c_void_p, ctypes.c_size_t, ctypes.POINTER(ctypes.c_void_p)]
        lib.machineid_store_file_free.argtypes = [ctypes.c_void_p]
        lib.machineid_store_file_free.restype = None
        lib.machineid_store_file_enroll.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_char_p), ctypes.POINTER(ctypes.c_char_p),
                                                    ctypes.c_size_t, ctypes.c_void_p, ctypes.c_void_p]
        lib.machineid_store_file_note.argtypes = [ctypes.c_void_p]
        lib.machineid_store_file_note.restype = ctypes.c_char_p
        lib.machineid_error.argtypes = []
        lib.machineid_error.restype = ctypes.c_char_p
        _lib = lib
    return _lib


class RootNotFound(FileNotFoundError, ValueError):
    """A root that is missing or no directory: a FileNotFoundError with its
    errno (ENOENT or ENOTDIR), as Node's module says it, and a ValueError,
    as this module said it before."""


def _check(rc: int, what: str, root=None) -> None:
    if rc == 0:
        return
    message = (_library().machineid_error() or b"").decode("utf-8", "replace") or os.strerror(rc)
    if root is not None and rc in (errno.ENOENT, errno.ENOTDIR):
        raise RootNotFound(rc, "%s: %s" % (what, message), os.fsdecode(root))
    if rc == errno.EINVAL:
        raise ValueError("%s: %s" % (what, message))
    if root is not None and rc == errno.EACCES:
        raise PermissionError(rc, "%s: %s" % (what, message), os.fsdecode(root))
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


def _line_text(value: Union[str, bytes], what: str) -> bytes:
    """A line (or a rule) as the library takes it, from text or bytes alike."""
    text = _bytes(value, what)
    if b"\0" in text:
        raise ValueError("%s holds a NUL character" % what)
    return text


def _root(root) -> bytes:
    return os.fsencode(root)


def line(root: Optional[Union[str, bytes, os.PathLike]] = None) -> str:
    """This host's machine ID line, as getmachineid prints it; with root, the
    line of the host whose root is mounted there (its identity files read
    below it, the interfaces this network namespace's).

    Raises MachineIdError when a source of the line failed for the moment,
    RootNotFound (a FileNotFoundError and a ValueError) for a root that is
    missing or no directory, PermissionError
    for one that cannot be opened, and MemoryError when memory ran out."""
    out = ctypes.create_string_buffer(LINE_SIZE)
    if root is None:
        _check(_library().machineid_line(out), "machineid.line")
    else:
        _check(_library().machineid_line_at(_root(root), out), "machineid.line", root)
    return out.value.decode("ascii")


def app_line(app_id: Union[bytes, str], root: Optional[Union[str, bytes, os.PathLike]] = None) -> str:
    """This host's app-specific line for an application ID (bytes, or str
    taken as UTF-8): the shape of the plain line, not linkable to the lines
    of other IDs.

    Raises ValueError for an empty or malformed ID, MachineIdError when a
    source failed for the moment, MemoryError when memory ran out."""
    if app_id is None:
        raise TypeError("app_id must be bytes or str, not NoneType")
    key = _app_key(app_id, "machineid.app_line")
    out = ctypes.create_string_buffer(LINE_SIZE)
    if root is None:
        _check(_library().machineid_app_line(key, len(key), out), "machineid.app_line")
    else:
        _check(_library().machineid_app_line_at(_root(root), key, len(key), out), "machineid.app_line", root)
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
    line: its place among the stored lines (index, from 0), its row (from 1,
    as the inspector numbers a store file's rows), its label (or None),
    the line, the comparison of the presented line with it (the stored line
    first; made when first asked for), what it would give alone (supports: "known" for the same host,
    "clone-of", "re-image-of", or None), how often chance alone gives a host
    never stored an outcome at least as strong, through any of its pieces,
    in a store of this size (chance), the stored lines
    that share exactly these pieces, itself included, in hosts: lines that
    share other pieces among themselves count once (family), and whether
    chance explains it (explained_by_chance: it then gives no outcome)."""
    index: int
    label: Optional[str]
    line: str
    presented: str = field(repr=False, compare=False)
    app_id: Optional[Union[bytes, str]] = field(repr=False, compare=False)
    supports: Optional[str]
    chance: float
    family: int
    explained_by_chance: bool
    row: int

    @functools.cached_property
    def comparison(self) -> Comparison:
        return compare(self.line, self.presented, self.app_id)


@dataclass(frozen=True)
class Match:
    """The outcome of match(): "known" (one stored host is the same host,
    however many rows it has), "ambiguous" (several stored hosts are), "clone-of" or "re-image-of" (none is,
    but a stored line kept the identity and every adapter changed, or kept
    adapters and the identity changed), or "new". An outcome stands only
    when chance would give what its candidate shares to fewer than 1 in 100
    new hosts (CHANCE_BOUND); otherwise the outcome is "new" and possibly
    names what the first candidate would give. candidates are ranked: those
    that give an outcome first (the same host, then clones and re-images),
    then the rest likewise, each by shared pieces; deciding says how many of
    the first decide the outcome (for "known", every row of the one host,
    the newest first: a host stored several times is known, never
    ambiguous); hosts, how many hosts the same-host candidates are (1 for
    "known"); stored_lines is the store's size the chance is weighed for,
    chance_bound the bound it was held to. A held store's match makes its
    candidates when they are first read, from the rows the store held when it
    matched."""
    outcome: str
    identifies_nothing: bool
    candidates: Tuple[MatchCandidate, ...]
    deciding: int
    possibly: Optional[str]
    stored_lines: int
    hosts: int = 0
    chance_bound: float = 0.01

    def __getattr__(self, name: str):
        # A held store's match makes its candidates when they are first
        # read: one that reads its outcome alone does not pay for them.
        made = self.__dict__.get("_candidates_to_make")
        if name != "candidates" or made is None:
            raise AttributeError("%r object has no attribute %r" % (type(self).__name__, name))
        candidates = self.__dict__.setdefault("candidates", made())
        self.__dict__.pop("_candidates_to_make", None)
        return candidates

    def __getstate__(self):
        self.candidates  # made, if they were not yet
        return {k: v for k, v in self.__dict__.items() if k != "_candidates_to_make"}


class _LibraryBound(float):
    """The default of every chance_bound: the library's own bound, which the
    C interface takes as 0."""

    def __repr__(self) -> str:
        return "CHANCE_BOUND"


_LIBRARY_BOUND = _LibraryBound(0.0)
_OUTCOMES = ("known", "ambiguous", "clone-of", "re-image-of", "new")


class _MatchOut(ctypes.Structure):
    _fields_ = [("size", ctypes.c_size_t), ("outcome", ctypes.c_int), ("identifies_nothing", ctypes.c_int),
                ("possibly", ctypes.c_int), ("stored_lines", ctypes.c_size_t), ("candidates", ctypes.c_size_t),
                ("deciding", ctypes.c_size_t), ("hosts", ctypes.c_size_t), ("chance_bound", ctypes.c_double)]


class _MatchOptions(ctypes.Structure):
    _fields_ = [("size", ctypes.c_size_t), ("chance_bound", ctypes.c_double), ("interrupted", ctypes.c_void_p),
                ("arg", ctypes.c_void_p)]


def _options(chance_bound: float) -> _MatchOptions:
    """The library's options for a chance bound, strictly between 0 and 1,
    or the library's own (CHANCE_BOUND) for the default."""
    if chance_bound is _LIBRARY_BOUND:
        return _MatchOptions(size=ctypes.sizeof(_MatchOptions), chance_bound=0.0)
    if isinstance(chance_bound, bool) or not isinstance(chance_bound, (int, float)) or not 0 < chance_bound < 1:
        raise ValueError("chance_bound must be a number strictly between 0 and 1, not %r" % (chance_bound,))
    return _MatchOptions(size=ctypes.sizeof(_MatchOptions), chance_bound=float(chance_bound))


_chance_bound = None


def __getattr__(name: str):
    """CHANCE_BOUND, the library's own bound, as a match without one is held
    to it (read from the library once)."""
    global _chance_bound
    if name != "CHANCE_BOUND":
        raise AttributeError("module %r has no attribute %r" % (__name__, name))
    if _chance_bound is None:
        _chance_bound = Store().match("6eWH-Cajc-qQip-oOwa-W2iu-z1dJ-XmmV-lS9O-G86f-ol3x").chance_bound
    return _chance_bound


class _CandidateOut(ctypes.Structure):
    _fields_ = [("tag", ctypes.c_longlong), ("verdict", ctypes.c_int), ("verdict_case", ctypes.c_int),
                ("supports", ctypes.c_int), ("identity_shared", ctypes.c_int), ("pieces_shared", ctypes.c_int),
                ("family", ctypes.c_size_t), ("chance", ctypes.c_double), ("explained_by_chance", ctypes.c_int)]


# The fields of a _CandidateOut, read at once: tag, verdict, case,
# supports, identity shared, pieces shared, family, chance, explained.
_CANDIDATE_LAYOUT = struct.Struct("@qiiiiiNdi0N")
if _CANDIDATE_LAYOUT.size != ctypes.sizeof(_CandidateOut):
    raise ImportError("machineid: a match candidate's layout is not the C interface's")
_SUPPORTS = _OUTCOMES[:4] + (None,)


def _held_candidates(found, count: int, labels, lines, rows, presented: str, app_id) -> Tuple[MatchCandidate, ...]:
    """The candidates of a held store's match, each made as its dataclass
    makes it, but with its fields set straight, as a match makes about a
    hundred at a million lines."""
    made = []
    new = object.__new__
    for tag, _, _, supports, _, _, family, chance, explained in _CANDIDATE_LAYOUT.iter_unpack(
            memoryview(found).cast("B")[:count * _CANDIDATE_LAYOUT.size]):
        c = new(MatchCandidate)
        fields = c.__dict__
        fields["index"] = tag
        fields["label"] = labels[tag]
        fields["line"] = lines[tag]
        fields["presented"] = presented
        fields["app_id"] = app_id
        fields["supports"] = _SUPPORTS[supports]
        fields["chance"] = chance
        fields["family"] = family
        fields["explained_by_chance"] = explained != 0
        fields["row"] = rows[tag]
        made.append(c)
    return tuple(made)


@dataclass(frozen=True)
class StoreRow:
    """A row of a store that holds a line: its number in the file (from 1,
    comments and blank rows counted), the line and its label (or None)."""
    row: int
    line: str
    label: Optional[str]


def _store_row(number: int, text: str, where: str, last: bool = False) -> Optional[StoreRow]:
    """A row as the inspector reads it, through the library's grammar of a
    row: an optional label after white space, "#" comments and blank rows,
    a CR LF row end; a malformed row is an error that names the row. Every
    append ends its rows with a line feed, so the last row of a file without
    one, whatever it holds, is torn (an append in progress, or one a crash
    cut): it is left out, with a warning."""
    ended = text.endswith("\n")
    text = text[:-1] if ended else text
    raw = text.encode("utf-8", "surrogateescape")
    torn = last and not ended and raw != b""
    places = _StoreRowPlaces()
    rc = _library().machineid_store_row(raw, len(raw), ctypes.byref(places))
    if rc == errno.EINVAL:
        raise ValueError("%s: row %d: %s" % (where, number, _library().machineid_error().decode("utf-8", "replace")))
    _check(rc, "%s: row %d" % (where, number))
    if torn:
        warnings.warn("%s: row %d: %d %s without a line feed, a row not yet whole (an append in progress, or one that was "
                      "interrupted): left out" % (where, number, len(raw), "byte" if len(raw) == 1 else "bytes"), RuntimeWarning,
                      stacklevel=4)
        return None
    if places.line_len == 0:
        return None
    line = raw[places.line_at:places.line_at + places.line_len].decode("utf-8", "surrogateescape")
    label = raw[places.label_at:places.label_at + places.label_len].decode("utf-8", "surrogateescape")
    return StoreRow(number, line, label or None)


def read_store(source: Union[str, bytes, os.PathLike, IO, Iterable[str]]) -> Iterator[StoreRow]:
    """The rows of a store that hold a line, as the inspector reads a store
    file: source is the file's path, an open file, or its rows (strings, row
    ends allowed). Raises ValueError for a malformed row, naming it."""
    if isinstance(source, (str, bytes, os.PathLike)):
        path = os.fsdecode(source)
        yield from _rows_of(_file_rows(path), path, True)
    else:
        yield from _rows_of(source, getattr(source, "name", "the store"), hasattr(source, "read"))


def _file_rows(path: str) -> Iterator[str]:
    """The rows of a file, each with its line feed (the last maybe without),
    as they stand in it while others append: a row read in more than one
    read is read again at its place, so that a torn row that another
    process cut and wrote again is never joined with what came after it
    into a row nobody wrote; a file cut below the rows already given is an
    error."""
    fd = os.open(path, os.O_RDONLY | getattr(os, "O_CLOEXEC", 0))
    try:
        regular = stat.S_ISREG(os.fstat(fd).st_mode)
        at = row_at = rereads = 0
        row, spans = b"", False

        def reread():
            nonlocal at, row, spans, rereads
            rereads += 1
            if rereads > 64:
                raise OSError(errno.EAGAIN, "the file kept changing under the reader (cut and written again): read it again", path)
            os.lseek(fd, row_at, os.SEEK_SET)
            at, row, spans = row_at, b"", False

        while True:
            chunk = os.read(fd, 1 << 16)
            if not chunk:
                size = os.fstat(fd).st_size if regular else at
                if size >= at:
                    break
                if size < row_at:
                    raise OSError(errno.EAGAIN, "the file was cut below the rows read while it was read (rewritten under the "
                                  "reader): read it again", path)
                reread()
                continue
            start = 0
            while start < len(chunk):
                end = chunk.find(b"\n", start)
                if end < 0:
                    row += chunk[start:]
                    at += len(chunk) - start
                    spans = True
                    break
                row += chunk[start:end + 1]
                at += end + 1 - start
                start = end + 1
                if regular and spans and os.pread(fd, len(row), row_at) != row:
                    reread()
                    break
                yield row.decode("utf-8", "surrogateescape")
                row_at, row, spans = at, b"", False
        if row:
            yield row.decode("utf-8", "surrogateescape")
    finally:
        os.close(fd)


def _rows_of(rows, where, from_file) -> Iterator[StoreRow]:
    # One row behind, so that the last of a file is known as the last.
    held = None
    for number, text in enumerate(rows, start=1):
        if isinstance(text, bytes):
            text = text.decode("utf-8", "surrogateescape")
        if held is not None:
            row = _store_row(held[0], held[1], where)
            if row is not None:
                yield row
        held = (number, text)
    if held is not None:
        row = _store_row(held[0], held[1], where, last=from_file)
        if row is not None:
            yield row


@dataclass(frozen=True)
class Host:
    """A host of a reconciled store: the rows that are one host stored at
    several times (one row for most), in order, their labels, and the
    largest chance among the joins that made it (0 for one row)."""
    rows: Tuple[int, ...]
    labels: Tuple[Optional[str], ...]
    chance: float


@dataclass(frozen=True)
class Family:
    """Hosts whose lines are clones (or re-images) of one another's, each by
    its first row, and the largest chance among the joins that made it."""
    hosts: Tuple[int, ...]
    chance: float


@dataclass(frozen=True)
class Reconciliation:
    """The hosts a store holds (Store.reconcile): every host by its first
    row; the exact duplicates as (row, row of the first of that text); the
    clone families (the identity kept, every adapter changed) and the
    re-image families (adapters kept, the identity changed) of more than
    one host. Each join is weighed against chance as a match weighs it."""
    hosts: Tuple[Host, ...]
    duplicates: Tuple[Tuple[int, int], ...]
    clone_families: Tuple[Family, ...]
    reimage_families: Tuple[Family, ...]


class _Reconciled(ctypes.Structure):
    _fields_ = [("host", ctypes.c_size_t), ("duplicate_of", ctypes.c_size_t), ("clone_family", ctypes.c_size_t),
                ("reimage_family", ctypes.c_size_t), ("host_chance", ctypes.c_double), ("clone_chance", ctypes.c_double),
                ("reimage_chance", ctypes.c_double)]


class Store:
    """Stored lines indexed by their pieces of evidence in the library, for
    many matches and a reconcile: all plain lines, or app lines of one app
    ID. stored is a store file's path, an open store file, or its rows
    (strings as the file has them: a line and an optional label), read as
    the inspector reads them (read_store); (label, line) pairs are taken
    too. Each line keeps its row, from 1.

    Raises ValueError for a malformed app ID, row or stored line (naming its
    row: nothing is skipped)."""

    def __init__(self, stored: Union[str, bytes, os.PathLike, IO, Iterable[Union[str, Tuple[str, str]]]] = (),
                 app_id: Optional[Union[bytes, str]] = None):
        self._key = _app_key(app_id, "machineid.Store")
        self._app_id = app_id
        self._lines = []
        self._labels = []
        self._rows = []
        self._match_capacity = 64
        self._where = os.fsdecode(stored) if isinstance(stored, (str, bytes, os.PathLike)) else getattr(stored, "name", "the store")
        handle = ctypes.c_void_p()
        _check(_library().machineid_store_new(self._key or None, len(self._key), ctypes.byref(handle)), "machineid.Store")
        self._handle = handle
        if isinstance(stored, (str, bytes, os.PathLike)) or hasattr(stored, "read"):
            for row in read_store(stored):
                self.add(row.line, row.label, row.row)
            return
        for number, item in enumerate(stored, start=1):
            if isinstance(item, tuple):
                label, text = item
                self.add(text, label, number)
            else:
                row = _store_row(number, item, self._where)
                if row is not None:
                    self.add(row.line, row.label, number)

    def __del__(self):
        handle = getattr(self, "_handle", None)
        if handle and _lib is not None:
            _lib.machineid_store_free(handle)
            self._handle = None

    def __len__(self) -> int:
        return len(self._lines)

    def add(self, line_text: str, label: Optional[str] = None, row: Optional[int] = None) -> None:
        """Adds a stored line, with an optional label, in the row given (the
        one after the last row by default)."""
        place = len(self._lines)
        row = row if row is not None else (self._rows[-1] + 1 if self._rows else 1)
        rc = _library().machineid_store_add(self._handle, _line_text(line_text, "line"), place)
        if rc == errno.EINVAL:
            raise ValueError("%s: row %d: %s" % (self._where, row, _library().machineid_error().decode("utf-8", "replace")))
        _check(rc, "machineid.Store.add")
        self._lines.append(line_text)
        self._labels.append(label)
        self._rows.append(row)

    def match(self, line_text: str, chance_bound: float = _LIBRARY_BOUND) -> Match:
        """Which stored host the presented line is, through the index: only
        the stored lines that share a piece of evidence with it are
        weighed, in one call of the library. chance_bound: an outcome stands
        only when chance gives what its candidate shares to fewer new hosts.

        Raises ValueError for a malformed line or chance bound."""
        presented = _line_text(line_text, "line")
        options = _options(chance_bound)
        out = _MatchOut(size=ctypes.sizeof(_MatchOut))
        # Room for as many candidates as the store's matches have had, so
        # that a match is asked again only when it has more.
        capacity = self._match_capacity
        while True:
            found = (_CandidateOut * capacity)()
            _check(_library().machineid_store_match_with(self._handle, presented, ctypes.byref(options), ctypes.byref(out), found,
                                                         capacity), "machineid.match")
            if out.candidates <= capacity:
                break
            capacity = out.candidates
        self._match_capacity = max(self._match_capacity, capacity)
        # A Match as its dataclass makes it, but for its candidates, which
        # are made when first read (Match.__getattr__).
        m = object.__new__(Match)
        m.__dict__.update(outcome=_OUTCOMES[out.outcome], identifies_nothing=bool(out.identifies_nothing), deciding=out.deciding,
                          possibly=None if out.possibly == 4 else _OUTCOMES[out.possibly], stored_lines=out.stored_lines, hosts=out.hosts,
                          chance_bound=out.chance_bound)
        if out.candidates == 0:
            m.__dict__["candidates"] = ()
        else:
            m.__dict__["_candidates_to_make"] = functools.partial(_held_candidates, found, out.candidates, self._labels, self._lines,
                                                                  self._rows, line_text, self._app_id)
        return m

    def reconcile(self, chance_bound: float = _LIBRARY_BOUND) -> Reconciliation:
        """The hosts the store holds, in one pass through the library's
        index: host joins held to chance_bound as a match holds its
        outcome, families to chance_bound over the whole store."""
        options = _options(chance_bound)
        n = len(self._lines)
        out = (_Reconciled * max(n, 1))()
        _check(_library().machineid_store_reconcile_with(self._handle, ctypes.byref(options), out, n), "machineid.Store.reconcile")
        members = {}
        clones, reimages = {}, {}
        duplicates = []
        for i, r in enumerate(out[:n]):
            members.setdefault(r.host, []).append(i)
            if r.duplicate_of != i:
                duplicates.append((self._rows[i], self._rows[r.duplicate_of]))
            if r.host == i:
                clones.setdefault(r.clone_family, []).append(i)
                reimages.setdefault(r.reimage_family, []).append(i)
        hosts = tuple(Host(tuple(self._rows[i] for i in places), tuple(self._labels[i] for i in places), out[first].host_chance)
                      for first, places in members.items())

        def families(groups, chance):
            return tuple(Family(tuple(self._rows[i] for i in places), getattr(out[first], chance))
                         for first, places in groups.items() if len(places) > 1)
        return Reconciliation(hosts, tuple(duplicates), families(clones, "clone_chance"), families(reimages, "reimage_chance"))


class _EnrollOptions(ctypes.Structure):
    _fields_ = [("size", ctypes.c_size_t), ("chance_bound", ctypes.c_double), ("also", ctypes.c_uint)]


class _Enrolled(ctypes.Structure):
    _fields_ = [("outcome", ctypes.c_int), ("action", ctypes.c_int), ("row", ctypes.c_size_t), ("host_row", ctypes.c_size_t)]


_ACTIONS = ("new-host", "host-row", "unchanged", "not-enrolled")
_ALSO = {"clone-of": 1, "re-image-of": 2, "ambiguous": 4}
_CREATE = 8


@dataclass(frozen=True)
class Enrolment:
    """What an enrolment did with a line: the match's outcome, the action
    ("new-host": written as a new host's row; "host-row": written as the
    known host's newest row; "unchanged": the host's newest row holds it;
    "not-enrolled": a clone, a re-image, ambiguous or identifying nothing),
    the row written (the host's newest row when unchanged, None when
    nothing was written) and, for a known host, its newest row before."""
    line: str
    outcome: str
    action: str
    row: Optional[int]
    host_row: Optional[int]


class StoreFile:
    """A store file enrolled into, by any number of processes at once, as
    getmachineid-inspect --enroll does: each line is matched against the
    store, and a new host gets a row with its label, a known host whose
    line changed its newest row with the host's label, an unchanged line
    nothing; clones, re-images, ambiguous lines and lines that identify
    nothing are enrolled (as new hosts) only when also names their outcome.
    Match and append happen under the file's lock, and the rows are durable
    when enroll returns. The handle keeps the store's index between calls,
    reading only what others appended since. note: what the last call
    repaired (a torn last row moved to PATH.torn), or ""."""

    def __init__(self, path: Union[str, bytes, os.PathLike], app_id: Optional[Union[bytes, str]] = None):
        key = _app_key(app_id, "machineid.StoreFile")
        self.path = os.fsdecode(path)
        handle = ctypes.c_void_p()
        _check(_library().machineid_store_file_new(os.fsencode(path), key or None, len(key), ctypes.byref(handle)), "machineid.StoreFile")
        self._handle = handle
        self.note = ""

    def __del__(self):
        handle = getattr(self, "_handle", None)
        if handle and _lib is not None:
            _lib.machineid_store_file_free(handle)
            self._handle = None

    def enroll(self, lines: Iterable[Union[str, Tuple[str, Optional[str]]]], also: Iterable[str] = (),
               chance_bound: float = _LIBRARY_BOUND, create: bool = False) -> List[Enrolment]:
        """Enrols the lines (each a line, or a (line, label) pair) in order,
        under one lock of the store; create makes the store when the path
        names nothing (otherwise FileNotFoundError, so that a mistyped path
        never becomes a new store). Raises ValueError for a malformed line
        or label, a line of the other kind than the store's (plain, or app
        lines of its app ID), or a malformed row of the store, with nothing
        written; OSError (with its errno) for a store that cannot be opened,
        locked, read or written."""
        pairs = [(item, None) if isinstance(item, (str, bytes)) else item for item in lines]
        flags = 0
        for word in also:
            if word not in _ALSO:
                raise ValueError("also: unknown outcome %r (clone-of, re-image-of or ambiguous)" % (word,))
            flags |= _ALSO[word]
        if create:
            flags |= _CREATE
        options = _EnrollOptions(size=ctypes.sizeof(_EnrollOptions), chance_bound=_options(chance_bound).chance_bound, also=flags)
        count = len(pairs)
        texts = (ctypes.c_char_p * max(count, 1))(*[_line_text(line, "line") for line, _ in pairs])
        labels = (ctypes.c_char_p * max(count, 1))(*[None if label is None else _line_text(label, "label") for _, label in pairs])
        out = (_Enrolled * max(count, 1))()
        rc = _library().machineid_store_file_enroll(self._handle, texts, labels, count, ctypes.byref(options), out)
        if rc not in (0, errno.EINVAL, errno.ENOMEM):
            message = (_library().machineid_error() or b"").decode("utf-8", "replace")
            raise OSError(rc, message, self.path)
        _check(rc, "machineid.StoreFile.enroll")
        self.note = (_library().machineid_store_file_note(self._handle) or b"").decode("utf-8", "replace")
        return [Enrolment(pairs[i][0] if isinstance(pairs[i][0], str) else pairs[i][0].decode(), _OUTCOMES[out[i].outcome],
                          _ACTIONS[out[i].action], out[i].row or None, out[i].host_row or None) for i in range(count)]


def enroll(line_text: str, path: Union[str, bytes, os.PathLike], label: Optional[str] = None, app_id: Optional[Union[bytes, str]] = None,
           also: Iterable[str] = (), chance_bound: float = _LIBRARY_BOUND, create: bool = False) -> Enrolment:
    """Enrols one line into the store file at path, as StoreFile.enroll."""
    return StoreFile(path, app_id).enroll([(line_text, label)], also, chance_bound, create)[0]


def match(line_text: str, stored: Union[str, bytes, os.PathLike, IO, Iterable[Union[str, Tuple[str, str]]]],
          app_id: Optional[Union[bytes, str]] = None, chance_bound: float = _LIBRARY_BOUND) -> Match:
    """Which stored host the presented line is: stored is a store file's
    path, an open store file or its rows, as Store takes them; with an app
    ID, all are app lines of it. The library indexes the stored lines and
    compares only those that share a piece of evidence with the presented
    line, as the SQL extensions' index does; to match many lines against one
    store, make a Store once and call its match for each.

    Raises ValueError for a malformed presented line or app ID, and for a
    malformed row or stored line, naming its row: nothing is skipped."""
    m = Store(stored, app_id).match(line_text, chance_bound)
    m.candidates  # made now: the store is not kept for them
    return m


# The library is found when the module is imported, so that a missing one
# says so at once, naming the package that provides it.
_library()


def new_app_id() -> str:
    """A fresh random application ID: 32 lowercase hexadecimal digits, to fix
    in an application's code once."""
    return os.urandom(16).hex()
