"""The X1 and X2 classes as bindings: members and their order, overloads,
keywords and defaults, status tuples with their presets, and the lock
released around every library call. Camera behaviour is in test_cameras."""
import pytest

import PyTarn
import simulator

X1_MEMBERS = [
    "Create", "Destroy", "Open", "IsOpen", "Close", "IsValid", "IsPhysicallyConnected", "Capture", "Capture2D",
    "SetBandwidth", "SetCustomTransformation", "GetCustomTransformation", "GetCameraResolution",
    "GetProjectorTemperature", "GetImage", "GetExposureTimeRange", "GetGainRange", "GetGammaRange",
    "GetCameraTemperature", "GetDepthMap", "GetPointMap", "GetConfidenceMap", "SaveEncodedImagesData",
    "SetBalanceRatio", "GetBalanceRatio", "GetBalanceRange", "AutoWhiteBalance", "GetExtrinsicMatrix",
    "GetIntrinsicParameters", "SaveCaptureOptionParameters", "LoadCaptureOptionParameters",
    "GetAutoCaptureSetting", "GetAutoHdrCaptureSetting", "GetAutoNoiseRemovalSetting", "LoadSettingFromFile",
    "SaveSettingToFile", "CheckRoi", "AutoAdjustRoi", "GetRoiRange", "OpenProtectiveCover",
    "CloseProtectiveCover", "ResetProtectiveCover", "OpenProtectiveCoverAsync", "CloseProtectiveCoverAsync",
    "GetProtectiveCoverStatus",
]
X2_MEMBERS = [
    "Create", "Destroy", "Open", "IsOpen", "Close", "IsValid", "IsPhysicallyConnected", "Capture",
    "StartFixedLineScan", "GetFixedLineScanPointMap", "StopFixedLineScan", "Capture2D", "SetBandwidth",
    "SetCustomTransformation", "GetCustomTransformation", "GetCameraResolution", "GetProjectorTemperature",
    "GetImage", "GetPointMap", "GetConfidenceMap", "GetCorrespondMap", "SaveEncodedImagesData", "GetDepthMap",
    "AutoWhiteBalance", "GetExtrinsicMatrix", "GetIntrinsicParameters", "GetExposureTimeRange", "GetGainRange",
    "GetGammaRange", "GetCameraTemperature", "SaveCaptureOptionParameters", "LoadCaptureOptionParameters",
    "GetAutoCaptureSetting", "GetAutoHdrCaptureSetting", "GetAutoNoiseRemovalSetting", "LoadSettingFromFile",
    "SaveSettingToFile", "CheckRoi", "AutoAdjustRoi", "GetRoiRange", "OpenProtectiveCover",
    "CloseProtectiveCover", "ResetProtectiveCover", "OpenProtectiveCoverAsync", "CloseProtectiveCoverAsync",
    "GetProtectiveCoverStatus",
]


@pytest.mark.parametrize("camera_class, members", [(PyTarn.X1, X1_MEMBERS), (PyTarn.X2, X2_MEMBERS)])
def test_members_in_registration_order(camera_class, members):
    names = [name for name in vars(camera_class) if not name.startswith("_")]
    assert names == members
    assert camera_class.__doc__ is None


def test_each_class_has_only_its_own_members():
    for name in ("SetBalanceRatio", "GetBalanceRatio", "GetBalanceRange"):
        assert not hasattr(PyTarn.X2, name)
    for name in ("GetCorrespondMap", "StartFixedLineScan"):
        assert not hasattr(PyTarn.X1, name)


def overloads(function):
    return [line for line in function.__doc__.splitlines() if line[:1].isdigit()]


