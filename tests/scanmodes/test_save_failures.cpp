// Every save of a user's file over an older one, when the disk is full (a file-size limit makes
// it full for this process, so the case runs anywhere), in a folder the user may not write, when
// the sync of the new file to disk fails, under a name that cannot be written as given and
// when the program is killed in the middle of the write (also of a write in place): the failure
// is reported with the user's file and the reason, the older file stays byte for byte and
// nothing is left beside it (after a kill: once the next start has cleared what the killed save
// left). A save that succeeds changes the file's text and nothing else: not its owner or group
// when another user saves it, not its other names; a link to a file not yet there gets it.
#include "as_user.h"
#include "file_state.h"
#include "file_test_util.h"
#include "qx_dialogs.h"
#include "qx_forms.h"
#include "qx_safesave.h"
#include "qx_stdctrls.h"
#include "syscall_trace.h"
#include "trebo_arr.h"
#include "u_diaenv.h"
#include "u_parafiles.h"
#include "uf_config.h"
#include "uf_def.h"
#include "uf_presets.h"
#include "uf_xyzdef.h"
#include "ufr_dia.h"
#include "vq_errors.h"
#include "vq_format.h"
#include "vq_inifile.h"
#include "vq_jpeg.h"
#include "vq_reg.h"
#include "vq_persist.h"
#include "vq_special.h"
#include "vq_xmlser.h"
#include "vqtools.h"
#include "zozaze_math.h"

