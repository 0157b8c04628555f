"""What the virtual cameras measure, against the scene's ground truth: every
capture option moves the data the way a device's would (one table), each
physical effect shows with its figure (another table), noise is independent
yet reproducible, and the device's state (warm-up, cover, line scan, 2D
image) governs what a capture gives. Ground truth is a capture with
TARN_SIM_NOISE=0, which is exact where no physics of the scene intervenes;
noise is the robust deviation of the difference of two captures / sqrt(2),
so what every capture of a device shares (its systematic error) drops out."""
import json
import os
import subprocess
import sys
import textwrap
import time

import numpy as np
import pytest

import PyTarn
from open_camera import OpenCamera
from tarn_constants import INVALID_ARGUMENT, WRONG_STATE

W, H = 320, 256
MODES = ["Fast", "Normal", "Ultra", "Robust", "AntiInterReflection", "SwingLineScan", "FixedLineScan",
         "LineArrayShift"]
WARM = 3600  # seconds a device has been on before SystemInit: warm from the start
DEVICES = [
    {"serial": "PHYS", "width": W, "height": H, "protective_cover": True, "capture_modes": MODES,
     "projector_colors": ["Blue", "White"], "warm_up_s": WARM},
    {"serial": "COLD", "width": W, "height": H},  # captured by one test only: it warms up there
    # Two devices of one model, and one of the metrology class.
    {"serial": "TWIN-1", "width": W, "height": H, "warm_up_s": WARM},
    {"serial": "TWIN-2", "width": W, "height": H, "warm_up_s": WARM},
    {"serial": "METRO", "width": W, "height": H, "accuracy_class": "metrology", "warm_up_s": WARM},
    # Enough pixels to resolve the board's circles at 2250 mm.
    {"serial": "FAR", "width": 960, "height": 768, "working_distance_mm": [1500, 3000]},
    {"serial": "OUT", "width": W, "height": H, "working_distance_mm": [300, 1500], "scene_distance": 3000},
    {"serial": "EDGE", "width": W, "height": H, "working_distance_mm": [300, 1500], "scene_distance": 1700},
    # OUT's scene, inside the working range.
    {"serial": "DEEP", "width": W, "height": H, "working_distance_mm": [1500, 4000], "scene_distance": 3000},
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
        for name in ("TARN_SIM_SEED", "TARN_SIM_REALTIME"):  # the default noise and clock
            patch.delenv(name, raising=False)
        PyTarn.SystemShutdown()
        assert PyTarn.SystemInit(), PyTarn.GetLastErrorMessage()
        yield
        PyTarn.SystemShutdown()


class Camera(OpenCamera):
    """An open camera of the device; capture() returns the point map (and
    normals) as arrays, image() a 2D capture's grey levels."""

    def capture(self, noise=True, **fields):
        with pytest.MonkeyPatch.context() as patch:
            patch.setenv("TARN_SIM_NOISE", "1" if noise else "0")
            assert self.camera.Capture(self.options(**fields)), PyTarn.GetLastErrorMessage()
        cloud = self.camera.GetPointMap()
        points = np.array(cloud)
        normals = np.array(cloud.GetNormalDataPtr())
        PyTarn.PointMapDestroy(cloud)
        return points, normals

    def image(self, noise=True, **fields):
        with pytest.MonkeyPatch.context() as patch:
            patch.setenv("TARN_SIM_NOISE", "1" if noise else "0")
            assert self.camera.Capture2D(self.options(**fields)), PyTarn.GetLastErrorMessage()
        image = self.camera.GetImage()
        grey = np.array(image).astype(float)
        PyTarn.ImageDestroy(image)
        return grey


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
    made.use(PyTarn.X1)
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


def robust_sigma(values):
    return 1.4826 * np.median(np.abs(values - np.median(values)))


def noise(first, second, mask):
    """Depth noise (mm) where `mask` holds: the robust deviation of the
    difference of two captures / sqrt(2)."""
    both = mask & valid(first) & valid(second)
    return robust_sigma(first[..., 2][both] - second[..., 2][both]) / np.sqrt(2.0)


def capture_noise(camera, truth, **fields):
    """Depth noise on smooth surfaces of two captures with these options."""
    return noise(camera.capture(**fields)[0], camera.capture(**fields)[0], interior(truth))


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
            "stray": lambda: stray(points, truth),
            "groove points": lambda: groove_points(points),
            "groove bias": lambda: abs(groove_bias(points)),
            "normal error": lambda: normal_error_degrees(points, normals, truth),
            "points": lambda: int(valid(points).sum()),
            "small holes": lambda: small_holes(points),
            "correspondences": lambda: correspondences(camera),
        }[measure]()

    if measure == "noise":
        # On the pixels measured with both settings: a setting that drops
        # points (saturated ones, say) does not move the figure by itself.
        pairs = [[camera.capture(**fields)[0] for _ in range(2)] for fields in (base, dict(base, **moved))]
        mask = interior(truth) & np.all([valid(points) for pair in pairs for points in pair], axis=0)
        before, after = (noise(first, second, mask) for first, second in pairs)
    else:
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
    # Against a Normal capture: what every capture of the device shares (its
    # systematic error) drops out, the ripple stays.
    points, _ = x1.capture(capture_mode=PyTarn.CaptureMode_LineArrayShift)
    normal, _ = x1.capture()
    both = interior(truth) & valid(points) & valid(normal)
    error = np.where(both, points[..., 2] - normal[..., 2], np.nan)
    profile = np.nanmedian(error, axis=0)  # per column: the ripple outlives the noise
    columns = np.arange(W)
    ok = ~np.isnan(profile)
    wave = np.sin(2 * np.pi * columns / 24.0)
    assert np.corrcoef(profile[ok], wave[ok])[0, 1] > 0.5


