// The simulation recordings that the build generates, replayed through the program's own CT and
// sound field runs as a user starts them without a device: the images and curves put the
// scanned object where the recording has it.
#include "app_fixture.h"
#include "replay_file.h"
#include "file_test_util.h"
#include "trebo_arr.h"
#include "u_ctcalc.h"
#include "u_ctshot.h"
#include "u_dias.h"
#include "uf_def.h"
#include "u_xyz.h"
#include "u_settingswins.h"
#include "u_sfsmessen.h"
#include "uf_ct.h"
#include "uf_sfs.h"

#include <QDir>
#include <QFile>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <numbers>
#include <utility>
#include <vector>

using namespace qx;

namespace {

// The objects the generator records.
constexpr double kDiscX = 2.4, kDiscY = 1.8, kDiscR = 8.0; // CT: a disc 3 mm off the centre
constexpr double kBeamX = 30.0;                            // line scan: the beam's axis at x

// A disc in a reconstructed image: centre (x along a row, y along a column, mm from the image
// centre) and radius of the area that stands out from the background by more than half the
// disc's level.
struct Disc {
    double x = 0, y = 0, r = 0;
};

// v(i, j): the value at x index j and y index i of a square image of 2 panz2 + 1 cells.
template <class Value> Disc find_disc(const Value& v, int32_t panz2, double accu)
{
    const int n = 2 * panz2 + 1;
    std::vector<double> inside;
    const double rmax = panz2 - 1.0;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            if (std::hypot(i - panz2, j - panz2) <= rmax)
                inside.push_back(v(i, j));
    std::vector<double> s = inside;
    std::sort(s.begin(), s.end());
    const double bg = s[s.size() / 2];
    const double top = s[s.size() * 97 / 100];
    const double thr = (bg + top) / 2;
    double cnt = 0, sx = 0, sy = 0;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            if (std::hypot(i - panz2, j - panz2) <= rmax && v(i, j) > thr) {
                cnt += 1;
                sx += j - panz2;
                sy += i - panz2;
            }
    Disc d;
    if (cnt > 0) {
        d.x = sx / cnt * accu;
        d.y = sy / cnt * accu;
        d.r = std::sqrt(cnt / std::numbers::pi) * accu;
    }
    return d;
}

// The plot's axes span the data of its visible channels, with little room to spare.
void expect_plot_fits(const TSLScope& s)
{
    double xlo = HUGE_VAL, xhi = -HUGE_VAL, ylo = HUGE_VAL, yhi = -HUGE_VAL;
    for (int c = 0; c < s.Channels.Count(); ++c) {
        const TSLScopeChannel& ch = s.Channels[c];
        if (!ch.Visible)
            continue;
        for (int k = 0; k < ch.Data.Count(); ++k) {
            xlo = std::min<double>(xlo, ch.Data.XData()[k]);
            xhi = std::max<double>(xhi, ch.Data.XData()[k]);
            ylo = std::min<double>(ylo, ch.Data.YData()[k]);
            yhi = std::max<double>(yhi, ch.Data.YData()[k]);
        }
    }
    ASSERT_LT(xlo, xhi);
    ASSERT_LT(ylo, yhi);
    const struct {
        const TSLAxis& a;
        double lo, hi;
    } axes[] = {{s.XAxis, xlo, xhi}, {s.YAxis, ylo, yhi}};
    for (const auto& k : axes) {
        EXPECT_LE(k.a.CurrentMin(), k.lo) << k.a.AxisLabel.Text().toStdString();
        EXPECT_GE(k.a.CurrentMax(), k.hi) << k.a.AxisLabel.Text().toStdString();
        EXPECT_LT(k.a.CurrentMax() - k.a.CurrentMin(), 1.5 * (k.hi - k.lo)) << k.a.AxisLabel.Text().toStdString();
    }
}

// A disc near where one is expected: the pixels within 1.4 radii of the expected centre that
// stand out from the ring around them (1.5 to 2 radii) by more than half the level at the
// centre, as centre and radius of the same area.
template <class Value> Disc disc_near(const Value& v, int32_t panz2, double accu, const Disc& want)
{
    const int n = 2 * panz2 + 1;
    const auto dist = [&](int i, int j) {
        return std::hypot((j - panz2) * accu - want.x, (i - panz2) * accu - want.y) / want.r;
    };
    std::vector<double> ring, core;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            const double d = dist(i, j);
            if (d >= 1.5 && d <= 2.0)
                ring.push_back(v(i, j));
            else if (d <= 0.5)
                core.push_back(v(i, j));
        }
    Disc found;
    if (ring.empty() || core.empty())
        return found;
    std::sort(ring.begin(), ring.end());
    std::sort(core.begin(), core.end());
    const double thr = (ring[ring.size() / 2] + core[core.size() / 2]) / 2;
    double cnt = 0, sx = 0, sy = 0;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            if (dist(i, j) <= 1.4 && v(i, j) > thr) {
                cnt += 1;
                sx += j - panz2;
                sy += i - panz2;
            }
    if (cnt > 0) {
        found.x = sx / cnt * accu;
        found.y = sy / cnt * accu;
        found.r = std::sqrt(cnt / std::numbers::pi) * accu;
    }
    return found;
}

