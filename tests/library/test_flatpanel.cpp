// Flat panel and flat check box: pixels, embossed captions, press/hover/toggle behaviour.
#include "k_clocktimer.h"
#include "k_flatbutton.h"
#include "k_flatcheckbox.h"
#include "k_flatpanel.h"
#include "flat_test_util.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <gtest/gtest.h>
#include <algorithm>
#include <set>

using namespace qx;
using flattest::click;
using flattest::countColour;
using flattest::HoverScope;
using flattest::paint;
using flattest::send;

namespace {

bool darkFace(TColor face)
{
    return contrastRatio(Qt::white, toQColor(face)) > contrastRatio(Qt::black, toQColor(face));
}

// A disabled caption on a light face: every button-highlight pixel inside the frame lies one
// pixel right and below a shadow pixel (the shadow copy is drawn last, in place), all in one
// shadow colour that reads on the face. On a dark face: no light copy (it would outshine the
// caption), a grey that reads but stands out less than an enabled caption (below 7:1).
void expectEmbossed(const QImage& img, TColor face)
{
    if (darkFace(face)) {
        EXPECT_EQ(countColour(img, ColorToRGB(clBtnHighlight)), 0);
        double best = 1;
        for (int y = 2; y < img.height() - 2; ++y)
            for (int x = 2; x < img.width() - 2; ++x)
                best = std::max(best, contrastRatio(toQColor(imagePixel(img, x, y)), toQColor(face)));
        EXPECT_GE(best, 4.5);
        EXPECT_LT(best, 7.0);
        return;
    }
    const TColor hi = ColorToRGB(clBtnHighlight);
    std::set<TColor> shadows;
    int nhi = 0;
    for (int y = 2; y < img.height() - 2; ++y)
        for (int x = 2; x < img.width() - 2; ++x)
            if (imagePixel(img, x, y) == hi && imagePixel(img, x - 1, y - 1) != hi) {
                ++nhi;
                shadows.insert(imagePixel(img, x - 1, y - 1));
            }
    EXPECT_GT(nhi, 3);
    ASSERT_EQ(shadows.size(), 1u);
    const TColor sh = *shadows.begin();
    EXPECT_GE(contrastRatio(toQColor(sh), toQColor(face)), 4.5) << std::hex << sh;
}

} // namespace

TEST(FlatPanel, FrameFaceAndProperties)
{
    TFlatPanel p(nullptr, nullptr);
    EXPECT_EQ(p.Width(), 185);
    EXPECT_EQ(p.Height(), 41);
    p.SetColor(0xC0C0C0);
    p.SetColors(0, 0x0000FF);
    p.SetColors(1, 0x00FF00);
    p.SetColors(7, 0x123456); // out of range: only repaints
    QImage img = paint(p);
    EXPECT_EQ(imagePixel(img, 0, 0), 0x0000FF);
    EXPECT_EQ(imagePixel(img, 100, 0), 0x0000FF);
    EXPECT_EQ(imagePixel(img, 0, 20), 0x0000FF);
    EXPECT_EQ(imagePixel(img, 184, 20), 0x00FF00);
    EXPECT_EQ(imagePixel(img, 100, 40), 0x00FF00);
    EXPECT_EQ(imagePixel(img, 50, 20), 0xC0C0C0);

    // Frame colours equal to the face: no frame visible.
    p.SetColors(0, 0xC0C0C0);
    p.SetColors(1, 0xC0C0C0);
    EXPECT_EQ(countColour(paint(p), 0xC0C0C0), 185 * 41);

    // Published under their own names, the lower-case spellings kept.
    EXPECT_NE(p.findProp("ColorHighLight"), nullptr);
    EXPECT_EQ(p.findProp("autosize")->name, "autosize");
    EXPECT_EQ(p.findProp("padding")->name, "padding");
    EXPECT_EQ(p.findProp("Margins"), nullptr);
    TFPanel fp(nullptr, nullptr);
    EXPECT_EQ(fp.findProp("color")->name, "color");
    EXPECT_NE(fp.findProp("ParentColor"), nullptr);
    EXPECT_TRUE(p.setPropText("ColorShadow", "$000000FF"));
    EXPECT_EQ(p.ColorShadow(), 0x0000FF);
}

