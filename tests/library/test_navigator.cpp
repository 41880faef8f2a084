// Navigator: even button layout, orientation, keys and the reported button kind.
#include "k_navigator.h"

#include <QApplication>
#include <QKeyEvent>
#include <gtest/gtest.h>

using namespace qx;

namespace {

std::vector<int> visibleWidths(TNavi& n, bool heights = false)
{
    std::vector<int> w;
    for (int i = 0; i < 12; ++i)
        if ((n.VisibleButtons() >> i) & 1)
            w.push_back(heights ? n.Buttons[i]->Height() : n.Buttons[i]->Width());
    return w;
}

void key(QWidget* w, Qt::Key k)
{
    QKeyEvent e(QEvent::KeyPress, k, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

const TButtonSet kSteps = navBit(nbFirst) | navBit(nbPrior) | navBit(nbNext) | navBit(nbLast);

} // namespace

TEST(Navigator, NewNavigator)
{
    QWidget host;
    host.resize(400, 100);
    auto* n = new TNavi(nullptr, &host);
    EXPECT_TRUE(n->waagerecht());
    EXPECT_EQ(n->Align(), alRight);
    EXPECT_EQ(n->VisibleButtons(), 0x3FF);
    EXPECT_EQ(n->findProp("VisibleButtons")->defaultValue, PropValue(118LL));
    EXPECT_EQ(n->Buttons[0]->Caption(), QString(QChar(0xE7)));
    EXPECT_EQ(n->Buttons[0]->Hint(), "screen left");
    EXPECT_EQ(n->Buttons[8]->Caption(), QString(QChar(0xFD)));
    EXPECT_TRUE(n->Buttons[0]->autoRepeat());
    EXPECT_FALSE(n->Buttons[6]->autoRepeat());
    // Symbol-font codes are shown as their Unicode symbols.
    EXPECT_EQ(n->Buttons[0]->text(), wingdingsToUnicode(QString(QChar(0xE7))));
    EXPECT_NE(n->Buttons[0]->text(), QString(QChar(0xE7)));
}

TEST(Navigator, EvenLayoutOfVisibleButtons)
{
    QWidget host;
    host.resize(400, 100);
    auto* n = new TNavi(nullptr, &host);
    n->SetVisible(kSteps);
    n->SetWidth(122); // aligned: the two extra pixels go to the second and the fourth button
    EXPECT_EQ(n->Width(), 122);
    EXPECT_EQ(visibleWidths(*n), (std::vector<int>{30, 31, 30, 31}));
    EXPECT_EQ(n->Buttons[1]->Left(), 30);
    EXPECT_EQ(n->Buttons[3]->Left(), 91);
    EXPECT_GT(n->Buttons[5]->Left(), 122); // hidden buttons lie past the right edge
    for (int i = 0; i < 12; ++i)
        EXPECT_TRUE(n->Buttons[i]->Enabled());
    n->SetWidth(120);
    EXPECT_EQ(visibleWidths(*n), (std::vector<int>{30, 30, 30, 30}));

    n->SetAlign(alNone); // not aligned: shrinks to whole button widths
    n->SetWidth(122);
    EXPECT_EQ(n->Width(), 120);
    EXPECT_EQ(visibleWidths(*n), (std::vector<int>{30, 30, 30, 30}));

    n->SetWidth(3); // held to the minimum of 5 per button
    EXPECT_EQ(n->Width(), 20);

    n->SetVisible(0); // no visible button: no division by zero
    n->SetWidth(50);
    EXPECT_EQ(n->Width(), 50);
}

TEST(Navigator, VerticalStacksWithItsOwnCaptions)
{
    QWidget host;
    host.resize(400, 300);
    auto* n = new TNavi(nullptr, &host);
    n->SetVisible(kSteps);
    n->set_orient(false);
    EXPECT_EQ(n->Align(), alTop);
    EXPECT_EQ(n->Buttons[0]->Caption(), QString(QChar(0xE9)));
    EXPECT_EQ(n->Buttons[3]->Hint(), "screen down");
    n->SetAlign(alNone);
    n->SetBounds(0, 0, 18, 122);
    EXPECT_EQ(n->Height(), 120);
    EXPECT_EQ(visibleWidths(*n, true), (std::vector<int>{30, 30, 30, 30}));
    EXPECT_EQ(n->Buttons[2]->Top(), 60);
    EXPECT_EQ(n->Buttons[2]->Width(), 18);
}

TEST(Navigator, ClickReportsTheKindAndKeysMoveTheFocusMark)
{
    QWidget host;
    host.resize(400, 100);
    auto* n = new TNavi(nullptr, &host);
    n->SetVisible(kSteps);
    std::vector<TNavigateBtn> got;
    n->OnNavClick = [&](Component* s, TNavigateBtn b) {
        EXPECT_EQ(s, n);
        got.push_back(b);
    };
    n->Buttons[2]->click();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], nbNext);

    n->SetTabStop(true);
    key(n, Qt::Key_Right);
    EXPECT_EQ(n->FocusedButton, nbPrior);
    key(n, Qt::Key_Right);
    key(n, Qt::Key_Right);
    EXPECT_EQ(n->FocusedButton, nbLast);
    key(n, Qt::Key_Right); // followers all hidden: the search stops at 11
    EXPECT_EQ(n->FocusedButton, nbCancelUpdates);
    key(n, Qt::Key_Left);
    EXPECT_EQ(n->FocusedButton, nbLast);
    key(n, Qt::Key_Space);
    EXPECT_EQ(got.back(), nbLast);
    for (int i = 0; i < 5; ++i)
        key(n, Qt::Key_Left);
    EXPECT_EQ(n->FocusedButton, nbFirst);

    n->SetEnabled(false);
    for (int i = 0; i < 12; ++i)
        EXPECT_FALSE(n->Buttons[i]->Enabled());
}
