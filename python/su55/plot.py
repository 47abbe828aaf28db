"""Pictures of what the procedures do, drawn with matplotlib from calls of the library. Axes are
named by the catalogue's meaning and unit of each argument. Every function returns a
matplotlib Figure (made without pyplot, so no display is needed); `save(figure, path)` writes
PNG or SVG by the file's extension."""

import json
import os
import re
import shutil
import tempfile
import textwrap
from dataclasses import replace
from pathlib import Path

import numpy as np
from matplotlib.figure import Figure
from matplotlib.ticker import FormatStrFormatter, LogLocator, NullFormatter

from .catalogue import Argument
from .errors import InputError


_BLUE, _ORANGE, _GREEN, _RED, _GREY = "#1f77b4", "#ff7f0e", "#2ca02c", "#d62728", "#7f7f7f"


def _figure(width=7.5, height=4.2):
    figure = Figure(figsize=(width, height), dpi=100, layout="constrained")
    return figure


def _style(ax):
    ax.grid(True, color="#dddddd", linewidth=0.6)
    ax.set_axisbelow(True)
    for side in ("top", "right"):
        ax.spines[side].set_visible(False)


def _wrap(text, width):
    return textwrap.fill(text, width, break_long_words=False)


def _labels(ax, x=None, y=None, width=None):
    """Axis labels, wrapped so that a long meaning stays inside the figure."""
    if x is not None:
        ax.set_xlabel(_wrap(x, 70))
    if y is not None:
        ax.set_ylabel(_wrap(y, width or 40))


def _caption(figure, procedure):
    figure.suptitle(procedure.name + ": " + procedure.summary, fontsize=11)


def save(figure, path):
    """Writes the figure; the format follows the extension (.png or .svg)."""
    path = Path(path)
    kind = path.suffix.lower().lstrip(".")
    if kind not in ("png", "svg"):
        raise InputError("cannot write " + str(path) + ": the picture must end in .png or .svg")
    metadata = {"Software": None} if kind == "png" else {"Date": None, "Creator": None}
    figure.savefig(path, format=kind, dpi=110, metadata=metadata)
    return path


def spline(lib, x=None, y=None, query=None, extend=0.2):
    """The natural cubic spline through a table (default: the demo's valve table), with its
    extrapolation beyond the table's ends, and the derivative the procedure gives (none outside
    the table: status 2)."""
    p = lib.procedure("CBCSPLN")
    if x is None or y is None:
        table = demo_inputs(lib, "valve")
        x = table[0] if x is None else x
        y = table[1] if y is None else y
    x = np.asarray(x, dtype=float)
    y = np.asarray(y, dtype=float)
    span = x[-1] - x[0]
    if query is None:
        query = np.linspace(x[0] - extend * span, x[-1] + extend * span, 481)
    sweep = lib.sweep(p, x, y, query, call_type=4)
    value = sweep.outputs[p.outputs[0].name]
    slope = sweep.derivatives.values[:, 0, -1].filled(np.nan)
    inside = (query >= x[0]) & (query <= x[-1])
    status = sweep.status.filled(0)

    figure = _figure(7.5, 5.2)
    top, bottom = figure.subplots(2, 1, sharex=True, height_ratios=[3, 1.4])
    for ax in (top, bottom):
        _style(ax)
        ax.axvspan(query[0], x[0], color="#f2f2f2", zorder=0)
        ax.axvspan(x[-1], query[-1], color="#f2f2f2", zorder=0)
    top.plot(query[inside], value[inside], color=_BLUE, linewidth=2, label="spline in the table")
    for part in (query < x[0], query > x[-1]):
        top.plot(query[part], value[part], color=_ORANGE, linewidth=2, linestyle="--",
                 label="end piece extrapolated" if part[0] else None)
    top.plot(x, y, "o", color="black", markersize=5, label="table points", zorder=5)
    probe = x[0] - 0.1 * span
    at_probe = lib.call(p, x, y, probe)[p.outputs[0].name]
    top.annotate(f"{at_probe:.4f} at {p.inputs[2].name} = {probe:g}".replace("-", "\u2212"),
                 (probe, at_probe), xytext=(-30, 34), textcoords="offset points",
                 arrowprops=dict(arrowstyle="->", color=_GREY), fontsize=9, ha="left")
    top.plot([probe], [at_probe], "o", color=_ORANGE, markersize=5)
    _labels(top, y=p.outputs[0].label)
    top.legend(loc="upper left", fontsize=9, frameon=False)

    failed = status == 2
    bottom.plot(query, np.where(failed, np.nan, slope), color=_GREEN, linewidth=1.6,
                label="finite-difference slope (call type 3)")
    bottom.plot(query, np.where(failed, 0.0, np.nan), color=_RED, linewidth=2.5,
                label="no scheme fits: 0, status 2")
    bottom.set_ylabel("d " + p.outputs[0].name + " / d " + p.inputs[2].name + "\n[unit of "
                      + p.outputs[0].name + " / unit of " + p.inputs[2].name + "]")
    _labels(bottom, x=p.inputs[2].label)
    bottom.legend(loc="upper left", fontsize=8, frameon=False)
    _caption(figure, p)
    return figure


