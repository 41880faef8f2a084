// The scanner's moves: one axis by a path (waited for or started only), all axes to a target,
// X and Y slantwise, to the end switches; stop, zero and positions set by the user.
#include "k_xyz.h"
#include "device_log.h"
#include "k_xyz_detail.h"

#include "qx_application.h"
#include "qx_clock.h"
#include "qx_rtl.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

using xyz_detail::fits32;
using xyz_detail::kMax32;
using xyz_detail::kMaxSteps;
using xyz_detail::kMin32;
using xyz_detail::sign;

namespace {

// Pause after purging before a move set-up.
constexpr int64_t kSetupPauseMicros = 200;

} // namespace

bool Txyz::add_pos(int32_t pos, int64_t delta, int32_t& out)
{
    const int64_t v = int64_t(pos) + delta;
    if (!fits32(v))
        return false;
    out = int32_t(v);
    return true;
}

int32_t Txyz::send_move_setup(int speed, int ax, int64_t n)
{
    int32_t c = 0;
    if (!open_if_needed())
        c = open_code_;
    if (c == 0 && !send_init())
        c = is_open() ? xyz_err::no_init : open_code_; // no init, or the adapter went with it
    if (c == 0 && !send_stepsize(ax, axis[ax].stepsizeindex)) {
        axis[ax].stepsizeindex = 0;
        calc_resolutions();
        if (!send_stepsize(ax, 0))
            c = xyz_err::send_step_size;
    }
    const bool full = full_current();
    if (c == 0 && !axes_current(full))
        c = xyz_err::send_full_current;
    if (c == 0)
        axis[ax].reduced = !full;
    if (c == 0 && !axes_enabled(ax, true))
        c = xyz_err::send_fix_current;
    if (c == 0 && !send_speed(speed, ax))
        c = xyz_err::send_speed;
    if (c == 0 && !send_sanz(n))
        c = xyz_err::send_step_number;
    return c;
}

int32_t Txyz::move_it(int speed, int ax, int32_t& moved, int32_t path)
{
    return move_axis(speed, ax, path, true, moved);
}

int32_t Txyz::move_los(int speed, int ax, int32_t path)
{
    int32_t moved = 0;
    return move_axis(speed, ax, path, false, moved);
}

int32_t Txyz::move_axis(int speed, int ax, int32_t path, bool wait, int32_t& moved)
{
    if (finmove)
        return xyz_err::move_under_way;
    // A started move is stopped by the caller's first poll while a cancel is pending (move_end).
    if (wait && dll_movecancel)
        return xyz_err::cancel_pending;
    if (refused_while_moving())
        return ferr;
    movecanceled = false;
    moved = 0;
    if (refused_unsettled())
        return ferr;
    // The caller's polls of a started move count their failures from here (ende_fahren).
    if (!wait)
        bad_polls_ = 0;
    int32_t c = 0;
    bool setup = false;
    try {
        if (!valid_axis(ax)) {
            c = xyz_err::no_direction;
        } else {
            const int64_t n = weg_to_sw(axis[ax].mindist, path);
            if (n == 0)
                return 0;
            // Counts beyond 24 bits and targets beyond 32 bits are refused before any byte.
            int32_t endpos;
            if (n > kMaxSteps || !add_pos(faktpos[ax], int64_t(sign(path)) * n * axis[ax].mindist, endpos))
                c = xyz_err::send_step_number;
            if (c == 0) {
                setup = true;
                fresh_link();
                qx::sleepMicros(kSetupPauseMicros);
                last_speed = 0;
                finmove = true;
                const int32_t startpos = faktpos[ax];
                c = send_move_setup(speed, ax, n);
                if (c == 0) {
                    // The move's code is its own: what runs while it waits (a button, a
                    // second move refused) does not change it.
                    ferr = 0;
                    // The controller's count of its last move, known before the start, tells
                    // whether a start whose answer is lost was taken.
                    if (!reg_known_) {
                        int32_t last = 0;
                        last_count(last, true);
                    }
                    arm_deadline(ax, n);
                    const bool started = start_move(ax * sign(path));
                    if (!wait) {
                        // Started only: the caller polls its end and reads its way.
                        los_running_ = started;
                        c = ferr;
                    } else if (started) {
                        oti.init(0);
                        c = wait_end();
                        const double dt = oti.lz();
                        if (dt != 0)
                            last_speed = std::fabs(double(faktpos[ax]) - double(startpos)) / dt;
                    } else {
                        c = ferr;
                    }
                    if (movecanceled)
                        c = xyz_err::cancel;
                }
                // A waited move's way is known at its end; a started one's only to the caller's
                // polls (get_livepos).
                if (wait) {
                    const int64_t m = int64_t(faktpos[ax]) - startpos;
                    moved = int32_t(std::clamp<int64_t>(m, kMin32, kMax32));
                    if (c == 0 && std::llabs(std::llabs(m) - std::llabs(int64_t(path))) > axis[ax].mindist)
                        c = xyz_err::not_complete;
                }
            }
        }
        // Counted, and its current reduced, at its end: a started move still runs.
        if (wait) {
            if (c != 0)
                ++errmove;
            else
                ++moves;
            if (setup && reduce_after_move())
                axes_stromreduce(ax, true);
        }
        ferr = c;
    } catch (...) {
        qx::logCaught(lcDevice(), wait ? "Moving the scanner" : "Moving the scanner by a path");
        ferr = c = xyz_err::exception;
    }
    finmove = false;
    show_erg();
    if (wait)
        fire(onaktpos); // a started move's position changes with the caller's polls
    return c;
}

