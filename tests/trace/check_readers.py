"""The trace readers against untrusted traces: the su55 command (trace stats, trace show, replay)
and the Python package's reader.

    check_readers.py CASE SU55 PLAIN_LIBRARY WORK_FOLDER [TRACE]

faults     every crafted fault of trace_faults.py: the command and Python name the same problem
           or damage, replay reports it and never crashes
agreement  mutants of a real trace TRACE (a record's byte changed, its checksum made right):
           the command and Python read the same records, problems and damage, and replay
           survives each
memory     a table of 200,000 values referred to by 600 records: the command (trace stats,
           replay) and Python hold it once (their memory stays far below the copies' 1.9 GB)
devices    /dev/zero and a FIFO are read with a bound: /dev/zero is no trace at once, a trace fed
           through a FIFO reads as from its file

Each command runs under a watchdog: a command that hangs fails the case."""

import json
import os
import random
import resource
import struct
import subprocess
import sys
import threading
import tracemalloc
import zlib
from pathlib import Path

here = Path(__file__).resolve().parent
sys.path.insert(0, str(here))
sys.path.insert(0, str(here.parents[1] / "python"))

import trace_craft as c  # noqa: E402
import trace_faults  # noqa: E402
import su55  # noqa: E402
from su55.trace import TraceError, parse_trace, read_trace  # noqa: E402

WATCHDOG = 120


def fail(message):
    sys.exit(f"check_readers {case}: {message}")


def command(*arguments):
    try:
        return subprocess.run([su55_command, *arguments], capture_output=True, text=True,
                              timeout=WATCHDOG, errors="replace")
    except subprocess.TimeoutExpired:
        fail(f"su55 {' '.join(arguments)} did not finish in {WATCHDOG} s")


def command_view(path):
    """The records, problems and damage as `su55 trace show --json` gives them; None when the
    command refuses the file as no trace."""
    done = command("trace", "show", "--json", str(path))
    if done.returncode == 2 and "unreadable trace" in done.stderr:
        return None
    if done.returncode != 0:
        fail(f"trace show of {path} exited {done.returncode}: {done.stderr.strip()}")
    j = json.loads(done.stdout)
    return {"calls": [(x["record"], x["problem"]) for x in j["calls"]],
            "bindings": [x["record"] for x in j["bindings"]],
            "omitted": [x["record"] for x in j["omitted"]], "damage": j["damage"]}


def python_view(data):
    try:
        t = parse_trace(data, catalogue)
    except TraceError:
        return None
    return {"calls": [(x.record, x.problem) for x in t.calls],
            "bindings": [x["record"] for x in t.bindings],
            "omitted": [x["record"] for x in t.omitted], "damage": t.damage}


def replay(path):
    done = command("replay", str(path), "--library", plain)
    if done.returncode not in (0, 1, 2):
        fail(f"replay of {path} exited {done.returncode} (a crash?): {done.stderr[-400:]}")
    return done


def check_faults():
    for i, (name, data, expected) in enumerate(trace_faults.FAULTS):
        path = work / f"fault{i}.su55trace"
        path.write_bytes(data)
        got = command_view(path)
        if got is None:
            fail(f"{name}: refused as no trace")
        if got != python_view(data):
            fail(f"{name}: the command read {got}, Python {python_view(data)}")
        if "problem" in expected and [p for _, p in got["calls"]][:1] != [expected["problem"]]:
            fail(f"{name}: problem {got['calls']}, expected {expected['problem']!r}")
        if "damage" in expected and got["damage"] != expected["damage"]:
            fail(f"{name}: damage {got['damage']!r}, expected {expected['damage']!r}")
        if "calls" in expected and len(got["calls"]) != expected["calls"]:
            fail(f"{name}: {len(got['calls'])} calls read, expected {expected['calls']}")
        if command("trace", "stats", str(path)).returncode != 0:
            fail(f"{name}: trace stats failed")
        done = replay(path)
        problem = expected.get("problem")
        wanted = expected.get("replay") or (problem and "not replayable")
        if wanted and wanted not in done.stdout:
            fail(f"{name}: replay says {done.stdout.strip()!r}, expected {wanted!r}")


