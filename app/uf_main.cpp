#include "uf_main.h"
#include "app_log.h"

#include "k_trebo.h"
#include "k_xyz.h"
#include "omessage.h"
#include "qx_application.h"
#include "qx_dialogs.h"
#include "qx_rtl.h"
#include "u_build.h"
#include "u_dias.h"
#include "u_messen.h"
#include "u_trebowin.h"
#include "u_xyz.h"
#include "uf_about.h"
#include "uf_ascan.h"
#include "uf_xyzdef.h"
#include "uf_xyzmove.h"
#include "uf_def.h"
#include "uf_fft.h"
#include "ufr_diaf.h"
#include "vq_format.h"
#include "vq_special.h"
#include "vq_timer.h"
#include "vq_xmlser.h"
#include "vq_reg.h"
#include "vqtools.h"

#include <QAction>
#include <QApplication>
#include <QChildEvent>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QTimer>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QScrollBar>
#include <cmath>

using namespace qx;
using vq::Tev;
using vq::Tsv;

std::array<bool, 11> warnarr{};
main_pages_t main_pages;

namespace {
constexpr TColor col_set = 0x1132E6;
constexpr TColor col_clear = 0x2DB464;

struct warnview {
    const char* set;
    const char* clear;
};
constexpr warnview warntexts[7] = {{"", ""},
                                   {"Simulation data", "Online data"},
                                   {"FFT filter on", "FFT filter off"},
                                   {"HF data overrun", "HF data in range"},
                                   {"Frame rate", "Frame rate"},
                                   {"Average", "Average"},
                                   {"Trigger extern", "Trigger intern"}};

// Runs a value write from code without running the change handlers of the main window.
template <class F>
void quietly(bool& flag, F&& f)
{
    const bool old = flag;
    flag = true;
    f();
    flag = old;
}
} // namespace

// The scanner readouts of the right column.
class Tsc_view_main final : public Tsc_view {
public:
    explicit Tsc_view_main(Tf_main* m) : m_(m) {}
    void sc_endpos(uint32_t line0, uint32_t line2) override
    {
        m_->sv_endpos->setcolor(0, line0);
        m_->sv_endpos->setcolor(2, line2);
    }
    void sc_xpos(const std::string& text) override { m_->sv_xpos->settext(0, QString::fromStdString(text)); }
    void sc_ypos(const std::string& text) override { m_->sv_ypos->settext(0, QString::fromStdString(text)); }
    void sc_current(uint32_t line0, uint32_t line1) override
    {
        m_->sv_current->setcolor(0, line0);
        m_->sv_current->setcolor(1, line1);
    }
    void sc_mcstatus(const std::string& text, uint32_t colour) override
    {
        m_->sv_mcstatus->settext(0, QString::fromStdString(text));
        m_->sv_mcstatus->setcolor(3, colour);
    }
    void sc_link(bool open, const std::string& text) override
    {
        if (m_->bsw_openscanner->Down() == open)
            return;
        m_->bsw_openscanner->SetDown(open);
        m_->l_scannerinfo->SetCaption(QString::fromStdString(text));
    }
    void sc_scaninfo(bool visible, const std::string& l0, const std::string& l1, const std::string& l2) override
    {
        m_->sv_scaninfo->SetVisible(visible);
        m_->sv_scaninfo->settext(0, QString::fromStdString(l0));
        m_->sv_scaninfo->settext(1, QString::fromStdString(l1));
        m_->sv_scaninfo->settext(2, QString::fromStdString(l2));
    }

private:
    Tf_main* m_;
};

QX_CLASS_IMPL(Tf_main, vq::TFautoform, [](PropRegistrar<Tf_main>&) {})

Tf_main::Tf_main(Component* owner) : TFautoform(owner)
{
    SetName(QStringLiteral("f_main"));
    SetCaption(QStringLiteral("QXView"));
    SetBounds(0, 0, 1280, 780);
    build_menu();
    build_left();
    build_right();
    build_centre();
    tb1 = new TToolBar(this, this);
    tb1->SetName(QStringLiteral("tb1"));
    ub::place(tb1, alBottom);
    tb1->SetShowCaptions(true); // the printed header reads as text
    tb1->SetVisible(false);
    scview_ = std::make_unique<Tsc_view_main>(this);
    sc_view = scview_.get();
    OnClose = [this](Component* s, TCloseAction& a) { FormClose(s, a); };
    OnResize = [this](Component*) { FormResize(); };
    OnShow = [this](Component*) { show_it(); };
}

Tf_main::~Tf_main()
{
    if (sc_view == scview_.get())
        sc_view = nullptr;
    if (f_main == this)
        f_main = nullptr;
}

// ---- design ---------------------------------------------------------------------------------

void Tf_main::build_menu()
{
    p_menu = ub::panel(this, this, QStringLiteral("p_menu"), alTop);
    p_menu->SetHeight(24);
    menubar = new QMenuBar(p_menu);
    menubar->setNativeMenuBar(false);
    // The bar fills its panel, whatever size that has.
    auto* menulayout = new QHBoxLayout(p_menu);
    menulayout->setContentsMargins(0, 0, 0, 0);
    menulayout->addWidget(menubar);
    auto item = [this](const QString& name, const QString& caption) {
        auto* m = new TMenuItem(this);
        m->SetName(name);
        m->SetCaption(caption);
        return m;
    };
    m_exit = item(QStringLiteral("m_exit"), QStringLiteral("E&xit"));
    m_about = item(QStringLiteral("m_about"), QStringLiteral("Ab&out"));
    m_print = item(QStringLiteral("m_print"), QStringLiteral("&Print"));
    m_setup = item(QStringLiteral("m_setup"), QStringLiteral("Setup"));
    m_config = item(QStringLiteral("m_config"), QStringLiteral("Config"));
    m_presets = item(QStringLiteral("m_presets"), QStringLiteral("Presets "));
    m_special = item(QStringLiteral("m_special"), QStringLiteral("special"));
    m_getdata = item(QStringLiteral("m_getdata"), QStringLiteral("get_data"));
    m_StartStop = item(QStringLiteral("m_StartStop"), QStringLiteral("Start-Stop"));
    m_rawsave = item(QStringLiteral("m_rawsave"), QStringLiteral("rawsave"));
    m_hilbert = item(QStringLiteral("m_hilbert"), QStringLiteral("show Hilbert"));
    m_fft = item(QStringLiteral("m_fft"), QStringLiteral("show FFT"));
    m_cepstrum = item(QStringLiteral("m_cepstrum"), QStringLiteral("show Cepstrum"));
    m_params = item(QStringLiteral("m_params"), QStringLiteral("show params"));
    m_showdef = item(QStringLiteral("m_showdef"), QStringLiteral("show def"));
    m_trebo = item(QStringLiteral("m_trebo"), QStringLiteral("trebo"));
    m_koenner = item(QStringLiteral("m_koenner"), QStringLiteral("koenner"));
    m_selectsimdat = item(QStringLiteral("m_selectsimdat"), QStringLiteral("select simdat"));
    m_useselectedsimdat = item(QStringLiteral("m_useselectedsimdat"), QStringLiteral("use selected simdat"));

    const auto toggle = [](Component* w) {
        if (auto* c = dynamic_cast<Control*>(w))
            c->SetVisible(!c->Visible());
    };
    m_exit->OnClick = [this](Component* s) { m_exitClick(s); };
    m_about->OnClick = [](Component*) {
        vq::o_about a;
        a.show();
    };
    m_print->OnClick = [this](Component* s) { m_printClick(s); };
    m_config->OnClick = [toggle](Component*) { toggle(f_config); };
    m_presets->OnClick = [toggle](Component*) { toggle(f_presets); };
    m_getdata->OnClick = [this](Component* s) {
        bsw_measure->SetDown(!bsw_measure->Down());
        bsw_measureClick(s);
    };
    m_StartStop->OnClick = [](Component*) {
        if (main_pages.start_stop)
            main_pages.start_stop();
    };
    m_rawsave->OnClick = [this](Component*) { toggle_rawsave(); };
    m_hilbert->OnClick = [toggle](Component*) { toggle(f_hilb); };
    m_fft->OnClick = [toggle](Component*) { toggle(f_fft); };
    m_cepstrum->OnClick = [toggle](Component*) { toggle(f_cep); };
    m_params->OnClick = [toggle](Component*) { toggle(f_params); };
    m_showdef->OnClick = [toggle](Component*) { toggle(f_def); };
    m_trebo->OnClick = [](Component*) {
        if (trebowin)
            trebowin->toggle_visible();
    };
    m_koenner->OnClick = [this](Component*) {
        koenner = !koenner;
        show_it();
    };
    m_selectsimdat->OnClick = [this](Component* s) { m_selectsimdatClick(s); };
    m_useselectedsimdat->OnClick = [this](Component* s) { m_useselectedsimdatClick(s); };

    struct entry {
        TMenuItem* item;
        const char* keys;
    };
    const auto add = [this](QMenu* menu, const entry& e) {
        QAction* a = menu ? menu->addAction(e.item->Caption()) : menubar->addAction(e.item->Caption());
        a->setObjectName(e.item->Name());
        if (e.keys) {
            a->setShortcut(QKeySequence(QString::fromLatin1(e.keys)));
            // On the window as well: the shortcut works while its menu is hidden.
            addAction(a);
        }
        TMenuItem* it = e.item;
        QObject::connect(a, &QAction::triggered, a, [it]() { it->Click(); });
        return a;
    };
    add(nullptr, {m_exit, nullptr});
    add(nullptr, {m_about, nullptr});
    add(nullptr, {m_print, nullptr});
    QMenu* setup = menubar->addMenu(m_setup->Caption());
    setup->menuAction()->setObjectName(m_setup->Name());
    add(setup, {m_config, "Ctrl+C"});
    add(setup, {m_presets, "Ctrl+P"});
    QMenu* special = menubar->addMenu(m_special->Caption());
    special->menuAction()->setObjectName(m_special->Name());
    for (const entry& e : {entry{m_getdata, nullptr}, entry{m_StartStop, "Ctrl+S"}, entry{m_rawsave, "Ctrl+R"},
                           entry{m_hilbert, nullptr}, entry{m_fft, nullptr}, entry{m_cepstrum, nullptr},
                           entry{m_params, "Ctrl+Alt+P"}, entry{m_showdef, nullptr}, entry{m_trebo, "Ctrl+Alt+D"},
                           entry{m_koenner, "Ctrl+Alt+T"}, entry{m_selectsimdat, "Ctrl+Alt+S"},
                           entry{m_useselectedsimdat, nullptr}})
        add(special, e);
}

