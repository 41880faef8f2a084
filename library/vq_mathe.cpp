/*
 * Numeric helpers over float arrays indexed by int: power-of-two sizes, index searches on an axis,
 * iterative means of a histogram, smoothing, FFTs, a moving window and running sums for statistics
 * and least squares. o_fft keeps one plan per length and a single work vector for all transforms;
 * execute calls plan() before work(), and plan() grows work_ to that plan's need. o_mw shifts each
 * new value into slot 1, and get() averages the newest slots. o_stat and TLinearRegression only
 * add to sums in NextValue and derive their results from those sums when asked.
 */
#include "vq_mathe.h"

#include "qx_fft.h"
#include "qx_rtl.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kMaxPot = 16384;
// Last slot index of o_mw; together with slot 0 this matches the 16385-element point arrays.
constexpr int kLastSlot = 16384;
// Iteration guard of the histogram means: they converge in a handful of rounds.
constexpr int kMaxRounds = 1000;

// Nearest integer of q (halves to even), saturated to the int range; NaN gives fallback.
int64_t roundClamped(double q, int64_t fallback)
{
    if (std::isnan(q))
        return fallback;
    // The ±1e15 bounds keep the rounded value well inside int64_t; callers then clamp it to their
    // own index range.
    if (q > 1e15)
        return int64_t(1e15);
    if (q < -1e15)
        return -int64_t(1e15);
    return qx::Round(q);
}

} // namespace

// ---- o_math ----

int o_math::next2pot(int anz) const
{
    // Worked numbers: 5 has bit width 3 and gives 8; 8 comes back as it is; 16385 has bit width 15
    // and is capped to 16384.
    if (anz <= 0 || std::has_single_bit(unsigned(anz)))
        return anz;
    const int e = std::bit_width(unsigned(anz)); // truncated log2 + 1
    return e >= 15 ? kMaxPot : (1 << e);
}

int o_math::near2pot(int value, Tstate wohin) const
{
    const int up = next2pot(value);
    // The lower candidate is next2pot of half of value - 2: 100 gives trunc(98 / 2) = 49 and then
    // 64, while up is 128.
    const int down = next2pot(int(qx::Trunc((double(value) - 2.0) / 2.0)));
    switch (wohin) {
    case Tstate::posi: return up;
    case Tstate::nega: return down;
    case Tstate::zero: break;
    }
    // Tstate::zero picks the nearer of the two, with ties going down: for 100, 128 - 100 = 28 is
    // less than 100 - 64 = 36, so 128.
    return std::fabs(double(up) - value) < std::fabs(double(value) - down) ? up : down;
}

float o_math::tanh_filter(float x, float a, float b, float c, int d) const
{
    // For a < b and c > 0, t is about 1 between a and b and about -1 outside. With d = 1 the
    // result is near 1 in the band and near 0 outside; d = -1 swaps them. c sets how steep the
    // edges are.
    const double t = std::tanh((double(x) - a) / c) - std::tanh((double(x) - b) / c) - 1.0;
    return float((t * d + 1.0) * 0.5);
}

void o_math::pget_minmax(pArrsingle pindat, int a, int b, float* pmini, float* pmaxi) const
{
    // These start values come back unchanged when a > b, because the loop then does not run.
    float mini = 4294967296.0f, maxi = -4294967296.0f;
    for (int i = a; i <= b; ++i) {
        const float v = (*pindat)[size_t(i)];
        if (v < mini)
            mini = v;
        if (v > maxi)
            maxi = v;
    }
    *pmini = mini;
    *pmaxi = maxi;
}

int o_math::pget_imax(uint16_t a, uint16_t b, pArrsingle pindat) const
{
    int best = a;
    // The strict > keeps the first of equal maxima. When b <= a the result is a.
    for (int i = a + 1; i <= int(b); ++i)
        if ((*pindat)[size_t(i)] > (*pindat)[size_t(best)])
            best = i;
    return best;
}

int o_math::xtoi(float xin, int a, int b, pArrsingle px) const
{
    if (a >= b)
        return 0;
    const Arrsingle& x = *px;
    // The step is taken from the two end samples only. Example: x[0..10] = 0, 0.5 .. 5 and xin =
    // 1.3 give step 0.5 and 2.6, rounded to 3. A flat axis (step 0) leaves i at 0, which is then
    // clamped into a..b.
    const float step = (x[size_t(b)] - x[size_t(a)]) / float(b - a);
    int64_t i = 0;
    if (step != 0.0f)
        i = a + roundClamped((double(xin) - double(x[size_t(a)])) / double(step), 0);
    return int(std::clamp<int64_t>(i, a, b));
}

