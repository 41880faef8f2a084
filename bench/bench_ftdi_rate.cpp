// The receive path of an FTDI channel under a stream that never pauses, as an FT2232H in
// synchronous FIFO mode sends it (up to about 40 MB/s, with a FIFO of a few KiB: some 100 µs at
// that rate): sustained payload MB/s taken by the program's reads, and the longest time no
// bulk-in transfer was queued at the chip while the buffer had room (the chip's FIFO must
// outlast it).
//
// - BM_ReaderInProcess: the reader (transfers queued, status bytes stripped, bounded buffer,
//   reads taking 64 KiB) fed by transfers that end at once with full 512-byte packets: the
//   reader's own limit.
// - BM_ReaderEmulatedBus: the libftdi1 backend as shipped, against an FT2232H on a USB bus that
//   umockdev emulates (as tests/usb does), its FIFO never running dry.
// - BM_EchoscopeEmulatedBus: the whole path on that bus: the emulated echoscope streams frames of
//   2000 samples (4068 bytes) every `prt` µs (101 µs: 40 MB/s, an FT2232H's rate; shorter
//   periods for the margin above it), and fetches store them in the ring as the measuring step
//   does. It reports MB/s of frames stored beside the MB/s the device fired, and the shots the
//   device dropped (its FIFO, channel A's 1 MiB, was full: the host did not keep up) and those
//   lost on the host. The emulated device replays frames built once, so that it costs little
//   per shot and is not the limit.
// The two on the bus run under umockdev-wrapper, `umockdev-wrapper build/bin/bench_ftdi_rate`;
// without the wrapper they are skipped.
#include "qx_ftdi.h"
#include "qx_ftdi_libftdi.h"
#include "qx_ftdi_rxpump.h"
#include "qx_ftdi_trebo.h"

#include <benchmark/benchmark.h>

#ifdef QX_BENCH_USBBUS
#include "k_trebo.h"
#include "qx_dialogs.h"
#include "qx_ftdi_echoscope.h"
#include "qx_ftdi_emu.h"
#include "usb_bus.h"

#include <QCoreApplication>

#include <chrono>
#endif

#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace qx::ftdi;

namespace {

constexpr size_t kPacket = 512;               // high-speed bulk packet
constexpr size_t kTransfer = 65536;           // the USB transfer size the program sets
constexpr int kTransfers = 8;                 // transfers kept queued (as the backend does)
constexpr size_t kBuffer = size_t(4) << 20;   // the backend's buffer
constexpr size_t kRead = 65536;               // the largest read the program makes
constexpr size_t kStream = size_t(256) << 20; // bytes per measured run, in process

// Transfers that end at once, full, each packet its status bytes and 510 bytes of payload.
class InstantChip final : public RxPump::Transfers {
public:
    explicit InstantChip(RxPump& pump) : pump_(pump), image_(kTransfer)
    {
        for (size_t at = 0; at < image_.size(); at += kPacket) {
            image_[at] = 0x31;
            image_[at + 1] = 0x60;
            for (size_t i = 2; i < kPacket; ++i)
                image_[at + i] = uint8_t(at + i);
        }
    }
    bool submit(int slot, uint8_t* buf, size_t len) override
    {
        std::lock_guard<std::mutex> l(m_);
        queued_.push_back({slot, buf, len});
        return true;
    }
    void cancel() override {}
    void wait(int64_t) override
    {
        for (;;) {
            Transfer t;
            {
                std::lock_guard<std::mutex> l(m_);
                if (queued_.empty())
                    break;
                t = queued_.front();
                queued_.pop_front();
            }
            const size_t n = std::min(t.len, image_.size());
            std::memcpy(t.buf, image_.data(), n);
            pump_.done(t.slot, n, false);
        }
        std::this_thread::yield(); // none queued: the buffer is full, the reads make room
    }

private:
    struct Transfer {
        int slot = 0;
        uint8_t* buf = nullptr;
        size_t len = 0;
    };
    RxPump& pump_;
    std::vector<uint8_t> image_;
    std::mutex m_;
    std::deque<Transfer> queued_;
};

void report(benchmark::State& state, uint64_t bytes, const RxPump::Stats& s, uint64_t overruns)
{
    state.SetBytesProcessed(int64_t(bytes));
    state.counters["longest_gap_us"] = double(s.longestGapMicros);
    state.counters["transfers_queued_most"] = double(s.inFlightMost);
    state.counters["buffer_full_times"] = double(overruns);
}

} // namespace

