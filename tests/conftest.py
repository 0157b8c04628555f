import os

import pytest

import PyTarn
from simulator import Simulator


def pytest_report_header(config):
    return "PyTarn: %s (library %s)" % (PyTarn.__file__, PyTarn.GetVersion())


def pytest_sessionstart(session):
    # The sanitizer run must test its own build, not an installed one.
    expected = os.environ.get("PYTARN_EXPECTED_DIR")
    if expected and os.path.dirname(os.path.realpath(PyTarn.__file__)) != os.path.realpath(expected):
        raise pytest.UsageError("PyTarn loaded from %s, expected %s" % (PyTarn.__file__, expected))


@pytest.fixture
def sim():
    """The scenario control, reset before and after the test."""
    simulator = Simulator()
    simulator.reset()
    yield simulator
    simulator.reset()
