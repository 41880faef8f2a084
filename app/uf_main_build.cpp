// Building the main window: the menu, the left column with its tabs, the right column with the
// status and front panel, and the centre with the mode buttons.
#include "uf_main.h"

#include "k_xyz.h"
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
#include "vqvar.h"

#include <QAction>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>

using namespace qx;
using vq::Tev;

// Every menu entry exists twice: as a TMenuItem that holds its name, caption and OnClick handler,
// and as a QAction in the bar that forwards its trigger to the item's Click(). The action's object
// name is copied from the item's Name, which is the only link sync_menu has for finding it later,
// so the two names must stay equal.
void Tf_main::build_menu()
{
    p_menu = ub::panel(this, this, QStringLiteral("p_menu"), alTop);
    p_menu->SetHeight(24);
    menubar = new QMenuBar(p_menu);
    // Without this, Qt may move the bar into the platform's global menu on platforms that use one,
    // and it would no longer sit inside p_menu.
    menubar->setNativeMenuBar(false);
    // The bar fills its panel, whatever size that has.
    auto* menulayout = new QHBoxLayout(p_menu);
    menulayout->setContentsMargins(0, 0, 0, 0);
    menulayout->addWidget(menubar);
    // Each item is parented to the window and gets a unique name, because sync_menu looks up the
    // matching action by that name.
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

    // dynamic_cast yields null both for components that are not Controls and for a null pointer,
    // so clicking an entry whose window does not exist yet does nothing.
    const auto toggle = [](Component* w) {
        if (auto* c = dynamic_cast<Control*>(w))
            c->SetVisible(!c->Visible());
    };
    m_exit->OnClick = [this](Component* s) { m_exitClick(s); };
    // A fresh o_about object is built on every click rather than kept between clicks.
    m_about->OnClick = [](Component*) {
        vq::o_about a;
        a.show();
    };
    m_print->OnClick = [this](Component* s) { m_printClick(s); };
    m_config->OnClick = [toggle](Component*) { toggle(f_config); };
    m_presets->OnClick = [toggle](Component*) { toggle(f_presets); };
    // The menu entry flips the measure button first, so user_measureClick sees the same down state
    // it would see after a click on the button itself.
    m_getdata->OnClick = [this](Component* s) {
        bsw_measure->SetDown(!bsw_measure->Down());
        user_measureClick(s);
    };
    // start_stop is an optional callback, and an empty one makes Ctrl+S do nothing.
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
    // The flag only changes what show_it lays out, so show_it has to run straight after the flip.
    m_koenner->OnClick = [this](Component*) {
        koenner = !koenner;
        show_it();
    };
    m_selectsimdat->OnClick = [this](Component* s) { m_selectsimdatClick(s); };
    m_useselectedsimdat->OnClick = [this](Component* s) { m_useselectedsimdatClick(s); };

    // A null keys value means the entry has no shortcut, and its action is then not added to the
    // window either.
    struct entry {
        TMenuItem* item;
        const char* keys;
    };
    // A null menu puts the action directly on the bar, which is how Exit, About and Print become
    // top-level entries without a submenu.
    const auto add = [this](QMenu* menu, const entry& e) {
        QAction* a = menu ? menu->addAction(e.item->Caption()) : menubar->addAction(e.item->Caption());
        a->setObjectName(e.item->Name());
        if (e.keys) {
            a->setShortcut(QKeySequence(QString::fromLatin1(e.keys)));
            // On the window as well: the shortcut works while its menu is hidden.
            addAction(a);
        }
        TMenuItem* it = e.item;
        // The action is the connection's context, so the connection ends when the action is
        // destroyed; the captured item pointer has to outlive the action.
        QObject::connect(a, &QAction::triggered, a, [it]() { it->Click(); });
        return a;
    };
    add(nullptr, {m_exit, nullptr});
    add(nullptr, {m_about, nullptr});
    add(nullptr, {m_print, nullptr});
    // The submenu's own action gets the item's name so that sync_menu can hide or disable the
    // whole Setup menu through m_setup.
    QMenu* setup = menubar->addMenu(m_setup->Caption());
    setup->menuAction()->setObjectName(m_setup->Name());
    add(setup, {m_config, "Ctrl+C"});
    add(setup, {m_presets, "Ctrl+P"});
    QMenu* special = menubar->addMenu(m_special->Caption());
    special->menuAction()->setObjectName(m_special->Name());
    // The order of this list is the order of the entries in the Special menu.
    for (const entry& e :
         {entry{m_getdata, nullptr}, entry{m_StartStop, "Ctrl+S"}, entry{m_rawsave, "Ctrl+R"},
          entry{m_hilbert, nullptr}, entry{m_fft, nullptr}, entry{m_cepstrum, nullptr}, entry{m_params, "Ctrl+Alt+P"},
          entry{m_showdef, nullptr}, entry{m_trebo, "Ctrl+Alt+D"}, entry{m_koenner, "Ctrl+Alt+T"},
          entry{m_selectsimdat, "Ctrl+Alt+S"}, entry{m_useselectedsimdat, nullptr}})
        add(special, e);
}

