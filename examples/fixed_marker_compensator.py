"""Keep a drifting device's point maps in the frame of a reference capture.

Coded markers fixed in the scene are recorded once (Initialize); each later
capture finds them again (Update: the correction and its RMS residual) and
is moved back into the reference frame (Apply). Prints, per capture, how far
the correction moved the points and the fit's RMS, and writes them to
compensation.json in the directory given (default out/).

On the simulated library the device is nudged a little between captures so
there is drift to take out; that part talks to the simulator's own C
interface and does nothing on a real device.

Needs only PyTarn and numpy.

    python examples/fixed_marker_compensator.py [output-directory]
"""
import contextlib
import ctypes
import json
import os

import numpy as np

import PyTarn
from _common import output_directory, valid_points
from _raw import captured_image, captured_point_map, check, devices_with_info, library, open_camera


# --- simulation only: move the virtual device between captures -------------
@contextlib.contextmanager
def drifting(serial):
    """Yields move(step): 0.8 mm and 0.1 degree of drift a step; puts the
    device back afterwards. On a real camera library move() does nothing."""
    library = ctypes.CDLL(os.path.join(os.path.dirname(PyTarn.__file__), "libTarn.so.1"))
    if not hasattr(library, "tarnsim_set_device_pose"):
        yield lambda step: None
        return
    for pose_call in (library.tarnsim_set_device_pose, library.tarnsim_get_device_pose):
        pose_call.argtypes = [ctypes.c_char_p, ctypes.POINTER(ctypes.c_double)]
    home = (ctypes.c_double * 16)()
    library.tarnsim_get_device_pose(serial.encode(), home)

    def move(step):
        angle = np.radians(0.1 * step)
        matrix = np.eye(4)
        matrix[:3, :3] = [[np.cos(angle), 0, np.sin(angle)], [0, 1, 0], [-np.sin(angle), 0, np.cos(angle)]]
        matrix[:3, 3] = [0.8 * step, -0.5 * step, 0.3 * step]
        library.tarnsim_set_device_pose(serial.encode(), (ctypes.c_double * 16)(*matrix.ravel()))
    try:
        yield move
    finally:
        library.tarnsim_set_device_pose(serial.encode(), home)
# ----------------------------------------------------------------------------


def main(output, later_captures=3):
    log = []
    with library():
        device, info = devices_with_info()[0]
        compensator = PyTarn.Compensator_FixedMarkers()
        with open_camera(PyTarn.X1, device) as camera, drifting(info.sn) as move:
            check(camera.Capture(), "Capture")
            with captured_point_map(camera) as point_map, captured_image(camera) as image:
                recorded = compensator.Initialize(point_map, image, 4)
                check(recorded >= 0, "Initialize")
            print("%s: %d reference markers recorded" % (info.sn, recorded))
            for step in range(1, later_captures + 1):
                move(step)
                check(camera.Capture(), "Capture")
                with captured_point_map(camera) as point_map, captured_image(camera) as image:
                    ok, rms = compensator.Update(point_map, image)
                    check(ok, "Update")
                    points = np.asarray(point_map)
                    before = points[valid_points(points)].copy()
                    check(compensator.Apply(point_map)[0], "Apply")
                    moved = np.linalg.norm(points[valid_points(points)] - before, axis=1)
                print("capture %d: drift taken out %.2f mm on average (%.2f mm at most), marker RMS %.4f mm" % (
                    step, moved.mean(), moved.max(), rms))
                log.append({"capture": step, "rms_mm": rms, "mean_correction_mm": float(moved.mean()),
                            "max_correction_mm": float(moved.max())})
    path = os.path.join(output, "compensation.json")
    with open(path, "w") as file:
        json.dump({"device": info.sn, "reference_markers": recorded, "captures": log}, file, indent=2)
    print("saved", path)


if __name__ == "__main__":
    main(output_directory())
