// Saving and loading as a user of the running program does it: "save picture" of a diagram,
// of the B-mode image and of the print preview with the bitmap filter chosen and a name typed
// without extension; a parameter file holding a value far longer than any field; and the
// settings file at Exit, written once with every window's settings.
#include "program_fixture.h"

#include "file_test_util.h"
#include "qx_instance.h"
#include "qx_safesave.h"
#include "syscall_trace.h"
#include "u_parafiles.h"
#include "u_savejournal.h"
#include "uf_ascan.h"
#include "ufr_diaf.h"
#include "uf_presets.h"
#include "vq_file.h"
#include "vq_inifile.h"

#include <gtest/gtest.h>
#include <set>
#include <sys/inotify.h>
#include <unistd.h>

using namespace qx;

namespace {

QByteArray head(const QString& file, int n)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.read(n) : QByteArray();
}

} // namespace

class SavesTest : public ProgramTest {};

// The filter chosen in the save dialog decides format and extension of a name typed without
// one: "Bitmaps (*.bmp)" gives a bitmap named .bmp, wherever the picture is saved from.
TEST_F(SavesTest, BitmapFilterChosenSavesABitmapNamedBmp)
{
    start();
    f_main->bsw_measure->doclick();
    ASSERT_TRUE(run_until([] { return f_ascan->fr_dia1->Scope->Channels[0].Data.Count() > 0; }));
    f_main->bsw_measure->doclick();

    const auto saved = [&](const char* name) {
        const QString bmp = dir.filePath(QString::fromLatin1(name) + ".bmp");
        EXPECT_EQ(head(bmp, 2), "BM") << name;
        EXPECT_FALSE(QFileInfo::exists(dir.filePath(QString::fromLatin1(name) + ".jpg"))) << name;
        ASSERT_FALSE(answers.messages.empty()) << name;
        EXPECT_EQ(answers.messages.back().text, "Image saved to \r" + bmp) << name;
    };

    // The A-scan diagram: Save, "save picture".
    answers.fileAnswers = {{true, dir.filePath("scope"), 2}};
    f_ascan->fr_dia1->Scope->ToolBar.Buttons.Save.Click();
    ASSERT_TRUE(choose(QStringLiteral("save picture")));
    saved("scope");
    // The JPEG filter again: a JPEG named .jpg.
    answers.fileAnswers = {{true, dir.filePath("again"), 1}};
    f_ascan->fr_dia1->Scope->ToolBar.Buttons.Save.Click();
    ASSERT_TRUE(choose(QStringLiteral("save picture")));
    EXPECT_EQ(head(dir.filePath("again.jpg"), 2), QByteArray("\xFF\xD8", 2));

    // The B-mode image.
    mode(f_main->bsw_bmode);
    Tf_bmode* p = bmode_page();
    ASSERT_NE(p, nullptr);
    answers.fileAnswers = {{true, dir.filePath("image"), 2}};
    p->fr_2dia->wscope->ToolBar.Buttons.Save.Click();
    ASSERT_TRUE(choose(QStringLiteral("save picture")));
    saved("image");

    // The print preview's "Save as".
    mode(f_main->bsw_amode);
    answers.fileAnswers = {{true, dir.filePath("preview"), 2}};
    vq::preview_modal = [](vq::Tf_Preview* f) {
        f->btnsave->Click();
        if (f->isVisible())
            f->BtnCloseClick(f);
    };
    f_ascan->fr_dia1->Scope->ToolBar.Buttons.Print.Click();
    saved("preview");
}

// A value longer than any field of a parameter file (a damaged or foreign file) is refused at
// once, before it reaches a control, and the message quotes only its start.
TEST_F(SavesTest, ParameterValueLongerThanItsFieldIsRefusedAtOnce)
{
    start();
    f_main->sv_rt->settext(1, "T1 - R1");
    const auto state = [] {
        return QStringList{f_main->sv_rt->gettext(1), QString::number(f_main->ev_beginms->value()),
                           QString::number(f_ascan->ev_fftmiddle->value())};
    };
    const QStringList before = state();
    const QString file = dir.filePath("long.para");
    const QByteArray mb(1 << 20, '1');
    const struct {
        QByteArray text;
        QString quoted;
    } cases[] = {
        {"[front_panel]\r\nmode=" + QByteArray(1 << 20, 'A') + "\r\n", "[front_panel] mode = " + QString(40, 'A')},
        {"[front_panel]\r\nmode=" + QByteArray(256, 'A') + "\r\n", "[front_panel] mode = " + QString(40, 'A')},
        {"[measure]\r\nbegin=" + mb + "\r\n", "[measure] begin = " + QString(40, '1')},
        {"[ascan]\r\nfft middle=0." + QByteArray(63, '1') + "\r\n", "[ascan] fft middle = 0." + QString(38, '1')},
    };
    for (const auto& c : cases) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(c.text);
        f.close();
        answers.messages.clear();
        answers.fileAnswers = {{true, file}};
        f_main->bsw_paraload->Click();
        ASSERT_EQ(answers.messages.size(), 1u) << c.text.left(30).toStdString();
        const QString& m = answers.messages[0].text;
        EXPECT_TRUE(m.startsWith("Error loading parameters from: " + file + "\r" + c.quoted + QChar(0x2026)))
            << m.left(120).toStdString();
        EXPECT_TRUE(m.endsWith(" characters): too long")) << m.right(60).toStdString();
        EXPECT_LT(m.size(), file.size() + 150);
        EXPECT_EQ(state(), before);
    }
    // The longest text a field holds is taken.
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("[front_panel]\r\nmode=" + QByteArray(255, 'B') + "\r\n");
    f.close();
    EXPECT_EQ(load_params(file), 0) << params_error().left(80).toStdString();
    EXPECT_EQ(f_main->sv_rt->gettext(1), QString(255, 'B'));
}

