// MAT-file load and save over libmatio (Level 5, uncompressed) and the version text.
#include "zozaze_math.h"

#include <matio.h>

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Element size of a load type code; 0 when unsupported.
size_t elementSize(unsigned char matType)
{
    switch (matType) {
    case MAT_T_INT8:
    case MAT_T_UINT8: return 1;
    case MAT_T_INT16:
    case MAT_T_UINT16: return 2;
    case MAT_T_INT32:
    case MAT_T_UINT32:
    case MAT_T_SINGLE: return 4;
    case MAT_T_DOUBLE: return 8;
    default: return 0;
    }
}

// Classes whose data is one plain block of elements: the numeric classes and characters. The
// load copies their bytes whatever the class and type (a uint8 variable loads as int8, a
// single as int32), as long as the data holds every byte copied.
bool loadableClass(matio_classes c) { return c == MAT_C_CHAR || (c >= MAT_C_DOUBLE && c <= MAT_C_UINT64); }

bool mulOk(size_t a, size_t b, size_t* r) { return !__builtin_mul_overflow(a, b, r); }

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

// The variable's header fits the request: a real numeric or character array (not sparse,
// complex, cell or structure), and an element count that the file can plausibly hold (an
// uncompressed element takes at least one byte on disk; compressed data expands at most about
// a thousandfold).
bool headerFits(const matvar_t* v, size_t elem, size_t fileSize, size_t* bytes)
{
    if (!v || !loadableClass(v->class_type) || v->isComplex)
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

// Level-5 file structure, checked before libmatio sees the file, because libmatio allocates
// what the file's tags state: a 128-byte header (version 0x0100, byte-order mark), then data
// elements whose tags give their sizes. Every element must lie inside the one that holds it,
// compressed elements included (inflated as a stream, nothing kept); dimensions are never
// negative and a cell or structure states no more elements than its bytes can hold; nesting is
// bounded; no variable is a function handle. A file that fails is not a MAT file this library
// reads.
constexpr uint32_t miINT8 = 1, miINT32 = 5, miUINT32 = 6, miMATRIX = 14, miCOMPRESSED = 15;
constexpr int kMaxNesting = 32;
// zlib inflates at most about 1032:1; more output than this is not a zlib stream.
constexpr uint64_t kMaxInflateRatio = 1100;

// Bytes of the file or of an inflated element, read in order.
class Source {
public:
    virtual ~Source() = default;
    virtual bool read(void* p, size_t n) = 0;
    virtual bool skip(uint64_t n) = 0;
};

// The file read in blocks: skipping within the block costs no system call, so that a long
// run of empty elements (a file padded with zeros) is walked at the speed of reading.
class FileSource final : public Source {
public:
    FileSource(int fd, uint64_t offset, uint64_t left) : fd_(fd), pos_(offset), left_(left) {}
    bool read(void* p, size_t n) override
    {
        if (n > left_)
            return false;
        unsigned char* out = static_cast<unsigned char*>(p);
        left_ -= n;
        while (n > 0) {
            if (at_ == end_ && !fill())
                return false;
            const size_t take = std::min(n, end_ - at_);
            std::memcpy(out, buf_ + at_, take);
            at_ += take;
            out += take;
            n -= take;
        }
        return true;
    }
    bool skip(uint64_t n) override
    {
        if (n > left_)
            return false;
        left_ -= n;
        const uint64_t inBuffer = std::min<uint64_t>(n, end_ - at_);
        at_ += size_t(inBuffer);
        pos_ += n - inBuffer; // beyond the block: the next fill reads from there
        return true;
    }

private:
    bool fill()
    {
        ssize_t got;
        do
            got = ::pread(fd_, buf_, sizeof buf_, off_t(pos_));
        while (got < 0 && errno == EINTR);
        if (got <= 0)
            return false;
        pos_ += uint64_t(got);
        at_ = 0;
        end_ = size_t(got);
        return true;
    }

    int fd_;
    uint64_t pos_;  // file position of the byte after the block
    uint64_t left_; // bytes that may still be read or skipped
    unsigned char buf_[64 * 1024];
    size_t at_ = 0, end_ = 0;
};

class InflateSource final : public Source {
public:
    InflateSource(Source& in, uint64_t compressed)
        : in_(in), inLeft_(compressed), outLeft_(compressed * kMaxInflateRatio)
    {
        ok_ = inflateInit(&z_) == Z_OK;
    }
    ~InflateSource() override
    {
        if (ok_)
            inflateEnd(&z_);
    }
    bool read(void* p, size_t n) override
    {
        unsigned char* out = static_cast<unsigned char*>(p);
        while (n > 0) {
            const size_t chunk = std::min(n, size_t(1) << 20);
            if (!produce(out, chunk))
                return false;
            out += chunk;
            n -= chunk;
        }
        return true;
    }
    // Compressed bytes not yet taken from the file.
    uint64_t unread() const { return inLeft_; }
    bool skip(uint64_t n) override
    {
        unsigned char sink[4096];
        while (n > 0) {
            const size_t chunk = size_t(std::min<uint64_t>(n, sizeof sink));
            if (!produce(sink, chunk))
                return false;
            n -= chunk;
        }
        return true;
    }

private:
    // Exactly n bytes of output, n <= 1 MiB.
    bool produce(unsigned char* out, size_t n)
    {
        if (!ok_ || n > outLeft_)
            return false;
        z_.next_out = out;
        z_.avail_out = uInt(n);
        while (z_.avail_out > 0) {
            if (z_.avail_in == 0) {
                const size_t take = size_t(std::min<uint64_t>(inLeft_, sizeof buf_));
                if (take == 0 || !in_.read(buf_, take))
                    return false;
                inLeft_ -= take;
                z_.next_in = buf_;
                z_.avail_in = uInt(take);
            }
            const int r = inflate(&z_, Z_NO_FLUSH);
            if (r == Z_STREAM_END && z_.avail_out > 0)
                return false;
            if (r != Z_OK && r != Z_STREAM_END)
                return false;
        }
        outLeft_ -= n;
        return true;
    }

    Source& in_;
    uint64_t inLeft_;
    uint64_t outLeft_;
    z_stream z_{};
    unsigned char buf_[4096];
    bool ok_ = false;
};

struct Tag {
    uint32_t type = 0;
    uint32_t size = 0;
    bool small = false;         // the data (up to 4 bytes) lies in the tag itself
    unsigned char data[4] = {}; // data of a small element
};

// Walks the elements the way libmatio reads them, so that what it allocates is bounded by
// bytes that are really there.
class Level5Walker {
public:
    explicit Level5Walker(bool swap) : swap_(swap) {}

    // The file's body: arrays, compressed arrays and other elements one after another.
    bool body(Source& s, uint64_t len)
    {
        while (len >= 8) {
            Tag t;
            if (!tag(s, len, t))
                return false;
            if (t.small)
                continue;
            len -= t.size; // top-level elements carry no padding
            if (t.type == miMATRIX) {
                uint64_t inner = t.size;
                if (inner == 0 || !matrix(s, inner, 0) || !s.skip(inner))
                    return false;
            } else if (t.type == miCOMPRESSED) {
                // One array, deflated.
                InflateSource z(s, t.size);
                uint64_t out = uint64_t(t.size) * kMaxInflateRatio;
                Tag m;
                if (!tag(z, out, m) || m.small || m.type != miMATRIX || m.size == 0)
                    return false;
                uint64_t inner = m.size;
                if (!matrix(z, inner, 0) || !s.skip(z.unread()))
                    return false;
            } else if (!s.skip(t.size)) {
                return false;
            }
        }
        return true;
    }

private:
    uint32_t u32(const unsigned char* b) const
    {
        return swap_ ? (uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3])
                     : (uint32_t(b[3]) << 24 | uint32_t(b[2]) << 16 | uint32_t(b[1]) << 8 | b[0]);
    }

    // A tag inside `left` bytes, whose data must fit there as well.
    bool tag(Source& s, uint64_t& left, Tag& t) const
    {
        unsigned char b[8];
        if (left < 8 || !s.read(b, 8))
            return false;
        left -= 8;
        const uint32_t w = u32(b);
        t.small = (w >> 16) != 0;
        if (t.small) {
            t.type = w & 0xFFFF;
            t.size = w >> 16;
            std::memcpy(t.data, b + 4, 4);
            return t.size <= 4;
        }
        t.type = w;
        t.size = u32(b + 4);
        return t.size <= left;
    }

    // An element's data and its padding to 8 bytes (the padding may be cut off at the end).
    // `left` still counts the alreadyRead bytes of the data that the caller took itself.
    static bool skipData(Source& s, uint64_t& left, const Tag& t, uint64_t alreadyRead = 0)
    {
        if (t.small)
            return true;
        const uint64_t padded = std::min<uint64_t>((uint64_t(t.size) + 7) & ~uint64_t(7), left);
        left -= padded;
        return s.skip(padded - alreadyRead);
    }

    // The content of one array in `left` bytes; what it does not read stays in `left`.
    bool matrix(Source& s, uint64_t& left, int depth)
    {
        if (depth >= kMaxNesting)
            return false;
        if (left == 0)
            return depth > 0; // an empty cell or field
        // Array flags: exactly two words.
        Tag t;
        unsigned char flags[8];
        if (!tag(s, left, t) || t.small || t.type != miUINT32 || t.size != 8 || !s.read(flags, 8))
            return false;
        left -= 8;
        const uint32_t cls = u32(flags) & 0xFF;
        // libmatio reads the elements after a function handle as its parts and never frees
        // them; such a file holds nothing this library loads.
        if (depth == 0 && cls == MAT_C_FUNCTION)
            return false;

        // Dimensions: at least two, none negative, a product that fits.
        if (!tag(s, left, t) || t.small || t.type != miINT32 || t.size < 8 || t.size % 4 != 0)
            return false;
        uint64_t count = 1;
        for (uint32_t i = 0; i < t.size / 4; ++i) {
            unsigned char d[4];
            if (!s.read(d, 4))
                return false;
            const int32_t dim = int32_t(u32(d));
            if (dim < 0 || __builtin_mul_overflow(count, uint64_t(dim), &count))
                return false;
        }
        if (!skipData(s, left, t, t.size))
            return false;

        // Name.
        if (!tag(s, left, t) || t.type != miINT8 || !skipData(s, left, t))
            return false;

        uint64_t children = 0;
        if (cls == MAT_C_CELL) {
            children = count;
        } else if (cls == MAT_C_STRUCT || cls == MAT_C_OBJECT) {
            if (cls == MAT_C_OBJECT && (!tag(s, left, t) || t.type != miINT8 || !skipData(s, left, t)))
                return false; // class name
            // Length of each field name: a small element, as libmatio reads it.
            if (!tag(s, left, t) || !t.small || t.type != miINT32 || t.size != 4)
                return false;
            const uint32_t nameLen = u32(t.data);
            if (!tag(s, left, t) || t.type != miINT8)
                return false;
            const uint64_t fields = nameLen == 0 ? 0 : t.size / nameLen;
            if (!skipData(s, left, t) || __builtin_mul_overflow(count, fields, &children))
                return false;
        } else {
            // Numeric, character, logical and sparse arrays: their data elements must fit.
            while (left >= 8) {
                if (!tag(s, left, t) || !skipData(s, left, t))
                    return false;
            }
            return true;
        }
        // Each cell or field is an array of its own, at least a tag.
        if (children > left / 8)
            return false;
        for (uint64_t i = 0; i < children; ++i) {
            if (!tag(s, left, t) || t.small || t.type != miMATRIX)
                return false;
            uint64_t inner = t.size;
            left -= inner;
            if (!matrix(s, inner, depth + 1) || !s.skip(inner))
                return false;
        }
        return true;
    }

    bool swap_;
};

