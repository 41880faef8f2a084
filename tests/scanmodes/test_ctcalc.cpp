#include "u_ctcalc.h"
#include "u_ctmessen.h"

#include "qx_dialogs.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace {

struct PanzCase {
    float length, accu;
    bool mitte;
    int32_t panz, panz2;
};

// The step is a single added into a double sum: 0.1 as a single is slightly above 0.1, so
// 100 additions pass 10.0 and 800 pass 80.0.
TEST(CtCalcGrid, GetPanzCountsWithSingleStep)
{
    const PanzCase cases[] = {
        {20.0f, 0.1f, true, 201, 100}, {80.0f, 0.1f, false, 801, 400}, {5.0f, 0.1f, false, 51, 25},
        {80.0f, 0.5f, true, 161, 80},  {80.0f, 0.5f, false, 161, 80},  {10.0f, 3.0f, true, 5, 2},
        {0.0f, 0.5f, true, 1, 0},      {-3.0f, 0.5f, false, 1, 0},
    };
    for (const PanzCase& c : cases) {
        TCtCalc ct;
        EXPECT_EQ(ct.get_panz(c.length, c.accu, c.mitte), c.panz) << c.length << " " << c.accu << " " << c.mitte;
        EXPECT_EQ(ct.panz, c.panz);
        EXPECT_EQ(ct.panz2, c.panz2);
    }
}

struct AngleCase {
    float angle;
    int32_t wanz;
    float last;
};

TEST(CtCalcGrid, DefineCtparaSizesGridAndAngles)
{
    const AngleCase cases[] = {
        {21.2f, 16, 339.2f}, {22.5f, 15, 337.5f}, {7.2f, 50, 360.0f},
        {180.0f, 1, 180.0f}, {360.0f, 0, 0.0f},   {400.0f, 0, 0.0f},
    };
    for (const AngleCase& c : cases) {
        TCtCalc ct;
        float length = 10.0f;
        ASSERT_TRUE(ct.define_ctpara(length, 3.0f, c.angle));
        EXPECT_EQ(ct.wanz, c.wanz) << c.angle;
        EXPECT_EQ(ct.winkel_of(ct.wanz), c.last) << c.angle;
        // Two additions of 3 reach 5: the length becomes the grid's true length.
        EXPECT_EQ(ct.panz, 5);
        EXPECT_EQ(ct.panz2, 2);
        EXPECT_EQ(length, 12.0f);
    }

    TCtCalc ct;
    float length = 80.0f;
    ASSERT_TRUE(ct.define_ctpara(length, 0.5f, 21.2f));
    EXPECT_EQ(length, 80.0f);
    EXPECT_EQ(ct.panz, 161);
    for (const auto* v : {&ct.v_x, &ct.v_amp, &ct.v_vel, &ct.v_ampsl, &ct.v_velsl})
        EXPECT_EQ(v->size(), 161u);
    for (const TCtImage* m : {&ct.a_amp, &ct.a_vel, &ct.a_ampsl, &ct.a_velsl, &ct.a_ampsum, &ct.a_velsum,
                              &ct.a_ampsumsl, &ct.a_velsumsl, &ct.a_amp4, &ct.a_vel4, &ct.a_tmp}) {
        EXPECT_EQ(m->rows(), 161);
        EXPECT_EQ(m->cols(), 161);
    }
    EXPECT_EQ(ct.a_dreh.rows(), 161);
    EXPECT_EQ(ct.v_x[0], -40.0);
    EXPECT_EQ(ct.v_x[80], 0.0);
    EXPECT_EQ(ct.v_x[81], 0.5);
    EXPECT_EQ(ct.v_x[160], 40.0);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            EXPECT_EQ(ct.a_scharf(r, c), (r == 1 && c == 1) ? 9.0 : -1.0);
            EXPECT_EQ(ct.a_glatt(r, c), 1.0);
        }
}

