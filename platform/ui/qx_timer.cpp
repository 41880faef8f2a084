/*
 * Wraps a QTimer: setting Interval or Enabled to a new value restarts it through update(), and
 * each timeout calls OnTimer when one is set.
 */
#include "qx_timer.h"

#include <QTimer>
#include <climits>

namespace qx {

TTimer::TTimer(QObject* parent) : QObject(parent), timer_(new QTimer(this))
{
    timer_->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer_, &QTimer::timeout, this, [this] {
        if (OnTimer)
            OnTimer();
    });
    update();
}

TTimer::~TTimer() = default;

void TTimer::setInterval(unsigned ms)
{
    if (ms == interval_)
        return;
    interval_ = ms;
    update();
}

void TTimer::setEnabled(bool on)
{
    if (on == enabled_)
        return;
    enabled_ = on;
    update();
}

bool TTimer::running() const { return timer_->isActive(); }

void TTimer::update()
{
    timer_->stop();
    // QTimer takes an int, so longer intervals clamp to INT_MAX milliseconds.
    if (enabled_ && interval_ > 0)
        timer_->start(static_cast<int>(std::min<unsigned>(interval_, INT_MAX)));
}

} // namespace qx
