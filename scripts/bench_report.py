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
import tempfile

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

# The imported-function module: (function[/case], the library's own call it is compared with,
# whether the library gives the derivative row, the Hessian's bound in evaluations with gradient
# or None where the Hessian is not formed by differences). The gradient costs at most 1.5× the
# library's call where the library gives the row; a Hessian by differences at most the
# evaluations it differentiates plus one.
AMPL = [
    ("su55_krcalc", "SU55IF_KRCALC/ct:4", True, 9),
    ("su55_kr1calc", "SU55IF_KR1CALC/ct:4", True, 9),
    ("su55_kr2calc", "SU55IF_KR2CALC/ct:4", True, 9),
    ("su55_cbcspln", "SU55IF_CBCSPLN/ct:4", True, None),
    ("su55_cbcspln/query_only", "SU55IF_CBCSPLN/ct:4", True, 3),
    ("su55_splim", "SU55IF_SPLIM/ct:4", True, None),
    ("su55_splim/limited", "SU55IF_SPLIM/ct:4/limited", True, None),
    ("su55_fraccalc", "SU55IF_FRACCALC/ct:0", False, None),
    ("su55_pesthtc", "PESTHTC/ct:0", False, 17),
    ("su55_pesthtc/one_variable", "PESTHTC/ct:0", False, 3),
    ("su55_pesthw", "PESTHW/ct:0", False, 17),
    ("su55_pesthw/one_variable", "PESTHW/ct:0", False, 3),
]


def ampl_name(function, asked):
    base, _, case = function.partition("/")
    return "ampl/%s/%s%s" % (base, asked, "/" + case if case else "")


def ampl_table(found):
    out = ["| function | value ns | with gradient ns | with Hessian ns | library's call ns |"
           " gradient × library | target | Hessian × gradient | target |",
           "|---|---:|---:|---:|---:|---:|---|---:|---|"]
    for function, library, row, bound in AMPL:
        value, gradient, hessian = (ns(found, ampl_name(function, a))
                                    for a in ("value", "gradient", "hessian"))
        if value is None:
            continue
        reference = ns(found, library)
        r_gradient = ratio(gradient, reference)
        r_hessian = ratio(hessian, gradient)
        out.append("| %s | %s | %s | %s | %s (%s) | %s | %s | %s | %s |" % (
            function, fmt_ns(value), fmt_ns(gradient), fmt_ns(hessian), fmt_ns(reference), library,
            fmt_ratio(r_gradient), verdict(r_gradient, 1.5) if row else "no library row",
            fmt_ratio(r_hessian), verdict(r_hessian, bound) if bound else "not by differences"))
    out.append("")
    return out


def run_program(args):
    # The report goes to a file of its own: a library without a print handler bound (a baseline
    # loaded beside the current one) prints its notices on standard output.
    out = tempfile.NamedTemporaryFile(prefix="su55-bench-", suffix=".json", delete=False)
    out.close()
    command = [
        args.program,
        "--benchmark_out=" + out.name,
        "--benchmark_out_format=json",
        "--benchmark_repetitions=%d" % args.repetitions,
        "--benchmark_report_aggregates_only=true",
        "--benchmark_enable_random_interleaving=true",
        "--benchmark_min_time=%g" % args.min_time,
    ]
    if args.filter:
        command.append("--benchmark_filter=" + args.filter)
    if args.baseline_library:
        command.append("--su55_baseline_library=" + args.baseline_library)
    if args.baseline_command:
        command.append("--su55_baseline_command=" + args.baseline_command)
    try:
        result = subprocess.run(command, stdout=subprocess.DEVNULL, check=False)
        if result.returncode != 0:
            print("bench_report: the benchmark program failed (status %d)" % result.returncode,
                  file=sys.stderr)
        with open(out.name, encoding="utf-8") as report:
            return json.load(report), result.returncode
    finally:
        os.unlink(out.name)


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
                                    "rate": entry.get("items_per_second"),
                                    "items_per_second": entry.get("items_per_second"),
                                    "rel_error": entry.get("rel_error"),
                                    "status": entry.get("status"),
                                    "stack_bytes": entry.get("stack_bytes"),
                                    "rows": entry.get("rows")}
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

    out.extend(ampl_table(found))
    out.extend(spline_cache_tables(found))
    out.extend(spline_floor_tables(found))
    out.extend(scenario_run_tables(found))

    allocating = [name for name, entry in sorted(found.items())
                  if entry.get("allocs") and not name.startswith("gsl_")]
    failed = [(name, entry["error"]) for name, entry in sorted(found.items()) if "error" in entry]
    out.append("Procedures that allocate: %s." % (
        ", ".join("%s (%s per call)" % (n, allocs(found, n)) for n in allocating) or "none"))
    if failed:
        out.append("Failed: %s." % "; ".join("%s: %s" % f for f in failed))
    return "\n".join(out)


