#pragma once
// What the CT window and the sound field window do alike, as pages of the main window and
// around their runs: the A-scan and TGC diagrams, the move into and out of the main window, the
// re-layout of the diagrams, the TGC's zoom following the A-scan's, the main window's switches
// before and after a run, the device's trigger mode, the pauses on Break and the projection
// diagram's curves.
#include "k_flatbutton.h"
#include "k_valuewins.h"
#include "qx_extctrls.h"
#include "qx_forms.h"
#include "u_hooks.h"
#include "uf_main.h"
#include "ufr_dia.h"

#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

class TRorerurr;

// ---- the page ----

// The A-scan diagram (after its Init): "A-scan", "Amplitude [V]" fixed from -1 to 1 over the
// depth, channels "HF" and "Amplitude" (the latter drawn with 1-pixel points), both measuring
// cursors shown.
void scan_dia_ascan(Tfr_dia* f);
// The TGC diagram (after its Init): the gain over the depth (dia_set_tgc), no zoom bars, the Y
// zoom bar from 10.
void scan_dia_tgc(Tfr_dia* f);
// The page's control column into the main window's tab and its button bar, without caption,
// into the main window's top bar (hidden until the page's mode is chosen).
void scan_page_into_main(qx::Control* column, QWidget* tab, TFlatPanel* bar);
// The panels that went into the main window back to the page, which frees them with itself.
void scan_page_back(QWidget* page, qx::Control* column, qx::Control* bar, qx::Control* diagrams);
// Re-lays out the page's diagrams (layout, `what` names it in the log) with from_diaselection
// set and the diagram panel shown as before, also when the layout failed.
void scan_diaselection(qx::Control* diagrams, bool& from_diaselection, const std::function<void()>& layout,
                       const char* what);
// The TGC's X range follows the A-scan's.
void scan_zoom_follow(Tfr_dia* ascan, Tfr_dia* tgc);
// The A-scan's X-axis zoom-off: its Y range kept, the TGC following.
void scan_ascan_zoomoff(Tfr_dia* ascan, Tfr_dia* tgc);

// Chains a page into the main window's hooks: the main window's cancel reaches a running scan,
// and the diagram panel moves into the main window's centre (hidden until the mode is chosen).
template <class W> void scan_chain_page(W* (*window)())
{
    chain_hook(main_pages.cancel_run, [window](bool& ran) {
        W* w = window();
        if (!w || !w->running)
            return;
        ran = true;
        w->b_cancelClick(w);
    });
    chain_hook(main_pages.move_panels, [window](qx::Control* centre) {
        if (W* w = window()) {
            w->p_mitte->SetParent(centre->qwidget());
            w->p_mitte->SetAlign(qx::alClient);
            w->p_mitte->SetVisible(false);
        }
    });
}

// ---- around a run ----

// Widths of a run's buttons (start, break, cancel): shown, or hidden by width 0.
constexpr int run_button_shown = 70;
constexpr int run_button_wide = 100; // the sound field scan's two start buttons, shown
constexpr int run_button_hidden = 0;
constexpr int run_button_paused = 80; // the Break button while its caption says what continues

// What a page lends the steps before and after its run.
struct scan_page {
    std::function<bool()> tgc_shown;    // the page's TGC diagram box
    std::function<void(bool)> show_tgc; // sets it
    std::function<void()> diaselection; // the page's re-layout
    std::function<bool()> check_scanner;
};
// Before a run: remembers the main window's "measure" switch (was_on), its offset removal
// (offset_on) and the page's TGC diagram (tgc_on); stops live measuring; reads the echoscope's
// state; takes the TGC diagram off the page and the A-mode page; tests both connections.
void scan_stop_live(const scan_page& p, bool& was_on, bool& offset_on, bool& tgc_on);
// After a run: the main window unlocked, its offset removal and both TGC diagrams as before.
void scan_restore_page(const scan_page& p, bool offset_on, bool tgc_on);
// The end of a run, or of a start the user declined: the page restored (scan_restore_page), the
// echoscope and the device window put back by `device` (each scan leaves them its own way), the
// page's TGC diagram as before once more and the layout redone, measuring switched to
// `measure_after` when given (its handler run), and the status window closed.
void scan_stop(const scan_page& p, bool offset_on, bool tgc_on, const std::function<void(Tf_main&)>& device,
               std::optional<bool> measure_after = std::nullopt);
