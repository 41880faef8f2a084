/*
 * Ttrebowin couples the device window Tf_trebo to the rest of the program. It forwards reads and
 * writes of the window's controls, and passes its requests on to the main, definition and FFT
 * windows, each only when that window exists. install_trebo_dia_factory gives the device window
 * trebo_dia objects. These record title, axes, size limit, refresh and channel visibility until
 * their line-diagram frame exists, and apply them when it is made. The window's three frames are
 * made together: at once when a colour scheme file exists, otherwise when the window first shows
 * or when data first arrive. init_scan_ring sizes the device's ring by lending paraset a line
 * count.
 */
#include "u_trebowin.h"

#include "k_trebo.h"
#include "trebo_arr.h"

#include "u_firstshow.h"
#include "u_messen.h"
#include "uf_def.h"
#include "uf_fft.h"
#include "uf_main.h"
#include "ufr_dia.h"
#include "vqtools.h"

#include <QFileInfo>

#include <algorithm>
#include <map>
#include <optional>

Tct_values trebowin_ct;

using namespace qx;

// Reset to null by the destructor of the object it points at.
Ttrebowin* trebowin = nullptr;

namespace {
// Empty text when nothing is selected or the index lies outside the items.
QString item(const vq::Trg* r)
{
    const int i = r->ItemIndex();
    return i >= 0 && i < r->Items().size() ? r->Items()[i] : QString();
}

void set_index(vq::Trg* r, int i)
{
    // An index that is already set is not written again.
    if (r->ItemIndex() != i)
        r->SetItemIndex(i);
}

// Writes a value field; its change handler runs only when the value changes.
void set_ev(vq::Tev* e, double v) { e->setvalue(v); }

// A diagnostic scope of the device window: the program's line-diagram frame. The frame is
// made when the window first shows, or when data first reach it; what was set before (title
// and axes, size limit, refresh, channels shown) is applied to it then.
class trebo_dia final : public Tf_trebo_dia {
public:
    trebo_dia(Tf_trebo& w, QWidget* parent, int nr) : w_(w), parent_(parent), nr_(nr) {}
    Control* control() override { return f_; }
    bool made() const { return f_ != nullptr; }
    // Making is done once; after that, each setter writes straight to the frame.
    void make()
    {
        if (f_)
            return;
        f_ = new Tfr_dia(&w_, parent_);
        f_->SetName(QStringLiteral("fr_dia") + QString::number(nr_));
        if (setup_)
            apply_setup();
        if (size_limit_)
            f_->Scope->SizeLimit = *size_limit_;
        if (refresh_)
            f_->Scope->RefreshInterval = *refresh_;
        // Now that f_ is set, each recorded channel state goes to the frame with its range
        // checked.
        for (const auto& [ch, visible] : visible_)
            set_channel_visible(ch, visible);
    }
    void setup(const QString& title, const QString& ylabel, const QString& xlabel, bool yauto) override
    {
        // oldzoomversion is taken at the time of this call, not when the frame is made later.
        setup_ = Setup{title, ylabel, xlabel, yauto, oldzoomversion};
        if (f_)
            apply_setup();
    }
    void clear_channels() override
    {
        if (!f_)
            return; // nothing drawn yet
        for (int i = 0; i < f_->Scope->Channels.Count(); ++i)
            f_->Scope->Channels[i].Data.Clear();
    }
    void set_data(int ch, const float* x, const float* y, int n) override
    {
        // The first data make this frame and its siblings.
        make_frames();
        if (ch < 0 || ch >= f_->Scope->Channels.Count() || !y || n < 0)
            return;
        if (x) {
            f_->Scope->Channels[ch].Data.SetXYData(x, y, n);
            return;
        }
        // Without x the samples are drawn against their indices: for n=3, x is 0, 1, 2. The buffer
        // is kept and reused between calls.
        index_.resize(size_t(n));
        for (int i = 0; i < n; ++i)
            index_[size_t(i)] = float(i);
        f_->Scope->Channels[ch].Data.SetXYData(index_.data(), y, n);
    }
    void set_channel_visible(int ch, bool visible) override
    {
        if (!f_) {
            // Before the frame exists, only the last state per channel is kept, and its range is
            // not checked yet.
            visible_[ch] = visible;
            return;
        }
        if (ch >= 0 && ch < f_->Scope->Channels.Count())
            f_->Scope->Channels[ch].Visible = visible;
    }
    void redraw() override
    {
        if (f_)
            f_->Scope->Redraw();
    }
    void set_size_limit(int n) override
    {
        size_limit_ = n;
        if (f_)
            f_->Scope->SizeLimit = n;
    }
    void set_refresh_interval(int ms) override
    {
        refresh_ = ms;
        if (f_)
            f_->Scope->RefreshInterval = ms;
    }

