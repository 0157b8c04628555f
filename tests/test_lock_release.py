"""Every binding that calls the library releases the interpreter lock for
the call, but for the few that keep it: the buffer getters and the members
of ConfidenceMap and CorrespondMap. The journal records, per call, whether
the caller held the lock."""
import numpy as np
import pytest

import PyTarn


@pytest.fixture
def objects(sim, system, tmp_path):
    device = PyTarn.SystemListDevices(PyTarn.All)[1][0]
    image = PyTarn.ImageCreate(PyTarn.Mono8, PyTarn.Size(4, 4))
    point_map = PyTarn.PointMapCreate(PyTarn.PointsOnly, PyTarn.Size(4, 4))
    made = dict(device=device, image=image, point_map=point_map, path=str(tmp_path / "file"),
                depth=sim.make_map(PyTarn.DepthMap, 4, 4), confidence=sim.make_map(PyTarn.ConfidenceMap, 4, 4),
                correspondence=sim.make_map(PyTarn.CorrespondMap, 4, 4))
    yield made
    PyTarn.ImageDestroy(image)
    PyTarn.PointMapDestroy(point_map)


RELEASING = {
    "GetVersion": lambda o: PyTarn.GetVersion(),
    "SystemIsInited": lambda o: PyTarn.SystemIsInited(),
    "SystemListDevices": lambda o: PyTarn.SystemListDevices(PyTarn.All),
    "SystemFindDevice": lambda o: PyTarn.SystemFindDevice("x"),
    "SystemListDeviceTypeToString": lambda o: PyTarn.SystemListDeviceTypeToString(PyTarn.USB),
    "Device.IsValid": lambda o: o["device"].IsValid(),
    "Device.GetDeviceInfo": lambda o: o["device"].GetDeviceInfo(),
    "Device.IsFirmwareMatch": lambda o: o["device"].IsFirmwareMatch(),
    "Device.GetNetworkConfig": lambda o: o["device"].GetNetworkConfig(PyTarn.NetworkDevice_LightMachine),
    "Device.SetNetworkConfig": lambda o: o["device"].SetNetworkConfig(
        PyTarn.NetworkDevice_LightMachine, PyTarn.NetworkType_DHCP, None, None, None),
    "ImageTypeToString": lambda o: PyTarn.ImageTypeToString(PyTarn.Mono8),
    "ImageTypeGetPixelSize": lambda o: PyTarn.ImageTypeGetPixelSize(PyTarn.Mono8),
    "ImageCreate": lambda o: PyTarn.ImageDestroy(PyTarn.ImageCreate(PyTarn.Mono8, PyTarn.Size(2, 2))),
    "Image.CreateFromFile": lambda o: PyTarn.Image.CreateFromFile(o["path"] + ".png"),
    "Image.IsValid": lambda o: o["image"].IsValid(),
    "Image.GetSize": lambda o: o["image"].GetSize(),
    "Image.GetType": lambda o: o["image"].GetType(),
    "Image.SaveImage": lambda o: o["image"].SaveImage(o["path"] + ".png"),
    "Image.Clone": lambda o: PyTarn.Image.Destroy(o["image"].Clone()),
    "PointMapTypeToString": lambda o: PyTarn.PointMapTypeToString(PyTarn.PointsOnly),
    "PointMapCreate": lambda o: PyTarn.PointMapDestroy(PyTarn.PointMapCreate(PyTarn.PointsOnly, PyTarn.Size(2, 2))),
    "PointMap.CreateFromFile": lambda o: PyTarn.PointMap.CreateFromFile(o["path"] + ".ply", PyTarn.Size(2, 2),
                                                                        PyTarn.Meter),
    "PointMap.IsValid": lambda o: o["point_map"].IsValid(),
    "PointMap.GetSize": lambda o: o["point_map"].GetSize(),
    "PointMap.Clone": lambda o: PyTarn.PointMap.Destroy(o["point_map"].Clone()),
    "PointMap.GetNormalDataPtr": lambda o: o["point_map"].GetNormalDataPtr(),
    "PointMap.Save": lambda o: o["point_map"].Save(o["path"] + ".ply"),
    "PointMap.SaveWithImage": lambda o: o["point_map"].SaveWithImage(o["path"] + ".ply", o["image"]),
    "DepthMap.IsValid": lambda o: o["depth"].IsValid(),
    "DepthMap.GetSize": lambda o: o["depth"].GetSize(),
    "DepthMap.SaveDepthMap": lambda o: o["depth"].SaveDepthMap(o["path"] + ".png", False),
    "DetectCodedCircleMarker(Image)": lambda o: PyTarn.DetectCodedCircleMarker(o["image"],
                                                                               PyTarn.CodedCircleMarkerType()),
    "DetectCodedCircleMarker(array)": lambda o: PyTarn.DetectCodedCircleMarker(np.zeros((4, 4), np.uint8),
                                                                               PyTarn.CodedCircleMarkerType()),
    "GetTwoCameraTransformByCodedCircleMarker": lambda o: PyTarn.GetTwoCameraTransformByCodedCircleMarker(
        o["point_map"], o["image"], o["point_map"], o["image"], PyTarn.CodedCircleMarkerType()),
    "TransformPointCloud": lambda o: PyTarn.TransformPointCloud(np.eye(3), np.zeros(3), o["point_map"]),
    "TestAccuracy": lambda o: PyTarn.TestAccuracy(o["image"], o["point_map"], 2, 2, 10.0),
    "GetExternalCameraPointMap": lambda o: PyTarn.GetExternalCameraPointMap(o["point_map"], 2, 2, [0.0] * 9,
                                                                            [0.0] * 5, [0.0] * 16),
    "GetExternalCameraExtrinsicMatrix": lambda o: PyTarn.GetExternalCameraExtrinsicMatrix(
        *([o["image"], o["point_map"], np.zeros(4, np.uint8)] * 3), 2, 2, [0.0] * 9, [0.0] * 5),
    # Kept beyond the recording: its destructor runs with the lock held.
    "Compensator_FixedMarkers": lambda o: (lambda c: (c.Initialize(o["point_map"], o["image"], 3),
                                                      c.Update(o["point_map"], o["image"]),
                                                      c.Apply(o["point_map"])))(
        o.setdefault("compensator", PyTarn.Compensator_FixedMarkers())),
}


