#include "u_sfsmessen.h"
#include "scanmodes_log.h"

#include "k_trebo.h"
#include "k_xyz.h"
#include "omessage.h"
#include "qx_application.h"
#include "qx_dialogs.h"
#include "qx_rtl.h"
#include "trebo_arr.h"
#include "u_ctcalc.h"
#include "u_ctshot.h"
#include "u_dias.h"
#include "u_messen.h"
#include "u_movepoll.h"
#include "u_scanpage.h"
#include "u_trebowin.h"
#include "u_xyz.h"
#include "uf_ascan.h"
#include "uf_def.h"
#include "uf_main.h"
#include "uf_sfs.h"
#include "vq_file.h"
#include "vq_format.h"
#include "vqtools.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <numbers>

using namespace qx;

sfs_hooks_t sfs_hooks;

namespace {

const QString tz = QStringLiteral("\t");

// Module state, kept between runs.
int32_t sfserr = 0;
// The scanner's code when the run's error arose (0: none noted), and the code the last move
// ended with: later commands (the return moves) leave codes of their own.
int32_t sfscause = 0;
int32_t movecode = 0;
int32_t weg = 0, accu = 0;
int32_t pos = 0;
int32_t dummy = -1;
bool inparachange = false;
vq::o_fchar f_anglefile;
QString f_angledat;
QString tmp_simdat;
sfs_state_t st;

TCtCalc& cc() { return ctcalc(); }

bool scanner_real() { return xyz && !xyz->simul; }
bool ring_simul() { return trebo && trebo->Tarr->simul; }

constexpr auto rnd = qx::RoundClamp32;

double now_days() { return sc_now ? sc_now() : 0.0; }

TSLScope* dia3()
{
    Tf_sfs* w = sfs_window();
    return w ? w->fr_dia3->Scope : nullptr;
}

void cursor_visible(int c, bool on)
{
    if (TSLScope* s = dia3())
        s->Cursors[c].Visible = on;
}
void cursor_x(int c, double x)
{
    if (TSLScope* s = dia3())
        s->Cursors[c].Position.X = x;
}
void repaint3()
{
    if (TSLScope* s = dia3())
        s->Redraw();
}

void show_projection()
{
    scan_set_curve(dia3(), 0, cc().v_x, cc().v_amp);
    scan_set_curve(dia3(), 1, cc().v_x, cc().v_vel);
}

double vx_at(int32_t i)
{
    const auto& v = cc().v_x;
    return i >= 0 && size_t(i) < v.size() ? v[size_t(i)] : 0.0;
}

int showdiv()
{
    const int d = f_main ? f_main->ev_showdiv->get_rvalue() : 5;
    return std::max(1, d);
}

void sv_shots_line1(const QString& t)
{
    if (f_main)
        f_main->sv_shots->settext(1, t);
}

void set_pmitte(bool on)
{
    if (Tf_sfs* w = sfs_window())
        w->p_mitte->SetEnabled(on);
}

void shot_break()
{
    Tf_sfs* w = sfs_window();
    if (!w || !w->cb_shotbreak->Checked())
        return;
    repaint3();
    scan_pause_on_dias(w->p_mitte, w->fr_dia1, w->bsw_break, QStringLiteral("Continue Shot"),
                       QStringLiteral("Break CT"));
}

QString scanner_errtext() { return xyz ? QString::fromStdString(xyz->errtxt(xyz->get_err())) : QString(); }

// The run's error code, with the scanner's code of that moment.
void set_sfserr(int32_t code)
{
    sfserr = code;
    sfscause = xyz ? xyz->get_err() : 0;
}

// The text of the scanner's code that the run's error arose with.
QString cause_text()
{
    return sfscause != 0 && xyz ? QString::fromStdString(xyz->errtxt(sfscause)) : scanner_errtext();
}

bool endswitch1()
{
    return xyz && xyz->get_switches(1, [](uint32_t, uint32_t) {});
}

// The ring's placement factor for one run, the line grid's again afterwards.
struct scan_fak_for_run {
    TRorerurr& r;
    float line_fak;
    scan_fak_for_run(TRorerurr& ring, float fak) : r(ring), line_fak(ring.scan_fak) { r.scan_fak = fak; }
    ~scan_fak_for_run() { r.scan_fak = line_fak; }
    scan_fak_for_run(const scan_fak_for_run&) = delete;
    scan_fak_for_run& operator=(const scan_fak_for_run&) = delete;
};

// The run's triggered lines and sweeps, as their rings are set up.
scan_lines sfs_lines;

// Shots the scanner's trigger gives over `path` nm of `axis` (0 without a scanner).
int32_t path_shots(int axis, int32_t path)
{
    return scanner_real() ? scan_line_shots(Txyz::weg_to_sw(xyz->axis[axis].mindist, path), st.trigsw) : 0;
}

void empty_queue()
{
    if (!trebo || ring_simul())
        return;
    int guard = 0;
    do {
        trebo->hole_Data(true);
    } while (trebo->rb2 != 0 && ++guard < 100000);
}

// After the move: the missing shots at the end are filled in once up to the line's last
// position, the losses counted.
void fill_in()
{
    TRorerurr& r = *trebo->Tarr;
    if (ring_simul())
        return; // the replay reads its rows in the evaluation
    Messen();
    if (r.datarr.wpos + 1 < st.solla && !r.datarr.errors.empty()) {
        paraset.rzeile.headrow.allz = float((st.solla - 1.0f) / r.scan_fak + r.scan_firstallz);
        r.add_zeile(&paraset);
        const size_t w = size_t(std::max(0, r.datarr.wpos));
        if (w < r.datarr.errors.size())
            r.datarr.errors[w] = 1;
    }
    r.datarr.errorsum = r.error_sum();
    sv_shots_line1(QString::number(r.datarr.errorsum) + "|" + QString::number(rnd(st.solla)));
}

// After the move of a line or sweep, also one that did not start: the scanner's trigger output
// off; when `check` is set, the end switch of axis 1 checked and the missing shots filled in;
// the position shown.
void after_move(bool check)
{
    xyz->trigger_on(false);
    sc_update(true);
    if (check) {
        if (endswitch1()) {
            sfserr = sfserr_endswitch;
            sfscause = movecode != 0 ? movecode : xyz_err::end_position;
        }
        if (!cc().ct_canceled)
            fill_in();
    }
    xyz->get_livepos();
    ct_posi = xyz->aktpos();
    sc_update(true);
    sc_showpos();
    cursor_x(0, ct_posi[1] * 1e-6);
}

// Before a line or sweep is evaluated: a replay takes its shots once more from the start of
// the recording's ring; the evaluation cursor shown.
void start_evaluation()
{
    if (ring_simul()) {
        TRorerurr& r = *trebo->Tarr;
        r.datarr.rpos = 0;
        r.datarr.wpos = 0;
        for (int32_t k = 0; k < rnd(st.solla); ++k)
            Messen();
    }
    cursor_visible(1, true);
}

// The acquisition loop while the scanner moves. False when an exception ended it or the move
// failed otherwise than at an end switch (that one the caller finds among the switches); a
// cancel stops the move.
bool acquire()
{
    movecode = 0;
    try {
        for (;;) {
            Messen();
            if (trebo->Tarr->datarr.wpos % showdiv() == 0) {
                xyz->get_livepos();
                sc_showpos();
                ct_posi = xyz->aktpos();
                cursor_x(0, ct_posi[1] * 1e-6);
                repaint3();
                processMessages();
            }
            processMessages();
            // The loop ends here: the move is over, however it ended, or the user cancelled.
            int32_t code = 0;
            const TMoveEnd end = poll_move(*xyz, cc().ct_canceled, code);
            if (end == TMoveEnd::failed)
                movecode = code;
            if (end == TMoveEnd::failed && !xyz->eps(xyz->last_rachse)) {
                set_sfserr(sfserr_startmove);
                sfscause = code;
                return false;
            }
            if (end != TMoveEnd::moving)
                break;
        }
    } catch (...) {
        qx::logCaught(lcScanmodes(), "The sound field scan's move");
        return false;
    }
    return true;
}

// The repeat dialogs after a line or sweep; true when the attempt is to be repeated.
bool ask_repeat(bool ok)
{
    TRorerurr& r = *trebo->Tarr;
    dummy = -1;
    if (cc().ct_canceled)
        return false; // a move stopped by the user's Cancel is no error to ask about
    // A move that failed, or met an end switch, may be repeated.
    if (!ok || sfserr == sfserr_endswitch) {
        dummy = messageDlg("Error moving position\r" + cause_text() + "\r" + "Repeat this scan?", MsgDlgType::Warning,
                           mbYesNoCancel);
    } else if (sfserr == sfserr_ok && r.datarr.errorsum > r.datarr.wpos / 10) {
        dummy = messageDlg(QStringLiteral("More than 10% Ascan lost!\rDecrease speed (by 5%) and repeat this scan?"),
                           MsgDlgType::Warning, mbYesNoCancel);
    }
    if (dummy == mrCancel) {
        cc().ct_canceled = true;
        return false;
    }
    if (dummy != mrYes)
        return false;
    // The repeated attempt is judged by itself.
    sfserr = sfserr_ok;
    sfscause = 0;
    return true;
}

void lower_speed()
{
    Tf_sfs* w = sfs_window();
    w->ev_speed->setvalue(w->ev_speed->get_rvalue() - 5);
}

float schuss(float& a, float& v) { return sfs_hooks.get_schuss ? sfs_hooks.get_schuss(a, v) : get_schuss(a, v); }

// Waits for the end of the running move, however it ends, the windows alive meanwhile.
void wait_end()
{
    int32_t code = 0;
    wait_move(*xyz, code, true);
}

QString fix(double v, int prec, int dig) { return vq::FloatToStrF(v, vq::ffFixed, prec, dig); }

} // namespace

