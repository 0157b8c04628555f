"""What the virtual cameras measure, against the scene's ground truth: every
capture option moves the data the way a device's would (one table), each
physical effect shows with its figure, and the device's state (cover, line
scan, 2D image) governs what a capture may do. Ground truth is a capture with
TARN_SIM_NOISE=0, which is exact where no physics of the scene intervenes."""
import json
import os
import time

import numpy as np
import pytest

import PyTarn
from open_camera import OpenCamera
from tarn_constants import INVALID_ARGUMENT, WRONG_STATE

W, H = 320, 256
MODES = ["Fast", "Normal", "Ultra", "Robust", "AntiInterReflection", "SwingLineScan", "FixedLineScan",
         "LineArrayShift"]
DEVICES = [
    {"serial": "PHYS", "width": W, "height": H, "protective_cover": True, "capture_modes": MODES,
     "projector_colors": ["Blue", "White"]},
    {"serial": "COLD", "width": W, "height": H},  # captured by one test only: it warms up there
    # Enough pixels to resolve the board's circles at 2250 mm.
    {"serial": "FAR", "width": 960, "height": 768, "working_distance_mm": [1500, 3000]},
    {"serial": "OUT", "width": W, "height": H, "working_distance_mm": [300, 1500], "scene_distance": 3000},
    {"serial": "EDGE", "width": W, "height": H, "working_distance_mm": [300, 1500], "scene_distance": 1700},
]
# Where the default scene's groove, sphere and board stand (800 mm, left camera's frame).
CREASE_X, GROOVE_Y, GROOVE_HALF = 210.0, -115.0, 40.0
SPHERE = np.array([-125.0, 110.0, 755.0]), 45.0


@pytest.fixture(scope="module")
def system_with_devices(tmp_path_factory):
    """Small devices for the whole module, started once."""
    path = tmp_path_factory.mktemp("physics") / "devices.json"
    path.write_text(json.dumps({"devices": DEVICES}))
    with pytest.MonkeyPatch.context() as patch:
        patch.setenv("TARN_SIM_DEVICES", str(path))
        patch.setenv("TARN_SIM_NOISE", "1")  # the tests switch it; the context puts it back
        PyTarn.SystemShutdown()
        assert PyTarn.SystemInit(), PyTarn.GetLastErrorMessage()
        yield
        PyTarn.SystemShutdown()


class Camera(OpenCamera):
    """An open camera of the device; capture() returns the point map (and
    normals) as arrays."""

    def capture(self, noise=True, **fields):
        os.environ["TARN_SIM_NOISE"] = "1" if noise else "0"
        assert self.camera.Capture(self.options(**fields)), PyTarn.GetLastErrorMessage()
        cloud = self.camera.GetPointMap()
        points = np.array(cloud)
        normals = np.array(cloud.GetNormalDataPtr())
        PyTarn.PointMapDestroy(cloud)
        return points, normals


class Rig:
    """The device's X1 and X2 camera objects; one is open at a time."""

    def use(self, kind):
        for other, camera in self.cameras.items():
            if other is not kind:
                camera.camera.Close()
        camera = self.cameras[kind]
        assert camera.camera.Open(), PyTarn.GetLastErrorMessage()
        return camera


@pytest.fixture(scope="module")
def rig(system_with_devices):
    made = Rig.__new__(Rig)
    made.device = PyTarn.SystemFindDevice("PHYS")
    made.cameras = {}
    for kind in (PyTarn.X2, PyTarn.X1):
        made.cameras[kind] = Camera(made.device, kind)
        made.cameras[kind].camera.Close()
    camera = made.use(PyTarn.X1)
    # Warmed up, so the drift of a cold device stays out of the figures.
    for _ in range(40):
        camera.capture()
    yield made
    for camera in made.cameras.values():
        camera.close()


@pytest.fixture
def device(rig):
    return rig.device


@pytest.fixture
def x1(rig):
    return rig.use(PyTarn.X1)


