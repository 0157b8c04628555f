// Fixed-endian loads and stores for file headers and samples.
#pragma once

#include <cstdint>
#include <cstring>

namespace tarnsim {

// Reads the lowest-addressed byte of the 16-bit value 1 through memcpy: it is 1 on a little-endian
// host and 0 on a big-endian one.
inline bool host_is_little_endian() {
    const std::uint16_t probe = 1;
    unsigned char first;
    std::memcpy(&first, &probe, 1);
    return first == 1;
}

inline std::uint16_t load_le16(const unsigned char* p) { return std::uint16_t(p[0] | (p[1] << 8)); }
// Each byte is widened to 32 bits before shifting, so p[3] << 24 cannot reach the sign bit of int;
// bytes 01 02 03 04 give 0x04030201.
inline std::uint32_t load_le32(const unsigned char* p) {
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
           (std::uint32_t(p[3]) << 24);
}
inline std::uint16_t load_be16(const unsigned char* p) { return std::uint16_t((p[0] << 8) | p[1]); }

inline void store_le16(unsigned char* p, std::uint16_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}
inline void store_le32(unsigned char* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
inline void store_be16(unsigned char* p, std::uint16_t v) {
    p[0] = static_cast<unsigned char>(v >> 8);
    p[1] = static_cast<unsigned char>(v);
}
// The high half goes first, so 0x01020304 is stored as 01 02 03 04.
inline void store_be32(unsigned char* p, std::uint32_t v) {
    store_be16(p, std::uint16_t(v >> 16));
    store_be16(p + 2, std::uint16_t(v));
}

// Copies a value of `size` bytes, reversing its bytes when `swap` is set.
inline void copy_ordered(unsigned char* dst, const void* src, std::size_t size, bool swap) {
    if (!swap) {
        std::memcpy(dst, src, size);
        return;
    }
    const auto* s = static_cast<const unsigned char*>(src);
    // Reversal puts the last source byte first: for size 4, dst[0] takes s[3]. In both branches
    // dst and src must not overlap.
    for (std::size_t i = 0; i < size; ++i) dst[i] = s[size - 1 - i];
}

}  // namespace tarnsim