def dead_band(lib, reference=0.0, half_width=1.0, incoming=1.0, held=0.0):
    """The dead band's transfer curve: the output against the watched quantity for one incoming
    value and one held value, with close-ups of the blend zones at the band's edges."""
    p = lib.procedure("SPDBAND")
    a, w, v, h = reference, half_width, incoming, held

    def curve(xs, upper):
        instance = lib.instance(p)
        instance.call(h, a, w, upper, a, call_type=1)  # the held value comes from here
        # A later step (request 31 rises above 0) takes it over; each point starts there.
        return instance.sweep(v, a, w, upper, xs, time=1.0).outputs[p.outputs[0].name]

    figure = _figure(8.2, 4.4)
    grid = figure.add_gridspec(2, 2, width_ratios=[1.7, 1])
    main = figure.add_subplot(grid[:, 0])
    lower = figure.add_subplot(grid[0, 1])
    upper = figure.add_subplot(grid[1, 1])
    xs = np.linspace(a - 2 * w, a + 2 * w, 2001)
    for ax in (main, lower, upper):
        _style(ax)
    main.plot(xs, curve(xs, w), color=_BLUE, linewidth=2)
    main.axvspan(a - w, a + w, color="#e8f0fa", zorder=0, label="band")
    main.axhline(h, color=_GREY, linewidth=0.8, linestyle=":")
    main.axhline(v, color=_GREY, linewidth=0.8, linestyle=":")
    main.text(a, h + 0.04 * (v - h), "held value", ha="center", va="bottom", fontsize=9)
    main.text(a - 1.5 * w, v - 0.04 * (v - h), "incoming " + p.inputs[0].name, ha="center",
              va="top", fontsize=9)
    _labels(main, x=p.inputs[4].label)
    _labels(main, y=p.outputs[0].label)
    main.set_title(f"{p.inputs[1].name} = {a:g}, {p.inputs[2].name} = {p.inputs[3].name} = {w:g}",
                   fontsize=9)

    zone = 0.01 * w
    for ax, edge, sign, name in ((lower, a - w, 1, "lower"), (upper, a + w, -1, "upper")):
        lo, hi = sorted((edge - sign * 0.5 * zone, edge + sign * 1.6 * zone))
        zoom = np.linspace(lo, hi, 801)
        ax.axvspan(min(edge, edge + sign * zone), max(edge, edge + sign * zone),
                   color="#fdebd3", zorder=0)
        ax.plot(zoom, curve(zoom, w), color=_BLUE, linewidth=1.8)
        ax.set_title(f"{name} blend zone: the outermost hundredth", fontsize=8)
        ax.set_ylabel(p.outputs[0].name + " [" + p.outputs[0].unit_text + "]", fontsize=8)
        ax.tick_params(labelsize=7)
        ax.ticklabel_format(useOffset=False)
    upper.set_xlabel(p.inputs[4].label, fontsize=8)
    lower.set_xlabel(p.inputs[4].label, fontsize=8)
    _caption(figure, p)
    return figure


