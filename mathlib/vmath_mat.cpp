// MAT-file load and save over libmatio (Level 5, uncompressed) and the version text.
#include "zozaze_math.h"

#include <matio.h>

#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <stdexcept>
#include <string>

namespace {

// Element size and the matching array class of a load type code; 0 when unsupported.
size_t elementSize(unsigned char matType, matio_classes* cls)
{
    switch (matType) {
    case MAT_T_INT8: *cls = MAT_C_INT8; return 1;
    case MAT_T_UINT8: *cls = MAT_C_UINT8; return 1;
    case MAT_T_INT16: *cls = MAT_C_INT16; return 2;
    case MAT_T_UINT16: *cls = MAT_C_UINT16; return 2;
    case MAT_T_INT32: *cls = MAT_C_INT32; return 4;
    case MAT_T_UINT32: *cls = MAT_C_UINT32; return 4;
    case MAT_T_SINGLE: *cls = MAT_C_SINGLE; return 4;
    case MAT_T_DOUBLE: *cls = MAT_C_DOUBLE; return 8;
    default: return 0;
    }
}

bool mulOk(size_t a, size_t b, size_t* r)
{
    return !__builtin_mul_overflow(a, b, r);
}

// Elements the load copies: both first dimensions, times the third for rank 3 (a higher
// rank contributes its first two dimensions only). False when the header does not fit.
bool elementCount(const matvar_t* v, size_t* count)
{
    if (!v->dims || v->rank < 2)
        return false;
    size_t n = 0;
    if (!mulOk(v->dims[0], v->dims[1], &n))
        return false;
    if (v->rank == 3 && !mulOk(n, v->dims[2], &n))
        return false;
    // All dimensions together must not overflow either, or the variable cannot be real.
    size_t all = 1;
    for (int i = 0; i < v->rank; ++i)
        if (!mulOk(all, v->dims[i], &all))
            return false;
    *count = n;
    return true;
}

// The variable's header matches the request: class, real, rank, and an element count that
// the file can plausibly hold (an uncompressed element takes at least one byte on disk;
// compressed data expands at most about a thousandfold).
bool headerFits(const matvar_t* v, matio_classes cls, size_t elem, size_t fileSize, size_t* bytes)
{
    if (!v || v->class_type != cls || v->isComplex)
        return false;
    size_t count = 0;
    if (!elementCount(v, &count) || !mulOk(count, elem, bytes))
        return false;
    size_t all = 1;
    for (int i = 0; i < v->rank; ++i)
        all *= v->dims[i];
    const size_t limit = v->compression == MAT_COMPRESSION_NONE ? fileSize : fileSize * 1100;
    return all <= limit;
}

// Level-5 file structure: a 128-byte header, then data elements whose tags state their
// sizes. Every element must lie inside the file; libmatio would otherwise hand back a
// variable whose data was cut short.
bool level5Intact(const char* fileName, size_t fileSize)
{
    std::FILE* f = std::fopen(fileName, "rb");
    if (!f)
        return false;
    unsigned char head[128];
    bool ok = std::fread(head, 1, sizeof head, f) == sizeof head;
    const bool swap = ok && head[126] == 'M' && head[127] == 'I';
    ok = ok && (swap || (head[126] == 'I' && head[127] == 'M'));
    auto u32 = [swap](const unsigned char* b) {
        return swap ? (uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3])
                    : (uint32_t(b[3]) << 24 | uint32_t(b[2]) << 16 | uint32_t(b[1]) << 8 | b[0]);
    };
    size_t offset = sizeof head;
    while (ok && offset + 8 <= fileSize) {
        unsigned char tag[8];
        ok = std::fseek(f, long(offset), SEEK_SET) == 0 && std::fread(tag, 1, 8, f) == 8;
        if (!ok)
            break;
        const uint32_t type = u32(tag);
        // A small element packs up to four bytes into its tag.
        const size_t size = (type >> 16) != 0 ? 0 : size_t(u32(tag + 4));
        ok = size <= fileSize - offset - 8;
        offset += 8 + size;
    }
    std::fclose(f);
    return ok;
}

struct MatFile {
    mat_t* mat = nullptr;
    ~MatFile()
    {
        if (mat)
            Mat_Close(mat);
    }
};

struct MatVar {
    matvar_t* var = nullptr;
    ~MatVar()
    {
        if (var)
            Mat_VarFree(var);
    }
};

bool saveClassOk(int c)
{
    return c == MAT_C_CHAR || (c >= MAT_C_DOUBLE && c <= MAT_C_UINT64);
}

