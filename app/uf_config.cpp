/*
 * Builds the Config window, whose check boxes switch main-window tabs, display tool bars and ini
 * auto-saving, and whose edit holds a workplace text. fb_setClick applies all boxes at once:
 * set_tb refills the captions of the main tool bar's first anzpan buttons, save2ini is copied to
 * each known window, and set_dias shows or hides the display tool bars. get_tb copies those
 * captions into another bar, and tball runs set_tb then get_tb. register_config_module gives the
 * rest of the program hooks that find this window through config_win and fall back to fixed values
 * when it is absent.
 */
#include "uf_config.h"

#include "qx_sldisplay.h"
#include "qx_locale.h"
#include "u_build.h"
#include "u_settingswins.h"
#include "u_diaenv.h"
#include "uf_ascan.h"
#include "uf_def.h"
#include "uf_main.h"
#include "uf_presets.h"
#include "uf_trebo.h"
#include "vq_format.h"

#include <QDate>
#include <QFontMetrics>
#include <QLocale>
#include <QTime>

using namespace qx;

namespace {

// Null when f_config is unset or is not a Tf_config; every hook in register_config_module checks
// for that.
Tf_config* config_win() { return dynamic_cast<Tf_config*>(f_config); }

// A row of a caption and check boxes side by side.
qx::TPanel* row(Component* owner, QWidget* parent, const QString& name)
{
    // A fixed height of 20 keeps each caption-and-boxes row one line tall.
    TPanel* p = ub::panel(owner, parent, name, alTop);
    p->SetHeight(20);
    return p;
}

vq::Tfcb* row_cb(Component* owner, QWidget* parent, const QString& name, const QString& caption, bool checked)
{
    vq::Tfcb* c = ub::cb(owner, parent, name, caption, checked);
    ub::place(c, alLeft);
    c->SetWidth(65);
    return c;
}

qx::TLabel* row_label(Component* owner, QWidget* parent, const QString& name, const QString& caption)
{
    TLabel* l = ub::label(owner, parent, name, caption);
    l->SetWordWrap(false);
    ub::place(l, alLeft);
    // At least 110 wide, or the caption's text width plus 6; the constructor then widens every row
    // caption to the widest.
    l->SetWidth(std::max(110, QFontMetrics(l->font()).horizontalAdvance(caption) + 6));
    return l;
}

// The main tool bars of the displays in a window's frames of these names.
void dias_toolbar(Component* window, std::initializer_list<const char*> frames, bool visible)
{
    if (!window)
        return;
    for (const char* n : frames) {
        // A frame name the window lacks is skipped, so a window missing some of the listed frames
        // still gets the rest.
        auto* w = dynamic_cast<QWidget*>(window->FindComponent(QString::fromLatin1(n)));
        if (!w)
            continue;
        // dynamic_cast: the display classes carry no meta-object of their own
        for (QWidget* c : w->findChildren<QWidget*>())
            if (auto* d = dynamic_cast<TSLDisplay*>(c))
                d->ToolBar.Visible = visible;
    }
}

} // namespace

QX_CLASS_IMPL(Tf_config, vq::TFautoform, [](PropRegistrar<Tf_config>&) {})