const sfs_state_t& sfs_state() { return st; }
int32_t sfs_err() { return sfserr; }

QString sfs_errtext(int32_t code)
{
    switch (code) {
    case sfserr_ok: return QStringLiteral("Scan finished!");
    case sfserr_startpos: return QStringLiteral("error moving to start position");
    case sfserr_startendswitch: return QStringLiteral("endswitch while  moving to start position");
    case sfserr_initarr: return QStringLiteral("error initializing array");
    case sfserr_startmove: return QStringLiteral("error start moving");
    case sfserr_endswitch: return QStringLiteral("endswitch while measuring");
    case sfserr_canceled: return QStringLiteral("Scan canceled");
    default: return QString();
    }
}

int32_t sfs_wspeed(double speed) { return std::max<int32_t>(1, rnd(speed / 12.0)); }

int32_t sfs_column(double x, double accuw, int32_t colanz)
{
    // Half the column count as a real number: x = 0 lies at colanz / 2 (50.5 of 101 columns,
    // which rounds to the even 50); a position beyond the last column is not stored.
    const double col = x / accuw + colanz / 2.0;
    if (!std::isfinite(col))
        return -1;
    const int32_t c = rnd(col);
    return c >= 0 && c < colanz ? c : -1;
}

void sfs_timewindow(float radius, double soundspeed, double& begin, double& end)
{
    const double tt = soundspeed > 0 ? radius / soundspeed * 1000.0 : 0.0;
    begin = std::max<double>(rnd(tt - 10), 3);
    end = std::max<double>(rnd(tt + 10), 3);
}

