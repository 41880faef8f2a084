// CT reconstruction cost per angle, on one sinogram per grid size (a phantom of three discs,
// projected analytically at the 300 angles of a 1.2 degree step). Measures:
//  - BM_drehmatrix/<panz>: one angle's rotation index matrix alone (calc_drehmatrix), eight
//    indices at a time where the processor has AVX2; BM_drehmatrix_plain/<panz> the same one
//    index at a time (TCtCalc::simd off);
//  - BM_faltung/<panz>: one angle's rotation index matrix, convolution of both projections and
//    back projection into the four single-angle images (threads 1);
//  - BM_ct_step/<panz>/<threads>: the whole step of one angle as the scan runs it (faltung_sum:
//    convolution and the four running sums; the display left out), on one core (threads 1) and
//    on all cores available (threads 0);
//  - BM_ct_step_shown/<panz>: the same with the single-angle images shown made for the display
//    in the same pass, as when the CT window shows each angle, on one core;
//  - BM_ct_step_apart/<panz>: the same step as faltung followed by separate passes for the sums
//    and the copies, on one core;
//  - BM_ct_shown/<panz>/<images>: the reconstruction of a whole CT as the run does it after each
//    line, on the CT page of the started program (shown as large as the screen, offscreen on
//    1920x1080 unless QT_QPA_PLATFORM says otherwise): per angle of the sinogram the step
//    (scan2array) and the page's messages processed, at the end the normalised images; with the
//    six images shown (images 1) and with the six image displays hidden, the page laid out
//    alike (images 0);
//  - BM_ct_replay/<panz>/<images>: a whole CT evaluation as the user runs it: a recorded CT of
//    panz points per line at 36 angles (10 degrees) replayed through the CT page (Start CT, Yes;
//    shots evaluated, "show all shots" off, lines reconstructed, images normalised), images
//    shown and hidden as above;
//  - BM_iradon/<panz>: where python3 with scikit-image is present, the reference: iradon
//    (linear interpolation, Shepp-Logan filter, one image) of the same sinogram in a python3
//    process on one core, its time divided by the number of angles; counter r is the
//    correlation of its image with the filtered sum image of this program.
// Each benchmark is repeated (5 times unless --benchmark_repetitions says otherwise) with the
// repetitions interleaved at random, so a loaded machine slows all alike; the table at the end
// gives the medians, the spread (smallest..largest repetition) and the ratio of the step to the
// reference (the median ratio, and the spread of the ratios of repetitions run side by side),
// in wall time and, for one core, in processor time; and for the CT page the ratio of the
// evaluation with the images shown to the one without (the median ratio and the spread of the
// ratios of repetitions side by side).
#include "bench_program.h"
#include "bench_ratios.h"
#include "qx_application.h"
#include "qx_dialogs.h"
#include "qx_ftdi_emu.h"
#include "qx_offscreen.h"
#include "replay_file.h"
#include "trebo_arr.h"
#include "u_ctcalc.h"
#include "u_ctmessen.h"
#include "uf_ct.h"
#include "uf_def.h"
#include "uf_main.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryDir>
#include <QTemporaryFile>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr float kAccu = 0.5f;
constexpr float kAngleStep = 1.2f;

// The sinogram of one grid size: the projections of every angle, v_amp and v_vel.
struct Sinogram {
    int panz = 0;
    std::vector<float> angles;
    std::vector<std::vector<double>> amp, vel;
};

void setup(TCtCalc& ct, int panz, int threads)
{
    float length = static_cast<float>(panz - 1) * kAccu;
    if (!ct.define_ctpara(length, kAccu, kAngleStep) || ct.panz != panz)
        std::abort();
    ct.threads = threads;
}

