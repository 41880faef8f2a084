#include "qx_dialogs.h"

#include <gtest/gtest.h>

TEST(Dialogs, ScriptedResponderAnswersInOrderAndRecords)
{
    qx::ScriptedResponder r;
    r.messageAnswers = {qx::mrYes, qx::mrNo};
    r.fileAnswers = {{true, "/tmp/a.para"}};
    qx::ScopedResponder scope(&r);

    EXPECT_EQ(qx::messageDlg("q1", qx::MsgDlgType::Warning, qx::mbYesNo), qx::mrYes);
    EXPECT_EQ(qx::messageDlg("q2", qx::MsgDlgType::Warning, qx::mbYesNo), qx::mrNo);
    qx::showMessage("plain");
    ASSERT_EQ(r.messages.size(), 3u);
    EXPECT_EQ(r.messages[2].text, "plain");

    qx::FileDialogState st;
    EXPECT_TRUE(qx::runFileDialog(qx::FileDialogKind::Save, st));
    EXPECT_EQ(st.fileName, "/tmp/a.para");
    EXPECT_FALSE(qx::runFileDialog(qx::FileDialogKind::Open, st)); // script exhausted: cancel
}

TEST(Dialogs, FilterConversion)
{
    EXPECT_EQ(qx::convertFilter("*.para|*.para|*.*|*.*"),
              (QStringList{"*.para (*.para)", "*.* (*)"}));
    EXPECT_EQ(qx::convertFilter("Images|*.jpg;*.bmp"), (QStringList{"Images (*.jpg *.bmp)"}));
    EXPECT_EQ(qx::displayText("a\rb\r\nc"), "a\nb\nc");
}