void Tf_main::sync_menu()
{
    if (!menubar)
        return;
    const auto find = [this](TMenuItem* m) { return menubar->findChild<QAction*>(m->Name()); };
    for (TMenuItem* m : {m_exit, m_about, m_print, m_setup, m_special, m_config, m_presets, m_getdata, m_StartStop,
                         m_rawsave, m_hilbert, m_fft, m_cepstrum, m_params, m_showdef, m_trebo, m_koenner,
                         m_selectsimdat, m_useselectedsimdat}) {
        if (QAction* a = find(m)) {
            a->setVisible(m->Visible());
            a->setEnabled(m->Enabled());
            a->setCheckable(m == m_useselectedsimdat);
            a->setChecked(m->Checked());
            if (m == m_useselectedsimdat)
                a->setText(m->Caption() + QStringLiteral("\t") + (m->Checked() ? QStringLiteral("1") : QStringLiteral("0")));
        }
    }
}

void Tf_main::build_left()
{
    p_navil = ub::panel(this, this, QStringLiteral("p_navil"), alLeft);
    p_navil->SetWidth(200);
    cp_navil = new Tcp(this, p_navil);
    cp_navil->SetName(QStringLiteral("cp_navil"));
    ub::place(cp_navil, alClient);
    cp_paramain = ub::cp(this, cp_navil, QStringLiteral("cp_paramain"), QString(), 150);
    ub::place(cp_paramain, alBottom);
    bsw_measure = ub::button(this, cp_paramain, QStringLiteral("bsw_measure"), QStringLiteral("&Start A-scan"), 21);
    bsw_freeze = ub::button(this, cp_paramain, QStringLiteral("bsw_freeze"), QStringLiteral("&Freeze"), 22);
    rg_hfamp = ub::rg(this, cp_paramain, QStringLiteral("rg_hfamp"), QStringLiteral("A-scan selection"),
                      {QStringLiteral("HF"), QStringLiteral("Amp"), QStringLiteral("HF + Amp")}, 1);
    fb_rawsave = ub::button(this, cp_paramain, QStringLiteral("fb_rawsave"), QStringLiteral("&raw save"), 23);
    cb_paramsslowmode = ub::cb(this, cp_paramain, QStringLiteral("cb_paramsslowmode"),
                               QStringLiteral("params slow mode"), false);
    cb_paramsslowmode->SetHint(QStringLiteral("stop the measure, when changing parameters, then on again"));

    PC_main = new TPageControl(this, cp_navil);
    PC_main->SetName(QStringLiteral("PC_main"));
    ub::place(PC_main, alClient);
    const auto sheet = [this](const QString& name, const QString& caption) {
        auto* t = new TTabSheet(this, PC_main);
        t->SetName(name);
        t->SetCaption(caption);
        return t;
    };
    ts_params = sheet(QStringLiteral("ts_params"), QStringLiteral("Params"));
    ts_usb = sheet(QStringLiteral("ts_usb"), QStringLiteral(" USB"));
    ts_draw = sheet(QStringLiteral("ts_draw"), QStringLiteral("Draw"));
    ts_scanner = sheet(QStringLiteral("ts_scanner"), QStringLiteral("Scanner"));
    ts_ascan = sheet(QStringLiteral("ts_ascan"), QStringLiteral("A-mode"));
    ts_bmode = sheet(QStringLiteral("ts_bmode"), QStringLiteral("B-mode"));
    ts_ctmode = sheet(QStringLiteral("ts_ctmode"), QStringLiteral("CT-mode"));
    ts_sfs = sheet(QStringLiteral("ts_sfs"), QStringLiteral("SFS"));
    ts_presets = sheet(QStringLiteral("ts_presets"), QStringLiteral("Presets"));
    build_params();
    build_usb();
    build_draw();
    build_scanner();
    rg_presets = ub::rg(this, ts_presets, QStringLiteral("rg_presets"), QStringLiteral("Preset list"),
                        {QStringLiteral("default"), QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"),
                         QStringLiteral("4"), QStringLiteral("5"), QStringLiteral("6"), QStringLiteral("7"),
                         QStringLiteral("8"), QStringLiteral("9"), QStringLiteral("10")},
                        0);
    rg_presets->freg_read = vq::aus;
    b_refreshpresets = ub::button(this, ts_presets, QStringLiteral("b_refreshpresets"),
                                  QStringLiteral("Refresh to selected preset"));
    b_refreshpresets->OnClick = [this](Component* s) { b_refreshpresetsClick(s); };

    fp_navil = new TFlatPanel(this, this);
    fp_navil->SetName(QStringLiteral("fp_navil"));
    ub::place(fp_navil, alLeft);
    fp_navil->SetWidth(16);
    fp_navil->SetVisible(false);
    fsb_navil = ub::button(this, fp_navil, QStringLiteral("fsb_navil"), QStringLiteral("+"));

    bsw_measure->OnClick = [this](Component* s) { bsw_measureClick(s); };
    bsw_freeze->OnClick = [this](Component* s) { bsw_freezeClick(s); };
    rg_hfamp->OnClick = [this](Component*) {
        if (is_init) {
            dia_shows();
            FFT_filter();
            dia_draw();
        }
    };
    fb_rawsave->OnClick = [this](Component*) { toggle_rawsave(); };
    const auto expand_left = [this](Component*) {
        cp_navil->setCollapse(false);
        show_it();
    };
    fp_navil->OnClick = expand_left;
    fsb_navil->OnClick = expand_left;
    cp_navil->Oncollapse = [this](Component*) { show_it(); };
    PC_main->OnChange = [this](Component*) {
        if (PC_main->ActivePage() == ts_presets)
            ts_presetsShow();
    };
}

void Tf_main::build_params()
{
    cp_params = ub::cp(this, ts_params, QStringLiteral("cp_params"), QStringLiteral("A-scan parameters"), 330);
    rg_samplerate = ub::rg(this, cp_params, QStringLiteral("rg_samplerate"), QStringLiteral("Sample rate  in MHz"),
                           {QStringLiteral("100"), QStringLiteral("50"), QStringLiteral("25"), QStringLiteral("10")},
                           1, 4);
    gb_mrange = ub::group(this, cp_params, QStringLiteral("gb_mrange"), QStringLiteral("Measurement range"));
    ev_beginms = ub::ev(this, gb_mrange, QStringLiteral("ev_beginms"), QStringLiteral("Begin [µs]"), 0, 16000, 1, 0, 0);
    ev_beginms->SetHint(QStringLiteral("start point x-axis"));
    ev_endms = ub::ev(this, gb_mrange, QStringLiteral("ev_endms"), QStringLiteral("End [µs]"), 0, 1000000, 1, 0, 50);
    ev_endms->SetHint(QStringLiteral("end point x-axis"));
    ev_soundspeed = ub::ev(this, gb_mrange, QStringLiteral("ev_soundspeed"), QStringLiteral("Sound Velocity [m/s]"), 5,
                           20000, 1, 0, 1480);
    rg_unit = ub::rg(this, gb_mrange, QStringLiteral("rg_unit"), QStringLiteral("Unit in diagrams"),
                     {QStringLiteral("µs"), QStringLiteral("mm")}, 0, 2);
    ev_beginmm = ub::ev(this, gb_mrange, QStringLiteral("ev_beginmm"), QStringLiteral("Begin [mm]"), 0, 320000, 1, 1, 5);
    ev_endmm = ub::ev(this, gb_mrange, QStringLiteral("ev_endmm"), QStringLiteral("End [mm]"), 0, 20000000, 1, 1, 50);
    ev_beginmm->set_bool(false);
    ev_endmm->set_bool(false);
    cp_params2 = ub::cp(this, ts_params, QStringLiteral("cp_params2"), QStringLiteral("Additionals"), 190);
    cb_yoff = ub::cb(this, cp_params2, QStringLiteral("cb_yoff"), QStringLiteral("Delete amplitude offset"), false);
    ev_average = ub::ev(this, cp_params2, QStringLiteral("ev_average"), QStringLiteral("Averaging"), 1, 10000, 1, 0, 1);
    ev_average->SetHint(QStringLiteral("only for Ascan mode !!!"));
    ev_framerate = ub::ev(this, cp_params2, QStringLiteral("ev_framerate"), QStringLiteral("Frame rate [Hz]"), 1, 50, 1,
                          0, 20);
    ev_prf = ub::ev(this, cp_params2, QStringLiteral("ev_prf"), QStringLiteral("PRF [Hz]"), 10, 500, 10, 0, 60);
    ev_prf->SetHint(QStringLiteral("Pulse Repition Time"));
    bsw_parasave = ub::button(this, cp_params2, QStringLiteral("bsw_parasave"), QStringLiteral("Save parameters"));
    bsw_paraload = ub::button(this, cp_params2, QStringLiteral("bsw_paraload"), QStringLiteral("Load parameters"));

    const auto chg = [this](Component* s) { change_paramain(s); };
    rg_samplerate->OnClick = chg;
    rg_unit->OnClick = chg;
    for (Tev* e : {ev_beginms, ev_endms, ev_soundspeed})
        e->valuechanged = chg;
    ev_average->valuechanged = [this](Component* s) { ev_averagevaluechanged(s); };
    ev_framerate->valuechanged = [this](Component* s) { ev_frameratevaluechanged(s); };
    ev_prf->valuechanged = [this](Component* s) { ev_prfvaluechanged(s); };
    bsw_parasave->OnClick = [](Component*) {
        if (main_pages.params_file)
            main_pages.params_file(false);
    };
    bsw_paraload->OnClick = [](Component*) {
        if (main_pages.params_file)
            main_pages.params_file(true);
    };
}

