#pragma once
// The receive side of one adapter channel as the vendor driver keeps it: several bulk-in
// transfers are kept queued at the chip all the time, and the payload of each one that ends goes
// into a bounded buffer, from which reads and queue queries take. The chip always has a transfer
// to send into, so its own small FIFO (a few KiB, some 100 µs of a synchronous stream) never has
// to hold the stream between two transfers, nor between two reads of the program. A transfer
// never brings more than the buffer has room for; when there is no room for one packet and no
// transfer is left under way, the chip holds the data back (the device then sees a full FIFO):
// each such occasion is counted as an overrun.
//
// Every packet of a transfer begins with the chip's two status bytes, which leave the payload;
// the errors the second one reports (receive overrun, parity, framing) are counted.
//
// The transfers are reached through an interface, so that the buffer and its thread work without
// a device (tests and benchmarks run transfers of their own; step runs one turn of the thread by
// hand).
#include "qx_ftdi.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace qx::ftdi {

// Removes the two status bytes that start every packet of `packet` bytes of an FTDI chip's
// bulk-in data; n bytes from in, the payload to out (which may be in). Counts the line errors the
// packets report into errors, when given. Returns the payload's length.
size_t stripModemStatus(const uint8_t* in, size_t n, size_t packet, uint8_t* out, FT_LINE_ERRORS* errors = nullptr);

class RxPump {
public:
    // Bulk-in transfers that run on their own: a transfer started with submit ends some time
    // later, inside a call of wait, by a call of RxPump::done.
    class Transfers {
    public:
        virtual ~Transfers() = default;
        // Starts transfer `slot` into buf, len bytes (whole packets). False when it cannot be
        // started (the device is gone).
        virtual bool submit(int slot, uint8_t* buf, size_t len) = 0;
        // Asks every transfer under way to end soon; each still ends through done.
        virtual void cancel() = 0;
        // Waits up to timeoutMicros for transfers to end and reports each.
        virtual void wait(int64_t timeoutMicros) = 0;
    };

    // What the transfers brought: transfers ended, payload bytes, the most under way at once,
    // and the longest time no transfer was under way while the buffer had room (the chip then
    // has nowhere to send).
    struct Stats {
        uint64_t transfers = 0;
        uint64_t bytes = 0;
        int inFlightMost = 0;
        int64_t longestGapMicros = 0;
    };

    // capacity: the buffer's bound; packet: the chip's packet size (status bytes included);
    // transferBytes: the size of one transfer; transfers: how many are kept under way.
    RxPump(size_t capacity, size_t packet, size_t transferBytes, int transfers);
    ~RxPump();
    RxPump(const RxPump&) = delete;
    RxPump& operator=(const RxPump&) = delete;

    // The transfers to run (not owned; before start, and while no transfer is under way).
    void setTransfers(Transfers* t) { transfers_ = t; }
    // Size of the transfers started from now on (whole packets, at least one).
    void setTransferBytes(size_t bytes);

    // Starts and stops the thread that runs step without end. Stopping ends every transfer.
    void start();
    void stop();
    bool running() const { return thread_.joinable(); }

    // One turn of the thread: starts every transfer that is not under way and has room, then
    // waits up to timeoutMicros for transfers to end.
    void step(int64_t timeoutMicros);
    // Transfer `slot` ended with `got` bytes (status bytes and payload), or failed. Called by the
    // transfers inside wait; starts the transfer again when there is room.
    void done(int slot, size_t got, bool failed);

    // Bytes waiting.
    size_t size() const;
    // Takes up to n waiting bytes, without waiting.
    size_t take(uint8_t* out, size_t n);
    // Waits until n bytes are waiting or timeoutMicros passed (on qx::clock()), then takes up
    // to n. With the system clock the wait sleeps until bytes come.
    size_t read(uint8_t* out, size_t n, int64_t timeoutMicros);
    // A purge: pause ends every transfer under way (what they bring is dropped) and starts none
    // until resume; clear drops what waits. clear alone does all three, so that what the chip
    // sends after it is kept: an answer to a byte written right after the purge must not land
    // in a transfer that is then dropped.
    void pause();
    void resume();
    void clear();

    // Occasions the buffer was full and the chip was left to hold the data.
    uint64_t overruns() const { return overruns_.load(); }
    // The line errors the chip reported in the packets read.
    FT_LINE_ERRORS lineErrors() const;
    // 0 after a transfer that ended well, else nonzero (the last one failed, or could not start).
    int lastError() const { return lastError_.load(); }
    size_t capacity() const { return cap_; }
    Stats stats() const;

private:
    struct Slot {
        std::vector<uint8_t> buf;
        size_t len = 0;   // bytes of the transfer under way
        size_t room = 0;  // payload room kept for it
        uint64_t gen = 0; // purges before it started
        bool busy = false;
    };
    size_t payloadOf(size_t len) const
    {
        return len / packet_ * (packet_ - 2) + (len % packet_ > 2 ? len % packet_ - 2 : 0);
    }
    // Starts every idle transfer that has room (the lock held; released around submit).
    void startIdle(std::unique_lock<std::mutex>& l);
    void put(const uint8_t* p, size_t n);
    void loop();
    void noteInFlight(); // (the lock held) after the count of transfers under way changed

    Transfers* transfers_ = nullptr;
    const size_t cap_;
    const size_t packet_;
    size_t transferBytes_;
    mutable std::mutex m_;
    std::condition_variable dataCv_; // bytes arrived
    std::condition_variable roomCv_; // bytes taken, or a pause ended
    std::condition_variable idleCv_; // a transfer ended
    std::vector<uint8_t> ring_;
    std::vector<Slot> slots_;
    size_t head_ = 0; // first waiting byte
    size_t size_ = 0;
    size_t reserved_ = 0; // payload room kept for the transfers under way
    int inFlight_ = 0;
    uint64_t gen_ = 0; // counts purges
    int paused_ = 0;
    bool full_ = false;
    bool stop_ = false;
    FT_LINE_ERRORS errors_;
    Stats stats_;
    std::chrono::steady_clock::time_point idleSince_{};
    bool idle_ = false; // no transfer under way, while there was room
    std::atomic<uint64_t> overruns_{0};
    std::atomic<int> lastError_{0};
    std::thread thread_;
};

} // namespace qx::ftdi
