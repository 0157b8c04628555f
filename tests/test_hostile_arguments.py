"""Hostile arguments across the whole interface: wrong types, out-of-range
sizes, indices and enumeration values, unusual texts, dead handles and calls
in the wrong camera state. Each row expects the exception argument
conversion raises, or a library failure with GetLastError() set; either way
the process lives on and the data already stored (images, point maps, camera
settings, files, network settings) is unchanged."""
import json
import math
import os
import stat
import subprocess
import sys
import textwrap

import numpy as np
import pytest

import PyTarn
import simulator
from tarn_constants import INVALID_HANDLE, INVALID_ARGUMENT, NOT_FOUND, WRONG_STATE, IO_ERROR, FORMAT_ERROR, UNSUPPORTED
from simulator import handle_words


WIDTH, HEIGHT = 160, 128
DEVICES = [
    {"serial": "HOST-1", "port": "GigE", "address": "192.168.10.21", "width": WIDTH, "height": HEIGHT,
     "color": True, "extra": True, "protective_cover": True, "capture_modes": ["Fast", "Normal", "FixedLineScan"]},
    {"serial": "HOST-2", "port": "USB", "width": WIDTH, "height": HEIGHT},  # mono, no cover, no line scan
]


class Fails:
    """A library failure: a failing result and GetLastError() set (to `code`
    when given). Rows expect this, an exception type, or a predicate on a
    result that is no failure."""

    def __init__(self, code=None, check=None):
        self.code, self.check = code, check

    def __repr__(self):
        return "Fails(%s)" % self.code


def failed(result):
    """Whether a result has the shape of a failure: False, a negative code,
    an invalid handle, a status tuple led by one of these, nothing, or an
    empty marker list."""
    if isinstance(result, tuple):
        return failed(result[0])
    if result is None or result is False or result == []:
        return True
    if isinstance(result, int) and not isinstance(result, bool):
        return result < 0
    if hasattr(result, "IsValid"):
        return not result.IsValid()
    return False


class Bench:
    """Everything a row may use, made on first use, with the stored data the
    rows must leave alone."""

    def __init__(self, tmp_path):
        self.tmp = tmp_path
        self.device = PyTarn.SystemFindDevice("HOST-1")
        self.usb_device = PyTarn.SystemFindDevice("HOST-2")
        self.cameras = {}
        self.image = PyTarn.ImageCreate(PyTarn.BGR8, PyTarn.Size(8, 6))
        np.asarray(self.image)[...] = np.arange(8 * 6 * 3, dtype=np.uint8).reshape(6, 8, 3)
        self.point_map = PyTarn.PointMapCreate(PyTarn.PointsNormals, PyTarn.Size(4, 3))
        np.asarray(self.point_map)[...] = np.arange(36.0).reshape(3, 4, 3) + 100
        np.asarray(self.point_map.GetNormalDataPtr())[...] = 0.5
        self.kept_file = tmp_path / "kept.ply"  # a file rows try to overwrite
        self.kept_file.write_bytes(b"stored before the row\n")
        self.settings_file = None
        self.fresh = {}  # settings of the cameras made during a row, as made

    # -- objects in a given state ---------------------------------------

    def camera(self, kind, state="open", device=None):
        """An X1 or X2 camera: "created", "open", "captured", "scanning" (X2),
        "closed" or "destroyed"."""
        key = (kind, state, device is not None)
        if key not in self.cameras:
            camera = kind.Create(device or self.device)
            assert camera.IsValid(), PyTarn.GetLastErrorMessage()
            if state != "created":
                assert camera.Open(), PyTarn.GetLastErrorMessage()
            if state in ("captured", "closed"):
                assert camera.Capture(), PyTarn.GetLastErrorMessage()
            if state == "scanning":
                assert camera.StartFixedLineScan(x2_options(line_scanner_scan_time_ms=50)), \
                    PyTarn.GetLastErrorMessage()
            if state in ("closed", "destroyed"):
                camera.Close()
            if state == "destroyed":
                kind.Destroy(camera)
            self.cameras[key] = camera
            if state != "destroyed":  # a row's own camera starts from here
                self.fresh[self.settings_name(key)] = self.settings_of(camera)
        return self.cameras[key]

    def x1(self, state="open"):
        return self.camera(PyTarn.X1, state)

    def x2(self, state="open"):
        return self.camera(PyTarn.X2, state)

    def dead_image(self):
        image = PyTarn.ImageCreate(PyTarn.Mono8, PyTarn.Size(4, 4))
        PyTarn.ImageDestroy(image)
        return image

    def dead_point_map(self):
        point_map = PyTarn.PointMapCreate(PyTarn.PointsOnly, PyTarn.Size(WIDTH, HEIGHT))
        PyTarn.PointMapDestroy(point_map)
        return point_map

    def dead_device(self):
        device = PyTarn.SystemFindDevice("HOST-2")
        PyTarn.Device.Destroy(device)
        return device

    def saved_settings(self):
        """A settings file of the open X1 camera, as a row's argument."""
        if self.settings_file is None:
            self.settings_file = str(self.tmp / "settings.json")
            assert self.x1().SaveSettingToFile(self.settings_file)
        return self.settings_file

    def path(self, name):
        return str(self.tmp / name)

    # -- what must survive a row ----------------------------------------

    def stored(self):
        state = {
            "image": np.asarray(self.image).tobytes(),
            "points": np.asarray(self.point_map).tobytes(),
            "normals": np.asarray(self.point_map.GetNormalDataPtr()).tobytes(),
            "kept file": self.kept_file.read_bytes(),
            "network": [self.device.GetNetworkConfig(part) for part in (
                PyTarn.NetworkDevice_LightMachine, PyTarn.NetworkDevice_LeftCamera)],
        }
        if self.settings_file:
            state["settings file"] = open(self.settings_file, "rb").read()
        for key, camera in self.cameras.items():
            if key[1] != "destroyed":
                state[self.settings_name(key)] = self.settings_of(camera)
        return state

    @staticmethod
    def settings_name(key):
        kind, state, other_device = key
        return "%s %s%s settings" % (kind.__name__, state, " (other device)" if other_device else "")

    def settings_of(self, camera):
        path = self.path("state.json")
        assert camera.SaveSettingToFile(path), PyTarn.GetLastErrorMessage()
        return open(path, "rb").read()

    def close(self):
        for camera in self.cameras.values():
            camera.Close()
            type(camera).Destroy(camera)
        PyTarn.ImageDestroy(self.image)
        PyTarn.PointMapDestroy(self.point_map)


@pytest.fixture
def bench(configure_devices, sim, monkeypatch, tmp_path):
    monkeypatch.setenv("TARN_SIM_NOISE", "0")
    monkeypatch.setenv("TARN_SIM_STATE_DIR", str(tmp_path / "state"))
    configure_devices(DEVICES)
    made = Bench(tmp_path)
    yield made
    made.close()


def run_row(bench, sim, call, expected):
    before = bench.stored()
    bench.fresh.clear()
    sim.reset()  # clears the last error, so a failure must set it anew
    if isinstance(expected, Fails):
        result = call(bench)
        assert failed(result), result
        code = PyTarn.GetLastError()
        message = PyTarn.GetLastErrorMessage()  # readable text, even when it quotes bytes that are not UTF-8
        assert code != 0 and (expected.code is None or code == expected.code) and message, message
        if expected.check:
            assert expected.check(result)
    elif isinstance(expected, type):
        with pytest.raises(expected):
            call(bench)
    else:  # a result that is not a failure, judged by the row
        assert expected(call(bench))
    assert bench.stored() == dict(before, **bench.fresh)


def rows(*table):
    return pytest.mark.parametrize("call, expected", [row[1:] for row in table], ids=[row[0] for row in table])


