// Opening the print preview: from the main window's "Print" to the preview window painted with
// its page, the first time after start and once more. The first opening pays for what nothing
// before it needed, so each measurement is a fresh process: every repetition of
// BM_FirstPreview starts this program again with --child; the child starts the program without
// a device as program/main.cpp does (untimed), prints the main window twice and reports both
// times. Counter later_ms is the second opening in the same process.
// BM_FirstPreviewCold first drops the print system's own libraries (the print support plugin
// and what it loads beyond the program's libraries: CUPS, TLS, Kerberos, ...) from the page
// cache, as on a machine whose other work has pushed them out of memory.
// Run it on an idle machine, 10 processes each unless --benchmark_repetitions says otherwise:
//   build/bin/bench_preview
// and on a desktop with the accessibility bus as a screen reader user has it (a private X
// display with a window manager): QT_QPA_PLATFORM=xcb in the environment of such a session.
#include "bench_program.h"
#include "qx_application.h"
#include "qx_dialogs.h"
#include "qx_ftdi_emu.h"
#include "uf_def.h"
#include "uf_main.h"
#include "vq_special.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

using namespace qx;

namespace {

using Clock = std::chrono::steady_clock;

std::string self;

// Notes when the preview's page surface has painted, then closes the preview.
class PaintWatch : public QObject {
public:
    Clock::time_point painted{};
    bool seen = false;
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (!seen && e->type() == QEvent::Paint && vq::f_Preview && dynamic_cast<vq::TPreviewSurface*>(o)) {
            seen = true;
            // Runs once this paint is done.
            QTimer::singleShot(0, [this] {
                painted = Clock::now();
                if (vq::f_Preview)
                    vq::f_Preview->btnClose->Click();
            });
        }
        return false;
    }
};

// One print of the main window until the preview has painted its page; milliseconds.
double open_preview()
{
    PaintWatch watch;
    qApp->installEventFilter(&watch);
    const Clock::time_point t0 = Clock::now();
    f_main->m_printClick(f_main);
    qApp->removeEventFilter(&watch);
    return watch.seen ? std::chrono::duration<double, std::milli>(watch.painted - t0).count() : -1.0;
}

// Apart, so that a profiler can take the first opening alone (valgrind --toggle-collect).
[[gnu::noipa]] double first_opening() { return open_preview(); }
[[gnu::noipa]] double later_opening() { return open_preview(); }

// The child: the program started afresh, then two prints. Prints "first later" (ms).
int child(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    bench_program_folder(dir);
    ftdi::EmuFtdi emu; // no adapter: simulation
    ftdi::ScopedFtdiBackend backend(&emu);
    ScriptedResponder answers;
    answers.messageAnswers = {mrNo, mrNo};
    ScopedResponder responder(&answers);
    qx::create<Tf_main>(nullptr);
    if (!f_main)
        return 1;
    f_main->Show();
    QCoreApplication::processEvents();
    const double first = first_opening();
    const double later = later_opening();
    std::printf("%.3f %.3f\n", first, later);
    Tf_main* m = f_main;
    m->save2ini = false;
    m->Close();
    m->Free();
    f_main = nullptr;
    return 0;
}

// The print system's libraries that the program itself does not load.
std::vector<std::string> print_libraries()
{
    const auto libs = [](const std::string& file) {
        std::vector<std::string> out;
        if (FILE* f = popen(("ldd '" + file + "' 2>/dev/null").c_str(), "r")) {
            char buf[512];
            while (std::fgets(buf, sizeof buf, f)) {
                char name[256], path[256];
                if (std::sscanf(buf, " %255s => %255s", name, path) == 2 && path[0] == '/')
                    out.push_back(path);
            }
            pclose(f);
        }
        return out;
    };
    std::vector<std::string> files;
    const std::vector<std::string> own = libs(self);
    for (const QString& dir : QCoreApplication::libraryPaths())
        for (const QFileInfo& plugin :
             QDir(dir + QStringLiteral("/printsupport")).entryInfoList({"*.so"}, QDir::Files)) {
            files.push_back(plugin.absoluteFilePath().toStdString());
            for (const std::string& lib : libs(files.back()))
                if (std::find(own.begin(), own.end(), lib) == own.end())
                    files.push_back(lib);
        }
    return files;
}

void drop_from_cache(const std::vector<std::string>& files)
{
    for (const std::string& f : files) {
        const int fd = open(f.c_str(), O_RDONLY);
        if (fd >= 0) {
            posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
            close(fd);
        }
    }
}

void first_preview(benchmark::State& state, bool cold)
{
    const std::vector<std::string> dropped = cold ? print_libraries() : std::vector<std::string>{};
    if (cold && dropped.empty()) {
        state.SkipWithError("no print support plugin found");
        return;
    }
    for (auto _ : state) {
        drop_from_cache(dropped);
        double first = 0, later = 0;
        bool ok = false;
        if (FILE* f = popen(("'" + self + "' --child 2>/dev/null").c_str(), "r")) {
            char buf[256] = {};
            ok = std::fgets(buf, sizeof buf, f) && std::sscanf(buf, "%lf %lf", &first, &later) == 2 && first > 0 &&
                 later > 0;
            ok = pclose(f) == 0 && ok;
        }
        if (!ok) {
            state.SkipWithError("the child process failed");
            break;
        }
        state.SetIterationTime(first / 1e3);
        state.counters["later_ms"] = later;
    }
}

double smallest(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }
double largest(const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); }

} // namespace

int main(int argc, char** argv)
{
    for (int k = 1; k < argc; ++k)
        if (std::strcmp(argv[k], "--child") == 0)
            return child(argc, argv);
    self = QFileInfo(QString::fromLocal8Bit(argv[0])).absoluteFilePath().toStdString();
    QCoreApplication app(argc, argv); // the plugin folders
    std::vector<char*> args(argv, argv + argc);
    bool reps = false;
    for (int k = 1; k < argc; ++k)
        reps = reps || std::string(argv[k]).rfind("--benchmark_repetitions", 0) == 0;
    std::string r10 = "--benchmark_repetitions=10";
    if (!reps)
        args.push_back(r10.data());
    int n = static_cast<int>(args.size());
    benchmark::Initialize(&n, args.data());
    for (const bool cold : {false, true})
        benchmark::RegisterBenchmark(cold ? "BM_FirstPreviewCold" : "BM_FirstPreview", first_preview, cold)
            ->UseManualTime()
            ->Iterations(1)
            ->ComputeStatistics("min", smallest)
            ->ComputeStatistics("max", largest)
            ->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
