// One registration function per row of the module's registration table,
// grouped by the area that implements it. The module entry calls them in
// table order.
#pragma once

#include "binding/library.h"

namespace pytarn {

// module/library_functions.cpp
void register_GetVersion(py::module_& m);
// Each register function adds its names to the module object it is given. Their order in this
// header has no effect; only the order of calls in the module entry matters.
void register_GetLastError(py::module_& m);
void register_GetLastErrorMessage(py::module_& m);

// records/value_records.cpp
void register_Size(py::module_& m);
// ROI and ROIRange are rows 5 and 6, right after Size.
void register_ROI(py::module_& m);
void register_ROIRange(py::module_& m);

// system/devices.cpp
void register_DeviceInfo(py::module_& m);
void register_Device(py::module_& m);

// system/discovery.cpp
void register_SystemListDeviceTypeToString(py::module_& m);
// Discovery rows are not contiguous: this one and the one before it are rows 20 and 21, while
// Init, IsInited, Shutdown and FindDevice are rows 38–41.
void register_SystemListDevices(py::module_& m);
void register_SystemInit(py::module_& m);
void register_SystemIsInited(py::module_& m);
void register_SystemShutdown(py::module_& m);
void register_SystemFindDevice(py::module_& m);

// containers/images.cpp
void register_ImageTypeToString(py::module_& m);
void register_ImageTypeGetPixelSize(py::module_& m);
// Images fill rows 24–28 in declaration order, ending with the Image class.
void register_ImageCreate(py::module_& m);
void register_ImageDestroy(py::module_& m);
void register_Image(py::module_& m);

// containers/maps.cpp
void register_DepthMap(py::module_& m);
void register_ConfidenceMap(py::module_& m);
void register_CorrespondMap(py::module_& m);

// containers/point_maps.cpp
void register_PointMapTypeToString(py::module_& m);
// Point maps take rows 33–37, and NormalData comes last at row 37 so that PointMap is bound before
// it.
void register_PointMapCreate(py::module_& m);
void register_PointMapDestroy(py::module_& m);
void register_PointMap(py::module_& m);
void register_NormalData(py::module_& m);

// settings/x1_settings.cpp
void register_X1_CaptureOptions(py::module_& m);
// X1 settings are rows 42–43 and X2 settings are rows 47–48, each pair just before its camera
// class.
void register_X1_CustomTransformOptions(py::module_& m);

// settings/x2_settings.cpp
void register_X2_CaptureOptions(py::module_& m);
void register_X2_CustomTransformOptions(py::module_& m);

// cameras/x1.cpp, cameras/x2.cpp
void register_X1(py::module_& m);
// Rows 46 and 49, defined in cameras/x1.cpp and cameras/x2.cpp.
void register_X2(py::module_& m);

// tools/markers.cpp
void register_CodedCircleMarkerType(py::module_& m);
void register_CodedCircleMarker(py::module_& m);
// Marker rows 53–57 run in declaration order, with DetectCodedCircleMarker_image (55) before
// DetectCodedCircleMarker_array (56).
void register_DetectCodedCircleMarker_image(py::module_& m);
void register_DetectCodedCircleMarker_array(py::module_& m);
void register_GetTwoCameraTransformByCodedCircleMarker(py::module_& m);

// tools/geometry.cpp
void register_Compensator_FixedMarkers(py::module_& m);
// Geometry rows split around the markers: rows 50–52 come first, then TransformPointCloud and the
// two TestAccuracy rows as 58–60.
void register_GetExternalCameraExtrinsicMatrix(py::module_& m);
void register_GetExternalCameraPointMap(py::module_& m);
void register_TransformPointCloud(py::module_& m);
void register_TestAccuracy_grid(py::module_& m);
void register_TestAccuracy_references(py::module_& m);

// records/enumerations.cpp
void register_CameraID(py::module_& m);
// Enumerations are declared together but called across the table, as rows 7–15, 18–19, 22–23, 32
// and 44–45.
void register_PortType(py::module_& m);
void register_CameraTempSelector(py::module_& m);
void register_ProjectorColor(py::module_& m);
void register_BalanceSelector(py::module_& m);
void register_NetworkType(py::module_& m);
void register_NetworkDevice(py::module_& m);
void register_X1CustomTransformCoordinate(py::module_& m);
void register_X2CustomTransformCoordinate(py::module_& m);
void register_SystemListDeviceTypeEnum(py::module_& m);
void register_PointMapUnitEnum(py::module_& m);
void register_ImageTypeEnum(py::module_& m);
void register_ProtectiveCoverStatus(py::module_& m);
void register_PointMapTypeEnum(py::module_& m);
void register_SmoothnessLevel(py::module_& m);
void register_CaptureMode(py::module_& m);

}  // namespace pytarn
