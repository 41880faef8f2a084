// Sound field scans: sweep geometry and the helpers of the procedures, the window's tank-length
// check and line grid, and whole runs replayed from recorded scan files (line scan, a series
// of angle sweeps with the field image, last-angle.dat, the raw scan file, cancel). The whole
// program starts against a temporary program folder, without devices, on a fake clock.
#include "app_fixture.h"
#include "replay_file.h"
#include "online_ascan.h"
#include "scanner_trigger.h"
#include "k_trebo.h"
#include "k_xyz.h"
#include "qx_application.h"
#include "qx_clock.h"
#include "qx_dialogs.h"
#include "qx_ftdi_echoscope.h"
#include "qx_ftdi_emu.h"
#include "qx_ftdi_emu_scanner.h"
#include "trebo_arr.h"
#include "u_ctcalc.h"
#include "u_ctshot.h"
#include "u_dias.h"
#include "u_messen.h"
#include "u_sfsmessen.h"
#include "uf_ct.h"
#include "uf_def.h"
#include "u_trebowin.h"
#include "uf_main.h"
#include "uf_sfs.h"
#include "vq_format.h"
#include "vq_persist.h"
#include "vq_reg.h"
#include "vqtools.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <numbers>

using namespace qx;

namespace {

constexpr int kDanz = 200;

struct Geometry {
    float length = 80, accul = 0.5f, lineoffset = 10, width = 10, accuw = 1, anganz = 1, anglelength = 0, angdl = 0,
          direction = 1;
};

// A recorded scan: one row per shot, HF a 3 MHz burst at sample `at` of the amplitude given;
// the header's ring length `spl` (0: the number of rows).
void write_scan(const QString& name, const Geometry& g, int rows, const std::function<float(int)>& ampl, int at = 100,
                int spl = 0)
{
    ReplayFile f(name, {.danz = kDanz, .spl = float(spl > 0 ? spl : rows), .prt = 1000});
    auto& a = f.p.headarr;
    const float res[] = {g.length, g.accul,       g.lineoffset, g.width,    g.accuw,
                         g.anganz, g.anglelength, g.angdl,      g.direction};
    for (int i = 0; i < 9; ++i)
        a.reserve[i + 1] = res[i];
    f.slot(2).assign(kDanz, -0.5f);
    for (int k = 0; k < rows; ++k) {
        const float A = ampl(k);
        for (int i = 0; i < kDanz; ++i) {
            const double t = i - at;
            f.slot(1)[size_t(i)] =
                float(A * std::exp(-t * t / 200.0) * std::cos(2 * std::numbers::pi * 3.0 / 50.0 * t));
        }
        ASSERT_TRUE(f.write(float(k)));
    }
}

class SfsTest : public AppFixture {
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        answers.messageAnswers = {mrNo}; // no device: continue in simulation
        write_scan(data("simamode.qarr"), Geometry{}, 20, [](int) { return 0.1f; });
        register_sfs_module();
        koenner = true;
        qx::create<Tf_main>(nullptr);
        ASSERT_NE(f_main, nullptr);
        w = sfs_window();
        ASSERT_NE(w, nullptr);
        answers.messages.clear();
    }
    QString data(const char* n) const { return dir.filePath(QStringLiteral("data/") + n); }
    // Starts a scan and answers "Start Scans?" with Yes; returns the messages shown.
    std::vector<MessageRequest> run(uint8_t was)
    {
        answers.messages.clear();
        answers.messageAnswers = {mrYes};
        w->startClick(was);
        return answers.messages;
    }
    static bool shown(const std::vector<MessageRequest>& m, const QString& text)
    {
        for (const auto& r : m)
            if (r.text == text)
                return true;
        return false;
    }
    // The emulated scanner connected and opened.
    void attach_scanner()
    {
        sc.attach(emu.addDevice("VQCT0001", "VQCT scanner"));
        ASSERT_TRUE(xyz->openstr("VQCT")) << xyz->errtxt(xyz->get_err());
    }
    // The echoscope replays its file (measuring started and stopped once), lines placed by
    // trigger count as a run on the scanner's triggers places them.
    void replay_on_triggers()
    {
        f_main->bsw_measure->SetDown(true);
        f_main->bsw_measureClick(f_main);
        f_main->bsw_measure->SetDown(false);
        f_main->bsw_measureClick(f_main);
        trebo->Tarr->scan_mode = true;
    }
    // A series of `sweeps` 10 mm wide from 10 mm radius on the emulated scanner, the echoscope
    // replaying a recording of 600 even shots.
    void sweeps_on_the_scanner(int sweeps)
    {
        attach_scanner();
        write_scan(data("simanglescan.qarr"), Geometry{}, 600, [](int) { return 0.4f; });
        replay_on_triggers();
        w->ev_width->setvalue(10);
        w->ev_accuw->setvalue(1);
        w->ev_lineoffset->setvalue(10);
        w->ev_anganz->setvalue(sweeps);
        w->rg_direction->SetItemIndex(1);
    }

    ftdi::EmuScanner sc; // outlives the program's scanner object
    Tf_sfs* w = nullptr;
};

