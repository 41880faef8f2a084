// A whole A-mode frame as the user waits for it, on one core: the measurement step fetching
// one new line of HF and TGC (decoding the device's stream into the ring buffer, or reading
// the replay file in simulation), taking it out of the ring, removing the offset and
// converting the TGC, the band filter through the FFT with its spectrum, the cepstrum and the
// envelope (HF and envelope shown, FFT filter on), then the repaint of the four A-mode
// diagrams and of the readouts the step changed. Goal: at most 5 ms for the longest lines,
// 10000 samples (the parameter conversion's limit, for the device and for replayed files
// alike), whose FFT has 16384 points.
//
// The whole program starts in a temporary program folder: online against the emulated
// echoscope, where once it measures the line length is set to the benchmark's and a driver
// stand-in serves one line of frames per step from memory, so that only the host's side is
// measured; or in simulation, replaying a file of such lines.
#include "bench_widgets_main.h"
#include "bench_ftdi_memory.h"
#include "bench_program.h"
#include "k_trebo.h"
#include "qx_application.h"
#include "qx_clock.h"
#include "qx_dialogs.h"
#include "qx_ftdi_echoscope.h"
#include "qx_ftdi_emu.h"
#include "qx_slscope.h"
#include "replay_file.h"
#include "trebo_arr.h"
#include "u_dias.h"
#include "u_messen.h"
#include "uf_ascan.h"
#include "uf_def.h"
#include "uf_fft.h"
#include "uf_main.h"
#include "vq_persist.h"
#include "vq_reg.h"
#include "vqtools.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

using namespace qx;
using namespace qx::ftdi;

namespace {

// A replay file of lines of n samples: HF an echo burst on noise and an offset, TGC a ramp.
bool write_replay(const QString& name, int n, int lines)
{
    ReplayFile f(name, {.danz = n});
    for (int k = 0; k < lines; ++k) {
        for (int i = 0; i < n; ++i) {
            const double t = (i - n / 2) / (0.02 * n);
            f.slot(1)[size_t(i)] =
                0.02f + float(0.5 * std::exp(-t * t) * std::cos(0.9 * i) + 0.01 * std::sin(7.1 * i * (k + 1)));
            f.slot(2)[size_t(i)] = -0.5f + 0.9f * float(i) / float(n - 1);
        }
        if (!f.write(float(k)))
            return false;
    }
    return true;
}

// The program: online against the emulated echoscope, or in simulation replaying a file of
// lines of a given length. Started again when the kind of run changes.
struct Program {
    QTemporaryDir dir;
    ScriptedResponder answers;
    ScopedResponder responder{&answers};
    std::unique_ptr<EmuFtdi> emu = std::make_unique<EmuFtdi>();
    std::unique_ptr<ScopedFtdiBackend> backend;
    std::unique_ptr<EmuEchoscope> scope;
    FakeClock fake;
    ScopedClock clock{&fake};
    MemoryBackend stream; // one line of frames waits when the step asks
    int online = -1;      // the kind of the running program
    int danz = 0;
    std::vector<size_t> frameStarts; // where each frame of the served line begins
    uint32_t shot = 1;               // the next frame's shot count

    Program() { bench_program_folder(dir); }

    void use(FtdiBackend* b)
    {
        backend.reset();
        backend = std::make_unique<ScopedFtdiBackend>(b);
    }

    void stop()
    {
        if (!f_main)
            return;
        use(emu.get());
        f_main->Close();
        Tf_main* m = f_main;
        m->save2ini = false;
        m->Free();
        f_main = nullptr;
        online = -1;
        danz = 0;
    }

