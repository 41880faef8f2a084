// The device parameter window: its design, the parameter store (controls <-> paraset), the
// device information and the link display.
#include "uf_trebo.h"

#include "qx_extctrls.h"

#include <algorithm>
#include <cmath>

#include <QFile>
#include <QFileInfo>
#include <QStyle>

#include "device_log.h"
#include "k_trebo.h"
#include "qx_dialogs.h"
#include "qx_rtl.h"
#include "vq_file.h"
#include "vq_format.h"
#include "vqtools.h"

using namespace qx;
using namespace vq;

// Default simulation file names, one per mode. sim_view_init replaces one with the path held in
// its view when that file exists, and sv_simClick replaces it with a chosen file. sv_simClick's
// index 0..3 selects the A, B, M and CT entry in this order.
QString simdat_amode = QStringLiteral("simamode.qarr");
QString simdat_bmode = QStringLiteral("simbmode.qarr");
QString simdat_mmode = QStringLiteral("simmmode.qarr");
QString simdat_ctmode = QStringLiteral("simctmode.qarr");

// Only the first window constructed registers itself here, and the destructor clears it only when
// it points at that window, so a second window never takes over or clears the first one's entry.
Tf_trebo* f_trebo = nullptr;

// Called once for each of the three diagrams while the design is built. When it is empty or
// returns null, that diagram becomes a NoDia.
std::function<std::unique_ptr<Tf_trebo_dia>(Tf_trebo&, QWidget*, int)> Tf_trebo::dia_factory;

// Registers the two event members under these names. get_info and get_mcinfo fire oninfochange,
// and update_usb fires ontrebochange.
QX_CLASS_IMPL(Tf_trebo, TFautoform, [](PropRegistrar<Tf_trebo>& r) {
    r.event("oninfochange", &Tf_trebo::oninfochange);
    r.event("ontrebochange", &Tf_trebo::ontrebochange);
})

namespace {

// A function-local static: it is created on the first call and is shared by every window that has
// no host of its own.
Tf_trebo_host& default_host()
{
    static Tf_trebo_host h;
    return h;
}

// A group with nothing selected reports -1, and this turns it into 0, so an empty group is read as
// its first item.
int idx(const TRadioGroup* rg) { return std::max(0, rg->ItemIndex()); }

// Rounds and clamps into a byte, e.g. 300.4 gives 255 and -3 gives 0.
uint8_t u8(double v) { return static_cast<uint8_t>(qx::RoundClamp(v, 0, 255)); }

// Clamps to -1..1000 before the value is used as an item index; -1 is the value ItemIndex itself
// reports for no selection.
int rnd_index(double v) { return static_cast<int>(qx::RoundClamp(v, -1, 1000)); }

// Knob-mode tables: output and gain index -> transmitter and gain field.
constexpr int kOutTrans[8] = {0, 15, 26, 46, 82, 144, 255, 255};
// Indexed by the selected item of rg_output and rg_gain. For example, gain item 2 ("10" dB) writes
// 73 into ev_gain, and output item 3 ("15" dB) writes 46 into ev_trans. rg_output has only seven
// items, so its last table entry is never reached from it.
constexpr int kGainGain[8] = {0, 36, 73, 109, 146, 182, 219, 255};

// Spl from PRF, ring duration and slot count; a slot count of 0 counts as 1.
double spl_of(double prf, double dauer, int sc_anz)
{
    // Rounds prf*dauer/slots to the nearest integer, with halves going up, and never goes below 1
    // for values under 1.5. Example: 10000 Hz, 1 s, 3 slots gives 3333.33; 3333.33-0.5 = 3332.83,
    // truncated to 3332, plus 1 is 3333. With 2 slots it gives 5000.
    return double(qx::Trunc(prf * dauer / std::max(1, sc_anz) - 0.5) + 1);
}

// Layout helpers: every control of the window is owned by the window (the settings walk finds
// it) and stacked top-down in its panel.
template <class T> T* make(Component* owner, QWidget* parent, const char* name, int height = -1)
{
    // Built with the window as owner, and it takes its name from the string, so the settings walk
    // finds it by that name. The default height of -1 keeps the control's own height.
    auto* c = new T(owner, parent);
    c->SetName(QString::fromLatin1(name));
    c->SetAlign(alTop);
    if (height > 0)
        c->SetHeight(height);
    return c;
}

// Collapsible and auto-sized, so the panel's height follows the controls stacked in it.
Tcp* panel(Component* owner, QWidget* parent, const char* name, const QString& caption)
{
    auto* p = make<Tcp>(owner, parent, name);
    p->Setheadercaption(caption);
    p->setCollapseenabled(true);
    p->SetAutoSize(true);
    return p;
}

// A column of panels that scrolls in a low window: its scroll bar, when shown, widens the column,
// so its panels keep their width.
TScrollBox* column(Component* owner, QWidget* parent, const char* name, int width)
{
    // The handler always starts from the base width, so showing and hiding the bar repeatedly
    // never adds up. If the style reports 16 for the bar, a 170-wide column becomes 186, and 170
    // again once the bar is gone.
    auto* box = new TScrollBox(owner, parent);
    box->SetName(QString::fromLatin1(name));
    box->SetAlign(alLeft);
    box->SetWidth(width);
    box->OnScrollBarChange = [box, width](Component*) {
        const int bar = box->ScrollBarShown() ? box->qwidget()->style()->pixelMetric(QStyle::PM_ScrollBarExtent) : 0;
        box->SetWidth(width + bar);
    };
    return box;
}

// The indexed setters take the lower bound, upper bound, step and decimal count; para_change later
// uses setsingle(1, …) the same way to move ev_average's upper bound. A hint is attached and shown
// only when it is given.
Tev* ev(Component* owner, QWidget* parent, const char* name, const QString& caption, double def, double lo, double hi,
        double step = 1, int decimals = 0, const QString& hint = QString())
{
    auto* e = make<Tev>(owner, parent, name);
    e->settext(caption);
    e->setsingle(0, lo);
    e->setsingle(1, hi);
    e->setsingle(2, step);
    e->setinteger(3, decimals);
    e->setvalue(def);
    if (!hint.isEmpty()) {
        e->SetHint(hint);
        e->SetShowHint(true);
    }
    return e;
}

// rows is the item count divided by columns, rounded up, and it sets the height. For example, 11
// probe items in 4 columns give 3 rows, so 22+17*3 = 73. columns must be at least 1.
Trg* rg(Component* owner, QWidget* parent, const char* name, const QString& caption, const QStringList& items, int def,
        int columns = 1)
{
    const int rows = (int(items.size()) + columns - 1) / columns;
    auto* g = make<Trg>(owner, parent, name, 22 + 17 * rows);
    g->SetCaption(caption);
    g->SetColumns(columns);
    g->SetItems(items);
    g->SetItemIndex(def);
    return g;
}

Tsv* sv(Component* owner, QWidget* parent, const char* name, const QString& l0, const QString& l1 = QString(),
        const QString& l2 = QString())
{
    auto* s = make<Tsv>(owner, parent, name, 48);
    s->setbool(2, false); // lines stacked
    s->settext(0, l0);
    s->settext(1, l1);
    s->settext(2, l2);
    return s;
}

// Fixed 19-pixel row; as in ev, the hint is shown only when it is given.
Tcb* cb(Component* owner, QWidget* parent, const char* name, const QString& caption, bool def,
        const QString& hint = QString())
{
    auto* c = make<Tcb>(owner, parent, name, 19);
    c->SetCaption(caption);
    c->SetChecked(def);
    if (!hint.isEmpty()) {
        c->SetHint(hint);
        c->SetShowHint(true);
    }
    return c;
}

Tfbutton* button(Component* owner, QWidget* parent, const char* name, const QString& caption)
{
    auto* b = make<Tfbutton>(owner, parent, name, 25);
    b->SetCaption(caption);
    return b;
}

// The null diagram used when the application supplies none.
class NoDia : public Tf_trebo_dia {
public:
    // control() returns null, so the bottom alignment loop skips it, and every other call does
    // nothing. The window can therefore call fr_dia1..3 without null checks.
    Control* control() override { return nullptr; }
    void setup(const QString&, const QString&, const QString&, bool) override {}
    void clear_channels() override {}
    void set_data(int, const float*, const float*, int) override {}
    void set_channel_visible(int, bool) override {}
    void redraw() override {}
    void set_size_limit(int) override {}
    void set_refresh_interval(int) override {}
};

} // namespace

