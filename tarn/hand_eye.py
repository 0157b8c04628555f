"""Hand-eye calibration: where a camera sits on a robot, or where it stands
beside one, from robot poses and views of a calibration board::

    poses, views = [], []
    for flange in robot_program:                     # 4 x 4, flange to base
        robot.move(flange)                           # your robot
        camera.Capture()
        views.append(tarn.hand_eye.board_view(camera))  # the board in the image
        poses.append(flange)
    flange_from_camera = tarn.hand_eye.calibrate(poses, views)

The board is found by PyTarn's own tools (TestAccuracy's circle grid) and
measured as hand-eye tools measure it: the circles' centres in the image and
the camera's reported intrinsics and distortion give the board's pose
(PnP), which a systematic depth error of the point map does not bend. The
AX = XB problem is solved by OpenCV's calibrateHandEye, an optional
dependency (``pip install opencv-python-headless``), and, given board views,
refined over all views at once: the camera's place and the board's are
fitted to every circle seen (the reprojection error), the robot's poses
taken as exact. Matrices are 4 x 4 rigid transforms in millimetres. Eye in
hand gives the camera's frame to the flange's; eye to hand (the board on the
flange, the camera fixed) gives the camera's frame to the robot base's.
"""
from dataclasses import dataclass
from typing import Any, List, Sequence, Tuple, Union

import numpy as np
from numpy.typing import ArrayLike, NDArray

import PyTarn

__all__ = ["BoardNotFound", "BoardView", "board_grid", "board_pose", "board_view", "calibrate", "pose_error",
           "rigid_fit"]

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


@dataclass(frozen=True)
class BoardView:
    """The calibration board in one capture. ``pose``: board to camera (4 x 4,
    mm) from the circles' centres in the image (PnP), the board's frame with
    x along the grid's rows of circles as the image shows them, y down its
    columns, z into the board, origin at the grid's centre.
    ``pose_from_points``: the same from the centres measured in the point
    map (a rigid fit), which carries the map's depth error. ``centres``: the
    circles' centres in the image (n x 2, pixels, row by row), ``grid``:
    theirs on the board (n x 3, mm), ``intrinsics`` (3 x 3) and
    ``distortion`` (k1 k2 p1 p2 k3): the camera's reported calibration."""

    pose: Matrix
    pose_from_points: Matrix
    centres: NDArray[np.float64]
    grid: NDArray[np.float64]
    intrinsics: Matrix
    distortion: NDArray[np.float64]

    def reprojection(self, pose: ArrayLike) -> NDArray[np.float64]:
        """Where the grid's circles fall in the image with the board at
        `pose` (board to camera), less where they were seen (n x 2, px)."""
        cv2 = _opencv()
        matrix = np.asarray(pose, np.float64).reshape(4, 4)
        projected = cv2.projectPoints(self.grid, cv2.Rodrigues(matrix[:3, :3])[0], matrix[:3, 3], self.intrinsics,
                                      self.distortion)[0]
        return np.asarray(projected).reshape(-1, 2) - self.centres


def _opencv() -> Any:
    try:
        import cv2
    except ImportError as error:
        raise ImportError("hand-eye calibration needs OpenCV: pip install opencv-python-headless") from error
    return cv2


def _left_camera(raw: Any) -> Tuple[Any, Tuple[bool, List[float], List[float]]]:
    """The image and reported calibration of the camera the point map's frame is (X2: the left one)."""
    if isinstance(raw, PyTarn.X2):
        return raw.GetImage(PyTarn.CameraID_Left), raw.GetIntrinsicParameters(PyTarn.CameraID_Left)
    return raw.GetImage(), raw.GetIntrinsicParameters()


