// FFT handle: impulses, unscaled round trips and agreement with a direct DFT.
#include "zozaze_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <map>
#include <random>
#include <vector>

namespace {

using FVec = std::vector<float>;

// Direct DFT in long double: the reference for every length.
void referenceDft(const FVec& re, const FVec& im, int sign, std::vector<std::complex<long double>>& out)
{
    // Computes out[k] = sum over j of x[j]·e^(−sign·2πi·jk/n) in O(n²), with no 1/n factor. Sign 1
    // matches the forward transform and −1 the inverse.
    const size_t n = re.size();
    out.assign(n, {});
    const long double pi = 3.141592653589793238462643383279502884L;
    for (size_t k = 0; k < n; ++k) {
        std::complex<long double> acc = 0;
        for (size_t j = 0; j < n; ++j) {
            // Reducing j·k modulo n keeps the angle below 2π, so cos and sin stay accurate for
            // large products. For example, n = 1000 and j = k = 999 give 998001 % 1000 = 1, an
            // angle of 2π/1000.
            const long double a = -sign * 2.0L * pi * (long double)((j * k) % n) / (long double)n;
            acc += std::complex<long double>(re[j], im[j]) * std::complex<long double>(std::cos(a), std::sin(a));
        }
        out[k] = acc;
    }
}

// Owns one FFT handle for a test's scope and destroys it on every exit, including the early return
// of a failed ASSERT.
struct Handle {
    explicit Handle(int n) : h(VMath_FFTCreate(n)) {}
    ~Handle() { VMath_FFTDestroy(h); }
    VMathFFT* h;
};

TEST(VMathFFT, ImpulsesOfLengthFour)
{
    Handle f(4);
    ASSERT_NE(f.h, nullptr);
    const FVec zero(4, 0.0f);
    FVec re(4), im(4);
    const FVec d0 = {1, 0, 0, 0};
    // A unit impulse at index 0 spreads evenly: every bin is 1 + 0i.
    EXPECT_EQ(VMath_FFTFwd(f.h, d0.data(), zero.data(), re.data(), im.data()), 0);
    EXPECT_EQ(re, (FVec{1, 1, 1, 1}));
    EXPECT_EQ(im, (FVec{0, 0, 0, 0}));
    // An impulse at n = 1 gives e^(-2 pi i k/4) forward, e^(+2 pi i k/4) inverse.
    const FVec d1 = {0, 1, 0, 0};
    EXPECT_EQ(VMath_FFTFwd(f.h, d1.data(), zero.data(), re.data(), im.data()), 0);
    EXPECT_EQ(re, (FVec{1, 0, -1, 0}));
    EXPECT_EQ(im, (FVec{0, -1, 0, 1}));
    EXPECT_EQ(VMath_FFTInv(f.h, d1.data(), zero.data(), re.data(), im.data()), 0);
    EXPECT_EQ(re, (FVec{1, 0, -1, 0}));
    EXPECT_EQ(im, (FVec{0, 1, 0, -1}));
    // Inverse of a constant: len at index 0, unscaled.
    const FVec ones(4, 1.0f);
    EXPECT_EQ(VMath_FFTInv(f.h, ones.data(), zero.data(), re.data(), im.data()), 0);
    EXPECT_EQ(re, (FVec{4, 0, 0, 0}));
}

TEST(VMathFFT, MatchesDirectDftAndRoundTripIsUnscaled)
{
    std::mt19937 gen(42);
    std::uniform_real_distribution<float> dist(-1, 1);
    // The lengths mix 1, primes (3, 5, 17) and non-powers of two (100, 1000) with powers of two,
    // so every length must be handled, not only radix-2 sizes.
    for (int n : {1, 2, 3, 5, 8, 17, 64, 100, 1000, 1024}) {
        Handle f(n);
        ASSERT_NE(f.h, nullptr) << n;
        FVec re(static_cast<size_t>(n)), im(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) {
            re[size_t(i)] = dist(gen);
            im[size_t(i)] = dist(gen);
        }
        for (int sign : {1, -1}) {
            std::vector<std::complex<long double>> ref;
            referenceDft(re, im, sign, ref);
            // The outputs start as NaN, so a bin the transform never writes fails the error check.
            FVec outRe(size_t(n), NAN), outIm(size_t(n), NAN);
            const int st = sign > 0 ? VMath_FFTFwd(f.h, re.data(), im.data(), outRe.data(), outIm.data())
                                    : VMath_FFTInv(f.h, re.data(), im.data(), outRe.data(), outIm.data());
            EXPECT_EQ(st, 0);
            double maxErr = 0, maxRef = 0;
            for (int k = 0; k < n; ++k) {
                const auto d = ref[size_t(k)] - std::complex<long double>(outRe[size_t(k)], outIm[size_t(k)]);
                maxErr = std::max(maxErr, double(std::abs(d)));
                maxRef = std::max(maxRef, double(std::abs(ref[size_t(k)])));
            }
            // The bound scales with the largest reference magnitude and adds a small absolute
            // floor, because float rounding grows with the size of the values.
            EXPECT_LT(maxErr, 2e-6 * maxRef + 1e-6) << "length " << n << " sign " << sign;
        }
        // inverse(forward(x)) = len * x, also in place.
        FVec a = re, b = im;
        // Input and output are the same arrays here, so both directions must work in place.
        EXPECT_EQ(VMath_FFTFwd(f.h, a.data(), b.data(), a.data(), b.data()), 0);
        EXPECT_EQ(VMath_FFTInv(f.h, a.data(), b.data(), a.data(), b.data()), 0);
        for (int i = 0; i < n; ++i) {
            // The tolerance grows with n because the unscaled round trip multiplies every value,
            // and its error, by n.
            ASSERT_NEAR(a[size_t(i)], n * re[size_t(i)], 1e-5 * n) << n;
            ASSERT_NEAR(b[size_t(i)], n * im[size_t(i)], 1e-5 * n) << n;
        }
    }
}

// Handles of one length alive together and lengths made again after others: every handle
// transforms as the first handle of its length did, and outlives any other.
TEST(VMathFFT, HandlesOfOneLengthAndLengthsMadeAgain)
{
    std::mt19937 gen(3);
    std::uniform_real_distribution<float> dist(-1, 1);
    FVec re(1021), im(1021);
    for (size_t i = 0; i < re.size(); ++i) {
        re[i] = dist(gen);
        im[i] = dist(gen);
    }
    // Runs a forward transform of the first n samples with handle h. It returns the real parts
    // followed by the imaginary parts, so one EXPECT_EQ compares two whole results.
    const auto fwd = [&](VMathFFT* h, int n) {
        FVec r(static_cast<size_t>(n)), i(static_cast<size_t>(n));
        EXPECT_EQ(VMath_FFTFwd(h, re.data(), im.data(), r.data(), i.data()), 0) << n;
        r.insert(r.end(), i.begin(), i.end());
        return r;
    };
    // Lengths come back after other lengths were created and destroyed, so a handle must not
    // depend on which handles existed before it.
    const int lengths[] = {1021, 1000, 1021, 17, 64, 300, 500, 999, 1021, 17};
    std::map<int, FVec> first;
    for (int n : lengths) {
        auto* a = VMath_FFTCreate(n);
        auto* b = VMath_FFTCreate(n);
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        const FVec ra = fwd(a, n);
        // a is destroyed before b is used, so b must not rely on anything freed together with a.
        VMath_FFTDestroy(a);
        EXPECT_EQ(fwd(b, n), ra) << n;
        VMath_FFTDestroy(b);
        // first keeps the result from the first appearance of each length, and later appearances
        // must match it bit for bit.
        if (first.count(n))
            EXPECT_EQ(ra, first[n]) << n;
        else
            first[n] = ra;
    }
}

TEST(VMathFFT, BadHandlesAndLengthsReportErrors)
{
    FVec x(4, 1.0f), y(4, 0.0f);
    // A null handle and a null input array both give -8. Lengths 0 and −5 still give a non-null
    // handle, but transforms with it give -6.
    EXPECT_EQ(VMath_FFTFwd(nullptr, x.data(), x.data(), y.data(), y.data()), -8);
    Handle f(4);
    EXPECT_EQ(VMath_FFTInv(f.h, x.data(), nullptr, y.data(), y.data()), -8);
    for (int n : {0, -5}) {
        Handle bad(n);
        ASSERT_NE(bad.h, nullptr);
        EXPECT_EQ(VMath_FFTFwd(bad.h, x.data(), x.data(), y.data(), y.data()), -6);
        EXPECT_EQ(VMath_FFTInv(bad.h, x.data(), x.data(), y.data(), y.data()), -6);
    }
    // None of the failing calls may write the output, so y keeps its zeros.
    EXPECT_EQ(y, (FVec{0, 0, 0, 0}));
    // Destroying a null handle must be accepted.
    VMath_FFTDestroy(nullptr);
}

} // namespace
