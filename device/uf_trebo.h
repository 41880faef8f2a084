#pragma once
// Tf_trebo: the device parameter window ("parameter", instance f_trebo). Its controls are the
// program's store of echoscope parameters: every change is turned into the working set
// `paraset` (para_change), and changes the running device must see restart the acquisition.
// It starts and stops the echoscope for the whole program (Start_ADC, Stop_ADC), shows the link
// and controller state, and carries a test bench: its own measure loop with diagnostic
// diagrams and statistics, the circle save of the ring buffer, the raw-file text conversion and
// the trigger test with the scanner.
//
// Parameter-store protocol: code that writes several controls sets `para_changing`, writes,
// clears it and calls `para_change` once.
//
// What lies above this layer (the main window, the measurement step, the CT window, the
// diagram frames and the spectral processor) is reached through Tf_trebo_host and
// Tf_trebo_dia, which the application supplies.
#include <cstdint>
#include <functional>
#include <memory>

#include <QString>

#include "k_collpanel.h"
#include "k_flatbutton.h"
#include "k_flatpanel.h"
#include "k_valuewins.h"
#include "qx_stdctrls.h"
#include "qx_timer.h"
#include "trebo_hooks.h"
#include "trebo_type.h"
#include "vq_autoform.h"
#include "vq_mathe.h"
#include "vq_timer.h"
#include "vqvar.h"

// One diagnostic scope of the window (a scope diagram frame of the application). Channels are
// numbered 1..4 as the frame's channels "1".."4".
class Tf_trebo_dia {
public:
    virtual ~Tf_trebo_dia() = default;
    // The frame as placed in the window's diagram panel (layout); null when there is none, or
    // none yet (a frame made when the window first shows).
    virtual qx::Control* control() = 0;
    // Title and axis labels; the frame takes the program's zoom-version flag before its Init,
    // and channels 1 and 2 draw points of size 1. yauto: the Y axis scales itself.
    virtual void setup(const QString& title, const QString& ylabel, const QString& xlabel, bool yauto) = 0;
    virtual void clear_channels() = 0;
    // Channel data; x null: the index 0..n-1 is the X axis.
    virtual void set_data(int ch, const float* x, const float* y, int n) = 0;
    virtual void set_channel_visible(int ch, bool visible) = 0;
    virtual void redraw() = 0;
    virtual void set_size_limit(int n) = 0;
    virtual void set_refresh_interval(int ms) = 0;
};

// What the window asks of the windows above it. Every method has a default that does what an
// absent window would.
class Tf_trebo_host {
public:
    virtual ~Tf_trebo_host() = default;
    // ---- main window ----
    // The configuration's "parameters enabled during measurement".
    virtual bool params_enabled_during_measurement() { return true; }
    // The parameter tab (ts_params) enabled or not.
    virtual void set_params_tab_enabled([[maybe_unused]] bool on) {}
    // The measure switch (bsw_measure) down or up, without running its handler.
    virtual void set_measure_switch([[maybe_unused]] bool down) {}
    // The main window's parameter update (change_it_paramain).
    virtual void change_it_paramain([[maybe_unused]] int was) {}
    // Width and height of the main window.
    virtual void set_main_size([[maybe_unused]] int w, [[maybe_unused]] int h) {}
    // The main window becomes visible (the device window was closed).
    virtual void show_main() {}
    // Whether the main window measures ("&Start A-scan" down), and its start (starten).
    virtual bool measuring() { return false; }
    virtual void starten([[maybe_unused]] uint8_t wie) {}
    // Index of the main window's scanner direction group (0 left, else right).
    virtual int scanner_direction() { return 0; }
    // ---- definition window and measurement step ----
    virtual void set_messtimer_interval([[maybe_unused]] int ms) {}
    virtual void Messen() {}
    // ---- CT window: "Accuracy" and "Length" in mm, "Speed" in % ----
    virtual double ct_accu() { return 0; }
    virtual double ct_length() { return 0; }
    virtual double ct_speed() { return 0; }
    // ---- spectral processor f_fft: band filter of n samples in place, spacing dx ----
    virtual void fft_filter([[maybe_unused]] float* data, [[maybe_unused]] int n, [[maybe_unused]] double dx) {}
};

// Simulation files of the modes (the start-up puts the data folder in front).
extern QString simdat_amode;
extern QString simdat_bmode;
extern QString simdat_mmode;
extern QString simdat_ctmode;

class Tf_trebo : public vq::TFautoform, public trebo_window_hooks {
    QX_CLASS(Tf_trebo)
public:
    explicit Tf_trebo(qx::Component* AOwner);
    ~Tf_trebo() override;

