"""The console entry point `su55` that an installed package puts on the environment's PATH: the
su55 command the package carries, run with the arguments it was given."""

import os
import subprocess
import sys
from pathlib import Path

import su55

PACKAGE_ROOT = str(Path(su55.__file__).resolve().parent.parent)
ENTRY = "import sys; from su55.__main__ import command; sys.exit(command())"


def entry_point(*arguments, **environment):
    return subprocess.run([sys.executable, "-c", ENTRY, *arguments], capture_output=True,
                          text=True, env={**os.environ, "PYTHONPATH": PACKAGE_ROOT,
                                          **environment})


def test_the_entry_point_runs_the_command_with_its_arguments(lib, command):
    done = entry_point("call", "krcalc", "1", "2", "3", "7", "--json", SU55_COMMAND=command,
                       SU55_LIBRARY=str(lib.path))
    assert done.returncode == 0, done.stderr
    assert '"K": 0.5' in done.stdout
    done = entry_point("--version", SU55_COMMAND=command)
    assert (done.returncode, done.stdout) == (0, "su55 " + su55.__version__ + "\n")


def test_without_a_command_one_line_and_status_2(tmp_path):
    done = entry_point("--version", SU55_COMMAND=str(tmp_path / "su55"))
    assert done.returncode == 2 and done.stdout == ""
    assert done.stderr.startswith("su55: error: this installation of the Python package carries "
                                  "no su55 command (" + str(tmp_path / "su55") + ")")
    assert done.stderr.count("\n") == 1