const Sinogram& sinogram(int panz)
{
    static std::map<int, std::unique_ptr<Sinogram>> cache;
    auto& s = cache[panz];
    if (s)
        return *s;
    s = std::make_unique<Sinogram>();
    TCtCalc ct;
    setup(ct, panz, 1);
    s->panz = panz;
    // Discs (centre x, y in units of the half line, radius, attenuation, velocity change).
    const double half = ct.panz2 * kAccu;
    const struct {
        double x, y, r, a, v;
    } discs[] = {{0.0, 0.0, 0.6, 1.0, 0.5}, {0.25, -0.2, 0.15, 1.5, -2.0}, {-0.3, 0.25, 0.1, -0.8, 3.0}};
    for (int k = 0; k <= ct.wanz; ++k) {
        const float wi = ct.winkel_of(k);
        const double th = wi * M_PI / 180.0;
        std::vector<double> a(panz, 0.0), v(panz, 0.0);
        for (const auto& d : discs) {
            const double s0 = d.x * half * std::cos(th) - d.y * half * std::sin(th);
            const double r = d.r * half;
            for (int p = 0; p < panz; ++p) {
                const double t = ct.v_x[p] - s0;
                if (t * t < r * r) {
                    const double chord = 2.0 * std::sqrt(r * r - t * t);
                    a[p] += d.a * chord;
                    v[p] += d.v * chord;
                }
            }
        }
        s->angles.push_back(wi);
        s->amp.push_back(std::move(a));
        s->vel.push_back(std::move(v));
    }
    return *s;
}

void load(TCtCalc& ct, const Sinogram& s, size_t k)
{
    std::copy(s.amp[k].begin(), s.amp[k].end(), ct.v_amp.begin());
    std::copy(s.vel[k].begin(), s.vel[k].end(), ct.v_vel.begin());
}

void add(TCtImage& sum, const TCtImage& a)
{
    double* d = sum.data();
    const double* s = a.data();
    for (size_t k = 0, n = sum.size(); k < n; ++k)
        d[k] += s[k];
}

// Steps through the sinogram's angles, one per iteration: the projections loaded, then step.
template <typename Step> void each_angle(benchmark::State& state, int threads, Step step)
{
    const Sinogram& s = sinogram(static_cast<int>(state.range(0)));
    TCtCalc ct;
    setup(ct, s.panz, threads);
    size_t k = 0;
    for (auto _ : state) {
        load(ct, s, k);
        step(ct, s.angles[k]);
        benchmark::DoNotOptimize(ct.a_velsl.data());
        benchmark::DoNotOptimize(ct.a_vel4.data());
        k = (k + 1) % s.angles.size();
    }
}

void BM_drehmatrix(benchmark::State& state)
{
    each_angle(state, 1, [](TCtCalc& ct, float wi) { ct.calc_drehmatrix(wi); });
}
BENCHMARK(BM_drehmatrix)->Arg(161)->Arg(801)->Unit(benchmark::kMicrosecond);

void BM_drehmatrix_plain(benchmark::State& state)
{
    each_angle(state, 1, [](TCtCalc& ct, float wi) {
        ct.simd = false;
        ct.calc_drehmatrix(wi);
    });
}
BENCHMARK(BM_drehmatrix_plain)->Arg(161)->Arg(801)->Unit(benchmark::kMicrosecond);

void BM_faltung(benchmark::State& state)
{
    each_angle(state, 1, [](TCtCalc& ct, float wi) { ct.faltung(wi); });
}
BENCHMARK(BM_faltung)->Arg(161)->Arg(801)->Unit(benchmark::kMicrosecond);

void BM_ct_step(benchmark::State& state)
{
    each_angle(state, static_cast<int>(state.range(1)), [](TCtCalc& ct, float wi) { ct.faltung_sum(wi); });
}
BENCHMARK(BM_ct_step)
    ->ArgNames({"panz", "threads"})
    ->ArgsProduct({{161, 401, 801}, {1, 0}})
    ->Unit(benchmark::kMicrosecond);

void BM_ct_step_shown(benchmark::State& state)
{
    each_angle(state, 1, [](TCtCalc& ct, float wi) {
        ct.faltung_sum(wi, true);
        ct.shown_images();
    });
}
BENCHMARK(BM_ct_step_shown)->Arg(161)->Arg(401)->Arg(801)->Unit(benchmark::kMicrosecond);

