#pragma once
// Starting another program without a shell. A command line is split into the program and its
// arguments the way a Windows command line is split (blanks separate, double quotes group,
// backslashes escape a quote); nothing in it is ever interpreted by a shell.
#include <QString>
#include <QStringList>
#include <cstdint>

namespace qx {

// Splits a command line: the program is the first word (up to the closing quote when it starts
// with one); each argument follows the usual rules: blanks and tabs separate, "..." groups,
// "" inside quotes is one quote, 2n backslashes before a quote give n and the quote groups,
// 2n+1 give n and a literal quote; other backslashes stay as they are.
QStringList splitCommandLine(const QString& commandLine);

struct ProcessStart {
    bool started = false; // false: the program could not be started (missing, not executable)
    int64_t pid = 0;      // the started process
    int exitCode = 0;     // when waited for: the exit code, 128 + signal number after a signal
};

// Starts argv[0] with the arguments argv[1..]; a name without "/" is searched in PATH. No handle
// beyond standard input, output and error is inherited. wait blocks the calling thread until the
// program ends; otherwise the process is reaped in the background when it ends. An empty
// workingDir keeps the caller's current folder.
ProcessStart startProcess(const QStringList& argv, bool wait, const QString& workingDir = {});

// startProcess on splitCommandLine(commandLine).
ProcessStart startCommandLine(const QString& commandLine, bool wait, const QString& workingDir = {});

} // namespace qx
