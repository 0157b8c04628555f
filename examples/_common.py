"""Shared by the examples: the output directory argument, failing with the
library's own reason, and scopes that give back whatever they took (cameras,
images, point maps, the library itself) however the example ends."""
import contextlib
import os
import sys

import PyTarn


def output_directory():
    """The directory named by the first argument (default out/), created."""
    directory = sys.argv[1] if len(sys.argv) > 1 else "out"
    os.makedirs(directory, exist_ok=True)
    return directory


def fail(what):
    # The message is read before any cleanup call can replace it.
    sys.exit("%s failed: %s (%d)" % (what, PyTarn.GetLastErrorMessage(), PyTarn.GetLastError()))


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


def devices_with_info():
    """(device, info) of every connected device; exits when there is none."""
    result, devices = PyTarn.SystemListDevices(PyTarn.All)
    if result < 0:
        fail("SystemListDevices")
    if not devices:
        sys.exit("no device found")
    found = []
    for device in devices:
        ok, info = device.GetDeviceInfo()
        check(ok, "GetDeviceInfo")
        found.append((device, info))
    return found


def find_device(wanted, description):
    """The first device whose info passes wanted(info)."""
    for device, info in devices_with_info():
        if wanted(info):
            return device
    sys.exit("no device %s found" % description)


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