def test_overloads_in_order():
    assert [o.split("(")[1].split(")")[0] for o in overloads(PyTarn.X1.Capture)] == [
        "self: PyTarn.X1, arg0: PyTarn.X1_CaptureOptions", "self: PyTarn.X1"]
    assert "opts: PyTarn.X1_CaptureOptions = " in overloads(PyTarn.X1.Capture2D)[0]
    assert "cid: PyTarn.CameraID, opts: PyTarn.X2_CaptureOptions = " in overloads(PyTarn.X2.Capture2D)[0]
    assert len(overloads(PyTarn.X2.GetFixedLineScanPointMap)) == 2


def calls_of(sim, operation, action):
    with sim.recording() as calls:
        action()
    return sim.calls(operation, calls)


def test_create_keywords_and_defaults(sim, system):
    device = PyTarn.SystemListDevices(PyTarn.All)[1][0]
    made = []
    for create in (lambda: PyTarn.X1.Create(device), lambda: PyTarn.X1.Create(device=device),
                   lambda: PyTarn.X1.Create(device, PyTarn.CameraID_1),
                   lambda: PyTarn.X1.Create(device=device, camid=PyTarn.CameraID_Right)):
        (args,) = calls_of(sim, "X1::Create", lambda: made.append(create()))
        assert args["camid"] == (1 if len(made) <= 2 else 2)
    for camera in made:
        PyTarn.X1.Destroy(camera)
    with pytest.raises(TypeError):
        PyTarn.X2.Create(device, PyTarn.CameraID_0)
    with pytest.raises(TypeError):
        PyTarn.X1.Create(device, 1)  # an integer is not a CameraID
    with pytest.raises(TypeError):
        PyTarn.X1.Create(None)


def test_keyword_rules():
    camera = PyTarn.X1()
    with pytest.raises(TypeError):
        camera.Capture(opts=PyTarn.X1_CaptureOptions())  # the record is positional only
    camera.Capture2D(opts=PyTarn.X1_CaptureOptions())
    camera.GetAutoCaptureSetting(roi=PyTarn.ROI())
    with pytest.raises(TypeError):
        PyTarn.X2().Capture2D()  # the camera is required
    with pytest.raises(TypeError):
        PyTarn.X2().GetCameraTemperature(PyTarn.CameraTempSelector_Sensor, PyTarn.CameraID_Left)
    with pytest.raises(TypeError):
        PyTarn.X2().GetFixedLineScanPointMap(None)


def test_overloads_reach_their_library_calls(sim):
    # The journal shows the options only for the overloads that take them.
    def with_options(operation, action):
        return ["capture_mode" in args for args in calls_of(sim, operation, action)]

    x1, x2 = PyTarn.X1(), PyTarn.X2()
    # Without a record, Capture and Capture2D take the library's calls without
    # options (so the camera keeps its settings); a record given, even a
    # default one, reaches the options overload.
    assert with_options("X1::Capture", lambda: (x1.Capture(), x1.Capture(PyTarn.X1_CaptureOptions()))) == [
        False, True]
    assert with_options("X1::Capture2D", lambda: (
        x1.Capture2D(), x1.Capture2D(PyTarn.X1_CaptureOptions()), x1.Capture2D(opts=PyTarn.X1_CaptureOptions()))) == [
        False, True, True]
    assert with_options("X2::Capture2D", lambda: (
        x2.Capture2D(PyTarn.CameraID_Left), x2.Capture2D(cid=PyTarn.CameraID_Left),
        x2.Capture2D(PyTarn.CameraID_Left, PyTarn.X2_CaptureOptions()))) == [False, False, True]
    assert with_options("X2::StartFixedLineScan", lambda: (
        x2.StartFixedLineScan(), x2.StartFixedLineScan(PyTarn.X2_CaptureOptions()))) == [False, True]


def test_handle_results_are_new_objects_and_deleting_calls_nothing(sim):
    camera = PyTarn.X1()
    assert camera.GetPointMap() is not camera.GetPointMap()
    with sim.recording() as calls:
        del camera
    assert calls == []


