# Types of the PyTarn extension module, in the order of its registration
# table (src/module/module.cpp).
#
# Made from pybind11-stubgen's output and corrected by hand where the
# module's own signatures cannot say it: parameters the module leaves unnamed
# (arg0, arg1, ...) cannot be passed by keyword, so they are positional-only
# here under names that say what they are; overloads the module never reaches
# are left out; text and array arguments accept what their converters accept.
# tests/test_type_stubs.py holds this file to the module's signatures.

from typing import Any, ClassVar, Dict, List, Optional, Sequence, Tuple, Union, overload

import numpy
from numpy.typing import ArrayLike, NDArray

# A text argument: str (passed as UTF-8), bytes or bytearray. None also
# converts (the library then receives a null pointer) but is accepted here
# only where the library gives it a meaning.
_Text = Union[str, bytes, bytearray]
# A list argument of floats: any sequence of numbers, numpy arrays included.
_Floats = Union[Sequence[float], NDArray[Any]]

# Every class of the module derives from pybind11_builtins.pybind11_object and
# is made by its metaclass pybind11_builtins.pybind11_type; these stand for
# them (no stub of pybind11_builtins exists).
class _Pybind11Type(type): ...
class _Pybind11Object(metaclass=_Pybind11Type): ...

# The members every enumeration type has. pybind11 enumerations are not
# enum.Enum: members are instances of the type, int() gives the value, and
# == compares values, so a member equals its int and any member of another
# enumeration with the same value.
class _Enumeration(_Pybind11Object):
    def __init__(self, value: int) -> None: ...
    def __eq__(self, other: object) -> bool: ...
    def __ne__(self, other: object) -> bool: ...
    def __hash__(self) -> int: ...
    def __index__(self) -> int: ...
    def __int__(self) -> int: ...
    def __getstate__(self) -> int: ...
    def __setstate__(self, state: int) -> None: ...
    @property
    def name(self) -> str: ...
    @property
    def value(self) -> int: ...

# A library container whose memory numpy views in place through the buffer
# protocol: numpy.asarray(container) or memoryview(container). The view is
# valid only while the library object lives. __buffer__ is how type checkers
# spell the buffer protocol (typing_extensions.Buffer); the module provides
# the protocol in C, with no such method on Python 3.8.
class _BufferView(_Pybind11Object):
    def __buffer__(self, flags: int, /) -> memoryview: ...

# Library and error state. Library texts are str, or None where the library
# gives no text (as the *ToString functions do for a value outside their
# enumeration).
def GetVersion() -> Optional[str]: ...
def GetLastError() -> int:
    """The code of the calling thread's most recent library failure; 0 before any."""
def GetLastErrorMessage() -> str:
    """The message of the calling thread's most recent library failure; "" before any."""

# Geometry records.
class Size(_Pybind11Object):
    width: int
    height: int
    cols: int  # the same field as width
    rows: int  # the same field as height
    @overload
    def __init__(self) -> None: ...
    @overload
    def __init__(self, width: int, height: int, /) -> None: ...

class ROI(_Pybind11Object):
    x: int
    y: int
    width: int
    height: int
    @overload
    def __init__(self) -> None: ...
    @overload
    def __init__(self, x: int, y: int, width: int, height: int, /) -> None: ...

class ROIRange(_Pybind11Object):
    x_step: int
    y_step: int
    width_step: int
    height_step: int
    width_min: int
    height_min: int
    width_max: int
    height_max: int
    def __init__(self) -> None: ...

# Enumerations. All but ProtectiveCoverStatus also copy their members into
# the module; where two share a name, the later registration wins.
class CameraID(_Enumeration):
    CameraID_NONE: ClassVar[CameraID]
    CameraID_0: ClassVar[CameraID]
    CameraID_1: ClassVar[CameraID]
    CameraID_2: ClassVar[CameraID]
    CameraID_3: ClassVar[CameraID]
    CameraID_Left: ClassVar[CameraID]  # = CameraID_0
    CameraID_Right: ClassVar[CameraID]  # = CameraID_1
    CameraID_Both: ClassVar[CameraID]
    CameraID_Extra: ClassVar[CameraID]  # = CameraID_2
    __members__: ClassVar[Dict[str, CameraID]]

CameraID_NONE: CameraID
CameraID_0: CameraID
CameraID_1: CameraID
CameraID_2: CameraID
CameraID_3: CameraID
CameraID_Left: CameraID
CameraID_Right: CameraID
CameraID_Both: CameraID
CameraID_Extra: CameraID

class PortType(_Enumeration):
    PortType_NONE: ClassVar[PortType]
    PortType_USB: ClassVar[PortType]
    PortType_GIGE: ClassVar[PortType]
    __members__: ClassVar[Dict[str, PortType]]

