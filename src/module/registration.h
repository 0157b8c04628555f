// One registration function per row of the module's registration table,
// grouped by the area that implements it. The module entry calls them in
// table order.
#pragma once

#include "binding/library.h"

namespace pytarn {

// module/library_functions.cpp
void register_GetVersion(py::module_& m);
void register_GetLastError(py::module_& m);
void register_GetLastErrorMessage(py::module_& m);

// records/value_records.cpp
void register_Size(py::module_& m);
void register_ROI(py::module_& m);
void register_ROIRange(py::module_& m);

// records/enumerations.cpp
void register_CameraID(py::module_& m);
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
