// What only C++ callers can hand the registration tools: null outputs.
#include <gtest/gtest.h>

#include "Tarn/ErrorCodes.h"
#include "Tarn/System.h"
#include "Tarn/Tools.h"

namespace {

// Both null-output calls are refused with InvalidArgument. The nine and three output slots are
// filled with 7 beforehand, so the final call on blank views can show it wrote nothing.
TEST(TwoCameraTransform, NullOutputsAreRefusedAndNothingIsWritten) {
    // Both cameras are handed the same image and point map. The true flag given at creation is
    // matched by the true flag in the two Destroy calls at the end.
    Tarn::Image image = Tarn::Image::Create(Tarn::ImageType::Mono8, {32, 24}, nullptr, true);
    Tarn::PointMap map = Tarn::PointMap::Create(Tarn::PointMapType::PointsOnly, {32, 24}, nullptr, true);
    double rotation[9] = {7, 7, 7, 7, 7, 7, 7, 7, 7};
    double translation[3] = {7, 7, 7};
    const Tarn::CodedCircleMarkerType type;
    EXPECT_EQ(Tarn::GetTwoCameraTransformByCodedCircleMarker(map, image, map, image, type, nullptr, translation),
              Tarn::ErrorCode::InvalidArgument);
    EXPECT_EQ(Tarn::GetTwoCameraTransformByCodedCircleMarker(map, image, map, image, type, rotation, nullptr),
              Tarn::ErrorCode::InvalidArgument);
    // GetLastError reports the code of the most recent failing call, here the second refusal.
    EXPECT_EQ(Tarn::GetLastError(), Tarn::ErrorCode::InvalidArgument);
    // Blank views: no markers, and the outputs stay as they were.
    EXPECT_EQ(Tarn::GetTwoCameraTransformByCodedCircleMarker(map, image, map, image, type, rotation, translation),
              Tarn::ErrorCode::NotFound);
    EXPECT_EQ(rotation[0], 7.0);
    EXPECT_EQ(translation[2], 7.0);
    Tarn::Image::Destroy(image, true);
    Tarn::PointMap::Destroy(map, true);
}

}  // namespace