PortType_NONE: PortType
PortType_USB: PortType
PortType_GIGE: PortType

class CameraTempSelector(_Enumeration):
    CameraTempSelector_Camera: ClassVar[CameraTempSelector]
    CameraTempSelector_CoreBoard: ClassVar[CameraTempSelector]
    CameraTempSelector_FpgaCore: ClassVar[CameraTempSelector]
    CameraTempSelector_Framegrabberboard: ClassVar[CameraTempSelector]
    CameraTempSelector_Sensor: ClassVar[CameraTempSelector]
    CameraTempSelector_SensorBoard: ClassVar[CameraTempSelector]
    __members__: ClassVar[Dict[str, CameraTempSelector]]

CameraTempSelector_Camera: CameraTempSelector
CameraTempSelector_CoreBoard: CameraTempSelector
CameraTempSelector_FpgaCore: CameraTempSelector
CameraTempSelector_Framegrabberboard: CameraTempSelector
CameraTempSelector_Sensor: CameraTempSelector
CameraTempSelector_SensorBoard: CameraTempSelector

class ProjectorColor(_Enumeration):
    ProjectorColor_None: ClassVar[ProjectorColor]
    ProjectorColor_Red: ClassVar[ProjectorColor]
    ProjectorColor_Green: ClassVar[ProjectorColor]
    ProjectorColor_Blue: ClassVar[ProjectorColor]
    ProjectorColor_White: ClassVar[ProjectorColor]
    __members__: ClassVar[Dict[str, ProjectorColor]]

ProjectorColor_None: ProjectorColor
ProjectorColor_Red: ProjectorColor
ProjectorColor_Green: ProjectorColor
ProjectorColor_Blue: ProjectorColor
ProjectorColor_White: ProjectorColor

class BalanceSelector(_Enumeration):
    BalanceSelector_None: ClassVar[BalanceSelector]
    BalanceSelector_Red: ClassVar[BalanceSelector]
    BalanceSelector_Green: ClassVar[BalanceSelector]
    BalanceSelector_Blue: ClassVar[BalanceSelector]
    __members__: ClassVar[Dict[str, BalanceSelector]]

BalanceSelector_None: BalanceSelector
BalanceSelector_Red: BalanceSelector
BalanceSelector_Green: BalanceSelector
BalanceSelector_Blue: BalanceSelector

class NetworkType(_Enumeration):
    NetworkType_DHCP: ClassVar[NetworkType]
    NetworkType_STATIC: ClassVar[NetworkType]
    __members__: ClassVar[Dict[str, NetworkType]]

NetworkType_DHCP: NetworkType
NetworkType_STATIC: NetworkType

class NetworkDevice(_Enumeration):
    NetworkDevice_LightMachine: ClassVar[NetworkDevice]
    NetworkDevice_LeftCamera: ClassVar[NetworkDevice]
    NetworkDevice_RightCamera: ClassVar[NetworkDevice]
    NetworkDevice_ExtraCamera: ClassVar[NetworkDevice]
    __members__: ClassVar[Dict[str, NetworkDevice]]

NetworkDevice_LightMachine: NetworkDevice
NetworkDevice_LeftCamera: NetworkDevice
NetworkDevice_RightCamera: NetworkDevice
NetworkDevice_ExtraCamera: NetworkDevice

class X1CustomTransformCoordinate(_Enumeration):
    CoordinateSelect_Disabled: ClassVar[X1CustomTransformCoordinate]
    CoordinateSelect_Camera: ClassVar[X1CustomTransformCoordinate]
    CoordinateSelect_CaliBoard: ClassVar[X1CustomTransformCoordinate]
    __members__: ClassVar[Dict[str, X1CustomTransformCoordinate]]

# The only X1 coordinate the X2 enumeration does not replace in the module.
CoordinateSelect_Camera: X1CustomTransformCoordinate

class X2CustomTransformCoordinate(_Enumeration):
    CoordinateSelect_Disabled: ClassVar[X2CustomTransformCoordinate]
    CoordinateSelect_CameraLeft: ClassVar[X2CustomTransformCoordinate]
    CoordinateSelect_CameraRight: ClassVar[X2CustomTransformCoordinate]
    CoordinateSelect_CaliBoard: ClassVar[X2CustomTransformCoordinate]
    CoordinateSelect_CameraExtra: ClassVar[X2CustomTransformCoordinate]
    __members__: ClassVar[Dict[str, X2CustomTransformCoordinate]]

