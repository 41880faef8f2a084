// A diagram setup saved over an older one when the save fails half-way (the disk full, the
// folder not writable): the save reports it, the older file stays whole and nothing else is
// left in the folder; the next save that can write replaces the file.
#include "as_user.h"
#include "file_test_util.h"
#include "qx_forms.h"
#include "qx_stdctrls.h"
#include "vq_errors.h"
#include "vq_xmlser.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace vq;

namespace {

struct DiaSetup {
    qx::TForm* form = new qx::TForm(nullptr);
    qx::TFrame* frame = new qx::TFrame(form, form->qwidget());
    qx::TMemo* notes = new qx::TMemo(frame, frame->qwidget());
    DiaSetup()
    {
        form->SetName("f_dia");
        frame->SetName("fr_dia");
        notes->SetName("m_notes");
    }
    ~DiaSetup() { form->Free(); }
    DiaSetup(const DiaSetup&) = delete;
    DiaSetup& operator=(const DiaSetup&) = delete;
};

QStringList entries(const QString& dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

} // namespace

TEST(XmlSerFailure, FullDiskKeepsTheOlderSetupWhole)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("diact.xml");
    DiaSetup s;
    Txmlser x;
    s.notes->SetLines({"old"});
    x.Save_comp(s.frame, file, true);
    const QByteArray old = filetest::readAll(file);
    ASSERT_GT(old.size(), 100);

    // The new setup is larger than the room left: the write stops part-way.
    QStringList many;
    for (int i = 0; i < 2000; ++i)
        many << QStringLiteral("line %1 of a long note").arg(i);
    s.notes->SetLines(many);
    {
        filetest::FileSizeLimit full(rlim_t(old.size()) * 4);
        EXPECT_THROW(x.Save_comp(s.frame, file, true), EInOutError);
    }
    EXPECT_EQ(filetest::readAll(file), old);
    EXPECT_EQ(entries(dir.path()), QStringList{"diact.xml"});

    // Room again: the save replaces the file whole, and it loads.
    x.Save_comp(s.frame, file, true);
    s.notes->SetLines({});
    EXPECT_EQ(x.load_comp(s.frame, file), 0);
    EXPECT_EQ(s.notes->Lines(), many);
    EXPECT_EQ(entries(dir.path()), QStringList{"diact.xml"});
}

// Runs as an unprivileged user (as_user.h), so that the folder's permissions count for real
// when the tests run as root.
TEST(XmlSerFailure, UnwritableFolderKeepsTheOlderSetupWhole)
{
    QTemporaryDir dir;
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    const QString folder = dir.filePath("conf");
    ASSERT_TRUE(QDir().mkdir(folder));
    const QString file = folder + "/diabm.xml";
    DiaSetup s;
    Txmlser x;
    s.notes->SetLines({"old"});
    x.Save_comp(s.frame, file, true);
    const QByteArray old = filetest::readAll(file);
    const QByteArray path = QFile::encodeName(folder);
    if (asuser::isRoot()) {
        ASSERT_EQ(::chown(path.constData(), asuser::childUid(), asuser::childGid()), 0);
        ASSERT_EQ(::chown(QFile::encodeName(file).constData(), asuser::childUid(), asuser::childGid()), 0);
    }
    ASSERT_EQ(::chmod(path.constData(), 0555), 0);

    const int failed = asuser::run([&] {
        s.notes->SetLines({"new"});
        try {
            x.Save_comp(s.frame, file, true);
            return 1; // the save must report that it could not write
        } catch (const EInOutError&) {
        }
        if (filetest::readAll(file) != old)
            return 2;
        return entries(folder) == QStringList{"diabm.xml"} ? 0 : 3;
    });
    ::chmod(path.constData(), 0755);
    EXPECT_EQ(failed, 0) << "1: reported as saved, 2: older setup changed, 3: files left behind";
}

TEST(XmlSerFailure, FolderThatIsAFileIsReportedAndCreatesNothing)
{
    QTemporaryDir dir;
    filetest::writeAll(dir.filePath("conf"), "not a folder");
    DiaSetup s;
    Txmlser x;
    EXPECT_THROW(x.Save_comp(s.frame, dir.filePath("conf/diaas.xml"), true), EInOutError);
    EXPECT_EQ(filetest::readAll(dir.filePath("conf")), "not a folder");
    EXPECT_EQ(entries(dir.path()), QStringList{"conf"});
}
