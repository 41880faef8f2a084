/*
 * Spectral processor window: fft filters a sample range through its spectrum and hilbert computes
 * the envelope of a range through the analytic signal. Both pad the range into a power-of-two
 * buffer centred by an offset, run the transform, optionally weight the spectrum with a tanh band
 * filter and write the result back into the output array at the same indices. define caches the
 * buffer size and frequency axis and rebuilds the filter weights only when size or sample spacing
 * change. The diagram is made lazily and shows the unfiltered spectrum, the filtered spectrum and
 * the weights scaled to the spectrum's peak.
 */
#include "uf_fft.h"

#include "qx_rtl.h"
#include "u_firstshow.h"
#include "uf_def.h"
#include "vqtools.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>

using namespace qx;
using vq::Tev;

// Range of the latest unfiltered spectrum; maxi scales the weight curve to the spectrum's height,
// and is shared by all processor windows.
float mini = 0;
float maxi = 0;

namespace {
// Magnitude: the squares of two singles are exact in double and their sum cannot overflow,
// so the root of the sum gives the single that hypot gives, at a fraction of its cost.
float cabs(const complex_single& c)
{
    const double re = c.re, im = c.im;
    return float(std::sqrt(re * re + im * im));
}

// Builds one filter field with its range (lo to hi), number of digits and start value; FormCreate
// later overrides the start values of middle and width.
Tev* make_ev(Component* owner, QWidget* parent, const QString& name, const QString& caption, double lo, double hi,
             int digits, double value)
{
    auto* e = new Tev(owner, parent);
    e->SetName(name);
    e->settext(caption);
    e->SetAlign(alTop);
    vq::fit_caption(e, caption, 160); // the filter column is 160 pixels wide
    e->setsingle(0, lo);
    e->setsingle(1, hi);
    e->setinteger(3, digits);
    e->setsingle(3, value);
    return e;
}
} // namespace

QX_CLASS_IMPL(Tf_fft, TForm, [](PropRegistrar<Tf_fft>&) {})

Tf_fft::Tf_fft(Component* owner) : TForm(owner)
{
    SetBounds(0, 0, 560, 380);
    cp_fft = new Tcp(this, this);
    cp_fft->SetName(QStringLiteral("cp_fft"));
    cp_fft->Setheadercaption(QStringLiteral("filter"));
    cp_fft->SetAlign(alLeft);
    cp_fft->SetWidth(160);
    bsw_close = new Tfbutton(this, cp_fft);
    bsw_close->SetName(QStringLiteral("bsw_close"));
    bsw_close->SetCaption(QStringLiteral("exit"));
    bsw_close->SetAlign(alTop);
    ts_tanh = new TFlatPanel(this, cp_fft);
    ts_tanh->SetName(QStringLiteral("ts_tanh"));
    ts_tanh->SetCaption(QStringLiteral("Tanh"));
    ts_tanh->SetAlign(alClient);
    rg_filter = new vq::Trg(this, ts_tanh);
    rg_filter->SetName(QStringLiteral("rg_filter"));
    rg_filter->SetCaption(QStringLiteral("filter"));
    rg_filter->SetItems({QStringLiteral("off"), QStringLiteral("Tanh")});
    rg_filter->SetAlign(alTop);
    rg_filter->SetHeight(60);
    // Starts at the second item, "Tanh".
    rg_filter->SetItemIndex(1);
    ev_middle = make_ev(this, ts_tanh, QStringLiteral("ev_middle"), QStringLiteral("middle [MHz]"), -1000, 1000, 1, 1);
    ev_width = make_ev(this, ts_tanh, QStringLiteral("ev_width"), QStringLiteral("width [MHz]"), 0, 1000, 1, 1);
    ev_slope = make_ev(this, ts_tanh, QStringLiteral("ev_slope"), QStringLiteral("gate form:"), -1000, 1000, 0, 1);
    ev_slopefak = make_ev(this, ts_tanh, QStringLiteral("ev_slopefak"), QStringLiteral("form factor"), 0, 10, 0, 1);

    bsw_close->OnClick = [this](Component* s) { b_closeClick(s); };
    // Any change of a filter field or of the filter choice recomputes the weights and redraws the
    // spectra.
    for (Tev* e : {ev_middle, ev_width, ev_slope, ev_slopefak})
        e->valuechanged = [this](Component* s) { evp_zoomvaluechanged(s); };
    rg_filter->OnClick = [this](Component* s) { evp_zoomvaluechanged(s); };
}

