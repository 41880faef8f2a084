#include "file_test_util.h"
#include "qx_dialogs.h"
#include "qx_version.h"
#include "settings_fixture.h"
#include "vq_reg.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <gtest/gtest.h>

using filetest::readAll;
using filetest::writeAll;
using vq::oreg_tool;

namespace {

// The store in a program folder of its own.
class SettingsStore : public SettingsFolderTest {};

} // namespace

TEST(SettingsStoreNames, OldVersionedFileName)
{
    EXPECT_EQ(oreg_tool::old_ininame("C:/Prog/Quarvix.exe", "1, 2, 0, 5"), "C:/Prog/Quarvix1_2_0_5.gin");
    EXPECT_EQ(oreg_tool::old_ininame("/opt/q/quarvix", "1.0.0"), "/opt/q/quarvix1_0_0.gin");
    EXPECT_EQ(oreg_tool::old_ininame("/opt/q/quarvix", ""), "/opt/q/quarvix.gin");
}

TEST_F(SettingsStore, WritableProgramFolderUsesTheFileBesideTheExecutable)
{
    auto s = start();
    EXPECT_EQ(s->ininame, prog + "quarvix.ini");
    EXPECT_EQ(s->org_ini(), prog + "quarvix.ini");
    EXPECT_EQ(s->programpath, prog);
    EXPECT_EQ(s->ginipath, prog);
    EXPECT_FALSE(s->is_substitute);
    EXPECT_EQ(s->prod_name, "Quarvix");
    EXPECT_TRUE(QFileInfo::exists(prog + "quarvix.ini")); // the write test creates it
    EXPECT_TRUE(dialogs.messages.empty());

    s->auto_open();
    s->reg->WriteString("f_main", "Width", "640");
    EXPECT_TRUE(s->free());
    EXPECT_EQ(s->reg, nullptr);
    EXPECT_EQ(readAll(prog + "quarvix.ini"), "[f_main]\r\nWidth=640\r\n");

    // readregstr: an empty stored text gives the default
    writeAll(prog + "quarvix.ini", "[a]\nempty=\nfull=x\n");
    EXPECT_EQ(s->readregstr("a", "empty", "def"), "def");
    EXPECT_EQ(s->readregstr("a", "full", "def"), "x");
    EXPECT_EQ(s->readregstr("a", "missing", "def"), "def");
    EXPECT_TRUE(s->free());
}

TEST_F(SettingsStore, OldVersionedFileReplacesTheSettingsFileOnce)
{
    const QString gin = oreg_tool::old_ininame(exe, qx::versionInfo("ProductVersion"));
    writeAll(gin, "[a]\nk=old\n");
    writeAll(prog + "quarvix.ini", "[a]\nk=current\n");
    auto s = start();
    EXPECT_FALSE(QFileInfo::exists(gin));
    EXPECT_EQ(readAll(prog + "quarvix.ini"), "[a]\r\nk=old\r\n"); // the write test writes it back
    // later starts find no old file and keep the settings
    writeAll(prog + "quarvix.ini", "[a]\nk=newer\n");
    start();
    EXPECT_EQ(readAll(prog + "quarvix.ini"), "[a]\r\nk=newer\r\n");
}

TEST_F(SettingsStore, OldVersionedFileThatCannotBeTakenOverLeavesTheSettingsFile)
{
    const QString gin = oreg_tool::old_ininame(exe, qx::versionInfo("ProductVersion"));
    ASSERT_TRUE(QDir().mkpath(gin + "/inside")); // no file: the rename fails
    writeAll(prog + "quarvix.ini", "[a]\nk=current\n");
    start();
    EXPECT_EQ(readAll(prog + "quarvix.ini"), "[a]\r\nk=current\r\n");
    EXPECT_TRUE(QFileInfo::exists(gin + "/inside"));
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_TRUE(dialogs.messages[0].text.startsWith("The settings file " + gin + "\rcould not take the place of " +
                                                    prog + "quarvix.ini"));
}

