"""The library as an engineer uses it from Python: calls by procedure and input name, instances
that keep their workspace and output variables, sweeps over an input, and the host's handlers."""

import ctypes
import math
import threading
from dataclasses import dataclass
from pathlib import Path
from typing import Optional

import numpy as np

from . import _native
from .catalogue import FACT_REQUESTS, Catalogue, load_catalogue
from .errors import HandlerError, InputError, LibraryError
from .layout import layout
from .values import check_lengths, format_exact, input_value

# What an output value and an element of the derivative matrix hold until the procedure writes
# them: a NaN with a payload of its own, told apart from any value a procedure computes by its
# bits.
UNWRITTEN_BITS = 0x7FF8_0000_5355_3535
_UNWRITTEN = np.array([UNWRITTEN_BITS], dtype=np.uint64).view(np.float64)[0]
# What `status` holds on entry to every call; no procedure sets it.
STATUS_ON_ENTRY = 0
# The result kind an answer given as a bare number gets (a real answer, as the su55 command
# gives one); -1 is no answer.
REAL_ANSWER = 2
NO_ANSWER = -1
# The host's facts about the running simulation, by option name; which request asks for each
# and the value of the answer kind it is given, the catalogue says (Catalogue.facts).
FACTS = tuple(FACT_REQUESTS)
_OPTION_NAMES = ("call_type", "workspace", "outputs", "answers", "derivative_shape",
                 "copy") + FACTS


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
    """One call in progress: what it was asked to answer and what the handlers recorded. The
    answers and facts are looked up only when a request comes: the call's own first, then the
    instance's, then the library's."""

    __slots__ = ("answers", "facts", "instance", "library", "print_handler", "options_handler",
                 "messages", "open_lines", "requests")

    def __init__(self, library, instance, answers, facts, quiet=False):
        self.library = library
        self.instance = instance
        self.answers = answers
        self.facts = facts
        self.print_handler = None if quiet else library.print_handler
        self.options_handler = library.options_handler
        self.messages = []
        self.open_lines = []
        self.requests = []

    def answer(self, code):
        """The answer the call's, the instance's or the library's table gives `code`, or
        _MISSING."""
        for table in (self.answers, self.instance.answers if self.instance else None,
                      self.library.answers):
            if table and code in table:
                return table[code]
        return _MISSING

    def fact(self, name):
        value = self.facts.get(name) if self.facts else None
        if value is None and self.instance is not None:
            value = self.instance.facts.get(name)
        if value is None:
            value = getattr(self.library, name)
        return value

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
    handler, and last the host's facts: the requests the catalogue names for the current time,
    the communication interval (the step), the run mode and the reset flag, with the result
    kinds it gives them. Other codes get -1. Records every request."""

    def _answer(self, code, integer, real, text_address):
        context = getattr(_current, "context", None)
        if context is None:
            return (NO_ANSWER, None, None, None)
        answer = None
        try:
            answer = context.answer(code)
            if answer is _MISSING:
                answer = None
            else:
                if callable(answer):
                    answer = answer(code)
                answer = Answer.coerce(answer)
            if answer is None and context.options_handler is not None:
                answer = Answer.coerce(context.options_handler.request(code))
            if answer is None:
                for name, (fact_code, kind) in context.library.catalogue.facts.items():
                    if code == fact_code:
                        answer = Answer.of(context.fact(name), kind)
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
        self.outputs = outputs
        self.written = written
        self.status = status
        self.messages = messages
        self.requests = requests
        # Made when first read (a function gives them): the inputs, the derivative matrix and
        # the workspace.
        self._inputs = inputs
        self._derivatives = derivatives
        self._workspace = workspace

    @property
    def inputs(self):
        if callable(self._inputs):
            self._inputs = self._inputs()
        return self._inputs

    @property
    def derivatives(self):
        if callable(self._derivatives):
            self._derivatives = self._derivatives()
        return self._derivatives

    @property
    def workspace(self):
        if callable(self._workspace):
            self._workspace = self._workspace()
        return self._workspace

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
    """The fourteen arguments of calls with one layout, kept from call to call: the reals in one
    numpy block (inputs, outputs, derivative matrix, call type, and the output values on entry),
    the integers in another, their addresses taken once. `workspace` is the instance's own
    array, which the frame hands over as it is."""

    def __init__(self, procedure, lengths, shape=None, workspace=None):
        self.procedure = procedure
        lay = layout(procedure, lengths)
        self.layout = lay
        self.lengths = tuple(lengths)
        rows, columns = ((lay.derivative_rows, lay.derivative_columns) if shape is None
                         else map(int, shape))
        if rows < 0 or columns < 0:
            raise InputError("derivative_shape " + repr(shape) + " must not be negative")
        self.matrix_shape = (rows, columns)
        ni, no = max(lay.input_elements, 1), max(lay.output_elements, 1)
        nm = max(rows * columns, 1)
        self.reals = np.zeros(ni + no + nm + 1 + no)
        r = self.reals
        self.inputs = r[:ni]
        self.outputs = r[ni:ni + no]
        self.matrix = r[ni + no:ni + no + nm]
        self.call_type = r[ni + no + nm:ni + no + nm + 1]
        self.entry = r[ni + no + nm + 1:]
        nsi, nso = max(len(lay.input_sizes), 1), max(len(lay.output_sizes), 1)
        ints = np.zeros(2 * nsi + 2 * nso + 5, dtype=np.int64)
        self.ints = ints
        self.input_sizes, self.output_sizes = ints[:nsi], ints[nsi:nsi + nso]
        self.input_offsets = ints[nsi + nso:2 * nsi + nso]
        self.output_offsets = ints[2 * nsi + nso:2 * nsi + 2 * nso]
        base = 2 * nsi + 2 * nso
        self.status, self.reserved, self.workspace_size, self.rows, self.columns = (
            ints[base + k:base + k + 1] for k in range(5))
        self.input_sizes[:len(lay.input_sizes)] = lay.input_sizes
        self.input_offsets[:len(lay.input_offsets)] = lay.input_offsets
        self.output_sizes[:len(lay.output_sizes)] = lay.output_sizes
        self.output_offsets[:len(lay.output_offsets)] = lay.output_offsets
        self.workspace_size[0] = lay.workspace_length
        self.rows[0], self.columns[0] = rows, columns
        if workspace is None:
            workspace = np.zeros(max(lay.workspace_length, 1))
        self.workspace = workspace
        self.addresses = tuple(a.ctypes.data for a in (
            self.inputs, self.input_sizes, self.outputs, self.output_sizes, self.input_offsets,
            self.output_offsets, self.status, self.reserved, self.workspace, self.workspace_size,
            self.matrix, self.rows, self.columns, self.call_type))
        # Element access without numpy's per-item cost, for the few values of a prepared call.
        self.d = memoryview(r)
        self.q = memoryview(r.view(np.uint64))
        self.i = memoryview(ints)
        self.at_outputs, self.at_matrix = ni, ni + no
        self.at_call_type, self.at_entry = ni + no + nm, ni + no + nm + 1
        self.at_status = base
        self.output_count, self.input_count = lay.output_elements, lay.input_elements
        marks = np.full(no + nm, UNWRITTEN_BITS, dtype=np.uint64)
        self.marks = memoryview(marks)  # the outputs' and the matrix's markers
        self.matrix_marks = memoryview(marks[no:])
        self.scalar_positions = tuple(lay.input_starts)
        self.output_views = [self.outputs[s:s + n] for s, n in zip(lay.output_starts,
                                                                    lay.output_sizes)]
        self.output_written = None  # per output argument, as the last call left it
        self.output_zeros = memoryview(np.zeros(lay.output_elements))
        # Where each output value stands in `reals`, when every output is a scalar.
        self.scalar_outputs = (tuple(ni + k for k in lay.output_starts)
                               if all(a.kind == "scalar" for a in procedure.outputs) else None)

    @property
    def output_lengths(self):
        return list(self.layout.output_sizes)

    @property
    def row_labels(self):
        rows = self.matrix_shape[0]
        labels = _value_labels(self.procedure.outputs, self.layout.output_sizes)
        return (labels + ["row " + str(i + 1) for i in range(len(labels), rows)])[:rows]

    @property
    def column_labels(self):
        columns = self.matrix_shape[1]
        labels = _value_labels(self.procedure.inputs, self.layout.input_sizes)
        return (labels + ["column " + str(j + 1) for j in range(len(labels),
                                                               columns)])[:columns]

    def fill_inputs(self, values):
        """The input values, a float64 array per number argument and bytes per text."""
        lay = self.layout
        for start, count, text, v in zip(lay.input_starts, lay.input_sizes, lay.text_elements,
                                         values):
            if text:
                padded = v.ljust(8 * text, b" ")
                self.inputs[start:start + text] = np.frombuffer(padded, dtype=np.float64)
            else:
                self.inputs[start:start + count] = v

    def input_values(self):
        """The inputs as the frame holds them, by name, as a Result gives them."""
        lay = self.layout
        out = {}
        for a, start, count, text in zip(self.procedure.inputs, lay.input_starts,
                                         lay.input_sizes, lay.text_elements):
            if text:
                out[a.name] = self.inputs[start:start + text].tobytes().rstrip(b" ").decode(
                    "utf-8", "replace")
            elif a.kind == "scalar":
                out[a.name] = float(self.inputs[start])
            else:
                out[a.name] = self.inputs[start:start + count].copy()
        return out

    def prepare(self, call_type, keep_outputs):
        """Before a call: the output values on entry saved, markers in the derivative matrix
        and (unless `keep_outputs`) in the outputs, `status` as on entry, the call type."""
        no = self.output_count
        o = self.at_outputs
        d = self.d
        if no:
            d[self.at_entry:self.at_entry + no] = d[o:o + no]
        if keep_outputs:
            self.q[self.at_matrix:self.at_call_type] = self.matrix_marks
        else:
            self.q[o:self.at_call_type] = self.marks
        self.i[self.at_status] = STATUS_ON_ENTRY
        d[self.at_call_type] = call_type

    def settle(self, bits):
        """After a call: every output value whose bits in `bits` (this frame's or a probe's)
        still hold the marker gets its entry value back. Gives, per output argument, a bool
        (scalar) or a bool array (vector) of the values written."""
        o, e, d = self.at_outputs, self.at_entry, self.d
        written = []
        if self.output_count <= 16:
            for a, start, n in zip(self.procedure.outputs, self.layout.output_starts,
                                   self.layout.output_sizes):
                flags = []
                for k in range(start, start + n):
                    w = bits[o + k] != UNWRITTEN_BITS
                    if not w:
                        d[o + k] = d[e + k]
                    flags.append(w)
                written.append(flags[0] if a.kind == "scalar" else np.array(flags, dtype=bool))
        else:
            n = self.output_count
            flags = np.frombuffer(bits, dtype=np.uint64)[o:o + n] != np.uint64(UNWRITTEN_BITS)
            np.copyto(self.outputs[:n], self.entry[:n], where=~flags)
            for a, start, count in zip(self.procedure.outputs, self.layout.output_starts,
                                       self.layout.output_sizes):
                w = flags[start:start + count]
                written.append(bool(w[0]) if a.kind == "scalar" else w)
        self.output_written = written
        return written

    def output_values(self):
        return [v.copy() for v in self.output_views]

    def derivative_values(self, matrix=None):
        """The derivative matrix [row, column] as a masked array, masked where not written; a
        view on `matrix` (default the frame's)."""
        rows, columns = self.matrix_shape
        matrix = self.matrix if matrix is None else matrix
        data = matrix[:rows * columns].reshape(columns, rows).T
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
        self.catalogue = (catalogue if isinstance(catalogue, Catalogue)
                          else load_catalogue(catalogue, self.path))
        self._calls = {}  # a kept instance per procedure, for call and sweep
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
        by name or in order), answers ({code: answer}), time, step, run_mode, reset. The call
        starts from a new instance's state and gives a result of its own."""
        instance = self._kept(name)
        if instance is None or not instance._lock.acquire(False):
            instance = Instance(self, self.procedure(name), workspace, outputs)
            return instance.call(*args, call_type=call_type, answers=answers, time=time,
                                 step=step, run_mode=run_mode, reset=reset,
                                 derivative_shape=derivative_shape, copy=True, **inputs)
        try:
            instance._reset(workspace, outputs)
            return instance._call_held(args, inputs, call_type, answers, time, step, run_mode,
                                       reset, derivative_shape, True)
        finally:
            instance._lock.release()

    def _kept(self, name):
        if not isinstance(name, str):
            name = self.procedure(name).name
        instance = self._calls.get(name)
        if instance is None:
            procedure = self.procedure(name)
            instance = self._calls.get(procedure.name)
            if instance is None:
                instance = Instance(self, procedure)
                self._calls[procedure.name] = instance
            self._calls[name] = instance
        return instance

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

    def _invoke(self, function, addresses, context):
        """One call of `function` on `addresses`, its handlers recording into `context`. A
        handler may call the library again on the same thread: the inner call records into a
        context of its own, and the outer call's context and failures wait for it. Gives the
        failures of Python handlers during the call (None for none)."""
        local = _current.__dict__
        outer = local.get("context")
        outer_failures = _failures.__dict__.pop("errors", None)
        local["context"] = context
        try:
            function(*addresses)
        finally:
            local["context"] = outer
            failures = _failures.__dict__.pop("errors", None)
            if outer_failures is not None:
                _failures.errors = outer_failures
        return failures


