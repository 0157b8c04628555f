"""Register an external camera fixed to the device, and see the device's points through it.

Captures three views of the marker scene, moving the device between them, each
with an image of the external camera; computes where that camera sits on the
device (GetExternalCameraExtrinsicMatrix) and regrids the first point map onto
its pixels (GetExternalCameraPointMap). Writes to the output directory (default
out/): external_view.png (the camera's first image), external_camera.ply (the
points in the camera's frame, coloured by it), external_extrinsic.json.

Usage: python examples/external_camera.py [output_directory]
"""
import ctypes
import json
import os
import sys

import numpy as np

import PyTarn

WIDTH, HEIGHT = 1024, 768
INTRINSICS = [980.0, 0.0, 517.3, 0.0, 978.0, 379.6, 0.0, 0.0, 1.0]
DISTORTION = [-0.06, 0.03, 2e-4, -1e-4, 0.0]


def fail(what):
    sys.exit("%s failed: %s (%d)" % (what, PyTarn.GetLastErrorMessage(), PyTarn.GetLastError()))


def pose(axis, degrees, translation):
    """A 4x4 rigid transform: a turn about an axis, then a shift in mm."""
    x, y, z = np.asarray(axis, float) / np.linalg.norm(axis)
    k = np.array([[0, -z, y], [z, 0, -x], [-y, x, 0]])
    a = np.radians(degrees)
    matrix = np.eye(4)
    matrix[:3, :3] = np.eye(3) + np.sin(a) * k + (1 - np.cos(a)) * k @ k
    matrix[:3, 3] = translation
    return matrix


# --- Stand-in for your own external camera and for moving the device --------
# A real external camera takes these images itself, and a person or robot
# moves the device. Here the simulated library's test interface
# (Tarn/Simulator.h) does both; the mounting is known only to this stand-in.
MOUNTING = pose((-0.3, -0.95, 0.0), 10.5, (170.0, -45.0, 15.0))  # device_from_external
LIBRARY = ctypes.CDLL(os.path.join(os.path.dirname(PyTarn.__file__), "libTarn.so.1"))


def doubles(values):
    flat = np.asarray(values, float).ravel()
    return (ctypes.c_double * flat.size)(*flat)


def move_device(serial, cell_from_device):
    if LIBRARY.tarnsim_set_device_pose(serial.encode(), doubles(cell_from_device)) != 0:
        sys.exit("the simulator refused the device pose")


def external_image(serial):
    grey = np.zeros((HEIGHT, WIDTH), np.uint8)
    if LIBRARY.tarnsim_render_external_view(serial.encode(), WIDTH, HEIGHT, doubles(INTRINSICS), doubles(DISTORTION),
                                            doubles(np.linalg.inv(MOUNTING)), grey.ctypes.data_as(ctypes.c_void_p)):
        sys.exit("the simulator could not render the external view")
    return grey
# -----------------------------------------------------------------------------


def register(camera, serial, views):
    for cell_from_device in [np.eye(4), pose((0, 1, 0), 5, (-50, 10, 20)), pose((1, 0, 0), -4, (30, -25, -40))]:
        move_device(serial, cell_from_device)
        if not camera.Capture(PyTarn.X1_CaptureOptions()):
            fail("Capture")
        views.append((camera.GetImage(), camera.GetPointMap(), external_image(serial)))
    ok, matrix, rms = PyTarn.GetExternalCameraExtrinsicMatrix(*[item for view in views for item in view],
                                                              WIDTH, HEIGHT, INTRINSICS, DISTORTION)
    if not ok:
        fail("GetExternalCameraExtrinsicMatrix")
    print("external camera to device (mm), RMS reprojection error %.3f px:" % rms)
    print(np.array2string(np.reshape(matrix, (4, 4)), precision=4, suppress_small=True))
    print("%.3f mm from the stand-in's mounting" % np.linalg.norm(np.reshape(matrix, (4, 4))[:3, 3] - MOUNTING[:3, 3]))
    return matrix, rms


def save(output, views, matrix, rms):
    os.makedirs(output, exist_ok=True)
    seen = PyTarn.GetExternalCameraPointMap(views[0][1], WIDTH, HEIGHT, INTRINSICS, DISTORTION, matrix)
    if not seen.IsValid():
        fail("GetExternalCameraPointMap")
    grey = PyTarn.ImageCreate(PyTarn.Mono8, PyTarn.Size(WIDTH, HEIGHT))
    try:
        np.asarray(grey)[...] = views[0][2]
        png, ply = os.path.join(output, "external_view.png"), os.path.join(output, "external_camera.ply")
        if not grey.SaveImage(png) or not seen.SaveWithImage(ply, grey):
            fail("saving")
        print("%d points seen by the external camera; saved %s and %s" % (
            np.count_nonzero(np.asarray(seen).any(axis=2)), ply, png))
    finally:
        PyTarn.ImageDestroy(grey)
        PyTarn.PointMapDestroy(seen)
    with open(os.path.join(output, "external_extrinsic.json"), "w") as out:
        json.dump({"device_from_external": list(matrix), "rms_px": rms, "mounting": MOUNTING.ravel().tolist()}, out)


def main(output="out"):
    if not PyTarn.SystemInit():
        fail("SystemInit")
    try:
        result, devices = PyTarn.SystemListDevices(PyTarn.All)
        if result != 0 or not devices:
            fail("discovery")
        serial = devices[0].GetDeviceInfo()[1].sn
        camera = PyTarn.X1.Create(devices[0])
        if not camera.Open():
            fail("Open")
        views = []
        try:
            save(output, views, *register(camera, serial, views))
        finally:
            for image, point_map, _ in views:
                PyTarn.ImageDestroy(image)
                PyTarn.PointMapDestroy(point_map)
            camera.Close()
            PyTarn.X1.Destroy(camera)
    finally:
        PyTarn.SystemShutdown()


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "out")
