#pragma once
// Tf_xyzdef: the scanner's definition window (mechanics of the three axes, adapter id string,
// current options, the resolutions that follow). Its member `view` is the scanner's view: the
// scanner object reads its definitions through it and reports into both of its windows.
// Created hidden with the scanner object (xyz_create) and freed with it (xyz_free).
#include "k_collpanel.h"
#include "k_flatbutton.h"
#include "k_valuewins.h"
#include "k_xyz.h"
#include "qx_dialogs.h"
#include "qx_mainmenu.h"
#include "vq_autoform.h"

class Tf_xyzmove;
class Tf_xyzdef;

// What the scanner reads from and shows in its two windows.
class Txyz_windows : public Txyz_view {
public:
    explicit Txyz_windows(Tf_xyzdef* def) : f(def) {}
    bool get_definitions(Txyzdef& d) override;
    bool full_current() override;
    bool reduce_after_move() override;
    bool get_idstring(std::string& s) override;
    void set_idstring(const std::string& s) override;
    bool test_visible() override;
    void show_usbopen(bool open) override;
    void show_error(const std::string& text, uint32_t colour) override;
    void show_usbinfo(const std::string& text) override;
    void show_position(int axis, const std::string& mm, const std::string& nm) override;
    void show_switches(int axis, uint32_t minus, uint32_t plus) override;
    void show_fix(int axis, bool on) override;
    void show_reduce(int axis, int itemindex) override;
    void show_allcurrent(int itemindex) override;
    void show_mcstate(int itemindex) override;
    void show_version(const std::string& text) override;
    void show_busy(bool visible, const std::string& title, const std::string& text) override;
    void show_calculations() override;

private:
    Tf_xyzdef* f;
};

class Tf_xyzdef : public vq::TFautoform {
    QX_CLASS(Tf_xyzdef)
public:
    explicit Tf_xyzdef(qx::Component* owner);
    ~Tf_xyzdef() override;

    // ---- controls, in the order of the design ----
    Tcp* cp_hardware;      // "hardeware"
    TFlatPanel* p_axis[3]; // "X-axis", "Y-axis", "Z-axis"
    qx::TLabel* l_axis[3];
    qx::TLabel* l_xminweg;
    qx::TLabel* l_yminweg;
    qx::TLabel* l_zminweg;
    vq::Tev* ev_xnumber;
    vq::Tev* ev_ynumber;
    vq::Tev* ev_znumber;
    vq::Tev* ev_xslope;
    vq::Tev* ev_yslope;
    vq::Tev* ev_zslope;
    vq::Trg* rg_xstepsize;
    vq::Trg* rg_ystepsize;
    vq::Trg* rg_zstepsize;
    vq::Tcb* cb_xinvert;
    vq::Tcb* cb_yinvert;
    vq::Tcb* cb_zinvert;
    Tcp* cp_buttons;
    qx::TLabel* l_error;
    qx::TLabel* l_usbinfo;
    TFlatPanel* p_ids;
    qx::TLabel* l_ids;
    qx::TEdit* e_ids;
    vq::Tsv* sv_ids;
    vq::Tbp* bp_usbopen;
    TFlatPanel* p_save;
    Tfbutton* b_save;
    Tfbutton* b_load;
    Tfbutton* b_close;
    vq::Tcb* cb_log;
    Tcp* cp_default; // "default values"
    vq::Tev* ev_xvposi;
    vq::Tev* ev_yvposi;
    vq::Tev* ev_zvposi;
    vq::Tev* ev_xmax;
    vq::Tev* ev_ymax;
    vq::Tev* ev_zmax;
    Tcp* cp_special; // "special" (expert mode only)
    vq::Tev* ev_moverest;
    TFlatPanel* p_xy; // the slanted-move panel
    qx::TLabel* l_xyzaccu;
    vq::Tev* ev_xystepsize;
    Tcp* cp_current; // "all axes current"
    vq::Tcb* cb_reduceaftermove;
    vq::Tcb* cb_vollstrom;
    qx::TMainMenu* MainMenu1;
    qx::TMenuItem* m_move;
    qx::TMenuItem* m_spezial;
    qx::TMenuItem* m_koenner;

    // The window's own save and open dialogs.
    qx::FileDialogState SaveDialog1;
    qx::FileDialogState OpenDialog1;

    // ---- handlers ----
    void FormCreate() override;
    void FormShow();
    void changed();
    void show_calculations();
    void e_idsChange();
    void bp_usbopenClick();
    void b_saveClick();
    void b_loadClick();
    void FormClose(qx::TCloseAction& Action);
    void b_closeClick() { close(); }
    void m_moveClick();
    void m_koennerClick();
    void cp_buttonsResize();
    void p_saveResize();
    void cb_millClick();

    // Writes (raus) or reads the window's settings in another file: the store points at it for
    // the time of the walk and returns to the program's settings file on next use. False with a
    // message when the file cannot be used.
    bool settings_file(const QString& file, bool raus);

    // The scanner's view of both windows.
    Txyz_windows view{this};

    // The axis's fields (1..3).
    vq::Tev* ev_number(int ax) const;
    vq::Tev* ev_slope(int ax) const;
    vq::Trg* rg_stepsize(int ax) const;
    vq::Tcb* cb_invert(int ax) const;
    vq::Tev* ev_vposi(int ax) const;
    vq::Tev* ev_max(int ax) const;
    qx::TLabel* l_minweg(int ax) const;
};

// The scanner's two windows; null while the scanner object does not exist.
extern Tf_xyzdef* fxyzdef;

// Creates the scanner object `xyz` (which belongs to xyz_create and xyz_free alone, no component
// owner) with its definition window (hidden, owner Owner; the test window is made when first
// asked for, see xyz_testwin), lets it report into them and reads the axis
// values from the definition window.
Txyz* xyz_create(qx::Component* Owner);
// Frees the scanner object (currents off, link closed), then its two windows.
void xyz_free();
// The scanner's test window, made when first asked for (with what the scanner reported so far);
// null while the scanner object does not exist.
Tf_xyzmove* xyz_testwin();
// The controller's version text, as the test window shows it.
QString xyz_version();