// A CT recording of discs in water as a replay reads it, written with the ring buffer's own
// raw-file writer: at every angle step one line of one shot per grid point, every other line
// run backwards, the shot counter counting on over the whole file. A disc's chord weakens
// the pulse and lets it arrive earlier (faster sound).
struct Phantom {
    std::vector<Disc> discs;
    double attenuation = 0.1; // per mm of chord
    double accu = 0.2, length = 20.4, angle = 9.0;
};

void write_phantom(const QString& file, const Phantom& ph)
{
    constexpr int kDanz = 500;
    constexpr double kRate = 1e8; // sample-rate index 0
    const int half = int(std::lround(ph.length / ph.accu / 2));
    const int points = 2 * half + 1;
    int angles = 0;
    while (angles * ph.angle < 360.0)
        ++angles;
    ReplayFile f(file, {.danz = kDanz, .nslot = 1, .spl = float(points), .prt = 1000, .samplerate = 0});
    auto& a = f.p.headarr;
    a.sk1 = 3; // 4 MHz probe
    a.reserve[1] = float(ph.angle);
    a.reserve[2] = float(2 * half * ph.accu);
    a.reserve[3] = float(ph.accu);
    for (int line = 0, k = 0; line < angles; ++line) {
        const double th = line * ph.angle * std::numbers::pi / 180.0;
        for (int i = 0; i < points; ++i, ++k) {
            const int idx = line % 2 == 0 ? i : points - 1 - i;
            const double s = (idx - half) * ph.accu;
            double chord = 0;
            for (const Disc& d : ph.discs) {
                const double e = s - (d.x * std::cos(th) - d.y * std::sin(th));
                chord += std::abs(e) < d.r ? 2.0 * std::sqrt(d.r * d.r - e * e) : 0.0;
            }
            const double t0 = 3.0 - chord * (1.0 / 1.48 - 1.0 / 1.60); // µs
            const double amp = 0.6 * std::exp(-ph.attenuation * chord);
            for (int j = 0; j < kDanz; ++j) {
                const double dt = (j * 1e6 / kRate - t0) * 1e-6, sigma = 1.2 / 4e6;
                f.slot(1)[size_t(j)] = float(amp * std::exp(-0.5 * (dt / sigma) * (dt / sigma)) *
                                             std::sin(2 * std::numbers::pi * 4e6 * dt));
            }
            ASSERT_TRUE(f.write(float(k)));
        }
    }
}