# --------------------------------------------------------------------------
# Module functions, containers and tools

NONE_TYPE = getattr(PyTarn.ImageTypeEnum, "None")
BROADCAST_WIDE = np.broadcast_to(np.uint8(0), (1, 2**31 + 8))  # no memory behind it


@rows(
    ("version-extra-argument", lambda b: PyTarn.GetVersion(1), TypeError),
    ("last-error-extra-argument", lambda b: PyTarn.GetLastError(None), TypeError),
    ("image-type-text-unknown", lambda b: PyTarn.ImageTypeToString(PyTarn.ImageTypeEnum(99)), Fails(INVALID_ARGUMENT)),
    ("image-type-text-int", lambda b: PyTarn.ImageTypeToString(1), TypeError),
    ("pixel-size-unknown", lambda b: PyTarn.ImageTypeGetPixelSize(PyTarn.ImageTypeEnum(2**32 - 1)),
     lambda size: size == 0),
    ("point-map-type-text-unknown", lambda b: PyTarn.PointMapTypeToString(PyTarn.PointMapTypeEnum(99)),
     Fails(INVALID_ARGUMENT)),
    ("device-type-text-unknown",
     lambda b: PyTarn.SystemListDeviceTypeToString(PyTarn.SystemListDeviceTypeEnum(99)), Fails(INVALID_ARGUMENT)),
    ("list-devices-unknown-type", lambda b: PyTarn.SystemListDevices(PyTarn.SystemListDeviceTypeEnum(99)),
     Fails(INVALID_ARGUMENT, check=lambda result: result[1] == [])),
    ("list-devices-none", lambda b: PyTarn.SystemListDevices(None), TypeError),
    ("find-device-not-utf8", lambda b: PyTarn.SystemFindDevice(b"HOST-\xff\xfe"), Fails(NOT_FOUND)),
    ("find-device-surrogate", lambda b: PyTarn.SystemFindDevice("HOST-\udcff"), UnicodeEncodeError),
    ("find-device-long", lambda b: PyTarn.SystemFindDevice("H" * 100000), Fails(NOT_FOUND)),
    ("find-device-int", lambda b: PyTarn.SystemFindDevice(1), TypeError),
    ("image-create-unknown-type", lambda b: PyTarn.ImageCreate(PyTarn.ImageTypeEnum(99), PyTarn.Size(4, 4)),
     Fails(INVALID_ARGUMENT)),
    ("image-create-side-above-limit", lambda b: PyTarn.ImageCreate(PyTarn.Mono8, PyTarn.Size(32769, 1)),
     Fails(INVALID_ARGUMENT)),
    ("image-create-most-negative", lambda b: PyTarn.ImageCreate(PyTarn.Mono8, PyTarn.Size(-2**31, -2**31)),
     Fails(INVALID_ARGUMENT)),
    ("image-create-size-none", lambda b: PyTarn.ImageCreate(PyTarn.Mono8, None), TypeError),
    ("image-destroy-none", lambda b: PyTarn.ImageDestroy(None), TypeError),
    ("image-destroy-point-map", lambda b: PyTarn.ImageDestroy(b.point_map), TypeError),
    ("point-map-destroy-image", lambda b: PyTarn.PointMapDestroy(b.image), TypeError),
    ("point-map-destroy-dead", lambda b: PyTarn.PointMapDestroy(b.dead_point_map()), Fails(INVALID_HANDLE)),
    ("point-map-create-unknown-type",
     lambda b: PyTarn.PointMapCreate(PyTarn.PointMapTypeEnum(2**32 - 1), PyTarn.Size(4, 4)), Fails(INVALID_ARGUMENT)),
    ("point-map-create-over-2gib", lambda b: PyTarn.PointMapCreate(PyTarn.PointsOnly, PyTarn.Size(32768, 32768)),
     Fails(INVALID_ARGUMENT)),
    # Images: files and dead handles
    ("image-from-file-not-utf8", lambda b: PyTarn.Image.CreateFromFile(b.path("\xff").encode("latin-1") + b".png"),
     Fails(NOT_FOUND)),
    ("image-from-file-surrogate", lambda b: PyTarn.Image.CreateFromFile(b.path("\udcff.png")), UnicodeEncodeError),
    ("image-from-file-nul", lambda b: PyTarn.Image.CreateFromFile(b.path("a.png\0.bmp")), ValueError),
    ("image-from-file-name-too-long", lambda b: PyTarn.Image.CreateFromFile(b.path("n" * 5000 + ".png")),
     Fails(IO_ERROR)),
    ("image-from-file-directory", lambda b: (os.mkdir(b.path("folder.png")),
                                              PyTarn.Image.CreateFromFile(b.path("folder.png")))[1],
     Fails(IO_ERROR)),
    ("image-from-endless-device", lambda b: (os.symlink("/dev/zero", b.path("zero.png")),
                                             PyTarn.Image.CreateFromFile(b.path("zero.png")))[1],
     Fails(FORMAT_ERROR)),
    ("image-save-surrogate", lambda b: b.image.SaveImage(b.path("\udcff.png")), UnicodeEncodeError),
    ("image-save-int", lambda b: b.image.SaveImage(3), TypeError),
    ("image-save-into-directory", lambda b: (os.mkdir(b.path("folder.png")), b.image.SaveImage(b.path("folder.png")))[1],
     Fails(IO_ERROR)),
    ("image-save-dead", lambda b: b.dead_image().SaveImage(str(b.kept_file.with_suffix(".png"))), Fails(INVALID_HANDLE)),
    ("image-clone-dead", lambda b: b.dead_image().Clone(), Fails(INVALID_HANDLE)),
    ("image-size-dead", lambda b: b.dead_image().GetSize().width or None, Fails(INVALID_HANDLE)),
    ("image-type-dead", lambda b: None if b.dead_image().GetType() == NONE_TYPE else True, Fails(INVALID_HANDLE)),
    # Point maps: files, units and dead handles; the kept file must survive
    ("point-map-save-unknown-unit", lambda b: b.point_map.Save(str(b.kept_file), PyTarn.PointMapUnitEnum(7)),
     Fails(INVALID_ARGUMENT)),
    ("point-map-save-binary-text", lambda b: b.point_map.Save(str(b.kept_file), PyTarn.Meter, "yes"), TypeError),
    ("point-map-save-with-dead-image", lambda b: b.point_map.SaveWithImage(str(b.kept_file), b.dead_image()),
     Fails(INVALID_HANDLE)),
    ("point-map-save-with-no-image", lambda b: b.point_map.SaveWithImage(str(b.kept_file), None), TypeError),
    ("point-map-save-dead", lambda b: b.dead_point_map().Save(str(b.kept_file)), Fails(INVALID_HANDLE)),
    ("point-map-save-nul", lambda b: b.point_map.Save(str(b.kept_file) + "\0.txt"), ValueError),
    ("point-map-from-file-unknown-unit",
     lambda b: PyTarn.PointMap.CreateFromFile(str(b.kept_file), PyTarn.Size(4, 3), PyTarn.PointMapUnitEnum(7)),
     Fails(INVALID_ARGUMENT)),
    ("point-map-from-file-negative-size",
     lambda b: PyTarn.PointMap.CreateFromFile(str(b.kept_file), PyTarn.Size(-1, 2**31 - 1), PyTarn.Meter),
     Fails(INVALID_ARGUMENT)),
    ("point-map-from-endless-device", lambda b: (os.symlink("/dev/zero", b.path("zero.ply")), PyTarn.PointMap.
                                                 CreateFromFile(b.path("zero.ply"), PyTarn.Size(4, 3), PyTarn.Meter))[1],
     Fails(FORMAT_ERROR)),
    ("point-map-clone-dead", lambda b: b.dead_point_map().Clone(), Fails(INVALID_HANDLE)),
    ("normals-of-dead-map", lambda b: b.dead_point_map().GetNormalDataPtr(),
     Fails(INVALID_HANDLE, check=lambda record: memoryview(record).nbytes == 0)),
    ("depth-map-save-empty-handle", lambda b: PyTarn.DepthMap().SaveDepthMap(str(b.kept_file), True),
     Fails(INVALID_HANDLE)),
    ("depth-map-save-flag-text", lambda b: PyTarn.DepthMap().SaveDepthMap(str(b.kept_file), "yes"), TypeError),
    # Tools
    ("transform-dead-map", lambda b: PyTarn.TransformPointCloud(np.eye(3), np.zeros(3), b.dead_point_map()),
     Fails(INVALID_HANDLE)),
    ("transform-rotation-none", lambda b: PyTarn.TransformPointCloud(None, np.zeros(3), b.point_map), ValueError),
    ("transform-rotation-3x2", lambda b: PyTarn.TransformPointCloud(np.eye(3)[:, :2], np.zeros(3), b.point_map),
     ValueError),
    ("transform-rotation-objects", lambda b: PyTarn.TransformPointCloud(np.array([object()] * 9), np.zeros(3),
                                                                        b.point_map), TypeError),
    ("transform-translation-empty", lambda b: PyTarn.TransformPointCloud(np.eye(3), [], b.point_map), ValueError),
    ("detect-empty-array", lambda b: PyTarn.DetectCodedCircleMarker(np.zeros((0, 0), np.uint8),
                                                                    PyTarn.CodedCircleMarkerType()),
     Fails(INVALID_ARGUMENT)),  # the reason the image was refused, not a later consequence
    ("detect-array-side-above-limit", lambda b: PyTarn.DetectCodedCircleMarker(
        np.broadcast_to(np.uint8(0), (2, 40000)), PyTarn.CodedCircleMarkerType()), Fails(INVALID_ARGUMENT)),
    ("detect-side-beyond-int32", lambda b: PyTarn.DetectCodedCircleMarker(BROADCAST_WIDE,
                                                                          PyTarn.CodedCircleMarkerType()), ValueError),
    ("detect-none", lambda b: PyTarn.DetectCodedCircleMarker(None, PyTarn.CodedCircleMarkerType()), TypeError),
    ("detect-dead-image", lambda b: PyTarn.DetectCodedCircleMarker(b.dead_image(), PyTarn.CodedCircleMarkerType()),
     Fails(INVALID_HANDLE)),
    ("detect-marker-n-huge", lambda b: PyTarn.DetectCodedCircleMarker(b.image, marker_type(N=2**31 - 1)),
     Fails(INVALID_ARGUMENT)),
    ("detect-marker-ratio-nan", lambda b: PyTarn.DetectCodedCircleMarker(b.image, marker_type(r1_to_r0_ratio=math.nan)),
     Fails(INVALID_ARGUMENT)),
    ("detect-marker-ratio-inf", lambda b: PyTarn.DetectCodedCircleMarker(
        np.full((64, 64), 200, np.uint8), marker_type(r1_to_r0_ratio=1e308, r2_to_r0_ratio=math.inf)),
     lambda markers: markers == []),
    ("two-camera-transform-none", lambda b: PyTarn.GetTwoCameraTransformByCodedCircleMarker(
        b.point_map, b.image, None, b.image, PyTarn.CodedCircleMarkerType()), TypeError),
    ("accuracy-rows-and-cols-negative", lambda b: PyTarn.TestAccuracy(b.image, b.point_map, -5, -5, 20.0),
     MemoryError),
    ("accuracy-beyond-a-million-circles", lambda b: PyTarn.TestAccuracy(b.image, b.point_map, 1025, 1024, 20.0),
     MemoryError),
    ("accuracy-rows-beyond-int32", lambda b: PyTarn.TestAccuracy(b.image, b.point_map, 2**31, 1, 20.0), TypeError),
    ("accuracy-largest-int32", lambda b: PyTarn.TestAccuracy(b.image, b.point_map, 2**31 - 1, 2**31 - 1, 20.0),
     MemoryError),
    ("external-point-map-short-distortion", lambda b: PyTarn.GetExternalCameraPointMap(
        b.point_map, 4, 3, [0.0] * 9, [0.0] * 4, [0.0] * 16), ValueError),
    ("external-matrix-huge-image", lambda b: PyTarn.GetExternalCameraExtrinsicMatrix(
        *([b.image, b.point_map, np.zeros(16, np.uint8)] * 3), 2**31 - 1, 2**31 - 1, [0.0] * 9, [0.0] * 5),
     ValueError),
    ("compensator-update-none", lambda b: PyTarn.Compensator_FixedMarkers().Update(None, b.image), TypeError),
    ("compensator-apply-dead", lambda b: PyTarn.Compensator_FixedMarkers().Apply(b.dead_point_map()), Fails()),
)
def test_module_functions_containers_and_tools(bench, sim, call, expected):
    run_row(bench, sim, call, expected)


