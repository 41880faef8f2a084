/*
 * Starts programs through qx::startCommandLine and turns the outcome into one unsigned code. Also
 * reads known folders and environment variables, writes one-line batch files and checks for
 * superuser rights.
 */
#include "vq_api.h"

#include "qx_folders.h"
#include "qx_process.h"
#include "qx_safesave.h"

#include <unistd.h>

uint32_t o_api::RunProcess(const QString& FileName, int, bool wait, uint32_t* ProcID)
{
    const qx::ProcessStart r = qx::startCommandLine(FileName, wait);
    if (!r.started)
        return not_started;
    if (!wait) {
        if (ProcID)
            *ProcID = static_cast<uint32_t>(r.pid);
        // Without waiting, 0 only means the program started. The process id is stored only in this
        // case.
        return 0;
    }
    return static_cast<uint32_t>(r.exitCode);
}

bool o_api::RunProc(const QString& FileName, int ShowCmd, bool wait)
{
    // False both for not_started and for any nonzero exit code.
    return RunProcess(FileName, ShowCmd, wait) == 0;
}

uint32_t o_api::RunProc3(const QString& FileName, int ShowCmd, bool wait)
{
    return RunProcess(FileName, ShowCmd, wait);
}

QString o_api::GetSpecialFolderPath(int CSIDLFolder) { return qx::knownFolderPath(CSIDLFolder); }

QString o_api::GetEnvDir(const QString& dir) { return QString::fromLocal8Bit(qgetenv(dir.toLocal8Bit().constData())); }

QString o_api::make_batchdat(const QString& batdatname, const QString& txt)
{
    QByteArray bytes;
    bytes.reserve(txt.size() + 2);
    for (QChar c : txt)
        bytes.append(c.unicode() > 0xFF ? '?' : static_cast<char>(c.unicode()));
    bytes.append("\r\n");
    return qx::saveFile(batdatname, bytes) ? batdatname : QString();
}

// Checks the effective user id, so a setuid-root program also counts as admin.
int o_api::isadmin() { return ::geteuid() == 0 ? 2 : 0; }
