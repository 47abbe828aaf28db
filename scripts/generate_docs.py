#!/usr/bin/python3
"""Writes the Markdown generated from the procedure catalogue.

Reads catalogue/procedures.json (the catalogue file the build writes from the catalogue's rows, as
`su55 list --json` prints it), or the file --catalogue names, and rewrites, in README.md and in
the pages under docs/, every region between

    <!-- BEGIN generated: NAME -->
    <!-- END generated: NAME -->

with the text that the generator called NAME makes. With --check nothing is written: the script
names every file whose regions differ and exits with status 1.

Run it from anywhere with Debian's python3 (standard library only):
    /usr/bin/python3 scripts/generate_docs.py [--check] [--catalogue FILE]
"""
import argparse
import json
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
CATALOGUE = ROOT / "catalogue" / "procedures.json"
REGION = re.compile(
    r"(<!-- BEGIN generated: (?P<name>[A-Za-z0-9_-]+) -->\n)(?P<body>.*?)(<!-- END generated: (?P=name) -->)",
    re.DOTALL)


def cell(text):
    """One Markdown table cell: pipes escaped, no line breaks."""
    return str(text).replace("|", "\\|").replace("\n", " ")


def code(name):
    return f"`{name}`"


def argument(a):
    size = a["size"]
    text = f"{code(a['name'])}: {a['meaning']} [{a['unit']}]"
    if size != "1":
        text += f" ({size})"
    return text


def arguments(items):
    return "<br>".join(cell(argument(a)) for a in items) if items else "—"


def statuses(p):
    if not p["sets_status"]:
        return "never set"
    return "<br>".join(cell(f"{s['value']}: {s['when']}") for s in p["statuses"])


def workspace(p):
    if not p["workspace"]:
        return "—"
    return cell(f"{len(p['workspace'])}: " + ", ".join(s["name"] for s in p["workspace"]))


def derivatives(p):
    d = p["derivatives"]
    return "none" if d["pattern"] == "none" else cell(d["note"])


def requests(p):
    if not p["requests"]:
        return "—"
    return cell(", ".join(f"{r['code']} ({r['name']})" for r in p["requests"]))


def procedure_table(catalogue):
    """The full overview in docs/procedures.md: one row per procedure."""
    lines = [
        "| procedure | what it gives | inputs | outputs | workspace | derivatives | call types "
        "| status | requests |",
        "|---|---|---|---|---|---|---|---|---|",
    ]
    for p in catalogue["procedures"]:
        origin = " (offsets from 0)" if p["offset_origin"] == 0 else ""
        lines.append("| " + " | ".join([
            code(p["name"]) + origin,
            cell(p["summary"]),
            arguments(p["inputs"]),
            arguments(p["outputs"]),
            workspace(p),
            derivatives(p),
            cell(p["call_types_answered"]),
            statuses(p),
            requests(p),
        ]) + " |")
    return "\n".join(lines) + "\n"


def constant_table(catalogue):
    """The constants each procedure is built on: name, value, unit and meaning."""
    lines = ["| procedure | constant | value | unit | meaning |", "|---|---|---|---|---|"]
    for p in catalogue["procedures"]:
        for c in p.get("constants", []):
            lines.append("| " + " | ".join([code(p["name"]), code(c["name"]), repr(c["value"]),
                                             cell(c["unit"]), cell(c["meaning"])]) + " |")
    return "\n".join(lines) + "\n"


def grouped_units(items):
    """Argument names with their units, runs of one unit shown once: `a`, `b` [Pa], `c` [-]."""
    if not items:
        return "—"
    groups = []
    for a in items:
        if groups and groups[-1][1] == a["unit"]:
            groups[-1][0].append(a["name"])
        else:
            groups.append(([a["name"]], a["unit"]))
    return cell(", ".join(", ".join(code(n) for n in names) + f" [{unit}]" for names, unit in groups))