class Instance:
    """One use of a procedure in the host's model: its workspace and its output variables'
    values live from one call to the next. `workspace` is a numpy array of the catalogue's
    slots; `outputs` the output variables' current values by name.

    A call is prepared once: the instance keeps the frame of fourteen arguments for the input
    lengths it was last called with (numpy arrays and their addresses), and a call with the same
    lengths only writes the inputs into it. A result's vector outputs, derivative matrix and
    workspace are views on those kept arrays, which the next call of the instance overwrites;
    `copy=True` gives a result of its own. The masked derivative array is made when it is
    first read."""

    _FRAMES_KEPT = 4

    def __init__(self, library, procedure, workspace=None, outputs=None, answers=None,
                 **facts):
        self.library = library
        self.procedure = procedure
        self._function = library._shared.native.procedure(procedure.name)  # fails early
        self._lock = threading.Lock()
        self._slots = len(procedure.workspace)
        self._workspace = np.zeros(max(self._slots, 1), dtype=np.float64)
        self._workspace_view = memoryview(self._workspace)
        self._workspace_zeros = memoryview(np.zeros(self._workspace.size))
        self._frames = {}
        self._active = None
        self._names = tuple(a.name for a in procedure.outputs)
        self._scalar = all(a.kind == "scalar" for a in procedure.inputs)
        self._reads_outputs = bool(procedure.derivatives.get("reads_outputs", False))
        # The output variables: views on the active frame's outputs, or arrays of their own
        # until the next call lays them into a frame.
        self._variables = [np.zeros(1) for _ in procedure.outputs]
        self._default = self._frame((1,) * len(procedure.inputs), None)
        if workspace is not None:
            if not self._slots:
                raise InputError(procedure.name + " uses no workspace")
            self.workspace = workspace
        if outputs is not None:
            self._set_outputs(outputs)
        self.answers = dict(answers or {})
        for name in facts:
            if name not in FACTS:
                raise TypeError("unknown option '" + name + "' (" + ", ".join(FACTS) + ")")
        self.facts = {name: facts.get(name) for name in FACTS}

    def __repr__(self):
        return "su55.Instance(" + self.procedure.name + ")"

    @property
    def workspace(self):
        """The workspace slots (a view: the instance's own array)."""
        return self._workspace[:self._slots]

    @workspace.setter
    def workspace(self, values):
        if isinstance(values, dict):
            given = np.zeros(self._slots, dtype=np.float64)
            for key, v in values.items():
                given[self._slot(key)] = v
        else:
            given = np.array(np.ravel(values), dtype=np.float64)
            if given.size != self._slots:
                raise InputError("workspace takes " + str(self._slots) + " values, "
                                 + str(given.size) + " given")
        self._workspace[:self._slots] = given

    @property
    def outputs(self):
        """The output variables' values by name (views on the instance's arrays)."""
        return _Outputs(zip(self._names, self._variables))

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
                self._variables[p.output(key).index - 1] = np.atleast_1d(
                    np.array(v, dtype=np.float64))
        else:
            values = list(outputs) if np.ndim(outputs) else [outputs]
            if len(values) != len(p.outputs):
                raise InputError("outputs takes " + str(len(p.outputs)) + " values, "
                                 + str(len(values)) + " given")
            self._variables = [np.atleast_1d(np.array(v, dtype=np.float64)) for v in values]
        self._active = None

    def _reset(self, workspace, outputs):
        """Back to a new instance's state, for Library.call: the workspace and the output
        variables 0, or as given."""
        if self._slots:
            self._workspace_view[:] = self._workspace_zeros
        if workspace is not None:
            if not self._slots:
                raise InputError(self.procedure.name + " uses no workspace")
            self.workspace = workspace
        frame = self._active
        if frame is not None and frame.output_count and frame.lengths == self._default.lengths:
            o = frame.at_outputs
            frame.d[o:o + frame.output_count] = frame.output_zeros
        else:
            self._variables = [np.zeros(1) for _ in self._names]
            self._active = None
        if outputs is not None:
            self._set_outputs(outputs)

    def _frame(self, lengths, shape):
        key = (lengths, shape)
        frame = self._frames.get(key)
        if frame is None:
            if len(self._frames) >= self._FRAMES_KEPT:
                self._frames.pop(next(k for k, f in self._frames.items()
                                      if f is not self._active and f is not self._default))
            frame = _Frame(self.procedure, lengths, shape, self._workspace)
            frame.probe = (_Frame(self.procedure, lengths, shape) if self._reads_outputs
                           else None)
            self._frames[key] = frame
        return frame

    def _activate(self, frame):
        """Lays the output variables into `frame` (as many values as its layout gives, new
        ones 0) and makes its outputs the variables."""
        if frame is self._active:
            return
        for k, view in enumerate(frame.output_views):
            current = self._variables[k]
            n = min(current.size, view.size)
            view.fill(0.0)
            view[:n] = current[:n]
            self._variables[k] = view
        self._active = frame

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

    def _values(self, args, inputs):
        p = self.procedure
        values = [input_value(p, a, v) for a, v in zip(p.inputs, self._bind_inputs(args, inputs))]
        check_lengths(p, values)
        return values

    def _facts(self, time, step, run_mode, reset):
        if time is None and step is None and run_mode is None and reset is None:
            return None
        return {"time": time, "step": step, "run_mode": run_mode, "reset": reset}

    def call(self, *args, call_type=0, answers=None, time=None, step=None, run_mode=None,
             reset=None, derivative_shape=None, copy=False, **inputs):
        """Calls the procedure once; the instance keeps the workspace and output values.
        `derivative_shape` (rows, columns) lays the derivative matrix out with another leading
        dimension or column count than one row per output value and one column per input
        value. `copy=True` gives a result that no later call changes."""
        if not self._lock.acquire(False):  # a handler calling this instance again, or a thread
            return self._call_apart(args, inputs, call_type, answers,
                                    self._facts(time, step, run_mode, reset), derivative_shape)
        try:
            return self._call_held(args, inputs, call_type, answers, time, step, run_mode,
                                   reset, derivative_shape, copy)
        finally:
            self._lock.release()

    __call__ = call

    def _call_held(self, args, inputs, call_type, answers, time, step, run_mode, reset,
                   derivative_shape, copy):
        frame = None
        if (self._scalar and not inputs and derivative_shape is None
                and len(args) == len(self.procedure.inputs)):
            # Plain numbers go straight into the kept frame; anything else is checked below.
            frame = self._default
            d = frame.d
            for at, v in zip(frame.scalar_positions, args):
                if type(v) not in _PLAIN:
                    frame = None
                    break
                d[at] = v
        if frame is None:
            values = self._values(args, inputs)
            frame = self._frame(tuple(len(v) for v in values), None if derivative_shape
                                is None else tuple(int(n) for n in derivative_shape))
            frame.fill_inputs(values)
        if frame is not self._active:
            self._activate(frame)
        facts = (None if time is None and step is None and run_mode is None and reset is None
                 else {"time": time, "step": step, "run_mode": run_mode, "reset": reset})
        return self._call_frame(frame, float(call_type), answers, facts, copy)

    def _call_frame(self, frame, call_type, answers, facts, copy):
        library = self.library
        probe = frame.probe
        if probe is not None:
            # The procedure reads its output variables on entry: a call on a copy of the state
            # with markers tells which values it writes; its lines and requests are dropped.
            probe.inputs[:] = frame.inputs
            probe.workspace[:] = frame.workspace
            probe.prepare(call_type, False)
            library._invoke(self._function, probe.addresses,
                            _CallContext(library, self, answers, facts, True))
        frame.prepare(call_type, probe is not None)
        context = _CallContext(library, self, answers, facts)
        failures = library._invoke(self._function, frame.addresses, context)
        bits = (probe or frame).q
        p = self.procedure
        positions = frame.scalar_outputs
        slots = self._slots
        if positions is not None and not copy:
            # Scalar outputs only: read as Python floats, nothing to copy.
            d, back = frame.d, frame.at_entry - frame.at_outputs
            values, written = [], []
            for k in positions:
                if bits[k] == UNWRITTEN_BITS:
                    d[k] = d[k + back]
                    written.append(False)
                else:
                    written.append(True)
                values.append(d[k])
            frame.output_written = written
            outputs = _Outputs(zip(self._names, values))
            matrix, workspace = frame.matrix, frame.workspace
        else:
            written = frame.settle(bits)
            if copy:
                views = [v.copy() for v in frame.output_views]
                matrix, workspace = frame.matrix.copy(), frame.workspace.copy()
            else:
                views, matrix, workspace = frame.output_views, frame.matrix, frame.workspace
            outputs = _Outputs((a.name, float(v[0]) if a.kind == "scalar" else v)
                               for a, v in zip(p.outputs, views))
        status = frame.i[frame.at_status]
        result = Result(
            p, call_type, frame.input_values() if copy else frame.input_values, outputs,
            _Outputs(zip(self._names, written)), None if status == STATUS_ON_ENTRY else status,
            lambda: Derivatives(frame.row_labels, frame.column_labels,
                                frame.derivative_values(matrix)),
            lambda: {s.name: float(workspace[i]) for i, s in enumerate(p.workspace[:slots])},
            context.take_messages() if context.messages or context.open_lines else [],
            context.requests)
        if failures:
            _raise_failures(failures, result)
        return result

    def _call_apart(self, args, inputs, call_type, answers, facts, shape):
        """A call while this instance is already in a call (from a handler, or another thread):
        on a frame of its own, from the workspace and output values as they are now. The call
        in progress writes the instance's state when it ends, so this one leaves it alone."""
        values = self._values(args, inputs)
        lengths = tuple(len(v) for v in values)
        workspace = self._workspace.copy()
        frame = _Frame(self.procedure, lengths, shape, workspace)
        frame.probe = _Frame(self.procedure, lengths, shape) if self._reads_outputs else None
        frame.fill_inputs(values)
        for view, current in zip(frame.output_views, self._variables):
            n = min(current.size, view.size)
            view[:n] = current[:n]
        return self._call_frame(frame, float(call_type), answers, facts, True)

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
        lengths = tuple(len(v) for v in values)
        # Every point gets a frame of its own inside arrays over the points: its inputs, output
        # values, derivative matrix, workspace and status are rows of those arrays, so a point
        # is one call on addresses that step along them.
        template = _Frame(p, lengths)
        template.fill_inputs(values)
        lay = template.layout
        inputs_at = np.empty((count, template.inputs.size))
        inputs_at[:] = template.inputs
        for a, g in zip(swept, grid):
            inputs_at[:, lay.input_starts[a.index - 1]] = g
        entry = np.zeros(template.outputs.size)
        for k, (start, n) in enumerate(zip(lay.output_starts, lay.output_sizes)):
            current = self._variables[k]
            m = min(n, current.size)
            entry[start:start + m] = current[:m]
        marker = np.float64(_UNWRITTEN)
        outputs_at = np.empty((count, template.outputs.size))
        outputs_at[:] = entry if self._reads_outputs else marker
        matrices = np.full((count, template.matrix.size), marker)
        workspaces = np.empty((count, template.workspace.size))
        workspaces[:] = self._workspace
        status = np.zeros(count, dtype=np.int64)
        template.call_type[0] = float(call_type)
        if self._reads_outputs:
            probe_outputs = np.full((count, template.outputs.size), marker)
            probe_matrices = matrices.copy()
            probe_workspaces = workspaces.copy()
            probe_status = status.copy()
        fn = self._function
        (_, input_sizes, _, output_sizes, input_offsets, output_offsets, _, reserved, _,
         workspace_size, _, rows, columns, call) = template.addresses
        steps = [a.strides[0] for a in (inputs_at, outputs_at, matrices, workspaces, status)]
        library = self.library
        facts = self._facts(time, step, run_mode, reset)
        quiet = _CallContext(library, self, answers, facts, True)
        context = _CallContext(library, self, answers, facts)
        messages, requests, failures = [], [], []
        s_in, s_out, s_matrix, s_ws, s_status = steps
        a_in, a_out, a_matrix, a_ws, a_status = (a.ctypes.data for a in (
            inputs_at, outputs_at, matrices, workspaces, status))
        if self._reads_outputs:
            b_out, b_matrix, b_ws, b_status = (a.ctypes.data for a in (
                probe_outputs, probe_matrices, probe_workspaces, probe_status))
        reads_outputs = self._reads_outputs
        local, failed = _current.__dict__, _failures.__dict__
        outer = local.get("context")
        outer_failures = failed.pop("errors", None)
        try:
            for i in range(count):
                at_in = a_in + i * s_in
                if reads_outputs:
                    local["context"] = quiet
                    fn(at_in, input_sizes, b_out + i * s_out, output_sizes, input_offsets,
                       output_offsets, b_status + i * s_status, reserved, b_ws + i * s_ws,
                       workspace_size, b_matrix + i * s_matrix, rows, columns, call)
                    quiet.messages, quiet.open_lines, quiet.requests = [], [], []
                local["context"] = context
                fn(at_in, input_sizes, a_out + i * s_out, output_sizes, input_offsets,
                   output_offsets, a_status + i * s_status, reserved, a_ws + i * s_ws,
                   workspace_size, a_matrix + i * s_matrix, rows, columns, call)
                if context.messages or context.open_lines:
                    messages.append(context.take_messages())
                    context.messages, context.open_lines = [], []
                else:
                    messages.append([])
                if context.requests:
                    requests.append(context.requests)
                    context.requests = []
                else:
                    requests.append([])
                if failed:
                    errors = failed.pop("errors", None)
                    if errors:
                        failures.extend(errors)
        finally:
            local["context"] = outer
            if outer_failures is not None:
                _failures.errors = outer_failures
        bits = (probe_outputs if self._reads_outputs else outputs_at).view(np.uint64)
        written_at = bits != np.uint64(UNWRITTEN_BITS)
        outputs_at = np.where(written_at, outputs_at, entry)
        outputs, written = [], []
        for a, start, n in zip(p.outputs, lay.output_starts, lay.output_sizes):
            outputs.append(outputs_at[:, start] if a.kind == "scalar"
                           else outputs_at[:, start:start + n])
            written.append(written_at[:, start] if a.kind == "scalar"
                           else written_at[:, start:start + n])
        r, c = template.matrix_shape

        def derivatives():
            data = matrices[:, :r * c].reshape(count, c, r).transpose(0, 2, 1)
            return Derivatives(template.row_labels, template.column_labels, np.ma.MaskedArray(
                data, mask=data.view(np.uint64) == np.uint64(UNWRITTEN_BITS)))

        result = SweepResult(
            procedure=p,
            call_type=float(call_type),
            inputs={a.name: (grid[swept.index(a)] if a in swept else
                             (v.decode("utf-8", "replace") if a.kind == "text" else
                              float(v[0]) if a.kind == "scalar" else v))
                    for a, v in zip(p.inputs, values)},
            swept=tuple(a.name for a in swept),
            swept_columns={a.name: lay.input_starts[a.index - 1] for a in swept},
            outputs=_Outputs(zip(self._names, outputs)),
            written=_Outputs(zip(self._names, written)),
            status=np.ma.masked_equal(status, STATUS_ON_ENTRY),
            derivatives=derivatives,
            workspace={s.name: workspaces[:, i] for i, s in enumerate(p.workspace)},
            messages=messages,
            requests=requests,
        )
        _raise_failures(failures, result)
        return result


