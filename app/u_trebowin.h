#pragma once
// What the application reads and writes of the device parameter window, the program's
// parameter store. The main window, the measurement step and the mode pages go through
// `trebowin` only. Start-up puts the device window behind it when that window is built in;
// otherwise `Ttrebowin_min` keeps the same parameters without a window of its own.
#include "qx_component.h"
#include "qx_control.h"
#include "trebo_hooks.h"
#include "trebo_type.h"

#include <QString>
#include <functional>

class Ttrebowin {
public:
    virtual ~Ttrebowin() = default;

    // The window (or object) freed at shutdown; it frees the echoscope object.
    virtual qx::Component* component() = 0;

    // ---- controls ----
    virtual double timer() const = 0;          // ev_timer: display rate in Hz
    virtual void set_timer(double hz) = 0;     // sets it and runs ev_timervaluechanged
    virtual void ev_timervaluechanged() = 0;   // messtimer interval := Round(1000 / (5 rate))
    virtual void set_dz_show(float us) = 0;
    virtual bool bufleer() const = 0;          // cb_bufleer
    virtual bool measure_down() const = 0;     // bp_measure
    virtual void release_measure() = 0;
    virtual double scanz() const = 0;          // ev_scanz
    virtual void set_scanz(double v) = 0;      // with its change handler
    virtual int typ() const = 0;               // rg_typ
    virtual void set_typ(int i) = 0;
    virtual int trigger() const = 0;           // rg_trigger
    virtual void set_trigger(int i) = 0;
    virtual void set_schalter(int i) = 0;      // rg_Schalter
    virtual void set_sc(int slot, int index) = 0; // rg_sc1..rg_sc4 (index: 0 NF, 1 HF, 2 TGC, 3 ?)
    virtual int samplerate() const = 0;        // rg_samplerate index
    virtual void set_samplerate(int i) = 0;
    virtual double delay() const = 0;          // ev_delay, µs
    virtual void set_delay(double v) = 0;
    virtual double danz() const = 0;           // ev_danz
    virtual void set_danz(double v) = 0;
    virtual double average() const = 0;        // ev_average
    virtual void set_average(double v) = 0;    // with ev_averagevaluechanged
    virtual double prf() const = 0;            // ev_prf
    virtual void set_prfsoll(double v) = 0;    // with its change handler
    virtual bool rawsave() const = 0;          // cb_rawsave
    virtual void set_rawsave(bool b) = 0;
    virtual void set_usb_ids(const QString& a, const QString& b) = 0; // e_usbini1/2
    virtual bool usb_down() const = 0;         // bsw_usb
    virtual void set_usb(bool down) = 0;       // bsw_usb, then bsw_usbClick
    virtual QString adcinfo() const = 0;       // l_adcinfo

    // Front-panel texts (rg_rt, rg_output, rg_gain, rg_sk1/2, sv_ss lines 1 and 2).
    virtual int rt_index() const = 0;
    virtual QString rt_text() const = 0;
    virtual int output_index() const = 0;
    virtual QString output_text() const = 0;
    virtual QString gain_text() const = 0;
    virtual int sk(int nr) const = 0;
    virtual QString ss_text(int line) const = 0;

    // ---- fields ----
    bool para_changing = false;
    int lastinfochange = 0;
    qx::TNotifyEvent oninfochange;
    qx::TNotifyEvent ontrebochange;

    // ---- operations ----
    virtual void para_change() = 0;
    virtual bool Start_ADC() = 0;
    virtual void Stop_ADC() = 0;
    virtual void get_info() = 0;
    virtual bool get_mcinfo() = 0;
    virtual void fb_mcinfoClick() = 0;
    // Shows or hides the window ("trebo" of the special menu); nothing without one.
    virtual void toggle_visible() {}
};

// The parameter store in use (set at start-up, cleared at shutdown).
extern Ttrebowin* trebowin;

// Where the measurement timer's interval goes (the definition window installs it).
extern std::function<void(unsigned ms)> trebowin_timer_interval;
// Where the parameter store reports that the main window's parameter tab is enabled or not
// (Start_ADC / Stop_ADC); none: nothing.
extern std::function<void(bool)> trebowin_params_enabled;
// The main window's parameter update after the store took the device's values (class 1).
extern std::function<void(int)> trebowin_change_it_paramain;

