// Navigator: even button layout, orientation, keys and the reported button kind.
#include "k_navigator.h"

#include <QApplication>
#include <QKeyEvent>
#include <gtest/gtest.h>

using namespace qx;

namespace {

// VisibleButtons is a bit mask over the 12 buttons, with bit i set when button i is shown. The
// sizes are collected in button order and skip hidden buttons.
std::vector<int> visibleWidths(TNavi& n, bool heights = false)
{
    std::vector<int> w;
    for (int i = 0; i < 12; ++i)
        if ((n.VisibleButtons() >> i) & 1)
            w.push_back(heights ? n.Button(i)->Height() : n.Button(i)->Width());
    return w;
}

// sendEvent delivers the key press at once, so the focus mark can be checked straight after the
// call.
void key(QWidget* w, Qt::Key k)
{
    QKeyEvent e(QEvent::KeyPress, k, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// This mask makes only the first, prior, next and last buttons visible.
const TButtonSet kSteps = navBit(nbFirst) | navBit(nbPrior) | navBit(nbNext) | navBit(nbLast);

} // namespace

TEST(Navigator, NewNavigator)
{
    QWidget host;
    host.resize(400, 100);
    auto* n = new TNavi(nullptr, &host);
    // A new navigator is horizontal and aligned right. Its visible mask 0x3FF sets the low ten
    // bits, which differs from the default recorded for the VisibleButtons property.
    EXPECT_TRUE(n->waagerecht());
    EXPECT_EQ(n->Align(), alRight);
    EXPECT_EQ(n->VisibleButtons(), 0x3FF);
    EXPECT_EQ(n->findProp("VisibleButtons")->defaultValue, PropValue(118LL));
    // Captions hold symbol-font codes, while text() holds the converted symbol that is actually
    // drawn.
    EXPECT_EQ(n->Button(0)->Caption(), QString(QChar(0xE7)));
    EXPECT_EQ(n->Button(0)->Hint(), "screen left");
    EXPECT_EQ(n->Button(8)->Caption(), QString(QChar(0xFD)));
    // Button 0 repeats while held down; button 6 does not.
    EXPECT_TRUE(n->Button(0)->autoRepeat());
    EXPECT_FALSE(n->Button(6)->autoRepeat());
    // Symbol-font codes are shown as their Unicode symbols.
    EXPECT_EQ(n->Button(0)->text(), wingdingsToUnicode(QString(QChar(0xE7))));
    EXPECT_NE(n->Button(0)->text(), QString(QChar(0xE7)));
}

TEST(Navigator, EvenLayoutOfVisibleButtons)
{
    QWidget host;
    host.resize(400, 100);
    auto* n = new TNavi(nullptr, &host);
    n->SetVisible(kSteps);
    // 122 split over 4 buttons is 30 with 2 pixels left over, which gives 30, 31, 30, 31. So
    // button 1 starts at 30 and button 3 at 30+31+30 = 91.
    n->SetWidth(122); // aligned: the two extra pixels go to the second and the fourth button
    EXPECT_EQ(n->Width(), 122);
    EXPECT_EQ(visibleWidths(*n), (std::vector<int>{30, 31, 30, 31}));
    EXPECT_EQ(n->Button(1)->Left(), 30);
    EXPECT_EQ(n->Button(3)->Left(), 91);
    EXPECT_GT(n->Button(5)->Left(), 122); // hidden buttons lie past the right edge
    for (int i = 0; i < 12; ++i)
        EXPECT_TRUE(n->Button(i)->Enabled());
    n->SetWidth(120);
    EXPECT_EQ(visibleWidths(*n), (std::vector<int>{30, 30, 30, 30}));

    // Without alignment the width drops to a whole multiple of the button width: 122 becomes 4 ×
    // 30 = 120.
    n->SetAlign(alNone); // not aligned: shrinks to whole button widths
    n->SetWidth(122);
    EXPECT_EQ(n->Width(), 120);
    EXPECT_EQ(visibleWidths(*n), (std::vector<int>{30, 30, 30, 30}));

    // A width of 3 is raised to 4 visible × 5 = 20.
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
    // Switching to vertical also changes the alignment to alTop and swaps in the vertical captions
    // and hints.
    n->set_orient(false);
    EXPECT_EQ(n->Align(), alTop);
    EXPECT_EQ(n->Button(0)->Caption(), QString(QChar(0xE9)));
    EXPECT_EQ(n->Button(3)->Hint(), "screen down");
    n->SetAlign(alNone);
    // A height of 122 shrinks to 120, so each button is 30 high and button 2 starts at 2 × 30 =
    // 60. The width of 18 goes to every button unchanged.
    n->SetBounds(0, 0, 18, 122);
    EXPECT_EQ(n->Height(), 120);
    EXPECT_EQ(visibleWidths(*n, true), (std::vector<int>{30, 30, 30, 30}));
    EXPECT_EQ(n->Button(2)->Top(), 60);
    EXPECT_EQ(n->Button(2)->Width(), 18);
}

TEST(Navigator, ClickReportsTheKindAndKeysMoveTheFocusMark)
{
    QWidget host;
    host.resize(400, 100);
    auto* n = new TNavi(nullptr, &host);
    n->SetVisible(kSteps);
    std::vector<TNavigateBtn> got;
    // The handler checks that the sender is the navigator itself and records each reported kind.
    n->OnNavClick = [&](Component* s, TNavigateBtn b) {
        EXPECT_EQ(s, n);
        got.push_back(b);
    };
    n->Button(2)->click();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], nbNext);