CACHE_SIZES = [16, 100, 1000]
# (n, target ratio of an unchanged table to the lookup that sets its table up on every call)
CACHE_TARGETS = {100: 0.15, 1000: 0.10}
ACCURACY_BASES = ["0", "1e3", "1e4", "1e5", "1e6", "1e7", "3e7", "1e8", "2e8", "1e9", "1e12"]


FLOOR_SIZES = [16, 100, 1000, 4000, 10000]
# (n, (target ratio, against which floor)) for an unchanged table, call types 4 and 0.
FLOOR_TARGETS = {16: (2.2, "floor"), 100: (2.0, "floor"), 1000: (1.2, "memcmp"),
                 4000: (1.2, "memcmp"), 10000: (1.2, "memcmp")}
# The query that moves: against the earlier prototype's design, at these sizes.
PROTOTYPE_TARGET = 1.15
PROTOTYPE_SIZES = (16, 100)
# First lookups: a fresh thread's against a table's first on a warm thread, up to 1000 points,
# and against GSL's setup at 16.
FIRST_SIZES = [8, 16, 32, 48, 100, 1000, 2000]
FIRST_TARGET = 1.5
FIRST_ITERATIONS = 2000  # each a thread of its own (bench/spline_cache.cpp)
# Instances called in turn, and what a thread keeps (host/kept_setups.h): a kept table of n points
# takes 3 + n units of 32 bytes of a pool of 32757, and at most 64 tables are kept.
CLIFF_SIZES = [16, 100, 1000, 2000]
CLIFF_COUNTS = [1, 2, 4, 8, 16, 32]
CLIFF_LAYOUTS = ["aligned", "packed", "heap"]
CLIFF_TARGET = 1.3


def cliff_fits(k, n):
    return k <= 64 and k * (3 + n) <= 32757