// Builds the whole design at construction. Handlers set up here can already fire while the
// settings load, which is why para_changing is raised first; FormCreate lowers it.
Tf_trebo::Tf_trebo(Component* AOwner) : TFautoform(AOwner)
{
    SetName(QStringLiteral("f_trebo"));
    SetCaption(QStringLiteral("parameter"));
    SetBounds(10, 10, 1180, 860);
    // Change events fired while the settings load are held back; init applies the loaded set.
    para_changing = true;
    build_design();
    if (!f_trebo)
        f_trebo = this;
}

Tf_trebo::~Tf_trebo()
{
    if (f_trebo == this)
        f_trebo = nullptr;
}

// Without an assigned host, every host call goes to the shared default host.
Tf_trebo_host& Tf_trebo::h() { return host ? *host : default_host(); }

// Controls stack in the order they are made here, within each panel and column. Moving a
// make/ev/rg call moves that control on the screen.
void Tf_trebo::build_design()
{
    QWidget* w = qwidget();
    Component* o = this;

    // Left column: buttons and loop diagnostics, USB link.
    auto* p_left = column(o, w, "p_left", 170);
    QWidget* L = p_left->qwidget();
    b_close = button(o, L, "b_close", QStringLiteral("close"));
    b_mcreset = button(o, L, "b_mcreset", QStringLiteral("MC reset"));
    sv_avg = sv(o, L, "sv_avg", QStringLiteral("avg"));
    sv_erranz = sv(o, L, "sv_erranz", QStringLiteral("err anzahl"));
    sv_atimefreq = sv(o, L, "sv_atimefreq", QStringLiteral("time freq"));
    sv_queanz = sv(o, L, "sv_queanz", QStringLiteral("queue anzahl"));
    sv_anzin = sv(o, L, "sv_anzin", QStringLiteral("anzin"));
    sv_buffer = sv(o, L, "sv_buffer", QStringLiteral("queue buffer"));
    sv_time_anz = sv(o, L, "sv_time_anz", QStringLiteral("time anz"));
    // Same hint as raw save and double shot.
    cb_fft = cb(o, L, "cb_fft", QStringLiteral("fft"), false, QStringLiteral("speichert nach rawdat !!!"));
    cp_usb = panel(o, L, "cp_usb", QStringLiteral("USB"));
    QWidget* U = cp_usb->qwidget();
    l_adcinfo = make<TLabel>(o, U, "l_adcinfo", 70);
    l_adcinfo->SetWordWrap(true);
    l_usbini1 = make<TLabel>(o, U, "l_usbini1", 15);
    l_usbini1->SetCaption(QStringLiteral("inistring 1"));
    e_usbini1 = make<Ted>(o, U, "e_usbini1", 21);
    e_usbini1->SetText(QStringLiteral("RORERU"));
    l_usbini2 = make<TLabel>(o, U, "l_usbini2", 15);
    l_usbini2->SetCaption(QStringLiteral("inistring 2"));
    e_usbini2 = make<Ted>(o, U, "e_usbini2", 21);
    e_usbini2->SetText(QStringLiteral("VURUVO"));
    l_usbini1->SetFocusControl(e_usbini1);
    l_usbini2->SetFocusControl(e_usbini2);
    sv_usbadc_ini = sv(o, U, "sv_usbadc_ini", QStringLiteral("usb ini strings"), QStringLiteral("RORERU"),
                       QStringLiteral("VURUVO"));
    sv_usbadc_ini->SetVisible(false);
    bsw_usb = button(o, U, "bsw_usb", QStringLiteral("USB open"));
    // A toggle that may also be up. bsw_usbClick reads Down() to decide between open and close.
    bsw_usb->SetGroupIndex(1);
    bsw_usb->SetAllowAllUp(true);
    bp_measure = make<Tbp>(o, L, "bp_measure", 30);
    bp_measure->SetCaption(QStringLiteral("measure"));
    bp_measure->freg_read = aus;
    fb_mcinfo = button(o, L, "fb_mcinfo", QStringLiteral("MC info"));
    fb_mcinfo->set_reg_read(aus);

    // Middle column: the parameters.
    auto* p_mid = column(o, w, "p_mid", 330);
    QWidget* M = p_mid->qwidget();
    cp_param1 = panel(o, M, "cp_param1", QStringLiteral("params1"));
    QWidget* P1 = cp_param1->qwidget();
    rg_Schalter =
        rg(o, P1, "rg_Schalter", QStringLiteral("Schalter"), {QStringLiteral("PC"), QStringLiteral("Schalter")}, 1, 2);
    rg_Schalter->freg_read = aus;
    rg_trigger =
        rg(o, P1, "rg_trigger", QStringLiteral("Trigger"), {QStringLiteral("intern"), QStringLiteral("extern")}, 0, 2);
    // Starts with no selection; show_mc selects the item that matches the echoscope's status. It
    // is disabled because it only displays that status.
    rg_MCstatus =
        rg(o, P1, "rg_MCstatus", QStringLiteral("MCstatus"),
           {QStringLiteral("none"), QStringLiteral("loop"), QStringLiteral("sync"), QStringLiteral("async")}, -1, 4);
    rg_MCstatus->SetEnabled(false);
    // Item 2 (async) enables double shot and makes rg_typClick disable the four slot T-R groups.
    // The index is also handed to restart_adc.
    rg_typ = rg(o, P1, "rg_typ", QStringLiteral("typ"),
                {QStringLiteral("simul"), QStringLiteral("sync "), QStringLiteral("async")}, 1, 3);
    rg_syncrefresh = rg(o, P1, "rg_syncrefresh", QStringLiteral("SYNC-refresh  (sk,ss,triggerset) "),
                        {QStringLiteral("aus"), QStringLiteral("an")}, 1, 2);
    cb_double =
        cb(o, P1, "cb_double", QStringLiteral("async double shot"), false, QStringLiteral("speichert nach rawdat !!!"));
    ev_paratout = ev(o, P1, "ev_paratout", QStringLiteral("para tout"), 200, 1, 500, 1, 0);

    cp_param2 = panel(o, M, "cp_param2", QStringLiteral("params2"));
    QWidget* P2 = cp_param2->qwidget();
    // PRT in µs. form2sync and sync2form derive ev_prf from it as 1,000,000/PRT, so 10000 µs shows
    // 100 Hz.
    ev_prt = ev(o, P2, "ev_prt", QStringLiteral("PRT [µs]"), 10000, 100, 60000, 100, 0,
                QStringLiteral("Pulse Repetition Time"));
    ev_trans = ev(o, P2, "ev_trans", QStringLiteral("transmitter"), 35, 0, 255, 1);
    ev_gain = ev(o, P2, "ev_gain", QStringLiteral("gain"), 50, 0, 255, 1);
    ev_Filter1 = ev(o, P2, "ev_Filter1", QStringLiteral("Filter1"), 20, 0, 255);
    ev_Filter2 = ev(o, P2, "ev_Filter2", QStringLiteral("Filter2"), 20, 0, 255);
    ev_delay =
        ev(o, P2, "ev_delay", QStringLiteral("delay [µs]"), 0, -1, 500, 1, 2, QStringLiteral("start point x-axis"));
    ev_danz = ev(o, P2, "ev_danz", QStringLiteral("data number"), 500, 32, 1600000, 100);
    rg_samplerate = rg(o, P2, "rg_samplerate", QStringLiteral("sample rate  in MHz"),
                       {QStringLiteral("100"), QStringLiteral("50"), QStringLiteral("25"), QStringLiteral("10")}, 3, 4);
    rg_adcset = rg(o, P2, "rg_adcset", QStringLiteral("ADC (EKGs)"),
                   {QStringLiteral("beide aus"), QStringLiteral("Kanal 1 an "), QStringLiteral("Kanal 2 an"),
                    QStringLiteral("beide an")},
                   0, 2);
    // Written from PRT, never read back into the set. It is the PRF input of spl_of.
    ev_prf =
        ev(o, P2, "ev_prf", QStringLiteral("PRF [Hz] ist"), 10000, 10, 60000, 1, 0, QStringLiteral("PRF ist wert"));
    ev_prf->set_bool(false);
    ev_average = ev(o, P2, "ev_average", QStringLiteral("average"), 1, 1, 100);
    // Its change handler sets PRT = 1,000,000/(PRF × slot count). For example, 5000 Hz with 2
    // slots gives 100 µs.
    ev_prfsoll = ev(o, P2, "ev_prfsoll", QStringLiteral("PRF soll [Hz]"), 10000, 10, 60000, 100, 0,
                    QStringLiteral("PRF sollwert "));

    cp_correctreading = panel(o, M, "cp_correctreading", QStringLiteral("data read corrected"));
    QWidget* CR = cp_correctreading->qwidget();
    b_readonemore = button(o, CR, "b_readonemore", QStringLiteral("read one set  more"));
    cb_correctreading = cb(o, CR, "cb_correctreading", QStringLiteral("correct reading"), true);
    ev_latenz_fast = ev(o, CR, "ev_latenz_fast", QStringLiteral("latency fast [ms]"), 2, 0, 255);
    ev_latenz_slow = ev(o, CR, "ev_latenz_slow", QStringLiteral("latency slow [ms]"), 2, 0, 255);

    cp_knobs = panel(o, M, "cp_knobs", QStringLiteral("knobs"));
    QWidget* K = cp_knobs->qwidget();
    // "Kurzer", 1..9 and "offen" make eleven items in three rows of four. The group is filled from
    // the device's head fields sk1 and sk2 in update_mcinfo.
    QStringList probes{QStringLiteral("Kurzer")};
    for (int i = 1; i <= 9; ++i)
        probes << QString::number(i);
    probes << QStringLiteral("offen");
    rg_sk1 = rg(o, K, "rg_sk1", QStringLiteral("SK PROBE 1"), probes, 0, 4);
    rg_sk1->SetEnabled(false);
    rg_sk2 = rg(o, K, "rg_sk2", QStringLiteral("SK  PROBE 2  "), probes, 0, 4);
    rg_sk2->SetEnabled(false);
    sv_ss = sv(o, K, "sv_ss", QStringLiteral("Sende- Spannung"));
    sv_infoid = sv(o, K, "sv_infoid", QStringLiteral("infochangeID"));
    // Item index i selects kOutTrans[i] in set_outgain while the knob mode is on.
    rg_output = rg(o, K, "rg_output", QStringLiteral("OUTPUT in dB"),
                   {QStringLiteral("OFF"), QStringLiteral("5"), QStringLiteral("10"), QStringLiteral("15"),
                    QStringLiteral("20"), QStringLiteral("25"), QStringLiteral("30")},
                   0, 4);
    // 0, 5, …, 35 make eight items, one for each entry of kGainGain.
    QStringList gains;
    for (int i = 0; i <= 35; i += 5)
        gains << QString::number(i);
    rg_gain = rg(o, K, "rg_gain", QStringLiteral("gain in dB"), gains, 0, 4);
    // Mirrors rg_rt1 in both directions depending on rg_Schalter, and is filled from the device
    // row in get_info.
    rg_rt = rg(o, K, "rg_rt", QStringLiteral("Transmitter/ Receiver"),
               {QStringLiteral("T1 - R1"), QStringLiteral("T1 - R2"), QStringLiteral("T2 - R1"),
                QStringLiteral("T2 - R2"), QStringLiteral("TEST")},
               0, 3);
    rg_rt->SetEnabled(false);

    cp_files = panel(o, M, "cp_files", QStringLiteral("files"));
    QWidget* F = cp_files->qwidget();
    sv_rawdat = sv(o, F, "sv_rawdat", QStringLiteral("rawdat:"), QStringLiteral("rawdat.qarr"));
    sv_simamode = sv(o, F, "sv_simamode", QStringLiteral("sim Amode"), QStringLiteral("simamode.qarr"),
                     QStringLiteral("simul.qarr"));
    sv_simbmode = sv(o, F, "sv_simbmode", QStringLiteral("sim Bmode"), QStringLiteral("simbmode.qarr"),
                     QStringLiteral("simul.qarr"));
    sv_simmmode = sv(o, F, "sv_simmmode", QStringLiteral("sim Mmode"), QStringLiteral("simMmode.qarr"),
                     QStringLiteral("simul.qarr"));
    sv_simctmode = sv(o, F, "sv_simctmode", QStringLiteral("simCTmode"), QStringLiteral("simctmode.qarr"),
                      QStringLiteral("simctmode.qarr"));
    b_triggertest = button(o, M, "b_triggertest", QStringLiteral("tiggertest"));
    sv_trig = sv(o, M, "sv_trig", QStringLiteral("gerechnet  soll/ist"));
    sv_trig2 = sv(o, M, "sv_trig2", QStringLiteral("gemessen soll/ist"));
    // The items are in the same order as the size table in rg_mainsizeClick.
    rg_mainsize = rg(o, M, "rg_mainsize", QStringLiteral("fmain window size"),
                     {QStringLiteral("800   x  580"), QStringLiteral("1024 x  748"), QStringLiteral("1280 x  780"),
                      QStringLiteral("1366 x  748"), QStringLiteral("1280 x 1004"), QStringLiteral("1920 x 1060")},
                     0, 2);

    // Right column: the PC's parameters per slot and the data settings.
    auto* p_pc = column(o, w, "p_pc", 250);
    cp_syncpara = panel(o, p_pc->qwidget(), "cp_syncpara", QStringLiteral("PC"));
    QWidget* PC = cp_syncpara->qwidget();
    cp_channels = panel(o, PC, "cp_channels", QStringLiteral("Channels"));
    QWidget* CH = cp_channels->qwidget();
    // Each slot stores its selected item index plus 1 in sc_cha, so NF is 1 and "?" is 4.
    const QStringList codes{QStringLiteral("NF"), QStringLiteral("HF"), QStringLiteral("TGC"), QStringLiteral("?")};
    rg_sc1 = rg(o, CH, "rg_sc1", QStringLiteral("CH 1"), codes, 1, 4);
    rg_sc2 = rg(o, CH, "rg_sc2", QStringLiteral("CH 2"), codes, 2, 4);
    rg_sc3 = rg(o, CH, "rg_sc3", QStringLiteral("CH 3"), codes, 0, 4);
    rg_sc4 = rg(o, CH, "rg_sc4", QStringLiteral("CH4"), codes, 3, 4);
    cp_tr = panel(o, PC, "cp_tr", QStringLiteral("Transmitter/receiver"));
    QWidget* TR = cp_tr->qwidget();
    // Each slot stores its item index directly in sc_rt.
    const QStringList trs{QStringLiteral("1-1"), QStringLiteral("1-2"), QStringLiteral("2-1"), QStringLiteral("2-2"),
                          QStringLiteral("test")};
    rg_rt1 = rg(o, TR, "rg_rt1", QStringLiteral("I: T-R"), trs, 0, 5);
    rg_rt2 = rg(o, TR, "rg_rt2", QStringLiteral("II: T-R"), trs, 0, 5);
    rg_rt3 = rg(o, TR, "rg_rt3", QStringLiteral("III: T-R"), trs, 0, 5);
    rg_rt4 = rg(o, TR, "rg_rt4", QStringLiteral("IV: T-R"), trs, 0, 5);
    cp_data = panel(o, PC, "cp_data", QStringLiteral("data"));
    QWidget* D = cp_data->qwidget();
    // Slot count 1..4. sync2form enables only the first n channel and T-R groups.
    ev_scanz = ev(o, D, "ev_scanz", QStringLiteral("channel anz"), 2, 1, 4);
    // Computed by spl_of on every parameter change. Its value also bounds ev_average and sizes
    // diagrams 2 and 3.
    ev_spl = ev(o, D, "ev_spl", QStringLiteral("spl"), 100, 10, 100000, 100);
    ev_spl->set_bool(false);
    ev_timer =
        ev(o, D, "ev_timer", QStringLiteral("draw freq [Hz]"), 10, 1, 1000, 1, 0, QStringLiteral("only for measure"));
    ev_timer->freg_read = aus;
    cb_invert = cb(o, D, "cb_invert", QStringLiteral("data inverted"), false);
    cb_repeatsimul = cb(o, D, "cb_repeatsimul", QStringLiteral("repeat simulation"), true);
    cb_rawsave = cb(o, D, "cb_rawsave", QStringLiteral("rawsave (NICHT für CT +SF !!!)"), false,
                    QStringLiteral("speichert nach rawdat !!!"));
    cb_bufleer = cb(o, D, "cb_bufleer", QStringLiteral("leere buffer"), true);
    cb_autoname = cb(o, D, "cb_autoname", QStringLiteral("autoname"), false);
    cb_dia2 = cb(o, D, "cb_dia2", QStringLiteral(" dias2"), false);
    ev_spldauer = ev(o, D, "ev_spldauer", QStringLiteral("spl-dauer[sec]"), 1, 1, 100, 1, 4);
    sv_runs = sv(o, D, "sv_runs", QString());
    sv_circle = sv(o, D, "sv_circle", QString());
    b_savecircle = button(o, D, "b_savecircle", QStringLiteral("save circle"));
    b_convert2ascii = button(o, D, "b_convert2ascii", QStringLiteral("convert 2 ASCII"));
    cb_autosavetime = cb(o, D, "cb_autosavetime", QStringLiteral("auto save circle"), false);
    cb_autosavetime->freg_read = aus;
    ev_autosavetime = ev(o, D, "ev_autosavetime", QStringLiteral("auto save time [min]"), 5, 1, 60, 1, 3);
    // Created disabled; FormDestroy disables it again before the echoscope is freed.
    autocircletimer = new TTimer(w);
    autocircletimer->setEnabled(false);

    // The test diagrams with the memo on top.
    FP_dia = new TFlatPanel(o, w);
    FP_dia->SetName(QStringLiteral("FP_dia"));
    FP_dia->SetAlign(alClient);
    cp_memo = make<Tcp>(o, FP_dia->qwidget(), "cp_memo", 120);
    cp_memo->setCollapseenabled(true);
    cp_memo->Setheadercaption(QStringLiteral("memo"));
    Memo = new TMemo(o, cp_memo->qwidget());
    Memo->SetName(QStringLiteral("Memo"));
    Memo->SetAlign(alClient);
    // Diagram numbers 1..3 go to the factory. After this loop, every fr_dia holds an object,
    // either the factory's or a NoDia.
    for (int nr = 1; nr <= 3; ++nr) {
        std::unique_ptr<Tf_trebo_dia> d;
        if (dia_factory)
            d = dia_factory(*this, FP_dia->qwidget(), nr);
        if (!d)
            d = std::make_unique<NoDia>();
        (nr == 1 ? fr_dia1 : nr == 2 ? fr_dia2 : fr_dia3) = std::move(d);
    }
    // Diagram 1 keeps the alignment the factory gave it; a NoDia has no control and is skipped.
    for (auto* d : {fr_dia2.get(), fr_dia3.get()})
        if (Control* c = d->control())
            c->SetAlign(alBottom);

    // ---- handlers ----
    auto pc = [this](Component*) { para_change(); };
    for (Trg* g : {rg_trigger, rg_samplerate, rg_adcset, rg_output, rg_gain, rg_rt, rg_sc1, rg_sc2, rg_sc3, rg_sc4,
                   rg_rt1, rg_rt2, rg_rt3, rg_rt4})
        g->OnClick = pc;
    for (Tev* e : {ev_prt, ev_trans, ev_gain, ev_Filter1, ev_Filter2, ev_delay, ev_danz, ev_spldauer})
        e->valuechanged = pc;
    // rg_syncrefresh shares this handler, so its change also re-applies the set and re-runs
    // panelonoff.
    rg_Schalter->OnClick = [this](Component*) { rg_SchalterClick(); };
    rg_syncrefresh->OnClick = [this](Component*) { rg_SchalterClick(); };
    rg_typ->OnClick = [this](Component*) { rg_typClick(); };
    cb_double->OnClick = [this](Component*) { cb_doubleClick(); };
    ev_prfsoll->valuechanged = [this](Component*) { ev_prfsollvaluechanged(); };
    ev_scanz->valuechanged = [this](Component*) { ev_scanzvaluechanged(); };
    ev_spl->valuechanged = [this](Component*) { ev_splvaluechanged(); };
    ev_latenz_fast->valuechanged = [this](Component*) { ev_latenz_changed(); };
    ev_latenz_slow->valuechanged = [this](Component*) { ev_latenz_changed(); };
    ev_paratout->valuechanged = [this](Component*) { ev_paratoutvaluechanged(); };
    cb_correctreading->OnClick = [this](Component*) { cb_correctreadingClick(); };
    b_readonemore->OnClick = [this](Component*) { b_readonemoreClick(); };
    cb_rawsave->OnClick = [this](Component*) { cb_rawsaveClick(); };
    b_mcreset->OnClick = [this](Component*) { btnResetClick(); };
    rg_mainsize->OnClick = [this](Component*) { rg_mainsizeClick(); };
    sv_rawdat->OnClick = [this](Component*) { sv_rawdatClick(); };
    sv_simamode->OnClick = [this](Component*) { sv_simClick(0); };
    sv_simbmode->OnClick = [this](Component*) { sv_simClick(1); };
    sv_simmmode->OnClick = [this](Component*) { sv_simClick(2); };
    sv_simctmode->OnClick = [this](Component*) { sv_simClick(3); };
    ev_timer->valuechanged = [this](Component*) { ev_timervaluechanged(); };
    ev_average->valuechanged = [this](Component*) { ev_averagevaluechanged(); };
    bsw_usb->OnClick = [this](Component*) { bsw_usbClick(); };
    fb_mcinfo->OnClick = [this](Component*) { fb_mcinfoClick(); };
    bp_measure->OnClick = [this](Component*) { bp_measureClick(); };
    b_triggertest->OnClick = [this](Component*) { b_triggertestClick(); };
    b_savecircle->OnClick = [this](Component*) { b_savecircleClick(); };
    b_convert2ascii->OnClick = [this](Component*) { b_convert2asciiClick(); };
    cb_autosavetime->OnClick = [this](Component*) { cb_autosavetimeClick(); };
    ev_autosavetime->valuechanged = [this](Component*) { ev_autosavetimevaluechanged(); };
    autocircletimer->OnTimer = [this] { autocircletimerTimer(); };
    cb_dia2->OnClick = [this](Component*) { cb_dia2Click(); };
    FP_dia->OnResize = [this](Component*) { FP_diaResize(); };
    cp_memo->Oncollapse = [this](Component*) { FP_diaResize(); };
    b_close->OnClick = [this](Component*) { b_closeClick(); };
    // While measure is down, the close is refused. Otherwise the window is only hidden and the
    // main window is shown, so it can be shown again with its state intact.
    OnClose = [this](Component*, TCloseAction& action) {
        if (bp_measure->checked()) {
            showMessage(QStringLiteral("Stop measure before close"));
            action = caNone;
            return;
        }
        action = caHide;
        h().show_main();
    };
}

