// The device parameter window's measurement control: Start_ADC and Stop_ADC in each mode, its
// own measure loop, the statistics step, the circle save by hand and by timer, the raw-file
// conversion, the file views and the trigger test with the scanner.
#include "uf_trebo_fixture.h"
#include "file_test_util.h"
#include "k_xyz.h"
#include "qx_ftdi_emu_scanner.h"

#include <QCoreApplication>
#include <QDir>
#include <QRegularExpression>

using qx::ftdi::EmuEchoscope;

namespace {

// Releases the measure button after n passes of the window-message processing.
void release_after(Tf_trebo* f, int n)
{
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [f, n] {
            if (n <= 0)
                f->bp_measure->set_checked(false);
            else
                release_after(f, n - 1);
        },
        Qt::QueuedConnection);
}

// The working directory for a scope (the circle files are written there).
struct ScopedCwd {
    QString prev = QDir::currentPath();
    explicit ScopedCwd(const QString& d) { QDir::setCurrent(d); }
    ~ScopedCwd() { QDir::setCurrent(prev); }
};

} // namespace

TEST_F(TreboWinTest, StartAndStopInEachDeviceMode)
{
    make();
    host.paramsenable = false;
    struct Case {
        int typ;
        EmuEchoscope::State state;
    };
    for (const Case c : {Case{1, EmuEchoscope::State::sync}, Case{2, EmuEchoscope::State::async}}) {
        SCOPED_TRACE(c.typ);
        host.paramsTab.clear();
        f->rg_typ->SetItemIndex(c.typ);
        ASSERT_TRUE(f->Start_ADC());
        EXPECT_EQ(host.paramsTab, std::vector<bool>{false});
        EXPECT_TRUE(trebo->running());
        EXPECT_EQ(trebo->adcmode(), c.typ);
        EXPECT_EQ(scope.state, c.state);
        EXPECT_EQ(f->rg_sk1->ItemIndex(), 2); // the controller information was read on the way
        EXPECT_EQ(f->rg_sk2->ItemIndex(), 10);
        f->rg_typ->SetItemIndex(0);
        f->Stop_ADC();
        EXPECT_EQ(f->rg_typ->ItemIndex(), c.typ); // the mode that ran
        EXPECT_EQ(host.paramsTab.back(), true);
        EXPECT_FALSE(trebo->running());
        EXPECT_EQ(scope.state, EmuEchoscope::State::loop);
    }
}

TEST_F(TreboWinTest, StartInSimulationTakesTheFilesParameters)
{
    make();
    const QString file = dir.filePath("sim.qarr");
    ASSERT_TRUE(write_qarr(file, 4, 300, 2, 2000, 20, 2));
    trebo->Tarr->simdat = file;
    f->rg_typ->SetItemIndex(0);
    ASSERT_TRUE(f->Start_ADC());
    EXPECT_TRUE(trebo->Tarr->simul);
    EXPECT_DOUBLE_EQ(f->ev_danz->value(), 300);
    EXPECT_DOUBLE_EQ(f->ev_prt->value(), 2001); // 2000 µs as the device's PRT word holds it
    EXPECT_DOUBLE_EQ(f->ev_scanz->value(), 2);
    EXPECT_EQ(f->rg_samplerate->ItemIndex(), 2);
    EXPECT_EQ(f->rg_sc1->ItemIndex(), 1);
    EXPECT_EQ(f->rg_sc2->ItemIndex(), 2);
    EXPECT_FLOAT_EQ(last_paraset.headarr.danz, 300);
    ASSERT_EQ(f->diax.size(), 300u);
    EXPECT_FLOAT_EQ(f->diax[1], 0.04f); // 25 MHz
    EXPECT_TRUE(dia[1]->visible[1]);
    EXPECT_TRUE(dia[1]->visible[2]);
    EXPECT_FALSE(dia[1]->visible[3]);
    // In simulation the controls do not change the parameters.
    f->ev_danz->setvalue(700);
    EXPECT_EQ(paraset.syncpara.danz, 300);
    f->Stop_ADC();
    EXPECT_EQ(f->rg_typ->ItemIndex(), 0);

    // A file that cannot be read: no start.
    trebo->Tarr->simdat = dir.filePath("missing.qarr");
    responder.messages.clear();
    EXPECT_FALSE(f->Start_ADC());
    ASSERT_FALSE(messages().isEmpty());
    EXPECT_TRUE(messages().front().startsWith("unable to load "));
}

