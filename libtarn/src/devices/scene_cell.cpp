/*
 * Keeps one cell's objects in a map keyed by id, with the built-in flag and an optional board
 * pose, all under one mutex. Every change raises version_, and changes to the objects also raise
 * objects_version_. state() compares objects_version_ with built_version_ and rebuilds the shared
 * SceneObjects only when they differ, so moving the board or toggling the built-in cell gives
 * captures the same object snapshot as before. Readers get copies or shared immutable snapshots,
 * never references into the map.
 */
#include "devices/scene_cell.h"

#include "Tarn/ErrorCodes.h"

namespace tarnsim {
namespace {

namespace Error = Tarn::ErrorCode;

std::string object_named(int id) { return "object " + std::to_string(id); }

}  // namespace

SceneCell::SceneCell(bool builtin, std::vector<CellObject> objects) : builtin_(builtin) {
    for (CellObject& object : objects) {
        // The id is taken before the object is moved into the map. A repeated id keeps the first
        // object, because map emplace does not replace an existing key.
        const int id = object.id;
        objects_.emplace(id, std::move(object));
    }
}

Status SceneCell::add(CellObject object) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The checks run in this order, so a duplicate id is reported before a full cell; any failure
    // leaves the map and both versions untouched.
    if (object.id <= 0) return Failure{Error::InvalidArgument, "an object's id must be positive"};
    if (objects_.count(object.id))
        return Failure{Error::InvalidArgument, object_named(object.id) + " is already in the scene"};
    if (objects_.size() >= kMaxCellObjects)
        return Failure{Error::InvalidArgument,
                       "the scene holds " + std::to_string(kMaxCellObjects) + " objects, the most it takes"};
    const int id = object.id;
    objects_.emplace(id, std::move(object));
    ++version_, ++objects_version_;
    return {};
}

Status SceneCell::set_pose(int id, const scene::Pose& cell_from_object) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = objects_.find(id);
    if (it == objects_.end()) return Failure{Error::NotFound, "no " + object_named(id) + " in the scene"};
    it->second.cell_from_object = cell_from_object;
    ++version_, ++objects_version_;
    return {};
}

Status SceneCell::remove(int id) {
    std::shared_ptr<const meshes::MeshShape> released;  // a mesh's last holder frees it outside the lock
    // Locals are destroyed in reverse order, so this guard unlocks first and only then does
    // released drop its mesh.
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = objects_.find(id);
    if (it == objects_.end()) return Failure{Error::NotFound, "no " + object_named(id) + " in the scene"};
    released = std::move(it->second.shape);
    objects_.erase(it);
    ++version_, ++objects_version_;
    return {};
}

Expected<CellObject> SceneCell::find(int id) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = objects_.find(id);
    if (it == objects_.end()) return Failure{Error::NotFound, "no " + object_named(id) + " in the scene"};
    // Returns a copy, whose shape still shares the mesh with the cell.
    return it->second;
}

std::vector<int> SceneCell::ids() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<int> list;
    // The ids come out ascending, because the map orders its keys.
    for (const auto& entry : objects_) list.push_back(entry.first);
    return list;
}

void SceneCell::set_builtin(bool builtin) {
    std::lock_guard<std::mutex> lock(mutex_);
    // An unchanged flag leaves version_ as it was.
    if (builtin_ == builtin) return;
    builtin_ = builtin;
    ++version_;
}

void SceneCell::set_board_pose(const std::optional<scene::Pose>& cell_from_board) {
    std::lock_guard<std::mutex> lock(mutex_);
    cell_from_board_ = cell_from_board;
    // Only version_ moves, so the objects snapshot is reused.
    ++version_;
}

CellState SceneCell::state() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // Both versions start at 1 and built_version_ at 0, so the first call always builds; after
    // add, set_pose or remove, objects_version_ runs ahead again.
    if (built_version_ != objects_version_) {
        std::shared_ptr<const scene::SceneObjects> built;
        if (!objects_.empty()) {
            std::vector<scene::SceneObject> list;
            list.reserve(objects_.size());
            for (const auto& entry : objects_) {
                const CellObject& o = entry.second;
                list.push_back({o.id, o.shape, o.cell_from_object, o.scale, o.material});
            }
            // If this throws, built_ and built_version_ keep their old values and the next call
            // tries again.
            built = std::make_shared<const scene::SceneObjects>(std::move(list));
        }
        built_ = std::move(built);
        built_version_ = objects_version_;
    }
    CellState state;
    state.builtin = builtin_;
    state.cell_from_board = cell_from_board_;
    state.objects = built_;
    state.version = version_;
    return state;
}

}  // namespace tarnsim
