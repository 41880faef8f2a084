#pragma once
// TTrebo: the echoscope. Its controller (MC) is reached through one dual-channel FTDI adapter:
// channel A (`cha`) carries the sample frames, channel B (`chb`) the one-byte queries and
// commands and the 33-byte parameter block. The object brings the controller into its idle
// loop, sends parameters, starts and stops the three acquisition modes (synchronous stream,
// asynchronous requests, simulation from a raw file), recovers a controller that does not
// answer, turns the frames on channel A into lines of its ring buffer (`Tarr`), and reports by
// error codes (`err`, `errstr`), never by exceptions.
//
// Every byte read from channel B is bit-reversed (`spiegeltab`) before use.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <QString>

#include "k_usb.h"
#include "qx_ftdi_trebo.h"
#include "qx_component.h"
#include "qx_control.h"
#include "trebo_arr.h"
#include "trebo_hooks.h"
#include "vq_timer.h"

enum TTrebostatus { mcnone, mcloop, mcsync, mcasync };

// The echoscope's error codes (TTrebo::err; texts: TTrebo::errstr). 0 is no error.
namespace trebo_err {
constexpr int32_t usb_para = 10;        // "error set USB parameters"
constexpr int32_t not_in_loop = 11;     // "MC not in loop"
constexpr int32_t para_send = 101;      // "send parameter: error sending 12bytes"
constexpr int32_t para_answer = 102;    // "send parameter: wrong answer to 12bytes"
constexpr int32_t fifo_not_sync = 103;  // "after send parameter: ftdi fifo not in sync mode"
constexpr int32_t command_send = 110;   // "send command: error sending 1 byte"
constexpr int32_t command_answer = 111; // "send command: wrong answer to 1 byte"
constexpr int32_t no_channel = -111;    // a shot requested for no channel code 1..5 (no text)
constexpr int32_t usb_closed = -1000;   // "usb closed"
constexpr int32_t not_open = -4;        // "USB not open" ...
constexpr int32_t not_init = -3;        // "USB not init": no identification string
constexpr int32_t destroyed = -2;       // "after destroy"
constexpr int32_t created = -1;         // "after create"
} // namespace trebo_err
enum Tusbbitmode { bitnone, bitsync, bitasync };

// Time-outs and pauses of the link, ms. The device window changes the latencies and the
// parameter echo time-out ("latency fast/slow [ms]", "para tout").
inline int32_t timeouts_slow = 500;
inline int32_t timeouts_fast = 100;
inline int32_t latency_slow = 2;
inline int32_t latency_fast = 2;
constexpr int32_t trebo_tout = 10;   // byte answer
inline int32_t trebo_paratout = 200; // parameter echo
constexpr int32_t trebo_wait = 10;   // pause before a retried adapter call

// spiegeltab[b] = b with its bit order reversed.
extern const std::array<uint8_t, 256> spiegeltab;
uint8_t spiegel(uint8_t b);

// Frames read in synchronous fetches (the scan procedures reset it) and cycles read by the last
// synchronous fetch.
extern int32_t testz;
extern int32_t syncloops;

class TTrebo : public qx::Component {
    QX_CLASS(TTrebo)
public:
    // Defaults; creates the ring buffer, the stopwatches and both channels; identification
    // "RORERU" (channel A) and "VURUVO" (channel B).
    explicit TTrebo(qx::Component* AOwner = nullptr);
    ~TTrebo() override;

    // ---- fields ----
    std::vector<std::pair<float, float>> ss_values; // (digit, volts), digits falling
    uint8_t foverbyte = 4;                          // bytes read per frame beyond getbyte: 4 sync, 5 async
    std::string inistrA, inistrb;
    qx::TNotifyEvent ontrebochange; // end of open_usb, close_usb, set_usbpara, MC2loop, start_async, stop_sync, recycle
    int32_t loffset = 1;            // frame start found in the last decoded frame
    int32_t fakt_ch = 0;            // minus the channel code of the last asynchronous request
    uint8_t infobyte1 = 0, infobyte2 = 0;
    double runtime = 0;          // µs since the acquisition start, at the last fetch
    uint32_t runza = 0;          // fetches since the acquisition start
    int32_t uncertain_lines = 0; // scan lines said to be uncertain in their place (close_line)
    uint8_t fadcmode = 0;        // mode running: 0 simulation, 1 sync, 2 async, 3 async single channel
    uint8_t ladcmode = 0;        // mode requested by the last start
    std::unique_ptr<vq::o_timer> touttimer, runtimer;
    std::unique_ptr<TRorerurr> Tarr;
    std::unique_ptr<Tusb> cha, chb;
    TTrebostatus MCstatus = mcnone;
    int32_t kopfoffset = 0; // frame start in use
    bool are_open = false;
    int32_t rb1 = 0, rb2 = 0; // bytes waiting on channel A at the start and end of the last fetch
    uint8_t adcversion = 0, trversion = 0;
    std::string adcversionstr, trversionstr; // empty: not read yet
    bool readonemore = false;                // one extra frame at the next synchronous fetch
    bool correct_reading = true;             // re-read frames whose channel code does not match
    // The device window (not owned); null: defaults (see start_adc, hole_Data).
    trebo_window_hooks* hooks = nullptr;

