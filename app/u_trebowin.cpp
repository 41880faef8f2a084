#include "u_trebowin.h"

#include "k_trebo.h"
#include "qx_rtl.h"
#include "vq_file.h"
#include "vq_format.h"

#include <algorithm>
#include <cmath>

using namespace qx;

Ttrebowin* trebowin = nullptr;
std::function<void(unsigned)> trebowin_timer_interval;
std::function<void(bool)> trebowin_params_enabled;
std::function<void(int)> trebowin_change_it_paramain;

namespace {
const QStringList rt_items = {QStringLiteral("T1 - R1"), QStringLiteral("T1 - R2"), QStringLiteral("T2 - R1"),
                              QStringLiteral("T2 - R2"), QStringLiteral("TEST")};
const QStringList output_items = {QStringLiteral("OFF"), QStringLiteral("5"),  QStringLiteral("10"),
                                  QStringLiteral("15"),  QStringLiteral("20"), QStringLiteral("25"),
                                  QStringLiteral("30")};
const QStringList gain_items = {QStringLiteral("0"),  QStringLiteral("5"),  QStringLiteral("10"),
                                QStringLiteral("15"), QStringLiteral("20"), QStringLiteral("25"),
                                QStringLiteral("30"), QStringLiteral("35")};
constexpr int output2trans[8] = {0, 15, 26, 46, 82, 144, 255, 255};
constexpr int gain2gain[8] = {0, 36, 73, 109, 146, 182, 219, 255};

int rnd(double v) { return int(qx::Round(v)); }
QString item(const QStringList& l, int i) { return i >= 0 && i < l.size() ? l[i] : QString(); }
bool simulating() { return trebo && trebo->Tarr && trebo->Tarr->simul; }
} // namespace

QX_CLASS_IMPL(Ttrebowin_min, Component, [](PropRegistrar<Ttrebowin_min>&) {})

Ttrebowin_min::Ttrebowin_min(Component* owner) : Component(owner)
{
    SetName(QStringLiteral("f_trebo"));
    if (trebo) {
        trebo->hooks = this;
        trebo->ontrebochange = [this](Component*) { update_usb(); };
    }
    para_changing = false;
    para_change();
    show_it();
}

Ttrebowin_min::~Ttrebowin_min()
{
    // The parameter store ends the echoscope's life.
    if (trebo) {
        trebo->hooks = nullptr;
        trebo->ontrebochange = nullptr;
        delete trebo;
        trebo = nullptr;
    }
    if (trebowin == this)
        trebowin = nullptr;
}

void Ttrebowin_min::set_timer(double hz)
{
    ev_timer = std::clamp(hz, 1.0, 1000.0);
    ev_timervaluechanged();
}

void Ttrebowin_min::ev_timervaluechanged()
{
    if (ev_timer != 0 && trebowin_timer_interval)
        trebowin_timer_interval(unsigned(qx::Round(1000.0 / (ev_timer * 5.0))));
}

void Ttrebowin_min::set_scanz(double v)
{
    ev_scanz = std::clamp(double(rnd(v)), 1.0, 4.0);
    set_prfsoll(ev_prfsoll);
}

void Ttrebowin_min::set_trigger(int i)
{
    rg_trigger = std::clamp(i, 0, 1);
    para_change();
}

void Ttrebowin_min::set_schalter(int i)
{
    rg_Schalter = std::clamp(i, 0, 1);
    para_change();
}

void Ttrebowin_min::set_sc(int slot, int index)
{
    if (slot < 1 || slot > 4)
        return;
    rg_sc[slot] = std::clamp(index, 0, 3);
    para_change();
}

void Ttrebowin_min::set_samplerate(int i)
{
    rg_samplerate = std::clamp(i, 0, 3);
    para_change();
}

void Ttrebowin_min::set_delay(double v)
{
    ev_delay = std::clamp(v, -1.0, 500.0);
    para_change();
}

void Ttrebowin_min::set_danz(double v)
{
    ev_danz = std::clamp(double(rnd(v)), 32.0, 1600000.0);
    para_change();
}

void Ttrebowin_min::set_average(double v)
{
    ev_average = std::clamp(double(rnd(v)), 1.0, std::max(1.0, ev_average_max));
    if (!trebo)
        return;
    trebo->Tarr->average_anz = rnd(ev_average);
    if (trebo->Tarr->init_zeile1(&paraset, &trebo->Tarr->average_zeile))
        para_change();
}

void Ttrebowin_min::set_prfsoll(double v)
{
    ev_prfsoll = std::clamp(v, 10.0, 60000.0);
    ev_prt = std::clamp(1000000.0 / (ev_prfsoll * ev_scanz), 100.0, 60000.0);
    para_change();
}

void Ttrebowin_min::set_rawsave(bool b)
{
    cb_rawsave = b;
    if (!trebo)
        return;
    trebo->Tarr->rawsave = b;
    if (!b) {
        trebo->Tarr->fraw->fclose();
        trebo->Tarr->fraw2->fclose();
    }
}

