"""A capture checked with OpenCV's camera model: depth to points, points to pixels, markers drawn.

Captures in single-camera (X1) mode on the first device offering it, with the
points in the capturing camera's frame (where its intrinsics apply), and:
- turns the depth map into points with the lens distortion applied: the pixel
  grid is undistorted with the intrinsics and distortion the camera reports
  (cv2.undistortPoints gives each pixel's ray as (x/z, y/z)) and scaled by
  the depth, then compared with the camera's own point map;
- projects the point map back into the image (cv2.projectPoints), where each
  point lands on its own pixel;
- draws the coded markers the library finds onto the image (cv2.circle),
  saved as opencv_markers.png.
Pixels follow the user guide's convention (Units and coordinate frames),
which is OpenCV's: (u, v) = (column, row), the centre of pixel (0, 0) at
(0, 0). Prints the largest deviations and
writes them to opencv_check.json in the directory given (default out/).

Needs: opencv-python-headless (pip install opencv-python-headless==4.10.0.84),
besides PyTarn and numpy.

    python examples/opencv_depth_and_projection.py [output-directory]
"""
import json
import os
import sys

import numpy as np

import PyTarn
from _common import needs_packages, output_directory, valid_points
from _raw import captured_image, captured_point_map, check, find_x1_device, library, open_camera

with needs_packages("opencv-python-headless"):
    import cv2

MARKER_COLOUR = (0, 0, 255)  # red, in OpenCV's BGR order
SUBPIXEL_BITS = 4  # cv2.circle takes fixed-point coordinates: centres drawn to 1/16 pixel


def depth_to_points(depth, camera_matrix, distortion):
    """Points (n, 3) of the pixels with a depth, and those pixels' (rows, columns)."""
    rows, columns = np.nonzero(depth > 0)
    pixels = np.column_stack([columns, rows]).astype(np.float64).reshape(-1, 1, 2)
    rays = cv2.undistortPoints(pixels, camera_matrix, distortion).reshape(-1, 2)  # (x/z, y/z)
    z = depth[rows, columns]
    return np.column_stack([rays * z[:, np.newaxis], z]), rows, columns


def draw_markers(pixels, markers):
    """A BGR copy of a Mono8 or BGR8 image with a circle and the code at each marker."""
    picture = cv2.cvtColor(pixels, cv2.COLOR_GRAY2BGR) if pixels.ndim == 2 else pixels.copy()
    radius = max(4, picture.shape[1] // 22)
    scale = 1 << SUBPIXEL_BITS
    for marker in markers:
        centre = (int(round(marker.x * scale)), int(round(marker.y * scale)))
        cv2.circle(picture, centre, radius * scale, MARKER_COLOUR, max(1, radius // 4), cv2.LINE_AA, SUBPIXEL_BITS)
        cv2.circle(picture, centre, 2 * scale, MARKER_COLOUR, cv2.FILLED, cv2.LINE_AA, SUBPIXEL_BITS)  # the centre
        cv2.putText(picture, str(marker.code), (int(marker.x) + radius + 2, int(marker.y) - radius),
                    cv2.FONT_HERSHEY_SIMPLEX, 0.4, MARKER_COLOUR)
    return picture


def main(output):
    with library(), open_camera(PyTarn.X1, find_x1_device()) as camera:
        opts = PyTarn.X1_CaptureOptions()
        opts.transform_to_camera = True  # the capturing camera's frame: the one its intrinsics describe
        check(camera.Capture(opts), "Capture")
        ok, intrinsics, distortion = camera.GetIntrinsicParameters()
        check(ok, "GetIntrinsicParameters")
        camera_matrix, distortion = np.reshape(intrinsics, (3, 3)), np.array(distortion)  # k1 k2 p1 p2 k3, as OpenCV

        # The depth map is the camera's and shows its latest capture: used
        # before the next one, and what is kept of it is computed anew.
        from_depth, rows, columns = depth_to_points(np.asarray(camera.GetDepthMap()), camera_matrix, distortion)
        with captured_point_map(camera) as point_map, captured_image(camera) as image:
            points = np.asarray(point_map)
            both = valid_points(points)[rows, columns]
            deviation = np.linalg.norm(from_depth[both] - points[rows[both], columns[both]], axis=1)

            valid = valid_points(points)
            projected, _ = cv2.projectPoints(points[valid], np.zeros(3), np.zeros(3), camera_matrix, distortion)
            pixels = np.column_stack(np.nonzero(valid)[::-1])  # (u, v) = (column, row)
            projection_error = np.linalg.norm(np.asarray(projected).reshape(-1, 2) - pixels, axis=1)

            markers = PyTarn.DetectCodedCircleMarker(image, PyTarn.CodedCircleMarkerType())
            picture = draw_markers(np.asarray(image), markers)  # a copy: the image may go now

    print("depth map to points: %d points, largest deviation from the point map %.6f mm" % (
        len(deviation), deviation.max()))
    print("point map projected: %d points, largest distance from their pixels %.6f px" % (
        len(projection_error), projection_error.max()))
    png = os.path.join(output, "opencv_markers.png")
    if not cv2.imwrite(png, picture):
        sys.exit("OpenCV could not write " + png)
    path = os.path.join(output, "opencv_check.json")
    with open(path, "w") as file:
        json.dump({"points_compared": len(deviation), "max_deviation_mm": float(deviation.max()),
                   "points_projected": len(projection_error),
                   "max_projection_error_px": float(projection_error.max()),
                   "markers": [{"code": m.code, "u": m.x, "v": m.y} for m in markers]}, file, indent=1)
    print("%d markers drawn into %s; figures in %s" % (len(markers), png, path))


if __name__ == "__main__":
    main(output_directory())