bool Txyz::move_to(int speed, const int3arr& target)
{
    // Asked while a move is under way (a button during its wait): refused, leaving that move
    // and its code alone.
    if (finmove)
        return false;
    if (refused_while_moving())
        return false;
    // The way to the target counts from positions the controller confirmed.
    if (refused_unsettled()) {
        // Told for the axis whose move is pending, else for the first axis that would move.
        int a = std::abs(lost_axis_);
        if (!valid_axis(a)) {
            a = 1;
            for (int i = 3; i >= 1; --i)
                if (target[i] != faktpos[i])
                    a = i;
        }
        ferr = xyz_err::axis_code(a, ferr);
        show_err();
        return false;
    }
    movecanceled = false;
    for (int i = 1; i <= 3; ++i)
        if (!axis[i].enabled && !axes_enabled(i, true))
            qCWarning(lcDevice) << "scanner axis" << i << "current not switched on before a move to a target";
    arr3<int64_t> d;
    for (int i = 1; i <= 3; ++i)
        d[i] = int64_t(target[i]) - faktpos[i];
    arr3<int32_t> r;
    for (int i = 1; i <= 3; ++i) {
        if (d[i] == 0)
            continue;
        int32_t moved = 0;
        r[i] = fits32(d[i]) ? move_it(speed, i, moved, int32_t(d[i])) : xyz_err::send_step_number;
        if (movecanceled)
            break;
        if (reduce_after_move())
            axes_stromreduce(i, true);
    }
    for (int i = 1; i <= 3; ++i) {
        if (r[i] != 0) {
            // A code refused before any byte (negative) keeps its own number.
            ferr = r[i] < 0 ? r[i] : xyz_err::axis_code(i, r[i]);
            return false;
        }
    }
    // At the target: that is what the windows show.
    ferr = 0;
    show_err();
    return true;
}

bool Txyz::move_to_zero() { return move_to(fspeed, pos0); }

bool Txyz::move2zero() { return move_to(100, pos0); }

void Txyz::set_zero()
{
    // The user's zero is where the axes stand now: the steps of a move not read back yet
    // end before it.
    lost_axis_ = 0;
    newstart = true;
    losposi = 0;
    faktpos = pos0;
    own_positions();
    clear_position_code();
    show_pos();
}

void Txyz::clear_position_code()
{
    // A refusal that asked for the position to be set no longer holds once it is.
    const int32_t c = ferr % xyz_err::axis_step;
    if ((c == xyz_err::position_unconfirmed || c == xyz_err::other_scanner) && !needs_position())
        ferr = 0;
    show_err();
}

