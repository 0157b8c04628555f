// Organised point maps as PLY: exact round trips, files shaped the way other
// tools write them, and hostile files that must fail cleanly.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "Tarn/ErrorCodes.h"
#include "format_test_support.h"
#include "formats/ply.h"

namespace {

// Copies the library vector into a std::vector so EXPECT_EQ can compare whole arrays with double
// == and print both sides when they differ.
std::vector<double> plain(const tarnsim::LargeVector<double>& values) {
    return std::vector<double>(values.begin(), values.end());
}


using namespace formats_test;
using tarnsim::PixelOrder;
using tarnsim::PlyPoints;
using tarnsim::PlyWrite;
namespace E = Tarn::ErrorCode;

// A PLY file put together by hand: header text, then binary or text records.
struct PlyText {
    // Written to the file exactly as given. It must include its own "end_header" line, and its
    // line ends may be LF or CRLF.
    std::string header;
    // Record bytes, built in order by put and text.
    Bytes body;
    // Read by every put call, so set it before the first put. It only affects values added after
    // it is set.
    bool big_endian = false;

    // Appends the bytes of a value in memory order, or reversed when big_endian is set. On a
    // little-endian host, put<std::uint16_t>(0x0102) appends 02 01, or 01 02 when big_endian is
    // set. Returns *this so records can be chained.
    template <class T>
    PlyText& put(T value) {
        unsigned char bytes[sizeof(T)];
        std::memcpy(bytes, &value, sizeof(T));
        for (std::size_t i = 0; i < sizeof(T); ++i) body.push_back(bytes[big_endian ? sizeof(T) - 1 - i : i]);
        return *this;
    }
    // Appends text records unchanged for ascii bodies. Callers add the separators and newlines
    // themselves.
    PlyText& text(const std::string& t) {
        append(body, bytes_of(t));
        return *this;
    }
    // The whole file: the header text followed by the body.
    Bytes bytes() const {
        Bytes b = bytes_of(header);
        append(b, body);
        return b;
    }
};

// Bytes after the header line "end_header".
Bytes data_of(const Bytes& file) {
    // Searches for "end_header" with an LF ending only. This matches files from write_ply, but not
    // CRLF headers.
    const std::string text(file.begin(), file.end());
    const std::size_t end = text.find("end_header\n");
    // 11 is the length of "end_header\n", so the data starts just after it. If the marker is
    // missing, the result is empty rather than the whole file.
    return end == std::string::npos ? Bytes() : Bytes(file.begin() + end + 11, file.end());
}

// Header text up to, but not including, the first "end_header\n". If the marker is missing, find
// returns npos and substr keeps the whole file.
std::string header_of(const Bytes& file) {
    const std::string text(file.begin(), file.end());
    return text.substr(0, text.find("end_header\n"));
}

class PlyFiles : public ::testing::Test {
protected:
    // Resets the library's last-error state before each test, so a test never starts with an error
    // left by an earlier one.
    void SetUp() override { tarnsim::clear_last_error(); }
    // The tests build every path they read or write with dir.file.
    TempDir dir;
};

// A 3 x 2 map of values that only an exact writer gets back unchanged; the
// last point is invalid (0, 0, 0).
const std::vector<double> kPoints = {
    0.1, -123.45678901234567, 1e-300,
    5e-324, 1.7976931348623157e308, 1.0 / 3.0,
    9007199254740993.0, -0.0, 2.5,
    -1e10, 42.0, 0.30000000000000004,
    123456.789, -987.654321, 1e-7,
    0, 0, 0,
};
// One normal per point in kPoints, in the same order. Thirds need every bit written to come back
// equal. The sixth normal is zero to match the invalid point.
const std::vector<double> kNormals = {
    0, 0, 1,  0.6, 0.8, 0,  -1.0 / 3.0, 2.0 / 3.0, 2.0 / 3.0,
    1, 0, 0,  0, -1, 0,  0, 0, 0,
};
// Distinct channels so any swap shows.
const Bytes kColours = {10, 20, 30, 11, 21, 31, 12, 22, 32, 13, 23, 33, 14, 24, 34, 15, 25, 35};
// One grey byte per point, used with PixelOrder::Gray.
const Bytes kGrey = {1, 2, 3, 4, 5, 6};

// Covers all 16 combinations of format, normals and colour layout. Each one rewrites map.ply in
// place, so each check reads only the file just written.
TEST_F(PlyFiles, RoundTripIsExactInEveryLayout) {
    // The trace prints these as 0 to 3 through std::to_string.
    enum Colour { None, Gray, RGB, BGR };
    for (bool binary : {true, false}) {
        for (bool normals : {false, true}) {
            for (Colour colour : {None, Gray, RGB, BGR}) {
                SCOPED_TRACE(std::string(binary ? "binary" : "ascii") + (normals ? " normals" : "") + " colour " +
                             std::to_string(colour));
                PlyWrite request;
                request.width = 3;
                request.height = 2;
                request.points = kPoints.data();
                request.normals = normals ? kNormals.data() : nullptr;
                // Gray uses one byte per point; RGB and BGR share the three-byte kColours and
                // differ only in the order passed.
                request.colors = colour == None ? nullptr : colour == Gray ? kGrey.data() : kColours.data();
                // With no colour pointer the order is still set, to BGR, but nothing is written
                // from it.
                request.color_order = colour == Gray ? PixelOrder::Gray : colour == RGB ? PixelOrder::RGB : PixelOrder::BGR;
                request.binary = binary;
                const std::string path = dir.file("map.ply");
                ASSERT_TRUE(succeeded(tarnsim::write_ply(path, request)));

                // 6 is the vertex count the caller expects (3 x 2). A scale of 1.0 keeps values as
                // stored, so any difference comes from the writer or the parser.
                const auto result = tarnsim::read_ply(path, 6, 1.0);
                ASSERT_TRUE(succeeded(result));
                const PlyPoints& read = *result;
                // Needs every bit of each double to survive. This includes the subnormal 5e-324,
                // the largest finite double and 0.30000000000000004, in text as well as in binary.
                EXPECT_EQ(plain(read.points), kPoints);
                EXPECT_EQ(plain(read.normals), normals ? kNormals : std::vector<double>());

                const Bytes file = read_file(path);
                const std::string header = header_of(file);
                EXPECT_NE(header.find(binary ? "format binary_little_endian 1.0\n" : "format ascii 1.0\n"),
                          std::string::npos);
                EXPECT_NE(header.find("element vertex 6\n"), std::string::npos);
                // Width and height travel in a header comment, since the vertex count alone cannot
                // say whether the map is 3 x 2 or 2 x 3.
                EXPECT_NE(header.find("comment organised point map width 3 height 2"), std::string::npos);
                // The unit defaults to millimetre when the request leaves the scale unchanged.
                EXPECT_NE(header.find("comment unit millimetre\n"), std::string::npos);
                if (colour == None) {
                    // With no colours the header must declare no colour properties at all.
                    EXPECT_EQ(header.find("red"), std::string::npos);
                    continue;
                }
                // The colours as stored: red, green, blue last in each record.
                Bytes stored;
                const Bytes data = data_of(file);
                if (binary) {
                    // A binary record holds three doubles (24 bytes), three more for normals when
                    // present (24), then three uchar colours. That gives 24 + 3 = 27 bytes, or 24
                    // + 24 + 3 = 51.
                    const std::size_t stride = normals ? 51 : 27;
                    ASSERT_EQ(data.size(), 6 * stride);
                    for (std::size_t i = 0; i < 6; ++i)
                        stored.insert(stored.end(), data.begin() + i * stride + stride - 3, data.begin() + (i + 1) * stride);
                } else {
                    // Each text line holds 3 coordinates, 3 normals when present, and 3 colour
                    // integers, so 6 or 9 words.
                    std::istringstream lines(std::string(data.begin(), data.end()));
                    std::string line;
                    while (std::getline(lines, line)) {
                        std::istringstream values(line);
                        std::vector<std::string> words;
                        for (std::string w; values >> w;) words.push_back(w);
                        ASSERT_EQ(words.size(), normals ? 9u : 6u) << line;
                        // Only the last three words, the colours, are parsed back into bytes.
                        for (std::size_t k = words.size() - 3; k < words.size(); ++k)
                            stored.push_back(static_cast<unsigned char>(std::stoi(words[k])));
                    }
                }
                // The stored order is always red, green, blue. Grey is repeated into all three
                // channels, and BGR input is reversed: point 0 given as {10, 20, 30} is stored as
                // {30, 20, 10}.
                Bytes expected;
                for (std::size_t i = 0; i < 6; ++i) {
                    if (colour == Gray) expected.insert(expected.end(), 3, kGrey[i]);
                    if (colour == RGB) expected.insert(expected.end(), {kColours[3 * i], kColours[3 * i + 1], kColours[3 * i + 2]});
                    if (colour == BGR) expected.insert(expected.end(), {kColours[3 * i + 2], kColours[3 * i + 1], kColours[3 * i]});
                }
                EXPECT_EQ(stored, expected);
            }
        }
    }
}

// A scale of 0.001 multiplies coordinates on write and changes the unit comment to metre. Normals
// are written unscaled, and reading with 1000 brings millimetres back.
TEST_F(PlyFiles, UnitScaleAppliesToPointsOnly) {
    for (bool binary : {true, false}) {
        SCOPED_TRACE(binary ? "binary" : "ascii");
        PlyWrite request;
        request.width = 3;
        request.height = 2;
        const std::vector<double> points = {1500, -250, 3000, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
        request.points = points.data();
        request.normals = kNormals.data();
        request.scale = 0.001;  // to metres
        request.binary = binary;
        const std::string path = dir.file("metres.ply");
        // Relies on the write result converting to bool, true on success.
        ASSERT_TRUE(tarnsim::write_ply(path, request));
        const Bytes file = read_file(path);
        EXPECT_NE(header_of(file).find("comment unit metre\n"), std::string::npos);
        if (binary) {
            double x;
            // The first 8 data bytes are x of point 0 as a little-endian double: 1500 * 0.001 =
            // 1.5.
            std::memcpy(&x, data_of(file).data(), 8);
            EXPECT_DOUBLE_EQ(x, 1.5);
        } else {
            // 1500 and -250 scaled by 0.001 come out as "1.5" and "-0.25", each followed by a
            // single space.
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(data_of(file).data()), 10), "1.5 -0.25 ");
        }
        const auto result = tarnsim::read_ply(path, 6, 1000.0);
        ASSERT_TRUE(succeeded(result));
        const PlyPoints& read = *result;
        ASSERT_EQ(read.points.size(), points.size());
        // Multiplying by 0.001 and then by 1000 need not give back the same double, so the points
        // are compared within 1e-9 instead.
        for (std::size_t i = 0; i < points.size(); ++i) EXPECT_NEAR(read.points[i], points[i], 1e-9) << i;
        // Normals take no scale on either side, so they must match exactly.
        EXPECT_EQ(plain(read.normals), kNormals);
    }
}

