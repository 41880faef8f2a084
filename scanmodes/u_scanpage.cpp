/*
 * Page and run helpers shared by the CT and sound field windows. The page functions set up the
 * A-scan and TGC diagrams, move the page's column and button bar into the main window and back,
 * and keep the TGC's X range on the A-scan's. scan_stop_live and scan_stop bracket a run: the
 * first saves the switches it changes into the caller's flags, and the second restores them
 * through scan_restore_page. scan_lines follows a triggered scan's lines through start, set_up for
 * each line, cut_short, before_restart or finish, and end, collecting uncertain lines for closing.
 * The replay helpers set a field to a recorded value exactly, or refuse the replay.
 */
#include "u_scanpage.h"
#include "scanmodes_log.h"

#include "k_trebo.h"
#include "k_xyz.h"
#include "omessage.h"
#include "qx_application.h"
#include "trebo_arr.h"
#include "u_build.h"
#include "u_ctcalc.h"
#include "u_dias.h"
#include "u_movepoll.h"
#include "u_trebowin.h"
#include "uf_ascan.h"
#include "uf_def.h"
#include "vq_format.h"
#include "vqtools.h"
#include "vqvar.h"

#include <algorithm>
#include <cmath>
#include <limits>

using namespace qx;

// ---- the page ----

void scan_dia_ascan(Tfr_dia* f)
{
    TSLScope& s = *f->Scope;
    dia_set_depth(s, QStringLiteral("A-scan"), QStringLiteral("Amplitude [V]"), -1.0, 1.0, false);
    s.Channels[0].Name = QStringLiteral("HF");
    s.Channels[1].Name = QStringLiteral("Amplitude");
    s.Channels[1].Points.Size = 1;
    s.Cursors[0].Visible = true;
    s.Cursors[1].Visible = true;
}

void scan_dia_tgc(Tfr_dia* f)
{
    f->pnBottom->SetVisible(false);
    f->pnLeft->SetVisible(false);
    TSLScope& s = *f->Scope;
    dia_set_tgc(s, false);
    f->Zoomy->SetStart(10);
}

void scan_page_into_main(Control* column, QWidget* tab, TFlatPanel* bar)
{
    bar->SetCaption(QString());
    // The caption is cleared even when the main window or the tab is missing; then nothing moves.
    if (!f_main || !tab)
        return;
    column->SetParent(tab);
    column->SetAlign(alClient);
    bar->SetParent(f_main->fp_maintop);
    ub::place(bar, alLeft);
    bar->SetAlignedFirst(true); // the page's buttons first, then the mode buttons
    bar->SetAutoSize(true);     // as wide as its shown buttons
    bar->SetVisible(false);
}

void scan_page_back(QWidget* page, Control* column, Control* bar, Control* diagrams)
{
    // Null controls are skipped, so a page that lent out only some panels can still call this.
    for (Control* c : {column, bar, diagrams})
        if (c)
            c->SetParent(page);
}

void scan_diaselection(Control* diagrams, bool& from_diaselection, const std::function<void()>& layout,
                       const char* what)
{
    // The panel's visibility is read before the layout, which may change it, and set back
    // afterwards, also when the layout threw.
    const bool shown = diagrams->Visible();
    from_diaselection = true;
    try {
        layout();
    } catch (...) {
        // Any exception is logged under `what` and swallowed, so from_diaselection is reset in
        // every case.
        qx::logCaught(lcScanmodes(), what);
    }
    diagrams->SetVisible(shown);
    from_diaselection = false;
}

void scan_zoom_follow(Tfr_dia* ascan, Tfr_dia* tgc)
{
    const TSLAxis& a = ascan->Scope->XAxis;
    // Zooms the TGC to the A-scan's current X range, so both diagrams show the same depth span.
    tgc->Scope->XAxis.ZoomTo(a.CurrentMin(), a.CurrentMax());
}

