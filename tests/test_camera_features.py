"""Camera features through the module: settings files, stored capture
options, automatic settings, pattern images and fixed line scanning."""
import json
import os
import time

import numpy as np
import pytest
from PIL import Image as PILImage

import PyTarn
from tarn_constants import FORMAT_ERROR, IO_ERROR, NOT_FOUND, UNSUPPORTED, WRONG_STATE


@pytest.fixture
def cameras(configure_devices, monkeypatch, tmp_path):
    monkeypatch.setenv("TARN_SIM_STATE_DIR", str(tmp_path / "state"))
    configure_devices([{"serial": "FEAT", "width": 160, "height": 128,
                        "capture_modes": ["Fast", "Normal", "FixedLineScan"]}])
    device = PyTarn.SystemFindDevice("FEAT")
    opened = []

    def open_camera(camera_class):
        camera = camera_class.Create(device)
        assert camera.Open(), PyTarn.GetLastErrorMessage()
        opened.append(camera)
        return camera

    yield open_camera
    for camera in opened:
        camera.Close()
        type(camera).Destroy(camera)


def test_settings_files_round_trip_and_refuse_bad_files(cameras, tmp_path):
    camera = cameras(PyTarn.X1)
    opts = PyTarn.X1_CaptureOptions()
    opts.exposure_time_3d = 37
    assert camera.Capture(opts)
    path = str(tmp_path / "settings.json")
    assert camera.SaveSettingToFile(path)
    saved = json.load(open(path))
    assert saved["version"] == 1 and saved["capture_options"]["exposure_time_3d"] == 37

    saved["capture_options"]["exposure_time_3d"] = 5000  # out of range
    bad = tmp_path / "bad.json"
    bad.write_text(json.dumps(saved))
    assert camera.LoadSettingFromFile(str(bad)) is False
    assert PyTarn.GetLastError() == FORMAT_ERROR and "exposure_time_3d" in PyTarn.GetLastErrorMessage()
    assert camera.LoadSettingFromFile(str(tmp_path / "missing.json")) is False
    assert PyTarn.GetLastError() == NOT_FOUND
    assert camera.LoadSettingFromFile(path)


@pytest.mark.parametrize("found, written, fault", [
    ('"version": 1', '"version": 1, "version": 1', "twice"),
    ('"exposure_time_3d": 37', '"exposure_time_3d": 37, "exposure_time_3d": 40', "twice"),
    ('"exposure_time_3d": 37', '"exposure_time_3d": 1e999', "JSON"),
], ids=["key twice", "nested key twice", "number beyond a double"])
def test_settings_files_that_are_not_plain_json_are_refused(cameras, tmp_path, found, written, fault):
    camera = cameras(PyTarn.X1)
    opts = PyTarn.X1_CaptureOptions()
    opts.exposure_time_3d = 37
    assert camera.Capture(opts)
    path = tmp_path / "settings.json"
    assert camera.SaveSettingToFile(str(path))
    text = json.dumps(json.load(open(path)))
    assert found in text
    bad = tmp_path / "bad.json"
    bad.write_text(text.replace(found, written, 1))
    assert camera.LoadSettingFromFile(str(bad)) is False
    assert PyTarn.GetLastError() == FORMAT_ERROR and fault in PyTarn.GetLastErrorMessage()
    assert camera.SaveSettingToFile(str(path))
    assert json.load(open(path))["capture_options"]["exposure_time_3d"] == 37  # nothing applied


def test_capture_options_are_kept_per_device(cameras, tmp_path):
    camera = cameras(PyTarn.X2)
    assert camera.LoadCaptureOptionParameters()[0] is False  # nothing stored yet
    opts = PyTarn.X2_CaptureOptions()
    opts.exposure_time_3d = 23
    opts.capture_mode = PyTarn.CaptureMode_Fast
    assert camera.SaveCaptureOptionParameters(opts)
    ok, loaded = camera.LoadCaptureOptionParameters()
    assert ok and loaded.exposure_time_3d == 23 and loaded.capture_mode == PyTarn.CaptureMode_Fast
    assert os.listdir(str(tmp_path / "state"))