    // Starts the program and measures with HF and envelope shown, the offset removed, the FFT
    // filter on and all four diagrams.
    bool start(bool device, int n)
    {
        if (online == int(device) && (device || danz == n))
            return true;
        stop();
        backend.reset();
        scope.reset();
        emu = std::make_unique<EmuFtdi>();
        use(emu.get());
        if (device) {
            scope = std::make_unique<EmuEchoscope>();
            scope->install(*emu);
        } else {
            if (!write_replay(dir.filePath("data/simamode.qarr"), n, 20))
                return false;
            answers.messageAnswers = {mrNo}; // no device: continue in simulation
        }
        qx::create<Tf_main>(nullptr);
        if (!f_main || trebo->Tarr->simul == device)
            return false;
        trebo->Tarr->simrepeat = true;
        f_main->rg_hfamp->SetItemIndex(2);
        f_main->cb_yoff->SetChecked(true);
        for (vq::Tfcb* cb : {f_ascan->cb_dia1, f_ascan->cb_dia2, f_ascan->cb_dia3, f_ascan->cb_dia4})
            cb->SetChecked(true);
        f_ascan->bsw_fft->SetDown(true);
        dia_shows();
        f_main->bsw_measure->SetDown(true);
        f_main->bsw_measureClick(f_main);
        online = int(device);
        danz = device ? 0 : n;
        if (!device) {
            fake.advance(1000000);
            Messen(); // the first line sets the length of the display arrays
            fftcurpos = {0, n - 1};
        }
        return f_main->bsw_measure->Down();
    }

    // Online: lines of n samples on two channels (HF and TGC) from now on, served from memory.
    bool lines_of(int n)
    {
        if (danz == n)
            return true;
        use(emu.get());
        trebo->stop_adc();
        auto& s = paraset.syncpara;
        s.danz = uint16_t(n);
        s.samplerate = 1;
        s.prt = 1000;
        s.sc_anz = 2;
        s.sc_cha[1] = 2;
        s.sc_cha[2] = 3;
        s.triggerset = 0;
        trebo->Tarr->para2byte(true, &bytepara, &s);
        trebo->Tarr->para2head(&paraset);
        if (!trebo->start_adc(1))
            return false;
        scope->params.getanz = uint16_t(paraset.syncpara.getbyte / 4);
        stream.bytes.clear();
        stream.pos = 0;
        frameStarts.clear();
        for (uint8_t code : {uint8_t(2), uint8_t(3)}) {
            const auto f = scope->makeFrame(code, false);
            frameStarts.push_back(stream.bytes.size());
            stream.bytes.insert(stream.bytes.end(), f.begin(), f.end());
        }
        use(&stream);
        xdelta = 0.02;
        xoff = 0;
        xfak = 1;
        reset_dias(0);
        fftcurpos = {0, n - 1};
        danz = n;
        return paraset.syncpara.danz == n;
    }

    // One display frame: the step, then the window's pending paints (the four diagrams and
    // whatever readout the step changed), as the event loop runs them.
    void frame()
    {
        // The same two frames, each with the next shot count as the device fires them: a line
        // is stored only from frames whose counts follow on.
        for (size_t at : frameStarts) {
            const uint32_t c = shot++ & 0xFFFFFFu;
            stream.bytes[at] = uint8_t(c);
            stream.bytes[at + 4] = uint8_t(c >> 8);
            stream.bytes[at + 8] = uint8_t(c >> 16);
        }
        stream.pos = 0;
        fake.advance(1000000);
        Messen();
        QCoreApplication::processEvents();
    }
};

Program& program()
{
    static Program p;
    return p;
}

void run_frames(benchmark::State& state, int n)
{
    Program& p = program();
    p.frame();
    if (paraset.syncpara.danz != n || hf.size() != size_t(n) || messen_err() != 0) {
        state.SkipWithError("no complete line reached the diagrams");
        return;
    }
    for (auto _ : state)
        p.frame();
    const TSLScope& a = *f_ascan->fr_dia1->Scope;
    if (a.Channels[0].Data.Count() != n || messen_err() != 0)
        state.SkipWithError("the frames were not drawn");
    state.SetLabel(std::to_string(n) + " samples, FFT of " + std::to_string(f_fft->fanz) + " points");
}

// The device's lines.
void BM_AmodeFrameDevice(benchmark::State& state)
{
    const int n = int(state.range(0));
    if (!program().start(true, n) || !program().lines_of(n)) {
        state.SkipWithError("the stream did not start");
        return;
    }
    run_frames(state, n);
}
BENCHMARK(BM_AmodeFrameDevice)->Arg(1024)->Arg(10000)->Unit(benchmark::kMillisecond);

// Replayed lines in simulation, read from the raw file.
void BM_AmodeFrameReplay(benchmark::State& state)
{
    const int n = int(state.range(0));
    if (!program().start(false, n)) {
        state.SkipWithError("the replay did not start");
        return;
    }
    run_frames(state, n);
}
BENCHMARK(BM_AmodeFrameReplay)->Arg(1024)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) { return runWidgetBenchmarks(argc, argv); }
