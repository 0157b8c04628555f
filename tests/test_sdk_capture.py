"""tarn's library, devices, cameras and frames on small virtual devices:
what a frame holds (views without copies, its own copies of what the camera
overwrites), what it records, the files it writes, and the faults: wrong
types, closed objects, a camera used from two threads, library failures."""
import gc
import os
import pathlib
import threading
import time
import warnings

import numpy as np
import pytest
from PIL import Image as PillowImage
from plyfile import PlyData

import PyTarn
import tarn
from conftest import SDK_COLOUR, SDK_MONO
from tarn_constants import TIMEOUT


def view_address(array):
    return array.__array_interface__["data"][0]


def test_devices_are_readable_values(library):
    devices = library.devices()
    assert [device.serial for device in devices] == ["SDK-MONO", "SDK-COLOUR"]
    mono, colour = devices
    assert repr(mono) == "Device(serial='SDK-MONO', name='Small mono', port='USB USB3-1', modes=('x1', 'x2'))"
    assert str(colour).startswith("Small colour (SDK-COLOUR) on GigE 192.168.10.")
    assert library.devices()[1] is colour  # one object a device: closing one cannot strand another
    text = colour.describe()
    assert text.startswith("Device SDK-COLOUR (Small colour)\n")
    for line in ("\n  protective cover:  yes\n", "\n  cameras:           left + right + extra\n",
                 "\n  light machine:     DHCP, MTU 1500\n"):
        assert line in text
    assert colour.info.extra_camera and tarn.CaptureMode.NORMAL in colour.info.capture_modes
    assert colour.network_config("left_camera").type == "DHCP"


@pytest.mark.parametrize("call, error, words", [
    (lambda lib: lib.camera("NO-SUCH"), tarn.NotFoundError,
     "no device 'NO-SUCH' is connected (found: SDK-MONO, SDK-COLOUR)"),
    (lambda lib: lib.camera("SDK-MONO", mode="x3"), ValueError, "mode must be one of x1, x2"),
    (lambda lib: lib.camera("SDK-MONO", camera="middle"), ValueError, "'Middle' is no CameraId"),
    (lambda lib: lib.camera(42), TypeError, "a serial number is a str"),
    (lambda lib: lib.camera("SDK-MONO", mode="x1", camera="extra"), tarn.InvalidArgumentError,
     "X1.Create(SDK-MONO) failed: X1::Create: camera 4 is not a single camera"),
])
def test_opening_a_camera_fails_with_the_reason(library, call, error, words):
    with pytest.raises(error) as raised:
        call(library)
    assert words in str(raised.value)


def test_a_device_without_the_mode_fails_at_creation(tmp_path, monkeypatch):
    path = tmp_path / "devices.json"
    path.write_text('{"devices": [{"serial": "ONLY-X1", "width": 160, "height": 128, "x2": false}]}')
    monkeypatch.setenv("TARN_SIM_DEVICES", str(path))
    PyTarn.SystemShutdown()
    with tarn.Library() as library:
        with pytest.raises(tarn.UnsupportedError) as raised:
            library.camera("ONLY-X1", mode="x2")
        assert raised.value.operation == "X2.Create(ONLY-X1)" and raised.value.code == -8
        assert "does not offer dual-camera (X2) mode" in raised.value.message
        with library.camera("ONLY-X1") as camera:  # the device stays free for the mode it has
            assert camera.capture().points.shape == (128, 160, 3)


def test_a_frame_views_its_own_library_objects_without_copies(library):
    with library.camera("SDK-MONO") as camera, camera.capture(tarn.X1Settings(calc_normal=True)) as frame:
        raw_points = np.asarray(frame.point_map.raw)
        assert view_address(frame.points) == view_address(raw_points)
        assert view_address(frame.image) == view_address(np.asarray(frame.camera_image("left").raw))
        assert view_address(frame.normals) == view_address(np.asarray(frame.point_map.raw.GetNormalDataPtr()))
        assert frame.points.shape == frame.normals.shape == (128, 160, 3) and frame.image.shape == (128, 160)
        assert frame.correspondence is None and frame.camera_image("right") is None
        valid = frame.points[..., 2] > 0
        assert valid.mean() > 0.5
        assert np.array_equal(frame.depth[valid], frame.points[..., 2][valid])  # camera frame: depth is z
        assert ((frame.confidence >= 0) & (frame.confidence <= 1)).all()


