// The echoscope behind an FT2232H on the emulated USB bus, through libftdi1: the link opens and
// configures both channels, a sustained synchronous A-scan stream ends up in the ring buffer
// line for line as the device sent it (with the chip's status bytes at every packet and
// transfers cut anywhere), packets lost on the way cost whole lines only, counted, the chip's
// errors in the status bytes are counted, a chip pulled mid-stream is a lost connection and
// found again when plugged back, and a reader that stalls lets the chip hold the stream back,
// losing nothing.
#include "k_trebo.h"
#include "qx_dialogs.h"
#include "qx_ftdi_echoscope.h"
#include "qx_ftdi_trebo.h"
#include "trebo_arr.h"
#include "usb_fixture.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

using namespace qx::ftdi;
using trebo_wire::shot_count;
using trebo_wire::shots_forward;

namespace {

constexpr int kDanz = 500;

// The line's samples against the frame's own sample words.
int badSamples(const std::vector<uint8_t>& f, const Arrsingle& data)
{
    int bad = 0;
    for (int i = 0; i < kDanz; ++i)
        bad += data[size_t(i)] != frameSample(f, i);
    return bad;
}

} // namespace

struct EchoscopeUsbTest : UsbBusTest {
    qx::ScriptedResponder responder;
    qx::ScopedResponder scoped{&responder};
    EmuEchoscope scope;
    EmuChannel* a = nullptr;
    EmuChannel* b = nullptr;
    std::unique_ptr<TTrebo> t;
    std::function<void(bool, const QString&)> savedNotice =
        std::exchange(TTrebo::recycle_notice, [](bool, const QString&) {});
    int checked = 0;       // ring position verified last
    uint32_t nextShot = 0; // shot the next stored line must hold

    void SetUp() override
    {
        UsbBusTest::SetUp();
        plug();
        t = std::make_unique<TTrebo>();
        t->init("TREBOA", "TREBOB"); // the main window's "TREBO" + channel letter
    }
    void TearDown() override
    {
        t.reset();
        TTrebo::recycle_notice = savedNotice;
    }

    // The echoscope's adapter comes onto the bus; the echoscope starts in its idle loop.
    void plug()
    {
        std::tie(a, b) = bus.plugDual("QX9TREBO", "QX9 Trebo");
        bus.locked([&] {
            scope.attach(a, b);
            scope.state = EmuEchoscope::State::loop;
            scope.logFrames = true;
        });
    }

    // One slot of kDanz samples on channel code 2, external trigger: a frame per trigger().
    void startStream()
    {
        auto& s = paraset.syncpara;
        s = r_syncpara{};
        s.danz = uint16_t(kDanz);
        s.samplerate = 1;
        s.prt = 100;
        s.sc_anz = 1;
        s.sc_cha[1] = 2;
        s.triggerset = 1;
        paraset.headarr.spl = 400;
        t->Tarr->para2byte(true, &bytepara, &s);
        t->Tarr->para2head(&paraset);
        ASSERT_TRUE(t->start_adc(1)) << TTrebo::errstr(t->err());
        checked = t->Tarr->datarr.wpos;
        nextShot = bus.locked([&] { return shot_count(scope.shotCounter); });
    }

    // Fires n shots and fetches once; the result of the fetch.
    int32_t fetch(int n)
    {
        bus.locked([&] { scope.trigger(n); });
        return t->hole_Data(false);
    }

    // Calls look(line, shot) with every line stored since the last look, the models held still.
    void forNewLines(const std::function<void(const r_zeile&, uint32_t)>& look)
    {
        const auto& da = t->Tarr->datarr;
        int32_t v = 1;
        bus.locked([&] {
            for (int guard = 0; checked != da.wpos && guard < 100000 && !HasFatalFailure(); ++guard) {
                checked = t->Tarr->nachher(checked, &v);
                const r_zeile& line = da.lines[size_t(checked)];
                look(line, uint32_t(line.headrow.allz));
            }
        });
    }

    // Every line stored since the last look holds the next frame the echoscope sent, whole.
    void verifyNewLines()
    {
        forNewLines([&](const r_zeile& line, uint32_t shot) {
            ASSERT_EQ(shot, nextShot) << "line " << checked;
            ASSERT_TRUE(scope.sentFrames.count(shot));
            ASSERT_EQ(badSamples(scope.sentFrames[shot], line.data[1]), 0) << "shot " << shot;
            nextShot = shot_count(shot + 1);
        });
    }
};

