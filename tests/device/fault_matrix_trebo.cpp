// Fault matrix of the echoscope's acquisition, judged by what a user keeps: after every fault
// on the data channel (stray bytes, garbage, a frame cut to every length, silence, a wrong
// channel code, the adapter pulled and plugged in again), every line stored equals, header and
// samples, a frame the emulated echoscope sent, and every frame from the one after the fault
// on (one cycle later where the fault spoiled a frame) is stored. Each fault runs in a live
// session after the others, in both device modes, with every channel code, one and two slots,
// and with the device's own header values as well as header values made of bytes 1 (which
// look like the frame's sync mark a few bytes early). Each fetch ends within its read
// time-outs on the fake clock.
#include "qx_ftdi_trebo.h"
#include "trebo_fixture.h"

#include <QtGlobal>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <string>

using qx::ftdi::bitReverse;
using qx::ftdi::trebo_wire::shot_count;
using qx::ftdi::trebo_wire::shot_mask;
using qx::ftdi::trebo_wire::shots_forward;
namespace wire = qx::ftdi::trebo_wire;

namespace {

struct Config {
    uint8_t mode;           // 1 synchronous stream (external trigger), 2 asynchronous shots
    std::vector<int> codes; // channel code per slot
    bool ones;              // header values made of bytes 1
    bool marks = false;     // unused sample bits clear, sample words that form marks in every frame
};

std::string name(const Config& c)
{
    std::string s = c.mode == 1 ? "Sync" : "Async";
    for (int code : c.codes)
        s += "Ch" + std::to_string(code);
    return s + (c.ones ? "HeaderOfOnes" : "") + (c.marks ? "MarksInSamples" : "");
}

void PrintTo(const Config& c, std::ostream* os) { *os << name(c); }

// The slot's decoded header and samples against the frame's own bytes.
void expectFrame(const std::vector<uint8_t>& f, const r_headrow* row, const Arrsingle& data, int danz)
{
    if (row) {
        const auto word = [&f](const int(&at)[2]) { return float(f[size_t(at[0])] + f[size_t(at[1])] * 256); };
        const uint8_t info1 = f[wire::info1_at];
        EXPECT_EQ(row->allz, float(wire::frame_count(f.data())));
        EXPECT_EQ(row->leerz, word(wire::lost_at));
        EXPECT_EQ(row->rt, float(info1 & 3));
        EXPECT_EQ(row->ioutput, float((info1 >> 2) & 7));
        EXPECT_EQ(row->igain, float((info1 >> 5) & 7));
        EXPECT_EQ(row->adc1, word(wire::adc1_at));
        EXPECT_EQ(row->adc2, word(wire::adc2_at));
        EXPECT_EQ(row->ss, float(f[wire::voltage_at]));
        EXPECT_EQ(row->reserve[6], float(wire::frame_code(f.data())));
    }
    int bad = 0;
    for (int i = 0; i < danz; ++i) {
        const size_t at = size_t(wire::samples_at + 2 * i);
        const int raw = bitReverse(f[at]) + (bitReverse(f[at + 1]) & 0x3F) * 256;
        if (data[size_t(i)] != float(raw) / 8192.0f - 1.0f && ++bad <= 3)
            ADD_FAILURE() << "sample " << i;
    }
}

} // namespace

struct TreboFaultMatrix : TreboTest, ::testing::WithParamInterface<Config> {
    static constexpr int kDanz = 100; // 268-byte frames: every cut length is run
    int nslot = 1;
    int checked = 0; // ring position verified last
    int wraps = 0;
    std::set<uint32_t> stored; // shots held by the lines stored since the session began

    void SetUp() override
    {
        TreboTest::SetUp();
        const Config& c = GetParam();
        nslot = std::clamp(int(c.codes.size()), 1, 4);
        setup(kDanz, nslot, c.mode == 1 ? 1 : 0, 1, 400);
        for (size_t j = 0; j < c.codes.size() && j < 4; ++j)
            paraset.syncpara.sc_cha.begin()[j] = uint8_t(c.codes[j]);
        t->Tarr->para2byte(true, &bytepara, &paraset.syncpara);
        t->Tarr->para2head(&paraset);
        scope.logFrames = true;
        if (c.marks) {
            // Words 128, 0 at odd positions 1..27: a mark 7, 11, .. 59 bytes after the frame's
            // start, one a channel code 1 seven bytes in would make look like a header.
            scope.dirtyHighBits = false;
            scope.sample = [keep = scope.sample](uint8_t code, int i, uint32_t shot) -> uint16_t {
                return i < 28 ? uint16_t((i & 1) ? 128 : 0) : keep(code, i, shot);
            };
        }
        if (c.ones) {
            scope.shotCounter = 0x010101 - 40; // middle and high bytes 1 soon
            scope.lostShots = 0x0101;
            scope.info1 = 1;
            scope.info2 = 0; // internal trigger: channel code 1 makes info byte 2 a 1
            scope.adc1 = scope.adc2 = 0x0101;
            scope.probe1 = scope.probe2 = 1;
            scope.ssDigit = 1;
        }
        ASSERT_TRUE(t->start_adc(c.mode)) << TTrebo::errstr(t->err());
    }

    int frame() const { return frameBytes(GetParam().mode == 2); }

    // One fetch, bounded by the read time-outs of its frames (and one more wait of a command
    // echo in the asynchronous mode).
    int32_t fetch(bool frames = true)
    {
        if (frames && GetParam().mode == 1)
            scope.trigger(3 * nslot);
        const int64_t t0 = clk.peek();
        const int32_t r = t->hole_Data(false);
        const int64_t bound = GetParam().mode == 1 ? (3 * nslot + 2) * (100'000 + 20'000) : (nslot + 2) * 520'000;
        EXPECT_LE(elapsedSince(t0), bound);
        return r;
    }

