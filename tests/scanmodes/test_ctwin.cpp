// The CT window and the CT run: the whole program starts against a temporary program folder on
// the emulated adapter list and a fake clock, with the CT window registered; runs replay a
// small recorded CT or drive the emulated scanner and echoscope.
#include "app_fixture.h"
#include "replay_file.h"
#include "online_ascan.h"
#include "scanner_trigger.h"
#include "k_trebo.h"
#include "qx_application.h"
#include "qx_clock.h"
#include "qx_dialogs.h"
#include "qx_ftdi_echoscope.h"
#include "qx_ftdi_emu.h"
#include "qx_ftdi_emu_scanner.h"
#include "trebo_arr.h"
#include "u_ctcalc.h"
#include "u_ctmessen.h"
#include "u_ctsave.h"
#include "u_dias.h"
#include "u_messen.h"
#include "u_settingswins.h"
#include "u_trebowin.h"
#include "u_xyz.h"
#include "uf_ascan.h"
#include "uf_ct.h"
#include "uf_def.h"
#include "uf_sfs.h"
#include "uf_main.h"
#include "vq_format.h"
#include "vq_persist.h"
#include "vq_reg.h"
#include "vq_special.h"
#include "vqtools.h"

#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>

using namespace qx;

namespace {

constexpr int kDanz = 200;

// A recorded CT: lines of 2 * half + 1 shots at `angles` angles; a pulse at sample 100, earlier
// and weaker where the shot crosses a disc.
void write_simct(const QString& name, int half, double accu, double angle, int angles)
{
    const int n = 2 * half + 1;
    ReplayFile f(name, {.danz = kDanz, .spl = float(n)});
    auto& a = f.p.headarr;
    a.reserve[1] = float(angle);
    a.reserve[2] = float(2 * half * accu);
    a.reserve[3] = float(accu);
    f.slot(2).assign(kDanz, -0.5f);
    int k = 0;
    for (int line = 0; line < angles; ++line)
        for (int i = 0; i < n; ++i, ++k) {
            const double x = (i - half) * accu;
            const double chord = std::abs(x) < 1.5 ? 2.0 * std::sqrt(2.25 - x * x) : 0.0;
            const double c = 100.0 - 5.0 * chord;
            const double g = 0.5 * std::exp(-0.3 * chord);
            for (int j = 0; j < kDanz; ++j) {
                const double t = j - c;
                f.slot(1)[size_t(j)] = float(g * std::exp(-t * t / 20.0) * std::cos(t * 0.38));
            }
            ASSERT_TRUE(f.write(float(k))); // one trigger per shot, as a CT records it
        }
}

class CtTest : public AppFixture {
public:
    void SetUp() override
    {
        AppFixture::SetUp();
        register_ct_module();
    }
    void start()
    {
        write_simct(dir.filePath("data/simctmode.qarr"), 3, 1.0, 90.0, 4);
        answers.messageAnswers = {mrNo, mrNo}; // no device: continue in simulation
        qx::create<Tf_main>(nullptr);
        ASSERT_NE(f_main, nullptr);
        ASSERT_NE(fct(), nullptr);
        answers.messages.clear();
        answers.messageAnswers.clear();
        f_main->bsw_ctmode->SetDown(true);
        f_main->modeshow(f_main->bsw_ctmode);
    }
    // A simulated CT of the recorded scan, answered Yes and saved under ct.dat.
    void run_ct()
    {
        Tf_ct& w = *fct();
        answers.messageAnswers = {mrYes};
        answers.fileAnswers = {{true, dir.filePath("ct.dat")}};
        w.b_startClick(&w);
        ASSERT_TRUE(asked(QStringLiteral("CT finished!")));
    }
    bool asked(const QString& part) const
    {
        return std::any_of(answers.messages.begin(), answers.messages.end(),
                           [&](const MessageRequest& r) { return r.text.contains(part); });
    }
    static std::pair<double, double> range(const TCtImage& m)
    {
        const auto [lo, hi] = std::minmax_element(m.data(), m.data() + m.size());
        return {*lo, *hi};
    }
};

TEST_F(CtTest, StartAnsweredNoDoesNothing)
{
    start();
    Tf_ct& w = *fct();
    w.cb_ctresults->SetChecked(true);
    answers.messageAnswers = {mrNo};
    w.b_startClick(&w);
    ASSERT_TRUE(asked(QStringLiteral("Start Scans?")));
    EXPECT_TRUE(asked(QStringLiteral("Program can only start in simulation mode !")));
    EXPECT_FALSE(asked(QStringLiteral("CT finished!")));
    EXPECT_TRUE(answers.files.empty());
    EXPECT_FALSE(QFile::exists(dir.filePath("data/amp.ct")));
    EXPECT_EQ(ctcalc().startz, -1.0);
    EXPECT_EQ(w.b_start->Width(), 70);
    EXPECT_EQ(w.b_cancel->Width(), 0);
    EXPECT_TRUE(f_main->ts_params->Enabled());
    EXPECT_FALSE(f_main->bsw_measure->Down());
}

TEST_F(CtTest, SimulatedRunReplaysTheRecordedCtAndSavesTheResults)
{
    start();
    Tf_ct& w = *fct();
    w.cb_ctresults->SetChecked(true);
    w.rg_ctorg->SetItemIndex(1);
    const QString target = dir.filePath("myct.dat");
    answers.messageAnswers = {mrYes};
    answers.fileAnswers = {{true, target}};
    w.b_startClick(&w);
    ASSERT_TRUE(asked(QStringLiteral("CT finished!")));
    // The recorded geometry replaced the window's.
    EXPECT_DOUBLE_EQ(w.ev_angle->value(), 90.0);
    EXPECT_DOUBLE_EQ(w.ev_accu->value(), 1.0);
    EXPECT_DOUBLE_EQ(w.ev_length->value(), 6.0);
    const TCtCalc& c = ctcalc();
    EXPECT_EQ(c.panz, 7);
    EXPECT_EQ(c.wanz, 3);
    EXPECT_EQ(c.startz, -1.0);
    // Images scaled to 0..100.
    for (const TCtImage* m : {&c.a_ampsum, &c.a_velsum, &c.a_ampsumsl, &c.a_velsumsl}) {
        const auto [lo, hi] = range(*m);
        EXPECT_DOUBLE_EQ(lo, 0.0);
        EXPECT_DOUBLE_EQ(hi, 100.0);
    }
    // The disc in the middle attenuates: the centre is brighter than the corner.
    EXPECT_GT(c.a_ampsum(3, 3), c.a_ampsum(0, 0));
    EXPECT_EQ(w.fr_amp2->wscope->LineCount(), 7);
    // Result files moved to the chosen names, none left in the data folder.
    ASSERT_EQ(answers.files.size(), 1u);
    for (const char* suffix : {"_amp.dat", "_vel.dat", "_org.dat"})
        EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("myct") + QLatin1String(suffix)))) << suffix;
    EXPECT_FALSE(QFile::exists(dir.filePath("data/amp.ct")));
    QFile f(dir.filePath("myct_amp.dat"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = f.readAll().split('\n');
    EXPECT_GE(lines.size(), 5); // header and four angles
    // The band filter of the A-mode page is restored.
    EXPECT_FALSE(f_ascan->bsw_fft->Down());
}

// The image a frame shows, as the matrix it was given (a line per matrix column).
TCtImage shown(const Tfr_ct& f)
{
    const TSLWaterfall& w = *f.wscope;
    TCtImage m;
    if (w.LineCount() == 0)
        return m;
    m.resize(w.LineLength(0), w.LineCount());
    for (int c = 0; c < w.LineCount(); ++c)
        for (int r = 0; r < w.LineLength(c); ++r)
            m(r, c) = w.Value(c, r);
    return m;
}

// The share of the image's variance that lies in differences of neighbouring pixels: sharpening
// raises it, smoothing lowers it, whatever the scale of the values.
double roughness(const TCtImage& m)
{
    double mean = 0;
    for (size_t k = 0; k < m.size(); ++k)
        mean += m.data()[k];
    mean /= double(std::max<size_t>(1, m.size()));
    double d = 0, v = 0;
    for (int32_t r = 0; r < m.rows(); ++r)
        for (int32_t c = 0; c < m.cols(); ++c) {
            v += (m(r, c) - mean) * (m(r, c) - mean);
            if (c + 1 < m.cols())
                d += (m(r, c + 1) - m(r, c)) * (m(r, c + 1) - m(r, c));
            if (r + 1 < m.rows())
                d += (m(r + 1, c) - m(r, c)) * (m(r + 1, c) - m(r, c));
        }
    return v > 0 ? d / v : 0.0;
}

bool same(const TCtImage& a, const TCtImage& b)
{
    if (a.rows() != b.rows() || a.cols() != b.cols())
        return false;
    for (size_t k = 0; k < a.size(); ++k)
        if (std::abs(a.data()[k] - b.data()[k]) > 1e-4 * std::max(1.0, std::abs(b.data()[k])))
            return false;
    return true;
}

// An image frame shows each matrix value as the float nearest to it, at its row and column,
// whatever the image's size (several bands of columns included).
TEST_F(CtTest, ImageFrameShowsEveryValueInItsPlace)
{
    start();
    Tfr_ct& f = *fct()->fr_amp1;
    const std::pair<int32_t, int32_t> sizes[] = {{9, 13}, {4, 4}, {5, 37}, {1, 3}, {40, 6}, {33, 301}};
    for (const auto& [rows, cols] : sizes) {
        TCtImage m;
        m.resize(rows, cols);
        for (int32_t r = 0; r < rows; ++r)
            for (int32_t c = 0; c < cols; ++c)
                m(r, c) = r * 1000.0 + c + 0.1234567891;
        f.show_image(m);
        const TCtImage got = shown(f);
        ASSERT_EQ(got.rows(), rows);
        ASSERT_EQ(got.cols(), cols);
        for (int32_t r = 0; r < rows; ++r)
            for (int32_t c = 0; c < cols; ++c)
                ASSERT_EQ(got(r, c), double(float(m(r, c)))) << rows << "x" << cols << " at " << r << "," << c;
    }
}

TEST_F(CtTest, SharpSmoothAndOriginalChangeTheShownImages)
{
    start();
    f_main->m_koenner->Click(); // expert mode shows the special panel
    Tf_ct& w = *fct();
    processMessages();
    ASSERT_TRUE(w.cp_special->Visible());
    // Before any CT there is nothing to work on: the user is told, nothing changes. (The CT
    // state outlives one test's program.)
    ctcalc().a_ampsum = TCtImage();
    ctcalc().a_velsum = TCtImage();
    w.bsw_sharp->Click();
    EXPECT_TRUE(asked(QStringLiteral("No CT images yet")));
    EXPECT_EQ(w.fr_amp1->wscope->LineCount(), 0);

    run_ct();
    const TCtCalc& c = ctcalc();
    for (Tfr_ct* f : {w.fr_amp1, w.fr_vel1}) {
        SCOPED_TRACE(f->Name().toStdString());
        const TCtImage& sum = f == w.fr_amp1 ? c.a_ampsum : c.a_velsum;
        const double org = roughness(sum);
        ASSERT_GT(org, 0.0);
        w.bsw_sharp->Click();
        const double sharp1 = roughness(shown(*f));
        EXPECT_GT(sharp1, org * 1.2);
        w.bsw_sharp->Click(); // on the sharpened image
        EXPECT_GT(roughness(shown(*f)), sharp1 * 1.1);
        w.bsw_org->Click();
        EXPECT_TRUE(same(shown(*f), sum));
        w.bsw_smooth->Click();
        EXPECT_LT(roughness(shown(*f)), org * 0.9);
        w.bsw_org->Click();
        EXPECT_TRUE(same(shown(*f), sum));
    }
    // The sums themselves stay as the CT left them.
    for (const TCtImage* m : {&c.a_ampsum, &c.a_velsum}) {
        const auto [lo, hi] = range(*m);
        EXPECT_DOUBLE_EQ(lo, 0.0);
        EXPECT_DOUBLE_EQ(hi, 100.0);
    }
}

// While a CT runs its images are drawn at most once per display period of the program's clock:
// with the clock standing still none is drawn between the start and the normalised end; with
// every angle a period apart each angle's are. Either way the run ends with the same pictures.
TEST_F(CtTest, ImagesDrawnOncePerDisplayPeriodEndAsWhenEveryAngleIsDrawn)
{
    start();
    write_simct(dir.filePath("data/simctmode.qarr"), 3, 1.0, 30.0, 12);
    Tf_ct& w = *fct();
    const std::vector<Tfr_ct*> frames{w.fr_amp1, w.fr_amp2, w.fr_amp3, w.fr_vel1, w.fr_vel2, w.fr_vel3};
    struct Run {
        int drawn = 0; // images the summed amplitude display showed before the normalised one
        std::vector<QImage> pictures;
    };
    const auto run = [&](int64_t step_us) {
        Run r;
        fake.setAutoStep(step_us);
        std::vector<TCtImage> seen;
        QTimer t;
        QObject::connect(&t, &QTimer::timeout, [&] {
            const TCtImage now = shown(*w.fr_amp2);
            if (!now.empty() && (seen.empty() || !same(now, seen.back())))
                seen.push_back(now);
        });
        t.start(0);
        run_ct();
        t.stop();
        fake.setAutoStep(0);
        const TCtImage final_image = shown(*w.fr_amp2);
        r.drawn =
            int(std::count_if(seen.begin(), seen.end(), [&](const TCtImage& m) { return !same(m, final_image); }));
        for (Tfr_ct* f : frames)
            r.pictures.push_back(f->grab().toImage());
        return r;
    };
    const Run every = run(1000000); // each clock reading a second later
    const Run still = run(0);
    EXPECT_GE(every.drawn, 12); // one image per line
    EXPECT_EQ(still.drawn, 0);
    ASSERT_EQ(still.pictures.size(), every.pictures.size());
    for (size_t k = 0; k < frames.size(); ++k)
        EXPECT_EQ(still.pictures[k], every.pictures[k]) << frames[k]->Name().toStdString();
}

// While a CT runs, the images wait three times what their last drawing took (where that is
// longer than the display period), so that drawing them holds up the evaluation by a quarter
// at most: with each image costing N µs to draw, the next drawing comes 3N after the last.
TEST_F(CtTest, NextImagesWaitThreeTimesTheLastDrawing)
{
    start();
    Tf_ct& w = *fct();
    constexpr int64_t N = 700000; // longer than any display period
    struct Cost : QObject {
        qx::FakeClock* clock = nullptr;
        int drawn = 0;
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::Paint) {
                clock->advance(N);
                ++drawn;
            }
            return false;
        }
    } cost;
    cost.clock = &fake;
    for (Tfr_ct* f : {w.fr_amp1, w.fr_amp2, w.fr_amp3, w.fr_vel1, w.fr_vel2, w.fr_vel3})
        f->wscope->installEventFilter(&cost);
    w.clear_images();
    fake.advance(100 * N);
    ASSERT_TRUE(w.scan_show_now());
    w.scan_images(true);
    ASSERT_GT(cost.drawn, 0) << "no image shown";
    const int64_t took = N * cost.drawn;
    fake.advance(3 * took - 1);
    EXPECT_FALSE(w.scan_show_now());
    fake.advance(1);
    EXPECT_TRUE(w.scan_show_now());
    for (Tfr_ct* f : {w.fr_amp1, w.fr_amp2, w.fr_amp3, w.fr_vel1, w.fr_vel2, w.fr_vel3})
        f->wscope->removeEventFilter(&cost);
}