    // The window's three frames, made together and laid out as the window lays them out.
    void make_frames()
    {
        if (f_)
            return;
        trebo_dia* d[3] = {};
        for (int k = 0; k < 3; ++k) {
            Tf_trebo_dia* p = (k == 0 ? w_.fr_dia1 : k == 1 ? w_.fr_dia2 : w_.fr_dia3).get();
            // A frame slot that is empty or holds another Tf_trebo_dia type is skipped; this
            // object is used directly.
            d[k] = p == this ? this : dynamic_cast<trebo_dia*>(p);
            if (d[k])
                d[k]->make();
        }
        // Frames 2 and 3 are aligned to the bottom; frame 1 keeps its own alignment.
        for (int k = 1; k < 3; ++k)
            if (d[k])
                d[k]->f_->SetAlign(alBottom);
        // Once the frames exist, the window's own dia2 checkbox and resize handlers arrange them.
        w_.cb_dia2Click();
        w_.FP_diaResize();
    }

private:
    struct Setup {
        QString title, ylabel, xlabel;
        bool yauto = false;
        bool oldversion = false;
    };
    void apply_setup()
    {
        f_->setoldversion(setup_->oldversion);
        f_->Init();
        TSLScope& s = *f_->Scope;
        s.Title.Text = setup_->title;
        s.YAxis.AxisLabel.Text = setup_->ylabel;
        s.XAxis.AxisLabel.Text = setup_->xlabel;
        s.YAxis.AutoScaling.Enabled = setup_->yauto;
        // Channels 1 and 2 are drawn as points of size 1, and channels 1 to 4 are named by their
        // number.
        for (int ch : {1, 2}) {
            s.Channels[ch].Points.Visible = true;
            s.Channels[ch].Points.Size = 1;
        }
        for (int ch = 1; ch <= 4; ++ch)
            s.Channels[ch].Name = QString::number(ch);
    }

    Tf_trebo& w_;
    QWidget* parent_;
    int nr_;
    Tfr_dia* f_ = nullptr;
    std::optional<Setup> setup_;
    std::optional<int> size_limit_, refresh_;
    std::map<int, bool> visible_;
    std::vector<float> index_;
};

} // namespace

void install_trebo_dia_factory()
{
    Tf_trebo::dia_factory = [](Tf_trebo& w, QWidget* parent, int nr) -> std::unique_ptr<Tf_trebo_dia> {
        auto d = std::make_unique<trebo_dia>(w, parent, nr);
        // A colour scheme reaches the frames with the window's own, at the start.
        const QString scheme = f_def ? f_def->conf_path + xml_colors : QString();
        // With a colour scheme file each frame is made at once. Otherwise frame 1 hooks the
        // window's first show and makes all three frames then; frames 2 and 3 wait for that or for
        // data.
        if (!scheme.isEmpty() && QFileInfo::exists(scheme))
            d->make();
        else if (nr == 1)
            FirstShow::on(w.qwidget(), [first = d.get()] { first->make_frames(); });
        return d;
    };
}

