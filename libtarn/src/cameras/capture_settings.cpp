/*
 * Turns an X1 or X2 CaptureOptions record into one CaptureSettings, and checks settings against a
 * device model. settings_of copies the whole record into the settings first. It then walks the
 * option table with described_fields, and a Keeper writes each field into the member the table
 * names. check_settings tests the fields that depend on each other or on the device, then each
 * field's own table limits, the ROI geometry and, on a replay device, what the recording accepts.
 * The ROI helpers all share the geometry of roi_range: steps of 8 and 2, at least 64 x 64, within
 * the sensor, and the all-zero ROI meaning the full frame.
 */
#include "cameras/capture_settings.h"

#include <algorithm>
#include <cmath>

#include "Tarn/ErrorCodes.h"
#include "cameras/capture_option_fields.h"
#include "core/failure.h"

namespace tarnsim::cameras {
namespace {

// The coordinate_select values of each class: they differ from 2 on (2 is
// X1's board but X2's right camera).
using X1Select = Tarn::X1::CustomTransformOptions;
using X2Select = Tarn::X2::CustomTransformOptions;

// Copies each field of a record into the CaptureSettings member the option
// table keeps it in.
struct Keeper {
    CaptureSettings& s;

    // Each callback the option table makes ignores the limits and enum names it is given, and
    // passes the value to the keep overload chosen by the type of the field's kept target.
    template <class Field, class T>
    void boolean(const Field& f, const T& value) { keep(f.kept, value); }
    template <class Field, class T>
    void integer(const Field& f, const T& value, long long, long long) { keep(f.kept, value); }
    template <class Field, class T>
    void real(const Field& f, const T& value, double, double) { keep(f.kept, value); }
    template <class Field, class T>
    void integers(const Field& f, const T& values, long long, long long) { keep(f.kept, values); }
    template <class Field, class T>
    void reals(const Field& f, const T& values, double, double) { keep(f.kept, values); }
    template <class Field, class T>
    void choice(const Field& f, const T& value, const EnumNames&) { keep(f.kept, value); }
    template <class Field>
    void roi(const Field& f, const Tarn::ROI& value) { keep(f.kept, value); }

