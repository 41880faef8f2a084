// Fault matrix of the echoscope's acquisition, judged by what a user keeps: after every fault
// on the data channel (stray bytes, garbage, a frame cut to every length, silence, a wrong
// channel code, the adapter pulled and plugged in again), every line stored equals, header and
// samples, a frame the emulated echoscope sent, and every frame from the one after the fault
// on (one cycle later where the fault spoiled a frame) is stored. Each fault runs in a live
// session after the others, in both device modes, with every channel code, one and two slots,
// and with the device's own header values as well as header values made of bytes 1 (which
// look like the frame's sync mark a few bytes early). Each fetch ends within its read
// time-outs on the fake clock.
#include "trebo_fixture.h"

#include <functional>
#include <map>
#include <ostream>
#include <set>
#include <string>

using qx::ftdi::bitReverse;

namespace {

struct Config {
    uint8_t mode;          // 1 synchronous stream (external trigger), 2 asynchronous shots
    std::vector<int> codes; // channel code per slot
    bool ones;             // header values made of bytes 1
};

std::string name(const Config& c)
{
    std::string s = c.mode == 1 ? "Sync" : "Async";
    for (int code : c.codes)
        s += "Ch" + std::to_string(code);
    return s + (c.ones ? "HeaderOfOnes" : "");
}

void PrintTo(const Config& c, std::ostream* os) { *os << name(c); }

// The slot's decoded header and samples against the frame's own bytes.
void expectFrame(const std::vector<uint8_t>& f, const r_headrow* row, const Arrsingle& data, int danz)
{
    if (row) {
        EXPECT_EQ(row->allz, float(f[0] + f[4] * 256 + f[8] * 65536));
        EXPECT_EQ(row->leerz, float(f[12] + f[16] * 256));
        EXPECT_EQ(row->rt, float(f[20] & 3));
        EXPECT_EQ(row->ioutput, float((f[20] >> 2) & 7));
        EXPECT_EQ(row->igain, float((f[20] >> 5) & 7));
        EXPECT_EQ(row->adc1, float(f[24] + f[28] * 256));
        EXPECT_EQ(row->adc2, float(f[32] + f[36] * 256));
        EXPECT_EQ(row->ss, float(f[48]));
        EXPECT_EQ(row->reserve[6], float(f[52] & 7));
    }
    int bad = 0;
    for (int i = 0; i < danz; ++i) {
        const int raw = bitReverse(f[size_t(64 + 2 * i)]) + (bitReverse(f[size_t(65 + 2 * i)]) & 0x3F) * 256;
        if (data[size_t(i)] != float(raw) / 8192.0f - 1.0f && ++bad <= 3)
            ADD_FAILURE() << "sample " << i;
    }
}

} // namespace

struct TreboFaultMatrix : TreboTest, ::testing::WithParamInterface<Config> {
    static constexpr int kDanz = 100; // 268-byte frames: every cut length is run
    int nslot = 1;
    int checked = 0;   // ring position verified last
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
                const uint32_t last = uint32_t(scope.shotCounter - 1) & 0xFFFFFF;
                for (int j = 1; j <= nslot; ++j) {
                    const uint32_t shot = (last - uint32_t(nslot - j)) & 0xFFFFFF;
                    ASSERT_TRUE(scope.sentFrames.count(shot));
                    expectFrame(scope.sentFrames[shot], nullptr, line.data[j], kDanz);
                    stored.insert(shot);
                }
                continue;
            }
            for (int j = 1; j <= nslot; ++j) {
                const uint32_t shot = (allz - uint32_t(nslot - j)) & 0xFFFFFF;
                ASSERT_TRUE(scope.sentFrames.count(shot)) << "line " << checked << " shot " << shot;
                const auto& f = scope.sentFrames[shot];
                EXPECT_EQ(f[52] & 7, GetParam().codes[size_t(j - 1)]) << "slot " << j;
                expectFrame(f, j == nslot ? &line.headrow : nullptr, line.data[j], kDanz);
                stored.insert(shot);
            }
        }
    }

    // A fault strikes; then fetches go on. Every frame sent from the fault on, but for
    // `lostCycles` cycles, ends up stored, and no line stored holds anything else.
    void run(const std::string& what, const std::function<void()>& strike, int lostCycles, int fetches = 4)
    {
        SCOPED_TRACE(what);
        const uint32_t first = scope.shotCounter & 0xFFFFFF;
        strike();
        for (int i = 0; i < fetches; ++i) {
            fetch();
            verifyNewLines();
        }
        const uint32_t end = scope.shotCounter & 0xFFFFFF;
        for (uint32_t s = first + uint32_t(lostCycles * nslot); s != end; s = (s + 1) & 0xFFFFFF) {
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
    run("good", [] {}, 0);

    for (int k : {1, 2, 3, 4, 5, 7, 11, 20, 55, 59, 60, 63, 64, 100, L - 64, L - 1, L, L + 7})
        run("stray bytes " + std::to_string(k), [&] { scope.strayBytes = k; }, 0);
    for (int n : {1, 62, 63, L / 2, L, 3 * L + 5})
        run("garbage " + std::to_string(n), [&] { junk(size_t(n)); }, 0);
    for (int c = 1; c < L; ++c)
        run("frame cut to " + std::to_string(c) + " bytes", [&] { scope.shortFrames = 1, scope.shortLength = c; }, 1);
    run("wrong channel code", [&] { scope.wrongChannel = 1; }, 1);
    run("silence", [&] { scope.frameSilent = true; }, 0, 2);
    scope.frameSilent = false;
    run("sound again", [] {}, 0);

    // Pulled out: fetches fail in time and store nothing; plugged in again, the program's
    // restart of the acquisition brings the stream back.
    {
        SCOPED_TRACE("unplugged");
        emu.removeDevice(1);
        emu.removeDevice(0);
        const int before = lines();
        for (int i = 0; i < 2; ++i)
            EXPECT_LE(fetch(false), 0); // (the model still points at the removed channels)
        EXPECT_EQ(lines(), before);
        std::tie(a, b) = scope.install(emu);
        scope.state = qx::ftdi::EmuEchoscope::State::loop;
        t->stop_adc();
        ASSERT_TRUE(t->start_adc(GetParam().mode)) << TTrebo::errstr(t->err());
        checked = t->Tarr->datarr.wpos; // the ring starts afresh
    }
    run("plugged in again", [] {}, 0);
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
    return v;
}

} // namespace

INSTANTIATE_TEST_SUITE_P(Configs, TreboFaultMatrix, ::testing::ValuesIn(configs()),
                         [](const ::testing::TestParamInfo<Config>& i) { return name(i.param); });
