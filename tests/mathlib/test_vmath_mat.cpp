// MAT files: round trip, checks against the request, damaged files; the version text.
#include "zozaze_math.h"

#include "process_locale.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <utime.h>

#include <csignal>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Class codes go to the save's class argument; type codes set the element type of a save and the
// element size a load copies.
constexpr int kClassDouble = 6, kClassSingle = 7, kClassInt16 = 10, kClassStruct = 2;
constexpr int kTypeInt16 = 3, kTypeSingle = 7, kTypeDouble = 9;

// Gives each test its own empty folder under the temp directory, named by process id and test name
// so tests and concurrent runs do not collide; TearDown removes it with everything the test left.
class MatFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = fs::temp_directory_path() / ("qx_vmath_" + std::to_string(getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears whatever an earlier aborted run with the same pid and test name left behind.
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    std::string path(const char* name) const { return (dir / name).string(); }

    static std::vector<char> readAll(const std::string& p)
    {
        std::ifstream f(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(f), {}};
    }
    // Writes only the first n bytes, truncating any old content; used to make cut or altered
    // copies of a good file.
    static void writeAll(const std::string& p, const std::vector<char>& bytes, size_t n)
    {
        std::ofstream f(p, std::ios::binary | std::ios::trunc);
        f.write(bytes.data(), std::streamsize(n));
    }

    // 3 x 4 doubles, column-major as the caller hands them over.
    std::string saveMatrix(const char* name = "m.mat")
    {
        // Saves data as variable "A": 3 rows by 4 columns, third dimension 1, double class and
        // type. The 12 values take 96 bytes, and a failed save is reported here.
        const std::string p = path(name);
        EXPECT_TRUE(VMath_SaveMatlabFile(data, p.c_str(), "A", 3, 4, 1, kClassDouble, kTypeDouble));
        return p;
    }

    fs::path dir;
    // 1e300 checks that a value near the top of the double range survives unchanged.
    double data[12] = {1.5, -2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 1e300};
};

TEST_F(MatFiles, DoubleMatrixRoundTripsByteForByte)
{
    const std::string p = saveMatrix();
    // Eight guard bytes past the variable's 96 are filled with 0xAB, so a load that writes too
    // much changes them.
    unsigned char buf[96 + 8];
    std::memset(buf, 0xAB, sizeof buf);
    ASSERT_TRUE(VMath_LoadMatlabFile(p.c_str(), "A", buf, kTypeDouble));
    EXPECT_EQ(std::memcmp(buf, data, 96), 0);
    for (size_t i = 96; i < sizeof buf; ++i)
        EXPECT_EQ(buf[i], 0xAB) << "byte " << i << " lies past the 96 bytes of the variable";
}

TEST_F(MatFiles, RankFollowsTheThirdDimension)
{
    const std::string p2 = path("r2.mat"), p3 = path("r3.mat");
    const float cube[24] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24};
    // The same 24 floats are saved with third dimension 1 and 2: with 1 only 3 × 4 = 12 values are
    // stored, with 2 all 24.
    ASSERT_TRUE(VMath_SaveMatlabFile(cube, p2.c_str(), "c", 3, 4, 1, kClassSingle, kTypeSingle));
    ASSERT_TRUE(VMath_SaveMatlabFile(cube, p3.c_str(), "c", 3, 4, 2, kClassSingle, kTypeSingle));
    // One slot more than the cube, all −1 at first, so the number of loaded values shows where the
    // −1s start.
    float out[25];
    std::fill(std::begin(out), std::end(out), -1.0f);
    ASSERT_TRUE(VMath_LoadMatlabFile(p2.c_str(), "c", out, kTypeSingle));
    EXPECT_EQ(out[11], 12.0f);
    EXPECT_EQ(out[12], -1.0f) << "two-dimensional: 12 values";
    ASSERT_TRUE(VMath_LoadMatlabFile(p3.c_str(), "c", out, kTypeSingle));
    EXPECT_EQ(std::memcmp(out, cube, sizeof cube), 0) << "three-dimensional: 24 values";
    EXPECT_EQ(out[24], -1.0f);

    const std::string p16 = path("s.mat");
    // The two int16 extremes and zero must round-trip exactly.
    const short s[3] = {-32768, 0, 32767};
    ASSERT_TRUE(VMath_SaveMatlabFile(s, p16.c_str(), "s", 1, 3, 1, kClassInt16, kTypeInt16));
    short so[3] = {};
    ASSERT_TRUE(VMath_LoadMatlabFile(p16.c_str(), "s", so, kTypeInt16));
    EXPECT_EQ(std::memcmp(so, s, sizeof s), 0);
}

