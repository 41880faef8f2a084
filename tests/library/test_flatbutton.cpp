// Flat buttons: groups, release inside and outside, Onmyrepaint, Tfbutton colours, glyphs.
#include "flat_test_util.h"
#include "k_flatbutton.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <gtest/gtest.h>

using namespace qx;
using flattest::click;
using flattest::countColour;
using flattest::HoverScope;
using flattest::paint;
using flattest::send;

namespace {

// Three mode buttons of one group on one parent.
struct Group {
    QWidget host;
    Tfbutton* b[3];
    int repaints[3] = {0, 0, 0};
    int clicks[3] = {0, 0, 0};
    bool downInClick[3] = {false, false, false};
    explicit Group(bool allowAllUp)
    {
        for (int i = 0; i < 3; ++i) {
            b[i] = new Tfbutton(nullptr, &host);
            b[i]->SetBounds(i * 100, 0, 100, 30);
            b[i]->SetGroupIndex(1);
            b[i]->SetAllowAllUp(allowAllUp);
            b[i]->Onmyrepaint = [this, i](Component* s) {
                ++repaints[i];
                b[i]->myrepaint(s);
            };
            b[i]->OnClick = [this, i](Component*) {
                ++clicks[i];
                downInClick[i] = b[i]->Down();
            };
        }
    }
};

} // namespace

TEST(FlatButton, TfbuttonFaceColours)
{
    Tfbutton b(nullptr, nullptr);
    EXPECT_EQ(b.Width(), 100);
    EXPECT_EQ(b.Height(), 30);
    EXPECT_EQ(b.Caption(), "");
    EXPECT_EQ(b.Color(), 0xC6BDB2);
    EXPECT_EQ(b.ColorDown(), 0xE6B911);
    // Up: a plain face, no visible frame.
    EXPECT_EQ(countColour(paint(b), 0xC6BDB2), 100 * 30);

    // Held: the face turns ColorDown, the frame stays in the face colour.
    send(&b, QEvent::MouseButtonPress, {50, 15});
    EXPECT_EQ(b.State(), bsDown);
    QImage held = paint(b);
    EXPECT_EQ(imagePixel(held, 50, 15), 0xE6B911);
    EXPECT_EQ(imagePixel(held, 0, 0), 0xC6BDB2);
    send(&b, QEvent::MouseButtonRelease, {50, 15});
    EXPECT_EQ(b.State(), bsUp);

    // Down in a group: the whole button, frame included, is ColorDown.
    b.SetGroupIndex(1);
    b.SetDown(true);
    EXPECT_EQ(countColour(paint(b), 0xE6B911), 100 * 30);
    EXPECT_TRUE(b.isChecked()); // accessible state

    // Published under the forms' spellings.
    EXPECT_EQ(b.findProp("enabled")->name, "enabled");
    EXPECT_EQ(b.findProp("color")->name, "color");
    EXPECT_NE(b.findProp("reg_write"), nullptr);
    EXPECT_NE(b.findProp("Onmyrepaint"), nullptr);
    EXPECT_TRUE(b.setPropText("ColorDown", "15120657"));
    EXPECT_EQ(b.ColorDown(), 0xE6B911);
}

TEST(FlatButton, GroupIndexZeroNeverStaysDown)
{
    Tfbutton b(nullptr, nullptr);
    int repaints = 0;
    b.Onmyrepaint = [&](Component* s) {
        ++repaints;
        b.myrepaint(s);
    };
    b.SetDown(true);
    EXPECT_FALSE(b.Down());
    EXPECT_EQ(repaints, 1);
    EXPECT_EQ(countColour(paint(b), 0xC6BDB2), 100 * 30);
}

TEST(FlatButton, ModeButtonsWithAllowAllUp)
{
    Group g(true);
    click(g.b[0]);
    EXPECT_TRUE(g.b[0]->Down());
    EXPECT_TRUE(g.downInClick[0]); // Down already toggled in OnClick
    click(g.b[1]);
    EXPECT_FALSE(g.b[0]->Down());
    EXPECT_TRUE(g.b[1]->Down());
    EXPECT_FALSE(g.b[2]->Down());
    EXPECT_GE(g.repaints[0], 2); // released by its mate: recoloured through its own Onmyrepaint
    EXPECT_EQ(imagePixel(paint(*g.b[0]), 0, 0), 0xC6BDB2);
    EXPECT_EQ(imagePixel(paint(*g.b[1]), 0, 0), 0xE6B911);

    click(g.b[1]); // again: released, none down
    EXPECT_FALSE(g.b[1]->Down());
    EXPECT_FALSE(g.downInClick[1]);
    for (auto* b : g.b)
        EXPECT_FALSE(b->Down());
    EXPECT_EQ(g.clicks[1], 2);
}