static void BM_ReaderInProcess(benchmark::State& state)
{
    RxPump pump(kBuffer, kPacket, kTransfer, kTransfers);
    InstantChip chip(pump);
    pump.setTransfers(&chip);
    std::vector<uint8_t> buf(kRead);
    uint64_t bytes = 0;
    pump.start();
    for (auto _ : state) {
        size_t got = 0;
        while (got < kStream)
            got += pump.read(buf.data(), kRead, 1'000'000);
        bytes += got;
        benchmark::DoNotOptimize(buf.data());
    }
    pump.stop();
    report(state, bytes, pump.stats(), pump.overruns());
    state.SetLabel("8 transfers of 64 KiB queued, 510 of every 512 bytes payload");
}
BENCHMARK(BM_ReaderInProcess)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

#ifdef QX_BENCH_USBBUS

namespace {

// A chip whose FIFO never runs dry.
struct Flood final : EmuDeviceModel {
    uint8_t value = 0;
    void onWrite(EmuChannel&, const uint8_t*, size_t) override {}
    void onTick(EmuChannel& ch, int64_t) override
    {
        while (ch.rx.size() < (size_t(1) << 20))
            ch.rx.push_back(value++);
    }
};

} // namespace

static void BM_ReaderEmulatedBus(benchmark::State& state)
{
    qx::usbtest::UsbBus bus;
    if (!qx::usbtest::UsbBus::available()) {
        state.SkipWithError("not under umockdev-wrapper: the emulated bus is not there");
        return;
    }
    Flood flood;
    auto [a, b] = bus.plugDual("QX9TREBO", "QX9 Trebo");
    (void)b;
    bus.locked([&] { a->model = &flood; });
    DWORD n = 0;
    FT_CreateDeviceInfoList(&n);
    FT_HANDLE h = nullptr;
    for (DWORD i = 0; i < n && !h; ++i) {
        char serial[16] = {};
        FT_GetDeviceInfoDetail(i, nullptr, nullptr, nullptr, nullptr, serial, nullptr, nullptr);
        if (std::string(serial) == "QX9TREBOA" && FT_Open(int(i), &h) != FT_OK)
            h = nullptr;
    }
    if (!h) {
        state.SkipWithError("the emulated adapter could not be opened");
        return;
    }
    FT_SetTimeouts(h, 100, 100);
    FT_SetLatencyTimer(h, 2);
    FT_SetUSBParameters(h, kTransfer, kTransfer);
    FT_SetBitMode(h, 0xFF, FT_BITMODE_SYNC_FIFO);
    FT_Purge(h, FT_PURGE_RX | FT_PURGE_TX);
    std::vector<uint8_t> buf(kRead);
    uint64_t bytes = 0;
    const size_t stream = size_t(state.range(0)) << 20;
    for (auto _ : state) {
        size_t got = 0;
        while (got < stream) {
            DWORD r = 0;
            if (FT_Read(h, buf.data(), DWORD(kRead), &r) != FT_OK) {
                state.SkipWithError("a read failed");
                break;
            }
            got += r;
        }
        bytes += got;
    }
    auto& lib = dynamic_cast<LibFtdiBackend&>(ftdiBackend());
    report(state, bytes, lib.readerStats(h), lib.overruns(h));
    FT_Close(h);
    state.SetLabel("FT2232H channel A on umockdev, 8 transfers of 64 KiB queued");
}
BENCHMARK(BM_ReaderEmulatedBus)->Arg(8)->ArgName("MiB")->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(5);