// One PLY scalar type name, whether it is signed, and a function that writes a double in that
// type.
struct ScalarType {
    const char* name;
    bool is_signed;
    void (*put)(PlyText&, double);
};

// Converts with static_cast, then appends in the PlyText's byte order.
template <class T>
void put_as(PlyText& ply, double value) {
    ply.put(static_cast<T>(value));
}

// Each older name and its sized alias map to the same C++ type, so both spellings of each of the
// eight types are read. Floating types count as signed so they get the negative test value.
const ScalarType kScalarTypes[] = {
    {"char", true, put_as<std::int8_t>},       {"int8", true, put_as<std::int8_t>},
    {"uchar", false, put_as<std::uint8_t>},    {"uint8", false, put_as<std::uint8_t>},
    {"short", true, put_as<std::int16_t>},     {"int16", true, put_as<std::int16_t>},
    {"ushort", false, put_as<std::uint16_t>},  {"uint16", false, put_as<std::uint16_t>},
    {"int", true, put_as<std::int32_t>},       {"int32", true, put_as<std::int32_t>},
    {"uint", false, put_as<std::uint32_t>},    {"uint32", false, put_as<std::uint32_t>},
    {"float", true, put_as<float>},            {"float32", true, put_as<float>},
    {"double", true, put_as<double>},          {"float64", true, put_as<double>},
};

