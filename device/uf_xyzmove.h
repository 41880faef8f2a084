#pragma once
// Tf_xyzmove: the scanner's test window. Shows the controller state, the positions, end
// switches and currents, and offers manual moves of one axis, to a target and slanted, the
// controller reset, all currents off, stop, and (expert mode) a loop of connection tests.
// Created hidden with the scanner object (xyz_create in uf_xyzdef.h) and freed with it.
#include "k_collpanel.h"
#include "k_flatbutton.h"
#include "k_valuewins.h"
#include "qx_extctrls.h"
#include "qx_mainmenu.h"
#include "vq_autoform.h"

class Tf_xyzmove : public vq::TFautoform {
    QX_CLASS(Tf_xyzmove)
public:
    explicit Tf_xyzmove(qx::Component* owner);
    ~Tf_xyzmove() override;

    // ---- controls, in the order of the design ----
    qx::TLabel* Label5;        // result line of the loop test
    qx::TScrollBox* sb_panels; // holds status and moving; scrolls on a low screen
    Tcp* cp_status;            // "status"
    qx::TLabel* l_version;
    TFlatPanel* p_positions; // "positions"
    vq::Tsv* sv_xap;
    vq::Tsv* sv_yap;
    vq::Tsv* sv_zap;
    vq::Tsv* sv_xep;
    vq::Tsv* sv_yep;
    vq::Tsv* sv_zep;
    TFlatPanel* p_currents; // "currents"
    vq::Trg* rg_vollstrom;
    TFlatPanel* p_axcur[3]; // "X", "Y", "Z"
    vq::Trg* rg_xreduce;
    vq::Trg* rg_yreduce;
    vq::Trg* rg_zreduce;
    vq::Tcb* cb_xfix;
    vq::Tcb* cb_yfix;
    vq::Tcb* cb_zfix;
    TFlatPanel* p_mc;
    vq::Trg* rg_MC;
    Tcp* cp_moving;        // "Moving"
    TFlatPanel* p_moveone; // "move one "
    vq::Tev* ev_speed;
    qx::TLabel* l_speed;
    vq::Trg* rg_axis;
    vq::Trg* rg_direction;
    vq::Tev* ev_fahr1;
    vq::Tev* ev_fahr2;
    vq::Tev* ev_fahr3;
    vq::Tev* ev_fahr4;
    Tfbutton* b_move1;
    Tfbutton* b_move2;
    Tfbutton* b_move3;
    Tfbutton* b_move4;
    qx::TLabel* l_moved;
    vq::Tev* evrepeat;
    vq::Tev* ev_speedfak;
    TFlatPanel* p_moveto; // "move to XYZ"
    vq::Tev* ev_xp;
    vq::Tev* ev_yp;
    vq::Tev* ev_zp;
    Tfbutton* b_zero;
    Tfbutton* b_movetozero;
    Tfbutton* b_moveto;
    TFlatPanel* p_movexy; // "move xy"
    vq::Tevp* evp_xy;
    Tfbutton* b_movexy;
    vq::Tbp* bp_test;
    Tcp* cp_buttons; // "buttons"
    qx::TLabel* l_error;
    Tfbutton* b_close;
    vq::Tbp* bp_usbopen;
    Tfbutton* b_mcreset;
    Tfbutton* b_fixoff;
    Tfbutton* b_stop;
    qx::TMainMenu* MainMenu1;
    qx::TMenuItem* m_resolution;
    qx::TMenuItem* m_about;

    // ---- handlers ----
    void FormCreate() override;
    void FormShow();
    void cp_statusResize();
    void changed();
    void show_calculations();
    void ev_speedfakvaluechanged();
    void bp_usbopenClick();
    void b_stopClick();
    void b_fixoffClick();
    void b_zeroClick();
    void b_movetozeroClick();
    void b_movetoClick();
    void b_movexyClick();
    void b_moveClick(qx::Component* Sender);
    void b_mcresetClick();
    void bp_testClick();
    void b_closeClick() { close(); }
    void m_resolutionClick();
    void m_koennerClick();
    void m_aboutClick();

    // The axis's display controls (1..3).
    vq::Tsv* sv_ap(int ax) const;
    vq::Tsv* sv_ep(int ax) const;
    vq::Trg* rg_reduce(int ax) const;
    vq::Tcb* cb_fix(int ax) const;
};

extern Tf_xyzmove* fxyzmove;
// The version line before the controller has reported its version.
inline constexpr const char* xyzmove_no_version = "µC version: ";