def spline_floor_tables(found):
    """The spline lookup of an unchanged table against its two floors, and its cliffs."""
    out = []
    if not any(name.startswith("spline_cache/floor/") for name in found):
        return out
    out.append("Spline lookup of an unchanged table against both floors (\"floor\": one pass over "
               "the 2n + 1 inputs and clearing the 2n + 1 cells of the row; \"memcmp floor\": x "
               "and y compared with a copy and the row cleared); \"before\": the library built "
               "from the revision named, loaded into the same run:")
    out.append("")
    out.append("| n | query | call type | before ns | ns | × floor | × memcmp floor | target |"
               " GSL eval ns | floor ns | memcmp floor ns |")
    out.append("|---:|---|---:|---:|---:|---:|---:|---|---:|---:|---:|")
    for n in FLOOR_SIZES:
        floor = ns(found, "spline_cache/floor/n:%d" % n)
        memcmp_floor = ns(found, "spline_cache/memcmp_floor/n:%d" % n)
        target, against = FLOOR_TARGETS[n]
        for lowest in (False, True):
            s = "/n:%d%s" % (n, "/lowest_interval" if lowest else "")
            for call_type, case, before in (("4", "unchanged", "baseline"),
                                            ("0", "unchanged_ct0", "baseline_ct0")):
                t = ns(found, "spline_cache/%s%s" % (case, s))
                r_floor = ratio(t, floor)
                r_memcmp = ratio(t, memcmp_floor)
                out.append("| %d | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |" % (
                    n, "lowest interval" if lowest else "mid-table", call_type,
                    fmt_ns(ns(found, "spline_cache/%s%s" % (before, s))), fmt_ns(t),
                    fmt_ratio(r_floor), fmt_ratio(r_memcmp),
                    verdict(r_floor if against == "floor" else r_memcmp, target) +
                    ("" if against == "floor" else " (memcmp)"),
                    fmt_ns(ns(found, "spline_cache/gsl_eval" + s)) if call_type == "4" else "",
                    fmt_ns(floor), fmt_ns(memcmp_floor)))
    out.append("")
    out.append("The same unchanged table with the query moving at every call, so that nothing is "
               "given again: between two points of one interval (\"moving\") or at random in the "
               "table (\"random\", 1024 queries taken in turn), beside the earlier prototype's "
               "design (a memcmp of the table and kept second derivatives, nothing else) and the "
               "library before:")
    out.append("")
    out.append("| n | query | call type | before ns | ns | prototype ns | × prototype | target |"
               " × floor |")
    out.append("|---:|---|---:|---:|---:|---:|---:|---|---:|")
    for n in (16, 100, 1000):
        floor = ns(found, "spline_cache/floor/n:%d" % n)
        for query in ("moving", "random"):
            for call_type, part in (("4", ""), ("0", "_ct0")):
                ours = ns(found, "spline_cache/%s%s/n:%d" % (query, part, n))
                theirs = ns(found, "spline_cache/prototype_%s%s/n:%d" % (query, part, n))
                before = ns(found, "spline_cache/baseline_%s%s/n:%d" % (query, part, n))
                r = ratio(ours, theirs)
                out.append("| %d | %s | %s | %s | %s | %s | %s | %s | %s |" % (
                    n, query, call_type, fmt_ns(before), fmt_ns(ours), fmt_ns(theirs),
                    fmt_ratio(r),
                    verdict(r, PROTOTYPE_TARGET) if n in PROTOTYPE_SIZES else "",
                    fmt_ratio(ratio(ours, floor))))
    out.append("")
    one = ns(found, "spline_cache/unchanged/n:2000")
    eight = ns(found, "spline_cache/eight/n:2000")
    r_eight = ratio(eight, one)
    out.append("Eight instances of 2000-point tables in turn: %s ns a call against %s ns for one "
               "instance, %s (%s); before: %s ns." % (
                   fmt_ns(eight), fmt_ns(one), fmt_ratio(r_eight), verdict(r_eight, 1.3) or "—",
                   fmt_ns(ns(found, "spline_cache/baseline_eight/n:2000"))))
    out.append("")
    out.extend(cliff_tables(found))
    out.append("First lookups, timed call by call: the first on a fresh thread (its kept block taken "
               "then; the thread walks 64 KiB of its stack first), a table's first on a thread that "
               "has made many, the same after the same walk (\"cold\"), the allocator's part of "
               "the first (a fresh thread's request of the kept block's size, \"first block\"), "
               "and GSL setting the table up; \"before\" the same for the library before:")
    out.append("")
    out.append("| n | first on thread ns | new table ns | × new table | target | GSL setup ns |"
               " × GSL setup | target | new table, cold ns | × cold | first block ns |"
               " before: first ns | before: new table ns | before: × |")
    out.append("|---:|---:|---:|---:|---|---:|---:|---|---:|---:|---:|---:|---:|---:|")
    for n in FIRST_SIZES:
        first = ns(found, "spline_cache/first_on_thread/n:%d/iterations:%d/manual_time" %
                   (n, FIRST_ITERATIONS))
        new = ns(found, "spline_cache/new_table/n:%d/manual_time" % n)
        gsl = ns(found, "spline_cache/gsl_setup/n:%d/manual_time" % n)
        first_before = ns(found, "spline_cache/baseline_first_on_thread/n:%d/iterations:%d/"
                          "manual_time" % (n, FIRST_ITERATIONS))
        new_before = ns(found, "spline_cache/baseline_new_table/n:%d/manual_time" % n)
        cold = ns(found, "spline_cache/new_table_cold/n:%d/manual_time" % n)
        block = ns(found, "spline_cache/first_block_on_thread/n:%d/iterations:%d/manual_time" %
                   (n, FIRST_ITERATIONS))
        r_new = ratio(first, new)
        r_gsl = ratio(first, gsl)
        out.append("| %d | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |" % (
            n, fmt_ns(first), fmt_ns(new), fmt_ratio(r_new),
            verdict(r_new, FIRST_TARGET) if n <= 1000 else "", fmt_ns(gsl), fmt_ratio(r_gsl),
            verdict(r_gsl, 1.0) if n == 16 else "", fmt_ns(cold), fmt_ratio(ratio(first, cold)),
            fmt_ns(block), fmt_ns(first_before), fmt_ns(new_before),
            fmt_ratio(ratio(first_before, new_before))))
    out.append("")
    return out