def procedure_summary(catalogue):
    """The README's short table: what each procedure gives, its arguments and their units."""
    lines = [
        "| procedure | what it gives | inputs [unit] | outputs [unit] |",
        "|---|---|---|---|",
    ]
    for p in catalogue["procedures"]:
        lines.append("| " + " | ".join([
            code(p["name"]),
            cell(p["summary"]),
            grouped_units(p["inputs"]),
            grouped_units(p["outputs"]),
        ]) + " |")
    return "\n".join(lines) + "\n"


def message_list(catalogue):
    """The messages the procedures print, each once with every procedure that prints it."""
    messages = {}
    for p in catalogue["procedures"]:
        for m in p["messages"]:
            entry = messages.setdefault((m["code"], m["text"]), {"names": [], "when": m["when"]})
            entry["names"].append(code(p["name"]))
    lines = []
    for (number, text), entry in messages.items():
        shown = " / ".join(f'"{line}"' for line in text.split("\n"))
        lines.append(f"- {', '.join(entry['names'])} (code {number}), {entry['when']}: {shown}")
    return "\n".join(lines) + "\n"


def host_derivatives(catalogue):
    """The host guide's table of the derivative elements each procedure writes."""
    elements = {"block": "the whole derivative_rows x derivative_columns block",
                "row 1": "row 1"}
    lines = [
        "| procedure | elements written | columns written whatever `derivative_columns` says "
        "| reads its output cells | what the elements hold |",
        "|---|---|---|---|---|",
    ]
    for p in catalogue["procedures"]:
        d = p["derivatives"]
        if d["pattern"] == "none":
            continue
        lines.append("| " + " | ".join([
            code(p["name"]),
            cell(elements.get(d["elements"], d["elements"])),
            cell(d["fixed_columns"] or "—"),
            "yes" if d["reads_outputs"] else "no",
            cell(d["note"]),
        ]) + " |")
    return "\n".join(lines) + "\n"


def names(procedures):
    listed = [code(p["name"]) for p in procedures]
    return ", ".join(listed[:-1]) + " and " + listed[-1] if len(listed) > 1 else "".join(listed)


def host_no_derivatives(catalogue):
    """The procedures that write no derivative, as one sentence."""
    none = [p for p in catalogue["procedures"] if p["derivatives"]["pattern"] == "none"]
    return f"{names(none)} write no derivative.\n"


def host_status(catalogue):
    """The host guide's table of the status each procedure sets."""
    lines = ["| procedure | sets `status` | values set, and when |", "|---|---|---|"]
    for p in catalogue["procedures"]:
        if not p["sets_status"]:
            sets = "never: keeps the value the host put there"
        elif p["status_every_call"] is not None:
            sets = "on every call"
        else:
            sets = "only in the cases listed; otherwise keeps the value the host put there"
        values = statuses(p) if p["sets_status"] else "—"
        lines.append("| " + " | ".join([code(p["name"]), sets, values]) + " |")
    return "\n".join(lines) + "\n"


def host_workspace(catalogue):
    """The host guide's table of workspace records."""
    lines = ["| procedure | elements | slots |", "|---|---|---|"]
    without = []
    for p in catalogue["procedures"]:
        if not p["workspace"]:
            without.append(p)
            continue
        slots = "<br>".join(cell(f"{s['slot']} `{s['name']}`: {s['meaning']}") for s in p["workspace"])
        lines.append(f"| {code(p['name'])} | {len(p['workspace'])} | {slots} |")
    lines.append("")
    lines.append("No other procedure touches `workspace` or `workspace_size`.")
    return "\n".join(lines) + "\n"


def host_call_types(catalogue):
    """The host guide's table of what each call type makes each procedure do."""
    keys = ["0", "1", "2", "3", "4", "other"]
    lines = ["| procedure | 0 | 1 | 2 | 3 | 4 | any other |", "|---|---|---|---|---|---|---|"]
    for p in catalogue["procedures"]:
        lines.append("| " + " | ".join([code(p["name"])] + [cell(p["answers"][k]) for k in keys]) + " |")
    return "\n".join(lines) + "\n"


