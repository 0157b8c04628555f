"""Scopes for the examples written on the raw PyTarn module, the low layer
under tarn: failing with the calling thread's last error, and giving back
whatever they took (cameras, images, point maps, the library itself) however
the example ends."""
import contextlib
import os
import sys

import PyTarn
from _common import none_offering, too_few_devices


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
        too_few_devices(needed, [info.sn for _, info in found])
    return found


def find_device(wanted, description, configured_by):
    """The first device whose info passes wanted(info); exits naming the
    devices found and the configuration key (configured_by) that gives a
    simulated device what is wanted."""
    found = devices_with_info()
    for device, info in found:
        if wanted(info):
            return device
    none_offering(description, [info.sn for _, info in found], configured_by)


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
