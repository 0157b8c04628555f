// Reading BMP images (8-, 24- and 32-bit uncompressed) from arbitrary bytes.
#include "image_reader_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    tarnfuzz::check_image_reader("input.bmp", data, size);
    return 0;
}
