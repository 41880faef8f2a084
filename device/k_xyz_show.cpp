// The scanner's error texts, its connection test and what its windows show.
#include "k_xyz.h"
#include "k_xyz_detail.h"

#include "vq_format.h"

using xyz_detail::kMax32;
using xyz_detail::kMin32;

// ---- errors and test ------------------------------------------------------------------------

namespace {

// The text of a scanner code of the table, or null.
const char* codeText(int32_t code)
{
    switch (code) {
    case 0: return "OK !!!";
    case xyz_err::no_adapter: return "no adapter found";
    case xyz_err::no_scanner: return "adapter found, but no connection to scanner (no reset)";
    case xyz_err::wrong_adapter: return "wrong adapter found";
    case xyz_err::no_init: return "no init from MC";
    case xyz_err::manual_moving: return "adapter found, but manual moving";
    case xyz_err::pc_moving: return "adapter found, but PC moving";
    case xyz_err::data_mode: return "adapter found, but conrol in data mode";
    case xyz_err::exception: return "adapter found, but exception";
    case xyz_err::other_scanner: return "different scanner connected, set zero first";
    case xyz_err::eps_query: return "error end position query";
    case xyz_err::end_position: return "end position reached";
    case xyz_err::senseless_direction: return "error end position, sensless direction";
    case xyz_err::start_moving: return "error start moving";
    case xyz_err::position_unconfirmed: return "position not confirmed, set zero first";
    case xyz_err::not_complete: return "not complete moved, unknown reason";
    case xyz_err::no_direction: return "no direction set";
    case xyz_err::send_fix_current: return "error sending fix current";
    case xyz_err::send_speed: return "error sending speed";
    case xyz_err::send_step_number: return "error sending step number";
    case xyz_err::send_step_size: return "error sending step size";
    case xyz_err::wait_move_end: return "error waiting  for move end";
    case xyz_err::send_full_current: return "error sending full current";
    case xyz_err::send_reduce_current: return "error sending recuce current";
    case xyz_err::xy_send_large_y: return "XY-error: send large y";
    case xyz_err::xy_wait_large_y: return "XY-error: wait large y";
    case xyz_err::xy_send_small_x: return "XY-error: send small x";
    case xyz_err::xy_wait_small_x: return "XY-error: wait small x";
    case xyz_err::xy_send_large_x: return "XY-error: send large x";
    case xyz_err::xy_wait_large_x: return "XY-error: wait large x";
    case xyz_err::xy_send_small_y: return "XY-error: send small y";
    case xyz_err::xy_wait_small_y: return "XY-error: wait small y";
    case xyz_err::rest_x: return "rests in X direction";
    case xyz_err::rest_y: return "rests in Y direction";
    case xyz_err::rest_z: return "rests in Z direction";
    case xyz_err::xy_rest_x: return "rests in X for XY";
    case xyz_err::xy_rest_y: return "rests in Y for XY";
    case xyz_err::xy_cancel: return "Cancel XY";
    case xyz_err::cancel: return "Cancel";
    case xyz_err::cts_lost: return "CTS lost";
    case xyz_err::error_los: return "Error los";
    case xyz_err::wrong_status: return "wrong status";
    case xyz_err::open_allcurrent: return "error open allstrom-usb";
    case xyz_err::moving_stop: return "moving stop";
    case xyz_err::not_stopped: return "not able to stop moving";
    case xyz_err::stopped_before: return "moving was stopped before";
    case xyz_err::no_connection_reset: return "no connection, reset µC";
    // A move refused before a byte was sent: one already under way, a cancel pending.
    case xyz_err::move_under_way: return "adapter found, but PC moving";
    case xyz_err::cancel_pending: return "Cancel";
    // Null tells code_text to try the axis form and then the link's own texts.
    default: return nullptr;
    }
}

} // namespace

// Looks the code up in the table first. Failing that, it reads an axis-form code as the axis
// number (code / axis_step) and a remainder, and recurses on the remainder: for q = code /
// axis_step in 1..3 and r = code % axis_step nonzero, the text is names[q-1] + ":" + the text of
// r. Anything else goes to the link's text with its sign dropped; kMin32 becomes kMax32 because
// negating kMin32 would overflow int32_t.
std::string Txyz::code_text(int32_t code)
{
    if (const char* t = codeText(code))
        return t;
    // A move to a target gives the failed axis's code in its axis form (1 X, 2 Y, 3 Z).
    constexpr int32_t step = xyz_err::axis_step;
    // Multiples of axis_step are excluded, so the remainder is never 0 and never reads as "OK
    // !!!". The upper bound keeps the quotient within the three names.
    if (code > step && code < 4 * step && code % step != 0) {
        static const char* const names[] = {"X", "Y", "Z"};
        const std::string t = code_text(code % step);
        // rfind(' ', 0) == 0 checks whether the remainder's text starts with a space, so only one
        // space follows the colon.
        return std::string(names[code / step - 1]) + ":" + (t.rfind(' ', 0) == 0 ? "" : " ") + t;
    }
    // A negative code is the link's status, as are the driver statuses.
    return Tusbserial::errtxt(code < 0 ? (code == kMin32 ? kMax32 : -code) : code);
}

