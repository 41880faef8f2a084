// The CT scan procedure: start and stop handlers of the CT window and the run (ct_messen) with
// its line loops for external trigger (continuous lines) and internal trigger (step mode).
#include "k_trebo.h"
#include "scanmodes_log.h"
#include "omessage.h"
#include "qx_application.h"
#include "qx_dialogs.h"
#include "qx_rtl.h"
#include "trebo_arr.h"
#include "u_ctcalc.h"
#include "u_ctmessen.h"
#include "u_ctsave.h"
#include "u_dias.h"
#include "u_hooks.h"
#include "u_messen.h"
#include "u_movepoll.h"
#include "u_scanpage.h"
#include "u_trebowin.h"
#include "u_xyz.h"
#include "uf_ascan.h"
#include "uf_ct.h"
#include "uf_def.h"
#include "uf_main.h"
#include "vq_format.h"
#include "vqtools.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <limits>

using namespace qx;

// Starts at -1, so move_to_start_* aim at -panz2 grid steps. Each line loop negates it before its
// line, so the first line runs in the + direction and later lines alternate. ct_messen sets it
// back to -1 before each run.
int32_t dirfak = -1;
float solla = 0;
float triga = 0;
int32_t trigsw = 0;
int32_t sw_weg = 0;
float winkel = 0;
int32_t pos = 0;
// messen_ext sets it to -1 before a line's dialogs, so a line without a dialog counts as neither
// Yes nor Cancel.
int32_t dummy = 0;

// One TCtSave for the whole program, made on the first call. ct_messen sets its data folder and
// deletes the last run's files before each run.
TCtSave& ctfiles()
{
    static TCtSave s;
    return s;
}