@pytest.fixture
def x2(rig):
    return rig.use(PyTarn.X2)


@pytest.fixture(scope="module")
def truth(rig):
    """Exact points of the default capture, without the instrument's artefacts."""
    return rig.use(PyTarn.X1).capture(noise=False)[0]


def valid(points):
    return points[..., 2] > 0


def interior(truth):
    """Pixels whose neighbours two pixels around lie on the same surface."""
    z = truth[..., 2]
    inside = z > 0
    for dr in (-2, 0, 2):
        for dc in (-2, 0, 2):
            shifted = np.roll(np.roll(z, dr, 0), dc, 1)
            inside &= (shifted > 0) & (np.abs(shifted - z) < 6)
    return inside


def noise(points, truth):
    """Robust deviation (mm) of depth from the truth on smooth surfaces,
    after taking out a common offset."""
    both = interior(truth) & valid(points)
    error = points[..., 2][both] - truth[..., 2][both]
    error = error[np.abs(error - np.median(error)) < 2]
    return 1.4826 * np.median(np.abs(error - np.median(error)))


def stray(points, truth):
    """Points more than 2 mm off the true surface, or where there is none."""
    both = valid(points) & valid(truth)
    return int((np.abs(points[..., 2] - truth[..., 2])[both] > 2).sum() + (valid(points) & ~valid(truth)).sum())


def groove_bias(points):
    """Mean distance (mm) of points near the groove's crease behind its walls."""
    x, y, z = points[..., 0], points[..., 1], points[..., 2]
    near = valid(points) & (np.abs(x - CREASE_X) < 12) & (np.abs(y - GROOVE_Y) < 40)
    wall_z = 800.0 - np.abs(x - CREASE_X)  # the crease on the plane, the rims 40 mm before it
    return float(np.mean((z - wall_z)[near]) / np.sqrt(2.0))


def groove_points(points):
    x, y = points[..., 0], points[..., 1]
    return int((valid(points) & (np.abs(x - CREASE_X) < GROOVE_HALF) & (np.abs(y - GROOVE_Y) < 50)).sum())


def normal_error_degrees(points, normals, truth):
    """Median angle between the normals and the plane's (facing the camera)."""
    plane = interior(truth) & (np.abs(truth[..., 2] - 800.0 - 0.0) < 100) & valid(points)
    plane &= truth[..., 1] > 180  # the plane below the objects
    cosine = np.clip(-normals[..., 2][plane], -1, 1)
    return float(np.degrees(np.median(np.arccos(cosine))))


def small_holes(points):
    """Pixels without a point between two with one, along a row."""
    have = valid(points)
    return int((~have[:, 1:-1] & have[:, :-2] & have[:, 2:]).sum())


def correspondences(camera):
    return int((np.asarray(camera.camera.GetCorrespondMap())[..., 0] >= 0).sum())


