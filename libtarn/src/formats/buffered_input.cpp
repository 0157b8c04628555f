/*
 * Reads a FILE through one growable buffer whose unread bytes lie between pos_ and end_. refill
 * moves those bytes to the front and reads until at least n are held, enlarging the buffer for a
 * larger request. skip, line and token consume from this window and ask need for more when it runs
 * short, while read_unbuffered bypasses the buffer once it is empty.
 */
#include "formats/buffered_input.h"

#include <algorithm>
#include <cstring>

#include "formats/file_io.h"

namespace tarnsim {
namespace {

constexpr std::size_t kBufferSize = std::size_t(1) << 20;

bool is_space(unsigned char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\v' || c == '\f'; }

// A small file gets a buffer its size: the buffer is zero-filled when made,
// and most files read are far smaller than a point map.
std::size_t initial_buffer_size(std::FILE* file) {
    // A 300-byte file gets 4096 bytes, while a 50 MB file, or one whose size is unknown
    // (negative), gets 1 MiB.
    constexpr std::int64_t kSmallest = 4096;
    const std::int64_t remaining = bytes_remaining(file);
    if (remaining < 0) return kBufferSize;
    return std::size_t(std::clamp<std::int64_t>(remaining, kSmallest, kBufferSize));
}

}  // namespace

BufferedInput::BufferedInput(std::FILE* file) : file_(file), buffer_(initial_buffer_size(file)) {}

bool BufferedInput::refill(std::size_t n) {
    std::memmove(buffer_.data(), buffer_.data() + pos_, end_ - pos_);
    end_ -= pos_;
    pos_ = 0;
    if (n > buffer_.size()) buffer_.resize(n);  // callers ask for one record, line or token at most
    while (end_ < n) {
        // Each read fills all the free room, so it may take in more than n bytes.
        const std::size_t got = std::fread(buffer_.data() + end_, 1, buffer_.size() - end_, file_);
        // At end of file or on an error this returns false, keeping the bytes read so far.
        if (got == 0) return false;
        end_ += got;
    }
    return true;
}

std::size_t BufferedInput::read_unbuffered(void* destination, std::size_t n) {
    // Refused while bytes are still buffered, so data is never taken out of order.
    if (available() != 0) return 0;
    const std::size_t got = std::fread(destination, 1, n, file_);
    consumed_ += got;
    return got;
}

bool BufferedInput::skip(std::uint64_t n) {
    while (n > 0) {
        if (!need(1)) return false;
        const std::size_t step = std::size_t(std::min<std::uint64_t>(n, available()));
        advance(step);
        n -= step;
    }
    return true;
}

BufferedInput::Got BufferedInput::line(std::string& text, std::size_t limit) {
    for (;;) {
        // Looking at limit + 1 bytes lets a line of exactly limit characters end with its newline:
        // for limit 4, "abcd\n" is found.
        const void* newline = std::memchr(data(), '\n', std::min(available(), limit + 1));
        if (newline) {
            const std::size_t length = std::size_t(static_cast<const unsigned char*>(newline) - data());
            text.assign(reinterpret_cast<const char*>(data()), length);
            // Drops the carriage return of a CRLF ending.
            if (!text.empty() && text.back() == '\r') text.pop_back();
            advance(length + 1);
            return Got::Ok;
        }
        if (available() > limit) return Got::TooLong;
        if (!need(available() + 1)) return Got::End;
    }
}

BufferedInput::Got BufferedInput::token(std::string_view& text, std::size_t limit) {
    for (;;) {
        while (available() > 0 && is_space(*data())) advance(1);
        if (available() > 0) break;
        if (!need(1)) return Got::End;
    }
    std::size_t length = 0;
    for (;;) {
        while (length < available() && !is_space(data()[length])) ++length;
        if (length > limit) return Got::TooLong;
        // A token that touches the end of the buffer may continue in the file, so need is asked
        // for one more byte before the token is cut.
        if (length < available() || !need(length + 1)) break;
    }
    // text points into the buffer, and the next refill moves or overwrites those bytes.
    text = std::string_view(reinterpret_cast<const char*>(data()), length);
    advance(length);
    return Got::Ok;
}

}  // namespace tarnsim
