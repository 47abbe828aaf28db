"""Reading a trace that the tracing library wrote (docs/trace.md): every recorded call, and per
procedure numpy arrays of its recorded inputs, outputs, statuses and derivatives.

    >>> import su55
    >>> t = su55.read_trace("run.su55trace")
    >>> t["SU55IF_KRCALC"].inputs.shape          # calls x input values
    (120, 4)
    >>> t["SU55IF_KRCALC"].status                # after each call
"""

import struct
import zlib
from dataclasses import dataclass, field

import numpy as np

MAGIC = b"SU55TRC\0"
FORMAT_VERSION = 1
_MAX_PAYLOAD = 1 << 28
TABLE_MINIMUM = 4
_HEADER, _TABLE, _CALL, _BINDING = 1, 2, 3, 4
_NOT_READ, _VALUES, _TABLE_REF = 0, 1, 2
_BLOCK, _FIRST_ROW = 1, 2
_LINE, _END, _THREW = 1, 2, 3
FLAG_OPTIONS_BOUND, FLAG_PRINT_BOUND, FLAG_CALL_TYPE = 1, 2, 4


class TraceError(ValueError):
    """The file is no readable trace."""


class _Reader:
    def __init__(self, data, base=0):
        self.data, self.at, self.base = data, 0, base

    def take(self, n):
        if n > len(self.data) - self.at:
            raise _Bad("the record ends early")
        piece = self.data[self.at:self.at + n]
        self.at += n
        return piece

    def u(self, fmt):
        size = struct.calcsize(fmt)
        return struct.unpack("<" + fmt, self.take(size))[0]

    def text(self):
        return self.take(self.u("H")).decode("latin-1")

    def reals(self, n):
        if n * 8 > len(self.data) - self.at:
            raise _Bad("a count exceeds its record")
        return np.frombuffer(self.take(8 * n), dtype="<f8").astype(float)

    def values(self, n, tables):
        """`n` values, inline or, for TABLE_MINIMUM or more, perhaps a table reference."""
        if n >= TABLE_MINIMUM:
            mode = self.u("B")
            if mode == _TABLE_REF:
                table = tables.get(self.u("I"))
                if table is None or len(table) != n:
                    raise _Bad("a table is referred to before it is stored")
                return table.copy(), None
            if mode != _VALUES:
                raise _Bad("unknown value list mode")
        start = self.base + self.at
        return self.reals(n), start

    def cells(self, tables, positions=None):
        n = self.u("I")
        before, _ = self.values(n, tables)
        changed = self.take((n + 7) // 8)
        which = [i for i in range(n) if changed[i // 8] & (1 << (i % 8))]
        values, start = self.values(len(which), tables)
        after = before.copy()
        for k, i in enumerate(which):
            after[i] = values[k]
            if positions is not None and start is not None:
                positions.append((i, start + 8 * k))
        return before, after


class _Bad(Exception):
    pass


@dataclass
class Call:
    record: int
    offset: int
    order: int
    thread: int
    procedure: str
    flags: int
    call_type: float
    status_before: int
    status: int
    inputs: list
    outputs: list
    outputs_before: list
    workspace_before: np.ndarray
    workspace: np.ndarray
    derivative_rows: int
    derivative_columns: int
    derivative_elements: np.ndarray
    derivatives_before: np.ndarray
    derivatives: np.ndarray
    requests: list
    messages: list
    # Byte positions in the file of each output value the call changed: (output, element, at).
    output_positions: list = field(default_factory=list, repr=False)


@dataclass
class Procedure:
    """One procedure's calls as arrays: one row per call. `inputs` and `outputs` hold the values
    of every input and output argument side by side (NaN where a call did not read or write
    them; texts are left out), `derivatives` the recorded derivative cells after each call."""
    name: str
    calls: list
    inputs: np.ndarray
    outputs: np.ndarray
    status: np.ndarray
    call_type: np.ndarray
    derivatives: np.ndarray
    workspace: np.ndarray


class Trace(dict):
    """Procedure name -> Procedure; `calls` holds every call record in file order, `bindings`
    the binding calls, `damage` what is wrong with a torn or damaged tail (else None)."""

    def __init__(self):
        super().__init__()
        self.calls, self.bindings, self.damage = [], [], None
        self.version = self.platform = self.library_version = None


def _call(r, tables, record, offset):
    order, thread = r.u("Q"), r.u("I")
    name = r.text()
    flags = r.u("B")
    call_type = struct.unpack("<d", r.take(8))[0]
    status_before = r.u("q")
    r.u("q")  # workspace_size
    rows, columns = r.u("q"), r.u("q")
    for _ in range(r.u("B")):
        r.u("q")
    for _ in range(r.u("B")):
        r.u("q")
    inputs = []
    for _ in range(r.u("B")):
        r.u("q")
        mode = r.u("B")
        if mode == _VALUES:
            inputs.append(r.reals(r.u("I")))
        elif mode == _TABLE_REF:
            table = r.u("I")
            if table not in tables:
                raise _Bad("a table is referred to before it is stored")
            inputs.append(tables[table])
        elif mode == _NOT_READ:
            inputs.append(None)
        else:
            raise _Bad("unknown input mode")
    status = r.u("q")
    outputs, outputs_before, positions = [], [], []
    for k in range(r.u("B")):
        r.u("q")
        here = []
        before, after = r.cells(tables, here)
        positions.extend((k, i, at) for i, at in here)
        outputs_before.append(before)
        outputs.append(after)
    workspace_before, workspace = r.cells(tables)
    shape = r.u("B")
    derivatives_before, derivatives = r.cells(tables)
    n = len(derivatives)
    if shape == _FIRST_ROW:
        elements = np.arange(n, dtype=np.int64) * rows
    elif shape in (0, _BLOCK):
        elements = np.arange(n, dtype=np.int64)
    else:
        raise _Bad("unknown derivative shape")
    requests = []
    for _ in range(r.u("H")):
        code, kind, integer = r.u("i"), r.u("q"), r.u("q")
        r.take(8)
        real = struct.unpack("<d", r.take(8))[0]
        r.u("B")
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
        elif kind == _THREW:
            pass  # the host's print handler threw at the event before
        else:
            raise _Bad("unknown message event")
    if lines:
        messages.append({"lines": lines, "code": None})
    return Call(record, offset, order, thread, name, flags, call_type, status_before, status,
                inputs, outputs, outputs_before, workspace_before, workspace, rows, columns,
                elements, derivatives_before, derivatives, requests, messages, positions)


def _arrays(name, calls, catalogue=None):
    texts = set()
    if catalogue is not None:
        try:
            texts = {i for i, a in enumerate(catalogue.find(name).inputs) if a.kind == "text"}
        except Exception:  # noqa: BLE001 - an unknown procedure just keeps every input
            texts = set()

    def side_by_side(rows):
        width = max((len(r) for r in rows), default=0)
        table = np.full((len(rows), width), np.nan)
        for i, r in enumerate(rows):
            table[i, :len(r)] = r
        return table

    def flat(parts, skip=()):
        values = []
        for k, p in enumerate(parts):
            if k in skip:
                continue
            values.extend([np.nan] if p is None else list(p))
        return values

    return Procedure(
        name, calls,
        side_by_side([flat(c.inputs, texts) for c in calls]),
        side_by_side([flat(c.outputs) for c in calls]),
        np.array([c.status for c in calls], dtype=np.int64),
        np.array([c.call_type for c in calls]),
        side_by_side([list(c.derivatives) for c in calls]),
        side_by_side([list(c.workspace) for c in calls]))


def parse_trace(data, catalogue=None):
    """A trace from its bytes; raises TraceError when they are no trace."""
    trace = Trace()
    tables = {}
    at = record = 0
    while at < len(data):
        where = f"record {record} at byte {at}"
        try:
            if len(data) - at < 8:
                raise _Bad(f"torn frame ({len(data) - at} bytes)")
            length, crc = struct.unpack_from("<II", data, at)
            if length == 0 or length > _MAX_PAYLOAD:
                raise _Bad(f"impossible frame length {length}")
            if len(data) - at - 8 < length:
                raise _Bad(f"torn frame ({len(data) - at - 8} of {length} bytes)")
            payload = data[at + 8:at + 8 + length]
            if zlib.crc32(payload) != crc:
                raise _Bad("checksum mismatch")
            r = _Reader(payload, at + 8)
            kind = r.u("B")
            if record == 0:
                if kind != _HEADER or r.take(8) != MAGIC:
                    raise TraceError("not a SU55 trace: no header")
                trace.version = r.u("I")
                if trace.version != FORMAT_VERSION:
                    raise TraceError(f"trace format version {trace.version}")
                trace.platform = {1: "linux", 2: "windows"}.get(r.u("B"), "unknown")
                trace.library_version = r.text()
            elif kind == _TABLE:
                table, n = r.u("I"), r.u("I")
                tables[table] = r.reals(n)
            elif kind == _CALL:
                trace.calls.append(_call(r, tables, record, at))
            elif kind == _BINDING:
                order, thread, function = r.u("Q"), r.u("I"), r.u("B")
                r.u("B")
                kind_value = r.u("i")
                r.take(3)
                trace.bindings.append({"record": record, "call": order, "thread": thread,
                                       "function": function, "kind": kind_value,
                                       "result": r.u("i")})
            else:
                raise _Bad(f"unknown record type {kind}")
            if r.at != len(payload):
                raise _Bad("bytes left over in the record")
        except _Bad as bad:
            if record == 0:
                raise TraceError(f"not a SU55 trace: {bad}") from None
            trace.damage = f"{where}: {bad}"
            break
        at += 8 + length
        record += 1
    if record == 0 and trace.damage is None:
        raise TraceError("not a SU55 trace: empty file")
    by_name = {}
    for c in trace.calls:
        by_name.setdefault(c.procedure, []).append(c)
    for name, calls in by_name.items():
        trace[name] = _arrays(name, calls, catalogue)
    return trace


def read_trace(path, catalogue=None):
    """The trace at `path`: procedure name -> Procedure with numpy arrays of the recorded inputs,
    outputs, statuses and derivatives (see Trace). With a catalogue (su55.load_catalogue()),
    text inputs are left out of the input arrays."""
    with open(path, "rb") as f:
        return parse_trace(f.read(), catalogue)


def rewrite_frame(data, offset):
    """The trace bytes with the checksum of the frame at `offset` made right again (for tests
    that change a recorded value)."""
    data = bytearray(data)
    length = struct.unpack_from("<I", data, offset)[0]
    struct.pack_into("<I", data, offset + 4, zlib.crc32(bytes(data[offset + 8:offset + 8 + length])))
    return bytes(data)


__all__ = ["Call", "Procedure", "Trace", "TraceError", "parse_trace", "read_trace",
           "rewrite_frame"]
