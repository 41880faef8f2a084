// Status-message window: line breaks, progress bar and percentage, elapsed time, placement.
#include "omessage.h"
#include "qx_locale.h"
#include "qx_clock.h"

#include <QEvent>
#include <memory>
#include <gtest/gtest.h>

using namespace vq;
using namespace qx;

namespace {
// Members are built in the order they are declared, so the fake clock is installed before the tool
// exists. They are destroyed in reverse order, so the tool goes before the clock is removed.
struct Msg {
    FakeClock clk;
    ScopedClock sc{&clk};
    std::unique_ptr<omessage_tool> m = std::make_unique<omessage_tool>();
    // This stays null until the first show creates the window.
    Tf_mymessage* f() const { return m->fmymessage; }
};
} // namespace

TEST(omessage, LinesSplitAtHashAndCarriageReturn)
{
    Msg t;
    struct Case {
        QString txt;
        QStringList lines;
    } cases[] = {
        {"program is starting\rmoment please", {"", "program is starting", "moment please"}},
        {"a#b#", {"", "a", "b", ""}},
        {"single", {"", "single"}},
    };
    // Every text starts with an empty line, and '#' or '\r' starts a new one; a trailing '#'
    // leaves an empty last line. The memo height is (lines + 2) × 13: for three lines that is 5 ×
    // 13 = 65.
    for (const Case& c : cases) {
        t.m->show("title", c.txt);
        EXPECT_EQ(t.f()->Memo1->Lines(), c.lines);
        EXPECT_EQ(t.f()->Memo1->Height(), int(c.lines.size() + 2) * 13);
        EXPECT_EQ(t.f()->ltxt, c.txt);
    }
    EXPECT_EQ(t.f()->Caption(), "title");
    EXPECT_TRUE(t.m->visible());
    EXPECT_FALSE(t.f()->p_timer->Visible());
    // The memo is as wide as 11 times its font size, and the window is sized at least 20 wider.
    EXPECT_EQ(t.f()->Memo1->Width(), t.f()->Memo1->Font().Size() * (6 + 5));
    EXPECT_GE(t.f()->Width(), t.f()->Memo1->Width() + 20); // the window sizes itself around it
}

namespace {
// The window titles a window shows with, one per show.
struct TitlesAtShow : QObject {
    QStringList titles;
    // A Show event records the window title. Returning false lets the event carry on to the
    // window.
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::Show)
            titles << static_cast<QWidget*>(o)->windowTitle();
        return false;
    }
};
} // namespace

TEST(omessage, ShowsWithItsTitleNeverItsInternalName)
{
    for (bool test_path : {false, true}) {
        Msg t;
        // Both the show path and the test path must show the window exactly once, carrying the
        // given title.
        t.m->init(QString(), QString());
        TitlesAtShow seen;
        t.f()->installEventFilter(&seen);
        if (test_path)
            t.m->show_test("CT scan", "scan is running");
        else
            t.m->show("CT scan", "scan is running");
        EXPECT_EQ(seen.titles, QStringList{"CT scan"}) << test_path;
        t.f()->removeEventFilter(&seen);
    }
}

TEST(omessage, ProgressRoundsHalvesToEven)
{
    Msg t;
    // Before any show there is no window, so pbar does nothing and creates none.
    t.m->pbar(1, 8); // no window yet: nothing happens
    EXPECT_EQ(t.f(), nullptr);
    t.m->show("", "x");
    struct Case {
        double pos, total;
        int bar;
        const char* proz;
        bool panel;
    } cases[] = {{1, 8, 125, "12 % ", true},
                 {3, 8, 375, "38 % ", true},
                 {500, 1000, 500, "50 % ", true},
                 {50, 0, 500, "50 % ", false},
                 // a position beyond the whole stands at the end of the bar, never overflows
                 {1e12, 1, 1000, "100 % ", true},
                 {9.2e18, 3, 1000, "100 % ", true},
                 {-1e12, 1, 0, "0 % ", true}};
    for (const Case& c : cases) {
        t.m->pbar(c.pos, c.total);
        EXPECT_EQ(t.f()->p_bar->Position(), c.bar);
        EXPECT_EQ(t.f()->l_proz->Caption(), c.proz);
        EXPECT_EQ(t.f()->p_timer->Visible(), c.panel);
    }
    // pbar2 shows the bar and percentage but keeps the time label hidden: 5 of 100 is 50 on the
    // bar.
    t.m->pbar2(5, 100);
    EXPECT_EQ(t.f()->p_bar->Position(), 50);
    EXPECT_EQ(t.f()->l_proz->Caption(), "5 % ");
    EXPECT_TRUE(t.f()->p_timer->Visible());
    EXPECT_FALSE(t.f()->l_time->Visible());
    t.m->show("", "y"); // a new show hides the panel again
    EXPECT_FALSE(t.f()->p_timer->Visible());
}

TEST(omessage, ElapsedTimeSinceShowInTheLocalesTimeFormat)
{
    const struct {
        QLocale locale;
        const char* hms;
        const char* zero;
    } cases[] = {{QLocale::c(), "01:02:03", "00:00:00"},
                 {QLocale(QLocale::German, QLocale::Germany), "01:02:03", "00:00:00"},
                 {QLocale(QLocale::English, QLocale::UnitedStates), "1:02:03 AM", "12:00:00 AM"}};
    for (const auto& c : cases) {
        qx::ScopedLocale pin(c.locale);
        Msg t;
        t.m->show("", "x");
        // 3723 seconds is 1 h 2 min 3 s, and the advance is counted in millionths of a second. The
        // US locale uses a 12-hour clock, so zero elapsed time shows as 12:00:00 AM.
        t.clk.advance(3723LL * 1000000);
        t.m->pbar(1, 2);
        EXPECT_EQ(t.f()->l_time->Caption(), QString::fromUtf8(c.hms)) << c.locale.name().toStdString();
        // A new show restarts the elapsed time, so the next reading is zero.
        t.m->show("", "x");
        t.m->pbar(1, 2);
        EXPECT_EQ(t.f()->l_time->Caption(), QString::fromUtf8(c.zero)) << c.locale.name().toStdString();
    }
}

TEST(omessage, FixTitleGoesToTheTopLeftCornerAndCloseHides)
{
    Msg t;
    t.m->show("x", "a");
    // The title "fix" moves the window to the top-left corner, even after an earlier show placed
    // it elsewhere.
    t.m->show("fix", "a");
    EXPECT_EQ(t.f()->Left(), 0);
    EXPECT_EQ(t.f()->Top(), 0);
    EXPECT_EQ(t.f()->Caption(), "fix");
    // Close only hides the window, so a later show makes it visible again.
    t.m->close();
    EXPECT_FALSE(t.m->visible());
    t.m->show("again", "a");
    EXPECT_TRUE(t.m->visible());
}
