// The window's answer while the program works the echoscope and the scanner on the emulated USB
// bus (libftdi1 as shipped, umockdev's bus, the emulated FT2232H echoscope and FT232R scanner,
// the scanner's trigger output wired to the echoscope's trigger input): the program started in
// this process from its main window, the echoscope opened by the USB tab's ID string, the
// scanner by its id, then a stepped B-scan of 3 columns started with "Start B-scan", a CT and a
// sound field line scan with external trigger, each cancelled at the scanner's first step.
//
// Reported per run: stall_ms, the longest time the event loop handled nothing while the scan
// ran (a 2 ms timer on the window's thread: the longest gap between two of its ticks; target
// 100 ms at most), and first_motion_ms, from the start click to the scanner's first step (seen
// on the bus); the iteration time is the whole run. The device's own set-up also runs the
// emulated bus's latency per transfer (tens of milliseconds where real adapters take one).
//
// Needs the wrapper: umockdev-wrapper build/bin/bench_devicewait (without it, skipped).
#include "bench_program.h"
#include "k_trebo.h"
#include "k_xyz.h"
#include "qx_application.h"
#include "qx_clock.h"
#include "qx_dialogs.h"
#include "qx_ftdi_echoscope.h"
#include "qx_ftdi_emu_scanner.h"
#include "qx_offscreen.h"
#include "u_programstart.h"
#include "uf_bmode.h"
#include "uf_ct.h"
#include "uf_def.h"
#include "uf_main.h"
#include "uf_sfs.h"
#include "usb_bus.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <tuple>

namespace {

using Clock = std::chrono::steady_clock;
double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct Rig {
    qx::usbbus::UsbBus bus;
    qx::ftdi::EmuEchoscope scope;
    qx::ftdi::EmuScanner scanner;
    qx::ftdi::EmuChannel* scannerCh = nullptr;
    std::atomic<bool> stop{false};
    std::atomic<int64_t> firstStep{0}; // steady-clock ticks of the first step seen, 0: none yet
    std::thread wire;

    Rig()
    {
        auto [a, b] = bus.plugDual("QX9TREBO", "QX9 Trebo");
        bus.locked([&] { scope.attach(a, b); });
        scannerCh = bus.plugSingle("VQCT0001", "VQCT XYZ");
        bus.locked([&] { scanner.attach(*scannerCh); });
        // The trigger wire and the first step, watched every half millisecond.
        wire = std::thread([this] {
            uint32_t triggers = 0;
            bool was = false;
            while (!stop) {
                bus.locked([&] {
                    scanner.onTick(*scannerCh, qx::nowMicros());
                    const bool moving = scanner.moving();
                    if (moving && !was)
                        triggers = 0;
                    const uint32_t steps = moving ? scanner.runningSteps() : was ? scanner.lastSteps : 0;
                    was = moving;
                    if (steps > 0 && firstStep == 0)
                        firstStep = Clock::now().time_since_epoch().count();
                    for (; triggers < scanner.triggersOver(steps); ++triggers)
                        scope.trigger();
                });
                std::this_thread::sleep_for(std::chrono::microseconds(500));
            }
        });
    }
    ~Rig()
    {
        stop = true;
        wire.join();
    }
};

// The longest gap between two ticks of a 2 ms timer on the window's thread.
struct StallMeter {
    QTimer timer;
    Clock::time_point last;
    double longest = 0;
    StallMeter()
    {
        timer.setInterval(2);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            const Clock::time_point now = Clock::now();
            longest = std::max(longest, ms(now - last));
            last = now;
        });
    }
    void start()
    {
        longest = 0;
        last = Clock::now();
        timer.start();
    }
    double end()
    {
        timer.stop();
        return std::max(longest, ms(Clock::now() - last));
    }
};

// The program started against the rig with the echoscope and the scanner open; false (the
// benchmark skipped with the reason) when that failed.
bool start_program(benchmark::State& state, Rig& rig, qx::ScriptedResponder& answers)
{
    (void)rig;
    if (!qx::usbbus::UsbBus::available()) {
        state.SkipWithError("run under umockdev-wrapper");
        return false;
    }
    answers.messageAnswers = {qx::mrNo}; // the start-up check looks for other ids: go on, open by the USB tab
    qx::create<Tf_main>(nullptr);
    if (!f_main) {
        state.SkipWithError("the program did not start");
        return false;
    }
    f_main->bsw_usbascan->doclick(); // "Open USB to echoscope" by "TREBO"
    f_main->rg_ascanonline->SetItemIndex(0);
    f_main->rg_ascanonlineClick(f_main);
    f_main->refresh_connection_CT(false);
    f_main->rg_ctonline->SetItemIndex(0);
    f_main->rg_ctonlineClick(f_main);
    if (!trebo || !trebo->are_open || !xyz || !xyz->is_open()) {
        state.SkipWithError("the emulated echoscope or scanner did not open");
        return false;
    }
    return true;
}

