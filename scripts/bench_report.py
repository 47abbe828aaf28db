#!/usr/bin/env python3
"""Runs the benchmark program with repetitions and prints the medians as ratios to the
references measured in the same run, plus the heap allocations per call.

  scripts/bench_report.py [--program PATH] [--repetitions N] [--min-time S] [--json FILE]

With --json the figures are read from a file the program wrote with --benchmark_format=json
instead of running it. The output is Markdown. Targets are marked met or missed; they never
change the exit status, which reports only whether the program ran and its checks held.
"""

import argparse
import json
import os
import platform
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SPLINE_SIZES = [4, 16, 100, 1000, 10000]
CALL_TYPES = [0, 3, 4]
SCALE = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}

# (benchmark, target ratio to the bare call or None)
PROCEDURES = [
    ("SU55IF_TEARSCALAR/ct:4", 2.0),
    ("SU55IF_TEARVECTOR1D/ct:4", None),
    ("SU55IF_KRCALC/ct:0", None),
    ("SU55IF_KRCALC/ct:4", None),
    ("SU55IF_KR1CALC/ct:0", None),
    ("SU55IF_KR1CALC/ct:4", None),
    ("SU55IF_KR2CALC/ct:4", None),
    ("SU55IF_CBCSPLN/ct:4", None),
    ("SU55IF_FRACCALC/ct:0", None),
    ("SU55IF_ATDLY/ct:4", None),
    ("SU55IF_SIMINFO/ct:0", None),
    ("SU55IF_SPRMOD/ct:0", None),
    ("SU55IF_SPLIM/ct:4", 2.0),
    ("SU55IF_SPLIM/ct:4/limited", None),
    ("SU55IF_SPMANW/ct:0", None),
    ("SU55IF_SPDBAND/ct:0", None),
    ("PESTHTC/ct:0", None),
    ("PESTHW/ct:0", 2.0),
]

# (message benchmark, the same call without the message, what the difference holds)
MESSAGES = [
    ("SU55IF_KRCALC/ct:0/ramp_error", "SU55IF_KRCALC/ct:0",
     "ramp error E1: composing the text, SuPrintF, 8 lines + end of message"),
    ("SU55IF_CBCSPLN/ct:0/n:16/value_notice", "SU55IF_CBCSPLN/ct:0/n:16",
     "spline value notice: 1 line + end of message"),
    ("SU55IF_CBCSPLN/ct:3/n:16/derivative_notice", "SU55IF_CBCSPLN/ct:3/n:16",
     "spline derivative notice: 1 line + end of message"),
    ("SU55IF_SPRMOD/ct:0/refusal", "SU55IF_SPRMOD/ct:0",
     "refused request 18 and the run-mode failure: 2 messages of 1 line"),
]

# (benchmark run with several threads, what each call does); measured at THREAD_COUNTS
THREADS = [
    ("threads/SU55IF_KRCALC/ct:0", "`SU55IF_KRCALC` (0), no message"),
    ("threads/SU55IF_SIMINFO/ct:0", "`SU55IF_SIMINFO` (0), two requests answered"),
    ("threads/SU55IF_KRCALC/ct:0/ramp_error", "ramp error message, 8 lines + end of message"),
]
THREAD_COUNTS = [1, 2, 4, 8]


def run_program(args):
    command = [
        args.program,
        "--benchmark_format=json",
        "--benchmark_repetitions=%d" % args.repetitions,
        "--benchmark_report_aggregates_only=true",
        "--benchmark_enable_random_interleaving=true",
        "--benchmark_min_time=%g" % args.min_time,
    ]
    if args.filter:
        command.append("--benchmark_filter=" + args.filter)
    result = subprocess.run(command, stdout=subprocess.PIPE, check=False)
    if result.returncode != 0:
        print("bench_report: the benchmark program failed (status %d)" % result.returncode,
              file=sys.stderr)
    return json.loads(result.stdout), result.returncode