def mutant(data, rng):
    """`data` with one byte of one record inside a block changed and the record's checksum made
    right, so the change reaches the checks behind it."""
    frames, at = [], 0
    while at + 8 <= len(data):
        length = struct.unpack_from("<I", data, at)[0]
        if length == 0:
            break
        if data[at + 8] == 5:  # a block: its records
            body = struct.unpack_from("<I", data, at + 17)[0]
            inner, end = at + 8 + length, at + 8 + length + body
            while inner + 8 <= end:
                n = struct.unpack_from("<I", data, inner)[0]
                if n == 0:
                    break
                frames.append((inner, n))
                inner += 8 + n
            at = end
        else:
            at += 8 + length
    data = bytearray(data)
    start, n = rng.choice(frames)
    where = start + 8 + rng.randrange(n)
    data[where] = rng.choice([0, 1, 2, 3, 0x7F, 0x80, 0xFF, data[where] ^ (1 << rng.randrange(8))])
    struct.pack_into("<I", data, start + 4, zlib.crc32(bytes(data[start + 8:start + 8 + n])))
    return bytes(data)


def check_agreement(source):
    data = Path(source).read_bytes()
    rng = random.Random(33)
    for i in range(120):
        m = mutant(data, rng)
        path = work / "mutant.su55trace"
        path.write_bytes(m)
        got, expected = command_view(path), python_view(m)
        if got != expected:
            (work / f"disagreement{i}.su55trace").write_bytes(m)
            fail(f"mutant {i}: the command read {got}, Python {expected}")
        replay(path)


def big_table_trace(path, values=200_000, records=600):
    x = [float(i) for i in range(values)]
    calls = [None] * records
    for k in range(records):
        calls[k] = c.call("SU55IF_CBCSPLN", k, call_type=0.0, status=(99, 99),
                          input_sizes=[values, values],
                          inputs=[(1, ("table", 1)), (values + 1, ("table", 1)),
                                  (2 * values + 1, [0.5 + k])],
                          outputs=[(1, c.cells([0.0], {0: 0.5 + k}))])
    path.write_bytes(c.trace(c.table(1, x), *calls))


def peak_kib(*arguments):
    """The most memory a command held, in KiB (its own peak, as the system counts it)."""
    code = ("import resource, subprocess, sys\n"
            "subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, check=False)\n"
            "print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)")
    done = subprocess.run([sys.executable, "-c", code, su55_command, *arguments],
                          capture_output=True, text=True, timeout=WATCHDOG)
    return int(done.stdout.strip())


def check_memory():
    path = work / "big_table.su55trace"
    big_table_trace(path)
    size = path.stat().st_size
    # Copied per reference, the table would take 600 x 2 x 1.6 MB: 1.9 GB. Shared, the trace's
    # few MB. The bound leaves room for a sanitizer's own memory.
    bound = 400 << 10
    for arguments in (("trace", "stats", str(path)), ("replay", str(path), "--library", plain)):
        kib = peak_kib(*arguments)
        if kib > bound:
            fail(f"su55 {' '.join(arguments[:2])} of a {size >> 10} KiB trace held {kib >> 10} MiB")
    tracemalloc.start()
    t = read_trace(path, catalogue)
    _, peak = tracemalloc.get_traced_memory()
    tracemalloc.stop()
    if len(t.calls) != 600 or peak > 100 << 20:
        fail(f"read_trace: {len(t.calls)} calls, a peak of {peak >> 20} MiB")


def check_devices():
    if os.path.exists("/dev/zero"):
        done = command("trace", "stats", "/dev/zero")
        if done.returncode != 2 or "no header" not in done.stderr:
            fail(f"/dev/zero: exit {done.returncode}: {done.stderr.strip()}")
        try:
            read_trace("/dev/zero", catalogue)
            fail("Python read /dev/zero as a trace")
        except TraceError as e:
            if "no header" not in str(e):
                fail(f"Python on /dev/zero: {e}")
    fifo = work / "trace.fifo"
    if fifo.exists():
        fifo.unlink()
    os.mkfifo(fifo)
    data = c.trace(c.krcalc(order=0), c.krcalc(order=1))

    def feed():
        with open(fifo, "wb") as f:
            f.write(data)

    for reader in ("command", "python"):
        writer = threading.Thread(target=feed, daemon=True)
        writer.start()
        if reader == "command":
            done = command("trace", "stats", str(fifo))
            if done.returncode != 0 or "2 calls" not in done.stdout:
                fail(f"a trace through a FIFO: {done.stdout.strip()} {done.stderr.strip()}")
        else:
            if len(read_trace(fifo, catalogue).calls) != 2:
                fail("Python: a trace through a FIFO")
        writer.join(WATCHDOG)


case, su55_command, plain, work = sys.argv[1:5]
work = Path(work)
work.mkdir(parents=True, exist_ok=True)
catalogue = su55.load_catalogue()
if case == "faults":
    check_faults()
elif case == "agreement":
    check_agreement(sys.argv[5])
elif case == "memory":
    check_memory()
elif case == "devices":
    check_devices()
else:
    fail("unknown case")
print(f"check_readers {case}: passed")
