// The whole program as its entry builds it (every module registered), against a temporary
// program folder holding the generated simulation files, without devices, on a fake clock.
// Helpers run the real message loop, measure the processor time a waiting loop costs, and end
// the program the way its entry does.
#pragma once

#include "app_fixture.h"
#include "k_pages.h"
#include "qx_application.h"
#include "u_diaenv.h"
#include "u_dias.h"
#include "u_programstart.h"
#include "u_xyz.h"
#include "uf_bmode.h"
#include "uf_ct.h"
#include "uf_sfs.h"
#include "vq_inifile.h"
#include "vq_special.h"

#include <QApplication>
#include <QCoreApplication>
#include <QMenu>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QStringList>
#include <QTimer>
#include <ctime>
#include <functional>

// The line counter of the current line: the line the measuring step fetched last, which is the
// line on display right after a tick that shows a frame (on the fixture's clock every tick
// shows one; with a shorter step the ticks between frames fetch lines that are not shown).
inline float shown_line() { return paraset.rzeile.headrow.allz; }

// Every window that keeps its settings in the settings file.
inline const QStringList& settings_windows()
{
    static const QStringList w{"f_main",  "f_def", "f_trebo", "f_xyzdef", "f_xyzmove", "f_ascan",
                               "f_bmode", "f_ct",  "f_sfs",   "f_params", "f_config",  "f_presets"};
    return w;
}

// The visible popup menu and its item of that caption, chosen as a user does.
inline bool choose(const QString& caption)
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* m = qobject_cast<QMenu*>(w); m && m->isVisible())
            for (QAction* a : m->actions())
                if (a->text() == caption) {
                    m->hide();
                    a->trigger();
                    return true;
                }
    return false;
}

class ProgramTest : public AppFixture {
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        const QDir gen(QStringLiteral(QX_BIN_DIR "/data"));
        for (const QString& f : gen.entryList({QStringLiteral("*.qarr")}, QDir::Files))
            ASSERT_TRUE(QFile::copy(gen.filePath(f), dir.filePath(QStringLiteral("data/") + f))) << f.toStdString();
        register_window_modules();
        // Every clock reading moves 50 ms on: each timer tick shows a frame.
        fake.setAutoStep(50000);
    }
    // Starts the program and answers the connection question with "No".
    void start()
    {
        answers.messageAnswers = {qx::mrNo};
        qx::create<Tf_main>(nullptr);
        ASSERT_NE(f_main, nullptr);
        answers.messages.clear();
    }
    // The end of the program as its entry has it: the message loop runs once more, a shutdown
    // that waited for the loops to end runs, then the main window goes (writing its settings).
    void finish()
    {
        QCoreApplication::processEvents();
        qx::runPendingTermination();
        if (f_main) {
            Tf_main* m = f_main;
            m->Free();
        }
    }
    QString ini_file() const { return dir.filePath(QStringLiteral("quarvix.ini")); }
    QStringList missing_sections() const
    {
        const vq::TVmeminifile ini(ini_file());
        QStringList out;
        for (const QString& s : settings_windows())
            if (!ini.SectionExists(s))
                out << s;
        return out;
    }
    // Runs the top-level message loop until done() holds (at most max_ms of real time).
    static bool run_until(const std::function<bool()>& done, int max_ms = 60000)
    {
        QElapsedTimer t;
        t.start();
        while (!done() && t.elapsed() < max_ms) {
            QEventLoop loop;
            QTimer::singleShot(5, &loop, &QEventLoop::quit);
            loop.exec();
        }
        return done();
    }
    // Runs the program until n further frames were shown.
    static bool frames(int n)
    {
        float last = shown_line();
        int seen = 0;
        return run_until([&] {
            if (shown_line() != last) {
                last = shown_line();
                ++seen;
            }
            return seen >= n;
        });
    }
    // Runs a scan of the B-/M-mode page: stops it once it has `columns` image columns (during()
    // looks at the program once before), then stops measuring, which ends the run (a replay
    // runs as long as measuring does). Gives the image's column count when "Stop" was pressed.
    // With `fast`, the measurement timer ticks as fast as the program takes them (simulated
    // time: the clock moves on by each reading). With `max_ms`, a scan that does not reach its
    // columns is stopped after that much real time (a bound only: the caller looks at xpos).
    static int scan(int columns, const std::function<void()>& during = {}, bool fast = false, int max_ms = 0)
    {
        Tf_bmode* p = bmode_page();
        int step = 0, at_stop = -1;
        QElapsedTimer waited;
        waited.start();
        QTimer user;
        user.setInterval(0);
        QObject::connect(&user, &QTimer::timeout, [&] {
            if (step == 0 && fast)
                for (int i = 0; i < 40 && f_def->messtimer->Enabled(); ++i)
                    f_def->messtimerTimer();
            if (step == 0 && (p->xpos >= columns || (max_ms > 0 && waited.elapsed() > max_ms))) {
                step = 1;
                if (during)
                    during();
                at_stop = p->xpos;
                p->bsw_start->doclick(); // "Stop"
            } else if (step == 1) {
                step = 2;
                f_main->bsw_measure->doclick();
            }
        });
        user.start();
        p->bsw_start->doclick(); // "Start"
        user.stop();
        return at_stop;
    }
    static void run_for(int ms)
    {
        QEventLoop loop;
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        loop.exec();
    }
    static double cpu_seconds()
    {
        timespec ts{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
        return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
    }
    // The processor share (1 = one busy core) that the program takes while it waits in the loop
    // that enter() runs; after ms of real waiting leave() acts as the user and ends the loop.
    // A loop that spins takes about 1, one that sleeps nearly 0.
    static double waiting_share(int ms, const std::function<void()>& enter, const std::function<void()>& leave)
    {
        double c0 = 0, c1 = 0;
        qint64 w0 = 0, w1 = 0;
        QElapsedTimer wall;
        wall.start();
        QTimer begin, end;
        begin.setSingleShot(true);
        end.setSingleShot(true);
        QObject::connect(&begin, &QTimer::timeout, [&] {
            c0 = cpu_seconds();
            w0 = wall.nsecsElapsed();
            end.start(ms);
        });
        QObject::connect(&end, &QTimer::timeout, [&] {
            c1 = cpu_seconds();
            w1 = wall.nsecsElapsed();
            leave();
        });
        begin.start(0);
        enter();
        return w1 > w0 ? (c1 - c0) / (double(w1 - w0) * 1e-9) : 1.0;
    }
    // A user's click on a switch button.
    static void click(Tfbutton* b) { b->doclick(); }
    // A mode button as the user presses it.
    static void mode(Tfbutton* b)
    {
        b->SetDown(true);
        b->Click();
    }
};