NO_OUTPUT = [  # (class, method, arguments, expected result when the library writes nothing)
    (PyTarn.X1, "GetGainRange", (), (False, 0.0, 0.0)),
    (PyTarn.X1, "GetExposureTimeRange", (), (False, 0, 0)),
    (PyTarn.X2, "GetGammaRange", (), (False, 0.0, 0.0)),
    (PyTarn.X1, "GetProjectorTemperature", (), (False, 0.0)),
    (PyTarn.X1, "GetCameraTemperature", (PyTarn.CameraTempSelector_Sensor,), (False, 0.0)),
    (PyTarn.X2, "GetCameraTemperature", (PyTarn.CameraID_Left, PyTarn.CameraTempSelector_Sensor), (False, 0.0)),
    (PyTarn.X1, "GetBalanceRatio", (PyTarn.BalanceSelector_Red,), (False, 0.0)),
    (PyTarn.X1, "GetBalanceRange", (PyTarn.BalanceSelector_Red,), (False, 0.0, 0.0)),
    (PyTarn.X1, "GetExtrinsicMatrix", (), (False, [1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0,
                                                   0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0])),
    (PyTarn.X2, "GetExtrinsicMatrix", (PyTarn.CameraID_Right,), (False, [0.0] * 16)),
    (PyTarn.X1, "GetIntrinsicParameters", (), (False, [0.0] * 9, [0.0] * 5)),
    (PyTarn.X2, "GetIntrinsicParameters", (PyTarn.CameraID_Left,), (False, [0.0] * 9, [0.0] * 5)),
]


@pytest.mark.parametrize("camera_class, method, args, expected", NO_OUTPUT,
                         ids=["%s.%s" % (c.__name__, m) for c, m, _, _ in NO_OUTPUT])
def test_status_tuples_are_defined_when_nothing_is_written(sim, camera_class, method, args, expected):
    sim.fail("%s::%s" % (camera_class.__name__, method), write_outputs=False)
    result = getattr(camera_class(), method)(*args)
    assert result == expected
    assert [type(value) for value in result] == [type(value) for value in expected]


@pytest.mark.parametrize("camera_class", [PyTarn.X1, PyTarn.X2])
def test_record_presets_when_nothing_is_written(sim, camera_class):
    name = camera_class.__name__
    camera = camera_class()
    for method in ("GetCameraResolution", "GetRoiRange", "GetProtectiveCoverStatus", "GetCustomTransformation",
                   "LoadCaptureOptionParameters"):
        sim.fail("%s::%s" % (name, method), write_outputs=False)
    ok, size = camera.GetCameraResolution()
    assert (ok, size.width, size.height) == (False, 0, 0)
    ok, roi_range = camera.GetRoiRange()
    assert not ok and roi_range.width_max == 0 and roi_range.x_step == 0
    assert camera.GetProtectiveCoverStatus() == (False, PyTarn.ProtectiveCoverStatus.ProtectiveCoverStatus_Unknown)
    ok, transform = camera.GetCustomTransformation()
    assert transform.coordinate_select == 0 and type(transform).__name__ == name + "_CustomTransformOptions"
    ok, options = camera.LoadCaptureOptionParameters()
    assert options.exposure_time_3d == 11 and options.capture_mode == PyTarn.CaptureMode_Normal


@pytest.mark.parametrize("camera_class, options_class", [(PyTarn.X1, PyTarn.X1_CaptureOptions),
                                                         (PyTarn.X2, PyTarn.X2_CaptureOptions)])
def test_record_in_record_out_leaves_the_argument_alone(sim, camera_class, options_class):
    opts = options_class()
    opts.exposure_time_3d = 42
    for method in ("GetAutoCaptureSetting", "GetAutoHdrCaptureSetting", "GetAutoNoiseRemovalSetting"):
        sim.fail("%s::%s" % (camera_class.__name__, method), write_outputs=False)
        ok, result = getattr(camera_class(), method)(opts)
        assert ok is False and result is not opts and result.exposure_time_3d == 42
    assert opts.exposure_time_3d == 42
