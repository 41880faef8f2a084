/*
 * Keeps added lines of float samples in a ring of equal-sized slots inside one buffer and paints
 * them as a colour image through a 1024-entry level table, with a level bar, a legend and a hit
 * test. AddLine, reshape and Clear move head_, count_, slots_ and stride_ and keep the per-slot
 * lengths and ranges; keepTotals, dropTotals and refreshTotals turn these into the longest length
 * and the overall level range. buildLut fixes lutLo_ and lutScale_, and every reader of those
 * values calls it first. paintContent caches each slot's level indices, checked through stamp_
 * against gen_; AddLine and reshape reset stamps so a reused slot is never read from an older
 * line's cache.
 */
#include "qx_slwaterfall.h"
#include "qx_rtl.h"
#include "qx_slpublish.h"

#include <QFontMetrics>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qx {

// ---- published properties ----
using namespace slpub;

// The SampleCount setter clamps to 1..MaxLines before assigning. The assignment reaches
// setSampleCount, which clamps again and resizes the store.
QX_CLASS_IMPL(TSLWaterfallXAxis, TSLAxis, [](PropRegistrar<TSLWaterfallXAxis>& r) {
    r.integer(
        "SampleCount", [](const TSLWaterfallXAxis& a) { return a.SampleCount(); },
        [](TSLWaterfallXAxis& a, long long v) {
            a.SampleCount = int(std::clamp<long long>(v, 1, TSLWaterfall::MaxLines));
        });
})
QX_CLASS_IMPL(TSLLevelAxis, Persistent, [](PropRegistrar<TSLLevelAxis>& r) {
    prop(r, "AutoScale", &TSLLevelAxis::AutoScale);
    // The saved Min and Max read the stored fixed limits, not the getters. The getters report the
    // range shown now, which under AutoScale is the data range.
    r.floating(
        "Min", [](const TSLLevelAxis& a) { return a.min_; }, [](TSLLevelAxis& a, double v) { a.Min = v; });
    r.floating(
        "Max", [](const TSLLevelAxis& a) { return a.max_; }, [](TSLLevelAxis& a, double v) { a.Max = v; });
    prop(r, "Precision", &TSLLevelAxis::Precision);
    object(r, "AxisLabel", "TSLText", &TSLLevelAxis::AxisLabel);
    object(r, "Font", "TFont", &TSLLevelAxis::Font);
})
QX_CLASS_IMPL(TSLLevelView, Persistent, [](PropRegistrar<TSLLevelView>& r) {
    prop(r, "Visible", &TSLLevelView::Visible);
    prop(r, "AutoSize", &TSLLevelView::AutoSize);
    // Width is saved as the fixed width, not the width in use, so an AutoSize view does not store
    // a computed value.
    r.integer(
        "Width", [](const TSLLevelView& v) { return v.fixed_; },
        [](TSLLevelView& v, long long w) { v.Width = int(std::clamp<long long>(w, 0, 10000)); });
})
QX_CLASS_IMPL(TSLLevels, Persistent, [](PropRegistrar<TSLLevels>& r) {
    prop(r, "Gray", &TSLLevels::Gray);
    // Colours are saved as numbers. On load the list is cleared and then rebuilt, and any entry
    // stringToColor rejects is dropped without notice.
    r.stringList(
        "Colors",
        [](const TSLLevels& l) {
            QStringList s;
            for (int i = 0; i < l.Colors.Count(); ++i)
                s << QString::number(l.Colors[i]);
            return s;
        },
        [](TSLLevels& l, const QStringList& s) {
            // Each Clear and Add notifies the display, so loading n colours sends up to n + 1
            // change notices.
            l.Colors.Clear();
            for (const QString& t : s) {
                TColor c;
                if (stringToColor(t.trimmed(), c))
                    l.Colors.Add(c);
            }
        });
    object(r, "Axis", "TSLLevelAxis", &TSLLevels::Axis);
    object(r, "View", "TSLLevelView", &TSLLevels::View);
})
QX_CLASS_IMPL(TSLWaterfallLegend, Persistent, [](PropRegistrar<TSLWaterfallLegend>& r) {
    prop(r, "Visible", &TSLWaterfallLegend::Visible);
    object(r, "Font", "TFont", &TSLWaterfallLegend::Font);
})
QX_CLASS_IMPL(TSLWaterfall, TSLDisplay, [](PropRegistrar<TSLWaterfall>& r) {
    object(r, "XAxis", "TSLWaterfallXAxis", &TSLWaterfall::XAxis);
    object(r, "YAxis", "TSLAxis", &TSLWaterfall::YAxis);
    prop(r, "Vertical", &TSLWaterfall::Vertical);
    object(r, "Levels", "TSLLevels", &TSLWaterfall::Levels);
    object(r, "Legend", "TSLWaterfallLegend", &TSLWaterfall::Legend);
    collection(r, "Cursors", "TSLCursors", &TSLWaterfall::Cursors);
})