void Tf_main::build_usb()
{
    b_refresh = ub::button(this, ts_usb, QStringLiteral("b_refresh"), QStringLiteral("Refresh connection status"));
    rg_ctonline = ub::rg(this, ts_usb, QStringLiteral("rg_ctonline"), QStringLiteral("CT control"),
                         {QStringLiteral("Online"), QStringLiteral("Simulation")}, 0, 2);
    rg_ctonline->freg_read = vq::aus;
    rg_ascanonline = ub::rg(this, ts_usb, QStringLiteral("rg_ascanonline"), QStringLiteral("Echoscope"),
                            {QStringLiteral("Online"), QStringLiteral("Simulation")}, 0, 2);
    rg_ascanonline->freg_read = vq::aus;
    cp_usbascan = ub::cp(this, ts_usb, QStringLiteral("cp_usbascan"), QStringLiteral("Echoscope"), 130);
    l_adcinfo = ub::label(this, cp_usbascan, QStringLiteral("l_adcinfo"), QStringLiteral("usb info"));
    e_usbini_ascan = new vq::Ted(this, cp_usbascan);
    e_usbini_ascan->SetName(QStringLiteral("e_usbini_ascan"));
    ub::place(e_usbini_ascan, alTop);
    e_usbini_ascan->setText(QStringLiteral("TREBO"));
    e_usbini_ascan->SetHint(QStringLiteral("ID string"));
    bsw_usbascan = ub::button(this, cp_usbascan, QStringLiteral("bsw_usbascan"), QStringLiteral("Open USB to echoscope"), 31);
    cp_usbct = ub::cp(this, ts_usb, QStringLiteral("cp_usbct"), QStringLiteral("CT control"), 110);
    l_scannerinfo = ub::label(this, cp_usbct, QStringLiteral("l_scannerinfo"), QString());
    e_usbini__scanner = new vq::Ted(this, cp_usbct);
    e_usbini__scanner->SetName(QStringLiteral("e_usbini__scanner"));
    ub::place(e_usbini__scanner, alTop);
    e_usbini__scanner->SetHint(QStringLiteral("ID string"));
    sv_scannerini = ub::sv(this, cp_usbct, QStringLiteral("sv_scannerini"), QStringLiteral("scanner ini"));
    sv_scannerini->settext(1, QStringLiteral("VQCT"));
    sv_scannerini->SetVisible(false);
    bsw_openscanner = ub::button(this, cp_usbct, QStringLiteral("bsw_openscanner"),
                                 QStringLiteral("Open USB to CT control"), 32);
    cp_usbdevices = ub::cp(this, ts_usb, QStringLiteral("cp_usbdevices"), QStringLiteral("USB devices available"), 60);
    l_usbinfos = ub::label(this, cp_usbdevices, QStringLiteral("l_usbinfos"), QStringLiteral("no device found"));

    b_refresh->OnClick = [this](Component* s) { b_refreshClick(s); };
    rg_ctonline->OnClick = [this](Component* s) { rg_ctonlineClick(s); };
    bsw_usbascan->OnClick = [this](Component* s) { bsw_usbascanClick(s); };
    bsw_openscanner->OnClick = [this](Component* s) { bsw_openscannerClick(s); };
}

void Tf_main::build_draw()
{
    cp_colors = ub::cp(this, ts_draw, QStringLiteral("cp_colors"), QStringLiteral("Diagram colors"), 260);
    rg_diacolors = ub::rg(this, cp_colors, QStringLiteral("rg_diacolors"), QStringLiteral("Select scheme"),
                          {QStringLiteral("Dark"), QStringLiteral("Bright")}, 0, 2);
    const auto pair = [this](const QString& name) {
        auto* p = new vq::Tevp(this, cp_colors);
        p->SetName(name);
        ub::place(p, alTop);
        p->setsingle(2, -1);
        p->setsingle(3, 10000000000.0);
        p->setvalue(1, -1);
        p->setvalue(2, -1);
        return p;
    };
    evp_dark = pair(QStringLiteral("evp_dark"));
    evp_bright = pair(QStringLiteral("evp_bright"));
    gb_changecolors = ub::group(this, cp_colors, QStringLiteral("gb_changecolors"), QStringLiteral("Change colors"));
    bsw_colbackground = ub::button(this, gb_changecolors, QStringLiteral("bsw_colbackground"), QStringLiteral("Background"));
    bsw_coltext = ub::button(this, gb_changecolors, QStringLiteral("bsw_coltext"), QStringLiteral("Axes / text"));
    bsw_coldefault = ub::button(this, gb_changecolors, QStringLiteral("bsw_coldefault"), QStringLiteral("All default colors"));
    gb_diassettings = ub::group(this, cp_colors, QStringLiteral("gb_diassettings"),
                                QStringLiteral("Settings of all diagrams"));
    cb_diaautoload = new vq::Tfcb(this, gb_diassettings);
    cb_diaautoload->SetName(QStringLiteral("cb_diaautoload"));
    cb_diaautoload->SetCaption(QStringLiteral("Auto load"));
    cb_diaautosave = new vq::Tfcb(this, gb_diassettings);
    cb_diaautosave->SetName(QStringLiteral("cb_diaautosave"));
    cb_diaautosave->SetCaption(QStringLiteral("Auto save"));
    bsw_diasload = new Tfbutton(this, gb_diassettings);
    bsw_diasload->SetName(QStringLiteral("bsw_diasload"));
    bsw_diasload->SetCaption(QStringLiteral("Load"));
    bsw_diassave = new Tfbutton(this, gb_diassettings);
    bsw_diassave->SetName(QStringLiteral("bsw_diassave"));
    bsw_diassave->SetCaption(QStringLiteral("Save"));
    cp_drawscanner = ub::cp(this, ts_draw, QStringLiteral("cp_drawscanner"), QStringLiteral("Scanner options"), 50);
    ev_showdiv = ub::ev(this, cp_drawscanner, QStringLiteral("ev_showdiv"),
                        QStringLiteral("each X shot will shown while external scanning"), 1, 100, 1, 0, 5);

    rg_diacolors->OnClick = [this](Component* s) { rg_diacolorsClick(s); };
    bsw_colbackground->OnClick = [this](Component* s) { bsw_colClick(s); };
    bsw_coltext->OnClick = [this](Component* s) { bsw_colClick(s); };
    bsw_coldefault->OnClick = [this](Component* s) { bsw_coldefaultClick(s); };
    bsw_diasload->OnClick = [this](Component* s) { bsw_diasloadClick(s); };
    bsw_diassave->OnClick = [this](Component* s) { bsw_diassaveClick(s); };
    cp_colors->OnResize = [this](Component* s) { cp_colorsResize(s); };
    cp_drawscanner->OnResize = [this](Component* s) { cp_colorsResize(s); };
    cp_colorsResize(this);
}

void Tf_main::build_scanner()
{
    cp_special = ub::cp(this, ts_scanner, QStringLiteral("cp_special"), QStringLiteral("Scanner Special"), 70);
    b_showdef = ub::button(this, cp_special, QStringLiteral("b_showdef"), QStringLiteral("Show def"));
    b_showmove = ub::button(this, cp_special, QStringLiteral("b_showmove"), QStringLiteral("Show move"));
    cp_actions = ub::cp(this, ts_scanner, QStringLiteral("cp_actions"), QStringLiteral("Scanner Moving"), 400);
    rg_direction = ub::rg(this, cp_actions, QStringLiteral("rg_direction"), QStringLiteral("Direction"),
                          {QStringLiteral("Left"), QStringLiteral("Right")}, 0, 2);
    rg_zerodir = ub::rg(this, cp_actions, QStringLiteral("rg_zerodir"), QStringLiteral("Zero Point Direction"),
                        {QStringLiteral("Left"), QStringLiteral("Right")}, 0, 2);
    ev_zeropath = ub::ev(this, cp_actions, QStringLiteral("ev_zeropath"), QStringLiteral("zero path [mm]"), -500, 500, 1, 0, 50);
    ev_length = ub::ev(this, cp_actions, QStringLiteral("ev_length"), QStringLiteral("Length [mm]"), 0, 500, 5, 1, 80);
    ev_length->SetHint(QStringLiteral("scan length"));
    ev_angle = ub::ev(this, cp_actions, QStringLiteral("ev_angle"), QStringLiteral("Angle [°]"), 0, 3600, 5, 1, 24);
    ev_angle->SetHint(QStringLiteral("scan angle "));
    ev_speed = ub::ev(this, cp_actions, QStringLiteral("ev_speed"), QStringLiteral("Speed [%]"), 10, 100, 10, 0, 100);
    cb_allcurrent = ub::cb(this, cp_actions, QStringLiteral("cb_allcurrent"),
                           QStringLiteral("current on/off (normally off !)"), false);
    cb_allcurrent->freg_read = vq::aus;
    cb_allcurrent->SetHint(QStringLiteral("use it carefully, can heat up the scanner"));
    b_movepath = ub::button(this, cp_actions, QStringLiteral("b_movepath"), QStringLiteral("Move Path"));
    b_moveangle = ub::button(this, cp_actions, QStringLiteral("b_moveangle"), QStringLiteral("Move Angle"));
    b_move2zero = ub::button(this, cp_actions, QStringLiteral("b_move2zero"), QStringLiteral("Move to zero point"));
    b_defzero = ub::button(this, cp_actions, QStringLiteral("b_defzero"), QStringLiteral("Define zero point"));
    b_movecancel = ub::button(this, cp_actions, QStringLiteral("b_movecancel"), QStringLiteral("Cancel moving"));
    cb_allcurrent->OnClick = [this](Component*) {
        if (xyz && !xyz->simul)
            strom(cb_allcurrent->Checked());
    };
    b_showdef->OnClick = [](Component*) {
        if (fxyzdef)
            fxyzdef->Show();
    };
    b_showmove->OnClick = [](Component*) {
        if (fxyzmove)
            fxyzmove->Show();
    };
    b_defzero->OnClick = [this](Component* s) { b_defzeroClick(s); };
    b_move2zero->OnClick = [this](Component* s) { b_move2zeroClick(s); };
    b_movepath->OnClick = [this](Component* s) { b_movepathClick(s); };
    b_moveangle->OnClick = [this](Component* s) { b_moveangleClick(s); };
    b_movecancel->OnClick = [this](Component* s) { b_movecancelClick(s); };
}

