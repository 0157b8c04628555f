"""External camera registration and the external camera's point map: against
the simulator's ground truth (the external camera's images are rendered by
the simulator from a known mounting), against OpenCV on the same data, and
their refusals."""
import os

import cv2
import numpy as np
import pytest

import PyTarn
from poses import look_at, pose_difference, rigid
from simulator import Simulator
from tarn_constants import DEFAULT_MONO, INVALID_HANDLE, INVALID_ARGUMENT, NOT_FOUND

SERIAL = DEFAULT_MONO

EXTERNAL_WIDTH, EXTERNAL_HEIGHT = 1024, 768
EXTERNAL_K = np.array([[980.0, 0.0, 517.3], [0.0, 978.0, 379.6], [0.0, 0.0, 1.0]])
EXTERNAL_D = np.array([-0.06, 0.03, 2e-4, -1e-4, 0.0])


def turn(axis, degrees):
    return cv2.Rodrigues(np.radians(degrees) * np.asarray(axis, float))[0]


# The external camera beside and above the device's cameras, turned to the scene.
DEVICE_FROM_EXTERNAL = look_at((170.0, -45.0, 15.0), (25.0, 0.0, 800.0))
EXTERNAL_FROM_DEVICE = np.linalg.inv(DEVICE_FROM_EXTERNAL)
# Where the device stands for the three views (cell_from_device).
DEVICE_POSES = [np.eye(4), rigid(turn((0, 1, 0), 5.0), (-50.0, 10.0, 20.0)),
                rigid(turn((1, 0, 0), -4.0) @ turn((0, 0, 1), 3.0), (30.0, -25.0, -40.0))]


class Views:
    """Three noiseless captures of the device, moved between them, with the
    external camera's view of each, and the device camera's lens."""

    def __init__(self, sim):
        self.sim = sim
        self.camera = PyTarn.X1.Create(PyTarn.SystemFindDevice(SERIAL))
        assert self.camera.Open(), PyTarn.GetLastErrorMessage()
        ok, intrinsics, distortion = self.camera.GetIntrinsicParameters()
        assert ok
        self.device_k, self.device_d = list(intrinsics), list(distortion)
        self.views = []
        for pose in DEVICE_POSES:
            sim.set_device_pose(SERIAL, pose)
            assert self.camera.Capture(PyTarn.X1_CaptureOptions()), PyTarn.GetLastErrorMessage()
            external = sim.render_external_view(SERIAL, EXTERNAL_WIDTH, EXTERNAL_HEIGHT, EXTERNAL_K, EXTERNAL_D,
                                                EXTERNAL_FROM_DEVICE)
            self.views.append((self.camera.GetImage(), self.camera.GetPointMap(), external))

    def arguments(self, externals=None):
        externals = externals or [external for _, _, external in self.views]
        flat = []
        for (image, point_map, _), external in zip(self.views, externals):
            flat += [image, point_map, external]
        return flat + [EXTERNAL_WIDTH, EXTERNAL_HEIGHT]

    def close(self):
        for image, point_map, _ in self.views:
            PyTarn.ImageDestroy(image)
            PyTarn.PointMapDestroy(point_map)
        self.camera.Close()
        PyTarn.X1.Destroy(self.camera)


@pytest.fixture(scope="module")
def views():
    with pytest.MonkeyPatch.context() as patch:
        patch.setenv("TARN_SIM_NOISE", "0")
        assert PyTarn.SystemInit()
        made = Views(Simulator())
        yield made
        made.close()
        PyTarn.SystemShutdown()


def register(views, externals=None, k=EXTERNAL_K, d=EXTERNAL_D):
    return PyTarn.GetExternalCameraExtrinsicMatrix(*views.arguments(externals), np.ravel(k).tolist(),
                                                   np.ravel(d).tolist())


def test_registration_finds_the_true_mounting(views):
    ok, matrix, rms = register(views)
    assert ok, PyTarn.GetLastErrorMessage()
    angle, distance = pose_difference(np.reshape(matrix, (4, 4)), DEVICE_FROM_EXTERNAL)
    assert angle < 0.05 and distance < 0.2, (angle, distance)
    assert 0.0 < rms < 0.1


