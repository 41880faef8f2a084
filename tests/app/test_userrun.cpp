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

#include <QApplication>
#include <QTest>
#include <gtest/gtest.h>

using namespace qx;

namespace {

// The line counter of the A-scan on display: it moves with every frame shown.
float shown_line() { return paraset.rzeile.headrow.allz; }

} // namespace

class UserRunTest : public ProgramTest {
protected:
    // Runs the program until n further frames were shown.
    static bool frames(int n)
    {
        float last = shown_line();
        int seen = 0;
        return run_until([&] {
            if (shown_line() != last) {
                last = shown_line();
                ++seen;
            }
            return seen >= n;
        });
    }
    // The processor share while the program sits in its top-level loop for ms, once the work
    // already queued (the first paint after start-up) is done.
    static double idle_share(int ms)
    {
        run_for(200);
        QEventLoop loop;
        return waiting_share(ms, [&] { loop.exec(); }, [&] { loop.quit(); });
    }
    // Runs a scan of the B-/M-mode page: stops it once it has `columns` image columns, then
    // stops measuring, which ends the run (a replay runs as long as measuring does).
    static void scan(int columns)
    {
        Tf_bmode* p = bmode_page();
        int step = 0;
        QTimer user;
        user.setInterval(0);
        QObject::connect(&user, &QTimer::timeout, [&] {
            if (step == 0 && p->xpos >= columns) {
                step = 1;
                p->bsw_start->doclick(); // "Stop"
            } else if (step == 1) {
                step = 2;
                f_main->bsw_measure->doclick();
            }
        });
        user.start();
        p->bsw_start->doclick(); // "Start"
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

    EXPECT_TRUE(f_main->sv_warnframerate->gettext(1).endsWith(" Hz")) << f_main->sv_warnframerate->gettext(1).toStdString();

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