bool level5Intact(const char* fileName, size_t fileSize)
{
    const int fd = ::open(fileName, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    unsigned char head[128];
    bool ok = fileSize >= sizeof head && ::pread(fd, head, sizeof head, 0) == ssize_t(sizeof head);
    const bool swap = ok && head[126] == 'M' && head[127] == 'I';
    ok = ok && (swap || (head[126] == 'I' && head[127] == 'M'));
    // Version 0x0100 only: a 7.3 file is an HDF5 file, which this library does not read.
    ok = ok && (swap ? (head[124] == 0x01 && head[125] == 0x00) : (head[124] == 0x00 && head[125] == 0x01));
    if (ok) {
        auto src = std::make_unique<FileSource>(fd, sizeof head, fileSize - sizeof head);
        ok = Level5Walker(swap).body(*src, fileSize - sizeof head);
    }
    ::close(fd);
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

// The saved file as the load sees it: a whole Level-5 file holding varName with the class,
// rank and dimensions written.
bool readsBack(const char* fileName, const char* varName, int matClass, int rank, const size_t* dims)
{
    struct stat st {};
    if (stat(fileName, &st) != 0 || !S_ISREG(st.st_mode) || !level5Intact(fileName, size_t(st.st_size)))
        return false;
    MatFile f;
    f.mat = Mat_Open(fileName, MAT_ACC_RDONLY);
    if (!f.mat)
        return false;
    MatVar info;
    info.var = Mat_VarReadInfo(f.mat, varName);
    if (!info.var || info.var->class_type != matio_classes(matClass) || info.var->rank != rank || !info.var->dims)
        return false;
    for (int i = 0; i < rank; ++i)
        if (info.var->dims[i] != dims[i])
            return false;
    return true;
}

// The library file's full path, resolved when the library is loaded: a library loaded by a
// relative path stays findable after the process changes its folder.
char g_libraryPath[PATH_MAX] = {};

__attribute__((constructor)) void resolveLibraryPath()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&resolveLibraryPath), &info) == 0 || !info.dli_fname)
        return;
    char full[PATH_MAX];
    if (realpath(info.dli_fname, full))
        std::snprintf(g_libraryPath, sizeof g_libraryPath, "%s", full);
}

