// The program as a user runs it, twice: start, answer "No" to the connection question, watch the
// A-scan, freeze and release, single shots, a B-scan, an M-scan, print to PDF, save and load a
// parameter file, every mode, close. The second run closes the window in the middle of a B-scan.
// Each run must end without a fault, with every window's settings written, and the program must
// take next to no processor time while it waits for the user.
#include "program_fixture.h"

#include "k_trebo.h"
#include "trebo_arr.h"
#include "u_messen.h"
#include "uf_ascan.h"
#include "uf_trebo.h"
#include "u_trebowin.h"

#include <QApplication>
#include <QFileInfo>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <vector>
#include <gtest/gtest.h>

using namespace qx;

namespace {

// More lines than the M-mode replay file holds (about 200).
constexpr int MSCAN_LINES = 300;

} // namespace

class UserRunTest : public ProgramTest {
protected:
    // The processor share while the program sits in its top-level loop for ms, once the work
    // already queued (the first paint after start-up) is done.
    static double idle_share(int ms)
    {
        run_for(200);
        QEventLoop loop;
        return waiting_share(
            ms, [&] { loop.exec(); }, [&] { loop.quit(); });
    }
    // Presses the device window's "measure", whose loop runs until it is released or the
    // program ends, and meanwhile does the user's steps: step() runs again until it says done.
    static void while_device_measures(const std::function<bool()>& step)
    {
        bool done = false;
        QTimer user;
        user.setInterval(1);
        QObject::connect(&user, &QTimer::timeout, [&] {
            if (!done && f_trebo->bp_measure->checked())
                done = step();
        });
        user.start();
        f_trebo->bp_measure->Click();
        user.stop();
    }
};

