"""Checks of the catalogue file that `su55 list --json` prints.

  check_catalogue_file.py schema COMMAND SCHEMA
      the command's output is valid under the JSON Schema, and the schema refuses documents
      that break it (a missing key, an unknown kind, a wrong format version)
  check_catalogue_file.py command COMMAND FILE
      the command's output is byte for byte the catalogue file the build wrote
  check_catalogue_file.py committed BUILT COMMITTED
      the committed copy is byte for byte the catalogue file the build wrote

Run by ctest with Debian's python3; needs python3-jsonschema.
"""
import copy
import json
import subprocess
import sys

import jsonschema


def catalogue_text(command):
    return subprocess.run([command, "list", "--json"], check=True, capture_output=True).stdout


def check_schema(command, schema_path):
    with open(schema_path, encoding="utf-8") as f:
        schema = json.load(f)
    jsonschema.Draft202012Validator.check_schema(schema)
    validator = jsonschema.Draft202012Validator(schema)
    document = json.loads(catalogue_text(command))
    errors = sorted(validator.iter_errors(document), key=lambda e: list(e.path))
    for e in errors:
        print(f"su55 list --json: {'/'.join(map(str, e.path))}: {e.message}", file=sys.stderr)
    if errors:
        return 1

    # The schema must also refuse what a reader could not rely on.
    def broken(change):
        d = copy.deepcopy(document)
        change(d)
        return d

    refused = {
        "no procedures key": broken(lambda d: d.pop("procedures")),
        "format version 2": broken(lambda d: d.update(format_version=2)),
        "an input without a unit": broken(lambda d: d["procedures"][0]["inputs"][0].pop("unit")),
        "an unknown argument kind": broken(
            lambda d: d["procedures"][0]["inputs"][0].update(kind="matrix")),
        "a workspace slot 0": broken(
            lambda d: d["procedures"][7]["workspace"][0].update(slot=0)),
        "an unknown call-type answer": broken(
            lambda d: d["procedures"][0]["answers"].update({"0": "everything"})),
        "a status value 3": broken(lambda d: d["procedures"][2]["statuses"][0].update(value=3)),
    }
    accepted = [name for name, d in refused.items() if validator.is_valid(d)]
    for name in accepted:
        print(f"schema accepts a document with {name}", file=sys.stderr)
    return 1 if accepted else 0


def read(path):
    with open(path, "rb") as f:
        return f.read()


def check_command(command, built_path):
    if catalogue_text(command) != read(built_path):
        print(f"su55 list --json differs from {built_path}", file=sys.stderr)
        return 1
    return 0


def check_committed(built_path, committed_path):
    if read(built_path) != read(committed_path):
        print(f"{committed_path} is stale: write it again, with the documents made from it, by "
              "`cmake --build --preset native --target su55_refresh_catalogue`", file=sys.stderr)
        return 1
    return 0


CHECKS = {"schema": check_schema, "command": check_command, "committed": check_committed}


def main(argv):
    if len(argv) != 4 or argv[1] not in CHECKS:
        print(__doc__, file=sys.stderr)
        return 2
    return CHECKS[argv[1]](argv[2], argv[3])


if __name__ == "__main__":
    sys.exit(main(sys.argv))