# Each option moved from its default (base: other fields set for the case),
# a measure of the data, and whether the option makes it smaller.
OPTION_CASES = [
    ("smoothness", "x1", {}, {"smoothness": PyTarn.SmoothnessLevel_Strong}, "noise", "less"),
    ("smoothness weak", "x1", {}, {"smoothness": PyTarn.SmoothnessLevel_Weak}, "noise", "less"),
    ("smooth_sigma", "x1", {"smoothness": PyTarn.SmoothnessLevel_Weak}, {"smooth_sigma": 0.5}, "noise", "more"),
    ("bilateral_filter_kernal_size", "x1", {}, {"bilateral_filter_kernal_size": 7}, "noise", "less"),
    ("use_auto_bilateral_filter", "x1", {"bilateral_filter_kernal_size": 7, "bilateral_filter_depth_sigma": 0.04,
                                          "bilateral_filter_space_sigma": 1.0},
     {"use_auto_bilateral_filter": False}, "noise", "more"),
    ("bilateral_filter_depth_sigma", "x1", {"bilateral_filter_kernal_size": 7, "use_auto_bilateral_filter": False,
                                            "bilateral_filter_space_sigma": 2.0, "bilateral_filter_depth_sigma": 0.03},
     {"bilateral_filter_depth_sigma": 0.5}, "noise", "less"),
    ("bilateral_filter_space_sigma", "x1", {"bilateral_filter_kernal_size": 7, "use_auto_bilateral_filter": False,
                                            "bilateral_filter_depth_sigma": 0.5},
     {"bilateral_filter_space_sigma": 0.3}, "noise", "more"),
    ("phase_filter_range", "x1", {}, {"phase_filter_range": 100}, "stray", "less"),
    ("filter_range", "x1", {}, {"filter_range": 1}, "stray", "less"),
    ("edge_noise_reduction_threshold", "x2", {}, {"edge_noise_reduction_threshold": 10}, "stray", "less"),
    ("reflection_filter_threshold", "x1", {}, {"reflection_filter_threshold": 255}, "groove points", "less"),
    ("capture_mode AntiInterReflection", "x1", {}, {"capture_mode": PyTarn.CaptureMode_AntiInterReflection},
     "groove bias", "less"),
    ("capture_mode Ultra", "x1", {}, {"capture_mode": PyTarn.CaptureMode_Ultra}, "noise", "less"),
    ("capture_mode Fast", "x1", {}, {"capture_mode": PyTarn.CaptureMode_Fast}, "noise", "more"),
    ("capture_mode SwingLineScan", "x1", {}, {"capture_mode": PyTarn.CaptureMode_SwingLineScan}, "noise", "less"),
    ("scan_times", "x1", {}, {"scan_times": 4}, "noise", "less"),
    ("exposure_time_3d", "x1", {}, {"exposure_time_3d": 3}, "noise", "more"),
    ("calc_normal_radius", "x1", {"calc_normal": True}, {"calc_normal_radius": 8}, "normal error", "less"),
    ("pointcloud_completion", "x2", {"confidence_threshold": 0.5}, {"pointcloud_completion": True}, "small holes",
     "less"),
    ("projector_color", "x2", {}, {"projector_color": PyTarn.ProjectorColor_White}, "noise", "less"),
    ("correspond2d", "x2", {"confidence_threshold": 0.9}, {"correspond2d": True}, "correspondences", "more"),
    ("confidence_threshold", "x1", {}, {"confidence_threshold": 0.8}, "points", "less"),
]


@pytest.mark.parametrize("name, which, base, moved, measure, direction", OPTION_CASES,
                         ids=[case[0] for case in OPTION_CASES])
def test_each_option_moves_the_data_as_a_device_would(request, truth, name, which, base, moved, measure, direction):
    camera = request.getfixturevalue(which)
    noisy = measure not in ("groove points", "groove bias")

    def measured(fields):
        points, normals = camera.capture(noise=noisy, **fields)
        return {
            "noise": lambda: noise(points, truth),
            "stray": lambda: stray(points, truth),
            "groove points": lambda: groove_points(points),
            "groove bias": lambda: abs(groove_bias(points)),
            "normal error": lambda: normal_error_degrees(points, normals, truth),
            "points": lambda: int(valid(points).sum()),
            "small holes": lambda: small_holes(points),
            "correspondences": lambda: correspondences(camera),
        }[measure]()

    before, after = measured(base), measured(dict(base, **moved))
    if direction == "less":
        assert after < before * 0.9, (measure, before, after)
    else:
        assert after > before * 1.05, (measure, before, after)


def test_refused_values_name_their_field(device, x2):
    opts = x2.options(projector_color=PyTarn.ProjectorColor_Red)  # the device has Blue and White
    assert x2.camera.Capture(opts) is False and PyTarn.GetLastError() == INVALID_ARGUMENT
    assert "projector_color" in PyTarn.GetLastErrorMessage()
    assert x2.camera.Capture(x2.options(projector_color=PyTarn.ProjectorColor_White))
    opts = x2.options(capture_mode=PyTarn.CaptureMode_FixedLineScan)
    assert x2.camera.Capture(opts) is False and "StartFixedLineScan" in PyTarn.GetLastErrorMessage()
    opts = x2.options(line_scanner_min_distance=900, line_scanner_max_distance=800)
    assert x2.camera.StartFixedLineScan(opts) is False and PyTarn.GetLastError() == INVALID_ARGUMENT
    assert "line_scanner_min_distance" in PyTarn.GetLastErrorMessage()


