"""Reading a trace that the tracing library wrote (docs/trace.md): every recorded call, and per
procedure numpy arrays of its recorded inputs, outputs, statuses and derivatives.

    >>> import su55
    >>> t = su55.read_trace("run.su55trace")
    >>> t["KRCALC"].inputs.shape                 # calls x input values
    (120, 4)
    >>> t["krcalc"].status                       # after each call

A trace is untrusted input, and this reader checks it as the su55 command does, with the same
words: a damaged record is skipped and named in `damage`, and a call record that disagrees with
its procedure's catalogue row keeps its `problem` and stays out of the arrays. A table is held
once, however many records refer to it, and the arrays are made when first asked for.
"""

import os
import stat
import struct
import zlib
from dataclasses import dataclass, field

import numpy as np

MAGIC = b"SU55TRC\0"
FORMAT_VERSION = 2
TABLE_MINIMUM = 4
_HEADER, _TABLE, _CALL, _BINDING, _BLOCK, _OMITTED = 1, 2, 3, 4, 5, 6
_NOT_READ, _VALUES, _TABLE_REF = 0, 1, 2
_LIST_VALUES, _LIST_TABLE, _LIST_RUNS = 1, 2, 3
_BLOCK_SHAPE, _FIRST_ROW = 1, 2
_LINE, _END, _THREW = 1, 2, 3
FLAG_OPTIONS_BOUND, FLAG_PRINT_BOUND, FLAG_CALL_TYPE = 1, 2, 4
FLAG_WORKSPACE_SIZE, FLAG_DERIVATIVE_SIZE, FLAG_STATUS = 8, 16, 32
_CALL_FLAGS = 63
# The most a trace read from a device or a pipe may hold; a regular file is read whole.
MAX_STREAM_BYTES = 1 << 30
# The most cells one run of a recorded call may have.
MAX_RECORDED_CELLS = 1 << 26
_INT64_MAX = (1 << 63) - 1


class TraceError(ValueError):
    """The file is no readable trace."""


class _Bad(Exception):
    pass


class _Reader:
    """Fields of one record, each checked against what is left of it."""

    def __init__(self, data, base=0):
        self.data, self.at, self.base = data, 0, base

    def left(self):
        return len(self.data) - self.at

    def take(self, n):
        if n > self.left():
            raise _Bad("the record ends early")
        piece = self.data[self.at:self.at + n]
        self.at += n
        return piece

    def u(self, fmt):
        return struct.unpack("<" + fmt, self.take(struct.calcsize(fmt)))[0]

    def var(self):
        """A number in seven bits a byte, lowest first (trace_format.h)."""
        value, shift = 0, 0
        while True:
            b = self.u("B")
            if shift == 63 and b > 1:
                raise _Bad("a number too long")
            value |= (b & 0x7F) << shift
            if not b & 0x80:
                return value
            shift += 7

    def svar(self):
        z = self.var()
        return (z >> 1) ^ -(z & 1)

    def count(self):
        n = self.var()
        if n > 0xFFFFFFFF:
            raise _Bad("a count exceeds its record")
        return n

    def text(self):
        return bytes(self.take(self.u("H"))).decode("latin-1")

    def room(self, count, width):
        if width and count > self.left() // width:
            raise _Bad("a count exceeds its record")

    def reals(self, n):
        self.room(n, 8)
        start = self.base + self.at
        return np.frombuffer(self.take(8 * n), dtype="<u8"), start


def _shared(bits):
    bits.setflags(write=False)
    return bits


def _table(tables, table_id):
    table = tables.get(table_id)
    if table is None:
        raise _Bad("a table is referred to before it is stored")
    return table


