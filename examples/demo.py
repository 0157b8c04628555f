"""The main job: find a device, capture from it, and save the result.

Discovers the devices, opens the first one in single-camera mode, captures
a few times, reads the points and image as numpy arrays, saves a coloured
PLY and a PNG into the directory given (default out/), and closes
everything. Runs against the simulated library by default; put a real
libTarn.so.1 next to the installed module to drive a real device.

Needs only PyTarn (with its tarn package) and numpy.

    python examples/demo.py [output-directory]
"""
import os

import tarn
from _common import devices, run, valid_points


def main(output, captures=3):
    with tarn.Library() as library:
        print("Tarn library", library.version)
        found = devices(library)
        for device in found:
            print("  found %s" % device)

        with library.camera(found[0], mode="x1") as camera:
            settings = tarn.X1Settings()
            for _ in range(captures - 1):
                camera.capture(settings).close()
            with camera.capture(settings) as frame:
                points = frame.points  # float64 (height, width, 3), millimetres, no copy
                valid = valid_points(points)
                height, width = points.shape[:2]
                depths = points[valid][:, 2]
                print("captured %d x %d: %d valid points (%.0f%%), depth %.1f..%.1f mm, %.1f ms a capture" % (
                    width, height, valid.sum(), 100.0 * valid.mean(), depths.min(), depths.max(),
                    frame.info.duration * 1e3))
                for name in ("capture.ply", "capture.png"):  # coloured points; the image
                    frame.save(os.path.join(output, name))
                print("saved capture.ply and capture.png in", output)


if __name__ == "__main__":
    run(main)
