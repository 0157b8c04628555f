"""Cameras: capture throughput against numpy writing the same bytes, and
how much a pure-Python thread keeps of its pace while another captures."""
import os
import subprocess
import sys
import tempfile
import threading
import time

import numpy as np

import PyTarn
from tarn_constants import DEFAULT_MONO  # the 1280 x 1024 device

from .common import (capture, close_camera, configured_devices, interleaved, memory_writes, open_camera, ram_tempdir,
                     report, resident_bytes, start_library, timing, verdict)


# What a capture delivers at 1280 x 1024: points, depth, confidence and image.
DELIVERED_BYTES = 1024 * 1280 * (3 * 8 + 8 + 8 + 1)


def capture_throughput(camera):
    """A capture with its results, in rounds interleaved with numpy copying
    the same bytes into fresh memory (the yardstick: a capture's results are
    new memory too) and into memory already touched, and writing them to a
    file on a RAM disk (the yardstick of earlier reports)."""
    def capture_and_read():
        capture(camera)
        point_map, image = camera.GetPointMap(), camera.GetImage()
        np.asarray(camera.GetDepthMap()), np.asarray(camera.GetConfidenceMap())
        PyTarn.PointMapDestroy(point_map)
        PyTarn.ImageDestroy(image)

    into_fresh_memory, into_touched_memory = memory_writes(DELIVERED_BYTES)
    delivered = np.zeros(DELIVERED_BYTES, np.uint8)
    with ram_tempdir() as directory:
        path = os.path.join(directory, "same_bytes")
        captured, fresh, touched, to_file = interleaved(
            [capture_and_read, into_fresh_memory, into_touched_memory, lambda: delivered.tofile(path)],
            repeat=11, number=1)
    report([("capture + results vs fresh memory", captured, fresh, 2.0),
            ("capture + results vs a file on a RAM disk", captured, to_file, None),
            ("capture + results vs touched memory", captured, touched, None),
            ("fresh memory vs touched memory", fresh, touched, None)],
           "Capture, full physical model, 1280 x 1024 (yardsticks: numpy copying the same bytes)")


def first_capture(rounds=7):
    """The first capture of a scene also traces it (cached for the captures
    after it). Each round starts the library afresh (SystemShutdown releases
    the cache), times a fresh camera's first capture, then a later one."""
    walls, cpus = ([], []), ([], [])
    for _ in range(rounds):
        camera = open_camera(DEFAULT_MONO)
        for wall, cpu in zip(walls, cpus):
            start, start_cpu = time.perf_counter(), time.process_time()
            capture(camera)
            wall.append(time.perf_counter() - start)
            cpu.append(time.process_time() - start_cpu)
        close_camera(camera)
    first, later = (timing(wall, cpu) for wall, cpu in zip(walls, cpus))
    report([("first capture of a scene vs a later one", first, later, 4.0)],
           "First capture, 1280 x 1024 (the scene traced; yardstick: the next capture of the same camera)")


# A capture loop in a process of its own, on command: "run SECONDS" captures
# for that long and answers "done". It loads the machine's cores as a capture
# loop in this process does, but shares no interpreter lock with it.
CAPTURE_LOOP_PROCESS = """
import sys, time
import PyTarn
assert PyTarn.SystemInit()
camera = PyTarn.X1.Create(PyTarn.SystemFindDevice(sys.argv[1]))
assert camera.Open() and camera.Capture()
print("ready", flush=True)
for command in sys.stdin:
    end = time.perf_counter() + float(command.split()[1])
    while time.perf_counter() < end:
        camera.Capture()
    print("done", flush=True)
"""


def lock_release(camera, rounds=5, seconds=0.5):
    """A pure-Python thread counting, in alternate rounds, alone, beside a
    capture loop in this process and beside the same loop in another
    process. The other process takes the same share of the cores but none
    of the interpreter lock: the pace kept beside this process's loop, over
    the pace kept beside the other's, is what the lock costs."""
    def count(stop, result):
        n = 0
        while not stop.is_set():
            n += 1
        result.append(n)

    def pace(run_beside):
        stop, result = threading.Event(), []
        counter = threading.Thread(target=count, args=(stop, result))
        start = time.perf_counter()
        counter.start()
        run_beside()
        stop.set()
        counter.join()
        return result[0] / (time.perf_counter() - start)

    def idle():
        time.sleep(seconds)

    def capture_loop():
        end = time.perf_counter() + seconds
        while time.perf_counter() < end:
            capture(camera)

    loop = subprocess.Popen([sys.executable, "-c", CAPTURE_LOOP_PROCESS, DEFAULT_MONO], stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE, universal_newlines=True)
    try:
        if loop.stdout.readline().strip() != "ready":
            raise SystemExit("the capture loop's process did not start")

        def other_process_loop():
            loop.stdin.write("run %s\n" % seconds)
            loop.stdin.flush()
            loop.stdout.readline()

        runs = [idle, capture_loop, other_process_loop]
        paces = [[] for _ in runs]
        for _ in range(rounds):
            for kept, run_beside in zip(paces, runs):
                kept.append(pace(run_beside))
    finally:
        loop.stdin.close()
        loop.wait()
    alone, beside, beside_other = (max(kept) for kept in paces)
    kept = beside / beside_other
    ratios = [mine / theirs for mine, theirs in zip(paces[1], paces[2])]
    print("\nLock release while capturing (goal: beside a capture loop, the Python thread keeps at least 90%% of "
          "its pace beside\nthe same loop in another process, which takes the cores but not the lock; best of %d "
          "alternate rounds)" % rounds)
    print("  counter alone %.3g/s, beside a capture loop %.3g/s, beside the loop in another process %.3g/s: "
          "%.0f%% (rounds %.0f-%.0f%%) %s" % (alone, beside, beside_other, 100 * kept, 100 * min(ratios),
                                             100 * max(ratios), verdict(kept >= 0.9)))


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
        capture_throughput(camera)
        lock_release(camera)
    finally:
        close_camera(camera)
    first_capture()
    memory_cycles()
