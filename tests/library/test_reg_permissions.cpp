// The settings store against real file permissions: each case runs in a child process as an
// unprivileged user (see as_user.h), in a tree that this process prepares (as root in CI, so
// that files of another user, a read-only program folder and links planted in a shared folder
// are real).
#include "as_user.h"
#include "file_test_util.h"
#include "qx_dialogs.h"
#include "qx_version.h"
#include "vq_reg.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <functional>

#include <sys/stat.h>
#include <unistd.h>

using filetest::readAll;
using filetest::writeAll;
using vq::oreg_tool;

namespace {

// The tree: root/prog/ with the executable, root/home/ (the child's, with its config folder)
// and root/shared/ (a folder every user may write, sticky like /tmp).
class SettingsPermissions : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        ::chmod(QFile::encodeName(root.path()).constData(), 0755);
        prog = root.filePath("prog") + "/";
        home = root.filePath("home") + "/";
        shared = root.filePath("shared") + "/";
        userDir = home + ".config/quarvix/";
        for (const QString& d : {prog, home, shared})
            QDir().mkpath(d);
        exe = prog + "quarvix";
        writeAll(exe, "");
        ASSERT_EQ(::chmod(QFile::encodeName(exe).constData(), 0755), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 01777), 0);
        giveToChild(home);
        ASSERT_EQ(::chmod(QFile::encodeName(home).constData(), 0700), 0);
        qx::setVersionRecordFile(exe);
    }
    void TearDown() override
    {
        qx::setVersionRecordFile(QString());
        // Writable again, so that the tree can be removed by a user without root's rights.
        ::chmod(QFile::encodeName(prog).constData(), 0755);
    }

    static void giveToChild(const QString& path)
    {
        if (asuser::isRoot()) {
            ASSERT_EQ(::lchown(QFile::encodeName(path).constData(), asuser::childUid(), asuser::childGid()), 0);
        }
    }
    static void setMode(const QString& path, mode_t mode)
    {
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
    }
    // The program folder as an installation leaves it: not writable by the user.
    void programFolderReadOnly() { setMode(prog, 0555); }

    // Starts the store in the child as the program does and runs check on it; the child's exit
    // code is the number of the first check that failed (0: all held).
    int startAsUser(const std::function<int(oreg_tool&, qx::ScriptedResponder&)>& check)
    {
        const QByteArray xdg = QFile::encodeName(home + ".config");
        return asuser::run([&] {
            ::setenv("XDG_CONFIG_HOME", xdg.constData(), 1);
            qx::ScriptedResponder dialogs;
            qx::ScopedResponder scope{&dialogs};
            oreg_tool s;
            s.set_executable(exe);
            s.init();
            return check(s, dialogs);
        });
    }

    QTemporaryDir root;
    QString prog, home, shared, userDir, exe;
};

// Writes k=new through the store and tells whether the save succeeded.
bool saveValue(oreg_tool& s)
{
    s.auto_open();
    s.reg->WriteString("a", "k", "new");
    return s.free();
}

uid_t ownerOf(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_uid : uid_t(-1);
}

mode_t modeOf(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : mode_t(-1);
}

} // namespace

// A settings file that the user may write, in a program folder that the user may not: the
// file is used in place, as the write test in place succeeds. At exit every window saves its
// settings; unchanged, nothing needs writing; changed, the file is written in place. Neither
// tells of an error.
TEST_F(SettingsPermissions, AWritableFileInAReadOnlyFolderIsUsedInPlace)
{
    const QString ini = prog + "quarvix.ini";
    struct Case {
        const char* name;
        bool change;
        QByteArray after;
    };
    const Case cases[] = {
        {"unchanged settings", false, "[a]\r\nk=old\r\n"},
        {"changed settings", true, "[a]\r\nk=new\r\n"},
    };
    for (const Case& c : cases) {
        setMode(prog, 0755);
        writeAll(ini, "[a]\r\nk=old\r\n");
        giveToChild(ini);
        setMode(ini, 0644);
        programFolderReadOnly();
        const int rc = startAsUser([&](oreg_tool& s, qx::ScriptedResponder& dialogs) {
            if (s.ininame != ini || s.is_substitute)
                return 1;
            for (int window = 0; window < 3; ++window) {
                s.auto_open();
                if (c.change)
                    s.reg->WriteString("a", "k", "new");
                if (!s.free())
                    return 2;
            }
            return dialogs.messages.empty() ? 0 : 3;
        });
        EXPECT_EQ(rc, 0) << c.name << " (1: not used, 2: not saved, 3: told of an error)";
        EXPECT_EQ(readAll(ini), c.after) << c.name;
        EXPECT_FALSE(QFileInfo::exists(userDir + "quarvix.ini")) << c.name;
    }
}