namespace {

// Every function here works on the one program-wide TCtCalc through this shorthand.
TCtCalc& C() { return ctcalc(); }

// Scanner simulated (or absent).
bool sc_simul() { return !xyz || xyz->simul; }

constexpr auto rnd32 = qx::RoundClamp32;

// Millimetres to nanometres, e.g. 0.5 mm -> 500000.
int32_t to_nm(double mm) { return rnd32(mm * 1e6); }

// The expected A-scan count, as the shots field shows it after the "|".
QString solla_text() { return vq::fixedStr(solla, 4, 0); }

// Text for the main window's shots field: "shot|expected" while shots are evaluated, or
// "lost|expected" after a move. Nothing is shown without a main window.
void set_shots(const QString& t)
{
    if (f_main)
        f_main->sv_shots->settext(1, t);
}

// Moves cursor nr of a diagram to x. A null diagram is ignored, so callers may pass dia3()
// unchecked.
void cursor_x(Tfr_dia* f, int nr, double x)
{
    if (f)
        f->Scope->Cursors[nr].Position.X = x;
}

// The projection diagram: channels 0 and 1 take v_amp and v_vel, channels 2 and 3 the convolved
// v_ampsl and v_velsl. Null without a CT window.
Tfr_dia* dia3() { return fct() ? fct()->fr_dia3 : nullptr; }

void set_proj(int ch, const std::vector<double>& x, const std::vector<double>& y)
{
    if (Tfr_dia* f = dia3())
        scan_set_curve(f->Scope, ch, x, y);
}

// X of the scanner in mm: the target with a simulated scanner, else the live position.
double scanner_x() { return (sc_simul() ? ct_posi[1] : xyz->aktpos()[1]) * 1e-6; }

// Callback given to get_switches in move_to_start_ext; it passes both values to the scanner view
// when there is one.
void endpos_paint(uint32_t c0, uint32_t c2)
{
    if (sc_view)
        sc_view->sc_endpos(c0, c2);
}

// Waits while the Break button is down, processing messages.
void wait_break(const QString& caption, int width)
{
    if (Tf_ct* w = fct()) {
        // The waiting single-angle images are shown before the pause, so the window is current
        // while it waits.
        w->show_waiting_images();
        scan_pause(w->bsw_break, width, caption, QStringLiteral("Break CT"));
    }
}

// Time for startz in days with a fraction: sc_now when set, else the milliseconds since a fixed
// base day divided by 86400000 (milliseconds per day). For example, 36 hours give 1.5.
double now_days()
{
    if (sc_now)
        return sc_now();
    const QDateTime base(QDate(1899, 12, 30), QTime(0, 0));
    return double(base.msecsTo(QDateTime::currentDateTime())) / 86400000.0;
}

// Spl the device window was given last in this run (-1: none yet).
int32_t run_spl = -1;

// Device window values of one line: duration, shots per line. A replay takes them without a
// parameter change: that would restart the replay at the recording's first line. Values as the
// run gave them already are not given again: the change restarts the echoscope's stream, and a
// line that follows the line before keeps its place from the shot counts.
void set_line_params()
{
    // Shots per line: the centre point plus panz2 on each side, e.g. panz2 = 50 gives 101.
    const int32_t spl = 2 * C().panz2 + 1;
    // Only a changed count is given. ct_messen resets run_spl to -1 before the first line, so each
    // run gives its values at least once.
    if (trebowin && trebowin->win && spl != run_spl) {
        run_spl = spl;
        Tf_trebo& t = *trebowin->win;
        const bool replay = trebo && trebo->Tarr->simul;
        const bool was = trebowin->para_changing();
        // In a replay the fields are set while para_changing is true, and its previous state is
        // put back afterwards.
        if (replay)
            trebowin->set_para_changing(true);
        // Line duration = spl * sc_anz / prf, e.g. 101 * 2 / 1000 = 0.202. Without a prf field, or
        // with prf <= 0, the duration is left as it is and only spl is set.
        const double prf = t.ev_prf ? t.ev_prf->value() : 0.0;
        if (t.ev_spldauer && prf > 0)
            t.ev_spldauer->setvalue(spl * double(paraset.syncpara.sc_anz) / prf);
        if (t.ev_spl)
            t.ev_spl->setvalue(spl);
        if (replay)
            trebowin->set_para_changing(was);
    }
    // The header's spl follows the grid on every call, even when the device window is not given
    // the values.
    paraset.headarr.spl = float(spl);
}

// The run's triggered lines, as their rings are set up.
scan_lines ct_lines;

// Shots the scanner's trigger gives over the path get_scanfak set (0 without a scanner).
int32_t path_shots() { return sc_simul() ? 0 : scan_line_shots(sw_weg, trigsw); }

// Sets the ring up for a triggered line (`name` "" for the trigger test).
bool set_up_line(const QString& name)
{
    // The ring is initialised through init_arr1 as part of the set-up. A false result stops the
    // caller: messen_ext returns and move_to_start_ext fails.
    TRorerurr& r = *trebo->Tarr;
    return ct_lines.set_up(r, path_shots(), name, [&r] { return r.init_arr1(&paraset); });
}

// Fills the missing shots at the end of a line (scan placement by the ring buffer) up to its
// last position, each counted lost once.
void fill_missing()
{
    TRorerurr& r = *trebo->Tarr;
    // last holds the write position before each add. If add_zeile does not advance wpos, the loop
    // stops instead of spinning.
    int32_t last = -1;
    while (r.datarr.wpos + 1 < int32_t(solla) && r.datarr.wpos != last) {
        last = r.datarr.wpos;
        // Each fill row gets the trigger count of the line's last position, (solla - 1) / scan_fak
        // + scan_firstallz; e.g. (101 - 1) / 1 + 0 = 100.
        paraset.rzeile.headrow.allz = (solla - 1.0f) / r.scan_fak + float(r.scan_firstallz);
        r.add_zeile(&paraset);
        // The fill row is flagged in errors so that error_sum counts it as lost. An index outside
        // errors is not flagged.
        if (r.datarr.wpos >= 0 && size_t(r.datarr.wpos) < r.datarr.errors.size())
            r.datarr.errors[size_t(r.datarr.wpos)] = 1;
    }
    r.datarr.errorsum = r.error_sum();
}

TCtAscan current_ascan()
{
    TCtAscan a;
    // The sample count is clipped to what both xhf and hf_org hold, and a negative count gives
    // empty spans. The spans view xhf and hf_org directly, so they hold only while those vectors
    // are unchanged.
    a.danz = std::min<int32_t>(paraset.syncpara.danz, int32_t(std::min(xhf.size(), hf_org.size())));
    a.xhf = std::span<const float>(xhf.data(), size_t(std::max(a.danz, 0)));
    a.hf_org = std::span<const float>(hf_org.data(), size_t(std::max(a.danz, 0)));
    a.xfak = xfak;
    return a;
}

void save_org()
{
    Tf_ct* w = fct();
    // Item 0 of rg_ctorg saves no originals; any other item is passed on as the save mode.
    if (!w || w->rg_ctorg->ItemIndex() == 0)
        return;
    // pos is clamped into v_x, and the shot is saved with that x. An empty v_x saves x = 0.
    const size_t p = size_t(std::clamp<int32_t>(pos, 0, std::max<int32_t>(0, int32_t(C().v_x.size()) - 1)));
    const float x = C().v_x.empty() ? 0.0f : float(C().v_x[p]);
    ctfiles().save_orgs(w->rg_ctorg->ItemIndex(), winkel, x, current_ascan());
}

void save_line()
{
    Tf_ct* w = fct();
    if (w && w->cb_ctresults->Checked())
        ctfiles().save_results(winkel, C().v_x, C().v_amp, C().v_vel);
}

// The line's raw A-scans go to their file with the line, or with it nowhere when it was
// cancelled before it reached the tables.
void end_line()
{
    // hold_line holds the line's raw A-scans before evaluation. Here they are kept, or dropped
    // when the run was cancelled.
    if (C().ct_canceled)
        ctfiles().drop_line();
    else
        ctfiles().keep_line();
}

// Evaluation of one line recorded with external trigger.
void evaluate_ext(bool& firstscan)
{
    TRorerurr& r = *trebo->Tarr;
    Tf_ct* w = fct();
    // n is the rounded expected count. A replay resets the ring's read and write positions and
    // calls Messen n times, so the whole recorded line is in the ring before the loop.
    const int32_t n = int32_t(qx::Round(solla));
    if (r.simul) {
        r.datarr.rpos = 0;
        r.datarr.wpos = 0;
        for (int32_t i = 0; i < n; ++i)
            Messen();
    }
    if (dia3())
        dia3()->Scope->Cursors[1].Visible = true;
    const int32_t last = int32_t(C().v_x.size()) - 1;
    for (int32_t i = 0; i < n && !C().ct_canceled && !applicationTerminated(); ++i) {
        // Shows row i, or the last written row when fewer rows arrived.
        anzeigen(std::min(i, r.datarr.wpos));
        // The ring holds the shots in the order the line ran. A line in the - direction is mapped
        // backward from the last written row, e.g. wpos 100, i 0 -> pos 100, so v_amp and v_vel
        // stay ordered by x. The clamp catches wpos - i below 0 when rows are short.
        pos = dirfak == 1 ? i : r.datarr.wpos - i;
        pos = std::clamp(pos, 0, std::max(last, 0));
        // The angle and x go into the row header before save_zeile2 writes the row.
        paraset.rzeile.headrow.reserve[1] = winkel;
        paraset.rzeile.headrow.reserve[2] = C().v_x.empty() ? 0.0f : float(C().v_x[size_t(pos)]);
        if (w && w->cb_ctrawsave->Checked())
            r.save_zeile2(&paraset);
        FFT_filter();
        get_schuss(C().shotamp, C().shotvel);
        if (w && w->cb_showall->Checked()) {
            dia_draw();
            processMessages();
        }
        // The run's first evaluated shot becomes the reference. If no sample reaches the
        // threshold, the reference velocity is the middle sample of the depth axis.
        if (firstscan) {
            firstscan = false;
            C().start_amp = C().shotamp;
            C().start_vel = C().shotvel;
            const int32_t danz = std::min<int32_t>(paraset.syncpara.danz, int32_t(xhf.size()));
            if (schuss_arrival() < 0 && danz > 0)
                C().start_vel = xhf[size_t(danz / 2)];
        }
        // Projections are drawn for every shot in a replay or with shot break; otherwise only the
        // values are stored.
        set2scan(r.simul || (w && w->cb_shotbreak->Checked()), pos, C().shotamp, C().shotvel);
        // The cursor is moved and the diagram repainted on every tenth shot, or on every shot with
        // show all.
        if ((w && w->cb_showall->Checked()) || i % 10 == 0) {
            cursor_x(dia3(), 1, C().v_x.empty() ? 0.0 : C().v_x[size_t(pos)]);
            if (dia3())
                dia3()->Repaint();
        }
        save_org();
        if (w && w->cb_shotbreak->Checked()) {
            cursor_x(dia3(), 1, C().v_x.empty() ? 0.0 : C().v_x[size_t(pos)]);
            w->show_waiting_images();
            scan_pause_on_dias(w->p_mitte, w->fr_dia1, w->bsw_break, QStringLiteral("Continue Shot"),
                               QStringLiteral("Break CT"));
        }
        set_shots(QString::number(i + 1) + QStringLiteral("|") + solla_text());
    }
}

} // namespace

// ---- evaluation of one shot -----------------------------------------------------------------

namespace {

// Samples of the current A-scan that the envelope and the depth axis both hold.
int32_t shot_samples()
{
    return std::min<int32_t>({int32_t(paraset.syncpara.danz), int32_t(amp.size()), int32_t(xhf.size())});
}

} // namespace

int32_t schuss_arrival()
{
    // The window's field holds a double in mV; the envelope's singles are compared with it
    // divided in double, not with that rounded to a single.
    const double thr = (fct() ? fct()->ev_velorange->value() : 50.0) / 1000.0;
    // Returns the first sample at or above thr, e.g. >= 0.05 with the default 50 mV used without a
    // CT window. The last sample is never returned (j + 1 < danz), and -1 means no sample reached
    // thr.
    const int32_t danz = shot_samples();
    for (int32_t j = 0; j + 1 < danz; ++j)
        if (double(amp[size_t(j)]) >= thr)
            return j;
    return -1;
}

