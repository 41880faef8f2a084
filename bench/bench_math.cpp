// Math benchmarks: libZozazeMath's vector operations at 16384 elements beside a memory copy
// of the same bytes (the bandwidth bound), and the FFT handle and o_fft beside KissFFT
// (Debian's libkissfft-float) and, where Debian's libfftw3-dev is installed, FFTW: a table at
// 64 to 65536 points and the primes 1021 and 16381, the ratios measured in one run, and every
// length from 1 to 16384 against KissFFT; the cost of making a handle, and of two lengths used in
// turn. Goals: no length slower than KissFFT; at most FFTW's time at the table's lengths.
#include "vq_mathe.h"
#include "zozaze_math.h"

#include <benchmark/benchmark.h>
#include <kiss_fft.h>
#ifdef QX_BENCH_FFTW
#include <fftw3.h>
#endif

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr int kLen = 16384;

struct FloatData {
    std::vector<float> a, b, d;
    FloatData() : a(kLen), b(kLen), d(kLen)
    {
        for (int i = 0; i < kLen; ++i) {
            a[size_t(i)] = std::sin(0.01f * float(i)) + 1.5f;
            b[size_t(i)] = std::cos(0.02f * float(i));
        }
    }
};

struct ShortData {
    std::vector<short> a, b, d;
    ShortData() : a(kLen), b(kLen), d(kLen)
    {
        for (int i = 0; i < kLen; ++i) {
            a[size_t(i)] = short((i * 37) % 4000 - 2000);
            b[size_t(i)] = short((i * 11) % 300 - 150);
        }
    }
};

// Bytes read and written per call, so that the report shows the rate against memcpy.
void BM_MemcpyFloat(benchmark::State& st)
{
    FloatData v;
    for (auto _ : st) {
        std::memcpy(v.d.data(), v.a.data(), kLen * sizeof(float));
        benchmark::ClobberMemory();
    }
    st.SetBytesProcessed(int64_t(st.iterations()) * 2 * kLen * int64_t(sizeof(float)));
}
BENCHMARK(BM_MemcpyFloat);

