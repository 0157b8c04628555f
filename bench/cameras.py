"""Cameras: capture throughput against numpy writing the same bytes, and
how much a pure-Python thread keeps of its pace while another captures."""
import os
import tempfile
import threading
import time

import numpy as np

import PyTarn

from .common import best_of, configured_devices, report


def open_camera():
    PyTarn.SystemInit()
    device = PyTarn.SystemFindDevice("TSU1280-20417")  # the default 1280 x 1024 device
    camera = PyTarn.X1.Create(device)
    if not camera.Open():
        raise SystemExit("cannot open the camera: " + PyTarn.GetLastErrorMessage())
    return camera


def close_camera(camera):
    camera.Close()
    PyTarn.X1.Destroy(camera)
    PyTarn.SystemShutdown()


def capture_throughput(camera):
    def capture_and_read():
        camera.Capture()
        point_map, image = camera.GetPointMap(), camera.GetImage()
        np.asarray(camera.GetDepthMap()), np.asarray(camera.GetConfidenceMap())
        PyTarn.PointMapDestroy(point_map)
        PyTarn.ImageDestroy(image)

    # What a capture delivers: points, depth, confidence and image.
    height, width = 1024, 1280
    delivered = np.zeros(height * width * (3 * 8 + 8 + 8 + 1), np.uint8)
    ram = "/dev/shm" if os.path.isdir("/dev/shm") else None
    with tempfile.TemporaryDirectory(dir=ram) as directory:
        path = os.path.join(directory, "same_bytes")
        write = best_of(lambda: delivered.tofile(path), repeat=5)
    capture_throughput.yardstick = write
    capture = best_of(capture_and_read, repeat=5, number=1)
    report([("capture + results, 1280 x 1024", capture, write, 3.0)],
           "Capture, full physical model (yardstick: numpy writing the same number of bytes)")


def first_capture(write_seconds):
    """The first capture of a scene also traces it (cached for the captures
    after it): after SystemShutdown, which releases the cache, a fresh
    camera's first capture."""
    times = []
    for _ in range(3):
        camera = open_camera()
        start = time.perf_counter()
        camera.Capture()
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
                camera.Capture()
            else:
                time.sleep(0.01)
        stop.set()
        counter.join()
        return result[0] / seconds

    alone, beside = pace(False), pace(True)
    print("\nLock release while capturing (goal: the Python thread keeps at least 90%)")
    print("  counter alone %.3g/s, beside a capture loop %.3g/s: %.0f%%" % (alone, beside, 100 * beside / alone))


def resident_bytes():
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


def memory_cycles(cycles=10000, warm_up=500):
    """Create, open, capture, read, destroy, close: memory must stay flat.
    A small device keeps 10,000 cycles short; what leaks per cycle does not
    depend on the size."""
    with tempfile.TemporaryDirectory() as directory, \
            configured_devices(directory, [{"serial": "CYCLES", "width": 160, "height": 128}]):
        PyTarn.SystemInit()
        device = PyTarn.SystemFindDevice("CYCLES")

        def cycle():
            camera = PyTarn.X1.Create(device)
            camera.Open()
            camera.Capture()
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
    print("  resident memory grew %.2f MB in %.1f s %s" % (growth / 2.0**20, elapsed,
                                                          "ok" if growth < 2**20 else "MISSED"))


def run():
    camera = open_camera()
    try:
        capture_throughput(camera)
        lock_release(camera)
    finally:
        close_camera(camera)
    first_capture(capture_throughput.yardstick)
    memory_cycles()
