/*
 * Sound field scan page. The constructor builds the controls: the line-scan, angle-scan and
 * general scan parameters, the diagram selection, the colour range, a button bar, and a centre
 * panel with the A-scan, TGC and scan-curve diagrams on the left and a waterfall of scans on the
 * right. FormCreate moves the control column and button bar into the main window and sets up the
 * diagrams. FormDestroy turns the current off, closes the xyz link and moves them back. A run goes
 * through startClick: it stops live measuring, checks the devices, asks the user, runs sfs_messen,
 * and restores everything through stop_sfs; b_cancelClick can raise ctcalc().ct_canceled
 * meanwhile. register_sfs_module hooks the window into main_pages and dias_pages, so the main
 * window shows and hides the page and the diagram layer draws into it.
 */
#include "uf_sfs.h"
#include "scanmodes_log.h"

#include "k_trebo.h"
#include "k_xyz.h"
#include "omessage.h"
#include "qx_application.h"
#include "qx_dialogs.h"
#include "qx_rtl.h"
#include "trebo_arr.h"
#include "u_build.h"
#include "u_ctcalc.h"
#include "u_dias.h"
#include "u_hooks.h"
#include "u_messen.h"
#include "u_scanpage.h"
#include "u_sfsmessen.h"
#include "u_trebowin.h"
#include "u_xyz.h"
#include "uf_ascan.h"
#include "uf_def.h"
#include "uf_main.h"
#include "vqtools.h"

#include <cmath>

using namespace qx;
using vq::Tev;

namespace {

// State of the main window before a run.
bool was_on = false;
// Set by scan_stop_live when a run starts and read again by scan_stop in stop_sfs. They must
// therefore outlive a single startClick call.
bool tgc_on = false;
bool offset_on = false;

// Height of one row of the main window's top bar.
constexpr int bar_height = 30;
// Also the bottom padding and the y position of the second row when place_bar wraps the check
// boxes; a wrapped bar is 2 * 28 = 56 pixels high.
constexpr int bar_row = 28; // one row of the page's button bar

// Left alignment makes the buttons line up in creation order. The run code later changes these
// widths (run_button_wide, _shown, _hidden) to switch which buttons the bar offers.
Tfbutton* bar_button(Component* owner, QWidget* parent, const QString& name, const QString& caption, int width)
{
    Tfbutton* b = ub::button(owner, parent, name, caption);
    ub::place(b, alLeft);
    b->SetWidth(width);
    return b;
}

// All bar check boxes share the fixed width of 90. place_bar adds these widths up to decide
// whether the bar must wrap.
vq::Tfcb* bar_cb(Component* owner, QWidget* parent, const QString& name, const QString& caption, bool on)
{
    vq::Tfcb* c = ub::cb(owner, parent, name, caption, on);
    ub::place(c, alLeft);
    c->SetWidth(90);
    return c;
}

// A check_scanner hook set in sfs_hooks takes precedence. Without it the page uses
// main_pages.check_scanner, and it reports false when neither is set.
bool check_scanner()
{
    if (sfs_hooks.check_scanner)
        return sfs_hooks.check_scanner();
    return main_pages.check_scanner ? main_pages.check_scanner() : false;
}

// Current follows the main window's all-current box. It is off when there is no main window.
void currents() { strom(f_main && f_main->cb_allcurrent->Checked()); }

// Colours of the scan-curve channels. fb_resetsfsdiaClick picks them by channel index modulo
// dia_anzelements, so more channels than entries reuse the colours.
const TColor channel_colors[dia_anzelements] = {0x1132E6, 0xE6B911, 0x2DB464, 0x9100BD, clYellow,
                                                clLime,   clBlue,   clGreen,  clAqua,   clRed};

} // namespace

// The registrar lambda is empty, so the class publishes no properties of its own.
QX_CLASS_IMPL(Tf_sfs, vq::TFautoform, [](PropRegistrar<Tf_sfs>&) {})

Tf_sfs* sfs_window() { return dynamic_cast<Tf_sfs*>(f_sfs); }

