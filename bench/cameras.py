"""Cameras: capture throughput against numpy writing the same bytes, and
how much a pure-Python thread keeps of its pace while another captures."""
import os
import tempfile
import threading
import time

import numpy as np

import PyTarn
from tarn_constants import DEFAULT_MONO  # the 1280 x 1024 device

from .common import (best_of, capture, close_camera, configured_devices, open_camera, ram_tempdir, report,
                     resident_bytes, start_library, verdict)


def capture_throughput(camera):
    """Times a capture with its results; returns the yardstick's seconds
    (numpy writing the same bytes) for the figures that follow."""
    def capture_and_read():
        capture(camera)
        point_map, image = camera.GetPointMap(), camera.GetImage()
        np.asarray(camera.GetDepthMap()), np.asarray(camera.GetConfidenceMap())
        PyTarn.PointMapDestroy(point_map)
        PyTarn.ImageDestroy(image)

    # What a capture delivers: points, depth, confidence and image.
    height, width = 1024, 1280
    delivered = np.zeros(height * width * (3 * 8 + 8 + 8 + 1), np.uint8)
    with ram_tempdir() as directory:
        path = os.path.join(directory, "same_bytes")
        write = best_of(lambda: delivered.tofile(path), repeat=5)
    seconds = best_of(capture_and_read, repeat=5, number=1)
    report([("capture + results, 1280 x 1024", seconds, write, 3.0)],
           "Capture, full physical model (yardstick: numpy writing the same number of bytes)")
    return write


def first_capture(write_seconds):
    """The first capture of a scene also traces it (cached for the captures
    after it): after SystemShutdown, which releases the cache, a fresh
    camera's first capture."""
    times = []
    for _ in range(3):
        camera = open_camera(DEFAULT_MONO)
        start = time.perf_counter()
        capture(camera)
        times.append(time.perf_counter() - start)
        close_camera(camera)
    report([("first capture of a scene, 1280 x 1024", min(times), write_seconds, None)],
           "First capture (the scene traced; yardstick as above)")


def lock_release(camera, seconds=1.0):
    def count(stop, result):
        n = 0
        while not stop.is_set():
            n += 1
        result.append(n)

    def pace(with_capture):
        stop, result = threading.Event(), []
        counter = threading.Thread(target=count, args=(stop, result))
        counter.start()
        end = time.perf_counter() + seconds
        while time.perf_counter() < end:
            if with_capture:
                capture(camera)
            else:
                time.sleep(0.01)
        stop.set()
        counter.join()
        return result[0] / seconds

    alone, beside = pace(False), pace(True)
    print("\nLock release while capturing (goal: the Python thread keeps at least 90%)")
    print("  counter alone %.3g/s, beside a capture loop %.3g/s: %.0f%%" % (alone, beside, 100 * beside / alone))


def memory_cycles(cycles=10000, warm_up=500):
    """Create, open, capture, read, destroy, close: memory must stay flat.
    A small device keeps 10,000 cycles short; what leaks per cycle does not
    depend on the size."""
    with tempfile.TemporaryDirectory() as directory, \
            configured_devices(directory, [{"serial": "CYCLES", "width": 160, "height": 128}]):
        start_library()
        device = PyTarn.SystemFindDevice("CYCLES")

        def cycle():
            camera = PyTarn.X1.Create(device)
            if not camera.Open():
                raise SystemExit("cannot open CYCLES: " + PyTarn.GetLastErrorMessage())
            capture(camera)
            point_map, image = camera.GetPointMap(), camera.GetImage()
            np.asarray(point_map), np.asarray(image), np.asarray(camera.GetDepthMap())
            PyTarn.PointMapDestroy(point_map)
            PyTarn.ImageDestroy(image)
            camera.Close()
            PyTarn.X1.Destroy(camera)

        for _ in range(warm_up):
            cycle()
        before = resident_bytes()
        start = time.perf_counter()
        for _ in range(cycles):
            cycle()
        elapsed = time.perf_counter() - start
        growth = resident_bytes() - before
        PyTarn.SystemShutdown()
    print("\nMemory over %d create/open/capture/destroy cycles (160 x 128; goal: growth under 1 MB)" % cycles)
    print("  resident memory grew %.2f MB in %.1f s %s" % (growth / 2.0**20, elapsed, verdict(growth < 2**20)))


def run():
    camera = open_camera(DEFAULT_MONO)
    try:
        write_seconds = capture_throughput(camera)
        lock_release(camera)
    finally:
        close_camera(camera)
    first_capture(write_seconds)
    memory_cycles()