TEST_F(CtTest, CancelDuringALineBreakKeepsTheFiles)
{
    start();
    Tf_ct& w = *fct();
    w.cb_ctresults->SetChecked(true);
    w.cb_linebreak->SetChecked(true);
    answers.messageAnswers = {mrYes};
    answers.fileAnswers = {{true, dir.filePath("cancelled.dat")}};
    // The user cancels while the run waits after its first line, looking at that line's images
    // (shown for the pause, though the clock stands still).
    QTimer t;
    int paused_on = -1;
    QObject::connect(&t, &QTimer::timeout, [&w, &paused_on]() {
        if (w.bsw_break->Down()) {
            paused_on = w.fr_amp2->wscope->LineCount();
            w.b_cancel->Click();
        }
    });
    t.start(0);
    w.b_startClick(&w);
    t.stop();
    EXPECT_EQ(paused_on, 7);
    EXPECT_TRUE(asked(QStringLiteral("CT canceled!")));
    EXPECT_EQ(ctcalc().startz, -1.0);
    EXPECT_FALSE(w.bsw_break->Down());
    // One line was measured before the break; its table went to the chosen name.
    QFile f(dir.filePath("cancelled_amp.dat"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll().count('\n'), 2);
}

TEST_F(CtTest, LevelRulesAndAxisLabels)
{
    start();
    Tf_ct& w = *fct();
    EXPECT_TRUE(w.cb_levelminmax->Checked());
    EXPECT_FALSE(w.ev_levelmin->Enabled());
    EXPECT_FALSE(w.levelzoom->Enabled());
    w.cb_levelminmax->SetChecked(false);
    w.ev_levelchanged(&w);
    EXPECT_TRUE(w.ev_levelmin->Enabled());
    w.ev_levelmin->setvalue(100);
    EXPECT_DOUBLE_EQ(w.ev_levelmin->value(), 99.0);
    EXPECT_DOUBLE_EQ(w.ev_levelmax->value(), 100.0);
    EXPECT_DOUBLE_EQ(w.fr_amp1->wscope->Levels.Axis.Min, 99.0);
    w.cb_levelminmax->SetChecked(true);
    w.ev_levelchanged(&w);
    EXPECT_DOUBLE_EQ(w.ev_levelmin->value(), 0.0);
    EXPECT_DOUBLE_EQ(w.ev_levelmax->value(), 100.0);

    w.cb_levelgray->SetChecked(true);
    w.cb_levelinvert->SetChecked(true);
    w.ev_levelchanged(&w);
    ASSERT_EQ(w.fr_vel3->wscope->Levels.Colors.Count(), 2);
    EXPECT_EQ(w.fr_vel3->wscope->Levels.Colors[0], clWhite);

    // 161 points at 0.5 mm: +40 at the left edge, 0 in the centre, -40 at the right.
    float len = 80.0f;
    ASSERT_TRUE(ctcalc().define_ctpara(len, 0.5f, 21.2f));
    EXPECT_EQ(ctcalc().wanz, 16); // 17 lines
    w.ev_accu->setvalue(0.5);
    const struct {
        double sample;
        const char* label;
    } cases[] = {{0, "40.0"}, {80, "0.0"}, {160, "-40.0"}};
    for (const auto& k : cases) {
        QString l;
        w.wscopeAxisCustomLabel(&w, k.sample, l);
        EXPECT_EQ(l, QLatin1String(k.label)) << k.sample;
    }
}

// The diagram layer reaches the CT and sound field pages: the depth unit on every depth axis,
// the A-scan's title with the band filter, the signal choice, the projection names; the TGC of
// the sound field page follows its data.
TEST_F(CtTest, ScanPagesFollowTheDiagramLayer)
{
    register_sfs_module();
    start();
    Tf_ct& w = *fct();
    Tf_sfs& s = *sfs_window();
    const struct {
        int unit;
        const char* label;
    } units[] = {{1, "Depth [mm]"}, {0, "Depth [µs]"}};
    for (const auto& k : units) {
        f_main->rg_unit->SetItemIndex(k.unit);
        processMessages();
        for (const Tfr_dia* f : {static_cast<Tfr_dia*>(w.fr_dia1), w.fr_dia2, s.fr_dia1, s.fr_dia2})
            EXPECT_EQ(f->Scope->XAxis.AxisLabel.Text().toStdString(), k.label) << f->Name().toStdString();
    }

    TSLScope& a = *w.fr_dia1->Scope;
    f_ascan->bsw_fft->doclick();
    ASSERT_TRUE(f_ascan->bsw_fft->Down());
    EXPECT_EQ(a.Title.Text(), "Ascan with FFT filter");
    f_ascan->bsw_fft->doclick();
    EXPECT_EQ(a.Title.Text(), "Ascan");
    const struct {
        int hfamp;
        bool hf, env;
        double ymin;
    } choices[] = {{1, false, true, 0.0}, {2, true, true, -1.0}, {0, true, false, -1.0}};
    for (const auto& k : choices) {
        f_main->rg_hfamp->SetItemIndex(k.hfamp);
        EXPECT_EQ(a.Channels[0].Visible, k.hf) << k.hfamp;
        EXPECT_EQ(a.Channels[1].Visible, k.env) << k.hfamp;
        EXPECT_DOUBLE_EQ(a.YAxis.Min.Value, k.ymin) << k.hfamp;
    }

    // Every projection has a name of its own in the legend.
    const TSLScope& p = *w.fr_dia3->Scope;
    QStringList names;
    for (int i = 0; i < 4; ++i)
        names << p.Channels[i].Name();
    names.removeDuplicates();
    EXPECT_EQ(names.size(), 4);
    EXPECT_FALSE(names.contains(QString()));
    // The selection boxes read as their captions.
    for (const vq::Tmcb* c :
         {w.cb_dia11, w.cb_dia12, w.cb_dia13, w.cb_dia21, w.cb_dia22, w.cb_dia23, w.cb_dia31, w.cb_dia32, w.cb_dia33})
        EXPECT_EQ(c->cb->accessibleName(), QStringLiteral("Dia ") + c->Name().right(2));

    // The sound field page's TGC shows its curve over the depth of the A-scan.
    f_main->bsw_SFS->SetDown(true);
    f_main->modeshow(f_main->bsw_SFS);
    ASSERT_GT(xhf.size(), 10u);
    dia_draw();
    const TSLAxis& x = s.fr_dia2->Scope->XAxis;
    EXPECT_TRUE(s.fr_dia2->Scope->Channels[0].Visible);
    EXPECT_NEAR(x.CurrentMax(), xhf.back(), std::abs(xhf.back()) * 0.2 + 1);
    EXPECT_NEAR(x.CurrentMin(), xhf.front(), std::abs(xhf.back()) * 0.2 + 1);
}

TEST_F(CtTest, DiagramSelection)
{
    start();
    Tf_ct& w = *fct();
    w.cb_dia12->set_checked(false);
    w.diaselection(&w);
    EXPECT_FALSE(w.fr_dia2->Visible());
    EXPECT_TRUE(w.fr_dia1->Visible());
    for (vq::Tmcb* c :
         {w.cb_dia11, w.cb_dia12, w.cb_dia13, w.cb_dia21, w.cb_dia22, w.cb_dia23, w.cb_dia31, w.cb_dia32, w.cb_dia33})
        c->set_checked(false);
    w.diaselection(&w);
    EXPECT_TRUE(w.l_nothing->Visible());
    EXPECT_TRUE(w.p_mitte->Visible());
    // Each box shows its name beside the check mark.
    for (const vq::Tmcb* c : {w.cb_dia11, w.cb_dia23, w.cb_dia33})
        EXPECT_EQ(c->Caption(), QStringLiteral("Dia ") + c->Name().right(2) + QStringLiteral(" "));
}

TEST_F(CtTest, ImageFramesShowTheirTitlesAboveTheImage)
{
    start();
    Tf_ct& w = *fct();
    const struct {
        Tfr_ct* f;
        const char* title;
    } frames[] = {{w.fr_amp1, "last scan amplitude"},
                  {w.fr_amp2, "amplitude unfiltered"},
                  {w.fr_amp3, "amplitude filtered Shepp-Logan"},
                  {w.fr_vel1, "last scan velocity"},
                  {w.fr_vel2, "velocity unfiltered"},
                  {w.fr_vel3, "velocity filtered Shepp-Logan"}};
    for (const auto& k : frames) {
        const TFlatPanel& head = *k.f->cp_main->HeaderPanel;
        EXPECT_TRUE(head.Visible()) << k.title;
        EXPECT_EQ(head.Caption(), QString::fromUtf8(k.title));
        EXPECT_GE(head.Height(), 15) << k.title;
        EXPECT_GE(k.f->wscope->Top(), head.Top() + head.Height()) << k.title;
    }
}

TEST_F(CtTest, DiagramsReadWholeAndScrollWhereTheWindowIsTooSmall)
{
    start();
    Tf_ct& w = *fct();
    const struct {
        int width, height;
        bool scrolls;
    } cases[] = {{800, 600, true}, {800, 780, false}, {1366, 768, false}, {1920, 1080, false}}; // 800x780: as it opens
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << k.width << "x" << k.height);
        f_main->SetBounds(0, 0, k.width, k.height);
        processMessages();
        w.p_mitteResize(&w);
        EXPECT_EQ(w.sb_dias->ScrollBarShown() || w.sb_dias->HScrollBarShown(), k.scrolls);
        for (const Tfr_dia* f : {static_cast<Tfr_dia*>(w.fr_dia1), w.fr_dia2, w.fr_dia3}) {
            EXPECT_EQ(f->Scope->MissingHeight(), 0) << f->Name().toStdString();
            EXPECT_EQ(f->Scope->YAxisLabelShown().toStdString(), f->Scope->YAxis.AxisLabel.Text().toStdString())
                << f->Name().toStdString();
        }
        for (const Tfr_ct* f : {w.fr_amp1, w.fr_amp2, w.fr_amp3, w.fr_vel1, w.fr_vel2, w.fr_vel3}) {
            const TFlatPanel& head = *f->cp_main->HeaderPanel;
            EXPECT_LE(QFontMetrics(head.qwidget()->font()).horizontalAdvance(head.Caption()), head.Width() - 2)
                << head.Caption().toStdString();
        }
        if (!k.scrolls) { // the diagrams fill the page in equal thirds
            EXPECT_EQ(w.p_dias->Width(), w.sb_dias->Width());
            EXPECT_EQ(w.p_dias->Height(), w.sb_dias->Height());
            EXPECT_EQ(w.cp_amp->Width(), w.p_dias->Width() / 3 - 1);
            EXPECT_EQ(w.cp_vel->Width(), w.p_dias->Width() / 3 - 1);
            EXPECT_GE(w.cp_mil->Width(), w.p_dias->Width() / 3);
        }
    }
}

