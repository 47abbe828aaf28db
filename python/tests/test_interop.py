"""The rows of the C++ interop test, run from Python through ctypes with handler objects written
in Python: the same outputs, derivative elements, statuses, workspaces, message lines, message
codes and requests."""

import math

import numpy as np
import pytest

import su55

U = 12345.678  # an output value the procedure must leave alone
NAN = math.nan
REFUSED = -1610547201  # A000FFFF: a refused options request


class Journal(list):
    pass


class JournalPrint(su55.PrintHandler):
    def __init__(self, journal):
        self.journal = journal

    def print_line(self, line):
        self.journal.append(("line", line))

    def end_message(self, code):
        self.journal.append(("end", code))


class JournalOptions(su55.OptionsHandler):
    def __init__(self, name, journal, answers):
        self.name, self.journal, self.answers = name, journal, answers
        self.presets_seen = True

    def request_cells(self, code, integer, real, text_address):
        self.journal.append(("request", self.name, code))
        if integer != 0 or text_address is not None:
            self.presets_seen = False
        return self.answers.get(code)  # None: -1 with nothing written


def line(text):
    return ("line", text)


def end(code):
    return ("end", code)


def request(name, code):
    return ("request", name, code)


A = su55.Answer
CASES = [
    dict(name="tearscalar_values_and_derivative", procedure="SU55IF_TEARSCALAR", inputs=[2.5],
         call_type=4, expect_outputs=[2.5], expect_derivatives=[[1.0]]),
    dict(name="tearscalar_truncated_call_type_fills_block", procedure="SU55IF_TEARSCALAR",
         inputs=[2.5], call_type=3.9, shape=(2, 2), expect_outputs=[U],
         expect_derivatives=[[1, 1], [1, 1]]),
    dict(name="tearscalar_initialisation_writes_nothing", procedure="SU55IF_TEARSCALAR",
         inputs=[2.5], call_type=1, expect_outputs=[U], expect_derivatives=[[None]]),
    dict(name="tearscalar_nan_call_type_writes_nothing", procedure="SU55IF_TEARSCALAR",
         inputs=[2.5], call_type=NAN, expect_outputs=[U], expect_derivatives=[[None]]),
    dict(name="tearvector_copies_and_writes_identity", procedure="SU55IF_TEARVECTOR1D",
         inputs=[[1, NAN, -3]], call_type=4, shape=(3, 2), expect_outputs=[1, NAN, -3],
         expect_derivatives=[[1, 0], [0, 1], [0, 0]]),
    dict(name="krcalc_formula", procedure="SU55IF_KRCALC", inputs=[1, 2, 3, 1], call_type=4,
         expect_outputs=[0.5], expect_derivatives=[[0.25, -0.5, 0.25, 0]], expect_status=1),
    dict(name="krcalc_derivatives_follow_leading_dimension", procedure="SU55IF_KRCALC",
         inputs=[1, 2, 3, 1], call_type=3, shape=(5, 4), expect_outputs=[U],
         expect_derivatives=[[0.25, -0.5, 0.25, 0]] + [[None] * 4] * 4),
    dict(name="krcalc_initialisation_writes_nothing", procedure="SU55IF_KRCALC",
         inputs=[1, 2, 0.5, 3], call_type=1, expect_outputs=[U],
         expect_derivatives=[[None] * 4]),
    dict(name="kr1calc_accepts_pressure_between_ends", procedure="SU55IF_KR1CALC",
         inputs=[1, 3, 2, 4], call_type=4, expect_outputs=[1],
         expect_derivatives=[[0, 0, 0, 0]], expect_status=1),
    dict(name="kr2calc_formula", procedure="SU55IF_KR2CALC", inputs=[1, 2, 3, 2], call_type=4,
         expect_outputs=[0.25], expect_derivatives=[[0.375, -0.75, 0.375, 0.125]],
         expect_status=1),
    dict(name="kr2calc_default_keeps_status", procedure="SU55IF_KR2CALC", inputs=[1, 2, 3, 0],
         call_type=0, expect_outputs=[1]),
    dict(name="sprmod_answered_by_host", procedure="SU55IF_SPRMOD",
         answers={18: A(kind=0, integer=2)}, expect_outputs=[2],
         expect_events=[request("host", 18)]),
    dict(name="sprmod_host_has_no_answer", procedure="SU55IF_SPRMOD", expect_outputs=[0],
         expect_status=4,
         expect_events=[request("host", 18),
                        line("F-SPRMOD-Failure in obtaining simulation Run Mode"), end(-1)]),
    dict(name="sprmod_without_options_handler", procedure="SU55IF_SPRMOD", options_bound=False,
         expect_outputs=[0], expect_status=4,
         expect_events=[line("QRV Solver options not available, QRV_RQST_F 18 refused"),
                        end(REFUSED),
                        line("F-SPRMOD-Failure in obtaining simulation Run Mode"), end(-1)]),
    dict(name="sprmod_without_any_handler_prints_to_stdout", procedure="SU55IF_SPRMOD",
         print_bound=False, options_bound=False, expect_outputs=[0], expect_status=4,
         expect_stdout="Error: QRV Solver options not available, QRV_RQST_F 18 refused\n"
                       "Error: F-SPRMOD-Failure in obtaining simulation Run Mode\n"),
    dict(name="proxy_asks_dummy_after_host_declines", procedure="SU55IF_SPRMOD",
         dummy={18: A(kind=1, integer=3)}, expect_outputs=[3],
         expect_events=[request("host", 18), request("dummy", 18)]),
    dict(name="proxy_keeps_host_answer", procedure="SU55IF_SPRMOD",
         answers={18: A(kind=3, integer=-7)}, dummy={18: A(kind=1, integer=3)},
         expect_outputs=[-7], expect_events=[request("host", 18)]),
    dict(name="proxy_passes_dummy_refusal_on", procedure="SU55IF_SPRMOD", dummy={},
         expect_outputs=[0], expect_status=4,
         expect_events=[request("host", 18), request("dummy", 18),
                        line("F-SPRMOD-Failure in obtaining simulation Run Mode"), end(-1)]),
    dict(name="proxy_with_dummy_alone", procedure="SU55IF_SPRMOD", options_bound=False,
         dummy={18: A(kind=0, integer=5)}, expect_outputs=[5],
         expect_events=[request("dummy", 18)]),
    dict(name="siminfo_reads_both_answers", procedure="SU55IF_SIMINFO", workspace=[0.5, 1.0],
         answers={32: A(kind=2, real=7.5), 31: A(kind=2, real=2.0)}, expect_outputs=[7.5, 1.0],
         expect_status=1, expect_events=[request("host", 32), request("host", 31)],
         expect_workspace=[1.0, 2.0]),
    dict(name="siminfo_ignores_other_kinds", procedure="SU55IF_SIMINFO", workspace=[0.5, 1.0],
         answers={32: A(kind=1, real=7.5), 31: A(kind=3, real=2.0)}, expect_outputs=[0, 0],
         expect_status=1, expect_events=[request("host", 32), request("host", 31)],
         expect_workspace=[0.5, 1.0]),
]