float get_schuss(float& pamp, float& pvelo)
{
    // The amplitude is the envelope maximum, the first one on ties (strict >). The velocity value
    // is the depth at the arrival and stays unchanged when there is no arrival. The function
    // returns the depth at the maximum. With no samples, both outputs stay as they were and 0 is
    // returned.
    const int32_t danz = shot_samples();
    if (danz <= 0)
        return 0.0f;
    int32_t maxi = 0;
    for (int32_t i = 1; i < danz; ++i)
        if (amp[size_t(i)] > amp[size_t(maxi)])
            maxi = i;
    pamp = amp[size_t(maxi)];
    const int32_t j = schuss_arrival();
    if (j >= 0)
        pvelo = xhf[size_t(j)];
    return xhf[size_t(maxi)];
}

void set2scan(bool show, int32_t p, float aamp, float avel)
{
    TCtCalc& c = C();
    if (p >= 0 && size_t(p) < c.v_amp.size() && size_t(p) < c.v_vel.size()) {
        // Amplitude as attenuation -ln a, with a floored at 1e-7 so the log stays finite: 0.5 ->
        // 0.693, 1 -> 0.
        const double a = std::max(double(aamp), 1e-7);
        c.v_amp[size_t(p)] = std::log(1.0 / a);
        // Velocity as the percent change against the reference, -(avel - start_vel) / avel * 100;
        // e.g. avel 10, start_vel 11 -> 10. avel 0 gives 0.
        c.v_vel[size_t(p)] = avel != 0.0f ? -(double(avel) - double(c.start_vel)) / double(avel) * 100.0 : 0.0;
        // A non-finite value zeroes both entries of the grid point. The aamp of 1 only places the
        // shown cursor at Y 1.
        if (!std::isfinite(c.v_amp[size_t(p)]) || !std::isfinite(c.v_vel[size_t(p)])) {
            c.v_amp[size_t(p)] = 0.0;
            c.v_vel[size_t(p)] = 0.0;
            aamp = 1.0f;
        }
    } else {
        // An index outside the projections stores nothing.
        aamp = 1.0f;
    }
    if (!show)
        return;
    if (Tf_ct* w = fct()) {
        // The A-scan diagram's cursor shows the shot at (velocity value, amplitude).
        w->fr_dia1->Scope->Cursors[0].Position.X = avel;
        w->fr_dia1->Scope->Cursors[0].Position.Y = aamp;
        w->fr_dia1->show_cursor();
    }
    cursor_x(dia3(), 0, scanner_x());
    set_proj(0, c.v_x, c.v_amp);
    set_proj(1, c.v_x, c.v_vel);
}

void scan2array(float wi)
{
    TCtCalc& c = C();
    Tf_ct* w = fct();
    // The sums in one pass, with the single-angle images when they are shown now.
    const bool now = w && w->scan_show_now();
    c.faltung_sum(wi, now);
    set_proj(2, c.v_x, c.v_ampsl);
    set_proj(3, c.v_x, c.v_velsl);
    // scan_images gets the same flag, so it shows the single-angle images this pass made.
    if (w)
        w->scan_images(now);
}

void clear_bilder()
{
    if (Tf_ct* w = fct())
        w->clear_images();
}

// ---- a replay -------------------------------------------------------------------------------

void take_recorded_infos()
{
    // After a cancel, e.g. a recording that failed to load, the recorded infos are not taken.
    if (trebowin && !ctcalc().ct_canceled)
        trebowin->get_mcinfo();
}

// ---- geometry of a triggered line -----------------------------------------------------------

float get_scanfak(int32_t weg, int32_t accu, int32_t axis)
{
    // Expected A-scans = |path / grid step| + 1; e.g. 10 mm at 0.5 mm gives 10000000 / 500000 + 1
    // = 21.
    solla = accu != 0 ? float(std::abs(double(weg) / double(accu))) + 1.0f : 1.0f;
    // The axis's mindist (0 without a scanner) turns the path into motor steps. axis is clamped to
    // 1..3 and the step count to the int32 range.
    const int64_t fak = xyz ? xyz->axis[std::clamp(axis, 1, 3)].mindist : 0;
    sw_weg = fak != 0 ? int32_t(std::clamp<int64_t>(Txyz::weg_to_sw(fak, weg), INT32_MIN, INT32_MAX)) : 0;
    // Motor steps between triggers, truncated: 4000 steps over 20 gaps give 200, then triga = 4000
    // / 200 + 1 = 21 and the factor is 21 / 21 = 1. 4010 steps still give 200, so triga is 21.05
    // and the factor about 0.998. Without a scanner, sw_weg and trigsw are 0, triga is 1 and the
    // factor equals solla.
    trigsw = solla > 1.0f ? int32_t(double(sw_weg) / double(solla - 1.0f)) : 0;
    // A motor step longer than the grid step gives no trigger distance: one trigger per line.
    triga = trigsw != 0 ? float(double(sw_weg) / double(trigsw)) + 1.0f : 1.0f;
    return solla / triga;
}

namespace {

// Ring positions per trigger count for a path of weg nm at a grid step of accu nm (sets solla
// and the trigger geometry): the scanner's for a measured line; 1 for a replay, whose
// recording holds one row per grid position in the order it was evaluated, whatever motor
// step the simulated scanner has.
float line_scan_fak(int32_t weg, int32_t accu)
{
    // get_scanfak runs in a replay too, because solla and the trigger values are needed either
    // way.
    const float fak = get_scanfak(weg, accu, 1);
    return trebo->Tarr->simul ? 1.0f : fak;
}

} // namespace

// ---- moves to the line start ----------------------------------------------------------------

