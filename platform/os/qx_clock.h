#pragma once
// The program's monotonic microsecond clock behind one seam, so that tests can run time-outs
// on a fake clock without waiting.
#include <cstdint>

namespace qx {

class Clock {
public:
    virtual ~Clock() = default;
    // Microseconds since an arbitrary fixed start; never decreases on the system clock.
    virtual int64_t nowMicros() = 0;
    // Counts per second of nowMicros (the stopwatch's "performance counter frequency").
    virtual int64_t frequency() { return 1000000; }
    // Lets time pass; the system clock sleeps, a fake clock advances.
    virtual void sleepMicros(int64_t us) = 0;
};

// The clock in use (the system clock unless a test installed another).
Clock& clock();
// Installs c (not owned); nullptr returns to the system clock. Returns the previous one.
Clock* setClock(Clock* c);

// Shorthands for the clock in use.
inline int64_t nowMicros() { return clock().nowMicros(); }
inline void sleepMicros(int64_t us) { clock().sleepMicros(us); }

class SystemClock final : public Clock {
public:
    int64_t nowMicros() override;
    void sleepMicros(int64_t us) override;
};

// A clock that moves only when told: advance(), sleepMicros(), or a fixed step on every read
// (autoStep) so that polling loops on it end without real waiting.
class FakeClock final : public Clock {
public:
    explicit FakeClock(int64_t start = 1000000) : now_(start) {}
    int64_t nowMicros() override
    {
        int64_t t = now_;
        now_ += step_;
        return t;
    }
    void sleepMicros(int64_t us) override
    {
        if (us > 0)
            now_ += us;
    }
    void advance(int64_t us) { now_ += us; }
    void set(int64_t t) { now_ = t; }
    void setAutoStep(int64_t us) { step_ = us; }
    int64_t peek() const { return now_; }

private:
    int64_t now_;
    int64_t step_ = 0;
};

// Installs a clock for the lifetime of a scope (tests).
class ScopedClock {
public:
    explicit ScopedClock(Clock* c) : prev_(setClock(c)) {}
    ~ScopedClock() { setClock(prev_); }
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;

private:
    Clock* prev_;
};

} // namespace qx
