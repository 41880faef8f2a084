// Frames on the data channel: header and sample decoding, the frame start, decimation, short
// and foreign frames, and the fetch in each mode against the emulated echoscope.
#include "trebo_fixture.h"

#include <algorithm>
#include <cstring>

using qx::ftdi::bitReverse;
namespace wire = qx::ftdi::trebo_wire;

namespace {

float expected_sample(uint16_t raw, int inverted = 1)
{
    return (float(raw & 0x3FFF) / 8192.0f - 1.0f) * float(inverted);
}

} // namespace

struct FrameTest : TreboTest {
    // Puts bytes into the data channel's receive buffer as a read would.
    void load(const std::vector<uint8_t>& bytes, size_t at = 0)
    {
        std::fill(t->cha->FT_In_Buffer.begin(), t->cha->FT_In_Buffer.end(), uint8_t(0));
        std::copy(bytes.begin(), bytes.end(), t->cha->FT_In_Buffer.begin() + std::ptrdiff_t(at));
    }
};

TEST_F(FrameTest, DecodesHeaderInfoBytesAndSamples)
{
    setup(500, 1);
    ASSERT_TRUE(t->Tarr->init_arr1(&paraset));
    std::vector<uint8_t> f = scope.makeFrame(2, false);
    ASSERT_EQ(f.size(), 1068u);
    wire::put_count(f.data(), 0x053412);
    f[wire::lost_at[0]] = 7, f[wire::lost_at[1]] = 1;
    f[wire::info1_at] = uint8_t(1 | (2 << 2) | (3 << 5));
    f[wire::adc1_at[0]] = 0x10, f[wire::adc1_at[1]] = 0x02;
    f[wire::adc2_at[0]] = 0x01, f[wire::adc2_at[1]] = 0x00;
    f[wire::probe1_at] = 50, f[wire::probe2_at] = 250, f[wire::voltage_at] = 200;
    f[wire::info2_at] = wire::trigger_bit | 3; // external trigger, channel code 3
    const uint8_t samples[] = {0x00, 0x04, 0xFF, 0xFC, 0x80, 0x00, 0x01, 0x00};
    std::copy(std::begin(samples), std::end(samples), f.begin() + wire::samples_at);
    load(f);

    ASSERT_EQ(t->konvert2zeile(true, 1068, 1, &paraset), 500);
    const auto& row = paraset.rzeile.headrow;
    EXPECT_EQ(row.allz, 0x12 + 0x34 * 256 + 0x05 * 65536);
    EXPECT_EQ(row.leerz, 263);
    EXPECT_EQ(row.adc1, 528);
    EXPECT_EQ(row.adc2, 1);
    EXPECT_EQ(row.ss, 200);
    EXPECT_EQ(row.rt, 1);
    EXPECT_EQ(row.ioutput, 2);
    EXPECT_EQ(row.igain, 3);
    EXPECT_EQ(row.reserve[6], 3);
    EXPECT_EQ(paraset.headarr.sk1, 2);
    EXPECT_EQ(paraset.headarr.sk2, 10);
    EXPECT_EQ(paraset.headarr.triggerset, 1);
    EXPECT_EQ(t->kopfoffset, 0);
    EXPECT_EQ(t->loffset, 0);

    const auto& d = paraset.rzeile.data[1];
    EXPECT_EQ(d[0], 0.0f);
    EXPECT_EQ(d[1], 8191.0f / 8192.0f); // 0.99987793
    EXPECT_EQ(d[2], -8191.0f / 8192.0f);
    EXPECT_EQ(d[3], -0.984375f);
    for (int i = 4; i < 500; ++i)
        ASSERT_EQ(d[size_t(i)], expected_sample(scope.sample(2, i, scope.shotCounter))) << i;

    t->set_inverted(-1);
    ASSERT_EQ(t->konvert2zeile(true, 1068, 1, &paraset), 500);
    EXPECT_EQ(d[1], -8191.0f / 8192.0f);
    EXPECT_EQ(d[2], 8191.0f / 8192.0f);
    EXPECT_EQ(d[3], 0.984375f);
    EXPECT_EQ(d[100], expected_sample(scope.sample(2, 100, scope.shotCounter), -1));
}