CoordinateSelect_Disabled: X2CustomTransformCoordinate
CoordinateSelect_CameraLeft: X2CustomTransformCoordinate
CoordinateSelect_CameraRight: X2CustomTransformCoordinate
CoordinateSelect_CaliBoard: X2CustomTransformCoordinate
CoordinateSelect_CameraExtra: X2CustomTransformCoordinate

# Devices.
class DeviceInfo(_Pybind11Object):
    # Made by Device.GetDeviceInfo only; every field is read-only.
    @property
    def name(self) -> str: ...
    @property
    def sn(self) -> str: ...
    @property
    def factroydate(self) -> str: ...
    @property
    def port(self) -> str: ...
    @property
    def type(self) -> PortType: ...
    @property
    def cameraid(self) -> CameraID: ...
    @property
    def boardmodel(self) -> int: ...
    @property
    def support_x2(self) -> bool: ...
    @property
    def support_color(self) -> ProjectorColor:
        """The projector colours offered, as a bit set of ProjectorColor values: test int(...) & int(member)."""
    @property
    def workingdist_near_mm(self) -> int: ...
    @property
    def workingdist_far_mm(self) -> int: ...
    @property
    def support_x1(self) -> bool: ...
    @property
    def support_capture_mode(self) -> CaptureMode:
        """The capture modes offered, as a bit set of CaptureMode values: test int(...) & int(member)."""
    @property
    def support_protective_cover(self) -> bool: ...
    @property
    def support_extra(self) -> bool: ...

class Device(_Pybind11Object):
    # Made by SystemListDevices and SystemFindDevice only.
    @staticmethod
    def Destroy(device: Device, /) -> None: ...
    def IsValid(self, /) -> bool: ...
    def Print(self, /) -> None: ...
    def GetDeviceInfo(self, /) -> Tuple[bool, DeviceInfo]: ...
    def IsFirmwareMatch(self, /) -> bool: ...
    def SetNetworkConfig(
        self,
        part: NetworkDevice,
        type: NetworkType,
        ip: Optional[_Text],
        netmask: Optional[_Text],
        gateway: Optional[_Text],
        /,
    ) -> bool:
        """STATIC needs a dotted-quad address, a contiguous netmask and a gateway; DHCP takes None for all three."""
    def GetNetworkConfig(self, part: NetworkDevice, /) -> Tuple[NetworkType, bytes, bytes, bytes, int]:
        """(type, ip, netmask, gateway, mtu): the addresses as the library's bytes."""

class SystemListDeviceTypeEnum(_Enumeration):
    USB: ClassVar[SystemListDeviceTypeEnum]
    GigE: ClassVar[SystemListDeviceTypeEnum]
    All: ClassVar[SystemListDeviceTypeEnum]
    __members__: ClassVar[Dict[str, SystemListDeviceTypeEnum]]

USB: SystemListDeviceTypeEnum
GigE: SystemListDeviceTypeEnum
All: SystemListDeviceTypeEnum

class PointMapUnitEnum(_Enumeration):
    Meter: ClassVar[PointMapUnitEnum]
    Millimeter: ClassVar[PointMapUnitEnum]
    __members__: ClassVar[Dict[str, PointMapUnitEnum]]

Meter: PointMapUnitEnum
Millimeter: PointMapUnitEnum

def SystemListDeviceTypeToString(type: SystemListDeviceTypeEnum, /) -> Optional[str]: ...
def SystemListDevices(type: SystemListDeviceTypeEnum, /) -> Tuple[int, List[Device]]:
    """(library result, devices found); the result is negative on failure."""

# Images and per-pixel maps.
class ImageTypeEnum(_Enumeration):
    # Its first member is named None, which no stub can declare: reach it as
    # getattr(ImageTypeEnum, "None").
    Mono8: ClassVar[ImageTypeEnum]
    RGB8: ClassVar[ImageTypeEnum]
    BGR8: ClassVar[ImageTypeEnum]
    __members__: ClassVar[Dict[str, ImageTypeEnum]]

Mono8: ImageTypeEnum
RGB8: ImageTypeEnum
BGR8: ImageTypeEnum

class ProtectiveCoverStatus(_Enumeration):
    # Members stay on the type: the module does not export them.
    ProtectiveCoverStatus_Unknown: ClassVar[ProtectiveCoverStatus]
    ProtectiveCoverStatus_Closed: ClassVar[ProtectiveCoverStatus]
    ProtectiveCoverStatus_Closing: ClassVar[ProtectiveCoverStatus]
    ProtectiveCoverStatus_Open: ClassVar[ProtectiveCoverStatus]
    ProtectiveCoverStatus_Opening: ClassVar[ProtectiveCoverStatus]
    __members__: ClassVar[Dict[str, ProtectiveCoverStatus]]