def step_delay(lib, times=None, switch=None):
    """The step delay's staircase: the output over time for a switch that is on from 10 to 25
    and from 70 to 80, against the clock."""
    p = lib.procedure("ATDLY")
    described = times is None and switch is None  # the notes below describe this signal
    times = np.arange(0.0, 120.25, 0.25) if times is None else np.asarray(times, dtype=float)
    if switch is None:
        switch = np.where(((times >= 10) & (times < 25)) | ((times >= 70) & (times < 80)), 1.0,
                          0.0)
    instance = lib.instance(p)
    out = np.array([instance.call(t, s)[p.outputs[0].name] for t, s in zip(times, switch)])

    figure = _figure(7.5, 4.6)
    top, bottom = figure.subplots(2, 1, sharex=True, height_ratios=[1, 2.6])
    for ax in (top, bottom):
        _style(ax)
    top.step(times, switch, where="post", color=_GREY, linewidth=1.6)
    top.set_ylabel(p.inputs[1].label)
    top.set_yticks([0, 1])
    bottom.step(times, out, where="post", color=_BLUE, linewidth=2)
    _labels(bottom, x=p.inputs[0].label)
    _labels(bottom, y=p.outputs[0].label)
    notes = (((25, 15), (2, 25), "a fall measures D = 15"),
             ((40.25, 30), (2, 39), "more than D after the fall: n\u00b7D"),
             ((70, 0), (49, 9), "a rise: 0 again"),
             ((80, 10), (84, 2.5), "D = 10"))
    for point, text_at, text in notes if described else ():
        bottom.annotate(text, point, xytext=text_at, fontsize=9,
                        arrowprops=dict(arrowstyle="->", color=_GREY))
    _caption(figure, p)
    return figure


def limiter(lib, lower=1.2, upper=5.5, entry=3.0):
    """The limiter's output against its input, and its derivative with respect to the input:
    0 once the output variable has settled on a limit, a chord slope while it has not."""
    p = lib.procedure("SPLIM")
    v = np.linspace(lower - 0.6 * (upper - lower), upper + 0.6 * (upper - lower), 801)
    out_name = p.outputs[0].name
    settled = lib.sweep(p, v, lower, upper, call_type=0).outputs[out_name]
    moving = lib.sweep(p, v, lower, upper, call_type=3, outputs=[entry])
    chord = moving.derivatives.values[:, 0, 0].filled(np.nan)
    # With the output variable already at the value the procedure gives, the slope is the
    # derivative the solver sees at convergence.
    converged = np.array([lib.call(p, vi, lower, upper, call_type=3, outputs=[yi])
                          .derivatives[out_name, p.inputs[0].name] for vi, yi in zip(v, settled)])

    figure = _figure(7.5, 5.0)
    top, bottom = figure.subplots(2, 1, sharex=True, height_ratios=[2.2, 1.3])
    for ax in (top, bottom):
        _style(ax)
        ax.axvspan(v[0], lower, color="#f2f2f2", zorder=0)
        ax.axvspan(upper, v[-1], color="#f2f2f2", zorder=0)
    top.plot(v, settled, color=_BLUE, linewidth=2)
    top.axhline(lower, color=_GREY, linewidth=0.8, linestyle=":")
    top.axhline(upper, color=_GREY, linewidth=0.8, linestyle=":")
    top.text(v[-1], lower, f"{p.inputs[1].name} = {lower:g}", ha="right", va="bottom",
             fontsize=9)
    top.text(v[0], upper, f"{p.inputs[2].name} = {upper:g}", ha="left", va="top", fontsize=9)
    _labels(top, y=p.outputs[0].label)
    bottom.plot(v, converged, color=_BLUE, linewidth=1.8, label="output variable on the limit")
    bottom.plot(v, chord, color=_ORANGE, linewidth=1.4, linestyle="--",
                label=f"output variable at {entry:g}: chord slope")
    bottom.set_ylim(-1.6, 1.6)
    # The limits are in the unit of v, so the output is too and the slope has none.
    bottom.set_ylabel("d " + out_name + " / d " + p.inputs[0].name + " [-]")
    _labels(bottom, x=p.inputs[0].label)
    bottom.legend(fontsize=8, frameon=False, loc="lower left")
    _caption(figure, p)
    return figure


