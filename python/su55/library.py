"""The library as an engineer uses it from Python: calls by procedure and input name, instances
that keep their workspace and output variables, sweeps over an input, and the host's handlers."""

import ctypes
import math
import threading
from dataclasses import dataclass
from typing import Optional

import numpy as np

from . import _native
from .catalogue import TEXT_ELEMENTS, load_catalogue
from .errors import HandlerError, InputError, LibraryError
from .values import check_lengths, format_exact, input_value

# What an output value and an element of the derivative matrix hold until the procedure writes
# them: a NaN with a payload of its own, told apart from any value a procedure computes by its
# bits.
UNWRITTEN_BITS = 0x7FF8_0000_5355_3535
_UNWRITTEN = np.array([UNWRITTEN_BITS], dtype=np.uint64).view(np.float64)[0]
# What `status` holds on entry to every call; no procedure sets it.
STATUS_ON_ENTRY = 0
# Result kinds the host gives: 2 for a real answer, 1 for an integer one; -1 is no answer.
REAL_ANSWER = 2
INTEGER_ANSWER = 1
NO_ANSWER = -1
# The host's facts about the running simulation and the requests that ask for them.
FACTS = {"time": (31, REAL_ANSWER), "step": (32, REAL_ANSWER), "run_mode": (18, INTEGER_ANSWER),
         "reset": (35, INTEGER_ANSWER)}
_OPTION_NAMES = ("call_type", "workspace", "outputs", "answers", "derivative_shape") + tuple(
    FACTS)


def _whole_int32(value):
    return (isinstance(value, (int, float, np.integer, np.floating)) and math.isfinite(value)
            and value == math.trunc(value) and -2**31 <= value <= 2**31 - 1)


@dataclass(frozen=True)
class Answer:
    """How an options handler answers one request: the result kind it returns and the cells it
    writes (None: left as they were). Kind -1 means no answer."""

    kind: int = REAL_ANSWER
    integer: Optional[int] = None
    real: Optional[float] = None
    text: Optional[str] = None

    @classmethod
    def of(cls, value, kind=REAL_ANSWER):
        """A value written to the real cell and, when it is a whole number, to the integer
        cell, as the su55 command answers."""
        value = float(value)
        return cls(kind, int(value) if _whole_int32(value) else None, value)

    @classmethod
    def refuse(cls):
        return cls(NO_ANSWER)

    @classmethod
    def coerce(cls, value):
        """An Answer from what a handler or an answer table gives: an Answer, "refuse", a
        number, (kind, value) or (kind,); None stays None (no answer here)."""
        if value is None or isinstance(value, Answer):
            return value
        if isinstance(value, str):
            if value == "refuse":
                return cls.refuse()
            raise InputError("answer '" + value + "' is not a number, (kind, value) or refuse")
        if isinstance(value, tuple):
            if len(value) == 1:
                return cls(int(value[0]))
            if len(value) == 2:
                return cls.of(value[1], int(value[0]))
            raise InputError("answer " + repr(value) + " is not (kind, value) or (kind,)")
        if isinstance(value, bool):
            return cls.of(int(value))
        return cls.of(value)

    def cells(self):
        """(kind, integer, real, text bytes) for the native handler."""
        if not -2**31 <= int(self.kind) <= 2**31 - 1:
            raise InputError("result kind " + str(self.kind) + " is not a 32-bit whole number")
        if self.integer is not None and not -2**31 <= int(self.integer) <= 2**31 - 1:
            raise InputError("integer answer " + str(self.integer) + " is not a 32-bit whole "
                             "number")
        text = self.text
        if isinstance(text, str):
            text = text.encode("utf-8")
        return (int(self.kind), None if self.integer is None else int(self.integer),
                None if self.real is None else float(self.real), text)


@dataclass(frozen=True)
class Message:
    """One message as the print handler received it: its code (None while it is still open,
    the library having printed lines without ending the message) and its lines."""

    code: Optional[int]
    lines: tuple

    def __str__(self):
        return "\n".join(self.lines)


@dataclass(frozen=True)
class Request:
    """One options request the library made and what the host told it."""

    code: int
    kind: int
    integer: Optional[int] = None
    real: Optional[float] = None

    def __str__(self):
        text = str(self.code) + ": result kind " + str(self.kind)
        if self.kind == NO_ANSWER and self.real is None:
            return text + " (no answer)"
        if self.integer is not None:
            text += ", integer " + str(self.integer)
        if self.real is not None:
            text += ", real " + format_exact(self.real)
        return text


# Failures of handlers written in Python, per thread, collected during one call and raised as a
# HandlerError when the call has returned. Nothing raised in a handler crosses into the library.
_failures = threading.local()


def _guarded(function, fallback):
    def call(*args):
        try:
            return function(*args)
        except BaseException as error:  # noqa: B902 - even KeyboardInterrupt must not cross
            if not hasattr(_failures, "errors"):
                _failures.errors = []
            _failures.errors.append(error)
            return fallback
    return call


