"""Hand-eye calibration with a virtual robot: the device on the robot's
flange (eye in hand), twelve robot poses, and the result against the truth.

The simulated library's robot (tarn.sim.Robot; a real library has none)
holds the first device on its flange, mounted MOUNT. For each of twelve
views of the calibration board (the device 700 to 900 mm from it, turned up
to 25 degrees about each axis) the robot's flange pose follows from the
view, as a robot program taught to look at the board would hold it. At each
pose the device captures; PyTarn's TestAccuracy finds the board's circle grid
in the image and point map, and a rigid fit of the ideal grid to the
measured centres gives the board's pose in the camera (tarn.hand_eye).
OpenCV's calibrateHandEye then solves AX = XB for the camera's place on the
flange, which is compared with the mount the simulator used. Writes
hand_eye.json (the estimate, the truth, the rotation and translation error,
each view's fit residual) to the directory given (default out/).

Needs: opencv-python-headless (pip install opencv-python-headless), besides
PyTarn, numpy and the tarn package.

    python examples/hand_eye.py [output-directory]
"""
import json
import os
import sys

import numpy as np

import tarn
from _common import devices, needs_packages, run

with needs_packages("opencv-python-headless"):
    import cv2  # noqa: F401  (tarn.hand_eye solves with it)

import tarn.hand_eye
import tarn.sim

VIEWS = 12
# How the device sits on the flange: 40 mm aside, 120 mm out, turned 10 deg.
MOUNT_TURN_DEGREES, MOUNT_OFFSET_MM = 10.0, (40.0, -25.0, 120.0)
# Where the robot stands in the cell: beside and behind the device.
BASE_OFFSET_MM = (-300.0, -500.0, -400.0)


def turn(axis, degrees):
    """A 4 x 4 rotation about a unit axis."""
    x, y, z = np.asarray(axis, float) / np.linalg.norm(axis)
    a = np.radians(degrees)
    k = np.array([[0, -z, y], [z, 0, -x], [-y, x, 0]])
    matrix = np.eye(4)
    matrix[:3, :3] = np.eye(3) + np.sin(a) * k + (1 - np.cos(a)) * k @ k
    return matrix


def moved(offset):
    matrix = np.eye(4)
    matrix[:3, 3] = offset
    return matrix


def views(board, rng):
    """Device poses (device to cell) looking at the board's centre from
    around it: distance, tilt and roll varied, so the turns between views run
    about different axes, which AX = XB needs."""
    poses = []
    for index in range(VIEWS):
        distance = rng.uniform(700.0, 900.0)
        tilt_x, tilt_y = rng.uniform(-25.0, 25.0, size=2)
        roll = rng.uniform(-10.0, 10.0)
        # From the board's centre: back along its normal (-z), then tilted
        # about the centre, the camera's axis (+z) towards the board.
        poses.append(board @ turn((1, 0, 0), tilt_x) @ turn((0, 1, 0), tilt_y) @ turn((0, 0, 1), roll)
                     @ moved((0.0, 0.0, -distance)))
    return poses


def main(output):
    if not tarn.sim.is_simulated():
        sys.exit("this example drives the simulated library's robot (tarn.sim); with a real robot, give "
                 "tarn.hand_eye.calibrate your robot's flange poses instead")
    mount = moved(MOUNT_OFFSET_MM) @ turn((1, 1, 0), MOUNT_TURN_DEGREES)  # device to flange
    with tarn.Library() as library:
        serial = devices(library)[0].serial
        board = tarn.sim.board_pose(serial)  # board to cell
        base = tarn.sim.device_pose(serial) @ moved(BASE_OFFSET_MM)  # base to cell
        robot = tarn.sim.Robot(serial, base)
        robot.hold_device(mount)
        flanges, board_views, residuals = [], [], []
        with library.camera(serial, mode="x1") as camera:
            for device_pose in views(board, np.random.default_rng(3)):
                flange = np.linalg.inv(base) @ device_pose @ np.linalg.inv(mount)  # flange to base
                robot.move(flange)
                camera.capture().close()
                seen = tarn.hand_eye.board_view(camera)  # the board in the last capture
                flanges.append(flange)
                board_views.append(seen)
                # How well the measured board fits the truth of this view.
                residuals.append(tarn.hand_eye.pose_error(seen.pose, np.linalg.inv(device_pose) @ board))
        robot.release()
    estimate = tarn.hand_eye.calibrate(flanges, board_views)
    degrees, millimetres = tarn.hand_eye.pose_error(estimate, mount)
    compared = {
        "image, AX = XB only": tarn.hand_eye.calibrate(flanges, [view.pose for view in board_views]),
        "point map, AX = XB only": tarn.hand_eye.calibrate(flanges, [view.pose_from_points for view in board_views]),
    }
    result = {"device": serial, "views": len(flanges), "estimate": estimate.tolist(), "truth": mount.tolist(),
              "rotation_error_deg": degrees, "translation_error_mm": millimetres,
              "compared": {name: dict(zip(("rotation_error_deg", "translation_error_mm"),
                                          tarn.hand_eye.pose_error(other, mount)))
                           for name, other in compared.items()},
              "board_view_errors": [{"deg": d, "mm": m} for d, m in residuals]}
    with open(os.path.join(output, "hand_eye.json"), "w") as out:
        json.dump(result, out, indent=1)
    print("%d views: the camera's place on the flange within %.4f deg and %.3f mm of the truth"
          % (len(flanges), degrees, millimetres))
    for name, errors in result["compared"].items():
        print("  (%s: %.4f deg, %.3f mm)" % (name, errors["rotation_error_deg"], errors["translation_error_mm"]))


if __name__ == "__main__":
    run(main)