def ImageTypeToString(type: ImageTypeEnum, /) -> Optional[str]: ...
def ImageTypeGetPixelSize(type: ImageTypeEnum, /) -> int: ...
def ImageCreate(type: ImageTypeEnum, size: Size, /) -> Image:
    """A new library image, yours to destroy with ImageDestroy."""
def ImageDestroy(img: Image, no_reuse: bool = True) -> None:
    """Destroy the image; no_reuse=False lets the library keep its memory for the next image of that size."""

class Image(_BufferView):
    # numpy view: uint8 (height, width) for Mono8, (height, width, 3) for
    # RGB8 and BGR8; empty for an empty image.
    def __init__(self) -> None: ...
    @staticmethod
    def CreateFromFile(filename: _Text, /) -> Image: ...
    @staticmethod
    def Destroy(image: Image, /) -> None: ...
    def IsValid(self, /) -> bool: ...
    def GetSize(self, /) -> Size: ...
    def SaveImage(self, filename: _Text, /) -> bool: ...
    def GetType(self, /) -> ImageTypeEnum: ...
    def Clone(self, /) -> Image: ...

class DepthMap(_BufferView):
    # numpy view: float64 (height, width), millimetres, 0 for no depth.
    def __init__(self) -> None: ...
    def IsValid(self, /) -> bool: ...
    def GetSize(self, /) -> Size: ...
    def SaveDepthMap(self, filename: _Text, asFloat: bool, /) -> bool:
        """asFloat=False: 16-bit PNG of whole millimetres; True: 32-bit float TIFF."""

class ConfidenceMap(_BufferView):
    # numpy view: float64 (height, width).
    def __init__(self) -> None: ...
    def IsValid(self, /) -> bool: ...
    def GetSize(self, /) -> Size: ...

class CorrespondMap(_BufferView):
    # numpy view: float64 (height, width, 2).
    def __init__(self) -> None: ...
    def IsValid(self, /) -> bool: ...
    def GetSize(self, /) -> Size: ...

# Point maps.
class PointMapTypeEnum(_Enumeration):
    # Its first member is named None, which no stub can declare: reach it as
    # getattr(PointMapTypeEnum, "None") (also PyTarn's own None, this member).
    PointsOnly: ClassVar[PointMapTypeEnum]
    PointsNormals: ClassVar[PointMapTypeEnum]
    __members__: ClassVar[Dict[str, PointMapTypeEnum]]

PointsOnly: PointMapTypeEnum
PointsNormals: PointMapTypeEnum

def PointMapTypeToString(type: PointMapTypeEnum, /) -> Optional[str]: ...
def PointMapCreate(type: PointMapTypeEnum, size: Size, /) -> PointMap:
    """A new library point map, yours to destroy with PointMapDestroy."""
def PointMapDestroy(map: PointMap, /) -> None: ...

class PointMap(_BufferView):
    # numpy view: float64 (height, width, 3), millimetres; (0, 0, 0) is no point.
    def __init__(self) -> None: ...
    @staticmethod
    def CreateFromFile(filename: _Text, size: Size, unit: PointMapUnitEnum, /) -> PointMap: ...
    @staticmethod
    def Destroy(map: PointMap, /) -> None: ...
    def IsValid(self, /) -> bool: ...
    def GetSize(self, /) -> Size: ...
    def Clone(self, /) -> PointMap: ...
    def GetNormalDataPtr(self, /) -> NormalData: ...
    def Save(
        self, /, filename: _Text, unit: PointMapUnitEnum = PointMapUnitEnum.Millimeter, isBinary: bool = True
    ) -> bool:
        """PLY in the given unit, binary unless isBinary=False."""
    def SaveWithImage(
        self,
        /,
        filename: _Text,
        image: Image,
        unit: PointMapUnitEnum = PointMapUnitEnum.Millimeter,
        isBinary: bool = True,
    ) -> bool: ...

class NormalData(_BufferView):
    # numpy view: float64 (height, width, 3) of the point map's normals; empty
    # for a map without normals.
    def __init__(self) -> None: ...
    def IsValid(self, /) -> bool: ...
    def GetSize(self, /) -> Size: ...

# The library.
def SystemInit() -> bool:
    """Initialize system."""
def SystemIsInited() -> bool:
    """System Is Inited?"""
def SystemShutdown() -> None:
    """Shut down the system."""
def SystemFindDevice(serialNumber: _Text) -> Device:
    """Find the device with serial number."""

