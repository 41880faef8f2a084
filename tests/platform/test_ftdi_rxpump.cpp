// The receive buffer that the libftdi1 backend keeps filling from the chip through bulk-in
// transfers queued at it: bytes come out in the order the chip sent them, none lost or doubled,
// within its bound (a transfer starts only with room for all it may bring; the chip is left
// holding the rest, counted as an overrun); several transfers stay queued, one starting again
// the moment it ends; a purge drops also what the transfers under way bring back, and returns
// once they ended; reads wait for their count or their time-out; the chip's status bytes leave
// every packet, and the errors they report are counted. Fed by transfers of a stand-in chip.
#include "qx_clock.h"
#include "qx_ftdi_rxpump.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

using namespace qx::ftdi;

namespace {

// The chip: an endless counting byte stream in packets of `packet` bytes, each with its two
// status bytes in front. A transfer under way ends when wait runs, with the next payload of the
// sizes given in turn (never more than it holds).
struct CountingChip : RxPump::Transfers {
    RxPump* pump = nullptr;
    size_t packet = 8;
    std::vector<size_t> chunks{1, 7, 64, 510, 3};
    uint8_t lineStatus = 0x60; // second status byte of every packet
    bool fail = false;         // transfers cannot start
    size_t next = 0;
    uint8_t value = 0;
    size_t sent = 0;
    int submits = 0;
    struct Transfer {
        int slot;
        uint8_t* buf;
        size_t len;
    };
    std::deque<Transfer> underWay;
    std::recursive_mutex m;

    bool submit(int slot, uint8_t* buf, size_t len) override
    {
        std::lock_guard<std::recursive_mutex> l(m);
        if (fail)
            return false;
        ++submits;
        underWay.push_back({slot, buf, len});
        return true;
    }
    void cancel() override
    {
        // Transfers end at once when asked to, with nothing in them.
        std::deque<Transfer> ending;
        {
            std::lock_guard<std::recursive_mutex> l(m);
            ending.swap(underWay);
        }
        for (const Transfer& t : ending)
            pump->done(t.slot, 0, false);
    }
    void wait(int64_t) override
    {
        std::deque<Transfer> ending;
        {
            std::lock_guard<std::recursive_mutex> l(m);
            ending.swap(underWay);
        }
        for (const Transfer& t : ending)
            pump->done(t.slot, fill(t), false);
    }
    // The next chunk into a transfer: status bytes and payload; its length.
    size_t fill(const Transfer& t)
    {
        size_t payload = std::min(chunks[next++ % chunks.size()], t.len / packet * (packet - 2));
        size_t out = 0;
        do {
            const size_t n = std::min(payload, packet - 2);
            t.buf[out++] = 0x31;
            t.buf[out++] = lineStatus;
            for (size_t i = 0; i < n; ++i)
                t.buf[out++] = value++;
            sent += n;
            payload -= n;
        } while (payload > 0);
        return out;
    }
    size_t waiting()
    {
        std::lock_guard<std::recursive_mutex> l(m);
        return underWay.size();
    }
};

bool counting(const std::vector<uint8_t>& v, uint8_t from)
{
    for (size_t i = 0; i < v.size(); ++i)
        if (v[i] != uint8_t(from + i))
            return false;
    return true;
}

struct Pump {
    CountingChip chip;
    RxPump p;
    Pump(size_t cap, size_t packet, size_t transfer, int transfers) : p(cap, packet, transfer, transfers)
    {
        chip.packet = packet;
        chip.pump = &p;
        p.setTransfers(&chip);
    }
    // Turns of the thread until a turn brings nothing.
    void drain()
    {
        for (size_t before = SIZE_MAX; p.size() != before;) {
            before = p.size();
            p.step(0);
        }
    }
};

} // namespace

TEST(RxPump, KeepsTheChipsOrderWithinItsBoundAndCountsOverruns)
{
    // Transfers of two 8-byte packets: 12 bytes of payload at most.
    Pump t(1000, 8, 16, 4);
    t.drain();
    EXPECT_GT(t.p.size(), 1000u - 6u); // filled until not one packet would fit
    EXPECT_LE(t.p.size(), 1000u);
    EXPECT_EQ(t.chip.sent, t.p.size()); // nothing lost, nothing doubled
    EXPECT_EQ(t.p.overruns(), 1u);
    t.p.step(0);
    EXPECT_EQ(t.p.overruns(), 1u); // one occasion, however often the thread looks

    std::vector<uint8_t> out(300);
    ASSERT_EQ(t.p.take(out.data(), out.size()), 300u);
    EXPECT_TRUE(counting(out, 0));
    // Drained again across the ring's end; a second occasion of a full buffer.
    t.drain();
    EXPECT_EQ(t.p.overruns(), 2u);
    out.resize(t.p.size());
    ASSERT_EQ(t.p.take(out.data(), out.size()), out.size());
    EXPECT_TRUE(counting(out, uint8_t(300)));
    EXPECT_EQ(t.chip.sent, 300u + out.size());
    EXPECT_EQ(t.p.size(), 0u);
}

