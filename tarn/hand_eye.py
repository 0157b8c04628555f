"""Hand-eye calibration: where a camera sits on a robot, or where it stands
beside one, from robot poses and views of a calibration board::

    poses, views = [], []
    for flange in robot_program:                     # 4 x 4, flange to base
        robot.move(flange)                           # your robot
        camera.Capture()
        views.append(tarn.hand_eye.board_pose(camera))  # board to camera
        poses.append(flange)
    flange_from_camera = tarn.hand_eye.calibrate(poses, views)

The board is found by PyTarn's own tools (TestAccuracy's circle grid on the
camera's image and point map, so each view is measured in 3D); the AX = XB
problem is solved by OpenCV's calibrateHandEye, an optional dependency
(``pip install opencv-python-headless``). Matrices are 4 x 4 rigid
transforms in millimetres. Eye in hand gives the camera's frame to the
flange's; eye to hand (the board on the flange, the camera fixed) gives the
camera's frame to the robot base's.
"""
from typing import Any, Sequence, Tuple

import numpy as np
from numpy.typing import ArrayLike, NDArray

import PyTarn

__all__ = ["BoardNotFound", "board_grid", "board_pose", "calibrate", "pose_error", "rigid_fit"]

Matrix = NDArray[np.float64]

# OpenCV's solvers by name; Park's is the default: in our simulated cell it
# is the most accurate of them with measured (noisy) board poses.
METHODS = ("tsai", "park", "horaud", "andreff", "daniilidis")


class BoardNotFound(RuntimeError):
    """The calibration board was not found in a capture (the library's reason is the message)."""


def rigid_fit(source: ArrayLike, target: ArrayLike) -> Matrix:
    """The rigid transform (4 x 4) taking the points `source` (n x 3) onto
    `target` (n x 3) in the least-squares sense (Kabsch)."""
    a, b = np.asarray(source, np.float64), np.asarray(target, np.float64)
    if a.shape != b.shape or a.ndim != 2 or a.shape[1] != 3 or len(a) < 3:
        raise ValueError("rigid_fit needs two lists of at least 3 points each, of one length")
    centre_a, centre_b = a.mean(axis=0), b.mean(axis=0)
    u, _, vt = np.linalg.svd((a - centre_a).T @ (b - centre_b))
    turn = np.diag([1.0, 1.0, np.sign(np.linalg.det(vt.T @ u.T))])
    rotation = vt.T @ turn @ u.T
    fit = np.eye(4)
    fit[:3, :3] = rotation
    fit[:3, 3] = centre_b - rotation @ centre_a
    return fit


def board_pose(camera: Any, rows: int = 5, columns: int = 7, spacing_mm: float = 20.0) -> Matrix:
    """Where the circle-grid board stands in `camera`'s last capture: the
    4 x 4 from the board's frame to the point map's (x along the grid's
    rows of circles as the image shows them, y down its columns, z into the
    board, origin at the grid's centre). `camera` is a PyTarn.X1 or X2 (or
    anything with ``.raw`` being one) that captured with its image; the
    board is `rows` x `columns` circles `spacing_mm` apart."""
    raw = getattr(camera, "raw", camera)
    image = raw.GetImage()
    points = raw.GetPointMap()
    try:
        if not image.IsValid() or not points.IsValid():
            raise BoardNotFound("the camera holds no capture with an image: " + PyTarn.GetLastErrorMessage())
        found, _, centres, _, _ = PyTarn.TestAccuracy(image, points, rows, columns, spacing_mm)
        if found != rows * columns:
            raise BoardNotFound("no %d x %d board found: %s" % (rows, columns, PyTarn.GetLastErrorMessage()))
    finally:
        PyTarn.ImageDestroy(image)
        PyTarn.PointMapDestroy(points)
    return rigid_fit(board_grid(rows, columns, spacing_mm), np.asarray(centres, np.float64).reshape(-1, 3))


def board_grid(rows: int, columns: int, spacing_mm: float) -> NDArray[np.float64]:
    """The circles' centres in the board's frame, row by row."""
    row, column = np.mgrid[0:rows, 0:columns]
    return np.stack([(column.ravel() - 0.5 * (columns - 1)) * spacing_mm,
                     (row.ravel() - 0.5 * (rows - 1)) * spacing_mm, np.zeros(rows * columns)], axis=1)


def calibrate(robot_poses: Sequence[ArrayLike], target_poses: Sequence[ArrayLike], eye_in_hand: bool = True,
              method: str = "park") -> Matrix:
    """Solves AX = XB for the camera's place: from the robot's flange poses
    (flange to base, one per view) and the board's poses in the camera
    (board to camera, as board_pose gives them). Eye in hand (the camera on
    the flange, the board fixed): camera to flange. Eye to hand (the board
    on the flange, the camera fixed): camera to base. At least 3 views,
    turned about different axes; more, and larger turns, give a better
    result."""
    try:
        import cv2
    except ImportError as error:
        raise ImportError("hand-eye calibration needs OpenCV: pip install opencv-python-headless") from error
    if method not in METHODS:
        raise ValueError("unknown method %r (known: %s)" % (method, ", ".join(METHODS)))
    flanges = [np.asarray(pose, np.float64).reshape(4, 4) for pose in robot_poses]
    targets = [np.asarray(pose, np.float64).reshape(4, 4) for pose in target_poses]
    if len(flanges) != len(targets) or len(flanges) < 3:
        raise ValueError("calibrate needs as many robot poses as board poses, at least 3 (%d and %d given)"
                         % (len(flanges), len(targets)))
    if not eye_in_hand:
        # The board rides the flange and the camera stands still: the same
        # equations with the base seen from the flange.
        flanges = [np.linalg.inv(pose) for pose in flanges]
    solver = getattr(cv2, "CALIB_HAND_EYE_" + method.upper())
    solve: Any = cv2.calibrateHandEye  # its stubs want OpenCV's own matrix type for numpy arrays
    rotation, translation = solve([p[:3, :3] for p in flanges], [p[:3, 3] for p in flanges],
                                  [p[:3, :3] for p in targets], [p[:3, 3] for p in targets], method=solver)
    result = np.eye(4)
    result[:3, :3] = rotation
    result[:3, 3] = np.asarray(translation).ravel()
    return result


def pose_error(estimate: ArrayLike, truth: ArrayLike) -> Tuple[float, float]:
    """How far a 4 x 4 pose is from the true one: the angle of the rotation
    between them (degrees) and the distance between their translations (mm)."""
    a, b = np.asarray(estimate, np.float64).reshape(4, 4), np.asarray(truth, np.float64).reshape(4, 4)
    turn = a[:3, :3].T @ b[:3, :3]
    cosine = np.clip((np.trace(turn) - 1.0) / 2.0, -1.0, 1.0)
    return float(np.degrees(np.arccos(cosine))), float(np.linalg.norm(a[:3, 3] - b[:3, 3]))