// Hooks are set only when an echoscope exists; otherwise the window runs without one and its
// echoscope calls all return early.
void Tf_trebo::FormCreate()
{
    if (trebo) {
        trebo->hooks = this;
        trebo->ontrebochange = [this](Component*) { update_usb(); };
        // A recording that stopped (its message shown) shows raw save off, and it stays off
        // until the user turns it on again. Unticked without its click: a scan's own second
        // recording goes on.
        trebo->Tarr->on_rawsave_stopped = [this] { cb_rawsave->setChecked(false); };
    }
    init();
    para_changing = false; // also without an echoscope, where init does nothing
    // The memo's header line names the columns of the counter rows: all, empty, runtime, EKG1,
    // EKG2.
    Memo->Clear();
    Memo->Add(QStringLiteral("siehe links collapse panel: \"params2\"->\"ADC(EKGs\")"));
    Memo->Add(QStringLiteral("allz\tleerz\truntime\tEKG1\tEKG2"));
    cp_memo->setCollapse(true);
    cp_memo->Setheadercaption(cp_memo->headercaption() + QStringLiteral(" zähler, runtime Ekg1 +2"));
    cb_correctreading->SetChecked(true);
    // Applies the dia2 checkbox's loaded state to the diagrams once.
    cb_dia2Click();
}