TEST_F(FrameTest, FrameStartIsSearchedRememberedAndMustLieInTheBytesRead)
{
    setup(500, 1);
    ASSERT_TRUE(t->Tarr->init_arr1(&paraset));
    std::vector<uint8_t> f = scope.makeFrame(2, false);

    // Three stray bytes: found by the search; three bytes fewer of samples.
    std::vector<uint8_t> shifted(3 + f.size(), 0x55);
    std::copy(f.begin(), f.end(), shifted.begin() + 3);
    load(shifted);
    t->kopfoffset = 0;
    EXPECT_EQ(t->konvert2zeile(true, 1068, 1, &paraset), 498);
    EXPECT_EQ(t->kopfoffset, 3);
    EXPECT_EQ(t->loffset, 3);
    EXPECT_EQ(paraset.rzeile.data[1][0], expected_sample(scope.sample(2, 0, scope.shotCounter)));

    // Marks at 0 and at 5: the remembered offset is tested first, else the search's first hit.
    std::vector<uint8_t> two(1068, 0);
    wire::put_mark(two.data());
    wire::put_mark(two.data() + 5);
    two[wire::count_at[0]] = 10;
    two[5 + wire::count_at[0]] = 20;
    load(two);
    t->kopfoffset = 5;
    EXPECT_EQ(t->konvert2zeile(true, 1068, 1, &paraset), 498);
    EXPECT_EQ(paraset.rzeile.headrow.allz, 20);
    t->kopfoffset = 7;
    EXPECT_EQ(t->konvert2zeile(true, 1068, 1, &paraset), 500);
    EXPECT_EQ(t->kopfoffset, 0);
    EXPECT_EQ(paraset.rzeile.headrow.allz, 10);

    // A mark that lies (partly) beyond the bytes just read is no frame start.
    std::vector<uint8_t> late(200, 0);
    wire::put_mark(late.data() + 10);
    load(late);
    t->kopfoffset = 0;
    EXPECT_EQ(t->konvert2zeile(true, 70, 1, &paraset), -2);
    EXPECT_EQ(t->konvert2zeile(true, 73, 1, &paraset), 0); // mark inside, no samples
    EXPECT_EQ(t->kopfoffset, 10);
}

struct DecimationCase {
    int rate;
    int danz;
    int k;
};

class Decimation : public FrameTest, public ::testing::WithParamInterface<DecimationCase> {};

TEST_P(Decimation, StoresEveryKthValue)
{
    const DecimationCase c = GetParam();
    setup(c.danz, 1, 0, c.rate);
    ASSERT_EQ(paraset.syncpara.getbyte, 1064);
    ASSERT_EQ(paraset.syncpara.danzkorrfak, c.k);
    ASSERT_TRUE(t->Tarr->init_arr1(&paraset));
    load(scope.makeFrame(2, false));
    ASSERT_EQ(t->konvert2zeile(true, 1068, 1, &paraset), c.danz);
    const auto& d = paraset.rzeile.data[1];
    for (int i = 0; i < c.danz; ++i)
        ASSERT_EQ(d[size_t(i)], expected_sample(scope.sample(2, i * c.k, scope.shotCounter))) << i;
}

INSTANTIATE_TEST_SUITE_P(Rates, Decimation,
                         ::testing::Values(DecimationCase{1, 500, 1}, DecimationCase{2, 250, 2},
                                           DecimationCase{3, 100, 5}));

TEST_F(FrameTest, LargestDecimationStaysWithinTheConversionBuffer)
{
    setup(333, 1, 0, 3); // reads back 332 samples from 3392-byte frames
    ASSERT_EQ(paraset.syncpara.danz, 332);
    ASSERT_TRUE(t->Tarr->init_arr1(&paraset));
    scope.params.getanz = uint16_t(paraset.syncpara.getbyte / 4);
    const size_t size = t->Tarr->inarr.size();
    t->Tarr->inarr.push_back(12345.0f); // a guard value just beyond the buffer
    t->Tarr->inarr.resize(size);
    load(scope.makeFrame(2, true));
    EXPECT_EQ(t->konvert2zeile(true, scope.frameBytes(true), 1, &paraset), 332);
    EXPECT_EQ(t->Tarr->inarr.data()[size], 12345.0f);
}

