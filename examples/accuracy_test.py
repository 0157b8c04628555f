"""The accuracy test on a circle-grid board: how well a device measures it.

Opens the first device in single-camera mode, captures the scene's board of
dark circles (5 rows of 7, 20 mm apart), and measures it with TestAccuracy:
the circles' centres in the image and in 3D, and how far the 3D centres lie
from the ideal grid fitted to them (mean and largest, millimetres). Prints
the figures and writes accuracy.json into the directory given (default
out/): {"device", "rows", "cols", "spacing_mm", "circles", "error_mean_mm",
"error_max_mm", "centres2d": [[u, v], ...], "centres3d": [[x, y, z], ...]},
centres row by row from the board's top-left circle in the image.

Needs only PyTarn and numpy.

    python examples/accuracy_test.py [output-directory]
"""
import json
import os

import numpy as np

import PyTarn
from _common import output_directory
from _raw import captured_image, captured_point_map, check, devices_with_info, library, open_camera

ROWS, COLS, SPACING_MM = 5, 7, 20.0


def main(output):
    with library():
        device, info = devices_with_info()[0]
        with open_camera(PyTarn.X1, device) as camera:
            check(camera.Capture(), "Capture")
            with captured_image(camera) as image, captured_point_map(camera) as point_map:
                circles, centres2d, centres3d, mean, largest = PyTarn.TestAccuracy(image, point_map, ROWS, COLS,
                                                                                   SPACING_MM)
                check(circles >= 0, "TestAccuracy")
    uv = np.reshape(centres2d, (-1, 2))
    xyz = np.reshape(centres3d, (-1, 3))
    print("%s: %d circles of a %d x %d grid, %.0f mm apart" % (info.sn, circles, ROWS, COLS, SPACING_MM))
    print("distance from the fitted ideal grid: mean %.4f mm, largest %.4f mm" % (mean, largest))
    print("first circle at (%.2f, %.2f) px, (%.2f, %.2f, %.2f) mm" % (tuple(uv[0]) + tuple(xyz[0])))
    path = os.path.join(output, "accuracy.json")
    with open(path, "w") as file:
        json.dump({"device": info.sn, "rows": ROWS, "cols": COLS, "spacing_mm": SPACING_MM, "circles": circles,
                   "error_mean_mm": mean, "error_max_mm": largest, "centres2d": uv.tolist(),
                   "centres3d": xyz.tolist()}, file, indent=1)
    print("saved", path)


if __name__ == "__main__":
    main(output_directory())