// Copies the visible, enabled and checked state of each TMenuItem onto its QAction, so other code
// only changes the items and calls this afterwards. It returns at once if build_menu has not run
// yet, and it skips items whose action cannot be found.
void Tf_main::sync_menu()
{
    if (!menubar)
        return;
    // findChild searches recursively, so it also finds actions that sit inside the Setup and
    // Special submenus under the bar.
    const auto find = [this](TMenuItem* m) { return menubar->findChild<QAction*>(m->Name()); };
    for (TMenuItem* m :
         {m_exit, m_about, m_print, m_setup, m_special, m_config, m_presets, m_getdata, m_StartStop, m_rawsave,
          m_hilbert, m_fft, m_cepstrum, m_params, m_showdef, m_trebo, m_koenner, m_selectsimdat, m_useselectedsimdat}) {
        if (QAction* a = find(m)) {
            a->setVisible(m->Visible());
            a->setEnabled(m->Enabled());
            // Only "use selected simdat" is checkable; calling setChecked on the other actions
            // leaves them unchecked.
            a->setCheckable(m == m_useselectedsimdat);
            a->setChecked(m->Checked());
            // Qt shows the text after a tab in the shortcut column, so this entry reads "use
            // selected simdat" with 1 or 0 right-aligned, e.g. "use selected simdat\t1" while
            // checked.
            if (m == m_useselectedsimdat)
                a->setText(m->Caption() + QStringLiteral("\t") +
                           (m->Checked() ? QStringLiteral("1") : QStringLiteral("0")));
        }
    }
}

