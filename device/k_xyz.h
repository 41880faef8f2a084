#pragma once
// Txyz: the three-axis scanner (X, Y linear, Z rotation) driven over its own FTDI adapter by a
// stepper controller that answers every byte with one byte (checksum and state). Holds the
// positions on the host side (the controller only counts steps), moves one axis by a path or
// all axes to a target, reads the end switches, switches the motor currents and the trigger
// output, and reports by error codes with texts. Displays go through Txyz_view; the scanner
// windows implement it.
//
// Units: positions and paths in nm (mm x 1,000,000), step lengths in nm per step, angles of
// axis 3 in milli-degrees per step, pauses in µs per step, speeds in percent of the maximum.
// Texts are UTF-8.
#include "k_usbserial.h"
#include "vq_timer.h"

#include <array>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

// The scanner's error codes (Txyz::ferr; texts: Txyz::code_text). 0 is no error.
namespace xyz_err {
constexpr int32_t no_adapter = 201;          // "no adapter found"
constexpr int32_t no_scanner = 202;          // "adapter found, but no connection to scanner (no reset)"
constexpr int32_t wrong_adapter = 203;       // "wrong adapter found"
constexpr int32_t no_init = 204;             // "no init from MC"
constexpr int32_t manual_moving = 205;       // "adapter found, but manual moving"
constexpr int32_t pc_moving = 206;           // "adapter found, but PC moving"
constexpr int32_t data_mode = 207;           // "adapter found, but conrol in data mode"
constexpr int32_t exception = 208;           // "adapter found, but exception"
constexpr int32_t eps_query = 210;           // "error end position query"
constexpr int32_t end_position = 211;        // "end position reached"
constexpr int32_t senseless_direction = 212; // "error end position, sensless direction"
constexpr int32_t start_moving = 213;        // "error start moving"
constexpr int32_t not_complete = 219;        // "not complete moved, unknown reason"
constexpr int32_t no_direction = 220;        // "no direction set"
constexpr int32_t send_fix_current = 223;    // "error sending fix current"
constexpr int32_t send_speed = 224;          // "error sending speed"
constexpr int32_t send_step_number = 225;    // "error sending step number"
constexpr int32_t send_step_size = 226;      // "error sending step size"
constexpr int32_t wait_move_end = 227;       // "error waiting  for move end"
constexpr int32_t send_full_current = 228;   // "error sending full current"
constexpr int32_t send_reduce_current = 229; // "error sending recuce current"
// A slanted move's partial moves: the leading (large) and the following (small) axis.
constexpr int32_t xy_send_large_y = 230;
constexpr int32_t xy_wait_large_y = 231;
constexpr int32_t xy_send_small_x = 232;
constexpr int32_t xy_wait_small_x = 233;
constexpr int32_t xy_send_large_x = 235;
constexpr int32_t xy_wait_large_x = 236;
constexpr int32_t xy_send_small_y = 237;
constexpr int32_t xy_wait_small_y = 238;
constexpr int32_t rest_x = 251;              // "rests in X direction"
constexpr int32_t rest_y = 252;              // "rests in Y direction"
constexpr int32_t rest_z = 253;              // "rests in Z direction"
constexpr int32_t xy_rest_x = 254;           // "rests in X for XY"
constexpr int32_t xy_rest_y = 255;           // "rests in Y for XY"
constexpr int32_t xy_cancel = 260;           // "Cancel XY"
constexpr int32_t cancel = 300;              // "Cancel"
constexpr int32_t cts_lost = 310;            // "CTS lost"
constexpr int32_t error_los = 400;           // "Error los"
constexpr int32_t wrong_status = 501;        // "wrong status"
constexpr int32_t open_allcurrent = 502;     // "error open allstrom-usb"
constexpr int32_t moving_stop = 601;         // "moving stop"
constexpr int32_t not_stopped = 602;         // "not able to stop moving"
constexpr int32_t stopped_before = 603;      // "moving was stopped before"
constexpr int32_t no_connection_reset = 604; // "no connection, reset µC"
// Refused before a byte was sent: a move already under way, a cancel pending.
constexpr int32_t move_under_way = -1001;
constexpr int32_t cancel_pending = -1002;
// Refused before a start code: another scanner's adapter is open in place of the one the
// positions were confirmed on; whether the last move ran cannot be told (its start or its steps
// went unconfirmed).
constexpr int32_t other_scanner = 209;        // "different scanner connected, set zero first"
constexpr int32_t position_unconfirmed = 214; // "position not confirmed, set zero first"
// A move to a target reports the failed axis's code in its axis form, axis x 1000 + code.
constexpr int32_t axis_step = 1000;
constexpr int32_t axis_code(int axis, int32_t code) { return axis * axis_step + code; }
} // namespace xyz_err

