// Every save of a user's file over an older one, when the disk is full (a file-size limit makes
// it full for this process, so the case runs anywhere) and in a folder the user may not write:
// the failure is reported, the older file stays byte for byte and nothing is left beside it.
#include "as_user.h"
#include "file_test_util.h"
#include "qx_dialogs.h"
#include "qx_forms.h"
#include "qx_stdctrls.h"
#include "u_diaenv.h"
#include "u_parafiles.h"
#include "ufr_dia.h"
#include "vq_errors.h"
#include "vq_format.h"
#include "vq_inifile.h"
#include "vq_jpeg.h"
#include "vq_reg.h"
#include "vq_persist.h"
#include "vq_special.h"
#include "vq_xmlser.h"
#include "zozaze_math.h"

#include <QDir>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <cerrno>
#include <cstring>
#include <sys/mount.h>
#include <sys/stat.h>
#include <vector>

namespace {

using Save = std::function<bool(const QString& target)>; // true: the failure was reported

QStringList entries(const QString& dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

QImage noisyImage()
{
    QImage img(400, 300, QImage::Format_RGB32);
    uint32_t x = 12345;
    for (int r = 0; r < img.height(); ++r)
        for (int c = 0; c < img.width(); ++c) {
            x = x * 1103515245u + 12345u;
            img.setPixel(c, r, x >> 8);
        }
    return img;
}

class SaveFailures : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
        store.set_executable(dir.filePath("quarvix"));
        vq::set_persist_store(&store);
        diaenv = TDiaEnv{};
    }
    void TearDown() override
    {
        vq::preview_modal = nullptr;
        vq::set_persist_store(nullptr);
        diaenv = TDiaEnv{};
    }

    struct Writer {
        const char* name;
        const char* file;
        Save save;
    };

    // The writers, each saving more than the limit of the full disk below.
    std::vector<Writer> writers()
    {
        return {
            {"settings", "quarvix.ini",
             [](const QString& t) {
                 vq::TVmeminifile ini(t);
                 ini.WriteString("f_main", "notes", QString(20000, QChar('n')));
                 try {
                     ini.UpdateFile();
                     return false;
                 } catch (const vq::EInOutError&) {
                     return true;
                 }
             }},
            {".para", "old.para",
             [](const QString& t) {
                 // No windows here: the keys written are the file's own, all of them again.
                 return save_params(t) != 0 && params_error() != "parameters incomplete" && !params_error().isEmpty();
             }},
            {"diagram data", "old.dat",
             [this](const QString& t) {
                 diagram->save_diadata(t);
                 return !answers.messages.empty() && answers.messages.back().text == "Error saving datat to: " + t;
             }},
            {"JPEG", "old.jpg", [this](const QString& t) { return previewSave(t, 1); }},
            {"BMP", "old.bmp", [this](const QString& t) { return previewSave(t, 2); }},
            {"MAT", "old.mat",
             [this](const QString& t) {
                 try {
                     return !VMath_SaveMatlabFile(mat.data(), QFile::encodeName(t).constData(), "v", 1, mat.size(), 1,
                                                  6 /* double */, 9 /* double */);
                 } catch (const std::exception&) {
                     return true;
                 }
             }},
            {"XML setup", "diaas.xml",
             [this](const QString& t) {
                 try {
                     xml.Save_comp(setup, t, true);
                     return false;
                 } catch (const vq::EInOutError&) {
                     return true;
                 }
             }},
        };
    }

    // The preview's "Save as" with the file dialog answering target (filter 1 JPEG, 2 BMP).
    bool previewSave(const QString& target, int filter)
    {
        answers.fileAnswers = {{true, target}};
        answers.messages.clear();
        vq::preview_modal = [&](vq::Tf_Preview* f) {
            f->SaveDialog.filterIndex = filter;
            f->btnsave->Click();
            if (f->isVisible())
                f->BtnCloseClick(f);
        };
        vq::preview_print(picture);
        vq::preview_modal = nullptr;
        return !answers.messages.empty() && answers.messages.back().text == "Error saving \r" + target;
    }

    // A folder of its own per writer, holding the older file the writer saves over.
    // (The settings and .para writers write the older keys again, more than the full disk takes.)
    QString folderWithOldFile(const Writer& w, const QString& mode, QByteArray& old, const QString& base = QString())
    {
        const QString folder = (base.isEmpty() ? dir.path() : base) + "/" + QString(w.name).replace(' ', '_') + "-" + mode;
        EXPECT_TRUE(QDir().mkpath(folder));
        const QString target = folder + "/" + w.file;
        old = QByteArray("older content of ") + w.file + "\r\n";
        for (int i = 0; i < 200; ++i)
            old += "key" + QByteArray::number(i) + "=" + QByteArray(20, 'v') + "\r\n";
        filetest::writeAll(target, old);
        return folder;
    }