    // Every line stored since the last look holds the frames the device sent for it.
    void verifyNewLines()
    {
        const auto& da = t->Tarr->datarr;
        int32_t v = 1;
        int guard = 0;
        while (checked != da.wpos && ++guard < 10000) {
            checked = t->Tarr->nachher(checked, &v);
            const r_zeile& line = da.lines[size_t(checked)];
            const uint32_t allz = uint32_t(line.headrow.allz);
            if (GetParam().mode == 2) {
                // The asynchronous line counts fetches: its frames are the last ones sent.
                const uint32_t last = shot_count(scope.shotCounter - 1);
                for (int j = 1; j <= nslot; ++j) {
                    const uint32_t shot = shot_count(last - uint32_t(nslot - j));
                    ASSERT_TRUE(scope.sentFrames.count(shot));
                    expectFrame(scope.sentFrames[shot], nullptr, line.data[j], kDanz);
                    EXPECT_TRUE(stored.insert(shot).second) << "shot " << shot << " stored twice";
                }
                continue;
            }
            for (int j = 1; j <= nslot; ++j) {
                const uint32_t shot = shot_count(allz - uint32_t(nslot - j));
                ASSERT_TRUE(scope.sentFrames.count(shot)) << "line " << checked << " shot " << shot;
                const auto& f = scope.sentFrames[shot];
                EXPECT_EQ(wire::frame_code(f.data()), GetParam().codes[size_t(j - 1)]) << "slot " << j;
                expectFrame(f, j == nslot ? &line.headrow : nullptr, line.data[j], kDanz);
                EXPECT_TRUE(stored.insert(shot).second) << "shot " << shot << " stored twice";
            }
        }
    }

    // A fault strikes; then fetches go on. Every frame sent from the fault on, but for
    // `lostCycles` cycles from cycle `lostFrom` on, ends up stored, and no line stored holds
    // anything else.
    void run(const std::string& what, const std::function<void()>& strike, int lostCycles, int fetches = 4,
             int lostFrom = 0)
    {
        SCOPED_TRACE(what);
        const uint32_t first = shot_count(scope.shotCounter);
        strike();
        for (int i = 0; i < fetches; ++i) {
            fetch();
            verifyNewLines();
        }
        const uint32_t end = shot_count(scope.shotCounter);
        const uint32_t lost = first + uint32_t(lostFrom * nslot);
        for (uint32_t s = first; s != end; s = shot_count(s + 1)) {
            if (shots_forward(lost, s) < uint32_t(lostCycles * nslot) || !scope.sentFrames.count(s))
                continue; // (a count the device skipped was never sent)
            if (!stored.count(s)) {
                ADD_FAILURE() << "frame " << s - first << " after the fault was not stored";
                break;
            }
        }
        EXPECT_TRUE(t->running());
    }

    void junk(size_t n)
    {
        std::vector<uint8_t> j(n);
        for (size_t i = 0; i < n; ++i)
            j[i] = uint8_t(i * 37 + 11);
        a->push(j.data(), j.size());
    }
};

