"""Cases run in a child interpreter, so that a crash, a deadlock or memory
corruption fails one test instead of ending the suite.

A test module collects its cases with `cases = Cases(__file__)` and
`@cases.add`, runs each from a parametrized test with
`cases.run(name, tmp_path)`, and ends with

    if __name__ == "__main__":
        cases.main()

The child inherits the environment (the sanitizer run's preloads included)
and runs `python <module> <case>`; the case passes when it returns. Its
temporary files (TMPDIR) go into the test's tmp_path, which pytest keeps for
its last few runs only.
"""
import json
import os
import signal
import subprocess
import sys
import tempfile

import PyTarn


def small_devices(**changes):
    """Points TARN_SIM_DEVICES at a file of two small devices (one X1 mono, one
    colour with an extra camera); keys given replace the first device's."""
    mono = {"serial": "CHILD-MONO", "width": 160, "height": 128}
    mono.update(changes)
    colour = {"serial": "CHILD-COLOUR", "width": 160, "height": 100, "color": True, "extra": True,
              "protective_cover": True, "capture_modes": ["Fast", "Normal", "FixedLineScan"]}
    handle, path = tempfile.mkstemp(suffix=".json")
    with os.fdopen(handle, "w") as file:
        json.dump({"devices": [mono, colour]}, file)
    os.environ["TARN_SIM_DEVICES"] = path
    os.environ.setdefault("TARN_SIM_NOISE", "0")
    assert PyTarn.SystemInit(), PyTarn.GetLastErrorMessage()
    result, devices = PyTarn.SystemListDevices(PyTarn.All)
    assert result == 0 and len(devices) == 2, PyTarn.GetLastErrorMessage()
    return devices


def captured(camera_class, device):
    """An open camera of the class on the device, after one capture."""
    camera = camera_class.Create(device)
    assert camera.Open() and camera.Capture(), PyTarn.GetLastErrorMessage()
    return camera


class Cases:
    def __init__(self, module_file):
        self.module_file = module_file
        self.cases = {}
        self.helpers = {}

    def add(self, function):
        self.cases[function.__name__] = function
        return function

    def helper(self, function):
        """A case the parent starts by itself (not one of names())."""
        self.helpers[function.__name__] = function
        return function

    def names(self):
        return sorted(self.cases)

    def run(self, name, temporary_directory, timeout=120):
        """Runs one case in a child, its temporary files in that directory;
        returns what it printed."""
        environment = dict(os.environ, TMPDIR=str(temporary_directory))
        child = subprocess.run([sys.executable, self.module_file, name], stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, universal_newlines=True, timeout=timeout, env=environment)
        if child.returncode != 0:
            how = ("killed by %s" % signal.Signals(-child.returncode).name if child.returncode < 0
                   else "exit status %d" % child.returncode)
            raise AssertionError("case %s ended with %s\n--- stdout\n%s\n--- stderr\n%s" % (
                name, how, child.stdout[-4000:], child.stderr[-8000:]))
        return child.stdout

    def main(self):
        # Ctrl-C as an interactive program has it: a parent started in the
        # background by a shell hands its children SIGINT ignored.
        signal.signal(signal.SIGINT, signal.default_int_handler)
        name = sys.argv[1]
        (self.cases.get(name) or self.helpers[name])()