    // A field kept as FromRecord has no member of its own: its value lives only in the record
    // already copied into s, so nothing is written here.
    template <class T>
    void keep(FromRecord, const T&) {}
    // The static_cast lets the record's field type differ from the member's type.
    template <class M, class T>
    void keep(M CaptureSettings::*member, const T& value) { s.*member = static_cast<M>(value); }
    // Arrays are copied element by element with the same cast; a field whose length differs from
    // the member's matches no overload and does not compile.
    template <class M, class T, std::size_t N>
    void keep(M (CaptureSettings::*member)[N], const T (&values)[N]) {
        std::transform(values, values + N, s.*member, [](const T& value) { return static_cast<M>(value); });
    }
    // For a field the table maps to a function, that function gets the whole settings and the
    // value and decides what to set.
    template <class T>
    void keep(void (*keeper)(CaptureSettings&, T), const T& value) { keeper(s, value); }
};

// The record is stored whole before the walk, so s.x1 or s.x2 keeps even the fields the table maps
// to no member; the other class's record keeps its defaults.
template <class Options>
CaptureSettings settings_of(const Options& opts, Options CaptureSettings::*record) {
    CaptureSettings s;
    s.*record = opts;
    Keeper keeper{s};
    described_fields(keeper, s.*record);
    return s;
}

// Every refusal is InvalidArgument, with the message prefixed by the operation, as in "op: what".
Failure refuse(const std::string& operation, const std::string& what) {
    return Failure{Tarn::ErrorCode::InvalidArgument, operation + ": " + what};
}

}  // namespace

CaptureSettings settings_from(const Tarn::X1::CaptureOptions& opts) { return settings_of(opts, &CaptureSettings::x1); }
CaptureSettings settings_from(const Tarn::X2::CaptureOptions& opts) { return settings_of(opts, &CaptureSettings::x2); }

// Runs a default record through settings_from, so members that only one class uses take that
// class's defaults rather than the struct's.
CaptureSettings default_settings(Mode mode) {
    return mode == Mode::X1 ? settings_from(Tarn::X1::CaptureOptions()) : settings_from(Tarn::X2::CaptureOptions());
}

// matrix is row-major, so indices 12..15 are the last row. A NaN anywhere is reported before a bad
// last row.
Status check_custom_transform(const double matrix[16]) {
    for (int i = 0; i < 16; ++i)
        if (!std::isfinite(matrix[i])) return Failure{Tarn::ErrorCode::InvalidArgument, "holds a value that is not finite"};
    if (matrix[12] != 0.0 || matrix[13] != 0.0 || matrix[14] != 0.0 || matrix[15] != 1.0)
        return Failure{Tarn::ErrorCode::InvalidArgument, "must end with the row 0 0 0 1"};
    return {};
}

// For X2 the highest select depends on the device: the extra camera when it has one, else the
// board.
unsigned last_custom_select(Mode mode, bool has_extra_camera) {
    if (mode == Mode::X1) return X1Select::CoordinateSelect_CaliBoard;
    return has_extra_camera ? X2Select::CoordinateSelect_CameraExtra : X2Select::CoordinateSelect_CaliBoard;
}

bool custom_select_is_board(Mode mode, unsigned select) {
    return mode == Mode::X1 ? select == X1Select::CoordinateSelect_CaliBoard : select == X2Select::CoordinateSelect_CaliBoard;
}

// X1 returns its own camera for every select, the board included; for X2, any select other than
// Right or Extra, the board among them, maps to Left.
Tarn::CameraID custom_select_camera(Mode mode, unsigned select, Tarn::CameraID x1_camera) {
    if (mode == Mode::X1) return x1_camera;
    switch (select) {
        case X2Select::CoordinateSelect_CameraRight: return Tarn::CameraID_Right;
        case X2Select::CoordinateSelect_CameraExtra: return Tarn::CameraID_Extra;
        default: return Tarn::CameraID_Left;
    }
}

// Left is always a device camera; any other ID is false.
bool is_device_camera(const DeviceModel& device, Tarn::CameraID camera) {
    switch (camera) {
        case Tarn::CameraID_Left: return true;
        case Tarn::CameraID_Right: return device.support_x2;
        case Tarn::CameraID_Extra: return device.support_extra;
        default: return false;
    }
}

// Checks run in a fixed order and the first failure is returned. A single mode has one bit set: m
// = 6 gives 6 & 5 = 4, refused; m = 4 gives 4 & 3 = 0, and it passes if the device lists it.
// FixedLineScan is refused only for an area capture, and with Unsupported rather than
// InvalidArgument.
Status check_settings(const CaptureSettings& s, const DeviceModel& device, Mode mode, const std::string& operation,
                      SettingsUse use) {
    const unsigned m = s.capture_mode;
    if (m == 0 || (m & (m - 1)) != 0 || !(device.capture_modes & m))
        return refuse(operation, "capture_mode " + std::to_string(m) + " is not one mode the device supports");
    if (use == SettingsUse::Capture && m == Tarn::CaptureMode_FixedLineScan)
        return Failure{Tarn::ErrorCode::Unsupported,
                       operation + ": capture_mode FixedLineScan scans with StartFixedLineScan, not an area capture"};
    // Only X2 has a projector colour and a free output frame, so X1 skips these two checks.
    if (mode == Mode::X2) {
        // One colour, and one the device's projector has.
        const unsigned colour = s.projector_color;
        // Same one-bit test as the mode, against the colours the device's projector has.
        if (colour == 0 || (colour & (colour - 1)) != 0 || !(device.projector_colors & colour))
            return refuse(operation, "projector_color " + std::to_string(colour) + " is not a colour of the device's projector");
        if (!is_device_camera(device, s.frame))
            return refuse(operation, "transform_to_camera " + std::to_string(unsigned(s.frame)) +
                                         " is not a single camera of the device");
    }
    // Every field's own limits; those left below depend on other fields or
    // on the device.
    TARN_TRY((mode == Mode::X1 ? check_option_fields(s.x1) : check_option_fields(s.x2)).within(operation));
    // Equal limits pass: only a min above max is refused.
    if (s.truncate_z_min > s.truncate_z_max)
        return refuse(operation, "truncate_z_min " + std::to_string(s.truncate_z_min) + " must not exceed truncate_z_max " +
                              std::to_string(s.truncate_z_max));
    // A line-scanner limit of 0 or below is not compared, so one limit may be set alone.
    if (mode == Mode::X2 && s.x2.line_scanner_min_distance > 0 && s.x2.line_scanner_max_distance > 0 &&
        s.x2.line_scanner_min_distance > s.x2.line_scanner_max_distance)
        return refuse(operation, "line_scanner_min_distance " + std::to_string(s.x2.line_scanner_min_distance) +
                                     " must not exceed line_scanner_max_distance " +
                                     std::to_string(s.x2.line_scanner_max_distance));
    TARN_TRY(check_roi_geometry(s.roi, device.width, device.height).after(operation + ": roi "));
    // Stored options skip the recording check, so options a replay could not serve can still be
    // saved; captures and line scans are checked.
    if (device.replay && use != SettingsUse::Store) TARN_TRY(replay_accepts(s, mode, device.replay->recording()).within(operation));
    return {};
}

// The steps and the minimum are fixed; only the maximum follows the sensor.
Tarn::ROIRange roi_range(int width, int height) {
    Tarn::ROIRange r;
    r.x_step = 8;
    r.y_step = 2;
    r.width_step = 8;
    r.height_step = 2;
    r.width_min = 64;
    r.height_min = 64;
    r.width_max = width;
    r.height_max = height;
    return r;
}

// Only all four fields at zero mean full frame; x = 8 with width 0, for one, goes through the
// checks and fails the minimum size.
bool roi_is_full_frame(const Tarn::ROI& roi) { return roi.x == 0 && roi.y == 0 && roi.width == 0 && roi.height == 0; }

// Checks start, alignment, minimum size, then fit. On a 1280-wide sensor, x = 1232 with width 64
// is aligned and large enough, but 64 > 1280 - 1232 = 48, so it reaches outside the sensor.
Status check_roi_geometry(const Tarn::ROI& roi, int width, int height) {
    const auto no = [](const char* text) { return Failure{Tarn::ErrorCode::InvalidArgument, text}; };
    if (roi_is_full_frame(roi)) return {};
    const Tarn::ROIRange r = roi_range(width, height);
    if (roi.x < 0 || roi.y < 0) return no("starts outside the sensor");
    if (roi.x % r.x_step || roi.y % r.y_step || roi.width % r.width_step || roi.height % r.height_step)
        return no("is not aligned to the steps (x and width by 8, y and height by 2)");
    if (roi.width < r.width_min || roi.height < r.height_min) return no("is smaller than 64 x 64");
    if (roi.width > width - roi.x || roi.height > height - roi.y) return no("reaches outside the sensor");
    return {};
}

// Snaps the start down to its step, no further than where a minimum-size window still fits, then
// rounds the size to the nearest step within the room left. On a 1280-wide sensor, x = 1235, width
// 100: the start becomes 1232, clamped to the last start (1280 - 64) / 8 * 8 = 1216; the size
// rounds to 104, the room is 64, so the width is 64.
Tarn::ROI adjust_roi(const Tarn::ROI& roi, int width, int height) {
    if (roi_is_full_frame(roi)) return roi;
    auto axis = [](int start, int size, int start_step, int size_step, int minimum, int full, int& out_start,
                   int& out_size) {
        const int last_start = (full - minimum) / start_step * start_step;
        // On an axis shorter than 64 the last start is negative and the start clamps to 0; the
        // size then becomes the whole room, below the minimum: for 50 rows, 48.
        out_start = std::clamp(start / start_step * start_step, 0, std::max(0, last_start));
        // Rounded in 64 bits: a size near INT_MAX must not overflow.
        const long long rounded = (static_cast<long long>(size) + size_step / 2) / size_step * size_step;
        const int room = (full - out_start) / size_step * size_step;
        out_size = static_cast<int>(std::clamp<long long>(rounded, std::min(minimum, room), room));
    };
    Tarn::ROI out;
    axis(roi.x, roi.width, 8, 8, 64, width, out.x, out.width);
    axis(roi.y, roi.height, 2, 2, 64, height, out.y, out.height);
    return out;
}

// Any mode not listed gets 12 patterns.
int pattern_count(unsigned capture_mode) {
    switch (capture_mode) {
        case Tarn::CaptureMode_Fast: return 8;
        case Tarn::CaptureMode_Ultra: return 24;
        case Tarn::CaptureMode_Robust: return 16;
        case Tarn::CaptureMode_AntiInterReflection: return 20;
        case Tarn::CaptureMode_LineArrayShift: return 32;
        case Tarn::CaptureMode_SwingLineScan: return 64;
        default: return 12;
    }
}

}  // namespace tarnsim::cameras
