// The names that the library's texts and files (device configuration,
// settings files, device summaries) give enumeration values: the member
// names without their prefix.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "Tarn/Enums.h"

namespace tarnsim {

using EnumNames = std::vector<std::pair<unsigned, const char*>>;

inline const EnumNames& capture_mode_names() {
    static const EnumNames names = {{Tarn::CaptureMode_Fast, "Fast"},
                                    {Tarn::CaptureMode_Normal, "Normal"},
                                    {Tarn::CaptureMode_Ultra, "Ultra"},
                                    {Tarn::CaptureMode_Robust, "Robust"},
                                    {Tarn::CaptureMode_AntiInterReflection, "AntiInterReflection"},
                                    {Tarn::CaptureMode_SwingLineScan, "SwingLineScan"},
                                    {Tarn::CaptureMode_FixedLineScan, "FixedLineScan"},
                                    {Tarn::CaptureMode_LineArrayShift, "LineArrayShift"}};
    return names;
}

// The colours a projector can have; ProjectorColor_None is not one of them.
inline const EnumNames& projector_color_names() {
    static const EnumNames names = {{Tarn::ProjectorColor_Red, "Red"},
                                    {Tarn::ProjectorColor_Green, "Green"},
                                    {Tarn::ProjectorColor_Blue, "Blue"},
                                    {Tarn::ProjectorColor_White, "White"}};
    return names;
}

inline const EnumNames& smoothness_names() {
    static const EnumNames names = {{Tarn::SmoothnessLevel_Off, "Off"},
                                    {Tarn::SmoothnessLevel_Weak, "Weak"},
                                    {Tarn::SmoothnessLevel_Normal, "Normal"},
                                    {Tarn::SmoothnessLevel_Strong, "Strong"}};
    return names;
}

// The projector colour of an options record, which may also be "no colour".
inline const EnumNames& option_projector_color_names() {
    static const EnumNames names = [] {
        EnumNames all = {{Tarn::ProjectorColor_None, "None"}};
        all.insert(all.end(), projector_color_names().begin(), projector_color_names().end());
        return all;
    }();
    return names;
}

// The single cameras of a device.
inline const EnumNames& single_camera_names() {
    static const EnumNames names = {
        {Tarn::CameraID_Left, "Left"}, {Tarn::CameraID_Right, "Right"}, {Tarn::CameraID_Extra, "Extra"}};
    return names;
}

// The name of `value` in `names`; null when it has none.
inline const char* name_of(unsigned value, const EnumNames& names) {
    for (const auto& name : names)
        if (name.first == value) return name.second;
    return nullptr;
}

// The value `names` gives `name`; false when none is called so.
inline bool value_named(const std::string& name, const EnumNames& names, unsigned& value) {
    for (const auto& entry : names)
        if (name == entry.second) {
            value = entry.first;
            return true;
        }
    return false;
}

// Where a camera's images sit in per-camera arrays: 0 left, 1 right, 2 extra.
inline int camera_slot(Tarn::CameraID camera) {
    switch (camera) {
        case Tarn::CameraID_Right: return 1;
        case Tarn::CameraID_Extra: return 2;
        default: return 0;
    }
}

}  // namespace tarnsim
