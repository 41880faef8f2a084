// Scope and waterfall: axis mapping and ranges, zoom history and tool buttons, cursor events,
// decimation, the waterfall's line store and levels, and grabbed pictures.
#include "qx_slscope.h"
#include "qx_slwaterfall.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPixmap>
#include <QToolButton>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <vector>

using namespace qx;

namespace {

void mouse(QWidget& w, QEvent::Type t, QPoint p, Qt::MouseButton b, Qt::MouseButtons held)
{
    QMouseEvent e(t, QPointF(p), w.mapToGlobal(QPointF(p)), b, held, Qt::NoModifier);
    QApplication::sendEvent(&w, &e);
}

void drag(QWidget& w, QPoint from, QPoint to)
{
    mouse(w, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    mouse(w, QEvent::MouseMove, (from + to) / 2, Qt::NoButton, Qt::LeftButton);
    mouse(w, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
    mouse(w, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
}

// A plain scope: no title, tool bar, legend or grid, fixed axes.
void plain(TSLScope& s, int w = 400, int h = 300)
{
    s.resize(w, h);
    s.ToolBar.Visible = false;
    s.Legend.Visible = false;
    s.XAxis.MajorGridLines.Visible = false;
    s.YAxis.MajorGridLines.Visible = false;
    s.XAxis.ZeroLine.Visible = false;
    s.YAxis.ZeroLine.Visible = false;
    s.MouseHitPoint.Enabled = false;
    s.RefreshInterval = 0;
    s.XAxis.SetFixedRange(0, 100);
    s.YAxis.SetFixedRange(-1, 1);
}

QColor at(const QImage& img, double x, double y) { return img.pixelColor(int(std::lround(x)), int(std::lround(y))); }

} // namespace

TEST(Scope, PixelValueMappingNormalAndReversed)
{
    struct Case {
        bool xrev, yrev;
    };
    for (const Case c : {Case{false, false}, Case{true, false}, Case{false, true}, Case{true, true}}) {
        TSLScope s;
        plain(s);
        s.XAxis.Reversed = c.xrev;
        s.YAxis.Reversed = c.yrev;
        const QRect pr = s.plotRect();
        ASSERT_GT(pr.width(), 100);
        EXPECT_DOUBLE_EQ(s.XAxis.ValueToPixel(0), c.xrev ? pr.right() : pr.left());
        EXPECT_DOUBLE_EQ(s.XAxis.ValueToPixel(100), c.xrev ? pr.left() : pr.right());
        EXPECT_DOUBLE_EQ(s.YAxis.ValueToPixel(-1), c.yrev ? pr.top() : pr.bottom());
        EXPECT_DOUBLE_EQ(s.YAxis.ValueToPixel(1), c.yrev ? pr.bottom() : pr.top());
        for (double v : {-3.0, 12.5, 50.0, 99.0})
            EXPECT_NEAR(s.XAxis.PixelToValue(s.XAxis.ValueToPixel(v)), v, 1e-9);
        for (double v : {-0.75, 0.0, 0.3})
            EXPECT_NEAR(s.YAxis.PixelToValue(s.YAxis.ValueToPixel(v)), v, 1e-9);
        // Middle pixel is the middle value whatever the direction.
        EXPECT_NEAR(s.XAxis.PixelToValue((pr.left() + pr.right()) / 2.0), 50.0, 1e-9);
    }
}

TEST(Scope, AutomaticAndFixedRanges)
{
    TSLScope s;
    plain(s);
    std::vector<float> x{10, 12, 20}, y{-3, 5, 1};
    TSLScopeChannel& ch = s.Channels.Add();
    ch.Data.SetXYData(x.data(), y.data(), 3);

    struct Case {
        bool autoscaling, minAuto, maxAuto;
        double lo, hi;
    };
    const Case cases[] = {
        {false, false, false, -1, 1},    // fixed
        {false, true, false, -3, 1},     // automatic minimum only
        {false, false, true, -1, 5},     // automatic maximum only
        {false, true, true, -3, 5},      // both limits from the data
        {true, false, false, -3.8, 5.8}, // autoscaling with 10 % space below and above
    };
    s.YAxis.AutoScaling.SpaceAbove = 10.0;
    s.YAxis.AutoScaling.SpaceBelow = 10.0;
    for (const Case& c : cases) {
        s.YAxis.AutoScaling.Enabled = c.autoscaling;
        s.YAxis.Min.AutoScale = c.minAuto;
        s.YAxis.Max.AutoScale = c.maxAuto;
        EXPECT_NEAR(s.YAxis.CurrentMin(), c.lo, 1e-9);
        EXPECT_NEAR(s.YAxis.CurrentMax(), c.hi, 1e-9);
        EXPECT_NEAR(s.YAxis.Min.DataValue, c.lo, 1e-9);
    }
    // Hidden channels do not count; without data the configured values hold.
    s.XAxis.Min.AutoScale = true;
    s.XAxis.Max.AutoScale = true;
    EXPECT_DOUBLE_EQ(s.XAxis.CurrentMin(), 10);
    EXPECT_DOUBLE_EQ(s.XAxis.CurrentMax(), 20);
    ch.Visible = false;
    EXPECT_DOUBLE_EQ(s.XAxis.CurrentMin(), 0);
    EXPECT_DOUBLE_EQ(s.XAxis.CurrentMax(), 100);
    // Data beyond the size limit are cut; the kept points read back.
    s.SizeLimit = 2;
    ch.Data.SetXYData(x.data(), y.data(), 3);
    ASSERT_EQ(ch.Data.Count(), 2);
    EXPECT_FLOAT_EQ(ch.Data.X(1), 12);
    EXPECT_FLOAT_EQ(ch.Data.Y(1), 5);
    ch.Data.SetXYData(nullptr, y.data(), 3);
    EXPECT_EQ(ch.Data.Count(), 0);
    EXPECT_THROW(s.Channels[5], std::out_of_range);
}

TEST(Scope, ZoomHistoryAndZoomChangedEvent)
{
    TSLScope s;
    plain(s);
    int events = 0;
    s.OnZoomChanged = [&](Component* sender) {
        EXPECT_EQ(sender, static_cast<Component*>(&s));
        ++events;
    };
    s.ToolBar.Buttons.ZoomIn.Click();
    EXPECT_EQ(events, 1);
    EXPECT_DOUBLE_EQ(s.XAxis.CurrentMin(), 25);
    EXPECT_DOUBLE_EQ(s.XAxis.CurrentMax(), 75);
    EXPECT_DOUBLE_EQ(s.YAxis.CurrentMax(), 0.5);

    // Mouse zoom: a rectangle over x 30..50 and y -0.25..0 of the zoomed view.
    const QPoint a(int(s.XAxis.ValueToPixel(30)), int(s.YAxis.ValueToPixel(0)));
    const QPoint b(int(s.XAxis.ValueToPixel(50)), int(s.YAxis.ValueToPixel(-0.25)));
    drag(s, a, b);
    EXPECT_EQ(events, 2);
    EXPECT_NEAR(s.XAxis.CurrentMin(), 30, 0.2);
    EXPECT_NEAR(s.XAxis.CurrentMax(), 50, 0.2);
    EXPECT_NEAR(s.YAxis.CurrentMin(), -0.25, 0.01);
    EXPECT_EQ(s.zoomHistoryCount(), 3);

    s.ToolBar.Buttons.ZoomPrevious.Click();
    EXPECT_EQ(events, 3);
    EXPECT_DOUBLE_EQ(s.XAxis.CurrentMin(), 25);
    s.ToolBar.Buttons.ZoomPrevious.Click();
    EXPECT_FALSE(s.XAxis.Zoomed());
    s.ToolBar.Buttons.ZoomPrevious.Click(); // at the start: nothing changes, no event
    EXPECT_EQ(events, 4);
    s.ToolBar.Buttons.ZoomNext.Click();
    EXPECT_DOUBLE_EQ(s.XAxis.CurrentMax(), 75);
    s.ToolBar.Buttons.ZoomOff.Click();
    EXPECT_FALSE(s.XAxis.Zoomed());
    EXPECT_FALSE(s.YAxis.Zoomed());
    EXPECT_EQ(events, 6);
    // Back from "off" returns to the zoom before it; a new zoom drops the forward entries.
    s.ZoomPrevious();
    EXPECT_DOUBLE_EQ(s.XAxis.CurrentMax(), 75);
    s.ZoomOut();
    EXPECT_EQ(s.zoomHistoryIndex(), s.zoomHistoryCount() - 1);
    EXPECT_EQ(events, 6); // zoom from code fires no event

    // A tiny drag is no zoom.
    const int before = s.zoomHistoryCount();
    drag(s, a, a + QPoint(1, 1));
    EXPECT_EQ(s.zoomHistoryCount(), before);
    EXPECT_EQ(events, 6);
}

TEST(Scope, ToolButtonsFromCode)
{
    TSLScope s;
    plain(s);
    std::vector<QString> log;
    int hookCalls = 0;
    setSLPictureSaveHook([&](Component* d, const QImage& img) {
        EXPECT_EQ(d, static_cast<Component*>(&s));
        EXPECT_EQ(img.size(), s.size());
        ++hookCalls;
        log.push_back("hook");
    });
    setSLPrintHook([&](Component*, const QImage&) { log.push_back("print"); });

    bool handle = true;
    s.ToolBar.Buttons.Save.OnClick = [&](Component*, bool& Handled) {
        log.push_back("save");
        Handled = handle;
    };
    s.ToolBar.Buttons.Save.Click();
    EXPECT_EQ(hookCalls, 0);
    handle = false;
    s.ToolBar.Buttons.Save.Click();
    EXPECT_EQ(hookCalls, 1);
    s.ToolBar.Buttons.Print.Click(); // no handler: the hook prints
    EXPECT_EQ(log, (std::vector<QString>{"save", "save", "hook", "print"}));

    // OnClick of a zoom button runs after its action.
    double seen = 0;
    s.ToolBar.Buttons.ZoomIn.OnClick = [&](Component*) { seen = s.XAxis.CurrentMax(); };
    s.ToolBar.Buttons.ZoomIn.Click();
    EXPECT_DOUBLE_EQ(seen, 75);
    // Axis tool bar: zoom off of X only.
    int xoff = 0;
    s.XAxis.ToolBar.Buttons.ZoomOff.OnClick = [&](Component*) { ++xoff; };
    s.XAxis.ToolBar.Buttons.ZoomOff.Click();
    EXPECT_EQ(xoff, 1);
    EXPECT_FALSE(s.XAxis.Zoomed());
    EXPECT_TRUE(s.YAxis.Zoomed());
    s.YAxis.ToolBar.Buttons.ZoomOut.Click();
    EXPECT_DOUBLE_EQ(s.YAxis.CurrentMax(), 1.0);
    // Mode buttons.
    s.ToolBar.Buttons.ZoomMode.Click();
    EXPECT_EQ(s.MouseZoom.Mode(), zmX);
    s.ToolBar.Buttons.XYZoomOn.Click();
    EXPECT_EQ(s.MouseZoom.Mode(), zmXY);
    setSLPictureSaveHook({});
    setSLPrintHook({});
}

TEST(Scope, CursorDragFiresEventCodeMoveDoesNot)
{
    TSLScope s;
    plain(s);
    TSLCursor& c = s.Cursors.Add();
    c.Kind = ckVertical;
    int events = 0;
    s.OnCursorsPositionChange = [&](Component*) { ++events; };
    c.Position.X = 40;
    c.Position.Y = 0.5;
    EXPECT_EQ(events, 0);

    const int y = int(s.YAxis.ValueToPixel(0));
    const QPoint from(int(std::lround(s.XAxis.ValueToPixel(40))), y);
    const QPoint to(int(std::lround(s.XAxis.ValueToPixel(70))), y);
    drag(s, from, to);
    EXPECT_GE(events, 1);
    EXPECT_NEAR(c.Position.X, 70, 0.5);
    EXPECT_DOUBLE_EQ(c.Position.Y, 0.5); // a vertical cursor keeps its Y
    EXPECT_FALSE(s.XAxis.Zoomed());      // grabbing a cursor is no zoom

    // Mouse down reports button and shift state, a double click with ssDouble.
    std::vector<int> shifts;
    s.OnMouseDown = [&](Component*, TMouseButton b, int shift, int, int) {
        EXPECT_EQ(b, mbRight);
        shifts.push_back(shift);
    };
    mouse(s, QEvent::MouseButtonPress, QPoint(200, 150), Qt::RightButton, Qt::RightButton);
    mouse(s, QEvent::MouseButtonDblClick, QPoint(200, 150), Qt::RightButton, Qt::RightButton);
    ASSERT_EQ(shifts.size(), 2u);
    EXPECT_TRUE(shifts[0] & ssRight);
    EXPECT_FALSE(shifts[0] & ssDouble);
    EXPECT_TRUE(shifts[1] & ssDouble);
}

TEST(Scope, DecimationKeepsEveryColumnsExtremes)
{
    TSLScope s;
    plain(s, 1200, 400);
    s.XAxis.SetFixedRange(0, 16383);
    s.YAxis.SetFixedRange(-2, 2);
    constexpr int n = 16384;
    std::vector<float> x(n), y(n, 0.f);
    for (int i = 0; i < n; ++i)
        x[std::size_t(i)] = float(i);
    y[7777] = 1.5f;   // one sample up
    y[12001] = -1.5f; // one sample down
    TSLScopeChannel& ch = s.Channels.Add();
    ch.Color = clRed;
    ch.Data.SetXYData(x.data(), y.data(), n);
    const QImage img = s.Picture();
    const QColor red = toQColor(clRed);
    for (auto [i, v] : {std::pair{7777, 1.5}, std::pair{12001, -1.5}}) {
        const double px = s.XAxis.ValueToPixel(i), py = s.YAxis.ValueToPixel(v);
        EXPECT_EQ(at(img, px, py), red) << "spike at " << i;
        EXPECT_EQ(at(img, px, (py + s.YAxis.ValueToPixel(0)) / 2), red);
    }
    // Elsewhere the trace is the zero line only.
    EXPECT_EQ(at(img, s.XAxis.ValueToPixel(3000), s.YAxis.ValueToPixel(0)), red);
    EXPECT_NE(at(img, s.XAxis.ValueToPixel(3000), s.YAxis.ValueToPixel(1.5)), red);
}

// At a scale factor of 2 the trace and the grid are drawn in device pixels: a sloped trace's
// edges step by one device pixel, not in blocks of 2x2 (a picture drawn at 1x and scaled up).
TEST(Scope, DrawnAtTheDevicePixelRatio)
{
    TSLScope s;
    plain(s, 300, 200);
    s.SetColor(clWhite);
    s.XAxis.MajorGridLines.Visible = true;
    s.XAxis.MajorGridLines.Color = clBlue;
    std::vector<float> x(301), y(301);
    for (int i = 0; i <= 300; ++i) {
        x[std::size_t(i)] = float(i) / 3.f;
        y[std::size_t(i)] = float(std::sin(i / 30.0));
    }
    TSLScopeChannel& ch = s.Channels.Add();
    ch.Color = clRed;
    ch.Data.SetXYData(x.data(), y.data(), 301);
    QPixmap pm(s.size() * 2);
    pm.setDevicePixelRatio(2);
    pm.fill(Qt::white);
    s.render(&pm);
    const QImage img = pm.toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(img.size(), s.size() * 2);
    // Of the 2x2 blocks (at the grid's offset ox, oy) that hold some of a colour, the share that
    // holds it only in part; a picture scaled up from 1x has an offset where none does.
    const auto split = [&img](QRgb c) {
        double least = 1;
        for (int o = 0; o < 4; ++o) {
            int some = 0, part = 0;
            for (int by = o / 2; by + 1 < img.height(); by += 2)
                for (int bx = o % 2; bx + 1 < img.width(); bx += 2) {
                    int n = 0;
                    for (int k = 0; k < 4; ++k)
                        n += (img.pixel(bx + k % 2, by + k / 2) | 0xFF000000u) == c;
                    some += n > 0;
                    part += n > 0 && n < 4;
                }
            least = std::min(least, some ? double(part) / some : 0.0);
        }
        return least;
    };
    EXPECT_GT(split(toQColor(clRed).rgb()), 0.25) << "the trace is drawn in blocks of 2x2 pixels";
    EXPECT_GT(split(toQColor(clBlue).rgb()), 0.9) << "the grid lines are drawn 2 pixels wide";
}

TEST(Scope, PictureOfTwoChannelsAndCursors)
{
    TSLScope s;
    plain(s);
    s.SetColor(clWhite);
    std::vector<float> x{0, 100}, y0{0.5f, 0.5f}, y1{-0.5f, -0.5f};
    TSLScopeChannel& a = s.Channels.Add();
    a.Color = clRed;
    a.Data.SetXYData(x.data(), y0.data(), 2);
    TSLScopeChannel& b = s.Channels.Add();
    b.Color = clBlue;
    b.Data.SetXYData(x.data(), y1.data(), 2);
    TSLCursor& c0 = s.Cursors.Add();
    c0.Color = clLime;
    c0.Kind = ckVertical;
    c0.Position.X = 25;
    TSLCursor& c1 = s.Cursors.Add();
    c1.Color = clFuchsia;
    c1.Kind = ckHorizontal;
    c1.Position.Y = 0.0;
    // A link selection between two more cursors lies under the traces.
    TSLCursor& c2 = s.Cursors.Add();
    c2.Visible = false;
    c2.Position.X = 60;
    TSLCursor& c3 = s.Cursors.Add();
    c3.Visible = false;
    c3.Position.X = 80;
    TSLCursorLink& k = s.CursorLinks.Add();
    k.BeginCursor = 2;
    k.EndCursor = 3;
    k.MeasureLine.Visible = false;
    k.Selection.Visible = true;
    k.Selection.Color = TColor(0xC8C8FF);

    const QImage img = s.Picture();
    auto px = [&](double v) { return s.XAxis.ValueToPixel(v); };
    auto py = [&](double v) { return s.YAxis.ValueToPixel(v); };
    EXPECT_EQ(at(img, px(10), py(0.5)), toQColor(clRed));
    EXPECT_EQ(at(img, px(10), py(-0.5)), toQColor(clBlue));
    EXPECT_EQ(at(img, px(25), py(0.8)), toQColor(clLime));
    EXPECT_EQ(at(img, px(10), py(0.0)), toQColor(clFuchsia));
    EXPECT_EQ(at(img, px(70), py(0.8)), QColor(0xFF, 0xC8, 0xC8));
    EXPECT_EQ(at(img, px(70), py(0.5)), toQColor(clRed)); // trace over the selection
    EXPECT_EQ(at(img, px(40), py(0.8)), toQColor(clWhite));
    // Reversed Y puts channel 0 below channel 1.
    s.YAxis.Reversed = true;
    const QImage rev = s.Picture();
    EXPECT_EQ(at(rev, px(10), py(0.5)), toQColor(clRed));
    EXPECT_GT(py(0.5), py(-0.5));
}

TEST(Scope, PublishedForTheSerializer)
{
    TSLScope s;
    s.Channels.Add();
    EXPECT_EQ(s.ClassName(), QString("TSLScope"));
    ASSERT_NE(s.findProp("XAxis"), nullptr);
    auto* xa = std::get<Persistent*>(s.getProp("XAxis"));
    auto* mn = std::get<Persistent*>(xa->getProp("Min"));
    ASSERT_TRUE(mn->setProp("Value", PropValue(2.5)));
    EXPECT_DOUBLE_EQ(s.XAxis.Min.Value, 2.5);
    auto* chans = dynamic_cast<Collection*>(std::get<Persistent*>(s.getProp("Channels")));
    ASSERT_NE(chans, nullptr);
    ASSERT_EQ(chans->Count(), 1);
    EXPECT_TRUE(chans->Items(0)->setPropText("Name", "HF"));
    EXPECT_EQ(s.Channels[0].Name(), QString("HF"));
    EXPECT_TRUE(chans->Items(0)->setPropText("Color", "clLime"));
    EXPECT_EQ(s.Channels[0].Color(), clLime);
    EXPECT_NE(s.findProp("RefreshInterval"), nullptr);
    EXPECT_NE(s.findProp("Width"), nullptr); // the control's own
}

// The legend names the curves shown: a channel shown without name and without points (one
// that carries no data) adds no empty legend line; once named, it gets its line.
TEST(Scope, LegendLeavesOutUnnamedEmptyChannels)
{
    TSLScope s;
    plain(s);
    s.Legend.Visible = true;
    const float x[2] = {0, 100}, y[2] = {0, 0.5f};
    TSLScopeChannel& a = s.Channels.Add();
    a.Name = QStringLiteral("FFT");
    a.Data.SetXYData(x, y, 2);
    TSLScopeChannel& empty = s.Channels.Add();
    empty.Color = clLime;
    empty.Visible = false;
    const QImage without = s.Picture();
    empty.Visible = true;
    EXPECT_EQ(s.Picture(), without);
    empty.Name = QStringLiteral("gate filter");
    EXPECT_NE(s.Picture(), without);
}

TEST(Scope, TooLowForItsYLabelOrZoomButtonsSaysByHowMuch)
{
    // With and without the Y axis' zoom buttons, a long label or none: grown by the pixels it
    // lacks, the display shows the label whole and the buttons beside its plot.
    const struct {
        bool buttons;
        const char* label;
    } cases[] = {{true, "Amplitude [V]"}, {false, "Amplitude [V]"}, {true, ""}};
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << k.buttons << " '" << k.label << "'");
        TSLScope s;
        plain(s, 200, 60);
        s.YAxis.ToolBar.Visible = k.buttons;
        s.YAxis.AxisLabel.Text = QString::fromUtf8(k.label);
        const int missing = s.MissingHeight();
        EXPECT_GT(missing, 0);
        s.resize(200, 60 + missing);
        EXPECT_EQ(s.MissingHeight(), 0);
        EXPECT_EQ(s.YAxisLabelShown(), s.YAxis.AxisLabel.Text());
        if (k.buttons) {
            EXPECT_GE(s.plotRect().height(), 3 * 16);
        }
    }
}

// The contrast by which each shown tool button's caption stands out in a picture of `frame`:
// the colour standing out most (at least two pixels) against the commonest one of its area.
std::map<QString, double> toolCaptions(QWidget& frame)
{
    QCoreApplication::processEvents(); // the buttons' layout
    const QImage img = frame.grab().toImage();
    std::map<QString, double> out;
    for (const QToolButton* b : frame.findChildren<QToolButton*>()) {
        if (!b->isVisibleTo(&frame))
            continue;
        const QRect r = QRect(b->mapTo(&frame, QPoint(0, 0)), b->size()).intersected(img.rect());
        std::map<QRgb, int> count;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                ++count[img.pixel(x, y) | 0xFF000000u];
        if (count.empty())
            continue;
        const QRgb bg = std::max_element(count.begin(), count.end(), [](const auto& a, const auto& c) {
                            return a.second < c.second;
                        })->first;
        double best = 1;
        for (const auto& [c, n] : count)
            if (n >= 2)
                best = std::max(best, contrastRatio(QColor(c), QColor(bg)));
        out[b->toolTip()] = best;
    }
    return out;
}

// A run locks the diagram frames it must not be touched through: the scope's and the
// waterfall's tool bars then draw locked, their captions still reading (4.5:1) but standing out
// by much less than unlocked, on the Dark and the Bright scheme's background and on a user's own.
TEST(Display, ToolBarsUnderALockedFrameDrawLocked)
{
    const struct {
        const char* scheme;
        TColor background;
    } schemes[] = {{"Dark", TColor(0x333333)}, {"Bright", clWhite}, {"navy", TColor(0x800000)}};
    const std::function<TSLDisplay*(QWidget*)> displays[] = {
        [](QWidget* p) { return new TSLScope(nullptr, p); },
        [](QWidget* p) { return new TSLWaterfall(nullptr, p); },
    };
    for (const auto& k : schemes) {
        for (const auto& make : displays) {
            QWidget frame;
            frame.resize(520, 300);
            TSLDisplay* d = make(&frame);
            SCOPED_TRACE(testing::Message() << k.scheme << " " << d->metaObject()->className());
            d->resize(520, 300);
            d->SetColor(k.background);
            const std::map<QString, double> enabled = toolCaptions(frame);
            ASSERT_GE(enabled.size(), 10u); // the main tool bar and both axes' buttons
            frame.setEnabled(false);
            const std::map<QString, double> locked = toolCaptions(frame);
            ASSERT_EQ(locked.size(), enabled.size());
            for (const auto& [name, contrast] : locked) {
                SCOPED_TRACE(name.toStdString());
                EXPECT_GE(contrast, 4.5);
                EXPECT_LT(contrast, 0.6 * enabled.at(name)) << "unlocked " << enabled.at(name);
            }
            frame.setEnabled(true);
            EXPECT_EQ(toolCaptions(frame), enabled);
        }
    }
}

// ---- waterfall ----

TEST(Waterfall, ScrollOutBeyondTheSampleCount)
{
    TSLWaterfall w;
    w.XAxis.SampleCount = 3;
    for (int j = 0; j < 5; ++j) {
        std::vector<float> v(4, float(j));
        ASSERT_TRUE(w.AddLine(v.data(), 4));
    }
    ASSERT_EQ(w.LineCount(), 3);
    EXPECT_FLOAT_EQ(w.Value(0, 0), 2.f); // lines 0 and 1 scrolled out
    EXPECT_FLOAT_EQ(w.Value(2, 3), 4.f);
    EXPECT_THROW(w.Value(0, 4), std::out_of_range);
    // Widening keeps the lines, narrowing keeps the newest.
    w.XAxis.SampleCount = 10;
    EXPECT_EQ(w.LineCount(), 3);
    EXPECT_FLOAT_EQ(w.Value(0, 0), 2.f);
    w.XAxis.SampleCount = 2;
    EXPECT_EQ(w.LineCount(), 2);
    EXPECT_FLOAT_EQ(w.Value(0, 0), 3.f);
    // Limits of the store.
    w.XAxis.SampleCount = 100000;
    EXPECT_EQ(w.XAxis.SampleCount(), TSLWaterfall::MaxLines);
    std::vector<float> big(TSLWaterfall::MaxLineLength + 10, 1.f);
    ASSERT_TRUE(w.AddLine(big.data(), int(big.size())));
    EXPECT_EQ(w.LineLength(w.LineCount() - 1), TSLWaterfall::MaxLineLength);
    EXPECT_FALSE(w.AddLine(nullptr, 3));
    EXPECT_FALSE(w.AddLine(big.data(), 0));
    w.Clear();
    EXPECT_EQ(w.LineCount(), 0);
}

// The depth axis and the automatic level range follow the lines held: when the line with the
// longest column or an extreme value scrolls out, the next picture no longer counts it.
TEST(Waterfall, AxisAndLevelsFollowTheLinesHeld)
{
    TSLWaterfall w;
    w.XAxis.SampleCount = 3;
    w.Levels.Axis.AutoScale = true;
    struct Line {
        int len;
        float lo, hi;
    };
    const Line lines[] = {{8, -5.f, 1.f}, {4, 0.f, 9.f}, {4, 0.f, 2.f}, {6, 1.f, 2.f}, {4, 1.f, 3.f}, {4, 1.f, 3.f}};
    struct Want {
        double rows, lo, hi;
    };
    const Want want[] = {{8, -5, 1}, {8, -5, 9}, {8, -5, 9}, {6, 0, 9}, {6, 0, 3}, {6, 1, 3}};
    for (int k = 0; k < 6; ++k) {
        std::vector<float> v(std::size_t(lines[k].len), lines[k].lo);
        v.back() = lines[k].hi;
        v.front() = std::numeric_limits<float>::quiet_NaN(); // no value in the level range
        v[1] = lines[k].lo;
        ASSERT_TRUE(w.AddLine(v.data(), lines[k].len));
        double lo = 0, hi = 0;
        w.levelRange(lo, hi);
        EXPECT_DOUBLE_EQ(w.YAxis.CurrentMax(), want[k].rows) << "after line " << k;
        EXPECT_DOUBLE_EQ(lo, want[k].lo) << "after line " << k;
        EXPECT_DOUBLE_EQ(hi, want[k].hi) << "after line " << k;
    }
    w.Clear();
    std::vector<float> one(3, 7.f);
    w.AddLine(one.data(), 3);
    double lo = 0, hi = 0;
    w.levelRange(lo, hi);
    EXPECT_DOUBLE_EQ(w.YAxis.CurrentMax(), 3.0);
    EXPECT_DOUBLE_EQ(lo, 7.0);
    EXPECT_DOUBLE_EQ(hi, 7.0);
}

// The automatic level range is the line's smallest and largest finite value, wherever in the
// line they and the values that are not finite lie, and a zero extreme has the sign of the
// line's first zero.
TEST(Waterfall, LevelRangeIsTheFiniteExtremes)
{
    constexpr float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* what;
        int len;
        float fill; // every value not set below; 1, 2, 3 ... when NaN
        std::vector<std::pair<int, float>> set;
        double lo, hi;
        bool loNegative, hiNegative;
    };
    const Case cases[] = {
        {"extremes among not finite", 37, nan, {{5, nan}, {12, inf}, {20, -inf}, {36, -50.f}}, -50, 36, true, false},
        {"only the last value finite", 9, -inf, {{0, nan}, {3, inf}, {8, 3.f}}, 3, 3, false, false},
        {"largest first, smallest inside", 23, 2.f, {{0, 9.f}, {6, -1.f}, {7, nan}}, -1, 9, true, false},
        {"negative zero first", 12, 0.f, {{0, -0.f}, {7, 5.f}}, 0, 5, true, false},
        {"positive zero first", 12, -0.f, {{0, 0.f}, {11, -3.f}}, -3, 0, true, false},
        {"NaN inside, infinities at the end",
         45,
         nan,
         {{3, nan}, {20, nan}, {43, inf}, {44, -inf}},
         1,
         43,
         false,
         false},
    };
    for (const Case& c : cases) {
        std::vector<float> v(std::size_t(c.len));
        for (int i = 0; i < c.len; ++i)
            v[std::size_t(i)] = std::isnan(c.fill) ? float(i + 1) : c.fill;
        for (const auto& [i, x] : c.set)
            v[std::size_t(i)] = x;
        TSLWaterfall w;
        w.Levels.Axis.AutoScale = true;
        ASSERT_TRUE(w.AddLine(v.data(), c.len)) << c.what;
        double lo = 0, hi = 0;
        w.levelRange(lo, hi);
        EXPECT_DOUBLE_EQ(lo, c.lo) << c.what;
        EXPECT_DOUBLE_EQ(hi, c.hi) << c.what;
        EXPECT_EQ(std::signbit(lo), c.loNegative) << c.what;
        EXPECT_EQ(std::signbit(hi), c.hiNegative) << c.what;
    }
}

