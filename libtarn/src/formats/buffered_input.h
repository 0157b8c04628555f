// Buffered reading of a file for parsers: header lines, text tokens and
// binary records, with the bytes read so far counted.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace tarnsim {

class BufferedInput {
public:
    enum class Got { Ok, End, TooLong };

    explicit BufferedInput(std::FILE* file);

    // At least `n` bytes at data() unless the file ends first.
    bool need(std::size_t n) { return end_ - pos_ >= n || refill(n); }
    const unsigned char* data() const { return buffer_.data() + pos_; }
    std::size_t available() const { return end_ - pos_; }
    void advance(std::size_t n) {
        pos_ += n;
        consumed_ += n;
    }
    std::uint64_t consumed() const { return consumed_; }
    bool failed() const { return std::ferror(file_) != 0; }

    // With nothing buffered: reads up to `n` bytes from the file straight
    // into `destination`, returning how many came.
    std::size_t read_unbuffered(void* destination, std::size_t n);

    // Skips `n` bytes; false when the file ends first.
    bool skip(std::uint64_t n);
    // One line without its line ending (LF or CRLF), at most `limit` bytes.
    Got line(std::string& text, std::size_t limit);
    // The next whitespace-separated token, at most `limit` bytes; it stays
    // valid until the next call.
    Got token(std::string_view& text, std::size_t limit);

private:
    bool refill(std::size_t n);

    std::FILE* file_;
    std::vector<unsigned char> buffer_;
    std::size_t pos_ = 0, end_ = 0;
    std::uint64_t consumed_ = 0;
};

}  // namespace tarnsim
