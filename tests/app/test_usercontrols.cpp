// The main window's controls as a user meets them in the running program: what a scan locks
// reads as locked in either diagram scheme, each mode shows its own image with an axis that
// says what the image holds, the status view, the Start-Stop shortcut and the choice of a
// simulation file do what they say, and the device window's "measure" shows its state.
#include "program_fixture.h"

#include "k_flatcheckbox.h"
#include "k_trebo.h"
#include "trebo_arr.h"
#include "u_trebowin.h"
#include "uf_ascan.h"
#include "uf_trebo.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QStyleOptionButton>
#include <QTest>
#include <QToolButton>
#include <QWindow>
#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <vector>
#include <gtest/gtest.h>

#include <cstring>

using namespace qx;

namespace {

QString plain(const QString& caption) { return FlatDisplayText(caption).trimmed(); }

// What of the control the window shows: its rectangle cut by every panel it lies on.
QRect shownPart(const QWidget* w, const QWidget* window)
{
    QRect r = w->rect().translated(w->mapTo(window, QPoint(0, 0)));
    for (const QWidget* p = w->parentWidget(); p && p != window && !r.isEmpty(); p = p->parentWidget())
        r = r.intersected(p->rect().translated(p->mapTo(window, QPoint(0, 0))));
    return r;
}

// The contrast by which a caption stands out in the window's picture: the colour standing out
// most (at least two pixels) against the commonest colour of its area, children left out.
double captionContrast(const QImage& picture, const QWidget* window, const QWidget* w, const QRect& area)
{
    const QPoint at = w->mapTo(window, QPoint(0, 0));
    const QRect r = area.translated(at).intersected(shownPart(w, window)).intersected(picture.rect());
    std::vector<QRect> kids;
    for (const QWidget* k : w->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (k->isVisibleTo(window))
            kids.push_back(k->geometry().translated(at));
    std::map<QRgb, int> count;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (std::none_of(kids.begin(), kids.end(), [x, y](const QRect& k) { return k.contains(x, y); }))
                ++count[picture.pixel(x, y) | 0xFF000000u];
    if (count.empty())
        return 0;
    const QRgb bg = std::max_element(count.begin(), count.end(), [](const auto& a, const auto& b) {
                        return a.second < b.second;
                    })->first;
    double best = 1;
    for (const auto& [c, n] : count)
        if (n >= 2)
            best = std::max(best, contrastRatio(QColor(c), QColor(bg)));
    return best;
}

// The caption of a control that shows one, and the area it is drawn in (empty: none).
QString captionOf(QWidget* w, QRect& area)
{
    Control* c = Control::fromWidget(w);
    if (auto* f = dynamic_cast<TFlatCheckBox*>(c)) {
        area = QRect(16, 1, w->width() - 17, w->height() - 2);
        return plain(f->Caption());
    }
    if (auto* b = dynamic_cast<TFlatButtonBase*>(c)) {
        area = w->rect().adjusted(2, 2, -2, -2);
        return plain(b->Caption());
    }
    if (auto* p = dynamic_cast<TFlatPanel*>(c); p && !dynamic_cast<Tcollapse*>(c)) {
        area = w->rect().adjusted(2, 2, -2, -2);
        return plain(p->Caption());
    }
    if (auto* rb = qobject_cast<QRadioButton*>(w)) {
        QStyleOptionButton o;
        o.initFrom(rb);
        area = rb->style()->subElementRect(QStyle::SE_RadioButtonContents, &o, rb);
        return rb->text();
    }
    if (auto* cb = qobject_cast<QCheckBox*>(w)) {
        QStyleOptionButton o;
        o.initFrom(cb);
        area = cb->style()->subElementRect(QStyle::SE_CheckBoxContents, &o, cb);
        return cb->text();
    }
    if (auto* l = qobject_cast<QLabel*>(w)) {
        area = l->contentsRect();
        return l->text().trimmed();
    }
    if (auto* t = qobject_cast<QToolButton*>(w)) {
        area = t->rect();
        return t->text();
    }
    if (auto* e = qobject_cast<QLineEdit*>(w)) {
        area = e->rect().adjusted(2, 2, -2, -2);
        return e->text();
    }
    return QString();
}

// Captions the design keeps in the diagram scheme's own colours (as the layout check has
// them): the scopes' readouts and the CT images' headers.
bool schemeColoured(const QWidget* w)
{
    static const QStringList names{"fp_cursors", "fsv_fftxsource", "cp_main"};
    for (const QWidget* p = w; p; p = p->parentWidget())
        if (const Control* c = Control::fromWidget(const_cast<QWidget*>(p)))
            if (names.contains(c->Name()))
                return true;
    return false;
}

class UserControlsTest : public ProgramTest {
protected:
    // The controls of the main window that show a caption, locked (disabled) or not, by name
    // and caption, each with the contrast by which its caption stands out. The two colour
    // buttons show the scheme's colours in either state and are left out.
    static std::map<QString, double> captions(bool locked)
    {
        QCoreApplication::processEvents();
        const QImage picture = f_main->grab().toImage();
        std::map<QString, double> out;
        for (QWidget* w : f_main->findChildren<QWidget*>()) {
            QRect area;
            const QString caption = captionOf(w, area);
            if (w->isEnabled() == locked || !w->isVisibleTo(f_main) || caption.isEmpty() || schemeColoured(w) ||
                shownPart(w, f_main).height() < w->height())
                continue;
            Control* c = Control::fromWidget(w);
            const QString name = c && !c->Name().isEmpty() ? c->Name() : caption;
            if (name == QLatin1String("bsw_colbackground") || name == QLatin1String("bsw_coltext"))
                continue;
            out[name + QStringLiteral(" '") + caption + QStringLiteral("'")] =
                captionContrast(picture, f_main, w, area);
        }
        return out;
    }
    // Every locked caption reads (4.5:1 at least) and reads as locked: it stands out by much
    // less than it does enabled.
    static void expectLocked(const std::map<QString, double>& locked, const std::map<QString, double>& enabled)
    {
        for (const auto& [name, contrast] : locked) {
            SCOPED_TRACE(name.toStdString());
            EXPECT_GE(contrast, 4.5);
            const auto e = enabled.find(name);
            if (e != enabled.end()) {
                EXPECT_LT(contrast, 0.6 * e->second) << "enabled " << e->second;
            }
        }
    }
    static bool hasLocked(const std::map<QString, double>& m, const QString& caption)
    {
        return std::any_of(m.begin(), m.end(), [&](const auto& e) { return e.first.endsWith(" '" + caption + "'"); });
    }
};

} // namespace

// A B-scan locks the mode buttons, the A-scan panel, the Draw and B-mode tabs; a CT locks its
// page. Every locked caption reads (4.5:1 at least) and reads as locked, standing out by much
// less than it does enabled, in the Dark and in the Bright scheme.
TEST_F(UserControlsTest, WhatARunLocksReadsAsLockedInEachScheme)
{
    start();
    for (int scheme : {0, 1}) {
        SCOPED_TRACE(scheme == 0 ? "Dark" : "Bright");
        f_main->rg_diacolors->SetItemIndex(scheme);
        mode(f_main->bsw_bmode);
        std::map<QString, double> enabled;
        for (TTabSheet* page : {f_main->ts_bmode, f_main->ts_draw}) {
            f_main->PC_main->SetActivePage(page);
            enabled.merge(captions(false));
        }
        f_main->PC_main->SetActivePage(f_main->ts_bmode);
        std::map<QString, double> bscan, draw;
        scan(3, [&] {
            bscan = captions(true);
            f_main->PC_main->SetActivePage(f_main->ts_draw);
            draw = captions(true);
            f_main->PC_main->SetActivePage(f_main->ts_bmode);
        });
        for (const char* c : {"A-mode", "B-mode", "M-mode", "CT-mode", "Start A-scan", "HF", "Amp", "Dia 1",
                              "Gray scale", "Cp", "XY", "1:1", "Sv"})
            EXPECT_TRUE(hasLocked(bscan, QString::fromLatin1(c))) << c;
        for (const char* c : {"Dark", "Bright", "Load", "Save"})
            EXPECT_TRUE(hasLocked(draw, QString::fromLatin1(c))) << c;
        expectLocked(bscan, enabled);
        expectLocked(draw, enabled);
        EXPECT_TRUE(f_main->bsw_bmode->isEnabled());

        // A CT, cancelled by the user once it runs.
        mode(f_main->bsw_ctmode);
        Tf_ct& ct = *fct();
        enabled = captions(false);
        std::map<QString, double> ctrun;
        answers.messageAnswers = {mrYes};
        QTimer user;
        user.setInterval(1);
        QObject::connect(&user, &QTimer::timeout, [&] {
            if (!ct.running || !ctrun.empty())
                return;
            ctrun = captions(true);
            ct.b_cancel->Click();
        });
        user.start();
        ct.b_start->Click();
        user.stop();
        ASSERT_FALSE(ctrun.empty());
        for (const char* c : {"Gray scale", "Cp", "1:1"})
            EXPECT_TRUE(hasLocked(ctrun, QString::fromLatin1(c))) << c;
        expectLocked(ctrun, enabled);
        EXPECT_TRUE(f_main->bsw_amode->isEnabled());
    }
}

// After an M-scan B-mode shows its B-scan again, titled "B-scan", and M-mode its M-scan, through
// every mode switch.
TEST_F(UserControlsTest, EachModeShowsTheImageOfItsOwnScan)
{
    start();
    Tf_bmode* p = bmode_page();
    const TSLWaterfall& w = *p->fr_2dia->wscope;
    struct image {
        int columns = 0;
        std::vector<float> last;
        QString title, mtime;
    };
    const auto now = [&] {
        image i;
        i.columns = w.LineCount();
        if (i.columns > 0)
            i.last.assign(w.Line(i.columns - 1), w.Line(i.columns - 1) + w.LineLength(i.columns - 1));
        i.title = w.Title.Text;
        i.mtime = p->sv_mtime->gettext(1);
        return i;
    };
    mode(f_main->bsw_bmode);
    scan(5);
    const image b = now();
    ASSERT_GE(b.columns, 5);
    EXPECT_EQ(b.title, "B-scan");
    mode(f_main->bsw_mmode);
    EXPECT_EQ(w.LineCount(), 0); // no M-scan yet
    EXPECT_EQ(w.Title.Text, "M-scan");
    scan(b.columns + 7);
    const image m = now();
    ASSERT_GE(m.columns, b.columns + 7);
    for (Tfbutton* step : {f_main->bsw_bmode, f_main->bsw_amode, f_main->bsw_mmode, f_main->bsw_bmode,
                           f_main->bsw_ctmode, f_main->bsw_mmode}) {
        SCOPED_TRACE(step->Caption().toStdString());
        mode(step);
        if (actmode != actmode_b && actmode != actmode_m)
            continue;
        const image& want = actmode == actmode_b ? b : m;
        const image got = now();
        EXPECT_EQ(got.columns, want.columns);
        EXPECT_TRUE(got.last == want.last);
        EXPECT_EQ(got.title, want.title);
        EXPECT_EQ(got.mtime, want.mtime);
        EXPECT_EQ(p->xpos, want.columns);
    }
}

// M-mode in simulation: the replay's recording fixes the image width, and "Image width [s]"
// shows the width in effect, which the axis spans. A run longer than that width moves the axis
// on with the columns: it spans the last image width up to the measurement time.
TEST_F(UserControlsTest, MmodeImageWidthShowsTheWidthInEffect)
{
    start();
    Tf_bmode* p = bmode_page();
    const TSLWaterfall& w = *p->fr_2dia->wscope;
    mode(f_main->bsw_mmode);
    ASSERT_EQ(p->ev_mmodewidth->value(), 20.0);
    int capacity = 0;
    double width = 0, span = 0;
    scan(3, [&] {
        capacity = w.XAxis.SampleCount;
        width = p->ev_mmodewidth->value();
        span = w.XAxis.Max.Value - w.XAxis.Min.Value;
    });
    ASSERT_GT(capacity, 3);
    EXPECT_LT(width, 20.0);
    EXPECT_NEAR(width, f_trebo->ev_spldauer->value(), 0.05);
    EXPECT_NEAR(span, width, 0.05);

    // 1.8 image widths.
    const int columns = capacity * 9 / 5;
    double from = 0, to = 0, mtime = 0;
    scan(columns, [&] {
        from = w.XAxis.Min.Value;
        to = w.XAxis.Max.Value;
        mtime = p->bmesstime;
    });
    EXPECT_EQ(w.LineCount(), capacity);
    EXPECT_NEAR(to, mtime, 0.01);
    EXPECT_NEAR(to - from, width, 0.05);
    EXPECT_GT(from, 0.7 * width);
    EXPECT_EQ(p->sv_mtime->gettext(1), QString::asprintf("%.1fs", mtime));
    // Stopped, the image keeps its axis, and the field shows the user's own width again.
    EXPECT_NEAR(w.XAxis.Max.Value, p->bmesstime, 0.05);
    EXPECT_NEAR(w.XAxis.Max.Value - w.XAxis.Min.Value, width, 0.05);
    EXPECT_EQ(p->ev_mmodewidth->value(), 20.0);
}

// The width in effect that an M-scan in simulation shows is the replay's; the settings keep the
// width the user set, the one the next run with a device takes: after the scan was stopped and
// the program ended, and when the program is closed during the scan.
TEST_F(UserControlsTest, MmodeWidthOfTheUserIsWhatTheSettingsKeep)
{
    const struct {
        const char* name;
        double width;
        bool close_during;
    } cases[] = {{"stopped, then exit", 12, false}, {"closed during the scan", 7, true}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        setApplicationTerminated(false);
        start();
        Tf_bmode* p = bmode_page();
        mode(f_main->bsw_mmode);
        p->ev_mmodewidth->setvalue(k.width);
        double shown = 0;
        if (!k.close_during) {
            scan(3, [&] { shown = p->ev_mmodewidth->value(); });
            EXPECT_EQ(p->ev_mmodewidth->value(), k.width);
        } else {
            QTimer user;
            user.setInterval(0);
            QObject::connect(&user, &QTimer::timeout, [&] {
                if (shown != 0 || p->xpos < 3)
                    return;
                shown = p->ev_mmodewidth->value();
                f_main->windowHandle()->close(); // the window manager's close button
            });
            user.start();
            p->bsw_start->doclick();
            user.stop();
        }
        EXPECT_GT(shown, 0.0);
        EXPECT_LT(shown, k.width); // the replay's width in effect was shown
        finish();
        ASSERT_EQ(f_main, nullptr);
        EXPECT_EQ(vq::TVmeminifile(ini_file()).ReadFloat("f_bmode", "ev_mmodewidth", 0), k.width);
    }
}

// A B-scan longer than its image holds (simulated time, the display paced as on a desktop):
// the replay loses no column, the readouts give every digit and the time axis spans the
// columns the image still holds, while it runs and once stopped.
TEST_F(UserControlsTest, LongBscanAxisAndReadoutsSayWhatTheImageHolds)
{
    fake.setAutoStep(10000); // a clock reading per timer tick: a frame every fifth tick
    start();
    Tf_bmode* p = bmode_page();
    const TSLWaterfall& w = *p->fr_2dia->wscope;
    mode(f_main->bsw_bmode);
    QString first, last;
    int held = 0;
    double per_column = 0;
    scan(
        16500,
        [&] {
            held = w.LineCount();
            per_column = p->bmesstime / p->xpos;
            p->fr_2diawscopeXAxisCustomLabel(p, 0, first);
            p->fr_2diawscopeXAxisCustomLabel(p, held - 1, last);
        },
        true);
    ASSERT_GT(p->xpos, held);
    EXPECT_EQ(held, int(w.XAxis.SampleCount));
    EXPECT_EQ(p->blostz, 0);
    EXPECT_EQ(p->sv_shots->gettext(1), QStringLiteral("0 | ") + QString::number(p->xpos));
    // While it ran: the first column held is the first one not pushed out.
    EXPECT_NEAR(first.toDouble(), (p->xpos - held) * per_column, 0.11);
    EXPECT_NEAR(last.toDouble(), p->xpos * per_column, 0.11);
    // Stopped: the axis spans the time of the columns held, up to the measurement time.
    EXPECT_EQ(w.LineCount(), held);
    EXPECT_NEAR(w.XAxis.Max.Value, p->bmesstime, 1e-9);
    EXPECT_NEAR(w.XAxis.Min.Value, p->bmesstime * (p->xpos - held) / p->xpos, 1e-9);
    EXPECT_EQ(p->sv_mtime->gettext(1), QString::asprintf("%.1fs", p->bmesstime));
}

// A click on the "FFT filter" status view, on any of its lines or its colour strip, switches
// the A-mode band filter once, and the view says so.
TEST_F(UserControlsTest, ClickOnTheFftStatusSwitchesTheFilter)
{
    start();
    vq::Tsv* v = f_main->sv_warnfft;
    bool on = f_ascan->bsw_fft->Down();
    EXPECT_EQ(v->gettext(0), on ? "FFT filter on" : "FFT filter off");
    for (QWidget* part : {v->fl_na->qwidget(), v->fl_v1->qwidget(), v->fl_v2->qwidget(), v->farbp->qwidget()}) {
        SCOPED_TRACE(part->objectName().toStdString() + " " + std::to_string(part->x()));
        QTest::mouseClick(part, Qt::LeftButton, {}, part->rect().center());
        on = !on;
        EXPECT_EQ(f_ascan->bsw_fft->Down(), on);
        EXPECT_EQ(v->gettext(0), on ? "FFT filter on" : "FFT filter off");
    }
}

// Ctrl+S ("Start-Stop" of the special menu) starts and stops the B-scan, and the M-scan, every
// time it is pressed.
TEST_F(UserControlsTest, StartStopShortcutWorksTheScanEveryTime)
{
    start();
    QApplication::setActiveWindow(f_main);
    f_main->activateWindow();
    Tf_bmode* p = bmode_page();
    const auto press = [] { QTest::keySequence(f_main, QKeySequence(QStringLiteral("Ctrl+S"))); };
    for (Tfbutton* m : {f_main->bsw_bmode, f_main->bsw_mmode}) {
        SCOPED_TRACE(m->Caption().toStdString());
        mode(m);
        const QString kind = actmode == actmode_b ? QStringLiteral("B-scan") : QStringLiteral("M-scan");
        int presses = 1, checked = 0;
        bool pending = false, stopping = false;
        QTimer user;
        user.setInterval(1);
        QObject::connect(&user, &QTimer::timeout, [&] {
            // Odd presses start, even ones stop; a started scan shows a column before it stops.
            const bool want = presses % 2 == 1;
            const bool scanning = p->bsw_start->Down();
            if (pending || stopping || scanning != want || (scanning && (!f_main->measuring() || p->xpos < 1)))
                return;
            if (checked < presses) {
                checked = presses;
                EXPECT_EQ(p->bsw_start->Caption(), (want ? QStringLiteral("Stop ") : QStringLiteral("Start ")) + kind)
                    << "press " << presses;
            }
            if (presses == 8) {
                user.stop();
                f_main->bsw_measure->doclick();
                return;
            }
            ++presses;
            pending = true;
            QTimer::singleShot(0, [&] { // a key of its own, as the user gives it
                pending = false;
                stopping = presses % 2 == 0; // a stop is over when its key is handled
                press();
                stopping = false;
            });
        });
        user.start();
        press(); // the first start: runs until measuring ends
        user.stop();
        EXPECT_EQ(presses, 8);
        EXPECT_EQ(checked, 8);
        EXPECT_FALSE(p->bsw_start->Down());
        EXPECT_FALSE(f_main->measuring());
    }
}

// A file that is no recording, chosen with Ctrl+Alt+S, is refused at once with the reason; the
// replay keeps its file and measuring goes on as before, also after a mode change. A recording
// is taken. A start that fails leaves "Freeze" locked.
TEST_F(UserControlsTest, ASimulationFileThatIsNoRecordingIsRefusedWhenChosen)
{
    start();
    QApplication::setActiveWindow(f_main);
    f_main->activateWindow();
    QFile rec(dir.filePath("data/simamode.qarr"));
    ASSERT_TRUE(rec.open(QIODevice::ReadOnly));
    const QByteArray recording = rec.readAll();
    ASSERT_GT(recording.size(), 1000);
    QByteArray ring = recording;
    const float spl = 2147483000.0f; // a ring no memory holds
    std::memcpy(ring.data() + 8, &spl, 4);
    const struct {
        const char* name;
        QByteArray bytes;
        const char* why;
    } bad[] = {
        {"notes.qarr", QByteArray("this is a text, not a recording\r\n"), "no recording header"},
        {"empty.qarr", QByteArray(), "too short for a recording"},
        {"head.qarr", recording.left(136), "no whole A-scan line"},
        {"cut.qarr", recording.left(136 + 64 + 10), "no whole A-scan line"},
        {"ring.qarr", ring, "ring length spl"},
    };
    const QString before = trebo->Tarr->simdat;
    const bool use = f_main->m_useselectedsimdat->Checked();
    for (const auto& c : bad) {
        SCOPED_TRACE(c.name);
        const QString file = dir.filePath(QLatin1String(c.name));
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.bytes);
        f.close();
        answers.fileAnswers = {{true, file}};
        answers.messages.clear();
        QTest::keySequence(f_main, QKeySequence(QStringLiteral("Ctrl+Alt+S")));
        ASSERT_EQ(answers.messages.size(), 1u);
        EXPECT_TRUE(answers.messages[0].text.startsWith(file + "\ris no A-scan recording: "))
            << answers.messages[0].text.toStdString();
        EXPECT_TRUE(answers.messages[0].text.contains(QLatin1String(c.why))) << answers.messages[0].text.toStdString();
        EXPECT_EQ(trebo->Tarr->simdat, before);
        EXPECT_EQ(f_main->m_useselectedsimdat->Checked(), use);
    }
    // Measuring goes on from the mode's own file, before and after a mode change.
    answers.messages.clear();
    for (Tfbutton* m : {f_main->bsw_amode, f_main->bsw_bmode, f_main->bsw_amode}) {
        mode(m);
        if (actmode != actmode_a)
            continue;
        f_main->bsw_measure->doclick();
        ASSERT_TRUE(f_main->measuring());
        EXPECT_TRUE(f_main->bsw_freeze->Enabled());
        ASSERT_TRUE(frames(3));
        f_main->bsw_measure->doclick();
        EXPECT_FALSE(f_main->bsw_freeze->Enabled());
    }
    EXPECT_TRUE(answers.messages.empty());

