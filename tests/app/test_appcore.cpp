// Start-up and shutdown, the measurement timer and display pacing, the measurement step's
// messages and restart, the preparation of a line and a simulation replay drawn into the
// A-mode diagrams. The whole program starts against a temporary program folder, on the
// emulated adapter list (no adapter: simulation) and a fake clock.
#include "app_fixture.h"
#include "replay_file.h"
#include "as_user.h"
#include "file_test_util.h"
#include "k_trebo.h"
#include "k_waitnotice.h"
#include "omessage.h"
#include "vq_xmlser.h"
#include "qx_application.h"
#include "qx_clock.h"
#include "qx_dialogs.h"
#include "qx_ftdi_echoscope.h"
#include "qx_ftdi_emu.h"
#include "qx_ftdi_emu_scanner.h"
#include "k_xyz.h"
#include "uf_xyzdef.h"
#include "uf_xyzmove.h"
#include "qx_locale.h"
#include "trebo_arr.h"
#include "u_dias.h"
#include "u_messen.h"
#include "u_trebowin.h"
#include "uf_ascan.h"
#include "uf_def.h"
#include "uf_fft.h"
#include "uf_main.h"
#include "ufr_diaf.h"
#include "vq_file.h"
#include "vq_format.h"
#include "vq_persist.h"
#include "vq_reg.h"
#include "vq_xmlser.h"
#include "vqtools.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <algorithm>
#include <functional>
#include <sys/stat.h>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cmath>
#include <QCoreApplication>
#include <gtest/gtest.h>
#include <utility>

using namespace qx;

namespace {

constexpr int kDanz = 200;

// A replay file of `lines` lines: HF a burst at sample 100 on an offset, TGC a ramp.
void write_sim(const QString& name, int lines, float offset = 0.0f)
{
    ReplayFile f(name, {.danz = kDanz});
    for (int k = 0; k < lines; ++k) {
        for (int i = 0; i < kDanz; ++i) {
            const double t = i - 100;
            f.slot(1)[size_t(i)] = offset + float(0.5 * std::exp(-t * t / 50.0) * std::cos(t * 0.8));
            f.slot(2)[size_t(i)] = -0.5f + 0.9f * float(i) / (kDanz - 1);
        }
        ASSERT_TRUE(f.write(float(2 * k)));
    }
}

class AppTest : public AppFixture {
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        def_trace = [this](const QString& s) { trace << s; };
        answers.messageAnswers = {mrNo}; // no device: continue in simulation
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
    // One tick a display period after the last one: the step prepares, processes and draws.
    void frame()
    {
        fake.advance(1000000);
        Messen();
    }
    QString status_title() const { return omessage->fmymessage ? omessage->fmymessage->ltitle : QString(); }
    QString status_text() const { return omessage->fmymessage ? omessage->fmymessage->ltxt : QString(); }

    QStringList trace;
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
    EXPECT_EQ(prog_title, "QX-Vistrel");
    EXPECT_EQ(f_main->Caption(), "QX-Vistrel: A-mode");
    EXPECT_EQ(actmode, 1);
    EXPECT_FALSE(config_status);
    EXPECT_TRUE(QFileInfo(dir.filePath("data")).isDir());
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("conf"))); // "Auto load" off: no setup folder
    EXPECT_EQ(QFileInfo(simdat_amode).absoluteFilePath(),
              QFileInfo(dir.filePath("data/simamode.qarr")).absoluteFilePath());
    EXPECT_EQ(f_fft->Caption(), "FFT");
    EXPECT_EQ(f_hilb->Caption(), "Hilbert");
    EXPECT_EQ(f_cep->Caption(), "Cepstrum");
    EXPECT_TRUE(f_main->isVisible());
    // The connection check asked once and switched to simulation.
    ASSERT_EQ(answers.messages.size(), 1u);
    EXPECT_TRUE(answers.messages[0].text.startsWith("Connection status"));
    EXPECT_EQ(f_main->rg_ascanonline->ItemIndex(), 1);
    // A plain message box says whose it is as the windows do.
    showMessage(QStringLiteral("hello"));
    ASSERT_FALSE(answers.messages.empty());
    EXPECT_EQ(answers.messages.back().caption, "QX-Vistrel");

    trace.clear();
    f_main->Close();
    EXPECT_EQ(trace, (QStringList{"~f_sfs", "~f_ct", "~f_ascan", "~f_bmode", "~f_params", "~f_fft", "~f_hilb", "~f_cep",
                                  "~f_config", "~f_presets", "~dtimer", "~omean", "~frame_mean", "~xyz", "~f_trebo"}));
    EXPECT_EQ(f_ascan, nullptr);
    EXPECT_EQ(trebo, nullptr); // the parameter store ends the echoscope
    EXPECT_EQ(trebowin, nullptr);
}