bool Txyz::setpos(double x, double y, double z)
{
    const double v[3] = {x, y, z};
    bool ok = true;
    for (int i = 1; i <= 3; ++i) {
        const double nm = 1000000.0 * v[i - 1];
        if (std::isfinite(nm) && std::fabs(nm) < 3e9 && fits32(qx::Round(nm))) {
            // The user's position from here on: a move not read back yet ends before it.
            if (std::abs(lost_axis_) == i)
                lost_axis_ = 0;
            faktpos[i] = int32_t(qx::Round(nm));
        } else
            ok = false;
    }
    if (ok)
        own_positions();
    // As after a zero: the steps of the last move no longer count for the live position.
    newstart = true;
    if (valid_axis(std::abs(last_rachse)))
        losposi = faktpos[std::abs(last_rachse)];
    clear_position_code();
    return ok;
}

int32_t Txyz::move_stop()
{
    if (waiting_answer()) {
        // Asked by a handler while the link waits for an answer: the stop goes out at the
        // move's next poll, right after that answer, so nothing comes between the two.
        dll_movecancel = true;
        movecanceled = true;
        return xyz_err::moving_stop;
    }
    dll_movecancel = false;
    int32_t code;
    switch (get_MCstatus()) {
    case mc_poll: code = xyz_err::stopped_before; break;
    case mc_pcf: {
        // A stop whose answer was lost or garbled may have been taken: the controller's state
        // tells; still moving, it is sent again.
        bool taken = writebytea(xyz_wire::stop, mc_pcf);
        bool idle = false;
        for (int i = 0; i < kMaxBadPolls && !idle && is_open(); ++i) {
            const TMCS st = get_MCstatus();
            idle = st == mc_poll;
            if (st == mc_pcf && !taken)
                taken = writebytea(xyz_wire::stop, mc_pcf);
        }
        code = taken || idle ? xyz_err::moving_stop : xyz_err::not_stopped;
        break;
    }
    default:
        reopen();
        MC_reset();
        // The reset ends the move and clears its count: where the motor stopped is not known.
        reg_known_ = false;
        if (last_rachse != 0 && !count_read_ && !newstart) {
            if (lost_axis_ == 0)
                mark_pending(last_rachse, losposi);
            lose_count("was ended by a controller reset");
        }
        code = xyz_err::no_connection_reset;
        break;
    }
    if (code != xyz_err::not_stopped) {
        los_running_ = false;
        // Stopped: where the motor stands is read back at once.
        read_back_last_move();
    }
    ferr = code;
    movecanceled = true;
    return code;
}

bool Txyz::refused_unsettled()
{
    // An adapter pulled out meanwhile is found so here, and the link opened (again): another
    // scanner's adapter in its place is known before anything is sent or counts from the
    // positions. No adapter: refused with the open's code.
    if (is_open())
        fresh_link();
    if (!is_open() && !relink()) {
        ferr = open_code_;
        show_erg();
        return true;
    }
    const bool settled = settle_move();
    if (settled && !position_other())
        return false;
    ferr = position_other() ? xyz_err::other_scanner : unsettled_code();
    show_erg();
    return true;
}

bool Txyz::refused_while_moving()
{
    // A started move the caller has not seen end yet: the controller takes no other command
    // meanwhile, so none is sent.
    if (!los_running_ || deadline_passed())
        return false;
    ferr = xyz_err::pc_moving;
    show_erg();
    return true;
}

