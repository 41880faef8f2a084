// Spectral processor: transform size and window placement, magnitude spectrum, band filter,
// Hilbert envelope, cepstrum of an echo pair, filter weights, and no allocation per transform.
#include "uf_fft.h"

#include "qx_dialogs.h"

using qx::TSLScope;

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <gtest/gtest.h>
#include <new>

// Allocation counter for the whole test program; counts only while armed.
namespace {
std::atomic<bool> g_count{false};
std::atomic<long> g_allocs{0};
} // namespace

void* operator new(std::size_t n)
{
    if (g_count)
        ++g_allocs;
    if (void* p = std::malloc(n ? n : 1))
        return p;
    throw std::bad_alloc();
}
// The nothrow form too (the standard library's temporary buffers use it): every allocation
// that the replaced delete frees comes from malloc.
void* operator new(std::size_t n, const std::nothrow_t&) noexcept
{
    if (g_count)
        ++g_allocs;
    return std::malloc(n ? n : 1);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr float kDx = 0.01f; // µs per sample: 100 MHz sampling

class SpectralTest : public ::testing::Test {
protected:
    void SetUp() override { f = qx::create<Tf_fft>(nullptr); }
    void TearDown() override { f->Free(); }
    // Filter "off" or "Tanh" with middle, width (MHz) and gate form.
    void filter(bool on, double middle = 500, double width = 500, double gate = 1)
    {
        f->ev_middle->setvalue(middle);
        f->ev_width->setvalue(width);
        f->ev_slope->setvalue(gate);
        f->rg_filter->SetItemIndex(on ? 1 : 0);
    }
    static Arrsingle sines(int count, std::initializer_list<std::pair<double, int>> parts)
    {
        // amplitude, cycles per 1024 samples
        Arrsingle s(std::size_t(count), 0.0f);
        for (int i = 0; i < count; ++i)
            for (auto [a, bin] : parts)
                s[std::size_t(i)] += float(a * std::sin(2 * kPi * bin * i / 1024.0));
        return s;
    }
    Tf_fft* f = nullptr;
};

TEST_F(SpectralTest, SizeOffsetAndWindow)
{
    filter(false);
    struct Case {
        int a, b, size, off;
    } cases[] = {
        {0, 1000, 1024, 12},  // 1000 samples centred in 1024
        {1000, 0, 1024, 12},  // order of the bounds does not matter
        {0, 1024, 1024, 0},   // exactly 1024: the sample at b stays outside
        {5, 8, 4, 0},         // smallest range
        {0, 20000, 16384, 0}, // beyond the workspace: capped
    };
    for (const Case& c : cases) {
        Arrsingle pin(std::size_t(std::max(c.a, c.b)) + 1);
        for (std::size_t i = 0; i < pin.size(); ++i)
            pin[i] = float(i + 1);
        const int lo = std::min(c.a, c.b);
        ASSERT_EQ(f->fft(&pin, nullptr, c.a, c.b, kDx), c.size) << c.a << ".." << c.b;
        EXPECT_EQ(f->fanz2, c.size / 2);
        // fin keeps the loaded window when the filter is off (forward transform only).
        EXPECT_EQ(f->fin()[std::size_t(c.off)].re, pin[std::size_t(lo)]);
        if (c.off > 0) {
            EXPECT_EQ(f->fin()[std::size_t(c.off - 1)].re, 0.0f);
        }
        EXPECT_EQ(f->fin()[std::size_t(c.size - 1)].re, c.off == 0 ? pin[std::size_t(lo + c.size - 1)] : 0.0f);
    }
    Arrsingle pin(100, 1.0f);
    EXPECT_EQ(f->fft(&pin, nullptr, 10, 12, kDx), 0); // fewer than 3
    EXPECT_EQ(f->fft(&pin, nullptr, 0, 50, 0.0f), 0); // no spacing
    Arrsingle out(100, 7.0f);
    EXPECT_EQ(f->hilbert(&pin, &out, 10, 10, kDx), 0);
    EXPECT_EQ(out[10], 7.0f);
}

TEST_F(SpectralTest, MagnitudeSpectrumOfASine)
{
    filter(false);
    for (auto [amp, bin] : {std::pair{1.0, 64}, std::pair{0.5, 100}, std::pair{2.0, 300}}) {
        Arrsingle s = sines(1025, {{amp, bin}});
        ASSERT_EQ(f->fft(&s, nullptr, 0, 1024, kDx), 1024);
        EXPECT_FLOAT_EQ(f->fftmax, 50.0f);
        EXPECT_FLOAT_EQ(f->dfft, 100.0f / 1024.0f);
        EXPECT_NEAR(f->xfft[std::size_t(bin)], bin * 100.0 / 1024.0, 1e-4);
        // |X| = N/2 * amp, scaled by 1000 / (2N): 250 * amp.
        EXPECT_NEAR(f->yrein[std::size_t(bin)], 250.0 * amp, 1e-2 * amp);
        float rest = 0;
        for (int j = 0; j < 512; ++j)
            if (j != bin)
                rest = std::max(rest, f->yrein[std::size_t(j)]);
        EXPECT_LT(rest, 1e-3);
    }
}

TEST_F(SpectralTest, BandFilterPassesAndStops)
{
    // 1.95 MHz (bin 20) and 19.5 MHz (bin 200); gate 0 is a rectangular band, a negative gate
    // form a band stop.
    struct Case {
        double middle, width, gate;
        double keepLow, keepHigh;
    } cases[] = {
        {2, 2, 0, 1, 0},   // rectangular pass around the low tone
        {20, 4, 1, 0, 1},  // tanh pass around the high tone
        {2, 2, -1, 0, 1},  // band stop of the low tone
        {20, 0, -1, 1, 1}, // band stop of width 0 removes nothing
    };
    const Arrsingle lowTone = sines(1025, {{1.0, 20}});
    const Arrsingle highTone = sines(1025, {{0.5, 200}});
    for (const Case& c : cases) {
        filter(true, c.middle, c.width, c.gate);
        Arrsingle s = sines(1025, {{1.0, 20}, {0.5, 200}});
        Arrsingle out(1025, 0.0f);
        ASSERT_EQ(f->fft(&s, &out, 0, 1024, kDx), 1024);
        double err = 0;
        for (int i = 0; i < 1024; ++i) {
            const double want = c.keepLow * lowTone[std::size_t(i)] + c.keepHigh * highTone[std::size_t(i)];
            err = std::max(err, std::fabs(out[std::size_t(i)] - want));
        }
        EXPECT_LT(err, 2e-3) << c.middle << " " << c.width << " " << c.gate;
        EXPECT_EQ(out[1024], 0.0f); // the sample at b is not written
    }
    // Filter off: the caller's output stays as it was.
    filter(false);
    Arrsingle s = sines(1025, {{1.0, 20}});
    Arrsingle out(1025, 3.0f);
    f->fft(&s, &out, 0, 1024, kDx);
    EXPECT_EQ(out[500], 3.0f);
}

TEST_F(SpectralTest, FilterWeights)
{
    Arrsingle s(1025, 0.0f);
    // Gate 0: 1 inside middle +- width/2, 0 outside, mirrored; the Nyquist bin stays 0.
    filter(true, 10, 4, 0);
    f->fft(&s, nullptr, 0, 1024, kDx);
    for (int j = 1; j < 512; ++j) {
        const double x = f->xfft[std::size_t(j)];
        const float want = x > 8 && x < 12 ? 1.0f : x < 8 || x > 12 ? 0.0f : 0.5f;
        ASSERT_FLOAT_EQ(f->filtf[std::size_t(j)], want) << j;
        ASSERT_EQ(f->filtf[std::size_t(1024 - j)], f->filtf[std::size_t(j)]);
    }
    EXPECT_EQ(f->filtf[512], 0.0f);
    // Negative gate with width 0: every weight 1 (but the Nyquist bin).
    filter(true, 10, 0, -5);
    for (int j = 0; j < 1024; ++j)
        ASSERT_FLOAT_EQ(f->filtf[std::size_t(j)], j == 512 ? 0.0f : 1.0f) << j;
}

TEST_F(SpectralTest, FilterChangeReweightsTheLastSpectrum)
{
    filter(true, 2, 2, 0);
    Arrsingle s = sines(1025, {{1.0, 20}, {0.5, 200}});
    f->fft(&s, nullptr, 0, 1024, kDx);
    EXPECT_NEAR(f->yraus[200], 0.0f, 1e-3);
    // A band stop of width 0 lets everything through: the filtered spectrum becomes the
    // spectrum, without a new transform.
    filter(true, 2, 0, -1);
    for (int j : {20, 200})
        EXPECT_NEAR(f->yraus[std::size_t(j)], f->yrein[std::size_t(j)], 1e-4) << j;
    EXPECT_NEAR(f->yraus[200], 125.0f, 1e-2);
}

TEST_F(SpectralTest, EnvelopeOfModulatedSineAndConstant)
{
    filter(false);
    // (1 + 0.5 cos) * sin: envelope 1 + 0.5 cos.
    Arrsingle s(1025), env(1025, 0.0f);
    for (int i = 0; i < 1025; ++i)
        s[std::size_t(i)] =
            float((1 + 0.5 * std::cos(2 * kPi * 4 * i / 1024.0)) * std::sin(2 * kPi * 200 * i / 1024.0));
    ASSERT_EQ(f->hilbert(&s, &env, 0, 1024, kDx), 1024);
    for (int i = 0; i < 1024; ++i)
        ASSERT_NEAR(env[std::size_t(i)], 1 + 0.5 * std::cos(2 * kPi * 4 * i / 1024.0), 1e-3) << i;

    // A constant has itself as envelope (DC weighted once).
    for (float c : {0.7f, -0.3f, 0.0f}) {
        Arrsingle k(1025, c), out(1025, 9.0f);
        ASSERT_EQ(f->hilbert(&k, &out, 0, 1024, kDx), 1024);
        for (int i = 0; i < 1024; ++i)
            ASSERT_NEAR(out[std::size_t(i)], std::fabs(c), 1e-5) << c << " at " << i;
        EXPECT_EQ(out[1024], 9.0f);
    }
}

TEST_F(SpectralTest, EnvelopeSmoothingAndMissingOutput)
{
    // With the filter on the envelope is low-passed: the 19.5 MHz beat of two tones goes.
    filter(true, 0, 4, 0);
    Arrsingle s = sines(1025, {{1.0, 200}, {1.0, 600 - 200}}), env(1025, 0.0f);
    ASSERT_EQ(f->hilbert(&s, &env, 0, 1024, kDx), 1024);
    double lo = 1e9, hi = -1e9;
    for (int i = 100; i < 900; ++i) {
        lo = std::min(lo, double(env[std::size_t(i)]));
        hi = std::max(hi, double(env[std::size_t(i)]));
    }
    EXPECT_LT(hi - lo, 0.05);

    qx::ScriptedResponder r;
    qx::ScopedResponder scope(&r);
    EXPECT_EQ(f->hilbert(&s, nullptr, 0, 1024, kDx), 0);
    ASSERT_EQ(r.messages.size(), 1u);
    EXPECT_EQ(r.messages[0].text, "pout=nil !!!");
}

TEST_F(SpectralTest, CepstrumOfAnEchoPair)
{
    // An impulse and its echo of half the amplitude tau later: the spectrum of the magnitude
    // spectrum peaks at the quefrency tau (µs).
    auto* cep = qx::create<Tf_fft>(nullptr);
    cep->rg_filter->SetItemIndex(0);
    filter(false);
    for (int delay : {100, 64, 37}) {
        Arrsingle s(1025, 0.0f);
        s[200] = 1.0f;
        s[std::size_t(200 + delay)] = 0.5f;
        ASSERT_EQ(f->fft(&s, nullptr, 0, 1024, kDx), 1024);
        ASSERT_EQ(cep->fft(&f->yrein, nullptr, 0, f->fanz2, f->dfft), 512);
        int best = 5;
        for (int j = 5; j < cep->fanz2; ++j)
            if (cep->yrein[std::size_t(j)] > cep->yrein[std::size_t(best)])
                best = j;
        EXPECT_NEAR(cep->xfft[std::size_t(best)], delay * kDx, 2 * cep->dfft) << delay;
    }
    cep->Free();
}

TEST_F(SpectralTest, RepeatedTransformsAllocateNothing)
{
    filter(true, 20, 10, 1);
    Arrsingle s = sines(2000, {{1.0, 20}, {0.5, 200}}), out(2000, 0.0f), env(2000, 0.0f);
    // First calls define the size and spacing.
    f->fft(&s, &out, 100, 1100, kDx);
    f->hilbert(&s, &env, 100, 1100, kDx);
    g_allocs = 0;
    g_count = true;
    for (int k = 0; k < 3; ++k) {
        f->fft(&s, &out, 100, 1100, kDx);
        f->hilbert(&s, &env, 100, 1100, kDx);
    }
    g_count = false;
    EXPECT_EQ(g_allocs.load(), 0);
    // The counter itself works.
    g_count = true;
    Arrsingle probe(10);
    g_count = false;
    EXPECT_EQ(g_allocs.load(), 1);
    // The same size with another spacing redefines; the weights follow.
    const float before = f->xfft[10];
    f->fft(&s, &out, 100, 1100, kDx * 2);
    EXPECT_FLOAT_EQ(f->xfft[10], before / 2);
}

} // namespace

