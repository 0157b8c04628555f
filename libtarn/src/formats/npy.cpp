// The .npy reader: a fixed preamble, a header that is a Python dict literal
// of three keys, then the values in C order.
#include "formats/npy.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <new>

#include "Tarn/ErrorCodes.h"
#include "core/kept_blocks.h"
#include "formats/byte_order.h"
#include "formats/file_io.h"

namespace tarnsim {
namespace {

namespace E = Tarn::ErrorCode;

// Compared with the first six of the eight preamble bytes read; the last two hold the major and
// minor format versions.
constexpr unsigned char kMagic[6] = {0x93, 'N', 'U', 'M', 'P', 'Y'};
// numpy pads headers to 64 bytes and keeps them small; a large one is not ours.
constexpr std::uint32_t kMaxHeaderBytes = 64 * 1024;
// shape() refuses a fifth dimension.
constexpr std::size_t kMaxDimensions = 4;
// Beyond any map a container holds (2 GiB of doubles).
constexpr std::uint64_t kMaxValues = std::uint64_t(1) << 28;

// The header dict: {'descr': '<f8', 'fortran_order': False, 'shape': (h, w), }
class DictParser {
public:
    // Keeps a reference, so the text must outlive the parser; read_header builds and uses it
    // within one expression over its own string.
    explicit DictParser(const std::string& text) : text_(text) {}

    // The fault, said after "<file>'s header " ("lacks a colon ...").
    Status parse(NpyHeader& header) {
        // Each key is accepted once; a second occurrence falls through to the unknown-or-repeated
        // refusal.
        bool have_descr = false, have_order = false, have_shape = false;
        if (!take('{')) return bad("does not start with {");
        // One key and value a turn. The loop checks for '}' again after a comma, so a trailing
        // comma as in "{'shape': (3,), }" is accepted. At the end of the text, peek fails and
        // string() refuses, so the loop ends only at a '}'.
        while (!peek('}')) {
            std::string key;
            if (!string(key)) return bad("has a key that is not a quoted text");
            if (!take(':')) return bad("lacks a colon after '" + key + "'");
            if (key == "descr" && !have_descr) {
                std::string descr;
                if (!string(descr) || !describe(descr, header))
                    return bad("has a type other than float64, float32 or uint16");
                have_descr = true;
            } else if (key == "fortran_order" && !have_order) {
                if (word("True")) return bad("is in Fortran order; save a C-ordered array");
                if (!word("False")) return bad("has a malformed fortran_order");
                have_order = true;
            } else if (key == "shape" && !have_shape) {
                if (!shape(header.shape)) return bad("has a malformed shape");
                have_shape = true;
            } else {
                return bad("has an unknown or repeated key '" + key + "'");
            }
            // A value must be followed by a comma or the closing brace.
            if (!take(',') && !peek('}')) return bad("lacks a comma after '" + key + "'");
        }
        take('}');
        skip_space();
        // skip_space consumes the spaces and the newline that numpy pads with; any other trailing
        // text is refused.
        if (pos_ != text_.size()) return bad("has text after its closing }");
        if (!have_descr || !have_order || !have_shape) return bad("lacks descr, fortran_order or shape");
        return {};
    }

private:
    static Failure bad(const std::string& what) { return Failure{E::FormatError, what}; }
    void skip_space() {
        while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos_]))) ++pos_;
    }
    bool peek(char c) {
        skip_space();
        return pos_ < text_.size() && text_[pos_] == c;
    }
    bool take(char c) {
        if (!peek(c)) return false;
        ++pos_;
        return true;
    }
    // The comparison is by prefix: "Falsey" matches "False" and leaves "y", which the comma check
    // then refuses.
    bool word(const char* w) {
        skip_space();
        const std::size_t n = std::strlen(w);
        if (text_.compare(pos_, n, w) != 0) return false;
        pos_ += n;
        return true;
    }
    // Single or double quotes; the closing quote must match the opening one. Escapes are not read,
    // and text longer than 32 characters is refused.
    bool string(std::string& out) {
        skip_space();
        if (pos_ >= text_.size() || (text_[pos_] != '\'' && text_[pos_] != '"')) return false;
        const char quote = text_[pos_++];
        const std::size_t end = text_.find(quote, pos_);
        if (end == std::string::npos || end - pos_ > 32) return false;
        out = text_.substr(pos_, end - pos_);
        pos_ = end + 1;
        return true;
    }
    // "()" gives no dimensions (one value), "(5,)" one dimension, and "(3, 4)" two.
    bool shape(std::vector<std::uint64_t>& dims) {
        if (!take('(')) return false;
        while (!peek(')')) {
            std::uint64_t value = 0;
            std::size_t digits = 0;
            // At most 11 digits are accepted: the loop stops at a twelfth, which is then refused.
            // A value below 10^11 cannot overflow the multiply-add.
            while (pos_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[pos_])) && digits < 12)
                value = value * 10 + std::uint64_t(text_[pos_++] - '0'), ++digits;
            if (digits == 0 || digits == 12 || dims.size() == kMaxDimensions) return false;
            dims.push_back(value);
            if (!take(',') && !peek(')')) return false;
        }
        return take(')');
    }
    static bool describe(const std::string& descr, NpyHeader& header) {
        // Only an explicit byte order, '<' or '>', is accepted.
        if (descr.size() != 3 || (descr[0] != '<' && descr[0] != '>')) return false;
        const bool floating = descr[1] == 'f' && (descr[2] == '8' || descr[2] == '4');
        const bool uint16 = descr[1] == 'u' && descr[2] == '2';
        if (!floating && !uint16) return false;
        header.big_endian = descr[0] == '>';
        header.integer = uint16;
        // The size digit is the item's width in bytes: '<f4' gives 4 and '>u2' gives 2.
        header.item_bytes = descr[2] - '0';
        return true;
    }

    const std::string& text_;
    std::size_t pos_ = 0;
};