TEST_F(EchoscopeUsbTest, LinkOpensConfiguresAndClosesBothChannels)
{
    bus.locked([&] {
        scope.adcVersion = 31;
        scope.trVersion = 17;
    });
    ASSERT_TRUE(t->open_usb()) << TTrebo::errstr(t->err());
    EXPECT_EQ(t->err(), 0);
    EXPECT_EQ(t->cha->serialNo, "QX9TREBOA");
    EXPECT_EQ(t->chb->serialNo, "QX9TREBOB");
    bus.locked([&] {
        for (EmuChannel* ch : {a, b}) {
            SCOPED_TRACE(ch->letter);
            EXPECT_EQ(ch->flow, FT_FLOW_RTS_CTS);
            EXPECT_EQ(ch->latency, 2);
            EXPECT_EQ(ch->bitMode, FT_BITMODE_RESET);
            EXPECT_GT(ch->count("FT_Purge 1"), 0);
            EXPECT_GT(ch->count("FT_Purge 2"), 0);
        }
        // The versions were read over channel B: both queries went to it and none to channel A.
        for (const uint8_t query : {uint8_t(35), uint8_t(38)}) {
            SCOPED_TRACE(int(query));
            EXPECT_GT(std::count(b->written.begin(), b->written.end(), query), 0);
            EXPECT_EQ(std::count(a->written.begin(), a->written.end(), query), 0);
        }
    });
    // ... and are the controller's answers.
    EXPECT_EQ(t->adcversion, 31);
    EXPECT_EQ(t->adcversionstr, "3.1");
    EXPECT_EQ(t->trversion, 17);
    EXPECT_EQ(t->trversionstr, "1.7");
    EXPECT_TRUE(t->connected());

    startStream();
    bus.locked([&] {
        EXPECT_EQ(a->bitMode, FT_BITMODE_SYNC_FIFO);
        EXPECT_EQ(a->bitMask, 0xFF);
        EXPECT_EQ(scope.state, EmuEchoscope::State::sync);
    });
    EXPECT_EQ(t->MCstatus, mcsync);
    t->stop_adc();
    bus.locked([&] {
        EXPECT_EQ(a->bitMode, FT_BITMODE_RESET);
        EXPECT_EQ(scope.state, EmuEchoscope::State::loop);
    });

    t->close_usb();
    EXPECT_FALSE(t->are_open);
    expectAdaptersClosed(2);
}

TEST_F(EchoscopeUsbTest, SustainedStreamReachesTheRingAsTheDeviceSentIt)
{
    // Transfers end anywhere: inside a packet, on its status bytes, inside a frame's header.
    bus.locked([&] { bus.inCuts = {1, 509, 510, 511, 1021, 3000, 7, 2047, 64, 1530, 20000}; });
    ASSERT_TRUE(t->open_usb()) << TTrebo::errstr(t->err());
    startStream();
    int stored = 0;
    for (int i = 0; i < 60; ++i) {
        ASSERT_EQ(fetch(1 + i % 4), kDanz) << "fetch " << i;
        verifyNewLines();
        ASSERT_FALSE(HasFatalFailure());
        stored = t->Tarr->datarr.wpos;
    }
    EXPECT_GT(stored, 0);
    // The frames of the last shots still come with the next fetches.
    waitFor([&] {
        fetch(0);
        verifyNewLines();
        return HasFatalFailure() || bus.locked([&] { return nextShot == (shot_count(scope.shotCounter)); });
    });
    bus.locked([&] {
        EXPECT_EQ(nextShot, shot_count(scope.shotCounter)) << "every frame sent was stored";
        EXPECT_EQ(scope.lostShots, 0);
        // Many transfers carried several packets, each with its own status bytes.
        EXPECT_GT(bus.inPackets, bus.inTransfers);
    });
    t->stop_adc();
    EXPECT_FALSE(t->running());
}

