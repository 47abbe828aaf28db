"""Builds the package with the library, the procedure catalogue and the su55 command inside it
when they are at hand: SU55_LIBRARY, SU55_CATALOGUE and SU55_COMMAND name them, else the source
tree's native build and its committed catalogue are taken (the command beside the library). The
carried command is stripped of its symbols and debug information (binutils' strip), as an
installed one is. Without them the package is pure Python and finds the library at run time
(su55.load(path), SU55_LIBRARY, or the system's search path)."""

import os
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import setup
from setuptools.command.build_py import build_py

HERE = Path(__file__).resolve().parent
SOURCE = HERE.parent
LIBRARY = {"win32": "su55.dll", "darwin": "libsu55.dylib"}.get(sys.platform, "libsu55.so")
COMMAND = "su55.exe" if sys.platform == "win32" else "su55"


def _first(*candidates):
    for candidate in candidates:
        if candidate and Path(candidate).is_file():
            return Path(candidate)
    return None


class BuildWithLibrary(build_py):
    def run(self):
        super().run()
        target = Path(self.build_lib) / "su55"
        library = _first(os.environ.get("SU55_LIBRARY"), SOURCE / "build/native/bin" / LIBRARY,
                         SOURCE / "build/bin" / LIBRARY)
        catalogue = _first(os.environ.get("SU55_CATALOGUE"),
                           library and library.parent.parent / "share/su55/procedures.json",
                           SOURCE / "catalogue/procedures.json")
        if library:
            (target / "lib").mkdir(parents=True, exist_ok=True)
            shutil.copy2(library, target / "lib" / LIBRARY)
        if catalogue:
            shutil.copy2(catalogue, target / "procedures.json")
        # The su55 command built with the library: the package runs scenarios with it.
        command = _first(os.environ.get("SU55_COMMAND"), library and library.parent / COMMAND)
        if command:
            (target / "bin").mkdir(parents=True, exist_ok=True)
            shutil.copy2(command, target / "bin" / COMMAND)
            _strip(target / "bin" / COMMAND)


def _strip(path):
    """Strips a copied program as `cmake --install` strips the installed one. A build machine
    without strip (binutils) keeps it whole, saying so."""
    strip = shutil.which("strip")
    if strip is None:
        print("setup.py: no strip program; " + path.name + " is carried unstripped",
              file=sys.stderr)
        return
    subprocess.run([strip, "--strip-all", str(path)], check=True)


setup(cmdclass={"build_py": BuildWithLibrary})