TEST_F(PlyFiles, ReadsEveryScalarTypeInBothByteOrders) {
    for (const ScalarType& type : kScalarTypes) {
        for (bool big : {false, true}) {
            SCOPED_TRACE(std::string(type.name) + (big ? " big-endian" : " little-endian"));
            // Every value fits every type it is used with. -100 is used only for signed types,
            // while unsigned types get 200, which int8 cannot hold. 127 is the int8 maximum, and
            // all of them are exact in float.
            const std::vector<double> values = {type.is_signed ? -100.0 : 200.0, 1.0, 127.0, 0.0, 2.0, 3.0};
            PlyText ply;
            ply.big_endian = big;
            ply.header = std::string("ply\nformat ") + (big ? "binary_big_endian" : "binary_little_endian") +
                         " 1.0\nelement vertex 2\n";
            // All three coordinates share the type under test; there are no normals, so the result
            // must have none.
            for (const char* axis : {"x", "y", "z"}) ply.header += std::string("property ") + type.name + " " + axis + "\n";
            ply.header += "end_header\n";
            // Two vertices, three values each, in declaration order.
            for (double v : values) type.put(ply, v);
            const std::string path = dir.file("typed.ply");
            write_file(path, ply.bytes());
            const auto result = tarnsim::read_ply(path, 2, 1.0);
            ASSERT_TRUE(succeeded(result));
            const PlyPoints& read = *result;
            EXPECT_EQ(plain(read.points), values);
            EXPECT_TRUE(read.normals.empty());
        }
    }
}

