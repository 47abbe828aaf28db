"""SU55 from Python: the procedure library loaded with ctypes, its procedures called by name
with numpy arrays in and out, and pictures of what they do (su55.plot).

    >>> import su55
    >>> lib = su55.load()
    >>> lib.call("KRCALC", Pstart=1, Pend=2, Pbound=3, stage=7, call_type=4)["K"]
    0.5
"""

import sys

try:
    import numpy  # noqa: F401  (every part of the package works on numpy arrays)
except ModuleNotFoundError:
    _NEEDS = ("su55 needs numpy, which " + sys.executable + " does not have: run Debian's "
              "/usr/bin/python3 with python3-numpy (apt install python3-numpy), or a venv made "
              "from it with --system-site-packages")
    if sys.argv[:1] == ["-m"]:  # python3 -m su55: one line, no traceback
        sys.exit("su55: error: " + _NEEDS)
    raise ModuleNotFoundError(_NEEDS, name="numpy") from None

from .catalogue import Argument, Catalogue, Procedure, Slot, load_catalogue
from .errors import CatalogueError, Error, HandlerError, InputError, LibraryError
from .layout import Layout, layout
from .scenario import Run, run
from .library import (DEFAULT, Answer, Derivatives, InitializationData, Instance, Library,
                      Message, OptionsHandler, PrintHandler, Request, Result, SweepResult, load)
from .trace import read_trace

__version__ = "0.1.0"

__all__ = [
    "Answer", "Argument", "Catalogue", "CatalogueError", "DEFAULT", "Derivatives", "Error",
    "HandlerError", "InitializationData", "InputError", "Instance", "Layout", "Library",
    "LibraryError", "Run", "layout", "run",
    "Message", "OptionsHandler", "PrintHandler", "Procedure", "Request", "Result", "Slot",
    "SweepResult", "load", "load_catalogue",
]