def heat_transfer(lib, flow=None, particle_inputs=None, wall_inputs=None):
    """The particle and wall heat-transfer coefficients against input 1 of each correlation
    (the flow), the other inputs held at the demo's values (its instances "particle" and
    "wall"). The top axis shows the flow's dimensionless group and the shading where the
    catalogue says the correlation is meant to be used."""
    particle, wall = lib.procedure("PESTHTC"), lib.procedure("PESTHW")
    flow = np.logspace(-4, 1, 501) if flow is None else np.asarray(flow, dtype=float)
    figure = _figure(8.6, 4.3)
    axes = figure.subplots(1, 2)
    for ax, p, fixed, color in ((axes[0], particle,
                                 particle_inputs or demo_inputs(lib, "particle"), _BLUE),
                                (axes[1], wall, wall_inputs or demo_inputs(lib, "wall"), _RED)):
        _style(ax)
        inputs = list(fixed)
        inputs[0] = flow
        values = lib.sweep(p, *inputs).outputs[p.outputs[0].name]
        ax.loglog(flow, values, color=color, linewidth=2)
        ax.yaxis.set_major_locator(LogLocator(subs=(1, 2, 5)))
        ax.yaxis.set_major_formatter(FormatStrFormatter("%g"))
        ax.yaxis.set_minor_formatter(NullFormatter())
        # A peak on a rising curve: the correlation's own pole, shown as it is.
        peaks = [i for i in range(5, len(values) - 5)
                 if values[i] == values[i - 5:i + 6].max()
                 and values[i] > 1.2 * min(values[i - 5], values[i + 5])]
        for i in peaks[:1]:
            ax.annotate("a pole of the\nturbulent term", (flow[i], values[i]), xytext=(18, 4),
                        textcoords="offset points", fontsize=8,
                        arrowprops=dict(arrowstyle="->", color=_GREY))
        named = {a.name: v for a, v in zip(p.inputs, inputs)}
        notes = []
        for k, group in enumerate(p.groups):
            value = np.broadcast_to(group.evaluate(named), flow.shape)
            inside = group.within(value)
            if np.ptp(value) > 0 and k == 0:
                scale = group.evaluate({**named, p.inputs[0].name: 1.0})
                top = ax.secondary_xaxis("top", functions=(lambda v, c=scale: v * c,
                                                           lambda g, c=scale: g / c))
                top.set_xlabel(group.name + ": " + group.note.split(";")[0] + " [-]",
                               fontsize=8.5)
                top.tick_params(labelsize=8)
            if np.ptp(value) == 0:
                notes.append(f"{group.name} = {value[0]:.3g}"
                             + ("" if inside[0] else " (outside its range)"))
            if inside.any() and not inside.all():
                # Spans of the axis height, which leave the coefficient's scale alone.
                edges = np.flatnonzero(np.diff(np.concatenate(([0], inside.astype(int), [0]))))
                for k, (first, end) in enumerate(zip(edges[::2], edges[1::2])):
                    ax.axvspan(flow[first], flow[end - 1], color="#eef5ee", zorder=0,
                               label=group.name + " in the correlation's range" if k == 0
                               else None)
        if notes:
            ax.text(0.98, 0.03, ", ".join(notes), transform=ax.transAxes, ha="right",
                    fontsize=8, color="#555555")
        if ax.get_legend_handles_labels()[0]:
            ax.legend(fontsize=8, frameon=False, loc="upper left")
        _labels(ax, x=p.inputs[0].label)
        _labels(ax, y=p.outputs[0].label)
        ax.set_title(p.name, fontsize=10, loc="left")
    return figure


# --- scenarios ---------------------------------------------------------------------------

def find_command(lib):
    """The su55 command that goes with the library (shipped with the package, beside the
    library, or on the search path)."""
    from .scenario import find_command as find
    return find(lib)


def run_command(lib, *arguments):
    from .scenario import run_command as command
    return command(lib, *arguments)


def demo_run(lib):
    """`su55 demo --json` and the scenario it runs, as (run, scenario)."""
    run = json.loads(run_command(lib, "demo", "--json"))
    return run, demo_scenario(lib)


_DEMO_SCENARIOS = {}


def demo_scenario(lib):
    """The demo's scenario, as `su55 demo --print-scenario` writes it (read once per command)."""
    command = str(find_command(lib))
    if command not in _DEMO_SCENARIOS:
        _DEMO_SCENARIOS[command] = json.loads(run_command(lib, "demo", "--print-scenario"))
    return _DEMO_SCENARIOS[command]


def demo_inputs(lib, name):
    """The inputs of the demo's instance `name` in the procedure's order, None for one that
    is not a constant (another instance's output, a function of time): the values the
    pictures hold fixed come from the demo itself."""
    (instance,) = [i for i in demo_scenario(lib)["instances"] if i["name"] == name]
    p = lib.procedure(instance["procedure"])
    given = instance.get("inputs", [])
    if isinstance(given, dict):
        given = [_given_input(instance, a.name) for a in p.inputs]
    return [None if isinstance(v, dict) or (isinstance(v, str) and a.kind != "text") else v
            for a, v in zip(p.inputs, given)]


def _instances(scenario):
    """The scenario's instances by name."""
    return {i["name"]: i for i in (scenario or {}).get("instances", [])}


def _column_values(scenario):
    """(label, value) of each column a scenario names."""
    for column in (scenario or {}).get("columns") or []:
        value = column["value"] if isinstance(column, dict) else column
        yield (column.get("label", value) if isinstance(column, dict) else column), value


