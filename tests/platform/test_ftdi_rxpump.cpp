// The receive buffer that the libftdi1 backend's thread keeps filling from the chip: bytes come
// out in the order the chip sent them, none lost or doubled, within its bound (the chip is
// left holding the rest, counted as an overrun); a purge drops also what a transfer under way
// brings back, and returns once that transfer ended; reads wait for their count or their
// time-out. Fed by a source function instead of a device.
#include "qx_clock.h"
#include "qx_ftdi_rxpump.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

using namespace qx::ftdi;

namespace {

// The chip: an endless counting byte stream, handed out in chunks of the sizes given in turn
// (never more than the room offered).
struct CountingChip {
    std::vector<size_t> chunks {1, 7, 64, 510, 3};
    size_t next = 0;
    uint8_t value = 0;
    size_t sent = 0;
    int calls = 0;
    int operator()(uint8_t* buf, size_t cap)
    {
        ++calls;
        const size_t n = std::min(cap, chunks[next++ % chunks.size()]);
        for (size_t i = 0; i < n; ++i)
            buf[i] = value++;
        sent += n;
        return int(n);
    }
};

bool counting(const std::vector<uint8_t>& v, uint8_t from)
{
    for (size_t i = 0; i < v.size(); ++i)
        if (v[i] != uint8_t(from + i))
            return false;
    return true;
}

} // namespace

TEST(RxPump, KeepsTheChipsOrderWithinItsBoundAndCountsOverruns)
{
    CountingChip chip;
    RxPump p([&](uint8_t* b, size_t c) { return chip(b, c); }, 1000);
    while (p.pumpOnce()) {
    }
    EXPECT_EQ(p.size(), 1000u); // filled to the bound, and no further
    EXPECT_EQ(chip.sent, 1000u);
    EXPECT_EQ(p.overruns(), 1u);
    EXPECT_FALSE(p.pumpOnce());
    EXPECT_EQ(p.overruns(), 1u); // one occasion, however often the thread looks

    std::vector<uint8_t> out(300);
    ASSERT_EQ(p.take(out.data(), out.size()), 300u);
    EXPECT_TRUE(counting(out, 0));
    // Drained again across the ring's end; a second occasion of a full buffer.
    while (p.pumpOnce()) {
    }
    EXPECT_EQ(p.overruns(), 2u);
    out.resize(1000);
    ASSERT_EQ(p.take(out.data(), out.size()), 1000u);
    EXPECT_TRUE(counting(out, uint8_t(300)));
    EXPECT_EQ(p.size(), 0u);
}

TEST(RxPump, TooLittleRoomForOnePacketCountsAsFull)
{
    CountingChip chip;
    chip.chunks = {62};
    RxPump p([&](uint8_t* b, size_t c) { return chip(b, c); }, 200, 62);
    while (p.pumpOnce()) {
    }
    EXPECT_EQ(p.size(), 186u); // three packets; the fourth would not fit
    EXPECT_EQ(p.overruns(), 1u);
}

TEST(RxPump, PurgeDropsWhatATransferUnderWayBringsBack)
{
    RxPump* pump = nullptr;
    bool purge = false;
    RxPump p(
        [&](uint8_t* b, size_t c) {
            if (purge)
                pump->clear(); // the purge comes while the transfer runs
            std::memset(b, 0xAA, std::min<size_t>(c, 10));
            return int(std::min<size_t>(c, 10));
        },
        100);
    pump = &p;
    ASSERT_TRUE(p.pumpOnce());
    ASSERT_EQ(p.size(), 10u);
    purge = true;
    ASSERT_TRUE(p.pumpOnce());
    EXPECT_EQ(p.size(), 0u);
    purge = false;
    ASSERT_TRUE(p.pumpOnce());
    EXPECT_EQ(p.size(), 10u);
}

// A purge from another thread (the program's) returns only once the transfer under way has
// ended: the answer to a byte written right after the purge then comes in a transfer of its
// own and is kept, instead of landing in the dropped one.
TEST(RxPump, PurgeReturnsOnceTheTransferUnderWayEnded)
{
    std::atomic<bool> entered {false}, release {false}, ended {false};
    RxPump p(
        [&](uint8_t* b, size_t c) {
            entered = true;
            while (!release)
                std::this_thread::yield();
            ended = true;
            std::memset(b, 0x55, std::min<size_t>(c, 10));
            return int(std::min<size_t>(c, 10));
        },
        100);
    std::thread chip([&] { p.pumpOnce(); });
    while (!entered)
        std::this_thread::yield();
    bool endedWhenPurged = false;
    std::atomic<bool> purging {false};
    std::thread program([&] {
        purging = true;
        p.clear();
        endedWhenPurged = ended;
    });
    while (!purging)
        std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(20)); // the purge would return early here
    release = true;
    program.join();
    chip.join();
    EXPECT_TRUE(endedWhenPurged);
    EXPECT_EQ(p.size(), 0u) << "the transfer under way was dropped";
    ASSERT_TRUE(p.pumpOnce());
    EXPECT_EQ(p.size(), 10u) << "the next transfer is kept";
}