TSLWaterfallXAxis::TSLWaterfallXAxis(TSLWaterfall* w)
    : TSLAxis(w, true), SampleCount([w] { return w->sampleCount(); }, [w](int n) { w->setSampleCount(n); })
{
}

// Clearing an empty list sends no change notice.
void TSLLevelColors::Clear()
{
    if (c_.empty())
        return;
    c_.clear();
    n_->slChanged();
}

void TSLLevelColors::Add(TColor c)
{
    c_.push_back(c);
    n_->slChanged();
}

// Both getters go through levelRange, so Min can read back the stored max_ when the fixed limits
// were entered reversed. Both setters ignore NaN and infinities.
TSLLevelAxis::TSLLevelAxis(TSLWaterfall* w)
    : AutoScale(w, true), Min(
                              [w] {
                                  double lo, hi;
                                  w->levelRange(lo, hi);
                                  return lo;
                              },
                              [this, w](double v) {
                                  if (std::isfinite(v)) {
                                      min_ = v;
                                      w->slChanged();
                                  }
                              }),
      Max(
          [w] {
              double lo, hi;
              w->levelRange(lo, hi);
              return hi;
          },
          [this, w](double v) {
              if (std::isfinite(v)) {
                  max_ = v;
                  w->slChanged();
              }
          }),
      Precision(w, -1), AxisLabel(w, QString())
{
    slWatchFont(Font, w, clBlack);
}

// The getter gives levelViewWidth(), which is the computed width under AutoSize. The setter stores
// a fixed width of at least 0.
TSLLevelView::TSLLevelView(TSLWaterfall* w)
    : Visible(w, true), AutoSize(w, true), Width([w] { return w->levelViewWidth(); },
                                                 [this, w](int v) {
                                                     fixed_ = std::max(0, v);
                                                     w->slChanged();
                                                 })
{
}

TSLLevels::TSLLevels(TSLWaterfall* w) : Gray(w, false), Colors(w), Axis(w), View(w) {}

// Only the per-slot vectors are sized here, to the default slot count. store_ stays empty with
// stride 0 until the first AddLine calls reshape with that line's length.
TSLWaterfall::TSLWaterfall(Component* owner, QWidget* parent)
    : TSLDisplay(owner, parent), XAxis(this), YAxis(this, false), Vertical(this, true), Levels(this), Legend(this),
      Cursors([this] { return new TSLCursor(this); })
{
    YAxis.Min.AutoScale = true;
    YAxis.Max.AutoScale = true;
    XAxis.MajorGridLines.Visible = false;
    YAxis.MajorGridLines.Visible = false;
    XAxis.ZeroLine.Visible = false;
    YAxis.ZeroLine.Visible = false;
    // Two hidden cursors are made by default, named Cursor 1 and Cursor 2.
    for (int i = 0; i < 2; ++i) {
        TSLCursor& c = Cursors.Add();
        c.Kind = ckBoth;
        c.Visible = false;
        c.Name = QStringLiteral("Cursor %1").arg(i + 1);
    }
    len_.assign(std::size_t(slots_), 0);
    stamp_.assign(std::size_t(slots_), 0u);
    lmin_.assign(std::size_t(slots_), 0.f);
    lmax_.assign(std::size_t(slots_), 0.f);
    setAxes(&XAxis, &YAxis);
}

TSLWaterfall::~TSLWaterfall() = default;

// ---- the line store ----

bool TSLWaterfall::reshape(int nslots, int stride)
{
    // With nothrow new, a failed allocation returns false before any member changes, so the old
    // store and lines stay as they were. A stride of 0 leaves the new store empty.
    std::unique_ptr<float[]> ns;
    if (stride > 0) {
        ns.reset(new (std::nothrow) float[std::size_t(nslots) * std::size_t(stride)]);
        if (!ns)
            return false;
    }
    const int keep = std::min(count_, nslots);
    std::vector<int> nlen(std::size_t(nslots), 0);
    std::vector<float> nmin(std::size_t(nslots), 0.f), nmax(std::size_t(nslots), 0.f);
    for (int k = 0; k < keep; ++k) {
        const int src = slotOf(count_ - keep + k);
        // Each copied line is cut to the new stride. Its stored range is kept even when values are
        // cut away.
        const int n = std::min(len_[std::size_t(src)], stride);
        if (n > 0)
            std::memcpy(ns.get() + std::size_t(k) * std::size_t(stride),
                        store_.get() + std::size_t(src) * std::size_t(stride_), std::size_t(n) * sizeof(float));
        nlen[std::size_t(k)] = n;
        nmin[std::size_t(k)] = lmin_[std::size_t(src)];
        nmax[std::size_t(k)] = lmax_[std::size_t(src)];
    }
    store_ = std::move(ns);
    slots_ = nslots;
    stride_ = stride;
    head_ = 0;
    count_ = keep;
    len_ = std::move(nlen);
    lmin_ = std::move(nmin);
    lmax_ = std::move(nmax);
    // Dropped lines may have held an extreme, so the totals must be rebuilt. Setting keptRows_ to
    // -1 forces paintContent to start a new cache generation, which also sizes levels_ for the new
    // slot count.
    totalsStale_ = true;
    stamp_.assign(std::size_t(nslots), 0u); // the slots hold other lines now
    keptRows_ = -1;
    return true;
}

