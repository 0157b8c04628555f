"""Containers: buffer exports cost the same for any size, PLY files are
written and read about as fast as numpy moves the same bytes, and PNG files
are written as fast as OpenCV writes them, and no larger."""
import os
import tempfile

import numpy as np

import PyTarn
import tarn_bench_reference

from .common import best_of, report


def buffer_exports():
    rows = []
    for width, height in ((1280, 1024), (1, 1)):
        point_map = PyTarn.PointMapCreate(PyTarn.PointsOnly, PyTarn.Size(width, height))
        reference = tarn_bench_reference.Grid(height, width)
        label = "%d x %d" % (width, height)
        rows.append(("PointMap export, " + label, best_of(lambda: memoryview(point_map)),
                     best_of(lambda: memoryview(reference)), 1.5))
        rows.append(("numpy.asarray(PointMap), " + label, best_of(lambda: np.asarray(point_map)),
                     best_of(lambda: np.asarray(reference)), 1.5))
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

    # A RAM disk when there is one: the figure is about our code, not the disk.
    ram = "/dev/shm" if os.path.isdir("/dev/shm") else None
    with tempfile.TemporaryDirectory(dir=ram) as directory:
        ply = os.path.join(directory, "map.ply")
        raw = os.path.join(directory, "map.raw")
        save = best_of(lambda: point_map.SaveWithImage(ply, image), repeat=5)
        tofile = best_of(lambda: same_bytes.tofile(raw), repeat=5)
        size = PyTarn.Size(width, height)

        def load():
            PyTarn.PointMapDestroy(PyTarn.PointMap.CreateFromFile(ply, size, PyTarn.Millimeter))

        load_time = best_of(load, repeat=5)
        fromfile = best_of(lambda: np.fromfile(raw, record), repeat=5)
    PyTarn.PointMapDestroy(point_map)
    PyTarn.ImageDestroy(image)
    report([("binary PLY save with colours, 1280 x 1024", save, tofile, 1.5),
            ("binary PLY load, 1280 x 1024", load_time, fromfile, 1.5)],
           "PLY files (yardstick: numpy tofile / fromfile of the same bytes)")


def png_files():
    """A 1920 x 1200 colour capture saved as PNG, beside cv2.imwrite with its
    default settings: time and file size."""
    import cv2

    PyTarn.SystemInit()
    camera = PyTarn.X1.Create(PyTarn.SystemFindDevice("TSG1920-30952"))  # the default colour device
    camera.Open()
    camera.Capture(PyTarn.X1_CaptureOptions())
    image = camera.GetImage()
    pixels = np.array(image)
    ram = "/dev/shm" if os.path.isdir("/dev/shm") else None
    with tempfile.TemporaryDirectory(dir=ram) as directory:
        ours, theirs = os.path.join(directory, "ours.png"), os.path.join(directory, "opencv.png")
        save = best_of(lambda: image.SaveImage(ours), repeat=5)
        imwrite = best_of(lambda: cv2.imwrite(theirs, pixels), repeat=5)
        assert np.array_equal(cv2.imread(ours), pixels)
        sizes = os.path.getsize(ours), os.path.getsize(theirs)
    PyTarn.ImageDestroy(image)
    camera.Close()
    PyTarn.X1.Destroy(camera)
    PyTarn.SystemShutdown()
    report([("PNG save, 1920 x 1200 colour", save, imwrite, 1.0)], "PNG files (yardstick: cv2.imwrite, defaults)")
    print("  file size: %d bytes, OpenCV's %d: %.2fx (goal 1.0x) %s" % (
        sizes[0], sizes[1], sizes[0] / sizes[1], "ok" if sizes[0] <= sizes[1] else "MISSED"))


def run():
    buffer_exports()
    ply_files()
    png_files()