def same(actual, expected):
    if isinstance(expected, float) and math.isnan(expected):
        return math.isnan(actual)
    return actual == expected or abs(actual - expected) <= 4 * np.finfo(float).eps * abs(expected)


def flat_outputs(result):
    values = []
    for a in result.procedure.outputs:
        values.extend(np.atleast_1d(result.outputs[a.name]).tolist())
    return values


def run_case(lib, case, capfd):
    journal = Journal()
    printer = JournalPrint(journal)
    host = JournalOptions("host", journal, case.get("answers", {}))
    dummy = JournalOptions("dummy", journal, case.get("dummy") or {})
    assert lib.bind(printer if case.get("print_bound", True) else None,
                    host if case.get("options_bound", True) else None) == 1
    if "dummy" in case:
        assert lib.register_dummy_options_handler(dummy) == (
            0 if case.get("options_bound", True) else 1)
    procedure = lib.procedure(case["procedure"])
    capfd.readouterr()
    result = lib.call(procedure, *case.get("inputs", []), call_type=case.get("call_type", 0),
                      workspace=case.get("workspace"),
                      outputs=[np.full(1, U) if a.kind == "scalar" else np.full(3, U)
                               for a in procedure.outputs],
                      derivative_shape=case.get("shape"))
    out = capfd.readouterr().out
    lib.bind()
    assert host.presets_seen and dummy.presets_seen, \
        "a request arrived without the integer cell preset to 0 and the text to null"
    return result, journal, out


