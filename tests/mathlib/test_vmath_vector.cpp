// Vector exports: argument order, results, saturation, warnings and error codes.
#include "zozaze_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using FVec = std::vector<float>;
using SVec = std::vector<short>;

// Each case pairs a call with a scalar reference of a[i] and b[i]. The references pin down the
// library's argument order: Sub gives second minus first (4 - 1 = 3 at index 0), Normalize
// subtracts then divides, and Phase and Magnitude take a as the real part and b as the imaginary
// part.
TEST(VMathFloat, ElementWiseResultsInLibraryArgumentOrder)
{
    const FVec a = {1.0f, -2.0f, 3.5f, 0.25f, 8.0f};
    const FVec b = {4.0f, 5.0f, -1.0f, 2.0f, -8.0f};
    const int n = int(a.size());
    struct Case {
        const char* name;
        std::function<int(float*)> call;
        std::function<float(float, float)> ref;
    };
    const std::vector<Case> cases = {
        {"AddConst", [&](float* d) { return VMath_AddConst(a.data(), 1.5f, n, d); },
         [](float x, float) { return x + 1.5f; }},
        {"SubConst", [&](float* d) { return VMath_SubConst(a.data(), 1.5f, n, d); },
         [](float x, float) { return x - 1.5f; }},
        {"MulConst", [&](float* d) { return VMath_MulConst(a.data(), -2.0f, n, d); },
         [](float x, float) { return x * -2.0f; }},
        {"DivConst", [&](float* d) { return VMath_DivConst(a.data(), 4.0f, n, d); },
         [](float x, float) { return x / 4.0f; }},
        {"Add", [&](float* d) { return VMath_Add(a.data(), b.data(), n, d); }, [](float x, float y) { return x + y; }},
        {"Sub", [&](float* d) { return VMath_Sub(a.data(), b.data(), n, d); }, [](float x, float y) { return y - x; }},
        {"Mul", [&](float* d) { return VMath_Mul(a.data(), b.data(), n, d); }, [](float x, float y) { return x * y; }},
        {"Abs", [&](float* d) { return VMath_Abs(a.data(), n, d); }, [](float x, float) { return std::fabs(x); }},
        {"Sqr", [&](float* d) { return VMath_Sqr(a.data(), n, d); }, [](float x, float) { return x * x; }},
        {"Cubrt", [&](float* d) { return VMath_Cubrt(a.data(), n, d); }, [](float x, float) { return std::cbrt(x); }},
        {"Exp", [&](float* d) { return VMath_Exp(a.data(), n, d); }, [](float x, float) { return std::exp(x); }},
        {"Arctan", [&](float* d) { return VMath_Arctan(a.data(), n, d); }, [](float x, float) { return std::atan(x); }},
        {"Normalize", [&](float* d) { return VMath_Normalize(a.data(), n, 1.0f, 2.0f, d); },
         [](float x, float) { return (x - 1.0f) / 2.0f; }},
        {"Magnitude", [&](float* d) { return VMath_Magnitude(a.data(), b.data(), n, d); },
         [](float x, float y) { return std::sqrt(x * x + y * y); }},
        {"Phase", [&](float* d) { return VMath_Phase(a.data(), b.data(), n, d); },
         [](float x, float y) { return std::atan2(y, x); }},
        {"PowerSpectrum", [&](float* d) { return VMath_PowerSpectrum(a.data(), b.data(), n, d); },
         [](float x, float y) { return x * x + y * y; }},
    };
    for (const auto& c : cases) {
        // Prefilling with -99 makes any element the call leaves unwritten fail the comparison.
        FVec d(a.size(), -99.0f);
        EXPECT_EQ(c.call(d.data()), 0) << c.name;
        // The tolerance is relative, 1e-5 times (1 + |reference|), so Exp(8) ≈ 2981 may differ by
        // about 0.03.
        for (size_t i = 0; i < a.size(); ++i)
            EXPECT_NEAR(d[i], c.ref(a[i], b[i]), 1e-5f * (1.0f + std::fabs(c.ref(a[i], b[i]))))
                << c.name << " [" << i << "]";
    }
}