def test_coordinate_select_picks_the_frame_it_names(x1, truth):
    transform = PyTarn.X1_CustomTransformOptions()
    transform.coordinate_select = PyTarn.X1CustomTransformCoordinate.CoordinateSelect_CaliBoard
    assert x1.camera.SetCustomTransformation(transform)
    try:
        points, _ = x1.capture(noise=False)
    finally:
        assert x1.camera.SetCustomTransformation(PyTarn.X1_CustomTransformOptions())
    # In the board's frame its surface is z = 0 and its circles lie within
    # the 7 x 5 grid of 20 mm around the origin.
    on_board = valid(points) & (np.abs(points[..., 0]) < 70) & (np.abs(points[..., 1]) < 50)
    assert on_board.sum() > 500
    assert np.abs(points[..., 2][on_board]).max() < 1e-6


def test_normals_do_not_depend_on_the_frame_of_the_points(x2):
    """Estimated normals turn with the points when another camera's frame is
    asked for: the estimate follows the surface, not the frame's axes."""
    _, in_left = x2.capture(noise=False, calc_normal=True)
    _, in_right = x2.capture(noise=False, calc_normal=True, transform_to_camera=PyTarn.CameraID_Right)
    ok, right_to_left = x2.camera.GetExtrinsicMatrix(PyTarn.CameraID_Right)
    assert ok
    rotation = np.linalg.inv(np.array(right_to_left, float).reshape(4, 4))[:3, :3]
    assert np.abs(in_left @ rotation.T - in_right).max() < 1e-5


def test_line_array_shift_ripples_across_columns(x1, truth):
    points, _ = x1.capture(capture_mode=PyTarn.CaptureMode_LineArrayShift)
    both = interior(truth) & valid(points)
    error = np.where(both, points[..., 2] - truth[..., 2], np.nan)
    profile = np.nanmedian(error, axis=0)  # per column: the ripple outlives the noise
    columns = np.arange(W)
    ok = ~np.isnan(profile)
    wave = np.sin(2 * np.pi * columns / 24.0)
    assert np.corrcoef(profile[ok], wave[ok])[0, 1] > 0.5


def test_physical_effects_show_with_their_figures(x1, truth):
    noisy, _ = x1.capture()
    both = valid(noisy) & valid(truth)
    error = noisy[..., 2] - truth[..., 2]
    # Noise at 800 mm, X1, Normal mode: tenths of a millimetre.
    assert 0.02 < noise(noisy, truth) < 0.15
    # Correlated phase noise: neighbouring pixels share much of their error.
    plane = interior(truth) & both
    left, right = error[:, :-1][plane[:, :-1] & plane[:, 1:]], error[:, 1:][plane[:, :-1] & plane[:, 1:]]
    keep = (np.abs(left) < 1) & (np.abs(right) < 1)
    assert np.corrcoef(left[keep], right[keep])[0, 1] > 0.2
    # Decoding outliers on smooth surfaces, and mixed pixels at depth edges:
    # neither without the instrument's artefacts.
    assert (np.abs(error[plane]) > 4).sum() >= 1
    edges = both & ~interior(truth)
    assert (np.abs(error[edges]) > 2).sum() > 10
    assert stray(truth, truth) == 0
    # Inter-reflection in the groove (physics: with the artefacts off too):
    # Normal mode measures the walls near the crease about a millimetre deep.
    assert 0.3 < groove_bias(truth) < 2.0