TEST_F(TreboWinTest, OwnMeasureLoopReplaysToTheEndOfTheFile)
{
    make();
    const QString file = dir.filePath("sim.qarr");
    ASSERT_TRUE(write_qarr(file, 6, 200, 1, 1000, 20, 1));
    trebo->Tarr->simdat = file;
    f->rg_typ->SetItemIndex(0);
    f->cb_repeatsimul->SetChecked(false);
    f->cb_fft->SetChecked(true);
    f->Show();
    clk.setAutoStep(500);
    f->bp_measure->Click(); // down: runs until the file has ended
    EXPECT_FALSE(f->bp_measure->checked());
    EXPECT_TRUE(f->rg_typ->Enabled());
    EXPECT_EQ(f->rg_typ->ItemIndex(), 0);
    EXPECT_FALSE(trebo->running());
    // Rows 1..5 were drawn (the first fetch took row 0), channel 1 of the last holding 0.5 V.
    ASSERT_EQ(dia[1]->data[1].size(), 200u);
    EXPECT_FLOAT_EQ(dia[1]->data[1][0], 0.5f);
    EXPECT_GT(host.fftCalls, 0);
    EXPECT_EQ(dia[1]->data[3].size(), 200u);
    EXPECT_GE(f->erranz1, 1); // the fetch after the end delivered nothing
    EXPECT_GT(f->dz_show, 0);
    EXPECT_EQ(dia[2]->clears, 1);
}

TEST_F(TreboWinTest, OwnMeasureLoopRestartsASilentDeviceWithInternalTrigger)
{
    make();
    f->rg_trigger->SetItemIndex(0);
    f->rg_typ->SetItemIndex(1);
    f->Show();
    scope.frameSilent = true;
    const size_t blocks0 = scope.blocks.size();
    release_after(f, 3);
    f->bp_measure->Click();
    EXPECT_FALSE(f->bp_measure->checked());
    // Start, then one restart per pass without data.
    EXPECT_GE(scope.blocks.size(), blocks0 + 3);
    EXPECT_GE(f->erranz1, 3);
    EXPECT_FALSE(trebo->running());
}

TEST_F(TreboWinTest, StatisticsStepRefreshesOncePerDisplayPeriodAndDoesOneSlowTaskPerCall)
{
    make();
    f->ev_timer->setvalue(10); // 100 ms
    paraset.rzeile.headrow.leerz = 7;
    f->reset_diax();
    f->freqtimer.init(10);
    f->lastt = 0;
    trebo->rb1 = 32768;
    auto step = [&](int anzin, int64_t ms) {
        clk.advance(ms * 1000);
        f->messung_anzeigen(anzin);
    };
    step(2, 30); // too few samples: counted, nothing drawn
    EXPECT_EQ(f->erranz1, 1);
    EXPECT_EQ(dia[1]->setData, 0);
    EXPECT_EQ(f->aktion, 0);
    step(3, 30); // drawn; the first slow task (test diagram redraw)
    EXPECT_EQ(dia[1]->setData, 4);
    EXPECT_EQ(dia[1]->redraws, 1);
    EXPECT_EQ(f->sv_avg->gettext(0), "avg"); // not refreshed before 100 ms
    step(3, 30);
    EXPECT_EQ(dia[2]->redraws, 1);
    step(3, 30); // 120 ms: refreshed
    EXPECT_EQ(f->sv_avg->gettext(0), "avganz & dzeit");
    EXPECT_EQ(f->sv_avg->gettext(1), "4");
    EXPECT_EQ(f->sv_avg->gettext(2), "120ms");
    EXPECT_EQ(f->sv_queanz->gettext(1), "32768");
    EXPECT_EQ(f->sv_buffer->gettext(1), "50.00%");
    EXPECT_EQ(f->sv_erranz->gettext(1), "7");
    EXPECT_EQ(f->sv_erranz->gettext(2), "1");
    EXPECT_TRUE(f->sv_time_anz->gettext(2).endsWith("Hz"));
    EXPECT_EQ(f->avg, 0);
    EXPECT_EQ(dia[3]->redraws, 1);
    // Tasks 4 (information), 5 (show_it), 6 (memo line, the memo being open), then none.
    f->cp_memo->setCollapse(false);
    const int lines = int(f->Memo->Lines().size());
    for (int i = 0; i < 6; ++i)
        step(3, 1);
    EXPECT_EQ(f->aktion, 9);
    EXPECT_EQ(f->Memo->Lines().size(), lines + 1);
    EXPECT_EQ(dia[1]->redraws, 1);
    EXPECT_EQ(f->sv_avg->gettext(1), "4"); // still the last refresh
    // The next refresh sets the round back to the start.
    step(3, 100);
    EXPECT_EQ(f->aktion, 0);
    EXPECT_EQ(f->sv_avg->gettext(1), "7");
    step(3, 1);
    EXPECT_EQ(dia[1]->redraws, 2);
}

