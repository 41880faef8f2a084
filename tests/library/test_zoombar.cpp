// Zoom bar: screen positions, zones, drags, steps with auto-repeat on the fake clock, pages.
#include "k_clocktimer.h"
#include "k_zoombar.h"
#include "qx_clock.h"

#include <QImage>
#include <cmath>
#include <gtest/gtest.h>

namespace {

struct Counts {
    int changed = 0, zooming = 0, scrolling = 0;
    void bind(TZoom& z)
    {
        z.OnChanged = [this](qx::Component*) { ++changed; };
        z.OnZooming = [this](qx::Component*) { ++zooming; };
        z.OnScrolling = [this](qx::Component*) { ++scrolling; };
    }
};

} // namespace

TEST(ZoomBar, ScreenPositions)
{
    TZoom z;
    EXPECT_EQ(z.size(), QSize(200, 14));
    EXPECT_EQ(z.Start(), 0);
    EXPECT_EQ(z.Finish(), 100);
    EXPECT_EQ(z.screenLeft(), 12);
    EXPECT_EQ(z.screenRight(), 188);

    z.SetStart(25);
    z.SetFinish(75); // scale 176 / 100 = 1.76 px per unit
    EXPECT_EQ(z.screenLeft(), 56);
    EXPECT_EQ(z.screenRight(), 144);

    // Halves go to even: scale 1, 2.5 units -> 2 pixels on both ends.
    z.resize(124, 14);
    z.SetStart(2.5);
    z.SetFinish(97.5);
    EXPECT_EQ(z.screenLeft(), 14);
    EXPECT_EQ(z.screenRight(), 124 - 2 - 12);
}

// Ranges from a damaged setup file that no pixel scale can draw (wider than a double, narrower
// than the smallest one) keep both ends on the bar.
TEST(ZoomBar, RangesNoScaleCanDrawKeepTheEndsOnTheBar)
{
    const struct {
        double min, max, start, finish;
        int left, right;
    } cases[] = {
        {0, 4.9e-324, 0, 4.9e-324, 12, 188},
        {-1e308, 1e308, 1e308, 1e308, 12, 188},
        {-1e308, 1e308, -1e308, -1e308, 12, 188},
    };
    for (const auto& c : cases) {
        TZoom z;
        z.SetMax(c.max);
        z.SetMin(c.min);
        z.SetFinish(c.finish);
        z.SetStart(c.start);
        EXPECT_EQ(z.screenLeft(), c.left) << c.min << " " << c.max << " " << c.start;
        EXPECT_EQ(z.screenRight(), c.right) << c.min << " " << c.max << " " << c.start;
    }
}

TEST(ZoomBar, ThirtyPixelRule)
{
    TZoom z;
    z.SetStart(50);
    z.SetFinish(50); // the right end moved, the left stays: 30 pixels apart
    EXPECT_EQ(z.screenLeft(), 100);
    EXPECT_EQ(z.screenRight(), 130);
    EXPECT_EQ(z.Start(), 50); // values untouched
    EXPECT_EQ(z.Finish(), 50);

    TZoom y;
    y.SetFinish(20);
    y.SetStart(20);                 // now the left end moved more: it is placed 30 left of the right one
    EXPECT_EQ(y.screenRight(), 47); // 200 - round(140.8) - 12
    EXPECT_EQ(y.screenLeft(), 47 - 30);

    // Recomputing with nothing changed keeps the separated positions.
    z.CalcScreen();
    EXPECT_EQ(z.screenLeft(), 100);
    EXPECT_EQ(z.screenRight(), 130);
}