// The parameter store without a window: the device window's parameter controls as plain
// values, with its form/parameter conversions, the echoscope start and stop and the header
// check after each fetch.
class Ttrebowin_min : public qx::Component, public Ttrebowin, public trebo_window_hooks {
    QX_CLASS(Ttrebowin_min)
public:
    explicit Ttrebowin_min(qx::Component* owner);
    ~Ttrebowin_min() override;

    qx::Component* component() override { return this; }

    double timer() const override { return ev_timer; }
    void set_timer(double hz) override;
    void ev_timervaluechanged() override;
    void set_dz_show(float us) override { dz_show = us; }
    bool bufleer() const override { return cb_bufleer; }
    bool measure_down() const override { return bp_measure; }
    void release_measure() override { bp_measure = false; }
    double scanz() const override { return ev_scanz; }
    void set_scanz(double v) override;
    int typ() const override { return rg_typ; }
    void set_typ(int i) override { rg_typ = i; }
    int trigger() const override { return rg_trigger; }
    void set_trigger(int i) override;
    void set_schalter(int i) override;
    void set_sc(int slot, int index) override;
    int samplerate() const override { return rg_samplerate; }
    void set_samplerate(int i) override;
    double delay() const override { return ev_delay; }
    void set_delay(double v) override;
    double danz() const override { return ev_danz; }
    void set_danz(double v) override;
    double average() const override { return ev_average; }
    void set_average(double v) override;
    double prf() const override { return ev_prf; }
    void set_prfsoll(double v) override;
    bool rawsave() const override { return cb_rawsave; }
    void set_rawsave(bool b) override;
    void set_usb_ids(const QString& a, const QString& b) override;
    bool usb_down() const override { return bsw_usb; }
    void set_usb(bool down) override;
    QString adcinfo() const override { return l_adcinfo; }
    int rt_index() const override { return rg_rt; }
    QString rt_text() const override;
    int output_index() const override { return rg_output; }
    QString output_text() const override;
    QString gain_text() const override;
    int sk(int nr) const override { return nr == 1 ? rg_sk1 : rg_sk2; }
    QString ss_text(int line) const override { return line == 1 ? sv_ss1 : line == 2 ? sv_ss2 : QString(); }

    void para_change() override;
    bool Start_ADC() override;
    void Stop_ADC() override;
    void get_info() override;
    bool get_mcinfo() override;
    void fb_mcinfoClick() override { get_mcinfo(); }

    // trebo_window_hooks
    bool double_shot() const override { return false; }
    bool window_visible() const override { return false; }
    void messung_anzeigen(int32_t) override {}
    void set_trigger_choice(uint8_t t) override { rg_trigger = t; }

    int32_t set_syncpara();
    void form2sync(p_paraset p);
    void sync2form(p_paraset p);
    void update_usb();

    // The control values, defaults of the device window.
    double ev_timer = 10;
    float dz_show = 0;
    bool cb_bufleer = true;
    bool bp_measure = false;
    double ev_scanz = 2;
    int rg_typ = 1;
    int rg_trigger = 0;
    int rg_Schalter = 1;
    int rg_syncrefresh = 1;
    int rg_samplerate = 3;
    int rg_adcset = 0;
    int rg_rt = 0;
    int rg_gain = 0;
    int rg_output = 0;
    int rg_sk1 = 0;
    int rg_sk2 = 0;
    int rg_sc[5] = {0, 1, 2, 0, 3}; // [1..4]
    int rg_rtn[5] = {0, 0, 0, 0, 0};
    double ev_prt = 10000;
    double ev_trans = 35;
    double ev_gain = 50;
    double ev_Filter1 = 20;
    double ev_Filter2 = 20;
    double ev_delay = 0;
    double ev_danz = 500;
    double ev_prf = 100;
    double ev_average = 1;
    double ev_average_max = 100;
    double ev_prfsoll = 10000;
    double ev_spl = 100;
    double ev_spldauer = 1;
    bool cb_rawsave = false;
    bool cb_repeatsimul = true;
    bool cb_invert = false;
    bool cb_autoname = false;
    bool bsw_usb = false;
    QString e_usbini1 = QStringLiteral("RORERU");
    QString e_usbini2 = QStringLiteral("VURUVO");
    QString l_adcinfo;
    QString sv_ss1, sv_ss2;

private:
    void show_it();
    void set_outgain();
    void show_ss();
};