// Builds the left column: a 200 px panel holding a collapsible container, with the measurement
// controls at its bottom and the tabbed pages filling the rest. A hidden 16 px strip with a "+"
// button sits beside it and expands the column again when clicked.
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
    cb_paramsslowmode =
        ub::cb(this, cp_paramain, QStringLiteral("cb_paramsslowmode"), QStringLiteral("params slow mode"), false);
    cb_paramsslowmode->SetHint(QStringLiteral("stop the measure, when changing parameters, then on again"));

    // The page control is created after the bottom panel, so it takes only the height that panel
    // leaves free.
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
    // These builders place their controls on the sheets created just above, so they must run after
    // the sheets exist.
    build_params();
    build_usb();
    build_draw();
    build_scanner();
    // Eleven entries: "default" at index 0 and presets 1 to 10 at indices 1 to 10.
    rg_presets = ub::rg(this, ts_presets, QStringLiteral("rg_presets"), QStringLiteral("Preset list"),
                        {QStringLiteral("default"), QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"),
                         QStringLiteral("4"), QStringLiteral("5"), QStringLiteral("6"), QStringLiteral("7"),
                         QStringLiteral("8"), QStringLiteral("9"), QStringLiteral("10")},
                        0);
    rg_presets->freg_read = vq::aus;
    b_refreshpresets =
        ub::button(this, ts_presets, QStringLiteral("b_refreshpresets"), QStringLiteral("Refresh to selected preset"));
    b_refreshpresets->OnClick = [this](Component* s) { b_refreshpresetsClick(s); };

    // The strip is parented to the window itself rather than to p_navil, so it stays visible while
    // the column is collapsed; it starts hidden.
    fp_navil = new TFlatPanel(this, this);
    fp_navil->SetName(QStringLiteral("fp_navil"));
    ub::place(fp_navil, alLeft);
    fp_navil->SetWidth(16);
    fp_navil->SetVisible(false);
    fsb_navil = ub::button(this, fp_navil, QStringLiteral("fsb_navil"), QStringLiteral("+"));

    bsw_measure->OnClick = [this](Component* s) { user_measureClick(s); };
    bsw_freeze->OnClick = [this](Component* s) { bsw_freezeClick(s); };
    // Clicks that arrive before is_init is set are ignored. After that, the order is show the
    // diagrams, run the FFT filter, then draw, so drawing sees filtered data.
    rg_hfamp->OnClick = [this](Component*) {
        if (is_init) {
            dia_shows();
            FFT_filter();
            dia_draw();
        }
    };
    fb_rawsave->OnClick = [this](Component*) { toggle_rawsave(); };
    // The strip and its "+" button share this handler: it uncollapses the column and lets show_it
    // re-lay the window.
    const auto expand_left = [this](Component*) {
        cp_navil->setCollapse(false);
        show_it();
    };
    fp_navil->OnClick = expand_left;
    fsb_navil->OnClick = expand_left;
    cp_navil->Oncollapse = [this](Component*) { show_it(); };
    // The presets page is filled only when it becomes the active page, not when it is built.
    PC_main->OnChange = [this](Component*) {
        if (PC_main->ActivePage() == ts_presets)
            ts_presetsShow();
    };
}

