// The serial link: open settings, byte reads and writes with their codes, the modem lines, the
// reset pulse and the CTS waits on the fake clock; and a table of bad adapters that must end
// every operation in an error code without hanging.
#include "emu_fixture.h"
#include "k_usbserial.h"

#include <functional>

using namespace qx::ftdi;

namespace {

// Echoes every byte.
struct Echo : EmuDeviceModel {
    void onWrite(EmuChannel& ch, const uint8_t* d, size_t n) override { ch.push(d, n); }
};

// A controller whose ready line follows RTS: held in reset (CTS bit set, read as LOW) while
// RTS is clear, ready (bit clear, HIGH) once RTS is set again.
struct ResetByRts : EmuDeviceModel {
    void onWrite(EmuChannel&, const uint8_t*, size_t) override {}
    void onRts(EmuChannel& ch, bool set) override { ch.setCts(!set); }
};

struct SerialTest : EmuTest {
    EmuChannel* ch = nullptr;
    void SetUp() override
    {
        emu.addDevice("AB01", "RORERU");
        ch = &emu.addDevice("SC07", "VQCT scanner");
    }
};

} // namespace

TEST_F(SerialTest, OpenSetsTheLine)
{
    Tusbserial s(nullptr, "VQCT");
    EXPECT_EQ(s.fRTS, Zustand::HIGH);
    ASSERT_TRUE(s.open());
    EXPECT_EQ(s.err(), 0);
    EXPECT_EQ(ch->baud, 115200u);
    EXPECT_EQ(ch->dataBits, 8);
    EXPECT_EQ(ch->stopBits, 0);
    EXPECT_EQ(ch->parity, 0);
    EXPECT_EQ(ch->readTimeoutMs, 400u);
    EXPECT_EQ(ch->latency, 2);
    EXPECT_EQ(callsOf(*ch, "FT_SetDataCharacteristics").size(), 1u);
    EXPECT_EQ(ch->calls.back(), "FT_SetBaudRate");

    // A derived link's own settings; a refused baud rate fails the open.
    s.close();
    s.FT_Current_Baud = 1152000;
    ASSERT_TRUE(s.open());
    EXPECT_EQ(ch->baud, 1152000u);
    s.close();
    ch->failCall("FT_SetBaudRate", FT_INVALID_BAUD_RATE, 1);
    EXPECT_FALSE(s.open());
    EXPECT_EQ(s.err(), 7);
    // Without an adapter: 200.
    Tusbserial none(nullptr, "NOPE");
    none.use_fallback = false;
    EXPECT_FALSE(none.open());
    EXPECT_EQ(none.err(), usb_err::no_adapter_info);
}

TEST_F(SerialTest, Readbyte)
{
    Tusbserial s(nullptr, "VQCT");
    ASSERT_TRUE(s.open());
    uint8_t erg = 0xEE;

    ch->push({0x5A});
    EXPECT_TRUE(s.Readbyte(erg));
    EXPECT_EQ(erg, 0x5A);
    EXPECT_EQ(s.err(), 0);

    // Silence: the read time-out passes, -1, erg unchanged.
    int64_t t0 = clk.peek();
    EXPECT_FALSE(s.Readbyte(erg));
    EXPECT_EQ(s.err(), -1);
    EXPECT_EQ(erg, 0x5A);
    EXPECT_EQ(elapsedSince(t0), 400000);

    // A failing driver call keeps its status.
    ch->push({0x11});
    ch->failCall("FT_Read", FT_IO_ERROR, 1);
    EXPECT_FALSE(s.Readbyte(erg));
    EXPECT_EQ(s.err(), 4);
    EXPECT_EQ(erg, 0x5A);
}

TEST_F(SerialTest, Readdata)
{
    Tusbserial s(nullptr, "VQCT");
    ASSERT_TRUE(s.open());
    EXPECT_EQ(s.Readdata(0), s.FT_In_Buffer.data());

    ch->push({1, 2, 3});
    uint8_t* p = s.Readdata(3);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[0], 1);
    EXPECT_EQ(p[2], 3);
    EXPECT_EQ(p[3], 0);

    ch->push({4, 5});
    EXPECT_EQ(s.Readdata(3), nullptr);
    EXPECT_EQ(s.err(), 0);

    ch->push({4, 5, 6});
    ch->failCall("FT_Read", FT_IO_ERROR, 1);
    EXPECT_EQ(s.Readdata(3), nullptr);
    EXPECT_EQ(s.err(), 4);
}