// Builds every control in code and connects the handlers at the end. Steps that need the main
// window or initialised diagrams wait for FormCreate.
Tf_sfs::Tf_sfs(Component* owner) : TFautoform(owner)
{
    SetName(QStringLiteral("f_sfs"));
    SetCaption(QStringLiteral("Sound Field Scans"));
    SetBounds(0, 0, 900, 600);

    pc_scrollbox = ub::scrollbox(this, this, QStringLiteral("pc_scrollbox"), alLeft);
    pc_scrollbox->SetWidth(180);
    cp_paraline =
        ub::cp(this, pc_scrollbox, QStringLiteral("cp_paraline"), QStringLiteral("Line Scan parameters"), 100);
    ev_accul = ub::ev(this, cp_paraline, QStringLiteral("ev_accul"), QStringLiteral("Accuracy [mm] length"), 0.1, 10,
                      0.1, 1, 0.5);
    ev_accul->SetHint(QStringLiteral("scan step size"));
    ev_length = ub::ev(this, cp_paraline, QStringLiteral("ev_length"), QStringLiteral("Length [mm]"), 5, 500, 5, 1, 80);
    ev_length->SetHint(QStringLiteral("scan length"));
    cb_centerl = ub::cb(this, cp_paraline, QStringLiteral("cb_centerl"), QStringLiteral("center start length"), false);
    cp_paraw = ub::cp(this, pc_scrollbox, QStringLiteral("cp_paraw"), QStringLiteral("Angle Scan parameters"), 170);
    ev_width = ub::ev(this, cp_paraw, QStringLiteral("ev_width"), QStringLiteral("Width [mm]"), 0, 180, 5, 1, 50);
    ev_accuw =
        ub::ev(this, cp_paraw, QStringLiteral("ev_accuw"), QStringLiteral("Accuracy [mm] width"), 0.1, 10, 0.1, 1, 0.5);
    ev_accuw->SetHint(QStringLiteral("scan step size"));
    ev_lineoffset =
        ub::ev(this, cp_paraw, QStringLiteral("ev_lineoffset"), QStringLiteral("line offset [mm]"), 0, 300, 5, 1, 10);
    ev_lineoffset->SetHint(QStringLiteral("distance transmitter reciever at start point = radius of angle scan"));
    // The scan count starts at 1; check_beckenlength divides by it only when it is above 1.
    ev_anganz = ub::ev(this, cp_paraw, QStringLiteral("ev_anganz"), QStringLiteral("Scan numbers"), 1, 500, 1, 0, 1);
    ev_anganz->SetHint(QStringLiteral("scan step size"));
    ev_angdl =
        ub::ev(this, cp_paraw, QStringLiteral("ev_angdl"), QStringLiteral("Delta length [mm]"), 0, 400, 1, 2, 20);
    ev_anglelength = ub::ev(this, cp_paraw, QStringLiteral("ev_anglelength"), QStringLiteral("last scan depth [mm]"), 0,
                            400, 1, 0, 20);
    cp_para = ub::cp(this, pc_scrollbox, QStringLiteral("cp_para"), QStringLiteral(" Scan parameters"), 110);
    ev_speed = ub::ev(this, cp_para, QStringLiteral("ev_speed"), QStringLiteral("Speed [%]"), 10, 100, 10, 0, 100);
    cb_externaltrigger =
        ub::cb(this, cp_para, QStringLiteral("cb_externaltrigger"), QStringLiteral("Use external trigger"), true);
    rg_direction = ub::rg(this, cp_para, QStringLiteral("rg_direction"), QStringLiteral("Start Direction"),
                          {QStringLiteral("Left"), QStringLiteral("Right")}, 0, 2);
    cp_special = ub::cp(this, pc_scrollbox, QStringLiteral("cp_special"), QStringLiteral("special"), 90);
    fb_resetsfsdia = ub::button(this, cp_special, QStringLiteral("fb_resetsfsdia"), QStringLiteral("reset sfs dia"));
    cb_winfak = ub::cb(this, cp_special, QStringLiteral("cb_winfak"), QStringLiteral("one direction scans"), false);
    cb_angledat = ub::cb(this, cp_special, QStringLiteral("cb_angledat"), QStringLiteral("save angle data"), false);
    cp_diaascanselection =
        ub::cp(this, pc_scrollbox, QStringLiteral("cp_diaascanselection"), QStringLiteral("Diagram selection"), 96);
    cb_dia11 = ub::cb(this, cp_diaascanselection, QStringLiteral("cb_dia11"), QStringLiteral("Dia 11"), true);
    cb_dia12 = ub::cb(this, cp_diaascanselection, QStringLiteral("cb_dia12"), QStringLiteral("Dia 12"), true);
    cb_dia13 = ub::cb(this, cp_diaascanselection, QStringLiteral("cb_dia13"), QStringLiteral("Dia 13 "), true);
    cb_dia2 = ub::cb(this, cp_diaascanselection, QStringLiteral("cb_dia2"), QStringLiteral("Dia 2  "), false);
    cp_sfspara = ub::cp(this, pc_scrollbox, QStringLiteral("cp_sfspara"), QStringLiteral("sfs para"), 128);
    evp_sfscolor = new vq::Tevp(this, cp_sfspara);
    evp_sfscolor->SetName(QStringLiteral("evp_sfscolor"));
    evp_sfscolor->settext(QStringLiteral("color range"));
    // The column is too narrow for caption and both values in one row: the values need the
    // room of the whole range.
    evp_sfscolor->captionabove = true;
    ub::place(evp_sfscolor, alTop);
    evp_sfscolor->SetHeight(40);
    evp_sfscolor->setsingle(2, -1000);
    evp_sfscolor->setsingle(3, 1000);
    evp_sfscolor->setsingle(1, 0.1);
    evp_sfscolor->setinteger(1, 1);
    evp_sfscolor->setbool(2, false);
    cb_autocolor = ub::cb(this, cp_sfspara, QStringLiteral("cb_autocolor"), QStringLiteral("auto color"), true);
    cb_inverse = ub::cb(this, cp_sfspara, QStringLiteral("cb_inverse"), QStringLiteral("Y inverse"), false);
    cb_vertical = ub::cb(this, cp_sfspara, QStringLiteral("cb_vertical"), QStringLiteral("vertical"), true);

    // The bar is one bar_row high here. FormCreate moves it into the main window's top bar, where
    // place_bar sizes it.
    fp_buttons = new TFlatPanel(this, this);
    fp_buttons->SetName(QStringLiteral("fp_buttons"));
    ub::place(fp_buttons, alTop);
    fp_buttons->SetHeight(bar_row);
    b_startls =
        bar_button(this, fp_buttons, QStringLiteral("b_startls"), QStringLiteral("Start Line Scan"), run_button_wide);
    b_startas =
        bar_button(this, fp_buttons, QStringLiteral("b_startas"), QStringLiteral("Start Angle Scan"), run_button_wide);
    b_cancel =
        bar_button(this, fp_buttons, QStringLiteral("b_cancel"), QStringLiteral("Cancel Scan"), run_button_hidden);
    bsw_break =
        bar_button(this, fp_buttons, QStringLiteral("bsw_break"), QStringLiteral("Break Scan"), run_button_hidden);
    // With GroupIndex and AllowAllUp the button can be pressed and released again, so it acts as
    // an on/off switch rather than a plain click.
    bsw_break->SetGroupIndex(2);
    bsw_break->SetAllowAllUp(true);
    cb_linebreak = bar_cb(this, fp_buttons, QStringLiteral("cb_linebreak"), QStringLiteral("Line break"), false);
    cb_linebreak->SetHint(QStringLiteral("makes a break after each line"));
    cb_shotbreak = bar_cb(this, fp_buttons, QStringLiteral("cb_shotbreak"), QStringLiteral("Shot break"), false);
    cb_shotbreak->SetHint(QStringLiteral("makes a break after each shot"));
    cb_showall = bar_cb(this, fp_buttons, QStringLiteral("cb_showall"), QStringLiteral("show all shots"), true);
    cb_sfsrawsave = bar_cb(this, fp_buttons, QStringLiteral("cb_sfsrawsave"), QStringLiteral("rawsave"), false);
    cb_sfsrawsave->SetHint(QStringLiteral("only with external trigger"));

    // The centre panel holds cp_mil on the left and the splitter and cp_sfs on the right.
    // p_mitteResize decides which of them are shown and how wide.
    p_mitte = ub::panel(this, this, QStringLiteral("p_mitte"), alClient);
    cp_mil = new Tcp(this, p_mitte);
    cp_mil->SetName(QStringLiteral("cp_mil"));
    cp_mil->Setheadercaption(QStringLiteral("Ascan"));
    ub::place(cp_mil, alLeft);
    fr_dia1 = new Tfr_dia(this, cp_mil);
    fr_dia1->SetName(QStringLiteral("fr_dia1"));
    fr_dia2 = new Tfr_dia(this, cp_mil);
    fr_dia2->SetName(QStringLiteral("fr_dia2"));
    fr_dia3 = new Tfr_dia(this, cp_mil);
    fr_dia3->SetName(QStringLiteral("fr_dia3"));
    spl_x = ub::splitter(this, p_mitte, QStringLiteral("spl_x"), alRight, splitter_width);
    cp_sfs = new Tcp(this, p_mitte);
    cp_sfs->SetName(QStringLiteral("cp_sfs"));
    cp_sfs->Setheadercaption(QStringLiteral("sfs"));
    ub::place(cp_sfs, alRight);
    fr_2dia = new Tfr_2dia(this, cp_sfs);
    fr_2dia->SetName(QStringLiteral("fr_2dia"));
    fr_2dia->SetAlign(alClient);
    l_nothing = new TLabel(this, p_mitte);
    l_nothing->SetName(QStringLiteral("l_nothing"));
    l_nothing->SetCaption(QStringLiteral("nothing selected, nothing to see !!!\r\n(see diagram selection)"));

    // Any change to the angle-scan geometry re-runs the length check, which may shorten the last
    // scan depth.
    for (Tev* e : {ev_lineoffset, ev_anganz, ev_angdl, ev_anglelength})
        e->valuechanged = [this](Component* s) { check_beckenlength(s); };
    // Line accuracy, line length and the centre box all recompute the scan parameters through
    // define_sfspara.
    ev_accul->valuechanged = [this](Component* s) { ev_acculvaluechanged(s); };
    ev_length->valuechanged = [this](Component* s) { ev_acculvaluechanged(s); };
    cb_centerl->OnClick = [this](Component* s) { ev_acculvaluechanged(s); };
    fb_resetsfsdia->OnClick = [this](Component* s) { fb_resetsfsdiaClick(s); };
    for (vq::Tfcb* c : {cb_dia11, cb_dia12, cb_dia13, cb_dia2})
        c->OnClick = [this](Component* s) { diaselection(s); };
    // Moving the splitter goes through the same relayout as ticking a diagram box, so
    // p_mitteResize stores the new split ratio.
    spl_x->OnMoved = [this](Component* s) { diaselection(s); };
    evp_sfscolor->value1changed = [this](Component* s) { evp_sfscolorvaluechanged(s); };
    evp_sfscolor->value2changed = [this](Component* s) { evp_sfscolorvaluechanged(s); };
    cb_autocolor->OnClick = [this](Component* s) { cb_autocolorClick(s); };
    cb_inverse->OnClick = [this](Component* s) { cb_inverseClick(s); };
    cb_vertical->OnClick = [this](Component* s) { cb_verticalClick(s); };
    b_startls->OnClick = [this](Component* s) { b_startlsClick(s); };
    b_startas->OnClick = [this](Component* s) { b_startasClick(s); };
    b_cancel->OnClick = [this](Component* s) { b_cancelClick(s); };
    p_mitte->OnResize = [this](Component* s) { p_mitteResize(s); };
}

