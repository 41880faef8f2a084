// Shared test entry: one QApplication for widget tests, then GoogleTest.
#include <QApplication>
#include <QTemporaryFile>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The offscreen screen is 800x800 unless told otherwise; windows open on a desktop of the
    // size their layouts are made for (a window never gets more than the desktop), 1920x1080
    // unless QX_DESKTOP names another ("1366x768": the layout check on a laptop's screen).
    QTemporaryFile screen;
    if (qgetenv("QT_QPA_PLATFORM") == "offscreen" && screen.open()) {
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
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