    // ---- properties ----
    int16_t inverted() const { return f_inverted; }
    void set_inverted(int v);
    int32_t err() const { return ferr; }
    uint8_t adcmode() const { return fadcmode; }
    bool running() const { return frunning; }
    Tusbbitmode usbbitmode() const { return fusbbitmode; }

    // ---- link ----
    void init(const std::string& strA, const std::string& strB);
    bool open_usb();
    void close_usb();
    void recycle();
    int32_t set_usbpara(int32_t timeout, int32_t latency);
    TTrebostatus get_MCstatus();
    bool get_MCversions();
    bool get_MCinfos();
    bool connected();
    int32_t MC2loop();
    // A query: the reversed answer byte, 0 when none came, -1 when the byte could not be sent.
    int32_t send_frage(uint8_t b);
    // A command: the last reversed byte read (the echo b when the controller took it).
    int32_t send_befehl(uint8_t b);
    // The parameter block (cmd 3 or 5) from `bytepara`; result err.
    int32_t sendpara(uint8_t cmd);

    // ---- modes ----
    bool start_adc(uint8_t mode);
    bool restart_adc(uint8_t mode);
    uint8_t stop_adc();
    int32_t start_sync();
    int32_t start_async();
    int32_t stop_sync();
    int32_t stop_async();
    bool start_simul();
    int32_t async_request(int32_t ch);

    // ---- frames ----
    int32_t hole_Data(bool onlylast);
    int32_t hole_usbdata(int32_t slot, int32_t depth);
    int32_t konvert2zeile(bool evaluate, int32_t n, int32_t slot, p_paraset pparaset);
    bool get_kopf(bool evaluate, int32_t n, p_paraset pparaset);
    bool check_synchro(int32_t offset);
    uint8_t konvert_infobytes(p_paraset pparaset);

    // ---- information ----
    int32_t get_infos();
    static std::string errstr(int32_t nr);
    static std::string sk_text(int32_t v);
    int32_t ss_convert(int32_t digit) const;
    static float get_sps(int32_t index);