def _list(r, tables, count):
    """`count` values as bits: inline, or for TABLE_MINIMUM or more perhaps a table reference or
    runs; and where inline values start in the file (None otherwise)."""
    if count < TABLE_MINIMUM:
        return r.reals(count)
    mode = r.u("B")
    if mode == _LIST_VALUES:
        return r.reals(count)
    if mode == _LIST_TABLE:
        table = _table(tables, r.u("I"))
        if len(table) != count:
            raise _Bad("a table of the wrong length")
        return table, None
    if mode == _LIST_RUNS:
        runs = r.u("I")
        if runs == 0 or runs > count:
            raise _Bad("impossible runs")
        r.room(runs, 12)
        lengths, values, total = [], [], 0
        for _ in range(runs):
            length, value = r.u("I"), r.u("Q")
            if length == 0 or length > count - total:
                raise _Bad("runs that do not add up to their count")
            total += length
            lengths.append(length)
            values.append(value)
        if total != count:
            raise _Bad("runs that do not add up to their count")
        return np.repeat(np.array(values, dtype=np.uint64), lengths), None
    raise _Bad("unknown value list mode")


class _Cells:
    """Cells before a call and after it, as bits; `positions` the file offsets of the changed
    cells' values where they are written inline."""

    def __init__(self, r, tables):
        n = r.count()
        map_bytes = (n + 7) // 8
        r.room(map_bytes, 1)
        self.before, _ = _list(r, tables, n)
        changed = np.frombuffer(r.take(map_bytes), dtype=np.uint8)
        bits = np.unpackbits(changed, bitorder="little")
        if bits[n:].any():
            raise _Bad("changed cells past the last cell")
        self.which = np.flatnonzero(bits[:n])
        self.changes, start = _list(r, tables, len(self.which))
        self.positions = [] if start is None else \
            [(int(i), start + 8 * k) for k, i in enumerate(self.which)]

    def __len__(self):
        return len(self.before)

    def after(self):
        after = np.array(self.before, dtype="<u8")
        after[self.which] = self.changes
        return after


def _reals(bits):
    """REALs from their bits, sharing the bits' memory (a table stays one array)."""
    return np.asarray(bits).view("<f8")


@dataclass(repr=False)
class Call:
    """One recorded call. `inputs` holds each input argument's values (None where the call did
    not read it), `outputs` and `outputs_before` the output cells after and before the call;
    `problem` is None, or what in the record disagrees with the procedure's catalogue row (the
    call is then not replayable)."""
    record: int
    offset: int
    segment: int
    order: int
    thread: int
    procedure: str
    flags: int
    call_type: float
    status_before: int
    status: int
    workspace_size: int
    input_sizes: list
    output_sizes: list
    inputs: list
    outputs: list
    outputs_before: list
    workspace_before: np.ndarray
    workspace: np.ndarray
    derivative_rows: int
    derivative_columns: int
    derivative_shape: int
    derivative_elements: np.ndarray
    derivatives_before: np.ndarray
    derivatives: np.ndarray
    requests: list
    messages: list
    problem: str = None
    # Byte positions in the file of each output value the call changed: (output, element, at).
    output_positions: list = field(default_factory=list)

    def __repr__(self):
        return (f"su55.trace.Call(record {self.record}, {self.procedure}, call {self.order}, "
                f"thread {self.thread}" + (f", not replayable: {self.problem}" if self.problem
                                           else "") + ")")


