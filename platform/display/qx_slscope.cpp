/*
 * Registers the scope's published properties, keeps each channel's points with their finite
 * extremes and direction, and paints the scope. SetXYData and Clear report every change through
 * channelDataChanged, and dataRange then merges the cached extremes of visible channels for the
 * axes. paintContent draws in layers under a plot clip: grid, zones, selection bands, traces,
 * ellipses, measure lines and labels, followed by the cursors without the clip. paintChannel
 * decimates each trace into one segment per device pixel column or row and reuses segs_ and marks_
 * between paints. Legend entries are rebuilt from the collections whenever they are measured,
 * placed or painted.
 */
#include "qx_slscope.h"
#include "qx_slpublish.h"

#include <QFontMetrics>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace qx {

// ---- published properties ----
using namespace slpub;

QX_CLASS_IMPL(TSLPoints, Persistent, [](PropRegistrar<TSLPoints>& r) {
    prop(r, "Visible", &TSLPoints::Visible);
    prop(r, "Size", &TSLPoints::Size);
})
QX_CLASS_IMPL(TSLScopeChannel, CollectionItem, [](PropRegistrar<TSLScopeChannel>& r) {
    prop(r, "Name", &TSLScopeChannel::Name);
    colour(r, "Color", &TSLScopeChannel::Color);
    prop(r, "Visible", &TSLScopeChannel::Visible);
    prop(r, "LineWidth", &TSLScopeChannel::LineWidth);
    object(r, "Points", "TSLPoints", &TSLScopeChannel::Points);
})
QX_CLASS_IMPL(TSLMeasureLine, Persistent,
              [](PropRegistrar<TSLMeasureLine>& r) { prop(r, "Visible", &TSLMeasureLine::Visible); })
