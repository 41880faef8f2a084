// Start-up and shutdown, the measurement timer and display pacing, the measurement step's
// messages and restart, the preparation of a line and a simulation replay drawn into the
// A-mode diagrams. The whole program starts against a temporary program folder, on the
// emulated adapter list (no adapter: simulation) and a fake clock.
#include "k_trebo.h"
#include "omessage.h"
#include "qx_application.h"
#include "qx_clock.h"
#include "qx_dialogs.h"
#include "qx_ftdi_echoscope.h"
#include "qx_ftdi_emu.h"
#include "trebo_arr.h"
#include "u_dias.h"
#include "u_messen.h"
#include "u_trebowin.h"
#include "uf_ascan.h"
#include "uf_def.h"
#include "uf_fft.h"
#include "uf_main.h"
#include "vq_file.h"
#include "vq_format.h"
#include "vq_persist.h"
#include "vq_reg.h"
#include "vqtools.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cmath>
#include <gtest/gtest.h>

using namespace qx;

namespace {

constexpr int kDanz = 200;

// A replay file of `lines` lines: HF a burst at sample 100 on an offset, TGC a ramp.
void write_sim(const QString& name, int lines, float offset = 0.0f)
{
    TRorerurr r;
    r_paraset p;
    r.paraset2zero(&p);
    auto& a = p.headarr;
    a.spl = 100;
    a.danz = kDanz;
    a.samplerate = 1; // 50 MHz
    a.prt = 10000;
    a.sync = -1;
    a.sc_anz = 2;
    a.sc_cha[1] = 2;
    a.sc_cha[2] = 3;
    p.rzeile.data[1].assign(kDanz, 0.0f);
    p.rzeile.data[2].assign(kDanz, 0.0f);
    r.rawdat = name;
    for (int k = 0; k < lines; ++k) {
        for (int i = 0; i < kDanz; ++i) {
            const double t = i - 100;
            p.rzeile.data[1][size_t(i)] = offset + float(0.5 * std::exp(-t * t / 50.0) * std::cos(t * 0.8));
            p.rzeile.data[2][size_t(i)] = -0.5f + 0.9f * float(i) / (kDanz - 1);
        }
        p.rzeile.headrow.allz = float(2 * k);
        ASSERT_TRUE(r.save_zeile(&p));
    }
    r.close_files();
}

class AppTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        vqtools_init();
        old_oreg = oreg;
        oreg = new vq::oreg_tool;
        oreg->set_executable(dir.filePath("quarvix"));
        vq::set_persist_store(oreg);
        QDir().mkpath(dir.filePath("data"));
        def_trace = [this](const QString& s) { trace << s; };
        answers.messageAnswers = {mrNo}; // no device: continue in simulation
    }
    void TearDown() override
    {
        stop();
        def_trace = nullptr;
        def_modules = def_modules_t{};
        quiet = false;
        koenner = false;
        setApplicationTerminated(false);
        vq::set_persist_store(old_oreg);
        delete oreg;
        oreg = old_oreg;
    }
    void start(int lines = 50, float offset = 0.0f)
    {
        write_sim(dir.filePath("data/simamode.qarr"), lines, offset);
        qx::create<Tf_main>(nullptr);
        ASSERT_NE(f_main, nullptr);
    }
    void measure()
    {
        f_main->bsw_measure->SetDown(true);
        f_main->bsw_measureClick(f_main);
        ASSERT_TRUE(f_main->bsw_measure->Down());
    }
    void stop()
    {
        if (!f_main)
            return;
        f_main->Close();
        Tf_main* m = f_main;
        m->save2ini = false;
        m->Free();
        f_main = nullptr;
    }
    // One tick a display period after the last one: the step prepares, processes and draws.
    void frame()
    {
        fake.advance(1000000);
        Messen();
    }
    QString status_title() const { return omessage->fmymessage ? omessage->fmymessage->ltitle : QString(); }
    QString status_text() const { return omessage->fmymessage ? omessage->fmymessage->ltxt : QString(); }

    QTemporaryDir dir;
    vq::oreg_tool* old_oreg = nullptr;
    QStringList trace;
    ScriptedResponder answers;
    ScopedResponder scope{&answers};
    ftdi::EmuFtdi emu;
    ftdi::ScopedFtdiBackend backend{&emu};
    FakeClock fake;
    ScopedClock clk{&fake};
    vq::ScopedDecimalSeparator sep{QLatin1Char('.')};
};

