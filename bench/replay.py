"""Recording and replay of 10 frames at 1280 x 1024 (the default mono
device): recording a frame against capturing it, and a replay device's
capture against reading the same files with numpy (and OpenCV for the PNG)."""
import itertools
import json
import os
import time

import cv2
import numpy as np

import PyTarn
from example_scripts import run_example_in_process
from tarn_constants import DEFAULT_MONO

from .common import capture, close_camera, configured_devices, interleaved, open_camera, ram_tempdir, report

FRAMES = 10


def record(folder):
    run_example_in_process("record.py", "--serial", DEFAULT_MONO, "--frames", FRAMES, folder)


def capture_calls(camera):
    """The capture alone, and with its results read as the recorder reads
    them."""
    opts = PyTarn.X1_CaptureOptions()

    def capture_and_read():
        capture(camera, opts)
        point_map, image = camera.GetPointMap(), camera.GetImage()
        np.array(camera.GetDepthMap()), np.array(camera.GetConfidenceMap())
        PyTarn.PointMapDestroy(point_map)
        PyTarn.ImageDestroy(image)

    return (lambda: capture(camera, opts)), capture_and_read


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
        camera = open_camera(DEFAULT_MONO)
        captured, = interleaved([capture_calls(camera)[1]], repeat=5, number=FRAMES)
        close_camera(camera)
        start = time.perf_counter()
        record(folder)  # once: each run writes the whole recording anew
        recording = (time.perf_counter() - start) / FRAMES
        with open(os.path.join(folder, "recording.json")) as manifest:
            frames = itertools.cycle(json.load(manifest)["frames"])
        with configured_devices(directory, [{"serial": "REPLAY", "replay": folder}]):
            camera = open_camera("REPLAY")
            replayed, replayed_with_results, reading = interleaved(
                list(capture_calls(camera)) + [lambda: numpy_read(folder, next(frames))], repeat=5, number=FRAMES)
            close_camera(camera)
    report([("record a frame (capture, save), 1280 x 1024", recording, captured, None),
            ("replay capture, 1280 x 1024", replayed, reading, 1.5),
            ("replay capture + results", replayed_with_results, reading, None)],
           "Record and replay, 10 frames (yardsticks: the capture with its results; numpy reading the files)")