TEST_F(CtTest, ImageFrameKeepsTheLargestSquare)
{
    start();
    Tf_ct& w = *fct();
    Tfr_ct& f = *w.fr_amp1;
    f.SetParent(nullptr);
    f.SetAlign(alNone);
    f.side_limit = std::numeric_limits<int>::max(); // the frame alone, without its page's rows
    // The grid's cells are square: the plot is square, with and without the level bar, in
    // wide and in tall frames.
    const struct {
        int width, height;
        bool levels;
    } cases[] = {{400, 300, true}, {400, 300, false}, {220, 420, false}, {208, 230, false}};
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << k.width << "x" << k.height << (k.levels ? " levels" : ""));
        f.SetBounds(0, 0, k.width, k.height);
        f.wscope->Levels.View.Visible = k.levels;
        f.frameResize();
        const QRect plot = f.wscope->plotRect();
        EXPECT_GT(plot.width(), 0);
        EXPECT_EQ(plot.width(), plot.height());
        if (k.levels) {
            EXPECT_GE(f.wscope->Width() - plot.width(), f.wscope->levelViewWidth());
        }
        EXPECT_LT(f.wscope->Width(), f.cp_main->ClientWidth());
        EXPECT_LE(f.wscope->Top() + f.wscope->Height(), f.cp_main->ClientHeight());
        EXPECT_GE(f.wscope->Left(), 0);
        // The largest: one side uses the room there is.
        const int head = f.cp_main->HeaderPanel ? f.cp_main->HeaderPanel->Height() : 0;
        EXPECT_TRUE(f.wscope->Height() >= f.cp_main->ClientHeight() - head - 1 ||
                    f.wscope->Width() >= f.cp_main->ClientWidth() - 2);
    }
}

