"""The procedure catalogue: the library's own description of every procedure, read from the JSON
file the build installs (share/su55/procedures.json) or from the source tree's copy. The package
keeps no description of its own; names, kinds, units, sizes, offsets and workspace lengths all
come from here."""

import ast
import json
import operator
import os
import re
from dataclasses import dataclass, field
from pathlib import Path
from typing import Optional

from .errors import CatalogueError, InputError

FORMAT = "su55-procedure-catalogue"
FORMAT_VERSION = 1
CATALOGUE_FILE = "procedures.json"
PREFIX = "SU55IF_"

# The facts of the running simulation that the host answers, by the package's option name: the
# catalogue's name of the request that asks for each, and the name of the answer kind the host
# gives it (a real answer for the time and the step, an integer one for the run mode and the
# reset flag, as the su55 command answers). The codes and the kinds' values come from the
# catalogue's "requests" and "answer_kinds".
FACT_REQUESTS = {"time": ("current time", "real"), "step": ("communication interval", "real"),
                 "run_mode": ("run mode", "integer"), "reset": ("reset flag", "integer")}


@dataclass(frozen=True)
class Argument:
    """One input or output argument."""

    index: int  # from 1, as the library counts arguments
    name: str
    kind: str  # "scalar", "vector" or "text"
    meaning: str
    unit: str
    size: str
    length_of_input: int = 0  # outputs: 0 for one value, k for as many as input k
    range: Optional[dict] = None  # {"min": ..., "max": ...} where the catalogue gives one
    fallback: str = ""  # what short_meaning gives when the meaning itself is too long
    # What the argument is, as a short noun phrase for a legend or an axis ("ramp coefficient");
    # None where the catalogue names none.
    quantity: Optional[str] = None
    elements: Optional[int] = None  # REAL elements of a scalar or a text; None for a vector
    characters: Optional[int] = None  # a text's characters

    @property
    def short_meaning(self):
        """The meaning cut to its first clause or phrase, at most 50 characters with whole
        brackets; for the one output of a procedure whose meaning is a formula, the procedure's
        summary; else None."""
        text = self.meaning.split(";")[0].strip()
        for separator in ("", ": ", " with ", ", ", " ("):
            part = text.split(separator)[0].strip() if separator else text
            if len(part) <= 50 and part.count("(") == part.count(")") and \
                    part.count("[") == part.count("]"):
                return part
        return self.fallback or None

    @property
    def unit_text(self):
        """The unit as an axis shows it: "-" for dimensionless, "model's unit" for the model's
        own, "clock's unit", "host's time unit"; None for a text."""
        unit = self.unit.strip()
        if not unit or unit == "text":
            return None
        if unit == "dimensionless":
            return "-"
        if unit == "the model's own":
            return "model's unit"
        return unit[4:] if unit.startswith("the ") else unit

    @property
    def label(self):
        """"name: quantity [unit]" for an axis; "name [unit]" where the catalogue names no
        quantity."""
        text = self.name
        if self.quantity and self.quantity != self.name:
            text += ": " + self.quantity
        if self.unit_text:
            text += " [" + self.unit_text + "]"
        return text


@dataclass(frozen=True)
class Slot:
    slot: int
    name: str
    meaning: str


_OPERATORS = {ast.Add: operator.add, ast.Sub: operator.sub, ast.Mult: operator.mul,
              ast.Div: operator.truediv, ast.Pow: operator.pow}


@dataclass(frozen=True)
class Group:
    """A dimensionless group of a correlation: its definition in the procedure's input names and
    constants, and the range in which the correlation is meant to be used."""

    name: str
    definition: str
    range: Optional[dict]
    note: str
    constants: dict = field(default_factory=dict, repr=False, compare=False)

    def evaluate(self, inputs):
        """The group's value for inputs given by name (numbers or numpy arrays). The definition
        is read as arithmetic on those names and the procedure's constants: + - * / ^ ** |...|
        and parentheses."""
        text = re.sub(r"\|([^|]*)\|", r"abs(\1)", self.definition).replace("^", "**")
        tree = ast.parse(text, mode="eval")

        def value(node):
            if isinstance(node, ast.Expression):
                return value(node.body)
            if isinstance(node, ast.BinOp) and type(node.op) in _OPERATORS:
                return _OPERATORS[type(node.op)](value(node.left), value(node.right))
            if isinstance(node, ast.UnaryOp) and isinstance(node.op, (ast.USub, ast.UAdd)):
                return -value(node.operand) if isinstance(node.op, ast.USub) else \
                    value(node.operand)
            if isinstance(node, ast.Constant) and isinstance(node.value, (int, float)):
                return node.value
            if isinstance(node, ast.Name) and node.id in inputs:
                return inputs[node.id]
            if isinstance(node, ast.Name) and node.id in self.constants:
                return self.constants[node.id]
            if (isinstance(node, ast.Call) and isinstance(node.func, ast.Name)
                    and node.func.id == "abs" and len(node.args) == 1):
                return abs(value(node.args[0]))
            raise CatalogueError("group " + self.name + ": cannot read '" + self.definition
                                 + "'")

        return value(tree)

    def within(self, value):
        """True where `value` lies in the range the correlation is meant for."""
        r = self.range or {}
        low, high = r.get("min", -float("inf")), r.get("max", float("inf"))
        if r.get("exclusive"):
            return (value > low) & (value < high)
        return (value >= low) & (value <= high)


