// Value controls: the numeric field's setter, display and keys, the linked pair, status view
// layout, the panel check box and the toggle panel.
#include "k_valuewins.h"
#include "vq_format.h"

#include <QAccessible>
#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <gtest/gtest.h>
#include <cmath>
#include <cstdlib>

using namespace vq;
using namespace qx;

namespace {

// Owns a parentless Tev, configured through indexed setters: maximum first, then minimum, then the
// digit count, and the value last so that it is clamped into the final range.
struct EvFixture {
    Tev* ev = new Tev(nullptr, nullptr);
    int events = 0;
    double seen = 0;
    EvFixture(double mn, double mx, int anz, double v)
    {
        ev->setsingle(1, mx);
        ev->setsingle(0, mn);
        ev->setinteger(3, anz);
        ev->setsingle(3, v);
        // Installed after setup, so the construction setters are not counted. seen records the
        // value at the moment of each report.
        ev->valuechanged = [this](Component*) {
            ++events;
            seen = ev->value();
        };
    }
    ~EvFixture() { ev->Free(); }
    void key(int qtKey)
    {
        QKeyEvent e(QEvent::KeyPress, qtKey, Qt::NoModifier);
        // Keys go straight to the edit child, where Tev handles them.
        QApplication::sendEvent(ev->edit, &e);
    }
};

} // namespace

// With 10 digits, a change of 4e-11 falls below the display grid and is dropped without a report,
// while 2e-10 is kept. Out-of-range values are clamped, turn the text red and still report. The
// value is parsed back from its display: 1.23456 at 2 digits becomes 1.23, and at -3 digits
// "1.235E+02" becomes 123.5. NaN changes nothing.
TEST(Tev, ValueSetterTable)
{
    ScopedDecimalSeparator sep('.');
    struct Case {
        const char* what;
        double mn, mx;
        int anz;
        double start, set;
        double expect;
        bool red;
        int events;
    } cases[] = {
        {"below the grid", 0, 10, 10, 1, 1 + 4e-11, 1, false, 0},
        {"two grid steps", 0, 10, 10, 1, 1 + 2e-10, 1 + 2e-10, false, 1},
        {"clamped to max", 0, 10, 2, 1, 12, 10, true, 1},
        {"clamped to min", 0, 10, 2, 1, -3, 0, true, 1},
        {"inside again", 0, 10, 2, 10, 5, 5, false, 1},
        {"min over max: min wins", 5, 3, 2, 5, 4, 5, true, 1},
        {"display parsed back", 0, 10, 2, 0, 1.23456, 1.23, false, 1},
        {"exponent display parsed back", 0, 1000, -3, 0, 123.456, 123.5, false, 1},
        {"no number: the value stays, nothing fires", 0, 10, 2, 1, std::nan(""), 1, false, 0},
    };
    // A fresh fixture per case keeps the event counts apart.
    for (const Case& c : cases) {
        EvFixture f(c.mn, c.mx, c.anz, c.start);
        f.ev->setsingle(3, c.set);
        EXPECT_NEAR(f.ev->value(), c.expect, 1e-12) << c.what;
        EXPECT_EQ(f.events, c.events) << c.what;
        if (c.events) {
            EXPECT_NEAR(f.seen, c.expect, 1e-12) << c.what;
        }
        EXPECT_EQ(f.ev->edit->Font().Color() == clRed, c.red) << c.what;
    }
}

TEST(Tev, ValueAlwaysEqualsTheDisplayedText)
{
    EvFixture f(0, 10, 2, 1.23);
    // 1.2301 shows as "1.23", so the stored value is 1.23 and its integer form is 1.
    f.ev->setsingle(3, 1.2301); // same text "1.23": parsed back all the same
    EXPECT_DOUBLE_EQ(f.ev->value(), 1.23);
    EXPECT_EQ(f.ev->get_rvalue(), 1);
}

