"""TransformPointCloud on maps large enough to be split across threads: every
row moved exactly once, normals turned, "no point" left alone."""
import numpy as np
import pytest

import PyTarn
from tarn_constants import INVALID_ARGUMENT


@pytest.mark.parametrize("kind, width, height", [(PyTarn.PointsNormals, 37, 29), (PyTarn.PointsOnly, 640, 480),
                                                 (PyTarn.PointsNormals, 3, 1)])
def test_matches_numpy_on_every_row(kind, width, height):
    rng = np.random.default_rng(7)
    point_map = PyTarn.PointMapCreate(kind, PyTarn.Size(width, height))
    try:
        points = np.asarray(point_map)
        points[...] = rng.uniform(-500.0, 500.0, points.shape)
        points[rng.random((height, width)) < 0.3] = 0.0
        points[-1, -1] = 0.0  # the last cell of the last row too
        invalid = ~points.any(axis=2)
        before = points.copy()
        q, _ = np.linalg.qr(rng.normal(size=(3, 3)))
        rotation = q * np.sign(np.linalg.det(q))
        translation = np.array([12.5, -3.0, 800.0])
        if kind == PyTarn.PointsNormals:
            normals = np.asarray(point_map.GetNormalDataPtr())
            normals[...] = rng.normal(size=normals.shape)
            normals_before = normals.copy()

        PyTarn.TransformPointCloud(rotation, translation, point_map)

        expected = before @ rotation.T + translation
        expected[invalid] = 0.0
        assert np.allclose(points, expected, rtol=0, atol=1e-9)
        assert not points[invalid].any()
        if kind == PyTarn.PointsNormals:
            assert np.allclose(normals, normals_before @ rotation.T, rtol=0, atol=1e-12)
    finally:
        PyTarn.PointMapDestroy(point_map)


@pytest.mark.parametrize("rotation, translation", [
    ([float("nan")] + [0.0] * 8, [0.0, 0.0, 0.0]),
    (np.eye(3), [0.0, float("inf"), 0.0]),
    ([[float("-inf"), 0.0, 0.0], [0.0, 1.0, 0.0], [0.0, 0.0, 1.0]], [0.0, 0.0, 0.0]),
])
def test_non_finite_motions_are_refused(rotation, translation):
    point_map = PyTarn.PointMapCreate(PyTarn.PointsOnly, PyTarn.Size(4, 3))
    try:
        np.asarray(point_map)[:] = 1.0
        PyTarn.Image.CreateFromFile("/no/such/image.png")  # an earlier failure, not to be shown
        PyTarn.TransformPointCloud(rotation, translation, point_map)
        assert PyTarn.GetLastError() == INVALID_ARGUMENT and "finite" in PyTarn.GetLastErrorMessage()
        assert (np.asarray(point_map) == 1.0).all()
    finally:
        PyTarn.PointMapDestroy(point_map)