// Clears the global only when it still points here, so sfs_window() returns null after the window
// is gone.
Tf_sfs::~Tf_sfs()
{
    if (f_sfs == this)
        f_sfs = nullptr;
}

void Tf_sfs::FormCreate()
{
    // Set for the whole setup so that value changes made here do not start the length check or its
    // message; cleared again at the end.
    inchange_length = true;
    cp_sfs->Setheadercaption(QString());
    cp_paraw->SetAutoSize(true);
    cp_paraline->SetAutoSize(true);
    // Share of p_mitte's width given to the waterfall when both sides are shown; 0.7 of a
    // 1000-pixel panel is 700 pixels. p_mitteResize keeps it current.
    splx_proz = 0.7f;
    cp_sfs->SetWidth(Round(p_mitte->ClientWidth() * 0.7));
    from_diaselection = false;
    set_nothing(l_nothing);
    const struct {
        vq::Tfcb* c;
        const char* caption;
    } dias[] = {{cb_dia11, "Dia 11 "}, {cb_dia12, "Dia 12 "}, {cb_dia13, "Dia 13 "}};
    for (const auto& d : dias) {
        d.c->SetCaption(QString::fromLatin1(d.caption));
        d.c->Margins().SetBounds(2, 2, 2, 2);
    }

    // Moves the control column into the main window's tab and the button bar into its top bar. The
    // tab is null when there is no main window.
    scan_page_into_main(pc_scrollbox, f_main ? f_main->ts_sfs : nullptr, fp_buttons);

    ub::place(cp_mil, alLeft);
    cp_mil->SetColor(fr_dia1->Scope->Color());
    cp_mil->Setheadercaption(QString());
    ub::place(fr_dia1, alTop);
    ub::place(fr_dia2, alTop);
    fr_dia3->SetAlign(alClient);
    for (Tfr_dia* f : {fr_dia1, fr_dia2, fr_dia3})
        f->setoldversion(oldzoomversion);
    fr_2dia->setoldversion(oldzoomversion);

    fr_dia1->Init();
    scan_dia_ascan(fr_dia1);
    TSLScope& s1 = *fr_dia1->Scope;
    fr_dia1->zoomhw = 10;

    fr_dia2->Init();
    scan_dia_tgc(fr_dia2);

    fr_dia3->Init();
    TSLScope& s3 = *fr_dia3->Scope;
    s3.Title.Text = QStringLiteral("Sound Field Scan");
    s3.YAxis.AxisLabel.Text = QString();
    s3.XAxis.AxisLabel.Text = QStringLiteral("Scanner Position [mm]");
    s3.Channels[0].Name = QStringLiteral("Amplitude");
    s3.Cursors[0].Visible = false;
    s3.Cursors[1].Visible = false;
    // The scan curves have no fixed range: both axes follow the curves shown.
    s3.XAxis.AutoScaling.Enabled = true;
    s3.YAxis.AutoScaling.Enabled = true;

    // The waterfall shows no level bar or legend. Its colour range comes from the auto box or from
    // evp_sfscolor.
    fr_2dia->Init();
    TSLWaterfall& w = *fr_2dia->wscope;
    w.Title.Text = QStringLiteral("Scans");
    w.Title.Font = s1.Title.Font;
    w.YAxis.AxisLabel.Text = QStringLiteral("Depth");
    w.XAxis.AxisLabel.Text = QStringLiteral("Time [s]");
    w.Levels.View.Visible = false;
    w.Legend.Visible = false;

    // Both the waterfall's own zoom and the frame's zoom event lead to zoom_fr2dia, so a depth
    // zoom there carries over to the A-scan and TGC.
    w.OnZoomChanged = [this](Component* s) { fr_2diawscopeZoomChanged(s); };
    fr_2dia->Onzoom = [this](Component* s) { fr_2diawscopeZoomChanged(s); };
    fr_dia1->Oncursorchange = [this](Component* s) { cursorchange(s); };
    fr_dia1->Onzoom = [this](Component* s) { zoom_change(s); };
    s1.XAxis.ToolBar.Buttons.ZoomOff.OnClick = [this](Component* s) { fr_dia1ScopeXAxisZoomOffClick(s); };

    // The click handlers run once here so that the scan curves and the waterfall match the boxes'
    // initial states before any user click.
    fb_resetsfsdiaClick(this);
    cb_autocolorClick(this);
    cb_inverseClick(this);
    cb_verticalClick(this);
    inchange_length = false;
}

