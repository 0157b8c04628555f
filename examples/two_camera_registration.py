"""Where one device stands relative to another, from coded markers both see.

Opens the first two devices in single-camera mode, captures once with each,
and computes the rigid transform from the first device's frame to the
second's (p2 = R p1 + t, millimetres) from the markers both images show.
Prints R, t and the number of markers used, and writes them to
<output>/two_camera_transform.json (default output directory: out).
"""
import json
import os
import sys

import numpy as np

import PyTarn


def fail(what):
    sys.exit("%s failed: %s (%d)" % (what, PyTarn.GetLastErrorMessage(), PyTarn.GetLastError()))


def capture(device):
    """The point map and image of one capture (the caller destroys them)."""
    camera = PyTarn.X1.Create(device)
    if not camera.Open():
        fail("Open")
    try:
        if not camera.Capture():
            fail("Capture")
        return camera.GetPointMap(), camera.GetImage()
    finally:
        camera.Close()
        PyTarn.X1.Destroy(camera)


def main(output="out"):
    if not PyTarn.SystemInit():
        fail("SystemInit")
    try:
        result, devices = PyTarn.SystemListDevices(PyTarn.All)
        if result != 0 or len(devices) < 2:
            fail("finding two devices")
        serials = [device.GetDeviceInfo()[1].sn for device in devices[:2]]
        (map1, image1), (map2, image2) = capture(devices[0]), capture(devices[1])
        try:
            used, rotation, translation = PyTarn.GetTwoCameraTransformByCodedCircleMarker(
                map1, image1, map2, image2, PyTarn.CodedCircleMarkerType())
        finally:
            for point_map, image in ((map1, image1), (map2, image2)):
                PyTarn.PointMapDestroy(point_map)
                PyTarn.ImageDestroy(image)
        if used < 0:
            fail("GetTwoCameraTransformByCodedCircleMarker")
        angle = np.degrees(np.arccos(np.clip((np.trace(rotation) - 1) / 2, -1, 1)))
        print("from %s to %s, %d markers used:" % (serials[0], serials[1], used))
        print("R =\n%s" % np.array2string(rotation, precision=6, suppress_small=True))
        print("t = %s mm (turned %.3f degrees, %.2f mm apart)" % (
            np.array2string(translation, precision=3), angle, np.linalg.norm(translation)))
        os.makedirs(output, exist_ok=True)
        path = os.path.join(output, "two_camera_transform.json")
        with open(path, "w") as file:
            json.dump({"first": serials[0], "second": serials[1], "markers_used": used,
                       "rotation": rotation.tolist(), "translation_mm": translation.tolist()}, file, indent=2)
        print("saved", path)
    finally:
        PyTarn.SystemShutdown()


if __name__ == "__main__":
    main(*sys.argv[1:2])