void Tf_main::build_right()
{
    p_navir = ub::panel(this, this, QStringLiteral("p_navir"), alRight);
    p_navir->SetWidth(150);
    cp_navir = new Tcp(this, p_navir);
    cp_navir->SetName(QStringLiteral("cp_navir"));
    ub::place(cp_navir, alClient);
    l_workplace = ub::label(this, cp_navir, QStringLiteral("l_workplace"), QString());
    sb_info = ub::scrollbox(this, cp_navir, QStringLiteral("sb_info"), alClient);
    cp_warnings = ub::cp(this, sb_info, QStringLiteral("cp_warnings"), QStringLiteral("Status"), 6 * 40 + 20);
    sv_warnsimul = ub::svcol(this, cp_warnings, QStringLiteral("sv_warnsimul"), QStringLiteral("Data mode"));
    sv_warnfft = ub::svcol(this, cp_warnings, QStringLiteral("sv_warnfft"), QStringLiteral("FFT filter"));
    sv_warnfft->SetHint(QStringLiteral("switch with mouseclick"));
    sv_warnoverrun = ub::svcol(this, cp_warnings, QStringLiteral("sv_warnoverrun"), QStringLiteral("HF data"));
    sv_warnframerate = ub::svcol(this, cp_warnings, QStringLiteral("sv_warnframerate"), QStringLiteral("Frame rate"));
    sv_average = ub::svcol(this, cp_warnings, QStringLiteral("sv_average"), QStringLiteral("Averaging"));
    sv_average->SetHint(QStringLiteral("not used in B-mode or CT"));
    sv_trigger = ub::svcol(this, cp_warnings, QStringLiteral("sv_trigger"), QStringLiteral("Trigger"));
    cp_infor = ub::cp(this, sb_info, QStringLiteral("cp_infor"), QStringLiteral("Front panel"), 6 * 40 + 20);
    sv_rt = ub::svcol(this, cp_infor, QStringLiteral("sv_rt"), QStringLiteral("Mode"));
    sv_output = ub::svcol(this, cp_infor, QStringLiteral("sv_output"), QStringLiteral("Output"));
    sv_gain = ub::svcol(this, cp_infor, QStringLiteral("sv_gain"), QStringLiteral("Gain"));
    sv_probe1 = ub::svcol(this, cp_infor, QStringLiteral("sv_probe1"), QStringLiteral("Probe 1"));
    sv_probe2 = ub::svcol(this, cp_infor, QStringLiteral("sv_probe2"), QStringLiteral("Probe 2"));
    sv_ss = ub::svcol(this, cp_infor, QStringLiteral("sv_ss"), QStringLiteral("trans voltage"));
    sv_times = ub::svcol(this, sb_info, QStringLiteral("sv_times"), QString());
    cp_scannerstatus = ub::cp(this, sb_info, QStringLiteral("cp_scannerstatus"), QStringLiteral("Scanner"), 7 * 40 + 20);
    sv_endpos = ub::svcol(this, cp_scannerstatus, QStringLiteral("sv_endpos"), QStringLiteral("end switch"));
    sv_xpos = ub::svcol(this, cp_scannerstatus, QStringLiteral("sv_xpos"), QStringLiteral("X"));
    sv_ypos = ub::svcol(this, cp_scannerstatus, QStringLiteral("sv_ypos"), QStringLiteral("angle"));
    sv_current = ub::svcol(this, cp_scannerstatus, QStringLiteral("sv_current"), QStringLiteral("current"));
    sv_mcstatus = ub::svcol(this, cp_scannerstatus, QStringLiteral("sv_mcstatus"), QStringLiteral("status"));
    sv_scaninfo = ub::svcol(this, cp_scannerstatus, QStringLiteral("sv_scaninfo"), QString());
    sv_shots = ub::svcol(this, cp_scannerstatus, QStringLiteral("sv_shots"), QStringLiteral("shots"));
    fb_refreshfront = ub::button(this, cp_navir, QStringLiteral("fb_refreshfront"), QStringLiteral("Refresh"));
    ub::place(fb_refreshfront, alBottom);
    fp_navir = new TFlatPanel(this, this);
    fp_navir->SetName(QStringLiteral("fp_navir"));
    ub::place(fp_navir, alRight);
    fp_navir->SetWidth(16);
    fp_navir->SetVisible(false);
    fsb_navir = ub::button(this, fp_navir, QStringLiteral("fsb_navir"), QStringLiteral("+"));

    sv_warnfft->OnClick = [](Component*) {
        if (f_ascan)
            f_ascan->bsw_fft->doclick();
    };
    fb_refreshfront->OnClick = [this](Component* s) { fb_refreshfrontClick(s); };
    fb_refreshfront->OnMouseDown = [this](Component*, TMouseButton b, int, int, int) {
        if (b == mbRight)
            toggle_rawsave();
    };
    const auto expand_right = [this](Component*) {
        cp_navir->setCollapse(false);
        show_it();
    };
    fp_navir->OnClick = expand_right;
    fsb_navir->OnClick = expand_right;
    cp_navir->Oncollapse = [this](Component*) { show_it(); };
    // Wider while the information column needs a scroll bar.
    sb_info->OnResize = [this](Component*) { p_navir->SetWidth(sb_info->ScrollBarShown() ? 150 : 120); };
    sb_info->OnScrollBarChange = sb_info->OnResize;
}

void Tf_main::build_centre()
{
    fp_mitte = new TFlatPanel(this, this);
    fp_mitte->SetName(QStringLiteral("fp_mitte"));
    ub::place(fp_mitte, alClient);
    fp_mitte->SetColor(0xFFFFFF);
    fp_maintop = new TFlatPanel(this, fp_mitte);
    fp_maintop->SetName(QStringLiteral("fp_maintop"));
    ub::place(fp_maintop, alTop);
    fp_maintop->SetHeight(30);
    l_simulation = new TLabel(this, fp_maintop);
    l_simulation->SetName(QStringLiteral("l_simulation"));
    l_simulation->SetCaption(QStringLiteral("!!! Data Simulation !!!"));
    l_simulation->Font().SetColor(0x0000FF);
    l_simulation->Font().SetStyle(l_simulation->Font().Style() | fontStyleBit(fsBold));
    l_simulation->SetAlignment(taCenter);
    l_simulation->SetLayout(tlCenter);
    l_simulation->SetWordWrap(true); // two lines where the top bar is narrow
    fp_mode = new TFlatPanel(this, fp_maintop);
    fp_mode->SetName(QStringLiteral("fp_mode"));
    ub::place(fp_mode, alLeft);
    fp_mode->SetWidth(6 * 82);
    const auto mode = [this](const QString& name, const QString& caption) {
        auto* b = new Tfbutton(this, fp_mode);
        b->SetName(name);
        b->SetCaption(caption);
        ub::place(b, alLeft);
        b->SetWidth(80);
        b->SetGroupIndex(1);
        b->OnClick = [this](Component* s) { modeshow(s); };
        return b;
    };
    bsw_amode = mode(QStringLiteral("bsw_amode"), QStringLiteral("&A-mode"));
    bsw_bmode = mode(QStringLiteral("bsw_bmode"), QStringLiteral("&B-mode"));
    bsw_mmode = mode(QStringLiteral("bsw_mmode"), QStringLiteral("&M-mode"));
    bsw_ctmode = mode(QStringLiteral("bsw_ctmode"), QStringLiteral("&CT-mode"));
    bsw_imag = mode(QStringLiteral("bsw_imag"), QStringLiteral("&Imaging"));
    bsw_SFS = mode(QStringLiteral("bsw_SFS"), QStringLiteral("SFS"));
    bsw_SFS->SetHint(QStringLiteral("Sound Field Scans"));
    bsw_amode->SetDown(true);
}

// ---- start-up -------------------------------------------------------------------------------

namespace {

// Calls `f` when the watched top bar or one of its panes is resized, shown or hidden.
class TopBarWatch : public QObject {
public:
    TopBarWatch(std::function<void()> f, QObject* parent) : QObject(parent), f_(std::move(f))
    {
        for (QObject* c : parent->children())
            if (c->isWidgetType())
                c->installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* e) override
    {
        switch (e->type()) {
        case QEvent::ChildAdded:
            if (QObject* c = static_cast<QChildEvent*>(e)->child(); c && c->isWidgetType())
                c->installEventFilter(this);
            break;
        case QEvent::Resize:
        case QEvent::ShowToParent:
        case QEvent::HideToParent:
            f_();
            break;
        default:
            break;
        }
        return false;
    }

private:
    std::function<void()> f_;
};

} // namespace

void Tf_main::FormCreate()
{
    f_main = this;
    // Every status-message window takes the program's colour scheme when it is made.
    vq::Tf_mymessage::applyColorScheme = [](Component* w) {
        const QString prog = oreg ? oreg->programpath : qx_programpath();
        if (vq::axmlser)
            vq::axmlser->colors_comp(w, prog + confpathstr + xml_colors, false);
    };
    l_workplace->SetAutoSize(true);
    if (omessage)
        omessage->show(prog_title + QStringLiteral(" Start"), QStringLiteral("program is starting\rmoment please"));
    const QStringList args = QCoreApplication::instance() ? QCoreApplication::arguments() : QStringList();
    config_status = args.size() > 1 && args[1].toUpper().contains(QStringLiteral("CONFIG"));
    f_def = qx::create<Tf_def>(this);
    if (def_trace)
        def_trace(QStringLiteral("f_def"));
    f_def->init();
    init();

    ub::place(l_simulation, alClient);
    l_simulation->SetVisible(false);
    // The top bar is laid out again whenever one of its panes changes size or shows.
    topbar_watch = new TopBarWatch([this] { place_topbar(); }, fp_maintop->qwidget());
    fp_maintop->qwidget()->installEventFilter(topbar_watch);
    ascanonlineClick_active = false;
    setIdleHandler([]() {
        if (f_main)
            f_main->isidle();
    });
    bsw_freeze->SetEnabled(false);
    // Nothing is measured yet: no frame rate of an earlier run.
    sv_warnframerate->settext(1, QString());
    ev_prfvaluechanged(this);
    bsw_amode->SetDown(true);
    bsw_amode->Click();
    fb_refreshfrontClick(this);
    // Without a device the refresh has switched to simulation: status and range fields follow.
    const bool simul = trebo && trebo->Tarr->simul;
    warning(1, simul);
    cpascanenabled(!simul);
    if (warnarr[6])
        showMessage(QStringLiteral(" Attention !!!\r The external trigger switch on rear panel of the device is activated. "
                                   "\r If not needed switch it off "));
    if (omessage)
        omessage->close();
    Show();
}