# Single-camera mode.
class X1_CaptureOptions(_Pybind11Object):
    calc_normal: bool
    calc_normal_radius: int
    light_contrast_threshold: int
    transform_to_camera: bool
    filter_range: int
    use_auto_noise_removal: bool
    noise_removal_distance: float
    noise_removal_point_number: int
    phase_filter_range: int
    projector_brightness: int
    exposure_time_2d: int
    exposure_time_3d: int
    gain_2d: float
    gain_3d: float
    gamma_2d: float
    gamma_3d: float
    hdr_exposure_times: int
    use_projector_capturing_2d_image: bool
    smoothness: SmoothnessLevel
    downsample_distance: float
    scan_times: int
    truncate_z_min: float
    truncate_z_max: float
    use_auto_bilateral_filter: bool
    bilateral_filter_kernal_size: int
    bilateral_filter_depth_sigma: float
    bilateral_filter_space_sigma: float
    reflection_filter_threshold: int
    smooth_sigma: float
    enable_2d_in_capture: bool
    capture_mode: CaptureMode
    confidence_threshold: float
    roi: ROI
    def __init__(self) -> None: ...
    # HDR tables of three entries: getters give -1 for an index outside the
    # table; setters return False, changing nothing, for a bad index or value.
    def GetHDRExposureTimeContent(self, index: int, /) -> int: ...
    def SetHDRExposureTimeContent(self, index: int, value: int, /) -> bool: ...
    def GetHDRGainContent(self, index: int, /) -> float: ...
    def SetHDRGainContent(self, index: int, value: float, /) -> bool: ...
    def GetHDRScanTimesContent(self, index: int, /) -> int: ...
    def SetHDRScanTimesContent(self, index: int, value: int, /) -> bool: ...
    def GetHDRProjectorBrightnessContent(self, index: int, /) -> int: ...
    def SetHDRProjectorBrightnessContent(self, index: int, value: int, /) -> bool: ...

class X1_CustomTransformOptions(_Pybind11Object):
    coordinate_select: X1CustomTransformCoordinate
    def __init__(self) -> None: ...
    def SetTransform(self, matrix: ArrayLike, /) -> None:
        """The first 16 values, a row-major 4x4 matrix; fewer raise ValueError."""

class SmoothnessLevel(_Enumeration):
    SmoothnessLevel_Off: ClassVar[SmoothnessLevel]
    SmoothnessLevel_Weak: ClassVar[SmoothnessLevel]
    SmoothnessLevel_Normal: ClassVar[SmoothnessLevel]
    SmoothnessLevel_Strong: ClassVar[SmoothnessLevel]
    __members__: ClassVar[Dict[str, SmoothnessLevel]]

SmoothnessLevel_Off: SmoothnessLevel
SmoothnessLevel_Weak: SmoothnessLevel
SmoothnessLevel_Normal: SmoothnessLevel
SmoothnessLevel_Strong: SmoothnessLevel

class CaptureMode(_Enumeration):
    CaptureMode_Fast: ClassVar[CaptureMode]
    CaptureMode_Normal: ClassVar[CaptureMode]
    CaptureMode_Ultra: ClassVar[CaptureMode]
    CaptureMode_Robust: ClassVar[CaptureMode]
    CaptureMode_AntiInterReflection: ClassVar[CaptureMode]
    CaptureMode_SwingLineScan: ClassVar[CaptureMode]
    CaptureMode_FixedLineScan: ClassVar[CaptureMode]
    CaptureMode_LineArrayShift: ClassVar[CaptureMode]
    __members__: ClassVar[Dict[str, CaptureMode]]

CaptureMode_Fast: CaptureMode
CaptureMode_Normal: CaptureMode
CaptureMode_Ultra: CaptureMode
CaptureMode_Robust: CaptureMode
CaptureMode_AntiInterReflection: CaptureMode
CaptureMode_SwingLineScan: CaptureMode
CaptureMode_FixedLineScan: CaptureMode
CaptureMode_LineArrayShift: CaptureMode

