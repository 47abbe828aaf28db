"""Scenarios from Python: the su55 command runs them (one scenario engine for the command and the
package), and the run comes back as numpy arrays per column, with the cells that hold no number
kept as the command marks them."""

import json
import os
import shutil
import subprocess
import sys
from pathlib import Path

import numpy as np

from .errors import InputError
from .values import format_exact

COMMAND = "su55.exe" if sys.platform == "win32" else "su55"


def command_candidates(library_path=None):
    """Where the su55 command is looked for, in order: SU55_COMMAND; the one shipped inside the
    installed package (as it ships the library); beside the library (the build's bin folder, or
    an installation's bin beside its lib); the search path."""
    env = os.environ.get("SU55_COMMAND")
    if env:
        yield Path(env)
    yield Path(__file__).resolve().parent / "bin" / COMMAND
    if library_path is not None:
        for folder in (Path(library_path).parent, Path(library_path).resolve().parent):
            yield folder / COMMAND
            yield folder.parent / "bin" / COMMAND
    found = shutil.which(COMMAND)
    if found:
        yield Path(found)


def find_command(lib=None):
    """The su55 command that goes with `lib` (see command_candidates)."""
    library_path = getattr(lib, "path", lib)
    for candidate in command_candidates(library_path):
        if candidate.is_file() and os.access(candidate, os.X_OK):
            return candidate
    raise InputError("cannot find the su55 command (shipped with the package, beside "
                     + str(library_path) + ", or on the search path); set SU55_COMMAND")


def run_command(lib, *arguments, stdin=None, accept=(0,)):
    """The command's standard output for `arguments`, with the library `lib` loaded and `stdin`
    as its standard input; its one line of error as an InputError unless its exit status is
    one of `accept`."""
    command = find_command(lib)
    done = subprocess.run([str(command), *arguments, "--library", str(lib.path)],
                          capture_output=True, text=True, input=stdin)
    if done.returncode not in accept:
        raise InputError(done.stderr.strip() or (str(command) + " failed"))
    return done.stdout


# The most a scenario may hold, as the su55 command reads it.
MAX_SCENARIO_BYTES = 16 << 20


def _is_path(scenario):
    return isinstance(scenario, Path) or (isinstance(scenario, str)
                                          and not scenario.lstrip().startswith("{"))


def read_scenario_text(path):
    """The text of the scenario file `path`, read once (a FIFO or a device no further than the
    bound); its input error when it cannot be read or is not UTF-8, naming the first byte that
    is not."""
    name = str(path)
    try:
        with open(path, "rb") as f:
            data = f.read(MAX_SCENARIO_BYTES + 1)
    except OSError as error:
        raise InputError("cannot read scenario " + name + ": "
                         + (error.strerror or str(error))) from None
    if len(data) > MAX_SCENARIO_BYTES:
        raise InputError("cannot read scenario " + name + ": larger than "
                         + str(MAX_SCENARIO_BYTES >> 20) + " MiB, the most a scenario may hold")
    try:
        return data.decode("utf-8")
    except UnicodeDecodeError as error:
        raise InputError(f"cannot read scenario {name}: byte 0x{data[error.start]:02x} at offset "
                         f"{error.start} is not UTF-8") from None


def scenario_document(scenario, text=None):
    """The scenario as a dict, from a path (or its `text`, read already), a JSON text or a dict."""
    if isinstance(scenario, dict):
        return scenario
    if text is None:
        text = read_scenario_text(scenario) if _is_path(scenario) else scenario
    try:
        return json.loads(text)
    except ValueError as error:
        raise InputError("scenario: " + str(error)) from None


def run(scenario, lib=None, stop_on_error=False):
    """Runs a scenario (a path, a JSON text or a dict) with the su55 command, as `su55 run
    --json` runs it, and gives the Run. `lib` is a Library (default su55.load())."""
    if lib is None:
        from .library import load
        lib = load()
    # With --stop-on-error the command ends a run that met an error with exit status 3, after
    # writing the steps it ran.
    extra, accept = (["--stop-on-error"], (0, 3)) if stop_on_error else ([], (0,))
    # A file is read once here: a regular one the command reads again by its name (its messages
    # name it); a FIFO or a device, which cannot be read twice, the command is handed as text.
    path_text = read_scenario_text(scenario) if _is_path(scenario) else None
    document = scenario_document(scenario, path_text)
    if path_text is not None and os.path.isfile(scenario):
        text = run_command(lib, "run", str(scenario), "--json", *extra, accept=accept)
    elif path_text is not None:
        text = run_command(lib, "run", "-", "--json", *extra, accept=accept, stdin=path_text)
    else:
        text = run_command(lib, "run", "-", "--json", *extra, accept=accept,
                           stdin=scenario if isinstance(scenario, str) else json.dumps(document))
    return Run(json.loads(text), document)


