/*
 * Keeps the program-wide state for nested message loops and shutdown in file-level globals.
 * NestedLoop objects count the loops that processMessages and waitMessages run inside handlers.
 * terminateApplication marks the program as ended and stores its top-level work. That work runs at
 * once at depth zero; otherwise the outermost NestedLoop posts it back to the event loop when it
 * ends. The title and the single restore handler are plain stored values.
 */
#include "qx_application.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTimer>
#include <algorithm>

namespace qx {

namespace {
bool g_terminated = false;
// Kept apart from g_terminated, so setApplicationTerminated(true) alone does not block a later
// terminateApplication.
bool g_requested = false; // terminateApplication was called in this run
int g_depth = 0;
std::function<void()> g_pending; // the termination's top-level work, while it waits
QString g_title;
std::function<void()> g_restore;

void try_pending()
{
    // Delivered inside a nested loop: its end posts again.
    if (g_depth > 0 || !g_pending)
        return;
    runPendingTermination();
}

void post_pending()
{
    if (auto* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(
            app, [] { try_pending(); }, Qt::QueuedConnection);
}
} // namespace

NestedLoop::NestedLoop() { ++g_depth; }

NestedLoop::~NestedLoop()
{
    // Only the outermost loop's end posts. The queued call reaches try_pending after the handler
    // that ran this loop has returned.
    if (--g_depth == 0 && g_pending)
        post_pending();
}

int nestedLoopDepth() { return g_depth; }

void processMessages()
{
    if (!QCoreApplication::instance())
        return;
    NestedLoop nested;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void waitMessages(int maxWaitMs)
{
    if (!QCoreApplication::instance())
        return;
    NestedLoop nested;
    // Once terminated, no timer is armed and the wait does not block, so loops winding up are not
    // held for maxWaitMs.
    if (g_terminated) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        return;
    }
    // The timer bounds the sleep; any window message or timer ends it earlier.
    QTimer wake;
    wake.setSingleShot(true);
    wake.start(std::max(1, maxWaitMs));
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

bool applicationTerminated() { return g_terminated; }
void setApplicationTerminated(bool v)
{
    g_terminated = v;
    if (!v) { // a new run: nothing of an earlier end waits
        g_requested = false;
        g_pending = nullptr;
    }
}

void terminateApplication(std::function<void()> atTopLevel)
{
    if (g_requested)
        return;
    g_requested = true;
    g_terminated = true;
    // A null callback becomes an empty lambda, so terminationPending reports true until the
    // termination has run.
    g_pending = atTopLevel ? std::move(atTopLevel) : [] {};
    if (g_depth == 0)
        runPendingTermination();
}

bool terminationPending() { return bool(g_pending); }

void runPendingTermination()
{
    if (!g_pending)
        return;
    // Taken out before the call, so a runPendingTermination made from inside f finds nothing and f
    // runs only once.
    std::function<void()> f = std::move(g_pending);
    g_pending = nullptr;
    f();
}

QString applicationTitle()
{
    if (!g_title.isEmpty())
        return g_title;
    if (QCoreApplication::instance())
        return QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
    return QStringLiteral("quarvix");
}

void setApplicationTitle(const QString& title) { g_title = title; }

void setRestoreHandler(std::function<void()> handler) { g_restore = std::move(handler); }

void fireRestore()
{
    if (g_restore)
        g_restore();
}

} // namespace qx