// A positive count gives fixed decimals, 0 gives none, and a negative count gives exponent form
// with that many mantissa decimals (-1 → "5.0E-02"). The separator follows the pinned locale.
TEST(Tev, DisplayFormatsFollowTheLocaleSeparator)
{
    struct Case {
        QChar sep;
        int anz;
        double v;
        const char* text;
    } cases[] = {
        {'.', 2, 5, "5.00"},           {',', 2, 5, "5,00"},           {'.', 0, 7, "7"},
        {'.', -3, 123.4, "1.234E+02"}, {',', -3, 123.4, "1,234E+02"}, {'.', -1, 0.05, "5.0E-02"},
    };
    for (const Case& c : cases) {
        ScopedDecimalSeparator sep(c.sep);
        EvFixture f(-1000, 1000, c.anz, c.v);
        EXPECT_EQ(f.ev->edit->Text(), c.text);
    }
}

TEST(Tev, CommaAndPointTypedGiveTheSameValueUnderEitherLocale)
{
    for (QChar sep : {QChar('.'), QChar(',')}) {
        ScopedDecimalSeparator s(sep);
        // Typed text is parsed as it is typed, with either separator. The italic font marks text
        // not yet accepted with Enter.
        for (const char* typed : {"5,5", "5.5"}) {
            EvFixture f(0, 10, 2, 1);
            f.ev->edit->SetText(typed);
            EXPECT_DOUBLE_EQ(f.ev->value(), 5.5) << typed;
            EXPECT_EQ(f.ev->edit->Font().Color(), f.ev->Font_color);
            EXPECT_TRUE(f.ev->edit->Font().Style() & fontStyleBit(fsItalic)); // not yet accepted
        }
        // Text that is no number leaves the value and turns the text red.
        EvFixture g(0, 10, 2, 1);
        g.ev->edit->SetText("abc");
        EXPECT_DOUBLE_EQ(g.ev->value(), 1);
        EXPECT_EQ(g.ev->edit->Font().Color(), clRed);
    }
}

// Enter reports even when the value has not changed. An over-range 12 becomes 10, is redisplayed
// as "10.00" in red and loses the italic. Invalid text on Enter brings back the last display and
// the normal colour.
TEST(Tev, EnterAcceptsAndAlwaysReports)
{
    ScopedDecimalSeparator sep('.');
    EvFixture f(0, 10, 2, 3);
    f.key(Qt::Key_Return);
    EXPECT_EQ(f.events, 1);
    EXPECT_DOUBLE_EQ(f.ev->value(), 3);
    f.ev->edit->SetText("12");
    f.key(Qt::Key_Return);
    EXPECT_EQ(f.events, 2);
    EXPECT_DOUBLE_EQ(f.ev->value(), 10);
    EXPECT_EQ(f.ev->edit->Text(), "10.00");
    EXPECT_EQ(f.ev->edit->Font().Color(), clRed);
    EXPECT_FALSE(f.ev->edit->Font().Style() & fontStyleBit(fsItalic));
    f.ev->edit->SetText("x");
    f.key(Qt::Key_Enter);
    EXPECT_EQ(f.events, 3);
    EXPECT_EQ(f.ev->edit->Text(), "10.00");
    EXPECT_EQ(f.ev->edit->Font().Color(), f.ev->Font_color); // the range check resets the colour
}

// Up and Down step by the increment of 0.5; Page Up and Page Down step by ten increments (5). Each
// step reports once.
TEST(Tev, ArrowAndPageKeysStep)
{
    EvFixture f(-100, 100, 2, 0);
    f.ev->setsingle(2, 0.5);
    struct Step {
        int key;
        double expect;
    } steps[] = {
        {Qt::Key_Up, 0.5}, {Qt::Key_Up, 1}, {Qt::Key_Down, 0.5}, {Qt::Key_PageUp, 5.5}, {Qt::Key_PageDown, 0.5}};
    int n = 0;
    for (const Step& s : steps) {
        f.key(s.key);
        EXPECT_DOUBLE_EQ(f.ev->value(), s.expect);
        EXPECT_EQ(f.events, ++n);
    }
}

