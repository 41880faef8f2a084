// The scanner's answer decoding on any bytes from its controller. The input is what the
// controller sends, in order: one answer byte to every byte the host writes, followed by the
// raw bytes the protocol puts after it (one after codes 16, 17 and 35, three after 18 and 19).
// When the input is used up the controller falls silent and the run ends. Each input runs the
// open with its controller check, the queries, a move with its wait, a started move polled to
// its end, a slanted move, the stop, the test and the reset, on a fake clock.
//
// QXFUZZ_XYZ_RECORD=<file> records instead what the emulated controller sends during the same
// run (the seeds were made so).
#include "k_xyz.h"
#include "qx_clock.h"
#include "qx_ftdi_emu.h"
#include "qx_ftdi_emu_scanner.h"

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

using namespace qx::ftdi;

namespace {

// Answers from the input.
struct Replay final : EmuDeviceModel {
    const uint8_t* p = nullptr;
    size_t n = 0;
    void give(EmuChannel& ch, size_t count)
    {
        for (size_t i = 0; i < count && n > 0; ++i, ++p, --n)
            ch.push({*p});
    }
    void onWrite(EmuChannel& ch, const uint8_t* data, size_t len) override
    {
        for (size_t i = 0; i < len; ++i) {
            const uint8_t b = data[i];
            give(ch, 1);
            if (b == 16 || b == 17 || b == 35)
                give(ch, 1);
            else if (b == 18 || b == 19)
                give(ch, 3);
        }
    }
};

// The emulated controller, with every byte it sends kept.
struct Recorder final : EmuDeviceModel {
    EmuScanner inner;
    std::vector<uint8_t> sent;
    template <typename F> void keep(EmuChannel& ch, F f)
    {
        const size_t before = ch.rx.size();
        f();
        sent.insert(sent.end(), ch.rx.begin() + std::ptrdiff_t(before), ch.rx.end());
    }
    void onWrite(EmuChannel& ch, const uint8_t* d, size_t len) override
    {
        keep(ch, [&] { inner.onWrite(ch, d, len); });
    }
    void onTick(EmuChannel& ch, int64_t now) override
    {
        keep(ch, [&] { inner.onTick(ch, now); });
    }
    void onRts(EmuChannel& ch, bool set) override
    {
        keep(ch, [&] { inner.onRts(ch, set); });
    }
};

struct Rig {
    qx::FakeClock clk;
    qx::ScopedClock sc{&clk};
    EmuFtdi emu;
    ScopedFtdiBackend sb{&emu};
    EmuChannel* ch = nullptr;
    Rig()
    {
        emu.readStepMicros = 100000; // a silent controller ends a run in few steps
        ch = &emu.addDevice("VQCT0001", "VQCT scanner");
        ch->setCts(false);
    }
};

// One run; stops as soon as the controller has nothing more to say.
void run(const std::function<bool()>& more)
{
    Txyz x;
    if (!x.open(true) && !x.is_open())
        return;
    int32_t steps = 0, m = 0, mx = 0, my = 0;
    const std::function<void()> steps_[] = {
        [&] { x.get_MCstatus(); },
        [&] { x.get_eps(); },
        [&] { x.get_version(); },
        [&] { x.get_sanz(steps); },
        [&] { x.move_it(100, 1, m, 5000000); },
        [&] {
            if (x.move_los(80, 2, -3000000) != 0)
                return;
            for (int polls = 0; polls < 100000 && more(); ++polls) {
                if (x.ende_fahren() || x.err() != 0)
                    break;
                x.get_livepos();
            }
        },
        [&] {
            x.xy_stepsize = 50;
            x.move_xy(100, 1000000, -2000000, mx, my);
        },
        [&] { x.move_stop(); },
        [&] { x.test(); },
        [&] { x.make_reset(); },
        [&] { x.trigger_sw(100); },
        [&] { x.axes_current(false); },
    };
    for (const auto& s : steps_) {
        if (!more())
            break;
        s();
    }
    x.show_erg();
    (void)x.errtxt(x.err());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (const char* out = std::getenv("QXFUZZ_XYZ_RECORD")) {
        Rig rig;
        Recorder rec;
        rec.inner.attach(*rig.ch);
        rig.ch->model = &rec;
        run([] { return true; });
        std::FILE* f = std::fopen(out, "wb");
        if (!f || std::fwrite(rec.sent.data(), 1, rec.sent.size(), f) != rec.sent.size() || std::fclose(f) != 0)
            std::abort();
        std::exit(0);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Rig rig;
    static Replay replay;
    rig.ch->model = &replay;
    rig.ch->rx.clear();
    replay.p = data;
    replay.n = size;
    run([] { return replay.n > 0; });
    // The channel's records grow with every call: kept for one input only.
    rig.ch->rx.clear();
    rig.ch->calls.clear();
    rig.ch->written.clear();
    return 0;
}
