// A mesh held once however many objects show it: its triangles and its
// acceleration structure (a bounding volume hierarchy in the mesh's own
// frame), which every instance of the mesh shares.
#pragma once

#include <cstdint>
#include <mutex>

#include <embree3/rtcore.h>

#include "meshes/triangle_mesh.h"

namespace tarnsim::meshes {

class MeshShape {
public:
    // `mesh` must pass check_mesh(); degenerate triangles are dropped here.
    explicit MeshShape(TriangleMesh mesh);
    ~MeshShape();
    MeshShape(const MeshShape&) = delete;
    MeshShape& operator=(const MeshShape&) = delete;

    std::size_t vertex_count() const { return vertex_count_; }
    std::size_t triangle_count() const { return triangles_.size() / 3; }
    // Vertex i is vertices()[3i .. 3i+2]; triangle t's vertices are
    // triangles()[3t .. 3t+2].
    const float* vertices() const { return vertices_.data(); }
    const std::uint32_t* triangles() const { return triangles_.data(); }
    // Unique for the process's life, unlike an address: keys renderings.
    std::uint64_t serial() const { return serial_; }

    // The structure, built by the first caller (one build, whatever the
    // threads asking). Throws as throw_on_embree_error().
    RTCScene structure() const;

private:
    std::size_t vertex_count_;
    // The tracer reads vertices 16 bytes at a time: one float of padding
    // follows the last.
    std::vector<float> vertices_;
    std::vector<std::uint32_t> triangles_;
    std::uint64_t serial_;
    mutable std::once_flag built_;
    mutable RTCScene structure_ = nullptr;
};

}  // namespace tarnsim::meshes
