// Spectral processor: the work of one displayed frame in A-mode: the band filter with spectrum
// (f_fft), the Hilbert envelope with smoothing (f_hilb) and the cepstrum (f_cep) for A-scans of
// 1000 and 10000 samples, with the windows hidden as in normal work.
#include "bench_widgets_main.h"
#include "uf_fft.h"

#include <QApplication>
#include <benchmark/benchmark.h>

#include <cmath>

namespace {

struct Processors {
    Tf_fft* fft = qx::create<Tf_fft>(nullptr);
    Tf_fft* hilb = qx::create<Tf_fft>(nullptr);
    Tf_fft* cep = qx::create<Tf_fft>(nullptr);
    Processors()
    {
        fft->ev_middle->setvalue(5);
        fft->ev_width->setvalue(4);
        hilb->ev_middle->setvalue(0);
        hilb->ev_width->setvalue(2);
    }
    ~Processors()
    {
        fft->Free();
        hilb->Free();
        cep->Free();
    }
};

void BM_FrameProcessing(benchmark::State& st)
{
    const int n = int(st.range(0));
    Processors p;
    const std::size_t len = std::size_t(n);
    Arrsingle hf_org(len), hf(len), amp(len);
    for (int i = 0; i < n; ++i)
        hf_org[std::size_t(i)] = float(std::sin(0.3 * i) * std::exp(-std::pow((i - n / 2) / (0.1 * n), 2)));
    for (auto _ : st) {
        hf = hf_org;
        p.fft->fft(&hf_org, &hf, 0, n - 1, 0.01f);
        p.cep->fft(&p.fft->yraus, &p.fft->yraus, 0, p.fft->fanz2, p.fft->dfft);
        p.hilb->hilbert(&hf, &amp, 0, n, 0.01f);
        benchmark::DoNotOptimize(amp.data());
    }
}
BENCHMARK(BM_FrameProcessing)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) { return runWidgetBenchmarks(argc, argv); }