void BM_ct_step_apart(benchmark::State& state)
{
    each_angle(state, 1, [](TCtCalc& ct, float wi) {
        ct.faltung(wi);
        add(ct.a_ampsum, ct.a_amp);
        add(ct.a_ampsumsl, ct.a_ampsl);
        add(ct.a_velsum, ct.a_vel);
        add(ct.a_velsumsl, ct.a_velsl);
        ct.a_amp4 = ct.a_ampsum;
        ct.a_vel4 = ct.a_velsum;
    });
}
BENCHMARK(BM_ct_step_apart)->Arg(161)->Arg(401)->Arg(801)->Unit(benchmark::kMicrosecond);

// ---- a replayed CT through the CT page ----

constexpr int kReplayDanz = 500;      // samples per A-scan (10 µs at 50 MHz)
constexpr double kReplayAngle = 10.0; // degrees: 36 lines
constexpr double kReplayAccu = 0.5;   // mm

// A recorded CT of panz points per line: a pulse at 3 MHz that arrives earlier and weaker where
// the shot crosses the discs of the sinogram's phantom; alternate lines run backwards.
bool write_recording(const QString& name, int panz)
{
    const int half = (panz - 1) / 2;
    ReplayFile f(name, {.danz = kReplayDanz, .nslot = 1, .spl = float(panz), .prt = 1000});
    auto& a = f.p.headarr;
    a.reserve[1] = float(kReplayAngle);
    a.reserve[2] = float(2 * half * kReplayAccu);
    a.reserve[3] = float(kReplayAccu);
    const int angles = int(std::ceil(360.0 / kReplayAngle - 1e-9));
    const double R = half * kReplayAccu;
    const struct {
        double x, y, r;
    } discs[] = {{0.0, 0.0, 0.6}, {0.25, -0.2, 0.15}, {-0.3, 0.25, 0.1}};
    int k = 0;
    for (int line = 0; line < angles; ++line) {
        const double th = line * kReplayAngle * M_PI / 180.0;
        for (int i = 0; i < panz; ++i, ++k) {
            const int idx = line % 2 == 0 ? i : panz - 1 - i;
            const double s = (idx - half) * kReplayAccu;
            double chord = 0.0;
            for (const auto& d : discs) {
                const double t = s - (d.x * R * std::cos(th) - d.y * R * std::sin(th));
                const double rr = d.r * R;
                if (t * t < rr * rr)
                    chord += 2.0 * std::sqrt(rr * rr - t * t);
            }
            const double arrival = 250.0 - 2.0 * chord / std::max(1.0, R); // samples
            const double g = 0.5 * std::exp(-0.3 * chord / std::max(1.0, R));
            for (int j = 0; j < kReplayDanz; ++j) {
                const double t = j - arrival;
                f.slot(1)[size_t(j)] = float(g * std::exp(-t * t / 20.0) * std::cos(t * 0.38));
            }
            if (!f.write(float(k))) // one trigger per shot, as a CT records it
                return false;
        }
    }
    return true;
}

// The program, started once without a device in a temporary program folder, its main window
// shown on the CT page.
struct Program {
    QTemporaryDir dir;
    qx::ftdi::EmuFtdi emu; // no adapter: simulation
    qx::ftdi::ScopedFtdiBackend backend{&emu};
    qx::ScriptedResponder answers;
    qx::ScopedResponder responder{&answers};

    Program()
    {
        bench_program_folder(dir);
        register_ct_module();
        answers.messageAnswers = {qx::mrNo, qx::mrNo}; // no device: continue in simulation
        qx::create<Tf_main>(nullptr);
        if (!f_main || !fct())
            return;
        // As large as the screen, so that the page shows its diagrams without scrolling.
        f_main->Show();
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        f_main->SetBounds(screen.x(), screen.y(), screen.width(), screen.height());
        f_main->bsw_ctmode->SetDown(true);
        f_main->modeshow(f_main->bsw_ctmode);
        qx::processMessages();
    }
};

Program* program()
{
    static Program* p = new Program; // left to the end of the process
    return f_main && fct() ? p : nullptr;
}

