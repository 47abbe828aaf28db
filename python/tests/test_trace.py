"""su55.read_trace on a trace the tracing library wrote for a Python host: the recorded inputs,
outputs, statuses and derivatives are those the host saw, as numpy arrays per procedure."""

import json
import os
import subprocess
import sys
from pathlib import Path

import numpy as np
import pytest

import su55
from su55.trace import TraceError, parse_trace

HOST = r"""
import json, sys
sys.path.insert(0, sys.argv[1])
import su55
lib = su55.load()
seen = []
for p in (0.5, 1.5, 3.0):
    r = lib.call("KRCALC", 1, 2, p, 7, call_type=4)
    seen.append({"K": float(r["K"]), "status": r.status,
                 "dK": [float(v) for v in np.asarray(r.derivatives)[0, :4]]})
table = [float(i) for i in range(16)]
for q in (2.5, 7.25):
    lib.call("CBCSPLN", table, [x * x for x in table], q, call_type=0)
print(json.dumps(seen))
""".replace("import json, sys", "import json, sys\nimport numpy as np")


@pytest.fixture(scope="module")
def traced(lib, tmp_path_factory):
    tracing = Path(lib.path).parent / "trace" / Path(lib.path).name
    if not tracing.exists():
        pytest.skip(f"needs the tracing library beside the library ({tracing})")
    path = tmp_path_factory.mktemp("trace") / "host.su55trace"
    env = dict(os.environ, SU55_LIBRARY=str(tracing), SU55_TRACE=str(path))
    out = subprocess.run([sys.executable, "-c", HOST, str(Path(su55.__file__).parents[1])],
                         env=env, check=True, capture_output=True, text=True).stdout
    return path, json.loads(out)


def test_arrays_hold_what_the_host_saw(traced):
    path, seen = traced
    t = su55.read_trace(path)
    assert t.damage is None
    k = t["SU55IF_KRCALC"]
    assert k.inputs.shape == (3, 4)
    np.testing.assert_array_equal(k.inputs[:, 2], [0.5, 1.5, 3.0])
    np.testing.assert_array_equal(k.outputs[:, 0], [s["K"] for s in seen])
    np.testing.assert_array_equal(k.status, [s["status"] for s in seen])
    np.testing.assert_array_equal(k.derivatives[:, :4], [s["dK"] for s in seen])
    assert [m["code"] for c in k.calls for m in c.messages] == [-1, 2]


def test_a_table_seen_again_reads_as_its_values(traced):
    path, _ = traced
    s = su55.read_trace(path)["SU55IF_CBCSPLN"]
    table = np.arange(16.0)
    assert s.inputs.shape == (2, 33)
    for row in s.inputs:
        np.testing.assert_array_equal(row[:16], table)
        np.testing.assert_array_equal(row[16:32], table * table)


def test_a_torn_tail_is_named_and_the_calls_before_it_read(traced):
    path, _ = traced
    data = path.read_bytes()
    whole = parse_trace(data)
    last = whole.calls[-1]
    torn = parse_trace(data[:last.offset + 20])
    assert "torn block" in torn.damage
    assert len(torn.calls) == len(whole.calls) - 1


def test_procedures_by_short_or_full_name_in_any_case(traced):
    path, _ = traced
    t = su55.read_trace(path)
    for name in ("CBCSPLN", "cbcspln", "SU55IF_CBCSPLN", "su55if_CbcSpln"):
        assert name in t and t[name] is t["SU55IF_CBCSPLN"] and t.get(name) is t[name]
    with pytest.raises(KeyError, match="the trace has calls of"):
        t["SPLIM"]


def test_the_repr_of_a_trace_is_a_summary(traced):
    path, _ = traced
    t = su55.read_trace(path)
    assert repr(t) == "su55.Trace(5 calls of 2 procedures, 2 binding calls, no damage)"
    assert repr(t["KRCALC"]) == "su55.trace.Procedure('SU55IF_KRCALC', 3 calls)"


@pytest.mark.parametrize("data", [b"", b"not a trace at all", b"\x05\x00\x00\x00" * 4])
def test_no_trace_is_refused(data):
    with pytest.raises(TraceError):
        parse_trace(data)