    // The non-modal box of recycle: shown with true and the text, hidden with false. The
    // default shows an information box.
    static std::function<void(bool visible, const QString& text)> recycle_notice;

private:
    void fire();
    // The replay's file was opened (again): its array header as the device's words hold it.
    void replay_head();
    int32_t set_it(Tusb& ch, int32_t timeout, int32_t latency);
    // Whether a channel waits for an answer: a handler run meanwhile sends nothing and leaves
    // the link's state alone.
    bool link_waits() const;
    // A pause of ms milliseconds in which the window's messages go on, both channels guarded.
    void pause_ms(int64_t ms);
    void set_ss();
    void try2loop();
    void build_tables();
    int32_t queue_bytes();

public:
    // Bytes read from channel A and kept for the next frame (the start of a frame that is still
    // arriving, or the next frame's first bytes).
    int32_t kept_bytes() const { return carry_; }
    // Logs the errors of channel A's adapter that came since the last look: the chip's line
    // errors and the reader's overruns (bytes may be lost there). While they go on, at most once
    // a second; `now`: whatever the time.
    void note_adapter_errors(bool now);

private:
    // ---- the stream on channel A ----
    // Mark at j, inside the n bytes read.
    bool mark_at(int32_t j, int32_t n) const;
    uint32_t allz_at(int32_t j) const;
    // The frame start: kopfoffset when its mark is there, else the first mark; a mark that is
    // a header field of a frame starting after it gives way to that frame.
    int32_t find_start(int32_t n);
    // The start of the frame whose header field the mark at j is, or j.
    int32_t header_owner(int32_t j, int32_t n);
    // Whether a read's status means the adapter is gone (pulled out, closed).
    static bool link_gone(int32_t status);
    // Whether the frame at j carries a mark, the slot's channel code and a shot count that
    // follows the last frame's.
    bool consistent_start(int32_t j, int32_t n);
    // Whether the frame at j, awaited for a later slot, is the next cycle's slot-1 frame (the
    // awaited one was lost on the way): mark, slot 1's channel code, a count that follows.
    bool cycle_ahead(int32_t j, int32_t n);
    // Takes a frame's shot count into the stream's record; false when it does not follow the
    // last one, or the next frame's (next, when known) does not follow it: the frame is no data.
    // In the synchronous stream a count that skips shots, or the first of a run, with no next
    // frame read yet is held (frame_held_) and judged by the next count taken.
    bool take_shot(uint32_t shot, bool next_known, uint32_t next);
    // Whether count `shot` is data, judged by the last count taken and the next frame's.
    bool shot_fits(uint32_t shot, bool next_known, uint32_t next) const;
    void commit_shot(uint32_t shot, bool fits);
    // Counts the shots of the run's first frame, which came damaged, lost.
    void count_first_lost();
    // Stores the line held back once its last frame's end and count are judged data, or drops
    // it. A count that waits while the stream ended cleanly behind its frame is judged alone
    // (count_stands).
    void settle_held();
    // Holds the line in paraset back until its last frame's end (end_sure) and count (count_sure)
    // are confirmed.
    void hold_line(bool end_sure, bool count_sure);
    // Drops the line held back (no confirmation can come any more) and counts its shots lost.
    void drop_held(const char* why);
    // Judges the held line's last frame by the bytes that follow it now, waiting up to the quiet
    // time for the next frame's header: bytes that are none by then break it.
    void await_held_end();
    // Settles the line held back now, at the end of a run or scan line: by what follows its last
    // frame within the quiet time, then stored or counted lost; and a frame cut short behind it.
    void settle_line_end();
    // Closes the run or scan line as the ring is set up again: counts before the next line's first
    // shot (the shot after this line's last, or after its known length) belong to no later
    // line; a scan line whose first shot nothing fixed and whose frames show a loss before its
    // first placed frame is said to be uncertain in its place.
    void close_line();
    // A frame begun at the buffer's start (its header whole) whose rest has not come: when no
    // byte follows within the quiet time it was cut short on the way, and counts lost now, in
    // the run or scan line it was measured in; its bytes are dropped.
    void settle_cut_frame();
    // Judges a count held back (it waits for the next frame's) by the next count, `next`.
    void judge_held_count(uint32_t next);
    // Whether count `shot`, with no frame after it, is taken as it stands: it follows the last
    // one (no later frame can show a flipped bit).
    bool count_stands(uint32_t shot) const;
    // The count at which a line held back whose last frame carries `shot` counts lost; -1: none
    // (a frame from elsewhere).
    int64_t lost_count_of(uint32_t shot, bool sure) const;

