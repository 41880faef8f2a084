#include "qx_ftdi_rxpump.h"

#include "qx_clock.h"

#include <algorithm>
#include <cstring>

namespace qx::ftdi {

namespace {
// How long one turn of the thread waits for transfers to end, and how long it waits for room
// while no transfer can start (it wakes at once when room is made or it is stopped).
constexpr int64_t kEventMicros = 50000;
constexpr auto kWaitPause = std::chrono::milliseconds(5);
// A pause asks the transfers under way to end again at this period, and gives up waiting for
// them after this long (what they bring later is dropped all the same).
constexpr auto kCancelPeriod = std::chrono::milliseconds(10);
constexpr int kCancelRounds = 200;
// Longest single sleep of a read waiting on a clock other than the system's.
constexpr int64_t kPollMicros = 500;
// Line status bits of the second status byte.
constexpr uint8_t kOverrunError = 0x02, kParityError = 0x04, kFramingError = 0x08;
} // namespace

size_t stripModemStatus(const uint8_t* in, size_t n, size_t packet, uint8_t* out, FT_LINE_ERRORS* errors)
{
    if (packet <= 2)
        return 0;
    size_t m = 0;
    for (size_t at = 0; at < n; at += packet) {
        const size_t len = std::min(packet, n - at);
        if (errors && len >= 2) {
            const uint8_t line = in[at + 1];
            errors->overrun += (line & kOverrunError) != 0;
            errors->parity += (line & kParityError) != 0;
            errors->framing += (line & kFramingError) != 0;
        }
        if (len > 2) {
            std::memmove(out + m, in + at + 2, len - 2);
            m += len - 2;
        }
    }
    return m;
}

RxPump::RxPump(size_t capacity, size_t packet, size_t transferBytes, int transfers)
    : cap_(std::max<size_t>(capacity, 1)), packet_(std::max<size_t>(packet, 3)), transferBytes_(packet_), ring_(cap_),
      slots_(size_t(std::max(transfers, 1)))
{
    setTransferBytes(transferBytes);
}

RxPump::~RxPump() { stop(); }

void RxPump::setTransferBytes(size_t bytes)
{
    std::lock_guard<std::mutex> l(m_);
    // Whole packets, at least one; a transfer's payload never exceeds the buffer's bound.
    size_t len = std::max<size_t>(bytes / packet_, 1) * packet_;
    while (len > packet_ && payloadOf(len) > cap_)
        len -= packet_;
    transferBytes_ = len;
}

void RxPump::start()
{
    if (thread_.joinable() || !transfers_)
        return;
    {
        std::lock_guard<std::mutex> l(m_);
        stop_ = false;
    }
    thread_ = std::thread([this] { loop(); });
}

void RxPump::stop()
{
    {
        std::lock_guard<std::mutex> l(m_);
        stop_ = true;
    }
    roomCv_.notify_all();
    if (thread_.joinable())
        thread_.join();
    // Every transfer ends before the transfers' owner may go.
    std::unique_lock<std::mutex> l(m_);
    for (int round = 0; inFlight_ > 0 && transfers_ && round < kCancelRounds; ++round) {
        l.unlock();
        transfers_->cancel();
        transfers_->wait(std::chrono::duration_cast<std::chrono::microseconds>(kCancelPeriod).count());
        l.lock();
    }
}

void RxPump::loop()
{
    std::unique_lock<std::mutex> l(m_);
    while (!stop_) {
        startIdle(l);
        if (inFlight_ == 0) {
            // Nothing could start: the buffer is full, a purge runs, or the device is gone.
            roomCv_.wait_for(l, kWaitPause);
            continue;
        }
        l.unlock();
        transfers_->wait(kEventMicros);
        l.lock();
    }
}

void RxPump::step(int64_t timeoutMicros)
{
    if (!transfers_)
        return;
    {
        std::unique_lock<std::mutex> l(m_);
        startIdle(l);
    }
    transfers_->wait(timeoutMicros);
}

void RxPump::startIdle(std::unique_lock<std::mutex>& l)
{
    if (!transfers_ || paused_ > 0 || stop_)
        return;
    for (size_t i = 0; i < slots_.size(); ++i) {
        Slot& s = slots_[i];
        if (s.busy)
            continue;
        // A transfer never brings more than the room left: shorter ones near the bound, none
        // when not even one packet would fit.
        const size_t free = cap_ - size_ - reserved_;
        size_t len = transferBytes_;
        if (payloadOf(len) > free)
            len = free / (packet_ - 2) * packet_;
        const size_t room = payloadOf(len);
        if (len == 0) {
            if (inFlight_ == 0 && !full_) {
                full_ = true;
                ++overruns_;
                idle_ = false; // an overrun, not a gap between transfers
            }
            return;
        }
        full_ = false;
        if (s.buf.size() < len)
            s.buf.resize(len);
        s.busy = true;
        s.len = len;
        s.room = room;
        s.gen = gen_;
        reserved_ += room;
        ++inFlight_;
        noteInFlight();
        uint8_t* buf = s.buf.data();
        l.unlock();
        const bool ok = transfers_->submit(int(i), buf, len);
        l.lock();
        if (!ok) {
            // The device is gone (or not there yet): tried again on the next turn.
            s.busy = false;
            reserved_ -= room;
            --inFlight_;
            noteInFlight();
            lastError_ = -1;
            idleCv_.notify_all();
            return;
        }
    }
}

void RxPump::done(int slot, size_t got, bool failed)
{
    bool more = false;
    {
        std::unique_lock<std::mutex> l(m_);
        if (slot < 0 || size_t(slot) >= slots_.size() || !slots_[size_t(slot)].busy)
            return;
        Slot& s = slots_[size_t(slot)];
        s.busy = false;
        --inFlight_;
        reserved_ -= s.room;
        got = std::min(got, s.len);
        const size_t n = stripModemStatus(s.buf.data(), got, packet_, s.buf.data(), &errors_);
        // What a transfer brings that began before a purge, or ended in one, belongs before it.
        if (s.gen == gen_ && paused_ == 0 && n > 0) {
            put(s.buf.data(), std::min({n, s.room, cap_ - size_}));
            stats_.bytes += n;
        }
        ++stats_.transfers;
        lastError_ = failed ? -1 : 0;
        noteInFlight();
        if (!failed)
            startIdle(l); // at once: the chip keeps a transfer to send into
        more = true;
    }
    if (more) {
        dataCv_.notify_all();
        idleCv_.notify_all();
    }
}

void RxPump::noteInFlight()
{
    stats_.inFlightMost = std::max(stats_.inFlightMost, inFlight_);
    const bool idle = inFlight_ == 0 && paused_ == 0 && !stop_ && !full_;
    const auto now = std::chrono::steady_clock::now();
    if (idle && !idle_) {
        idle_ = true;
        idleSince_ = now;
    } else if (!idle && idle_) {
        idle_ = false;
        if (inFlight_ > 0 && stats_.transfers > 0) {
            const int64_t gap = std::chrono::duration_cast<std::chrono::microseconds>(now - idleSince_).count();
            stats_.longestGapMicros = std::max(stats_.longestGapMicros, gap);
        }
    }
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

FT_LINE_ERRORS RxPump::lineErrors() const
{
    std::lock_guard<std::mutex> l(m_);
    return errors_;
}

RxPump::Stats RxPump::stats() const
{
    std::lock_guard<std::mutex> l(m_);
    return stats_;
}

size_t RxPump::take(uint8_t* out, size_t n)
{
    size_t m;
    {
        std::unique_lock<std::mutex> l(m_);
        m = std::min(n, size_);
        const size_t first = std::min(m, cap_ - head_);
        std::memcpy(out, ring_.data() + head_, first);
        std::memcpy(out + first, ring_.data(), m - first);
        head_ = (head_ + m) % cap_;
        size_ -= m;
        if (size_ == 0)
            head_ = 0;
        // Room for the transfers that could not start: started here at once, not at the
        // thread's next turn.
        if (m > 0 && full_)
            startIdle(l);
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
        if (readWaitHooked() && qx::nowMicros() >= readWaitDue())
            readWaiting(); // outside the lock: the hook may read again
        {
            std::unique_lock<std::mutex> l(m_);
            if (size_ >= n)
                break;
            const int64_t now = qx::nowMicros();
            if (now >= deadline)
                break;
            if (real) {
                int64_t wait = deadline - now;
                if (readWaitHooked())
                    wait = std::min(wait, std::max<int64_t>(1, readWaitDue() - now));
                dataCv_.wait_for(l, std::chrono::microseconds(wait), [&] { return size_ >= n; });
                continue;
            }
        }
        // A test's clock: time passes by the clock, the thread (if any) fills meanwhile.
        qx::sleepMicros(std::min<int64_t>(kPollMicros, deadline - qx::nowMicros()));
    }
    return take(out, n);
}

void RxPump::pause()
{
    std::unique_lock<std::mutex> l(m_);
    ++paused_;
    ++gen_; // whatever the transfers under way bring is dropped, whenever they end
    idle_ = false;
    const bool helper = !thread_.joinable() || std::this_thread::get_id() == thread_.get_id();
    for (int round = 0; inFlight_ > 0 && transfers_ && round < kCancelRounds; ++round) {
        l.unlock();
        transfers_->cancel();
        if (helper)
            transfers_->wait(std::chrono::duration_cast<std::chrono::microseconds>(kCancelPeriod).count());
        l.lock();
        if (!helper)
            idleCv_.wait_for(l, kCancelPeriod, [this] { return inFlight_ == 0; });
    }
}

void RxPump::resume()
{
    {
        std::unique_lock<std::mutex> l(m_);
        if (paused_ > 0)
            --paused_;
        noteInFlight();
        startIdle(l);
    }
    roomCv_.notify_all();
}

void RxPump::clear()
{
    pause();
    {
        std::lock_guard<std::mutex> l(m_);
        head_ = 0;
        size_ = 0;
        full_ = false;
    }
    resume();
}

} // namespace qx::ftdi
