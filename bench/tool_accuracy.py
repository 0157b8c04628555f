"""The calibration tools on captures with the full physical model (noise,
outliers, mixed pixels, the devices' systematic error), against the virtual
cell's ground truth: what a user should expect from a device rather than the
noiseless best case. Figures, not timings."""
import tempfile

import numpy as np

import PyTarn
from pinhole import project
from poses import pose_difference, rigid
from simulator import Simulator
from test_accuracy import board_in_cell, rotation
from test_external_camera import (DEVICE_FROM_EXTERNAL, DEVICE_POSES, EXTERNAL_D, EXTERNAL_FROM_DEVICE,
                                  EXTERNAL_HEIGHT, EXTERNAL_K, EXTERNAL_WIDTH)
from test_registration import SECOND_POSE

from .common import capture, configured_devices, environment, open_camera


class Device:
    def __init__(self, serial):
        self.serial = serial
        self.camera = open_camera(serial)

    def capture(self):
        capture(self.camera, PyTarn.X1_CaptureOptions())
        return self.camera.GetPointMap(), self.camera.GetImage()

    def close(self):
        self.camera.Close()
        PyTarn.X1.Destroy(self.camera)


# Warmed up, as devices in use would be: on for an hour before.
CELL = [{"serial": "CELL-A", "width": 1280, "height": 1024, "warm_up_s": 3600},
        {"serial": "CELL-B", "width": 1280, "height": 1024, "color": True, "pose": SECOND_POSE.ravel().tolist(),
         "warm_up_s": 3600}]


def run():
    sim = Simulator()
    rows = []
    with tempfile.TemporaryDirectory() as directory, configured_devices(directory, CELL), \
            environment(TARN_SIM_NOISE="1"):
        PyTarn.SystemShutdown()
        a, b = Device("CELL-A"), Device("CELL-B")
        map_a, image_a = a.capture()
        map_b, image_b = b.capture()

        # Marker detection: centres against the markers' true centres,
        # projected with the device's lens.
        ok, k, d = a.camera.GetIntrinsicParameters()
        found = PyTarn.DetectCodedCircleMarker(image_a, PyTarn.CodedCircleMarkerType())
        # The default layout's marker centres on the plane at 800 mm.
        spots = [(25.0 + x, y) for y in (-235.0, 235.0) for x in (-270.0, -90.0, 90.0, 270.0)]
        spots += [(25.0 - 275.0, 40.0), (25.0 + 275.0, 40.0)]
        truth = project(np.array(k, float), np.array(d, float), np.array([[x, y, 800.0] for x, y in spots]))
        errors = [np.min(np.linalg.norm(truth - [m.x, m.y], axis=1)) for m in found]
        rows.append(("marker detection", "%d of 10 markers; centres %.3f px mean, %.3f px max off the truth"
                     % (len(found), np.mean(errors), np.max(errors))))

        # Two cameras: the transform from A's frame to B's.
        used, r, t = PyTarn.GetTwoCameraTransformByCodedCircleMarker(map_a, image_a, map_b, image_b,
                                                                     PyTarn.CodedCircleMarkerType())
        found_pose = np.linalg.inv(rigid(np.reshape(r, (3, 3)), t))  # A_from_B = cell_from_B
        angle, distance = pose_difference(found_pose, SECOND_POSE)
        rows.append(("two-camera transform", "%d markers, %.4f deg, %.3f mm off the truth" % (used, angle, distance)))

        # Accuracy test: centres against the board's truth, and the test's own figures.
        result, c2, c3, mean, largest = PyTarn.TestAccuracy(image_a, map_a, 5, 7, 20.0)
        centre_error = np.linalg.norm(np.reshape(c3, (-1, 3)) - board_in_cell(), axis=1)
        rows.append(("accuracy test", "%d circles; centres %.3f mm mean, %.3f mm max off the truth; reported "
                     "mean %.3f mm, max %.3f mm" % (result, centre_error.mean(), centre_error.max(), mean, largest)))

        # Compensator: A drifts 3 mm and 0.5 degrees; the correction brings
        # the drifted capture back onto the reference.
        compensator = PyTarn.Compensator_FixedMarkers()
        count = compensator.Initialize(map_a, image_a, 3)
        drift = rigid(rotation(1, 0.5), [3.0, -1.0, 1.5])
        sim.set_device_pose("CELL-A", drift)
        moved_map, moved_image = a.capture()
        ok, rms = compensator.Update(moved_map, moved_image)
        ok_apply, corrected = compensator.Apply(moved_map)
        # Corrected, the plane's points below the objects stand at 800 mm again.
        moved = np.asarray(corrected)
        plane = (moved[..., 2] > 0) & (moved[..., 1] > 180.0)
        rows.append(("fixed-marker compensator", "%d markers; fit RMS %.3f mm; after a 3 mm / 0.5 deg drift the "
                     "corrected plane stands %.3f mm off its true place (median)"
                     % (count, rms, np.median(np.abs(moved[..., 2][plane] - 800.0)))))
        PyTarn.PointMapDestroy(moved_map)
        PyTarn.ImageDestroy(moved_image)
        sim.set_device_pose("CELL-A", np.eye(4))

        # External camera: three views of A, moved between them.
        views = []
        for pose in DEVICE_POSES:
            sim.set_device_pose("CELL-A", pose)
            view_map, view_image = a.capture()
            external = sim.render_external_view("CELL-A", EXTERNAL_WIDTH, EXTERNAL_HEIGHT, EXTERNAL_K, EXTERNAL_D,
                                                EXTERNAL_FROM_DEVICE)
            views.append((view_image, view_map, external))
        sim.set_device_pose("CELL-A", np.eye(4))
        arguments = [x for view in views for x in view] + [EXTERNAL_WIDTH, EXTERNAL_HEIGHT]
        ok, matrix, rms = PyTarn.GetExternalCameraExtrinsicMatrix(*arguments, np.ravel(EXTERNAL_K).tolist(),
                                                                  EXTERNAL_D.tolist())
        angle, distance = pose_difference(np.reshape(matrix, (4, 4)), DEVICE_FROM_EXTERNAL)
        rows.append(("external camera", "%.4f deg, %.3f mm off the truth, RMS %.3f px" % (angle, distance, rms)))
        for view_image, view_map, _ in views:
            PyTarn.ImageDestroy(view_image)
            PyTarn.PointMapDestroy(view_map)

        for x in (map_a, map_b):
            PyTarn.PointMapDestroy(x)
        for x in (image_a, image_b):
            PyTarn.ImageDestroy(x)
        a.close()
        b.close()
        PyTarn.SystemShutdown()
    print("\nCalibration tools with the full physical model (TARN_SIM_NOISE on), against ground truth")
    for name, figure in rows:
        print("  %-26s %s" % (name, figure))


if __name__ == "__main__":
    run()
