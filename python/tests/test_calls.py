"""Calls as an engineer makes them: names in any case, inputs by position or name, instances,
answers, sweeps, and error texts and reports that are the su55 command's own."""

import math
import subprocess

import numpy as np
import pytest

import su55

TABLE_X = [0, 20, 40, 60, 80, 100]
TABLE_Y = [0, 0.08, 0.25, 0.5, 0.78, 1.0]


# Every function of the package that takes a procedure's name, each giving back what shows the
# procedure it found (the trace reader keys its own way; its tests hold it).
NAMED = {
    "Library.procedure": lambda lib, name: lib.procedure(name).name,
    "Catalogue.find": lambda lib, name: lib.catalogue.find(name).name,
    "Catalogue[]": lambda lib, name: lib.catalogue[name].name,
    "Library.instance": lambda lib, name: lib.instance(name).procedure.name,
    "Library.call": lambda lib, name: lib.call(name, TABLE_X, TABLE_Y, 35).procedure.name,
    "Library.sweep": lambda lib, name: lib.sweep(name, TABLE_X, TABLE_Y, [5, 35]).procedure.name,
    "su55.layout": lambda lib, name: su55.layout(name, [6, 6, 1], lib.catalogue),
}


def found_spline(lib, function):
    """What NAMED[function] gives for the spline, found by its row rather than by a name."""
    if function == "su55.layout":
        row = next(p for p in lib.procedures if p.name == "SU55IF_CBCSPLN").raw
        return su55.layout(row, [6, 6, 1])
    return "SU55IF_CBCSPLN"


@pytest.mark.parametrize("function", sorted(NAMED))
@pytest.mark.parametrize("name", ["CBCSPLN", "cbcspln", "SU55IF_CBCSPLN", "su55if_CbcSpln"])
def test_procedure_names_in_any_case_with_or_without_prefix(lib, function, name):
    assert NAMED[function](lib, name) == found_spline(lib, function)


def test_an_unknown_name_names_the_closest(lib):
    for function in NAMED.values():
        with pytest.raises(su55.InputError, match="unknown procedure 'CBCSPLM'; closest: "
                           "SU55IF_CBCSPLN"):
            function(lib, "CBCSPLM")


def test_layout_by_name_finds_the_catalogue_itself(lib):
    """Without a catalogue the name is looked up in the one su55.load_catalogue() finds."""
    by_row = su55.layout(lib.procedure("CBCSPLN"), [6, 6, 1])
    assert su55.layout("CBCSPLN", [6, 6, 1]) == by_row
    assert (by_row.derivative_columns, by_row.input_offsets) == (13, (1, 7, 13))


@pytest.mark.parametrize("args, kwargs", [
    ((1, 2, 3, 7), {}),
    ((), dict(Pstart=1, Pend=2, Pbound=3, stage=7)),
    ((1, 2), dict(pbound=3, STAGE=7)),
])
def test_inputs_by_position_or_name(lib, args, kwargs):
    r = lib.call("KRCALC", *args, call_type=4, **kwargs)
    assert r["K"] == 0.5 and r.K == 0.5 and r.outputs["k"] == 0.5
    assert r.status == 1 and r.status_text == "1 (success)"
    d = r.derivatives
    assert d.rows == ("K",) and d.columns == ("Pstart", "Pend", "Pbound", "stage")
    assert [d["K", c] for c in d.columns] == [0.25, -0.5, 0.25, 0]
    assert np.array_equal(np.asarray(d), [[0.25, -0.5, 0.25, 0]])


def test_status_not_set_and_derivatives_not_written_are_distinct(lib):
    r = lib.call("SPLIM", 0.5, 0, 1)
    assert r.status is None and r.status_text == "not set"
    assert not r.derivatives.any_written()
    assert r.derivatives.values.mask.all()
    partial = lib.call("KRCALC", 1, 2, 3, 7, call_type=3, derivative_shape=(2, 4))
    assert partial.derivatives.written.tolist() == [[True] * 4, [False] * 4]
    assert partial.derivatives.rows == ("K", "row 2")


def test_vector_outputs_are_arrays(lib):
    r = lib.call("FRACCALC", [-1, 3])
    assert isinstance(r["y"], np.ndarray) and r["y"].tolist() == [0.25, 0.75]


def test_limiter_slope_uses_the_output_variables_entry_value(lib):
    r = lib.call("SPLIM", v=0, lo=1, hi=5, call_type=4, outputs=[2.0])
    assert r["y"] == 1
    assert r.derivatives.values[0].tolist() == [0.5, 1.0, 0.0]