// The acquisition of a run: a replay runs in scan mode; otherwise external trigger, when wished
// for, goes to the device window (the echoscope's state and information read first, the changes
// taking effect as one) and scan mode follows the device window's trigger. Then the device type:
// synchronous with one channel in scan mode, asynchronous in step mode.
void scan_trigger_mode(bool externaltrigger);
// The user's Cancel during a move the run waits for (to the start, between lines, back): the
// scanner stops it at once (its wait processes messages between two polls), and the move ends
// with its cancel code.
void scan_cancel_move();
// Holds the run while the Break button is down (the user releases it; a cancel or the program's
// end ends the wait too), the button `width` wide with `caption`, then up with `after`.
void scan_pause(Tfbutton* brk, int width, const QString& caption, const QString& after);
// A pause that opens the diagrams to the user: the diagram panel enabled, the diagrams drawn,
// the A-scan's cursors ticked on, then scan_pause (run_button_paused wide) and the panel disabled again.
void scan_pause_on_dias(qx::Control* diagrams, Tfr_dia* ascan, Tfbutton* brk, const QString& caption,
                        const QString& after);
// A curve of the projection diagram from the scan's vectors (as many points as both hold); a
// channel the scope does not have is left alone.
void scan_set_curve(qx::TSLScope* s, int ch, const std::vector<double>& x, const std::vector<double>& y);

// ---- the lines of a triggered scan ----

// The lines of a run whose shots the scanner's trigger gives while it moves, the trigger off
// between them: each line's ring is told the line's shots and whether its first shot follows
// the line before's last, so that a lost first or last frame is counted lost in its place. A
// line whose place nothing fixed (the echoscope finds it as the next line's ring is set up) is
// named in the run's closing message and logged.
class scan_lines {
public:
    // A new run: no line before the next.
    void start();
    // Sets the ring up (`init`) for the line `name` ("" for one not shown to the user; the same
    // name again for a line taken again) of `shots` shots (0: not known); false when `init`
    // failed.
    bool set_up(TRorerurr& r, int32_t shots, const QString& name, const std::function<bool()>& init);
    // The current line did not run its whole path (its move failed, stopped or was cancelled):
    // how many shots it had, and so where the next begins, is not known.
    void cut_short(TRorerurr& r);
    // The run's last line ends (no ring is set up after it within the run): the echoscope
    // settles it and judges its place now.
    void finish(TRorerurr& r);
    // The echoscope is about to restart before the next line (a new time window): the line
    // ends now (finish), and the shot after it, where its place was fixed, is kept for the
    // next line, which begins there when the echoscope's count went on across the restart.
    void before_restart(TRorerurr& r);
    // After the run: the ring is told nothing more (other acquisitions follow no scan line).
    static void end(TRorerurr& r);
    // `text` with a sentence naming the uncertain lines added (as it is when there are none).
    QString closing(const QString& text) const;

private:
    void judged(const QString& next);
    int32_t seen_ = 0; // the echoscope's count of uncertain lines as last looked at
    QString line_;     // the line the ring holds
    bool whole_ = false;
    int64_t continued_ = -1; // the shot after the line before a restart (before_restart)
    QStringList uncertain_;
};
// Shots the scanner's trigger gives over a path of `steps` motor steps: one each time the move
// has gone another `trigsw` steps, none at its start (0 when trigsw is not positive).
int32_t scan_line_shots(int64_t steps, int64_t trigsw);

// ---- a replay ----

// Decimals a field shows at most for a recorded value.
constexpr int kRecordedDigits = 4;
// Sets a field to v as it is: the field shows as many decimals as v needs. False, the field
// unchanged, when v lies outside the field's range or needs more than kRecordedDigits decimals.
bool scan_set_exact(vq::Tev* e, double v);
// Whether scan_set_exact would take v (the field unchanged).
bool scan_can_take(const vq::Tev* e, double v);
// A value of a recording's geometry into its field as it is (scan_set_exact), so that the
// replay places its lines by the recording's own grid; one the field cannot take is named in a
// message ("Recording not replayed:") and false returned: the replay is refused.
bool scan_take_recorded(vq::Tev* e, double v);
