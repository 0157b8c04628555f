// The PyTarn module entry. The body is the registration table: one call per
// row, in this order. The order is part of the interface: later enumeration
// exports replace earlier ones of the same name, overloads are tried in
// registration order, and signature texts name only types registered before.
#include "module/registration.h"

using namespace pytarn;

PYBIND11_MODULE(PyTarn, m) {
    register_GetVersion(m);                    //  1
    register_GetLastError(m);                  //  2
    register_GetLastErrorMessage(m);           //  3
    register_Size(m);                          //  4
    register_ROI(m);                           //  5
    register_ROIRange(m);                      //  6
    register_CameraID(m);                      //  7
    register_PortType(m);                      //  8
    register_CameraTempSelector(m);            //  9
    register_ProjectorColor(m);                // 10
    register_BalanceSelector(m);               // 11
    register_NetworkType(m);                   // 12
    register_NetworkDevice(m);                 // 13
    register_X1CustomTransformCoordinate(m);   // 14
    register_X2CustomTransformCoordinate(m);   // 15
    register_SystemListDeviceTypeEnum(m);      // 18
    register_PointMapUnitEnum(m);              // 19
    register_ImageTypeEnum(m);                 // 22
    register_ProtectiveCoverStatus(m);         // 23
    register_PointMapTypeEnum(m);              // 32
    register_SmoothnessLevel(m);               // 44
    register_CaptureMode(m);                   // 45
}