// A settings file that the user cannot read: an empty per-user copy is started, so that the
// settings persist from now on, and nothing of the unreadable file is taken or changed.
TEST_F(SettingsPermissions, AnUnreadableFileStartsAnEmptyPerUserCopy)
{
    const QString ini = prog + "quarvix.ini";
    writeAll(ini, "[a]\r\nk=secret\r\n");
    setMode(ini, asuser::isRoot() ? 0600 : 0000);
    programFolderReadOnly();

    const int rc = startAsUser([&](oreg_tool& s, qx::ScriptedResponder& dialogs) {
        if (!s.is_substitute || s.ininame != userDir + "quarvix.ini")
            return 1;
        if (!dialogs.messages.empty())
            return 2;
        if (s.readregstr("a", "k", "none") != "none")
            return 3;
        return saveValue(s) ? 0 : 4;
    });
    EXPECT_EQ(rc, 0);
    setMode(ini, 0600);
    EXPECT_EQ(readAll(ini), "[a]\r\nk=secret\r\n");
    EXPECT_EQ(readAll(userDir + "quarvix.ini"), "[a]\r\nk=new\r\n");
    EXPECT_EQ(ownerOf(userDir + "quarvix.ini"), asuser::childUid());
    EXPECT_EQ(modeOf(userDir + "quarvix.ini"), mode_t(0600));
}

// A shared temp_inipath where another user planted something under the copy's name: a link to
// a file of the user, or a file of its own. Neither is taken: the store stays on the program
// folder's file and says that it cannot write in the folder; the planted things are untouched.
TEST_F(SettingsPermissions, APlantedLinkOrForeignFileInASharedFolderIsRefused)
{
    const QString ini = prog + "quarvix.ini";
    const QByteArray settings = "[Program]\r\ntemp_inipath=" + QFile::encodeName(shared) + "\r\n";
    writeAll(ini, settings);
    setMode(ini, 0444);
    programFolderReadOnly();
    const QString planted = shared + "quarvix.ini";
    const QString victim = home + "victim.txt";

    struct Case {
        const char* name;
        bool needsRoot; // a file of another user
        std::function<void()> plant;
        std::function<void()> untouched;
    };
    const Case cases[] = {
        {"a link to a file of the user", false,
         [&] {
             writeAll(victim, "the user's own file\n");
             giveToChild(victim);
             setMode(victim, 0644);
             ASSERT_TRUE(QFile::link(victim, planted));
         },
         [&] {
             EXPECT_EQ(readAll(victim), "the user's own file\n");
             EXPECT_EQ(modeOf(victim), mode_t(0644));
         }},
        {"a file of another user that everybody may write", true,
         [&] {
             writeAll(planted, "[a]\r\nk=planted\r\n");
             setMode(planted, 0666);
         },
         [&] { EXPECT_EQ(readAll(planted), "[a]\r\nk=planted\r\n"); }},
    };
    for (const Case& c : cases) {
        if (c.needsRoot && !asuser::isRoot())
            continue; // only root can plant a file of another user (CI runs as root)
        QFile::remove(planted);
        QFile::remove(victim);
        c.plant();
        const int rc = startAsUser([&](oreg_tool& s, qx::ScriptedResponder& dialogs) {
            if (s.is_substitute || s.ininame != ini)
                return 1;
            if (dialogs.messages.size() != 1 ||
                !dialogs.messages[0].text.startsWith("The settings copy is not used:\r" + planted + "\r"))
                return 2;
            return 0;
        });
        EXPECT_EQ(rc, 0) << c.name;
        c.untouched();
        EXPECT_EQ(readAll(ini), settings) << c.name;
    }
}

// The user's own settings copy in the user's own folder is taken as it is: a link is followed
// to the file it names (the settings there are read and saved there), and the file keeps its
// mode.
TEST_F(SettingsPermissions, TheUsersOwnCopyIsFollowedAndKeepsItsMode)
{
    const QString ini = prog + "quarvix.ini";
    writeAll(ini, "[a]\r\nk=program\r\n");
    setMode(ini, 0444);
    programFolderReadOnly();
    QDir().mkpath(userDir);
    const QString real = home + "settings/mine.ini";
    QDir().mkpath(home + "settings");
    for (const bool linked : {false, true}) {
        SCOPED_TRACE(linked ? "a link" : "a file");
        QFile::remove(userDir + "quarvix.ini");
        const QString file = linked ? real : userDir + "quarvix.ini";
        writeAll(file, "[a]\r\nk=mine\r\n");
        setMode(file, 0640);
        if (linked) {
            ASSERT_TRUE(QFile::link(real, userDir + "quarvix.ini"));
        }
        for (const QString& p :
             {home + ".config", home + ".config/quarvix", home + "settings", file, userDir + "quarvix.ini"})
            giveToChild(p);
        setMode(userDir, 0700);
        const int rc = startAsUser([&](oreg_tool& s, qx::ScriptedResponder& dialogs) {
            if (!s.is_substitute || !dialogs.messages.empty())
                return 1;
            s.auto_open();
            if (s.reg->ReadString("a", "k", "") != "mine")
                return 2;
            return saveValue(s) ? 0 : 3;
        });
        EXPECT_EQ(rc, 0) << "(1: not taken, 2: not its settings, 3: not saved)";
        EXPECT_EQ(readAll(file), "[a]\r\nk=new\r\n");
        EXPECT_EQ(modeOf(file), mode_t(0640));
        EXPECT_EQ(QFileInfo(userDir + "quarvix.ini").isSymLink(), linked);
    }
}
