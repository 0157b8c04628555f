"""Resident memory of one capture on each default device, beside the bytes
the capture delivers: before, after the captures, after X1.Destroy of each
camera, and after SystemShutdown. Goals: a camera holds at most about three
times what its capture delivers, and SystemShutdown gives back what the
library cached (back within tens of MB of the start)."""
import gc

import numpy as np

import PyTarn

from .common import capture, megabytes, report, resident_bytes, start_library, verdict


def delivered_and_held(camera, before):
    """What the capture hands the program (point map, depth, confidence and
    image, counted from the arrays themselves), and what the camera holds:
    the growth of the process while the program still has its copies,
    less those copies. (Once destroyed, their memory waits in the library's
    reuse cache for the next capture, which SystemShutdown gives back.)"""
    point_map, image = camera.GetPointMap(), camera.GetImage()
    copies = np.asarray(point_map).nbytes + np.asarray(image).nbytes
    total = copies + sum(np.asarray(x).nbytes for x in (camera.GetDepthMap(), camera.GetConfidenceMap()))
    held = resident_bytes() - before - copies
    PyTarn.PointMapDestroy(point_map)
    PyTarn.ImageDestroy(image)
    return total, held


def mb(value):
    return value / 2.0**20


def run():
    gc.collect()
    start = resident_bytes()
    start_library()
    result, devices = PyTarn.SystemListDevices(PyTarn.All)
    rows = []
    cameras = []
    for device in devices:
        ok, info = device.GetDeviceInfo()
        before = resident_bytes()
        camera = PyTarn.X1.Create(device)
        if not camera.Open():
            raise SystemExit("cannot open %s: %s" % (info.sn, PyTarn.GetLastErrorMessage()))
        capture(camera)
        delivered, held = delivered_and_held(camera, before)
        rows.append((info.sn, held, delivered, 3.0))
        cameras.append(camera)
    after_captures = resident_bytes()
    for camera in cameras:
        camera.Close()
        PyTarn.X1.Destroy(camera)
    after_destroy = resident_bytes()
    PyTarn.SystemShutdown()
    gc.collect()
    after_shutdown = resident_bytes()

    report(rows, "Memory of one capture on each default device (goal: a camera holds at most 3x what it delivers;\n"
           "SystemShutdown brings the process back within tens of MB of the start)",
           heading=("device", "camera holds", "delivered"), value=megabytes)
    print("  resident: start %.0f MB, after the captures %.0f MB, after X1.Destroy %.0f MB, after SystemShutdown "
          "%.0f MB (%+.0f MB from the start) %s" % (mb(start), mb(after_captures), mb(after_destroy),
                                                    mb(after_shutdown), mb(after_shutdown - start),
                                                    verdict(after_shutdown - start < 50 * 2**20)))


if __name__ == "__main__":
    run()
