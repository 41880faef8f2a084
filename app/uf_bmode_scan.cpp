// The B-/M-mode page's start switch and the runs it starts: the manual B-scan and the M-scan,
// and the B-scans that the scanner drives, stepped or triggered.
#include "uf_bmode.h"
#include "uf_bmode_detail.h"
#include "app_log.h"

#include "k_trebo.h"
#include "k_xyz.h"
#include "omessage.h"
#include "qx_application.h"
#include "trebo_arr.h"
#include "u_dias.h"
#include "u_messen.h"
#include "u_movepoll.h"
#include "u_trebowin.h"
#include "u_xyz.h"
#include "uf_def.h"
#include "uf_main.h"
#include "uf_trebo.h"
#include "vq_file.h"
#include "vqtools.h"

#include <algorithm>
#include <cmath>

using namespace qx;
using namespace bmode_detail;

namespace {

bool simulating() { return trebo && trebo->Tarr->simul; }

// A loop that processes window messages goes on only while the program and the page live.
bool alive() { return !applicationTerminated() && g_page && f_main; }

// Marks a scanner scan as running for its lifetime (or until end()).
struct scanning {
    bool& flag;
    explicit scanning(bool& f) : flag(f) { flag = true; }
    ~scanning() { flag = false; }
    void end() { flag = false; }
};

// A click on the start switch during a scanner scan (the wait for the way back stops at it).
bool stop_asked = false;

const char* const errtexts[] = {"Ok, scan finished",
                                "error moving the path",
                                "error during measurement",
                                "more than 10% Ascans lost!",
                                "not the complete path was moved!\r(check end point switch)",
                                "scan canceled"};

} // namespace

const char* bmode_errtext(int err) { return err >= bmerr_ok && err <= bmerr_canceled ? errtexts[err] : ""; }

namespace {

// Why the scanner refuses every move until the user sets its position (its own text), or empty
// when it does not: then a scan returns to its start point.
QString refusal(Txyz& x)
{
    if (!x.needs_position())
        return {};
    const int32_t code = x.err() % xyz_err::axis_step;
    const bool told = code == xyz_err::other_scanner || code == xyz_err::position_unconfirmed;
    return QString::fromStdString(x.code_text(told ? x.err() : xyz_err::position_unconfirmed));
}

} // namespace

// ---- scans ----------------------------------------------------------------------------------