TEST_F(SettingsStore, UnwritableProgramFolderUsesThePerUserCopyMadeOnce)
{
    writeAll(prog + "quarvix.ini", "[a]\nk=shipped\n");
    auto s = start(false);
    EXPECT_TRUE(s->is_substitute);
    EXPECT_EQ(s->ininame, userDir + "quarvix.ini");
    EXPECT_EQ(s->org_ini(), prog + "quarvix.ini");
    EXPECT_EQ(s->ginipath, userDir);
    EXPECT_EQ(QFileInfo(userDir).permissions() & 0x7777, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                             QFileDevice::ExeOwner | QFileDevice::ReadUser |
                                                             QFileDevice::WriteUser | QFileDevice::ExeUser);
    EXPECT_EQ(readAll(userDir + "quarvix.ini"), "[a]\nk=shipped\n");
    EXPECT_TRUE(dialogs.messages.empty());

    s->auto_open();
    s->reg->WriteString("a", "k", "changed by the user");
    EXPECT_TRUE(s->free());

    // next start: the copy is kept, not overwritten by the program folder's file
    auto again = start(false);
    EXPECT_EQ(again->ininame, userDir + "quarvix.ini");
    EXPECT_EQ(readAll(userDir + "quarvix.ini"), "[a]\r\nk=changed by the user\r\n");
    EXPECT_EQ(readAll(prog + "quarvix.ini"), "[a]\nk=shipped\n");

    // a preset file for a while, then back to the file start-up chose
    again->subst_ininame(root.filePath("preset.ini"));
    again->auto_open();
    again->reg->WriteString("p", "k", "1");
    EXPECT_TRUE(again->free());
    EXPECT_EQ(readAll(root.filePath("preset.ini")), "[p]\r\nk=1\r\n");
    again->subst_ininame("");
    EXPECT_EQ(again->ini_name(), userDir + "quarvix.ini");

    // writing to the unwritable file is reported to the caller
    again->subst_ininame(prog + "quarvix.ini");
    again->auto_open();
    again->reg->WriteString("a", "k", "lost");
    EXPECT_FALSE(again->free());
    EXPECT_EQ(readAll(prog + "quarvix.ini"), "[a]\nk=shipped\n");
}