bool move_to_start_ext()
{
    // Runs a trigger test line from the origin to -panz2 grid steps, with the ring set up unnamed,
    // and checks the trigger count before the scan. A grid step under one motor step, a failed
    // move, a cancel or an Abort sets ct_canceled and returns false.
    TCtCalc& c = C();
    Tf_ct* w = fct();
    TRorerurr& r = *trebo->Tarr;
    quiet = true;
    if (f_main)
        f_main->sv_shots->SetVisible(true);
    const double accu = w ? w->ev_accu->value() : 0.5;
    ct_posi[1] = to_nm(c.panz2 * accu * dirfak);
    r.scan_fak = line_scan_fak(ct_posi[1], to_nm(accu));
    if (!set_up_line(QString()))
        return false;
    bool erg = true;
    const bool real = !sc_simul();
    const int speed = int(qx::Round(w ? w->ev_speed->value() : 100.0));
    if (real) {
        // A grid step shorter than one motor step makes get_scanfak give trigsw 0, so no trigger
        // distance can be set.
        if (trigsw <= 0) {
            showMessage(QStringLiteral("Grid step shorter than one motor step\rscan is canceled"));
            c.ct_canceled = true;
            return false;
        }
        // The trigger is switched on only after its distance was accepted. move_los counts 0 as
        // success.
        if (xyz->trigger_sw(trigsw))
            xyz->trigger_on(true);
        erg = xyz->move_los(speed, 1, ct_posi[1]) == 0;
    }
    // A replay has no move to watch and returns here with the set-up's result.
    if (r.simul)
        return erg;
    bool endsw = false;
    if (erg && real) {
        for (;;) {
            // Shots are taken while the move runs, so the ring fills with the triggered A-scans.
            Messen();
            xyz->get_livepos();
            sc_showpos();
            cursor_x(dia3(), 0, xyz->aktpos()[1] * 1e-6);
            processMessages();
            // The loop ends here: the move is over, however it ended, or the user cancelled.
            int32_t code = 0;
            const TMoveEnd end = poll_move(*xyz, c.ct_canceled, code);
            if (end == TMoveEnd::failed)
                erg = false;
            if (end != TMoveEnd::moving)
                break;
        }
        xyz->trigger_on(false);
        sc_update(true);
        // An end switch found after the move fails the trigger test.
        endsw = xyz->get_switches(1, endpos_paint);
        sc_update(true);
        // A final Messen takes the last shots. The positions still unfilled are then added and
        // counted lost.
        if (!c.ct_canceled) {
            Messen();
            fill_missing();
        }
        cursor_x(dia3(), 0, xyz->aktpos()[1] * 1e-6);
        set_shots(QString::number(r.datarr.errorsum) + QStringLiteral("|") + solla_text());
        processMessages();
        erg = erg && !endsw;
    }
    // After a failed or cancelled real move, the ring's line is cut short.
    if (real && (!erg || c.ct_canceled))
        ct_lines.cut_short(r);
    if (!erg) {
        showMessage(QStringLiteral("Error moving to start position\rscan is canceled"));
        c.ct_canceled = true;
    }
    if (c.ct_canceled)
        return false;
    // Lost positions: solla 101 with wpos 79 gives 101 - 80 = 21. That is over 101 / 10 = 10.1, so
    // the user is asked about the speed.
    const int32_t lost = rnd32(solla - float(r.datarr.wpos + 1));
    bool result = true;
    // Only row 0 written means no triggers at all. Retry moves the same path back, then runs the
    // test again by recursion.
    if (r.datarr.wpos == 0) {
        dummy = messageDlg(QStringLiteral("Error getting trigger signals\r") + QString::number(r.datarr.wpos) +
                               QStringLiteral(" | ") + solla_text(),
                           MsgDlgType::Warning, mbAbort | mbRetry);
        if (dummy == mrRetry) {
            if (real)
                xyz->move_los(speed, 1, -ct_posi[1]);
            result = move_to_start_ext();
        } else {
            result = false;
        }
    } else if (lost > solla / 10.0f) {
        dummy = messageDlg(QStringLiteral("Problems getting all trigger signals\r") +
                               QString::number(r.datarr.wpos + 1) + QStringLiteral(" | ") + solla_text() +
                               QStringLiteral("\r") + QStringLiteral("Decrease speed?"),
                           MsgDlgType::Warning, mbYes | mbNo | mbAbort);
        if (dummy == mrAbort) {
            result = false;
        } else if (dummy == mrYes && w) {
            // Yes lowers the speed by the share that arrived: with the numbers above, 100 - 100 *
            // 79 / 101 = 21.8. No goes on unchanged.
            const double s = qx::Round(w->ev_speed->value());
            w->ev_speed->setvalue(w->ev_speed->value() - s * r.datarr.wpos / solla);
        }
    }
    if (!result)
        c.ct_canceled = true;
    return result;
}

bool move_to_start_int()
{
    Tf_ct* w = fct();
    // Step mode uses absolute move_to positions: all axes at 0 except X at -panz2 grid steps. A
    // simulated scanner always succeeds.
    ct_posi = int3arr{};
    ct_posi[1] = to_nm(C().panz2 * (w ? w->ev_accu->value() : 0.5) * dirfak);
    const bool ok = sc_simul() ? true : xyz->move_to(100, ct_posi);
    if (!ok)
        C().ct_canceled = true;
    return ok;
}

// ---- lines ----------------------------------------------------------------------------------

