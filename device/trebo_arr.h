#pragma once
// The ring buffer of A-scan lines (TRorerurr): fixed-length history of the newest lines, scan
// placement by trigger count, lost-shot counts, averaging, and the raw A-scan files (.qarr/.cir)
// it records, dumps, replays and exports as text.
#include <QDateTime>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

#include "trebo_type.h"

namespace vq {
class o_funt;
}

// The ring's status-window messages (the program wires the status-message window; tests
// capture). Nothing is shown while no hook is installed.
class trebo_status_hook {
public:
    virtual ~trebo_status_hook() = default;
    virtual void show(const QString& title, const QString& txt) = 0;
    virtual void pbar(int64_t pos, int64_t gesamt) = 0;
    virtual void close() = 0;
};
// Installs the hook (not owned); nullptr removes it. Returns the previous one.
trebo_status_hook* set_trebo_status_hook(trebo_status_hook* h);
trebo_status_hook* trebo_status();

// Scan placements since the scan procedures last reset it.
extern int32_t testz1;

// Texts the ring and its files show.
inline const char* const trebo_msg_outofmemory = "out of memory\rplease reduce PRF,B-mode image width or data number";

// Largest raw-file geometry that is accepted from a file (the ring length spl has no cap of its
// own: a ring sized from it is bounded by the ring's memory budget).
constexpr int32_t qarr_max_danz = 16383;
// Memory a ring of lines may take, and what a ring of spl lines of nslot x danz samples takes.
constexpr double qarr_ring_budget = 2.0 * 1024 * 1024 * 1024;
double qarr_ring_bytes(double spl, int nslot, int danz);
// The longest ring that a scan sizes for itself; recordings of longer rings still replay.
constexpr int32_t qarr_max_spl = 100000;

class TRorerurr : public TTrebotype {
public:
    TRorerurr();
    ~TRorerurr() override;
    TRorerurr(const TRorerurr&) = delete;
    TRorerurr& operator=(const TRorerurr&) = delete;

    bool simende() const { return fsimende; }

    bool fsimende = false;
    int32_t sof_arr = 128;
    int32_t sof_row = 64;
    int32_t sof_sdata = 0; // bytes per channel block when writing
    int32_t sof_ldata = 0; // bytes per channel block when reading
    // Replay positions in bytes, 64-bit: a recording grows beyond 2 GiB in minutes.
    int64_t fsize = 0;
    int64_t fileheadpos = 0;
    int64_t fileposi = 0;
    int32_t last_allz = -1;
    Arrsingle inarr; // conversion buffer of one frame (frame decoder)
    std::unique_ptr<vq::o_funt> fraw, fraw2, fsimul;
    QString rawdat = QStringLiteral("rawdat.qarr");
    QString rawdat2 = QStringLiteral("rawdat2.qarr");
    QString simdat = QStringLiteral("simdat.qarr");
    bool rawsave = false;
    // The next line recorded begins a new recording: rawdat is created anew. Set where the user
    // starts measuring or turns raw save on; a stop and start of measuring that the program
    // makes by itself leaves it clear, and the recording goes on in its file.
    bool new_recording = true;
    // Called when recording stopped (its message shown), so that raw save shows as off.
    std::function<void()> on_rawsave_stopped;
    bool autoname = false;
    bool simul = false;
    bool simrepeat = false;
    // Called after the replay file could not be loaded (its message shown): a run that replays
    // ends there instead of trying again with every line.
    std::function<void()> on_load_failed;
    int32_t simloop = 0;
    int32_t simfirstallz = 0; // shot count of the replay file's first row
    int32_t simlastallz = 0;
    int32_t simloopallz = 0;
    int32_t bsimfak = 0;
    r_dataarr datarr;
    int32_t average_anz = 1;
    r_zeile average_zeile;
    bool scan_mode = false;
    int32_t scan_firstallz = -1;
    float scan_fak = 1.0f;
    // No shot fires between two scan lines (the trigger is off while the scanner returns): a
    // line begins with the shot after the line before, whatever of its first frames is lost.
    bool lines_abut = false;
    // Shots of each scan line, where the scan knows them beforehand (0: not known): the line's
    // frames that come after its ring was set up again belong to no line.
    int32_t line_shots = 0;
    // The shot after the line settled last (-1: not known), given by the echoscope as the ring
    // is set up again; with lines_abut the next scan line's first shot.
    int64_t next_first = -1;
    // The shot after the line before, where the echoscope restarted since (a new time window)
    // and its count may have gone on across the restart (-1: none): the next scan line of known
    // length begins with it when its first frame lies within the line's length of it.
    int64_t first_if_continued = -1;
    // The shot after the current scan line's last (its first and line_shots), -1: not known.
    int64_t line_end() const;
    // Whether the current scan line's first frame showed that the echoscope's count did not go
    // on across the restart before it (first_if_continued): only the line's length and its last
    // shot can confirm where it begins.
    bool count_anew() const { return count_anew_; }
    // The current scan line ended short of its path: its length no longer tells its end.
    void line_cut_short() { line_shots_ = 0; }
    // Shots of the current scan line, where known (0: not known).
    int32_t shots_of_line() const { return scan_mode ? line_shots_ : 0; }
    // Whether nothing fixes the current scan line's first shot (its first frame that came
    // placed it).
    bool place_open() const { return scan_mode && !first_fixed_; }

    // Bytes waiting on the echoscope's data channel at the start of the fetch (the echoscope
    // points this at its rb1); nullptr counts as 0.
    const int32_t* prb1 = nullptr;
    // Largest ring (bytes of lines and their samples) that init_arr1 allocates.
    double mem_budget = qarr_ring_budget;
    // A ring that needs at least this many bytes of new lines has them made on a worker thread
    // while the window's messages go on: its first touch of fresh memory takes long.
    double prepare_from = 4.0 * 1024 * 1024;