class X1(_Pybind11Object):
    def __init__(self) -> None: ...
    @staticmethod
    def Create(device: Device, camid: CameraID = CameraID.CameraID_0) -> X1:
        """Drive the device in single-camera mode."""
    @staticmethod
    def Destroy(camera: X1, /) -> None: ...
    def Open(self, /) -> bool: ...
    def IsOpen(self, /) -> bool: ...
    def Close(self, /) -> None: ...
    def IsValid(self, /) -> bool: ...
    def IsPhysicallyConnected(self, /) -> bool: ...
    @overload
    def Capture(self, opts: X1_CaptureOptions, /) -> bool: ...
    @overload
    def Capture(self, /) -> bool: ...
    def Capture2D(self, /, opts: X1_CaptureOptions = ...) -> bool: ...
    def SetBandwidth(self, ratio: float, /) -> bool: ...
    def SetCustomTransformation(self, transform: X1_CustomTransformOptions, /) -> bool: ...
    def GetCustomTransformation(self, /) -> Tuple[bool, X1_CustomTransformOptions]: ...
    def GetCameraResolution(self, /) -> Tuple[bool, Size]: ...
    def GetProjectorTemperature(self, /) -> Tuple[bool, float]: ...
    def GetImage(self, /) -> Image:
        """A copy of the last capture's image, yours to destroy with ImageDestroy."""
    def GetExposureTimeRange(self, /) -> Tuple[bool, int, int]: ...
    def GetGainRange(self, /) -> Tuple[bool, float, float]: ...
    def GetGammaRange(self, /) -> Tuple[bool, float, float]: ...
    def GetCameraTemperature(self, selector: CameraTempSelector, /) -> Tuple[bool, float]: ...
    def GetDepthMap(self, /) -> DepthMap:
        """The camera's own map, valid until the next 3D capture."""
    def GetPointMap(self, /) -> PointMap:
        """A copy of the last capture's points, yours to destroy with PointMapDestroy."""
    def GetConfidenceMap(self, /) -> ConfidenceMap:
        """The camera's own map, valid until the next 3D capture."""
    def SaveEncodedImagesData(self, directory: _Text, /) -> bool: ...
    def SetBalanceRatio(self, selector: BalanceSelector, ratio: float, /) -> bool: ...
    def GetBalanceRatio(self, selector: BalanceSelector, /) -> Tuple[bool, float]: ...
    def GetBalanceRange(self, selector: BalanceSelector, /) -> Tuple[bool, float, float]: ...
    def AutoWhiteBalance(self, frames: int, opts: X1_CaptureOptions, roi: ROI, /) -> bool: ...
    def GetExtrinsicMatrix(self, /) -> Tuple[bool, List[float]]:
        """A row-major 4x4 matrix: 16 values."""
    def GetIntrinsicParameters(self, /) -> Tuple[bool, List[float], List[float]]:
        """9 intrinsics (row-major 3x3) and 5 distortion coefficients."""
    def SaveCaptureOptionParameters(self, opts: X1_CaptureOptions, /) -> bool: ...
    def LoadCaptureOptionParameters(self, /) -> Tuple[bool, X1_CaptureOptions]: ...
    def GetAutoCaptureSetting(
        self, /, opts: X1_CaptureOptions = ..., roi: ROI = ...
    ) -> Tuple[bool, X1_CaptureOptions]: ...
    def GetAutoHdrCaptureSetting(
        self, /, opts: X1_CaptureOptions = ..., roi: ROI = ...
    ) -> Tuple[bool, X1_CaptureOptions]: ...
    def GetAutoNoiseRemovalSetting(self, opts: X1_CaptureOptions, /) -> Tuple[bool, X1_CaptureOptions]: ...
    def LoadSettingFromFile(self, filename: _Text, /) -> bool: ...
    def SaveSettingToFile(self, filename: _Text, /) -> bool: ...
    def CheckRoi(self, roi: ROI, /) -> bool: ...
    def AutoAdjustRoi(self, roi: ROI, /) -> ROI: ...
    def GetRoiRange(self, /) -> Tuple[bool, ROIRange]: ...
    def OpenProtectiveCover(self, /) -> bool: ...
    def CloseProtectiveCover(self, /) -> bool: ...
    def ResetProtectiveCover(self, /) -> bool: ...
    def OpenProtectiveCoverAsync(self, /) -> bool: ...
    def CloseProtectiveCoverAsync(self, /) -> bool: ...
    def GetProtectiveCoverStatus(self, /) -> Tuple[bool, ProtectiveCoverStatus]: ...

# Dual-camera mode.
class X2_CaptureOptions(_Pybind11Object):
    transform_to_camera: CameraID
    projector_brightness: int
    calc_normal: bool
    calc_normal_radius: int
    light_contrast_threshold: int
    edge_noise_reduction_threshold: int
    use_auto_noise_removal: bool
    noise_removal_distance: float
    noise_removal_point_number: int
    exposure_time_2d: int
    exposure_time_3d: int
    gain_2d: float
    gain_3d: float
    hdr_exposure_times: int
    use_projector_capturing_2d_image: bool
    correspond2d: bool
    smoothness: SmoothnessLevel
    downsample_distance: float
    scan_times: int
    use_auto_bilateral_filter: bool
    bilateral_filter_kernal_size: int
    bilateral_filter_depth_sigma: float
    bilateral_filter_space_sigma: float
    line_scanner_scan_time_ms: int
    line_scanner_exposure_time_us: int
    line_scanner_min_distance: int
    line_scanner_max_distance: int
    line_scanner_laser_position: int
    line_scanner_brightness_threshold: int
    reflection_filter_threshold: int
    smooth_sigma: float
    roi: ROI
    enable_2d_in_capture: bool
    pointcloud_completion: bool
    gamma_2d: float
    gamma_3d: float
    projector_color: ProjectorColor
    capture_mode: CaptureMode
    confidence_threshold: float
    def __init__(self) -> None: ...
    # HDR tables of three entries, as in X1_CaptureOptions.
    def GetHDRExposureTimeContent(self, index: int, /) -> int: ...
    def SetHDRExposureTimeContent(self, index: int, value: int, /) -> bool: ...
    def GetHDRGainContent(self, index: int, /) -> float: ...
    def SetHDRGainContent(self, index: int, value: float, /) -> bool: ...
    def GetHDRProjectorBrightnessContent(self, index: int, /) -> int: ...
    def SetHDRProjectorBrightnessContent(self, index: int, value: int, /) -> bool: ...
    def SetHDRScanTimesContent(self, index: int, value: int, /) -> bool: ...
    def GetHDRScanTimesContent(self, index: int, /) -> int: ...

