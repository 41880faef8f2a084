// The FTDI driver layer: the emulated backend's list, queues, blocking reads on the fake clock,
// faults and device models; the libftdi1 backend on a machine without adapters.
#include "qx_clock.h"
#include "qx_ftdi.h"
#include "qx_ftdi_emu.h"
#include "qx_ftdi_libftdi.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

using namespace qx::ftdi;

namespace {

// Each test gets a fake clock and an emulated backend, both installed through scope objects;
// members are destroyed in reverse order, so each scope ends before the object it points at.
struct EmuFixture : ::testing::Test {
    qx::FakeClock clk;
    qx::ScopedClock sc{&clk};
    EmuFtdi emu;
    ScopedFtdiBackend sb{&emu};

    FT_HANDLE open(int i)
    {
        FT_HANDLE h = nullptr;
        EXPECT_EQ(FT_Open(i, &h), FT_OK);
        return h;
    }
};

// Answers every byte with its complement; streams one byte per millisecond while streaming.
struct EchoModel : EmuDeviceModel {
    bool streaming = false;
    // Fake time, in microseconds, of the next streamed byte; 0 means the stream has not started,
    // so the first tick schedules a byte for that very tick.
    int64_t next = 0;
    void onWrite(EmuChannel& ch, const uint8_t* d, size_t n) override
    {
        // Each byte is answered at once, so the reply is queued before any read: 0x0F comes back
        // as 0xF0.
        for (size_t i = 0; i < n; ++i)
            ch.push({uint8_t(~d[i])});
    }
    void onTick(EmuChannel& ch, int64_t now) override
    {
        if (!streaming)
            return;
        if (next == 0)
            next = now;
        // Catches up on every due byte: with the stream started at T, a tick at T+2500 pushes the
        // bytes due at T+1000 and T+2000 and leaves next at T+3000.
        while (next <= now) {
            ch.push({0x55});
            next += 1000;
        }
    }
};

} // namespace