TEST_P(TreboFaultMatrix, StoredLinesAreTheFramesSentAndRecoveryIsBounded)
{
    const int L = frame();
    run(
        "good", [] {}, 0);

    for (int k : {1, 2, 3, 4, 5, 7, 11, 20, 55, 59, 60, 63, 64, 100, L - 64, L - 1, L, L + 7})
        run(
            "stray bytes " + std::to_string(k), [&] { scope.strayBytes = k; }, 0);
    for (int n : {1, 62, 63, L / 2, L, 3 * L + 5})
        run(
            "garbage " + std::to_string(n), [&] { junk(size_t(n)); }, 0);
    for (int c = 1; c < L; ++c)
        run(
            "frame cut to " + std::to_string(c) + " bytes", [&] { scope.shortFrames = 1, scope.shortLength = c; }, 1);
    run(
        "wrong channel code", [&] { scope.wrongChannel = 1; }, 1);

    // One byte wrong or one too many on the wire: what is stored is still only frames the
    // device sent, each once, and the stream goes on from the frame after.
    const auto once = [&](std::function<void(std::vector<uint8_t>&)> change, int nth = 1) {
        auto left = std::make_shared<int>(nth);
        scope.onFrame = [this, change, left](uint32_t, std::vector<uint8_t>& w) {
            if (--*left == 0) {
                change(w);
                scope.onFrame = nullptr;
            }
        };
    };
    for (int k : {60, 61, 62, 63, 64, 100, 1000}) {
        // Bytes 1 before a shot whose count's low byte is 0 form a mark with its first bytes.
        // The frame before them is whole, but bytes that are no header follow it, as they would
        // follow a frame with those bytes in its tail: its cycle is not stored.
        scope.shotCounter = ((scope.shotCounter + 0x100) & ~0xFFu) - 2;
        run(
            "burst of " + std::to_string(k) + " bytes 1",
            [&] {
                scope.onFrame = [this, k](uint32_t shot, std::vector<uint8_t>& w) {
                    if ((shot & 0xFF) == 0) {
                        w.insert(w.begin(), size_t(k), uint8_t(1));
                        scope.onFrame = nullptr;
                    }
                };
            },
            GetParam().mode == 1 ? 1 : 0, 4, 1 / nslot);
    }
    // (Bytes of the count: 0 lowest.)
    for (auto [k, mask] : std::vector<std::pair<int, int>>{{2, 0x10}, {2, 0x01}, {1, 0x80}, {1, 0x01}, {0, 0x40}})
        run(
            "count byte " + std::to_string(k) + " ^" + std::to_string(mask),
            [&, at = wire::count_at[k], mask = mask] { once([=](auto& w) { w[size_t(at)] ^= uint8_t(mask); }); }, 1);
    // The last frame of a fetch has no next one to judge its count by: one bit flipped there
    // (upwards, as far as the counter allows) costs that cycle only, and no line holds the
    // wrong count.
    for (auto [k, mask] : std::vector<std::pair<int, int>>{
             {0, 0x01}, {0, 0x04}, {0, 0x80}, {1, 0x01}, {1, 0x08}, {1, 0x80}, {2, 0x01}, {2, 0x10}, {2, 0x80}}) {
        const bool sync = GetParam().mode == 1;
        const int nth = sync ? 3 * nslot : nslot;
        const int at = wire::count_at[k];
        const uint32_t bit = uint32_t(mask) << (8 * k);
        const uint32_t last = shot_count(scope.shotCounter + uint32_t(nth - 1));
        if (bit <= 0x800 && (last & bit) != 0)
            scope.shotCounter += ((last | (bit - 1)) + 1) - last; // a few shots lost: the bit clear
        run(
            "count byte " + std::to_string(k) + " ^" + std::to_string(mask) + " in the last frame of a fetch",
            [&, at = at, mask = mask, nth] { once([=](auto& w) { w[size_t(at)] ^= uint8_t(mask); }, nth); },
            sync ? 1 : 0, 4, 2);
    }
    run(
        "mark lost", [&] { once([](auto& w) { w[wire::mark_at] = 0; }); }, 1);
    run(
        "channel code lost", [&] { once([](auto& w) { w[wire::info2_at] &= uint8_t(~wire::code_bits); }); }, 1);
    run(
        "frame sent twice", [&] { once([](auto& w) { w.insert(w.end(), w.begin(), w.end()); }); }, 0);
    run(
        "one sample short",
        [&] {
            once([](auto& w) {
                w.erase(w.begin() + wire::samples_at + 2 * (kDanz - 1), w.begin() + wire::samples_at + 2 * kDanz);
            });
        },
        1);
    // A count flipped up to the next shot's (as a frame sent twice looks) mid-fetch: the true
    // frame of that count is the one stored.
    scope.shotCounter += scope.shotCounter & 1;
    run(
        "count byte 0 ^1 to the next count", [&] { once([](auto& w) { w[wire::count_at[0]] ^= 1; }); }, 1);
    // Shots really lost, more than a few: the frames after the jump are stored, its first one
    // too when a frame follows it. The last frame of a fetch, with the stream pausing behind it,
    // has none: a count so far ahead cannot stand alone, and its cycle counts lost.
    for (uint32_t jump : {4097u, 5000u, 70000u}) {
        const bool sync = GetParam().mode == 1;
        const int nth = sync ? 3 * nslot - nslot : 0; // the frame before the fetch's last cycle
        run(
            "count jumps by " + std::to_string(jump) + " before the last cycle of a fetch",
            [&, jump, nth] {
                if (nth == 0) {
                    scope.shotCounter += jump * uint32_t(nslot);
                    return;
                }
                auto left = std::make_shared<int>(nth);
                scope.onFrame = [this, jump, left](uint32_t, std::vector<uint8_t>&) {
                    if (--*left == 0) {
                        scope.shotCounter += jump * uint32_t(nslot);
                        scope.onFrame = nullptr;
                    }
                };
            },
            sync ? 1 : 0, 4, 2 + int(jump)); // (the cycle's counts lie beyond the jump)
    }
    scope.shotCounter = shot_mask - 4;
    stored.clear(); // the counts begin again
    run(
        "count wraps", [] {}, 0);
    run(
        "silence", [&] { scope.frameSilent = true; }, 0, 2);
    scope.frameSilent = false;
    run(
        "sound again", [] {}, 0);

    // Pulled out, between frames or in the middle of one: fetches fail in time, store nothing
    // and find no data (the half frame is no frame), and the link is closed; plugged in again,
    // the program's restart of the acquisition brings the stream back.
    for (const bool midFrame : {false, true}) {
        SCOPED_TRACE(midFrame ? "pulled out mid-frame" : "unplugged");
        if (midFrame) {
            scope.shortFrames = 1;
            scope.shortLength = L / 2;
            if (GetParam().mode == 1)
                scope.trigger(1);
            fetch(false);
            verifyNewLines();
        }
        emu.removeDevice(1);
        emu.removeDevice(0);
        const int before = lines();
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(fetch(false), -1); // (the model still points at the removed channels)
        EXPECT_EQ(lines(), before);
        EXPECT_FALSE(t->are_open);
        std::tie(a, b) = scope.install(emu);
        scope.state = qx::ftdi::EmuEchoscope::State::loop;
        t->stop_adc();
        ASSERT_TRUE(t->start_adc(GetParam().mode)) << TTrebo::errstr(t->err());
        checked = t->Tarr->datarr.wpos; // the ring starts afresh
        run(
            "plugged in again", [] {}, 0);
    }
}

namespace {

std::vector<Config> configs()
{
    std::vector<Config> v;
    for (uint8_t mode : {1, 2})
        for (bool ones : {false, true}) {
            for (int code : {1, 2, 3, 4})
                v.push_back({mode, {code}, ones});
            v.push_back({mode, {2, 3}, ones});
            v.push_back({mode, {1, 3}, ones});
        }
    for (uint8_t mode : {1, 2}) {
        for (int code : {1, 2, 3, 4})
            v.push_back({mode, {code}, false, true});
        v.push_back({mode, {1, 3}, false, true});
    }
    return v;
}

} // namespace

