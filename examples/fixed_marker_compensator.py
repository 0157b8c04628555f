"""Keep a drifting device's point maps in the frame of a reference capture.

Coded markers fixed in the scene are recorded once (Initialize); each later
capture finds them again (Update: the correction and its RMS residual) and
is moved back into the reference frame (Apply). Prints, per capture, how far
the correction moved the points and the fit's RMS, and writes them to
<output>/compensation.json (default output directory: out).

On the simulated library the device is nudged a little between captures so
there is drift to take out; that part talks to the simulator's own C
interface and does nothing on a real device.
"""
import ctypes
import json
import os
import sys

import numpy as np

import PyTarn


def fail(what):
    sys.exit("%s failed: %s (%d)" % (what, PyTarn.GetLastErrorMessage(), PyTarn.GetLastError()))


# --- simulation only: move the virtual device between captures -------------
def simulator():
    library = ctypes.CDLL(os.path.join(os.path.dirname(PyTarn.__file__), "libTarn.so.1"))
    if not hasattr(library, "tarnsim_set_device_pose"):
        return None  # a real camera library
    library.tarnsim_set_device_pose.argtypes = [ctypes.c_char_p, ctypes.POINTER(ctypes.c_double)]
    library.tarnsim_get_device_pose.argtypes = [ctypes.c_char_p, ctypes.POINTER(ctypes.c_double)]
    return library


def drift(step):
    """cell_from_device after `step` steps of drift: 0.8 mm and 0.1 degree each."""
    angle = np.radians(0.1 * step)
    matrix = np.eye(4)
    matrix[:3, :3] = [[np.cos(angle), 0, np.sin(angle)], [0, 1, 0], [-np.sin(angle), 0, np.cos(angle)]]
    matrix[:3, 3] = [0.8 * step, -0.5 * step, 0.3 * step]
    return (ctypes.c_double * 16)(*matrix.ravel())
# ----------------------------------------------------------------------------


def capture(camera):
    if not camera.Capture():
        fail("Capture")
    return camera.GetPointMap(), camera.GetImage()


def main(output="out", later_captures=3):
    if not PyTarn.SystemInit():
        fail("SystemInit")
    sim = simulator()
    try:
        result, devices = PyTarn.SystemListDevices(PyTarn.All)
        if result != 0 or not devices:
            fail("discovery")
        ok, info = devices[0].GetDeviceInfo()
        serial = info.sn.encode()
        if sim:
            home = (ctypes.c_double * 16)()
            sim.tarnsim_get_device_pose(serial, home)
        camera = PyTarn.X1.Create(devices[0])
        if not camera.Open():
            fail("Open")
        compensator = PyTarn.Compensator_FixedMarkers()
        log = []
        try:
            point_map, image = capture(camera)
            recorded = compensator.Initialize(point_map, image, 4)
            PyTarn.PointMapDestroy(point_map)
            PyTarn.ImageDestroy(image)
            if recorded < 0:
                fail("Initialize")
            print("%s: %d reference markers recorded" % (info.sn, recorded))
            for step in range(1, later_captures + 1):
                if sim:
                    sim.tarnsim_set_device_pose(serial, drift(step))
                point_map, image = capture(camera)
                try:
                    ok, rms = compensator.Update(point_map, image)
                    if not ok:
                        fail("Update")
                    points = np.asarray(point_map)
                    valid = points[..., 2] > 0
                    before = points[valid].copy()
                    if not compensator.Apply(point_map)[0]:
                        fail("Apply")
                    moved = np.linalg.norm(points[valid] - before, axis=1)
                    print("capture %d: drift taken out %.2f mm on average (%.2f mm at most), marker RMS %.4f mm" % (
                        step, moved.mean(), moved.max(), rms))
                    log.append({"capture": step, "rms_mm": rms, "mean_correction_mm": float(moved.mean()),
                                "max_correction_mm": float(moved.max())})
                finally:
                    PyTarn.PointMapDestroy(point_map)
                    PyTarn.ImageDestroy(image)
        finally:
            del compensator
            camera.Close()
            PyTarn.X1.Destroy(camera)
            if sim:
                sim.tarnsim_set_device_pose(serial, home)
        os.makedirs(output, exist_ok=True)
        path = os.path.join(output, "compensation.json")
        with open(path, "w") as file:
            json.dump({"device": info.sn, "reference_markers": recorded, "captures": log}, file, indent=2)
        print("saved", path)
    finally:
        PyTarn.SystemShutdown()


if __name__ == "__main__":
    main(*sys.argv[1:2])