TEST_F(FrameTest, SynchronousFetchTurnsEveryWaitingCycleIntoOneLine)
{
    setup(500, 2, 0, 1, 400);
    FakeWindow w;
    w.t = t.get();
    w.visible = true;
    t->hooks = &w;
    ASSERT_TRUE(t->start_adc(1));
    testz = 0;
    clk.advance(20000); // about 198 shots at 101 µs: 99 cycles
    const int32_t r = t->hole_Data(false);
    EXPECT_EQ(r, 500);
    const int cycles = t->rb1 / (2 * 1068);
    EXPECT_GE(cycles, 90);
    EXPECT_EQ(syncloops, cycles);
    EXPECT_EQ(lines(), cycles);
    EXPECT_EQ(testz, 2 * cycles);
    EXPECT_LT(t->rb2, 2 * 1068);
    EXPECT_EQ(t->Tarr->datarr.run_f, 0); // no shot lost
    EXPECT_EQ(w.shown, std::vector<int32_t>{500});

    // The last line: HF in slot 1, the gain curve in slot 2 (reported by the last frame).
    const auto& line = t->Tarr->datarr.lines[size_t(lines())];
    const uint32_t lastShot = uint32_t(line.headrow.allz);
    EXPECT_EQ(line.headrow.reserve[6], 3);
    EXPECT_EQ(line.data[1][77], expected_sample(scope.sample(2, 77, lastShot - 1)));
    EXPECT_EQ(line.data[2][77], expected_sample(scope.sample(3, 77, lastShot)));
    EXPECT_EQ(line.headrow.runtime, float(t->runtime));

    // The next fetch continues with the following cycles without searching.
    clk.advance(1000);
    EXPECT_EQ(t->hole_Data(false), 500);
    EXPECT_EQ(t->kopfoffset, 0);
    EXPECT_EQ(t->Tarr->datarr.run_f, 0);
}

TEST_F(FrameTest, SynchronousFetchIsBoundedByTheCyclesWaitingAtItsStart)
{
    setup(500, 1);
    ASSERT_TRUE(t->start_adc(1));
    clk.advance(3000);
    // From now on the device sends faster than the host reads: every look at the clock
    // lets several pulse periods pass.
    clk.setAutoStep(300);
    const int32_t r = t->hole_Data(false);
    clk.setAutoStep(0);
    EXPECT_EQ(r, 500);
    EXPECT_GE(syncloops, 1);
    EXPECT_LE(syncloops, std::max(1, t->rb1 / 1068));
    EXPECT_GT(t->rb2, 1068); // more was waiting at the end, left for the next fetch
}

// A frame is stored once the next frame's header confirms where it ends, or nothing follows it.
// A short frame or a frame's worth of bytes without a sync mark stores nothing, and the frame
// right before such bytes cannot be told from one with those bytes in its tail: it is not
// stored either. Every frame not stored is counted as lost.
TEST_F(FrameTest, ShortFrameOrBytesWithoutMarkStoreNothingNorTheFrameBefore)
{
    setup(500, 1, 1); // external trigger: frames only when triggered
    ASSERT_TRUE(t->start_adc(1));
    scope.logFrames = true;
    scope.trigger(2); // shots 0, 1: the first confirmed by the second's header, the second by
                      // the silence after it
    EXPECT_EQ(t->hole_Data(false), 500);
    EXPECT_EQ(lines(), 2);

    // Shot 2 cut to 10 bytes.
    scope.shortFrames = 1;
    scope.shortLength = 10;
    scope.trigger(1);
    EXPECT_EQ(t->hole_Data(false), -1);
    EXPECT_EQ(paraset.rzeile.headrow.allz, -1);
    EXPECT_EQ(lines(), 2);

    // Shot 3, a frame's worth of bytes without a sync mark, shots 4 and 5.
    scope.trigger(1);
    std::vector<uint8_t> junk(1068, 0);
    a->push(junk.data(), junk.size());
    scope.trigger(2);
    EXPECT_EQ(t->hole_Data(false), 500);
    ASSERT_EQ(lines(), 4);
    const auto& da = t->Tarr->datarr;
    for (int i = 1; i <= 4; ++i) {
        const uint32_t shot = uint32_t(da.lines[size_t(i)].headrow.allz);
        EXPECT_EQ(shot, std::vector<uint32_t>({0, 1, 4, 5})[size_t(i - 1)]);
        EXPECT_EQ(da.lines[size_t(i)].data[1][300], expected_sample(scope.sample(2, 300, shot)));
    }
    EXPECT_EQ(da.run_f, 2); // shots 2 and 3
    EXPECT_EQ(da.run_z, 5);
}