TEST(RxPump, ReadWaitsForItsCountOrItsTimeOut)
{
    qx::FakeClock clk;
    qx::ScopedClock sc(&clk);
    CountingChip chip;
    chip.chunks = {5};
    RxPump p([&](uint8_t* b, size_t c) { return chip(b, c); }, 100);
    p.pumpOnce();
    std::vector<uint8_t> out(8, 0xEE);
    int64_t t0 = clk.peek();
    EXPECT_EQ(p.read(out.data(), 5, 100000), 5u);
    EXPECT_EQ(clk.peek(), t0); // there already: no wait
    p.pumpOnce();
    t0 = clk.peek();
    EXPECT_EQ(p.read(out.data(), 8, 100000), 5u); // what came by the time-out
    EXPECT_EQ(clk.peek() - t0, 100000);
    EXPECT_TRUE(counting({out.begin(), out.begin() + 5}, 5));
}

TEST(RxPump, FailingTransfersAreReportedAndBytesBeforeThemKept)
{
    int calls = 0;
    RxPump p(
        [&](uint8_t* b, size_t) {
            if (++calls > 1)
                return -7;
            b[0] = 42;
            return 1;
        },
        16);
    EXPECT_TRUE(p.pumpOnce());
    EXPECT_FALSE(p.pumpOnce());
    EXPECT_EQ(p.lastError(), -7);
    uint8_t b = 0;
    EXPECT_EQ(p.take(&b, 1), 1u);
    EXPECT_EQ(b, 42);
}

// With its thread: a stream far longer than the buffer arrives whole and in order while the
// reader takes pieces of every size (a generous time-out; nothing depends on speed).
TEST(RxPump, ThreadDeliversALongStreamWholeAndInOrder)
{
    constexpr size_t kTotal = size_t(1) << 20;
    CountingChip chip;
    std::atomic<size_t> left {kTotal};
    RxPump p(
        [&](uint8_t* b, size_t c) {
            const size_t n = std::min({c, size_t(4096), left.load()});
            left -= n;
            for (size_t i = 0; i < n; ++i)
                b[i] = chip.value++;
            return int(n);
        },
        10000);
    p.start();
    std::vector<uint8_t> got;
    got.reserve(kTotal);
    std::vector<uint8_t> buf(7000);
    const size_t sizes[] = {1, 1068, 7000, 333, 64};
    for (size_t i = 0; got.size() < kTotal; ++i) {
        const size_t want = std::min(sizes[i % 5], kTotal - got.size());
        const size_t n = p.read(buf.data(), want, 10'000'000);
        ASSERT_EQ(n, want);
        got.insert(got.end(), buf.begin(), buf.begin() + std::ptrdiff_t(n));
    }
    p.stop();
    EXPECT_TRUE(counting(got, 0));
    EXPECT_EQ(p.size(), 0u);
}

TEST(RxPump, ModemStatusBytesLeaveEveryPacket)
{
    struct Case {
        size_t packet;
        std::vector<uint8_t> in, out;
    };
    const Case cases[] = {
        {4, {0x31, 0x60, 1, 2, 0x31, 0x60, 3, 4}, {1, 2, 3, 4}},
        {4, {0x31, 0x60, 1, 2, 0x31, 0x60, 3}, {1, 2, 3}}, // a short last packet
        {4, {0x31, 0x60}, {}},                              // status alone: no data
        {4, {0x31, 0x60, 9, 9, 0x31}, {9, 9}},
        {2, {0x31, 0x60, 0x31, 0x60}, {}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> out(c.in.size());
        out.resize(stripModemStatus(c.in.data(), c.in.size(), c.packet, out.data()));
        EXPECT_EQ(out, c.out);
    }
    // In place, as the backend does it with 512-byte packets.
    std::vector<uint8_t> raw(1024 + 100);
    for (size_t i = 0; i < raw.size(); ++i)
        raw[i] = uint8_t(i);
    const std::vector<uint8_t> orig = raw;
    const size_t n = stripModemStatus(raw.data(), raw.size(), 512, raw.data());
    ASSERT_EQ(n, 1024u + 100u - 6u);
    EXPECT_EQ(raw[0], orig[2]);
    EXPECT_EQ(raw[510], orig[514]);
    EXPECT_EQ(raw[1020], orig[1026]);
}