// The temporary files of a save to target are named for it: "." + the target's name (cut to
// leave room) + ".vmsave-" + 6 letters or digits, beside it. Each is locked while its save
// runs, so that one a killed save left is known by its name and by its lock being free.
constexpr char kTempMark[] = ".vmsave-";
constexpr size_t kTempTail = 6;

std::string tempPrefix(const std::string& target)
{
    const size_t slash = target.find_last_of('/');
    const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    const size_t room = 255 - 1 - (sizeof kTempMark - 1) - kTempTail;
    if (name.size() > room)
        name.resize(room); // bytes: a cut character only makes the name less readable
    return folder + "." + name + kTempMark;
}

bool isTempOf(const std::string& prefixName, const char* entry)
{
    const size_t n = std::strlen(entry);
    if (n != prefixName.size() + kTempTail || std::strncmp(entry, prefixName.c_str(), prefixName.size()) != 0)
        return false;
    for (size_t i = prefixName.size(); i < n; ++i)
        if (!std::isalnum(static_cast<unsigned char>(entry[i])))
            return false;
    return true;
}

// Removes what earlier saves to target that never ended (the process killed) left beside it:
// its temporary files that are this user's and that no running save holds.
void removeStaleTemps(const std::string& target)
{
    const std::string prefix = tempPrefix(target);
    const size_t slash = prefix.find_last_of('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : prefix.substr(0, slash);
    const std::string prefixName = slash == std::string::npos ? prefix : prefix.substr(slash + 1);
    DIR* d = ::opendir(folder.c_str());
    if (!d)
        return;
    while (const dirent* e = ::readdir(d)) {
        if (!isTempOf(prefixName, e->d_name))
            continue;
        const std::string path = folder + "/" + e->d_name;
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0)
            continue;
        struct stat st {};
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0)
            ::unlink(path.c_str());
        ::close(fd);
    }
    ::closedir(d);
}

