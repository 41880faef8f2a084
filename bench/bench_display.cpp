// Display costs: redrawing a 1200 x 400 scope with one trace of 1024 and of 16384 points (the
// min/max decimation keeps the larger one within twice the smaller), and appending a
// 2000-value column to a full waterfall (no allocation: the line store is preallocated), and
// redrawing a 1200 x 400 waterfall that holds 100, 8000 and 16000 lines (the cost must not grow
// with the lines held: 16000 within twice 100).
#include "bench_widgets_main.h"
#include "qx_slscope.h"
#include "qx_slwaterfall.h"

#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

static std::atomic<long long> g_allocs{0};

void* operator new(std::size_t n)
{
    ++g_allocs;
    if (void* p = std::malloc(n ? n : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

using namespace qx;

static void BM_ScopeRedraw(benchmark::State& state)
{
    const int n = int(state.range(0));
    TSLScope s;
    s.resize(1200, 400);
    s.RefreshInterval = 0;
    std::vector<float> x(static_cast<std::size_t>(n)), y(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        x[std::size_t(i)] = float(i) / float(n) * 100.f;
        y[std::size_t(i)] = float(std::sin(i * 0.05) * 0.8 + ((i * 7919) % 101 - 50) * 0.002);
    }
    TSLScopeChannel& ch = s.Channels.Add();
    ch.Data.SetXYData(x.data(), y.data(), n);
    s.YAxis.Min.Value = -1;
    s.YAxis.Max.Value = 1;
    QImage img(s.size(), QImage::Format_RGB32);
    for (auto _ : state) {
        s.render(&img);
        benchmark::DoNotOptimize(img.constBits());
    }
    state.SetLabel(std::to_string(n) + " points");
}
BENCHMARK(BM_ScopeRedraw)->Arg(1024)->Arg(16384)->Unit(benchmark::kMicrosecond);

static void BM_WaterfallAppendFull(benchmark::State& state)
{
    TSLWaterfall w;
    w.resize(1200, 400);
    w.RefreshInterval = 0;
    w.XAxis.SampleCount = 16000;
    std::vector<float> col(2000);
    for (int i = 0; i < 2000; ++i)
        col[std::size_t(i)] = float(i % 97);
    for (int j = 0; j < 16000; ++j)
        w.AddLine(col.data(), 2000);
    long long allocs = 0;
    for (auto _ : state) {
        const long long before = g_allocs.load();
        w.AddLine(col.data(), 2000);
        allocs += g_allocs.load() - before;
    }
    state.counters["allocs_per_append"] = benchmark::Counter(double(allocs) / double(state.iterations()));
    state.counters["lines"] = w.LineCount();
}
BENCHMARK(BM_WaterfallAppendFull)->Unit(benchmark::kMicrosecond);

static void BM_WaterfallRedraw(benchmark::State& state)
{
    const int lines = int(state.range(0));
    TSLWaterfall w;
    w.resize(1200, 400);
    w.RefreshInterval = 0;
    w.XAxis.SampleCount = lines;
    std::vector<float> col(2000);
    for (int i = 0; i < 2000; ++i)
        col[std::size_t(i)] = float(i % 97);
    for (int j = 0; j < lines; ++j)
        w.AddLine(col.data(), 2000);
    QImage img(w.size(), QImage::Format_RGB32);
    for (auto _ : state) {
        w.AddLine(col.data(), 2000); // a B-scan redraws after each new column
        w.render(&img);
        benchmark::DoNotOptimize(img.constBits());
    }
    state.SetLabel(std::to_string(lines) + " lines");
}
BENCHMARK(BM_WaterfallRedraw)->Arg(100)->Arg(8000)->Arg(16000)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) { return runWidgetBenchmarks(argc, argv); }