TEST(Waterfall, SampleILiesAtRowIPlusOne)
{
    TSLWaterfall w;
    w.resize(300, 240);
    w.ToolBar.Visible = false;
    w.Legend.Visible = false;
    w.Levels.View.Visible = false;
    w.XAxis.SampleCount = 4;
    w.Levels.Gray = true;
    w.Levels.Axis.AutoScale = false;
    w.Levels.Axis.Min = 0.0;
    w.Levels.Axis.Max = 9.0;
    std::vector<float> v(10);
    for (int i = 0; i < 10; ++i)
        v[std::size_t(i)] = float(i);
    for (int j = 0; j < 4; ++j)
        w.AddLine(v.data(), 10);
    EXPECT_DOUBLE_EQ(w.YAxis.CurrentMin(), 1.0);
    EXPECT_DOUBLE_EQ(w.YAxis.CurrentMax(), 10.0);
    EXPECT_DOUBLE_EQ(w.XAxis.CurrentMin(), 0.0);
    EXPECT_DOUBLE_EQ(w.XAxis.CurrentMax(), 3.0);
    const QImage img = w.Picture();
    for (int i : {0, 4, 9}) {
        const QColor c = at(img, w.XAxis.ValueToPixel(1), w.YAxis.ValueToPixel(i + 1));
        EXPECT_EQ(c, toQColor(w.levelColor(i))) << "sample " << i;
    }
    EXPECT_EQ(at(img, w.XAxis.ValueToPixel(1), w.YAxis.ValueToPixel(1)), QColor(Qt::black));
    EXPECT_EQ(at(img, w.XAxis.ValueToPixel(1), w.YAxis.ValueToPixel(10)), QColor(Qt::white));
}

