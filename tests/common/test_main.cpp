// Shared test entry: one QApplication for widget tests, then GoogleTest.
#include "qx_offscreen.h"

#include <QApplication>
#include <QTemporaryFile>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    // The offscreen screen is 800x800 unless told otherwise; windows open on a desktop of the
    // size their layouts are made for (a window never gets more than the desktop), 1920x1080
    // unless QX_DESKTOP names another ("1366x768": the layout check on a laptop's screen).
    QTemporaryFile screen;
    qx::useOffscreenUnlessChosen(screen);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