INSTANTIATE_TEST_SUITE_P(Configs, TreboFaultMatrix, ::testing::ValuesIn(configs()),
                         [](const ::testing::TestParamInfo<Config>& i) { return name(i.param); });

// With the device's knobs in charge, one frame whose header carries other knob values (a bit
// flipped on the wire) changes nothing; a knob really turned shows in the frames of the next
// fetch too and is taken then.
TEST_F(TreboTest, OneCorruptedHeaderIsNoKnobChange)
{
    setup(100, 1, 1, 1, 400);
    paraset.syncpara.schalterset = 1;
    t->Tarr->para2byte(true, &bytepara, &paraset.syncpara);
    ASSERT_TRUE(t->start_adc(1)) << TTrebo::errstr(t->err());
    const auto fetch = [&] {
        scope.trigger(3);
        EXPECT_EQ(t->hole_Data(false), 100);
        return t->get_infos();
    };
    fetch();
    last_paraset = paraset;
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(fetch(), 0);
    struct Case {
        const char* name;
        int at;
        uint8_t mask;
        int32_t change; // the class of the change when it is real
    };
    const Case cases[] = {{"gain", 20, 0x20, 2},
                          {"transmitter/receiver", 20, 0x01, 2},
                          {"output", 20, 0x04, 2},
                          {"trigger", 52, 0x80, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One frame, the last of a fetch.
        auto n = std::make_shared<int>(0);
        scope.onFrame = [&, n](uint32_t, std::vector<uint8_t>& w) {
            if (++*n == 3) {
                w[size_t(c.at)] ^= c.mask;
                scope.onFrame = nullptr;
            }
        };
        const int before = lines();
        EXPECT_EQ(fetch(), 0);
        EXPECT_EQ(fetch(), 0);
        EXPECT_EQ(lines(), before + 6);
        // Turned for real: taken at the second fetch that shows it, and once.
        uint8_t& reg = c.at == 20 ? scope.info1 : scope.info2;
        reg ^= c.mask;
        EXPECT_EQ(fetch(), 0);
        EXPECT_EQ(fetch(), c.change);
        EXPECT_EQ(fetch(), 0);
        reg ^= c.mask;
        EXPECT_EQ(fetch(), 0);
        EXPECT_EQ(fetch(), c.change);
    }
}

// A count that skips shots in the last frame of a fetch is judged by the frame after it: shots
// lost stand, a count that one bit flipped upwards gives does not. With no frame after it by
// the stop, nothing can tell the two apart and the whole frame is kept at the count it carries.
TEST_F(TreboTest, TheLastCountOfAFetchIsJudgedByTheNextFrameOrAlone)
{
    struct Case {
        const char* name;
        uint32_t gap; // shots lost before the last frame of the fetch
        uint8_t flip; // bit flipped upwards in its count's low byte
        bool waiting; // a frame came after the fetch
        int stored;   // the last frame of the fetch is stored: 1, not: 0
    };
    const Case cases[] = {
        {"clean", 0, 0, false, 1},
        {"shots lost, next frame waiting", 9, 0, true, 1},
        {"shots lost, no frame after it", 9, 0, false, 1},
        {"count bit flipped, next frame waiting", 0, 0x08, true, 0},
        {"count bit flipped, no frame after it: the count stands", 0, 0x08, false, 1},
    };
    setup(100, 1, 1, 1, 400);
    scope.logFrames = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scope.shotCounter = 0x100;
        ASSERT_TRUE(t->start_adc(1)) << TTrebo::errstr(t->err());
        scope.trigger(3);
        EXPECT_EQ(t->hole_Data(false), 100);
        auto n = std::make_shared<int>(0);
        scope.onFrame = [&, n](uint32_t, std::vector<uint8_t>& w) {
            if (++*n == 2)
                scope.shotCounter += c.gap;
            if (*n == 3) {
                w[wire::count_at[0]] |= c.flip;
                scope.onFrame = nullptr;
            }
        };
        scope.trigger(3);
        EXPECT_EQ(t->hole_Data(false), 100);
        if (c.waiting)
            scope.trigger(1);
        t->stop_adc();
        EXPECT_EQ(lines(), c.stored ? 6 : 5);
        for (int i = 1; i <= lines(); ++i) {
            const r_zeile& line = t->Tarr->datarr.lines[size_t(i)];
            // (The last, when stored, is the frame sent last, at the count it arrived with.)
            const uint32_t shot = i == 6 ? 0x105 + c.gap : uint32_t(line.headrow.allz);
            ASSERT_TRUE(scope.sentFrames.count(shot)) << "line " << i;
            expectFrame(scope.sentFrames[shot], i == 6 ? nullptr : &line.headrow, line.data[1], 100);
        }
        EXPECT_EQ(uint32_t(t->Tarr->datarr.lines[size_t(lines())].headrow.allz),
                  lines() == 6 ? (0x105 + c.gap) | (c.waiting ? 0 : c.flip) : 0x104);
    }
}