void scan_ascan_zoomoff(Tfr_dia* ascan, Tfr_dia* tgc)
{
    TSLScope& s = *ascan->Scope;
    // The Y range is read before the X zoom-off and reapplied after pending messages are
    // processed, so the zoom-off leaves it as it was.
    const double lo = s.YAxis.CurrentMin();
    const double hi = s.YAxis.CurrentMax();
    s.XAxis.ZoomOff();
    processMessages();
    s.YAxis.ZoomTo(lo, hi);
    scan_zoom_follow(ascan, tgc);
}

// ---- around a run ----

void scan_stop_live(const scan_page& p, bool& was_on, bool& offset_on, bool& tgc_on)
{
    Tf_main& m = *f_main;
    // The run the user starts begins a new recording.
    trebo->Tarr->new_recording = true;
    // Each switch is read before stop_live changes it; scan_stop later restores them from these
    // outputs.
    was_on = m.bsw_measure->Down();
    offset_on = m.cb_yoff->Checked();
    tgc_on = p.tgc_shown();
    m.stop_live();
    trebo->get_MCstatus();
    p.show_tgc(false);
    if (f_ascan)
        f_ascan->cb_dia2->SetChecked(false);
    p.diaselection();
    m.refresh_connection_ascan(true);
    p.check_scanner();
}

void scan_restore_page(const scan_page& p, bool offset_on, bool tgc_on)
{
    Tf_main& m = *f_main;
    m.panelonoff(true);
    m.cb_yoff->SetChecked(offset_on);
    p.show_tgc(tgc_on);
    if (f_ascan)
        f_ascan->cb_dia2->SetChecked(tgc_on);
    p.diaselection();
}

void scan_stop(const scan_page& p, bool offset_on, bool tgc_on, const std::function<void(Tf_main&)>& device,
               std::optional<bool> measure_after)
{
    if (!f_main)
        return;
    Tf_main& m = *f_main;
    // The page is restored before `device` runs, and the TGC diagram and layout are set again
    // after it, so they end as remembered whatever `device` did.
    scan_restore_page(p, offset_on, tgc_on);
    device(m);
    p.show_tgc(tgc_on);
    p.diaselection();
    // Measuring changes only when measure_after holds a value; the button's click handler is
    // called directly so that the change takes effect.
    if (measure_after) {
        m.bsw_measure->SetDown(*measure_after);
        m.bsw_measureClick(&m);
    }
    if (omessage)
        omessage->close();
}

void scan_trigger_mode(bool externaltrigger)
{
    if (!trebo)
        return;
    TRorerurr& r = *trebo->Tarr;
    // A replay (r.simul) runs in scan mode without touching the trigger settings; only the device
    // type below is set.
    if (r.simul) {
        r.scan_mode = true;
    } else if (trebowin) {
        if (externaltrigger) {
            trebo->get_MCstatus();
            trebo->get_MCinfos();
            // The trigger and switch changes sit inside one para_changing bracket, so para_change
            // applies them together.
            trebowin->set_para_changing(true);
            trebowin->set_trigger(1);
            trebowin->set_schalter(0);
            trebowin->set_para_changing(false);
            trebowin->para_change();
        }
        trebowin->win->Repaint();
        // The run follows the trigger the echoscope is on, also one set by hand in the device
        // window: in step mode an echoscope on external trigger would get no shot.
        r.scan_mode = trebowin->trigger() != 0;
    } else {
        r.scan_mode = false;
    }
    // Without a device window, only scan_mode is set.
    if (!trebowin)
        return;
    trebowin->set_para_changing(true);
    if (r.scan_mode) {
        trebowin->set_typ(1);
        trebowin->set_scanz(1);
    } else {
        trebowin->set_typ(2);
    }
    trebowin->set_para_changing(false);
    trebowin->para_change();
}

void scan_pause(Tfbutton* brk, int width, const QString& caption, const QString& after)
{
    brk->SetDown(true);
    brk->SetWidth(width);
    brk->SetCaption(caption);
    // The wait also ends on a CT cancel or at application termination, so a button still down
    // cannot hold a closing program; messages are processed while waiting.
    while (brk->Down() && !ctcalc().ct_canceled && !applicationTerminated())
        waitMessages();
    brk->SetDown(false);
    brk->SetCaption(after);
}