def test_stored_options_of_look_alike_serials_stay_apart(configure_devices, monkeypatch, tmp_path):
    """Each serial has its own file, whatever characters it holds; none can
    name a file outside the state directory."""
    state = tmp_path / "state"
    monkeypatch.setenv("TARN_SIM_STATE_DIR", str(state))
    serials = ["LAB.01", "LAB_01", "LAB-01", "lab.01", "../LAB", "LAB 01"]
    configure_devices([{"serial": serial, "width": 64, "height": 48} for serial in serials])
    for exposure, serial in enumerate(serials, start=20):
        camera = PyTarn.X1.Create(PyTarn.SystemFindDevice(serial))
        opts = PyTarn.X1_CaptureOptions()
        opts.exposure_time_3d = exposure
        assert camera.SaveCaptureOptionParameters(opts), PyTarn.GetLastErrorMessage()
        PyTarn.X1.Destroy(camera)
    for exposure, serial in enumerate(serials, start=20):
        camera = PyTarn.X1.Create(PyTarn.SystemFindDevice(serial))
        ok, loaded = camera.LoadCaptureOptionParameters()
        assert ok and loaded.exposure_time_3d == exposure, serial
        PyTarn.X1.Destroy(camera)
    assert len(os.listdir(str(state))) == len(serials)
    assert sorted(os.listdir(str(tmp_path))) == ["devices.json", "state"]


def test_stored_options_under_the_earlier_file_name(configure_devices, monkeypatch, tmp_path):
    """Earlier versions named the file by the serial with each character
    outside [A-Za-z0-9_-] made '_', so LAB.01 and LAB_01 shared one name.
    Such a file is still read when the serial has no file of its own, and
    only when it holds that very serial."""
    state = tmp_path / "state"
    monkeypatch.setenv("TARN_SIM_STATE_DIR", str(state))
    configure_devices([{"serial": serial, "width": 64, "height": 48} for serial in ("LAB.01", "LAB_01")])
    dotted = PyTarn.X1.Create(PyTarn.SystemFindDevice("LAB.01"))
    underscored = PyTarn.X1.Create(PyTarn.SystemFindDevice("LAB_01"))

    def store(camera, exposure):
        """The file written."""
        before = set(os.listdir(str(state))) if state.exists() else set()
        opts = PyTarn.X1_CaptureOptions()
        opts.exposure_time_3d = exposure
        assert camera.SaveCaptureOptionParameters(opts), PyTarn.GetLastErrorMessage()
        written, = set(os.listdir(str(state))) - before
        return state / written

    def stored_exposure(camera):
        ok, loaded = camera.LoadCaptureOptionParameters()
        return loaded.exposure_time_3d if ok else PyTarn.GetLastError()

    underscored_file = store(underscored, 21)
    os.replace(str(store(dotted, 30)), str(state / "LAB_01.X1.json"))  # as an earlier version named it
    assert (stored_exposure(dotted), stored_exposure(underscored)) == (30, 21)
    underscored_file.unlink()
    assert stored_exposure(underscored) == NOT_FOUND  # the earlier file holds the look-alike's options
    store(dotted, 31)  # its own file from now on, read before the earlier one
    assert stored_exposure(dotted) == 31
    PyTarn.X1.Destroy(dotted)
    PyTarn.X1.Destroy(underscored)


def test_automatic_settings_return_a_new_record(cameras):
    camera = cameras(PyTarn.X1)
    opts = PyTarn.X1_CaptureOptions()
    ok, auto = camera.GetAutoCaptureSetting(opts)
    assert ok and auto is not opts and opts.exposure_time_3d == 11
    low, high = camera.GetExposureTimeRange()[1:]
    assert low <= auto.exposure_time_3d <= high
    ok, hdr = camera.GetAutoHdrCaptureSetting(roi=PyTarn.ROI())
    assert ok and hdr.hdr_exposure_times in (2, 3)
    times = [hdr.GetHDRExposureTimeContent(i) for i in range(hdr.hdr_exposure_times)]
    assert times == sorted(times)
    ok, noise = camera.GetAutoNoiseRemovalSetting(opts)
    assert ok and noise.use_auto_noise_removal and noise.noise_removal_distance > 0


