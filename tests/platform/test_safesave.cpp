// The one writer of users' files: the old file is replaced only by a whole new one; a save
// changes the file's text and nothing else (owner, group, mode, attributes, other names); a
// file that cannot be replaced so is written in place, and a kill at any point leaves the old
// or the new file, at the latest once the next start has put back what a cut-short write left.
#include "as_user.h"
#include "file_state.h"
#include "file_test_util.h"
#include "qx_log.h"
#include "qx_safesave.h"
#include "syscall_trace.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <csignal>
#include <cstring>
#include <functional>
#include <map>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

using filestate::child;
using filestate::FileState;
using filestate::give;
using filestate::kMember;
using filestate::kOtherUser;
using filestate::kRoot;
using filestate::kUsers;
using filestate::self;
using filestate::stateOf;

namespace {

QByteArray enc(const QString& path) { return QFile::encodeName(path); }

QStringList entries(const QString& dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// An access ACL: owner rw, user 12345 rw, group r, mask rw, others r.
QByteArray accessAcl()
{
    QByteArray acl;
    const auto put = [&](quint32 v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            acl.append(char((v >> (8 * i)) & 0xFF));
    };
    put(2, 4); // version
    const quint32 none = 0xFFFFFFFFu;
    const quint32 entries[][3] = {{0x01, 6, none}, {0x02, 6, 12345}, {0x04, 4, none}, {0x10, 6, none}, {0x20, 4, none}};
    for (const auto& e : entries) {
        put(e[0], 2);
        put(e[1], 2);
        put(e[2], 4);
    }
    return acl;
}

// Saves text through the writer in a child process as user; 0 when saved.
int saveAs(const asuser::User& user, const QString& file, const QByteArray& text)
{
    return asuser::runAs(user, [&] {
        QString why;
        if (qx::saveFile(file, text, &why))
            return 0;
        std::fprintf(stderr, "not saved: %s\n", qPrintable(why));
        return 1;
    });
}

} // namespace

TEST(SafeSave, ALinkedFileIsReplacedAndTheLinkStays)
{
    QTemporaryDir dir;
    const QString real = dir.filePath("real.ini"), link = dir.filePath("link.ini");
    filetest::writeAll(real, "old");
    ASSERT_TRUE(QFile::link(real, link));
    ASSERT_TRUE(qx::saveFile(link, "new"));
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(filetest::readAll(real), "new");
}

TEST(SafeSave, InPlaceInAReadOnlyFolderPutsTheOldBytesBackOnFailure)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath("prog");
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    const QString file = folder + "/quarvix.ini";
    const QByteArray old(3000, 'o');
    filetest::writeAll(file, old);
    const QByteArray path = QFile::encodeName(folder);
    if (asuser::isRoot()) {
        ASSERT_EQ(::chown(path.constData(), asuser::childUid(), asuser::childGid()), 0);
        ASSERT_EQ(::chown(QFile::encodeName(file).constData(), asuser::childUid(), asuser::childGid()), 0);
    }
    ASSERT_EQ(::chmod(path.constData(), 0555), 0);

    const int rc = asuser::run([&] {
        {
            filetest::FileSizeLimit full(4096);
            qx::SafeSave s(file);
            if (!s.open(true) || s.tempName() != file)
                return 1;
            if (s.write(QByteArray(8192, 'n')) && s.commit())
                return 2; // the disk cannot take it
        }
        if (filetest::readAll(file) != old)
            return 3;
        if (qx::SafeSave(file).open())
            return 4; // without in place nothing can be written beside the file
        qx::SafeSave s(file);
        if (!s.open(true) || !s.write("short") || !s.commit())
            return 5;
        if (filetest::readAll(file) != "short")
            return 6;
        return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot) ==
                       QStringList{"quarvix.ini"}
                   ? 0
                   : 7;
    });
    ::chmod(path.constData(), 0755);
    EXPECT_EQ(rc, 0);
}

