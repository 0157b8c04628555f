"""Capturing from the virtual cameras through the module: the typical road
of a capture in both modes, results as numpy views, calibration consistent
with the data, and the lock released while the camera works."""
import json
import threading
import time

import numpy as np
import pytest

import PyTarn
import tarn.sim
from pinhole import project
from scene_meshes import box, pose
from tarn_constants import WRONG_STATE, BUSY


@pytest.fixture
def device(configure_devices, monkeypatch):
    monkeypatch.setenv("TARN_SIM_NOISE", "0")
    configure_devices([{"serial": "CAM-1", "width": 320, "height": 256, "color": True, "extra": True}])
    return PyTarn.SystemFindDevice("CAM-1")


@pytest.fixture
def x1(device):
    camera = PyTarn.X1.Create(device)
    assert camera.Open(), PyTarn.GetLastErrorMessage()
    yield camera
    camera.Close()
    PyTarn.X1.Destroy(camera)


def test_x1_capture_road(x1):
    opts = PyTarn.X1_CaptureOptions()
    opts.calc_normal = True
    assert x1.Capture(opts), PyTarn.GetLastErrorMessage()
    point_map, image = x1.GetPointMap(), x1.GetImage()
    try:
        points = np.asarray(point_map)
        assert points.shape == (256, 320, 3)
        valid = points[..., 2] > 0
        assert valid.mean() > 0.5  # most of the scene is seen
        assert 500 < np.median(points[valid][:, 2]) < 1000
        assert np.asarray(image).shape == (256, 320, 3) and image.GetType() == PyTarn.BGR8
        assert point_map.GetNormalDataPtr().IsValid()
        depth = np.asarray(x1.GetDepthMap())
        assert np.allclose(depth[valid], points[valid][:, 2])
        assert np.asarray(x1.GetConfidenceMap()).shape == (256, 320)

        ok, intrinsics, distortion = x1.GetIntrinsicParameters()
        assert ok and len(intrinsics) == 9 and len(distortion) == 5
        rows, cols = np.nonzero(valid)
        pixels = project(np.array(intrinsics, float), np.array(distortion, float), points[rows, cols])
        assert np.abs(pixels - np.stack([cols, rows], axis=1)).max() < 0.05
    finally:
        PyTarn.PointMapDestroy(point_map)
        PyTarn.ImageDestroy(image)


def test_x2_capture_with_correspondence(device):
    camera = PyTarn.X2.Create(device=device)
    assert camera.Open()
    try:
        assert camera.Capture()
        points = np.asarray(camera.GetPointMap())
        correspondence = np.asarray(camera.GetCorrespondMap())
        assert correspondence.shape == (256, 320, 2)
        matched = correspondence[..., 0] >= 0
        assert matched.mean() > 0.3
        assert np.asarray(camera.GetImage(PyTarn.CameraID_Right)).shape[:2] == (256, 320)
        ok, extrinsic = camera.GetExtrinsicMatrix(PyTarn.CameraID_Right)
        assert ok and abs(extrinsic[3] - 100) < 20  # the right camera sits about 100 mm to the side
        assert points.shape == (256, 320, 3)
    finally:
        camera.Close()
        PyTarn.X2.Destroy(camera)


def test_states_and_exclusive_use(device):
    camera = PyTarn.X1.Create(device)
    assert camera.Capture() is False and PyTarn.GetLastError() == WRONG_STATE  # not open yet
    assert camera.Open()
    other = PyTarn.X2.Create(device)
    assert other.Open() is False and PyTarn.GetLastError() == BUSY
    camera.Close()
    assert other.Open()
    other.Close()
    PyTarn.X2.Destroy(other)
    PyTarn.X1.Destroy(camera)
    assert camera.IsValid() is False  # the handle in the object was emptied by the library


def test_capture_settings_are_checked(x1):
    opts = PyTarn.X1_CaptureOptions()
    ok, low, high = x1.GetExposureTimeRange()
    opts.exposure_time_3d = high + 1
    assert x1.Capture(opts) is False
    assert "exposure" in PyTarn.GetLastErrorMessage()


def test_capture_2d_without_options_keeps_the_camera_settings(device, tmp_path):
    """Capture2D() captures with the settings in use and leaves them as they
    are; given a record, it uses and keeps that record, as Capture does."""
    loaded = str(tmp_path / "loaded.json")
    for camera_class, options_class, capture_2d in (
            (PyTarn.X1, PyTarn.X1_CaptureOptions, lambda camera, *opts: camera.Capture2D(*opts)),
            (PyTarn.X2, PyTarn.X2_CaptureOptions, lambda camera, *opts: camera.Capture2D(PyTarn.CameraID_Left,
                                                                                         *opts))):
        camera = camera_class.Create(device)
        assert camera.Open()
        options = options_class()
        options.exposure_time_3d = 50
        assert camera.Capture(options) and camera.SaveSettingToFile(loaded)
        assert camera.Capture(options_class())  # back to the defaults
        assert camera.LoadSettingFromFile(loaded)
        assert capture_2d(camera), PyTarn.GetLastErrorMessage()
        assert camera.Capture()
        assert kept_exposure(camera, tmp_path) == 50
        assert capture_2d(camera, options_class())
        assert kept_exposure(camera, tmp_path) == 11
        camera.Close()
        camera_class.Destroy(camera)


def kept_exposure(camera, tmp_path):
    path = tmp_path / "kept.json"
    assert camera.SaveSettingToFile(str(path))
    return json.loads(path.read_text())["capture_options"]["exposure_time_3d"]


@pytest.mark.parametrize("camera_class, options_class", [(PyTarn.X1, PyTarn.X1_CaptureOptions),
                                                          (PyTarn.X2, PyTarn.X2_CaptureOptions)])
def test_a_camera_given_no_options_captures_as_a_default_record(configure_devices, monkeypatch, tmp_path,
                                                               camera_class, options_class):
    """Before any options, Capture() runs with the settings a default record
    gives (those its settings file reports), filters included: thin rods
    before the cell stand out from their neighbours as single columns,
    which X2's edge noise reduction removes."""
    monkeypatch.setenv("TARN_SIM_NOISE", "0")
    configure_devices([{"serial": "RODS", "width": 160, "height": 128}])
    cell_from_device = np.asarray(tarn.sim.device_pose("RODS")).reshape(4, 4)
    rod = box(tmp_path, "rod.stl", (3.0, 400.0, 2.0))
    for number, x in enumerate(np.linspace(-150.0, 150.0, 9)):
        tarn.sim.add_object("RODS", number + 1, str(rod), cell_from_device @ pose(x=x, z=500.0))

    camera = camera_class.Create(PyTarn.SystemFindDevice("RODS"))
    assert camera.Open()
    try:
        maps = []
        for options in ((), (options_class(),)):
            assert camera.Capture(*options), PyTarn.GetLastErrorMessage()
            point_map = camera.GetPointMap()
            maps.append(np.array(point_map))
            PyTarn.PointMapDestroy(point_map)
        assert np.array_equal(maps[0], maps[1])
    finally:
        camera_class.Destroy(camera)


def test_other_threads_run_while_capturing(x1):
    # A pure-Python counter keeps running while the camera captures.
    counts = []
    stop = threading.Event()

    def count():
        n = 0
        while not stop.is_set():
            n += 1
        counts.append(n)

    counter = threading.Thread(target=count)
    counter.start()
    start = time.perf_counter()
    for _ in range(3):
        x1.Capture()
    elapsed = time.perf_counter() - start
    stop.set()
    counter.join()
    assert counts[0] > 1000 * elapsed  # far more than a thread starved of the lock would manage
