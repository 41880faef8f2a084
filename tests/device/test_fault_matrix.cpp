// Fault matrix of the serial link and the adapter lookup on the emulated adapter: a fault that
// strikes an open link mid-session ends every operation in its error code within the stated
// time-outs (fake clock), and once the device answers again the answer read is the device's
// answer to the request just made (each answer carries its own number, so an older or late one
// cannot pass for it). The faults of a link that never opened are in test_usbserial.cpp.
#include "emu_fixture.h"
#include "k_usbserial.h"

#include <cstring>
#include <functional>

using namespace qx::ftdi;

namespace {

// Number of the last answer any controller gave.
uint8_t g_answers = 0;

// The answer to "?": "K", its number, CR LF.
std::vector<uint8_t> nextAnswer() { return {'K', ++g_answers, '\r', '\n'}; }

// A controller: echoes every byte, answers "?" with the next answer; ready (CTS clear, HIGH).
struct Controller : EmuDeviceModel {
    void onWrite(EmuChannel& ch, const uint8_t* d, size_t n) override
    {
        for (size_t i = 0; i < n; ++i) {
            ch.push(&d[i], 1);
            if (d[i] == '?') {
                const auto a = nextAnswer();
                ch.push(a.data(), a.size());
            }
        }
    }
};

// Answers with bytes that are never the echo.
struct Garbage : EmuDeviceModel {
    void onWrite(EmuChannel& ch, const uint8_t*, size_t) override { ch.push({0xFF, 0x00, 0xA5}); }
};

// Answers as the controller does, but 2 s late.
struct Late : EmuDeviceModel {
    std::vector<uint8_t> due;
    int64_t at = 0;
    void onWrite(EmuChannel&, const uint8_t* d, size_t n) override
    {
        for (size_t i = 0; i < n; ++i) {
            due.push_back(d[i]);
            if (d[i] == '?') {
                const auto a = nextAnswer();
                due.insert(due.end(), a.begin(), a.end());
            }
        }
        at = qx::nowMicros() + 2000000;
    }
    void onTick(EmuChannel& ch, int64_t now) override
    {
        if (!due.empty() && now >= at) {
            ch.push(due.data(), due.size());
            due.clear();
        }
    }
};

// Pulled out while a read waits: the adapter leaves the list 100 ms into the next read.
struct Unplugged : EmuDeviceModel {
    EmuFtdi* emu = nullptr;
    int64_t at = -1;
    void onWrite(EmuChannel&, const uint8_t*, size_t) override { at = qx::nowMicros() + 100000; }
    void onTick(EmuChannel& ch, int64_t now) override
    {
        if (at >= 0 && now >= at) {
            for (size_t i = 0; i < emu->deviceCount(); ++i)
                if (&emu->channel(i) == &ch) {
                    emu->removeDevice(i); // ch is gone from here on
                    return;
                }
        }
    }
};

constexpr int64_t kReadLimit = 400000; // the link's read time-out
constexpr int64_t kSlack = 10000;      // a few polling steps

struct FaultMatrix : EmuTest {
    Controller controller;
    EmuChannel* ch = nullptr;

    EmuChannel& plugIn()
    {
        ch = &emu.addDevice("SC07", "VQCT scanner");
        ch->model = &controller;
        return *ch;
    }
    void SetUp() override
    {
        emu.addDevice("AB01", "RORERU");
        plugIn();
    }

    // Whether a holds the answer the controller gave last.
    static bool latest(const uint8_t* a)
    {
        return a && a[0] == 'K' && a[1] == g_answers && a[2] == '\r' && a[3] == '\n';
    }
    // The command "?" and its four-byte answer, the one to this command.
    static bool exchange(Tusbserial& s)
    {
        if (!s.Writebyte('?'))
            return false;
        const uint8_t* a = s.Readdata(4);
        return latest(a) && s.err() == 0;
    }
};

} // namespace