TEST(FlatButton, WithoutAllowAllUpADownButtonStaysDown)
{
    Group g(false);
    g.b[2]->SetDown(true);
    const int r = g.repaints[2];
    click(g.b[2]);
    EXPECT_TRUE(g.b[2]->Down());
    EXPECT_EQ(g.repaints[2], r); // refused: no Onmyrepaint
    EXPECT_EQ(g.clicks[2], 1);   // the click still fires
    g.b[2]->SetDown(false);
    EXPECT_TRUE(g.b[2]->Down());

    // A mate going down releases it without asking AllowAllUp.
    g.b[0]->SetDown(true);
    EXPECT_FALSE(g.b[2]->Down());

    // Setting AllowAllUp on one button is copied to its group mates.
    g.b[1]->SetAllowAllUp(true);
    EXPECT_TRUE(g.b[0]->AllowAllUp());
    EXPECT_TRUE(g.b[2]->AllowAllUp());

    // doclick works a toggle from code.
    g.b[0]->doclick();
    EXPECT_FALSE(g.b[0]->Down());
    EXPECT_EQ(g.clicks[0], 1);
}

TEST(FlatButton, ReleaseInsideAndOutside)
{
    HoverScope hover;
    QWidget host;
    auto* b = new TFlatButton(nullptr, &host);
    b->SetBounds(0, 0, 40, 20);
    int clicks = 0;
    b->OnClick = [&](Component*) { ++clicks; };
    hover.under = b;
    send(b, QEvent::MouseMove, {5, 5});
    EXPECT_TRUE(b->MouseInControl());
    send(b, QEvent::MouseButtonPress, {5, 5});
    EXPECT_EQ(b->State(), bsDown);
    EXPECT_TRUE(b->Dragging());
    hover.under = nullptr;
    send(b, QEvent::MouseMove, {60, 5}); // leaving with the button held: up face
    EXPECT_EQ(b->State(), bsUp);
    TFlatButton::hoverClass().timerTick(); // no leave while dragging
    EXPECT_TRUE(b->MouseInControl());
    send(b, QEvent::MouseMove, {5, 5}); // back: pressed face
    EXPECT_EQ(b->State(), bsDown);
    send(b, QEvent::MouseMove, {60, 5});
    send(b, QEvent::MouseButtonRelease, {60, 5});
    EXPECT_EQ(clicks, 0);
    EXPECT_FALSE(b->Dragging());
    EXPECT_FALSE(b->MouseInControl());

    click(b);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(b->State(), bsUp);

    // A grouped button released outside keeps its down state shown.
    b->SetGroupIndex(2);
    b->SetDown(true);
    send(b, QEvent::MouseButtonPress, {5, 5});
    send(b, QEvent::MouseButtonRelease, {60, 5});
    EXPECT_TRUE(b->Down());
    EXPECT_EQ(b->State(), bsExclusive);
    EXPECT_EQ(clicks, 1);
}

TEST(FlatButton, GlyphsSetNumGlyphsAndDisabledEmbosses)
{
    TFlatButton b(nullptr, nullptr);
    struct Case {
        int w, h, expect;
    } cases[] = {{64, 16, 4}, {96, 16, 1}, {32, 16, 2}, {16, 16, 1}, {20, 16, 1}};
    for (const Case& c : cases) {
        b.SetNumGlyphs(1);
        QImage g(c.w, c.h, QImage::Format_RGB32);
        g.fill(Qt::white);
        b.SetGlyph(g);
        EXPECT_EQ(b.NumGlyphs(), c.expect) << c.w;
    }
    b.SetNumGlyphs(3);
    QImage g(20, 16, QImage::Format_RGB32); // not a multiple: NumGlyphs stays
    g.fill(Qt::white);
    b.SetGlyph(g);
    EXPECT_EQ(b.NumGlyphs(), 3);

    // One image: a black 4 x 4 square on white (white is transparent: the bottom-left pixel).
    QImage sq(16, 16, QImage::Format_RGB32);
    sq.fill(Qt::white);
    QPainter(&sq).fillRect(6, 6, 4, 4, Qt::black);
    b.SetBounds(0, 0, 40, 40);
    b.SetColor(0xC0C0C0);
    b.SetGlyph(sq);
    EXPECT_EQ(b.NumGlyphs(), 1);
    QImage on = paint(b);
    const QPoint gp = b.GlyphPos();
    EXPECT_EQ(imagePixel(on, gp.x() + 7, gp.y() + 7), 0x000000);
    EXPECT_EQ(imagePixel(on, gp.x() + 1, gp.y() + 1), 0xC0C0C0); // transparent part
    b.SetEnabled(false);
    QImage off = paint(b);
    EXPECT_EQ(b.State(), bsDisabled);
    EXPECT_EQ(imagePixel(off, gp.x() + 7, gp.y() + 7), ColorToRGB(clBtnShadow));
    EXPECT_EQ(imagePixel(off, gp.x() + 10, gp.y() + 10), ColorToRGB(clBtnHighlight));
}