// Data the host's reader could not take in time, and packets in which the adapter's chip
// reported an error, are shown above the ring's lost shots, the kinds of error in the hint.
TEST_F(TreboWinTest, ReaderOverrunsAndChipErrorsAreShownWithTheLostShots)
{
    make();
    ASSERT_TRUE(f->Start_ADC());
    f->ev_timer->setvalue(10); // 100 ms
    struct Case {
        uint64_t overruns;
        qx::ftdi::FT_LINE_ERRORS errors;
        const char* shown; // above "errors in array = .."
        const char* hint;
    };
    const Case cases[] = {
        {0, {}, "", ""},
        {3, {}, "reader overruns = 3", ""},
        {0, {5, 1, 2}, "chip errors = 8", "chip errors: overrun 5, parity 1, framing 2"},
        {3,
         {23037, 0, 0},
         "reader overruns = 3 | chip errors = 23037",
         "chip errors: overrun 23037, parity 0, framing 0"},
    };
    for (const Case& c : cases) {
        a->readerOverruns = c.overruns;
        a->lineErrors = c.errors;
        f->lastt = 0;
        clk.advance(200'000);
        f->messung_anzeigen(3);
        EXPECT_TRUE(f->sv_runs->gettext(2).startsWith("errors in array = ")) << f->sv_runs->gettext(2).toStdString();
        EXPECT_EQ(f->sv_runs->gettext(0), QString::fromLatin1(c.shown));
        EXPECT_EQ(f->sv_runs->Hint(), QString::fromLatin1(c.hint));
    }
}

TEST_F(TreboWinTest, CircleSaveByHandAndByTimer)
{
    ScopedCwd cwd(dir.path());
    make();
    ASSERT_TRUE(f->Start_ADC());
    for (int i = 0; i < 3; ++i)
        trebo->hole_Data(true);
    const QRegularExpression pattern("^\\d{4}-\\d\\d-\\d\\d_\\d\\d\\.\\d\\d\\.\\d\\d\\.cir$");

    f->b_savecircle->Click();
    const QString name = f->sv_circle->gettext(2);
    EXPECT_TRUE(pattern.match(name).hasMatch()) << name.toStdString();
    EXPECT_TRUE(QFile::exists(dir.filePath(name)));
    EXPECT_TRUE(f->b_savecircle->enabled());

    // The timer saves only while the own measure loop runs, and then starts the ring afresh.
    f->autocircletimer->setEnabled(true);
    f->autocircletimerTimer();
    EXPECT_FALSE(f->autocircletimer->Enabled());
    f->bp_measure->set_checked(true);
    f->autocircletimer->setEnabled(true);
    QFile::remove(dir.filePath(name));
    const size_t blocks0 = scope.blocks.size();
    f->autocircletimerTimer();
    EXPECT_TRUE(f->autocircletimer->Enabled());
    EXPECT_TRUE(QFile::exists(dir.filePath(f->sv_circle->gettext(2))));
    EXPECT_DOUBLE_EQ(f->ev_danz->value(), 500);
    EXPECT_EQ(scope.blocks.size(), blocks0 + 2); // 100 samples, then 500 again
    f->bp_measure->set_checked(false);
}

// Two "save circle" in one second: the second gets a name of its own (a counter), no earlier
// circle is replaced. (Circles of this second and the next ones are there already, some as
// links to files not there: such a name is taken as well, nothing is written through it.)
TEST_F(TreboWinTest, CircleSavesInOneSecondReplaceNoEarlierCircle)
{
    ScopedCwd cwd(dir.path());
    make();
    ASSERT_TRUE(f->Start_ADC());
    for (int i = 0; i < 3; ++i)
        trebo->hole_Data(true);
    const QDateTime now = QDateTime::currentDateTime();
    QStringList earlier;
    QDir().mkpath(dir.filePath("elsewhere"));
    QStringList dangling;
    for (int s = 0; s < 10; ++s) {
        const QString name = circle_filename(now.addSecs(s));
        if (s % 2) {
            dangling << name;
            ASSERT_TRUE(QFile::link(dir.filePath("elsewhere/" + name), dir.filePath(name)));
        } else {
            earlier << name;
            filetest::writeAll(dir.filePath(name), "an earlier circle");
        }
    }
    f->b_savecircle->Click();
    const QString first = f->sv_circle->gettext(2);
    f->b_savecircle->Click();
    const QString second = f->sv_circle->gettext(2);
    EXPECT_NE(first, second);
    for (const QString& name : {first, second}) {
        EXPECT_FALSE(earlier.contains(name) || dangling.contains(name)) << name.toStdString();
        EXPECT_TRUE(
            QRegularExpression("^\\d{4}-\\d\\d-\\d\\d_\\d\\d\\.\\d\\d\\.\\d\\d(_\\d+)?\\.cir$").match(name).hasMatch())
            << name.toStdString();
        EXPECT_GT(QFileInfo(dir.filePath(name)).size(), 136) << name.toStdString();
    }
    for (const QString& name : earlier)
        EXPECT_EQ(filetest::readAll(dir.filePath(name)), "an earlier circle") << name.toStdString();
    EXPECT_TRUE(QDir(dir.filePath("elsewhere")).isEmpty());
}

// On a full disk "save circle" says that it failed and why, shows no name as saved and leaves
// no file behind.
TEST_F(TreboWinTest, CircleSaveOnAFullDiskSaysSoAndLeavesNoFile)
{
    ScopedCwd cwd(dir.path());
    make();
    ASSERT_TRUE(f->Start_ADC());
    for (int i = 0; i < 3; ++i)
        trebo->hole_Data(true);
    const QStringList before = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
    responder.messages.clear();
    {
        filetest::FileSizeLimit full(1024);
        f->b_savecircle->Click();
    }
    ASSERT_EQ(responder.messages.size(), 1u);
    const QString m = responder.messages[0].text;
    EXPECT_TRUE(m.startsWith("Error saving circle to: " + QDir(dir.path()).canonicalPath() + "/")) << m.toStdString();
    EXPECT_TRUE(m.endsWith(".cir\rFile too large")) << m.toStdString();
    EXPECT_EQ(f->sv_circle->gettext(2), "not saved");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), before);
    EXPECT_TRUE(f->b_savecircle->enabled());
}