TEST(ZoomBar, Zones)
{
    TZoom z;
    z.SetStart(25);
    z.SetFinish(75); // FSL 56, FSR 144
    struct Case {
        int x, y;
        TZoom::TZone zone;
    } cases[] = {
        {0, 7, TZoom::zNone},         {1, 7, TZoom::zLeftArrow},     {11, 7, TZoom::zLeftArrow},
        {12, 7, TZoom::zLeftPage},    {55, 7, TZoom::zLeftPage},     {56, 7, TZoom::zNone},
        {57, 7, TZoom::zLeftHandle},  {67, 7, TZoom::zLeftHandle},   {68, 7, TZoom::zWindow},
        {132, 7, TZoom::zWindow},     {133, 7, TZoom::zRightHandle}, {143, 7, TZoom::zRightHandle},
        {144, 7, TZoom::zNone},       {145, 7, TZoom::zRightPage},   {188, 7, TZoom::zRightPage},
        {189, 7, TZoom::zRightArrow}, {199, 7, TZoom::zRightArrow},  {100, 2, TZoom::zNone},
        {100, 3, TZoom::zWindow},     {100, 10, TZoom::zWindow},     {100, 11, TZoom::zNone},
    };
    for (const Case& c : cases)
        EXPECT_EQ(z.WherePoint(QPoint(c.x, c.y)), c.zone) << c.x << "," << c.y;

    TZoom v;
    v.resize(14, 200);
    v.SetOrientation(Vertical);
    EXPECT_EQ(v.WherePoint(QPoint(7, 5)), TZoom::zLeftArrow);
    EXPECT_EQ(v.WherePoint(QPoint(7, 100)), TZoom::zWindow);
    EXPECT_EQ(v.WherePoint(QPoint(2, 100)), TZoom::zNone);
}