void messen_ext()
{
    // Runs one continuous line per angle: rotate, drain the echoscope, set up the ring, move the
    // whole path with the trigger on, then check the line, repeat it on request and evaluate it.
    // Returns at once when the run is already cancelled.
    TCtCalc& c = C();
    if (c.ct_canceled)
        return;
    Tf_ct* w = fct();
    TRorerurr& r = *trebo->Tarr;
    quiet = true;
    // The second raw file is put in the first one's folder and keeps its own name.
    r.rawdat2 = QFileInfo(r.rawdat).dir().filePath(QFileInfo(r.rawdat2).fileName());
    if (dia3())
        dia3()->Scope->Cursors[1].Visible = true;
    bool firstscan = true;
    const double accu = w ? w->ev_accu->value() : 0.5;
    // Every line has the same path of 2 * panz2 grid steps, so solla and the trigger values are
    // set once, here.
    r.scan_fak = line_scan_fak(to_nm(2.0 * c.panz2 * accu * dirfak), to_nm(accu));
    if (r.fsimul)
        r.fsimul->fclose();
    if (r.fraw2)
        r.fraw2->fclose();
    const bool real = !sc_simul();
    const int speed = int(qx::Round(w ? w->ev_speed->value() : 100.0));

    while (c.awanz <= c.wanz && !c.ct_canceled && !applicationTerminated()) {
        // Each angle's line starts where the last line ended, and a repeat goes back to this
        // position.
        const int3arr start_posi = sc_simul() ? ct_posi : xyz->aktpos();
        c.apanz = 0;
        // The direction flips before each angle, so the lines run back and forth.
        dirfak = -dirfak;
        bool erg = true;
        for (;;) { // line attempt
            ct_posi = start_posi;
            const int32_t weg = to_nm(2.0 * c.panz2 * accu * dirfak);
            // The angle comes from the window's step, or from the accepted ct_angle without a
            // window. ct_posi[3] gets its position through win2weg.
            winkel = float(c.awanz) * float(w ? w->ev_angle->value() : c.ct_angle);
            ct_posi[3] = rnd32(win2weg(winkel));
            erg = true;
            int32_t moveerr = 0; // the scanner's code when the line's move failed
            if (real) {
                // Rotation at speed 10, then the trigger distance, then the trigger on. Each step
                // runs only when the one before succeeded.
                erg = xyz->move_to(10, ct_posi);
                if (erg)
                    erg = xyz->trigger_sw(trigsw);
                if (erg)
                    erg = xyz->trigger_on(true);
            }
            sc_showpos();
            // Data still in the echoscope is fetched while rb2 > 0, for at most 10000 calls, so it
            // does not land in the new line.
            if (!r.simul && trebo) {
                int guard = 0;
                do {
                    trebo->hole_Data(true);
                } while (trebo->rb2 > 0 && ++guard < 10000);
            }
            set_line_params();
            // The ring is named by line number and angle, e.g. "3 (20°)". A failed set-up ends
            // messen_ext at once.
            if (!set_up_line(QString::number(c.awanz + 1) + QStringLiteral(" (") + QString::number(double(winkel)) +
                             QStringLiteral("°)")))
                return;
            testz = 0;
            testz1 = 0;
            if (real) {
                if (erg)
                    erg = xyz->move_los(speed, 1, weg) == 0;
                if (erg) {
                    // An exception during the move is logged and ends the move as failed.
                    try {
                        for (;;) {
                            if (!c.ct_canceled)
                                Messen();
                            xyz->get_livepos();
                            ct_posi = xyz->aktpos();
                            sc_showpos();
                            cursor_x(dia3(), 0, ct_posi[1] * 1e-6);
                            processMessages();
                            // The loop ends here: the move is over, however it ended, or the
                            // user cancelled.
                            const TMoveEnd end = poll_move(*xyz, c.ct_canceled, moveerr);
                            if (end == TMoveEnd::failed)
                                erg = false;
                            if (end != TMoveEnd::moving)
                                break;
                        }
                    } catch (...) {
                        qx::logCaught(lcScanmodes(), "The CT scan's move");
                        erg = false;
                    }
                }
                xyz->trigger_on(false);
                sc_update(true);
                // As in the trigger test, an end switch fails the line.
                if (xyz->get_switches2(1))
                    erg = false;
                if (!erg || c.ct_canceled)
                    ct_lines.cut_short(r);
                // The last shots are taken after the stop, then unfilled positions are added as
                // lost.
                if (!c.ct_canceled) {
                    Messen();
                    if (!c.ct_canceled)
                        fill_missing();
                }
                r.datarr.errorsum = r.error_sum();
                qCInfo(lcScanmodes).noquote()
                    << QStringLiteral("CT line %1: %2 positions of %3 filled, %4 counted lost")
                           .arg(c.awanz + 1)
                           .arg(r.datarr.wpos + 1)
                           .arg(solla_text())
                           .arg(r.datarr.errorsum);
                set_shots(QString::number(r.datarr.errorsum) + QStringLiteral("|") + solla_text());
                ct_posi = xyz->aktpos();
                sc_update(true);
                cursor_x(dia3(), 0, ct_posi[1] * 1e-6);
                processMessages();
            }
            // -1 stands for no dialog; the line is then accepted as it is.
            dummy = -1;
            if (c.ct_canceled)
                break;
            // The user is asked to repeat when lost rows exceed a tenth of the written ones. The
            // division is integer, so wpos 100 allows 10.
            if (erg && r.datarr.errorsum > r.datarr.wpos / 10) {
                dummy = messageDlg(QStringLiteral("More than 10% Ascan lost!\rRepeat this scan?"), MsgDlgType::Warning,
                                   mbYesNoCancel);
            } else if (!erg) {
                // The move's own code when poll_move gave one, else the scanner's last error.
                const int32_t code = moveerr != 0 ? moveerr : xyz ? xyz->get_err() : 0;
                dummy = messageDlg(QStringLiteral("Error moving position\r") +
                                       QString::fromStdString(xyz ? xyz->errtxt(code) : std::string()) +
                                       QStringLiteral("\r") + QStringLiteral("Repeat this scan?"),
                                   MsgDlgType::Warning, mbYesNoCancel);
            }
            // Cancel ends the run. No takes the line as it is; after a move error (erg false) it
            // is then not evaluated and its angle is skipped.
            if (dummy == mrCancel) {
                c.ct_canceled = true;
                break;
            }
            if (dummy != mrYes)
                break;
            // A repeat needs a real scanner that moves back to start_posi; otherwise the run is
            // cancelled.
            if (!real || !xyz->move_to(speed, start_posi)) {
                if (!c.ct_canceled) // not when the user's Cancel stopped it
                    showMessage(QStringLiteral("Error moving again, scan will be canceled"));
                c.ct_canceled = true;
                break;
            }
            strom(f_main ? f_main->cb_allcurrent->Checked() : true);
        }
        // Only a good line is evaluated. Its raw A-scans are held from here until end_line keeps
        // or drops them.
        if (erg && !c.ct_canceled) {
            ctfiles().hold_line();
            evaluate_ext(firstscan);
            if (!c.ct_canceled) {
                // The shot cursor goes to the last evaluated position, the projections are
                // redrawn, the angle is back-projected into the sums and the line is saved.
                cursor_x(dia3(), 1, c.v_x.empty() ? 0.0 : c.v_x[size_t(pos)]);
                set_proj(0, c.v_x, c.v_amp);
                set_proj(1, c.v_x, c.v_vel);
                scan2array(winkel);
                save_line();
            }
            end_line();
        }
        // awanz advances for a skipped line too, so each angle is run once apart from its repeats.
        c.awanz += 1;
        if (w && w->cb_linebreak->Checked() && !c.ct_canceled) {
            w->p_mitte->SetEnabled(true);
            wait_break(QStringLiteral("Continue Line"), run_button_paused);
            if (f_main)
                f_main->panelonoff(false);
        }
        processMessages();
    }
    // After the last angle, or a cancel, the triggered lines are finished.
    ct_lines.finish(r);
    if (dia3())
        dia3()->Scope->Cursors[1].Visible = false;
    if (f_main)
        f_main->sv_shots->SetVisible(false);
    if (r.fraw2)
        r.fraw2->fclose();
}