void Tf_trebo::FormDestroy()
{
    // Stopped first, so no autosave tick reaches an echoscope that is being freed.
    autocircletimer->setEnabled(false);
    // The window ends the echoscope's life.
    if (trebo) {
        // All three callbacks into this window are cleared before trebo_free, so the dying
        // echoscope cannot call back into it.
        trebo->hooks = nullptr;
        trebo->ontrebochange = nullptr;
        trebo->Tarr->on_rawsave_stopped = nullptr;
        trebo_free();
    }
}

// ---- parameter store ------------------------------------------------------------------------

void Tf_trebo::form2sync(p_paraset pparaset)
{
    // In a replay, the set keeps the file's parameters and the controls are not read at all.
    if (trebo && trebo->Tarr->simul)
        return;
    auto& s = pparaset->syncpara;
    // The knob mode (item 1) takes the pair from the knob group into slot 1. The PC mode copies
    // slot 1's pair into the knob group. Both groups then agree before either is stored.
    if (idx(rg_Schalter) == 1)
        rg_rt1->SetItemIndex(rg_rt->ItemIndex());
    else
        rg_rt->SetItemIndex(rg_rt1->ItemIndex());
    s.schalterset = uint8_t(idx(rg_Schalter));
    s.setrefresh = uint8_t(idx(rg_syncrefresh));
    // Must run before ev_trans and ev_gain are read: in knob mode, it overwrites them from the
    // tables.
    set_outgain();
    s.rt = uint8_t(idx(rg_rt));
    // Both bytes are stored inverted, e.g. gain 50 is stored as 205; sync2form inverts them back.
    s.gain = uint8_t(255 - u8(ev_gain->value()));
    s.trans = uint8_t(255 - u8(ev_trans->value()));
    s.igain = uint8_t(idx(rg_gain));
    s.itrans = uint8_t(idx(rg_output));
    s.filter1 = u8(ev_Filter1->value());
    s.filter2 = u8(ev_Filter2->value());
    // Stored clamped, e.g. 40000 µs becomes 32767, and a data number above 16383 becomes 16383.
    s.prt = uint16_t(qx::RoundClamp(ev_prt->value(), 0, 32767));
    s.danz = uint16_t(qx::RoundClamp(ev_danz->value(), 0, 16383));
    s.trig_delay = uint16_t(qx::RoundClamp(ev_delay->value(), 0, 32767));
    s.samplerate = uint8_t(idx(rg_samplerate));
    s.adc = uint8_t(idx(rg_adcset));
    s.triggerset = uint8_t(idx(rg_trigger));
    s.sc_anz = uint8_t(qx::RoundClamp(ev_scanz->value(), 0, 4));
    const Trg* sc[4] = {rg_sc1, rg_sc2, rg_sc3, rg_sc4};
    const Trg* rt[4] = {rg_rt1, rg_rt2, rg_rt3, rg_rt4};
    // The slot arrays are filled from index 1 to 4, and element 0 is not written here. An empty
    // channel group stores 1 because idx reads it as item 0.
    for (int i = 1; i <= 4; ++i) {
        s.sc_cha[i] = uint8_t(idx(sc[i - 1]) + 1);
        s.sc_rt[i] = uint8_t(idx(rt[i - 1]));
    }
    // The set's main channel is the first slot's code.
    s.channel = s.sc_cha[1];
    // PRT 0 leaves the shown PRF as it is, so no division by zero occurs.
    if (ev_prt->value() != 0)
        ev_prf->setvalue(1000000.0 / ev_prt->value());
    ev_spl->setvalue(spl_of(ev_prf->value(), ev_spldauer->value(), s.sc_anz));
    pparaset->headarr.spl = float(ev_spl->value());
}