void Tf_bmode::bsw_startClick(Component*)
{
    if (!f_main)
        return;
    const bool down = bsw_start->Down();
    // A click during a scanner scan: released, the scan's loop sees it, stops the scanner,
    // keeps what it measured and then finishes through this handler itself; pressed again
    // while the scan winds up, it stays released. Either stops the move the run waits for.
    if (scanning_) {
        if (down)
            bsw_start->SetDown(false);
        // The scanner's move the run waits for stops at once.
        stop_asked = true;
        stop_waited_move(xyz);
        return;
    }
    f_main->panelonoff(!down);
    f_main->ts_params->SetEnabled(false);
    f_main->fp_mode->SetEnabled(!down);
    for (Control* c : {static_cast<Control*>(fr_2dia), static_cast<Control*>(fr_dia1), static_cast<Control*>(fr_dia2)})
        c->SetEnabled(!down);
    if (trebo)
        trebo->Tarr->fsimul->fclose();

    if (!down) {
        stop_branch();
        return;
    }

    // The user's start of a scan begins a new recording.
    if (trebo)
        trebo->Tarr->new_recording = true;
    // The new scan owns the image and its counters from here: nothing of the last scan is
    // counted or drawn on while the start lets frames through.
    bfirstz = -10000;
    xpos = 0;
    bmesstime = 0;
    fr_2dia->wscope->Clear();
    if (f_main->ev_prf->value() < 30)
        f_main->ev_prf->setvalue(30);
    if (xyz) {
        xyz->Onshowstatus = [](Txyz*) {
            if (f_main)
                f_main->sc_show_pos(f_main);
        };
        xyz->Oncurrent = xyz->Onshowstatus;
    }
    const bool wason = f_main->measuring();
    f_main->stop_live();
    if (!g_page || !f_main)
        return;

    TSLWaterfall& w = *fr_2dia->wscope;
    cb_mtime->SetChecked(false);
    const double timer = f_trebo ? f_trebo->ev_timer->value() : 0.0;
    w.RefreshInterval = timer > 0 ? round32(1000.0 / timer) : 0;
    w.ZoomOff();
    fr_dia1->Scope->ZoomOff();
    fr_dia2->Scope->ZoomOff();
    w.YAxis.Min.AutoScale = true;
    w.YAxis.Max.AutoScale = true;
    f_main->cpascanenabled(false);
    if (simulating())
        trebo->Tarr->fsimul->fclose();

    bfirstz = -10000;
    if (f_trebo) {
        f_trebo->ev_spldauer->setvalue(ev_mmodewidth->value());
        f_trebo->para_change();
    }
    xpos = 0;
    bmesstime = 0;
    reset_dias(uint8_t(f_main->rg_unit->ItemIndex()));
    ev_levelchanged(this);
    ev_mmodewidthvaluechanged(this);

    const int dirfak = rg_direction->ItemIndex() == 1 ? 1 : -1;
    xbmode = false;
    if (trebo)
        trebo->Tarr->scan_mode = false;

    int wie = -1;
    if (actmode == actmode_b) {
        bsw_start->SetCaption(QStringLiteral("Stop B-scan"));
        w.XAxis.Max.AutoScale = true;
        wie = rg_scantyp->ItemIndex() == 0 ? 1 : cb_externaltrigger->Checked() ? 3 : 2;
    } else {
        bsw_start->SetCaption(QStringLiteral("Stop M-scan"));
    }

    int32_t solla = 0;
    int64_t trigsw = 0;
    int32_t ring = 0; // lines the ring must hold for a triggered scan
    if (f_trebo && trebo) {
        f_trebo->para_changing = true;
        if (wie == 3) {
            const double accu = ev_ctaccu->value();
            solla = (accu > 0 ? round32(std::fabs(ev_ctwidth->value() / accu)) : 0) + 1;
            const int64_t fak = xyz ? xyz->axis[1].mindist : 0;
            const int64_t steps = Txyz::weg_to_sw(fak, qx::Round(ev_ctwidth->value() * 1000000.0));
            trigsw = solla > 0 ? steps / solla : 0;
            // Lines go to ring positions 1, 2, ... and a ring of n lines holds n - 2 before it
            // wraps; the scanner may give a few triggers more than solla over the path. (The
            // start of the acquisition sizes the ring from the PRF and the image width in
            // seconds; the run sizes it again before the move.)
            const int64_t triggers = trigsw > 0 ? steps / trigsw + 1 : solla;
            ring = int32_t(std::clamp<int64_t>(std::max<int64_t>(solla, triggers) + 2, 2, qarr_max_spl));
            paraset.headarr.spl = float(solla);
            trebo->get_MCstatus();
            trebo->get_MCinfos();
            f_trebo->rg_trigger->SetItemIndex(1);
            f_trebo->rg_Schalter->SetItemIndex(0);
            f_trebo->Repaint();
        } else {
            const int sc = std::max<int>(1, paraset.syncpara.sc_anz);
            paraset.headarr.spl = float(f_trebo->ev_prf->value() * f_trebo->ev_spldauer->value() / sc);
            f_trebo->rg_trigger->SetItemIndex(0);
            f_trebo->rg_Schalter->SetItemIndex(1);
        }
        f_trebo->rg_typ->SetItemIndex(wie == 2 ? 2 : 1);
        f_trebo->ev_spl->setvalue(paraset.headarr.spl);
        f_trebo->para_changing = false;
        f_trebo->para_change();
        if (!trebo->Tarr->init_arr1(&paraset))
            f_main->bsw_measure->SetDown(false);
    }

    if (f_main->measuring()) {
        f_main->ts_params->SetEnabled(true);
        return;
    }
    f_main->bsw_measure->SetDown(true);
    if (simulating()) {
        bfirstz = 0;
        trebo->Tarr->fsimul->fclose();
        f_main->starten(1);
        // The replay brings its file's PRF and ring length: the M-scan image follows them.
        if (actmode == actmode_m) {
            show_width_in_effect();
            timewidthchange(this);
        }
        while (f_main && f_main->measuring() && !applicationTerminated())
            waitMessages();
        return;
    }
    f_main->starten(0);
    bfirstz = 0;
    if (trebo)
        trebo->Tarr->fsimul->fclose();
    if (f_main->measuring()) {
        if (wie == 1 || wie == -1) {
            while (alive() && bsw_start->Down()) {
                Messen();
                processMessages();
            }
        } else if (wie == 2) {
            run_stepped(dirfak);
        } else {
            run_triggered(dirfak, solla, trigsw, ring);
        }
    }
    if (!f_main)
        return;
    f_main->bsw_measure->SetDown(wason);
    f_main->bsw_measureClick(f_main);
    f_main->ts_params->SetEnabled(true);
    if (g_page && bsw_start->Down()) {
        bsw_start->SetDown(false);
        bsw_startClick(bsw_start);
    }
}