int o_math::xtoi2(float xin, int a, int b, pArrsingle px) const
{
    // A negative bound returns 1 whatever the axis holds.
    if (a < 0 || b < 0)
        return 1;
    const Arrsingle& x = *px;
    if (xin >= x[size_t(b)])
        return b;
    if (x[size_t(a)] >= xin)
        return a;
    // Walk from the middle towards xin with a halving step (at least one sample) until
    // x[g] <= xin <= x[g + 1]; the bound keeps a non-ascending axis from looping forever.
    int g = a + (b - a) / 2;
    int step = std::max(1, (b - a) / 4);
    for (int guard = 0; guard < (b - a) + 64; ++guard) {
        if (x[size_t(g)] <= xin && xin <= x[size_t(g) + 1])
            return g;
        g += xin < x[size_t(g)] ? -step : step;
        // Clamping to b - 1 keeps x[g + 1] inside the range. Trace on x[i] = i, a = 0, b = 10, xin
        // = 7.5: g = 5 and step 2 fail, so g = 7 and step 1, and 7 <= 7.5 <= 8 returns 7.
        g = std::clamp(g, a, b - 1);
        step = std::max(1, step / 2);
    }
    // Reached only when the guard runs out; the last g tried comes back.
    return g;
}

double o_math::mean_symquantil(int anz, double proz_width, double proz_cancel, pArrsingle px, pArrsingle py,
                               double* pug, double* pog) const
{
    if (anz < 1) {
        *pug = 0.0;
        *pog = 0.0;
        return 0.0;
    }
    const Arrsingle& x = *px;
    const Arrsingle& y = *py;
    double total = 0.0;
    for (int i = 0; i < anz; ++i)
        total += y[size_t(i)];
    // width is a share of all counts: a total of 1000 with proz_width 50 lets the window grow
    // until it holds more than 501.
    const double width = proz_width / 100.0 * total;
    double ug = x[0], og = x[size_t(anz - 1)];
    double mean = 0.0, last = 0.0;
    for (int round = 1; round <= kMaxRounds; ++round) {
        double s = 0.0, n = 0.0;
        for (int i = 0; i < anz; ++i) {
            const double xi = x[size_t(i)];
            if (xi >= ug && xi <= og) {
                // Each bin in the limits weighs its rounded count plus one, so empty bins inside
                // still pull the mean.
                const double c = double(qx::Round(y[size_t(i)])) + 1.0;
                s += xi * c;
                n += c;
            }
        }
        // When the weights inside sum to zero or less, the previous mean is kept.
        mean = n > 0.0 ? s / n : last;
        // Bin of the mean, then a symmetric window around it wide enough in counts.
        int k = 0;
        // k is the first bin at or above the mean, or the last bin.
        while (k < anz - 1 && x[size_t(k)] < mean)
            ++k;
        int lo = k, hi = k;
        double cnt = y[size_t(k)];
        // The window grows by one bin on each side per step, or on the one side left at an edge,
        // until its counts pass width + 1 or it covers the whole axis.
        while (cnt <= width + 1.0 && (lo > 0 || hi < anz - 1)) {
            if (lo > 0)
                cnt += y[size_t(--lo)];
            if (hi < anz - 1)
                cnt += y[size_t(++hi)];
        }
        ug = x[size_t(lo)];
        og = x[size_t(hi)];
        if (round > 1) {
            // Change in percent of the previous mean. From a previous mean of 0, it is 0 when
            // equal, else 100.
            const double change =
                last != 0.0 ? std::fabs(mean - last) / std::fabs(last) * 100.0 : (mean == last ? 0.0 : 100.0);
            if (change <= proz_cancel)
                break;
        }
        // Once a full-axis window persists past round 10 the iteration stops, with the full axis
        // as limits.
        if (lo == 0 && hi == anz - 1 && round > 10) {
            ug = x[0];
            og = x[size_t(anz - 1)];
            break;
        }
        last = mean;
    }
    *pug = ug;
    *pog = og;
    return mean;
}