# Outputs the procedure did not write keep the output variable's value and are named in `written`,
# whether the procedure reads its outputs on entry (the limiter, called twice) or not.
@pytest.mark.parametrize("name, args, call_type, entry, value, written", [
    ("SPLIM", (0.5, 0, 1), math.nan, [9.0], 9.0, False),
    ("SPLIM", (0.5, 0, 1), 3, [9.0], 9.0, False),
    ("SPLIM", (2, 1, 3), 4, [2.0], 2.0, True),  # written, though equal to the entry value
    ("SPLIM", (0, 1, 5), 0, [9.0], 1.0, True),
    ("TEARVECTOR1D", ([1, 2, 3],), 3, [[7, 8]], [7, 8, 0], [False] * 3),
    ("TEARVECTOR1D", ([1, 2, 3],), 1, [[7, 8]], [7, 8, 0], [False] * 3),
    ("TEARVECTOR1D", ([1, 2, 3],), 4, [[7, 8]], [1, 2, 3], [True] * 3),
])
def test_outputs_not_written_are_told_apart(lib, name, args, call_type, entry, value, written):
    inst = lib.instance(name, outputs=entry)
    r = inst.call(*args, call_type=call_type)
    assert np.array_equal(r["y"], value) and np.array_equal(r.written["Y"], written)
    assert np.array_equal(inst.outputs["y"], np.atleast_1d(value))
    legend = "  (~: not written, the output variable keeps its value)\n"
    assert (legend in r.report()) == (not np.all(written))
    if not np.any(written):
        assert "  y     " + ", ".join(["~"] * np.size(written)) + "\n" + legend in r.report()


def test_a_sweep_names_the_outputs_not_written(lib):
    kept = lib.sweep("SPLIM", [0.5, 2], 0, 1, call_type=math.nan, outputs=[9.0])
    assert kept["y"].tolist() == [9, 9] and kept.written["y"].tolist() == [False, False]
    limited = lib.sweep("SPLIM", [0.5, 2], 0, 1, outputs=[9.0])
    assert limited["y"].tolist() == [0.5, 1] and limited.written["y"].tolist() == [True, True]
    slopes = lib.sweep("KRCALC", [1, 1.5], 2, 3, 7, call_type=3)
    assert not slopes.written["K"].any() and slopes.derivatives.written.all()


def test_text_inputs(lib):
    args = ["Yes", "No", 1, 0, 3, 120, 0.5, 0.2, 0.3, 0, 0.1, "Direct"]
    r = lib.call("SPMANW", *args)
    assert [r.outputs[a.name] for a in r.procedure.outputs] == [0, 100, 0.5]
    assert [q.code for q in r.requests] == [31, 35]
    lower = lib.call("SPMANW", *(["yes"] + args[1:]))
    assert lower.outputs[r.procedure.outputs[1].name] == 120  # the option is case-sensitive


def test_instance_keeps_workspace_and_outputs(lib):
    delay = lib.instance("ATDLY")
    sequence = [(0, 0, 0), (10, 1, 0), (25, 0, 15), (40, 0, 15), (41, 0, 30), (55, 0, 45),
                (60, 1, 0)]
    for clock, switch, expected in sequence:
        r = delay.call(clock, switch)
        assert r.outputs[r.procedure.outputs[0].name] == expected, clock
        assert r.status == 1
    assert delay.workspace.tolist()[:3] == [60, 0, 0]


def test_answers_per_library_instance_and_call(lib):
    band = lib.instance("SPDBAND", time=1.0)
    band.call(5, 5, 1, 1, 5, call_type=1)  # holds 5
    held = band.call(7, 5, 1, 1, 5)
    assert held["y"] == 5
    assert held.requests == [su55.Request(31, 2, 1, 1.0)]
    # The same time again, from the call's answer: no advance; x outside gives v.
    outside = band.call(9, 5, 1, 1, 7, answers={31: (2, 1.0)})
    assert outside["y"] == 9
    # A later time from an answer function: the step advances and holds the last v, 9.
    asked = []
    later = band.call(11, 5, 1, 1, 5, answers={31: lambda code: asked.append(code) or 3.0})
    assert asked == [31] and later["y"] == 9
    refused = band.call(11, 5, 1, 1, 5, answers={31: "refuse"})
    assert refused.requests == [su55.Request(31, -1, None, None)]
    mode = lib.call("SPRMOD", run_mode=2)
    assert mode["run_mode"] == 2 and mode.requests == [su55.Request(18, 1, 2, 2.0)]
    other = su55.load(answers={18: su55.Answer(kind=5, integer=-3)})
    assert other.call("SPRMOD")["run_mode"] == -3