// A temporary file beside target (libmatio truncates the file it creates, so the old file
// is replaced only once the new one is whole), locked through lockFd as long as that is open.
// A file that replaces one is the saver's alone until it gets the old one's mode; a new file is
// made as any new file there (the umask or the folder's default ACL give its mode). Empty when
// none can be made.
std::string tempBeside(const std::string& target, bool newFile, int& lockFd)
{
    removeStaleTemps(target);
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    const std::string prefix = tempPrefix(target);
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned char random[kTempTail] = {};
        if (::getentropy(random, sizeof random) != 0)
            return {};
        std::string name = prefix;
        for (unsigned char r : random)
            name += kLetters[r % (sizeof kLetters - 1)];
        lockFd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, newFile ? 0666 : 0600);
        if (lockFd < 0) {
            if (errno == EEXIST)
                continue;
            return {};
        }
        if (::flock(lockFd, LOCK_EX) != 0) {
            ::unlink(name.c_str());
            ::close(lockFd);
            lockFd = -1;
            return {};
        }
        return name;
    }
    return {};
}

thread_local std::string g_saveError; // why the last save of this thread failed

bool saveFailed(const std::string& why, int err = 0)
{
    g_saveError = err ? why + ": " + std::strerror(err) : why;
    return false;
}

// The file a name stands for: a link is followed (also to a file not yet there), as the
// file the user means is the one it names.
bool followLinks(const std::string& name, std::string& file)
{
    file = name;
    for (int i = 0; i < 40; ++i) {
        struct stat ls {};
        if (::lstat(file.c_str(), &ls) != 0 || !S_ISLNK(ls.st_mode))
            return true;
        char to[PATH_MAX];
        const ssize_t n = ::readlink(file.c_str(), to, sizeof to - 1);
        if (n < 0)
            return saveFailed("the link '" + file + "' cannot be read", errno);
        const std::string next(to, size_t(n));
        const size_t slash = file.find_last_of('/');
        file = next.front() == '/' || slash == std::string::npos ? next : file.substr(0, slash + 1) + next;
    }
    return saveFailed("'" + name + "' is a chain of links", ELOOP);
}