void Tf_main::init()
{
    if (def_modules.config_apply)
        def_modules.config_apply();
    cp_warnings->setCollapse(false);
    cp_infor->setCollapse(false);
    fp_mode->SetAutoSize(true); // as wide as its shown buttons
    sv_shots->SetVisible(false);
    sv_scaninfo->SetVisible(false);
    if (trebowin)
        trebowin->ev_timervaluechanged();
    cp_paramain->Setheadercaption(QString());
    rg_ascanonline->SetEnabled(false);
    cp_navil->setCollapse(false);
    cp_navir->setCollapse(false);
    FormResize();
    PC_main->SetActivePage(ts_params);
    show_it();
    if (trebowin)
        trebowin->set_ontrebochange([this](Component* s) { update_usb(s); });
    e_usbini__scanner->setText(sv_scannerini->gettext(1));
    sv_scannerini->SetVisible(false);

    is_init = true;
    para_changing = false;
    change_paramain(this);

    evp_dark->SetVisible(false);
    evp_bright->SetVisible(false);
    if (evp_bright->getvalue(1) == -1 || evp_bright->getvalue(2) == -1)
        bsw_coldefaultClick(this);
    rg_diacolorsClick(this);

    if (f_ascan) {
        f_ascan->p_mitte->SetParent(fp_mitte);
        ub::place(f_ascan->p_mitte, alClient);
        f_ascan->p_mitte->SetVisible(false);
    }
    if (main_pages.move_panels)
        main_pages.move_panels(fp_mitte);
    const bool imaging = main_pages.check_imaging ? main_pages.check_imaging() : false;
    bsw_imag->SetVisible(imaging);

    modeshow(this);
    para_changing = false;
    const bool simul = trebo && trebo->Tarr->simul;
    warning(1, simul);
    cpascanenabled(!simul);
}

void Tf_main::FormResize()
{
    if (main_pages.wsize)
        main_pages.wsize(Width(), Height());
    Repaint();
}

void Tf_main::isidle()
{
    // The logo frame lives in the About window here; it refreshes its clock itself while shown.
}

void Tf_main::FormDestroy()
{
    setIdleHandler(nullptr);
    delete topbar_watch;
    topbar_watch = nullptr;
}

void Tf_main::FormClose(Component*, TCloseAction& Action)
{
    if (closing_) {
        Action = caNone;
        return;
    }
    // A CT or sound field run ends as its Cancel does (with its message and save question);
    // the window closes once the run has returned.
    bool ran = false;
    if (main_pages.cancel_run)
        main_pages.cancel_run(ran);
    if (ran) {
        close_after_run_ = true;
        Action = caNone;
        return;
    }
    closing_ = true;
    if (def_modules.strom)
        def_modules.strom(false);
    else if (xyz && !xyz->simul)
        strom(false);
    if (bsw_measure->Down()) {
        bsw_measure->SetDown(false);
        bsw_freeze->SetDown(false);
        bsw_measureClick(this);
    }
    // The device window's own measuring ends as its release of "measure" ends it, so the
    // window goes with the program without refusing to close.
    if (trebowin)
        trebowin->release_measure();
    processMessages();
    // Every loop ends on the program's end; the windows are freed only once no loop of theirs
    // is running: at once from the top level, else after the running handlers have returned.
    terminateApplication([] {
        if (f_def) {
            TCloseAction a = caFree;
            f_def->FormClose(f_main, a);
        }
        if (QCoreApplication::instance())
            QCoreApplication::quit();
    });
    // The window goes with the end of the program; the platform frees it after the loop.
    Action = caHide;
}

void Tf_main::run_ended()
{
    if (!close_after_run_)
        return;
    close_after_run_ = false;
    // From the message loop: the handler that ran the scan returns first.
    QTimer::singleShot(0, this, [this] { Close(); });
}

// ---- modes ----------------------------------------------------------------------------------

bool Tf_main::measuring() const { return bsw_measure->Down(); }

void Tf_main::stop_live()
{
    if (bsw_freeze->Down()) {
        bsw_freeze->SetDown(false);
        bsw_freezeClick(this);
    }
    if (bsw_measure->Down()) {
        bsw_measure->SetDown(false);
        bsw_measureClick(this);
    }
    b_refreshClick(this);
}

void Tf_main::modeshow(Component*)
{
    fp_mitte->SetVisible(false);
    bool restart = false;
    if (trebo && trebo->Tarr->simul && measuring()) {
        bsw_measure->SetDown(false);
        bsw_measureClick(this);
        restart = true;
    }
    if (trebowin) {
        trebowin->set_para_changing(true);
        trebowin->set_trigger(0);
        trebowin->set_schalter(1);
        trebowin->set_para_changing(false);
        trebowin->para_change();
    }
    lactmode = actmode;
    for (TTabSheet* t : {ts_ascan, ts_bmode, ts_ctmode, ts_sfs})
        t->SetTabVisible(false);
    if (f_ascan)
        f_ascan->p_mitte->SetVisible(false);
    if (main_pages.hide)
        main_pages.hide();

    static QString title = QStringLiteral("A-mode");
    const struct {
        Tfbutton* b;
        int mode;
        const char* title;
    } modes[] = {{bsw_amode, actmode_a, "A-mode"},        {bsw_bmode, actmode_b, "B-mode"},
                 {bsw_mmode, actmode_m, "M-mode"},        {bsw_ctmode, actmode_ct, "CT-mode"},
                 {bsw_imag, actmode_imaging, "Imaging"}, {bsw_SFS, actmode_sfs, "Sound Field Scans"}};
    bool found = false;
    for (const auto& m : modes)
        if (m.b->Down()) {
            actmode = m.mode;
            title = QString::fromLatin1(m.title);
            found = true;
            break;
        }
    if (!found)
        for (const auto& m : modes)
            if (m.mode == actmode)
                m.b->SetDown(true);
    if (def_modules.mode_titel)
        def_modules.mode_titel(title);
    SetCaption(prog_title + QStringLiteral(": ") + title);

    QString remembered;
    if (trebo) {
        trebo->Tarr->fsimul->fclose();
        remembered = trebo->Tarr->simdat;
    }
    const auto set_simdat = [](const QString& s) {
        if (trebo)
            trebo->Tarr->simdat = s;
    };
    switch (actmode) {
    case actmode_a:
        if (trebowin) {
            trebowin->set_para_changing(true);
            trebowin->set_scanz(2);
            trebowin->set_sc(1, 1);
            trebowin->set_sc(2, 2);
            trebowin->set_para_changing(false);
            trebowin->para_change();
        }
        change_paramain(this);
        ts_ascan->SetTabVisible(true);
        PC_main->SetActivePage(ts_ascan);
        if (f_ascan) {
            f_ascan->p_mitte->SetVisible(true);
            f_ascan->p_mitteResize(this);
        }
        set_simdat(simdat_amode);
        break;
    case actmode_b:
    case actmode_m:
        ts_bmode->SetTabVisible(true);
        ts_bmode->SetCaption(actmode == actmode_b ? QStringLiteral("B-mode") : QStringLiteral("M-mode"));
        PC_main->SetActivePage(ts_bmode);
        if (main_pages.show)
            main_pages.show(actmode);
        set_simdat(actmode == actmode_b ? simdat_bmode : simdat_mmode);
        break;
    case actmode_ct:
        ts_ctmode->SetTabVisible(true);
        PC_main->SetActivePage(ts_ctmode);
        if (main_pages.show)
            main_pages.show(actmode);
        set_simdat(simdat_ctmode);
        break;
    case actmode_imaging:
        bsw_freeze->SetDown(false);
        bsw_measure->SetDown(false);
        bsw_measureClick(this);
        Hide();
        if (main_pages.start_imaging)
            main_pages.start_imaging();
        SetWidth(Width() + 1);
        Show();
        fp_mode->Repaint();
        bsw_amode->SetDown(true);
        modeshow(bsw_amode);
        SetWidth(Width() - 1);
        Repaint();
        return;
    case actmode_sfs:
        ts_sfs->SetTabVisible(true);
        PC_main->SetActivePage(ts_sfs);
        if (main_pages.show)
            main_pages.show(actmode);
        set_simdat(simdat_ctmode);
        break;
    default: break;
    }
    if (m_useselectedsimdat->Checked())
        set_simdat(remembered);
    dia_shows();
    if (restart) {
        bsw_measure->SetDown(true);
        bsw_measureClick(this);
    }
    fp_mitte->SetVisible(true);
    refresh_tb();
}

// ---- measuring ------------------------------------------------------------------------------

void Tf_main::starten(uint8_t wie)
{
    if (!trebo || !trebowin)
        return;
    refresh_tb();
    bsw_measure->SetDown(true);
    bsw_freeze->SetEnabled(true);
    bsw_freeze->SetDown(false);
    b_refreshClick(this);
    if (trebo->Tarr->simul)
        rg_ascanonline->SetItemIndex(1);
    if (rg_ascanonline->ItemIndex() == 1) {
        trebowin->set_typ(0);
        trebo->Tarr->simul = true;
    } else if (trebowin->typ() == 0) {
        trebowin->set_typ(1);
    }
    trebowin->set_oninfochange([this](Component* s) { update_infos(s); });
    change_paramain(this);
    change_it_paramain(1);
    if (!trebo->Tarr->simul) {
        trebo->get_MCstatus();
        trebo->get_MCinfos();
    }
    if (wie == 1) {
        if (!trebo->Tarr->simul)
            trebowin->get_mcinfo();
        trebowin->set_schalter(1);
        if (!trebo->Tarr->simul)
            trebowin->set_typ(1);
        paraset.syncpara.triggerset = 0;
    }
    bsw_measure->SetDown(true);
    if (!trebowin->Start_ADC()) {
        // Nothing measures, so there is nothing to freeze.
        bsw_measure->SetDown(false);
        bsw_freeze->SetEnabled(false);
        return;
    }
    trebo->hole_Data(trebowin->bufleer());
    if (trebo->Tarr->simul) {
        get_ftrebo();
        change_it_paramain(1);
        change_paramain(this);
    }
    if (f_ascan)
        f_ascan->filter_changed(this);
    trebowin->get_info();
    // A replay brought its file's device settings without a change event: the front panel
    // shows them, not those of an earlier run or of the start.
    if (trebo->Tarr->simul)
        update_infos(this);
    if (otimer)
        otimer->init(100);
    warning(1, trebo->Tarr->simul);
    cpascanenabled(!trebo->Tarr->simul);
    ev_prfvaluechanged(this);
    ev_averagevaluechanged(this);
    if (f_def)
        f_def->losts = 0;
    if (wie == 1)
        Messung_timer_start();
}