void Ttrebowin_min::set_usb_ids(const QString& a, const QString& b)
{
    e_usbini1 = a;
    e_usbini2 = b;
}

void Ttrebowin_min::set_usb(bool down)
{
    bsw_usb = down;
    if (!trebo)
        return;
    if (down) {
        trebo->init(e_usbini1.toStdString(), e_usbini2.toStdString());
        trebo->open_usb();
    } else {
        trebo->close_usb();
    }
    update_usb();
}

void Ttrebowin_min::update_usb()
{
    if (!trebo)
        return;
    QString t;
    if (trebo->are_open) {
        t = QStringLiteral("ADC-Version: ") + QString::fromStdString(trebo->adcversionstr) + QLatin1Char('\r') +
            QStringLiteral("T/R-Version: ") + QString::fromStdString(trebo->trversionstr);
    } else {
        t = QString::fromStdString(TTrebo::errstr(trebo->err()));
    }
    bsw_usb = trebo->are_open;
    l_adcinfo = t;
    if (ontrebochange)
        ontrebochange(this);
}

QString Ttrebowin_min::rt_text() const { return item(rt_items, rg_rt); }
QString Ttrebowin_min::output_text() const { return item(output_items, rg_output); }
QString Ttrebowin_min::gain_text() const { return item(gain_items, rg_gain); }

void Ttrebowin_min::set_outgain()
{
    if (rg_Schalter == 0)
        return;
    if (rg_output >= 0 && rg_output < 8)
        ev_trans = output2trans[rg_output];
    if (rg_gain >= 0 && rg_gain < 8)
        ev_gain = gain2gain[rg_gain];
}

void Ttrebowin_min::form2sync(p_paraset p)
{
    if (simulating())
        return;
    if (rg_Schalter == 1)
        rg_rtn[1] = rg_rt;
    else
        rg_rt = rg_rtn[1];
    auto& s = p->syncpara;
    s.schalterset = uint8_t(rg_Schalter);
    s.setrefresh = uint8_t(rg_syncrefresh);
    set_outgain();
    s.rt = uint8_t(rg_rt);
    s.gain = uint8_t(255 - rnd(ev_gain));
    s.trans = uint8_t(255 - rnd(ev_trans));
    s.igain = uint8_t(rg_gain);
    s.itrans = uint8_t(rg_output);
    s.filter1 = uint8_t(rnd(ev_Filter1));
    s.filter2 = uint8_t(rnd(ev_Filter2));
    s.prt = uint16_t(std::min(32767, rnd(ev_prt)));
    s.danz = uint16_t(std::min(16383, rnd(ev_danz)));
    s.trig_delay = uint16_t(std::min(32767, std::max(0, rnd(ev_delay))));
    s.samplerate = uint8_t(rg_samplerate);
    s.adc = uint8_t(rg_adcset);
    s.triggerset = uint8_t(rg_trigger);
    s.sc_anz = uint8_t(rnd(ev_scanz));
    for (int i = 1; i <= 4; ++i) {
        s.sc_cha[i] = uint8_t(rg_sc[i] + 1);
        s.sc_rt[i] = uint8_t(rg_rtn[i]);
    }
    s.channel = s.sc_cha[1];
    ev_prf = 1000000.0 / ev_prt;
    ev_spl = std::trunc(ev_prf * ev_spldauer / std::max(1.0, ev_scanz) - 0.5) + 1;
    p->headarr.spl = float(ev_spl);
}

void Ttrebowin_min::sync2form(p_paraset p)
{
    if (para_changing)
        return;
    para_changing = true;
    const auto& s = p->syncpara;
    rg_Schalter = s.schalterset;
    rg_syncrefresh = s.setrefresh;
    rg_rt = s.rt;
    rg_gain = s.igain;
    rg_output = s.itrans;
    rg_adcset = s.adc;
    rg_trigger = s.triggerset;
    rg_samplerate = std::min<int>(s.samplerate, 3);
    ev_gain = 255 - s.gain;
    ev_trans = 255 - s.trans;
    ev_Filter1 = s.filter1;
    ev_Filter2 = s.filter2;
    ev_prt = std::clamp<double>(s.prt, 100, 60000);
    ev_danz = std::clamp<double>(s.danz, 32, 1600000);
    ev_delay = std::clamp<double>(s.trig_delay, -1, 500);
    ev_scanz = std::clamp<double>(s.sc_anz, 1, 4);
    for (int i = 1; i <= 4; ++i) {
        rg_sc[i] = std::clamp(int(s.sc_cha[i]) - 1, 0, 3);
        rg_rtn[i] = s.sc_rt[i];
    }
    if (rg_Schalter == 1) {
        rg_rtn[1] = rg_rt;
        for (int i = 2; i <= 4; ++i)
            if (rg_sc[i] == 2)
                rg_rtn[i] = rg_rtn[1];
    } else {
        rg_rt = rg_rtn[1];
    }
    // A header that claims no slot would make the ring length divide by zero.
    const double nslots = std::max(1.0, double(s.sc_anz));
    if (simulating())
        ev_spldauer = nslots * p->headarr.spl * s.prt / 1000000.0;
    ev_prf = 1000000.0 / ev_prt;
    ev_spl = std::trunc(ev_prf * ev_spldauer / nslots - 0.5) + 1;
    p->headarr.spl = float(ev_spl);
    para_changing = false;
}