// A step of 0 or less, from a field or a recording's header, is refused before any loop.
TEST(CtCalcGrid, NonPositiveStepsAreRefusedWithAMessage)
{
    qx::ScriptedResponder r;
    qx::ScopedResponder scope(&r);
    TCtCalc ct;
    float length = 80.0f;
    ASSERT_TRUE(ct.define_ctpara(length, 0.5f, 21.2f));
    r.messages.clear();

    struct Bad {
        float accu, angle;
    };
    for (const Bad b :
         {Bad{0.0f, 10.0f}, Bad{-0.5f, 10.0f}, Bad{NAN, 10.0f}, Bad{0.5f, 0.0f}, Bad{0.5f, -7.2f}, Bad{0.5f, NAN}}) {
        float len = 20.0f;
        EXPECT_FALSE(ct.define_ctpara(len, b.accu, b.angle));
        EXPECT_EQ(len, 20.0f);
    }
    ASSERT_EQ(r.messages.size(), 6u);
    EXPECT_TRUE(r.messages[0].text.startsWith("Invalid grid step"));
    EXPECT_TRUE(r.messages[3].text.startsWith("Invalid angle step: 0"
                                              "\u00B0\r"))
        << r.messages[3].text.toStdString();
    // The previous grid is kept.
    EXPECT_EQ(ct.panz, 161);
    EXPECT_EQ(ct.wanz, 16);
    EXPECT_EQ(ct.a_amp.rows(), 161);

    EXPECT_EQ(ct.get_panz(10.0f, 0.0f, true), 0);
    EXPECT_EQ(ct.get_panz(10.0f, -1.0f, false), 0);
    EXPECT_EQ(ct.panz, 161);
    EXPECT_EQ(r.messages.size(), 8u);
    // A positive step so small that the count leaves 32 bits is refused too, without looping.
    EXPECT_EQ(ct.get_panz(500.0f, 1e-30f, false), 0);
    EXPECT_EQ(r.messages.size(), 9u);
}

TEST(CtCalcGrid, GridThatDoesNotFitInMemoryIsRefused)
{
    qx::ScriptedResponder r;
    qx::ScopedResponder scope(&r);
    TCtCalc ct;
    ct.mem_limit = TCtCalc::grid_bytes(161);
    float length = 80.0f;
    EXPECT_TRUE(ct.define_ctpara(length, 0.5f, 10.0f));
    EXPECT_TRUE(r.messages.empty());

    ct.mem_limit = TCtCalc::grid_bytes(161) - 1;
    length = 80.0f;
    EXPECT_FALSE(ct.define_ctpara(length, 0.5f, 10.0f));
    ASSERT_EQ(r.messages.size(), 1u);
    EXPECT_TRUE(r.messages[0].text.contains("161 x 161")) << r.messages[0].text.toStdString();
    EXPECT_EQ(ct.a_amp.rows(), 161); // the previous images stay

    // The largest grid of the window's limits (500 mm at 0.1 mm) against a small machine,
    // and an absurd one against the system's memory.
    ct.mem_limit = 1ull << 30;
    length = 500.0f;
    EXPECT_FALSE(ct.define_ctpara(length, 0.1f, 10.0f));
    ct.mem_limit = 0;
    length = 1e30f;
    EXPECT_FALSE(ct.define_ctpara(length, 0.1f, 10.0f));
    EXPECT_EQ(r.messages.size(), 3u);
    EXPECT_TRUE(r.messages[2].text.contains("MB of memory"));
}

TEST(CtCalcKernel, SingleWeights)
{
    EXPECT_EQ(TCtCalc::kernel(0), 1.2732395f);
    EXPECT_EQ(TCtCalc::kernel(1), -0.42441317f);
    EXPECT_EQ(TCtCalc::kernel(-1), -0.42441317f);
    EXPECT_EQ(TCtCalc::kernel(2), -0.08488263f);
}

class CtCalcAngles : public ::testing::Test {
protected:
    TCtCalc ct;
    void define(float length, float accu) { ASSERT_TRUE(ct.define_ctpara(length, accu, 10.0f)); }
};