// A failed save tells why in the user's terms; it never names the temporary file.
TEST(SafeSave, AFailureGivesTheReasonWithoutTheTemporaryFile)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("old.dat");
    filetest::writeAll(file, "old");
    QString why;
    {
        filetest::FileSizeLimit full(1024);
        EXPECT_FALSE(qx::saveFile(file, QByteArray(4096, 'n'), &why));
    }
    EXPECT_EQ(why, "File too large");
    EXPECT_FALSE(qx::saveFile(dir.filePath("no/such/x.dat"), "x", &why));
    EXPECT_EQ(why, "no file can be made in " + dir.filePath("no/such") + ": No such file or directory");
    EXPECT_EQ(filetest::readAll(file), "old");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"old.dat"});
}

// A name as long as a file name may be still saves: the temporary file's name is cut to fit.
TEST(SafeSave, ALongestFileNameSaves)
{
    QTemporaryDir dir;
    for (const QString& name : {QString(251, 'n') + ".dat", QString(125, QChar(0x00E9)) + ".dat"}) { // 255 bytes
        const QString file = dir.filePath(name);
        ASSERT_TRUE(qx::saveFile(file, "x")) << name.size();
        EXPECT_EQ(filetest::readAll(file), "x");
    }
    EXPECT_TRUE(qx::isSaveTempName(".n.dat.qxsave-AbC123xyZ789"));
    for (const char* other : {".n.dat.qxsave-AbC123", "n.dat.qxsave-AbC123xyZ789", ".n.dat.XXXXXX",
                              ".n.dat.qxsave-AbC123xyZ78!", ".n.dat.qxsave-AbC123xyZ789\n"})
        EXPECT_FALSE(qx::isSaveTempName(other)) << other;
}

// Saves cut short by a kill leave their hidden temporary file beside the user's file; the save
// journal removes it at the next start, and nothing else: not the file of a save that still
// runs, not a user's file that looks like one (also when a journal entry names it, or when it
// took the place of what a killed save left), not a file a forged journal entry names.
TEST(SafeSave, TheJournalRemovesWhatKilledSavesLeftAndNothingElse)
{
    QTemporaryDir dir;
    const QString journal = dir.filePath("journal");
    const QString file = dir.filePath("data.txt"), taken = dir.filePath("taken.txt");
    const QByteArray old(5000, 'o');
    filetest::writeAll(file, old);
    filetest::writeAll(taken, old);
    ASSERT_TRUE(qx::startSaveJournal(journal).isEmpty());
    // Two saves killed in the middle of the write.
    for (const QString& target : {file, taken}) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            qx::SafeSave s(target);
            if (s.open() && s.write(QByteArray(8000, 'n')))
                ::kill(::getpid(), SIGKILL);
            ::_exit(1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(filetest::readAll(target), old);
    }
    const QStringList left = QDir(dir.path()).entryList({".data.txt.qxsave-*"}, QDir::Files | QDir::Hidden);
    ASSERT_EQ(left.size(), 1); // what the kill left
    const QStringList leftToo = QDir(dir.path()).entryList({".taken.txt.qxsave-*"}, QDir::Files | QDir::Hidden);
    ASSERT_EQ(leftToo.size(), 1);

    // Files of the user's that the next start keeps.
    struct Kept {
        const char* what;
        QString path;
        bool listed; // a journal entry names it
    };
    const Kept kept[] = {
        {"a file named as a temporary file", dir.filePath(".mine.txt.qxsave-AbC123xyZ789"), false},
        {"such a file that an entry names", dir.filePath(".user.para.qxsave-AAAAAAAAAAAA"), true},
        {"such a name with a line break at its end", dir.filePath(".mine.txt.qxsave-AbC123xyZ789\n"), true},
        {"a file that an entry names", dir.filePath("named.txt"), true},
        {"a file the user put in place of what a killed save left", dir.filePath(leftToo[0]), false},
    };
    int forged = 0;
    for (const Kept& k : kept) {
        QFile::remove(k.path);
        filetest::writeAll(k.path, QByteArray("the user's: ") + k.what);
        if (k.listed)
            filetest::writeAll(journal + "/pending-forged" + QString::number(++forged), QFile::encodeName(k.path));
    }

    qx::SafeSave running(dir.filePath("other.txt"));
    ASSERT_TRUE(running.open());
    ASSERT_TRUE(running.write("still being written"));

    const QStringList removed = qx::startSaveJournal(journal); // the next start
    EXPECT_EQ(removed, QStringList{dir.filePath(left[0])});
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(left[0])));
    EXPECT_TRUE(QFileInfo::exists(running.tempName()));
    for (const Kept& k : kept)
        EXPECT_EQ(filetest::readAll(k.path), QByteArray("the user's: ") + k.what) << k.what;
    EXPECT_EQ(filetest::readAll(file), old);
    ASSERT_TRUE(running.commit());
    EXPECT_EQ(filetest::readAll(dir.filePath("other.txt")), "still being written");
    // Every entry is gone: those cleared at the start, and the ended save's own.
    EXPECT_TRUE(QDir(journal).entryList(QDir::Files | QDir::Hidden).isEmpty());
    qx::startSaveJournal(QString());
}

