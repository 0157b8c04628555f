"""A single-camera (X1) capture with chosen settings, saved as a coloured PLY and a PNG.

Opens the first device offering single-camera mode, sets exposure, gain and
capture mode within the ranges the camera reports, asks for normals,
captures, and checks the result against the camera's intrinsics: a point
projected with them lands on its own pixel. Saves x1_capture.ply (points,
normals and colours) and x1_capture.png into the directory given (default out/).

Needs only PyTarn (with its tarn package) and numpy.

    python examples/x1_capture.py [output-directory]
"""
import os

import numpy as np

import tarn
from _common import find_device, run, valid_points


def project(points, camera_matrix, distortion):
    """Pixels of camera-frame points, with radial (k1, k2, k3) and tangential (p1, p2) distortion."""
    k1, k2, p1, p2, k3 = distortion
    x, y = points[:, 0] / points[:, 2], points[:, 1] / points[:, 2]
    r2 = x * x + y * y
    radial = 1 + r2 * (k1 + r2 * (k2 + r2 * k3))
    xd = x * radial + 2 * p1 * x * y + p2 * (r2 + 2 * x * x)
    yd = y * radial + p1 * (r2 + 2 * y * y) + 2 * p2 * x * y
    return xd * camera_matrix[0, 0] + camera_matrix[0, 2], yd * camera_matrix[1, 1] + camera_matrix[1, 2]


def main(output):
    with tarn.Library() as library, library.camera(find_device(library, "x1"), mode="x1") as camera:
        ok, low, high = camera.raw.GetExposureTimeRange()  # what tarn does not cover: the PyTarn camera,
        tarn.check(ok, "GetExposureTimeRange")  # its failures raised as tarn's
        settings = tarn.X1Settings(capture_mode=tarn.CaptureMode.NORMAL, exposure_time_3d=min(max(20, low), high),
                                   gain_3d=1.0, calc_normal=True)
        matrix, distortion = camera.intrinsics()
        print("intrinsics fx %.1f fy %.1f cx %.1f cy %.1f" % (matrix[0, 0], matrix[1, 1], matrix[0, 2], matrix[1, 2]))

        with camera.capture(settings) as frame:
            valid = valid_points(frame.points)
            rows, columns = np.nonzero(valid)
            u, v = project(frame.points[valid], matrix, distortion)
            error = np.hypot(u - columns, v - rows)
            print("%d points with normals; projected onto their pixels, median error %.3f px" % (
                valid.sum(), np.median(error)))
            for name in ("x1_capture.ply", "x1_capture.png"):
                frame.save(os.path.join(output, name))
            print("saved x1_capture.ply and x1_capture.png in", output)


if __name__ == "__main__":
    run(main)