Ttrebowin::Ttrebowin(Tf_trebo* w) : win(w) { win->host = this; }

Ttrebowin::~Ttrebowin()
{
    // The window's host is cleared only while it still points here, so a host set later stays
    // hooked.
    if (win && win->host == this)
        win->host = nullptr;
    if (trebowin == this)
        trebowin = nullptr;
}

double Ttrebowin::timer() const { return win->ev_timer->value(); }
void Ttrebowin::set_timer(double hz)
{
    // set_ev's handler runs only on a change, so an equal value calls the handler directly; the
    // new rate then takes effect either way.
    if (win->ev_timer->value() != hz)
        set_ev(win->ev_timer, hz);
    else
        win->ev_timervaluechanged();
}
void Ttrebowin::ev_timervaluechanged() { win->ev_timervaluechanged(); }
void Ttrebowin::set_dz_show(float us) { win->dz_show = us; }
bool Ttrebowin::bufleer() const { return win->cb_bufleer->Checked(); }
void Ttrebowin::release_measure() { win->bp_measure->set_checked(false); }
double Ttrebowin::scanz() const { return win->ev_scanz->value(); }
void Ttrebowin::set_scanz(double v) { set_ev(win->ev_scanz, v); }
int Ttrebowin::typ() const { return win->rg_typ->ItemIndex(); }
void Ttrebowin::set_typ(int i) { set_index(win->rg_typ, i); }
int Ttrebowin::trigger() const { return win->rg_trigger->ItemIndex(); }
void Ttrebowin::set_trigger(int i) { set_index(win->rg_trigger, i); }
void Ttrebowin::set_schalter(int i) { set_index(win->rg_Schalter, i); }
void Ttrebowin::set_sc(int slot, int index)
{
    vq::Trg* r[5] = {nullptr, win->rg_sc1, win->rg_sc2, win->rg_sc3, win->rg_sc4};
    // Slot 0 of the table is unused; any slot outside 1 to 4 changes nothing.
    if (slot >= 1 && slot <= 4)
        set_index(r[slot], index);
}
// No selection (-1) reads as index 0.
int Ttrebowin::samplerate() const { return std::max(0, win->rg_samplerate->ItemIndex()); }
void Ttrebowin::set_samplerate(int i) { set_index(win->rg_samplerate, i); }
double Ttrebowin::delay() const { return win->ev_delay->value(); }
void Ttrebowin::set_delay(double v) { set_ev(win->ev_delay, v); }
double Ttrebowin::danz() const { return win->ev_danz->value(); }
void Ttrebowin::set_danz(double v) { set_ev(win->ev_danz, v); }
double Ttrebowin::average() const { return win->ev_average->value(); }
void Ttrebowin::set_average(double v)
{
    // As in set_timer, an equal value still runs the change handler.
    if (win->ev_average->value() != v)
        set_ev(win->ev_average, v);
    else
        win->ev_averagevaluechanged();
}
double Ttrebowin::prf() const { return win->ev_prf->value(); }
void Ttrebowin::set_prfsoll(double v) { set_ev(win->ev_prfsoll, v); }
bool Ttrebowin::rawsave() const { return win->cb_rawsave->Checked(); }
void Ttrebowin::set_rawsave(bool b) { win->cb_rawsave->SetChecked(b); }
void Ttrebowin::set_usb_ids(const QString& a, const QString& b)
{
    win->e_usbini1->setText(a);
    win->e_usbini2->setText(b);
}
bool Ttrebowin::usb_down() const { return win->bsw_usb->Down(); }
void Ttrebowin::set_usb(bool down)
{
    win->bsw_usb->SetDown(down);
    // The click handler is called explicitly, so setting the switch from code acts as a click
    // does.
    win->bsw_usbClick();
}
QString Ttrebowin::adcinfo() const { return win->l_adcinfo->Caption(); }
int Ttrebowin::rt_index() const { return win->rg_rt->ItemIndex(); }
QString Ttrebowin::rt_text() const { return item(win->rg_rt); }
int Ttrebowin::output_index() const { return win->rg_output->ItemIndex(); }
QString Ttrebowin::output_text() const { return item(win->rg_output); }
QString Ttrebowin::gain_text() const { return item(win->rg_gain); }
int Ttrebowin::sk(int nr) const { return (nr == 1 ? win->rg_sk1 : win->rg_sk2)->ItemIndex(); }
QString Ttrebowin::ss_text(int line) const { return win->sv_ss->gettext(line); }

