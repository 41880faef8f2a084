// What a user records is kept and replays: raw save on, measuring in each mode, then the
// recording chosen as simulation data and replayed through the main window. A restart of
// measuring that the program makes by itself never replaces the recording, and a recording
// whose header the device's words cannot hold, or whose shot counter starts anywhere, replays.
#include "program_fixture.h"

#include "file_test_util.h"
#include "k_trebo.h"
#include "qx_ftdi_echoscope.h"
#include "qx_ftdi_trebo.h"
#include "replay_file.h"
#include "trebo_arr.h"
#include "u_trebowin.h"
#include "uf_trebo.h"

#include <QFileInfo>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <gtest/gtest.h>
#include <vector>

using namespace qx;

namespace {

// A recording as the file holds it: the array header and its rows, each the row header and
// the channel blocks.
struct Recording {
    r_headarr head{};
    std::vector<QByteArray> rows;
    float allz(size_t i) const
    {
        r_headrow r{};
        std::memcpy(&r, rows[i].constData(), sizeof r);
        return r.allz;
    }
};

Recording read_recording(const QString& file)
{
    Recording rec;
    const QByteArray b = filetest::readAll(file);
    constexpr int kStart = 8 + int(sizeof(r_headarr));
    if (b.size() < kStart)
        return rec;
    std::memcpy(&rec.head, b.constData() + 8, sizeof rec.head);
    const int row = int(sizeof(r_headrow)) + int(std::lround(rec.head.sc_anz)) * 4 * int(std::lround(rec.head.danz));
    for (int at = kStart; row > 0 && at + row <= b.size(); at += row)
        rec.rows.push_back(b.mid(at, row));
    return rec;
}

// The header values that give the rows their meaning.
void expect_same_layout(const r_headarr& a, const r_headarr& b)
{
    EXPECT_EQ(a.danz, b.danz);
    EXPECT_EQ(a.sc_anz, b.sc_anz);
    EXPECT_EQ(a.samplerate, b.samplerate);
    EXPECT_EQ(a.prt, b.prt);
    for (int j = 1; j <= 4; ++j)
        EXPECT_EQ(a.sc_cha[j], b.sc_cha[j]) << j;
}

} // namespace

class RecordingTest : public ProgramTest {
protected:
    // Raw save as the user turns it on: Ctrl+R in the main window.
    static void rawsave_on()
    {
        QApplication::setActiveWindow(f_main);
        f_main->activateWindow();
        QCoreApplication::processEvents();
        QTest::keySequence(f_main, QKeySequence(QStringLiteral("Ctrl+R")));
        ASSERT_TRUE(f_trebo->cb_rawsave->Checked());
    }
    static QString rawdat() { return trebo->Tarr->rawdat; }
    // A file chosen as simulation data as the user does: Ctrl+Alt+S, the file picked in the
    // dialog.
    void replay(const QString& file)
    {
        answers.fileAnswers = {{true, file}};
        QApplication::setActiveWindow(f_main);
        f_main->activateWindow();
        QTest::keySequence(f_main, QKeySequence(QStringLiteral("Ctrl+Alt+S")));
        ASSERT_EQ(trebo->Tarr->simdat, file);
    }
};

