// Depth maps as images standard tools read. Depth values are millimetres;
// 0 marks a pixel without depth.
#pragma once

#include <string>

#include "core/failure.h"

namespace tarnsim {

// 16-bit grey PNG of whole millimetres (rounded, clamped to 0..65535).
Status write_depth_png16(const std::string& path, int width, int height, const double* depth_mm);

// Uncompressed little-endian TIFF of 32-bit IEEE floats, one strip, in
// millimetres.
Status write_depth_tiff_float(const std::string& path, int width, int height, const double* depth_mm);

}  // namespace tarnsim
