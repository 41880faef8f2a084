#include "k_xyz.h"
#include "device_log.h"

#include "qx_application.h"
#include "qx_clock.h"
#include "qx_ftdi_scanner.h"
#include "qx_rtl.h"
#include "vq_format.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>

namespace xyz_wire = qx::ftdi::xyz_wire;

Txyz* xyz = nullptr;
const int3arr pos0{};
int32_t moves = 0;
int32_t errmove = 0;

// ---- byte helpers ---------------------------------------------------------------------------

std::array<bool, 8> byte2bit(uint8_t b)
{
    std::array<bool, 8> r{};
    for (int i = 0; i < 8; ++i)
        r[size_t(i)] = (b >> i) & 1;
    return r;
}

uint8_t bit2byte(const std::array<bool, 8>& bits)
{
    uint8_t b = 0;
    for (int i = 0; i < 8; ++i)
        if (bits[size_t(i)])
            b = uint8_t(b | (1 << i));
    return b;
}

uint8_t nibble_add(uint8_t b) { return xyz_wire::checksum(b); }

namespace {

template <typename F> std::array<uint8_t, 256> table(F f)
{
    std::array<uint8_t, 256> t{};
    for (int i = 0; i < 256; ++i)
        t[size_t(i)] = f(uint8_t(i));
    return t;
}

// Pause before the "off" codes of currents and reductions.
constexpr int64_t kOffPauseMicros = 50000;
// Pause after purging before a move set-up.
constexpr int64_t kSetupPauseMicros = 200;
// Largest step count the controller takes (three bytes).
constexpr int64_t kMaxSteps = 0xFFFFFF;

constexpr int32_t kMin32 = std::numeric_limits<int32_t>::min();
constexpr int32_t kMax32 = std::numeric_limits<int32_t>::max();

bool fits32(int64_t v) { return v >= kMin32 && v <= kMax32; }

int sign(int64_t v) { return v > 0 ? 1 : (v < 0 ? -1 : 0); }

std::string upper(std::string s)
{
    for (char& c : s)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

std::string fixed(double v, int precision, int digits) { return vq::fixedStr(v, precision, digits).toStdString(); }

// Round of a value that may lie outside 64 bits (clamped first).
int64_t roundClamped(double v, double lo, double hi)
{
    if (std::isnan(v))
        return int64_t(lo);
    return qx::Round(std::clamp(v, lo, hi));
}

} // namespace

// spiegeltab is the echoscope link's table (k_trebo.cpp).
const std::array<uint8_t, 256> swaptab = table([](uint8_t b) { return uint8_t((b << 4) | (b >> 4)); });
const std::array<uint8_t, 256> cpltab = table([](uint8_t b) { return uint8_t(~b); });

// ---- creation -------------------------------------------------------------------------------

Txyz::Txyz(qx::Component* owner) : Tusbserial(owner, "")
{
    oti.init(0);
    for (int i = 1; i <= 3; ++i) {
        faktpos[i] = 0;
        r_axis& a = axis[i];
        a.enabled = false;
        a.slope = 6000;
        a.steps = 200;
        a.stepsizeindex = 0;
        a.switch_ = -1;
    }
    axis[3].maxpath = 200;
    calc_resolutions();
    // The scanner talks only to an adapter it has identified; and its id is known from the
    // start, so that no other link's lookup takes that adapter for its own.
    use_fallback = false;
    reserved_ids = {kDefaultId};
    init(idstring);
}

Txyz::~Txyz()
{
    try {
        bool anyOn = false;
        for (int i = 1; i <= 3; ++i)
            anyOn = anyOn || axis[i].enabled;
        if (anyOn && !simul) {
            Txyz_view* v = view;
            view = nullptr; // the windows may be gone already
            if (open_if_needed())
                for (int i = 1; i <= 3; ++i)
                    axes_enabled(i, false);
            view = v;
        }
    } catch (...) {
        qx::logCaught(lcDevice(), "Switching the scanner's axes off");
    }
    view = nullptr;
    Tusbserial::close();
    if (xyz == this)
        xyz = nullptr;
}

void Txyz::set_parameter()
{
    FT_Current_Baud = 1152000;
    ReadTimeOut = 1000;
    WriteTimeOut = 1000;
    Latency = 2;
    InSize = 2048;
    OutSize = 2048;
    FT_Current_DataBits = 8;
    FT_Current_StopBits = 0;
    FT_Current_Parity = 0;
}

// ---- byte exchange --------------------------------------------------------------------------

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

TMCS Txyz::get_MCstatus() { return writebyte1(100); }

bool Txyz::get_version()
{
    if (!writebytea(35, mc_poll))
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
    bool ok = writebytea(17, mc_poll) && Readbyte(s);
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
    if (s != mc_pcf || !read_count(18, mc_pcf, steps))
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

bool Txyz::last_count(int32_t& steps)
{
    // The answer carries no checksum: a count other than the one sent (a move cut short, or a
    // byte garbled or slipped in) is taken only when a second read gives the same.
    int32_t prev = -1;
    for (int i = 0; i < kMaxCountReads; ++i) {
        int32_t v = 0;
        if (!read_count(19, mc_poll, v)) {
            prev = -1;
            continue;
        }
        if (v <= sent_count() && (v == sent_count() || v == prev)) {
            steps = v;
            return true;
        }
        prev = v;
    }
    return false;
}

bool Txyz::send_init()
{
    mc_var = 11;
    if (!writebytea(15, mc_poll))
        return false;
    return read_init();
}

bool Txyz::read_init()
{
    mc_var = 10;
    if (!writebytea(16, mc_poll))
        return false;
    uint8_t v = 0;
    if (!Readbyte(v))
        return false;
    mc_var = v;
    return true;
}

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

bool Txyz::check_link()
{
    if (!is_open() || holds_adapter())
        return false;
    qCWarning(lcDevice).noquote() << "scanner adapter" << QString::fromStdString(serialNo)
                                  << "lost: the link is closed and opened again when it is back";
    Tusbserial::close();
    link_lost_ = true;
    open_code_ = xyz_err::no_adapter;
    // A started move goes on unseen: where it ended is read back once the adapter is back.
    if (los_running_) {
        los_running_ = false;
        if (last_rachse != 0 && lost_axis_ == 0)
            mark_pending(last_rachse, losposi);
        ferr = xyz_err::wait_move_end;
    }
    show_erg();
    return true;
}

bool Txyz::relink()
{
    if (is_open())
        return true;
    if (relinking_)
        return false;
    relinking_ = true;
    const int32_t keep = ferr;
    const bool ok = open(true) || is_open();
    ferr = keep; // the command's own code; the open's is open_code_
    relinking_ = false;
    return ok;
}

bool Txyz::fresh_link()
{
    if (!is_open())
        return false; // opened where the sequence needs it (open_if_needed)
    if (clearReceivefifo())
        return true;
    // The purge failed: a pulled adapter is found so before a command of the sequence.
    return check_link() ? relink() : is_open();
}

bool Txyz::make_reset()
{
    MC_reset();
    read_init();
    if (mc_var != 2)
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

// ---- connection -----------------------------------------------------------------------------

bool Txyz::identified() const
{
    if (!is_open())
        return false;
    const std::string t = upper(serialNo + " : " + description);
    for (const std::string& id : idarr)
        if (!id.empty() && t.find(upper(id)) != std::string::npos)
            return true;
    return false;
}

bool Txyz::open(bool an)
{
    ferr = 0;
    if (!an) {
        Tusbserial::close();
        qCDebug(lcDevice) << "scanner adapter closed";
        link_lost_ = false;
        show_erg();
        return true;
    }
    const bool busy = !simul && view;
    if (busy)
        view->show_busy(true, "Wait a moment", "USB check running ");
    if (is_open())
        Tusbserial::close();
    set_parameter();
    take_idstring();
    use_fallback = false;
    if (!Tusbserial::open()) {
        // Adapters present but none identified: a wrong adapter; none at all: no adapter.
        const bool wrong = Tusbserial::ferr == usb_err::wrong_id ||
                           (Tusbserial::ferr == usb_err::no_adapter_info && FT_Device_Count > 0);
        ferr = wrong ? xyz_err::wrong_adapter : xyz_err::no_adapter;
    } else if (!identified()) {
        Tusbserial::close();
        ferr = xyz_err::wrong_adapter;
    } else {
        if (link_lost_)
            qCInfo(lcDevice).noquote() << "scanner adapter" << QString::fromStdString(serialNo) << "opened again";
        link_lost_ = false;
        settle_after_open();
        if (pos_serial_.empty())
            pos_serial_ = serialNo;
        else if (position_other())
            qCWarning(lcDevice).noquote()
                << "scanner adapter" << QString::fromStdString(serialNo) << "is not"
                << QString::fromStdString(pos_serial_) << ": no move counts from the positions held until zero is set";
        ferr = check_open_code();
    }
    if (ferr != 0)
        open_code_ = is_open() ? ferr : (ferr == xyz_err::wrong_adapter ? xyz_err::wrong_adapter : xyz_err::no_adapter);
    if (busy)
        view->show_busy(false, {}, {});
    qCDebug(lcDevice).noquote() << (ferr == 0 ? "scanner adapter open:" : "scanner adapter not open:")
                                << QString::fromStdString(serialNo) << "error" << ferr;
    show_erg();
    return ferr == 0;
}

void Txyz::settle_after_open()
{
    if (lost_axis_ == 0 || count_lost_)
        return;
    // The steps of a move whose end was missed are read back before anything is sent that
    // could change them, and only from the controller that made the move: the same adapter,
    // not restarted since (a restarted controller waits for its init).
    bool same = serialNo == lost_serial_;
    if (same && get_MCstatus() == mc_poll) {
        if (!read_init())
            return; // asked again at the next exchange
        same = mc_var == 3;
    }
    if (!same) {
        lose_count("cannot be read back");
        return;
    }
    settle_move();
}

void Txyz::take_idstring()
{
    std::string ids = idstring;
    if (view && view->get_idstring(ids))
        idstring = ids;
    init(idstring);
    if (!idstring.empty() && std::find(reserved_ids.begin(), reserved_ids.end(), idstring) == reserved_ids.end())
        reserved_ids.push_back(idstring);
}

bool Txyz::openstr(const std::string& idstr)
{
    idstring = idstr;
    if (view)
        view->set_idstring(idstr);
    return open(true);
}

bool Txyz::check_open() { return check_open_code() == 0; }

int32_t Txyz::check_open_code()
{
    const int32_t keep = ferr;
    int32_t c = 0;
    try {
        MCstatus = mc_undef;
        if (is_open())
            get_MCstatus();
        switch (MCstatus) {
        case mc_pcf:
            if (view)
                view->show_version("adapter found, but PC moving");
            break;
        case mc_manf:
            if (view)
                view->show_version("adapter found, but manual moving");
            break;
        case mc_data:
            if (view)
                view->show_version("adapter found, but in data mode");
            break;
        default:
            get_eps();
            get_version();
            if (!send_init()) {
                c = xyz_err::no_scanner;
            } else if (mc_var != 3) {
                make_reset();
                if (mc_var != 3)
                    c = identified() ? xyz_err::no_scanner : xyz_err::wrong_adapter;
            }
            break;
        }
    } catch (...) {
        qx::logCaught(lcDevice(), "Checking the scanner");
        c = xyz_err::exception;
    }
    ferr = keep;
    return c;
}

bool Txyz::open_if_needed() { return is_open() || open(true) || is_open(); }

// ---- arithmetic -----------------------------------------------------------------------------

void Txyz::value_change()
{
    Txyzdef d;
    if (view && view->get_definitions(d)) {
        for (int i = 1; i <= 3; ++i) {
            const Txyzdef::Axis& s = d.axis[i];
            r_axis& a = axis[i];
            a.slope = int32_t(roundClamped(s.slope_mm * 1000.0, 1, kMax32));
            a.steps = int32_t(roundClamped(s.steps, 1, kMax32));
            a.stepsizeindex = s.stepsizeindex == 1 ? 1 : 0;
            a.maxpath = int32_t(roundClamped(s.maxpath, kMin32, kMax32));
            a.vposi = int32_t(roundClamped(s.vposi, kMin32, kMax32));
            a.dirinvert = s.dirinvert;
        }
        xy_stepsize = int32_t(roundClamped(d.xystepsize, 1, kMax32));
    }
    calc_resolutions();
}

void Txyz::calc_resolutions()
{
    for (int i = 1; i <= 3; ++i) {
        r_axis& a = axis[i];
        const int32_t micro = res_array[a.stepsizeindex == 1 ? 1 : 0];
        // Fewer than one step per revolution would divide by zero.
        const double div = double(std::max(a.steps, 1)) * micro;
        a.mindist = int32_t(roundClamped(double(a.slope) * 1000.0 / div, 0, kMax32));
        a.minangle = int32_t(roundClamped(360000.0 / div, 0, kMax32));
        a.minpause = speed_pause / micro;
        a.vmax = int32_t(roundClamped(calc_speed(i, 100) * 1000000.0, 0, kMax32));
        a.direction = a.dirinvert ? 1 : -1;
    }
    if (view)
        view->show_calculations();
}

void Txyz::calc_pause(double percent, int ax, uint8_t& coarse, uint8_t& fine, int32_t& pause) const
{
    const r_axis& a = axis[ax];
    const float q = float(percent) / float(std::max<uint8_t>(speedfak, 1));
    // A zero or negative speed gives the slowest pause the bytes can hold.
    double raw = q > 0 ? a.minpause / (double(q) / 100.0) : 1e9;
    const int64_t p = roundClamped(raw, -1e9, 1e9) - speed_pauseoff;
    const int64_t c = std::clamp<int64_t>(p / 50, 0, 255);
    const int64_t f = std::clamp<int64_t>(qx::Round(double(p - 50 * (p / 50)) / 0.3255), 1, 153);
    coarse = uint8_t(c);
    fine = uint8_t(f);
    pause = int32_t(qx::Round(double(c) * 50 + double(f) * 0.3255 + speed_pauseoff));
}

bool Txyz::send_speed(int percent, int ax)
{
    if (!valid_axis(ax))
        return false;
    if (percent < 2)
        percent = 1;
    fspeed = uint8_t(std::min(percent, 255));
    uint8_t c = 0, f = 0;
    int32_t pause = 0;
    calc_pause(percent, ax, c, f, pause);
    return writebytea(7, mc_poll) && writebytea(c, mc_data) && writebytea(f, mc_data);
}

double Txyz::calc_speed(int ax, double percent) const
{
    uint8_t c = 0, f = 0;
    int32_t pause = 0;
    calc_pause(percent, ax, c, f, pause);
    return pause > 0 ? double(axis[ax].mindist) / pause : 0.0;
}

int64_t Txyz::weg_to_sw(int64_t fak, int64_t weg)
{
    if (fak == 0 || weg == 0)
        return 0;
    return std::llabs(qx::Round(double(weg) / double(fak)));
}

bool Txyz::send24(uint8_t code, int64_t n, bool keep)
{
    if (n <= 0 || n > kMaxSteps)
        return false;
    const uint8_t b[3] = {uint8_t(n % 256), uint8_t((n % 65536) / 256), uint8_t(n / 65536)};
    bool ok = writebytea(code, mc_poll) && writebytea(b[0], mc_data) && writebytea(b[1], mc_data) &&
              writebytea(b[2], mc_data);
    if (ok && keep)
        for (int i = 0; i < 3; ++i)
            lib[size_t(i)] = b[i];
    return ok;
}

bool Txyz::send_sanz(int64_t n) { return send24(8, n, true); }

bool Txyz::send_stepsize(int ax, int s)
{
    if (!valid_axis(ax))
        return false;
    axis[ax].stepsizeindex = s;
    return writebytea(uint8_t(29 + 2 * (ax - 1) + s), mc_poll);
}

// ---- moves ----------------------------------------------------------------------------------

bool Txyz::add_pos(int32_t pos, int64_t delta, int32_t& out)
{
    const int64_t v = int64_t(pos) + delta;
    if (!fits32(v))
        return false;
    out = int32_t(v);
    return true;
}

void Txyz::arm_deadline(int ax, int64_t n)
{
    uint8_t c = 0, f = 0;
    int32_t pause = 0;
    calc_pause(fspeed, valid_axis(ax) ? ax : 1, c, f, pause);
    deadline_ = qx::nowMicros() + 2 * n * int64_t(pause) + kWaitMarginMicros;
}

bool Txyz::deadline_passed() const { return qx::nowMicros() > deadline_; }

bool Txyz::eps(int r) const
{
    const int a = std::abs(r);
    if (!valid_axis(a))
        return false; // no axis: no switch
    const r_axis& x = axis[a];
    return r * x.direction >= 1 ? x.endswitch[0] : x.endswitch[1];
}

bool Txyz::start_move(int r)
{
    bool ok = false;
    if (position_other()) {
        ferr = xyz_err::other_scanner;
    } else if (!get_eps()) {
        // ferr eps_query from get_eps
    } else if (eps(r)) {
        ferr = xyz_err::end_position;
    } else {
        const int a = std::abs(r);
        const int dirr = valid_axis(a) ? r * axis[a].direction : 0;
        static constexpr int codes[7] = {0, 1, 3, 5, 0, 0, 0};
        uint8_t code = 0;
        if (dirr >= 1 && dirr <= 3)
            code = uint8_t(codes[dirr]);
        else if (dirr <= -1 && dirr >= -3)
            code = uint8_t(codes[-dirr] + 1);
        const TMCS answer = code == 0 ? nosend : writebyte1(code);
        if (code == 0) {
            ferr = xyz_err::senseless_direction;
        } else if (answer != mc_poll) {
            // Refused, or never sent; or taken unseen: then known only if found moving.
            const bool unseen = !answer_heard_ && answer != nosend;
            ok = unseen && start_unseen(r);
            if (!ok)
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
        writebytea(20, mc_pcf);
    const bool eps_ok = e == 0 && read_eps();
    show_eps();
    last_sanz_ = 0;
    bool settled = true;
    if (last_rachse != 0) {
        mark_pending(last_rachse, faktpos[std::abs(last_rachse)]);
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

bool Txyz::wait4end(int r)
{
    (void)r;
    const int32_t c = wait_end();
    if (c == xyz_err::end_position)
        ferr = xyz_err::end_position;
    return c == 0;
}

bool Txyz::read_eps()
{
    const int32_t keep = ferr;
    int got = -1; // the switches of the last good read
    for (int i = 0; i < kMaxBadPolls + 2; ++i) {
        if (!get_eps())
            continue;
        // A switch in the direction of travel ends the move with an error: taken only when a
        // second read shows the same, as one garbled bit would show it too.
        const int now = switch_bits();
        if (!eps(last_rachse) || now == got) {
            ferr = keep;
            return true;
        }
        got = now;
    }
    if (got >= 0) {
        ferr = keep;
        return true; // the switches keep changing: the last read stands
    }
    return false; // ferr eps_query
}

int Txyz::switch_bits() const
{
    int b = 0;
    for (int i = 1; i <= 3; ++i)
        b |= int(axis[i].endswitch[0]) << (2 * (i - 1)) | int(axis[i].endswitch[1]) << (2 * (i - 1) + 1);
    return b;
}

bool Txyz::start_unseen(int r)
{
    TMCS st = mc_noconn;
    for (int i = 0; i < kMaxBadPolls && is_open() && st != mc_pcf && st != mc_poll; ++i)
        st = get_MCstatus();
    if (st == mc_pcf)
        return true;
    mark_pending(r, faktpos[std::abs(r)]);
    start_unconfirmed_ = true;
    if (st == mc_poll)
        lose_count("may or may not have been made"); // idle: moved and done, or never started
    else
        settle_move(1); // a link lost with its adapter: opened again, and the controller asked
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
            start_unconfirmed_ = false; // moving: the start was taken
            writebytea(20, mc_pcf);     // still running unwatched: stopped first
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
        show_pos();
        return true;
    }
    return false;
}

bool Txyz::ende_fahren()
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
    writebytea(20, mc_pcf);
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
    if (lost_axis_ != 0) {
        settle_move(1);
        return valid_axis(a) ? int32_t(std::clamp<int64_t>(int64_t(faktpos[a]) - losposi, kMin32, kMax32)) : 0;
    }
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
    return int32_t(result);
}

int32_t Txyz::send_move_setup(int speed, int ax, int64_t n)
{
    int32_t c = 0;
    if (!open_if_needed())
        c = open_code_;
    else if (position_other())
        c = xyz_err::other_scanner; // found as the link opened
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
        const int a = std::abs(lost_axis_);
        ferr = xyz_err::axis_code(valid_axis(a) ? a : 1, ferr);
        return false;
    }
    movecanceled = false;
    for (int i = 1; i <= 3; ++i)
        if (!axis[i].enabled)
            axes_enabled(i, true);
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
    show_pos();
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
    return ok;
}

int32_t Txyz::move_stop()
{
    int32_t code;
    switch (get_MCstatus()) {
    case mc_poll: code = xyz_err::stopped_before; break;
    case mc_pcf: code = writebytea(20, mc_pcf) ? xyz_err::moving_stop : xyz_err::not_stopped; break;
    default:
        reopen();
        MC_reset();
        code = xyz_err::no_connection_reset;
        break;
    }
    if (code != xyz_err::not_stopped)
        los_running_ = false;
    ferr = code;
    movecanceled = true;
    return code;
}

bool Txyz::refused_unsettled()
{
    // An adapter pulled out meanwhile is found so here, and the link opened again: another
    // scanner's adapter in its place is known before anything counts from the positions.
    if (is_open())
        fresh_link();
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
    else if (position_other())
        ferr = xyz_err::other_scanner; // found as the link opened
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

// ---- end switches ---------------------------------------------------------------------------

bool Txyz::get_switches(int ax, const std::function<void(uint32_t, uint32_t)>& paint)
{
    if (!valid_axis(ax))
        return false;
    const auto& e = axis[ax].endswitch;
    if (paint)
        paint(e[0] ? xyz_red : xyz_green, e[1] ? xyz_red : xyz_green);
    return e[0] || e[1];
}

bool Txyz::get_switches2(int ax) const
{
    if (!valid_axis(ax))
        return false;
    return axis[ax].endswitch[0] || axis[ax].endswitch[1];
}

// ---- currents and trigger -------------------------------------------------------------------

bool Txyz::axes_current(bool full)
{
    if (!open_if_needed() || !fresh_link()) {
        ferr = xyz_err::open_allcurrent;
        return false;
    }
    bool ok;
    if (full) {
        ok = writebytea(22, mc_poll);
        vollstrom = ok;
    } else {
        ok = writebytea(21, mc_poll);
        vollstrom = !ok;
    }
    if (ok && view)
        view->show_allcurrent(full ? 0 : 1);
    return ok;
}

bool Txyz::send_axis_switch(int ax, bool on, uint8_t onCode)
{
    if (!fresh_link())
        return false;
    const uint8_t code = uint8_t(onCode + 2 * (ax - 1));
    if (on)
        return writebytea(code, mc_poll);
    qx::sleepMicros(kOffPauseMicros);
    return writebytea(uint8_t(code + 1), mc_poll);
}

bool Txyz::axes_enabled(int ax, bool on)
{
    if (!valid_axis(ax))
        return false;
    bool ok = false;
    if (open_if_needed()) {
        ok = send_axis_switch(ax, on, 9);
        if (ok) {
            axis[ax].enabled = on;
            if (on)
                axes_stromreduce(ax, axis[ax].reduced);
        }
    }
    show_current();
    if (!ok)
        ferr = xyz_err::send_fix_current;
    return ok;
}

bool Txyz::axes_stromreduce(int ax, bool on)
{
    if (!valid_axis(ax))
        return false;
    bool ok = false;
    if (open_if_needed()) {
        ok = send_axis_switch(ax, on, 23);
        if (ok)
            axis[ax].reduced = on;
    }
    show_currentreduce();
    return ok;
}

bool Txyz::trigger_on(bool on) { return writebytea(on ? 36 : 37, mc_poll); }

bool Txyz::trigger_weg(int ax, int32_t path)
{
    if (!valid_axis(ax))
        return false;
    return trigger_sw(weg_to_sw(axis[ax].mindist, path));
}

bool Txyz::trigger_sw(int64_t steps) { return send24(38, steps, false); }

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
    default: return nullptr;
    }
}

} // namespace

std::string Txyz::code_text(int32_t code)
{
    if (const char* t = codeText(code))
        return t;
    // A move to a target gives the failed axis's code in its axis form (1 X, 2 Y, 3 Z).
    constexpr int32_t step = xyz_err::axis_step;
    if (code > step && code < 4 * step && code % step != 0) {
        static const char* const names[] = {"X", "Y", "Z"};
        const std::string t = code_text(code % step);
        return std::string(names[code / step - 1]) + ":" + (t.rfind(' ', 0) == 0 ? "" : " ") + t;
    }
    // A negative code is the link's status, as are the driver statuses.
    return Tusbserial::errtxt(code < 0 ? (code == kMin32 ? kMax32 : -code) : code);
}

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
    if (view)
        view->show_mcstate(-1);
    int32_t c = 0;
    if (get_MCstatus() != mc_poll) {
        c = xyz_err::wrong_status;
    } else {
        const bool full = full_current();
        if (!axes_current(full))
            c = xyz_err::send_full_current;
        if (c == 0) {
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
    const int32_t code = err();
    view->show_error("error= " + std::to_string(code) + "\r" + errtxt(code), code != 0 ? xyz_red : xyz_green);
    view->show_usbinfo(is_open() ? serialNo + "\r" + description : "no adapter open");
}

void Txyz::show_pos()
{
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
    default: idx = -1; break;
    }
    view->show_mcstate(idx);
}