def surface_point(points, u, v, radius=4.0):
    """The map's surface at sub-pixel (u, v): an affine fit over the valid points nearby."""
    rows, cols = np.mgrid[int(v) - 5:int(v) + 6, int(u) - 5:int(u) + 6]
    near = (rows - v) ** 2 + (cols - u) ** 2 <= radius ** 2
    rows, cols = rows[near], cols[near]
    values = points[rows, cols]
    valid = values.any(axis=1)
    basis = np.column_stack([np.ones(valid.sum()), cols[valid] - u, rows[valid] - v])
    return np.linalg.lstsq(basis, values[valid], rcond=None)[0][0]


def correspondences(views, externals=None):
    kind = PyTarn.CodedCircleMarkerType()
    objects, pixels = [], []
    externals = externals or [external for _, _, external in views.views]
    for (image, point_map, _), external in zip(views.views, externals):
        points = np.asarray(point_map)
        measured = {m.code: surface_point(points, m.x, m.y) for m in PyTarn.DetectCodedCircleMarker(image, kind)}
        for marker in PyTarn.DetectCodedCircleMarker(external, kind):
            if marker.code in measured:
                objects.append(measured[marker.code])
                pixels.append((marker.x, marker.y))
    return np.array(objects), np.array(pixels)


def test_registration_agrees_with_opencv(views):
    objects, pixels = correspondences(views)
    assert len(objects) >= 20  # most of the ten markers in each view
    found, rvec, tvec = cv2.solvePnP(objects, pixels, EXTERNAL_K, EXTERNAL_D, flags=cv2.SOLVEPNP_ITERATIVE)
    assert found
    opencv = np.linalg.inv(rigid(cv2.Rodrigues(rvec)[0], tvec.ravel()))
    projected = cv2.projectPoints(objects, rvec, tvec, EXTERNAL_K, EXTERNAL_D)[0].reshape(-1, 2)
    opencv_rms = np.sqrt(np.mean(np.sum((projected - pixels) ** 2, axis=1)))
    ok, matrix, rms = register(views)
    assert ok, PyTarn.GetLastErrorMessage()
    angle, distance = pose_difference(np.reshape(matrix, (4, 4)), opencv)
    assert angle < 0.002 and distance < 0.01, (angle, distance)
    assert rms == pytest.approx(opencv_rms, abs=0.01)


def swap_patches(grey, first, second, half=36):
    """A copy of the image with the squares around two centres exchanged."""
    swapped = grey.copy()
    a = np.s_[int(round(first.y)) - half:int(round(first.y)) + half, int(round(first.x)) - half:int(round(first.x)) + half]
    b = np.s_[int(round(second.y)) - half:int(round(second.y)) + half,
              int(round(second.x)) - half:int(round(second.x)) + half]
    swapped[a], swapped[b] = grey[b], grey[a]
    return swapped


def test_registration_outlasts_wrong_correspondences(views):
    # Two markers trade places in one external image: each code is then seen
    # where the device measured the other.
    grey = views.views[0][2]
    kind = PyTarn.CodedCircleMarkerType()
    inside = [m for m in PyTarn.DetectCodedCircleMarker(grey, kind)
              if 40 < m.x < EXTERNAL_WIDTH - 40 and 40 < m.y < EXTERNAL_HEIGHT - 40]
    first, second = inside[0], inside[-1]
    swapped = swap_patches(grey, first, second)
    moved = {m.code: (m.x, m.y) for m in PyTarn.DetectCodedCircleMarker(swapped, kind)}
    assert np.hypot(*np.subtract(moved[first.code], (second.x, second.y))) < 1.0
    externals = [swapped] + [external for _, _, external in views.views[1:]]
    ok, matrix, rms = register(views, externals)
    assert ok, PyTarn.GetLastErrorMessage()
    angle, distance = pose_difference(np.reshape(matrix, (4, 4)), DEVICE_FROM_EXTERNAL)
    assert angle < 0.05 and distance < 0.2, (angle, distance)
    assert rms < 0.1  # the two wrong sightings are left out


