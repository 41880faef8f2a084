#pragma once
// Runs a test case as an unprivileged user, so that file permissions count for real even when
// the tests run as root (as CI does): a forked child drops to uid and gid 65534 ("nobody")
// before the case runs. Run by another user, the child keeps that user. As root a case can also
// run as a given user with given supplementary groups (runAs).
#include <cstdio>
#include <grp.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <vector>

namespace asuser {

constexpr uid_t kNobody = 65534;

inline bool isRoot() { return ::geteuid() == 0; }
// The user the child runs as.
inline uid_t childUid() { return isRoot() ? kNobody : ::geteuid(); }
inline gid_t childGid() { return isRoot() ? gid_t(kNobody) : ::getegid(); }

// Exit codes of the child besides the case's own result.
constexpr int kCannotDrop = 120;
constexpr int kThrew = 121;

// A user to run as: ids and supplementary groups.
struct User {
    uid_t uid;
    gid_t gid;
    std::vector<gid_t> groups;
};

// In a child process: becomes user (only root can become another user). False when it cannot.
inline bool become(const User& user)
{
    return user.uid == ::geteuid() || (::setgroups(user.groups.size(), user.groups.data()) == 0 &&
                                       ::setgid(user.gid) == 0 && ::setuid(user.uid) == 0);
}

// Runs body() in a forked child as user (only root can become another user; the child then
// ends with kCannotDrop) and returns its result (0 = the case held), kCannotDrop, kThrew, or -1
// when the child did not end normally.
template <class F> int runAs(const User& user, F body)
{
    const pid_t pid = ::fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        if (!become(user))
            ::_exit(kCannotDrop);
        int rc = kThrew;
        try {
            rc = body();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "case as the unprivileged user threw: %s\n", e.what());
        } catch (...) {
            std::fputs("case as the unprivileged user threw\n", stderr);
        }
        ::_exit(rc);
    }
    int status = 0;
    pid_t r;
    do
        r = ::waitpid(pid, &status, 0);
    while (r < 0 && errno == EINTR);
    return r == pid && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs body() in a forked child as the unprivileged user; see runAs.
template <class F> int run(F body) { return runAs(User{childUid(), childGid(), {}}, body); }

} // namespace asuser
