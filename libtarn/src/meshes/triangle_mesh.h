// A triangle mesh in its own frame (millimetres): what a mesh file holds
// once read, before any acceleration structure is built over it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/failure.h"

namespace tarnsim::meshes {

// The most triangles one mesh may hold: about 100 MB of vertices, indices
// and acceleration structure. A larger mesh is refused rather than left to
// exhaust memory.
constexpr std::size_t kMaxTriangles = 2'000'000;
// The farthest a vertex may lie from the mesh's origin, mm (10 km): beyond,
// single precision could not place a triangle within a millimetre.
constexpr double kMaxCoordinate = 1e7;

struct TriangleMesh {
    std::vector<float> vertices;           // x y z a vertex
    std::vector<std::uint32_t> triangles;  // three vertex indices a triangle

    std::size_t vertex_count() const { return vertices.size() / 3; }
    std::size_t triangle_count() const { return triangles.size() / 3; }
};

// Checks what a ray tracer relies on: every coordinate finite and within
// kMaxCoordinate, every index naming a vertex, at most kMaxTriangles
// triangles. Else InvalidArgument saying why (a phrase, e.g. "vertex 12 is
// not finite").
Status check_mesh(const TriangleMesh& mesh);

// Drops the triangles no ray can hit (a repeated vertex, or no area);
// returns how many went.
std::size_t drop_degenerate_triangles(TriangleMesh& mesh);

}  // namespace tarnsim::meshes
