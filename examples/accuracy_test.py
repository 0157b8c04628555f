"""The accuracy test on a circle-grid board: how well a device measures it.

Opens the first device in single-camera mode, captures the scene's 7 x 5
board of dark circles (20 mm apart), and measures it with TestAccuracy: the
circles' centres in the image and in 3D, and how far the 3D centres lie from
the ideal grid fitted to them (mean and largest, millimetres). Prints the
figures and writes <output>/accuracy.json (default output directory: out):
{"device", "rows", "cols", "spacing_mm", "circles", "error_mean_mm",
"error_max_mm", "centres2d": [[u, v], ...], "centres3d": [[x, y, z], ...]},
centres row by row from the board's top-left circle in the image.
"""
import json
import os
import sys

import numpy as np

import PyTarn

ROWS, COLS, SPACING_MM = 5, 7, 20.0


def fail(what):
    sys.exit("%s failed: %s (%d)" % (what, PyTarn.GetLastErrorMessage(), PyTarn.GetLastError()))


def main(output="out"):
    if not PyTarn.SystemInit():
        fail("SystemInit")
    try:
        result, devices = PyTarn.SystemListDevices(PyTarn.All)
        if result != 0 or not devices:
            fail("finding a device")
        serial = devices[0].GetDeviceInfo()[1].sn
        camera = PyTarn.X1.Create(devices[0])
        if not camera.Open():
            fail("Open")
        try:
            if not camera.Capture():
                fail("Capture")
            image, point_map = camera.GetImage(), camera.GetPointMap()
            try:
                circles, centres2d, centres3d, mean, largest = PyTarn.TestAccuracy(image, point_map, ROWS, COLS,
                                                                                   SPACING_MM)
            finally:
                PyTarn.ImageDestroy(image)
                PyTarn.PointMapDestroy(point_map)
        finally:
            camera.Close()
            PyTarn.X1.Destroy(camera)
        if circles < 0:
            fail("TestAccuracy")
        centres2d = np.reshape(centres2d, (-1, 2))
        centres3d = np.reshape(centres3d, (-1, 3))
        print("%s: %d circles of a %d x %d grid, %.0f mm apart" % (serial, circles, ROWS, COLS, SPACING_MM))
        print("distance from the fitted ideal grid: mean %.4f mm, largest %.4f mm" % (mean, largest))
        print("first circle at (%.2f, %.2f) px, (%.2f, %.2f, %.2f) mm" % (tuple(centres2d[0]) + tuple(centres3d[0])))
        os.makedirs(output, exist_ok=True)
        path = os.path.join(output, "accuracy.json")
        with open(path, "w") as f:
            json.dump({"device": serial, "rows": ROWS, "cols": COLS, "spacing_mm": SPACING_MM, "circles": circles,
                       "error_mean_mm": mean, "error_max_mm": largest, "centres2d": centres2d.tolist(),
                       "centres3d": centres3d.tolist()}, f, indent=1)
        print("wrote", path)
    finally:
        PyTarn.SystemShutdown()


if __name__ == "__main__":
    main(*sys.argv[1:2])