TEST_F(SerialTest, WritebyteChecksTheEcho)
{
    Echo echo; // models outlive the link, which still talks to them when it closes
    struct Wrong : EmuDeviceModel {
        void onWrite(EmuChannel& c, const uint8_t* d, size_t) override { c.push({uint8_t(d[0] + 1)}); }
    } wrong;
    Tusbserial s(nullptr, "VQCT");
    ASSERT_TRUE(s.open());
    ch->model = &echo;

    // A stale byte in the receive queue is purged first.
    ch->push({0x99});
    EXPECT_TRUE(s.Writebyte(0x37));
    EXPECT_EQ(s.err(), 0);
    EXPECT_EQ(ch->written.back(), 0x37);
    auto purges = callsOf(*ch, "FT_Purge");
    EXPECT_EQ(purges.back(), "FT_Purge 1");

    // No answer, although the buffer still holds the byte from before.
    ch->model = nullptr;
    s.FT_In_Buffer[0] = 0x37;
    EXPECT_FALSE(s.Writebyte(0x37));

    // A wrong answer.
    ch->model = &wrong;
    EXPECT_FALSE(s.Writebyte(0x37));

    // Nothing went out: no read follows.
    ch->model = &echo;
    ch->writeLimit = 0;
    int reads = ch->count("FT_Read");
    EXPECT_FALSE(s.Writebyte(0x37));
    EXPECT_EQ(ch->count("FT_Read"), reads);
    ch->writeLimit = -1;
    ch->failCall("FT_Write", FT_IO_ERROR, 1);
    EXPECT_FALSE(s.Writebyte(0x37));
    EXPECT_EQ(s.err(), 4);
}

TEST_F(SerialTest, ModemLines)
{
    Tusbserial s(nullptr, "VQCT");
    ASSERT_TRUE(s.open());
    ch->modemStatus = 0x10;
    EXPECT_EQ(s.getCTS(), Zustand::LOW);
    EXPECT_EQ(s.CTS(), Zustand::LOW);
    ch->modemStatus = 0xEF;
    EXPECT_EQ(s.getCTS(), Zustand::HIGH);
    ch->failCall("FT_GetModemStatus", FT_IO_ERROR, 1);
    EXPECT_EQ(s.getCTS(), Zustand::NONE);

    s.setRTS(Zustand::LOW);
    EXPECT_FALSE(ch->rts);
    EXPECT_EQ(s.fRTS, Zustand::LOW);
    s.setRTS(Zustand::HIGH);
    EXPECT_TRUE(ch->rts);
    EXPECT_EQ(s.fRTS, Zustand::HIGH);
    ch->failCall("FT_ClrRts", FT_IO_ERROR, 1);
    s.setRTS(Zustand::LOW);
    EXPECT_EQ(s.fRTS, Zustand::NONE);
}

TEST_F(SerialTest, ClearReceivefifoClearsBothQueues)
{
    Tusbserial s(nullptr, "VQCT");
    ASSERT_TRUE(s.open());
    ch->holdTransmit = true;
    ch->push({1, 2});
    s.FT_Out_Buffer[0] = 7;
    ASSERT_EQ(s.Write_USB_Device_Buffer(1), 1);
    EXPECT_TRUE(s.clearReceivefifo());
    EXPECT_TRUE(ch->rx.empty());
    EXPECT_TRUE(ch->tx.empty());
    ch->failCall("FT_Purge", FT_IO_ERROR, 1);
    EXPECT_FALSE(s.clearReceivefifo());
    EXPECT_EQ(s.err(), 4);
}

TEST_F(SerialTest, ResetPulseOrderAndReadyLine)
{
    ResetByRts mc;
    Tusbserial s(nullptr, "VQCT");
    ASSERT_TRUE(s.open());
    ch->model = &mc;
    ch->setCts(true); // busy: LOW
    ch->calls.clear();
    int64_t t0 = clk.peek();
    EXPECT_TRUE(s.MC_reset());
    std::vector<std::string> rts;
    for (const auto& c : ch->calls)
        if (c == "FT_SetRts" || c == "FT_ClrRts")
            rts.push_back(c);
    EXPECT_EQ(rts, (std::vector<std::string>{"FT_SetRts", "FT_ClrRts", "FT_SetRts"}));
    EXPECT_EQ(s.fRTS, Zustand::HIGH);
    EXPECT_LT(elapsedSince(t0), 1000);

    // RTS fails at the first set: false, and no wait for CTS follows.
    ch->failCall("FT_SetRts", FT_IO_ERROR, 1);
    ch->setCts(true);
    ch->calls.clear();
    EXPECT_FALSE(s.MC_reset());
    EXPECT_EQ(s.fRTS, Zustand::NONE);
    EXPECT_EQ(ch->count("FT_ClrRts"), 0);
    EXPECT_EQ(ch->count("FT_GetModemStatus"), 1); // only the wait for LOW before the pulse
}

TEST_F(SerialTest, CtsWaitsEndAfterOneSecond)
{
    Tusbserial s(nullptr, "VQCT");
    ASSERT_TRUE(s.open());
    ch->setCts(true); // stays LOW
    int64_t t0 = clk.peek();
    EXPECT_FALSE(s.wait_for_CTS_HIGH());
    EXPECT_GE(elapsedSince(t0), 1000000);
    EXPECT_LT(elapsedSince(t0), 1001000);
    EXPECT_TRUE(s.wait_for_CTS_LOW());

    // The controller never gets ready: the reset pulse ends with false after the limit.
    ch->model = nullptr;
    t0 = clk.peek();
    EXPECT_FALSE(s.MC_reset());
    EXPECT_LT(elapsedSince(t0), 1001000);

    // A line that cannot be read: one reopen, then the wait runs out.
    ch->failCall("FT_GetModemStatus", FT_IO_ERROR);
    int opens = ch->opens;
    t0 = clk.peek();
    EXPECT_FALSE(s.wait_for_CTS_LOW());
    EXPECT_GE(elapsedSince(t0), 1000000);
    EXPECT_LE(ch->opens - opens, 1);
}