void Tf_main::stoppen()
{
    singleshot_release();
    bsw_measure->SetDown(false);
    bsw_freeze->SetEnabled(false);
    bsw_freeze->SetDown(false);
    if (omessage)
        omessage->close();
    if (trebowin) {
        trebowin->Stop_ADC();
        trebowin->set_oninfochange(nullptr);
    }
    cpascanenabled(true);
    if (f_def)
        f_def->messtimer->setEnabled(false);
    refresh_tb();
}

void Tf_main::refresh_tb()
{
    if (main_pages.print_header)
        main_pages.print_header();
}

void Tf_main::bsw_measureClick(Component*)
{
    if (bsw_measure->Down())
        starten(1);
    else
        stoppen();
    show_it();
    processMessages();
}

void Tf_main::bsw_freezeClick(Component*)
{
    do {
        if (f_def)
            f_def->messtimer->setEnabled(false);
        waitMessages();
    } while (f_main && bsw_freeze->Down() && !applicationTerminated());
    if (f_def && f_main)
        f_def->messtimer->setEnabled(bsw_measure->Down());
}

// ---- connection -----------------------------------------------------------------------------

void Tf_main::b_refreshClick(Component*)
{
    if (!b_refresh->Enabled() || !trebo)
        return;
    if (trebo->connected()) {
        rg_ascanonline->SetEnabled(true);
        bsw_usbascan->SetDown(true);
        if (rg_ascanonline->ItemIndex() == 0)
            trebo->Tarr->simul = false;
    } else {
        const bool was = measuring() && trebo->running();
        if (was)
            trebo->stop_adc();
        refresh_connection_ascan(false);
        ForceForegroundWindow(this);
        if (was)
            trebo->start_adc(rg_ascanonline->ItemIndex() == 0 ? 1 : 0);
    }
    if (xyz && xyz->connected() > 0) {
        rg_ctonline->SetEnabled(true);
        bsw_openscanner->SetDown(true);
    } else {
        refresh_connection_CT(false);
    }
    rg_ctonlineClick(this);
}

bool Tf_main::refresh_connection_ascan(bool still)
{
    if (!trebo)
        return false;
    for (;;) {
        trebo->close_usb();
        trebo->open_usb();
        if (!still && !trebo->are_open && rg_ascanonline->ItemIndex() == 0) {
            const int r = messageDlg(QStringLiteral("Connection status\r\rProgram found no connection to device\rand will be "
                                                    "switched to simulation mode\r(in simulation mode online parameters "
                                                    "will be lost)\r\rRepeat Connection Check ?"),
                                     MsgDlgType::Warning, mbYesNo);
            if (r == mrYes)
                continue;
        }
        break;
    }
    if (!trebo->are_open)
        rg_ascanonline->SetItemIndex(1);
    rg_ascanonline->SetEnabled(trebo->are_open);
    usb_available();
    return trebo->are_open;
}

void Tf_main::refresh_connection_CT(bool)
{
    const int sel = rg_ctonline->ItemIndex();
    const bool ok = main_pages.check_scanner ? main_pages.check_scanner() : false;
    bsw_openscanner->SetDown(ok);
    rg_ctonline->SetEnabled(bsw_openscanner->Down());
    rg_ctonline->SetItemIndex(rg_ctonline->Enabled() ? sel : 1);
}

void Tf_main::rg_ctonlineClick(Component*)
{
    if (xyz) {
        xyz->simul = rg_ctonline->ItemIndex() == 1 || !rg_ctonline->Enabled();
        cp_scannerstatus->SetVisible(!xyz->simul);
    }
    ts_scanner->SetTabVisible(cp_scannerstatus->Visible());
    if ((actmode == actmode_b || actmode == actmode_m) && main_pages.show_it)
        main_pages.show_it();
    if (xyz)
        sc_update(true);
    show_it();
}

void Tf_main::rg_ascanonlineClick(Component*)
{
    ascanonlineClick_active = true;
    rg_ascanonline->Repaint();
    const bool was = measuring();
    if (was) {
        bsw_measure->SetDown(false);
        bsw_measureClick(this);
    }
    if (trebo)
        trebo->Tarr->simul = rg_ascanonline->ItemIndex() == 1;
    bsw_measure->SetDown(was);
    bsw_measureClick(this);
    ascanonlineClick_active = false;
}

void Tf_main::usb_available()
{
    l_usbinfos->SetCaption(QStringLiteral("no device found"));
    if (main_pages.usb_list) {
        const QString l = main_pages.usb_list();
        if (!l.isEmpty())
            l_usbinfos->SetCaption(l);
    }
    processMessages();
    cp_usbdevices->SetHeight(l_usbinfos->Height() + 25);
}

void Tf_main::bsw_usbascanClick(Component*)
{
    if (!trebowin)
        return;
    trebowin->set_usb_ids(e_usbini_ascan->Text() + QStringLiteral("A"), e_usbini_ascan->Text() + QStringLiteral("B"));
    trebowin->set_usb(bsw_usbascan->Down());
    rg_ascanonline->SetEnabled(trebowin->usb_down());
}

void Tf_main::update_usb(Component*)
{
    if (!trebowin)
        return;
    bsw_usbascan->SetDown(trebowin->usb_down());
    l_adcinfo->SetCaption(trebowin->adcinfo());
}

void Tf_main::bsw_openscannerClick(Component*)
{
    if (bsw_openscanner->Down()) {
        const bool ok = main_pages.openscanner ? main_pages.openscanner(true) : false;
        bsw_openscanner->SetDown(ok);
    } else if (main_pages.openscanner) {
        main_pages.openscanner(false);
    }
    rg_ctonline->SetEnabled(bsw_openscanner->Down());
    rg_ctonlineClick(this);
}

void Tf_main::sc_show_pos(Component*) { sc_showpos(); }

void Tf_main::update_infos(Component*)
{
    if (!trebowin)
        return;
    const int rt = trebowin->rt_index();
    sv_rt->settext(1, trebowin->rt_text());
    sv_rt->settext(2, rt == 0 || rt == 3   ? QStringLiteral("reflection")
                      : rt == 1 || rt == 2 ? QStringLiteral("transmission")
                      : rt == 4            ? QStringLiteral("test pulse")
                                           : QStringLiteral("unknowm"));
    if (main_pages.hilbert_changed)
        main_pages.hilbert_changed();
    sv_output->settext(1, trebowin->output_text() + (trebowin->output_index() == 0 ? QString() : QStringLiteral(" dB")));
    sv_gain->settext(1, trebowin->gain_text() + QStringLiteral(" dB"));
    const auto probe = [](Tsv* v, int idx) {
        v->settext(1, QString::fromStdString(TTrebo::sk_text(idx)));
        const TColor c = idx == 0 ? 0x000000 : idx == 1 ? 0xFF0000 : idx == 2 ? 0x0000FF : idx == 3 ? 0x008000 : 0xC0C0C0;
        v->setcolor(3, c);
    };
    probe(sv_probe1, trebowin->sk(1));
    probe(sv_probe2, trebowin->sk(2));
    sv_ss->settext(1, trebowin->ss_text(1));
    sv_ss->settext(2, trebowin->ss_text(2));
    warning(6, trebowin->trigger() == 1);
    if (trebowin->lastinfochange() > 1) {
        get_ftrebo();
        change_it_paramain(2);
    }
    refresh_tb();
}

void Tf_main::fb_refreshfrontClick(Component*)
{
    if (trebo && trebo->running())
        return;
    b_refreshClick(this);
    if (trebowin && trebo && trebo->are_open)
        trebowin->fb_mcinfoClick();
    update_infos(this);
}

bool Tf_main::rawsave_on() const { return trebowin && trebowin->rawsave(); }

void Tf_main::toggle_rawsave()
{
    if (trebowin)
        trebowin->set_rawsave(!trebowin->rawsave());
    fb_rawsave->SetDown(rawsave_on());
    show_it();
}

void Tf_main::m_exitClick(Component*)
{
    if (messageDlg(QStringLiteral("Exit program  now?"), MsgDlgType::Confirmation, mbYesNo) == mrYes)
        Close();
}

void Tf_main::m_selectsimdatClick(Component*)
{
    if (!trebo)
        return;
    const QString cur = trebo->Tarr->simdat;
    const QString chosen = select_file(QFileInfo(cur).absolutePath(), QStringLiteral("*.qarr"));
    if (chosen.isEmpty() || !QFileInfo::exists(chosen))
        return;
    // A file that cannot be replayed is refused here, saying why: the replay keeps its file
    // and measuring stays possible.
    QString why;
    if (!TRorerurr::check_recording(chosen, why)) {
        qCWarning(lcApp).noquote() << "simulation file refused:" << chosen << "-" << why;
        showMessage(chosen + QStringLiteral("\ris no A-scan recording: ") + why +
                    QStringLiteral("\r\rthe simulation keeps ") + cur);
        return;
    }
    const bool was = measuring();
    if (was) {
        bsw_measure->SetDown(false);
        bsw_measureClick(this);
    }
    trebo->Tarr->fsimul->fclose();
    trebo->Tarr->simdat = chosen;
    m_useselectedsimdat->SetChecked(false);
    m_useselectedsimdatClick(this);
    if (was) {
        bsw_measure->SetDown(true);
        bsw_measureClick(this);
    }
}

void Tf_main::m_useselectedsimdatClick(Component*)
{
    m_useselectedsimdat->SetChecked(!m_useselectedsimdat->Checked());
    sync_menu();
    if (!m_useselectedsimdat->Checked())
        modeshow(this);
}

void Tf_main::m_printClick(Component*)
{
    refresh_tb();
    const bool ran = f_def && f_def->messtimer->Enabled();
    if (f_def)
        f_def->messtimer->setEnabled(false);
    const int scheme = rg_diacolors->ItemIndex();
    rg_diacolors->SetItemIndex(1);
    Repaint();
    processMessages();
    // The print header goes below the window's picture: the pages keep the room they have on
    // the screen (a page that scrolls when smaller would print its scroll bar).
    const QImage img = vq::window_picture(this, tb1);
    Hide();
    vq::myprint_bmp(img);
    rg_diacolors->SetItemIndex(scheme);
    Show();
    if (f_def)
        f_def->messtimer->setEnabled(ran);
}

