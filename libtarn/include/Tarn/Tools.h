// Calibration and geometry tools: coded circle markers, the fixed-marker
// compensator, external-camera registration, point-cloud transformation and
// the accuracy test.
#pragma once

#include "Containers.h"

namespace Tarn {

// Writes the markers found to the front of `markers` and their number to
// `*count`. The buffer must hold every marker in the image; callers pass 1000.
TARN_API bool DetectCodedCircleMarker(Image const& image, CodedCircleMarkerType const& type, int* count,
                             CodedCircleMarker* markers);

// The rigid transform from the first camera to the second: a row-major 3x3
// rotation and a translation in millimetres, p2 = R p1 + t for a point p1 in
// the first map's frame and p2 in the second's. Markers of `type` are matched
// by code between the two images; their centres' 3D positions come from the
// map of the same capture (same size as its image), and markers that disagree
// with the others' rigid motion are left out. Returns the number of markers
// used, or a negative error code: InvalidHandle, InvalidArgument (null
// output, bad marker type, image and map sizes differ, markers on one line),
// NotFound (fewer than 3 markers seen by both). Writes the outputs only on
// success.
TARN_API int GetTwoCameraTransformByCodedCircleMarker(PointMap const& map1, Image const& image1, PointMap const& map2,
                                             Image const& image2, CodedCircleMarkerType const& type,
                                             double* rotation9, double* translation3);

// Keeps point maps of a device that drifts (heat, a bumped mount) in the
// frame of a reference capture, using coded markers (the default
// CodedCircleMarkerType) fixed in the scene. Owns its state: not a handle,
// not copyable; calls from several threads take turns. A failing call keeps
// what earlier calls stored.
class TARN_API Compensator_FixedMarkers {
public:
    Compensator_FixedMarkers();
    ~Compensator_FixedMarkers();
    Compensator_FixedMarkers(Compensator_FixedMarkers const&) = delete;
    Compensator_FixedMarkers& operator=(Compensator_FixedMarkers const&) = delete;