class DemoTest : public AppFixture {
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        for (const char* n : {"simamode.qarr", "simctmode.qarr", "simlinescan.qarr", "simanglescan.qarr"}) {
            const QString src = QStringLiteral(QX_BIN_DIR "/data/") + QLatin1String(n);
            ASSERT_TRUE(QFile::copy(src, dir.filePath(QStringLiteral("data/") + QLatin1String(n)))) << n;
        }
        // The windows the program's entry plugs in, the processing presets among them.
        register_settings_modules();
        register_ct_module();
        register_sfs_module();
        koenner = true;
        answers.messageAnswers = {mrNo, mrNo}; // no device: continue in simulation
        qx::create<Tf_main>(nullptr);
        ASSERT_NE(f_main, nullptr);
        answers.messages.clear();
        answers.messageAnswers.clear();
    }
    // The CT page as the user opens it.
    Tf_ct& ct_page()
    {
        f_main->bsw_ctmode->SetDown(true);
        f_main->modeshow(f_main->bsw_ctmode);
        return *fct();
    }
    // "Start CT" there, "Start Scans?" answered Yes; messages counted from here.
    void start_ct(Tf_ct& w)
    {
        answers.messages.clear();
        answers.messageAnswers = {mrYes};
        w.b_startClick(&w);
    }
    bool shown(const QString& text) const
    {
        return std::any_of(answers.messages.begin(), answers.messages.end(),
                           [&](const MessageRequest& r) { return r.text == text; });
    }
};

TEST_F(DemoTest, CtReplayShowsTheDiscWhereItIs)
{
    Tf_ct& w = ct_page();
    start_ct(w);
    ASSERT_TRUE(shown(QStringLiteral("CT finished!")));
    const TCtCalc& c = ctcalc();
    const double accu = w.ev_accu->value();
    ASSERT_GT(c.panz2, 10);
    const struct {
        const char* name;
        const TCtImage& m;
        const TSLWaterfall& shown;
    } images[] = {{"amplitude", c.a_ampsumsl, *w.fr_amp3->wscope}, {"velocity", c.a_velsumsl, *w.fr_vel3->wscope}};
    for (const auto& im : images) {
        // The reconstruction: row i is y, column j is x.
        const Disc d = find_disc([&](int i, int j) { return im.m(i, j); }, c.panz2, accu);
        // The image on screen: line j is the column at x, its value i the cell at height y.
        const TSLWaterfall& s = im.shown;
        ASSERT_EQ(s.LineCount(), 2 * c.panz2 + 1) << im.name;
        ASSERT_EQ(s.LineLength(0), 2 * c.panz2 + 1) << im.name;
        EXPECT_LT(s.XAxis.ValueToPixel(1), s.XAxis.ValueToPixel(2)) << im.name; // x grows to the right
        EXPECT_GT(s.YAxis.ValueToPixel(1), s.YAxis.ValueToPixel(2)) << im.name; // y grows upwards
        const Disc e = find_disc([&](int i, int j) { return double(s.Value(j, i)); }, c.panz2, accu);
        for (const auto& [where, disc] : {std::pair{"matrix", d}, std::pair{"shown", e}}) {
            // A quarter cell: x and y swapped (0.6 mm apart) must not pass.
            EXPECT_NEAR(disc.x, kDiscX, accu / 4) << im.name << " " << where;
            EXPECT_NEAR(disc.y, kDiscY, accu / 4) << im.name << " " << where;
            EXPECT_NEAR(disc.r, kDiscR, accu) << im.name << " " << where;
        }
    }
    // The projection plot shows the last line's curves at their scale.
    expect_plot_fits(*w.fr_dia3->Scope);
}

TEST_F(DemoTest, LineScanReplayPeaksAtTheBeam)
{
    Tf_sfs& w = *sfs_window();
    answers.messageAnswers = {mrYes};
    w.startClick(1);
    ASSERT_TRUE(shown(QStringLiteral("Scan finished!")));
    const TCtCalc& c = ctcalc();
    ASSERT_GT(c.panz, 100);
    const auto peak = std::max_element(c.v_amp.begin(), c.v_amp.end()) - c.v_amp.begin();
    EXPECT_NEAR(c.v_x[size_t(peak)], kBeamX, w.ev_accul->value());
    expect_plot_fits(*w.fr_dia3->Scope);
}