    // A recording is taken and replayed.
    const QString mine = dir.filePath("mine.qarr");
    ASSERT_TRUE(QFile::copy(dir.filePath("data/simbmode.qarr"), mine));
    answers.fileAnswers = {{true, mine}};
    QTest::keySequence(f_main, QKeySequence(QStringLiteral("Ctrl+Alt+S")));
    EXPECT_TRUE(answers.messages.empty());
    EXPECT_EQ(trebo->Tarr->simdat, mine);
    f_main->bsw_measure->doclick();
    ASSERT_TRUE(frames(3));
    f_main->bsw_measure->doclick();

    // Gone since: the start says so and nothing is left that looks like measuring.
    ASSERT_TRUE(QFile::remove(mine));
    f_main->bsw_measure->doclick();
    ASSERT_EQ(answers.messages.size(), 1u);
    EXPECT_TRUE(answers.messages[0].text.startsWith("unable to load ")) << answers.messages[0].text.toStdString();
    EXPECT_FALSE(f_main->measuring());
    EXPECT_FALSE(f_main->bsw_freeze->Enabled());
}

// The device window's "measure" is red while it measures a replay and black once released.
TEST_F(UserControlsTest, DeviceWindowMeasureCaptionIsBlackOnceReleased)
{
    start();
    f_trebo->Show();
    vq::Tbp* b = f_trebo->bp_measure;
    const auto redPixels = [b] {
        const QImage img = b->qwidget()->grab().toImage();
        int n = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                const QColor c = img.pixelColor(x, y);
                n += c.red() > 200 && c.green() < 60 && c.blue() < 60;
            }
        return n;
    };
    EXPECT_EQ(redPixels(), 0);
    bool seen = false;
    QTimer user;
    user.setInterval(1);
    QObject::connect(&user, &QTimer::timeout, [&] {
        if (seen || !b->checked())
            return;
        seen = true;
        EXPECT_EQ(b->Font().Color(), clRed);
        EXPECT_GT(redPixels(), 0);
        b->Click(); // released
    });
    user.start();
    b->Click();
    user.stop();
    ASSERT_TRUE(seen);
    EXPECT_FALSE(b->checked());
    EXPECT_EQ(b->Font().Color(), clBlack);
    EXPECT_EQ(redPixels(), 0);
}