TEST(SfsGeometry, SweepOfTheDocumentedExample)
{
    int32_t n = 0, trigsw = 0;
    float dw = 0;
    get_wparams_f(50, 0.5f, 10, 0.1125, n, trigsw, dw);
    EXPECT_EQ(trigsw, 6);
    EXPECT_NEAR(dw, 0.675f, 1e-5);
    EXPECT_EQ(n, 104); // 105 shots, +-35.1°
    // A wide radius: the half sweep follows the width, never below one motor step per shot.
    get_wparams_f(10, 5, 1000, 0.1125, n, trigsw, dw);
    EXPECT_EQ(trigsw, 3);
    EXPECT_GE(n * dw / 2, std::atan(5.0 / 1000) * 180 / std::numbers::pi);
    // No resolution: nothing to sweep.
    get_wparams_f(50, 0.5f, 10, 0.0, n, trigsw, dw);
    EXPECT_EQ(n, 0);
}

TEST(SfsGeometry, TimeWindowRotationSpeedAndGapFilling)
{
    const struct {
        float radius;
        double begin, end;
    } tw[] = {{30, 10, 30}, {5, 3, 13}};
    for (const auto& c : tw) {
        double b = 0, e = 0;
        sfs_timewindow(c.radius, 1480, b, e);
        EXPECT_EQ(b, c.begin) << c.radius;
        EXPECT_EQ(e, c.end) << c.radius;
    }
    EXPECT_EQ(sfs_wspeed(10), 1);
    EXPECT_EQ(sfs_wspeed(100), 8);
    EXPECT_EQ(sfs_wspeed(60), 5);

    // 50 mm at 0.5 mm: 101 columns; x / 0.5 + 50.5 rounded with halves to even, the edges at
    // -25 and +25 mm.
    const struct {
        double x;
        int32_t column;
    } columns[] = {{0, 50},   {0.1, 51}, {-0.5, 50}, {0.5, 52},  {0.2, 51},
                   {25, 100}, {-25, 0},  {25.2, -1}, {25.5, -1}, {-26, -1}};
    for (const auto& c : columns)
        EXPECT_EQ(sfs_column(c.x, 0.5, 101), c.column) << c.x;

    std::vector<float> row = {0, 0, 0.5f, 0, 0, 0.7f, 0};
    sfs_fill_gaps(row);
    EXPECT_EQ(row, (std::vector<float>{0, 0, 0.5f, 0.5f, 0.5f, 0.7f, 0.7f}));
}

TEST_F(SfsTest, TankLengthCheck)
{
    const struct {
        double offset, depth, anz;
        double depth_after, angdl_after;
        bool message;
    } cases[] = {
        {300, 150, 1, 100, 0, true},
        {10, 60, 3, 60, 20, false},
        {10, 60, 1, 60, 0, false},
    };
    for (const auto& c : cases) {
        answers.messages.clear();
        w->inchange_length = true;
        w->ev_lineoffset->setvalue(c.offset);
        w->ev_anglelength->setvalue(c.depth);
        w->ev_anganz->setvalue(c.anz);
        w->inchange_length = false;
        w->check_beckenlength(w);
        EXPECT_EQ(w->ev_anglelength->value(), c.depth_after) << c.offset;
        EXPECT_NEAR(w->ev_angdl->value(), c.angdl_after, 1e-9) << c.offset;
        EXPECT_EQ(w->anglescanlength, float(c.offset + c.depth_after));
        ASSERT_EQ(answers.messages.size(), c.message ? 1u : 0u) << c.offset;
        if (c.message) {
            EXPECT_EQ(answers.messages[0].text, "Selected parameters are too large,\rthe maximum length is 400mm\r"
                                                "(keep in mind the line offset)\rParameter was adapted");
        }
    }
    // Editing a field runs the check.
    w->ev_anglelength->setvalue(60);
    w->ev_anganz->setvalue(4);
    EXPECT_EQ(w->ev_angdl->value(), 15);
}

TEST_F(SfsTest, LineGridCentredAndFromTheStart)
{
    auto& c = ctcalc();
    w->ev_accul->setvalue(0.5);
    w->ev_length->setvalue(80);
    w->cb_centerl->SetChecked(true);
    ASSERT_EQ(c.panz, 161);
    EXPECT_EQ(c.v_x.front(), -40);
    EXPECT_EQ(c.v_x[80], 0);
    EXPECT_EQ(c.v_x.back(), 40);
    EXPECT_EQ(sfs_state().xoff, -40.0f);
    EXPECT_EQ(w->ev_length->value(), 80);

    w->cb_centerl->SetChecked(false);
    ASSERT_EQ(c.panz, 161);
    EXPECT_EQ(c.v_x.front(), 0);
    EXPECT_EQ(c.v_x.back(), 80);
    EXPECT_EQ(sfs_state().xoff, 0.0f);
    // The length snaps to the grid.
    w->ev_length->setvalue(81.2);
    EXPECT_GT(c.panz, 161);
    EXPECT_EQ(w->ev_length->value(), (c.panz - 1) * 0.5);
}