Tf_config::Tf_config(Component* owner) : TFautoform(owner)
{
    SetName(QStringLiteral("f_config"));
    SetCaption(QStringLiteral("Config"));
    SetFormStyle(fsStayOnTop);
    SetDialogWindow(true); // Esc closes it
    // Starting size; FormCreate resets the width to 250 and turns auto-sizing off, and FormShow
    // turns it back on.
    SetBounds(0, 0, 250, 330);

    cp2 = ub::cp(this, this, QStringLiteral("cp2"), QStringLiteral("General options"), 150);
    cb_save2ini = ub::cb(this, cp2, QStringLiteral("cb_save2ini"), QStringLiteral("auto save ini file"), true);
    cb_save2ini->SetHint(QStringLiteral("save all parameters when exit program, "));
    cb_paramsenable = ub::cb(this, cp2, QStringLiteral("cb_paramsenable"),
                             QStringLiteral("parameters enabled during measurement"), true);
    cb_simulenabled = ub::cb(this, cp2, QStringLiteral("cb_simulenabled"), QStringLiteral("simulation enabled"), true);
    l_workplace = ub::label(this, cp2, QStringLiteral("l_workplace"), QStringLiteral("Workplace description"));
    ed_workplace = new vq::Ted(this, cp2);
    ed_workplace->SetName(QStringLiteral("ed_workplace"));
    ed_workplace->SetText(QString());
    ub::place(ed_workplace, alTop);
    ed_workplace->SetHeight(21);
    // Ties the label to the edit, so the label's accelerator moves focus into the workplace text.
    l_workplace->SetFocusControl(ed_workplace);

    cp_visen = ub::cp(this, this, QStringLiteral("cp_visen"), QStringLiteral("Visible/enabled options"), 120);
    TPanel* r = row(this, cp_visen, QStringLiteral("p_diavis"));
    l_diavis = row_label(this, r, QStringLiteral("l_diavis"), QStringLiteral("Diagram main toolbars"));
    cb_diavis = row_cb(this, r, QStringLiteral("cb_diavis"), QStringLiteral("visible"), true);
    r = row(this, cp_visen, QStringLiteral("p_draw"));
    l_draw = row_label(this, r, QStringLiteral("l_draw"), QStringLiteral("Draw tab"));
    cb_drawen = row_cb(this, r, QStringLiteral("cb_drawen"), QStringLiteral("enabled"), true);
    cb_drawvis = row_cb(this, r, QStringLiteral("cb_drawvis"), QStringLiteral("visible"), true);
    r = row(this, cp_visen, QStringLiteral("p_usb"));
    l_usb = row_label(this, r, QStringLiteral("l_usb"), QStringLiteral("USB tab"));
    cb_usbvis = row_cb(this, r, QStringLiteral("cb_usbvis"), QStringLiteral("visible"), true);
    cb_usben = row_cb(this, r, QStringLiteral("cb_usben"), QStringLiteral("enabled"), true);
    r = row(this, cp_visen, QStringLiteral("p_preset"));
    l_preset = row_label(this, r, QStringLiteral("l_preset"), QStringLiteral("Preset tab"));
    cb_preset = row_cb(this, r, QStringLiteral("cb_preset"), QStringLiteral("visible"), false);
    // One column for the row captions: as wide as the widest.
    int lw = 0;
    for (TLabel* l : {l_diavis, l_draw, l_usb, l_preset})
        lw = std::max(lw, l->Width());
    for (TLabel* l : {l_diavis, l_draw, l_usb, l_preset})
        l->SetWidth(lw);
    // A screen reader reads each box with its row ("Draw tab | visible"), as the eye does.
    const std::pair<TLabel*, vq::Tfcb*> rows[] = {{l_diavis, cb_diavis}, {l_draw, cb_drawen}, {l_draw, cb_drawvis},
                                                  {l_usb, cb_usbvis},    {l_usb, cb_usben},   {l_preset, cb_preset}};
    for (const auto& [l, c] : rows)
        c->qwidget()->setAccessibleName(l->Caption() + QStringLiteral(" | ") + c->Caption());

    fb_close = ub::button(this, this, QStringLiteral("fb_close"), QStringLiteral("Close"));
    fb_save = ub::button(this, this, QStringLiteral("fb_save"), QStringLiteral("Save"));

    // Every box applies the whole form, not only its own setting, so one click also refreshes tool
    // bar captions and save2ini everywhere.
    for (vq::Tfcb* c : {cb_save2ini, cb_paramsenable, cb_simulenabled, cb_diavis, cb_drawen, cb_drawvis, cb_usbvis,
                        cb_usben, cb_preset})
        c->OnClick = [this](Component* s) {
            // Loading the stored values does not apply them; the main window does at start-up.
            if (fis_init)
                fb_setClick(s);
        };
    fb_close->OnClick = [this](Component* s) { fb_closeClick(s); };
    fb_save->OnClick = [this](Component* s) { fb_saveClick(s); };
    OnShow = [this](Component* s) { FormShow(s); };
    OnClose = [this](Component* s, TCloseAction& a) { FormClose(s, a); };
}