// Reads the member set's switch value. When form2sync is called from set_syncpara, that value has
// just been written from rg_Schalter.
void Tf_trebo::set_outgain()
{
    // In PC mode (0), ev_trans and ev_gain keep what the user typed.
    if (paraset.syncpara.schalterset == 0)
        return;
    const int o = rg_output->ItemIndex();
    // No selection (-1) or an index past the table leaves the field as it is.
    if (o >= 0 && o < 8)
        ev_trans->setvalue(kOutTrans[o]);
    const int g = rg_gain->ItemIndex();
    if (g >= 0 && g < 8)
        ev_gain->setvalue(kGainGain[g]);
}

// Loads a set into the controls. It does nothing while para_changing is up, so it cannot run
// inside a store. It raises the flag itself, so the change events of the setters below do not
// re-enter para_change.
void Tf_trebo::sync2form(p_paraset pparaset)
{
    if (para_changing)
        return;
    para_changing = true;
    const auto& s = pparaset->syncpara;
    rg_Schalter->SetItemIndex(s.schalterset);
    rg_syncrefresh->SetItemIndex(s.setrefresh);
    rg_rt->SetItemIndex(s.rt);
    rg_gain->SetItemIndex(s.igain);
    rg_output->SetItemIndex(s.itrans);
    rg_adcset->SetItemIndex(s.adc);
    rg_trigger->SetItemIndex(s.triggerset);
    rg_samplerate->SetItemIndex(s.samplerate);
    // Inverse of form2sync's storage: a stored 220 shows as 35.
    ev_gain->setvalue(255 - s.gain);
    ev_trans->setvalue(255 - s.trans);
    // The slot count first: its change handler derives the PRT from the wanted PRF, and the
    // set's own PRT is written after it.
    ev_scanz->setvalue(s.sc_anz);
    ev_Filter1->setvalue(s.filter1);
    ev_Filter2->setvalue(s.filter2);
    ev_prt->setvalue(s.prt);
    ev_danz->setvalue(s.danz);
    ev_delay->setvalue(s.trig_delay);
    Trg* sc[4] = {rg_sc1, rg_sc2, rg_sc3, rg_sc4};
    Trg* rt[4] = {rg_rt1, rg_rt2, rg_rt3, rg_rt4};
    for (int i = 1; i <= 4; ++i) {
        // A stored code of 0 selects -1, which leaves the group with no selection.
        sc[i - 1]->SetItemIndex(int(s.sc_cha[i]) - 1);
        rt[i - 1]->SetItemIndex(s.sc_rt[i]);
    }
    // For example, with 2 slots, groups 1 and 2 are enabled and groups 3 and 4 are disabled.
    const double n = ev_scanz->value();
    for (int i = 0; i < 4; ++i) {
        sc[i]->SetEnabled(n >= i + 1);
        rt[i]->SetEnabled(sc[i]->Enabled());
    }
    // In knob mode, slot 1's pair is locked to the knob group, and every further slot set to TGC
    // (item 2) follows that pair.
    if (idx(rg_Schalter) == 1) {
        rg_rt1->SetEnabled(false);
        rg_rt1->SetItemIndex(rg_rt->ItemIndex());
        for (int i = 1; i < 4; ++i)
            if (sc[i]->ItemIndex() == 2)
                rt[i]->SetItemIndex(rg_rt1->ItemIndex());
    } else {
        rg_rt->SetItemIndex(rg_rt1->ItemIndex());
    }
    // In a replay, the duration is derived from the file's set instead. For example, 2 slots ×
    // 5000 spl × 100 µs / 1,000,000 gives 1 s, and spl_of then gives back 5000.
    if (trebo && trebo->Tarr->simul)
        ev_spldauer->setvalue(double(s.sc_anz) * pparaset->headarr.spl * s.prt / 1000000.0);
    if (ev_prt->value() != 0)
        ev_prf->setvalue(1000000.0 / ev_prt->value());
    ev_spl->setvalue(spl_of(ev_prf->value(), ev_spldauer->value(), s.sc_anz));
    pparaset->headarr.spl = float(ev_spl->value());
    para_changing = false;
}

