// Program flow: printing and mode changes with the pages laid out in the main window's centre,
// closing the program while a handler runs a loop, waiting without processor time, single-shot
// mode, parameter files, the cepstrum filter's curve, the print header, shortcuts of hidden
// menus, the start without a device, the dialogs' folder and colour, the M-mode image width.
#include "program_fixture.h"

#include "k_trebo.h"
#include "qx_ftdi_echoscope.h"
#include "trebo_arr.h"
#include "u_ctcalc.h"
#include "u_messen.h"
#include "u_parafiles.h"
#include "u_trebowin.h"
#include "uf_ascan.h"
#include "uf_fft.h"
#include "uf_trebo.h"
#include "vq_persist.h"

#include <QApplication>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>

using namespace qx;

namespace {

// The mode pages' diagram panels that show, by mode title.
QStringList shown_pages()
{
    QStringList out;
    if (f_ascan && f_ascan->p_mitte->Visible())
        out << "A";
    if (bmode_page() && bmode_page()->p_mitte->Visible())
        out << "B/M";
    if (fct() && fct()->p_mitte->Visible())
        out << "CT";
    if (sfs_window() && sfs_window()->p_mitte->Visible())
        out << "SFS";
    return out;
}

// With the emulated echoscope connected: the range and buffer settings reach the device.
class OnlineProgramTest : public ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        echo.install(emu);
    }
    ftdi::EmuEchoscope echo;
};

double rel_diff(const Arrsingle& a, const Arrsingle& b, size_t n)
{
    double d = 0, s = 0;
    for (size_t i = 0; i < n; ++i) {
        d += (double(a[i]) - double(b[i])) * (double(a[i]) - double(b[i]));
        s += double(b[i]) * double(b[i]);
    }
    return s > 0 ? std::sqrt(d / s) : 1.0;
}

} // namespace

TEST_F(ProgramTest, PrintingAndModeChangesShowOnlyTheActivePage)
{
    start();
    vq::Printer().UsePdfPrinter(dir.filePath("print.pdf"), 100);
    int previews = 0;
    vq::preview_modal = [&](vq::Tf_Preview* f) {
        ++previews;
        f->btnClose->Click();
    };
    const struct {
        Tfbutton* Tf_main::*button;
        const char* page;
    } cases[] = {{&Tf_main::bsw_amode, "A"},   {&Tf_main::bsw_SFS, "SFS"},   {&Tf_main::bsw_bmode, "B/M"},
                 {&Tf_main::bsw_ctmode, "CT"}, {&Tf_main::bsw_mmode, "B/M"}, {&Tf_main::bsw_amode, "A"}};
    for (const auto& c : cases) {
        mode(f_main->*c.button);
        EXPECT_EQ(shown_pages(), QStringList{c.page}) << c.page;
        // Printing grabs the whole window, which lays out every page, the hidden ones too.
        f_main->m_printClick(f_main);
        EXPECT_EQ(shown_pages(), QStringList{c.page}) << c.page << " after printing";
        EXPECT_TRUE(f_main->isVisible());
    }
    EXPECT_EQ(previews, 6);
}

