// The coded-marker detector on arbitrary pixels. The first bytes choose the
// frame (8..263 pixels a side, grey or BGR) and the marker type (including
// types the detector must refuse); the rest are the pixels, repeated to fill
// the frame. The pixels sit in a buffer of exactly the frame's size, so a read
// past it is caught.
#include <cmath>
#include <vector>

#include "Tarn/Records.h"
#include "fuzz_support.h"
#include "markers/marker_detector.h"
#include "scene/markers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    tarnfuzz::InputBytes input(data, size);
    const int width = 8 + input.byte();
    const int height = 8 + input.byte();
    const int channels = input.byte() % 2 == 0 ? 1 : 3;
    Tarn::CodedCircleMarkerType type;
    type.N = static_cast<std::int8_t>(input.byte());
    type.r1_to_r0_ratio = input.byte() / 32.0;
    type.r2_to_r0_ratio = type.r1_to_r0_ratio + input.byte() / 16.0;

    std::vector<unsigned char> pixels(std::size_t(width) * height * channels, 0);
    const std::size_t given = input.rest_size();
    for (std::size_t i = 0; given > 0 && i < pixels.size(); ++i) pixels[i] = input.rest()[i % given];

    for (const Tarn::CodedCircleMarker& marker :
         tarnsim::detect_coded_markers(pixels.data(), width, height, channels, type)) {
        if (!(marker.x >= -0.5 && marker.x < width - 0.5 && marker.y >= -0.5 && marker.y < height - 0.5))
            tarnfuzz::broken("a marker centre lies outside the frame");
        if (!tarnsim::scene::is_valid_code(marker.code, type.N)) tarnfuzz::broken("a marker has an invalid code");
    }
    return 0;
}
