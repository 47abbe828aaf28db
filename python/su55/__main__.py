"""python3 -m su55: pictures of what the procedures do, and one call of a procedure.

    python3 -m su55 plot spline -o spline.png      one picture (PNG or SVG by the extension)
    python3 -m su55 plot all --out-dir pictures    every picture
    python3 -m su55 plot run RUN.json -o run.svg   a scenario from `su55 run --json` output
    python3 -m su55 call KRCALC 1 2 3 7 -c 4       the report of `su55 call`

Exit status 0 on success, 2 on a usage or input error (one line on standard error).

Installed with pip, the package also puts the command `su55` on the environment's PATH (its
console entry point, `command` below): the su55 command the package carries, run with the
library the package carries.
"""

import argparse
import json
import os
import subprocess
import sys
from pathlib import Path

from .errors import Error


def _load(arguments):
    from .library import load
    return load(arguments.library, arguments.catalogue)


def _plot(arguments):
    import matplotlib
    matplotlib.use("Agg")
    from . import plot
    lib = _load(arguments)
    if arguments.picture == "all":
        kind = arguments.format
        for path in plot.make_all(lib, arguments.out_dir or ".", kind):
            print(path)
        return 0
    if arguments.picture == "run":
        if not arguments.run:
            raise Error("plot run needs the output of su55 run --json (a file, or - for "
                        "standard input)")
        text = sys.stdin.read() if arguments.run == "-" else Path(arguments.run).read_text()
        try:
            run = json.loads(text)
        except ValueError as error:
            raise Error(arguments.run + ": " + str(error)) from None
        scenario = json.loads(Path(arguments.scenario).read_text()) if arguments.scenario \
            else None
        panels = [group.split(",") for group in arguments.panel] if arguments.panel else None
        figure = plot.scenario(lib, run, scenario, panels)
    else:
        figure = plot.PICTURES[arguments.picture](lib)
    output = arguments.output or (arguments.picture + "." + arguments.format)
    print(plot.save(figure, output))
    return 0


def _call(arguments):
    lib = _load(arguments)
    answers = {}
    for text in arguments.answer:
        code, _, rest = text.partition("=")
        if rest == "refuse":
            answers[int(code)] = "refuse"
        else:
            kind, _, value = rest.partition(":")
            answers[int(code)] = (int(kind), float(value)) if value else (int(kind),)
    result = lib.call(arguments.name, *arguments.inputs, call_type=arguments.call_type,
                      answers=answers, time=arguments.time, step=arguments.step,
                      run_mode=arguments.run_mode, reset=arguments.reset)
    sys.stdout.write(result.report())
    return 0


class _Parser(argparse.ArgumentParser):
    """Usage errors as one line on standard error, as the su55 command gives them."""

    def error(self, message):
        self.exit(2, "su55: error: " + message + " (see " + self.prog + " --help)\n")


def main(argv=None):
    parser = _Parser(prog="python3 -m su55", description=__doc__.split("\n")[0])
    parser.add_argument("--library", help="the shared library (default: SU55_LIBRARY, the one "
                        "shipped with the package or built beside it)")
    parser.add_argument("--catalogue", help="the procedure catalogue JSON (default: the "
                        "installed share/su55/procedures.json)")
    verbs = parser.add_subparsers(dest="verb", required=True, parser_class=_Parser)
    from .plot import PICTURES
    plot = verbs.add_parser("plot", help="draw a picture")
    plot.add_argument("picture", choices=sorted(PICTURES) + ["all", "run"])
    plot.add_argument("run", nargs="?", help="for `run`: the output of su55 run --json")
    plot.add_argument("-o", "--output", help="the picture file, .png or .svg")
    plot.add_argument("--format", choices=["png", "svg"], default="png",
                      help="the format when no output file is named (default png)")
    plot.add_argument("--out-dir", help="for `all`: the folder (default: here)")
    plot.add_argument("--scenario", help="for `run`: the scenario file, for the outputs' units")
    plot.add_argument("--panel", action="append",
                      help="for `run`: comma-separated column labels drawn together "
                      "(repeatable; default one panel per column)")
    call = verbs.add_parser("call", help="call one procedure once and print its report")
    call.add_argument("name")
    call.add_argument("inputs", nargs="*")
    call.add_argument("-c", "--call-type", type=float, default=0.0)
    call.add_argument("-a", "--answer", action="append", default=[],
                      help="CODE=KIND:VALUE, CODE=KIND or CODE=refuse (repeatable)")
    for fact in ("time", "step", "run-mode", "reset"):
        call.add_argument("--" + fact, type=float)
    arguments = parser.parse_args(argv)
    try:
        return _plot(arguments) if arguments.verb == "plot" else _call(arguments)
    except (Error, OSError, ValueError) as error:
        print("su55: error: " + str(error), file=sys.stderr)
        return 2


def command(argv=None):
    """The console entry point `su55`: runs the su55 command the package carries (or the one
    SU55_COMMAND names) with `argv` (default: this process's arguments), the library the package
    carries standing in for SU55_LIBRARY unless that is set. Never looks the command up on PATH,
    where it would find itself."""
    from ._native import library_file_name
    from .scenario import COMMAND
    arguments = sys.argv[1:] if argv is None else list(argv)
    package = Path(__file__).resolve().parent
    carried = os.environ.get("SU55_COMMAND") or str(package / "bin" / COMMAND)
    if not os.access(carried, os.X_OK) or not Path(carried).is_file():
        print("su55: error: this installation of the Python package carries no su55 command ("
              + carried + "); install the package from a source tree where the command is "
              "built (scripts/build.sh), or set SU55_COMMAND", file=sys.stderr)
        return 2
    environment = dict(os.environ)
    library = package / "lib" / library_file_name()
    if not environment.get("SU55_LIBRARY") and library.is_file():
        environment["SU55_LIBRARY"] = str(library)
    if sys.platform == "win32":
        return subprocess.call([carried, *arguments], env=environment)
    sys.stdout.flush()
    os.execve(carried, [carried, *arguments], environment)
    return 0  # not reached


if __name__ == "__main__":
    sys.exit(main())