TEST_F(MatFiles, RequestsThatDoNotFitLeaveTheBufferUntouched)
{
    const std::string p = saveMatrix();
    const struct {
        const char* file;
        const char* var;
        unsigned char type;
        const char* why;
    } cases[] = {
        {"m.mat", "A", 8, "type code 8 is unsupported"},
        {"m.mat", "A", 0, "type code 0 is unsupported"},
        {"m.mat", "B", 9, "no such variable"},
        {"missing.mat", "A", 9, "no such file"},
    };
    // Every refused request must leave all 128 bytes at 0x5A, so a failure must be found before
    // any byte is copied.
    for (const auto& c : cases) {
        unsigned char buf[128];
        std::memset(buf, 0x5A, sizeof buf);
        EXPECT_FALSE(VMath_LoadMatlabFile(path(c.file).c_str(), c.var, buf, c.type)) << c.why;
        for (unsigned char b : buf)
            ASSERT_EQ(b, 0x5A) << c.why;
    }
    unsigned char buf[8];
    // A null file name, variable name or buffer each gives false.
    EXPECT_FALSE(VMath_LoadMatlabFile(nullptr, "A", buf, 9));
    EXPECT_FALSE(VMath_LoadMatlabFile(p.c_str(), nullptr, buf, 9));
    EXPECT_FALSE(VMath_LoadMatlabFile(p.c_str(), "A", nullptr, 9));
    // dir is the fixture's own folder, passed as if it were a file.
    EXPECT_FALSE(VMath_LoadMatlabFile(dir.c_str(), "A", buf, 9)) << "a folder is no MAT file";
}

TEST_F(MatFiles, DamagedFilesGiveFalseWithoutReadingPastTheData)
{
    const std::vector<char> good = readAll(saveMatrix());
    // The file must hold more than its 128-byte header plus the 96 data bytes, or the searches
    // from offset 128 below would find nothing useful.
    ASSERT_GT(good.size(), 128u + 96u);
    const std::string bad = path("bad.mat");
    std::vector<unsigned char> buf(4096);

    // Every truncation of the file.
    for (size_t n = 0; n < good.size(); ++n) {
        // Tries every prefix from empty to one byte short. Each must fail and leave bytes from 96
        // on untouched; bytes below 96 are not checked, so a partial copy into them is allowed.
        writeAll(bad, good, n);
        std::fill(buf.begin(), buf.end(), 0x11);
        EXPECT_FALSE(VMath_LoadMatlabFile(bad.c_str(), "A", buf.data(), kTypeDouble)) << "truncated to " << n;
        for (size_t i = 96; i < buf.size(); ++i)
            ASSERT_EQ(buf[i], 0x11) << "truncated to " << n;
    }

    // Dimensions that claim more data than the file holds (dims follow the array flags).
    {
        std::vector<char> big = good;
        const char dims[8] = {3, 0, 0, 0, 4, 0, 0, 0};
        // Searching from byte 128 skips the header text, so the match is the dimension field of A.
        // The fourth byte of the second dimension is then raised.
        auto it = std::search(big.begin() + 128, big.end(), std::begin(dims), std::end(dims));
        ASSERT_NE(it, big.end());
        it[4] = 0;
        it[5] = 0;
        it[6] = 0;
        it[7] = 0x40; // 3 x 2^30 elements
        writeAll(bad, big, big.size());
        std::fill(buf.begin(), buf.end(), 0x11);
        EXPECT_FALSE(VMath_LoadMatlabFile(bad.c_str(), "A", buf.data(), kTypeDouble));
        // A variable that claims more data than the file has must fail before its first byte is
        // copied.
        EXPECT_EQ(buf[0], 0x11);
    }

    // A function handle ahead of the variable: libmatio takes the elements after it as its
    // parts and never frees them, so the file is refused.
    {
        // Appends x as four little-endian bytes.
        auto u32 = [](std::vector<char>& v, uint32_t x) {
            for (int i = 0; i < 4; ++i)
                v.push_back(char(x >> (8 * i)));
        };
        const uint32_t kMatrix = 14, kUInt32 = 6, kInt32 = 5, kInt8 = 1, kFunction = 16;
        std::vector<char> part; // an empty, unnamed double array
        for (uint32_t w : {kMatrix, 40u, kUInt32, 8u, 6u, 0u, kInt32, 8u, 0u, 0u, kInt8, 0u})
            u32(part, w);
        // The handle's size field is 40 plus both parts, so the two empty arrays appended below
        // lie inside it as its parts.
        std::vector<char> handle;
        for (uint32_t w :
             {kMatrix, 40u + 2 * uint32_t(part.size()), kUInt32, 8u, kFunction, 0u, kInt32, 8u, 1u, 2u, kInt8, 0u})
            u32(handle, w);
        handle.insert(handle.end(), part.begin(), part.end());
        handle.insert(handle.end(), part.begin(), part.end());
        // The handle goes right after the 128-byte header, ahead of the original variable, so the
        // loader meets it before finding A.
        std::vector<char> withHandle(good.begin(), good.begin() + 128);
        withHandle.insert(withHandle.end(), handle.begin(), handle.end());
        withHandle.insert(withHandle.end(), good.begin() + 128, good.end());
        writeAll(bad, withHandle, withHandle.size());
        std::fill(buf.begin(), buf.end(), 0x11);
        EXPECT_FALSE(VMath_LoadMatlabFile(bad.c_str(), "A", buf.data(), kTypeDouble));
        EXPECT_EQ(buf[0], 0x11);
    }

    // Random garbage after a valid header, and random garbage throughout.
    std::mt19937 gen(3);
    // Rounds 0 to 99 keep the 128-byte header and scramble only what follows; rounds 100 to 199
    // scramble from byte 0. About one byte in four gets a random value.
    for (int round = 0; round < 200; ++round) {
        std::vector<char> g = good;
        const size_t from = round < 100 ? 128 : 0;
        for (size_t i = from; i < g.size(); ++i)
            if (gen() % 4 == 0)
                g[i] = char(gen());
        writeAll(bad, g, g.size());
        std::fill(buf.begin(), buf.end(), 0x11);
        // Either result is allowed here; only a write past the 96 bytes of A counts as an error.
        const bool ok = VMath_LoadMatlabFile(bad.c_str(), "A", buf.data(), kTypeDouble);
        for (size_t i = 96; i < buf.size(); ++i)
            ASSERT_EQ(buf[i], 0x11) << "round " << round << " ok " << ok;
    }
}