TEST_F(FrameTest, TenByteFrameGivesMinusOne)
{
    setup(500, 1, 1);
    ASSERT_TRUE(t->start_adc(1));
    const uint8_t ten[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    a->push(ten, 10);
    const int64_t t0 = clk.peek();
    EXPECT_EQ(t->hole_usbdata(1, 0), -1);
    EXPECT_LE(elapsedSince(t0), 200000); // one read time-out of 100 ms
}

TEST_F(FrameTest, StrayBytesInTheStreamAreSkippedAndTheStreamRealigns)
{
    setup(500, 1, 1);
    ASSERT_TRUE(t->start_adc(1));
    // The frame behind the stray bytes is read whole, and the next read starts on a frame.
    for (int stray : {3, 4, 7, 1}) {
        const int before = lines();
        scope.strayBytes = stray;
        scope.trigger(3);
        EXPECT_EQ(t->hole_Data(false), 500) << stray;
        EXPECT_EQ(lines() - before, 3) << stray;
        scope.trigger(1);
        EXPECT_EQ(t->hole_Data(false), 500) << stray;
        EXPECT_EQ(t->kopfoffset, 0) << stray;
        EXPECT_EQ(a->rx.size(), 0u) << stray;
        EXPECT_EQ(t->kept_bytes(), 0) << stray;
    }
}

TEST_F(FrameTest, WrongChannelCodeIsReadAgainAtMostSixTimes)
{
    setup(500, 1, 1);
    ASSERT_TRUE(t->start_adc(1));
    const size_t frame = 1068;

    scope.wrongChannel = 100;
    scope.trigger(10);
    EXPECT_EQ(t->hole_usbdata(1, 0), 500);
    // 7 frames read (and the next one's first bytes, kept for it)
    EXPECT_EQ(a->rx.size() + size_t(t->kept_bytes()), 3 * frame);
    EXPECT_EQ(paraset.rzeile.headrow.reserve[6], 3);

    t->correct_reading = false;
    EXPECT_EQ(t->hole_usbdata(1, 0), 500);
    EXPECT_EQ(a->rx.size() + size_t(t->kept_bytes()), 2 * frame);
    t->correct_reading = true;

    a->rx.clear();
    scope.wrongChannel = 1;
    scope.trigger(2);
    EXPECT_EQ(t->hole_usbdata(1, 0), 500);
    EXPECT_TRUE(a->rx.empty());
    EXPECT_EQ(paraset.rzeile.headrow.reserve[6], 2);
}

TEST_F(FrameTest, NoHangWhenTheAdapterFallsSilentOrDisappearsMidStream)
{
    setup(500, 2);
    ASSERT_TRUE(t->start_adc(1));
    clk.advance(3000);
    ASSERT_EQ(t->hole_Data(false), 500);
    const int before = lines();

    scope.frameSilent = true;
    a->rx.clear();
    int64_t t0 = clk.peek();
    EXPECT_LE(t->hole_Data(false), 0);               // at most the start of a frame, kept from the last read
    EXPECT_LE(elapsedSince(t0), 2 * 100000 + 10000); // one read time-out per slot
    EXPECT_EQ(lines(), before);

    emu.removeDevice(0); // channel A unplugged
    t0 = clk.peek();
    EXPECT_LE(t->hole_Data(false), 0);
    EXPECT_EQ(t->rb1, 0);
    EXPECT_LE(elapsedSince(t0), 10000);
    EXPECT_EQ(lines(), before);

    t0 = clk.peek();
    t->stop_adc();
    EXPECT_LT(elapsedSince(t0), 60'000'000);
    EXPECT_EQ(t->MCstatus, mcloop);
}

TEST_F(FrameTest, AsynchronousFetchRequestsOneShotPerSlot)
{
    setup(500, 2);
    FakeWindow w;
    w.t = t.get();
    t->hooks = &w;
    ASSERT_TRUE(t->start_adc(2));
    EXPECT_EQ(w.mcinfo_calls, 1);
    clk.advance(7000);
    scope.commands.clear();
    EXPECT_EQ(t->hole_Data(false), 500);
    EXPECT_EQ(scope.commands, (std::vector<uint8_t>{12, 13}));
    EXPECT_EQ(lines(), 1);
    const auto& row = t->Tarr->datarr.lines[1].headrow;
    EXPECT_EQ(row.allz, 1); // the fetch count
    EXPECT_EQ(row.leerz, 0);
    EXPECT_EQ(row.reserve[6], 3);
    EXPECT_EQ(row.runtime, float(t->runtime));
    EXPECT_GE(t->runtime, 7000.0);
    EXPECT_EQ(t->fakt_ch, -3);

    // The double shot: one command, two frames.
    w.doubleshot = true;
    scope.commands.clear();
    EXPECT_EQ(t->hole_Data(false), 500);
    EXPECT_EQ(scope.commands, std::vector<uint8_t>{15});
    EXPECT_EQ(lines(), 2);
    EXPECT_EQ(t->Tarr->datarr.lines[2].headrow.allz, 2);
    EXPECT_TRUE(a->rx.empty());

    // No answer from the frame source: nothing is stored.
    scope.frameSilent = true;
    EXPECT_EQ(t->hole_Data(false), -1);
    EXPECT_EQ(lines(), 2);
}

// Columns of asynchronous requests: column 3's frame comes late, just before column 4's. Column 3
// counts as short, and column 4 holds the frame sent for its own request.
TEST_F(FrameTest, AsynchronousLateFrameIsNotTheNextColumn)
{
    setup(500, 1);
    ASSERT_TRUE(t->start_adc(2));
    scope.logFrames = true;
    EXPECT_EQ(t->hole_Data(false), 500);
    EXPECT_EQ(t->hole_Data(false), 500);
    std::vector<uint8_t> late;
    scope.onFrame = [&](uint32_t, std::vector<uint8_t>& w) { late = std::exchange(w, {}); };
    EXPECT_LT(t->hole_Data(false), 500);
    const int before = lines();
    uint32_t own = 0;
    scope.onFrame = [&](uint32_t shot, std::vector<uint8_t>& w) {
        own = shot;
        w.insert(w.begin(), late.begin(), late.end());
    };
    EXPECT_EQ(t->hole_Data(false), 500);
    scope.onFrame = nullptr;
    ASSERT_EQ(lines(), before + 1);
    const r_zeile& line = t->Tarr->datarr.lines[size_t(t->Tarr->datarr.wpos)];
    const uint8_t code = uint8_t(line.headrow.reserve[6]);
    for (int i = 0; i < 500; ++i)
        ASSERT_EQ(line.data[1][size_t(i)], expected_sample(scope.sample(code, i, own))) << i;
    EXPECT_TRUE(a->rx.empty());
}

TEST_F(FrameTest, DeviceWindowCanRefuseTheStart)
{
    setup(500, 1);
    FakeWindow w;
    w.t = t.get();
    w.mcinfo_result = false;
    t->hooks = &w;
    EXPECT_FALSE(t->start_adc(1));
    EXPECT_FALSE(t->running());
    EXPECT_TRUE(scope.blocks.empty());
}

TEST_F(FrameTest, ReadOneMoreTakesAnExtraFrameOnce)
{
    setup(500, 1, 1);
    ASSERT_TRUE(t->start_adc(1));
    testz = 0;
    scope.trigger(2);
    t->readonemore = true;
    EXPECT_EQ(t->hole_Data(false), 500);
    EXPECT_FALSE(t->readonemore);
    EXPECT_EQ(syncloops, 1);
    EXPECT_EQ(testz, 2);
    EXPECT_TRUE(a->rx.empty());
    EXPECT_EQ(lines(), 1);
    EXPECT_EQ(t->Tarr->datarr.lines[1].headrow.allz, 1);
}
