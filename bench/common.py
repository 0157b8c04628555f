"""Timing helpers: every figure is a ratio to a yardstick measured in the
same run, since the machines are shared and absolute times drift."""
import contextlib
import gc
import json
import os
import time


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


def report(rows, title):
    """Prints (name, seconds, yardstick seconds, goal ratio) rows."""
    print("\n" + title)
    print("  %-44s %12s %12s %7s %6s" % ("case", "time", "yardstick", "ratio", "goal"))
    for name, seconds, yardstick, goal in rows:
        ratio = seconds / yardstick
        print("  %-44s %12s %12s %6.2fx %6s %s" % (name, format_time(seconds), format_time(yardstick), ratio,
                                                   "%.1fx" % goal if goal else "",
                                                   "" if not goal else ("ok" if ratio <= goal else "MISSED")))


def format_time(seconds):
    for unit, scale in (("s", 1.0), ("ms", 1e-3), ("us", 1e-6), ("ns", 1e-9)):
        if seconds >= scale:
            return "%.1f %s" % (seconds / scale, unit)
    return "%.1f ns" % (seconds / 1e-9)


@contextlib.contextmanager
def configured_devices(directory, devices):
    """The simulated library's devices (TARN_SIM_DEVICES) are these inside
    the block; the file goes into `directory`."""
    path = os.path.join(directory, "devices.json")
    with open(path, "w") as file:
        json.dump({"devices": devices}, file)
    previous = os.environ.get("TARN_SIM_DEVICES")
    os.environ["TARN_SIM_DEVICES"] = path
    try:
        yield
    finally:
        if previous is None:
            del os.environ["TARN_SIM_DEVICES"]
        else:
            os.environ["TARN_SIM_DEVICES"] = previous