#include <QDir>
#include <QTemporaryDir>
#include <algorithm>
#include <functional>
#include <utility>
#include <gtest/gtest.h>
#include <cerrno>
#include <cstring>
#include <csignal>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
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
        vqtools_init(); // the shared file dialogs (it points the settings at the program's file)
        vq::set_persist_store(&store);
        diaenv = TDiaEnv{};
    }
    void TearDown() override
    {
        qx::startSaveJournal(QString());
        vq::preview_modal = nullptr;
        vq::set_persist_store(nullptr);
        diaenv = TDiaEnv{};
    }

    struct Writer {
        const char* name;
        const char* file;
        Save save;
        // A file the writer reads, put beside the one it writes (empty: none).
        const char* input = nullptr;
        // Saves by the program's own writer (the math library's MAT writer is not one, its next
        // save to the file clears what a killed save left): what a killed save of it leaves is
        // cleared at the next start, and it keeps what the file is besides its text.
        bool journaled = true;
    };

    // A message since the save began says that the save of target failed: the given words, the
    // user's file and, on a line of its own, a reason that does not name a temporary file.
    // (Others may follow it: a window that closes saves its settings, which the user of a
    // read-only case may not write.)
    bool said(const QString& words, const QString& target) const
    {
        return std::any_of(answers.messages.begin(), answers.messages.end(),
                           [&](const auto& m) { return reason(m.text, words + target + "\r"); });
    }
    static bool reason(const QString& text, const QString& head = QString())
    {
        return text.startsWith(head) && text.size() > head.size() && !text.contains(".qxsave-");
    }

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
                 } catch (const vq::EInOutError& e) {
                     return reason(e.text());
                 }
             }},
            {".para", "old.para",
             [](const QString& t) {
                 // No windows here: the keys written are the file's own, all of them again.
                 return save_params(t) != 0 && params_error() != "parameters incomplete" && reason(params_error());
             }},
            {"diagram data", "old.dat",
             [this](const QString& t) {
                 answers.messages.clear();
                 diagram->save_diadata(t);
                 return said("Error saving datat to: ", t);
             }},
            {"JPEG", "old.jpg", [this](const QString& t) { return previewSave(t, 1); }},
            {"BMP", "old.bmp", [this](const QString& t) { return previewSave(t, 2); }},
            {"diagram's BMP picture", "old.bmp",
             [this](const QString& t) {
                 // "save picture" of a diagram's tool bar, the bitmap filter chosen.
                 answers.fileAnswers = {{true, t, 2}};
                 answers.messages.clear();
                 dia_save_picture(picture);
                 return said("Error saving \r", t);
             }},
            {"text of a raw file", "rec.qarr.txt",
             [this](const QString& t) {
                 // "convert 2 ASCII" of the raw file beside it.
                 QString why;
                 TRorerurr conv;
                 const QString raw = t.left(t.size() - 4);
                 return !conv.convert2ascii(raw, ";", &why) && reason(why, t + ": ");
             },
             "rec.qarr"},
            {"circle", "old.cir",
             [this](const QString& t) {
                 // "save circle": the whole ring as one file.
                 QString why;
                 ring.rawdat2 = t;
                 return ring.save_arr2(&ringset, &why) == -1 && reason(why);
             }},
            {"MAT", "old.mat",
             [this](const QString& t) {
                 try {
                     return !VMath_SaveMatlabFile(mat.data(), QFile::encodeName(t).constData(), "v", 1, mat.size(), 1,
                                                  6 /* double */, 9 /* double */);
                 } catch (const std::exception&) {
                     return true;
                 }
             },
             nullptr, false},
            {"preset", "old.ini",
             [this](const QString& t) {
                 // "Save actual parameter to file" of the presets window: every window's settings.
                 answers.fileAnswers = {{true, t}};
                 answers.messages.clear();
                 presets->fb_savepresetClick(presets);
                 return answers.messages.size() == 1 && said("Error saving preset to: ", t); // told once
             }},
            {"scanner settings", "scanner.ini",
             [this](const QString& t) {
                 // "Save settings to file " of the scanner's definition window.
                 answers.fileAnswers = {{true, t}};
                 answers.messages.clear();
                 scanner->b_saveClick();
                 return answers.messages.size() == 1 && said("Error saving datat to: ", t);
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
        return said("Error saving \r", target);
    }

    // A folder of its own per writer, holding the older file the writer saves over.
    // (The settings and .para writers write the older keys again, more than the full disk takes,
    // with other line ends.)
    QString folderWithOldFile(const Writer& w, const QString& mode, QByteArray& old, const QString& base = QString())
    {
        const QString folder =
            (base.isEmpty() ? dir.path() : base) + "/" + QString(w.name).replace(' ', '_') + "-" + mode;
        EXPECT_TRUE(QDir().mkpath(folder));
        const QString target = folder + "/" + w.file;
        old = QByteArray("older content of ") + w.file + "\n";
        for (int i = 0; i < 200; ++i)
            old += "key" + QByteArray::number(i) + "=" + QByteArray(20, 'v') + "\n";
        filetest::writeAll(target, old);
        if (w.input)
            filetest::writeAll(folder + "/" + w.input, rawFile);
        return folder;
    }
    // What the folder holds when the save left nothing behind.
    static QStringList expected(const Writer& w)
    {
        QStringList e{w.file};
        if (w.input)
            e << w.input;
        e.sort();
        return e;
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
    Tf_presets* presets = nullptr; // saves the settings of the configuration window, at least
    Tf_xyzdef* scanner = nullptr;
    TRorerurr ring; // a ring of lines for the circle save
    r_paraset ringset;
    QByteArray rawFile; // a raw file of that ring's lines, for the text export

    // A ring of 4 lines of 2 channels of 500 samples each, and a raw file of them.
    void makeRing()
    {
        ring.paraset2zero(&ringset);
        ringset.syncpara.danz = 500;
        ringset.syncpara.sc_anz = 2;
        ringset.syncpara.danzkorrfak = 1;
        ringset.headarr.spl = 4;
        ringset.headarr.danz = 500;
        ringset.headarr.sc_anz = 2;
        ringset.headarr.prt = 82;
        ASSERT_TRUE(ring.init_arr1(&ringset));
        ring.rawdat = dir.filePath("ring.qarr");
        ring.rawsave = true;
        for (int k = 1; k <= 4; ++k) {
            ringset.rzeile.headrow.allz = float(k);
            for (int j = 1; j <= 2; ++j)
                for (size_t i = 0; i < ringset.rzeile.data[j].size(); ++i)
                    ringset.rzeile.data[j][i] = float(k) + float(i) / 1000.0f;
            ring.add_zeile(&ringset);
        }
        ring.rawsave = false;
        ring.close_files();
        rawFile = filetest::readAll(ring.rawdat);
        ASSERT_EQ(rawFile.size(), 136 + 4 * (64 + 2 * 2000));
        QFile::remove(ring.rawdat);
    }

    void makeWindows()
    {
        makeRing();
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

        f_config = qx::create<Tf_config>(nullptr);
        presets = qx::create<Tf_presets>(nullptr);
        scanner = qx::create<Tf_xyzdef>(nullptr);
    }
    void freeWindows()
    {
        diagram->Free();
        form->Free();
        scanner->Free();
        presets->Free();
        std::exchange(f_config, nullptr)->Free();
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
        EXPECT_EQ(entries(folder), expected(w)) << w.name;

        // With room again the same save succeeds.
        EXPECT_FALSE(w.save(target)) << w.name;
        EXPECT_EQ(entries(folder), expected(w)) << w.name;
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
        EXPECT_EQ(entries(olds[i].first), expected(all[i])) << w.name;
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
            return entries(folder) == expected(w) ? 0 : 3;
        });
        ::chmod(QFile::encodeName(folder).constData(), 0755);
        EXPECT_EQ(rc, 0) << w.name << " (1: reported as saved, 2: older file changed, 3: files left behind)";
    }
    freeWindows();
}