void TSLWaterfall::setSampleCount(int n)
{
    // An unchanged count does nothing. If the allocation fails, there is no change notice and the
    // old count stays.
    n = std::clamp(n, 1, MaxLines);
    if (n == slots_)
        return;
    if (!reshape(n, stride_))
        return; // no memory: keep the old store
    dataChanged();
    slChanged();
}

namespace {

// The smallest and largest value of a line, NaN left out (the vector min and max give their
// second operand where one is NaN); false when an infinity may be an extreme, or nothing is
// finite, so that the caller sorts the infinities out.
bool plainRange(const float* v, int n, float& lo, float& hi)
{
    constexpr float inf = std::numeric_limits<float>::infinity();
    float mn = inf, mx = -inf;
    int i = 0;
#if defined(__SSE2__)
    __m128 mn0 = _mm_set1_ps(inf), mn1 = mn0, mx0 = _mm_set1_ps(-inf), mx1 = mx0;
    for (; i + 8 <= n; i += 8) {
        const __m128 a = _mm_loadu_ps(v + i), b = _mm_loadu_ps(v + i + 4);
        mn0 = _mm_min_ps(a, mn0);
        mn1 = _mm_min_ps(b, mn1);
        mx0 = _mm_max_ps(a, mx0);
        mx1 = _mm_max_ps(b, mx1);
    }
    // This folds the lanes down to one value. When n < 8 the lanes still hold the infinities, and
    // the scalar tail does all the work.
    alignas(16) float a[4], b[4];
    _mm_store_ps(a, _mm_min_ps(mn0, mn1));
    _mm_store_ps(b, _mm_max_ps(mx0, mx1));
    for (int k = 0; k < 4; ++k) {
        mn = std::min(mn, a[k]);
        mx = std::max(mx, b[k]);
    }
#endif
    for (; i < n; ++i) {
        if (v[i] < mn)
            mn = v[i];
        if (v[i] > mx)
            mx = v[i];
    }
    lo = mn;
    hi = mx;
    return std::isfinite(mn) && std::isfinite(mx);
}

// The smallest and largest finite value of a line (1 and 0 when it has none). A line without
// infinities at its extremes is scanned once, eight values at a time: every image line of a CT
// redraw passes here.
void finiteRange(const float* v, int n, float& lo, float& hi)
{
    constexpr float inf = std::numeric_limits<float>::infinity();
    float mn = inf, mx = -inf;
    int i = 0;
    if (plainRange(v, n, mn, mx)) {
        i = n;
    } else {
        mn = inf;
        mx = -inf;
    }
#if defined(__SSE2__)
    // Clearing the sign bit and comparing with the largest float is true only for finite x, since
    // the comparison is false for NaN. Lanes that fail are replaced by +inf for the minimum and
    // -inf for the maximum, so they never win.
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    const __m128 largest = _mm_set1_ps(std::numeric_limits<float>::max());
    const __m128 up = _mm_set1_ps(inf), down = _mm_set1_ps(-inf);
    __m128 vmn = up, vmx = down;
    for (; i + 4 <= n; i += 4) {
        const __m128 x = _mm_loadu_ps(v + i);
        const __m128 finite = _mm_cmple_ps(_mm_and_ps(x, magnitude), largest); // not for inf, NaN
        vmn = _mm_min_ps(vmn, _mm_or_ps(_mm_and_ps(finite, x), _mm_andnot_ps(finite, up)));
        vmx = _mm_max_ps(vmx, _mm_or_ps(_mm_and_ps(finite, x), _mm_andnot_ps(finite, down)));
    }
    alignas(16) float a[4], b[4];
    _mm_store_ps(a, vmn);
    _mm_store_ps(b, vmx);
    for (int k = 0; k < 4; ++k) {
        mn = std::min(mn, a[k]);
        mx = std::max(mx, b[k]);
    }
#endif
    for (; i < n; ++i)
        if (std::isfinite(v[i])) {
            mn = std::min(mn, v[i]);
            mx = std::max(mx, v[i]);
        }
    // A line with no finite value returns lo 1 and hi 0. This lo > hi pair is the marker lmin_ and
    // lmax_ use for such a line.
    if (mn > mx) { // nothing finite
        lo = 1;
        hi = 0;
        return;
    }
    // An extreme of zero keeps the sign of the line's first zero, whatever order found it.
    if (mn == 0 || mx == 0) {
        const float* z = std::find(v, v + n, 0.f);
        if (mn == 0)
            mn = *z;
        if (mx == 0)
            mx = *z;
    }
    lo = mn;
    hi = mx;
}

} // namespace

