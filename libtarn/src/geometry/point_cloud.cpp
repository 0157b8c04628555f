#include "geometry/point_cloud.h"

#include "scene/render.h"

namespace tarnsim {

namespace {

// A full map is tens of megabytes: rows go to two threads, as in a capture.
constexpr int kThreads = 2;

// The motion held in locals, so stores to the points cannot be taken to
// change it and the loop keeps it in registers.
struct Motion {
    double r0, r1, r2, r3, r4, r5, r6, r7, r8;
    double t0, t1, t2;
};

void move_points(const Motion m, double* p, std::size_t cells) {
    for (std::size_t i = 0; i < cells; ++i, p += 3) {
        const double x = p[0], y = p[1], z = p[2];
        if (x == 0 && y == 0 && z == 0) continue;  // no point stays no point
        p[0] = m.r0 * x + m.r1 * y + m.r2 * z + m.t0;
        p[1] = m.r3 * x + m.r4 * y + m.r5 * z + m.t1;
        p[2] = m.r6 * x + m.r7 * y + m.r8 * z + m.t2;
    }
}

void turn_normals(const Motion m, double* n, std::size_t cells) {
    for (std::size_t i = 0; i < cells; ++i, n += 3) {
        const double x = n[0], y = n[1], z = n[2];
        n[0] = m.r0 * x + m.r1 * y + m.r2 * z;
        n[1] = m.r3 * x + m.r4 * y + m.r5 * z;
        n[2] = m.r6 * x + m.r7 * y + m.r8 * z;
    }
}

}  // namespace

void move_point_map(PointMapObject& map, const double rotation9[9], const double translation3[3]) {
    const double* r = rotation9;
    const double* t = translation3;
    const Motion motion{r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7], r[8], t[0], t[1], t[2]};
    const std::size_t width = static_cast<std::size_t>(map.width);
    const std::size_t cells = map.points.count / 3;
    double* points = map.points.data;
    double* normals = map.normals.size() == 3 * cells ? map.normals.data() : nullptr;
    if (map.height <= 0 || width * static_cast<std::size_t>(map.height) != cells) {
        // Values not laid out in width x height rows: one pass over what is there.
        move_points(motion, points, cells);
        turn_normals(motion, map.normals.data(), map.normals.size() / 3);
        return;
    }
    scene::parallel_rows(map.height, kThreads, [&](int begin, int end) {
        const std::size_t first = static_cast<std::size_t>(begin) * width;
        const std::size_t count = static_cast<std::size_t>(end - begin) * width;
        move_points(motion, points + 3 * first, count);
        if (normals) turn_normals(motion, normals + 3 * first, count);
    });
    if (!normals) turn_normals(motion, map.normals.data(), map.normals.size() / 3);
}

void move_point_map(PointMapObject& map, const scene::Pose& pose) {
    double rotation[9];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) rotation[3 * r + c] = pose.rotation.m[r][c];
    const double translation[3] = {pose.translation.x, pose.translation.y, pose.translation.z};
    move_point_map(map, rotation, translation);
}

}  // namespace tarnsim