def medians(report):
    """Median time (ns) and counters of every benchmark, by its name."""
    found = {}
    for entry in report.get("benchmarks", []):
        if entry.get("error_occurred"):
            found[entry["run_name"]] = {"error": entry.get("error_message", "failed")}
            continue
        if entry.get("run_type") == "aggregate" and entry.get("aggregate_name") != "median":
            continue
        time = entry["real_time"] * SCALE[entry.get("time_unit", "ns")]
        found[entry["run_name"]] = {"ns": time, "allocs": entry.get("allocs"),
                                    "lines": entry.get("lines"),
                                    "rate": entry.get("items_per_second")}
    return found


def cpu_model():
    try:
        with open("/proc/cpuinfo") as cpuinfo:
            for line in cpuinfo:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return platform.processor() or "unknown"


def fmt_ns(value):
    if value is None:
        return "—"
    return "%.1f" % value if value < 1000 else "%.0f" % value


def fmt_ratio(value):
    return "—" if value is None else "%.2f×" % value


def verdict(ratio, target):
    if target is None or ratio is None:
        return ""
    return "≤ %g×: %s" % (target, "met" if ratio <= target else "**missed**")


def ns(found, name):
    entry = found.get(name)
    return entry.get("ns") if entry else None


def ratio(a, b):
    return a / b if a is not None and b else None


def allocs(found, name):
    entry = found.get(name)
    value = entry.get("allocs") if entry else None
    return "—" if value is None else "%g" % value


