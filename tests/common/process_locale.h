#pragma once
// The process locale (setlocale) for the tests that prove that numbers do not depend on it.
// The glibc locales are generated once into the build folder from the sources of Debian's
// `locales` package (localedef) and found through LOCPATH, so no locale needs to be installed
// on the machine. No Qt here: the math library's tests use it too.
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace loctest {

inline std::string localeCache() { return std::string(QX_BIN_DIR) + "/../test-locales"; }

inline bool isDir(const std::string& p)
{
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

inline std::string shellQuoted(const std::string& s)
{
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Generates `name` ("de_DE", "ps_AF") as a UTF-8 locale into the cache; true when it is there.
inline bool generate(const std::string& name)
{
    const std::string cache = localeCache();
    const std::string target = cache + "/" + name + ".utf8"; // glibc's normalised codeset name
    if (isDir(target))
        return true;
    ::mkdir(cache.c_str(), 0755);
    // Into a folder of its own first, then renamed: test programs running at the same time
    // never see half a locale.
    std::string tmp = cache + "/tmp.XXXXXX";
    if (!::mkdtemp(tmp.data()))
        return false;
    const std::string cmd = "localedef -i " + shellQuoted(name) + " -f UTF-8 " +
                            shellQuoted(tmp + "/" + name + ".utf8") + " >/dev/null 2>&1";
    (void)std::system(cmd.c_str());
    if (std::rename((tmp + "/" + name + ".utf8").c_str(), target.c_str()) != 0 && errno != EEXIST &&
        errno != ENOTEMPTY) {
        (void)std::system(("rm -rf " + shellQuoted(tmp)).c_str());
        return false;
    }
    (void)std::system(("rm -rf " + shellQuoted(tmp)).c_str());
    return isDir(target);
}

// Makes `name` the process locale for every category while it lives ("C" needs nothing);
// ok() tells whether it took.
class ScopedProcessLocale {
public:
    explicit ScopedProcessLocale(const std::string& name)
    {
        const char* cur = std::setlocale(LC_ALL, nullptr);
        prev_ = cur ? cur : "C";
        if (name != "C" && generate(name))
            ::setenv("LOCPATH", localeCache().c_str(), 1);
        ok_ = std::setlocale(LC_ALL, name == "C" ? "C" : (name + ".UTF-8").c_str()) != nullptr;
    }
    ~ScopedProcessLocale() { std::setlocale(LC_ALL, prev_.c_str()); }
    ScopedProcessLocale(const ScopedProcessLocale&) = delete;
    ScopedProcessLocale& operator=(const ScopedProcessLocale&) = delete;
    bool ok() const { return ok_; }

private:
    std::string prev_;
    bool ok_ = false;
};

} // namespace loctest