TEST_F(SfsTest, LineScanReplayGivesTheProfileAndWritesTheRawFile)
{
    Geometry g;
    g.length = 40;
    g.accul = 0.5f;
    g.direction = 1; // Right
    auto profile = [](int k) { return float(0.2 + 0.6 * std::exp(-std::pow((k - 40) / 15.0, 2))); };
    write_scan(data("simlinescan.qarr"), g, 81, profile);
    w->ev_length->setvalue(80); // replaced by the recording
    w->cb_sfsrawsave->SetChecked(true);

    const auto msgs = run(1);
    EXPECT_TRUE(shown(msgs, "Scan finished!"));
    ASSERT_FALSE(msgs.empty());
    EXPECT_TRUE(msgs[0].text.contains("Program can start in simulation mode !"));
    EXPECT_TRUE(msgs[0].text.endsWith("Start Scans?"));

    auto& c = ctcalc();
    ASSERT_EQ(c.panz, 81);
    EXPECT_EQ(w->ev_length->value(), 40);
    EXPECT_EQ(c.v_x.back(), 40);
    EXPECT_NEAR(c.v_amp[40], profile(40), 0.08);
    EXPECT_NEAR(c.v_amp[5], profile(5), 0.08);
    EXPECT_GT(c.v_amp[40], c.v_amp[10] + 0.3);
    // Arrival time: the rising edge before the peak at 2 µs.
    EXPECT_GT(c.v_vel[40], 1.5);
    EXPECT_LT(c.v_vel[40], 2.0);
    const TSLScope& s3 = *w->fr_dia3->Scope;
    EXPECT_EQ(s3.Channels[0].Data.Count(), 81);
    EXPECT_EQ(c.startz, -1.0);
    EXPECT_FALSE(quiet);

    // The raw rows carry the scan position.
    const QString raw = QFileInfo(trebo->Tarr->rawdat).dir().filePath("last_linescan.qarr");
    ASSERT_TRUE(QFile::exists(raw));
    TRorerurr rr;
    r_paraset p;
    rr.paraset2zero(&p);
    rr.simdat = raw;
    ASSERT_TRUE(rr.load_head(&p));
    EXPECT_EQ(p.headarr.reserve[1], 40.0f);
    EXPECT_EQ(p.headarr.reserve[9], 1.0f);
    EXPECT_GT(rr.load_zeile(&p), 0);
    EXPECT_EQ(p.rzeile.headrow.reserve[2], 0.0f);
    EXPECT_GT(rr.load_zeile(&p), 0);
    EXPECT_EQ(p.rzeile.headrow.reserve[2], 0.5f);
    rr.close_files();
    // The window is restored.
    EXPECT_EQ(w->b_startls->Width(), 100);
    EXPECT_EQ(w->b_cancel->Width(), 0);
    EXPECT_NE(trebo->Tarr->simdat, simdat_linescan); // the replay file of the mode again
}

// A replayed line whose grid the simulated scanner's motor step does not divide (20.4 mm at
// 0.2 mm, 103 points), or whose step has more decimals than the step field shows (20.5 mm at
// 0.25 mm, 83 points), keeps every row at its own grid point in either direction: the beam's
// axis at 18 mm, where a placement by the motor step would have run one row behind.
TEST_F(SfsTest, LineScanReplayKeepsEveryRowAtItsPointOnAnyGrid)
{
    const struct {
        float length, accul, direction;
        int points, row; // the recorded row that crossed the beam's axis
    } cases[] = {
        // Right: row k at point k; Left: at point points - 1 - k.
        {20.4f, 0.2f, 1, 103, 90},
        {20.4f, 0.2f, 0, 103, 12},
        {20.5f, 0.25f, 1, 83, 72},
        {20.5f, 0.25f, 0, 83, 10},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << "step " << k.accul << " direction " << k.direction);
        Geometry g;
        g.length = k.length;
        g.accul = k.accul;
        g.direction = k.direction;
        write_scan(data("simlinescan.qarr"), g, k.points, [&](int row) { return row == k.row ? 0.8f : 0.2f; });
        w->cb_centerl->SetChecked(false);
        EXPECT_TRUE(shown(run(1), "Scan finished!"));
        auto& c = ctcalc();
        ASSERT_EQ(c.panz, k.points);
        EXPECT_FLOAT_EQ(float(w->ev_accul->value()), k.accul);
        const auto peak = std::max_element(c.v_amp.begin(), c.v_amp.end()) - c.v_amp.begin();
        EXPECT_NEAR(c.v_x[size_t(peak)], 18.0, 1e-4);
        EXPECT_EQ(std::count_if(c.v_amp.begin(), c.v_amp.end(), [](double a) { return a > 0.5; }), 1);
    }
}

// A recording whose line step the step field cannot take (below its 0.1 mm, or with more
// decimals than a step is given in) is not replayed: the user is told which step, and no
// curve claims a grid the recording does not have.
TEST_F(SfsTest, LineScanReplayOfAStepTheFieldCannotTakeIsRefused)
{
    const struct {
        float accul;
        const char* named;
    } cases[] = {{0.05f, "0.05"}, {0.12345f, "0.12345"}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.named);
        Geometry g;
        g.length = 10;
        g.accul = k.accul;
        write_scan(data("simlinescan.qarr"), g, 20, [](int) { return 0.5f; });
        const auto m = run(1);
        ASSERT_FALSE(m.empty());
        EXPECT_FALSE(shown(m, "Scan finished!"));
        const bool named = std::any_of(m.begin(), m.end(), [&](const MessageRequest& r) {
            return r.text.startsWith("Recording not replayed:\r") && r.text.contains(k.named);
        });
        EXPECT_TRUE(named) << m.front().text.toStdString();
        EXPECT_TRUE(std::all_of(ctcalc().v_amp.begin(), ctcalc().v_amp.end(), [](double a) { return a == 0; }));
    }
}