int32_t Txyz::move_xy(int speed, int32_t xpath, int32_t ypath, int32_t& movx, int32_t& movy)
{
    movx = movy = 0;
    const int32_t startx = faktpos[1], starty = faktpos[2];
    if (xpath == 0 && ypath == 0)
        return 0;
    if (refused_while_moving() || refused_unsettled())
        return ferr;
    if (xpath == 0 || ypath == 0) {
        if (xpath != 0)
            move_it(speed, 1, movx, xpath);
        else if (ypath != 0)
            move_it(speed, 2, movy, ypath);
        return ferr;
    }
    ferr = 0;
    movecanceled = false;
    const double ux = double(xpath) / axis[1].mindist, uy = double(ypath) / axis[2].mindist;
    const int64_t sx = qx::Trunc(ux), sy = qx::Trunc(uy);
    const double f = std::fabs(ux / uy);
    const int64_t st = std::max(xy_stepsize, 1);
    if (!axes_enabled(1, true) || !axes_enabled(2, true))
        ferr = xyz_err::send_fix_current;
    else if (!send_speed(speed, 1))
        ferr = xyz_err::send_speed;
    else if (!send_sanz(st))
        ferr = xyz_err::send_step_size;

    // One partial move of axis a (1 X, 2 Y) by st steps; adds the steps done to done.
    auto partial = [&](int a, int32_t path, int64_t& done, int32_t refused, int32_t waitfail) {
        const int r = a * sign(path);
        if (!start_move(r)) {
            ferr = refused;
            return false;
        }
        arm_deadline(a, st);
        if (!wait4end(r)) {
            ferr = waitfail;
            done += last_sanz_;
            return false;
        }
        done += st;
        return true;
    };

    int64_t xdone = 0, ydone = 0;
    if (ferr == 0) {
        if (f >= 1) {
            do {
                show_pos();
                if (!partial(2, ypath, ydone, xyz_err::xy_send_large_y, xyz_err::xy_wait_large_y))
                    break;
                // The following axis never goes beyond its own path.
                const double tx = std::min(double(ydone) * f, double(std::llabs(sx)));
                while (ferr == 0 && xdone < tx && !movecanceled) {
                    if (!partial(1, xpath, xdone, xyz_err::xy_send_small_x, xyz_err::xy_wait_small_x))
                        break;
                    qx::processMessages();
                    if (qx::applicationTerminated())
                        movecanceled = true;
                }
            } while (ferr == 0 && !movecanceled && !(std::llabs(sy) < ydone + st));
        } else {
            do {
                show_pos();
                if (!partial(1, xpath, xdone, xyz_err::xy_send_large_x, xyz_err::xy_wait_large_x))
                    break;
                const double ty = std::min(double(xdone) / f, double(std::llabs(sy)));
                while (ferr == 0 && ydone < ty && !movecanceled) {
                    if (!partial(2, ypath, ydone, xyz_err::xy_send_small_y, xyz_err::xy_wait_small_y))
                        break;
                    qx::processMessages();
                    if (qx::applicationTerminated())
                        movecanceled = true;
                }
            } while (ferr == 0 && !movecanceled && !(std::llabs(sx) < xdone + st));
        }
        if (movecanceled)
            ferr = xyz_err::xy_cancel;
    }
    if (ferr == 0) {
        int64_t rest = std::llabs(std::llabs(int64_t(xpath)) - std::llabs(int64_t(faktpos[1]) - startx));
        if (rest > axis[1].mindist) {
            int32_t m = 0;
            const int32_t c = move_it(speed, 1, m, int32_t(sign(xpath) * rest));
            if (c != 0)
                ferr = c < 0 ? c : xyz_err::axis_code(1, c);
        }
        if (ferr == 0) {
            rest = std::llabs(std::llabs(int64_t(ypath)) - std::llabs(int64_t(faktpos[2]) - starty));
            if (rest > axis[2].mindist) {
                int32_t m = 0;
                const int32_t c = move_it(speed, 2, m, int32_t(sign(ypath) * rest));
                if (c != 0)
                    ferr = c < 0 ? c : xyz_err::axis_code(2, c); // Y's code as move_to gives it, apart from X's
            }
        }
    }
    movx = int32_t(std::clamp<int64_t>(int64_t(faktpos[1]) - startx, kMin32, kMax32));
    movy = int32_t(std::clamp<int64_t>(int64_t(faktpos[2]) - starty, kMin32, kMax32));
    const int32_t result = ferr;
    if (ferr == 0) {
        if (std::llabs(std::llabs(int64_t(xpath)) - std::llabs(int64_t(movx))) > axis[1].mindist)
            ferr = xyz_err::xy_rest_x;
        if (std::llabs(std::llabs(int64_t(ypath)) - std::llabs(int64_t(movy))) > axis[2].mindist)
            ferr = xyz_err::xy_rest_y;
    }
    show_erg();
    return result;
}

bool Txyz::move_to_endlagen()
{
    if (!get_eps())
        return false;
    int32_t moved = 0;
    // Each run ends at its switch or on the first move error.
    while (!eps(3)) {
        if (move_it(axis[3].vposi, 3, moved, 100 * 1000000) != 0 || moved == 0)
            break;
    }
    while (!eps(-2)) {
        if (move_it(axis[2].vposi, 2, moved, -100 * 1000000) != 0 || moved == 0)
            break;
    }
    while (!eps(-1)) {
        if (move_it(axis[1].vposi, 1, moved, -100 * 1000000) != 0 || moved == 0)
            break;
    }
    get_eps();
    return eps(3) && eps(-2) && eps(-1);
}
