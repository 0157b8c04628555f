"""The main job: find a device, capture from it, and save the result.

Discovers the devices, opens the first one in single-camera mode, captures
a few times, views the point map and image as numpy arrays, saves a coloured
PLY and a PNG into the directory given (default out/), and closes
everything. Runs against the simulated library by default; put a real
libTarn.so.1 next to the installed module to drive a real device.

Needs only PyTarn and numpy.

    python examples/demo.py [output-directory]
"""
import time

import numpy as np

import PyTarn
from _common import (captured_image, captured_point_map, check, devices_with_info, library, open_camera,
                     output_directory, save_coloured_capture, valid_points)


def main(output, captures=3):
    print("Tarn library", PyTarn.GetVersion())
    with library():
        found = devices_with_info()
        for _, info in found:
            print("  found %s, serial %s, on %s" % (info.name, info.sn, info.port))

        with open_camera(PyTarn.X1, found[0][0]) as camera:
            opts = PyTarn.X1_CaptureOptions()
            start = time.perf_counter()
            for _ in range(captures):
                check(camera.Capture(opts), "Capture")
            per_capture = (time.perf_counter() - start) / captures

            with captured_point_map(camera) as point_map, captured_image(camera) as image:
                points = np.asarray(point_map)  # float64 (height, width, 3), millimetres, no copy
                valid = valid_points(points)
                height, width = points.shape[:2]
                depths = points[valid][:, 2]
                print("captured %d x %d: %d valid points (%.0f%%), depth %.1f..%.1f mm, %.1f ms a capture" % (
                    width, height, valid.sum(), 100.0 * valid.mean(), depths.min(), depths.max(),
                    per_capture * 1e3))
                save_coloured_capture(point_map, image, output, "capture")


if __name__ == "__main__":
    main(output_directory())
