"""The accuracy test on captures of the simulated board (a 7 x 5 grid of
dark circles, 20 mm apart): centres against the scene's known grid and
against OpenCV's circle-grid finder, a moved device, references, and the
refusals of wrong grids and bad input."""
import math

import cv2
import numpy as np
import pytest

import PyTarn
from pinhole import project
from tarn_constants import DEFAULT_COLOUR as COLOUR, DEFAULT_MONO as MONO, INVALID_HANDLE, INVALID_ARGUMENT, NOT_FOUND

ROWS, COLS, SPACING = 5, 7, 20.0


def rotation(axis, degrees):
    """Right-handed, about x (0), y (1) or z (2)."""
    c, s = math.cos(math.radians(degrees)), math.sin(math.radians(degrees))
    i, j = (axis + 1) % 3, (axis + 2) % 3
    r = np.eye(3)
    r[i, i], r[i, j], r[j, i], r[j, j] = c, -s, s, c
    return r


def board_in_cell():
    """The board's circle centres in the cell, row by row: the default
    scene's board, turned 3 degrees about x and -2 about y, its nearest corner
    2 mm above the plane at 800 mm, centred at (-135, -80) on the plane."""
    turn = rotation(0, 3.0) @ rotation(1, -2.0)
    corners = np.array([[sx * 80.0, sy * 60.0, 0.0] for sx in (-1, 1) for sy in (-1, 1)])
    deepest = (corners @ turn.T)[:, 2].max()
    centre = np.array([25.0 - 160.0, -80.0, 800.0 - 2.0 - deepest])
    local = np.array([[(c - 3) * SPACING, (r - 2) * SPACING, 0.0] for r in range(ROWS) for c in range(COLS)])
    return local @ turn.T + centre


class Capture:
    def __init__(self, camera):
        assert camera.Capture(PyTarn.X1_CaptureOptions()), PyTarn.GetLastErrorMessage()
        self.image, self.map = camera.GetImage(), camera.GetPointMap()
        ok, self.intrinsics, self.distortion = camera.GetIntrinsicParameters()
        assert ok

    def measure(self, rows=ROWS, cols=COLS, spacing=SPACING, ref2d=None, ref3d=None):
        if ref2d is None and ref3d is None:
            result, c2, c3, mean, largest = PyTarn.TestAccuracy(self.image, self.map, rows, cols, spacing)
        else:
            result, c2, c3, mean, largest = PyTarn.TestAccuracy(
                self.image, self.map, list(np.ravel(ref2d)) if ref2d is not None else [],
                list(np.ravel(ref3d)) if ref3d is not None else [], rows, cols, spacing)
        return result, np.reshape(c2, (-1, 2)), np.reshape(c3, (-1, 3)), mean, largest

    def release(self):
        PyTarn.ImageDestroy(self.image)
        PyTarn.PointMapDestroy(self.map)


@pytest.fixture
def capture(system, sim, monkeypatch):
    """capture(serial, noise=False, cell_from_device=None): a capture of that
    device standing where it is told; released afterwards."""
    made, cameras = [], []

    def take(serial=MONO, noise=False, cell_from_device=None):
        monkeypatch.setenv("TARN_SIM_NOISE", "1" if noise else "0")
        if cell_from_device is not None:
            sim.set_device_pose(serial, cell_from_device)
        camera = PyTarn.X1.Create(PyTarn.SystemFindDevice(serial))
        assert camera.Open(), PyTarn.GetLastErrorMessage()
        cameras.append(camera)
        made.append(Capture(camera))
        return made[-1]

    yield take
    for c in made:
        c.release()
    for camera in cameras:
        camera.Close()
        PyTarn.X1.Destroy(camera)


def moved(turn, shift):
    pose = np.eye(4)
    pose[:3, :3], pose[:3, 3] = turn, shift
    return pose


# A device turned about a point near the board and stepped back: the board
# seen obliquely and smaller, elsewhere in the frame.
TURNED = moved(rotation(1, 12.0) @ rotation(0, -8.0), [-60.0, 40.0, -150.0])


@pytest.mark.parametrize("serial, cell_from_device", [(MONO, None), (COLOUR, None), (MONO, TURNED)],
                         ids=["mono", "colour", "moved"])
def test_centres_match_the_known_grid(capture, sim, serial, cell_from_device):
    shot = capture(serial, cell_from_device=cell_from_device)
    result, centres2d, centres3d, mean, largest = shot.measure()
    assert result == ROWS * COLS, PyTarn.GetLastErrorMessage()
    pose = sim.device_pose(serial)  # where the device stands: configured, or moved above
    truth = (board_in_cell() - pose[:3, 3]) @ pose[:3, :3]  # in the device's frame
    # Row by row from the top-left circle: the board is seen upright, so the
    # order is the board's own.
    assert np.abs(centres3d - truth).max() < 0.02
    truth2d = project(shot.intrinsics, shot.distortion, truth)
    assert np.linalg.norm(centres2d - truth2d, axis=1).max() < 0.05
    assert 0 <= mean <= largest < 0.02