class Run:
    """A scenario's run as the command gives it: `columns` (the labels, in order), the values of
    each column as a float array (`run["P"]`, NaN where the cell holds no number), `marks[label]`
    (the command's text where a cell holds no number: "not written", "not set", or None where
    the instance was not called at that step; "" where it holds a number), `messages` (dicts:
    step, time, instance, code, lines), `title`, `time_unit` (the scenario's, None where it
    names none), `integral` (the labels of the columns of whole numbers: the step and the
    statuses), `rows` (the command's rows as they came), and `scenario` (the document run). A
    derivative column ("ramp.dK/dPbound") is a column like any other."""

    def __init__(self, document, scenario=None):
        self.document = document
        self.scenario = scenario
        self.title = document.get("title", "")
        self.time_unit = document.get("time_unit")
        self.columns = list(document["columns"])
        self.rows = document["rows"]
        self.messages = list(document.get("messages", []))
        self.values = {}
        self.marks = {}
        self.integral = set()
        for k, label in enumerate(self.columns):
            cells = [row[k] for row in self.rows]
            numbers = [c if isinstance(c, (int, float)) and not isinstance(c, bool) else np.nan
                       for c in cells]
            self.values[label] = np.array(numbers, dtype=float)
            self.marks[label] = np.array(["" if isinstance(c, (int, float)) else c
                                          for c in cells], dtype=object)
            # The command writes whole-number columns (the step, statuses) as JSON integers
            # and every REAL with a fraction or an exponent.
            kinds = {type(c) for c in cells if isinstance(c, (int, float))
                     and not isinstance(c, bool)}
            if kinds == {int}:
                self.integral.add(label)

    def __getitem__(self, label):
        try:
            return self.values[label]
        except KeyError:
            raise KeyError(label + " (columns: " + ", ".join(self.columns) + ")") from None

    def __len__(self):
        return len(self.rows)

    @property
    def time(self):
        return self.values["time"]

    def as_array(self):
        """The run as a numpy structured array, one float field per column."""
        array = np.empty(len(self.rows), dtype=[(label, float) for label in self.columns])
        for label in self.columns:
            array[label] = self.values[label]
        return array

    def to_pandas(self):
        """The run as a pandas DataFrame: the integral columns (the step, statuses) as integers
        (pandas' nullable Int64 where a cell holds no number), the others as floats, NaN where a
        cell holds no number; the marks stay in `marks`. Needs pandas (Debian's
        python3-pandas)."""
        try:
            import pandas
        except ImportError:
            raise ImportError("to_pandas needs pandas: install Debian's python3-pandas, or "
                              "use run.as_array()") from None
        columns = {}
        for label in self.columns:
            values = self.values[label]
            if label not in self.integral:
                columns[label] = values
            elif np.isnan(values).any():
                columns[label] = pandas.array([None if np.isnan(v) else int(v) for v in values],
                                              dtype="Int64")
            else:
                columns[label] = values.astype(np.int64)
        return pandas.DataFrame(columns)

    def __repr__(self):
        """A short summary: the title, the steps and their times, the columns, the messages."""
        title = self.title if len(self.title) <= 60 else self.title[:57].rstrip() + "..."
        shown = [c for c in self.columns if c not in ("step", "time")]
        listed = ", ".join(shown[:6]) + (", ... (" + str(len(shown) - 6) + " more)"
                                         if len(shown) > 6 else "")
        times = ""
        if len(self):
            unit = " " + self.time_unit if self.time_unit else ""
            times = (" at " + format_exact(self.time[0]) + " to "
                     + format_exact(self.time[-1]) + unit)
        count = len(self.messages)
        return ("su55.Run(" + repr(title) + ", " + str(len(self)) + " step"
                + ("" if len(self) == 1 else "s") + times + "; " + str(len(shown)) + " column"
                + ("" if len(shown) == 1 else "s") + (": " + listed if shown else "") + "; "
                + (str(count) + " message" + ("" if count == 1 else "s") if count
                   else "no messages") + ")")