// ---- status panel ---------------------------------------------------------------------------

void Tf_main::warning(int32_t nr, bool value)
{
    if (nr >= 1 && nr <= 10)
        warnarr[size_t(nr)] = value;
    Tsv* views[7] = {nullptr, sv_warnsimul, sv_warnfft, sv_warnoverrun, sv_warnframerate, sv_average, sv_trigger};
    for (int i = 1; i <= 6; ++i) {
        views[i]->setcolor(3, warnarr[size_t(i)] ? col_set : col_clear);
        views[i]->settext(0, QString::fromLatin1(warnarr[size_t(i)] ? warntexts[i].set : warntexts[i].clear));
    }
    bool any = false;
    for (int i = 1; i <= 10; ++i)
        any = any || warnarr[size_t(i)];
    cp_warnings->setheadercolor(any ? col_set : TColor(0x808080));
    // (Called for every line taken: the top bar is laid out again only when the banner changes.)
    if (l_simulation->Visible() != warnarr[1]) {
        l_simulation->SetVisible(warnarr[1]);
        place_topbar();
    }
    fp_mitte->SetColor(warnarr[1] ? TColor(0x0000FF) : TColor(0xFFFFFF));
    // The pages fill the centre; while simulating a frame of it stays free, so the red shows.
    fp_mitte->SetBorderWidth(warnarr[1] ? 3 : 0);
}

void Tf_main::place_topbar()
{
    static bool busy = false;
    if (busy || !l_simulation)
        return;
    busy = true;
    // The room the page's buttons leave.
    int room = fp_maintop->ClientWidth();
    for (QObject* o : fp_maintop->qwidget()->children())
        if (Control* c = Control::fromWidget(qobject_cast<QWidget*>(o)))
            if (c != l_simulation && c != fp_mode && c->Visible() && (c->Align() == alLeft || c->Align() == alRight))
                room -= c->Width();
    // The mode buttons narrower where that room is short, never narrower than their captions.
    std::vector<Tfbutton*> modes;
    int widest = 0;
    for (Tfbutton* b : {bsw_amode, bsw_bmode, bsw_mmode, bsw_ctmode, bsw_imag, bsw_SFS})
        if (b->Visible()) {
            modes.push_back(b);
            widest = std::max(widest, QFontMetrics(b->qwidget()->font()).horizontalAdvance(b->Caption().remove('&')));
        }
    const int each = modes.empty() ? 80 : std::clamp(room / int(modes.size()), std::min(80, widest + 14), 80);
    for (Tfbutton* b : modes) {
        if (b->Width() != each)
            b->SetWidth(each);
        room -= each;
    }
    // The narrowest the banner's caption gets on two lines.
    const QFontMetrics fm(l_simulation->qwidget()->font());
    const QString cap = l_simulation->Caption();
    int need = fm.horizontalAdvance(cap);
    for (int i = cap.indexOf(' '); i > 0; i = cap.indexOf(' ', i + 1))
        need = std::min(need, std::max(fm.horizontalAdvance(cap.left(i)), fm.horizontalAdvance(cap.mid(i + 1))));
    const int row = l_simulation->Visible() && room < need + 8 ? fm.height() + 6 : 0;
    if (row != banner_row) {
        fp_maintop->SetHeight(fp_maintop->Height() - banner_row + row);
        banner_row = row;
        ub::place(l_simulation, row ? alBottom : alClient);
        if (row)
            l_simulation->SetHeight(row);
    }
    busy = false;
}

void Tf_main::show_it()
{
    if (!f_ascan)
        return;
    cb_paramsslowmode->SetVisible(koenner);
    cp_special->SetVisible(koenner);
    m_special->SetVisible(koenner);
    sv_ss->SetVisible(koenner);
    sv_times->SetVisible(koenner);
    f_ascan->cp_single->SetVisible(koenner);
    f_ascan->cp_autosave->SetVisible(koenner);
    m_setup->SetVisible(koenner || config_status);

    cp_navil->SetVisible(!cp_navil->Collapsed());
    p_navil->SetVisible(!cp_navil->Collapsed());
    fp_navil->SetVisible(cp_navil->Collapsed());
    p_navir->SetVisible(!cp_navir->Collapsed());
    fp_navir->SetVisible(cp_navir->Collapsed());

    const bool m = measuring();
    cp_usbascan->SetEnabled(!m);
    cp_usbct->SetEnabled(!m);
    b_refresh->SetEnabled(!m);
    fb_refreshfront->SetEnabled(!m);

    fb_rawsave->SetDown(rawsave_on());
    fb_rawsave->SetVisible(koenner || rawsave_on());
    bsw_SFS->SetVisible(cp_scannerstatus->Visible());
    if (xyz) {
        bool any = false;
        for (int i = 1; i <= 3; ++i)
            any = any || xyz->axis[i].enabled;
        const bool old = cb_allcurrent->Checked();
        if (old != any) {
            auto h = cb_allcurrent->OnClick;
            cb_allcurrent->OnClick = nullptr;
            cb_allcurrent->SetChecked(any);
            cb_allcurrent->OnClick = h;
        }
    }
    if (main_pages.show_it)
        main_pages.show_it();
    f_ascan->show_it();
    const QString wp = main_pages.workplace ? main_pages.workplace() : QString();
    l_workplace->SetCaption(wp);
    l_workplace->SetVisible(!wp.isEmpty());
    sync_menu();
    place_topbar();
}

void Tf_main::cpascanenabled(bool value)
{
    rg_samplerate->SetEnabled(value);
    ev_beginms->set_bool(value);
    ev_endms->set_bool(value);
}

void Tf_main::menu(bool an)
{
    m_exit->SetEnabled(an);
    m_about->SetEnabled(an);
    m_print->SetEnabled(an);
    sync_menu();
}

void Tf_main::panelonoff(bool an)
{
    menu(an);
    cp_paramain->SetEnabled(an);
    for (TTabSheet* t : {ts_usb, ts_draw, ts_params, ts_ascan, ts_bmode, ts_ctmode})
        t->SetEnabled(an);
    fp_mode->SetEnabled(an);
}

// ---- parameter panel ------------------------------------------------------------------------

void Tf_main::change_paramain(Component*)
{
    if (!is_init || para_changing)
        return;
    const bool slow = cb_paramsslowmode->Checked();
    QWidget* focus = slow ? QApplication::focusWidget() : nullptr;
    if (slow)
        cp_navil->SetEnabled(false);
    const bool ran = f_def && f_def->messtimer->Enabled();
    if (f_def)
        f_def->messtimer->setEnabled(false);
    try {
        ascancursor_set(false);
        const double b = std::trunc(ev_beginms->value());
        const double e = std::trunc(ev_endms->value());
        if (b >= e) {
            const double nb = std::min(b, e);
            const double ne = b == e ? nb + 1 : std::max(b, e);
            quietly(para_changing, [&] {
                ev_beginms->setvalue(nb);
                ev_endms->setvalue(ne);
            });
        }
        set_ftrebo();
        get_ftrebo();
        const int32_t was = check_mainpara(1, aparamain, lparamain);
        lparamain = aparamain;
        if (was != 0)
            change_it_paramain(was);
        if (main_pages.bimage_invalidate)
            main_pages.bimage_invalidate(false);
        if (f_ascan)
            f_ascan->fr_dia1->show_fcursor();
    } catch (...) {
        showMessage(QStringLiteral("Error changing the parameters:\r") + qx::logCaught(lcApp(), "Changing the parameters"));
    }
    if (f_def)
        f_def->messtimer->setEnabled(ran);
    cp_navil->SetEnabled(true);
    if (focus)
        focus->setFocus();
    refresh_tb();
}

void Tf_main::set_ftrebo()
{
    if (para_changing || !trebowin)
        return;
    const int idx = rg_samplerate->ItemIndex();
    const double begin = ev_beginms->value();
    const double end = ev_endms->value();
    trebowin->set_para_changing(true);
    trebowin->set_samplerate(idx);
    trebowin->set_delay(begin);
    trebowin->set_danz(float(TTrebo::get_sps(idx) / 1000000.0f * float(end - begin)));
    trebowin->set_para_changing(false);
    trebowin->para_change();
}

void Tf_main::get_ftrebo()
{
    if (para_changing || !trebowin)
        return;
    para_changing = true;
    rg_samplerate->SetItemIndex(trebowin->samplerate());
    const double s = TTrebo::get_sps(trebowin->samplerate());
    if (trebowin->delay() != ev_beginms->value())
        ev_beginms->setvalue(trebowin->delay());
    double begin = ev_beginms->value();
    const double end1 = begin + trebowin->danz() / (s / 1000000.0);
    if (end1 != ev_endms->value())
        ev_endms->setvalue(end1);
    const double d = TTrebo::get_sps(paraset.syncpara.samplerate);
    xdelta = d == 0 ? 1.0 : 1.0 / d * 1000000.0;
    xoff = trebowin->delay();
    const double end = d == 0 ? end1 : trebowin->danz() / (d / 1000000.0) + begin;
    ev_endms->setvalue(end);
    const double k = 1.0 / (paraset.syncpara.schallmode + 1) * ev_soundspeed->value() * 0.001;
    ev_beginmm->setvalue(begin * k);
    ev_endmm->setvalue(k * end);
    xfak = rg_unit->ItemIndex() == 0 ? 1.0 : k;
    para_changing = false;
}

int32_t Tf_main::check_mainpara(uint8_t get, r_paramain& pnewmain, const r_paramain& poldmain)
{
    if (get == 1) {
        pnewmain.samplerate = uint8_t(std::max(0, rg_samplerate->ItemIndex()));
        pnewmain.beginms = double(qx::Round(ev_beginms->value()));
        pnewmain.endms = double(qx::Round(ev_endms->value()));
        pnewmain.svel = int32_t(qx::Round(ev_soundspeed->value()));
        pnewmain.units = uint8_t(std::max(0, rg_unit->ItemIndex()));
    } else {
        quietly(para_changing, [&] {
            rg_samplerate->SetItemIndex(pnewmain.samplerate);
            ev_beginms->setvalue(pnewmain.beginms);
            ev_endms->setvalue(pnewmain.endms);
            ev_soundspeed->setvalue(pnewmain.svel);
            rg_unit->SetItemIndex(pnewmain.units);
        });
    }
    if (pnewmain.beginms != poldmain.beginms || pnewmain.endms != poldmain.endms)
        return 4;
    if (pnewmain.samplerate != poldmain.samplerate)
        return 3;
    if (pnewmain.units != poldmain.units)
        return 2;
    if (pnewmain.svel != poldmain.svel)
        return 1;
    return 0;
}