// The journal's warnings give the reason of what failed: a journal folder that takes no entry,
// a temporary file that cannot be removed (whose entry stays, so that a later start removes it).
TEST(SafeSave, JournalWarningsGiveTheReason)
{
    QTemporaryDir dir;
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    const QString folder = dir.filePath("f"), journal = dir.filePath("journal");
    for (const QString& d : {folder, journal}) {
        ASSERT_TRUE(QDir().mkpath(d));
        if (asuser::isRoot()) {
            ASSERT_EQ(::chown(QFile::encodeName(d).constData(), asuser::childUid(), asuser::childGid()), 0);
        }
    }
    const QByteArray j = QFile::encodeName(journal), f = QFile::encodeName(folder);
    const int rc = asuser::run([&] {
        static QStringList warnings;
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
            if (type == QtWarningMsg)
                warnings << text;
        });
        const QString denied = QString::fromLocal8Bit(std::strerror(EACCES));
        // No entry can be made: the save goes on, unlisted.
        ::chmod(j.constData(), 0500);
        qx::startSaveJournal(journal);
        if (!qx::saveFile(folder + "/data.ini", "x") || warnings.size() != 1 || !warnings[0].endsWith(denied))
            return 1;
        ::chmod(j.constData(), 0700);
        // A disk that takes the save's one byte but not its entry.
        warnings.clear();
        {
            filetest::FileSizeLimit full(8);
            if (!qx::saveFile(folder + "/data.ini", "x") || warnings.size() != 1 ||
                !warnings[0].endsWith(QString::fromLocal8Bit(std::strerror(EFBIG))))
                return 5;
        }
        // A save killed in the middle, in a folder that takes no change at the next start.
        const pid_t pid = ::fork();
        if (pid == 0) {
            qx::startSaveJournal(journal);
            qx::SafeSave s(folder + "/data.ini");
            if (s.open() && s.write("y"))
                ::kill(::getpid(), SIGKILL);
            ::_exit(1);
        }
        int status = 0;
        if (::waitpid(pid, &status, 0) != pid || !WIFSIGNALED(status) || entries(folder).size() != 2)
            return 2;
        ::chmod(f.constData(), 0555);
        warnings.clear();
        const bool kept = qx::startSaveJournal(journal).isEmpty() && entries(folder).size() == 2;
        ::chmod(f.constData(), 0755);
        if (!kept || warnings.size() != 1 || !warnings[0].endsWith(denied))
            return 3;
        // A later start removes it.
        return qx::startSaveJournal(journal).size() == 1 && entries(folder) == QStringList{"data.ini"} ? 0 : 4;
    });
    EXPECT_EQ(rc, 0) << "(1: no entry, 5: entry on a full disk, 2: kill, 3: cannot remove, 4: later start)";
    qx::startSaveJournal(QString());
}