// Returns the class of change that check_paraset reports. It returns 0 when called from within a
// store or load, and when there is no echoscope. The old set is copied before form2sync overwrites
// the member.
int32_t Tf_trebo::set_syncpara()
{
    if (para_changing)
        return 0;
    para_changing = true;
    const r_paraset old = paraset;
    form2sync(&paraset);
    if (trebo)
        trebo->Tarr->para2byte(true, &bytepara, &paraset.syncpara);
    // Lowered before sync2form, whose guard would otherwise skip the reload that normalizes the
    // controls to the stored values.
    para_changing = false;
    sync2form(&paraset);
    show_it();
    if (!trebo)
        return 0;
    // check_paraset takes a non-const pointer, so it gets a copy of the old set.
    r_paraset prev = old;
    const int32_t cls = trebo->Tarr->check_paraset(&prev, &paraset, trebo->Tarr->simul);
    trebo->Tarr->para2head(&paraset);
    // Only the head, the row head and the sync part go into last_paraset.
    last_paraset.headarr = paraset.headarr;
    last_paraset.rzeile.headrow = paraset.rzeile.headrow;
    last_paraset.syncpara = paraset.syncpara;
    return cls;
}

void Tf_trebo::para_change()
{
    if (para_changing)
        return;
    // The average count may not exceed the current spl.
    ev_average->setsingle(1, ev_spl->value());
    const int32_t cls = set_syncpara();
    // A replay runs with its file's parameters, which the controls do not feed: a change seen
    // there is only those parameters passing through the controls, and a restart would read
    // the file again from its start (and so again on every change seen).
    if ((cls == 2 || cls == 3) && trebo && trebo->running() && !trebo->Tarr->simul)
        h().set_measure_switch(trebo->restart_adc(uint8_t(idx(rg_typ))));
    // A hidden window skips the diagram reset and the redraw.
    if (qwidget()->isVisible()) {
        reset_diax();
        show_it();
    }
    // Re-evaluates the autosave time after every applied change.
    ev_autosavetimevaluechanged();
}

void Tf_trebo::show_ss()
{
    // The same value is shown in digits and in volts at 1.96 V per digit, so 100 digits show 196.0
    // V.
    const float ss = paraset.rzeile.headrow.ss;
    sv_ss->settext(1, QStringLiteral("digit: ") + fixedStr(ss, 4, 0));
    sv_ss->settext(2, QStringLiteral("V    : ") + fixedStr(ss * 1.96, 4, 1));
}

// get_infos returns a class. Class 1 reloads the device's MC information into the controls without
// applying it. Classes 2 and 3 take the T-R, gain and output choices from the row (class 3 also
// takes the trigger), and then apply the set once through para_change. Any other value changes
// nothing and fires no event.
void Tf_trebo::get_info()
{
    if (!trebo)
        return;
    const int32_t cls = trebo->get_infos();
    show_ss();
    const auto& row = paraset.rzeile.headrow;
    if (cls == 1) {
        para_changing = true;
        update_mcinfo();
        para_changing = false;
    } else if (cls == 2 || cls == 3) {
        para_changing = true;
        rg_rt->SetItemIndex(rnd_index(row.rt));
        rg_gain->SetItemIndex(rnd_index(row.igain));
        rg_output->SetItemIndex(rnd_index(row.ioutput));
        if (cls == 3)
            rg_trigger->SetItemIndex(rnd_index(paraset.headarr.triggerset));
        // Runs while the flag is up, so the knob table values land in ev_trans and ev_gain before
        // para_change reads them.
        set_outgain();
        para_changing = false;
        para_change();
        h().change_it_paramain(1);
    }
    // lastinfochange holds the class only while oninfochange runs, so a handler can read which
    // kind of change it was; afterwards it is 0 again.
    if (cls >= 1 && cls <= 3) {
        lastinfochange = cls;
        if (oninfochange)
            oninfochange(this);
        lastinfochange = 0;
    }
}