def marker_type(**fields):
    kind = PyTarn.CodedCircleMarkerType()
    for name, value in fields.items():
        setattr(kind, name, value)
    return kind


# --------------------------------------------------------------------------
# Devices and discovery

LIGHT = PyTarn.NetworkDevice_LightMachine
STATIC = PyTarn.NetworkType_STATIC


@rows(
    ("network-unknown-part", lambda b: b.device.GetNetworkConfig(PyTarn.NetworkDevice(99)),  # no status: presets
     lambda result: result == (PyTarn.NetworkType_DHCP, b"", b"", b"", 0) and PyTarn.GetLastError() == INVALID_ARGUMENT),
    ("network-set-unknown-type", lambda b: b.device.SetNetworkConfig(LIGHT, PyTarn.NetworkType(7), None, None, None),
     Fails(INVALID_ARGUMENT)),
    ("network-set-long-address", lambda b: b.device.SetNetworkConfig(LIGHT, STATIC, "1" * 100000, "255.0.0.0",
                                                                      "10.0.0.1"), Fails(INVALID_ARGUMENT)),
    ("network-set-not-utf8", lambda b: b.device.SetNetworkConfig(LIGHT, STATIC, b"10.0.0.\xff", "255.0.0.0",
                                                                 "10.0.0.1"), Fails(INVALID_ARGUMENT)),
    ("network-set-surrogate", lambda b: b.device.SetNetworkConfig(LIGHT, STATIC, "10.0.0.\udcff", "255.0.0.0",
                                                                  "10.0.0.1"), UnicodeEncodeError),
    ("network-set-nul", lambda b: b.device.SetNetworkConfig(LIGHT, STATIC, "10.0.0.2\0", "255.0.0.0", "10.0.0.1"),
     ValueError),
    ("network-set-part-as-int", lambda b: b.device.SetNetworkConfig(0, STATIC, None, None, None), TypeError),
    ("dead-device-info", lambda b: b.dead_device().GetDeviceInfo(), Fails(INVALID_HANDLE)),
    ("dead-device-network", lambda b: b.dead_device().SetNetworkConfig(LIGHT, PyTarn.NetworkType_DHCP, None, None,
                                                                       None), Fails(INVALID_HANDLE)),
    ("dead-device-firmware", lambda b: b.dead_device().IsFirmwareMatch(), Fails(INVALID_HANDLE)),
    ("dead-device-print", lambda b: b.dead_device().Print(), Fails(INVALID_HANDLE)),
    ("dead-device-x1", lambda b: PyTarn.X1.Create(b.dead_device()), Fails(INVALID_HANDLE)),
    ("dead-device-x2", lambda b: PyTarn.X2.Create(b.dead_device()), Fails(INVALID_HANDLE)),
    ("x1-unknown-camera", lambda b: PyTarn.X1.Create(b.device, PyTarn.CameraID(99)), Fails(INVALID_ARGUMENT)),
    ("x1-both-cameras", lambda b: PyTarn.X1.Create(b.device, PyTarn.CameraID_Both), Fails(INVALID_ARGUMENT)),
    ("x1-extra-camera-missing", lambda b: PyTarn.X1.Create(b.usb_device, PyTarn.CameraID_Extra),
     Fails(INVALID_ARGUMENT)),
    ("x1-device-none", lambda b: PyTarn.X1.Create(None), TypeError),
    ("x2-device-image", lambda b: PyTarn.X2.Create(b.image), TypeError),
)
def test_devices(bench, sim, call, expected, capfd):
    run_row(bench, sim, call, expected)


