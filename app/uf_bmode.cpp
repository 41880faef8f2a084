// The B-/M-mode page: its making, its controls' settings, the image each mode keeps, the
// layout of its diagrams, and its hooks into the main window and the diagram layer. The image's
// axes and columns lie in uf_bmode_draw.cpp, the runs of the start switch in uf_bmode_scan.cpp.
#include "uf_bmode.h"
#include "uf_bmode_detail.h"
#include "app_log.h"

#include "trebo_type.h"
#include "qx_application.h"
#include "qx_rtl.h"
#include "u_build.h"
#include "u_dias.h"
#include "u_hooks.h"
#include "uf_def.h"
#include "uf_main.h"
#include "uf_trebo.h"
#include "vqtools.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <utility>

using namespace qx;
using namespace bmode_detail;
using vq::Tev;
using vq::Tfcb;

// While true, draw_bmode_page does not call draw_bmode1, so a scanner-driven B-scan's own columns
// are the only ones added to the image.
bool xbmode = false;
// Share of p_mitte's client width given to the image when another diagram shows beside it;
// save_sizes_pmitte only stores shares between 0.05 and 0.95.
float x1_proz = 0.5f;
// Share of the width right of the image given to the A-scan when the TGC also shows; p_mitteResize
// sets it back to 0.5 on each layout.
float x2_proz = 0.5f;

// Set in FormCreate and cleared by the destructor; every hook registered below returns early while
// it is null.
Tf_bmode* bmode_detail::g_page = nullptr;

Tf_bmode* bmode_page() { return g_page; }

// The registrar lambda is empty, so the class registers no properties of its own.
QX_CLASS_IMPL(Tf_bmode, vq::TFautoform, [](PropRegistrar<Tf_bmode>&) {})