def test_physical_effects_show_with_their_figures(x1, truth):
    noisy, _ = x1.capture()
    again, _ = x1.capture()
    both = valid(noisy) & valid(truth)
    error = noisy[..., 2] - truth[..., 2]
    # Noise at 800 mm, X1, Normal mode: tenths of a millimetre.
    assert 0.02 < noise(noisy, again, interior(truth)) < 0.15
    # Correlated phase noise: neighbouring pixels share much of their noise.
    plane = interior(truth) & both & valid(again)
    difference = noisy[..., 2] - again[..., 2]
    pairs = plane[:, :-1] & plane[:, 1:]
    left, right = difference[:, :-1][pairs], difference[:, 1:][pairs]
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


def noise_correlation(first, second, mask):
    """Correlation of the noise of two pairs of captures: each pair's
    difference, so what every capture of a device shares drops out."""
    both = mask & valid(first[0]) & valid(first[1]) & valid(second[0]) & valid(second[1])
    a, b = first[1][..., 2][both] - first[0][..., 2][both], second[1][..., 2][both] - second[0][..., 2][both]
    keep = (np.abs(a) < 1) & (np.abs(b) < 1)
    return np.corrcoef(a[keep], b[keep])[0, 1]


# Two pairs of captures, each from a new camera object: (serial,
# TARN_SIM_SEED) of the first and of the second.
INDEPENDENT_NOISE = [
    ("a new camera object continues its device's stream", ("TWIN-1", None), ("TWIN-1", None)),
    ("another device of the same model", ("TWIN-1", None), ("TWIN-2", None)),
    ("TARN_SIM_SEED gives the run noise of its own", ("TWIN-1", None), ("TWIN-1", "20417")),
]


@pytest.mark.parametrize("first, second", [case[1:] for case in INDEPENDENT_NOISE],
                         ids=[case[0] for case in INDEPENDENT_NOISE])
def test_noise_is_independent_between_captures_objects_and_devices(system_with_devices, truth, monkeypatch, first,
                                                                   second):
    def pair(serial, run_seed):
        if run_seed is None:
            monkeypatch.delenv("TARN_SIM_SEED", raising=False)
        else:
            monkeypatch.setenv("TARN_SIM_SEED", run_seed)
        camera = Camera(PyTarn.SystemFindDevice(serial), PyTarn.X1)
        taken = camera.capture()[0], camera.capture()[0]
        camera.close()
        return taken

    assert abs(noise_correlation(pair(*first), pair(*second), interior(truth))) < 0.1