TEST(VMathFloat, AccumulatingAndInPlaceOperations)
{
    FVec acc = {1, 1, 1};
    const FVec a = {1, 2, 3}, b = {4, 5, 6};
    // AddProductConst adds a times 2 into acc: {1+2, 1+4, 1+6} = {3, 5, 7}.
    EXPECT_EQ(VMath_AddProductConst(a.data(), 2.0f, 3, acc.data()), 0);
    EXPECT_EQ(acc, (FVec{3, 5, 7}));
    // AddProduct accumulates on top of the previous result: {3+4, 5+10, 7+18}.
    EXPECT_EQ(VMath_AddProduct(a.data(), b.data(), 3, acc.data()), 0);
    EXPECT_EQ(acc, (FVec{7, 15, 25}));
    FVec f = {1, 2, 3, 4, 5};
    // Source and destination are the same buffer, so Flip has to reverse correctly in place.
    EXPECT_EQ(VMath_Flip(f.data(), 5, f.data()), 0);
    EXPECT_EQ(f, (FVec{5, 4, 3, 2, 1}));
    FVec g = {2, 4};
    EXPECT_EQ(VMath_MulConst(g.data(), 0.5f, 2, g.data()), 0);
    EXPECT_EQ(g, (FVec{1, 2}));
    float ph = -1;
    const float zero = 0.0f, negZero = -0.0f;
    // std::atan2(-0, -0) would give -pi, but the library returns 0 for both signed zeros.
    EXPECT_EQ(VMath_Phase(&negZero, &negZero, 1, &ph), 0);
    EXPECT_EQ(ph, 0.0f) << "(0, 0) has phase 0";
    EXPECT_EQ(VMath_Phase(&zero, &zero, 1, &ph), 0);
    EXPECT_EQ(ph, 0.0f);
}

TEST(VMathFloat, SquareRootAndLogarithmWarnings)
{
    FVec d(2);
    const FVec s = {4.0f, -1.0f};
    // A negative input makes Sqrt return warning 3 while still filling every slot: 2 for 4 and NaN
    // for -1.
    EXPECT_EQ(VMath_Sqrt(s.data(), 2, d.data()), 3);
    EXPECT_EQ(d[0], 2.0f);
    EXPECT_TRUE(std::isnan(d[1]));
    const FVec l0 = {1.0f, 0.0f};
    // Ln of zero gives warning 7 and -infinity. Ln of a negative gives 8 and NaN. In both cases
    // the valid element beside it is still computed.
    EXPECT_EQ(VMath_Ln(l0.data(), 2, d.data()), 7);
    EXPECT_EQ(d[0], 0.0f);
    EXPECT_TRUE(std::isinf(d[1]) && d[1] < 0);
    const FVec ln = {std::exp(1.0f), -2.0f};
    EXPECT_EQ(VMath_Ln(ln.data(), 2, d.data()), 8);
    EXPECT_NEAR(d[0], 1.0f, 1e-6f);
    EXPECT_TRUE(std::isnan(d[1]));
    const FVec ok = {9.0f, 0.0f};
    // Zero is a valid square-root input and raises no warning.
    EXPECT_EQ(VMath_Sqrt(ok.data(), 2, d.data()), 0);

    SVec sd(3);
    const SVec ss = {16, -4, 10};
    // Short results are rounded, so sqrt 10 = 3.16 becomes 3. The negative input becomes 0 with
    // the same warning 3 as the float version.
    EXPECT_EQ(VMath_Sqrt_16s(ss.data(), 3, sd.data()), 3);
    EXPECT_EQ(sd, (SVec{4, 0, 3}));
    const SVec sl0 = {0, 20};
    EXPECT_EQ(VMath_Ln_16s(sl0.data(), 2, sd.data()), 7);
    // A short has no -infinity or NaN, so both the zero and the negative logarithm report -32768.
    EXPECT_EQ(sd[0], -32768);
    EXPECT_EQ(sd[1], 3); // ln 20 = 3.0
    const SVec sln = {-5};
    EXPECT_EQ(VMath_Ln_16s(sln.data(), 1, sd.data()), 8);
    EXPECT_EQ(sd[0], -32768);
}