Tf_fft::~Tf_fft() = default;

void Tf_fft::FormCreate()
{
    fftmax = 500;
    ev_middle->setvalue(500);
    ev_width->setvalue(500);
    // With fanz at 0, evp_zoomvaluechanged only updates curve visibility until the first
    // transform.
    clear();
    // A colour scheme reaches the diagram with the program's, at the start; else the diagram
    // is made when the window is first shown.
    const QString scheme = f_def ? f_def->conf_path + xml_colors : QString();
    if (!scheme.isEmpty() && QFileInfo::exists(scheme))
        dia();
    else
        FirstShow::on(qwidget(), [this] { dia(); });
}

Tfr_dia* Tf_fft::dia()
{
    // Made only once; later calls return the same diagram.
    if (fr_dia)
        return fr_dia;
    fr_dia = new Tfr_dia(this, this);
    fr_dia->SetName(QStringLiteral("fr_dia"));
    fr_dia->setoldversion(oldzoomversion);
    fr_dia->SetAlign(alClient);
    fr_dia->Init();
    // Texts set before the diagram existed are applied here.
    if (texts_)
        dia_set_spectral(*fr_dia->Scope, *texts_, 3);
    show_filter_curves();
    return fr_dia;
}

void Tf_fft::set_texts(const dia_spectral_texts& t)
{
    // Kept so that a diagram made later can get the texts.
    texts_ = t;
    if (fr_dia)
        dia_set_spectral(*fr_dia->Scope, t, 3);
    evp_zoomvaluechanged(this); // the filter's curves only while the filter is on
}

void Tf_fft::show_filter_curves()
{
    // Needs channels 0 to 3; channel 0 (the spectrum) always stays visible, channels 1 to 3 only
    // while the filter is on.
    if (!fr_dia || fr_dia->Scope->Channels.Count() < 4)
        return;
    const bool on = filter_on();
    fr_dia->Scope->Channels[0].Visible = true;
    for (int i = 1; i <= 3; ++i)
        fr_dia->Scope->Channels[i].Visible = on;
}

void Tf_fft::FormDestroy() { clear(); }

void Tf_fft::b_closeClick(Component*) { Hide(); }

void Tf_fft::clear()
{
    // With the stored size and spacing at 0, the next define always rebuilds the axis and weights.
    fanz = 0;
    ldx_mys = 0;
    xfft.clear();
    yrein.clear();
    yraus.clear();
    filtf.clear();
    filts.clear();
}

bool Tf_fft::transform(int isign, cdat& in, cdat& out)
{
    // A shared transform object is used when one is set, otherwise a private one made on first
    // use; the result is false when the transform fails.
    o_fft* f = offt;
    if (!f) {
        if (!own_fft_)
            own_fft_ = std::make_unique<o_fft>();
        f = own_fft_.get();
    }
    return f->execute(isign, fanz, &in, &out);
}

Tf_fft::workspace& Tf_fft::work()
{
    if (!work_)
        work_ = std::make_unique<workspace>();
    return *work_;
}

// Example: anz 1024, dx_mys 0.01 µs gives fanz2 512, scalefak about 0.488, fftmax 50 MHz and dfft
// about 0.098 MHz, so xfft runs from 0 to about 49.9 MHz.
void Tf_fft::define(int32_t anz, float dx_mys)
{
    work(); // the transforms then allocate nothing
    // The sum is zero only when both the size and the spacing are unchanged; then the axis and
    // weights are kept.
    if (std::fabs(dx_mys - ldx_mys) + std::abs(int64_t(anz) - fanz) == 0)
        return;
    fanz = anz;
    fanz2 = anz / 2;
    scalefak = float(1.0 / (2.0 * anz) * 1000.0);
    ldx_mys = dx_mys;
    fftmax = float(1.0 / (2.0 * double(dx_mys)));
    dfft = fftmax / float(fanz) * 2.0f;
    xfft.resize(std::size_t(fanz2));
    yrein.resize(std::size_t(fanz2));
    yraus.resize(std::size_t(fanz2));
    filts.resize(std::size_t(fanz2));
    // filtf spans the whole spectrum (negative frequencies included); the other arrays hold only
    // the lower half.
    filtf.resize(std::size_t(fanz));
    for (int32_t j = 0; j < fanz2; ++j)
        xfft[std::size_t(j)] = float(j) * dfft;
    set_filter();
}