bool TSLWaterfall::AddLine(const float* values, int count)
{
    // An empty or null line adds nothing, and the store stays untouched.
    if (count <= 0 || !values)
        return false;
    count = std::min(count, MaxLineLength);
    // Only a longer line grows the stride. reshape keeps the slot count and the stored lines, and
    // if it fails nothing is added. Shorter lines never shrink the stride.
    if (count > stride_ && !reshape(slots_, count))
        return false;
    int slot;
    // While the ring is not full, the line goes into the slot after the newest. Once it is full,
    // the oldest slot at head_ is overwritten. dropTotals must run before len_, lmin_ and lmax_ of
    // that slot are overwritten below.
    if (count_ < slots_) {
        slot = slotOf(count_);
        ++count_;
    } else {
        slot = head_;
        head_ = (head_ + 1) % slots_;
        dropTotals(slot);
    }
    float* dst = store_.get() + std::size_t(slot) * std::size_t(stride_);
    std::memcpy(dst, values, std::size_t(count) * sizeof(float));
    // These start as the no-finite-value pair in case finiteRange is not reached.
    float mn = 1, mx = 0;
    finiteRange(dst, count, mn, mx);
    // A reused slot's cached levels belong to the line it held before. A stamp of 0 never equals
    // gen_, so they are made again.
    if (std::size_t(slot) < stamp_.size())
        stamp_[std::size_t(slot)] = 0; // its kept levels are another line's
    len_[std::size_t(slot)] = count;
    lmin_[std::size_t(slot)] = mn;
    lmax_[std::size_t(slot)] = mx;
    // The totals take the new line only after the old one has been dropped from them.
    keepTotals(count, mn, mx);
    dataChanged();
    return true;
}

// Clear keeps the store and its stride. The totals are reset to the empty state and are not stale,
// because there are no lines to walk.
void TSLWaterfall::Clear()
{
    count_ = 0;
    head_ = 0;
    std::fill(len_.begin(), len_.end(), 0);
    maxLen_ = nMaxLen_ = nMin_ = nMax_ = 0;
    allMin_ = 1;
    allMax_ = 0;
    totalsStale_ = false;
    dataChanged();
    update();
}

// j counts from the oldest line (0), and slotOf turns it into a ring slot.
int TSLWaterfall::LineLength(int j) const { return j >= 0 && j < count_ ? len_[std::size_t(slotOf(j))] : 0; }

const float* TSLWaterfall::Line(int j) const
{
    if (j < 0 || j >= count_)
        return nullptr;
    return store_.get() + std::size_t(slotOf(j)) * std::size_t(stride_);
}

float TSLWaterfall::Value(int j, int i) const
{
    // An out-of-range j also throws here, because LineLength gives 0 for it.
    if (i < 0 || i >= LineLength(j))
        throw std::out_of_range("waterfall value outside the stored lines");
    return Line(j)[i];
}

// While the totals are stale this does nothing, because refreshTotals will replay every line. Each
// extreme keeps a count of the lines that hold it. A line with no finite value counts toward the
// length only. nMin_ == 0 means no range is known yet.
void TSLWaterfall::keepTotals(int len, float mn, float mx) const
{
    if (totalsStale_)
        return;
    if (len > maxLen_) {
        maxLen_ = len;
        nMaxLen_ = 1;
    } else if (len == maxLen_) {
        ++nMaxLen_;
    }
    if (mn > mx)
        return;
    if (nMin_ == 0 || mn < allMin_) {
        allMin_ = mn;
        nMin_ = 1;
    } else if (mn == allMin_) {
        ++nMin_;
    }
    if (nMax_ == 0 || mx > allMax_) {
        allMax_ = mx;
        nMax_ = 1;
    } else if (mx == allMax_) {
        ++nMax_;
    }
}