@pytest.mark.parametrize("case", CASES, ids=[c["name"] for c in CASES])
def test_procedure_behaves_as_the_host_expects(lib, case, capfd):
    result, journal, out = run_case(lib, case, capfd)
    outputs = flat_outputs(result)
    assert len(outputs) == len(case["expect_outputs"])
    for actual, expected in zip(outputs, case["expect_outputs"]):
        assert same(actual, expected), (outputs, case["expect_outputs"])
    if "expect_derivatives" in case:
        values = result.derivatives.values
        expected = case["expect_derivatives"]
        assert values.shape == (len(expected), len(expected[0]))
        for i, row in enumerate(expected):
            for j, e in enumerate(row):
                if e is None:
                    assert values.mask[i, j], (i, j)
                else:
                    assert not values.mask[i, j] and same(values.data[i, j], e), (i, j)
    if "expect_workspace" in case:
        assert list(result.workspace.values()) == case["expect_workspace"]
    assert result.status == case.get("expect_status")
    assert journal == case.get("expect_events", [])
    assert out == case.get("expect_stdout", "")


RAMP_ERROR = [
    "ERROR: Pressure specifications for stage {stage}",
    "are incorrect. The feed/product pressure is",
    "{side} than the ramp start pressure.",
    "  Pstart: {start}",
    "  Pend:   {end}",
    "  Pbound: {bound}",
    "",
    "Run terminated.",
]


def ramp_error(stage, side, start, end, bound):
    return [line.format(stage=stage, side=side, start=start, end=end, bound=bound)
            for line in RAMP_ERROR]


TEXTS = [
    ("krcalc_e1_plain", "SU55IF_KRCALC", [1, 2, 0.5, 3], 4, -1,
     ramp_error("    3", "less", "  1.0000", "  2.0000", "  0.5000")),
    ("krcalc_e1_ties_round_to_even", "SU55IF_KRCALC", [0.03125, 1.00005, -0.03125, 2.5], 4, -1,
     ramp_error("    2", "less", "  0.0312", "  1.0001", " -0.0312")),
    ("kr1calc_e1_infinite_end_and_negative_zero_stage", "SU55IF_KR1CALC",
     [1, math.inf, 0.5, -0.4], 4, -1,
     ramp_error("   -0", "less", "  1.0000", "     inf", "  0.5000")),
    ("krcalc_e2_wider_than_field", "SU55IF_KRCALC",
     [-2, -123456.78125, 99999.99995, 12345678], 4, -1,
     ramp_error("12345678", "greater", " -2.0000", "-123456.7812", "99999.9999")),
    ("krcalc_warning", "SU55IF_KRCALC", [1, 3, 2, 3.5], 2, 2,
     ["WARNING: Pressure specifications for stage     4",
      "are incorrect. The feed/product pressure is",
      "either equal to or between the ramp start", "and end pressures.",
      "  Pstart:   1.0000", "  Pend:     3.0000", "  Pbound:   2.0000", "",
      "A default value of 1 will be used for the", "ramp coefficient."]),
]


@pytest.mark.parametrize("name, procedure, inputs, status, code, lines", TEXTS,
                         ids=[t[0] for t in TEXTS])
def test_message_lines_match_exactly(lib, name, procedure, inputs, status, code, lines):
    result = lib.call(procedure, *inputs)
    assert result.outputs["K"] == 1
    assert result.status == status
    assert result.messages == [su55.Message(code, tuple(lines))]
    assert result.requests == []


def test_stored_record_holds_what_was_bound(lib):
    journal = Journal()
    printer, host = JournalPrint(journal), JournalOptions("host", journal, {})
    assert lib.bind(printer, host, kind=2, reserved=0xA5A5A5A5, extra_data=0x1234) == 1
    record = lib.initialization_data()
    assert (record.kind, record.reserved, record.extra_data) == (2, 0xA5A5A5A5, 0x1234)
    assert record.print_handler is printer and record.options_handler is host
    assert len(record.raw) == 32


def test_refused_records_change_nothing(lib):
    assert lib.bind(kind=3) == 1
    before = lib.initialization_data()
    assert lib.kv_initialize_null() == 0
    for kind in (0, 4, -1, -2**31):
        assert lib.bind(None, None, kind=kind) == 0
    assert lib.initialization_data() == before


def test_dummy_handler_alone_answers_through_the_proxy(lib):
    journal = Journal()
    printer, dummy = JournalPrint(journal), JournalOptions("dummy", journal, {})
    lib.bind(printer, None)
    assert lib.register_dummy_options_handler(dummy) == 1
    record = lib.initialization_data()
    assert record.kind == 1 and record.print_handler is printer
    assert record.options_handler is not None and record.options_handler is not dummy