def _call(r, tables, place):
    order, thread = r.var(), r.var()
    if thread > 0xFFFFFFFF:
        raise _Bad("a thread number too large")
    name = r.text()
    flags = r.u("B")
    if flags & ~_CALL_FLAGS:
        raise _Bad("unknown call flags")
    call_type = struct.unpack("<d", r.take(8))[0] if flags & FLAG_CALL_TYPE else 0.0
    status_before = r.svar() if flags & FLAG_STATUS else 0
    workspace_size = r.svar() if flags & FLAG_WORKSPACE_SIZE else 0
    rows, columns = (r.svar(), r.svar()) if flags & FLAG_DERIVATIVE_SIZE else (0, 0)
    input_sizes = [r.svar() for _ in range(r.u("B"))]
    output_sizes = [r.svar() for _ in range(r.u("B"))]
    inputs = []
    for _ in range(r.u("B")):
        r.svar()
        mode = r.u("B")
        if mode > _TABLE_REF:
            raise _Bad("unknown input mode")
        if mode == _VALUES:
            inputs.append(r.reals(r.count())[0])
        elif mode == _TABLE_REF:
            inputs.append(_table(tables, r.u("I")))
        else:
            inputs.append(None)
    status = r.svar() if flags & FLAG_STATUS else 0
    outputs = []
    for _ in range(r.u("B")):
        r.svar()
        outputs.append(_Cells(r, tables))
    workspace = _Cells(r, tables)
    shape = r.u("B")
    if shape > _FIRST_ROW:
        raise _Bad("unknown derivative shape")
    derivatives = _Cells(r, tables)
    requests = []
    for _ in range(r.u("H")):
        code, kind, integer = r.u("i"), r.u("q"), r.u("q")
        r.take(8)
        real = struct.unpack("<d", r.take(8))[0]
        if r.u("B") & ~3:
            raise _Bad("unknown request flags")
        r.text()
        requests.append({"code": code, "kind": kind, "integer": integer, "real": real})
    messages, lines = [], []
    for _ in range(r.u("H")):
        kind = r.u("B")
        if kind == _LINE:
            lines.append(r.text())
        elif kind == _END:
            messages.append({"lines": lines, "code": r.u("i")})
            lines = []
        elif kind != _THREW:  # _THREW: the host's print handler threw at the event before
            raise _Bad("unknown message event")
    if lines:
        messages.append({"lines": lines, "code": None})
    n = len(derivatives)
    steps = np.arange(n, dtype=np.int64)
    elements = steps * rows if shape == _FIRST_ROW else steps
    positions = [(k, i, at) for k, o in enumerate(outputs) for i, at in o.positions]
    return Call(place[0], place[1], place[2], order, thread, name, flags, call_type,
                status_before, status, workspace_size, input_sizes, output_sizes,
                [None if v is None else _reals(v) for v in inputs],
                [_reals(o.after()) for o in outputs], [_reals(o.before) for o in outputs],
                _reals(workspace.before), _reals(workspace.after()), rows, columns, shape,
                elements, _reals(derivatives.before), _reals(derivatives.after()), requests,
                messages, None, positions), \
        ([None if v is None else len(v) for v in inputs], [len(o) for o in outputs],
         len(workspace), n)


# ---- The catalogue's rule for what a call reads and may write (catalogue/call_cells.h).

_ANSWERS = ("0", "1", "2", "3", "4", "other")


def _answer(row, call_type):
    answers = row.get("answers", {})
    if not (-9223372036854775808.0 <= call_type < 9223372036854775808.0):
        return answers.get("other")
    k = int(call_type)
    return answers.get(str(k) if 0 <= k <= 4 else "other")


def _examines(row):
    answers = row.get("answers", {})
    return len({answers.get(k) for k in _ANSWERS}) > 1


def _text_elements(argument):
    from .layout import text_elements
    return text_elements(argument)