TEST(FlatPanel, DisabledCaptionsAreEmbossed)
{
    TFlatPanel p(nullptr, nullptr);
    p.SetColor(0xC0C0C0);
    p.SetCaption("Hello");
    const QImage on = paint(p);
    EXPECT_GT(countColour(on, 0x000000), 5);
    EXPECT_EQ(countColour(on, ColorToRGB(clBtnShadow)), 0);
    // Light and dark faces: the button shadow where it reads, a darker grey where it would not.
    p.SetEnabled(false);
    for (const TColor face : {TColor(0xC0C0C0), TColor(0xC4BCB0), TColor(0x333333)}) {
        SCOPED_TRACE(face);
        p.SetColor(face);
        expectEmbossed(paint(p), face);

        TFlatCheckBox b(nullptr, nullptr);
        b.SetColor(face);
        b.SetCaption("Hello");
        b.SetEnabled(false);
        expectEmbossed(paint(b), face);

        TFlatButton f(nullptr, nullptr);
        f.SetWidth(80);
        f.SetColor(face);
        f.SetCaption("Refresh");
        f.SetEnabled(false);
        expectEmbossed(paint(f), face);
    }
    p.SetColor(0x333333);
    EXPECT_GT(countColour(paint(p), ColorToRGB(clBtnShadow)), 3);
    // Enabled, the same caption stands out by far more.
    p.SetEnabled(true);
    p.Font().SetColor(clWhite);
    EXPECT_EQ(countColour(paint(p), ColorToRGB(clBtnShadow)), 0);
}

// A panel that is disabled locks what it holds: every flat control on it shows as disabled
// (the same picture as when the control itself is disabled, embossed and readable) on light,
// button-coloured and dark faces, and takes no click or accelerator; enabled again, it looks
// as before.
TEST(FlatPanel, ControlsOnADisabledPanelLookAndActDisabled)
{
    for (const TColor face : {TColor(0xF0F0F0), TColor(0xC6BDB2), TColor(0x333333)}) {
        SCOPED_TRACE(face);
        TFlatPanel host(nullptr, nullptr);
        host.SetBounds(0, 0, 400, 200);
        host.SetColor(face);
        auto* inner = new TFlatPanel(nullptr, host.qwidget()); // two levels down
        inner->SetBounds(0, 0, 400, 200);
        inner->SetColor(face);
        auto* panel = new TFlatPanel(nullptr, inner->qwidget());
        panel->SetCaption("Status");
        auto* box = new TFlatCheckBox(nullptr, inner->qwidget());
        box->SetCaption("&Gray scale");
        box->SetChecked(true);
        auto* button = new TFlatButton(nullptr, inner->qwidget());
        button->SetBounds(0, 50, 80, 25);
        button->SetCaption("Refresh");
        auto* mode = new Tfbutton(nullptr, inner->qwidget());
        mode->SetCaption("&B-mode");
        mode->SetGroupIndex(1);
        mode->SetDown(true);
        auto* speed = new TFlatSpeedButton(nullptr, inner->qwidget());
        speed->SetBounds(0, 80, 60, 25);
        speed->SetCaption("more");
        for (Control* c : std::initializer_list<Control*>{panel, box, button, speed})
            c->SetColor(face);
        int clicks = 0;
        for (Control* c : std::initializer_list<Control*>{box, button, mode, speed})
            c->OnClick = [&clicks](Component*) { ++clicks; };

        const auto pictures = [&] {
            return std::vector<QImage>{paint(*panel), paint(*box), paint(*button), paint(*mode), paint(*speed)};
        };
        const std::vector<QImage> enabled = pictures();
        for (Control* c : std::initializer_list<Control*>{panel, box, button, mode, speed})
            c->SetEnabled(false);
        const std::vector<QImage> itself = pictures();
        for (Control* c : std::initializer_list<Control*>{panel, box, button, mode, speed})
            c->SetEnabled(true);
        ASSERT_TRUE(pictures() == enabled);

        host.SetEnabled(false);
        const std::vector<QImage> locked = pictures();
        for (size_t i = 0; i < locked.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_TRUE(locked[i] == itself[i]);
            EXPECT_FALSE(locked[i] == enabled[i]);
        }
        expectEmbossed(locked[0], face);
        expectEmbossed(locked[2], face);
        for (QWidget* w : std::initializer_list<QWidget*>{box, button, mode, speed}) {
            click(w);
            QShortcutEvent accel(QKeySequence(), 0);
            QApplication::sendEvent(w, &accel);
        }
        EXPECT_EQ(clicks, 0);
        EXPECT_FALSE(box->MouseInControl());
        EXPECT_EQ(mode->State(), bsDisabled);

        host.SetEnabled(true);
        EXPECT_TRUE(pictures() == enabled);
    }
}