// Fills the Params tab with two collapsible panels stacked in a scroll box, 330 and 190 px high.
void Tf_main::build_params()
{
    // The page scrolls where the window is too low for both panels (a netbook's desktop, the
    // expert mode's longer measurement panel below the page).
    auto* scroll = new TScrollBox(this, ts_params);
    scroll->SetName(QStringLiteral("sb_params"));
    scroll->SetAlign(alClient);
    cp_params = ub::cp(this, scroll, QStringLiteral("cp_params"), QStringLiteral("A-scan parameters"), 330);
    rg_samplerate =
        ub::rg(this, cp_params, QStringLiteral("rg_samplerate"), QStringLiteral("Sample rate  in MHz"),
               {QStringLiteral("100"), QStringLiteral("50"), QStringLiteral("25"), QStringLiteral("10")}, 1, 4);
    gb_mrange = ub::group(this, cp_params, QStringLiteral("gb_mrange"), QStringLiteral("Measurement range"));
    ev_beginms = ub::ev(this, gb_mrange, QStringLiteral("ev_beginms"), QStringLiteral("Begin [µs]"), 0, 16000, 1, 0, 0);
    ev_beginms->SetHint(QStringLiteral("start point x-axis"));
    ev_endms = ub::ev(this, gb_mrange, QStringLiteral("ev_endms"), QStringLiteral("End [µs]"), 0, 1000000, 1, 0, 50);
    ev_endms->SetHint(QStringLiteral("end point x-axis"));
    ev_soundspeed = ub::ev(this, gb_mrange, QStringLiteral("ev_soundspeed"), QStringLiteral("Sound Velocity [m/s]"), 5,
                           20000, 1, 0, 1480);
    rg_unit = ub::rg(this, gb_mrange, QStringLiteral("rg_unit"), QStringLiteral("Unit in diagrams"),
                     {QStringLiteral("µs"), QStringLiteral("mm")}, 0, 2);
    ev_beginmm =
        ub::ev(this, gb_mrange, QStringLiteral("ev_beginmm"), QStringLiteral("Begin [mm]"), 0, 320000, 1, 1, 5);
    ev_endmm = ub::ev(this, gb_mrange, QStringLiteral("ev_endmm"), QStringLiteral("End [mm]"), 0, 20000000, 1, 1, 50);
    // Only the µs range fields get a change handler below; the mm fields are switched with
    // set_bool(false) here.
    ev_beginmm->set_bool(false);
    ev_endmm->set_bool(false);
    cp_params2 = ub::cp(this, scroll, QStringLiteral("cp_params2"), QStringLiteral("Additionals"), 190);
    cb_yoff = ub::cb(this, cp_params2, QStringLiteral("cb_yoff"), QStringLiteral("Delete amplitude offset"), false);
    ev_average = ub::ev(this, cp_params2, QStringLiteral("ev_average"), QStringLiteral("Averaging"), 1, 10000, 1, 0, 1);
    ev_average->SetHint(QStringLiteral("only for Ascan mode !!!"));
    ev_framerate =
        ub::ev(this, cp_params2, QStringLiteral("ev_framerate"), QStringLiteral("Frame rate [Hz]"), 1, 50, 1, 0, 20);
    ev_prf = ub::ev(this, cp_params2, QStringLiteral("ev_prf"), QStringLiteral("PRF [Hz]"), 10, 500, 10, 0, 60);
    ev_prf->SetHint(QStringLiteral("Pulse Repition Time"));
    bsw_parasave = ub::button(this, cp_params2, QStringLiteral("bsw_parasave"), QStringLiteral("Save parameters"));
    bsw_paraload = ub::button(this, cp_params2, QStringLiteral("bsw_paraload"), QStringLiteral("Load parameters"));

    // One handler serves the sample rate, the unit and the three range fields, and the sender
    // tells change_paramain which of them changed.
    const auto chg = [this](Component* s) { change_paramain(s); };
    rg_samplerate->OnClick = chg;
    rg_unit->OnClick = chg;
    for (Tev* e : {ev_beginms, ev_endms, ev_soundspeed})
        e->valuechanged = chg;
    ev_average->valuechanged = [this](Component* s) { ev_averagevaluechanged(s); };
    ev_framerate->valuechanged = [this](Component* s) { ev_frameratevaluechanged(s); };
    ev_prf->valuechanged = [this](Component* s) { ev_prfvaluechanged(s); };
    // Both buttons share the params_file callback: save passes false, load passes true. While the
    // callback is empty, neither button does anything.
    bsw_parasave->OnClick = [](Component*) {
        if (main_pages.params_file)
            main_pages.params_file(false);
    };
    bsw_paraload->OnClick = [](Component*) {
        if (main_pages.params_file)
            main_pages.params_file(true);
    };
}

// Builds the USB tab: an online/simulation choice for each device, a panel per device with an ID
// field and an open button, and a list of the adapters found.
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
    // bsw_usbascanClick appends "A" and "B" to this text, so the default text gives the IDs
    // "TREBOA" and "TREBOB".
    e_usbini_ascan->setText(QStringLiteral("TREBO"));
    e_usbini_ascan->SetHint(QStringLiteral("ID string"));
    // No label shows it; the name says whose it is.
    e_usbini_ascan->qwidget()->setAccessibleName(QStringLiteral("Echoscope ID string"));
    bsw_usbascan =
        ub::button(this, cp_usbascan, QStringLiteral("bsw_usbascan"), QStringLiteral("Open USB to echoscope"), 31);
    cp_usbct = ub::cp(this, ts_usb, QStringLiteral("cp_usbct"), QStringLiteral("CT control"), 110);
    l_scannerinfo = ub::label(this, cp_usbct, QStringLiteral("l_scannerinfo"), QString());
    e_usbini__scanner = new vq::Ted(this, cp_usbct);
    e_usbini__scanner->SetName(QStringLiteral("e_usbini__scanner"));
    ub::place(e_usbini__scanner, alTop);
    e_usbini__scanner->SetHint(QStringLiteral("ID string"));
    e_usbini__scanner->qwidget()->setAccessibleName(QStringLiteral("CT control ID string"));
    // The field stays hidden but keeps "VQCT" in column 1.
    sv_scannerini = ub::sv(this, cp_usbct, QStringLiteral("sv_scannerini"), QStringLiteral("scanner ini"));
    sv_scannerini->settext(1, QStringLiteral("VQCT"));
    sv_scannerini->SetVisible(false);
    bsw_openscanner =
        ub::button(this, cp_usbct, QStringLiteral("bsw_openscanner"), QStringLiteral("Open USB to CT control"), 32);
    // The 60 px height only holds until usb_available resizes the panel to fit the list it finds.
    cp_usbdevices = ub::cp(this, ts_usb, QStringLiteral("cp_usbdevices"), QStringLiteral("USB devices available"), 60);
    l_usbinfos = ub::label(this, cp_usbdevices, QStringLiteral("l_usbinfos"), QStringLiteral("no device found"));

    b_refresh->OnClick = [this](Component* s) { b_refreshClick(s); };
    rg_ctonline->OnClick = [this](Component* s) { rg_ctonlineClick(s); };
    bsw_usbascan->OnClick = [this](Component* s) { bsw_usbascanClick(s); };
    bsw_openscanner->OnClick = [this](Component* s) { bsw_openscannerClick(s); };
}

