#pragma once
// For the start-up benchmark's children: once the first message box has painted, the process
// prints its processor time and peak resident memory so far ("cpu_ms rss_kb") and ends at once,
// without shutting down. Qt only, so that the minimal peer program shares it.
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <cstdio>

#include <sys/resource.h>
#include <unistd.h>

class QuestionShownExit final : public QObject {
public:
    QuestionShownExit() { qApp->installEventFilter(this); }
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (!seen_ && e->type() == QEvent::Paint && o->isWidgetType() &&
            qobject_cast<QMessageBox*>(static_cast<QWidget*>(o)->window())) {
            seen_ = true;
            // Runs once this paint is done.
            QTimer::singleShot(0, [] {
                rusage u{};
                getrusage(RUSAGE_SELF, &u);
                const double cpu = (double(u.ru_utime.tv_sec) + double(u.ru_stime.tv_sec)) * 1e3 +
                                   (double(u.ru_utime.tv_usec) + double(u.ru_stime.tv_usec)) / 1e3;
                std::printf("%.3f %ld\n", cpu, long(u.ru_maxrss));
                std::fflush(stdout);
                _exit(0);
            });
        }
        return false;
    }

private:
    bool seen_ = false;
};
