#pragma once
// Tf_bmode: the page shared by B-mode and M-mode. Each A-scan becomes one column of an image
// (fr_2dia), beside it the current A-scan upright (fr_dia1, depth downwards) and the TGC curve
// (fr_dia2), with controls for image levels, image width and the scanner. The window is never
// shown: start-up moves its control column into the main window's B-mode tab, its button bar
// into the main window's top bar and its diagram panel into the main window's centre.
// The start switch runs one B- or M-scan (manual, scanner-stepped or scanner-triggered).
#include "k_collpanel.h"
#include "k_flatbutton.h"
#include "k_flatpanel.h"
#include "k_valuewins.h"
#include "qx_extctrls.h"
#include "qx_stdctrls.h"
#include "ufr_2dia.h"
#include "ufr_diaf.h"
#include "vq_autoform.h"

#include <cstdint>
#include <vector>

class Tf_bmode : public vq::TFautoform {
    QX_CLASS(Tf_bmode)
public:
    explicit Tf_bmode(qx::Component* owner);
    ~Tf_bmode() override;

    qx::TPanel* p_mitte;
    Tfr_2dia* fr_2dia;
    qx::TSplitter* spl_x1;
    Tfr_diaf* fr_dia1;
    qx::TSplitter* spl_x2;
    Tfr_dia* fr_dia2;
    qx::TLabel* l_nothing;
    qx::TScrollBox* pc_scrollbox;
    Tcp* cp_diaascanselection;
    vq::Tfcb* cb_dia1;
    vq::Tfcb* cb_dia2;
    vq::Tfcb* cb_dia3;
    Tcp* cp_level;
    vq::Tev* ev_levelmin;
    vq::Tev* ev_levelmax;
    vq::Tfcb* cb_showlevel;
    vq::Tfcb* cb_levelgray;
    vq::Tfcb* cb_levelinvert;
    vq::Tfcb* cb_levelminmax;
    Tcp* cp_imagewidth;
    vq::Tsv* sv_mtime;
    vq::Tev* ev_pathlength;
    vq::Tev* ev_mmodewidth;
    vq::Tfcb* cb_mtime;
    vq::Tsv* sv_shots;
    Tcp* cp_scannercontrol;
    vq::Tev* ev_ctwidth;
    vq::Tev* ev_ctspeed;
    vq::Trg* rg_direction;
    vq::Tev* ev_ctaccu;
    vq::Tfcb* cb_externaltrigger;
    vq::Trg* rg_scantyp;
    TFlatPanel* fp_buttons;
    Tfbutton* bsw_start;

    // B-scan state: columns written, device line counter at the start, line counter of the last
    // used line, repeated (filled-in) columns, measuring time in seconds.
    int32_t xpos = 0;
    int32_t bfirstz = 0;
    int32_t blastz = 0;
    int32_t blostz = 0;
    double bmesstime = 0;
    // Shots counted besides blastz - bfirstz: those before the device's counter passed its end
    // or started again (and the difference of a first count held as 2).
    int64_t bcarryz = 0;
    // A replay's counts start from its first shot: taken with the first line after the start.
    bool bsimfirst = false;

    void FormCreate() override;
    void FormDestroy() override;
    void FormShow() { show_it(); }
    void pc_scrollboxEnter() { show_it(); }
    void show_it();
    void rg_scantypClick(qx::Component* Sender);
    void ev_levelchanged(qx::Component* Sender);
    void ev_mmodewidthvaluechanged(qx::Component* Sender);
    void timewidthchange(qx::Component* Sender);
    void p_mitteResize(qx::Component* Sender);
    void diaselection(qx::Component* Sender);
    void save_sizes_pmitte();
    void fr_2diawscopeXAxisCustomLabel(qx::Component* Sender, double SampleValue, QString& AxisLabel);
    void fr_2diawscopeYAxisCustomLabel(qx::Component* Sender, double SampleValue, QString& AxisLabel);
    void cursorchange(qx::Component* Sender);
    void zoom_change(qx::Component* Sender);
    void fr_dia1ScopeZoomChanged(qx::Component* Sender) { zoom_change(Sender); }
    void fr_dia1ScopeXAxisZoomOffClick(qx::Component* Sender) { zoom_change(Sender); }
    void fr_2diawscopeZoomChanged(qx::Component* Sender) { zoom_fr2dia(Sender); }
    void zoom_fr2dia(qx::Component* Sender);
    void fr_2diam_savepictureClick(qx::Component* Sender);
    void bsw_startClick(qx::Component* Sender);

    // The main window shows the page for mode 2 (B) or 3 (M), or hides it. Each mode shows
    // the image of its own last scan.
    void show_mode(int mode);
    void hide_page();
    // Drops the image of each mode (the measurement range changed under them).
    void clear_images();
    // Columns a scan pushed out of its full image (the held ones come after them).
    int32_t pushed_out() const;
    // After new columns: the time axis of a full M-mode image follows them.
    void follow_columns();

private:
    // The image of a mode while the other mode shows its own: columns, axis and readouts.
    struct kept_image {
        std::vector<std::vector<float>> lines;
        int columns = 1;
        double xmin = 0, xmax = 0;
        bool xmaxauto = false;
        int32_t xpos = 0, blostz = 0;
        double bmesstime = 0;
        QString mtime, shots;
        bool mtime_checked = false;
        double pathlength = 0;
    };
    kept_image kept_[2]; // B-mode, M-mode
    int image_mode_ = 0; // the mode whose image the frame holds (0 before the first)
    void keep_image(kept_image& k);
    void restore_image(kept_image& k);
    // A replay brings its recording's buffer: the image width field shows the width in effect
    // while the M-scan runs; the user's own width comes back when it ends and before the
    // window saves its settings, so that it stays the width of the next run with a device.
    void show_width_in_effect();
    void show_user_width();
    struct user_width {
        bool kept = false; // the field shows the width in effect
        double value = 0, min = 0, shown = 0;
    } user_width_;

    bool creating_ = false; // the creation flag: handlers wait until FormCreate is done
    bool resizing_ = false;
    bool scanning_ = false; // a scanner-driven scan is in its loop
    void run_stepped(int dirfak);
    void run_triggered(int dirfak, int32_t solla, int64_t trigsw, int32_t ring);
    void stop_branch();
    // The result of a scanner scan: the error message, or the status window's "Ok". why, when
    // given, ends the message in place of the move back (the scanner's reason to refuse it).
    void report_scan(int err, const QString& why = {});
    // The column of the current A-scan (envelope when the A-scan shows it, else HF), reversed.
    void add_current_column();
};

// The page (null before start-up created it and after shutdown).
Tf_bmode* bmode_page();
// True while a scanner-driven B-scan adds its own columns (the timer-driven assembly stays off).
extern bool xbmode;
// Width share of the image and share of the A-scan between A-scan and TGC.
extern float x1_proz;
extern float x2_proz;

// The diagram layer's B-/M-mode drawing and the column assembly of timer-driven scans.
void draw_bmode_page();
void draw_bmode1();

// Texts of the triggered scan's results by error code 0..5.
// Result codes of a B-scan run, the index of their texts in bmode_errtext.
enum bmode_err : int {
    bmerr_ok = 0,
    bmerr_move = 1,
    bmerr_measure = 2,
    bmerr_lost = 3,
    bmerr_path = 4,
    bmerr_canceled = 5
};
const char* bmode_errtext(int err);

// Fills the start-up factory and the main window's and diagram layer's hooks of this page.
void register_bmode_module();