TEST_F(MatFiles, SaveFailuresRaiseTheirMessages)
{
    // The parent folder does not exist, so the target cannot be opened.
    const std::string missing = (dir / "no_such_folder" / "x.mat").string();
    const double v = 1;
    // These save failures throw std::invalid_argument with a message naming the file or variable,
    // while the write failures in AFailedWriteGivesFalse return false.
    try {
        VMath_SaveMatlabFile(&v, missing.c_str(), "v", 1, 1, 1, kClassDouble, kTypeDouble);
        FAIL() << "no error raised";
    } catch (const std::invalid_argument& e) {
        EXPECT_EQ(std::string(e.what()), "Error opening '" + missing + "' file.");
    }
    const std::string p = path("cls.mat");
    try {
        // kClassStruct cannot be created from a plain double buffer, and the message names both
        // the variable and the file.
        VMath_SaveMatlabFile(&v, p.c_str(), "v", 1, 1, 1, kClassStruct, kTypeDouble);
        FAIL() << "no error raised";
    } catch (const std::invalid_argument& e) {
        EXPECT_EQ(std::string(e.what()), "Error creating 'v' variable for saving in '" + p + "' file.");
    }
    // A null data pointer throws. So does 2^62 rows by 8 columns, which is 2^65 elements, more
    // than a 64-bit count holds.
    EXPECT_THROW(VMath_SaveMatlabFile(nullptr, p.c_str(), "v", 2, 2, 1, kClassDouble, kTypeDouble),
                 std::invalid_argument);
    EXPECT_THROW(VMath_SaveMatlabFile(&v, p.c_str(), "v", size_t(1) << 62, 8, 1, kClassDouble, kTypeDouble),
                 std::invalid_argument);
    EXPECT_THROW(VMath_SaveMatlabFile(&v, nullptr, "v", 1, 1, 1, kClassDouble, kTypeDouble), std::invalid_argument);
    // A new save replaces the old file.
    const std::string r = path("replace.mat");
    // The second save writes only y, so a missing x shows the file was replaced, not appended to.
    const double one = 1, two = 2;
    ASSERT_TRUE(VMath_SaveMatlabFile(&one, r.c_str(), "x", 1, 1, 1, kClassDouble, kTypeDouble));
    ASSERT_TRUE(VMath_SaveMatlabFile(&two, r.c_str(), "y", 1, 1, 1, kClassDouble, kTypeDouble));
    double out = 0;
    EXPECT_FALSE(VMath_LoadMatlabFile(r.c_str(), "x", &out, kTypeDouble));
    EXPECT_TRUE(VMath_LoadMatlabFile(r.c_str(), "y", &out, kTypeDouble));
    EXPECT_EQ(out, 2.0);
}