void Tf_main::change_it_paramain(int32_t was)
{
    if (!is_init)
        return;
    const uint8_t units = uint8_t(std::max(0, rg_unit->ItemIndex()));
    switch (was) {
    case 1: reset_dias(units); break;
    case 2: {
        const auto cur = ascancurpos;
        const TIntPoint fc = fftcurpos;
        reset_dias(units);
        if (f_ascan)
            f_ascan->fr_dia1->Scope->XAxis.ZoomOff();
        ascancurpos = cur;
        fftcurpos = fc;
        ascancursor_set(true);
        Repaint();
        break;
    }
    case 3:
        reset_dias(units);
        if (main_pages.bimage_invalidate)
            main_pages.bimage_invalidate(true);
        break;
    case 4:
        reset_dias(units);
        if (f_ascan)
            f_ascan->fr_dia1->Scope->XAxis.ZoomOff();
        if (main_pages.bimage_invalidate)
            main_pages.bimage_invalidate(true);
        break;
    default: break;
    }
}

void Tf_main::ev_frameratevaluechanged(Component*)
{
    static bool busy = false;
    if (!is_init || busy || !trebowin)
        return;
    busy = true;
    const double old = trebowin->timer();
    const double diff = ev_framerate->value() - old;
    const double prf = ev_prf->value();
    double cand = old;
    double fr = old;
    do {
        cand += diff;
        if (cand < 1)
            break;
        const double n = std::max<double>(1, double(qx::Round(prf / cand)));
        fr = double(qx::Round(prf / n));
    } while (!(fr != old || diff == 0 || cand > prf || cand < 1));
    if (fr > ev_framerate->getsingle(1))
        ev_framerate->setvalue(old);
    else
        ev_framerate->setvalue(fr);
    trebowin->set_timer(ev_framerate->value());
    busy = false;
}

void Tf_main::ev_prfvaluechanged(Component*)
{
    if (!is_init)
        return;
    ev_frameratevaluechanged(this);
    if (trebowin)
        trebowin->set_prfsoll(ev_prf->value());
}

void Tf_main::ev_averagevaluechanged(Component*)
{
    static bool busy = false;
    if (busy)
        return;
    busy = true;
    const double n = ev_average->value();
    if (n > 1) {
        sv_average->settext(1, QString::number(qx::Round(n)) + QStringLiteral(" x"));
        warning(5, true);
    } else {
        sv_average->settext(1, QStringLiteral("off"));
        warning(5, false);
    }
    if (trebowin) {
        trebowin->set_average(n);
        ev_average->setvalue(trebowin->average());
    }
    busy = false;
}

// ---- colours --------------------------------------------------------------------------------

void Tf_main::set_bswcol(uint8_t nr, TColor col)
{
    switch (nr) {
    case 1: evp_dark->setvalue(1, col); break;
    case 2: evp_dark->setvalue(2, col); break;
    case 3: evp_bright->setvalue(1, col); break;
    case 4: evp_bright->setvalue(2, col); break;
    default: break;
    }
    rg_diacolorsClick(this);
}

void Tf_main::rg_diacolorsClick(Component*)
{
    if (!is_init)
        return;
    vq::Tevp* p = rg_diacolors->ItemIndex() == 1 ? evp_bright : evp_dark;
    const TColor c1 = TColor(std::max(0.0, p->getvalue(1)));
    const TColor c2 = TColor(std::max(0.0, p->getvalue(2)));
    diacolors(c1, c2);
    bsw_colbackground->SetColor(c1);
    bsw_colbackground->Font().SetColor(c2);
    bsw_coltext->SetColor(c2);
    bsw_coltext->Font().SetColor(c1);
}

void Tf_main::bsw_colClick(Component* Sender)
{
    const bool bright = rg_diacolors->ItemIndex() == 1;
    const bool text = Sender == bsw_coltext;
    vq::Tevp* p = bright ? evp_bright : evp_dark;
    uint32_t c = uint32_t(std::max(0.0, p->getvalue(text ? 2 : 1)));
    if (!runColorDialog(c))
        return;
    set_bswcol(uint8_t((bright ? 3 : 1) + (text ? 1 : 0)), TColor(c));
}

void Tf_main::bsw_coldefaultClick(Component*)
{
    evp_dark->setvalue(1, 0x333333);
    evp_dark->setvalue(2, 0x666666);
    evp_bright->setvalue(1, 0xFFFFFF);
    evp_bright->setvalue(2, 0x000000);
    rg_diacolorsClick(this);
}

void Tf_main::cp_colorsResize(Component*)
{
    // "Auto load" over "Load" in the left half, "Auto save" over "Save" in the right half.
    const TRect c = gb_diassettings->ClientRect();
    const int w = gb_diassettings->Width() / 2 - 10;
    cb_diaautoload->SetBounds(5, c.Top + 2, w, 18);
    bsw_diasload->SetBounds(5, c.Top + 22, w, 22);
    cb_diaautosave->SetBounds(w + 15, c.Top + 2, w, 18);
    bsw_diassave->SetBounds(w + 15, c.Top + 22, w, 22);
}

void Tf_main::bsw_diasloadClick(Component*)
{
    if (omessage)
        omessage->show(prog_title, QStringLiteral("loading diagrams\rmoment please"));
    Hide();
    if (f_def)
        f_def->xml_paras(true);
    modeshow(this);
    Show();
    if (omessage)
        omessage->close();
}

void Tf_main::bsw_diassaveClick(Component*)
{
    Hide();
    if (omessage)
        omessage->show(prog_title, QStringLiteral("saving diagrams\rmoment please"));
    if (f_def)
        f_def->xml_paras(false);
    if (omessage)
        omessage->close();
    Show();
}

// ---- scanner tab ----------------------------------------------------------------------------

template <class F>
void Tf_main::scanner_action(F&& f)
{
    if (!xyz)
        return;
    const bool ran = f_def && f_def->messtimer->Enabled();
    if (f_def)
        f_def->messtimer->setEnabled(false);
    f();
    if (xyz && !xyz->simul)
        strom(cb_allcurrent->Checked());
    if (f_def)
        f_def->messtimer->setEnabled(ran);
}

void Tf_main::bind_scanner_events()
{
    xyz->Onshowstatus = [](Txyz*) {
        if (f_main)
            f_main->sc_show_pos(f_main);
    };
    xyz->Oncurrent = xyz->Onshowstatus;
}

void Tf_main::b_defzeroClick(Component*)
{
    if (!xyz || xyz->simul)
        return;
    scanner_action([this] {
        if (omessage)
            omessage->show(QStringLiteral("Info"), QStringLiteral("Define ZeroPoint"));
        xyz->set_zero();
        const bool reached = move2endex(rg_zerodir->ItemIndex() == 1);
        if (reached) {
            ev_zeropath->setvalue(xyz->aktpos()[1] / 1000000.0);
            xyz->move_to_zero();
        }
        if (omessage)
            omessage->close();
        showMessage(reached ? QStringLiteral("New ZeroPoint was defined") : QStringLiteral("New ZeroPoint could not defined"));
    });
}

void Tf_main::b_move2zeroClick(Component*)
{
    if (!xyz || xyz->simul)
        return;
    scanner_action([this] {
        if (omessage)
            omessage->show(QStringLiteral("Info"), QStringLiteral("Moving to ZeroPoint"));
        bool reached = false;
        for (int i = 0; i < 6 && !reached; ++i)
            reached = move2endex(rg_zerodir->ItemIndex() == 1);
        if (reached) {
            xyz->set_zero();
            int3arr target;
            target[1] = int32_t(qx::Round(-ev_zeropath->value() * 1000000.0));
            xyz->move_to(100, target);
            xyz->set_zero();
        }
        sc_showpos();
        if (omessage)
            omessage->close();
        showMessage(reached ? QStringLiteral("ZeroPoint reached") : QStringLiteral("ZeroPoint not reached"));
    });
}

void Tf_main::b_movepathClick(Component*)
{
    if (!xyz)
        return;
    scanner_action([this] {
        bind_scanner_events();
        if (!xyz->simul)
            strom(cb_allcurrent->Checked());
        xyz->set_zero();
        const double mm = ev_length->value() * (rg_direction->ItemIndex() == 0 ? -1.0 : 1.0);
        int32_t moved = 0;
        xyz->move_it(int(qx::Round(ev_speed->value())), 1, moved, int32_t(qx::Round(mm * 1000000.0)));
        sc_showpos();
    });
}

void Tf_main::b_moveangleClick(Component*)
{
    if (!xyz)
        return;
    scanner_action([this] {
        bind_scanner_events();
        xyz->set_zero();
        const float path = win2weg(float(ev_angle->value())) * (rg_direction->ItemIndex() == 0 ? -1.0f : 1.0f);
        int32_t moved = 0;
        xyz->move_it(10, 3, moved, int32_t(qx::Round(path)));
        sc_showpos();
    });
}

void Tf_main::b_movecancelClick(Component*)
{
    if (!xyz)
        return;
    xyz->move_stop();
    if (!xyz->simul)
        strom(cb_allcurrent->Checked());
    sc_showpos();
}

void Tf_main::ts_presetsShow()
{
    QStringList items{QStringLiteral("default")};
    preset_paths_.clear();
    if (main_pages.preset_files)
        for (const QString& f : main_pages.preset_files())
            if (QFileInfo::exists(f)) {
                items << QFileInfo(f).completeBaseName();
                preset_paths_ << f;
            }
    const int keep = rg_presets->ItemIndex();
    rg_presets->SetItems(items);
    rg_presets->SetItemIndex(std::clamp(keep, 0, int(items.size()) - 1));
    rg_presets->SetHeight(int(items.size()) * 25 + 20);
}

void Tf_main::b_refreshpresetsClick(Component*)
{
    const int i = rg_presets->ItemIndex();
    const QString file = i <= 0 || i > preset_paths_.size() ? (oreg ? oreg->orgini : QString()) : preset_paths_[i - 1];
    Hide();
    if (main_pages.presets_load && !file.isEmpty())
        main_pages.presets_load(file);
    init();
    PC_main->SetActivePage(ts_presets);
    Show();
}
