#include "qx_dialogs.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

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
    EXPECT_FALSE(qx::runColorDialog(c));                                    // script exhausted: cancel
}

TEST(Dialogs, TheFolderTheUserWentToBecomesTheNextStart)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    QDir(tmp.path()).mkpath("a");
    QDir(tmp.path()).mkpath("b");
    qx::ScriptedResponder r;
    r.fileAnswers = {{true, tmp.filePath("a/x.para")},
                     {true, tmp.filePath("a/y.para")},
                     {false, tmp.filePath("b/z")},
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

TEST(Dialogs, FilterExtension)
{
    const QString pictures = QStringLiteral("JPEG-Grafikdatei (*.jpg)|*.jpg|Bitmaps (*.bmp)|*.bmp");
    const struct {
        QString filter;
        int index;
        const char* ext;
    } cases[] = {
        {pictures, 1, "jpg"},
        {pictures, 2, "bmp"},
        {pictures, 3, ""}, // no such filter
        {pictures, 0, ""},
        {"all (*.*)|*.*|parameters (*.para)|*.para", 1, ""}, // every file: no extension of its own
        {"all (*.*)|*.*|parameters (*.para)|*.para", 2, "para"},
        {"Images|*.jpg;*.bmp", 1, "jpg"}, // the first pattern
        {"Raw|*.q?rr", 1, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(qx::filterExtension(c.filter, c.index), QString::fromLatin1(c.ext))
            << c.filter.toStdString() << " " << c.index;
}

// The program's own file dialog as a user works it: the filter chosen in its list, a name typed
// without extension, Save. The name gets the chosen filter's extension and the caller learns
// which filter was chosen. A scripted answer reports its chosen filter the same way.
TEST(Dialogs, TheChosenFilterReachesTheCallerAndNamesThePlainName)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    for (const int choice : {1, 2}) {
        qx::FileDialogState st;
        st.filter = QStringLiteral("JPEG-Grafikdatei (*.jpg)|*.jpg|Bitmaps (*.bmp)|*.bmp");
        st.filterIndex = 1;
        st.defaultExt = QStringLiteral("jpg");
        st.initialDir = tmp.path();
        bool seen = false;
        QTimer::singleShot(0, [&] {
            auto* dlg = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dlg)
                return;
            seen = true;
            auto* types = dlg->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
            auto* name = dlg->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            if (!types || !name) {
                QMetaObject::invokeMethod(dlg, "reject");
                return;
            }
            for (int i = 1; i < choice; ++i) { // the list stepped down with the arrow key
                QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
                QApplication::sendEvent(types, &down);
            }
            name->setText(QStringLiteral("pic"));
            auto* buttons = dlg->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
            if (QPushButton* save = buttons ? buttons->button(QDialogButtonBox::Save) : nullptr)
                save->click();
            else
                QMetaObject::invokeMethod(dlg, "reject");
        });
        ASSERT_TRUE(qx::runFileDialog(qx::FileDialogKind::Save, st)) << choice;
        EXPECT_TRUE(seen);
        EXPECT_EQ(st.filterIndex, choice);
        EXPECT_EQ(st.fileName, tmp.filePath(choice == 2 ? "pic.bmp" : "pic.jpg"));
    }

    qx::ScriptedResponder r;
    r.fileAnswers = {{true, tmp.filePath("pic"), 2}, {true, tmp.filePath("other")}};
    qx::ScopedResponder scope(&r);
    qx::FileDialogState st;
    ASSERT_TRUE(qx::runFileDialog(qx::FileDialogKind::Save, st));
    EXPECT_EQ(st.filterIndex, 2);
    ASSERT_TRUE(qx::runFileDialog(qx::FileDialogKind::Save, st));
    EXPECT_EQ(st.filterIndex, 2); // no choice: the dialog keeps its own
}

// A dialog starts in the folder it is given, whatever name an earlier use left in it (a file of
// another folder and type is neither preselected nor listed), and a bare name typed there names
// the file in that folder: in the program's own dialog and in a scripted answer alike.
TEST(Dialogs, ADialogStartsInItsFolderAndABareNameLiesThere)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    QDir(tmp.path()).mkpath("prog");
    QDir(tmp.path()).mkpath("data");
    for (const char* f : {"prog/preset1.ini", "data/picture.qarr"}) {
        QFile file(tmp.filePath(f));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    qx::FileDialogState st;
    st.filter = QStringLiteral("*.ini|*.ini|*.*|*.*");
    st.initialDir = tmp.filePath("prog");
    st.fileName = tmp.filePath("data/picture.qarr"); // left by an earlier use
    QString dirShown, nameShown;
    QTimer::singleShot(0, [&] {
        auto* dlg = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dlg)
            return;
        auto* name = dlg->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        dirShown = dlg->directory().absolutePath();
        nameShown = name ? name->text() : QStringLiteral("?");
        auto* buttons = dlg->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
        QPushButton* open = buttons ? buttons->button(QDialogButtonBox::Open) : nullptr;
        if (!name || !open || QDir(dirShown) != QDir(st.initialDir)) {
            QMetaObject::invokeMethod(dlg, "reject"); // elsewhere the typed name is not found
            return;
        }
        name->setText(QStringLiteral("preset1.ini"));
        open->click();
    });
    ASSERT_TRUE(qx::runFileDialog(qx::FileDialogKind::Open, st)) << dirShown.toStdString();
    EXPECT_EQ(nameShown, QString());
    EXPECT_EQ(st.fileName, tmp.filePath("prog/preset1.ini"));

    qx::ScriptedResponder r;
    r.fileAnswers = {{true, QStringLiteral("preset1.ini")}, {true, QStringLiteral("new.ini")}};
    qx::ScopedResponder scope(&r);
    for (const auto kind : {qx::FileDialogKind::Open, qx::FileDialogKind::Save}) {
        st.initialDir = tmp.filePath("prog");
        ASSERT_TRUE(qx::runFileDialog(kind, st));
        EXPECT_EQ(QFileInfo(st.fileName).absolutePath(), tmp.filePath("prog"));
    }
}