// One call on the DATA set per iteration; STREAMS vectors of kLen elements are read or written.
#define QX_BENCH_VEC(NAME, DATA, CALL, STREAMS)                                                                        \
    void BM_##NAME(benchmark::State& st)                                                                               \
    {                                                                                                                  \
        DATA v;                                                                                                        \
        using Elem = decltype(v.a)::value_type;                                                                        \
        Elem r = 0;                                                                                                    \
        int idx = 0;                                                                                                   \
        (void)r;                                                                                                       \
        (void)idx;                                                                                                     \
        for (auto _ : st) {                                                                                            \
            benchmark::DoNotOptimize(CALL);                                                                            \
            benchmark::ClobberMemory();                                                                                \
        }                                                                                                              \
        st.SetBytesProcessed(int64_t(st.iterations()) * (STREAMS)*kLen * int64_t(sizeof(Elem)));                       \
    }                                                                                                                  \
    BENCHMARK(BM_##NAME)
#define QX_BENCH_F(NAME, CALL, STREAMS) QX_BENCH_VEC(NAME, FloatData, CALL, STREAMS)

QX_BENCH_F(VMath_Add, VMath_Add(v.a.data(), v.b.data(), kLen, v.d.data()), 3);
QX_BENCH_F(VMath_MulConst, VMath_MulConst(v.a.data(), 1.5f, kLen, v.d.data()), 2);
QX_BENCH_F(VMath_AddProduct, VMath_AddProduct(v.a.data(), v.b.data(), kLen, v.d.data()), 4);
QX_BENCH_F(VMath_Sqrt, VMath_Sqrt(v.a.data(), kLen, v.d.data()), 2);
QX_BENCH_F(VMath_Ln, VMath_Ln(v.a.data(), kLen, v.d.data()), 2);
QX_BENCH_F(VMath_Magnitude, VMath_Magnitude(v.a.data(), v.b.data(), kLen, v.d.data()), 3);
QX_BENCH_F(VMath_Sum, VMath_Sum(v.a.data(), kLen, &r), 1);
QX_BENCH_F(VMath_MaxIndex, VMath_MaxIndex(v.a.data(), kLen, &r, &idx), 1);
QX_BENCH_F(VMath_MaxAbs, VMath_MaxAbs(v.b.data(), kLen, &r), 1);
QX_BENCH_F(VMath_MeanStdDev, VMath_MeanStdDev(v.a.data(), kLen, &r, &r), 1);
QX_BENCH_F(VMath_DotProd, VMath_DotProd(v.a.data(), v.b.data(), kLen, &r), 2);

#define QX_BENCH_S(NAME, CALL, STREAMS) QX_BENCH_VEC(NAME, ShortData, CALL, STREAMS)

QX_BENCH_S(VMath_Add_16s, VMath_Add_16s(v.a.data(), v.b.data(), kLen, v.d.data()), 3);
QX_BENCH_S(VMath_MulConst_16s, VMath_MulConst_16s(v.a.data(), 9, kLen, v.d.data()), 2);
QX_BENCH_S(VMath_Abs_16s, VMath_Abs_16s(v.a.data(), kLen, v.d.data()), 2);
QX_BENCH_S(VMath_Sum_16s, VMath_Sum_16s(v.a.data(), kLen, &r), 1);
QX_BENCH_S(VMath_MaxAbsIndex_16s, VMath_MaxAbsIndex_16s(v.a.data(), kLen, &r, &idx), 1);

// ---- FFT ----
// The lengths of the table: the A-scan's usual sizes and lengths that are no powers of two.
void fftSizes(benchmark::internal::Benchmark* b)
{
    for (int n : {64, 256, 1000, 1021, 1024, 4096, 12000, 16381, 16384, 65536})
        b->Arg(n);
}

double now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// Shortest time per call of f over a few batches of calls that last at least `budget` seconds.
template <typename F> double fastest(F f, double budget, int batches)
{
    f();
    int reps = 1;
    for (;;) {
        const double t = now();
        for (int r = 0; r < reps; ++r)
            f();
        if (now() - t >= budget || reps > (1 << 24))
            break;
        reps *= 2;
    }
    double best = 1e300;
    for (int b = 0; b < batches; ++b) {
        const double t = now();
        for (int r = 0; r < reps; ++r)
            f();
        best = std::min(best, (now() - t) / reps);
    }
    return best;
}

struct Signal {
    std::vector<float> re, im, ore, oim;
    std::vector<kiss_fft_cpx> cin, cout;
    explicit Signal(int n)
        : re(size_t(n)), im(size_t(n)), ore(size_t(n)), oim(size_t(n)), cin(size_t(n)), cout(size_t(n))
    {
        for (int i = 0; i < n; ++i) {
            re[size_t(i)] = std::sin(0.1f * float(i));
            im[size_t(i)] = 0.0f;
            cin[size_t(i)] = {re[size_t(i)], 0.0f};
        }
    }
};

void BM_FFT_VMathHandle(benchmark::State& st)
{
    const int n = int(st.range(0));
    VMathFFT* h = VMath_FFTCreate(n);
    Signal s(n);
    for (auto _ : st) {
        benchmark::DoNotOptimize(VMath_FFTFwd(h, s.re.data(), s.im.data(), s.ore.data(), s.oim.data()));
        benchmark::ClobberMemory();
    }
    VMath_FFTDestroy(h);
    st.SetItemsProcessed(int64_t(st.iterations()) * n);
}
BENCHMARK(BM_FFT_VMathHandle)->Apply(fftSizes);

void BM_FFT_o_fft(benchmark::State& st)
{
    const int n = int(st.range(0));
    if (n > o_fft::kMaxPoints) {
        st.SkipWithError("the program's transforms go to 16384 points");
        return;
    }
    auto in = std::make_unique<cdat>();
    auto out = std::make_unique<cdat>();
    for (int i = 0; i < n; ++i)
        (*in)[size_t(i)] = {std::sin(0.1f * float(i)), 0.0f};
    o_fft f;
    for (auto _ : st) {
        benchmark::DoNotOptimize(f.execute(1, n, in.get(), out.get()));
        benchmark::ClobberMemory();
    }
    st.SetItemsProcessed(int64_t(st.iterations()) * n);
}
BENCHMARK(BM_FFT_o_fft)->Apply(fftSizes);

void BM_FFT_KissFFT(benchmark::State& st)
{
    const int n = int(st.range(0));
    kiss_fft_cfg cfg = kiss_fft_alloc(n, 0, nullptr, nullptr);
    Signal s(n);
    for (auto _ : st) {
        kiss_fft(cfg, s.cin.data(), s.cout.data());
        benchmark::ClobberMemory();
    }
    kiss_fft_free(cfg);
    st.SetItemsProcessed(int64_t(st.iterations()) * n);
}
BENCHMARK(BM_FFT_KissFFT)->Apply(fftSizes);

#ifdef QX_BENCH_FFTW
// FFTW in single precision with a measured plan.
struct FftwPlan {
    fftwf_complex* in;
    fftwf_complex* out;
    fftwf_plan plan;
    explicit FftwPlan(int n)
        : in(fftwf_alloc_complex(size_t(n))), out(fftwf_alloc_complex(size_t(n))),
          plan(fftwf_plan_dft_1d(n, in, out, FFTW_FORWARD, FFTW_MEASURE))
    {
        for (int i = 0; i < n; ++i) {
            in[i][0] = std::sin(0.1f * float(i));
            in[i][1] = 0.0f;
        }
    }
    ~FftwPlan()
    {
        fftwf_destroy_plan(plan);
        fftwf_free(in);
        fftwf_free(out);
    }
};

void BM_FFT_FFTW(benchmark::State& st)
{
    const int n = int(st.range(0));
    FftwPlan f(n);
    for (auto _ : st) {
        fftwf_execute(f.plan);
        benchmark::ClobberMemory();
    }
    st.SetItemsProcessed(int64_t(st.iterations()) * n);
}
BENCHMARK(BM_FFT_FFTW)->Apply(fftSizes);
#endif

// The FFT handle against the references in one run: batches of each in turn, the fastest
// batch of each counted. Counters: time per transform of each and the ratios (handle time /
// reference time; below 1 the handle is faster), and the program's path o_fft::execute on
// interleaved values against the handle (o_fft_vs_handle).
void BM_FFT_Ratios(benchmark::State& st)
{
    const int n = int(st.range(0));
    VMathFFT* h = VMath_FFTCreate(n);
    kiss_fft_cfg cfg = kiss_fft_alloc(n, 0, nullptr, nullptr);
    Signal s(n);
    const auto ours = [&] {
        VMath_FFTFwd(h, s.re.data(), s.im.data(), s.ore.data(), s.oim.data());
        benchmark::ClobberMemory();
    };
    const auto kiss = [&] {
        kiss_fft(cfg, s.cin.data(), s.cout.data());
        benchmark::ClobberMemory();
    };
    // The program's path, o_fft::execute, on the same values.
    const bool progRuns = n <= o_fft::kMaxPoints; // the program's transforms go to 16384 points
    auto cin = std::make_unique<cdat>();
    auto cout = std::make_unique<cdat>();
    for (int i = 0; i < std::min(n, o_fft::kMaxPoints); ++i)
        (*cin)[size_t(i)] = {s.re[size_t(i)], s.im[size_t(i)]};
    o_fft of;
    const auto prog = [&] {
        of.execute(1, n, cin.get(), cout.get());
        benchmark::ClobberMemory();
    };
#ifdef QX_BENCH_FFTW
    FftwPlan fw(n);
    const auto fftw = [&] {
        fftwf_execute(fw.plan);
        benchmark::ClobberMemory();
    };
#endif
    double tq = 1e300, tk = 1e300, to = 1e300;
#ifdef QX_BENCH_FFTW
    double tf = 1e300;
#endif
    for (auto _ : st) {
        for (int round = 0; round < 5; ++round) {
            tq = std::min(tq, fastest(ours, 2e-3, 3));
            if (progRuns)
                to = std::min(to, fastest(prog, 2e-3, 3));
            tk = std::min(tk, fastest(kiss, 2e-3, 3));
#ifdef QX_BENCH_FFTW
            tf = std::min(tf, fastest(fftw, 2e-3, 3));
#endif
        }
    }
    st.counters["handle_us"] = tq * 1e6;
    st.counters["kiss_us"] = tk * 1e6;
    st.counters["vs_kiss"] = tq / tk;
    if (progRuns) {
        st.counters["o_fft_us"] = to * 1e6;
        st.counters["o_fft_vs_handle"] = to / tq;
    }
#ifdef QX_BENCH_FFTW
    st.counters["fftw_us"] = tf * 1e6;
    st.counters["vs_fftw"] = tq / tf;
#endif
    kiss_fft_free(cfg);
    VMath_FFTDestroy(h);
}
BENCHMARK(BM_FFT_Ratios)->Apply(fftSizes)->Iterations(1)->Unit(benchmark::kMillisecond);

// A handle made and freed again, as a caller that makes one per use does: a length with a large
// prime factor (65521) beside a power of two of the same size (65536), whose plan is cheap.
void BM_FFT_Create(benchmark::State& st)
{
    const int n = int(st.range(0));
    for (auto _ : st) {
        VMathFFT* h = VMath_FFTCreate(n);
        benchmark::DoNotOptimize(h);
        VMath_FFTDestroy(h);
    }
}
BENCHMARK(BM_FFT_Create)->Arg(65521)->Arg(65536)->Unit(benchmark::kMicrosecond);

// The program's transform on two lengths that are no powers of two in turn (12000 and 10000)
// beside one length alone: the ratio shows whether each length keeps its plan.
void BM_o_fft_TwoLengths(benchmark::State& st)
{
    const bool two = st.range(0) != 0;
    auto in = std::make_unique<cdat>();
    auto out = std::make_unique<cdat>();
    for (int i = 0; i < o_fft::kMaxPoints; ++i)
        (*in)[size_t(i)] = {std::sin(0.1f * float(i)), 0.0f};
    o_fft f;
    bool second = false;
    for (auto _ : st) {
        benchmark::DoNotOptimize(f.execute(1, two && second ? 10000 : 12000, in.get(), out.get()));
        benchmark::ClobberMemory();
        second = !second;
    }
    st.SetLabel(two ? "12000 and 10000 in turn" : "12000 alone");
}
BENCHMARK(BM_o_fft_TwoLengths)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Every length from 1 to 16384 against KissFFT: the worst ratio (handle time / KissFFT time)
// and its length. Where one KissFFT call already takes four times the handle's best and more
// than 0.1 ms (long prime factors), that call stands for KissFFT. Takes minutes.
void BM_FFT_AllLengthsVsKissFFT(benchmark::State& st)
{
    Signal s(16384);
    double worst = 0;
    int worstLen = 0;
    for (auto _ : st) {
        for (int n = 1; n <= 16384; ++n) {
            VMathFFT* h = VMath_FFTCreate(n);
            kiss_fft_cfg cfg = kiss_fft_alloc(n, 0, nullptr, nullptr);
            const auto ours = [&] {
                VMath_FFTFwd(h, s.re.data(), s.im.data(), s.ore.data(), s.oim.data());
                benchmark::ClobberMemory();
            };
            const auto kiss = [&] {
                kiss_fft(cfg, s.cin.data(), s.cout.data());
                benchmark::ClobberMemory();
            };
            const double tq = fastest(ours, 5e-5, 3);
            const double t0 = now();
            kiss();
            double tk = now() - t0;
            if (!(tk > 1e-4 && tk > 4 * tq))
                for (int round = 0; round < 3; ++round)
                    tk = std::min(tk, fastest(kiss, 5e-5, 3));
            const double tq2 = std::min(tq, fastest(ours, 5e-5, 3));
            if (tq2 / tk > worst) {
                worst = tq2 / tk;
                worstLen = n;
            }
            kiss_fft_free(cfg);
            VMath_FFTDestroy(h);
        }
    }
    st.counters["worst_vs_kiss"] = worst;
    st.counters["at_length"] = worstLen;
}
BENCHMARK(BM_FFT_AllLengthsVsKissFFT)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
