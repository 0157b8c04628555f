"""The two-camera transform and the fixed-marker compensator on captures of
virtual devices standing at known poses in the cell: results against the
poses' ground truth and against an independent numpy fit on the same marker
correspondences, outliers left out, and failures that keep what was stored."""
import numpy as np
import pytest

import PyTarn
from poses import rigid, turn_degrees
from tarn_constants import INVALID_HANDLE, INVALID_ARGUMENT, NOT_FOUND, WRONG_STATE


def rotation(x_deg=0.0, y_deg=0.0, z_deg=0.0):
    x, y, z = np.radians([x_deg, y_deg, z_deg])
    rx = np.array([[1, 0, 0], [0, np.cos(x), -np.sin(x)], [0, np.sin(x), np.cos(x)]])
    ry = np.array([[np.cos(y), 0, np.sin(y)], [0, 1, 0], [-np.sin(y), 0, np.cos(y)]])
    rz = np.array([[np.cos(z), -np.sin(z), 0], [np.sin(z), np.cos(z), 0], [0, 0, 1]])
    return rz @ ry @ rx


# The second device 150 mm aside, turned to look at the scene.
SECOND_POSE = rigid(rotation(x_deg=2.0, y_deg=-8.0), [150.0, -20.0, 15.0])


class Capture:
    """The point map and image of one capture, destroyed by close()."""

    def __init__(self, serial, normals=False):
        camera = PyTarn.X1.Create(PyTarn.SystemFindDevice(serial))
        assert camera.Open(), PyTarn.GetLastErrorMessage()
        options = PyTarn.X1_CaptureOptions()
        options.calc_normal = normals
        assert camera.Capture(options), PyTarn.GetLastErrorMessage()
        self.map, self.image = camera.GetPointMap(), camera.GetImage()
        camera.Close()
        PyTarn.X1.Destroy(camera)
        self.points = np.asarray(self.map)

    def close(self):
        PyTarn.PointMapDestroy(self.map)
        PyTarn.ImageDestroy(self.image)


@pytest.fixture
def devices(configure_devices, monkeypatch):
    monkeypatch.setenv("TARN_SIM_NOISE", "0")
    configure_devices([
        {"serial": "CELL-A", "width": 1280, "height": 1024},
        {"serial": "CELL-B", "width": 1280, "height": 1024, "color": True,
         "pose": SECOND_POSE.ravel().tolist()},
    ])
    captures = []

    def capture(serial, normals=False):
        captures.append(Capture(serial, normals))
        return captures[-1]

    yield capture
    for item in captures:
        item.close()


def marker_positions(capture):
    """Independently of the library's 3D lookup: detected centres, positions
    bilinearly interpolated from the numpy view of the map (noiseless data,
    flat markers), by code."""
    positions = {}
    for marker in PyTarn.DetectCodedCircleMarker(capture.image, PyTarn.CodedCircleMarkerType()):
        c, r = int(np.floor(marker.x)), int(np.floor(marker.y))
        fx, fy = marker.x - c, marker.y - r
        corners = capture.points[r:r + 2, c:c + 2]
        if corners.shape[:2] != (2, 2) or not np.all(corners[..., 2] > 0):
            continue
        top = corners[0, 0] * (1 - fx) + corners[0, 1] * fx
        bottom = corners[1, 0] * (1 - fx) + corners[1, 1] * fx
        positions[marker.code] = top * (1 - fy) + bottom * fy
    return positions


def kabsch(a, b):
    """b = R a + t by SVD, the reflection fixed."""
    mean_a, mean_b = a.mean(axis=0), b.mean(axis=0)
    u, _, vt = np.linalg.svd((a - mean_a).T @ (b - mean_b))
    fix = np.diag([1.0, 1.0, np.sign(np.linalg.det(vt.T @ u.T))])
    r = vt.T @ fix @ u.T
    return r, mean_b - r @ mean_a


