"""Geometry tools: TransformPointCloud moves a full point map in place
faster than numpy computes the same motion on its view."""
import numpy as np

import PyTarn

from .common import interleaved, report


def rigid_motion():
    angle = np.radians(1.0)
    c, s = np.cos(angle), np.sin(angle)
    rotation = np.array([[c, -s, 0.0], [s, c, 0.0], [0.0, 0.0, 1.0]]) @ np.array([[1.0, 0.0, 0.0], [0.0, c, -s],
                                                                                  [0.0, s, c]])
    return rotation, np.array([0.5, -0.25, 1.0])


def filled_map(kind, width, height):
    """A surface at 600..1000 mm with a quarter of the pixels holding no point."""
    point_map = PyTarn.PointMapCreate(kind, PyTarn.Size(width, height))
    rng = np.random.default_rng(0)
    points = np.asarray(point_map)
    points[...] = rng.uniform(-400.0, 400.0, (height, width, 3))
    points[..., 2] += 800.0
    points[rng.random((height, width)) < 0.25] = 0.0
    if kind == PyTarn.PointsNormals:
        normals = np.asarray(point_map.GetNormalDataPtr())
        normals[...] = (0.0, 0.0, -1.0)
    return point_map


def transform_point_cloud():
    width, height = 1280, 1024
    rotation, translation = rigid_motion()
    r, t = list(rotation.ravel()), list(translation)
    rows = []
    for kind, label in ((PyTarn.PointsOnly, "points"), (PyTarn.PointsNormals, "points and normals")):
        point_map = filled_map(kind, width, height)
        points = np.asarray(point_map).reshape(-1, 3)
        normals = np.asarray(point_map.GetNormalDataPtr()).reshape(-1, 3) if kind == PyTarn.PointsNormals else None

        # numpy at its fastest: every point, invalid ones too, written back in place.
        def with_numpy():
            points[...] = points @ rotation.T + translation
            if normals is not None:
                normals[...] = normals @ rotation.T

        ours, yardstick = interleaved([lambda: PyTarn.TransformPointCloud(r, t, point_map), with_numpy], repeat=7)
        rows.append(("TransformPointCloud, %s, 1280 x 1024" % label, ours, yardstick, 0.5))
        PyTarn.PointMapDestroy(point_map)
    report(rows, "Point-cloud transformation (yardstick: numpy `p @ R.T + t` on the map's view, in place)")


def run():
    transform_point_cloud()