void Tf_bmode::stop_branch()
{
    show_user_width();
    // A replay goes on after the scan: the device window shows it as the replay it is.
    if (f_trebo)
        f_trebo->rg_typ->SetItemIndex(simulating() && f_main && f_main->measuring() ? 0 : 1);
    if (xyz && !xyz->simul)
        strom(f_main && f_main->cb_allcurrent->Checked());
    diaselection(this);
    bsw_start->SetDown(true);
    bsw_start->SetDown(false);
    bsw_start->SetCaption(actmode == actmode_m ? QStringLiteral("Start M-scan") : QStringLiteral("Start B-scan"));
    timewidthchange(this);
    if (f_main) {
        f_main->cpascanenabled(!simulating());
        f_main->ts_params->SetEnabled(true);
    }
}

void Tf_bmode::report_scan(int err, const QString& why)
{
    if (err != bmerr_ok) {
        messageBox(QStringLiteral("error: ") + QString::number(err) + QStringLiteral("\r") +
                       QString::fromUtf8(bmode_errtext(err)) + QStringLiteral("\r") +
                       (why.isEmpty() ? QStringLiteral("Now moving back to start point") : why),
                   applicationTitle());
    } else if (omessage) {
        omessage->show(QStringLiteral("info"), QString::fromUtf8(bmode_errtext(0)) + QStringLiteral("\r") +
                                                   QStringLiteral("moving back to start point"));
    }
}

