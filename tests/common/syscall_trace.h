#pragma once
// Stops a case at its n-th system call: the case runs in a forked child that this process
// traces call by call (ptrace), and at the n-th call (counted from where the case begins) the
// child is killed, as a kill or a crash would end it there, or that call fails with an error
// without being run. Running n = 1, 2, ... until the case ends on its own visits every call.
// x86-64 only; available() is false elsewhere.
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <functional>
#include <fstream>
#include <set>
#include <string>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

namespace systrace {

enum class Stop { Kill, Fail };

struct Outcome {
    bool reached = false;  // the n-th call came (else the case ended before it)
    int exitCode = -1;     // the case's result when it ran to its end; -1 when killed
    long call = -1;        // the n-th call's number (SYS_...)
    std::string file;      // the file its first argument names as a descriptor, if any
    bool writable = false; // that descriptor is open for writing
};

inline bool available()
{
#if defined(__x86_64__)
    return true;
#else
    return false;
#endif
}

// The calls that write, sync, name, remove or give a file its owner, mode or attributes, and
// the reads of one: where a save can fail.
inline const std::set<long>& fileCalls()
{
    static const std::set<long> calls{
        SYS_openat,     SYS_open,      SYS_read,       SYS_pread64,   SYS_write,    SYS_pwrite64,  SYS_close,
        SYS_fsync,      SYS_fdatasync, SYS_ftruncate,  SYS_rename,    SYS_renameat, SYS_renameat2, SYS_unlink,
        SYS_unlinkat,   SYS_link,      SYS_linkat,     SYS_fchown,    SYS_fchmod,   SYS_fsetxattr, SYS_fremovexattr,
        SYS_flistxattr, SYS_fgetxattr, SYS_llistxattr, SYS_lgetxattr, SYS_flock,    SYS_lseek};
    return calls;
}

// The calls among them that change what is on disk: a kill anywhere else leaves what a kill at
// the next of these leaves.
inline const std::set<long>& changeCalls()
{
    static const std::set<long> calls{SYS_openat,       SYS_open,     SYS_write,     SYS_pwrite64, SYS_ftruncate,
                                      SYS_rename,       SYS_renameat, SYS_renameat2, SYS_unlink,   SYS_unlinkat,
                                      SYS_link,         SYS_linkat,   SYS_fchown,    SYS_fchmod,   SYS_fsetxattr,
                                      SYS_fremovexattr, SYS_mkdir};
    return calls;
}

namespace detail {

inline long peek(pid_t pid, size_t offset) { return ::ptrace(PTRACE_PEEKUSER, pid, offset, nullptr); }
inline void poke(pid_t pid, size_t offset, long value)
{
    ::ptrace(PTRACE_POKEUSER, pid, offset, reinterpret_cast<void*>(value));
}

// The file behind descriptor fd of process pid, and whether it is open for writing.
inline void describe(pid_t pid, long fd, Outcome& out)
{
    const std::string base = "/proc/" + std::to_string(pid);
    char path[4096];
    const ssize_t n = ::readlink((base + "/fd/" + std::to_string(fd)).c_str(), path, sizeof path);
    if (n <= 0)
        return;
    out.file.assign(path, size_t(n));
    std::ifstream info(base + "/fdinfo/" + std::to_string(fd));
    std::string key;
    unsigned long flags = 0;
    while (info >> key)
        if (key == "flags:" && info >> std::oct >> flags)
            break;
    out.writable = (flags & 3) != 0; // O_WRONLY or O_RDWR
}

inline int waitFor(pid_t pid)
{
    int status = 0;
    while (::waitpid(pid, &status, __WALL) < 0 && errno == EINTR) {
    }
    return status;
}

} // namespace detail

// The calls counted: those of the given numbers (all when none) that `on` accepts (given the
// call with the file its first argument names as a descriptor; any call when `on` is empty).
struct Calls {
    const std::set<long>* numbers = nullptr;
    std::function<bool(const Outcome& call)> on = {};
};

// Runs body() in a forked child (its result is the child's exit code) and stops it at its n-th
// counted system call (n >= 1): Stop::Kill kills it there, Stop::Fail makes that call return
// -err without running it and lets the case go on. prepare() runs in the child before the
// counting begins (false ends the child with 123).
inline Outcome run(const std::function<bool()>& prepare, const std::function<int()>& body, long n, Stop stop,
                   int err = EIO, const Calls& counted = {})
{
    Outcome out;
#if defined(__x86_64__)
    const pid_t pid = ::fork();
    if (pid < 0)
        return out;
    if (pid == 0) {
        if (!prepare())
            ::_exit(123);
        if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0)
            ::_exit(122);
        ::raise(SIGSTOP); // the case begins once the tracer is ready
        ::_exit(body());
    }
    int status = detail::waitFor(pid);
    if (!WIFSTOPPED(status)) {
        return out;
    }
    ::ptrace(PTRACE_SETOPTIONS, pid, nullptr, reinterpret_cast<void*>(PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL));
    long count = 0;
    bool inCall = false; // stops alternate: entry, exit
    bool failing = false;
    int signal = 0;
    for (;;) {
        ::ptrace(PTRACE_SYSCALL, pid, nullptr, reinterpret_cast<void*>(long(signal)));
        signal = 0;
        status = detail::waitFor(pid);
        if (WIFEXITED(status)) {
            out.exitCode = WEXITSTATUS(status);
            return out;
        }
        if (WIFSIGNALED(status))
            return out;
        if (!WIFSTOPPED(status))
            continue;
        if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
            signal = WSTOPSIG(status); // the child's own signal, passed on
            continue;
        }
        if (inCall) {
            inCall = false;
            if (failing) {
                detail::poke(pid, offsetof(user_regs_struct, rax), -long(err));
                failing = false;
            }
            continue;
        }
        inCall = true;
        const long nr = detail::peek(pid, offsetof(user_regs_struct, orig_rax));
        if (counted.numbers && !counted.numbers->count(nr))
            continue;
        Outcome call;
        detail::describe(pid, detail::peek(pid, offsetof(user_regs_struct, rdi)), call);
        call.call = nr;
        if (counted.on && !counted.on(call))
            continue;
        if (++count != n)
            continue;
        out = call;
        out.reached = true;
        out.call = nr;
        if (stop == Stop::Kill) {
            ::kill(pid, SIGKILL);
            status = detail::waitFor(pid);
            return out;
        }
        detail::poke(pid, offsetof(user_regs_struct, orig_rax), -1); // the call is not run
        failing = true;
    }
#else
    (void)prepare;
    (void)body;
    (void)n;
    (void)stop;
    (void)err;
    (void)counted;
    return out;
#endif
}

} // namespace systrace
