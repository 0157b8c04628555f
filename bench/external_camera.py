"""External camera: registration over three views against finding the
markers in the same six images, and the external camera's point map
against numpy projecting the same points."""
import cv2
import numpy as np

import PyTarn
from simulator import Simulator
from tarn_constants import DEFAULT_MONO as SERIAL
from test_external_camera import EXTERNAL_D as D, EXTERNAL_HEIGHT as HEIGHT, EXTERNAL_K as K, EXTERNAL_WIDTH as WIDTH

from .common import capture, interleaved, close_camera, open_camera, report


def mounting():
    """device_from_external: beside and above the device's cameras, turned to the scene."""
    matrix = np.eye(4)
    matrix[:3, :3] = cv2.Rodrigues(np.radians(10.5) * np.array([-0.3, -0.95, 0.0]) / np.hypot(0.3, 0.95))[0]
    matrix[:3, 3] = (170.0, -45.0, 15.0)
    return matrix


def capture_views(camera, sim, device_from_external):
    views = []
    for yaw, shift in [(0.0, (0, 0, 0)), (5.0, (-50, 10, 20)), (-4.0, (30, -25, -40))]:
        pose = np.eye(4)
        pose[:3, :3] = cv2.Rodrigues(np.radians([0.0, yaw, 0.0]))[0]
        pose[:3, 3] = shift
        sim.set_device_pose(SERIAL, pose)
        capture(camera, PyTarn.X1_CaptureOptions())
        external = sim.render_external_view(SERIAL, WIDTH, HEIGHT, K, D, np.linalg.inv(device_from_external))
        views.append((camera.GetImage(), camera.GetPointMap(), external))
    sim.set_device_pose(SERIAL, np.eye(4))
    return views


def run():
    camera = open_camera(SERIAL)
    device_from_external = mounting()
    views = capture_views(camera, Simulator(), device_from_external)
    try:
        arguments = [item for view in views for item in view] + [WIDTH, HEIGHT, K.ravel().tolist(), D.tolist()]
        kind = PyTarn.CodedCircleMarkerType()

        def detect_all():
            for image, _, external in views:
                PyTarn.DetectCodedCircleMarker(image, kind)
                PyTarn.DetectCodedCircleMarker(external, kind)

        register, detect = interleaved([lambda: PyTarn.GetExternalCameraExtrinsicMatrix(*arguments), detect_all],
                                       repeat=3, number=1)

        source, extrinsic = views[0][1], device_from_external.ravel().tolist()
        points = np.asarray(source)
        valid = np.ascontiguousarray(points[points.any(axis=2)])
        external_from_device = np.linalg.inv(device_from_external)

        def numpy_projection():
            # The arithmetic every point needs: into the camera's frame, then the lens model.
            q = valid @ external_from_device[:3, :3].T + external_from_device[:3, 3]
            x, y = q[:, 0] / q[:, 2], q[:, 1] / q[:, 2]
            r2 = x * x + y * y
            radial = 1 + r2 * (D[0] + r2 * (D[1] + r2 * D[4]))
            xd = x * radial + 2 * D[2] * x * y + D[3] * (r2 + 2 * x * x)
            yd = y * radial + D[2] * (r2 + 2 * y * y) + 2 * D[3] * x * y
            return K[0, 0] * xd + K[0, 2], K[1, 1] * yd + K[1, 2]

        def regrid():
            PyTarn.PointMapDestroy(PyTarn.GetExternalCameraPointMap(source, WIDTH, HEIGHT, K.ravel().tolist(),
                                                                    D.tolist(), extrinsic))

        regrid_time, project = interleaved([regrid, numpy_projection], repeat=5, number=1)
        report([("registration, 3 views (1280 x 1024 + 1024 x 768)", register, detect, 1.5),
                ("external point map, 1280 x 1024 -> 1024 x 768", regrid_time, project, 1.0)],
               "External camera (yardsticks: detecting the markers in the same six images; "
               "numpy projecting the same points)")
    finally:
        for image, point_map, _ in views:
            PyTarn.ImageDestroy(image)
            PyTarn.PointMapDestroy(point_map)
        close_camera(camera)