// An increment of 0 is replaced by one derived from the current value: 0.05 → 0.001, 5 → 0.01, 123
// or -123 → 1, 0 → 1. A non-zero increment is kept as given.
TEST(Tev, IncrementRuleOfSetsingle)
{
    struct Case {
        double value, set, expect;
    } cases[] = {{0.05, 0, 0.001}, {5, 0, 0.01}, {123, 0, 1}, {-123, 0, 1}, {0, 0, 1}, {5, 0.25, 0.25}};
    for (const Case& c : cases) {
        EvFixture f(-1000, 1000, 6, c.value);
        f.ev->setsingle(2, c.set);
        EXPECT_DOUBLE_EQ(f.ev->getsingle(2), c.expect) << c.value;
    }
}

// Moving min above or max below the value drags the value along without a report.
TEST(Tev, MinAndMaxMoveTheValueSilently)
{
    EvFixture f(0, 10, 2, 5);
    f.ev->setsingle(0, 7);
    EXPECT_DOUBLE_EQ(f.ev->value(), 7);
    f.ev->setsingle(1, 6);
    EXPECT_DOUBLE_EQ(f.ev->value(), 6);
    EXPECT_EQ(f.events, 0);
}

// With 0 digits the step is 1, and 1e9 + 1 comes out exact in double. The click only steps; the
// report waits for updown_mouseup(true). At the maximum, no step is made, yet release still
// reports once, and updown_mouseup(false) never reports.
TEST(Tev, UpDownStepsInDoublePrecisionAndReportsOnRelease)
{
    EvFixture f(0, 1e10, 0, 1e9);
    f.ev->updown_click(true);
    EXPECT_DOUBLE_EQ(f.ev->value(), 1e9 + 1);
    EXPECT_EQ(f.events, 0);
    f.ev->updown_mouseup(true);
    EXPECT_EQ(f.events, 1);
    EvFixture g(0, 10, 2, 10);
    g.ev->updown_click(true);
    EXPECT_DOUBLE_EQ(g.ev->value(), 10);
    g.ev->updown_mouseup(true);
    EXPECT_EQ(g.events, 1);
    g.ev->updown_mouseup(false);
    EXPECT_EQ(g.events, 1);
}

// Two edit-height widths are kept out of W. The percentage set by setinteger(1) splits W between
// caption and edit, 50% by default. 95 is refused and 50 stays, while 94 is accepted. Without the
// stepper, caption and edit share all 150 pixels.
TEST(Tev, LayoutAndProz)
{
    EvFixture f(0, 10, 2, 1);
    f.ev->SetBounds(0, 0, 150, 30);
    const int eh = f.ev->edit_height();
    const int W = 150 - 2 * eh;
    EXPECT_EQ(f.ev->ftext->Width(), 50 * W / 100);
    EXPECT_EQ(f.ev->edit->Left(), 50 * W / 100);
    EXPECT_EQ(f.ev->edit->Width(), W - 50 * W / 100);
    EXPECT_EQ(f.ev->edit->Top(), (30 - eh) / 2);
    f.ev->setinteger(1, 95);
    EXPECT_EQ(f.ev->getinteger(1), 50);
    f.ev->setinteger(1, 94);
    EXPECT_EQ(f.ev->getinteger(1), 94);
    f.ev->set_stepable(false);
    EXPECT_EQ(f.ev->edit->Width() + f.ev->ftext->Width(), 150);
}

