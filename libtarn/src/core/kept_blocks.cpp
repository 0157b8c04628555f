#include "core/kept_blocks.h"

#include <mutex>
#include <vector>

namespace tarnsim {
namespace {

// The blocks of one finished result (points, depth, confidence,
// correspondence, normals) and a capture's scratch, or what a loop over files
// or point maps frees: enough for the next one to reuse, and no more memory
// than this sits idle.
constexpr std::size_t kKeptBlocks = 7;
constexpr std::size_t kKeptBytes = std::size_t(512) << 20;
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
    if (block.size() * sizeof(double) > kKeptBytes) return;
    std::vector<LargeVector<double>> dropped;  // freed outside the lock
    std::lock_guard<std::mutex> lock(blocks_mutex);
    kept_blocks.push_back(std::move(block));
    std::size_t bytes = 0;
    for (const auto& kept : kept_blocks) bytes += kept.size() * sizeof(double);
    while (kept_blocks.size() > kKeptBlocks || bytes > kKeptBytes) {
        bytes -= kept_blocks.front().size() * sizeof(double);
        dropped.push_back(std::move(kept_blocks.front()));
        kept_blocks.erase(kept_blocks.begin());
    }
}

}  // namespace tarnsim
