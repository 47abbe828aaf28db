"""Calls from several Python threads at once: ctypes releases the interpreter lock during each
call, so the library sees concurrent callers, each with its own arrays, workspace and messages."""

import threading
import time

import numpy as np


def work(lib, rounds, failures):
    try:
        delay = lib.instance("ATDLY")
        for k in range(rounds):
            r = lib.call("KRCALC", 1, 2, 0.5, k, call_type=4)
            assert r.status == 4 and len(r.messages) == 1
            assert r.messages[0].lines[0] == "ERROR: Pressure specifications for stage " + \
                "%5.0f" % k
            assert r.messages[0].lines[-1] == "Run terminated."
            s = lib.call("CBCSPLN", [0, 1, 2], [0, 1, 4], 3, call_type=3)
            assert s.status == 2
            assert s.messages[0].lines == ("  Perturbed input value outside known values",)
            m = lib.call("SPRMOD", run_mode=k % 7)
            assert m["run_mode"] == k % 7
            assert [q.code for q in m.requests] == [18]
            delay.call(float(k), float(k % 2))
    except BaseException as error:  # collected and reported by the main thread
        failures.append(error)


def rebind(lib, done, failures):
    """Binds the host's handlers again and again while the others call."""
    try:
        while not done.is_set():
            assert lib.bind() == 1
            assert lib.initialization_data().print_handler is lib.host_print_handler
            time.sleep(0.0005)
    except BaseException as error:
        failures.append(error)


def test_threads_call_at_once_and_each_sees_its_own_messages(lib):
    failures = []
    done = threading.Event()
    threads = [threading.Thread(target=work, args=(lib, 200, failures)) for _ in range(8)]
    binder = threading.Thread(target=rebind, args=(lib, done, failures))
    binder.start()
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    done.set()
    binder.join()
    assert not failures, failures[0]


def test_sweeps_in_threads_agree(lib):
    q = np.linspace(-5, 105, 200)
    expected = lib.sweep("CBCSPLN", [0, 20, 40, 60, 80, 100], [0, .08, .25, .5, .78, 1], q)
    results = [None] * 6

    def run(i):
        results[i] = lib.sweep("CBCSPLN", [0, 20, 40, 60, 80, 100], [0, .08, .25, .5, .78, 1], q)

    threads = [threading.Thread(target=run, args=(i,)) for i in range(6)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for r in results:
        assert np.array_equal(r["value"], expected["value"])