def _take_failures():
    errors = getattr(_failures, "errors", None)
    _failures.errors = []
    return errors or []


def _decode(line):
    return line.decode("utf-8", "replace")


class PrintHandler:
    """A print handler written in Python. Override `print_line` (one finished line, without a
    line end) and `end_message` (the message's code, negative for errors)."""

    def print_line(self, line):
        pass

    def end_message(self, code):
        pass

    @property
    def _native(self):
        native = self.__dict__.get("_native_object")
        if native is None:
            native = _native.NativePrintHandler(
                _guarded(lambda line: self.print_line(_decode(line)), None),
                _guarded(self.end_message, None))
            self.__dict__["_native_object"] = native
        return native


class OptionsHandler:
    """An options handler written in Python. Override `request(code)`: return an Answer (or a
    number, (kind, value), "refuse"), or None for no answer (-1). A handler that wants to see
    the cells as the library hands them over overrides `request_cells` instead."""

    def request(self, code):
        return None

    def request_cells(self, code, integer, real, text_address):
        """`integer` and `real` are the cells' values on entry, `text_address` the text
        address (None when null)."""
        return self.request(code)

    def _answer(self, code, integer, real, text_address):
        answer = Answer.coerce(self.request_cells(code, integer, real, text_address))
        return (NO_ANSWER, None, None, None) if answer is None else answer.cells()

    @property
    def _native(self):
        native = self.__dict__.get("_native_object")
        if native is None:
            native = _native.NativeOptionsHandler(
                _guarded(self._answer, (NO_ANSWER, None, None, None)))
            self.__dict__["_native_object"] = native
        return native


# What the text report shows for an output value the procedure did not write, and its legend.
NOT_WRITTEN_MARK = "~"
_NOT_WRITTEN_LEGEND = ("(" + NOT_WRITTEN_MARK
                       + ": not written, the output variable keeps its value)")

# The call in progress on this thread: where the host's handlers record and what they answer.
_current = threading.local()


class _CallContext:
    def __init__(self, answers, facts, print_handler, options_handler):
        self.answers = answers
        self.facts = facts
        self.print_handler = print_handler
        self.options_handler = options_handler
        self.messages = []
        self.open_lines = []
        self.requests = []

    def take_messages(self):
        messages = self.messages
        if self.open_lines:
            messages = messages + [Message(None, tuple(self.open_lines))]
        return messages


class _HostPrintHandler(PrintHandler):
    """Records every line and message end of the call in progress on this thread, then passes
    them to the library's own print handler, if it has one."""

    def print_line(self, line):
        context = getattr(_current, "context", None)
        if context is None:
            return
        context.open_lines.append(line)
        if context.print_handler is not None:
            context.print_handler.print_line(line)

    def end_message(self, code):
        context = getattr(_current, "context", None)
        if context is None:
            return
        context.messages.append(Message(code, tuple(context.open_lines)))
        context.open_lines = []
        if context.print_handler is not None:
            context.print_handler.end_message(code)


class _HostOptionsHandler(OptionsHandler):
    """Answers from the call's answers, the instance's, the library's, the library's options
    handler, and last the host's facts: 31 the time, 32 the step, 18 the run mode, 35 the reset
    flag. Other codes get -1. Records every request."""

    def _answer(self, code, integer, real, text_address):
        context = getattr(_current, "context", None)
        if context is None:
            return (NO_ANSWER, None, None, None)
        answer = None
        try:
            if code in context.answers:
                answer = context.answers[code]
                if callable(answer):
                    answer = answer(code)
                answer = Answer.coerce(answer)
            if answer is None and context.options_handler is not None:
                answer = Answer.coerce(context.options_handler.request(code))
            if answer is None:
                for name, (fact_code, kind) in FACTS.items():
                    if code == fact_code:
                        answer = Answer.of(context.facts[name], kind)
            if answer is None:
                answer = Answer.refuse()
            cells = answer.cells()
        except BaseException:
            context.requests.append(Request(code, NO_ANSWER))
            raise
        context.requests.append(Request(code, cells[0], cells[1], cells[2]))
        return cells


@dataclass(frozen=True)
class InitializationData:
    """The binding record: its kind, the four uninterpreted bytes, the two handlers (a Python
    handler where the record holds one of this package's, else the address or None) and
    extra_data (an address or None)."""

    kind: int
    reserved: int = 0
    print_handler: object = None
    options_handler: object = None
    extra_data: Optional[int] = None
    raw: bytes = b""


DEFAULT = object()  # the library's own host handlers, in Library.bind