@dataclass(frozen=True)
class Procedure:
    name: str
    short_name: str
    summary: str
    purpose: str
    offset_origin: int
    inputs: tuple
    outputs: tuple
    same_length: tuple
    workspace: tuple
    statuses: tuple
    requests: tuple
    messages: tuple
    derivatives: dict
    constants: dict  # {name: value}: the numbers the procedure is built on, by the row's names
    groups: tuple
    raw: dict = field(repr=False, compare=False)

    def input(self, key):
        return _argument(self, self.inputs, key, "input")

    def output(self, key):
        return _argument(self, self.outputs, key, "output")

    @property
    def input_names(self):
        """"Pstart, Pend, Pbound, stage", or "none"."""
        return ", ".join(a.name for a in self.inputs) or "none"

    @property
    def output_names(self):
        return ", ".join(a.name for a in self.outputs)


def _argument(procedure, arguments, key, what):
    if isinstance(key, int):
        if 1 <= key <= len(arguments):
            return arguments[key - 1]
        raise InputError(procedure.name + " has no " + what + " " + str(key) + " (it has "
                         + str(len(arguments)) + ")")
    for a in arguments:
        if a.name == key:
            return a
    for a in arguments:
        if a.name.lower() == str(key).lower():
            return a
    names = ", ".join(a.name for a in arguments) or "none"
    if what == "output":
        raise InputError(procedure.name + " has no output '" + str(key) + "' (outputs: " + names
                         + ")")
    raise InputError(procedure.name + " has no input '" + str(key) + "' (" + names + ")")


def _arguments(rows, outputs, summary=""):
    result = []
    for i, row in enumerate(rows, start=1):
        if row.get("kind") == "text" and not (isinstance(row.get("characters"), int)
                                              and isinstance(row.get("elements"), int)):
            raise CatalogueError("text input " + str(row.get("name")) + ": the catalogue gives "
                                 "no \"characters\" and \"elements\" (a catalogue older than "
                                 "this package; use the one installed with the library)")
        result.append(Argument(
            index=i,
            name=row["name"],
            kind=row.get("kind", "scalar"),
            meaning=row.get("meaning", row["name"]),
            unit=row.get("unit", ""),
            size=str(row.get("size", "")),
            length_of_input=int(row.get("length_of_input", 0)) if outputs else 0,
            range=row.get("range"),
            fallback=summary if outputs and len(rows) == 1 else "",
            quantity=row.get("quantity"),
            elements=row.get("elements"),
            characters=row.get("characters"),
        ))
    return tuple(result)


def _procedure(row):
    inputs = _arguments(row.get("inputs", []), False)
    outputs = _arguments(row.get("outputs", []), True, row.get("summary", ""))
    constants = {c["name"]: float(c["value"]) for c in row.get("constants", [])}
    return Procedure(
        name=row["name"],
        short_name=row.get("short_name", row["name"][len(PREFIX):]
                           if row["name"].startswith(PREFIX) else row["name"]),
        summary=row.get("summary", ""),
        purpose=row.get("purpose", ""),
        offset_origin=int(row.get("offset_origin", 1)),
        inputs=inputs,
        outputs=outputs,
        same_length=tuple(tuple(pair) for pair in row.get("same_length", [])),
        workspace=tuple(Slot(int(s.get("slot", i)), s["name"], s.get("meaning", ""))
                        for i, s in enumerate(row.get("workspace", []), start=1)),
        statuses=tuple(row.get("statuses", [])),
        requests=tuple(row.get("requests", [])),
        messages=tuple(row.get("messages", [])),
        derivatives=dict(row.get("derivatives") or {}),
        constants=constants,
        groups=tuple(Group(g["name"], g.get("definition", ""), g.get("range"), g.get("note", ""),
                           constants)
                     for g in row.get("groups", [])),
        raw=row,
    )


def _distance(a, b):
    """Edit distance, ignoring letter case."""
    a, b = a.upper(), b.upper()
    row = list(range(len(b) + 1))
    for i in range(1, len(a) + 1):
        diagonal, row[0] = row[0], i
        for j in range(1, len(b) + 1):
            above = row[j]
            row[j] = min(row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1]))
            diagonal = above
    return row[len(b)]


