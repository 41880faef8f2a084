#include "file_test_util.h"
#include "vq_file.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>
#include "as_user.h"
#include "file_state.h"
#include <QDir>
#include <QFileInfo>
#include <csignal>
#include <functional>
#include <sys/wait.h>
#include <sys/xattr.h>

using filetest::FileSizeLimit;
using filetest::readAll;
using vq::o_fchar;
using vq::o_funt;

TEST(TextFile, OneBytePerCharacterWithCrLf)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("t.dat");
    o_fchar f;
    ASSERT_TRUE(f.fnew(path));
    EXPECT_TRUE(f.is_open());
    EXPECT_EQ(f.fname, path);
    f.fwriteln(QString::fromUtf8("° | mm"));
    f.fwrite(QString::fromUtf8("µ\t€"));
    f.fwrite(QString::fromUtf8("😀")); // outside the basic plane: one "?"
    f.fwriteln("");
    f.fclose();
    EXPECT_FALSE(f.is_open());
    EXPECT_EQ(readAll(path), QByteArray("\xB0\x20\x7C\x20\x6D\x6D\x0D\x0A"
                                        "\xB5\t??\r\n"));
    f.fwriteln("closed: nothing happens");
    EXPECT_EQ(readAll(path).size(), 14);
}

TEST(TextFile, NewTruncatesAndAppendCreatesOrAppends)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("a.txt");
    o_fchar f;
    ASSERT_TRUE(f.fappend(path)); // missing: created
    f.fwriteln("one");
    ASSERT_TRUE(f.fappend(path)); // reopened: follows the old bytes
    f.fwriteln("two");
    f.fclose();
    EXPECT_EQ(readAll(path), "one\r\ntwo\r\n");
    ASSERT_TRUE(f.fnew(path));
    f.fclose();
    EXPECT_EQ(readAll(path), "");
    ASSERT_TRUE(f.fnew(path));
    f.fwriteln("abc");
    f.fclose();
    EXPECT_EQ(readAll(path), "abc\r\n");

    EXPECT_FALSE(f.fnew(dir.filePath("no/such/folder/x.txt")));
    EXPECT_FALSE(f.is_open());
    EXPECT_FALSE(f.fappend(dir.path())); // a folder is no text file
}

TEST(TextFile, ALineGoesOutWhenItEnds)
{
    // text waits in the buffer until its line ends; a line that cannot go out raises
    QTemporaryDir dir;
    const QString path = dir.filePath("lines.txt");
    o_fchar f;
    ASSERT_TRUE(f.fnew(path));
    FileSizeLimit limit(10);
    f.fwrite("ab");
    f.fwrite("c");
    EXPECT_EQ(readAll(path), ""); // nothing until the line ends
    f.fwriteln("");
    EXPECT_EQ(readAll(path), "abc\r\n");
    f.fwriteln("def");
    EXPECT_THROW(f.fwriteln("ghi"), vq::EInOutError);
    EXPECT_EQ(readAll(path), "abc\r\ndef\r\n"); // what was written before stays
    f.fclose();
}

TEST(TextFile, AFailingWriteRaisesAndEarlierLinesStay)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("big.txt");
    o_fchar f;
    ASSERT_TRUE(f.fnew(path));
    QByteArray expected;
    bool raised = false;
    {
        FileSizeLimit limit(4096);
        for (int i = 0; i < 1000 && !raised; ++i) {
            const QString line = QStringLiteral("line %1 ").arg(i) + QString(40, QChar('x'));
            try {
                f.fwriteln(line);
                expected += line.toLatin1() + "\r\n";
            } catch (const vq::EInOutError& e) {
                raised = true;
                EXPECT_FALSE(e.text().isEmpty());
            }
        }
        f.fwrite("pending, lost at close");
        EXPECT_THROW(f.fclose(), vq::EInOutError);
    }
    EXPECT_TRUE(raised);
    EXPECT_FALSE(f.is_open());
    EXPECT_TRUE(readAll(path).startsWith(expected));
    EXPECT_LE(readAll(path).size(), 4096);
}