int32_t Ttrebowin_min::set_syncpara()
{
    if (para_changing)
        return 0;
    para_changing = true;
    r_paraset old = paraset;
    form2sync(&paraset);
    if (trebo)
        trebo->Tarr->para2byte(true, &bytepara, &paraset.syncpara);
    para_changing = false;
    sync2form(&paraset);
    show_it();
    int32_t cls = 0;
    if (trebo) {
        cls = trebo->Tarr->check_paraset(&old, &paraset, trebo->Tarr->simul);
        trebo->Tarr->para2head(&paraset);
    }
    last_paraset.headarr = paraset.headarr;
    last_paraset.rzeile.headrow = paraset.rzeile.headrow;
    last_paraset.syncpara = paraset.syncpara;
    return cls;
}

void Ttrebowin_min::para_change()
{
    if (para_changing)
        return;
    ev_average_max = ev_spl;
    const int32_t cls = set_syncpara();
    if ((cls == 2 || cls == 3) && trebo && trebo->running())
        bp_measure = trebo->restart_adc(uint8_t(rg_typ));
}

void Ttrebowin_min::show_it()
{
    if (!trebo)
        return;
    trebo->set_inverted(cb_invert ? -1 : 1);
    trebo->Tarr->simrepeat = cb_repeatsimul;
    trebo->Tarr->rawsave = cb_rawsave;
    trebo->Tarr->autoname = cb_autoname;
}

bool Ttrebowin_min::Start_ADC()
{
    if (trebowin_params_enabled)
        trebowin_params_enabled(false);
    set_syncpara();
    if (!trebo)
        return false;
    bool result = trebo->start_adc(uint8_t(rg_typ));
    if (result && trebo->Tarr->simul) {
        if (!trebo->Tarr->init_arr1(&paraset))
            return false;
        trebo->Tarr->head2para(&paraset);
        sync2form(&paraset);
        trebo->Tarr->para2head(&paraset);
        last_paraset.headarr = paraset.headarr;
        last_paraset.rzeile.headrow = paraset.rzeile.headrow;
    }
    return result;
}

void Ttrebowin_min::Stop_ADC()
{
    if (trebo)
        rg_typ = std::abs(int(trebo->stop_adc()));
    if (trebowin_params_enabled)
        trebowin_params_enabled(true);
}

void Ttrebowin_min::show_ss()
{
    const float ss = paraset.rzeile.headrow.ss;
    sv_ss1 = QStringLiteral("digit: ") + vq::FloatToStrF(ss, vq::ffFixed, 4, 0);
    sv_ss2 = QStringLiteral("V    : ") + vq::FloatToStrF(ss * 1.96, vq::ffFixed, 4, 1);
}

void Ttrebowin_min::get_info()
{
    if (!trebo)
        return;
    const int32_t cls = trebo->get_infos();
    show_ss();
    const auto& r = paraset.rzeile.headrow;
    if (cls == 1) {
        rg_trigger = rnd(paraset.headarr.triggerset);
        rg_rt = rnd(r.rt);
        rg_gain = rnd(r.igain);
        rg_output = rnd(r.ioutput);
        rg_sk1 = rnd(paraset.headarr.sk1);
        rg_sk2 = rnd(paraset.headarr.sk2);
    } else if (cls == 2 || cls == 3) {
        para_changing = true;
        rg_rt = rnd(r.rt);
        rg_gain = rnd(r.igain);
        rg_output = rnd(r.ioutput);
        if (cls == 3)
            rg_trigger = rnd(paraset.headarr.triggerset);
        set_outgain();
        para_changing = false;
        para_change();
        if (trebowin_change_it_paramain)
            trebowin_change_it_paramain(1);
    }
    if (cls >= 1 && cls <= 3) {
        lastinfochange = cls;
        if (oninfochange)
            oninfochange(this);
        lastinfochange = 0;
    }
}

bool Ttrebowin_min::get_mcinfo()
{
    if (!trebo)
        return false;
    const bool ok = trebo->get_MCinfos();
    trebo->Tarr->head2para(&paraset);
    sync2form(&paraset);
    rg_sk1 = rnd(paraset.headarr.sk1);
    rg_sk2 = rnd(paraset.headarr.sk2);
    show_ss();
    if (oninfochange)
        oninfochange(this);
    para_change();
    return ok;
}