def test_registration_refusals(views):
    blank = [np.zeros((EXTERNAL_HEIGHT, EXTERNAL_WIDTH), np.uint8)] * 3
    nan_k = EXTERNAL_K.copy()
    nan_k[0, 2] = np.nan
    flat_k = EXTERNAL_K.copy()
    flat_k[1, 1] = 0.0
    cases = [
        (dict(externals=blank), NOT_FOUND),  # no marker seen
        (dict(k=nan_k), INVALID_ARGUMENT),
        (dict(k=flat_k), INVALID_ARGUMENT),
        (dict(d=[np.inf, 0, 0, 0, 0]), INVALID_ARGUMENT),
    ]
    for arguments, code in cases:
        ok, matrix, rms = register(views, **arguments)
        assert (ok, PyTarn.GetLastError(), matrix, rms) == (False, code, [0.0] * 16, 0.0), arguments

    args = views.arguments()
    gone = list(args)
    gone[3] = PyTarn.Image()
    small = PyTarn.PointMapCreate(PyTarn.PointsOnly, PyTarn.Size(64, 48))
    mismatched = list(args)
    mismatched[1] = small
    try:
        for arguments, code in [(gone, INVALID_HANDLE), (mismatched, INVALID_ARGUMENT)]:
            ok, matrix, _ = PyTarn.GetExternalCameraExtrinsicMatrix(*arguments, np.ravel(EXTERNAL_K).tolist(),
                                                                    EXTERNAL_D.tolist())
            assert (ok, PyTarn.GetLastError()) == (False, code)
    finally:
        PyTarn.PointMapDestroy(small)
    empty = [views.views[0][0], views.views[0][1], np.zeros(0, np.uint8)] * 3 + [0, 0]
    ok, _, _ = PyTarn.GetExternalCameraExtrinsicMatrix(*empty, np.ravel(EXTERNAL_K).tolist(), EXTERNAL_D.tolist())
    assert (ok, PyTarn.GetLastError()) == (False, INVALID_ARGUMENT)


def external_point_map(point_map, k, d, device_from_camera, width=EXTERNAL_WIDTH, height=EXTERNAL_HEIGHT):
    return PyTarn.GetExternalCameraPointMap(point_map, width, height, np.ravel(k).tolist(), list(d),
                                            np.ravel(device_from_camera).tolist())


def test_point_map_pixels_see_their_points(views):
    source = views.views[1][1]
    result = external_point_map(source, EXTERNAL_K, EXTERNAL_D, DEVICE_FROM_EXTERNAL)
    try:
        points = np.asarray(result)
        assert points.shape == (EXTERNAL_HEIGHT, EXTERNAL_WIDTH, 3)
        rows, cols = np.nonzero(points.any(axis=2))
        assert len(rows) > 0.5 * EXTERNAL_WIDTH * EXTERNAL_HEIGHT
        seen = points[rows, cols]
        # In the external camera's frame: each lands on its own pixel.
        pixels = cv2.projectPoints(seen, np.zeros(3), np.zeros(3), EXTERNAL_K, EXTERNAL_D)[0].reshape(-1, 2)
        assert np.abs(pixels - np.column_stack([cols, rows])).max() <= 0.5 + 1e-4  # the library reads float intrinsics
        # And each is one of the map's points, moved.
        in_device = seen @ DEVICE_FROM_EXTERNAL[:3, :3].T + DEVICE_FROM_EXTERNAL[:3, 3]
        device_k = np.reshape(views.device_k, (3, 3))
        back = cv2.projectPoints(in_device, np.zeros(3), np.zeros(3), device_k, np.array(views.device_d))[0]
        back = np.rint(back.reshape(-1, 2)).astype(int)
        original = np.asarray(source)[back[:, 1], back[:, 0]]
        assert np.abs(original - in_device).max() < 1e-3
    finally:
        PyTarn.PointMapDestroy(result)


def test_point_map_with_the_device_lens_and_no_offset_is_the_map(views):
    source = views.views[2][1]
    height, width = np.asarray(source).shape[:2]
    result = external_point_map(source, views.device_k, views.device_d, np.eye(4), width, height)
    try:
        assert np.array_equal(np.asarray(result), np.asarray(source))
    finally:
        PyTarn.PointMapDestroy(result)


PINHOLE = np.array([[100.0, 0.0, 2.0], [0.0, 100.0, 2.0], [0.0, 0.0, 1.0]])


@pytest.mark.parametrize("order", [(500.0, 1000.0), (1000.0, 500.0)])
def test_point_map_keeps_the_nearest_point(order):
    source = PyTarn.PointMapCreate(PyTarn.PointsOnly, PyTarn.Size(4, 4))
    np.asarray(source)[0, :2] = [(0.0, 0.0, z) for z in order]  # both on the centre pixel's ray
    np.asarray(source)[3, 3] = (-10.0, 0.0, 1000.0)  # one pixel to the left of it
    result = external_point_map(source, PINHOLE, [0.0] * 5, np.eye(4), 5, 5)
    try:
        points = np.asarray(result)
        assert points[2, 2].tolist() == [0.0, 0.0, 500.0]
        assert points[2, 1].tolist() == [-10.0, 0.0, 1000.0]
        assert np.count_nonzero(points.any(axis=2)) == 2
    finally:
        PyTarn.PointMapDestroy(source)
        PyTarn.PointMapDestroy(result)