TEST_F(AppTest, StartUpCreatesAndShutdownFreesInTheirOrder)
{
    // Windows of separately built modules are created through their factories.
    for (auto* f : {&def_modules.bmode, &def_modules.ct, &def_modules.sfs, &def_modules.params, &def_modules.config,
                    &def_modules.presets})
        *f = [](Component* owner) { return new Component(owner); };
    start();
    EXPECT_EQ(trace, (QStringList{"f_def", "trebo", "xyz", "f_trebo", "f_fft", "f_hilb", "f_cep", "f_bmode", "f_ct",
                                  "f_sfs", "f_ascan", "f_params", "f_config", "f_presets"}));
    EXPECT_EQ(prog_title, "Quarvix");
    EXPECT_EQ(f_main->Caption(), "Quarvix: A-mode");
    EXPECT_EQ(actmode, 1);
    EXPECT_FALSE(config_status);
    EXPECT_TRUE(QFileInfo(dir.filePath("data")).isDir());
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("conf"))); // "Auto load" off: no setup folder
    EXPECT_EQ(QFileInfo(simdat_amode).absoluteFilePath(), QFileInfo(dir.filePath("data/simamode.qarr")).absoluteFilePath());
    EXPECT_EQ(f_fft->Caption(), "FFT");
    EXPECT_EQ(f_hilb->Caption(), "Hilbert");
    EXPECT_EQ(f_cep->Caption(), "Cepstrum");
    EXPECT_TRUE(f_main->isVisible());
    // The connection check asked once and switched to simulation.
    ASSERT_EQ(answers.messages.size(), 1u);
    EXPECT_TRUE(answers.messages[0].text.startsWith("Connection status"));
    EXPECT_EQ(f_main->rg_ascanonline->ItemIndex(), 1);

    trace.clear();
    f_main->Close();
    EXPECT_EQ(trace, (QStringList{"~f_sfs", "~f_ct", "~f_ascan", "~f_bmode", "~f_params", "~f_fft", "~f_hilb",
                                  "~f_cep", "~f_config", "~f_presets", "~dtimer", "~omean", "~frame_mean", "~xyz",
                                  "~f_trebo"}));
    EXPECT_EQ(f_ascan, nullptr);
    EXPECT_EQ(trebo, nullptr); // the parameter store ends the echoscope
    EXPECT_EQ(trebowin, nullptr);
}

TEST_F(AppTest, ClosingTheShownDefinitionWindowFreesNothing)
{
    start();
    trace.clear();
    TCloseAction a = caHide;
    f_def->FormClose(f_def, a);
    EXPECT_TRUE(trace.isEmpty());
    EXPECT_NE(f_ascan, nullptr);
}

TEST_F(AppTest, StartTimeText)
{
    EXPECT_EQ(start_text(1.234), "start=1.2s");
    EXPECT_EQ(start_text(12.25), "start=12.3s");
}

TEST_F(AppTest, TimerIntervalIsAFifthOfTheFramePeriod)
{
    start();
    const struct {
        double rate;
        unsigned ms;
    } cases[] = {{20, 10}, {10, 20}, {7, 29}, {30, 7}, {50, 4}, {1, 200}};
    for (const auto& c : cases) {
        trebowin->set_timer(c.rate);
        EXPECT_EQ(f_def->messtimer->Interval(), c.ms) << c.rate;
    }
}

TEST_F(AppTest, FrameRateSnapsToThePulseRate)
{
    start();
    // PRF 60: stepping up from 20 Hz gives 30, stepping down 15; 50 would need 60 and stays.
    const struct {
        double from, to, expect;
    } cases[] = {{20, 21, 30}, {20, 19, 15}, {30, 50, 30}};
    for (const auto& c : cases) {
        f_main->ev_framerate->setvalue(c.from);
        trebowin->set_timer(c.from);
        f_main->ev_framerate->setvalue(c.to);
        EXPECT_EQ(f_main->ev_framerate->value(), c.expect) << c.from << " -> " << c.to;
        EXPECT_EQ(trebowin->timer(), c.expect);
    }
}

