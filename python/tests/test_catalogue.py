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
