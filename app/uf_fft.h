#pragma once
// Tf_fft: the spectral processor. One zero-padded FFT workspace with a tanh-shaped band filter
// and a diagram of the magnitude spectrum (channel 0), the filtered spectrum (1) and the filter
// curve (3). The program keeps three hidden instances: f_fft (band filter and spectrum),
// f_hilb (Hilbert envelope) and f_cep (cepstrum). The work arrays belong to the object and are
// made with the first size; a transform allocates nothing once its size and spacing have been
// defined. The diagram is made when the window is first shown.
#include "k_collpanel.h"
#include "k_flatbutton.h"
#include "k_valuewins.h"
#include "qx_forms.h"
#include "ufr_dia.h"
#include "vq_mathe.h"
#include "vqvar.h"

#include <memory>
#include <optional>

class Tf_fft : public qx::TForm {
    QX_CLASS(Tf_fft)
public:
    explicit Tf_fft(qx::Component* owner);
    ~Tf_fft() override;

    // Controls.
    Tcp* cp_fft;
    Tfbutton* bsw_close;
    TFlatPanel* ts_tanh;
    vq::Trg* rg_filter;
    vq::Tev* ev_middle;
    vq::Tev* ev_width;
    vq::Tev* ev_slope;
    vq::Tev* ev_slopefak;
    // The diagram, made when the window is first shown (or by dia()); null until then.
    Tfr_dia* fr_dia = nullptr;

    // Fields.
    int32_t fanz = 0;  // transform size, a power of two; 0 undefined
    float fftmax = 0;  // Nyquist frequency 1 / (2 dx)
    float ldx_mys = 0; // sample spacing of the current definition
    // Time-domain workspace and spectrum, made with the first size definition.
    cdat& fin() { return work().fin; }
    cdat& fout() { return work().fout; }
    float scalefak = 0; // 1000 / (2 fanz)
    int32_t fanz2 = 0;  // fanz div 2
    float dfft = 0;     // frequency step 1 / (dx fanz)
    Arrsingle yrein;    // magnitude spectrum x scalefak (fanz2)
    Arrsingle yraus;    // magnitude of the filtered spectrum x scalefak (fanz2)
    Arrsingle xfft;     // frequency axis (fanz2)
    Arrsingle filtf;    // filter weight per bin (fanz)
    Arrsingle filts;    // filter curve for display (fanz2)

    // Spectrum of pin over a..b, band-filtered copy into pout (may be null). The size used,
    // 0 when nothing was done.
    int32_t fft(pArrsingle pin, pArrsingle pout, int32_t a, int32_t b, float dx_mys);
    // Envelope of pin over a..b into pout. The size used, 0 when nothing was done.
    int32_t hilbert(pArrsingle pin, pArrsingle pout, int32_t a, int32_t b, float dx_mys);

    void define(int32_t anz, float dx_mys);
    void set_filter();
    void filtern();
    void show_it();
    void clear();

    // Title, axis titles and curve names of the window's diagram; its Y axis follows the data.
    void set_texts(const dia_spectral_texts& t);
    // The window's diagram, made now if it was not yet.
    Tfr_dia* dia();

    void FormCreate() override;
    void FormDestroy() override;
    void b_closeClick(qx::Component* Sender);
    void evp_zoomvaluechanged(qx::Component* Sender);

    bool filter_on() const { return rg_filter->ItemIndex() == 1; }

private:
    bool transform(int isign, cdat& in, cdat& out);
    // fin := zeros, then pin[lo..lo+n] centred at off (outside pin: 0).
    void load(const Arrsingle& pin, int32_t lo, int32_t n, int32_t off);
    void spectrum_to_yrein();
    // The filter's curves shown only while the filter is on.
    void show_filter_curves();
    struct workspace {
        cdat fin{};
        cdat fout{};
    };
    workspace& work();
    std::unique_ptr<workspace> work_;
    std::unique_ptr<o_fft> own_fft_;
    std::optional<dia_spectral_texts> texts_;
};

// Minimum and maximum of the last filtered spectrum's yrein, shared by all instances.
extern float mini;
extern float maxi;