def test_sweep_equals_single_calls(lib):
    q = np.linspace(-10, 110, 25)
    sweep = lib.sweep("CBCSPLN", TABLE_X, TABLE_Y, q, call_type=4)
    assert sweep.swept == ("q",) and len(sweep) == q.size
    assert sweep.derivatives.values.shape == (q.size, 1, 13)
    for i, qi in enumerate(q):
        one = lib.call("CBCSPLN", TABLE_X, TABLE_Y, qi, call_type=4)
        assert sweep["value"][i] == one["value"]
        assert (sweep.status[i] if not np.ma.is_masked(sweep.status[i]) else None) == one.status
        assert sweep.derivatives.values[i, 0, -1] == one.derivatives.values[0, -1]
        assert sweep.messages[i] == one.messages
    assert math.isclose(lib.call("CBCSPLN", TABLE_X, TABLE_Y, -10)["value"], -0.03278708133971292)


def test_sweep_broadcasts_several_inputs(lib):
    sweep = lib.sweep("SPLIM", v=[0, 2, 9], lo=[1, 1, 1], hi=5)
    assert sweep["y"].tolist() == [1, 2, 5]
    with pytest.raises(su55.InputError, match="same number of values"):
        lib.sweep("SPLIM", v=[0, 2, 9], lo=[1, 1], hi=5)
    with pytest.raises(su55.InputError, match="a sweep needs a scalar input"):
        lib.sweep("SPLIM", 1, 2, 3)


# Each row: the arguments of `su55 call` and the same call from Python.
ERRORS = [
    (["FOO", "1"], lambda lib: lib.call("FOO", 1)),
    (["KRCALX", "1", "2", "3", "4"], lambda lib: lib.call("KRCALX", 1, 2, 3, 4)),
    (["KRCALC", "1", "2"], lambda lib: lib.call("KRCALC", 1, 2)),
    (["SPRMOD", "1"], lambda lib: lib.call("SPRMOD", 1)),
    (["KRCALC", "1", "2", "abc", "7"], lambda lib: lib.call("KRCALC", 1, 2, "abc", 7)),
    (["KRCALC", "1", "2", "1e999", "7"], lambda lib: lib.call("KRCALC", 1, 2, "1e999", 7)),
    (["KRCALC", "1,2", "2", "3", "7"], lambda lib: lib.call("KRCALC", "1,2", 2, 3, 7)),
    (["CBCSPLN", "0,1,2", "0,1", "0.5"], lambda lib: lib.call("CBCSPLN", [0, 1, 2], [0, 1], .5)),
    (["SPMANW", "Y" * 41] + ["0"] * 10 + ["Direct"],
     lambda lib: lib.call("SPMANW", "Y" * 41, *[0] * 10, "Direct")),
    (["KRCALC", "1", "2", "3", "7", "--workspace", "1"],
     lambda lib: lib.call("KRCALC", 1, 2, 3, 7, workspace=[1])),
]


@pytest.mark.parametrize("arguments, python", ERRORS, ids=[" ".join(e[0])[:30] for e in ERRORS])
def test_errors_read_as_the_commands(lib, command, arguments, python):
    done = subprocess.run([command, "call", *arguments, "--library", str(lib.path)],
                          capture_output=True, text=True)
    assert done.returncode == 2 and done.stdout == ""
    expected = done.stderr.strip()
    assert expected.startswith("su55: error: ")
    with pytest.raises(su55.InputError) as error:
        python(lib)
    assert "su55: error: " + str(error.value) == expected


def test_python_only_mistakes_name_the_inputs(lib):
    with pytest.raises(su55.InputError, match=r"SU55IF_KRCALC has no input 'P' \(Pstart, Pend, "
                                              r"Pbound, stage\)"):
        lib.call("KRCALC", 1, 2, 3, P=7)
    with pytest.raises(su55.InputError, match="input Pstart is given twice"):
        lib.call("KRCALC", 1, 2, 3, 7, pstart=1)
    with pytest.raises(su55.InputError, match="missing input 'stage'"):
        lib.call("KRCALC", 1, 2, pbound=3)
    with pytest.raises(su55.InputError, match="has no output 'X'"):
        lib.call("KRCALC", 1, 2, 3, 7)["X"]


def test_a_missing_library_is_named(tmp_path):
    with pytest.raises(su55.LibraryError, match="cannot load library .*nothing.so"):
        su55.load(tmp_path / "nothing.so")


# Each row: the arguments of `su55 call`, whose text report the Python report repeats.
REPORTS = [
    ["KRCALC", "1", "2", "0.5", "7", "-c", "4"],
    ["KRCALC", "1", "3", "2", "3.5"],
    ["CBCSPLN", "0,20,40,60,80,100", "0,0.08,0.25,0.5,0.78,1", "-10", "-c", "4"],
    ["TEARVECTOR1D", "1,nan,-3", "-c", "3"],
    ["ATDLY", "25", "0", "-c", "4"],
    ["SIMINFO", "--time", "2.5", "--step", "0.5"],
    ["SPRMOD", "--run-mode", "2"],
    ["SPDBAND", "7", "5", "1", "1", "5.5", "--time", "1"],
    ["SPMANW", "Yes", "Yes", "1", "0", "3", "120", "0.5", "0.2", "0.3", "0", "0.1", "Direct"],
    ["PESTHW", "10", "0", "1", "1", "1", "1", "0.99168567", "1"],
    ["SPRMOD", "-a", "18=refuse"],
    ["SPLIM", "0.5", "0", "1", "-c", "nan"],
    ["SPLIM", "2", "1", "3", "-c", "4"],
]