namespace {

TEST_F(SpectralTest, DiagramShowsSpectrumFilteredSpectrumAndFilterCurve)
{
    f->Show();
    filter(true, 20, 10, 1);
    TSLScope& s = *f->fr_dia->Scope;
    std::vector<bool> vis;
    for (int i = 0; i < 4; ++i)
        vis.push_back(s.Channels[i].Visible());
    EXPECT_EQ(vis, (std::vector<bool>{true, true, true, true}));
    Arrsingle sig = sines(1025, {{1.0, 200}});
    f->fft(&sig, nullptr, 0, 1024, kDx);
    for (int ch : {0, 1, 3})
        EXPECT_EQ(s.Channels[ch].Data.Count(), 512) << ch;
    EXPECT_EQ(s.Channels[2].Data.Count(), 0);
    EXPECT_FLOAT_EQ(s.Channels[0].Data.Y(200), f->yrein[200]);
    EXPECT_FLOAT_EQ(s.Channels[3].Data.Y(200), maxi * f->filtf[200]);
    filter(false);
    EXPECT_TRUE(s.Channels[0].Visible());
    EXPECT_FALSE(s.Channels[1].Visible());
    EXPECT_FALSE(s.Channels[3].Visible());
    f->bsw_close->Click();
    EXPECT_FALSE(f->Visible());
}

// The diagram of a window first shown after its texts and filter were set: the texts, and the
// filter's curves only while the filter is on.
TEST_F(SpectralTest, DiagramFirstShownTakesWhatWasSetBefore)
{
    const dia_spectral_texts texts{"Spectrum FFT", "Amplitude", "Frequency [MHz]", "spectrum", "filtered"};
    for (const bool on : {false, true}) {
        Tf_fft* w = qx::create<Tf_fft>(nullptr);
        w->set_texts(texts);
        w->rg_filter->SetItemIndex(on ? 1 : 0);
        w->Show();
        ASSERT_NE(w->fr_dia, nullptr);
        TSLScope& s = *w->fr_dia->Scope;
        EXPECT_EQ(s.Title.Text(), "Spectrum FFT");
        EXPECT_EQ(s.XAxis.AxisLabel.Text(), "Frequency [MHz]");
        EXPECT_EQ(s.Channels[1].Name(), "filtered");
        std::vector<bool> vis;
        for (int i = 0; i < 4; ++i)
            vis.push_back(s.Channels[i].Visible());
        EXPECT_EQ(vis, (std::vector<bool>{true, on, on, on})) << on;
        w->Free();
    }
}

} // namespace