TEST(FlatButton, SpeedButtonBorderWidthZeroShowsNoFrame)
{
    QWidget host;
    auto* s = new TFlatSpeedButton(nullptr, &host);
    s->SetBounds(0, 0, 20, 20);
    s->SetColor(0xC0C0C0);
    s->SetColors(1, 0x808080);
    EXPECT_EQ(s->borderwidth(), 1);
    EXPECT_EQ(imagePixel(paint(*s), 0, 0), 0x8396A0);
    s->Setborderwidth(0);
    EXPECT_EQ(countColour(paint(*s), 0xC0C0C0), 400); // up
    send(s, QEvent::MouseButtonPress, {5, 5});
    EXPECT_EQ(countColour(paint(*s), 0x808080), 400); // pressed
    send(s, QEvent::MouseButtonRelease, {5, 5});
    s->SetEnabled(false);
    EXPECT_EQ(countColour(paint(*s), 0xC0C0C0), 400); // disabled
    EXPECT_EQ(s->findProp("TabStop"), nullptr);
    EXPECT_EQ(s->findProp("ColorFocused"), nullptr);
    EXPECT_FALSE(s->hasFocus());
}

TEST(FlatButton, AccessibleActionWorksTheButtonAsAClick)
{
    // A screen reader's default action on a switch ("Start A-scan") and on a command button:
    // the same state and the same click handler as a mouse click, with the caption as name.
    Group g(true);
    g.b[0]->SetCaption("&Start A-scan");
    auto* plain = new Tfbutton(nullptr, &g.host);
    plain->SetBounds(0, 40, 100, 30);
    plain->SetCaption("Refresh");
    int plainClicks = 0;
    plain->OnClick = [&](Component*) { ++plainClicks; };
    g.host.show();
    const auto act = [](QWidget* w) {
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
        EXPECT_TRUE(a && a->actionInterface());
        if (!a || !a->actionInterface())
            return QString();
        EXPECT_FALSE(a->actionInterface()->actionNames().isEmpty());
        a->actionInterface()->doAction(a->actionInterface()->actionNames().value(0));
        QApplication::processEvents();
        return a->text(QAccessible::Name);
    };
    EXPECT_EQ(act(g.b[0]), "Start A-scan");
    EXPECT_TRUE(g.b[0]->Down());
    EXPECT_EQ(g.clicks[0], 1);
    EXPECT_TRUE(g.downInClick[0]);
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(g.b[0])->state().checked);
    act(g.b[0]);
    EXPECT_FALSE(g.b[0]->Down());
    EXPECT_EQ(g.clicks[0], 2);
    EXPECT_EQ(act(plain), "Refresh");
    EXPECT_EQ(plainClicks, 1);
    EXPECT_FALSE(plain->Down());
}

TEST(FlatButton, TabStopWorkedBySpaceWithAFocusFrame)
{
    // Switches and command buttons are Tab stops; Space works them as a mouse click does, so a
    // switch ("Start A-scan") goes down and up again; the focused button shows a dotted frame.
    Group g(true);
    auto* plain = new Tfbutton(nullptr, &g.host);
    plain->SetBounds(0, 40, 100, 30);
    int plainClicks = 0;
    plain->OnClick = [&](Component*) { ++plainClicks; };
    for (auto* b : {g.b[0], plain})
        EXPECT_TRUE(b->focusPolicy() & Qt::TabFocus);
    const auto space = [](QWidget* w) {
        QKeyEvent down(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " ");
        QApplication::sendEvent(w, &down);
        QKeyEvent up(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, " ");
        QApplication::sendEvent(w, &up);
    };
    space(g.b[0]);
    EXPECT_TRUE(g.b[0]->Down());
    EXPECT_TRUE(g.downInClick[0]);
    space(g.b[1]);
    EXPECT_FALSE(g.b[0]->Down());
    EXPECT_TRUE(g.b[1]->Down());
    space(g.b[1]);
    EXPECT_FALSE(g.b[1]->Down());
    EXPECT_EQ(g.clicks[1], 2);
    space(plain);
    EXPECT_EQ(plainClicks, 1);
    EXPECT_FALSE(plain->Down());

    g.host.show();
    QApplication::setActiveWindow(&g.host);
    const QImage unfocused = plain->grab().toImage();
    plain->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
    ASSERT_TRUE(plain->hasFocus());
    const QImage focused = plain->grab().toImage();
    EXPECT_NE(focused, unfocused);
    EXPECT_GT(countColour(focused, 0x000000), countColour(unfocused, 0x000000));
}