TEST_F(UserRunTest, StartWorkAndCloseTwiceTheSecondTimeInTheMiddleOfABScan)
{
    // ---- first run ----
    start();
    EXPECT_EQ(f_main->sv_warnsimul->gettext(0), "Simulation data");
    EXPECT_EQ(actmode, 1);
    EXPECT_LT(idle_share(500), 0.3);

    // The A-scan runs for a while.
    f_main->bsw_measure->doclick();
    ASSERT_TRUE(f_main->measuring());
    ASSERT_TRUE(frames(10));
    EXPECT_TRUE(f_ascan->fr_dia1->Scope->Channels[1].Data.Count() > 0);

    // Freeze: the display stands and the program waits; released, it goes on.
    float frozen_at = 0, frozen_end = 0;
    const double frozen = waiting_share(
        500,
        [&] {
            frozen_at = shown_line();
            f_main->bsw_freeze->doclick();
        },
        [&] {
            frozen_end = shown_line();
            f_main->bsw_freeze->doclick();
        });
    EXPECT_LT(frozen, 0.3);
    EXPECT_EQ(frozen_end, frozen_at);
    EXPECT_FALSE(f_main->bsw_freeze->Down());
    ASSERT_TRUE(frames(3));

    // Expert mode by its shortcut shows the single-shot panel; each step then waits for
    // "continue", and unticking the box ends the waiting.
    QApplication::setActiveWindow(f_main);
    f_main->activateWindow();
    QCoreApplication::processEvents();
    QTest::keySequence(f_main, QKeySequence(QStringLiteral("Ctrl+Alt+T")));
    ASSERT_TRUE(koenner);
    EXPECT_TRUE(f_ascan->cp_single->Visible());
    f_ascan->cb_singleshot->SetChecked(true);
    for (int shot = 0; shot < 2; ++shot) {
        bool waiting = false;
        QEventLoop loop;
        const double single = waiting_share(
            300, [&] { loop.exec(); },
            [&] {
                waiting = f_def->messtimerakt;
                f_ascan->bf_singleshot->doclick(); // "continue"
                loop.quit();
            });
        EXPECT_TRUE(waiting) << shot;
        EXPECT_LT(single, 0.3) << shot;
    }
    f_ascan->cb_singleshot->SetChecked(false);
    ASSERT_TRUE(frames(3));
    EXPECT_FALSE(f_def->messtimerakt);

    // A B-scan and an M-scan, each started and stopped by the user.
    mode(f_main->bsw_bmode);
    scan(5);
    Tf_bmode* p = bmode_page();
    EXPECT_GE(p->xpos, 5);
    EXPECT_FALSE(p->bsw_start->Down());
    EXPECT_EQ(p->bsw_start->Caption(), "Start B-scan");
    EXPECT_FALSE(f_main->measuring());
    mode(f_main->bsw_mmode);
    scan(5);
    EXPECT_GE(p->xpos, 5);
    EXPECT_EQ(p->bsw_start->Caption(), "Start M-scan");
    EXPECT_FALSE(f_main->measuring());

    // Print to PDF.
    const QString pdf = dir.filePath("print.pdf");
    vq::Printer().UsePdfPrinter(pdf, 100);
    vq::preview_modal = [](vq::Tf_Preview* f) { f->btnPrint->Click(); };
    answers.messages.clear();
    f_main->m_print->Click();
    ASSERT_EQ(answers.messages.size(), 1u);
    EXPECT_EQ(answers.messages[0].text, "Image succesfull printed");
    QFile printed(pdf);
    ASSERT_TRUE(printed.open(QIODevice::ReadOnly));
    EXPECT_TRUE(printed.read(4) == "%PDF");
    EXPECT_TRUE(f_main->isVisible());

    // Save the parameters, change one, load them back.
    mode(f_main->bsw_amode);
    const QString para = dir.filePath("mine.para");
    f_ascan->ev_fftmiddle->setvalue(3.5);
    answers.fileAnswers = {{true, para}};
    f_main->bsw_parasave->Click();
    ASSERT_TRUE(QFile::exists(para));
    f_ascan->ev_fftmiddle->setvalue(1.0);
    answers.fileAnswers = {{true, para}};
    f_main->bsw_paraload->Click();
    EXPECT_EQ(f_ascan->ev_fftmiddle->value(), 3.5);
    EXPECT_EQ(QDir(f_def->sv_path->gettext(0)), QDir(dir.path()));

    // Every mode once, then A-mode measuring again.
    for (Tfbutton* b : {f_main->bsw_ctmode, f_main->bsw_SFS, f_main->bsw_bmode, f_main->bsw_amode})
        mode(b);
    EXPECT_EQ(actmode, 1);
    f_main->bsw_measure->doclick();
    ASSERT_TRUE(frames(3));

    EXPECT_TRUE(f_main->sv_warnframerate->gettext(1).endsWith(" Hz"))
        << f_main->sv_warnframerate->gettext(1).toStdString();

    // Exit from the menu, answering its question.
    answers.messageAnswers = {mrYes};
    answers.messages.clear();
    f_main->m_exit->Click();
    ASSERT_FALSE(answers.messages.empty());
    EXPECT_EQ(answers.messages[0].text, "Exit program  now?");
    finish();
    EXPECT_EQ(f_main, nullptr);
    EXPECT_EQ(trebo, nullptr);
    EXPECT_EQ(missing_sections(), QStringList());

    // ---- second run: the settings of the first are read; closed during a B-scan ----
    setApplicationTerminated(false);
    koenner = false;
    start();
    EXPECT_EQ(f_main->sv_warnsimul->gettext(0), "Simulation data");
    EXPECT_EQ(f_ascan->ev_fftmiddle->value(), 3.5);
    // Nothing is measured yet: the first run's frame rate does not show.
    EXPECT_EQ(f_main->sv_warnframerate->gettext(1), QString());
    QFile::remove(ini_file()); // what the end writes is this run's
    mode(f_main->bsw_bmode);
    p = bmode_page();
    bool closed = false;
    QTimer user;
    user.setInterval(0);
    QObject::connect(&user, &QTimer::timeout, [&] {
        if (closed || p->xpos < 3)
            return;
        closed = true;
        f_main->windowHandle()->close(); // the window manager's close button
    });
    user.start();
    p->bsw_start->doclick();
    user.stop();
    ASSERT_TRUE(closed);
    EXPECT_FALSE(f_main->isVisible());
    finish();
    EXPECT_EQ(f_main, nullptr);
    EXPECT_EQ(f_bmode, nullptr);
    EXPECT_EQ(trebo, nullptr);
    EXPECT_EQ(missing_sections(), QStringList());
}

