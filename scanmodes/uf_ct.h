#pragma once
// Tf_ct: the CT window. CT parameters, diagram selection, image levels, save options and the run
// buttons, and nine diagrams in a 3 x 3 grid: the current A-scan, its TGC and the projection of
// the current line, three attenuation and three sound-velocity images. The window is never
// shown: its control column moves into the main window's "CT-mode" tab and its button bar into
// the main window's top bar. It also opens and closes the scanner link.
//
// Tfr_ct: one CT image, a collapsible panel around a square waterfall image with level colours
// and a print button.
#include "k_collpanel.h"
#include "k_flatbutton.h"
#include "k_flatpanel.h"
#include "k_valuewins.h"
#include "k_zoombar.h"
#include "qx_forms.h"
#include "qx_slwaterfall.h"
#include "qx_extctrls.h"
#include "qx_stdctrls.h"
#include "u_ctcalc.h"
#include "ufr_diaf.h"
#include "u_scanpage.h"
#include "vq_autoform.h"

#include <limits>

class Tfr_ct : public qx::TFrame {
    QX_CLASS(Tfr_ct)
public:
    Tfr_ct(qx::Component* owner, QWidget* parent);

    Tcp* cp_main;
    qx::TSLWaterfall* wscope;
    TFlatPanel* fp_cursors;
    qx::TToolBar* tb1;

    // The largest side the page allows, so that its images show at one size.
    int side_limit = std::numeric_limits<int>::max();

    void Init();
    void frameResize();
    // Side of the square image shown now, in pixels.
    int imageSide() const;
    void scopecolor(bool gray, bool inverted);
    void set_colors(qx::TColor col1, qx::TColor col2);
    // The image, one line per row of the matrix (rows x cols).
    void show_image(const TCtImage& m);
    void clear_image();
    void wscopeToolBarButtonsPrintClick(qx::Component* Sender, bool& Handled);
};

class Tf_ct : public vq::TFautoform {
    QX_CLASS(Tf_ct)
public:
    explicit Tf_ct(qx::Component* owner);
    ~Tf_ct() override;

    // ---- control column ----
    qx::TScrollBox* pc_scrollbox;
    Tcp* cp_para;
    vq::Tev* ev_speed;
    vq::Tev* ev_length;
    vq::Tev* ev_angle;
    vq::Tev* ev_accu;
    vq::Tev* ev_velorange;
    vq::Tfcb* cb_externaltrigger;
    Tcp* cp_diaascanselection;
    vq::Tmcb* cb_dia11;
    vq::Tmcb* cb_dia12;
    vq::Tmcb* cb_dia13;
    vq::Tmcb* cb_dia21;
    vq::Tmcb* cb_dia22;
    vq::Tmcb* cb_dia23;
    vq::Tmcb* cb_dia31;
    vq::Tmcb* cb_dia32;
    vq::Tmcb* cb_dia33;
    Tcp* cp_special;
    Tfbutton* bsw_sharp;
    Tfbutton* bsw_org;
    Tfbutton* bsw_smooth;
    Tcp* cp_level;
    TZoom* levelzoom;
    vq::Tev* ev_levelmin;
    vq::Tev* ev_levelmax;
    vq::Tfcb* cb_showlevel;
    vq::Tfcb* cb_levelgray;
    vq::Tfcb* cb_levelinvert;
    vq::Tfcb* cb_levelminmax;
    Tcp* cp_save;
    vq::Tfcb* cb_ctresults;
    vq::Trg* rg_ctorg;
    vq::Tfcb* cb_linebreak;
    vq::Tfcb* cb_shotbreak;
    vq::Tfcb* cb_showall;
    vq::Tfcb* cb_ctrawsave;

    // ---- button bar ----
    TFlatPanel* fp_buttons;
    Tfbutton* b_start;
    Tfbutton* bsw_break;
    Tfbutton* b_cancel;

    // ---- diagrams ----
    qx::TPanel* p_mitte;
    qx::TScrollBox* sb_dias; // scrolls the diagrams where the page is smaller than they need
    qx::TPanel* p_dias;
    Tcp* cp_mil;
    Tcp* cp_amp;
    Tcp* cp_vel;
    Tfr_diaf* fr_dia1;
    Tfr_dia* fr_dia2;
    Tfr_dia* fr_dia3;
    Tfr_ct* fr_amp1;
    Tfr_ct* fr_amp2;
    Tfr_ct* fr_amp3;
    Tfr_ct* fr_vel1;
    Tfr_ct* fr_vel2;
    Tfr_ct* fr_vel3;
    qx::TLabel* l_nothing;

    bool zooming = false;
    bool levedit = false;
    bool from_diaselection = false;
    // The create handler has finished (the window base sets fis_init before it runs).
    bool created = false;
    bool running = false; // a CT runs (a close cancels it first)

    void FormCreate() override;
    void FormDestroy() override;

    void activate();
    void show_it();
    void p_mitteResize(qx::Component* Sender);
    void diaselection(qx::Component* Sender);
    // The diagram layer's steps for this page: the depth unit's suffix on the A-scan and TGC
    // axes; the A-scan's title, channels and FFT range after the filter or signal choice.
    void dias_reset(const QString& suffix);
    void dias_shows(bool fft, int hfamp);
    // Lays out the shown images as squares of one size.
    void size_images();
    void ev_levelchanged(qx::Component* Sender);
    void levelzoomScrolling(qx::Component* Sender);
    void zoom_change(qx::Component* Sender);
    void fr_dia1ScopeXAxisZoomOffClick(qx::Component* Sender);
    void cursorchange(qx::Component* Sender);
    void wscopeAxisCustomLabel(qx::Component* Sender, double SampleValue, QString& AxisLabel);
    void bsw_breakClick(qx::Component* Sender);
    void b_cancelClick(qx::Component* Sender);
    void b_startClick(qx::Component* Sender);
    void stop_ct();
    bool openscanner();
    void closescanner();
    bool check_scanner();
    void bsw_sharpClick(qx::Component* Sender);
    void bsw_smoothClick(qx::Component* Sender);
    void bsw_orgClick(qx::Component* Sender);

    // The six image frames in the order of TCtFrame.
    Tfr_ct* image_frame(TCtFrame f) const;

    // The six images of a running CT reach the screen at most once per display period (the
    // device window's draw rate, on the program's clock), and after a pause of three times what
    // their drawing took, so that drawing them does not hold up the evaluation. clear_images
    // empties the six at the start of a run. After each angle scan_show_now tells whether that
    // time has passed since the images were last shown (or emptied); scan_images shows them
    // then, or leaves them waiting for a later angle or for show_waiting_images (before a
    // pause). An image whose display is not on the screen waits until it is. The run ends with
    // the normalised images, all six drawn whole.
    bool scan_show_now() const;
    void scan_images(bool now);
    void show_waiting_images();
    void clear_images();
    // The grid step of scan mode (true) or step mode (false): the width of "Break CT".
    void set_break_width(bool scanmode);
    // The TGC diagram box, the re-layout and the scanner check, for the steps around a run.
    scan_page page();

private:
    unsigned images_waiting_ = 0; // a bit per TCtFrame
    int64_t images_shown_at_ = 0; // clock, microseconds
    int64_t images_cost_ = 0;     // microseconds the last drawing of them took
};

// Module state kept across one run.
extern bool was_on, tgc_on, offset_on;

// The CT window (null when not created).
Tf_ct* fct();

// Fills the CT entries of def_modules, main_pages and dias_pages, the scanner's scan counters
// and the device window's CT values.
void register_ct_module();