// A holder count that drops to zero means the next extreme is unknown. The totals are then marked
// stale and rebuilt on the next read. For example, with allMin_ 2 held by two lines, dropping one
// leaves a count of 1 and needs no rebuild.
void TSLWaterfall::dropTotals(int slot)
{
    if (totalsStale_)
        return;
    const std::size_t s = std::size_t(slot);
    if (len_[s] == maxLen_ && --nMaxLen_ == 0)
        totalsStale_ = true;
    if (lmin_[s] > lmax_[s])
        return;
    if (lmin_[s] == allMin_ && --nMin_ == 0)
        totalsStale_ = true;
    if (lmax_[s] == allMax_ && --nMax_ == 0)
        totalsStale_ = true;
}

void TSLWaterfall::refreshTotals() const
{
    if (!totalsStale_)
        return;
    maxLen_ = nMaxLen_ = nMin_ = nMax_ = 0;
    allMin_ = 1;
    allMax_ = 0;
    // The flag is cleared before the replay because keepTotals returns early while it is set. The
    // replay costs one pass over count_ lines.
    totalsStale_ = false;
    for (int j = 0; j < count_; ++j) {
        const std::size_t s = std::size_t(slotOf(j));
        keepTotals(len_[s], lmin_[s], lmax_[s]);
    }
}

int TSLWaterfall::maxLength() const
{
    refreshTotals();
    return maxLen_;
}

// ---- levels ----

void TSLWaterfall::levelRange(double& lo, double& hi) const
{
    bool any = false;
    if (Levels.Axis.AutoScale) {
        refreshTotals();
        if (nMin_ > 0) {
            lo = allMin_;
            hi = allMax_;
            any = true;
        }
    }
    if (!any) {
        lo = Levels.Axis.min_;
        hi = Levels.Axis.max_;
    }
    if (lo > hi)
        std::swap(lo, hi);
}

void TSLWaterfall::buildLut() const
{
    // The colours are made again only when the level stops change (a redraw and every hit
    // point ask for them).
    const bool gray = Levels.Gray || Levels.Colors.Count() == 0;
    // Grey, or a missing colour list, gives two stops, black and white. A single colour gives one
    // stop, so the whole table is that colour.
    const int ns = gray ? 2 : Levels.Colors.Count();
    const auto stop = [&](int i) { return gray ? (i == 0 ? clBlack : clWhite) : Levels.Colors[i]; };
    bool same = int(lutStops_.size()) == ns;
    for (int i = 0; same && i < ns; ++i)
        same = lutStops_[std::size_t(i)] == stop(i);
    if (!same) {
        lutStops_.resize(std::size_t(ns));
        for (int i = 0; i < ns; ++i)
            lutStops_[std::size_t(i)] = stop(i);
        const std::vector<TColor>& stops = lutStops_;
        const int n = int(lut_.size());
        for (int i = 0; i < n; ++i) {
            // Entry i sits at t = i / 1023 * (stops - 1). With three stops, entry 1023 gives t =
            // 2, and b is clamped to a, so it takes the last stop exactly. Entry 511 gives t ≈
            // 0.999, which is almost all the middle stop.
            const double t = double(i) / (n - 1) * double(stops.size() - 1);
            const int a = std::min(int(t), int(stops.size()) - 1);
            const int b = std::min(a + 1, int(stops.size()) - 1);
            const double f = t - a;
            const QColor ca = toQColor(stops[std::size_t(a)]), cb = toQColor(stops[std::size_t(b)]);
            lut_[std::size_t(i)] = qRgb(int(std::lround(ca.red() + (cb.red() - ca.red()) * f)),
                                        int(std::lround(ca.green() + (cb.green() - ca.green()) * f)),
                                        int(std::lround(ca.blue() + (cb.blue() - ca.blue()) * f)));
        }
    }
    // The mapping is set again on each call because an AutoScale range moves with the data. lo
    // maps to entry 0 and hi to entry 1023. With lo 0 and hi 100, a value of 50 lands at 511.5.
    // When hi == lo the scale is 0, and every value maps to entry 0.
    double lo, hi;
    levelRange(lo, hi);
    const int n = int(lut_.size());
    lutLo_ = lo;
    lutScale_ = hi > lo ? (n - 1) / (hi - lo) : 0.0;
}

TColor TSLWaterfall::levelColor(double v) const
{
    buildLut();
    // The position is passed to RoundClamp with the table's bounds 0 and size - 1 as limits.
    const int k = int(qx::RoundClamp((v - lutLo_) * lutScale_, 0, int(lut_.size()) - 1));
    return fromQColor(QColor(lut_[std::size_t(k)]));
}

// ---- geometry ----

