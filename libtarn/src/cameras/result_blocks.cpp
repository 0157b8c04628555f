// The value blocks of finished results, kept for the next capture
// (capture_result.h).
#include <mutex>
#include <vector>

#include "cameras/capture_result.h"

namespace tarnsim::cameras {
namespace {

// The blocks of one finished result (points, depth, confidence,
// correspondence, normals) and a capture's scratch: a capture loop reuses
// them, and no more sit idle.
constexpr std::size_t kKeptBlocks = 7;
// Never destroyed: results may outlive static destruction.
std::mutex& blocks_mutex = *new std::mutex;
std::vector<LargeVector<double>>& kept_blocks = *new std::vector<LargeVector<double>>;

}  // namespace

LargeVector<double> take_block(std::size_t size) {
    {
        std::lock_guard<std::mutex> lock(blocks_mutex);
        for (auto it = kept_blocks.begin(); it != kept_blocks.end(); ++it)
            if (it->size() == size) {
                LargeVector<double> block = std::move(*it);
                kept_blocks.erase(it);
                return block;
            }
    }
    LargeVector<double> block;
    block.resize(size);
    return block;
}

void release_kept_blocks() {
    std::vector<LargeVector<double>> dropped;
    std::lock_guard<std::mutex> lock(blocks_mutex);
    dropped.swap(kept_blocks);
}

void give_back_block(LargeVector<double>&& block) {
    // Small blocks are cheap to make afresh.
    if (block.size() * sizeof(double) < LargeBufferAllocator<double>::kLargeBlock) return;
    LargeVector<double> dropped;  // freed outside the lock
    std::lock_guard<std::mutex> lock(blocks_mutex);
    kept_blocks.push_back(std::move(block));
    if (kept_blocks.size() > kKeptBlocks) {
        dropped = std::move(kept_blocks.front());
        kept_blocks.erase(kept_blocks.begin());
    }
}

}  // namespace tarnsim::cameras