void messen_int()
{
    // Step mode: for each angle the scanner stops at every grid point, and one shot is taken and
    // evaluated there. The whole line is back-projected at its end. Returns at once when the run
    // is already cancelled.
    TCtCalc& c = C();
    if (c.ct_canceled)
        return;
    Tf_ct* w = fct();
    const bool real = !sc_simul();
    const int speed = int(qx::Round(w ? w->ev_speed->value() : 100.0));
    const double accu = w ? w->ev_accu->value() : 0.5;
    bool erg = true;
    // Two shots are taken at the start point, and the reference is evaluated after both.
    Messen();
    Messen();
    get_schuss(c.start_amp, c.start_vel);
    // ct_messen sets start_vel to 1 before this. If it is still 1, get_schuss found no arrival,
    // and the middle depth sample is taken instead.
    if (c.start_vel == 1.0f) {
        const int32_t danz = std::min<int32_t>(paraset.syncpara.danz, int32_t(xhf.size()));
        if (danz > 0)
            c.start_vel = xhf[size_t(danz / 2)];
    }
    // The shown shot starts as the reference.
    c.shotamp = c.start_amp;
    c.shotvel = c.start_vel;
    if (w) {
        w->fr_dia1->Scope->Cursors[0].Position.X = c.start_vel;
        w->fr_dia1->Scope->Cursors[0].Position.Y = c.start_amp;
    }
    while (c.awanz <= c.wanz && !c.ct_canceled && !applicationTerminated()) {
        c.apanz = 0;
        dirfak = -dirfak;
        winkel = float(c.awanz) * float(w ? w->ev_angle->value() : c.ct_angle);
        ct_posi[3] = rnd32(win2weg(winkel));
        if (real)
            erg = xyz->move_to(10, ct_posi);
        sc_showpos();
        // The line's raw A-scans are held until end_line.
        ctfiles().hold_line();
        while (c.apanz < c.panz && !c.ct_canceled && !applicationTerminated()) {
            // Each grid point is an absolute move. A failure asks Retry or Cancel until the move
            // succeeds or the run is cancelled.
            if (real)
                erg = xyz->move_to(speed, ct_posi);
            while (!erg && !c.ct_canceled) {
                dummy = messageDlg(QStringLiteral("Error moving position\r") +
                                       QString::fromStdString(xyz->errtxt(xyz->get_err())),
                                   MsgDlgType::Warning, mbCancel | mbRetry);
                if (dummy == mrRetry)
                    erg = xyz->move_to(speed, ct_posi);
                else
                    c.ct_canceled = true;
            }
            sc_showpos();
            if (!c.ct_canceled) {
                Messen();
                get_schuss(c.shotamp, c.shotvel);
                // Points are stored by x: with dirfak -1, panz 101 and apanz 0, the shot goes to
                // pos 100.
                pos = dirfak == 1 ? c.apanz : c.panz - c.apanz - 1;
                set2scan(true, pos, c.shotamp, c.shotvel);
                save_org();
            }
            // One grid step further in the line's direction, e.g. 0.5 mm -> 500000 nm.
            ct_posi[1] += rnd32(dirfak * accu * 1e6);
            processMessages();
            c.apanz += 1;
            if (w && w->cb_shotbreak->Checked() && !c.ct_canceled) {
                w->fr_dia1->cb_cursor->SetChecked(true);
                wait_break(QStringLiteral("Continue Shot"), run_button_paused);
            }
        }
        // The loop stepped past the last point. One step back leaves ct_posi at the line's end,
        // where the next line starts in the other direction.
        ct_posi[1] -= rnd32(dirfak * accu * 1e6);
        if (!c.ct_canceled) {
            // The line is back-projected only when not cancelled, while end_line still decides
            // what happens to the held raw A-scans.
            scan2array(winkel);
            save_line();
        }
        end_line();
        c.awanz += 1;
        if (w && w->cb_linebreak->Checked() && !c.ct_canceled)
            wait_break(QStringLiteral("Continue CT"), run_button_shown);
    }
}

// ---- the run --------------------------------------------------------------------------------

void ct_messen(bool sim)
{
    // Runs the whole CT: it takes the window's geometry (or a replay's recorded one), sizes the
    // CT, moves to the line start and runs the lines in the ring's trigger mode. It then returns
    // to the origin, normalises the images and offers to save the files. The simulation flags and
    // a replay's filter are restored at the end.
    TCtCalc& c = C();
    Tf_ct* w = fct();
    if (!w || !trebo)
        return;
    TRorerurr& r = *trebo->Tarr;
    w->cb_showlevel->SetChecked(false);
    w->cb_levelminmax->SetChecked(true);
    w->Repaint();
    TCtSave& files = ctfiles();
    if (f_def)
        files.set_datafolder(f_def->data_path);
    // The last run's files are deleted before anything is written.
    files.delete_files();

    const bool sc_simul_was = xyz ? xyz->simul : true;
    const bool ring_simul_was = r.simul;
    // Both simulation flags follow sim for the run and get their old values back at the end.
    if (xyz)
        xyz->simul = sim;
    r.simul = sim;

    // Recorded CT data is always band-filtered at 3 MHz.
    struct filter_t {
        bool down = false;
        double middle = 0, width = 0, slope = 0;
    } filt;
    bool filter_changed = false;
    // For a replay, the A-scan window's FFT band is set to middle 3, width 5, slope 1 and switched
    // on. The previous values are kept in filt and restored at the end.
    if (r.simul && f_ascan) {
        filt = {f_ascan->bsw_fft->Down(), f_ascan->ev_fftmiddle->value(), f_ascan->ev_fftwidth->value(),
                f_ascan->ev_fftslope->value()};
        f_ascan->ev_fftmiddle->setvalue(3.0);
        f_ascan->ev_fftwidth->setvalue(5.0);
        f_ascan->ev_fftslope->setvalue(1.0);
        f_ascan->bsw_fft->SetDown(true);
        f_ascan->bsw_fftClick(f_ascan);
        filter_changed = true;
    }

    // The window's angle, length and step go into the header's reserve fields. In a replay, the
    // values read back after hole_Data are taken as the recording's.
    paraset.headarr.reserve[1] = float(w->ev_angle->value());
    paraset.headarr.reserve[2] = float(w->ev_length->value());
    paraset.headarr.reserve[3] = float(w->ev_accu->value());

    bool refused = false;
    if (r.simul) {
        if (r.fsimul)
            r.fsimul->fclose();
        r.scan_firstallz = -1;
        if (!c.ct_canceled) // a recording that failed to load is not tried again
            trebo->hole_Data(trebowin ? trebowin->bufleer() : false);
        // The recorded CT's geometry replaces the window's, as recorded, all of it or none: a
        // value its field cannot take refuses the replay and leaves every field as it was.
        const std::pair<vq::Tev*, float> recorded[] = {{w->ev_angle, paraset.headarr.reserve[1]},
                                                       {w->ev_length, paraset.headarr.reserve[2]},
                                                       {w->ev_accu, paraset.headarr.reserve[3]}};
        // A value that is not finite or not above 0 is not taken, and its field keeps its value.
        // The first pass stops at the first value its field cannot take, and scan_take_recorded
        // refuses it with its message. The second pass takes them all, so the given values go in
        // all together or not at all.
        const auto given = [](float v) { return std::isfinite(v) && v > 0; };
        for (const auto& [e, v] : recorded)
            if (!refused && given(v) && !scan_can_take(e, v))
                refused = !scan_take_recorded(e, v); // names the value and why
        for (const auto& [e, v] : recorded)
            if (!refused && given(v))
                refused = !scan_take_recorded(e, v);
        take_recorded_infos();
        if (r.fsimul)
            r.fsimul->fclose();
    }

    reset_dias(f_main ? uint8_t(f_main->rg_unit->ItemIndex()) : 0);
    clear_bilder();
    if (xyz && f_main) {
        xyz->Onshowstatus = [](Txyz*) {
            if (f_main)
                f_main->sc_show_pos(f_main);
        };
        xyz->Oncurrent = xyz->Onshowstatus;
    }
    for (int i = 0; i < 2; ++i) {
        w->fr_dia3->Scope->Cursors[i].Visible = true;
        w->fr_dia3->Scope->Cursors[i].Kind = 0;
        w->fr_dia3->Scope->Cursors[i].Position.X = 0.0;
    }

    float length = float(w->ev_length->value());
    // A refused replay skips the run. define_ctpara rewrites length to the grid's true length,
    // which the field then shows; setvalue is the fallback when scan_set_exact fails.
    bool ok = !refused && c.define_ctpara(length, float(w->ev_accu->value()), float(w->ev_angle->value()));
    if (ok) {
        if (!scan_set_exact(w->ev_length, length))
            w->ev_length->setvalue(length);
        std::fill(c.v_amp.begin(), c.v_amp.end(), 0.0);
        std::fill(c.v_vel.begin(), c.v_vel.end(), 0.0);
        // Per-run state: the projections and the four sums are zeroed, the timer is restarted and
        // startz is set to now, so sc_scanstate reports a running scan.
        c.oct_timer.init(10);
        c.startz = now_days();
        for (TCtImage* m : {&c.a_ampsum, &c.a_velsum, &c.a_ampsumsl, &c.a_velsumsl})
            m->fill(0.0);
        w->fr_amp3->clear_image();
        // -1 forces set_line_params to give the device window this run's values.
        run_spl = -1;
        set_line_params();
        set_proj(0, c.v_x, c.v_amp);
        set_proj(1, c.v_x, c.v_vel);
        ct_lines.start();
        // The ring starts with no abutting line and 0 line shots, then is initialised; a failed
        // init skips the run.
        r.lines_abut = false;
        r.line_shots = 0;
        ok = r.init_arr1(&paraset);
    }

    if (ok) {
        // With the scanner's set_zero and a zeroed ct_posi, dirfak -1 sends the start moves to
        // -panz2 grid steps.
        dirfak = -1;
        if (xyz)
            xyz->set_zero();
        ct_posi = int3arr{};
        // The start moves' results are not checked here. A failed move or an Abort sets
        // ct_canceled, which messen_ext and messen_int check first.
        if (r.scan_mode) {
            move_to_start_ext();
            w->p_mitte->SetEnabled(false);
        } else {
            move_to_start_int();
        }
        sc_showpos();
        if (r.fsimul)
            r.fsimul->fclose();
        // The reference values start at 1. messen_int relies on start_vel still being 1 to detect
        // a shot without an arrival.
        c.awanz = 0;
        c.start_amp = 1.0f;
        c.start_vel = 1.0f;
        if (r.scan_mode)
            messen_ext();
        else
            messen_int();

        quiet = false;
        // From here on, sc_scanstate reports awanz equal to wanz while the scanner returns.
        c.awanz = c.wanz;
        if (omessage)
            omessage->show(QStringLiteral("info"), QStringLiteral("moving back to start position"));
        sc_showpos();
        // First the scanner rotates back to 0° with X and Y where they stand, then all axes go to
        // 0 at speed 100, then move_to_zero runs.
        ct_posi[3] = 0;
        if (!sc_simul()) {
            // Back to 0° where X and Y stand (a move stopped by a Cancel stands short of its
            // target).
            ct_posi[1] = xyz->aktpos()[1];
            ct_posi[2] = xyz->aktpos()[2];
            xyz->move_to(10, ct_posi);
        }
        ct_posi = int3arr{};
        if (!sc_simul()) {
            xyz->move_to(100, ct_posi);
            xyz->move_to_zero();
            strom(f_main ? f_main->cb_allcurrent->Checked() : true);
        }
        if (omessage)
            omessage->close();
        // The images are scaled and shown once the scanner is back. The message names the outcome,
        // with ct_lines adding its closing text.
        c.normalize_arrays();
        showMessage(ct_lines.closing(c.ct_canceled ? QStringLiteral("CT canceled!") : QStringLiteral("CT finished!")));
    }
    // This reset runs whether or not the run took place; startz -1 ends the running scan for
    // sc_scanstate.
    quiet = false;
    scan_lines::end(r);
    c.startz = -1.0;
    w->p_mitte->SetEnabled(true);
    if (filter_changed && f_ascan) {
        f_ascan->ev_fftmiddle->setvalue(filt.middle);
        f_ascan->ev_fftwidth->setvalue(filt.width);
        f_ascan->ev_fftslope->setvalue(filt.slope);
        f_ascan->bsw_fft->SetDown(filt.down);
        f_ascan->bsw_fftClick(f_ascan);
    }
    if (xyz)
        xyz->simul = sc_simul_was;
    r.simul = ring_simul_was;
    // The files are closed before the save step moves them. That step runs only after a run that
    // started, and only when results or originals were chosen.
    files.close_files();
    if (ok && (w->cb_ctresults->Checked() || w->rg_ctorg->ItemIndex() != 0))
        save_ctfiles(files);
}

