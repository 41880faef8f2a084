// The device parameter window's measurement control (Start_ADC, Stop_ADC), its own measure
// loop with statistics and test diagrams, the circle save, the raw-file text conversion and the
// trigger test with the scanner.
#include "uf_trebo.h"
#include "device_log.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include "k_trebo.h"
#include "k_xyz.h"
#include "qx_application.h"
#include "qx_clock.h"
#include "qx_dialogs.h"
#include "qx_rtl.h"
#include "vq_format.h"
#include "vqtools.h"

using namespace qx;
using namespace vq;

namespace {

// Runs the device window's measurements: Start_ADC and Stop_ADC start and stop the echoscope
// through trebo, and bp_measureClick runs messung, which reads data until the measure button is
// released. The hook messung_anzeigen takes each shown line into the test diagrams and gathers
// statistics, which it writes to the value fields once per period set in ev_timer. paraset, diax,
// freqtimer, omean and the counters avg, aktion, erranz1, srb1, srb2 and sloop are shared by these
// methods. The file also holds the circle save of the ring buffer, its timed autosave, the
// raw-file text conversion and the trigger test, which moves the scanner while measuring.
int idx(const TRadioGroup* rg) { return std::max(0, rg->ItemIndex()); }

// The program stopwatch in µs (the clock itself before the service objects exist).
double now_us() { return otimer ? otimer->lz() : double(qx::nowMicros()); }

QString fix(double v, int p, int d) { return fixedStr(v, p, d); }

} // namespace

// Sends the form's parameters with set_syncpara before the start, so the device starts with the
// current settings; the mode is rg_typ's index, with no choice taken as 0.
bool Tf_trebo::Start_ADC()
{
    h().set_params_tab_enabled(h().params_enabled_during_measurement());
    set_syncpara();
    if (!trebo)
        return false;
    bool result = trebo->start_adc(uint8_t(idx(rg_typ)));
    TRorerurr& a = *trebo->Tarr;
    // In simulation the file's header becomes the working set: head2para reads it, sync2form shows
    // it in the controls, and para2head writes the set back to the header.
    if (result && a.simul) {
        if (!a.init_arr1(&paraset)) {
            result = false;
        } else {
            a.head2para(&paraset);
            sync2form(&paraset);
            a.para2head(&paraset);
            // last_paraset takes the loaded headers as well.
            last_paraset.headarr = paraset.headarr;
            last_paraset.rzeile.headrow = paraset.rzeile.headrow;
            // The time axis of the test diagram follows the sample rate and sample count just
            // loaded.
            reset_diax();
        }
    }
    return result;
}

void Tf_trebo::Stop_ADC()
{
    if (trebo) {
        // stop_adc returns the device's mode, which rg_typ then shows. The parameter tab is
        // enabled again even when there is no device.
        const uint8_t m = trebo->stop_adc();
        rg_typ->SetItemIndex(int(m));
    }
    h().set_params_tab_enabled(true);
}

bool Tf_trebo::loop_alive() const { return !qx::applicationTerminated(); }

// Blocks while measuring: messung returns only when the switch is released or the program ends,
// and then Stop_ADC runs. The mode choice stays locked meanwhile.
void Tf_trebo::bp_measureClick()
{
    rg_typ->SetEnabled(!bp_measure->checked());
    if (bp_measure->checked()) {
        // The user's start of measuring begins a new recording.
        if (trebo)
            trebo->Tarr->new_recording = true;
        erranz1 = 0;
        para_change();
        if (trebo)
            trebo->get_MCstatus();
        // A failed start releases the switch, so the loop is skipped, but Stop_ADC still runs.
        bp_measure->set_checked(Start_ADC());
        // The rate statistics start afresh with each run.
        freqtimer.init(10);
        omean.clear(20);
        // Checks the autosave interval against the circle time before the timer is enabled.
        ev_autosavetimevaluechanged();
        autocircletimer->setEnabled(cb_autosavetime->Checked());
        if (bp_measure->checked())
            messung();
        Stop_ADC();
    }
    show_it();
}