// A B-scan and an M-scan in simulation with raw save on, each stopped by the user while the
// replay goes on: the recording holds every line the scan measured, each row as the replayed
// file has it, in the order read, and goes on after the stop.
TEST_F(RecordingTest, StoppingAScanKeepsItsRecording)
{
    start();
    rawsave_on();
    const struct {
        Tfbutton* Tf_main::*button;
        const char* file;
    } cases[] = {{&Tf_main::bsw_bmode, "data/simbmode.qarr"}, {&Tf_main::bsw_mmode, "data/simmmode.qarr"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        mode(f_main->*c.button);
        float at_stop = -1;
        scan(20, [&] { at_stop = shown_line(); });
        ASSERT_FALSE(f_main->measuring());
        const Recording played = read_recording(dir.filePath(QLatin1String(c.file)));
        const Recording rec = read_recording(rawdat());
        ASSERT_FALSE(played.rows.empty());
        ASSERT_FALSE(rec.rows.empty());
        expect_same_layout(rec.head, played.head);
        // Every row as the replay read it; up to the stop one after the other from wherever
        // the replay began, then more as it goes on.
        const size_t n = played.rows.size();
        const auto at = [&](const QByteArray& row) {
            return size_t(std::find(played.rows.begin(), played.rows.end(), row) - played.rows.begin());
        };
        for (size_t i = 0; i < rec.rows.size(); ++i)
            ASSERT_LT(at(rec.rows[i]), n) << "row " << i;
        size_t i = 0;
        while (i < rec.rows.size() && rec.allz(i) != at_stop) {
            ASSERT_EQ(at(rec.rows[i]), (at(rec.rows[0]) + i) % n) << "row " << i;
            ++i;
        }
        EXPECT_LT(i + 1, rec.rows.size());
    }
}

// A replay with raw save on, in each mode: the recording holds the replayed file's rows in
// the file's order from its first row on (and again from the first after its last). The
// B- and M-scan's Stop starts the replay, which goes on until measuring stops, at its first
// row again.
TEST_F(RecordingTest, AReplayRecordsEveryRowFromTheFirst)
{
    start();
    rawsave_on();
    const struct {
        Tfbutton* Tf_main::*button;
        const char* file;
        int starts; // times the replay begins its file
    } cases[] = {{&Tf_main::bsw_amode, "data/simamode.qarr", 1},
                 {&Tf_main::bsw_bmode, "data/simbmode.qarr", 2},
                 {&Tf_main::bsw_mmode, "data/simmmode.qarr", 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        mode(f_main->*c.button);
        if (actmode == actmode_a) {
            f_main->bsw_measure->doclick();
            ASSERT_TRUE(frames(20));
            f_main->bsw_measure->doclick();
        } else {
            scan(20);
        }
        ASSERT_FALSE(f_main->measuring());
        const Recording played = read_recording(dir.filePath(QLatin1String(c.file)));
        const Recording rec = read_recording(rawdat());
        const size_t n = played.rows.size();
        ASSERT_GT(n, 0u);
        ASSERT_GE(rec.rows.size(), 20u);
        [&] {
            size_t at = 0; // the file's row expected next
            int starts = 1;
            for (size_t i = 0; i < rec.rows.size(); ++i, at = (at + 1) % n) {
                if (i > 0 && at != 0 && rec.rows[i] == played.rows[0] && starts < c.starts) {
                    ASSERT_GE(i, 20u) << "the replay began again before the scan's Stop";
                    at = 0;
                    ++starts;
                }
                ASSERT_TRUE(rec.rows[i] == played.rows[at])
                    << "row " << i << ": shot " << rec.allz(i) << " instead of " << played.allz(at);
            }
        }();
    }
}

namespace {

// A copy of a recording, written by the replay-file writer, with its header changed by `head`
// and every shot count raised by `raise` on the device's counter.
void copy_recording(const QString& from, const QString& to, const std::function<void(r_headarr&)>& head,
                    uint32_t raise = 0)
{
    const Recording rec = read_recording(from);
    ASSERT_FALSE(rec.rows.empty());
    const int nslot = int(std::lround(rec.head.sc_anz)), danz = int(std::lround(rec.head.danz));
    r_headarr want = rec.head;
    if (head)
        head(want);
    {
        ReplayFile f(to, {.danz = danz, .nslot = nslot});
        f.p.headarr = want;
        for (const QByteArray& row : rec.rows) {
            std::memcpy(&f.p.rzeile.headrow, row.constData(), sizeof(r_headrow));
            for (int j = 1; j <= nslot; ++j)
                std::memcpy(f.slot(j).data(), row.constData() + sizeof(r_headrow) + size_t(4 * danz * (j - 1)),
                            size_t(4 * danz));
            const uint32_t allz = uint32_t(f.p.rzeile.headrow.allz);
            ASSERT_TRUE(f.write(float(ftdi::trebo_wire::shot_count(allz + raise))));
        }
    }
    // The copy holds the header asked for.
    const Recording out = read_recording(to);
    ASSERT_EQ(out.rows.size(), rec.rows.size());
    ASSERT_EQ(std::memcmp(&out.head, &want, sizeof want), 0);
}

// The image's columns.
std::vector<std::vector<float>> columns(const TSLWaterfall& w)
{
    std::vector<std::vector<float>> c;
    for (int j = 0; j < w.LineCount(); ++j)
        c.emplace_back(w.Line(j), w.Line(j) + w.LineLength(j));
    return c;
}

} // namespace

// A recording chosen as simulation data, then raw save turned on again with the same file
// name: the replay reads it and the recording does not write into it; the user is told, raw
// save goes off and the file stays as it was.
TEST_F(RecordingTest, TheFileTheReplayReadsIsNotRecordedInto)
{
    start();
    rawsave_on();
    f_main->bsw_measure->doclick();
    ASSERT_TRUE(frames(5));
    f_main->bsw_measure->doclick();
    const QByteArray recorded = filetest::readAll(rawdat());
    ASSERT_GT(recorded.size(), 136 + 5 * 64);
    QTest::keySequence(f_main, QKeySequence(QStringLiteral("Ctrl+R"))); // raw save off
    ASSERT_FALSE(f_trebo->cb_rawsave->Checked());
    replay(rawdat());
    rawsave_on();
    answers.messages.clear();
    f_main->bsw_measure->doclick();
    ASSERT_TRUE(frames(5));
    f_main->bsw_measure->doclick();
    ASSERT_EQ(answers.messages.size(), 1u);
    EXPECT_EQ(answers.messages[0].text,
              "Error saving raw data to: " + rawdat() + "\rit is the file the simulation replays\rrecording stopped !");
    EXPECT_FALSE(f_trebo->cb_rawsave->Checked());
    EXPECT_TRUE(filetest::readAll(rawdat()) == recorded);
}

// The file raw save records chosen as simulation data, by Ctrl+Alt+S or in the device window:
// refused at the choice, saying why; the replay keeps its file and the recording goes on.
TEST_F(RecordingTest, TheFileBeingRecordedIsRefusedAsSimulationData)
{
    start();
    rawsave_on();
    const struct {
        const char* how;
        std::function<void()> choose;
    } cases[] = {
        {"Ctrl+Alt+S",
         [] {
             QApplication::setActiveWindow(f_main);
             f_main->activateWindow();
             QTest::keySequence(f_main, QKeySequence(QStringLiteral("Ctrl+Alt+S")));
         }},
        {"device window", [] { f_trebo->sv_simamode->Click(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        f_main->bsw_measure->doclick();
        ASSERT_TRUE(frames(3));
        const QString kept = trebo->Tarr->simdat;
        const QString kept_amode = simdat_amode;
        answers.messages.clear();
        answers.fileAnswers = {{true, rawdat()}};
        c.choose();
        ASSERT_EQ(answers.messages.size(), 1u);
        EXPECT_EQ(answers.messages[0].text, rawdat() +
                                                "\ris the file raw save records: it cannot be replayed while it is "
                                                "recorded\r\rthe simulation keeps " +
                                                kept);
        EXPECT_EQ(trebo->Tarr->simdat, kept);
        EXPECT_EQ(simdat_amode, kept_amode);
        ASSERT_TRUE(f_main->measuring());
        const qint64 before = QFileInfo(rawdat()).size();
        ASSERT_TRUE(frames(3));
        f_main->bsw_measure->doclick();
        EXPECT_GT(QFileInfo(rawdat()).size(), before);
        EXPECT_TRUE(f_trebo->cb_rawsave->Checked());
        EXPECT_EQ(answers.messages.size(), 1u);
    }
}

// Recordings whose header holds values that the device's parameter words cannot hold exactly:
// each replays with the values as the words hold them, taken once. Measuring is never
// restarted on its own: the replay goes through its file line after line, the A-scan shows
// every line in turn and the B-scan's image gets its columns; raw save records it all and
// nothing is reported.
TEST_F(RecordingTest, ARecordingWithValuesTheDeviceWordsCannotHoldReplays)
{
    start();
    rawsave_on();
    const struct {
        const char* what;
        std::function<void(r_headarr&)> head;
    } cases[] = {
        {"PRT 100", [](r_headarr& h) { h.prt = 100; }},
        {"PRT 200", [](r_headarr& h) { h.prt = 200; }},
        {"PRT 1200", [](r_headarr& h) { h.prt = 1200; }},
        {"PRT 60, below the field's range", [](r_headarr& h) { h.prt = 60; }},
        {"PRT 65535, above the field's range", [](r_headarr& h) { h.prt = 65535; }},
        {"PRT 100 with the refresh's offset",
         [](r_headarr& h) {
             h.prt = 100;
             h.setrefresh = 1;
         }},
        {"sample rate index 7", [](r_headarr& h) { h.samplerate = 7; }},
    };
    int k = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString file = dir.filePath(QStringLiteral("odd%1.qarr").arg(k++));
        copy_recording(dir.filePath("data/simbmode.qarr"), file, c.head);
        answers.messages.clear();
        replay(file);

        mode(f_main->bsw_amode);
        f_main->bsw_measure->doclick();
        std::vector<float> shown{shown_line()};
        run_until(
            [&] {
                if (shown_line() != shown.back())
                    shown.push_back(shown_line());
                return shown.size() >= 20;
            },
            20000);
        f_main->bsw_measure->doclick();
        ASSERT_GE(shown.size(), 20u);
        EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));

        mode(f_main->bsw_bmode);
        scan(10, {}, false, 20000);
        EXPECT_GE(bmode_page()->xpos, 10);
        EXPECT_EQ(bmode_page()->sv_shots->gettext(1), QStringLiteral("0 | ") + QString::number(bmode_page()->xpos));
        EXPECT_TRUE(answers.messages.empty()) << answers.messages.front().text.toStdString();
    }
}

// A recording whose shot counter starts anywhere (a device's 24-bit counter, here raised by a
// million, or passing its end during the file) replays in B- and M-mode to the image of the
// same lines counted from 0: its first shot is the first column, no column is made up.
TEST_F(RecordingTest, ARecordingsShotCounterMayStartAnywhere)
{
    start();
    const QString plain = dir.filePath("plain.qarr");
    ASSERT_TRUE(QFile::copy(dir.filePath("data/simbmode.qarr"), plain));
    const struct {
        Tfbutton* Tf_main::*button;
        uint32_t raise;
    } cases[] = {{&Tf_main::bsw_bmode, 1000000},
                 {&Tf_main::bsw_mmode, 1000000},
                 {&Tf_main::bsw_bmode, ftdi::trebo_wire::shot_mask - 20}};
    Tf_bmode* p = bmode_page();
    int k = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raise);
        mode(f_main->*c.button);
        const auto image = [&](const QString& file) {
            replay(file);
            scan(30, {}, false, 20000);
            EXPECT_EQ(p->blostz, 0);
            EXPECT_EQ(p->sv_shots->gettext(1), QStringLiteral("0 | ") + QString::number(p->xpos));
            const double cycle = std::max<int>(1, paraset.syncpara.sc_anz) / f_trebo->ev_prf->value();
            EXPECT_NEAR(p->bmesstime, p->xpos * cycle, cycle);
            return columns(*p->fr_2dia->wscope);
        };
        const auto want = image(plain);
        const QString raised = dir.filePath(QStringLiteral("raised%1.qarr").arg(k++));
        copy_recording(plain, raised, {}, c.raise);
        const auto got = image(raised);
        ASSERT_GE(want.size(), 30u);
        ASSERT_GE(got.size(), 30u);
        const size_t n = std::min(want.size(), got.size());
        for (size_t j = 0; j < n; ++j)
            ASSERT_TRUE(got[j] == want[j]) << "column " << j;
    }
}

