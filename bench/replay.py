"""Recording and replay of 10 frames at 1280 x 1024 (the default mono
device): recording a frame against capturing it, and a replay device's
capture against reading the same files with numpy (and OpenCV for the PNG)."""
import json
import os
import runpy
import sys
import tempfile

import cv2
import numpy as np

import PyTarn

from .common import best_of, configured_devices, report

FRAMES = 10
SERIAL = "TSU1280-20417"
EXAMPLES = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "examples")


def record(folder):
    argv = sys.argv
    sys.argv = ["record.py", "--serial", SERIAL, "--frames", str(FRAMES), folder]
    sys.path.insert(0, EXAMPLES)
    try:
        runpy.run_path(os.path.join(EXAMPLES, "record.py"), run_name="__main__")
    finally:
        sys.argv = argv
        sys.path.remove(EXAMPLES)


def capture_times(serial):
    """Seconds a frame for the capture alone, and with its results read as
    the recorder reads them."""
    PyTarn.SystemInit()
    camera = PyTarn.X1.Create(PyTarn.SystemFindDevice(serial))
    camera.Open()
    opts = PyTarn.X1_CaptureOptions()

    def capture_and_read():
        camera.Capture(opts)
        point_map, image = camera.GetPointMap(), camera.GetImage()
        np.array(camera.GetDepthMap()), np.array(camera.GetConfidenceMap())
        PyTarn.PointMapDestroy(point_map)
        PyTarn.ImageDestroy(image)

    times = (best_of(lambda: camera.Capture(opts), repeat=5, number=FRAMES),
             best_of(capture_and_read, repeat=5, number=FRAMES))
    camera.Close()
    PyTarn.X1.Destroy(camera)
    PyTarn.SystemShutdown()
    return times


def numpy_read(folder, frame):
    """The frame's files read with numpy: the PLY's records after its header,
    the .npy maps, and the PNG through OpenCV."""
    path = os.path.join(folder, frame["points"])
    with open(path, "rb") as ply:
        header = ply.read(1024)
    start = header.index(b"end_header\n") + len(b"end_header\n")
    np.fromfile(path, "<f8", offset=start).reshape(-1, 3)
    np.load(os.path.join(folder, frame["depth"]))
    np.load(os.path.join(folder, frame["confidence"]))
    cv2.imread(os.path.join(folder, frame["image"]), cv2.IMREAD_UNCHANGED)


def run():
    ram = "/dev/shm" if os.path.isdir("/dev/shm") else None
    with tempfile.TemporaryDirectory(dir=ram) as directory:
        folder = os.path.join(directory, "recording")
        capture = capture_times(SERIAL)[1]
        recording = best_of(lambda: record(folder), repeat=1, number=1) / FRAMES
        with open(os.path.join(folder, "recording.json")) as manifest:
            frames = json.load(manifest)["frames"]
        counter = iter(range(10**9))
        reading = best_of(lambda: numpy_read(folder, frames[next(counter) % FRAMES]), repeat=5, number=FRAMES)
        with configured_devices(directory, [{"serial": "REPLAY", "replay": folder}]):
            replayed, replayed_with_results = capture_times("REPLAY")
    report([("record a frame (capture, save), 1280 x 1024", recording, capture, None),
            ("replay capture, 1280 x 1024", replayed, reading, 1.5),
            ("replay capture + results", replayed_with_results, reading, None)],
           "Record and replay, 10 frames (yardsticks: the capture with its results; numpy reading the files)")