Tf_bmode::Tf_bmode(Component* owner) : TFautoform(owner)
{
    // Held true until the end of FormCreate: the setters below can fire handlers, and
    // ev_levelchanged, p_mitteResize, diaselection, timewidthchange and ev_mmodewidthvaluechanged
    // all return early while it is set.
    creating_ = true;
    SetName(QStringLiteral("f_bmode"));
    SetCaption(QStringLiteral("B-mode"));
    SetBounds(0, 0, 900, 600);

    // The diagram panel holds, from the left, the image, splitter 1, the A-scan, splitter 2 and
    // the TGC, which takes the client area that is left.
    p_mitte = ub::panel(this, this, QStringLiteral("p_mitte"), alClient);
    fr_2dia = new Tfr_2dia(this, p_mitte);
    fr_2dia->SetName(QStringLiteral("fr_2dia"));
    ub::place(fr_2dia, alLeft);
    spl_x1 = ub::splitter(this, p_mitte, QStringLiteral("spl_x1"), alLeft, splitter_width);
    fr_dia1 = new Tfr_diaf(this, p_mitte);
    fr_dia1->SetName(QStringLiteral("fr_dia1"));
    ub::place(fr_dia1, alLeft);
    spl_x2 = ub::splitter(this, p_mitte, QStringLiteral("spl_x2"), alLeft, splitter_width);
    fr_dia2 = new Tfr_dia(this, p_mitte);
    fr_dia2->SetName(QStringLiteral("fr_dia2"));
    fr_dia2->SetAlign(alClient);
    l_nothing = new TLabel(this, p_mitte);
    l_nothing->SetName(QStringLiteral("l_nothing"));

    // The control column is a scroll box of collapsible panels; FormCreate moves it into the main
    // window's B-mode tab when the main window exists.
    pc_scrollbox = ub::scrollbox(this, this, QStringLiteral("pc_scrollbox"), alLeft);
    pc_scrollbox->SetWidth(180);
    cp_diaascanselection =
        ub::cp(this, pc_scrollbox, QStringLiteral("cp_diaascanselection"), QStringLiteral("Diagram selection"), 76);
    cb_dia1 = ub::cb(this, cp_diaascanselection, QStringLiteral("cb_dia1"), QStringLiteral("Dia 1  "), true);
    cb_dia2 = ub::cb(this, cp_diaascanselection, QStringLiteral("cb_dia2"), QStringLiteral("Dia 2  "), true);
    cb_dia3 = ub::cb(this, cp_diaascanselection, QStringLiteral("cb_dia3"), QStringLiteral("Dia 3  "), true);
    cp_level = ub::cp(this, pc_scrollbox, QStringLiteral("cp_level"), QStringLiteral("Image Levels"), 140);
    ev_levelmin =
        ub::ev(this, cp_level, QStringLiteral("ev_levelmin"), QStringLiteral("Level min"), -1.5, 1.5, 0.1, 1, 0);
    ev_levelmax =
        ub::ev(this, cp_level, QStringLiteral("ev_levelmax"), QStringLiteral("Level max"), -1.5, 1.5, 0.1, 1, 1);
    cb_showlevel = ub::cb(this, cp_level, QStringLiteral("cb_showlevel"), QStringLiteral("Show levels"), false);
    cb_levelgray = ub::cb(this, cp_level, QStringLiteral("cb_levelgray"), QStringLiteral("Gray scale"), false);
    cb_levelinvert = ub::cb(this, cp_level, QStringLiteral("cb_levelinvert"), QStringLiteral("inverted  "), false);
    cb_levelminmax =
        ub::cb(this, cp_level, QStringLiteral("cb_levelminmax"), QStringLiteral("      Auto min/max"), true);
    cp_imagewidth = ub::cp(this, pc_scrollbox, QStringLiteral("cp_imagewidth"), QStringLiteral("Image width"), 170);
    sv_mtime = ub::svcol(this, cp_imagewidth, QStringLiteral("sv_mtime"), QStringLiteral("Measurement time [s]"));
    sv_mtime->settext(1, QStringLiteral("0 s"));
    ev_pathlength = ub::ev(this, cp_imagewidth, QStringLiteral("ev_pathlength"), QStringLiteral("Path length [mm]"), 0,
                           1000, 1, 1, 20);
    ev_mmodewidth = ub::ev(this, cp_imagewidth, QStringLiteral("ev_mmodewidth"), QStringLiteral("Image width [s]"), 1,
                           1000, 1, 1, 20);
    cb_mtime = ub::cb(this, cp_imagewidth, QStringLiteral("cb_mtime"), QStringLiteral("is equal to"), false);
    sv_shots = ub::svcol(this, cp_imagewidth, QStringLiteral("sv_shots"), QStringLiteral("Shot numbers"));
    cp_scannercontrol =
        ub::cp(this, pc_scrollbox, QStringLiteral("cp_scannercontrol"), QStringLiteral("Image Scanner Control"), 190);
    ev_ctwidth = ub::ev(this, cp_scannercontrol, QStringLiteral("ev_ctwidth"), QStringLiteral("Image width[mm]"), 10,
                        1000, 1, 1, 100);
    ev_ctspeed =
        ub::ev(this, cp_scannercontrol, QStringLiteral("ev_ctspeed"), QStringLiteral("Speed [%]"), 1, 1000, 1, 1, 100);
    rg_direction = ub::rg(this, cp_scannercontrol, QStringLiteral("rg_direction"), QStringLiteral("Direction"),
                          {QStringLiteral("left"), QStringLiteral("right")}, 0, 2);
    ev_ctaccu = ub::ev(this, cp_scannercontrol, QStringLiteral("ev_ctaccu"), QStringLiteral("Line width [mm]"), 0.5,
                       1000, 0.1, 1, 1);
    cb_externaltrigger = ub::cb(this, cp_scannercontrol, QStringLiteral("cb_externaltrigger"),
                                QStringLiteral("Use external trigger"), true);
    // Item 1 ("Scanner") swaps the image width panel for the scanner control panel in
    // rg_scantypClick.
    rg_scantyp = ub::rg(this, pc_scrollbox, QStringLiteral("rg_scantyp"), QStringLiteral("Scan mode"),
                        {QStringLiteral("manual"), QStringLiteral("Scanner")}, 0, 2);
    rg_scantyp->SetHint(QStringLiteral("depends from USB selection"));
    rg_scantyp->SetHeight(35);

    fp_buttons = new TFlatPanel(this, this);
    fp_buttons->SetName(QStringLiteral("fp_buttons"));
    fp_buttons->SetCaption(QStringLiteral("fp_buttons"));
    ub::place(fp_buttons, alTop);
    fp_buttons->SetHeight(30);
    bsw_start = new Tfbutton(this, fp_buttons);
    bsw_start->SetName(QStringLiteral("bsw_start"));
    bsw_start->SetCaption(QStringLiteral("Start B-scan"));
    ub::place(bsw_start, alLeft);
    bsw_start->SetWidth(110);
    // The group index together with AllowAllUp lets the start switch stay down and come up again;
    // the rest of the page reads Down() as "a scan is running".
    bsw_start->SetGroupIndex(21);
    bsw_start->SetAllowAllUp(true);

    // Handlers are wired only after every control exists, because each one reads several controls.
    p_mitte->OnResize = [this](Component* s) { p_mitteResize(s); };
    for (Tfcb* c : {cb_dia1, cb_dia2, cb_dia3})
        c->OnClick = [this](Component* s) { diaselection(s); };
    for (TSplitter* spl : {spl_x1, spl_x2})
        spl->OnMoved = [this](Component* s) { diaselection(s); };
    for (Tev* e : {ev_levelmin, ev_levelmax})
        e->valuechanged = [this](Component* s) { ev_levelchanged(s); };
    for (Tfcb* c : {cb_showlevel, cb_levelgray, cb_levelinvert, cb_levelminmax})
        c->OnClick = [this](Component* s) { ev_levelchanged(s); };
    // The scanner fields share the width handler, so changing any of them clears the image and
    // resets the column counter and measuring time.
    for (Tev* e : {ev_mmodewidth, ev_ctwidth, ev_ctspeed, ev_ctaccu})
        e->valuechanged = [this](Component* s) { ev_mmodewidthvaluechanged(s); };
    cb_mtime->OnClick = [this](Component* s) { timewidthchange(s); };
    rg_scantyp->OnClick = [this](Component* s) { rg_scantypClick(s); };
    bsw_start->OnClick = [this](Component* s) { bsw_startClick(s); };
}