bool TSLWaterfall::dataRange(bool isX, double& lo, double& hi) const
{
    // The line axis spans every slot position, 0..slots_-1, whether filled or not, so lines fill
    // from the low end as they arrive. The sample axis spans 1..maxLength, and there is no range
    // before any sample exists.
    if (isX == bool(Vertical)) { // the line axis
        lo = 0;
        hi = slots_ - 1;
        return true;
    }
    const int m = maxLength();
    if (m <= 0)
        return false;
    lo = 1;
    hi = m;
    return true;
}

// Index of the slot (line or sample) under axis value v: the m slots are spread evenly over the
// axis' unzoomed range; -1 outside.
int TSLWaterfall::indexOf(const TSLAxis& a, double v, int m) const
{
    // m of 0 gives -1. A single slot takes the whole base range, which also avoids dividing by m -
    // 1.
    if (m <= 0)
        return -1;
    double lo, hi;
    a.BaseRange(lo, hi);
    if (m == 1)
        return std::fabs(v - (lo + hi) / 2) <= (hi - lo) / 2 ? 0 : -1;
    // This rounds to the nearest of m evenly spaced positions. On a sample axis spanning 1..m,
    // value 1 gives index 0, so sample i sits at value i + 1.
    const double k = std::round((v - lo) / (hi - lo) * (m - 1));
    return k < 0 || k >= m ? -1 : int(k);
}

