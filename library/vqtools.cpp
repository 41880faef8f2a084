/*
 * Holds the program's global tool objects, which vqtools_init creates once in a fixed order, along
 * with small helpers around them. The file-dialog functions create the tools on first use. They
 * share one save and one open dialog state across calls, so any title, filter or folder a call
 * leaves unset stays as the earlier call left it. The file also finds the program's folder,
 * reports a second running instance through a lock held for the life of the process, and brings a
 * window to the front.
 */
#include "vqtools.h"

#include "qx_application.h"
#include "qx_instance.h"
#include "vq_api.h"
#include "vq_file.h"
#include "vq_mathe.h"
#include "vq_persist.h"
#include "omessage.h"
#include "vq_reg.h"
#include "vq_string.h"
#include "vq_timer.h"
#include "vqvar.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QWidget>

oreg_tool* oreg = nullptr;
oversion_tool* oversion = nullptr;
ostring_tool* ostr = nullptr;
o_math* omath = nullptr;
o_fft* offt = nullptr;
o_mw* omean = nullptr;
o_fchar* ofchar = nullptr;
omessage_tool* omessage = nullptr;
o_timer* otimer = nullptr;
o_api* oapi = nullptr;
qx::FileDialogState* SaveDialog = nullptr;
qx::FileDialogState* OpenDialog = nullptr;
TLinearRegression* olinreg = nullptr;

bool oldzoomversion = false;
double lz1 = 0.0;
double lz2 = 0.0;

namespace {
bool g_initialised = false;
qx::InstanceLock* g_instance = nullptr; // never freed: the system drops the lock at exit

enum class FilterRule { BlankKeeps, BlankIsExt };

QString runShared(qx::FileDialogKind kind, qx::FileDialogState& dlg, const QString* title, const QString& inidir,
                  const QString& ext, FilterRule rule, const QString& fileKind = {})
{
    if (title)
        dlg.title = *title;
    // An empty folder means the program's own folder.
    dlg.initialDir = inidir.isEmpty() ? qx_programpath() : inidir;
    // An empty extension allows every file. With BlankKeeps, a single space keeps the previous
    // filter. Otherwise ext "*.txt" gives "*.txt|*.txt|*.*|*.*", and with kind "Text" it gives
    // "Text|*.txt|*.*|*.*".
    if (ext.isEmpty())
        dlg.filter = QStringLiteral("*.*|*.*");
    else if (!(rule == FilterRule::BlankKeeps && ext == QStringLiteral(" ")))
        dlg.filter = (fileKind.isEmpty() ? ext : fileKind) + QChar('|') + ext + QStringLiteral("|*.*|*.*");
    // A cancelled dialog gives an empty string, while the state still keeps the title, folder and
    // filter just set.
    if (!qx::runFileDialog(kind, dlg))
        return {};
    return dlg.fileName;
}
} // namespace

void status_show(const QString& title, const QString& txt)
{
    if (omessage)
        omessage->show(title, txt);
}

void status_close()
{
    if (omessage)
        omessage->close();
}

void vqtools_init()
{
    // Repeated calls do nothing until vqtools_free clears the flag.
    if (g_initialised)
        return;
    g_initialised = true;
    // In this order, each where its class lives:
    oreg = new oreg_tool;
    vq::set_koenner_source(&koenner);
    // Needs oreg to exist already, which is why it is created first.
    vq::set_persist_store(oreg);
    oversion = new oversion_tool;
    ostr = new ostring_tool;
    omath = new o_math;
    offt = new o_fft;
    omean = new o_mw;
    ofchar = new o_fchar;
    omessage = new omessage_tool;
    otimer = new o_timer;
    oapi = new o_api;
    SaveDialog = new qx::FileDialogState;
    OpenDialog = new qx::FileDialogState;
    olinreg = new TLinearRegression;
}

// Only clears the flag, so the next vqtools_init creates and assigns a new set of tools.
void vqtools_free() { g_initialised = false; }

QString qx_programpath()
{
    QString dir;
    // With an application object, the folder comes from Qt. Without one, it comes from the Linux
    // /proc link of the running executable, cut before its last slash.
    if (QCoreApplication::instance())
        dir = QCoreApplication::applicationDirPath();
    else
        dir = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().section(QChar('/'), 0, -2);
    // The result always ends in a slash, so callers can append a file name directly.
    if (!dir.endsWith(QChar('/')))
        dir += QChar('/');
    return dir;
}

QString save_to2(const QString& title, const QString& inidir, const QString& ext)
{
    if (!SaveDialog)
        vqtools_init();
    return runShared(qx::FileDialogKind::Save, *SaveDialog, &title, inidir, ext, FilterRule::BlankKeeps);
}

QString save_to(const QString& inidir, const QString& ext)
{
    if (!SaveDialog)
        vqtools_init();
    return runShared(qx::FileDialogKind::Save, *SaveDialog, nullptr, inidir, ext, FilterRule::BlankIsExt);
}

QString select_file2(const QString& title, const QString& inidir, const QString& ext)
{
    if (!SaveDialog)
        vqtools_init();
    return runShared(qx::FileDialogKind::Open, *OpenDialog, &title, inidir, ext, FilterRule::BlankIsExt);
}

QString select_file(const QString& inidir, const QString& ext)
{
    if (!SaveDialog)
        vqtools_init();
    return runShared(qx::FileDialogKind::Open, *OpenDialog, nullptr, inidir, ext, FilterRule::BlankIsExt);
}

QString select_file(const QString& inidir, const QString& ext, const QString& kind)
{
    if (!SaveDialog)
        vqtools_init();
    // The filter names the kind of file: the dialog's title may still be an earlier use's.
    return runShared(qx::FileDialogKind::Open, *OpenDialog, nullptr, inidir, ext, FilterRule::BlankIsExt, kind);
}

bool check_doppelstart()
{
    if (!g_instance)
        g_instance = new qx::InstanceLock;
    const QString title = qx::applicationTitle();
    // Any result other than Busy, including a lock just taken, counts as the first instance and
    // returns false.
    if (g_instance->tryAcquire(title) != qx::InstanceLockResult::Busy)
        return false;
    qx::showMessage(title + QStringLiteral(" is already running!!!!!"));
    return true;
}

bool ForceForegroundWindow(QWidget* w)
{
    if (!w)
        return false;
    QWidget* top = w->window();
    // Restores a minimized window and marks it active before raising it.
    if (top->isMinimized())
        top->setWindowState((top->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    if (top->isActiveWindow())
        return true;
    top->raise();
    top->activateWindow();
    // The window system may refuse focus, so the result reports whether activation actually took
    // effect.
    return top->isActiveWindow();
}