// The extended attributes of a file (ACLs among them); false when they cannot be read.
bool attributes(int fd, const char* path, std::vector<std::string>& names)
{
    const ssize_t size = fd >= 0 ? ::flistxattr(fd, nullptr, 0) : ::listxattr(path, nullptr, 0);
    if (size < 0)
        return errno == ENOTSUP;
    std::string buf(size_t(size), '\0');
    const ssize_t n = fd >= 0 ? ::flistxattr(fd, buf.data(), buf.size()) : ::listxattr(path, buf.data(), buf.size());
    if (n < 0)
        return false;
    for (size_t at = 0; at < size_t(n);) {
        const size_t end = buf.find('\0', at);
        names.push_back(buf.substr(at, end - at));
        at = end == std::string::npos ? size_t(n) : end + 1;
    }
    return true;
}

// Gives the new file fd the old file's owner, group, attributes and mode; false when any of it
// is not permitted.
bool giveLike(int fd, const std::string& target, const struct stat& st)
{
    struct stat own {};
    if (::fstat(fd, &own) != 0)
        return false;
    if ((own.st_uid != st.st_uid || own.st_gid != st.st_gid) &&
        ::fchown(fd, own.st_uid == st.st_uid ? uid_t(-1) : st.st_uid,
                 own.st_gid == st.st_gid ? gid_t(-1) : st.st_gid) != 0)
        return false;
    std::vector<std::string> theirs, ours;
    if (!attributes(-1, target.c_str(), theirs) || !attributes(fd, nullptr, ours))
        return false;
    for (const std::string& n : ours) // what the new file got from its folder (a default ACL)
        if (std::find(theirs.begin(), theirs.end(), n) == theirs.end() && ::fremovexattr(fd, n.c_str()) != 0)
            return false;
    for (const std::string& n : theirs) {
        const ssize_t size = ::getxattr(target.c_str(), n.c_str(), nullptr, 0);
        if (size < 0)
            return false;
        std::string value(size_t(size), '\0');
        const ssize_t got = ::getxattr(target.c_str(), n.c_str(), value.data(), value.size());
        if (got < 0 || ::fsetxattr(fd, n.c_str(), value.data(), size_t(got), 0) != 0)
            return false;
    }
    return ::fchmod(fd, st.st_mode & 07777) == 0;
}