// A B-scan started and stopped while the A-scan runs: the A-scan goes on as before, on the B-mode
// page's diagrams, and the device window shows the replay as "simul", not "sync ".
TEST_F(UserRunTest, AScanGoesOnAfterABScan)
{
    start();
    Tf_bmode* p = bmode_page();
    f_main->bsw_measure->doclick();
    ASSERT_TRUE(frames(3));
    mode(f_main->bsw_bmode);
    ASSERT_TRUE(f_main->measuring());
    int step = 0, after = 0;
    float last = 0;
    QElapsedTimer waited; // only a bound: a dead A-scan fails instead of hanging
    QTimer user;
    user.setInterval(1);
    QObject::connect(&user, &QTimer::timeout, [&] {
        if (step == 0 && p->xpos >= 5) {
            step = 1;
            p->bsw_start->doclick(); // "Stop B-scan"
            last = shown_line();
            waited.start();
        } else if (step == 1 && (shown_line() != last || waited.elapsed() > 20000)) {
            last = shown_line();
            if (waited.elapsed() > 20000 || ++after == 5) {
                step = 2;
                f_main->bsw_measure->doclick();
            }
        }
    });
    user.start();
    p->bsw_start->doclick(); // "Start B-scan"
    user.stop();
    EXPECT_EQ(after, 5);
    EXPECT_GT(p->fr_dia1->Scope->Channels[0].Data.Count(), 0);
    EXPECT_EQ(p->bsw_start->Caption(), "Start B-scan");
    EXPECT_EQ(f_trebo->rg_typ->ItemIndex(), 0);
}

// M-scans stopped by the user, one of them long enough for the replay to start its file again:
// the image holds the lines measured, once each, nothing is added on stopping, and the
// measurement time and the shot readout agree with the lines held.
TEST_F(UserRunTest, MScanHoldsTheLinesMeasured)
{
    start();
    Tf_bmode* p = bmode_page();
    const TSLWaterfall& w = *p->fr_2dia->wscope;
    mode(f_main->bsw_mmode);
    for (int lines : {20, MSCAN_LINES}) {
        const int at_stop = scan(lines);
        EXPECT_EQ(p->xpos, at_stop) << lines;
        EXPECT_EQ(w.LineCount(), std::min<int>(p->xpos, w.XAxis.SampleCount)) << lines;
        EXPECT_EQ(p->blostz, 0) << lines; // a replay loses no shot
        EXPECT_EQ(p->sv_shots->gettext(1), QStringLiteral("0 | ") + QString::number(p->xpos)) << lines;
        // One line per shot cycle of sc_anz shots at the replay's PRF.
        const double cycle = std::max<int>(1, paraset.syncpara.sc_anz) / f_trebo->ev_prf->value();
        EXPECT_NEAR(p->bmesstime, p->xpos * cycle, cycle) << lines;
        EXPECT_EQ(p->sv_mtime->gettext(1), QString::asprintf("%.1fs", p->bmesstime)) << lines;
        // The time axis spans the columns the image holds.
        EXPECT_NEAR(w.XAxis.Max.Value, w.XAxis.SampleCount * cycle, cycle) << lines;
    }
}

// A B-scan's image stays through a switch to A-mode and back, with its axis and readouts; a
// new B-scan and a new M-scan then start with an empty image and run as usual.
TEST_F(UserRunTest, ModeSwitchKeepsTheBScanImage)
{
    start();
    Tf_bmode* p = bmode_page();
    const TSLWaterfall& w = *p->fr_2dia->wscope;
    mode(f_main->bsw_bmode);
    scan(5);
    const int columns = w.LineCount();
    ASSERT_GE(columns, 5);
    ASSERT_EQ(columns, p->xpos);
    const std::vector<float> last(w.Line(columns - 1), w.Line(columns - 1) + w.LineLength(columns - 1));
    const double end = w.XAxis.Max.Value;
    const QString mtime = p->sv_mtime->gettext(1);
    mode(f_main->bsw_amode);
    mode(f_main->bsw_bmode);
    ASSERT_EQ(w.LineCount(), columns);
    EXPECT_EQ(p->xpos, columns);
    EXPECT_EQ(std::vector<float>(w.Line(columns - 1), w.Line(columns - 1) + w.LineLength(columns - 1)), last);
    EXPECT_EQ(w.XAxis.SampleCount, columns);
    EXPECT_EQ(w.XAxis.Max.Value, end);
    EXPECT_EQ(p->sv_mtime->gettext(1), mtime);

    for (Tfbutton* b : {f_main->bsw_bmode, f_main->bsw_mmode}) {
        mode(b);
        const int at_stop = scan(columns);
        EXPECT_GE(p->xpos, columns) << b->Caption().toStdString();
        EXPECT_EQ(p->xpos, at_stop) << b->Caption().toStdString();
        EXPECT_EQ(w.LineCount(), p->xpos) << b->Caption().toStdString();
        EXPECT_EQ(p->blostz, 0) << b->Caption().toStdString();
        EXPECT_FALSE(f_main->measuring());
    }
}