void Tf_trebo::messung()
{
    fr_dia2->clear_channels();
    fr_dia3->clear_channels();
    show_it();
    get_info();
    ev_averagevaluechanged();
    if (!trebo)
        return;
    // The first read's count is not used, so the first measured period starts after a read.
    trebo->hole_Data(cb_bufleer->Checked());
    double t0 = now_us();
    // The loop ends when the switch is released, when the program terminates, or when the device
    // object is gone.
    while (bp_measure->checked() && loop_alive() && trebo) {
        TRorerurr& a = *trebo->Tarr;
        int32_t n = trebo->hole_Data(cb_bufleer->Checked());
        a.get_zeile(a.datarr.wpos, &paraset);
        if (a.simul) {
            // A simulation ends by itself when its file runs out.
            if (a.simende())
                bp_measure->set_checked(false);
        } else if (n < 0) {
            // A negative count from the device gets one more read. If that also fails and
            // triggerset is 0, the ADC is restarted in its current mode.
            n = trebo->hole_Data(cb_bufleer->Checked());
            if (n < 0 && paraset.headarr.triggerset == 0)
                trebo->start_adc(trebo->adcmode());
        }
        // The filter spacing is the axis step in µs. The length is the smallest of the read count,
        // the channel size and the axis size.
        if (cb_fft->Checked() && n > 0 && diax.size() >= 2) {
            Arrsingle& d = paraset.rzeile.data[1];
            const int m = int(std::min<size_t>({size_t(n), d.size(), diax.size()}));
            h().fft_filter(d.data(), m, double(diax[1]) - double(diax[0]));
            fr_dia1->set_data(3, diax.data(), d.data(), m);
        }
        // Lets the window's events run, including the release of the switch.
        qx::processMessages();
        const double now = now_us();
        // dz_show is the time of one loop pass in µs.
        dz_show = float(std::fabs(now - t0));
        t0 = now;
    }
}

void Tf_trebo::show_dia_series(Tf_trebo_dia* d, const std::vector<int32_t>& v)
{
    if (!trebo)
        return;
    // Shows at most lanz values (a negative lanz shows none), with the index as the X axis.
    const size_t n = std::min(v.size(), size_t(std::max(0, trebo->Tarr->datarr.lanz)));
    std::vector<float> y(n);
    for (size_t i = 0; i < n; ++i)
        y[i] = float(v[i]);
    d->set_data(1, nullptr, y.data(), int(n));
}