Tf_bmode::~Tf_bmode()
{
    // Each global is cleared only while it still points at this object, so a pointer to another
    // page object is left in place.
    if (g_page == this)
        g_page = nullptr;
    if (f_bmode == this)
        f_bmode = nullptr;
}

void Tf_bmode::FormCreate()
{
    // Set again because the setup below fires handlers, and these must wait until every diagram is
    // initialised.
    creating_ = true;
    g_page = this;
    set_nothing(l_nothing);
    // The image width is the device's buffer duration: no wider than that field allows.
    if (f_trebo)
        ev_mmodewidth->setsingle(1, std::min(ev_mmodewidth->getsingle(1), f_trebo->ev_spldauer->getsingle(1)));
    // With a main window, its panels take over the control column and the button bar; the bar
    // stays hidden until show_mode shows it for B- or M-mode.
    if (f_main) {
        pc_scrollbox->SetParent(f_main->ts_bmode);
        pc_scrollbox->SetAlign(alClient);
        fp_buttons->SetCaption(QString());
        fp_buttons->SetParent(f_main->fp_maintop);
        ub::place(fp_buttons, alLeft);
        fp_buttons->SetAlignedFirst(true); // the page's buttons first, then the mode buttons
        // The bar is only as wide as the start button plus a 4 px margin.
        fp_buttons->SetWidth(bsw_start->Width() + 4);
        fp_buttons->SetVisible(false);
    } else {
        fp_buttons->SetCaption(QString());
    }
    fr_dia1->fp_cursorsResize(this);
    ub::place(fr_dia1, alLeft);

    for (Tfr_dia* f : {static_cast<Tfr_dia*>(fr_dia1), fr_dia2})
        f->setoldversion(oldzoomversion);
    fr_dia1->Init();
    // Channel 0 carries the HF signal and channel 1 the amplitude envelope; one point each until
    // draw_bmode_page gives them danz points against the depths in xhf.
    TSLScope& s1 = *fr_dia1->Scope;
    dia_set_depth(s1, QStringLiteral("A-scan"), QStringLiteral("Amplitude [V]"), 0.0, 1.0, true);
    s1.Channels[0].Name = QStringLiteral("HF");
    s1.Channels[0].Visible = true;
    s1.Channels[1].Name = QStringLiteral("Amplitude");
    s1.Channels[0].Points.Size = 1;
    s1.Channels[1].Points.Size = 1;
    s1.Channels[1].Visible = true;
    // A second Init hides the channels again (dia_shows decides) and, the Y axis now being
    // reversed, lays the FFT cursors on the Y axis.
    fr_dia1->Init();

    fr_dia2->Init();
    TSLScope& s2 = *fr_dia2->Scope;
    dia_set_tgc(s2, true);
    s2.XAxis.AutoSize = true;

    fr_2dia->setoldversion(oldzoomversion);
    fr_2dia->Init();
    TSLWaterfall& w = *fr_2dia->wscope;
    w.Title.Text = QStringLiteral("B-scan");
    w.Title.Font.Assign(s1.Title.Font);
    w.XAxis.AxisLabel.Text = QStringLiteral("Time [s]");
    w.YAxis.AxisLabel.Text = QStringLiteral("Depth");
    w.Levels.View.Visible = false;
    w.Legend.Visible = false;
    w.XAxis.AutoSize = true;
    w.YAxis.AutoSize = true;
    // The X labels show time or path for B-mode columns, and the Y labels turn sample indices into
    // depths, counted from the bottom of the reversed columns.
    w.XAxis.OnCustomLabel = [this](Component* s, double v, QString& l) { fr_2diawscopeXAxisCustomLabel(s, v, l); };
    w.YAxis.OnCustomLabel = [this](Component* s, double v, QString& l) { fr_2diawscopeYAxisCustomLabel(s, v, l); };

    // Zoom links: zooming the image sets the depth range of the A-scan and the TGC through
    // zoom_fr2dia, and zooming the A-scan sets the TGC's depth range through zoom_change.
    w.OnZoomChanged = [this](Component* s) { fr_2diawscopeZoomChanged(s); };
    fr_2dia->Onzoom = [this](Component* s) { zoom_fr2dia(s); };
    fr_dia1->Oncursorchange = [this](Component* s) { cursorchange(s); };
    s1.OnZoomChanged = [this](Component* s) { fr_dia1ScopeZoomChanged(s); };
    fr_dia1->Onzoom = [this](Component* s) { zoom_change(s); };
    s1.XAxis.ToolBar.Buttons.ZoomOff.OnClick = [this](Component* s) { fr_dia1ScopeXAxisZoomOffClick(s); };

    // Cleared before ev_levelchanged, which would otherwise return at once; this way the level
    // settings reach the waterfall once, after all controls exist.
    creating_ = false;
    ev_levelchanged(this);
}