@pytest.mark.parametrize("ask_before", [True, False], ids=["asked-before", "taken-over"])
def test_a_frame_never_changes_after_a_later_capture(library, ask_before):
    with library.camera("SDK-COLOUR", mode="x2") as camera:
        first = camera.capture()
        if ask_before:
            first.depth, first.camera_image("right")
        depth_of_first = first.points[..., 2].copy()
        right_before = np.array(camera.raw.GetImage(PyTarn.CameraID_Right))  # a copy, for comparing
        # The next capture sees less (a region of interest): its maps differ.
        with camera.capture(tarn.X2Settings(roi=tarn.Roi(0, 0, 64, 64), projector_color="Blue")) as second:
            assert (second.depth > 0).sum() < (first.depth > 0).sum()
        assert np.array_equal(first.depth, depth_of_first)
        assert first.confidence.shape == (100, 160) and first.correspondence.shape == (100, 160, 2)
        assert np.array_equal(first.camera_image("right").array, right_before)
        assert first.camera_image("extra").array.shape == (100, 160, 3)
        first.close()


def test_frame_info_is_measured_on_the_host(library):
    settings = tarn.X1Settings(exposure_time_3d=20)
    with library.camera("SDK-MONO") as camera:
        before = time.time()
        with camera.capture(settings) as first, camera.capture() as second:
            pass
        settings.exposure_time_3d = 30  # the frames keep what they were captured with
    info = first.info
    assert (info.sequence, second.info.sequence) == (1, 2)
    assert before <= info.timestamp <= second.info.timestamp <= time.time()
    assert 0 < info.duration < second.info.timestamp - before + 1
    assert (info.serial, info.device, info.mode, info.camera) == ("SDK-MONO", "Small mono", "x1", tarn.CameraId.LEFT)
    assert info.settings == second.info.settings == tarn.X1Settings(exposure_time_3d=20)
    assert set(info.temperatures) == {"projector", "camera"} and 0 < info.temperatures["camera"] < 100
    assert "sequence=1" in repr(info)


def ply_grid(path):
    vertices = PlyData.read(str(path))["vertex"]
    return vertices, np.stack([vertices[axis] for axis in "xyz"], axis=-1).reshape(128, 160, 3)


@pytest.mark.parametrize("name, what, check", [
    ("cloud.ply", None, lambda frame, path: (
        {"red", "green", "blue"} <= set(ply_grid(path)[0].data.dtype.names)
        and np.array_equal(ply_grid(path)[1], frame.points))),
    ("image.png", None, lambda frame, path: np.array_equal(np.asarray(PillowImage.open(path)), frame.image)),
    ("image.pgm", None, lambda frame, path: np.array_equal(np.asarray(PillowImage.open(path)), frame.image)),
    ("depth.png", "depth", lambda frame, path: np.array_equal(
        np.asarray(PillowImage.open(path)).astype(float), np.clip(np.rint(frame.depth), 0, 65535))),
    ("depth.tiff", None, lambda frame, path: np.allclose(np.asarray(PillowImage.open(path)), frame.depth, atol=1e-4)),
    ("points.npy", None, lambda frame, path: np.array_equal(np.load(path), frame.points)),
    ("confidence.npy", "confidence", lambda frame, path: np.array_equal(np.load(path), frame.confidence)),
    ("all.npz", None, lambda frame, path: set(np.load(path).files) == {"points", "image", "depth", "confidence"}),
])
@pytest.mark.parametrize("latest", [True, False], ids=["latest", "after-another-capture"])
def test_the_suffix_decides_what_a_frame_saves(library, tmp_path, name, what, check, latest):
    with library.camera("SDK-MONO") as camera:
        frame = camera.capture()
        if not latest:
            camera.capture().close()
        path = tmp_path / name
        frame.save(path, what) if what else frame.save(str(path))  # os.PathLike and str alike
        assert check(frame, str(path))
        assert not [entry for entry in os.listdir(tmp_path) if entry.startswith(".")]  # no temporary left
        frame.close()


@pytest.mark.parametrize("name, what, error, words", [
    ("cloud.pcd", None, tarn.InvalidArgumentError, "cannot tell what to write as"),
    ("cloud", None, tarn.InvalidArgumentError, "its suffix '(none)'"),
    ("cloud.ply", "depth", ValueError, "cannot write depth as .ply; .ply holds points"),
    ("normals.npy", "normals", tarn.WrongStateError, "the frame has no normals"),
])
def test_a_frame_refuses_what_it_cannot_write(library, tmp_path, name, what, error, words):
    with library.camera("SDK-MONO") as camera, camera.capture() as frame:
        with pytest.raises(error) as raised:
            frame.save(tmp_path / name, what)
        assert words in str(raised.value)
        with pytest.raises(TypeError, match="takes a path"):
            frame.save(42)
    assert not (tmp_path / name).exists() and not [entry for entry in os.listdir(tmp_path) if entry.startswith(".")]