TEST_F(TreboWinTest, AutoSaveTimeFollowsTheRingDuration)
{
    make();
    f->cb_autosavetime->SetChecked(true);
    EXPECT_TRUE(f->autocircletimer->Enabled());
    f->ev_autosavetime->setvalue(2);
    EXPECT_EQ(f->autocircletimer->Interval(), 120000u);
    EXPECT_TRUE(responder.messages.empty());
    f->ev_autosavetime->setvalue(1);
    f->ev_spldauer->setvalue(90.3);
    EXPECT_DOUBLE_EQ(f->ev_autosavetime->value(), 1.505);
    EXPECT_TRUE(messages().contains("auto save time < circle time !?"));
    EXPECT_EQ(f->autocircletimer->Interval(), 60000u); // kept
    f->cb_autosavetime->SetChecked(false);
    EXPECT_FALSE(f->autocircletimer->Enabled());
}

TEST_F(TreboWinTest, RawFileConversionToText)
{
    make();
    const QString good = dir.filePath("conv.qarr");
    ASSERT_TRUE(write_qarr(good, 2, 8));
    const QString bad = dir.filePath("bad.qarr");
    {
        QFile file(bad);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not a raw file");
    }
    responder.fileAnswers = {{true, good}, {true, bad}, {false, QString()}};
    f->b_convert2ascii->Click();
    EXPECT_EQ(messages().back(), good + " successfull converted to ASCII");
    EXPECT_TRUE(QFile::exists(good + ".txt"));
    f->b_convert2ascii->Click();
    EXPECT_EQ(messages().back(),
              bad + " error converting " + bad + " to ASCII\r" + bad + " cannot be read as a raw A-scan file");
    const size_t n = responder.messages.size();
    f->b_convert2ascii->Click(); // cancelled
    EXPECT_EQ(responder.messages.size(), n);
    EXPECT_EQ(responder.files.front().first, qx::FileDialogKind::Open);
}