void Tf_fft::set_filter()
{
    // Skipped before the first define, when the arrays are still too small.
    if (fanz <= 0 || int(filtf.size()) < fanz || int(xfft.size()) < fanz2)
        return;
    const double middle = ev_middle->value(), width = ev_width->value();
    // Example: middle 5 and width 2 give the band 4 to 6 MHz.
    const float lo = float(middle - width / 2.0), hi = float(middle + width / 2.0);
    const double gate = ev_slope->value();
    const int d = gate >= 0 ? 1 : -1;
    const double ff = double(qx::Round(ev_slopefak->value()));
    // Example: gate 3 and form factor 1 give c = 0.3; a gate of 0 gets a tiny slope instead of 0.
    float c = float(std::fabs(gate / std::pow(10.0, ff)));
    if (gate == 0)
        c = 1e-9f;
    const o_math m;
    float mx = 0;
    for (int32_t j = 0; j < fanz2; ++j) {
        const float w = m.tanh_filter(xfft[std::size_t(j)], lo, hi, c, d);
        filtf[std::size_t(j)] = w;
        if (j == 0 || w > mx)
            mx = w;
    }
    // The weights are scaled so the largest is 1, unless all are 0.
    if (mx != 0)
        for (int32_t j = 0; j < fanz2; ++j)
            filtf[std::size_t(j)] /= mx;
    // Mirrors the weights onto the negative frequencies; with fanz 8, filtf[7] = filtf[1], [6] =
    // [2], [5] = [3], and the Nyquist bin [4] is set to 0.
    for (int32_t j = 1; j < fanz2; ++j)
        filtf[std::size_t(fanz - j)] = filtf[std::size_t(j)];
    if (fanz2 > 0)
        filtf[std::size_t(fanz2)] = 0;
}

// Weights the complex spectrum in place; maxi must already hold the unfiltered peak, so callers
// run minmax first.
void Tf_fft::filtern()
{
    cdat& out = fout();
    for (int32_t j = 0; j < fanz; ++j) {
        out[std::size_t(j)].re *= filtf[std::size_t(j)];
        out[std::size_t(j)].im *= filtf[std::size_t(j)];
    }
    for (int32_t j = 0; j < fanz2; ++j) {
        yraus[std::size_t(j)] = cabs(out[std::size_t(j)]) * scalefak;
        filts[std::size_t(j)] = maxi * filtf[std::size_t(j)];
    }
}

// Clears the input buffer and copies sample indices lo through lo+n into its real parts from
// position off on; indices outside pin become 0, and copying stops at the buffer's end.
void Tf_fft::load(const Arrsingle& pin, int32_t lo, int32_t n, int32_t off)
{
    cdat& in = fin();
    in.fill(CZero);
    const int64_t len = int64_t(pin.size());
    for (int64_t k = 0; k <= n && off + k < fanz; ++k) {
        const int64_t i = int64_t(lo) + k;
        in[std::size_t(off + k)].re = i >= 0 && i < len ? pin[std::size_t(i)] : 0.0f;
    }
}

void Tf_fft::spectrum_to_yrein()
{
    const cdat& out = fout();
    for (int32_t j = 0; j < fanz2; ++j)
        yrein[std::size_t(j)] = cabs(out[std::size_t(j)]) * scalefak;
}

namespace {
// An empty array leaves the previous mini and maxi unchanged.
void minmax(const Arrsingle& y)
{
    if (y.empty())
        return;
    const auto [a, b] = std::minmax_element(y.begin(), y.end());
    mini = *a;
    maxi = *b;
}
} // namespace

int32_t Tf_fft::fft(pArrsingle pin, pArrsingle pout, int32_t a, int32_t b, float dx_mys)
{
    // The order of a and b does not matter; ranges under 3 samples or a zero spacing return 0.
    const int32_t lo = std::min(a, b), hi = std::max(a, b);
    const int64_t n64 = int64_t(hi) - lo;
    if (!pin || n64 < 3 || dx_mys == 0)
        return 0;
    const int32_t n = int32_t(std::min<int64_t>(n64, vq_maxindex + 1));
    const o_math m;
    define(m.next2pot(n), dx_mys);
    // Centres the range in the buffer: if next2pot(300) gives 512, off is (512 - 300) / 2 = 106.
    const int32_t off = std::max(0, (fanz - n) / 2);
    load(*pin, lo, n, off);
    if (!transform(1, fin(), fout()))
        return 0;
    spectrum_to_yrein();
    // Without the filter, pout is left untouched and only the spectrum is shown.
    if (filter_on()) {
        minmax(yrein);
        filtern();
        transform(-1, fout(), fin());
        if (pout) {
            const cdat& in = fin();
            const int64_t len = int64_t(pout->size());
            for (int64_t k = 0; k < n && off + k < fanz; ++k) {
                const int64_t i = int64_t(lo) + k;
                if (i >= 0 && i < len)
                    (*pout)[std::size_t(i)] = in[std::size_t(off + k)].re / float(fanz);
            }
        }
    }
    show_it();
    return fanz;
}