// Controller state of an answer.
enum TMCS : uint8_t { mc_poll, mc_pcf, mc_manf, mc_data, mc_noconn, mc_undef, nosend };

// Three values indexed 1..3 (X, Y, Z).
template <typename T> struct arr3 {
    std::array<T, 3> v{};
    T& operator[](int i) { return v.at(size_t(i - 1)); }
    const T& operator[](int i) const { return v.at(size_t(i - 1)); }
    bool operator==(const arr3&) const = default;
};

// Positions of X, Y, Z in nm.
using int3arr = arr3<int32_t>;

// Mechanics of one axis.
struct r_axis {
    int32_t slope = 6000;      // µm of travel per motor revolution
    int32_t mindist = 0;       // nm per step
    int32_t minangle = 0;      // milli-degrees per step
    int32_t steps = 200;       // full steps per revolution
    int32_t stepsizeindex = 0; // 0: 1/16 step, 1: full step
    int32_t minpause = 0;      // µs per step at full speed
    int32_t switch_ = -1;      // not used further
    int32_t vmax = 0;          // nm/s at 100 %
    int32_t vposi = 100;       // speed percent for positioning
    int32_t simzero = 0;
    int32_t millref = 0;   // not used
    int32_t maxpath = 430; // mm
    // [0]: reached when moving in the controller's positive direction, [1]: negative.
    std::array<bool, 2> endswitch{};
    bool enabled = false; // motor current on
    bool reduced = false; // current reduced
    bool dirinvert = false;
    int8_t direction = -1; // +1 or -1
};

extern const int3arr pos0;
constexpr std::array<int32_t, 2> res_array = {16, 1}; // microsteps per step by step-size index
constexpr int32_t speed_pause = 1600;                 // µs per full step at full speed
constexpr int32_t speed_pauseoff = 6;                 // µs the controller adds to every pause

// Colours of the scanner displays ($00BBGGRR).
constexpr uint32_t xyz_red = 0x1132E6;   // RGB(230, 50, 17)
constexpr uint32_t xyz_green = 0x2DB464; // RGB(100, 180, 45)
constexpr uint32_t xyz_yellow = 0x00FFFF;

// Completed and failed single-axis moves, program-wide.
extern int32_t moves;
extern int32_t errmove;

// Byte helpers of the protocol.
std::array<bool, 8> byte2bit(uint8_t b); // bit 0 first
uint8_t bit2byte(const std::array<bool, 8>& bits);
uint8_t nibble_add(uint8_t b);                 // low nibble + high nibble, 0..30
extern const std::array<uint8_t, 256> swaptab; // nibbles swapped
extern const std::array<uint8_t, 256> cpltab;  // bitwise complement

// The definition window's values of the mechanics.
struct Txyzdef {
    struct Axis {
        double slope_mm = 6.0; // "slope / 360° [mm]"
        double steps = 200;    // "steps / 360°"
        int stepsizeindex = 0; // "step size": 0 "1/16", 1 "1 / 1"
        double maxpath = 430;  // "max path length [mm]"
        double vposi = 100;    // "position speed  [%]"
        bool dirinvert = false;
    };
    arr3<Axis> axis;
    double xystepsize = 100; // "stepsize slantwise"
};

// What the scanner shows and reads in its two windows (definition and test window). Every
// method has a default that does nothing (or answers as an absent window would), so a caller
// implements only what it has.
class Txyz_view {
public:
    virtual ~Txyz_view() = default;

