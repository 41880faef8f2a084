// A scanner move under way: its start, its end polled (ende_fahren, get_livepos) or waited for,
// and its steps read back, also when its end was missed or its adapter went away meanwhile.
#include "k_xyz.h"
#include "device_log.h"
#include "k_xyz_detail.h"

#include "qx_application.h"
#include "qx_clock.h"

#include <algorithm>
#include <cstdlib>

using xyz_detail::fits32;
using xyz_detail::kMax32;
using xyz_detail::kMin32;
using xyz_detail::sign;

void Txyz::mark_pending(int32_t rachse, int32_t from)
{
    lost_axis_ = rachse;
    lost_from_ = from;
    lost_serial_ = serialNo;
    count_lost_ = false;
    start_unconfirmed_ = false;
}

void Txyz::lose_count(const char* why)
{
    count_lost_ = true;
    qCWarning(lcDevice) << "the last move of axis" << std::abs(lost_axis_) << why
                        << ": its position is not confirmed until it is set";
}

void Txyz::arm_deadline(int ax, int64_t n)
{
    uint8_t c = 0, f = 0;
    int32_t pause = 0;
    calc_pause(fspeed, valid_axis(ax) ? ax : 1, c, f, pause);
    deadline_ = qx::nowMicros() + 2 * n * int64_t(pause) + kWaitMarginMicros;
}

bool Txyz::deadline_passed() const { return qx::nowMicros() > deadline_; }

bool Txyz::start_move(int r)
{
    bool ok = false;
    if (!get_eps()) {
        // ferr eps_query from get_eps
    } else if (eps(r)) {
        ferr = xyz_err::end_position;
    } else {
        const int a = std::abs(r);
        const int dirr = valid_axis(a) ? r * axis[a].direction : 0;
        // Start codes by axis, in the controller's positive and negative direction.
        static constexpr uint8_t plus[4] = {0, xyz_wire::start_x_plus, xyz_wire::start_y_plus, xyz_wire::start_z_plus};
        static constexpr uint8_t minus[4] = {0, xyz_wire::start_x_minus, xyz_wire::start_y_minus,
                                             xyz_wire::start_z_minus};
        uint8_t code = 0;
        if (dirr >= 1 && dirr <= 3)
            code = plus[dirr];
        else if (dirr <= -1 && dirr >= -3)
            code = minus[-dirr];
        // The controller's count of its last move before this start: a start taken unseen
        // changes it.
        const int32_t before = reg_steps_;
        const bool beforeKnown = reg_known_;
        if (code != 0)
            reg_known_ = false;
        const TMCS answer = code == 0 ? nosend : writebyte1(code);
        if (code == 0) {
            ferr = xyz_err::senseless_direction;
        } else if (answer != mc_poll) {
            // Refused, or never sent; or taken unseen: then known if found moving, or by the
            // count of the last move.
            const bool unseen = !answer_heard_ && answer != nosend;
            ok = unseen && start_unseen(r, before, beforeKnown);
            if (!ok && ferr != xyz_err::position_unconfirmed)
                ferr = xyz_err::start_moving;
        } else {
            // The controller took the move. Its state follows: moving, or idle already after a
            // move of a few steps; a lost or garbled answer is asked again, and when none comes
            // the move counts as started, so that its steps are read back in the end.
            TMCS st = get_MCstatus();
            for (int i = 1; i < kMaxBadPolls && st != mc_pcf && st != mc_poll && st != mc_manf; ++i)
                st = get_MCstatus();
            ok = st != mc_manf && st != mc_data;
        }
    }
    if (ok) {
        last_rachse = r;
        losposi = faktpos[std::abs(r)];
        newstart = false;
        count_read_ = false;
    } else {
        last_rachse = 0;
    }
    return ok;
}