TEST_F(DemoTest, AngleSeriesReplayHasTheBeamAxisAtZero)
{
    Tf_sfs& w = *sfs_window();
    answers.messageAnswers = {mrYes};
    w.startClick(2);
    ASSERT_TRUE(shown(QStringLiteral("Scan finished!")));
    const sfs_state_t& st = sfs_state();
    ASSERT_EQ(st.sweep_radius.size(), 3u);
    for (size_t t = 0; t < st.sweep_radius.size(); ++t) {
        int32_t n = 0, trigsw = 0;
        float dw = 0;
        get_wparams(st.sweep_radius[t], n, trigsw, dw);
        EXPECT_NEAR(st.sweep_angle[t], 0.0f, dw) << "sweep " << t << " radius " << st.sweep_radius[t] << " n " << n;
    }
    // Each sweep's row of the field image is strongest in its middle column.
    const TSLWaterfall& img = *w.fr_2dia->wscope;
    for (const float radius : st.sweep_radius) {
        const int row = int(std::lround(radius));
        ASSERT_LT(row, img.LineCount());
        const float* v = img.Line(row);
        const int best = int(std::max_element(v, v + img.LineLength(row)) - v);
        EXPECT_NEAR(best, st.colanz / 2, 1) << "radius " << radius;
    }
    expect_plot_fits(*w.fr_dia3->Scope);
}

// A recording replayed twice in one program gives the same results both times, and the
// first run as the program starts: the envelope's smoothing follows the recording's probe
// from the first shot on, so water attenuates by what the recorded pulse lost, ln(1 / 0.6).
TEST_F(DemoTest, CtReplayGivesTheSameResultsEveryRun)
{
    Tf_ct& w = ct_page();
    w.cb_ctresults->SetChecked(true);
    QByteArray first[2];
    for (int run = 0; run < 2; ++run) {
        answers.fileAnswers = {{false, QString()}}; // the files stay in the data folder
        start_ct(w);
        ASSERT_TRUE(shown(QStringLiteral("CT finished!"))) << run;
        const char* names[2] = {"data/amp.ct", "data/vel.ct"};
        for (int k = 0; k < 2; ++k) {
            QFile f(dir.filePath(names[k]));
            ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << names[k];
            const QByteArray b = f.readAll();
            if (run == 0)
                first[k] = b;
            else
                EXPECT_EQ(b, first[k]) << names[k];
        }
        // The first angle's first point lies in water.
        const QList<QByteArray> cols = first[0].split('\n').value(1).split('\t');
        ASSERT_GT(cols.size(), 2);
        EXPECT_NEAR(cols[1].toDouble(), std::log(1 / 0.6), 0.02) << run;
    }
}

// Recordings at grid steps whose lines the simulated scanner's motor step does not divide
// (0.2 mm) and does (0.3 mm), and at one with more decimals than the step field shows
// (0.25 mm): the replay places every row of every line, forwards and backwards, where the
// recording's grid has it, so each disc lies where it is.
TEST_F(DemoTest, CtReplayPutsEachDiscWhereItIsAtAnyGridStep)
{
    Phantom ph;
    ph.discs = {{3.0, 2.0, 2.0}, {-4.0, -2.4, 1.2}};
    for (const double accu : {0.2, 0.3, 0.25}) {
        SCOPED_TRACE(testing::Message() << "grid step " << accu);
        ph.accu = accu;
        write_phantom(dir.filePath("data/simctmode.qarr"), ph);
        Tf_ct& w = ct_page();
        start_ct(w);
        ASSERT_TRUE(shown(QStringLiteral("CT finished!")));
        const TCtCalc& c = ctcalc();
        ASSERT_DOUBLE_EQ(w.ev_accu->value(), accu);
        ASSERT_EQ(c.panz2, int(std::lround(ph.length / accu / 2)));
        // The last line, run backwards: every point attenuated by its own chord through the
        // discs, over the water's attenuation.
        const double water = c.v_amp[0];
        double worst = 0;
        const double th = c.wanz * ph.angle * std::numbers::pi / 180.0;
        for (int32_t k = 0; k < c.panz; ++k) {
            double chord = 0;
            for (const Disc& d : ph.discs) {
                const double e = c.v_x[size_t(k)] - (d.x * std::cos(th) - d.y * std::sin(th));
                chord += std::abs(e) < d.r ? 2.0 * std::sqrt(d.r * d.r - e * e) : 0.0;
            }
            worst = std::max(worst, std::abs(c.v_amp[size_t(k)] - water - ph.attenuation * chord));
        }
        EXPECT_LT(worst, 0.01);
        const struct {
            const char* name;
            const TCtImage& m;
        } images[] = {{"amplitude", c.a_ampsumsl}, {"velocity", c.a_velsumsl}};
        for (const auto& im : images)
            for (const Disc& want : ph.discs) {
                const Disc d = disc_near([&](int i, int j) { return im.m(i, j); }, c.panz2, accu, want);
                EXPECT_NEAR(d.x, want.x, accu / 4) << im.name << " disc of " << want.r;
                EXPECT_NEAR(d.y, want.y, accu / 4) << im.name << " disc of " << want.r;
                EXPECT_NEAR(d.r, want.r, accu / 4) << im.name << " disc of " << want.r;
            }
    }
}