    // The diagnostic frames: made in the window's design by this factory (nr 1..3, parent the
    // diagram panel). Unset: the window runs without diagrams.
    static std::function<std::unique_ptr<Tf_trebo_dia>(Tf_trebo& w, QWidget* parent, int nr)> dia_factory;

    // ---- fields ----
    qx::TNotifyEvent oninfochange;
    qx::TNotifyEvent ontrebochange;
    float dz_show = 0;
    bool para_changing = false;
    bool is_init = false;
    int32_t timefak = 0;
    int32_t lastinfochange = 0;
    // The windows above; null: defaults. Not owned, unless given with adopt_host: the host
    // the program gives its device window then goes with the window, however the program ends.
    Tf_trebo_host* host = nullptr;
    void adopt_host(std::unique_ptr<Tf_trebo_host> h)
    {
        owned_host_ = std::move(h);
        host = owned_host_.get();
    }

    // ---- controls, left column ----
    Tfbutton* b_close = nullptr;
    Tfbutton* b_mcreset = nullptr;
    vq::Tsv* sv_avg = nullptr;
    vq::Tsv* sv_erranz = nullptr;
    vq::Tsv* sv_atimefreq = nullptr;
    vq::Tsv* sv_queanz = nullptr;
    vq::Tsv* sv_anzin = nullptr;
    vq::Tsv* sv_buffer = nullptr;
    vq::Tsv* sv_time_anz = nullptr;
    vq::Tcb* cb_fft = nullptr;
    Tcp* cp_usb = nullptr;
    qx::TLabel* l_adcinfo = nullptr;
    qx::TLabel* l_usbini1 = nullptr;
    vq::Ted* e_usbini1 = nullptr;
    qx::TLabel* l_usbini2 = nullptr;
    vq::Ted* e_usbini2 = nullptr;
    vq::Tsv* sv_usbadc_ini = nullptr;
    Tfbutton* bsw_usb = nullptr;
    vq::Tbp* bp_measure = nullptr;
    Tfbutton* fb_mcinfo = nullptr;
    // ---- params1 ----
    Tcp* cp_param1 = nullptr;
    vq::Trg* rg_Schalter = nullptr;
    vq::Trg* rg_trigger = nullptr;
    vq::Trg* rg_MCstatus = nullptr;
    vq::Trg* rg_typ = nullptr;
    vq::Trg* rg_syncrefresh = nullptr;
    vq::Tcb* cb_double = nullptr;
    vq::Tev* ev_paratout = nullptr;
    // ---- params2 ----
    Tcp* cp_param2 = nullptr;
    vq::Tev* ev_prt = nullptr;
    vq::Tev* ev_trans = nullptr;
    vq::Tev* ev_gain = nullptr;
    vq::Tev* ev_Filter1 = nullptr;
    vq::Tev* ev_Filter2 = nullptr;
    vq::Tev* ev_delay = nullptr;
    vq::Tev* ev_danz = nullptr;
    vq::Trg* rg_samplerate = nullptr;
    vq::Trg* rg_adcset = nullptr;
    vq::Tev* ev_prf = nullptr;
    vq::Tev* ev_average = nullptr;
    vq::Tev* ev_prfsoll = nullptr;
    // ---- data read corrected ----
    Tcp* cp_correctreading = nullptr;
    Tfbutton* b_readonemore = nullptr;
    vq::Tcb* cb_correctreading = nullptr;
    vq::Tev* ev_latenz_fast = nullptr;
    vq::Tev* ev_latenz_slow = nullptr;
    // ---- knobs ----
    Tcp* cp_knobs = nullptr;
    vq::Trg* rg_sk1 = nullptr;
    vq::Trg* rg_sk2 = nullptr;
    vq::Tsv* sv_ss = nullptr;
    vq::Tsv* sv_infoid = nullptr;
    vq::Trg* rg_output = nullptr;
    vq::Trg* rg_gain = nullptr;
    vq::Trg* rg_rt = nullptr;
    // ---- files ----
    Tcp* cp_files = nullptr;
    vq::Tsv* sv_rawdat = nullptr;
    vq::Tsv* sv_simamode = nullptr;
    vq::Tsv* sv_simbmode = nullptr;
    vq::Tsv* sv_simmmode = nullptr;
    vq::Tsv* sv_simctmode = nullptr;
    Tfbutton* b_triggertest = nullptr;
    vq::Tsv* sv_trig = nullptr;
    vq::Tsv* sv_trig2 = nullptr;
    vq::Trg* rg_mainsize = nullptr;
    // ---- PC ----
    Tcp* cp_syncpara = nullptr;
    Tcp* cp_channels = nullptr;
    Tcp* cp_tr = nullptr;
    Tcp* cp_data = nullptr;
    vq::Trg* rg_sc1 = nullptr;
    vq::Trg* rg_sc2 = nullptr;
    vq::Trg* rg_sc3 = nullptr;
    vq::Trg* rg_sc4 = nullptr;
    vq::Trg* rg_rt1 = nullptr;
    vq::Trg* rg_rt2 = nullptr;
    vq::Trg* rg_rt3 = nullptr;
    vq::Trg* rg_rt4 = nullptr;
    vq::Tev* ev_scanz = nullptr;
    vq::Tev* ev_spl = nullptr;
    vq::Tev* ev_timer = nullptr;
    vq::Tcb* cb_invert = nullptr;
    vq::Tcb* cb_repeatsimul = nullptr;
    vq::Tcb* cb_rawsave = nullptr;
    vq::Tcb* cb_bufleer = nullptr;
    vq::Tcb* cb_autoname = nullptr;
    vq::Tcb* cb_dia2 = nullptr;
    vq::Tev* ev_spldauer = nullptr;
    vq::Tsv* sv_runs = nullptr;
    vq::Tsv* sv_circle = nullptr;
    Tfbutton* b_savecircle = nullptr;
    Tfbutton* b_convert2ascii = nullptr;
    vq::Tcb* cb_autosavetime = nullptr;
    vq::Tev* ev_autosavetime = nullptr;
    qx::TTimer* autocircletimer = nullptr;
    // ---- test diagrams ----
    TFlatPanel* FP_dia = nullptr;
    Tcp* cp_memo = nullptr;
    qx::TMemo* Memo = nullptr;
    std::unique_ptr<Tf_trebo_dia> fr_dia1, fr_dia2, fr_dia3;

