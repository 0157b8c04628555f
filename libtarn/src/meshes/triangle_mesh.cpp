/*
 * Validates a decoded mesh and removes triangles that no ray can hit. check_mesh must succeed
 * before drop_degenerate_triangles runs, because the latter reads vertex coordinates through the
 * triangle indices with no bounds check. The compaction reuses the triangle array in place, so the
 * mesh's vertex array is never touched.
 */
#include "meshes/triangle_mesh.h"

#include <cmath>

#include "Tarn/ErrorCodes.h"

namespace tarnsim::meshes {

Status check_mesh(const TriangleMesh& mesh) {
    const auto refused = [](std::string why) { return Failure{Tarn::ErrorCode::InvalidArgument, std::move(why)}; };
    // A partial vertex or triangle is refused before any count or index is derived from the
    // arrays.
    if (mesh.vertices.size() % 3 != 0 || mesh.triangles.size() % 3 != 0)
        return refused("its arrays do not hold whole vertices and triangles");
    if (mesh.triangle_count() > kMaxTriangles)
        return refused("it has " + std::to_string(mesh.triangle_count()) + " triangles; at most " +
                       std::to_string(kMaxTriangles) + " are taken");
    // Finiteness is tested first because a NaN compares false with the bound and would pass the
    // range test. i / 3 turns a float's position into its vertex number: float 37 belongs to
    // vertex 12.
    for (std::size_t i = 0; i < mesh.vertices.size(); ++i)
        if (!std::isfinite(mesh.vertices[i]))
            return refused("vertex " + std::to_string(i / 3) + " is not finite");
        else if (std::abs(double(mesh.vertices[i])) > kMaxCoordinate)
            return refused("vertex " + std::to_string(i / 3) + " lies more than 10 km from the origin");
    const std::size_t vertices = mesh.vertex_count();
    // Each index is compared with the count of whole vertices: with 9 floats (3 vertices), index 3
    // is refused.
    for (std::size_t i = 0; i < mesh.triangles.size(); ++i)
        if (mesh.triangles[i] >= vertices)
            return refused("triangle " + std::to_string(i / 3) + " names vertex " + std::to_string(mesh.triangles[i]) +
                           " of " + std::to_string(vertices));
    return {};
}

std::size_t drop_degenerate_triangles(TriangleMesh& mesh) {
    const float* v = mesh.vertices.data();
    std::size_t kept = 0;
    for (std::size_t t = 0; t < mesh.triangle_count(); ++t) {
        const std::uint32_t a = mesh.triangles[3 * t], b = mesh.triangles[3 * t + 1], c = mesh.triangles[3 * t + 2];
        if (a == b || b == c || a == c) continue;
        // Twice the area, in double: float edges of a sliver can cancel.
        double e1[3], e2[3];
        for (int k = 0; k < 3; ++k) {
            e1[k] = double(v[3 * b + k]) - double(v[3 * a + k]);
            e2[k] = double(v[3 * c + k]) - double(v[3 * a + k]);
        }
        const double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
        // The negated comparison also drops a NaN area. Collinear points (0,0,0), (1,0,0), (2,0,0)
        // give e1 = (1,0,0) and e2 = (2,0,0), whose cross product is zero, so the triangle is
        // dropped.
        if (!(n[0] * n[0] + n[1] * n[1] + n[2] * n[2] > 0.0)) continue;
        // Survivors are packed to the front in their original order. kept never exceeds t, so a
        // write never lands on a triangle not yet read.
        mesh.triangles[3 * kept] = a, mesh.triangles[3 * kept + 1] = b, mesh.triangles[3 * kept + 2] = c;
        ++kept;
    }
    // triangle_count() still gives the old count here, because the array is only resized on the
    // next line.
    const std::size_t dropped = mesh.triangle_count() - kept;
    mesh.triangles.resize(3 * kept);
    mesh.triangles.shrink_to_fit();
    return dropped;
}

}  // namespace tarnsim::meshes