void Tf_trebo::messung_anzeigen(int32_t anzin)
{
    // Two lines or fewer count as an error and are not drawn.
    if (anzin > 2) {
        for (int ch = 1; ch <= 4; ++ch) {
            const Arrsingle& d = paraset.rzeile.data[ch];
            const int m = int(std::min<size_t>({size_t(anzin), d.size(), diax.size()}));
            fr_dia1->set_data(ch, diax.data(), d.data(), m);
        }
        if (cb_dia2->Checked() && trebo) {
            show_dia_series(fr_dia2.get(), trebo->Tarr->datarr.errors);
            show_dia_series(fr_dia3.get(), trebo->Tarr->datarr.rb1);
        }
        aktion += 1;
    } else {
        erranz1 += 1;
    }
    if (trebo) {
        // srb1, srb2 and sloop keep the largest values since the last display.
        srb1 = std::max(srb1, trebo->rb1);
        srb2 = std::max(srb2, trebo->rb2);
    }
    sloop = std::max(sloop, syncloops);
    lz1 = lz2;
    lz2 = freqtimer.lz();
    avg += 1;
    // omean takes the time between calls in ms.
    omean.add((lz2 - lz1) / 1000.0);

    // ev_timer is the display rate in Hz. For example 4 gives a period of 250000 µs, and 0 updates
    // on every call.
    const double period = ev_timer->value() != 0 ? 1000000.0 / ev_timer->value() : 0;
    if (std::fabs(lz2 - lastt) >= period) {
        const double ms = std::fabs(lz2 - lastt) / 1000.0;
        sv_queanz->settext(0, QStringLiteral("restbytes"));
        sv_queanz->settext(1, QString::number(srb1));
        sv_queanz->settext(2, QString::number(srb2));
        sv_buffer->settext(0, QStringLiteral("buffer"));
        // Fill of a buffer of 65536 bytes. For example 32768 rest bytes show as 50.00%.
        sv_buffer->settext(1, fix(srb1 / 65536.0 * 100, 6, 2) + QStringLiteral("%"));
        sv_buffer->settext(2, fix(srb2 / 65536.0 * 100, 6, 2) + QStringLiteral("%"));
        sv_anzin->settext(0, QStringLiteral("sloop & offset"));
        sv_anzin->settext(1, QString::number(sloop));
        sv_anzin->settext(2, QString::number(trebo ? trebo->kopfoffset : 0));
        sv_avg->settext(0, QStringLiteral("avganz & dzeit"));
        sv_avg->settext(1, fix(avg, 6, 0));
        sv_avg->settext(2, fix(ms, 4, 0) + QStringLiteral("ms"));
        const double mean = omean.get(20);
        sv_time_anz->settext(0, QStringLiteral("time & mean"));
        if (mean != 0) {
            sv_time_anz->settext(1, fix(mean, 6, 2) + QStringLiteral("ms"));
            // A mean of 20 ms shows as 50.00 Hz.
            sv_time_anz->settext(2, fix(1000.0 / mean, 6, 2) + QStringLiteral("Hz"));
        } else {
            sv_time_anz->settext(1, fix(ms, 4, 2) + QStringLiteral("ms"));
            sv_time_anz->settext(2, fix(avg, 6, 0));
        }
        sv_atimefreq->settext(0, QStringLiteral("time & freq"));
        sv_atimefreq->settext(1, fix(dz_show, 6, 0) + QStringLiteral("mys"));
        if (dz_show != 0)
            sv_atimefreq->settext(2, fix(1000000.0 / dz_show, 6, 0) + QStringLiteral("Hz"));
        sv_erranz->settext(0, QStringLiteral("leerz + erranz"));
        sv_erranz->settext(1, fix(paraset.rzeile.headrow.leerz, 6, 0));
        sv_erranz->settext(2, fix(erranz1, 6, 0));
        if (trebo) {
            const r_dataarr& da = trebo->Tarr->datarr;
            // Failed runs as a share of all runs. It is skipped when no run was counted, which
            // avoids a division by zero.
            if (da.run_z != 0)
                sv_runs->settext(1, QString::number(da.run_z) + QStringLiteral(" | ") + QString::number(da.run_f) +
                                        QStringLiteral(" | ") + fix(double(da.run_f) / da.run_z * 100, 4, 2) +
                                        QStringLiteral("%"));
            const double spl = ev_spl->value();
            sv_runs->settext(2, QStringLiteral("errors in array = ") + QString::number(da.errorsum) +
                                    QStringLiteral(" | ") + fix(spl != 0 ? da.errorsum / spl * 100 : 0, 4, 2) +
                                    QStringLiteral("%"));
            // Above them, the adapter's own losses: data the reader could not take in time, and
            // packets in which the chip reported an error (the kinds in the hint).
            QStringList adapter;
            if (const uint64_t o = trebo->cha->reader_overruns())
                adapter << QStringLiteral("reader overruns = ") + QString::number(o);
            const qx::ftdi::FT_LINE_ERRORS e = trebo->cha->line_errors();
            if (e.total() != 0)
                adapter << QStringLiteral("chip errors = ") + QString::number(e.total());
            sv_runs->settext(0, adapter.join(QStringLiteral(" | ")));
            sv_runs->SetHint(e.total() != 0 ? QStringLiteral("chip errors: overrun %1, parity %2, framing %3")
                                                  .arg(e.overrun)
                                                  .arg(e.parity)
                                                  .arg(e.framing)
                                            : QString());
        }
        // The counters start again after each display.
        lastt = lz2;
        avg = 0;
        srb1 = srb2 = 0;
        sloop = 0;
        // aktion wraps only here, so between displays it rises past 6 and no slow task runs.
        if (aktion > 6)
            aktion = 0;
    }
    // At most one of the slower tasks per call.
    switch (aktion) {
    case 1: fr_dia1->redraw(); break;
    case 2: fr_dia2->redraw(); break;
    case 3: fr_dia3->redraw(); break;
    case 4: get_info(); break;
    case 5: show_it(); break;
    case 6: show_cpmemo(); break;
    default: break;
    }
}