// However the main window goes (here freed without its close and shutdown, as when the message
// loop ended on its own), the echoscope and scanner objects go with it once, and the next
// program's can be made and freed.
TEST_F(AppTest, MainWindowFreedWithoutItsShutdownEndsTheDeviceObjectsOnce)
{
    start();
    ASSERT_NE(xyz, nullptr);
    ASSERT_NE(trebo, nullptr);
    Tf_main* m = f_main;
    m->save2ini = false;
    m->Free();
    f_main = nullptr;
    EXPECT_EQ(xyz, nullptr);
    EXPECT_EQ(trebo, nullptr);
    EXPECT_EQ(fxyzdef, nullptr);
    EXPECT_EQ(fxyzmove, nullptr);
    ASSERT_NE(xyz_create(nullptr), nullptr);
    xyz_free();
    EXPECT_EQ(xyz, nullptr);
}

// A damaged colour scheme does not stop the start: it is said once and the design colours stay.
TEST_F(AppTest, ADamagedColourSchemeIsSaidOnceAndTheDesignColoursStay)
{
    QDir().mkpath(dir.filePath("conf"));
    QFile bad(dir.filePath("conf/colors.xml"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("<?xml version=\"1.0\"?>\r\n<classes><class classname=\"Tf_main\" name=\"f_main\"><prop");
    bad.close();
    if (!vq::axmlser)
        vq::axmlser = new vq::Txmlser(nullptr); // the program's serializer, as the program starts it
    start();
    ASSERT_NE(f_main, nullptr);
    EXPECT_TRUE(f_main->isVisible());
    int said = 0;
    for (const auto& m : answers.messages)
        said += m.text.startsWith("The colour scheme " + dir.filePath("conf/colors.xml") + " cannot be read") ? 1 : 0;
    EXPECT_EQ(said, 1);
    EXPECT_EQ(f_main->Color(), qx::clBtnFace);
}

// The FFT range goes to line 0 of the A-mode page's readout; the scheme colours its borders.
TEST_F(AppTest, FftRangeReadoutLineAndColours)
{
    start();
    vq::Tfsv* v = f_ascan->fsv_fftxsource;
    v->settext(1, "line 1");
    f_ascan->fr_dia1->show_fcursor();
    EXPECT_TRUE(v->gettext(0).contains(" -> ")) << v->gettext(0).toStdString();
    EXPECT_EQ(v->gettext(1), "line 1");
    diacolors(qx::clNavy, qx::clYellow);
    EXPECT_EQ(v->Color(), qx::clNavy);
    EXPECT_EQ(v->ColorHighLight(), qx::clYellow);
    EXPECT_EQ(v->ColorShadow(), qx::clYellow);
    EXPECT_EQ(v->Font().Color(), qx::clYellow);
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

// The echoscope's adapter pulled while it measures, then plugged in again: the adapters listed
// follow (the echoscope's are not listed while it is away), the status window tells that no
// data comes, and the first good line after the replug closes it.
TEST_F(AppTest, AnEchoscopePulledAndPluggedAgainShowsInTheListAndTheStatus)
{
    ftdi::EmuEchoscope scope;
    auto [a, b] = scope.install(emu);
    start();
    measure();
    ASSERT_EQ(trebo->adcmode(), 1);
    frame();
    const auto listed = [] {
        QCoreApplication::processEvents();
        return f_main->l_usbinfos->Caption().contains(QStringLiteral("QX9 Trebo"));
    };
    ASSERT_TRUE(listed()) << f_main->l_usbinfos->Caption().toStdString();

    emu.removeChannel(a);
    emu.removeChannel(b);
    for (int i = 0; i < 8; ++i)
        frame();
    EXPECT_TRUE(omessage->visible());
    EXPECT_EQ(status_title(), "Ascan problem!!!");
    EXPECT_FALSE(listed()) << f_main->l_usbinfos->Caption().toStdString();

    auto [a2, b2] = emu.addDualDevice("QX9T", "QX9 Trebo");
    a2->description = "QX9 Trebo RORERU";
    b2->description = "QX9 Trebo VURUVO";
    scope.attach(a2, b2);
    int ticks = 0;
    for (; ticks < 50 && messen_err() != 0; ++ticks)
        frame();
    ASSERT_EQ(messen_err(), 0) << "no good line after the replug";
    EXPECT_FALSE(omessage->visible()) << status_title().toStdString();
    for (int i = 0; i < 20; ++i) {
        frame();
        EXPECT_EQ(messen_err(), 0) << i;
        EXPECT_FALSE(omessage->visible()) << i;
    }
    EXPECT_TRUE(listed());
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
    EXPECT_TRUE(warnarr[warn_nr::simul]); // simulation data
}

TEST_F(AppTest, MeasurementRangeGoesToTheDeviceWindowAndTheDepthAxis)
{
    ftdi::EmuEchoscope scope; // online: the range reaches the device
    scope.install(emu);
    start();
    ASSERT_FALSE(trebo->Tarr->simul);
    // 50 MHz, 0..50 µs: 2500 samples of 0.02 µs.
    f_main->rg_samplerate->SetItemIndex(1);
    f_main->ev_beginms->setvalue(0);
    f_main->ev_endms->setvalue(50);
    EXPECT_EQ(f_trebo->ev_danz->value(), 2500);
    EXPECT_EQ(paraset.syncpara.danz, 2500);
    EXPECT_DOUBLE_EQ(xdelta, 0.02);
    ASSERT_EQ(xhf.size(), 2500u);
    EXPECT_NEAR(xhf[2499], 49.98f, 1e-4);
    // Begin equal to end: the end moves one µs on.
    f_main->ev_endms->setvalue(0);
    EXPECT_EQ(f_main->ev_beginms->value(), 0);
    EXPECT_EQ(f_main->ev_endms->value(), 1);
    f_main->ev_endms->setvalue(200);
    f_main->ev_beginms->setvalue(100);
    f_main->ev_endms->setvalue(100);
    EXPECT_EQ(f_main->ev_endms->value(), 101);
    EXPECT_EQ(f_trebo->ev_delay->value(), 100);
    // Millimetres in reflection: 1480 m/s gives 0.74 mm per µs.
    paraset.syncpara.schallmode = 1;
    f_main->ev_soundspeed->setvalue(1480);
    f_main->rg_unit->SetItemIndex(1);
    EXPECT_NEAR(f_main->ev_beginmm->value(), 74.0, 1e-9);
    EXPECT_DOUBLE_EQ(xfak, 0.74);
    EXPECT_EQ(f_ascan->fr_dia1->Scope->XAxis.AxisLabel.Text(), QString::fromUtf8("Depth [mm]"));
    EXPECT_NEAR(xhf[0], 100 * 0.74f, 1e-3);
    // The millimetre fields show the range at any velocity (one decimal): 0..20 µs in reflection.
    f_main->ev_beginms->setvalue(0);
    f_main->ev_endms->setvalue(20);
    ASSERT_EQ(f_main->ev_endms->value(), 20);
    for (const auto& [speed, end] : {std::pair{343.0, 3.4}, {13.0, 0.1}, {20000.0, 200.0}}) {
        f_main->ev_soundspeed->setvalue(speed);
        EXPECT_NEAR(f_main->ev_endmm->value(), end, 1e-9) << speed;
        EXPECT_EQ(f_main->ev_beginmm->value(), 0) << speed;
    }
}

TEST_F(AppTest, DepthAxisAndChannelSelection)
{
    start();
    // 10 µs per sample, 1500 m/s, reflection: sample 10 lies at 75 mm.
    paraset.syncpara.danz = 20;
    xdelta = 10;
    xoff = 0;
    xfak = 1500 * 0.001 / 2;
    reset_dias(1);
    EXPECT_FLOAT_EQ(xhf[10], 75.0f);
    EXPECT_TRUE(f_ascan->fr_dia1->Scope->XAxis.Min.AutoScale());
    // A negative first depth fixes the minimum at 0.
    xoff = -5;
    reset_dias(1);
    EXPECT_FALSE(f_ascan->fr_dia1->Scope->XAxis.Min.AutoScale());
    EXPECT_EQ(f_ascan->fr_dia1->Scope->XAxis.Min.Value(), 0.0);
    // No samples: empty arrays, axis settings kept.
    paraset.syncpara.danz = 0;
    reset_dias(0);
    EXPECT_TRUE(xhf.empty());

    // Envelope only: HF hidden, amplitude axis from 0.
    const struct {
        int sel;
        bool hf, env;
        double ymin;
    } cases[] = {{0, true, false, -1}, {1, false, true, 0}, {2, true, true, -1}};
    for (const auto& c : cases) {
        f_main->rg_hfamp->SetItemIndex(c.sel);
        dia_shows();
        TSLScope& a = *f_ascan->fr_dia1->Scope;
        EXPECT_EQ(a.Channels[0].Visible(), c.hf) << c.sel;
        EXPECT_EQ(a.Channels[1].Visible(), c.env) << c.sel;
        EXPECT_EQ(a.YAxis.Min.Value(), c.ymin) << c.sel;
    }
}

TEST_F(AppTest, ThreePanesStackedAndSideBySide)
{
    QWidget host;
    auto* c = new TPanel(nullptr, &host);
    c->SetBevelOuter(bvNone);
    c->SetBounds(0, 0, 301, 301);
    TPanel* p[3];
    for (auto*& q : p)
        q = new TPanel(nullptr, c);
    resize3(true, true, true, c, p[0], p[1], p[2], alTop);
    EXPECT_EQ(p[0]->Height(), 99);
    EXPECT_EQ(p[2]->Height(), 99);
    EXPECT_EQ(p[1]->Align(), alClient);
    EXPECT_EQ(p[0]->Top(), 0);
    EXPECT_EQ(p[2]->Top() + p[2]->Height(), 301);
    resize3(false, true, true, c, p[0], p[1], p[2], alLeft);
    EXPECT_FALSE(p[0]->Visible());
    EXPECT_EQ(p[1]->Width(), 145);
    EXPECT_EQ(p[2]->Width(), 145);
    EXPECT_EQ(p[2]->Align(), alRight);
    // All three side by side: pane 1, 2, 3 from left to right.
    resize3(true, true, true, c, p[0], p[1], p[2], alLeft);
    EXPECT_EQ(p[0]->Left(), 0);
    EXPECT_EQ(p[1]->Left(), p[0]->Width());
    EXPECT_EQ(p[2]->Left(), p[1]->Left() + p[1]->Width());
    EXPECT_EQ(p[2]->Left() + p[2]->Width(), 301);
    resize3(true, false, false, c, p[0], p[1], p[2], alLeft);
    EXPECT_EQ(p[0]->Align(), alClient);
    delete c;
}

TEST_F(AppTest, DraggedSplittersSetTheDiagramShares)
{
    start();
    processMessages();
    Tf_ascan* a = f_ascan;
    ASSERT_TRUE(a->p_mitte->Visible());
    // The columns: the left one 60 pixels wider; the share is kept for the next layouts.
    const int cw = a->p_mitte->ClientWidth() - pmr;
    const int w0 = a->p_mil->Width();
    a->spl_x->MoveBy(60);
    EXPECT_NEAR(a->p_mil->Width(), w0 + 60, 1);
    EXPECT_NEAR(splx_proz, (w0 + 60.0) / cw, 0.01);
    a->p_mitteResize(a);
    EXPECT_NEAR(a->p_mil->Width(), w0 + 60, 1);
    // The upper diagrams: the A-scan 40 pixels higher, and the spectrum beside it with it.
    const int h0 = a->fr_dia1->Height();
    a->Spl_yl->MoveBy(40);
    EXPECT_NEAR(a->fr_dia1->Height(), h0 + 40, 1);
    EXPECT_NEAR(a->fr_dia3->Height(), a->fr_dia1->Height(), 2);
    // The right column's splitter sets the common share as well.
    a->Spl_yr->MoveBy(-80);
    EXPECT_NEAR(a->fr_dia3->Height(), h0 - 40, 2);
    EXPECT_NEAR(a->fr_dia1->Height(), a->fr_dia3->Height(), 2);
}

TEST_F(AppTest, AmodePageFiltersAndLayout)
{
    ftdi::EmuEchoscope scope; // online: the channel count reaches the device
    scope.install(emu);
    start();
    // The two filter switches exclude each other; both may be off.
    f_ascan->bsw_fft->doclick();
    EXPECT_TRUE(f_ascan->bsw_fft->Down());
    EXPECT_EQ(f_fft->rg_filter->ItemIndex(), 1);
    EXPECT_TRUE(warnarr[warn_nr::fft]);
    EXPECT_EQ(f_ascan->fr_dia1->Scope->Title.Text(), "Ascan with FFT filter");
    f_ascan->bsw_cep->doclick();
    EXPECT_TRUE(f_ascan->bsw_cep->Down());
    EXPECT_FALSE(f_ascan->bsw_fft->Down());
    EXPECT_EQ(f_cep->rg_filter->ItemIndex(), 1);
    f_ascan->bsw_cep->doclick();
    EXPECT_FALSE(f_ascan->bsw_cep->Down());
    EXPECT_FALSE(f_ascan->bsw_fft->Down());
    EXPECT_FALSE(warnarr[warn_nr::fft]);

    // Unticking the TGC diagram acquires one channel only.
    EXPECT_EQ(f_trebo->ev_scanz->value(), 2);
    f_ascan->cb_dia2->SetChecked(false);
    EXPECT_EQ(f_trebo->ev_scanz->value(), 1);
    // Only Dia 2 and Dia 4: each column shows its lower diagram at full height.
    f_ascan->cb_dia2->SetChecked(true);
    f_ascan->cb_dia1->SetChecked(false);
    f_ascan->cb_dia3->SetChecked(false);
    EXPECT_FALSE(f_ascan->fr_dia1->Visible());
    EXPECT_TRUE(f_ascan->fr_dia2->Visible());
    EXPECT_EQ(f_ascan->fr_dia2->Height(), f_ascan->p_mil->ClientHeight());
    EXPECT_EQ(f_ascan->fr_dia4->Height(), f_ascan->p_mir->ClientHeight());
    EXPECT_FALSE(f_ascan->l_nothing->Visible());
    // Nothing ticked: the columns collapse and the label shows.
    f_ascan->cb_dia2->SetChecked(false);
    f_ascan->cb_dia4->SetChecked(false);
    EXPECT_TRUE(f_ascan->l_nothing->Visible());
    EXPECT_EQ(f_ascan->p_mil->Width(), 0);
    EXPECT_EQ(f_ascan->l_nothing->Caption(), "nothing selected, nothing to see !!!\r(see diagram selection)");
}

TEST_F(AppTest, ModeSwitchWhileReplayingRestartsOnTheModesFile)
{
    start();
    measure();
    ASSERT_TRUE(trebo->Tarr->simul);
    // The active mode pressed again keeps it and its file.
    f_main->bsw_amode->SetDown(true);
    f_main->bsw_amode->Click();
    EXPECT_EQ(actmode, 1);
    EXPECT_EQ(trebo->Tarr->simdat, simdat_amode);
    EXPECT_TRUE(f_main->measuring());
    // Another mode: measuring stops, the file changes, measuring starts again.
    write_sim(simdat_mmode, 10);
    f_main->bsw_mmode->SetDown(true);
    f_main->bsw_mmode->Click();
    EXPECT_EQ(actmode, 3);
    EXPECT_EQ(lactmode, 1);
    EXPECT_EQ(f_main->Caption(), "QX-Vistrel: M-mode");
    EXPECT_EQ(trebo->Tarr->simdat, simdat_mmode);
    EXPECT_TRUE(f_main->measuring());
    EXPECT_TRUE(f_main->ts_bmode->TabVisible());
    EXPECT_FALSE(f_main->ts_ascan->TabVisible());
    EXPECT_EQ(f_main->ts_bmode->TabCaption(), "M-mode");
    // Stopping leaves the device window's acquisition off.
    f_main->bsw_measure->SetDown(false);
    f_main->bsw_measureClick(f_main);
    EXPECT_FALSE(trebo->running());
    EXPECT_FALSE(f_def->messtimer->Enabled());
}

TEST_F(AppTest, StatusWindowsTakeTheColourScheme)
{
    std::unique_ptr<vq::Txmlser> ser;
    if (!vq::axmlser) {
        ser = std::make_unique<vq::Txmlser>(nullptr);
        vq::axmlser = ser.get();
    }
    start();
    // A status window made after start-up shows the scheme's colours, not the system colours
    // it was built with.
    vq::omessage_tool t;
    t.show(QStringLiteral("info"), QStringLiteral("moment please"));
    t.pbar(500, 1000);
    ASSERT_NE(t.fmymessage, nullptr);
    for (qx::Component* c : t.fmymessage->ownedComponents()) {
        if (auto* ctl = dynamic_cast<qx::Control*>(c)) {
            EXPECT_NE(ctl->Color(), qx::clBtnFace) << ctl->Name().toStdString();
        }
    }
    EXPECT_EQ(t.fmymessage->p_bar->Color(), 0xE9E9E9u);
    t.close();
    if (ser)
        vq::axmlser = nullptr;
}

TEST_F(AppTest, WarningsPaintTheStatusPanel)
{
    start();
    f_main->warning(warn_nr::overrun, true);
    EXPECT_EQ(f_main->sv_warnoverrun->gettext(0), "HF data overrun");
    f_main->warning(warn_nr::overrun, false);
    EXPECT_EQ(f_main->sv_warnoverrun->gettext(0), "HF data in range");
    f_main->warning(warn_nr::simul, true);
    EXPECT_TRUE(f_main->l_simulation->Visible());
    EXPECT_EQ(f_main->fp_mitte->Color(), TColor(0x0000FF));
    f_main->warning(warn_nr::simul, false);
    EXPECT_FALSE(f_main->l_simulation->Visible());
    EXPECT_EQ(f_main->fp_mitte->Color(), TColor(0xFFFFFF));
    // Averaging: count and warning 5.
    f_main->ev_average->setvalue(4);
    EXPECT_EQ(f_main->sv_average->gettext(1), "4 x");
    EXPECT_TRUE(warnarr[warn_nr::average]);
    EXPECT_EQ(f_trebo->ev_average->value(), 4);
    f_main->ev_average->setvalue(1);
    EXPECT_EQ(f_main->sv_average->gettext(1), "off");
    EXPECT_FALSE(warnarr[warn_nr::average]);
}

// While the program waits for a device, the top bar says what it waits for, whole, at a laptop's
// width and at the narrowest the window gets; afterwards the banner is as the warnings set it.
TEST_F(AppTest, ADeviceWaitIsShownWholeInTheTopBar)
{
    start();
    f_main->show();
    const QString longest = QStringLiteral("the echoscope does not answer: resetting its adapter");
    for (const int width : {1280, 800}) {
        SCOPED_TRACE(width);
        f_main->SetWidth(width);
        processMessages();
        for (const bool simul : {true, false}) {
            f_main->warning(warn_nr::simul, simul);
            {
                const device_wait::Scope wait(longest);
                processMessages();
                qx::TLabel* l = f_main->l_simulation;
                ASSERT_TRUE(l->Visible());
                EXPECT_TRUE(l->Caption().startsWith(longest));
                const QWidget* w = l->qwidget();
                const QRect need =
                    QFontMetrics(w->font()).boundingRect(w->rect(), Qt::TextWordWrap | Qt::AlignCenter, l->Caption());
                EXPECT_TRUE(w->rect().contains(need)) << "the text is cut: " << need.width() << "x" << need.height()
                                                      << " in " << w->width() << "x" << w->height();
                f_main->warning(warn_nr::overrun, false); // a line taken during the wait keeps it shown
                EXPECT_TRUE(l->Visible());
            }
            EXPECT_EQ(f_main->l_simulation->Visible(), simul);
            EXPECT_EQ(f_main->l_simulation->Caption(), "!!! Data Simulation !!!");
        }
    }
}

TEST_F(AppTest, AutosaveWritesOneLinePerTick)
{
    start();
    measure();
    frame();
    const QString old = QDir::currentPath();
    QDir::setCurrent(dir.path());
    f_ascan->fb_autosave->doclick();
    EXPECT_TRUE(f_ascan->fb_autosave->Down());
    EXPECT_TRUE(f_ascan->autosavetimer->Enabled());
    EXPECT_EQ(f_ascan->autosavetimer->Interval(), 60000u);
    f_ascan->autosavetimerTimer();
    EXPECT_EQ(f_ascan->cp_autosave->headercaption(), "saved = 2");
    f_ascan->fb_autosave->doclick();
    EXPECT_FALSE(f_ascan->autosavetimer->Enabled());
    EXPECT_EQ(f_ascan->cp_autosave->headercaption(), "scan auto save");
    QDir::setCurrent(old);
    const QStringList files = QDir(dir.path()).entryList({"as_*.dat"});
    ASSERT_EQ(files.size(), 1);
    EXPECT_TRUE(
        QRegularExpression("^as_\\d\\d\\.\\d\\d\\.\\d{4}-\\d\\d\\.\\d\\d\\.\\d\\d\\.dat$").match(files[0]).hasMatch())
        << files[0].toStdString();
    QFile f(dir.filePath(files[0]));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = f.readAll().split('\n');
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines[0], "time;counts;x0;dx;y0;y1;...\r");
    const QByteArray l1 = lines[1].trimmed();
    EXPECT_EQ(l1.count(';'), 4 + kDanz);
    EXPECT_TRUE(l1.endsWith(';'));
    const QList<QByteArray> fields = l1.split(';');
    EXPECT_EQ(fields[1], "2.000E+02");
    EXPECT_EQ(fields[3], "2.000E-02");
}

// "Start autosave" that cannot make its file, in a folder the user may not write or on a disk
// that takes not even its head line, says so and why; the switch stays up and no file is left.
TEST_F(AppTest, AutosaveThatCannotMakeItsFileSaysWhy)
{
    start();
    measure();
    frame();
    const QString folder = dir.filePath("autosave");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString old = QDir::currentPath();
    QDir::setCurrent(folder);
    struct Case {
        const char* name;
        std::function<int(const std::function<int()>&)> run;
        const char* why;
    };
    const Case cases[] = {
        {"a folder the user may not write",
         [&](const std::function<int()>& check) {
             ::chmod(QFile::encodeName(folder).constData(), 0555);
             const int rc = asuser::run(check);
             ::chmod(QFile::encodeName(folder).constData(), 0755);
             return rc;
         },
         "Permission denied"},
        {"a disk that takes no line",
         [&](const std::function<int()>& check) {
             filetest::FileSizeLimit full(8);
             return check();
         },
         "File too large"},
    };
    for (const Case& c : cases) {
        answers.messages.clear();
        const int rc = c.run([&] {
            f_ascan->fb_autosave->doclick();
            if (f_ascan->fb_autosave->Down() || f_ascan->autosavetimer->Enabled())
                return 1;
            if (f_ascan->fb_autosave->Caption() != "Start autosave")
                return 2;
            if (answers.messages.size() != 1)
                return 3;
            const QString m = answers.messages[0].text;
            const QRegularExpression said("^Error saving datat to: " + QRegularExpression::escape(folder) +
                                          "/as_[^/]+\\.dat\r" + QRegularExpression::escape(c.why) + "$");
            return said.match(m).hasMatch() ? 0 : 4;
        });
        EXPECT_EQ(rc, 0) << c.name << " (1: switch down, 2: caption, 3: no message, 4: message)";
        EXPECT_TRUE(QDir(folder).entryList(QDir::Files).isEmpty()) << c.name;
    }
    QDir::setCurrent(old);
}

// Autosave never takes the place of a file (one this run wrote a moment ago, under the same
// name): start, stop, start again keeps both files whole. A disk that takes no more ends it
// with whole lines only, once told, the switch up and a caption that says so.
TEST_F(AppTest, AutosaveKeepsEveryFileAndStopsWithWholeLines)
{
    start();
    measure();
    frame();
    const QString old = QDir::currentPath();
    QDir::setCurrent(dir.path());
    answers.messages.clear();
    f_ascan->fb_autosave->doclick(); // head line and one line
    f_ascan->fb_autosave->doclick();
    f_ascan->fb_autosave->doclick(); // again, within the same second
    ASSERT_TRUE(f_ascan->fb_autosave->Down());
    {
        const QStringList files = QDir(dir.path()).entryList({"as_*.dat"}, QDir::Files, QDir::Time | QDir::Reversed);
        ASSERT_EQ(files.size(), 2);
        for (const QString& f : files)
            EXPECT_EQ(filetest::readAll(dir.filePath(f)).count("\r\n"), 2) << f.toStdString();
    }
    const QString current = QFileInfo(f_ascan->f_autosave.fname).absoluteFilePath();
    const qint64 size = QFileInfo(current).size();
    {
        filetest::FileSizeLimit full(size + 100); // less than a line
        f_ascan->autosavetimerTimer();
    }
    QDir::setCurrent(old);
    EXPECT_FALSE(f_ascan->fb_autosave->Down());
    EXPECT_FALSE(f_ascan->autosavetimer->Enabled());
    EXPECT_EQ(f_ascan->fb_autosave->Caption(), "Start autosave");
    EXPECT_EQ(f_ascan->cp_autosave->headercaption(), "scan auto save");
    ASSERT_EQ(answers.messages.size(), 1u);
    EXPECT_EQ(answers.messages[0].text,
              "Error saving datat to: " + current + "\rFile too large\rautosave stopped; the file holds 2 whole lines");
    const QByteArray text = filetest::readAll(current);
    EXPECT_EQ(text.size(), size);
    EXPECT_TRUE(text.endsWith("\r\n"));
}

// The autosave line's time is the locale's time format.
TEST_F(AppTest, AutosaveTimeFollowsTheLocale)
{
    start();
    measure();
    frame();
    const QString old = QDir::currentPath();
    QDir::setCurrent(dir.path());
    {
        qx::ScopedLocale seam(QLocale(QLocale::English, QLocale::UnitedStates));
        f_ascan->fb_autosave->doclick();
        f_ascan->fb_autosave->doclick();
    }
    QDir::setCurrent(old);
    const QStringList files = QDir(dir.path()).entryList({"as_*.dat"});
    ASSERT_EQ(files.size(), 1);
    QFile f(dir.filePath(files[0]));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = f.readAll().split('\n');
    ASSERT_GE(lines.size(), 2);
    const QString time = QString::fromLatin1(lines[1].split(';')[0]);
    EXPECT_TRUE(QRegularExpression("^\\d{1,2}:\\d\\d:\\d\\d [AP]M$").match(time).hasMatch()) << time.toStdString();
}

TEST_F(AppTest, NoDeviceAndNoSimulationEndsTheProgram)
{
    def_modules.simulenabled = [] { return false; };
    start();
    f_main->bsw_measure->SetDown(true);
    f_main->bsw_measureClick(f_main);
    ASSERT_EQ(answers.messages.size(), 2u);
    EXPECT_EQ(answers.messages[1].text,
              "no USB connection to device\r(and simulation mode not enabled)\r\rprogram will exit now !");
    EXPECT_TRUE(applicationTerminated());
    EXPECT_FALSE(f_def == nullptr ? false : f_def->messtimer->Enabled());
    EXPECT_EQ(f_ascan, nullptr); // the shutdown has run
}

// Started with the scanner's adapter plugged in but no echoscope: the echoscope's lookup takes
// no adapter that is the scanner's (its id is reserved from the scanner's creation on, before
// any id was stored in its field), so that adapter is never opened, reset or power-cycled by
// the echoscope, and the scanner opens on it afterwards.
TEST_F(AppTest, StartUpWithoutTheEchoscopeLeavesTheScannersAdapterAlone)
{
    ftdi::EmuScanner sc;
    ftdi::EmuChannel& ch = emu.addDevice("VQCT0001", "VQCT scanner");
    sc.attach(ch);
    start();
    EXPECT_EQ(ch.count("FT_Open"), 0);
    EXPECT_EQ(ch.count("FT_ResetDevice"), 0);
    EXPECT_EQ(ch.count("FT_ResetPort"), 0);
    EXPECT_EQ(ch.count("FT_CyclePort"), 0);
    EXPECT_TRUE(ch.written.empty());
    EXPECT_EQ(f_main->rg_ascanonline->ItemIndex(), 1); // simulation
    ASSERT_NE(xyz, nullptr);
    EXPECT_TRUE(xyz->openstr("VQCT")) << xyz->errtxt(xyz->err()); // as the CT window opens it
    EXPECT_EQ(ch.opens, 1);
}

// The USB tab's list names every adapter present, the one the program holds open too.
TEST_F(AppTest, UsbTabListsEveryAdapterTheOpenOneToo)
{
    ftdi::EmuScanner sc;
    sc.attach(emu.addDevice("VQCT0001", "VQCT scanner"));
    emu.addDevice("FT0042", "other adapter");
    start();
    ASSERT_TRUE(xyz->openstr("VQCT")) << xyz->errtxt(xyz->err());
    f_main->usb_available();
    EXPECT_EQ(f_main->l_usbinfos->Caption(), "VQCT0001 | VQCT scanner\rFT0042 | other adapter\r");
}

// A FIFO in place of the settings file, a diagram setup and the A-mode recording: start-up and
// a measurement go on without waiting for a writer; the recording is refused with its message.
TEST_F(AppTest, FifosInPlaceOfFilesAreRefusedNotWaitedFor)
{
    const QByteArray oldXdg = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", dir.filePath("xdg").toUtf8()); // the per-user copy goes there
    QDir().mkpath(dir.filePath("conf"));
    for (const char* n : {"quarvix.ini", "conf/diaas.xml", "data/simamode.qarr"})
        ASSERT_EQ(::mkfifo(QFile::encodeName(dir.filePath(n)).constData(), 0644), 0) << n;
    qx::create<Tf_main>(nullptr);
    ASSERT_NE(f_main, nullptr);
    f_main->bsw_measure->SetDown(true);
    f_main->bsw_measureClick(f_main);
    frame();
    const QString refused = "unable to load " + dir.filePath("data/simamode.qarr") + "\rsimulation finished !";
    EXPECT_TRUE(std::any_of(answers.messages.begin(), answers.messages.end(),
                            [&](const qx::MessageRequest& r) { return r.text == refused; }));
    stop();
    qputenv("XDG_CONFIG_HOME", oldXdg);
}

} // namespace
