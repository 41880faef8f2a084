#include "file_test_util.h"
#include "vq_format.h"
#include "vq_inifile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <cstring>
#include <sys/stat.h>

using filetest::FileSizeLimit;
using filetest::readAll;
using filetest::writeAll;
using vq::TVmeminifile;

namespace {

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

} // namespace

TEST(IniFile, FloatsUseTheLocaleSeparatorAndReadBackWithCommaOrPoint)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("f.ini");
    {
        vq::ScopedDecimalSeparator pin(',');
        TVmeminifile ini(path);
        ini.WriteFloat("s", "half", 0.5);
        ini.WriteFloat("s", "big", -1.25e20);
        ini.UpdateFile();
    }
    EXPECT_EQ(readAll(path), "[s]\r\nhalf=0,5\r\nbig=-1,25E20\r\n");
    writeAll(path, "[s]\ncomma=0,5\npoint=0.5\nbad=abc\nempty=\n");
    for (QChar sep : {QChar('.'), QChar(',')}) {
        vq::ScopedDecimalSeparator pin(sep);
        TVmeminifile ini(path);
        EXPECT_EQ(ini.ReadFloat("s", "comma", 9), 0.5);
        EXPECT_EQ(ini.ReadFloat("s", "point", 9), 0.5);
        EXPECT_THROW(ini.ReadFloat("s", "bad", 9), vq::EConvertError);
        EXPECT_THROW(ini.ReadFloat("s", "empty", 9), vq::EConvertError);
        // a missing key gives the default bit for bit, though its 15-digit text differs
        const double def = 0.1 + 0.2;
        EXPECT_TRUE(sameBits(ini.ReadFloat("s", "missing", def), def));
        EXPECT_TRUE(sameBits(ini.ReadFloat("nosection", "x", -0.0), -0.0));
    }
    // a stored text equal to the default's own text returns the default itself
    vq::ScopedDecimalSeparator pin(',');
    writeAll(path, "[s]\nv=0,3\n");
    TVmeminifile ini(path);
    const double def = 0.1 + 0.2;
    EXPECT_TRUE(sameBits(ini.ReadFloat("s", "v", def), def));
}

TEST(IniFile, NamesMatchWithoutCaseAndUnknownContentSurvivesASave)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("keep.ini");
    const QByteArray handWritten = "; written by hand\n"
                                   "\n"
                                   "[F_Main]\n"
                                   "Width = 640\n"
                                   "; a comment inside\n"
                                   "unknown_key=stays\n"
                                   "a line without equals\n"
                                   "\n"
                                   "[Other]\n"
                                   "x=1\r\n"
                                   "[f_main]\n"
                                   "Late=2\n";
    writeAll(path, handWritten);
    TVmeminifile ini(path);
    EXPECT_EQ(ini.ReadInteger("f_main", "WIDTH", 0), 640);
    EXPECT_EQ(ini.ReadInteger("F_MAIN", "late", 0), 2); // a repeated header continues the section
    EXPECT_EQ(ini.ReadSections(), QStringList({"F_Main", "Other"}));
    EXPECT_EQ(ini.ReadSection("f_main"), QStringList({"Width", "unknown_key", "Late"}));

    ini.WriteInteger("f_MAIN", "width", 800); // same line, same section
    ini.WriteBool("other", "New", true);      // new key after the last line of the section
    ini.WriteString("Fresh", "k", "v");       // new section at the end
    ini.UpdateFile();
    // Lines end with CR LF, as every text file the program writes.
    EXPECT_EQ(readAll(path), QByteArray("; written by hand\r\n"
                                        "\r\n"
                                        "[F_Main]\r\n"
                                        "Width=800\r\n"
                                        "; a comment inside\r\n"
                                        "unknown_key=stays\r\n"
                                        "a line without equals\r\n"
                                        "\r\n"
                                        "[Other]\r\n"
                                        "x=1\r\n"
                                        "New=1\r\n"
                                        "[f_main]\r\n"
                                        "Late=2\r\n"
                                        "\r\n"
                                        "[Fresh]\r\n"
                                        "k=v\r\n"));
}