TEST_F(ProgramTest, ClosingInsideARunningLoopEndsTheLoopsBeforeAnythingIsFreed)
{
    struct Case {
        const char* name;
        std::function<void()> prepare; // before the loop
        std::function<bool()> ready;   // the loop runs and the user may close now
        std::function<void()> enter;   // runs the loop; returns once it ended
    };
    const auto measure = [] {
        f_main->bsw_measure->doclick();
        ASSERT_TRUE(f_main->measuring());
    };
    const auto yes = [this] { answers.messageAnswers = {mrYes}; };
    const Case cases[] = {
        {"freeze", measure, [] { return f_main->bsw_freeze->Down(); }, [] { f_main->bsw_freeze->doclick(); }},
        {"single shot",
         [&] {
             measure();
             f_ascan->cb_singleshot->SetChecked(true);
         },
         [] { return f_def->messtimerakt; }, [] { f_def->messtimerTimer(); }},
        {"B-scan", [] { mode(f_main->bsw_bmode); }, [] { return bmode_page()->xpos > 2; },
         [] { bmode_page()->bsw_start->doclick(); }},
        {"M-scan", [] { mode(f_main->bsw_mmode); }, [] { return bmode_page()->xpos > 2; },
         [] { bmode_page()->bsw_start->doclick(); }},
        {"CT line",
         [&] {
             mode(f_main->bsw_ctmode);
             yes();
         },
         [] { return quiet && ctcalc().startz > 0 && trebo->Tarr->datarr.wpos > 3; },
         [] { fct()->b_startClick(fct()); }},
        {"CT line break",
         [&] {
             mode(f_main->bsw_ctmode);
             fct()->cb_linebreak->SetChecked(true);
             yes();
         },
         [] { return fct()->bsw_break->Down(); }, [] { fct()->b_startClick(fct()); }},
        {"sound field line scan",
         [&] {
             mode(f_main->bsw_SFS);
             yes();
         },
         [] { return quiet && trebo->Tarr->datarr.wpos > 3; }, [] { sfs_window()->startClick(1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start();
        c.prepare();
        bool closed = false, freed_inside = true;
        size_t asked = 0;
        QTimer user;
        user.setInterval(0);
        QObject::connect(&user, &QTimer::timeout, [&] {
            if (closed || !c.ready())
                return;
            closed = true;
            // The window manager's close button.
            f_main->windowHandle()->close();
            freed_inside = f_ascan == nullptr || trebo == nullptr;
            asked = answers.messages.size();
        });
        user.start();
        c.enter();
        user.stop();
        ASSERT_TRUE(closed);
        EXPECT_FALSE(freed_inside);
        if (QString::fromLatin1(c.name).startsWith("CT") || QString::fromLatin1(c.name).startsWith("sound")) {
            // A CT or sound field run ends as its Cancel does, with its report; then the
            // window closes.
            EXPECT_FALSE(applicationTerminated());
            EXPECT_GT(answers.messages.size(), asked);
            if (QString::fromLatin1(c.name).startsWith("CT")) {
                EXPECT_EQ(answers.messages.back().text, "CT canceled!");
            }
            QCoreApplication::processEvents();
        } else {
            // Closed is closed: the run's reports on its way out do not show.
            EXPECT_EQ(answers.messages.size(), asked);
        }
        EXPECT_FALSE(f_main->isVisible());
        EXPECT_TRUE(applicationTerminated());
        finish();
        EXPECT_EQ(f_main, nullptr);
        EXPECT_EQ(f_ascan, nullptr);
        EXPECT_EQ(trebo, nullptr);
        EXPECT_EQ(missing_sections(), QStringList());
        QFile::remove(ini_file());
        setApplicationTerminated(false);
    }
}

TEST_F(ProgramTest, WaitingForTheUserTakesNoProcessorTime)
{
    start();
    f_main->bsw_measure->doclick();
    ASSERT_TRUE(f_main->measuring());
    // Frozen: the display stands until the button is released.
    const double frozen = waiting_share(
        400, [] { f_main->bsw_freeze->doclick(); }, [] { f_main->bsw_freeze->doclick(); });
    EXPECT_FALSE(f_main->bsw_freeze->Down());
    EXPECT_LT(frozen, 0.3);

    // Single shot: each step waits for "continue".
    f_ascan->cb_singleshot->SetChecked(true);
    const double single = waiting_share(
        400, [] { f_def->messtimerTimer(); }, [] { f_ascan->bf_singleshot->doclick(); });
    EXPECT_FALSE(f_def->messtimerakt);
    EXPECT_LT(single, 0.3);
    f_ascan->cb_singleshot->SetChecked(false);

    // A B-scan replayed from a file: after "Stop" the run waits for the measuring to end. One
    // frame a second keeps the measuring itself cheap; the bound is wide for that work.
    f_main->bsw_measure->doclick();
    f_main->ev_framerate->setvalue(1);
    mode(f_main->bsw_bmode);
    Tf_bmode* p = bmode_page();
    double c0 = 0, c1 = 0;
    QElapsedTimer wall;
    qint64 w0 = 0, w1 = 0;
    int step = 0;
    QTimer user; // the user, looking every 20 ms
    user.setInterval(20);
    QObject::connect(&user, &QTimer::timeout, [&] {
        if (step == 0 && f_main->measuring() && f_def->messtimer->Enabled()) {
            p->bsw_start->doclick(); // "Stop"
            wall.start();
            step = 1;
        } else if (step == 1 && wall.elapsed() >= 200) {
            c0 = cpu_seconds();
            w0 = wall.nsecsElapsed();
            step = 2;
        } else if (step == 2 && wall.elapsed() >= 1200) {
            c1 = cpu_seconds();
            w1 = wall.nsecsElapsed();
            step = 3;
            f_main->bsw_measure->doclick(); // ends the run
        }
    });
    user.start();
    p->bsw_start->doclick(); // "Start"
    user.stop();
    ASSERT_EQ(step, 3);
    EXPECT_FALSE(p->bsw_start->Down());
    EXPECT_FALSE(f_main->measuring());
    EXPECT_LT((c1 - c0) / (double(w1 - w0) * 1e-9), 0.5);
}

TEST_F(ProgramTest, SingleShotWaitEndsWithMeasuringAndIsNotRestored)
{
    // A tick stored from an earlier run does not come back: outside expert mode nobody could
    // press "continue".
    {
        vq::TVmeminifile ini(ini_file());
        ini.WriteBool("f_ascan", "cb_singleshot_checked", true);
        ini.UpdateFile();
    }
    start();
    EXPECT_FALSE(f_ascan->cb_singleshot->Checked());

    f_main->bsw_measure->doclick();
    f_ascan->cb_singleshot->SetChecked(true);
    const struct {
        const char* name;
        std::function<void()> user;
    } leave[] = {
        {"stop and start again",
         [] {
             f_main->bsw_measure->doclick();
             f_main->bsw_measure->doclick();
         }},
        {"single shot unticked", [] { f_ascan->cb_singleshot->SetChecked(false); }},
    };
    for (const auto& l : leave) {
        SCOPED_TRACE(l.name);
        f_ascan->cb_singleshot->SetChecked(true);
        QTimer user;
        user.setSingleShot(true);
        QObject::connect(&user, &QTimer::timeout, l.user);
        user.start(0);
        f_def->messtimerTimer(); // returns once the wait ended
        EXPECT_FALSE(f_def->messtimerakt);
        EXPECT_FALSE(f_ascan->bf_singleshot->Down());
        EXPECT_TRUE(f_main->measuring());
    }
}

TEST_F(OnlineProgramTest, LoadingAParameterFileAppliesItsRangeAsAWhole)
{
    start();
    ASSERT_FALSE(trebo->Tarr->simul);
    const struct {
        double begin, end;        // before
        int file_begin, file_end; // in the file
    } cases[] = {{0, 50, 100, 150}, {100, 150, 10, 20}, {20, 30, 25, 60}};
    for (const auto& c : cases) {
        f_main->ev_beginms->setvalue(c.begin);
        f_main->ev_endms->setvalue(c.end);
        ASSERT_EQ(f_main->ev_beginms->value(), c.begin);
        ASSERT_EQ(f_main->ev_endms->value(), c.end);
        const QString file = dir.filePath("range.para");
        {
            QFile::remove(file);
            vq::TVmeminifile ini(file);
            ini.WriteInteger("measure", "begin", c.file_begin);
            ini.WriteInteger("measure", "end", c.file_end);
            ini.UpdateFile();
        }
        ASSERT_EQ(load_params(file), 0);
        EXPECT_EQ(f_main->ev_beginms->value(), c.file_begin) << c.begin << ".." << c.end;
        EXPECT_EQ(f_main->ev_endms->value(), c.file_end) << c.begin << ".." << c.end;
        // The device got the range as well: begin as delay, the samples of the span.
        EXPECT_EQ(trebowin->delay(), c.file_begin);
    }
}

TEST_F(ProgramTest, CepstrumFilterShowsTheFilteredSpectrum)
{
    start();
    f_main->bsw_measure->doclick();
    ASSERT_TRUE(run_until([] { return std::any_of(hf.begin(), hf.end(), [](float v) { return v != 0; }); }));
    f_main->bsw_measure->doclick();
    // A filter that passes every quefrency: the filtered spectrum is the spectrum.
    f_ascan->ev_cepwidth->setvalue(0);
    f_ascan->ev_cepslope->setvalue(-1);
    f_ascan->bsw_cep->doclick();
    ASSERT_TRUE(f_ascan->bsw_cep->Down());
    FFT_filter();
    const size_t n = size_t(f_fft->fanz2);
    ASSERT_GT(n, 8u);
    EXPECT_LT(rel_diff(f_fft->yraus, f_fft->yrein, n), 0.05);
    // The cepstrum diagram keeps the cepstrum: its filtered curve equals it.
    const size_t m = size_t(f_cep->fanz2);
    EXPECT_LT(rel_diff(f_cep->yraus, f_cep->yrein, m), 0.05);
}

TEST_F(OnlineProgramTest, PrintHeaderFollowsRangeModeAndMeasuring)
{
    start();
    ASSERT_FALSE(trebo->Tarr->simul);
    TToolBar* tb = f_main->tb1;
    const auto item = [tb](int i) { return i < tb->ButtonCount() ? tb->Buttons(i)->Caption() : QString(); };
    f_main->ev_endms->setvalue(80);
    EXPECT_EQ(item(4), QString::fromUtf8("Stop: 80 µs"));
    mode(f_main->bsw_bmode);
    EXPECT_EQ(item(2), "B-mode");
    EXPECT_EQ(item(4), QString::fromUtf8("Stop: 80 µs"));
    f_main->ev_beginms->setvalue(12.6);
    EXPECT_EQ(item(3), QString::fromUtf8("Start: 13 µs"));
    mode(f_main->bsw_amode);
    EXPECT_EQ(item(2), "A-mode");
    ASSERT_EQ(tb->ButtonCount(), 10);
    // Printed, the items stand side by side, each as wide as its text.
    const QFontMetrics fm(tb->font());
    for (int i = 0; i < 10; ++i) {
        TToolButton* b = tb->Buttons(i);
        EXPECT_GE(b->Width(), fm.horizontalAdvance(b->Caption())) << i;
        if (i > 0) {
            EXPECT_GE(b->Left(), tb->Buttons(i - 1)->Left() + tb->Buttons(i - 1)->Width()) << i;
        }
    }
}

TEST_F(ProgramTest, ShortcutsWorkWhileTheirMenuIsHidden)
{
    start();
    QApplication::setActiveWindow(f_main);
    f_main->activateWindow();
    QCoreApplication::processEvents();
    ASSERT_EQ(QApplication::activeWindow(), static_cast<QWidget*>(f_main));
    QWidget* params = dynamic_cast<QWidget*>(f_params);
    ASSERT_NE(params, nullptr);
    // What each shortcut toggles.
    const struct {
        const char* keys;
        std::function<bool()> state;
    } cases[] = {
        {"Ctrl+Alt+T", [] { return koenner; }},                   // expert mode
        {"Ctrl+Alt+P", [params] { return params->isVisible(); }}, // processing presets window
        {"Ctrl+Alt+D", [] { return f_trebo->isVisible(); }},      // device window
    };
    for (const auto& c : cases) {
        // The special menu shows only in expert mode: here it is hidden.
        ASSERT_FALSE(koenner);
        EXPECT_FALSE(f_main->m_special->Visible()) << c.keys;
        const bool before = c.state();
        QTest::keySequence(f_main, QKeySequence(QString::fromLatin1(c.keys)));
        EXPECT_NE(c.state(), before) << c.keys;
        koenner = false;
        f_main->show_it();
    }
}

TEST_F(ProgramTest, StartWithoutADeviceShowsSimulation)
{
    start();
    EXPECT_EQ(f_main->rg_ascanonline->ItemIndex(), 1);
    EXPECT_EQ(f_main->sv_warnsimul->gettext(0), "Simulation data");
    EXPECT_TRUE(f_main->l_simulation->Visible());
    // Begin and end are device settings: not editable while simulating.
    EXPECT_FALSE(f_main->ev_beginms->get_bool());
    EXPECT_FALSE(f_main->ev_endms->get_bool());
    // The red centre shows around the page.
    const QImage shot = f_main->fp_mitte->qwidget()->grab().toImage();
    ASSERT_FALSE(shot.isNull());
    EXPECT_EQ(shot.pixelColor(1, shot.height() / 2), QColor(255, 0, 0));
    EXPECT_EQ(shot.pixelColor(shot.width() - 2, shot.height() / 2), QColor(255, 0, 0));
}

TEST_F(ProgramTest, DialogsRememberTheFolderTheUserWentTo)
{
    start();
    QDir().mkpath(dir.filePath("paras"));
    const QString file = dir.filePath("paras/one.para");
    answers.fileAnswers = {{true, file}, {true, file}};
    f_main->bsw_parasave->Click();
    ASSERT_TRUE(QFile::exists(file));
    EXPECT_EQ(QDir(f_def->sv_path->gettext(0)), QDir(dir.filePath("paras")));
    f_main->bsw_paraload->Click();
    ASSERT_EQ(answers.files.size(), 2u);
    // The open dialog follows the save dialog's folder only through the user; it starts where
    // it was, then remembers where the user went.
    EXPECT_EQ(QDir(answers.files[1].second.initialDir), QDir(dir.filePath("data")));
    EXPECT_EQ(QDir(f_def->OpenDialog.initialDir), QDir(dir.filePath("paras")));
    EXPECT_EQ(QDir(f_def->sv_path->gettext(0)), QDir(dir.filePath("paras")));
}

TEST_F(ProgramTest, ColourDialogAnswersThroughTheDialogService)
{
    start();
    const struct {
        int scheme;
        Tfbutton* Tf_main::*button;
        vq::Tevp* Tf_main::*pair;
        int value;
    } cases[] = {{0, &Tf_main::bsw_colbackground, &Tf_main::evp_dark, 1},
                 {0, &Tf_main::bsw_coltext, &Tf_main::evp_dark, 2},
                 {1, &Tf_main::bsw_colbackground, &Tf_main::evp_bright, 1}};
    uint32_t colour = 0x102030;
    for (const auto& c : cases) {
        f_main->rg_diacolors->SetItemIndex(c.scheme);
        const double before = (f_main->*c.pair)->getvalue(c.value);
        answers.colorAnswers = {{true, colour}};
        (f_main->*c.button)->Click();
        EXPECT_EQ(uint32_t((f_main->*c.pair)->getvalue(c.value)), colour);
        ASSERT_FALSE(answers.colors.empty());
        EXPECT_EQ(answers.colors.back(), uint32_t(before)); // the dialog opened at the current colour
        // Cancel keeps it.
        answers.colorAnswers = {{false, 0}};
        (f_main->*c.button)->Click();
        EXPECT_EQ(uint32_t((f_main->*c.pair)->getvalue(c.value)), colour);
        colour += 0x010101;
    }
}

// Scheme colours in the settings beyond 24-bit RGB (a damaged file) show the scheme's default,
// at start and when the scheme changes; the colour dialog opens at that default.
TEST_F(ProgramTest, SchemeColoursThatAreNoColourShowTheDefault)
{
    QFile ini(ini_file());
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[f_main]\r\nevp_dark_1=1e10\r\nevp_dark_2=8e9\r\nevp_bright_1=4294967296\r\nevp_bright_2=255\r\n");
    ini.close();
    start();
    EXPECT_EQ(f_main->bsw_colbackground->Color(), 0x333333);
    EXPECT_EQ(f_main->bsw_coltext->Color(), 0x666666);
    f_main->rg_diacolors->SetItemIndex(1);
    f_main->rg_diacolorsClick(f_main);
    EXPECT_EQ(f_main->bsw_colbackground->Color(), 0xFFFFFF);
    EXPECT_EQ(f_main->bsw_coltext->Color(), 0x0000FF);
    answers.colorAnswers = {{false, 0}};
    f_main->bsw_colbackground->Click();
    ASSERT_EQ(answers.colors.size(), 1u);
    EXPECT_EQ(answers.colors[0], 0xFFFFFFu);
}

TEST_F(OnlineProgramTest, MmodeImageWidthIsWhatTheDeviceBufferHolds)
{
    start();
    ASSERT_FALSE(trebo->Tarr->simul);
    mode(f_main->bsw_mmode);
    Tf_bmode* p = bmode_page();
    const struct {
        double typed, held;
    } cases[] = {{20, 20}, {500, 100}, {100, 100}, {60, 60}};
    for (const auto& c : cases) {
        p->ev_mmodewidth->setvalue(c.typed);
        EXPECT_EQ(f_trebo->ev_spldauer->value(), c.held) << c.typed;
        EXPECT_EQ(p->ev_mmodewidth->value(), c.held) << c.typed;
        EXPECT_EQ(p->fr_2dia->wscope->XAxis.Max.Value, c.held) << c.typed;
        EXPECT_EQ(p->sv_mtime->gettext(1), vq::FloatToStrF(c.held, vq::ffFixed, 4, 1) + "s") << c.typed;
    }
}