def test_point_map_turns_normals_with_the_points():
    source = PyTarn.PointMapCreate(PyTarn.PointsNormals, PyTarn.Size(2, 1))
    np.asarray(source)[0, 0] = (0.0, 0.0, 800.0)
    np.asarray(source.GetNormalDataPtr())[0, 0] = (0.0, 0.0, -1.0)
    quarter = rigid(turn((0, 1, 0), 90.0), (-800.0, 0.0, 800.0))  # looks along the device's +x
    result = external_point_map(source, PINHOLE, [0.0] * 5, quarter, 5, 5)
    try:
        assert np.allclose(np.asarray(result)[2, 2], (0.0, 0.0, 800.0))
        assert np.allclose(np.asarray(result.GetNormalDataPtr())[2, 2], (1.0, 0.0, 0.0))
    finally:
        PyTarn.PointMapDestroy(source)
        PyTarn.PointMapDestroy(result)


def test_point_map_refusals():
    source = PyTarn.PointMapCreate(PyTarn.PointsOnly, PyTarn.Size(4, 4))
    sheared = np.eye(4)
    sheared[0, 1] = 0.1
    nan_k = PINHOLE.copy()
    nan_k[0, 0] = np.nan
    cases = [
        (PyTarn.PointMap(), 5, 5, PINHOLE, np.eye(4), INVALID_HANDLE),
        (source, 0, 5, PINHOLE, np.eye(4), INVALID_ARGUMENT),
        (source, 5, 40000, PINHOLE, np.eye(4), INVALID_ARGUMENT),
        (source, 5, 5, nan_k, np.eye(4), INVALID_ARGUMENT),
        (source, 5, 5, -PINHOLE, np.eye(4), INVALID_ARGUMENT),
        (source, 5, 5, PINHOLE, sheared, INVALID_ARGUMENT),
        (source, 5, 5, PINHOLE, np.diag([1.0, 1.0, -1.0, 1.0]), INVALID_ARGUMENT),  # a reflection
    ]
    try:
        for point_map, width, height, k, extrinsic, code in cases:
            result = external_point_map(point_map, k, [0.0] * 5, extrinsic, width, height)
            assert (result.IsValid(), PyTarn.GetLastError()) == (False, code), (width, height, code)
    finally:
        PyTarn.PointMapDestroy(source)


def test_external_view_matches_the_devices_own_image(views):
    # The device's left camera as the external camera: the same picture as a
    # 2D capture, up to the float rounding of the reported intrinsics.
    views.sim.set_device_pose(SERIAL, np.eye(4))
    assert views.camera.Capture2D()
    image = views.camera.GetImage()
    try:
        own = np.asarray(image)
        k = np.reshape(views.device_k, (3, 3))
        rendered = views.sim.render_external_view(SERIAL, own.shape[1], own.shape[0], k, views.device_d, np.eye(4))
        again = views.sim.render_external_view(SERIAL, own.shape[1], own.shape[0], k, views.device_d, np.eye(4))
        assert np.array_equal(rendered, again)
        differences = np.abs(rendered.astype(int) - own.astype(int))
        assert np.mean(differences > 1) < 1e-3 and differences.mean() < 0.05
    finally:
        PyTarn.ImageDestroy(image)


@pytest.mark.parametrize("serial, width, k, matrix", [
    ("NO-SUCH-DEVICE", 32, EXTERNAL_K, np.eye(4)),
    (SERIAL, 0, EXTERNAL_K, np.eye(4)),
    (SERIAL, 32, -EXTERNAL_K, np.eye(4)),
    (SERIAL, 32, EXTERNAL_K + [[0, 1.0, 0], [0, 0, 0], [0, 0, 0]], np.eye(4)),  # skew
    (SERIAL, 32, EXTERNAL_K, 2 * np.eye(4)),
])
def test_external_view_refusals(views, serial, width, k, matrix):
    with pytest.raises(ValueError):
        views.sim.render_external_view(serial, width, 24, k, EXTERNAL_D, matrix)