// Eight preamble bytes are read first: six of magic, then the major and minor versions. The
// 12-byte array leaves room for the longest length field that follows.
Status read_header(std::FILE* file, const std::string& where, NpyHeader& header) {
    unsigned char preamble[12];
    if (std::fread(preamble, 1, 8, file) != 8 || std::memcmp(preamble, kMagic, 6) != 0)
        return Failure{E::FormatError, where + " is not a NumPy .npy file (bad magic)"};
    const int major = preamble[6];
    if (major < 1 || major > 3)
        return Failure{E::FormatError, where + " has an unknown format version " + std::to_string(major)};
    std::uint32_t length = 0;
    // Version 1 stores the header length in 2 little-endian bytes; versions 2 and 3 use 4.
    if (major == 1) {
        if (std::fread(preamble + 8, 1, 2, file) != 2) return Failure{E::FormatError, where + " is truncated in its header"};
        length = load_le16(preamble + 8);
    } else {
        if (std::fread(preamble + 8, 1, 4, file) != 4) return Failure{E::FormatError, where + " is truncated in its header"};
        length = load_le32(preamble + 8);
    }
    // Checked before the string is allocated, since the length comes from the file.
    if (length > kMaxHeaderBytes) return Failure{E::FormatError, where + " has an oversized header"};
    std::string text(length, '\0');
    if (std::fread(&text[0], 1, length, file) != length)
        return Failure{E::FormatError, where + " is truncated in its header"};
    // Cleared first, because shape() appends to header.shape.
    header = NpyHeader();
    TARN_TRY(DictParser(text).parse(header).after(where + "'s header "));
    std::uint64_t count = 1;
    // Each product is checked before it is formed. With shape (16384, 16384, 2), count reaches
    // 2^28 after two dimensions, the third needs count ≤ 2^27, and the shape is refused. A zero
    // dimension skips the check, and the count becomes 0.
    for (std::uint64_t d : header.shape) {
        if (d != 0 && count > kMaxValues / d) return Failure{E::FormatError, where + " declares an absurd shape"};
        count *= d;
    }
    if (count > kMaxValues) return Failure{E::FormatError, where + " declares an absurd shape"};
    header.value_count = count;
    return {};
}

Status has_shape(const NpyHeader& header, const std::vector<std::uint64_t>& shape, const char* what, const std::string& where) {
    // The comparison is exact, dimension count included: (480, 640) does not match (480, 640, 1).
    if (header.shape == shape) return {};
    return Failure{E::FormatError,
                   where + " holds a " + what + " of shape " + shape_text(header.shape) + "; expected " + shape_text(shape)};
}

Status has_type(const NpyHeader& header, double integer_unit, const char* what, const std::string& where) {
    // Floats are always accepted; uint16 values only when the caller gives a positive integer_unit
    // to scale them by.
    if (!header.integer || integer_unit > 0.0) return {};
    return Failure{E::FormatError, where + " holds uint16 values; a " + std::string(what) + " is float64 or float32"};
}

// Converts `n` values of `Bytes` bytes each (float or uint16, in the file's
// byte order) from `from` into doubles.
template <std::size_t Bytes>
void convert(const unsigned char* from, std::size_t n, bool swap, double integer_unit, double* to) {
    for (std::size_t i = 0; i < n; ++i) {
        unsigned char ordered[Bytes];
        copy_ordered(ordered, from + Bytes * i, Bytes, swap);
        if constexpr (Bytes == 4) {
            float value;
            std::memcpy(&value, ordered, 4);
            to[i] = value;
        } else {
            std::uint16_t value;
            std::memcpy(&value, ordered, 2);
            // Each count is scaled by integer_unit: 1500 with a unit of 0.001 gives 1.5.
            to[i] = value * integer_unit;
        }
    }
}

}  // namespace