QX_CLASS_IMPL(TSLSelection, Persistent, [](PropRegistrar<TSLSelection>& r) {
    prop(r, "Visible", &TSLSelection::Visible);
    colour(r, "Color", &TSLSelection::Color);
})
QX_CLASS_IMPL(TSLCursorLink, CollectionItem, [](PropRegistrar<TSLCursorLink>& r) {
    prop(r, "Name", &TSLCursorLink::Name);
    prop(r, "Visible", &TSLCursorLink::Visible);
    colour(r, "Color", &TSLCursorLink::Color);
    prop(r, "Width", &TSLCursorLink::Width);
    prop(r, "BeginCursor", &TSLCursorLink::BeginCursor);
    prop(r, "EndCursor", &TSLCursorLink::EndCursor);
    object(r, "MeasureLine", "TSLMeasureLine", &TSLCursorLink::MeasureLine);
    object(r, "Selection", "TSLSelection", &TSLCursorLink::Selection);
})
QX_CLASS_IMPL(TSLChannelLink, CollectionItem, [](PropRegistrar<TSLChannelLink>& r) {
    prop(r, "Name", &TSLChannelLink::Name);
    prop(r, "Visible", &TSLChannelLink::Visible);
    colour(r, "Color", &TSLChannelLink::Color);
    prop(r, "Width", &TSLChannelLink::Width);
    prop(r, "BeginChannel", &TSLChannelLink::BeginChannel);
    prop(r, "EndChannel", &TSLChannelLink::EndChannel);
})
QX_CLASS_IMPL(TSLZone, CollectionItem, [](PropRegistrar<TSLZone>& r) {
    prop(r, "Name", &TSLZone::Name);
    prop(r, "Visible", &TSLZone::Visible);
    colour(r, "Color", &TSLZone::Color);
    prop(r, "Begin", &TSLZone::Begin);
    prop(r, "End", &TSLZone::End);
})
QX_CLASS_IMPL(TSLEllipseZone, CollectionItem, [](PropRegistrar<TSLEllipseZone>& r) {
    prop(r, "Name", &TSLEllipseZone::Name);
    prop(r, "Visible", &TSLEllipseZone::Visible);
    colour(r, "Color", &TSLEllipseZone::Color);
    prop(r, "X1", &TSLEllipseZone::X1);
    prop(r, "Y1", &TSLEllipseZone::Y1);
    prop(r, "X2", &TSLEllipseZone::X2);
    prop(r, "Y2", &TSLEllipseZone::Y2);
})
QX_CLASS_IMPL(TSLLabel, CollectionItem, [](PropRegistrar<TSLLabel>& r) {
    prop(r, "Name", &TSLLabel::Name);
    prop(r, "Visible", &TSLLabel::Visible);
    colour(r, "Color", &TSLLabel::Color);
    prop(r, "Text", &TSLLabel::Text);
    prop(r, "X", &TSLLabel::X);
    prop(r, "Y", &TSLLabel::Y);
})
QX_CLASS_IMPL(TSLLegend, Persistent, [](PropRegistrar<TSLLegend>& r) {
    prop(r, "Visible", &TSLLegend::Visible);
    prop(r, "ShowChannels", &TSLLegend::ShowChannels);
    prop(r, "ShowChannelLinks", &TSLLegend::ShowChannelLinks);
    prop(r, "ShowCursors", &TSLLegend::ShowCursors);
    prop(r, "ShowCursorLinks", &TSLLegend::ShowCursorLinks);
    prop(r, "ShowEllipses", &TSLLegend::ShowEllipses);
    prop(r, "ShowZones", &TSLLegend::ShowZones);
    prop(r, "ShowLabels", &TSLLegend::ShowLabels);
    object(r, "Font", "TFont", &TSLLegend::Font);
})
QX_CLASS_IMPL(TSLScope, TSLDisplay, [](PropRegistrar<TSLScope>& r) {
    // The axes and the legend are published as nested objects, and the seven item lists as
    // collections named by their class.
    object(r, "XAxis", "TSLAxis", &TSLScope::XAxis);
    object(r, "YAxis", "TSLAxis", &TSLScope::YAxis);
    collection(r, "Channels", "TSLScopeChannels", &TSLScope::Channels);
    collection(r, "Cursors", "TSLCursors", &TSLScope::Cursors);
    collection(r, "CursorLinks", "TSLCursorLinks", &TSLScope::CursorLinks);
    collection(r, "ChannelLinks", "TSLChannelLinks", &TSLScope::ChannelLinks);
    collection(r, "Zones", "TSLZones", &TSLScope::Zones);
    collection(r, "Ellipses", "TSLEllipseZones", &TSLScope::Ellipses);
    collection(r, "Labels", "TSLLabels", &TSLScope::Labels);
    object(r, "Legend", "TSLLegend", &TSLScope::Legend);
    // SizeLimit is read at each SetXYData call to cap how many points that call copies.
    prop(r, "SizeLimit", &TSLScope::SizeLimit);
})

// ---- channel data ----

void TSLChannelData::SetXYData(const float* x, const float* y, int count)
{
    // A negative count, or a null array with a positive count, becomes zero points, so the call
    // clears the channel. A null array with count 0 is accepted because assign then copies
    // nothing.
    if (count < 0 || (count > 0 && (!x || !y)))
        count = 0;
    // A negative SizeLimit counts as 0. For example, a count of 20000 with the default limit of
    // 16385 keeps the first 16385 points.
    count = std::min(count, std::max(0, scope_->SizeLimit()));
    x_.assign(x, x + count);
    y_.assign(y, y + count);
    // The extremes are rebuilt from scratch. has_ stays false when no point is finite, and
    // dataRange then skips the channel.
    has_ = false;
    // All four direction flags start true, and each finite point can only clear them. Non-finite
    // points are skipped, so comparisons run between consecutive finite points. X values 1, 2,
    // NaN, 3 stay increasing, while 1, 3, 2 clear both xInc and xDec.
    bool xInc = true, xDec = true, yInc = true, yDec = true;
    float px = 0, py = 0;
    bool prev = false;
    for (int i = 0; i < count; ++i) {
        const float a = x_[std::size_t(i)], b = y_[std::size_t(i)];
        if (!std::isfinite(a) || !std::isfinite(b))
            continue;
        if (!has_) {
            xmin_ = xmax_ = a;
            ymin_ = ymax_ = b;
            has_ = true;
        } else {
            xmin_ = std::min(xmin_, a);
            xmax_ = std::max(xmax_, a);
            ymin_ = std::min(ymin_, b);
            ymax_ = std::max(ymax_, b);
        }
        if (prev) {
            xInc = xInc && a >= px;
            xDec = xDec && a <= px;
            yInc = yInc && b >= py;
            yDec = yDec && b <= py;
        }
        px = a;
        py = b;
        prev = true;
    }
    // Equal neighbours keep both flags, so a constant or single-point series counts as monotonic.
    // paintChannel uses these flags to choose its major axis.
    xMono_ = xInc || xDec;
    yMono_ = yInc || yDec;
    // The scope is told only after the points, extremes and flags agree.
    scope_->channelDataChanged();
}