class Derivatives:
    """The derivative matrix of one call (or of every point of a sweep): rows are output values,
    columns input values, labelled "name" or "name[k]". Elements the procedure did not write are
    masked."""

    def __init__(self, rows, columns, values):
        self.rows = tuple(rows)
        self.columns = tuple(columns)
        self.values = values  # numpy masked array, [..., row, column]

    @property
    def written(self):
        """True where the procedure wrote the element."""
        return ~np.ma.getmaskarray(self.values)

    def any_written(self):
        return bool(self.written.any())

    __bool__ = any_written

    def __array__(self, dtype=None):
        return np.asarray(self.values.filled(np.nan), dtype=dtype)

    def _index(self, labels, key):
        if isinstance(key, str):
            try:
                return labels.index(key)
            except ValueError:
                raise KeyError(key) from None
        return key

    def __getitem__(self, key):
        row, column = key
        return self.values[..., self._index(self.rows, row), self._index(self.columns, column)]

    def __repr__(self):
        if self.values.ndim != 2:
            return "Derivatives(" + str(self.values.shape[0]) + " points, rows " + repr(
                self.rows) + ", columns " + repr(self.columns) + ")"
        table = [[""] + list(self.columns)]
        for i, label in enumerate(self.rows):
            table.append([label] + ["-" if self.values.mask[i, j] else
                                    format_exact(self.values.data[i, j])
                                    for j in range(len(self.columns))])
        return _render(table, 0, True).rstrip("\n")


def _render(rows, indent, numeric):
    """An aligned table as the command prints one."""
    widths = [max(len(r[c]) for r in rows) for c in range(len(rows[0]))]
    out = []
    for row in rows:
        cells = []
        for c, cell in enumerate(row):
            pad = " " * (widths[c] - len(cell))
            cells.append(pad + cell if numeric and c > 0 else cell + pad)
        out.append((" " * indent + "  ".join(cells)).rstrip())
    return "\n".join(out) + "\n"


def _status_text(status):
    if status is None:
        return "not set"
    return {1: "1 (success)", 2: "2 (warning)", 4: "4 (error)"}.get(status, str(status))


def _value_labels(arguments, lengths):
    labels = []
    for argument, n in zip(arguments, lengths):
        if argument.kind == "scalar":
            labels.append(argument.name)
        else:
            labels.extend(argument.name + "[" + str(i) + "]" for i in range(1, n + 1))
    return labels


class _Outputs(dict):
    """Output values by name; names also match in any letter case and as attributes."""

    def __getitem__(self, key):
        if not dict.__contains__(self, key):
            for name in self:
                if name.lower() == str(key).lower():
                    return dict.__getitem__(self, name)
        return dict.__getitem__(self, key)


class Result:
    """Everything one call gave back: outputs by name, status (None: not set), the derivative
    matrix, the workspace after the call, the messages and the requests. `outputs` holds the
    output variables after the call; `written` tells by name which values the procedure wrote
    (a bool, or a bool array for a vector): one it did not write keeps the variable's value."""

    def __init__(self, procedure, call_type, inputs, outputs, written, status, derivatives,
                 workspace, messages, requests):
        self.procedure = procedure
        self.call_type = call_type
        self.inputs = inputs
        self.outputs = outputs
        self.written = written
        self.status = status
        self.derivatives = derivatives
        self.workspace = workspace
        self.messages = messages
        self.requests = requests

    @property
    def status_text(self):
        return _status_text(self.status)

    def __getitem__(self, name):
        try:
            return self.outputs[name]
        except KeyError:
            self.procedure.output(name)  # raises InputError naming the outputs
            raise

    def __getattr__(self, name):
        if name.startswith("_") or "outputs" not in self.__dict__:
            raise AttributeError(name)
        try:
            return self.outputs[name]
        except KeyError:
            raise AttributeError(name) from None

    def report(self):
        """The report `su55 call` prints for the same call."""
        p = self.procedure
        out = [p.name + ", call type " + format_exact(self.call_type), "inputs"]
        if not p.inputs:
            out.append("  none")
        else:
            rows = [["name", "value"]]
            for a in p.inputs:
                v = self.inputs[a.name]
                rows.append([a.name, '"' + v + '"' if a.kind == "text" else
                             ", ".join(format_exact(x) for x in np.atleast_1d(v))])
            out.append(_render(rows, 2, False).rstrip("\n"))
        out.append("outputs")
        rows = [["name", "value"]]
        for a in p.outputs:
            rows.append([a.name, ", ".join(
                format_exact(x) if written else NOT_WRITTEN_MARK
                for x, written in zip(np.atleast_1d(self.outputs[a.name]),
                                      np.atleast_1d(self.written[a.name])))])
        out.append(_render(rows, 2, False).rstrip("\n"))
        if not all(np.all(w) for w in self.written.values()):
            out.append("  " + _NOT_WRITTEN_LEGEND)
        out.append("status: " + self.status_text)
        if self.derivatives.any_written():
            out.append("derivatives (row: output value, column: input value; - not written)")
            out.append("\n".join("  " + line for line in repr(self.derivatives).split("\n")))
        else:
            out.append("derivatives: none written")
        if p.workspace:
            out.append("workspace after the call")
            rows = [["slot", "name", "value"]]
            for s in p.workspace:
                rows.append([str(s.slot), s.name, format_exact(self.workspace[s.name])])
            out.append(_render(rows, 2, False).rstrip("\n"))
        if not self.messages:
            out.append("messages: none")
        else:
            out.append("messages (code | line)")
            for m in self.messages:
                code = "open" if m.code is None else str(m.code)
                out.extend("  " + code + " | " + line for line in m.lines)
                if not m.lines:
                    out.append("  " + code + " | (a message without lines)")
        if not self.requests:
            out.append("requests: none")
        else:
            out.append("requests")
            out.extend("  " + str(r) for r in self.requests)
        return "\n".join(out) + "\n"

    def __repr__(self):
        return self.report().rstrip("\n")