TEST(IniFile, TypedValuesKeysAndSections)
{
    TVmeminifile ini;
    ini.WriteBool("s", "on", true);
    ini.WriteBool("s", "off", false);
    ini.WriteString("s", "hex", "$FF");
    ini.WriteString("s", "hex2", "0x10");
    ini.WriteString("s", "junk", "12abc");
    ini.WriteString("s", "huge", "99999999999");
    ini.WriteString("s", "empty", "");
    EXPECT_EQ(ini.text(),
              "[s]\r\non=1\r\noff=0\r\nhex=$FF\r\nhex2=0x10\r\njunk=12abc\r\nhuge=99999999999\r\nempty=\r\n");
    EXPECT_TRUE(ini.ReadBool("s", "on", false));
    EXPECT_FALSE(ini.ReadBool("s", "off", true));
    EXPECT_TRUE(ini.ReadBool("s", "missing", true));
    EXPECT_EQ(ini.ReadInteger("s", "hex", 0), 255);
    EXPECT_EQ(ini.ReadInteger("s", "hex2", 0), 16);
    EXPECT_EQ(ini.ReadInteger("s", "junk", -7), -7);
    EXPECT_EQ(ini.ReadInteger("s", "huge", -7), -7);
    EXPECT_EQ(ini.ReadInteger("s", "empty", -7), -7);
    EXPECT_EQ(ini.ReadString("s", "empty", "def"), "");
    EXPECT_EQ(ini.ReadString("s", "missing", "def"), "def");
    EXPECT_TRUE(ini.ValueExists("S", "ON"));
    EXPECT_FALSE(ini.ValueExists("s", "missing"));
    ini.DeleteKey("S", "On");
    EXPECT_FALSE(ini.ValueExists("s", "on"));
    EXPECT_EQ(ini.ReadSectionValues("s").first(), "off=0");
    ini.EraseSection("S");
    EXPECT_FALSE(ini.SectionExists("s"));

    EXPECT_EQ(ini.reg_talign(true, "a", "al", 5), 5);
    EXPECT_EQ(ini.ReadString("a", "al", ""), "alClient");
    ini.reg_talign(true, "a", "bad", 17);
    EXPECT_EQ(ini.ReadString("a", "bad", ""), "alNone");
    ini.WriteString("a", "low", "ALLEFT");
    EXPECT_EQ(ini.reg_talign(false, "a", "low", 0), 3);
    EXPECT_EQ(ini.reg_talign(false, "a", "missing", 2), 2);
    ini.Clear();
    EXPECT_TRUE(ini.ReadSections().isEmpty());
}

TEST(IniFile, ALineBreakInAValueCannotBreakTheFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("lb.ini");
    const QString evil = "first\r\n[evil]\nx=1\rlast";
    {
        TVmeminifile ini(path);
        ini.WriteString("s", "text", evil);
        ini.WriteString("s", "after", "ok");
        ini.UpdateFile();
    }
    TVmeminifile ini(path);
    EXPECT_EQ(ini.ReadString("s", "text", ""), evil);
    EXPECT_EQ(ini.ReadString("s", "after", ""), "ok");
    EXPECT_EQ(ini.ReadSections(), QStringList({"s"}));
    EXPECT_EQ(readAll(path).count('\n'), 3);
}

