/*
 * Starts programs through posix_spawnp without a shell, either from an argv list or from a
 * Windows-style command line that splitCommandLine breaks up first. The child keeps only
 * descriptors 0 to 2 and default signal handling, and it is either waited for or reaped by a
 * detached thread.
 */
#include "qx_process.h"

#include <QFile>

#include <cerrno>
#include <csignal>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace qx {

namespace {

bool isBlank(QChar c) { return c == QChar(' ') || c == QChar('\t'); }

// Maps a wait status to the exit code, or to 128 plus the signal number for a killed child
// (SIGKILL, signal 9, gives 137); any other status gives -1.
int decodeStatus(int status)
{
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}

// Waits for pid without being cut short by signals; -1 when the status is lost.
int waitFor(pid_t pid)
{
    int status = 0;
    for (;;) {
        pid_t r = ::waitpid(pid, &status, 0);
        if (r == pid)
            return decodeStatus(status);
        if (r < 0 && errno != EINTR)
            return -1;
    }
}

} // namespace

QStringList splitCommandLine(const QString& s)
{
    QStringList out;
    const qsizetype n = s.size();
    qsizetype i = 0;
    while (i < n && isBlank(s[i]))
        ++i;
    if (i >= n)
        return out;

    // The program: up to the closing quote, or up to the first blank; no escapes.
    QString prog;
    // A quoted program name ends at the next quote and keeps its backslashes as they are; an
    // unclosed quote takes the rest of the line.
    if (s[i] == QChar('"')) {
        ++i;
        while (i < n && s[i] != QChar('"'))
            prog += s[i++];
        if (i < n)
            ++i;
    } else {
        while (i < n && !isBlank(s[i]))
            prog += s[i++];
    }
    out << prog;

    for (;;) {
        while (i < n && isBlank(s[i]))
            ++i;
        if (i >= n)
            break;
        QString arg;
        bool quoted = false;
        while (i < n) {
            const QChar c = s[i];
            if (isBlank(c) && !quoted)
                break;
            // A run of backslashes counts only before a quote. Four backslashes and a quote give
            // two, and the quote then opens or closes the group; three give one and a literal
            // quote; with no quote after them, all stay.
            if (c == QChar('\\')) {
                qsizetype k = i;
                while (k < n && s[k] == QChar('\\'))
                    ++k;
                const qsizetype count = k - i;
                if (k < n && s[k] == QChar('"')) {
                    arg += QString(count / 2, QChar('\\'));
                    if (count % 2 == 1) {
                        arg += QChar('"');
                        ++k;
                    }
                } else {
                    arg += QString(count, QChar('\\'));
                }
                i = k;
            } else if (c == QChar('"')) {
                // Inside quotes, a doubled quote adds one literal quote and keeps the group open,
                // so "a""b" gives a"b.
                if (quoted && i + 1 < n && s[i + 1] == QChar('"')) {
                    arg += QChar('"');
                    i += 2;
                } else {
                    quoted = !quoted;
                    ++i;
                }
            } else {
                arg += c;
                ++i;
            }
        }
        out << arg;
    }
    return out;
}

ProcessStart startProcess(const QStringList& argv, bool wait, const QString& workingDir)
{
    ProcessStart res;
    if (argv.isEmpty() || argv.first().isEmpty())
        return res;

    // Keeps the encoded strings alive in store while cargv points into them; cargv ends with the
    // null entry posix_spawnp expects.
    std::vector<std::string> store;
    store.reserve(argv.size());
    for (const QString& a : argv)
        store.push_back(QFile::encodeName(a).toStdString());
    std::vector<char*> cargv;
    for (auto& a : store)
        cargv.push_back(a.data());
    cargv.push_back(nullptr);

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addclosefrom_np(&fa, 3);
    std::string wd;
    if (!workingDir.isEmpty()) {
        wd = QFile::encodeName(workingDir).toStdString();
        posix_spawn_file_actions_addchdir_np(&fa, wd.c_str());
    }

    // The child starts with default signal handling and nothing blocked, whatever this
    // process has set up for itself.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = 0;
    // A name without a slash is searched in PATH; failure comes back as the return value, and the
    // child gets this process's environment.
    const int rc = ::posix_spawnp(&pid, cargv[0], &fa, &attr, cargv.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0)
        return res;

    res.started = true;
    res.pid = pid;
    // Without waiting, a detached thread reaps the child so that it leaves no zombie; once reaped,
    // the returned pid may name another process.
    if (wait)
        res.exitCode = waitFor(pid);
    else
        std::thread([pid] { waitFor(pid); }).detach();
    return res;
}

ProcessStart startCommandLine(const QString& commandLine, bool wait, const QString& workingDir)
{
    return startProcess(splitCommandLine(commandLine), wait, workingDir);
}

} // namespace qx