TEST(Waterfall, LevelGradients)
{
    TSLWaterfall w;
    w.Levels.Axis.AutoScale = false;
    w.Levels.Axis.Min = 0.0;
    w.Levels.Axis.Max = 100.0;
    struct Case {
        bool gray, inverted;
        TColor lo, mid, hi;
    };
    // The frames' level lists: grey two levels, colour four levels (mid lies between lime and yellow).
    const Case cases[] = {
        {true, false, clBlack, TColor(0x808080), clWhite},
        {true, true, clWhite, TColor(0x808080), clBlack},
        {false, false, clBlue, TColor(0x00FF80), clRed},
        {false, true, clRed, TColor(0x00FF80), clBlue},
    };
    for (const Case& c : cases) {
        w.Levels.Gray = false;
        w.Levels.Colors.Clear();
        if (c.gray) {
            w.Levels.Colors.Add(c.inverted ? clWhite : clBlack);
            w.Levels.Colors.Add(c.inverted ? clBlack : clWhite);
        } else if (!c.inverted) {
            for (TColor k : {clBlue, clLime, clYellow, clRed})
                w.Levels.Colors.Add(k);
        } else {
            for (TColor k : {clRed, clYellow, clLime, clBlue})
                w.Levels.Colors.Add(k);
        }
        EXPECT_EQ(w.levelColor(0), c.lo);
        EXPECT_EQ(w.levelColor(100), c.hi);
        EXPECT_EQ(w.levelColor(-50), c.lo); // clamped
        EXPECT_EQ(w.levelColor(500), c.hi);
        const QColor m = toQColor(w.levelColor(50)), e = toQColor(c.mid);
        EXPECT_NEAR(m.red(), e.red(), 2);
        EXPECT_NEAR(m.green(), e.green(), 2);
        EXPECT_NEAR(m.blue(), e.blue(), 2);
    }
    // Automatic levels follow the data; reading Min/Max gives the range in use.
    w.Levels.Axis.AutoScale = true;
    std::vector<float> v{-2.f, 3.f, NAN};
    w.AddLine(v.data(), 3);
    EXPECT_DOUBLE_EQ(w.Levels.Axis.Min, -2.0);
    EXPECT_DOUBLE_EQ(w.Levels.Axis.Max, 3.0);
    w.Levels.Axis.AutoScale = false;
    EXPECT_DOUBLE_EQ(w.Levels.Axis.Max, 100.0);
}