TEST_F(AppTest, DisplayPacingWaitsForTheFrameIntervalOverOnePointOne)
{
    start();
    measure();
    trebowin->set_timer(20); // 50 ms frames: shown after 45454.5 µs
    Messung_timer_start();
    Messen();
    EXPECT_EQ(messen_action(), 1); // the first tick displays at once
    const struct {
        int64_t step;
        int action;
    } ticks[] = {{10000, 2}, {10000, 3}, {10000, 4}, {15454, 5}, {1, 1}, {45454, 2}, {1, 1}};
    for (const auto& t : ticks) {
        fake.advance(t.step);
        Messen();
        EXPECT_EQ(messen_action(), t.action) << t.step;
    }
}

TEST_F(AppTest, MissingDataMessagesAndRestart)
{
    start(3);
    measure();
    // Ticks between display frames only fetch, so the headers set below stay as they are.
    const auto expect_samples = [](int n, int trig) {
        paraset.syncpara.danz = uint16_t(n);
        paraset.headarr.triggerset = float(trig);
    };
    frame();
    // Fewer samples than expected: reported from the first failing tick, not while quiet.
    expect_samples(kDanz + 1, 0);
    quiet = true;
    omessage->close();
    Messen();
    EXPECT_FALSE(omessage->visible());
    quiet = false;
    Messen();
    EXPECT_EQ(status_title(), "Ascan problem!!!");
    EXPECT_EQ(status_text(), "not all data from device");
    EXPECT_EQ(messen_err(), 2);

    // External trigger without pulses: "waiting" from the sixth failing tick on, also when
    // quiet, and no restart.
    expect_samples(kDanz, 0);
    frame();
    EXPECT_EQ(messen_err(), 0);
    EXPECT_FALSE(omessage->visible());
    expect_samples(kDanz + 1, 1);
    quiet = true;
    for (int i = 1; i <= 6; ++i) {
        Messen();
        EXPECT_EQ(omessage->visible(), i >= 6) << i;
    }
    EXPECT_EQ(status_title(), "Ascan info!");
    EXPECT_EQ(status_text(), "waiting for trigger signal");
    quiet = false;

    // The replay file ends (no repeat): "no data" from the third failing tick on, and from the
    // sixth the device window's own measure switch is released.
    expect_samples(kDanz, 0);
    frame();
    Tf_trebo* store = f_trebo;
    ASSERT_NE(store, nullptr);
    store->bp_measure->set_checked(true);
    store->cb_repeatsimul->SetChecked(false);
    trebo->Tarr->simrepeat = false;
    int failing = 0;
    for (int i = 0; i < 12 && failing < 6; ++i) {
        Messen();
        failing = messen_err();
        if (failing == 2) {
            EXPECT_FALSE(status_text().startsWith("moment please"));
        }
        if (failing == 3) {
            EXPECT_TRUE(status_text().startsWith("moment please, no data from device")) << failing;
        }
        EXPECT_EQ(store->bp_measure->checked(), failing <= 5);
    }
    EXPECT_EQ(failing, 6);

    // A complete line closes the status window again.
    store->cb_repeatsimul->SetChecked(true);
    trebo->Tarr->simrepeat = true;
    trebo->Tarr->fsimul->fclose();
    trebo->Tarr->load_head(&paraset);
    Messen();
    EXPECT_EQ(messen_err(), 0);
    EXPECT_FALSE(omessage->visible());
}

TEST_F(AppTest, TheDeviceIsRestartedAfterMoreThanFiveFailingTicks)
{
    ftdi::EmuEchoscope scope;
    scope.install(emu);
    start();
    EXPECT_TRUE(answers.messages.empty()); // the device answered: no connection warning
    measure();
    ASSERT_EQ(trebo->adcmode(), 1);
    ASSERT_FALSE(trebo->Tarr->simul);
    frame();
    scope.frameSilent = true;
    emu.channel(0).rx.clear();
    std::vector<size_t> sent;
    for (int i = 1; i <= 7; ++i) {
        const size_t before = scope.commands.size();
        Messen();
        sent.push_back(scope.commands.size() - before);
    }
    EXPECT_EQ(messen_err(), 7); // a restart does not reset the count
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(sent[size_t(i)], 0u) << i + 1;
    EXPECT_GT(sent[5], 0u); // sixth failing tick: link reopened, acquisition restarted
    EXPECT_GT(sent[6], 0u); // and again on every further failing tick
    EXPECT_EQ(trebo->adcmode(), 1);
}

