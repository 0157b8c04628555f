import json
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


@pytest.fixture
def system():
    """A started library with its default devices, shut down afterwards."""
    assert PyTarn.SystemInit()
    yield
    PyTarn.SystemShutdown()


@pytest.fixture
def configure_devices(tmp_path, monkeypatch):
    """Starts the library with the devices given (a list of device objects of
    the configuration file); shut down afterwards."""
    def configure(devices):
        path = tmp_path / "devices.json"
        path.write_text(json.dumps({"devices": devices}))
        monkeypatch.setenv("TARN_SIM_DEVICES", str(path))
        PyTarn.SystemShutdown()
        assert PyTarn.SystemInit(), PyTarn.GetLastErrorMessage()
        return path

    yield configure
    PyTarn.SystemShutdown()
