// The library's binary contract: the exact type of every operation the
// module calls (const-ness, parameters, results). A change here is a change
// of the ABI that a real library of the same contract would not follow.
#include <gtest/gtest.h>

#include <type_traits>

#include "Tarn/Tarn.h"

namespace {

using namespace Tarn;

// Fails the build, not a test run, when the address has any other type: const-ness, each parameter
// and the result are all part of the function or member pointer type, so a change to any of them
// trips the assert, whose message is the spelled-out address expression.
#define EXPECT_SIGNATURE(pointer, type) static_assert(std::is_same<decltype(pointer), type>::value, #pointer)
// An overloaded member is checked by selecting the overload of that exact type.
template <class Member>
constexpr bool selects(Member) {
    // The body does nothing; the check happens at the call, where an overloaded name converts to
    // Member only if one overload has exactly that type, so a missing or altered overload makes
    // the call ill-formed and the build fails.
    return true;
}
// Takes the type first, unlike EXPECT_SIGNATURE, because decltype cannot be applied to the address
// of an overloaded name; the type is passed as the explicit template argument that picks the
// overload.
#define EXPECT_OVERLOAD(type, pointer) static_assert(selects<type>(pointer), #pointer)

// Library-wide and discovery.
EXPECT_SIGNATURE(&SystemInit, bool (*)());
EXPECT_SIGNATURE(&SystemIsInited, bool (*)());
EXPECT_SIGNATURE(&SystemShutdown, void (*)());
EXPECT_SIGNATURE(&GetVersion, const char* (*)());
EXPECT_SIGNATURE(&GetLastError, int (*)());
EXPECT_SIGNATURE(&GetLastErrorMessage, const char* (*)());
// The count and the out-count are unsigned long, not std::size_t; on targets where the two differ,
// switching either one changes the pointer type and fails here.
EXPECT_SIGNATURE(&SystemListDevices, int (*)(Device*, unsigned long, unsigned long*, SystemListDeviceType::Enum));
EXPECT_SIGNATURE(&SystemFindDevice, Device (*)(const char*));
EXPECT_SIGNATURE(&SystemListDeviceType::ToString, const char* (*)(SystemListDeviceType::Enum));

// Device.
EXPECT_SIGNATURE(&Device::Destroy, void (*)(Device));
// IsValid and Print are const but GetDeviceInfo and IsFirmwareMatch are not; making a member
// const, or dropping const, gives a different member pointer type.
EXPECT_SIGNATURE(&Device::IsValid, bool (Device::*)() const);
EXPECT_SIGNATURE(&Device::Print, void (Device::*)() const);
EXPECT_SIGNATURE(&Device::GetDeviceInfo, bool (Device::*)(DeviceInfo*));
EXPECT_SIGNATURE(&Device::IsFirmwareMatch, bool (Device::*)());
// Returns int rather than bool, as does GetNetworkConfig, whose address, mask and gateway-style
// text go out through three char buffers plus an int pointer.
EXPECT_SIGNATURE(&Device::SetNetworkConfig,
                 int (Device::*)(NetworkDevice, NetworkType, const char*, const char*, const char*));
EXPECT_SIGNATURE(&Device::GetNetworkConfig,
                 int (Device::*)(NetworkDevice, NetworkType*, char*, char*, char*, int*));

// Image.
EXPECT_SIGNATURE(&ImageType::ToString, const char* (*)(ImageType::Enum));
EXPECT_SIGNATURE(&ImageType::GetPixelSize, unsigned long (*)(ImageType::Enum));
// The data pointer is non-const and the last argument is a bool, so passing const pixels needs a
// cast at the call site.
EXPECT_SIGNATURE(&Image::Create, Image (*)(ImageType::Enum, Size, unsigned char*, bool));
EXPECT_SIGNATURE(&Image::Destroy, void (*)(Image, bool));
EXPECT_SIGNATURE(&Image::CreateFromFile, Image (*)(const char*));
EXPECT_SIGNATURE(&Image::IsValid, bool (Image::*)() const);
EXPECT_SIGNATURE(&Image::GetSize, Size (Image::*)() const);
EXPECT_SIGNATURE(&Image::SaveImage, bool (Image::*)(const char*) const);
EXPECT_SIGNATURE(&Image::GetType, ImageType::Enum (Image::*)() const);
EXPECT_SIGNATURE(&Image::Clone, Image (Image::*)() const);
// A const member that still hands out a non-const pointer to the pixels.
EXPECT_SIGNATURE(&Image::GetDataPtr, unsigned char* (Image::*)() const);

// PointMap.
EXPECT_SIGNATURE(&PointMapType::ToString, const char* (*)(PointMapType::Enum));
EXPECT_SIGNATURE(&PointMap::Create, PointMap (*)(PointMapType::Enum, Size, double*, bool));
EXPECT_SIGNATURE(&PointMap::Destroy, void (*)(PointMap, bool));
// Unlike Image::CreateFromFile, this takes the size and a unit besides the path.
EXPECT_SIGNATURE(&PointMap::CreateFromFile, PointMap (*)(const char*, Size, PointMapUnit::Enum));
EXPECT_SIGNATURE(&PointMap::IsValid, bool (PointMap::*)() const);
EXPECT_SIGNATURE(&PointMap::GetSize, Size (PointMap::*)() const);
EXPECT_SIGNATURE(&PointMap::Clone, PointMap (PointMap::*)() const);
// Both data accessors are non-const members, unlike Image::GetDataPtr.
EXPECT_SIGNATURE(&PointMap::GetNormalDataPtr, double* (PointMap::*)());
EXPECT_SIGNATURE(&PointMap::GetPointDataPtr, double* (PointMap::*)());
// Non-const, with the image taken by const reference as the last parameter.
EXPECT_SIGNATURE(&PointMap::Save, bool (PointMap::*)(const char*, PointMapUnit::Enum, bool, Image const&));

// Depth, confidence and correspondence maps.
EXPECT_SIGNATURE(&DepthMap::IsValid, bool (DepthMap::*)());
// For DepthMap, ConfidenceMap and CorrespondMap, every member checked here, IsValid and GetSize
// included, is non-const, unlike the same members of Image and PointMap.
EXPECT_SIGNATURE(&DepthMap::GetSize, Size (DepthMap::*)());
EXPECT_SIGNATURE(&DepthMap::GetDataPtr, double* (DepthMap::*)());
EXPECT_SIGNATURE(&DepthMap::SaveDepthMap, bool (DepthMap::*)(const char*, bool));
EXPECT_SIGNATURE(&ConfidenceMap::IsValid, bool (ConfidenceMap::*)());
EXPECT_SIGNATURE(&ConfidenceMap::GetSize, Size (ConfidenceMap::*)());
EXPECT_SIGNATURE(&ConfidenceMap::GetDataPtr, double* (ConfidenceMap::*)());
EXPECT_SIGNATURE(&CorrespondMap::IsValid, bool (CorrespondMap::*)());
EXPECT_SIGNATURE(&CorrespondMap::GetSize, Size (CorrespondMap::*)());
EXPECT_SIGNATURE(&CorrespondMap::GetDataPtr, double* (CorrespondMap::*)());

// Members X1 and X2 share with the same signature.
#define EXPECT_CAMERA_MEMBERS(C)                                                                              \
    EXPECT_SIGNATURE(&C::Destroy, void (*)(C&));                                                              \
    EXPECT_SIGNATURE(&C::Open, bool (C::*)());                                                                \
    EXPECT_SIGNATURE(&C::IsOpen, bool (C::*)());                                                              \
    EXPECT_SIGNATURE(&C::Close, void (C::*)());                                                               \
    EXPECT_SIGNATURE(&C::IsValid, bool (C::*)());                                                             \
    EXPECT_SIGNATURE(&C::IsPhysicallyConnected, bool (C::*)());                                               \
    EXPECT_OVERLOAD(bool (C::*)(C::CaptureOptions const&), &C::Capture);                                      \
    EXPECT_OVERLOAD(bool (C::*)(), &C::Capture);                                                              \
    EXPECT_SIGNATURE(&C::SetBandwidth, bool (C::*)(float));                                                   \
    EXPECT_SIGNATURE(&C::SetCustomTransformation, bool (C::*)(C::CustomTransformOptions const&));            \
    EXPECT_SIGNATURE(&C::GetCustomTransformation, bool (C::*)(C::CustomTransformOptions&));                  \
    EXPECT_SIGNATURE(&C::GetCameraResolution, bool (C::*)(Size&));                                            \
    EXPECT_SIGNATURE(&C::GetProjectorTemperature, bool (C::*)(float&));                                       \
    EXPECT_SIGNATURE(&C::GetExposureTimeRange, bool (C::*)(int*, int*));                                      \
    EXPECT_SIGNATURE(&C::GetGainRange, bool (C::*)(float*, float*));                                          \
    EXPECT_SIGNATURE(&C::GetGammaRange, bool (C::*)(float*, float*));                                         \
    EXPECT_SIGNATURE(&C::GetDepthMap, DepthMap (C::*)());                                                     \
    EXPECT_SIGNATURE(&C::GetPointMap, PointMap (C::*)());                                                     \
    EXPECT_SIGNATURE(&C::GetConfidenceMap, ConfidenceMap (C::*)());                                           \
    EXPECT_SIGNATURE(&C::SaveEncodedImagesData, bool (C::*)(const char*));                                    \
    EXPECT_SIGNATURE(&C::AutoWhiteBalance, bool (C::*)(int, C::CaptureOptions const&, ROI const&));           \
    EXPECT_SIGNATURE(&C::SaveCaptureOptionParameters, bool (C::*)(C::CaptureOptions const&));                 \
    EXPECT_SIGNATURE(&C::LoadCaptureOptionParameters, bool (C::*)(C::CaptureOptions&));                       \
    EXPECT_SIGNATURE(&C::GetAutoCaptureSetting, bool (C::*)(C::CaptureOptions&, ROI const&));                 \
    EXPECT_SIGNATURE(&C::GetAutoHdrCaptureSetting, bool (C::*)(C::CaptureOptions&, ROI const&));              \
    EXPECT_SIGNATURE(&C::GetAutoNoiseRemovalSetting, bool (C::*)(C::CaptureOptions&));                        \
    EXPECT_SIGNATURE(&C::LoadSettingFromFile, bool (C::*)(const char*));                                      \
    EXPECT_SIGNATURE(&C::SaveSettingToFile, bool (C::*)(const char*));                                        \
    EXPECT_SIGNATURE(&C::CheckRoi, bool (C::*)(ROI));                                                         \
    EXPECT_SIGNATURE(&C::AutoAdjustRoi, ROI (C::*)(ROI));                                                     \
    EXPECT_SIGNATURE(&C::GetRoiRange, bool (C::*)(ROIRange&));                                                \
    EXPECT_SIGNATURE(&C::OpenProtectiveCover, bool (C::*)());                                                 \
    EXPECT_SIGNATURE(&C::CloseProtectiveCover, bool (C::*)());                                                \
    EXPECT_SIGNATURE(&C::ResetProtectiveCover, bool (C::*)());                                                \
    EXPECT_SIGNATURE(&C::OpenProtectiveCoverAsync, bool (C::*)());                                            \
    EXPECT_SIGNATURE(&C::CloseProtectiveCoverAsync, bool (C::*)());                                           \
    EXPECT_SIGNATURE(&C::GetProtectiveCoverStatus, bool (C::*)(ProtectiveCoverStatus&))

// Expands to one static_assert per shared member; a member whose type comes to differ between X1
// and X2 has to move out of the macro into the per-class groups below.
EXPECT_CAMERA_MEMBERS(X1);
// The same checks for X2, including both Capture overloads.
EXPECT_CAMERA_MEMBERS(X2);

// X1 alone.
EXPECT_SIGNATURE(&X1::Create, X1 (*)(Device const&, CameraID));
// Capture2D here takes no camera argument, while X2's overloads take a CameraID first.
EXPECT_OVERLOAD(bool (X1::*)(X1::CaptureOptions const&), &X1::Capture2D);
EXPECT_OVERLOAD(bool (X1::*)(), &X1::Capture2D);
EXPECT_SIGNATURE(&X1::GetImage, Image (X1::*)());
// The temperature comes back through a float reference, but the balance ratio and range through
// float pointers; each form is fixed separately.
EXPECT_SIGNATURE(&X1::GetCameraTemperature, bool (X1::*)(CameraTempSelector, float&));
EXPECT_SIGNATURE(&X1::SetBalanceRatio, bool (X1::*)(BalanceSelector, float));
EXPECT_SIGNATURE(&X1::GetBalanceRatio, bool (X1::*)(BalanceSelector, float*));
EXPECT_SIGNATURE(&X1::GetBalanceRange, bool (X1::*)(BalanceSelector, float*, float*));
EXPECT_SIGNATURE(&X1::GetExtrinsicMatrix, bool (X1::*)(float*));
EXPECT_SIGNATURE(&X1::GetIntrinsicParameters, bool (X1::*)(float*, float*));

// X2 alone.
EXPECT_SIGNATURE(&X2::Create, X2 (*)(Device const&));
// Both overloads must exist: one with options and one without.
EXPECT_OVERLOAD(bool (X2::*)(X2::CaptureOptions const&), &X2::StartFixedLineScan);
EXPECT_OVERLOAD(bool (X2::*)(), &X2::StartFixedLineScan);
// Overloaded on the parameters and the result: one returns the map, the other fills a map
// reference and returns bool.
EXPECT_OVERLOAD(PointMap (X2::*)(), &X2::GetFixedLineScanPointMap);
EXPECT_OVERLOAD(bool (X2::*)(PointMap&), &X2::GetFixedLineScanPointMap);
EXPECT_SIGNATURE(&X2::StopFixedLineScan, bool (X2::*)());
EXPECT_OVERLOAD(bool (X2::*)(CameraID, X2::CaptureOptions const&), &X2::Capture2D);
EXPECT_OVERLOAD(bool (X2::*)(CameraID), &X2::Capture2D);
// X2 picks the camera for the image, extrinsics, intrinsics and temperature with a leading
// CameraID.
EXPECT_SIGNATURE(&X2::GetImage, Image (X2::*)(CameraID));
EXPECT_SIGNATURE(&X2::GetCorrespondMap, CorrespondMap (X2::*)());
EXPECT_SIGNATURE(&X2::GetExtrinsicMatrix, bool (X2::*)(CameraID, float*));
EXPECT_SIGNATURE(&X2::GetIntrinsicParameters, bool (X2::*)(CameraID, float*, float*));
EXPECT_SIGNATURE(&X2::GetCameraTemperature, bool (X2::*)(CameraID, CameraTempSelector, float&));

// Calibration and geometry tools.
EXPECT_SIGNATURE(&DetectCodedCircleMarker,
                 bool (*)(Image const&, CodedCircleMarkerType const&, int*, CodedCircleMarker*));
// Returns int, not bool, with two double pointers for its results.
EXPECT_SIGNATURE(&GetTwoCameraTransformByCodedCircleMarker,
                 int (*)(PointMap const&, Image const&, PointMap const&, Image const&, CodedCircleMarkerType const&,
                         double*, double*));
// Initialize returns int, while Update returns bool and reports through a double reference.
EXPECT_SIGNATURE(&Compensator_FixedMarkers::Initialize,
                 int (Compensator_FixedMarkers::*)(PointMap const&, Image const&, int));
EXPECT_SIGNATURE(&Compensator_FixedMarkers::Update,
                 bool (Compensator_FixedMarkers::*)(PointMap const&, Image const&, double&));
EXPECT_SIGNATURE(&Compensator_FixedMarkers::Apply, bool (Compensator_FixedMarkers::*)(PointMap&));
// Adding a copy constructor, or dropping the default constructor, fails the build.
static_assert(std::is_default_constructible<Compensator_FixedMarkers>::value &&
                  !std::is_copy_constructible<Compensator_FixedMarkers>::value,
              "the compensator owns its state");
// Three groups of Image, PointMap and unsigned char pointer, then two ints, two float inputs, a
// float output and a double reference.
EXPECT_SIGNATURE(&GetExternalCameraExtrinsicMatrix,
                 int (*)(Image const&, PointMap const&, unsigned char const*, Image const&, PointMap const&,
                         unsigned char const*, Image const&, PointMap const&, unsigned char const*, int, int,
                         float const*, float const*, float*, double&));
EXPECT_SIGNATURE(&GetExternalCameraPointMap,
                 PointMap (*)(PointMap const&, int, int, float const*, float const*, float const*));
// Reads two double arrays and changes the given map in place.
EXPECT_SIGNATURE(&TransformPointCloud, bool (*)(double const*, double const*, PointMap&));
// The circle-grid tests read this int as the number of centres found, 35 for a 5 x 7 board, or as
// an error code such as NotFound.
EXPECT_SIGNATURE(&TestAccuracy, int (*)(Image const&, PointMap const&, float const*, float const*, int, int, float,
                                        float*, float*, float&, float&));

// Handles are plain values of two words that copy without the library.
template <class Handle>
constexpr bool is_handle_value() {
    // Size 8 with alignment 4 excludes a single 64-bit member or a pointer on targets where those
    // align to 8; trivially copyable lets a handle be copied by value with no copy constructor
    // involved, and standard layout fixes the member order.
    return sizeof(Handle) == 8 && alignof(Handle) == 4 && std::is_trivially_copyable<Handle>::value &&
           std::is_standard_layout<Handle>::value;
}
// The camera classes X1 and X2 are held to the same rule, so a virtual member or a user-written
// copy or destructor in either one breaks the build.
static_assert(is_handle_value<Device>() && is_handle_value<Image>() && is_handle_value<PointMap>() &&
                  is_handle_value<DepthMap>() && is_handle_value<ConfidenceMap>() &&
                  is_handle_value<CorrespondMap>() && is_handle_value<X1>() && is_handle_value<X2>(),
              "handles are two 32-bit words");

// A default-constructed handle has slot 0 and generation 0; only Image and X2 are checked, through
// their public slot and generation members.
TEST(Contract, DefaultHandlesAreEmpty) {
    const Image image;
    const X2 camera;
    EXPECT_EQ(image.slot, 0u);
    EXPECT_EQ(image.generation, 0u);
    EXPECT_EQ(camera.slot, 0u);
    EXPECT_EQ(camera.generation, 0u);
}

// Fixes the member initialisers of the records, so changing a default value fails here as well as
// changing a type.
TEST(Contract, RecordsStartWithTheirDefaults) {
    const X1::CaptureOptions x1;
    const X2::CaptureOptions x2;
    EXPECT_EQ(x1.filter_range, 0);
    // An exact compare is fine here, since -9999.0 is exactly representable as a double.
    EXPECT_EQ(x1.truncate_z_min, -9999.0);
    EXPECT_EQ(x2.line_scanner_laser_position, 32768);
    EXPECT_EQ(x2.transform_to_camera, CameraID_Left);
    const X1::CustomTransformOptions transform;
    // i % 5 == 0 holds for indices 0, 5, 10 and 15, the diagonal of a 4 x 4 matrix in either row
    // or column order, so the default transform is the identity; for example i = 5 is row 1,
    // column 1 and expects 1.0, and i = 4 expects 0.0.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(transform.transform[i], i % 5 == 0 ? 1.0 : 0.0) << i;
}

}  // namespace
