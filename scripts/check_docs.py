#!/usr/bin/env python3
"""Runs the code the documentation shows: README.md and every page under docs/.

Each fenced block whose language is c, cpp, fortran, python, sh or console is checked; the words
after the language in the fence's info string say how:

  ```c / ```cpp          a whole program: compiled with all warnings as errors against the
                         build's headers and library, and run
  ```c fragment          statements: compiled and run inside main(), after the library's headers
  ```c declarations      file-scope declarations: compiled (not linked) after the headers
  ```cpp excerpt=PATH    a passage of the file PATH: its lines, without trailing comment lines,
                         must appear there as they stand (the file itself is built elsewhere;
                         also for python and sh, a script that runs the passage itself)
  ```python              a script, run; with ">>>" prompts, a doctest whose output must match
  ```python fragment     run after `import su55` and `lib = su55.load()`
  ```python no-run       a script for a package this machine lacks (Pyomo): compiled only
  ```sh                  run with bash -e in the source tree's image (below)
  ```sh no-run           commands that build, install or run for minutes: syntax-checked only
  ```fortran             a whole program: compiled with the build's module su55 (su55/su55.f90)
                         by gfortran as Fortran 2003, linked with the library, and run; skipped
                         with one line without gfortran (excerpt=PATH as for c)
  ```console             "$ COMMAND" lines, each run, followed by the output it must print; a
                         line "..." stands for any number of lines
  needs=PATH             (any block) skipped, with one line saying so, when PATH is missing

A block whose next fenced block is ```output must print exactly that output.

Commands run in a scratch folder that mirrors the source tree (each top-level entry a link to the
real one) with build/native linked to the build under test and build/windows to the Windows
build if one is given, so what they write stays in the scratch folder.

Usage: check_docs.py --source DIR --build DIR [--windows DIR] [FILE.md ...]
"""

import argparse
import doctest
import os
import re
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

LANGUAGES = {"c": "c", "cpp": "cpp", "c++": "cpp", "python": "python", "sh": "sh",
             "bash": "sh", "shell": "sh", "console": "console", "fortran": "fortran"}
FENCE = re.compile(r"^(?P<indent> *)(?P<fence>```+)(?P<info>.*)$")
TIMEOUT = 300

C_FRAME_HEADERS = """#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "su55/host_binding.h"
#include "su55/procedure_args.h"
#include "su55/version.h"
"""
CPP_FRAME_HEADERS = """#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "su55/host_binding.h"
#include "su55/procedure_args.h"
#include "su55/version.h"
"""
PYTHON_FRAME = "import su55\nlib = su55.load()\n"


class Block:
    def __init__(self, path, line, language, words, text):
        self.path, self.line, self.language, self.text = path, line, language, text
        self.flags = {w for w in words if "=" not in w}
        self.values = dict(w.split("=", 1) for w in words if "=" in w)
        self.output = None

    def where(self):
        return f"{self.path}:{self.line}"


def read_blocks(path, shown_name):
    """Every fenced block of the file, with the output block that follows it attached."""
    lines = path.read_text(encoding="utf-8").splitlines()
    blocks, i = [], 0
    while i < len(lines):
        match = FENCE.match(lines[i])
        if not match:
            i += 1
            continue
        indent, fence, info = match["indent"], match["fence"], match["info"].strip()
        start, body = i + 1, []
        i += 1
        while i < len(lines) and not lines[i].strip().startswith(fence):
            line = lines[i]
            body.append(line[len(indent):] if line.startswith(indent) else line.lstrip())
            i += 1
        i += 1
        words = info.split()
        language = words[0] if words else ""
        block = Block(shown_name, start, language, words[1:], "\n".join(body) + "\n")
        if language == "output" and blocks and blocks[-1].output is None:
            blocks[-1].output = block.text
            continue
        blocks.append(block)
    return [b for b in blocks if b.language in LANGUAGES]