    // ---- confirmation of a frame's length ----
    // A frame is data only when its length is confirmed: the next frame's header lies where it
    // ends, or nothing at all follows it (the stream ended cleanly there).
    // Header fields that stay from shot to shot: info byte 1, probe codes, transmit voltage,
    // trigger bit.
    using frame_fields = std::array<uint8_t, 5>;
    frame_fields fields_at(int32_t j) const;
    // Whether the header of the frame after one with count `shot` and fields f lies at p: its
    // mark, and a count that follows, or (shots lost or the count damaged) the same fields and
    // the channel code of one of the run's slots.
    bool header_follows(int32_t p, int32_t n, uint32_t shot, const frame_fields& f) const;
    // How many of the bytes from p on (up to n, at most a header's 63) begin the header of the
    // frame after one with count `shot` and fields f.
    int32_t header_prefix(int32_t p, int32_t n, uint32_t shot, const frame_fields& f) const;
    // Whether a frame cut inside its header begins at p: its bytes up to n begin that header, and
    // they hold its count or are all there is.
    bool header_cut(int32_t p, int32_t n, uint32_t shot, const frame_fields& f) const;
    // A frame with count `shot` came damaged (cut inside its header, or its end broken);
    // settle_cut_after counts it lost when no later count passed it (the stream ended behind it).
    void note_lost_at(uint32_t shot);
    // Counts `shots` lost in the ring, the last of them count `at` (with set's other values).
    void lose_shots(p_paraset set, uint32_t at, int32_t shots);
    // A frame with count `shot`, its header whole, came damaged: lost in its own line (with the
    // run's first count taken, or behind the last one taken).
    void note_damaged(uint32_t shot);
    void settle_cut_after();
    // Whether the frame at p carries the channel code of one of the run's slots.
    bool slot_code_at(int32_t p) const;
    // The next frame's header beyond a frame at s whose end (its asked length) holds none:
    // the frame is longer than the parameter block asked for. Reads only bytes waiting.
    int32_t longer_end(int32_t s, int32_t end, int32_t& n, const frame_fields& f);
    // Logs frames longer than asked, when their excess changes.
    void note_long_frames(int32_t extra);
    // Judges the open end of the frame read last by the n bytes now at the buffer's start (got
    // nothing: the read waited its time-out without a byte).
    void judge_open_end(int32_t n, bool got_nothing);
    // After an asynchronous answer: whether it ends there (no byte follows within the quiet
    // time, or only the header of another frame).
    bool answer_ends();
    // Time within which the adapter sends every byte it holds: four latency periods and 2 ms.
    int64_t quiet_micros() const;
    // Waits until `count` bytes wait in the queue, or the quiet time has passed; the bytes
    // waiting, -1 when the queue's status cannot be read.
    int32_t await_bytes(int32_t count);
    // Waits until the next frame's header (63 bytes) follows the n bytes at the buffer's start,
    // or the quiet time has passed, and reads what came; true when no byte came at all (the
    // stream paused there).
    bool await_next(int32_t& n);
    // Whether shot count b can follow a (a few shots may have been lost between).
    static bool next_shot(uint32_t a, uint32_t b);
    // Whether shot count b is the very next after a (no shot lost).
    // Whether count b lies after a (any number of shots skipped, within half the counter's range:
    // the rest lies before it).
    static bool follows(uint32_t a, uint32_t b)
    {
        const uint32_t d = qx::ftdi::trebo_wire::shots_forward(a, b);
        return d >= 1 && d <= (qx::ftdi::trebo_wire::shot_mask >> 1);
    }
    static bool just_after(uint32_t a, uint32_t b) { return qx::ftdi::trebo_wire::shots_forward(a, b) == 1; }
    // Start of the next frame (a mark carrying a count that can follow the count of the frame at
    // s) from `from` (at least s + 63) up to `end`; -1 if none.
    int32_t next_frame_in(int32_t s, int32_t from, int32_t end, int32_t n);
    // Appends up to count bytes of the stream at n; the bytes got.
    int32_t read_more(int32_t& n, int32_t count);
    // Drops the first `upto` of n bytes; the rest stays at the buffer's start for the next frame.
    void consume(int32_t upto, int32_t n);
    // Brings the next frame whole into the receive buffer, at kopfoffset. Result: the bytes in
    // the buffer (below 11: none worth decoding); end: where the next frame begins (the bytes
    // up to there are this frame's), 0 when no frame start was found, -1 when the frame is
    // still arriving (it is then kept for a later read).
    int32_t frame_in(int32_t want, int32_t& end);
    // Forgets the stream's bytes kept between frames (the receive side was purged or closed).
    void drop_stream();
    // Purges channel A both ways, and the bytes kept from it.
    void purge_a();
    // Purges channel A's receive side, and the bytes kept from it.
    void drop_rx();