TEST(ByteFile, NewOpenReadWrite)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("r.qarr");
    o_funt b;
    EXPECT_FALSE(b.fnew(""));
    EXPECT_FALSE(b.fopen(dir.filePath("missing")));
    ASSERT_TRUE(b.fnew(path));
    EXPECT_EQ(b.fm, 2);
    EXPECT_EQ(b.fsize, 0);
    const float vals[3] = {1.5f, -2.0f, 128.0f};
    EXPECT_TRUE(b.ff.BlockWrite(vals, sizeof vals));
    b.fclose();
    EXPECT_FALSE(b.is_open());

    ASSERT_TRUE(b.fopen(path));
    EXPECT_EQ(b.fm, 2);
    EXPECT_EQ(b.fsize, 12);
    float back[3] = {};
    EXPECT_EQ(b.ff.BlockRead(back, sizeof back), 12);
    EXPECT_EQ(back[2], 128.0f);
    EXPECT_TRUE(b.ff.Eof());
    EXPECT_EQ(b.ff.BlockRead(back, 4), 0);
    EXPECT_TRUE(b.ff.Seek(4));
    EXPECT_EQ(b.ff.FilePos(), 4);
    EXPECT_EQ(b.ff.BlockRead(back, 100), 8); // short read at the end
    b.fclose();

    // fnew replaces an existing file
    ASSERT_TRUE(b.fnew(path));
    EXPECT_EQ(QFileInfo(path).size(), 0);
    b.fclose();

    // a read-only file opens read-only (permissions do not hold back root)
    if (geteuid() != 0) {
        QFile::setPermissions(path, QFileDevice::ReadOwner);
        ASSERT_TRUE(b.fopen(path));
        EXPECT_EQ(b.fm, 0);
        EXPECT_FALSE(b.ff.BlockWrite(vals, 4));
        b.fclose();
    }
}

// The writers that start a file anew (text and byte files): a link is written through to its
// file, and an existing file keeps its owner, group, mode, attributes and other names; it stays
// whole until the new one is, and a new one that cannot be written whole leaves it as it was.
TEST(NewFile, AFileStartedAnewKeepsWhatItWas)
{
    QTemporaryDir dir;
    struct Case {
        const char* name;
        std::function<void(const QString& file)> make;
        QString written; // the name written to (file: the file itself)
        bool needsRoot = false;
    };
    const auto enc = [](const QString& p) { return QFile::encodeName(p); };
    const Case cases[] = {
        {"a link to a file in another folder",
         [&](const QString& f) {
             QDir().mkpath(dir.filePath("big"));
             filetest::writeAll(dir.filePath("big/rec.dat"), "old");
             ASSERT_EQ(::symlink(enc(dir.filePath("big/rec.dat")).constData(), enc(f).constData()), 0);
         },
         "link"},
        {"a link to a file not yet there",
         [&](const QString& f) {
             QDir().mkpath(dir.filePath("big"));
             ASSERT_EQ(::symlink(enc(dir.filePath("big/rec.dat")).constData(), enc(f).constData()), 0);
         },
         "link"},
        {"a file with a second name",
         [&](const QString& f) {
             filetest::writeAll(f, "old");
             ASSERT_EQ(::link(enc(f).constData(), enc(f + ".2").constData()), 0);
         },
         ""},
        {"a file of mode 640 with an attribute",
         [&](const QString& f) {
             filetest::writeAll(f, "old");
             ASSERT_EQ(::chmod(enc(f).constData(), 0640), 0);
             ASSERT_EQ(::setxattr(enc(f).constData(), "user.origin", "scanner 2", 9, 0), 0);
         },
         ""},
        {"another user's file",
         [&](const QString& f) {
             filetest::writeAll(f, "old");
             filestate::give(f, filestate::kOtherUser, filestate::kUsers, 0664);
         },
         "", true},
    };
    for (const bool bytes : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (bytes ? " (byte file)" : " (text file)"));
            if (filestate::skippedWithoutRoot(c.needsRoot, c.name))
                continue;
            QDir(dir.path()).removeRecursively();
            ASSERT_TRUE(QDir().mkpath(dir.path()));
            const QString file = dir.filePath("data.dat");
            c.make(file);
            const QString real = c.written == "link" ? dir.filePath("big/rec.dat") : file;
            const bool existed = QFileInfo::exists(real);
            const filestate::FileState before = filestate::stateOf(real);
            o_fchar t;
            o_funt b;
            ASSERT_TRUE(bytes ? b.fnew(file) : t.fnew(file));
            if (bytes) {
                ASSERT_TRUE(b.ff.BlockWrite("new\r\n", 5));
            } else {
                t.fwriteln("new");
            }
            if (existed) {
                // A text file stays whole until the new one is; a byte file (a recording)
                // grows in the file itself.
                EXPECT_EQ(readAll(real), bytes ? QByteArray("new\r\n") : QByteArray("old"));
            }
            if (bytes) {
                EXPECT_TRUE(b.fclose());
            } else {
                t.fclose();
            }
            EXPECT_EQ(readAll(real), "new\r\n");
            if (c.written == "link") {
                EXPECT_TRUE(QFileInfo(file).isSymLink());
            }
            if (existed) {
                EXPECT_EQ(filestate::stateOf(real), before);
            }
            if (QFileInfo::exists(file + ".2")) {
                EXPECT_EQ(readAll(file + ".2"), "new\r\n");
            }
        }
    }
}