    // ---- read from the definition window ----
    // The mechanics; false leaves the scanner's own values.
    virtual bool get_definitions([[maybe_unused]] Txyzdef& d) { return false; }
    virtual bool full_current() { return true; }      // "full current"
    virtual bool reduce_after_move() { return true; } // "reduce after moving"
    // The id field's text; false when there is no field (the scanner keeps its own).
    virtual bool get_idstring([[maybe_unused]] std::string& s) { return false; }
    virtual void set_idstring([[maybe_unused]] const std::string& s) {}
    virtual bool test_visible() { return false; } // the test window is shown

    // ---- displays ----
    // "USB Open / Close" of both windows.
    virtual void show_usbopen([[maybe_unused]] bool open) {}
    // Error line of both windows, colour red or green.
    virtual void show_error([[maybe_unused]] const std::string& text, [[maybe_unused]] uint32_t colour) {}
    // Adapter line of the definition window.
    virtual void show_usbinfo([[maybe_unused]] const std::string& text) {}
    // Position view of an axis (1..3): line 1 in mm, line 2 in nm.
    virtual void show_position([[maybe_unused]] int axis, [[maybe_unused]] const std::string& mm,
                               [[maybe_unused]] const std::string& nm)
    {
    }
    // End-switch view of an axis: line 0 ("-", flag 0) and line 2 ("+", flag 1) colours.
    virtual void show_switches([[maybe_unused]] int axis, [[maybe_unused]] uint32_t minus,
                               [[maybe_unused]] uint32_t plus)
    {
    }
    // "on" box of an axis.
    virtual void show_fix([[maybe_unused]] int axis, [[maybe_unused]] bool on) {}
    // "max"/"min" group of an axis: 0 max, 1 min, -1 none (axis off).
    virtual void show_reduce([[maybe_unused]] int axis, [[maybe_unused]] int itemindex) {}
    // "all axes current": 0 full, 1 half.
    virtual void show_allcurrent([[maybe_unused]] int itemindex) {}
    // "Status µC ": 0 polling, 1 data, 2 pc move, 3 manual move, 4 no connection, 5 undefined,
    // -1 none.
    virtual void show_mcstate([[maybe_unused]] int itemindex) {}
    // Version label of the test window.
    virtual void show_version([[maybe_unused]] const std::string& text) {}
    // The status-message window while the link is checked.
    virtual void show_busy([[maybe_unused]] bool visible, [[maybe_unused]] const std::string& title,
                           [[maybe_unused]] const std::string& text)
    {
    }
    // The computed resolutions changed: both windows redraw them.
    virtual void show_calculations() {}
};

class Txyz;
using TxyzEvent = std::function<void(Txyz* Sender)>;

class Txyz : public Tusbserial {
public:
    explicit Txyz(qx::Component* Owner = nullptr);
    ~Txyz() override;

    // ---- events (nothing happens when unbound) ----
    TxyzEvent onaktpos;     // positions changed
    TxyzEvent Onendflag;    // end switches shown
    TxyzEvent Onshowstatus; // after every move set-up, move, open and connection test
    TxyzEvent Oncurrent;    // after every current or reduction change

    // ---- state ----
    bool finmove = false;    // a move is being set up or waited for
    uint8_t fspeed = 50;     // last speed percent sent
    int32_t ferr = 0;        // scanner error code (0 none); the link's own is Tusbserial::ferr
    bytearr lib{};           // the three bytes of the last step count sent
    int32_t last_rachse = 1; // signed axis code of the last started move (0 none)
    int3arr faktpos;         // positions in nm
    int32_t losposi = 0;     // position of the moving axis when its move started
    bool newstart = true;    // position just zeroed, no move started since
    vq::o_timer oti;         // move timing
    uint8_t mc_var = 0;      // init state: 3 initialised, 2 reset and waiting for init
    uint8_t mcversionbyte = 0;
    bool vollstrom = true;   // all axes at full current
    int32_t xy_stepsize = 1; // steps per partial move of a slanted move
    arr3<r_axis> axis;
    double last_speed = 0; // mm/s of the last move
    TMCS MCstatus = mc_poll;
    bool simul = false;  // scanner simulated
    bool eps_on = false; // any end switch active at the last query
    bool movecanceled = false;
    bool dll_movecancel = false; // stop the running move at the next poll
    uint8_t speedfak = 1;        // divisor of every speed percent, 1..255