// Current off and the xyz link closed before the controls move back out of the main window.
void Tf_sfs::FormDestroy()
{
    strom(false);
    if (xyz)
        xyz->open(false);
    scan_page_back(this, pc_scrollbox, fp_buttons, p_mitte);
}

// Runs when the main window shows this page. It re-applies the koenner visibility, checks the
// scanner only when the xyz link is not open, and gives the bar its idle widths: line start wide,
// break and cancel hidden.
void Tf_sfs::Activate()
{
    show_it();
    if (!xyz || !xyz->is_open())
        check_scanner();
    b_startls->SetWidth(run_button_wide);
    bsw_break->SetWidth(run_button_hidden);
    b_cancel->SetWidth(run_button_hidden);
}

// The angle scan, the special box, the angle start button, the bar check boxes and the waterfall
// selection are shown only when koenner is set. Because this changes the bar's width, the bar is
// placed again.
void Tf_sfs::show_it()
{
    for (Control* c : std::initializer_list<Control*>{cp_paraw, cp_special, b_startas, cb_linebreak, cb_shotbreak,
                                                      cb_showall, cb_sfsrawsave, cb_dia2})
        c->SetVisible(koenner);
    place_bar();
}

// In expert mode the button bar is too long to share the main window's top bar with the mode
// buttons and the simulation banner: it takes a row of its own above them.
void Tf_sfs::place_bar()
{
    // Acts only while the bar sits in the main window's top bar, that is, after FormCreate and
    // before FormDestroy.
    if (!f_main || fp_buttons->ParentControl() != f_main->fp_maintop)
        return;
    // A hidden bar takes no row of its own. main_pages.hide relies on this to shrink the top bar
    // again.
    const bool own_row = koenner && fp_buttons->Visible();
    ub::place(fp_buttons, own_row ? alTop : alLeft);
    // A row too narrow for the whole bar takes the check boxes into a second row below the buttons.
    const std::initializer_list<Control*> boxes{cb_linebreak, cb_shotbreak, cb_showall, cb_sfsrawsave};
    // Sum of the visible widths. For example, buttons totalling 500 plus four boxes at 90 (360)
    // need 860, which wraps in a 800-pixel top bar.
    int need = 0;
    for (Tfbutton* c : {b_startls, b_startas, b_cancel, bsw_break})
        need += c->Visible() ? c->Width() : 0;
    for (Control* c : boxes)
        need += c->Visible() ? c->Width() : 0;
    const bool wrap = own_row && need > f_main->fp_maintop->ClientWidth();
    // The bottom padding records whether the bar is wrapped now. Alignments change only when that
    // state flips, so repeated calls keep the order.
    if (wrap != (fp_buttons->Padding().Bottom() > 0)) {
        // The buttons keep the first row (the panel's bottom padding is the second).
        fp_buttons->SetAutoSize(!wrap);
        fp_buttons->Padding().SetBottom(wrap ? bar_row : 0);
        fp_buttons->SetHeight(wrap ? 2 * bar_row : bar_row);
        for (Control* c : boxes)
            if (wrap)
                c->SetAlign(alNone);
            else
                c->PlaceInward(alLeft); // after the buttons again, in their order
    }
    if (wrap) {
        // Visible boxes are placed by hand in the second row; four of them land at x = 0, 90, 180
        // and 270, at y = 28.
        int x = 0;
        for (Control* c : boxes)
            if (c->Visible()) {
                c->SetBounds(x, bar_row, c->Width(), bar_row);
                x += c->Width();
            }
    }
    // Base row plus the bar's own row or rows plus the banner: a wrapped bar with no banner gives
    // 30 + 56 = 86.
    f_main->fp_maintop->SetHeight(bar_height + (own_row ? fp_buttons->Height() : 0) + f_main->banner_row);
    f_main->place_topbar();
}