TEST_F(TreboWinTest, FileViewsChooseRawAndSimulationFiles)
{
    make();
    const QString sim = dir.filePath("other.qarr");
    ASSERT_TRUE(write_qarr(sim, 1, 8));
    responder.fileAnswers = {{true, sim}, {true, dir.filePath("gone.qarr")}, {true, dir.filePath("rec.qarr")}};
    f->sv_simClick(1);
    EXPECT_EQ(simdat_bmode, sim);
    EXPECT_EQ(f->sv_simbmode->gettext(1), "other.qarr");
    EXPECT_EQ(f->sv_simbmode->gettext(2), sim);
    EXPECT_EQ(trebo->Tarr->simdat, sim);
    f->sv_simClick(3); // a file that does not exist changes nothing
    EXPECT_NE(simdat_ctmode, dir.filePath("gone.qarr"));
    f->sv_rawdatClick();
    EXPECT_EQ(trebo->Tarr->rawdat, dir.filePath("rec.qarr"));
    EXPECT_EQ(f->sv_rawdat->gettext(1), "rec.qarr");
    EXPECT_EQ(responder.files.back().first, qx::FileDialogKind::Save);
    EXPECT_EQ(responder.files.back().second.filter, "*.qarr|*.qarr|*.*|*.*");
    simdat_bmode = QStringLiteral("simbmode.qarr");
}

// ---- trigger test ----------------------------------------------------------------------------

// Without a scanner on the bus the test does not start, and the user reads why.
TEST_F(TreboWinTest, TriggerTestWithoutAScannerSaysWhy)
{
    make();
    auto scanner = std::make_unique<Txyz>();
    xyz = scanner.get();
    responder.messages.clear();
    f->b_triggertestClick();
    const QStringList m = messages();
    scanner.reset();
    xyz = nullptr;
    ASSERT_EQ(m.size(), 1);
    EXPECT_TRUE(m.front().startsWith("tiggertest needs the scanner:\r")) << m.front().toStdString();
    EXPECT_GT(m.front().size(), QStringLiteral("tiggertest needs the scanner:\r").size());
    EXPECT_EQ(host.starts, 0);
    EXPECT_EQ(f->b_triggertest->Caption(), "tiggertest");
}

struct TriggerTest : TreboWinTest {
    qx::ftdi::EmuScanner sc;
    qx::ftdi::EmuChannel* ch = nullptr;
    int fired = 0;
    std::unique_ptr<Txyz> scanner; // the program's scanner (xyz)

    void SetUp() override
    {
        TreboWinTest::SetUp();
        ch = &emu.addDevice("VQCT0001", "VQCT scanner");
        sc.attach(*ch);
        scanner = std::make_unique<Txyz>();
        xyz = scanner.get();
    }
    void TearDown() override
    {
        scanner.reset();
        xyz = nullptr;
        TreboWinTest::TearDown();
    }
};