def cliff_tables(found):
    """Instances of one size called in turn, in each layout, against one instance."""
    out = []
    if not any(name.startswith("spline_cliffs/") for name in found):
        return out
    out.append("Instances of one size called in turn, their tables unchanged (call type 4, the query "
               "mid-table), with their inputs in one array 64-byte aligned at a fixed distance, "
               "packed one after another, or each in a heap block of its own; ns a call and × one "
               "instance of the same layout, the worst layout's ratio, the same for the memcmp "
               "floor of the same instances in the first layout (each instance's x and y compared "
               "with a copy of its own and its row cleared), and the worst layout's ratio for the "
               "library before. Where the k tables do not fit what a thread keeps, the bound is a "
               "new table's setup a call (\"new table\" below):")
    out.append("")
    head = " | ".join("%s ns | ×" % layout for layout in CLIFF_LAYOUTS)
    out.append("| n | k | %s | worst | target | memcmp floor ns | × | before: worst |" % head)
    out.append("|---:|---:|%s---:|---|---:|---:|---:|" % ("---:|---:|" * len(CLIFF_LAYOUTS)))
    for n in CLIFF_SIZES:
        for k in CLIFF_COUNTS:
            cells = []
            worst = None
            worst_before = None
            slowest = None
            for layout in CLIFF_LAYOUTS:
                t = ns(found, "spline_cliffs/%s/k:%d/n:%d" % (layout, k, n))
                r = ratio(t, ns(found, "spline_cliffs/%s/k:1/n:%d" % (layout, n)))
                rb = ratio(ns(found, "spline_cliffs_baseline/%s/k:%d/n:%d" % (layout, k, n)),
                           ns(found, "spline_cliffs_baseline/%s/k:1/n:%d" % (layout, n)))
                cells.append("%s | %s" % (fmt_ns(t), fmt_ratio(r)))
                if r is not None and (worst is None or r > worst):
                    worst = r
                if rb is not None and (worst_before is None or rb > worst_before):
                    worst_before = rb
                if t is not None and (slowest is None or t > slowest):
                    slowest = t
            if cliff_fits(k, n):
                target = verdict(worst, CLIFF_TARGET)
            else:
                new = ns(found, "spline_cache/new_table/n:%d/manual_time" % n)
                target = "past the bound: %s ns ≤ new table %s ns: %s" % (
                    fmt_ns(slowest), fmt_ns(new),
                    "—" if slowest is None or new is None else
                    ("met" if slowest <= new else "**missed**"))
            floor = ns(found, "spline_cliffs_floor/%s/k:%d/n:%d" % (CLIFF_LAYOUTS[0], k, n))
            r_floor = ratio(floor, ns(found, "spline_cliffs_floor/%s/k:1/n:%d" %
                                      (CLIFF_LAYOUTS[0], n)))
            out.append("| %d | %d | %s | %s | %s | %s | %s | %s |" % (
                n, k, " | ".join(cells), fmt_ratio(worst), target, fmt_ns(floor),
                fmt_ratio(r_floor), fmt_ratio(worst_before)))
    out.append("")
    return out


# (format, what it writes, target ratio of the current command's rows per second to the
# baseline's, or None)
SCENARIO_RUNS = [("table", "the aligned text table", 3.0), ("csv", "CSV (--csv -)", 3.0),
                 ("json", "JSON (--json)", None)]


def scenario_run_tables(found):
    """`su55 run` of the long demo scenario: rows per second, the command before and now."""
    out = []
    if not any(name.startswith("scenario_run/") for name in found):
        return out
    rows = next((entry.get("rows") for name, entry in found.items()
                 if name.startswith("scenario_run/") and entry.get("rows")), None)
    out.append("`su55 run` of the demo's scenario over %s steps, its output to the null device "
               "(\"before\": the command built from the revision named, loading the same "
               "library, in the same run):" % ("—" if rows is None else "%.0f" % rows))
    out.append("")
    out.append("| output | before (rows/s) | now (rows/s) | × before | target |")
    out.append("|---|---:|---:|---:|---|")
    for key, what, target in SCENARIO_RUNS:
        before = counter(found, "scenario_run/%s/baseline/real_time" % key, "rate")
        now = counter(found, "scenario_run/%s/current/real_time" % key, "rate")
        r = ratio(now, before)
        out.append("| %s | %s | %s | %s | %s |" % (
            what, "—" if before is None else "%.0fk" % (before / 1e3),
            "—" if now is None else "%.0fk" % (now / 1e3), fmt_ratio(r),
            "" if target is None or r is None else
            "≥ %g×: %s" % (target, "met" if r >= target else "**missed**")))
    same = found.get("scenario_run/identical/iterations:1/repeats:1")
    if same is not None:
        out.append("")
        out.append("Outputs of both commands on the scenario, table, CSV and JSON: %s." % (
            "identical byte for byte" if "error" not in same else "**" + same["error"] + "**"))
    out.append("")
    return out


def counter(found, name, key):
    entry = found.get(name)
    return entry.get(key) if entry else None


