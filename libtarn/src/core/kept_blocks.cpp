#include "core/kept_blocks.h"

#include <cstdint>
#include <mutex>
#include <vector>

namespace tarnsim {
namespace {

// What waits of each kind of block.
template <class T>
struct Limits;

// Doubles: the blocks of one finished result (points, depth, confidence,
// correspondence, normals) and a capture's scratch, or what a loop over files
// or point maps frees: enough for the next one to reuse, and no more memory
// than this sits idle. Smaller blocks are cheap to make afresh.
template <>
struct Limits<double> {
    static constexpr std::size_t kBlocks = 7;
    static constexpr std::size_t kBytes = std::size_t(512) << 20;
    static constexpr std::size_t kSmallestBytes = LargeBufferAllocator<double>::kLargeBlock;
};

// Bytes: the pixels of images destroyed for reuse, a few of any size, so
// that a capture loop allocates nothing.
template <>
struct Limits<unsigned char> {
    static constexpr std::size_t kBlocks = 4;
    static constexpr std::size_t kBytes = SIZE_MAX;
    static constexpr std::size_t kSmallestBytes = 0;
};

// Never destroyed: results may outlive static destruction.
std::mutex& blocks_mutex = *new std::mutex;

template <class T>
std::vector<LargeVector<T>>& kept_blocks() {
    static auto& blocks = *new std::vector<LargeVector<T>>;
    return blocks;
}

}  // namespace

template <class T>
LargeVector<T> take_block(std::size_t size) {
    {
        std::lock_guard<std::mutex> lock(blocks_mutex);
        auto& kept = kept_blocks<T>();
        for (auto it = kept.begin(); it != kept.end(); ++it)
            if (it->size() == size) {
                LargeVector<T> block = std::move(*it);
                kept.erase(it);
                return block;
            }
    }
    LargeVector<T> block;
    block.resize(size);
    return block;
}

template <class T>
void give_back_block(LargeVector<T>&& block) {
    using Kind = Limits<T>;
    const std::size_t block_bytes = block.size() * sizeof(T);
    if (block.empty() || block_bytes < Kind::kSmallestBytes || block_bytes > Kind::kBytes) return;
    std::vector<LargeVector<T>> dropped;  // freed outside the lock
    std::lock_guard<std::mutex> lock(blocks_mutex);
    auto& kept = kept_blocks<T>();
    kept.push_back(std::move(block));
    std::size_t bytes = 0;
    for (const auto& each : kept) bytes += each.size() * sizeof(T);
    while (kept.size() > Kind::kBlocks || bytes > Kind::kBytes) {
        bytes -= kept.front().size() * sizeof(T);
        dropped.push_back(std::move(kept.front()));
        kept.erase(kept.begin());
    }
}

void release_kept_blocks() {
    std::vector<LargeVector<double>> dropped_doubles;
    std::vector<LargeVector<unsigned char>> dropped_bytes;
    std::lock_guard<std::mutex> lock(blocks_mutex);
    dropped_doubles.swap(kept_blocks<double>());
    dropped_bytes.swap(kept_blocks<unsigned char>());
}

template LargeVector<double> take_block<double>(std::size_t);
template LargeVector<unsigned char> take_block<unsigned char>(std::size_t);
template void give_back_block<double>(LargeVector<double>&&);
template void give_back_block<unsigned char>(LargeVector<unsigned char>&&);

}  // namespace tarnsim