void sfs_fill_gaps(std::vector<float>& row)
{
    for (size_t c = 1; c < row.size(); ++c)
        if (row[c] == 0.0f)
            row[c] = row[c - 1];
}

float get_sfsscanfak(int32_t pweg, int32_t, int32_t axis, float& ptriga, float& psolla, int32_t& ptrigsw)
{
    psolla = float(cc().panz);
    const int64_t md = xyz && axis >= 1 && axis <= 3 ? xyz->axis[axis].mindist : 0;
    const int64_t sw = Txyz::weg_to_sw(md, pweg);
    // A grid finer than one motor step still triggers at every step.
    ptrigsw = psolla > 0 ? std::max<int32_t>(1, int32_t(double(sw) / psolla)) : 1;
    ptriga = sw > 0 ? float(double(sw) / ptrigsw) : psolla;
    return ptriga > 0 ? psolla / ptriga : 1.0f;
}

void define_sfspara(bool mitte)
{
    Tf_sfs* w = sfs_window();
    if (inparachange || !w)
        return;
    inparachange = true;
    try {
        const float length = float(w->ev_length->value());
        const float accul = float(w->ev_accul->value());
        if (cc().get_panz(length, accul, mitte) > 0) {
            const int32_t panz = cc().panz, panz2 = cc().panz2;
            for (auto* v : {&cc().v_x, &cc().v_amp, &cc().v_vel})
                v->assign(size_t(panz), 0.0);
            if (mitte) {
                st.xoff = -accul * panz2;
                for (int32_t i = 0; i <= panz2; ++i) {
                    cc().v_x[size_t(panz2 + i)] = i * double(accul);
                    cc().v_x[size_t(panz2 - i)] = -i * double(accul);
                }
            } else {
                st.xoff = 0;
                for (int32_t i = 0; i < panz; ++i)
                    cc().v_x[size_t(i)] = i * double(accul);
            }
            st.solla = float(panz);
            if (trebo)
                trebo->Tarr->scan_fak =
                    get_sfsscanfak(rnd(length * 1e6), rnd(accul * 1e6), 1, st.triga, st.solla, st.trigsw);
            if (!scan_set_exact(w->ev_length, (panz - 1) * double(accul)))
                w->ev_length->setvalue((panz - 1) * double(accul));
        }
    } catch (...) {
        qx::logCaught(lcScanmodes(), "Recomputing the sound field scan's parameters");
    }
    inparachange = false;
}

void set2sfsscan(bool show, int32_t p, float aamp, float avel)
{
    auto& c = cc();
    if (p >= 0 && size_t(p) < c.v_amp.size() && size_t(p) < c.v_vel.size()) {
        c.v_amp[size_t(p)] = aamp;
        c.v_vel[size_t(p)] = avel;
    }
    if (show) {
        const double x = (scanner_real() ? xyz->aktpos()[1] : ct_posi[1]) * 1e-6;
        cursor_x(0, x);
        show_projection();
    }
}

void get_wparams_f(float width, float accuw, float radius, double f, int32_t& n, int32_t& ptrigsw, float& pdw)
{
    n = 0;
    ptrigsw = 1;
    pdw = 0;
    if (!(f > 0) || !(accuw > 0))
        return;
    const double xanz = double(width) / accuw;
    double w2 = radius > 0 ? std::atan(double(width) / 2.0 / radius) * 180.0 / std::numbers::pi : 90.0;
    w2 = std::min<double>(w2, maxscanangle);
    const double dw = xanz > 0 ? 2.0 * w2 / xanz : 2.0 * w2;
    int32_t g = rnd(dw / f);
    if (g <= 1)
        g = 1;
    const double step = g * f;
    const int32_t h = int32_t(std::ceil(w2 / step - 1e-9));
    pdw = float(step);
    ptrigsw = g;
    n = 2 * std::max(0, h);
}

