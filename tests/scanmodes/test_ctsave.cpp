#include "u_ctmessen.h"
#include "u_ctsave.h"

#include "file_test_util.h"
#include "file_locales.h"
#include "qx_locale.h"
#include "qx_dialogs.h"
#include "qx_modalresult.h"
#include "vq_format.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtEndian>

#include <bit>
#include <cstring>

#include <sys/stat.h>
#include <vector>

namespace {

QByteArray readAll(const QString& name)
{
    QFile f(name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString& name, const QByteArray& bytes)
{
    QFile f(name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

float singleAt(const QByteArray& b, qsizetype off)
{
    quint32 bits = 0;
    std::memcpy(&bits, b.constData() + off, 4);
    return std::bit_cast<float>(qFromLittleEndian(bits));
}

class CtSave : public ::testing::Test {
protected:
    QTemporaryDir tmp;
    QString data;
    TCtSave files;
    qx::ScriptedResponder responder;
    qx::ScopedResponder scope{&responder};
    vq::ScopedDecimalSeparator sep{'.'};

    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        data = tmp.path() + "/data"; // created on first use
        files.set_datafolder(data);
        savedat.clear();
    }
};

TEST_F(CtSave, ResultTablesBytes)
{
    const std::vector<double> x{-40.0, 0.0, 0.5};
    ASSERT_TRUE(files.save_results(21.2f, x, {16.118, 123.456, 0.01234}, {-40.0, 0.0, 12345.6}));
    ASSERT_TRUE(files.save_results(0.0f, x, {1.0, 2.0, 3.0}, {-0.25, 99.9996, 1.5}));
    files.close_files();
    EXPECT_EQ(readAll(data + "/amp.ct"), QByteArray("\xB0 | mm\t-40.0\t0.0\t0.5\r\n"
                                                    "21.2\t16.120\t123.500\t0.012\r\n"
                                                    "0.0\t1.000\t2.000\t3.000\r\n"));
    // More than 4 digits before the point come out in exponent form.
    EXPECT_EQ(readAll(data + "/vel.ct"), QByteArray("\xB0 | mm\t-40.0\t0.0\t0.5\r\n"
                                                    "21.2\t-40.000\t0.000\t1.235E4\r\n"
                                                    "0.0\t-0.250\t100.000\t1.500\r\n"));
    // A further CT starts with fresh files.
    files.delete_files();
    EXPECT_FALSE(QFile::exists(data + "/amp.ct"));
    vq::ScopedDecimalSeparator comma(',');
    ASSERT_TRUE(files.save_results(21.2f, x, {0.01234, 1, 2}, {0, 0, 0}));
    files.close_files();
    EXPECT_TRUE(readAll(data + "/amp.ct").startsWith("\xB0 | mm\t-40,0\t0,0\t0,5\r\n21,2\t0,012\t"));
    EXPECT_TRUE(responder.messages.empty());
}

TEST_F(CtSave, ResultTablesOfAWholeCt)
{
    std::vector<double> x(161), v(161, 0.5);
    for (int j = 0; j < 161; ++j)
        x[j] = (j - 80) * 0.5;
    for (int k = 0; k < 17; ++k)
        ASSERT_TRUE(files.save_results(k * 21.2f, x, v, v));
    files.close_files();
    const QList<QByteArray> lines = readAll(data + "/vel.ct").split('\n');
    ASSERT_EQ(lines.size(), 19); // 18 lines and the empty rest after the last line end
    for (int k = 0; k < 18; ++k) {
        EXPECT_TRUE(lines[k].endsWith('\r'));
        EXPECT_EQ(lines[k].count('\t'), 161) << k;
    }
    EXPECT_TRUE(lines[17].startsWith("339.2\t0.500\t"));
}

// Written under a "." locale, a "," locale and a U+066B locale, every table reads back to its
// values (rounded to 4 significant digits and the stated decimals).
TEST_F(CtSave, TablesReadBackUnderEveryLocale)
{
    const std::vector<double> x{-40.0, 0.0, 0.5}, amp{16.118, -0.01234, 2.5}, vel{-1.5, 0.0, 99.75};
    const std::vector<float> xhf{0.5f, 1.0f, 1.5f}, hf{0.125f, -0.25f, 0.0f};
    for (const loctest::FileLocale& c : loctest::fileLocales()) {
        loctest::UnderLocale pin(c);
        ASSERT_TRUE(pin.ok()) << c.process << ": locale not available (the locales package)";
        files.delete_files();
        ASSERT_TRUE(files.save_results(21.2f, x, amp, vel)) << c.name;
        ASSERT_TRUE(files.save_orgs(1, 21.2f, -40.0f, TCtAscan{3, xhf, hf, 1.0})) << c.name;
        files.close_files();
        const auto fields = [&](const char* file, int line) {
            const QByteArray b = readAll(data + "/" + file);
            EXPECT_FALSE(b.contains('?')) << c.name << " " << file;
            EXPECT_EQ(b.count('\n'), b.count("\r\n")) << c.name << " " << file;
            return QString::fromLatin1(b).split("\r\n").value(line).split('\t');
        };
        const QStringList head = fields("amp.ct", 0), a = fields("amp.ct", 1), v = fields("vel.ct", 1),
                          o = fields("org.ct", 1);
        EXPECT_EQ(head.value(1), QString("-40") + c.sep + "0") << c.name;
        EXPECT_EQ(a.value(0), QString("21") + c.sep + "2") << c.name;
        const double ampShown[] = {16.12, -0.012, 2.5}, velShown[] = {-1.5, 0.0, 99.75};
        for (int j = 0; j < 3; ++j) {
            EXPECT_EQ(vq::StrToFloat(head.value(j + 1)), x[size_t(j)]) << c.name;
            EXPECT_NEAR(vq::StrToFloat(a.value(j + 1)), ampShown[j], 1e-12) << c.name;
            EXPECT_NEAR(vq::StrToFloat(v.value(j + 1)), velShown[j], 1e-12) << c.name;
            EXPECT_NEAR(vq::StrToFloat(o.value(j + 2)), double(hf[size_t(j)]), 1e-12) << c.name;
        }
        EXPECT_EQ(vq::StrToFloat(o.value(0)), -40.0) << c.name;
    }
}

TEST_F(CtSave, OrgTextLayout)
{
    const std::vector<float> xhf{0.5f, 1.0f, 1.5f}, hf{0.1f, -0.25f, 0.0f};
    TCtAscan shot{3, xhf, hf, 1.0};
    ASSERT_TRUE(files.save_orgs(1, 21.2f, -40.0f, shot));
    ASSERT_TRUE(files.save_orgs(1, 21.2f, 0.5f, shot));
    EXPECT_FALSE(files.save_orgs(0, 21.2f, 0.5f, shot));
    EXPECT_FALSE(files.save_orgs(3, 21.2f, 0.5f, shot));
    files.close_files();
    EXPECT_EQ(readAll(data + "/org.ct"), QByteArray("pos[mm]\tangle[\xB0]\t0.500\t1.000\t1.500\ttime[\xB5s]\r\n"
                                                    "-40.0\t21.2\t0.100\t-0.250\t0.000\r\n"
                                                    "0.5\t21.2\t0.100\t-0.250\t0.000\r\n"));
    EXPECT_FALSE(QFile::exists(data + "/org.bin"));

    files.delete_files();
    shot.xfak = 0.74;
    ASSERT_TRUE(files.save_orgs(1, 0.0f, 0.0f, shot));
    files.close_files();
    EXPECT_TRUE(readAll(data + "/org.ct").startsWith("pos[mm]\tangle[\xB0]\t0.500\t1.000\t1.500\tdepth[mm]\r\n"));

    // A shot shorter than its sample count is refused.
    shot.danz = 4;
    EXPECT_FALSE(files.save_orgs(1, 0.0f, 0.0f, shot));
    EXPECT_FALSE(files.save_orgs(2, 0.0f, 0.0f, shot));
}

TEST_F(CtSave, OrgBinaryLayout)
{
    const int danz = 1000;
    std::vector<float> xhf(danz), hf(danz);
    for (int j = 0; j < danz; ++j) {
        xhf[j] = j * 0.01f;
        hf[j] = (j % 7) * 0.125f - 0.25f;
    }
    const TCtAscan shot{danz, xhf, hf, 1.0};
    for (int k = 0; k < 17; ++k)
        for (int i = 0; i < 161; ++i)
            ASSERT_TRUE(files.save_orgs(2, k * 21.2f, (i - 80) * 0.5f, shot));
    files.close_files();
    const QByteArray b = readAll(data + "/org.bin");
    ASSERT_EQ(b.size(), 10973904); // 4 x 1002 x (1 + 161 x 17)
    EXPECT_EQ(b.left(8), QByteArray("\x00\x00\x7A\x44\x00\x00\x00\x00", 8));
    EXPECT_EQ(singleAt(b, 8 + 4 * 999), xhf[999]);
    const qsizetype rec = 4 * (danz + 2);
    const qsizetype k = 1 * 161 + 3; // angle 1, grid point 3
    EXPECT_EQ(singleAt(b, (k + 1) * rec), -38.5f);
    EXPECT_EQ(singleAt(b, (k + 1) * rec + 4), 21.2f);
    EXPECT_EQ(singleAt(b, (k + 1) * rec + 8 + 4 * 5), hf[5]);
    EXPECT_FALSE(QFile::exists(data + "/org.ct"));
    EXPECT_TRUE(responder.messages.empty());
}

// The shots of a held line reach their file when the line is kept, byte for byte as written
// at once (the header from the line's first shot); a dropped line leaves nothing, not even the
// file.
TEST_F(CtSave, HeldLineIsWrittenWhenKeptAndNowhereWhenDropped)
{
    std::vector<float> xhf{0.5f, 1.0f, 1.5f}, hf{0.1f, -0.25f, 0.0f};
    for (const int typ : {1, 2}) {
        const QString name = data + (typ == 1 ? "/org.ct" : "/org.bin");
        files.delete_files();
        TCtAscan shot{3, xhf, hf, 0.74};
        files.hold_line();
        ASSERT_TRUE(files.save_orgs(typ, 21.2f, -1.0f, shot));
        files.drop_line();
        EXPECT_FALSE(QFile::exists(name)) << typ;

        for (int line = 0; line < 2; ++line) {
            const qint64 before = QFileInfo(name).size(); // 0 when missing
            files.hold_line();
            for (const float pos : {-1.0f, 0.5f}) {
                hf[1] = pos; // every shot its own samples
                ASSERT_TRUE(files.save_orgs(typ, 21.2f * line, pos, shot));
            }
            EXPECT_EQ(QFileInfo(name).size(), before) << typ;
            EXPECT_TRUE(files.keep_line());
        }
        files.close_files();
        const QByteArray held = readAll(name);
        files.delete_files();
        for (int line = 0; line < 2; ++line)
            for (const float pos : {-1.0f, 0.5f}) {
                hf[1] = pos;
                ASSERT_TRUE(files.save_orgs(typ, 21.2f * line, pos, shot));
            }
        files.close_files();
        EXPECT_EQ(held, readAll(name)) << typ;
        EXPECT_FALSE(held.isEmpty());
    }
}

// A write failure of org.bin stops that file, is reported once, and the other files go on.
TEST_F(CtSave, BinaryWriteFailureIsReportedOnce)
{
    const int danz = 1000;
    std::vector<float> xhf(danz, 1.0f), hf(danz, 0.5f);
    const TCtAscan shot{danz, xhf, hf, 1.0};
    ASSERT_TRUE(files.save_orgs(2, 0.0f, 0.0f, shot));

    int written = 1;
    bool tables = false, text = false;
    {
        // The process may write no file beyond 64 KiB for a while.
        filetest::FileSizeLimit limit(64 * 1024);
        for (int i = 0; i < 40; ++i)
            written += files.save_orgs(2, 0.0f, i * 0.5f, shot) ? 1 : 0;
        const std::vector<double> x{0.0}, v{1.0};
        tables = files.save_results(0.0f, x, v, v);
        text = files.save_orgs(1, 0.0f, 0.0f, TCtAscan{2, xhf, hf, 1.0});
    }

    EXPECT_TRUE(files.bin_failed());
    EXPECT_LT(written, 40);
    EXPECT_TRUE(tables);
    EXPECT_TRUE(text);
    ASSERT_EQ(responder.messages.size(), 1u);
    EXPECT_TRUE(responder.messages[0].text.contains("org.bin"));
    files.close_files();
    // The file is not started again within the run; the next CT starts afresh.
    EXPECT_LE(QFileInfo(data + "/org.bin").size(), 64 * 1024);
    EXPECT_FALSE(files.save_orgs(2, 0.0f, 0.0f, shot));
    files.delete_files();
    EXPECT_TRUE(files.save_orgs(2, 0.0f, 0.0f, shot));
    EXPECT_EQ(responder.messages.size(), 1u);
}

// The four result files, as far as written.
void writeResults(TCtSave& files, bool bin)
{
    const std::vector<double> x{0.0}, v{1.0};
    ASSERT_TRUE(files.save_results(0.0f, x, v, v));
    std::vector<float> a{1.0f};
    ASSERT_TRUE(files.save_orgs(1, 0.0f, 0.0f, TCtAscan{1, a, a, 1.0}));
    if (bin) {
        ASSERT_TRUE(files.save_orgs(2, 0.0f, 0.0f, TCtAscan{1, a, a, 1.0}));
    }
}

TEST_F(CtSave, SaveCtfilesMovesToTheChosenNames)
{
    writeResults(files, false); // org.bin not written in this run
    const QByteArray amp = readAll(data + "/amp.ct");
    QDir().mkpath(tmp.path() + "/x.dat");
    const QString chosen = tmp.path() + "/x.dat/CT-1.dat";
    responder.fileAnswers = {{true, chosen}};
    EXPECT_TRUE(save_ctfiles(files, QDateTime(QDate(2024, 3, 5), QTime(14, 7, 31))));

    ASSERT_EQ(responder.files.size(), 1u);
    const qx::FileDialogState& st = responder.files[0].second;
    EXPECT_EQ(responder.files[0].first, qx::FileDialogKind::Save);
    EXPECT_EQ(st.title, "save CT data to");
    EXPECT_EQ(st.fileName, "CT-2024.03.05_14.07.dat");
    EXPECT_EQ(st.filter, "*.dat|*.dat|*.*|*.*");
    EXPECT_EQ(st.initialDir, tmp.path()); // the program folder at first
    EXPECT_EQ(savedat, chosen);

    const QString base = tmp.path() + "/x.dat/CT-1";
    EXPECT_EQ(readAll(base + "_amp.dat"), amp);
    EXPECT_TRUE(QFile::exists(base + "_vel.dat"));
    EXPECT_TRUE(QFile::exists(base + "_org.dat"));
    EXPECT_FALSE(QFile::exists(base + "_org.bin"));
    EXPECT_TRUE(QDir(data).entryList(QDir::Files).isEmpty());
    EXPECT_TRUE(responder.messages.empty()); // a file not written is no failure

    // The next dialog starts in the folder of the last choice.
    responder.fileAnswers = {{false, QString()}};
    EXPECT_FALSE(save_ctfiles(files));
    EXPECT_EQ(responder.files[1].second.initialDir, tmp.path() + "/x.dat");
}

TEST_F(CtSave, SaveCtfilesCancelledKeepsTheFiles)
{
    writeResults(files, true);
    responder.fileAnswers = {{false, QString()}};
    EXPECT_FALSE(save_ctfiles(files));
    EXPECT_TRUE(savedat.isEmpty());
    EXPECT_EQ(QDir(data).entryList(QDir::Files, QDir::Name), (QStringList{"amp.ct", "org.bin", "org.ct", "vel.ct"}));
    EXPECT_TRUE(responder.messages.empty());
}

// A save that would replace files asks about every one of them at once: "No" moves nothing (the
// results stay together in the data folder, and the user is told that the next CT deletes
// them); "Yes" replaces them, each keeping what it was (a link is written through, the mode
// stays).
TEST_F(CtSave, SaveCtfilesAsksAboutEveryFileItReplaces)
{
    for (const bool yes : {false, true}) {
        SCOPED_TRACE(yes ? "yes" : "no");
        responder.messages.clear();
        writeResults(files, true);
        const QString base = tmp.path() + (yes ? "/CT-3" : "/CT-2");
        writeFile(base + "_vel.dat", "keep");
        ASSERT_EQ(::chmod(QFile::encodeName(base + "_vel.dat").constData(), 0640), 0);
        writeFile(tmp.path() + "/elsewhere.bin", "keep");
        ASSERT_TRUE(QFile::link(tmp.path() + "/elsewhere.bin", base + "_org.bin"));
        const QByteArray vel = readAll(data + "/vel.ct"), bin = readAll(data + "/org.bin");
        responder.fileAnswers = {{true, base + ".dat"}};
        responder.messageAnswers = {yes ? qx::mrYes : qx::mrNo};
        EXPECT_EQ(save_ctfiles(files), yes);
        ASSERT_GE(responder.messages.size(), 1u);
        const QString asked = responder.messages[0].text;
        EXPECT_EQ(asked, "These files exist already:\r" + base + "_vel.dat\r" + base + "_org.bin\rReplace them?");
        if (!yes) {
            EXPECT_EQ(readAll(base + "_vel.dat"), "keep");
            EXPECT_EQ(QDir(data).entryList(QDir::Files, QDir::Name),
                      (QStringList{"amp.ct", "org.bin", "org.ct", "vel.ct"}));
            EXPECT_FALSE(QFile::exists(base + "_amp.dat"));
            ASSERT_EQ(responder.messages.size(), 2u);
            EXPECT_TRUE(responder.messages[1].text.endsWith("until the next CT, which deletes them."))
                << responder.messages[1].text.toStdString();
            files.delete_files(); // the next CT
            continue;
        }
        EXPECT_EQ(responder.messages.size(), 1u);
        EXPECT_EQ(readAll(base + "_vel.dat"), vel);
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(base + "_vel.dat").constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0640u);
        EXPECT_TRUE(QFileInfo(base + "_org.bin").isSymLink());
        EXPECT_EQ(readAll(tmp.path() + "/elsewhere.bin"), bin);
        EXPECT_TRUE(QFile::exists(base + "_amp.dat"));
        EXPECT_TRUE(QDir(data).entryList(QDir::Files).isEmpty());
    }
}

// Result files that are links (the data folder's files on another disk): the next CT keeps the
// link and writes the file it names; the save copies the results to the chosen names and the
// link stays.
TEST_F(CtSave, ResultFilesThatAreLinksAreWrittenThrough)
{
    QDir().mkpath(tmp.path() + "/big");
    QDir().mkpath(data);
    ASSERT_TRUE(QFile::link(tmp.path() + "/big/amp.ct", data + "/amp.ct"));
    files.delete_files(); // the start of a CT
    EXPECT_TRUE(QFileInfo(data + "/amp.ct").isSymLink());
    writeResults(files, false);
    files.close_files();
    const QByteArray amp = readAll(tmp.path() + "/big/amp.ct");
    EXPECT_TRUE(amp.startsWith("\xB0 | mm"));
    EXPECT_TRUE(QFileInfo(data + "/amp.ct").isSymLink());
    responder.fileAnswers = {{true, tmp.path() + "/CT-5.dat"}};
    EXPECT_TRUE(save_ctfiles(files));
    EXPECT_FALSE(QFileInfo(tmp.path() + "/CT-5_amp.dat").isSymLink());
    EXPECT_EQ(readAll(tmp.path() + "/CT-5_amp.dat"), amp);
    EXPECT_TRUE(QFileInfo(data + "/amp.ct").isSymLink());
    EXPECT_TRUE(responder.messages.empty());
}

// Moving works across file systems (the data folder in memory, the target on disk).
TEST_F(CtSave, SaveCtfilesAcrossFileSystems)
{
    struct stat a {
    }, b{};
    if (stat("/dev/shm", &a) != 0 || stat(tmp.path().toLocal8Bit().constData(), &b) != 0 || a.st_dev == b.st_dev)
        GTEST_SKIP() << "no second file system";
    QTemporaryDir shm("/dev/shm/qx_ct_XXXXXX");
    ASSERT_TRUE(shm.isValid());
    files.set_datafolder(shm.path() + "/data");
    writeResults(files, true);
    const QByteArray org = readAll(shm.path() + "/data/org.ct");
    responder.fileAnswers = {{true, tmp.path() + "/CT-3.dat"}};
    EXPECT_TRUE(save_ctfiles(files));
    EXPECT_EQ(readAll(tmp.path() + "/CT-3_org.dat"), org);
    EXPECT_TRUE(QFile::exists(tmp.path() + "/CT-3_org.bin"));
    EXPECT_TRUE(QDir(shm.path() + "/data").entryList(QDir::Files).isEmpty());
    EXPECT_TRUE(responder.messages.empty());
}

TEST(CtSaveNames, BaseNameRemovesOnlyTheTrailingExtension)
{
    EXPECT_EQ(ct_basename("/d/x.dat/CT-1.dat"), "/d/x.dat/CT-1");
    EXPECT_EQ(ct_basename("/d/x.dat/CT-1"), "/d/x.dat/CT-1");
    EXPECT_EQ(ct_basename("/d/CT-2024.03.05_14.07.dat"), "/d/CT-2024.03.05_14.07");
    EXPECT_EQ(ct_basename("CT.a.b"), "CT.a");
}

} // namespace

// org.bin started over an old file (through a link, which stays): the old content is dropped
// when the file ends whole; when a write fails, it is kept beside the file and the message says
// where.
TEST_F(CtSave, OrgBinOverAnOldFileKeepsItsOldContentWhenItEndsShort)
{
    const int danz = 1000;
    std::vector<float> xhf(danz, 1.0f), hf(danz, 0.5f);
    const TCtAscan shot{danz, xhf, hf, 1.0};
    ASSERT_TRUE(QDir().mkpath(data));
    const QString real = QFileInfo(tmp.path()).canonicalFilePath() + "/big.bin";
    const QByteArray before(3000, 'o');
    ASSERT_TRUE(QFile::link(real, data + "/org.bin"));
    for (const bool full : {false, true}) {
        SCOPED_TRACE(full ? "a full disk" : "written whole");
        writeFile(real, before);
        bool written = true;
        {
            filetest::FileSizeLimit limit(full ? 64 * 1024 : 1 << 30);
            for (int i = 0; i < 40 && written; ++i)
                written = files.save_orgs(2, 0.0f, i * 0.5f, shot);
        }
        files.close_files();
        EXPECT_TRUE(QFileInfo(data + "/org.bin").isSymLink());
        EXPECT_NE(readAll(real), before);
        if (!full) {
            EXPECT_TRUE(written);
            EXPECT_FALSE(QFile::exists(real + ".old"));
            EXPECT_TRUE(responder.messages.empty());
            files.delete_files(); // the next CT
            continue;
        }
        EXPECT_EQ(readAll(real + ".old"), before);
        ASSERT_EQ(responder.messages.size(), 1u);
        EXPECT_TRUE(responder.messages[0].text.endsWith("\rthe file's old content is kept in " + real + ".old"))
            << responder.messages[0].text.toStdString();
    }
}