def host_requests(catalogue):
    """The host guide's table of the options requests each procedure makes."""
    lines = ["| procedure | request | what the procedure does with the answer |", "|---|---|---|"]
    for p in catalogue["procedures"]:
        for r in p["requests"]:
            lines.append(f"| {code(p['name'])} | {r['code']} ({cell(r['name'])}) | {cell(r['use'])} |")
    return "\n".join(lines) + "\n"


def host_request_users(catalogue):
    """The procedures that make options requests, as a list of names."""
    return names([p for p in catalogue["procedures"] if p["requests"]]) + "\n"


def ampl_functions(catalogue):
    """docs/nlp.md: the imported functions of su55_ampl, one per procedure that keeps no state,
    asks the host nothing, is no tear procedure, computes its values at call type 0, takes
    numbers only and gives one output argument, as the module registers them from the same rows
    (ampl/signature.h)."""
    lines = [
        "| function | arguments, in order [unit] | value | the library's derivative row |",
        "|---|---|---|---|",
    ]
    for p in catalogue["procedures"]:
        if (p["workspace"] or p["requests"] or p["derivatives"]["pattern"] in ("unit", "identity")
                or not p["inputs"] or any(a["kind"] == "text" for a in p["inputs"])
                or len(p["outputs"]) != 1
                or p["answers"]["0"] not in ("values", "values, then derivatives")):
            continue
        out = p["outputs"][0]
        selector = out["length_of_input"] > 0
        names, described = (["k"], ["`k` [dimensionless]: the output value given, 1 to n"]) \
            if selector else ([], [])
        for a in p["inputs"]:
            if a["kind"] == "vector":
                names.append(f"{a['name']}1, ..., {a['name']}n")
                described.append(f"`{a['name']}1` ... `{a['name']}n` [{a['unit']}]: {a['meaning']}")
            else:
                names.append(a["name"])
                described.append(f"`{a['name']}` [{a['unit']}]: {a['meaning']}")
        signature = f"su55_{p['short_name'].lower()}({', '.join(names)})"
        value = f"{out['meaning']} [{out['unit']}]" + (" (element k)" if selector else "")
        lines.append("| " + " | ".join([
            code(signature),
            "<br>".join(cell(d) for d in described),
            cell(value),
            derivatives(p),
        ]) + " |")
    return "\n".join(lines) + "\n"


GENERATORS = {
    "ampl-functions": ampl_functions,
    "procedure-summary": procedure_summary,
    "procedures": procedure_table,
    "constants": constant_table,
    "messages": message_list,
    "host-derivatives": host_derivatives,
    "host-no-derivatives": host_no_derivatives,
    "host-status": host_status,
    "host-workspace": host_workspace,
    "host-call-types": host_call_types,
    "host-requests": host_requests,
    "host-request-users": host_request_users,
}


def documents():
    yield ROOT / "README.md"
    yield from sorted((ROOT / "docs").glob("*.md"))


def regenerate(text, catalogue, path):
    def replace(match):
        name = match.group("name")
        if name not in GENERATORS:
            raise SystemExit(f"{path}: no generator for region '{name}'")
        return match.group(1) + GENERATORS[name](catalogue) + match.group(4)

    return REGION.sub(replace, text)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--check", action="store_true",
                        help="write nothing; exit 1 naming every stale file")
    parser.add_argument("--catalogue", type=pathlib.Path, default=CATALOGUE,
                        help="the catalogue file to read (default: catalogue/procedures.json)")
    args = parser.parse_args()
    with open(args.catalogue, encoding="utf-8") as f:
        catalogue = json.load(f)
    stale = []
    for path in documents():
        if not path.exists():
            continue
        text = path.read_text(encoding="utf-8")
        new = regenerate(text, catalogue, path.relative_to(ROOT))
        if new == text:
            continue
        if args.check:
            stale.append(path.relative_to(ROOT))
        else:
            path.write_text(new, encoding="utf-8")
            print(f"generate_docs: wrote {path.relative_to(ROOT)}")
    for path in stale:
        print(f"generate_docs: {path} is stale: run scripts/generate_docs.py (or build the target "
              "su55_refresh_catalogue)", file=sys.stderr)
    return 1 if stale else 0


if __name__ == "__main__":
    sys.exit(main())