void Tf_bmode::FormDestroy()
{
    // The start switch is released before teardown so the page is not left in the running state.
    if (bsw_start->Down())
        bsw_start->SetDown(false);
    // Puts the user's image width back into the field, so the settings saved with the window hold
    // that width and not a replay's width in effect.
    show_user_width();
    // The control column, the button bar and the diagram panel live in the main window; they
    // go with this window.
    if (pc_scrollbox)
        pc_scrollbox->SetParent(this);
    if (fp_buttons)
        fp_buttons->SetParent(this);
    if (p_mitte)
        p_mitte->SetParent(this);
}

void Tf_bmode::show_it()
{
    p_mitte->OnResize = [this](Component* s) { p_mitteResize(s); };
    // Scanning is offered only while the main window shows its scanner status; otherwise the scan
    // mode is forced to manual (item 0) and locked.
    const bool scanner = f_main && f_main->cp_scannerstatus->Visible();
    if (scanner) {
        rg_scantyp->SetEnabled(true);
    } else {
        rg_scantyp->SetItemIndex(0);
        rg_scantyp->SetEnabled(false);
    }
    // Applies the selection, forced or not, to the visible control panels.
    rg_scantypClick(this);
}

void Tf_bmode::keep_image(kept_image& k)
{
    const TSLWaterfall& w = *fr_2dia->wscope;
    // Reset first, so that a failed copy still leaves a consistent empty kept image.
    k = kept_image{};
    try {
        // Each waterfall line is copied into its own vector of LineLength(j) floats, starting at
        // Line(j).
        k.lines.reserve(size_t(w.LineCount()));
        for (int j = 0; j < w.LineCount(); ++j)
            k.lines.emplace_back(w.Line(j), w.Line(j) + w.LineLength(j));
    } catch (const std::bad_alloc&) {
        // Without memory the lines are dropped but the axis and readouts are still kept; the
        // column counter and measuring time are then stored as 0, so the mode comes back with an
        // empty image and fresh counters.
        k.lines.clear();
        qCWarning(lcApp) << "no memory to keep the image of the mode left";
        showMessage(QStringLiteral("out of memory\rthe image of the mode left could not be kept"));
    }
    k.columns = w.XAxis.SampleCount;
    k.xmin = w.XAxis.Min.Value;
    k.xmax = w.XAxis.Max.Value;
    k.xmaxauto = w.XAxis.Max.AutoScale;
    // With no lines kept, xpos is 0, so a later scan in this mode does not go on counting columns
    // that are gone.
    k.xpos = k.lines.empty() ? 0 : xpos;
    k.blostz = blostz;
    k.bmesstime = k.lines.empty() ? 0 : bmesstime;
    k.mtime = sv_mtime->gettext(1);
    k.shots = sv_shots->gettext(1);
    k.mtime_checked = cb_mtime->Checked();
    k.pathlength = ev_pathlength->value();
}

