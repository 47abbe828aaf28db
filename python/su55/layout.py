"""The fourteen-argument frame of one call, worked out from the catalogue alone: where each
argument's values start, how many there are, the offset origin, the text elements, the workspace
length and the derivative matrix's shape. This is the package's one place that does it; the
calls, the sweeps and the tests read it from here."""

from dataclasses import dataclass

from .errors import CatalogueError


@dataclass(frozen=True)
class Layout:
    """One call's frame for given input lengths. Positions (`input_starts`, `output_starts`)
    count elements from 0; offsets are what the procedure is handed, counted from `origin`.
    `text_elements` gives, per input argument, the elements a text takes (0 for numbers). The
    size and offset lists are empty for a procedure without inputs (or outputs); the arrays
    handed over then hold one 0, so that their addresses are valid."""

    origin: int
    input_sizes: tuple
    input_starts: tuple
    input_offsets: tuple
    text_elements: tuple
    input_elements: int
    output_sizes: tuple
    output_starts: tuple
    output_offsets: tuple
    output_elements: int
    workspace_length: int
    derivative_rows: int
    derivative_columns: int

    def as_dict(self):
        """The layout as plain lists, as a table of cases writes it."""
        return {name: list(value) if isinstance(value, tuple) else value
                for name, value in self.__dict__.items()}


def text_elements(argument_row):
    """The elements a text input takes: its catalogue row's "elements"."""
    elements = argument_row.get("elements")
    if not isinstance(elements, int) or isinstance(elements, bool) or elements < 1:
        raise CatalogueError("text input " + str(argument_row.get("name")) + ": the catalogue "
                             "gives no element count (\"elements\"); use the catalogue installed "
                             "with the library")
    return elements


def layout(procedure, lengths, catalogue=None):
    """The frame of a call of `procedure`, the input arguments holding `lengths` values each
    (texts and scalars count 1 here: a text's element count comes from the catalogue). The
    procedure is a name (with or without SU55IF_, in any letter case), a catalogue.Procedure or
    its catalogue row (the JSON object); a name is looked up in `catalogue` (a Catalogue, or the
    one su55.load_catalogue() finds)."""
    if isinstance(procedure, str):
        if catalogue is None:
            from .catalogue import load_catalogue
            catalogue = load_catalogue()
        procedure = catalogue.find(procedure)
    row = getattr(procedure, "raw", procedure)
    inputs, outputs = row.get("inputs", []), row.get("outputs", [])
    if len(lengths) != len(inputs):
        raise ValueError(row["name"] + " has " + str(len(inputs)) + " inputs, "
                         + str(len(lengths)) + " lengths given")
    origin = int(row.get("offset_origin", 1))
    texts = tuple(text_elements(a) if a.get("kind") == "text" else 0 for a in inputs)
    input_sizes = tuple(t if t else (int(n) if a.get("kind") == "vector" else 1)
                        for a, t, n in zip(inputs, texts, lengths))
    output_sizes = tuple(int(lengths[a["length_of_input"] - 1]) if a.get("length_of_input")
                         else 1 for a in outputs)
    input_starts = _starts(input_sizes)
    output_starts = _starts(output_sizes)
    return Layout(
        origin=origin,
        input_sizes=input_sizes,
        input_starts=input_starts,
        input_offsets=tuple(s + origin for s in input_starts),
        text_elements=texts,
        input_elements=sum(input_sizes),
        output_sizes=output_sizes,
        output_starts=output_starts,
        output_offsets=tuple(s + origin for s in output_starts),
        output_elements=sum(output_sizes),
        workspace_length=len(row.get("workspace", [])),
        # One row per output value, one column per input element.
        derivative_rows=sum(output_sizes),
        derivative_columns=sum(input_sizes),
    )


def _starts(sizes):
    starts, at = [], 0
    for n in sizes:
        starts.append(at)
        at += n
    return tuple(starts)