class _Frame:
    """The fourteen arguments of one call, laid out for given input and output lengths, so that
    a sweep refills them instead of building them again."""

    def __init__(self, procedure, lengths, shape=None):
        self.procedure = procedure
        origin = procedure.offset_origin
        counts = [TEXT_ELEMENTS if a.kind == "text" else n
                  for a, n in zip(procedure.inputs, lengths)]
        self.input_starts = np.cumsum([0] + counts[:-1]).astype(np.int64) if counts else []
        input_count = int(sum(counts))
        self.input_count = input_count
        self.inputs = np.zeros(max(input_count, 1), dtype=np.float64)
        self.input_sizes = np.array(counts or [0], dtype=np.int64)
        self.input_offsets = (np.array(self.input_starts, dtype=np.int64) + origin
                              if counts else np.zeros(1, dtype=np.int64))
        self.output_lengths = [1 if a.length_of_input == 0 else lengths[a.length_of_input - 1]
                               for a in procedure.outputs]
        output_count = int(sum(self.output_lengths))
        self.output_count = output_count
        self.output_starts = np.cumsum([0] + self.output_lengths[:-1]).astype(np.int64)
        self.outputs = np.zeros(max(output_count, 1), dtype=np.float64)
        self.output_sizes = np.array(self.output_lengths or [0], dtype=np.int64)
        self.output_offsets = (self.output_starts + origin if self.output_lengths
                               else np.zeros(1, dtype=np.int64))
        # The derivative matrix: one row per output value and one column per input value,
        # unless the caller asks for another leading dimension or column count.
        rows, columns = (output_count, input_count) if shape is None else map(int, shape)
        if rows < 0 or columns < 0:
            raise InputError("derivative_shape " + repr(shape) + " must not be negative")
        self.matrix_shape = (rows, columns)
        self.matrix = np.empty(max(rows * columns, 1), dtype=np.float64)
        self.rows = np.array([rows], dtype=np.int64)
        self.columns = np.array([columns], dtype=np.int64)
        self.workspace = np.zeros(max(len(procedure.workspace), 1), dtype=np.float64)
        self.workspace_size = np.array([len(procedure.workspace)], dtype=np.int64)
        self.status = np.zeros(1, dtype=np.int64)
        self.reserved = np.zeros(1, dtype=np.int64)
        self.call_type = np.zeros(1, dtype=np.float64)
        self.addresses = [a.ctypes.data for a in (
            self.inputs, self.input_sizes, self.outputs, self.output_sizes, self.input_offsets,
            self.output_offsets, self.status, self.reserved, self.workspace, self.workspace_size,
            self.matrix, self.rows, self.columns, self.call_type)]
        row_labels = _value_labels(procedure.outputs, self.output_lengths)
        column_labels = _value_labels(procedure.inputs, counts)
        self.row_labels = (row_labels + ["row " + str(i + 1) for i in range(len(row_labels),
                                                                              rows)])[:rows]
        self.column_labels = (column_labels + ["column " + str(j + 1) for j in
                                               range(len(column_labels), columns)])[:columns]

    def fill(self, values, entry_outputs, workspace, call_type):
        """Lays out one call; `entry_outputs` None fills the output values with the marker."""
        for a, start, v in zip(self.procedure.inputs, self.input_starts, values):
            if a.kind == "text":
                padded = v.ljust(8 * TEXT_ELEMENTS, b" ")
                self.inputs[start:start + TEXT_ELEMENTS] = np.frombuffer(padded, dtype=np.float64)
            else:
                self.inputs[start:start + len(v)] = v
        if entry_outputs is None:
            self.outputs.fill(_UNWRITTEN)
        else:
            for start, n, v in zip(self.output_starts, self.output_lengths, entry_outputs):
                self.outputs[start:start + n] = v
        self.matrix.fill(_UNWRITTEN)
        if len(workspace):
            self.workspace[:len(workspace)] = workspace
        self.status[0] = STATUS_ON_ENTRY
        self.call_type[0] = call_type

    def output_values(self):
        return [self.outputs[start:start + n].copy()
                for start, n in zip(self.output_starts, self.output_lengths)]

    def written(self):
        """Per output argument, True where the output value no longer holds the marker."""
        return [self.outputs[start:start + n].view(np.uint64) != np.uint64(UNWRITTEN_BITS)
                for start, n in zip(self.output_starts, self.output_lengths)]

    def derivative_values(self):
        rows, columns = self.matrix_shape
        data = self.matrix[:rows * columns].reshape(columns, rows).T.copy()
        mask = data.view(np.uint64) == np.uint64(UNWRITTEN_BITS)
        return np.ma.MaskedArray(data, mask=mask)


