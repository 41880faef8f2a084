/*
 * Checks that a command line is split into a program and its arguments by quote and backslash
 * rules alone, and that processes start without a shell, in a given folder, with exit codes
 * reported and missing programs refused.
 */
#include "qx_process.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(Process, SplitCommandLine)
{
    struct Case {
        const char* line;
        QStringList expected;
    };
    // Semicolons stay plain text because no shell runs. Doubled quotes inside quotes give one
    // quote, backslashes halve only before a quote, an open quote runs to the end, and a blank
    // line yields no arguments.
    const Case cases[] = {
        {"/bin/echo a;touch x", {"/bin/echo", "a;touch", "x"}},
        {"\"/opt/my prog/run\" \"a b\"\tc", {"/opt/my prog/run", "a b", "c"}},
        {"  prog   a  ", {"prog", "a"}},
        {"prog \"\" x", {"prog", "", "x"}},
        {"prog a\\\"b", {"prog", "a\"b"}},
        {"prog \"a \"\"q\"\" c\"", {"prog", "a \"q\" c"}},
        {"prog \"dir\\\\\" next", {"prog", "dir\\", "next"}},
        {"prog \\\\srv\\share", {"prog", "\\\\srv\\share"}},
        {"prog a\"b c\"d", {"prog", "ab cd"}},
        {"\"unterminated prog", {"unterminated prog"}},
        {"", {}},
        {" \t ", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(qx::splitCommandLine(c.line), c.expected) << c.line;
}

TEST(Process, StartsWithoutShellInFolderAndReportsMissingProgram)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());

    // Arguments arrive as split, with blanks inside quotes kept.
    auto r = qx::startCommandLine("test \"a b\" = \"a b\"", true);
    EXPECT_TRUE(r.started);
    EXPECT_EQ(r.exitCode, 0);
    // The two strings differ, so test exits with 1.
    r = qx::startCommandLine("test \"a b\" = a", true);
    EXPECT_EQ(r.exitCode, 1);

    // A relative file name lands in the given working folder.
    r = qx::startProcess({"touch", "made"}, true, dir.path());
    EXPECT_TRUE(r.started);
    EXPECT_TRUE(QFileInfo::exists(dir.filePath("made")));

    // A signal's end is reported as 128 + signal number.
    r = qx::startProcess({"/bin/sh", "-c", "kill -9 $$"}, true);
    EXPECT_EQ(r.exitCode, 128 + 9);

    // A missing file, an unknown program, a folder and an empty line are each reported as not
    // started.
    for (const QString& missing :
         {dir.filePath("nothing-here"), QString("qx-no-such-program"), dir.path(), QString()}) {
        r = qx::startCommandLine(missing, true);
        EXPECT_FALSE(r.started) << missing.toStdString();
    }

    // Without waiting, only the start and a positive pid can be checked.
    r = qx::startProcess({"true"}, false);
    EXPECT_TRUE(r.started);
    EXPECT_GT(r.pid, 0);
}
