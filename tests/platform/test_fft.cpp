// The FFT of any length against a direct DFT in double precision, for every way a length is
// transformed (one routine, passes of radix 2 to 8, direct sum, chirp-z) and for both sets of
// inner loops; in place and out of place; within the work area the plan asks for.
#include "qx_fft.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <stdexcept>
#include <vector>

namespace {

using qx::vec::FftPlan;
using FVec = std::vector<float>;

constexpr FftPlan::Isa kIsas[] = {FftPlan::Isa::best, FftPlan::Isa::baseline};

struct Signal {
    FVec re, im;
    explicit Signal(int n, unsigned seed) : re(size_t(n)), im(size_t(n))
    {
        std::mt19937 gen(seed);
        std::uniform_real_distribution<float> d(-1.0f, 1.0f);
        for (int i = 0; i < n; ++i) {
            re[size_t(i)] = d(gen);
            im[size_t(i)] = d(gen);
        }
    }
};

// Largest error of out against the DFT of x (sign -1 forward, +1 inverse), relative to the
// largest magnitude of the DFT; every bin up to 1100 points, 64 bins beyond (the peak then
// from out itself).
double relativeError(const Signal& x, const FVec& outRe, const FVec& outIm, int sign)
{
    const size_t n = x.re.size();
    std::vector<double> c(n), s(n);
    for (size_t k = 0; k < n; ++k) {
        c[k] = std::cos(2.0 * M_PI * double(k) / double(n));
        s[k] = sign * std::sin(2.0 * M_PI * double(k) / double(n));
    }
    std::vector<size_t> bins;
    if (n <= 1100)
        for (size_t k = 0; k < n; ++k)
            bins.push_back(k);
    else
        for (size_t k = 0; k < 64; ++k)
            bins.push_back((k * 7919 + k * k) % n);
    double err = 0, peak = 0;
    for (size_t k : bins) {
        double ar = 0, ai = 0;
        size_t idx = 0;
        for (size_t j = 0; j < n; ++j) {
            ar += x.re[j] * c[idx] - x.im[j] * s[idx];
            ai += x.re[j] * s[idx] + x.im[j] * c[idx];
            idx += k;
            if (idx >= n)
                idx -= n;
        }
        err = std::max(err, std::hypot(ar - outRe[k], ai - outIm[k]));
        peak = std::max(peak, std::hypot(ar, ai));
    }
    for (size_t k = 0; k < n && n > 1100; ++k)
        peak = std::max(peak, double(std::hypot(outRe[k], outIm[k])));
    return err / peak;
}

// Runs one transform with the work area the plan asks for, followed by guard values that
// must stay untouched.
void transform(const FftPlan& p, bool inverse, const float* re, const float* im, float* outRe, float* outIm)
{
    FVec work(p.workFloats() + 64, 1234.5f);
    if (inverse)
        p.inverse(re, im, outRe, outIm, work.data());
    else
        p.forward(re, im, outRe, outIm, work.data());
    for (size_t k = p.workFloats(); k < work.size(); ++k)
        ASSERT_EQ(work[k], 1234.5f) << "work area overrun at length " << p.length();
}

void expectAccurate(int n)
{
    const Signal x(n, unsigned(n));
    for (FftPlan::Isa isa : kIsas) {
        const FftPlan p(n, isa);
        for (bool inverse : {false, true}) {
            FVec outRe(size_t(n), NAN), outIm(size_t(n), NAN);
            transform(p, inverse, x.re.data(), x.im.data(), outRe.data(), outIm.data());
            EXPECT_LE(relativeError(x, outRe, outIm, inverse ? 1 : -1), 1e-6)
                << "length " << n << (inverse ? " inverse" : " forward")
                << (isa == FftPlan::Isa::best ? "" : " baseline");
        }
    }
}

TEST(Fft, EveryLengthUpTo256MatchesTheDft)
{
    for (int n = 1; n <= 256; ++n)
        expectAccurate(n);
}

// Longer lengths of each kind: powers of two, products of 2, 3, 5 and 7 (also without a
// factor 2), primes and other factors through the chirp-z transform.
TEST(Fft, LongLengthsMatchTheDftWithinAMillionthOfThePeak)
{
    for (int n :
         {343, 625, 729, 1000, 1009, 1024, 1331, 2048, 3125, 4096, 6000, 8192, 12000, 14850, 15625, 16381, 16384})
        expectAccurate(n);
}

TEST(Fft, InPlaceEqualsOutOfPlaceAndInputStays)
{
    for (int n : {2, 6, 8, 12, 47, 64, 100, 128, 256, 1000, 1009, 1024, 4096, 12000, 16384}) {
        for (FftPlan::Isa isa : kIsas) {
            const FftPlan p(n, isa);
            const Signal x(n, 99u);
            for (bool inverse : {false, true}) {
                Signal in = x;
                FVec outRe(static_cast<size_t>(n)), outIm(static_cast<size_t>(n));
                transform(p, inverse, in.re.data(), in.im.data(), outRe.data(), outIm.data());
                EXPECT_EQ(in.re, x.re) << n;
                EXPECT_EQ(in.im, x.im) << n;
                transform(p, inverse, in.re.data(), in.im.data(), in.re.data(), in.im.data());
                EXPECT_EQ(in.re, outRe) << n << " inverse " << inverse;
                EXPECT_EQ(in.im, outIm) << n << " inverse " << inverse;
            }
        }
    }
}

// Interleaved pairs give bit for bit the split transform's values, for every way a length is
// transformed, in place and out of place, within the work area the plan asks for.
TEST(Fft, PairsEqualSplitArrays)
{
    for (int n : {1, 2, 6, 8, 16, 37, 64, 96, 100, 128, 256, 1000, 1009, 1024, 3000, 4096, 12000, 16384}) {
        for (FftPlan::Isa isa : kIsas) {
            const FftPlan p(n, isa);
            const Signal x(n, 7u);
            FVec pairs(2 * size_t(n));
            for (int i = 0; i < n; ++i) {
                pairs[2 * size_t(i)] = x.re[size_t(i)];
                pairs[2 * size_t(i) + 1] = x.im[size_t(i)];
            }
            for (bool inverse : {false, true}) {
                SCOPED_TRACE(testing::Message() << "length " << n << (inverse ? " inverse" : " forward")
                                                << (isa == FftPlan::Isa::best ? "" : " baseline"));
                FVec outRe(static_cast<size_t>(n)), outIm(static_cast<size_t>(n));
                transform(p, inverse, x.re.data(), x.im.data(), outRe.data(), outIm.data());
                FVec in = pairs, out(2 * size_t(n), NAN), work(p.workFloats() + 64, 1234.5f);
                if (inverse)
                    p.inversePairs(in.data(), out.data(), work.data());
                else
                    p.forwardPairs(in.data(), out.data(), work.data());
                EXPECT_EQ(in, pairs); // the input stays
                for (size_t k = p.workFloats(); k < work.size(); ++k)
                    ASSERT_EQ(work[k], 1234.5f) << "work area overrun";
                for (int k = 0; k < n; ++k) {
                    ASSERT_EQ(out[2 * size_t(k)], outRe[size_t(k)]) << k;
                    ASSERT_EQ(out[2 * size_t(k) + 1], outIm[size_t(k)]) << k;
                }
                if (inverse)
                    p.inversePairs(in.data(), in.data(), work.data());
                else
                    p.forwardPairs(in.data(), in.data(), work.data());
                EXPECT_EQ(in, out); // in place
            }
        }
    }
}

TEST(Fft, RoundTripGivesLengthTimesInput)
{
    for (int n : {1, 7, 30, 53, 240, 1000, 3000, 16384}) {
        const FftPlan p(n);
        const Signal x(n, 5u);
        Signal y = x;
        transform(p, false, y.re.data(), y.im.data(), y.re.data(), y.im.data());
        transform(p, true, y.re.data(), y.im.data(), y.re.data(), y.im.data());
        for (int i = 0; i < n; ++i) {
            ASSERT_NEAR(y.re[size_t(i)], n * x.re[size_t(i)], 2e-6 * n) << n;
            ASSERT_NEAR(y.im[size_t(i)], n * x.im[size_t(i)], 2e-6 * n) << n;
        }
    }
}

TEST(Fft, LengthsAndPaddedLengths)
{
    EXPECT_THROW(FftPlan(0), std::invalid_argument);
    EXPECT_THROW(FftPlan(-3), std::invalid_argument);
    EXPECT_TRUE(FftPlan(1024).isPow2());
    EXPECT_FALSE(FftPlan(1000).isPow2());
    EXPECT_EQ(FftPlan(1000).bluesteinLength(), 0);    // 2^3 5^3: passes
    EXPECT_GE(FftPlan(1009).bluesteinLength(), 2017); // a prime: chirp-z
    EXPECT_EQ(FftPlan::fastLength(1), 1);
    for (long long lo : {2LL, 321LL, 1601LL, 2017LL, 32767LL, 100001LL}) {
        const long long m = FftPlan::fastLength(lo);
        EXPECT_GE(m, lo);
        EXPECT_LE(m, 2 * lo);
        EXPECT_TRUE(FftPlan::isSmooth(m)) << m;
    }
}

} // namespace
