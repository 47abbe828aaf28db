"""Scenarios from Python: su55.run gives the run `su55 run --json` gives, as numpy columns, for a
path, a JSON text and a dict; the demo and the docs' scenarios; sweeps as tables and CSV."""

import json
import math
import os
import subprocess
import threading
from pathlib import Path

import numpy as np
import pytest

import su55

SCENARIOS = sorted((Path(__file__).resolve().parents[2] / "docs" / "scenarios").glob("*.json"))


def command_run(command, lib, path):
    done = subprocess.run([command, "run", str(path), "--json", "--library", str(lib.path)],
                          capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    return json.loads(done.stdout)


def same_cells(run, expected):
    """Every cell of the command's rows in the Run: numbers as values, the rest as marks."""
    assert run.columns == expected["columns"] and len(run) == len(expected["rows"])
    for k, label in enumerate(run.columns):
        for i, row in enumerate(expected["rows"]):
            cell = row[k]
            if isinstance(cell, (int, float)):
                assert run[label][i] == cell and run.marks[label][i] == "", (label, i)
            else:
                assert math.isnan(run[label][i]) and run.marks[label][i] == cell, (label, i)
    assert run.messages == expected["messages"] and run.title == expected["title"]


@pytest.mark.parametrize("path", SCENARIOS, ids=lambda p: p.name)
def test_a_scenario_file_as_the_command_runs_it(lib, command, path):
    expected = command_run(command, lib, path)
    for given in (path, str(path), path.read_text(), json.loads(path.read_text())):
        same_cells(su55.run(given, lib), expected)


def test_the_demo_as_the_command_runs_it(lib, command):
    done = subprocess.run([command, "demo", "--print-scenario"], capture_output=True, text=True)
    scenario = json.loads(done.stdout)
    demo = subprocess.run([command, "demo", "--json", "--library", str(lib.path)],
                          capture_output=True, text=True)
    run = su55.run(scenario, lib)
    same_cells(run, json.loads(demo.stdout))
    # Statuses as the command gives them: 1, 2, 4 where set, marks where not.
    assert set(run["st"][np.isfinite(run["st"])]) <= {1, 2, 4}
    assert run.messages and run.messages[0]["code"] == 2


def test_a_run_as_arrays_and_as_a_data_frame(lib, command):
    run = su55.run(SCENARIOS[0], lib)
    array = run.as_array()
    assert array.dtype.names == tuple(run.columns)
    assert np.array_equal(array["time"], run.time)
    pandas = pytest.importorskip("pandas", reason="needs pandas (Debian's python3-pandas)")
    frame = run.to_pandas()
    assert isinstance(frame, pandas.DataFrame) and list(frame.columns) == run.columns
    assert np.array_equal(frame["time"].to_numpy(), run.time)


def test_whole_number_columns_are_integers_in_pandas(lib):
    pandas = pytest.importorskip("pandas", reason="needs pandas (Debian's python3-pandas)")
    run = su55.run({"time": {"step": 0.5, "steps": 4},
                    "instances": [{"name": "ramp", "procedure": "KRCALC", "at": [0, 1],
                                   "inputs": [1, 2, "time", 7]},
                                  {"name": "copy", "procedure": "TEARSCALAR", "inputs": [2]}],
                    "columns": ["ramp.status", "copy.y"]}, lib)
    assert run.integral == {"step", "ramp.status"}
    frame = run.to_pandas()
    assert frame["step"].dtype == np.int64 and frame["step"].tolist() == [0, 1, 2, 3]
    # Not called at 0.5 and 1.5: no number there, so pandas' nullable integers.
    assert str(frame["ramp.status"].dtype) == "Int64"
    assert frame["ramp.status"].isna().tolist() == [False, True, False, True]
    assert frame["ramp.status"][0] == 4 and frame["copy.y"].dtype == np.float64


def test_a_derivative_column_is_the_element_the_procedure_writes(lib):
    (path,) = [p for p in SCENARIOS if p.name == "valve-slope.json"]
    run = su55.run(path, lib)
    table = json.loads(path.read_text())["instances"][1]["inputs"]
    for opening, slope in zip(run["opening [%]"], run["slope [1/%]"]):
        one = lib.call("CBCSPLN", table["x"], table["y"], opening, call_type=4)
        assert slope == one.derivatives["value", "q"]


def test_runs_and_sweeps_summarise_themselves_briefly(lib):
    run = su55.run(SCENARIOS[0], lib)
    assert len(repr(run)) < 300 and "\n" not in repr(run)
    assert repr(run).startswith("su55.Run('Dead band") and "13 steps at 0 to 60" in repr(run)
    sweep = lib.sweep("KRCALC", 1, 2, np.linspace(-1, 4, 241), 7)
    assert repr(sweep) == ("su55.SweepResult(SU55IF_KRCALC, call type 0, Pbound over 241 points;"
                           " outputs K; status 1 at 96 points, 2 at 49 points, 4 at 96 points;"
                           " messages at 145 points)")
    assert len(str(sweep).splitlines()) > 241


@pytest.mark.parametrize("scenario, start", [
    ("{", "scenario: "),
    ({"title": "x"}, "su55: "),
    ("no/such/file.json", "cannot read scenario no/such/file.json"),
])
def test_a_bad_scenario_is_one_line(lib, command, scenario, start):
    with pytest.raises(su55.InputError) as caught:
        su55.run(scenario, lib)
    assert str(caught.value).startswith(start) and "\n" not in str(caught.value)


def test_a_fifo_is_read_once_and_run(lib, command, tmp_path):
    # The package reads the FIFO and hands the command its text: nothing waits for a second
    # writer. The run happens on a thread, so that a hang fails the test instead of stopping it.
    fifo = tmp_path / "scenario.fifo"
    os.mkfifo(fifo)
    text = SCENARIOS[0].read_text()
    writer = threading.Thread(target=lambda: fifo.write_text(text), daemon=True)
    writer.start()
    done = {}
    runner = threading.Thread(target=lambda: done.update(run=su55.run(fifo, lib)), daemon=True)
    runner.start()
    runner.join(120)
    assert "run" in done, "su55.run of a FIFO did not finish"
    same_cells(done["run"], command_run(command, lib, SCENARIOS[0]))


def test_undecodable_input_names_the_byte(lib, tmp_path):
    path = tmp_path / "latin1.json"
    path.write_bytes('{"title": "café"}'.encode("latin-1"))
    with pytest.raises(su55.InputError) as caught:
        su55.run(path, lib)
    assert str(caught.value) == (f"cannot read scenario {path}: byte 0xe9 at offset 14 is not "
                                 "UTF-8")


def test_a_sweep_prints_as_a_table_and_writes_csv(lib, tmp_path):
    sweep = lib.sweep("SPLIM", [0, 1, 2], 0.5, 1.5)
    lines = str(sweep).splitlines()
    assert lines[0] == "SU55IF_SPLIM, call type 0: v over 3 points"
    assert lines[2].split() == ["point", "v", "y", "status"]
    assert [line.split() for line in lines[3:6]] == [["0", "0", "0.5", "-"],
                                                      ["1", "1", "1", "-"],
                                                      ["2", "2", "1.5", "-"]]
    text = sweep.to_csv(tmp_path / "sweep.csv")
    assert (tmp_path / "sweep.csv").read_text() == text
    assert text.splitlines() == ["point,v,y,status", "0,0,0.5,not set", "1,1,1,not set",
                                 "2,2,1.5,not set"]
    kept = lib.sweep("SPLIM", [0, 1], 0.5, 1.5, call_type=math.nan).to_csv()
    assert kept.splitlines()[1] == "0,0,not written,not set"


@pytest.mark.parametrize("arguments", [
    ["CBCSPLN", "0,20,40,60,80,100", "0,0.08,0.25,0.5,0.78,1", "0:100", "-n", "6", "-c", "4"],
    ["KRCALC", "1", "2", "-1:4", "7", "-n", "6", "-c", "3"],
    ["SPLIM", "0:2", "0.5", "1.5", "-n", "5", "-c", "4"],
    ["KRCALC", "1", "2", "-1:4", "7", "-n", "6"],
])
def test_a_sweeps_csv_is_the_commands(lib, command, arguments):
    """The same points, columns (the derivative of each output value with respect to the swept
    input for call types 3 and 4) and cells as `su55 sweep --csv -`."""
    done = subprocess.run([command, "sweep", *arguments, "--csv", "-", "--library",
                           str(lib.path)], capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    name, rest = arguments[0], arguments[1:]
    count, call_type = int(rest[rest.index("-n") + 1]), 0.0
    if "-c" in rest:
        call_type = float(rest[rest.index("-c") + 1])
    inputs = [a for a in rest[:rest.index("-n")]]
    values = []
    for text in inputs:
        if ":" in text:
            low, high = map(float, text.split(":"))
            values.append(np.linspace(low, high, count))
        else:
            values.append([float(v) for v in text.split(",")] if "," in text else float(text))
    sweep = lib.sweep(name, *values, call_type=call_type)
    assert sweep.to_csv() == done.stdout