def test_an_interrupted_save_leaves_no_file(library, tmp_path, monkeypatch):
    target = tmp_path / "points.npy"
    target.write_bytes(b"kept")

    def interrupted_save(file, array):
        with open(file, "wb") as partial:
            partial.write(b"\x93NUMPY partial")
        raise KeyboardInterrupt

    with library.camera("SDK-MONO") as camera, camera.capture() as frame:
        monkeypatch.setattr(np, "save", interrupted_save)
        with pytest.raises(KeyboardInterrupt):
            frame.save(target)
    assert target.read_bytes() == b"kept" and not [entry for entry in os.listdir(tmp_path) if entry.startswith(".")]


def test_closed_objects_refuse_use_and_arrays_keep_their_values(library):
    camera = library.camera("SDK-MONO")
    frame = camera.capture()
    points, image = frame.points, frame.image
    expected = points.copy()
    frame.close()
    frame.close()  # again: nothing more
    [np.ones(10**6) for _ in range(20)]  # what freed memory would be handed to
    assert np.array_equal(points, expected) and image.shape == (128, 160)
    for use in (lambda: frame.points, lambda: frame.depth, lambda: frame.save("x.ply"), lambda: frame.point_map):
        with pytest.raises(tarn.ClosedError, match="the tarn.Frame is closed"):
            use()
    camera.close()
    for use in (camera.capture, lambda: camera.stream(), lambda: camera.raw, lambda: camera.resolution):
        with pytest.raises(tarn.ClosedError):
            use()
    assert isinstance(tarn.ClosedError("x", "y"), ValueError)


def test_a_camera_used_from_two_threads_is_refused(library, monkeypatch):
    monkeypatch.setenv("TARN_SIM_REALTIME", "1")  # a capture takes as long as a device's: 12 patterns of 100 ms
    with library.camera("SDK-MONO") as camera:
        results = []
        worker = threading.Thread(target=lambda: results.append(camera.capture(tarn.X1Settings(exposure_time_3d=100))))
        worker.start()
        while not camera._core.capture_lock.locked():
            time.sleep(0.001)
        with pytest.raises(tarn.BusyError, match="capturing in another thread"):
            camera.capture()
        worker.join()
        results[0].close()


def test_library_failures_raise_at_once_with_code_operation_and_message(library, sim):
    with library.camera("SDK-MONO") as camera:
        sim.fail("X1::Capture", times=1, code=TIMEOUT, message="the device did not answer")
        with pytest.raises(tarn.TimeoutError) as raised:
            camera.capture()
        error = raised.value
        assert (error.code, error.operation, error.message) == (TIMEOUT, "X1.Capture", "the device did not answer")
        assert isinstance(error, TimeoutError) and str(error) == (
            "X1.Capture failed: the device did not answer (Timeout, -11)")
        sim.fail("X1::GetPointMap", times=1)
        with pytest.raises(tarn.SimulatedError, match="X1.GetPointMap failed"):
            camera.capture()
        with camera.capture() as frame:  # the camera goes on
            sim.fail("PointMap::Save", times=1, code=-6, message="disk full")
            with pytest.raises(tarn.IoError, match="disk full"):
                frame.save("/tmp/never.ply")


@pytest.mark.parametrize("code", [-1, -2, -3, -4, -5, -6, -7, -8, -9, -10, -11, -12, -100, -55])
def test_each_code_has_its_exception(code):
    import pickle
    error = tarn.errors.error_for(code, "X1.Open", "why")
    assert error.code == code and isinstance(error, tarn.TarnError)
    assert (type(error) is tarn.TarnError) == (code == -55)
    assert type(error).__name__.startswith(tarn.errors.code_name(code)[:4]) or code == -55
    back = pickle.loads(pickle.dumps(error))
    assert (type(back), back.code, back.operation, back.message) == (type(error), code, "X1.Open", "why")