TEST(RxPump, ATransferNeverBringsMoreThanTheRoomLeft)
{
    // Three packets of 64 bytes: 186 bytes of payload; then room for 14, not one more packet.
    Pump t(200, 64, 192, 4);
    t.chip.chunks = {186};
    t.drain();
    EXPECT_EQ(t.p.size(), 186u);
    EXPECT_EQ(t.chip.waiting(), 0u);
    EXPECT_EQ(t.p.overruns(), 1u);
    // Room for two packets: a transfer of two packets, whatever the chip has.
    std::vector<uint8_t> out(110);
    t.p.take(out.data(), out.size());
    t.drain();
    EXPECT_EQ(t.p.size(), 186u - 110u + 124u);
    EXPECT_EQ(t.chip.sent, 310u);
}

// The chip always has transfers to send into: as many as asked stay queued, and one that ends
// starts again before the others have ended, so that there is never a moment without one.
TEST(RxPump, SeveralTransfersStayQueuedAndOneStartsAgainTheMomentItEnds)
{
    Pump t(1 << 20, 512, 4096, 8);
    t.p.step(0);
    EXPECT_EQ(t.chip.submits, 8 + 8); // eight queued, each started again when the turn ended them
    EXPECT_EQ(t.chip.waiting(), 8u);
    for (int i = 0; i < 100; ++i)
        t.p.step(0);
    const RxPump::Stats s = t.p.stats();
    EXPECT_EQ(s.inFlightMost, 8);
    EXPECT_EQ(s.longestGapMicros, 0);
    EXPECT_EQ(s.transfers, 101u * 8u);
    EXPECT_EQ(s.bytes, t.chip.sent);
}

TEST(RxPump, PurgeDropsWhatTheTransfersUnderWayBringBack)
{
    // The chip sends into the transfers under way while the purge ends them.
    struct Sending : CountingChip {
        void cancel() override { wait(0); }
    };
    Sending chip;
    chip.packet = 8;
    RxPump p(100000, 8, 64, 4);
    chip.pump = &p;
    p.setTransfers(&chip);
    p.step(0);
    ASSERT_GT(p.size(), 0u);
    ASSERT_EQ(chip.waiting(), 4u);
    const size_t before = chip.sent;
    p.clear();
    EXPECT_GT(chip.sent, before);
    EXPECT_EQ(p.size(), 0u);
    // What comes after the purge is kept.
    p.step(0);
    ASSERT_GT(p.size(), 0u);
    std::vector<uint8_t> out(p.size());
    p.take(out.data(), out.size());
    EXPECT_TRUE(counting(out, uint8_t(chip.sent - out.size())));
}

// A purge from another thread (the program's) returns only once the transfers under way have
// ended: the answer to a byte written right after the purge then comes in a transfer of its
// own and is kept, instead of landing in one that is dropped.
TEST(RxPump, PurgeReturnsOnceTheTransfersUnderWayEnded)
{
    struct Slow : CountingChip {
        std::atomic<bool> release{false};
        std::atomic<int> ended{0};
        void cancel() override {} // the chip ends its transfers in its own time
        void wait(int64_t) override
        {
            if (!release) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                return;
            }
            std::deque<Transfer> ending;
            {
                std::lock_guard<std::recursive_mutex> l(m);
                ending.swap(underWay);
            }
            for (const Transfer& t : ending) {
                ++ended;
                std::memset(t.buf, 0x55, t.len);
                pump->done(t.slot, t.len, false);
            }
        }
    };
    Slow chip;
    RxPump p(100000, 8, 64, 2);
    chip.pump = &p;
    p.setTransfers(&chip);
    p.start();
    while (chip.waiting() < 2)
        std::this_thread::yield();
    std::atomic<bool> purged{false};
    int endedWhenPurged = -1;
    std::thread program([&] {
        p.pause();
        endedWhenPurged = chip.ended;
        purged = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20)); // the purge would return early here
    EXPECT_FALSE(purged);
    chip.release = true;
    program.join();
    EXPECT_GE(endedWhenPurged, 2);
    EXPECT_EQ(p.size(), 0u) << "the transfers under way were dropped";
    p.resume();
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (p.size() == 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::yield();
    p.stop();
    EXPECT_GT(p.size(), 0u) << "the next transfers are kept";
}