// The load takes element size x elements bytes whatever class and type the variable has, as
// long as its data holds them all.
TEST_F(MatFiles, LoadCopiesTheBytesWhateverTheVariablesClass)
{
    // Each case stores one element kind with a matching class and type, then loads with another
    // type of the same size or a larger one.
    constexpr int cChar = 4, cDouble = 6, cSingle = 7, cInt8 = 8, cUint8 = 9, cInt16 = 10, cUint16 = 11, cInt32 = 12,
                  cUint32 = 13;
    constexpr int tInt8 = 1, tUint8 = 2, tInt16 = 3, tUint16 = 4, tInt32 = 5, tUint32 = 6, tSingle = 7, tDouble = 9;
    const double d[4] = {1.5, -2.25, 1e300, -0.0};
    const float f[4] = {1.5f, -2.0f, 3.25e-20f, 7.0f};
    const unsigned char b[4] = {1, 200, 3, 255};
    const unsigned short h[4] = {1, 40000, 'a', 65535};
    const unsigned int w[4] = {1, 3000000000u, 7, 0xFFFFFFFFu};
    const struct {
        const char* name;
        int cls, type;
        const void* data;
        unsigned char load;
        size_t elem; // bytes per element of the load type
        bool loads;
    } cases[] = {
        {"uint8 as int8", cUint8, tUint8, b, tInt8, 1, true},
        {"int8 as uint8", cInt8, tInt8, b, tUint8, 1, true},
        {"int16 as uint16", cInt16, tInt16, h, tUint16, 2, true},
        {"uint16 as int16", cUint16, tUint16, h, tInt16, 2, true},
        {"int32 as uint32", cInt32, tInt32, w, tUint32, 4, true},
        {"uint32 as int32", cUint32, tUint32, w, tInt32, 4, true},
        {"single as int32", cSingle, tSingle, f, tInt32, 4, true},
        {"double as single (its first 16 bytes)", cDouble, tDouble, d, tSingle, 4, true},
        {"char as uint16", cChar, tUint16, h, tUint16, 2, true},
        {"int8 as double: more bytes than the data", cInt8, tInt8, b, tDouble, 8, false},
        {"int16 as int32: more bytes than the data", cInt16, tInt16, h, tInt32, 4, false},
    };
    // Every case overwrites cls.mat with a 1 × 4 variable, then loads it with c.load, copying 4 ×
    // elem bytes.
    for (const auto& c : cases) {
        const std::string p = path("cls.mat");
        ASSERT_TRUE(VMath_SaveMatlabFile(c.data, p.c_str(), "v", 1, 4, 1, c.cls, c.type)) << c.name;
        unsigned char out[64];
        std::memset(out, 0x5A, sizeof out);
        // "double as single" copies only 16 of the 32 stored bytes and succeeds; "int8 as double"
        // asks for 32 bytes from 4 stored bytes and fails.
        EXPECT_EQ(VMath_LoadMatlabFile(p.c_str(), "v", out, c.load), c.loads) << c.name;
        if (c.loads) {
            EXPECT_EQ(std::memcmp(out, c.data, 4 * c.elem), 0) << c.name;
            // The byte right after the copy must keep 0x5A; for example, int16 as uint16 copies 8
            // bytes, so out[8] is checked.
            EXPECT_EQ(out[4 * c.elem], 0x5A) << c.name << ": nothing beyond the copy";
        } else {
            for (unsigned char x : out)
                ASSERT_EQ(x, 0x5A) << c.name;
        }
    }
}