// A save changes the file's text and nothing else: its owner and group (also when another user
// saves it), its mode, its extended attributes and ACL, and its other names, which all show the
// new text.
TEST(SafeSave, ASaveChangesTheTextAndNothingElse)
{
    QTemporaryDir dir;
    ASSERT_EQ(::chmod(enc(dir.path()).constData(), 0755), 0);
    struct Case {
        const char* name;
        bool needsRoot; // files of other users
        asuser::User saver;
        std::function<void(const QString& folder, const QString& file)> make;
        QStringList others = {}; // further names of the file
    };
    const Case cases[] = {
        {"another user's file, saved by root", true, kRoot,
         [](const QString&, const QString& f) { give(f, kOtherUser, kUsers, 0660); }},
        {"a file of another user and of the group, saved by a member", true, kMember,
         [](const QString&, const QString& f) { give(f, kOtherUser, kUsers, 0660); }},
        {"the saver's own file of a group the saver is in", true, kMember,
         [](const QString&, const QString& f) { give(f, asuser::kNobody, kUsers, 0664); }},
        {"another user's file with a second name, saved by root",
         true,
         kRoot,
         [](const QString& folder, const QString& f) {
             give(f, kOtherUser, kUsers, 0640);
             ASSERT_EQ(::link(enc(f).constData(), enc(folder + "/second.ini").constData()), 0);
         },
         {"second.ini"}},
        {"a file with a second name",
         false,
         self(),
         [](const QString& folder, const QString& f) {
             ASSERT_EQ(::link(enc(f).constData(), enc(folder + "/second.ini").constData()), 0);
         },
         {"second.ini"}},
        {"a file with an extended attribute", false, self(),
         [](const QString&, const QString& f) {
             ASSERT_EQ(::setxattr(enc(f).constData(), "user.origin", "scanner 2", 9, 0), 0) << std::strerror(errno);
         }},
        {"a file with an ACL", false, self(),
         [](const QString&, const QString& f) {
             const QByteArray acl = accessAcl();
             ASSERT_EQ(
                 ::setxattr(enc(f).constData(), "system.posix_acl_access", acl.constData(), size_t(acl.size()), 0), 0)
                 << std::strerror(errno);
         }},
    };
    int i = 0;
    for (const Case& c : cases) {
        if (filestate::skippedWithoutRoot(c.needsRoot, c.name))
            continue;
        const QString folder = dir.filePath(QString::number(++i));
        ASSERT_TRUE(QDir().mkpath(folder));
        if (asuser::isRoot())
            give(folder, 0, kUsers, 0775); // a folder shared by the group, without setgid
        const QString file = folder + "/data.ini";
        filetest::writeAll(file, QByteArray(3000, 'o'));
        c.make(folder, file);
        const FileState before = stateOf(file);

        EXPECT_EQ(saveAs(c.saver, file, "new text"), 0) << c.name;
        EXPECT_EQ(filetest::readAll(file), "new text") << c.name;
        QStringList names{"data.ini"};
        for (const QString& other : c.others) {
            EXPECT_EQ(filetest::readAll(folder + "/" + other), "new text") << c.name;
            names << other;
        }
        EXPECT_EQ(stateOf(file), before) << c.name;
        names.sort();
        EXPECT_EQ(entries(folder), names) << c.name;
    }
}

// A link to a file that is not there yet: the save makes that file, and the link stays.
TEST(SafeSave, ALinkToAFileNotYetThereGetsThatFile)
{
    QTemporaryDir dir;
    ASSERT_EQ(::chmod(enc(dir.path()).constData(), 0755), 0);
    struct Case {
        const char* name;
        std::function<void(const QString& folder)> make; // makes folder/link.ini
        const char* real;                                // the file saved, "" when the save is refused
        QStringList after;
        bool needsRoot = false;
    };
    const auto link = [](const QString& to, const QString& at) {
        ASSERT_EQ(::symlink(enc(to).constData(), enc(at).constData()), 0) << at.toStdString();
    };
    const Case cases[] = {
        {"a link beside its file",
         [&](const QString& f) { link("real.ini", f + "/link.ini"); },
         "real.ini",
         {"link.ini", "real.ini"}},
        {"a link by full path",
         [&](const QString& f) { link(f + "/real.ini", f + "/link.ini"); },
         "real.ini",
         {"link.ini", "real.ini"}},
        {"a link to a link to a file in a subfolder",
         [&](const QString& f) {
             ASSERT_TRUE(QDir().mkpath(f + "/sub"));
             link("mid.ini", f + "/link.ini");
             link("sub/real.ini", f + "/mid.ini");
         },
         "sub/real.ini",
         {"link.ini", "mid.ini", "sub"}},
        {"a link into a folder that is not there",
         [&](const QString& f) { link("nosuch/real.ini", f + "/link.ini"); },
         "",
         {"link.ini"}},
        {"another user's link in a folder that everybody may write",
         [&](const QString& f) {
             give(f, 0, 0, 01777);
             link("real.ini", f + "/link.ini");
             ASSERT_EQ(::lchown(enc(f + "/link.ini").constData(), kOtherUser, kOtherUser), 0);
         },
         "",
         {"link.ini"},
         true},
    };
    int i = 0;
    for (const Case& c : cases) {
        if (filestate::skippedWithoutRoot(c.needsRoot, c.name))
            continue;
        const QString folder = dir.filePath(QString::number(++i));
        ASSERT_TRUE(QDir().mkpath(folder));
        c.make(folder);
        QString why;
        const bool saved = qx::saveFile(folder + "/link.ini", "new text", &why);
        EXPECT_EQ(saved, c.real[0] != 0) << c.name << ": " << why.toStdString();
        EXPECT_TRUE(QFileInfo(folder + "/link.ini").isSymLink()) << c.name;
        if (saved) {
            EXPECT_EQ(filetest::readAll(folder + "/" + c.real), "new text") << c.name;
        } else {
            EXPECT_FALSE(why.isEmpty()) << c.name;
        }
        EXPECT_EQ(entries(folder), c.after) << c.name;
    }
}

