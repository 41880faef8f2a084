// Math benchmarks: libZozazeMath's vector operations at 16384 elements beside a memory copy
// of the same bytes (the bandwidth bound), and the FFT handle and o_fft at 1024..16384
// points beside KissFFT (Debian's libkissfft-float) in the same run.
#include "vq_mathe.h"
#include "zozaze_math.h"

#include <benchmark/benchmark.h>
#include <kiss_fft.h>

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
#define QX_BENCH_VEC(NAME, DATA, CALL, STREAMS)                                                    \
    void BM_##NAME(benchmark::State& st)                                                           \
    {                                                                                              \
        DATA v;                                                                                    \
        using Elem = decltype(v.a)::value_type;                                                    \
        Elem r = 0;                                                                                \
        int idx = 0;                                                                               \
        (void)r;                                                                                   \
        (void)idx;                                                                                 \
        for (auto _ : st) {                                                                        \
            benchmark::DoNotOptimize(CALL);                                                        \
            benchmark::ClobberMemory();                                                            \
        }                                                                                          \
        st.SetBytesProcessed(int64_t(st.iterations()) * (STREAMS) * kLen * int64_t(sizeof(Elem))); \
    }                                                                                              \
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

// ---- FFT, 1024 .. 16384 points ----

void fftSizes(benchmark::internal::Benchmark* b)
{
    for (int n = 1024; n <= 16384; n *= 2)
        b->Arg(n);
}

void BM_FFT_VMathHandle(benchmark::State& st)
{
    const int n = int(st.range(0));
    VMathFFT* h = VMath_FFTCreate(n);
    const size_t un = static_cast<size_t>(n);
    std::vector<float> re(un), im(un), ore(un), oim(un);
    for (int i = 0; i < n; ++i) {
        re[size_t(i)] = std::sin(0.1f * float(i));
        im[size_t(i)] = 0.0f;
    }
    for (auto _ : st) {
        benchmark::DoNotOptimize(VMath_FFTFwd(h, re.data(), im.data(), ore.data(), oim.data()));
        benchmark::ClobberMemory();
    }
    VMath_FFTDestroy(h);
    st.SetItemsProcessed(int64_t(st.iterations()) * n);
}
BENCHMARK(BM_FFT_VMathHandle)->Apply(fftSizes);

void BM_FFT_o_fft(benchmark::State& st)
{
    const int n = int(st.range(0));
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
    const size_t un = static_cast<size_t>(n);
    std::vector<kiss_fft_cpx> in(un), out(un);
    for (int i = 0; i < n; ++i)
        in[size_t(i)] = {std::sin(0.1f * float(i)), 0.0f};
    for (auto _ : st) {
        kiss_fft(cfg, in.data(), out.data());
        benchmark::ClobberMemory();
    }
    kiss_fft_free(cfg);
    st.SetItemsProcessed(int64_t(st.iterations()) * n);
}
BENCHMARK(BM_FFT_KissFFT)->Apply(fftSizes);

// A length that is no power of two, for reference.
void BM_FFT_VMathHandle_1000(benchmark::State& st)
{
    VMathFFT* h = VMath_FFTCreate(1000);
    std::vector<float> re(1000, 1.0f), im(1000, 0.0f), ore(1000), oim(1000);
    for (auto _ : st) {
        benchmark::DoNotOptimize(VMath_FFTFwd(h, re.data(), im.data(), ore.data(), oim.data()));
        benchmark::ClobberMemory();
    }
    VMath_FFTDestroy(h);
}
BENCHMARK(BM_FFT_VMathHandle_1000);

void BM_FFT_KissFFT_1000(benchmark::State& st)
{
    kiss_fft_cfg cfg = kiss_fft_alloc(1000, 0, nullptr, nullptr);
    std::vector<kiss_fft_cpx> in(1000, {1.0f, 0.0f}), out(1000);
    for (auto _ : st) {
        kiss_fft(cfg, in.data(), out.data());
        benchmark::ClobberMemory();
    }
    kiss_fft_free(cfg);
}
BENCHMARK(BM_FFT_KissFFT_1000);

} // namespace

BENCHMARK_MAIN();