def _cells_of(row, call_type, input_sizes, output_sizes, rows, columns):
    """What a call of `row` reads and may write, for the recorded sizes (as call_cells does)."""
    c = {"call_type": _examines(row), "status": False, "dimensions": False, "input_sizes": 0,
         "output_sizes": 0, "inputs": [-1] * len(row.get("inputs", [])),
         "outputs": [0] * len(row.get("outputs", [])), "workspace": 0, "shape": 0,
         "derivatives": 0, "fits": True}
    answer = _answer(row, call_type) if c["call_type"] else row.get("answers", {}).get("0")
    reaches = answer != "nothing"
    c["status"] = row.get("status_every_call") is not None or \
        (bool(row.get("sets_status")) and reaches)
    if not reaches:
        return c
    ins, outs = row.get("inputs", []), row.get("outputs", [])

    def highest(array):
        return max([a["size_from"]["element"] for a in ins + outs
                    if a.get("kind") == "vector" and a.get("size_from", {}).get("array") == array],
                   default=0)

    c["input_sizes"], c["output_sizes"] = highest("input_sizes"), highest("output_sizes")

    def size(sizes, k):
        return sizes[k - 1] if 1 <= k <= len(sizes) else 0

    def raw(a):
        if a.get("kind") == "text":
            return _text_elements(a)
        if a.get("kind") != "vector":
            return 1
        rule = a["size_from"]
        return size(input_sizes if rule["array"] == "input_sizes" else output_sizes,
                    rule["element"])

    def values(n):
        if n > MAX_RECORDED_CELLS:
            c["fits"] = False
        return min(max(n, 0), MAX_RECORDED_CELLS)

    # As call_cells, only what the call reads is bounded: an input it does not read is not.
    lengths = [raw(a) for a in ins]
    for k, a in enumerate(ins):
        if not a.get("read", True):
            continue
        n = values(lengths[k])
        other = a.get("reads_length_of_input", 0)
        if other:
            n = max(n, values(lengths[other - 1]))
        c["inputs"][k] = n
    derivatives = row.get("derivatives") or {}
    writes = derivatives.get("pattern", "none") != "none" and \
        answer in ("derivatives", "values, then derivatives")
    if answer in ("values", "values, then derivatives") or \
            (writes and derivatives.get("reads_outputs")):
        for k, a in enumerate(outs):
            c["outputs"][k] = values(lengths[a["length_of_input"] - 1]) \
                if a.get("length_of_input") else \
                values(raw(a)) if a.get("kind") == "vector" else 1
    c["workspace"] = len(row.get("workspace", []))
    if not writes:
        return c
    c["dimensions"] = True
    if derivatives.get("elements") == "block":
        c["shape"] = _BLOCK_SHAPE
        if rows > 0 and columns > 0:
            if rows > MAX_RECORDED_CELLS or columns > MAX_RECORDED_CELLS // rows:
                c["fits"] = False
            else:
                c["derivatives"] = rows * columns
        return c
    c["shape"] = _FIRST_ROW
    if rows < 1:
        return c
    # The vectors' lengths in order, then the other inputs' (as call_cells sums them).
    n = 0
    for a in [a for a in ins if a.get("kind") == "vector"] + \
            [a for a in ins if a.get("kind") != "vector"]:
        n += raw(a)
        if not -(1 << 63) <= n <= _INT64_MAX:
            c["fits"] = False
            return c
    if derivatives.get("zero_row_over_columns") and columns > n:
        n = columns
    if n <= 0:
        return c
    if n > MAX_RECORDED_CELLS or (n - 1) * rows > _INT64_MAX:
        c["fits"] = False
        return c
    c["derivatives"] = n
    return c


def _recorded(flag):
    return "recorded" if flag else "not recorded"