// A write that failed fails the save: a commit after it keeps the old file.
TEST(SafeSave, AFailedWriteFailsTheCommit)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("data.ini");
    filetest::writeAll(file, "old");
    qx::SafeSave s(file);
    ASSERT_TRUE(s.open());
    {
        filetest::FileSizeLimit full(1024);
        EXPECT_FALSE(s.write(QByteArray(4096, 'n')));
    }
    EXPECT_FALSE(s.write("the rest"));
    EXPECT_FALSE(s.commit());
    EXPECT_EQ(s.errorString(), "File too large");
    EXPECT_EQ(filetest::readAll(file), "old");
    EXPECT_EQ(entries(dir.path()), QStringList{"data.ini"});
}

// A name that cannot be written as given (a byte that is no UTF-8 reads as U+FFFD) is refused:
// it would be saved to another file.
TEST(SafeSave, ANameThatIsNotUtf8IsRefused)
{
    QTemporaryDir dir;
    for (const QString& name : {QFile::decodeName("caf\xe9.ini"), QString("caf") + QChar(0xD800) + ".ini"}) {
        QString why;
        EXPECT_FALSE(qx::saveFile(dir.filePath(name), "x", &why));
        EXPECT_EQ(why, "the file name is not valid UTF-8: it cannot be written as given");
    }
    EXPECT_TRUE(entries(dir.path()).isEmpty());
}

