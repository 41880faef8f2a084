// Display costs: redrawing a 1200 x 400 scope with one trace of 1024 and of 16384 points (the
// min/max decimation keeps the larger one within twice the smaller), and appending a
// 2000-value column to a full waterfall (no allocation: the line store is preallocated), and
// redrawing a 1200 x 400 waterfall that holds 100, 8000 and 16000 lines beside Qt drawing a
// prepared 8-bit image of that size. Targets, printed as ratios at the end: 16000 lines within
// 1.5 times 100 lines and within 1.5 times the prepared image.
#include "bench_ratios.h"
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
BENCHMARK(BM_ScopeRedraw)->Arg(1024)->Arg(16384)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);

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
BENCHMARK(BM_WaterfallRedraw)->Arg(100)->Arg(8000)->Arg(16000)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

// The peer: an 8-bit image of the widget's size with a colour table, made once, drawn by Qt.
static void BM_PreparedImage(benchmark::State& state)
{
    QImage src(1200, 400, QImage::Format_Indexed8);
    QList<QRgb> table;
    for (int k = 0; k < 256; ++k)
        table.append(qRgb(k, 255 - k, (k * 7) & 255));
    src.setColorTable(table);
    for (int y = 0; y < src.height(); ++y) {
        uchar* row = src.scanLine(y);
        for (int x = 0; x < src.width(); ++x)
            row[x] = uchar((x * 13 + y * 7) & 255);
    }
    QImage img(src.size(), QImage::Format_RGB32);
    for (auto _ : state) {
        QPainter p(&img);
        p.drawImage(0, 0, src);
        p.end();
        benchmark::DoNotOptimize(img.constBits());
    }
}
BENCHMARK(BM_PreparedImage)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    runWithRatios(
        argc, argv,
        {{"waterfall 16000 lines / 100 lines", "BM_WaterfallRedraw/16000", "BM_WaterfallRedraw/100", 1.5},
         {"waterfall 8000 lines / 100 lines", "BM_WaterfallRedraw/8000", "BM_WaterfallRedraw/100", 1.5},
         {"waterfall 16000 lines / prepared 8-bit image", "BM_WaterfallRedraw/16000", "BM_PreparedImage", 1.5},
         {"waterfall 100 lines / prepared 8-bit image", "BM_WaterfallRedraw/100", "BM_PreparedImage", 0},
         {"scope 16384 points / 1024 points", "BM_ScopeRedraw/16384", "BM_ScopeRedraw/1024", 2.0}});
    return 0;
}