void Tf_trebo::show_cpmemo()
{
    // Nothing is written while the memo is folded.
    if (cp_memo->Collapsed())
        return;
    const r_headrow& r = paraset.rzeile.headrow;
    const QChar tab('\t');
    // One tab-separated row: allz, leerz, runtime as ms (runtime divided by 1000), adc1 and adc2.
    Memo->Add(tab + fix(r.allz, 4, 0) + tab + fix(r.leerz, 4, 0) + tab + fix(r.runtime / 1000.0, 4, 2) +
              QStringLiteral("ms") + tab + fix(r.adc1, 5, 0) + tab + fix(r.adc2, 5, 0));
}

void Tf_trebo::reset_diax()
{
    try {
        const auto& s = paraset.syncpara;
        // The axis is in µs per sample: 2000000 samples per second gives a step of 0.5. A rate of
        // 0 makes the axis the sample index.
        const double rate = TTrebo::get_sps(s.samplerate);
        const double dt = rate == 0 ? 1.0 : 1000000.0 / rate;
        diax.resize(s.danz);
        for (size_t j = 0; j < diax.size(); ++j)
            diax[j] = float(double(j) * dt);
        for (int ch = 1; ch <= 4; ++ch)
            fr_dia1->set_channel_visible(ch, ch <= s.sc_anz && s.sc_cha[ch] != 0);
    } catch (...) {
        // the test diagram keeps its previous axis
        qx::logCaught(lcDevice(), "The time axis of the test diagram");
    }
}

// ---- trigger test -----------------------------------------------------------------------------

void Tf_trebo::b_triggertestClick()
{
    if (!trebo || !xyz)
        return;
    // One run at a time: a second click while the line runs would start the ring afresh and
    // leave the first run's move unobserved.
    if (triggertest_running_)
        return;
    triggertest_running_ = true;
    triggertest();
    triggertest_running_ = false;
}

