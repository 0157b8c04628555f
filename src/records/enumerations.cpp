// The library's enumerations as Python enumeration types. Members are
// registered in the order below (which decides the name of a value several
// members share) and, but for ProtectiveCoverStatus, copied into the module.
#include <initializer_list>
#include <utility>

#include "module/registration.h"

namespace pytarn {
namespace {

// Chooses whether add_enumeration also copies every member into the module. Members is the
// default. None leaves the members reachable only as attributes of the enumeration type, e.g.
// ProtectiveCoverStatus.ProtectiveCoverStatus_Open.
enum class Export { Members, None };

// Callers name Enum explicitly, as in add_enumeration<Tarn::CameraID>, because a braced list of
// pairs cannot deduce the template argument. Each pair's string becomes the Python name of the
// paired C++ value.
template <class Enum>
void add_enumeration(py::module_& m, const char* name, std::initializer_list<std::pair<const char*, Enum>> members,
                     Export exported = Export::Members) {
    // pybind11 raises an error when the same C++ type is registered twice, so each register_
    // function below may run at most once per module.
    py::enum_<Enum> type(m, name);
    // Adds the members in list order, so the first name given for a value is the one Python
    // reports.
    for (const auto& member : members) type.value(member.first, member.second);
    // export_values copies only the members added so far, so it has to follow the loop; called
    // earlier it would export nothing.
    if (exported == Export::Members) type.export_values();
}

using X1Coordinate = Tarn::X1::CustomTransformOptions;
using X2Coordinate = Tarn::X2::CustomTransformOptions;

}  // namespace

// Every member name carries the CameraID_ prefix, so the exported module attributes cannot clash
// with another enumeration's. After registration, m.CameraID_Left and CameraID.CameraID_Left are
// the same member.
void register_CameraID(py::module_& m) {
    add_enumeration<Tarn::CameraID>(m, "CameraID",
                                    {{"CameraID_NONE", Tarn::CameraID_NONE},
                                     {"CameraID_0", Tarn::CameraID_0},
                                     {"CameraID_1", Tarn::CameraID_1},
                                     {"CameraID_2", Tarn::CameraID_2},
                                     {"CameraID_3", Tarn::CameraID_3},
                                     {"CameraID_Left", Tarn::CameraID_Left},
                                     {"CameraID_Right", Tarn::CameraID_Right},
                                     {"CameraID_Both", Tarn::CameraID_Both},
                                     {"CameraID_Extra", Tarn::CameraID_Extra}});
}

// Three port kinds, exported into the module like CameraID.
void register_PortType(py::module_& m) {
    add_enumeration<Tarn::PortType>(m, "PortType",
                                    {{"PortType_NONE", Tarn::PortType_NONE},
                                     {"PortType_USB", Tarn::PortType_USB},
                                     {"PortType_GIGE", Tarn::PortType_GIGE}});
}

// Six temperature sources, registered and exported in the order listed.
void register_CameraTempSelector(py::module_& m) {
    add_enumeration<Tarn::CameraTempSelector>(
        m, "CameraTempSelector",
        {{"CameraTempSelector_Camera", Tarn::CameraTempSelector_Camera},
         {"CameraTempSelector_CoreBoard", Tarn::CameraTempSelector_CoreBoard},
         {"CameraTempSelector_FpgaCore", Tarn::CameraTempSelector_FpgaCore},
         {"CameraTempSelector_Framegrabberboard", Tarn::CameraTempSelector_Framegrabberboard},
         {"CameraTempSelector_Sensor", Tarn::CameraTempSelector_Sensor},
         {"CameraTempSelector_SensorBoard", Tarn::CameraTempSelector_SensorBoard}});
}

// Five members. The ProjectorColor_ prefix keeps ProjectorColor_Red apart from BalanceSelector_Red
// once both are exported.
void register_ProjectorColor(py::module_& m) {
    add_enumeration<Tarn::ProjectorColor>(m, "ProjectorColor",
                                          {{"ProjectorColor_None", Tarn::ProjectorColor_None},
                                           {"ProjectorColor_Red", Tarn::ProjectorColor_Red},
                                           {"ProjectorColor_Green", Tarn::ProjectorColor_Green},
                                           {"ProjectorColor_Blue", Tarn::ProjectorColor_Blue},
                                           {"ProjectorColor_White", Tarn::ProjectorColor_White}});
}

// Has the same colours as ProjectorColor without White. The distinct prefix lets both enumerations
// be exported into one module.
void register_BalanceSelector(py::module_& m) {
    add_enumeration<Tarn::BalanceSelector>(m, "BalanceSelector",
                                           {{"BalanceSelector_None", Tarn::BalanceSelector_None},
                                            {"BalanceSelector_Red", Tarn::BalanceSelector_Red},
                                            {"BalanceSelector_Green", Tarn::BalanceSelector_Green},
                                            {"BalanceSelector_Blue", Tarn::BalanceSelector_Blue}});
}

// The addressing mode taken and returned by Device.SetNetworkConfig and Device.GetNetworkConfig in
// devices.cpp.
void register_NetworkType(py::module_& m) {
    add_enumeration<Tarn::NetworkType>(
        m, "NetworkType",
        {{"NetworkType_DHCP", Tarn::NetworkType_DHCP}, {"NetworkType_STATIC", Tarn::NetworkType_STATIC}});
}

// The `part` argument of Device.SetNetworkConfig and Device.GetNetworkConfig: which network part
// of the device is addressed.
void register_NetworkDevice(py::module_& m) {
    add_enumeration<Tarn::NetworkDevice>(m, "NetworkDevice",
                                         {{"NetworkDevice_LightMachine", Tarn::NetworkDevice_LightMachine},
                                          {"NetworkDevice_LeftCamera", Tarn::NetworkDevice_LeftCamera},
                                          {"NetworkDevice_RightCamera", Tarn::NetworkDevice_RightCamera},
                                          {"NetworkDevice_ExtraCamera", Tarn::NetworkDevice_ExtraCamera}});
}

// The type of X1_CustomTransformOptions.coordinate_select. pybind11 raises TypeError when it
// converts that attribute unless this enumeration is registered.
void register_X1CustomTransformCoordinate(py::module_& m) {
    // The C++ type is nested inside X1::CustomTransformOptions and is reached through the
    // X1Coordinate alias.
    add_enumeration<X1Coordinate::CoordinateSelect>(
        m, "X1CustomTransformCoordinate",
        {{"CoordinateSelect_Disabled", X1Coordinate::CoordinateSelect_Disabled},
         {"CoordinateSelect_Camera", X1Coordinate::CoordinateSelect_Camera},
         {"CoordinateSelect_CaliBoard", X1Coordinate::CoordinateSelect_CaliBoard}});
}

// The X2 counterpart. It offers separate left, right and extra camera frames where X1 has a single
// Camera choice.
void register_X2CustomTransformCoordinate(py::module_& m) {
    add_enumeration<X2Coordinate::CoordinateSelect>(
        m, "X2CustomTransformCoordinate",
        {{"CoordinateSelect_Disabled", X2Coordinate::CoordinateSelect_Disabled},
         {"CoordinateSelect_CameraLeft", X2Coordinate::CoordinateSelect_CameraLeft},
         {"CoordinateSelect_CameraRight", X2Coordinate::CoordinateSelect_CameraRight},
         {"CoordinateSelect_CaliBoard", X2Coordinate::CoordinateSelect_CaliBoard},
         {"CoordinateSelect_CameraExtra", X2Coordinate::CoordinateSelect_CameraExtra}});
}

// The C++ enumeration is the Enum nested in SystemListDeviceType. Its members carry no prefix. It
// is the argument type of SystemListDevices and SystemListDeviceTypeToString.
void register_SystemListDeviceTypeEnum(py::module_& m) {
    using Type = Tarn::SystemListDeviceType;
    add_enumeration<Type::Enum>(m, "SystemListDeviceTypeEnum",
                                {{"USB", Type::USB}, {"GigE", Type::GigE}, {"All", Type::All}});
}

// Two units, Meter and Millimeter, taken from the Enum nested in PointMapUnit.
void register_PointMapUnitEnum(py::module_& m) {
    using Unit = Tarn::PointMapUnit;
    add_enumeration<Unit::Enum>(m, "PointMapUnitEnum", {{"Meter", Unit::Meter}, {"Millimeter", Unit::Millimeter}});
}

// Four image formats from the Enum nested in ImageType. The Python names are unprefixed.
void register_ImageTypeEnum(py::module_& m) {
    using Type = Tarn::ImageType;
    add_enumeration<Type::Enum>(
        m, "ImageTypeEnum",
        {{"None", Type::None}, {"Mono8", Type::Mono8}, {"RGB8", Type::RGB8}, {"BGR8", Type::BGR8}});
}

// The one enumeration kept out of the module namespace. Code reaches its members through the type,
// e.g. ProtectiveCoverStatus.ProtectiveCoverStatus_Closed.
void register_ProtectiveCoverStatus(py::module_& m) {
    add_enumeration<Tarn::ProtectiveCoverStatus>(
        m, "ProtectiveCoverStatus",
        {{"ProtectiveCoverStatus_Unknown", Tarn::ProtectiveCoverStatus_Unknown},
         {"ProtectiveCoverStatus_Closed", Tarn::ProtectiveCoverStatus_Closed},
         {"ProtectiveCoverStatus_Closing", Tarn::ProtectiveCoverStatus_Closing},
         {"ProtectiveCoverStatus_Open", Tarn::ProtectiveCoverStatus_Open},
         {"ProtectiveCoverStatus_Opening", Tarn::ProtectiveCoverStatus_Opening}},
        Export::None);
}

// Three point-map contents from the Enum nested in PointMapType.
void register_PointMapTypeEnum(py::module_& m) {
    using Type = Tarn::PointMapType;
    add_enumeration<Type::Enum>(
        m, "PointMapTypeEnum",
        {{"None", Type::None}, {"PointsOnly", Type::PointsOnly}, {"PointsNormals", Type::PointsNormals}});
}

// Four smoothing strengths, from Off to Strong, in the listed order.
void register_SmoothnessLevel(py::module_& m) {
    add_enumeration<Tarn::SmoothnessLevel>(m, "SmoothnessLevel",
                                           {{"SmoothnessLevel_Off", Tarn::SmoothnessLevel_Off},
                                            {"SmoothnessLevel_Weak", Tarn::SmoothnessLevel_Weak},
                                            {"SmoothnessLevel_Normal", Tarn::SmoothnessLevel_Normal},
                                            {"SmoothnessLevel_Strong", Tarn::SmoothnessLevel_Strong}});
}

// Eight capture modes, each exported under its CaptureMode_ prefixed name.
void register_CaptureMode(py::module_& m) {
    add_enumeration<Tarn::CaptureMode>(
        m, "CaptureMode",
        {{"CaptureMode_Fast", Tarn::CaptureMode_Fast},
         {"CaptureMode_Normal", Tarn::CaptureMode_Normal},
         {"CaptureMode_Ultra", Tarn::CaptureMode_Ultra},
         {"CaptureMode_Robust", Tarn::CaptureMode_Robust},
         {"CaptureMode_AntiInterReflection", Tarn::CaptureMode_AntiInterReflection},
         {"CaptureMode_SwingLineScan", Tarn::CaptureMode_SwingLineScan},
         {"CaptureMode_FixedLineScan", Tarn::CaptureMode_FixedLineScan},
         {"CaptureMode_LineArrayShift", Tarn::CaptureMode_LineArrayShift}});
}

}  // namespace pytarn