class _Shared:
    """One loaded module and the host's handler objects bound to it, shared by every Library
    object made for the same file."""

    _lock = threading.Lock()
    _by_path = {}

    @classmethod
    def get(cls, path):
        key = str(path)
        with cls._lock:
            shared = cls._by_path.get(key)
            if shared is None:
                shared = cls(path)
                cls._by_path[key] = shared
            return shared

    def __init__(self, path):
        self.native = _native.NativeLibrary(path)
        self.host_print = _HostPrintHandler()
        self.host_options = _HostOptionsHandler()
        self.objects = {}  # address -> Python handler, for reading the record back
        self.kept = []  # handlers the library may still hold
        self.bind(self.host_print, self.host_options)

    def address(self, handler):
        if handler is None:
            return None
        if isinstance(handler, int):
            return handler
        native = handler._native
        self.objects[native.address] = handler
        self.kept.append(handler)
        return native.address

    def bind(self, print_handler, options_handler, kind=1, reserved=0, extra_data=None):
        record = _native.InitializationRecord(kind, reserved, self.address(print_handler),
                                              self.address(options_handler), extra_data)
        return int(self.native.kv_initialize(ctypes.pointer(record)))


class Library:
    """The loaded library, its catalogue and the host's side: handlers, answers to requests and
    the facts of the running simulation (time, step, run_mode, reset; all 0 until set)."""

    def __init__(self, path=None, catalogue=None, print_handler=None, options_handler=None,
                 answers=None, time=0.0, step=0.0, run_mode=0.0, reset=0.0):
        self.path = _native.find_library(path)
        self._shared = _Shared.get(self.path)
        self.catalogue = (catalogue if hasattr(catalogue, "find")
                          else load_catalogue(catalogue, self.path))
        self.print_handler = print_handler
        self.options_handler = options_handler
        self.answers = dict(answers or {})
        self.time, self.step, self.run_mode, self.reset = time, step, run_mode, reset
        # Make sure the host's handlers are the bound ones for this library's first calls.
        self.bind()

    def __repr__(self):
        return "su55.Library(" + repr(str(self.path)) + ", " + str(len(self.catalogue)) + \
            " procedures)"

    # -- procedures ------------------------------------------------------------------------

    def procedure(self, name):
        """The catalogue's description of a procedure (name in any case, SU55IF_ optional)."""
        return self.catalogue.find(name)

    @property
    def procedures(self):
        return self.catalogue.procedures

    def instance(self, name, workspace=None, outputs=None, answers=None, **facts):
        """A procedure instance: its workspace and output variables live from one call to the
        next. `answers` and time, step, run_mode, reset apply to all its calls."""
        return Instance(self, self.procedure(name), workspace, outputs, answers, **facts)

    def call(self, name, *args, call_type=0, workspace=None, outputs=None, answers=None,
             time=None, step=None, run_mode=None, reset=None, derivative_shape=None, **inputs):
        """One call of a procedure. Inputs by position or by name (any letter case); options:
        call_type, workspace (starting slots), outputs (the output variables' values on entry,
        by name or in order), answers ({code: answer}), time, step, run_mode, reset."""
        instance = Instance(self, self.procedure(name), workspace, outputs)
        return instance.call(*args, call_type=call_type, answers=answers, time=time, step=step,
                             run_mode=run_mode, reset=reset, derivative_shape=derivative_shape,
                             **inputs)

    def sweep(self, name, *args, call_type=0, workspace=None, outputs=None, answers=None,
              time=None, step=None, run_mode=None, reset=None, **inputs):
        """Calls a procedure once for each value of the scalar inputs given as arrays (they
        broadcast together); every point starts from the same workspace and output values."""
        instance = Instance(self, self.procedure(name), workspace, outputs)
        return instance.sweep(*args, call_type=call_type, answers=answers, time=time, step=step,
                              run_mode=run_mode, reset=reset, **inputs)

    # -- binding -----------------------------------------------------------------------------

    def bind(self, print_handler=DEFAULT, options_handler=DEFAULT, kind=1, reserved=0,
             extra_data=None):
        """KVInitialize with a record of these handlers: DEFAULT the library's own host
        handlers (which record into each Result), None none (lines then go to standard output and
        requests are refused), or a PrintHandler / OptionsHandler of your own. Returns 1 when the
        record is accepted, 0 when it is refused. The binding holds for the whole process."""
        if print_handler is DEFAULT:
            print_handler = self._shared.host_print
        if options_handler is DEFAULT:
            options_handler = self._shared.host_options
        return self._shared.bind(print_handler, options_handler, kind, reserved, extra_data)

    def kv_initialize_null(self):
        """KVInitialize with a null address: refused (0), nothing changes."""
        return int(self._shared.native.kv_initialize(None))

    def register_dummy_options_handler(self, handler):
        """RegisterDummyOptionsHandler: puts `handler` (an OptionsHandler, or None) behind the
        bound options handler. Returns 1 if none was bound before, else 0."""
        return int(self._shared.native.register_dummy(self._shared.address(handler)))

    def initialization_data(self):
        """GetDLLInitializationData, read back as an InitializationData."""
        record = self._shared.native.initialization_data().contents
        raw = ctypes.string_at(ctypes.addressof(record), ctypes.sizeof(record))

        def handler(address):
            if not address:
                return None
            return self._shared.objects.get(address, address)

        return InitializationData(record.kind, record.reserved, handler(record.print_handler),
                                  handler(record.options_handler), record.extra_data or None, raw)

    @property
    def host_print_handler(self):
        return self._shared.host_print

    @property
    def host_options_handler(self):
        return self._shared.host_options

    # -- calling -----------------------------------------------------------------------------

    def _invoke(self, frame, answers, facts, quiet=False):
        # A handler may call the library again on the same thread: the inner call records into
        # a context of its own, and the outer call's context and failures wait for it. A quiet
        # call passes no line to the library's own print handler.
        context = _CallContext(answers, facts, None if quiet else self.print_handler,
                               self.options_handler)
        outer = getattr(_current, "context", None)
        outer_failures = _take_failures()
        _current.context = context
        try:
            self._shared.native.procedure(frame.procedure.name)(*frame.addresses)
        finally:
            _current.context = outer
            failures = _take_failures()
            _failures.errors = outer_failures
        return context, failures