TEST_F(FaultMatrix, EveryFaultEndsInItsCodeInTimeAndTheLinkRecovers)
{
    static Garbage garbage;
    static Late late;
    static Unplugged unplugged;
    struct Case {
        const char* name;
        std::function<void(FaultMatrix&)> strike; // on the open link's channel
        std::function<void(FaultMatrix&)> heal;   // the device answers again
        bool writeOk;                             // Writebyte('?')
        int32_t writeErr;
        bool answerOk;   // Readdata(4) then brings the answer
        int32_t readErr; // Readbyte afterwards
        bool ctsOk;      // wait_for_CTS_HIGH
    };
    const auto restore = [](FaultMatrix& f) {
        f.ch->model = &f.controller;
        f.ch->silent = false;
        f.ch->readChunk = 0;
        f.ch->clearFaults();
    };
    const auto replug = [](FaultMatrix& f) {
        f.emu.addDevice("EF03", "other adapter"); // it comes back further down the list
        f.plugIn();
    };
    const Case cases[] = {
        {"silence", [](FaultMatrix& f) { f.ch->silent = true; }, restore, false, 0, false, -1, true},
        {"garbage bytes", [](FaultMatrix& f) { f.ch->model = &garbage; }, restore, false, 0, false, -1, true},
        {"short reads", [](FaultMatrix& f) { f.ch->readChunk = 1; }, restore, true, 0, false, 0, true},
        {"late answers", [](FaultMatrix& f) { f.ch->model = &late; }, restore, false, 0, false, -1, true},
        {"reads fail", [](FaultMatrix& f) { f.ch->failCall("FT_Read", FT_IO_ERROR); }, restore, false, FT_IO_ERROR,
         false, FT_IO_ERROR, true},
        {"writes fail", [](FaultMatrix& f) { f.ch->failCall("FT_Write", FT_FAILED_TO_WRITE_DEVICE); }, restore, false,
         FT_FAILED_TO_WRITE_DEVICE, false, -1, true},
        {"modem status fails", [](FaultMatrix& f) { f.ch->failCall("FT_GetModemStatus", FT_IO_ERROR); }, restore, true,
         0, true, -1, false},
        {"unplugged", [](FaultMatrix& f) { f.emu.removeDevice(1); }, replug, false, FT_INVALID_HANDLE, false,
         FT_INVALID_HANDLE, false},
    };
    for (const Case& c : cases) {
        emu.clearDevices();
        emu.clearFaults();
        SetUp();
        late.due.clear();
        Tusbserial s(nullptr, "VQCT");
        s.use_fallback = false;
        ASSERT_TRUE(s.open()) << c.name;
        ASSERT_TRUE(exchange(s)) << c.name;

        c.strike(*this);
        int64_t t0 = clk.peek();
        EXPECT_EQ(s.Writebyte('?'), c.writeOk) << c.name;
        EXPECT_EQ(s.err(), c.writeErr) << c.name;
        EXPECT_LE(elapsedSince(t0), kReadLimit + kSlack) << c.name;

        t0 = clk.peek();
        const uint8_t* a = s.Readdata(4);
        EXPECT_EQ(latest(a), c.answerOk) << c.name;
        EXPECT_LE(elapsedSince(t0), kReadLimit + kSlack) << c.name;

        t0 = clk.peek();
        uint8_t b = 0x5A;
        const bool got = s.Readbyte(b);
        EXPECT_EQ(s.err(), c.readErr) << c.name;
        EXPECT_EQ(got, c.readErr == 0) << c.name;
        EXPECT_LE(elapsedSince(t0), kReadLimit + kSlack) << c.name;

        // The CTS wait ends after its second at the latest, one reopen included.
        t0 = clk.peek();
        EXPECT_EQ(s.wait_for_CTS_HIGH(), c.ctsOk) << c.name;
        EXPECT_LE(elapsedSince(t0), Tusbserial::kCtsWaitMicros + kReadLimit + kSlack) << c.name;

        c.heal(*this);
        EXPECT_TRUE(s.reopen()) << c.name;
        EXPECT_TRUE(exchange(s)) << c.name;
        EXPECT_EQ(s.err(), 0) << c.name;
        EXPECT_TRUE(s.wait_for_CTS_HIGH()) << c.name;
    }
}