// The six image displays of the CT page shown or hidden.
void show_images(bool images)
{
    Tf_ct& w = *fct();
    for (Tfr_ct* f : {w.fr_amp1, w.fr_amp2, w.fr_amp3, w.fr_vel1, w.fr_vel2, w.fr_vel3})
        f->wscope->SetVisible(images);
    qx::processMessages();
}

void BM_ct_shown(benchmark::State& state)
{
    const Sinogram& s = sinogram(static_cast<int>(state.range(0)));
    if (!program()) {
        state.SkipWithError("the program did not start");
        return;
    }
    show_images(state.range(1) != 0);
    TCtCalc& ct = ctcalc();
    for (auto _ : state) {
        float length = static_cast<float>(s.panz - 1) * kAccu;
        ct.define_ctpara(length, kAccu, kAngleStep);
        clear_bilder();
        for (size_t k = 0; k < s.angles.size(); ++k) {
            load(ct, s, k);
            scan2array(s.angles[k]);
            qx::processMessages();
        }
        ct.normalize_arrays();
        qx::processMessages();
    }
}
BENCHMARK(BM_ct_shown)
    ->ArgNames({"panz", "images"})
    ->ArgsProduct({{161, 401, 801}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_ct_replay(benchmark::State& state)
{
    const int panz = static_cast<int>(state.range(0));
    const bool images = state.range(1) != 0;
    Program* p = program();
    if (!p) {
        state.SkipWithError("the program did not start");
        return;
    }
    if (!write_recording(p->dir.filePath("data/simctmode.qarr"), panz)) {
        state.SkipWithError("cannot write the recording");
        return;
    }
    // "show all shots" off: the A-scan diagrams follow every tenth shot, so that drawing each
    // shot (an expert's choice) does not hide what the images cost.
    Tf_ct& w = *fct();
    w.cb_showall->SetChecked(false);
    show_images(images);
    for (auto _ : state) {
        p->answers.messages.clear();
        p->answers.messageAnswers = {qx::mrYes};
        w.b_startClick(&w);
        const bool finished = std::any_of(p->answers.messages.begin(), p->answers.messages.end(),
                                          [](const qx::MessageRequest& r) { return r.text == "CT finished!"; });
        if (!finished || ctcalc().panz != panz) {
            state.SkipWithError("the replay did not finish");
            break;
        }
    }
    state.counters["angles"] = ctcalc().wanz + 1;
}
BENCHMARK(BM_ct_replay)
    ->ArgNames({"panz", "images"})
    ->ArgsProduct({{161, 401, 801}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// ---- the reference: scikit-image's iradon in python3 ----

const char* const kReferenceScript = R"(
import sys, time
import numpy as np
from skimage.transform import iradon
n, m, folder = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
sino = np.fromfile(folder + '/sino.bin', dtype=np.float64).reshape(m, n).T.copy()
theta = np.fromfile(folder + '/theta.bin', dtype=np.float64)
args = dict(output_size=n, filter_name='shepp-logan', interpolation='linear', circle=False)
iradon(sino[:, :4], theta[:4], **args)
t, c = time.perf_counter(), time.process_time()
img = iradon(sino, theta, **args)
t, c = time.perf_counter() - t, time.process_time() - c
ours = np.fromfile(folder + '/image.bin', dtype=np.float64).reshape(n, n)
print(t / m, np.corrcoef(img.ravel(), ours.ravel())[0, 1], c / m)
)";

// Output of a shell command, empty when it fails.
std::string run(const std::string& cmd)
{
    std::string out;
    if (FILE* f = popen(cmd.c_str(), "r")) {
        char buf[256];
        while (std::fgets(buf, sizeof buf, f))
            out += buf;
        if (pclose(f) != 0)
            out.clear();
    }
    return out;
}

// The python3 that has scikit-image: the one on the path, else the system's.
std::string reference_python()
{
    for (const char* py : {"python3", "/usr/bin/python3"})
        if (run(std::string(py) + " -c 'import skimage.transform; print(1)' 2>/dev/null") == "1\n")
            return py;
    return {};
}
std::string python;

// Writes the sinogram, its angles and this program's filtered sum image for the reference.
bool write_inputs(const QString& folder, const Sinogram& s)
{
    TCtCalc ct;
    setup(ct, s.panz, 0);
    std::vector<double> sino, theta;
    for (size_t k = 0; k < s.angles.size(); ++k) {
        load(ct, s, k);
        ct.faltung_sum(s.angles[k]);
        sino.insert(sino.end(), s.amp[k].begin(), s.amp[k].end());
        theta.push_back(s.angles[k]);
    }
    const auto put = [&](const char* name, const double* d, size_t n) {
        QFile f(folder + "/" + name);
        return f.open(QIODevice::WriteOnly) &&
               f.write(reinterpret_cast<const char*>(d), static_cast<qint64>(n * sizeof(double))) ==
                   static_cast<qint64>(n * sizeof(double));
    };
    QFile script(folder + "/ref.py");
    return put("sino.bin", sino.data(), sino.size()) && put("theta.bin", theta.data(), theta.size()) &&
           put("image.bin", ct.a_ampsumsl.data(), ct.a_ampsumsl.size()) && script.open(QIODevice::WriteOnly) &&
           script.write(kReferenceScript) > 0 && script.flush();
}

void BM_iradon(benchmark::State& state)
{
    const Sinogram& s = sinogram(static_cast<int>(state.range(0)));
    static std::map<int, std::unique_ptr<QTemporaryDir>> dirs;
    auto& dir = dirs[s.panz];
    if (!dir) {
        dir = std::make_unique<QTemporaryDir>();
        if (!dir->isValid() || !write_inputs(dir->path(), s)) {
            state.SkipWithError("cannot write the reference's input");
            return;
        }
    }
    for (auto _ : state) {
        // One core for the reference as for the step: no thread pools in numpy's libraries.
        const std::string out = run("OMP_NUM_THREADS=1 OPENBLAS_NUM_THREADS=1 MKL_NUM_THREADS=1 " + python + " '" +
                                    dir->filePath("ref.py").toStdString() + "' " + std::to_string(s.panz) + " " +
                                    std::to_string(s.angles.size()) + " '" + dir->path().toStdString() + "'");
        double per_angle = 0.0, r = 0.0, cpu = 0.0;
        if (std::sscanf(out.c_str(), "%lf %lf %lf", &per_angle, &r, &cpu) != 3) {
            state.SkipWithError("python3 with scikit-image failed");
            return;
        }
        state.SetIterationTime(per_angle);
        state.counters["r"] = r;
        state.counters["cpu_us"] = cpu * 1e6;
    }
}

// ---- the table of medians and ratios ----

class TableReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration && !r.error_occurred) {
                const std::string name = r.run_name.function_name + "/" + r.run_name.args;
                const double n = static_cast<double>(r.iterations);
                times_[name].push_back(r.real_accumulated_time / n * 1e6);
                const auto c = r.counters.find("cpu_us");
                cpu_[name].push_back(c != r.counters.end() ? c->second.value : r.cpu_accumulated_time / n * 1e6);
            }
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::printf("\nTime per angle in microseconds: median [smallest..largest repetition]\n");
        std::printf("%-6s %-22s %-22s %-22s %-22s %-20s %-20s\n", "panz", "step 1 core", "step all cores",
                    "step apart 1 core", "iradon", "1 core / iradon", "all cores / iradon");
        for (int panz : {161, 401, 801}) {
            const std::string p = std::to_string(panz);
            const auto* one = find("BM_ct_step/panz:" + p + "/threads:1");
            const auto* all = find("BM_ct_step/panz:" + p + "/threads:0");
            const auto* apart = find("BM_ct_step_apart/" + p);
            const auto* ref = find("BM_iradon/" + p);
            std::printf("%-6d %-22s %-22s %-22s %-22s %-20s %-20s\n", panz, cell(one).c_str(), cell(all).c_str(),
                        cell(apart).c_str(), cell(ref).c_str(), ratio(one, ref).c_str(), ratio(all, ref).c_str());
        }
        // Processor time, which a loaded machine disturbs less: one core only.
        std::printf("\nProcessor time per angle in microseconds, one core\n");
        std::printf("%-6s %-22s %-22s %-22s %-22s %-20s %-20s\n", "panz", "step 1 core", "step shown 1 core",
                    "step apart 1 core", "iradon", "1 core / iradon", "shown / iradon");
        for (int panz : {161, 401, 801}) {
            const std::string p = std::to_string(panz);
            const auto* one = find("BM_ct_step/panz:" + p + "/threads:1", cpu_);
            const auto* shown = find("BM_ct_step_shown/" + p, cpu_);
            const auto* apart = find("BM_ct_step_apart/" + p, cpu_);
            const auto* ref = find("BM_iradon/" + p, cpu_);
            std::printf("%-6d %-22s %-22s %-22s %-22s %-20s %-20s\n", panz, cell(one).c_str(), cell(shown).c_str(),
                        cell(apart).c_str(), cell(ref).c_str(), ratio(one, ref).c_str(), ratio(shown, ref).c_str());
        }
        for (const char* bm : {"BM_ct_shown", "BM_ct_replay"}) {
            std::printf("\n%s in milliseconds: median [smallest..largest repetition]\n",
                        std::string(bm) == "BM_ct_shown" ? "The reconstruction of a CT" : "A replayed CT");
            std::printf("%-6s %-24s %-24s %-20s\n", "panz", "images shown", "images not shown", "shown / not shown");
            for (int panz : {161, 401, 801}) {
                const std::string p = std::string(bm) + "/panz:" + std::to_string(panz);
                const auto* shown = find(p + "/images:1");
                const auto* not_shown = find(p + "/images:0");
                std::printf("%-6d %-24s %-24s %-20s\n", panz, cell(shown, 1e-3).c_str(), cell(not_shown, 1e-3).c_str(),
                            ratio(shown, not_shown).c_str());
            }
        }
    }

private:
    const std::vector<double>* find(const std::string& prefix) const { return find(prefix, times_); }
    static const std::vector<double>* find(const std::string& prefix,
                                           const std::map<std::string, std::vector<double>>& in)
    {
        for (const auto& [name, t] : in)
            if (name.rfind(prefix, 0) == 0 && (name.size() == prefix.size() || name[prefix.size()] == '/'))
                return &t;
        return nullptr;
    }
    static double median(std::vector<double> v)
    {
        std::sort(v.begin(), v.end());
        const size_t n = v.size();
        return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
    }
    static std::string fmt(const char* f, double a, double b, double c)
    {
        char buf[96];
        std::snprintf(buf, sizeof buf, f, a, b, c);
        return buf;
    }
    static std::string cell(const std::vector<double>* t, double scale = 1.0)
    {
        if (!t || t->empty())
            return "-";
        const auto [lo, hi] = std::minmax_element(t->begin(), t->end());
        return fmt("%.1f [%.1f..%.1f]", median(*t) * scale, *lo * scale, *hi * scale);
    }
    static std::string ratio(const std::vector<double>* a, const std::vector<double>* b)
    {
        if (!a || !b || a->empty() || b->empty())
            return "-";
        std::vector<double> r;
        for (size_t k = 0; k < std::min(a->size(), b->size()); ++k)
            r.push_back((*a)[k] / (*b)[k]);
        const auto [lo, hi] = std::minmax_element(r.begin(), r.end());
        return fmt("%.2f [%.2f..%.2f]", median(*a) / median(*b), *lo, *hi);
    }

    std::map<std::string, std::vector<double>> times_, cpu_; // wall and processor time
};

} // namespace

int main(int argc, char** argv)
{
    // The replays run the program's windows: offscreen on a desktop of 1920x1080 unless a
    // platform is chosen.
    QTemporaryFile screen;
    qx::useOffscreenUnlessChosen(screen);
    QApplication app(argc, argv);
    initWithRepetitions(argc, argv);
    python = reference_python();
    if (!python.empty())
        benchmark::RegisterBenchmark("BM_iradon", BM_iradon)
            ->Arg(161)
            ->Arg(401)
            ->Arg(801)
            ->UseManualTime()
            ->Iterations(1)
            ->Unit(benchmark::kMicrosecond);
    else
        std::printf("python3 with scikit-image not found: no reference times.\n");
    TableReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
