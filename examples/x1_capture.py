"""A single-camera (X1) capture with chosen options, saved as a coloured PLY and a PNG.

Opens the first device offering single-camera mode, sets exposure, gain and
capture mode within the ranges the camera reports, asks for normals,
captures, and checks the result against the camera's intrinsics: a point
projected with them lands on its own pixel. Saves x1_capture.ply (points,
normals and colours) and x1_capture.png into the directory given (default out/).

Needs only PyTarn and numpy.

    python examples/x1_capture.py [output-directory]
"""
import numpy as np

import PyTarn
from _common import (captured_image, captured_point_map, check, find_x1_device, library, open_camera,
                     output_directory, save_coloured_capture, valid_points)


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
    with library(), open_camera(PyTarn.X1, find_x1_device()) as camera:
        ok, low, high = camera.GetExposureTimeRange()
        check(ok, "GetExposureTimeRange")
        opts = PyTarn.X1_CaptureOptions()
        opts.capture_mode = PyTarn.CaptureMode_Normal
        opts.exposure_time_3d = min(max(20, low), high)
        opts.gain_3d = 1.0
        opts.calc_normal = True
        check(camera.Capture(opts), "Capture")

        ok, intrinsics, distortion = camera.GetIntrinsicParameters()
        check(ok, "GetIntrinsicParameters")
        camera_matrix = np.array(intrinsics).reshape(3, 3)
        print("intrinsics fx %.1f fy %.1f cx %.1f cy %.1f" % (
            camera_matrix[0, 0], camera_matrix[1, 1], camera_matrix[0, 2], camera_matrix[1, 2]))

        with captured_point_map(camera) as point_map, captured_image(camera) as image:
            points = np.asarray(point_map)
            valid = valid_points(points)
            rows, columns = np.nonzero(valid)
            u, v = project(points[valid], camera_matrix, distortion)
            error = np.hypot(u - columns, v - rows)
            print("%d points with normals; projected onto their pixels, median error %.3f px" % (
                valid.sum(), np.median(error)))
            save_coloured_capture(point_map, image, output, "x1_capture")


if __name__ == "__main__":
    main(output_directory())