TEST(Tev, ArrowsAreNamedForTheFieldWhoseKeysStepAsTheyDo)
{
    ScopedDecimalSeparator sep('.');
    EvFixture f(0, 100, 1, 10);
    f.ev->settext(QStringLiteral("Gain"));
    f.ev->setsingle(2, 0.5);
    // The field is shown so the arrow buttons get laid out as they would be on screen.
    f.ev->qwidget()->show(); // the arrows laid out as a user sees them
    QApplication::processEvents();
    QAccessibleInterface* field = QAccessible::queryAccessibleInterface(f.ev->edit->qwidget());
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->text(QAccessible::Name).toStdString(), "Gain");
    EXPECT_EQ(field->text(QAccessible::Description).toStdString(),
              "Up and Down step by 0.5, Page Up and Page Down by 5");
    // Each arrow, pressed by a screen reader, steps as its key does in the field.
    const struct {
        const char* name;
        int key;
        double after;
    } arrows[] = {{"Increase Gain", Qt::Key_Up, 10.5}, {"Decrease Gain", Qt::Key_Down, 9.5}};
    for (const auto& a : arrows) {
        SCOPED_TRACE(a.name);
        QAccessibleInterface* arrow = nullptr;
        // Each arrow is found among the stepper's child widgets by its accessible name.
        for (QWidget* b : f.ev->UpDown->findChildren<QWidget*>())
            if (QAccessibleInterface* i = QAccessible::queryAccessibleInterface(b);
                i && i->text(QAccessible::Name) == QLatin1String(a.name))
                arrow = i;
        ASSERT_NE(arrow, nullptr);
        ASSERT_NE(arrow->actionInterface(), nullptr);
        // The value is reset to 10 before the press and again before the key, so both must reach
        // the same value.
        f.ev->setsingle(3, 10);
        const int before = f.events;
        arrow->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QApplication::processEvents();
        EXPECT_DOUBLE_EQ(f.ev->value(), a.after);
        EXPECT_EQ(f.events, before + 1);
        f.ev->setsingle(3, 10);
        f.key(a.key);
        EXPECT_DOUBLE_EQ(f.ev->value(), a.after);
    }
}

TEST(Tev, BracketInTheCaptionShowsItsShortStrokes)
{
    // At the fields' 11 px, the face's own hinting drew "[" as a bare "|".
    EvFixture f(0, 10, 2, 1);
    f.ev->SetBounds(0, 0, 150, 30);
    f.ev->settext(QStringLiteral("["));
    const QImage img = f.ev->ftext->qwidget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // The top-right pixel is taken as the background. A pixel counts as ink when its grey differs
    // from it by more than 96.
    const int ground = qGray(img.pixel(img.width() - 1, 0));
    const auto ink = [&](int x, int y) {
        return x >= 0 && y >= 0 && x < img.width() && y < img.height() &&
               std::abs(qGray(img.pixel(x, y)) - ground) > 96;
    };
    // The bar: the leftmost column with ink, from its top row to its bottom row.
    int bar = -1, top = -1, bottom = -1;
    // The outer loop stops after the first column that holds ink. The inner loop scans that whole
    // column and records its first and last inked rows.
    for (int x = 0; x < img.width() && bar < 0; ++x)
        for (int y = 0; y < img.height(); ++y)
            if (ink(x, y)) {
                bar = x;
                top = top < 0 ? y : top;
                bottom = y;
            }
    ASSERT_GE(bar, 0) << "the caption draws nothing";
    ASSERT_GE(bottom - top, 5) << "no bar";
    // A "[" needs ink right of the bar at both its top and bottom rows.
    EXPECT_TRUE(ink(bar + 1, top)) << "no stroke right of the bar's top (row " << top << ")";
    EXPECT_TRUE(ink(bar + 1, bottom)) << "no stroke right of the bar's bottom (row " << bottom << ")";
}

// --- Tevp ---------------------------------------------------------------------------------------