// setvalue fires valuechanged, which calls this method again. inchange_length stops that
// recursion, and it also stops the check during FormCreate.
void Tf_sfs::check_beckenlength(Component*)
{
    if (inchange_length)
        return;
    inchange_length = true;
    // The delta length is the last scan depth divided by the scan count, and 0 for a single scan;
    // 20 mm over 4 scans gives 5 mm.
    const auto angdl = [this] {
        const double n = ev_anganz->value();
        ev_angdl->setvalue(n > 1 ? ev_anglelength->value() / n : 0.0);
    };
    angdl();
    bool changed = false;
    // Shortens the last scan depth 1 mm at a time until line offset plus depth fits beckenlength.
    // With a limit of 100, an offset of 90 and a depth of 20, it takes ten steps down to 10. It
    // stops early when the value no longer drops, and after beckenlength + 2 rounds at most.
    for (int guard = 0; guard <= beckenlength + 1; ++guard) {
        anglescanlength = float(ev_lineoffset->value() + ev_anglelength->value());
        if (beckenlength >= anglescanlength)
            break;
        const double before = ev_anglelength->value();
        ev_anglelength->setvalue(before - 1);
        angdl();
        changed = true;
        if (ev_anglelength->value() == before)
            break; // at its minimum
    }
    // One message for the whole adaptation, not one per step.
    if (changed)
        showMessage(QStringLiteral("Selected parameters are too large,\rthe maximum length is ") +
                    QString::number(beckenlength) + "mm" + "\r" + "(keep in mind the line offset)" + "\r" +
                    "Parameter was adapted");
    inchange_length = false;
}

// The centre box decides whether define_sfspara centres the start of the line.
void Tf_sfs::ev_acculvaluechanged(Component*) { define_sfspara(cb_centerl->Checked()); }

// Each channel of the scan-curve diagram is renamed, emptied, hidden and recoloured. Only channel
// 0 stays visible, chnr restarts at 0 and the whole legend is hidden.
void Tf_sfs::fb_resetsfsdiaClick(Component*)
{
    TSLScope& s = *fr_dia3->Scope;
    for (int i = 0; i < s.Channels.Count(); ++i) {
        TSLScopeChannel& c = s.Channels[i];
        c.Name = QStringLiteral("Channel") + QString::number(i);
        c.Data.Clear();
        c.Visible = false;
        c.Color = channel_colors[i % dia_anzelements];
    }
    chnr = 0;
    if (s.Channels.Count() > 0)
        s.Channels[0].Visible = true;
    s.Legend.Visible = false;
    s.Legend.ShowChannelLinks = false;
    s.Legend.ShowCursors = false;
    s.Legend.ShowCursorLinks = false;
    s.Legend.ShowEllipses = false;
    s.Legend.ShowZones = false;
    s.Legend.ShowLabels = false;
}