    // ---- window-wide state of the test bench ----
    Arrsingle diax;
    double lastt = 0;
    int32_t avg = 0;
    int32_t aktion = 0;
    int32_t erranz1 = 0;
    int32_t srb1 = 0, srb2 = 0;
    int32_t sloop = 0;
    vq::o_timer freqtimer;
    o_mw omean;

    // ---- parameter store ----
    void form2sync(p_paraset pparaset);
    void set_outgain();
    void sync2form(p_paraset pparaset);
    int32_t set_syncpara();
    void para_change();
    void get_info();
    void update_mcinfo();
    void show_it();
    void show_mc();
    void panelonoff(int nr);
    void update_usb();
    void init();
    void show_ss();

    // ---- handlers ----
    void ev_timervaluechanged();
    void ev_averagevaluechanged();
    void bsw_usbClick();
    void fb_mcinfoClick();
    void rg_SchalterClick();
    void rg_typClick();
    void cb_doubleClick();
    void ev_prfsollvaluechanged();
    void ev_scanzvaluechanged();
    void ev_splvaluechanged();
    void ev_latenz_changed();
    void ev_paratoutvaluechanged();
    void cb_correctreadingClick();
    void b_readonemoreClick();
    void cb_rawsaveClick();
    void btnResetClick();
    void rg_mainsizeClick();
    void sv_rawdatClick();
    // nr 0..3: A-mode, B-mode, M-mode, CT-mode.
    void sv_simClick(int nr);
    void b_closeClick();

    // ---- measurement control and diagnostics ----
    bool Start_ADC();
    void Stop_ADC();
    void bp_measureClick();
    void messung();
    void reset_diax();
    void show_cpmemo();
    void b_triggertestClick();
    void b_savecircleClick();
    void cb_autosavetimeClick();
    void ev_autosavetimevaluechanged();
    void autocircletimerTimer();
    void b_convert2asciiClick();
    void FP_diaResize();
    void cb_dia2Click();

    // ---- trebo_window_hooks ----
    bool get_mcinfo() override;
    bool double_shot() const override;
    bool window_visible() const override;
    void messung_anzeigen(int32_t anzin) override;
    void set_trigger_choice(uint8_t triggerset) override;

    void FormCreate() override;
    void FormDestroy() override;

private:
    std::unique_ptr<Tf_trebo_host> owned_host_;
    Tf_trebo_host& h();
    void build_design();
    void show_dia_series(Tf_trebo_dia* d, const std::vector<int32_t>& v);
    void save_circle();
    bool loop_alive() const;
    void sim_view_init(vq::Tsv* sv, QString& file);
    bool in_autosave_ = false;
    bool triggertest_running_ = false;
    void triggertest();
};

// The program's device parameter window (created hidden at start-up; null before).
extern Tf_trebo* f_trebo;