// Every system call of a save that reads or changes a file, in turn: the program killed at
// each that changes one (a kill anywhere else leaves what a kill at the next of them leaves),
// or each failing. A kill leaves the old or the new file at every name of it, at the latest once
// the next start has run; a failure leaves the new file when the save said it was saved and
// the old one when it said it was not. The file keeps its owner, group, mode and names, and
// nothing is left beside it or in the journal.
TEST(SafeSave, AKillOrAFailureAtAnySystemCallLeavesTheOldOrTheNewFile)
{
    if (!systrace::available())
        GTEST_SKIP() << "system calls are stopped on x86-64 only";
    QTemporaryDir dir;
    ASSERT_EQ(::chmod(enc(dir.path()).constData(), 0755), 0);
    const QString folder = dir.filePath("f"), journal = dir.filePath("journal");
    const QString file = folder + "/data.ini";
    QByteArray old, neu;
    for (int i = 0; i < 300; ++i)
        old += "old line " + QByteArray::number(i) + "\r\n";
    for (int i = 0; i < 20; ++i)
        neu += "new line " + QByteArray::number(i) + "\r\n";

    struct Scenario {
        const char* name;
        bool needsRoot;
        asuser::User saver;
        bool inPlaceAllowed;
        enum { Own, ReadOnly, Shared } folderKind; // the saver's; another user's; the group's (0775)
        std::function<void()> make;                // gives the old file (saver's, 0644) more
        QStringList names;
    };
    const Scenario scenarios[] = {
        {"replaced", false, child(), false, Scenario::Own, [] {}, {"data.ini"}},
        {"in place: a second name",
         false,
         child(),
         false,
         Scenario::Own,
         [&] { ASSERT_EQ(::link(enc(file).constData(), enc(folder + "/second.ini").constData()), 0); },
         {"data.ini", "second.ini"}},
        {"in place: a folder that takes no new file", false, child(), true, Scenario::ReadOnly, [] {}, {"data.ini"}},
        {"in place: another user's file of the saver's group",
         true,
         kMember,
         false,
         Scenario::Shared,
         [&] { give(file, kOtherUser, kUsers, 0660); },
         {"data.ini"}},
    };
    const auto reset = [&](const Scenario& s) {
        ::chmod(enc(folder).constData(), 0755);
        QDir(folder).removeRecursively();
        QDir(journal).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_TRUE(QDir().mkpath(journal));
        give(journal, s.saver.uid, s.saver.gid, 0700);
        filetest::writeAll(file, old);
        give(file, s.saver.uid, s.saver.gid, 0644);
        s.make();
        if (s.folderKind == Scenario::Shared)
            give(folder, 0, kUsers, 0775);
        else if (s.folderKind == Scenario::ReadOnly && asuser::isRoot())
            give(folder, 0, 0, 0755); // root's: the saver may not write it
        else
            give(folder, s.saver.uid, s.saver.gid, s.folderKind == Scenario::ReadOnly ? 0555 : 0755);
    };
    const auto contents = [&](const Scenario& s) {
        QByteArrayList all;
        for (const QString& n : s.names)
            all << filetest::readAll(folder + "/" + n);
        return all;
    };
    const auto all = [](const QByteArray& text, int n) {
        QByteArrayList l;
        for (int i = 0; i < n; ++i)
            l << text;
        return l;
    };

    for (const Scenario& s : scenarios) {
        if (filestate::skippedWithoutRoot(s.needsRoot, s.name))
            continue;
        for (const systrace::Stop stop : {systrace::Stop::Kill, systrace::Stop::Fail}) {
            const bool kill = stop == systrace::Stop::Kill;
            for (long n = 1;; ++n) {
                SCOPED_TRACE(std::string(s.name) + (kill ? ", killed at call " : ", failing call ") +
                             std::to_string(n));
                reset(s);
                const FileState before = stateOf(file);
                const systrace::Outcome out =
                    systrace::run([&] { return asuser::become(s.saver) && !qx::startSaveJournal(journal).size(); },
                                  [&] {
                                      qx::SafeSave save(file);
                                      return save.open(s.inPlaceAllowed) && save.write(neu) && save.commit() ? 0 : 1;
                                  },
                                  n, stop, EIO, {kill ? &systrace::changeCalls() : &systrace::fileCalls()});
                if (!out.reached) {
                    ASSERT_EQ(out.exitCode, 0);
                    EXPECT_EQ(contents(s), all(neu, int(s.names.size())));
                    break;
                }
                const QByteArrayList seen = contents(s);
                if (!kill) {
                    ASSERT_TRUE(out.exitCode == 0 || out.exitCode == 1) << out.exitCode;
                    EXPECT_EQ(seen, all(out.exitCode == 0 ? neu : old, int(s.names.size())));
                    // Text that may not be on disk is no saved text: a failed write, sync or cut
                    // of the new or the old file, or a failed close of the new one written.
                    const QString failedOn = QFile::decodeName(QByteArray::fromStdString(out.file));
                    const bool temp = failedOn.contains(".qxsave-");
                    const std::set<long> writes{SYS_write, SYS_pwrite64, SYS_fsync, SYS_fdatasync, SYS_ftruncate};
                    if ((temp || failedOn == file) &&
                        (writes.count(out.call) || (out.call == SYS_close && temp && out.writable))) {
                        EXPECT_EQ(out.exitCode, 1) << "call " << out.call << " on " << out.file;
                    }
                }
                // The next start.
                ASSERT_EQ(asuser::runAs(s.saver,
                                        [&] {
                                            qx::startSaveJournal(journal);
                                            qx::startSaveJournal(QString());
                                            return 0;
                                        }),
                          0);
                const QByteArrayList after = contents(s);
                if (kill)
                    EXPECT_TRUE(after == all(old, int(s.names.size())) || after == all(neu, int(s.names.size())));
                else
                    EXPECT_EQ(after, seen);
                EXPECT_EQ(stateOf(file), before);
                EXPECT_EQ(entries(folder), s.names);
                EXPECT_EQ(entries(journal), QStringList{});
                if (HasFailure())
                    return;
            }
        }
    }
}

