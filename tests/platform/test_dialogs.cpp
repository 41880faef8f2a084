#include "qx_dialogs.h"

#include <QDir>
#include <QTemporaryDir>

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
    // Each pattern shows once, also where the description names it already.
    const struct {
        const char* filter;
        QStringList shown;
    } cases[] = {
        {"*.para|*.para|*.*|*.*", {"*.para", "*"}},
        {"Images|*.jpg;*.bmp", {"Images (*.jpg *.bmp)"}},
        {"all (*.*)|*.*|parameters (*.para)|*.para", {"all (*)", "parameters (*.para)"}},
        {"JPEG-Grafikdatei (*.jpg)|*.jpg|Bitmaps (*.bmp)|*.bmp", {"JPEG-Grafikdatei (*.jpg)", "Bitmaps (*.bmp)"}},
        {"dia setup (old)|*.diaxml", {"dia setup (old) (*.diaxml)"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(qx::convertFilter(QString::fromLatin1(c.filter)), c.shown) << c.filter;
    EXPECT_EQ(qx::displayText("a\rb\r\nc"), "a\nb\nc");
}

TEST(Dialogs, ColourDialogIsAnsweredThroughTheService)
{
    qx::ScriptedResponder r;
    r.colorAnswers = {{true, 0x00112233u}, {false, 0u}};
    qx::ScopedResponder scope(&r);
    uint32_t c = 0x00AABBCCu;
    EXPECT_TRUE(qx::runColorDialog(c));
    EXPECT_EQ(c, 0x00112233u);
    EXPECT_FALSE(qx::runColorDialog(c)); // cancelled: unchanged
    EXPECT_EQ(c, 0x00112233u);
    EXPECT_EQ(r.colors, (std::vector<uint32_t>{0x00AABBCCu, 0x00112233u})); // where each opened
    EXPECT_FALSE(qx::runColorDialog(c)); // script exhausted: cancel
}

TEST(Dialogs, TheFolderTheUserWentToBecomesTheNextStart)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    QDir(tmp.path()).mkpath("a");
    QDir(tmp.path()).mkpath("b");
    qx::ScriptedResponder r;
    r.fileAnswers = {{true, tmp.filePath("a/x.para")}, {true, tmp.filePath("a/y.para")}, {false, tmp.filePath("b/z")},
                     {true, tmp.filePath("b/z.para")}};
    qx::ScopedResponder scope(&r);
    qx::FileDialogState st;
    st.initialDir = tmp.path();
    QStringList reported;
    st.OnFolderChange = [&] { reported << st.initialDir; };
    for (int i = 0; i < 4; ++i)
        qx::runFileDialog(qx::FileDialogKind::Open, st);
    // a: reported once; the same folder again and a cancel change nothing; then b.
    EXPECT_EQ(reported, (QStringList{tmp.filePath("a"), tmp.filePath("b")}));
    EXPECT_EQ(r.files[1].second.initialDir, tmp.filePath("a"));
    EXPECT_EQ(QDir(st.initialDir), QDir(tmp.filePath("b")));
}