void Tf_bmode::restore_image(kept_image& k)
{
    TSLWaterfall& w = *fr_2dia->wscope;
    // The frame is always cleared and the counters always restored; with an empty kept image xpos
    // is 0 and show_mode resets the image through ev_mmodewidthvaluechanged.
    w.Clear();
    xpos = k.xpos;
    blostz = k.blostz;
    bmesstime = k.bmesstime;
    sv_shots->settext(1, k.shots);
    if (k.lines.empty())
        return; // nothing scanned in this mode yet: the mode starts with an empty image
    // The column count is set before the lines are added, so they fill the width they had when
    // kept.
    w.XAxis.SampleCount = k.columns;
    for (const std::vector<float>& l : k.lines)
        w.AddLine(l.data(), int(l.size()));
    w.XAxis.Min.Value = k.xmin;
    w.XAxis.Max.Value = k.xmax;
    w.XAxis.Max.AutoScale = k.xmaxauto;
    sv_mtime->settext(1, k.mtime);
    ev_pathlength->setvalue(k.pathlength);
    cb_mtime->SetChecked(k.mtime_checked);
    // The kept copy is emptied once it is back in the frame; a kept image only exists while the
    // other mode is shown.
    k = kept_image{};
}

void Tf_bmode::clear_images()
{
    // Drops both kept images as well as the shown one, so each mode next shows an empty image and
    // show_mode takes its LineCount() == 0 path.
    for (kept_image& k : kept_)
        k = kept_image{};
    fr_2dia->wscope->Clear();
}

void Tf_bmode::show_width_in_effect()
{
    if (!f_trebo)
        return;
    const double in_effect = f_trebo->ev_spldauer->value();
    // Nothing changes when the buffer has no duration or is within 0.05 s of the field; for
    // example, a field of 20 s and a buffer of 20.02 s leave the field as it is.
    if (in_effect <= 0 || std::fabs(in_effect - ev_mmodewidth->value()) < 0.05)
        return;
    // The user's value, minimum and state are stored only on the first call; later calls while
    // kept must not overwrite them with widths that were only shown.
    if (!user_width_.kept)
        user_width_ = {true, ev_mmodewidth->value(), ev_mmodewidth->getsingle(0), 0};
    // Shown only: the field's handler would set the buffer and clear the running image.
    const auto handler = std::exchange(ev_mmodewidth->valuechanged, nullptr);
    // The field's minimum is lowered when the width in effect is below it, for example a minimum
    // of 1 s and 0.5 s in effect give a minimum of 0.5 s; show_user_width puts the stored minimum
    // back.
    if (in_effect < ev_mmodewidth->getsingle(0))
        ev_mmodewidth->setsingle(0, in_effect);
    ev_mmodewidth->setvalue(in_effect);
    // Records the value as the field holds it after setvalue, so show_user_width can tell whether
    // the width was changed since.
    user_width_.shown = ev_mmodewidth->value();
    ev_mmodewidth->valuechanged = handler;
}

void Tf_bmode::show_user_width()
{
    // Reads and clears the flag together, so a second call, or a call with nothing kept, returns
    // at once.
    if (!std::exchange(user_width_.kept, false))
        return;
    // A width set since (a preset loaded) stays; the buffer keeps the width in effect.
    const auto handler = std::exchange(ev_mmodewidth->valuechanged, nullptr);
    // The user's width comes back only if the field still shows the width in effect; for example,
    // with 12.5 s shown and a preset of 30 s loaded since, the field keeps 30 s.
    if (ev_mmodewidth->value() == user_width_.shown)
        ev_mmodewidth->setvalue(user_width_.value);
    ev_mmodewidth->setsingle(0, user_width_.min);
    ev_mmodewidth->valuechanged = handler;
}