static void BM_EchoscopeEmulatedBus(benchmark::State& state)
{
    qx::usbtest::UsbBus bus;
    if (!qx::usbtest::UsbBus::available()) {
        state.SkipWithError("not under umockdev-wrapper: the emulated bus is not there");
        return;
    }
    qx::ScriptedResponder responder;
    qx::ScopedResponder scoped(&responder);
    EmuEchoscope scope;
    scope.sample = [](uint8_t, int i, uint32_t shot) { return uint16_t((uint32_t(i) * 7 + shot) & 0x3FFF); };
    scope.replayFrames = true;
    auto [a, b] = bus.plugDual("QX9TREBO", "QX9 Trebo");
    bus.locked([&] { scope.attach(a, b); });
    TTrebo t;
    t.init("TREBOA", "TREBOB");
    auto& s = paraset.syncpara;
    s = r_syncpara{};
    s.danz = 2000;
    s.samplerate = 1;
    s.prt = uint16_t(state.range(1));
    s.sc_anz = 1;
    s.sc_cha[1] = 2;
    s.triggerset = 0; // the device's own pulse repetition
    paraset.headarr.spl = 2000;
    t.Tarr->para2byte(true, &bytepara, &s);
    t.Tarr->para2head(&paraset);
    if (!t.start_adc(1)) {
        state.SkipWithError("the stream did not start");
        return;
    }
    const int frame = paraset.syncpara.getbyte + t.foverbyte;
    const auto seconds = std::chrono::milliseconds(state.range(0));
    int64_t lines = 0;
    // The shots the device fired (sent or dropped) from the measured run's start on.
    const auto fired = [&] {
        return bus.locked([&] { return std::pair{scope.shotsSent + scope.shotsDropped, scope.shotsDropped}; });
    };
    t.hole_Data(false); // the stream under way
    const auto [fired0, dropped0] = fired();
    // The first shot fired within the measured run: lines of earlier shots, still on their way
    // when it began, are not counted as stored.
    const uint32_t first = bus.locked([&] { return trebo_wire::shot_count(scope.shotCounter); });
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        const auto end = std::chrono::steady_clock::now() + seconds;
        while (std::chrono::steady_clock::now() < end) {
            const int32_t before = t.Tarr->datarr.wpos, posv = t.Tarr->datarr.posv;
            t.hole_Data(false);
            const auto& d = t.Tarr->datarr;
            const int32_t added = d.posv == posv ? d.wpos - before : d.wpos + d.lanz - before;
            for (int32_t k = 0; k < added; ++k) {
                const float allz = d.lines[size_t((before + k) % d.lanz)].headrow.allz;
                if (allz >= 0 && trebo_wire::shots_forward(first, uint32_t(allz)) < trebo_wire::shot_mask / 2)
                    ++lines;
            }
        }
    }
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const auto [fired1, dropped1] = fired();
    const int64_t shots = int64_t(fired1 - fired0);
    const int64_t dropped = int64_t(dropped1 - dropped0);
    // The device stops firing and the host takes what is on its way: the ring then counts every
    // shot missing between the lines stored since the start, dropped on the device or lost on
    // the host.
    bus.locked([&] { scope.frameSilent = true; });
    for (int i = 0, quiet = 0; i < 1000 && quiet < 3; ++i)
        quiet = t.hole_Data(false) < 0 ? quiet + 1 : 0;
    const int64_t lostHost = t.Tarr->datarr.run_f - int64_t(bus.locked([&] { return scope.shotsDropped; }));
    t.stop_adc();
    auto& lib = dynamic_cast<LibFtdiBackend&>(ftdiBackend());
    report(state, uint64_t(lines) * uint64_t(frame), lib.readerStats(t.cha->FT_HANDLE), lib.overruns(t.cha->FT_HANDLE));
    const double firedMBps = double(shots) * frame / secs / 1e6;
    state.counters["fired_MBps"] = firedMBps;
    state.counters["stored_MBps"] = double(lines) * frame / secs / 1e6;
    state.counters["shots_fired"] = double(shots);
    state.counters["lines_stored"] = double(lines);
    state.counters["shots_dropped_by_the_device"] = double(dropped);
    state.counters["shots_lost_on_the_host"] = double(std::max<int64_t>(0, lostHost));
    char label[160];
    std::snprintf(label, sizeof label, "4068-byte frames every %.1f us, %.1f MB/s fired; device dropped %lld of %lld",
                  scope.prtMicros(), firedMBps, (long long)dropped, (long long)shots);
    state.SetLabel(label);
}
// Periods of 101, 81, 68, 60 and 50 µs: 40, 50, 60, 67 and 81 MB/s of frames.
BENCHMARK(BM_EchoscopeEmulatedBus)
    ->ArgsProduct({{3000}, {100, 80, 67, 60, 50}})
    ->ArgNames({"ms", "prt"})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

#endif

int main(int argc, char** argv)
{
#ifdef QX_BENCH_USBBUS
    QCoreApplication app(argc, argv);
#endif
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
