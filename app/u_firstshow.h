#pragma once
// Work a window puts off until it is first shown: run before the window's own show handling,
// so that what it makes is laid out and reached by keyboard as if it had been there from the
// start.
#include <QEvent>
#include <QObject>
#include <QWidget>

#include <functional>
#include <utility>

class FirstShow final : public QObject {
public:
    // Runs `f` once, when `w` is next shown; the watch goes with the window.
    static void on(QWidget* w, std::function<void()> f) { new FirstShow(w, std::move(f)); }
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::Show && o == parent()) {
            o->removeEventFilter(this);
            std::function<void()> f = std::move(f_);
            deleteLater();
            f();
        }
        return false;
    }

private:
    FirstShow(QWidget* w, std::function<void()> f) : QObject(w), f_(std::move(f)) { w->installEventFilter(this); }
    std::function<void()> f_;
};