// The last frame of a run (its only one, one after shots the device skipped, or one cut short on
// the way) is settled by the fetches that empty the queue, as a scan line's are: stored once the
// stream ends cleanly behind it within the quiet time, counted lost at once when bytes that are no
// header follow it, counted lost when the stream stays quiet before the rest of it comes. No frame
// read ahead stays behind those fetches. Every counter value the run spans is then stored or
// counted lost, and later fetches and the stop change nothing. A whole last frame whose count
// skips shots waits through the pauses for a next frame (which may show a flipped bit instead)
// and stands at the stop, where nothing can show it any more.
TEST_F(TreboTest, ARunsLastFrameIsStoredOrCountedLostWhenTheStreamEnds)
{
    using Edit = qx::ftdi::EmuEchoscope::StreamEdit;
    struct Case {
        const char* name;
        int shots;  // frames sent
        int skip;   // shots the device skips before frame `skipAt`
        int skipAt; // (0: the last)
        int junk;   // bytes after the last frame that are no header
        int cut;    // bytes lost inside frame `cutAt` (after its header)
        int cutAt;  // (0: the last)
        int stored;
        int lost;
    };
    const Case cases[] = {
        {"one shot", 1, 0, 0, 0, 0, 0, 1, 0},
        {"two shots", 2, 0, 0, 0, 0, 0, 2, 0},
        {"ten shots", 10, 0, 0, 0, 0, 0, 10, 0},
        {"ten shots, one skipped before the last", 10, 1, 0, 0, 0, 0, 10, 1},
        {"ten shots, five skipped before the last", 10, 5, 0, 0, 0, 0, 10, 5},
        {"two shots, one skipped before the last", 2, 1, 0, 0, 0, 0, 2, 1},
        {"ten shots, two skipped before the last: one flipped bit would give that count", 10, 2, 0, 0, 0, 0, 10, 2},
        {"ten shots, bytes after the last", 10, 0, 0, 20, 0, 0, 9, 1},
        {"ten shots, one skipped before the last, bytes after it", 10, 1, 0, 20, 0, 0, 9, 2},
        {"one shot, bytes after it", 1, 0, 0, 20, 0, 0, 0, 1},
        {"ten shots, 64 bytes lost inside the last", 10, 0, 0, 0, 64, 0, 9, 1},
        {"ten shots, one skipped before the last, 64 bytes lost inside it", 10, 1, 0, 0, 64, 0, 9, 2},
        {"one shot, 64 bytes lost inside it", 1, 0, 0, 0, 64, 0, 0, 1},
        // (The ninth frame's count follows none before it: the last is read with it, ahead.)
        {"ten shots, 64 bytes lost inside the second, 5000 skipped before the ninth", 10, 5000, 9, 0, 64, 2, 9, 5001},
    };
    setup(100, 1, 1, 1, 400);
    scope.logFrames = true;
    const auto& da = t->Tarr->datarr;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scope.shotCounter = 0;
        ASSERT_TRUE(t->start_adc(1)) << TTrebo::errstr(t->err());
        for (int k = 1; k <= c.shots; ++k) {
            if (k == (c.skipAt > 0 ? c.skipAt : c.shots))
                scope.shotCounter += uint32_t(c.skip);
            if (c.cut > 0 && k == (c.cutAt > 0 ? c.cutAt : c.shots))
                scope.streamEdits = {Edit{scope.streamBytes + 100, size_t(c.cut), false}};
            scope.trigger(1);
        }
        scope.streamEdits.clear();
        const std::vector<uint8_t> junk(size_t(c.junk), 0x5A);
        a->push(junk.data(), junk.size());
        int guard = 0;
        do
            t->hole_Data(true);
        while (t->rb2 > 0 && ++guard < 100);
        const auto settled = [&] {
            EXPECT_EQ(lines(), c.stored);
            EXPECT_EQ(da.run_f, c.lost);
            for (int i = 1; i <= lines(); ++i) {
                const r_zeile& line = da.lines[size_t(i)];
                const uint32_t shot = uint32_t(line.headrow.allz);
                ASSERT_TRUE(scope.sentFrames.count(shot)) << "line " << i;
                expectFrame(scope.sentFrames[shot], &line.headrow, line.data[1], 100);
            }
        };
        const bool waits = c.skip > 0 && c.skipAt == 0 && c.junk == 0 && c.cut == 0;
        if (!waits) {
            settled();
            EXPECT_EQ(da.run_z + 1, c.stored + c.lost) << "every counter value of the run";
        }
        for (int i = 0; i < 5; ++i) {
            clk.advance(50'000);
            t->hole_Data(true);
        }
        if (!waits)
            settled();
        t->stop_adc();
        settled();
        EXPECT_EQ(da.run_z + 1, c.stored + c.lost) << "every counter value of the run";
    }
}

// Stream bytes lost or repeated on the way, as a USB packet's payload (510 bytes) is, from every
// byte of a frame on and across its edges, the device's counter wrapping while it skips shots,
// and a foreign frame before a run's first: every line stored holds the frames the device sent
// for it, each line whose frames arrived whole with the next frame's header right behind them
// (or a pause of the stream) is stored, and the lost count is the shots sent less the shots
// stored.
namespace {

// The warnings of the device layer while it exists.
struct DeviceWarnings {
    static inline std::vector<std::string>* seen = nullptr;
    std::vector<std::string> lines;
    QtMessageHandler before;
    DeviceWarnings() : before(qInstallMessageHandler(&DeviceWarnings::take)) { seen = &lines; }
    ~DeviceWarnings()
    {
        qInstallMessageHandler(before);
        seen = nullptr;
    }
    static void take(QtMsgType type, const QMessageLogContext& c, const QString& text)
    {
        if (seen && type == QtWarningMsg && c.category && std::string(c.category) == "qx.device")
            seen->push_back(text.toStdString());
    }
    bool has(const std::string& part) const
    {
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& l) { return l.find(part) != std::string::npos; });
    }
};

struct StreamConfig {
    int danz;
    std::vector<int> codes; // channel code per slot
    bool ones = false;      // header values made of bytes 1
};

