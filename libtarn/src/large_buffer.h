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
        void* block = nullptr;
        if (bytes >= kLargeBlock) {
            const std::size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
            block = std::aligned_alloc(kHugePage, rounded);
            if (block) madvise(block, rounded, MADV_HUGEPAGE);  // advice only: failure changes nothing
        } else {
            block = std::malloc(bytes ? bytes : 1);
        }
        if (!block) throw std::bad_alloc();
        return static_cast<T*>(block);
    }

    void deallocate(T* block, std::size_t) noexcept { std::free(block); }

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