TEST_F(CtTest, PageImagesAreSquaresOfOneSizeAtEveryWindowSize)
{
    start();
    Tf_ct& w = *fct();
    // The middle row of a column is a few pixels higher than the others; the frames are narrow
    // enough that their tool bars wrap.
    const QSize sizes[] = {{1280, 780}, {1280, 800}, {1280, 790}, {1280, 770}, {1366, 768}, {800, 600}, {1920, 1080}};
    for (const QSize& k : sizes) {
        SCOPED_TRACE(testing::Message() << k.width() << "x" << k.height());
        f_main->SetBounds(0, 0, k.width(), k.height());
        processMessages();
        int side = -1;
        bool fills = false;
        for (const Tfr_ct* f : {w.fr_amp1, w.fr_amp2, w.fr_amp3, w.fr_vel1, w.fr_vel2, w.fr_vel3}) {
            SCOPED_TRACE(f->Name().toStdString());
            const QRect plot = f->wscope->plotRect();
            EXPECT_GT(plot.width(), 50);
            EXPECT_EQ(plot.width(), plot.height());
            if (side < 0)
                side = plot.width();
            EXPECT_EQ(plot.width(), side);
            EXPECT_LE(f->wscope->Left() + f->wscope->Width(), f->cp_main->ClientWidth());
            EXPECT_LE(f->wscope->Top() + f->wscope->Height(), f->cp_main->ClientHeight());
            // The largest: in the tightest frame one side uses the room there is.
            const int head = f->cp_main->HeaderPanel->Height();
            fills = fills || f->wscope->Height() >= f->cp_main->ClientHeight() - head - 1 ||
                    f->wscope->Width() >= f->cp_main->ClientWidth() - 2;
        }
        EXPECT_TRUE(fills);
    }
    // Level bars beside the images keep them square and alike.
    w.cb_showlevel->SetChecked(true);
    w.ev_levelchanged(&w);
    for (const Tfr_ct* f : {w.fr_amp1, w.fr_amp2, w.fr_vel3}) {
        const QRect plot = f->wscope->plotRect();
        EXPECT_EQ(plot.width(), plot.height()) << f->Name().toStdString();
        EXPECT_EQ(plot.width(), w.fr_amp1->wscope->plotRect().width()) << f->Name().toStdString();
    }
}