TEST_F(CtCalcAngles, DrehmatrixAtZeroNinetyAndSixty)
{
    define(10.0f, 1.0f); // panz 11
    ct.calc_drehmatrix(0.0f);
    for (int i = 0; i < ct.panz; ++i)
        for (int j = 0; j < ct.panz; ++j)
            ASSERT_EQ(ct.a_dreh(i, j), j) << i << "," << j;
    ct.calc_drehmatrix(90.0f);
    for (int i = 0; i < ct.panz; ++i)
        for (int j = 0; j < ct.panz; ++j)
            ASSERT_EQ(ct.a_dreh(i, j), 2 * ct.panz2 - i) << i << "," << j;

    // The angle held as a single makes cos 60 slightly below 0.5, so no index sits on a half.
    define(6.0f, 1.0f); // panz2 3
    ASSERT_EQ(ct.panz2, 3);
    ct.calc_drehmatrix(60.0f);
    const int expected[] = {2, 2, 3, 3, 3, 4, 4};
    for (int j = 0; j < 7; ++j)
        EXPECT_EQ(ct.a_dreh(3, j), expected[j]) << j;
}

TEST_F(CtCalcAngles, ImpulseConvolvedAndBackProjected)
{
    define(20.0f, 1.0f); // panz 21
    const int m = 7;
    for (float wi : {0.0f, 90.0f}) {
        std::fill(ct.v_amp.begin(), ct.v_amp.end(), 0.0);
        std::fill(ct.v_vel.begin(), ct.v_vel.end(), 0.0);
        ct.v_amp[m] = 1.0;
        ct.v_vel[m] = -2.0;
        ct.faltung(wi);
        // The weights themselves, within single-precision rounding of the largest one.
        const double tol = 1e-6 * TCtCalc::kernel(0);
        for (int i = 0; i < ct.panz; ++i) {
            EXPECT_NEAR(ct.v_ampsl[i], static_cast<double>(TCtCalc::kernel(i - m)), tol) << i;
            EXPECT_NEAR(ct.v_velsl[i], -2.0 * TCtCalc::kernel(i - m), 2.0 * tol) << i;
        }
        for (int i = 0; i < ct.panz; ++i)
            for (int j = 0; j < ct.panz; ++j) {
                // 0 degrees: column j takes grid point j; 90 degrees: row i takes 2 panz2 - i.
                const int k = wi == 0.0f ? j : 2 * ct.panz2 - i;
                ASSERT_EQ(ct.a_amp(i, j), k == m ? 1.0 : 0.0) << wi << " " << i << "," << j;
                ASSERT_EQ(ct.a_vel(i, j), k == m ? -2.0 : 0.0);
                ASSERT_EQ(ct.a_ampsl(i, j), ct.v_ampsl[k]);
                ASSERT_EQ(ct.a_velsl(i, j), ct.v_velsl[k]);
            }
    }
}

TEST_F(CtCalcAngles, PixelsOutsideTheLineStayZero)
{
    define(20.0f, 1.0f);
    std::fill(ct.v_amp.begin(), ct.v_amp.end(), 1.0);
    ct.faltung(45.0f);
    // The corners fall outside the line at 45 degrees (their index is off by about 4 points).
    EXPECT_EQ(ct.a_amp(0, 0), 1.0);
    EXPECT_EQ(ct.a_amp(0, ct.panz - 1), 0.0);
    EXPECT_EQ(ct.a_amp(ct.panz - 1, 0), 0.0);
    EXPECT_EQ(ct.a_ampsl(0, ct.panz - 1), 0.0);
    EXPECT_EQ(ct.a_amp(ct.panz2, ct.panz2), 1.0);
}

TEST_F(CtCalcAngles, FilternKernelsAndEdges)
{
    define(4.0f, 1.0f); // 5 x 5
    ct.a_amp4.fill(2.5);
    ct.filtern(ct.a_glatt, ct.a_amp4);
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 5; ++j)
            ASSERT_EQ(ct.a_amp4(i, j), 22.5);
    ct.filtern(ct.a_scharf, ct.a_amp4);
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 5; ++j)
            ASSERT_EQ(ct.a_amp4(i, j), 22.5);

    // The border repeats its own pixel: an impulse in the corner counts four times there.
    ct.a_vel4.fill(0.0);
    ct.a_vel4(0, 0) = 1.0;
    ct.filtern(ct.a_glatt, ct.a_vel4);
    EXPECT_EQ(ct.a_vel4(0, 0), 4.0);
    EXPECT_EQ(ct.a_vel4(0, 1), 2.0);
    EXPECT_EQ(ct.a_vel4(1, 1), 1.0);
    EXPECT_EQ(ct.a_vel4(2, 2), 0.0);
}

