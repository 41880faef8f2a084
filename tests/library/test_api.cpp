/*
 * Runs o_api against the real system: starting programs and reading their exit codes, programs
 * that are missing, command lines that reach the program without any shell, special and
 * environment folders, and writing batch files. Each test builds its own o_api and uses only
 * temporary folders and an environment variable of its own.
 */
#include "vq_api.h"

#include "qx_folders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(Api, RunProcExitCodesAndMissingProgram)
{
    o_api api;
    // RunProc is true only for exit code 0, while RunProc3 returns the exit code itself, here 3.
    EXPECT_FALSE(api.RunProc("/bin/sh -c \"exit 3\"", SW_HIDE, true));
    EXPECT_EQ(api.RunProc3("/bin/sh -c \"exit 3\"", SW_HIDE, true), 3u);
    EXPECT_TRUE(api.RunProc("/bin/sh -c \"exit 0\"", SW_HIDE, true));

    for (bool wait : {true, false}) {
        // A program that cannot start gives 4294967295, the largest unsigned 32-bit value, with or
        // without waiting; RunProc gives false for it.
        EXPECT_EQ(api.RunProcess("/nonexistent/qx-prog arg", SW_SHOW, wait), 4294967295u);
        EXPECT_FALSE(api.RunProc("qx-no-such-program", SW_SHOW, wait));
    }
    // "cd" is no program of its own here.
    EXPECT_FALSE(api.RunProc("cd " + QDir::tempPath(), SW_HIDE, true));

    uint32_t pid = 0;
    // Without waiting, a started program gives 0, and its process id comes back through the
    // pointer.
    EXPECT_EQ(api.RunProcess("true", SW_HIDE, false, &pid), 0u);
    EXPECT_GT(pid, 0u);
}

TEST(Api, CommandLineReachesNoShell)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString x = dir.filePath("x");
    o_api api;
    // A shell would create x from each of these lines. Here echo succeeds and x never appears, so
    // the separators, substitutions, pipes and redirections reach echo as plain arguments.
    for (const QString& line : {"/bin/echo a;touch " + x, "/bin/echo a && touch " + x, "/bin/echo $(touch " + x + ")",
                                "/bin/echo `touch " + x + "`", "/bin/echo a | touch " + x, "/bin/echo a > " + x}) {
        EXPECT_TRUE(api.RunProc(line, SW_HIDE, true)) << line.toStdString();
        EXPECT_FALSE(QFileInfo::exists(x)) << line.toStdString();
    }
}

TEST(Api, FoldersEnvironmentAndBatchFile)
{
    o_api api;
    EXPECT_EQ(api.GetSpecialFolderPath(qx::CSIDL_PERSONAL), qx::knownFolderPath(qx::CSIDL_PERSONAL));
    EXPECT_FALSE(api.GetSpecialFolderPath(qx::CSIDL_PERSONAL).isEmpty());
    // A folder number that has no known path gives an empty string.
    EXPECT_TRUE(api.GetSpecialFolderPath(0x24).isEmpty());

    qputenv("QX_API_TEST", "/some/dir");
    EXPECT_EQ(api.GetEnvDir("QX_API_TEST"), "/some/dir");
    EXPECT_TRUE(api.GetEnvDir("QX_API_TEST_UNSET").isEmpty());

    QTemporaryDir dir;
    const QString name = dir.filePath("temp.bat");
    // make_batchdat returns the name of the file it wrote.
    EXPECT_EQ(api.make_batchdat(name, QString::fromUtf8("cd \u00b0\u20ac")), name);
    QFile f(name);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The degree sign is written as the single byte 0xB0, the euro sign as a question mark, and
    // the line ends in CR LF.
    EXPECT_EQ(f.readAll(), QByteArray("cd \xb0?\r\n"));
    // A path in a folder that does not exist gives an empty name, and no file.
    EXPECT_TRUE(api.make_batchdat(dir.filePath("no/such/folder.bat"), "x").isEmpty());
}