def check_call(call, counts, catalogue):
    """What in a call record disagrees with its procedure's catalogue row, or None (the words
    are the su55 command's)."""
    row = next((p.raw for p in catalogue.procedures if p.name == call.procedure), None)
    if row is None:
        return "no procedure of this name in the catalogue"
    input_counts, output_counts, workspace_count, derivative_count = counts
    ins, outs = row.get("inputs", []), row.get("outputs", [])
    if len(call.inputs) != len(ins) or len(call.outputs) != len(outs):
        return (f"{len(call.inputs)} inputs and {len(call.outputs)} outputs where the row has "
                f"{len(ins)} and {len(outs)}")
    c = _cells_of(row, call.call_type, call.input_sizes, call.output_sizes,
                  call.derivative_rows, call.derivative_columns)
    if bool(call.flags & FLAG_CALL_TYPE) != c["call_type"]:
        return (f"the call type {_recorded(call.flags & FLAG_CALL_TYPE)} where the row "
                + ("reads one" if c["call_type"] else "reads none"))
    if bool(call.flags & FLAG_STATUS) != c["status"]:
        return (f"status {_recorded(call.flags & FLAG_STATUS)} where the call "
                + ("may set it" if c["status"] else "sets none"))
    if bool(call.flags & FLAG_DERIVATIVE_SIZE) != c["dimensions"]:
        return (f"derivative dimensions {_recorded(call.flags & FLAG_DERIVATIVE_SIZE)} where "
                "the call " + ("writes derivatives" if c["dimensions"] else "writes none"))
    if call.flags & FLAG_WORKSPACE_SIZE and c["workspace"] == 0:
        return "workspace_size recorded where the call reaches no workspace"
    if len(call.input_sizes) != c["input_sizes"] or len(call.output_sizes) != c["output_sizes"]:
        return (f"{len(call.input_sizes)} input sizes and {len(call.output_sizes)} output sizes "
                f"where the call reads {c['input_sizes']} and {c['output_sizes']}")
    if not c["fits"]:
        return "more cells than a record holds"
    for k, (n, got) in enumerate(zip(c["inputs"], input_counts), start=1):
        if n < 0 and got is not None:
            return f"input {k} recorded where the call does not read it"
        if n >= 0 and got is None:
            return f"input {k} not recorded where the call reads it"
        if n >= 0 and got != n:
            return f"input {k} of {got} values where its size gives {n}"
    for k, (n, got) in enumerate(zip(c["outputs"], output_counts), start=1):
        if got != n:
            return f"output {k} of {got} cells where the call may write {n}"
    if workspace_count != c["workspace"]:
        return f"{workspace_count} workspace cells where the call reaches {c['workspace']}"
    shape = c["shape"] if c["dimensions"] else 0
    if call.derivative_shape != shape:
        return f"derivative shape {call.derivative_shape} where the row gives {shape}"
    if derivative_count != c["derivatives"]:
        return f"{derivative_count} derivative cells where the dimensions give {c['derivatives']}"
    return None


# ---- The trace.

class Procedure:
    """One procedure's replayable calls as arrays, one row per call, made when first asked for.
    `inputs` and `outputs` hold the values of every input and output argument side by side (NaN
    where a call did not read or write them; texts are left out), `derivatives` the recorded
    derivative cells after each call."""

    def __init__(self, name, calls, texts=()):
        self.name, self.calls, self._texts, self._arrays = name, calls, set(texts), {}

    def _made(self, key, parts):
        if key not in self._arrays:
            rows = [[p for k, p in enumerate(parts(c)) if p is not None and
                     not (key == "inputs" and k in self._texts)] for c in self.calls]
            width = max((sum(len(p) for p in r) for r in rows), default=0)
            table = np.full((len(rows), width), np.nan)
            for i, r in enumerate(rows):
                at = 0
                for p in r:
                    table[i, at:at + len(p)] = p
                    at += len(p)
            self._arrays[key] = table
        return self._arrays[key]

    @property
    def inputs(self):
        return self._made("inputs", lambda c: [np.array([np.nan]) if v is None else v
                                               for v in c.inputs])

    @property
    def outputs(self):
        return self._made("outputs", lambda c: c.outputs)

    @property
    def derivatives(self):
        return self._made("derivatives", lambda c: [c.derivatives])

    @property
    def workspace(self):
        return self._made("workspace", lambda c: [c.workspace])

    @property
    def status(self):
        return np.array([c.status for c in self.calls], dtype=np.int64)

    @property
    def call_type(self):
        return np.array([c.call_type for c in self.calls])

    def __len__(self):
        return len(self.calls)

    def __repr__(self):
        return f"su55.trace.Procedure({self.name!r}, {len(self.calls)} calls)"


