"""Shared by the examples: the output directory argument, failing with the
library's own reason (or with what is missing and how to get it), and scopes
that give back whatever they took (cameras, images, point maps, the library
itself) however the example ends."""
import contextlib
import os
import sys

import PyTarn

# How to get a device the example is missing, on a real library and on the
# simulated one (whose devices a JSON file names, README: Simulated devices).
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


def reason(what):
    """What failed and the library's reason: the calling thread's last error,
    read before any cleanup call can replace it."""
    return "%s failed: %s (%d)" % (what, PyTarn.GetLastErrorMessage(), PyTarn.GetLastError())


def fail(what):
    sys.exit(reason(what))


def check(ok, what):
    if not ok:
        fail(what)


@contextlib.contextmanager
def library():
    check(PyTarn.SystemInit(), "SystemInit")
    try:
        yield
    finally:
        PyTarn.SystemShutdown()


def devices_with_info(needed=1):
    """(device, info) of every connected device; exits naming what was found
    and how to add more when there are fewer than needed."""
    result, devices = PyTarn.SystemListDevices(PyTarn.All)
    if result < 0:
        fail("SystemListDevices")
    found = []
    for device in devices:
        ok, info = device.GetDeviceInfo()
        check(ok, "GetDeviceInfo")
        found.append((device, info))
    if len(found) < needed:
        sys.exit("needs %s, found %s; %s" % (COUNTS.get(needed, "%d devices" % needed), found_serials(found),
                                             ADD_A_DEVICE))
    return found


def found_serials(found):
    """'2 (A, B)' or 'none', for messages."""
    return "%d (%s)" % (len(found), ", ".join(info.sn for _, info in found)) if found else "none"


def find_device(wanted, description, configured_by):
    """The first device whose info passes wanted(info); exits naming the
    devices found and the configuration key (configured_by) that gives a
    simulated device what is wanted."""
    found = devices_with_info()
    for device, info in found:
        if wanted(info):
            return device
    sys.exit("no device %s among the %s found; %s, with %s" % (description, found_serials(found), ADD_A_DEVICE,
                                                               configured_by))


def find_x1_device():
    return find_device(lambda info: info.support_x1, "offering single-camera (X1) mode", '"x1": true')


@contextlib.contextmanager
def open_camera(camera_class, device):
    """X1 or X2 camera on the device, opened; closed and destroyed afterwards."""
    camera = camera_class.Create(device)
    check(camera.IsValid(), camera_class.__name__ + ".Create")
    try:
        check(camera.Open(), "Open")
        try:
            yield camera
        finally:
            camera.Close()
    finally:
        camera_class.Destroy(camera)


@contextlib.contextmanager
def owned(item, destroy, what):
    """A library object the getter handed over (image, point map), destroyed afterwards."""
    check(item.IsValid(), what)
    try:
        yield item
    finally:
        destroy(item)


def captured_image(camera, *camera_id):
    return owned(camera.GetImage(*camera_id), PyTarn.ImageDestroy, "GetImage")


def captured_point_map(camera):
    return owned(camera.GetPointMap(), PyTarn.PointMapDestroy, "GetPointMap")


def save_coloured_capture(point_map, image, directory, stem):
    """Saves the point map coloured by the image as stem.ply, and the image as stem.png."""
    ply, png = os.path.join(directory, stem + ".ply"), os.path.join(directory, stem + ".png")
    check(point_map.SaveWithImage(ply, image), "saving " + ply)
    check(image.SaveImage(png), "saving " + png)
    print("saved %s and %s" % (ply, png))


def valid_points(points):
    """Mask of the pixels with a point: (0, 0, 0) marks none."""
    return points[..., 2] > 0