def test_two_camera_transform_matches_the_poses_and_numpy(devices):
    first, second = devices("CELL-A"), devices("CELL-B")
    used, r, t = PyTarn.GetTwoCameraTransformByCodedCircleMarker(
        first.map, first.image, second.map, second.image, PyTarn.CodedCircleMarkerType())
    assert used >= 6, PyTarn.GetLastErrorMessage()

    truth = np.linalg.inv(SECOND_POSE)  # second_from_first; the first stands at the identity
    assert turn_degrees(r.T @ truth[:3, :3]) < 0.05
    assert np.linalg.norm(t - truth[:3, 3]) < 0.1

    in_first, in_second = marker_positions(first), marker_positions(second)
    codes = sorted(set(in_first) & set(in_second))
    assert len(codes) == used
    r_numpy, t_numpy = kabsch(np.array([in_first[c] for c in codes]), np.array([in_second[c] for c in codes]))
    assert turn_degrees(r.T @ r_numpy) < 0.01
    assert np.linalg.norm(t - t_numpy) < 0.05


def blank(size, kind=PyTarn.Mono8):
    return PyTarn.ImageCreate(kind, PyTarn.Size(*size))


@pytest.mark.parametrize("case, code, words", [
    ("no markers", NOT_FOUND, "at least 3"),
    ("sizes differ", INVALID_ARGUMENT, "same capture"),
    ("destroyed map", INVALID_HANDLE, "no live point map"),
    ("bad marker type", INVALID_ARGUMENT, "marker type"),
])
def test_two_camera_transform_refusals(case, code, words):
    maps = [PyTarn.PointMapCreate(PyTarn.PointsOnly, PyTarn.Size(64, 48)) for _ in range(2)]
    images = [blank((64, 48)), blank((64, 40) if case == "sizes differ" else (64, 48), PyTarn.BGR8)]
    kind = PyTarn.CodedCircleMarkerType()
    if case == "destroyed map":
        PyTarn.PointMapDestroy(maps[1])
    if case == "bad marker type":
        kind.N = 2
    result, r, t = PyTarn.GetTwoCameraTransformByCodedCircleMarker(maps[0], images[0], maps[1], images[1], kind)
    assert result == code and PyTarn.GetLastError() == code
    assert words in PyTarn.GetLastErrorMessage()
    assert not r.any() and not t.any()  # nothing written
    for item in maps:
        PyTarn.PointMapDestroy(item)
    for item in images:
        PyTarn.ImageDestroy(item)


# A few millimetres and a fraction of a degree: drift of a warm or bumped mount.
DRIFT = rigid(rotation(x_deg=0.3, y_deg=-0.4, z_deg=0.25), [3.0, -2.0, 1.5])


@pytest.fixture
def drifted(devices, sim):
    """A reference capture and one after the device drifted, with the true
    motion from the later capture's frame to the reference's."""
    reference = devices("CELL-A", normals=True)
    sim.set_device_pose("CELL-A", DRIFT)
    later = devices("CELL-A", normals=True)
    return reference, later, DRIFT  # reference_from_later: the reference stood at the identity


def moved(points, motion):
    return points @ motion[:3, :3].T + motion[:3, 3]


def test_compensator_takes_the_drift_out(drifted):
    reference, later, truth = drifted
    compensator = PyTarn.Compensator_FixedMarkers()
    recorded = compensator.Initialize(reference.map, reference.image, 6)
    assert recorded >= 8, PyTarn.GetLastErrorMessage()
    ok, rms = compensator.Update(later.map, later.image)
    assert ok and rms < 0.05

    valid = later.points[..., 2] > 0
    expected = moved(later.points[valid], truth)
    normals = np.asarray(later.map.GetNormalDataPtr())
    expected_normals = normals[valid] @ truth[:3, :3].T
    ok, same = compensator.Apply(later.map)
    assert ok
    assert np.abs(later.points[valid] - expected).max() < 0.1  # the whole map, in the reference's frame
    assert not later.points[~valid].any()  # no point stays no point
    assert np.abs(normals[valid] - expected_normals).max() < 1e-4

    # The markers now sit where the reference saw them.
    before, after = marker_positions(reference), marker_positions(later)
    shared = set(before) & set(after)
    assert len(shared) >= 8
    assert max(np.linalg.norm(before[c] - after[c]) for c in shared) < 0.1