TEST(ZoomBar, ArrowRepeatsOnTheClockAndStopsAtMax)
{
    qx::FakeClock clk;
    qx::ScopedClock use(&clk);
    TZoom z;
    Counts n;
    n.bind(z);
    z.SetFinish(97.5);
    z.ZoomMouseDown(Qt::LeftButton, {}, 195, 7);
    EXPECT_EQ(z.Finish(), 98.5); // one step at the press
    EXPECT_EQ(n.changed, 1);
    clk.advance(499'000);
    z.repeatTimer()->poll();
    EXPECT_EQ(z.Finish(), 98.5);
    clk.advance(1'000);
    z.repeatTimer()->poll(); // 500 ms
    EXPECT_EQ(z.Finish(), 99.5);
    clk.advance(49'000);
    z.repeatTimer()->poll();
    EXPECT_EQ(z.Finish(), 99.5);
    clk.advance(1'000);
    z.repeatTimer()->poll(); // then every 50 ms; the last step is shortened
    EXPECT_EQ(z.Finish(), 100);
    EXPECT_EQ(z.Start(), 2.5);
    clk.advance(50'000);
    z.repeatTimer()->poll();
    EXPECT_EQ(z.Finish(), 100);
    EXPECT_EQ(z.Start(), 2.5);
    z.ZoomMouseUp();
    EXPECT_FALSE(z.repeatTimer()->Enabled());
    const int fired = n.changed;
    clk.advance(1'000'000);
    z.repeatTimer()->poll();
    EXPECT_EQ(n.changed, fired);

    // Left arrow from Start 0.4: the step is shortened to reach Min.
    TZoom l;
    l.SetStart(0.4);
    l.ZoomMouseDown(Qt::LeftButton, {}, 5, 7);
    l.ZoomMouseUp();
    EXPECT_EQ(l.Start(), 0);
    EXPECT_DOUBLE_EQ(l.Finish(), 99.6);
}

TEST(ZoomBar, DragsAndLimits)
{
    TZoom z;
    z.resize(124, 14); // 1 pixel per unit
    Counts n;
    n.bind(z);
    z.SetStart(20);
    z.SetFinish(60); // FSL 32, FSR 72
    z.ZoomMouseDown(Qt::LeftButton, {}, 52, 7);
    EXPECT_EQ(z.status(), st_BOTH);
    z.ZoomMouseMove(10, 7); // 42 units to the left: stops at Min
    EXPECT_EQ(z.Start(), 0);
    EXPECT_EQ(z.Finish(), 40);
    z.ZoomMouseMove(0, 7);
    EXPECT_EQ(z.Start(), 0);
    z.ZoomMouseMove(5, 7); // reversing moves at once
    EXPECT_EQ(z.Start(), 5);
    EXPECT_EQ(z.Finish(), 45);
    EXPECT_EQ(n.scrolling, 3);
    EXPECT_EQ(n.changed, 0);
    z.ZoomMouseUp();
    EXPECT_EQ(n.changed, 1);
    EXPECT_EQ(z.status(), st_NONE);

    // Left handle drag can reach Finish but not pass it.
    z.ZoomMouseDown(Qt::LeftButton, {}, z.screenLeft() + 5, 7);
    EXPECT_EQ(z.status(), st_LEFT);
    z.ZoomMouseMove(z.screenLeft() + 100, 7);
    EXPECT_EQ(z.Start(), 45);
    EXPECT_EQ(z.Finish(), 45);
    EXPECT_EQ(z.screenRight() - z.screenLeft(), 30);
    z.ZoomMouseUp();
    EXPECT_EQ(n.zooming, 1);

    // Start is not limited by the old Finish; Min and Max keep one step apart.
    TZoom a;
    a.SetFinish(50);
    a.SetStart(60);
    a.SetFinish(80);
    EXPECT_EQ(a.Start(), 60);
    EXPECT_EQ(a.Finish(), 80);
    a.SetMin(100);
    EXPECT_EQ(a.Min(), 99);
    a.SetMax(-5);
    EXPECT_EQ(a.Max(), 100);
}

TEST(ZoomBar, PagesAndDoubleClick)
{
    TZoom z;
    z.resize(124, 14); // 1 pixel per unit
    Counts n;
    n.bind(z);
    z.SetStart(40);
    z.SetFinish(60);                            // FSL 52, FSR 72
    z.ZoomMouseDown(Qt::LeftButton, {}, 22, 7); // page left: 40 / 41 * 30
    z.ZoomMouseUp();
    EXPECT_NEAR(z.Start(), 40 - 40.0 / 41 * 30, 1e-9);
    EXPECT_NEAR(z.Finish() - z.Start(), 20, 1e-9);
    EXPECT_EQ(n.changed, 1); // the page fires, the release without a drag does not

    z.ZoomDblClick();
    EXPECT_EQ(z.Start(), 0);
    EXPECT_EQ(z.Finish(), 100);
    EXPECT_EQ(n.changed, 2);
    z.SetDblClkEnable(false);
    z.SetStart(10);
    z.ZoomDblClick();
    EXPECT_EQ(z.Start(), 10);
}

TEST(ZoomBar, ShorterThanItsArrowsDoesNotDivideByZero)
{
    for (int w : {0, 10, 23, 24, 25}) {
        TZoom z;
        z.resize(w, 14);
        for (int x = -2; x < w + 2; ++x) {
            z.ZoomMouseDown(Qt::LeftButton, {}, x, 7);
            z.ZoomMouseMove(x + 7, 7);
            z.ZoomMouseMove(x - 9, 7);
            z.ZoomMouseUp();
        }
        EXPECT_TRUE(std::isfinite(z.Start()) && std::isfinite(z.Finish())) << w;
        EXPECT_GE(z.Start(), 0);
        EXPECT_LE(z.Finish(), 100);
        QImage img(std::max(w, 1), 14, QImage::Format_RGB32);
        z.render(&img);
    }
}

TEST(ZoomBar, PublishedProperties)
{
    TZoom z;
    EXPECT_TRUE(z.setPropText("Start", "12.5"));
    EXPECT_EQ(z.Start(), 12.5);
    EXPECT_EQ(z.propText("color2"), QString::number(0xC0C0C0));
    EXPECT_NE(z.findProp("OnChanged"), nullptr);
    EXPECT_EQ(z.findProp("Caption"), nullptr);
}

TEST(ZoomBar, VerticalReadsFromTheBottom)
{
    TZoom v;
    v.SetOrientation(Vertical);
    v.resize(14, 200);
    v.SetStart(10);
    v.SetFinish(30);
    EXPECT_EQ(v.Start(), 70);
    EXPECT_EQ(v.Finish(), 90);
}