void TSLChannelData::Clear()
{
    x_.clear();
    y_.clear();
    // The old extremes and direction flags stay in place; has_ being false is what makes dataRange
    // ignore them.
    has_ = false;
    scope_->channelDataChanged();
}

// ---- items ----

TSLScopeChannel::TSLScopeChannel(TSLScope* s)
    : Name(s, QString()), Color(s, clRed), Visible(s, true), LineWidth(s, 1), Points(s), Data(s)
{
}

// A new link points at cursors 0 and 1. paintContent skips any link whose indices fall outside the
// Cursors collection.
TSLCursorLink::TSLCursorLink(TSLNotify* n)
    : Name(n, QString()), Visible(n, true), Color(n, clBlack), Width(n, 1), BeginCursor(n, 0), EndCursor(n, 1),
      MeasureLine(n), Selection(n)
{
}

TSLChannelLink::TSLChannelLink(TSLNotify* n)
    : Name(n, QString()), Visible(n, true), Color(n, clBlack), Width(n, 1), BeginChannel(n, 0), EndChannel(n, 1)
{
}

TSLZone::TSLZone(TSLNotify* n) : Name(n, QString()), Visible(n, true), Color(n, clSilver), Begin(n, 0.0), End(n, 0.0) {}

TSLEllipseZone::TSLEllipseZone(TSLNotify* n)
    : Name(n, QString()), Visible(n, true), Color(n, clBlack), X1(n, 0.0), Y1(n, 0.0), X2(n, 0.0), Y2(n, 0.0)
{
}

TSLLabel::TSLLabel(TSLNotify* n)
    : Name(n, QString()), Visible(n, true), Color(n, clBlack), Text(n, QString()), X(n, 0.0), Y(n, 0.0)
{
}

TSLLegend::TSLLegend(TSLNotify* n)
    : Visible(n, true), ShowChannels(n, true), ShowChannelLinks(n, true), ShowCursors(n, true),
      ShowCursorLinks(n, true), ShowEllipses(n, true), ShowZones(n, true), ShowLabels(n, true)
{
    // Font is set up through slWatchFont with the notifier and clBlack. The same Font later
    // supplies the font for both the legend and the labels.
    slWatchFont(Font, n, clBlack);
}

// ---- scope ----

TSLScope::TSLScope(Component* owner, QWidget* parent)
    : TSLDisplay(owner, parent), XAxis(this, true), YAxis(this, false),
      Channels([this] { return new TSLScopeChannel(this); }), Cursors([this] { return new TSLCursor(this); }),
      CursorLinks([this] { return new TSLCursorLink(this); }),
      ChannelLinks([this] { return new TSLChannelLink(this); }), Zones([this] { return new TSLZone(this); }),
      Ellipses([this] { return new TSLEllipseZone(this); }), Labels([this] { return new TSLLabel(this); }),
      Legend(this), SizeLimit(this, 16385)
{
    // The collection factories pass this scope as each new item's notifier. SizeLimit starts at
    // 16385 points per channel.
    setAxes(&XAxis, &YAxis);
}

TSLScope::~TSLScope() = default;

// Channel data changes are forwarded to the display's dataChanged.
void TSLScope::channelDataChanged() { dataChanged(); }