    int16_t f_inverted = 1;
    int32_t ferr = trebo_err::created;
    bool frunning = false;
    Tusbbitmode fusbbitmode = bitnone;
    bool versions_pending_ = false;
    int32_t mc2loop_depth_ = 0;
    int32_t carry_ = 0;                        // stream bytes kept at the receive buffer's start
    qx::ftdi::FT_LINE_ERRORS logged_errors_{}; // adapter errors logged so far
    uint64_t logged_overruns_ = 0;
    int64_t logged_at_ = 0;
    int64_t avail_ = 0;         // bytes known to wait on channel A beyond them
    int32_t expect_code_ = 0;   // channel code of the slot being read
    bool link_lost_ = false;    // a read of this fetch found the adapter gone
    bool knobs_asked_ = false;  // get_infos runs on the controller's answers (get_MCinfos)
    bool knob_pending_ = false; // frame headers showed other knob values once: pending_knobs_
    std::array<float, 7> pending_knobs_{};
    bool start_sure_ = false; // find_start took a start whose header continues the stream
    bool cycle_next_ = false; // and it found the next cycle's first frame instead of the slot's
    uint32_t last_shot_ = 0;  // shot count of the last frame taken
    bool have_shot_ = false;
    uint32_t odd_shot_ = 0; // a count that did not follow it
    bool have_odd_ = false;
    uint32_t frame_shot_ = 0;    // count of the frame hole_usbdata read last
    bool frame_odd_ = false;     // and whether it did not follow
    bool frame_held_ = false;    // or whether it waits for the next frame's count
    bool frame_long_ = false;    // or whether it was longer than asked (its count taken)
    bool frame_late_ = false;    // or whether it belongs to an earlier line (sent twice, or late)
    bool frame_shot_ok_ = false; // frame_shot_ is the count of the frame read last
    bool line_ending_ = false;   // the run or scan line ends now (settle_line_end)
    bool stray_first_ = false;   // bytes dropped before the scan line's first frame placed
    bool stray_tail_ = false;    // bytes dropped since the last frame ended: the kept ones begin no header
    bool line_taken_ = false;    // a count was taken since the line began
    int64_t prev_floor_ = -1;    // the first shot of the scan line under way, as the line before ends
    bool cut_after_ = false;     // a damaged frame after the last one taken: its shot
    uint32_t cut_after_shot_ = 0;
    // A damaged frame (its header whole) before the run's first count taken: its shot, lost
    // once the next count taken shows it was the run's.
    bool have_first_lost_ = false;
    uint32_t first_lost_ = 0;
    // The first count of the scan line under way (the ring set up for it): counts before it
    // belong to earlier lines.
    uint32_t line_floor_ = 0;
    bool have_floor_ = false;
    int32_t long_logged_ = 0; // excess of long frames logged last (bytes)
    uint32_t held_shot_ = 0;  // a count that waits for the next frame's
    bool have_held_ = false;
    // A judgement of a frame's end (sure: the next frame's header follows it, or the stream
    // paused there; broken: bytes that are none follow it) or of its count (sure: it stands;
    // broken: it does not); open: not judged yet.
    enum class Verdict { open, sure, broken };
    // The end of the frame hole_usbdata read last (open: judged by the next read).
    Verdict frame_end_ = Verdict::broken;
    // The open end of the frame read last (it ended where the buffer now begins), and what its
    // judgement needs; its owner: the line being read, the line held back, or no line.
    bool end_open_ = false;
    enum class EndOwner { none, line, held };
    EndOwner open_owner_ = EndOwner::none;
    uint32_t open_shot_ = 0;
    frame_fields open_fields_{};
    // The open end of the frame before, judged by the last hole_usbdata; and by the read under way.
    Verdict prev_end_ = Verdict::open;
    Verdict end_verdict_ = Verdict::open;
    // Whether that judgement was the stream's pause (no byte followed the frame).
    bool prev_quiet_ = false;
    bool end_quiet_ = false;
    // The line whose last frame waits for its end or count to be judged, stored once both are
    // judged data.
    r_paraset held_line_{};
    bool line_held_ = false;
    Verdict held_end_ = Verdict::open;   // its last frame's end
    Verdict held_count_ = Verdict::open; // its last frame's count
    bool held_quiet_ = false;            // its end judged by the stream's pause
    int64_t held_lost_at_ = -1;          // the count at which it counts lost when dropped (-1: none)
    uint64_t held_seq_ = 0;              // lines held back so far
    uint64_t dropped_seq_ = 0;           // and the last of them dropped
    static constexpr int kMaxRounds = 8;
    static constexpr uint32_t kNextShots = 4096;
    // Sample conversion: value = lo[b0] + hi[b1] (bit reversal, 14-bit mask, scale, sign).
    std::array<float, 256> conv_lo_{}, conv_hi_{};
};

// The echoscope of the program: made by trebo_create (at start-up, by the definition window),
// freed by trebo_free (with the device window); null before and after. trebo_create's object
// belongs to these two alone, no component owner.
extern TTrebo* trebo;
TTrebo* trebo_create();
void trebo_free();
