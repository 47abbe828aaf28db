"""Input values checked against their kind, and numbers written back as text. The error texts are
those of the su55 command for the same input."""

import math
import re

import numpy as np

from .errors import InputError

# What a C++ std::from_chars accepts as a decimal REAL once a leading "+" is taken off.
_REAL = re.compile(r"-?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?")


def parse_real(raw, what):
    """A REAL from a text: a decimal number, "nan", "inf", "-inf" (as the command reads them)."""
    text = raw.strip(" \t")
    spelled = text.lower()
    if spelled in ("nan", "+nan", "-nan"):
        return math.nan
    if spelled in ("inf", "+inf", "infinity"):
        return math.inf
    if spelled in ("-inf", "-infinity"):
        return -math.inf
    digits = text[1:] if text.startswith("+") else text
    if not _REAL.fullmatch(digits):
        raise InputError(what + ": '" + raw + "' is not a number")
    value = float(digits)
    if math.isinf(value):
        raise InputError(what + ": '" + raw + "' is out of the range of a REAL")
    return value


def _real(value, what):
    if isinstance(value, str):
        return parse_real(value, what)
    if isinstance(value, (bytes, bytearray)):
        return parse_real(value.decode("utf-8", "replace"), what)
    try:
        array = np.asarray(value)
    except Exception:  # an object numpy cannot take at all
        raise InputError(what + ": " + repr(value) + " is not a number") from None
    if array.dtype.kind not in "biuf" or array.ndim != 0:
        raise InputError(what + ": " + repr(value) + " is not a number")
    return float(array)


def _reals(value, what):
    """One or more REALs: a number, a sequence or array of numbers, or comma-separated text."""
    if isinstance(value, str):
        return np.array([parse_real(piece, what) for piece in value.split(",")], dtype=np.float64)
    try:
        array = np.asarray(value)
    except Exception:
        raise InputError(what + ": " + repr(value) + " is not a number") from None
    if array.dtype == object or array.dtype.kind in "US":
        return np.array([_real(v, what) for v in np.ravel(array)], dtype=np.float64)
    if array.dtype.kind not in "biuf":
        raise InputError(what + ": " + repr(value) + " is not a number")
    return np.array(np.ravel(array), dtype=np.float64)


def input_value(procedure, argument, value):
    """The value of one input argument as the call lays it out: a float64 array for numbers,
    bytes for a text."""
    what = procedure.name + " input " + argument.name
    if argument.kind == "text":
        if isinstance(value, str):
            text = value.encode("utf-8")
        elif isinstance(value, (bytes, bytearray)):
            text = bytes(value)
        else:
            raise InputError(what + ": expected a text, found " + type(value).__name__)
        if len(text) > argument.characters:
            raise InputError(what + " is a text of at most " + str(argument.characters)
                             + " characters, " + str(len(text)) + " given")
        if b"\0" in text:
            raise InputError(what + " must not contain a NUL character")
        return text
    if argument.kind == "scalar":
        if isinstance(value, str) and "," in value:
            raise InputError(what + " takes one value, not a list: '" + value + "'")
        if not isinstance(value, (str, bytes, bytearray)) and np.ndim(value) != 0:
            count = np.size(value)
            raise InputError(what + " takes one value, " + str(count) + " given")
        return np.array([_real(value, what)], dtype=np.float64)
    values = _reals(value, what)
    if values.size == 0:
        raise InputError(what + " needs at least one value")
    return values


def check_lengths(procedure, values):
    for first, second in procedure.same_length:
        a, b = procedure.inputs[first - 1], procedure.inputs[second - 1]
        na, nb = len(values[first - 1]), len(values[second - 1])
        if na != nb:
            raise InputError(procedure.name + " inputs " + a.name + " and " + b.name
                             + " must have the same number of values (" + str(na) + " and "
                             + str(nb) + " given)")


def format_exact(value):
    """The shortest text that reads back as the same double, as the command writes it."""
    value = float(value)
    if math.isnan(value):
        return "nan"
    if math.isinf(value):
        return "inf" if value > 0 else "-inf"
    text = repr(value)
    if text.endswith(".0"):
        text = text[:-2]
    return text