// A write in place cut short by a kill, then what the user did before the next start: the start
// puts the old text back only into the file still exactly as the cut write left it (found also
// under a new name or its other name); a file changed since, or gone, keeps what it holds and the
// old text is kept beside it. The user is told either way, and the only whole old text is never
// deleted.
TEST(SafeSave, TheStartPutsTheOldTextBackOnlyWhereTheCutWriteLeftIt)
{
    if (!systrace::available())
        GTEST_SKIP() << "system calls are stopped on x86-64 only";
    QTemporaryDir dir;
    const QString folder = dir.filePath("f"), journal = dir.filePath("journal"), away = dir.filePath("away");
    const QString file = folder + "/data.dat", second = folder + "/second.dat";
    const QByteArray old(300 * 1024, 'o'), neu(300 * 1024, 'n'), edit("the user's repair\n");
    struct Case {
        const char* name;
        std::function<void()> after; // what the user does after the kill
        QString restored;            // the file that gets the old text back, or
        QString keeps;               // the file that keeps what it holds
        QByteArray kept;             // what that is
        QString oldAt;               // where the old text is kept then
    };
    const auto write = [&](const QString& f, const QByteArray& b) { filetest::writeAll(f, b); };
    const Case cases[] = {
        {"left as the kill left it", [] {}, file, {}, {}, {}},
        {"repaired in place", [&] { write(file, edit); }, {}, file, edit, file + ".old"},
        {"renamed",
         [&] { ASSERT_TRUE(QFile::rename(file, folder + "/renamed.dat")); },
         folder + "/renamed.dat",
         {},
         {},
         {}},
        {"only its other name left", [&] { ASSERT_TRUE(QFile::remove(file)); }, second, {}, {}, {}},
        {"replaced by another file",
         [&] {
             ASSERT_TRUE(QFile::remove(file));
             ASSERT_TRUE(QFile::remove(second));
             write(file, edit);
         },
         {},
         file,
         edit,
         file + ".old"},
        {"moved to another folder",
         [&] {
             ASSERT_TRUE(QFile::remove(second));
             ASSERT_TRUE(QFile::rename(file, away + "/data.dat"));
         },
         {},
         {},
         {},
         file + ".old"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const QString& d : {folder, journal, away}) {
            QDir(d).removeRecursively();
            ASSERT_TRUE(QDir().mkpath(d));
        }
        write(file, old);
        ASSERT_EQ(::link(enc(file).constData(), enc(second).constData()), 0); // written in place
        const std::set<long> writes{SYS_pwrite64};
        const std::string target = enc(file).toStdString();
        const systrace::Outcome out = systrace::run(
            [&] { return qx::startSaveJournal(journal).isEmpty(); }, [&] { return qx::saveFile(file, neu) ? 0 : 1; }, 3,
            systrace::Stop::Kill, EIO, {&writes, [&](const systrace::Outcome& call) { return call.file == target; }});
        ASSERT_TRUE(out.reached);
        const QByteArray mixed = filetest::readAll(file);
        ASSERT_TRUE(mixed != old && mixed != neu && mixed.size() == old.size());
        c.after();

        qx::startSaveJournal(journal); // the next start
        const QStringList notes = qx::saveJournalNotes();
        qx::startSaveJournal(QString());
        ASSERT_EQ(notes.size(), 1) << notes.join('\n').toStdString();
        if (!c.restored.isEmpty()) {
            EXPECT_EQ(filetest::readAll(c.restored), old);
            EXPECT_EQ(notes[0], "A save of " + c.restored + " was cut short; its old text was put back.");
            EXPECT_FALSE(QFileInfo::exists(c.restored + ".old"));
        } else {
            if (!c.keeps.isEmpty()) {
                EXPECT_EQ(filetest::readAll(c.keeps), c.kept);
            }
            EXPECT_EQ(filetest::readAll(c.oldAt), old);
            EXPECT_TRUE(notes[0].startsWith("A save of " + file + " was cut short. The file was "))
                << notes[0].toStdString();
            EXPECT_TRUE(notes[0].endsWith("its old text is kept in " + c.oldAt + ".")) << notes[0].toStdString();
        }
        EXPECT_EQ(entries(journal), QStringList{});
    }
}

