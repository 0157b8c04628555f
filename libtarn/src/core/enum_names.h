// The names that the library's texts and files (device configuration,
// settings files, device summaries) give enumeration values: the member
// names without their prefix.
#pragma once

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

}  // namespace tarnsim
