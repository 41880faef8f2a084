/*
 * Routines that drive the global scanner object xyz and push its state to the main window through
 * sc_view; every routine that touches xyz returns early while it is null. sc_update can poll the
 * controller first and then calls sc_showpos, which collects the position, end switches, axis
 * currents, controller state, link text and scan counters into the view calls. sc_scanstate and
 * sc_now are replaceable function objects, and sc_now falls back to the local clock counted in
 * days since 1899-12-30.
 */
#include "u_xyz.h"

#include "vq_format.h"

#include <QDateTime>
#include <QTime>
#include <QTimeZone>

#include <algorithm>
#include <cmath>

int3arr ct_posi;
Tsc_view* sc_view = nullptr;
std::function<Tscanstate()> sc_scanstate;

namespace {

// Days since 1899-12-30 of the local time.
double nowDays()
{
    const QDateTime now = QDateTime::currentDateTime();
    // The epoch uses the same time zone as now, so the difference counts local days.
    const QDateTime epoch(QDate(1899, 12, 30), QTime(0, 0), now.timeZone());
    return double(epoch.msecsTo(now)) / 86400000.0;
}

std::string fixed(double v, int precision, int digits) { return vq::fixedStr(v, precision, digits).toStdString(); }

// An elapsed time in days as a time of day.
std::string timeText(double days)
{
    // A negative elapsed time shows as 00:00:00, and times past a day wrap: 1.25 days shows as
    // 06:00:00; a non-finite value shows as 00:00:00.
    double ms = std::round(std::max(days, 0.0) * 86400000.0);
    ms = std::isfinite(ms) ? std::fmod(ms, 86400000.0) : 0.0;
    return QTime::fromMSecsSinceStartOfDay(int(ms)).toString("hh:mm:ss").toStdString();
}

} // namespace

std::function<double()> sc_now = nowDays;

float win2weg(float angle)
{
    // A zero minangle would divide by zero, so the result is 0 instead.
    if (!xyz || xyz->axis[3].minangle == 0)
        return 0.0f;
    // mindist is the path per minangle/1000 degrees: with mindist 100 and minangle 500, 90 degrees
    // gives 100 × 90 / 0.5 = 18000.
    return float(double(xyz->axis[3].mindist) * angle / (xyz->axis[3].minangle / 1000.0));
}

float weg2win(float path)
{
    if (!xyz || xyz->axis[3].mindist == 0)
        return 0.0f;
    return float((xyz->axis[3].minangle / 1000.0) * path / double(xyz->axis[3].mindist));
}

void strom(bool on)
{
    if (!xyz)
        return;
    for (int i = 1; i <= 3; ++i)
        xyz->axes_enabled(i, on);
}

bool move2endex(bool positive)
{
    if (!xyz)
        return false;
    int32_t moved = 0;
    // The moved count is not used; the result comes only from the X switch read after the move.
    xyz->move_it(100, 1, moved, positive ? 1410065408 : -1410065408);
    return xyz->get_switches2(1);
}

void sc_update(bool polling)
{
    if (!xyz)
        return;
    if (polling) {
        xyz->update_eps();
        xyz->get_MCstatus();
        xyz->get_livepos();
    }
    sc_showpos();
}

std::string sc_statetext(TMCS s, uint32_t& colour)
{
    switch (s) {
    case mc_poll: colour = xyz_green; return "polling";
    case mc_pcf: colour = xyz_red; return "PC moving";
    case mc_manf: colour = xyz_red; return "manual moving";
    case mc_data: colour = xyz_yellow; return "data";
    case mc_noconn: colour = xyz_yellow; return "no connection";
    case mc_undef: colour = xyz_red; return "undefined";
    case nosend: colour = xyz_red; return "no send";
    default: colour = xyz_red; return "not defined";
    }
}

void sc_showpos()
{
    if (!xyz || !sc_view)
        return;
    Tsc_view& v = *sc_view;
    // While simulated, the CT target position is shown, and the link line below is not updated.
    const int3arr p = xyz->simul ? ct_posi : xyz->aktpos();
    xyz->get_switches(1, [&](uint32_t c0, uint32_t c2) { v.sc_endpos(c0, c2); });
    // p[1] is scaled by 1e-6 for the millimetre display.
    v.sc_xpos(fixed(p[1] * 1e-6, 10, 2) + "mm");
    v.sc_ypos(fixed(weg2win(float(p[3])), 10, 1) + "°");
    // The current of X and Z as the test window's reduction groups show it.
    auto currentColour = [&](int a) {
        const r_axis& ax = xyz->axis[a];
        if (!ax.enabled)
            return v.sc_current_offcolour();
        // An enabled axis shows yellow when its current is reduced and red at full current.
        return ax.reduced ? xyz_yellow : xyz_red;
    };
    v.sc_current(currentColour(1), currentColour(3));
    uint32_t colour = 0;
    const std::string t = sc_statetext(xyz->MCstatus, colour);
    v.sc_mcstatus(t, colour);
    if (!xyz->simul) {
        const bool open = xyz->is_open();
        v.sc_link(open, open ? xyz->usb_info_string()
                             : (xyz->link_lost() ? xyz->code_text(xyz_err::no_adapter) : "scanner connection closed"));
    }
    const Tscanstate s = sc_scanstate ? sc_scanstate() : Tscanstate{};
    if (s.startz < 0) {
        v.sc_scaninfo(false, {}, {}, {});
    } else {
        const double now = sc_now ? sc_now() : nowDays();
        // Both counters are shown from 1, so awanz 0 of wanz 9 reads 1|10.
        v.sc_scaninfo(true,
                      "Scan : " + std::to_string(int64_t(s.awanz) + 1) + "|" + std::to_string(int64_t(s.wanz) + 1),
                      "time = " + timeText(now - s.startz), "");
    }
}

void set_speedfak(int value)
{
    // Values outside 1..255 are clamped, so 0 becomes 1 and 300 becomes 255.
    if (xyz)
        xyz->speedfak = uint8_t(std::clamp(value, 1, 255));
}