// A journal folder that cannot be made: the start says that saves are not protected.
TEST(SafeSave, AJournalFolderThatCannotBeMadeIsTold)
{
    QTemporaryDir dir;
    filetest::writeAll(dir.filePath("file"), "x");
    qx::startSaveJournal(dir.filePath("file/journal"));
    const QStringList notes = qx::saveJournalNotes();
    qx::startSaveJournal(QString());
    ASSERT_EQ(notes.size(), 1);
    EXPECT_TRUE(notes[0].startsWith("The folder " + dir.filePath("file/journal") + " cannot be used ("))
        << notes[0].toStdString();
    EXPECT_TRUE(qx::saveFile(dir.filePath("saved.dat"), "still saved"));
}

// What a file is besides owner, mode and attributes: a new file in a folder with a default ACL
// gets what any new file there gets (its mask too); the flags no dump and no access time stay
// with a replaced file; an append-only file or folder is named as such, and nothing is left
// beside it.
TEST(SafeSave, FlagsAndDefaultAclsAreThoseOfTheFolderAndTheFile)
{
    QTemporaryDir dir;
    const QString acl = dir.filePath("acl");
    ASSERT_TRUE(QDir().mkpath(acl));
    QByteArray def = accessAcl(); // as a default ACL: the same entries
    ASSERT_EQ(::setxattr(enc(acl).constData(), "system.posix_acl_default", def.constData(), size_t(def.size()), 0), 0)
        << std::strerror(errno);
    const int touched = ::open(enc(acl + "/touched").constData(), O_WRONLY | O_CREAT | O_EXCL, 0666);
    ASSERT_GE(touched, 0);
    ::close(touched);
    ASSERT_TRUE(qx::saveFile(acl + "/saved", "x"));
    EXPECT_EQ(stateOf(acl + "/saved"), stateOf(acl + "/touched"));

    const auto flagsOf = [](const QString& p) {
        const int fd = ::open(enc(p).constData(), O_RDONLY);
        int f = 0;
        ::ioctl(fd, FS_IOC_GETFLAGS, &f);
        ::close(fd);
        return f;
    };
    const auto setFlags = [](const QString& p, int add) {
        const int fd = ::open(enc(p).constData(), O_RDONLY);
        int f = 0;
        const bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &f) == 0 && (f |= add, ::ioctl(fd, FS_IOC_SETFLAGS, &f) == 0);
        ::close(fd);
        return ok;
    };
    const QString file = dir.filePath("flags.dat");
    filetest::writeAll(file, "old");
    if (!setFlags(file, FS_NODUMP_FL | FS_NOATIME_FL))
        GTEST_SKIP() << "no file flags here";
    ASSERT_TRUE(qx::saveFile(file, "new"));
    EXPECT_EQ(flagsOf(file) & (FS_NODUMP_FL | FS_NOATIME_FL), FS_NODUMP_FL | FS_NOATIME_FL);

    if (!asuser::isRoot())
        return; // only root sets append-only
    const QString folder = dir.filePath("appendonly");
    ASSERT_TRUE(QDir().mkpath(folder));
    filetest::writeAll(folder + "/log.dat", "old");
    filetest::writeAll(dir.filePath("log.dat"), "old");
    ASSERT_TRUE(setFlags(dir.filePath("log.dat"), FS_APPEND_FL));
    ASSERT_TRUE(setFlags(folder, FS_APPEND_FL));
    QString why, whyFolder;
    EXPECT_FALSE(qx::saveFile(dir.filePath("log.dat"), "new", &why));
    EXPECT_FALSE(qx::saveFile(folder + "/log.dat", "new", &whyFolder));
    const QStringList left = entries(folder);
    for (const QString& p : {dir.filePath("log.dat"), folder}) {
        const int fd = ::open(enc(p).constData(), O_RDONLY);
        int f = 0;
        ::ioctl(fd, FS_IOC_GETFLAGS, &f);
        f &= ~FS_APPEND_FL;
        ::ioctl(fd, FS_IOC_SETFLAGS, &f);
        ::close(fd);
    }
    EXPECT_EQ(why, "the file is append-only: it can only be added to: Operation not permitted");
    EXPECT_EQ(whyFolder, "the folder " + folder + " is append-only: no file in it can be replaced");
    EXPECT_EQ(left, QStringList{"log.dat"});
    EXPECT_EQ(filetest::readAll(dir.filePath("log.dat")), "old");
}