def camera_members(camera_class, members, args):
    """Every library call of a camera class, made on an empty handle: the
    library refuses them, but each is journaled with the lock state."""
    cases = {}
    for name in members:
        cases["%s.%s" % (camera_class.__name__, name)] = (
            lambda o, name=name: getattr(camera_class(), name)(*args(name, o)))
    return cases


def x1_args(name, o):
    table = {
        "Create": (o["device"],), "Destroy": (PyTarn.X1(),), "Capture": (PyTarn.X1_CaptureOptions(),),
        "SetBandwidth": (0.5,), "SetCustomTransformation": (PyTarn.X1_CustomTransformOptions(),),
        "GetCameraTemperature": (PyTarn.CameraTempSelector_Sensor,), "SaveEncodedImagesData": (o["path"],),
        "SetBalanceRatio": (PyTarn.BalanceSelector_Red, 1.0), "GetBalanceRatio": (PyTarn.BalanceSelector_Red,),
        "GetBalanceRange": (PyTarn.BalanceSelector_Red,),
        "AutoWhiteBalance": (1, PyTarn.X1_CaptureOptions(), PyTarn.ROI()),
        "SaveCaptureOptionParameters": (PyTarn.X1_CaptureOptions(),),
        "GetAutoNoiseRemovalSetting": (PyTarn.X1_CaptureOptions(),),
        "LoadSettingFromFile": (o["path"],), "SaveSettingToFile": (o["path"],), "CheckRoi": (PyTarn.ROI(),),
        "AutoAdjustRoi": (PyTarn.ROI(),),
    }
    return table.get(name, ())


def x2_args(name, o):
    table = {
        "Create": (o["device"],), "Destroy": (PyTarn.X2(),), "Capture": (PyTarn.X2_CaptureOptions(),),
        "StartFixedLineScan": (PyTarn.X2_CaptureOptions(),), "GetFixedLineScanPointMap": (PyTarn.PointMap(),),
        "Capture2D": (PyTarn.CameraID_Left,), "SetBandwidth": (0.5,),
        "SetCustomTransformation": (PyTarn.X2_CustomTransformOptions(),), "GetImage": (PyTarn.CameraID_Left,),
        "SaveEncodedImagesData": (o["path"],), "AutoWhiteBalance": (1, PyTarn.X2_CaptureOptions(), PyTarn.ROI()),
        "GetExtrinsicMatrix": (PyTarn.CameraID_Right,), "GetIntrinsicParameters": (PyTarn.CameraID_Right,),
        "GetCameraTemperature": (PyTarn.CameraID_Left, PyTarn.CameraTempSelector_Sensor),
        "SaveCaptureOptionParameters": (PyTarn.X2_CaptureOptions(),),
        "GetAutoNoiseRemovalSetting": (PyTarn.X2_CaptureOptions(),),
        "LoadSettingFromFile": (o["path"],), "SaveSettingToFile": (o["path"],), "CheckRoi": (PyTarn.ROI(),),
        "AutoAdjustRoi": (PyTarn.ROI(),),
    }
    return table.get(name, ())


RELEASING.update(camera_members(PyTarn.X1, [n for n in vars(PyTarn.X1) if not n.startswith("_")], x1_args))
RELEASING.update(camera_members(PyTarn.X2, [n for n in vars(PyTarn.X2) if not n.startswith("_")], x2_args))

HOLDING = {
    "Image buffer": lambda o: memoryview(o["image"]),
    "PointMap buffer": lambda o: np.asarray(o["point_map"]),
    "DepthMap buffer": lambda o: np.asarray(o["depth"]),
    "ConfidenceMap members": lambda o: (o["confidence"].IsValid(), o["confidence"].GetSize(),
                                        np.asarray(o["confidence"])),
    "CorrespondMap members": lambda o: (o["correspondence"].IsValid(), o["correspondence"].GetSize(),
                                        np.asarray(o["correspondence"])),
}


@pytest.mark.parametrize("binding", sorted(RELEASING))
def test_lock_is_released_around_the_library_call(objects, sim, binding):
    with sim.recording() as calls:
        RELEASING[binding](objects)
    assert calls, "the binding made no library call"
    assert [call["op"] for call in calls if call["gil"] is not False] == []


@pytest.mark.parametrize("binding", sorted(HOLDING))
def test_lock_is_kept(objects, sim, binding):
    with sim.recording() as calls:
        HOLDING[binding](objects)
    assert calls and all(call["gil"] is True for call in calls)