bool TSLScope::dataRange(bool isX, double& lo, double& hi) const
{
    bool any = false;
    for (int i = 0; i < Channels.Count(); ++i) {
        const TSLScopeChannel& c = Channels[i];
        if (!c.Visible || !c.Data.has_)
            continue;
        const double a = isX ? c.Data.xmin_ : c.Data.ymin_;
        const double b = isX ? c.Data.xmax_ : c.Data.ymax_;
        lo = any ? std::min(lo, a) : a;
        hi = any ? std::max(hi, b) : b;
        any = true;
    }
    return any;
}

namespace {
// The painter's device pixels per logical pixel (above 1 at a scale factor above 1).
qreal deviceRatio(const QPainter& p)
{
    // The painter's own scale (also where it paints into a picture of another ratio).
    const QTransform& t = p.deviceTransform();
    // The length of the transform's first column is its X scale, and it holds even under rotation:
    // m11 0 and m12 2 still give 2. Values below 1 are raised to 1, so painting never gets coarser
    // than logical pixels.
    return std::max<qreal>(1.0, std::hypot(t.m11(), t.m12()));
}

// A logical rectangle in device pixels.
QRect toDevice(const QRect& r, qreal dpr)
{
    // toAlignedRect rounds outward to whole pixels. For example, (3,3,5,5) at 1.5 becomes 4.5..12
    // and then (4,4,8,8).
    return dpr == 1.0 ? r : QRectF(r.x() * dpr, r.y() * dpr, r.width() * dpr, r.height() * dpr).toAlignedRect();
}
} // namespace

void TSLScope::paintGrid(QPainter& p, const Layout& layout)
{
    // Drawn in device pixels: hair lines, sharp at every scale factor.
    const qreal dpr = deviceRatio(p);
    // save and restore undo the 1/dpr scale, so later layers draw in logical pixels again.
    p.save();
    p.scale(1 / dpr, 1 / dpr);
    Layout dl = layout;
    // Only the plot rectangle is converted, in a copy, so the caller's layout stays logical.
    dl.plot = toDevice(layout.plot, dpr);
    const Layout& l = dl;
    for (TSLAxis* a : {&XAxis, &YAxis}) {
        const bool isX = a->isX();
        if (a->MajorGridLines.Visible) {
            double step = 1;
            // The wanted tick count follows the device plot size: one tick per 80 pixels across X,
            // one per 40 down Y, and at least 2. An 800-pixel-wide plot asks for 10. step starts
            // at 1 and is passed to ticks.
            const auto tv = ticks(a->CurrentMin(), a->CurrentMax(),
                                  isX ? std::max(2, l.plot.width() / 80) : std::max(2, l.plot.height() / 40), step);
            p.setPen(QPen(toQColor(a->MajorGridLines.Color), 1, Qt::DotLine));
            for (double v : tv) {
                // ValueToPixel gives logical coordinates, so the result is multiplied by dpr to
                // match the scaled painter.
                const int px = int(std::lround(a->ValueToPixel(v) * dpr));
                if (isX)
                    p.drawLine(px, l.plot.top(), px, l.plot.bottom());
                else
                    p.drawLine(l.plot.left(), px, l.plot.right(), px);
            }
        }
        // The zero line is drawn only when 0 lies strictly inside the current range.
        if (a->ZeroLine.Visible && a->CurrentMin() < 0 && a->CurrentMax() > 0) {
            p.setPen(QPen(toQColor(a->ZeroLine.Color), 1));
            const int px = int(std::lround(a->ValueToPixel(0) * dpr));
            if (isX)
                p.drawLine(px, l.plot.top(), px, l.plot.bottom());
            else
                p.drawLine(l.plot.left(), px, l.plot.right(), px);
        }
    }
    p.restore();
}

