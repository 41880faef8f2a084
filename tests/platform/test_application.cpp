#include "qx_application.h"
#include "qx_dialogs.h"

#include <QCoreApplication>
#include <QTimer>
#include <gtest/gtest.h>

TEST(Application, ProcessMessagesDeliversPendingWork)
{
    int done = 0;
    QTimer::singleShot(0, [&] { ++done; });
    QMetaObject::invokeMethod(
        qApp, [&] { ++done; }, Qt::QueuedConnection);
    qx::processMessages();
    EXPECT_EQ(done, 2);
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

TEST(Application, WaitingSleepsUntilAMessageComes)
{
    // A loop that waits for the user turns once per message, not thousands of times.
    bool done = false;
    QTimer::singleShot(50, [&] { done = true; });
    int turns = 0;
    while (!done && turns < 1000) {
        qx::waitMessages(2000);
        ++turns;
    }
    EXPECT_TRUE(done);
    EXPECT_LE(turns, 5);
    EXPECT_EQ(qx::nestedLoopDepth(), 0);
}

TEST(Application, TerminationWaitsForTheNestedLoopsToEnd)
{
    struct Case {
        const char* name;
        bool nested; // requested inside a loop that a handler runs
    } cases[] = {{"top level", false}, {"inside a loop", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qx::setApplicationTerminated(false);
        int ran = 0, depth_when_ran = -1;
        const auto request = [&] {
            qx::terminateApplication([&] {
                ++ran;
                depth_when_ran = qx::nestedLoopDepth();
            });
            qx::terminateApplication([&] { ran += 10; }); // a second request is ignored
        };
        if (!c.nested) {
            request();
            EXPECT_EQ(ran, 1);
        } else {
            // A handler's loop: the request comes as a message while it runs.
            QTimer::singleShot(0, request);
            int turns = 0;
            while (!qx::applicationTerminated() && turns++ < 100)
                qx::waitMessages(100);
            ASSERT_TRUE(qx::applicationTerminated());
            qx::processMessages(); // the loop's handler goes on a little: still nothing runs
            EXPECT_EQ(ran, 0);
            QCoreApplication::processEvents(); // back in the top-level loop
            EXPECT_EQ(ran, 1);
        }
        EXPECT_EQ(depth_when_ran, 0);
        qx::runPendingTermination();
        EXPECT_EQ(ran, 1);
    }
    qx::setApplicationTerminated(false);
}

TEST(Application, NoDialogShowsWhileTheEndWaitsForTheHandlers)
{
    qx::setApplicationTerminated(false);
    qx::ScriptedResponder r;
    r.messageAnswers = {qx::mrYes, qx::mrYes, qx::mrYes};
    r.fileAnswers = {{true, "/tmp/x"}};
    qx::ScopedResponder scope(&r);
    int yesno = -1, retry = -1, ok = -1;
    bool file = true;
    QTimer::singleShot(0, [] { qx::terminateApplication([] {}); });
    {
        // A handler's loop: the end is requested inside it, the handler winds up.
        qx::NestedLoop nested;
        while (!qx::applicationTerminated())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        ASSERT_TRUE(qx::terminationPending());
        yesno = qx::messageDlg("Repeat?", qx::MsgDlgType::Warning, qx::mbYesNo);
        retry = qx::messageDlg("Error", qx::MsgDlgType::Warning, qx::mbCancel | qx::mbRetry);
        ok = qx::messageBox("finished", "title");
        qx::FileDialogState st;
        file = qx::runFileDialog(qx::FileDialogKind::Save, st);
    }
    EXPECT_EQ(yesno, qx::mrNo);
    EXPECT_EQ(retry, qx::mrCancel);
    EXPECT_EQ(ok, qx::mrOk);
    EXPECT_FALSE(file);
    EXPECT_TRUE(r.messages.empty());
    QCoreApplication::processEvents(); // the end runs at the top level
    EXPECT_FALSE(qx::terminationPending());
    qx::showMessage("shutdown report"); // the end's own messages show
    EXPECT_EQ(r.messages.size(), 1u);
    qx::setApplicationTerminated(false);
}
