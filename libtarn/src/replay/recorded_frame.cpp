/*
 * Loads one recorded frame into memory: the requested camera images and, when asked, the point
 * cloud with its depth, confidence and (X2) correspondence maps. load_frame splits the work into
 * two parts run as two helper tasks. The image part fills only frame.images, and the 3D part fills
 * only the other fields, so the two never write the same member. Each part reports into its own
 * Status. Maps that a frame did not record are derived from frame.points after the PLY has been
 * moved in.
 */
#include "replay/recorded_frame.h"

#include <new>

#include "Tarn/ErrorCodes.h"
#include "core/enum_names.h"
#include "core/helper_threads.h"
#include "containers/containers.h"
#include "formats/file_io.h"
#include "formats/npy.h"
#include "formats/ply.h"

namespace tarnsim::replay {
namespace {

namespace E = Tarn::ErrorCode;

// The image is stored into `image` before it is checked, so a refused image still leaves its
// pixels there.
Status read_image(const Recording& r, const std::string& path, RasterImage& image) {
    TARN_ASSIGN_OR_RETURN(image, read_image_file(path, &r.inside));
    const std::string where = "recording " + tarnsim::quoted(r.folder) + ": image " + tarnsim::quoted(path);
    if (image.width != r.width || image.height != r.height)
        return Failure{E::FormatError,
                       where + " is " + std::to_string(image.width) + " x " + std::to_string(image.height) +
                           "; the recording's cameras are " + std::to_string(r.width) + " x " + std::to_string(r.height)};
    // The two sides disagree exactly when the image's kind and the recording's kind differ: a grey
    // image in a colour recording gives false against true.
    if ((image.order != PixelOrder::Gray) != r.colour)
        return Failure{E::FormatError,
                       where + (r.colour ? " is grey; the recording's cameras are colour (\"color\": true)"
                                         : " is colour; the recording's cameras are monochrome (\"color\": false)")};
    return {};
}

// Depth (z) and confidence (1) where the recorded points have a point, 0
// elsewhere, for whichever of the two the frame did not record (null: it did).
void derive_maps(const LargeVector<double>& points, LargeVector<double>* depth, LargeVector<double>* confidence) {
    const std::size_t n = points.size() / 3;
    if (depth) depth->resize(n);
    if (confidence) confidence->resize(n);
    for (std::size_t p = 0; p < n; ++p) {
        const bool has = has_point(points.data(), p);
        if (depth) (*depth)[p] = has ? points[3 * p + 2] : 0.0;
        if (confidence) (*confidence)[p] = has ? 1.0 : 0.0;
    }
}

// Where each point lands in the right camera's image, as a dual-camera
// measurement pairs the pixels.
void derive_correspondence(const Recording& r, const LargeVector<double>& points, LargeVector<double>& out) {
    const scene::CameraModel& right = r.cameras[1];
    // Carries a point from the frame camera's coordinates into world coordinates, then into the
    // right camera's through the inverse of its pose. When the frame is Right, the product is the
    // identity.
    const scene::Pose right_from_frame = right.world_from_camera.inverse() * r.cameras[camera_slot(r.frame)].world_from_camera;
    out.resize(points.size() / 3 * 2);
    for (std::size_t p = 0; p < points.size() / 3; ++p) {
        if (!has_point(points.data(), p)) {
            out[2 * p] = out[2 * p + 1] = -1.0;
            continue;
        }
        const scene::Vec3 point{points[3 * p], points[3 * p + 1], points[3 * p + 2]};
        const scene::Projection pr = scene::project_from_camera(right, right_from_frame.apply(point));
        // A point behind the right camera gets -1 in both coordinates, the same as a cell with no
        // point.
        out[2 * p] = pr.in_front ? pr.u : -1.0;
        out[2 * p + 1] = pr.in_front ? pr.v : -1.0;
    }
}

Status load_3d(const Recording& r, const FrameFiles& files, RecordedFrame& frame) {
    const std::uint64_t w = std::uint64_t(r.width), h = std::uint64_t(r.height);
    const PlyGrid grid{r.width, r.height};
    TARN_ASSIGN_OR_RETURN(PlyPoints ply, read_ply(files.points, std::size_t(w * h), 1.0, &grid, &r.inside));
    // The empty-ness of the normals matching r.normals means the file disagrees: normals expected
    // (true) but absent (empty, true).
    if (ply.normals.empty() == r.normals)
        return Failure{E::FormatError,
                       "PLY file " + tarnsim::quoted(files.points) + (r.normals ? " lacks" : " holds") +
                           " normals, unlike the recording's first frame"};
    frame.points = std::move(ply.points);
    frame.normals = std::move(ply.normals);
    // The scale converts the counts of a uint16 map into millimetres of depth.
    if (!files.depth.empty()) TARN_TRY(read_npy(files.depth, {h, w}, "depth map", frame.depth, &r.inside, r.depth_scale));
    if (!files.confidence.empty())
        TARN_TRY(read_npy(files.confidence, {h, w}, "confidence map", frame.confidence, &r.inside, r.confidence_scale));
    // This runs after the recorded maps are read. A map that was read from file gets a null
    // pointer here, so derive_maps leaves it as read.
    derive_maps(frame.points, files.depth.empty() ? &frame.depth : nullptr,
                files.confidence.empty() ? &frame.confidence : nullptr);
    if (r.mode == RecordedMode::X2) {
        // Without a file, the correspondence is derived from the points, which were moved into the
        // frame above.
        if (files.correspondence.empty()) derive_correspondence(r, frame.points, frame.correspondence);
        else TARN_TRY(read_npy(files.correspondence, {h, w, 2}, "correspondence map", frame.correspondence, &r.inside));
    }
    return {};
}

}  // namespace

Status load_frame(const Recording& r, std::size_t index, bool want_3d, unsigned image_slots, RecordedFrame& frame) {
    // at() throws std::out_of_range for an index past the last frame. That happens before any task
    // starts and outside the try below.
    const FrameFiles& files = r.frames.at(index);
    // The images decode on one core while the 3D files are read on the
    // other; each part's failure is carried back to the calling thread.
    Status parts[2];
    auto load_part = [&](int part) {
        Status& loaded = parts[part];
        try {
            if (part == 0) {
                // The loop stops at the first image that fails. Slots that were not requested or
                // not recorded leave their RasterImage untouched.
                for (int slot = 0; loaded && slot < 3; ++slot)
                    if ((image_slots & (1u << slot)) && !files.images[slot].empty())
                        loaded = read_image(r, files.images[slot], frame.images[slot]);
            } else if (want_3d) {
                loaded = load_3d(r, files, frame);
            }
        } catch (const std::bad_alloc&) {
            loaded = Failure{E::OutOfMemory,
                             "no memory to read frame " + std::to_string(index) + " of the recording " + tarnsim::quoted(r.folder)};
        }
    };
    // Task 0 runs part 1 (the 3D files) and task 1 runs part 0 (the images).
    run_on_helpers(2, [&](int task) { load_part(1 - task); });  // the 3D files here, the images beside
    // The images' Status is examined first, so when both parts fail, the image failure is the one
    // returned.
    for (Status& part : parts)
        if (!part) return std::move(part);
    return {};
}

}  // namespace tarnsim::replay
