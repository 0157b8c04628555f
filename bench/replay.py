"""Recording and replay of 10 frames at 1280 x 1024 (the default mono
device): recording a frame against capturing it, and a replay device's
capture against reading the same files with numpy (and OpenCV for the PNG)."""
import itertools
import json
import os

import cv2
import numpy as np

import PyTarn
from example_scripts import run_example_in_process
from tarn_constants import DEFAULT_MONO

from .common import best_of, capture, close_camera, configured_devices, open_camera, ram_tempdir, report

FRAMES = 10


def record(folder):
    run_example_in_process("record.py", "--serial", DEFAULT_MONO, "--frames", FRAMES, folder)


def capture_times(serial):
    """Seconds a frame for the capture alone, and with its results read as
    the recorder reads them."""
    camera = open_camera(serial)
    opts = PyTarn.X1_CaptureOptions()

    def capture_and_read():
        capture(camera, opts)
        point_map, image = camera.GetPointMap(), camera.GetImage()
        np.array(camera.GetDepthMap()), np.array(camera.GetConfidenceMap())
        PyTarn.PointMapDestroy(point_map)
        PyTarn.ImageDestroy(image)

    times = (best_of(lambda: capture(camera, opts), repeat=5, number=FRAMES),
             best_of(capture_and_read, repeat=5, number=FRAMES))
    close_camera(camera)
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
    with ram_tempdir() as directory:
        folder = os.path.join(directory, "recording")
        captured = capture_times(DEFAULT_MONO)[1]
        recording = best_of(lambda: record(folder), repeat=1, number=1) / FRAMES
        with open(os.path.join(folder, "recording.json")) as manifest:
            frames = itertools.cycle(json.load(manifest)["frames"])
        reading = best_of(lambda: numpy_read(folder, next(frames)), repeat=5, number=FRAMES)
        with configured_devices(directory, [{"serial": "REPLAY", "replay": folder}]):
            replayed, replayed_with_results = capture_times("REPLAY")
    report([("record a frame (capture, save), 1280 x 1024", recording, captured, None),
            ("replay capture, 1280 x 1024", replayed, reading, 1.5),
            ("replay capture + results", replayed_with_results, reading, None)],
           "Record and replay, 10 frames (yardsticks: the capture with its results; numpy reading the files)")