void Tf_sfs::p_mitteResize(Component*)
{
    // Resize events before the window base's init flag is set are ignored.
    if (!fis_init)
        return;
    // The panel_layout built on laying_out_ ends the call when it converts to false; at the end it
    // is restored except during a diagram selection.
    const panel_layout layout(p_mitte, laying_out_);
    if (!layout)
        return;
    const int cw = p_mitte->ClientWidth();
    // The split ratio is read before anything is hidden, and only when both sides and the splitter
    // are shown on a positive width. A 630-pixel waterfall in 900 pixels stores 0.7.
    if (cp_mil->Visible() && cp_sfs->Visible() && spl_x->Visible() && cw > 0)
        splx_proz = float(cp_sfs->Width()) / float(cw);
    const bool an1 = cb_dia11->Checked() || cb_dia12->Checked() || cb_dia13->Checked();
    const bool an2 = cb_dia2->Checked();
    cp_mil->SetVisible(an1);
    cp_sfs->SetVisible(an2);
    spl_x->SetVisible(an1 && an2);
    // With no side shown every width goes to 0, and l_nothing stands alone. With one side shown,
    // that side fills the panel.
    if (!an1 && !an2) {
        cp_sfs->SetAlign(alRight);
        cp_sfs->SetWidth(0);
        cp_mil->SetWidth(0);
        spl_x->SetWidth(0);
    } else if (an1 && !an2) {
        cp_mil->SetAlign(alClient);
    } else if (!an1 && an2) {
        cp_sfs->SetAlign(alClient);
    } else {
        // Both sides shown: the waterfall gets the remembered share on the right, the splitter
        // sits left of it and the A-scan column fills the rest.
        cp_sfs->SetWidth(Round(cw * splx_proz));
        spl_x->SetWidth(splitter_width);
        cp_sfs->SetAlign(alRight);
        ub::place(spl_x, alRight);
        cp_mil->SetAlign(alClient);
    }
    if (an1) {
        resize3(cb_dia11->Checked(), cb_dia12->Checked(), cb_dia13->Checked(), cp_mil, fr_dia1, fr_dia2, fr_dia3,
                alTop);
        // A diagram too low for its Y label and zoom buttons takes the pixels it lacks from the
        // one that fills the rest, where that one keeps what it needs.
        Tfr_dia* rest = nullptr;
        // rest is the last visible frame that fills the remaining height. The others may borrow
        // from it.
        for (Tfr_dia* f : {fr_dia1, fr_dia2, fr_dia3})
            if (f->Visible() && f->Align() == alClient)
                rest = f;
        for (Tfr_dia* f : {fr_dia1, fr_dia2, fr_dia3}) {
            const int lack = rest && f != rest && f->Visible() ? f->Scope->MissingHeight() : 0;
            if (lack <= 0)
                continue;
            // For example, a frame lacking 12 pixels grows by 12. If rest then lacks height
            // itself, the frame shrinks back by the same 12.
            f->SetHeight(f->Height() + lack);
            if (rest->Scope->MissingHeight() > 0)
                f->SetHeight(f->Height() - lack);
        }
        for (Tfr_dia* f : {fr_dia1, fr_dia2, fr_dia3})
            f->fp_cursorsResize(this);
        if (fr_dia3->Scope->Cursors.Count() > 0) { // not before the frame's Init
            // Switching the first cursor off and on again re-applies its visibility after the
            // frames changed size.
            fr_dia3->Scope->Cursors[0].Visible = false;
            fr_dia3->Scope->Cursors[0].Visible = true;
        }
    }
    // The hint label shows only when no diagram is selected.
    l_nothing->SetVisible(!an1 && !an2);
    if (!from_diaselection)
        layout.restore();
}

void Tf_sfs::diaselection(Component*)
{
    // The shared selection step sets from_diaselection around the relayout, so p_mitteResize skips
    // its layout restore meanwhile.
    scan_diaselection(
        p_mitte, from_diaselection, [this] { p_mitteResize(this); }, "Laying out the sound field diagrams");
}

void Tf_sfs::cursorchange(Component*) { ascancursor_set(false); }

void Tf_sfs::zoom_change(Component*) { scan_zoom_follow(fr_dia1, fr_dia2); }

void Tf_sfs::fr_dia1ScopeXAxisZoomOffClick(Component*) { scan_ascan_zoomoff(fr_dia1, fr_dia2); }

void Tf_sfs::zoom_fr2dia(Component*)
{
    // The waterfall's Y values count samples back from danz, so sample index i = danz - round(v).
    // With danz 1000, a Y value of 900 maps to xhf[100]; an index outside xhf gives depth 0.
    const TSLAxis& y = fr_2dia->wscope->YAxis;
    const int32_t danz = paraset.syncpara.danz;
    const auto depth = [&](double v) -> float {
        const long long i = danz - static_cast<long long>(Round(v));
        return i >= 0 && size_t(i) < xhf.size() ? xhf[size_t(i)] : 0.0f;
    };
    zoom_depth_lo = depth(y.CurrentMax());
    zoom_depth_hi = depth(y.CurrentMin());
    // Y max and min can map to depths in either order, so they are swapped into lo <= hi.
    if (zoom_depth_lo > zoom_depth_hi)
        std::swap(zoom_depth_lo, zoom_depth_hi);
    // The A-scan and TGC diagrams show depth along X.
    if (zoom_depth_hi > zoom_depth_lo) {
        // Only a non-empty depth range zooms the A-scan and TGC; equal depths leave them as they
        // are.
        fr_dia1->Scope->XAxis.ZoomTo(zoom_depth_lo, zoom_depth_hi);
        fr_dia2->Scope->XAxis.ZoomTo(zoom_depth_lo, zoom_depth_hi);
    }
}

void Tf_sfs::fr_2diawscopeZoomChanged(Component* s) { zoom_fr2dia(s); }

void Tf_sfs::cb_autocolorClick(Component*)
{
    // With auto colour off, the waterfall's current level range is copied into the two fields, so
    // manual editing starts from what is shown.
    TSLWaterfall& w = *fr_2dia->wscope;
    w.Levels.Axis.AutoScale = cb_autocolor->Checked();
    evp_sfscolor->setbool(4, !cb_autocolor->Checked());
    if (!cb_autocolor->Checked()) {
        double lo = 0, hi = 0;
        w.levelRange(lo, hi);
        evp_sfscolor->setvalue(1, lo);
        evp_sfscolor->setvalue(2, hi);
    }
}