// The program killed in the middle of each save: the child process that saves is ended by the
// file-size limit's signal at its first write beyond the limit, as a kill would end it there.
// The older file stays byte for byte, and the next start removes what the save left beside it.
TEST_F(SaveFailures, KilledDuringTheWriteKeepsTheOlderFile)
{
    makeWindows();
    const QString journal = dir.filePath("journal");
    for (const Writer& w : writers()) {
        QByteArray old;
        const QString folder = folderWithOldFile(w, "killed", old);
        const QString target = folder + "/" + w.file;
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            qx::startSaveJournal(journal);
            const rlimit noCore{0, 0};
            ::setrlimit(RLIMIT_CORE, &noCore);
            std::signal(SIGXFSZ, SIG_DFL);
            rlimit size{};
            ::getrlimit(RLIMIT_FSIZE, &size);
            size.rlim_cur = 1024;
            ::setrlimit(RLIMIT_FSIZE, &size);
            w.save(target);
            ::_exit(0); // not killed: nothing was written beyond the limit
        }
        int status = 0;
        pid_t r;
        do
            r = ::waitpid(pid, &status, 0);
        while (r < 0 && errno == EINTR);
        ASSERT_EQ(r, pid);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << w.name << ": not killed while writing";
        EXPECT_EQ(filetest::readAll(target), old) << w.name;
        // The next start clears what the killed save left; the MAT writer's next save does.
        qx::startSaveJournal(journal);
        qx::startSaveJournal(QString());
        if (!w.journaled) {
            EXPECT_FALSE(w.save(target)) << w.name;
        }
        EXPECT_EQ(entries(folder), expected(w)) << w.name;
    }
    freeWindows();
}

using filestate::give;
using filestate::kUsers;
using filestate::stateOf;

// A save changes the file's text and nothing else: not its owner and group when another user
// saves it (root, or a member of the file's group in the group's folder), not its other names,
// which show what was saved.
TEST_F(SaveFailures, ASaveKeepsTheOwnerTheGroupAndTheOtherNames)
{
    makeWindows();
    const auto shared = [](const QString& folder, const QString& target) {
        give(folder, 0, kUsers, 0775); // the group's folder, without setgid
        give(target, filestate::kOtherUser, kUsers, 0660);
    };
    struct Case {
        const char* name;
        bool needsRoot;
        asuser::User saver;
        std::function<void(const QString& folder, const QString& target)> make;
        const char* second = nullptr; // a second name of the file
    };
    const Case cases[] = {
        {"another user's file, saved by root", true, filestate::kRoot, shared},
        {"another user's file of the group, saved by a member", true, filestate::kMember, shared},
        {"a file with a second name", false, filestate::self(),
         [](const QString& folder, const QString& target) {
             ASSERT_EQ(::link(QFile::encodeName(target).constData(), QFile::encodeName(folder + "/second").constData()),
                       0);
         },
         "second"},
    };
    int i = 0;
    for (const Case& c : cases) {
        ++i;
        if (filestate::skippedWithoutRoot(c.needsRoot, c.name))
            continue;
        for (const Writer& w : writers()) {
            if (!w.journaled)
                continue;
            QByteArray old;
            const QString folder = folderWithOldFile(w, "kept" + QString::number(i), old);
            const QString target = folder + "/" + w.file;
            c.make(folder, target);
            const filestate::FileState before = stateOf(target);
            EXPECT_EQ(asuser::runAs(c.saver, [&] { return w.save(target) ? 1 : 0; }), 0) << c.name << ": " << w.name;
            const QByteArray now = filetest::readAll(target);
            EXPECT_NE(now, old) << c.name << ": " << w.name;
            QStringList names = expected(w);
            if (c.second) {
                EXPECT_EQ(filetest::readAll(folder + "/" + c.second), now) << c.name << ": " << w.name;
                names << c.second;
                names.sort();
            }
            EXPECT_EQ(stateOf(target), before) << c.name << ": " << w.name;
            EXPECT_EQ(entries(folder), names) << c.name << ": " << w.name;
        }
    }
    freeWindows();
}

// A link to a file that is not there yet: the save makes that file, and the link stays.
TEST_F(SaveFailures, ALinkToAFileNotYetThereGetsThatFile)
{
    makeWindows();
    for (const Writer& w : writers()) {
        if (!w.journaled)
            continue;
        QByteArray old;
        const QString folder = folderWithOldFile(w, "link", old);
        const QString target = folder + "/" + w.file;
        const QString real = QStringLiteral("real-") + w.file;
        ASSERT_TRUE(QFile::remove(target));
        ASSERT_TRUE(QFile::link(real, target));
        EXPECT_FALSE(w.save(target)) << w.name;
        EXPECT_TRUE(QFileInfo(target).isSymLink()) << w.name;
        EXPECT_TRUE(QFileInfo(folder + "/" + real).isFile()) << w.name;
        QStringList names = expected(w);
        names << real;
        names.sort();
        EXPECT_EQ(entries(folder), names) << w.name;
    }
    freeWindows();
}

