"""The call frame as the package lays it out from the catalogue, held to a table of cases
(tests/layouts.json, or the table SU55_LAYOUT_CASES names, so that another implementation of
the layout can be held to the same cases), and to what the su55 command lays out for the same
call."""

import json
import os
import subprocess
from pathlib import Path

import numpy as np
import pytest

import su55

TABLE = Path(os.environ.get("SU55_LAYOUT_CASES") or Path(__file__).with_name("layouts.json"))
CASES = json.loads(TABLE.read_text())["cases"]


def case_id(case):
    return case["procedure"] + "-" + "x".join(str(n) for n in case["lengths"])


@pytest.mark.parametrize("case", CASES, ids=case_id)
def test_the_layout_is_the_tables(lib, case):
    row = lib.procedure(case["procedure"]).raw
    assert su55.layout(row, case["lengths"]).as_dict() == case["layout"]


def test_every_procedure_has_a_case(lib):
    assert {c["procedure"] for c in CASES} == {p.name for p in lib.procedures}


@pytest.mark.parametrize("case", CASES, ids=case_id)
def test_a_call_on_the_layout_is_the_commands_call(lib, command, case):
    """The same inputs through the package's frame and through the command's: the same output
    values, status and derivative matrix, element for element."""
    done = subprocess.run([command, "call", case["procedure"], *case["inputs"], "-c", "4",
                           "--json", "--library", str(lib.path)], capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    expected = json.loads(done.stdout)
    r = lib.call(case["procedure"], *case["inputs"], call_type=4)
    lengths = [len(np.atleast_1d(v)) if isinstance(v, (list, np.ndarray)) else 1
               for v in r.inputs.values()]
    assert lengths == case["lengths"]
    for name, value in expected["outputs"].items():
        ours = r.outputs[name] if r.written[name] is not False else "not written"
        assert np.array_equal(np.atleast_1d(ours), np.atleast_1d(value)), name
    assert (r.status if r.status is not None else "not set") == expected["status"]
    if expected["derivatives"] is None:
        assert not r.derivatives.any_written()
    else:
        d = expected["derivatives"]
        assert list(r.derivatives.rows) == d["rows"]
        assert list(r.derivatives.columns) == d["columns"]
        assert r.derivatives.values.shape == (case["layout"]["derivative_rows"],
                                              case["layout"]["derivative_columns"])
        ours = [[None if m else v for v, m in zip(row, mask)] for row, mask in
                zip(r.derivatives.values.data.tolist(), r.derivatives.values.mask.tolist())]
        assert ours == d["values"]