int32_t Txyz::move_end()
{
    if (dll_movecancel)
        move_stop();
    int32_t r;
    switch (get_MCstatus()) {
    case mc_poll: r = 0, los_running_ = false; break;
    case mc_pcf: r = 1; break;
    case mc_data: r = -1; break;
    case mc_noconn: r = -2; break;
    case mc_undef: r = -3; break;
    default: r = -4; break;
    }
    fire(onaktpos);
    return r;
}

int32_t Txyz::wait_end()
{
    // Polls until the controller reports the move's end. A garbled, late or missing answer is
    // asked again; only several in a row, or a move beyond its time limit, end the wait, and
    // then the motor is stopped before its steps are read back.
    int32_t e;
    int bad = 0;
    for (;;) {
        e = move_end();
        if (e == 0)
            break;
        bad = e > 0 ? 0 : bad + 1;
        if (bad >= kMaxBadPolls)
            break;
        qx::processMessages();
        if (qx::applicationTerminated() || deadline_passed()) {
            // Nobody watches the move any more.
            e = -5;
            break;
        }
    }
    if (e != 0)
        writebytea(xyz_wire::stop, mc_pcf);
    const bool eps_ok = e == 0 && read_eps();
    show_eps();
    last_sanz_ = 0;
    bool settled = true;
    if (last_rachse != 0) {
        // From where the move started: a stop meanwhile may have read its steps back already.
        // Steps a controller reset cleared stay lost.
        if (lost_axis_ == 0 || !count_lost_)
            mark_pending(last_rachse, losposi);
        // A controller that just failed to answer is asked once; later exchanges ask again.
        settled = settle_move(e == 0 ? kMaxBadPolls : 1);
    }
    // A switch in the direction of travel is the reason the move ended only where its steps
    // say it stopped short: a switch read active after a move that made every step did not
    // stop it.
    if (eps_ok && settled && eps(last_rachse) && last_sanz_ < sent_count())
        return xyz_err::end_position;
    return eps_ok && settled ? 0 : xyz_err::wait_move_end;
}

bool Txyz::wait4end(int)
{
    const int32_t c = wait_end();
    if (c == xyz_err::end_position)
        ferr = xyz_err::end_position;
    return c == 0;
}

bool Txyz::start_unseen(int r, int32_t before, bool beforeKnown)
{
    TMCS st = mc_noconn;
    for (int i = 0; i < kMaxBadPolls && is_open() && st != mc_pcf && st != mc_poll; ++i)
        st = get_MCstatus();
    if (st == mc_pcf)
        return true;
    // Idle: moved and done, or never started. The count of the last move tells, where it
    // differs from this move's: changed, the move was made (its steps are read back at its
    // end); unchanged, it was not.
    int32_t now = 0;
    if (st == mc_poll && beforeKnown && before != sent_count() && last_count(now, true)) {
        if (now != before)
            return true;
        qCInfo(lcDevice) << "scanner start of axis" << r << "not taken";
        return false;
    }
    // Its way is pending: found idle, unconfirmed for good; a link lost with its adapter is
    // opened again and the controller asked.
    mark_pending(r, faktpos[std::abs(r)]);
    start_unconfirmed_ = true;
    if (!settle_move(1) && count_lost_)
        ferr = xyz_err::position_unconfirmed;
    return false;
}

bool Txyz::settle_move(int tries)
{
    if (lost_axis_ == 0)
        return true;
    if (count_lost_)
        return false;
    // A link lost with its adapter: opening it again reads the steps back.
    if (!is_open())
        return relink() && lost_axis_ == 0;
    for (int i = 0; i < tries && is_open(); ++i) {
        TMCS st = get_MCstatus();
        if (st == mc_pcf) {
            start_unconfirmed_ = false;         // moving: the start was taken
            writebytea(xyz_wire::stop, mc_pcf); // still running unwatched: stopped first
            st = get_MCstatus();
        } else if (st == mc_poll && start_unconfirmed_) {
            lose_count("may or may not have been made");
            return false;
        }
        int32_t steps = 0;
        if (st != mc_poll || !last_count(steps))
            continue;
        const int a = std::abs(lost_axis_);
        int32_t pos;
        if (valid_axis(a) && add_pos(lost_from_, int64_t(sign(lost_axis_)) * steps * axis[a].mindist, pos))
            faktpos[a] = pos;
        last_sanz_ = steps;
        lost_axis_ = 0;
        los_running_ = false;
        count_read_ = true;
        show_pos();
        return true;
    }
    return false;
}

