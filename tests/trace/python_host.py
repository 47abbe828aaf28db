"""A Python host on the library named by SU55_LIBRARY: every thread calls a few procedures,
some printing messages and making requests, through the package's own handlers."""

import sys
import threading
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "python"))

import su55  # noqa: E402

lib = su55.load(time=3.5, step=0.5, run_mode=1)
table = [float(i) for i in range(16)]
squares = [x * x / 8 for x in table]
failures = []


def work(thread):
    try:
        for r in range(int(sys.argv[1])):
            lib.call("KRCALC", 1, 2, [0.5, 1.5, 3][(r + thread) % 3], 7, call_type=4)
            lib.call("CBCSPLN", table, squares, (r % 20) - 2 + 0.1 * thread, call_type=4)
            lib.call("SIMINFO")
            lib.call("SPLIM", r - 3.0, 0.0, 10.0, call_type=4)
            lib.call("TEARVECTOR1D", [r, thread, 1.5], call_type=4)
    except Exception as e:  # noqa: BLE001 - reported below
        import traceback
        failures.append(traceback.format_exc())


threads = [threading.Thread(target=work, args=(t,)) for t in range(3)]
for t in threads:
    t.start()
for t in threads:
    t.join()
if failures:
    sys.exit("python_host: " + failures[0])
print("python host done")