// A name that cannot be written as given (a byte that is no UTF-8 reads as U+FFFD): the save
// is refused and reported, nothing is written under another name.
TEST_F(SaveFailures, ANameThatIsNotUtf8IsRefusedAndReported)
{
    makeWindows();
    for (const Writer& w : writers()) {
        if (!w.journaled)
            continue;
        const QString folder = dir.filePath("name-" + QString(w.name).replace(' ', '_'));
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString name = QFile::decodeName("caf\xe9-") + w.file;
        QStringList before;
        if (w.input) { // the file it reads, under the name as read
            filetest::writeAll(folder + "/" + name.left(name.size() - 4), rawFile);
            before = entries(folder);
        }
        EXPECT_TRUE(w.save(folder + "/" + name)) << w.name;
        EXPECT_EQ(entries(folder), before) << w.name;
    }
    freeWindows();
}

// The sync of the new file to disk fails, or its close (as on a disk that reports an error only
// then): the writer reports it and the older file stays.
TEST_F(SaveFailures, AFailedSyncOrCloseOfTheNewFileKeepsTheOlderFileAndReports)
{
    if (!systrace::available())
        GTEST_SKIP() << "system calls are stopped on x86-64 only";
    makeWindows();
    const std::set<long> calls{SYS_fsync, SYS_fdatasync, SYS_close};
    for (const Writer& w : writers()) {
        if (!w.journaled)
            continue;
        for (const long call : {long(SYS_fsync), long(SYS_close)}) {
            QByteArray old;
            const QString folder = folderWithOldFile(w, call == SYS_fsync ? "sync" : "close", old);
            const QString target = folder + "/" + w.file;
            const std::string temps = QFile::encodeName(QFileInfo(folder).canonicalFilePath() + "/.").toStdString();
            const systrace::Outcome out =
                systrace::run([] { return true; }, [&] { return w.save(target) ? 0 : 1; }, 1, systrace::Stop::Fail, EIO,
                              {&calls, [&](const systrace::Outcome& c) {
                                   return (c.call == call || (call == SYS_fsync && c.call == SYS_fdatasync)) &&
                                          c.file.rfind(temps, 0) == 0 && c.file.find(".qxsave-") != std::string::npos &&
                                          (call != SYS_close || c.writable);
                               }});
            EXPECT_TRUE(out.reached) << w.name << " " << call;
            EXPECT_EQ(out.exitCode, 0) << w.name << " " << call << " (1: reported as saved)";
            EXPECT_EQ(filetest::readAll(target), old) << w.name << " " << call;
            EXPECT_EQ(entries(folder), expected(w)) << w.name << " " << call;
        }
    }
    freeWindows();
}

// The program killed while the new text is written into the file itself (it has a second
// name), at each call that changes it: the next start puts the old text back.
TEST_F(SaveFailures, KilledDuringAWriteInPlaceKeepsTheOlderFile)
{
    if (!systrace::available())
        GTEST_SKIP() << "system calls are stopped on x86-64 only";
    makeWindows();
    const QString journal = dir.filePath("journal");
    for (const Writer& w : writers()) {
        if (!w.journaled)
            continue;
        for (long n = 1;; ++n) {
            QByteArray old;
            const QString name = QString(w.name).replace(' ', '_') + "-inplace";
            QDir(dir.filePath(name)).removeRecursively();
            const QString folder = folderWithOldFile(w, "inplace", old);
            const QString target = folder + "/" + w.file;
            ASSERT_EQ(::link(QFile::encodeName(target).constData(), QFile::encodeName(folder + "/second").constData()),
                      0);
            const std::string file = QFile::encodeName(QFileInfo(target).canonicalFilePath()).toStdString();
            const systrace::Outcome out =
                systrace::run([&] { return qx::startSaveJournal(journal).isEmpty(); },
                              [&] { return w.save(target) ? 1 : 0; }, n, systrace::Stop::Kill, EIO,
                              {&systrace::changeCalls(), [&](const systrace::Outcome& c) { return c.file == file; }});
            if (!out.reached) {
                EXPECT_GT(n, 1) << w.name << ": not written in place";
                EXPECT_EQ(out.exitCode, 0) << w.name;
                break;
            }
            qx::startSaveJournal(journal); // the next start
            qx::startSaveJournal(QString());
            EXPECT_EQ(filetest::readAll(target), old) << w.name << ", killed at call " << n;
            EXPECT_EQ(filetest::readAll(folder + "/second"), old) << w.name << ", killed at call " << n;
            QStringList names = expected(w);
            names << "second";
            names.sort();
            EXPECT_EQ(entries(folder), names) << w.name << ", killed at call " << n;
            EXPECT_TRUE(entries(journal).isEmpty()) << w.name << ", killed at call " << n;
        }
    }
    freeWindows();
}