// A CT recording whose grid step the step field cannot take (below its 0.1 mm, or with more
// decimals than it shows) is not replayed: the user is told the step, no image claims a grid
// the recording does not have, and no field of the window takes the recording's geometry.
TEST_F(DemoTest, CtReplayOfAStepTheFieldCannotTakeIsRefused)
{
    const struct {
        double accu, length;
        const char* message;
    } cases[] = {
        {0.05, 6.0, "Recording not replayed:\rAccuracy [mm] 0.05 lies outside 0.1 to 5"},
        {5.0001, 40.0, "Recording not replayed:\rAccuracy [mm] 5.0001 lies outside 0.1 to 5"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.accu);
        Phantom ph;
        ph.accu = k.accu;
        ph.length = k.length;
        ph.angle = 45;
        write_phantom(dir.filePath("data/simctmode.qarr"), ph);
        Tf_ct& w = ct_page();
        w.ev_angle->setvalue(90);
        const double before[3] = {w.ev_angle->value(), w.ev_length->value(), w.ev_accu->value()};
        start_ct(w);
        EXPECT_TRUE(shown(QString::fromUtf8(k.message)));
        EXPECT_FALSE(shown(QStringLiteral("CT finished!")));
        EXPECT_EQ(w.ev_angle->value(), before[0]);
        EXPECT_EQ(w.ev_length->value(), before[1]);
        EXPECT_EQ(w.ev_accu->value(), before[2]);
        EXPECT_EQ(ctcalc().startz, -1.0);
    }
}

// The sound field line scan evaluates its shots as the CT does, with the threshold set on
// the CT window: a higher threshold finds the rising edge of every strong pulse later.
TEST_F(DemoTest, LineScanArrivalFollowsTheCtWindowsThreshold)
{
    Tf_sfs& w = *sfs_window();
    std::vector<double> arrival[2];
    const double thresholds[2] = {50, 300}; // mV
    for (int k = 0; k < 2; ++k) {
        fct()->ev_velorange->setvalue(thresholds[k]);
        answers.messages.clear();
        answers.messageAnswers = {mrYes};
        w.startClick(1);
        ASSERT_TRUE(shown(QStringLiteral("Scan finished!")));
        arrival[k] = ctcalc().v_vel;
    }
    ASSERT_EQ(arrival[0].size(), arrival[1].size());
    const auto strongest = std::max_element(ctcalc().v_amp.begin(), ctcalc().v_amp.end()) - ctcalc().v_amp.begin();
    EXPECT_GT(arrival[1][size_t(strongest)], arrival[0][size_t(strongest)]);
}

// The threshold is the field's millivolts divided in double: an envelope sample holding the
// threshold rounded down to a single lies below it, one holding it rounded up reaches it.
TEST_F(DemoTest, ArrivalThresholdIsComparedInDouble)
{
    ct_page();
    int down = 0, up = 0; // thresholds in mV whose single lies below and above them
    for (int mv = 1; mv <= 500 && (down == 0 || up == 0); ++mv) {
        const double t = mv / 1000.0;
        if (double(float(t)) < t)
            down = mv;
        else if (double(float(t)) > t)
            up = mv;
    }
    ASSERT_NE(down, 0);
    ASSERT_NE(up, 0);
    paraset.syncpara.danz = 4;
    xhf = {0.0f, 1.0f, 2.0f, 3.0f};
    for (const auto& [mv, reached] : {std::pair{down, false}, std::pair{up, true}}) {
        fct()->ev_velorange->setvalue(mv);
        const float t = float(mv / 1000.0);
        amp = {0.0f, t, std::nextafter(t, 1.0f), 0.0f};
        float pamp = 0, pvelo = -1;
        EXPECT_EQ(get_schuss(pamp, pvelo), 2.0f) << mv;
        EXPECT_EQ(pamp, amp[2]) << mv;
        EXPECT_EQ(pvelo, reached ? 1.0f : 2.0f) << mv;
    }
}