void TSLScope::paintContent(QPainter& p, const Layout& l)
{
    // With antialiasing off, axis-aligned fills and lines land on whole pixels.
    p.setRenderHint(QPainter::Antialiasing, false);
    // Every layer up to the labels is clipped to the plot; clipping is switched off again before
    // paintCursors.
    p.setClipRect(l.plot);
    paintGrid(p, l);
    // Zones and selections lie under the traces.
    for (int i = 0; i < Zones.Count(); ++i) {
        const TSLZone& z = Zones[i];
        if (!z.Visible)
            continue;
        const double a = XAxis.ValueToPixel(z.Begin), b = XAxis.ValueToPixel(z.End);
        // The +1 on the far edges makes the fill cover the end pixel too, and min/max allows Begin
        // to exceed End.
        p.fillRect(QRectF(QPointF(std::min(a, b), l.plot.top()), QPointF(std::max(a, b) + 1, l.plot.bottom() + 1)),
                   toQColor(z.Color));
    }
    for (int i = 0; i < CursorLinks.Count(); ++i) {
        const TSLCursorLink& k = CursorLinks[i];
        // Both indices are range-checked against Cursors before indexing, so a link to a missing
        // cursor is skipped rather than read out of range.
        if (!k.Visible || !k.Selection.Visible || k.BeginCursor < 0 || k.EndCursor < 0 ||
            k.BeginCursor >= Cursors.Count() || k.EndCursor >= Cursors.Count())
            continue;
        const TSLCursor& cb = Cursors[k.BeginCursor];
        const TSLCursor& ce = Cursors[k.EndCursor];
        QRectF band;
        // The begin cursor's Kind alone sets the band's direction: ckHorizontal spans Y positions,
        // and any other kind spans X. Unlike measure lines, bands are drawn even when the cursors
        // are hidden.
        if (cb.Kind == ckHorizontal) {
            const double a = YAxis.ValueToPixel(cb.Position.Y), b = YAxis.ValueToPixel(ce.Position.Y);
            band = QRectF(QPointF(l.plot.left(), std::min(a, b)), QPointF(l.plot.right() + 1, std::max(a, b) + 1));
        } else {
            const double a = XAxis.ValueToPixel(cb.Position.X), b = XAxis.ValueToPixel(ce.Position.X);
            band = QRectF(QPointF(std::min(a, b), l.plot.top()), QPointF(std::max(a, b) + 1, l.plot.bottom() + 1));
        }
        p.fillRect(band, toQColor(k.Selection.Color));
    }
    for (int i = 0; i < Channels.Count(); ++i) {
        const TSLScopeChannel& c = Channels[i];
        // Hidden channels and channels without points are skipped.
        if (c.Visible && c.Data.Count() > 0)
            paintChannel(p, c, l.plot);
    }
    for (int i = 0; i < Ellipses.Count(); ++i) {
        const TSLEllipseZone& e = Ellipses[i];
        if (!e.Visible)
            continue;
        p.setPen(QPen(toQColor(e.Color), 1));
        p.setBrush(Qt::NoBrush);
        // normalized keeps the rectangle valid in whichever order the corners map to pixels, for
        // example when X1 exceeds X2.
        p.drawEllipse(QRectF(QPointF(XAxis.ValueToPixel(e.X1), YAxis.ValueToPixel(e.Y1)),
                             QPointF(XAxis.ValueToPixel(e.X2), YAxis.ValueToPixel(e.Y2)))
                          .normalized());
    }
    for (int i = 0; i < CursorLinks.Count(); ++i) {
        const TSLCursorLink& k = CursorLinks[i];
        if (!k.Visible || !k.MeasureLine.Visible || k.BeginCursor < 0 || k.EndCursor < 0 ||
            k.BeginCursor >= Cursors.Count() || k.EndCursor >= Cursors.Count())
            continue;
        const TSLCursor& cb = Cursors[k.BeginCursor];
        const TSLCursor& ce = Cursors[k.EndCursor];
        if (!cb.Visible || !ce.Visible)
            continue;
        // Widths below 1 are drawn as 1.
        p.setPen(QPen(toQColor(k.Color), std::max(1, k.Width())));
        p.drawLine(QPointF(XAxis.ValueToPixel(cb.Position.X), YAxis.ValueToPixel(cb.Position.Y)),
                   QPointF(XAxis.ValueToPixel(ce.Position.X), YAxis.ValueToPixel(ce.Position.Y)));
    }
    for (int i = 0; i < Labels.Count(); ++i) {
        const TSLLabel& t = Labels[i];
        if (!t.Visible || t.Text().isEmpty())
            continue;
        p.setPen(toQColor(t.Color));
        // Labels use the legend's font, and labels with empty text are skipped above.
        p.setFont(Legend.Font.toQFont());
        p.drawText(QPointF(XAxis.ValueToPixel(t.X), YAxis.ValueToPixel(t.Y)), t.Text());
    }
    p.setClipping(false);
    // Cursors come last and without the plot clip, so their parts outside the plot stay visible.
    paintCursors(p, l);
}

