"""The crafted traces of the readers' tests, one per fault a reader must survive: each with what
the readers must say of it (a record's problem, the damage, what replay reports). The same traces
are the trace fuzz target's corpus entries (write_corpus)."""

import hashlib
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

import trace_craft as c  # noqa: E402


def _faults():
    h = c.header
    big = 1 << 24
    # Where the second record of a block of KRCALC calls starts.
    second = len(c.header()) + 21 + 8 + len(c.krcalc())
    yield ("block shape, rows -1, 200 cells",
           c.trace(c.call("SU55IF_TEARSCALAR", call_type=4.0, dimensions=(-1, 200),
                          inputs=[(1, [2.5])], outputs=[(1, c.cells([0.0], {0: 2.5}))], shape=1,
                          derivatives=c.cells([0.0] * 200, {i: 1.0 for i in range(200)}))),
           {"problem": "200 derivative cells where the dimensions give 0"})
    yield ("row shape with 2^27 rows",
           c.trace(c.krcalc(rows=1 << 27)),
           {"problem": None, "replay": "a derivative matrix of 402653185 elements, more than a "
                                       "replay lays out"})
    yield ("spline tables marked not read, sizes 100000",
           c.trace(c.spline(input_sizes=[100000, 100000],
                            inputs=[(1, None), (100001, None), (200001, [7.3])],
                            dimensions=(1, 200001),
                            derivatives=c.cells([0.0] * 3, {2: 1.0}))),
           {"problem": "input 1 not recorded where the call reads it"})
    yield ("1 x (2^24 - 1) block with one cell",
           c.trace(c.call("SU55IF_TEARSCALAR", call_type=3.0, dimensions=(1, big - 1),
                          inputs=[(1, [2.5])], outputs=[(1, c.cells())], shape=1,
                          derivatives=c.cells([0.0], {0: 1.0}))),
           {"problem": "1 derivative cells where the dimensions give 16777215"})
    yield ("spline abscissae shorter than the ordinates they are searched over",
           c.trace(c.spline(input_sizes=[2, 16], inputs=[(1, [0.0, 1.0]), (3, list(range(16))),
                                                          (19, [7.3])],
                            dimensions=(1, 19), derivatives=c.cells([0.0] * 19, {18: 1.0}))),
           {"problem": "input 1 of 2 values where its size gives 16"})
    yield ("derivative dimensions where the call type writes none",
           c.trace(c.krcalc(call_type=0.0, derivatives=c.cells([0.0] * 4))),
           {"problem": "derivative dimensions recorded where the call writes none"})
    yield ("outputs of the wrong length",
           c.trace(c.call("SU55IF_TEARVECTOR1D", call_type=0.0, input_sizes=[3],
                          inputs=[(1, [1.0, 2.0, 3.0])],
                          outputs=[(1, c.cells([0.0] * 5, {0: 1.0}))])),
           {"problem": "output 1 of 5 cells where the call may write 3"})
    yield ("an unknown procedure",
           c.trace(c.call("SU55IF_NOSUCH", call_type=0.0, inputs=[(1, [1.0])])),
           {"problem": "no procedure of this name in the catalogue"})
    yield ("a negative vector size: nothing read of it",
           c.trace(c.call("SU55IF_TEARVECTOR1D", call_type=4.0, dimensions=(0, 0),
                          input_sizes=[-5], inputs=[(1, [])], outputs=[(1, c.cells([]))],
                          shape=1)),
           {"problem": None, "replay": "all agree"})
    yield ("spline with a negative abscissa count",
           c.trace(c.spline(n=5, input_sizes=[-3, 5], dimensions=(1, 3),
                            derivatives=c.cells([0.0] * 3, {2: 1.0}))),
           {"problem": None})
    yield ("a derivative block in runs, replayed",
           c.trace(c.call("SU55IF_TEARSCALAR", call_type=4.0, dimensions=(8, 8),
                          inputs=[(1, [2.5])], outputs=[(1, c.cells([0.0], {0: 2.5}))], shape=1,
                          derivatives=c.cells(count=64, before_list=c.value_list(
                              [], runs=[(64, 0.0)]), after={i: 1.0 for i in range(64)}))),
           {"problem": None, "replay": "all agree"})
    yield ("a table id repeated in one segment",
           c.trace(c.table(1, [1, 2, 3, 4]), c.table(1, [5, 6, 7, 8]), c.krcalc(order=1)),
           {"damage": "record 2 at byte 131: a table id repeats", "calls": 1})
    yield ("two processes with the same table ids",
           h(1) + h(2, process=101) + c.block(1, [c.table(1, list(range(16))),
                                                 c.spline(inputs=[(1, ("table", 1)),
                                                                  (17, ("table", 1)),
                                                                  (33, [7.3])])])
           + c.block(2, [c.table(1, [v * v / 10 for v in range(16)]),
                         c.spline(inputs=[(1, list(range(16))), (17, ("table", 1)), (33, [2.0])])]),
           {"damage": None, "calls": 2})
    yield ("a table referred to before it is stored",
           c.trace(c.spline(inputs=[(1, ("table", 7)), (17, list(range(16))), (33, [7.3])])),
           {"damage": "record 1 at byte 82: a table is referred to before it is stored",
            "calls": 0})
    yield ("a block of a segment with no header",
           c.trace(c.krcalc()) + c.block(9, [c.krcalc(order=1)]),
           {"damage": f"record 2 at byte {len(c.trace(c.krcalc()))}: a block of a segment with "
                      "no header", "calls": 1})
    yield ("runs that do not add up",
           c.trace(c.krcalc(derivatives=c.cells(count=4, before_list=c.value_list(
               [], runs=[(2, 0.0), (3, 1.0)])))),
           {"damage": "record 1 at byte 82: runs that do not add up to their count",
            "calls": 0})
    yield ("changed cells past the last cell",
           c.trace(c.krcalc(outputs=[(1, c.cells([0.0], {3: 1.0}))])),
           {"damage": "record 1 at byte 82: changed cells past the last cell", "calls": 0})
    yield ("a damaged record between good ones",
           _flip(c.trace(c.krcalc(order=0), c.krcalc(order=1), c.krcalc(order=2)), second + 20),
           {"damage": f"record 2 at byte {second}: checksum mismatch", "calls": 2})
    yield ("a call that was not recorded",
           c.trace(c.omitted("SU55IF_TEARVECTOR1D", "more cells than a trace record holds")),
           {"damage": None, "calls": 0, "replay": "not recorded"})
    # A request or message count the record has no room for allocates nothing.
    yield ("65535 requests in a record that holds none",
           c.trace(c.krcalc()[:-4] + b"\xff\xff"),
           {"damage": "record 1 at byte 82: the record ends early", "calls": 0})
    yield ("65535 message events in a record that holds none",
           c.trace(c.krcalc()[:-2] + b"\xff\xff"),
           {"damage": "record 1 at byte 82: the record ends early", "calls": 0})
    yield ("a zero gap inside a block",
           _hole(c.trace(c.krcalc(order=0), c.krcalc(order=1))),
           {"damage": "record 1 at byte 82: unwritten bytes before written ones in a block",
            "calls": 0})


def _flip(data, at):
    data = bytearray(data)
    data[at] ^= 0x40
    return bytes(data)


def _hole(data):
    """The first record of the block cleared to zeros."""
    data = bytearray(data)
    start = len(c.header()) + 21
    length = int.from_bytes(data[start:start + 4], "little")
    data[start:start + 8 + length] = bytes(8 + length)
    return bytes(data)


FAULTS = list(_faults())


def write_corpus(folder):
    folder = Path(folder)
    folder.mkdir(parents=True, exist_ok=True)
    for _, data, _ in FAULTS:
        (folder / hashlib.sha1(data).hexdigest()).write_bytes(data)


if __name__ == "__main__":
    write_corpus(sys.argv[1])