# --------------------------------------------------------------------------
# Cameras: every member on a destroyed camera and on one never made

def member_calls(bench, camera_class):
    """Every member of the camera class with arguments it accepts."""
    x1 = camera_class is PyTarn.X1
    options = PyTarn.X1_CaptureOptions() if x1 else PyTarn.X2_CaptureOptions()
    transform = PyTarn.X1_CustomTransformOptions() if x1 else PyTarn.X2_CustomTransformOptions()
    cid = () if x1 else (PyTarn.CameraID_Left,)
    calls = {
        "Open": (), "IsOpen": (), "Close": (), "IsValid": (), "IsPhysicallyConnected": (),
        "Capture": [(options,), ()], "Capture2D": cid, "SetBandwidth": (0.5,),
        "SetCustomTransformation": (transform,), "GetCustomTransformation": (), "GetCameraResolution": (),
        "GetProjectorTemperature": (), "GetImage": cid, "GetExposureTimeRange": (), "GetGainRange": (),
        "GetGammaRange": (), "GetCameraTemperature": cid + (PyTarn.CameraTempSelector_Sensor,),
        "GetDepthMap": (), "GetPointMap": (), "GetConfidenceMap": (), "SaveEncodedImagesData": (str(bench.tmp),),
        "AutoWhiteBalance": (1, options, PyTarn.ROI()), "GetExtrinsicMatrix": cid, "GetIntrinsicParameters": cid,
        "SaveCaptureOptionParameters": (options,), "LoadCaptureOptionParameters": (),
        "GetAutoCaptureSetting": (), "GetAutoHdrCaptureSetting": (), "GetAutoNoiseRemovalSetting": (options,),
        "LoadSettingFromFile": (bench.path("none.json"),), "SaveSettingToFile": (str(bench.kept_file),),
        "CheckRoi": (PyTarn.ROI(),), "AutoAdjustRoi": (PyTarn.ROI(),), "GetRoiRange": (),
        "OpenProtectiveCover": (), "CloseProtectiveCover": (), "ResetProtectiveCover": (),
        "OpenProtectiveCoverAsync": (), "CloseProtectiveCoverAsync": (), "GetProtectiveCoverStatus": (),
    }
    if x1:
        calls.update({"SetBalanceRatio": (PyTarn.BalanceSelector_Red, 1.0),
                      "GetBalanceRatio": (PyTarn.BalanceSelector_Red,),
                      "GetBalanceRange": (PyTarn.BalanceSelector_Red,)})
    else:
        calls.update({"StartFixedLineScan": [(options,), ()], "GetFixedLineScanPointMap": [(), (PyTarn.PointMap(),)],
                      "StopFixedLineScan": (), "GetCorrespondMap": ()})
    for name, arguments in calls.items():
        for args in arguments if isinstance(arguments, list) else [arguments]:
            yield name, args


# Queries answer "no" without a failure; Close and AutoAdjustRoi return
# nothing to judge, but report the dead handle.
QUERIES = {"IsOpen", "IsValid", "IsPhysicallyConnected"}


@pytest.mark.parametrize("handle", ["emptied-by-destroy", "stale-copy", "never-made"])
@pytest.mark.parametrize("camera_class", [PyTarn.X1, PyTarn.X2], ids=["X1", "X2"])
def test_every_camera_member_on_a_dead_handle(bench, sim, camera_class, handle):
    if handle == "never-made":
        camera = camera_class()
    else:
        camera = camera_class.Create(bench.device)
        words = simulator.handle_words(camera)
        camera_class.Destroy(camera)
        assert simulator.handle_words(camera) == (0, 0)
        if handle == "stale-copy":  # what a copy of the handle made before Destroy still holds
            simulator.write_handle(camera, *words)
    before = bench.stored()
    for name, args in member_calls(bench, camera_class):
        sim.reset()
        result = getattr(camera, name)(*args)
        if name in QUERIES:
            assert result is False, name
            continue
        if name != "AutoAdjustRoi":
            assert failed(result), (name, result)
        assert PyTarn.GetLastError() == INVALID_HANDLE, (name, PyTarn.GetLastErrorMessage())
    sim.reset()
    camera_class.Destroy(camera)
    assert PyTarn.GetLastError() == INVALID_HANDLE
    assert bench.stored() == before


# --------------------------------------------------------------------------
# Cameras: calls in the wrong state

NEEDS_OPEN_X1 = ["Capture", "Capture2D", "GetImage", "GetPointMap", "GetDepthMap", "GetConfidenceMap",
                 "GetProjectorTemperature", "GetCameraTemperature", "SaveEncodedImagesData", "AutoWhiteBalance",
                 "OpenProtectiveCover", "OpenProtectiveCoverAsync", "ResetProtectiveCover",
                 "GetProtectiveCoverStatus", "GetAutoCaptureSetting"]
NEEDS_OPEN_X2 = ["Capture", "Capture2D", "StartFixedLineScan", "GetFixedLineScanPointMap", "StopFixedLineScan",
                 "GetImage", "GetPointMap", "GetCorrespondMap", "GetDepthMap", "GetCameraTemperature"]
NEEDS_CAPTURE_X1 = ["GetPointMap", "GetDepthMap", "GetConfidenceMap", "SaveEncodedImagesData", "GetImage"]
NEEDS_CAPTURE_X2 = ["GetPointMap", "GetDepthMap", "GetConfidenceMap", "GetCorrespondMap", "SaveEncodedImagesData",
                    "GetImage", "GetFixedLineScanPointMap", "StopFixedLineScan"]


def state_cases():
    cases = []
    for camera_class, state, names in [(PyTarn.X1, "created", NEEDS_OPEN_X1), (PyTarn.X2, "created", NEEDS_OPEN_X2),
                                       (PyTarn.X1, "closed", NEEDS_CAPTURE_X1), (PyTarn.X2, "closed", NEEDS_OPEN_X2),
                                       (PyTarn.X1, "open", NEEDS_CAPTURE_X1), (PyTarn.X2, "open", NEEDS_CAPTURE_X2)]:
        cases += [pytest.param(camera_class, state, name, id="%s-%s-%s" % (camera_class.__name__, state, name))
                  for name in names]
    return cases


@pytest.mark.parametrize("camera_class, state, name", state_cases())
def test_calls_in_the_wrong_state(bench, sim, camera_class, state, name):
    camera = bench.camera(camera_class, state)
    calls = dict(member_calls(bench, camera_class))  # the last overload of each name
    before = bench.stored()
    sim.reset()
    assert failed(getattr(camera, name)(*calls[name]))
    assert PyTarn.GetLastError() == WRONG_STATE, PyTarn.GetLastErrorMessage()
    assert bench.stored() == before


