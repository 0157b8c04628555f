"""Capturing in threads: a stream feeding a consumer, and two devices at once.

1. On the first device (single-camera mode), camera.stream() captures FRAMES
   frames in a thread of its own and hands them to the consumer (here the
   main thread) through a bounded queue: a slow consumer holds the captures
   back instead of letting frames pile up (when_full="drop_oldest" would
   keep only the newest instead). The consumer measures each frame (valid
   points, mean depth) and closes it.
2. The first two devices capture CAPTURES times each, one device after the
   other and then both at once in two threads. A capture releases the
   interpreter lock, so the two threads overlap: the parallel wall time is
   printed beside the sum of the two alone. (The simulated library computes
   captures as fast as the machine allows, sharing its cores; with
   TARN_SIM_REALTIME=1 a capture takes as long as a device would.)
Writes the figures to threads.json in the directory given (default out/).

What tarn keeps here: a frame owns its results, so it may cross threads (a
stream's frames keep their depth even though the camera captures on); a
camera captures from one thread at a time (a second one gets BusyError);
a failure in the capture thread is raised in the consumer.

Needs only PyTarn (with its tarn package) and numpy.

    python examples/threads.py [output-directory]
"""
import json
import os
import threading
import time
from typing import List

import tarn
from _common import devices, run, valid_points

FRAMES, CAPTURES = 5, 3


def timed_in_threads(*jobs):
    """Runs each job in a thread of its own, waits for all; the wall time in
    seconds. A job's failure is raised here, in the calling thread."""
    failures: List[BaseException] = []

    def guarded(job):
        try:
            job()
        except BaseException as error:  # noqa: BLE001 (raised below)
            failures.append(error)

    threads = [threading.Thread(target=guarded, args=(job,)) for job in jobs]
    start = time.perf_counter()
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    if failures:
        raise failures[0]
    return time.perf_counter() - start


def capture_repeatedly(camera):
    return lambda: [camera.capture().close() for _ in range(CAPTURES)]


def main(output):
    with tarn.Library() as library:
        found = devices(library, needed=2)[:2]
        with library.camera(found[0]) as first, library.camera(found[1]) as second:
            summaries = []
            with first.stream(count=FRAMES, queue_size=2) as stream:
                for frame in stream:
                    with frame:
                        depths = frame.points[valid_points(frame.points)][:, 2]
                        summaries.append({"valid_points": int(depths.size), "mean_depth_mm": float(depths.mean())})
            cameras = [first, second]
            for camera in cameras:  # a camera's first capture sets it up: left out of the timing
                camera.capture().close()
            alone = [timed_in_threads(capture_repeatedly(camera)) for camera in cameras]
            together = timed_in_threads(*[capture_repeatedly(camera) for camera in cameras])

    for index, summary in enumerate(summaries):
        print("frame %d: %d valid points, mean depth %.1f mm" % (index, summary["valid_points"],
                                                                  summary["mean_depth_mm"]))
    serials = [camera.serial for camera in cameras]
    print("%d captures each: %s alone %.0f ms, %s alone %.0f ms; both at once %.0f ms (%.2f of their sum)" % (
        CAPTURES, serials[0], alone[0] * 1e3, serials[1], alone[1] * 1e3, together * 1e3, together / sum(alone)))
    path = os.path.join(output, "threads.json")
    with open(path, "w") as file:
        json.dump({"device": serials[0], "frames": summaries, "parallel_devices": serials,
                   "captures_each": CAPTURES, "alone_s": alone, "together_s": together}, file, indent=2)
    print("saved", path)


if __name__ == "__main__":
    run(main)