TEST(VMath16s, SaturationAndRounding)
{
    struct Case {
        const char* name;
        std::function<int(short*)> call;
        SVec expected;
    };
    // Normalize_16s(big, 100, -2) computes (x - 100) / -2. For 32767 that is -32667 / 2 =
    // -16333.5, which rounds to the even -16334; for -32768 it is 32868 / 2 = 16434.
    const SVec big = {32767, -32768, 100, -100};
    const SVec one = {1, 1, -1, 1};
    // Results saturate to [-32768, 32767] and round half to even. 32767 + 1 stays 32767, and 100 x
    // 400 = 40000 becomes 32767. 5/2 = 2.5 gives 2 but 7/2 = 3.5 gives 4, and dividing -32768 by
    // -1 clamps to 32767. Sub_16s, like Sub, subtracts its first argument from its second: 100 -
    // (-1) = 101.
    const std::vector<Case> cases = {
        {"AddConst_16s", [&](short* d) { return VMath_AddConst_16s(big.data(), 1, 4, d); }, {32767, -32767, 101, -99}},
        {"SubConst_16s", [&](short* d) { return VMath_SubConst_16s(big.data(), 1, 4, d); }, {32766, -32768, 99, -101}},
        {"MulConst_16s",
         [&](short* d) { return VMath_MulConst_16s(big.data(), 400, 4, d); },
         {32767, -32768, 32767, -32768}},
        {"DivConst_16s",
         [&](short* d) {
             const SVec s = {5, 7, -5, -32768};
             return VMath_DivConst_16s(s.data(), 2, 4, d);
         },
         {2, 4, -2, -16384}},
        {"DivConst_16s -1",
         [&](short* d) { return VMath_DivConst_16s(big.data(), -1, 4, d); },
         {-32767, 32767, -100, 100}},
        {"Add_16s", [&](short* d) { return VMath_Add_16s(big.data(), one.data(), 4, d); }, {32767, -32767, 99, -99}},
        {"Sub_16s", [&](short* d) { return VMath_Sub_16s(one.data(), big.data(), 4, d); }, {32766, -32768, 101, -101}},
        {"Mul_16s",
         [&](short* d) { return VMath_Mul_16s(big.data(), big.data(), 4, d); },
         {32767, 32767, 10000, 10000}},
        {"Abs_16s", [&](short* d) { return VMath_Abs_16s(big.data(), 4, d); }, {32767, 32767, 100, 100}},
        {"Sqr_16s", [&](short* d) { return VMath_Sqr_16s(big.data(), 4, d); }, {32767, 32767, 10000, 10000}},
        {"Exp_16s",
         [&](short* d) {
             // e^1 = 2.72 rounds to 3, e^11 ≈ 59874 saturates, and e^-3 ≈ 0.05 rounds to 0.
             const SVec s = {0, 1, 11, -3};
             return VMath_Exp_16s(s.data(), 4, d);
         },
         {1, 3, 32767, 0}},
        {"Normalize_16s",
         [&](short* d) { return VMath_Normalize_16s(big.data(), 4, 100, -2, d); },
         {-16334, 16434, 0, 100}},
        {"Magnitude_16s",
         [&](short* d) {
             // sqrt(2 x 32768^2) ≈ 46341 saturates to 32767, and sqrt 2 ≈ 1.41 rounds to 1.
             const SVec r = {3, -32768, 0, 1}, i = {4, -32768, 0, 1};
             return VMath_Magnitude_16s(r.data(), i.data(), 4, d);
         },
         {5, 32767, 0, 1}},
        {"Phase_16s",
         [&](short* d) {
             // Phases are in radians rounded to integers: pi gives 3, pi/2 ≈ 1.57 gives 2, and (0,
             // 0) gives 0.
             const SVec r = {1, -1, 0, 0}, i = {0, 0, 1, 0};
             return VMath_Phase_16s(r.data(), i.data(), 4, d);
         },
         {0, 3, 2, 0}},
        {"PowerSpectrum_16s",
         [&](short* d) {
             // 200^2 = 40000 and 2 x 32768^2 both saturate to 32767.
             const SVec r = {3, 200, -32768, 0}, i = {4, 0, -32768, 0};
             return VMath_PowerSpectrum_16s(r.data(), i.data(), 4, d);
         },
         {25, 32767, 32767, 0}},
    };
    for (const auto& c : cases) {
        // Prefilling with 1234 exposes any element the call leaves unwritten.
        SVec d(4, 1234);
        EXPECT_EQ(c.call(d.data()), 0) << c.name;
        EXPECT_EQ(d, c.expected) << c.name;
    }
    SVec acc = {32000, 5, -32000, 0};
    const SVec f1 = {100, 2, 100, -3}, f2 = {100, 3, -100, 3};
    // Accumulation saturates: 32000 + 10000 gives 32767, -32000 - 10000 gives -32768, and 0 +
    // (-3)(3) gives -9.
    EXPECT_EQ(VMath_AddProduct_16s(f1.data(), f2.data(), 4, acc.data()), 0);
    EXPECT_EQ(acc, (SVec{32767, 11, -32768, -9}));
    SVec inPlace = {-32768, 5};
    // -32768 - 10 stays at -32768 instead of wrapping.
    EXPECT_EQ(VMath_SubConst_16s_I(inPlace.data(), 10, 2), 0);
    EXPECT_EQ(inPlace, (SVec{-32768, -5}));
    // |-32768| does not fit in a short and saturates to 32767.
    EXPECT_EQ(VMath_Abs_16s_I(inPlace.data(), 2), 0);
    EXPECT_EQ(inPlace, (SVec{32767, 5}));
}

