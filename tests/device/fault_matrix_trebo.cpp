// Fault matrix of the echoscope's acquisition, in both device modes (synchronous stream on an
// external trigger, asynchronous shots on request): a fault that strikes a running acquisition
// ends its fetch within the read time-outs (fake clock) with the result and error the object
// gives, stores no line made of it, and the next fetches bring good lines again once the device
// behaves. The single-fault cases of the synchronous stream are in trebo_frame_test.cpp; this
// table runs each fault in both modes and proves the recovery.
#include "trebo_fixture.h"

#include <functional>
#include <ostream>
#include <string>

namespace {

struct TreboFault {
    const char* name;
    uint8_t mode; // 1 synchronous, 2 asynchronous
    std::function<void(TreboTest&)> strike;
    std::function<void(TreboTest&)> heal;
    int shots;            // frames triggered for the faulty fetch (synchronous mode; none
                          // from an adapter that is gone)
    int32_t result;       // of the faulty fetch
    bool stores;          // the faulty fetch stores a line
    int64_t boundMicros;  // fake time the faulty fetch may take
    int32_t err;          // t->err() after the faulty fetch
    int fetchesToRecover; // fetches after the heal until a good line (1: at once)
};

void nothing(TreboTest&) {}

void unplug(TreboTest& f)
{
    f.emu.removeDevice(1);
    f.emu.removeDevice(0);
}

// Plugged in again; the program stops and starts the acquisition (its reaction to a failed
// fetch), which has to work on the new adapter.
void replug(TreboTest& f)
{
    std::tie(f.a, f.b) = f.scope.install(f.emu);
    f.scope.state = qx::ftdi::EmuEchoscope::State::loop;
    const int64_t t0 = f.clk.peek();
    f.t->stop_adc();
    EXPECT_LT(f.elapsedSince(t0), 60'000'000);
    ASSERT_TRUE(f.t->start_adc(f.t->ladcmode)) << TTrebo::errstr(f.t->err());
}

void junk(TreboTest& f)
{
    std::vector<uint8_t> j(1068);
    for (size_t i = 0; i < j.size(); ++i)
        j[i] = uint8_t(i * 37 + 11);
    f.a->push(j.data(), j.size());
}

// Read time-outs: 100 ms in the synchronous stream, 500 ms in the asynchronous mode, where a
// command echo that does not come waits one more; 20 ms of slack for the emulated bytes.
constexpr int64_t kSync = 100'000 + 20'000;
constexpr int64_t kAsync = 500'000 + 20'000;
constexpr int64_t kAsyncNoEcho = 2 * 500'000 + 20'000;

const TreboFault kFaults[] = {
    {"StrayBytesSync", 1, [](TreboTest& f) { f.scope.strayBytes = 3; }, nothing, 1, 498, true, kSync, 0, 1},
    {"StrayBytesAsync", 2, [](TreboTest& f) { f.scope.strayBytes = 3; }, nothing, 1, 500, true, kAsync, 0, 1},
    {"GarbageInsteadOfAFrameSync", 1, junk, nothing, 0, -1, false, kSync, 0, 1},
    {"GarbageInsteadOfAFrameAsync", 2, junk, nothing, 1, -1, false, kAsync, 0, 1},
    {"WrongChannelSync", 1, [](TreboTest& f) { f.scope.wrongChannel = 1; }, nothing, 2, 500, true, kSync, 0, 1},
    {"WrongChannelAsync", 2, [](TreboTest& f) { f.scope.wrongChannel = 1; }, nothing, 1, -1, true, kAsync, 0, 1},
    {"ShortFrameSync", 1, [](TreboTest& f) { f.scope.shortFrames = 1; }, nothing, 1, -1, false, kSync, 0, 1},
    {"ShortFrameAsync", 2, [](TreboTest& f) { f.scope.shortFrames = 1; }, nothing, 1, -1, false, kAsync, 0, 1},
    // Cut by fewer bytes than a header: in the stream the cut frame is taken with the first
    // bytes of the next one, whose start the following reads then miss, and the decoder has to
    // find the frames again; alone, the short read must not wait for bytes that never come.
    {"FrameCutAtItsEndSync", 1, [](TreboTest& f) { f.scope.shortFrames = 1, f.scope.shortLength = 1060; },
     nothing, 2, 500, true, kSync, 0, 2},
    {"FrameCutAtItsEndAsync", 2, [](TreboTest& f) { f.scope.shortFrames = 1, f.scope.shortLength = 1061; },
     nothing, 1, 496, true, kAsync, 0, 1},
    {"SilentFrameSourceSync", 1, [](TreboTest& f) { f.scope.frameSilent = true; },
     [](TreboTest& f) { f.scope.frameSilent = false; }, 1, -1, false, kSync, 0, 1},
    {"SilentFrameSourceAsync", 2, [](TreboTest& f) { f.scope.frameSilent = true; },
     [](TreboTest& f) { f.scope.frameSilent = false; }, 1, -1, false, kAsync, 0, 1},
    {"ControllerHungSync", 1, [](TreboTest& f) { f.scope.hung = true; },
     [](TreboTest& f) { f.scope.hung = false; }, 1, -1, false, kSync, 0, 1},
    {"ControllerHungAsync", 2, [](TreboTest& f) { f.scope.hung = true; },
     [](TreboTest& f) { f.scope.hung = false; }, 1, -1, false, kAsyncNoEcho, 111, 1},
    {"AdapterUnpluggedSync", 1, unplug, replug, 0, -1, false, 10'000, 0, 1},
    {"AdapterUnpluggedAsync", 2, unplug, replug, 0, -1, false, 10'000, 111, 1},
};

void PrintTo(const TreboFault& f, std::ostream* os) { *os << f.name; }

} // namespace

struct TreboFaultMatrix : TreboTest, ::testing::WithParamInterface<TreboFault> {
    // Frames for one fetch: triggered shots in the synchronous stream; the asynchronous fetch
    // requests its own.
    void shots(int n)
    {
        if (GetParam().mode == 1 && n > 0) // the model keeps a removed adapter's channel
            scope.trigger(n);
    }
};

TEST_P(TreboFaultMatrix, FetchEndsInTimeStoresNothingBadAndRecovers)
{
    const TreboFault& f = GetParam();
    setup(500, 1, f.mode == 1 ? 1 : 0);
    ASSERT_TRUE(t->start_adc(f.mode));
    shots(1);
    ASSERT_EQ(t->hole_Data(false), 500);
    ASSERT_EQ(lines(), 1);

    f.strike(*this);
    shots(f.shots);
    const int64_t t0 = clk.peek();
    EXPECT_EQ(t->hole_Data(false), f.result);
    EXPECT_LE(elapsedSince(t0), f.boundMicros);
    EXPECT_EQ(t->err(), f.err) << TTrebo::errstr(t->err());
    EXPECT_EQ(lines(), f.stores ? 2 : 1);
    if (f.result > 0) {
        EXPECT_EQ(paraset.rzeile.headrow.reserve[6], 2); // the line holds the slot's own channel
    }

    f.heal(*this);
    if (HasFailure())
        return;
    const int before = lines();
    int fetches = 0;
    int32_t r = -1;
    while (r != 500 && fetches < 5) {
        shots(1);
        r = t->hole_Data(false);
        ++fetches;
    }
    EXPECT_EQ(r, 500);
    EXPECT_LE(fetches, f.fetchesToRecover);
    EXPECT_EQ(lines(), before + 1);
    EXPECT_EQ(paraset.rzeile.headrow.reserve[6], 2);
    EXPECT_TRUE(t->running());

    // And the acquisition stops cleanly, the controller back in its idle loop.
    t->stop_adc();
    EXPECT_EQ(t->err(), 0) << TTrebo::errstr(t->err());
    EXPECT_EQ(t->MCstatus, mcloop);
}

INSTANTIATE_TEST_SUITE_P(Faults, TreboFaultMatrix, ::testing::ValuesIn(kFaults),
                         [](const ::testing::TestParamInfo<TreboFault>& i) { return std::string(i.param.name); });
