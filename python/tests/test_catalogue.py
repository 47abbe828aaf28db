"""The catalogue as the package reads it: where it is found, and what it refuses."""

import json

import numpy as np
import pytest

import su55
from su55.catalogue import Group, find_catalogue


def test_found_beside_an_installed_library(tmp_path, monkeypatch, lib):
    monkeypatch.delenv("SU55_CATALOGUE", raising=False)
    for library_folder in ("lib", "lib/x86_64-linux-gnu"):
        prefix = tmp_path / library_folder.replace("/", "_")
        (prefix / library_folder).mkdir(parents=True)
        (prefix / "share" / "su55").mkdir(parents=True)
        installed = prefix / "share" / "su55" / "procedures.json"
        installed.write_text(json.dumps(lib.catalogue.document))
        library = prefix / library_folder / "libsu55.so"
        library.write_bytes(b"")
        assert find_catalogue(library) == installed


def test_the_environment_names_it_first(tmp_path, monkeypatch, lib):
    named = tmp_path / "mine.json"
    named.write_text(json.dumps(lib.catalogue.document))
    monkeypatch.setenv("SU55_CATALOGUE", str(named))
    assert find_catalogue(lib.path) == named


@pytest.mark.parametrize("text, message", [
    ("{", "mine.json: Expecting property name"),
    ('{"format": "other"}', "is not a procedure catalogue"),
    ('{"format": "su55-procedure-catalogue", "format_version": 2}', "format_version 2 is not 1"),
    ('{"format": "su55-procedure-catalogue", "format_version": 1, "requests": []}',
     'mine.json: it has no "answer_kinds" table'),
    ('{"format": "su55-procedure-catalogue", "format_version": 1, "answer_kinds": {"real": 2}}',
     'mine.json: "answer_kinds" has no "integer" kind'),
    ('{"format": "su55-procedure-catalogue", "format_version": 1, '
     '"answer_kinds": {"integer": 1, "real": 2}}', 'mine.json: it has no "requests" table'),
])
def test_a_file_that_is_not_a_catalogue(tmp_path, text, message):
    path = tmp_path / "mine.json"
    path.write_text(text)
    with pytest.raises(su55.CatalogueError, match=message):
        su55.load_catalogue(path)
    with pytest.raises(su55.CatalogueError, match="cannot read catalogue"):
        su55.load_catalogue(tmp_path / "missing.json")


def test_groups_are_read_as_arithmetic_only(lib):
    wall = lib.procedure("PESTHW")
    (group,) = [g for g in wall.groups]
    values = dict(zip([a.name for a in wall.inputs], [np.array([1.0, -1.0]), 0, 1, 1, 1, 1,
                                                       0.99168567, 1]))
    assert group.evaluate(values).tolist() == pytest.approx([2.3, 2.3])
    assert group.within(np.array([9.0, 10.0, 10000.0, 10001.0])).tolist() == [False, True, True,
                                                                             False]
    for definition in ("__import__('os')", "velocity.real", "open(1)", "unknown * 2"):
        with pytest.raises(su55.CatalogueError, match="cannot read"):
            Group("G", definition, None, "").evaluate(values)


@pytest.mark.parametrize("as_given", [str, lambda p: p], ids=["str", "Path"])
def test_load_takes_the_catalogue_as_a_str_or_a_path(lib, tmp_path, as_given):
    path = tmp_path / "procedures.json"
    path.write_text(json.dumps(lib.catalogue.document))
    loaded = su55.load(lib.path, catalogue=as_given(path))
    assert loaded.catalogue.path == path and len(loaded.catalogue) == len(lib.catalogue)


def test_request_codes_and_result_kinds_come_from_the_catalogue(lib, tmp_path):
    """The facts the host answers follow the catalogue's table of requests: another code there,
    and the package asks for that one."""
    assert set(lib.catalogue.facts) == {"time", "step", "run_mode", "reset"}
    document = json.loads(json.dumps(lib.catalogue.document))
    for request in document["requests"]:
        if request["name"] == "run mode":
            request["code"] = 77
    path = tmp_path / "procedures.json"
    path.write_text(json.dumps(document))
    moved = su55.load(lib.path, catalogue=str(path))
    assert moved.catalogue.facts["run_mode"][0] == 77
    # The library still asks 18; answered from the catalogue's facts it now gets no answer.
    assert lib.call("SPRMOD", run_mode=3)["run_mode"] == 3
    assert moved.call("SPRMOD", run_mode=3).requests[0].kind == -1


def _text_input(document):
    (switch,) = [p for p in document["procedures"] if p["short_name"] == "SPMANW"]
    return switch["inputs"][0]


def test_text_sizes_and_quantities_come_from_the_catalogue(lib, tmp_path):
    """A text's elements and characters, an argument's quantity and a correlation's constants are
    the catalogue's data: another value there, and the package uses that one."""
    document = json.loads(json.dumps(lib.catalogue.document))
    text = _text_input(document)
    assert (text["elements"], text["characters"]) == (5, 40)
    text["characters"] = 3
    (limiter,) = [p for p in document["procedures"] if p["short_name"] == "SPLIM"]
    limiter["outputs"][0]["quantity"] = "set-point"
    (wall,) = [p for p in document["procedures"] if p["short_name"] == "PESTHW"]
    (gas,) = wall["constants"]
    gas["value"] = 0.0
    changed = su55.Catalogue(document)
    assert changed.find("SPLIM").output(1).quantity == "set-point"
    with pytest.raises(su55.InputError, match="input clamp is a text of at most 3 characters"):
        su55.load(lib.path, catalogue=changed).call("SPMANW", "Yes!", "No", *[0] * 9, "Direct")
    inputs = dict(zip([a.name for a in changed.find("PESTHW").inputs], [10, 0, 1, 1, 1, 1, 1, 1]))
    assert changed.find("PESTHW").groups[0].evaluate(inputs) == pytest.approx(23.0)
    assert su55.layout("SPMANW", [1] * 12, changed).input_sizes[0] == 5
    text["elements"] = 6
    assert su55.layout("SPMANW", [1] * 12, su55.Catalogue(document)).input_sizes[0] == 6


def test_a_text_input_without_its_sizes_is_refused(lib):
    document = json.loads(json.dumps(lib.catalogue.document))
    del _text_input(document)["elements"]
    with pytest.raises(su55.CatalogueError, match="text input clamp: the catalogue gives no"):
        su55.Catalogue(document)


def test_without_numpy_the_package_names_the_interpreter_it_needs(tmp_path):
    import subprocess
    import sys
    from pathlib import Path
    package = str(Path(su55.__file__).resolve().parent.parent)
    done = subprocess.run([sys.executable, "-c", "import sys; sys.modules['numpy'] = None; "
                           "sys.path.insert(0, sys.argv[1]); import su55", package],
                          capture_output=True, text=True)
    assert done.returncode != 0
    last = done.stderr.strip().splitlines()[-1]
    assert sys.executable in last and "/usr/bin/python3" in last and "python3-numpy" in last