TEST(VMathStatistics, Sum16sDividesBy256WithHalvesToEven)
{
    const struct {
        int count;
        short value;
        short expected;
    } cases[] = {{256, 1, 1}, {384, 1, 2},   {128, 1, 0},           {640, 1, 2},
                 {1, 200, 1}, {3, -128, -2}, {40000, 32767, 32767}, {40000, -32768, -32768}};
    // Sum_16s returns the sum divided by 256 with halves going to even. 384/256 = 1.5 gives 2,
    // 128/256 = 0.5 gives 0, 640/256 = 2.5 gives 2, and -384/256 = -1.5 gives -2. 40000 x 32767 /
    // 256 ≈ 5.1 million saturates.
    for (const auto& c : cases) {
        const SVec v(size_t(c.count), c.value);
        short sum = 0;
        EXPECT_EQ(VMath_Sum_16s(v.data(), c.count, &sum), 0);
        EXPECT_EQ(sum, c.expected) << c.count << " x " << c.value;
    }
}

TEST(VMathStatistics, ExtremaWithFirstOccurrence)
{
    float r = 0;
    int idx = -1;
    const FVec m = {-3.5f, 2.0f};
    // MaxAbs and MinAbs report the magnitude, so the result is 3.5, not -3.5.
    EXPECT_EQ(VMath_MaxAbs(m.data(), 2, &r), 0);
    EXPECT_EQ(r, 3.5f);
    EXPECT_EQ(VMath_MinAbs(m.data(), 2, &r), 0);
    EXPECT_EQ(r, 2.0f);
    EXPECT_EQ(VMath_MaxAbsIndex(m.data(), 2, &r, &idx), 0);
    EXPECT_EQ(r, 3.5f);
    EXPECT_EQ(idx, 0);

    short s = 0;
    const SVec sv = {4, -7, 7};
    // |-7| and |7| tie. The first one, index 1, wins, and the reported value is the magnitude 7.
    EXPECT_EQ(VMath_MaxAbsIndex_16s(sv.data(), 3, &s, &idx), 0);
    EXPECT_EQ(s, 7);
    EXPECT_EQ(idx, 1);
    const SVec minv = {-32768, 3};
    // The magnitude of -32768 saturates to 32767.
    EXPECT_EQ(VMath_MaxAbs_16s(minv.data(), 2, &s), 0);
    EXPECT_EQ(s, 32767);
    EXPECT_EQ(VMath_MinAbsIndex_16s(minv.data(), 2, &s, &idx), 0);
    EXPECT_EQ(s, 3);
    EXPECT_EQ(idx, 1);

    // Long arrays: the extreme occurs several times in different positions; the first wins.
    FVec lf(1000, 0.0f);
    SVec ls(1000, 0);
    // The positions are written out of order; 333 is the lowest and so is the first occurrence.
    for (int at : {977, 333, 501, 334}) {
        lf[size_t(at)] = 9.0f;
        ls[size_t(at)] = -9;
    }
    lf[700] = -9.0f;
    EXPECT_EQ(VMath_MaxIndex(lf.data(), 1000, &r, &idx), 0);
    EXPECT_EQ(r, 9.0f);
    EXPECT_EQ(idx, 333);
    EXPECT_EQ(VMath_MinIndex(lf.data(), 1000, &r, &idx), 0);
    EXPECT_EQ(idx, 700);
    // |-9| at 700 ties with 9 at 333, and the earlier 333 wins.
    EXPECT_EQ(VMath_MaxAbsIndex(lf.data(), 1000, &r, &idx), 0);
    EXPECT_EQ(idx, 333);
    EXPECT_EQ(VMath_Max(lf.data(), 1000, &r), 0);
    EXPECT_EQ(r, 9.0f);
    EXPECT_EQ(VMath_Min(lf.data(), 1000, &r), 0);
    EXPECT_EQ(r, -9.0f);
    // The short array holds -9 at the same four positions, so the minimum first occurs at 333,
    // while the maximum, 0, first occurs at index 0.
    EXPECT_EQ(VMath_MinIndex_16s(ls.data(), 1000, &s, &idx), 0);
    EXPECT_EQ(s, -9);
    EXPECT_EQ(idx, 333);
    EXPECT_EQ(VMath_MaxIndex_16s(ls.data(), 1000, &s, &idx), 0);
    EXPECT_EQ(s, 0);
    EXPECT_EQ(idx, 0);
    EXPECT_EQ(VMath_Max_16s(ls.data(), 1000, &s), 0);
    EXPECT_EQ(s, 0);
    EXPECT_EQ(VMath_Min_16s(ls.data(), 1000, &s), 0);
    EXPECT_EQ(s, -9);
}