def _given_input(instance, name):
    """What a scenario instance gives its input `name` (in any letter case), or None."""
    given = instance.get("inputs")
    if not isinstance(given, dict):
        return None
    for key, value in given.items():
        if key.lower() == name.lower():
            return value
    return None


def _time_bound(argument, procedure, instance, unit):
    """The argument with a unit that is the scenario's time unit spelled out: the host's time
    unit, and "the clock's unit" (an input's unit) where that input is the time."""
    if not unit:
        return argument
    own = argument.unit.strip()
    if own == "the host's time unit":
        return replace(argument, unit=unit)
    match = re.fullmatch(r"the (\w+)'s unit", own)
    if match:
        try:
            source = procedure.input(match.group(1))
        except Exception:
            return argument
        if _given_input(instance, source.name) == "time":
            return replace(argument, unit=unit)
    return argument


def _ratio_unit(top, bottom):
    """The unit of a derivative: the output's unit over the input's ("-" where both are
    dimensionless or the same fixed unit; "unit of NAME" where a unit is the model's own)."""
    def spelled(argument):
        text = argument.unit_text
        return "unit of " + argument.name if text in (None, "model's unit") else text

    a, b = spelled(top), spelled(bottom)
    if a == b and not a.startswith("unit of "):
        return "dimensionless"
    if b == "-":
        return a
    wrap = (lambda u: "(" + u + ")" if " " in u or "/" in u else u)
    return ("1" if a == "-" else wrap(a)) + "/" + wrap(b)


def _derivative_argument(procedure, member):
    """A derivative column ("dK/dPbound", "dy[2]/dx[1]") described as an argument: its quantity
    the derivative's symbol, its unit the output's over the input's."""
    top, _, bottom = member.partition("/")
    output = procedure.output(top[1:].split("[")[0])
    input_ = procedure.input(bottom[1:].split("[")[0])
    return Argument(0, member, "scalar", "d " + output.name + " / d " + input_.name,
                    _ratio_unit(output, input_), "1")


def column_arguments(lib, scenario):
    """For each column label of a scenario, the catalogue's description of what it shows (an
    output argument, a status, a workspace slot or a derivative), where the scenario says;
    units that are the host's or the clock's time unit become the scenario's time unit."""
    if not scenario:
        return {}
    instances = _instances(scenario)
    unit = (scenario.get("time") or {}).get("unit")
    described = {}
    for label, value in _column_values(scenario):
        instance, _, member = value.partition(".")
        if instance not in instances:
            continue
        try:
            procedure = lib.procedure(instances[instance]["procedure"])
            if "/" in member:
                described[label] = _derivative_argument(procedure, member)
                continue
            member = member.split("[")[0]
            if member == "status":
                described[label] = Argument(0, "status", "scalar", "status", "dimensionless",
                                            "1")
            elif member.startswith("workspace."):
                described[label] = _slot_argument(procedure, member.split(".", 1)[1])
            else:
                described[label] = _time_bound(procedure.output(member), procedure,
                                               instances[instance], unit)
        except Exception:
            continue
    return described


def _slot_argument(procedure, name):
    """A workspace slot described as an argument: a flag ("1 when ...", "1 while ...") is
    dimensionless, a slot that keeps a time is in the host's time unit, any other in the
    model's."""
    (slot,) = [s for s in procedure.workspace if s.name.lower() == name.lower()]
    meaning = slot.meaning
    if re.match(r"1 (when|while) ", meaning):
        unit = "dimensionless"
    elif "request 31" in meaning or "clock" in meaning:
        unit = "the host's time unit"
    else:
        unit = "the model's own"
    return Argument(slot.slot, slot.name, "scalar", meaning, unit, "1")


def _phases(title, unit):
    """("feed", 10, 20), ... from a title that names its stages in the scenario's time unit, as
    "feed 10-20 s"; none where the scenario names no unit."""
    if not unit:
        return []
    pattern = r"([A-Za-z][\w-]*) (\d+(?:\.\d+)?)-(\d+(?:\.\d+)?) " + re.escape(unit) + r"(?!\w)"
    return [(m.group(1), float(m.group(2)), float(m.group(3)))
            for m in re.finditer(pattern, title)]


def time_unit(run, scenario=None):
    """The scenario's time unit where it names one: the "time_unit" of `su55 run --json`, or
    the "unit" of the scenario's "time"; else None."""
    given = run.get("time_unit") if isinstance(run, dict) else None
    if not given and isinstance(scenario, dict):
        given = (scenario.get("time") or {}).get("unit")
    return str(given) if given else None


