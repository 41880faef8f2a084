#include "qx_ftdi_rxpump.h"

#include "qx_clock.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace qx::ftdi {

namespace {
// Largest single source call.
constexpr size_t kMaxChunk = 65536;
// Pauses of the thread: after a source call that brought nothing, and while the buffer is full
// or the source fails (it wakes at once when room is made or it is stopped).
constexpr auto kIdlePause = std::chrono::microseconds(200);
constexpr auto kWaitPause = std::chrono::milliseconds(5);
// Longest single sleep of a read waiting on a clock other than the system's.
constexpr int64_t kPollMicros = 500;
} // namespace

size_t stripModemStatus(const uint8_t* in, size_t n, size_t packet, uint8_t* out)
{
    if (packet <= 2)
        return 0;
    size_t m = 0;
    for (size_t at = 0; at < n; at += packet) {
        const size_t len = std::min(packet, n - at);
        if (len > 2) {
            std::memmove(out + m, in + at + 2, len - 2);
            m += len - 2;
        }
    }
    return m;
}

RxPump::RxPump(Source source, size_t capacity, size_t minRead)
    : source_(std::move(source)), cap_(std::max<size_t>(capacity, 1)), minRead_(std::max<size_t>(minRead, 1)),
      ring_(cap_), chunk_(std::min(cap_, kMaxChunk))
{
}

RxPump::~RxPump() { stop(); }

void RxPump::start()
{
    if (thread_.joinable())
        return;
    stop_ = false;
    thread_ = std::thread([this] { loop(); });
}

void RxPump::stop()
{
    if (!thread_.joinable())
        return;
    {
        std::lock_guard<std::mutex> l(m_);
        stop_ = true;
    }
    roomCv_.notify_all();
    thread_.join();
}

void RxPump::loop()
{
    while (!stop_.load()) {
        const size_t before = size();
        if (pumpOnce()) {
            if (size() == before)
                std::this_thread::sleep_for(kIdlePause);
            continue;
        }
        std::unique_lock<std::mutex> l(m_);
        roomCv_.wait_for(l, kWaitPause, [this] { return stop_.load() || (full_ && freeRoom() >= minRead_); });
    }
}

bool RxPump::pumpOnce()
{
    size_t room;
    uint64_t gen;
    {
        std::lock_guard<std::mutex> l(m_);
        room = freeRoom();
        gen = gen_;
        if (room < minRead_) {
            if (!full_) {
                full_ = true;
                ++overruns_;
            }
            return false;
        }
        full_ = false;
        busy_ = true;
        busyThread_ = std::this_thread::get_id();
    }
    const int got = source_(chunk_.data(), std::min(room, chunk_.size()));
    {
        std::lock_guard<std::mutex> l(m_);
        busy_ = false;
    }
    idleCv_.notify_all();
    if (got < 0) {
        lastError_ = got;
        return false;
    }
    lastError_ = 0;
    if (got > 0) {
        std::lock_guard<std::mutex> l(m_);
        // Bytes of a transfer that was under way when the buffer was purged belong before it.
        if (gen == gen_)
            put(chunk_.data(), std::min(size_t(got), freeRoom()));
    }
    dataCv_.notify_all();
    return true;
}

void RxPump::put(const uint8_t* p, size_t n)
{
    size_t tail = (head_ + size_) % cap_;
    const size_t first = std::min(n, cap_ - tail);
    std::memcpy(ring_.data() + tail, p, first);
    std::memcpy(ring_.data(), p + first, n - first);
    size_ += n;
}

size_t RxPump::size() const
{
    std::lock_guard<std::mutex> l(m_);
    return size_;
}

size_t RxPump::take(uint8_t* out, size_t n)
{
    size_t m;
    {
        std::lock_guard<std::mutex> l(m_);
        m = std::min(n, size_);
        const size_t first = std::min(m, cap_ - head_);
        std::memcpy(out, ring_.data() + head_, first);
        std::memcpy(out + first, ring_.data(), m - first);
        head_ = (head_ + m) % cap_;
        size_ -= m;
        if (size_ == 0)
            head_ = 0;
    }
    if (m > 0)
        roomCv_.notify_all();
    return m;
}

size_t RxPump::read(uint8_t* out, size_t n, int64_t timeoutMicros)
{
    const bool real = dynamic_cast<qx::SystemClock*>(&qx::clock()) != nullptr;
    const int64_t deadline = qx::nowMicros() + std::max<int64_t>(0, timeoutMicros);
    for (;;) {
        {
            std::unique_lock<std::mutex> l(m_);
            if (size_ >= n)
                break;
            const int64_t now = qx::nowMicros();
            if (now >= deadline)
                break;
            if (real) {
                dataCv_.wait_for(l, std::chrono::microseconds(deadline - now), [&] { return size_ >= n; });
                continue;
            }
        }
        // A test's clock: time passes by the clock, the thread (if any) fills meanwhile.
        qx::sleepMicros(std::min<int64_t>(kPollMicros, deadline - qx::nowMicros()));
    }
    return take(out, n);
}

void RxPump::clear()
{
    {
        std::unique_lock<std::mutex> l(m_);
        head_ = 0;
        size_ = 0;
        ++gen_;
        full_ = false;
        if (busy_ && busyThread_ != std::this_thread::get_id())
            idleCv_.wait(l, [this] { return !busy_; });
    }
    roomCv_.notify_all();
}

} // namespace qx::ftdi
