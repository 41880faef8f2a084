// The CT save-as step when moving fails half-way: a disk that fills during the copy to another
// file system, a target folder that cannot take files. Every result file is then whole, in the
// data folder or at its new name, never cut short, and the failures are named in one message.
#include "u_ctmessen.h"
#include "u_ctsave.h"

#include "file_test_util.h"
#include "qx_dialogs.h"
#include "vq_format.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <map>
#include <sys/stat.h>
#include <vector>

namespace {

QByteArray readAll(const QString& name)
{
    QFile f(name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

using filetest::FileSizeLimit;

class CtSaveFailure : public ::testing::Test {
protected:
    QTemporaryDir tmp;
    TCtSave files;
    qx::ScriptedResponder responder;
    qx::ScopedResponder scope{&responder};
    vq::ScopedDecimalSeparator sep{'.'};

    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        savedat.clear();
    }

    // The four result files of a CT, org.bin large (about 200 KiB), the others small.
    std::map<QString, QByteArray> writeResults(const QString& data)
    {
        files.set_datafolder(data);
        const std::vector<double> x{0.0, 1.0}, v{1.0, 2.0};
        EXPECT_TRUE(files.save_results(0.0f, x, v, v));
        std::vector<float> a(1000, 0.25f);
        const TCtAscan shot{1000, a, a, 1.0};
        EXPECT_TRUE(files.save_orgs(1, 0.0f, 0.0f, TCtAscan{2, a, a, 1.0}));
        for (int i = 0; i < 50; ++i)
            EXPECT_TRUE(files.save_orgs(2, 0.0f, i * 0.5f, shot));
        files.close_files();
        std::map<QString, QByteArray> out;
        for (const QString& f : {files.ampdat, files.veldat, files.orgdat, files.bindat})
            out[f] = readAll(f);
        EXPECT_GT(out[files.bindat].size(), 128 * 1024);
        return out;
    }
};

// The disk fills while org.bin is copied to another file system: it stays whole where it was,
// no part of it is left at the target, the small files moved; a later save moves it.
TEST_F(CtSaveFailure, DiskFullDuringTheCopyKeepsTheFileWhole)
{
    struct stat a {
    }, b{};
    if (stat("/dev/shm", &a) != 0 || stat(tmp.path().toLocal8Bit().constData(), &b) != 0 || a.st_dev == b.st_dev)
        GTEST_SKIP() << "no second file system";
    QTemporaryDir shm("/dev/shm/qx_ct_XXXXXX");
    ASSERT_TRUE(shm.isValid());
    const auto before = writeResults(shm.path() + "/data");

    const QString base = tmp.path() + "/CT-7";
    responder.fileAnswers = {{true, base + ".dat"}};
    bool ok = true;
    {
        FileSizeLimit full(64 * 1024);
        ok = save_ctfiles(files);
    }
    EXPECT_FALSE(ok);
    EXPECT_EQ(readAll(files.bindat), before.at(files.bindat));
    EXPECT_FALSE(QFile::exists(base + "_org.bin"));
    EXPECT_EQ(readAll(base + "_amp.dat"), before.at(files.ampdat));
    EXPECT_EQ(readAll(base + "_vel.dat"), before.at(files.veldat));
    EXPECT_EQ(readAll(base + "_org.dat"), before.at(files.orgdat));
    EXPECT_EQ(QDir(tmp.path()).entryList(QDir::Files, QDir::Name),
              (QStringList{"CT-7_amp.dat", "CT-7_org.dat", "CT-7_vel.dat"}));
    ASSERT_EQ(responder.messages.size(), 1u);
    EXPECT_TRUE(responder.messages[0].text.contains("org.bin"));
    EXPECT_FALSE(responder.messages[0].text.contains("amp.ct"));

    responder.fileAnswers = {{true, tmp.path() + "/CT-8.dat"}};
    EXPECT_TRUE(save_ctfiles(files));
    EXPECT_EQ(readAll(tmp.path() + "/CT-8_org.bin"), before.at(files.bindat));
    EXPECT_FALSE(QFile::exists(files.bindat));
}

// A target folder that cannot take files (as root, a path through a plain file stands for a
// folder without write access): nothing moves, nothing is lost, all four are named.
TEST_F(CtSaveFailure, TargetFolderThatTakesNoFilesKeepsEverything)
{
    const auto before = writeResults(tmp.path() + "/data");
    QFile plain(tmp.path() + "/plain");
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    for (const QString& target : {tmp.path() + "/plain/CT-9.dat", tmp.path() + "/missing/CT-9.dat"}) {
        responder.messages.clear();
        responder.fileAnswers = {{true, target}};
        EXPECT_FALSE(save_ctfiles(files)) << target.toStdString();
        for (const auto& [name, bytes] : before)
            EXPECT_EQ(readAll(name), bytes) << name.toStdString() << " " << target.toStdString();
        ASSERT_EQ(responder.messages.size(), 1u) << target.toStdString();
        for (const char* f : {"amp.ct", "vel.ct", "org.ct", "org.bin"})
            EXPECT_TRUE(responder.messages[0].text.contains(f)) << f;
    }
}

} // namespace