def test_compensator_leaves_out_a_marker_that_moved(drifted):
    reference, later, truth = drifted
    compensator = PyTarn.Compensator_FixedMarkers()
    assert compensator.Initialize(reference.map, reference.image, 3) >= 8
    untouched = later.points.copy()
    marker = PyTarn.DetectCodedCircleMarker(later.image, PyTarn.CodedCircleMarkerType())[0]
    rows, cols = np.ogrid[:later.points.shape[0], :later.points.shape[1]]
    around = (rows - marker.y) ** 2 + (cols - marker.x) ** 2 < 30 ** 2
    later.points[around & (later.points[..., 2] > 0)] += (0.0, 0.0, 5.0)  # knocked 5 mm out of place
    ok, rms = compensator.Update(later.map, later.image)
    assert ok and rms < 0.05
    later.points[...] = untouched
    assert compensator.Apply(later.map)[0]
    valid = untouched[..., 2] > 0
    assert np.abs(later.points[valid] - moved(untouched[valid], truth)).max() < 0.1


def test_compensator_states_and_failures_keep_what_was_stored(drifted):
    reference, later, truth = drifted
    compensator = PyTarn.Compensator_FixedMarkers()
    assert compensator.Update(later.map, later.image) == (False, 0.0)
    assert PyTarn.GetLastError() == WRONG_STATE
    original = later.points.copy()
    assert compensator.Apply(later.map)[0] is False and PyTarn.GetLastError() == WRONG_STATE
    assert np.array_equal(later.points, original)

    assert compensator.Initialize(reference.map, reference.image, 1000) == NOT_FOUND
    assert "1000 needed" in PyTarn.GetLastErrorMessage()
    recorded = compensator.Initialize(reference.map, reference.image, 4)
    assert recorded >= 8
    assert compensator.Initialize(reference.map, reference.image, 1000) == NOT_FOUND  # keeps the reference
    assert compensator.Update(later.map, later.image)[0], PyTarn.GetLastErrorMessage()

    black = blank((1280, 1024))
    small = PyTarn.PointMapCreate(PyTarn.PointsOnly, PyTarn.Size(64, 48))
    gone = PyTarn.PointMapCreate(PyTarn.PointsOnly, PyTarn.Size(1280, 1024))
    PyTarn.PointMapDestroy(gone)
    for args, code in [((later.map, black), NOT_FOUND), ((small, later.image), INVALID_ARGUMENT),
                       ((gone, later.image), INVALID_HANDLE)]:
        assert compensator.Update(*args) == (False, 0.0) and PyTarn.GetLastError() == code
    assert compensator.Apply(gone)[0] is False and PyTarn.GetLastError() == INVALID_HANDLE
    # The last good correction still applies.
    assert compensator.Apply(later.map)[0]
    valid = original[..., 2] > 0
    assert np.abs(later.points[valid] - moved(original[valid], truth)).max() < 0.1
    PyTarn.ImageDestroy(black)
    PyTarn.PointMapDestroy(small)


def test_compensator_needs_at_least_three_markers(devices):
    capture = devices("CELL-A")
    markers = PyTarn.DetectCodedCircleMarker(capture.image, PyTarn.CodedCircleMarkerType())
    rows, cols = np.ogrid[:capture.points.shape[0], :capture.points.shape[1]]
    keep = np.zeros(capture.points.shape[:2], bool)
    for marker in markers[:2]:
        keep |= (rows - marker.y) ** 2 + (cols - marker.x) ** 2 < 30 ** 2
    capture.points[~keep] = 0.0  # two markers keep their 3D centres
    compensator = PyTarn.Compensator_FixedMarkers()
    for min_markers in (-5, 0, 2):
        assert compensator.Initialize(capture.map, capture.image, min_markers) == NOT_FOUND
        assert "3 needed" in PyTarn.GetLastErrorMessage()