void get_wparams(float radius, int32_t& n, int32_t& ptrigsw, float& pdw)
{
    Tf_sfs* w = sfs_window();
    const double f = xyz ? xyz->axis[3].minangle / 1000.0 : 0.0;
    get_wparams_f(float(w->ev_width->value()), float(w->ev_accuw->value()), radius, f, n, ptrigsw, pdw);
}

void sfs_linescan_ext()
{
    Tf_sfs* w = sfs_window();
    auto& c = cc();
    if (c.ct_canceled || !w || !trebo)
        return;
    TRorerurr& r = *trebo->Tarr;
    // A replayed line holds one row per grid point in the order it was evaluated: row k is
    // point k, whatever motor step the simulated scanner has.
    const scan_fak_for_run fak{r, ring_simul() ? 1.0f : r.scan_fak};
    // The curves of an earlier angle-scan series go; the line's own curve carries its name.
    w->fb_resetsfsdiaClick(w);
    if (TSLScope* s3 = dia3())
        s3->Channels[0].Name = QStringLiteral("Amplitude");
    show_projection();
    quiet = true;
    r.rawdat2 = QFileInfo(r.rawdat).dir().filePath(QStringLiteral("last_linescan.qarr"));
    r.fsimul->fclose();
    r.fraw2->fclose();

    bool ok = true;
    for (;;) {
        empty_queue();
        const int3arr start_posi = xyz ? xyz->aktpos() : int3arr{};
        c.apanz = 0;
        ct_posi = start_posi;
        ct_posi[1] = start_posi[1] + weg;
        if (!sfs_lines.set_up(r, path_shots(1, weg), QStringLiteral("1"), [&r] { return r.init_arr1(&paraset); })) {
            sfserr = sfserr_initarr;
            return;
        }
        testz = 0;
        testz1 = 0;
        sc_showpos();
        cursor_visible(0, true);
        ok = true;
        if (scanner_real()) {
            bool trig = xyz->trigger_sw(st.trigsw);
            if (trig)
                trig = xyz->trigger_on(true);
            const bool moved = xyz->move_los(w->ev_speed->get_rvalue(), 1, weg * st.dirfak) == 0;
            ok = trig && moved;
            if (!ok)
                set_sfserr(sfserr_startmove);
            if (ok)
                ok = acquire();
            // A line that did not start may have met the end switch of its own axis: that is
            // checked, and the line completed, whether or not it moved.
            after_move(true);
            if (!ok || c.ct_canceled || sfserr == sfserr_endswitch)
                sfs_lines.cut_short(r);
            processMessages();
        }
        if (!ask_repeat(ok))
            break;
        const int3arr back = start_posi;
        const bool moved = !scanner_real() || xyz->move_to(w->ev_speed->get_rvalue(), back);
        lower_speed();
        if (!moved) {
            if (!c.ct_canceled)
                messageDlg(QStringLiteral("Error moving again, scan will be canceled"), MsgDlgType::Warning, mbOK);
            c.ct_canceled = true;
            break;
        }
        strom(f_main && f_main->cb_allcurrent->Checked());
    }

    ok = ok && !c.ct_canceled;
    status_show(QStringLiteral("info"), QStringLiteral("start moving back to start position"));
    bool trig_off = true;
    if (scanner_real()) {
        if (ok)
            trig_off = xyz->trigger_on(false);
        xyz->move_los(100, 1, -xyz->aktpos()[1]);
    }
    if (ok && trig_off) {
        status_show(QStringLiteral("info"), QStringLiteral("evaluaion"));
        // Evaluation.
        start_evaluation();
        try {
            for (int32_t j = 0; j < rnd(st.solla); ++j) {
                anzeigen(std::min(j, r.datarr.wpos)); // ring line j is shot j; wpos the last
                pos = st.dirfak == 1 ? j : r.datarr.wpos - j;
                if (pos < 0)
                    pos = 0;
                paraset.rzeile.headrow.reserve[1] = 0;
                paraset.rzeile.headrow.reserve[2] = float(vx_at(pos));
                if (w->cb_sfsrawsave->Checked())
                    r.save_zeile2(&paraset);
                FFT_filter();
                schuss(c.shotamp, c.shotvel);
                set2sfsscan(true, pos, c.shotamp, c.shotvel);
                if (w->cb_showall->Checked()) {
                    if (j % showdiv() == 0) {
                        dia_draw();
                        cursor_x(1, vx_at(pos));
                        processMessages();
                    }
                } else if (j % showdiv() == 10) {
                    cursor_x(1, vx_at(pos));
                    repaint3();
                }
                shot_break();
            }
        } catch (...) {
            // the evaluation ends here; the run goes on
            qx::logCaught(lcScanmodes(), "Evaluating the line scan");
        }
        cursor_x(1, vx_at(pos));
        show_projection();
        status_close();
    }
    cursor_visible(1, false);
    r.fraw2->fclose();
}

