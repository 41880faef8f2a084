// The parameter panel: sample rate, measurement range, sound velocity and units, averaging,
// frame rate and PRF, kept in step with the device window.
#include "uf_main.h"
#include "app_log.h"

#include "k_trebo.h"
#include "qx_dialogs.h"
#include "qx_rtl.h"
#include "u_dias.h"
#include "u_messen.h"
#include "u_trebowin.h"
#include "uf_ascan.h"
#include "uf_def.h"
#include "ufr_diaf.h"

#include <QApplication>
#include <cmath>

using namespace qx;

namespace {
// Runs a value write from code without running the change handlers of the main window.
template <class F> void quietly(bool& flag, F&& f)
{
    // The old value is restored afterwards, not cleared, so a nested call leaves the outer
    // caller's flag as it found it.
    const bool old = flag;
    flag = true;
    f();
    flag = old;
}
} // namespace

void Tf_main::change_paramain(Component*)
{
    // Writes made from code set para_changing and end here, so only edits by the user take effect.
    if (!is_init || para_changing)
        return;
    // In slow mode the left navigation is disabled during the change, and the focused widget gets
    // its focus back afterwards.
    const bool slow = cb_paramsslowmode->Checked();
    QWidget* focus = slow ? QApplication::focusWidget() : nullptr;
    if (slow)
        cp_navil->SetEnabled(false);
    // The measuring timer is paused and later put back to whatever state it had, even after an
    // exception.
    const bool ran = f_def && f_def->messtimer->Enabled();
    if (f_def)
        f_def->messtimer->setEnabled(false);
    try {
        ascancursor_set(false);
        const double b = std::trunc(ev_beginms->value());
        const double e = std::trunc(ev_endms->value());
        // A begin that is not below the end is corrected. For example, begin 40 and end 30 become
        // 30 and 40, and begin 20 and end 20 become 20 and 21.
        if (b >= e) {
            const double nb = std::min(b, e);
            const double ne = b == e ? nb + 1 : std::max(b, e);
            quietly(para_changing, [&] {
                ev_beginms->setvalue(nb);
                ev_endms->setvalue(ne);
            });
        }
        // The panel is written to the device window, and then the values the window accepted are
        // read back.
        set_ftrebo();
        get_ftrebo();
        // Last and new parameters are compared, and the kind of change found picks the redraw; a
        // result of 0 means no redraw.
        const int32_t was = check_mainpara(1, aparamain, lparamain);
        lparamain = aparamain;
        if (was != 0)
            change_it_paramain(was);
        if (main_pages.bimage_invalidate)
            main_pages.bimage_invalidate(false);
        if (f_ascan)
            f_ascan->fr_dia1->show_fcursor();
    } catch (...) {
        showMessage(QStringLiteral("Error changing the parameters:\r") +
                    qx::logCaught(lcApp(), "Changing the parameters"));
    }
    if (f_def)
        f_def->messtimer->setEnabled(ran);
    cp_navil->SetEnabled(true);
    if (focus)
        focus->setFocus();
    refresh_tb();
}

void Tf_main::set_ftrebo()
{
    if (para_changing || !trebowin)
        return;
    const int idx = rg_samplerate->ItemIndex();
    const double begin = ev_beginms->value();
    const double end = ev_endms->value();
    trebowin->set_para_changing(true);
    trebowin->set_samplerate(idx);
    trebowin->set_delay(begin);
    // The sample count is sps/1e6 times the range. For example, with sps 100000000 and a range
    // from 10 to 30, that is 100 × 20 = 2000.
    trebowin->set_danz(float(TTrebo::get_sps(idx) / 1000000.0f * float(end - begin)));
    trebowin->set_para_changing(false);
    trebowin->para_change();
}

// Sets para_changing itself, so the handlers fired by the setvalue calls below return early.
void Tf_main::get_ftrebo()
{
    if (para_changing || !trebowin)
        return;
    para_changing = true;
    rg_samplerate->SetItemIndex(trebowin->samplerate());
    const double s = TTrebo::get_sps(trebowin->samplerate());
    if (trebowin->delay() != ev_beginms->value())
        ev_beginms->setvalue(trebowin->delay());
    double begin = ev_beginms->value();
    // The end is begin plus danz divided by the samples per 1e6; 2000 samples at 100 per unit from
    // 10 gives 30.
    const double end1 = begin + trebowin->danz() / (s / 1000000.0);
    if (end1 != ev_endms->value())
        ev_endms->setvalue(end1);
    const double d = TTrebo::get_sps(paraset.syncpara.samplerate);
    // xdelta is 1e6 divided by the synced sample rate, for example 0.01 at 100000000, and 1 when
    // that rate is 0.
    xdelta = d == 0 ? 1.0 : 1.0 / d * 1000000.0;
    xoff = trebowin->delay();
    // A nonzero synced rate replaces end1 with the end computed from that rate.
    const double end = d == 0 ? end1 : trebowin->danz() / (d / 1000000.0) + begin;
    ev_endms->setvalue(end);
    // k is sound speed × 0.001 / (schallmode + 1). For example, 1500 with schallmode 1 gives 0.75,
    // so a begin of 20 becomes 15 in the mm field.
    const double k = 1.0 / (paraset.syncpara.schallmode + 1) * ev_soundspeed->value() * 0.001;
    ev_beginmm->setvalue(begin * k);
    ev_endmm->setvalue(k * end);
    // Unit item 0 keeps the x axis unscaled, while any other unit scales it by k.
    xfak = rg_unit->ItemIndex() == 0 ? 1.0 : k;
    para_changing = false;
}