// Two vertices in the shape of other tools' output: properties reordered,
// extra scalars and lists in the vertex element, comments among the
// properties, CRLF line ends, an element before the vertices and faces after.
PlyText foreign_file(const std::string& format) {
    PlyText ply;
    // Only the big-endian format needs byte reversal in put; ascii uses text instead.
    ply.big_endian = format == "binary_big_endian";
    // A camera element comes before the vertices. The vertices declare z, y, x and nz, ny, nx in
    // reverse, around an intensity, a list, a colour and an obj_info line. A face element follows,
    // and all lines end in CRLF.
    ply.header = "ply\r\nformat " + format + " 1.0\r\ncomment written elsewhere\r\n"
                 "element camera 1\r\nproperty float focal\r\nproperty list uchar float distortion\r\n"
                 "element vertex 2\r\nproperty float intensity\r\nproperty list uchar int ids\r\n"
                 "obj_info between properties\r\nproperty double z\r\nproperty float y\r\nproperty double x\r\n"
                 "property uchar red\r\nproperty float nz\r\nproperty float ny\r\nproperty float nx\r\n"
                 "element face 1\r\nproperty list uchar int vertex_indices\r\nend_header\r\n";
    if (format == "ascii") {
        // Camera record: focal 600.5, then a list of three floats.
        ply.text("600.5 3 0.1 0.2 0.3\n");
        // Vertex 0: intensity, a list of 2 ids (7, 8), z 3.25, y -2, x 1.5, red 200, then nz 1, ny
        // 0, nx 0. That is point (1.5, -2, 3.25) with normal (0, 0, 1).
        ply.text("0.5 2 7 8 3.25 -2 1.5 200 1 0 0\n");
        // Vertex 1 has an empty list: z 6, y 5, x 4, red 0, nz 0.5, ny 0.25, nx 0.75. That is
        // point (4, 5, 6) with normal (0.75, 0.25, 0.5).
        ply.text("0.25 0 6 5 4 0 0.5 0.25 0.75\n");
        // Face record: a list of three indices. It comes after the vertices and must be skipped or
        // parsed without disturbing them.
        ply.text("3 0 1 1\n");
        return ply;
    }
    // The same records in binary, each value written at its declared width, with list counts as
    // uchar.
    ply.put<float>(600.5f).put<std::uint8_t>(3).put<float>(0.1f).put<float>(0.2f).put<float>(0.3f);
    ply.put<float>(0.5f).put<std::uint8_t>(2).put<std::int32_t>(7).put<std::int32_t>(8);
    ply.put<double>(3.25).put<float>(-2).put<double>(1.5).put<std::uint8_t>(200);
    ply.put<float>(1).put<float>(0).put<float>(0);
    ply.put<float>(0.25f).put<std::uint8_t>(0);
    ply.put<double>(6).put<float>(5).put<double>(4).put<std::uint8_t>(0);
    ply.put<float>(0.5f).put<float>(0.25f).put<float>(0.75f);
    ply.put<std::uint8_t>(3).put<std::int32_t>(0).put<std::int32_t>(1).put<std::int32_t>(1);
    return ply;
}