TEST_F(SerialTest, ReopenAfterAnError)
{
    Tusbserial s(nullptr, "VQCT");
    ASSERT_TRUE(s.open());
    int opens = ch->opens;
    EXPECT_TRUE(s.reopen()); // open and fine: no new open
    EXPECT_EQ(ch->opens, opens);
    uint8_t b;
    EXPECT_FALSE(s.Readbyte(b)); // ferr -1
    EXPECT_TRUE(s.reopen());
    EXPECT_EQ(ch->opens, opens + 1);
    EXPECT_EQ(s.err(), 0);
}

// Nothing a scripted adapter does crashes or hangs the link; each case ends in an error code.
TEST_F(SerialTest, BadAdaptersEndInErrorCodes)
{
    struct Garbage : EmuDeviceModel {
        void onWrite(EmuChannel& c, const uint8_t*, size_t) override { c.push({0xFF, 0x00, 0xA5}); }
        void onTick(EmuChannel& c, int64_t) override { c.modemStatus ^= 0xFFFFFFFF; }
    };
    struct Case {
        const char* name;
        std::function<void(EmuFtdi&, EmuChannel&)> setup;
        bool opens;
    };
    static Garbage garbage;
    Case cases[] = {
        {"silence", [](EmuFtdi&, EmuChannel&) {}, true},
        {"garbage", [](EmuFtdi&, EmuChannel& c) { c.model = &garbage; }, true},
        {"short reads",
         [](EmuFtdi&, EmuChannel& c) {
             c.readChunk = 1;
             c.model = &garbage;
         },
         true},
        {"short writes", [](EmuFtdi&, EmuChannel& c) { c.writeLimit = 0; }, true},
        {"every read fails", [](EmuFtdi&, EmuChannel& c) { c.failCall("FT_Read", FT_IO_ERROR); }, true},
        {"every write fails", [](EmuFtdi&, EmuChannel& c) { c.failCall("FT_Write", FT_FAILED_TO_WRITE_DEVICE); }, true},
        {"modem status fails", [](EmuFtdi&, EmuChannel& c) { c.failCall("FT_GetModemStatus", FT_IO_ERROR); }, true},
        {"open fails", [](EmuFtdi&, EmuChannel& c) { c.failCall("FT_Open", FT_DEVICE_NOT_OPENED); }, false},
        {"detail fails", [](EmuFtdi&, EmuChannel& c) { c.detailStatus = FT_IO_ERROR; }, false},
        {"list fails", [](EmuFtdi& e, EmuChannel&) { e.failCall("FT_CreateDeviceInfoList", FT_IO_ERROR); }, true},
        {"count fails", [](EmuFtdi& e, EmuChannel&) { e.failCall("FT_ListDevicesCount", FT_IO_ERROR); }, false},
        {"unknown type", [](EmuFtdi&, EmuChannel& c) { c.type = FT_DEVICE_UNKNOWN; }, true},
        {"opened elsewhere", [](EmuFtdi&, EmuChannel& c) { c.openedElsewhere = true; }, false},
        {"long texts",
         [](EmuFtdi&, EmuChannel& c) {
             c.serial = std::string(300, 'V');
             c.description = std::string(300, '\xff');
         },
         false},
    };
    for (const auto& c : cases) {
        emu.clearDevices();
        emu.clearFaults();
        EmuChannel& other = emu.addDevice("AB01", "RORERU");
        EmuChannel& sc = emu.addDevice("SC07", "VQCT scanner");
        (void)other;
        sc.readTimeoutMs = 0;
        c.setup(emu, sc);
        Tusbserial s(nullptr, "VQCT");
        s.use_fallback = false;
        s.ReadTimeOut = 1000;
        int64_t t0 = clk.peek();
        bool opened = s.open();
        EXPECT_EQ(opened, c.opens) << c.name;
        if (!opened) {
            EXPECT_NE(s.err(), 0) << c.name;
        }
        uint8_t b = 0x42;
        // The echo check fails in every case: nothing answers with the byte sent.
        EXPECT_FALSE(s.Writebyte(0x42)) << c.name;
        bool got = s.Readbyte(b);
        EXPECT_TRUE(got || s.err() != 0) << c.name;
        // Nothing sends 16 bytes in one piece.
        EXPECT_EQ(s.Readdata(16), nullptr) << c.name;
        s.MC_reset();
        s.reopen();
        (void)s.get_isopen();
        // Bounded: a few read time-outs and CTS waits, not more.
        EXPECT_LT(elapsedSince(t0), 20000000) << c.name;
    }
}