bool Ttrebowin::para_changing() const { return win->para_changing; }
void Ttrebowin::set_para_changing(bool b) { win->para_changing = b; }
int Ttrebowin::lastinfochange() const { return win->lastinfochange; }
void Ttrebowin::set_oninfochange(TNotifyEvent e) { win->oninfochange = std::move(e); }
void Ttrebowin::set_ontrebochange(TNotifyEvent e) { win->ontrebochange = std::move(e); }

void Ttrebowin::para_change() { win->para_change(); }
bool Ttrebowin::Start_ADC() { return win->Start_ADC(); }
void Ttrebowin::Stop_ADC() { win->Stop_ADC(); }
void Ttrebowin::get_info() { win->get_info(); }
bool Ttrebowin::get_mcinfo() { return win->get_mcinfo(); }
void Ttrebowin::fb_mcinfoClick() { win->fb_mcinfoClick(); }
void Ttrebowin::toggle_visible() { win->SetVisible(!win->Visible()); }

bool Ttrebowin::params_enabled_during_measurement()
{
    // Without an installed hook, parameters stay disabled during measurement.
    return def_modules.paramsenable ? def_modules.paramsenable() : false;
}
void Ttrebowin::set_params_tab_enabled(bool on)
{
    if (f_main)
        f_main->ts_params->SetEnabled(on);
}
void Ttrebowin::set_measure_switch(bool down)
{
    if (f_main)
        f_main->bsw_measure->SetDown(down);
}
void Ttrebowin::change_it_paramain(int was)
{
    if (f_main)
        f_main->change_it_paramain(was);
}
void Ttrebowin::set_main_size(int w, int h)
{
    if (f_main) {
        f_main->SetWidth(w);
        f_main->SetHeight(h);
    }
}
void Ttrebowin::show_main()
{
    if (f_main)
        f_main->Show();
}
bool Ttrebowin::measuring() { return f_main && f_main->measuring(); }
void Ttrebowin::starten(uint8_t wie)
{
    if (f_main)
        f_main->starten(wie);
}
int Ttrebowin::scanner_direction() { return f_main ? f_main->rg_direction->ItemIndex() : 0; }
void Ttrebowin::set_messtimer_interval(int ms)
{
    // A negative interval becomes 0.
    if (f_def)
        f_def->messtimer->setInterval(unsigned(std::max(0, ms)));
}
void Ttrebowin::Messen() { ::Messen(); }
void Ttrebowin::fft_filter(float* data, int n, double dx)
{
    if (!f_fft || !data || n <= 0)
        return;
    // The samples are copied into an Arrsingle, filtered with that one array as both input and
    // output, and the first n values are copied back into data.
    Arrsingle a(data, data + n);
    f_fft->fft(&a, &a, 0, n, float(dx));
    std::copy_n(a.begin(), n, data);
}

bool init_scan_ring(int32_t lines)
{
    if (!trebo)
        return false;
    // init_arr1 takes the ring's line count from paraset.headarr.spl. That field is set to lines
    // only for this call; afterwards both paraset and last_paraset get the earlier value back.
    const float spl = paraset.headarr.spl;
    paraset.headarr.spl = float(lines);
    const bool ok = trebo->Tarr->init_arr1(&paraset);
    paraset.headarr.spl = spl;
    last_paraset.headarr.spl = spl;
    return ok;
}
