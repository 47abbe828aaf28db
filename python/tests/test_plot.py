"""The pictures: each is drawn from calls of the library with its axes named from the catalogue,
and `python3 -m su55 plot` writes PNG and SVG."""

import json
import subprocess
import sys

import matplotlib
import pytest

matplotlib.use("Agg")

from su55 import plot  # noqa: E402


def labels(figure):
    """Every axis label, with the line breaks of wrapped labels read as blanks."""
    texts = [ax.get_xlabel() for ax in figure.axes] + [ax.get_ylabel() for ax in figure.axes]
    return [" ".join(t.split()) for t in texts]


@pytest.mark.parametrize("name", sorted(n for n in plot.PICTURES if n != "cycle"))
def test_each_picture_names_its_axes_from_the_catalogue(lib, name):
    figure = plot.PICTURES[name](lib)
    texts = labels(figure)
    procedures = {"spline": ["CBCSPLN"], "dead-band": ["SPDBAND"], "step-delay": ["ATDLY"],
                  "limiter": ["SPLIM"], "heat-transfer": ["PESTHTC", "PESTHW"]}[name]
    for short in procedures:
        p = lib.procedure(short)
        assert p.outputs[0].label in texts, (p.outputs[0].label, texts)
        assert any(a.label in texts for a in p.inputs), texts


def test_spline_picture_shows_the_extrapolated_value(lib):
    figure = plot.spline(lib)
    texts = [t.get_text() for ax in figure.axes for t in ax.texts]
    assert any(t.startswith("\u22120.0328 at") for t in texts), texts


def test_scenario_from_the_commands_json(lib, command, tmp_path):
    run, scenario = plot.demo_run(lib)
    figure = plot.demo_cycle(lib, run, scenario)
    assert len(figure.axes) == len(plot.DEMO_PANELS)
    legends = [" ".join(t.get_text().split()) for ax in figure.axes
               for t in ax.get_legend().get_texts()]
    assert "P: " + plot.DEMO_QUANTITIES["P"] in legends
    # Quantities by what they are in the model, never the procedure's description text.
    for procedure in lib.procedures:
        for output in procedure.outputs:
            assert not any(output.meaning in legend for legend in legends), output.meaning
    # Every panel names its quantity and unit; time in the scenario's unit.
    for ax in figure.axes:
        assert "[" in ax.get_ylabel() and ax.get_ylabel().rstrip().endswith("]"), ax.get_ylabel()
    assert figure.axes[-1].get_xlabel() == "time [s]"
    # The step delay's staircase is drawn as steps, not as slopes between the samples.
    (delay_line,) = [line for line in figure.axes[-1].get_lines()
                     if line.get_label().startswith("delay")]
    assert delay_line.get_drawstyle() == "steps-post"
    (tmp_path / "run.json").write_text(json.dumps(run))
    (tmp_path / "scenario.json").write_text(json.dumps(scenario))
    done = subprocess.run([sys.executable, "-m", "su55", "--library", str(lib.path), "plot",
                           "run", str(tmp_path / "run.json"), "--scenario",
                           str(tmp_path / "scenario.json"), "--panel", "P,SPband", "--panel",
                           "delay", "-o", str(tmp_path / "run.svg")], capture_output=True,
                          text=True, env=_environment(lib))
    assert done.returncode == 0, done.stderr
    assert (tmp_path / "run.svg").read_text().lstrip().startswith("<?xml")


@pytest.mark.parametrize("suffix, signature", [(".png", b"\x89PNG"), (".svg", b"<?xml")])
def test_command_writes_png_or_svg(lib, tmp_path, suffix, signature):
    out = tmp_path / ("limiter" + suffix)
    done = subprocess.run([sys.executable, "-m", "su55", "--library", str(lib.path), "plot",
                           "limiter", "-o", str(out)], capture_output=True, text=True,
                          env=_environment(lib))
    assert done.returncode == 0, done.stderr
    assert out.read_bytes().startswith(signature)


@pytest.mark.parametrize("arguments, start", [
    (["plot", "limiter", "-o", "{tmp}/x.jpg"], "su55: error: cannot write "),
    (["plot", "nothing"], "su55: error: argument picture: invalid choice: 'nothing'"),
    (["plot", "run"], "su55: error: plot run needs the output of su55 run --json"),
    (["call", "KRCALX", "1"], "su55: error: unknown procedure 'KRCALX'; closest: SU55IF_KRCALC"),
])
def test_command_errors_are_one_line(lib, tmp_path, arguments, start):
    done = subprocess.run([sys.executable, "-m", "su55", "--library", str(lib.path)]
                          + [a.format(tmp=tmp_path) for a in arguments], capture_output=True,
                          text=True, env=_environment(lib))
    assert done.returncode == 2 and done.stdout == ""
    assert done.stderr.startswith(start), done.stderr
    assert done.stderr.count("\n") == 1


def _environment(lib):
    import os
    from pathlib import Path
    import su55
    env = dict(os.environ)
    env["PYTHONPATH"] = str(Path(su55.__file__).resolve().parent.parent)
    if lib.catalogue.path:
        env["SU55_CATALOGUE"] = str(lib.catalogue.path)
    return env