def test_what_the_program_drops_is_released_with_a_warning(library, sim):
    camera = library.camera("SDK-MONO")
    gc.collect()  # what earlier tests left to the collector
    with sim.recording() as calls, warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        for _ in range(3):
            camera.capture()  # dropped at once
        camera = None
        gc.collect()
    operations = [call["op"] for call in calls]
    assert operations.count("X1::GetPointMap") == operations.count("PointMap::Destroy") == 3
    assert operations.count("X1::Destroy") == 1
    unclosed = sorted(str(warning.message).split(":")[0] for warning in caught
                      if issubclass(warning.category, ResourceWarning))
    assert unclosed == ["unclosed tarn.Camera SDK-MONO (x1)"] + ["unclosed tarn.Frame"] * 3


def test_results_taken_over_are_given_back_with_the_frame(library, sim):
    with library.camera("SDK-COLOUR", mode="x2") as camera:
        gc.collect()
        with sim.recording() as calls, warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            first = camera.capture()
            camera.capture().close()  # takes over the first's right and extra images
            first.close()
            gc.collect()
    operations = [call["op"] for call in calls]
    assert operations.count("X2::GetImage") == operations.count("Image::Destroy") == 4
    assert not [warning for warning in caught if issubclass(warning.category, ResourceWarning)]


def test_closing_the_library_closes_its_cameras_and_frames_survive(tmp_path, library, sim):
    camera = library.camera("SDK-MONO")
    frame = camera.capture()
    with sim.recording() as calls:
        library.close()
    assert camera.closed and [call["op"] for call in calls if call["op"].endswith(("Destroy", "Shutdown"))] == [
        "X1::Destroy", "Device::Destroy", "SystemShutdown"]
    assert frame.depth.shape == (128, 160)  # taken over before the camera went
    frame.save(tmp_path / "after.ply")
    frame.close()
    with pytest.raises(tarn.ClosedError):
        library.devices()


def test_settings_files_and_stored_settings(library, tmp_path):
    settings = tarn.X1Settings(roi=tarn.Roi(0, 0, 80, 64), calc_normal=True)
    with library.camera("SDK-MONO") as camera:
        with camera.capture(settings) as tuned:
            expected = tuned.points.copy()
        camera.save_settings(pathlib.Path(tmp_path) / "camera.json")
        camera.store_settings(settings)
    with library.camera("SDK-MONO") as camera:
        camera.load_settings(tmp_path / "camera.json")
        with camera.capture() as loaded:
            assert np.array_equal(loaded.points, expected) and loaded.normals is not None
            assert loaded.info.settings is None and camera.settings is None  # tarn cannot tell what the file held
        assert camera.stored_settings() == settings
        with pytest.raises(tarn.FormatError, match="LoadSettingFromFile"):
            camera.load_settings(tmp_path / "devices.json")
        with pytest.raises(TypeError, match="an X1 camera captures with X1Settings, not X2Settings"):
            camera.capture(tarn.X2Settings())


def test_calibration_in_opencv_form(library):
    with library.camera("SDK-COLOUR", mode="x2") as camera:
        matrix, distortion = camera.intrinsics()
        assert matrix.shape == (3, 3) and distortion.shape == (5,) and matrix[2, 2] == 1
        assert camera.intrinsics("left") == camera.intrinsics() and not camera.intrinsics() != camera.intrinsics()
        assert np.allclose(camera.extrinsics("left"), np.eye(4))
        assert camera.extrinsics("right")[0, 3] == pytest.approx(100, abs=1)  # 100 mm to the side
        assert camera.resolution == tarn.Size(160, 100)
        with camera.capture() as frame:
            assert tarn.bgr(frame.image) is frame.image  # colour: BGR as it is


def test_closing_a_device_closes_its_cameras_first(library):
    device = library.device("SDK-MONO")
    camera = library.camera(device)
    frame = camera.capture()
    device.close()  # a camera cannot work without its device's handle
    assert camera.closed and frame.depth.shape == (128, 160)
    frame.close()
    assert library.device("SDK-MONO") is not device and not library.device("SDK-MONO").closed
    with library.camera("SDK-MONO") as camera:
        camera.capture().close()


def test_first_device_offering_the_mode(library):
    with library.camera(mode="x2") as camera:
        assert camera.serial == SDK_MONO["serial"]
    assert SDK_COLOUR["serial"] in [device.serial for device in library.devices()]


@pytest.mark.parametrize("mode, settings_class", [("x1", tarn.X1Settings), ("x2", tarn.X2Settings)])
def test_every_preset_captures(library, mode, settings_class):
    with library.camera("SDK-MONO", mode=mode) as camera:
        for name in settings_class.presets():
            with camera.capture(settings_class.preset(name)) as frame:
                assert (frame.points[..., 2] > 0).any(), name