// The new text into the old file itself: its owner, group, mode, attributes and other names
// stay. Used where the new file cannot take them (another user's file, more than one name).
bool writeInPlace(int from, const std::string& target)
{
    const int to = ::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
    if (to < 0)
        return saveFailed("'" + target + "' cannot be written", errno);
    char buf[64 * 1024];
    off_t at = 0;
    bool ok = true;
    for (;;) {
        const ssize_t n = ::pread(from, buf, sizeof buf, at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        for (ssize_t done = 0; ok && done < n;) {
            const ssize_t w = ::pwrite(to, buf + done, size_t(n - done), at + done);
            if (w < 0 && errno == EINTR)
                continue;
            ok = w > 0;
            done += std::max<ssize_t>(w, 0);
        }
        if (!ok)
            break;
        at += n;
    }
    const int err = errno;
    ok = ok && ::ftruncate(to, at) == 0 && ::fsync(to) == 0;
    const int err2 = errno;
    ::close(to);
    return ok || saveFailed("'" + target + "' cannot be written", err ? err : err2);
}

// The temporary file to disk with the old file's owner, group, attributes and mode (a new file
// keeps what it was made with), then over target; where the new file cannot take what the old
// one has, its text is written into the old file.
bool replaceWith(const std::string& temp, const std::string& target)
{
    const int fd = ::open(temp.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return saveFailed("the new file cannot be opened", errno);
    struct stat st {};
    bool inPlace = false;
    if (::stat(target.c_str(), &st) == 0)
        inPlace = st.st_nlink > 1 || !giveLike(fd, target, st);
    const bool ok = ::fsync(fd) == 0;
    if (!ok) {
        const int err = errno;
        ::close(fd);
        return saveFailed("the new file cannot be written to disk", err);
    }
    if (inPlace) {
        const bool written = writeInPlace(fd, target);
        ::close(fd);
        return written;
    }
    ::close(fd);
    if (::rename(temp.c_str(), target.c_str()) != 0)
        return saveFailed("'" + target + "' cannot be replaced", errno);
    return true;
}

bool saveClassOk(int c) { return c == MAT_C_CHAR || (c >= MAT_C_DOUBLE && c <= MAT_C_UINT64); }

bool saveTypeOk(int t)
{
    return (t >= MAT_T_INT8 && t <= MAT_T_SINGLE) || t == MAT_T_DOUBLE || t == MAT_T_INT64 || t == MAT_T_UINT64 ||
           (t >= MAT_T_UTF8 && t <= MAT_T_UTF32);
}

} // namespace

extern "C" {

bool VMath_LoadMatlabFile(const char* fileName, const char* varName, void* pDst, unsigned char matType)
{
    const size_t elem = elementSize(matType);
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
        if (!headerFits(info.var, elem, fileSize, &bytes))
            return false;
    }
    MatVar v;
    v.var = Mat_VarRead(f.mat, varName);
    size_t again = 0;
    if (!headerFits(v.var, elem, fileSize, &again) || again != bytes)
        return false;
    if (bytes == 0)
        return true;
    // The data read must hold every byte that is copied (an int8 variable cannot fill doubles).
    if (!v.var->data || v.var->nbytes < bytes)
        return false;
    std::memcpy(pDst, v.var->data, bytes);
    return true;
}

bool VMath_SaveMatlabFile(const void* pData, const char* fileName, const char* varName, size_t dim0, size_t dim1,
                          size_t dim2, int matClass, int matType)
{
    g_saveError.clear();
    std::string file = fileName ? fileName : "";
    if (!file.empty() && !followLinks(fileName, file))
        return false;
    // Only a regular file is replaced (a FIFO or device is no file to save over).
    struct stat old {};
    const bool exists = !file.empty() && ::stat(file.c_str(), &old) == 0;
    if (exists && !S_ISREG(old.st_mode))
        return saveFailed("'" + file + "' is not a regular file");
    const bool writable = !exists || ::access(file.c_str(), W_OK) == 0;
    int lockFd = -1;
    const std::string temp = file.empty() || !writable ? std::string() : tempBeside(file, !exists, lockFd);
    // Removes the temporary file on every way out but the rename, and ends its lock.
    struct TempGuard {
        const std::string& name;
        int lockFd;
        ~TempGuard()
        {
            if (!name.empty())
                ::unlink(name.c_str());
            if (lockFd >= 0)
                ::close(lockFd);
        }
    } guard{temp, lockFd};
    MatFile f;
    if (!temp.empty())
        f.mat = Mat_CreateVer(temp.c_str(), nullptr, MAT_FT_MAT5);
    if (!f.mat)
        throw std::invalid_argument("Error opening '" + std::string(fileName ? fileName : "") + "' file.");

    size_t dims[3] = {dim0, dim1, dim2};
    const int rank = dim2 > 1 ? 3 : 2;
    size_t count = 0, bytes = 0;
    const bool sizeOk = saveTypeOk(matType) && mulOk(dim0, dim1, &count) && (rank == 2 || mulOk(count, dim2, &count)) &&
                        mulOk(count, Mat_SizeOf(matio_types(matType)), &bytes);
    MatVar v;
    if (varName && saveClassOk(matClass) && sizeOk && (pData || bytes == 0))
        v.var = Mat_VarCreate(varName, matio_classes(matClass), matio_types(matType), rank, dims,
                              const_cast<void*>(pData), 0);
    if (!v.var)
        throw std::invalid_argument("Error creating '" + std::string(varName ? varName : "") +
                                    "' variable for saving in '" + std::string(fileName) + "' file.");
    const int written = Mat_VarWrite(f.mat, v.var, MAT_COMPRESSION_NONE);
    Mat_VarFree(v.var);
    v.var = nullptr;
    const int closed = Mat_Close(f.mat);
    f.mat = nullptr;
    // libmatio does not report every failed write (a full disk, a file-size limit): the file
    // counts as saved only when it reads back whole with the variable as written.
    if (written != 0 || closed != 0 || !readsBack(temp.c_str(), varName, matClass, rank, dims))
        return saveFailed("the new file could not be written whole (a full disk?)");
    return replaceWith(temp, file);
}

void VMath_SaveError(char* pBuf)
{
    if (!pBuf)
        return;
    char text[512] = {};
    std::snprintf(text, sizeof text, "%s", g_saveError.c_str());
    std::memcpy(pBuf, text, sizeof text);
}

void VMath_Version(char* pBuf)
{
    if (!pBuf)
        return;
    char text[512] = {};
    const std::string path = g_libraryPath;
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
        t = tm{};
    }
    std::snprintf(text, sizeof text,
                  "Zozaze Mathematics Library '%s' Version: 1.1 Created on: %02d-%02d-%d %02d:%02d:%02d", name.c_str(),
                  t.tm_mday, month, year, t.tm_hour, t.tm_min, t.tm_sec);
    std::memcpy(pBuf, text, sizeof text);
}

} // extern "C"