def test_cameras_after_the_system_shut_down(bench, sim):
    camera = bench.x1("captured")
    PyTarn.SystemShutdown()
    try:
        for name, args in member_calls(bench, PyTarn.X1):
            sim.reset()
            result = getattr(camera, name)(*args)
            if name in QUERIES:
                assert result is False, name
            elif name not in ("AutoAdjustRoi", "Close"):
                assert failed(result) and PyTarn.GetLastError() != 0, (name, result)
    finally:
        assert PyTarn.SystemInit()
    bench.cameras.clear()  # their handles ended with the system


# --------------------------------------------------------------------------
# Cameras: out-of-range arguments on a working camera

IMPOSSIBLE_ROI = PyTarn.ROI(2**31 - 8, 2**31 - 2, 2**31 - 8, 2**31 - 2)


def adjusted_inside_sensor(roi):
    return 0 <= roi.x and 0 <= roi.y and roi.x + roi.width <= WIDTH and roi.y + roi.height <= HEIGHT


@rows(
    ("x1-temperature-unknown-selector", lambda b: b.x1().GetCameraTemperature(PyTarn.CameraTempSelector(999)),
     Fails(INVALID_ARGUMENT)),
    ("x1-temperature-selector-int", lambda b: b.x1().GetCameraTemperature(3), TypeError),
    ("x1-balance-unknown-selector", lambda b: b.x1().SetBalanceRatio(PyTarn.BalanceSelector(2**32 - 1), 1.0),
     Fails(INVALID_ARGUMENT)),
    ("x1-balance-no-colour", lambda b: b.x1().GetBalanceRatio(PyTarn.BalanceSelector_None), Fails(INVALID_ARGUMENT)),
    ("x1-balance-nan", lambda b: b.x1().SetBalanceRatio(PyTarn.BalanceSelector_Red, math.nan),
     Fails(INVALID_ARGUMENT)),
    ("x1-balance-float-overflow", lambda b: b.x1().SetBalanceRatio(PyTarn.BalanceSelector_Red, 1e39),
     Fails(INVALID_ARGUMENT)),
    ("x1-balance-mono-device", lambda b: b.camera(PyTarn.X1, "open", b.usb_device).SetBalanceRatio(
        PyTarn.BalanceSelector_Red, 1.0), Fails(UNSUPPORTED)),
    ("x1-bandwidth-nan", lambda b: b.x1().SetBandwidth(math.nan), Fails(INVALID_ARGUMENT)),
    ("x1-bandwidth-huge-int", lambda b: b.x1().SetBandwidth(2**1000), Fails(INVALID_ARGUMENT)),
    ("x1-bandwidth-zero", lambda b: b.x1().SetBandwidth(0.0), Fails(INVALID_ARGUMENT)),
    ("x1-bandwidth-text", lambda b: b.x1().SetBandwidth("0.5"), TypeError),
    ("x1-white-balance-frames-huge", lambda b: b.x1().AutoWhiteBalance(2**31 - 1, PyTarn.X1_CaptureOptions(),
                                                                       PyTarn.ROI()), Fails(INVALID_ARGUMENT)),
    ("x1-white-balance-frames-negative", lambda b: b.x1().AutoWhiteBalance(-1, PyTarn.X1_CaptureOptions(),
                                                                           PyTarn.ROI()), Fails(INVALID_ARGUMENT)),
    ("x1-white-balance-frames-beyond-int32", lambda b: b.x1().AutoWhiteBalance(2**31, PyTarn.X1_CaptureOptions(),
                                                                               PyTarn.ROI()), TypeError),
    ("x1-white-balance-roi-outside", lambda b: b.x1().AutoWhiteBalance(1, PyTarn.X1_CaptureOptions(), IMPOSSIBLE_ROI),
     Fails(INVALID_ARGUMENT)),
    ("x1-check-roi-outside", lambda b: b.x1().CheckRoi(IMPOSSIBLE_ROI), Fails(INVALID_ARGUMENT)),
    ("x1-check-roi-negative-size", lambda b: b.x1().CheckRoi(PyTarn.ROI(8, 8, -2**31, -2**31)),
     Fails(INVALID_ARGUMENT)),
    ("x1-check-roi-none", lambda b: b.x1().CheckRoi(None), TypeError),
    ("x1-auto-setting-roi-outside", lambda b: b.x1().GetAutoCaptureSetting(roi=IMPOSSIBLE_ROI),
     Fails(INVALID_ARGUMENT)),
    ("x1-auto-hdr-roi-negative", lambda b: b.x1().GetAutoHdrCaptureSetting(roi=PyTarn.ROI(-8, -2, 64, 64)),
     Fails(INVALID_ARGUMENT)),
    ("x1-custom-unknown-coordinate", lambda b: b.x1().SetCustomTransformation(
        custom_transform(PyTarn.X1_CustomTransformOptions, 2**32 - 1, np.eye(4))), Fails(INVALID_ARGUMENT)),
    ("x1-custom-nan-matrix", lambda b: b.x1().SetCustomTransformation(
        custom_transform(PyTarn.X1_CustomTransformOptions, 1, np.full(16, np.nan))), Fails(INVALID_ARGUMENT)),
    ("x1-custom-x2-record", lambda b: b.x1().SetCustomTransformation(PyTarn.X2_CustomTransformOptions()), TypeError),
    ("x1-capture-x2-options", lambda b: b.x1().Capture(PyTarn.X2_CaptureOptions()), TypeError),
    ("x1-cover-missing", lambda b: b.camera(PyTarn.X1, "open", b.usb_device).OpenProtectiveCoverAsync(),
     Fails(UNSUPPORTED)),
    ("x1-settings-from-directory", lambda b: b.x1().LoadSettingFromFile(str(b.tmp)), Fails(IO_ERROR)),
    ("x1-settings-from-empty-name", lambda b: b.x1().LoadSettingFromFile(""), Fails(INVALID_ARGUMENT)),
    ("x1-settings-from-not-utf8", lambda b: b.x1().LoadSettingFromFile(b.path("\xff").encode("latin-1")),
     Fails(NOT_FOUND)),
    ("x1-settings-from-surrogate", lambda b: b.x1().LoadSettingFromFile(b.path("\udcff")), UnicodeEncodeError),
    ("x1-settings-to-directory", lambda b: b.x1().SaveSettingToFile(str(b.tmp)), Fails(IO_ERROR)),
    ("x1-settings-to-missing-directory", lambda b: b.x1().SaveSettingToFile(b.path("no/such/dir.json")),
     Fails(NOT_FOUND)),
    ("x1-patterns-to-a-file", lambda b: b.x1("captured").SaveEncodedImagesData(str(b.kept_file)),
     Fails(INVALID_ARGUMENT)),
    ("x1-auto-adjust-largest-roi", lambda b: b.x1().AutoAdjustRoi(PyTarn.ROI(0, 0, 2**31 - 1, 2**31 - 1)),
     adjusted_inside_sensor),
    ("x1-auto-adjust-most-negative-roi", lambda b: b.x1().AutoAdjustRoi(PyTarn.ROI(-2**31, -2**31, -2**31, -2**31)),
     adjusted_inside_sensor),
    ("x2-image-unknown-camera", lambda b: b.x2("captured").GetImage(PyTarn.CameraID(99)), Fails(INVALID_ARGUMENT)),
    ("x2-image-both-cameras", lambda b: b.x2("captured").GetImage(PyTarn.CameraID_Both), Fails(INVALID_ARGUMENT)),
    ("x2-image-no-camera", lambda b: b.x2("captured").GetImage(PyTarn.CameraID_NONE), Fails(INVALID_ARGUMENT)),
    ("x2-capture-2d-unknown-camera", lambda b: b.x2().Capture2D(PyTarn.CameraID(2**32 - 1)), Fails(INVALID_ARGUMENT)),
    ("x2-extrinsic-no-camera", lambda b: b.x2().GetExtrinsicMatrix(PyTarn.CameraID_NONE), Fails(INVALID_ARGUMENT)),
    ("x2-intrinsic-unknown-camera", lambda b: b.x2().GetIntrinsicParameters(PyTarn.CameraID(12345)),
     Fails(INVALID_ARGUMENT)),
    ("x2-temperature-unknown-selector", lambda b: b.x2().GetCameraTemperature(
        PyTarn.CameraID_Left, PyTarn.CameraTempSelector(77)), Fails(INVALID_ARGUMENT)),
    ("x2-extra-camera-missing", lambda b: b.camera(PyTarn.X2, "open", b.usb_device).Capture2D(PyTarn.CameraID_Extra),
     Fails(INVALID_ARGUMENT)),
    ("x2-line-scan-unsupported", lambda b: b.camera(PyTarn.X2, "open", b.usb_device).StartFixedLineScan(),
     Fails(UNSUPPORTED)),
    ("x2-line-scan-period-zero", lambda b: b.x2().StartFixedLineScan(x2_options(line_scanner_scan_time_ms=0)),
     Fails(INVALID_ARGUMENT)),
    ("x2-line-scan-period-too-long", lambda b: b.x2().StartFixedLineScan(
        x2_options(line_scanner_scan_time_ms=600001)), Fails(INVALID_ARGUMENT)),
    ("x2-line-scan-into-none", lambda b: b.x2().GetFixedLineScanPointMap(None), TypeError),
    ("x2-line-scan-into-map-of-other-size", lambda b: b.x2("scanning").GetFixedLineScanPointMap(b.point_map),
     Fails(INVALID_ARGUMENT)),
    ("x2-line-scan-into-dead-map", lambda b: b.x2("scanning").GetFixedLineScanPointMap(b.dead_point_map()),
     Fails(INVALID_ARGUMENT)),
    ("x2-line-scan-after-reopen", lambda b: reopened(b.x2("scanning")).GetFixedLineScanPointMap(),
     Fails(WRONG_STATE)),
    ("x2-line-scan-stop-after-reopen", lambda b: reopened(b.x2("scanning")).StopFixedLineScan(), Fails(WRONG_STATE)),
)
def test_camera_arguments(bench, sim, call, expected):
    run_row(bench, sim, call, expected)