void sfs_anglescan1(float radius, int32_t winfak, float& pxtiefe, float& pwmax, float& pymax)
{
    Tf_sfs* w = sfs_window();
    auto& c = cc();
    if (c.ct_canceled || !w || !trebo)
        return;
    TRorerurr& r = *trebo->Tarr;
    quiet = true;
    int32_t n = 0;
    float dw = 0;
    get_wparams(radius, n, st.trigsw, dw);
    const float sweep = n * dw;
    st.solla = float(n + 1);
    // The ring holds every shot of the sweep, one per trigger, whatever the line grid is.
    const scan_fak_for_run fak{r, 1.0f};
    const int32_t ring = std::max(cc().panz, n + 1);

    bool ok = true;
    for (;;) {
        empty_queue();
        const int3arr sposi = xyz ? xyz->aktpos() : int3arr{};
        c.apanz = 0;
        ct_posi = sposi;
        const QString name = QString::number(c.awanz) + QStringLiteral(" (R= ") + QString::number(double(radius)) +
                             QStringLiteral(" mm)");
        if (!sfs_lines.set_up(r, path_shots(3, rnd(win2weg(sweep))), name, [ring] { return init_scan_ring(ring); })) {
            sfserr = sfserr_initarr;
            return;
        }
        testz = 0;
        testz1 = 0;
        sc_showpos();
        ok = true;
        if (scanner_real()) {
            ct_posi = xyz->aktpos();
            ct_posi[3] = -winfak * rnd(win2weg(sweep / 2));
            const bool s1 = xyz->move_to(st.wspeed, ct_posi);
            xyz->get_livepos();
            const bool s2 = s1 && xyz->trigger_sw(st.trigsw);
            const bool s3 = s2 && xyz->trigger_on(true);
            // No sweep after a Cancel that stopped the turn to its start.
            const bool s4 = !c.ct_canceled && xyz->move_los(st.wspeed, 3, rnd(win2weg(sweep)) * winfak) == 0;
            ok = s1 && s2 && s3 && s4;
            cursor_x(0, 0);
            if (!ok)
                set_sfserr(sfserr_startmove);
            const bool started = ok;
            if (started)
                ok = acquire();
            // A sweep turns axis 3: the axis-1 switch and the missing shots count only after one
            // that started.
            after_move(started);
            if (!ok || c.ct_canceled)
                sfs_lines.cut_short(r);
            cursor_x(0, 0);
            processMessages();
        }
        if (!ask_repeat(ok))
            break;
        lower_speed();
        st.wspeed = sfs_wspeed(w->ev_speed->value());
        if (scanner_real() && !xyz->move_to(st.wspeed, sposi)) {
            if (!c.ct_canceled)
                messageDlg(QStringLiteral("Error moving again, scan will be canceled"), MsgDlgType::Warning, mbOK);
            c.ct_canceled = true;
            break;
        }
        strom(f_main && f_main->cb_allcurrent->Checked());
    }

    double lastx = 0;
    if (ok && !c.ct_canceled) {
        status_show(QStringLiteral("info"), QStringLiteral("Evaluation"));
        start_evaluation();
        float ym = 0;
        TSLScope* s3 = dia3();
        std::vector<float> px, py;
        bool complete = false;
        try {
            for (int32_t i = 0; i < rnd(st.solla); ++i) {
                anzeigen(std::min(i, r.datarr.wpos)); // ring line i is shot i; wpos the last
                const float angle = (i - n / 2) * dw * winfak;
                paraset.rzeile.headrow.reserve[1] = angle;
                paraset.rzeile.headrow.reserve[2] = radius;
                if (w->cb_sfsrawsave->Checked())
                    r.save_zeile2(&paraset);
                FFT_filter();
                const float depth = schuss(c.shotamp, c.shotvel);
                if (c.shotamp > ym) {
                    ym = c.shotamp;
                    pxtiefe = depth;
                    pwmax = angle;
                    pymax = c.shotamp;
                }
                if (f_anglefile.is_open())
                    f_anglefile.fwriteln(fix(radius, 5, 1) + tz + fix(angle, 5, 1) + tz + fix(c.shotamp, 4, 3) + tz +
                                         fix(c.shotvel, 4, 2));
                const double x = radius * std::tan(angle * std::numbers::pi / 180.0);
                lastx = x;
                const int32_t ci = sfs_column(x, w->ev_accuw->value(), st.colanz);
                if (ci >= 0 && size_t(ci) < st.colarr.size())
                    st.colarr[size_t(ci)] = c.shotamp;
                px.push_back(float(x));
                py.push_back(c.shotamp);
                if (s3 && w->chnr < s3->Channels.Count())
                    s3->Channels[w->chnr].Data.SetXYData(px.data(), py.data(), int(px.size()));
                if (w->cb_showall->Checked()) {
                    if (i % showdiv() == 0) {
                        dia_draw();
                        cursor_x(1, x);
                        processMessages();
                    }
                } else if (showdiv() * (i % 5) == 0) {
                    cursor_x(1, x);
                    repaint3();
                }
                shot_break();
                sv_shots_line1(QString::number(i + 1) + "|" + QString::number(rnd(st.solla)));
            }
            complete = true;
        } catch (...) {
            // the evaluation ends here; the run goes on
            qx::logCaught(lcScanmodes(), "Evaluating the angle scan");
        }
        if (complete) {
            sfs_fill_gaps(st.colarr);
            if (s3 && w->chnr < s3->Channels.Count()) {
                s3->Channels[w->chnr].Name = "R= " + fix(radius, 4, 0) + "mm";
                s3->Channels[w->chnr].Visible = true;
            }
            cursor_x(1, lastx);
            cursor_x(0, 0);
            w->chnr += 1;
            w->fr_2dia->wscope->AddLine(st.colarr.data(), int(st.colarr.size()));
        }
    }
    if (scanner_real()) {
        wait_end();
        xyz->get_livepos();
    }
    processMessages();
    status_close();
}