// A write that fails (a full disk, a file-size limit) gives false, never a file taken for saved.
TEST_F(MatFiles, AFailedWriteGivesFalse)
{
    // 100000 doubles are 800000 bytes, far above the 64 KiB size limit set below.
    std::vector<double> big(100000, 0.25);
    // /dev/full opens for writing but fails every write with no space left; the check is skipped
    // where it is missing or not writable.
    if (access("/dev/full", W_OK) == 0) {
        EXPECT_FALSE(VMath_SaveMatlabFile(big.data(), "/dev/full", "v", 1, big.size(), 1, kClassDouble, kTypeDouble));
    }

    const std::string p = path("cut.mat");
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    // With SIGXFSZ ignored, a write past the size limit fails with an error instead of killing the
    // process.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit lim = old;
    lim.rlim_cur = 64 * 1024;
    // The limit and the old handler are restored right after the save, before any check, so the
    // rest of the run is not limited.
    setrlimit(RLIMIT_FSIZE, &lim);
    const bool saved = VMath_SaveMatlabFile(big.data(), p.c_str(), "v", 1, big.size(), 1, kClassDouble, kTypeDouble);
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(saved);
    // Nothing loadable as v may be left at p after the failed save.
    EXPECT_FALSE(VMath_LoadMatlabFile(p.c_str(), "v", big.data(), kTypeDouble));

    // The same save without the limit is whole.
    EXPECT_TRUE(VMath_SaveMatlabFile(big.data(), p.c_str(), "v", 1, big.size(), 1, kClassDouble, kTypeDouble));
}