// The part of a picture in the level colours (an image's pixels), as a rectangle.
QRect levelPixels(const QImage& img)
{
    QRect r;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor c(img.pixel(x, y));
            // saturated colours: the levels run blue - lime - yellow - red
            if (c.saturation() > 200 && c.value() > 150)
                r |= QRect(x, y, 1, 1);
        }
    return r;
}

TEST_F(CtTest, PrintingAnImageFramePrintsTheSquareImageInsideItsFrame)
{
    register_settings_modules(); // the print header's texts
    start();
    Tf_ct& w = *fct();
    run_ct();
    f_main->SetBounds(0, 0, 1280, 780);
    processMessages();
    vq::Printer().UsePdfPrinter(dir.filePath("print.pdf"), 100);
    for (Tfr_ct* f : {w.fr_amp1, w.fr_vel3}) {
        SCOPED_TRACE(f->Name().toStdString());
        const int side = f->imageSide();
        QImage printed;
        QRect header, body;
        vq::preview_modal = [&](vq::Tf_Preview* p) {
            printed = *vq::mybmp;
            header = f->tb1->geometry();
            body = QRect(f->cp_main->qwidget()->mapTo(f->qwidget(), QPoint(0, 0)), f->cp_main->qwidget()->size());
            p->btnClose->Click();
        };
        f->wscope->ToolBar.Buttons.Print.Click();
        ASSERT_FALSE(printed.isNull());
        EXPECT_EQ(printed.size(), f->qwidget()->size());
        // The print header is there, clear of the image's panel.
        EXPECT_GT(header.height(), 0);
        EXPECT_FALSE(header.intersects(body));
        const QRect image = levelPixels(printed);
        ASSERT_FALSE(image.isEmpty());
        EXPECT_TRUE(body.contains(image))
            << image.top() << ".." << image.bottom() << " in " << body.top() << ".." << body.bottom();
        EXPECT_NEAR(image.width(), image.height(), 1);
        // Back on the screen: the page's size again, the tool bar shown.
        EXPECT_EQ(f->imageSide(), side);
        EXPECT_TRUE(f->wscope->ToolBar.Visible);
        EXPECT_FALSE(f->tb1->Visible());
    }
}

TEST_F(CtTest, MainPrintShowsThePageAsTheScreenDoesWithTheHeaderBelow)
{
    register_settings_modules();
    start();
    Tf_ct& w = *fct();
    run_ct();
    vq::Printer().UsePdfPrinter(dir.filePath("print.pdf"), 100);
    for (const QSize& size : {QSize(1280, 780), QSize(1280, 757)}) { // as it opens; in a window manager's frame
        SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height());
        f_main->SetBounds(0, 0, size.width(), size.height());
        f_main->rg_diacolors->SetItemIndex(1); // the print's colours, to compare with
        processMessages();
        ASSERT_FALSE(w.sb_dias->ScrollBarShown() || w.sb_dias->HScrollBarShown());
        const QImage screen = f_main->grab().toImage().convertToFormat(QImage::Format_RGB32);
        QImage printed;
        vq::preview_modal = [&](vq::Tf_Preview* p) {
            printed = vq::mybmp->convertToFormat(QImage::Format_RGB32);
            p->btnClose->Click();
        };
        f_main->m_print->Click();
        ASSERT_EQ(printed.width(), screen.width());
        ASSERT_GT(printed.height(), screen.height() + 10); // the header below
        // The diagrams as the screen shows them: same places, same sizes, no scroll bar.
        const QRect page(w.sb_dias->qwidget()->mapTo(f_main, QPoint(0, 0)), w.sb_dias->qwidget()->size());
        EXPECT_EQ(printed.copy(page), screen.copy(page));
        // The header's texts in the band below.
        int ink = 0;
        for (int y = screen.height(); y < printed.height(); ++y)
            for (int x = 0; x < printed.width(); ++x)
                ink += qGray(printed.pixel(x, y)) < 100;
        EXPECT_GT(ink, 50);
        EXPECT_FALSE(f_main->tb1->Visible());
    }
}

TEST_F(CtTest, TopBarIsAsWideAsItsShownButtons)
{
    start();
    Tf_ct& w = *fct();
    processMessages();
    ASSERT_TRUE(w.fp_buttons->Visible());
    int shown = 0;
    for (Tfbutton* b : {w.b_start, w.bsw_break, w.b_cancel})
        if (b->Visible())
            shown += b->Width();
    EXPECT_EQ(w.b_start->Width(), 70);
    EXPECT_LE(w.fp_buttons->ClientWidth(), shown + 4); // no empty block beside "Start CT"
}