void Tf_bmode::show_mode(int mode)
{
    const bool b = mode == actmode_b;
    // On a switch the image leaving goes to slot 0 (B) or 1 (M) and the other mode's image is
    // restored; on the first call image_mode_ is 0, so nothing is kept and the empty slot gives an
    // empty image.
    if (image_mode_ != mode) {
        if (image_mode_ == actmode_b || image_mode_ == actmode_m)
            keep_image(kept_[image_mode_ == actmode_b ? 0 : 1]);
        restore_image(kept_[b ? 0 : 1]);
        image_mode_ = mode;
    }
    p_mitte->SetVisible(true);
    fp_buttons->SetVisible(true);
    bsw_start->SetCaption(b ? QStringLiteral("Start B-scan") : QStringLiteral("Start M-scan"));
    fr_2dia->wscope->Title.Text = b ? QStringLiteral("B-scan") : QStringLiteral("M-scan");
    // In M-mode the scan-mode choice shrinks to 1 px and hides; rg_scantypClick tests both, so the
    // scanner panel can only show in B-mode.
    rg_scantyp->SetHeight(b ? 35 : 1);
    rg_scantyp->SetVisible(b);
    // The image of the mode's last scan stays through mode switches; a width change or a new
    // scan clears it.
    if (fr_2dia->wscope->LineCount() == 0) {
        // An empty image: the handler sets the device buffer from the field, clears the image and
        // resets xpos and bmesstime.
        ev_mmodewidthvaluechanged(this);
    } else {
        // A kept image: only the device buffer takes the field's width, and the axis is rebuilt,
        // so the kept columns stay.
        if (f_trebo)
            f_trebo->ev_spldauer->setvalue(ev_mmodewidth->value());
        timewidthchange(this);
    }
    rg_scantypClick(this);
    // The layout is redone, since the diagram panel may have been hidden with a size of its own.
    p_mitteResize(this);
}

void Tf_bmode::hide_page()
{
    p_mitte->SetVisible(false);
    fp_buttons->SetVisible(false);
}

void Tf_bmode::rg_scantypClick(Component*)
{
    // The height test matches show_mode's 1 px height in M-mode and 35 px in B-mode.
    const bool sc = rg_scantyp->Visible() && rg_scantyp->Height() > 10 && rg_scantyp->ItemIndex() == 1;
    cp_scannercontrol->SetVisible(sc);
    cp_imagewidth->SetVisible(!sc);
}

void Tf_bmode::ev_levelchanged(Component*)
{
    if (creating_)
        return;
    const bool gray = cb_levelgray->Checked();
    TSLWaterfall& w = *fr_2dia->wscope;
    w.Levels.Gray = gray;
    // Colour map of the image frame, gray or colour and inverted or not.
    fr_2dia->scopecolor(gray, cb_levelinvert->Checked());
    w.Levels.View.Visible = cb_showlevel->Checked();
    const bool automatic = cb_levelminmax->Checked();
    w.Levels.Axis.AutoScale = automatic;
    // Manual levels come from the two fields (each limited to -1.5 to 1.5); in automatic mode the
    // fields are disabled and the waterfall scales itself.
    if (!automatic) {
        w.Levels.Axis.Min = ev_levelmin->value();
        w.Levels.Axis.Max = ev_levelmax->value();
    }
    ev_levelmin->SetEnabled(!automatic);
    ev_levelmax->SetEnabled(!automatic);
}

// ---- layout ---------------------------------------------------------------------------------