def custom_transform(record, coordinate, matrix):
    transform = record()
    transform.coordinate_select = type(transform.coordinate_select)(coordinate)
    transform.SetTransform(matrix)
    return transform


def x2_options(**fields):
    opts = PyTarn.X2_CaptureOptions()
    for name, value in fields.items():
        setattr(opts, name, value)
    return opts


def reopened(camera):
    camera.Close()
    assert camera.Open()
    return camera


def test_camera_maps_stay_with_the_camera_until_it_is_destroyed(bench):
    camera = bench.x2("captured")
    maps = [camera.GetDepthMap(), camera.GetConfidenceMap(), camera.GetCorrespondMap()]
    addresses = [np.asarray(map_).__array_interface__["data"][0] for map_ in maps]
    assert camera.Capture()
    # The same maps and memory, holding the new capture.
    assert [map_.IsValid() for map_ in maps] == [True, True, True]
    assert [np.asarray(map_).__array_interface__["data"][0] for map_ in maps] == addresses
    assert [handle_words(map_) for map_ in maps] == [
        handle_words(camera.GetDepthMap()), handle_words(camera.GetConfidenceMap()),
        handle_words(camera.GetCorrespondMap())]
    camera.Close()
    PyTarn.X2.Destroy(camera)
    del bench.cameras[(PyTarn.X2, "captured", False)]
    assert [map_.IsValid() for map_ in maps] == [False, False, False]
    assert all(memoryview(map_).nbytes == 0 for map_ in maps)  # nothing left to view
    assert maps[0].SaveDepthMap(bench.path("depth.png"), False) is False
    assert PyTarn.GetLastError() == INVALID_HANDLE


# --------------------------------------------------------------------------
# Capture options a camera must refuse: wherever options go in (a capture, a
# line scan, stored options, automatic settings), a value outside what the
# settings files keep fails, naming the field, and changes nothing.

BAD_X1_OPTIONS = [
    ("capture_mode", PyTarn.CaptureMode(0)),
    ("capture_mode", PyTarn.CaptureMode(2**32 - 1)),
    ("smoothness", PyTarn.SmoothnessLevel(99)),
    ("calc_normal_radius", 2**32 - 1),
    ("bilateral_filter_kernal_size", -5),
    ("bilateral_filter_depth_sigma", math.inf),
    ("smooth_sigma", math.nan),
    ("filter_range", 2**31 - 1),
    ("reflection_filter_threshold", -1),
    ("hdr_exposure_times", 2**31 - 1),
    ("hdr_exposure_times", -1),
    ("scan_times", 0),
    ("scan_times", 2**31 - 1),
    ("exposure_time_3d", -1),
    ("gain_3d", math.nan),
    ("gamma_2d", math.inf),
    ("projector_brightness", 0),
    ("noise_removal_distance", -math.inf),
    ("noise_removal_point_number", -2**31),
    ("confidence_threshold", math.nan),
    ("truncate_z_min", math.nan),
    ("downsample_distance", 1e308),
    ("roi", IMPOSSIBLE_ROI),
    ("roi", PyTarn.ROI(-8, -2, 64, 64)),
]
BAD_X2_OPTIONS = [
    ("transform_to_camera", PyTarn.CameraID(99)),
    ("projector_color", PyTarn.ProjectorColor(99)),
    ("edge_noise_reduction_threshold", 2**31 - 1),
    ("line_scanner_exposure_time_us", -1),
    ("line_scanner_min_distance", -1),
    ("smoothness", PyTarn.SmoothnessLevel(2**32 - 1)),
    ("hdr_exposure_times", 4),
]


def option_cases():
    cases = []
    for camera_class, table, operations in [
            (PyTarn.X1, BAD_X1_OPTIONS, ["Capture", "Capture2D", "SaveCaptureOptionParameters", "AutoWhiteBalance"]),
            (PyTarn.X2, BAD_X2_OPTIONS, ["Capture", "StartFixedLineScan", "SaveCaptureOptionParameters"])]:
        for field, value in table:
            for operation in operations:
                cases.append(pytest.param(camera_class, field, value, operation,
                                          id="%s-%s-%s-%s" % (camera_class.__name__, field, case_id(value), operation)))
    return cases


def case_id(value):
    """The value in a test's name, the same in every process (pytest-xdist
    compares them): a ROI by its fields, not its address."""
    if isinstance(value, PyTarn.ROI):
        return "ROI(%d,%d,%d,%d)" % (value.x, value.y, value.width, value.height)
    return repr(value)


@pytest.mark.parametrize("camera_class, field, value, operation", option_cases())
def test_refused_capture_options_change_nothing(bench, sim, camera_class, field, value, operation):
    camera = bench.camera(camera_class, "open")
    if camera_class is PyTarn.X1:  # a white balance a refused call must keep
        assert camera.SetBalanceRatio(PyTarn.BalanceSelector_Red, 2.0)
    opts = (PyTarn.X1_CaptureOptions if camera_class is PyTarn.X1 else PyTarn.X2_CaptureOptions)()
    setattr(opts, field, value)
    if operation == "SaveCaptureOptionParameters":
        assert camera.SaveCaptureOptionParameters(type(opts)())  # stored options the row must keep
    stored_options = camera.LoadCaptureOptionParameters()
    args = {"AutoWhiteBalance": (1, opts, PyTarn.ROI())}.get(operation, (opts,))
    run_row(bench, sim, lambda b: getattr(camera, operation)(*args), Fails(INVALID_ARGUMENT))
    assert field in PyTarn.GetLastErrorMessage()
    ok, loaded = camera.LoadCaptureOptionParameters()
    assert ok == stored_options[0]
    if ok:
        assert plain(getattr(loaded, field)) == plain(getattr(type(opts)(), field))
    # What the camera keeps can still be saved and loaded again.
    path = bench.path("round-trip.json")
    assert camera.SaveSettingToFile(path) and camera.LoadSettingFromFile(path), PyTarn.GetLastErrorMessage()