std::string name(const StreamConfig& c)
{
    std::string s = "Danz" + std::to_string(c.danz);
    for (int code : c.codes)
        s += "Ch" + std::to_string(code);
    return s + (c.ones ? "HeaderOfOnes" : "");
}

void PrintTo(const StreamConfig& c, std::ostream* os) { *os << name(c); }

} // namespace

struct TreboStreamMatrix : TreboTest, ::testing::WithParamInterface<StreamConfig> {
    using Edit = qx::ftdi::EmuEchoscope::StreamEdit;
    int nslot = 1;
    int L = 0;                 // frame length in bytes
    int checked = 0;           // ring position verified last
    std::set<uint32_t> stored; // shots held by the lines stored since the run began
    bool any = false;          // a line stored since the run began
    uint32_t lastAllz = 0;     // count of the newest line stored
    int64_t span = 0;          // shots from the run's first line stored to its newest
    int64_t lines = 0;         // lines stored in the run

    void SetUp() override
    {
        TreboTest::SetUp();
        const StreamConfig& c = GetParam();
        nslot = int(c.codes.size());
        setup(c.danz, nslot, 1, 1, 400);
        for (size_t j = 0; j < c.codes.size(); ++j)
            paraset.syncpara.sc_cha.begin()[j] = uint8_t(c.codes[j]);
        t->Tarr->para2byte(true, &bytepara, &paraset.syncpara);
        t->Tarr->para2head(&paraset);
        scope.logFrames = true;
        if (c.ones) {
            scope.shotCounter = 0x010101 - 40;
            scope.lostShots = 0x0101;
            scope.info1 = 1;
            scope.info2 = 0;
            scope.adc1 = scope.adc2 = 0x0101;
            scope.probe1 = scope.probe2 = 1;
            scope.ssDigit = 1;
        }
        ASSERT_TRUE(t->start_adc(1)) << TTrebo::errstr(t->err());
        L = frameBytes(false);
    }

    // The ring starts afresh with a new run.
    void restart()
    {
        t->stop_adc();
        ASSERT_TRUE(t->start_adc(1)) << TTrebo::errstr(t->err());
        checked = t->Tarr->datarr.wpos;
        stored.clear();
        any = false;
        span = lines = 0;
    }

    // Every line stored since the last look holds the frames the device sent for it, once.
    void verifyNewLines()
    {
        const auto& da = t->Tarr->datarr;
        int32_t v = 1;
        for (int guard = 0; checked != da.wpos && guard < 10000; ++guard) {
            checked = t->Tarr->nachher(checked, &v);
            const r_zeile& line = da.lines[size_t(checked)];
            const uint32_t allz = uint32_t(line.headrow.allz);
            for (int j = 1; j <= nslot; ++j) {
                const uint32_t shot = shot_count(allz - uint32_t(nslot - j));
                ASSERT_TRUE(scope.sentFrames.count(shot)) << "line " << checked << " shot " << shot;
                expectFrame(scope.sentFrames[shot], j == nslot ? &line.headrow : nullptr, line.data[j],
                            GetParam().danz);
                EXPECT_TRUE(stored.insert(shot).second) << "shot " << shot << " stored twice";
            }
            if (any)
                span += shots_forward(lastAllz, allz);
            any = true;
            lastAllz = allz;
            ++lines;
        }
    }

    // The lost count and the shots of the run are those of the lines stored.
    void expectCounts()
    {
        const auto& da = t->Tarr->datarr;
        if (!any)
            return;
        // Every shot from the run's first line on is stored or counted lost (lines not stored
        // count as they are judged, also after the newest line stored).
        EXPECT_EQ(da.run_f, da.run_z + nslot - nslot * lines) << "lost = sent - stored";
        EXPECT_GE(da.run_z, span);
    }

    // The edits strike the stream from the next frame on; `fetches` fetches of three cycles
    // each. Every line stored holds frames that arrived whole (verifyNewLines), and every cycle
    // whose frames arrived whole, each followed by the next frame's header unbroken or ending
    // its fetch's frames, is stored. (Bytes lost or repeated may leave a frame whole and what
    // follows it still a header of the next frame: that frame is stored too.)
    void row(const std::string& what, const std::vector<Edit>& edits, int fetches = 3)
    {
        SCOPED_TRACE(what);
        const uint32_t first = shot_count(scope.shotCounter);
        const uint64_t base = scope.streamBytes;
        scope.streamEdits.clear();
        for (Edit e : edits) {
            e.at += base;
            scope.streamEdits.push_back(e);
        }
        scope.frameStart.clear();
        std::vector<std::vector<uint32_t>> sent; // the shots of each fetch, in the stream's order
        for (int i = 0; i < fetches; ++i) {
            const uint64_t from = scope.streamBytes;
            scope.trigger(3 * nslot);
            std::map<uint64_t, uint32_t> order;
            for (const auto& [shot, at] : scope.frameStart)
                if (at >= from)
                    order[at] = shot;
            sent.emplace_back();
            for (const auto& [at, shot] : order)
                sent.back().push_back(shot);
            const int64_t t0 = clk.peek();
            t->hole_Data(false);
            EXPECT_LE(elapsedSince(t0), (3 * nslot + 2) * (100'000 + 20'000));
            verifyNewLines();
            if (HasFatalFailure())
                return;
        }
        scope.streamEdits.clear();
        const auto touched = [&](uint64_t a, uint64_t b) {
            for (Edit e : edits) {
                e.at += base;
                if (!e.repeat && e.at < b && e.at + e.len > a)
                    return true;
                if (e.repeat && e.at + e.len > a && e.at + e.len < b)
                    return true; // bytes put in between
            }
            return false;
        };
        const auto appended = [&](uint64_t p) {
            for (Edit e : edits)
                if (e.repeat && e.at + base + e.len == p)
                    return true;
            return false;
        };
        for (const std::vector<uint32_t>& shots : sent) {
            for (size_t c = 0; c + size_t(nslot) <= shots.size(); c += size_t(nslot)) {
                bool whole = true;
                for (size_t j = c; j < c + size_t(nslot); ++j) {
                    const uint64_t s = scope.frameStart[shots[j]];
                    const bool last = j + 1 == shots.size();
                    // The last frame of a fetch, the stream pausing behind it, has only its own
                    // count: that count stands when the frame before it came whole.
                    const bool after_whole = j > 0 && !touched(scope.frameStart[shots[j - 1]], s);
                    whole = whole && !touched(s, s + uint64_t(L)) && !appended(s + uint64_t(L)) &&
                            (last ? after_whole : !touched(s + uint64_t(L), s + uint64_t(L) + 63));
                }
                for (size_t j = c; whole && j < c + size_t(nslot); ++j)
                    EXPECT_EQ(stored.count(shots[j]), 1u) << "shot " << shots_forward(first, shots[j]) << " of the row";
            }
        }
        expectCounts();
        EXPECT_TRUE(t->running());
    }
};