// Measuring restarted by the program itself, or its replay file changed, while raw save
// records a replay: the recording goes on in its file, which keeps every line recorded before.
TEST_F(RecordingTest, RestartsTheProgramMakesKeepTheRecording)
{
    start();
    rawsave_on();
    const struct {
        const char* what;
        std::function<void()> act;
    } cases[] = {
        {"a mode change", [] { mode(f_main->bsw_mmode); }},
        {"another simulation file chosen", [this] { replay(dir.filePath("data/simbmode.qarr")); }},
        {"the replay's file chosen in the device window",
         [this] {
             answers.fileAnswers = {{true, dir.filePath("data/simmmode.qarr")}};
             f_trebo->sv_simmmode->Click();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        mode(f_main->bsw_amode);
        answers.messages.clear();
        f_main->bsw_measure->doclick(); // a new recording
        ASSERT_TRUE(frames(5));
        const QByteArray before = filetest::readAll(rawdat());
        c.act();
        ASSERT_TRUE(f_main->measuring());
        ASSERT_TRUE(frames(5));
        f_main->bsw_measure->doclick();
        const QByteArray after = filetest::readAll(rawdat());
        EXPECT_GT(before.size(), 136);
        EXPECT_GT(after.size(), before.size());
        EXPECT_TRUE(after.startsWith(before));
        EXPECT_TRUE(answers.messages.empty()) << answers.messages.front().text.toStdString();
    }
}

// With the emulated echoscope connected: each of its lines differs from every other.
class RecordingDeviceTest : public RecordingTest {
protected:
    void SetUp() override
    {
        RecordingTest::SetUp();
        echo.install(emu);
        echo.sample = [](uint8_t code, int i, uint32_t shot) {
            return uint16_t(code == 3 ? 4096 + 8 * i : 8192 + (i * 7 + int(shot % 997) * 13) % 4000);
        };
        fake.setAutoStep(20);
    }
    // The device settings of the tests: several lines per displayed frame.
    static void settings()
    {
        f_main->ev_prf->setvalue(200);
        f_trebo->ev_timer->setvalue(6);
    }
    ftdi::EmuEchoscope echo;
};

// A recording made in each mode with the echoscope replays in that mode to the same image:
// the A-scan of every line shown live is shown again, the same, and the live B- and M-scan's
// columns come again, the same, one after the other, among the columns of the lines recorded
// before and after them.
TEST_F(RecordingDeviceTest, EachModesRecordingReplaysToTheSameImage)
{
    start();
    ASSERT_FALSE(trebo->Tarr->simul);
    settings();
    rawsave_on();
    Tf_bmode* p = bmode_page();
    const struct {
        const char* name;
        Tfbutton* Tf_main::*button;
    } cases[] = {{"A", &Tf_main::bsw_amode}, {"B", &Tf_main::bsw_bmode}, {"M", &Tf_main::bsw_mmode}};
    using Ascans = std::map<float, std::vector<float>>;
    // The A-scans shown, by line, until n lines were shown (a replay shows its first two rows,
    // which it reads as it starts, when it has begun its file again). The test ticks the
    // measurement timer itself, to see each frame as it is shown: the curve changes only on a
    // tick that shows a frame, which takes the line shown into paraset (the other ticks fetch
    // lines and leave the curve). The timer's own ticks, which come in real time (one may come
    // while the start processes messages), measure nothing meanwhile, so that every frame shown
    // is one the test sees.
    const auto ascans = [](size_t n) {
        Ascans a;
        const std::function<void()> own = std::exchange(f_def->messtimer->OnTimer, [] {});
        f_main->bsw_measure->doclick();
        f_def->messtimer->setEnabled(false);
        std::vector<float> last;
        for (int tick = 0; tick < 100000 && a.size() < n; ++tick) {
            f_def->messtimerTimer();
            const std::vector<float> now(hf.begin(), hf.begin() + std::min<size_t>(hf.size(), paraset.syncpara.danz));
            if (now != last)
                a[shown_line()] = last = now;
        }
        f_main->bsw_measure->doclick();
        f_def->messtimer->OnTimer = own;
        return a;
    };
    std::map<std::string, Ascans> live_a;
    std::map<std::string, std::vector<std::vector<float>>> live_image;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        answers.fileAnswers = {{true, dir.filePath(QStringLiteral("rec_%1.qarr").arg(QLatin1String(c.name)))}};
        f_trebo->sv_rawdat->Click(); // the recording's name
        mode(f_main->*c.button);
        if (actmode == actmode_a) {
            live_a[c.name] = ascans(10);
            continue;
        }
        QTimer user;
        user.setInterval(0);
        QObject::connect(&user, &QTimer::timeout, [&] {
            if (p->xpos >= 30 && p->bsw_start->Down())
                p->bsw_start->doclick(); // "Stop"
        });
        user.start();
        p->bsw_start->doclick(); // "Start": measures until stopped
        user.stop();
        ASSERT_FALSE(f_main->measuring());
        live_image[c.name] = columns(*p->fr_2dia->wscope);
        ASSERT_GE(live_image[c.name].size(), 30u);
    }
    EXPECT_TRUE(answers.messages.empty()) << answers.messages.front().text.toStdString();

    QTest::keySequence(f_main, QKeySequence(QStringLiteral("Ctrl+R"))); // raw save off
    f_main->rg_ascanonline->SetItemIndex(1);                            // "Simulation"
    fake.setAutoStep(50000);                                            // every tick of the replay shows a frame
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString rec = dir.filePath(QStringLiteral("rec_%1.qarr").arg(QLatin1String(c.name)));
        const size_t rows = read_recording(rec).rows.size();
        replay(rec);
        mode(f_main->*c.button);
        if (actmode == actmode_a) {
            const Ascans& want = live_a[c.name];
            const Ascans got = ascans(rows);
            ASSERT_EQ(want.size(), 10u);
            for (const auto& [line, curve] : want) {
                ASSERT_TRUE(got.count(line)) << line;
                EXPECT_TRUE(got.at(line) == curve) << line;
            }
            continue;
        }
        const auto& want = live_image[c.name];
        scan(int(rows) - 2, {}, false, 20000);
        const auto got = columns(*p->fr_2dia->wscope);
        const auto at = std::find(got.begin(), got.end(), want.front());
        ASSERT_TRUE(at != got.end());
        ASSERT_GE(size_t(got.end() - at), want.size());
        for (size_t j = 0; j < want.size(); ++j)
            ASSERT_TRUE(*(at + long(j)) == want[j]) << "column " << j;
    }
}