def _whole_numbers(values):
    """True for a column of whole numbers only (a status, a mode, a count): it changes in
    jumps."""
    finite = values[np.isfinite(values)]
    return finite.size > 0 and bool(np.all(finite == np.round(finite)))


def stepwise_columns(lib, scenario):
    """The column labels of a scenario whose values change in jumps whatever their inputs do:
    statuses, and outputs of procedures whose derivative is zero throughout (the catalogue's
    pattern "zero-matrix", as the step delay's staircase)."""
    if not scenario:
        return set()
    instances = _instances(scenario)
    found = set()
    for label, value in _column_values(scenario):
        instance, _, member = value.partition(".")
        if instance not in instances or "/" in member:
            continue
        try:
            pattern = lib.procedure(instances[instance]["procedure"]).derivatives.get("pattern")
        except Exception:
            continue
        if member == "status" or pattern == "zero-matrix":
            found.add(label)
    return found


def _unit_of(label, argument):
    """A column's unit: the one its label gives in brackets ("pressure [bar]"), else its
    argument's."""
    match = re.search(r"\[([^\]]+)\]\s*$", label)
    if match:
        return match.group(1)
    return argument.unit_text if argument is not None else None


def _descriptive(label):
    """A label that says what its column is ("pressure [bar]", "set-point in"), not only a
    symbol ("P", "SPband")."""
    return " " in label.strip() or len(label) > 6


def _legend_text(label, argument, quantity=None):
    """A column's legend: its label, and what it is in the model where the label is only a
    symbol ("P: bed pressure")."""
    quantity = quantity or (argument.quantity if argument is not None else None)
    if quantity and not _descriptive(label) and quantity != label:
        return label + ": " + quantity
    return label


def _held(values):
    """The values of a column whose instance is called only at some steps, each held until the
    next call and none after the instance's last call."""
    held = np.copy(values)
    called = np.flatnonzero(np.isfinite(values))
    if called.size == 0:
        return held
    for i in range(called[0] + 1, called[-1] + 1):
        if np.isnan(held[i]):
            held[i] = held[i - 1]
    return held


def _last_value(values):
    """One past the index of a column's last value (0 for a column without one)."""
    finite = np.flatnonzero(np.isfinite(values))
    return int(finite[-1]) + 1 if finite.size else 0


def _message_marks(axes, messages):
    """Each message as a thin line across every panel at its time, one colour per code, and one
    legend entry per code with its count, so that any number of messages stays readable."""
    from matplotlib.collections import LineCollection
    from matplotlib.lines import Line2D
    by_code = {}
    for at, code in messages:
        by_code.setdefault(code, []).append(at)
    handles = []
    for code, times in sorted(by_code.items(), key=lambda item: str(item[0])):
        # Errors red, warnings orange, notices (and a message still open) grey.
        number = code if isinstance(code, int) else 0
        color = _RED if number < 0 else _ORANGE if number > 0 else _GREY
        for ax in axes:  # in axis height, and leaving the data limits alone
            ax.add_collection(LineCollection([[(t, 0), (t, 1)] for t in times],
                                             transform=ax.get_xaxis_transform(), colors=color,
                                             linewidths=0.8, linestyles=":", zorder=1),
                              autolim=False)
        count = len(times)
        where = ("at " + ", ".join("%g" % t for t in times)) if count <= 3 else (
            "from %g to %g" % (min(times), max(times)))
        handles.append(Line2D([], [], color=color, linewidth=0.8, linestyle=":",
                              label=_wrap(str(count) + " message" + ("" if count == 1 else "s")
                                          + ", code " + str(code) + ", " + where, 34)))
    return handles