TEST(Waterfall, PictureOfColumns)
{
    TSLWaterfall w;
    w.resize(320, 240);
    w.ToolBar.Visible = false;
    w.Legend.Visible = false;
    w.XAxis.SampleCount = 4;
    w.Levels.Axis.AutoScale = false;
    w.Levels.Axis.Min = 0.0;
    w.Levels.Axis.Max = 3.0;
    for (TColor k : {clBlue, clLime, clYellow, clRed})
        w.Levels.Colors.Add(k);
    w.Cursors[0].Visible = true;
    w.Cursors[0].Color = clFuchsia;
    w.Cursors[0].Position.X = 1.5;
    w.Cursors[0].Position.Y = 2.5;
    for (int j = 0; j < 3; ++j) { // three of four columns filled
        std::vector<float> v(5, float(j));
        w.AddLine(v.data(), 5);
    }
    const QImage img = w.Picture();
    auto px = [&](double v) { return w.XAxis.ValueToPixel(v); };
    auto py = [&](double v) { return w.YAxis.ValueToPixel(v); };
    EXPECT_EQ(at(img, px(0), py(4)), toQColor(clBlue));
    EXPECT_EQ(at(img, px(1), py(4)), toQColor(clLime));
    EXPECT_EQ(at(img, px(2), py(4)), toQColor(clYellow));
    EXPECT_EQ(at(img, px(3), py(4)), toQColor(w.Color())); // empty column
    EXPECT_EQ(at(img, px(1.5), py(4.5)), toQColor(clFuchsia));
    EXPECT_EQ(at(img, px(0.3), py(2.5)), toQColor(clFuchsia));
    // The level bar shows the highest level at its top.
    const QRect pr = w.plotRect();
    EXPECT_GT(w.Levels.View.Width, 20);
    EXPECT_EQ(img.pixelColor(pr.right() + 10, pr.top()), toQColor(clRed));
    EXPECT_EQ(img.pixelColor(pr.right() + 10, pr.bottom()), toQColor(clBlue));
    // One more column scrolls the first out: the blue column is gone.
    std::vector<float> v(5, 3.f);
    w.AddLine(v.data(), 5);
    w.AddLine(v.data(), 5);
    const QImage img2 = w.Picture();
    EXPECT_EQ(at(img2, px(0), py(4)), toQColor(clLime));
    EXPECT_EQ(at(img2, px(3), py(4)), toQColor(clRed));
}

