/*
 * Converts between row-major 4x4 matrices and rigid poses: the rotation sits in the upper-left 3x3
 * block and the translation in the last column. Reading a matrix checks that it really is a rigid
 * transform.
 */
#include "scene/geometry.h"

namespace tarnsim::scene {

bool pose_from_matrix(const double matrix[16], Pose& pose, double tolerance) {
    for (int i = 0; i < 16; ++i)
        if (!std::isfinite(matrix[i])) return false;
    if (matrix[12] != 0.0 || matrix[13] != 0.0 || matrix[14] != 0.0 || matrix[15] != 1.0) return false;
    Pose p;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) p.rotation.m[r][c] = matrix[4 * r + c];
    }
    p.translation = {matrix[3], matrix[7], matrix[11]};
    // RᵀR must match the identity within `tolerance` in every entry, and `pose` is written only
    // after every check has passed.
    const Mat3 product = transpose(p.rotation) * p.rotation;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            if (std::fabs(product.m[r][c] - (r == c ? 1.0 : 0.0)) > tolerance) return false;
    const Vec3 x = p.rotation.column(0), y = p.rotation.column(1), z = p.rotation.column(2);
    // The triple product of the columns is the determinant, which is about +1 for a rotation and
    // about -1 for a reflection.
    if (dot(cross(x, y), z) <= 0.0) return false;  // a reflection
    pose = p;
    return true;
}

void matrix_from_pose(const Pose& pose, double matrix[16]) {
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) matrix[4 * r + c] = pose.rotation.m[r][c];
    }
    matrix[3] = pose.translation.x, matrix[7] = pose.translation.y, matrix[11] = pose.translation.z;
    matrix[12] = matrix[13] = matrix[14] = 0.0;
    matrix[15] = 1.0;
}

}  // namespace tarnsim::scene