// Builds the Draw tab: the colour-scheme choice, two identically set up value pairs, the colour
// buttons, the load/save settings for all diagrams, and the scanner display option.
void Tf_main::build_draw()
{
    cp_colors = ub::cp(this, ts_draw, QStringLiteral("cp_colors"), QStringLiteral("Diagram colors"), 260);
    rg_diacolors = ub::rg(this, cp_colors, QStringLiteral("rg_diacolors"), QStringLiteral("Select scheme"),
                          {QStringLiteral("Dark"), QStringLiteral("Bright")}, 0, 2);
    // evp_dark and evp_bright go through the same setup, so they differ only in name.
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
    bsw_colbackground =
        ub::button(this, gb_changecolors, QStringLiteral("bsw_colbackground"), QStringLiteral("Background"));
    bsw_coltext = ub::button(this, gb_changecolors, QStringLiteral("bsw_coltext"), QStringLiteral("Axes / text"));
    bsw_coldefault =
        ub::button(this, gb_changecolors, QStringLiteral("bsw_coldefault"), QStringLiteral("All default colors"));
    gb_diassettings =
        ub::group(this, cp_colors, QStringLiteral("gb_diassettings"), QStringLiteral("Settings of all diagrams"));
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
    // Both panels use the same resize handler; the direct call at the end lays them out once
    // before any resize event arrives.
    cp_colors->OnResize = [this](Component* s) { cp_colorsResize(s); };
    cp_drawscanner->OnResize = [this](Component* s) { cp_colorsResize(s); };
    cp_colorsResize(this);
}

// Builds the Scanner tab: buttons for the definition and move windows, and the panel with the
// direction, zero point, length, angle, speed and move commands.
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
    ev_zeropath =
        ub::ev(this, cp_actions, QStringLiteral("ev_zeropath"), QStringLiteral("zero path [mm]"), -500, 500, 1, 0, 50);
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
    // The current is only switched when a scanner object exists and is not simulated; otherwise
    // the checkbox changes state without any effect.
    cb_allcurrent->OnClick = [this](Component*) {
        if (xyz && !xyz->simul)
            strom(cb_allcurrent->Checked());
    };
    // fxyzdef and the window from xyz_testwin may both be null, and a click then does nothing.
    b_showdef->OnClick = [](Component*) {
        if (fxyzdef)
            fxyzdef->Show();
    };
    b_showmove->OnClick = [](Component*) {
        if (Tf_xyzmove* m = xyz_testwin())
            m->Show();
    };
    b_defzero->OnClick = [this](Component* s) { b_defzeroClick(s); };
    b_move2zero->OnClick = [this](Component* s) { b_move2zeroClick(s); };
    b_movepath->OnClick = [this](Component* s) { b_movepathClick(s); };
    b_moveangle->OnClick = [this](Component* s) { b_moveangleClick(s); };
    b_movecancel->OnClick = [this](Component* s) { b_movecancelClick(s); };
}