TEST(FlatCheckBox, CheckedBoxPixels)
{
    TFlatCheckBox b(nullptr, nullptr);
    EXPECT_EQ(b.Width(), 121);
    EXPECT_EQ(b.Height(), 17);
    EXPECT_TRUE(b.TabStop());
    EXPECT_EQ(b.Color(), 0xE1EAEB);
    b.SetChecked(true);
    for (int h : {17, 40}) { // a taller box keeps the box at the same rows
        b.SetHeight(h);
        const QImage img = paint(b);
        for (int i = 1; i <= 11; ++i) {
            EXPECT_EQ(imagePixel(img, i, 3), 0x8396A0) << i;
            EXPECT_EQ(imagePixel(img, i, 13), 0x8396A0) << i;
        }
        for (int j = 3; j <= 13; ++j) {
            EXPECT_EQ(imagePixel(img, 1, j), 0x8396A0) << j;
            EXPECT_EQ(imagePixel(img, 11, j), 0x8396A0) << j;
        }
        EXPECT_EQ(imagePixel(img, 0, 3), 0xE1EAEB);
        EXPECT_EQ(imagePixel(img, 1, 2), 0xE1EAEB);
        EXPECT_EQ(imagePixel(img, 12, 14), 0xE1EAEB);
        EXPECT_EQ(countColour(img, 0x000000), 21); // the mark, no caption
        EXPECT_EQ(countColour(img, 0x8396A0), 40);
    }
    b.SetChecked(false);
    EXPECT_EQ(countColour(paint(b), 0x000000), 0);

    // Box on the right.
    b.SetChecked(true);
    b.SetLayout(checkboxRight);
    const QImage r = paint(b);
    EXPECT_EQ(imagePixel(r, 121 - 12, 3), 0x8396A0);
    EXPECT_EQ(imagePixel(r, 121 - 2, 13), 0x8396A0);
    // Disabled: the mark in the button shadow colour.
    b.SetEnabled(false);
    EXPECT_EQ(countColour(paint(b), ColorToRGB(clBtnShadow)), 21);
}

TEST(FlatCheckBox, SetCheckedFiresOnChangeOnly)
{
    TFlatCheckBox b(nullptr, nullptr);
    int clicks = 0;
    b.OnClick = [&](Component* s) {
        EXPECT_EQ(s, &b);
        ++clicks;
    };
    b.SetChecked(false);
    EXPECT_EQ(clicks, 0);
    b.SetChecked(true);
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(b.isChecked()); // the accessible state follows
    b.SetChecked(true);
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(b.setPropText("Checked", "False"));
    EXPECT_EQ(clicks, 2);
    // Space toggles.
    QKeyEvent k(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " ");
    QApplication::sendEvent(&b, &k);
    EXPECT_TRUE(b.Checked());
    EXPECT_EQ(clicks, 3);
}

