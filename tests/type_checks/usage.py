"""Uses of PyTarn that the stubs must accept, with the types they must give,
and misuses they must refuse. Checked by mypy (make test-types), never run:
each refused line carries `type: ignore[code]`, and mypy's strict mode
reports an ignore that is no longer needed, so a stub that grows too loose
fails as surely as one that is too tight."""
from pathlib import Path
from typing import Dict, List, Optional, Tuple

import numpy as np
from numpy.typing import NDArray
from typing_extensions import assert_type

import PyTarn


def enumerations() -> None:
    assert_type(PyTarn.CameraID_Left, PyTarn.CameraID)
    assert_type(PyTarn.CameraID.CameraID_Both, PyTarn.CameraID)
    assert_type(PyTarn.Millimeter, PyTarn.PointMapUnitEnum)
    assert_type(PyTarn.CoordinateSelect_Camera, PyTarn.X1CustomTransformCoordinate)
    assert_type(PyTarn.CoordinateSelect_Disabled, PyTarn.X2CustomTransformCoordinate)  # X2 registered last
    assert_type(PyTarn.CaptureMode(2), PyTarn.CaptureMode)
    assert_type(int(PyTarn.CaptureMode_Fast), int)
    assert_type(PyTarn.Mono8.name, str)
    assert_type(PyTarn.ImageTypeToString(PyTarn.Mono8), Optional[str])  # None outside the enumeration
    assert_type(PyTarn.SmoothnessLevel.__members__, Dict[str, PyTarn.SmoothnessLevel])
    assert_type(PyTarn.ProtectiveCoverStatus.ProtectiveCoverStatus_Open, PyTarn.ProtectiveCoverStatus)
    PyTarn.ProtectiveCoverStatus_Open  # type: ignore[attr-defined]  # not copied into the module
    PyTarn.Mono8.name = "Gray8"  # type: ignore[misc]  # read-only


def devices() -> None:
    assert_type(PyTarn.SystemInit(), bool)
    result, devices = PyTarn.SystemListDevices(PyTarn.All)
    assert_type(result, int)
    assert_type(devices, List[PyTarn.Device])
    ok, info = devices[0].GetDeviceInfo()
    assert_type(info.sn, str)
    assert_type(info.support_capture_mode, PyTarn.CaptureMode)
    info.sn = "T-0001"  # type: ignore[misc]  # read-only
    device = PyTarn.SystemFindDevice(serialNumber=b"T-0001")
    assert_type(device.GetNetworkConfig(PyTarn.NetworkDevice_LightMachine),
                Tuple[PyTarn.NetworkType, bytes, bytes, bytes, int])
    device.SetNetworkConfig(PyTarn.NetworkDevice_LightMachine, PyTarn.NetworkType_DHCP, None, None, None)
    device.SetNetworkConfig(PyTarn.NetworkDevice_LeftCamera, PyTarn.NetworkType_STATIC,
                            "192.168.1.2", "255.255.255.0", bytearray(b"192.168.1.1"))
    PyTarn.Device.Destroy(device)
    PyTarn.SystemListDevices(3)  # type: ignore[arg-type]  # an int is no SystemListDeviceTypeEnum


def single_camera(device: PyTarn.Device) -> None:
    camera = PyTarn.X1.Create(device, camid=PyTarn.CameraID_1)
    PyTarn.X1.Create(device, 1)  # type: ignore[arg-type]
    opts = PyTarn.X1_CaptureOptions()
    opts.exposure_time_3d = 20
    opts.capture_mode = PyTarn.CaptureMode_Normal
    opts.transform_to_camera = True
    opts.roi = PyTarn.ROI(0, 0, 640, 480)
    opts.exposure_time_3d = 2.5  # type: ignore[assignment]
    assert_type(camera.Capture(opts), bool)
    assert_type(camera.Capture(), bool)
    camera.Capture(opts=opts)  # type: ignore[call-overload]  # positional only
    camera.Capture2D(opts=opts)
    camera.Capture2D()
    assert_type(camera.GetGainRange(), Tuple[bool, float, float])
    assert_type(camera.GetExposureTimeRange(), Tuple[bool, int, int])
    assert_type(camera.GetIntrinsicParameters(), Tuple[bool, List[float], List[float]])
    assert_type(camera.GetCameraTemperature(PyTarn.CameraTempSelector_Sensor), Tuple[bool, float])
    assert_type(camera.GetAutoCaptureSetting(roi=PyTarn.ROI()), Tuple[bool, PyTarn.X1_CaptureOptions])
    assert_type(camera.GetProtectiveCoverStatus(), Tuple[bool, PyTarn.ProtectiveCoverStatus])
    assert_type(camera.Close(), None)
    camera.SaveSettingToFile("settings.json")
    camera.SaveSettingToFile(Path("settings.json"))  # type: ignore[arg-type]  # no path objects
    transform = PyTarn.X1_CustomTransformOptions()
    transform.SetTransform(np.eye(4))
    transform.SetTransform([1.0, 0, 0, 0] * 4)
    transform.coordinate_select = PyTarn.CoordinateSelect_Camera
    transform.coordinate_select = PyTarn.CoordinateSelect_CameraLeft  # type: ignore[assignment]  # an X2 coordinate
    PyTarn.X1.Destroy(camera)


