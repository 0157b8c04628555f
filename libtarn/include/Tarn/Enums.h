// Enumerations of the Tarn camera library.
//
// Every enumeration is unscoped with a 32-bit unsigned underlying type, so
// records that hold one keep a 4-byte field and values convert to integers.
#pragma once

#include "Export.h"

namespace Tarn {

// Bit values, so cameras combine with |: CameraID_Left | CameraID_Right gives 3, which is
// CameraID_Both. The Left, Right and Extra names are aliases of CameraID_0, CameraID_1 and
// CameraID_2.
enum CameraID : unsigned int {
    CameraID_NONE = 0,
    CameraID_0 = 1,
    CameraID_1 = 2,
    CameraID_2 = 4,
    CameraID_3 = 8,
    CameraID_Left = 1,
    CameraID_Right = 2,
    CameraID_Both = 3,
    CameraID_Extra = 4,
};

// The USB and GIGE values equal SystemListDeviceType::USB and GigE.
enum PortType : unsigned int {
    PortType_NONE = 0,
    PortType_USB = 1,
    PortType_GIGE = 2,
};

enum CameraTempSelector : unsigned int {
    CameraTempSelector_Camera = 0,
    CameraTempSelector_CoreBoard = 1,
    CameraTempSelector_FpgaCore = 2,
    CameraTempSelector_Framegrabberboard = 3,
    CameraTempSelector_Sensor = 4,
    CameraTempSelector_SensorBoard = 5,
};

// Each colour is its own bit, unlike BalanceSelector, whose channels count 1, 2, 3 and cannot be
// combined.
enum ProjectorColor : unsigned int {
    ProjectorColor_None = 0,
    ProjectorColor_Red = 1,
    ProjectorColor_Green = 2,
    ProjectorColor_Blue = 4,
    ProjectorColor_White = 8,
};

enum BalanceSelector : unsigned int {
    BalanceSelector_None = 0,
    BalanceSelector_Red = 1,
    BalanceSelector_Green = 2,
    BalanceSelector_Blue = 3,
};

enum NetworkType : unsigned int {
    NetworkType_DHCP = 0,
    NetworkType_STATIC = 1,
};

// Names the part whose address Device::SetNetworkConfig and GetNetworkConfig set or read.
enum NetworkDevice : unsigned int {
    NetworkDevice_LightMachine = 0,
    NetworkDevice_LeftCamera = 1,
    NetworkDevice_RightCamera = 2,
    NetworkDevice_ExtraCamera = 3,
};

// Closing and Opening are the moving states between Closed and Open; 0 means the state is unknown.
enum ProtectiveCoverStatus : unsigned int {
    ProtectiveCoverStatus_Unknown = 0,
    ProtectiveCoverStatus_Closed = 1,
    ProtectiveCoverStatus_Closing = 2,
    ProtectiveCoverStatus_Open = 3,
    ProtectiveCoverStatus_Opening = 4,
};

enum SmoothnessLevel : unsigned int {
    SmoothnessLevel_Off = 0,
    SmoothnessLevel_Weak = 1,
    SmoothnessLevel_Normal = 2,
    SmoothnessLevel_Strong = 3,
};

// Single bits; DeviceInfo::support_capture_mode carries several combined.
enum CaptureMode : unsigned int {
    CaptureMode_Fast = 1,
    CaptureMode_Normal = 2,
    CaptureMode_Ultra = 4,
    CaptureMode_Robust = 8,
    CaptureMode_AntiInterReflection = 16,
    CaptureMode_SwingLineScan = 32,
    CaptureMode_FixedLineScan = 64,
    // The eight modes fill the low byte. A device offering Normal and Ultra reports 2 | 4 = 6.
    CaptureMode_LineArrayShift = 128,
};

struct TARN_API SystemListDeviceType {
    // All is USB | GigE (1 | 2 = 3).
    enum Enum : unsigned int { USB = 1, GigE = 2, All = 3 };
    static const char* ToString(Enum type);
};

struct PointMapUnit {
    // Passed to PointMap::CreateFromFile and PointMap::Save to pick the length unit of the file.
    enum Enum : unsigned int { Meter = 0, Millimeter = 1 };
};

struct TARN_API ImageType {
    enum Enum : unsigned int { None = 0, Mono8 = 1, RGB8 = 2, BGR8 = 3 };
    static const char* ToString(Enum type);
    // Bytes per pixel: 1 for Mono8, 3 for RGB8 and BGR8, 0 for None.
    static unsigned long GetPixelSize(Enum type);
};

struct TARN_API PointMapType {
    enum Enum : unsigned int { None = 0, PointsOnly = 1, PointsNormals = 2 };
    static const char* ToString(Enum type);
};

// Pins the 4-byte fields that DeviceInfo's offset checks in Records.h depend on.
static_assert(sizeof(CameraID) == 4 && sizeof(CaptureMode) == 4 && sizeof(ImageType::Enum) == 4,
              "enumerations are 32-bit");

}  // namespace Tarn