    // The windows; not owned, may be null.
    Txyz_view* view = nullptr;
    // The id string used when no window supplies one.
    static constexpr const char* kDefaultId = "VQCT";
    std::string idstring = kDefaultId;

    // Failed answers in a row that end a wait for a move.
    static constexpr int kMaxBadPolls = 3;
    // Margin of every wait for the end of a move beyond twice its expected duration.
    static constexpr int64_t kWaitMarginMicros = 5000000;

    bool inmove() const { return finmove; }
    const int3arr& aktpos() const { return faktpos; }
    // The scanner error, else the negated link error.
    int32_t err() const { return ferr != 0 ? ferr : -Tusbserial::ferr; }
    int32_t get_err() const { return err(); }

    // ---- protocol ----
    void set_parameter();
    TMCS writebyte1(uint8_t b);
    bool writebytea(uint8_t b, TMCS expected);
    TMCS get_MCstatus();
    bool get_version();
    bool get_eps();
    bool get_sanz(int32_t& steps);
    bool send_init();
    bool read_init();
    bool make_reset();
    int8_t connected();
    // an = false only closes. A failed controller check (no_scanner, wrong_adapter, exception)
    // returns false with its code and leaves the link open, so that a controller reset stays
    // possible.
    bool open(bool an);
    using Tusbserial::open; // the bare link open (as reopen uses it)
    bool openstr(const std::string& idstr);
    // The id string from the definition window (else the scanner's own) as the link's id. The
    // default id and every id taken stay reserved (Tusb::reserved_ids) from the scanner's
    // creation on, also while the field is empty, so that no other link takes its adapter.
    void take_idstring();
    void err_zero() { ferr = 0; }
    bool check_open();
    // Whether the open adapter's serial number and description hold a non-empty id string.
    bool identified() const;

    // ---- arithmetic ----
    void value_change();
    void calc_resolutions();
    void calc_pause(double percent, int ax, uint8_t& coarse, uint8_t& fine, int32_t& pause) const;
    bool send_speed(int percent, int ax);
    double calc_speed(int ax, double percent) const;
    static int64_t weg_to_sw(int64_t fak, int64_t weg);
    static int64_t sw_to_weg(int64_t sw, int64_t fak) { return sw * fak; }
    // Refuses 0 and counts beyond 24 bits (nothing sent).
    bool send_sanz(int64_t n);
    bool send_stepsize(int ax, int s);

    // ---- moves ----
    int32_t move_it(int speed, int ax, int32_t& moved, int32_t path);
    int32_t move_los(int speed, int ax, int32_t path);
    bool ende_fahren();
    int32_t get_livepos();
    bool move_to(int speed, const int3arr& target);
    bool move_to_zero();
    bool move2zero();
    void set_zero();
    // False for an axis whose position does not fit (that axis keeps its position).
    bool setpos(double x, double y, double z);
    int32_t move_xy(int speed, int32_t xpath, int32_t ypath, int32_t& movx, int32_t& movy);
    int32_t move_stop();
    bool move_to_endlagen();
    // Sends the start code of axis |r| (r < 0 the negative direction) after the end switches are
    // read. A move is refused before, while another scanner's adapter is open (refused_unsettled).
    bool start_move(int r);
    int32_t move_end();
    bool wait4end(int r);
    // Whether a move's end was not read back yet (the controller stopped answering, or its
    // adapter was pulled out); its steps are taken at the next exchange that finds the
    // controller answering on the same adapter (settle_move).
    bool move_pending() const { return lost_axis_ != 0; }
    // Reads back the steps of a move whose end was missed (asking up to `tries` times), first
    // opening a link that was lost; true when none is pending. False for good when the steps
    // cannot be told any more (the controller restarted, another adapter answers, a start it
    // did not confirm found over): the position stays unconfirmed until the user sets it
    // (set_zero, setpos).
    bool settle_move(int tries = kMaxBadPolls);
    // Whether the link was closed because its adapter went away (pulled out): the next command
    // that needs the link opens it again once the adapter is back.
    bool link_lost() const { return link_lost_; }
    // Whether every move is refused until the user sets the position (set_zero, setpos): the
    // last move's way can no longer be told, or another scanner's adapter is open.
    bool needs_position() const { return position_other() || (lost_axis_ != 0 && count_lost_); }

