"""The calibration tools on captures with the full physical model (noise,
outliers, mixed pixels, warm-up drift, calibration residual), against the
virtual cell's ground truth: what a user should expect from a device rather
than the noiseless best case. Figures, not timings."""
import json
import os
import sys
import tempfile

import numpy as np
import pytest

import PyTarn

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))
from pinhole import project  # noqa: E402  (shared with the tests)
from simulator import Simulator  # noqa: E402
from test_accuracy import board_in_cell, rotation  # noqa: E402


def rigid(turn, shift):
    matrix = np.eye(4)
    matrix[:3, :3], matrix[:3, 3] = turn, shift
    return matrix


def pose_difference(a, b):
    chord = np.linalg.norm(a[:3, :3] - b[:3, :3]) / (2.0 * np.sqrt(2.0))
    return np.degrees(2.0 * np.arcsin(min(chord, 1.0))), np.linalg.norm(a[:3, 3] - b[:3, 3])


def look_at(position, target):
    z = np.subtract(target, position) / np.linalg.norm(np.subtract(target, position))
    x = np.cross([0.0, 1.0, 0.0], z)
    x /= np.linalg.norm(x)
    return rigid(np.column_stack([x, np.cross(z, x), z]), position)


SECOND_POSE = rigid(rotation(1, -8.0) @ rotation(0, 2.0), [150.0, -20.0, 15.0])
EXTERNAL_K = np.array([[980.0, 0.0, 517.3], [0.0, 978.0, 379.6], [0.0, 0.0, 1.0]])
EXTERNAL_D = np.array([-0.06, 0.03, 2e-4, -1e-4, 0.0])
DEVICE_FROM_EXTERNAL = look_at((170.0, -45.0, 15.0), (25.0, 0.0, 800.0))


class Device:
    def __init__(self, serial):
        self.serial = serial
        self.camera = PyTarn.X1.Create(PyTarn.SystemFindDevice(serial))
        assert self.camera.Open(), PyTarn.GetLastErrorMessage()
        # Warmed up, as a device in use would be.
        for _ in range(40):
            self.camera.Capture()

    def capture(self):
        assert self.camera.Capture(PyTarn.X1_CaptureOptions()), PyTarn.GetLastErrorMessage()
        return self.camera.GetPointMap(), self.camera.GetImage()

    def close(self):
        self.camera.Close()
        PyTarn.X1.Destroy(self.camera)


def run():
    directory = tempfile.mkdtemp()
    config = os.path.join(directory, "devices.json")
    with open(config, "w") as file:
        json.dump({"devices": [{"serial": "CELL-A", "width": 1280, "height": 1024},
                               {"serial": "CELL-B", "width": 1280, "height": 1024, "color": True,
                                "pose": SECOND_POSE.ravel().tolist()}]}, file)
    sim = Simulator()
    rows = []
    with pytest.MonkeyPatch.context() as patch:
        patch.setenv("TARN_SIM_DEVICES", config)
        patch.setenv("TARN_SIM_NOISE", "1")
        PyTarn.SystemShutdown()
        assert PyTarn.SystemInit(), PyTarn.GetLastErrorMessage()
        a, b = Device("CELL-A"), Device("CELL-B")
        map_a, image_a = a.capture()
        map_b, image_b = b.capture()

        # Marker detection: centres against the markers' true centres,
        # projected with the exact lens.
        patch.setenv("TARN_SIM_NOISE", "0")
        ok, k, d = a.camera.GetIntrinsicParameters()
        patch.setenv("TARN_SIM_NOISE", "1")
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
        for pose in (np.eye(4), rigid(rotation(1, 5.0), (-50.0, 10.0, 20.0)),
                     rigid(rotation(0, -4.0) @ rotation(2, 3.0), (30.0, -25.0, -40.0))):
            sim.set_device_pose("CELL-A", pose)
            view_map, view_image = a.capture()
            external = sim.render_external_view("CELL-A", 1024, 768, EXTERNAL_K, EXTERNAL_D,
                                                np.linalg.inv(DEVICE_FROM_EXTERNAL))
            views.append((view_image, view_map, external))
        sim.set_device_pose("CELL-A", np.eye(4))
        arguments = [x for view in views for x in view] + [1024, 768]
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