def _plural(n, word):
    return f"{n} {word}" + ("" if n == 1 else "s")


class Trace(dict):
    """Procedure name -> Procedure, by full or short name in any letter case (t["CBCSPLN"],
    t["su55if_cbcspln"]); `calls` holds every call record in file order (not replayable ones
    too), `bindings` the binding calls, `omitted` the calls the library could not record,
    `segments` one per load of the library in a process or child of a fork, `damage` the first
    damage and how many records were damaged (else None)."""

    def __init__(self):
        super().__init__()
        self.calls, self.bindings, self.omitted, self.segments = [], [], [], []
        self.damage, self.damaged, self.stopped, self.bytes = None, 0, False, 0
        self.version = self.platform = self.library_version = None

    def _key(self, name):
        if isinstance(name, str):
            wanted = name.upper()
            for key in dict.keys(self):
                short = key[len("SU55IF_"):] if key.startswith("SU55IF_") else key
                if wanted in (key.upper(), short.upper()):
                    return key
        return name

    def __getitem__(self, name):
        key = self._key(name)
        try:
            return dict.__getitem__(self, key)
        except KeyError:
            raise KeyError(f"{name} (the trace has calls of "
                           + (", ".join(dict.keys(self)) or "no procedure") + ")") from None

    def __contains__(self, name):
        return dict.__contains__(self, self._key(name))

    def get(self, name, default=None):
        return dict.get(self, self._key(name), default)

    def __repr__(self):
        parts = [_plural(len(self.calls), "call") + " of " + _plural(len(self), "procedure"),
                 _plural(len(self.bindings), "binding call")]
        if len(self.segments) > 1:
            parts.append(_plural(len(self.segments), "segment"))
        problems = sum(1 for c in self.calls if c.problem)
        if problems:
            parts.append(f"{problems} not replayable")
        if self.omitted:
            parts.append(f"{len(self.omitted)} not recorded")
        parts.append("damaged: " + self.damage if self.damage else "no damage")
        return "su55.Trace(" + ", ".join(parts) + ")"

    __str__ = __repr__


