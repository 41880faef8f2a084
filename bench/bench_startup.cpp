// Start-up, two ways.
// BM_StartUpToFirstQuestion, inside the process, without a device: from the creation of the main
// window (which runs the whole start-up: definition window, device objects, the windows made at
// the start, colours, the A-mode selection and the connection test) to the first question, "no
// connection to the device", and on to the end of start-up (counter whole_start_ms); then the diagrams'
// layouts that wait for the event loop (counter posted_layout_ms). Loading the program and
// creating the application object are left out: they happen once per process. Each iteration
// starts the program afresh in a temporary program folder and shuts it down untimed.
// BM_LaunchProgram and BM_LaunchPeer, a fresh process each: this program started with --child
// starts as program/main.cpp does (without a device, in a temporary program folder) until its
// first question has painted; bench_startup_peer is a minimal Qt Widgets program built with the
// same flags that shows a main window and the same question. Each reports its processor time
// (the benchmark's time) and peak resident memory (counter rss_kb) at that moment; the table
// after the run gives the ratios of the medians, program to peer, from interleaved repetitions.
// Run it pinned, on a display as a user has it (QT_QPA_PLATFORM offscreen when there is none):
//   taskset -c 4,5 xvfb-run -a build/bin/bench_startup --benchmark_filter=Launch
#include "bench_ratios.h"
#include "startup_question.h"
#include "qx_application.h"
#include "qx_clock.h"
#include "qx_dialogs.h"
#include "qx_ftdi_emu.h"
#include "u_programstart.h"
#include "uf_about.h"
#include "uf_bmode.h"
#include "uf_ct.h"
#include "uf_def.h"
#include "uf_main.h"
#include "uf_sfs.h"
#include "vq_timer.h"
#include "vq_xmlser.h"
#include "vq_persist.h"
#include "vq_reg.h"
#include "vqtools.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

using namespace qx;

namespace {

using Clock = std::chrono::steady_clock;

// Answers "No" (go on in simulation) and notes when the first question came.
class FirstQuestion final : public ScriptedResponder {
public:
    Clock::time_point asked{};
    bool seen = false;
    int message(const MessageRequest& req) override
    {
        if (!seen) {
            asked = Clock::now();
            seen = true;
        }
        messageAnswers = {mrNo};
        return ScriptedResponder::message(req);
    }
};

void BM_StartUpToFirstQuestion(benchmark::State& state)
{
    QTemporaryDir dir;
    vqtools_init();
    vq::oreg_tool* old = oreg;
    oreg = new vq::oreg_tool;
    oreg->set_executable(dir.filePath("quarvix"));
    vq::set_persist_store(oreg);
    QDir().mkpath(dir.filePath("data"));
    ftdi::EmuFtdi emu; // no adapter
    ftdi::ScopedFtdiBackend backend(&emu);
    FirstQuestion answers;
    ScopedResponder responder(&answers);
    double whole = 0, layout = 0;
    for (auto _ : state) {
        answers.seen = false;
        const Clock::time_point t0 = Clock::now();
        qx::create<Tf_main>(nullptr);
        const Clock::time_point t1 = Clock::now();
        if (!f_main || !answers.seen) {
            state.SkipWithError("start-up asked no question");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(answers.asked - t0).count());
        whole += std::chrono::duration<double>(t1 - t0).count();
        // The diagrams' layouts wait for the event loop: counted here, so that start-up
        // includes them.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        layout += std::chrono::duration<double>(Clock::now() - t1).count();
        Tf_main* m = f_main;
        m->save2ini = false;
        m->Close();
        m->Free();
        f_main = nullptr;
        qx::setApplicationTerminated(false);
    }
    state.counters["whole_start_ms"] = whole * 1e3 / double(std::max<int64_t>(1, state.iterations()));
    state.counters["posted_layout_ms"] = layout * 1e3 / double(std::max<int64_t>(1, state.iterations()));
    vq::set_persist_store(old);
    delete oreg;
    oreg = old;
}
BENCHMARK(BM_StartUpToFirstQuestion)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// The child: the program's start as program/main.cpp has it, without a device, until the first
// question has painted (the watch then reports and ends the process).
int child(int argc, char** argv, const QString& folder)
{
    QApplication app(argc, argv);
    QuestionShownExit watch;
    vqtools_init();
    otimer->init(10);
    oreg = new vq::oreg_tool;
    oreg->set_executable(folder + QStringLiteral("/quarvix"));
    vq::set_persist_store(oreg);
    QDir().mkpath(folder + QStringLiteral("/data"));
    vq::firma = vq::firmen(0);
    const std::unique_ptr<vq::Txmlser> xmlser = std::make_unique<vq::Txmlser>(nullptr);
    vq::axmlser = xmlser.get();
    register_window_modules();
    use_program_style();
    app.setQuitOnLastWindowClosed(false);
    ftdi::EmuFtdi emu; // no adapter
    ftdi::ScopedFtdiBackend backend(&emu);
    qx::create<Tf_main>(nullptr);
    return 1; // the start asked no question
}

// One launch of `command` (in a fresh program folder appended to it) to its first question.
void launch(benchmark::State& state, const std::string& command)
{
    for (auto _ : state) {
        QTemporaryDir dir;
        double cpu_ms = 0;
        long rss_kb = 0;
        bool ok = false;
        if (FILE* f = popen((command + " '" + dir.path().toStdString() + "' 2>/dev/null").c_str(), "r")) {
            char buf[256] = {};
            ok = std::fgets(buf, sizeof buf, f) && std::sscanf(buf, "%lf %ld", &cpu_ms, &rss_kb) == 2 && cpu_ms > 0;
            ok = pclose(f) == 0 && ok;
        }
        if (!ok) {
            state.SkipWithError("the started process reported no question");
            break;
        }
        state.SetIterationTime(cpu_ms / 1e3);
        state.counters["rss_kb"] = double(rss_kb);
    }
}

} // namespace

int main(int argc, char** argv)
{
    // Everything on one platform: the display there is, else none.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    for (int k = 1; k + 1 < argc; ++k)
        if (std::strcmp(argv[k], "--child") == 0)
            return child(argc, argv, QString::fromLocal8Bit(argv[k + 1]));
    QApplication app(argc, argv);
    const std::string self_dir = QFileInfo(QString::fromLocal8Bit(argv[0])).absolutePath().toStdString();
    const std::string self = QFileInfo(QString::fromLocal8Bit(argv[0])).absoluteFilePath().toStdString();
    for (const auto& [name, command] :
         {std::pair<const char*, std::string>{"BM_LaunchProgram", "'" + self + "' --child"},
          {"BM_LaunchPeer", "'" + self_dir + "/bench_startup_peer'"}})
        benchmark::RegisterBenchmark(name, launch, command)
            ->UseManualTime()
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    runWithRatios(
        argc, argv,
        {{"start to question, CPU: program / peer", "BM_LaunchProgram", "BM_LaunchPeer", 1.5, "manual"},
         {"start to question, peak RSS: program / peer", "BM_LaunchProgram", "BM_LaunchPeer", 1.5, "rss_kb"}});
    return 0;
}
