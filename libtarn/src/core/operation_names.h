// Every operation of the library, by the name its journal entries and
// scenario rules use: the one list of them. Scenario rules for other names
// are refused, so a typo in a test cannot silently script nothing.
#pragma once

#include <string>

// X(id, name) for each operation outside the camera classes.
#define TARN_LIBRARY_OPERATIONS(X)                                                                            \
    /* library-wide and discovery */                                                                          \
    X(SystemInit, "SystemInit")                                                                               \
    X(SystemIsInited, "SystemIsInited")                                                                       \
    X(SystemShutdown, "SystemShutdown")                                                                       \
    X(GetVersion, "GetVersion")                                                                               \
    X(GetLastError, "GetLastError")                                                                           \
    X(GetLastErrorMessage, "GetLastErrorMessage")                                                             \
    X(SystemListDevices, "SystemListDevices")                                                                 \
    X(SystemFindDevice, "SystemFindDevice")                                                                   \
    X(SystemListDeviceType_ToString, "SystemListDeviceType::ToString")                                        \
    /* devices */                                                                                             \
    X(Device_Destroy, "Device::Destroy")                                                                      \
    X(Device_IsValid, "Device::IsValid")                                                                      \
    X(Device_Print, "Device::Print")                                                                          \
    X(Device_GetDeviceInfo, "Device::GetDeviceInfo")                                                          \
    X(Device_IsFirmwareMatch, "Device::IsFirmwareMatch")                                                      \
    X(Device_SetNetworkConfig, "Device::SetNetworkConfig")                                                    \
    X(Device_GetNetworkConfig, "Device::GetNetworkConfig")                                                    \
    /* containers */                                                                                          \
    X(ImageType_ToString, "ImageType::ToString")                                                              \
    X(ImageType_GetPixelSize, "ImageType::GetPixelSize")                                                      \
    X(Image_Create, "Image::Create")                                                                          \
    X(Image_Destroy, "Image::Destroy")                                                                        \
    X(Image_CreateFromFile, "Image::CreateFromFile")                                                          \
    X(Image_IsValid, "Image::IsValid")                                                                        \
    X(Image_GetSize, "Image::GetSize")                                                                        \
    X(Image_SaveImage, "Image::SaveImage")                                                                    \
    X(Image_GetType, "Image::GetType")                                                                        \
    X(Image_Clone, "Image::Clone")                                                                            \
    X(Image_GetDataPtr, "Image::GetDataPtr")                                                                  \
    X(PointMapType_ToString, "PointMapType::ToString")                                                        \
    X(PointMap_Create, "PointMap::Create")                                                                    \
    X(PointMap_Destroy, "PointMap::Destroy")                                                                  \
    X(PointMap_CreateFromFile, "PointMap::CreateFromFile")                                                    \
    X(PointMap_IsValid, "PointMap::IsValid")                                                                  \
    X(PointMap_GetSize, "PointMap::GetSize")                                                                  \
    X(PointMap_Clone, "PointMap::Clone")                                                                      \
    X(PointMap_GetNormalDataPtr, "PointMap::GetNormalDataPtr")                                                \
    X(PointMap_GetPointDataPtr, "PointMap::GetPointDataPtr")                                                  \
    X(PointMap_Save, "PointMap::Save")                                                                        \
    X(DepthMap_IsValid, "DepthMap::IsValid")                                                                  \
    X(DepthMap_GetSize, "DepthMap::GetSize")                                                                  \
    X(DepthMap_GetDataPtr, "DepthMap::GetDataPtr")                                                            \
    X(DepthMap_SaveDepthMap, "DepthMap::SaveDepthMap")                                                        \
    X(ConfidenceMap_IsValid, "ConfidenceMap::IsValid")                                                        \
    X(ConfidenceMap_GetSize, "ConfidenceMap::GetSize")                                                        \
    X(ConfidenceMap_GetDataPtr, "ConfidenceMap::GetDataPtr")                                                  \
    X(CorrespondMap_IsValid, "CorrespondMap::IsValid")                                                        \
    X(CorrespondMap_GetSize, "CorrespondMap::GetSize")                                                        \
    X(CorrespondMap_GetDataPtr, "CorrespondMap::GetDataPtr")                                                  \
    /* tools */                                                                                               \
    X(DetectCodedCircleMarker, "DetectCodedCircleMarker")                                                     \
    X(GetTwoCameraTransformByCodedCircleMarker, "GetTwoCameraTransformByCodedCircleMarker")                   \
    X(Compensator_Construct, "Compensator_FixedMarkers::Compensator_FixedMarkers")                            \
    X(Compensator_Destruct, "Compensator_FixedMarkers::~Compensator_FixedMarkers")                            \
    X(Compensator_Initialize, "Compensator_FixedMarkers::Initialize")                                         \
    X(Compensator_Update, "Compensator_FixedMarkers::Update")                                                 \
    X(Compensator_Apply, "Compensator_FixedMarkers::Apply")                                                   \
    X(GetExternalCameraExtrinsicMatrix, "GetExternalCameraExtrinsicMatrix")                                   \
    X(GetExternalCameraPointMap, "GetExternalCameraPointMap")                                                 \
    X(TransformPointCloud, "TransformPointCloud")                                                             \
    X(TestAccuracy, "TestAccuracy")