void sfs_anglescan_ext()
{
    Tf_sfs* w = sfs_window();
    auto& c = cc();
    if (!w || !trebo)
        return;
    TRorerurr& r = *trebo->Tarr;
    if (w->cb_angledat->Checked()) {
        f_angledat = (f_def ? f_def->data_path : QString()) + QStringLiteral("last-angle.dat");
        if (f_anglefile.fnew(f_angledat)) {
            f_anglefile.fwriteln(QStringLiteral("rad [mm]") + tz + QStringLiteral("angle [°] ") + tz + "amp" + tz +
                                 "vel");
        } else {
            // The series goes on without its angle file; the user learns why at once.
            qCWarning(lcScanmodes).noquote() << "angle file" << f_angledat << "not written:" << f_anglefile.ferror();
            qx::showNotice(QStringLiteral("Error writing ") + f_angledat + QStringLiteral("\r") + f_anglefile.ferror() +
                           QStringLiteral("\rThe angle scan goes on without this file."));
        }
    }
    if (xyz)
        xyz->set_zero();
    st.colanz = rnd(w->ev_width->value() / w->ev_accuw->value()) + 1;
    w->fb_resetsfsdiaClick(w);
    const double beginms = f_main ? f_main->ev_beginms->value() : 0;
    const double endms = f_main ? f_main->ev_endms->value() : 0;
    if (f_main) {
        f_main->ev_beginms->setvalue(std::max(beginms, 3.0));
        f_main->ev_endms->setvalue(std::max(endms, 3.0));
    }
    r.rawdat2 = QFileInfo(r.rawdat).dir().filePath(QStringLiteral("last_anglescan.qarr"));
    r.fsimul->fclose();
    r.fraw2->fclose();

    float radius = float(w->ev_lineoffset->value());
    int32_t rot0 = 0;
    if (xyz) {
        xyz->get_livepos();
        rot0 = xyz->aktpos()[3];
    }
    w->check_beckenlength(w);

    TSLWaterfall& img = *w->fr_2dia->wscope;
    img.Clear();
    img.XAxis.SampleCount = std::clamp(int(w->anglescanlength) + 1, 1, TSLWaterfall::MaxLines);
    const int32_t anganz = w->ev_anganz->get_rvalue();
    st.sweep_radius.assign(size_t(std::max(0, anganz)), 0.0f);
    st.sweep_angle = st.sweep_radius;
    st.sweep_amp = st.sweep_radius;
    st.colarr.assign(size_t(std::max(0, st.colanz)), 0.0f);
    img.AddLine(st.colarr.data(), int(st.colarr.size()));
    float oldradius = 0;
    int32_t winfak = 1;
    int32_t t = 0;
    TSLScope* s3 = dia3();
    while (t < anganz) {
        c.awanz = t + 1;
        c.wanz = anganz;
        if (anganz > 1)
            for (int32_t k = rnd(oldradius + 1); k <= rnd(radius - 1); ++k)
                img.AddLine(st.colarr.data(), int(st.colarr.size()));
        if (s3 && s3->Channels.Count() < t + 1)
            s3->Channels.Add();
        std::fill(st.colarr.begin(), st.colarr.end(), 0.0f);
        float xt = 0, wm = 0, ym = 0;
        sfs_anglescan1(radius, winfak, xt, wm, ym);
        st.sweep_radius[size_t(t)] = radius;
        st.sweep_angle[size_t(t)] = wm;
        st.sweep_amp[size_t(t)] = ym;
        if (c.ct_canceled)
            t = 2 * anganz;
        t += 1;
        if (t < anganz) {
            oldradius = radius;
            radius += st.dirfak * float(w->ev_angdl->value());
            // The next sweep's time window restarts the echoscope: the sweep ends here, and the
            // next begins after it if the echoscope's count goes on.
            sfs_lines.before_restart(r);
            // A replay keeps its recorded range: a new range restarts the replay file.
            if (f_main && !ring_simul()) {
                double b = 0, e = 0;
                sfs_timewindow(radius, f_main->ev_soundspeed->value(), b, e);
                f_main->ev_beginms->setvalue(b);
                f_main->ev_endms->setvalue(e);
            }
            if (scanner_real()) {
                ct_posi = xyz->aktpos();
                ct_posi[1] += rnd(w->ev_angdl->value() * 1e6 * st.dirfak);
                xyz->move_to(100, ct_posi);
                xyz->get_livepos();
            }
            if (s3)
                s3->Legend.Visible = true;
            if (w->cb_linebreak->Checked()) {
                cursor_x(1, vx_at(pos));
                repaint3();
                scan_pause_on_dias(w->p_mitte, w->fr_dia1, w->bsw_break, QStringLiteral("Continue lines"),
                                   QStringLiteral("Break"));
            }
        }
        if (c.ct_canceled || applicationTerminated())
            t = 2 * anganz;
        if (w->cb_winfak->Checked())
            winfak = -winfak;
    }
    // The last sweep's row repeated up to the next step, then a closing empty row.
    if (anganz > 1)
        for (int32_t k = rnd(radius + 1); k <= rnd(radius + w->ev_angdl->value()) - 1; ++k)
            img.AddLine(st.colarr.data(), int(st.colarr.size()));
    std::fill(st.colarr.begin(), st.colarr.end(), 0.0f);
    img.AddLine(st.colarr.data(), int(st.colarr.size()));

    if (scanner_real()) {
        ct_posi[3] = rot0;
        xyz->move_to(st.wspeed, ct_posi);
    }
    r.fraw2->fclose();
    if (f_main) {
        f_main->ev_beginms->setvalue(beginms);
        f_main->ev_endms->setvalue(endms);
    }
    if (w->cb_angledat->Checked()) {
        if (f_anglefile.is_open())
            f_anglefile.fclose();
        w->cb_angledat->SetChecked(false);
    }
}

