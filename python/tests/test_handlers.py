"""Handlers written in Python that fail: nothing they raise crosses into the library. The call
completes as with a handler that did not answer, and the failure is raised afterwards as a
HandlerError that carries the call's result."""

import subprocess
import sys
import textwrap

import pytest

import su55


class Failing(RuntimeError):
    pass


class RaisingPrint(su55.PrintHandler):
    def __init__(self):
        self.lines = []

    def print_line(self, line):
        self.lines.append(line)
        raise Failing("print handler broke on " + repr(line))


class RaisingOptions(su55.OptionsHandler):
    def request(self, code):
        raise Failing("no answer for " + str(code))


def test_a_raising_print_handler_beside_the_host(lib):
    watched = su55.load(print_handler=RaisingPrint())
    with pytest.raises(su55.HandlerError) as error:
        watched.call("KRCALC", 1, 2, 0.5, 3)
    assert isinstance(error.value.__cause__, Failing)
    result = error.value.result
    assert result["K"] == 1 and result.status == 4
    assert len(result.messages) == 1 and len(result.messages[0].lines) == 8
    # The library is unharmed: the next message starts on a fresh line.
    assert lib.call("KRCALC", 1, 3, 2, 4).messages[0].lines[0].startswith("WARNING")


def test_a_raising_options_handler_counts_as_no_answer(lib):
    asking = su55.load(options_handler=RaisingOptions())
    with pytest.raises(su55.HandlerError, match="no answer for 18") as error:
        asking.call("SPRMOD")
    result = error.value.result
    assert result.status == 4
    assert result.messages == [su55.Message(-1, ("F-SPRMOD-Failure in obtaining simulation "
                                                 "Run Mode",))]
    assert result.requests == [su55.Request(18, -1)]


def test_a_raising_answer_function(lib):
    def answer(code):
        raise Failing("time is unknown")

    with pytest.raises(su55.HandlerError, match="time is unknown") as error:
        lib.call("SIMINFO", answers={31: answer})
    assert error.value.result.status == 1
    assert [r.code for r in error.value.result.requests] == [32, 31]


def test_a_raising_bound_handler_of_your_own(lib):
    printer = RaisingPrint()
    lib.bind(printer, RaisingOptions())
    with pytest.raises(su55.HandlerError):
        lib.call("SPRMOD")
    assert printer.lines == ["F-SPRMOD-Failure in obtaining simulation Run Mode"]
    lib.bind()
    assert lib.call("SPRMOD", run_mode=1)["run_mode"] == 1


def test_a_bad_answer_is_no_answer(lib):
    with pytest.raises(su55.HandlerError, match="not a 32-bit whole number"):
        lib.call("SPRMOD", answers={18: su55.Answer(kind=1, integer=2**40)})


def test_interrupt_in_a_handler_is_raised_after_the_call(lib):
    def interrupt(code):
        raise KeyboardInterrupt

    with pytest.raises(KeyboardInterrupt):
        lib.call("SPRMOD", answers={18: interrupt})
    assert lib.call("SPRMOD", run_mode=3)["run_mode"] == 3


def test_the_process_survives_handlers_that_raise(lib):
    """A separate interpreter whose handlers raise on every line and request ends normally."""
    script = textwrap.dedent("""
        import su55
        class P(su55.PrintHandler):
            def print_line(self, line): raise ValueError(line)
            def end_message(self, code): raise ValueError(code)
        class O(su55.OptionsHandler):
            def request(self, code): raise ValueError(code)
        lib = su55.load(print_handler=P(), options_handler=O())
        failures = 0
        for name, args in [("KRCALC", (1, 2, 0.5, 3)), ("SPRMOD", ()), ("SPMANW",
                ("Yes", "Yes", 1, 0, 3, 4, 5, 6, 7, 0, 1, "Direct")), ("CBCSPLN", ([1], [1], 2))]:
            for _ in range(50):
                try:
                    lib.call(name, *args, call_type=4)
                except su55.HandlerError:
                    failures += 1
        print("survived", failures)
    """)
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                          env=_child_environment(lib), timeout=60)
    assert done.returncode == 0, done.stderr
    assert done.stdout.strip() == "survived 200"
    assert "Traceback" not in done.stderr


def _child_environment(lib):
    import os
    from pathlib import Path
    env = dict(os.environ)
    env["SU55_LIBRARY"] = str(lib.path)
    if lib.catalogue.path:
        env["SU55_CATALOGUE"] = str(lib.catalogue.path)
    env["PYTHONPATH"] = str(Path(su55.__file__).resolve().parent.parent)
    return env


def test_a_handler_that_calls_the_library_again(lib):
    """The inner call is a call of its own; the outer message goes on unharmed."""

    class Reentrant(su55.PrintHandler):
        inner = None

        def print_line(self, line):
            if self.inner is None:
                self.inner = lib.call("KRCALC", 1, 3, 2, 4)

    class Failing(su55.OptionsHandler):
        def request(self, code):
            lib.call("SPRMOD", run_mode=1)  # succeeds inside
            raise RuntimeError("outer handler fails after an inner call")

    printer = Reentrant()
    outer = su55.load(print_handler=printer).call("KRCALC", 1, 2, 0.5, 3)
    assert outer.messages[0].lines == tuple(lib.call("KRCALC", 1, 2, 0.5, 3).messages[0].lines)
    assert printer.inner.status == 2 and printer.inner.messages[0].code == 2
    assert printer.inner.messages[0].lines[0].startswith("WARNING")
    with pytest.raises(su55.HandlerError, match="outer handler fails"):
        su55.load(options_handler=Failing()).call("SPRMOD")


def test_a_bound_printer_of_your_own_gets_the_lines_and_results_record_none(lib):
    """After lib.bind(printer) the library hands its lines to that printer alone, so a result's
    messages are empty; a print_handler given to load() gets every line and results keep
    theirs."""

    class Lines(su55.PrintHandler):
        def __init__(self):
            self.lines = []

        def print_line(self, line):
            self.lines.append(line)

    own = Lines()
    lib.bind(own, su55.DEFAULT)
    r = lib.call("KRCALC", 1, 3, 2, 4)
    lib.bind()
    assert r.messages == [] and own.lines[0].startswith("WARNING")
    beside = Lines()
    kept = su55.load(lib.path, print_handler=beside)
    r = kept.call("KRCALC", 1, 3, 2, 4)
    assert r.messages[0].lines[0].startswith("WARNING") and beside.lines == list(
        r.messages[0].lines)