// X(member) for each member that X1 and X2 share: "X1::<member>" and
// "X2::<member>".
#define TARN_CAMERA_MEMBERS(X)                                                                                \
    X(Create) X(Destroy) X(Open) X(IsOpen) X(Close) X(IsValid) X(IsPhysicallyConnected) X(Capture)            \
    X(Capture2D) X(SetBandwidth) X(SetCustomTransformation) X(GetCustomTransformation) X(GetCameraResolution) \
    X(GetProjectorTemperature) X(GetImage) X(GetExposureTimeRange) X(GetGainRange) X(GetGammaRange)           \
    X(GetCameraTemperature) X(GetDepthMap) X(GetPointMap) X(GetConfidenceMap) X(SaveEncodedImagesData)        \
    X(AutoWhiteBalance) X(GetExtrinsicMatrix) X(GetIntrinsicParameters) X(SaveCaptureOptionParameters)       \
    X(LoadCaptureOptionParameters) X(GetAutoCaptureSetting) X(GetAutoHdrCaptureSetting)                      \
    X(GetAutoNoiseRemovalSetting) X(LoadSettingFromFile) X(SaveSettingToFile) X(CheckRoi) X(AutoAdjustRoi)   \
    X(GetRoiRange) X(OpenProtectiveCover) X(CloseProtectiveCover) X(ResetProtectiveCover)                    \
    X(OpenProtectiveCoverAsync) X(CloseProtectiveCoverAsync) X(GetProtectiveCoverStatus)
// The members only one of the classes has.
#define TARN_X1_ONLY_MEMBERS(X) X(SetBalanceRatio) X(GetBalanceRatio) X(GetBalanceRange)
// The X2-only members, expanded after the shared ones. Each list feeds both the enum below and the
// kNames table in operation_names.cpp. Adding X(Member) to a list therefore makes an OperationId
// and its name together, and the stringized member gives the name, so X(GetCorrespondMap) becomes
// "X2::GetCorrespondMap". A name that is in no list has no id, and is_operation_name rejects it.
#define TARN_X2_ONLY_MEMBERS(X) X(StartFixedLineScan) X(GetFixedLineScanPointMap) X(StopFixedLineScan) X(GetCorrespondMap)

namespace tarnsim {

// Values count up from 0 in expansion order: the library operations first, from SystemInit at 0 to
// TestAccuracy at 57, then 45 X1 members from X1_Create at 58, then 46 X2 members from X2_Create
// at 103. Count is 149, the number of operations, which operation_names.cpp uses to size-check
// kNames and which indexes it. The unsigned short type holds every value.
enum class OperationId : unsigned short {
// Keeps the id and drops the name; the matching macro in operation_names.cpp keeps the name and
// drops the id. So an id and its name are tied only by their position in the list, not by any link
// between the two fields.
#define TARN_OPERATION_ID(id, name) id,
// Token-pasting gives X1_Capture for X(Capture), and operation_names.cpp stringizes the same
// member into "X1::Capture". The shared list is expanded once with each class prefix, so each
// shared member gets two ids and two names, such as X1_Capture and X2_Capture.
#define TARN_X1_MEMBER_ID(member) X1_##member,
// The X2 prefix, pasted the same way: X(GetCorrespondMap) gives X2_GetCorrespondMap, paired with
// the name "X2::GetCorrespondMap".
#define TARN_X2_MEMBER_ID(member) X2_##member,
    // These five expansions must stay in the same order as in kNames. The static_assert there
    // compares only counts, so swapping two blocks would still compile but give ids the wrong
    // names in journal entries and rule lookups.
    TARN_LIBRARY_OPERATIONS(TARN_OPERATION_ID)
    TARN_CAMERA_MEMBERS(TARN_X1_MEMBER_ID) TARN_X1_ONLY_MEMBERS(TARN_X1_MEMBER_ID)
    TARN_CAMERA_MEMBERS(TARN_X2_MEMBER_ID) TARN_X2_ONLY_MEMBERS(TARN_X2_MEMBER_ID)
#undef TARN_OPERATION_ID
#undef TARN_X1_MEMBER_ID
#undef TARN_X2_MEMBER_ID
    Count
};

// "X1::Capture" for OperationId::X1_Capture.
const char* operation_name(OperationId id);

// Whether `name` is an operation the library knows.
bool is_operation_name(const std::string& name);

}  // namespace tarnsim