void TSLWaterfall::paintContent(QPainter& p, const Layout& l)
{
    const QRect pr = l.plot;
    if (img_.size() != pr.size())
        img_ = QImage(pr.size(), QImage::Format_RGB32);
    // The table and the level mapping must be current before any level is computed below.
    buildLut();
    const bool vert = Vertical;
    const TSLAxis& la = vert ? static_cast<const TSLAxis&>(XAxis) : YAxis;
    const TSLAxis& sa = vert ? YAxis : static_cast<const TSLAxis&>(XAxis);
    const int nl = vert ? pr.width() : pr.height();
    const int ns = vert ? pr.height() : pr.width();
    lineIdx_.resize(std::size_t(nl));
    sampIdx_.resize(std::size_t(ns));
    const int m = maxLength();
    for (int q = 0; q < nl; ++q) {
        const double v = la.PixelToValue(vert ? pr.left() + q : pr.top() + q);
        // k counts line positions from the oldest. Positions at or beyond count_ hold no line yet
        // and paint as background.
        const int k = indexOf(la, v, slots_);
        lineIdx_[std::size_t(q)] = k >= 0 && k < count_ ? slotOf(k) : -1;
    }
    for (int q = 0; q < ns; ++q) {
        const double v = sa.PixelToValue(vert ? pr.top() + q : pr.left() + q);
        sampIdx_[std::size_t(q)] = indexOf(sa, v, m);
    }
    const QRgb bg = toQColor(Color()).rgb();
    const int lmax = int(lut_.size()) - 1;
    // shown_ is the table with the background appended at kNoLevel, so a cached level indexes a
    // colour directly without a branch.
    std::copy(lut_.begin(), lut_.end(), shown_.begin());
    shown_[std::size_t(kNoLevel)] = bg;
    // Each line's levels at the samples shown are kept until the line, the samples shown or
    // the level range change: a redraw then reads a few bytes per pixel, not the store.
    if (ns != keptRows_ || sampIdx_ != keptSamp_ || lutLo_ != keptLo_ || lutScale_ != keptScale_) {
        const std::size_t need = std::size_t(slots_) * std::size_t(ns);
        if (need > levelsSize_) { // what it held belongs to an older generation: not kept
            levels_.reset(new std::uint16_t[need]);
            levelsSize_ = need;
        }
        keptSamp_ = sampIdx_;
        keptRows_ = ns;
        keptLo_ = lutLo_;
        keptScale_ = lutScale_;
        // A stamp of 0 means "never made" for AddLine and reshape, so on wrap-around every stamp
        // is cleared and counting restarts at 1.
        if (++gen_ == 0) { // wrapped: no stamp may match by chance
            std::fill(stamp_.begin(), stamp_.end(), 0u);
            gen_ = 1;
        }
    }
    const float* st = store_.get();
    // The levels of the line in a slot at the samples shown, made when not kept.
    const auto levelsOf = [&](int slot) {
        std::uint16_t* lv = levels_.get() + std::size_t(slot) * std::size_t(ns);
        if (stamp_[std::size_t(slot)] == gen_)
            return lv;
        const int len = len_[std::size_t(slot)];
        const float* line = st + std::size_t(slot) * std::size_t(stride_);
        std::uint16_t c = kNoLevel;
        // The starting value is -2 because -1 is a real sample index (outside the data), and the
        // first pixel must always be computed.
        int last = -2; // no sample yet
        for (int r = 0; r < ns; ++r) {
            const int i = sampIdx_[std::size_t(r)];
            if (i != last) {
                last = i;
                c = kNoLevel;
                if (i >= 0 && i < len && std::isfinite(line[i]))
                    c = std::uint16_t(std::clamp(int((line[i] - lutLo_) * lutScale_ + 0.5), 0, lmax));
            }
            lv[r] = c;
        }
        stamp_[std::size_t(slot)] = gen_;
        return lv;
    };
    auto* bits = reinterpret_cast<QRgb*>(img_.bits());
    // The row step comes from bytesPerLine, so any padding at the end of each row is skipped.
    const std::ptrdiff_t rowStep = img_.bytesPerLine() / std::ptrdiff_t(sizeof(QRgb));
    // A line shown in lines across the image is drawn down a column, one shown in lines down
    // the image along a row; a column (row) that shows the same line as the one before is a
    // copy of it.
    const std::ptrdiff_t along = vert ? rowStep : 1, across = vert ? 1 : rowStep;
    for (int q = 0; q < nl; ++q) {
        const int slot = lineIdx_[std::size_t(q)];
        // The next line's cache row is prefetched in 64-byte steps, but only when it is already
        // made. Otherwise levelsOf will write it anyway.
        if (q + 1 < nl) { // the next line's kept levels, fetched while this line is drawn
            const int next = lineIdx_[std::size_t(q + 1)];
            if (next >= 0 && next != slot && stamp_[std::size_t(next)] == gen_) {
                const char* b = reinterpret_cast<const char*>(levels_.get() + std::size_t(next) * std::size_t(ns));
                for (std::size_t k = 0; k < std::size_t(ns) * sizeof(std::uint16_t); k += 64)
                    __builtin_prefetch(b + k);
            }
        }
        QRgb* px = bits + q * across;
        // In vertical mode each pixel copies its left neighbour on the same row. In horizontal
        // mode the whole previous row is copied at once.
        if (q > 0 && slot == lineIdx_[std::size_t(q - 1)]) {
            if (vert)
                for (int r = 0; r < ns; ++r, px += along)
                    *px = px[-1];
            else
                std::memcpy(px, px - across, std::size_t(ns) * sizeof(QRgb));
        } else if (slot < 0) {
            for (int r = 0; r < ns; ++r, px += along)
                *px = bg;
        } else {
            const std::uint16_t* lv = levelsOf(slot);
            for (int r = 0; r < ns; ++r, px += along)
                *px = shown_[lv[r]];
        }
    }
    p.drawImage(pr.topLeft(), img_);
    if (Legend.Visible) {
        // Level stops with their values.
        const int k = Levels.Gray || Levels.Colors.Count() == 0 ? 2 : Levels.Colors.Count();
        double lo, hi;
        levelRange(lo, hi);
        p.setFont(Legend.Font.toQFont());
        const QFontMetrics fm(p.font());
        const int rh = fm.height() + 1;
        int tw = 0;
        for (int j = 0; j < k; ++j)
            tw = std::max(
                tw, fm.horizontalAdvance(QString::number(lo + (hi - lo) * (k - 1 - j) / std::max(1, k - 1), 'g', 4)));
        // The box sits at the plot's top right. The 22 extra pixels hold the 12-pixel swatch and
        // the gaps around it.
        const QRect box(pr.right() - tw - 24, pr.top() + 2, tw + 22, k * rh + 4);
        p.fillRect(box, toQColor(Color()));
        p.setPen(toQColor(Legend.Font.Color()));
        p.drawRect(box.adjusted(0, 0, -1, -1));
        for (int j = 0; j < k; ++j) {
            const double v = lo + (hi - lo) * (k - 1 - j) / std::max(1, k - 1);
            const int y = box.top() + 2 + j * rh;
            p.fillRect(QRect(box.left() + 3, y + 2, 12, rh - 4),
                       QColor(lut_[std::size_t(k == 1 ? 0 : (lmax * (k - 1 - j)) / (k - 1))]));
            p.drawText(box.left() + 19, y + fm.ascent(), QString::number(v, 'g', 4));
        }
    }
    paintCursors(p, l);
}

