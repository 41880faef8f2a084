#pragma once
// What a file is besides its text: owner, group, mode, number of names and extended attributes
// (ACLs among them), for the tests that a save changes nothing of it; and the users that own
// and save files in those tests (as_user.h runs a case as one of them).
#include "as_user.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <gtest/gtest.h>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <ostream>
#include <string>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace filestate {

// Links followed.
struct FileState {
    uid_t uid = 0;
    gid_t gid = 0;
    mode_t mode = 0;
    nlink_t links = 0;
    std::map<std::string, std::string> attributes;
    bool operator==(const FileState&) const = default;
};

inline void PrintTo(const FileState& s, std::ostream* os)
{
    *os << s.uid << ':' << s.gid << " mode " << std::oct << s.mode << std::dec << ", " << s.links << " names,";
    for (const auto& [name, value] : s.attributes)
        *os << ' ' << name << " (" << value.size() << " bytes)";
}

inline FileState stateOf(const QString& path)
{
    FileState s;
    struct stat st {};
    const QByteArray p = QFile::encodeName(path);
    if (::stat(p.constData(), &st) != 0)
        return s;
    s = {st.st_uid, st.st_gid, st.st_mode & 07777, st.st_nlink, {}};
    char names[4096];
    const ssize_t n = ::listxattr(p.constData(), names, sizeof names);
    for (ssize_t i = 0; i < n; i += ssize_t(std::strlen(names + i)) + 1) {
        char value[4096];
        const ssize_t m = ::getxattr(p.constData(), names + i, value, sizeof value);
        s.attributes[names + i] = std::string(value, size_t(std::max<ssize_t>(m, 0)));
    }
    return s;
}

// Gives path (a link itself, not what it names) an owner, a group and a mode.
inline void give(const QString& path, uid_t uid, gid_t gid, mode_t mode)
{
    const QByteArray p = QFile::encodeName(path);
    ASSERT_EQ(::lchown(p.constData(), uid, gid), 0) << path.toStdString();
    ASSERT_EQ(::chmod(p.constData(), mode), 0) << path.toStdString();
}

constexpr uid_t kOtherUser = 65533; // owns a file: neither root nor the one who saves
constexpr gid_t kUsers = 100;       // a group that the one who saves is in
inline const asuser::User kRoot{0, 0, {}};
// Not the file's owner, in its group.
inline const asuser::User kMember{asuser::kNobody, asuser::kNobody, {kUsers}};
inline asuser::User self() { return {::geteuid(), ::getegid(), {}}; }
// The unprivileged user of as_user.h.
inline asuser::User child() { return {asuser::childUid(), asuser::childGid(), {}}; }

// True, and says so, when a case needs root (files of other users) and the tests do not run as
// root: the case is skipped.
inline bool skippedWithoutRoot(bool needsRoot, const char* name)
{
    if (!needsRoot || asuser::isRoot())
        return false;
    std::printf("skipped without root: %s\n", name);
    return true;
}

} // namespace filestate