// Min/max decimation: the points are mapped to pixels and every run of consecutive points in
// one pixel column (or row, when only Y runs monotonically) becomes one line from its minimum to
// its maximum, joined to the neighbouring runs; every column's extremes are drawn exactly.
void TSLScope::paintChannel(QPainter& p, const TSLScopeChannel& ch, const QRect& logicalPlot)
{
    const TSLChannelData& d = ch.Data;
    const int n = d.Count();
    // X is the major axis unless Y is monotonic and X is not. A profile with rising Y and
    // wandering X is therefore grouped by pixel row.
    const bool majorX = d.xMono_ || !d.yMono_;
    double xo, xk, yo, yk;
    // axisAffine yields an offset and factor such that pixel = o + k * value, as used below; both
    // are rescaled to device pixels before use.
    axisAffine(XAxis, xo, xk);
    axisAffine(YAxis, yo, yk);
    // Decimated and drawn in device pixels: at a scale factor above 1 the trace keeps its full
    // resolution, and its lines their width.
    const qreal dpr = deviceRatio(p);
    const QRect plot = toDevice(logicalPlot, dpr);
    xo *= dpr, xk *= dpr, yo *= dpr, yk *= dpr;
    p.save();
    p.scale(1 / dpr, 1 / dpr);
    // Major keys are clamped to one pixel beyond each side of the plot, so all points left of the
    // plot collapse into one column just outside the clip, and the line into the plot is kept.
    const int lo = majorX ? plot.left() - 1 : plot.top() - 1;
    const int hi = majorX ? plot.right() + 1 : plot.bottom() + 1;
    const double limLo = -32000.0, limHi = 32000.0;
    // Round half up after clamping; the offset keeps the truncation a floor.
    auto clampPix = [&](double v) {
        v = v < limLo ? limLo : (v > limHi ? limHi : v);
        // Clamping to ±32000 keeps the int conversion defined for far-off values. For example,
        // -2.5 gives int(32766) - 32768 = -2, and 2.5 gives 3.
        return int(v + 32768.5) - 32768;
    };

    segs_.clear();
    marks_.clear();
    // Room for a usual trace at its first drawing: many scopes are made, few drawn at start.
    if (segs_.capacity() == 0) {
        segs_.reserve(8192);
        marks_.reserve(4096);
    }
    // Mark size in device pixels, at least 1; size 3 at dpr 2 gives 6.
    const int ps = std::max(1, int(std::lround(ch.Points.Size() * dpr)));
    const bool marks = ch.Points.Visible;
    bool open = false;   // a run is being collected
    bool joined = false; // the previous run can be joined to the next
    // key is the current run's column or row, and mn/mx its extent on the minor axis. first and
    // last are the run's end points, and prevLast is the previous run's last point, unclamped.
    int key = 0, mn = 0, mx = 0;
    QPoint first, last, prevLast;
    auto flush = [&]() {
        if (!open)
            return;
        // Next to the previous run the joining line is part of this column's span.
        int a = mn, b = mx;
        // When the previous run ended in this column or the next one, its last minor value widens
        // this run's segment instead of adding a joining line. When they are farther apart, as
        // after a jump in X, a separate line from prevLast to first is added.
        if (joined) {
            const int pk = majorX ? prevLast.x() : prevLast.y();
            const int pm = majorX ? prevLast.y() : prevLast.x();
            // pk is clamped the way key was, because prevLast holds the unclamped point.
            if (std::abs(std::clamp(pk, lo, hi) - key) <= 1) {
                a = std::min(a, pm);
                b = std::max(b, pm);
            } else {
                segs_.emplace_back(prevLast, first);
            }
        }
        // The span always has b at least a, so a run confined to one pixel still yields a
        // zero-length line at that pixel.
        if (b > a)
            segs_.push_back(majorX ? QLine(key, a, key, b) : QLine(a, key, b, key));
        else
            segs_.push_back(majorX ? QLine(key, a, key, a) : QLine(a, key, a, key));
        // Marks go at the run's own minimum and maximum, not at the joined span, and only one is
        // drawn when they coincide.
        if (marks) {
            auto mark = [&](int a) {
                const QPoint c = majorX ? QPoint(key, a) : QPoint(a, key);
                marks_.emplace_back(c.x() - ps / 2, c.y() - ps / 2, ps, ps);
            };
            mark(mn);
            if (mx != mn)
                mark(mx);
        }
        // The next run can join this one unless a non-finite point comes in between, which resets
        // joined.
        prevLast = last;
        joined = true;
        open = false;
    };
    const float* xs = d.XData();
    const float* ys = d.YData();
    for (int i = 0; i < n; ++i) {
        const float xv = xs[i], yv = ys[i];
        // A non-finite point ends the current run and breaks the trace, so the next run is not
        // joined across it.
        if (!std::isfinite(xv) || !std::isfinite(yv)) {
            flush();
            joined = false;
            continue;
        }
        const QPoint pt(clampPix(xo + xk * xv), clampPix(yo + yk * yv));
        const int maj = std::clamp(majorX ? pt.x() : pt.y(), lo, hi);
        const int mnr = majorX ? pt.y() : pt.x();
        // A point in the same column only extends the run; otherwise the run is flushed and a new
        // one starts here. With majorX, points at pixel x 5, 5 and 6 give one run at key 5 and a
        // second at key 6.
        if (open && maj == key) {
            mn = std::min(mn, mnr);
            mx = std::max(mx, mnr);
            last = pt;
            continue;
        }
        flush();
        open = true;
        key = maj;
        mn = mx = mnr;
        first = last = pt;
    }
    // The last run is flushed after the loop.
    flush();
    // The pen width is LineWidth, at least 1, scaled to device pixels; width 2 at dpr 1.5 gives 3.
    p.setPen(QPen(toQColor(ch.Color), std::max(1, int(std::lround(std::max(1, ch.LineWidth()) * dpr))), Qt::SolidLine,
                  Qt::SquareCap));
    // The clip is given in device coordinates because the painter is scaled, and restore removes
    // it.
    p.setClipRect(plot);
    if (!segs_.empty())
        p.drawLines(segs_.data(), int(segs_.size()));
    if (!marks_.empty()) {
        p.setBrush(toQColor(ch.Color));
        p.setPen(Qt::NoPen);
        for (const QRect& r : marks_)
            p.fillRect(r, toQColor(ch.Color));
    }
    p.restore();
}