def test_glossy_highlight_saturates_and_drops_points(x1, truth):
    os.environ["TARN_SIM_NOISE"] = "0"
    assert x1.camera.Capture(x1.options(exposure_time_3d=20, exposure_time_2d=20))
    image = x1.camera.GetImage()
    grey = np.array(image)
    PyTarn.ImageDestroy(image)
    cloud = x1.camera.GetPointMap()
    points = np.array(cloud)
    PyTarn.PointMapDestroy(cloud)
    on_sphere = valid(truth) & (np.abs(np.linalg.norm(truth - SPHERE[0], axis=2) - SPHERE[1]) < 1.0)
    glare = on_sphere & (grey >= 255)
    assert glare.sum() > 3  # the highlight
    assert not valid(points)[glare].any()  # saturated: no phase, no point
    dim, _ = x1.capture(noise=False, exposure_time_3d=3)
    assert valid(dim)[glare].sum() > glare.sum() // 2  # a short exposure measures it


def test_falloff_and_warm_up_drift(system_with_devices, sim, x1, truth):
    # A cold device (its first capture since power-up) measures long; the
    # same scene and lens as PHYS, so PHYS's truth holds.
    cold = Camera(PyTarn.SystemFindDevice("COLD"), PyTarn.X1)
    first, _ = cold.capture()
    for _ in range(60):
        warm, _ = cold.capture()
    cold.close()
    biases = []
    for points in (first, warm):
        both = interior(truth) & valid(points)
        biases.append(np.median(points[..., 2][both] - truth[..., 2][both]))
    assert 0.1 < biases[0] < 0.3 and abs(biases[1]) < 0.03, biases
    # The projector's light falls with the square of the distance: stepped
    # back 300 mm, the plane's image holds about half the light.
    os.environ["TARN_SIM_NOISE"] = "0"
    brightness = []
    for back in (0.0, 300.0):
        pose = np.eye(4)
        pose[2, 3] = -back
        sim.set_device_pose("PHYS", pose)
        assert x1.camera.Capture(x1.options(use_projector_capturing_2d_image=True))
        image = x1.camera.GetImage()
        brightness.append(np.median(np.array(image)[200:, :].astype(float)))
        PyTarn.ImageDestroy(image)
    sim.set_device_pose("PHYS", np.eye(4))
    assert 0.5 < brightness[1] / brightness[0] < 0.7, brightness


def test_shot_noise_grows_with_the_grey_level(x1):
    os.environ["TARN_SIM_NOISE"] = "1"
    images = []
    for _ in range(2):
        assert x1.camera.Capture2D()
        image = x1.camera.GetImage()
        images.append(np.array(image).astype(float))
        PyTarn.ImageDestroy(image)
    level = (images[0] + images[1]) / 2
    spread = np.abs(images[0] - images[1])
    dark, bright = (level > 20) & (level < 60), (level > 150) & (level < 240)
    assert spread[bright].mean() > 1.5 * spread[dark].mean()


def test_the_scene_fits_the_working_range(system_with_devices):
    os.environ["TARN_SIM_NOISE"] = "1"
    seen = {}
    for serial in ("FAR", "OUT", "EDGE"):
        camera = PyTarn.X1.Create(PyTarn.SystemFindDevice(serial))
        assert camera.Open()
        assert camera.Capture(), PyTarn.GetLastErrorMessage()
        cloud, image = camera.GetPointMap(), camera.GetImage()
        points = np.array(cloud)
        seen[serial] = valid(points).mean()
        if serial == "FAR":
            # In the middle of its range (2250 mm), with board and markers
            # twice the size: the tools still work there.
            assert abs(np.median(points[..., 2][valid(points)]) - 2250) < 100
            result, _, _, mean, largest = PyTarn.TestAccuracy(image, cloud, 5, 7, 40.0)
            assert result == 35, PyTarn.GetLastErrorMessage()
            assert largest < 1.5
            assert len(PyTarn.DetectCodedCircleMarker(image, PyTarn.CodedCircleMarkerType())) >= 8
        PyTarn.PointMapDestroy(cloud)
        PyTarn.ImageDestroy(image)
        camera.Close()
        PyTarn.X1.Destroy(camera)
    assert seen["FAR"] > 0.8
    assert seen["OUT"] < 0.05  # far outside: defocused past decoding
    assert 0.1 < seen["EDGE"] < seen["FAR"]  # a little outside: fewer


