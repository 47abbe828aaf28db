"""SU55 from Python: the procedure library loaded with ctypes, its procedures called by name
with numpy arrays in and out, and pictures of what they do (su55.plot).

    >>> import su55
    >>> lib = su55.load()
    >>> lib.call("KRCALC", Pstart=1, Pend=2, Pbound=3, stage=7, call_type=4)["K"]
    0.5
"""

from .catalogue import Argument, Catalogue, Procedure, Slot, load_catalogue
from .errors import CatalogueError, Error, HandlerError, InputError, LibraryError
from .library import (DEFAULT, Answer, Derivatives, InitializationData, Instance, Library,
                      Message, OptionsHandler, PrintHandler, Request, Result, SweepResult, load)
from .trace import read_trace

__version__ = "0.1.0"

__all__ = [
    "Answer", "Argument", "Catalogue", "CatalogueError", "DEFAULT", "Derivatives", "Error",
    "HandlerError", "InitializationData", "InputError", "Instance", "Library", "LibraryError",
    "Message", "OptionsHandler", "PrintHandler", "Procedure", "Request", "Result", "Slot",
    "SweepResult", "load", "load_catalogue",
]