// Packets lost on the way (about one in forty, each taking 510 bytes of the stream, so that
// frames lose bytes inside and at their edges): every line stored is a frame the echoscope
// sent, whole, and every shot not stored is counted lost.
TEST_F(EchoscopeUsbTest, PacketsLostOnTheWayStoreOnlyWholeFramesAndCountTheRest)
{
    uint32_t seed = 12345;
    bus.locked([&] {
        bus.losePacket = [&seed](uint64_t) {
            seed = seed * 1103515245u + 12345u;
            return (seed >> 16) % 40 == 0;
        };
    });
    ASSERT_TRUE(t->open_usb()) << TTrebo::errstr(t->err());
    startStream();
    const uint32_t first = nextShot;
    int lines = 0, mixed = 0;
    int64_t span = 0;
    bool any = false;
    uint32_t last = 0;
    const auto look = [&] {
        forNewLines([&](const r_zeile& line, uint32_t shot) {
            ASSERT_TRUE(scope.sentFrames.count(shot)) << "line " << checked;
            mixed += badSamples(scope.sentFrames[shot], line.data[1]) != 0;
            if (any) {
                EXPECT_GT(shot, last) << "shots stored in their order, each once";
                span += shot - last;
            }
            any = true;
            last = shot;
            ++lines;
        });
    };
    for (int i = 0; i < 400; ++i) {
        fetch(1 + i % 4);
        look();
        ASSERT_FALSE(HasFatalFailure());
    }
    t->stop_adc();
    look();
    const uint32_t sent = bus.locked([&] { return shots_forward(first, scope.shotCounter); });
    EXPECT_EQ(mixed, 0) << "lines holding samples of another shot";
    EXPECT_GT(lines, int(sent) / 2);
    EXPECT_LT(lines, int(sent)) << "some frames lost bytes";
    // Every shot between the first and the last line stored is stored or counted lost; shots
    // after the last line stored (frames damaged at the run's end) may be counted lost too, but
    // no shot more than were sent and not stored.
    EXPECT_GE(t->Tarr->datarr.run_f, span + 1 - lines) << "lost = sent - stored";
    EXPECT_LE(t->Tarr->datarr.run_f, int64_t(sent) - lines) << "shots counted lost twice";
}

// The status bytes of every packet report the chip's errors: counted packet by packet, shown by
// the adapter, and the data around them still stored as sent.
TEST_F(EchoscopeUsbTest, ChipErrorsInThePacketsStatusBytesAreCounted)
{
    FT_LINE_ERRORS marked;
    bus.locked([&] {
        bus.lineErrors = [&marked](uint64_t i) -> uint8_t {
            if (i % 3 != 0)
                return 0;
            switch (i / 3 % 3) {
            case 0: ++marked.overrun; return 0x02;
            case 1: ++marked.parity; return 0x04;
            default: ++marked.framing; return 0x08;
            }
        };
    });
    ASSERT_TRUE(t->open_usb()) << TTrebo::errstr(t->err());
    startStream();
    for (int i = 0; i < 20; ++i) {
        ASSERT_EQ(fetch(1 + i % 4), kDanz) << "fetch " << i;
        verifyNewLines();
        ASSERT_FALSE(HasFatalFailure());
    }
    // Packets of both channels (channel B's carry the answers to commands). (The transfers the
    // bus has filled reach the host a moment later.)
    FT_LINE_ERRORS seen;
    waitFor([&] {
        const FT_LINE_ERRORS ea = t->cha->line_errors(), eb = t->chb->line_errors();
        seen = {ea.overrun + eb.overrun, ea.parity + eb.parity, ea.framing + eb.framing};
        return bus.locked([&] { return seen.total() >= marked.total(); });
    });
    EXPECT_GT(t->cha->line_errors().total(), 0u);
    bus.locked([&] {
        EXPECT_GT(marked.total(), 0u);
        EXPECT_EQ(seen.overrun, marked.overrun);
        EXPECT_EQ(seen.parity, marked.parity);
        EXPECT_EQ(seen.framing, marked.framing);
    });
    t->stop_adc();
}

TEST_F(EchoscopeUsbTest, AdapterPulledMidStreamIsALostConnectionAndFoundAgainWhenPluggedBack)
{
    ASSERT_TRUE(t->open_usb());
    startStream();
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(fetch(2), kDanz);
    verifyNewLines();

    // What the backend already held is still read; then nothing comes.
    bus.unplug(a);
    int32_t got = 0;
    for (int i = 0; i < 10 && got != -1; ++i)
        got = fetch(2);
    EXPECT_EQ(got, -1) << "frames from a device that is gone";
    EXPECT_FALSE(t->connected());
    EXPECT_NE(t->err(), 0);
    DWORD n = 0;
    ASSERT_EQ(FT_CreateDeviceInfoList(&n), FT_OK);
    EXPECT_EQ(n, 0u);

    // Plugged back: the link is opened anew and the stream is stored as before.
    plug();
    ASSERT_TRUE(t->open_usb()) << TTrebo::errstr(t->err());
    EXPECT_TRUE(t->connected());
    startStream();
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(fetch(2), kDanz);
    verifyNewLines();
}