// The device window's conversion of a raw file gives the same text whether or not its own
// "measure" runs at the same time on the replay.
TEST_F(UserRunTest, DeviceWindowConversionEndsAsWithoutMeasuring)
{
    start();
    f_main->bsw_measure->doclick();
    ASSERT_TRUE(frames(3));
    const QString rec = dir.filePath("rec.qarr");
    ASSERT_TRUE(QFile::copy(dir.filePath("data/simbmode.qarr"), rec));
    const QString txt = rec + ".txt";
    const auto text = [&] {
        QFile f(txt);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    answers.fileAnswers = {{true, rec}};
    answers.messages.clear();
    f_trebo->b_convert2ascii->Click();
    const QByteArray alone = text();
    ASSERT_GT(alone.size(), 1000);
    ASSERT_TRUE(QFile::remove(txt));

    // A conversion that never ends writes without bound: stop the program before the disk fills.
    QTimer guard;
    guard.setInterval(50);
    const auto written = [&] { // the text, or while it is written its hidden temporary file
        qint64 n = QFileInfo(txt).size();
        for (const QFileInfo& t : QDir(dir.path()).entryInfoList({".rec.qarr.txt.*"}, QDir::Files | QDir::Hidden))
            n = std::max(n, t.size());
        return n;
    };
    QObject::connect(&guard, &QTimer::timeout, [&] {
        if (written() > 4 * alone.size()) {
            std::fprintf(stderr, "the conversion writes beyond the length of its file\n");
            std::abort();
        }
    });
    guard.start();
    bool converted = false;
    while_device_measures([&] {
        converted = true;
        answers.fileAnswers = {{true, rec}};
        f_trebo->b_convert2ascii->Click();
        f_trebo->bp_measure->Click(); // "measure" released
        return true;
    });
    guard.stop();
    ASSERT_TRUE(converted);
    EXPECT_FALSE(f_trebo->bp_measure->checked());
    EXPECT_TRUE(text() == alone);
    ASSERT_EQ(answers.messages.size(), 2u);
    for (const auto& m : answers.messages)
        EXPECT_EQ(m.text, rec + " successfull converted to ASCII");
    EXPECT_TRUE(f_main->measuring());
}

// Closing the window during a CT ends the CT as "Cancel CT" does, with its message and save
// question; then the program closes. No result file stays behind unasked.
TEST_F(UserRunTest, ClosingDuringACtCancelsItThenCloses)
{
    start();
    mode(f_main->bsw_ctmode);
    Tf_ct& w = *fct();
    w.cb_ctresults->SetChecked(true);
    const QString saved = dir.filePath("mine.dat");
    answers.messageAnswers = {mrYes};      // "Start Scans?"
    answers.fileAnswers = {{true, saved}}; // "save CT data to"
    answers.messages.clear();
    bool closed = false;
    QTimer user;
    user.setInterval(1);
    QObject::connect(&user, &QTimer::timeout, [&] {
        if (closed || !w.running || ctcalc().awanz < 2)
            return;
        closed = true;
        f_main->windowHandle()->close(); // the window manager's close button
    });
    user.start();
    w.b_start->Click();
    user.stop();
    ASSERT_TRUE(closed);
    const auto shown = [&](const QString& t) {
        return std::any_of(answers.messages.begin(), answers.messages.end(),
                           [&](const MessageRequest& r) { return r.text == t; });
    };
    EXPECT_TRUE(shown(QStringLiteral("CT canceled!")));
    EXPECT_FALSE(shown(QStringLiteral("CT finished!")));
    EXPECT_EQ(answers.files.size(), 1u);
    EXPECT_TRUE(QFile::exists(dir.filePath("mine_amp.dat")));
    EXPECT_TRUE(QFile::exists(dir.filePath("mine_vel.dat")));
    for (const char* f : {"data/amp.ct", "data/vel.ct"})
        EXPECT_FALSE(QFile::exists(dir.filePath(QLatin1String(f)))) << f;
    finish();
    EXPECT_EQ(f_main, nullptr);
    EXPECT_EQ(trebo, nullptr);
}

// The device window's own "measure" runs while the user works the main window: every mode
// button switches the mode, and Exit ends that measuring with the program; the device window
// then closes without refusing ("Stop measure before close") after the main window has gone.
TEST_F(UserRunTest, ModesAndExitWhileTheDeviceWindowMeasures)
{
    start();
    f_main->bsw_measure->doclick();
    ASSERT_TRUE(frames(3));
    f_trebo->Show();
    const struct {
        Tfbutton* b;
        int mode;
    } modes[] = {{f_main->bsw_bmode, 2},
                 {f_main->bsw_mmode, 3},
                 {f_main->bsw_ctmode, 4},
                 {f_main->bsw_SFS, 6},
                 {f_main->bsw_amode, 1}};
    size_t next = 0;
    bool exited = false;
    while_device_measures([&] {
        if (next < std::size(modes)) {
            mode(modes[next].b);
            EXPECT_EQ(actmode, modes[next].mode) << modes[next].b->Caption().toStdString();
            EXPECT_TRUE(f_trebo->bp_measure->checked()) << modes[next].b->Caption().toStdString();
            ++next;
            return false;
        }
        exited = true;
        answers.messageAnswers = {mrYes};
        answers.messages.clear();
        f_main->m_exit->Click(); // "Exit program  now?" - Yes
        return true;
    });
    ASSERT_TRUE(exited);
    EXPECT_FALSE(f_main->isVisible());
    EXPECT_FALSE(f_trebo->bp_measure->checked());
    f_trebo->Close(); // as the platform closes what is left open at the end
    EXPECT_FALSE(f_trebo->isVisible());
    ASSERT_EQ(answers.messages.size(), 1u);
    EXPECT_EQ(answers.messages[0].text, "Exit program  now?");
    finish();
    EXPECT_EQ(f_main, nullptr);
    EXPECT_EQ(trebo, nullptr);
}

// The front panel shows the device settings in use: those of the replayed recording once an
// A-scan starts, and after a B-scan, back in A-mode, those of the A-mode recording again.
TEST_F(UserRunTest, FrontPanelShowsTheSettingsOfTheRunningReplay)
{
    start();
    const auto expect_front = [](const char* when) {
        SCOPED_TRACE(when);
        const auto line = [](vq::Tsv* v, int i) { return v->gettext(i).toStdString(); };
        const std::string db = trebowin->output_index() == 0 ? "" : " dB";
        EXPECT_EQ(line(f_main->sv_rt, 1), trebowin->rt_text().toStdString());
        EXPECT_EQ(line(f_main->sv_output, 1), trebowin->output_text().toStdString() + db);
        EXPECT_EQ(line(f_main->sv_gain, 1), trebowin->gain_text().toStdString() + " dB");
        EXPECT_EQ(line(f_main->sv_ss, 1), trebowin->ss_text(1).toStdString());
        EXPECT_EQ(line(f_main->sv_ss, 2), trebowin->ss_text(2).toStdString());
    };
    f_main->bsw_measure->doclick();
    ASSERT_TRUE(frames(3));
    // The recording's settings are in the device window, not those it started with.
    EXPECT_NE(trebowin->output_index(), 0);
    expect_front("A-scan");
    f_main->bsw_measure->doclick();
    mode(f_main->bsw_bmode);
    scan(5);
    mode(f_main->bsw_amode);
    f_main->bsw_measure->doclick();
    ASSERT_TRUE(frames(3));
    expect_front("A-scan after a B-scan");
}
