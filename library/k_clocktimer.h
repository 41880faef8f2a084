#pragma once
// A timer whose deadlines are measured on the program clock (qx::nowMicros), so that the
// flat controls' hover, auto-close and auto-repeat delays run on a fake clock in tests.
// A QTimer wakes poll() in the running program; tests call poll() after advancing the clock.
#include <QObject>
#include <cstdint>
#include <functional>

class QTimer;

class TClockTimer : public QObject {
public:
    explicit TClockTimer(int intervalMs = 1000, QObject* parent = nullptr);
    ~TClockTimer() override;

    int Interval() const { return interval_; }
    // Setting the interval of a running timer restarts its period from now.
    void SetInterval(int ms);
    bool Enabled() const { return enabled_; }
    // Enabling arms the first deadline one interval from now; an interval of 0 never ticks.
    void SetEnabled(bool on);
    void start() { SetEnabled(true); }
    void stop() { SetEnabled(false); }

    std::function<void()> OnTimer;

    // Fires OnTimer once when the deadline has passed and arms the next one.
    // Returns true when it fired.
    bool poll();
    // Program-clock time of the next tick (valid while enabled).
    int64_t dueMicros() const { return due_; }

private:
    void arm();
    void wake();

    QTimer* timer_;
    int interval_;
    bool enabled_ = false;
    int64_t due_ = 0;
};
