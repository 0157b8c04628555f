"""Timing helpers: every figure is a ratio to a yardstick measured in the
same run, in interleaved rounds, since the machines are shared and absolute
times drift."""
import collections
import contextlib
import gc
import json
import os
import tempfile
import time

import numpy as np

import PyTarn


class Timing(collections.namedtuple("Timing", "best spread cpu rounds")):
    """Seconds per call of one function timed in interleaved rounds: the best
    round's, the spread of the rounds ((worst - best) / best), the least
    processor time of a round (every thread of the process, so a call that
    works on helper threads shows more than its wall time, and one that waits
    for the kernel less), and each round's time in order."""


def calls_per_round(function, budget):
    """How many calls make a round of about `budget` seconds (at least one)."""
    number = 1
    while True:
        start = time.perf_counter()
        for _ in range(number):
            function()
        if time.perf_counter() - start > budget / 4 or number > 10**7:
            return number
        number *= 4


def interleaved(functions, repeat=7, number=None, budget=0.2):
    """Times each function in turn, round after round, so that a noisy moment
    of a shared machine falls on all of them alike rather than on one: a
    Timing for each. `number` calls a round, or as many as make a round of
    about `budget` seconds, chosen for each function."""
    # Calibrating warms each function up (its first call may pay for what
    # later ones reuse); a fixed `number` gets one call to that end.
    numbers = [number or calls_per_round(function, budget) for function in functions]
    if number:
        for function in functions:
            function()
    walls = [[] for _ in functions]
    cpus = [[] for _ in functions]
    gc.disable()
    try:
        for _ in range(repeat):
            for wall, cpu, function, calls in zip(walls, cpus, functions, numbers):
                start, start_cpu = time.perf_counter(), time.process_time()
                for _ in range(calls):
                    function()
                cpu.append((time.process_time() - start_cpu) / calls)
                wall.append((time.perf_counter() - start) / calls)
    finally:
        gc.enable()
    return [timing(wall, cpu) for wall, cpu in zip(walls, cpus)]


def timing(walls, cpus):
    """The Timing of rounds that took `walls` seconds a call, and `cpus`
    seconds of processor time."""
    return Timing(min(walls), (max(walls) - min(walls)) / min(walls), min(cpus), tuple(walls))


def memory_writes(size):
    """The yardsticks of work that delivers `size` bytes: numpy copying them
    into fresh memory (a new array each call, whose pages the kernel must
    clear on first touch, as it must for any new result), and into memory
    already touched (the same array again)."""
    source = np.full(size, 7, np.uint8)
    touched = np.zeros(size, np.uint8)

    def into_fresh_memory():
        np.copyto(np.empty(size, np.uint8), source)

    def into_touched_memory():
        np.copyto(touched, source)

    return into_fresh_memory, into_touched_memory


def ratio_range(figure, yardstick):
    """The least and the greatest ratio of a figure to its yardstick over the
    rounds they shared."""
    ratios = [mine / theirs for mine, theirs in zip(figure.rounds, yardstick.rounds)]
    return min(ratios), max(ratios)


def report(rows, title, heading=("case", "time", "yardstick"), value=None):
    """Prints (name, figure, yardstick, goal ratio or None) rows with their
    ratio and, where there is a goal, whether the ratio is within it. Timings
    show the best round with its spread and processor time, and the ratio is
    that of the best rounds followed by the range of the rounds' own ratios;
    plain numbers are shown by `value` (format_time by default)."""
    value = value or format_time
    print("\n" + title)
    print("  %-44s %22s %22s %7s %13s %6s" % (heading + ("ratio", "rounds", "goal")))
    for name, figure, yardstick, goal in rows:
        timed = isinstance(figure, Timing) and isinstance(yardstick, Timing)
        ratio = best(figure) / best(yardstick)
        rounds = "%.2f-%.2fx" % ratio_range(figure, yardstick) if timed else ""
        print("  %-44s %22s %22s %6.2fx %13s %6s %s" % (name, shown(figure, value), shown(yardstick, value), ratio,
                                                        rounds, "%.1fx" % goal if goal else "",
                                                        verdict(ratio <= goal) if goal else ""))


def best(figure):
    return figure.best if isinstance(figure, Timing) else figure


def shown(figure, value):
    """A timing as "best ±spread% (cpu)", a plain number by `value`."""
    if not isinstance(figure, Timing):
        return value(figure)
    return "%s ±%.0f%% (%s)" % (format_time(figure.best), 100 * figure.spread, format_time(figure.cpu))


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

