// The simulator's own C interface (Tarn/Simulator.h): scenario rules, the
// call journal, and the controls tests use to stage what a device sees.
#include "Tarn/Simulator.h"

#include <mutex>

#include "cameras/external_view.h"
#include "containers/containers.h"
#include "core/last_error.h"
#include "core/operation.h"
#include "devices/device_table.h"

using namespace tarnsim;

namespace {

// Maps a test-map kind to its registry. An unknown kind gives null, which both test-map calls turn
// into -1.
Registry<GridMapObject>* test_map_registry(int kind) {
    switch (kind) {
        case TARNSIM_DEPTH_MAP: return &depth_map_registry();
        case TARNSIM_CONFIDENCE_MAP: return &confidence_map_registry();
        case TARNSIM_CORRESPOND_MAP: return &correspond_map_registry();
        default: return nullptr;
    }
}

}  // namespace

extern "C" {

// Each C entry runs its work inside enter, with the name used for the call and -1 or kNoResult as
// its fallback. Here the rule's boolean result becomes 0 or -1.
int tarnsim_set_rule(const char* operation, int action, int times, int code, const char* message) {
    return enter("tarnsim_set_rule", -1,
                 [&] { return scenario::set_rule(operation, action, times, code, message) ? 0 : -1; });
}

void tarnsim_clear_rules(void) { enter("tarnsim_clear_rules", kNoResult, [] { scenario::clear_rules(); }); }

void tarnsim_journal_enable(int on) {
    enter("tarnsim_journal_enable", kNoResult, [&] { scenario::journal_enable(on != 0); });
}

void tarnsim_journal_clear(void) { enter("tarnsim_journal_clear", kNoResult, [] { scenario::journal_clear(); }); }

int tarnsim_journal_size(void) { return enter("tarnsim_journal_size", -1, [] { return scenario::journal_size(); }); }

int tarnsim_journal_entry(int index, char* buffer, int capacity) {
    return enter("tarnsim_journal_entry", -1, [&] { return scenario::journal_entry(index, buffer, capacity); });
}

int tarnsim_handoff_wait_started(int timeout_ms) {
    return enter("tarnsim_handoff_wait_started", -1,
                 [&] { return scenario::handoff_wait_started(timeout_ms) ? 0 : -1; });
}

int tarnsim_handoff_poison(int delay_ms) {
    return enter("tarnsim_handoff_poison", -1, [&] { return scenario::handoff_poison(delay_ms) ? 0 : -1; });
}

// Maps filled with value = row * width + column (+ 0.5 for the second value
// of a correspondence), so tests can check layouts without a camera.
int tarnsim_create_test_map(int kind, int width, int height, unsigned int* slot, unsigned int* generation) {
    return enter("tarnsim_create_test_map", -1, [&]() -> Expected<int> {
        if (!slot || !generation) return -1;
        Registry<GridMapObject>* registry = test_map_registry(kind);
        if (!registry) return -1;
        // A correspondence map keeps two values per cell, interleaved; depth and confidence maps
        // keep one.
        const int channels = kind == TARNSIM_CORRESPOND_MAP ? 2 : 1;
        TARN_ASSIGN_OR_RETURN(const Tarn::HandleValue handle,
                              make_grid_map<Tarn::DepthMap>(*registry, width, height, channels));
        // The map is looked up again by its new handle to reach its values.
        auto map = registry->find(handle);
        if (!map) return -1;
        // The cell index is i / channels, which is row * width + column for row-major storage. For
        // a 4-wide correspondence map, i = 10 and i = 11 are both cell 5 (row 1, column 1) and get
        // 5.0 and 5.5.
        for (std::size_t i = 0; i < map->values.size(); ++i)
            map->values[i] = double(i / std::size_t(channels)) + (i % std::size_t(channels) ? 0.5 : 0.0);
        *slot = handle.slot;
        *generation = handle.generation;
        return 0;
    });
}

// Removal needs both slot and generation to match. A stale generation or an unknown kind returns
// -1.
int tarnsim_destroy_test_map(int kind, unsigned int slot, unsigned int generation) {
    return enter("tarnsim_destroy_test_map", -1, [&] {
        Registry<GridMapObject>* registry = test_map_registry(kind);
        return registry && registry->remove(Tarn::HandleValue{slot, generation}) ? 0 : -1;
    });
}

// The matrix is turned into a pose before the lock is taken, so a missing device or a non-rigid
// matrix returns -1 and leaves the stored pose unchanged.
int tarnsim_set_device_pose(const char* serial, const double* cell_from_device) {
    return enter("tarnsim_set_device_pose", -1, [&] {
        auto device = loaded_device(serial);
        scene::Pose pose;
        if (!device || !cell_from_device || !scene::pose_from_matrix(cell_from_device, pose)) return -1;
        // The pose is written under the device mutex, the same one the get below reads under.
        std::lock_guard<std::mutex> lock(device->mutex);
        device->cell_from_device = pose;
        return 0;
    });
}

// The pose is copied out under the device's mutex. The 16 values are filled by matrix_from_pose.
int tarnsim_get_device_pose(const char* serial, double* cell_from_device) {
    return enter("tarnsim_get_device_pose", -1, [&] {
        auto device = loaded_device(serial);
        if (!device || !cell_from_device) return -1;
        std::lock_guard<std::mutex> lock(device->mutex);
        scene::matrix_from_pose(device->cell_from_device, cell_from_device);
        return 0;
    });
}

// A missing device or a missing output buffer returns -1 before rendering. The rest of the check
// is left to render_external_view.
int tarnsim_render_external_view(const char* serial, int width, int height, const double* intrinsics9,
                                 const double* distortion5, const double* camera_from_device16, unsigned char* grey) {
    return enter("tarnsim_render_external_view", -1, [&] {
        auto device = loaded_device(serial);
        if (!device || !grey) return -1;
        return cameras::render_external_view(*device, width, height, intrinsics9, distortion5, camera_from_device16,
                                             grey)
                   ? 0
                   : -1;
    });
}

// Clears the rules, turns the journal off, empties it and forgets the last error. Devices and
// their poses are left as they are.
void tarnsim_reset(void) {
    enter("tarnsim_reset", kNoResult, [] {
        scenario::clear_rules();
        scenario::journal_enable(false);
        scenario::journal_clear();
        clear_last_error();
    });
}

}  // extern "C"
