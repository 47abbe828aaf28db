"""The scenario schema (docs/scenario.schema.json) held against the command's own reader.

  check_scenario_schema.py COMMAND TEST_PROGRAM SCHEMA SOURCE_FOLDER

- Scenarios that the command runs (the built-in demo, docs/scenarios/, the scenario blocks of
  docs/command.md, and every entry of the scenario fuzz corpus that the reader accepts) are
  valid under the schema: the schema is never stricter than the reader.
- Every broken scenario of the command's tests (written by `test_tools --write-scenarios`) is
  refused by `su55 run --check` with its error, and is invalid under the schema, unless it is
  listed in SCHEMA_CANNOT_TELL below with the reason; a listed case must then be valid, so the
  list stays exact.

Run by ctest with Debian's python3; needs python3-jsonschema.
"""
import json
import pathlib
import re
import subprocess
import sys
import tempfile

import jsonschema

# What only the command can tell: facts of the procedures, references between instances, the
# run's times, and JSON that a schema validator reads more leniently.
SCHEMA_CANNOT_TELL = {
    "ScenarioProcedure": "procedure names come from the catalogue",
    "ScenarioInputNotANumber": "whether an input takes a text is the procedure's",
    "ScenarioUnknownOutput": "output names are the procedure's",
    "ScenarioOutputOfAScalarUsedForAVector": "input sizes are the procedure's",
    "DuplicateKey": "a validator keeps one of two equal keys",
    "OutputsListOfTheWrongSize": "output sizes follow the procedure's inputs",
    "TooManyOutputLists": "the number of outputs is the procedure's",
    "ColumnIndexPastTheVector": "vector lengths follow the inputs",
    "InputIndexPastTheVector": "vector lengths follow the inputs",
    "VectorLengthThatDependsOnItself": "references between instances",
    "FromAfterUntil": "comparing two values",
    "FromAfterTheLastStep": "the run's times",
    "AtTimeThatNeverOccurs": "the run's times",
    "AtTimesOutsideFromAndUntil": "the run's times",
    "NumberBeyondAReal": "a validator reads 1e400 as infinity",
    "ScenarioWorkspaceOfTheWrongSize": "workspace lengths are the procedure's",
    "ScenarioUnknownWorkspaceSlot": "slot names are the procedure's",
    "InputGivenTwiceInTwoSpellings": "input names, in any letter case, are the procedure's",
    "DerivativeOfAProcedureWithout": "which procedures write derivatives is the catalogue's",
    "DerivativeOfAnUnknownInput": "input names are the procedure's",
    "DerivativePastTheVector": "vector lengths follow the inputs",
    "DerivativeColumnsBeyondTheBound": "vector lengths follow the inputs",
}


def load(text, what):
    try:
        return json.loads(text)
    except (ValueError, RecursionError) as e:
        raise ValueError(f"{what}: not JSON: {e}") from e


def check(command, args):
    return subprocess.run([command, "run", "--check", *args], capture_output=True, text=True,
                          errors="replace", check=False)


def valid_scenarios(command, source):
    """(name, text) of every scenario the command accepts."""
    yield "demo --print-scenario", subprocess.run(
        [command, "demo", "--print-scenario"], check=True, capture_output=True,
        text=True).stdout
    for path in sorted((source / "docs" / "scenarios").glob("*.json")):
        yield str(path.relative_to(source)), path.read_text(encoding="utf-8")
    doc = (source / "docs" / "command.md").read_text(encoding="utf-8")
    for k, block in enumerate(re.findall(r"```json\n(.*?)```", doc, re.S)):
        yield f"docs/command.md json block {k}", block


def main():
    command, test_program, schema_path, source = sys.argv[1:5]
    source = pathlib.Path(source)
    schema = json.loads(pathlib.Path(schema_path).read_text(encoding="utf-8"))
    jsonschema.Draft202012Validator.check_schema(schema)
    validator = jsonschema.Draft202012Validator(schema)
    failures = []

    def schema_errors(document):
        return sorted(validator.iter_errors(document), key=lambda e: list(e.path))

    for name, text in valid_scenarios(command, source):
        with tempfile.NamedTemporaryFile("w", suffix=".json", delete=False) as f:
            f.write(text)
        result = check(command, [f.name])
        pathlib.Path(f.name).unlink()
        if result.returncode != 0:
            failures.append(f"{name}: the command refuses it: {result.stderr.strip()}")
        for e in schema_errors(load(text, name)):
            failures.append(f"{name}: {'/'.join(map(str, e.path))}: {e.message}")

    # Whatever the reader accepts from the fuzz corpus, the schema accepts too.
    corpus = sorted((source / "fuzz" / "corpus" / "scenario").iterdir())
    accepted = 0
    for path in corpus:
        if check(command, [str(path)]).returncode != 0:
            continue
        accepted += 1
        try:
            document = load(path.read_bytes(), path.name)
        except ValueError as e:
            failures.append(f"fuzz corpus {path.name}: the reader accepts it: {e}")
            continue
        for e in schema_errors(document):
            failures.append(f"fuzz corpus {path.name} (the reader accepts it): "
                            f"{'/'.join(map(str, e.path))}: {e.message}")

    with tempfile.TemporaryDirectory() as folder:
        subprocess.run([test_program, "--write-scenarios", folder], check=True)
        cases = json.loads((pathlib.Path(folder) / "cases.json").read_text(encoding="utf-8"))
        seen = set()
        for case in cases:
            label = case["label"]
            seen.add(label)
            path = pathlib.Path(folder) / case["file"]
            if case["args"][:1] != ["run"]:
                continue
            result = check(command, [str(path)])
            if result.returncode != 2 or case["message"] not in result.stderr or \
                    result.stderr.count("\n") != 1:
                failures.append(f"{label}: run --check gave {result.returncode}: "
                                f"{result.stderr.strip()[:300]}")
            try:
                document = load(path.read_bytes(), label)
                invalid = bool(schema_errors(document))
            except ValueError:
                invalid = True  # not a JSON document at all
            if label in SCHEMA_CANNOT_TELL and invalid:
                failures.append(f"{label}: listed as beyond the schema, but the schema refuses "
                                "it: take it off the list")
            elif label not in SCHEMA_CANNOT_TELL and not invalid:
                failures.append(f"{label}: the command refuses it ({case['message']}), the "
                                "schema does not")
        for label in sorted(set(SCHEMA_CANNOT_TELL) - seen):
            failures.append(f"{label}: listed, but no longer a case of the command's tests")

    for f in failures:
        print(f"scenario schema: {f}", file=sys.stderr)
    print(f"scenario schema: {len(cases)} broken scenarios, {len(SCHEMA_CANNOT_TELL)} beyond the "
          f"schema; {accepted} of {len(corpus)} corpus entries read")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
