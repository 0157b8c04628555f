#pragma once
#include <vector>
#include "Tarn/Records.h"
namespace tarnsim {
// Finds coded circle markers of `type` in an 8-bit image (channels 1 = grey,
// 3 = BGR, converted to grey), rows without gaps. Sub-pixel centres (pixel
// (0,0) has its centre at (0,0)), canonical codes. Returns them sorted by code.
std::vector<Tarn::CodedCircleMarker> detect_coded_markers(const unsigned char* pixels, int width, int height,
                                                           int channels, const Tarn::CodedCircleMarkerType& type);
}