double o_math::mean_rekursiv(int anz, double proz_width, double proz_cancel, int wie, pArrsingle px,
                             pArrsingle py) const
{
    const Arrsingle& x = *px;
    const Arrsingle& y = *py;
    // The first limits span the bins with a positive count. A histogram with no positive count
    // gives 0.
    double ug = std::numeric_limits<double>::infinity();
    double og = -ug;
    double s = 0.0, n = 0.0;
    for (int i = 0; i < anz; ++i) {
        if (y[size_t(i)] > 0) {
            ug = std::min(ug, double(x[size_t(i)]));
            og = std::max(og, double(x[size_t(i)]));
            s += double(x[size_t(i)]) * y[size_t(i)];
            n += y[size_t(i)];
        }
    }
    if (n <= 0.0)
        return 0.0;
    double mean = s / n;
    // wie -1 restricts the search to the part at or below the overall mean, and wie 1 to the part
    // at or above it.
    if (wie == -1)
        og = mean;
    else if (wie == 1)
        ug = mean;
    for (int round = 0; round < kMaxRounds; ++round) {
        s = 0.0;
        n = 0.0;
        for (int i = 0; i < anz; ++i) {
            const double xi = x[size_t(i)];
            if (xi >= ug && xi <= og) {
                s += xi * y[size_t(i)];
                n += y[size_t(i)];
            }
        }
        if (n <= 0.0) {
            // Nothing inside: widen the limits and try again.
            const double w = proz_width / 100.0;
            if (std::isfinite(ug))
                ug -= std::fabs(ug) * w;
            if (std::isfinite(og))
                og += std::fabs(og) * w;
            continue;
        }
        const double next = s / n;
        const double change =
            mean != 0.0 ? std::fabs(next - mean) / std::fabs(mean) * 100.0 : (next == mean ? 0.0 : 100.0);
        mean = next;
        // The next limits lie proz_width percent of |mean| around the mean: a mean of 200 with 10
        // gives 180..220.
        ug = mean - std::fabs(mean) * proz_width / 100.0;
        og = mean + std::fabs(mean) * proz_width / 100.0;
        if (change <= proz_cancel)
            break;
    }
    return mean;
}

double o_math::hist_varianz(double my, int, int a, int b, pArrsingle px, pArrsingle py) const
{
    double s = 0.0, n = 0.0;
    for (int i = a; i <= b; ++i) {
        // Counts are rounded as in mean_symquantil, and the sum is divided by their total rather
        // than total - 1. Without counts the result is -1.
        const double c = double(qx::Round((*py)[size_t(i)]));
        const double d = (*px)[size_t(i)] - my;
        s += d * d * c;
        n += c;
    }
    return n == 0.0 ? -1.0 : s / n;
}

int8_t o_math::Sign(double value) const { return value > 0 ? 1 : (value < 0 ? -1 : 0); }

// A nonzero richt converts radians to degrees; 0 converts degrees to radians.
double o_math::rad_grad(int richt, double value) const { return richt != 0 ? grad(value) : bogenmass(value); }

double o_math::grad(double value) const { return value * 180.0 / kPi; }

double o_math::bogenmass(double value) const { return value * kPi / 180.0; }

void o_math::glaetten(int anz, int width, pArrsingle inarr, pArrsingle outarr) const
{
    if (anz < 1)
        return;
    width = std::max(width, 0);
    // In place the input is read from a copy, since the window runs ahead of the output.
    Arrsingle copy;
    const float* in = inarr->data();
    if (inarr == outarr) {
        copy.assign(inarr->begin(), inarr->begin() + anz);
        in = copy.data();
    }
    float* out = outarr->data();
    if (width == 0) {
        std::memmove(out, in, size_t(anz) * sizeof(float));
        return;
    }
    double sum = 0.0;
    int lo = 0, hi = -1; // current window in..[lo, hi]
    for (int j = 0; j < anz; ++j) {
        // The window is j - width .. j + width, cut at the ends; a running sum adds the entering
        // values and subtracts the leaving ones. Example: anz 5, width 1 gives out[0] = (in0 +
        // in1) / 2 and out[2] = (in1 + in2 + in3) / 3.
        const int wantHi = std::min(anz - 1, j + width);
        const int wantLo = std::max(0, j - width);
        while (hi < wantHi)
            sum += in[++hi];
        while (lo < wantLo)
            sum -= in[lo++];
        out[j] = float(sum / double(hi - lo + 1));
    }
}