std::vector<TSLScope::LegendEntry> TSLScope::legendEntries() const
{
    // Entries are rebuilt on each call, channels before cursors, and hidden items are left out.
    std::vector<LegendEntry> e;
    if (!Legend.Visible)
        return e;
    if (Legend.ShowChannels)
        for (int i = 0; i < Channels.Count(); ++i)
            // A shown channel without name and without points draws nothing to name.
            if (Channels[i].Visible && !(Channels[i].Name().isEmpty() && Channels[i].Data.Count() == 0))
                e.push_back({Channels[i].Name, Channels[i].Color});
    if (Legend.ShowCursors)
        for (int i = 0; i < Cursors.Count(); ++i)
            if (Cursors[i].Visible)
                e.push_back({Cursors[i].Name, Cursors[i].Color});
    return e;
}

// The widest of the legend's names.
int TSLScope::legendNamesWidth(const std::vector<LegendEntry>& e) const
{
    const QFontMetrics fm(Legend.Font.toQFont());
    int w = 0;
    for (const auto& x : e)
        w = std::max(w, fm.horizontalAdvance(x.text));
    return w;
}

// Where the names start in the legend's area: after a colour mark of 14 pixels, or a shorter
// one where the area lies over the plot and reaches the display's edge.
int TSLScope::legendTextOffset(const QRect& area) const
{
    // For example, with width 500, names 60 wide and the area at 400, the result is 500 - 2 - 60 -
    // 400 = 38, clamped to 20; with the area at 430 it is 8, raised to 10.
    return std::clamp(width() - 2 - legendNamesWidth(legendEntries()) - area.left(), 10, 20);
}

