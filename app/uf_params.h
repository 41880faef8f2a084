#pragma once
// Tf_params: the processing presets window ("V"). The smoothing filter of the Hilbert
// envelope per probe frequency (loaded into f_hilb for the active receiving probe), preset
// sizes of the main window, and the start of the overrun test window after the transmit pulse.
#include "k_collpanel.h"
#include "k_flatbutton.h"
#include "k_valuewins.h"
#include "vq_autoform.h"

class Tf_params : public vq::TFautoform {
    QX_CLASS(Tf_params)
public:
    explicit Tf_params(qx::Component* owner);
    ~Tf_params() override;

    Tcp* cp_params1;
    Tcp* cp_hilbert;
    vq::Tsv* sv_hilbert;
    vq::Tevp* evp_1mhz;
    vq::Tevp* evp_2MHz;
    vq::Tevp* evp_4MHz;
    vq::Tevp* evp_0MHZ;
    Tcp* cp_wsize;
    vq::Trg* rg_wsize;
    vq::Tevp* evp_freesize;
    vq::Tsv* sv_wsize;
    vq::Tev* ev_overrunoffset;
    Tcp* cp_koenner;
    vq::Tfcb* fcb_autoforms;
    Tfbutton* b_close;

    // Loads the envelope filter preset of a probe frequency (MHz; 0 or other: unknown) into f_hilb.
    void set_hilbert(int nr);
    // The preset of the device's active receiving probe.
    void hilbert_changed();
    void rg_wsizeClick(qx::Component* Sender);
    void evp_freesizevalue(qx::Component* Sender);
    void FormCreate() override;
    void FormShow(qx::Component* Sender);
    void b_closeClick(qx::Component* Sender);
    // The size selection names the main window's size: its preset, else "free selection".
    void show_wsize(int w, int h);

private:
    bool wsize_showing_ = false; // show_wsize runs: the selection does not resize the window
};

// Installs the factory of f_params and the hooks that read it (overrun offset, the main
// window's size readout and the probe change).
void register_params_module();
