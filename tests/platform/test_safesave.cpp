// The one writer of users' files: the old file is replaced only by a whole new one; a writable
// file in a folder that takes no new file is written in place, and put back when that fails.
#include "as_user.h"
#include "file_test_util.h"
#include "qx_safesave.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>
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
        return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot) == QStringList {"quarvix.ini"}
                   ? 0
                   : 7;
    });
    ::chmod(path.constData(), 0755);
    EXPECT_EQ(rc, 0);
}