void sfs_messen(bool sim, int32_t was)
{
    Tf_sfs* w = sfs_window();
    auto& c = cc();
    if (!w || !trebo)
        return;
    TRorerurr& r = *trebo->Tarr;
    // The recorded file of this kind of scan for a replay.
    tmp_simdat = r.simdat;
    r.simdat = was == 1 ? simdat_linescan : simdat_anglescan;
    // Rotation speed; no error, not cancelled, cursors hidden.
    st.wspeed = sfs_wspeed(w->ev_speed->value());
    sfserr = sfserr_ok;
    sfscause = 0;
    c.ct_canceled = false;
    cursor_visible(0, false);
    cursor_visible(1, false);
    // Simulation as asked; the window's geometry into the file header.
    const bool xyz_simul = xyz ? xyz->simul : true;
    const bool arr_simul = r.simul;
    if (xyz)
        xyz->simul = sim;
    r.simul = sim;
    auto& res = paraset.headarr.reserve;
    res[sfsres_length] = float(w->ev_length->value());
    res[sfsres_accul] = float(w->ev_accul->value());
    res[sfsres_lineoffset] = float(w->ev_lineoffset->value());
    res[sfsres_width] = float(w->ev_width->value());
    res[sfsres_accuw] = float(w->ev_accuw->value());
    res[sfsres_anganz] = float(w->ev_anganz->value());
    res[sfsres_anglelength] = float(w->ev_anglelength->value());
    res[sfsres_angdl] = float(w->ev_angdl->value());
    res[sfsres_direction] = float(w->rg_direction->ItemIndex());
    // A replay takes the recorded scan's geometry, band-filtered at 3 MHz.
    bool filter_forced = false;
    bool fft_down = false;
    double fm = 0, fw = 0, fs = 0;
    if (r.simul) {
        if (f_ascan) {
            filter_forced = true;
            fft_down = f_ascan->bsw_fft->Down();
            fm = f_ascan->ev_fftmiddle->value();
            fw = f_ascan->ev_fftwidth->value();
            fs = f_ascan->ev_fftslope->value();
            f_ascan->ev_fftmiddle->setvalue(3.0);
            f_ascan->ev_fftwidth->setvalue(5.0);
            f_ascan->ev_fftslope->setvalue(1.0);
            f_ascan->bsw_fft->SetDown(true);
            f_ascan->bsw_fftClick(f_ascan);
        }
        r.fsimul->fclose();
        r.scan_firstallz = -1;
        trebo->hole_Data(trebowin ? trebowin->bufleer() : false);
        take_recorded_infos();
        // The recorded values as they are: no field recomputes the grid from the others
        // while they change one by one.
        const bool had = w->inchange_length, had_para = inparachange;
        w->inchange_length = true;
        inparachange = true;
        // Lengths and steps as recorded, so that the lines lie on the recording's own grid: one
        // its field cannot take refuses the replay.
        bool taken = true;
        for (const auto& [e, v] : {std::pair{w->ev_length, res[sfsres_length]},
                                   {w->ev_accul, res[sfsres_accul]},
                                   {w->ev_lineoffset, res[sfsres_lineoffset]},
                                   {w->ev_width, res[sfsres_width]},
                                   {w->ev_accuw, res[sfsres_accuw]},
                                   {w->ev_anglelength, res[sfsres_anglelength]},
                                   {w->ev_angdl, res[sfsres_angdl]}})
            taken = taken && scan_take_recorded(e, v);
        if (!taken)
            c.ct_canceled = true;
        w->ev_anganz->setvalue(res[sfsres_anganz]);
        w->rg_direction->SetItemIndex(std::clamp(rnd(res[sfsres_direction]), 0, 1));
        w->inchange_length = had;
        inparachange = had_para;
        processMessages();
    }
    // Scan direction.
    st.dirfak = w->rg_direction->ItemIndex() != 0 ? 1 : -1;
    // Diagrams, scanner status display and the projection's cursors.
    reset_dias(f_main ? uint8_t(f_main->rg_unit->ItemIndex()) : 0);
    if (xyz && f_main) {
        xyz->Onshowstatus = [](Txyz*) {
            if (f_main)
                f_main->sc_show_pos(f_main);
        };
        xyz->Oncurrent = xyz->Onshowstatus;
    }
    if (TSLScope* s = dia3())
        for (int k = 0; k < 2; ++k) {
            s->Cursors[k].Kind = ckVertical;
            s->Cursors[k].Position.X = 0.0;
        }
    // Path, step and the sweep's parameters.
    weg = rnd(w->ev_length->value() * 1e6);
    accu = rnd(w->ev_accul->value() * 1e6);
    define_sfspara(w->cb_centerl->Checked());
    std::fill(c.v_amp.begin(), c.v_amp.end(), 0.0);
    std::fill(c.v_vel.begin(), c.v_vel.end(), 0.0);
    c.oct_timer.init(10);
    c.startz = now_days();
    // Samples per line into the device window and the header.
    const double spl = 2.0 * c.panz2 + 1;
    if (trebowin) {
        const double prf = trebowin->win->ev_prf->value();
        if (prf > 0)
            trebowin->win->ev_spldauer->setvalue(spl * paraset.syncpara.sc_anz / prf);
        trebowin->win->ev_spl->setvalue(spl);
    }
    paraset.headarr.spl = float(spl);
    // The centre pane for the run.
    set_pmitte(false);
    // The present position is the origin; the line starts at the offset.
    if (scanner_real()) {
        xyz->set_zero();
        ct_posi = xyz->aktpos();
        ct_posi[1] = rnd(st.xoff * 1e6) * st.dirfak;
        status_show(QStringLiteral("info"), QStringLiteral("moving to start position"));
        sc_update(true);
        if (!xyz->move_to(100, ct_posi))
            set_sfserr(sfserr_startpos);
        sc_update(true);
        if (sfserr == sfserr_ok && endswitch1())
            set_sfserr(sfserr_startendswitch);
        sc_update(true);
        status_close();
    }
    // Start time; the shot counter shown.
    c.startz = now_days();
    if (f_main)
        f_main->sv_shots->SetVisible(true);
    // The scan itself.
    sfs_lines.start();
    if (sfserr == sfserr_ok && !c.ct_canceled) {
        if (was == 1)
            sfs_linescan_ext();
        else if (was == 2)
            sfs_anglescan_ext();
    }
    sfs_lines.finish(r);
    // Rotation back to 0°, then X back to the origin.
    if (scanner_real()) {
        xyz->get_livepos();
        ct_posi = xyz->aktpos();
        xyz->move_los(st.wspeed, 3, -ct_posi[3]);
        if (sfserr == sfserr_ok)
            wait_end();
        xyz->get_livepos();
        ct_posi = xyz->aktpos();
        xyz->move_los(100, 1, -ct_posi[1]);
    }
    // The result message.
    if (c.ct_canceled) {
        sfserr = sfserr_canceled;
        sfscause = 0;
    }
    QString msg = sfserr == sfserr_ok ? sfs_errtext(sfserr_ok) : QString::number(sfserr) + ": " + sfs_errtext(sfserr);
    // The scanner's code named is the one the error arose with, not one of the moves after it.
    if (sfserr != sfserr_ok && xyz && (sfscause != 0 || xyz->get_err() != 0))
        msg += "\r(" + cause_text() + ")";
    showMessage(sfs_lines.closing(msg));
    scan_lines::end(r);
    // Back to the start position, motor currents as the main window says.
    if (f_main)
        f_main->sv_shots->SetVisible(false);
    quiet = false;
    c.awanz = c.wanz;
    status_show(QStringLiteral("info"), QStringLiteral("moving back to start position"));
    sc_showpos();
    ct_posi = int3arr{};
    if (scanner_real()) {
        wait_end();
        sc_update(true);
        if (!xyz->move_to(100, ct_posi))
            sfserr = sfserr_moveback;
        xyz->move_to_zero();
        strom(f_main && f_main->cb_allcurrent->Checked());
    }
    // Status, centre pane and cursors as before the run.
    sc_update(true);
    status_close();
    set_pmitte(true);
    cursor_visible(0, false);
    cursor_visible(1, false);
    c.startz = -1.0;
    // The band filter, simulation flags and replay file as they were.
    if (filter_forced && f_ascan) {
        f_ascan->ev_fftmiddle->setvalue(fm);
        f_ascan->ev_fftwidth->setvalue(fw);
        f_ascan->ev_fftslope->setvalue(fs);
        f_ascan->bsw_fft->SetDown(fft_down);
        f_ascan->bsw_fftClick(f_ascan);
    }
    if (xyz)
        xyz->simul = xyz_simul;
    r.simul = arr_simul;
    r.simdat = tmp_simdat;
}
