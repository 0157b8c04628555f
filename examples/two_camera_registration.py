"""Where one device stands relative to another, from coded markers both see.

Opens the first two devices in single-camera mode, captures once with each,
and computes the rigid transform from the first device's frame to the
second's (p2 = R p1 + t, millimetres) from the markers both images show.
Prints R, t and the number of markers used, and writes them to
two_camera_transform.json in the directory given (default out/).

Needs only PyTarn and numpy.

    python examples/two_camera_registration.py [output-directory]
"""
import contextlib
import json
import os

import numpy as np

import PyTarn
from _common import output_directory
from _raw import captured_image, captured_point_map, check, devices_with_info, fail, library, open_camera


def main(output):
    with library(), contextlib.ExitStack() as taken:
        found = devices_with_info(needed=2)
        captures = []
        for device, info in found[:2]:
            camera = taken.enter_context(open_camera(PyTarn.X1, device))
            check(camera.Capture(), "Capture on " + info.sn)
            captures += [taken.enter_context(captured_point_map(camera)), taken.enter_context(captured_image(camera))]
        map1, image1, map2, image2 = captures
        used, rotation, translation = PyTarn.GetTwoCameraTransformByCodedCircleMarker(
            map1, image1, map2, image2, PyTarn.CodedCircleMarkerType())
        if used < 0:
            fail("GetTwoCameraTransformByCodedCircleMarker")
        serials = [info.sn for _, info in found[:2]]
    angle = np.degrees(np.arccos(np.clip((np.trace(rotation) - 1) / 2, -1, 1)))
    print("from %s to %s, %d markers used:" % (serials[0], serials[1], used))
    print("R =\n%s" % np.array2string(rotation, precision=6, suppress_small=True))
    print("t = %s mm (turned %.3f degrees, %.2f mm apart)" % (
        np.array2string(translation, precision=3), angle, np.linalg.norm(translation)))
    path = os.path.join(output, "two_camera_transform.json")
    with open(path, "w") as file:
        json.dump({"first": serials[0], "second": serials[1], "markers_used": used,
                   "rotation": rotation.tolist(), "translation_mm": translation.tolist()}, file, indent=2)
    print("saved", path)


if __name__ == "__main__":
    main(output_directory())
