// Reading one frame of a recording into memory, with what the recording
// leaves out derived from what it holds.
#pragma once

#include <cstddef>

#include "core/large_buffer.h"
#include "formats/image_files.h"
#include "replay/recording.h"

namespace tarnsim::replay {

struct RecordedFrame {
    // width x height cells, row by row, in the recording's frame.
    LargeVector<double> points;          // 3 a cell; (0, 0, 0): no point
    LargeVector<double> normals;         // 3 a cell when the recording has normals, else empty
    LargeVector<double> depth;           // recorded, or z of the point (0: none)
    LargeVector<double> confidence;      // recorded, or 1 where there is a point
    LargeVector<double> correspondence;  // X2: recorded, or the point projected onto the right camera (-1: none)
    RasterImage images[3];               // by camera slot; no pixels: not asked for or not recorded
};

// Reads frame `index`: its 3D data when `want_3d`, and the images of the
// camera slots in `image_slots` (bit 1 << slot) that the recording holds.
// Every file is checked against the recording (size, kind, colour); else a
// Failure (NotFound, IoError, FormatError naming the file, OutOfMemory).
Status load_frame(const Recording& recording, std::size_t index, bool want_3d, unsigned image_slots, RecordedFrame& frame);

}  // namespace tarnsim::replay
