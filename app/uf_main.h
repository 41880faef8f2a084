#pragma once
// Tf_main: the program's only visible top-level window. It hosts the mode pages in its tabs and
// centre, the mode buttons, starting, stopping and freezing continuous measuring, the USB
// connection handling of echoscope and scanner, the status panel and front-panel information,
// the menus, the parameter panel, the colour schemes, the scanner and presets tabs and printing.
#include "k_collpanel.h"
#include "k_flatbutton.h"
#include "k_flatpanel.h"
#include "k_valuewins.h"
#include "qx_menus.h"
#include "qx_extctrls.h"
#include "qx_stdctrls.h"
#include "trebo_type.h"
#include "u_pagectl.h"
#include "vq_autoform.h"

#include <QStringList>
#include <array>
#include <functional>
#include <memory>

class QMenuBar;
class QMenu;

// What the main window asks of the mode pages and settings windows that are built in
// separately (B-/M-mode, CT and sound field pages, parameter files, processing presets,
// configuration and presets windows, imaging program, scanner check). A hook left empty is
// skipped, so the window runs without those modules.
struct main_pages_t {
    std::function<void()> hide;                           // panels and button bars of B/M, CT, SFS hidden
    std::function<void(int mode)> show;                   // the page of mode 2, 3, 4 or 6 shown
    std::function<void()> show_it;                        // the pages' show_it
    std::function<void(qx::Control* centre)> move_panels; // their diagram panels into the centre
    std::function<bool()> check_imaging;
    std::function<void()> start_imaging;
    std::function<bool()> check_scanner;        // the CT window's check_scanner
    std::function<bool(bool open)> openscanner; // openscanner / closescanner
    std::function<void()> start_stop;           // "Start-Stop" of the special menu
    std::function<void(bool load)> params_file; // "Load parameters" / "Save parameters"
    std::function<void(int w, int h)> wsize;    // sv_wsize of the processing presets window
    std::function<void()> hilbert_changed;
    std::function<QString()> workplace;                    // the configuration window's workplace text
    std::function<void(bool clear)> bimage_invalidate;     // B-scan image invalidated (and cleared)
    std::function<QStringList()> preset_files;             // the presets window's list
    std::function<void(const QString& file)> presets_load; // the presets window loads a file into all windows
    std::function<void()> print_header;                    // fills the print header tool bar tb1
    std::function<void(bool& ran)> cancel_run;             // a running CT or sound field scan canceled (ran := true)
};
extern main_pages_t main_pages;

class Tf_main : public vq::TFautoform {
    QX_CLASS(Tf_main)
public:
    explicit Tf_main(qx::Component* owner);
    ~Tf_main() override;

    // ---- menu ----
    qx::TPanel* p_menu;
    QMenuBar* menubar = nullptr;
    qx::TMenuItem* m_exit;
    qx::TMenuItem* m_about;
    qx::TMenuItem* m_print;
    qx::TMenuItem* m_setup;
    qx::TMenuItem* m_config;
    qx::TMenuItem* m_presets;
    qx::TMenuItem* m_special;
    qx::TMenuItem* m_getdata;
    qx::TMenuItem* m_StartStop;
    qx::TMenuItem* m_rawsave;
    qx::TMenuItem* m_hilbert;
    qx::TMenuItem* m_fft;
    qx::TMenuItem* m_cepstrum;
    qx::TMenuItem* m_params;
    qx::TMenuItem* m_showdef;
    qx::TMenuItem* m_trebo;
    qx::TMenuItem* m_koenner;
    qx::TMenuItem* m_selectsimdat;
    qx::TMenuItem* m_useselectedsimdat;

    // ---- left ----
    qx::TPanel* p_navil;
    Tcp* cp_navil;
    TPageControl* PC_main;
    TTabSheet* ts_params;
    TTabSheet* ts_usb;
    TTabSheet* ts_draw;
    TTabSheet* ts_scanner;
    TTabSheet* ts_ascan;
    TTabSheet* ts_bmode;
    TTabSheet* ts_ctmode;
    TTabSheet* ts_sfs;
    TTabSheet* ts_presets;
    Tcp* cp_paramain;
    Tfbutton* bsw_measure;
    Tfbutton* bsw_freeze;
    vq::Trg* rg_hfamp;
    Tfbutton* fb_rawsave;
    vq::Tfcb* cb_paramsslowmode;
    TFlatPanel* fp_navil;
    Tfbutton* fsb_navil;

    // "Params" tab
    Tcp* cp_params;
    vq::Trg* rg_samplerate;
    qx::TGroupBox* gb_mrange;
    vq::Tev* ev_beginms;
    vq::Tev* ev_endms;
    vq::Tev* ev_soundspeed;
    vq::Trg* rg_unit;
    vq::Tev* ev_beginmm;
    vq::Tev* ev_endmm;
    Tcp* cp_params2;
    vq::Tfcb* cb_yoff;
    vq::Tev* ev_average;
    vq::Tev* ev_framerate;
    vq::Tev* ev_prf;
    Tfbutton* bsw_parasave;
    Tfbutton* bsw_paraload;