// Sweeps of 60 mm at radius 10, 30, ... mm (20 mm apart), 10 mm wide in 1 mm steps.
static Geometry angle_series(int sweeps)
{
    Geometry g;
    g.width = 10;
    g.accuw = 1;
    g.lineoffset = 10;
    g.anganz = sweeps;
    g.anglelength = 60;
    g.angdl = 20;
    g.direction = 1;
    return g;
}

TEST_F(SfsTest, AngleSeriesBuildsTheFieldImageAndTheAngleFile)
{
    const Geometry g = angle_series(3);
    // The sweeps as the program will compute them, recorded one after the other.
    w->ev_width->setvalue(g.width);
    w->ev_accuw->setvalue(g.accuw);
    std::vector<int> shots;
    int total = 0;
    for (float radius : {10.0f, 30.0f, 50.0f}) {
        int32_t n = 0, trigsw = 0;
        float dw = 0;
        get_wparams(radius, n, trigsw, dw);
        ASSERT_GT(n, 2);
        shots.push_back(n + 1);
        total += n + 1;
    }
    // Amplitude strongest in the middle of each sweep, weaker with distance.
    std::vector<float> amps;
    for (size_t s = 0; s < shots.size(); ++s)
        for (int i = 0; i < shots[s]; ++i) {
            const double u = (i - (shots[s] - 1) / 2.0) / shots[s];
            amps.push_back(float((0.8 - 0.2 * s) * std::exp(-u * u * 8)));
        }
    write_scan(data("simanglescan.qarr"), g, total, [&](int k) { return amps[size_t(k)]; });
    w->cb_angledat->SetChecked(true);
    const double begin = f_main->ev_beginms->value();

    const auto msgs = run(2);
    EXPECT_TRUE(shown(msgs, "Scan finished!"));
    EXPECT_FALSE(w->cb_angledat->Checked()); // switched off after the series

    // Rows: empty, radius 1..9 zeros, sweep 1, 11..29 copies, sweep 2, 31..49, sweep 3,
    // 51..69 copies of the third, closing zero row.
    const TSLWaterfall& img = *w->fr_2dia->wscope;
    ASSERT_EQ(img.LineCount(), 1 + 9 + 1 + 19 + 1 + 19 + 1 + 19 + 1);
    const int colanz = sfs_state().colanz;
    EXPECT_EQ(colanz, 11);
    EXPECT_EQ(img.LineLength(0), colanz);
    const auto row_max = [&](int j) {
        float m = 0;
        for (int i = 0; i < colanz; ++i)
            m = std::max(m, img.Value(j, i));
        return m;
    };
    EXPECT_EQ(row_max(0), 0.0f);
    EXPECT_EQ(row_max(9), 0.0f);
    EXPECT_NEAR(row_max(10), 0.8f, 0.1); // first sweep at radius 10
    EXPECT_EQ(row_max(11), row_max(10)); // repeated
    EXPECT_NEAR(row_max(30), 0.6f, 0.1); // second sweep
    EXPECT_NEAR(row_max(50), 0.4f, 0.1); // third sweep
    EXPECT_EQ(row_max(69), row_max(50));
    EXPECT_EQ(row_max(70), 0.0f);
    EXPECT_EQ(img.XAxis.SampleCount, 71);

    // One channel per sweep, named by its radius.
    const TSLScope& s3 = *w->fr_dia3->Scope;
    EXPECT_EQ(w->chnr, 3);
    EXPECT_EQ(s3.Channels[0].Name, "R= 10mm");
    EXPECT_EQ(s3.Channels[2].Name, "R= 50mm");
    EXPECT_EQ(s3.Channels[1].Data.Count(), shots[1]);
    EXPECT_NEAR(sfs_state().sweep_angle[0], 0.0f, 3.0f); // strongest shot in the middle

    // last-angle.dat: Latin-1, TAB columns, CR LF, one line per shot.
    QFile f(data("last-angle.dat"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    EXPECT_TRUE(bytes.startsWith(QByteArray("rad [mm]\tangle [\xB0] \tamp\tvel\r\n")));
    const QList<QByteArray> lines = bytes.split('\n');
    EXPECT_EQ(lines.size(), 1 + total + 1); // header, shots, empty tail
    const QList<QByteArray> first = lines[1].trimmed().split('\t');
    ASSERT_EQ(first.size(), 4);
    EXPECT_EQ(first[0], "10.0");
    EXPECT_TRUE(first[1].startsWith("-")) << first[1].constData(); // the sweep starts at -sweep/2
    EXPECT_EQ(first[2].size(), 5);                                 // 3 decimals
    // The range start is back as before (raised to 3 µs during the series); its end follows
    // the replay file of the mode once measuring restarts.
    EXPECT_EQ(f_main->ev_beginms->value(), begin);

    // A line scan afterwards shows its own curve under its own name; the sweeps' curves go.
    write_scan(data("simlinescan.qarr"), Geometry{}, 161, [](int) { return 0.3f; });
    EXPECT_TRUE(shown(run(1), "Scan finished!"));
    EXPECT_EQ(QString(s3.Channels[0].Name), "Amplitude");
    EXPECT_EQ(s3.Channels[0].Data.Count(), 161);
    for (int i = 1; i < s3.Channels.Count(); ++i) {
        EXPECT_FALSE(QString(s3.Channels[i].Name).startsWith("R=")) << i;
        EXPECT_FALSE(s3.Channels[i].Visible) << i;
    }
}

// An angle file that cannot be written is named at once, and the series still runs whole.
TEST_F(SfsTest, AnAngleFileThatCannotBeWrittenIsNamedAndTheSeriesGoesOn)
{
    const Geometry g = angle_series(1);
    w->ev_width->setvalue(g.width);
    w->ev_accuw->setvalue(g.accuw);
    int32_t n = 0, trigsw = 0;
    float dw = 0;
    get_wparams(10.0f, n, trigsw, dw);
    write_scan(data("simanglescan.qarr"), g, n + 1, [](int) { return 0.5f; });
    ASSERT_TRUE(QDir().mkpath(data("last-angle.dat"))); // a folder where the file would go
    w->cb_angledat->SetChecked(true);

    const auto msgs = run(2);
    EXPECT_TRUE(shown(msgs, "Scan finished!"));
    const bool named = std::any_of(msgs.begin(), msgs.end(), [&](const MessageRequest& r) {
        return r.text.startsWith("Error writing " + data("last-angle.dat") + "\r") &&
               r.text.contains("goes on without this file");
    });
    EXPECT_TRUE(named);
    EXPECT_TRUE(QFileInfo(data("last-angle.dat")).isDir()); // nothing put in its place
}

// A sweep with more shots than the line grid has points keeps every shot in its order (the
// recording carries the ring length of its line grid, as a run writes it).
TEST_F(SfsTest, AngleSweepLongerThanTheLineGridKeepsEveryShot)
{
    Geometry g;
    g.length = 5; // 11 grid points
    g.width = 50;
    g.accuw = 0.5f;
    w->ev_width->setvalue(g.width);
    w->ev_accuw->setvalue(g.accuw);
    int32_t n = 0, trigsw = 0;
    float dw = 0;
    get_wparams(g.lineoffset, n, trigsw, dw);
    ASSERT_GT(n + 1, 100);
    const auto amp = [](int k) { return 0.1f + 0.005f * float(k); };
    write_scan(data("simanglescan.qarr"), g, n + 1, amp, 100, 11);

    const auto msgs = run(2);
    EXPECT_TRUE(shown(msgs, "Scan finished!"));
    const TSLScope& s3 = *w->fr_dia3->Scope;
    ASSERT_EQ(s3.Channels[0].Data.Count(), n + 1);
    const float* y = s3.Channels[0].Data.YData();
    for (int k = 0; k <= n; ++k) // a shot apart differs by 0.005
        EXPECT_NEAR(y[k], amp(k), 0.002) << k;
}

// A line scan whose move ends early ends with the run's message: at an end switch the user is
// asked whether to repeat the line (No: the part of the line measured is evaluated) and both
// name the end switch as the cause; a scanner that stops answering and a cancel end the scan.
TEST_F(SfsTest, LineScanEndingEarlyReportsWhy)
{
    const struct {
        const char* name;
        std::function<void()> fault;
        const char* message;
        bool evaluated;
        const char* question = nullptr; // asked before the run's message, answered No
    } cases[] = {
        {"end switch",
         [this] {
             const int64_t m = std::llround(4e6 / xyz->axis[1].mindist);
             sc.axes[0].minPos = -m;
             sc.axes[0].maxPos = m;
         },
         "12: endswitch while measuring\r(end position reached)", true,
         "Error moving position\rend position reached\rRepeat this scan?"},
        {"silent scanner", [this] { sc.silentBytes = -1; }, "11: error start moving", false},
        {"cancel", [this] { QTimer::singleShot(0, [this] { w->b_cancelClick(w); }); }, "100: Scan canceled", false},
    };
    attach_scanner();
    Geometry g;
    g.length = 10;
    write_scan(data("simlinescan.qarr"), g, 40, [](int k) { return 0.3f + 0.01f * float(k); });
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        sc.silentBytes = 0;
        sc.axes[0] = ftdi::EmuScanner::Axis{};
        sc.axes[2] = ftdi::EmuScanner::Axis{};
        xyz->set_zero();
        replay_on_triggers();
        w->ev_accul->setvalue(0.5);
        w->ev_length->setvalue(10);
        w->rg_direction->SetItemIndex(1);
        answers.messages.clear();
        answers.messageAnswers = {mrNo, mrNo};
        bool in = false;
        sc.onCommand = [&](uint8_t) {
            if (!in && sc.moving() && sc.triggerOn && std::abs(sc.axes[0].pos) * xyz->axis[1].mindist > 2000000) {
                in = true;
                k.fault();
            }
        };
        sfs_messen(false, 1);
        sc.onCommand = nullptr;
        EXPECT_TRUE(in);
        ASSERT_FALSE(answers.messages.empty());
        EXPECT_TRUE(answers.messages.back().text.startsWith(QString::fromUtf8(k.message)))
            << answers.messages.back().text.toStdString();
        if (k.question) {
            ASSERT_EQ(answers.messages.size(), 2u);
            EXPECT_EQ(answers.messages[0].text, QString::fromUtf8(k.question));
            EXPECT_EQ(answers.messages[0].buttons, mbYesNoCancel);
            EXPECT_EQ(answers.messages[1].text, QString::fromUtf8(k.message));
        }
        EXPECT_EQ(ctcalc().v_amp[2] > 0.25, k.evaluated) << ctcalc().v_amp[2];
        EXPECT_EQ(ctcalc().startz, -1.0);
        if (sc.silentBytes == 0) {
            EXPECT_FALSE(sc.moving());
            EXPECT_EQ(xyz->aktpos(), int3arr{});
        }
    }
}

// While the scanner moves to the line's start (20 mm away) the window stays alive: the event
// loop runs during the move; a Cancel there stops the scanner at once and ends the run; an end
// switch that stops the move is reported at once.
TEST_F(SfsTest, TheWindowStaysAliveWhileTheScannerMovesToTheStart)
{
    // Messages with the fake time they were shown at.
    struct Timed : ScriptedResponder {
        FakeClock* clock = nullptr;
        std::vector<int64_t> at;
        int message(const MessageRequest& r) override
        {
            at.push_back(clock->peek());
            return ScriptedResponder::message(r);
        }
    };
    attach_scanner();
    Geometry g;
    g.length = 40;
    write_scan(data("simlinescan.qarr"), g, 81, [](int) { return 0.5f; });
    const int64_t start = std::llround(20e6 / xyz->axis[1].mindist); // steps to the start
    const struct {
        const char* name;
        bool cancel;
        int64_t endswitch; // steps to an end switch on the way (0: none)
        const char* message;
    } cases[] = {
        {"cancel", true, 0, "100: Scan canceled"},
        {"end switch", false, start / 3, "1: error moving to start position"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        sc.axes[0] = ftdi::EmuScanner::Axis{};
        if (k.endswitch)
            sc.axes[0].maxPos = k.endswitch; // the line's start lies in the controller's + direction
        xyz->set_zero();
        replay_on_triggers();
        w->cb_centerl->SetChecked(true);
        w->ev_accul->setvalue(0.5);
        w->ev_length->setvalue(40);
        w->rg_direction->SetItemIndex(1);
        Timed shown;
        shown.clock = &fake;
        shown.messageAnswers = {mrNo, mrNo};
        // The event loop's turns while the scanner moves towards the start, before the line, and
        // while it returns, after the run's message.
        int turns = 0, returning = 0;
        int64_t farthest = 0, stopped = -1;
        bool line = false, done = false;
        std::function<void()> probe = [&] {
            if (done)
                return;
            line = line || sc.triggerOn;
            if (sc.moving() && !shown.messages.empty())
                ++returning;
            else if (sc.moving() && !line) {
                ++turns;
                if (k.cancel && turns == 20)
                    w->b_cancelClick(w);
            }
            QMetaObject::invokeMethod(QCoreApplication::instance(), probe, Qt::QueuedConnection);
        };
        sc.onCommand = [&](uint8_t) {
            farthest = std::max(farthest, sc.axes[0].pos);
            if (stopped < 0 && k.endswitch && sc.axes[0].pos >= k.endswitch)
                stopped = fake.peek();
        };
        probe();
        {
            ScopedResponder use{&shown};
            sfs_messen(false, 1);
        }
        done = true;
        sc.onCommand = nullptr;
        processMessages();

        EXPECT_GE(turns, 20);
        EXPECT_GT(returning, 0);
        EXPECT_FALSE(line) << "the line ran";
        ASSERT_FALSE(shown.messages.empty());
        EXPECT_TRUE(shown.messages.back().text.startsWith(QString::fromUtf8(k.message)))
            << shown.messages.back().text.toStdString();
        EXPECT_LT(farthest, k.endswitch ? k.endswitch + 1 : start / 2) << "steps towards the start";
        if (k.endswitch) {
            // Reported within a second (fake time) of the move's stop at the switch.
            ASSERT_GE(stopped, 0);
            EXPECT_LT(shown.at.back() - stopped, 1'000'000);
        }
        EXPECT_FALSE(sc.moving());
        EXPECT_EQ(sc.axes[0].pos, 0);
        EXPECT_EQ(xyz->aktpos(), int3arr{});
    }
}

// Two sweeps on the emulated scanner: each turns to its start angle and sweeps through 0°, X
// steps out by the radius step between them, and rotation and X return to the origin.
TEST_F(SfsTest, AngleSweepsMoveTheEmulatedScanner)
{
    sweeps_on_the_scanner(2);
    w->ev_anglelength->setvalue(20);
    ASSERT_EQ(w->ev_angdl->value(), 10);
    w->rg_direction->SetItemIndex(1);
    answers.messages.clear();
    answers.messageAnswers = {mrNo, mrNo, mrNo};

    sfs_messen(false, 2);

    ASSERT_FALSE(answers.messages.empty());
    EXPECT_EQ(answers.messages.back().text, "Scan finished!");
    EXPECT_EQ(w->chnr, 2);
    EXPECT_EQ(w->fr_2dia->wscope->LineCount(), 1 + 9 + 1 + 9 + 1 + 9 + 1);
    EXPECT_EQ(sfs_state().sweep_radius, (std::vector<float>{10, 20}));
    EXPECT_FALSE(sc.moving());
    EXPECT_FALSE(sc.triggerOn);
    EXPECT_EQ(sc.axes[0].pos, 0);
    EXPECT_EQ(sc.axes[2].pos, 0);
    EXPECT_EQ(xyz->aktpos(), int3arr{});
}

// A sweep the scanner refuses to start, its trigger output already on: the run ends with the
// start error, the trigger output off and the scanner back at the origin.
TEST_F(SfsTest, AngleSweepThatDoesNotStartSwitchesTheTriggerOutputOff)
{
    sweeps_on_the_scanner(1);
    // Rotation starts (codes 5 and 6) are refused while the trigger output is on.
    sc.onCommand = [this](uint8_t code) {
        if (code == 36)
            sc.refuse = {5, 6};
        else if (code == 37)
            sc.refuse.clear();
    };
    answers.messages.clear();
    answers.messageAnswers = {mrNo, mrNo};

    sfs_messen(false, 2);
    sc.onCommand = nullptr;

    ASSERT_GE(answers.messages.size(), 2u);
    EXPECT_TRUE(answers.messages.front().text.startsWith("Error moving position\r"))
        << answers.messages.front().text.toStdString();
    EXPECT_TRUE(answers.messages.back().text.startsWith("11: error start moving"))
        << answers.messages.back().text.toStdString();
    EXPECT_FALSE(sc.triggerOn);
    EXPECT_FALSE(sc.moving());
    EXPECT_EQ(xyz->aktpos(), int3arr{});
}

TEST_F(SfsTest, CancelEndsTheRunWithItsCode)
{
    Geometry g;
    g.length = 20;
    write_scan(data("simlinescan.qarr"), g, 41, [](int) { return 0.5f; });
    int calls = 0;
    sfs_hooks.get_schuss = [&](float& a, float& v) {
        if (++calls == 3)
            w->b_cancelClick(w);
        return get_schuss(a, v);
    };
    const auto msgs = run(1);
    // A cancel overrides every other code; the scanner's error text may follow.
    ASSERT_GE(msgs.size(), 2u);
    EXPECT_TRUE(msgs[1].text.startsWith("100: Scan canceled")) << msgs[1].text.toStdString();
    EXPECT_EQ(sfs_err(), sfserr_canceled);
    EXPECT_EQ(ctcalc().startz, -1.0);

    // No at the start dialog: nothing runs.
    answers.messages.clear();
    answers.messageAnswers = {mrNo};
    calls = 0;
    w->startClick(1);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(w->b_startls->Width(), 100);
}

} // namespace

namespace {

// The emulated echoscope and scanner are connected; the scanner's trigger drives the echoscope.
class SfsDeviceTest : public AppFixture {
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        echo.install(emu);
        sc.attach(emu.addDevice("VQCT0001", "VQCT scanner"));
        fake.setAutoStep(200);
        register_ct_module(); // its scanner check serves the sound field page too
        register_sfs_module();
        koenner = true;
        qx::create<Tf_main>(nullptr);
        ASSERT_NE(f_main, nullptr);
        f_main->e_usbini__scanner->SetText(QStringLiteral("VQCT"));
        ASSERT_TRUE(xyz->openstr("VQCT")) << xyz->errtxt(xyz->get_err());
        w = sfs_window();
        ASSERT_NE(w, nullptr);
        answers.messages.clear();
        answers.messageAnswers.clear();
    }
    ftdi::EmuEchoscope echo;
    ftdi::EmuScanner sc;
    Tf_sfs* w = nullptr;

    // Three angle sweeps of 10 mm at 1 mm on the scanner's trigger, to the right.
    void three_sweeps()
    {
        w->cb_externaltrigger->SetChecked(true);
        w->ev_width->setvalue(10);
        w->ev_accuw->setvalue(1);
        w->ev_lineoffset->setvalue(10);
        w->ev_anganz->setvalue(3);
        w->ev_anglelength->setvalue(20);
        w->rg_direction->SetItemIndex(1);
    }
    // Runs the sweeps (wired by `trig`), answering Yes: the columns of the sweeps judged as the
    // next sweep's ring was set up, and the run's closing message.
    std::pair<std::vector<RingRecorder::Columns>, QString> run_sweeps(ScannerTrigger& trig)
    {
        RingRecorder rec(*trebo->Tarr);
        answers.messages.clear();
        answers.messageAnswers = {mrYes};
        w->startClick(2);
        EXPECT_EQ(trig.moves, 3);
        return {rec.lines, answers.messages.empty() ? QString() : answers.messages.back().text};
    }
    // Each sweep's columns hold its shots in order, the first sweep's first shot on; a sweep has
    // one column more than the scanner gives shots over it, the last filled in and counted lost.
    // `lost_in(l, n)`: the other columns sweep l (of n shots) counts lost.
    static void expect_sweeps_in_place(const std::vector<RingRecorder::Columns>& lines, const ScannerTrigger& trig,
                                       const std::function<std::vector<int>(size_t, int)>& lost_in)
    {
        ASSERT_GE(lines.size(), 2u);
        int next = lines[0][0].first;
        for (size_t l = 0; l < lines.size(); ++l) {
            SCOPED_TRACE(l);
            const int n = trig.totals[l];
            ASSERT_EQ(int(lines[l].size()), n + 1);
            std::vector<int> lost = lost_in(l, n);
            lost.push_back(n);
            expect_columns_in_place(lines[l], next, lost);
            next += n;
        }
    }
};

// A sweep's last frame lost on the way: that shot is counted lost at the sweep's last column,
// every other shot of the sweep and of the sweeps after it stays at its column. (Each sweep has
// its own time window: the echoscope starts anew for it, and its first frame places it.)
TEST_F(SfsDeviceTest, ALostLastFrameOfASweepIsCountedLostInItsOwnColumn)
{
    three_sweeps();
    ScannerTrigger trig;
    trig.drop_move = 1; // the second sweep's last shot
    trig.drop = -1;
    const TriggerWiring wired(trig, sc, echo);
    const auto [lines, message] = run_sweeps(trig);
    EXPECT_EQ(message, "Scan finished!");
    expect_sweeps_in_place(lines, trig,
                           [](size_t l, int n) { return l == 1 ? std::vector<int>{n - 1} : std::vector<int>{}; });
}

// A sweep's first frame lost on the way. Each sweep's time window restarts the echoscope: where
// its count goes on across the restart, the sweep begins after the sweep before and keeps every
// column at its own place, its first counted lost; where the count started anew with the
// restart, nothing fixes the sweep's first shot, and the run's message names the sweep as
// uncertain in its place. Either way each sweep has its columns and counts the lost shot.
TEST_F(SfsDeviceTest, ALostFirstFrameOfASweepIsPlacedOrNamedUncertain)
{
    const struct {
        const char* what;
        int sweep;           // whose first frame is lost
        bool counts_restart; // the echoscope's count starts at 0 with each start
        const char* message;
    } cases[] = {
        {"second sweep", 1, false, "Scan finished!"},
        {"second sweep, count started anew", 1, true,
         "Scan finished!\rThe place of line 2 (R= 16.67 mm) is uncertain: shots before its first may be lost."},
    };
    three_sweeps();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScannerTrigger trig;
        trig.drop_move = c.sweep;
        trig.drop = 0;
        const TriggerWiring wired(trig, sc, echo);
        const size_t starts = echo.blocks.size();
        size_t seen = starts;
        if (c.counts_restart)
            sc.onCommand = [&](uint8_t) {
                // A sweep after a start of the echoscope (the trigger off since) counts from 0.
                if (sc.triggerOn && sc.moving() && !trig.in && echo.blocks.size() != seen) {
                    seen = echo.blocks.size();
                    echo.shotCounter = 0;
                }
                trig.on_command(sc, echo);
            };
        const auto [lines, message] = run_sweeps(trig);
        EXPECT_EQ(message, c.message);
        EXPECT_GT(echo.blocks.size(), starts + 2); // a start for each sweep at least
        if (!c.counts_restart) {
            expect_sweeps_in_place(lines, trig, [&](size_t l, int) {
                return int(l) == c.sweep ? std::vector<int>{0} : std::vector<int>{};
            });
            continue;
        }
        // Placed by its first frame that came: each sweep counts its lost shots, its filled-in
        // last column among them.
        for (size_t l = 0; l < lines.size(); ++l) {
            int lost = 0;
            for (const auto& col : lines[l])
                lost += col.second;
            EXPECT_EQ(lost, int(l) == c.sweep ? 2 : 1) << l;
        }
    }
}