class X2_CustomTransformOptions(_Pybind11Object):
    coordinate_select: X2CustomTransformCoordinate
    def __init__(self) -> None: ...
    def SetTransform(self, matrix: ArrayLike, /) -> None:
        """The first 16 values, a row-major 4x4 matrix; fewer raise ValueError."""

class X2(_Pybind11Object):
    def __init__(self) -> None: ...
    @staticmethod
    def Create(device: Device) -> X2:
        """Drive the device in dual-camera mode."""
    @staticmethod
    def Destroy(camera: X2, /) -> None: ...
    def Open(self, /) -> bool: ...
    def IsOpen(self, /) -> bool: ...
    def Close(self, /) -> None: ...
    def IsValid(self, /) -> bool: ...
    def IsPhysicallyConnected(self, /) -> bool: ...
    @overload
    def Capture(self, opts: X2_CaptureOptions, /) -> bool: ...
    @overload
    def Capture(self, /) -> bool: ...
    @overload
    def StartFixedLineScan(self, opts: X2_CaptureOptions, /) -> bool: ...
    @overload
    def StartFixedLineScan(self, /) -> bool: ...
    @overload
    def GetFixedLineScanPointMap(self, /) -> PointMap:
        """The rows scanned so far, in a new point map yours to destroy."""
    @overload
    def GetFixedLineScanPointMap(self, map: PointMap, /) -> bool:
        """The rows scanned so far, written through the given point map's handle."""
    def StopFixedLineScan(self, /) -> bool: ...
    def Capture2D(self, /, cid: CameraID, opts: X2_CaptureOptions = ...) -> bool: ...
    def SetBandwidth(self, ratio: float, /) -> bool: ...
    def SetCustomTransformation(self, transform: X2_CustomTransformOptions, /) -> bool: ...
    def GetCustomTransformation(self, /) -> Tuple[bool, X2_CustomTransformOptions]: ...
    def GetCameraResolution(self, /) -> Tuple[bool, Size]: ...
    def GetProjectorTemperature(self, /) -> Tuple[bool, float]: ...
    def GetImage(self, cid: CameraID, /) -> Image:
        """A copy of that camera's last image, yours to destroy with ImageDestroy."""
    def GetPointMap(self, /) -> PointMap:
        """A copy of the last capture's points, yours to destroy with PointMapDestroy."""
    def GetConfidenceMap(self, /) -> ConfidenceMap:
        """The camera's own map, valid until the next 3D capture."""
    def GetCorrespondMap(self, /) -> CorrespondMap:
        """The camera's own map, valid until the next 3D capture."""
    def SaveEncodedImagesData(self, directory: _Text, /) -> bool: ...
    def GetDepthMap(self, /) -> DepthMap:
        """The camera's own map, valid until the next 3D capture."""
    def AutoWhiteBalance(self, frames: int, opts: X2_CaptureOptions, roi: ROI, /) -> bool: ...
    def GetExtrinsicMatrix(self, cid: CameraID, /) -> Tuple[bool, List[float]]:
        """A row-major 4x4 matrix: 16 values."""
    def GetIntrinsicParameters(self, cid: CameraID, /) -> Tuple[bool, List[float], List[float]]:
        """9 intrinsics (row-major 3x3) and 5 distortion coefficients."""
    def GetExposureTimeRange(self, /) -> Tuple[bool, int, int]: ...
    def GetGainRange(self, /) -> Tuple[bool, float, float]: ...
    def GetGammaRange(self, /) -> Tuple[bool, float, float]: ...
    def GetCameraTemperature(self, cid: CameraID, selector: CameraTempSelector, /) -> Tuple[bool, float]: ...
    def SaveCaptureOptionParameters(self, opts: X2_CaptureOptions, /) -> bool: ...
    def LoadCaptureOptionParameters(self, /) -> Tuple[bool, X2_CaptureOptions]: ...
    def GetAutoCaptureSetting(
        self, /, opts: X2_CaptureOptions = ..., roi: ROI = ...
    ) -> Tuple[bool, X2_CaptureOptions]: ...
    def GetAutoHdrCaptureSetting(
        self, /, opts: X2_CaptureOptions = ..., roi: ROI = ...
    ) -> Tuple[bool, X2_CaptureOptions]: ...
    def GetAutoNoiseRemovalSetting(self, opts: X2_CaptureOptions, /) -> Tuple[bool, X2_CaptureOptions]: ...
    def LoadSettingFromFile(self, filename: _Text, /) -> bool: ...
    def SaveSettingToFile(self, filename: _Text, /) -> bool: ...
    def CheckRoi(self, roi: ROI, /) -> bool: ...
    def AutoAdjustRoi(self, roi: ROI, /) -> ROI: ...
    def GetRoiRange(self, /) -> Tuple[bool, ROIRange]: ...
    def OpenProtectiveCover(self, /) -> bool: ...
    def CloseProtectiveCover(self, /) -> bool: ...
    def ResetProtectiveCover(self, /) -> bool: ...
    def OpenProtectiveCoverAsync(self, /) -> bool: ...
    def CloseProtectiveCoverAsync(self, /) -> bool: ...
    def GetProtectiveCoverStatus(self, /) -> Tuple[bool, ProtectiveCoverStatus]: ...