def series(time, columns, arguments=None, panels=None, title="", messages=(),
           phases=(), time_label="time", quantities=None, axis_labels=None, stepwise=()):
    """Time series, one panel per group of column labels in `panels` (default one per
    column): `columns` maps a label to its values over `time` (NaN where the instance was not
    called: such a column is drawn as points held until the next call, up to the last);
    `arguments` maps a label to the catalogue's output argument it shows, whose quantity and
    unit name it; `quantities` maps a label to what it is in the model, where the catalogue's
    quantity says too little; `axis_labels` gives each panel's y label (default: its one
    column's quantity, or the quantities of its columns), followed by the unit the panel's
    columns share where the label gives none. `messages` are (time, code) pairs, marked, one
    legend entry per code; `phases` (name, start, end) are shaded. A column named in
    `stepwise`, or of whole numbers only, changes in jumps and is drawn as steps, each value
    holding until the next; a panel of whole numbers only has whole-number ticks.

        delay = lib.instance("ATDLY")
        t = np.arange(0, 60, 0.5)
        out = [delay.call(ti, 10 <= ti < 25)["delay"] for ti in t]
        plot.series(t, {"delay": out}, {"delay": delay.procedure.output(1)})
    """
    from matplotlib.ticker import MaxNLocator
    time = np.asarray(time, dtype=float)
    arguments = arguments or {}
    quantities = quantities or {}
    if panels is None:
        panels = [[c] for c in columns]
    for group in panels:
        for c in group:
            if c not in columns:
                raise InputError("there is no column '" + c + "' (" + ", ".join(columns) + ")")

    figure = _figure(9.0, 1.7 * len(panels) + 1.0)
    axes = figure.subplots(len(panels), 1, sharex=True, squeeze=False)[:, 0]
    colors = [_BLUE, _ORANGE, _GREEN, _RED, "#9467bd"]
    for k, (ax, group) in enumerate(zip(axes, panels)):
        _style(ax)
        for j, (name, start, end) in enumerate(phases):
            ax.axvspan(start, end, color="#f4f4f4" if j % 2 else "#ffffff", zorder=0)
        units, names, whole = [], [], []
        for c, color in zip(group, colors):
            # A cell without a value (not called, status not set, not written) is a gap.
            values = np.array([np.nan if v is None or isinstance(v, str) else v
                               for v in columns[c]], dtype=float)
            argument = arguments.get(c)
            legend = _wrap(_legend_text(c, argument, quantities.get(c)), 34)
            sparse = np.isnan(values).sum() > len(values) / 2
            whole.append(_whole_numbers(values))
            # A step line ends at the instance's last call: a value drawn "steps-post" would
            # otherwise hold on to the next step, after the instance has stopped.
            last = _last_value(values)
            if sparse:  # called only at some times: the value holds until the next call
                ax.plot(time, values, "o", color=color, markersize=6, label=legend)
                ax.plot(time[:last], _held(values)[:last], drawstyle="steps-post", color=color,
                        linewidth=1, alpha=0.6)
            elif c in stepwise or whole[-1]:
                ax.plot(time[:last], values[:last], drawstyle="steps-post", color=color,
                        linewidth=1.6, label=legend)
                ax.plot(time, values, "o", color=color, markersize=2.5)
            else:
                ax.plot(time, values, "o-", color=color, markersize=3, linewidth=1.6,
                        label=legend)
            units.append(_unit_of(c, argument))
            names.append(c if _descriptive(c) else quantities.get(c) or (
                argument.quantity if argument is not None else None) or c)
        unit = units[0] if len(set(units)) == 1 else None
        if axis_labels and k < len(axis_labels) and axis_labels[k]:
            ylabel = axis_labels[k]
        else:
            if unit is None and all(units):  # each with its own unit
                joined = ", ".join(n + " [" + u + "]" for n, u in zip(names, units))
            else:
                joined = ", ".join(dict.fromkeys(names))
            ylabel = joined if len(joined) <= 48 else "value"
            if len(group) == 1 and _descriptive(group[0]):
                ylabel = group[0]  # the label says what the column is
        if not re.search(r"\[[^\]]+\]\s*$", ylabel) and unit:
            ylabel += " [" + unit + "]"
        ax.set_ylabel(_wrap(ylabel, 26), fontsize=9)
        if all(whole):  # statuses, flags, counts: whole-number ticks, a constant one centred
            ax.yaxis.set_major_locator(MaxNLocator(integer=True, steps=[1, 2, 5, 10]))
            finite = np.concatenate([np.asarray([v for v in columns[c] if isinstance(
                v, (int, float)) and not isinstance(v, bool)], dtype=float) for c in group])
            finite = finite[np.isfinite(finite)]
            if finite.size and finite.min() == finite.max():
                ax.set_ylim(finite.min() - 1, finite.max() + 1)
        ax.legend(fontsize=8, frameon=False, loc="center left", bbox_to_anchor=(1.01, 0.5))
    for name, start, end in phases:
        axes[0].text((start + end) / 2, 1.02, name, transform=axes[0].get_xaxis_transform(),
                     ha="center", va="bottom", fontsize=8.5, color="#555555")
    handles = _message_marks(axes, messages)
    if handles:
        last = axes[-1]
        kept, labels = last.get_legend_handles_labels()
        last.legend(kept + handles, labels + [h.get_label() for h in handles], fontsize=8,
                    frameon=False, loc="center left", bbox_to_anchor=(1.01, 0.5))
    axes[-1].set_xlabel(time_label)
    if title:
        figure.suptitle(_title_lines(title, 95), fontsize=11)
    return figure


