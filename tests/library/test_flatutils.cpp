// Colour math, frame and layout helpers of the flat controls, and the clock-driven timer.
#include "k_clocktimer.h"
#include "k_flatutils.h"
#include "qx_clock.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <gtest/gtest.h>

namespace {

QImage blank(int w, int h, QRgb c = 0xFF123456)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(c);
    return img;
}

TFlatColor px(const QImage& img, int x, int y) { return FlatColorOf(QColor(img.pixel(x, y))); }

} // namespace

TEST(FlatColours, HslConversions)
{
    double h, s, l;
    RGBtoHSL(0x0000FF, h, s, l); // pure red ($BBGGRR)
    EXPECT_DOUBLE_EQ(h, 0.0);
    EXPECT_DOUBLE_EQ(s, 1.0);
    EXPECT_DOUBLE_EQ(l, 0.5);
    EXPECT_EQ(HSLtoRGB(0, 0, 0.5), 0x808080); // 127.5 rounds to even 128

    // Round trips over the range scale of a few colours.
    for (TFlatColor c : {0x0000FF, 0x00FF00, 0xFF0000, 0xFFFFFF, 0x000000, 0xC6BDB2, 0x8396A0}) {
        int H, S, L;
        RGBtoHSLRange(c, H, S, L);
        const TFlatColor back = HSLRangeToRGB(H, S, L);
        for (int shift : {0, 8, 16})
            EXPECT_NEAR(int((back >> shift) & 0xFF), int((c >> shift) & 0xFF), 3) << std::hex << c;
    }
    // System colours are resolved before the math: button face is a light grey.
    RGBtoHSL(qx::clBtnFace, h, s, l);
    EXPECT_DOUBLE_EQ(s, 0.0);
    EXPECT_NEAR(l, 240.0 / 255.0, 1e-12);
}

TEST(FlatColours, CalcAdvancedColor)
{
    EXPECT_EQ(CalcAdvancedColor(0xFFFFFF, 0x123456, 0, lighten), 0x123456);
    // White parent: lightness 240 + 10 + step exceeds the limit 100 -> grey of lightness 100.
    EXPECT_EQ(CalcAdvancedColor(0xFFFFFF, 0x123456, 10, lighten), 0x6A6A6A);
    // Darkening black stays at 0.
    EXPECT_EQ(CalcAdvancedColor(0x000000, 0x123456, 50, darken), 0x000000);
    // Black lightened by 10: lightness 20 of 240.
    EXPECT_EQ(CalcAdvancedColor(0x000000, 0x123456, 10, lighten), 0x151515);
}

TEST(FlatDrawing, Frame3DBorderEdgesAndCorners)
{
    QImage img = blank(12, 10);
    {
        qx::Canvas c(&img);
        Frame3DBorder(c, qx::Bounds(1, 1, 10, 8), 0x0000FF, 0x00FF00, 2);
    }
    const TFlatColor bg = px(img, 0, 0), top = 0x0000FF, bot = 0x00FF00;
    // Outer frame: columns 1 and 10, rows 1 and 8.
    EXPECT_EQ(px(img, 1, 1), top);
    EXPECT_EQ(px(img, 9, 1), top);
    EXPECT_EQ(px(img, 10, 1), bot); // top-right corner belongs to the bottom colour
    EXPECT_EQ(px(img, 1, 7), top);
    EXPECT_EQ(px(img, 1, 8), bot); // bottom-left corner too
    EXPECT_EQ(px(img, 10, 8), bot);
    EXPECT_EQ(px(img, 11, 9), bg); // right and bottom of the rectangle stay untouched
    // Inner frame one pixel further in; the middle untouched.
    EXPECT_EQ(px(img, 2, 2), top);
    EXPECT_EQ(px(img, 9, 7), bot);
    EXPECT_EQ(px(img, 5, 4), bg);

    QImage none = blank(5, 5);
    {
        qx::Canvas c(&none);
        Frame3DBorder(c, qx::Bounds(0, 0, 5, 5), 0, 0, 0);
    }
    EXPECT_EQ(none, blank(5, 5));
}

TEST(FlatDrawing, LineLeavesOutEndPixel)
{
    QImage img = blank(10, 10, 0xFFFFFFFF);
    {
        QPainter p(&img);
        FlatLine(p, 2, 4, 6, 8, Qt::black);
    }
    int n = 0;
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x)
            n += px(img, x, y) == 0;
    EXPECT_EQ(n, 4);
    EXPECT_EQ(px(img, 5, 7), 0u);
    EXPECT_NE(px(img, 6, 8), 0u);
}