TEST_F(PlyFiles, ReadsOtherToolsFiles) {
    for (const char* format : {"ascii", "binary_little_endian", "binary_big_endian"}) {
        SCOPED_TRACE(format);
        const std::string path = dir.file("foreign.ply");
        write_file(path, foreign_file(format).bytes());
        const auto result = tarnsim::read_ply(path, 2, 1.0);
        ASSERT_TRUE(succeeded(result));
        const PlyPoints& read = *result;
        // Coordinates are put back into x, y, z order whatever order and type they were declared
        // in. All the values are exact in float.
        EXPECT_EQ(plain(read.points), (std::vector<double>{1.5, -2, 3.25, 4, 5, 6}));
        EXPECT_EQ(plain(read.normals), (std::vector<double>{0, 0, 1, 0.75, 0.25, 0.5}));
    }
}

// Vertex 0 has a NaN y, so the whole point becomes (0, 0, 0) even at a scale of 1000. Its NaN nx
// becomes 0 while ny and nz stay, giving normal (0, 1, 0).
TEST_F(PlyFiles, NanCoordinatesBecomeInvalidPoints) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    PlyText binary;
    binary.header = "ply\nformat binary_little_endian 1.0\nelement vertex 2\nproperty float x\nproperty float y\n"
                    "property float z\nproperty float nx\nproperty float ny\nproperty float nz\nend_header\n";
    binary.put<float>(1).put<float>(float(nan)).put<float>(3).put<float>(float(nan)).put<float>(1).put<float>(0);
    binary.put<float>(4).put<float>(5).put<float>(6).put<float>(0).put<float>(0).put<float>(1);
    PlyText ascii;
    ascii.header = "ply\nformat ascii 1.0\nelement vertex 2\nproperty float x\nproperty float y\nproperty float z\n"
                   "property float nx\nproperty float ny\nproperty float nz\nend_header\n";
    // Text accepts "nan" and "NaN" spellings and a leading "+".
    ascii.text("1 nan 3 NaN 1 0\n+4 5 6 0 0 1\n");
    for (const PlyText* ply : {&binary, &ascii}) {
        const std::string path = dir.file("nan.ply");
        write_file(path, ply->bytes());
        const auto result = tarnsim::read_ply(path, 2, 1000.0);
        ASSERT_TRUE(succeeded(result));
        const PlyPoints& read = *result;
        // Vertex 1 is scaled by 1000: (4, 5, 6) becomes (4000, 5000, 6000).
        EXPECT_EQ(plain(read.points), (std::vector<double>{0, 0, 0, 4000, 5000, 6000}));
        EXPECT_EQ(plain(read.normals), (std::vector<double>{0, 1, 0, 0, 0, 1}));
    }
}

// Several megabytes, so values and records straddle the reader's buffer refills.
TEST_F(PlyFiles, LargeFilesReadWhole) {
    // 300000 points, so the text file runs to several megabytes.
    const int width = 600, height = 500;
    const std::size_t count = std::size_t(width) * height;
    std::vector<double> points(3 * count);
    for (std::size_t i = 0; i < count; ++i) {
        // x repeats 0.125 to 999.125, y counts down to -776, and z grows by halves up to 149999.5.
        // Every value is exact in double.
        points[3 * i] = double(i % 1000) + 0.125;
        points[3 * i + 1] = -double(i % 777);
        points[3 * i + 2] = double(i) * 0.5;
    }
    PlyWrite request;
    request.width = width;
    request.height = height;
    request.points = points.data();
    request.binary = false;
    const std::string ascii = dir.file("large_ascii.ply");
    ASSERT_TRUE(tarnsim::write_ply(ascii, request));
    // The text file from write_ply must parse back to the same doubles.
    const auto ascii_read = tarnsim::read_ply(ascii, count, 1.0);
    ASSERT_TRUE(succeeded(ascii_read));
    EXPECT_EQ(plain(ascii_read->points), points);

    // Records of varying length: a list of 0 to 2 ints between the coordinates.
    PlyText ply;
    // The list between x and y makes records 13, 17 or 21 bytes long, so record boundaries fall at
    // no fixed stride.
    ply.header = "ply\nformat binary_little_endian 1.0\nelement vertex " + std::to_string(count) +
                 "\nproperty float x\nproperty list uchar int ids\nproperty float y\nproperty float z\nend_header\n";
    for (std::size_t i = 0; i < count; ++i) {
        // Coordinates are stored as float, so the expected values are the same numbers rounded to
        // float.
        ply.put<float>(float(points[3 * i])).put<std::uint8_t>(std::uint8_t(i % 3));
        for (std::size_t k = 0; k < i % 3; ++k) ply.put<std::int32_t>(-1);
        ply.put<float>(float(points[3 * i + 1])).put<float>(float(points[3 * i + 2]));
    }
    const std::string binary = dir.file("large_lists.ply");
    write_file(binary, ply.bytes());
    const auto read = tarnsim::read_ply(binary, count, 1.0);
    ASSERT_TRUE(succeeded(read));
    // ASSERT stops at the first wrong value instead of reporting up to 900000 failures.
    for (std::size_t i = 0; i < 3 * count; ++i) ASSERT_EQ(read->points[i], double(float(points[i]))) << i;
}