// A parameter changed while the echoscope measures and raw save records: measuring restarts
// with it. A change that leaves the lines as the file's header says they are goes on into the
// recording; one that does not (the PRT here) ends the recording there, saying why, and the
// file keeps the lines recorded before and replays.
TEST_F(RecordingDeviceTest, AParameterChangedMidRunKeepsTheRecording)
{
    start();
    settings();
    rawsave_on();
    const auto ticks = [](int n) {
        for (int i = 0; i < n; ++i)
            f_def->messtimerTimer();
    };
    const struct {
        const char* what;
        std::function<void()> change;
        bool goes_on;
    } cases[] = {
        {"Filter1", [] { f_trebo->ev_Filter1->setvalue(f_trebo->ev_Filter1->value() + 5); }, true},
        {"PRF", [] { f_main->ev_prf->setvalue(100); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        answers.messages.clear();
        f_main->bsw_measure->doclick(); // a new recording
        f_def->messtimer->setEnabled(false);
        ticks(300);
        const QByteArray before = filetest::readAll(rawdat());
        const size_t blocks = echo.blocks.size();
        c.change();
        EXPECT_GT(echo.blocks.size(), blocks); // measuring restarted with the new parameters
        ticks(300);
        f_main->bsw_measure->doclick();
        const QByteArray after = filetest::readAll(rawdat());
        ASSERT_GT(before.size(), 136 + 64);
        EXPECT_TRUE(after.startsWith(before));
        if (c.goes_on) {
            EXPECT_GT(after.size(), before.size());
            EXPECT_TRUE(answers.messages.empty()) << answers.messages.front().text.toStdString();
            EXPECT_TRUE(f_trebo->cb_rawsave->Checked());
            continue;
        }
        ASSERT_EQ(answers.messages.size(), 1u);
        EXPECT_TRUE(
            answers.messages[0].text.startsWith("Error saving raw data to: " + rawdat() + "\rthe parameters changed"))
            << answers.messages[0].text.toStdString();
        EXPECT_TRUE(answers.messages[0].text.endsWith("\rrecording stopped !"));
        EXPECT_FALSE(f_trebo->cb_rawsave->Checked()); // raw save shows off, and stays off
        EXPECT_FALSE(trebo->Tarr->rawsave);

        // The recording replays: the A-scans of its lines.
        const Recording rec = read_recording(rawdat());
        f_main->rg_ascanonline->SetItemIndex(1); // "Simulation"
        replay(rawdat());
        fake.setAutoStep(50000);
        f_main->bsw_measure->doclick();
        ASSERT_TRUE(frames(3));
        EXPECT_TRUE(trebo->Tarr->simul);
        EXPECT_GE(shown_line(), rec.allz(0));
        EXPECT_LE(shown_line(), rec.allz(rec.rows.size() - 1));
        f_main->bsw_measure->doclick();
        EXPECT_EQ(answers.messages.size(), 1u);
    }
}