Tf_config::~Tf_config()
{
    // Clears the global only if it still points here, so config_win and the hooks see no window
    // after this one is destroyed.
    if (f_config == this)
        f_config = nullptr;
}

void Tf_config::fb_setClick(Component*)
{
    // The tool bar captions are refreshed first, so they show the current date, time and values on
    // each apply.
    set_tb();
    if (f_main) {
        f_main->ts_presets->SetTabVisible(cb_preset->Checked());
        f_main->ts_usb->SetTabVisible(cb_usbvis->Checked());
        f_main->ts_usb->SetEnabled(cb_usben->Checked());
        f_main->ts_draw->SetTabVisible(cb_drawvis->Checked());
        f_main->ts_draw->SetEnabled(cb_drawen->Checked());
    }
    const bool on = cb_save2ini->Checked();
    // f_params, f_bmode, f_ct and f_sfs are already Component pointers; the dynamic_cast skips
    // null entries and anything that is not a TFautoform.
    for (Component* c : {static_cast<Component*>(f_main), static_cast<Component*>(f_trebo), f_params,
                         static_cast<Component*>(f_ascan), f_bmode, f_ct, f_sfs, static_cast<Component*>(f_def)})
        if (auto* w = dynamic_cast<vq::TFautoform*>(c))
            w->save2ini = on;
    set_dias();
}

void Tf_config::set_dias()
{
    const bool v = cb_diavis->Checked();
    dias_toolbar(f_ascan, {"fr_dia1", "fr_dia2", "fr_dia3", "fr_dia4"}, v);
    dias_toolbar(f_bmode, {"fr_2dia", "fr_dia1", "fr_dia2"}, v);
    dias_toolbar(
        f_ct, {"fr_dia1", "fr_dia2", "fr_dia3", "fr_amp1", "fr_amp2", "fr_amp3", "fr_vel1", "fr_vel2", "fr_vel3"}, v);
    dias_toolbar(f_sfs, {"fr_dia1", "fr_dia2", "fr_dia3", "fr_2dia"}, v);
}

TToolButton* Tf_config::tbaddbut(TToolBar* tb)
{
    // New buttons start with an empty caption; arrange lays the bar out again so the button takes
    // its place.
    auto* b = new TToolButton(tb, tb);
    b->SetCaption(QString());
    b->SetVisible(true);
    tb->arrange();
    return b;
}

void Tf_config::set_tb()
{
    if (!f_main || !f_main->tb1)
        return;
    TToolBar* tb = f_main->tb1;
    // Grows the bar to at least anzpan buttons and blanks every caption, so buttons beyond anzpan
    // end up empty.
    while (tb->ButtonCount() < anzpan)
        tbaddbut(tb);
    for (int i = 0; i < tb->ButtonCount(); ++i)
        tb->Buttons(i)->SetCaption(QString());

    const QLocale& loc = qx::systemLocale();
    const QString us = QStringLiteral(" µs");
    // The caption order fixes the button order: date, time, mode title, start and stop in µs,
    // sound speed, the sv_rt text, both probes, then the workplace text.
    const QString cap[anzpan] = {
        loc.toString(QDate::currentDate(), QLocale::ShortFormat),
        qx::localeTimeText(QTime::currentTime()),
        mode_titel,
        QStringLiteral("Start: ") + vq::FormatFloat(QStringLiteral("0"), f_main->ev_beginms->value()) + us,
        QStringLiteral("Stop: ") + vq::FormatFloat(QStringLiteral("0"), f_main->ev_endms->value()) + us,
        vq::FloatToStrF(f_main->ev_soundspeed->value(), vq::ffFixed, 4, 0) + QStringLiteral(" m/s"),
        f_main->sv_rt->gettext(2),
        QStringLiteral("Probe1: ") + f_main->sv_probe1->gettext(1),
        QStringLiteral("Probe2: ") + f_main->sv_probe2->gettext(1),
        ed_workplace->Text(),
    };
    for (int i = 0; i < anzpan; ++i)
        tb->Buttons(i)->SetCaption(cap[i]);
}