    // ---- end switches ----
    bool eps(int r) const;
    // Colours line 0 (flag 0) and line 2 (flag 1) through paint; true when either is active.
    bool get_switches(int ax, const std::function<void(uint32_t line0, uint32_t line2)>& paint);
    bool get_switches2(int ax) const;

    // ---- currents and trigger ----
    bool axes_current(bool full);
    bool axes_enabled(int ax, bool on);
    bool axes_stromreduce(int ax, bool on);
    bool trigger_on(bool on);
    bool trigger_weg(int ax, int32_t path);
    bool trigger_sw(int64_t steps);
    bool trigger_stepsize(int ax, int32_t path) { return trigger_weg(ax, path); }

    // ---- errors, test, displays ----
    // The text of a code, then a line on the controller's state of the last answer.
    std::string errtxt(int32_t code) override;
    // The text of a code alone: the table's, an axis and its code for a move to a target
    // (1000 x axis + code), the link's for a driver status.
    std::string code_text(int32_t code);
    bool test();
    void show_erg();
    void show_err();
    void show_pos();
    void show_eps();
    void show_current();
    void show_currentreduce();
    void show_status();
    void update_eps() { get_eps(); }

private:
    int32_t check_open_code();
    bool open_if_needed();
    bool send24(uint8_t code, int64_t n, bool keep);
    // One axis by a path: waited for to its end (move_it), or started only (move_los), the
    // caller then polling ende_fahren and get_livepos; moved: the way made (waited moves).
    int32_t move_axis(int speed, int ax, int32_t path, bool wait, int32_t& moved);
    // The commands before a single-axis move of n steps: open, init, step size (falling back to
    // index 0), current, enable, speed, count. 0, or the code of the first that failed.
    int32_t send_move_setup(int speed, int ax, int64_t n);
    // An axis's on command (onCode for X, xyz_wire::axis_stride further per axis) or, after a
    // pause, its off command (the code after it).
    bool send_axis_switch(int ax, bool on, uint8_t onCode);
    bool full_current() { return view ? view->full_current() : true; }
    bool reduce_after_move() { return view ? view->reduce_after_move() : true; }
    void fire(const TxyzEvent& e)
    {
        if (e)
            e(this);
    }
    // Deadline of the wait for a move of n steps at the speed last sent.
    void arm_deadline(int ax, int64_t n);
    bool deadline_passed() const;
    static bool valid_axis(int ax) { return ax >= 1 && ax <= 3; }
    // pos + delta when it fits 32 bits.
    static bool add_pos(int32_t pos, int64_t delta, int32_t& out);

    // After the user set the position: a refusal that asked for it is no longer shown.
    void clear_position_code();
    // One poll of a started move's end (ende_fahren, which shows a code it sets).
    bool poll_end();
    // The wait for the end of the move just started: 0, end_position or wait_move_end.
    int32_t wait_end();
    // The end switches, asked again after a garbled answer (ferr eps_query when none came).
    bool read_eps();
    // The switch flags as the controller's switch byte.
    int switch_bits() const;
    // The step count last sent (lib).
    int32_t sent_count() const;
    // A step count read (the last or the running move's) and its three count bytes.
    bool read_count(uint8_t code, TMCS expected, int32_t& steps);
    // The count of the last move, confirmed: the count sent, or two reads that agree; any: also
    // one beyond the count sent (a move before it).
    bool last_count(int32_t& steps, bool any = false);
    // After an answer lost or garbled within a command's bytes: polls until the controller
    // answers in a command state again, so that no later command is taken as data. Whether it
    // does.
    bool resync();
    // A command of one byte whose repetition changes nothing (currents, reductions, trigger
    // output): sent again once when its answer was lost or garbled. Whether it was taken.
    bool send_repeatable(uint8_t code);
    // The steps of the move just stopped or ended, read back when they were not yet.
    void read_back_last_move();
    static constexpr int kMaxCountReads = 4;

