#pragma once
// What the application reads and writes of the device parameter window f_trebo, the program's
// parameter store, in one place: the main window, the measurement step and the A-mode page go
// through `trebowin`. The same object is the window's host (what the window asks of the main
// window, the definition window and the spectral processor) and makes its diagnostic frames.
#include "uf_trebo.h"

#include <QString>

#include <functional>

// The CT window's values that the device window's trigger test reads; the CT module sets them.
struct Tct_values {
    std::function<double()> accu, length, speed;
};
extern Tct_values trebowin_ct;

class Ttrebowin : public Tf_trebo_host {
public:
    explicit Ttrebowin(Tf_trebo* w);
    ~Ttrebowin() override;

    Tf_trebo* win;

    // ---- controls ----
    double timer() const;      // ev_timer: display rate in Hz
    void set_timer(double hz); // sets it; its handler sets the measurement timer
    void ev_timervaluechanged();
    void set_dz_show(float us);
    bool bufleer() const; // cb_bufleer
    void release_measure();
    double scanz() const; // ev_scanz
    void set_scanz(double v);
    int typ() const; // rg_typ
    void set_typ(int i);
    int trigger() const; // rg_trigger
    void set_trigger(int i);
    void set_schalter(int i);         // rg_Schalter
    void set_sc(int slot, int index); // rg_sc1..rg_sc4 (index: 0 NF, 1 HF, 2 TGC, 3 ?)
    int samplerate() const;           // rg_samplerate index
    void set_samplerate(int i);
    double delay() const; // ev_delay, µs
    void set_delay(double v);
    double danz() const; // ev_danz
    void set_danz(double v);
    double average() const;     // ev_average
    void set_average(double v); // with its handler
    double prf() const;         // ev_prf
    void set_prfsoll(double v);
    bool rawsave() const; // cb_rawsave
    void set_rawsave(bool b);
    void set_usb_ids(const QString& a, const QString& b);
    bool usb_down() const;   // bsw_usb
    void set_usb(bool down); // bsw_usb, then its handler
    QString adcinfo() const; // l_adcinfo
    int rt_index() const;
    QString rt_text() const;
    int output_index() const;
    QString output_text() const;
    QString gain_text() const;
    int sk(int nr) const;
    QString ss_text(int line) const;

    // ---- fields and events ----
    bool para_changing() const;
    void set_para_changing(bool b);
    int lastinfochange() const;
    void set_oninfochange(qx::TNotifyEvent e);
    void set_ontrebochange(qx::TNotifyEvent e);

    // ---- operations ----
    void para_change();
    bool Start_ADC();
    void Stop_ADC();
    void get_info();
    bool get_mcinfo();
    void fb_mcinfoClick();
    void toggle_visible();

    // ---- Tf_trebo_host ----
    bool params_enabled_during_measurement() override;
    void set_params_tab_enabled(bool on) override;
    void set_measure_switch(bool down) override;
    void change_it_paramain(int was) override;
    void set_main_size(int w, int h) override;
    void show_main() override;
    bool measuring() override;
    void starten(uint8_t wie) override;
    int scanner_direction() override;
    void set_messtimer_interval(int ms) override;
    void Messen() override;
    void fft_filter(float* data, int n, double dx) override;
    double ct_accu() override { return trebowin_ct.accu ? trebowin_ct.accu() : 0; }
    double ct_length() override { return trebowin_ct.length ? trebowin_ct.length() : 0; }
    double ct_speed() override { return trebowin_ct.speed ? trebowin_ct.speed() : 0; }
};

// The parameter store in use (set at start-up, cleared at shutdown).
extern Ttrebowin* trebowin;

// Makes the device window's diagnostic frames from the program's scope frame.
void install_trebo_dia_factory();

// Prepares the echoscope's ring for `lines` lines (a scan's shots) and leaves the parameter set's
// ring length as the device window has it: a changed length in the set would read as a
// parameter change and restart the acquisition (in a replay: the recording from its start).
bool init_scan_ring(int32_t lines);