void scan_pause_on_dias(Control* diagrams, Tfr_dia* ascan, Tfbutton* brk, const QString& caption, const QString& after)
{
    // The panel is enabled only for the pause and disabled again after it.
    diagrams->SetEnabled(true);
    dia_draw();
    ascan->cb_cursor->SetChecked(true);
    scan_pause(brk, run_button_paused, caption, after);
    diagrams->SetEnabled(false);
}

void scan_set_curve(TSLScope* s, int ch, const std::vector<double>& x, const std::vector<double>& y)
{
    // A null scope, or an index past its channels, leaves the curve untouched. Otherwise n is the
    // smaller size, so 10 x and 8 y values draw 8 points.
    if (!s || ch >= s->Channels.Count())
        return;
    const size_t n = std::min(x.size(), y.size());
    std::vector<float> fx(n), fy(n);
    for (size_t i = 0; i < n; ++i) {
        fx[i] = float(x[i]);
        fy[i] = float(y[i]);
    }
    s->Channels[ch].Data.SetXYData(fx.data(), fy.data(), int(n));
}

void scan_cancel_move() { stop_waited_move(xyz); }

// ---- a replay ----

namespace {

// Decimals that show v exactly at a float's precision (the recordings hold floats), from the
// field's own on; -1 beyond kRecordedDigits.
int digits_for(const vq::Tev& e, double v)
{
    // The tolerance is relative above |v| = 1 and 1e-6 below it. The search starts at the field's
    // current decimals, so they are never lowered: 2.5 with the field at 1 decimal gives 1, and
    // 0.12345 gives -1.
    const double tol = 1e-6 * std::max(1.0, std::fabs(v));
    for (int d = std::max(e.getinteger(3), 0); d <= kRecordedDigits; ++d) {
        const double p = std::pow(10.0, d);
        if (std::fabs(std::nearbyint(v * p) / p - v) <= tol)
            return d;
    }
    return -1;
}

} // namespace

bool scan_can_take(const vq::Tev* e, double v)
{
    // Null fields, NaN and infinite values are refused before any arithmetic.
    if (!e || !std::isfinite(v))
        return false;
    const int d = digits_for(*e, v);
    if (d < 0)
        return false;
    const double p = std::pow(10.0, d);
    const double shown = std::nearbyint(v * p) / p;
    // The range test uses the value as it will be shown, not v, with both bounds widened by klein.
    return shown >= e->getsingle(0) - klein && shown <= e->getsingle(1) + klein;
}

bool scan_set_exact(vq::Tev* e, double v)
{
    if (!scan_can_take(e, v))
        return false;
    const int d = digits_for(*e, v);
    const double p = std::pow(10.0, d);
    const double shown = std::nearbyint(v * p) / p;
    // The decimals are raised only when needed, then the rounded value is set, so the field shows
    // the recorded digits exactly.
    if (d != e->getinteger(3))
        e->setinteger(3, d);
    e->setvalue(shown);
    return true;
}

bool scan_take_recorded(vq::Tev* e, double v)
{
    if (scan_set_exact(e, v))
        return true;
    // The message gives the value with up to 7 significant digits and one reason: too many
    // decimals, or else out of range.
    const QString value = vq::generalStr(v, 7);
    const QString why = digits_for(*e, v) < 0 ? QStringLiteral(" has more than %1 decimals").arg(kRecordedDigits)
                                              : QStringLiteral(" lies outside ") + vq::generalStr(e->getsingle(0), 7) +
                                                    QStringLiteral(" to ") + vq::generalStr(e->getsingle(1), 7);
    qCWarning(lcScanmodes).noquote() << "recording refused:" << e->gettext() << value << why;
    showMessage(QStringLiteral("Recording not replayed:\r") + e->gettext() + QStringLiteral(" ") + value + why);
    return false;
}

// ---- the lines of a triggered scan ----