bool saveTypeOk(int t)
{
    return (t >= MAT_T_INT8 && t <= MAT_T_SINGLE) || t == MAT_T_DOUBLE || t == MAT_T_INT64 ||
           t == MAT_T_UINT64 || (t >= MAT_T_UTF8 && t <= MAT_T_UTF32);
}

} // namespace

extern "C" {

bool VMath_LoadMatlabFile(const char* fileName, const char* varName, void* pDst, unsigned char matType)
{
    matio_classes cls = MAT_C_EMPTY;
    const size_t elem = elementSize(matType, &cls);
    if (elem == 0 || !fileName || !varName || !pDst)
        return false;
    struct stat st {};
    if (stat(fileName, &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    const size_t fileSize = size_t(st.st_size);

    if (!level5Intact(fileName, fileSize))
        return false;
    MatFile f;
    f.mat = Mat_Open(fileName, MAT_ACC_RDONLY);
    if (!f.mat || Mat_GetVersion(f.mat) != MAT_FT_MAT5)
        return false;
    size_t bytes = 0;
    {
        // Header first, so that a variable of the wrong kind is never read in.
        MatVar info;
        info.var = Mat_VarReadInfo(f.mat, varName);
        if (!headerFits(info.var, cls, elem, fileSize, &bytes))
            return false;
    }
    MatVar v;
    v.var = Mat_VarRead(f.mat, varName);
    size_t again = 0;
    if (!headerFits(v.var, cls, elem, fileSize, &again) || again != bytes)
        return false;
    if (bytes == 0)
        return true;
    // The data read must be of the requested type and hold every byte that is copied.
    if (!v.var->data || v.var->data_type != matio_types(matType) || size_t(v.var->data_size) != elem ||
        v.var->nbytes < bytes)
        return false;
    std::memcpy(pDst, v.var->data, bytes);
    return true;
}

bool VMath_SaveMatlabFile(const void* pData, const char* fileName, const char* varName, size_t dim0,
                          size_t dim1, size_t dim2, int matClass, int matType)
{
    const std::string file = fileName ? fileName : "";
    MatFile f;
    if (fileName)
        f.mat = Mat_CreateVer(fileName, nullptr, MAT_FT_MAT5);
    if (!f.mat)
        throw std::invalid_argument("Error opening '" + file + "' file.");

    size_t dims[3] = {dim0, dim1, dim2};
    const int rank = dim2 > 1 ? 3 : 2;
    size_t count = 0, bytes = 0;
    const bool sizeOk = saveTypeOk(matType) && mulOk(dim0, dim1, &count) &&
                        (rank == 2 || mulOk(count, dim2, &count)) &&
                        mulOk(count, Mat_SizeOf(matio_types(matType)), &bytes);
    MatVar v;
    if (varName && saveClassOk(matClass) && sizeOk && (pData || bytes == 0))
        v.var = Mat_VarCreate(varName, matio_classes(matClass), matio_types(matType), rank, dims,
                              const_cast<void*>(pData), 0);
    if (!v.var)
        throw std::invalid_argument("Error creating '" + std::string(varName ? varName : "") +
                                    "' variable for saving in '" + file + "' file.");
    const int written = Mat_VarWrite(f.mat, v.var, MAT_COMPRESSION_NONE);
    Mat_VarFree(v.var);
    v.var = nullptr;
    const int closed = Mat_Close(f.mat);
    f.mat = nullptr;
    return written == 0 && closed == 0;
}

void VMath_Version(char* pBuf)
{
    if (!pBuf)
        return;
    char text[512] = {};
    std::string path;
    Dl_info info {};
    if (dladdr(reinterpret_cast<void*>(&VMath_Version), &info) != 0 && info.dli_fname)
        path = info.dli_fname;
    std::string name = path;
    const size_t slash = name.find_last_of('/');
    if (slash != std::string::npos)
        name = name.substr(slash + 1);
    if (name.empty())
        name = "libZozazeMath.so";
    // The file's last change in local time; all zero when the file cannot be examined.
    struct tm t {};
    int year = 0, month = 0;
    struct stat st {};
    if (!path.empty() && stat(path.c_str(), &st) == 0 && localtime_r(&st.st_mtime, &t)) {
        year = t.tm_year + 1900;
        month = t.tm_mon + 1;
    } else {
        t = tm {};
    }
    std::snprintf(text, sizeof text,
                  "Zozaze Mathematics Library '%s' Version: 1.1 Created on: %02d-%02d-%d %02d:%02d:%02d",
                  name.c_str(), t.tm_mday, month, year, t.tm_hour, t.tm_min, t.tm_sec);
    std::memcpy(pBuf, text, sizeof text);
}

} // extern "C"