// ---- o_fft ----

// Room for the work area to start on a 64-byte boundary.
constexpr size_t kWorkAlign = 64 / sizeof(float);

o_fft::o_fft() = default;

// Both are defined here because the unique_ptr members need FftPlan to be a complete type where
// they are destroyed.
o_fft::~o_fft() = default;

float* o_fft::work()
{
    if (work_.empty()) // at the first transform, not at start
        work_.resize(6 * size_t(kMaxPoints) + kWorkAlign);
    // Example: a vector starting 40 bytes past a boundary skips (64 - 40) / 4 = 6 floats. At most
    // 15 floats are skipped, which the kWorkAlign spare floats cover.
    const size_t skip = (64 - reinterpret_cast<uintptr_t>(work_.data()) % 64) % 64 / sizeof(float);
    return work_.data() + skip;
}

const qx::vec::FftPlan* o_fft::plan(int anz)
{
    try {
        const qx::vec::FftPlan* p = nullptr;
        if (qx::vec::FftPlan::isPowerOfTwo(anz)) {
            // The slot is log2 of the length: 1024 uses slot 10, and 16384 uses slot 14, the last.
            auto& q = pow2_[size_t(std::countr_zero(unsigned(anz)))];
            if (!q)
                q = std::make_unique<qx::vec::FftPlan>(anz);
            p = q.get();
        } else {
            auto hit =
                std::find_if(other_.begin(), other_.end(), [anz](const auto& q) { return q && q->length() == anz; });
            if (hit == other_.end()) {
                // The plan is built before a slot is given up, so a failed allocation leaves the
                // cached plans as they were.
                auto made = std::make_unique<qx::vec::FftPlan>(anz);
                hit = other_.end() - 1; // the one used longest ago gives way
                *hit = std::move(made);
            }
            // Moves the plan to the front and shifts the ones before it back by one. Using C in
            // [A, B, C, D] gives [C, A, B, D]; a new E then replaces D and gives [E, C, A, B].
            std::rotate(other_.begin(), hit, hit + 1);
            p = other_.front().get();
        }
        // When work_ is still empty it gets just this plan's need; work() then finds it non-empty
        // and keeps that size. A failing resize also ends in nullptr.
        if (work_.size() < p->workFloats() + kWorkAlign)
            work_.resize(p->workFloats() + kWorkAlign);
        return p;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

bool o_fft::execute(int isign, int anz, pcdat pcin, pcdat pcout)
{
    if (isign == 0 || anz < 1 || anz > kMaxPoints || !pcin || !pcout)
        return false;
    const qx::vec::FftPlan* p = plan(anz);
    if (!p)
        return false;
    // The complex values are handed to the transform as they lie: pairs of floats.
    static_assert(sizeof(complex_single) == 2 * sizeof(float));
    // The static_assert above rules out padding, so the array can be read as interleaved re, im
    // floats.
    const float* in = &(*pcin)[0].re;
    float* out = &(*pcout)[0].re;
    if (isign > 0)
        p->forwardPairs(in, out, work());
    else
        p->inversePairs(in, out, work());
    return true;
}

bool o_fft::execute_single(int isign, int anz, pArrsingle pire, pArrsingle piim, pArrsingle pore, pArrsingle poim)
{
    if (isign == 0 || anz < 1 || anz > kMaxPoints || !pire || !piim || !pore || !poim)
        return false;
    const size_t n = size_t(anz);
    if (pire->size() < n || piim->size() < n || pore->size() < n || poim->size() < n)
        return false;
    // The real and imaginary outputs must be separate arrays; passing one array for both is
    // refused.
    if (pore == poim)
        return false;
    const qx::vec::FftPlan* p = plan(anz);
    if (!p)
        return false;
    if (isign > 0)
        p->forward(pire->data(), piim->data(), pore->data(), poim->data(), work());
    else
        p->inverse(pire->data(), piim->data(), pore->data(), poim->data(), work());
    return true;
}

// ---- o_mw ----

void o_mw::clear(int max)
{
    maxanz = std::clamp(max, 0, kLastSlot);
    aktanz = 0;
    // Clearing every slot keeps values from before out of get(), which averages slots whether
    // filled or not.
    mwa.assign(size_t(kLastSlot) + 1, 0.0);
}

void o_mw::make_slots()
{
    if (mwa.empty())
        mwa.assign(size_t(kLastSlot) + 1, 0.0);
}

void o_mw::add(double value)
{
    make_slots();
    // Shifts toward the older slots; the value in slot maxanz drops out. With maxanz 3, [_, a, b,
    // c] plus d becomes [_, d, a, b].
    for (int i = maxanz; i >= 2; --i)
        mwa[size_t(i)] = mwa[size_t(i) - 1];
    mwa[1] = value;
    if (aktanz < maxanz)
        ++aktanz;
}

void o_mw::addi(double value)
{
    make_slots();
    // Same shift as add; memmove handles the overlapping ranges.
    if (maxanz >= 2)
        std::memmove(&mwa[2], &mwa[1], size_t(maxanz - 1) * sizeof(double));
    mwa[1] = value;
    if (aktanz < maxanz)
        ++aktanz;
}

double o_mw::get(int anz)
{
    anz = std::min(anz, kLastSlot);
    if (anz < 1) {
        mean = 0.0;
        stdev = 0.0;
        return 0.0;
    }
    make_slots();
    double s = 0.0;
    for (int i = 1; i <= anz; ++i)
        s += mwa[size_t(i)];
    mean = s / anz;
    double ss = 0.0;
    for (int i = 1; i <= anz; ++i) {
        const double d = mwa[size_t(i)] - mean;
        ss += d * d;
    }
    // Sample deviation with anz - 1: the values 2 and 4 give mean 3 and stdev sqrt(2).
    stdev = anz > 1 ? std::sqrt(ss / (anz - 1)) : 0.0;
    return mean;
}

// ---- o_stat ----

void o_stat::ResetValues()
{
    anz = 0;
    sum = 0.0;
    sum2 = 0.0;
    // Starting beyond any expected value, so the first NextValue sets both.
    minvalue = 4294967295.0;
    maxvalue = -4294967295.0;
}

void o_stat::NextValue(double value)
{
    ++anz;
    sum += value;
    sum2 += value * value;
    lastvalue = value;
    if (value > maxvalue)
        maxvalue = value;
    if (value < minvalue)
        minvalue = value;
}

double o_stat::MeanValue() const { return anz == 0 ? std::numeric_limits<double>::quiet_NaN() : sum / anz; }

double o_stat::StandardDeviation() const
{
    if (anz < 2)
        return std::numeric_limits<double>::quiet_NaN();
    // fabs keeps rounding error in sum2 - sum² / anz from reaching sqrt as a negative. Example: 1,
    // 2, 3 give (14 - 12) / 2 = 1.
    return std::sqrt(std::fabs(sum2 - sum * sum / anz) / (anz - 1));
}

// ---- TLinearRegression ----

TLinearRegression::TLinearRegression() { ResetValues(); }

void TLinearRegression::ResetValues()
{
    FSumXSquared = FSumYSquared = FSumXY = 0.0;
    FCount = 0;
    FSumX = FSumY = 0.0;
}

void TLinearRegression::NextValue(double x, double y)
{
    FSumX += x;
    FSumY += y;
    FSumXSquared += x * x;
    FSumYSquared += y * y;
    FSumXY += x * y;
    ++FCount;
}

bool TLinearRegression::GetCoef(double& A, double& B, double& C) const
{
    A = B = C = 0.0;
    // C is set before the checks, so it comes back even when false is returned.
    if (FSumXSquared != 0.0)
        C = FSumXY / FSumXSquared;
    if (FCount == 0)
        return false;
    const double sxx = FSumXSquared - FSumX * FSumX / FCount;
    if (sxx == 0.0)
        return false;
    // Example: points (0,1), (1,3), (2,5) give sxx = 5 - 3 = 2, A = (13 - 9) / 2 = 2, B = (9 - 6)
    // / 3 = 1 and C = 13 / 5 = 2.6.
    A = (FSumXY - FSumX * FSumY / FCount) / sxx;
    B = (FSumY - A * FSumX) / FCount;
    return true;
}

double TLinearRegression::CorrelationCoefficient() const
{
    if (FCount < 2)
        return std::numeric_limits<double>::quiet_NaN();
    const double sxy = FSumXY - FSumX * FSumY / FCount;
    const double sxx = FSumXSquared - FSumX * FSumX / FCount;
    const double syy = FSumYSquared - FSumY * FSumY / FCount;
    return sxy / std::sqrt(sxx * syy);
}
