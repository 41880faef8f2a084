// MAT files whose inner structure states more than the file holds: refused before libmatio
// allocates what the tags claim (the sanitizer run caps allocations, so a claim that gets
// through aborts there), while well-formed nested and compressed files still load.
#include "zozaze_math.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<unsigned char>;

// Data-type codes of MAT level 5 tags, limited to the ones the builders below write.
constexpr uint32_t miINT8 = 1, miINT32 = 5, miUINT32 = 6, miDOUBLE = 9, miMATRIX = 14, miCOMPRESSED = 15;
// Array class codes, written as the first word of an array's flags element.
constexpr uint32_t kCell = 1, kStruct = 2, kDouble = 6;

// Appends v little-endian, lowest byte first: 14 becomes 0E 00 00 00.
void put32(Bytes& b, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

// Pads relative to the start of b. An element built in its own vector therefore stays 8-byte
// aligned once it is appended after the 128-byte header or after another padded element.
void pad8(Bytes& b)
{
    while (b.size() % 8)
        b.push_back(0);
}

// A data element: tag with the real size, data padded to 8 bytes.
Bytes element(uint32_t type, const Bytes& data, uint32_t statedSize = UINT32_MAX)
{
    Bytes b;
    put32(b, type);
    // UINT32_MAX means state the real size. Any other value makes the tag lie while the bytes
    // written and the padding still follow the real data, which is how the refusal cases forge
    // their claims.
    put32(b, statedSize == UINT32_MAX ? uint32_t(data.size()) : statedSize);
    b.insert(b.end(), data.begin(), data.end());
    pad8(b);
    return b;
}

// Negative values keep their two's-complement bits, so -1 is written as FF FF FF FF; the
// negative-dimension case relies on this.
Bytes int32s(std::initializer_list<int32_t> v)
{
    Bytes b;
    for (int32_t x : v)
        put32(b, uint32_t(x));
    return b;
}

// An array: flags, dimensions, name, then its content (data elements or nested arrays).
Bytes matrix(uint32_t cls, const Bytes& dimsElement, const std::string& name, const Bytes& content)
{
    // Flags element: the class goes in the first word and the second word is zero.
    Bytes in = element(miUINT32, int32s({int32_t(cls), 0}));
    in.insert(in.end(), dimsElement.begin(), dimsElement.end());
    // An empty name still yields an 8-byte tag with no data after it.
    const Bytes n = element(miINT8, Bytes(name.begin(), name.end()));
    in.insert(in.end(), n.begin(), n.end());
    in.insert(in.end(), content.begin(), content.end());
    // The outer miMATRIX tag states the true length of everything inside, so only inner tags can
    // overclaim.
    return element(miMATRIX, in);
}

Bytes dims(std::initializer_list<int32_t> d) { return element(miINT32, int32s(d)); }

Bytes doubles(const std::string& name, double v)
{
    Bytes d(8);
    std::memcpy(d.data(), &v, 8);
    return matrix(kDouble, dims({1, 1}), name, element(miDOUBLE, d));
}

// The compressed payload is not padded to 8 bytes. compress rewrites n with the length it
// produced, and the resize below relies on that.
Bytes compressed(const Bytes& el)
{
    uLongf n = compressBound(uLong(el.size()));
    Bytes z(n);
    EXPECT_EQ(compress(z.data(), &n, el.data(), uLong(el.size())), Z_OK);
    z.resize(n);
    Bytes b;
    put32(b, miCOMPRESSED);
    put32(b, uint32_t(z.size()));
    b.insert(b.end(), z.begin(), z.end());
    return b;
}

Bytes file(std::initializer_list<Bytes> elements, uint16_t version = 0x0100)
{
    // The 128-byte header holds the descriptive text padded with spaces, eight zero bytes at 116,
    // the version at 124 stored low byte first, and the 'I','M' endian indicator at 126.
    Bytes b(128, ' ');
    const char text[] = "MATLAB 5.0 MAT-file, built by a test";
    std::memcpy(b.data(), text, sizeof text - 1);
    std::memset(b.data() + 116, 0, 8);
    b[124] = static_cast<unsigned char>(version & 0xFF);
    b[125] = static_cast<unsigned char>(version >> 8);
    b[126] = 'I';
    b[127] = 'M';
    for (const Bytes& e : elements)
        b.insert(b.end(), e.begin(), e.end());
    return b;
}

class MatStructure : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test processes that run at the same time from sharing a directory.
        dir = fs::temp_directory_path() / ("qx_vmath_structure_" + std::to_string(getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    // Loads the double "x" from a file made of the given bytes.
    bool loadX(const Bytes& bytes, double* out)
    {
        // Every call overwrites the same file, so one test can load several files in turn.
        const std::string p = (dir / "f.mat").string();
        std::ofstream(p, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return VMath_LoadMatlabFile(p.c_str(), "x", out, 9);
    }

    fs::path dir;
};

TEST_F(MatStructure, WellFormedNestedAndCompressedArraysStillLoad)
{
    // Builds a 1x2 cell whose elements are an empty double and a 1x1 cell holding a double 0.
    // Arrays inside a cell carry empty names.
    const Bytes cell = matrix(kCell, dims({1, 2}), "c", [] {
        Bytes in = matrix(kDouble, dims({0, 0}), "", {});
        const Bytes inner =
            matrix(kCell, dims({1, 1}), "", matrix(kDouble, dims({1, 1}), "", element(miDOUBLE, Bytes(8))));
        in.insert(in.end(), inner.begin(), inner.end());
        return in;
    }());
    // Each field name takes exactly 4 bytes, NUL-padded, so these 8 bytes name two fields, "a" and
    // "b".
    Bytes fields = element(miINT8, Bytes{'a', 0, 0, 0, 'b', 0, 0, 0});
    Bytes structContent;
    // Small data element: the low half of the word is the type (5, miINT32) and the high half is
    // the byte count (4). The four data bytes follow within the same 8 bytes.
    structContent.push_back(0x05); // field-name length 4, as a small element
    structContent.push_back(0x00);
    structContent.push_back(0x04);
    structContent.push_back(0x00);
    put32(structContent, 4);
    structContent.insert(structContent.end(), fields.begin(), fields.end());
    // Field values follow in field order and carry no names.
    const Bytes f1 = doubles("", 1.0), f2 = doubles("", 2.0);
    structContent.insert(structContent.end(), f1.begin(), f1.end());
    structContent.insert(structContent.end(), f2.begin(), f2.end());
    const Bytes st = matrix(kStruct, dims({1, 1}), "s", structContent);

    double v = 0;
    // x comes last, so the loader has to walk past the cell and the struct to reach it.
    EXPECT_TRUE(loadX(file({cell, st, doubles("x", 4.25)}), &v));
    EXPECT_EQ(v, 4.25);
    v = 0;
    // Each variable is compressed as its own element.
    EXPECT_TRUE(loadX(file({compressed(cell), compressed(st), compressed(doubles("x", -3.5))}), &v));
    EXPECT_EQ(v, -3.5);
}

TEST_F(MatStructure, InnerClaimsBeyondTheFileAreRefused)
{
    // Nested cells deeper than any real file.
    Bytes deep = doubles("", 1.0);
    // Wraps one double in 40 levels of 1x1 cell.
    for (int i = 0; i < 40; ++i)
        deep = matrix(kCell, dims({1, 1}), "", deep);

    // Each bad array overstates what it holds. A dimension claim of 0xFFFFFFF8 or a name claim of
    // 0xFFFFFFF0 covers only 8 or 1 real bytes. 100000 x 100000 states 10^10 cells backed by one
    // double. A data claim of 4096 exceeds the 8 bytes counted by the enclosing array's tag.
    const struct {
        const char* why;
        Bytes before;
    } cases[] = {
        // found by fuzzing: libmatio allocated twice the dimension tag's size (gigabytes)
        {"dimensions tag claims 4 GiB", matrix(kDouble, element(miINT32, int32s({1, 1}), 0xFFFFFFF8u), "a", {})},
        {"the same, compressed", compressed(matrix(kDouble, element(miINT32, int32s({1, 1}), 0xFFFFFFF8u), "a", {}))},
        {"name tag claims 4 GiB", matrix(kDouble, dims({1, 1}), "", element(miINT8, Bytes{'a'}, 0xFFFFFFF0u))},
        {"negative dimension", matrix(kDouble, dims({-1, 1}), "a", element(miDOUBLE, Bytes(8)))},
        {"cell of 10^10 cells in a few bytes", matrix(kCell, dims({100000, 100000}), "a", doubles("", 1.0))},
        {"struct of 2^32 elements",
         [] {
             // 65536 x 65536 = 2^32 elements are stated, with one field name "f" and no field
             // values at all.
             Bytes c{0x05, 0x00, 0x04, 0x00};
             put32(c, 4);
             const Bytes names = element(miINT8, Bytes{'f', 0, 0, 0});
             c.insert(c.end(), names.begin(), names.end());
             return matrix(kStruct, dims({65536, 65536}), "a", c);
         }()},
        {"40 nested cells", deep},
        {"data element longer than its array", matrix(kDouble, dims({1, 1}), "a", element(miDOUBLE, Bytes(8), 4096))},
    };
    for (const auto& c : cases) {
        double v = 7;
        // The whole load must fail even though x itself is valid, so a bad earlier variable is not
        // simply skipped.
        EXPECT_FALSE(loadX(file({c.before, doubles("x", 1.0)}), &v)) << c.why;
        // v keeps its 7, showing that a refused file writes nothing to the output.
        EXPECT_EQ(v, 7) << c.why;
    }

    // A 7.3 file is HDF5, which is never handed to the HDF5 library.
    double v = 7;
    // Only the version word differs between these two loads: 0x0200 is refused, while the same
    // bytes with the default 0x0100 load.
    EXPECT_FALSE(loadX(file({doubles("x", 1.0)}, 0x0200), &v));
    EXPECT_TRUE(loadX(file({doubles("x", 1.0)}), &v));
    EXPECT_EQ(v, 1.0);
}

} // namespace
