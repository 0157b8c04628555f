// Large value blocks of finished objects (capture results, point maps, the
// pixels of destroyed images) wait here for the next object of the same
// size: the kernel clears every fresh page, which costs more than filling
// the block, so a capture or file loop would otherwise pay for its memory
// anew each time.
#pragma once

#include <cstddef>

#include "core/large_buffer.h"

namespace tarnsim {

// `size` values (double or unsigned char), unset: a kept block of that size,
// or a new one. May throw std::bad_alloc.
template <class T = double>
LargeVector<T> take_block(std::size_t size);
// Keeps `block` for take_block (blocks below the kind's smallest size, and
// the oldest beyond its limits, are freed).
template <class T>
void give_back_block(LargeVector<T>&& block);
// Frees the blocks waiting, of every kind (the library shutting down).
void release_kept_blocks();

}  // namespace tarnsim
