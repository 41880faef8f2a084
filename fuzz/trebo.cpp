// The echoscope's frame decoder on any bytes of the data channel. The first bytes of an input
// choose the working set (samples per slot, decimation, slotbits and their channel codes, the frame
// start remembered from before), the rest is the stream: it is decoded once straight from the
// receive buffer and once through the emulated adapter by the synchronous and the asynchronous
// fetch, with the re-reading of foreign frames and the draining of short ones.
//
// The adapter is opened and the stream started once per process, on a fake clock, with the
// device's own frame source silent: every byte the fetch reads comes from the input.
#include "k_trebo.h"
#include "qx_clock.h"
#include "qx_ftdi_echoscope.h"
#include "qx_ftdi_emu.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

struct Rig {
    qx::FakeClock clk;
    qx::ScopedClock sc{&clk};
    qx::ftdi::EmuFtdi emu;
    qx::ftdi::ScopedFtdiBackend sb{&emu};
    qx::ftdi::EmuEchoscope scope;
    qx::ftdi::EmuChannel* a = nullptr;
    TTrebo* t = nullptr; // lives as long as the process

    Rig()
    {
        TTrebo::recycle_notice = nullptr;
        clk.setAutoStep(10);
        a = scope.install(emu).first;
        t = new TTrebo();
        auto& s = paraset.syncpara;
        s = r_syncpara{};
        s.danz = 500;
        s.samplerate = 1;
        s.prt = 100;
        s.sc_anz = 1;
        s.sc_cha[1] = 2;
        paraset.headarr.spl = 4;
        t->Tarr->para2byte(true, &bytepara, &s);
        t->Tarr->para2head(&paraset);
        scope.frameSilent = true;
        if (!t->start_adc(1)) {
            std::fprintf(stderr, "the emulated echoscope does not start\n");
            std::abort();
        }
    }
};

uint8_t take(const uint8_t*& p, size_t& n)
{
    if (n == 0)
        return 0;
    --n;
    return *p++;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Rig rig;
    TTrebo& t = *rig.t;
    const uint8_t* p = data;
    size_t n = size;

    // The working set.
    auto& s = paraset.syncpara;
    const uint8_t d0 = take(p, n), d1 = take(p, n);
    s.danz = uint16_t((d0 | (d1 << 8)) % 4097);
    const uint8_t k = take(p, n);
    s.danzkorrfak = k % 8; // 1, 2 and 5 are the device's; the others must not break the decoder
    s.samplerate = uint8_t(k >> 3) % 5;
    const uint8_t slotbits = take(p, n);
    s.sc_anz = slotbits % 6;
    for (int i = 1; i <= 4; ++i)
        s.sc_cha[i] = uint8_t((slotbits >> (i + 3)) & 1 ? i + 1 : 7 - i);
    const uint8_t flags = take(p, n);
    paraset.headarr.spl = float(2 + (flags & 3));
    t.Tarr->para2byte(true, &bytepara, &s);
    t.Tarr->para2head(&paraset);
    if (!t.Tarr->init_arr1(&paraset))
        return 0;
    const int32_t start = take(p, n) | (take(p, n) << 8);
    const int32_t slot = int32_t(take(p, n) % 7) - 1; // -1..5

    // Straight from the receive buffer, as a read of n bytes left it.
    auto& buf = t.cha->FT_In_Buffer;
    const size_t len = std::min<size_t>(n, FT_BufferSize);
    std::memcpy(buf.data(), p, len);
    std::fill(buf.begin() + std::ptrdiff_t(len), buf.end(), uint8_t(0));
    t.kopfoffset = (flags & 4) ? start : 0;
    (void)t.konvert2zeile((flags & 8) != 0, int32_t(len), slot, &paraset);
    t.kopfoffset = start % 1100;
    t.loffset = t.kopfoffset;

    // Through the adapter: the fetch of the running mode and a single slot.
    rig.a->rx.clear();
    rig.a->push(p, n);
    t.correct_reading = (flags & 16) != 0;
    t.readonemore = (flags & 32) != 0;
    t.foverbyte = (flags & 64) ? 5 : 4;
    (void)t.hole_Data((flags & 128) != 0);
    rig.a->rx.clear();
    rig.a->push(p, n);
    (void)t.hole_usbdata(slot, 0);
    rig.a->rx.clear();
    t.kopfoffset = 0;
    t.loffset = 1;
    // The records of the channels and the controller grow with every call: kept for one
    // input only.
    for (auto* ch : {rig.a, rig.scope.channelB()}) {
        ch->calls.clear();
        ch->written.clear();
    }
    rig.scope.commands.clear();
    rig.scope.blocks.clear();
    return 0;
}
