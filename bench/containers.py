"""Containers: buffer exports cost the same for any size, PLY files are
written and read about as fast as numpy moves the same bytes, and PNG files
are written as fast as OpenCV writes them, and no larger."""
import os

import numpy as np

import PyTarn
import tarn_bench_reference
from tarn_constants import DEFAULT_COLOUR  # the 1920 x 1200 colour device

from .common import byte_count, capture, close_camera, interleaved, open_camera, ram_tempdir, report


def buffer_exports():
    rows = []
    for width, height in ((1280, 1024), (1, 1)):
        point_map = PyTarn.PointMapCreate(PyTarn.PointsOnly, PyTarn.Size(width, height))
        reference = tarn_bench_reference.Grid(height, width)
        label = "%d x %d" % (width, height)
        exported, bare, as_array, bare_array = interleaved([
            lambda: memoryview(point_map), lambda: memoryview(reference),
            lambda: np.asarray(point_map), lambda: np.asarray(reference)])
        rows.append(("PointMap export, " + label, exported, bare, 1.5))
        rows.append(("numpy.asarray(PointMap), " + label, as_array, bare_array, 1.5))
        PyTarn.PointMapDestroy(point_map)
    report(rows, "Buffer export (yardstick: a bare pybind11 buffer of the same shape)")


def ply_files():
    width, height = 1280, 1024
    point_map = PyTarn.PointMapCreate(PyTarn.PointsOnly, PyTarn.Size(width, height))
    image = PyTarn.ImageCreate(PyTarn.BGR8, PyTarn.Size(width, height))
    rng = np.random.default_rng(0)
    np.asarray(point_map)[...] = rng.uniform(-500, 1500, (height, width, 3))
    np.asarray(image)[...] = rng.integers(0, 256, (height, width, 3), dtype=np.uint8)

    # The same bytes as the file's vertex records, for numpy to write and read.
    record = np.dtype([("xyz", "<f8", 3), ("rgb", "u1", 3)])
    same_bytes = np.empty(width * height, record)
    same_bytes["xyz"] = np.asarray(point_map).reshape(-1, 3)
    same_bytes["rgb"] = np.asarray(image).reshape(-1, 3)[:, ::-1]

    with ram_tempdir() as directory:
        ply = os.path.join(directory, "map.ply")
        raw = os.path.join(directory, "map.raw")
        size = PyTarn.Size(width, height)

        def load():
            PyTarn.PointMapDestroy(PyTarn.PointMap.CreateFromFile(ply, size, PyTarn.Millimeter))

        save, tofile = interleaved([lambda: point_map.SaveWithImage(ply, image), lambda: same_bytes.tofile(raw)],
                                   repeat=5)
        load_time, fromfile = interleaved([load, lambda: np.fromfile(raw, record)], repeat=5)
    PyTarn.PointMapDestroy(point_map)
    PyTarn.ImageDestroy(image)
    report([("binary PLY save with colours, 1280 x 1024", save, tofile, 1.5),
            ("binary PLY load, 1280 x 1024", load_time, fromfile, 1.5)],
           "PLY files (yardstick: numpy tofile / fromfile of the same bytes)")


def png_files():
    """A 1920 x 1200 colour capture saved as PNG, beside cv2.imwrite with its
    default settings: time and file size."""
    import cv2

    camera = open_camera(DEFAULT_COLOUR)
    capture(camera, PyTarn.X1_CaptureOptions())
    image = camera.GetImage()
    pixels = np.array(image)
    with ram_tempdir() as directory:
        ours, theirs = os.path.join(directory, "ours.png"), os.path.join(directory, "opencv.png")
        save, imwrite = interleaved([lambda: image.SaveImage(ours), lambda: cv2.imwrite(theirs, pixels)], repeat=5)
        assert np.array_equal(cv2.imread(ours), pixels)
        sizes = os.path.getsize(ours), os.path.getsize(theirs)
    PyTarn.ImageDestroy(image)
    close_camera(camera)
    report([("PNG save, 1920 x 1200 colour", save, imwrite, 1.0)], "PNG files (yardstick: cv2.imwrite, defaults)")
    report([("PNG file size, 1920 x 1200 colour", sizes[0], sizes[1], 1.0)],
           "PNG file size (yardstick: cv2.imwrite's file, defaults)", heading=("case", "size", "yardstick"),
           value=byte_count)


def run():
    buffer_exports()
    ply_files()
    png_files()