void Tf_config::get_tb(TToolBar* tb)
{
    if (!tb || !f_main || !f_main->tb1)
        return;
    TToolBar* src = f_main->tb1;
    tb->SetShowCaptions(true);
    // The target bar only grows; its captions are overwritten up to the source's count, each
    // padded with a space on either side, and extra buttons keep theirs.
    while (tb->ButtonCount() < src->ButtonCount())
        tbaddbut(tb);
    for (int i = 0; i < src->ButtonCount(); ++i)
        tb->Buttons(i)->SetCaption(QStringLiteral(" ") + src->Buttons(i)->Caption() + QStringLiteral(" "));
    // Top, then bottom again: forces the bar's layout.
    tb->SetAlign(alTop);
    tb->arrange();
    tb->SetAlign(alBottom);
    tb->arrange();
}

void Tf_config::tball(TToolBar* tb)
{
    set_tb();
    get_tb(tb);
}

void Tf_config::fb_saveClick(Component*)
{
    // Does nothing when f_presets is unset or not a Tf_presets; otherwise it asks the presets
    // window to save with an empty name.
    if (auto* p = dynamic_cast<Tf_presets*>(f_presets))
        p->save(QString());
}

void Tf_config::fb_closeClick(Component*) { Close(); }

void Tf_config::FormCreate()
{
    // mode_titel starts empty until the def_modules.mode_titel hook sets it; set_tb puts it on the
    // third button.
    SetWidth(250);
    SetAutoSize(false);
    mode_titel.clear();
}

void Tf_config::FormShow(Component*)
{
    // Auto-sizing is turned on only when shown, after FormCreate fixed the width.
    SetAutoSize(true);
    open_on_main(this);
}

// Closing, by the button or Esc, applies the boxes as they stand.
void Tf_config::FormClose(Component*, TCloseAction&) { fb_setClick(this); }

void register_config_module()
{
    // The window is created hidden; it appears only when shown later.
    def_modules.config = [](Component* owner) -> Component* {
        auto* w = qx::create<Tf_config>(owner);
        w->Hide();
        return w;
    };
    // Without a config window, simulation counts as enabled.
    def_modules.simulenabled = []() {
        Tf_config* c = config_win();
        return c ? c->cb_simulenabled->Checked() : true;
    };
    // Without a config window, parameters are disabled during measurement.
    def_modules.paramsenable = []() {
        Tf_config* c = config_win();
        return c ? c->cb_paramsenable->Checked() : false;
    };
    def_modules.config_apply = []() {
        if (Tf_config* c = config_win())
            c->fb_setClick(c);
    };
    def_modules.mode_titel = [](const QString& t) {
        if (Tf_config* c = config_win())
            c->mode_titel = t;
    };
    main_pages.workplace = []() {
        // Without a config window, the workplace text is empty.
        Tf_config* c = config_win();
        return c ? c->ed_workplace->Text() : QString();
    };
    main_pages.print_header = []() {
        if (Tf_config* c = config_win())
            c->set_tb();
    };
    diaenv.tball = [](Component* tb) {
        // A component that is not a TToolBar reaches tball as null; set_tb still runs and get_tb
        // returns at once.
        if (Tf_config* c = config_win())
            c->tball(dynamic_cast<TToolBar*>(tb));
    };
}