// One NaN rule for every extremum, wherever the NaN stands (first, inside the vectorised part,
// in the tail, last): the result is NaN and the index that of the first NaN.
TEST(VMathStatistics, ExtremaOfValuesWithANanAreNan)
{
    using Plain = int (*)(const float*, int, float*);
    using Indexed = int (*)(const float*, int, float*, int*);
    const std::pair<const char*, Plain> plain[] = {{"Max", VMath_Max},
                                                   {"Min", VMath_Min},
                                                   {"MaxAbs", VMath_MaxAbs},
                                                   {"MinAbs", VMath_MinAbs},
                                                   {"NormC", VMath_NormC}};
    const std::pair<const char*, Indexed> indexed[] = {{"MaxIndex", VMath_MaxIndex},
                                                       {"MinIndex", VMath_MinIndex},
                                                       {"MaxAbsIndex", VMath_MaxAbsIndex},
                                                       {"MinAbsIndex", VMath_MinAbsIndex}};
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        int len;
        std::vector<int> nanAt;
    } cases[] = {{5, {0}}, {5, {2}}, {5, {4}}, {1000, {0}}, {1000, {501, 777}}, {1000, {999}}, {1, {0}}};
    for (const auto& c : cases) {
        FVec v(size_t(c.len));
        for (int i = 0; i < c.len; ++i)
            v[size_t(i)] = float((i * 37) % 101) - 50.0f;
        for (int at : c.nanAt)
            v[size_t(at)] = nan;
        const std::string where = std::to_string(c.len) + " values, NaN at " + std::to_string(c.nanAt[0]);
        for (const auto& [name, f] : plain) {
            float r = 0;
            EXPECT_EQ(f(v.data(), c.len, &r), 0) << name;
            EXPECT_TRUE(std::isnan(r)) << name << ", " << where << ": " << r;
        }
        for (const auto& [name, f] : indexed) {
            float r = 0;
            int idx = -1;
            EXPECT_EQ(f(v.data(), c.len, &r, &idx), 0) << name;
            EXPECT_TRUE(std::isnan(r)) << name << ", " << where << ": " << r;
            EXPECT_EQ(idx, c.nanAt[0]) << name << ", " << where;
        }
    }
}

