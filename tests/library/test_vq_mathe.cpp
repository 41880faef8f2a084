// Library math helpers: powers of two, axis index, band weight, FFT object, moving window,
// running statistics and regression.
#include "vq_mathe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>

namespace {

// The table pins next2pot: values from 1 upward round up to a power of two, as 3 to 4 and 1000 to
// 1024, while 0 and -7 come back unchanged. near2pot takes the power above with posi, the one
// below with nega, and the nearer one with zero, so 600 gives 512, being 88 away against 424 from
// 1024.
TEST(o_math, Next2potAndNear2pot)
{
    o_math m;
    const struct {
        int in, out;
    } cases[] = {{0, 0},       {-7, -7},     {1, 1},         {3, 4},         {1000, 1024},
                 {1024, 1024}, {1025, 2048}, {16385, 16384}, {20000, 16384}, {32768, 32768}};
    for (const auto& c : cases)
        EXPECT_EQ(m.next2pot(c.in), c.out) << c.in;
    EXPECT_EQ(m.near2pot(1000, Tstate::posi), 1024);
    EXPECT_EQ(m.near2pot(1000, Tstate::nega), 512);
    EXPECT_EQ(m.near2pot(1000, Tstate::zero), 1024);
    EXPECT_EQ(m.near2pot(600, Tstate::zero), 512);
    // 768 lies 256 from both 512 and 1024.
    EXPECT_EQ(m.near2pot(768, Tstate::zero), 512) << "a tie goes down";
}

TEST(o_math, XtoiRoundsHalvesToEvenAndClamps)
{
    o_math m;
    Arrsingle axis(101);
    for (size_t i = 0; i < axis.size(); ++i)
        axis[i] = 0.5f * float(i);
    const struct {
        float x;
        int a, b, expected;
    } cases[] = {
        {10.2f, 0, 100, 20},  {-3.0f, 0, 100, 0},  {1000.0f, 0, 100, 100}, {10.25f, 0, 100, 20},
        {10.75f, 0, 100, 22}, {10.5f, 0, 100, 21}, {10.2f, 10, 100, 20},   {1.0f, 10, 100, 10},
        {10.2f, 100, 100, 0}, {10.2f, 50, 40, 0},  {NAN, 0, 100, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(m.xtoi(c.x, c.a, c.b, &axis), c.expected) << c.x << " in " << c.a << ".." << c.b;
    Arrsingle flat(10, 3.0f);
    EXPECT_EQ(m.xtoi(7.0f, 2, 9, &flat), 2) << "zero step: index 0, clamped to a";
    // xtoi2 on the same axis gives 20 for 10.2 like xtoi, and values beyond either end of the axis
    // come back as 0 or 100.
    EXPECT_EQ(m.xtoi2(10.2f, 0, 100, &axis), 20);
    EXPECT_EQ(m.xtoi2(99.0f, 0, 100, &axis), 100);
    EXPECT_EQ(m.xtoi2(-1.0f, 0, 100, &axis), 0);
    EXPECT_EQ(m.xtoi2(1.0f, -1, 100, &axis), 1);
}

// With the fourth argument at 1e-9 the filter acts as a step on the interval 1..3: 1 inside, 0
// outside, 0.5 on an edge, and a last argument of -1 turns it upside down.
TEST(o_math, TanhFilterSearchesAndSmoothing)
{
    o_math m;
    EXPECT_NEAR(m.tanh_filter(2, 1, 3, 1e-9f, 1), 1.0f, 1e-6f);
    EXPECT_NEAR(m.tanh_filter(0, 1, 3, 1e-9f, 1), 0.0f, 1e-6f);
    EXPECT_NEAR(m.tanh_filter(4, 1, 3, 1e-9f, 1), 0.0f, 1e-6f);
    EXPECT_NEAR(m.tanh_filter(1, 1, 3, 1e-9f, 1), 0.5f, 1e-6f);
    EXPECT_NEAR(m.tanh_filter(2, 1, 3, 1e-9f, -1), 0.0f, 1e-6f);
    EXPECT_NEAR(m.tanh_filter(0, 1, 3, 1e-9f, -1), 1.0f, 1e-6f);

    Arrsingle d = {5, -2, 9, 9, 1};
    float lo = 0, hi = 0;
    // Indices 1..3 of d hold -2, 9, 9; the reversed range 3..2 leaves lo and hi at their starting
    // values of plus and minus 2^32, which the next two checks read.
    m.pget_minmax(&d, 1, 3, &lo, &hi);
    EXPECT_EQ(lo, -2.0f);
    EXPECT_EQ(hi, 9.0f);
    m.pget_minmax(&d, 3, 2, &lo, &hi);
    EXPECT_EQ(lo, 4294967296.0f);
    EXPECT_EQ(hi, -4294967296.0f);
    EXPECT_EQ(m.pget_imax(0, 4, &d), 2) << "first maximum";
    // With the start past the end, pget_imax returns the start index 3.
    EXPECT_EQ(m.pget_imax(3, 1, &d), 3);

    Arrsingle in = {0, 3, 6, 9}, out(4);
    // With the second argument at 1 each point is averaged with the neighbours it has: out[0] = (0
    // + 3) / 2 = 1.5, out[1] = (0 + 3 + 6) / 3 = 3, out[3] = (6 + 9) / 2 = 7.5.
    m.glaetten(4, 1, &in, &out);
    EXPECT_EQ(out, (Arrsingle{1.5f, 3, 6, 7.5f}));
    m.glaetten(4, 1, &in, &in);
    EXPECT_EQ(in, out) << "in place";
    // A second argument of 0 copies the input unchanged.
    m.glaetten(4, 0, &in, &out);
    EXPECT_EQ(out, in);

    EXPECT_EQ(m.Sign(-0.1), -1);
    EXPECT_EQ(m.Sign(0.0), 0);
    EXPECT_EQ(m.Sign(3.0), 1);
    // The first argument picks the direction: 1 turns radians into degrees, 0 degrees into
    // radians.
    EXPECT_DOUBLE_EQ(m.rad_grad(1, M_PI), 180.0);
    EXPECT_DOUBLE_EQ(m.rad_grad(0, 90.0), M_PI / 2);

    Arrsingle px = {1, 2, 3}, py = {1, 2, 1};
    // Weights 1, 2, 1 at 1, 2, 3 around the mean 2 give (1 + 0 + 1) / 4 = 0.5; weights that sum to
    // zero return -1.
    EXPECT_DOUBLE_EQ(m.hist_varianz(2.0, 3, 0, 2, &px, &py), 0.5);
    Arrsingle empty = {0, 0, 0};
    EXPECT_EQ(m.hist_varianz(2.0, 3, 0, 2, &px, &empty), -1.0);
}

TEST(o_math, HistogramMeansFindTheSymmetricPeak)
{
    o_math m;
    // py is a Gaussian of variance 9 centred on bin 20, so both mean estimates land on 20 and the
    // bounds ug and og lie about equally far below and above it.
    Arrsingle px(41), py(41, 0.0f);
    for (int i = 0; i < 41; ++i) {
        px[size_t(i)] = float(i);
        py[size_t(i)] = 1000.0f * std::exp(-0.5f * float((i - 20) * (i - 20)) / 9.0f);
    }
    double ug = 0, og = 0;
    EXPECT_NEAR(m.mean_symquantil(41, 50, 0.1, &px, &py, &ug, &og), 20.0, 0.1);
    EXPECT_LT(ug, 20.0);
    EXPECT_GT(og, 20.0);
    EXPECT_NEAR(20.0 - ug, og - 20.0, 1.0);
    EXPECT_NEAR(m.mean_rekursiv(41, 20, 0.1, 0, &px, &py), 20.0, 0.1);
}

// The program's transform at the spectral processor's sizes against a DFT in double
// precision: the largest error at most 4e-7 of the spectrum's peak, both directions.
TEST(o_fft, AccurateAtTheSpectralSizes)
{
    auto in = std::make_unique<cdat>();
    auto out = std::make_unique<cdat>();
    o_fft f;
    std::mt19937 gen(11);
    std::uniform_real_distribution<float> dist(-1, 1);
    for (int n : {4, 64, 1024, 4096, 16384}) {
        for (int i = 0; i < n; ++i)
            (*in)[size_t(i)] = {dist(gen), dist(gen)};
        for (int isign : {1, -1}) {
            ASSERT_TRUE(f.execute(isign, n, in.get(), out.get()));
            double err = 0, peak = 0;
            // Up to 48 bins k are spread over the spectrum by a formula modulo n, each computed
            // directly in double; reducing j * k modulo n before scaling keeps the angle within
            // one turn, so the reference keeps its precision at n = 16384.
            for (int b = 0; b < std::min(n, 48); ++b) {
                const int k = int((size_t(b) * 7919u + size_t(b) * b) % size_t(n));
                double ar = 0, ai = 0;
                for (int j = 0; j < n; ++j) {
                    // The reference uses e^(-isign * 2 pi i j k / n), the convention the next test
                    // checks for isign 1.
                    const double a = -isign * 2.0 * M_PI * double((size_t(j) * size_t(k)) % size_t(n)) / n;
                    ar += (*in)[size_t(j)].re * std::cos(a) - (*in)[size_t(j)].im * std::sin(a);
                    ai += (*in)[size_t(j)].re * std::sin(a) + (*in)[size_t(j)].im * std::cos(a);
                }
                err = std::max(err, std::hypot(ar - (*out)[size_t(k)].re, ai - (*out)[size_t(k)].im));
            }
            // The error is judged against the largest magnitude over all n bins, not only over the
            // sampled ones.
            for (int k = 0; k < n; ++k)
                peak = std::max(peak, double(std::hypot((*out)[size_t(k)].re, (*out)[size_t(k)].im)));
            EXPECT_LE(err / peak, 4e-7) << n << " sign " << isign;
        }
    }
}

TEST(o_fft, SignConventionRoundTripAndRefusals)
{
    auto in = std::make_unique<cdat>();
    auto out = std::make_unique<cdat>();
    o_fft f;
    for (int n : {4, 16, 1024, 16384}) {
        // A unit impulse at index 1 makes each X[k] a single root of unity, so every bin has
        // magnitude 1.
        in->fill({0.0f, 0.0f});
        (*in)[1] = {1.0f, 0.0f};
        ASSERT_TRUE(f.execute(1, n, in.get(), out.get()));
        // Forward: X[k] = e^(-2 pi i k/n).
        for (int k : {0, 1, n / 4, n - 1}) {
            const double a = -2.0 * M_PI * k / n;
            EXPECT_NEAR((*out)[size_t(k)].re, std::cos(a), 1e-6) << n << " k " << k;
            EXPECT_NEAR((*out)[size_t(k)].im, std::sin(a), 1e-6) << n << " k " << k;
        }
    }
    std::mt19937 gen(5);
    std::uniform_real_distribution<float> dist(-1, 1);
    // The lengths include 1 and the non-power-of-two 1000, and both passes run in place on out.
    for (int n : {1, 8, 1024, 1000}) {
        for (int i = 0; i < n; ++i)
            (*in)[size_t(i)] = {dist(gen), dist(gen)};
        *out = *in;
        ASSERT_TRUE(f.execute(1, n, out.get(), out.get()));
        ASSERT_TRUE(f.execute(-1, n, out.get(), out.get()));
        for (int i = 0; i < n; ++i) {
            // Forward then inverse returns the input scaled by n, since neither direction
            // normalises, so the tolerance grows with n.
            ASSERT_NEAR((*out)[size_t(i)].re, n * (*in)[size_t(i)].re, 1e-5 * n) << n;
            ASSERT_NEAR((*out)[size_t(i)].im, n * (*in)[size_t(i)].im, 1e-5 * n) << n;
        }
    }

    // out is filled with 7 so the checks below can show that refused calls leave it untouched, up
    // to entry 16384.
    out->fill({7.0f, 7.0f});
    // Lengths of zero, below zero or above 16384, and an isign of 0, are refused.
    for (int n : {0, -4, 16385, 32768})
        EXPECT_FALSE(f.execute(1, n, in.get(), out.get())) << n;
    EXPECT_FALSE(f.execute(0, 16, in.get(), out.get()));
    EXPECT_EQ((*out)[16384].re, 7.0f);
    EXPECT_EQ((*out)[0].im, 7.0f);

    Arrsingle re(8, 0.0f), im(8, 0.0f), ore(8), oim(8), shortArr(7, 9.0f);
    re[0] = 1.0f;
    // A unit impulse at index 0 transforms to all ones; an input or output array shorter than n,
    // or n above 16384, is refused, and shortArr keeps its 9s.
    ASSERT_TRUE(f.execute_single(1, 8, &re, &im, &ore, &oim));
    EXPECT_EQ(ore, Arrsingle(8, 1.0f));
    EXPECT_FALSE(f.execute_single(1, 8, &re, &im, &shortArr, &oim));
    EXPECT_FALSE(f.execute_single(1, 8, &shortArr, &im, &ore, &oim));
    EXPECT_FALSE(f.execute_single(1, 16385, &re, &im, &ore, &oim));
    EXPECT_EQ(shortArr, Arrsingle(7, 9.0f));
}

// Lengths that are not powers of two used in turn, more of them than plans are kept: each
// transform equals that of a transform object that has seen only its length.
TEST(o_fft, LengthsUsedInTurnEachGetTheirOwnTransform)
{
    auto in = std::make_unique<cdat>();
    auto out = std::make_unique<cdat>();
    auto want = std::make_unique<cdat>();
    std::mt19937 gen(9);
    std::uniform_real_distribution<float> dist(-1, 1);
    // All kMaxPoints inputs are filled once, so every length reads the same data.
    for (int i = 0; i < o_fft::kMaxPoints; ++i)
        (*in)[size_t(i)] = {dist(gen), dist(gen)};
    o_fft f;
    // Lengths come back in turn with others in between, so the reused object must apply the
    // transform for the current length; results are compared bit for bit with those of a fresh
    // object.
    for (int n : {12000, 10000, 12000, 10000, 1000, 3000, 5000, 7001, 12000, 1000, 7001}) {
        o_fft fresh;
        ASSERT_TRUE(fresh.execute(1, n, in.get(), want.get()));
        ASSERT_TRUE(f.execute(1, n, in.get(), out.get()));
        for (int k = 0; k < n; ++k) {
            ASSERT_EQ((*out)[size_t(k)].re, (*want)[size_t(k)].re) << n << " k " << k;
            ASSERT_EQ((*out)[size_t(k)].im, (*want)[size_t(k)].im) << n << " k " << k;
        }
    }
}

TEST(o_mw, MovingWindowMeanAndCapacity)
{
    auto w = std::make_unique<o_mw>();
    w->clear(100);
    w->add(6.0);
    // get divides the stored sum by the count it is given, here 6 / 30, not by the number of
    // values added.
    EXPECT_DOUBLE_EQ(w->get(30), 6.0 / 30);
    EXPECT_EQ(w->aktanz, 1);
    w->clear(3);
    // With capacity 3 the values 1..4 shift through slots counted from 1 with the newest in slot
    // 1, so slots 1..3 hold 4, 3, 2 and the 1 has dropped out; the mean is (4 + 3 + 2) / 3 = 3 and
    // the sample deviation 1.
    for (double v : {1.0, 2.0, 3.0, 4.0})
        w->add(v);
    EXPECT_EQ(w->aktanz, 3);
    EXPECT_EQ(w->mwa[1], 4.0);
    EXPECT_EQ(w->mwa[3], 2.0);
    EXPECT_EQ(w->mwa[4], 0.0) << "nothing moves beyond the capacity";
    EXPECT_DOUBLE_EQ(w->get(3), 3.0);
    EXPECT_DOUBLE_EQ(w->mean, 3.0);
    EXPECT_DOUBLE_EQ(w->stdev, 1.0);

    auto v = std::make_unique<o_mw>();
    v->clear(3);
    for (double x : {1.0, 2.0, 3.0, 4.0})
        v->addi(x);
    EXPECT_EQ(v->mwa, w->mwa) << "addi moves like add";

    // A capacity beyond the array is cut to its 16384 slots.
    w->clear(1000000);
    EXPECT_EQ(w->maxanz, 16384);
    // 20000 values into 16384 slots leave the count at its cap and the mean at 1; get(0) returns 0
    // rather than dividing by zero.
    for (int i = 0; i < 20000; ++i)
        w->addi(1.0);
    w->add(1.0);
    EXPECT_EQ(w->aktanz, 16384);
    EXPECT_DOUBLE_EQ(w->get(1000000), 1.0);
    EXPECT_EQ(w->get(0), 0.0);
}

TEST(o_stat, RunningStatistics)
{
    o_stat s;
    // With no values the mean is NaN, and with a single value the standard deviation is NaN.
    s.ResetValues();
    EXPECT_TRUE(std::isnan(s.MeanValue()));
    s.NextValue(5.0);
    EXPECT_TRUE(std::isnan(s.StandardDeviation()));
    s.ResetValues();
    for (double v : {1.0, 2.0, 3.0, 4.0})
        s.NextValue(v);
    EXPECT_EQ(s.anz, 4);
    EXPECT_DOUBLE_EQ(s.MeanValue(), 2.5);
    // The sample deviation of 1..4 divides the squared deviations 5 by anz - 1 = 3.
    EXPECT_DOUBLE_EQ(s.StandardDeviation(), std::sqrt(5.0 / 3.0));
    EXPECT_EQ(s.minvalue, 1.0);
    EXPECT_EQ(s.maxvalue, 4.0);
    EXPECT_EQ(s.lastvalue, 4.0);
}

TEST(TLinearRegression, SlopeInterceptOriginSlopeAndCorrelation)
{
    TLinearRegression r;
    double A = -1, B = -1, C = -1;
    // Without data GetCoef returns false and sets A and C to 0, and the correlation is NaN.
    EXPECT_FALSE(r.GetCoef(A, B, C));
    EXPECT_EQ(A, 0.0);
    EXPECT_EQ(C, 0.0);
    EXPECT_TRUE(std::isnan(r.CorrelationCoefficient()));
    // For y = 2x + 1 over 1..4, A is the slope 2, B the intercept 1 and C the slope through the
    // origin, sum xy / sum x^2 = 70 / 30.
    for (double x : {1.0, 2.0, 3.0, 4.0})
        r.NextValue(x, 2.0 * x + 1.0);
    ASSERT_TRUE(r.GetCoef(A, B, C));
    EXPECT_DOUBLE_EQ(A, 2.0);
    EXPECT_DOUBLE_EQ(B, 1.0);
    EXPECT_DOUBLE_EQ(C, 70.0 / 30.0);
    EXPECT_DOUBLE_EQ(r.CorrelationCoefficient(), 1.0);

    r.ResetValues();
    r.NextValue(2.0, 1.0);
    r.NextValue(2.0, 3.0);
    EXPECT_FALSE(r.GetCoef(A, B, C)) << "all x equal";
    // With x at 2 twice the slope is undefined, yet C is still (2 * 1 + 2 * 3) / (4 + 4) = 1.
    EXPECT_DOUBLE_EQ(C, 8.0 / 8.0);
    EXPECT_EQ(A, 0.0);
}

} // namespace