class Checker:
    def __init__(self, source, build, windows, scratch):
        self.source, self.build, self.windows = source, build, windows
        self.scratch = scratch
        self.tree = scratch / "tree"
        self.tree.mkdir()
        for entry in source.iterdir():
            if entry.name not in ("build", ".git"):
                (self.tree / entry.name).symlink_to(entry)
        (self.tree / "build").mkdir()
        (self.tree / "build" / "native").symlink_to(build)
        if windows:
            (self.tree / "build" / "windows").symlink_to(windows)
        self.env = dict(os.environ)
        self.env.update({
            "PYTHONPATH": str(source / "python"),
            "WINEDEBUG": "-all",
            "PYTHONDONTWRITEBYTECODE": "1",
        })
        if windows:
            self.env["WINEPREFIX"] = str(windows / "wineprefix")
        # Python loads the library under test, whatever the package would find first.
        self.python_env = dict(self.env, SU55_LIBRARY=str(build / "bin" / "libsu55.so"))
        self.count = 0

    def run(self, command, env=None, **kwargs):
        return subprocess.run(command, cwd=self.tree, env=env or self.env, capture_output=True,
                              text=True, timeout=TIMEOUT, **kwargs)

    def check(self, block):
        """Returns None when the block holds, "skip: REASON" or an error text."""
        needs = block.values.get("needs")
        if needs and not (self.tree / needs).exists():
            return f"skip: needs {needs}"
        kind = LANGUAGES[block.language]
        return getattr(self, "check_" + kind)(block)

    def compare(self, block, printed):
        printed = printed.replace("\r", "")
        if block.output is not None and printed != block.output:
            return f"printed\n{indent(printed)}\ninstead of\n{indent(block.output)}"
        return None

    def check_excerpt(self, block):
        lines = block.text.rstrip("\n").split("\n")
        comment = {"python": "#", "sh": "#", "fortran": "!"}.get(LANGUAGES[block.language], "//")
        while lines and lines[-1].lstrip().startswith(comment):
            lines.pop()
        target = self.source / block.values["excerpt"]
        if not target.exists():
            return f"{block.values['excerpt']} does not exist"
        if "\n".join(lines) not in target.read_text(encoding="utf-8"):
            return f"is not a passage of {block.values['excerpt']}"
        return None

    def compile_and_run(self, block, cpp):
        if "excerpt" in block.values:
            return self.check_excerpt(block)
        self.count += 1
        suffix = ".cpp" if cpp else ".c"
        program = self.scratch / f"block{self.count}"
        source = program.with_suffix(suffix)
        text = block.text
        if "fragment" in block.flags:
            headers = CPP_FRAME_HEADERS if cpp else C_FRAME_HEADERS
            text = f"{headers}\nint main({'' if cpp else 'void'}) {{\n{text}\nreturn 0;\n}}\n"
        elif "declarations" in block.flags:
            text = (CPP_FRAME_HEADERS if cpp else C_FRAME_HEADERS) + "\n" + text
        source.write_text(text, encoding="utf-8")
        compiler = ["g++", "-std=c++17"] if cpp else ["gcc", "-std=c99"]
        includes = [f"-I{self.source / 'kernel/base'}", f"-I{self.source / 'interface/include'}",
                    f"-I{self.source / 'host/include'}",
                    f"-I{self.build / 'generated/include'}",
                    f"-I{self.build / 'generated/interface'}"]
        flags = ["-Wall", "-Wextra", "-Wpedantic", "-Werror"]
        if "declarations" in block.flags:
            done = self.run(compiler + flags + includes + ["-c", str(source), "-o",
                                                           str(program) + ".o"])
            return None if done.returncode == 0 else f"does not compile:\n{indent(done.stderr)}"
        return self.link_and_run(block, compiler + flags + includes + [str(source)], program)

    def link_and_run(self, block, command, program):
        """Builds `program` with `command` and the library, runs it, compares what it prints."""
        library = self.build / "bin"
        done = self.run(command + [f"-L{library}", "-lsu55", f"-Wl,-rpath,{library}", "-o",
                                   str(program)])
        if done.returncode != 0:
            return f"does not compile:\n{indent(done.stderr)}"
        done = self.run([str(program)])
        if done.returncode != 0:
            return f"exits with {done.returncode}:\n{indent(done.stdout + done.stderr)}"
        return self.compare(block, done.stdout)

    def check_fortran(self, block):
        if "excerpt" in block.values:
            return self.check_excerpt(block)
        if shutil.which("gfortran") is None:
            return "skip: needs gfortran"
        self.count += 1
        program = self.scratch / f"block{self.count}"
        source = program.with_suffix(".f90")
        source.write_text(block.text, encoding="utf-8")
        modules = self.scratch / f"modules{self.count}"
        modules.mkdir()
        module = self.build / "generated" / "include" / "su55" / "su55.f90"
        return self.link_and_run(block, ["gfortran", "-std=f2003", "-Wall", "-Wextra", "-Wpedantic",
                                         "-Werror", "-Wno-compare-reals", f"-J{modules}",
                                         str(module), str(source)], program)

    def check_c(self, block):
        return self.compile_and_run(block, cpp=False)

    def check_cpp(self, block):
        return self.compile_and_run(block, cpp=True)

    def check_python(self, block):
        if "excerpt" in block.values:
            return self.check_excerpt(block)
        if "no-run" in block.flags:
            try:
                compile(block.text, block.where(), "exec")
            except SyntaxError as error:
                return f"is not valid Python: {error}"
            return None
        if ">>>" in block.text:
            return self.check_doctest(block)
        text = (PYTHON_FRAME if "fragment" in block.flags else "") + block.text
        done = self.run(["/usr/bin/python3", "-c", text], env=self.python_env)
        if done.returncode != 0:
            return f"fails:\n{indent(done.stdout + done.stderr)}"
        return self.compare(block, done.stdout)

    def check_doctest(self, block):
        # Run in a child interpreter, so the library loads as the reader's session loads it.
        script = (
            "import doctest, sys\n"
            "text = sys.stdin.read()\n"
            "test = doctest.DocTestParser().get_doctest(text, {}, 'block', None, 0)\n"
            "runner = doctest.DocTestRunner(optionflags=doctest.ELLIPSIS)\n"
            "runner.run(test)\n"
            "sys.exit(1 if runner.failures else 0)\n")
        done = self.run(["/usr/bin/python3", "-c", script], env=self.python_env,
                        input=block.text)
        if done.returncode != 0:
            return f"doctest fails:\n{indent(done.stdout + done.stderr)}"
        return None

    def check_sh(self, block):
        if "excerpt" in block.values:
            return self.check_excerpt(block)
        if "no-run" in block.flags:
            done = self.run(["bash", "-n"], input=block.text)
            return None if done.returncode == 0 else f"is not valid shell:\n{indent(done.stderr)}"
        done = self.run(["bash", "-e", "-o", "pipefail"], input=block.text)
        if done.returncode != 0:
            return f"fails with {done.returncode}:\n{indent(done.stdout + done.stderr)}"
        return self.compare(block, done.stdout)

    def check_console(self, block):
        steps, current = [], None
        for line in block.text.rstrip("\n").split("\n"):
            if line.startswith("$ "):
                current = (line[2:], [])
                steps.append(current)
            elif current is None:
                return "does not start with a \"$ \" command"
            else:
                current[1].append(line)
        if "no-run" in block.flags:
            done = self.run(["bash", "-n"], input="\n".join(s[0] for s in steps) + "\n")
            return None if done.returncode == 0 else f"is not valid shell:\n{indent(done.stderr)}"
        for command, expected in steps:
            while expected and not expected[-1].strip():
                expected.pop()  # the blank lines between one command's output and the next
            done = self.run(["bash", "-e", "-o", "pipefail", "-c", command])
            if done.returncode != 0:
                return f"`{command}` fails with {done.returncode}:\n{indent(done.stderr)}"
            printed = done.stdout.replace("\r", "").rstrip("\n").split("\n")
            if not matches([e.rstrip() for e in expected], [p.rstrip() for p in printed]):
                return (f"`{command}` printed\n{indent(done.stdout)}\ninstead of\n"
                        f"{indent(chr(10).join(expected))}")
        return None