void Tf_sfs::evp_sfscolorvaluechanged(Component*)
{
    // Manual colour limits go straight to the level axis. They take effect only while autoscaling
    // is off.
    TSLWaterfall& w = *fr_2dia->wscope;
    w.Levels.Axis.Min = evp_sfscolor->getvalue(1);
    w.Levels.Axis.Max = evp_sfscolor->getvalue(2);
}

// The X axis is reversed when the box is not ticked.
void Tf_sfs::cb_inverseClick(Component*) { fr_2dia->wscope->XAxis.Reversed = !cb_inverse->Checked(); }

void Tf_sfs::cb_verticalClick(Component*) { fr_2dia->wscope->Vertical = cb_vertical->Checked(); }

void Tf_sfs::b_cancelClick(Component*)
{
    // The flag is shared with startClick, which clears it just before each run. The scanner's move
    // is cancelled at once.
    if (omessage)
        omessage->show(QStringLiteral("moment please"), QStringLiteral("scan canceled!"));
    ctcalc().ct_canceled = true;
    scan_cancel_move();
}

// The mode number goes to sfs_messen: 1 for a line scan, 2 for an angle scan.
void Tf_sfs::b_startlsClick(Component*) { startClick(1); }
void Tf_sfs::b_startasClick(Component*) { startClick(2); }

void Tf_sfs::startClick(uint8_t was)
{
    // Nothing happens without the main window and the trebo device object.
    if (!f_main || !trebo)
        return;
    Tf_main& m = *f_main;
    // Puts current, position readout and bar back to idle; it runs after every run, an end-switch
    // refusal or an exception.
    const auto cleanup = [&] {
        currents();
        sc_showpos();
        stop_sfs();
        if (omessage)
            omessage->close();
    };
    try {
        // Only the cancel button during the run.
        b_startls->SetWidth(run_button_hidden);
        b_startas->SetWidth(run_button_hidden);
        bsw_break->SetWidth(run_button_hidden);
        b_cancel->SetWidth(run_button_shown);
        b_cancel->SetVisible(true);
        bsw_break->SetVisible(true);
        m.panelonoff(false);
        // Live measuring off, scanner and connection checked.
        scan_stop_live(page(), was_on, offset_on, tgc_on);
        // Which devices are online.
        const bool echo = m.rg_ascanonline->ItemIndex() == 0;
        const bool scan = m.rg_ctonline->ItemIndex() == 0;
        // An active end switch may be ignored.
        if (xyz && xyz->is_open() && xyz->get_switches(1, [&m](uint32_t l0, uint32_t l2) {
                m.sv_endpos->setcolor(0, l0);
                m.sv_endpos->setcolor(2, l2);
            })) {
            if (messageDlg(QStringLiteral("endswitch activated\rIgnore it?"), MsgDlgType::Error, mbYesNo) != mrYes) {
                cleanup();
                return;
            }
        }
        // The status and the question to start.
        QStringList t;
        t << QStringLiteral("Status: ");
        t << (echo ? QStringLiteral("  - connection to QX9 checked") : QStringLiteral("  - no connection to QX9"));
        t << (scan ? QStringLiteral("  - connection to Scanner Control checked")
                   : QStringLiteral("  - no connection to Scanner Control"));
        // Simulation stays on unless both devices are online. After a yes it is written back to
        // the device array, so a partial connection runs simulated.
        bool sim = true;
        if (echo && scan) {
            trebo->Tarr->simul = false;
            sim = false;
            t << (cb_externaltrigger->Checked() ? QStringLiteral("  - external trigger selected")
                                                : QStringLiteral("  - internal trigger selected"));
            t << QString() << QStringLiteral("1. Move Scanner to start position")
              << QStringLiteral("2. Be sure scan path is free (both end position switches far away)")
              << QStringLiteral("3. Be sure TGC is off or have constant level! ") << QString();
        } else {
            t << QStringLiteral("Please check the USB connection and selections") << QString()
              << QStringLiteral("Program can start in simulation mode !");
        }
        t << QStringLiteral("Start Scans?");
        const bool yes = messageDlg(t.join('\r'), MsgDlgType::Confirmation, mbYesNo) == mrYes;
        // Device information and trigger mode, or no run.
        if (yes) {
            if (omessage)
                omessage->show(QStringLiteral("moment please"), QStringLiteral("prepare scan !"));
            if (trebowin)
                trebowin->get_mcinfo();
            if (sim)
                trebo->Tarr->simul = true;
            scan_trigger_mode(cb_externaltrigger->Checked());
        } else {
            // On a No the bar is reset at once. The parameters are disabled and re-enabled at the
            // end all the same.
            stop_sfs();
        }
        // No parameter changes during the run.
        m.ts_params->SetEnabled(false);
        // Measuring on, then the run.
        if (yes) {
            m.bsw_measure->SetDown(true);
            m.starten(0);
            if (omessage)
                omessage->show(QStringLiteral("moment please"), QStringLiteral("prepare scan !"));
            // Index 0 shows only channel 0 in the A-scan (see dias_pages.shows); switching to 2
            // shows both channels during the run.
            if (m.rg_hfamp->ItemIndex() == 0)
                m.rg_hfamp->SetItemIndex(2);
            ctcalc().ct_canceled = false;
            // The break button is offered only in step mode; in scan mode it keeps its hidden
            // width.
            bsw_break->SetWidth(trebo->Tarr->scan_mode ? run_button_hidden : run_button_shown);
            if (omessage)
                omessage->close();
            // running is true only while sfs_messen works. It is cleared again after the catch, so
            // an exception cannot leave it set.
            running = true;
            sfs_messen(sim, was);
            running = false;
            currents();
        }
    } catch (...) {
        showMessage(QStringLiteral("Error in the scan:\r") + logCaught(lcScanmodes(), "The sound field scan"));
    }
    running = false;
    // The window and the main window as before.
    cleanup();
    // The parameters are enabled again and the main window is told the run ended, after the
    // cleanup.
    m.ts_params->SetEnabled(true);
    m.run_ended();
}