    n->SetTabStop(true);
    // The first Right moves the mark to nbPrior, then two more reach nbLast; the hidden buttons
    // are skipped.
    key(n, Qt::Key_Right);
    EXPECT_EQ(n->FocusedButton, nbPrior);
    key(n, Qt::Key_Right);
    key(n, Qt::Key_Right);
    EXPECT_EQ(n->FocusedButton, nbLast);
    key(n, Qt::Key_Right); // followers all hidden: the search stops at 11
    EXPECT_EQ(n->FocusedButton, nbCancelUpdates);
    // Left searches back to the nearest visible button and skips the hidden ones between.
    key(n, Qt::Key_Left);
    EXPECT_EQ(n->FocusedButton, nbLast);
    // Space acts as a click on the focused button and reports its kind.
    key(n, Qt::Key_Space);
    EXPECT_EQ(got.back(), nbLast);
    // Five Left presses stop at nbFirst: the mark goes no further than the first button.
    for (int i = 0; i < 5; ++i)
        key(n, Qt::Key_Left);
    EXPECT_EQ(n->FocusedButton, nbFirst);

    // Disabling the navigator disables each of its 12 buttons.
    n->SetEnabled(false);
    for (int i = 0; i < 12; ++i)
        EXPECT_FALSE(n->Button(i)->Enabled());
}

// A navigator whose buttons are made late (first shown after its settings) shows them as one
// whose buttons were there from the start.
TEST(Navigator, ButtonsMadeLateTakeTheSettingsMadeBefore)
{
    // Look is a snapshot of one button's appearance. The defaulted == compares every member, so
    // any difference between the two runs fails the check.
    struct Look {
        QString caption, hint, font;
        int size;
        bool flat, enabled, visible, showHint;
        QRect at;
        bool operator==(const Look&) const = default;
    };
    // Both runs apply these settings in the same order. SetEnabled(false) comes after the layout,
    // so it must win over the layout enabling the buttons.
    const auto settle = [](TNavi* n) {
        n->SetVisible(kSteps | navBit(nbRefresh));
        n->set_orient(false);
        n->set_hint(2, "one down");
        n->set_caption(9, "R", "DejaVu Sans", 8, 0);
        n->SetFlat(true);
        n->SetBounds(0, 0, 18, 150); // a layout enables the buttons
        n->SetEnabled(false);
    };
    std::vector<Look> looks[2];
    // looks[1] holds the run with early button creation and looks[0] the run without it.
    for (const bool early : {true, false}) {
        QWidget host;
        host.resize(400, 300);
        auto* n = new TNavi(nullptr, &host);
        // Asking for Button(0) here makes the buttons exist before any setting is applied.
        if (early)
            n->Button(0);
        settle(n);
        host.show();
        for (int i = 0; i < 12; ++i) {
            TNavButton* b = n->Button(i);
            ASSERT_NE(b, nullptr);
            // Hidden buttons record an empty rectangle, so their off-screen positions do not enter
            // the comparison.
            looks[early].push_back({b->Caption(), b->Hint(), b->Font().Name(), b->Font().Size(), b->Flat(),
                                    b->Enabled(), b->Visible(), b->ShowHint(),
                                    b->Visible() ? QRect(b->Left(), b->Top(), b->Width(), b->Height()) : QRect()});
        }
    }
    EXPECT_TRUE(looks[0] == looks[1]);
    EXPECT_EQ(looks[0][2].hint, "one down");
    EXPECT_EQ(looks[0][9].caption, "R");
    EXPECT_EQ(looks[0][9].font, "DejaVu Sans");
    EXPECT_FALSE(looks[0][0].enabled);
}