void Tf_bmode::run_stepped(int dirfak)
{
    if (!xyz || !trebo || !f_trebo)
        return;
    scanning scan(scanning_);
    ct_posi = int3arr{};
    ev_pathlength->setvalue(ev_ctwidth->value());
    cb_mtime->SetChecked(true);
    timewidthchange(this);
    xbmode = true;
    TSLWaterfall& w = *fr_2dia->wscope;
    const double accu = ev_ctaccu->value();
    const double limit = ev_ctwidth->value() * 1000000.0;
    const int32_t stepnm = round32(dirfak * accu * 1000000.0);
    // One column per target: 0, one line width, two, ... up to the image width.
    const double steps = stepnm != 0 ? std::floor(limit / std::fabs(double(stepnm))) : 0.0;
    w.XAxis.SampleCount = int32_t(std::clamp(steps + 1.0, 1.0, double(TSLWaterfall::MaxLines)));
    processMessages();
    const int speed = round32(ev_ctspeed->value());
    int err = bmerr_ok;
    do {
        // A target not reached or a shot not received ends the scan; the columns so far stay.
        if (!xyz->move_to(speed, ct_posi)) {
            // A move stopped by the user's click ends the scan as a stop does.
            if (bsw_start->Down())
                err = bmerr_move;
            break;
        }
        if (trebo->hole_Data(f_trebo->cb_bufleer->Checked()) != paraset.syncpara.danz) {
            err = bmerr_measure;
            break;
        }
        anzeigen(trebo->Tarr->datarr.wpos);
        f_trebo->get_info();
        FFT_filter();
        dia_draw();
        if (!g_page)
            return;
        add_current_column();
        processMessages();
        if (!alive())
            return;
        ct_posi[1] += stepnm;
    } while (std::fabs(double(ct_posi[1])) <= limit && bsw_start->Down() && stepnm != 0);
    sc_showpos();
    // A scanner that refuses every move until its position is set is not sent back: the user
    // is told what it said.
    const QString why = refusal(*xyz);
    if (err != bmerr_ok) {
        report_scan(err, why);
        processMessages();
        if (!alive())
            return;
    }
    ct_posi[1] = 0;
    if (why.isEmpty())
        xyz->move_to(speed, ct_posi);
    xpos = w.XAxis.SampleCount;
    scan.end();
    bsw_start->SetDown(false);
    bsw_startClick(bsw_start);
}

