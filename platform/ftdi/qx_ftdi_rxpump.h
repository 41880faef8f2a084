#pragma once
// The receive side of one adapter channel as the vendor driver keeps it: a thread drains the
// chip all the time into a bounded buffer, and reads and queue queries take from that buffer.
// Between two reads of the program the chip's own small FIFO therefore never has to hold the
// stream. When the buffer is full the thread stops draining (the chip then holds the data back
// and the device sees a full FIFO); each such occasion is counted as an overrun.
//
// The chip is reached through a source function, so that the buffer and its thread work
// without a device (tests feed the source; pumpOnce runs one step of the thread by hand).
#include "qx_ftdi.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace qx::ftdi {

// Removes the two modem status bytes that start every packet of `packet` bytes of an FTDI
// chip's bulk-in data; n bytes from in, the payload to out. Returns the payload's length.
size_t stripModemStatus(const uint8_t* in, size_t n, size_t packet, uint8_t* out);

class RxPump {
public:
    // Reads once from the chip into buf, at most cap bytes: the bytes got (0 when none came
    // this time), or a negative number when the transfer failed.
    using Source = std::function<int(uint8_t* buf, size_t cap)>;

    // capacity: the buffer's bound; minRead: the smallest room one source call needs (the
    // payload of one packet), below which the buffer counts as full.
    RxPump(Source source, size_t capacity, size_t minRead = 1);
    ~RxPump();
    RxPump(const RxPump&) = delete;
    RxPump& operator=(const RxPump&) = delete;

    // Starts and stops the thread that runs pumpOnce without end.
    void start();
    void stop();
    bool running() const { return thread_.joinable(); }

    // One step of the thread: one source call into the free room. False when the buffer was
    // full (nothing read) or the source failed.
    bool pumpOnce();

    // Bytes waiting.
    size_t size() const;
    // Takes up to n waiting bytes, without waiting.
    size_t take(uint8_t* out, size_t n);
    // Waits until n bytes are waiting or timeoutMicros passed (on qx::clock()), then takes up
    // to n. With the system clock the wait sleeps until the thread brings data.
    size_t read(uint8_t* out, size_t n, int64_t timeoutMicros);
    // Drops what waits, and what a source call under way brings back (a purge). Returns once
    // that call has ended, so that what the chip sends after the purge is kept: an answer to a
    // byte written right after the purge must not land in a transfer that is then dropped.
    void clear();

    // Occasions the buffer was full and the chip was left to hold the data.
    uint64_t overruns() const { return overruns_.load(); }
    // The last failed source call's result, 0 after a good one.
    int lastError() const { return lastError_.load(); }
    size_t capacity() const { return cap_; }

private:
    size_t freeRoom() const { return cap_ - size_; }
    void put(const uint8_t* p, size_t n);
    void loop();

    Source source_;
    const size_t cap_;
    const size_t minRead_;
    mutable std::mutex m_;
    std::condition_variable dataCv_;  // bytes arrived
    std::condition_variable roomCv_;  // bytes taken
    std::vector<uint8_t> ring_;
    size_t head_ = 0; // first waiting byte
    size_t size_ = 0;
    uint64_t gen_ = 0; // counts clears
    bool full_ = false;
    bool busy_ = false;             // a source call under way
    std::thread::id busyThread_;    // the thread making it
    std::condition_variable idleCv_; // the source call ended
    std::vector<uint8_t> chunk_; // the thread's scratch
    std::atomic<uint64_t> overruns_ {0};
    std::atomic<int> lastError_ {0};
    std::atomic<bool> stop_ {false};
    std::thread thread_;
};

} // namespace qx::ftdi