TEST(VMathStatistics, MeansDeviationsNormsAndDotProducts)
{
    FVec f(1001);
    for (size_t i = 0; i < f.size(); ++i)
        f[i] = float(i) - 500.0f; // -500 .. 500
    float r = 0, r2 = 0;
    EXPECT_EQ(VMath_Sum(f.data(), 1001, &r), 0);
    EXPECT_EQ(r, 0.0f);
    EXPECT_EQ(VMath_Mean(f.data(), 1001, &r), 0);
    EXPECT_EQ(r, 0.0f);
    // -500..500 has a sum of squares of 2 x 500 x 501 x 1001 / 6 = 83,583,500. StdDev divides by n
    // - 1 = 1000, giving sqrt(83583.5) ≈ 289.1.
    const double sd = std::sqrt(2.0 * 500.0 * 501.0 * 1001.0 / 6.0 / 1000.0);
    EXPECT_EQ(VMath_StdDev(f.data(), 1001, &r), 0);
    EXPECT_NEAR(r, sd, 1e-3);
    EXPECT_EQ(VMath_MeanStdDev(f.data(), 1001, &r, &r2), 0);
    EXPECT_EQ(r, 0.0f);
    EXPECT_NEAR(r2, sd, 1e-3);
    EXPECT_EQ(VMath_NormC(f.data(), 1001, &r), 0);
    // NormC is the largest magnitude, 500. NormL1 below is 2 x (1 + ... + 500) = 250500.
    EXPECT_EQ(r, 500.0f);
    EXPECT_EQ(VMath_NormL1(f.data(), 1001, &r), 0);
    EXPECT_EQ(r, 250500.0f);
    EXPECT_EQ(VMath_NormL2(f.data(), 1001, &r), 0);
    // NormL2 is sqrt(83,583,500) ≈ 9142.4, and DotProd of f with itself is that same sum of
    // squares.
    EXPECT_NEAR(r, std::sqrt(2.0 * 500.0 * 501.0 * 1001.0 / 6.0), 1e-2);
    EXPECT_EQ(VMath_DotProd(f.data(), f.data(), 1001, &r), 0);
    EXPECT_FLOAT_EQ(r, float(2.0 * 500.0 * 501.0 * 1001.0 / 6.0));

    const SVec s = {1, 2, 3, 4};
    short m = 0, d = 0;
    EXPECT_EQ(VMath_Mean_16s(s.data(), 4, &m), 0);
    EXPECT_EQ(m, 2); // 2.5 rounds to the even 2
    EXPECT_EQ(VMath_StdDev_16s(s.data(), 4, &d), 0);
    EXPECT_EQ(d, 1); // 1.29
    EXPECT_EQ(VMath_MeanStdDev_16s(s.data(), 4, &m, &d), 0);
    EXPECT_EQ(m, 2);
    EXPECT_EQ(d, 1);
    // Norms of short vectors are returned as float.
    EXPECT_EQ(VMath_NormC_16s(s.data(), 4, &r), 0);
    EXPECT_EQ(r, 4.0f);
    const SVec neg = {-3, 4};
    EXPECT_EQ(VMath_NormL1_16s(neg.data(), 2, &r), 0);
    EXPECT_EQ(r, 7.0f);
    EXPECT_EQ(VMath_NormL2_16s(neg.data(), 2, &r), 0);
    EXPECT_EQ(r, 5.0f);
    EXPECT_EQ(VMath_DotProd_16s(s.data(), s.data(), 4, &m), 0);
    // 1 + 4 + 9 + 16 = 30.
    EXPECT_EQ(m, 30);
    const SVec sat = {300, 300};
    EXPECT_EQ(VMath_DotProd_16s(sat.data(), sat.data(), 2, &m), 0);
    // 2 x 300^2 = 180000 saturates to 32767.
    EXPECT_EQ(m, 32767);
}

