"""The library as ctypes sees it: loading, the procedure signature, the binding record and the
handler objects a host hands over.

A handler object crosses the boundary in the platform's layout for single-inheritance
interfaces, the C forms of su55/host_binding.h: a struct whose first member points at a table
of function pointers in slot order (su55_print_handler_ops: PrintLine, EndMessage;
su55_options_handler_ops: Request), each taking the object's address first. The objects and
their tables are made here with ctypes and stay alive as long as the Python handler that owns
them.
"""

import ctypes
import ctypes.util
import os
import sys
import threading
from pathlib import Path

from .errors import LibraryError

PROCEDURE_ARGUMENTS = 14

# The signature of every exported procedure: fourteen addresses, nothing returned. Arrays are
# passed as plain addresses (numpy's .ctypes.data), which keeps a call cheap.
_procedure_argtypes = [ctypes.c_void_p] * PROCEDURE_ARGUMENTS


class InitializationRecord(ctypes.Structure):
    """DLLInitializationData: 32 bytes, the same on every supported platform."""

    _fields_ = [
        ("kind", ctypes.c_int32),
        ("reserved", ctypes.c_uint32),
        ("print_handler", ctypes.c_void_p),
        ("options_handler", ctypes.c_void_p),
        ("extra_data", ctypes.c_void_p),
    ]


assert ctypes.sizeof(InitializationRecord) == 32

# The operations of the two handler interfaces, in slot order; the object comes first.
PrintLineFunction = ctypes.CFUNCTYPE(ctypes.c_int32, ctypes.c_void_p, ctypes.c_char_p)
EndMessageFunction = ctypes.CFUNCTYPE(ctypes.c_int32, ctypes.c_void_p, ctypes.c_int32)
RequestFunction = ctypes.CFUNCTYPE(
    ctypes.c_int32,
    ctypes.c_void_p,
    ctypes.c_int32,
    ctypes.POINTER(ctypes.c_int32),
    ctypes.POINTER(ctypes.c_double),
    ctypes.POINTER(ctypes.c_char_p),
)


class _PrintHandlerOps(ctypes.Structure):
    _fields_ = [("print_line", PrintLineFunction), ("end_message", EndMessageFunction)]


class _OptionsHandlerOps(ctypes.Structure):
    _fields_ = [("request", RequestFunction)]


class _HandlerObject(ctypes.Structure):
    _fields_ = [("ops", ctypes.c_void_p)]


class NativePrintHandler:
    """A PrintHandler object whose two operations call `print_line(bytes)` and
    `end_message(int)`. Neither may raise: a failure inside is the caller's to catch."""

    def __init__(self, print_line, end_message):
        def line_trampoline(this, line):
            print_line(line if line is not None else b"")
            return 0

        def end_trampoline(this, code):
            end_message(code)
            return 0

        self._functions = (PrintLineFunction(line_trampoline), EndMessageFunction(end_trampoline))
        self._table = _PrintHandlerOps(*self._functions)
        self._object = _HandlerObject(ctypes.addressof(self._table))

    @property
    def address(self):
        return ctypes.addressof(self._object)


class NativeOptionsHandler:
    """A QRVOptionsHandler object whose Request calls `request(code, integer, real, text)` with
    the cells as they arrive (the integer cell's value, the real cell's value, and the text
    address, None when null), which returns (kind, integer or None, real or None, text bytes or
    None). It may not raise."""

    def __init__(self, request):
        # A text answer must outlive the call that returns it; one buffer per thread is kept
        # until that thread's next answer.
        self._texts = threading.local()

        def trampoline(this, code, int_result, real_result, text_result):
            text_address = ctypes.cast(text_result, ctypes.POINTER(ctypes.c_void_p))[0]
            kind, integer, real, text = request(code, int_result[0], real_result[0],
                                                text_address)
            if integer is not None:
                int_result[0] = integer
            if real is not None:
                real_result[0] = real
            if text is not None:
                self._texts.buffer = ctypes.create_string_buffer(text)
                text_result[0] = ctypes.cast(self._texts.buffer, ctypes.c_char_p)
            return kind

        self._function = RequestFunction(trampoline)
        self._table = _OptionsHandlerOps(self._function)
        self._object = _HandlerObject(ctypes.addressof(self._table))

    @property
    def address(self):
        return ctypes.addressof(self._object)


def library_file_name():
    if sys.platform == "win32":
        return "su55.dll"
    if sys.platform == "darwin":
        return "libsu55.dylib"
    return "libsu55.so"


def _candidates(package_dir):
    """Where the library is looked for when no path is given, in order."""
    name = library_file_name()
    yield package_dir / "lib" / name  # shipped inside the installed package
    source = package_dir.parent.parent  # python/su55 -> the source tree
    for build in ("build/native/bin", "build/bin", "build/native", "build"):
        yield source / build / name


def find_library(path=None):
    """The library file to load: `path`, else SU55_LIBRARY, else the one shipped with the
    package or built beside it, else the system's search path."""
    if path is not None:
        return Path(path)
    env = os.environ.get("SU55_LIBRARY")
    if env:
        return Path(env)
    package_dir = Path(__file__).resolve().parent
    for candidate in _candidates(package_dir):
        if candidate.is_file():
            return candidate
    found = ctypes.util.find_library("su55")
    if found:
        return Path(found)
    raise LibraryError(
        "cannot find " + library_file_name() + ": pass its path to su55.load(), set SU55_LIBRARY, "
        "or build it beside this package (scripts/build.sh)"
    )


class NativeLibrary:
    """The loaded module with its binding functions and procedures resolved by name."""

    def __init__(self, path):
        self.path = Path(path)
        self.path_text = str(path)
        self._dll_directory = None
        try:
            if sys.platform == "win32":
                folder = self.path.resolve().parent
                self._dll_directory = os.add_dll_directory(str(folder))
                self.module = ctypes.CDLL(str(self.path.resolve()), winmode=0)
            else:
                self.module = ctypes.CDLL(str(self.path), mode=ctypes.RTLD_LOCAL)
        except OSError as error:
            raise LibraryError("cannot load library " + self.path_text + ": " + str(error)) from None
        self.kv_initialize = self._function("KVInitialize", ctypes.c_int32,
                                            [ctypes.POINTER(InitializationRecord)])
        self.initialization_data = self._function("GetDLLInitializationData",
                                                  ctypes.POINTER(InitializationRecord), [])
        self.register_dummy = self._function("RegisterDummyOptionsHandler", ctypes.c_int32,
                                             [ctypes.c_void_p])
        self._procedures = {}

    def _function(self, name, restype, argtypes):
        try:
            function = getattr(self.module, name)
        except AttributeError:
            raise LibraryError("library " + self.path_text + " does not export " + name) from None
        function.restype = restype
        function.argtypes = argtypes
        return function

    def procedure(self, name):
        function = self._procedures.get(name)
        if function is None:
            function = self._function(name, None, _procedure_argtypes)
            self._procedures[name] = function
        return function