TEST_P(TreboStreamMatrix, LinesStoredAreTheCyclesThatArrivedWholeAndTheRestIsCountedLost)
{
    row("clean", {});
    // A packet's payload lost or sent twice from every byte of the second frame of a fetch on
    // (its first byte is the edge to the frame before), and from every byte of the last frame
    // of a fetch, whose end no next frame's header confirms.
    for (const bool repeat : {false, true}) {
        const std::string kind = repeat ? "repeated" : "dropped";
        for (int k = 0; k < L; ++k)
            row("510 bytes " + kind + " from byte " + std::to_string(k) + " of the second frame",
                {{uint64_t(L + k), 510, repeat}});
        for (int k = 0; k < L; ++k)
            row("510 bytes " + kind + " from byte " + std::to_string(k) + " of the last frame of a fetch",
                {{uint64_t((3 * nslot - 1) * L + k), 510, repeat}});
    }
    // Two packets in one frame, one lost and one repeated, so that the frame keeps its length.
    row("one packet lost, one repeated in a frame", {{uint64_t(L + 5), 30, false}, {uint64_t(L + 100), 30, true}});

    // The adapter's chip reports errors in its packets' status bytes (its FIFO overran, and a
    // packet's payload is gone): the lines stored are whole as ever, and the log tells of it.
    {
        DeviceWarnings log;
        clk.advance(2'000'000);
        a->lineErrors = {6, 1, 2};
        row("the chip reports errors and loses a packet", {{uint64_t(L + 100), 510, false}});
        EXPECT_TRUE(log.has("errors in 9 more packets (overrun 6, parity 1, framing 2)")) << log.lines.size();
        a->lineErrors = {};
    }

    // The counter wraps while the device skips seven cycles there: the shots after the gap are
    // stored, the skipped ones counted lost.
    restart();
    scope.shotCounter = 0x1000000 - uint32_t(4 * nslot);
    scope.onFrame = [this](uint32_t shot, std::vector<uint8_t>&) {
        if (shot == shot_mask) {
            scope.shotCounter += uint32_t(7 * nslot);
            scope.onFrame = nullptr;
        }
    };
    row("seven cycles skipped at the counter's wrap", {});
    EXPECT_EQ(t->Tarr->datarr.run_f, 7 * nslot);
    EXPECT_EQ(t->Tarr->datarr.run_z, (3 * 3 - 1) * nslot + 7 * nslot); // from the first line to the last

    // A whole frame from elsewhere (its mark, this slot's channel code, a count of its own)
    // before the first frame of a run: no line holds it, and the run's first line is the
    // device's first frame.
    restart();
    const std::vector<uint8_t> foreign = [&] {
        const uint32_t keep = scope.shotCounter;
        scope.shotCounter = 500000;
        auto f = scope.makeFrame(uint8_t(GetParam().codes[0]), false);
        scope.shotCounter = keep;
        return f;
    }();
    a->push(foreign.data(), foreign.size());
    const uint32_t firstShot = shot_count(scope.shotCounter);
    row("a foreign frame before the run's first", {});
    const auto& da = t->Tarr->datarr;
    ASSERT_GE(da.wpos, 1);
    EXPECT_EQ(uint32_t(da.lines[1].headrow.allz), shot_count(firstShot + uint32_t(nslot) - 1));
}

namespace {

std::vector<StreamConfig> streamConfigs()
{
    return {{100, {2}}, {100, {1, 3}}, {100, {2}, true}, {100, {1, 3}, true}, {500, {2}}, {500, {1, 3}}};
}

} // namespace

INSTANTIATE_TEST_SUITE_P(Configs, TreboStreamMatrix, ::testing::ValuesIn(streamConfigs()),
                         [](const ::testing::TestParamInfo<StreamConfig>& i) { return name(i.param); });

