#pragma once
// TTimer: the timer component. It ticks every Interval milliseconds while Enabled is
// true and Interval is above 0; interval 0 or disabled never ticks. Changing Interval or Enabled
// starts the period anew. Ticks arrive on the thread that owns the timer (the UI thread),
// between other window messages.
#include <QObject>
#include <functional>

class QTimer;

namespace qx {

class TTimer : public QObject {
public:
    explicit TTimer(QObject* parent = nullptr);
    ~TTimer() override;

    unsigned Interval() const { return interval_; }
    void setInterval(unsigned ms);
    bool Enabled() const { return enabled_; }
    void setEnabled(bool on);

    // Called on every tick; may change Interval and Enabled, also of this timer.
    std::function<void()> OnTimer;

    // True while ticks are due (Enabled and Interval above 0).
    bool running() const;

private:
    void update();

    QTimer* timer_;
    unsigned interval_ = 1000;
    bool enabled_ = true;
};

} // namespace qx