class Instance:
    """One use of a procedure in the host's model: its workspace and its output variables'
    values live from one call to the next. `workspace` is a numpy array of the catalogue's
    slots; `outputs` the output variables' current values by name."""

    def __init__(self, library, procedure, workspace=None, outputs=None, answers=None,
                 **facts):
        self.library = library
        self.procedure = procedure
        library._shared.native.procedure(procedure.name)  # fails early if not exported
        slots = len(procedure.workspace)
        if workspace is None:
            self.workspace = np.zeros(slots, dtype=np.float64)
        else:
            if not slots:
                raise InputError(procedure.name + " uses no workspace")
            if isinstance(workspace, dict):
                values = np.zeros(slots, dtype=np.float64)
                for key, v in workspace.items():
                    values[self._slot(key)] = v
                self.workspace = values
            else:
                self.workspace = np.array(np.ravel(workspace), dtype=np.float64)
                if self.workspace.size != slots:
                    raise InputError("workspace takes " + str(slots) + " values, "
                                     + str(self.workspace.size) + " given")
        self.outputs = _Outputs((a.name, np.zeros(1)) for a in procedure.outputs)
        if outputs is not None:
            self._set_outputs(outputs)
        self.answers = dict(answers or {})
        for name in facts:
            if name not in FACTS:
                raise TypeError("unknown option '" + name + "' (time, step, run_mode, reset)")
        self.facts = {name: facts.get(name) for name in FACTS}

    def __repr__(self):
        return "su55.Instance(" + self.procedure.name + ")"

    @property
    def workspace_names(self):
        return [s.name for s in self.procedure.workspace]

    def _slot(self, key):
        if isinstance(key, int):
            return key - 1
        for i, s in enumerate(self.procedure.workspace):
            if s.name.lower() == str(key).lower():
                return i
        raise InputError(self.procedure.name + " has no workspace slot '" + str(key) + "'")

    def _set_outputs(self, outputs):
        p = self.procedure
        if isinstance(outputs, dict):
            for key, v in outputs.items():
                self.outputs[p.output(key).name] = np.atleast_1d(np.asarray(v, dtype=np.float64))
        else:
            values = list(outputs) if np.ndim(outputs) else [outputs]
            if len(values) != len(p.outputs):
                raise InputError("outputs takes " + str(len(p.outputs)) + " values, "
                                 + str(len(values)) + " given")
            for a, v in zip(p.outputs, values):
                self.outputs[a.name] = np.atleast_1d(np.asarray(v, dtype=np.float64))

    def _bind_inputs(self, args, inputs):
        p = self.procedure
        n = len(p.inputs)
        if len(args) > n or (not inputs and len(args) != n):
            raise InputError(p.name + " takes " + str(n) + " input" + ("" if n == 1 else "s")
                             + " (" + p.input_names + "), " + str(len(args)) + " given")
        given = list(args) + [_MISSING] * (n - len(args))
        for key, v in inputs.items():
            name = key[:-1] if key.endswith("_") and key[:-1] in _OPTION_NAMES else key
            a = p.input(name)
            if given[a.index - 1] is not _MISSING:
                raise InputError(p.name + " input " + a.name + " is given twice")
            given[a.index - 1] = v
        for a, v in zip(p.inputs, given):
            if v is _MISSING:
                raise InputError(p.name + ": missing input '" + a.name + "'")
        return given

    def _context(self, answers, facts):
        merged = dict(self.library.answers)
        merged.update(self.answers)
        merged.update(answers or {})
        values = {}
        for name in FACTS:
            value = facts.get(name)
            if value is None:
                value = self.facts[name]
            if value is None:
                value = getattr(self.library, name)
            values[name] = value
        return merged, values

    def _entry_outputs(self, frame):
        entry = []
        for a, n in zip(self.procedure.outputs, frame.output_lengths):
            current = self.outputs[a.name]
            if current.size != n:  # as many values as the inputs now give, new ones 0
                resized = np.zeros(n)
                resized[:min(current.size, n)] = current[:n]
                current = resized
            entry.append(current)
        return entry

    def _run(self, frame, probe, values, entry, answers, facts, call_type):
        """One call on `frame`, the output values holding the marker so that those the procedure
        leaves alone are told apart. A procedure that reads its output variables on entry gets
        their values instead; then a call on `probe` (a frame of the same layout), from the same
        state but with the marker, tells which values it writes, and is otherwise dropped. Gives
        the call's context and failures, the output values (those not written keep the entry
        values) and which were written."""
        if probe is not None:
            probe.fill(values, None, self.workspace, call_type)
            self.library._invoke(probe, answers, facts, quiet=True)
        frame.fill(values, entry if probe is not None else None, self.workspace, call_type)
        context, failures = self.library._invoke(frame, answers, facts)
        written = (probe if probe is not None else frame).written()
        outputs = [np.where(w, v, e) for w, v, e in zip(written, frame.output_values(), entry)]
        return context, failures, outputs, written

    def _probe(self, frame_lengths, shape=None):
        """A second frame when the catalogue says the procedure reads its outputs on entry."""
        if not self.procedure.derivatives.get("reads_outputs", False):
            return None
        return _Frame(self.procedure, frame_lengths, shape)

    def call(self, *args, call_type=0, answers=None, time=None, step=None, run_mode=None,
             reset=None, derivative_shape=None, **inputs):
        """Calls the procedure once; the instance keeps the workspace and output values.
        `derivative_shape` (rows, columns) lays the derivative matrix out with another leading
        dimension or column count than one row per output value and one column per input
        value."""
        p = self.procedure
        values = [input_value(p, a, v) for a, v in zip(p.inputs, self._bind_inputs(args, inputs))]
        check_lengths(p, values)
        lengths = [len(v) for v in values]
        frame = _Frame(p, lengths, derivative_shape)
        probe = self._probe(lengths, derivative_shape)
        merged, facts = self._context(answers, dict(time=time, step=step, run_mode=run_mode,
                                                    reset=reset))
        context, failures, outputs, written = self._run(
            frame, probe, values, self._entry_outputs(frame), merged, facts, float(call_type))
        for a, v in zip(p.outputs, outputs):
            self.outputs[a.name] = v
        self.workspace = frame.workspace[:len(p.workspace)].copy()
        status = int(frame.status[0])
        result = Result(
            procedure=p,
            call_type=float(call_type),
            inputs={a.name: (v.decode("utf-8", "replace") if a.kind == "text" else
                             float(v[0]) if a.kind == "scalar" else v.copy())
                    for a, v in zip(p.inputs, values)},
            outputs=_Outputs((a.name, float(v[0]) if a.kind == "scalar" else v)
                             for a, v in zip(p.outputs, outputs)),
            written=_Outputs((a.name, bool(w[0]) if a.kind == "scalar" else w)
                             for a, w in zip(p.outputs, written)),
            status=None if status == STATUS_ON_ENTRY else status,
            derivatives=Derivatives(frame.row_labels, frame.column_labels,
                                    frame.derivative_values()),
            workspace={s.name: float(self.workspace[i]) for i, s in enumerate(p.workspace)},
            messages=context.take_messages(),
            requests=context.requests,
        )
        _raise_failures(failures, result)
        return result

    __call__ = call

    def sweep(self, *args, call_type=0, answers=None, time=None, step=None, run_mode=None,
              reset=None, **inputs):
        """One call per value of the scalar inputs given as arrays; each starts from the
        instance's workspace and output values, which the sweep leaves as they were."""
        p = self.procedure
        given = self._bind_inputs(args, inputs)
        swept = [a for a, v in zip(p.inputs, given)
                 if a.kind == "scalar" and not isinstance(v, str) and np.ndim(v) > 0]
        if not swept:
            raise InputError(p.name + ": a sweep needs a scalar input given as a list of values ("
                             + ", ".join(a.name for a in p.inputs if a.kind == "scalar") + ")")
        try:
            grid = np.broadcast_arrays(*[np.ravel(np.asarray(given[a.index - 1], dtype=float))
                                         for a in swept])
        except ValueError:
            raise InputError(p.name + ": the swept inputs " + ", ".join(a.name for a in swept)
                             + " must have the same number of values") from None
        except TypeError:
            raise InputError(p.name + ": a swept input must be numbers") from None
        count = grid[0].size
        fixed = [None if a in swept else input_value(p, a, v) for a, v in zip(p.inputs, given)]
        values = [np.zeros(1) if f is None else f for f in fixed]
        check_lengths(p, values)
        lengths = [len(v) for v in values]
        frame = _Frame(p, lengths)
        probe = self._probe(lengths)
        merged, facts = self._context(answers, dict(time=time, step=step, run_mode=run_mode,
                                                    reset=reset))
        entry = self._entry_outputs(frame)
        outputs = [np.empty((count, n)) for n in frame.output_lengths]
        written = [np.empty((count, n), dtype=bool) for n in frame.output_lengths]
        status = np.zeros(count, dtype=np.int64)
        derivatives = np.ma.MaskedArray(np.empty((count,) + frame.matrix_shape))
        workspaces = np.empty((count, len(p.workspace)))
        messages, requests, failures = [], [], []
        for i in range(count):
            for a, g in zip(swept, grid):
                values[a.index - 1] = g[i:i + 1]
            context, errors, point, point_written = self._run(
                frame, probe, values, entry, merged, facts, float(call_type))
            for k, (v, w) in enumerate(zip(point, point_written)):
                outputs[k][i] = v
                written[k][i] = w
            status[i] = frame.status[0]
            derivatives[i] = frame.derivative_values()
            workspaces[i] = frame.workspace[:len(p.workspace)]
            messages.append(context.take_messages())
            requests.append(context.requests)
            failures.extend(errors)
        result = SweepResult(
            procedure=p,
            call_type=float(call_type),
            inputs={a.name: (grid[swept.index(a)] if a in swept else
                             (v.decode("utf-8", "replace") if a.kind == "text" else
                              float(v[0]) if a.kind == "scalar" else v))
                    for a, v in zip(p.inputs, values)},
            swept=tuple(a.name for a in swept),
            outputs=_Outputs((a.name, o[:, 0] if a.kind == "scalar" else o)
                             for a, o in zip(p.outputs, outputs)),
            written=_Outputs((a.name, w[:, 0] if a.kind == "scalar" else w)
                             for a, w in zip(p.outputs, written)),
            status=np.ma.masked_equal(status, STATUS_ON_ENTRY),
            derivatives=Derivatives(frame.row_labels, frame.column_labels, derivatives),
            workspace={s.name: workspaces[:, i] for i, s in enumerate(p.workspace)},
            messages=messages,
            requests=requests,
        )
        _raise_failures(failures, result)
        return result