void scan_lines::start()
{
    // seen_ starts at the echoscope's current count, so only lines judged uncertain in this run
    // are collected.
    seen_ = trebo ? trebo->uncertain_lines : 0;
    line_.clear();
    whole_ = false;
    continued_ = -1;
    uncertain_.clear();
}

bool scan_lines::set_up(TRorerurr& r, int32_t shots, const QString& name, const std::function<bool()>& init)
{
    // A replay's rows carry their own places; the device's counts place only a measured line.
    r.lines_abut = whole_ && !r.simul;
    // A line_shots of 0 means not known; negative counts are clamped to 0.
    r.line_shots = r.simul ? 0 : std::max(0, shots);
    // The shot kept by before_restart is passed on once and then cleared, so only the line right
    // after a restart begins from it.
    r.first_if_continued = r.simul ? -1 : continued_;
    continued_ = -1;
    const bool ok = init();
    // The previous line is judged after init, because setting up the ring is where its place is
    // found; the new name is passed so that a line taken again is not flagged.
    judged(name);
    line_ = name;
    // whole_ records whether the ring was set up; cut_short clears it when the line does not run
    // its whole path.
    whole_ = ok;
    return ok;
}

void scan_lines::finish(TRorerurr& r)
{
    // Only a line that was set up and measured in scan mode is settled; a replay or step mode
    // returns at once.
    if (line_.isEmpty() || r.simul || !r.scan_mode)
        return;
    // The ring's before_init hook, when set, runs before the line is judged.
    if (r.before_init)
        r.before_init();
    // The ring holds no open line any more: a later set-up judges none again.
    r.scan_firstallz = -1;
    judged(QString());
    line_.clear();
    whole_ = false;
}

void scan_lines::before_restart(TRorerurr& r)
{
    continued_ = -1;
    if (line_.isEmpty() || r.simul || !r.scan_mode)
        return;
    // whole_ is read before finish clears it.
    const bool whole = whole_;
    finish(r);
    // The echoscope gave the shot after the line (none where the line's place is uncertain).
    if (whole)
        continued_ = r.next_first;
    r.next_first = -1;
}

void scan_lines::judged(const QString& next)
{
    // The line the ring held is uncertain in its place when the echoscope's count went up (a
    // line taken again counts as the new attempt).
    const int32_t now = trebo ? trebo->uncertain_lines : 0;
    // E.g. with seen_ at 2, now at 3, "B" held and "C" next, "B" is added; if "B" itself comes
    // next, nothing is added, but seen_ still moves to 3.
    if (now > seen_ && !line_.isEmpty() && line_ != next) {
        uncertain_ << line_;
        qCWarning(lcScanmodes).noquote() << "scan line" << line_ << "is uncertain in its place";
    }
    seen_ = now;
}

void scan_lines::cut_short(TRorerurr& r)
{
    whole_ = false;
    r.line_cut_short();
}

void scan_lines::end(TRorerurr& r)
{
    r.lines_abut = false;
    r.line_shots = 0;
}

QString scan_lines::closing(const QString& text) const
{
    if (uncertain_.isEmpty())
        return text;
    // The wording is singular or plural by count; the names are joined with commas and appended
    // after '\r'.
    const bool one = uncertain_.size() == 1;
    const QString s = (one ? QStringLiteral("The place of line ") : QStringLiteral("The place of lines ")) +
                      uncertain_.join(QStringLiteral(", ")) +
                      (one ? QStringLiteral(" is uncertain: shots before its first may be lost.")
                           : QStringLiteral(" is uncertain: shots before their first may be lost."));
    qCWarning(lcScanmodes).noquote() << s;
    return text + QStringLiteral("\r") + s;
}

int32_t scan_line_shots(int64_t steps, int64_t trigsw)
{
    // A non-positive trigsw or negative steps give 0; otherwise only whole trigger intervals
    // count, capped at the int32 maximum, so steps 1050 and trigsw 100 give 10.
    if (trigsw <= 0 || steps < 0)
        return 0;
    return int32_t(std::min<int64_t>(steps / trigsw, std::numeric_limits<int32_t>::max()));
}
