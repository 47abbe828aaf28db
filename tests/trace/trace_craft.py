"""Traces made by hand, field by field, for the readers' tests and the fuzz corpus: a header, a
block of records, call records with whatever counts, shapes and sizes a test wants (docs/trace.md
describes each field)."""

import struct
import zlib

NOT_READ, VALUES, TABLE = 0, 1, 2
LIST_VALUES, LIST_TABLE, LIST_RUNS = 1, 2, 3
F_OPTIONS, F_PRINT, F_CALL_TYPE, F_WORKSPACE_SIZE, F_DIMENSIONS, F_STATUS = 1, 2, 4, 8, 16, 32


def frame(payload):
    return struct.pack("<II", len(payload), zlib.crc32(payload)) + payload


def text(s):
    b = s.encode("latin-1")
    return struct.pack("<H", len(b)) + b


def header(segment=1, process=100, parent=0, parent_order=0, version=2, platform=1,
           library="0.1.0"):
    return frame(b"\x01SU55TRC\0" + struct.pack("<IB", version, platform) + text(library)
                 + struct.pack("<QQQQ", segment, process, parent, parent_order))


def block(segment, records, slack=0):
    """A block of `records` (payloads), with `slack` zero bytes after them."""
    body = b"".join(frame(r) for r in records) + bytes(slack)
    return frame(struct.pack("<BQI", 5, segment, len(body))) + body


def var(n):
    """A number in seven bits a byte, lowest first."""
    out = bytearray()
    while n >= 0x80:
        out.append((n & 0x7F) | 0x80)
        n >>= 7
    return bytes(out + bytes([n]))


def svar(n):
    """A signed number as var, zigzagged."""
    return var(((n << 1) ^ (n >> 63)) & 0xFFFFFFFFFFFFFFFF)


def reals(values):
    return b"".join(struct.pack("<d", float(v)) for v in values)


def value_list(values, mode=None, table=None, runs=None):
    """A value list of len(values) (or `runs` [(length, value)], or a table id)."""
    n = sum(length for length, _ in runs) if runs is not None else len(values)
    if n < 4:
        return reals(values)
    if table is not None:
        return bytes([LIST_TABLE]) + struct.pack("<I", table)
    if runs is not None:
        return bytes([LIST_RUNS]) + struct.pack("<I", len(runs)) + b"".join(
            struct.pack("<Id", length, value) for length, value in runs)
    return bytes([mode or LIST_VALUES]) + reals(values)


def cells(before=(), after=None, count=None, before_list=None):
    """The count, the values before, a bitmap of the changed cells, their values after (after:
    a {cell: value} of the changed ones)."""
    n = len(before) if count is None else count
    after = after or {}
    bitmap = bytearray((n + 7) // 8)
    for i in after:
        bitmap[i // 8] |= 1 << (i % 8)
    changed = [after[i] for i in sorted(after)]
    if len(changed) >= 4 and len(set(changed)) == 1:
        after_list = value_list([], runs=[(len(changed), changed[0])])
    else:
        after_list = value_list(changed)
    return (var(n) + (before_list if before_list is not None else value_list(before))
            + bytes(bitmap) + after_list)


def table(table_id, values):
    return struct.pack("<BII", 2, table_id, len(values)) + reals(values)


def call(procedure, order=0, thread=1, flags=None, call_type=None, status=None,
         workspace_size=None, dimensions=None, input_sizes=(), output_sizes=(), inputs=(),
         outputs=(), workspace=None, shape=0, derivatives=None, requests=(), events=()):
    """A call record. `inputs`: (offset, values) or (offset, None) for not read, or (offset,
    ("table", id)); `outputs`: (offset, cells bytes); `status`: (before, after)."""
    if flags is None:
        flags = ((F_CALL_TYPE if call_type is not None else 0) | (F_STATUS if status else 0)
                 | (F_WORKSPACE_SIZE if workspace_size is not None else 0)
                 | (F_DIMENSIONS if dimensions is not None else 0))
    p = bytes([3]) + var(order) + var(thread) + text(procedure) + bytes([flags])
    if flags & F_CALL_TYPE:
        p += struct.pack("<d", call_type)
    if flags & F_STATUS:
        p += svar(status[0])
    if flags & F_WORKSPACE_SIZE:
        p += svar(workspace_size)
    if flags & F_DIMENSIONS:
        p += svar(dimensions[0]) + svar(dimensions[1])
    p += bytes([len(input_sizes)]) + b"".join(svar(v) for v in input_sizes)
    p += bytes([len(output_sizes)]) + b"".join(svar(v) for v in output_sizes)
    p += bytes([len(inputs)])
    for offset, values in inputs:
        p += svar(offset)
        if values is None:
            p += bytes([NOT_READ])
        elif isinstance(values, tuple) and values and values[0] == "table":
            p += bytes([TABLE]) + struct.pack("<I", values[1])
        else:
            p += bytes([VALUES]) + var(len(values)) + reals(values)
    if flags & F_STATUS:
        p += svar(status[1])
    p += bytes([len(outputs)])
    for offset, c in outputs:
        p += svar(offset) + c
    p += workspace if workspace is not None else cells()
    p += bytes([shape]) + (derivatives if derivatives is not None else cells())
    p += struct.pack("<H", len(requests))
    for code, kind, integer, before, after, request_flags, answer in requests:
        p += struct.pack("<iqqddB", code, kind, integer, before, after, request_flags) + text(answer)
    p += struct.pack("<H", len(events))
    for event in events:
        if event[0] == "line":
            p += b"\x01" + text(event[1])
        elif event[0] == "end":
            p += b"\x02" + struct.pack("<i", event[1])
        else:
            p += b"\x03"
    return p


def binding(order=0, thread=1, function=1, kind=1, result=1):
    return struct.pack("<BQIBBiBBBi", 4, order, thread, function, 1, kind, 1, 1, 0, result)


def omitted(procedure, reason, order=0, thread=1):
    return struct.pack("<BQI", 6, order, thread) + text(procedure) + text(reason)


def trace(*records, segment=1):
    """One segment: its header and one block of `records`."""
    return header(segment) + block(segment, list(records))


# ---- Calls as a host makes them, with the counts the catalogue's rule gives.

def krcalc(order=0, rows=1, columns=4, k_before=0.0, k_after=0.5, **changes):
    fields = dict(call_type=4.0, status=(99, 1), dimensions=(rows, columns),
                  inputs=[(1, [1.0]), (2, [2.0]), (3, [3.0]), (4, [7.0])],
                  outputs=[(1, cells([k_before], {0: k_after}))], shape=2,
                  derivatives=cells([0.0] * 4, {0: 0.25, 1: -0.5, 2: 0.25}))
    fields.update(changes)
    return call("SU55IF_KRCALC", order, **fields)


def spline(order=0, n=16, x=None, y=None, q=7.3, **changes):
    x = list(range(n)) if x is None else x
    y = [v * v / 10 for v in range(n)] if y is None else y
    fields = dict(call_type=4.0, status=(99, 99), dimensions=(1, 2 * n + 1), input_sizes=[n, n],
                  inputs=[(1, x), (n + 1, y), (2 * n + 1, [q])],
                  outputs=[(1, cells([0.0], {0: 5.3}))], shape=2,
                  derivatives=cells([0.0] * (2 * n + 1), {2 * n: 1.46}))
    fields.update(changes)
    return call("SU55IF_CBCSPLN", order, **fields)