TEST_F(TriggerTest, ScannerTriggeredLineFillsTheRing)
{
    make();
    ASSERT_TRUE(xyz->open(true));
    clk.setAutoStep(20);
    // The main window's start (argument 0) as the scan procedures use it: external trigger,
    // synchronous stream.
    host.onStart = [&] {
        f->rg_trigger->SetItemIndex(1);
        f->rg_typ->SetItemIndex(1);
        ASSERT_TRUE(f->Start_ADC());
    };
    // The measurement step: the scanner's trigger output fires the echoscope, then one fetch.
    host.onMessen = [&] {
        if (sc.triggerDistance > 0) {
            const int64_t want = std::llabs(sc.axes[0].pos) / int64_t(sc.triggerDistance);
            for (; fired < want; ++fired)
                scope.trigger();
        }
        trebo->hole_Data(true);
    };
    f->b_triggertestClick();
    EXPECT_EQ(host.starts, 1);
    EXPECT_EQ(f->b_triggertest->Caption(), "-1");
    EXPECT_FALSE(sc.triggerOn);                   // switched off after the line
    EXPECT_EQ(sc.triggerDistance, 267u);          // 0.5 mm at 1875 nm per step
    EXPECT_FLOAT_EQ(paraset.headarr.spl, 161.0f); // 80 mm / 0.5 mm + 1
    EXPECT_EQ(trebo->Tarr->datarr.lanz, 160);
    EXPECT_FALSE(trebo->Tarr->scan_mode);
    EXPECT_FALSE(sc.moving());
    EXPECT_EQ(xyz->err(), 0);
    EXPECT_GT(host.messen, 0);
    EXPECT_EQ(f->sv_trig->gettext(1), "160");
    EXPECT_EQ(f->sv_trig->gettext(2), "160"); // 42667 / 267 steps
    EXPECT_EQ(f->sv_trig2->gettext(1), QString::number(testz));
    EXPECT_GE(testz, 155);
    EXPECT_EQ(trebo->Tarr->datarr.wpos, 160);
}

// The line's last position is filled whatever count the echoscope's shots had reached when the
// line began (about 1 after a fresh start, 710 while it was already running); a second click
// during the line changes nothing.
TEST_F(TriggerTest, LastLineAtTheLinesEndAndOneRunAtATime)
{
    for (uint32_t start : {1u, 710u}) {
        SCOPED_TRACE(start);
        make();
        ASSERT_TRUE(xyz->open(true));
        clk.setAutoStep(20);
        host.starts = 0;
        host.isMeasuring = start > 1;
        scope.info2 = 0x80; // the device's trigger switch on "extern"
        f->rg_trigger->SetItemIndex(1);
        f->rg_typ->SetItemIndex(1);
        host.onStart = [&] { ASSERT_TRUE(f->Start_ADC()); };
        if (host.isMeasuring) {
            ASSERT_TRUE(f->Start_ADC());
        }
        scope.shotCounter = start;
        int clicks = 0;
        const int64_t before = sc.axes[0].pos;
        int64_t fired = 0;
        // The scanner's trigger pulses fire the echoscope, but the last ones never reach it: the
        // line's last positions stay empty.
        host.onMessen = [&] {
            const int64_t want =
                sc.triggerDistance ? std::llabs(sc.axes[0].pos - before) / int64_t(sc.triggerDistance) : 0;
            for (; fired < want; ++fired)
                if (fired < 150)
                    scope.trigger();
            trebo->hole_Data(true);
            if (clicks++ == 3)
                f->b_triggertestClick(); // ignored while the line runs
        };
        f->b_triggertestClick();
        EXPECT_EQ(host.starts, start > 1 ? 0 : 1);
        EXPECT_EQ(trebo->Tarr->datarr.wpos, 160);
        EXPECT_EQ(trebo->Tarr->datarr.errors[160], 1);
        EXPECT_EQ(std::llabs(sc.axes[0].pos - before), 42667); // one move, not two
        EXPECT_FALSE(sc.triggerOn);
        EXPECT_EQ(xyz->err(), 0);
        EXPECT_EQ(trebo->Tarr->datarr.errorsum, trebo->Tarr->error_sum());
        f->Free();
        f = nullptr;
        trebo_free();
        xyz->open(false);
        scope.state = qx::ftdi::EmuEchoscope::State::loop;
    }
}

TEST_F(TriggerTest, ZeroAccuracyOrNoScannerEndsAtOnce)
{
    make();
    host.accu = 0;
    f->b_triggertestClick();
    EXPECT_EQ(host.messen, 0);
    EXPECT_FALSE(sc.triggerOn);
    scanner.reset();
    xyz = nullptr;
    host.accu = 0.5;
    f->b_triggertestClick();
    EXPECT_EQ(host.starts, 1);
}