def test_device_state_governs_captures(device, x1):
    camera = x1.camera
    assert camera.GetProtectiveCoverStatus() == (True, PyTarn.ProtectiveCoverStatus.ProtectiveCoverStatus_Open)
    assert camera.CloseProtectiveCover()
    try:
        assert camera.Capture() is False and PyTarn.GetLastError() == WRONG_STATE
        assert "protective cover is closed" in PyTarn.GetLastErrorMessage()
        # The cover is the device's: another camera object sees it closed.
        camera.Close()
        other = PyTarn.X2.Create(device)
        assert other.Open()
        status = other.GetProtectiveCoverStatus()[1]
        other.Close()
        PyTarn.X2.Destroy(other)
        assert status == PyTarn.ProtectiveCoverStatus.ProtectiveCoverStatus_Closed
        assert camera.Open()
    finally:
        assert camera.OpenProtectiveCover()
    # A 3D capture without its image leaves none of an earlier capture.
    assert camera.Capture()
    assert camera.Capture(x1.options(enable_2d_in_capture=False))
    assert camera.GetImage().IsValid() is False and PyTarn.GetLastError() == WRONG_STATE
    assert "enable_2d_in_capture" in PyTarn.GetLastErrorMessage()
    assert camera.Capture2D()
    image = camera.GetImage()
    assert image.IsValid()
    PyTarn.ImageDestroy(image)


def test_fixed_line_scan_honours_its_laser(x2, truth):
    camera = x2.camera

    def scan(**fields):
        opts = x2.options(line_scanner_scan_time_ms=1, **fields)
        assert camera.StartFixedLineScan(opts), PyTarn.GetLastErrorMessage()
        try:
            # While it runs, the device takes no other capture.
            assert camera.Capture() is False and "fixed line scan is running" in PyTarn.GetLastErrorMessage()
            assert camera.Capture2D(PyTarn.CameraID_Left) is False and PyTarn.GetLastError() == WRONG_STATE
            time.sleep(0.01)
            cloud = camera.GetFixedLineScanPointMap()
            points = np.array(cloud)
            PyTarn.PointMapDestroy(cloud)
        finally:
            assert camera.StopFixedLineScan()
        return points

    plain = scan()
    assert valid(plain).mean() > 0.5
    limited = scan(line_scanner_min_distance=790, line_scanner_max_distance=805)
    z = limited[..., 2][valid(limited)]
    assert z.size > 1000 and z.min() >= 790 * 0.99 and z.max() <= 805 * 1.01
    assert valid(scan(line_scanner_exposure_time_us=5)).sum() < 0.8 * valid(plain).sum()
    assert valid(scan(line_scanner_brightness_threshold=150)).sum() < 0.8 * valid(plain).sum()
    # The laser moved along the baseline casts other shadows.
    moved = scan(line_scanner_laser_position=0)
    assert (valid(moved) != valid(plain)).sum() > 200


def test_bandwidth_paces_the_transfer_in_real_time(x1, monkeypatch):
    monkeypatch.setenv("TARN_SIM_REALTIME", "1")
    opts = x1.options(exposure_time_3d=3, exposure_time_2d=3)
    spent = []
    for ratio in (1.0, 0.02):
        assert x1.camera.SetBandwidth(ratio)
        start = time.perf_counter()
        assert x1.camera.Capture(opts)
        spent.append(time.perf_counter() - start)
    assert x1.camera.SetBandwidth(1.0)
    # 320 x 256 points and image over USB at 2 % of 400 MB/s: about 0.1 s more.
    assert spent[1] - spent[0] > 0.08, spent