REPEATED_RUN = textwrap.dedent("""
    import hashlib
    import numpy
    import PyTarn
    assert PyTarn.SystemInit(), PyTarn.GetLastErrorMessage()
    camera = PyTarn.X1.Create(PyTarn.SystemFindDevice("RUN"))
    assert camera.Open(), PyTarn.GetLastErrorMessage()
    digest = hashlib.sha256()
    for _ in range(2):
        assert camera.Capture(), PyTarn.GetLastErrorMessage()
        cloud, image = camera.GetPointMap(), camera.GetImage()
        digest.update(numpy.asarray(cloud).tobytes())
        digest.update(numpy.asarray(image).tobytes())
        PyTarn.PointMapDestroy(cloud)
        PyTarn.ImageDestroy(image)
    print(digest.hexdigest())
""")


def test_the_same_configuration_and_seed_repeat_a_run_in_any_process(tmp_path):
    def run(run_seed=None, **keys):
        path = tmp_path / "devices.json"
        path.write_text(json.dumps({"devices": [dict({"serial": "RUN", "width": 160, "height": 128}, **keys)]}))
        environment = dict(os.environ, TARN_SIM_DEVICES=str(path), TARN_SIM_NOISE="1")
        environment.pop("TARN_SIM_SEED", None)
        if run_seed is not None:
            environment["TARN_SIM_SEED"] = run_seed
        child = subprocess.run([sys.executable, "-c", REPEATED_RUN], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               universal_newlines=True, env=environment, timeout=300)
        assert child.returncode == 0, child.stderr
        return child.stdout.strip()

    default = run()
    assert run() == default  # the fixed default seed
    seeded = run("5")
    assert run("5") == seeded != default
    assert run(seed=5) not in (default, seeded)  # the device's own seed


def sharpness(grey):
    """The steepest grey-level steps across columns, over the image's level."""
    return np.percentile(np.abs(np.diff(grey, axis=1)), 99) / max(1.0, np.percentile(grey, 90))


def steps(truth):
    """Each pixel's largest depth step to a 4-neighbour beyond what its
    surface's slope explains: the jump to the neighbour, or its departure
    from the line through the pixel and the opposite neighbour."""
    z = np.where(valid(truth), truth[..., 2], np.nan)
    step = np.zeros(z.shape)
    for axis, shift in ((0, 1), (0, -1), (1, 1), (1, -1)):
        across, opposite = np.roll(z, shift, axis), np.roll(z, -shift, axis)
        rise = across - z
        bend = np.where(np.isfinite(opposite), rise - (z - opposite), rise)
        gap = np.fmin(np.abs(rise), np.abs(bend))
        step = np.fmax(step, np.where(np.isfinite(gap), gap, 0))
    step[[0, -1], :] = 0  # np.roll wraps around
    step[:, [0, -1]] = 0
    return step


def gain_against_exposure(request):
    """A quarter of the exposure made up by +12 dB gain: a quarter of the photons."""
    x1, truth = request.getfixturevalue("x1"), request.getfixturevalue("truth")
    return capture_noise(x1, truth, exposure_time_3d=3, gain_3d=12.04) / capture_noise(x1, truth, exposure_time_3d=12)


def gamma_against_none(request):
    x1, truth = request.getfixturevalue("x1"), request.getfixturevalue("truth")
    return capture_noise(x1, truth, gamma_3d=2.0) / capture_noise(x1, truth)


def systematic_error(serial):
    """RMS over the field, relative to the distance, of the mean of eight
    captures' error in 16-pixel blocks: what the noise leaves once averaged."""
    def measure(request):
        truth = request.getfixturevalue("truth")  # PHYS's: the same scene and lens
        camera = Camera(PyTarn.SystemFindDevice(serial), PyTarn.X1)
        depths = np.stack([camera.capture()[0][..., 2] for _ in range(8)])
        camera.close()
        error = np.where(np.all(depths > 0, axis=0) & interior(truth), depths.mean(axis=0) - truth[..., 2], np.nan)
        blocks = [np.nanmedian(error[r:r + 16, c:c + 16]) for r in range(0, H, 16) for c in range(0, W, 16)
                  if np.isfinite(error[r:r + 16, c:c + 16]).sum() > 100]
        return np.sqrt(np.mean(np.square(blocks))) / 800.0
    return measure


