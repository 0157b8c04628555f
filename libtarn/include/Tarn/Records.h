// Plain records exchanged with the Tarn camera library, and the handle value
// that every library object is named by.
//
// Layouts are part of the binary contract and are pinned by static_assert.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Enums.h"

namespace Tarn {

struct Size {
    int width = 0;
    int height = 0;
};

struct ROI {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

struct ROIRange {
    int x_step = 0;
    int y_step = 0;
    int width_step = 0;
    int height_step = 0;
    int width_min = 0;
    int height_min = 0;
    int width_max = 0;
    int height_max = 0;
};

// What discovery tells about one device. Text fields are NUL-terminated
// unless they fill all 32 bytes.
struct DeviceInfo {
    char name[32];
    char sn[32];
    char factroydate[32];
    char port[32];
    PortType type;
    CameraID cameraid;
    int boardmodel;
    bool support_x2;
    ProjectorColor support_color;
    int workingdist_near_mm;
    int workingdist_far_mm;
    unsigned char reserved[128];  // library data, not part of the public record
    CaptureMode support_capture_mode;
    bool support_x1;
    bool support_protective_cover;
    bool support_extra;
};

struct CodedCircleMarkerType {
    int N = 12;                    // code bits on the ring
    double r1_to_r0_ratio = 2.0;   // inner radius of the code ring / centre dot radius
    double r2_to_r0_ratio = 3.0;   // outer radius of the code ring / centre dot radius
};

struct CodedCircleMarker {
    double x = 0.0;  // centre in pixels
    double y = 0.0;
    int code = 0;
};

// Every library object is named by two 32-bit words: a slot and a generation.
// The all-zero value names nothing. Copies name the same object; copying never
// involves the library.
struct HandleValue {
    std::uint32_t slot = 0;
    std::uint32_t generation = 0;
};

static_assert(sizeof(Size) == 8 && alignof(Size) == 4, "Size layout");
static_assert(sizeof(ROI) == 16 && alignof(ROI) == 4, "ROI layout");
static_assert(sizeof(ROIRange) == 32 && alignof(ROIRange) == 4, "ROIRange layout");
static_assert(sizeof(HandleValue) == 8 && alignof(HandleValue) == 4, "handle layout");

static_assert(sizeof(DeviceInfo) == 292 && alignof(DeviceInfo) == 4, "DeviceInfo size");
static_assert(offsetof(DeviceInfo, sn) == 32 && offsetof(DeviceInfo, factroydate) == 64 &&
                  offsetof(DeviceInfo, port) == 96 && offsetof(DeviceInfo, type) == 128 &&
                  offsetof(DeviceInfo, cameraid) == 132 && offsetof(DeviceInfo, boardmodel) == 136 &&
                  offsetof(DeviceInfo, support_x2) == 140 && offsetof(DeviceInfo, support_color) == 144 &&
                  offsetof(DeviceInfo, workingdist_near_mm) == 148 &&
                  offsetof(DeviceInfo, workingdist_far_mm) == 152 && offsetof(DeviceInfo, reserved) == 156 &&
                  offsetof(DeviceInfo, support_capture_mode) == 284 && offsetof(DeviceInfo, support_x1) == 288 &&
                  offsetof(DeviceInfo, support_protective_cover) == 289 &&
                  offsetof(DeviceInfo, support_extra) == 290,
              "DeviceInfo field offsets");

static_assert(sizeof(CodedCircleMarkerType) == 24 && alignof(CodedCircleMarkerType) == 8 &&
                  offsetof(CodedCircleMarkerType, r1_to_r0_ratio) == 8 &&
                  offsetof(CodedCircleMarkerType, r2_to_r0_ratio) == 16,
              "CodedCircleMarkerType layout");
static_assert(sizeof(CodedCircleMarker) == 24 && alignof(CodedCircleMarker) == 8 &&
                  offsetof(CodedCircleMarker, y) == 8 && offsetof(CodedCircleMarker, code) == 16,
              "CodedCircleMarker layout");

}  // namespace Tarn