// An online A-scan after a sound field line on the scanner's external trigger: the start puts
// the echoscope back on its own trigger and lines come at once.
TEST_F(SfsDeviceTest, OnlineAscanAfterAnExternallyTriggeredRunHasLinesAtOnce)
{
    f_main->bsw_measure->SetDown(true);
    f_main->bsw_measureClick(f_main);
    f_main->bsw_measure->SetDown(false);
    f_main->bsw_measureClick(f_main);
    const int32_t before = trebo->Tarr->last_allz;
    w->cb_externaltrigger->SetChecked(true);
    w->ev_width->setvalue(10);
    w->ev_accuw->setvalue(1);
    {
        ScannerTrigger trig;
        const TriggerWiring wired(trig, sc, echo);
        answers.messageAnswers = {mrYes};
        w->startClick(1);
        ASSERT_FALSE(answers.messages.empty());
        EXPECT_EQ(answers.messages.back().text, "Scan finished!");
    }
    echo.info2 = 0; // the echoscope's own trigger setting: internal, as before the wiring
    EXPECT_EQ(trebowin->trigger(), 0);
    int32_t start_fetch = before;
    expect_online_ascan_lines(fake, echo, &start_fetch);
    EXPECT_GT(start_fetch, before); // the start's own fetch
}

} // namespace