// ---- start and stop -------------------------------------------------------------------------

void Tf_ct::b_startClick(Component*)
{
    // The CT window's Start button: it stops live measuring and asks for confirmation. It then
    // runs ct_messen, simulated unless both the echoscope and the scanner are online. Afterwards
    // it restores the ring, the online selections and measuring as they were.
    if (!f_main || !trebo)
        return;
    Tf_main& m = *f_main;
    TRorerurr& r = *trebo->Tarr;
    const bool ring_simul = r.simul;
    // During the run only Cancel is shown at full width; set_break_width later sizes Break for the
    // trigger mode.
    b_start->SetWidth(run_button_hidden);
    bsw_break->SetWidth(run_button_hidden);
    b_cancel->SetWidth(run_button_shown);
    for (Tfbutton* b : {b_start, bsw_break, b_cancel})
        b->SetVisible(true);
    m.panelonoff(false);

    // was_on, offset_on and tgc_on, passed here, are used again by stop_ct and at the end of this
    // handler.
    scan_stop_live(page(), was_on, offset_on, tgc_on);

    QString t = QStringLiteral("Status: \r");
    // ItemIndex 0 means online. If either one is offline, only a simulation can start.
    const bool echo_on = m.rg_ascanonline->ItemIndex() == 0;
    const bool sc_on = m.rg_ctonline->ItemIndex() == 0;
    t += echo_on ? QStringLiteral("  - connection to Echoscope checked\r")
                 : QStringLiteral("  - no connection to Echoscope\r");
    t += sc_on ? QStringLiteral("  - connection to Scanner Control checked\r")
               : QStringLiteral("  - no connection to Scanner Control\r");
    bool sim = true;
    if (!echo_on || !sc_on) {
        t += QStringLiteral("Please check the USB connection and selections\r\r");
        t += QStringLiteral("Program can only start in simulation mode !\r\r");
    } else {
        r.simul = false;
        t += cb_externaltrigger->Checked() ? QStringLiteral("  - external trigger selected\r")
                                           : QStringLiteral("  - internal trigger selected\r");
        t += QStringLiteral("(the trigger source will be set from software during the measurement)\r\r");
        t += QStringLiteral("1. Move Scanner to start position\r");
        t += QStringLiteral("2. Be sure scan path is free (both end position switches far away)\r");
        t += QStringLiteral("3. Be sure TGC is off or have constant level! \r\r");
        sim = false;
    }
    t += QStringLiteral("Start Scans?\r");
    const int answer = messageDlg(t, MsgDlgType::Confirmation, mbYesNo);

    // The selections as they were before a simulation switches them; they are restored at the end.
    const int ascan_idx = m.rg_ascanonline->ItemIndex();
    const int ct_idx = m.rg_ctonline->ItemIndex();
    m.ts_params->SetEnabled(false);

    if (answer == mrYes) {
        // A recording that cannot be loaded ends the run after its first message.
        bool load_failed = false;
        // A recording that fails to load sets both load_failed and the cancel flag. The guard
        // clears the hook when the block ends.
        r.on_load_failed = [&load_failed]() { load_failed = ctcalc().ct_canceled = true; };
        struct LoadFailedReset {
            TRorerurr& r;
            ~LoadFailedReset() { r.on_load_failed = nullptr; }
        } load_failed_reset{r};
        if (sim) {
            // A simulation sets both selections to item 1 for the run.
            m.rg_ascanonline->SetItemIndex(1);
            m.rg_ctonline->SetItemIndex(1);
        }
        if (trebowin)
            trebowin->get_mcinfo();
        scan_trigger_mode(cb_externaltrigger->Checked());
        m.bsw_measure->SetDown(true);
        m.starten(0);
        // An hfamp selection of 0 becomes 2 for the run.
        if (m.rg_hfamp->ItemIndex() == 0)
            m.rg_hfamp->SetItemIndex(2);
        // The last run's cancel flag is cleared here, unless the recording already failed to load
        // during starten.
        ctcalc().ct_canceled = load_failed;
        set_break_width(r.scan_mode);
        m.cp_scannerstatus->SetVisible(true);
        running = true;
        ct_messen(sim);
        running = false;
        // The scanner status stays visible only with a real scanner.
        m.cp_scannerstatus->SetVisible(xyz && !xyz->simul);
        strom(m.cb_allcurrent->Checked());
        sc_showpos();
    } else {
        stop_ct();
    }
    stop_ct();
    m.fb_refreshfrontClick(&m);
    // The ring's simulation flag, the online selections and measuring go back to how they were
    // before the start.
    r.simul = ring_simul;
    m.rg_ascanonline->SetItemIndex(ascan_idx);
    m.rg_ctonline->SetItemIndex(ct_idx);
    m.bsw_measure->SetDown(was_on);
    m.bsw_measureClick(&m);
    m.ts_params->SetEnabled(true);
    m.run_ended();
}