TEST(IniFile, UnicodeAndOlder8BitFiles)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("u.ini");
    {
        TVmeminifile ini(path);
        ini.WriteString("s", "unit", QString::fromUtf8("µs °C €"));
        ini.UpdateFile();
    }
    EXPECT_EQ(readAll(path), QByteArray("[s]\r\nunit=") + QString::fromUtf8("µs °C €").toUtf8() + "\r\n");
    EXPECT_EQ(TVmeminifile(path).ReadString("s", "unit", ""), QString::fromUtf8("µs °C €"));
    writeAll(path, "[s]\nunit=\xB5s \xB0\n"); // Latin-1 bytes: not UTF-8
    EXPECT_EQ(TVmeminifile(path).ReadString("s", "unit", ""), QString::fromUtf8("µs °"));

    // The encoding is decided per line: a UTF-8 header over Latin-1 lines (a diagram data
    // file) keeps both, and the next save writes both as UTF-8.
    writeAll(path, QByteArray("[s]\r\nunit=") + QString::fromUtf8("µs").toUtf8() + "\r\nold=\xB5s\r\n");
    {
        TVmeminifile ini(path);
        EXPECT_EQ(ini.ReadString("s", "unit", ""), QString::fromUtf8("µs"));
        EXPECT_EQ(ini.ReadString("s", "old", ""), QString::fromUtf8("µs"));
        ini.WriteString("s", "new", "x");
        ini.UpdateFile();
    }
    const QByteArray mu = QString::fromUtf8("µs").toUtf8();
    EXPECT_EQ(readAll(path), "[s]\r\nunit=" + mu + "\r\nold=" + mu + "\r\nnew=x\r\n");
}

TEST(IniFile, AFailedSaveLeavesThePreviousFileWhole)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("keep.ini");
    const QByteArray before = "[s]\nk=old\n";
    writeAll(path, before);
    TVmeminifile ini(path);
    ini.WriteString("s", "k", QString(64 * 1024, QChar('x')));
    {
        FileSizeLimit limit(4096);
        EXPECT_THROW(ini.UpdateFile(), vq::EInOutError);
    }
    EXPECT_EQ(readAll(path), before);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList({"keep.ini"})); // no temp left

    // free reports the failure and swallows it
    auto* heap = new TVmeminifile(path);
    heap->WriteString("s", "k", QString(64 * 1024, QChar('y')));
    bool ok = true;
    {
        FileSizeLimit limit(4096);
        ok = heap->free();
    }
    EXPECT_FALSE(ok);
    EXPECT_EQ(readAll(path), before);
    auto* good = new TVmeminifile(path);
    good->WriteString("s", "k", "new");
    EXPECT_TRUE(good->free());
    EXPECT_EQ(readAll(path), "[s]\r\nk=new\r\n");
}

// Closing after a pure load (every window does it at start-up) leaves a file that already
// holds those bytes alone; any change, and a file in older form, is written.
TEST(IniFile, CloseWritesOnlyWhatWouldChangeTheFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("s.ini");
    writeAll(path, "[a]\r\nk=1\r\n");
    const auto id = [&] {
        struct stat st {};
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : ino_t(0);
    };
    const ino_t first = id();

    auto* pure = new TVmeminifile(path);
    EXPECT_EQ(pure->ReadString("a", "k", ""), "1");
    EXPECT_TRUE(pure->free());
    EXPECT_EQ(id(), first); // not replaced
    EXPECT_EQ(readAll(path), "[a]\r\nk=1\r\n");

    auto* changed = new TVmeminifile(path);
    changed->WriteString("a", "k", "2");
    EXPECT_TRUE(changed->free());
    EXPECT_EQ(readAll(path), "[a]\r\nk=2\r\n");

    // Written back in the program's own form.
    writeAll(path, "[a]\nk=2\n");
    EXPECT_TRUE((new TVmeminifile(path))->free());
    EXPECT_EQ(readAll(path), "[a]\r\nk=2\r\n");

    // A file changed by someone else since the load gets the content as loaded, as before.
    auto* stale = new TVmeminifile(path);
    writeAll(path, "[a]\r\nk=3\r\n");
    EXPECT_TRUE(stale->free());
    EXPECT_EQ(readAll(path), "[a]\r\nk=2\r\n");

    // A missing file is created.
    QFile::remove(path);
    EXPECT_TRUE((new TVmeminifile(path))->free());
    EXPECT_TRUE(QFileInfo::exists(path));
}

