// The settings store when the disk fills: a save that fails half-way and the per-user copy
// that start-up makes both leave the previous files whole, and the next start finds them so.
#include "file_test_util.h"
#include "qx_dialogs.h"
#include "qx_version.h"
#include "settings_fixture.h"
#include "vq_reg.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using filetest::FileSizeLimit;
using filetest::readAll;
using filetest::writeAll;
using vq::oreg_tool;

namespace {

// Settings of some size beside the executable, so that a limit below it cuts a copy short.
class SettingsOnAFullDisk : public SettingsFolderTest {
protected:
    void SetUp() override
    {
        SettingsFolderTest::SetUp();
        if (HasFatalFailure())
            return;
        settings = "[a]\r\nk=old\r\n[big]\r\n";
        for (int i = 0; i < 400; ++i)
            settings += "key" + QByteArray::number(i) + "=" + QByteArray(30, 'v') + "\r\n";
        writeAll(prog + "quarvix.ini", settings);
    }

    QByteArray settings;
};

} // namespace

TEST_F(SettingsOnAFullDisk, AFailedSaveKeepsTheFileAndTheNextStartReadsIt)
{
    auto s = start(true);
    s->auto_open();
    s->reg->WriteString("a", "k", "new");
    s->reg->WriteString("a", "long", QString(64 * 1024, QChar('x')));
    {
        FileSizeLimit full(16 * 1024);
        EXPECT_FALSE(s->free());
    }
    EXPECT_EQ(readAll(prog + "quarvix.ini"), settings);
    EXPECT_EQ(QDir(prog).entryList(QDir::Files, QDir::Name), (QStringList{"quarvix", "quarvix.ini"}));

    auto again = start(true);
    EXPECT_EQ(again->readregstr("a", "k", ""), "old");
    EXPECT_EQ(again->readregstr("big", "key399", ""), QString(30, QChar('v')));
    EXPECT_TRUE(again->free());
}

// The program folder cannot be written and the disk is full when start-up copies the settings
// to the per-user folder: no cut-short copy is left to be taken for the user's settings at the
// next start; that start makes the whole copy.
TEST_F(SettingsOnAFullDisk, APerUserCopyCutShortIsNeverKept)
{
    ASSERT_GT(settings.size(), 8 * 1024);
    {
        FileSizeLimit full(8 * 1024);
        auto s = start(false);
        EXPECT_FALSE(s->is_substitute);
        EXPECT_EQ(s->ininame, prog + "quarvix.ini");
        ASSERT_FALSE(dialogs.messages.empty());
        EXPECT_TRUE(dialogs.messages.back().text.startsWith("Cannot write in tmp directory:"));
    }
    EXPECT_FALSE(QFile::exists(userDir + "quarvix.ini"));
    EXPECT_TRUE(QDir(userDir).entryList(QDir::Files).isEmpty());
    EXPECT_EQ(readAll(prog + "quarvix.ini"), settings);

    auto later = start(false);
    EXPECT_TRUE(later->is_substitute);
    EXPECT_EQ(readAll(userDir + "quarvix.ini"), settings);
    EXPECT_EQ(later->readregstr("big", "key399", ""), QString(30, QChar('v')));
}

// Every window saves its settings on closing: a disk that takes none of them is named once.
TEST_F(SettingsOnAFullDisk, FailedSavesAreToldOnce)
{
    auto s = start(true);
    FileSizeLimit full(16 * 1024);
    for (int window = 0; window < 3; ++window) {
        s->auto_open();
        s->reg->WriteString("w" + QString::number(window), "long", QString(64 * 1024, QChar('x')));
        EXPECT_FALSE(s->free());
    }
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_TRUE(dialogs.messages[0].text.startsWith("Error saving settings to: " + prog + "quarvix.ini\r"))
        << dialogs.messages[0].text.toStdString();
    EXPECT_EQ(readAll(prog + "quarvix.ini"), settings);
}