// A save killed in the middle leaves its temporary file beside the target; the next save to
// that target removes it, and nothing else: not the temporary file of a save that still runs,
// not the user's files that look alike.
TEST_F(MatFiles, WhatAKilledSaveLeftGoesWithTheNextSave)
{
    const std::string p = path("a.mat");
    ASSERT_TRUE(VMath_SaveMatlabFile(data, p.c_str(), "A", 3, 4, 1, kClassDouble, kTypeDouble));
    // The child saves with SIGXFSZ at its default action under a 64 KiB size limit, so the kernel
    // kills it partway through writing; core dumps are turned off first.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        const rlimit noCore{0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        std::signal(SIGXFSZ, SIG_DFL);
        rlimit lim{};
        getrlimit(RLIMIT_FSIZE, &lim);
        lim.rlim_cur = 64 * 1024;
        setrlimit(RLIMIT_FSIZE, &lim);
        std::vector<double> big(100000, 0.25);
        VMath_SaveMatlabFile(big.data(), p.c_str(), "v", 1, big.size(), 1, kClassDouble, kTypeDouble);
        // _exit skips the destructors and gtest state the child inherited; it is reached only if
        // the save was not killed.
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // A child that exits normally means the save never hit the limit, so the rest of the test
    // would check nothing.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << "not killed while writing";
    // Sorted file names in the folder, for comparison with kept.
    const auto names = [&] {
        std::vector<std::string> n;
        for (const auto& e : fs::directory_iterator(dir))
            n.push_back(e.path().filename().string());
        std::sort(n.begin(), n.end());
        return n;
    };
    // Exactly a.mat and the temporary file the killed save left.
    ASSERT_EQ(names().size(), 2u); // the file and what the kill left

    // After the target, the names are files that look like temporary files: one locked as a
    // running save's, one without the leading dot and vmsave part, one with an extra character,
    // and one for another target. The folder must end with exactly these, so the kill's leftover
    // is the only thing removed.
    std::vector<std::string> kept{"a.mat", ".a.mat.vmsave-Run123", "a.mat.Ab12Cd", ".a.mat.vmsave-Ab12Cd7",
                                  ".b.mat.vmsave-Ab12Cd"};
    for (size_t i = 1; i < kept.size(); ++i)
        writeAll(path(kept[i].c_str()), {'u'}, 1);
    const int running = open(path(kept[1].c_str()).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(running, 0);
    // An exclusive flock marks this file as held by a running save, and the save to a.mat must
    // leave it in place.
    ASSERT_EQ(flock(running, LOCK_EX), 0); // a save that still runs holds its file
    EXPECT_TRUE(VMath_SaveMatlabFile(data, p.c_str(), "A", 3, 4, 1, kClassDouble, kTypeDouble));
    // The lock is held through the whole save and released only afterwards.
    close(running);
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(names(), kept);
}

// A whole file followed by zeros (padded by another tool) still loads its variable; the zeros
// are walked in blocks (bench_matfile measures the time). A FIFO is refused, not waited for.
TEST_F(MatFiles, ZeroTailAndFifo)
{
    const std::vector<double> v{1.5, -2.5, 3.25};
    const std::string p = path("tail.mat");
    ASSERT_TRUE(VMath_SaveMatlabFile(v.data(), p.c_str(), "v", 1, v.size(), 1, kClassDouble, kTypeDouble));
    // Adds 64 MiB after the saved data; resize_file fills the new part with zero bytes.
    fs::resize_file(p, fs::file_size(p) + 64 * 1024 * 1024);
    std::vector<double> back(v.size());
    EXPECT_TRUE(VMath_LoadMatlabFile(p.c_str(), "v", back.data(), kTypeDouble));
    EXPECT_EQ(back, v);

    const std::string fifo = path("fifo.mat");
    // Opening a FIFO for reading blocks until a writer appears, so a load that waited would hang
    // the test.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    EXPECT_FALSE(VMath_LoadMatlabFile(fifo.c_str(), "v", back.data(), kTypeDouble));
    EXPECT_FALSE(VMath_SaveMatlabFile(v.data(), fifo.c_str(), "v", 1, v.size(), 1, kClassDouble, kTypeDouble));
    // The failed save must not replace the FIFO with a regular file.
    EXPECT_TRUE(fs::is_fifo(fifo));
}

// Written and read back under a "." locale, a "," locale and a U+066B locale of the process.
TEST_F(MatFiles, RoundTripUnderEveryProcessLocale)
{
    // The values include a tiny and a huge magnitude, pi and negative zero. memcmp compares bits,
    // so -0.0 must keep its sign.
    const double v[6] = {0.5, -1234.5678, 1e-300, 2.5e300, 3.141592653589793, -0.0};
    for (const char* loc : {"C", "de_DE", "ps_AF"}) {
        loctest::ScopedProcessLocale pin(loc);
        ASSERT_TRUE(pin.ok()) << loc << ": locale not available (the locales package, scripts/install-deps.sh)";
        const std::string p = path("loc.mat");
        ASSERT_TRUE(VMath_SaveMatlabFile(v, p.c_str(), "v", 2, 3, 1, kClassDouble, kTypeDouble)) << loc;
        double out[6] = {};
        ASSERT_TRUE(VMath_LoadMatlabFile(p.c_str(), "v", out, kTypeDouble)) << loc;
        EXPECT_EQ(std::memcmp(out, v, sizeof v), 0) << loc;
    }
}

TEST(VMathVersion, NamesTheLibraryFileAndItsDate)
{
    // 600 bytes of 0x7F, so any write beyond the 512 bytes allowed shows up.
    char buf[600];
    std::memset(buf, 0x7F, sizeof buf);
    VMath_Version(buf);
    const std::string text(buf);
    // The expected date is the library file's modification time in local time, as day-month-year
    // with a 24-hour clock.
    struct stat st {};
    ASSERT_EQ(stat(ZOZAZE_LIB_PATH, &st), 0);
    struct tm t {};
    localtime_r(&st.st_mtime, &t);
    char date[64];
    std::snprintf(date, sizeof date, "%02d-%02d-%d %02d:%02d:%02d", t.tm_mday, t.tm_mon + 1, t.tm_year + 1900,
                  t.tm_hour, t.tm_min, t.tm_sec);
    EXPECT_EQ(text, std::string("Zozaze Mathematics Library 'libZozazeMath.so' Version: 1.1 Created on: ") + date);
    // From the end of the text up to byte 511, every byte must be zero.
    for (size_t i = text.size(); i < 512; ++i)
        ASSERT_EQ(buf[i], 0) << "the rest of the 512 bytes is zero";
    for (size_t i = 512; i < sizeof buf; ++i)
        ASSERT_EQ(buf[i], 0x7F) << "nothing past 512 bytes";
    // A null buffer must be accepted.
    VMath_Version(nullptr);
}

// A library loaded by a relative path keeps its date after the process changed its folder.
TEST(VMathVersion, DateStaysWhenLoadedByARelativePathAndTheFolderChanges)
{
    const fs::path dir = fs::temp_directory_path() / ("qx_vmath_rel_" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    // A copy is a library of its own for the loader, so its start-up runs with the relative path.
    const fs::path copy = dir / "libZozazeMath.so";
    // The copy lives in its own folder, named by process id.
    fs::copy_file(ZOZAZE_LIB_PATH, copy);
    // A fixed local time becomes both the access and modification time of the copy. tm_mon counts
    // from 0, and tm_isdst −1 lets mktime decide daylight saving.
    struct tm t {};
    t.tm_year = 2021 - 1900;
    t.tm_mon = 2;
    t.tm_mday = 4;
    t.tm_hour = 5;
    t.tm_min = 6;
    t.tm_sec = 7;
    t.tm_isdst = -1;
    const utimbuf times{mktime(&t), mktime(&t)};
    ASSERT_EQ(utime(copy.c_str(), &times), 0);

    // The child sends its 512-byte buffer through the pipe. If any step fails, the buffer stays
    // zero and the parent reads an empty string.
    int pipeFd[2];
    ASSERT_EQ(pipe(pipeFd), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        char buf[512] = {};
        if (chdir(dir.c_str()) == 0) {
            // Loaded by a relative path from inside dir. The version is read only after changing
            // to "/", where that relative path names no library.
            if (void* h = dlopen("./libZozazeMath.so", RTLD_NOW | RTLD_LOCAL)) {
                auto version = reinterpret_cast<void (*)(char*)>(dlsym(h, "VMath_Version"));
                if (version && chdir("/") == 0)
                    version(buf);
            }
        }
        (void)!write(pipeFd[1], buf, sizeof buf);
        _exit(0);
    }
    close(pipeFd[1]);
    char text[512] = {};
    size_t got = 0;
    // Reads until 512 bytes have arrived or the child closes its end.
    while (got < sizeof text) {
        const ssize_t n = read(pipeFd[0], text + got, sizeof text - got);
        if (n <= 0)
            break;
        got += size_t(n);
    }
    close(pipeFd[0]);
    int status = 0;
    // Reaps the child before the folder is removed.
    waitpid(pid, &status, 0);
    fs::remove_all(dir);
    EXPECT_EQ(std::string(text),
              "Zozaze Mathematics Library 'libZozazeMath.so' Version: 1.1 Created on: 04-03-2021 05:06:07");
}

} // namespace

// A save keeps what the file was besides its content: a link is written through to the file it
// names (also one not yet there), and the file keeps its owner, group, mode, attributes (an ACL
// among them) and other names. A save that cannot be done gives false and says why.
TEST_F(MatFiles, ASaveKeepsWhatTheFileWas)
{
    // make builds the folder's content before the save; saved is the file that must hold the
    // variable, which differs from x.mat when x.mat is a link; needsRoot cases run only with
    // effective uid 0.
    struct Case {
        const char* name;
        const char* saved; // the file that gets the variable
        void (*make)(const std::string& dir);
        bool needsRoot = false;
    };
    const auto make = [](const std::string& p) {
        std::ofstream(p, std::ios::binary) << "old";
        ASSERT_EQ(chmod(p.c_str(), 0640), 0);
    };
    // The case lambdas capture nothing so they can convert to function pointers, so make is copied
    // into a static they can reach.
    static decltype(make) s_make = make;
    const Case cases[] = {
        {"a link to a file in another folder", "big/real.mat",
         [](const std::string& d) {
             fs::create_directories(d + "/big");
             s_make(d + "/big/real.mat");
             ASSERT_EQ(symlink("big/real.mat", (d + "/x.mat").c_str()), 0);
         }},
        {"a link to a file not yet there", "big/real.mat",
         [](const std::string& d) {
             fs::create_directories(d + "/big");
             // An absolute link to a file that does not exist yet: the save must create
             // big/real.mat and leave x.mat a link.
             ASSERT_EQ(symlink((d + "/big/real.mat").c_str(), (d + "/x.mat").c_str()), 0);
         }},
        {"a file with a second name", "x.mat",
         [](const std::string& d) {
             s_make(d + "/x.mat");
             ASSERT_EQ(link((d + "/x.mat").c_str(), (d + "/second.mat").c_str()), 0);
         }},
        {"a file with an attribute", "x.mat",
         [](const std::string& d) {
             s_make(d + "/x.mat");
             ASSERT_EQ(setxattr((d + "/x.mat").c_str(), "user.origin", "scan 2", 6, 0), 0);
         }},
        {"another user's file", "x.mat",
         [](const std::string& d) {
             s_make(d + "/x.mat");
             ASSERT_EQ(chown((d + "/x.mat").c_str(), 65533, 100), 0);
             ASSERT_EQ(chmod((d + "/x.mat").c_str(), 0664), 0);
         },
         true},
    };
    // Joins uid:gid, permission bits, link count and the raw list of attribute names into one
    // string; a failed listxattr adds an empty list.
    const auto state = [](const std::string& p) {
        struct stat st {};
        stat(p.c_str(), &st);
        char names[1024] = {};
        const ssize_t n = listxattr(p.c_str(), names, sizeof names);
        return std::to_string(st.st_uid) + ":" + std::to_string(st.st_gid) + " " + std::to_string(st.st_mode & 07777) +
               " " + std::to_string(st.st_nlink) + " " + std::string(names, size_t(std::max<ssize_t>(n, 0)));
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && geteuid() != 0)
            continue;
        fs::remove_all(dir);
        fs::create_directories(dir);
        c.make(dir.string());
        const std::string saved = path(c.saved);
        // A dangling link has no earlier state, so only the load and the link are checked for it.
        const bool existed = fs::exists(saved);
        const std::string before = state(saved);
        // The save always targets x.mat, whatever x.mat is in the case.
        ASSERT_TRUE(VMath_SaveMatlabFile(data, path("x.mat").c_str(), "A", 3, 4, 1, kClassDouble, kTypeDouble));
        double back[12] = {};
        EXPECT_TRUE(VMath_LoadMatlabFile(saved.c_str(), "A", back, kTypeDouble));
        EXPECT_EQ(back[11], data[11]);
        if (existed) {
            EXPECT_EQ(state(saved), before);
        }
        // With a second hard link, both names must read the same bytes, which shows the save wrote
        // into the existing file.
        if (fs::exists(path("second.mat"))) {
            EXPECT_EQ(readAll(path("second.mat")), readAll(saved));
        }
        // When the variable lands elsewhere, x.mat must still be a symbolic link after the save.
        if (std::string(c.saved) != "x.mat") {
            EXPECT_TRUE(fs::is_symlink(path("x.mat")));
        }
    }
    // After the successful saves the error text must be empty. The buffer is filled with 'x'
    // first, so a call that writes nothing fails.
    char why[512] = {};
    std::memset(why, 'x', sizeof why);
    VMath_SaveError(why);
    EXPECT_STREQ(why, "");
    ASSERT_EQ(mkfifo(path("fifo.mat").c_str(), 0600), 0);
    // A FIFO target is refused, and the error text then names the path.
    EXPECT_FALSE(VMath_SaveMatlabFile(data, path("fifo.mat").c_str(), "A", 3, 4, 1, kClassDouble, kTypeDouble));
    VMath_SaveError(why);
    EXPECT_EQ(std::string(why), "'" + path("fifo.mat") + "' is not a regular file");
}

