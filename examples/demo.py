"""The main job: find a device, capture from it, and save the result.

Discovers the devices, opens the first one in single-camera mode, captures
a few times, views the point map and image as numpy arrays, saves a coloured
PLY and a PNG into ./out, and closes everything. Runs against the simulated
library by default; put a real libTarn.so.1 next to the installed module to
drive a real device.
"""
import os
import sys
import time

import numpy as np

import PyTarn


def fail(what):
    sys.exit("%s failed: %s (%d)" % (what, PyTarn.GetLastErrorMessage(), PyTarn.GetLastError()))


def main(output="out", captures=3):
    print("Tarn library", PyTarn.GetVersion())
    if not PyTarn.SystemInit():
        fail("SystemInit")
    try:
        result, devices = PyTarn.SystemListDevices(PyTarn.All)
        if result != 0 or not devices:
            fail("discovery")
        for device in devices:
            ok, info = device.GetDeviceInfo()
            print("  found %s, serial %s, on %s" % (info.name, info.sn, info.port))

        camera = PyTarn.X1.Create(devices[0])
        if not camera.Open():
            fail("Open")
        try:
            opts = PyTarn.X1_CaptureOptions()
            start = time.perf_counter()
            for _ in range(captures):
                if not camera.Capture(opts):
                    fail("Capture")
            per_capture = (time.perf_counter() - start) / captures

            point_map, image = camera.GetPointMap(), camera.GetImage()
            points = np.asarray(point_map)  # float64 (height, width, 3), millimetres, no copy
            valid = points[..., 2] > 0      # (0, 0, 0) marks pixels without a point
            os.makedirs(output, exist_ok=True)
            ply, png = os.path.join(output, "capture.ply"), os.path.join(output, "capture.png")
            if not point_map.SaveWithImage(ply, image) or not image.SaveImage(png):
                fail("saving")
            height, width = points.shape[:2]
            depths = points[valid][:, 2]
            print("captured %d x %d: %d valid points (%.0f%%), depth %.1f..%.1f mm, %.1f ms a capture" % (
                width, height, valid.sum(), 100.0 * valid.mean(), depths.min(), depths.max(), per_capture * 1e3))
            print("saved %s and %s" % (ply, png))
            PyTarn.PointMapDestroy(point_map)
            PyTarn.ImageDestroy(image)
        finally:
            camera.Close()
            PyTarn.X1.Destroy(camera)
    finally:
        PyTarn.SystemShutdown()


if __name__ == "__main__":
    main()