int TSLScope::rightAreaWidth(int) const
{
    const auto e = legendEntries();
    // An empty legend takes no width; otherwise the area is the widest name plus 26 pixels.
    return e.empty() ? 0 : legendNamesWidth(e) + 26;
}

std::vector<std::pair<QString, QRect>> TSLScope::LegendTexts() const
{
    std::vector<std::pair<QString, QRect>> out;
    // Uses the same placement as paintRight: rows start 2 pixels below the area's top and step by
    // the font height plus 2. Every entry gets a rectangle here, including those paintRight cuts
    // off at the bottom.
    const QRect area = RightAreaRect();
    const QFontMetrics fm(Legend.Font.toQFont());
    const int at = legendTextOffset(area);
    int y = area.top() + 2;
    for (const auto& x : legendEntries()) {
        out.push_back({x.text, QRect(area.left() + at, y, fm.horizontalAdvance(x.text), fm.height())});
        y += fm.height() + 2;
    }
    return out;
}

void TSLScope::paintRight(QPainter& p, const Layout& l)
{
    const auto e = legendEntries();
    if (e.empty())
        return;
    p.setFont(Legend.Font.toQFont());
    const QFontMetrics fm(p.font());
    // The names in the legend's font colour where it reads on the background.
    const QColor bg = toQColor(Color());
    const QColor ink = readableInk(toQColor(Legend.Font.Color()), bg);
    // Only rows that fit between the area's top and the display's bottom are drawn. With height
    // 300, top 20 and rows of 16 + 2, (300 - 20 - 2) / 18 gives 15 rows.
    const int rows = std::min(int(e.size()), std::max(0, (height() - l.right.top() - 2) / (fm.height() + 2)));
    // Over the plot the legend covers the curves below it.
    if (l.rightOver)
        p.fillRect(QRect(l.right.left(), l.right.top(), l.right.width(), rows * (fm.height() + 2) + 2), bg);
    const int at = legendTextOffset(l.right);
    int y = l.right.top() + 2;
    for (int i = 0; i < rows; ++i) {
        const auto& x = e[std::size_t(i)];
        const int cy = y + fm.height() / 2;
        p.setPen(QPen(toQColor(x.color), 2));
        // The colour mark runs from 2 pixels inside the area to 4 pixels before the text offset.
        p.drawLine(l.right.left() + 2, cy, l.right.left() + at - 4, cy);
        p.setPen(ink);
        // drawText takes a baseline, so the ascent moves the text from the row top down to it.
        p.drawText(l.right.left() + at, y + fm.ascent(), x.text);
        y += fm.height() + 2;
    }
}

bool TSLScope::hitPoint(const QPoint& pos, QPointF& pt, QString& label, TColor& color) const
{
    // The search radius is 8 pixels, compared squared. Only a strictly closer point replaces the
    // best, so on ties the first channel and point win.
    double best = 8.0 * 8.0;
    bool found = false;
    double xo, xk, yo, yk;
    axisAffine(XAxis, xo, xk);
    axisAffine(YAxis, yo, yk);
    for (int c = 0; c < Channels.Count(); ++c) {
        const TSLScopeChannel& ch = Channels[c];
        if (!ch.Visible)
            continue;
        const float* xs = ch.Data.XData();
        const float* ys = ch.Data.YData();
        for (int i = 0; i < ch.Data.Count(); ++i) {
            // Non-finite values give NaN distances, which never compare below best and so are
            // never picked.
            const double px = xo + xk * xs[i], py = yo + yk * ys[i];
            const double d2 = (px - pos.x()) * (px - pos.x()) + (py - pos.y()) * (py - pos.y());
            if (d2 < best) {
                best = d2;
                found = true;
                pt = QPointF(px, py);
                // The label shows X and Y to 5 significant digits, for example "1.2346 ; 0.5".
                label = QString::number(double(xs[i]), 'g', 5) + QStringLiteral(" ; ") +
                        QString::number(double(ys[i]), 'g', 5);
                color = ch.Color;
            }
        }
    }
    return found;
}

} // namespace qx
