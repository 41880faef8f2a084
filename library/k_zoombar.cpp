/*
 * Implements a range bar whose values FMin..FMax and selection FStart..FFinish are mapped by
 * CalcScreen to two pixel edges, FSL and FSR. Every setter, resize, paint and mouse action
 * recomputes those edges before drawing. A press goes through ZoomMouseDown, which classifies the
 * point with WherePoint and then does one of three things: it pages, it steps and starts the
 * repeat timer that replays the same press, or it arms a drag Status. While a drag is armed,
 * ZoomMouseMove turns pixel deltas into value deltas in ProcessMove, and ZoomMouseUp ends the
 * drag. Every event raised through fire first refreshes the accessible description.
 */
#include "k_zoombar.h"

#include "k_clocktimer.h"
#include "qx_rtl.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>
#include <cstdlib>

using namespace qx;

// Only Align and Visible survive from the base properties. The three colour setters route to
// setcolor with slots 0..2. Start and Finish are read through getstart/getfinish, so a vertical
// bar publishes mirrored values.
QX_CLASS_IMPL(TZoom, Control, [](PropRegistrar<TZoom>& r) {
    r.keepOnly({"Align", "Visible"});
    r.floating("Min", &TZoom::Min, &TZoom::SetMin);
    r.floating("Max", &TZoom::Max, &TZoom::SetMax);
    r.floating("Start", &TZoom::Start, &TZoom::SetStart);
    r.floating("Finish", &TZoom::Finish, &TZoom::SetFinish);
    r.boolean("DblClkEnable", &TZoom::DblClkEnable, &TZoom::SetDblClkEnable, true);
    r.enumeration("Orientation", "TOrientation", QStringList{"Horizontal", "Vertical"}, &TZoom::Orientation,
                  &TZoom::SetOrientation, Horizontal);
    r.colour(
        "color1", &TZoom::color1, [](TZoom& z, long long c) { z.setcolor(0, TColor(c)); }, clGray);
    r.colour(
        "color2", &TZoom::color2, [](TZoom& z, long long c) { z.setcolor(1, TColor(c)); }, clSilver);
    r.colour(
        "color3", &TZoom::color3, [](TZoom& z, long long c) { z.setcolor(2, TColor(c)); }, clBlack);
    r.event("OnScrolling", &TZoom::OnScrolling);
    r.event("OnZooming", &TZoom::OnZooming);
    r.event("OnChanged", &TZoom::OnChanged);
})

TZoom::TZoom(Component* owner, QWidget* parent) : ControlT(owner, parent), Timer(new TClockTimer(500, this))
{
    applyColorToPalette = false;
    clickEvents = false;
    // paintEvent covers every pixel with its image, so Qt need not clear the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAccessibleName(QStringLiteral("zoom"));
    // Without tracking, moves with no button held would not reach mouseMoveEvent, and the cursor
    // over handles and window would not change.
    setMouseTracking(true);
    // With this default length of 200 and a range of 0..100, scale gives (200-24)/100 = 1.76
    // pixels per unit.
    resize(200, 14);
    // Replays the press stored by ZoomMouseDown. That press hit an arrow, so it steps again and
    // restarts the timer, and it keeps repeating until ZoomMouseUp stops it.
    Timer->OnTimer = [this] {
        // A held arrow steps again after 500 ms and then every 50 ms.
        Timer->SetInterval(50);
        ZoomMouseDown(hButton, hShift, hX, hY);
    };
    // FSL and FSR must be valid before the first paint or hit test, and describe publishes the
    // initial "0 - 100".
    CalcScreen();
    describe();
}

TZoom::~TZoom() = default;

void TZoom::fire(const TNotifyEvent& e)
{
    // The description is refreshed before the handler runs, so a handler reading it sees the new
    // range. An empty handler is skipped.
    describe();
    if (e)
        e(this);
}

// The selected range as assistive technology reads it.
void TZoom::describe() { setAccessibleDescription(QString::number(getstart()) + " - " + QString::number(getfinish())); }

// Pixels per value unit over the length left after the two 12-pixel arrow buttons. The setters
// keep FMax above FMin, so the divisor is positive. The result is zero or negative when the bar is
// 24 pixels long or less.
double TZoom::scale() const { return double(length() - 24) / (FMax - FMin); }