TEST_F(AppTest, PreparationRemovesTheOffsetAndConvertsTheTgc)
{
    start(5, 0.25f);
    measure();
    f_main->cb_yoff->SetChecked(true);
    frame();
    double sum = 0;
    for (int i = 0; i < kDanz; ++i)
        sum += hf_org[size_t(i)];
    EXPECT_NEAR(sum / kDanz, 0.0, 1e-5);
    const float mean = 0.25f + float(0.5 * std::sqrt(50.0 * M_PI) * std::exp(-0.64 * 50 / 4) / kDanz);
    EXPECT_EQ(f_main->cb_yoff->Caption(),
              "delete Yoffset (" + vq::FloatToStrF(mean * 1000.0, vq::ffFixed, 4, 0) + " mV)");
    f_main->cb_yoff->SetChecked(false);
    frame();
    EXPECT_EQ(f_main->cb_yoff->Caption(), "delete Yoffset");
    EXPECT_NEAR(hf_org[0], 0.25f, 1e-6);

    // TGC volts to dB: -0.5 V -> 0 dB, 0.4 V -> 35 dB.
    EXPECT_NEAR(tgc[0], 0.0f, 1e-4);
    EXPECT_NEAR(tgc[kDanz - 1], 35.0f, 1e-4);
    EXPECT_NEAR(tgc[100], (-0.5f + 0.9f * 100 / (kDanz - 1) + 0.5f) / 0.9f * 35.0f, 1e-4);
}

TEST_F(AppTest, MeanAndOverrun)
{
    Arrsingle d{1, 2, 3, 6};
    Arrsingle none;
    EXPECT_EQ(mean_sub(true, 0, none), 0.0f);
    EXPECT_EQ(mean_sub(false, 4, d), 3.0f);
    EXPECT_EQ(d, (Arrsingle{1, 2, 3, 6}));
    EXPECT_EQ(mean_sub(true, 2, d), 1.5f);
    EXPECT_EQ(d, (Arrsingle{-0.5f, 0.5f, 3, 6}));

    start();
    measure();
    Messen();
    // 0.02 µs per sample: the first 10 µs are the first 500 samples; touching 1 V there is no overrun.
    ASSERT_EQ(xhf.size(), size_t(kDanz));
    for (int i = 0; i < kDanz; ++i)
        xhf[size_t(i)] = float(i) * 0.1f; // 10 µs at sample 100
    std::fill(hf.begin(), hf.end(), 0.0f);
    hf[50] = 1.0f;
    EXPECT_FALSE(warn_overrun());
    hf[150] = -1.0f;
    EXPECT_TRUE(warn_overrun());
}

TEST_F(AppTest, SimulationReplayDrawsIntoTheAmodeScopes)
{
    start();
    f_main->rg_hfamp->SetItemIndex(2); // HF and envelope
    measure();
    Messen();
    TSLScope& a = *f_ascan->fr_dia1->Scope;
    ASSERT_EQ(a.Channels[0].Data.Count(), kDanz);
    EXPECT_TRUE(a.Channels[0].Visible());
    EXPECT_TRUE(a.Channels[1].Visible());
    EXPECT_NEAR(a.Channels[0].Data.Y(100), 0.5f, 1e-4);
    EXPECT_NEAR(a.Channels[0].Data.X(1) - a.Channels[0].Data.X(0), 0.02f, 1e-6); // 50 MHz
    ASSERT_EQ(a.Channels[1].Data.Count(), kDanz);
    EXPECT_NEAR(a.Channels[1].Data.Y(100), 0.5f, 0.05f); // envelope of the burst
    EXPECT_NEAR(a.Channels[1].Data.Y(10), 0.0f, 0.05f);
    TSLScope& t = *f_ascan->fr_dia2->Scope;
    ASSERT_EQ(t.Channels[0].Data.Count(), kDanz);
    EXPECT_NEAR(t.Channels[0].Data.Y(kDanz - 1), 35.0f, 1e-3);
    TSLScope& s = *f_ascan->fr_dia3->Scope;
    EXPECT_GT(s.Channels[0].Data.Count(), 0);
    EXPECT_TRUE(warnarr[1]); // simulation data
}

} // namespace
