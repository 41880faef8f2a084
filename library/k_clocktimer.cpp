/*
 * Keeps each deadline in due_ on the program clock and uses the single-shot QTimer only to wake
 * up. arm sets due_ one interval ahead and starts the QTimer. When it fires, wake calls poll, and
 * poll runs OnTimer only once qx::nowMicros has reached due_. If the wake comes before the program
 * clock reaches the deadline, wake sleeps again for the remainder.
 */
#include "k_clocktimer.h"

#include "qx_clock.h"

#include <QTimer>
#include <algorithm>

TClockTimer::TClockTimer(int intervalMs, QObject* parent)
    : QObject(parent), timer_(new QTimer(this)), interval_(std::max(0, intervalMs))
{
    timer_->setSingleShot(true);
    QObject::connect(timer_, &QTimer::timeout, this, [this] { wake(); });
}

TClockTimer::~TClockTimer() = default;

void TClockTimer::SetInterval(int ms)
{
    ms = std::max(0, ms);
    // An unchanged interval leaves a running period alone.
    if (ms == interval_)
        return;
    interval_ = ms;
    if (enabled_)
        arm();
}

void TClockTimer::SetEnabled(bool on)
{
    if (on == enabled_)
        return;
    enabled_ = on;
    if (on)
        arm();
    else
        timer_->stop();
}

void TClockTimer::arm()
{
    timer_->stop();
    if (!enabled_ || interval_ <= 0)
        return;
    due_ = qx::nowMicros() + int64_t(interval_) * 1000;
    timer_->start(interval_);
}

bool TClockTimer::poll()
{
    if (!enabled_ || interval_ <= 0)
        return false;
    const int64_t now = qx::nowMicros();
    if (now < due_)
        return false;
    // The next deadline is set before OnTimer runs, so a stop or re-arm made inside OnTimer holds.
    due_ = now + int64_t(interval_) * 1000;
    timer_->start(interval_);
    if (OnTimer)
        OnTimer(); // may stop, restart or re-time this timer
    return true;
}

void TClockTimer::wake()
{
    if (!enabled_ || interval_ <= 0)
        return;
    if (!poll()) {
        // The program clock has not reached the deadline yet: sleep for the rest.
        const int64_t left = due_ - qx::nowMicros();
        // Rounds up to whole milliseconds, at least 1: 1500 µs left sleeps 2 ms.
        timer_->start(int(std::clamp<int64_t>((left + 999) / 1000, 1, 1 << 30)));
    }
}