# Calibration and geometry tools.
class Compensator_FixedMarkers(_Pybind11Object):
    def __init__(self) -> None: ...
    def Initialize(self, map: PointMap, image: Image, min_markers: int, /) -> int: ...
    def Update(self, map: PointMap, image: Image, /) -> Tuple[bool, float]:
        """(succeeded, RMS error)."""
    def Apply(self, map: PointMap, /) -> Tuple[bool, PointMap]:
        """(succeeded, the same library point map, changed in place)."""

def GetExternalCameraExtrinsicMatrix(
    image1: Image,
    map1: PointMap,
    external1: ArrayLike,
    image2: Image,
    map2: PointMap,
    external2: ArrayLike,
    image3: Image,
    map3: PointMap,
    external3: ArrayLike,
    width: int,
    height: int,
    intrinsics: _Floats,
    distortion: _Floats,
    /,
) -> Tuple[bool, List[float], float]:
    """External images of width x height grey bytes, 9 intrinsics, 5 distortion
    coefficients; gives (succeeded, 16-value extrinsic matrix, RMS error)."""
def GetExternalCameraPointMap(
    map: PointMap, width: int, height: int, intrinsics: _Floats, distortion: _Floats, extrinsic: _Floats, /
) -> PointMap: ...

class CodedCircleMarkerType(_Pybind11Object):
    N: int
    r1_to_r0_ratio: float
    r2_to_r0_ratio: float
    def __init__(self) -> None: ...

class CodedCircleMarker(_Pybind11Object):
    x: float
    y: float
    code: int
    def __init__(self) -> None: ...

@overload
def DetectCodedCircleMarker(image: Image, type: CodedCircleMarkerType, /) -> List[CodedCircleMarker]: ...
@overload
def DetectCodedCircleMarker(image: ArrayLike, type: CodedCircleMarkerType, /) -> List[CodedCircleMarker]:
    """A uint8 array: (height, width) grey, or (height, width, channels) with BGR first."""
def GetTwoCameraTransformByCodedCircleMarker(
    map1: PointMap, image1: Image, map2: PointMap, image2: Image, type: CodedCircleMarkerType, /
) -> Tuple[int, NDArray[numpy.float64], NDArray[numpy.float64]]:
    """(library result, 3x3 rotation, 3-vector translation)."""
def TransformPointCloud(rotation: ArrayLike, translation: ArrayLike, map: PointMap, /) -> None:
    """Moves the map's points (and turns its normals) in place: 9 rotation values, 3 translation values."""
@overload
def TestAccuracy(
    image: Image, map: PointMap, rows: int, cols: int, spacing: float, /
) -> Tuple[int, List[float], List[float], float, float]: ...
@overload
def TestAccuracy(
    image: Image,
    map: PointMap,
    reference2d: _Floats,
    reference3d: _Floats,
    rows: int,
    cols: int,
    spacing: float,
    /,
) -> Tuple[int, List[float], List[float], float, float]:
    """(library result, 2D centres, 3D centres, mean error, largest error);
    references hold 2 and 3 values a circle, or nothing."""