    // " USB" tab
    Tfbutton* b_refresh;
    vq::Trg* rg_ctonline;
    vq::Trg* rg_ascanonline;
    Tcp* cp_usbascan;
    qx::TLabel* l_adcinfo;
    vq::Ted* e_usbini_ascan;
    Tfbutton* bsw_usbascan;
    Tcp* cp_usbct;
    qx::TLabel* l_scannerinfo;
    vq::Ted* e_usbini__scanner;
    vq::Tsv* sv_scannerini;
    Tfbutton* bsw_openscanner;
    Tcp* cp_usbdevices;
    qx::TLabel* l_usbinfos;

    // "Draw" tab
    Tcp* cp_colors;
    vq::Trg* rg_diacolors;
    vq::Tevp* evp_dark;
    vq::Tevp* evp_bright;
    qx::TGroupBox* gb_changecolors;
    Tfbutton* bsw_colbackground;
    Tfbutton* bsw_coltext;
    Tfbutton* bsw_coldefault;
    qx::TGroupBox* gb_diassettings;
    vq::Tfcb* cb_diaautoload;
    vq::Tfcb* cb_diaautosave;
    Tfbutton* bsw_diasload;
    Tfbutton* bsw_diassave;
    Tcp* cp_drawscanner;
    vq::Tev* ev_showdiv;

    // "Scanner" tab
    Tcp* cp_special;
    Tfbutton* b_showdef;
    Tfbutton* b_showmove;
    Tcp* cp_actions;
    vq::Trg* rg_direction;
    vq::Trg* rg_zerodir;
    vq::Tev* ev_zeropath;
    vq::Tev* ev_length;
    vq::Tev* ev_angle;
    vq::Tev* ev_speed;
    vq::Tfcb* cb_allcurrent;
    Tfbutton* b_movepath;
    Tfbutton* b_moveangle;
    Tfbutton* b_move2zero;
    Tfbutton* b_defzero;
    Tfbutton* b_movecancel;

    // "Presets" tab
    vq::Trg* rg_presets;
    Tfbutton* b_refreshpresets;

    // ---- right ----
    qx::TPanel* p_navir;
    Tcp* cp_navir;
    qx::TLabel* l_workplace;
    qx::TScrollBox* sb_info;
    Tcp* cp_warnings;
    vq::Tsv* sv_warnsimul;
    vq::Tsv* sv_warnfft;
    vq::Tsv* sv_warnoverrun;
    vq::Tsv* sv_warnframerate;
    vq::Tsv* sv_average;
    vq::Tsv* sv_trigger;
    Tcp* cp_infor;
    vq::Tsv* sv_rt;
    vq::Tsv* sv_output;
    vq::Tsv* sv_gain;
    vq::Tsv* sv_probe1;
    vq::Tsv* sv_probe2;
    vq::Tsv* sv_ss;
    vq::Tsv* sv_times;
    Tcp* cp_scannerstatus;
    vq::Tsv* sv_endpos;
    vq::Tsv* sv_xpos;
    vq::Tsv* sv_ypos;
    vq::Tsv* sv_current;
    vq::Tsv* sv_mcstatus;
    vq::Tsv* sv_scaninfo;
    vq::Tsv* sv_shots;
    Tfbutton* fb_refreshfront;
    TFlatPanel* fp_navir;
    Tfbutton* fsb_navir;

    // ---- centre and bottom ----
    TFlatPanel* fp_mitte;
    TFlatPanel* fp_maintop;
    qx::TLabel* l_simulation;
    TFlatPanel* fp_mode;
    Tfbutton* bsw_amode;
    Tfbutton* bsw_bmode;
    Tfbutton* bsw_mmode;
    Tfbutton* bsw_ctmode;
    Tfbutton* bsw_imag;
    Tfbutton* bsw_SFS;
    qx::TToolBar* tb1;

    // ---- fields ----
    r_paramain aparamain{};
    r_paramain lparamain{};
    bool is_init = false;
    bool para_changing = false;
    bool ascanonlineClick_active = false;