// Sets the controls only. Callers raise para_changing around it, so no change event applies the
// set halfway.
void Tf_trebo::update_mcinfo()
{
    const auto& row = paraset.rzeile.headrow;
    const auto& head = paraset.headarr;
    rg_trigger->SetItemIndex(rnd_index(head.triggerset));
    rg_rt->SetItemIndex(rnd_index(row.rt));
    rg_gain->SetItemIndex(rnd_index(row.igain));
    rg_output->SetItemIndex(rnd_index(row.ioutput));
    rg_sk1->SetItemIndex(rnd_index(head.sk1));
    rg_sk2->SetItemIndex(rnd_index(head.sk2));
    show_ss();
}

// The device's head is loaded into the set and the controls whether or not get_MCinfos succeeded;
// the result is only passed on. oninfochange fires here with lastinfochange as it stands.
bool Tf_trebo::get_mcinfo()
{
    if (!trebo)
        return false;
    const bool ok = trebo->get_MCinfos();
    trebo->Tarr->head2para(&paraset);
    sync2form(&paraset);
    // One batch: the parameters are applied once, by the para_change below.
    const bool was = para_changing;
    para_changing = true;
    update_mcinfo();
    para_changing = was;
    if (oninfochange)
        oninfochange(this);
    para_change();
    return ok;
}

// Pushes the checkbox states into the echoscope on every call, so the echoscope follows the
// controls even without their click handlers.
void Tf_trebo::show_it()
{
    if (!trebo)
        return;
    trebo->set_inverted(cb_invert->Checked() ? -1 : 1);
    TRorerurr& a = *trebo->Tarr;
    a.simrepeat = cb_repeatsimul->Checked();
    a.rawsave = cb_rawsave->Checked();
    a.autoname = cb_autoname->Checked();
    panelonoff(idx(rg_Schalter));
    // While measuring, the type and switch mode cannot be changed.
    const bool up = !bp_measure->checked();
    rg_typ->SetEnabled(up);
    rg_Schalter->SetEnabled(up);
    // Red while it measures a replay; released, the caption is black again.
    const TColor caption = !up && a.simul ? clRed : clBlack;
    // The caption is repainted only when its colour actually changes.
    if (bp_measure->Font().Color() != caption) {
        bp_measure->Font().SetColor(caption);
        bp_measure->Invalidate();
    }
    // Double shot is available only for async (item 2). When it is on, it forces two slots, with
    // slot 2 using slot 1's channel code.
    cb_double->SetEnabled(rg_typ->ItemIndex() == 2);
    if (cb_double->Enabled() && cb_double->Checked()) {
        ev_scanz->setvalue(2);
        rg_sc2->SetItemIndex(rg_sc1->ItemIndex());
    }
    show_mc();
    // runtime is taken as µs: 2,500,000 is shown as 2.5 s.
    sv_circle->settext(0, QStringLiteral("messtime=") + fixedStr(paraset.rzeile.headrow.runtime * 1e-6, 4, 2) +
                              QStringLiteral("s"));
}

void Tf_trebo::show_mc()
{
    if (!trebo)
        return;
    const int s = int(trebo->MCstatus);
    // A status outside 0..3 clears the selection.
    rg_MCstatus->SetItemIndex(s >= 0 && s <= 3 ? s : -1);
    rg_MCstatus->SetCaption(QStringLiteral("MCstatus:  Versions = ") + QString::fromStdString(trebo->adcversionstr) +
                            QStringLiteral(" | ") + QString::fromStdString(trebo->trversionstr));
}

// nr 0 (PC) hides the knob dB groups and sets ev_gain and ev_trans with set_bool(true). nr 1
// (Schalter) disables the knob panel header and shows the dB groups. Any other nr runs only the
// common part below.
void Tf_trebo::panelonoff(int nr)
{
    if (nr == 0) {
        cp_knobs->HeaderPanel->SetEnabled(true);
        rg_gain->SetVisible(false);
        rg_output->SetVisible(false);
        ev_gain->set_bool(true);
        ev_trans->set_bool(true);
        rg_trigger->SetEnabled(true);
    } else if (nr == 1) {
        cp_knobs->HeaderPanel->SetEnabled(false);
        rg_gain->SetVisible(true);
        rg_output->SetVisible(true);
    }
    // The dB and probe groups are always disabled: get_info and update_mcinfo fill them from the
    // device.
    rg_output->SetEnabled(false);
    rg_gain->SetEnabled(false);
    rg_sk1->SetEnabled(false);
    rg_sk2->SetEnabled(false);
    Repaint();
}

void Tf_trebo::update_usb()
{
    if (!trebo)
        return;
    QString s;
    // When open, the label shows both channels' USB info and the two versions. When closed, it
    // shows the error text and the serials channel a reports. Lines are separated by '\r'.
    if (trebo->are_open) {
        s = QString::fromStdString(trebo->cha->usb_info_string()) + QChar('\r') +
            QString::fromStdString(trebo->chb->usb_info_string()) + QChar('\r') + QStringLiteral("ADC-Version: ") +
            QString::fromStdString(trebo->adcversionstr) + QChar('\r') + QStringLiteral("T/R-Version: ") +
            QString::fromStdString(trebo->trversionstr);
    } else {
        s = QString::fromStdString(TTrebo::errstr(trebo->err())) + QChar('\r') +
            QString::fromStdString(trebo->cha->allserials);
    }
    // The button follows the real link state, so an open that failed pops it back up.
    bsw_usb->SetDown(trebo->are_open);
    bsw_usb->show_checked();
    l_adcinfo->SetCaption(s);
    if (ontrebochange)
        ontrebochange(this);
}

// An existing file in the view's path line wins and is written into file. Otherwise, including an
// empty line, the view is given file's current value.
void Tf_trebo::sim_view_init(Tsv* v, QString& file)
{
    const QString p = v->gettext(2);
    if (!p.isEmpty() && QFile::exists(p))
        file = p;
    else
        v->settext(2, file);
}

void Tf_trebo::init()
{
    if (!trebo)
        return;
    // Lowered here so that the para_change below runs; without an echoscope, FormCreate lowers it
    // instead.
    para_changing = false;
    TRorerurr& a = *trebo->Tarr;
    sim_view_init(sv_rawdat, a.rawdat);
    sim_view_init(sv_simamode, simdat_amode);
    sim_view_init(sv_simbmode, simdat_bmode);
    sim_view_init(sv_simmmode, simdat_mmode);
    sim_view_init(sv_simctmode, simdat_ctmode);
    para_change();
    trebo->set_inverted(cb_invert->Checked() ? -1 : 1);
    a.simrepeat = cb_repeatsimul->Checked();
    a.rawsave = cb_rawsave->Checked();
    a.autoname = cb_autoname->Checked();
    rg_typ->SetEnabled(!bp_measure->checked());
    show_it();
    fr_dia1->setup(QStringLiteral("tests"), QStringLiteral("Amplitude [V]"),
                   QStringLiteral("Depth [µs] without triger delay"), true);
    fr_dia2->setup(QStringLiteral("errors"), QString(), QString(), false);
    fr_dia3->setup(QStringLiteral("buffer %"), QStringLiteral("%"), QString(), false);
    // Diagrams 2 and 3 keep at most spl points; ev_splvaluechanged updates this limit later.
    const int lim = int(qx::Round(ev_spl->value()));
    fr_dia2->set_size_limit(lim);
    fr_dia3->set_size_limit(lim);
    rg_rt->SetEnabled(false);
}

// ---- handlers -------------------------------------------------------------------------------