scan_page Tf_sfs::page()
{
    // For the shared run steps, cb_dia12 is the TGC diagram box (resize3 maps it to fr_dia2). The
    // bundle also carries the relayout and the scanner check.
    return scan_page{[this] { return cb_dia12->Checked(); }, [this](bool on) { cb_dia12->SetChecked(on); },
                     [this] { diaselection(this); }, [] { return check_scanner(); }};
}

void Tf_sfs::stop_sfs()
{
    // Idle widths: both start buttons wide, break and cancel hidden.
    b_startls->SetWidth(run_button_wide);
    b_startas->SetWidth(run_button_wide);
    bsw_break->SetWidth(run_button_hidden);
    b_cancel->SetWidth(run_button_hidden);
    // scan_stop restores the state saved in offset_on, tgc_on and was_on. The lambda releases the
    // measure button, runs its click handler, resets the device window's switch, type and trigger,
    // and leaves scan mode.
    scan_stop(
        page(), offset_on, tgc_on,
        [](Tf_main& m) {
            m.bsw_measure->SetDown(false);
            m.bsw_measureClick(&m);
            if (trebowin) {
                trebowin->set_schalter(1);
                trebowin->set_typ(1);
                trebowin->set_trigger(0);
            }
            if (trebo)
                trebo->Tarr->scan_mode = false;
        },
        was_on);
}

void register_sfs_module()
{
    // Factory the main window uses to create this page's window.
    def_modules.sfs = [](Component* owner) -> Component* { return qx::create<Tf_sfs>(owner); };

    scan_chain_page(&sfs_window);
    // The page in the main window: its button bar and diagram panel.
    chain_hook(main_pages.hide, [] {
        // Hiding the page hides bar and diagrams. place_bar then drops the bar's own row from the
        // top bar.
        if (Tf_sfs* w = sfs_window()) {
            w->fp_buttons->SetVisible(false);
            w->p_mitte->SetVisible(false);
            w->place_bar();
        }
    });
    chain_hook(main_pages.show, [](int mode) {
        Tf_sfs* w = sfs_window();
        // Only the sound-field mode shows this page, and only once its window exists.
        if (mode != actmode_sfs || !w)
            return;
        w->fp_buttons->SetVisible(true);
        w->p_mitte->SetVisible(true);
        w->Activate();
    });
    chain_hook(main_pages.show_it, [] {
        if (Tf_sfs* w = sfs_window())
            w->show_it();
    });

    // The diagram layer's parts for this page.
    chain_hook(dias_pages.reset, [](uint8_t, const char* suffix) {
        // The depth unit's suffix goes on the A-scan and TGC axes, since both run along depth.
        if (Tf_sfs* w = sfs_window())
            for (Tfr_dia* f : {w->fr_dia1, w->fr_dia2}) // the TGC runs along the same depth
                f->Scope->XAxis.AxisLabel.Text = QStringLiteral("Depth") + QString::fromUtf8(suffix);
    });
    chain_hook(dias_pages.shows, [](bool, int hfamp) {
        if (Tf_sfs* w = sfs_window()) {
            TSLScope& s = *w->fr_dia1->Scope;
            // hfamp 0 shows channel 0, 1 shows channel 1, and 2 shows both. The Y axis starts at 0
            // only for 1, and at -1 otherwise.
            s.Channels[0].Visible = hfamp == 0 || hfamp == 2;
            s.Channels[1].Visible = hfamp == 1 || hfamp == 2;
            s.YAxis.Min.Value = hfamp == 1 ? 0.0 : -1.0;
        }
    });
    dias_pages.draw_sfsmode = [] {
        Tf_sfs* w = sfs_window();
        if (!w)
            return;
        // Draws no more points than the shortest of the four arrays and danz; with danz 2048 and
        // xhf holding 2000 values, n = 2000.
        const int n =
            std::min<int>(paraset.syncpara.danz, int(std::min({xhf.size(), hf.size(), amp.size(), tgc.size()})));
        // Hidden frames get no data. They are filled again at the next draw once shown.
        if (w->fr_dia1->Visible()) {
            w->fr_dia1->Scope->Channels[0].Data.SetXYData(xhf.data(), hf.data(), n);
            w->fr_dia1->Scope->Channels[1].Data.SetXYData(xhf.data(), amp.data(), n);
            w->fr_dia1->Scope->Redraw();
        }
        if (w->fr_dia2->Visible()) {
            w->fr_dia2->Scope->Channels[0].Data.SetXYData(xhf.data(), tgc.data(), n);
            w->fr_dia2->Scope->Redraw();
        }
    };
    // The colour pair goes to all three diagrams and the waterfall.
    chain_hook(dias_pages.colors, [](TColor c1, TColor c2) {
        if (Tf_sfs* w = sfs_window()) {
            for (Tfr_dia* f : {w->fr_dia1, w->fr_dia2, w->fr_dia3})
                f->set_colors(c1, c2);
            w->fr_2dia->set_colors(c1, c2);
        }
    });

    // The main window's scan readout.
    if (!sc_scanstate)
        sc_scanstate = [] {
            const TCtCalc& c = ctcalc();
            return Tscanstate{c.startz, c.awanz, c.wanz};
        };
}
