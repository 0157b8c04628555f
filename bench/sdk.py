"""The tarn package against the raw module calls it makes: a capture with
its frame, the views it hands out, memory over captures never closed, and a
stream's pace beside a plain capture loop and beside another Python thread."""
import gc
import tempfile
import threading
import time
import warnings

import numpy as np

import PyTarn
import tarn

from .common import configured_devices, environment, format_time, interleaved, resident_bytes, verdict

SMALL = {"serial": "SDK-SMALL", "width": 160, "height": 128}
MEDIUM = {"serial": "SDK-MEDIUM", "width": 640, "height": 512}
FULL = {"serial": "SDK-FULL", "width": 1280, "height": 1024}


def raw_capture(camera, options):
    """What Camera.capture does, in raw calls: capture, the point map and the
    image with their views, the temperatures, and giving both back."""
    if not camera.Capture(options):
        raise SystemExit("capture failed: " + PyTarn.GetLastErrorMessage())
    point_map, image = camera.GetPointMap(), camera.GetImage()
    assert point_map.IsValid() and image.IsValid()
    np.asarray(point_map), np.asarray(image)
    camera.GetProjectorTemperature(), camera.GetCameraTemperature(PyTarn.CameraTempSelector_Camera)
    PyTarn.PointMapDestroy(point_map)
    PyTarn.ImageDestroy(image, no_reuse=False)


def tarn_capture(camera, settings):
    with camera.capture(settings) as frame:
        frame.points, frame.image


def capture_overhead(library, serial, number, repeat=15):
    settings = tarn.X1Settings()
    with library.camera(serial) as camera:
        options = settings.to_raw()
        raw = camera.raw
        tarn_capture(camera, settings)  # the first capture traces the scene: left out
        with_tarn, with_raw = interleaved(
            [lambda: tarn_capture(camera, settings), lambda: raw_capture(raw, options)], repeat, number)
    ratio = with_tarn.best / with_raw.best
    print("  %-26s tarn %9s (spread %3.0f%%)  raw %9s (spread %3.0f%%)  %.3fx (%+.0f us)  goal 1.05x %s" % (
        serial, format_time(with_tarn.best), 100 * with_tarn.spread, format_time(with_raw.best),
        100 * with_raw.spread, ratio, (with_tarn.best - with_raw.best) * 1e6, verdict(ratio <= 1.05)))


def zero_copies(library):
    with library.camera(SMALL["serial"]) as camera, camera.capture(tarn.X1Settings(calc_normal=True)) as frame:
        raw = frame.point_map.raw
        pairs = [("points", frame.points, np.asarray(raw)),
                 ("normals", frame.normals, np.asarray(raw.GetNormalDataPtr())),
                 ("image", frame.image, np.asarray(frame.camera_image("left").raw))]
        for name, view, library_view in pairs:
            same = view.__array_interface__["data"][0] == library_view.__array_interface__["data"][0]
            print("  frame.%-8s pointer is the library's: %s (copies: %d) %s" % (
                name, same, 0 if same else 1, verdict(same)))


def memory_without_close(library, captures=10000, warm_up=500):
    with library.camera(SMALL["serial"]) as camera, warnings.catch_warnings():
        warnings.simplefilter("ignore", ResourceWarning)  # each dropped frame warns, as an unclosed file does
        for _ in range(warm_up):
            camera.capture().points
        gc.collect()
        before = resident_bytes()
        start = time.perf_counter()
        for _ in range(captures):
            frame = camera.capture()
            frame.points, frame.image, frame.depth
        del frame
        gc.collect()
        growth = resident_bytes() - before
    print("  %d captures never closed (160 x 128): resident memory grew %.2f MB in %.1f s; goal under 1 MB %s" % (
        captures, growth / 2.0**20, time.perf_counter() - start, verdict(growth < 2**20)))


def count(stop, result):
    n = 0
    while not stop.is_set():
        n += 1
    result.append(n)


def paced(run, with_counter):
    """Runs run() (it returns frames captured), with a counting Python thread
    beside it or not: (frames per second, the counter's count per second)."""
    stop, result = threading.Event(), []
    counter = threading.Thread(target=count, args=(stop, result))
    if with_counter:
        counter.start()
    start = time.perf_counter()
    frames = run()
    seconds = time.perf_counter() - start
    stop.set()
    if with_counter:
        counter.join()
    return frames / seconds, (result[0] / seconds if result else 0.0)


def stream_pace(library, frames=8, repeat=5):
    """Frames per second of stream() and of a plain capture loop, and the
    pace of a counting Python thread alone, beside the stream and beside a
    raw capture loop (the yardstick of bench/cameras.py), in interleaved
    rounds: the best of each (the machine's other load only lowers them).
    Captures take as long as a device's (TARN_SIM_REALTIME=1): the host
    waits for the device, as it would for a real one, rather than computing
    the capture on the cores the Python thread needs."""
    with environment(TARN_SIM_REALTIME="1"), library.camera(MEDIUM["serial"]) as camera:
        settings = tarn.X1Settings()
        raw, options = camera.raw, settings.to_raw()
        camera.capture(settings).close()

        def plain():
            for _ in range(frames):
                camera.capture(settings).close()
            return frames

        def streamed(keep=None):
            with camera.stream(settings, count=frames, keep=keep) as stream:
                for frame in stream:
                    frame.close()
            return frames

        def raw_loop():
            for _ in range(frames):
                raw_capture(raw, options)
            return frames

        def idle():
            time.sleep(0.5)
            return 0

        runs = [("plain", plain, False, 0), ("stream", streamed, False, 0),
                ("stream keep=()", lambda: streamed(()), False, 0), ("counter alone", idle, True, 1),
                ("counter beside stream", streamed, True, 1), ("counter beside raw loop", raw_loop, True, 1)]
        best = {name: 0.0 for name, _, _, _ in runs}
        for _ in range(repeat):
            for name, run, with_counter, figure in runs:
                best[name] = max(best[name], paced(run, with_counter)[figure])
    for name in ("stream", "stream keep=()"):
        ratio = best[name] / best["plain"]
        print("  %-15s %.1f frames/s, plain capture loop %.1f frames/s (640 x 512, real time): %.2fx  "
              "goal at least 0.95x %s" % (name, best[name], best["plain"], ratio, verdict(ratio >= 0.95)))
    pace = best["counter beside stream"] / best["counter alone"]
    print("  a Python thread beside the stream keeps %.0f%% of its pace alone (beside a raw capture loop %.0f%%)  "
          "goal at least 90%% %s" % (100 * pace, 100 * best["counter beside raw loop"] / best["counter alone"],
                                     verdict(pace >= 0.9)))


def run():
    with tempfile.TemporaryDirectory() as directory, configured_devices(directory, [SMALL, MEDIUM, FULL]), \
            environment(TARN_SIM_STATE_DIR=directory):
        PyTarn.SystemShutdown()
        with tarn.Library() as library:
            print("\ntarn: a capture with its frame against the same raw calls (interleaved rounds: best, spread)")
            for device, number in ((SMALL, 40), (MEDIUM, 10), (FULL, 2)):
                capture_overhead(library, device["serial"], number)
            zero_copies(library)
            memory_without_close(library)
            stream_pace(library)


if __name__ == "__main__":
    run()
