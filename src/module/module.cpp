// The PyTarn module entry. The body is the registration table: one call per
// row, in this order. The order is part of the interface: later enumeration
// exports replace earlier ones of the same name, overloads are tried in
// registration order, and signature texts name only types registered before.
#include "module/registration.h"

using namespace pytarn;

// The name PyTarn must match the built extension's file name for Python to import it. Each
// register call adds to m in the row order numbered at the right.
PYBIND11_MODULE(PyTarn, m) {
    register_GetVersion(m);                    //  1
    register_GetLastError(m);                  //  2
    register_GetLastErrorMessage(m);           //  3
    // Value records come first because later signatures name them, such as Size in ImageCreate and
    // PointMapCreate (rows 26 and 34).
    register_Size(m);                          //  4
    register_ROI(m);                           //  5
    register_ROIRange(m);                      //  6
    // Enumerations 7–15 precede the device and camera classes whose members take them, for example
    // CameraTempSelector in GetCameraTemperature (rows 46 and 49).
    register_CameraID(m);                      //  7
    register_PortType(m);                      //  8
    register_CameraTempSelector(m);            //  9
    register_ProjectorColor(m);                // 10
    register_BalanceSelector(m);               // 11
    register_NetworkType(m);                   // 12
    register_NetworkDevice(m);                 // 13
    register_X1CustomTransformCoordinate(m);   // 14
    register_X2CustomTransformCoordinate(m);   // 15
    register_DeviceInfo(m);                    // 16
    register_Device(m);                        // 17
    register_SystemListDeviceTypeEnum(m);      // 18
    register_PointMapUnitEnum(m);              // 19
    register_SystemListDeviceTypeToString(m);  // 20
    register_SystemListDevices(m);             // 21
    // ImageTypeEnum (row 22) precedes ImageTypeToString and ImageCreate (24 and 26), which take
    // ImageType::Enum.
    register_ImageTypeEnum(m);                 // 22
    register_ProtectiveCoverStatus(m);         // 23
    register_ImageTypeToString(m);             // 24
    register_ImageTypeGetPixelSize(m);         // 25
    register_ImageCreate(m);                   // 26
    register_ImageDestroy(m);                  // 27
    register_Image(m);                         // 28
    // The maps come before X1 and X2, whose GetDepthMap and GetConfidenceMap return them.
    register_DepthMap(m);                      // 29
    register_ConfidenceMap(m);                 // 30
    register_CorrespondMap(m);                 // 31
    register_PointMapTypeEnum(m);              // 32
    register_PointMapTypeToString(m);          // 33
    register_PointMapCreate(m);                // 34
    register_PointMapDestroy(m);               // 35
    register_PointMap(m);                      // 36
    // NormalData follows PointMap, whose GetNormalDataPtr returns it; the record is a global type
    // so that this signature still reads NormalData.
    register_NormalData(m);                    // 37
    register_SystemInit(m);                    // 38
    register_SystemIsInited(m);                // 39
    register_SystemShutdown(m);                // 40
    register_SystemFindDevice(m);              // 41
    // register_X1 calls py::cast on a default X1 capture record at its start, which fails unless
    // that type is registered, so row 42 must precede row 46; likewise row 47 must precede row 49.
    register_X1_CaptureOptions(m);             // 42
    register_X1_CustomTransformOptions(m);     // 43
    register_SmoothnessLevel(m);               // 44
    register_CaptureMode(m);                   // 45
    register_X1(m);                            // 46
    register_X2_CaptureOptions(m);             // 47
    register_X2_CustomTransformOptions(m);     // 48
    register_X2(m);                            // 49
    register_Compensator_FixedMarkers(m);      // 50
    // The tools come last: rows 50–52 and 58–60 come from geometry and rows 53–57 from markers,
    // interleaved as listed here.
    register_GetExternalCameraExtrinsicMatrix(m);  // 51
    register_GetExternalCameraPointMap(m);     // 52
    register_CodedCircleMarkerType(m);         // 53
    register_CodedCircleMarker(m);             // 54
    register_DetectCodedCircleMarker_image(m); // 55
    register_DetectCodedCircleMarker_array(m); // 56
    register_GetTwoCameraTransformByCodedCircleMarker(m);  // 57
    register_TransformPointCloud(m);           // 58
    register_TestAccuracy_grid(m);             // 59
    register_TestAccuracy_references(m);       // 60
}