void end_program()
{
    Tf_main* m = f_main;
    if (!m)
        return;
    if (m->measuring()) {
        m->bsw_measure->SetDown(false);
        m->bsw_measureClick(m);
    }
    m->save2ini = false;
    m->Close();
    qx::processMessages();
}

// Runs `start` (a run in its own message loop) once per iteration with every question answered
// Yes; `cancel`, when given, ends the run once the scanner made its first step. Reports the
// longest stall and the mean time from the start to the first step.
void measure_runs(benchmark::State& state, Rig& rig, qx::ScriptedResponder& answers, const std::function<void()>& start,
                  const std::function<void()>& cancel)
{
    StallMeter meter;
    QTimer watch;
    watch.setInterval(5);
    bool cancelled = false;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (cancel && !cancelled && rig.firstStep != 0) {
            cancelled = true;
            cancel();
        }
    });
    double stall = 0, first = 0;
    int runs = 0;
    for (auto _ : state) {
        answers.messageAnswers = std::vector<int>(8, qx::mrYes);
        rig.firstStep = 0;
        cancelled = false;
        const Clock::time_point t0 = Clock::now();
        meter.start();
        watch.start();
        start();
        watch.stop();
        const double s = meter.end();
        const int64_t f = rig.firstStep;
        state.SetIterationTime(ms(Clock::now() - t0) / 1000.0);
        if (f == 0) {
            state.SkipWithError("the scanner never moved");
            break;
        }
        stall = std::max(stall, s);
        first += ms(Clock::time_point(Clock::duration(f)) - t0);
        ++runs;
        if (f_main && f_main->measuring()) {
            f_main->bsw_measure->SetDown(false);
            f_main->bsw_measureClick(f_main);
        }
    }
    state.counters["stall_ms"] = stall;
    state.counters["first_motion_ms"] = runs ? first / runs : 0;
}

// One program on the emulated rig: `open` shows the page to measure and gives what starts its
// run and what cancels it (none: the run ends by itself); each run is measured.
struct RunActions {
    std::function<void()> start, cancel;
};
void run_on_the_rig(benchmark::State& state, const std::function<RunActions()>& open)
{
    QTemporaryDir dir;
    bench_program_folder(dir);
    register_window_modules();
    Rig rig;
    qx::ScriptedResponder answers;
    qx::ScopedResponder responder(&answers);
    if (!start_program(state, rig, answers))
        return;
    const RunActions a = open();
    measure_runs(state, rig, answers, a.start, a.cancel);
    end_program();
}

void BM_SteppedBscanOnTheEmulatedBus(benchmark::State& state)
{
    run_on_the_rig(state, [] {
        f_main->bsw_bmode->SetDown(true);
        f_main->bsw_bmode->Click();
        Tf_bmode* p = bmode_page();
        p->rg_scantyp->SetItemIndex(1); // stepped by the scanner
        p->cb_externaltrigger->SetChecked(false);
        p->ev_ctwidth->setvalue(2);
        p->ev_ctaccu->setvalue(1);
        return RunActions{[p] {
                              p->bsw_start->SetDown(true);
                              p->bsw_start->Click(); // the whole scan of 3 columns
                              if (p->bsw_start->Down()) {
                                  p->bsw_start->SetDown(false);
                                  p->bsw_start->Click();
                              }
                          },
                          nullptr};
    });
}
BENCHMARK(BM_SteppedBscanOnTheEmulatedBus)->Iterations(2)->Unit(benchmark::kMillisecond)->UseManualTime();

// A CT with external trigger, cancelled at the scanner's first step.
void BM_CtLineStartOnTheEmulatedBus(benchmark::State& state)
{
    run_on_the_rig(state, [] {
        f_main->bsw_ctmode->SetDown(true);
        f_main->modeshow(f_main->bsw_ctmode);
        Tf_ct* w = fct();
        w->cb_externaltrigger->SetChecked(true);
        return RunActions{[w] { w->b_startClick(w); }, [w] { w->b_cancelClick(w); }};
    });
}
BENCHMARK(BM_CtLineStartOnTheEmulatedBus)->Iterations(2)->Unit(benchmark::kMillisecond)->UseManualTime();

// A sound field line scan with external trigger, cancelled at the scanner's first step.
void BM_SoundFieldLineStartOnTheEmulatedBus(benchmark::State& state)
{
    run_on_the_rig(state, [] {
        Tf_sfs* w = sfs_window();
        w->cb_externaltrigger->SetChecked(true);
        return RunActions{[w] { w->startClick(1); }, [w] { w->b_cancelClick(w); }};
    });
}
BENCHMARK(BM_SoundFieldLineStartOnTheEmulatedBus)->Iterations(2)->Unit(benchmark::kMillisecond)->UseManualTime();

} // namespace

int main(int argc, char** argv)
{
    QTemporaryFile screen;
    qx::useOffscreenUnlessChosen(screen);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