    // A move's end not read back: signed axis, its position when the move started; its steps
    // are read back only from the adapter (serial number) the move was started on.
    void mark_pending(int32_t rachse, int32_t from);
    // After a driver call failed: when the adapter is no longer the one the link opened, the
    // link is closed, counts as lost and says so; true then.
    bool check_link();
    // Purges the open link's queues before a command sequence; an adapter found lost so is
    // opened again when it is back. Whether the link is open.
    bool fresh_link();
    // Opens a lost or closed link again (not from within an open). Whether it is open.
    bool relink();
    // Right after the link opened: reads back the steps of a move whose end was missed.
    void settle_after_open();
    // The code of a move refused while the last move's end is unknown: the last open's when
    // the link is not open (no adapter), position_unconfirmed when its way can no longer be
    // told, else wait_move_end.
    int32_t unsettled_code() const
    {
        if (!is_open())
            return open_code_;
        return count_lost_ ? xyz_err::position_unconfirmed : xyz_err::wait_move_end;
    }
    // A start code whose answer was lost or garbled: asks whether the controller took it.
    // Found moving, the move is this one (true); otherwise its way is pending, and unconfirmed
    // for good when the controller is found idle.
    // before: the controller's count of its last move before this start (beforeKnown: read).
    bool start_unseen(int r, int32_t before, bool beforeKnown);
    // The pending move's steps can no longer be read back: its axis is unconfirmed until set.
    void lose_count(const char* why);
    // Whether the open adapter is another than the one the positions were confirmed on.
    bool position_other() const { return is_open() && !pos_serial_.empty() && serialNo != pos_serial_; }
    // The positions from here on belong to the adapter open now (to the next one opened when
    // none is).
    void own_positions() { pos_serial_ = is_open() ? serialNo : std::string(); }

    int64_t deadline_ = 0;
    int32_t last_sanz_ = 0;                   // steps read back by the last wait
    int32_t lost_axis_ = 0;                   // signed axis of a move whose steps are not read back yet
    int32_t lost_from_ = 0;                   // that axis's position when the move started
    std::string lost_serial_;                 // the adapter that move ran on
    bool count_lost_ = false;                 // its steps can no longer be read back
    bool start_unconfirmed_ = false;          // its start unconfirmed: it counts only when seen moving
    std::string pos_serial_;                  // the adapter the positions were confirmed on
    bool answer_heard_ = false;               // the last answer carried its byte's checksum
    bool link_lost_ = false;                  // the link closed because its adapter went away
    bool relinking_ = false;                  // an open on behalf of a command runs
    int32_t open_code_ = xyz_err::no_adapter; // code of the last failed open
    int bad_polls_ = 0;                       // failed polls in a row of a started move
    bool los_running_ = false;                // a move started by move_los not seen ending yet
    bool count_read_ = false;                 // the last move's final step count is read back
    bool resync_due_ = false;                 // the controller may still wait for data bytes
    int32_t reg_steps_ = 0;                   // the controller's count of its last move, as last read
    bool reg_known_ = false;                  // that count holds (no start code since)
    // Refuses a move while one started by move_los runs (ferr pc_moving); nothing is sent.
    bool refused_while_moving();
    // Refuses a move while the end of the last one cannot be read back (ferr wait_move_end,
    // position_unconfirmed, or the open's code when its adapter is not there), or while another
    // scanner's adapter is open (other_scanner): its way would count from an unconfirmed
    // position.
    bool refused_unsettled();
};

// The program's scanner object: made by xyz_create (at start-up), freed by xyz_free (at the
// end, uf_xyzdef.h); null before and after.
extern Txyz* xyz;