TEST_F(CtTest, ShotEvaluation)
{
    start();
    Tf_ct& w = *fct();
    float len = 4.0f;
    ASSERT_TRUE(ctcalc().define_ctpara(len, 1.0f, 90.0f));
    paraset.syncpara.danz = 10;
    amp.assign(10, 0.0f);
    xhf.assign(10, 0.0f);
    for (int i = 0; i < 10; ++i)
        xhf[size_t(i)] = float(i);
    amp[4] = 0.06f;
    amp[6] = 0.3f;
    w.ev_velorange->setvalue(50);
    float a = 0, v = 7;
    EXPECT_FLOAT_EQ(get_schuss(a, v), 6.0f);
    EXPECT_FLOAT_EQ(a, 0.3f);
    EXPECT_FLOAT_EQ(v, 4.0f); // rising edge above 50 mV
    amp.assign(10, 0.01f);
    v = 7;
    get_schuss(a, v);
    EXPECT_FLOAT_EQ(v, 7.0f); // nothing above the threshold: unchanged

    TCtCalc& c = ctcalc();
    c.start_vel = 10.0f;
    set2scan(false, 1, 0.0f, 10.0f);
    EXPECT_NEAR(c.v_amp[1], 16.118, 1e-3);
    EXPECT_DOUBLE_EQ(c.v_vel[1], 0.0);
    set2scan(false, 2, 1.0f, 9.9f);
    EXPECT_NEAR(c.v_vel[2], 1.0101, 1e-3);
}

} // namespace

namespace {

// The emulated echoscope and scanner are connected.
class CtDeviceTest : public CtTest {
public:
    void SetUp() override
    {
        CtTest::SetUp();
        echo.install(emu);
        sc.attach(emu.addDevice("VQCT0001", "VQCT scanner"));
        fake.setAutoStep(200);
    }
    void start_devices()
    {
        write_simct(dir.filePath("data/simctmode.qarr"), 3, 1.0, 90.0, 4);
        qx::create<Tf_main>(nullptr);
        ASSERT_NE(f_main, nullptr);
        f_main->e_usbini__scanner->SetText(QStringLiteral("VQCT"));
        answers.messages.clear();
        answers.messageAnswers.clear();
        f_main->bsw_ctmode->SetDown(true);
        f_main->modeshow(f_main->bsw_ctmode);
        Tf_ct& w = *fct();
        w.ev_length->setvalue(6);
        w.ev_accu->setvalue(1.5);
        w.ev_angle->setvalue(120);
        w.ev_speed->setvalue(100);
    }
    // "Start CT" with the scanner's trigger driving the echoscope as the scanner gives it.
    void start_scanner_triggered(Tf_ct& w)
    {
        ScannerTrigger trig;
        sc.onCommand = [&](uint8_t) { trig.on_command(sc, echo); };
        w.b_startClick(&w);
        sc.onCommand = nullptr;
    }
    // "Start CT" with the scanner's trigger output driving the echoscope: one shot per poll
    // while it is on.
    void start_triggered(Tf_ct& w)
    {
        QTimer t;
        QObject::connect(&t, &QTimer::timeout, [&]() {
            if (sc.triggerOn)
                echo.trigger(1);
        });
        t.start(0);
        w.b_startClick(&w);
        t.stop();
    }
    ftdi::EmuEchoscope echo;
    ftdi::EmuScanner sc;
};

TEST_F(CtDeviceTest, InternalTriggerRunStepsEveryPositionAndReturns)
{
    start_devices();
    Tf_ct& w = *fct();
    w.cb_externaltrigger->SetChecked(false);
    w.cb_ctresults->SetChecked(true);
    answers.messageAnswers = {mrYes};
    answers.fileAnswers = {{true, dir.filePath("step.dat")}};
    w.b_startClick(&w);
    ASSERT_TRUE(asked(QStringLiteral("Start Scans?")));
    EXPECT_FALSE(asked(QStringLiteral("simulation mode"))) << answers.messages.front().text.toStdString();
    EXPECT_TRUE(asked(QStringLiteral("  - internal trigger selected")));
    EXPECT_TRUE(asked(QStringLiteral("CT finished!")));
    const TCtCalc& c = ctcalc();
    EXPECT_EQ(c.panz, 5);
    EXPECT_EQ(c.wanz, 2);
    EXPECT_EQ(xyz->aktpos(), pos0); // back at X = 0 and 0°
    QFile f(dir.filePath("step_amp.dat"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll().count('\n'), 4); // header and three angles
}

// Cancel while the scanner moves to the line's start: the event loop runs during the move, the
// scanner stops at once, no line is measured, and the CT ends as canceled with the scanner back.
TEST_F(CtDeviceTest, CancelWhileMovingToTheStartStopsTheScanner)
{
    start_devices();
    Tf_ct& w = *fct();
    w.cb_externaltrigger->SetChecked(false);
    const int64_t start = std::llround(3e6 / xyz->axis[1].mindist); // 2 grid steps of 1.5 mm
    int turns = 0;
    int64_t farthest = 0;
    bool done = false;
    std::function<void()> probe = [&] {
        if (done)
            return;
        if (sc.moving() && sc.axes[2].pos == 0 && ++turns == 5) // X on its way, no angle yet
            w.b_cancelClick(&w);
        QTimer::singleShot(0, probe);
    };
    sc.onCommand = [&](uint8_t) { farthest = std::max(farthest, sc.axes[0].pos); };
    probe();
    answers.messageAnswers = {mrYes};
    w.b_startClick(&w);
    done = true;
    sc.onCommand = nullptr;
    processMessages();
    EXPECT_GE(turns, 5);
    EXPECT_LT(farthest, start / 2);
    EXPECT_TRUE(asked(QStringLiteral("CT canceled!")));
    EXPECT_FALSE(asked(QStringLiteral("Error moving")));
    EXPECT_EQ(sc.axes[0].pos, 0);
    EXPECT_EQ(xyz->aktpos(), pos0);
}

// External trigger chosen on the page, or an echoscope that reports itself on external trigger
// while the page asks for internal: the CT takes its shots from the scanner's triggers while it
// moves.
TEST_F(CtDeviceTest, ExternalTriggerRunAcquiresWhileTheScannerMoves)
{
    const struct {
        const char* name;
        bool page_external;
        bool device_external;
        const char* status;
    } cases[] = {
        {"chosen on the page", true, false, "  - external trigger selected"},
        {"reported by the echoscope", false, true, "  - internal trigger selected"},
    };
    start_devices();
    Tf_ct& w = *fct();
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        w.cb_externaltrigger->SetChecked(k.page_external);
        echo.info2 = k.device_external ? 0x80 : 0;
        w.cb_ctresults->SetChecked(true);
        answers.messages.clear();
        answers.messageAnswers = {mrYes};
        answers.fileAnswers = {{true, dir.filePath("ext.dat")}};
        // The scanner's trigger output drives the echoscope: one shot per poll while it is on.
        QTimer t;
        int shots = 0;
        QObject::connect(&t, &QTimer::timeout, [&]() {
            if (sc.triggerOn) {
                echo.trigger(1);
                ++shots;
            }
        });
        t.start(0);
        w.b_startClick(&w);
        t.stop();
        EXPECT_FALSE(asked(QStringLiteral("trigger signals")));
        EXPECT_TRUE(asked(QString::fromUtf8(k.status)));
        EXPECT_TRUE(asked(QStringLiteral("CT finished!")));
        EXPECT_GT(shots, 0);
        EXPECT_FALSE(sc.triggerOn);
        EXPECT_EQ(xyz->aktpos(), pos0);
        EXPECT_FALSE(trebo->Tarr->scan_mode);
        if (!k.device_external) { // the emulated echoscope keeps reporting its own trigger
            EXPECT_EQ(trebowin->trigger(), 0);
        }
        QFile f(dir.filePath("ext_amp.dat"));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll().count('\n'), 4);
    }
}