TEST_F(EmuFixture, DualAdapterIsListedAsTwoEntries)
{
    emu.addDevice("S1", "single");
    // The dual adapter follows the single one, so its halves are entries 1 and 2, with A and B
    // appended.
    emu.addDualDevice("QX12", "Echo");
    DWORD n = 0;
    ASSERT_EQ(FT_CreateDeviceInfoList(&n), FT_OK);
    ASSERT_EQ(n, 3u);
    const char* serials[] = {"S1", "QX12A", "QX12B"};
    const char* descs[] = {"single", "Echo A", "Echo B"};
    for (DWORD i = 0; i < n; ++i) {
        // Non-zero starting values prove that the call overwrites the flags and the handle for a
        // device nobody opened.
        ULONG flags = 9, type = 0, id = 0;
        DWORD loc = 0;
        char sn[16], d[64];
        FT_HANDLE h = reinterpret_cast<FT_HANDLE>(1);
        ASSERT_EQ(FT_GetDeviceInfoDetail(i, &flags, &type, &id, &loc, sn, d, &h), FT_OK);
        EXPECT_STREQ(sn, serials[i]);
        EXPECT_STREQ(d, descs[i]);
        EXPECT_EQ(flags, 0u);
        EXPECT_EQ(h, nullptr);
    }
    EXPECT_EQ(FT_GetDeviceInfoDetail(3, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
              FT_DEVICE_NOT_FOUND);

    // The list call writes no more entries than the caller has room for.
    FT_DEVICE_LIST_INFO_NODE nodes[2];
    DWORD cap = 2;
    ASSERT_EQ(FT_GetDeviceInfoList(nodes, &cap), FT_OK);
    // The count reports all three devices although only two nodes fit.
    EXPECT_EQ(cap, 3u);
    EXPECT_STREQ(nodes[1].SerialNumber, "QX12A");

    // Opening entry 2 shows in its listing as the opened flag and the same handle, and a second
    // open of it is refused.
    FT_HANDLE h = open(2);
    ULONG flags = 0;
    FT_HANDLE lh = nullptr;
    ASSERT_EQ(FT_GetDeviceInfoDetail(2, &flags, nullptr, nullptr, nullptr, nullptr, nullptr, &lh), FT_OK);
    EXPECT_EQ(flags & FT_FLAGS_OPENED, 1u);
    EXPECT_EQ(lh, h);
    FT_HANDLE again = nullptr;
    EXPECT_EQ(FT_Open(2, &again), FT_DEVICE_NOT_OPENED);
}

TEST_F(EmuFixture, LongTextsAreCutToTheirFields)
{
    // A 40-byte serial and a 100-byte description, longer than the 16 and 64 byte fields.
    emu.addDevice(std::string(40, 'S'), std::string(100, 'D'));
    char sn[16], d[64];
    ASSERT_EQ(FT_GetDeviceInfoDetail(0, nullptr, nullptr, nullptr, nullptr, sn, d, nullptr), FT_OK);
    // A serial number fills its 16 bytes (no room for a terminator); a description ends in one.
    EXPECT_EQ(std::string(sn, sizeof sn), std::string(16, 'S'));
    // 63 characters plus the terminator fill the 64 bytes.
    EXPECT_EQ(std::strlen(d), 63u);
}

TEST_F(EmuFixture, ReadBlocksUntilCountOrTimeOutOnTheFakeClock)
{
    EmuChannel& ch = emu.addDevice("S", "D");
    FT_HANDLE h = open(0);
    // Both time-outs are in milliseconds; the fake clock counts microseconds, so 400 here is
    // 400000 on it.
    ASSERT_EQ(FT_SetTimeouts(h, 400, 400), FT_OK);
    uint8_t buf[8] = {};
    DWORD got = 99;

    // Everything there: no time passes.
    ch.push({1, 2, 3});
    int64_t t0 = clk.peek();
    ASSERT_EQ(FT_Read(h, buf, 3, &got), FT_OK);
    EXPECT_EQ(got, 3u);
    EXPECT_EQ(buf[2], 3);
    EXPECT_EQ(clk.peek(), t0);

    // Too little: waits out the read time-out and returns what there is.
    ch.push({7});
    ASSERT_EQ(FT_Read(h, buf, 4, &got), FT_OK);
    EXPECT_EQ(got, 1u);
    EXPECT_EQ(buf[0], 7);
    // Measured from t0: only the second read waited, for the full 400 ms, although one byte was
    // there.
    EXPECT_EQ(clk.peek() - t0, 400000);

    // Time-out 0 returns at once.
    ASSERT_EQ(FT_SetTimeouts(h, 0, 0), FT_OK);
    ASSERT_EQ(FT_Read(h, buf, 4, &got), FT_OK);
    EXPECT_EQ(got, 0u);
    // Unchanged: a zero time-out costs no fake time even with nothing queued.
    EXPECT_EQ(clk.peek() - t0, 400000);
}

TEST_F(EmuFixture, ModelAnswersWritesAndStreamsWhileAReadWaits)
{
    EmuChannel& ch = emu.addDevice("S", "D");
    EchoModel m;
    ch.model = &m;
    FT_HANDLE h = open(0);
    ASSERT_EQ(FT_SetTimeouts(h, 100, 100), FT_OK);
    uint8_t out[2] = {0x0F, 0xF0};
    DWORD w = 0, got = 0, q = 0;
    ASSERT_EQ(FT_Write(h, out, 2, &w), FT_OK);
    EXPECT_EQ(w, 2u);
    ASSERT_EQ(FT_GetQueueStatus(h, &q), FT_OK);
    // Queue status already counts the echo, since the model answers inside FT_Write.
    EXPECT_EQ(q, 2u);
    uint8_t in[64] = {};
    ASSERT_EQ(FT_Read(h, in, 2, &got), FT_OK);
    EXPECT_EQ(in[0], 0xF0);
    EXPECT_EQ(in[1], 0x0F);

    // 10 bytes streamed at 1 per ms arrive within the read: about 10 ms of fake time.
    m.streaming = true;
    int64_t t0 = clk.peek();
    // While the read waits, the fake clock advances and the model's ticks stream bytes; ten bytes
    // 1000 µs apart need about 10 ms, well under the 20000 µs bound.
    ASSERT_EQ(FT_Read(h, in, 10, &got), FT_OK);
    EXPECT_EQ(got, 10u);
    EXPECT_LT(clk.peek() - t0, 20000);
}

TEST_F(EmuFixture, AModelDestroyedFirstIsDroppedNotCalled)
{
    EmuChannel& ch = emu.addDevice("S", "D");
    FT_HANDLE h = open(0);
    {
        EchoModel m;
        // The model goes out of scope while the channel still points at it.
        ch.model = &m;
    }
    uint8_t out = 1;
    DWORD w = 0, got = 0;
    ASSERT_EQ(FT_SetTimeouts(h, 10, 10), FT_OK);
    EXPECT_EQ(ch.model, nullptr);
    ASSERT_EQ(FT_Write(h, &out, 1, &w), FT_OK);
    ASSERT_EQ(FT_Read(h, &out, 1, &got), FT_OK);
    EXPECT_EQ(got, 0u); // no echo: the device is gone
}

TEST_F(EmuFixture, PurgeActsByMask)
{
    EmuChannel& ch = emu.addDevice("S", "D");
    // Keeps written bytes in the transmit queue, so a purge has something to drop.
    ch.holdTransmit = true;
    FT_HANDLE h = open(0);
    uint8_t b = 1;
    DWORD w = 0, rx = 0, tx = 0, ev = 0;
    auto fill = [&] {
        ch.push({1, 2});
        ASSERT_EQ(FT_Write(h, &b, 1, &w), FT_OK);
    };
    struct Case {
        ULONG mask;
        DWORD rx, tx;
    } cases[] = {{1, 0, 1}, {2, 2, 0}, {3, 0, 0}};
    for (const auto& c : cases) {
        ch.rx.clear();
        ch.tx.clear();
        fill();
        ASSERT_EQ(FT_Purge(h, c.mask), FT_OK);
        ASSERT_EQ(FT_GetStatus(h, &rx, &tx, &ev), FT_OK);
        EXPECT_EQ(rx, c.rx) << c.mask;
        EXPECT_EQ(tx, c.tx) << c.mask;
    }
    // The channel logs calls with their arguments; the mask-2 purge appears exactly once.
    EXPECT_EQ(ch.count("FT_Purge 2"), 1);
}

TEST_F(EmuFixture, FaultsShortReadsAndWrites)
{
    EmuChannel& ch = emu.addDevice("S", "D");
    FT_HANDLE h = open(0);
    // A count of 1 fails only the next call, which leaves RTS unchanged.
    ch.failCall("FT_SetRts", FT_IO_ERROR, 1);
    EXPECT_EQ(FT_SetRts(h), FT_IO_ERROR);
    EXPECT_FALSE(ch.rts);
    EXPECT_EQ(FT_SetRts(h), FT_OK);
    EXPECT_TRUE(ch.rts);

    // With no count the fault lasts until clearFaults; the failed read reports zero bytes.
    ch.failCall("FT_Read", FT_OTHER_ERROR);
    uint8_t buf[4];
    DWORD got = 5;
    ch.push({1, 2, 3, 4});
    EXPECT_EQ(FT_Read(h, buf, 4, &got), FT_OTHER_ERROR);
    EXPECT_EQ(got, 0u);
    ch.clearFaults();

    // readChunk caps one read at 3 bytes: a short read with FT_OK even though four bytes were
    // asked for.
    ch.readChunk = 3;
    ASSERT_EQ(FT_Read(h, buf, 4, &got), FT_OK);
    EXPECT_EQ(got, 3u);

    // A write limit of 0 accepts nothing, yet the call still returns FT_OK with zero written.
    ch.writeLimit = 0;
    DWORD w = 9;
    ASSERT_EQ(FT_Write(h, buf, 4, &w), FT_OK);
    EXPECT_EQ(w, 0u);

    ch.detailStatus = FT_DEVICE_NOT_FOUND;
    EXPECT_EQ(FT_GetDeviceInfoDetail(0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
              FT_DEVICE_NOT_FOUND);

    // Faults can also be set on the backend, for calls that are not tied to one channel.
    emu.failCall("FT_CreateDeviceInfoList", FT_IO_ERROR, 1);
    DWORD n = 0;
    EXPECT_EQ(FT_CreateDeviceInfoList(&n), FT_IO_ERROR);
    EXPECT_EQ(FT_CreateDeviceInfoList(&n), FT_OK);
}

TEST_F(EmuFixture, HandlesAreCheckedAndDieWithTheirDevice)
{
    emu.addDevice("S", "D");
    EmuChannel& other = emu.addDevice("T", "E");
    // Shown as opened, but with no handle, and FT_Open refuses it.
    other.openedElsewhere = true;
    ULONG flags = 0;
    FT_HANDLE lh = reinterpret_cast<FT_HANDLE>(1);
    ASSERT_EQ(FT_GetDeviceInfoDetail(1, &flags, nullptr, nullptr, nullptr, nullptr, nullptr, &lh), FT_OK);
    EXPECT_EQ(flags, 1u);
    EXPECT_EQ(lh, nullptr);
    FT_HANDLE h2 = nullptr;
    EXPECT_EQ(FT_Open(1, &h2), FT_DEVICE_NOT_OPENED);

    FT_HANDLE h = open(0);
    DWORD q = 0;
    // Only handles from FT_Open are accepted; null and a made-up pointer are both rejected.
    EXPECT_EQ(FT_GetQueueStatus(nullptr, &q), FT_INVALID_HANDLE);
    EXPECT_EQ(FT_GetQueueStatus(reinterpret_cast<FT_HANDLE>(0x77), &q), FT_INVALID_HANDLE);
    ASSERT_EQ(FT_Close(h), FT_OK);
    EXPECT_EQ(FT_Close(h), FT_INVALID_HANDLE);
    h = open(0);
    // Removing a device invalidates handles still open on it.
    emu.removeDevice(0);
    EXPECT_EQ(FT_GetQueueStatus(h, &q), FT_INVALID_HANDLE);
}

TEST(FtdiBackend, SelectionIsScoped)
{
    FtdiBackend* real = &ftdiBackend();
    {
        EmuFtdi emu;
        ScopedFtdiBackend sb(&emu);
        EXPECT_EQ(&ftdiBackend(), &emu);
    }
    EXPECT_EQ(&ftdiBackend(), real);
    // Outside any scope, the default backend is the libftdi1 one.
    EXPECT_NE(dynamic_cast<LibFtdiBackend*>(real), nullptr);
}

// This machine (and CI) has no FTDI adapters: the real backend lists none and fails cleanly.
TEST(LibFtdiBackend, ListsNoAdaptersHere)
{
    // Set this variable on a machine with adapters to skip the expectations below.
    if (std::getenv("QX_FTDI_HARDWARE"))
        GTEST_SKIP() << "adapters attached";
    LibFtdiBackend b;
    DWORD n = 7;
    ASSERT_EQ(b.ListDevicesCount(&n), FT_OK);
    EXPECT_EQ(n, 0u);
    n = 7;
    ASSERT_EQ(b.CreateDeviceInfoList(&n), FT_OK);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(b.GetDeviceInfoDetail(0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
              FT_DEVICE_NOT_FOUND);
    FT_HANDLE h = reinterpret_cast<FT_HANDLE>(1);
    EXPECT_EQ(b.Open(0, &h), FT_DEVICE_NOT_FOUND);
    EXPECT_EQ(h, nullptr);
    uint8_t buf[4];
    DWORD got = 3;
    // With no device open, every handle is invalid, and the read count is zeroed.
    EXPECT_EQ(b.Read(reinterpret_cast<FT_HANDLE>(5), buf, 4, &got), FT_INVALID_HANDLE);
    EXPECT_EQ(got, 0u);
    DWORD v = 0;
    EXPECT_EQ(b.GetLibraryVersion(&v), FT_OK);
    EXPECT_GE(v, 0x00010000u);
}
