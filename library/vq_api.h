#pragma once
// o_api: the operating-system helpers of the library: starting other programs (never through
// a shell), known folders and a few system queries.
#include "vq_timer.h"

#include <QString>
#include <cstdint>

// Show modes of a started program's window. The desktop decides how a Linux program's window
// appears, so the value is accepted and not applied.
constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOW = 5;

class o_api {
public:
    o_api() { timer.init(10); }
    ~o_api() = default;
    o_api(const o_api&) = delete;
    o_api& operator=(const o_api&) = delete;

    static constexpr uint32_t not_started = 0xFFFFFFFFu;

    // Never assigned: no process id is returned through it.
    uint32_t* procid = nullptr;
    // Private stopwatch, started with a 10 ms period.
    vq::o_timer timer;

    // Starts the command line FileName (program, then arguments; double quotes group). Result:
    // not_started when the program cannot be started; otherwise 0, or the exit code when wait
    // is true (waits without limit, blocking the calling thread). ProcID, when given and not
    // waiting, receives the process id.
    uint32_t RunProcess(const QString& FileName, int ShowCmd, bool wait, uint32_t* ProcID = nullptr);
    // True when RunProcess gives 0: started, and when waited for, ended with exit code 0.
    bool RunProc(const QString& FileName, int ShowCmd, bool wait);
    // The RunProcess result itself.
    uint32_t RunProc3(const QString& FileName, int ShowCmd, bool wait);

    // Path of a known folder by its shell folder number (qx_folders.h); empty when none.
    QString GetSpecialFolderPath(int CSIDLFolder);

    // Value of the environment variable dir.
    QString GetEnvDir(const QString& dir);
    // Writes txt and CR LF into a new file batdatname (one byte per character) and returns the
    // name; empty when the file cannot be written.
    QString make_batchdat(const QString& batdatname, const QString& txt);
    // 2 when running as the superuser, otherwise 0.
    int isadmin();
};