def board_view(camera: Any, rows: int = 5, columns: int = 7, spacing_mm: float = 20.0) -> BoardView:
    """The circle-grid board in `camera`'s last capture (see BoardView).
    `camera` is a PyTarn.X1 or X2 (or anything with ``.raw`` being one) that
    captured with its image; the board is `rows` x `columns` circles
    `spacing_mm` apart."""
    cv2 = _opencv()
    raw = getattr(camera, "raw", camera)
    image, (calibrated, intrinsics, distortion) = _left_camera(raw)
    points = raw.GetPointMap()
    try:
        if not image.IsValid() or not points.IsValid():
            raise BoardNotFound("the camera holds no capture with an image: " + PyTarn.GetLastErrorMessage())
        if not calibrated:
            raise BoardNotFound("the camera reports no intrinsics: " + PyTarn.GetLastErrorMessage())
        found, centres2d, centres3d, _, _ = PyTarn.TestAccuracy(image, points, rows, columns, spacing_mm)
        if found != rows * columns:
            raise BoardNotFound("no %d x %d board found: %s" % (rows, columns, PyTarn.GetLastErrorMessage()))
    finally:
        PyTarn.ImageDestroy(image)
        PyTarn.PointMapDestroy(points)
    grid = board_grid(rows, columns, spacing_mm)
    centres = np.asarray(centres2d, np.float64).reshape(-1, 2)
    matrix = np.asarray(intrinsics, np.float64).reshape(3, 3)
    lens = np.asarray(distortion, np.float64)
    # IPPE solves a plane's pose in closed form; Levenberg-Marquardt then
    # minimises the reprojection error with the lens distortion.
    _, turn, shift = cv2.solvePnP(grid, centres, matrix, lens, flags=cv2.SOLVEPNP_IPPE)
    turn, shift = cv2.solvePnPRefineLM(grid, centres, matrix, lens, turn, shift)
    pose = np.eye(4)
    pose[:3, :3], pose[:3, 3] = cv2.Rodrigues(turn)[0], np.asarray(shift).ravel()
    return BoardView(pose, rigid_fit(grid, np.asarray(centres3d, np.float64).reshape(-1, 3)), centres, grid, matrix,
                     lens)


def board_pose(camera: Any, rows: int = 5, columns: int = 7, spacing_mm: float = 20.0) -> Matrix:
    """Where the circle-grid board stands in `camera`'s last capture: board
    to camera, from the image (board_view's ``pose``)."""
    return board_view(camera, rows, columns, spacing_mm).pose


def board_grid(rows: int, columns: int, spacing_mm: float) -> NDArray[np.float64]:
    """The circles' centres in the board's frame, row by row."""
    row, column = np.mgrid[0:rows, 0:columns]
    return np.stack([(column.ravel() - 0.5 * (columns - 1)) * spacing_mm,
                     (row.ravel() - 0.5 * (rows - 1)) * spacing_mm, np.zeros(rows * columns)], axis=1)


def calibrate(robot_poses: Sequence[ArrayLike], target_poses: Sequence[Union[BoardView, ArrayLike]],
              eye_in_hand: bool = True, method: str = "park") -> Matrix:
    """Solves AX = XB for the camera's place: from the robot's flange poses
    (flange to base, one per view) and the board in the camera, one per view
    (BoardViews, or 4 x 4 poses from board to camera). Eye in hand (the
    camera on the flange, the board fixed): camera to flange. Eye to hand
    (the board on the flange, the camera fixed): camera to base. Given
    BoardViews, OpenCV's solution (`method`) is refined by the reprojection
    error of all views at once. At least 3 views, turned about different
    axes; more, and larger turns, give a better result."""
    cv2 = _opencv()
    if method not in METHODS:
        raise ValueError("unknown method %r (known: %s)" % (method, ", ".join(METHODS)))
    flanges = [np.asarray(pose, np.float64).reshape(4, 4) for pose in robot_poses]
    views = list(target_poses)
    targets = [view.pose if isinstance(view, BoardView) else np.asarray(view, np.float64).reshape(4, 4)
               for view in views]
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
    board_views = [view for view in views if isinstance(view, BoardView)]
    if len(board_views) == len(views):
        result = _refined(flanges, board_views, result)
    return result