// The seam between two scan lines, as the CT and sound field scans run them (scan placement, a
// fetch at the end of the move, fetches until nothing waits, the ring set up again, the next
// line): what line 1 holds back at its end, or cut short, is settled in line 1 by the time its
// ring is set up again, so that every position of line 1 holds its shot or counts lost, position
// p of line 2 holds line 2's p-th shot and line 2 counts nothing lost. The same when the ring is
// set up right after the fetch at the end of the move, for lines that fetch read to their end;
// frames still waiting unread then are read by the fetches until nothing waits, which every scan
// runs before it sets its ring up.
TEST_F(TreboTest, AScanLinesLastFrameIsSettledBeforeTheNextLineBegins)
{
    using Edit = qx::ftdi::EmuEchoscope::StreamEdit;
    struct Case {
        const char* name;
        int shots;    // of line 1
        int skip;     // shots the device skips before line 1's last
        int cut;      // frame of line 1 that loses 64 bytes inside (-1: none)
        size_t after; // bytes after line 1's last frame, the rest of them not yet there
        int places;   // positions line 1 fills
        int lost;     // and of them counted lost
        bool unread;  // a frame of line 1 still waits unread after the fetch at the end of the move
    };
    const Case cases[] = {
        {"six shots", 6, 0, -1, 0, 6, 0, false},
        {"64 bytes lost inside the fifth frame", 6, 0, 4, 0, 6, 1, true},
        {"64 bytes lost inside the last frame", 6, 0, 5, 0, 6, 1, true},
        {"shots skipped before the last", 6, 3, -1, 0, 9, 3, false},
        {"a line of one shot", 1, 0, -1, 0, 1, 0, false},
        {"a line of one shot, 64 bytes lost inside it", 1, 0, 0, 0, 1, 1, false},
        {"bytes after the last frame still arriving", 6, 0, -1, 40, 6, 1, false},
    };
    setup(100, 1, 1, 1, 400);
    scope.logFrames = true;
    ASSERT_TRUE(t->start_adc(1)) << TTrebo::errstr(t->err());
    TRorerurr& r = *t->Tarr;
    r.scan_mode = true;
    r.scan_fak = 1.0f;
    const int L = frameBytes(false);
    const auto empty_queue = [&] {
        int guard = 0;
        do
            t->hole_Data(true);
        while (t->rb2 > 0 && ++guard < 100);
    };
    // Line 1 as it stands when its ring is about to be set up again.
    const Case* line1 = nullptr;
    uint32_t first1 = 0;
    const auto settle = r.before_init;
    r.before_init = [&] {
        settle();
        if (!line1)
            return;
        const Case& c = *line1;
        line1 = nullptr;
        EXPECT_EQ(r.scan_firstallz, int32_t(first1)) << "line 1";
        EXPECT_EQ(r.datarr.wpos + 1, c.places) << "line 1";
        EXPECT_EQ(r.datarr.run_f, c.lost) << "line 1";
        for (int p = 0; p <= r.datarr.wpos && p < c.places; ++p) {
            if (r.datarr.errors[size_t(p)] != 0)
                continue;
            SCOPED_TRACE("line 1 position " + std::to_string(p));
            ASSERT_TRUE(scope.sentFrames.count(first1 + uint32_t(p)));
            expectFrame(scope.sentFrames[first1 + uint32_t(p)], nullptr, r.datarr.lines[size_t(p)].data[1], 100);
        }
    };
    for (const bool drain : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (drain ? ", queue emptied" : ", ring set up at once"));
            if (!drain && c.unread)
                continue; // (no scan sets its ring up then)
            empty_queue();
            ASSERT_TRUE(r.init_arr1(&paraset));
            first1 = shot_count(scope.shotCounter);
            if (c.cut >= 0)
                scope.streamEdits = {Edit{scope.streamBytes + uint64_t(c.cut * L + 100), 64, false}};
            scope.trigger(c.shots - 1);
            scope.shotCounter += uint32_t(c.skip);
            scope.trigger(1);
            scope.streamEdits.clear();
            const std::vector<uint8_t> junk(c.after, 0x5A);
            a->push(junk.data(), junk.size());
            t->hole_Data(true); // the fetch at the end of the move
            if (drain)
                empty_queue();
            line1 = &c;
            ASSERT_TRUE(r.init_arr1(&paraset));
            EXPECT_EQ(line1, nullptr);

            const uint32_t first = shot_count(scope.shotCounter);
            scope.trigger(6);
            empty_queue();
            EXPECT_EQ(r.scan_firstallz, int32_t(first));
            ASSERT_EQ(r.datarr.wpos, 5);
            EXPECT_EQ(r.datarr.run_f, 0);
            for (int p = 0; p <= 5; ++p) {
                ASSERT_TRUE(scope.sentFrames.count(first + uint32_t(p)));
                expectFrame(scope.sentFrames[first + uint32_t(p)], nullptr, r.datarr.lines[size_t(p)].data[1], 100);
                EXPECT_EQ(r.datarr.errors[size_t(p)], 0) << "position " << p;
            }
        }
    }
    r.before_init = settle;
}

// Frames longer than the parameter block asked for (the device sends more samples) are not
// stored: every fetch reports its frames as short, as it does shorter ones, their shots count as
// lost, and the log says why.
TEST_F(TreboTest, FramesLongerThanAskedAreReportedAndCountedLost)
{
    setup(100, 1, 1, 1, 400);
    const auto& da = t->Tarr->datarr;
    for (const auto& [more, lost] : {std::pair{2, 24}, {8, 24}, {200, 24}}) { // samples per frame
        SCOPED_TRACE(std::to_string(more) + " samples more");
        DeviceWarnings log;
        ASSERT_TRUE(t->start_adc(1)) << TTrebo::errstr(t->err());
        scope.params.getanz = uint16_t(scope.params.getanz + more / 2);
        for (int i = 0; i < 8; ++i) {
            scope.trigger(3);
            EXPECT_EQ(t->hole_Data(true), 99) << "fetch " << i;
        }
        EXPECT_EQ(lines(), 0);
        EXPECT_EQ(da.run_f, lost);
        EXPECT_EQ(da.run_z, lost - 1);
        EXPECT_TRUE(log.has(std::to_string(2 * more) + " bytes longer than the parameter block asks for"));
    }
}