def report_tables(found, context):
    out = []
    out.append("Machine: %s, %s logical CPUs (nproc), %s MHz as the benchmark library read it; "
               "load average at start %s." % (
                   cpu_model(), os.cpu_count(), context.get("mhz_per_cpu", "?"),
                   ", ".join("%.2f" % x for x in context.get("load_avg", [])) or "?"))
    out.append("Medians of %s repetitions, wall-clock time per call in ns." %
               context.get("repetitions", "several"))
    out.append("")

    bare = ns(found, "bare_call")
    out.append("| procedure (call type) | ns | × bare call | target | allocs/call |")
    out.append("|---|---:|---:|---|---:|")
    out.append("| bare call | %s | 1.00× | | %s |" % (fmt_ns(bare), allocs(found, "bare_call")))
    for name, target in PROCEDURES:
        r = ratio(ns(found, name), bare)
        out.append("| %s | %s | %s | %s | %s |" % (
            name, fmt_ns(ns(found, name)), fmt_ratio(r), verdict(r, target), allocs(found, name)))
    out.append("")

    out.append("| n | call type | SU55IF_CBCSPLN ns | GSL ns | × GSL | chain floor ns | × floor |"
               " target | allocs/call (GSL) |")
    out.append("|---:|---:|---:|---:|---:|---:|---:|---|---:|")
    for n in SPLINE_SIZES:
        floor = ns(found, "chain_floor/n:%d" % n)
        for ct in CALL_TYPES:
            ours = "SU55IF_CBCSPLN/ct:%d/n:%d" % (ct, n)
            gsl = "gsl_cspline/ct:%d/n:%d" % (ct, n)
            vs_gsl = ratio(ns(found, ours), ns(found, gsl))
            vs_floor = ratio(ns(found, ours), floor) if ct == 4 else None
            targets = []
            if ct == 4 and n in (100, 1000):
                targets.append(verdict(vs_gsl, 0.5) + " of GSL")
            if ct == 4 and n == 1000:
                targets.append(verdict(vs_floor, 1.15) + " of floor")
            out.append("| %d | %d | %s | %s | %s | %s | %s | %s | %s (%s) |" % (
                n, ct, fmt_ns(ns(found, ours)), fmt_ns(ns(found, gsl)), fmt_ratio(vs_gsl),
                fmt_ns(floor) if ct == 4 else "", fmt_ratio(vs_floor) if ct == 4 else "",
                "; ".join(targets), allocs(found, ours), allocs(found, gsl)))
        # The same call with the query in the lowest interval: the whole back-substitution.
        ours = "SU55IF_CBCSPLN/ct:4/n:%d/lowest_interval" % n
        gsl = "gsl_cspline/ct:4/n:%d/lowest_interval" % n
        if ns(found, ours) is not None:
            vs_gsl = ratio(ns(found, ours), ns(found, gsl))
            vs_floor = ratio(ns(found, ours), floor)
            out.append("| %d | 4, lowest interval | %s | %s | %s | %s | %s | | %s (%s) |" % (
                n, fmt_ns(ns(found, ours)), fmt_ns(ns(found, gsl)), fmt_ratio(vs_gsl),
                fmt_ns(floor), fmt_ratio(vs_floor), allocs(found, ours), allocs(found, gsl)))
    out.append("")

    snprintf = ns(found, "snprintf/ramp_error")
    out.append("| message | with ns | without ns | message ns | × snprintf | target | lines/call |"
               " allocs/call |")
    out.append("|---|---:|---:|---:|---:|---|---:|---:|")
    for name, base, what in MESSAGES:
        with_message, without = ns(found, name), ns(found, base)
        cost = with_message - without if with_message is not None and without is not None else None
        r = ratio(cost, snprintf) if name.endswith("ramp_error") else None
        entry = found.get(name) or {}
        lines = entry.get("lines")
        out.append("| %s | %s | %s | %s | %s | %s | %s | %s |" % (
            what, fmt_ns(with_message), fmt_ns(without), fmt_ns(cost), fmt_ratio(r),
            verdict(r, 2.0) if name.endswith("ramp_error") else "",
            "—" if lines is None else "%g" % lines, allocs(found, name)))
    out.append("| one snprintf of the expanded ramp error text (512-byte buffer) | %s | | | 1.00× |"
               " | | %s |" % (fmt_ns(snprintf), allocs(found, "snprintf/ramp_error")))
    out.append("")

    out.append("| calls of, all threads together (M/s, × 1 thread) | %s |" %
               " | ".join("%d thread%s" % (n, "" if n == 1 else "s") for n in THREAD_COUNTS))
    out.append("|---|%s" % ("---:|" * len(THREAD_COUNTS)))
    for name, what in THREADS:
        rates = [(found.get("%s/real_time/threads:%d" % (name, n)) or {}).get("rate")
                 for n in THREAD_COUNTS]
        cells = []
        for rate in rates:
            if rate is None:
                cells.append("—")
            else:
                cells.append("%.1f (%s)" % (rate / 1e6, fmt_ratio(ratio(rate, rates[0]))))
        out.append("| %s | %s |" % (what, " | ".join(cells)))
    out.append("")

    allocating = [name for name, entry in sorted(found.items())
                  if entry.get("allocs") and not name.startswith("gsl_")]
    failed = [(name, entry["error"]) for name, entry in sorted(found.items()) if "error" in entry]
    out.append("Procedures that allocate: %s." % (
        ", ".join("%s (%s per call)" % (n, allocs(found, n)) for n in allocating) or "none"))
    if failed:
        out.append("Failed: %s." % "; ".join("%s: %s" % f for f in failed))
    return "\n".join(out)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", default=os.path.join(ROOT, "build", "bench", "bin",
                                                          "su55_bench"))
    parser.add_argument("--repetitions", type=int, default=10)
    parser.add_argument("--min-time", type=float, default=0.1,
                        help="seconds each repetition runs at least")
    parser.add_argument("--filter", help="only the benchmarks matching this expression")
    parser.add_argument("--json", help="read this report instead of running the program")
    parser.add_argument("--save-json", help="also write the program's report here")
    args = parser.parse_args()

    if args.json:
        with open(args.json) as source:
            report, status = json.load(source), 0
    else:
        report, status = run_program(args)
        if args.save_json:
            with open(args.save_json, "w") as target:
                json.dump(report, target, indent=1)
    context = dict(report.get("context", {}))
    context.setdefault("repetitions", args.repetitions)
    reps = [e.get("repetitions") for e in report.get("benchmarks", []) if e.get("repetitions")]
    if reps:
        context["repetitions"] = reps[0]
    print(report_tables(medians(report), context))
    return 1 if status != 0 else 0


if __name__ == "__main__":
    sys.exit(main())