bool Txyz::ende_fahren()
{
    // A code set here is shown at once: the windows show the state the move ended in.
    const int32_t before = ferr;
    const bool done = poll_end();
    if (ferr != before && ferr != 0)
        show_erg();
    return done;
}

bool Txyz::poll_end()
{
    const int32_t e = move_end();
    if (e == 0) {
        bad_polls_ = 0;
        // An idle controller may have stopped at the switch: the switches as they are now.
        if (!read_eps())
            return false; // ferr eps_query
        if (eps(last_rachse)) {
            // It stopped there only when its steps say it stopped short.
            int32_t steps = 0;
            if (!last_count(steps)) {
                if (last_rachse != 0 && lost_axis_ == 0)
                    mark_pending(last_rachse, losposi);
                ferr = xyz_err::wait_move_end;
                return false;
            }
            if (steps < sent_count()) {
                ferr = xyz_err::end_position;
                return false;
            }
        }
        return true;
    }
    if (e > 0) {
        bad_polls_ = 0;
        if (eps(last_rachse)) {
            ferr = xyz_err::end_position;
            return false;
        }
        if (!deadline_passed() && !qx::applicationTerminated())
            return false;
    } else if (++bad_polls_ < kMaxBadPolls && !deadline_passed()) {
        // A garbled or lost answer: asked again at the next poll, so it stops no caller.
        Tusbserial::ferr = 0;
        return false;
    }
    // The controller stopped answering, or the move outlasted its limit: stopped, and its
    // steps taken as soon as the controller tells them.
    bad_polls_ = 0;
    writebytea(xyz_wire::stop, mc_pcf);
    los_running_ = false;
    if (last_rachse != 0 && lost_axis_ == 0)
        mark_pending(last_rachse, losposi);
    settle_move(1);
    ferr = xyz_err::wait_move_end;
    return false;
}

int32_t Txyz::get_livepos()
{
    const int a = std::abs(last_rachse);
    const auto known = [&] {
        return valid_axis(a) ? int32_t(std::clamp<int64_t>(int64_t(faktpos[a]) - losposi, kMin32, kMax32)) : 0;
    };
    if (lost_axis_ != 0) {
        settle_move(1);
        return known();
    }
    // The last move's end is read back already, or the count would be another controller's:
    // nothing moved since that the host did not start, so the position stands.
    if (count_read_ || position_other())
        return known();
    int32_t steps = 0;
    const bool read = get_sanz(steps);
    // An unanswered or garbled poll counts towards giving the move up (ende_fahren).
    if (!read && (MCstatus == mc_noconn || MCstatus == mc_undef || MCstatus == nosend))
        ++bad_polls_;
    if (!valid_axis(a))
        return 0;
    // A failed read (the move ending between poll and count, a lost answer) keeps the position
    // known so far: the host holds the only record of it.
    if (!read)
        return int32_t(std::clamp<int64_t>(int64_t(faktpos[a]) - losposi, kMin32, kMax32));
    const int64_t result = newstart ? 0 : int64_t(steps) * axis[a].mindist * sign(last_rachse);
    int32_t p;
    if (!fits32(result) || !add_pos(losposi, result, p))
        return 0; // beyond 32 bits: position kept
    faktpos[a] = p;
    // Read with the controller idle: the move's end.
    if (MCstatus == mc_poll && !newstart) {
        count_read_ = true;
        los_running_ = false;
    }
    return int32_t(result);
}

void Txyz::read_back_last_move()
{
    if (last_rachse == 0 || count_read_ || newstart)
        return;
    if (lost_axis_ == 0)
        mark_pending(last_rachse, losposi);
    settle_move(kMaxBadPolls);
}