// Builds the right column: a 150 px panel with a workplace label, a scroll box of status panels
// (status, front panel, times, scanner), and a Refresh button at the bottom. A hidden 16 px strip
// with "+" expands the column after it collapses.
void Tf_main::build_right()
{
    p_navir = ub::panel(this, this, QStringLiteral("p_navir"), alRight);
    p_navir->SetWidth(150);
    cp_navir = new Tcp(this, p_navir);
    cp_navir->SetName(QStringLiteral("cp_navir"));
    ub::place(cp_navir, alClient);
    l_workplace = ub::label(this, cp_navir, QStringLiteral("l_workplace"), QString());
    sb_info = ub::scrollbox(this, cp_navir, QStringLiteral("sb_info"), alClient);
    // The height allows 40 px per row plus 20: six rows give 260 px, matching the six rows added
    // below.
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
    // Seven rows: 7 * 40 + 20 = 300 px.
    cp_scannerstatus =
        ub::cp(this, sb_info, QStringLiteral("cp_scannerstatus"), QStringLiteral("Scanner"), 7 * 40 + 20);
    sv_endpos = ub::svcol(this, cp_scannerstatus, QStringLiteral("sv_endpos"), QStringLiteral("end switch"));
    sv_xpos = ub::svcol(this, cp_scannerstatus, QStringLiteral("sv_xpos"), QStringLiteral("X"));
    sv_ypos = ub::svcol(this, cp_scannerstatus, QStringLiteral("sv_ypos"), QStringLiteral("angle"));
    sv_current = ub::svcol(this, cp_scannerstatus, QStringLiteral("sv_current"), QStringLiteral("current"));
    sv_mcstatus = ub::svcol(this, cp_scannerstatus, QStringLiteral("sv_mcstatus"), QStringLiteral("status"));
    sv_scaninfo = ub::svcol(this, cp_scannerstatus, QStringLiteral("sv_scaninfo"), QString());
    sv_shots = ub::svcol(this, cp_scannerstatus, QStringLiteral("sv_shots"), QStringLiteral("shots"));
    // Placed at the bottom of cp_navir, which sb_info fills above it.
    fb_refreshfront = ub::button(this, cp_navir, QStringLiteral("fb_refreshfront"), QStringLiteral("Refresh"));
    ub::place(fb_refreshfront, alBottom);
    fp_navir = new TFlatPanel(this, this);
    fp_navir->SetName(QStringLiteral("fp_navir"));
    ub::place(fp_navir, alRight);
    fp_navir->SetWidth(16);
    fp_navir->SetVisible(false);
    fsb_navir = ub::button(this, fp_navir, QStringLiteral("fsb_navir"), QStringLiteral("+"));

    // A click on the FFT status row presses the A-scan window's FFT button, as its hint says;
    // without that window, it does nothing.
    sv_warnfft->OnClick = [](Component*) {
        if (f_ascan)
            f_ascan->bsw_fft->doclick();
    };
    fb_refreshfront->OnClick = [this](Component* s) { fb_refreshfrontClick(s); };
    // A right click on Refresh toggles raw saving, the same action as the menu entry and the "raw
    // save" button; a left click still refreshes.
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
    sb_info->OnResize = [this](Component*) { p_navir->SetWidth(sb_info->ScrollBarShown() ? 150 : 114); };
    // A change in the scroll bar runs the same width update, so the column widens from 114 to 150
    // px as soon as the bar appears, and shrinks back when it goes.
    sb_info->OnScrollBarChange = sb_info->OnResize;
}

// Builds the centre: a white client panel with a 30 px top bar holding the simulation warning and
// a strip of six mode buttons.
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
    // Six buttons of 80 px in a 492 px strip leave 2 px per button.
    fp_mode->SetWidth(6 * 82);
    // All mode buttons share group index 1 and the same handler, and modeshow tells them apart by
    // the sender.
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
    // A-mode is the starting selection.
    bsw_amode->SetDown(true);
}
