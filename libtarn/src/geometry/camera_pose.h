// A camera's pose from 3D points and the pixels it sees them at: a linear
// start (a homography per planar group of points, or a direct linear
// transform of a non-planar set) chosen by consensus over random minimal
// samples, then Levenberg-Marquardt on the reprojection error, distortion
// included. Wrong correspondences fall out as outliers.
#pragma once

#include <string>
#include <vector>

#include "geometry/lens.h"
#include "scene/geometry.h"

namespace tarnsim {

struct PointSighting {
    scene::Vec3 point;  // in the frame the pose is wanted from
    double u = 0.0;     // pixel where the camera sees it
    double v = 0.0;
    int group = 0;      // points of one group may lie on a plane (one view of a flat target)
};

struct CameraPoseFit {
    scene::Pose camera_from_points;
    double rms_px = 0.0;  // over the inliers
    std::vector<bool> inlier;
    int inliers = 0;
};

// Fewer sightings than this do not fix a pose with any redundancy.
constexpr int kMinPoseSightings = 6;

// NotFound, saying why, for too few sightings, points in a degenerate
// layout, or sightings that agree on no pose.
Status fit_camera_pose(const std::vector<PointSighting>& sightings, const Lens& lens, CameraPoseFit& fit);

}  // namespace tarnsim