// Worked example: with length 200, range 0..100, Start 25 and Finish 75, x is 1.76, so FSL = 44 +
// 12 = 56 and FSR = 200 - 44 - 12 = 144. Only pixels are adjusted here; the values stay unchanged.
void TZoom::CalcScreen()
{
    const int L = length();
    const double x = scale();
    const int oldL = FSL, oldR = FSR;
    // Held within the bar: a range from a setup file may span more than a double holds (a
    // scale of 0 or infinity) or less than a pixel.
    const int64_t span = std::max(0, L);
    FSL = int(qx::RoundClamp((FStart - FMin) * x, 0, span)) + 12;
    FSR = L - int(qx::RoundClamp((FMax - FFinish) * x, 0, span)) - 12;
    // The window is kept at least 30 pixels wide. The edge that moved less since the last call
    // stays where it is, and the other edge is placed 30 pixels from it. On a tie, for example
    // when neither edge moved, both old edges are restored.
    if (FSR - FSL < 30) {
        const int movedL = std::abs(FSL - oldL), movedR = std::abs(FSR - oldR);
        if (movedL < movedR)
            FSR = FSL + 30;
        else if (movedR < movedL)
            FSL = FSR - 30;
        else {
            FSL = oldL;
            FSR = oldR;
        }
    }
}

void TZoom::SetMin(double v)
{
    // Keeps FMin below FMax: with FMax 100, SetMin(150) gives 99, one FStep below.
    FMin = v >= FMax ? FMax - FStep : v;
    CalcScreen();
    update();
}

void TZoom::SetMax(double v)
{
    // Keeps FMax above FMin: with FMin 0, SetMax(-3) gives 1.
    FMax = v > FMin ? v : FMin + FStep;
    CalcScreen();
    update();
}

void TZoom::SetStart(double v)
{
    // A value below FMin becomes FMin: with Min 0, SetStart(-5) stores 0.
    FStart = v < FMin ? FMin : v;
    CalcScreen();
    update();
}

void TZoom::SetFinish(double v)
{
    // A value above FMax becomes FMax.
    FFinish = v > FMax ? FMax : v;
    CalcScreen();
    update();
}

// A vertical bar reads its values counted from the bottom end.
double TZoom::getstart() const { return FOrientation == Horizontal ? FStart : FMax - FFinish; }
// Example: with Max 100, Start 20 and Finish 50, a vertical bar reports 50..80.
double TZoom::getfinish() const { return FOrientation == Horizontal ? FFinish : FMax - FStart; }

void TZoom::SetOrientation(TOrientation o)
{
    // The length switches between width and height, so the pixel edges must be recomputed.
    FOrientation = o;
    CalcScreen();
    update();
}

void TZoom::setcolor(int index, TFlatColor c)
{
    // An index outside 0..2 returns without repainting.
    switch (index) {
    case 0: col1 = c; break;
    case 1: col2 = c; break;
    case 2: col3 = c; break;
    default: return;
    }
    repaint();
}

TZoom::TZone TZoom::WherePoint(QPoint pt) const
{
    const bool horiz = FOrientation == Horizontal;
    const int across = horiz ? pt.y() : pt.x();
    const int acrossLen = horiz ? height() : width();
    // Points within 3 pixels of either long edge, across the bar, hit nothing.
    if (across < 3 || across >= acrossLen - 3)
        return zNone;
    const int p = horiz ? pt.x() : pt.y();
    const int L = length();
    auto in = [p](int a, int b) { return p >= a && p <= b; };
    if (in(1, 11))
        return zLeftArrow;
    if (in(12, FSL - 1))
        return zLeftPage;
    if (in(FSL + 1, FSL + 11))
        return zLeftHandle;
    if (in(FSL + 12, FSR - 12))
        return zWindow;
    if (in(FSR - 11, FSR - 1))
        return zRightHandle;
    if (in(FSR + 1, L - 12))
        return zRightPage;
    if (in(L - 11, L - 1))
        return zRightArrow;
    return zNone;
}

// Shared end of step, page and double click: new pixels, a synchronous repaint, then OnChanged.
void TZoom::changed()
{
    CalcScreen();
    repaint();
    fire(OnChanged);
}

// Shifts the window by FStep but never past FMin. If Start is 0.4 above Min, it moves 0.4. At Min
// it moves 0 and still fires OnChanged.
void TZoom::StepLeft()
{
    double s = FStep;
    if (FMin + s > FStart)
        s = FStart - FMin;
    FStart -= s;
    FFinish -= s;
    changed();
}

