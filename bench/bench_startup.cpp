// Start-up inside the process, without a device: from the creation of the main window (which
// runs the whole start-up: definition window, device objects, every window, colours, the
// A-mode selection and the connection test) to the first question, "no connection to the
// device", and on to the end of start-up (counter whole_start_ms); then the diagrams' layouts
// that wait for the event loop (counter posted_layout_ms). Loading the program and
// creating the application object are left out: they happen once per process, so only a
// launch measures them. Each iteration starts the program afresh in a temporary program folder
// and shuts it down untimed.
#include "bench_widgets_main.h"
#include "qx_application.h"
#include "qx_clock.h"
#include "qx_dialogs.h"
#include "qx_ftdi_emu.h"
#include "uf_def.h"
#include "uf_main.h"
#include "vq_persist.h"
#include "vq_reg.h"
#include "vqtools.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <chrono>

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

} // namespace

int main(int argc, char** argv) { return runWidgetBenchmarks(argc, argv); }
