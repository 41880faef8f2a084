#pragma once
// Qt's offscreen platform on a desktop of a chosen size: 1920x1080, or the size QX_DESKTOP
// names ("1366x768"). Its screen is 800x800 unless told otherwise, and no window opens larger
// than the desktop. Used by the test entry, the benchmarks that run windows and the picture
// command before the application is made; `screen` must live as long as the application.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QTemporaryFile>
#include <QtGlobal>

namespace qx {

inline void useOffscreenDesktop(QTemporaryFile& screen)
{
    if (!screen.open())
        return;
    int width = 1920, height = 1080;
    const QList<QByteArray> size = qgetenv("QX_DESKTOP").split('x');
    if (size.size() == 2 && size[0].toInt() >= 640 && size[1].toInt() >= 480)
        width = size[0].toInt(), height = size[1].toInt();
    screen.write(QStringLiteral(R"({"screens":[{"name":"desktop","x":0,"y":0,"width":%1,"height":%2,)"
                                R"("logicalDpi":96,"logicalBaseDpi":96,"dpr":1}]})")
                     .arg(width)
                     .arg(height)
                     .toLatin1());
    screen.flush();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + screen.fileName().toLocal8Bit());
}

// Offscreen on that desktop unless another platform is chosen in the environment.
inline void useOffscreenUnlessChosen(QTemporaryFile& screen)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qgetenv("QT_QPA_PLATFORM") == "offscreen")
        useOffscreenDesktop(screen);
}

} // namespace qx