TEST(Tevp, EventOrderAndTheLinkBox)
{
    auto* p = new Tevp(nullptr, nullptr);
    p->setsingle(3, 100);
    p->setinteger(1, 2);
    std::vector<std::string> log;
    p->value1changed = [&](Component*) { log.push_back("1"); };
    p->value2changed = [&](Component*) { log.push_back("2"); };
    // The link box is shown but unchecked, so changing field 1 reports only field 1.
    p->setbool(2, true);
    p->setvalue(1, 7);
    EXPECT_EQ(log, std::vector<std::string>{"1"}); // not linked
    // Linking copies field 1 into field 2, disables field 2, and from then on each change reports
    // field 1, then field 2.
    p->setbool(3, true);                           // link: field 2 follows field 1
    EXPECT_DOUBLE_EQ(p->getvalue(2), 7);
    EXPECT_FALSE(p->fval2->Enabled());
    log.clear();
    p->setvalue(1, 9);
    EXPECT_EQ(log, (std::vector<std::string>{"1", "2"}));
    EXPECT_DOUBLE_EQ(p->getvalue(2), 9);
    p->setbool(3, false);
    EXPECT_TRUE(p->fval2->Enabled());
    // Hiding field 2 hides the link box and checks it, so changes still report both fields. frval1
    // holds field 1's value.
    p->setbool(1, false); // field 2 hidden: the box goes and is checked
    EXPECT_FALSE(p->getbool(2));
    EXPECT_TRUE(p->getbool(3));
    log.clear();
    p->setvalue(1, 3);
    EXPECT_EQ(log, (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(p->frval1, 3);
    p->Free();
}

TEST(Tevp, Layout)
{
    auto* p = new Tevp(nullptr, nullptr);
    p->setinteger(2, 30);
    p->setinteger(3, 2);
    p->SetBounds(0, 0, 300, 40);
    p->setbool(2, true);
    // L is 30% of 296 minus 2, which is 86, and R is 208. With the 35-pixel link box, each field
    // gets (208 - 35) / 2 = 86. Without the box they share R in halves, and with field 2 off,
    // field 1 takes all of R.
    const int L = 30 * (300 - 4) / 100 - 2, R = 300 - L - 4 - 2;
    EXPECT_EQ(p->ftext->Width(), L);
    EXPECT_EQ(p->fval1->Left(), 2 + L);
    EXPECT_EQ(p->fval1->Width(), (R - 35) / 2);
    EXPECT_EQ(p->fcb->Width(), 35);
    EXPECT_EQ(p->fval2->Left(), 300 - 2 - (R - 35) / 2 - 2);
    p->setbool(2, false);
    EXPECT_EQ(p->fval1->Width(), R / 2);
    p->setbool(1, false);
    EXPECT_EQ(p->fval1->Width(), R);
    p->Free();
}

// --- Status views --------------------------------------------------------------------------------

TEST(Tsv, LayoutTable)
{
    struct Case {
        bool neben, l2;
        int w, h, proz;
        int b0, s0, b1, s1, b2, s2; // begin and size of each line along the layout axis
    } cases[] = {
        // 150 wide with the 5-pixel strip: a line area of 145
        {true, true, 150, 20, 35, 0, 50, 50, 47, 97, 47},  {true, false, 150, 20, 35, 0, 50, 50, 95, 0, 0},
        {false, true, 150, 60, 35, 0, 21, 21, 19, 40, 19}, {false, false, 150, 60, 35, 0, 21, 21, 39, 0, 0},
        {true, true, 150, 20, 120, 0, 50, 50, 47, 97, 47}, // proz over 100 ignored
    };
    // The name line takes proz percent of the axis: 35% of 145 is 50 across, and 35% of 60 is 21
    // down. The value line or lines split what remains, 47 and 47 or 19 and 19, so one pixel is
    // lost to rounding. Set to 120, proz gives the same split as 35.
    for (const Case& c : cases) {
        auto* sv = new Tsv(nullptr, nullptr);
        sv->SetBounds(0, 0, c.w, c.h);
        sv->setbool(2, c.neben);
        sv->setbool(1, c.l2);
        sv->setinteger(1, c.proz);
        EXPECT_EQ(sv->mainp->Width(), c.w - 5);
        auto pos = [&](Control* l) { return c.neben ? l->Left() : l->Top(); };
        auto size = [&](Control* l) { return c.neben ? l->Width() : l->Height(); };
        EXPECT_EQ(pos(sv->fl_na), c.b0);
        EXPECT_EQ(size(sv->fl_na), c.s0);
        EXPECT_EQ(pos(sv->fl_v1), c.b1);
        EXPECT_EQ(size(sv->fl_v1), c.s1);
        EXPECT_EQ(sv->fl_v2->Visible(), c.l2);
        if (c.l2) {
            EXPECT_EQ(pos(sv->fl_v2), c.b2);
            EXPECT_EQ(size(sv->fl_v2), c.s2);
        }
        sv->Free();
    }
}

TEST(Tsv, TextsColoursAndOutOfRangeIndices)
{
    auto* sv = new Tsv(nullptr, nullptr);
    // Texts exist for indices 1 and 2; index 3 is ignored and reads back empty. Colours exist for
    // indices 0 to 3, and index 4 reads 0. Colour 1 is also the highlight colour.
    sv->settext(1, "a");
    sv->settext(3, "nothing");
    EXPECT_EQ(sv->gettext(1), "a");
    EXPECT_EQ(sv->gettext(3), "");
    EXPECT_EQ(sv->getcolor(0), clBtnFace);
    EXPECT_EQ(sv->getcolor(2), clSilver);
    sv->setcolor(1, clRed);
    EXPECT_EQ(sv->getcolor(1), clRed);
    EXPECT_EQ(sv->ColorHighLight(), clRed);
    sv->setcolor(3, clLime);
    EXPECT_EQ(sv->getcolor(3), clLime);
    EXPECT_EQ(sv->getcolor(4), 0);
    int clicks = 0;
    sv->OnClick = [&](Component*) { ++clicks; };
    // A click on a value line reaches the view's OnClick.
    sv->fl_v1->Click();
    EXPECT_EQ(clicks, 1);
    sv->clear_txt();
    EXPECT_EQ(sv->gettext(1), "");
    sv->Free();
}

// --- Tmcb, Tbp ------------------------------------------------------------------------------------

namespace {
void clickAt(QWidget* w, QPoint p)
{
    // Sends a press and a release at one point as a left-button click.
    QMouseEvent press(QEvent::MouseButtonPress, p, w->mapToGlobal(p), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, p, w->mapToGlobal(p), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &release);
}
} // namespace

TEST(Tmcb, OneEventPerClickOnThePanelOrTheBox)
{
    auto* m = new Tmcb(nullptr, nullptr);
    int n = 0;
    m->onclick = [&](Component*) { ++n; };
    // A click beside the box toggles it and reports once. A click on the box itself also reports
    // once, and set_checked from code reports nothing.
    clickAt(m->qwidget(), QPoint(60, 10)); // beside the box
    EXPECT_EQ(n, 1);
    EXPECT_TRUE(m->get_checked());
    m->cb->click(); // on the box itself
    EXPECT_EQ(n, 2);
    EXPECT_FALSE(m->get_checked());
    m->set_checked(false);
    EXPECT_EQ(n, 2);
    // set_rand sets the box's margin, from the left edge or, once aligned right, from the right
    // edge of the 80-pixel default width.
    m->set_rand(4);
    EXPECT_EQ(m->cb->Left(), 4);
    m->set_ralign(alRight);
    EXPECT_EQ(m->cb->Left() + m->cb->Width(), 80 - 4);
    m->Free();
}

TEST(Tbp, ClickTogglesThenReportsAndCodeDoesNot)
{
    auto* b = new Tbp(nullptr, nullptr);
    int n = 0;
    bool seen = false;
    b->OnClick = [&](Component*) {
        ++n;
        seen = b->checked();
    };
    // The click toggles before OnClick, so the handler already sees checked() true and the bevel
    // lowered.
    clickAt(b->qwidget(), QPoint(10, 10));
    EXPECT_EQ(n, 1);
    EXPECT_TRUE(seen);
    EXPECT_EQ(b->BevelInner(), bvLowered);
    // set_checked from code restores the face colour without reporting. Disabling greys the font,
    // and enabling restores fcolor.
    b->set_checked(false);
    EXPECT_EQ(n, 1);
    EXPECT_EQ(b->Color(), clBtnFace);
    b->set_enabled(false);
    EXPECT_EQ(b->Font().Color(), 0x808080);
    b->set_enabled(true);
    EXPECT_EQ(b->Font().Color(), b->fcolor);
    b->Free();
}

TEST(Trg, IndexFromCodeClicksOnlyOnChangeAndClamps)
{
    auto* r = new Trg(nullptr, nullptr);
    r->SetItems({"a", "b", "c"});
    int n = 0;
    r->OnClick = [&](Component*) { ++n; };
    // Setting the same index twice reports once. 7 is clamped to the last index, 2, and counts as
    // a change.
    r->SetItemIndex(1);
    r->SetItemIndex(1);
    EXPECT_EQ(n, 1);
    r->SetItemIndex(7);
    EXPECT_EQ(r->ItemIndex(), 2);
    EXPECT_EQ(n, 2);
    r->Free();
}