def _title_lines(title, width):
    """The whole title, in lines of at most `width` characters where it can be: broken after
    a colon where there is one, else between words."""
    if len(title) <= width:
        return title
    head, colon, rest = title.partition(": ")
    if colon and len(head) < width:
        return head + ":\n" + _title_lines(rest, width)
    return _wrap(title, width)


def scenario(lib, run, scenario=None, panels=None, quantities=None, axis_labels=None):
    """A scenario's time series from the output of `su55 run --json` (or `su55 demo --json`),
    or a su55.Run, drawn by `series`. With the scenario itself, the columns carry the quantity
    and unit of the outputs (or derivatives) they show; the time axis carries the scenario's
    time unit (its "time" object's "unit"), and stages the title names in it ("feed 10-20 s")
    are shaded."""
    if hasattr(run, "document"):  # a su55.Run
        scenario = scenario if scenario is not None else run.scenario
        run = run.document
    labels = run["columns"]
    rows = run["rows"]
    if not rows:
        raise InputError("the run has no rows")
    columns = {c: [r[k] for r in rows] for k, c in enumerate(labels) if c not in ("step",)}
    time = columns.pop("time")
    title = run.get("title") or ""
    unit = time_unit(run, scenario)
    if unit and isinstance(scenario, dict) and not (scenario.get("time") or {}).get("unit"):
        scenario = {**scenario, "time": {**(scenario.get("time") or {}), "unit": unit}}
    messages = [(m["time"], m["code"]) for m in run.get("messages", [])]
    return series(time, columns, column_arguments(lib, scenario), panels, title, messages,
                  _phases(title, unit), "time [" + (unit or "the scenario's time unit") + "]",
                  quantities, axis_labels, stepwise_columns(lib, scenario))


# The demo's columns, grouped into panels of like quantities, each panel's quantity (the units
# are the catalogue's), and what each column is in the demo's model (its scenario labels them by
# symbol only).
DEMO_PANELS = [["P", "SPlim", "SPman", "SPband"], ["K", "K2"], ["flow"], ["h", "hw"],
               ["delay"]]
DEMO_AXES = ["pressure and its set-points", "ramp coefficient", "valve flow",
             "heat-transfer coefficient", "step-change delay"]
DEMO_QUANTITIES = {
    "P": "bed pressure (a tear variable)", "SPlim": "pressure set-point, limited",
    "SPman": "set-point after the manual/automatic switch",
    "SPband": "set-point after the dead band", "K": "ramp coefficient (KRCALC)",
    "K2": "ramp coefficient (KR2CALC)", "flow": "valve flow from the valve table",
    "h": "particle-to-fluid coefficient", "hw": "wall coefficient",
    "delay": "the measured on-interval D, then its multiples"}


def demo_cycle(lib, run=None, scenario_document=None):
    """The demo's pressure-swing cycle over time, from `su55 demo --json`."""
    if run is None:
        run, scenario_document = demo_run(lib)
    labels = set(run["columns"])
    kept = [(g, a) for g, a in zip(([c for c in group if c in labels] for group in DEMO_PANELS),
                                    DEMO_AXES) if g]
    return scenario(lib, run, scenario_document, [g for g, _ in kept], DEMO_QUANTITIES,
                    [a for _, a in kept])


PICTURES = {
    "spline": spline,
    "dead-band": dead_band,
    "step-delay": step_delay,
    "limiter": limiter,
    "heat-transfer": heat_transfer,
    "cycle": demo_cycle,
}


def make_all(lib, folder, kind="png"):
    """Every picture of PICTURES into `folder` as NAME.png (or .svg); returns the paths. All
    of them or none: they are drawn into a folder of their own beside it and moved in once
    every one is written."""
    folder = Path(folder)
    folder.mkdir(parents=True, exist_ok=True)
    staging = Path(tempfile.mkdtemp(prefix=".su55-pictures-", dir=folder))
    try:
        made = [save(draw(lib), staging / (name + "." + kind)) for name, draw in PICTURES.items()]
        paths = []
        for path in made:
            target = folder / path.name
            os.replace(path, target)
            paths.append(target)
        return paths
    finally:
        shutil.rmtree(staging, ignore_errors=True)