def _refined(flanges: Sequence[Matrix], views: Sequence[BoardView], camera_place: Matrix) -> Matrix:
    """The camera's place refined with the board's (in the frame the flange
    poses map into) by Levenberg-Marquardt over every circle of every view:
    each view's board to camera is X^-1 F^-1 B. OpenCV offers no such joint
    fit and its twelve unknowns need no more than numpy."""
    board = _rigid(np.mean([flange @ camera_place @ view.pose for flange, view in zip(flanges, views)], axis=0))
    inverse_flanges = [np.linalg.inv(flange) for flange in flanges]

    def residuals(place: Matrix, fixed: Matrix) -> NDArray[np.float64]:
        inverse_place = np.linalg.inv(place)
        return np.concatenate([view.reprojection(inverse_place @ back @ fixed).ravel()
                               for back, view in zip(inverse_flanges, views)])

    def moved(place: Matrix, fixed: Matrix, step: NDArray[np.float64]) -> Tuple[Matrix, Matrix]:
        return place @ _twist(step[:6]), fixed @ _twist(step[6:])

    current = residuals(camera_place, board)
    cost, damping = float(current @ current), 1e-3
    # Forward differences: radians for the turns, millimetres for the shifts.
    steps = np.array([1e-6] * 3 + [1e-4] * 3 + [1e-6] * 3 + [1e-4] * 3)
    for _ in range(30):
        jacobian = np.empty((current.size, 12))
        for k in range(12):
            nudge = np.zeros(12)
            nudge[k] = steps[k]
            jacobian[:, k] = (residuals(*moved(camera_place, board, nudge)) - current) / steps[k]
        normal, gradient = jacobian.T @ jacobian, jacobian.T @ current
        while True:
            step = -np.linalg.solve(normal + damping * np.diag(np.diag(normal)), gradient)
            place, fixed = moved(camera_place, board, step)
            trial = residuals(place, fixed)
            if float(trial @ trial) < cost:
                camera_place, board, current, cost = place, fixed, trial, float(trial @ trial)
                damping = max(damping / 10, 1e-9)
                break
            damping *= 10
            if damping > 1e6:  # no step lowers the error: at the minimum
                return camera_place
        if np.abs(step).max() < 1e-9:
            break
    return camera_place


def _twist(step: NDArray[np.float64]) -> Matrix:
    """A small rigid motion: a rotation vector (radians) and a shift (mm)."""
    matrix = np.eye(4)
    matrix[:3, :3], matrix[:3, 3] = _opencv().Rodrigues(np.asarray(step[:3], np.float64))[0], step[3:]
    return matrix


def _rigid(matrix: Matrix) -> Matrix:
    """The nearest rigid transform to a 4 x 4 (its rotation part made orthonormal)."""
    u, _, vt = np.linalg.svd(matrix[:3, :3])
    result = matrix.copy()
    result[:3, :3] = u @ np.diag([1.0, 1.0, np.linalg.det(u @ vt)]) @ vt
    result[3] = (0.0, 0.0, 0.0, 1.0)
    return result


def pose_error(estimate: ArrayLike, truth: ArrayLike) -> Tuple[float, float]:
    """How far a 4 x 4 pose is from the true one: the angle of the rotation
    between them (degrees) and the distance between their translations (mm)."""
    a, b = np.asarray(estimate, np.float64).reshape(4, 4), np.asarray(truth, np.float64).reshape(4, 4)
    turn = a[:3, :3].T @ b[:3, :3]
    cosine = np.clip((np.trace(turn) - 1.0) / 2.0, -1.0, 1.0)
    return float(np.degrees(np.arccos(cosine))), float(np.linalg.norm(a[:3, 3] - b[:3, 3]))