// A disk that takes no more: the text file holds whole lines only and takes no line after the
// failed one, also when there is room again (no gap).
TEST(NewFile, AFullDiskLeavesWholeLinesOnly)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("log.dat");
    o_fchar f;
    ASSERT_TRUE(f.fnew(path));
    QByteArray whole;
    {
        FileSizeLimit limit(100);
        for (int i = 0;; ++i) {
            const QString line = QString(30, QChar('a' + i));
            try {
                f.fwriteln(line);
            } catch (const vq::EInOutError&) {
                break;
            }
            whole += line.toLatin1() + "\r\n";
        }
    }
    EXPECT_EQ(readAll(path), whole);
    EXPECT_THROW(f.fwriteln("x"), vq::EInOutError); // with room again: no gap
    f.fclose();
    EXPECT_EQ(readAll(path), whole);
}

// A text file written anew over an old one (a CT table) cut short by a kill: the old file stays
// as it was, and what was written is kept beside it at the next start, which says where.
TEST(NewFile, WhatAKilledWriterWroteIsKeptBesideTheOldFile)
{
    QTemporaryDir dir;
    const QString journal = dir.filePath("journal"), file = dir.filePath("amp.ct");
    filetest::writeAll(file, "old");
    ASSERT_TRUE(qx::startSaveJournal(journal).isEmpty());
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        o_fchar t;
        if (t.fnew(file)) {
            t.fwriteln("recorded");
            ::kill(::getpid(), SIGKILL);
        }
        ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status));
    qx::startSaveJournal(journal); // the next start
    const QStringList notes = qx::saveJournalNotes();
    qx::startSaveJournal(QString());
    EXPECT_EQ(readAll(file), "old");
    EXPECT_EQ(readAll(file + ".cut-short"), "recorded\r\n");
    ASSERT_EQ(notes.size(), 1);
    EXPECT_EQ(notes[0], "Writing " + file +
                            " was cut short: that file is as it was before, and what was written is kept in " + file +
                            ".cut-short.");
}