// The added line comes from MCstatus as last read, not from a fresh poll. Statuses other than
// these three add nothing, and "\r" separates lines in the windows.
std::string Txyz::errtxt(int32_t code)
{
    std::string s = code_text(code);
    switch (MCstatus) {
    case mc_manf: s += "\rmanual switch"; break;
    case mc_noconn: s += "\rno connection to device"; break;
    case mc_undef: s += "\rundefined staus"; break;
    default: break;
    }
    return s;
}

bool Txyz::test()
{
    // The -1 index is the one show_status gives to a status outside its table.
    if (view)
        view->show_mcstate(-1);
    int32_t c = 0;
    // The test runs only with the controller idle. Each later step runs only if the ones before it
    // succeeded, so the first failing step's code is the one kept. It sends the move set-up's
    // current, enable, speed and count, but never starts a move.
    if (get_MCstatus() != mc_poll) {
        c = xyz_err::wrong_status;
    } else {
        const bool full = full_current();
        if (!axes_current(full))
            c = xyz_err::send_full_current;
        if (c == 0) {
            // The axis is marked reduced only once the current choice has been sent, as
            // send_move_setup does.
            axis[1].reduced = !full;
            if (!axes_enabled(1, true))
                c = xyz_err::send_fix_current;
        }
        if (c == 0 && !send_speed(100, 1))
            c = xyz_err::send_speed;
        if (c == 0 && !send_sanz(100))
            c = xyz_err::send_step_number;
    }
    ferr = c;
    show_erg();
    return c == 0;
}

// ---- displays -------------------------------------------------------------------------------

namespace {

std::string fixed(double v, int precision, int digits) { return vq::fixedStr(v, precision, digits).toStdString(); }

} // namespace

// Refreshes every display from the current state and fires Onshowstatus last, so its handlers see
// the views already updated.
void Txyz::show_erg()
{
    if (view)
        view->show_usbopen(is_open());
    show_eps();
    show_current();
    show_err();
    show_pos();
    fire(Onshowstatus);
}

void Txyz::show_err()
{
    if (!view)
        return;
    // A zero code is shown green and any other code red.
    const int32_t code = err();
    view->show_error("error= " + std::to_string(code) + "\r" + errtxt(code), code != 0 ? xyz_red : xyz_green);
    // The serial number and description are shown only while the adapter is open.
    view->show_usbinfo(is_open() ? serialNo + "\r" + description : "no adapter open");
}

void Txyz::show_pos()
{
    // Positions are held in nanometres and divided by 1 000 000 for millimetres, so 1 500 000
    // becomes 1.5 mm. onaktpos is fired even when nothing is drawn.
    if (view && view->test_visible()) {
        for (int i = 1; i <= 3; ++i) {
            const int32_t p = faktpos[i];
            view->show_position(i, fixed(p / 1000000.0, 10, 2) + "mm", fixed(p, 10, 0) + "nm");
        }
    }
    fire(onaktpos);
}

void Txyz::show_eps()
{
    if (view)
        for (int i = 1; i <= 3; ++i)
            get_switches(i, [&](uint32_t c0, uint32_t c2) { view->show_switches(i, c0, c2); });
    fire(Onendflag);
}

void Txyz::show_current()
{
    if (view)
        for (int i = 1; i <= 3; ++i)
            view->show_fix(i, axis[i].enabled);
    show_currentreduce();
}

void Txyz::show_currentreduce()
{
    if (view)
        for (int i = 1; i <= 3; ++i)
            view->show_reduce(i, axis[i].enabled ? (axis[i].reduced ? 1 : 0) : -1);
    fire(Oncurrent);
}

void Txyz::show_status()
{
    if (!view)
        return;
    int idx;
    switch (MCstatus) {
    case mc_poll: idx = 0; break;
    case mc_data: idx = 1; break;
    case mc_pcf: idx = 2; break;
    case mc_manf: idx = 3; break;
    case mc_noconn: idx = 4; break;
    case mc_undef: idx = 5; break;
    // Any other status, nosend among them, is shown as -1, the same index test() sets before it
    // polls.
    default: idx = -1; break;
    }
    view->show_mcstate(idx);
}
