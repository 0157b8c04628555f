// PLY reading: arbitrary bytes as a point map file. The vertex count asked
// for is the one the header declares, so inputs get past that check and into
// the vertex data.
#include <string>

#include "core/failure.h"
#include "formats/file_io.h"
#include "formats/ply.h"
#include "formats/ply_header.h"
#include "fuzz_support.h"

namespace {

std::size_t declared_vertex_count(const std::string& path) {
    tarnsim::Expected<tarnsim::FileHandle> opened = tarnsim::open_for_reading(path, "PLY file");
    if (!opened) tarnfuzz::broken("cannot reopen the scratch file");
    const tarnsim::FileHandle file = std::move(opened).value();
    tarnsim::BufferedInput input(file.get());
    tarnsim::PlyHeader header;
    if (!tarnsim::read_ply_header(input, path, header).ok()) return 0;
    for (const tarnsim::PlyElement& element : header.elements)
        if (element.name == "vertex") return std::size_t(element.count);
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = tarnfuzz::write_scratch_file("input.ply", data, size);
    const std::size_t vertices = declared_vertex_count(path);
    const tarnsim::Expected<tarnsim::PlyPoints> read = tarnsim::read_ply(path, vertices, 1.0);
    if (!read) {
        tarnfuzz::expect_failure("read_ply", read.failure());
        return 0;
    }
    const tarnsim::PlyPoints& result = *read;
    if (result.points.size() != 3 * vertices) tarnfuzz::broken("read_ply returned the wrong number of points");
    if (!result.normals.empty() && result.normals.size() != 3 * vertices)
        tarnfuzz::broken("read_ply returned the wrong number of normals");
    return 0;
}
