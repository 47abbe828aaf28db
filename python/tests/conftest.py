"""The library under test: SU55_LIBRARY when set (the test command sets it to the native build's
libsu55.so), else the one the package finds by itself."""

import os
import sys
from pathlib import Path

import pytest

sys.path.insert(0, str(Path(__file__).resolve().parent.parent))

import su55  # noqa: E402


@pytest.fixture(scope="session")
def lib():
    return su55.load()


@pytest.fixture(scope="session")
def command(lib):
    """The su55 command beside the library, for comparing texts."""
    from su55 import plot
    try:
        return str(plot.find_command(lib))
    except su55.InputError:
        pytest.skip("the su55 command is not beside the library")


@pytest.fixture(autouse=True)
def host_handlers_bound(lib):
    """Every test starts and ends with the library's own host handlers bound."""
    lib.bind()
    yield
    lib.bind()


def pytest_report_header(config):
    return "su55 library: " + os.environ.get("SU55_LIBRARY", "(found by the package)")
