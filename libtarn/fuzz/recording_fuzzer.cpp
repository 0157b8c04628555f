// Recording manifests: arbitrary bytes as recording.json in a folder that
// holds one small frame (points.ply, image.png, depth.npy, 16 x 16), opened
// as a replay device opens it; an accepted recording's first frame is read.
#include <cstring>
#include <string>
#include <vector>

#include "formats/image_files.h"
#include "formats/ply.h"
#include "fuzz_support.h"
#include "replay/recorded_frame.h"
#include "replay/recording.h"

namespace {

// 16 is both the side of the frame files and the smallest width and height an accepted recording
// may have, and it matches the shape written into the depth file's header.
constexpr int kSide = 16;

// The frame files the manifests may name, written once.
void write_frame_files() {
    // The static initializer runs the lambda once per process, so later inputs reuse the files
    // instead of rewriting them.
    static const bool written = [] {
        const std::string& folder = tarnfuzz::scratch_directory();
        std::vector<double> points(3 * kSide * kSide, 0.0);
        // Each point sits on a grid at depth 500: point 17, for example, is column 1, row 1,
        // giving (1, 1, 500).
        for (int p = 0; p < kSide * kSide; ++p) points[3 * p] = p % kSide, points[3 * p + 1] = p / kSide, points[3 * p + 2] = 500.0;
        tarnsim::PlyWrite ply;
        ply.width = ply.height = kSide;
        ply.points = points.data();
        std::vector<unsigned char> grey(kSide * kSide, 128);
        // The explicit length of 8 keeps the NUL version byte, which a plain C-string constructor
        // would stop at.
        std::string npy = std::string("\x93NUMPY\x01\x00", 8);
        std::string dict = "{'descr': '<f8', 'fortran_order': False, 'shape': (16, 16), }";
        // The dictionary is padded with spaces to 118 bytes including its closing newline, so with
        // the 10-byte preamble the header ends at byte 128, a multiple of 64 as the .npy format
        // requires.
        dict.resize(118 - 1, ' ');
        dict += '\n';
        // The header length goes in as two little-endian bytes, low byte first.
        npy += char(dict.size() & 0xff);
        npy += char(dict.size() >> 8);
        npy += dict;
        // The depth values are the first 256 doubles of the points vector, so they are the
        // interleaved point coordinates rather than the z column.
        npy.append(reinterpret_cast<const char*>(points.data()), kSide * kSide * sizeof(double));
        if (!tarnsim::write_ply(folder + "/points.ply", ply) ||
            !tarnsim::write_image_file(folder + "/image.png", kSide, kSide, tarnsim::PixelOrder::Gray, grey.data()))
            tarnfuzz::broken("cannot write the frame files");
        tarnfuzz::write_scratch_file("depth.npy", reinterpret_cast<const std::uint8_t*>(npy.data()), npy.size());
        return true;
    }();
    (void)written;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The frame files have to exist before the manifest is opened, because it may name them.
    write_frame_files();
    tarnfuzz::write_scratch_file("recording.json", data, size);
    tarnsim::replay::Recording recording;
    // open_recording is given the scratch directory itself, where recording.json and the frame
    // files sit side by side.
    if (tarnsim::Status opened = tarnsim::replay::open_recording(tarnfuzz::scratch_directory(), recording); !opened) {
        tarnfuzz::expect_failure("open_recording", opened.failure());
        return 0;
    }
    // These bounds restate what open_recording is promised to enforce, so failing one is a library
    // fault, not a refused input.
    if (recording.frames.empty() || recording.width < 16 || recording.height < 16 || recording.width > 8192 ||
        recording.height > 8192)
        tarnfuzz::broken("open_recording accepted a recording without frames or of an impossible size");
    for (const auto& frame : recording.frames)
        if (frame.points.empty()) tarnfuzz::broken("open_recording accepted a frame without points");
    tarnsim::replay::RecordedFrame frame;
    // Only frame 0 is loaded; a refusal here must still come with a code and a reason.
    if (tarnsim::Status loaded = tarnsim::replay::load_frame(recording, 0, true, 7, frame); !loaded) {
        tarnfuzz::expect_failure("load_frame", loaded.failure());
        return 0;
    }
    const std::size_t cells = std::size_t(recording.width) * std::size_t(recording.height);
    // Every map must match the recording's own size: three coordinates per cell for points, one
    // value per cell for depth and confidence.
    if (frame.points.size() != 3 * cells || frame.depth.size() != cells || frame.confidence.size() != cells)
        tarnfuzz::broken("load_frame returned maps of another size than the recording's");
    return 0;
}