    // ---- operations ----
    void FormCreate() override;
    void FormDestroy() override;
    void FormClose(qx::Component* Sender, qx::TCloseAction& Action);
    // A CT or sound field run has ended: a close asked for during the run follows now.
    void run_ended();
    void FormResize();
    void init();
    void show_it();
    void update_infos(qx::Component* Sender);
    void warning(int32_t nr, bool value);
    // The top bar: the mode buttons narrower where the page's buttons leave them too little
    // room; the simulation banner beside the buttons, or in a row of its own below them where
    // they leave it no room for two lines (banner_row: that row's height, 0 beside).
    void place_topbar();
    int banner_row = 0;
    // While the program connects to a device, waits for it or retries, the banner's place says
    // what it waits for (empty: the simulation banner as the warnings set it).
    void show_device_wait(const QString& text);
    QString device_wait_text;
    std::unique_ptr<QObject> topbar_watch; // calls place_topbar until the window's destroy handler
    void cpascanenabled(bool value);
    bool refresh_connection_ascan(bool still);
    void refresh_connection_CT(bool still);
    void menu(bool an);
    void panelonoff(bool an);
    void starten(uint8_t wie);
    void stoppen();
    // Refreshes the print header tool bar tb1 (date, time, mode, range, probes).
    void refresh_tb();
    // Before a scan: releases the freeze and measure switches as clicks do, then refreshes.
    void stop_live();
    void usb_available();
    void modeshow(qx::Component* Sender);
    void bsw_measureClick(qx::Component* Sender);
    // "Start A-scan" pressed or released by the user: a start begins a new recording, where a
    // stop and start that the program makes by itself goes on with the one there is.
    void user_measureClick(qx::Component* Sender);
    void bsw_freezeClick(qx::Component* Sender);
    void b_refreshClick(qx::Component* Sender);
    void fb_refreshfrontClick(qx::Component* Sender);
    void rg_ctonlineClick(qx::Component* Sender);
    void rg_ascanonlineClick(qx::Component* Sender);
    void bsw_usbascanClick(qx::Component* Sender);
    void bsw_openscannerClick(qx::Component* Sender);
    void update_usb(qx::Component* Sender);
    void sc_show_pos(qx::Component* Sender);
    void toggle_rawsave();
    void m_exitClick(qx::Component* Sender);
    void m_printClick(qx::Component* Sender);
    void m_selectsimdatClick(qx::Component* Sender);
    void m_useselectedsimdatClick(qx::Component* Sender);

    // Parameter panel.
    void change_paramain(qx::Component* Sender);
    void set_ftrebo();
    void get_ftrebo();
    int32_t check_mainpara(uint8_t get, r_paramain& pnewmain, const r_paramain& poldmain);
    void change_it_paramain(int32_t was);
    void ev_averagevaluechanged(qx::Component* Sender);
    void ev_frameratevaluechanged(qx::Component* Sender);
    void ev_prfvaluechanged(qx::Component* Sender);

    // Colours.
    void set_bswcol(uint8_t nr, qx::TColor col);
    void rg_diacolorsClick(qx::Component* Sender);
    void bsw_colClick(qx::Component* Sender);
    void bsw_coldefaultClick(qx::Component* Sender);
    void cp_colorsResize(qx::Component* Sender);
    void bsw_diasloadClick(qx::Component* Sender);
    void bsw_diassaveClick(qx::Component* Sender);

    // Scanner tab.
    void b_defzeroClick(qx::Component* Sender);
    void b_move2zeroClick(qx::Component* Sender);
    void b_movepathClick(qx::Component* Sender);
    void b_moveangleClick(qx::Component* Sender);
    void b_movecancelClick(qx::Component* Sender);

    // Presets tab.
    void ts_presetsShow();
    void b_refreshpresetsClick(qx::Component* Sender);

    // Measuring now (the "&Start A-scan" switch is down).
    bool measuring() const;

private:
    void build_menu();
    void sync_menu();
    void build_left();
    void build_params();
    void build_usb();
    void build_draw();
    void build_scanner();
    void build_right();
    void build_centre();
    bool rawsave_on() const;
    // Runs a scanner action with the measurement timer off, then the motor current as chosen.
    template <class F> void scanner_action(F&& f);
    void bind_scanner_events();
    std::unique_ptr<class Tsc_view> scview_;
    QStringList preset_paths_; // the files behind the items after "default"
    QString remembered_simdat_;
    bool closing_ = false;
    bool close_after_run_ = false;
    bool usb_listed_open_ = false; // the echoscope's link state when the adapters were listed
};

// Warning states 1..10 of the status panel.
extern std::array<bool, 11> warnarr;
// The warnings the status panel shows: their numbers in warnarr and in Tf_main::warning.
namespace warn_nr {
constexpr int32_t simul = 1;     // "Simulation data" / "Online data"
constexpr int32_t fft = 2;       // "FFT filter on" / "FFT filter off"
constexpr int32_t overrun = 3;   // "HF data overrun" / "HF data in range"
constexpr int32_t framerate = 4; // "Frame rate"
constexpr int32_t average = 5;   // "Average"
constexpr int32_t trigger = 6;   // "Trigger extern" / "Trigger intern"
} // namespace warn_nr
