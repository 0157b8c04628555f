"""Register an external camera fixed to the device, and see the device's points through it.

Captures three views of the marker scene, moving the device between them, each
with an image of the external camera; computes where that camera sits on the
device (GetExternalCameraExtrinsicMatrix) and regrids the first point map onto
its pixels (GetExternalCameraPointMap). Writes into the directory given
(default out/): external_view.png (the camera's first image),
external_camera.ply (the points in the camera's frame, coloured by it) and
external_extrinsic.json.

Needs only PyTarn and numpy.

    python examples/external_camera.py [output-directory]
"""
import contextlib
import ctypes
import json
import os

import numpy as np

import PyTarn
from _common import output_directory
from _raw import captured_image, captured_point_map, check, devices_with_info, library, open_camera, owned

WIDTH, HEIGHT = 1024, 768
INTRINSICS = [980.0, 0.0, 517.3, 0.0, 978.0, 379.6, 0.0, 0.0, 1.0]
DISTORTION = [-0.06, 0.03, 2e-4, -1e-4, 0.0]


def pose(axis, degrees, translation):
    """A 4x4 rigid transform: a turn about an axis, then a shift in mm."""
    x, y, z = np.asarray(axis, float) / np.linalg.norm(axis)
    k = np.array([[0, -z, y], [z, 0, -x], [-y, x, 0]])
    matrix = np.eye(4)
    matrix[:3, :3] = np.eye(3) + np.sin(np.radians(degrees)) * k + (1 - np.cos(np.radians(degrees))) * k @ k
    matrix[:3, 3] = translation
    return matrix


# --- Stand-in for your own external camera and for moving the device --------
# A real external camera takes these images itself, and a person or robot
# moves the device. Here the simulated library's test interface
# (Tarn/Simulator.h) does both; the mounting is known only to this stand-in.
MOUNTING = pose((-0.3, -0.95, 0.0), 10.5, (170.0, -45.0, 15.0))  # device_from_external
SIMULATOR = ctypes.CDLL(os.path.join(os.path.dirname(PyTarn.__file__), "libTarn.so.1"))
VIEWS = [np.eye(4), pose((0, 1, 0), 5, (-50, 10, 20)), pose((1, 0, 0), -4, (30, -25, -40))]  # cell_from_device


def doubles(values):
    flat = np.asarray(values, float).ravel()
    return (ctypes.c_double * flat.size)(*flat)


def move_device_and_take_external_image(serial, cell_from_device):
    grey = np.zeros((HEIGHT, WIDTH), np.uint8)
    if SIMULATOR.tarnsim_set_device_pose(serial.encode(), doubles(cell_from_device)) or \
            SIMULATOR.tarnsim_render_external_view(serial.encode(), WIDTH, HEIGHT, doubles(INTRINSICS),
                                                   doubles(DISTORTION), doubles(np.linalg.inv(MOUNTING)),
                                                   grey.ctypes.data_as(ctypes.c_void_p)):
        raise SystemExit("the simulator could not move the device or render the external view")
    return grey
# -----------------------------------------------------------------------------


def main(output):
    with library(), contextlib.ExitStack() as taken:
        device, info = devices_with_info()[0]
        camera = taken.enter_context(open_camera(PyTarn.X1, device))
        images, point_maps, externals = [], [], []
        for cell_from_device in VIEWS:
            externals.append(move_device_and_take_external_image(info.sn, cell_from_device))
            check(camera.Capture(), "Capture")
            images.append(taken.enter_context(captured_image(camera)))
            point_maps.append(taken.enter_context(captured_point_map(camera)))
        ok, matrix, rms = PyTarn.GetExternalCameraExtrinsicMatrix(
            images[0], point_maps[0], externals[0], images[1], point_maps[1], externals[1],
            images[2], point_maps[2], externals[2], WIDTH, HEIGHT, INTRINSICS, DISTORTION)
        check(ok, "GetExternalCameraExtrinsicMatrix")
        seen = taken.enter_context(owned(PyTarn.GetExternalCameraPointMap(
            point_maps[0], WIDTH, HEIGHT, INTRINSICS, DISTORTION, matrix), PyTarn.PointMapDestroy,
            "GetExternalCameraPointMap"))
        grey = taken.enter_context(owned(PyTarn.ImageCreate(PyTarn.Mono8, PyTarn.Size(WIDTH, HEIGHT)),
                                         PyTarn.ImageDestroy, "ImageCreate"))
        np.asarray(grey)[...] = externals[0]
        png, ply = os.path.join(output, "external_view.png"), os.path.join(output, "external_camera.ply")
        check(grey.SaveImage(png), "saving " + png)
        check(seen.SaveWithImage(ply, grey), "saving " + ply)
        print("%d points seen by the external camera; saved %s and %s" % (
            np.count_nonzero(np.asarray(seen).any(axis=2)), ply, png))
    device_from_external = np.reshape(matrix, (4, 4))
    print("external camera to device (mm), RMS reprojection error %.3f px:" % rms)
    print(np.array2string(device_from_external, precision=4, suppress_small=True))
    print("%.3f mm from the stand-in's mounting" % np.linalg.norm(device_from_external[:3, 3] - MOUNTING[:3, 3]))
    with open(os.path.join(output, "external_extrinsic.json"), "w") as file:
        json.dump({"device_from_external": list(matrix), "rms_px": rms, "mounting": MOUNTING.ravel().tolist()}, file)


if __name__ == "__main__":
    main(output_directory())
