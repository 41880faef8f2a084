// The settings store with a large settings file: the whole start-up (the main window's
// creation up to the first question) over a 28 MB file of long values, and the store's
// open-read-close that every persisted window does, over the same file. The time of both
// should grow with the file's size, not with the file's size times the number of windows.
#include "bench_widgets_main.h"
#include "qx_application.h"
#include "qx_dialogs.h"
#include "qx_ftdi_emu.h"
#include "uf_def.h"
#include "uf_main.h"
#include "vq_persist.h"
#include "vq_reg.h"
#include "vqtools.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <chrono>

using namespace qx;

namespace {

using Clock = std::chrono::steady_clock;

// A settings file of `megabytes` MB: a section of long values beside the program's own.
void writeLargeSettings(const QString& file, int megabytes)
{
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly))
        return;
    f.write("[f_main]\r\nleft=10\r\ntop=10\r\n[notes]\r\n");
    const QByteArray value(1024 * 1024 - 16, 'v');
    for (int i = 0; i < megabytes; ++i)
        f.write("note" + QByteArray::number(i) + "=" + value + "\r\n");
}

class AnswerNo final : public ScriptedResponder {
public:
    int message(const MessageRequest& req) override
    {
        messageAnswers = {mrNo};
        return ScriptedResponder::message(req);
    }
};

void BM_StartUpWithLargeSettings(benchmark::State& state)
{
    QTemporaryDir dir;
    vqtools_init();
    vq::oreg_tool* old = oreg;
    oreg = new vq::oreg_tool;
    oreg->set_executable(dir.filePath("quarvix"));
    vq::set_persist_store(oreg);
    QDir().mkpath(dir.filePath("data"));
    writeLargeSettings(dir.filePath("quarvix.ini"), int(state.range(0)));
    ftdi::EmuFtdi emu; // no adapter
    ftdi::ScopedFtdiBackend backend(&emu);
    AnswerNo answers;
    ScopedResponder responder(&answers);
    for (auto _ : state) {
        const Clock::time_point t0 = Clock::now();
        qx::create<Tf_main>(nullptr);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
        if (!f_main) {
            state.SkipWithError("no main window");
            break;
        }
        Tf_main* m = f_main;
        m->save2ini = false;
        m->Close();
        m->Free();
        f_main = nullptr;
        qx::setApplicationTerminated(false);
    }
    vq::set_persist_store(old);
    delete oreg;
    oreg = old;
}
BENCHMARK(BM_StartUpWithLargeSettings)
    ->ArgName("MB")
    ->Arg(1)
    ->Arg(28)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

// One persisted window's use of the store after the first: open, read a few keys, close (which
// writes back).
// With "changed" 1 the file's time stamp moves before each open, so that the store reads the
// file again as it must for a file changed meanwhile (what every window cost while the store
// read the file at each open).
void BM_StoreOpenReadClose(benchmark::State& state)
{
    QTemporaryDir dir;
    vq::oreg_tool store;
    store.set_executable(dir.filePath("quarvix"));
    const QString file = dir.filePath("quarvix.ini");
    writeLargeSettings(file, int(state.range(0)));
    store.auto_open(); // the first window
    store.free();
    int64_t n = 0;
    for (auto _ : state) {
        if (state.range(1)) {
            QFile f(file);
            if (f.open(QIODevice::ReadWrite))
                f.setFileTime(QDateTime::fromMSecsSinceEpoch(1000000000000 + ++n), QFileDevice::FileModificationTime);
        }
        store.auto_open();
        benchmark::DoNotOptimize(store.reg->ReadInteger("f_main", "left", 0));
        benchmark::DoNotOptimize(store.reg->ReadString("notes", "note0", QString()).size());
        store.free();
    }
}
BENCHMARK(BM_StoreOpenReadClose)
    ->ArgNames({"MB", "changed"})
    ->Args({1, 0})
    ->Args({28, 0})
    ->Args({28, 1})
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) { return runWidgetBenchmarks(argc, argv); }