TEST(FlatDrawing, CreateDisabledBitmapEmbossesOutline)
{
    QImage src = blank(4, 4, 0xFFFFFFFF);
    src.setPixel(1, 1, 0xFF000000);
    const QImage out = CreateDisabledBitmap(src, 0x000000, 0xF0F0F0, 0xFFFFFF, 0x808080, true);
    EXPECT_EQ(px(out, 1, 1), 0x808080);
    EXPECT_EQ(px(out, 2, 2), 0xFFFFFF);
    EXPECT_EQ(px(out, 0, 0), 0xF0F0F0);
    const QImage noHi = CreateDisabledBitmap(src, 0x000000, 0xF0F0F0, 0xFFFFFF, 0x808080, false);
    EXPECT_EQ(px(noHi, 2, 2), 0xF0F0F0);
}

TEST(FlatDrawing, CalcButtonLayout)
{
    QImage img = blank(10, 10);
    qx::Canvas cv(&img);
    QPoint g;
    qx::TRect t;
    // No caption and no glyph: the glyph position is the centre, the caption rectangle empty.
    CalcButtonLayout(cv, qx::Rect(0, 0, 100, 30), QPoint(), QSize(), 1, QString(), -1, 4, blGlyphTop, g, t);
    EXPECT_EQ(g, QPoint(50, 15));
    EXPECT_EQ(t.Width(), 0);
    EXPECT_EQ(t.Height(), 0);

    const int tw = cv.TextWidth("Go"), th = cv.TextHeight("Go");
    struct Case {
        TButtonLayout layout;
        int margin, spacing;
        QPoint glyph, text;
    } cases[] = {
        {blGlyphLeft,
         -1,
         4,
         {(100 - 16 - 4 - tw + 1) / 2, (30 - 16 + 1) / 2},
         {(100 - 16 - 4 - tw + 1) / 2 + 20, (30 - th + 1) / 2}},
        {blGlyphLeft, -1, -1, {(100 - 16 - tw) / 3, 7}, {(100 - 16 - tw) / 3 * 2 + 16, (30 - th + 1) / 2}},
        {blGlyphRight, 3, -1, {100 - 3 - 16, 7}, {100 - 3 - 16 - (100 - 3 - 16 - tw) / 2 - tw, (30 - th + 1) / 2}},
        {blGlyphTop, 2, 4, {(100 - 16 + 1) / 2, 2}, {(100 - tw + 1) / 2, 22}},
        {blGlyphBottom, 2, 4, {(100 - 16 + 1) / 2, 30 - 2 - 16}, {(100 - tw + 1) / 2, 30 - 2 - 16 - 4 - th}},
    };
    for (const Case& c : cases) {
        // A strip of two 16 x 16 images, pressed offset (1, 1), client rectangle at (5, 6).
        CalcButtonLayout(cv, qx::Bounds(5, 6, 100, 30), QPoint(1, 1), QSize(32, 16), 2, "Go", c.margin, c.spacing,
                         c.layout, g, t);
        EXPECT_EQ(g, c.glyph + QPoint(6, 7)) << c.layout;
        EXPECT_EQ(QPoint(t.Left, t.Top), c.text + QPoint(6, 7)) << c.layout;
        EXPECT_EQ(QSize(t.Width(), t.Height()), QSize(tw, th));
    }
}

TEST(FlatDrawing, AcceleratorText)
{
    EXPECT_EQ(FlatDisplayText("&Save && go"), "Save & go");
    EXPECT_EQ(FlatAccelChar("&Save && go"), QChar('s'));
    EXPECT_EQ(FlatAccelChar("a && b"), QChar());
}

TEST(ClockTimer, TicksOnTheProgramClock)
{
    qx::FakeClock clk;
    qx::ScopedClock use(&clk);
    TClockTimer t(500);
    int ticks = 0;
    t.OnTimer = [&] {
        ++ticks;
        t.SetInterval(50);
    };
    EXPECT_FALSE(t.poll()); // disabled
    t.start();
    clk.advance(499'000);
    EXPECT_FALSE(t.poll());
    clk.advance(1'000);
    EXPECT_TRUE(t.poll());
    EXPECT_EQ(ticks, 1);
    clk.advance(49'000);
    EXPECT_FALSE(t.poll());
    clk.advance(1'000);
    EXPECT_TRUE(t.poll());
    EXPECT_EQ(ticks, 2);
    t.stop();
    clk.advance(1'000'000);
    EXPECT_FALSE(t.poll());

    TClockTimer zero(0);
    zero.start();
    clk.advance(1'000'000);
    EXPECT_FALSE(zero.poll()); // an interval of 0 never ticks
}
