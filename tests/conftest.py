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


# Small virtual devices for the tarn package's tests: a mono X1/X2 device and
# a colour one with an extra camera and a protective cover.
SDK_MONO = {"serial": "SDK-MONO", "name": "Small mono", "width": 160, "height": 128}
SDK_COLOUR = {"serial": "SDK-COLOUR", "name": "Small colour", "port": "GigE", "width": 160, "height": 100,
              "color": True, "extra": True, "protective_cover": True}


@pytest.fixture
def noiseless_devices(tmp_path, monkeypatch):
    """Configures the devices given (a list of device objects), noiseless,
    for the next SystemInit (a tarn.Library, a tarn command); shut down
    afterwards."""
    def configure(devices):
        path = tmp_path / "devices.json"
        path.write_text(json.dumps({"devices": devices}))
        monkeypatch.setenv("TARN_SIM_DEVICES", str(path))
        monkeypatch.setenv("TARN_SIM_NOISE", "0")
        monkeypatch.setenv("TARN_SIM_STATE_DIR", str(tmp_path / "state"))
        PyTarn.SystemShutdown()  # a raw test may have left the library running with other devices
        return path

    yield configure
    PyTarn.SystemShutdown()


@pytest.fixture
def library(noiseless_devices):
    """A tarn.Library over the small devices, noiseless; closed afterwards."""
    import tarn
    noiseless_devices([SDK_MONO, SDK_COLOUR])
    with tarn.Library() as opened:
        yield opened