# What a prepared call writes into its frame as it comes: plain numbers.
_PLAIN = frozenset((float, int, bool, np.float64, np.int64))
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
    messages and requests are lists per point. `swept` names the inputs that vary;
    `swept_columns` gives, per swept input, its column of the derivative matrix (where the
    catalogue's layout puts its value)."""

    def __init__(self, swept, swept_columns=None, **fields):
        super().__init__(**fields)
        self.swept = swept
        self.swept_columns = dict(swept_columns or {})

    def __len__(self):
        return len(self.messages)

    def _slopes(self):
        """(label, row, column) of the derivatives the table shows, as `su55 sweep` shows them:
        for call types 3 and 4 of a procedure that writes derivatives, the derivative of each
        output value with respect to each swept input, "dvalue/dq"."""
        call_type = self.call_type
        if (self.procedure.derivatives.get("pattern", "none") == "none"
                or not math.isfinite(call_type) or math.trunc(call_type) not in (3, 4)):
            return []
        return [("d" + row + "/d" + name, i, self.swept_columns[name])
                for name in self.swept if name in self.swept_columns
                for i, row in enumerate(self.derivatives.rows)]

    def _table(self, csv):
        """The points as rows: point, the swept inputs, each output value, status, and the
        derivatives `su55 sweep` shows. In the table a value not written is ~ and a status not
        set -; in CSV "not written" and "not set", as the su55 command writes them."""
        not_written = "not written" if csv else NOT_WRITTEN_MARK
        columns = ["point"] + list(self.swept)
        cells = [[str(i)] for i in range(len(self))]
        for name in self.swept:
            for row, v in zip(cells, self.inputs[name]):
                row.append(format_exact(v))
        for a in self.procedure.outputs:
            values = np.asarray(self.outputs[a.name])
            written = np.asarray(self.written[a.name])
            if values.ndim == 1:
                values, written = values[:, None], written[:, None]
                labels = [a.name]
            else:
                labels = [a.name + "[" + str(k + 1) + "]" for k in range(values.shape[1])]
            columns.extend(labels)
            for row, vs, ws in zip(cells, values, written):
                row.extend(format_exact(v) if w else not_written for v, w in zip(vs, ws))
        columns.append("status")
        for row, st in zip(cells, self.status.filled(STATUS_ON_ENTRY)):
            row.append(str(st) if st != STATUS_ON_ENTRY else ("not set" if csv else "-"))
        for label, i, j in self._slopes():
            columns.append(label)
            slope = self.derivatives.values[:, i, j]
            for row, v, masked in zip(cells, slope.data, np.ma.getmaskarray(slope)):
                row.append(not_written if masked else format_exact(v))
        return columns, cells

    def report(self):
        """The sweep as a table, one row per point, as `su55 sweep` prints it."""
        columns, cells = self._table(False)
        out = [self.procedure.name + ", call type " + format_exact(self.call_type) + ": "
               + ", ".join(self.swept) + " over " + str(len(self)) + " points", ""]
        out.append(_render([columns] + cells, 0, True).rstrip("\n"))
        out.append("(-: status not set; " + NOT_WRITTEN_MARK + ": not written, the output "
                   "variable keeps its value)")
        count = sum(len(m) for m in self.messages)
        out.append("messages: " + ("none" if not count else str(count) + " (see .messages)"))
        return "\n".join(out) + "\n"

    def to_csv(self, path=None):
        """The points as CSV (point, the swept inputs, the outputs, status, the derivatives
        `su55 sweep --csv` writes), written to `path` when one is given; returns the text."""
        import csv
        import io
        columns, cells = self._table(True)
        buffer = io.StringIO()
        writer = csv.writer(buffer, lineterminator="\n")
        writer.writerow(columns)
        writer.writerows(cells)
        text = buffer.getvalue()
        if path is not None:
            Path(path).write_text(text, encoding="utf-8")
        return text

    __str__ = report

    def __repr__(self):
        """A short summary; print() gives the table."""
        statuses = self.status.compressed()
        values, counts = np.unique(statuses, return_counts=True)
        status = ("status " + ", ".join(str(v) + " at " + _count(n, "point")
                                        for v, n in zip(values, counts))
                  if statuses.size else "status not set")
        messages = sum(1 for m in self.messages if m)
        return ("su55.SweepResult(" + self.procedure.name + ", call type "
                + format_exact(self.call_type) + ", " + ", ".join(self.swept) + " over "
                + _count(len(self), "point") + "; outputs "
                + ", ".join(a.name for a in self.procedure.outputs) + "; " + status + "; "
                + ("messages at " + _count(messages, "point") if messages else "no messages")
                + ")")


def _count(n, what):
    return str(n) + " " + what + ("" if n == 1 else "s")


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
