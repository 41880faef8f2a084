// The B-/M-mode page and its scans: the page's controls and settings, the image columns of a
// replayed file, the M-mode axis, the scanner-stepped and the triggered B-scan on the emulated
// echoscope and scanner, a cancelled scan and the image's text export.
#include "app_fixture.h"
#include "replay_file.h"
#include "k_trebo.h"
#include "k_xyz.h"
#include "omessage.h"
#include "qx_application.h"
#include "qx_clock.h"
#include "qx_dialogs.h"
#include "qx_ftdi_echoscope.h"
#include "qx_ftdi_emu.h"
#include "qx_ftdi_emu_scanner.h"
#include "qx_ftdi_trebo.h"
#include "trebo_arr.h"
#include "u_dias.h"
#include "u_messen.h"
#include "u_trebowin.h"
#include "uf_ascan.h"
#include "uf_bmode.h"
#include "uf_def.h"
#include "uf_main.h"
#include "uf_trebo.h"
#include "uf_xyzdef.h"
#include "vq_file.h"
#include "vq_format.h"
#include "vq_persist.h"
#include "vq_reg.h"
#include "vqtools.h"

#include <QAccessible>
#include <QDir>
#include <QThread>
#include <algorithm>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>

using namespace qx;

namespace {

constexpr int kDanz = 200;

// A replay file: HF a burst at sample 100, TGC a ramp, two channel slots per line.
void write_sim(const QString& name, int lines)
{
    ReplayFile f(name, {.danz = kDanz});
    for (int k = 0; k < lines; ++k) {
        for (int i = 0; i < kDanz; ++i) {
            const double t = i - 100;
            f.slot(1)[size_t(i)] = float(0.5 * std::exp(-t * t / 50.0) * std::cos(t * 0.8));
            f.slot(2)[size_t(i)] = -0.5f + 0.9f * float(i) / (kDanz - 1);
        }
        ASSERT_TRUE(f.write(float(2 * k)));
    }
}

// The echoscope's HF line names its shot: a narrow pulse at sample 40 + 3 x (shot mod 140).
uint16_t numbered_sample(uint8_t code, int i, uint32_t shot)
{
    double v = 0.0;
    if (code == 2) {
        const double d = (i - (40.0 + 3.0 * (shot % 140))) / 1.5;
        v = 0.8 * std::exp(-d * d);
    } else if (code == 3) {
        v = -0.9 + std::min(1.8, i * 0.004);
    }
    return uint16_t(std::clamp<long>(std::lround((std::clamp(v, -1.0, 0.9998) + 1.0) * 8192.0), 0, 16383));
}

// The shot (mod 140) that column j of the image shows, -1 for a column without a pulse.
int column_shot(const TSLWaterfall& w, int j)
{
    const float* c = w.Line(j);
    const int n = w.LineLength(j);
    if (!c || n <= 0)
        return -1;
    const int best = int(std::max_element(c, c + n) - c);
    if (c[best] < 0.3f)
        return -1;
    return int(std::lround((n - 1 - best - 40) / 3.0));
}

std::vector<int> column_shots(const TSLWaterfall& w)
{
    std::vector<int> v;
    for (int j = 0; j < w.LineCount(); ++j)
        v.push_back(column_shot(w, j));
    return v;
}

class BmodeTest : public AppFixture {
public:
    void SetUp() override
    {
        AppFixture::SetUp();
        answers.messageAnswers = {mrNo};
        register_bmode_module();
    }
    void start()
    {
        write_sim(dir.filePath("data/simamode.qarr"), 20);
        write_sim(dir.filePath("data/simbmode.qarr"), 60);
        write_sim(dir.filePath("data/simmmode.qarr"), 60);
        qx::create<Tf_main>(nullptr);
        ASSERT_NE(f_main, nullptr);
        ASSERT_NE(bmode_page(), nullptr);
    }
    void mode(Tfbutton* b)
    {
        b->SetDown(true);
        b->Click();
    }
    // Presses the start switch; `during` runs inside the scan's message loop.
    void run_scan(std::function<void()> during)
    {
        Tf_bmode* p = bmode_page();
        // The scan processes messages while it prepares; `during` waits for the timer-driven
        // measuring to run.
        QTimer t;
        t.setInterval(0);
        QObject::connect(&t, &QTimer::timeout, [&] {
            if (!f_main->measuring() || !f_def->messtimer->Enabled())
                return;
            t.stop();
            if (during)
                during();
        });
        t.start();
        p->bsw_start->SetDown(true);
        p->bsw_start->Click();
    }
    // Releases the start switch as a user's click does.
    static void release_start()
    {
        Tf_bmode* p = bmode_page();
        p->bsw_start->SetDown(false);
        p->bsw_start->Click();
    }
    // Ends a replayed scan as a user does: the start switch, then "Start A-scan" released.
    static void end_replayed_scan()
    {
        release_start();
        f_main->bsw_measure->SetDown(false);
        f_main->bsw_measureClick(f_main);
    }
    void frames(int n)
    {
        for (int i = 0; i < n; ++i) {
            fake.advance(1000000);
            Messen();
        }
    }
};

// A test with the emulated echoscope and scanner connected.
class BmodeDeviceTest : public BmodeTest {
public:
    void SetUp() override
    {
        BmodeTest::SetUp();
        echo.install(emu);
        sc.attach(emu.addDevice("VQCT0001", "VQCT scanner"));
        // The scanner's definition window names the adapter to look for.
        main_pages.check_scanner = [] {
            if (fxyzdef)
                fxyzdef->e_ids->SetText(QStringLiteral("VQCT"));
            return xyz && xyz->open(true);
        };
        fake.setAutoStep(20);
        echo.sample = numbered_sample;
    }
    // The scanner's trigger output drives the echoscope: one trigger per trigger distance
    // moved, of which every `reach`-th reaches the echoscope (1: every one). The triggers are
    // counted in `triggers`, the shots fired (mod 140) kept in `fired`. The frame of fired shot
    // `drop` (from 0; -1: none) is lost on the way.
    void trigger_echoscope(uint32_t reach = 1, int drop = -1)
    {
        sc.onCommand = [this, reach, drop](uint8_t) {
            const uint32_t steps = sc.moving() ? sc.runningSteps() : sc.lastSteps;
            while (triggers < sc.triggersOver(steps)) {
                if (++triggers % reach != 0)
                    continue;
                const uint32_t before = echo.shotCounter;
                echo.onFrame = [this, drop](uint32_t, std::vector<uint8_t>& wire) {
                    if (int(fired.size()) == drop)
                        wire.clear();
                };
                echo.trigger();
                echo.onFrame = nullptr;
                if (echo.shotCounter != before)
                    fired.push_back(int(before % 140));
            }
        };
    }
    // A scanner-driven B-scan over `width` mm at 1 mm steps to the right.
    Tf_bmode* scanner_page(bool triggered, double width)
    {
        start();
        mode(f_main->bsw_bmode);
        Tf_bmode* p = bmode_page();
        p->rg_scantyp->SetItemIndex(1);
        p->cb_externaltrigger->SetChecked(triggered);
        p->ev_ctwidth->setvalue(width);
        p->ev_ctaccu->setvalue(1);
        p->rg_direction->SetItemIndex(1);
        return p;
    }
    // End switches of X at +-mm from the start.
    void switches_at(double mm)
    {
        const int64_t micro = std::llround(mm * 1e6 / xyz->axis[1].mindist);
        sc.axes[0].minPos = -micro;
        sc.axes[0].maxPos = micro;
    }
    ftdi::EmuEchoscope echo;
    ftdi::EmuScanner sc;
    std::vector<int> fired;
    uint32_t triggers = 0;
};

TEST_F(BmodeTest, PageIsBuiltIntoTheMainWindowAndKeepsItsSettings)
{
    start();
    Tf_bmode* p = bmode_page();
    EXPECT_EQ(f_bmode, p);
    EXPECT_EQ(p->pc_scrollbox->ParentWidget(), f_main->ts_bmode->qwidget());
    EXPECT_EQ(p->fp_buttons->ParentWidget(), f_main->fp_maintop->qwidget());
    EXPECT_EQ(p->p_mitte->ParentWidget(), f_main->fp_mitte->qwidget());
    EXPECT_EQ(p->bsw_start->Caption(), "Start B-scan");
    EXPECT_EQ(p->cb_dia1->Caption(), "Dia 1  ");
    EXPECT_EQ(p->cb_levelminmax->Caption(), "      Auto min/max");
    EXPECT_EQ(p->fr_dia1->Scope->Title.Text(), "Ascan"); // as the diagram layer names it
    EXPECT_TRUE(p->fr_dia1->Scope->YAxis.Reversed());
    // No scanner: "Scan mode" is "manual" and disabled.
    EXPECT_EQ(p->rg_scantyp->ItemIndex(), 0);
    EXPECT_FALSE(p->rg_scantyp->Enabled());

    mode(f_main->bsw_bmode);
    EXPECT_EQ(actmode, 2);
    EXPECT_TRUE(p->fp_buttons->Visible());
    EXPECT_TRUE(p->p_mitte->Visible());
    EXPECT_TRUE(p->ev_pathlength->Visible());

    // Levels: fixed range only with "Auto min/max" off; gray inverted ends in black.
    EXPECT_FALSE(p->ev_levelmin->Enabled());
    p->cb_levelgray->SetChecked(true);
    p->cb_levelinvert->SetChecked(true);
    p->ev_levelmin->setvalue(-0.5);
    p->cb_levelminmax->SetChecked(false);
    TSLWaterfall& w = *p->fr_2dia->wscope;
    EXPECT_TRUE(p->ev_levelmin->Enabled());
    EXPECT_FALSE(w.Levels.Axis.AutoScale());
    EXPECT_DOUBLE_EQ(w.Levels.Axis.Min, -0.5);
    EXPECT_DOUBLE_EQ(w.Levels.Axis.Max, 1.0);
    ASSERT_EQ(w.Levels.Colors.Count(), 2);
    EXPECT_EQ(w.Levels.Colors[1], TColor(0x000000));

    // Layout: unticking all three boxes brings the image back alone.
    p->cb_dia2->SetChecked(false);
    p->cb_dia3->SetChecked(false);
    p->cb_dia1->SetChecked(false);
    EXPECT_TRUE(p->cb_dia1->Checked());
    EXPECT_TRUE(p->fr_2dia->Visible());
    EXPECT_FALSE(p->fr_dia1->Visible());

    p->ev_ctwidth->setvalue(150);
    p->rg_direction->SetItemIndex(1);
    p->ev_mmodewidth->setvalue(7);
    EXPECT_EQ(p->sv_mtime->gettext(1), "7.0s");
    stop();
    EXPECT_EQ(oreg->readregstr("f_bmode", "ev_ctwidth", ""), "150");
    EXPECT_EQ(oreg->readregstr("f_bmode", "rg_direction", ""), "1");
    EXPECT_EQ(oreg->readregstr("f_bmode", "cb_levelgray_checked", ""), "1");
    EXPECT_EQ(oreg->readregstr("f_bmode", "cb_levelminmax_checked", ""), "0");
    EXPECT_EQ(oreg->readregstr("f_bmode", "ev_mmodewidth", ""), "7");
}

TEST_F(BmodeTest, DraggedSplittersSetTheImageShareAndTheAmodePageStaysHidden)
{
    start();
    Tf_bmode* p = bmode_page();
    mode(f_main->bsw_bmode);
    processMessages();
    const int cw = p->p_mitte->ClientWidth();
    const int w0 = p->fr_2dia->Width();
    // The image 50 pixels wider: its share is stored and kept by the next layout.
    p->spl_x1->MoveBy(50);
    EXPECT_NEAR(p->fr_2dia->Width(), w0 + 50, 1);
    EXPECT_NEAR(x1_proz, (w0 + 50.0) / cw, 0.01);
    EXPECT_LT(p->fr_dia1->Left(), p->fr_dia2->Left()); // image, A-scan, TGC from the left
    // An image at 97 % of the width (the A-scan hidden): the share is not stored.
    const float before = x1_proz;
    p->fr_dia1->SetWidth(0);
    p->fr_2dia->SetWidth(int(cw * 0.97));
    p->diaselection(p);
    EXPECT_FLOAT_EQ(x1_proz, before);
    // The splitter between A-scan and TGC moves the A-scan's right edge.
    const int a0 = p->fr_dia1->Width();
    p->spl_x2->MoveBy(-20);
    EXPECT_LE(p->fr_dia1->Width(), a0);

    // Back in A-mode, a layout of the hidden page does not show it over the A-mode diagrams.
    mode(f_main->bsw_amode);
    p->p_mitteResize(p);
    EXPECT_FALSE(p->p_mitte->Visible());
    EXPECT_TRUE(f_ascan->p_mitte->Visible());
}

TEST_F(BmodeTest, ReplayedBscanAppendsOneReversedColumnPerLineAndExportsIt)
{
    start();
    mode(f_main->bsw_bmode);
    f_main->ev_prf->setvalue(20);
    Tf_bmode* p = bmode_page();
    TSLWaterfall& w = *p->fr_2dia->wscope;
    int cols_during = -1;
    bool started = false;
    run_scan([&] {
        started = f_main->measuring();
        frames(12);
        cols_during = w.LineCount();
        end_replayed_scan();
    });
    // The handler came back only after "Start A-scan" was released.
    EXPECT_TRUE(started);
    EXPECT_FALSE(f_main->measuring());
    EXPECT_EQ(f_main->ev_prf->value(), 30); // raised for the scan
    ASSERT_GT(cols_during, 3);
    EXPECT_EQ(p->xpos, w.LineCount());
    EXPECT_EQ(p->bsw_start->Caption(), "Start B-scan");
    // Deepest sample first: the burst at sample 100 lies at index danz - 1 - 100.
    const float* c = w.Line(w.LineCount() - 1);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(w.LineLength(0), kDanz);
    EXPECT_NEAR(c[kDanz - 1 - 100], 0.5f, 1e-4);
    EXPECT_NEAR(c[0], 0.0f, 1e-4);

    // Text export: one A-scan per line, shallowest sample first.
    const QString file = dir.filePath("image");
    p->fr_2dia->save_diadata(file);
    ASSERT_FALSE(answers.messages.empty());
    EXPECT_EQ(answers.messages.back().text, "OK, data saved to: " + file + ".dat");
    QFile f(file + ".dat");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = f.readAll().split('\n');
    EXPECT_EQ(lines.size(), w.LineCount() + 1);
    const QList<QByteArray> v = lines[0].split('\t');
    ASSERT_GT(v.size(), 100);
    EXPECT_EQ(v[100], "0.500");
    EXPECT_TRUE(lines[0].endsWith("\t\r"));
}

TEST_F(BmodeTest, MmodeHidesThePathAndScansOverTheImageWidth)
{
    start();
    mode(f_main->bsw_mmode);
    Tf_bmode* p = bmode_page();
    TSLWaterfall& w = *p->fr_2dia->wscope;
    EXPECT_EQ(p->bsw_start->Caption(), "Start M-scan");
    EXPECT_FALSE(p->ev_pathlength->Visible());
    EXPECT_FALSE(p->cb_mtime->Visible());
    EXPECT_FALSE(p->cp_scannercontrol->Visible());
    p->ev_mmodewidth->setvalue(5);
    // A replay's buffer is its file's: the time axis spans the columns that buffer holds.
    const double cycle = std::max<int>(1, paraset.syncpara.sc_anz) / f_trebo->ev_prf->value();
    EXPECT_DOUBLE_EQ(w.XAxis.Max.Value(), f_trebo->ev_spldauer->value());
    EXPECT_NEAR(w.XAxis.Max.Value(), w.XAxis.SampleCount() * cycle, cycle);
    EXPECT_EQ(w.XAxis.AxisLabel.Text(), "Time [s]");
    run_scan([&] {
        EXPECT_EQ(p->bsw_start->Caption(), "Stop M-scan");
        frames(8);
        end_replayed_scan();
    });
    EXPECT_GT(w.LineCount(), 2);
    EXPECT_EQ(p->bsw_start->Caption(), "Start M-scan");
    EXPECT_EQ(w.XAxis.SampleCount(), int(std::lround(f_trebo->ev_spl->value())));
}

// With a device the M-mode image is as wide as asked: the buffer holds that time.
TEST_F(BmodeDeviceTest, MmodeImageSpansTheImageWidth)
{
    start();
    mode(f_main->bsw_mmode);
    Tf_bmode* p = bmode_page();
    TSLWaterfall& w = *p->fr_2dia->wscope;
    p->ev_mmodewidth->setvalue(5);
    EXPECT_DOUBLE_EQ(w.XAxis.Max.Value(), 5.0);
    const double cycle = std::max<int>(1, paraset.syncpara.sc_anz) / f_trebo->ev_prf->value();
    EXPECT_NEAR(w.XAxis.SampleCount() * cycle, 5.0, cycle);
}

TEST_F(BmodeDeviceTest, SteppedBscanMeasuresOneShotPerScannerStep)
{
    Tf_bmode* p = scanner_page(false, 10);
    ASSERT_FALSE(trebo->Tarr->simul);
    ASSERT_TRUE(xyz && !xyz->simul);
    ASSERT_TRUE(p->rg_scantyp->Enabled());
    EXPECT_EQ(p->rg_scantyp->ItemIndex(), 1);
    EXPECT_TRUE(p->cp_scannercontrol->Visible());
    // Without the TGC diagram one channel is acquired: one shot per step.
    p->cb_dia3->SetChecked(false);
    EXPECT_EQ(f_trebo->ev_scanz->value(), 1);
    const auto shots = [this] {
        return std::count_if(echo.commands.begin(), echo.commands.end(), [](uint8_t c) { return c >= 11 && c <= 15; });
    };
    const auto before = shots();
    run_scan(nullptr);
    TSLWaterfall& w = *p->fr_2dia->wscope;
    // Targets 0, 1, ..., 10 mm: 11 shots (and one by the acquisition's start) and 11 columns,
    // all of them in the image, one shot after the other.
    EXPECT_EQ(shots() - before, 12);
    EXPECT_EQ(w.LineCount(), 11);
    EXPECT_EQ(p->xpos, 11);
    EXPECT_EQ(w.XAxis.SampleCount(), 11);
    const std::vector<int> c = column_shots(w);
    for (size_t j = 1; j < c.size(); ++j)
        EXPECT_EQ(c[j], (c[j - 1] + 1) % 140) << j;
    EXPECT_TRUE(p->cb_mtime->Checked());
    EXPECT_EQ(p->ev_pathlength->value(), 10);
    EXPECT_EQ(xyz->aktpos()[1], 0); // back at the start
    EXPECT_FALSE(p->bsw_start->Down());
    EXPECT_FALSE(xbmode && p->bsw_start->Down());
    EXPECT_TRUE(answers.messages.empty());
}

TEST_F(BmodeDeviceTest, TriggeredBscanBuildsTheColumnsFromTheRing)
{
    Tf_bmode* p = scanner_page(true, 10);
    ASSERT_TRUE(xyz && !xyz->simul);
    trigger_echoscope();
    run_scan(nullptr);
    TSLWaterfall& w = *p->fr_2dia->wscope;
    EXPECT_GE(triggers, 10u);
    for (const auto& m : answers.messages)
        ADD_FAILURE() << m.text.toStdString();
    EXPECT_EQ(w.LineCount(), 11); // solla = 11 shots, the first is not shown
    EXPECT_EQ(p->xpos, 12);
    EXPECT_FALSE(quiet);
    EXPECT_FALSE(f_main->sv_shots->Visible());
    EXPECT_EQ(xyz->aktpos()[1], 0);
}

TEST_F(BmodeDeviceTest, TriggeredBscanWithLostShotsStillBuildsAllColumns)
{
    Tf_bmode* p = scanner_page(true, 10);
    trigger_echoscope(2); // only every second trigger reaches the echoscope
    run_scan(nullptr);
    ASSERT_EQ(answers.messages.size(), 1u);
    EXPECT_EQ(answers.messages[0].text, "error: 3\rmore than 10% Ascans lost!\rNow moving back to start point");
    // The missing tail repeats the last line received.
    TSLWaterfall& w = *p->fr_2dia->wscope;
    EXPECT_EQ(w.LineCount(), 11);
    EXPECT_EQ(xyz->aktpos()[1], 0);
}

TEST_F(BmodeDeviceTest, CancelDuringATriggeredScanReportsAndReturns)
{
    Tf_bmode* p = scanner_page(true, 100);
    ASSERT_TRUE(xyz && !xyz->simul);
    int polls = 0;
    sc.onCommand = [&](uint8_t) {
        if (sc.moving() && ++polls == 20)
            QTimer::singleShot(0, [] { release_start(); });
    };
    run_scan(nullptr);
    ASSERT_FALSE(answers.messages.empty());
    EXPECT_EQ(answers.messages.back().text, "error: 5\rscan canceled\rNow moving back to start point");
    EXPECT_FALSE(sc.moving());
    EXPECT_EQ(xyz->aktpos()[1], 0);
    EXPECT_FALSE(quiet);
    EXPECT_EQ(p->bsw_start->Caption(), "Start B-scan");
}

// While a scanner-driven scan waits for the scanner (to the next target, back to the start) the
// event loop runs, and a click on the switch there stops the scanner at once: to a target, the
// scan ends as stopped (no error for the move it stopped) and returns; on the way back, the
// scanner stays where the click stopped it.
TEST_F(BmodeDeviceTest, AClickWhileTheScanWaitsForTheScannerStopsIt)
{
    Tf_bmode* p = scanner_page(false, 100);
    p->cb_dia3->SetChecked(false);
    p->ev_ctaccu->setvalue(50); // stepped: targets 0, 50 and 100 mm
    const TSLWaterfall& w = *p->fr_2dia->wscope;
    const int64_t line = std::llround(50e6 / xyz->axis[1].mindist); // steps of 50 mm
    const struct {
        const char* name;
        bool triggered;
        std::function<bool()> waiting; // the run waits for the scanner's move in question
        bool back;                     // the scanner returns to the start after the click
        const char* message;           // the run's last message ("": none)
    } cases[] = {
        {"stepped, to a target", false, [&] { return w.LineCount() == 1; }, true, ""},
        {"stepped, back", false, [&] { return w.LineCount() == 3; }, false, ""},
        // every second shot lost: the run reports it, then waits for the way back
        {"triggered, back", true, [&] { return !answers.messages.empty(); }, false,
         "error: 3\rmore than 10% Ascans lost!\rNow moving back to start point"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        sc.axes[0] = ftdi::EmuScanner::Axis{};
        xyz->set_zero();
        answers.messages.clear();
        p->cb_externaltrigger->SetChecked(k.triggered);
        p->ev_ctaccu->setvalue(k.triggered ? 1 : 50);
        triggers = 0;
        if (k.triggered)
            trigger_echoscope(2);
        else
            sc.onCommand = nullptr;
        int turns = 0;
        int64_t at_click = 0, farthest = 0;
        bool done = false;
        std::function<void()> probe = [&] {
            if (done)
                return;
            if (sc.moving() && k.waiting() && ++turns == 5) {
                at_click = sc.axes[0].pos;
                release_start();
            }
            farthest = std::max(farthest, std::abs(sc.axes[0].pos));
            QTimer::singleShot(0, probe);
        };
        probe();
        run_scan(nullptr);
        done = true;
        processMessages();

        EXPECT_GE(turns, 5);
        EXPECT_FALSE(sc.moving());
        EXPECT_FALSE(p->bsw_start->Down());
        EXPECT_EQ(p->bsw_start->Caption(), "Start B-scan");
        EXPECT_FALSE(quiet);
        if (*k.message) {
            ASSERT_EQ(answers.messages.size(), 1u);
            EXPECT_EQ(answers.messages[0].text, k.message);
        } else {
            for (const auto& m : answers.messages)
                ADD_FAILURE() << m.text.toStdString();
        }
        if (k.back) {
            EXPECT_LT(farthest, line / 2) << "stopped on its way to the target";
            EXPECT_EQ(w.LineCount(), 1);
            EXPECT_EQ(sc.axes[0].pos, 0);
        } else {
            EXPECT_NE(sc.axes[0].pos, 0) << "stopped on its way back";
            EXPECT_LT(std::abs(sc.axes[0].pos - at_click), line / 10);
        }
        EXPECT_EQ(std::abs(int64_t(xyz->aktpos()[1])), std::abs(sc.axes[0].pos) * xyz->axis[1].mindist);
    }
}

// Stop by a screen reader's press action while the scan waits for a scanner that answers late
// (each answer 100 ms on the fake clock): the press is handled inside that wait, the switch is
// released and the stop reaches the controller within half a second of the press.
TEST_F(BmodeDeviceTest, AnAccessiblePressDuringAnAnswerWaitStopsTheScanWithinHalfASecond)
{
    Tf_bmode* p = scanner_page(false, 100);
    p->cb_dia3->SetChecked(false);
    p->ev_ctaccu->setvalue(50);
    sc.answerDelayMicros = 100000;
    int64_t pressed = -1, stopped = -1;
    int polls = 0;
    sc.onCommand = [&](uint8_t code) {
        if (code == ftdi::xyz_wire::stop && pressed >= 0 && stopped < 0)
            stopped = fake.peek();
        // A status poll while the motor runs: the press is posted as the wait for its answer
        // begins.
        if (code != ftdi::xyz_wire::status_poll || !sc.moving() || pressed >= 0 || ++polls < 3)
            return;
        QMetaObject::invokeMethod(
            p->bsw_start->qwidget(),
            [&] {
                pressed = fake.peek();
                QAccessibleInterface* a = QAccessible::queryAccessibleInterface(p->bsw_start->qwidget());
                ASSERT_NE(a, nullptr);
                ASSERT_NE(a->actionInterface(), nullptr);
                a->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
                // The press shows the button pressed and clicks it a moment later (Qt's own
                // short animation, in real time): awaited here, the fake clock standing still.
                for (int i = 0; i < 1000 && p->bsw_start->Down(); ++i) {
                    QThread::msleep(2);
                    QCoreApplication::processEvents();
                }
            },
            Qt::QueuedConnection);
    };
    run_scan(nullptr);
    processMessages();
    ASSERT_GE(pressed, 0) << "the scan never waited for a moving scanner";
    ASSERT_GE(stopped, 0) << "the press did not stop the move";
    EXPECT_LT(stopped - pressed, 500000) << "microseconds from the press to the stop";
    EXPECT_FALSE(p->bsw_start->Down());
    EXPECT_FALSE(sc.moving());
    EXPECT_EQ(sc.axes[0].pos, 0) << "back at the start";
}

// The ring of a triggered scan holds every shot of the path, whatever the image width in
// seconds gives: each column shows its own shot, the last one included.
TEST_F(BmodeDeviceTest, TriggeredBscanKeepsEveryShotInItsColumn)
{
    Tf_bmode* p = scanner_page(true, 80);
    p->ev_mmodewidth->setvalue(1); // PRF x 1 s gives fewer lines than the 81 shots of the path
    trigger_echoscope();
    run_scan(nullptr);
    for (const auto& m : answers.messages)
        ADD_FAILURE() << m.text.toStdString();
    const TSLWaterfall& w = *p->fr_2dia->wscope;
    ASSERT_EQ(fired.size(), 81u);
    EXPECT_EQ(column_shots(w), fired);
}

// A frame lost on the way in a triggered scan: the columns follow the order the frames came in,
// no shot twice and none from before the scan, the missing tail repeating the last one; a frame
// lost between two that came counts lost, and the scan shows the count.
TEST_F(BmodeDeviceTest, TriggeredBscanCountsAFrameLostOnTheWay)
{
    const struct {
        const char* what;
        int drop;
        const char* shots; // the shot readout: lost | shots asked
    } cases[] = {{"first", 0, nullptr}, {"in the middle", 10, "1|21"}, {"last", 20, nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fired.clear();
        triggers = 0;
        answers.messages.clear();
        Tf_bmode* p = scanner_page(true, 20);
        trigger_echoscope(1, c.drop);
        run_scan(nullptr);
        ASSERT_EQ(fired.size(), 21u);
        std::vector<int> came = fired;
        came.erase(came.begin() + c.drop);
        came.push_back(came.back());
        EXPECT_EQ(column_shots(*p->fr_2dia->wscope), came);
        if (c.shots) {
            EXPECT_EQ(f_main->sv_shots->gettext(1), QString::fromLatin1(c.shots));
        }
        EXPECT_EQ(xyz->aktpos()[1], 0);
    }
}

// A triggered scan takes one channel; the TGC diagram shown again after it needs the second,
// and that change restarts the echoscope. The restart runs while the diagrams stay shown, not
// inside their layout with the page hidden.
TEST_F(BmodeDeviceTest, TheDiagramsStayShownWhileTheEchoscopeRestartsAfterATriggeredScan)
{
    Tf_bmode* p = scanner_page(true, 10);
    ASSERT_TRUE(p->cb_dia3->Checked());
    trigger_echoscope();
    struct Watch : trebo_window_hooks {
        trebo_window_hooks* inner = nullptr;
        std::function<void()> at;
        bool get_mcinfo() override
        {
            at();
            return inner->get_mcinfo();
        }
        bool double_shot() const override { return inner->double_shot(); }
        bool window_visible() const override { return inner->window_visible(); }
        void messung_anzeigen(int32_t anzin) override { inner->messung_anzeigen(anzin); }
        void set_trigger_choice(uint8_t t) override { inner->set_trigger_choice(t); }
    } watch;
    watch.inner = trebo->hooks;
    ASSERT_NE(watch.inner, nullptr);
    int starts = 0, hidden = 0;
    watch.at = [&] {
        ++starts;
        if (!p->p_mitte->Visible())
            ++hidden;
    };
    trebo->hooks = &watch;
    run_scan(nullptr);
    trebo->hooks = watch.inner;
    for (const auto& m : answers.messages)
        ADD_FAILURE() << m.text.toStdString();
    EXPECT_EQ(f_trebo->ev_scanz->value(), 2);
    EXPECT_GT(starts, 0);
    EXPECT_EQ(hidden, 0) << "echoscope starts with the diagrams hidden";
}

// A scan with a fault injected by `fault`, ending with `message` and `columns` columns.
struct ScanFault {
    const char* name;
    std::function<void(BmodeDeviceTest&)> fault;
    const char* message;
    int columns = 0;
};

void PrintTo(const ScanFault& f, std::ostream* os) { *os << f.name; }

// Runs `then` with every command the scanner receives, after what was there before.
void also_on_command(BmodeDeviceTest& t, std::function<void()> then)
{
    auto before = t.sc.onCommand;
    t.sc.onCommand = [before, then](uint8_t c) {
        if (before)
            before(c);
        then();
    };
}

// A triggered scan that ends early keeps the columns measured so far at their places and
// reports why it ended; the scanner returns to the start.
class TriggeredFaultTest : public BmodeDeviceTest, public ::testing::WithParamInterface<ScanFault> {};

TEST_P(TriggeredFaultTest, EndsWithItsMessageKeepingTheColumns)
{
    Tf_bmode* p = scanner_page(true, 10);
    trigger_echoscope();
    GetParam().fault(*this);
    run_scan(nullptr);
    ASSERT_FALSE(answers.messages.empty());
    EXPECT_EQ(answers.messages.back().text, GetParam().message);
    const std::vector<int> c = column_shots(*p->fr_2dia->wscope);
    ASSERT_GE(fired.size(), 3u);
    ASSERT_GE(c.size(), std::min<size_t>(fired.size(), 11));
    for (size_t j = 0; j < fired.size() && j < 11; ++j)
        EXPECT_EQ(c[j], fired[j]) << j;
    EXPECT_FALSE(p->bsw_start->Down());
    EXPECT_FALSE(quiet);
    if (sc.silentBytes == 0) {
        EXPECT_FALSE(sc.moving());
        EXPECT_EQ(xyz->aktpos()[1], 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Bmode, TriggeredFaultTest,
    ::testing::Values(
        ScanFault{
            "EndSwitch", [](BmodeDeviceTest& t) { t.switches_at(5); },
            "error: 4\rnot the complete path was moved!\r(check end point switch)\rNow moving back to start point"},
        ScanFault{"SilentScanner",
                  [](BmodeDeviceTest& t) {
                      also_on_command(t, [&t] {
                          if (t.sc.moving() && t.fired.size() >= 4)
                              t.sc.silentBytes = -1;
                      });
                  },
                  "error: 1\rerror moving the path\rNow moving back to start point"},
        ScanFault{"MoveNeverEnds", [](BmodeDeviceTest& t) { t.sc.neverEnds = true; },
                  "error: 1\rerror moving the path\rNow moving back to start point"},
        ScanFault{"SilentEchoscope",
                  [](BmodeDeviceTest& t) {
                      also_on_command(t, [&t] {
                          if (t.fired.size() >= 4)
                              t.echo.frameSilent = true;
                      });
                  },
                  "error: 3\rmore than 10% Ascans lost!\rNow moving back to start point"},
        ScanFault{"Cancel",
                  [](BmodeDeviceTest& t) {
                      also_on_command(t, [&t, once = false]() mutable {
                          if (!once && t.fired.size() >= 4) {
                              once = true;
                              QTimer::singleShot(0, [] { BmodeDeviceTest::release_start(); });
                          }
                      });
                  },
                  "error: 5\rscan canceled\rNow moving back to start point"}),
    [](const ::testing::TestParamInfo<ScanFault>& i) { return std::string(i.param.name); });

// A stepped scan that cannot reach a target or gets no shot stops there, reports it and keeps
// the columns measured at their places.
class SteppedFaultTest : public BmodeDeviceTest, public ::testing::WithParamInterface<ScanFault> {};

TEST_P(SteppedFaultTest, StopsWithItsMessageKeepingTheColumns)
{
    Tf_bmode* p = scanner_page(false, 10);
    p->cb_dia3->SetChecked(false);
    GetParam().fault(*this);
    run_scan(nullptr);
    ASSERT_FALSE(answers.messages.empty());
    EXPECT_EQ(answers.messages.back().text, GetParam().message);
    const TSLWaterfall& w = *p->fr_2dia->wscope;
    EXPECT_EQ(w.XAxis.SampleCount(), 11); // the image keeps the width of the path
    EXPECT_EQ(w.LineCount(), GetParam().columns);
    const std::vector<int> c = column_shots(w);
    for (size_t j = 1; j < c.size(); ++j)
        EXPECT_EQ(c[j], (c[j - 1] + 1) % 140) << j;
    EXPECT_EQ(xyz->aktpos()[1], 0);
    EXPECT_FALSE(p->bsw_start->Down());
}

INSTANTIATE_TEST_SUITE_P(
    Bmode, SteppedFaultTest,
    ::testing::Values(ScanFault{"EndSwitch", [](BmodeDeviceTest& t) { t.switches_at(4.5); },
                                "error: 1\rerror moving the path\rNow moving back to start point", 5},
                      ScanFault{"SilentEchoscope",
                                [](BmodeDeviceTest& t) {
                                    also_on_command(t, [&t] {
                                        // from the move to 3 mm on
                                        if (std::abs(t.sc.axes[0].pos) * xyz->axis[1].mindist >= 2500000)
                                            t.echo.frameSilent = true;
                                    });
                                },
                                "error: 2\rerror during measurement\rNow moving back to start point", 3},
                      ScanFault{"LostFrame",
                                [](BmodeDeviceTest& t) {
                                    // the frame of the shot at 3 mm only, the echoscope answering on
                                    t.echo.onFrame = [&t, once = false](uint32_t, std::vector<uint8_t>& wire) mutable {
                                        if (!once && std::abs(t.sc.axes[0].pos) * xyz->axis[1].mindist >= 2500000) {
                                            once = true;
                                            wire.clear();
                                        }
                                    };
                                },
                                "error: 2\rerror during measurement\rNow moving back to start point", 3}),
    [](const ::testing::TestParamInfo<ScanFault>& i) { return std::string(i.param.name); });

// A stepped scan the scanner refuses until its position is set (another scanner's adapter came
// in while it stood; a start whose answer was lost after a step alike) says what the scanner
// said, tries no move back that must be refused, and leaves the position shown the confirmed one.
TEST_F(BmodeDeviceTest, SteppedScanRefusedByTheScannerSaysWhyAndTriesNoMoveBack)
{
    Tf_bmode* p = scanner_page(false, 10);
    p->cb_dia3->SetChecked(false);
    const auto starts = [](const ftdi::EmuScanner& s) {
        return std::count_if(s.commands.begin(), s.commands.end(), [](uint8_t c) { return c >= 1 && c <= 6; });
    };
    ftdi::EmuScanner other;
    const struct {
        const char* name;
        std::function<ftdi::EmuScanner*()> fault; // the scanner then answering
        const char* message;
        long starts; // start codes it gets
    } cases[] = {
        {"start answer lost",
         [this] {
             sc.onCommand = [&s = sc, n = 0](uint8_t c) mutable {
                 // the move to 4 mm: as many steps as the one to 3 mm
                 if (c >= 1 && c <= 6 && ++n == 4)
                     s.lostAnswers = 1;
             };
             return &sc;
         },
         "error: 1\rerror moving the path\rX: position not confirmed, set zero first", 4},
        {"another scanner",
         [this, &other] {
             for (size_t i = 0; i < emu.deviceCount(); ++i)
                 if (emu.channel(i).serial == "VQCT0001") {
                     emu.removeChannel(&emu.channel(i));
                     break;
                 }
             other.attach(emu.addDevice("VQCT0099", "VQCT scanner"));
             return &other;
         },
         "error: 1\rerror moving the path\rX: different scanner connected, set zero first", 0},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        // A whole scan first: out to 10 mm and back, its last move started at 10 mm.
        answers.messages.clear();
        run_scan(nullptr);
        for (const auto& m : answers.messages)
            ADD_FAILURE() << m.text.toStdString();
        ASSERT_EQ(xyz->aktpos()[1], 0);
        ftdi::EmuScanner* s = k.fault();
        s->commands.clear();
        run_scan(nullptr);
        ASSERT_EQ(answers.messages.size(), 1u);
        EXPECT_EQ(answers.messages[0].text, k.message);
        EXPECT_EQ(starts(*s), k.starts);
        EXPECT_FALSE(p->bsw_start->Down());
        if (s == &other) {
            sc_update(true);
            EXPECT_EQ(xyz->aktpos()[1], 0);
            EXPECT_EQ(f_main->sv_xpos->gettext(0).trimmed(), QStringLiteral("0.00mm"));
        }
        // Zero set where the scanner stands: the scan runs again.
        xyz->set_zero();
        sc.onCommand = nullptr;
    }
}

// A manual B-scan keeps every column at its shot's place: when many lines come in one frame the
// image widens before they are added; a restart of the device's line counter (at 7 or at 0)
// goes on from the last column, once; across the end of the 24-bit counter, with shots lost
// right there, the lost shots are counted and filled and every later column stays in place.
TEST_F(BmodeDeviceTest, ManualBscanKeepsEveryColumn)
{
    start();
    mode(f_main->bsw_bmode);
    Tf_bmode* p = bmode_page();
    p->cb_dia3->SetChecked(false);
    p->ev_mmodewidth->setvalue(1);
    f_main->ev_prf->setvalue(200);
    f_trebo->ev_timer->setvalue(6); // several lines per displayed frame
    TSLWaterfall& w = *p->fr_2dia->wscope;
    constexpr uint32_t wrap = uint32_t(ftdi::trebo_wire::shot_wrap);
    // The device's line counter of the newest line the program received.
    const auto received = [] {
        const r_dataarr& d = trebo->Tarr->datarr;
        return d.wpos >= 0 && size_t(d.wpos) < d.lines.size() ? d.lines[size_t(d.wpos)].headrow.allz : -1.0f;
    };
    const struct {
        const char* name;
        uint32_t from;             // the device's counter at the start (0: as it is)
        std::function<bool()> due; // when the counter jumps
        uint32_t to;               // where it jumps to (beyond 24 bits: shots lost)
    } cases[] = {
        {"restart at 7", 0, [p] { return p->xpos >= 300; }, 7},
        {"restart at 0", 0, [p] { return p->xpos >= 300; }, 0},
        {"lost across the counter's end", wrap - 600,
         [p, &received] { return p->xpos >= 50 && received() >= float(wrap - 80); }, wrap + 15},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        if (k.from != 0)
            echo.shotCounter = k.from;
        const uint32_t restart = ftdi::trebo_wire::shot_count(k.to); // the first count after the jump
        int at_restart = -1;
        uint32_t lost = 0;
        const auto began = fake.peek();
        QTimer t;
        t.setInterval(0);
        bool restarted = false; // a line of the new count has come in
        QObject::connect(&t, &QTimer::timeout, [&] {
            if (at_restart >= 0 && received() < restart + 100)
                restarted = true;
            if (at_restart < 0 && k.due()) {
                at_restart = p->xpos;
                if (k.to >= wrap) {
                    lost = k.to - echo.shotCounter;
                    echo.lostShots = uint16_t(echo.lostShots + lost);
                }
                echo.shotCounter = k.to;
            } else if ((restarted && received() >= restart + 200) || fake.peek() - began > 60000000) {
                t.stop();
                release_start();
            }
        });
        t.start();
        p->bsw_start->SetDown(true);
        p->bsw_start->Click();
        ASSERT_GE(at_restart, 50);
        EXPECT_GE(p->xpos, at_restart + 190); // 200 lines after the jump, as many columns
        EXPECT_EQ(w.LineCount(), p->xpos);    // none scrolled out
        // The first columns are the first shots, in order.
        const std::vector<int> c = column_shots(w);
        ASSERT_GT(c.size(), 50u);
        for (size_t j = 1; j < 50; ++j)
            EXPECT_EQ(c[j], (c[j - 1] + 1) % 140) << j;
        // Column j shows shot j of the scan (after a restart the restart's first count goes on
        // from the last column), or, for a shot lost, the next shot received.
        ASSERT_LT(lost, 140u);
        size_t jr = 0; // the first column after a restart
        while (k.to < wrap && jr < c.size() && c[jr] == int((size_t(c[0]) + jr) % 140))
            ++jr;
        const auto own = [&](size_t j) {
            return j < jr || k.to >= wrap ? int((size_t(c[0]) + j) % 140) : int((restart + j - jr) % 140);
        };
        int fills = 0, next = -1, misplaced = 0;
        size_t first_misplaced = 0;
        for (size_t j = c.size(); j-- > 0;) {
            if (c[j] == own(j)) {
                next = c[j];
                continue;
            }
            ++fills;
            if (c[j] != next) {
                ++misplaced;
                first_misplaced = j;
            }
        }
        EXPECT_EQ(misplaced, 0) << "first at column " << first_misplaced << " of " << c.size();
        EXPECT_GE(fills, int(lost));
        EXPECT_EQ(p->blostz, fills);
    }
}

TEST(BmodeTexts, TriggeredScanMessages)
{
    EXPECT_STREQ(bmode_errtext(3), "more than 10% Ascans lost!");
    EXPECT_STREQ(bmode_errtext(4), "not the complete path was moved!\r(check end point switch)");
    EXPECT_STREQ(bmode_errtext(6), "");
}

} // namespace