def plain(value):
    return (value.x, value.y, value.width, value.height) if isinstance(value, PyTarn.ROI) else repr(value)


# --------------------------------------------------------------------------
# Records: a refused assignment keeps the field

@pytest.mark.parametrize("record, field, value", [
    (PyTarn.CodedCircleMarkerType, "N", 2**31),
    (PyTarn.CodedCircleMarkerType, "r1_to_r0_ratio", "2"),
    (PyTarn.CodedCircleMarker, "code", None),
    (PyTarn.CodedCircleMarker, "x", "1.0"),
    (PyTarn.X1_CaptureOptions, "roi", None),
    (PyTarn.X1_CaptureOptions, "roi", (0, 0, 64, 64)),
    (PyTarn.X2_CaptureOptions, "capture_mode", None),
    (PyTarn.X2_CaptureOptions, "hdr_exposure_times", 2**63),
    (PyTarn.X2_CaptureOptions, "line_scanner_scan_time_ms", -2**31 - 1),
])
def test_refused_record_assignments_keep_the_field(record, field, value):
    instance = record()
    before = plain(getattr(instance, field))
    with pytest.raises(TypeError):
        setattr(instance, field, value)
    assert plain(getattr(instance, field)) == before


# --------------------------------------------------------------------------
# Files that are not what their names promise


def test_oversized_settings_file_is_refused_unread(bench, sim):
    path = bench.saved_settings()
    padded = bench.path("padded.json")
    with open(padded, "wb") as out:
        out.write(open(path, "rb").read() + b" " * (2 << 20))  # valid JSON, but no settings file is this big
    run_row(bench, sim, lambda b: b.x1().LoadSettingFromFile(padded), Fails(FORMAT_ERROR))


ENDLESS_SETTINGS = textwrap.dedent("""
    import json, os, resource, sys
    import PyTarn
    assert PyTarn.SystemInit(), PyTarn.GetLastErrorMessage()
    camera = PyTarn.X1.Create(PyTarn.SystemFindDevice("HOST-1"))
    before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    ok = camera.LoadSettingFromFile(sys.argv[1])
    grown_mib = (resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - before) // 1024
    print(json.dumps([ok, PyTarn.GetLastError(), grown_mib]))
""")


def limit_memory():
    # A reader that never stops would take the machine's memory: cap this
    # child's address space unless the sanitizer runtime, which reserves
    # terabytes of shadow memory, is loaded.
    import resource
    if "libasan" not in os.environ.get("LD_PRELOAD", ""):
        resource.setrlimit(resource.RLIMIT_AS, (4 << 30, 4 << 30))


def run_script(script, *arguments, **environment):
    """Runs the script in a child with this module and capped memory;
    returns the JSON it printed."""
    env = dict(os.environ, PYTHONPATH=os.path.dirname(PyTarn.__file__), **environment)
    child = subprocess.run([sys.executable, "-c", script, *arguments], capture_output=True, text=True,
                           timeout=120, env=env, preexec_fn=limit_memory)
    assert child.returncode == 0, child.stderr
    return json.loads(child.stdout)


def test_settings_from_an_endless_device_are_refused_unread(configure_devices, tmp_path):
    configure_devices(DEVICES)
    endless = tmp_path / "endless.json"
    os.symlink("/dev/zero", str(endless))
    ok, code, grown_mib = run_script(ENDLESS_SETTINGS, str(endless))
    assert (ok, code) == (False, IO_ERROR) and grown_mib < 64


ENDLESS_DEVICES = textwrap.dedent("""
    import json, resource
    import PyTarn
    before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    ok = PyTarn.SystemInit()
    grown_mib = (resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - before) // 1024
    print(json.dumps([ok, PyTarn.GetLastError(), PyTarn.GetLastErrorMessage(), grown_mib]))
""")


@pytest.mark.parametrize("kind", ["endless device", "pipe", "directory", "huge file"])
def test_a_device_configuration_that_is_no_plain_file_of_sane_size_is_refused_unread(tmp_path, kind):
    path = tmp_path / "devices.json"
    if kind == "endless device":
        os.symlink("/dev/zero", str(path))
    elif kind == "pipe":
        os.mkfifo(str(path))  # no writer: reading would wait for ever
    elif kind == "directory":
        path.mkdir()
    else:
        path.write_text(json.dumps({"devices": [{"serial": "HUGE"}]}) + " " * (8 << 20))
    ok, code, message, grown_mib = run_script(ENDLESS_DEVICES, TARN_SIM_DEVICES=str(path))
    assert ok is False and code in (IO_ERROR, FORMAT_ERROR) and str(path) in message
    assert grown_mib < 64


DEEP_DOCUMENT = textwrap.dedent("""
    import json, sys
    import PyTarn
    reader = sys.argv[1]
    ok = PyTarn.SystemInit()
    if ok and reader in ("settings file", "stored options"):
        camera = PyTarn.X1.Create(PyTarn.SystemFindDevice("HOST-2"))
        ok = (camera.LoadSettingFromFile(sys.argv[2]) if reader == "settings file"
              else camera.LoadCaptureOptionParameters()[0])
    print(json.dumps([ok, PyTarn.GetLastError(), PyTarn.GetLastErrorMessage()]))
""")


def nested(depth):
    return "[" * depth + "]" * depth


@pytest.mark.parametrize("reader", ["device configuration", "recording device", "recording capture option",
                                    "settings file", "stored options"])
def test_json_nested_deeper_than_any_document_is_refused(tmp_path, reader):
    # Hundreds of thousands of levels, within the 1 MiB a document may have:
    # walked or copied by recursion, they would run off the stack.
    deep = nested(300000)
    devices = tmp_path / "devices.json"
    state = tmp_path / "state"
    state.mkdir()
    entries = DEVICES
    if reader == "device configuration":
        devices.write_text('{"devices": [{"serial": "DEEP", "name": %s}]}' % deep)
    elif reader.startswith("recording"):
        folder = tmp_path / "recording"
        folder.mkdir()
        header = "ply\nformat ascii 1.0\nelement vertex 256\nproperty double x\nproperty double y\nproperty double z\nend_header\n"
        (folder / "points.ply").write_text(header + "0 0 500\n" * 256)
        manifest = {"format": "tarn-recording", "version": 1, "mode": "X1", "width": 16, "height": 16,
                    "cameras": {"Left": {"intrinsics": [20, 0, 7.5, 0, 20, 7.5, 0, 0, 1], "distortion": [0] * 5,
                                         "extrinsic": np.eye(4).ravel().tolist()}},
                    "frames": [{"points": "points.ply"}], "device": {}, "capture_options": {"scan_times": []}}
        key = "device" if reader == "recording device" else "scan_times"
        (folder / "recording.json").write_text(json.dumps(manifest).replace('"%s": %s' % (
            key, "{}" if key == "device" else "[]"), '"%s": %s' % (key, deep)))
        entries = [{"serial": "DEEP", "replay": str(folder)}]
    elif reader == "stored options":
        (state / "HOST-2.X1.json").write_text(
            '{"version": 1, "mode": "X1", "serial": "HOST-2", "capture_options": %s}' % deep)
    if not devices.exists():
        devices.write_text(json.dumps({"devices": entries}))
    settings = tmp_path / "settings.json"
    settings.write_text('{"version": 1, "mode": "X1", "capture_options": {"gain_3d": %s}}' % deep)
    ok, code, message = run_script(DEEP_DOCUMENT, reader, str(settings), TARN_SIM_DEVICES=str(devices),
                                   TARN_SIM_STATE_DIR=str(state))
    assert (ok, code) == (False, FORMAT_ERROR) and "nested deeper than 64 levels" in message, message