def test_noisy_capture_measures_the_grid_closely(capture):
    # The first capture after power-up: the cold device measures distances
    # 0.2 mm long at 800 mm, which the grid's rigid fit absorbs.
    shot = capture(noise=True)
    result, centres2d, centres3d, mean, largest = shot.measure()
    assert result == ROWS * COLS, PyTarn.GetLastErrorMessage()
    error = centres3d - board_in_cell()
    assert np.abs(error[:, :2]).max() < 0.1 and np.abs(error[:, 2]).max() < 0.3
    # The device's systematic error (3e-4 of the distance over the field)
    # bends the board by about a tenth of a millimetre, which stays.
    assert 0 < mean <= largest < 0.2


def test_centres_agree_with_opencv(capture):
    shot = capture()
    result, centres2d, _, _, _ = shot.measure()
    assert result == ROWS * COLS
    image = np.asarray(shot.image)
    found, corners = cv2.findCirclesGrid(image, (COLS, ROWS), flags=cv2.CALIB_CB_SYMMETRIC_GRID)
    assert found
    theirs = corners.reshape(-1, 2)
    nearest = np.linalg.norm(centres2d[:, None, :] - theirs[None, :, :], axis=2).argmin(axis=1)
    assert sorted(nearest) == list(range(ROWS * COLS))  # one to one
    assert np.linalg.norm(centres2d - theirs[nearest], axis=1).max() < 0.08


def test_references_set_the_order_and_the_shape(capture):
    shot = capture()
    _, centres2d, centres3d, _, _ = shot.measure()
    # References in reverse order: the results follow them.
    ideal = np.array([[c * SPACING, r * SPACING, 0.0] for r in range(ROWS) for c in range(COLS)])
    result, again2d, again3d, mean, largest = shot.measure(ref2d=centres2d[::-1] + 0.5, ref3d=ideal[::-1])
    assert result == ROWS * COLS, PyTarn.GetLastErrorMessage()
    assert np.array_equal(again2d, centres2d[::-1]) and np.array_equal(again3d, centres3d[::-1])
    assert largest < 0.02
    # A reference shape 1 mm off at one circle shows in the errors.
    shifted = ideal.copy()
    shifted[0, 2] += 1.0
    _, _, _, mean, largest = shot.measure(ref3d=shifted)
    assert 0.8 < largest < 1.0 and mean < 0.1


@pytest.mark.parametrize("rows, cols, spacing, code, words", [
    (4, 7, SPACING, NOT_FOUND, "found a 5 x 7 grid"),
    (5, 5, SPACING, NOT_FOUND, "found a 5 x 7 grid"),
    (7, 5, SPACING, None, None),  # the same board, asked the other way round
    (5, 7, 25.0, INVALID_ARGUMENT, "plainly wrong grid"),
    (5, 7, 17.5, INVALID_ARGUMENT, "plainly wrong grid"),
    (1, 7, SPACING, INVALID_ARGUMENT, "at least 2 rows"),
    (200, 200, SPACING, INVALID_ARGUMENT, "at least 2 rows"),
    (5, 7, 0.0, INVALID_ARGUMENT, "spacing"),
    (5, 7, float("nan"), INVALID_ARGUMENT, "spacing"),
    (5, 7, -20.0, INVALID_ARGUMENT, "spacing"),
])
def test_grid_sizes_and_spacings(capture, rows, cols, spacing, code, words):
    shot = capture()
    result, centres2d, centres3d, mean, largest = shot.measure(rows, cols, spacing)
    if code is None:
        assert result == rows * cols, PyTarn.GetLastErrorMessage()
        assert largest < 0.02
        return
    assert result == code and PyTarn.GetLastError() == code
    assert words in PyTarn.GetLastErrorMessage()
    assert not centres2d.any() and not centres3d.any() and mean == largest == 0.0  # nothing written


def test_bad_inputs_fail_cleanly(capture):
    shot = capture()
    points = np.asarray(shot.map)
    small = PyTarn.ImageCreate(PyTarn.Mono8, PyTarn.Size(640, 512))
    try:
        cases = [
            (PyTarn.Image(), shot.map, INVALID_HANDLE, "image"),
            (shot.image, PyTarn.PointMap(), INVALID_HANDLE, "point map"),
            (small, shot.map, INVALID_ARGUMENT, "same capture"),
        ]
        for image, point_map, code, words in cases:
            assert PyTarn.TestAccuracy(image, point_map, ROWS, COLS, SPACING)[0] == code
            assert words in PyTarn.GetLastErrorMessage()
        assert PyTarn.TestAccuracy(shot.image, shot.map, [float("nan")] * 70, [], ROWS, COLS,
                                   SPACING)[0] == INVALID_ARGUMENT
        # No 3D data around the circles: NaN, then no points at all.
        for value in (np.nan, 0.0):
            points[...] = value
            assert shot.measure()[0] == NOT_FOUND
            assert "too few valid 3D points" in PyTarn.GetLastErrorMessage()
    finally:
        PyTarn.ImageDestroy(small)


def test_a_view_without_the_board_finds_no_grid(capture):
    shot = capture(cell_from_device=moved(np.eye(3), [300.0, 250.0, 0.0]))  # the board out of view
    assert shot.measure()[0] == NOT_FOUND
    assert "grid" in PyTarn.GetLastErrorMessage()