// A recording started over an old file grows in the file itself; the old bytes are kept until
// it ends: after a kill the next start leaves what was recorded in the file and puts the old
// bytes beside it, saying where; a recording that ends leaves nothing besides, one that ends
// short (a full disk) leaves the old bytes beside it and says where; one whose old bytes cannot
// be kept is not started and the file stays as it was.
TEST(NewFile, ARecordingOverAnOldFileKeepsTheOldBytesUntilItEnds)
{
    enum class End { Killed, Closed, DiskFull, NoRoom };
    const struct {
        const char* name;
        End end;
    } cases[] = {{"killed while recording", End::Killed},
                 {"ended", End::Closed},
                 {"ended short by a full disk", End::DiskFull},
                 {"no room to keep", End::NoRoom}};
    const QByteArray old(3000, 'o');
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString journal = dir.filePath("journal"), folder = dir.filePath("data");
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString file = QFileInfo(folder).canonicalFilePath() + "/rawdat.qarr";
        filetest::writeAll(file, old);
        ASSERT_TRUE(qx::startSaveJournal(journal).isEmpty());
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            o_funt b;
            if (c.end == End::NoRoom) {
                FileSizeLimit limit(100);
                ::_exit(!b.fnew(file) && b.ferror().startsWith("its old content cannot be kept") ? 0 : 1);
            }
            if (!b.fnew(file) || !b.ff.BlockWrite("recorded", 8))
                ::_exit(1);
            if (c.end == End::Killed)
                ::kill(::getpid(), SIGKILL);
            if (c.end == End::DiskFull) {
                FileSizeLimit limit(100);
                if (b.ff.BlockWrite(QByteArray(200, 'r').constData(), 200))
                    ::_exit(1);
            }
            b.fclose();
            ::_exit(c.end != End::DiskFull || b.ferror() == "the file's old content is kept in " + file + ".old" ? 0
                                                                                                                 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_EQ(WIFSIGNALED(status), c.end == End::Killed);
        if (c.end != End::Killed) {
            ASSERT_EQ(WEXITSTATUS(status), 0);
        }
        qx::startSaveJournal(journal); // the next start
        const QStringList notes = qx::saveJournalNotes();
        qx::startSaveJournal(QString());
        if (c.end != End::DiskFull) {
            EXPECT_EQ(readAll(file), c.end == End::NoRoom ? old : QByteArray("recorded"));
        }
        QStringList beside{"rawdat.qarr"};
        if (c.end == End::Killed || c.end == End::DiskFull) {
            EXPECT_EQ(readAll(file + ".old"), old);
            beside << "rawdat.qarr.old";
        }
        if (c.end == End::Killed) {
            EXPECT_EQ(notes, QStringList{"Writing " + file +
                                         " was cut short: it holds what was written until then, and its old content "
                                         "is kept in " +
                                         file + ".old."});
        } else {
            EXPECT_EQ(notes, QStringList{});
        }
        EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name), beside);
        EXPECT_EQ(QDir(journal).entryList(QDir::Files | QDir::Hidden), QStringList{});
    }
}

// A folder that takes no new file: a text file there that the user may write is still started
// anew, in itself (its old text is not kept; the log says so).
TEST(NewFile, AFolderThatTakesNoNewFileIsWrittenInPlace)
{
    QTemporaryDir dir;
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    const QString folder = dir.filePath("ro"), file = folder + "/table.ct";
    ASSERT_TRUE(QDir().mkpath(folder));
    filetest::writeAll(file, "old");
    for (const QString& p : {folder, file})
        if (asuser::isRoot()) {
            ASSERT_EQ(::chown(QFile::encodeName(p).constData(), asuser::childUid(), asuser::childGid()), 0);
        }
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0555), 0);
    const int rc = asuser::run([&] {
        o_fchar t;
        if (!t.fnew(file))
            return 1;
        t.fwriteln("new");
        t.fclose();
        return readAll(file) == "new\r\n" ? 0 : 2;
    });
    ::chmod(QFile::encodeName(folder).constData(), 0755);
    EXPECT_EQ(rc, 0) << "(1: refused, 2: not written)";
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{"table.ct"});
}
