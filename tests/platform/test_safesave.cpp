// The one writer of users' files: the old file is replaced only by a whole new one; a writable
// file in a folder that takes no new file is written in place, and put back when that fails.
#include "as_user.h"
#include "file_test_util.h"
#include "qx_safesave.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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
    for (const char* other :
         {".n.dat.qxsave-AbC123", "n.dat.qxsave-AbC123xyZ789", ".n.dat.XXXXXX", ".n.dat.qxsave-AbC123xyZ78!"})
        EXPECT_FALSE(qx::isSaveTempName(other)) << other;
}

// Saves cut short by a kill leave their hidden temporary file beside the user's file; the save
// journal removes it at the next start, and nothing else: not the file of a save that still
// runs, not a user's file that looks like one, not a file a forged journal entry names.
TEST(SafeSave, TheJournalRemovesWhatKilledSavesLeftAndNothingElse)
{
    QTemporaryDir dir;
    const QString journal = dir.filePath("journal");
    const QString file = dir.filePath("data.txt");
    const QByteArray old(5000, 'o');
    filetest::writeAll(file, old);
    const QString lookalike = dir.filePath(".mine.txt.qxsave-AbC123xyZ789");
    filetest::writeAll(lookalike, "the user's");
    const QString named = dir.filePath("named.txt");
    filetest::writeAll(named, "the user's too");
    ASSERT_TRUE(qx::startSaveJournal(journal).isEmpty());
    filetest::writeAll(journal + "/pending-forged", QFile::encodeName(named));

    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        qx::SafeSave s(file);
        if (s.open() && s.write(QByteArray(8000, 'n')))
            ::kill(::getpid(), SIGKILL);
        ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(filetest::readAll(file), old);
    const QStringList left = QDir(dir.path()).entryList({".data.txt.qxsave-*"}, QDir::Files | QDir::Hidden);
    ASSERT_EQ(left.size(), 1); // what the kill left

    qx::SafeSave running(dir.filePath("other.txt"));
    ASSERT_TRUE(running.open());
    ASSERT_TRUE(running.write("still being written"));

    const QStringList removed = qx::startSaveJournal(journal); // the next start
    EXPECT_EQ(removed, QStringList{dir.filePath(left[0])});
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(left[0])));
    EXPECT_TRUE(QFileInfo::exists(running.tempName()));
    EXPECT_EQ(filetest::readAll(lookalike), "the user's");
    EXPECT_EQ(filetest::readAll(named), "the user's too");
    EXPECT_EQ(filetest::readAll(file), old);
    ASSERT_TRUE(running.commit());
    EXPECT_EQ(filetest::readAll(dir.filePath("other.txt")), "still being written");
    // Every entry is gone: those cleared at the start, and the ended save's own.
    EXPECT_TRUE(QDir(journal).entryList(QDir::Files | QDir::Hidden).isEmpty());
    qx::startSaveJournal(QString());
}