TEST_F(CtCalcAngles, NormalizeScalesSixImagesAndKeepsFlatOnes)
{
    define(2.0f, 1.0f); // 3 x 3
    std::vector<TCtFrame> shown;
    ct.show_image = [&](TCtFrame f, const TCtImage&) { shown.push_back(f); };
    for (int k = 0; k < 9; ++k) {
        ct.a_amp.data()[k] = k - 4.0;
        ct.a_velsumsl.data()[k] = 2.0 * k;
        ct.a_amp4.data()[k] = k;
    }
    ct.a_ampsum.fill(7.0); // max = min
    ct.normalize_arrays();
    EXPECT_EQ(ct.a_amp(0, 0), 0.0);
    EXPECT_EQ(ct.a_amp(1, 1), 50.0);
    EXPECT_EQ(ct.a_amp(2, 2), norm);
    EXPECT_EQ(ct.a_velsumsl(2, 2), 100.0);
    EXPECT_EQ(ct.a_velsumsl(0, 1), 12.5);
    for (int k = 0; k < 9; ++k) {
        EXPECT_EQ(ct.a_ampsum.data()[k], 7.0);
        EXPECT_EQ(ct.a_amp4.data()[k], k); // working copies are not scaled
    }
    EXPECT_EQ(shown, (std::vector<TCtFrame>{TCtFrame::amp1, TCtFrame::amp2, TCtFrame::amp3, TCtFrame::vel1,
                                            TCtFrame::vel2, TCtFrame::vel3}));
}

// The faster forms against the direct ones: the convolution summed over the whole line in
// double from the single weights, and the projection index computed in extended precision
// and held as a single, for random lines at the grid sizes of real scans.
class CtCalcDirectForms : public ::testing::TestWithParam<int> {};
class CtCalcDirectIndex : public ::testing::TestWithParam<int> {};

// Every projection index, eight at a time or one at a time, is the direct form's: h = cos j -
// sin i in extended precision held as a single, panz2 + h rounded halves to even. Angles with
// indices on halves (0, 90, 180) and between them, at grid sizes with every odd rest of eight.
TEST_P(CtCalcDirectIndex, DrehmatrixEqualsTheDirectIndex)
{
    const int panz = GetParam();
    float length = static_cast<float>(panz - 1) * 0.5f;
    for (const bool simd : {true, false}) {
        TCtCalc ct;
        ct.simd = simd;
        ASSERT_TRUE(ct.define_ctpara(length, 0.5f, 1.2f));
        ASSERT_EQ(ct.panz, panz);
        for (const float winkel : {0.0f, 1.2f, 37.2f, 45.0f, 90.0f, 180.0f, 301.2f}) {
            ct.calc_drehmatrix(winkel);
            const float angle =
                static_cast<float>(3.14159265358979323846264338327950288L * static_cast<long double>(winkel) / 180.0L);
            const long double c = std::cos(static_cast<long double>(angle));
            const long double s = std::sin(static_cast<long double>(angle));
            int64_t wrong = 0;
            for (int32_t i = -ct.panz2; i <= ct.panz2; ++i)
                for (int32_t j = -ct.panz2; j <= ct.panz2; ++j) {
                    const float h = static_cast<float>(c * j - s * i);
                    const auto want = static_cast<int32_t>(std::nearbyint(static_cast<double>(ct.panz2) + h));
                    const int32_t got = ct.a_dreh(ct.panz2 + i, ct.panz2 + j);
                    if (got != want && wrong++ == 0)
                        ADD_FAILURE() << "simd " << simd << " angle " << winkel << " at " << i << "," << j << ": "
                                      << got << " for " << want;
                }
            EXPECT_EQ(wrong, 0) << "simd " << simd << " angle " << winkel;
        }
    }
}