// With get equal to 1 the panel is read into pnewmain; otherwise pnewmain is written to the panel
// quietly. The return value is the highest kind of change: range 4, sample rate 3, units 2, sound
// velocity 1, none 0.
int32_t Tf_main::check_mainpara(uint8_t get, r_paramain& pnewmain, const r_paramain& poldmain)
{
    if (get == 1) {
        pnewmain.samplerate = uint8_t(std::max(0, rg_samplerate->ItemIndex()));
        // Values are rounded, so a fraction only counts as a change when it alters the rounded
        // value.
        pnewmain.beginms = double(qx::Round(ev_beginms->value()));
        pnewmain.endms = double(qx::Round(ev_endms->value()));
        pnewmain.svel = int32_t(qx::Round(ev_soundspeed->value()));
        pnewmain.units = uint8_t(std::max(0, rg_unit->ItemIndex()));
    } else {
        quietly(para_changing, [&] {
            rg_samplerate->SetItemIndex(pnewmain.samplerate);
            ev_beginms->setvalue(pnewmain.beginms);
            ev_endms->setvalue(pnewmain.endms);
            ev_soundspeed->setvalue(pnewmain.svel);
            rg_unit->SetItemIndex(pnewmain.units);
        });
    }
    if (pnewmain.beginms != poldmain.beginms || pnewmain.endms != poldmain.endms)
        return 4;
    if (pnewmain.samplerate != poldmain.samplerate)
        return 3;
    if (pnewmain.units != poldmain.units)
        return 2;
    if (pnewmain.svel != poldmain.svel)
        return 1;
    return 0;
}

// Every kind of change rebuilds the diagrams. Units (2) also keeps the cursor positions across the
// rebuild and unzooms the A-scan's x axis. Sample rate (3) invalidates the B-image, and range (4)
// does both the unzoom and the invalidation.
void Tf_main::change_it_paramain(int32_t was)
{
    if (!is_init)
        return;
    const uint8_t units = uint8_t(std::max(0, rg_unit->ItemIndex()));
    switch (was) {
    case 1: reset_dias(units); break;
    case 2: {
        const auto cur = ascancurpos;
        const TIntPoint fc = fftcurpos;
        reset_dias(units);
        if (f_ascan)
            f_ascan->fr_dia1->Scope->XAxis.ZoomOff();
        ascancurpos = cur;
        fftcurpos = fc;
        ascancursor_set(true);
        Repaint();
        break;
    }
    case 3:
        reset_dias(units);
        if (main_pages.bimage_invalidate)
            main_pages.bimage_invalidate(true);
        break;
    case 4:
        reset_dias(units);
        if (f_ascan)
            f_ascan->fr_dia1->Scope->XAxis.ZoomOff();
        if (main_pages.bimage_invalidate)
            main_pages.bimage_invalidate(true);
        break;
    default: break;
    }
}

void Tf_main::ev_frameratevaluechanged(Component*)
{
    // A static busy flag blocks nested calls, for example those started by the setvalue calls
    // below.
    static bool busy = false;
    if (!is_init || busy || !trebowin)
        return;
    busy = true;
    const double old = trebowin->timer();
    const double diff = ev_framerate->value() - old;
    const double prf = ev_prf->value();
    double cand = old;
    double fr = old;
    // The frame rate is prf divided by a whole number n, so the candidate moves in steps of the
    // user's change until the rounded result differs. For example, with prf 1000, an old rate of
    // 100 and an entry of 101, candidates 101 to 105 still give n 10 and a rate of 100, while 106
    // gives n 9 and a rate of 111.
    do {
        cand += diff;
        if (cand < 1)
            break;
        const double n = std::max<double>(1, double(qx::Round(prf / cand)));
        fr = double(qx::Round(prf / n));
    } while (!(fr != old || diff == 0 || cand > prf || cand < 1));
    // A result above ev_framerate's getsingle(1) value keeps the old rate.
    if (fr > ev_framerate->getsingle(1))
        ev_framerate->setvalue(old);
    else
        ev_framerate->setvalue(fr);
    trebowin->set_timer(ev_framerate->value());
    busy = false;
}

void Tf_main::ev_prfvaluechanged(Component*)
{
    if (!is_init)
        return;
    // The frame rate is recomputed against the new PRF before the target PRF is sent.
    ev_frameratevaluechanged(this);
    if (trebowin)
        trebowin->set_prfsoll(ev_prf->value());
}

void Tf_main::ev_averagevaluechanged(Component*)
{
    static bool busy = false;
    if (busy)
        return;
    busy = true;
    const double n = ev_average->value();
    // An average of 1 or less shows "off" and clears the warning.
    if (n > 1) {
        sv_average->settext(1, QString::number(qx::Round(n)) + QStringLiteral(" x"));
        warning(warn_nr::average, true);
    } else {
        sv_average->settext(1, QStringLiteral("off"));
        warning(warn_nr::average, false);
    }
    if (trebowin) {
        // The device window may change the value, so the one it holds is written back; the busy
        // flag stops the nested call that this write may cause.
        trebowin->set_average(n);
        ev_average->setvalue(trebowin->average());
    }
    busy = false;
}
