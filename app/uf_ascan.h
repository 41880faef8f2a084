#pragma once
// Tf_ascan: the A-mode page. Four diagrams of the current A-scan (A-scan with envelope, TGC,
// spectrum, cepstrum) with their layout, the FFT band filter and cepstrum filter controls, the
// single-shot mode and the automatic saving of A-scans. The window is never shown: start-up
// moves its control column into the main window's A-mode tab and its diagram panel into the
// main window's centre.
#include "k_collpanel.h"
#include "k_flatbutton.h"
#include "k_valuewins.h"
#include "qx_extctrls.h"
#include "qx_stdctrls.h"
#include "qx_timer.h"
#include "ufr_diaf.h"
#include "vq_autoform.h"
#include "vq_file.h"

class Tf_ascan : public vq::TFautoform {
    QX_CLASS(Tf_ascan)
public:
    explicit Tf_ascan(qx::Component* owner);
    ~Tf_ascan() override;

    qx::TPanel* p_mitte;
    qx::TPanel* p_mil;
    qx::TSplitter* spl_x;
    qx::TPanel* p_mir;
    Tfr_diaf* fr_dia1;
    qx::TSplitter* Spl_yl;
    Tfr_dia* fr_dia2;
    Tfr_dia* fr_dia3;
    qx::TSplitter* Spl_yr;
    Tfr_dia* fr_dia4;
    vq::Tfsv* fsv_fftxsource;
    qx::TLabel* l_nothing;
    qx::TScrollBox* pc_scrollbox;
    Tcp* cp_fft;
    vq::Tev* ev_fftmiddle;
    vq::Tev* ev_fftwidth;
    vq::Tev* ev_fftslope;
    Tfbutton* bsw_fft;
    Tcp* cp_cep;
    vq::Tev* ev_cepmiddle;
    vq::Tev* ev_cepwidth;
    vq::Tev* ev_cepslope;
    Tfbutton* bsw_cep;
    Tcp* cp_diaascanselection;
    vq::Tfcb* cb_dia1;
    vq::Tfcb* cb_dia2;
    vq::Tfcb* cb_dia3;
    vq::Tfcb* cb_dia4;
    Tcp* cp_single;
    vq::Tfcb* cb_singleshot;
    Tfbutton* bf_singleshot;
    qx::TLabel* l_singleinfo;
    qx::TLabel* Label1;
    Tcp* cp_autosave;
    Tfbutton* fb_autosave;
    vq::Tev* ev_autosave;
    qx::TTimer* autosavetimer;

    void FormCreate() override;
    void FormDestroy() override;
    void show_it() {}
    void bsw_fftClick(qx::Component* Sender);
    void bsw_cepClick(qx::Component* Sender);
    void filter_changed(qx::Component* Sender);
    void p_mitteResize(qx::Component* Sender);
    void diaselection(qx::Component* Sender);
    void save_sizes_pmitte();
    void cursorchange(qx::Component* Sender);
    void zoom_change(qx::Component* Sender);
    void fr_dia1ScopeXAxisZoomOffClick(qx::Component* Sender);
    void fb_autosaveClick(qx::Component* Sender);
    void ev_autosavevaluechanged(qx::Component* Sender);
    void autosavetimerTimer();

    // The autosave file and its bookkeeping.
    vq::o_fchar f_autosave;
    QString astz;
    int as_count = 0;
};

// Width share of the left column and height share of the upper diagrams.
extern float splx_proz;
extern float sply_proz;
extern int pmr;
