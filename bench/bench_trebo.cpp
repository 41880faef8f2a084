// Decoding the echoscope's synchronous stream: fetches of 64 waiting frames of 1000 (2068
// bytes each) or 100 samples (268 bytes) into ring buffers of 200, 10000 and 100000 lines on
// one core, in frame bytes per second. A USB 2.0 high-speed adapter delivers at most about
// 40 MB/s; the target is far above that at every ring length (the rate must not depend on the
// ring's length: within 20 % from 200 to 100000 lines), with no allocation per frame (counted
// by a replaced operator new).
//
// The link is opened and the stream started against the emulated echoscope; then a driver
// stand-in serves the same frames from memory without end, so that only the host's side is
// measured.
#include "k_trebo.h"
#include "bench_ftdi_memory.h"
#include "qx_ftdi_echoscope.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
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

using namespace qx::ftdi;

namespace {

constexpr int kFramesWaiting = 64;

} // namespace

static void BM_SyncStreamDecode(benchmark::State& state)
{
    EmuFtdi emu;
    EmuEchoscope scope;
    MemoryBackend stream; // always a full queue of frames
    TTrebo t;
    {
        ScopedFtdiBackend sb(&emu);
        scope.install(emu);
        auto& s = paraset.syncpara;
        s = r_syncpara{};
        s.danz = uint16_t(state.range(0));
        s.samplerate = 1;
        s.prt = 100;
        s.sc_anz = 1;
        s.sc_cha[1] = 2;
        s.triggerset = 1; // the frames come from the stand-in below
        paraset.headarr.spl = float(state.range(1));
        t.Tarr->para2byte(true, &bytepara, &s);
        t.Tarr->para2head(&paraset);
        if (!t.start_adc(1)) {
            state.SkipWithError("the stream did not start");
            return;
        }
        scope.params.getanz = uint16_t(paraset.syncpara.getbyte / 4);
        for (int i = 0; i < kFramesWaiting; ++i) {
            scope.shotCounter = uint32_t(i);
            const auto f = scope.makeFrame(2, false);
            stream.bytes.insert(stream.bytes.end(), f.begin(), f.end());
        }
    }
    const int frame = paraset.syncpara.getbyte + t.foverbyte;
    stream.waiting = int64_t(kFramesWaiting) * frame;
    ScopedFtdiBackend sb(&stream);

    int64_t frames = 0;
    long long allocs = 0;
    for (auto _ : state) {
        const long long before = g_allocs.load(std::memory_order_relaxed);
        const int32_t r = t.hole_Data(false);
        allocs += g_allocs.load(std::memory_order_relaxed) - before;
        frames += syncloops;
        benchmark::DoNotOptimize(r);
    }
    if (paraset.rzeile.headrow.allz < 0 || syncloops != kFramesWaiting)
        state.SkipWithError("frames were not decoded");
    state.SetBytesProcessed(frames * frame);
    state.counters["frames_per_fetch"] = double(syncloops);
    state.counters["allocs_per_frame"] = frames ? double(allocs) / double(frames) : 0.0;
    state.SetLabel(std::to_string(paraset.syncpara.danz) + " samples, " + std::to_string(frame) +
                   " bytes per frame, ring of " + std::to_string(state.range(1)) + " lines");
}
BENCHMARK(BM_SyncStreamDecode)
    ->ArgNames({"danz", "spl"})
    ->Args({1000, 200})
    ->Args({1000, 10000})
    ->Args({1000, 100000})
    ->Args({100, 200})
    ->Args({100, 10000})
    ->Args({100, 100000})
    ->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