TEST(FlatCheckBox, PressMoveOutReleaseToggles)
{
    HoverScope hover;
    QWidget host;
    host.resize(300, 100);
    auto* b = new TFlatCheckBox(nullptr, &host);
    int clicks = 0, downs = 0, ups = 0;
    b->OnClick = [&](Component*) { ++clicks; };
    b->OnMouseDown = [&](Component*, TMouseButton, int, int, int) { ++downs; };
    b->OnMouseUp = [&](Component*, TMouseButton, int, int, int) { ++ups; };

    hover.under = b;
    send(b, QEvent::MouseMove, {5, 5});
    EXPECT_TRUE(b->MouseInControl());
    send(b, QEvent::MouseButtonPress, {5, 5});
    EXPECT_TRUE(b->MouseIsDown());
    const TRect box = b->CheckRect();
    EXPECT_EQ(imagePixel(paint(*b), box.Left + 1, box.Top + 1), 0xC5D6D9); // down fill

    hover.under = nullptr; // the pointer leaves while the button is held
    TFlatCheckBox::hoverClass().timerTick();
    EXPECT_TRUE(b->MouseInControl());
    EXPECT_EQ(imagePixel(paint(*b), box.Left + 1, box.Top + 1), 0xC5D6D9);
    send(b, QEvent::MouseButtonRelease, {200, 50});
    EXPECT_TRUE(b->Checked());
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(downs, 1);
    EXPECT_EQ(ups, 1);
    TFlatCheckBox::hoverClass().timerTick();
    EXPECT_FALSE(b->MouseInControl());
    EXPECT_EQ(imagePixel(paint(*b), box.Left + 1, box.Top + 1), 0xE1EAEB);

    // Right button and disabled presses are ignored.
    send(b, QEvent::MouseButtonPress, {5, 5}, Qt::RightButton);
    EXPECT_EQ(downs, 1);
    b->SetEnabled(false);
    send(b, QEvent::MouseButtonPress, {5, 5});
    send(b, QEvent::MouseButtonRelease, {5, 5});
    EXPECT_EQ(downs, 1);
    EXPECT_EQ(clicks, 1);
}

// A screen reader's actions tick the box, also while none of our windows is active (the
// pointer is then not seen over it) and whichever action comes first.
TEST(FlatCheckBox, AccessibleActionsTickIt)
{
    HoverScope hover;
    hover.active = false;
    for (const QString& action :
         {QAccessibleActionInterface::toggleAction(), QAccessibleActionInterface::pressAction()}) {
        QWidget host;
        host.resize(200, 40);
        auto* b = new TFlatCheckBox(nullptr, &host);
        b->SetCaption("visible");
        int clicks = 0;
        b->OnClick = [&](Component*) { ++clicks; };
        host.show();
        hover.under = b;
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(b);
        ASSERT_TRUE(a && a->actionInterface());
        ASSERT_TRUE(a->actionInterface()->actionNames().contains(action));
        a->actionInterface()->doAction(action);
        QApplication::processEvents();
        EXPECT_TRUE(b->Checked()) << action.toStdString();
        EXPECT_TRUE(a->state().checked) << action.toStdString();
        EXPECT_EQ(clicks, 1) << action.toStdString();
    }
}

TEST(FlatCheckBox, OneHoveredPerClass)
{
    HoverScope hover;
    QWidget host;
    auto* a = new TFlatCheckBox(nullptr, &host);
    auto* b = new TFlatCheckBox(nullptr, &host);
    TFlatHoverClass& hc = TFlatCheckBox::hoverClass();
    EXPECT_GE(hc.ControlCounter, 2);
    ASSERT_NE(hc.MouseTimer, nullptr);
    EXPECT_EQ(hc.MouseTimer->Interval(), 100);

    hover.under = a;
    send(a, QEvent::MouseMove, {3, 3});
    EXPECT_TRUE(a->MouseInControl());
    EXPECT_EQ(hc.MouseInControl, a);
    EXPECT_TRUE(hc.MouseTimer->Enabled());
    hover.under = b;
    send(b, QEvent::MouseMove, {3, 3});
    EXPECT_FALSE(a->MouseInControl());
    EXPECT_TRUE(b->MouseInControl());
    EXPECT_EQ(hc.MouseInControl, b);

    // Without an active window nothing is hovered.
    hover.under = nullptr;
    hc.timerTick();
    EXPECT_EQ(hc.MouseInControl, nullptr);
    EXPECT_FALSE(hc.MouseTimer->Enabled());
    hover.active = false;
    hover.under = a;
    send(a, QEvent::MouseMove, {3, 3});
    EXPECT_FALSE(a->MouseInControl());

    // The hovered control going away clears the class state.
    hover.active = true;
    send(a, QEvent::MouseMove, {3, 3});
    EXPECT_EQ(hc.MouseInControl, a);
    delete a;
    EXPECT_EQ(hc.MouseInControl, nullptr);
}