TEST(RxPump, ReadWaitsForItsCountOrItsTimeOut)
{
    qx::FakeClock clk;
    qx::ScopedClock sc(&clk);
    Pump t(100, 8, 8, 1);
    t.chip.chunks = {5};
    t.p.step(0);
    std::vector<uint8_t> out(8, 0xEE);
    int64_t t0 = clk.peek();
    EXPECT_EQ(t.p.read(out.data(), 5, 100000), 5u);
    EXPECT_EQ(clk.peek(), t0); // there already: no wait
    t.p.step(0);
    t0 = clk.peek();
    EXPECT_EQ(t.p.read(out.data(), 8, 100000), 5u); // what came by the time-out
    EXPECT_EQ(clk.peek() - t0, 100000);
    EXPECT_TRUE(counting({out.begin(), out.begin() + 5}, 5));
}

TEST(RxPump, FailingTransfersAreReportedAndBytesBeforeThemKept)
{
    Pump t(64, 8, 8, 1);
    t.chip.chunks = {1};
    t.p.step(0);
    EXPECT_EQ(t.p.lastError(), 0);
    t.chip.fail = true; // the device is gone: no transfer starts any more
    t.p.step(0);
    t.p.step(0);
    EXPECT_NE(t.p.lastError(), 0);
    uint8_t b[4] = {};
    EXPECT_EQ(t.p.take(b, 4), 2u);
    EXPECT_EQ(b[0], 0);
    EXPECT_EQ(b[1], 1);
    // A transfer that ends in an error keeps what it brought, and says so.
    t.chip.fail = false;
    t.p.step(0); // one byte; the transfer starts again
    ASSERT_EQ(t.chip.waiting(), 1u);
    const auto tr = t.chip.underWay.front();
    t.chip.underWay.clear();
    t.p.done(tr.slot, t.chip.fill(tr), true);
    EXPECT_NE(t.p.lastError(), 0);
    EXPECT_EQ(t.p.size(), 2u);
}

// With its thread: a stream far longer than the buffer arrives whole and in order while the
// reader takes pieces of every size (a generous time-out; nothing depends on speed).
TEST(RxPump, ThreadDeliversALongStreamWholeAndInOrder)
{
    constexpr size_t kTotal = size_t(1) << 20;
    Pump t(10000, 512, 4096, 4);
    t.chip.chunks = {4000, 1, 510, 2048, 17};
    t.p.start();
    std::vector<uint8_t> got;
    got.reserve(kTotal);
    std::vector<uint8_t> buf(7000);
    const size_t sizes[] = {1, 1068, 7000, 333, 64};
    for (size_t i = 0; got.size() < kTotal; ++i) {
        const size_t want = std::min(sizes[i % 5], kTotal - got.size());
        const size_t n = t.p.read(buf.data(), want, 10'000'000);
        ASSERT_EQ(n, want);
        got.insert(got.end(), buf.begin(), buf.begin() + std::ptrdiff_t(n));
    }
    t.p.stop();
    EXPECT_TRUE(counting(got, 0));
    EXPECT_EQ(t.chip.waiting(), 0u) << "stopping ends every transfer";
}

TEST(RxPump, ModemStatusBytesLeaveEveryPacketAndTheirErrorsAreCounted)
{
    struct Case {
        size_t packet;
        std::vector<uint8_t> in, out;
        uint64_t overrun, parity, framing;
    };
    const Case cases[] = {
        {4, {0x31, 0x60, 1, 2, 0x31, 0x60, 3, 4}, {1, 2, 3, 4}, 0, 0, 0},
        {4, {0x31, 0x60, 1, 2, 0x31, 0x60, 3}, {1, 2, 3}, 0, 0, 0}, // a short last packet
        {4, {0x31, 0x60}, {}, 0, 0, 0},                             // status alone: no data
        {4, {0x31, 0x62, 9, 9, 0x31}, {9, 9}, 1, 0, 0},             // the chip's buffer overran
        {3, {0x31, 0x64, 7, 0x31, 0x68, 8}, {7, 8}, 0, 1, 1},       // parity, framing
        {4, {0x31, 0x6E, 5, 6, 0x31, 0x6A, 7, 8}, {5, 6, 7, 8}, 2, 1, 2},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> out(c.in.size());
        FT_LINE_ERRORS e;
        out.resize(stripModemStatus(c.in.data(), c.in.size(), c.packet, out.data(), &e));
        EXPECT_EQ(out, c.out);
        EXPECT_EQ(e.overrun, c.overrun);
        EXPECT_EQ(e.parity, c.parity);
        EXPECT_EQ(e.framing, c.framing);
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

    // Through the buffer: every packet read counts, its payload is kept.
    Pump t(100000, 8, 80, 2);
    t.chip.chunks = {60};
    t.chip.lineStatus = 0x60 | 0x02 | 0x08;
    t.p.step(0);
    const FT_LINE_ERRORS e = t.p.lineErrors();
    EXPECT_EQ(e.overrun, 2u * 10u); // two transfers of ten packets
    EXPECT_EQ(e.parity, 0u);
    EXPECT_EQ(e.framing, e.overrun);
    EXPECT_EQ(t.p.size(), t.chip.sent);
}