// Cancelled while the second line is evaluated: that line reaches none of the result files,
// so the raw A-scans (org.ct or org.bin) hold the first line's shots, as amp.ct and vel.ct
// hold the first line.
TEST_F(DemoTest, CtCancelledInALineKeepsTheFilesOfOneRunAlike)
{
    Tf_ct& w = ct_page();
    w.cb_ctresults->SetChecked(true);
    w.cb_showall->SetChecked(true); // the window is kept alive after every shot
    for (const int org : {1, 2}) {
        SCOPED_TRACE(testing::Message() << "raw A-scans " << org);
        w.rg_ctorg->SetItemIndex(org);
        int shots = 0;
        QTimer t;
        QObject::connect(&t, &QTimer::timeout, [&] {
            if (ctcalc().awanz == 1 && ++shots == 20)
                w.b_cancel->Click();
        });
        t.start(0);
        answers.fileAnswers = {{false, QString()}}; // the files stay in the data folder
        start_ct(w);
        t.stop();
        ASSERT_TRUE(shown(QStringLiteral("CT canceled!")));
        ASSERT_GE(shots, 20);
        const int points = ctcalc().panz;
        for (const char* name : {"data/amp.ct", "data/vel.ct"}) {
            QFile f(dir.filePath(name));
            ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << name;
            EXPECT_EQ(f.readAll().count('\n'), 1 + 1) << name;
        }
        QFile f(dir.filePath(org == 1 ? "data/org.ct" : "data/org.bin"));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray b = f.readAll();
        if (org == 1)
            EXPECT_EQ(b.count('\n'), 1 + points);
        else
            EXPECT_EQ(b.size(), (1 + points) * 4 * (paraset.syncpara.danz + 2));
    }
}

// A CT replay whose recording cannot be loaded (empty, or a header that is no number) says so
// once and ends the run; it does not ask again for every line.
TEST_F(DemoTest, ACtRecordingThatCannotBeLoadedEndsTheRunAfterOneMessage)
{
    // Sizes 128 and 64, then the set's header with a NaN angle step (reserve[1]).
    QByteArray nanHeader(8 + 128, '\0');
    const float head[2] = {128.0f, 64.0f}, nan = std::nanf("");
    std::memcpy(nanHeader.data(), head, sizeof head);
    std::memcpy(nanHeader.data() + 8 + 80, &nan, 4);
    for (const QByteArray& bytes : {QByteArray(), nanHeader}) {
        const QString file = dir.filePath("data/simctmode.qarr");
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        f.close();
        Tf_ct& w = ct_page();
        start_ct(w);
        const auto failures =
            std::count_if(answers.messages.begin(), answers.messages.end(), [](const MessageRequest& r) {
                return r.text.startsWith(QStringLiteral("unable to load ")) &&
                       r.text.endsWith(QStringLiteral("\rsimulation finished !"));
            });
        EXPECT_EQ(failures, 1) << bytes.size();
        EXPECT_TRUE(shown(QStringLiteral("CT canceled!"))) << bytes.size();
    }
}

// CT results to a data folder that takes no more bytes: each results file that fails is named
// once, and the run still ends as finished.
TEST_F(DemoTest, CtResultsThatCannotBeWrittenAreReported)
{
    Tf_ct& w = ct_page();
    w.cb_ctresults->SetChecked(true);
    {
        filetest::FileSizeLimit full(8);
        start_ct(w);
    }
    EXPECT_TRUE(shown(QStringLiteral("CT finished!")));
    for (const char* name : {"data/amp.ct", "data/vel.ct"}) {
        const QString text = "Error writing " + QDir::toNativeSeparators(dir.filePath(name)) +
                             "\rThe CT results are not saved further in this file.";
        EXPECT_EQ(std::count_if(answers.messages.begin(), answers.messages.end(),
                                [&](const MessageRequest& r) { return r.text == text; }),
                  1)
            << name;
    }
}

} // namespace