TEST(VMathSort, ValuesAndFormerPositions)
{
    FVec f = {3.0f, 1.0f, 2.0f, 1.0f};
    std::vector<int> idx(4, -1);
    // Equal values keep their input order, so the 1s from positions 1 and 3 come out as 1, 3.
    EXPECT_EQ(VMath_SortIndexAscend(f.data(), 4, idx.data()), 0);
    EXPECT_EQ(f, (FVec{1, 1, 2, 3}));
    EXPECT_EQ(idx, (std::vector<int>{1, 3, 2, 0}));
    // Indices refer to the array as passed in, which is already sorted here. 3 sits at position 3,
    // and the two 1s at positions 0 and 1 again keep their order.
    EXPECT_EQ(VMath_SortIndexDescend(f.data(), 4, idx.data()), 0);
    EXPECT_EQ(f, (FVec{3, 2, 1, 1}));
    EXPECT_EQ(idx, (std::vector<int>{3, 2, 0, 1}));
    FVec g = {2, -1, 5};
    EXPECT_EQ(VMath_SortAscend(g.data(), 3), 0);
    EXPECT_EQ(g, (FVec{-1, 2, 5}));
    EXPECT_EQ(VMath_SortDescend(g.data(), 3), 0);
    EXPECT_EQ(g, (FVec{5, 2, -1}));
    // NaN must not upset the ordering of the numbers.
    FVec n = {3, NAN, 1, 2};
    EXPECT_EQ(VMath_SortAscend(n.data(), 4), 0);
    EXPECT_EQ(n[0], 1);
    EXPECT_EQ(n[1], 2);
    EXPECT_EQ(n[2], 3);

    SVec s = {5, -2, 9};
    // 9 was at position 2 and -2 at position 1.
    EXPECT_EQ(VMath_SortIndexDescend_16s(s.data(), 3, idx.data()), 0);
    EXPECT_EQ(s, (SVec{9, 5, -2}));
    EXPECT_EQ(idx[0], 2);
    EXPECT_EQ(idx[2], 1);
    EXPECT_EQ(VMath_SortIndexAscend_16s(s.data(), 3, idx.data()), 0);
    EXPECT_EQ(s, (SVec{-2, 5, 9}));
    // After the descending sort, -2 sits at position 2 of the array passed in.
    EXPECT_EQ(idx[0], 2);
    EXPECT_EQ(VMath_SortDescend_16s(s.data(), 3), 0);
    EXPECT_EQ(s, (SVec{9, 5, -2}));
    EXPECT_EQ(VMath_SortAscend_16s(s.data(), 3), 0);
    EXPECT_EQ(s, (SVec{-2, 5, 9}));
}

TEST(VMathWindowsAndConvolution, SumWindowsAndConvolveAgreeWithDirectSums)
{
    const SVec src = {1, 2, 3, 4, 5, -32768, -32768};
    FVec w(5);
    // Each output is the sum of 3 consecutive shorts, so 5 outputs read 5 + 3 - 1 = 7 inputs. The
    // float output holds 5 - 65536 = -65531 without saturating.
    EXPECT_EQ(VMath_SumWindows_16s(src.data(), w.data(), 5, 3), 0);
    EXPECT_EQ(w, (FVec{6, 9, 12, -32759, -65531}));

    // The fixed seed keeps the random inputs the same on every run.
    std::mt19937 gen(7);
    std::uniform_real_distribution<float> dist(-1, 1);
    for (int len1 : {1, 5, 300}) {
        for (int len2 : {1, 7, 400}) {
            FVec a(static_cast<size_t>(len1)), b(static_cast<size_t>(len2));
            for (auto& x : a)
                x = dist(gen);
            for (auto& x : b)
                x = dist(gen);
            // The reference is the full convolution, of length len1 + len2 - 1, accumulated in
            // double.
            std::vector<double> ref(size_t(len1 + len2 - 1), 0.0);
            for (int i = 0; i < len1; ++i)
                for (int j = 0; j < len2; ++j)
                    ref[size_t(i + j)] += double(a[size_t(i)]) * b[size_t(j)];
            for (int alg : {0, 1, 2}) {
                // One extra slot holding 77 detects any write past the end of the result.
                FVec d(ref.size() + 1, 77.0f);
                unsigned char buffer[16];
                // Algorithm choices 0, 1 and 2 must all match the same reference, each given the
                // same 16-byte buffer.
                EXPECT_EQ(VMath_Convolve(a.data(), len1, b.data(), len2, d.data(), alg, buffer), 0);
                for (size_t k = 0; k < ref.size(); ++k)
                    ASSERT_NEAR(d[k], ref[k], 1e-4) << len1 << "*" << len2 << " alg " << alg << " [" << k << "]";
                EXPECT_EQ(d.back(), 77.0f) << "no write past len1 + len2 - 1";
            }
        }
    }
}

