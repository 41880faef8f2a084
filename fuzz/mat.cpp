// The math library's MAT loader on any file, with every load type and two variable names.
// A load that succeeds is repeated into a buffer of exactly the size that the variable's header
// states, so that any write beyond it is caught; an unsupported type must leave the buffer alone.
#include "fuzz_util.h"
#include "zozaze_math.h"

#include <matio.h>
#include <sys/mman.h>

#include <cstring>
#include <initializer_list>
#include <memory>

namespace {

void check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "MAT load: %s\n", what);
        std::abort();
    }
}

size_t elementSize(unsigned char t)
{
    switch (t) {
    case 1:
    case 2: return 1;
    case 3:
    case 4: return 2;
    case 5:
    case 6:
    case 7: return 4;
    case 9: return 8;
    default: return 0;
    }
}

// Bytes the header of varName states (two dimensions, times the third for rank 3). Only
// called on a file that the library has just loaded from, with the same matio calls.
size_t statedBytes(const char* file, const char* varName, size_t elem)
{
    mat_t* mat = Mat_Open(file, MAT_ACC_RDONLY);
    check(mat != nullptr, "a loaded file opens again");
    matvar_t* v = Mat_VarReadInfo(mat, varName);
    check(v && v->rank >= 2, "a loaded variable has a header");
    size_t n = v->dims[0] * v->dims[1] * (v->rank == 3 ? v->dims[2] : 1) * elem;
    Mat_VarFree(v);
    Mat_Close(mat);
    return n;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static qxfuzz::ScratchFile in("in.mat");
    const char* file = in.write(data, size).c_str();

    // The library bounds a copy by the file's size (compressed data: about a thousandfold);
    // the first load of each request goes into a reserved area that large.
    const size_t area = size * 8 * 1100 + 4096;
    void* big = mmap(nullptr, area, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    check(big != MAP_FAILED, "scratch area");

    for (const char* varName : {"x", "y"}) {
        for (unsigned char t = 1; t <= 10; ++t) {
            const size_t elem = elementSize(t);
            if (elem == 0) {
                unsigned char guard[16];
                std::memset(guard, 0xA5, sizeof guard);
                check(!VMath_LoadMatlabFile(file, varName, guard, t), "an unsupported type fails");
                for (unsigned char b : guard)
                    check(b == 0xA5, "an unsupported type leaves the buffer alone");
                continue;
            }
            if (!VMath_LoadMatlabFile(file, varName, big, t))
                continue;
            const size_t n = statedBytes(file, varName, elem);
            // new[] of 0 bytes still gives a distinct pointer; ASan reports any byte written to it
            std::unique_ptr<unsigned char[]> exact(new unsigned char[n]);
            check(VMath_LoadMatlabFile(file, varName, exact.get(), t), "a load repeats");
            check(n == 0 || std::memcmp(exact.get(), big, n) == 0, "a load repeats the same data");
        }
    }
    munmap(big, area);
    return 0;
}
