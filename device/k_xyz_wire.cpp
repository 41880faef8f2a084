// The scanner's byte exchange (one answer byte a byte: checksum and controller state) and the
// queries built on it: state, version, end switches, step counts, init and reset.
#include "k_xyz.h"
#include "device_log.h"
#include "k_xyz_detail.h"

#include "vq_format.h"

#include <cstring>

TMCS Txyz::writebyte1(uint8_t b)
{
    std::memset(FT_In_Buffer.data(), 0, 11);
    TMCS st = nosend;
    answer_heard_ = false;
    bool failed = false; // a driver call failed: the adapter may be gone
    if (is_open()) {
        // An answer that came after its time-out must not pass for the answer to this byte.
        failed = Purge_USB_Device_Out() != 0;
        FT_Out_Buffer[0] = b;
        if (Write_USB_Device_Buffer(1) == 1) {
            uint8_t a = 0;
            if (!Readbyte(a)) {
                st = mc_noconn;
                failed = failed || FT_IO_Status != 0;
            } else if ((a & xyz_wire::checksum_mask) != nibble_add(b)) {
                st = mc_undef;
            } else {
                answer_heard_ = true;
                switch (a >> xyz_wire::state_shift) {
                case xyz_wire::state_poll: st = mc_poll; break;
                case xyz_wire::state_pc_move: st = mc_pcf; break;
                case xyz_wire::state_manual: st = mc_manf; break;
                case xyz_wire::state_data: st = mc_data; break;
                default: st = mc_undef; break;
                }
            }
        } else {
            failed = failed || FT_IO_Status != 0;
        }
        if (ferr == 0)
            ferr = FT_IO_Status;
    }
    MCstatus = st;
    if (failed)
        check_link();
    show_status();
    return st;
}

bool Txyz::writebytea(uint8_t b, TMCS expected) { return writebyte1(b) == expected; }

TMCS Txyz::get_MCstatus() { return writebyte1(xyz_wire::status_poll); }

bool Txyz::get_version()
{
    if (!writebytea(xyz_wire::read_version, mc_poll))
        return false;
    uint8_t v = 0;
    if (!Readbyte(v))
        return false;
    mcversionbyte = v;
    QString t = vq::fixedStr(v / 10.0, 15, 2);
    t.replace(',', '.');
    if (view)
        view->show_version("µC version: " + t.toStdString());
    return true;
}

bool Txyz::get_eps()
{
    uint8_t s = 0;
    bool ok = writebytea(xyz_wire::read_switches, mc_poll) && Readbyte(s);
    if (!ok) {
        ferr = xyz_err::eps_query;
        return false;
    }
    for (int i = 1; i <= 3; ++i) {
        axis[i].endswitch[0] = (s >> (2 * (i - 1))) & 1;
        axis[i].endswitch[1] = (s >> (2 * (i - 1) + 1)) & 1;
    }
    eps_on = s != 0;
    return true;
}

bool Txyz::get_sanz(int32_t& steps)
{
    TMCS s = get_MCstatus();
    if (s == mc_poll) {
        if (last_count(steps))
            return true;
        // The move is over but where it ended is not known: taken once a read is confirmed.
        if (last_rachse != 0 && lost_axis_ == 0 && !newstart)
            mark_pending(last_rachse, losposi);
        return false;
    }
    if (s != mc_pcf || !read_count(xyz_wire::read_steps_running, mc_pcf, steps))
        return false;
    // A count read while the motor runs is taken only when it can be one of this move's.
    return steps <= sent_count();
}

int32_t Txyz::sent_count() const { return int32_t(lib[0] + 256 * lib[1] + 65536 * lib[2]); }

bool Txyz::read_count(uint8_t code, TMCS expected, int32_t& steps)
{
    if (!writebytea(code, expected))
        return false;
    const uint8_t* p = Readdata(3);
    if (!p)
        return false;
    steps = int32_t(p[0] + 256 * p[1] + 65536 * p[2]);
    return true;
}

bool Txyz::last_count(int32_t& steps, bool any)
{
    // The answer carries no checksum: a count other than the one sent (a move cut short, or a
    // byte garbled or slipped in) is taken only when a second read gives the same.
    int32_t prev = -1;
    for (int i = 0; i < kMaxCountReads; ++i) {
        int32_t v = 0;
        if (!read_count(xyz_wire::read_steps_last, mc_poll, v)) {
            prev = -1;
            continue;
        }
        if ((any || v <= sent_count()) && (v == sent_count() || v == prev)) {
            steps = v;
            reg_steps_ = v;
            reg_known_ = true;
            return true;
        }
        prev = v;
    }
    return false;
}

bool Txyz::resync()
{
    if (!is_open())
        return false;
    // A byte taken as data is answered in the data state: at most three are outstanding. A
    // controller that does not answer is not waited for further.
    constexpr int kTries = 3 + kMaxBadPolls;
    for (int i = 0; i < kTries && is_open(); ++i) {
        const TMCS st = get_MCstatus();
        if (st == mc_poll || st == mc_pcf || st == mc_manf) {
            resync_due_ = false;
            return true;
        }
        if (st == mc_noconn)
            break;
    }
    // Tried again before the next command sequence (fresh_link).
    resync_due_ = true;
    qCWarning(lcDevice) << "scanner controller not back to its commands after a lost answer";
    return false;
}

bool Txyz::send_repeatable(uint8_t code)
{
    const TMCS prior = MCstatus;
    if (writebytea(code, mc_poll))
        return true;
    // Not sent again to a controller that did not answer the exchange before either.
    if (answer_heard_ || !is_open() || prior == mc_noconn || prior == nosend)
        return false;
    qCInfo(lcDevice) << "scanner command" << code << "unanswered: sent again";
    return writebytea(code, mc_poll);
}

bool Txyz::send_init()
{
    mc_var = 11;
    if (!writebytea(xyz_wire::init, mc_poll))
        return false;
    return read_init();
}

bool Txyz::read_init()
{
    mc_var = 10;
    if (!writebytea(xyz_wire::read_init, mc_poll))
        return false;
    uint8_t v = 0;
    if (!Readbyte(v))
        return false;
    mc_var = v;
    return true;
}

bool Txyz::make_reset()
{
    reg_known_ = false; // a reset clears the count of the last move
    MC_reset();
    read_init();
    if (mc_var != xyz_wire::init_waiting)
        return false;
    send_init();
    return true;
}

int8_t Txyz::connected()
{
    if (!is_open())
        return -1;
    switch (get_MCstatus()) {
    case mc_poll: return 2;
    case mc_pcf: return 1;
    default: return 0;
    }
}