// name is both the file name and the trace label. vertex_count is the count passed to read_ply as
// the one expected.
struct HostileCase {
    const char* name;
    Bytes bytes;
    std::size_t vertex_count;
};

// Adds the magic line, an ascii format line and "end_header" around the given header lines and
// data.
Bytes ascii_ply(const std::string& header_lines, const std::string& data) {
    return bytes_of("ply\nformat ascii 1.0\n" + header_lines + "end_header\n" + data);
}

Bytes binary_ply(const std::string& header_lines, const Bytes& data) {
    Bytes b = bytes_of("ply\nformat binary_little_endian 1.0\n" + header_lines + "end_header\n");
    append(b, data);
    return b;
}

// Joins times copies of text, or returns an empty string for times of 0 or less.
std::string repeated(const std::string& text, int times) {
    std::string all;
    for (int i = 0; i < times; ++i) all += text;
    return all;
}

TEST_F(PlyFiles, HostileFilesFailWithFormatError) {
    // one_vertex is 12 zero bytes, one record of three floats. list_xyz puts a list with a uint
    // count ahead of uchar coordinates.
    const std::string xyz = "element vertex 1\nproperty float x\nproperty float y\nproperty float z\n";
    const Bytes one_vertex(12, 0);
    const std::string list_xyz = "element vertex 1\nproperty list uint uchar junk\nproperty uchar x\nproperty uchar y\n"
                                 "property uchar z\n";
    // In absurd_count (2^32 + 1) and no_data_for_count (2^31), the expected count matches the
    // declared one, so these files must fail on their size alone. 2^31 records of three doubles
    // would need 48 GiB, but only 12 bytes follow. binary_huge_list declares 0xFFFFFFFF list
    // items, with 3 bytes left. endless_line is a 3 MiB comment with no newline. endless_header
    // holds 40000 comment lines of 29 bytes each.
    const std::vector<HostileCase> cases = {
        {"empty.ply", {}, 1},
        {"magic.ply", bytes_of("plyx\nformat ascii 1.0\n" + xyz + "end_header\n1 2 3\n"), 1},
        {"binary_junk.ply", Bytes(300, 0xFF), 1},
        {"header_only_magic.ply", bytes_of("ply\n"), 1},
        {"no_end_header.ply", bytes_of("ply\nformat ascii 1.0\n" + xyz), 1},
        {"no_format.ply", bytes_of("ply\n" + xyz + "end_header\n1 2 3\n"), 1},
        {"odd_format.ply", bytes_of("ply\nformat binary_middle_endian 1.0\n" + xyz + "end_header\n"), 1},
        {"two_formats.ply", bytes_of("ply\nformat ascii 1.0\nformat ascii 1.0\n" + xyz + "end_header\n1 2 3\n"), 1},
        {"odd_type.ply", ascii_ply("element vertex 1\nproperty float128 x\n", "1\n"), 1},
        {"float_count.ply", ascii_ply(xyz + "property list float int ids\n", "1 2 3 0\n"), 1},
        {"orphan_property.ply", ascii_ply("property float x\n" + xyz, "1 2 3\n"), 1},
        {"unknown_line.ply", ascii_ply(xyz + "vertex_info 3\n", "1 2 3\n"), 1},
        {"no_count.ply", ascii_ply("element vertex\nproperty float x\n", "1\n"), 1},
        {"negative_count.ply", ascii_ply("element vertex -1\nproperty float x\n", "1\n"), 1},
        {"overflow_count.ply", ascii_ply("element vertex 99999999999999999999\nproperty float x\n", ""), 1},
        {"absurd_count.ply", ascii_ply("element vertex 4294967297\nproperty float x\n", ""), 4294967297},
        {"wrong_count.ply", ascii_ply(xyz, "1 2 3\n"), 2},
        {"no_vertices.ply", ascii_ply("element face 1\nproperty list uchar int vertex_indices\n", "0\n"), 1},
        {"no_y.ply", ascii_ply("element vertex 1\nproperty float x\nproperty float z\n", "1 3\n"), 1},
        {"list_x.ply", ascii_ply("element vertex 1\nproperty list uchar float x\nproperty float y\nproperty float z\n",
                                 "1 1 2 3\n"), 1},
        {"twice_x.ply", ascii_ply(xyz + "property float x\n", "1 2 3 4\n"), 1},
        {"long_line.ply", ascii_ply("comment " + std::string(70000, 'c') + "\n" + xyz, "1 2 3\n"), 1},
        {"endless_line.ply", bytes_of("ply\ncomment " + std::string(3 << 20, 'c')), 1},
        {"endless_header.ply", ascii_ply(repeated("comment filler filler filler\n", 40000) + xyz, "1 2 3\n"), 1},
        {"ascii_short.ply", ascii_ply(xyz, "1 2\n"), 1},
        {"ascii_short_padded.ply", ascii_ply(xyz, "1 2" + std::string(20, ' ') + "\n"), 1},
        {"ascii_garbage.ply", ascii_ply(xyz, "1 2 abc\n"), 1},
        {"ascii_suffix.ply", ascii_ply(xyz, "1 2 3x\n"), 1},
        {"ascii_hex.ply", ascii_ply(xyz, "1 2 0x10\n"), 1},
        {"ascii_long_number.ply", ascii_ply(xyz, "1 2 " + std::string(300, '1') + "\n"), 1},
        {"ascii_bad_list.ply", ascii_ply(xyz + "property list uchar int ids\n", "1 2 3 -1\n"), 1},
        {"ascii_list_cut.ply", ascii_ply(xyz + "property list uchar int ids\n", "1 2 3 4 1 2\n"), 1},
        {"binary_short.ply", binary_ply(xyz, Bytes(11, 0)), 1},
        {"binary_empty.ply", binary_ply(xyz, {}), 1},
        {"binary_huge_list.ply", binary_ply(list_xyz, {0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3}), 1},
        {"binary_negative_list.ply",
         binary_ply("element vertex 1\nproperty list char uchar junk\nproperty uchar x\nproperty uchar y\n"
                    "property uchar z\n", {0xFF, 1, 2, 3}), 1},
        {"binary_before_cut.ply",
         binary_ply("element camera 3\nproperty double f\n" + xyz, Bytes(20, 0)), 1},
        // A count that matches what the caller expects but no data behind it:
        // refused before anything is allocated for it.
        {"no_data_for_count.ply",
         binary_ply("element vertex 2147483648\nproperty double x\nproperty double y\nproperty double z\n", one_vertex),
         std::size_t(1) << 31},
    };
    // Each case gets its own file, named after it, so a failure names the file that caused it.
    for (const HostileCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(c.name);
        write_file(path, c.bytes);
        // Every case must end in FormatError with the path, never in a crash, a hang or a success.
        EXPECT_TRUE(failed_with(tarnsim::read_ply(path, c.vertex_count, 1.0), E::FormatError, path));
    }
}

