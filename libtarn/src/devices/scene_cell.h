// The objects of a cell: what a device entry's "scene" file lists (or an
// empty set beside the built-in cell), changed between captures through the
// simulator's controls. Devices naming one scene file share its cell, so
// every device sees an object moved through any of them.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/failure.h"
#include "meshes/mesh_shape.h"
#include "scene/geometry.h"
#include "scene/scene_objects.h"

namespace tarnsim {

// The most objects a cell holds: each costs a pose, not a mesh.
constexpr std::size_t kMaxCellObjects = 10000;

struct CellObject {
    int id = 0;
    std::string mesh_path;  // as read, for messages
    std::shared_ptr<const meshes::MeshShape> shape;
    scene::Pose cell_from_object;
    double scale = 1.0;
    scene::Material material;
};

// What a capture sees of the cell; immutable, shared.
struct CellState {
    bool builtin = true;  // the built-in cell: plane, markers, board, solids
    // Where a robot holds the calibration board; empty: where the layout has it.
    std::optional<scene::Pose> cell_from_board;
    std::shared_ptr<const scene::SceneObjects> objects;  // in the cell's frame; null: none
    std::uint64_t version = 0;  // grows with every change
};

class SceneCell {
public:
    SceneCell() = default;
    SceneCell(bool builtin, std::vector<CellObject> objects);

    // Each fails (InvalidArgument, NotFound) changing nothing.
    Status add(CellObject object);
    Status set_pose(int id, const scene::Pose& cell_from_object);
    Status remove(int id);
    Expected<CellObject> find(int id) const;
    std::vector<int> ids() const;
    void set_builtin(bool builtin);
    void set_board_pose(const std::optional<scene::Pose>& cell_from_board);

    // The cell as it stands; builds what tracing the objects needs when
    // they changed since the last call (throws std::bad_alloc, or
    // std::runtime_error when the ray tracer fails).
    CellState state() const;

private:
    mutable std::mutex mutex_;  // guards what follows
    bool builtin_ = true;
    std::optional<scene::Pose> cell_from_board_;
    std::map<int, CellObject> objects_;  // by id, so the set's order is the ids'
    std::uint64_t version_ = 1;          // of anything
    std::uint64_t objects_version_ = 1;  // of the objects
    mutable std::uint64_t built_version_ = 0;  // the objects' that built_ holds
    mutable std::shared_ptr<const scene::SceneObjects> built_;
};

}  // namespace tarnsim