// An online A-scan after a CT on the scanner's external trigger that interrupted measuring:
// measuring resumes on the echoscope's own trigger, and a new A-scan start has lines at once.
TEST_F(CtDeviceTest, OnlineAscanAfterAnExternallyTriggeredRunHasLinesAtOnce)
{
    start_devices();
    Tf_ct& w = *fct();
    f_main->bsw_measure->SetDown(true);
    f_main->bsw_measureClick(f_main);
    w.cb_externaltrigger->SetChecked(true);
    answers.messageAnswers = {mrYes};
    start_triggered(w);
    ASSERT_TRUE(asked(QStringLiteral("CT finished!")));
    EXPECT_TRUE(f_main->bsw_measure->Down());
    EXPECT_EQ(trebowin->trigger(), 0);
    f_main->bsw_measure->SetDown(false);
    f_main->bsw_measureClick(f_main);
    expect_online_ascan_lines(fake, echo);
}

// A CT run with the echoscope and the scanner, its shots recorded with "CT raw save", then that
// recording chosen as the CT's simulation file and replayed with the same band filter (the one a
// replay sets): the CT shows the run's images.
TEST_F(CtDeviceTest, ACtRecordingReplaysToTheRunsImages)
{
    start_devices();
    Tf_ct& w = *fct();
    const auto filter = [] {
        f_ascan->ev_fftmiddle->setvalue(3.0);
        f_ascan->ev_fftwidth->setvalue(5.0);
        f_ascan->ev_fftslope->setvalue(1.0);
        f_ascan->bsw_fft->SetDown(true);
        f_ascan->bsw_fftClick(f_ascan);
    };
    filter();
    w.cb_externaltrigger->SetChecked(true);
    w.cb_ctrawsave->SetChecked(true);
    // Each shot differs: the pulse comes later from shot to shot.
    echo.sample = [](uint8_t code, int i, uint32_t shot) {
        const double t = (i - 60.0 - double(shot % 50)) / 4.0;
        return uint16_t(code == 2 ? 8192 + 6000.0 * std::exp(-t * t) * std::cos(t * 2.0) : 8192);
    };
    answers.messageAnswers = {mrYes};
    answers.fileAnswers = {{true, dir.filePath("live.dat")}};
    start_scanner_triggered(w);
    ASSERT_TRUE(asked(QStringLiteral("CT finished!")));
    const TCtImage live_amp = ctcalc().a_ampsum, live_vel = ctcalc().a_velsum;
    ASSERT_LT(range(live_amp).first, range(live_amp).second);
    const int32_t live_panz = ctcalc().panz, live_wanz = ctcalc().wanz;
    const QString rec = trebo->Tarr->rawdat2;
    ASSERT_TRUE(QFile::exists(rec));

    answers.fileAnswers = {{true, rec}};
    f_trebo->sv_simctmode->Click();          // the CT's simulation file
    f_main->rg_ascanonline->SetItemIndex(1); // "Simulation"
    f_main->rg_ctonline->SetItemIndex(1);
    w.cb_ctrawsave->SetChecked(false);
    answers.messages.clear();
    answers.messageAnswers = {mrYes};
    answers.fileAnswers = {{true, dir.filePath("replay.dat")}};
    w.b_startClick(&w);
    ASSERT_TRUE(asked(QStringLiteral("CT finished!")));
    ASSERT_TRUE(asked(QStringLiteral("Program can only start in simulation mode !")));
    const TCtCalc& replay = ctcalc();
    EXPECT_EQ(replay.panz, live_panz);
    EXPECT_EQ(replay.wanz, live_wanz);
    const struct {
        const TCtImage& got;
        const TCtImage& want;
    } images[] = {{replay.a_ampsum, live_amp}, {replay.a_velsum, live_vel}};
    for (const auto& m : images) {
        ASSERT_EQ(m.got.size(), m.want.size());
        for (size_t k = 0; k < m.want.size(); ++k)
            ASSERT_NEAR(m.got.data()[k], m.want.data()[k], 1e-9) << k;
    }
}

// A line that ends early (end switch, silent scanner, silent echoscope, Cancel) ends the CT
// with the run's message; the lines measured before stay in the results.
struct CtLineFault {
    const char* name;
    // Called with every scanner command while the second line moves; true once the fault is in.
    std::function<bool(CtDeviceTest&)> fault;
    const char* dialog; // the start of the question asked about the line ("" for none); answered Cancel
};

void PrintTo(const CtLineFault& f, std::ostream* os) { *os << f.name; }

class CtLineFaultTest : public CtDeviceTest, public ::testing::WithParamInterface<CtLineFault> {};