def test_series_from_instances_run_in_python(lib, tmp_path):
    import numpy as np
    delay = lib.instance("ATDLY")
    t = np.arange(0, 60, 0.5)
    out = [delay.call(ti, 10 <= ti < 25)["delay"] for ti in t]
    output = delay.procedure.output(1)
    figure = plot.series(t, {"delay": out, "switch": [float(10 <= ti < 25) for ti in t]},
                         {"delay": output}, panels=[["delay"], ["switch"]])
    legends = [t.get_text() for ax in figure.axes for t in ax.get_legend().get_texts()]
    assert legends == ["delay: " + output.quantity, "switch"]
    assert plot.save(figure, tmp_path / "delay.svg").stat().st_size > 0
    with pytest.raises(Exception, match="there is no column 'x'"):
        plot.series(t, {"delay": out}, panels=[["x"]])


def test_plot_all_writes_every_picture_or_none(lib, tmp_path, monkeypatch):
    def broken(lib):
        raise RuntimeError("this picture cannot be drawn")

    pictures = dict(plot.PICTURES)
    pictures["zzz-broken"] = broken
    monkeypatch.setattr(plot, "PICTURES", pictures)
    with pytest.raises(RuntimeError):
        plot.make_all(lib, tmp_path / "pictures")
    assert list((tmp_path / "pictures").iterdir()) == []


def test_the_cycle_names_units_from_the_catalogue_and_keeps_its_title(lib):
    run, scenario = plot.demo_run(lib)
    figure = plot.demo_cycle(lib, run, scenario)
    ylabels = [" ".join(ax.get_ylabel().split()) for ax in figure.axes]
    assert "heat-transfer coefficient [kW/(m2 K)]" in ylabels, ylabels
    # The delay is in the unit of its clock, which is the time: the scenario's seconds.
    assert "step-change delay [s]" in ylabels, ylabels
    assert " ".join(figure._suptitle.get_text().split()) == run["title"]


def test_the_demos_correlations_stay_within_the_catalogues_ranges(lib):
    """The demo's heat-transfer inputs are in the catalogue's units and give dimensionless
    groups inside the ranges the catalogue gives for every flow of the run."""
    import numpy as np
    run, scenario = plot.demo_run(lib)
    flows = sorted(set(run["rows"][k][run["columns"].index("flow")]
                       for k in range(len(run["rows"]))))
    for name in ("particle", "wall"):
        (instance,) = [i for i in scenario["instances"] if i["name"] == name]
        p = lib.procedure(instance["procedure"])
        fixed = plot.demo_inputs(lib, name)
        for a, v in zip(p.inputs, fixed):
            if v is not None and a.range:
                assert a.range.get("min") is None or v > a.range["min"], (name, a.name, v)
        for flow in flows:
            named = {a.name: flow if v is None else v for a, v in zip(p.inputs, fixed)}
            for group in p.groups:
                value = group.evaluate(named)
                assert np.all(group.within(value)), (name, group.name, flow, value)


def test_series_ticks_steps_and_messages_stay_readable():
    import numpy as np
    t = np.arange(10.0)
    status = [2.0] * 6 + [None] * 4  # a constant status 2; the instance stops after step 5
    messages = [(float(k), 2) for k in range(6)] + [(9.0, -1)]
    figure = plot.series(t, {"a.status": status}, messages=messages, time_label="time [s]")
    (ax,) = figure.axes
    assert [tick for tick in ax.get_yticks() if 1 <= tick <= 3] == [1, 2, 3]
    (line,) = [line for line in ax.get_lines() if line.get_drawstyle() == "steps-post"]
    assert line.get_xdata()[-1] == 5  # ends at the last call, not at the end of the run
    legends = [t.get_text().replace("\n", " ") for t in ax.get_legend().get_texts()]
    assert legends == ["a.status", "1 message, code -1, at 9",
                       "6 messages, code 2, from 0 to 5"]


def test_the_time_unit_is_the_scenarios_never_the_titles(lib):
    document = {"title": "feed 10-20 s", "time": {"step": 1, "steps": 3},
                "instances": [{"name": "c", "procedure": "TEARSCALAR", "inputs": ["time"]}],
                "columns": ["c.y"]}
    import su55
    run = su55.run(document, lib)
    figure = plot.scenario(lib, run)
    assert figure.axes[-1].get_xlabel() == "time [the scenario's time unit]"
    document["time"]["unit"] = "h"
    run = su55.run(document, lib)
    assert run.time_unit == "h"
    assert plot.scenario(lib, run.document).axes[-1].get_xlabel() == "time [h]"


def test_a_derivative_column_is_drawn_with_its_unit(lib):
    import su55
    run = su55.run({"time": {"step": 1, "steps": 4},
                    "instances": [{"name": "ramp", "procedure": "KRCALC", "call_type": 4,
                                   "inputs": [1, 2, {"linear": [[0, 3], [3, 6]]}, 7]}],
                    "columns": ["ramp.dK/dPbound"]}, lib)
    figure = plot.scenario(lib, run)
    assert " ".join(figure.axes[0].get_ylabel().split()) == \
        "ramp.dK/dPbound [1/(unit of Pbound)]"