_MISSING = object()


def _raise_failures(failures, result):
    if failures:
        error = failures[0]
        if isinstance(error, (KeyboardInterrupt, SystemExit)):
            raise error
        raise HandlerError("a handler raised " + type(error).__name__ + ": " + str(error)
                           + " (the library saw no answer or an ignored line)", result) from error


class SweepResult(Result):
    """A Result per point, as arrays over the points: outputs[name] and written[name] have one
    row per point, status is masked where not set, derivatives.values is [point, row, column],
    messages and requests are lists per point. `swept` names the inputs that vary."""

    def __init__(self, swept, **fields):
        super().__init__(**fields)
        self.swept = swept

    def __len__(self):
        return len(self.messages)

    def report(self):
        return (self.procedure.name + ": a sweep of " + str(len(self)) + " calls over "
                + ", ".join(self.swept) + "\n")


def load(path=None, catalogue=None, **options):
    """The library at `path` (default: SU55_LIBRARY, the one shipped with this package or built
    beside it, or the system's), with its procedure catalogue (default: the installed
    share/su55/procedures.json, or the source tree's). Options: print_handler (receives every
    line as well), options_handler (asked before the host's facts), answers, time, step,
    run_mode, reset."""
    return Library(path, catalogue, **options)


__all__ = ["Answer", "Derivatives", "Instance", "InitializationData", "Library", "Message",
           "OptionsHandler", "PrintHandler", "Request", "Result", "SweepResult", "load",
           "DEFAULT", "LibraryError"]
