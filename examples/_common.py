"""Shared by the examples: the output directory argument, ending with the
library's reason (or with what is missing and how to get it) instead of a
traceback, and finding the devices an example needs. Opening, capturing and
giving back are tarn's (the raw-module examples' scopes are in _raw.py)."""
import contextlib
import os
import sys

import tarn

# How to get a device the example is missing, on a real library and on the
# simulated one (whose devices a JSON file names; user guide: Simulated devices).
ADD_A_DEVICE = "connect one, or describe one in the JSON file that TARN_SIM_DEVICES names (simulated library)"
COUNTS = {1: "a device", 2: "two devices"}


@contextlib.contextmanager
def needs_packages(*packages):
    """Imports in this block that fail end the example naming the pip
    packages to install, instead of a traceback."""
    try:
        yield
    except ImportError as error:
        sys.exit("this example needs %s (missing: %s); install with: pip install %s" % (
            " and ".join(packages), error.name, " ".join(packages)))


def output_directory():
    """The directory named by the first argument (default out/), created."""
    directory = sys.argv[1] if len(sys.argv) > 1 else "out"
    os.makedirs(directory, exist_ok=True)
    return directory


def run(main):
    """Runs main(output directory); a library failure ends the example with
    the library's reason (tarn.TarnError names the operation and the message)."""
    try:
        main(output_directory())
    except tarn.TarnError as error:
        sys.exit(str(error))


def found_serials(serials):
    """'2 (A, B)' or 'none', for messages."""
    return "%d (%s)" % (len(serials), ", ".join(serials)) if serials else "none"


def too_few_devices(needed, serials):
    sys.exit("needs %s, found %s; %s" % (COUNTS.get(needed, "%d devices" % needed), found_serials(serials),
                                         ADD_A_DEVICE))


def none_offering(description, serials, configured_by):
    sys.exit("no device %s among the %s found; %s, with %s" % (description, found_serials(serials), ADD_A_DEVICE,
                                                               configured_by))


def devices(library, needed=1):
    """The connected devices (tarn.Device); exits naming what was found and
    how to add more when there are fewer than needed."""
    found = library.devices()
    if len(found) < needed:
        too_few_devices(needed, [device.serial for device in found])
    return found


def find_device(library, mode):
    """The first device offering the mode ("x1" or "x2"); exits naming the
    devices found and the configuration key that gives a simulated device the mode."""
    found = devices(library)
    for device in found:
        if mode in device.info.modes:
            return device
    names = {"x1": "single-camera (X1)", "x2": "dual-camera (X2)"}
    none_offering("offering %s mode" % names[mode], [device.serial for device in found], '"%s": true' % mode)


def valid_points(points):
    """Mask of the pixels with a point: (0, 0, 0) marks none."""
    return points[..., 2] > 0
