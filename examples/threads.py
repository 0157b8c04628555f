"""Capturing in threads: a capture thread feeding a consumer, and two devices at once.

1. On the first device (single-camera mode), a capture thread captures FRAMES
   times and hands each point map over to a consumer thread through a
   queue.Queue; the consumer measures it (valid points, mean depth) and
   destroys it. The queue is bounded, so a slow consumer holds the captures
   back instead of letting point maps pile up.
2. The first two devices capture CAPTURES times each, one device after the
   other and then both at once in two threads. Capture releases the
   interpreter lock, so the two threads overlap: the parallel wall time is
   printed beside the sum of the two alone. (The simulated library computes
   captures as fast as the machine allows, sharing its cores; with
   TARN_SIM_REALTIME=1 a capture takes as long as a device would.)
Writes the figures to threads.json in the directory given (default out/).

Lifetime rules kept here: a point map from GetPointMap is a copy that the
caller owns, so it may cross threads; whoever holds it last (the consumer)
destroys it, after its last numpy view. The depth and confidence maps belong
to the camera and show its latest capture, so they are never handed over.
The library's last error belongs to the thread that failed: each thread
reads its own reason and the main thread reports it.

Needs only PyTarn and numpy.

    python examples/threads.py [output-directory]
"""
import contextlib
import json
import os
import queue
import sys
import threading
import time
from typing import Dict, List, Optional

import numpy as np

import PyTarn
from _common import check, devices_with_info, library, open_camera, output_directory, reason, valid_points

FRAMES, CAPTURES = 5, 3
DONE = None  # put after the last point map


def capture_into(camera, handoff, failures):
    """The capture thread: each new point map goes to the consumer, which owns it from then on."""
    try:
        for frame in range(FRAMES):
            if not camera.Capture():
                failures.append(reason("Capture of frame %d" % frame))
                return
            point_map = camera.GetPointMap()
            if not point_map.IsValid():
                failures.append(reason("GetPointMap of frame %d" % frame))
                return
            handoff.put(point_map)
    finally:
        handoff.put(DONE)


def consume(handoff, summaries, failures):
    """The consumer thread: measures and destroys every point map until DONE.
    It drains the queue even after a failure, so the capture thread is never
    left waiting on a full queue and no map goes undestroyed."""
    for point_map in iter(handoff.get, DONE):
        try:
            points = np.asarray(point_map)
            depths = points[valid_points(points)][:, 2]
            summaries.append({"valid_points": int(depths.size), "mean_depth_mm": float(depths.mean())})
            del points, depths  # no view outlives the map
        except Exception as error:  # noqa: BLE001 (reported by the main thread)
            failures.append("measuring a point map failed: %r" % error)
        finally:
            PyTarn.PointMapDestroy(point_map)


def run_threads(*threads):
    """Starts the threads, waits for them; the wall time in seconds."""
    start = time.perf_counter()
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    return time.perf_counter() - start


def capture_repeatedly(camera, serial, failures):
    for _ in range(CAPTURES):
        if not camera.Capture():
            failures.append(reason("Capture on " + serial))
            return


def main(output):
    failures: List[str] = []
    with library(), contextlib.ExitStack() as opened:
        found = devices_with_info(needed=2)[:2]
        cameras = [(opened.enter_context(open_camera(PyTarn.X1, device)), info.sn) for device, info in found]

        handoff: "queue.Queue[Optional[PyTarn.PointMap]]" = queue.Queue(maxsize=2)
        summaries: List[Dict[str, float]] = []
        run_threads(threading.Thread(target=capture_into, args=(cameras[0][0], handoff, failures)),
                    threading.Thread(target=consume, args=(handoff, summaries, failures)))
        for camera, serial in cameras:  # a camera's first capture sets it up: left out of the timing
            check(camera.Capture(), "Capture on " + serial)
        alone = [run_threads(threading.Thread(target=capture_repeatedly, args=(camera, serial, failures)))
                 for camera, serial in cameras]
        together = run_threads(*[threading.Thread(target=capture_repeatedly, args=(camera, serial, failures))
                                 for camera, serial in cameras])
    if failures:
        sys.exit(failures[0])

    for frame, summary in enumerate(summaries):
        print("frame %d: %d valid points, mean depth %.1f mm" % (frame, summary["valid_points"],
                                                                  summary["mean_depth_mm"]))
    print("%d captures each: %s alone %.0f ms, %s alone %.0f ms; both at once %.0f ms (%.2f of their sum)" % (
        CAPTURES, cameras[0][1], alone[0] * 1e3, cameras[1][1], alone[1] * 1e3, together * 1e3,
        together / sum(alone)))
    path = os.path.join(output, "threads.json")
    with open(path, "w") as file:
        json.dump({"device": cameras[0][1], "frames": summaries, "parallel_devices": [serial for _, serial in cameras],
                   "captures_each": CAPTURES, "alone_s": alone, "together_s": together}, file, indent=2)
    print("saved", path)


if __name__ == "__main__":
    main(output_directory())