def matches(expected, printed):
    """True when the printed lines are the expected ones, "..." standing for any lines."""
    if not expected:
        return not printed or printed == [""]
    if expected[0].strip() == "...":
        return any(matches(expected[1:], printed[i:]) for i in range(len(printed) + 1))
    return bool(printed) and printed[0] == expected[0] and matches(expected[1:], printed[1:])


def indent(text):
    return "\n".join("    " + line for line in text.rstrip("\n").split("\n"))


def main():
    sys.setrecursionlimit(100000)  # matches() recurses once per printed line
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--source", type=Path, required=True)
    parser.add_argument("--build", type=Path, required=True)
    parser.add_argument("--windows", type=Path)
    parser.add_argument("files", nargs="*", type=Path)
    args = parser.parse_args()
    source, build = args.source.resolve(), args.build.resolve()
    windows = args.windows.resolve() if args.windows and args.windows.exists() else None
    files = args.files or [source / "README.md", *sorted((source / "docs").rglob("*.md"))]

    failures = 0
    with tempfile.TemporaryDirectory(prefix="su55-docs-") as scratch:
        checker = Checker(source, build, windows, Path(scratch))
        for path in files:
            path = path.resolve()
            for block in read_blocks(path, path.relative_to(source)):
                try:
                    result = checker.check(block)
                except subprocess.TimeoutExpired:
                    result = f"ran longer than {TIMEOUT} s"
                label = f"{block.where()} {block.language} {' '.join(sorted(block.flags))}"
                if result is None:
                    print(f"ok    {label.rstrip()}")
                elif result.startswith("skip: "):
                    print(f"skip  {label.rstrip()} ({result[6:]})")
                else:
                    failures += 1
                    print(f"FAIL  {label.rstrip()}: {result}")
    if failures:
        print(f"docs: {failures} block(s) fail")
        return 1
    print("docs: every block that compiles or runs does")
    return 0


if __name__ == "__main__":
    sys.exit(main())