// Elements without properties hold no data, however many records they
// declare: reading skips them at once instead of counting through them.
TEST_F(PlyFiles, ElementsWithoutPropertiesHoldNoData) {
    // 2^32 records with no properties take no bytes. Reading must not step through them one at a
    // time.
    const std::string empty = "element nothing 4294967296\n";
    const std::string xyz = "element vertex 1\nproperty float x\nproperty float y\nproperty float z\n";
    // The body of a temporary PlyText: one little-endian float vertex (1, 2, 3).
    const Bytes vertex = PlyText().put<float>(1).put<float>(2).put<float>(3).body;
    // The empty element comes before the vertices in ascii and binary files, and after them in the
    // ascii_after file.
    const std::vector<std::pair<const char*, Bytes>> files = {
        {"ascii", ascii_ply(empty + xyz, "1 2 3\n")},
        {"binary", binary_ply(empty + xyz, vertex)},
        {"ascii_after", ascii_ply(xyz + empty, "1 2 3\n")},
    };
    for (const auto& [name, bytes] : files) {
        SCOPED_TRACE(name);
        const std::string path = dir.file(std::string(name) + ".ply");
        write_file(path, bytes);
        const auto result = tarnsim::read_ply(path, 1, 1.0);
        ASSERT_TRUE(succeeded(result));
        const PlyPoints& read = *result;
        EXPECT_EQ(plain(read.points), (std::vector<double>{1, 2, 3}));
    }
}

