#!/usr/bin/env python3
"""What a call from Python costs, as ratios to a raw ctypes call of the same procedure measured in
the same run (arguments built once): a prepared call of an instance, Library.call, and
Library.sweep per point. Times are the best of several repeats, so that a loaded machine shows
as little as it can; the ratios are what to compare across machines.

    python3 python/bench_calls.py [--library PATH] [--procedure TEARSCALAR] [--check]

With --check, exits 1 when a ratio exceeds its bound: a regression guard with a wide margin
over what the calls cost (about 5-8x, 10-15x and under 2x), which only a call that lays out its
frame again, or a sweep that builds one per point, would cross."""

import argparse
import sys
import timeit
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

import numpy as np  # noqa: E402

import su55  # noqa: E402

BOUNDS = {"Instance.call": 20.0, "Library.call": 40.0, "Library.sweep, per point": 6.0}


def interleaved(statements, repeat=9):
    """Per statement (name: (function, calls per round, points per call)), the best time per
    point over `repeat` rounds, every round timing each statement once, so that a change in the
    machine's load touches all of them alike."""
    best = {name: float("inf") for name in statements}
    for _ in range(repeat):
        for name, (function, number, points) in statements.items():
            seconds = timeit.timeit(function, number=number) / (number * points)
            best[name] = min(best[name], seconds)
    return best


def raw_call(lib, procedure, inputs):
    """A ctypes call with the fourteen arguments laid out once, as a host written in Python
    would make it at its fastest."""
    p = lib.procedure(procedure)
    layout = su55.layout(p, [1] * len(p.inputs))
    arrays = [np.array(inputs, dtype=np.float64), np.array(layout.input_sizes or [0]),
              np.zeros(max(layout.output_elements, 1)), np.array(layout.output_sizes or [0]),
              np.array(layout.input_offsets or [0]), np.array(layout.output_offsets or [0]),
              np.zeros(1, dtype=np.int64), np.zeros(1, dtype=np.int64),
              np.zeros(max(layout.workspace_length, 1)),
              np.array([layout.workspace_length]),
              np.zeros(max(layout.derivative_rows * layout.derivative_columns, 1)),
              np.array([layout.derivative_rows]), np.array([layout.derivative_columns]),
              np.array([4.0])]
    function = lib._shared.native.procedure(p.name)
    addresses = tuple(a.ctypes.data for a in arrays)
    return lambda: function(*addresses), arrays


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--library")
    parser.add_argument("--procedure", default="TEARSCALAR")
    parser.add_argument("--check", action="store_true")
    arguments = parser.parse_args()
    lib = su55.load(arguments.library)
    p = lib.procedure(arguments.procedure)
    inputs = [2.5] * len(p.inputs)
    raw, keep = raw_call(lib, p.name, inputs)  # keep: the arrays the raw call points into
    inst = lib.instance(p)
    points = np.linspace(0.0, 1.0, 20000)
    rest = inputs[1:]
    figures = interleaved({
        "raw ctypes": (raw, 20000, 1),
        "Instance.call": (lambda: inst.call(*inputs, call_type=4), 10000, 1),
        "Library.call": (lambda: lib.call(p.name, *inputs, call_type=4), 5000, 1),
        "Library.sweep, per point": (lambda: lib.sweep(p.name, points, *rest, call_type=4), 1,
                                     points.size),
    })
    base = figures["raw ctypes"]
    print(p.name + ", call type 4, in " + sys.executable + " (best of 9 interleaved rounds)")
    print("  %-26s %10s %8s" % ("call", "per call", "x raw"))
    failed = []
    for name, seconds in figures.items():
        ratio = seconds / base
        print("  %-26s %8.2f us %7.1fx" % (name, seconds * 1e6, ratio))
        if name in BOUNDS and ratio > BOUNDS[name]:
            failed.append(name + " %.1fx exceeds %gx" % (ratio, BOUNDS[name]))
    if arguments.check and failed:
        print("bench_calls: " + "; ".join(failed), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
