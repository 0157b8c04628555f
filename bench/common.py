"""Timing helpers: every figure is a ratio to a yardstick measured in the
same run, since the machines are shared and absolute times drift."""
import contextlib
import gc
import json
import os
import tempfile
import time

import PyTarn


def best_of(function, repeat=7, number=None, budget=0.2):
    """Seconds per call: the best of `repeat` rounds of `number` calls
    (chosen so a round takes about `budget` seconds)."""
    if number is None:
        number = 1
        while True:
            start = time.perf_counter()
            for _ in range(number):
                function()
            if time.perf_counter() - start > budget / 4 or number > 10**7:
                break
            number *= 4
    gc.disable()
    try:
        best = float("inf")
        for _ in range(repeat):
            start = time.perf_counter()
            for _ in range(number):
                function()
            best = min(best, (time.perf_counter() - start) / number)
    finally:
        gc.enable()
    return best


def report(rows, title, heading=("case", "time", "yardstick"), value=None):
    """Prints (name, figure, yardstick figure, goal ratio or None) rows, each
    figure shown by `value` (format_time by default), with their ratio and,
    where there is a goal, whether the ratio is within it."""
    value = value or format_time
    print("\n" + title)
    print("  %-44s %12s %12s %7s %6s" % (heading + ("ratio", "goal")))
    for name, figure, yardstick, goal in rows:
        ratio = figure / yardstick
        print("  %-44s %12s %12s %6.2fx %6s %s" % (name, value(figure), value(yardstick), ratio,
                                                   "%.1fx" % goal if goal else "",
                                                   verdict(ratio <= goal) if goal else ""))


def verdict(met):
    return "ok" if met else "MISSED"


def format_time(seconds):
    for unit, scale in (("s", 1.0), ("ms", 1e-3), ("us", 1e-6), ("ns", 1e-9)):
        if seconds >= scale:
            return "%.1f %s" % (seconds / scale, unit)
    return "%.1f ns" % (seconds / 1e-9)


def megabytes(size):
    return "%.1f MB" % (size / 2.0**20)


def byte_count(size):
    return "%d bytes" % size


def resident_bytes():
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


def ram_tempdir():
    """A temporary directory on a RAM disk when there is one: the figures are
    about our code, not the disk."""
    return tempfile.TemporaryDirectory(dir="/dev/shm" if os.path.isdir("/dev/shm") else None)


def start_library():
    if not PyTarn.SystemInit():
        raise SystemExit("cannot start the library: " + PyTarn.GetLastErrorMessage())


def open_camera(serial):
    """Starts the library and opens an X1 camera on the device with that
    serial; the benchmark ends with the library's reason if it cannot."""
    start_library()
    camera = PyTarn.X1.Create(PyTarn.SystemFindDevice(serial))
    if not camera.Open():
        raise SystemExit("cannot open %s: %s" % (serial, PyTarn.GetLastErrorMessage()))
    return camera


def capture(camera, *options):
    """One capture; a failed one ends the benchmark with the library's reason
    rather than being timed as if it had worked."""
    if not camera.Capture(*options):
        raise SystemExit("capture failed: " + PyTarn.GetLastErrorMessage())


def close_camera(camera):
    camera.Close()
    PyTarn.X1.Destroy(camera)
    PyTarn.SystemShutdown()


@contextlib.contextmanager
def environment(**values):
    """These environment variables set inside the block; what was there before
    comes back after it, whatever the block changed them to."""
    previous = {name: os.environ.get(name) for name in values}
    os.environ.update(values)
    try:
        yield
    finally:
        for name, value in previous.items():
            if value is None:
                os.environ.pop(name, None)
            else:
                os.environ[name] = value


@contextlib.contextmanager
def configured_devices(directory, devices):
    """The simulated library's devices (TARN_SIM_DEVICES) are these inside
    the block; the file goes into `directory`."""
    path = os.path.join(directory, "devices.json")
    with open(path, "w") as file:
        json.dump({"devices": devices}, file)
    with environment(TARN_SIM_DEVICES=path):
        yield


def interleaved(functions, repeat=7, number=1):
    """Seconds per call of each function, timed in turn round after round
    (so a noisy moment of the machine falls on all alike): for each, the
    best round and the spread of its rounds, (worst - best) / best."""
    rounds = [[] for _ in functions]
    gc.disable()
    try:
        for _ in range(repeat):
            for times, function in zip(rounds, functions):
                start = time.perf_counter()
                for _ in range(number):
                    function()
                times.append((time.perf_counter() - start) / number)
    finally:
        gc.enable()
    return [(min(times), (max(times) - min(times)) / min(times)) for times in rounds]
