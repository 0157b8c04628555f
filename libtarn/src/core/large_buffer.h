// Storage for the big value arrays of containers (a 1280 x 1024 point map
// holds 31 MB).
//
// A fresh block of that size costs thousands of page faults at first touch,
// more than filling it. Blocks of 4 MiB and more are therefore aligned to
// 2 MiB and marked for transparent huge pages, as numpy does for its large
// arrays. Elements are default-initialised: `resize` leaves doubles and bytes
// unset for code that writes every one, `assign(n, 0)` zeroes.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <utility>
#include <vector>

namespace tarnsim {

template <class T>
struct LargeBufferAllocator {
    using value_type = T;

    static constexpr std::size_t kHugePage = std::size_t(2) << 20;
    static constexpr std::size_t kLargeBlock = std::size_t(4) << 20;

    LargeBufferAllocator() = default;
    template <class U>
    LargeBufferAllocator(const LargeBufferAllocator<U>&) {}

    T* allocate(std::size_t count) {
        if (count > std::size_t(-1) / sizeof(T)) throw std::bad_alloc();
        const std::size_t bytes = count * sizeof(T);
        if (bytes >= kLargeBlock) return static_cast<T*>(map_block(rounded(bytes)));
        void* block = std::malloc(bytes ? bytes : 1);
        if (!block) throw std::bad_alloc();
        return static_cast<T*>(block);
    }

    void deallocate(T* block, std::size_t count) noexcept {
        if (count * sizeof(T) >= kLargeBlock)
            munmap(block, rounded(count * sizeof(T)));
        else
            std::free(block);
    }

    static std::size_t rounded(std::size_t bytes) { return (bytes + kHugePage - 1) / kHugePage * kHugePage; }

    // Straight from the kernel, not through malloc: once glibc's mmap
    // threshold has grown past a freed block, it serves blocks this size from
    // its heap, which it trims and faults back in 4 KiB pages on every reuse.
    static void* map_block(std::size_t size) {
        const std::size_t span = size + kHugePage;
        void* raw = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (raw == MAP_FAILED) throw std::bad_alloc();
        const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(raw);
        const std::uintptr_t aligned = (start + kHugePage - 1) / kHugePage * kHugePage;
        if (aligned > start) munmap(raw, aligned - start);
        if (start + span > aligned + size) munmap(reinterpret_cast<void*>(aligned + size), start + span - (aligned + size));
        madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);  // advice only: failure changes nothing
        return reinterpret_cast<void*>(aligned);
    }

    // Default-initialise: no zeroing pass over memory about to be written.
    template <class U>
    void construct(U* place) noexcept {
        ::new (static_cast<void*>(place)) U;
    }
    template <class U, class... Args>
    void construct(U* place, Args&&... args) {
        ::new (static_cast<void*>(place)) U(std::forward<Args>(args)...);
    }

    template <class U>
    bool operator==(const LargeBufferAllocator<U>&) const noexcept {
        return true;
    }
    template <class U>
    bool operator!=(const LargeBufferAllocator<U>&) const noexcept {
        return false;
    }
};

template <class T>
using LargeVector = std::vector<T, LargeBufferAllocator<T>>;

}  // namespace tarnsim