int TSLWaterfall::levelViewWidth() const
{
    // Without AutoSize, the stored fixed width is used as it stands.
    if (!Levels.View.AutoSize)
        return Levels.View.fixed_;
    double lo, hi, step = 1;
    levelRange(lo, hi);
    const QFontMetrics fm(Levels.Axis.Font.toQFont());
    int mw = 0;
    for (double v : ticks(lo, hi, 5, step)) {
        const QString s =
            Levels.Axis.Precision >= 0 ? QString::number(v, 'f', Levels.Axis.Precision) : QString::number(v, 'g', 6);
        mw = std::max(mw, fm.horizontalAdvance(s));
    }
    // The padding follows paintRight's layout: a 4-pixel margin, the 14-pixel bar, a 4-pixel gap,
    // the widest label, and 4 more pixels. A visible, non-empty axis label adds its font height
    // plus 4.
    int w = 4 + 14 + 4 + mw + 4;
    if (Levels.Axis.AxisLabel.Visible && !Levels.Axis.AxisLabel.Text().isEmpty())
        w += QFontMetrics(Levels.Axis.AxisLabel.Font.toQFont()).height() + 4;
    return w;
}

// The plot height is ignored, so the width does not depend on the plot size.
int TSLWaterfall::rightAreaWidth(int) const { return Levels.View.Visible ? levelViewWidth() : 0; }

void TSLWaterfall::paintRight(QPainter& p, const Layout& l)
{
    if (!Levels.View.Visible || l.right.width() <= 0)
        return;
    buildLut();
    double lo, hi;
    levelRange(lo, hi);
    const QRect bar(l.right.left() + 4, l.plot.top(), 14, l.plot.height());
    // h is the height minus one, so row 0 gets entry 1023 and the bottom row gets entry 0. The max
    // keeps a bar of 1 pixel from dividing by zero.
    const int h = std::max(1, bar.height() - 1);
    for (int r = 0; r < bar.height(); ++r) {
        const int k = (int(lut_.size()) - 1) * (h - r) / h;
        p.setPen(QColor(lut_[std::size_t(std::clamp(k, 0, int(lut_.size()) - 1))]));
        p.drawLine(bar.left(), bar.top() + r, bar.right(), bar.top() + r);
    }
    double step = 1;
    p.setFont(Levels.Axis.Font.toQFont());
    const QFontMetrics fm(p.font());
    for (double v : ticks(lo, hi, std::max(2, bar.height() / 40), step)) {
        // When the range is flat, every tick is drawn at the bar's vertical centre.
        const int y = hi > lo ? bar.bottom() - int(std::lround((v - lo) / (hi - lo) * h)) : bar.center().y();
        const QString s =
            Levels.Axis.Precision >= 0 ? QString::number(v, 'f', Levels.Axis.Precision) : QString::number(v, 'g', 6);
        p.setPen(toQColor(Levels.Axis.Font.Color()));
        p.drawLine(bar.right() + 1, y, bar.right() + 3, y);
        p.drawText(bar.right() + 5, y + fm.ascent() / 2 - 1, s);
    }
    if (Levels.Axis.AxisLabel.Visible && !Levels.Axis.AxisLabel.Text().isEmpty()) {
        p.setFont(Levels.Axis.AxisLabel.Font.toQFont());
        p.setPen(toQColor(Levels.Axis.AxisLabel.Font.Color()));
        const QFontMetrics lf(p.font());
        // save and restore keep the translation and rotation away from the cursor painting that
        // follows.
        p.save();
        p.translate(l.right.right() - lf.height(), l.plot.center().y());
        p.rotate(90);
        p.drawText(QRect(-l.plot.height() / 2, -lf.height(), l.plot.height(), lf.height()), Qt::AlignCenter,
                   Levels.Axis.AxisLabel.Text());
        p.restore();
    }
}

// The same indexOf mapping as the paint is used, so the value reported is the sample the pixel
// shows. A position with no line, or past that line's length, gives no hit.
bool TSLWaterfall::hitPoint(const QPoint& pos, QPointF& pt, QString& label, TColor& color) const
{
    const double xv = XAxis.PixelToValue(pos.x()), yv = YAxis.PixelToValue(pos.y());
    const bool vert = Vertical;
    const int k = indexOf(vert ? static_cast<const TSLAxis&>(XAxis) : YAxis, vert ? xv : yv, slots_);
    const int i = indexOf(vert ? YAxis : static_cast<const TSLAxis&>(XAxis), vert ? yv : xv, maxLength());
    if (k < 0 || k >= count_ || i < 0 || i >= LineLength(k))
        return false;
    const float v = Line(k)[i];
    pt = QPointF(pos);
    label = QString::number(xv, 'g', 5) + QStringLiteral(" ; ") + QString::number(yv, 'g', 5) + QStringLiteral(" ; ") +
            QString::number(double(v), 'g', 5);
    // levelColor rebuilds the table first if needed, so the colour reported matches the current
    // stops.
    color = levelColor(v);
    return true;
}

} // namespace qx