// A new file gets what any new file in its folder gets: with a default ACL on the folder, that
// ACL masked by the usual create mode (not by the umask), as a file made by touch.
TEST_F(MatFiles, ANewFileGetsTheFoldersDefaultAcl)
{
    // A default ACL: owner rw, user 12345 rw, group r, mask rw, others none.
    std::string acl;
    // Appends v as the given number of little-endian bytes.
    const auto put = [&](uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            acl.push_back(char((v >> (8 * i)) & 0xFF));
    };
    put(2, 4); // version
    const uint32_t none = 0xFFFFFFFFu;
    const uint32_t entries[][3] = {
        {0x01, 6, none}, {0x02, 6, 12345}, {0x04, 4, none}, {0x10, 6, none}, {0x20, 0, none}};
    for (const auto& e : entries) {
        put(e[0], 2);
        put(e[1], 2);
        put(e[2], 4);
    }
    const std::string folder = path("acl");
    fs::create_directories(folder);
    // On a filesystem without ACL support the test is skipped.
    if (setxattr(folder.c_str(), "system.posix_acl_default", acl.data(), acl.size(), 0) != 0)
        GTEST_SKIP() << "no ACLs on " << folder << ": " << std::strerror(errno);
    // A default ACL on the folder replaces the umask for files created in it, so the touched file
    // shows what any new file there gets.
    const mode_t oldMask = umask(022); // a umask that would take the group's write
    // Created with mode 0666, as touch does.
    const int touched = open((folder + "/touched.mat").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
    ASSERT_GE(touched, 0);
    close(touched);
    const bool saved =
        VMath_SaveMatlabFile(data, (folder + "/saved.mat").c_str(), "A", 3, 4, 1, kClassDouble, kTypeDouble);
    // The umask is restored before the ASSERT, so an early exit cannot leave it changed.
    umask(oldMask);
    ASSERT_TRUE(saved);
    const auto state = [](const std::string& p) {
        struct stat st {};
        stat(p.c_str(), &st);
        char value[256] = {};
        // The access ACL the new file got from the folder's default.
        const ssize_t n = getxattr(p.c_str(), "system.posix_acl_access", value, sizeof value);
        return std::to_string(st.st_mode & 07777) + " " + std::string(value, size_t(std::max<ssize_t>(n, 0)));
    };
    // The saved file must match the touched one in both permission bits and access ACL.
    EXPECT_EQ(state(folder + "/saved.mat"), state(folder + "/touched.mat"));
}
