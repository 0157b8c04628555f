// .npy reading: arbitrary bytes as a NumPy file, read with the shape its
// header declares, so inputs get past the shape check and into the values
// (uint16 arrays at a quarter unit a count, as a manifest's scale takes them).
#include <string>

#include "formats/npy.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = tarnfuzz::write_scratch_file("input.npy", data, size);
    tarnsim::NpyHeader header;
    if (tarnsim::Status read = tarnsim::read_npy_header(path, header); !read) {
        tarnfuzz::expect_failure("read_npy_header", read.failure());
        return 0;
    }
    tarnsim::LargeVector<double> values;
    if (tarnsim::Status read = tarnsim::read_npy(path, header.shape, "array", values, nullptr, 0.25); !read) {
        tarnfuzz::expect_failure("read_npy", read.failure());
        return 0;
    }
    if (values.size() != header.count()) tarnfuzz::broken("read_npy returned another number of values than its shape");
    if (header.integer)
        for (double value : values)
            if (!(value >= 0.0 && value <= 65535 * 0.25)) tarnfuzz::broken("a uint16 value out of its range");
    return 0;
}