// Mirror of StepLeft, limited by FMax.
void TZoom::StepRight()
{
    double s = FStep;
    if (FMax - s < FFinish)
        s = FMax - FFinish;
    FStart += s;
    FFinish += s;
    changed();
}

// The shift grows with the click's distance from the window edge. With FSL 56, Start 25, Min 0 and
// a click at 34: div is 45, so d = 25/45*22 ≈ 12.2 and Start becomes about 12.8. A click at 12
// moves almost to Min. The div guard avoids dividing by zero when no left page exists.
void TZoom::PageLeft(int p)
{
    const int div = FSL - 11;
    if (div <= 0)
        return;
    const double d = (FStart - FMin) / div * (FSL - p);
    FStart -= d;
    FFinish -= d;
    changed();
}

void TZoom::PageRight(int p)
{
    // Pixel count of the right page. This mirrors PageLeft with the distance measured from FSR.
    const int div = length() - FSR - 11;
    if (div <= 0)
        return;
    const double d = (FMax - FFinish) / div * (p - FSR);
    FFinish += d;
    FStart += d;
    changed();
}

void TZoom::ZoomMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y)
{
    const QPoint pt(x, y);
    // XS is the drag origin along the bar that ProcessMove measures from.
    XS = FOrientation == Horizontal ? x : y;
    const TZone z = WherePoint(pt);
    bool arrow = false;
    switch (z) {
    case zLeftPage: PageLeft(XS); break;
    case zRightPage: PageRight(XS); break;
    case zLeftHandle: Status = st_LEFT; break;
    case zRightHandle: Status = st_RIGHT; break;
    case zWindow: Status = st_BOTH; break;
    case zLeftArrow:
        StepLeft();
        LeftMoving = true;
        arrow = true;
        break;
    case zRightArrow:
        StepRight();
        RightMoving = true;
        arrow = true;
        break;
    case zNone: Status = st_NONE; break;
    }
    // The 500 ms delay is set only when the timer is idle. A press replayed by the running timer
    // therefore keeps the 50 ms interval. The press is stored so the timer can replay it.
    if (arrow) {
        if (!Timer->Enabled())
            Timer->SetInterval(500);
        hButton = button;
        hShift = shift;
        hX = x;
        hY = y;
        Timer->start();
    }
}

void TZoom::ZoomMouseMove(int x, int y)
{
    const TZone z = WherePoint(QPoint(x, y));
    if (z == zLeftHandle || z == zRightHandle)
        setCursor(FOrientation == Horizontal ? Qt::SizeHorCursor : Qt::SizeVerCursor);
    else if (z == zWindow)
        setCursor(Qt::PointingHandCursor);
    else
        unsetCursor();
    // Cursor feedback happens on every move, but values change only while a press armed a drag.
    if (Status != st_NONE)
        ProcessMove(FOrientation == Horizontal ? x : y);
}

// Converts the pixel delta into a value delta. Example: at 1.76 pixels per unit, 22 pixels to the
// right is 12.5 units. A left drag keeps Start within Min..Finish. A right drag keeps Finish
// within Start..Max. A window drag shifts both by the same amount, keeping the span, and is
// stopped at either end.
void TZoom::ProcessMove(int p)
{
    // No movement along the bar means no change and no repaint.
    if (p == XS)
        return;
    const double x = scale();
    if (x <= 0) {
        // Shorter than its arrow buttons: no scale to drag on.
        XS = p;
        return;
    }
    double d = (p - XS) / x;
    switch (Status) {
    case st_LEFT:
        if (d < 0 && d < FMin - FStart)
            d = FMin - FStart;
        if (d >= 0 && d > FFinish - FStart)
            d = FFinish - FStart;
        FStart += d;
        CalcScreen();
        fire(OnZooming);
        break;
    case st_RIGHT:
        if (d > 0 && d > FMax - FFinish)
            d = FMax - FFinish;
        if (d <= 0 && d < FStart - FFinish)
            d = FStart - FFinish;
        FFinish += d;
        CalcScreen();
        fire(OnZooming);
        break;
    case st_BOTH:
        if (d < 0 && d < FMin - FStart)
            d = FMin - FStart;
        if (d >= 0 && d > FMax - FFinish)
            d = FMax - FFinish;
        FStart += d;
        FFinish += d;
        CalcScreen();
        fire(OnScrolling);
        break;
    case st_NONE: break;
    }
    // The origin follows the pointer, so each call applies only the step since the last one. The
    // values are doubles, so pixel rounding does not accumulate.
    XS = p;
    repaint();
}