// Every pixel of the plot shows the colour of the value the mouse reports under it, the
// background where no value lies or the value is not a number: lines as columns and as rows,
// fewer and more lines than pixels, a store that has wrapped, lines of different lengths, a
// zoomed depth axis.
TEST(Waterfall, EveryPixelShowsTheValueUnderIt)
{
    struct Probe : TSLWaterfall {
        using TSLWaterfall::hitPoint;
    };
    struct Case {
        bool vertical;
        int kept, lines, width, height;
        bool zoom;
    };
    const Case cases[] = {
        {true, 40, 31, 170, 110, false},   // columns wider than a pixel, some empty
        {true, 300, 410, 170, 110, false}, // more lines than columns, the store wrapped
        {true, 300, 410, 170, 110, true},  {false, 30, 37, 150, 130, false}, {false, 300, 333, 150, 130, true},
    };
    for (const Case& c : cases) {
        Probe w;
        w.resize(c.width, c.height);
        w.RefreshInterval = 0;
        w.ToolBar.Visible = false;
        w.Legend.Visible = false;
        w.Levels.View.Visible = false;
        w.MouseHitPoint.Enabled = false;
        w.Vertical = c.vertical;
        w.XAxis.SampleCount = c.kept;
        for (TColor k : {clBlue, clLime, clYellow, clRed})
            w.Levels.Colors.Add(k);
        std::vector<float> v(400);
        // Lines of different lengths (or all of 400 values), each holding the level range's ends.
        const auto add = [&](int from, int to, float scale, bool full = false) {
            for (int j = from; j < to; ++j) {
                const int n = full ? 400 : 100 + (j * 37) % 300;
                for (int i = 0; i < n; ++i)
                    v[std::size_t(i)] = scale * float(((i * 131 + j * 71) % 1009) * 0.1 - 20);
                v[std::size_t(j % 5)] = -20 * scale;
                v[std::size_t(j % 5 + 5)] = 80 * scale;
                if (j % 7 == 3)
                    v[std::size_t(j % (n - 10) + 10)] = NAN;
                w.AddLine(v.data(), n);
            }
        };
        const auto check = [&](const char* when) {
            const QImage img = w.Picture().convertToFormat(QImage::Format_RGB32);
            const QRect pr = w.plotRect();
            ASSERT_TRUE(img.rect().contains(pr));
            const QRgb bg = toQColor(w.Color()).rgb();
            int wrong = 0;
            QString first;
            for (int y = pr.top(); y <= pr.bottom(); ++y)
                for (int x = pr.left(); x <= pr.right(); ++x) {
                    QPointF pt;
                    QString label;
                    TColor col{};
                    QRgb want = bg;
                    if (w.hitPoint(QPoint(x, y), pt, label, col) &&
                        std::isfinite(label.section(QStringLiteral(" ; "), 2).toDouble()))
                        want = toQColor(col).rgb();
                    if (img.pixel(x, y) != want && wrong++ == 0)
                        first = QStringLiteral("(%1, %2): %3").arg(x).arg(y).arg(label);
                }
            EXPECT_EQ(wrong, 0) << when << ": vertical " << c.vertical << ", " << c.lines << " lines; first at "
                                << first.toStdString();
        };
        add(0, c.lines, 1.f);
        if (c.zoom)
            (c.vertical ? w.YAxis : static_cast<TSLAxis&>(w.XAxis)).ZoomTo(30, 71);
        check("first picture");
        // Lines that scroll others out (the second time with nothing else changed), then lines
        // that widen the level range.
        add(c.lines, c.lines + 9, 1.f, true);
        check("longest lines added");
        add(c.lines + 9, c.lines + 18, 1.f, true);
        check("lines added");
        add(c.lines + 18, c.lines + 21, 3.f);
        check("levels widened");
    }
}

TEST(Waterfall, CursorDragFiresEvent)
{
    TSLWaterfall w;
    w.resize(320, 240);
    w.ToolBar.Visible = false;
    w.MouseHitPoint.Enabled = false;
    std::vector<float> v(50, 1.f);
    for (int j = 0; j < 10; ++j)
        w.AddLine(v.data(), 50);
    int events = 0;
    w.OnCursorsPositionChange = [&](Component*) { ++events; };
    TSLCursor& c = w.Cursors[1];
    c.Visible = true;
    c.Position.X = 200;
    c.Position.Y = 20;
    EXPECT_EQ(events, 0);
    const QPoint from(int(std::lround(w.XAxis.ValueToPixel(200))), int(std::lround(w.YAxis.ValueToPixel(20))));
    const QPoint to(int(std::lround(w.XAxis.ValueToPixel(600))), int(std::lround(w.YAxis.ValueToPixel(40))));
    drag(w, from, to);
    EXPECT_GE(events, 1);
    EXPECT_NEAR(c.Position.X, 600, 10);
    EXPECT_NEAR(c.Position.Y, 40, 1);
}
