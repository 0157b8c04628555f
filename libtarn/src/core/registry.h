// A thread-safe table of live library objects of one kind.
//
// A handle names a slot and the slot's generation; destroying an object bumps
// the generation, so stale handles, handles never made and handles of another
// kind all fail to resolve instead of reaching freed memory. Objects are held
// by shared_ptr: a call that resolved a handle keeps its object alive even if
// another thread destroys it meanwhile.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "Tarn/Records.h"

namespace tarnsim {

// The slot word carries the kind in its top byte and the slot index + 1 below.
constexpr std::uint32_t kKindShift = 24;
constexpr std::uint32_t kIndexMask = (1u << kKindShift) - 1;

template <class Object>
class Registry {
public:
    explicit Registry(std::uint8_t kind) : kind_(kind) {}

    // The handle of the newly added object; the empty handle when there is no
    // object to add or the table is full.
    Tarn::HandleValue add(std::shared_ptr<Object> object) {
        if (!object) return {};
        std::lock_guard<std::mutex> lock(mutex_);
        std::uint32_t index;
        if (!free_.empty()) {
            index = free_.back();
            free_.pop_back();
        } else {
            if (slots_.size() >= kIndexMask) return {};
            index = static_cast<std::uint32_t>(slots_.size());
            slots_.push_back(Slot{});
        }
        slots_[index].object = std::move(object);
        ++live_;
        return Tarn::HandleValue{(std::uint32_t(kind_) << kKindShift) | (index + 1), slots_[index].generation};
    }

    std::shared_ptr<Object> find(const Tarn::HandleValue& handle) const {
        std::lock_guard<std::mutex> lock(mutex_);
        const Slot* slot = resolve(handle);
        return slot ? slot->object : nullptr;
    }

    // Takes the object out of the table; its handle and every copy of it
    // become invalid at once.
    std::shared_ptr<Object> remove(const Tarn::HandleValue& handle) {
        std::lock_guard<std::mutex> lock(mutex_);
        Slot* slot = const_cast<Slot*>(resolve(handle));
        if (!slot) return nullptr;
        std::shared_ptr<Object> object = std::move(slot->object);
        retire(*slot, handle.slot & kIndexMask);
        return object;
    }

    // Removes every object; returns them so the caller can release them
    // outside any lock of its own.
    std::vector<std::shared_ptr<Object>> clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<std::shared_ptr<Object>> objects;
        for (std::size_t i = 0; i < slots_.size(); ++i) {
            if (!slots_[i].object) continue;
            objects.push_back(std::move(slots_[i].object));
            retire(slots_[i], static_cast<std::uint32_t>(i + 1));
        }
        return objects;
    }

    // Every live object, for walks such as discovery.
    std::vector<std::shared_ptr<Object>> all() const {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<std::shared_ptr<Object>> objects;
        for (const Slot& slot : slots_)
            if (slot.object) objects.push_back(slot.object);
        return objects;
    }

    std::size_t size() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return live_;
    }

private:
    struct Slot {
        std::shared_ptr<Object> object;
        std::uint32_t generation = 1;
    };

    const Slot* resolve(const Tarn::HandleValue& handle) const {
        if ((handle.slot >> kKindShift) != kind_) return nullptr;
        const std::uint32_t index_plus_one = handle.slot & kIndexMask;
        if (index_plus_one == 0 || index_plus_one > slots_.size()) return nullptr;
        const Slot& slot = slots_[index_plus_one - 1];
        if (!slot.object || slot.generation != handle.generation) return nullptr;
        return &slot;
    }

    void retire(Slot& slot, std::uint32_t index_plus_one) {
        slot.object.reset();
        if (++slot.generation == 0) slot.generation = 1;  // 0 never names a live object
        free_.push_back(index_plus_one - 1);
        --live_;
    }

    const std::uint8_t kind_;
    mutable std::mutex mutex_;
    std::vector<Slot> slots_;
    std::vector<std::uint32_t> free_;
    std::size_t live_ = 0;
};

// Kind tags, one per registry, so a handle of one kind never resolves in
// another's table.
enum Kind : std::uint8_t {
    kDevice = 1,
    kImage = 2,
    kPointMap = 3,
    kDepthMap = 4,
    kConfidenceMap = 5,
    kCorrespondMap = 6,
    kX1 = 7,
    kX2 = 8,
};

}  // namespace tarnsim