void Tf_bmode::p_mitteResize(Component*)
{
    // Guards against running during creation and against re-entry while a layout is under way.
    if (creating_ || resizing_)
        return;
    // The channel count first: a change restarts the echoscope, which waits on the device while
    // the diagrams stay shown (the layout below hides the page until it is done).
    if (f_trebo)
        f_trebo->ev_scanz->setvalue(cb_dia3->Checked() ? 2 : 1);
    // Checked a second time because setting the channel count can run further handlers before it
    // returns; if a layout is under way by then, this one stops.
    if (resizing_)
        return;
    // Takes p_mitte and the resizing_ flag and is undone by layout.restore() at the end.
    const panel_layout layout(p_mitte, resizing_);
    spl_x2->SetWidth(splitter_width);
    // Each layout splits the width right of the image evenly between the A-scan and the TGC.
    x2_proz = 0.5f;
    // Bit mask of the chosen diagrams: 1 is the image, 2 the A-scan, 4 the TGC; with none chosen,
    // the image box is checked again so that one diagram always shows.
    int e = (cb_dia1->Checked() ? 1 : 0) + (cb_dia2->Checked() ? 2 : 0) + (cb_dia3->Checked() ? 4 : 0);
    if (e == 0) {
        cb_dia1->SetChecked(true);
        e = 1;
    }
    const int cw = p_mitte->ClientWidth();
    const bool a = cb_dia2->Checked(), t = cb_dia3->Checked();
    fr_2dia->SetVisible(cb_dia1->Checked());
    fr_dia1->SetVisible(a);
    fr_dia2->SetVisible(t);
    // Order from the left edge: image, splitter 1, A-scan, splitter 2, TGC.
    const auto left = [](Control* c, int x) {
        c->SetAlign(alNone);
        c->SetLeft(x);
        c->SetAlign(alLeft);
    };
    // No image: the image and splitter 1 collapse to width 0, and the chosen diagrams share the
    // whole width.
    if (!cb_dia1->Checked()) {
        fr_2dia->SetWidth(0);
        spl_x1->SetWidth(0);
        if (a && t) {
            left(fr_dia1, 0);
            // For example, a width of 800 px and a share of 0.5 give the A-scan 400 px, and the
            // TGC takes the rest.
            fr_dia1->SetWidth(int(qx::Round(cw * double(x2_proz))));
            spl_x2->SetWidth(0);
            fr_dia2->SetAlign(alClient);
        } else if (a) {
            fr_dia2->SetAlign(alRight);
            fr_dia2->SetWidth(0);
            spl_x2->SetWidth(0);
            fr_dia1->SetAlign(alClient);
        } else {
            fr_dia1->SetAlign(alLeft);
            fr_dia1->SetWidth(0);
            spl_x2->SetWidth(0);
            fr_dia2->SetAlign(alClient);
        }
    } else if (a || t) {
        left(fr_2dia, 0);
        // For example, a width of 900 px and x1_proz 0.5 give a 450 px image, splitter 1 at 450
        // and 450 px left for the diagrams beside it.
        fr_2dia->SetWidth(int(qx::Round(cw * double(x1_proz))));
        left(spl_x1, fr_2dia->Width());
        spl_x1->SetWidth(splitter_width);
        const int rest = cw - fr_2dia->Width();
        if (a && t) {
            left(fr_dia1, fr_2dia->Width() + splitter_width);
            fr_dia1->SetWidth(int(qx::Round(rest * double(x2_proz))));
            left(spl_x2, fr_dia1->Left() + fr_dia1->Width());
            spl_x2->SetWidth(splitter_width);
            fr_dia2->SetAlign(alClient);
        } else {
            // Only one diagram beside the image: it fills the rest, and splitter 2 and the other
            // diagram collapse to width 0 at the right.
            spl_x2->SetAlign(alRight);
            spl_x2->SetWidth(0);
            Tfr_dia* shown = a ? static_cast<Tfr_dia*>(fr_dia1) : fr_dia2;
            Tfr_dia* other = a ? fr_dia2 : static_cast<Tfr_dia*>(fr_dia1);
            other->SetAlign(alRight);
            other->SetWidth(0);
            shown->SetAlign(alClient);
        }
    } else {
        // Image only: both splitters and both diagrams collapse, and the image fills the panel.
        spl_x1->SetWidth(0);
        spl_x2->SetWidth(0);
        fr_dia1->SetAlign(alRight);
        fr_dia1->SetWidth(0);
        fr_dia2->SetAlign(alRight);
        fr_dia2->SetWidth(0);
        fr_2dia->SetAlign(alClient);
    }
    // Applies all the alignments and widths set above in one pass.
    p_mitte->Realign();
    l_nothing->SetVisible(e == 0);
    layout.restore();
}

void Tf_bmode::diaselection(Component*)
{
    if (creating_)
        return;
    // The shares are saved first, so a splitter the user moved carries into the new layout through
    // x1_proz.
    save_sizes_pmitte();
    p_mitteResize(this);
    p_mitteResize(this);
    // Lets queued layout and paint messages run before the window repaints.
    processMessages();
    Repaint();
}

void Tf_bmode::save_sizes_pmitte()
{
    const int cw = p_mitte->ClientWidth();
    // A panel without width (hidden) leaves the saved shares as they are.
    if (cw <= 0)
        return;
    const bool img = fr_2dia->Visible();
    const bool a = fr_dia1->Visible(), t = fr_dia2->Visible();
    if (img && (a || t) && fr_2dia->Width() != 0) {
        // For example, a 300 px image in a 900 px panel stores 0.333; a 30 px image (0.033) is
        // ignored.
        const double p = double(fr_2dia->Width()) / cw;
        if (p > 0.05 && p < 0.95)
            x1_proz = float(p);
    }
    // An image that fills the panel leaves no width to split between the A-scan and the TGC.
    if (img && fr_2dia->Width() >= cw)
        return;
    if (a && t && fr_dia1->Width() != 0 && fr_dia2->Width() != 0) {
        const int rest = cw - (img ? fr_2dia->Width() : 0);
        if (rest > 0) {
            // For example, with a 900 px panel, a 300 px image and a 300 px A-scan, the rest is
            // 600 px and 0.5 is stored.
            const double q = double(fr_dia1->Width()) / rest;
            if (q != 0 && q != 1)
                x2_proz = float(q);
        }
    }
}