// Counts the files of one name written whole into a folder (closed after writing, or renamed
// there) from its construction on.
class WritesOf {
public:
    WritesOf(const QString& folder, const QString& name) : name_(name)
    {
        fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        EXPECT_GE(fd_, 0);
        EXPECT_GE(::inotify_add_watch(fd_, QFile::encodeName(folder).constData(), IN_MOVED_TO | IN_CLOSE_WRITE), 0);
    }
    ~WritesOf() { ::close(fd_); }
    int count()
    {
        alignas(inotify_event) char buf[64 * 1024];
        for (ssize_t n; (n = ::read(fd_, buf, sizeof buf)) > 0;)
            for (char* p = buf; p < buf + n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(p);
                if (e->len > 0 && QString::fromLocal8Bit(e->name) == name_)
                    ++writes_;
                p += sizeof(inotify_event) + e->len;
            }
        return writes_;
    }

private:
    QString name_;
    int fd_ = -1;
    int writes_ = 0;
};

// Exit writes the settings file once, with the settings of every window: a kill at any moment
// of the end leaves either the old file or the new one whole, never one with only some windows.
TEST_F(SavesTest, ExitWritesTheSettingsFileOnceWithEveryWindow)
{
    start();
    ASSERT_TRUE(QFileInfo::exists(ini_file()));
    WritesOf settings(dir.path(), QStringLiteral("quarvix.ini"));

    answers.messageAnswers = {mrYes};
    f_main->m_exit->Click();
    finish();
    ASSERT_EQ(f_main, nullptr);

    EXPECT_EQ(settings.count(), 1);
    EXPECT_EQ(missing_sections(), QStringList());
}

// "Save actual parameter to file" writes the preset once with every window's settings: a disk
// that fills on the way keeps the older preset, not one with only the windows written first.
TEST_F(SavesTest, PresetIsWrittenOnceWithEveryWindow)
{
    start();
    const QString preset = dir.filePath(QStringLiteral("mine.ini"));
    WritesOf writes(dir.path(), QStringLiteral("mine.ini"));
    answers.messages.clear();
    answers.fileAnswers = {{true, preset}};
    auto* presets = dynamic_cast<Tf_presets*>(f_presets);
    ASSERT_NE(presets, nullptr);
    presets->fb_savepresetClick(presets);
    EXPECT_TRUE(answers.messages.empty()) << answers.messages[0].text.toStdString();
    EXPECT_EQ(writes.count(), 1);
    const vq::TVmeminifile ini(preset);
    for (const char* s : {"f_trebo", "f_def", "f_main", "f_params", "f_ascan", "f_bmode", "f_ct", "f_sfs", "f_config"})
        EXPECT_TRUE(ini.SectionExists(QString::fromLatin1(s))) << s;
}

// Saves cut short by a kill before this start: one writing a file in place (a file with a second
// name), one writing a table anew over an old one. The program's start puts the old text back
// into the first, keeps the second as it was with what was written beside it, and tells the
// user in a message box which file it was, what was done and where the other copy is.
TEST_F(SavesTest, TheStartTellsWhatItDidWithFilesWhoseSaveWasCutShort)
{
    if (!systrace::available())
        GTEST_SKIP() << "the kill inside a save needs the x86-64 system call tracer";
    qx::setInstanceLockDir(dir.filePath("lock"));
    const QString journal = dir.filePath("lock/pending-saves");
    const QString shared = dir.filePath("data/shared.dat"), table = dir.filePath("data/amp.ct");
    const QByteArray old(300 * 1024, 'o'), neu(300 * 1024, 'n');
    filetest::writeAll(shared, old);
    ASSERT_EQ(::link(QFile::encodeName(shared).constData(), QFile::encodeName(dir.filePath("second.dat")).constData()),
              0);
    filetest::writeAll(table, "old table");

    // One run of the program killed at the third write into the shared file, while the table
    // it started anew is still open.
    const std::set<long> writes{SYS_pwrite64};
    const std::string target = QFile::encodeName(shared).toStdString();
    const systrace::Outcome out = systrace::run(
        [&] { return qx::startSaveJournal(journal).isEmpty(); },
        [&] {
            vq::o_fchar t;
            if (!t.fnew(table))
                return 2;
            t.fwriteln("new line");
            return qx::saveFile(shared, neu) ? 0 : 1;
        },
        3, systrace::Stop::Kill, EIO, {&writes, [&](const systrace::Outcome& call) { return call.file == target; }});
    ASSERT_TRUE(out.reached);
    const QByteArray mixed = filetest::readAll(shared);
    ASSERT_TRUE(mixed != old && mixed != neu);

    start_save_journal();
    start();
    answers.messages.clear(); // the start's own questions
    tell_save_journal();
    qx::startSaveJournal(QString());
    qx::setInstanceLockDir(QString());

    EXPECT_EQ(filetest::readAll(shared), old);
    EXPECT_EQ(filetest::readAll(dir.filePath("second.dat")), old);
    EXPECT_EQ(filetest::readAll(table), "old table");
    EXPECT_EQ(filetest::readAll(table + ".cut-short"), "new line\r\n");
    QStringList told;
    for (const auto& m : answers.messages)
        told << m.text;
    told.sort();
    EXPECT_EQ(told, (QStringList{"A save of " + shared + " was cut short; its old text was put back.",
                                 "Writing " + table +
                                     " was cut short: that file is as it was before, and what was "
                                     "written is kept in " +
                                     table + ".cut-short."}));
}