class Catalogue:
    """Every procedure of the library, in the catalogue's order."""

    def __init__(self, document, path=None):
        if not isinstance(document, dict) or document.get("format") != FORMAT:
            raise CatalogueError(str(path or "the catalogue") + " is not a procedure catalogue")
        version = document.get("format_version")
        if version != FORMAT_VERSION:
            raise CatalogueError(str(path or "the catalogue") + ": format_version "
                                 + str(version) + " is not " + str(FORMAT_VERSION))
        self.path = path
        self.library_version = document.get("library_version")
        self.document = document
        self.procedures = tuple(_procedure(row) for row in document.get("procedures", []))
        self._by_name = {p.name: p for p in self.procedures}
        self._found = {}
        self.answer_kinds = _answer_kinds(document, path)
        self.facts = _facts(document, self.answer_kinds, path)

    @classmethod
    def read(cls, path):
        path = Path(path)
        try:
            text = path.read_text(encoding="utf-8")
        except OSError as error:
            raise CatalogueError("cannot read catalogue " + str(path) + ": "
                                 + (error.strerror or str(error))) from None
        try:
            document = json.loads(text)
        except ValueError as error:
            raise CatalogueError(str(path) + ": " + str(error)) from None
        return cls(document, path)

    def __iter__(self):
        return iter(self.procedures)

    def __len__(self):
        return len(self.procedures)

    def closest(self, name, count=3):
        ranked = sorted(self.procedures, key=lambda p: min(_distance(name, p.name),
                                                           _distance(name, p.short_name)))
        return [p.name for p in ranked[:count]]

    def find(self, name):
        """The procedure called `name`: exactly, ignoring letter case, or without SU55IF_."""
        if isinstance(name, Procedure):
            return name
        found = self._found.get(name)
        if found is not None:
            return found
        wanted = str(name).upper()
        for p in self.procedures:
            if wanted == p.name.upper() or wanted == p.short_name.upper():
                if isinstance(name, str):
                    self._found[name] = p
                return p
        raise InputError("unknown procedure '" + str(name) + "'; closest: "
                         + ", ".join(self.closest(str(name)))
                         + " (su55 list shows them all)")

    __getitem__ = find


def _table(document, key, kind, path):
    """The catalogue's top-level `key`, which must be a `kind` (list or dict)."""
    table = document.get(key)
    if not isinstance(table, kind):
        raise CatalogueError(str(path or "the catalogue") + ": it has no \"" + key + "\" table"
                             " (a catalogue older than this package; use the one installed with"
                             " the library)")
    return table


def _answer_kinds(document, path=None):
    """The catalogue's answer kinds by name, {"none": -1, "integer": 1, "real": 2}."""
    table = _table(document, "answer_kinds", dict, path)
    kinds = {str(name): value for name, value in table.items() if isinstance(value, int)}
    missing = sorted({cell for _, cell in FACT_REQUESTS.values()} - set(kinds))
    if missing:
        raise CatalogueError(str(path or "the catalogue") + ": \"answer_kinds\" has no \""
                             + missing[0] + "\" kind")
    return kinds


def _facts(document, kinds, path=None):
    """{option name: (request code, result kind)} for the facts the host answers, from the
    catalogue's "requests"; a fact whose request the catalogue does not name is not answered."""
    codes = {row["name"]: int(row["code"]) for row in _table(document, "requests", list, path)
             if isinstance(row, dict) and "name" in row and "code" in row}
    return {option: (codes[request], kinds[cell])
            for option, (request, cell) in FACT_REQUESTS.items() if request in codes}


def catalogue_candidates(library_path=None):
    """Where the catalogue is looked for, in order, when no path is given: SU55_CATALOGUE; the
    one installed with the library (prefix/share/su55 beside prefix/lib or prefix/lib/<multiarch>,
    or beside the library itself as the package ships it); the one shipped with the package;
    the source tree's; the system's."""
    env = os.environ.get("SU55_CATALOGUE")
    if env:
        yield Path(env)
    package_dir = Path(__file__).resolve().parent
    if library_path is not None:
        folder = Path(library_path).resolve().parent
        yield folder.parent / "share" / "su55" / CATALOGUE_FILE
        yield folder.parent.parent / "share" / "su55" / CATALOGUE_FILE
        yield folder / CATALOGUE_FILE
        yield folder.parent / CATALOGUE_FILE
    yield package_dir / CATALOGUE_FILE
    yield package_dir.parent.parent / "catalogue" / CATALOGUE_FILE
    for prefix in ("/usr/local", "/usr"):
        yield Path(prefix) / "share" / "su55" / CATALOGUE_FILE


def find_catalogue(library_path=None):
    for candidate in catalogue_candidates(library_path):
        if candidate.is_file():
            return candidate
    raise CatalogueError("cannot find the procedure catalogue " + CATALOGUE_FILE
                         + " (share/su55 of the installation); pass catalogue= or set "
                         "SU55_CATALOGUE")


def load_catalogue(path=None, library_path=None):
    return Catalogue.read(path if path is not None else find_catalogue(library_path))