TEST(IniFile, AnUnreadableFileIsNeverTakenForAnEmptyOne)
{
    QTemporaryDir dir;
    // a folder in the file's place
    const QString folder = dir.filePath("is_a_folder.ini");
    QDir().mkpath(folder);
    TVmeminifile a(folder);
    EXPECT_FALSE(a.loaded());
    EXPECT_EQ(a.ReadString("s", "k", "def"), "def");
    EXPECT_THROW(a.UpdateFile(), vq::EInOutError);
    EXPECT_TRUE(QFileInfo(folder).isDir());

    // a file too large to be a settings file (sparse, costs no disk)
    const QString big = dir.filePath("big.ini");
    {
        QFile f(big);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[s]\nk=v\n");
        ASSERT_TRUE(f.resize(TVmeminifile::kMaxFileSize + 1));
    }
    TVmeminifile b(big);
    EXPECT_FALSE(b.loaded());
    b.WriteString("s", "k", "w");
    EXPECT_THROW(b.UpdateFile(), vq::EInOutError);
    EXPECT_EQ(QFileInfo(big).size(), TVmeminifile::kMaxFileSize + 1);

    // a missing file is simply empty, and written on update
    TVmeminifile c(dir.filePath("new.ini"));
    EXPECT_TRUE(c.loaded());
    c.WriteString("s", "k", "v");
    c.UpdateFile();
    EXPECT_EQ(readAll(dir.filePath("new.ini")), "[s]\r\nk=v\r\n");
}

// Files that fuzzing found to break the round trip (tests/fixtures/regress/ini/): what is
// written reads back as itself, and a save keeps the text.
TEST(IniFile, FuzzFindingsReadBackAsWritten)
{
    const QDir regress(QStringLiteral(QX_FIXTURES_DIR "/regress/ini"));
    const QStringList files = regress.entryList(QDir::Files);
    ASSERT_FALSE(files.isEmpty());
    QTemporaryDir dir;
    for (const QString& name : files) {
        TVmeminifile ini(regress.filePath(name));
        if (!ini.loaded()) {
            // No text (UTF-16 holding a NUL, a lone surrogate or an odd byte): refused whole, so
            // never written over.
            EXPECT_TRUE(ini.loadError() == "not a text file" || ini.loadError() == "not valid UTF-16 text")
                << name.toStdString() << ": " << ini.loadError().toStdString();
            EXPECT_THROW(ini.UpdateFile(), vq::EInOutError) << name.toStdString();
            continue;
        }
        const QString copy = dir.filePath(name);
        writeAll(copy, ini.text().toUtf8());
        TVmeminifile again(copy);
        EXPECT_EQ(again.text(), ini.text()) << name.toStdString();
        again.UpdateFile();
        EXPECT_EQ(TVmeminifile(copy).text(), ini.text()) << name.toStdString();
    }
    // two byte-order marks: both are marks, the control byte is the text
    TVmeminifile marks(regress.filePath("two_marks_and_a_control_byte.ini"));
    EXPECT_EQ(marks.text(), QStringLiteral("\x04\r\n"));
    // a UTF-16 mark and a NUL, in either byte order, is no text: written as UTF-8 it would not
    // read back
    for (const QByteArray& bytes : {QByteArray("\xFE\xFF\x00\x00", 4), QByteArray("\xFF\xFEk\x00=\x00\x00\x00", 8)}) {
        const QString f = dir.filePath("nul.ini");
        writeAll(f, bytes);
        EXPECT_EQ(TVmeminifile(f).loadError(), "not a text file") << bytes.toHex().toStdString();
    }
    EXPECT_TRUE(files.contains("utf16be_mark_and_a_nul.ini"));
    // a lone surrogate, or a byte left over: no UTF-16
    for (const QByteArray& bytes :
         {QByteArray("\xFF\xFEk\x00=\x00\x00\xD8", 8), QByteArray("\xFF\xFEk\x00=\x00v", 7)}) {
        const QString f = dir.filePath("broken.ini");
        writeAll(f, bytes);
        EXPECT_EQ(TVmeminifile(f).loadError(), "not valid UTF-16 text") << bytes.toHex().toStdString();
    }
}
