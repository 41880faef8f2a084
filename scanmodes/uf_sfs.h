#pragma once
// Tf_sfs: the sound field scan window. Parameters of the line scan and of the angle-scan
// series, the run buttons and the four displays (A-scan, TGC, scan curves, sound field image).
// Never shown itself: its control column goes into the main window's "SFS" tab, its button bar
// into the main window's top bar and its diagram panel into the main window's centre.
#include "k_collpanel.h"
#include "k_flatbutton.h"
#include "k_flatpanel.h"
#include "k_valuewins.h"
#include "qx_extctrls.h"
#include "qx_stdctrls.h"
#include "ufr_2dia.h"
#include "ufr_dia.h"
#include "u_scanpage.h"
#include "vq_autoform.h"

#include <cstdint>

class Tf_sfs : public vq::TFautoform {
    QX_CLASS(Tf_sfs)
public:
    explicit Tf_sfs(qx::Component* owner);
    ~Tf_sfs() override;

    // ---- control column ----
    qx::TScrollBox* pc_scrollbox;
    Tcp* cp_paraline;
    vq::Tev* ev_accul;
    vq::Tev* ev_length;
    vq::Tfcb* cb_centerl;
    Tcp* cp_paraw;
    vq::Tev* ev_width;
    vq::Tev* ev_accuw;
    vq::Tev* ev_lineoffset;
    vq::Tev* ev_anganz;
    vq::Tev* ev_angdl;
    vq::Tev* ev_anglelength;
    Tcp* cp_para;
    vq::Tev* ev_speed;
    vq::Tfcb* cb_externaltrigger;
    vq::Trg* rg_direction;
    Tcp* cp_special;
    Tfbutton* fb_resetsfsdia;
    vq::Tfcb* cb_winfak;
    vq::Tfcb* cb_angledat;
    Tcp* cp_diaascanselection;
    vq::Tfcb* cb_dia11;
    vq::Tfcb* cb_dia12;
    vq::Tfcb* cb_dia13;
    vq::Tfcb* cb_dia2;
    Tcp* cp_sfspara;
    vq::Tevp* evp_sfscolor;
    vq::Tfcb* cb_autocolor;
    vq::Tfcb* cb_inverse;
    vq::Tfcb* cb_vertical;

    // ---- button bar ----
    TFlatPanel* fp_buttons;
    Tfbutton* b_startls;
    Tfbutton* b_startas;
    Tfbutton* b_cancel;
    Tfbutton* bsw_break;
    vq::Tfcb* cb_linebreak;
    vq::Tfcb* cb_shotbreak;
    vq::Tfcb* cb_showall;
    vq::Tfcb* cb_sfsrawsave;

    // ---- displays ----
    qx::TPanel* p_mitte;
    Tcp* cp_mil;
    Tfr_dia* fr_dia1;
    Tfr_dia* fr_dia2;
    Tfr_dia* fr_dia3;
    qx::TSplitter* spl_x;
    Tcp* cp_sfs;
    Tfr_2dia* fr_2dia;
    qx::TLabel* l_nothing;

    // ---- fields ----
    bool inchange_length = true;
    float splx_proz = 0.7f;
    bool from_diaselection = false;
    bool laying_out_ = false; // p_mitteResize runs
    bool running = false;     // a scan runs (a close cancels it first)
    int32_t chnr = 0;
    float anglescanlength = 0.0f;

    void FormCreate() override;
    void FormDestroy() override;
    void Activate();
    void show_it();
    void place_bar();
    void startClick(uint8_t was);
    void stop_sfs();
    void check_beckenlength(qx::Component* Sender);
    void ev_acculvaluechanged(qx::Component* Sender);
    void fb_resetsfsdiaClick(qx::Component* Sender);
    void p_mitteResize(qx::Component* Sender);
    void diaselection(qx::Component* Sender);
    void cursorchange(qx::Component* Sender);
    void zoom_change(qx::Component* Sender);
    void fr_dia1ScopeXAxisZoomOffClick(qx::Component* Sender);
    void zoom_fr2dia(qx::Component* Sender);
    void fr_2diawscopeZoomChanged(qx::Component* Sender);
    void cb_autocolorClick(qx::Component* Sender);
    void cb_inverseClick(qx::Component* Sender);
    void cb_verticalClick(qx::Component* Sender);
    void evp_sfscolorvaluechanged(qx::Component* Sender);
    void b_cancelClick(qx::Component* Sender);
    void b_startlsClick(qx::Component* Sender);
    void b_startasClick(qx::Component* Sender);
    // The TGC diagram box, the re-layout and the scanner check, for the steps around a run.
    scan_page page();

    // The depth range the image's Y zoom maps to (applied to the A-scan and TGC X axes).
    float zoom_depth_lo = 0.0f, zoom_depth_hi = 0.0f;
};

// The window of the program (null until start-up creates it).
Tf_sfs* sfs_window();

// Fills the factory of the sound field window in def_modules and chains the window into the
// main window's page hooks and the diagram layer's page hooks.
void register_sfs_module();
