// Organised point maps as PLY files: width x height vertices in row order,
// so a map read back with the same size restores its grid. Invalid points are
// (0, 0, 0) in memory and in the file; NaN coordinates read from other
// writers' files become (0, 0, 0) too.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "Tarn/Records.h"
#include "core/large_buffer.h"
#include "formats/file_io.h"
#include "formats/image_files.h"

namespace tarnsim {

struct PlyWrite {
    int width = 0;
    int height = 0;
    const double* points = nullptr;   // 3 values a point, millimetres
    const double* normals = nullptr;  // 3 values a point, or null
    const unsigned char* colors = nullptr;  // one pixel a point in `color_order`, or null
    PixelOrder color_order = PixelOrder::BGR;
    double scale = 1.0;  // millimetres to the file's unit
    bool binary = true;  // binary little-endian, else ASCII
};

// Vertex properties written: x, y, z (double), then nx, ny, nz (double) when
// there are normals, then red, green, blue (uchar) when there are colours.
Status write_ply(const std::string& path, const PlyWrite& request);

struct PlyPoints {
    LargeVector<double> points;   // 3 values a vertex, millimetres
    LargeVector<double> normals;  // empty when the file has none
};

// Reads the vertex element of an ASCII, binary little- or big-endian PLY file
// with any scalar property types and order (x, y, z required; nx, ny, nz
// optional; others skipped; elements after the vertices ignored). The file
// must hold exactly `vertex_count` vertices. `scale` converts the file's unit
// to millimetres. With `grid`, a file whose header states another grid of
// the same vertex count is refused, naming both sizes: read as `grid` its rows
// would be scrambled. With `inside`, the file must lie in that folder
// (formats/file_io.h). Fails with NotFound, FormatError (a malformed,
// truncated or mis-sized file), IoError or InvalidArgument (`scale`).
using PlyGrid = Tarn::Size;  // width x height vertices
Expected<PlyPoints> read_ply(const std::string& path, std::size_t vertex_count, double scale,
                             const PlyGrid* grid = nullptr, const InsideFolder* inside = nullptr);

// Reads and checks the header alone, as read_ply does with `grid`, and tells
// whether the vertices hold normals; else the Failure read_ply reports.
Status read_ply_layout(const std::string& path, std::size_t vertex_count, const PlyGrid& grid, bool& has_normals,
                       const InsideFolder* inside = nullptr);

}  // namespace tarnsim
