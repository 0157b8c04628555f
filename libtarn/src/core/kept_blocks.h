// Large value blocks of finished objects (capture results, point maps) wait
// here for the next object of the same size: the kernel clears every fresh
// page, which costs more than filling the block, so a capture or file loop
// would otherwise pay for its memory anew each time.
#pragma once

#include <cstddef>

#include "core/large_buffer.h"

namespace tarnsim {

// `size` values, unset: a kept block of that size, or a new one. May throw
// std::bad_alloc.
LargeVector<double> take_block(std::size_t size);
// Keeps `block` for take_block (small blocks and the oldest beyond the
// limits are freed).
void give_back_block(LargeVector<double>&& block);
// Frees the blocks waiting (the library shutting down).
void release_kept_blocks();

}  // namespace tarnsim