class _Parser:
    def __init__(self, data, catalogue):
        self.data, self.catalogue = memoryview(data), catalogue
        self.trace, self.record, self.segments, self.stopped_at = Trace(), 0, {}, 0

    def damage(self, record, at, what):
        if record == 0:
            raise TraceError("not a SU55 trace: " + what)
        if self.trace.damage is None:
            self.trace.damage = f"record {record} at byte {at}: {what}"
        self.trace.damaged += 1

    def run(self):
        at, size = 0, len(self.data)
        while at < size:
            at = self.top(at)
            if at is None:
                self.trace.stopped = True
                break
        if self.record == 0 and self.trace.damage is None:
            raise TraceError("not a SU55 trace: empty file")
        self.trace.bytes = self.stopped_at if self.trace.stopped else size
        if self.trace.damaged > 1:
            self.trace.damage += f" (and {self.trace.damaged - 1} more)"
        return self.trace

    def top(self, at):
        """One frame outside a block (and a block's body); the next position, or None when the
        reading ends here."""
        self.stopped_at = at
        data = self.data
        left = len(data) - at
        if left < 8:
            return self.damage(self.record, at, f"torn frame ({left} bytes)")
        length, crc = struct.unpack_from("<II", data, at)
        if length == 0:
            return self.damage(self.record, at, "impossible frame length 0")
        if left - 8 < length:
            return self.damage(self.record, at, f"torn frame ({left - 8} of {length} bytes)")
        payload = data[at + 8:at + 8 + length]
        if zlib.crc32(payload) != crc:
            return self.damage(self.record, at, "checksum mismatch")
        following = at + 8 + length
        r = _Reader(payload, at + 8)
        try:
            kind = r.u("B")
            if self.record == 0 and kind != _HEADER:
                raise TraceError("not a SU55 trace: no header")
            if kind == _HEADER:
                self.header(r)
                if r.left():
                    raise _Bad("bytes left over in the record")
                self.record += 1
                return following
            if kind != _BLOCK:
                raise _Bad(f"record type {kind} outside a block")
            segment, body = r.u("Q"), r.u("I")
            if r.left():
                raise _Bad("bytes left over in the record")
            if segment not in self.segments:
                raise _Bad("a block of a segment with no header")
            available = min(body, len(data) - following)
            self.block(self.segments[segment], following, available, available < body)
            if available < body:
                self.stopped_at = following + available
                return self.damage(self.record, at, f"torn block ({available} of {body} bytes)")
            return following + body
        except _Bad as bad:
            return self.damage(self.record, at, str(bad))

    def header(self, r):
        if bytes(r.take(8)) != MAGIC:
            if self.record == 0:
                raise TraceError("not a SU55 trace: wrong magic")
            raise _Bad("wrong magic")
        version = r.u("I")
        if version != FORMAT_VERSION:
            what = f"trace format version {version} (this reader knows {FORMAT_VERSION})"
            if self.record == 0:
                raise TraceError(what)
            raise _Bad(what)
        platform = r.u("B")
        if platform not in (1, 2):
            raise _Bad(f"unknown platform {platform}")
        library_version = r.text()
        segment, process, parent, parent_order = r.u("Q"), r.u("Q"), r.u("Q"), r.u("Q")
        if segment in self.segments:
            raise _Bad("a segment starts twice")
        if parent and parent not in self.segments:
            raise _Bad("a segment forked from one with no header")
        entry = {"segment": len(self.trace.segments) + 1, "process": process,
                 "platform": {1: "linux", 2: "windows"}[platform],
                 "library_version": library_version,
                 "forked_from": self.segments[parent]["ordinal"] if parent else None,
                 "forked_at_call": parent_order if parent else None}
        if not self.trace.segments:
            self.trace.version = version
            self.trace.platform = entry["platform"]
            self.trace.library_version = library_version
        self.trace.segments.append(entry)
        self.segments[segment] = {"ordinal": entry["segment"], "tables": {}}

    def block(self, segment, start, size, torn):
        data, end, at = self.data, start + size, start
        while at < end:
            left = end - at
            if left < 8:
                if not any(data[at:end]) or torn:
                    return
                self.damage(self.record, at, f"torn frame ({left} bytes)")
                self.record += 1
                return
            length, crc = struct.unpack_from("<II", data, at)
            if length == 0:
                if not any(data[at:end]):
                    return
                self.damage(self.record, at, "unwritten bytes before written ones in a block")
                self.record += 1
                return
            if left - 8 < length:
                if torn:
                    return
                self.damage(self.record, at, f"torn frame ({left - 8} of {length} bytes)")
                self.record += 1
                return
            record = self.record
            self.record += 1
            payload = data[at + 8:at + 8 + length]
            if zlib.crc32(payload) != crc:
                self.damage(record, at, "checksum mismatch")
            else:
                try:
                    self.entry(segment, record, at, payload)
                except _Bad as bad:
                    self.damage(record, at, str(bad))
            at += 8 + length

    def entry(self, segment, record, at, payload):
        r = _Reader(payload, at + 8)
        kind = r.u("B")
        place = (record, at, segment["ordinal"])
        if kind == _TABLE:
            table_id, n = r.u("I"), r.u("I")
            values, _ = r.reals(n)
            if r.left():
                raise _Bad("bytes left over in the record")
            if table_id == 0:
                raise _Bad("table id 0")
            if table_id in segment["tables"]:
                raise _Bad("a table id repeats")
            segment["tables"][table_id] = _shared(values)
        elif kind == _CALL:
            call, counts = _call(r, segment["tables"], place)
            if r.left():
                raise _Bad("bytes left over in the record")
            if self.catalogue is not None:
                call.problem = check_call(call, counts, self.catalogue)
            self.trace.calls.append(call)
        elif kind == _BINDING:
            order, thread, function = r.u("Q"), r.u("I"), r.u("B")
            if not 1 <= function <= 3:
                raise _Bad("unknown binding function")
            given, kind_value = r.u("B"), r.u("i")
            r.take(3)
            result = r.u("i")
            if r.left():
                raise _Bad("bytes left over in the record")
            self.trace.bindings.append({"record": record, "segment": place[2], "call": order,
                                        "thread": thread, "function": function,
                                        "record_given": bool(given), "kind": kind_value,
                                        "result": result})
        elif kind == _OMITTED:
            order, thread, name, reason = r.u("Q"), r.u("I"), r.text(), r.text()
            if r.left():
                raise _Bad("bytes left over in the record")
            self.trace.omitted.append({"record": record, "segment": place[2], "call": order,
                                       "thread": thread, "procedure": name, "reason": reason})
        else:
            raise _Bad(f"record type {kind} inside a block")