// Pulled out during a read: the read ends then with an I/O error, every later call reports
// the lost handle, and the link is back once the adapter is.
TEST_F(FaultMatrix, AdapterPulledOutDuringAReadAndPluggedInAgain)
{
    Tusbserial s(nullptr, "VQCT");
    s.use_fallback = false;
    ASSERT_TRUE(s.open());
    Unplugged pull;
    pull.emu = &emu;
    ch->model = &pull;

    int64_t t0 = clk.peek();
    EXPECT_FALSE(s.Writebyte('?')); // the wait for the echo ends when the adapter goes
    EXPECT_EQ(s.err(), FT_IO_ERROR);
    EXPECT_LE(elapsedSince(t0), 100000 + kSlack);
    EXPECT_EQ(emu.deviceCount(), 1u);

    EXPECT_EQ(s.Readdata(4), nullptr);
    EXPECT_EQ(s.err(), FT_INVALID_HANDLE);
    uint8_t b = 0;
    EXPECT_FALSE(s.Readbyte(b));
    EXPECT_EQ(s.err(), FT_INVALID_HANDLE);
    EXPECT_EQ(s.getCTS(), Zustand::NONE);
    s.setRTS(Zustand::LOW);
    EXPECT_EQ(s.fRTS, Zustand::NONE);
    EXPECT_FALSE(s.MC_reset());

    // Not back yet: reopening finds no adapter and takes no other one.
    EXPECT_FALSE(s.reopen());
    EXPECT_EQ(s.err(), usb_err::no_adapter_info);
    EXPECT_FALSE(s.is_open());
    EXPECT_FALSE(emu.channel(0).isOpen());

    plugIn();
    EXPECT_TRUE(s.reopen());
    EXPECT_TRUE(exchange(s));
    EXPECT_EQ(ch->opens, 1);
    EXPECT_EQ(ch->baud, 115200u);
}

// The lookup of a plain adapter object: gone, it is not found (no adapter info) and nothing stays open;
// back at another place in the list, it is found and configured again.
TEST_F(FaultMatrix, LookupFollowsTheAdapterAwayAndBack)
{
    Tusb u;
    u.init("SC07"); // presence compares the serial number only
    u.use_fallback = false;
    ASSERT_TRUE(u.open());
    EXPECT_EQ(u.DeviceIndex, 1u);

    emu.removeDevice(1);
    EXPECT_FALSE(u.get_isopen());
    u.close();
    EXPECT_FALSE(u.is_open());
    const int64_t t0 = clk.peek();
    EXPECT_FALSE(u.open());
    EXPECT_EQ(u.err(), usb_err::no_adapter_info);
    EXPECT_EQ(elapsedSince(t0), 0);
    EXPECT_EQ(u.usb_info_string(), "no adapter info found");
    EXPECT_FALSE(emu.channel(0).isOpen());

    // A list that cannot be read for a moment: not found, then found.
    emu.addDevice("EF03", "other adapter");
    EmuChannel& back = plugIn();
    emu.failCall("FT_ListDevicesCount", FT_IO_ERROR, 3); // both lookups of one open
    EXPECT_FALSE(u.open());
    EXPECT_EQ(u.err(), usb_err::no_adapter_info);
    ASSERT_TRUE(u.open());
    EXPECT_EQ(u.DeviceIndex, 2u);
    EXPECT_TRUE(u.get_isopen());
    EXPECT_TRUE(back.isOpen());
    EXPECT_EQ(back.readTimeoutMs, 400u);
    EXPECT_EQ(back.latency, 2);
}