def dual_camera(device: PyTarn.Device) -> None:
    camera = PyTarn.X2.Create(device=device)
    PyTarn.X2.Create(device, PyTarn.CameraID_0)  # type: ignore[call-arg]
    opts = PyTarn.X2_CaptureOptions()
    opts.transform_to_camera = PyTarn.CameraID_Left
    opts.transform_to_camera = True  # type: ignore[assignment]  # a CameraID here, unlike X1
    camera.Capture2D(PyTarn.CameraID_Left, opts=opts)
    camera.Capture2D(cid=PyTarn.CameraID_Right)
    camera.Capture2D()  # type: ignore[call-arg]  # the camera is required
    assert_type(camera.GetImage(PyTarn.CameraID_Left), PyTarn.Image)
    assert_type(camera.GetFixedLineScanPointMap(), PyTarn.PointMap)
    assert_type(camera.GetFixedLineScanPointMap(PyTarn.PointMap()), bool)
    assert_type(camera.GetExtrinsicMatrix(PyTarn.CameraID_Right), Tuple[bool, List[float]])
    camera.GetCameraTemperature(PyTarn.CameraTempSelector_Sensor, PyTarn.CameraID_Left)  # type: ignore[arg-type]
    assert_type(camera.GetCorrespondMap(), PyTarn.CorrespondMap)
    assert_type(opts.SetHDRScanTimesContent(0, 2), bool)


def containers() -> None:
    image = PyTarn.ImageCreate(PyTarn.BGR8, PyTarn.Size(640, 480))
    assert_type(image, PyTarn.Image)
    pixels = np.asarray(image)
    view = memoryview(image)
    assert_type(view, memoryview)
    memoryview(PyTarn.Size())  # type: ignore[arg-type]  # no buffer
    PyTarn.ImageDestroy(img=image, no_reuse=False)
    points = PyTarn.PointMapCreate(PyTarn.PointsNormals, PyTarn.Size(640, 480))
    xyz = np.asarray(points)
    xyz[..., 2] = 800.0 + pixels.mean()
    normals = points.GetNormalDataPtr()
    assert_type(normals, PyTarn.NormalData)
    np.asarray(normals)
    points.Save("plane.ply", isBinary=False)
    points.Save("plane.ply", PyTarn.Meter, True)
    points.Save(filename="plane.ply", unit=PyTarn.Meter)
    points.SaveWithImage("plane.ply", image, isBinary=True)
    points.Save("plane.ply", PyTarn.Mono8)  # type: ignore[arg-type]
    assert_type(PyTarn.PointMap.CreateFromFile("plane.ply", PyTarn.Size(640, 480), PyTarn.Millimeter),
                PyTarn.PointMap)
    PyTarn.DepthMap().SaveDepthMap("depth.tif", True)
    size = points.GetSize()
    size.cols = size.width
    PyTarn.PointMapDestroy(points)


def tools(image: PyTarn.Image, points: PyTarn.PointMap) -> None:
    marker_type = PyTarn.CodedCircleMarkerType()
    assert_type(PyTarn.DetectCodedCircleMarker(image, marker_type), List[PyTarn.CodedCircleMarker])
    grey = np.zeros((480, 640), dtype=np.uint8)
    assert_type(PyTarn.DetectCodedCircleMarker(grey, marker_type), List[PyTarn.CodedCircleMarker])
    result, rotation, translation = PyTarn.GetTwoCameraTransformByCodedCircleMarker(
        points, image, points, image, marker_type)
    assert_type(rotation, NDArray[np.float64])
    PyTarn.TransformPointCloud(rotation, [10.0, 0.0, 0.0], points)
    PyTarn.TransformPointCloud(np.eye(3), translation, image)  # type: ignore[arg-type]
    assert_type(PyTarn.TestAccuracy(image, points, 5, 7, 20.0),
                Tuple[int, List[float], List[float], float, float])
    PyTarn.TestAccuracy(image, points, [], np.zeros(105), 5, 7, 20.0)
    PyTarn.GetExternalCameraPointMap(points, 640, 480, [0.0] * 9, [0.0] * 5, np.eye(4).ravel())
    compensator = PyTarn.Compensator_FixedMarkers()
    assert_type(compensator.Apply(points), Tuple[bool, PyTarn.PointMap])