void TZoom::ZoomMouseUp()
{
    Timer->stop();
    LeftMoving = false;
    RightMoving = false;
    // OnChanged fires once at the end of a drag. Steps and pages have already fired it through
    // changed.
    const bool dragged = Status != st_NONE;
    Status = st_NONE;
    if (dragged)
        fire(OnChanged);
    repaint();
}

void TZoom::ZoomDblClick()
{
    DblClick();
    // When enabled, the selection widens to the whole range.
    if (FDblClk) {
        FStart = FMin;
        FFinish = FMax;
        changed();
    }
}

void TZoom::resizeEvent(QResizeEvent* e)
{
    ControlT::resizeEvent(e);
    // The pixel edges depend on the bar's length.
    CalcScreen();
}

void TZoom::mousePressEvent(QMouseEvent* e)
{
    qtMouse(e, 0);
    const QPoint p = e->position().toPoint();
    ZoomMouseDown(e->button(), e->modifiers(), p.x(), p.y());
}

void TZoom::mouseMoveEvent(QMouseEvent* e)
{
    qtMouse(e, 2);
    const QPoint p = e->position().toPoint();
    ZoomMouseMove(p.x(), p.y());
}

void TZoom::mouseReleaseEvent(QMouseEvent* e)
{
    qtMouse(e, 1);
    ZoomMouseUp();
}

void TZoom::mouseDoubleClickEvent(QMouseEvent* e)
{
    // The reset comes first. The double click is then also handled as a press, so it can page,
    // step or arm a drag at the reset range.
    ZoomDblClick();
    mousePressEvent(e);
}

void TZoom::paintEvent(QPaintEvent*)
{
    // Draws into an off-screen image and copies it in one piece. Layers in order: background,
    // inset track, window, arrow buttons, grips, and the two triangles on top.
    CalcScreen();
    const int w = width(), h = height();
    QImage img(w, h, QImage::Format_RGB32);
    {
        QPainter p(&img);
        const QColor c1 = FlatQColor(col1), c2 = FlatQColor(col2), c3 = FlatQColor(col3);
        const bool horiz = FOrientation == Horizontal;
        // Rectangles given along the bar (a..b) and across it (c..d), right and bottom exclusive.
        auto fill = [&](int a, int b, int c, int d, const QColor& col) {
            if (horiz)
                FlatFill(p, QRect(a, c, b - a, d - c), col);
            else
                FlatFill(p, QRect(c, a, d - c, b - a), col);
        };
        const int L = horiz ? w : h, A = horiz ? h : w;
        FlatFill(p, QRect(0, 0, w, h), c1);
        fill(3, L - 3, 3, A - 3, c2);     // track
        fill(FSL, FSR + 1, 2, A - 2, c1); // window
        fill(1, 12, 2, A - 2, c1);        // arrow buttons
        fill(L - 11, L - 1, 2, A - 2, c1);
        fill(FSL + 4, FSL + 7, 3, A - 3, c2); // grips, 3 pixels wide
        fill(FSR - 6, FSR - 3, 3, A - 3, c2);
        p.setPen(c3);
        p.setBrush(c3);
        QPolygon left, right;
        if (horiz) {
            // For a horizontal bar of height 14, the left triangle is (12,3), (12,10), (3,7).
            left << QPoint(12, 3) << QPoint(12, h - 4) << QPoint(3, (h - 4) / 2 + 2);
            right << QPoint(w - 12, 3) << QPoint(w - 12, h - 4) << QPoint(w - 3, (h - 4) / 2 + 2);
        } else {
            left << QPoint(3, 12) << QPoint(w - 4, 12) << QPoint((w - 4) / 2 + 2, 2);
            right << QPoint(3, h - 12) << QPoint(w - 4, h - 12) << QPoint((w - 4) / 2 + 2, h - 3);
        }
        p.drawPolygon(left);
        p.drawPolygon(right);
    }
    QPainter(this).drawImage(0, 0, img);
}
