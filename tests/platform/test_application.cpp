#include "qx_application.h"

#include <QCoreApplication>
#include <QTimer>
#include <gtest/gtest.h>

TEST(Application, ProcessMessagesDeliversPendingWork)
{
    int done = 0;
    QTimer::singleShot(0, [&] { ++done; });
    QMetaObject::invokeMethod(qApp, [&] { ++done; }, Qt::QueuedConnection);
    qx::processMessages();
    EXPECT_EQ(done, 2);
}

TEST(Application, IdleHookRunsWhenTheQueueIsEmptyUntilCleared)
{
    int idle = 0;
    // The loop waits for a wake-up that a timer brings; before waiting it is idle.
    auto waitOnce = [] {
        QTimer::singleShot(1, [] {});
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    };
    qx::setIdleHandler([&] { ++idle; });
    waitOnce();
    EXPECT_GT(idle, 0);

    qx::setIdleHandler(nullptr);
    const int before = idle;
    waitOnce();
    EXPECT_EQ(idle, before);
}

TEST(Application, RestoreSlotBelongsToTheLastWriterAndTitleDefaultsToProgramName)
{
    QString who;
    qx::setRestoreHandler([&] { who = "first"; });
    qx::setRestoreHandler([&] { who = "second"; });
    qx::fireRestore();
    EXPECT_EQ(who, "second");
    qx::setRestoreHandler(nullptr);
    qx::fireRestore(); // an empty slot is allowed

    EXPECT_EQ(qx::applicationTitle(), "test_platform");
    qx::setApplicationTitle("Quarvix");
    EXPECT_EQ(qx::applicationTitle(), "Quarvix");
    qx::setApplicationTitle({});
}