TEST(VMathErrors, NullPointersSizesAndArgumentErrors)
{
    float f[4] = {1, 2, 3, 4}, d[4] = {};
    short s[4] = {1, 2, 3, 4}, sd[4] = {};
    int idx[4] = {};
    struct Case {
        const char* name;
        std::function<int()> call;
        int expected;
    };
    // Null pointers are checked before other arguments, so DivConst with a null source and a zero
    // divisor gives -8, not -10. A divisor of 1e-39 in Normalize gets the same -10 as a zero
    // divisor. A single value for StdDev or MeanStdDev gets the same -6 as an empty vector.
    const std::vector<Case> cases = {
        {"AddConst null src", [&] { return VMath_AddConst(nullptr, 1, 4, d); }, -8},
        {"AddConst null dst", [&] { return VMath_AddConst(f, 1, 4, nullptr); }, -8},
        {"AddConst len 0", [&] { return VMath_AddConst(f, 1, 0, d); }, -6},
        {"Add len -1", [&] { return VMath_Add(f, f, -1, d); }, -6},
        {"Sub null", [&] { return VMath_Sub(f, nullptr, 4, d); }, -8},
        {"DivConst 0", [&] { return VMath_DivConst(f, 0.0f, 4, d); }, -10},
        {"DivConst null before 0", [&] { return VMath_DivConst(nullptr, 0.0f, 4, d); }, -8},
        {"Normalize tiny", [&] { return VMath_Normalize(f, 4, 0, 1e-39f, d); }, -10},
        {"Sqrt len 0", [&] { return VMath_Sqrt(f, 0, d); }, -6},
        {"SortAscend null", [&] { return VMath_SortAscend(nullptr, 4); }, -8},
        {"SortIndexAscend null idx", [&] { return VMath_SortIndexAscend(f, 4, nullptr); }, -8},
        {"Magnitude len 0", [&] { return VMath_Magnitude(f, f, 0, d); }, -6},
        {"DivConst_16s 0", [&] { return VMath_DivConst_16s(s, 0, 4, sd); }, -10},
        {"Normalize_16s 0", [&] { return VMath_Normalize_16s(s, 4, 0, 0, sd); }, -10},
        {"Abs_16s_I null", [&] { return VMath_Abs_16s_I(nullptr, 4); }, -8},
        {"SubConst_16s_I len 0", [&] { return VMath_SubConst_16s_I(s, 1, 0); }, -6},
        {"Sum len 0",
         [&] {
             float r;
             return VMath_Sum(f, 0, &r);
         },
         -6},
        {"Sum null result", [&] { return VMath_Sum(f, 4, nullptr); }, -8},
        {"Max len 0",
         [&] {
             float r;
             return VMath_Max(f, 0, &r);
         },
         -6},
        {"MaxAbs len 0",
         [&] {
             float r;
             return VMath_MaxAbs(f, 0, &r);
         },
         -6},
        {"MaxIndex null index",
         [&] {
             float r;
             return VMath_MaxIndex(f, 4, &r, nullptr);
         },
         -8},
        {"StdDev len 1",
         [&] {
             float r;
             return VMath_StdDev(f, 1, &r);
         },
         -6},
        {"MeanStdDev len 1",
         [&] {
             float m, r;
             return VMath_MeanStdDev(f, 1, &m, &r);
         },
         -6},
        {"StdDev_16s len 1",
         [&] {
             short r;
             return VMath_StdDev_16s(s, 1, &r);
         },
         -6},
        {"Mean len 0",
         [&] {
             float r;
             return VMath_Mean(f, 0, &r);
         },
         -6},
        {"Sum_16s null", [&] { return VMath_Sum_16s(nullptr, 4, sd); }, -8},
        {"DotProd_16s len 0", [&] { return VMath_DotProd_16s(s, s, 0, sd); }, -6},
        {"SumWindows mask 0", [&] { return VMath_SumWindows_16s(s, d, 2, 0); }, -33},
        {"SumWindows len 0", [&] { return VMath_SumWindows_16s(s, d, 0, 2); }, -6},
        {"Convolve alg 3", [&] { return VMath_Convolve(f, 2, f, 2, d, 3, nullptr); }, -228},
        {"Convolve len 0", [&] { return VMath_Convolve(f, 0, f, 2, d, 0, nullptr); }, -6},
        {"Convolve null", [&] { return VMath_Convolve(f, 2, nullptr, 2, d, 0, nullptr); }, -8},
        {"SortIndexAscend_16s len 0", [&] { return VMath_SortIndexAscend_16s(s, 0, idx); }, -6},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.call(), c.expected) << c.name;
    // Every case fails, and each could only have written into d or sd. Both staying zero shows
    // that a failing call writes no output.
    for (float x : d)
        EXPECT_EQ(x, 0.0f) << "an error writes nothing";
    for (short x : sd)
        EXPECT_EQ(x, 0);
}

} // namespace