    // Called by init_arr1 before it sets the ring up anew: the echoscope settles the line it holds
    // back (stored or counted lost) in the ring of the run or scan line it was measured in.
    std::function<void()> before_init;

    // ---- ring ----
    bool init_arr1(p_paraset pparaset);
    bool init_zeile1(p_paraset pparaset, p_zeile pzeile);
    void add_zeile(p_paraset pparaset);
    // The set's line (count allz) cannot be stored: its shots and those skipped since the line
    // before count as lost now (`shots`: its own, when it is the run's first). In scan placement
    // its position and the gap before it hold copies of the newest line, as missed triggers do.
    void count_lost(p_paraset pparaset, int32_t shots);
    // The positions of a scan line of known length that no frame reached count as lost.
    void count_unreached(p_paraset pparaset);
    bool get_zeile(int32_t posi, p_paraset pparaset);
    int32_t nachher(int32_t z, int32_t* pvz);
    int32_t vorher(int32_t z, int32_t* pvz);
    // Sum of errors over all allocated lines (datarr.errorsum follows it as lines are stored).
    int32_t error_sum();
    // errors[pos] := value, keeping datarr.errorsum.
    void set_error(int32_t pos, int32_t value);
    void average_calc(p_paraset pparaset);

    // ---- raw files ----
    bool save_head(p_paraset pparaset);
    bool save_zeile(p_paraset pparaset);
    bool save_head2(p_paraset pparaset);
    bool save_zeile2(p_paraset pparaset);
    // The whole ring as one file rawdat2, oldest line first, saved whole (an older file of that
    // name stays until the new one is complete). -1 when the file could not be saved (*why says
    // why), else the number of ring lines that could not be read.
    int32_t save_arr2(p_paraset pparaset, QString* why = nullptr);
    bool load_head(p_paraset pparaset);
    int32_t load_zeile(p_paraset pparaset);
    // The open replay file's next row is its first again (the file stays open).
    void replay_from_start();
    // Whether file is a recording the replay can play: a header it accepts and at least one
    // whole line. When not, why says what is wrong with it.
    static bool check_recording(const QString& file, QString& why);
    // Whether file is the one raw save records into: it cannot be replayed meanwhile. The
    // refusal's text, naming the file and the replay file kept, goes to *why.
    bool recorded_now(const QString& file, QString* why = nullptr) const;
    // The text export dat + ".txt", saved whole: an older text stays until the new one is
    // complete. False and *why (the reason) when it fails.
    bool convert2ascii(const QString& dat, const QString& tz, QString* why = nullptr);
    // Closes the recording, second recording and replay files.
    void close_files();

private:
    // Lines of the geometry in `h` made on a worker thread (zeroed), or none when the ring's
    // lines already fit it, it is small or no message loop runs here.
    std::vector<r_zeile> prepare_lines(const r_headarr& h);
    bool preparing_ = false;
    void set_normal_mode(p_paraset pparaset);
    void set_scan_mode(p_paraset pparaset);
    void store_line(int32_t pos, p_paraset pparaset);
    // The run's first count and its shots so far, with a line of count allz.
    void note_run(float allz);
    // Ring position of count allz in scan placement; -1 before the run's first line.
    int32_t scan_position(float allz) const;
    int32_t rb1_percent() const;
    // Shots from count `from` to count `to`, across the wrap of the device's 24-bit counter.
    static int64_t shot_step(double from, double to);
    void empty_ring();
    // Geometry of a file being written: nslot and bytes per channel block from its header, the
    // header as written and the file's name.
    struct wgeom {
        int32_t nslot = 0;
        int32_t bytes = 0;
        r_headarr head{};
        QString name;
    };
    bool write_head(vq::o_funt& f, wgeom& g, const QString& name, p_paraset pparaset);
    bool write_zeile(vq::o_funt& f, wgeom& g, const QString& name, p_paraset pparaset);
    // A failed recording write: recording stops for this run and the user is told once.
    void stop_rawsave();
    // The recording's file opened again after a stop of measuring, positioned after its last
    // whole row; false (write_error_ says why) when it is no longer the file this recording
    // wrote.
    bool reopen_recording();
    // Whether rawdat is the file the replay reads (a recording there would write into it).
    bool records_replay() const;
    QString row_text(const r_paraset& p, const QString& tz) const;
    // Swaps the reading state of the replay file with r: a conversion reads its own file with it
    // and hands the replay its state back while window messages run.
    struct reader_state;
    void swap_reader(reader_state& r);
    wgeom wraw_, wraw2_;
    int64_t errsum_ = 0;       // sum of errors, exact
    int64_t run_shots_ = 0;    // shots since the first line of the run (run_z)
    bool first_fixed_ = false; // the scan line's first shot was given (next_first)
    int64_t continued_ = -1;   // first_if_continued as the line's ring was set up
    bool count_anew_ = false;  // the line's first frame lay outside its length from it
    int32_t line_shots_ = 0;   // line_shots as the line's ring was set up
    double run_allz_ = 0;      // device count of the newest line
    int32_t file_slots_ = 0;   // geometry of the replay file
    int32_t file_danz_ = 0;
    // While a text export reads its file, a failure message waits until the replay's reader is
    // back: a replay tick during the message must not read the export's file.
    bool hold_load_message_ = false;
    QString held_load_message_;
    QString write_error_;    // why the last raw-file write failed
    QString checked_simdat_; // the replay file that records_replay last looked at
};

// Circle dump name: the date and time in a fixed pattern without "/", ":" or blanks + ".cir".
QString circle_filename(const QDateTime& t);