@pytest.mark.parametrize("arguments", REPORTS, ids=[" ".join(a)[:30] for a in REPORTS])
def test_report_is_the_commands(lib, command, arguments):
    done = subprocess.run([command, "call", *arguments, "--library", str(lib.path)],
                          capture_output=True, text=True, check=True)
    from su55.__main__ import main
    import contextlib
    import io
    out = io.StringIO()
    with contextlib.redirect_stdout(out):
        assert main(["--library", str(lib.path), "call", *arguments]) == 0
    assert out.getvalue() == done.stdout


def test_output_variables_follow_the_inputs_length(lib):
    tear = lib.instance("TEARVECTOR1D", outputs={"y": [7, 8]})
    # Call type 3 writes no output: the output variables come back as they went in, the new
    # value 0.
    assert tear.call([1, 2, 3], call_type=3)["y"].tolist() == [7, 8, 0]
    assert tear.call([1, 2, 3])["y"].tolist() == [1, 2, 3]
    assert tear.call([4], call_type=3)["y"].tolist() == [1]


def test_workspace_by_slot_name(lib):
    names = [s.name for s in lib.procedure("SIMINFO").workspace]
    r = lib.call("SIMINFO", workspace={names[0]: 0.5, names[1]: 1.0}, time=2.0, step=0.25)
    assert [r.outputs[a.name] for a in r.procedure.outputs] == [0.25, 1.0]
    assert list(r.workspace.values()) == [1.0, 2.0]
    with pytest.raises(su55.InputError, match="has no workspace slot 'nothing'"):
        lib.call("SIMINFO", workspace={"nothing": 1})


def test_a_prepared_call_gives_views_unless_a_copy_is_asked_for(lib):
    inst = lib.instance("TEARVECTOR1D")
    first = inst.call([1, 2, 3], call_type=4)
    kept = inst.call([1, 2, 3], call_type=4, copy=True)
    assert np.shares_memory(first["y"], inst.outputs["y"])
    assert not np.shares_memory(kept["y"], inst.outputs["y"])
    inst.call([7, 8, 9], call_type=4)
    assert first["y"].tolist() == [7, 8, 9]  # a view: the next call wrote it
    assert kept["y"].tolist() == [1, 2, 3] and kept.inputs["x"].tolist() == [1, 2, 3]
    assert np.asarray(kept.derivatives).tolist() == np.eye(3).tolist()
    # Other lengths lay out another frame; the output variables go along, new values 0.
    r = inst.call([5, 6, 7, 8], call_type=3)
    assert r["y"].tolist() == [7, 8, 9, 0] and r.written["y"].tolist() == [False] * 4


def test_a_prepared_call_takes_every_kind_of_number_and_checks_the_rest(lib):
    inst = lib.instance("KRCALC")
    for args in [(1, 2, 3, 7), (1.0, np.float64(2), np.int64(3), True), ("1", "2", "3", "7")]:
        assert inst.call(*args)["K"] == (0.5 if args[3] is not True else 0.5)
    with pytest.raises(su55.InputError, match="SU55IF_KRCALC input Pend: 'x' is not a number"):
        inst.call(1, "x", 3, 7)
    with pytest.raises(su55.InputError, match="takes one value, 2 given"):
        inst.call(1, [2, 3], 3, 7)
    assert inst.call(1, 2, 3, 7)["K"] == 0.5  # the frame is whole after a refused call


def test_a_handler_calling_the_same_instance_again_gets_a_call_of_its_own(lib):
    inst = lib.instance("SPDBAND")
    inst.call(0, 5, 1, 1, 5, call_type=1)
    inner = []

    def answer(code):
        if not inner:
            inner.append(inst.call(9, 5, 1, 1, 20, time=2.0))
        return 1.0

    r = inst.call(3, 5, 1, 1, 20, answers={31: answer})
    assert inner and inner[0]["y"] == 9 and r["y"] == 3
    assert inst.outputs["y"].tolist() == [3]


def test_library_calls_start_afresh_each_time(lib):
    first = lib.call("ATDLY", 5, 1, call_type=4)
    again = lib.call("ATDLY", 5, 1, call_type=4)
    assert first.workspace == again.workspace and first["delay"] == again["delay"]
    assert lib.call("SPLIM", 0.5, 0, 1, call_type=3, outputs=[9.0])["y"] == 9.0
    assert lib.call("SPLIM", 0.5, 0, 1, call_type=3)["y"] == 0.0
