#pragma once
// Shared pieces of the fuzz targets: the readers under test take file names, so each input is
// written to one scratch file per process (in /dev/shm when there is one), removed at exit.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace qxfuzz {

class ScratchFile {
public:
    // QXFUZZ_SCRATCH names a folder of the run's own: the file then has the same path in every
    // run, so that a run with a fixed seed explores the same inputs (a path that differs, as
    // one with the process id, feeds different comparisons to the fuzzer).
    explicit ScratchFile(const char* suffix)
    {
        if (const char* own = std::getenv("QXFUZZ_SCRATCH")) {
            path_ = std::string(own) + "/" + suffix;
            return;
        }
        const char* tmp = std::getenv("TMPDIR");
        const char* dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : tmp ? tmp : "/tmp";
        path_ = std::string(dir) + "/qxfuzz_" + std::to_string(getpid()) + "_" + suffix;
    }
    ~ScratchFile() { std::remove(path_.c_str()); }
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    const std::string& path() const { return path_; }

    // Replaces the file's content; aborts when the scratch file cannot be written (a broken
    // harness must not look like a clean run).
    const std::string& write(const uint8_t* data, size_t size)
    {
        std::FILE* f = std::fopen(path_.c_str(), "wb");
        if (!f || (size > 0 && std::fwrite(data, 1, size, f) != size) || std::fclose(f) != 0) {
            std::perror(path_.c_str());
            std::abort();
        }
        return path_;
    }

private:
    std::string path_;
};

} // namespace qxfuzz