TEST_F(PlyFiles, PathsAndArguments) {
    const std::vector<double> points(6, 1.0);
    PlyWrite request;
    request.width = 2;
    request.height = 1;
    request.points = points.data();

    // A path that does not exist gives NotFound. A directory gives IoError, whether it is read or
    // written.
    const std::string missing = dir.file("missing.ply");
    EXPECT_TRUE(failed_with(tarnsim::read_ply(missing, 2, 1.0), E::NotFound, missing));
    const std::string folder = dir.file("folder.ply");
    std::filesystem::create_directory(folder);
    EXPECT_TRUE(failed_with(tarnsim::read_ply(folder, 2, 1.0), E::IoError, folder));
    EXPECT_TRUE(failed_with(tarnsim::write_ply(folder, request), E::IoError, folder));
    const std::string nowhere = dir.file("missing_dir/map.ply");
    EXPECT_TRUE(failed_with(tarnsim::write_ply(nowhere, request), E::IoError, nowhere));
    for (bool binary : {true, false}) {
        request.binary = binary;
        // Runs the support check once per format, passing a callback that writes this request to
        // the path it is given.
        expect_failed_writes_keep_what_was_there(dir, ".ply",
                                                 [&](const std::string& to) { return tarnsim::write_ply(to, request); });
    }

    const std::string path = dir.file("map.ply");
    // Takes the request by value, so each call checks the copy it is given against the same path.
    const auto refused = [&](PlyWrite r) { return failed_with(tarnsim::write_ply(path, r), E::InvalidArgument, path); };
    PlyWrite bad = request;
    bad.points = nullptr;
    EXPECT_TRUE(refused(bad));
    bad = request;
    bad.width = 0;
    EXPECT_TRUE(refused(bad));
    bad = request;
    // A height of 40000 is among the sizes refused.
    bad.height = 40000;
    EXPECT_TRUE(refused(bad));
    bad = request;
    // Both zero and NaN scales are refused. bad is not reset between these two checks, so only
    // scale differs from request.
    bad.scale = 0;
    EXPECT_TRUE(refused(bad));
    bad.scale = std::nan("");
    EXPECT_TRUE(refused(bad));
    // None of the refused writes may create the file.
    EXPECT_FALSE(std::filesystem::exists(path));

    ASSERT_TRUE(tarnsim::write_ply(path, request));
    // The file itself is valid, so the InvalidArgument comes from the negative read scale alone.
    EXPECT_TRUE(failed_with(tarnsim::read_ply(path, 2, -1.0), E::InvalidArgument, path));
}

// NaN normals become 0 whatever the unit, also when every point is valid.
TEST_F(PlyFiles, NanNormalsBecomeZeroAtEveryScale) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    PlyText ply;
    ply.header = "ply\nformat binary_little_endian 1.0\nelement vertex 1\nproperty double x\nproperty double y\n"
                 "property double z\nproperty double nx\nproperty double ny\nproperty double nz\nend_header\n";
    // The point is valid and only the normal is NaN, so point validity plays no part in clearing
    // it.
    ply.put<double>(1).put<double>(2).put<double>(3).put<double>(nan).put<double>(nan).put<double>(nan);
    const std::string path = dir.file("nan_normals.ply");
    write_file(path, ply.bytes());
    for (double scale : {1.0, 1000.0}) {
        SCOPED_TRACE(scale);
        const auto result = tarnsim::read_ply(path, 1, scale);
        ASSERT_TRUE(succeeded(result));
        const PlyPoints& read = *result;
        // Points take the scale (1, 2, 3 become 1000, 2000, 3000 at 1000), while the NaN normal
        // stays zero at both scales.
        EXPECT_EQ(plain(read.points), (std::vector<double>{scale, 2 * scale, 3 * scale}));
        EXPECT_EQ(plain(read.normals), (std::vector<double>{0, 0, 0}));
    }
}

}  // namespace
