// The simulation recordings that the build generates, replayed through the program's own CT and
// sound field runs as a user starts them without a device: the images and curves put the
// scanned object where the recording has it.
#include "app_fixture.h"
#include "file_test_util.h"
#include "trebo_arr.h"
#include "u_ctcalc.h"
#include "u_dias.h"
#include "u_xyz.h"
#include "u_sfsmessen.h"
#include "uf_ct.h"
#include "uf_sfs.h"

#include <QDir>
#include <QFile>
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
template <class Value>
Disc find_disc(const Value& v, int32_t panz2, double accu)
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

class DemoTest : public AppFixture {
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        for (const char* n : {"simamode.qarr", "simctmode.qarr", "simlinescan.qarr", "simanglescan.qarr"}) {
            const QString src = QStringLiteral(QX_BIN_DIR "/data/") + QLatin1String(n);
            ASSERT_TRUE(QFile::copy(src, dir.filePath(QStringLiteral("data/") + QLatin1String(n)))) << n;
        }
        register_ct_module();
        register_sfs_module();
        koenner = true;
        answers.messageAnswers = {mrNo, mrNo}; // no device: continue in simulation
        qx::create<Tf_main>(nullptr);
        ASSERT_NE(f_main, nullptr);
        answers.messages.clear();
        answers.messageAnswers.clear();
    }
    bool shown(const QString& text) const
    {
        return std::any_of(answers.messages.begin(), answers.messages.end(),
                           [&](const MessageRequest& r) { return r.text == text; });
    }
};

TEST_F(DemoTest, CtReplayShowsTheDiscWhereItIs)
{
    f_main->bsw_ctmode->SetDown(true);
    f_main->modeshow(f_main->bsw_ctmode);
    Tf_ct& w = *fct();
    answers.messageAnswers = {mrYes};
    w.b_startClick(&w);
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
        f_main->bsw_ctmode->SetDown(true);
        f_main->modeshow(f_main->bsw_ctmode);
        Tf_ct& w = *fct();
        answers.messages.clear();
        answers.messageAnswers = {mrYes};
        w.b_startClick(&w);
        const auto failures = std::count_if(answers.messages.begin(), answers.messages.end(), [](const MessageRequest& r) {
            return r.text.startsWith(QStringLiteral("unable to load ")) && r.text.endsWith(QStringLiteral("\rsimulation finished !"));
        });
        EXPECT_EQ(failures, 1) << bytes.size();
        EXPECT_TRUE(shown(QStringLiteral("CT canceled!"))) << bytes.size();
    }
}

// CT results to a data folder that takes no more bytes: each results file that fails is named
// once, and the run still ends as finished.
TEST_F(DemoTest, CtResultsThatCannotBeWrittenAreReported)
{
    f_main->bsw_ctmode->SetDown(true);
    f_main->modeshow(f_main->bsw_ctmode);
    Tf_ct& w = *fct();
    w.cb_ctresults->SetChecked(true);
    answers.messageAnswers = {mrYes};
    {
        filetest::FileSizeLimit full(8);
        w.b_startClick(&w);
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