def test_white_balance_greys_the_roi(configure_devices, monkeypatch):
    """AutoWhiteBalance looks at the scene unbalanced and scales red and
    blue to green over the ROI; the images after it are grey there."""
    monkeypatch.setenv("TARN_SIM_NOISE", "0")
    configure_devices([{"serial": "COLOUR", "width": 160, "height": 128, "color": True},
                       {"serial": "MONO", "width": 160, "height": 128}])
    camera = PyTarn.X1.Create(PyTarn.SystemFindDevice("COLOUR"))
    assert camera.Open()
    roi = PyTarn.ROI(40, 30, 64, 64)
    opts = PyTarn.X1_CaptureOptions()

    def channel_means():  # blue, green, red over the ROI
        assert camera.Capture2D(opts), PyTarn.GetLastErrorMessage()
        image = camera.GetImage()
        pixels = np.asarray(image)[roi.y:roi.y + roi.height, roi.x:roi.x + roi.width].reshape(-1, 3)
        means = pixels[pixels.max(axis=1) < 250].mean(axis=0)
        PyTarn.ImageDestroy(image)
        return means

    assert camera.SetBalanceRatio(PyTarn.BalanceSelector_Red, 2.0)  # what the look must not see
    assert camera.AutoWhiteBalance(3, opts, roi), PyTarn.GetLastErrorMessage()
    blue, green, red = channel_means()
    assert abs(red / green - 1) < 0.03 and abs(blue / green - 1) < 0.03
    assert camera.GetBalanceRatio(PyTarn.BalanceSelector_Green) == (True, 1.0)

    mono = PyTarn.X1.Create(PyTarn.SystemFindDevice("MONO"))
    assert mono.Open()
    assert mono.AutoWhiteBalance(1, opts, roi) is False and PyTarn.GetLastError() == UNSUPPORTED
    for camera_ in (camera, mono):
        camera_.Close()
        PyTarn.X1.Destroy(camera_)


def test_pattern_images_of_the_last_capture(cameras, tmp_path):
    camera = cameras(PyTarn.X1)
    assert camera.SaveEncodedImagesData(str(tmp_path)) is False and PyTarn.GetLastError() == WRONG_STATE
    assert camera.Capture()
    assert camera.SaveEncodedImagesData(str(tmp_path))
    patterns = sorted(name for name in os.listdir(str(tmp_path)) if name.endswith(".png"))
    assert len(patterns) > 4
    assert np.asarray(PILImage.open(str(tmp_path / patterns[0]))).shape[:2] == (128, 160)


def test_a_pattern_image_that_cannot_be_written_fails_naming_the_call_and_the_file(cameras, tmp_path):
    camera = cameras(PyTarn.X1)
    assert camera.Capture()
    (tmp_path / "pattern_00.png").mkdir()  # the first image's name taken by a folder
    assert camera.SaveEncodedImagesData(str(tmp_path)) is False and PyTarn.GetLastError() == IO_ERROR
    message = PyTarn.GetLastErrorMessage()
    assert message.startswith("X1::SaveEncodedImagesData: cannot create PNG image ") and message.count("X1::") == 1
    assert "pattern_00.png" in message


def test_fixed_line_scan_fills_rows_over_time(cameras):
    camera = cameras(PyTarn.X2)
    opts = PyTarn.X2_CaptureOptions()
    opts.line_scanner_scan_time_ms = 600
    assert camera.StartFixedLineScan(opts)
    assert camera.StartFixedLineScan() is False and PyTarn.GetLastError() == WRONG_STATE
    time.sleep(0.2)
    early = camera.GetFixedLineScanPointMap()
    rows_early = int((np.asarray(early)[..., 2] > 0).any(axis=1).sum())
    time.sleep(0.5)
    into = PyTarn.PointMap()
    assert camera.GetFixedLineScanPointMap(into)  # an empty handle gets a new map
    rows_late = int((np.asarray(into)[..., 2] > 0).any(axis=1).sum())
    assert 0 < rows_early < rows_late
    assert camera.StopFixedLineScan()
    assert camera.StopFixedLineScan() is False
    PyTarn.PointMapDestroy(early)
    PyTarn.PointMapDestroy(into)