TEST_P(CtCalcDirectForms, ConvolutionEqualsDirectSumWithinSingleRounding)
{
    TCtCalc ct;
    const int panz = GetParam();
    float length = static_cast<float>(panz - 1) * 0.5f;
    ASSERT_TRUE(ct.define_ctpara(length, 0.5f, 1.2f));
    ASSERT_EQ(ct.panz, panz);
    std::mt19937 gen(panz);
    std::uniform_real_distribution<double> att(0.0, 3.0), vel(-5.0, 5.0);
    for (int round = 0; round < 3; ++round) {
        for (int k = 0; k < panz; ++k) {
            // An object with noise on a clear background, and a line of pure noise.
            const double x = (k - ct.panz2) / static_cast<double>(ct.panz2 + 1);
            ct.v_amp[k] = round == 2 ? att(gen) : (x * x < 0.4 ? 2.0 : 0.0) + 0.1 * att(gen);
            ct.v_vel[k] = vel(gen);
        }
        ct.faltung(37.0f * round);
        double ma = 0, mv = 0;
        for (int k = 0; k < panz; ++k) {
            ma = std::max(ma, std::fabs(ct.v_amp[k]));
            mv = std::max(mv, std::fabs(ct.v_vel[k]));
        }
        for (int i = 0; i < panz; ++i) {
            double da = 0, dv = 0;
            for (int j = 0; j < panz; ++j) {
                const double w = TCtCalc::kernel(i - j);
                da += w * ct.v_amp[j];
                dv += w * ct.v_vel[j];
            }
            // A few roundings of a single at the scale of the line's values.
            ASSERT_NEAR(ct.v_ampsl[i], da, 16 * FLT_EPSILON * ma) << panz << " " << i;
            ASSERT_NEAR(ct.v_velsl[i], dv, 16 * FLT_EPSILON * mv) << panz << " " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(ScanGrids, CtCalcDirectForms, ::testing::Values(1, 5, 161, 801));
INSTANTIATE_TEST_SUITE_P(ScanGrids, CtCalcDirectIndex, ::testing::Values(1, 5, 15, 19, 161, 203));

// One angle of a scan in one pass (faltung_sum) gives bit for bit the images of faltung
// followed by the sums and the working copies taken apart, and the same on one thread as on
// several, with the shown images made in the same pass, and with vector instructions or
// without: the images of a scan do not depend on how the work is shared out.
class CtCalcScanStep : public ::testing::TestWithParam<int> {};

// One angle of a scan as separate steps: faltung, the four sums, the working copies.
void step_apart(TCtCalc& ct, float wi)
{
    ct.faltung(wi);
    for (auto [s, a] : {std::pair{&ct.a_ampsum, &ct.a_amp},
                        {&ct.a_velsum, &ct.a_vel},
                        {&ct.a_ampsumsl, &ct.a_ampsl},
                        {&ct.a_velsumsl, &ct.a_velsl}})
        for (size_t p = 0; p < s->size(); ++p)
            s->data()[p] += a->data()[p];
    ct.a_amp4 = ct.a_ampsum;
    ct.a_vel4 = ct.a_velsum;
}

TEST_P(CtCalcScanStep, OnePassEqualsStepsApartOnAnyThreadCount)
{
    const int panz = GetParam();
    float length = static_cast<float>(panz - 1) * 0.5f;
    TCtCalc apart, one, many, shown_one, shown_many, plain, shown_plain;
    for (TCtCalc* c : {&apart, &one, &many, &shown_one, &shown_many, &plain, &shown_plain})
        ASSERT_TRUE(c->define_ctpara(length, 0.5f, 1.2f));
    ASSERT_EQ(apart.panz, panz);
    apart.threads = one.threads = shown_one.threads = 1;
    many.threads = shown_many.threads = plain.threads = shown_plain.threads = 5;
    plain.simd = shown_plain.simd = false;
    const auto same = [](const TCtImage& a, const TCtImage& b) {
        return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
    };
    std::mt19937 gen(panz);
    std::uniform_real_distribution<double> att(0.0, 3.0), vel(-5.0, 5.0);
    // Angles with indices on halves (0, 90, 180) and between them, off-line corners at 45.
    for (float wi : {0.0f, 37.2f, 45.0f, 90.0f, 180.0f, 301.2f}) {
        for (int k = 0; k < panz; ++k) {
            const double a = att(gen), v = k % 7 == 0 ? -0.0 : vel(gen);
            for (TCtCalc* c : {&apart, &one, &many, &shown_one, &shown_many, &plain, &shown_plain}) {
                c->v_amp[k] = a;
                c->v_vel[k] = v;
            }
        }
        step_apart(apart, wi);
        one.faltung_sum(wi);
        many.faltung_sum(wi);
        shown_one.faltung_sum(wi, true);
        shown_many.faltung_sum(wi, true);
        plain.faltung_sum(wi);
        shown_plain.faltung_sum(wi, true);
        for (TCtCalc* c : {&one, &many, &shown_one, &shown_many, &plain, &shown_plain}) {
            SCOPED_TRACE(testing::Message()
                         << "threads " << c->threads << " angle " << wi
                         << (c == &shown_one || c == &shown_many || c == &shown_plain ? " shown in the step" : "")
                         << (c->simd ? "" : " one at a time"));
            // The images made only when wanted are those the steps apart give: those shown
            // during the scan first, the rest later.
            c->shown_images();
            EXPECT_TRUE(same(c->a_amp, apart.a_amp));
            EXPECT_TRUE(same(c->a_vel, apart.a_vel));
            c->step_images();
            c->working_copies();
            EXPECT_EQ(c->a_dreh.size(), apart.a_dreh.size());
            EXPECT_EQ(std::memcmp(c->a_dreh.data(), apart.a_dreh.data(), apart.a_dreh.size() * sizeof(int32_t)), 0);
            EXPECT_TRUE(same(c->a_amp, apart.a_amp));
            EXPECT_TRUE(same(c->a_vel, apart.a_vel));
            EXPECT_TRUE(same(c->a_ampsl, apart.a_ampsl));
            EXPECT_TRUE(same(c->a_velsl, apart.a_velsl));
            EXPECT_TRUE(same(c->a_ampsum, apart.a_ampsum));
            EXPECT_TRUE(same(c->a_velsum, apart.a_velsum));
            EXPECT_TRUE(same(c->a_ampsumsl, apart.a_ampsumsl));
            EXPECT_TRUE(same(c->a_velsumsl, apart.a_velsumsl));
            EXPECT_TRUE(same(c->a_amp4, apart.a_amp4));
            EXPECT_TRUE(same(c->a_vel4, apart.a_vel4));
        }
    }
}

// Grids of every size a centred grid can have (odd) modulo 8: the vector loops (eight indices,
// four pixels at a time) leave every tail they can, below one vector, past one and past many.
INSTANTIATE_TEST_SUITE_P(ScanGrids, CtCalcScanStep,
                         ::testing::Values(1, 3, 5, 7, 9, 11, 13, 15, 161, 163, 165, 167, 401));

// What the user sees after scan steps made in one pass - the scaled images at the end and the
// sharpened working copies - is what steps apart give, though the one pass leaves the
// single-angle images and the working copies to be made when wanted.
TEST(CtCalcScanImages, ScaledAndSharpenedImagesEqualStepsApart)
{
    float length = 20.0f;
    TCtCalc apart, scaled, sharpened;
    for (TCtCalc* c : {&apart, &scaled, &sharpened}) {
        ASSERT_TRUE(c->define_ctpara(length, 0.5f, 1.2f));
        c->threads = 1;
    }
    std::mt19937 gen(7);
    std::uniform_real_distribution<double> att(0.0, 3.0), vel(-5.0, 5.0);
    for (float wi : {0.0f, 37.2f, 90.0f}) {
        for (int k = 0; k < apart.panz; ++k) {
            apart.v_amp[k] = scaled.v_amp[k] = sharpened.v_amp[k] = att(gen);
            apart.v_vel[k] = scaled.v_vel[k] = sharpened.v_vel[k] = vel(gen);
        }
        step_apart(apart, wi);
        scaled.faltung_sum(wi);
        sharpened.faltung_sum(wi);
    }
    const auto same = [](const TCtImage& a, const TCtImage& b) {
        return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
    };
    TCtImage amp4 = apart.a_amp4, vel4 = apart.a_vel4;
    apart.filtern(apart.a_scharf, apart.a_vel4);
    sharpened.filtern(sharpened.a_scharf, sharpened.a_vel4);
    EXPECT_TRUE(same(sharpened.a_vel4, apart.a_vel4));
    sharpened.filtern(sharpened.a_glatt, sharpened.a_amp4);
    apart.filtern(apart.a_glatt, apart.a_amp4);
    EXPECT_TRUE(same(sharpened.a_amp4, apart.a_amp4));

    apart.a_amp4 = amp4;
    apart.a_vel4 = vel4;
    apart.normalize_arrays();
    scaled.normalize_arrays();
    for (auto m : {&TCtCalc::a_amp, &TCtCalc::a_vel, &TCtCalc::a_ampsl, &TCtCalc::a_velsl, &TCtCalc::a_ampsum,
                   &TCtCalc::a_velsum, &TCtCalc::a_ampsumsl, &TCtCalc::a_velsumsl, &TCtCalc::a_amp4, &TCtCalc::a_vel4})
        EXPECT_TRUE(same(scaled.*m, apart.*m));
}

// Projections of a disc computed analytically for every angle reconstruct to an image whose
// maximum lies at the disc's centre and which falls off at the disc's edge.
TEST(CtCalcPhantom, DiscReconstructsAtItsCentre)
{
    TCtCalc ct;
    float length = 40.0f;
    ASSERT_TRUE(ct.define_ctpara(length, 0.5f, 3.0f)); // 81 points, 120 angles
    const int ic = ct.panz2 + 14, jc = ct.panz2 - 9;   // off centre: the orientation matters
    const double x0 = (jc - ct.panz2) * 0.5, y0 = (ic - ct.panz2) * 0.5, radius = 2.0;
    TCtImage sum, sumsl;
    sum.resize(ct.panz, ct.panz);
    sumsl.resize(ct.panz, ct.panz);
    for (ct.awanz = 0; ct.awanz <= ct.wanz; ++ct.awanz) {
        const float wi = ct.winkel_of(ct.awanz);
        const double th = wi * M_PI / 180.0;
        const double s0 = x0 * std::cos(th) - y0 * std::sin(th);
        for (int k = 0; k < ct.panz; ++k) {
            const double d = ct.v_x[k] - s0;
            ct.v_amp[k] = d * d < radius * radius ? 2.0 * std::sqrt(radius * radius - d * d) : 0.0;
            ct.v_vel[k] = 0.0;
        }
        ct.faltung(wi);
        for (size_t p = 0; p < sum.size(); ++p) {
            sum.data()[p] += ct.a_amp.data()[p];
            sumsl.data()[p] += ct.a_ampsl.data()[p];
        }
    }
    // Unfiltered: a peak at the centre that falls off slowly.
    const auto peak = std::max_element(sum.data(), sum.data() + sum.size()) - sum.data();
    EXPECT_EQ(peak / ct.panz, ic);
    EXPECT_EQ(peak % ct.panz, jc);
    EXPECT_GT(sum(ic, jc + 8), 0.2 * sum(ic, jc));
    // Filtered: flat across the disc (its maximum within the disc, the centre at that level),
    // near zero outside it.
    const auto top = std::max_element(sumsl.data(), sumsl.data() + sumsl.size()) - sumsl.data();
    EXPECT_LE(std::hypot(top / ct.panz - ic, top % ct.panz - jc), radius / 0.5);
    const double level = sumsl.data()[top];
    EXPECT_GT(sumsl(ic, jc), 0.98 * level);
    EXPECT_GT(sumsl(ic, jc + 3), 0.95 * level);
    EXPECT_LT(sumsl(ic, jc + 4), 0.6 * level); // the edge
    EXPECT_LT(std::abs(sumsl(ic, jc + 6)), 0.1 * level);
    EXPECT_LT(std::abs(sumsl(ic - 8, jc)), 0.1 * level);
    EXPECT_LT(std::abs(sumsl(ct.panz2, ct.panz2)), 0.1 * level);
}

} // namespace