void Tf_trebo::ev_timervaluechanged()
{
    const double f = ev_timer->value();
    // At least 1 ms: a timer of interval 0 never ticks, and from 400 Hz on the rounding gives 0.
    if (f != 0)
        h().set_messtimer_interval(int(std::max<int64_t>(1, qx::Round(1000.0 / (f * 5)))));
    for (auto* d : {fr_dia1.get(), fr_dia2.get(), fr_dia3.get()})
        d->set_refresh_interval(0);
    timefak = 5;
}

void Tf_trebo::ev_averagevaluechanged()
{
    if (!trebo)
        return;
    TRorerurr& a = *trebo->Tarr;
    // Clamped to 1..1,000,000. When init_zeile1 reports true, the parameter set is applied again.
    a.average_anz = int32_t(qx::RoundClamp(ev_average->value(), 1, 1000000));
    if (a.init_zeile1(&paraset, &a.average_zeile))
        para_change();
}

void Tf_trebo::bsw_usbClick()
{
    if (!trebo)
        return;
    // Down opens the link with the two init strings typed in the USB panel; up closes it.
    // update_usb then shows whatever state actually resulted.
    if (bsw_usb->Down()) {
        trebo->init(e_usbini1->Text().toStdString(), e_usbini2->Text().toStdString());
        trebo->open_usb();
    } else {
        trebo->close_usb();
    }
    update_usb();
}

void Tf_trebo::fb_mcinfoClick() { get_mcinfo(); }

void Tf_trebo::rg_SchalterClick()
{
    // Applied first, so the stored switch value is current before panelonoff runs and before
    // set_outgain reads it.
    para_change();
    panelonoff(idx(rg_Schalter));
}

void Tf_trebo::rg_typClick()
{
    // Async disables the four slot T-R groups. Other types leave them as they are until sync2form
    // enables them by slot count.
    if (rg_typ->ItemIndex() == 2)
        for (Trg* g : {rg_rt1, rg_rt2, rg_rt3, rg_rt4})
            g->SetEnabled(false);
}

void Tf_trebo::cb_doubleClick()
{
    // Unlike para_change, this restarts the ADC on every click, whatever class of change resulted.
    para_change();
    if (trebo)
        trebo->restart_adc(uint8_t(idx(rg_typ)));
}

void Tf_trebo::ev_prfsollvaluechanged()
{
    // A product of 0 leaves the PRT as it is.
    const double d = ev_prfsoll->value() * ev_scanz->value();
    if (d != 0)
        ev_prt->setvalue(1000000.0 / d);
}

void Tf_trebo::ev_scanzvaluechanged()
{
    // The PRT is recomputed for the new slot count before the set is applied.
    ev_prfsollvaluechanged();
    para_change();
}

void Tf_trebo::ev_splvaluechanged()
{
    // The limit is clamped to 0..100000 before it sizes diagrams 2 and 3.
    const int lim = int(qx::RoundClamp(ev_spl->value(), 0, 100000));
    fr_dia2->set_size_limit(lim);
    fr_dia3->set_size_limit(lim);
    para_change();
}

void Tf_trebo::ev_latenz_changed()
{
    // Only stored in members; no parameter set is applied.
    latency_fast = int32_t(qx::Round(ev_latenz_fast->value()));
    latency_slow = int32_t(qx::Round(ev_latenz_slow->value()));
}

void Tf_trebo::ev_paratoutvaluechanged() { trebo_paratout = int32_t(qx::Round(ev_paratout->value())); }

// Without an echoscope, the checkbox has no effect until init and show_it run.
void Tf_trebo::cb_correctreadingClick()
{
    if (trebo)
        trebo->correct_reading = cb_correctreading->Checked();
}

void Tf_trebo::b_readonemoreClick()
{
    if (trebo)
        trebo->readonemore = true;
}

void Tf_trebo::cb_rawsaveClick()
{
    if (!trebo)
        return;
    TRorerurr& a = *trebo->Tarr;
    a.rawsave = cb_rawsave->Checked();
    // Turned on, raw save begins a new recording.
    if (a.rawsave)
        a.new_recording = true;
    if (!a.rawsave) {
        a.fraw->fclose();
        a.fraw2->fclose();
    }
}

void Tf_trebo::btnResetClick()
{
    if (trebo)
        trebo->recycle();
}

void Tf_trebo::rg_mainsizeClick()
{
    // The rows follow rg_mainsize's items; no selection (-1) does nothing.
    static constexpr int sizes[6][2] = {{800, 580}, {1024, 748}, {1280, 780}, {1366, 748}, {1280, 1004}, {1920, 1060}};
    const int i = rg_mainsize->ItemIndex();
    if (i >= 0 && i < 6)
        h().set_main_size(sizes[i][0], sizes[i][1]);
}

void Tf_trebo::sv_rawdatClick()
{
    if (!trebo)
        return;
    TRorerurr& a = *trebo->Tarr;
    // The dialog starts in the current raw file's folder. An empty result (cancel) keeps the file.
    const QString f = save_to(QFileInfo(a.rawdat).absolutePath(), QStringLiteral("*.qarr"));
    if (!f.isEmpty()) {
        a.rawdat = f;
        sv_rawdat->settext(1, QFileInfo(f).fileName());
        sv_rawdat->settext(2, f);
    }
    show_it();
}

void Tf_trebo::sv_simClick(int nr)
{
    // nr 0..3 selects the A, B, M or CT view and its file name; any other nr does nothing.
    Tsv* views[4] = {sv_simamode, sv_simbmode, sv_simmmode, sv_simctmode};
    QString* files[4] = {&simdat_amode, &simdat_bmode, &simdat_mmode, &simdat_ctmode};
    if (nr < 0 || nr > 3)
        return;
    QString& file = *files[nr];
    const QString f = select_file(QFileInfo(file).absolutePath(), QStringLiteral("*.qarr"),
                                  QStringLiteral("Simulation file: A-scan recording"));
    QString why;
    // A file that raw save is writing now is refused, and the reason is shown. Otherwise only an
    // existing file is taken.
    if (trebo && trebo->Tarr->recorded_now(f, &why)) {
        qCWarning(lcDevice).noquote() << "simulation file refused:" << f << "- raw save records it";
        showMessage(why);
    } else if (!f.isEmpty() && QFile::exists(f)) {
        file = f;
        views[nr]->settext(1, QFileInfo(f).fileName());
        views[nr]->settext(2, f);
        if (trebo) {
            // The open simulation file is closed, so the next replay reads the newly chosen file
            // from its start.
            trebo->Tarr->fsimul->fclose();
            trebo->Tarr->simdat = f;
        }
    }
    show_it();
    // Brought back to the front after the file dialog.
    qwidget()->raise();
}

// Goes through OnClose, which refuses to close while measuring.
void Tf_trebo::b_closeClick() { Close(); }

// ---- what the echoscope asks ----------------------------------------------------------------

bool Tf_trebo::double_shot() const { return cb_double->Enabled() && cb_double->Checked(); }

// Reports whether the window is on screen, the same check para_change makes before it resets and
// redraws the diagrams.
bool Tf_trebo::window_visible() const { return qwidget()->isVisible(); }

// The previous flag is restored rather than cleared, so a caller that has already raised it keeps
// it raised.
void Tf_trebo::set_trigger_choice(uint8_t triggerset)
{
    // Shown only: get_info applies a changed trigger to the parameters after the fetch.
    const bool was = para_changing;
    para_changing = true;
    rg_trigger->SetItemIndex(triggerset);
    para_changing = was;
}