std::string shape_text(const std::vector<std::uint64_t>& shape) {
    std::string text = "(";
    for (std::size_t i = 0; i < shape.size(); ++i) text += (i ? ", " : "") + std::to_string(shape[i]);
    // Tuples are written as Python does: "(5,)" for one dimension, "()" for none.
    return text + (shape.size() == 1 ? ",)" : ")");
}

Status read_npy_header(const std::string& path, NpyHeader& header, const InsideFolder* inside) {
    TARN_ASSIGN_OR_RETURN(const FileHandle file, open_for_reading(path, "NumPy file", inside));
    return read_header(file.get(), "NumPy file " + quoted(path), header);
}

// Reads only the header; no values are read.
Status check_npy_shape(const std::string& path, const std::vector<std::uint64_t>& shape, const char* what,
                       const InsideFolder* inside, double integer_unit) {
    NpyHeader header;
    const std::string where = "NumPy file " + quoted(path);
    TARN_TRY(read_npy_header(path, header, inside));
    TARN_TRY(has_shape(header, shape, what, where));
    return has_type(header, integer_unit, what, where);
}

Status read_npy(const std::string& path, const std::vector<std::uint64_t>& shape, const char* what,
                LargeVector<double>& values, const InsideFolder* inside, double integer_unit) {
    TARN_ASSIGN_OR_RETURN(const FileHandle file, open_for_reading(path, "NumPy file", inside));
    const std::string where = "NumPy file " + quoted(path);
    NpyHeader header;
    TARN_TRY(read_header(file.get(), where, header));
    TARN_TRY(has_shape(header, shape, what, where));
    TARN_TRY(has_type(header, integer_unit, what, where));
    const std::uint64_t count = header.count();
    // count is at most 2^28 and an item at most 8 bytes, so the product stays below 2^31.
    const std::uint64_t bytes = count * std::uint64_t(header.item_bytes);
    const std::int64_t left = bytes_remaining(file.get());
    // A negative result means the size is unknown; the check is then skipped, and fread finds a
    // short file.
    if (left >= 0 && std::uint64_t(left) != bytes)
        return Failure{E::FormatError,
                       where + " holds " + std::to_string(left) + " bytes of values; its shape needs " + std::to_string(bytes) +
                           (std::uint64_t(left) < bytes ? " (truncated)" : "")};
    // Values are read into a local vector, so the caller's `values` is untouched on any failure.
    LargeVector<double> read;
    try {
        read = take_block(count);
    } catch (const std::bad_alloc&) {
        return Failure{E::OutOfMemory, "not enough memory to read " + where};
    }
    // Bytes are swapped when the file's order differs from the host's: a big-endian file on a
    // little-endian host, or a little-endian file on a big-endian host.
    const bool swap = header.big_endian == host_is_little_endian();
    if (header.item_bytes == 8) {
        // Straight into place; a file shortened since the size check reads short.
        if (std::fread(read.data(), 8, count, file.get()) != count)
            return Failure{E::FormatError, where + " is truncated: its values end early"};
        if (swap) {
            unsigned char* bytes_of = reinterpret_cast<unsigned char*>(read.data());
            for (std::uint64_t i = 0; i < count; ++i) {
                unsigned char value[8];
                copy_ordered(value, bytes_of + 8 * i, 8, true);
                std::memcpy(bytes_of + 8 * i, value, 8);
            }
        }
    } else {
        // Chunks of 16384 items; the 64 KiB buffer fits 4-byte items, and uint16 values use half
        // of it.
        constexpr std::size_t kChunk = 1 << 14;
        unsigned char chunk[4 * kChunk];
        const std::size_t item = std::size_t(header.item_bytes);
        for (std::uint64_t done = 0; done < count;) {
            const std::size_t n = std::size_t(std::min<std::uint64_t>(kChunk, count - done));
            if (std::fread(chunk, item, n, file.get()) != n)
                return Failure{E::FormatError, where + " is truncated: its values end early"};
            if (item == 4) convert<4>(chunk, n, swap, integer_unit, read.data() + done);
            else convert<2>(chunk, n, swap, integer_unit, read.data() + done);
            done += n;
        }
    }
    // fread gives no reason for a short read, so the stream's error flag is checked separately
    // here.
    if (std::ferror(file.get())) return Failure{E::IoError, "cannot read " + where + ": read error"};
    // The values reach the caller only after every read has succeeded.
    values = std::move(read);
    return {};
}

}  // namespace tarnsim