scan_page Tf_ct::page()
{
    // The four callables capture this, so the scan_page is usable only while the window exists.
    return scan_page{[this] { return cb_dia12->get_checked(); }, [this](bool on) { cb_dia12->set_checked(on); },
                     [this] { diaselection(this); }, [this] { return check_scanner(); }};
}

void Tf_ct::stop_ct()
{
    // Buttons back to idle, with only Start shown at full width.
    b_start->SetWidth(run_button_shown);
    bsw_break->SetWidth(run_button_hidden);
    b_cancel->SetWidth(run_button_hidden);
    // Measuring goes on after the run as the start handler decides.
    scan_stop(page(), offset_on, tgc_on, [](Tf_main& m) {
        if (!trebowin)
            return;
        // After the run, the device window reads its infos and set_schalter(1) runs. With trigger
        // 1, the ring leaves scan mode and measuring stops. Type 1 and trigger 0 are then set as
        // one change, which para_change applies once.
        trebowin->get_mcinfo();
        trebowin->set_schalter(1);
        if (trebowin->trigger() == 1) {
            if (trebo)
                trebo->Tarr->scan_mode = false;
            m.bsw_measure->SetDown(false);
            m.bsw_measureClick(&m);
        }
        trebowin->set_para_changing(true);
        trebowin->set_typ(1);
        trebowin->set_trigger(0);
        trebowin->set_para_changing(false);
        trebowin->para_change();
    });
}

// ---- registration ---------------------------------------------------------------------------

void register_ct_module()
{
    // The CT window factory also stores the new window in f_ct.
    def_modules.ct = [](Component* owner) -> Component* {
        auto* w = qx::create<Tf_ct>(owner);
        f_ct = w;
        return w;
    };
    // Reports startz, awanz and wanz; startz is -1 outside a run.
    sc_scanstate = []() {
        const TCtCalc& c = ctcalc();
        return Tscanstate{c.startz, c.awanz, c.wanz};
    };
    // These report 0 without a CT window.
    trebowin_ct.accu = []() { return fct() ? fct()->ev_accu->value() : 0.0; };
    trebowin_ct.length = []() { return fct() ? fct()->ev_length->value() : 0.0; };
    trebowin_ct.speed = []() { return fct() ? fct()->ev_speed->value() : 0.0; };
    scan_chain_page(&fct);
    // The diagram layer's parts for this page: depth unit, title, channels and FFT range.
    chain_hook(dias_pages.reset, [](uint8_t, const char* suffix) {
        if (Tf_ct* w = fct())
            w->dias_reset(QString::fromUtf8(suffix));
    });
    chain_hook(dias_pages.shows, [](bool fft, int hfamp) {
        if (Tf_ct* w = fct())
            w->dias_shows(fft, hfamp);
    });
    chain_hook(main_pages.hide, [] {
        if (Tf_ct* w = fct()) {
            w->fp_buttons->SetVisible(false);
            w->p_mitte->SetVisible(false);
        }
    });
    chain_hook(main_pages.show, [](int mode) {
        Tf_ct* w = fct();
        if (mode != actmode_ct || !w)
            return;
        w->fp_buttons->SetVisible(true);
        w->p_mitte->SetVisible(true);
        w->activate();
        w->p_mitteResize(w);
    });
    chain_hook(main_pages.show_it, [] {
        if (Tf_ct* w = fct())
            w->show_it();
    });
    main_pages.check_scanner = []() { return fct() ? fct()->check_scanner() : false; };
    main_pages.openscanner = [](bool open) {
        Tf_ct* w = fct();
        if (!w)
            return false;
        if (open)
            return w->openscanner();
        w->closescanner();
        return false;
    };
    // The handler registered before this one is kept. In CT mode with a window, start goes to
    // b_startClick; in any other case it goes to the previous handler, if any.
    const auto prev_start = main_pages.start_stop;
    main_pages.start_stop = [prev_start]() {
        if (actmode == actmode_ct && fct())
            fct()->b_startClick(fct());
        else if (prev_start)
            prev_start();
    };
    dias_pages.draw_ctmode = []() {
        Tf_ct* w = fct();
        if (!w)
            return;
        // Each curve takes the points that both arrays hold, up to danz; a negative danz draws
        // none.
        const auto put = [](Tfr_dia* f, int ch, const Arrsingle& x, const Arrsingle& y) {
            const int n = int(std::min({x.size(), y.size(), size_t(std::max<int>(paraset.syncpara.danz, 0))}));
            f->Scope->Channels[ch].Data.SetXYData(x.data(), y.data(), n);
        };
        if (w->fr_dia1->Visible()) {
            put(w->fr_dia1, 0, xhf, hf);
            put(w->fr_dia1, 1, xhf, amp);
        }
        if (w->fr_dia2->Visible())
            put(w->fr_dia2, 0, xhf, tgc);
    };
    chain_hook(dias_pages.colors, [](TColor c1, TColor c2) {
        if (Tf_ct* w = fct()) {
            for (Tfr_dia* f : {static_cast<Tfr_dia*>(w->fr_dia1), w->fr_dia2, w->fr_dia3})
                f->set_colors(c1, c2);
            for (Tfr_ct* f : {w->fr_amp1, w->fr_amp2, w->fr_amp3, w->fr_vel1, w->fr_vel2, w->fr_vel3})
                f->set_colors(c1, c2);
        }
    });
}