def _default_catalogue():
    from .catalogue import load_catalogue
    from .errors import CatalogueError
    try:
        return load_catalogue()
    except CatalogueError:
        return None


def parse_trace(data, catalogue=None):
    """A trace from its bytes; raises TraceError when they are no trace. The calls are checked
    against `catalogue` (default: the one su55.load_catalogue() finds)."""
    catalogue = catalogue if catalogue is not None else _default_catalogue()
    trace = _Parser(data, catalogue).run()
    by_name = {}
    for c in trace.calls:
        if c.problem is None:
            by_name.setdefault(c.procedure, []).append(c)
    for name, calls in by_name.items():
        texts = ()
        if catalogue is not None:
            row = next((p for p in catalogue.procedures if p.name == name), None)
            if row is not None:
                texts = [i for i, a in enumerate(row.inputs) if a.kind == "text"]
        dict.__setitem__(trace, name, Procedure(name, calls, texts))
    return trace


def _read(path):
    """The bytes of a trace file: a regular file whole, a device or a pipe up to the bound and
    no further than its first bytes when they begin no trace."""
    name = os.fspath(path)
    try:
        info = os.stat(name)
        if stat.S_ISDIR(info.st_mode):
            raise TraceError(f"cannot read {name}: {os.strerror(21)}")
        with open(name, "rb") as f:
            if stat.S_ISREG(info.st_mode):
                return f.read()
            data = bytearray()
            while True:
                piece = f.read(1 << 16)
                if len(data) + len(piece) > MAX_STREAM_BYTES:
                    raise TraceError(f"cannot read {name}: more than {MAX_STREAM_BYTES >> 20} MiB, "
                                     "the most a trace read from a device or pipe may hold")
                data += piece
                if len(data) >= 17 and (data[8] != _HEADER or bytes(data[9:17]) != MAGIC):
                    raise TraceError("not a SU55 trace: no header")
                if not piece:
                    return bytes(data)
    except OSError as error:
        raise TraceError(f"cannot read {name}: {error.strerror or error}") from None


def read_trace(path, catalogue=None):
    """The trace at `path`: procedure name -> Procedure with numpy arrays of the recorded inputs,
    outputs, statuses and derivatives (see Trace). Text inputs are left out of the input
    arrays."""
    return parse_trace(_read(path), catalogue)


def rewrite_frame(data, offset):
    """The trace bytes with the checksum of the frame at `offset` made right again (for tests
    that change a recorded value)."""
    data = bytearray(data)
    length = struct.unpack_from("<I", data, offset)[0]
    struct.pack_into("<I", data, offset + 4, zlib.crc32(bytes(data[offset + 8:offset + 8 + length])))
    return bytes(data)


__all__ = ["Call", "Procedure", "Trace", "TraceError", "check_call", "parse_trace", "read_trace",
           "rewrite_frame"]