TEST_P(CtLineFaultTest, EndsTheCtKeepingTheLinesMeasured)
{
    start_devices();
    Tf_ct& w = *fct();
    w.cb_externaltrigger->SetChecked(true);
    w.cb_ctresults->SetChecked(true);
    answers.messageAnswers = {mrYes, mrCancel};
    answers.fileAnswers = {{true, dir.filePath("fault.dat")}};
    bool in = false;
    sc.onCommand = [&](uint8_t) {
        if (!in && ctcalc().awanz == 1 && sc.moving() && sc.triggerOn)
            in = GetParam().fault(*this);
    };
    start_triggered(w);
    sc.onCommand = nullptr; // it reads this test's locals; the shutdown still talks to the scanner
    EXPECT_TRUE(in);
    const QString dialog = QString::fromUtf8(GetParam().dialog);
    if (!dialog.isEmpty()) {
        EXPECT_TRUE(asked(dialog));
        EXPECT_TRUE(asked(QStringLiteral("\rRepeat this scan?")));
    } else {
        EXPECT_FALSE(asked(QStringLiteral("Repeat this scan?")));
        // A cancel stops the line's move at once.
        EXPECT_GT(std::count(sc.commands.begin(), sc.commands.end(), uint8_t(20)), 0);
    }
    EXPECT_TRUE(asked(QStringLiteral("CT canceled!")));
    EXPECT_EQ(ctcalc().startz, -1.0);
    QFile f(dir.filePath("fault_amp.dat"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll().count('\n'), 2); // header and the first line
    const auto [lo, hi] = range(ctcalc().a_ampsum);
    EXPECT_LT(lo, hi); // the first line is in the image
    if (sc.silentBytes == 0) {
        EXPECT_FALSE(sc.moving());
        EXPECT_EQ(xyz->aktpos(), pos0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Ct, CtLineFaultTest,
    ::testing::Values(CtLineFault{"EndSwitch",
                                  [](CtDeviceTest& t) {
                                      const int64_t m = std::llround(1e6 / xyz->axis[1].mindist);
                                      t.sc.axes[0].minPos = -m;
                                      t.sc.axes[0].maxPos = m;
                                      return true;
                                  },
                                  "Error moving position\rend position reached\rRepeat this scan?"},
                      CtLineFault{"SilentScanner",
                                  [](CtDeviceTest& t) {
                                      t.sc.silentBytes = -1;
                                      return true;
                                  },
                                  "Error moving position\rerror waiting  for move end"},
                      CtLineFault{"SilentEchoscope",
                                  [](CtDeviceTest& t) {
                                      t.echo.frameSilent = true;
                                      return true;
                                  },
                                  "More than 10% Ascan lost!\rRepeat this scan?"},
                      CtLineFault{"Cancel",
                                  [](CtDeviceTest& t) {
                                      (void)t;
                                      QTimer::singleShot(0, [] { fct()->b_cancel->Click(); });
                                      return true;
                                  },
                                  ""}),
    [](const ::testing::TestParamInfo<CtLineFault>& i) { return std::string(i.param.name); });

// A line's first or last frame lost on the way: that shot is counted lost at its own column,
// every other shot of the line and of the lines after it stays at its column, and the user is
// told of no uncertain line (the trigger is off between lines, and the line's length known).
TEST_F(CtDeviceTest, ALostFirstOrLastFrameIsCountedLostInItsOwnColumn)
{
    const struct {
        const char* name;
        int drop; // shot of the line lost: 0 its first, -1 its last
    } cases[] = {{"first", 0}, {"last", -1}};
    start_devices();
    Tf_ct& w = *fct();
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        w.cb_externaltrigger->SetChecked(true);
        ScannerTrigger trig;
        trig.drop_move = 2; // the trigger test, line 1, then line 2
        trig.drop = k.drop;
        const TriggerWiring wired(trig, sc, echo);
        RingRecorder rec(*trebo->Tarr);
        answers.messages.clear();
        answers.messageAnswers = {mrYes};
        w.b_startClick(&w);
        const auto lines = rec.lines;
        ASSERT_TRUE(asked(QStringLiteral("CT finished!")));
        EXPECT_FALSE(asked(QStringLiteral("uncertain")));
        // The trigger test and the three lines.
        ASSERT_EQ(lines.size(), 4u);
        const int n = int(std::lround(solla));
        int next = -1; // first shot of the next line
        for (size_t l = 0; l < lines.size(); ++l) {
            SCOPED_TRACE(l);
            const auto& cols = lines[l];
            if (l == 0) { // the trigger test: its shots, none lost
                next = cols.back().first + 1;
                continue;
            }
            // The scanner gives n - 1 shots over the line's n positions: the last is filled in
            // and counted lost.
            ASSERT_EQ(int(cols.size()), n);
            std::vector<int> lost{n - 1};
            if (l == 2)
                lost.push_back(k.drop < 0 ? n - 2 : 0);
            expect_columns_in_place(cols, next, lost);
            next += n - 1;
        }
    }
}

// A line after one that ended short of its path (an end switch, the line not repeated) follows
// no known shot: when its first frame is lost, nothing tells where it begins, and the run's
// message says which line that is (also the run's last line).
TEST_F(CtDeviceTest, ALineWhosePlaceNothingFixesIsNamedInTheRunsMessage)
{
    const struct {
        int cut;          // the line (from 1) that meets an end switch and is not repeated
        const char* name; // the line after it, its first frame lost
    } cases[] = {{2, "3 (180°)"}, {3, "4 (270°)"}};
    start_devices();
    Tf_ct& w = *fct();
    w.ev_angle->setvalue(90); // four lines
    w.cb_externaltrigger->SetChecked(true);
    echo.info2 = 0x80;
    const int64_t m = std::llround(1e6 / xyz->axis[1].mindist);
    for (const auto& k : cases) {
        SCOPED_TRACE(k.cut);
        ScannerTrigger trig;
        trig.drop_move = k.cut + 1; // after the trigger test and the lines up to the cut one
        trig.drop = 0;
        echo.onFrame = [&](uint32_t, std::vector<uint8_t>& wire) {
            if (trig.dropping)
                wire.clear();
        };
        sc.onCommand = [&](uint8_t) {
            // The cut line meets an end switch; the switches are far again for the next.
            if (ctcalc().awanz == k.cut - 1 && sc.moving() && sc.triggerOn) {
                sc.axes[0].minPos = -m;
                sc.axes[0].maxPos = m;
            } else if (ctcalc().awanz == k.cut) {
                sc.axes[0].minPos = -1000000000;
                sc.axes[0].maxPos = 1000000000;
            }
            trig.on_command(sc, echo);
        };
        answers.messages.clear();
        answers.messageAnswers = {mrYes, mrNo}; // start; the cut line not repeated
        w.b_startClick(&w);
        sc.onCommand = nullptr;
        echo.onFrame = nullptr;
        sc.axes[0] = ftdi::EmuScanner::Axis{};
        EXPECT_TRUE(asked(QStringLiteral("Error moving position\rend position reached")));
        EXPECT_TRUE(asked(QStringLiteral("CT finished!\rThe place of line ") + QString::fromUtf8(k.name) +
                          QStringLiteral(" is uncertain: shots before its first may be lost.")));
    }
}

TEST_F(CtDeviceTest, TriggerTestWithoutShotsCancelsOnAbort)
{
    start_devices();
    Tf_ct& w = *fct();
    w.cb_externaltrigger->SetChecked(true);
    answers.messageAnswers = {mrYes, mrAbort};
    w.b_startClick(&w);
    EXPECT_TRUE(asked(QStringLiteral("Error getting trigger signals\r0 | 3")));
    EXPECT_TRUE(asked(QStringLiteral("CT canceled!")));
    EXPECT_FALSE(asked(QStringLiteral("Decrease speed?")));
    EXPECT_TRUE(ctcalc().ct_canceled);
    EXPECT_EQ(xyz->aktpos(), pos0);
    EXPECT_FALSE(sc.triggerOn);
}

TEST_F(CtDeviceTest, ScanFactorOfALine)
{
    start_devices();
    // 161 grid points at 0.5 mm: 161 shots on a line, 81 on the way to its start.
    const struct {
        int32_t weg;
        float solla;
    } cases[] = {{160 * 500000, 161.0f}, {-80 * 500000, 81.0f}};
    for (const auto& k : cases) {
        const float fak = get_scanfak(k.weg, 500000, 1);
        EXPECT_FLOAT_EQ(solla, k.solla) << k.weg;
        ASSERT_GT(trigsw, 0);
        EXPECT_EQ(trigsw, int32_t(double(sw_weg) / double(k.solla - 1)));
        EXPECT_FLOAT_EQ(fak, solla / triga);
    }
}

} // namespace