    QTemporaryDir dir;
    vq::oreg_tool store;
    qx::ScriptedResponder answers;
    qx::ScopedResponder scope{&answers};
    vq::ScopedDecimalSeparator sep{QLatin1Char('.')};
    std::vector<double> mat = std::vector<double>(20000, 0.25);
    QImage picture = noisyImage();
    vq::Txmlser xml;
    qx::TForm* form = nullptr;
    qx::TFrame* setup = nullptr;
    Tfr_dia* diagram = nullptr;

    void makeWindows()
    {
        form = new qx::TForm(nullptr);
        form->SetName("f_dia");
        setup = new qx::TFrame(form, form->qwidget());
        setup->SetName("fr_dia");
        auto* notes = new qx::TMemo(setup, setup->qwidget());
        notes->SetName("m_notes");
        QStringList many;
        for (int i = 0; i < 500; ++i)
            many << QStringLiteral("line %1 of a long note").arg(i);
        notes->SetLines(many);

        diagram = new Tfr_dia(nullptr, nullptr);
        diagram->SetName("fr_dia1");
        diagram->Init();
        std::vector<float> x(2000), y(2000);
        for (size_t i = 0; i < x.size(); ++i) {
            x[i] = float(i);
            y[i] = float(i) * 0.001f;
        }
        diagram->Scope->Channels[0].Data.SetXYData(x.data(), y.data(), int(x.size()));
        diagram->Scope->Channels[0].Visible = true;
    }
    void freeWindows()
    {
        diagram->Free();
        form->Free();
    }
};

} // namespace

// A disk that takes no more bytes for this process: a limit on the size of files it writes.
TEST_F(SaveFailures, FullDiskKeepsTheOlderFileAndReports)
{
    makeWindows();
    for (const Writer& w : writers()) {
        QByteArray old;
        const QString folder = folderWithOldFile(w, "full", old);
        const QString target = folder + "/" + w.file;
        bool reported = false;
        {
            filetest::FileSizeLimit full(1024);
            reported = w.save(target);
        }
        EXPECT_TRUE(reported) << w.name;
        EXPECT_EQ(filetest::readAll(target), old) << w.name;
        EXPECT_EQ(entries(folder), QStringList {w.file}) << w.name;

        // With room again the same save succeeds.
        EXPECT_FALSE(w.save(target)) << w.name;
        EXPECT_EQ(entries(folder), QStringList {w.file}) << w.name;
    }
    freeWindows();
}

// A real full disk: a small tmpfs filled to its last byte ("no space left on device"), where
// the test may mount one (as root; elsewhere the file-size limit above stands in for it).
TEST_F(SaveFailures, FilledTmpfsKeepsTheOlderFileAndReports)
{
    const QString disk = dir.filePath("disk");
    ASSERT_TRUE(QDir().mkpath(disk));
    const QByteArray at = QFile::encodeName(disk);
    if (::mount("tmpfs", at.constData(), "tmpfs", 0, "size=512k") != 0)
        GTEST_SKIP() << "no tmpfs can be mounted here: " << std::strerror(errno);
    makeWindows();
    std::vector<std::pair<QString, QByteArray>> olds;
    for (const Writer& w : writers()) {
        QByteArray old;
        const QString folder = folderWithOldFile(w, "tmpfs", old, disk);
        olds.emplace_back(folder, old);
    }
    {
        // Everything that is left goes to one file.
        QFile filler(disk + "/filler");
        ASSERT_TRUE(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        const QByteArray block(4096, 'f');
        while (filler.write(block) == block.size()) {
        }
        while (filler.write("f", 1) == 1) {
        }
    }
    const std::vector<Writer> all = writers();
    for (size_t i = 0; i < all.size(); ++i) {
        const Writer& w = all[i];
        const QString target = olds[i].first + "/" + w.file;
        EXPECT_TRUE(w.save(target)) << w.name;
        EXPECT_EQ(filetest::readAll(target), olds[i].second) << w.name;
        EXPECT_EQ(entries(olds[i].first), QStringList {w.file}) << w.name;
    }
    freeWindows();
    EXPECT_EQ(::umount2(at.constData(), MNT_DETACH), 0);
}

// The install folder and its files belong to another user (root), as after an installation.
TEST_F(SaveFailures, ReadOnlyFolderKeepsTheOlderFileAndReports)
{
    makeWindows();
    for (const Writer& w : writers()) {
        QByteArray old;
        const QString folder = folderWithOldFile(w, "readonly", old);
        const QString target = folder + "/" + w.file;
        ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0444), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0555), 0);
        const int rc = asuser::run([&] {
            if (!w.save(target))
                return 1;
            if (filetest::readAll(target) != old)
                return 2;
            return entries(folder) == QStringList {w.file} ? 0 : 3;
        });
        ::chmod(QFile::encodeName(folder).constData(), 0755);
        EXPECT_EQ(rc, 0) << w.name << " (1: reported as saved, 2: older file changed, 3: files left behind)";
    }
    freeWindows();
}