// ---- registration ---------------------------------------------------------------------------

void register_bmode_module()
{
    // Start-up creates the page through this factory.
    def_modules.bmode = [](Component* owner) -> Component* { return qx::create<Tf_bmode>(owner); };

    chain_hook(main_pages.hide, [] {
        if (g_page)
            g_page->hide_page();
    });
    // Only modes B and M show the page; other modes are left to the hooks chained before it.
    chain_hook(main_pages.show, [](int mode) {
        if (g_page && (mode == actmode_b || mode == actmode_m))
            g_page->show_mode(mode);
    });
    chain_hook(main_pages.show_it, [] {
        if (g_page)
            g_page->show_it();
    });
    chain_hook(main_pages.move_panels, [](Control* centre) {
        if (!g_page || !centre)
            return;
        // The diagram panel moves into the main window's centre and stays hidden until show_mode.
        g_page->p_mitte->SetParent(centre->qwidget());
        ub::place(g_page->p_mitte, alClient);
        g_page->p_mitte->SetVisible(false);
    });
    // With clear set, both modes' kept images and the shown image are dropped; the image is
    // redrawn in either case.
    chain_hook(main_pages.bimage_invalidate, [](bool clear) {
        if (!g_page)
            return;
        if (clear)
            g_page->clear_images();
        g_page->fr_2dia->wscope->Redraw();
    });

    // "Start-Stop" of the special menu (Ctrl+S) works the page's start switch in B- and M-mode.
    const auto prev_start_stop = main_pages.start_stop;
    // Wraps the previous handler: in B- or M-mode the start switch is clicked, which runs
    // bsw_startClick, and the previous handler is still called afterwards.
    main_pages.start_stop = [prev_start_stop] {
        if (g_page && (actmode == actmode_b || actmode == actmode_m))
            g_page->bsw_start->doclick();
        if (prev_start_stop)
            prev_start_stop();
    };

    dias_pages.draw_bmode = [] { draw_bmode_page(); };
    chain_hook(dias_pages.reset, [](uint8_t, const char* suffix) {
        Tf_bmode* b = g_page;
        if (!b)
            return;
        // The depth label of all three diagrams takes the suffix given by the diagram layer.
        const QString label = QStringLiteral("Depth") + QString::fromUtf8(suffix);
        b->fr_dia1->Scope->YAxis.AxisLabel.Text = label;
        b->fr_dia2->Scope->YAxis.AxisLabel.Text = label;
        b->fr_2dia->wscope->YAxis.AxisLabel.Text = label;
        b->fr_dia2->Scope->ToolBar.Buttons.ZoomOff.Click();
        const int32_t danz = paraset.syncpara.danz;
        // The depth limits need danz samples in xhf; otherwise only the labels and the TGC zoom
        // reset are applied.
        if (danz <= 0 || xhf.size() < size_t(danz))
            return;
        for (Tfr_dia* f : {static_cast<Tfr_dia*>(b->fr_dia1), b->fr_dia2}) {
            // The A-scan and TGC depth axes span from the first depth value, xhf[0], to the last,
            // xhf[danz - 1].
            f->Scope->YAxis.Max.Value = double(xhf[size_t(danz - 1)]);
            f->Scope->YAxis.Min.Value = double(xhf[0]);
        }
    });
    chain_hook(dias_pages.shows, [](bool fft, int hfamp) {
        Tf_bmode* b = g_page;
        if (!b)
            return;
        // The A-scan follows the diagram layer's signal choice, and both diagrams redo their
        // stored-curve display.
        b->fr_dia1->show_signal(fft, hfamp);
        b->fr_dia1->cb_showstoreClick(nullptr);
        b->fr_dia2->cb_showstoreClick(nullptr);
    });
    chain_hook(dias_pages.colors, [](TColor col1, TColor col2) {
        Tf_bmode* b = g_page;
        if (!b)
            return;
        b->fr_dia1->set_colors(col1, col2);
        b->fr_dia2->set_colors(col1, col2);
        b->fr_2dia->set_colors(col1, col2);
        // The A-scan's cursor check box takes both colours: col1 for colour slots 0 and 1 and its
        // background, col2 for slots 2 and 3 and its font.
        Tfcb* cb = b->fr_dia1->cb_fftcursor;
        cb->SetColor(col1);
        cb->Font().SetColor(col2);
        cb->SetColors(3, col2);
        cb->SetColors(2, col2);
        cb->SetColors(1, col1);
        cb->SetColors(0, col1);
    });
}