TEST_F(EchoscopeUsbTest, StalledReaderLetsTheChipHoldTheStreamBackAndLosesNothing)
{
    // The data channel opened alone, as the link opens it; the chip is fed a counting stream
    // while nobody reads, until the backend's buffer is full.
    Tusb& ch = *t->cha;
    ASSERT_TRUE(ch.open()) << ch.errtxt(ch.err());
    const size_t chipFifo = size_t(1) << 20;
    uint64_t sent = 0;
    const auto feed = [&] {
        bus.locked([&] {
            while (a->rx.size() < chipFifo)
                a->rx.push_back(uint8_t(sent++ % 251));
        });
    };
    ASSERT_TRUE(waitFor([&] {
        feed();
        return lib().overruns(ch.FT_HANDLE) > 0;
    })) << "the reader thread never found its buffer full";
    EXPECT_GE(sent, LibFtdiBackend::kMaxBuffered);

    // The reader comes back: the whole stream arrives, in order.
    std::vector<uint8_t> got;
    got.reserve(size_t(sent));
    std::vector<uint8_t> buf(65536);
    ASSERT_TRUE(waitFor([&] {
        DWORD n = 0;
        EXPECT_EQ(FT_Read(ch.FT_HANDLE, buf.data(), DWORD(buf.size()), &n), FT_OK);
        got.insert(got.end(), buf.begin(), buf.begin() + n);
        return got.size() >= sent;
    })) << got.size()
        << " of " << sent << " bytes; the chip holds " << bus.locked([&] { return a->rx.size(); });
    ASSERT_EQ(got.size(), sent);
    size_t bad = 0;
    for (size_t i = 0; i < got.size(); ++i)
        bad += got[i] != uint8_t(i % 251);
    EXPECT_EQ(bad, 0u);
    ch.close();
}

// Scan lines on the bus, the trigger off between them, packets lost on the way (about one in
// twelve, so that lines lose their first and last frames too): every line begins at the shot
// after the line before, each position holds its own shot's frame whole or counts lost, and no
// frame of a line enters the next.
TEST_F(EchoscopeUsbTest, ScanLinesKeepTheirPlaceWhenPacketsAreLost)
{
    uint32_t seed = 4949;
    bus.locked([&] {
        bus.losePacket = [&seed](uint64_t) {
            seed = seed * 1103515245u + 12345u;
            return (seed >> 16) % 12 == 0;
        };
    });
    ASSERT_TRUE(t->open_usb()) << TTrebo::errstr(t->err());
    startStream();
    TRorerurr& r = *t->Tarr;
    const auto& da = r.datarr;
    r.scan_mode = true;
    r.scan_fak = 1.0f;
    r.lines_abut = true;
    constexpr int kShots = 6;
    r.line_shots = kShots;
    const auto drain = [&] {
        int guard = 0;
        do
            t->hole_Data(true);
        while (t->rb2 > 0 && ++guard < 100);
    };
    int stored = 0, lost = 0;
    uint32_t first = 0;
    int line = -1;
    const auto settle = r.before_init;
    r.before_init = [&] {
        settle();
        if (line <= 0) // (the first line is placed by its first frame: none before it)
            return;
        SCOPED_TRACE("line " + std::to_string(line));
        EXPECT_EQ(r.scan_firstallz, int32_t(first));
        // (A frame placed after the line was filled moves the newest position back to it; the
        // positions after it keep what they hold.)
        EXPECT_LE(da.wpos + 1, kShots);
        bus.locked([&] {
            for (int p = 0; p < kShots; ++p) {
                if (da.errors[size_t(p)] != 0) {
                    ++lost;
                    continue;
                }
                ++stored;
                const uint32_t shot = shot_count(first + uint32_t(p));
                ASSERT_TRUE(scope.sentFrames.count(shot)) << "position " << p;
                EXPECT_EQ(badSamples(scope.sentFrames[shot], da.lines[size_t(p)].data[1]), 0) << "position " << p;
            }
        });
    };
    for (line = 0; line < 16; ++line) {
        drain();
        ASSERT_TRUE(r.init_arr1(&paraset));
        first = bus.locked([&] { return shot_count(scope.shotCounter); });
        fetch(kShots);
        // The scan fills its line to its known length.
        int32_t before = -2;
        while (da.wpos + 1 < kShots && da.wpos != before) {
            before = da.wpos;
            paraset.rzeile.headrow.allz = float(kShots - 1) + float(r.scan_firstallz);
            r.add_zeile(&paraset);
            r.datarr.errors[size_t(da.wpos)] = 1;
        }
        ASSERT_FALSE(HasFatalFailure());
    }
    drain();
    ASSERT_TRUE(r.init_arr1(&paraset));
    r.before_init = settle;
    EXPECT_GT(stored, 15 * kShots / 2);
    EXPECT_GT(lost, 0) << "some frames lost bytes";
}