def device_node(path):
    """A character device like /dev/full (every write fails) at `path`."""
    if os.geteuid() != 0:
        pytest.skip("making a device node needs root")
    try:
        os.mknod(path, 0o600 | stat.S_IFCHR, os.makedev(1, 7))
    except PermissionError:
        pytest.skip("device nodes cannot be made here")


@pytest.mark.parametrize("name", ["full.png", "full.bmp", "full.pgm", "full.ply", "full.tiff"])
def test_a_failed_write_leaves_a_device_it_was_given(bench, sim, name):
    path = bench.path(name)
    device_node(path)
    mono = PyTarn.ImageCreate(PyTarn.Mono8, PyTarn.Size(64, 64))
    depth = sim.make_map(PyTarn.DepthMap, 64, 64)
    writers = {".png": lambda: mono.SaveImage(path), ".bmp": lambda: mono.SaveImage(path),
               ".pgm": lambda: mono.SaveImage(path), ".ply": lambda: bench.point_map.Save(path),
               ".tiff": lambda: depth.SaveDepthMap(path, True)}
    try:
        run_row(bench, sim, lambda b: writers[os.path.splitext(name)[1]](), Fails(IO_ERROR))
        assert stat.S_ISCHR(os.stat(path).st_mode)  # the device is still there
    finally:
        PyTarn.ImageDestroy(mono)


# --------------------------------------------------------------------------
# Non-contiguous arrays are read in their logical order


def test_non_contiguous_arrays_are_read_in_logical_order(sim):
    point_map = PyTarn.PointMapCreate(PyTarn.PointsOnly, PyTarn.Size(2, 1))
    np.asarray(point_map)[...] = [[1.0, 2.0, 3.0], [4.0, 5.0, 6.0]]
    rotation = np.arange(9.0).reshape(3, 3)
    spread = np.zeros((6, 6))
    spread[::2, ::2] = rotation.T  # a strided, transposed view of `rotation`
    translation = np.array([1.0, 0.0, 2.0, 0.0, 3.0, 0.0])[::2]
    PyTarn.TransformPointCloud(spread[::2, ::2].T, translation, point_map)
    expected = np.array([[1.0, 2.0, 3.0], [4.0, 5.0, 6.0]]) @ rotation.T + [1.0, 2.0, 3.0]
    assert np.array_equal(np.asarray(point_map)[0], expected)
    PyTarn.PointMapDestroy(point_map)

    image = np.zeros((48, 64, 3), np.uint8)
    with sim.recording() as calls:
        assert PyTarn.DetectCodedCircleMarker(image[::-1, ::2], PyTarn.CodedCircleMarkerType()) == []
    (created,) = sim.calls("Image::Create", calls)
    assert created["size"] == [32, 48]


# --------------------------------------------------------------------------
# Hostile arrays: each call that takes an array reads what the array holds,
# in its logical order, or refuses it before the library sees it.

def detect(array):
    return PyTarn.DetectCodedCircleMarker(array, PyTarn.CodedCircleMarkerType())


def transform(rotation=np.eye(3), translation=np.zeros(3)):
    point_map = PyTarn.PointMapCreate(PyTarn.PointsOnly, PyTarn.Size(4, 3))
    try:
        PyTarn.TransformPointCloud(rotation, translation, point_map)
        return np.array(point_map)
    finally:
        PyTarn.PointMapDestroy(point_map)


def external(b, image):
    """The external-camera registration given 8 x 6 external images."""
    return PyTarn.GetExternalCameraExtrinsicMatrix(*([b.image, b.point_map, image] * 3), 8, 6, [1.0] * 9, [0.0] * 5)


def set_transform(record, matrix):
    transform = record()
    transform.SetTransform(matrix)
    return True


BROADCAST_BGR = np.broadcast_to(np.uint8(200), (48, 64, 3))  # every pixel the same byte, strides 0
no_markers = lambda markers: markers == []  # noqa: E731
kept_points = lambda points: points.shape == (3, 4, 3) and not points.any()  # noqa: E731


@rows(
    ("detect-no-channels", lambda b: detect(np.zeros((4, 4, 0), np.uint8)), ValueError),
    ("detect-no-channels-large", lambda b: detect(np.zeros((480, 640, 0), np.uint8)), ValueError),
    ("detect-two-channels", lambda b: detect(np.zeros((4, 4, 2), np.uint8)), ValueError),
    ("detect-four-dimensions", lambda b: detect(np.zeros((4, 4, 3, 1), np.uint8)), ValueError),
    ("detect-one-dimension", lambda b: detect(np.zeros(64, np.uint8)), ValueError),
    ("detect-scalar", lambda b: detect(np.uint8(7)), ValueError),
    ("detect-no-rows", lambda b: detect(np.zeros((0, 64, 3), np.uint8)), Fails(INVALID_ARGUMENT)),
    ("detect-broadcast", lambda b: detect(BROADCAST_BGR), no_markers),
    ("detect-fortran-order", lambda b: detect(np.asfortranarray(np.zeros((48, 64, 3), np.uint8))), no_markers),
    ("detect-reversed-strided", lambda b: detect(np.zeros((96, 128, 3), np.uint8)[::-2, ::2]), no_markers),
    ("detect-four-channels", lambda b: detect(np.zeros((48, 64, 4), np.uint8)), no_markers),
    ("detect-one-channel", lambda b: detect(np.zeros((48, 64, 1), np.uint8)), no_markers),
    ("detect-read-only-floats", lambda b: detect(np.broadcast_to(np.float64(3.7), (48, 64))), no_markers),
    ("rotation-short", lambda b: transform(rotation=np.eye(3).ravel()[:8]), ValueError),
    ("rotation-empty", lambda b: transform(rotation=np.zeros((3, 0))), ValueError),
    ("rotation-broadcast", lambda b: transform(rotation=np.broadcast_to(0.0, (3, 3))), kept_points),
    ("rotation-fortran-order", lambda b: transform(rotation=np.asfortranarray(np.eye(3))), kept_points),
    ("translation-short", lambda b: transform(translation=np.zeros(2)), ValueError),
    ("translation-strided", lambda b: transform(translation=np.zeros(6)[::2]), kept_points),
    ("external-image-short", lambda b: external(b, np.zeros((5, 8), np.uint8)), ValueError),
    ("external-image-empty", lambda b: external(b, np.zeros((6, 0), np.uint8)), ValueError),
    ("external-image-strided", lambda b: external(b, np.zeros((12, 16), np.uint8)[::2, ::2]), Fails()),
    ("external-image-broadcast", lambda b: external(b, np.broadcast_to(np.uint8(9), (6, 8))), Fails()),
    ("x1-transform-short", lambda b: set_transform(PyTarn.X1_CustomTransformOptions, np.zeros(15)), ValueError),
    ("x1-transform-broadcast", lambda b: set_transform(PyTarn.X1_CustomTransformOptions,
                                                       np.broadcast_to(1.0, (4, 4))), lambda ok: ok),
    ("x2-transform-empty", lambda b: set_transform(PyTarn.X2_CustomTransformOptions, np.zeros((4, 0))), ValueError),
    ("x2-transform-reversed", lambda b: set_transform(PyTarn.X2_CustomTransformOptions, np.eye(4)[::-1]),
     lambda ok: ok),
)
def test_hostile_arrays(bench, sim, call, expected):
    run_row(bench, sim, call, expected)