// A settings file beside the program that holds no settings text (binary, NUL bytes, broken
// UTF-16) is named to the user and kept as it is; the run's settings go to the per-user copy,
// which starts empty and which the next start reads again.
TEST_F(SettingsStore, ADamagedSettingsFileIsNamedKeptAndTheSettingsGoToThePerUserCopy)
{
    const struct {
        const char* name;
        QByteArray bytes;
        const char* why;
    } cases[] = {
        {"nul bytes", QByteArray("[f_main]\r\nleft=1\0\0\x01\r\n", 21), "not a text file"},
        {"broken utf-16", QByteArray("\xFF\xFE[\0a\0]", 7), "not valid UTF-16 text"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(userDir).removeRecursively();
        const QString ini = prog + "quarvix.ini";
        writeAll(ini, c.bytes);
        dialogs.messages.clear();
        auto s = start(true);
        EXPECT_TRUE(s->is_substitute);
        EXPECT_EQ(s->ininame, userDir + "quarvix.ini");
        ASSERT_EQ(dialogs.messages.size(), 1u);
        const QString told = dialogs.messages[0].text;
        EXPECT_TRUE(told.contains(ini)) << told.toStdString();
        EXPECT_TRUE(told.contains(QLatin1String(c.why))) << told.toStdString();
        EXPECT_TRUE(told.contains(userDir + "quarvix.ini")) << told.toStdString();

        s->auto_open();
        s->reg->WriteString("f_main", "left", "42");
        EXPECT_TRUE(s->free());
        EXPECT_EQ(dialogs.messages.size(), 1u); // nothing failed to save
        EXPECT_EQ(readAll(ini), c.bytes);
        EXPECT_EQ(readAll(userDir + "quarvix.ini"), "[f_main]\r\nleft=42\r\n");

        auto again = start(true);
        EXPECT_EQ(again->readregstr("f_main", "left", ""), "42");
        EXPECT_EQ(readAll(ini), c.bytes);
    }
}

// A per-user copy that holds no settings text is named to the user and kept beside it; the
// run's settings go to a new copy (from the program folder's file when that one can be read),
// which the next start reads again. Whether the program folder cannot be written or its file
// is damaged too.
TEST_F(SettingsStore, ADamagedPerUserCopyIsNamedKeptAndANewCopyTakesTheSettings)
{
    const QByteArray damaged("[f_main]\r\nleft=1\0\0\x01\r\n", 21);
    const struct {
        const char* name;
        bool programFolderWritable;
        QByteArray programFile;
        const char* copied; // what the new copy starts with
    } cases[] = {
        {"program folder not writable", false, "[a]\nk=shipped\n", "[a]\nk=shipped\n"},
        {"program folder's file damaged too", true, QByteArray("\0\0\0", 3), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(userDir).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(userDir));
        const QString copy = userDir + "quarvix.ini", kept = copy + ".damaged";
        writeAll(prog + "quarvix.ini", c.programFile);
        writeAll(copy, damaged);
        dialogs.messages.clear();
        auto s = start(c.programFolderWritable);
        EXPECT_TRUE(s->is_substitute);
        EXPECT_EQ(s->ininame, copy);
        EXPECT_EQ(readAll(kept), damaged);
        EXPECT_EQ(readAll(copy), c.copied);
        const auto told = std::find_if(dialogs.messages.begin(), dialogs.messages.end(),
                                       [&](const auto& m) { return m.text.startsWith("The settings file " + copy); });
        ASSERT_NE(told, dialogs.messages.end());
        EXPECT_EQ(told->text, "The settings file " + copy + "\rcannot be read (not a text file); it is kept as " +
                                  kept + ".\r\rThe settings are read from and saved to\r" + copy);
        for (const auto& m : dialogs.messages)
            EXPECT_FALSE(m.text.startsWith("Cannot write in tmp directory")) << m.text.toStdString();

        s->auto_open();
        s->reg->WriteString("f_main", "left", "42");
        EXPECT_TRUE(s->free());
        auto again = start(c.programFolderWritable);
        EXPECT_EQ(again->ininame, copy);
        EXPECT_EQ(again->readregstr("f_main", "left", ""), "42");
        EXPECT_EQ(readAll(kept), damaged);
    }
}

TEST_F(SettingsStore, TempInipathInTheUnwritableFileNamesTheFolder)
{
    const QString alt = root.path() + "//alt//dir";
    writeAll(prog + "quarvix.ini", "[Program]\ntemp_inipath=" + alt.toUtf8() + "\n");
    auto s = start(false);
    EXPECT_EQ(s->tmpinipath, root.path() + "/alt/dir/");
    EXPECT_EQ(s->ininame, root.path() + "/alt/dir/quarvix.ini");
    EXPECT_FALSE(QFileInfo::exists(userDir));

    // a folder that is no path here (an old Windows entry) falls back to the per-user folder
    writeAll(prog + "quarvix.ini", "[Program]\ntemp_inipath=c:\\tmp\\\n");
    auto w = start(false);
    EXPECT_EQ(w->ininame, userDir + "quarvix.ini");
}

TEST_F(SettingsStore, NoWritableCopyWarnsAndStaysOnTheProgramFile)
{
    bool koenner = true;
    vq::set_koenner_source(&koenner);
    auto s = std::make_unique<oreg_tool>();
    s->set_executable(exe);
    s->can_write = [](const QString&) { return false; };
    s->init();
    EXPECT_FALSE(s->is_substitute);
    EXPECT_EQ(s->ininame, prog + "quarvix.ini");
    ASSERT_EQ(dialogs.messages.size(), 2u);
    EXPECT_EQ(dialogs.messages[0].text, "new: " + userDir + "quarvix.ini\rtmpinipath: " + userDir + "\rerr:100");
    EXPECT_EQ(dialogs.messages[1].text,
              "Cannot write in tmp directory:\r" + userDir + "\r\r(Change tmp directory or access privileges)");
    EXPECT_EQ(dialogs.messages[1].type, qx::MsgDlgType::Warning);
    s->auto_open();
    EXPECT_FALSE(s->free());
}

TEST_F(SettingsStore, StoreSectionsWriteAndReadBack)
{
    auto s = start();
    s->simdat = "/data/sim/run1.dat";
    s->exppath = "/data/exp/";
    s->spnr = 7;
    s->excelshow = true;
    s->write();
    EXPECT_TRUE(s->free());
    const QByteArray text = readAll(prog + "quarvix.ini");
    EXPECT_TRUE(text.startsWith("[Info]\r\nfname=" + exe.toUtf8() + "\r\nfversion="));
    EXPECT_TRUE(text.contains("[Program]\r\nInstall-Path=" + prog.toUtf8() + "\r\nhfile=help.dat\r\n"));
    EXPECT_TRUE(text.contains("simpath=/data/sim/\r\n"));
    EXPECT_TRUE(text.contains("exptz=\t\r\n"));

    // "hfile" is written, "hpfile" read; exptz and expext keep their first 1 and 3 characters
    writeAll(prog + "quarvix.ini", text + "");
    {
        vq::TVmeminifile ini(prog + "quarvix.ini");
        ini.WriteString("Program", "hpfile", "manual.pdf");
        ini.WriteString("Export", "exptz", ";;");
        ini.WriteString("Export", "expext", "text");
        ini.UpdateFile();
    }
    auto t = start();
    t->read();
    t->free();
    EXPECT_EQ(t->helpdat, "manual.pdf");
    EXPECT_EQ(t->exptz, ";");
    EXPECT_EQ(t->expext, "tex");
    EXPECT_EQ(t->spnr, 7);
    EXPECT_TRUE(t->excelshow);
    EXPECT_EQ(t->simdat, "/data/sim/run1.dat");

    // is_init false: the next auto_open initialises again with the defaults
    t->spnr = 99;
    t->set_is_init(false);
    t->auto_open();
    EXPECT_EQ(t->spnr, 2);
    EXPECT_TRUE(t->is_init());
    t->free();
}

// Held writes: the windows saved one after the other at the end change nothing on disk until
// the one write, which holds what every one of them wrote; a preset file written meanwhile is
// written at once, and the store goes on with what it holds when it comes back to its file.
TEST_F(SettingsStore, HeldWritesReachTheFileOnceWithEveryWindow)
{
    auto s = start();
    const QString ini = s->ininame;
    s->auto_open();
    s->reg->WriteString("f_main", "top", "1");
    ASSERT_TRUE(s->free());
    const QByteArray before = readAll(ini);

    s->hold_writes();
    for (const char* w : {"f_def", "f_trebo", "f_main"}) {
        s->auto_open();
        s->reg->WriteString(w, "top", "7");
        EXPECT_TRUE(s->free());
        EXPECT_EQ(readAll(ini), before) << w;
    }
    const QString preset = root.filePath("preset.ini");
    s->subst_ininame(preset);
    s->auto_open();
    s->reg->WriteString("f_main", "top", "3");
    EXPECT_TRUE(s->free());
    EXPECT_EQ(vq::TVmeminifile(preset).ReadString("f_main", "top", ""), "3");
    s->subst_ininame(QString());
    s->auto_open();
    EXPECT_EQ(s->reg->ReadString("f_def", "top", ""), "7"); // what is held, not the file
    s->reg->WriteString("f_ascan", "top", "9");
    EXPECT_TRUE(s->free());
    EXPECT_EQ(readAll(ini), before);

    EXPECT_TRUE(s->write_held());
    const vq::TVmeminifile back(ini);
    for (const char* w : {"f_def", "f_trebo", "f_main"})
        EXPECT_EQ(back.ReadString(w, "top", ""), "7") << w;
    EXPECT_EQ(back.ReadString("f_ascan", "top", ""), "9");
    EXPECT_FALSE(s->holding());
    // Afterwards each free writes again.
    s->auto_open();
    s->reg->WriteString("f_main", "left", "5");
    EXPECT_TRUE(s->free());
    EXPECT_EQ(vq::TVmeminifile(ini).ReadString("f_main", "left", ""), "5");
}
