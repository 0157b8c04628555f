// Depth-map files: the library writes them (16-bit PNG, float TIFF) but reads
// no depth format back, so the target feeds the writers arbitrary sizes and
// depth values (NaN, infinities, negatives, huge values included) and checks
// what they wrote: the PNG reads back at its size, and the TIFF holds every
// value in order, converted as promised.
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <vector>

#include "core/failure.h"
#include "formats/byte_order.h"
#include "formats/depth_files.h"
#include "formats/image_files.h"
#include "fuzz_support.h"

namespace {

// NaN (no point) becomes 0; doubles beyond float's range become infinities.
float expected_float(double mm) {
    if (std::isnan(mm)) return 0.0f;
    if (mm > std::numeric_limits<float>::max()) return std::numeric_limits<float>::infinity();
    if (mm < -std::numeric_limits<float>::max()) return -std::numeric_limits<float>::infinity();
    return static_cast<float>(mm);
}

std::vector<unsigned char> file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void check_tiff(const std::string& path, int width, int height, const std::vector<double>& depth) {
    const std::vector<unsigned char> file = file_bytes(path);
    const std::size_t data_bytes = depth.size() * 4;
    if (file.size() < 8 + data_bytes || file[0] != 'I' || file[1] != 'I' || file[2] != 42)
        tarnfuzz::broken("the depth TIFF has a wrong size or header");
    const std::size_t data_offset = file.size() - data_bytes;
    for (std::size_t i = 0; i < depth.size(); ++i) {
        const std::uint32_t bits = tarnsim::load_le32(file.data() + data_offset + 4 * i);
        float value;
        std::memcpy(&value, &bits, 4);
        const float expected = expected_float(depth[i]);
        if (std::memcmp(&value, &expected, 4) != 0)
            tarnfuzz::broken("depth TIFF value " + std::to_string(i) + " of " + std::to_string(width) + " x " +
                             std::to_string(height) + " is wrong");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    tarnfuzz::InputBytes input(data, size);
    const int width = 1 + input.byte() % 64;
    const int height = 1 + input.byte() % 64;
    // The values repeat the rest of the input as doubles; none at all reads as 0.
    std::vector<double> depth(std::size_t(width) * height, 0.0);
    const std::size_t given = input.rest_size() / sizeof(double);
    for (std::size_t i = 0; given > 0 && i < depth.size(); ++i)
        std::memcpy(&depth[i], input.rest() + (i % given) * sizeof(double), sizeof(double));

    const std::string png = tarnfuzz::scratch_directory() + "/depth.png";
    if (!tarnsim::write_depth_png16(png, width, height, depth.data())) tarnfuzz::broken("write_depth_png16 failed");
    const tarnsim::Expected<tarnsim::RasterImage> image = tarnsim::read_image_file(png);
    if (!image || image->width != width || image->height != height || image->order != tarnsim::PixelOrder::Gray)
        tarnfuzz::broken("the depth PNG does not read back as a grey image of its size");

    const std::string tiff = tarnfuzz::scratch_directory() + "/depth.tif";
    if (!tarnsim::write_depth_tiff_float(tiff, width, height, depth.data()))
        tarnfuzz::broken("write_depth_tiff_float failed");
    check_tiff(tiff, width, height, depth);
    return 0;
}