void Tf_trebo::triggertest()
{
    Tf_trebo_host& m = h();
    // The test drives the scanner: without one it does not start, and the user is told why.
    if (!xyz->is_open() && !xyz->open(true)) {
        showMessage(QStringLiteral("tiggertest needs the scanner:\r") +
                    QString::fromStdString(xyz->errtxt(xyz->err())));
        return;
    }
    if (!m.measuring())
        m.starten(0);
    b_triggertest->SetCaption(QStringLiteral("-1"));

    // Accuracy and length are in mm, scaled by 1000000; the direction sets the sign of the length.
    const int32_t t = qx::RoundClamp32(m.ct_accu() * 1000000.0);
    const int f = m.scanner_direction() != 0 ? 1 : -1;
    const int32_t w = qx::RoundClamp32(f * m.ct_length() * 1000000.0);
    const int32_t mindist = xyz->axis[1].mindist;
    const int64_t s_w = Txyz::weg_to_sw(mindist, w);
    const int64_t s_t = Txyz::weg_to_sw(mindist, t);
    // A distance or step count of 0 would divide by zero: nothing to test.
    if (t == 0 || s_t == 0)
        return;
    // sollanz is the expected number of lines: length 50 mm at accuracy 0.5 mm gives 100. triganz
    // is the same ratio in scanner steps, and scan_fak is the correction between the two.
    const float sollanz = std::fabs(float(w) / float(t));
    const float triganz = std::fabs(float(s_w) / float(s_t));
    TRorerurr& a = *trebo->Tarr;
    a.scan_fak = triganz != 0 ? sollanz / triganz : 1.0f;

    xyz->trigger_weg(1, t);
    xyz->trigger_on(true);
    // The array gets room for one line more than expected.
    ev_spl->setvalue(sollanz + 1);
    paraset.headarr.spl = sollanz + 1;
    a.scan_mode = true;
    // If the array cannot be set up, the scan mode and trigger are undone and no move starts.
    if (!a.init_arr1(&paraset)) {
        a.scan_mode = false;
        xyz->trigger_on(false);
        return;
    }

    const bool started = xyz->move_los(int(qx::Round(m.ct_speed())), 1, w) == 0;
    testz = 0;
    // The move ends by the scanner's own report, error or deadline (ende_fahren).
    bool ended = !started;
    while (started && loop_alive()) {
        if (xyz->ende_fahren()) {
            ended = true;
            break;
        }
        if (xyz->err() != 0)
            break;
        // Each loop pass runs one measurement step while the scanner moves.
        m.Messen();
        qx::processMessages();
    }
    // A move left running as the program ends is stopped (a scanner error has stopped it).
    if (!ended && xyz->err() == 0)
        xyz->move_stop();
    xyz->trigger_on(false);

    // If fewer lines than expected arrived, one last line is added at the expected position and
    // marked as an error.
    const int64_t d = qx::Round(sollanz - a.datarr.wpos);
    if (d > 0) {
        // The last line at position sollanz, the placement's own rule turned round (the
        // device's shot count need not start at 0).
        paraset.rzeile.headrow.allz = sollanz / a.scan_fak + float(a.scan_firstallz);
        a.add_zeile(&paraset);
        m.Messen();
        messung_anzeigen(paraset.syncpara.danz);
        a.set_error(a.datarr.wpos, 1);
    }
    if (cb_dia2->Checked()) {
        show_dia_series(fr_dia2.get(), a.datarr.errors);
        show_dia_series(fr_dia3.get(), a.datarr.rb1);
        fr_dia2->redraw();
        fr_dia3->redraw();
    }
    qx::processMessages();
    a.scan_mode = false;

    // The expected line counts go to sv_trig; the counted triggers and the lines written go to
    // sv_trig2.
    sv_trig->settext(1, fix(sollanz, 6, 0));
    sv_trig->settext(2, fix(triganz, 6, 0));
    sv_trig2->settext(1, fix(testz, 6, 0));
    sv_trig2->settext(2, fix(a.datarr.wpos, 6, 0));
}

// ---- circle save and conversion -----------------------------------------------------------------

namespace {
bool circle_saving = false; // a timer tick while a failure is shown saves nothing

// The circle file's name: its date and time, and a counter when a file of that name is there
// (two saves in one second), so that no earlier circle is replaced.
QString new_circle_name(const QDateTime& t)
{
    const QString first = circle_filename(t);
    // A link whose target is gone also counts as taken.
    const auto taken = [](const QString& n) { return QFileInfo(n).exists() || QFileInfo(n).isSymLink(); };
    if (!taken(first))
        return first;
    const QString stem = first.left(first.size() - 4); // without ".cir"
    // For example, if name.cir exists, name_2.cir is tried, then name_3.cir.
    for (int i = 2;; ++i) {
        const QString next = stem + QStringLiteral("_%1.cir").arg(i);
        if (!taken(next))
            return next;
    }
}
} // namespace