def spline_cache_tables(found):
    """The spline lookup with its setups kept, beside the lookup before it kept them."""
    out = []
    if not any(name.startswith("spline_cache/") for name in found):
        return out
    out.append("Spline lookup, call type 4, with its setups kept (\"before\": the library built "
               "from the revision before it kept them, loaded into the same run):")
    out.append("")
    out.append("| n | query | before ns | unchanged ns | × before | target | changing, before ns |"
               " changing ns | × before | target | two instances ns | × unchanged | GSL setup"
               " + eval ns | GSL eval ns | read floor ns |")
    out.append("|---:|---|---:|---:|---:|---|---:|---:|---:|---|---:|---:|---:|---:|---:|")
    for n in CACHE_SIZES:
        for lowest in (False, True):
            s = "/n:%d%s" % (n, "/lowest_interval" if lowest else "")
            before = ns(found, "spline_cache/baseline" + s)
            unchanged = ns(found, "spline_cache/unchanged" + s)
            changing_before = ns(found, "spline_cache/baseline_changing" + s)
            changing = ns(found, "spline_cache/changing" + s)
            alternating = ns(found, "spline_cache/alternating" + s)
            gsl = ns(found, "gsl_cspline/ct:4" + s)
            r_unchanged = ratio(unchanged, before)
            r_changing = ratio(changing, changing_before)
            r_alternating = ratio(alternating, unchanged)
            out.append("| %d | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |"
                       % (n, "lowest interval" if lowest else "mid-table", fmt_ns(before),
                          fmt_ns(unchanged), fmt_ratio(r_unchanged),
                          verdict(r_unchanged, CACHE_TARGETS.get(n)), fmt_ns(changing_before),
                          fmt_ns(changing), fmt_ratio(r_changing), verdict(r_changing, 1.05),
                          fmt_ns(alternating), fmt_ratio(r_alternating),
                          fmt_ns(gsl), fmt_ns(ns(found, "spline_cache/gsl_eval" + s)),
                          "" if lowest else fmt_ns(ns(found, "spline_cache/read_floor" + s))))
    out.append("")
    one = counter(found, "spline_cache/threads/n:100/real_time/threads:1", "items_per_second")
    eight = counter(found, "spline_cache/threads/n:100/real_time/threads:8", "items_per_second")
    scaling = ratio(eight, one)
    out.append("Threads (n = 100, mid-table, each thread its own instance): one thread %s calls/s, "
               "8 threads %s calls/s, %s one thread's throughput (target ≥ 6×: %s)." % (
                   "—" if one is None else "%.3g" % one, "—" if eight is None else "%.3g" % eight,
                   fmt_ratio(scaling),
                   "—" if scaling is None else ("met" if scaling >= 6 else "**missed**")))
    one = counter(found, "spline_cache/threads_gsl_eval/n:100/real_time/threads:1",
                  "items_per_second")
    eight = counter(found, "spline_cache/threads_gsl_eval/n:100/real_time/threads:8",
                    "items_per_second")
    out.append("The same threads evaluating GSL's spline (set up once per thread, nothing "
               "shared), as the measure of what the machine allows: %s one thread's throughput."
               % fmt_ratio(ratio(eight, one)))
    out.append("")
    out.append("Derivative against the spline's exact slope, x = B + {0, 1, 2, 3}, y = e^k, "
               "q = B + 1.5 (relative error; \"fails\": derivative 0, status 2, notice):")
    out.append("")
    out.append("| B | relative error | before |")
    out.append("|---:|---:|---:|")

    def accuracy(library, base):
        name = "spline_accuracy/%s/B:%s/iterations:1" % (library, base)
        error, status = counter(found, name, "rel_error"), counter(found, name, "status")
        if error is None:
            return "—"
        if status == 2:
            return "fails"
        return "%.2g" % error + ("" if error < 1 else " (derivative 0, no notice)")

    for base in ACCURACY_BASES:
        out.append("| %s | %s | %s |" % (base, accuracy("current", base),
                                        accuracy("baseline", base)))
    out.append("")
    stack = []
    for path, what in [("ct:4/n:100", "n = 100"), ("ct:4/n:2048", "n = 2048"),
                       ("ct:4/n:100/notice", "n = 100, printing its notice")]:
        value = counter(found, "spline_stack/%s/iterations:1" % path, "stack_bytes")
        stack.append("%s: %s bytes" % (what, "—" if value is None else "%.0f" % value))
    out.append("Stack used by one lookup (call type 4): " + "; ".join(stack) + ".")
    out.append("")
    return out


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
    parser.add_argument("--baseline-library",
                        help="an earlier build of the library whose spline lookup is measured "
                             "beside the current one")
    parser.add_argument("--baseline-command",
                        help="an earlier build of the su55 command whose scenario runs are "
                             "measured beside the current one")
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