int32_t Tf_fft::hilbert(pArrsingle pin, pArrsingle pout, int32_t a, int32_t b, float dx_mys)
{
    if (dx_mys == 0 || !pin)
        return 0;
    // hilbert always writes its envelope, so a missing output array is reported and nothing is
    // computed.
    if (!pout) {
        showMessage(QStringLiteral("pout=nil !!!"));
        return 0;
    }
    const int32_t lo = std::min(a, b), hi = std::max(a, b);
    const int64_t n64 = int64_t(hi) - lo;
    if (n64 <= 0)
        return 0;
    const int32_t n = int32_t(std::min<int64_t>(n64, vq_maxindex + 1));
    const o_math m;
    define(m.next2pot(n), dx_mys);
    const int32_t off = std::max(0, (fanz - n) / 2);
    const int64_t len = int64_t(pout->size());
    cdat& in = fin();
    cdat& out = fout();
    // The envelope is the magnitude of the complex inverse divided by fanz, written only to the
    // range's indices that exist in pout.
    auto envelope = [&] {
        for (int64_t k = 0; k < n && off + k < fanz; ++k) {
            const int64_t i = int64_t(lo) + k;
            if (i >= 0 && i < len)
                (*pout)[std::size_t(i)] = cabs(in[std::size_t(off + k)]) / float(fanz);
        }
    };

    load(*pin, lo, n, off);
    if (!transform(1, in, out))
        return 0;
    // Analytic signal: positive frequencies doubled; DC and the Nyquist bin kept once, so a
    // constant has itself as envelope.
    for (int32_t j = 1; j < fanz; ++j) {
        if (j < fanz2) {
            out[std::size_t(j)].re *= 2.0f;
            out[std::size_t(j)].im *= 2.0f;
        } else if (j > fanz2) {
            out[std::size_t(j)] = CZero;
        }
    }
    transform(-1, out, in);
    envelope();

    // With the filter on, the envelope itself is transformed and filtered, so the diagram shows
    // the spectrum of the envelope.
    if (filter_on()) {
        load(*pout, lo, n, off);
        transform(1, in, out);
        spectrum_to_yrein();
        minmax(yrein);
        filtern();
        transform(-1, out, in);
        envelope();
    }
    show_it();
    return fanz;
}

void Tf_fft::show_it()
{
    // Draws only while the window is visible and its diagram has all four channels.
    if (!Visible() || !fr_dia || fr_dia->Scope->Channels.Count() < 4)
        return;
    const int cnt = std::min<int>(fanz2, int(xfft.size()));
    fr_dia->Scope->Channels[0].Data.SetXYData(xfft.data(), yrein.data(), cnt);
    fr_dia->Scope->Channels[1].Data.SetXYData(xfft.data(), yraus.data(), cnt);
    fr_dia->Scope->Channels[3].Data.SetXYData(xfft.data(), filts.data(), cnt);
}

void Tf_fft::evp_zoomvaluechanged(Component*)
{
    // A diagram with too few channels stops everything; without a diagram the weights are still
    // recomputed.
    if (fr_dia && fr_dia->Scope->Channels.Count() < 4)
        return;
    show_filter_curves();
    if (fanz == 0)
        return;
    set_filter();
    // The new weights on the spectrum of the last transform (fout may already hold a filtered
    // copy, so the unfiltered magnitudes in yrein are weighted instead).
    for (int32_t j = 0; j < fanz2; ++j) {
        yraus[std::size_t(j)] = yrein[std::size_t(j)] * std::fabs(filtf[std::size_t(j)]);
        filts[std::size_t(j)] = maxi * filtf[std::size_t(j)];
    }
    show_it();
}
