#pragma once
// Tf_config: the configuration window ("Config"). Program-wide switches (saving window
// settings, parameter changes during a measurement, simulation), which main-window tabs are
// visible or enabled, the diagrams' tool bars, and the print header: ten text items in the
// main window's tool bar tb1, copied into a frame's header tool bar before it is printed.
#include "k_collpanel.h"
#include "k_flatbutton.h"
#include "k_valuewins.h"
#include "qx_menus.h"
#include "qx_stdctrls.h"
#include "vq_autoform.h"

class Tf_config : public vq::TFautoform {
    QX_CLASS(Tf_config)
public:
    explicit Tf_config(qx::Component* owner);
    ~Tf_config() override;

    // Items of the print header.
    static constexpr int anzpan = 10;

    QString mode_titel; // title of the active mode, set by the main window

    Tcp* cp2;
    vq::Tfcb* cb_save2ini;
    vq::Tfcb* cb_paramsenable;
    vq::Tfcb* cb_simulenabled;
    qx::TLabel* l_workplace;
    vq::Ted* ed_workplace;
    Tcp* cp_visen;
    qx::TLabel* l_diavis;
    vq::Tfcb* cb_diavis;
    qx::TLabel* l_draw;
    vq::Tfcb* cb_drawen;
    vq::Tfcb* cb_drawvis;
    qx::TLabel* l_usb;
    vq::Tfcb* cb_usbvis;
    vq::Tfcb* cb_usben;
    qx::TLabel* l_preset;
    vq::Tfcb* cb_preset;
    Tfbutton* fb_close;
    Tfbutton* fb_save;

    // Applies all switches.
    void fb_setClick(qx::Component* Sender);
    // Diagram main tool bars visible or hidden.
    void set_dias();
    // Fills the main window's header tool bar tb1.
    void set_tb();
    // Copies the header items into tb.
    void get_tb(qx::TToolBar* tb);
    // set_tb, then get_tb(tb).
    void tball(qx::TToolBar* tb);
    // Appends one plain button to tb.
    static qx::TToolButton* tbaddbut(qx::TToolBar* tb);

    void fb_saveClick(qx::Component* Sender);
    void fb_closeClick(qx::Component* Sender);
    void FormCreate() override;
    void FormShow(qx::Component* Sender);
    void FormClose(qx::Component* Sender, qx::TCloseAction& Action);
};

// Installs the factory of f_config and the hooks that read it (simulation and parameter
// switches, the start-up apply, the mode title, the workplace text and the print header).
void register_config_module();
