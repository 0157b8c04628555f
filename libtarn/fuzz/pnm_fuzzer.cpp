// Reading binary PNM images (PGM and PPM) from arbitrary bytes.
#include "image_reader_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    tarnfuzz::check_image_reader("input.pnm", data, size);
    return 0;
}