def vignetting_at_the_corners(request):
    """Ambient light alone on the bare plane: corners against the centre."""
    x1, truth = request.getfixturevalue("x1"), request.getfixturevalue("truth")
    grey = x1.image(noise=False, use_projector_capturing_2d_image=False, exposure_time_2d=100)
    plane = np.abs(truth[..., 2] - 800.0) < 3

    def patch(row, column, size=24):
        window = (slice(row, row + size), slice(column, column + size))
        return np.median(grey[window][plane[window]])

    corners = [patch(0, 0), patch(0, W - 24), patch(H - 24, 0), patch(H - 24, W - 24)]
    return np.mean(corners) / patch(H // 2 - 12, W // 2 - 12)


def noise_on_the_correlation_lattice(request):
    """Noise at the correlated field's lattice points against elsewhere."""
    x1, truth = request.getfixturevalue("x1"), request.getfixturevalue("truth")
    rows, columns = np.indices((H, W))
    lattice = (rows % 12 == 0) & (columns % 12 == 0)
    on, off = [], []
    for _ in range(6):
        first, second = x1.capture()[0], x1.capture()[0]
        on.append(noise(first, second, interior(truth) & lattice))
        off.append(noise(first, second, interior(truth) & ~lattice))
    return np.mean(on) / np.mean(off)


def outlier_jumps_x2_against_x1(request):
    """A misread code word jumps whole stripe periods, whose depth halves
    with X2's twice as long baseline."""
    truth = request.getfixturevalue("truth")
    jumps = []
    for kind, filters_off in (("x1", {}), ("x2", {"edge_noise_reduction_threshold": 0})):
        camera = request.getfixturevalue(kind)
        depths = np.stack([camera.capture(use_auto_noise_removal=False, **filters_off)[0][..., 2] for _ in range(9)])
        have = np.all(depths > 0, axis=0) & interior(truth)
        deviation = np.abs(depths - np.median(depths, axis=0))[:, have]  # from what the captures share
        jumps.append(np.percentile(deviation[deviation > 1.5], 10))  # one period, not two
    return jumps[1] / jumps[0]


def defocused_image_against_focused(request):
    """The same scene at 3000 mm, beyond the working range and inside it."""
    request.getfixturevalue("system_with_devices")
    seen = {}
    for serial in ("OUT", "DEEP"):
        camera = Camera(PyTarn.SystemFindDevice(serial), PyTarn.X1)
        seen[serial] = sharpness(camera.image(noise=False, use_projector_capturing_2d_image=True))
        camera.close()
    return seen["OUT"] / seen["DEEP"]


def mixed_pixels_at_small_steps(which):
    """Pixels beside 3-12 mm depth steps: the share of them decoded between
    the surfaces, or their median confidence against smooth surfaces'."""
    def measure(request):
        x1, truth = request.getfixturevalue("x1"), request.getfixturevalue("truth")
        step = steps(truth)
        depths = np.stack([x1.capture(use_auto_noise_removal=False)[0][..., 2] for _ in range(5)])
        confidence = np.asarray(x1.camera.GetConfidenceMap())
        beside = (step >= 3) & (step <= 12) & np.all(depths > 0, axis=0)
        mixed = beside & (np.abs(np.median(depths, axis=0) - truth[..., 2]) > np.maximum(0.5, 0.15 * step))
        if which == "share":
            return mixed.sum() / beside.sum()
        return np.median(confidence[mixed]) / np.median(confidence[interior(truth) & (depths[-1] > 0)])
    return measure


# Each effect's figure and the range an instrument keeps it in.
INSTRUMENT_FIGURES = [
    ("gain costs photons: 3 ms + 12 dB against 12 ms, depth noise", gain_against_exposure, 1.6, 2.5),
    ("gamma_3d 2 only remaps grey levels, depth noise", gamma_against_none, 0.85, 1.15),
    ("systematic error of an industrial device, relative", systematic_error("TWIN-1"), 1e-4, 1e-3),
    ("systematic error of a metrology device, relative", systematic_error("METRO"), 0.0, 4e-5),
    ("vignetting, corner against centre", vignetting_at_the_corners, 0.5, 0.9),
    ("no lattice in the correlated noise", noise_on_the_correlation_lattice, 0.9, 1.1),
    ("outlier jumps, X2 against X1", outlier_jumps_x2_against_x1, 0.4, 0.6),
    ("image sharpness beyond the working range against inside", defocused_image_against_focused, 0.0, 0.3),
    ("mixed pixels beside 3-12 mm steps, share", mixed_pixels_at_small_steps("share"), 0.4, 1.0),
    ("mixed pixels' confidence against smooth surfaces'", mixed_pixels_at_small_steps("confidence"), 0.0, 0.85),
]


@pytest.mark.parametrize("measure, low, high", [case[1:] for case in INSTRUMENT_FIGURES],
                         ids=[case[0] for case in INSTRUMENT_FIGURES])
def test_instrument_figures_against_ground_truth(request, measure, low, high):
    figure = measure(request)
    assert low <= figure <= high, figure


def test_glossy_highlight_saturates_and_drops_points(x1, truth, monkeypatch):
    monkeypatch.setenv("TARN_SIM_NOISE", "0")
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


def test_projector_light_falls_with_the_distance(sim, x1, monkeypatch):
    # Stepped back 300 mm, the plane's image holds about half the light.
    monkeypatch.setenv("TARN_SIM_NOISE", "0")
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


def test_warm_up_follows_the_devices_clock(system_with_devices, truth):
    """A device just switched on measures long until it has warmed up,
    which takes minutes of the device's time (its captures' time on the
    device, TARN_SIM_REALTIME off), not a number of captures; it stays warm
    between Close and Open. The same scene and lens as PHYS, so PHYS's truth
    holds; the drift is measured against the warm device's own error."""
    cold = Camera(PyTarn.SystemFindDevice("COLD"), PyTarn.X1)
    plane = interior(truth)

    def bias():
        points = cold.capture()[0]
        both = plane & valid(points)
        return np.median(points[..., 2][both] - truth[..., 2][both])

    def projector():
        ok, celsius = cold.camera.GetProjectorTemperature()
        assert ok
        return celsius

    start = projector()
    first = bias()
    for _ in range(20):
        later = bias()  # 20 captures: seconds on the device
    # 24 captures of 38 s on the device (Ultra, 16 scans of 100 ms): a
    # quarter of an hour.
    for _ in range(24):
        cold.capture(capture_mode=PyTarn.CaptureMode_Ultra, scan_times=16, exposure_time_3d=100)
    warm, hot = bias(), projector()
    cold.camera.Close()
    assert cold.camera.Open()
    reopened = projector()
    cold.close()
    assert 0.15 < first - warm < 0.25, (first, warm)  # 2.5e-4 of 800 mm
    assert later - warm > 0.9 * (first - warm), (later, warm)
    assert abs(start - 25.0) < 0.1 and hot > 45.0 and reopened == hot, (start, hot, reopened)


def test_shot_noise_grows_with_the_grey_level(x1, monkeypatch):
    monkeypatch.setenv("TARN_SIM_NOISE", "1")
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


def test_the_scene_fits_the_working_range(system_with_devices, monkeypatch):
    monkeypatch.setenv("TARN_SIM_NOISE", "1")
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
    for ratio in (1.0, 0.005):
        assert x1.camera.SetBandwidth(ratio)
        start = time.perf_counter()
        assert x1.camera.Capture(opts)
        spent.append(time.perf_counter() - start)
    assert x1.camera.SetBandwidth(1.0)
    # 320 x 256 points and image over USB at 0.5 % of 400 MB/s: about 0.53 s
    # more. A capture's own computing runs beside the device's time, so the
    # transfer is made long enough to stand out from a slow machine's (a
    # sanitized build takes 0.13 s to compute this capture).
    assert spent[1] - spent[0] > 0.35, spent
