// Every operation of the library, by the name its journal entries and
// scenario rules use. Scenario rules for other names are refused, so a typo
// in a test cannot silently script nothing.
#include <set>
#include <string>

#include "core/operation.h"

namespace tarnsim {
namespace {

const char* const kNames[] = {
    // library-wide and discovery
    "SystemInit", "SystemIsInited", "SystemShutdown", "GetVersion", "GetLastError", "GetLastErrorMessage",
    "SystemListDevices", "SystemFindDevice", "SystemListDeviceType::ToString",
    // devices
    "Device::Destroy", "Device::IsValid", "Device::Print", "Device::GetDeviceInfo", "Device::IsFirmwareMatch",
    "Device::SetNetworkConfig", "Device::GetNetworkConfig",
    // containers
    "ImageType::ToString", "ImageType::GetPixelSize", "Image::Create", "Image::Destroy", "Image::CreateFromFile",
    "Image::IsValid", "Image::GetSize", "Image::SaveImage", "Image::GetType", "Image::Clone", "Image::GetDataPtr",
    "PointMapType::ToString", "PointMap::Create", "PointMap::Destroy", "PointMap::CreateFromFile",
    "PointMap::IsValid", "PointMap::GetSize", "PointMap::Clone", "PointMap::GetNormalDataPtr",
    "PointMap::GetPointDataPtr", "PointMap::Save", "DepthMap::IsValid", "DepthMap::GetSize", "DepthMap::GetDataPtr",
    "DepthMap::SaveDepthMap", "ConfidenceMap::IsValid", "ConfidenceMap::GetSize", "ConfidenceMap::GetDataPtr",
    "CorrespondMap::IsValid", "CorrespondMap::GetSize", "CorrespondMap::GetDataPtr",
    // tools
    "DetectCodedCircleMarker", "GetTwoCameraTransformByCodedCircleMarker",
    "Compensator_FixedMarkers::Compensator_FixedMarkers", "Compensator_FixedMarkers::~Compensator_FixedMarkers",
    "Compensator_FixedMarkers::Initialize",
    "Compensator_FixedMarkers::Update", "Compensator_FixedMarkers::Apply", "GetExternalCameraExtrinsicMatrix",
    "GetExternalCameraPointMap", "TransformPointCloud", "TestAccuracy",
};

// Members that X1 and X2 share; each also gets its camera-specific ones.
const char* const kCameraMembers[] = {
    "Create", "Destroy", "Open", "IsOpen", "Close", "IsValid", "IsPhysicallyConnected", "Capture", "Capture2D",
    "SetBandwidth", "SetCustomTransformation", "GetCustomTransformation", "GetCameraResolution",
    "GetProjectorTemperature", "GetImage", "GetExposureTimeRange", "GetGainRange", "GetGammaRange",
    "GetCameraTemperature", "GetDepthMap", "GetPointMap", "GetConfidenceMap", "SaveEncodedImagesData",
    "AutoWhiteBalance", "GetExtrinsicMatrix", "GetIntrinsicParameters", "SaveCaptureOptionParameters",
    "LoadCaptureOptionParameters", "GetAutoCaptureSetting", "GetAutoHdrCaptureSetting",
    "GetAutoNoiseRemovalSetting", "LoadSettingFromFile", "SaveSettingToFile", "CheckRoi", "AutoAdjustRoi",
    "GetRoiRange", "OpenProtectiveCover", "CloseProtectiveCover", "ResetProtectiveCover",
    "OpenProtectiveCoverAsync", "CloseProtectiveCoverAsync", "GetProtectiveCoverStatus",
};
const char* const kX1Only[] = {"SetBalanceRatio", "GetBalanceRatio", "GetBalanceRange"};
const char* const kX2Only[] = {"StartFixedLineScan", "GetFixedLineScanPointMap", "StopFixedLineScan",
                               "GetCorrespondMap"};

std::set<std::string> build_names() {
    std::set<std::string> names(std::begin(kNames), std::end(kNames));
    for (const char* member : kCameraMembers) {
        names.insert(std::string("X1::") + member);
        names.insert(std::string("X2::") + member);
    }
    for (const char* member : kX1Only) names.insert(std::string("X1::") + member);
    for (const char* member : kX2Only) names.insert(std::string("X2::") + member);
    return names;
}

}  // namespace

bool is_operation_name(const std::string& name) {
    static const std::set<std::string> names = build_names();
    return names.count(name) != 0;
}

}  // namespace tarnsim