    // Records the reference: the 3D centres of the markers in the map, by
    // code. `min_markers` (values below 3 mean 3) is the fewest markers this
    // call and every Update need. Returns the number of markers recorded, or
    // a negative error code (NotFound: too few markers). Drops the
    // correction of earlier Updates.
    int Initialize(PointMap const& map, Image const& image, int min_markers);
    // Finds the reference markers in a later capture and fits the rigid
    // correction from its frame to the reference's, leaving out markers that
    // moved. `rms_mm`: RMS residual of the markers used, mm. False with the
    // last error set: WrongState before Initialize, NotFound when fewer than
    // min_markers reference markers are found or agree.
    bool Update(PointMap const& map, Image const& image, double& rms_mm);
    // Moves the map's points (and turns its normals) by the correction of
    // the last successful Update, in place. WrongState before one.
    bool Apply(PointMap& map);

private:
    struct State;
    State* m_state;
};

static_assert(sizeof(Compensator_FixedMarkers) == 8 && alignof(Compensator_FixedMarkers) == 8,
              "Compensator_FixedMarkers layout");

// Three views of a marker scene: for each, the device's image and point map
// and the external camera's image (width x height bytes). Intrinsics: 9
// values; distortion: 5. Writes a row-major 4x4 matrix and the RMS
// reprojection error in pixels; returns non-zero on success.
//
// The external camera is fixed to the device; the device (or the target)
// moves between views. Coded circle markers of the default type are found in
// both images; the device's point map gives their centres in 3D, in the
// map's frame (the device's frame for maps as captured), and markers are
// paired by code. All pairs of the three views together fix the camera's
// pose; pairs that disagree with the rest (a misread code) are left out. The
// lens is as GetIntrinsicParameters reports one: intrinsics row-major
// [fx s cx; 0 fy cy; 0 0 1] in pixels with pixel (0, 0) centred on (0, 0),
// distortion k1 k2 p1 p2 k3. matrix16 takes points from the external
// camera's frame to the device's (millimetres), as GetExtrinsicMatrix does
// for the device's own cameras; rms_px is over the pairs used. Both are
// written on success only. Fails (returns 0) with InvalidArgument for null
// pointers, a bad size or lens, an image and map of different sizes;
// InvalidHandle for a dead handle; NotFound when fewer than 6 markers are
// seen by both or no pose fits a majority of them.
TARN_API int GetExternalCameraExtrinsicMatrix(Image const& image1, PointMap const& map1, unsigned char const* external1,
                                     Image const& image2, PointMap const& map2, unsigned char const* external2,
                                     Image const& image3, PointMap const& map3, unsigned char const* external3,
                                     int width, int height, float const* intrinsics9, float const* distortion5,
                                     float* matrix16, double& rms_px);

// The map's points seen from an external camera of the given image size,
// intrinsics (9), distortion (5) and row-major 4x4 extrinsic matrix (16).
//
// The extrinsic is what GetExternalCameraExtrinsicMatrix writes: from the
// camera's frame to the map's. A new width x height map (points and, if the
// map has them, normals) in the external camera's frame: each valid point
// lies on the pixel its projection falls in, the nearest one where several
// do; pixels no point reaches hold (0, 0, 0). Fails with the empty handle
// and InvalidHandle, or InvalidArgument for null pointers, a size outside
// 1..32768, a bad lens or an extrinsic that is not a rigid transform.
TARN_API PointMap GetExternalCameraPointMap(PointMap const& map, int width, int height, float const* intrinsics9,
                                   float const* distortion5, float const* extrinsic16);

// Applies p' = R p + t in place to every valid point (R: 9 values, t: 3).
TARN_API bool TransformPointCloud(double const* rotation9, double const* translation3, PointMap& map);

// Measures a rows x cols circle grid of the given spacing (mm): dark circles
// on a light board, seen in `image` with `map` from the same capture (same
// size, pixel for pixel). A row holds `cols` circles; the board may be seen in
// either orientation. Centres come row by row from the corner circle with the
// smallest u + v (the image's top-left), the first row along the grid axis
// that holds `cols` circles (for a square grid, the axis closer to the
// image's +u), rows following away from that corner.
//
// centres3d: (x, y, z) per circle in the map's frame, mm: the centroid of the
// circle's area on the board surface, which is fitted to the valid points
// around the circle (no depth over the dark print is needed).
// centres2d: (u, v) per circle, sub-pixel, pixel (0, 0) centred on (0, 0):
// where the map shows that 3D centre, so free of the shift that perspective
// gives an image centroid.
// Errors: the ideal grid (spacing_mm apart, flat) is fitted to the measured
// centres by a least-squares rigid motion; error_mean_mm and error_max_mm
// are the mean and largest distance between each measured centre and its
// fitted ideal centre.
//
// Optional references (either may be null): reference2d (u, v per circle)
// sets the output order: centre k is the circle reference k lies on (within
// 1.5 circle radii), each circle once. reference3d (x, y, z per circle, in
// output order, any frame) replaces the ideal grid in the rigid fit, so the
// errors compare the measured shape with that reference shape.
//
// Returns rows * cols, or a negative error code with the last error set:
// InvalidArgument for fewer than 2 rows or columns, more than 10000 circles,
// a spacing that is not a positive number, null centre outputs, references
// holding NaN, an empty image or an image and map of different sizes, or a
// measured spacing more than 10 % off spacing_mm ("plainly wrong grid");
// InvalidHandle for a dead image or map; NotFound when no full grid of that
// size is found, a 2D reference lies on no circle, or a circle has too few
// valid 3D points around it. Outputs are written only on success.
TARN_API int TestAccuracy(Image const& image, PointMap const& map, float const* reference2d, float const* reference3d,
                 int rows, int cols, float spacing_mm, float* centres2d, float* centres3d, float& error_mean_mm,
                 float& error_max_mm);

}  // namespace Tarn