void Tf_bmode::run_triggered(int dirfak, int32_t solla, int64_t trigsw, int32_t ring)
{
    if (!xyz || !trebo || !f_trebo || !f_main)
        return;
    scanning scan(scanning_);
    TRorerurr& r = *trebo->Tarr;
    TSLWaterfall& w = *fr_2dia->wscope;
    f_main->sv_shots->SetVisible(true);
    quiet = true;
    f_trebo->ev_scanz->setvalue(1);
    xyz->set_zero();
    ct_posi = int3arr{};
    w.Cursors[0].Visible = true;
    int err = bmerr_ok;
    bool erg = true;
    ev_pathlength->setvalue(ev_ctwidth->value());
    cb_mtime->SetChecked(true);
    timewidthchange(this);
    // One column per shot (the axis change above sized the image from the device's ring).
    w.XAxis.SampleCount = std::clamp<int32_t>(solla, 1, TSLWaterfall::MaxLines);
    xbmode = true;
    sc_update(true);
    // One ring line for every shot of the path, counted from here.
    if (!init_scan_ring(ring)) {
        erg = false;
        err = bmerr_measure;
    }
    const bool real = !xyz->simul;
    if (real && erg) {
        strom(true);
        ct_posi[1] += round32(1000000.0 * ev_ctwidth->value() * dirfak);
        erg = xyz->trigger_sw(trigsw);
        if (erg)
            erg = xyz->trigger_on(true);
        if (erg)
            erg = xyz->move_los(round32(ev_ctspeed->value()), 1, ct_posi[1]) == 0;
        if (!erg)
            err = bmerr_move;
    }
    const auto show_x = [&] {
        w.Cursors[0].Position.X = std::fabs(double(ct_posi[1])) / 1000000.0;
        w.Redraw();
    };
    TMoveEnd end = TMoveEnd::arrived;
    if (erg) {
        try {
            Messen();
            for (;;) {
                Messen();
                if (r.datarr.wpos % 2 == 0) {
                    ct_posi[1] = xyz->get_livepos();
                    sc_showpos();
                    show_x();
                    processMessages();
                }
                processMessages();
                if (!alive())
                    break;
                // The loop ends here: the move is over (at its end, at an end switch, on a
                // scanner that stopped answering) or the user released the switch.
                int32_t code = 0;
                end = real ? poll_move(*xyz, !bsw_start->Down(), code) : TMoveEnd::arrived;
                if (end != TMoveEnd::moving)
                    break;
            }
        } catch (...) {
            qx::logCaught(lcApp(), "The B-scan move");
            erg = false;
            err = bmerr_measure;
        }
    }
    if (!alive()) {
        quiet = false;
        return;
    }
    const bool canceled = end == TMoveEnd::canceled || !bsw_start->Down();
    if (canceled) {
        if (end != TMoveEnd::canceled)
            xyz->move_stop();
        erg = false;
        err = bmerr_canceled;
    } else if (end == TMoveEnd::failed && err == bmerr_ok && !xyz->eps(xyz->last_rachse)) {
        err = bmerr_move; // the scanner stopped answering during the move
    }
    xyz->trigger_on(false);
    if (canceled)
        Messen(); // the shots still on their way
    sc_update(true);
    ct_posi[1] = xyz->get_livepos();
    const int32_t solla10 = solla / 10;
    if (erg) {
        show_x();
        if (err == bmerr_ok && w.Cursors[0].Position.X + 0.1 < ev_ctwidth->value())
            err = bmerr_path;
        processMessages();
        Messen();
        if (err == bmerr_ok && r.datarr.wpos < solla - solla10)
            err = bmerr_lost;
        if (r.datarr.wpos + 1 < solla) {
            paraset.rzeile.headrow.allz = float(solla / r.scan_fak + r.scan_firstallz);
            r.add_zeile(&paraset);
            if (r.datarr.wpos >= 0 && size_t(r.datarr.wpos) < r.datarr.errors.size())
                r.datarr.errors[size_t(r.datarr.wpos)] = 1;
            r.datarr.errorsum = r.error_sum();
        }
        f_main->sv_shots->settext(1, whole(r.datarr.errorsum) + QStringLiteral("|") + whole(solla));
    }
    // A scanner that refuses every move until its position is set is not sent back.
    const QString why = real ? refusal(*xyz) : QString();
    if (why.isEmpty())
        xyz->move_los(100, 1, -ct_posi[1]);
    stop_asked = false; // from here a click stops the way back

    // Ring line q (from 1 on) is shot q of the path. A cancelled scan keeps the shots it has;
    // otherwise missing shots at the end repeat the last one received.
    const int32_t wpos = r.datarr.wpos;
    const int32_t n = std::max<int32_t>(solla, wpos - 1);
    const int32_t last = erg ? n : std::min(n, wpos);
    const int div = std::max(1, round32(f_main->ev_showdiv->value()));
    if ((erg || err == bmerr_canceled) && last >= 0) {
        for (int32_t q = 0; q <= last; ++q) {
            const int32_t p = std::max<int32_t>(0, std::min<int32_t>(q, wpos));
            r.get_zeile(p, &paraset);
            paraset.rzeile.headrow.reserve[1] = float(q * ev_ctaccu->value());
            anzeigen(p);
            FFT_filter();
            if (q != 0)
                add_current_column();
            if (q % div == 0) {
                dia_draw();
                processMessages();
                if (!alive()) {
                    quiet = false;
                    return;
                }
            }
        }
        w.XAxis.SampleCount = std::clamp<int32_t>(n + 1, 1, TSLWaterfall::MaxLines);
        dia_draw();
        processMessages();
    }
    report_scan(err, why);
    processMessages();
    if (real && alive() && why.isEmpty()) {
        // The way back, the windows alive meanwhile; a click stops the scanner where it is.
        int32_t code = 0;
        const TMoveEnd back = wait_move(*xyz, code, true, &stop_asked);
        ct_posi[1] = xyz->get_livepos();
        if (back != TMoveEnd::canceled)
            xyz->move2zero();
    }
    if (!alive()) {
        quiet = false;
        return;
    }
    xpos = w.XAxis.SampleCount;
    w.Cursors[0].Visible = false;
    if (omessage)
        omessage->close();
    f_main->sv_shots->SetVisible(false);
    quiet = false;
    scan.end();
    bsw_start->SetDown(false);
    bsw_startClick(bsw_start);
}
