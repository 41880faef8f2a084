#include "qx_application.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QFileInfo>

namespace qx {

namespace {
bool g_terminated = false;
QString g_title;
std::function<void()> g_idle;
std::function<void()> g_restore;
QMetaObject::Connection g_idleConn;
}

void processMessages()
{
    if (QCoreApplication::instance())
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

bool applicationTerminated() { return g_terminated; }
void setApplicationTerminated(bool v) { g_terminated = v; }

QString applicationTitle()
{
    if (!g_title.isEmpty())
        return g_title;
    if (QCoreApplication::instance())
        return QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
    return QStringLiteral("quarvix");
}

void setApplicationTitle(const QString& title) { g_title = title; }

void setIdleHandler(std::function<void()> handler)
{
    g_idle = std::move(handler);
    if (g_idleConn)
        QObject::disconnect(g_idleConn);
    auto* d = QAbstractEventDispatcher::instance();
    if (g_idle && d)
        g_idleConn = QObject::connect(d, &QAbstractEventDispatcher::aboutToBlock, [] {
            if (g_idle)
                g_idle();
        });
}

void setRestoreHandler(std::function<void()> handler) { g_restore = std::move(handler); }

void fireRestore()
{
    if (g_restore)
        g_restore();
}

} // namespace qx