void Tf_trebo::save_circle()
{
    if (!trebo || circle_saving)
        return;
    TRorerurr& a = *trebo->Tarr;
    const QString name = new_circle_name(QDateTime::currentDateTime());
    // The array saves to rawdat2, which is set to the new name first.
    a.rawdat2 = name;
    QString why;
    if (a.save_arr2(&paraset, &why) >= 0) {
        sv_circle->settext(2, name);
        return;
    }
    // Nothing was saved: no name shown as saved, no file left, and the user is told.
    sv_circle->settext(2, QStringLiteral("not saved"));
    // The guard holds while the message is open, so a timer tick meanwhile does nothing.
    circle_saving = true;
    showMessage(QStringLiteral("Error saving circle to: ") + QFileInfo(name).absoluteFilePath() + QStringLiteral("\r") +
                why);
    circle_saving = false;
}

void Tf_trebo::b_savecircleClick()
{
    // The button stays disabled during the save, so a second click cannot start another save.
    b_savecircle->set_enabled(false);
    save_circle();
    b_savecircle->set_enabled(true);
}

void Tf_trebo::cb_autosavetimeClick() { autocircletimer->setEnabled(cb_autosavetime->Checked()); }

void Tf_trebo::ev_autosavetimevaluechanged()
{
    // Writing the field below runs this handler again; the outer run does the work once.
    if (in_autosave_)
        return;
    in_autosave_ = true;
    // The autosave time is in minutes, and ev_spldauer is the circle time in seconds. The field is
    // raised to at least the circle time.
    const double dauer = ev_spldauer->value();
    ev_autosavetime->setvalue(std::max(dauer / 60.0, ev_autosavetime->value()));
    const int64_t c = qx::Round(ev_autosavetime->value() * 60.0);
    // Rounding can still leave the time short. A circle of 90.4 s gives 1.5067 min, which rounds
    // to 90 s, and the message is shown.
    if (double(c) >= dauer)
        autocircletimer->setInterval(unsigned(std::clamp<int64_t>(c * 1000, 0, INT32_MAX)));
    else
        showMessage(QStringLiteral("auto save time < circle time !?"));
    in_autosave_ = false;
}

void Tf_trebo::autocircletimerTimer()
{
    // The timer switches itself off once measuring stops.
    autocircletimer->setEnabled(bp_measure->checked());
    if (!bp_measure->checked())
        return;
    save_circle();
    const double old = ev_danz->value();
    // ev_danz is set to 100 and then back to its old value.
    ev_danz->setvalue(100);
    ev_danz->setvalue(old);
}

void Tf_trebo::b_convert2asciiClick()
{
    if (!trebo)
        return;
    const QString f = select_file(QString(), QString());
    if (f.isEmpty() || !QFile::exists(f))
        return;
    QString why;
    // Columns are separated by ";".
    if (trebo->Tarr->convert2ascii(f, QStringLiteral(";"), &why))
        showMessage(f + QStringLiteral(" successfull converted to ASCII"));
    else
        showMessage(f + QStringLiteral(" error converting ") + f + QStringLiteral(" to ASCII\r") + why);
}

// ---- layout of the test diagrams ----------------------------------------------------------------

void Tf_trebo::FP_diaResize()
{
    const int ch = FP_dia->ClientHeight();
    // Folded, the memo is as high as its header.
    const int mh = cp_memo->Collapsed() ? cp_memo->HeaderPanel->Height() : ch / 4;
    cp_memo->SetHeight(mh);
    for (auto* d : {fr_dia1.get(), fr_dia2.get(), fr_dia3.get()})
        if (Control* c = d->control())
            c->SetHeight((ch - mh) / 3);
}

void Tf_trebo::cb_dia2Click()
{
    const bool on = cb_dia2->Checked();
    for (auto* d : {fr_dia2.get(), fr_dia3.get()})
        if (Control* c = d->control())
            c->SetVisible(on);
    if (Control* c = fr_dia1->control()) {
        // With the extra diagrams shown, the first takes the top quarter; without them it fills
        // the panel.
        if (on) {
            c->SetAlign(alTop);
            c->SetHeight(FP_dia->ClientHeight() / 4);
        } else {
            c->SetAlign(alClient);
        }
    }
}
