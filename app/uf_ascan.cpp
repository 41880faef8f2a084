/*
 * Builds the A-mode page and runs it: four diagram frames in two columns split by splitters, a
 * scroll column of FFT filter, cepstrum filter, diagram selection, single-shot and autosave
 * controls, and a timer that appends A-scans to a text file. The constructor only creates and
 * wires controls; FormCreate moves the control column into the main window's A-mode tab, sets up
 * the diagrams and publishes the A-scan diagram through diaenv, and FormDestroy undoes those
 * steps. Layout goes through p_mitteResize, which reads the diagram ticks and the shared shares
 * splx_proz and sply_proz, and save_sizes_pmitte, which measures them back. Filter edits reach the
 * FFT and cepstrum windows through filter_changed before anything is redrawn.
 */
#include "uf_ascan.h"
#include "app_log.h"

#include "qx_application.h"
#include "qx_dialogs.h"
#include "qx_locale.h"
#include "trebo_type.h"
#include "u_build.h"
#include "qx_rtl.h"
#include "u_dias.h"
#include "u_messen.h"
#include "u_trebowin.h"
#include "uf_def.h"
#include "uf_fft.h"
#include "uf_main.h"
#include "vq_format.h"
#include "vqtools.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

using namespace qx;
using vq::Tev;

// Start at half: the left column takes half the width and the upper diagrams half of each column's
// height until a splitter drag or layout measures new shares.
float splx_proz = 0.5f;
float sply_proz = 0.5f;
// Margin taken off p_mitte's client width before shares are applied; p_mitteResize sets it to
// twice p_mil's left offset.
int pmr = 0;

namespace {
constexpr auto make_ev = ub::ev;
constexpr auto make_cp = ub::cp;
constexpr auto make_cb = ub::cb;
constexpr auto make_panel = ub::panel;
Tfbutton* make_button(Component* owner, QWidget* parent, const QString& name, const QString& caption)
{
    return ub::button(owner, parent, name, caption);
}
} // namespace

QX_CLASS_IMPL(Tf_ascan, vq::TFautoform, [](PropRegistrar<Tf_ascan>&) {})

Tf_ascan::Tf_ascan(Component* owner) : TFautoform(owner)
{
    SetName(QStringLiteral("f_ascan"));
    SetCaption(QStringLiteral("A-mode"));
    SetBounds(0, 0, 900, 600);

    p_mitte = make_panel(this, this, QStringLiteral("p_mitte"), alClient);
    p_mil = make_panel(this, p_mitte, QStringLiteral("p_mil"), alLeft);
    // The vertical splitter between the left column (dia 1 and 2) and the right column (dia 3 and
    // 4).
    spl_x = ub::splitter(this, p_mitte, QStringLiteral("spl_x"), alLeft, splitter_width);
    p_mir = make_panel(this, p_mitte, QStringLiteral("p_mir"), alClient);
    fr_dia1 = new Tfr_diaf(this, p_mil);
    fr_dia1->SetName(QStringLiteral("fr_dia1"));
    Spl_yl = ub::splitter(this, p_mil, QStringLiteral("Spl_yl"), alTop, splitter_width);
    fr_dia2 = new Tfr_dia(this, p_mil);
    fr_dia2->SetName(QStringLiteral("fr_dia2"));
    fr_dia3 = new Tfr_dia(this, p_mir);
    fr_dia3->SetName(QStringLiteral("fr_dia3"));
    Spl_yr = ub::splitter(this, p_mir, QStringLiteral("Spl_yr"), alTop, splitter_width);
    fr_dia4 = new Tfr_dia(this, p_mir);
    fr_dia4->SetName(QStringLiteral("fr_dia4"));
    fsv_fftxsource = new vq::Tfsv(this, fr_dia3->Scope);
    fsv_fftxsource->SetName(QStringLiteral("fsv_fftxsource"));
    // Slot 0 holds the label text; FormCreate's diaenv.set_fftxsource later rewrites that same
    // slot.
    fsv_fftxsource->settext(0, QStringLiteral("Cursorpos in Ascan"));
    // One line on top of the spectrum, left of its title: the label and the range side by side.
    fsv_fftxsource->setbool(1, false);
    fsv_fftxsource->setinteger(1, 55);
    fsv_fftxsource->SetBounds(3, 3, 200, 17);
    // Keeps the spectrum title clear of the label: with the label's left edge at 3 and width 200,
    // the title starts 3 + 200 + 4 = 207 pixels in.
    fr_dia3->Scope->TitleReserveLeft = 3 + fsv_fftxsource->Width() + 4;
    // Wraps the resize handler the scope already had: that one still runs first, then the label
    // follows the scope's host position so it stays on the title line.
    fr_dia3->Scope->OnResize = [this, more = fr_dia3->Scope->OnResize](Component* s) {
        if (more)
            more(s);
        fsv_fftxsource->SetTop(fr_dia3->Scope->HostLeftPos().y());
    };
    l_nothing = new TLabel(this, p_mitte);
    l_nothing->SetName(QStringLiteral("l_nothing"));

    pc_scrollbox = ub::scrollbox(this, this, QStringLiteral("pc_scrollbox"), alLeft);
    pc_scrollbox->SetWidth(180);
    cp_fft = make_cp(this, pc_scrollbox, QStringLiteral("cp_fft"), QStringLiteral("FFT filter"), 120);
    ev_fftmiddle =
        make_ev(this, cp_fft, QStringLiteral("ev_fftmiddle"), QStringLiteral("Middle [MHz]"), 0, 1000, 0.1, 2, 2);
    ev_fftwidth =
        make_ev(this, cp_fft, QStringLiteral("ev_fftwidth"), QStringLiteral("Width [MHz]"), 0, 1000, 0.1, 2, 2);
    ev_fftslope =
        make_ev(this, cp_fft, QStringLiteral("ev_fftslope"), QStringLiteral("Gate form:"), -1000, 1000, 1, 0, 5);
    bsw_fft = make_button(this, cp_fft, QStringLiteral("bsw_fft"), QStringLiteral("FFT filter on"));
    // Each filter button has its own group and may be released; the rule that FFT and cepstrum are
    // not on together is kept by bsw_fftClick and bsw_cepClick, not by the groups.
    bsw_fft->SetGroupIndex(11);
    bsw_fft->SetAllowAllUp(true);
    cp_cep = make_cp(this, pc_scrollbox, QStringLiteral("cp_cep"), QStringLiteral("Cepstrum filter"), 120);
    ev_cepmiddle = make_ev(this, cp_cep, QStringLiteral("ev_cepmiddle"), QStringLiteral("Middle"), 0, 1000, 0.1, 2, 0);
    ev_cepwidth = make_ev(this, cp_cep, QStringLiteral("ev_cepwidth"), QStringLiteral("Width"), 0, 1000, 0.1, 2, 20);
    ev_cepslope =
        make_ev(this, cp_cep, QStringLiteral("ev_cepslope"), QStringLiteral("Gate form:"), -1000, 1000, 1, 0, 20);
    // Both panels have a "Gate form:": a screen reader hears whose.
    ev_fftslope->edit->qwidget()->setAccessibleName(QStringLiteral("FFT gate form"));
    ev_cepslope->edit->qwidget()->setAccessibleName(QStringLiteral("Cepstrum gate form"));
    bsw_cep = make_button(this, cp_cep, QStringLiteral("bsw_cep"), QStringLiteral("Cepstrum filter on"));
    bsw_cep->SetGroupIndex(12);
    bsw_cep->SetAllowAllUp(true);
    cp_diaascanselection =
        make_cp(this, pc_scrollbox, QStringLiteral("cp_diaascanselection"), QStringLiteral("Diagram selection"), 96);
    cb_dia1 = make_cb(this, cp_diaascanselection, QStringLiteral("cb_dia1"), QStringLiteral("Dia 1"), true);
    cb_dia2 = make_cb(this, cp_diaascanselection, QStringLiteral("cb_dia2"), QStringLiteral("Dia 2"), true);
    cb_dia3 = make_cb(this, cp_diaascanselection, QStringLiteral("cb_dia3"), QStringLiteral("Dia 3"), true);
    cb_dia4 = make_cb(this, cp_diaascanselection, QStringLiteral("cb_dia4"), QStringLiteral("Dia 4"), true);
    cp_single = make_cp(this, pc_scrollbox, QStringLiteral("cp_single"), QStringLiteral("single shots show"), 110);
    // Hidden from the start; the constructor never shows it.
    cp_single->SetVisible(false);
    cb_singleshot =
        make_cb(this, cp_single, QStringLiteral("cb_singleshot"), QStringLiteral("single shot show"), false);
    // Not restored: a stored tick would freeze the display at start, with "continue" hidden
    // outside expert mode.
    cb_singleshot->freg_read = vq::aus;
    bf_singleshot = make_button(this, cp_single, QStringLiteral("bf_singleshot"), QStringLiteral("continue"));
    bf_singleshot->SetGroupIndex(13);
    bf_singleshot->SetAllowAllUp(true);
    l_singleinfo = new TLabel(this, cp_single);
    l_singleinfo->SetName(QStringLiteral("l_singleinfo"));
    l_singleinfo->SetCaption(QStringLiteral("info"));
    ub::place(l_singleinfo, alTop);
    Label1 = new TLabel(this, cp_single);
    Label1->SetName(QStringLiteral("Label1"));
    Label1->SetCaption(QStringLiteral("nach deaktivieren unbedingt \"CONTINUE\" sonst bleibt gesamte Messung steghen"));
    Label1->SetWordWrap(true);
    ub::place(Label1, alTop);
    Label1->SetHeight(40);
    cp_autosave = make_cp(this, pc_scrollbox, QStringLiteral("cp_autosave"), QStringLiteral("scan auto save"), 80);
    cp_autosave->SetVisible(false);
    fb_autosave = make_button(this, cp_autosave, QStringLiteral("fb_autosave"), QStringLiteral("start autosave"));
    fb_autosave->SetGroupIndex(14);
    fb_autosave->SetAllowAllUp(true);
    ev_autosave =
        make_ev(this, cp_autosave, QStringLiteral("ev_autosave"), QStringLiteral("time [sec]"), 0, 3600, 10, 0, 60);
    // Stays off until fb_autosaveClick opens a file; its interval comes from
    // ev_autosavevaluechanged.
    autosavetimer = new TTimer(this);
    autosavetimer->setEnabled(false);

    p_mitte->OnResize = [this](Component* s) { p_mitteResize(s); };
    // A splitter drag first stores the dragged sizes as shares, then relays out with them.
    for (TSplitter* spl : {spl_x, Spl_yl, Spl_yr})
        spl->OnMoved = [this](Component* s) { diaselection(s); };
    for (vq::Tfcb* c : {cb_dia1, cb_dia2, cb_dia3, cb_dia4})
        c->OnClick = [this](Component* s) { p_mitteResize(s); };
    // All six filter edits share one handler, so any change pushes both filter sets to the filter
    // windows and redraws.
    for (Tev* e : {ev_fftmiddle, ev_fftwidth, ev_fftslope, ev_cepmiddle, ev_cepwidth, ev_cepslope})
        e->valuechanged = [this](Component* s) { filter_changed(s); };
    bsw_fft->OnClick = [this](Component* s) { bsw_fftClick(s); };
    bsw_cep->OnClick = [this](Component* s) { bsw_cepClick(s); };
    // The continue button runs the cepstrum button's handler, which pushes the filter values and
    // redraws.
    bf_singleshot->OnClick = [this](Component* s) { bsw_cepClick(s); };
    fb_autosave->OnClick = [this](Component* s) { fb_autosaveClick(s); };
    ev_autosave->valuechanged = [this](Component* s) { ev_autosavevaluechanged(s); };
    autosavetimer->OnTimer = [this]() { autosavetimerTimer(); };
}

Tf_ascan::~Tf_ascan()
{
    // Clears the global pointer only when it still names this object, so another A-mode window
    // assigned there is left in place.
    if (f_ascan == this)
        f_ascan = nullptr;
}

void Tf_ascan::FormCreate()
{
    autosavetimer->setEnabled(false);
    set_nothing(l_nothing);
    if (f_main) {
        // Without a main window the control column stays inside this form.
        pc_scrollbox->SetParent(f_main->ts_ascan);
        pc_scrollbox->SetAlign(alClient);
    }
    ub::place(p_mil, alLeft);
    ub::place(spl_x, alLeft);
    p_mir->SetAlign(alClient);
    p_mil->SetColor(fr_dia1->Scope->Color());
    p_mir->SetColor(fr_dia1->Scope->Color());
    ub::place(fr_dia1, alTop);
    ub::place(Spl_yl, alTop);
    ub::place(fr_dia3, alTop);
    ub::place(Spl_yr, alTop);
    fr_dia2->SetAlign(alClient);
    fr_dia4->SetAlign(alClient);

    // Casts fr_dia1 so the list has one element type for all four frames.
    for (Tfr_dia* f : {static_cast<Tfr_dia*>(fr_dia1), fr_dia2, fr_dia3, fr_dia4})
        f->setoldversion(oldzoomversion);

    fr_dia1->Init();
    fr_dia1->set_cursordigits(vq::ffFixed, 4, 2, vq::ffFixed, 4, 3);
    TSLScope& s1 = *fr_dia1->Scope;
    dia_set_depth(s1, QStringLiteral("A-scan"), QStringLiteral("Amplitude [V]"), -1.0, 1.0, false);
    s1.Channels[0].Name = QStringLiteral("HF");
    s1.Channels[0].Visible = true;
    s1.Channels[1].Name = QStringLiteral("Amplitude");
    s1.Channels[1].Visible = true;

    fr_dia2->Init();
    // The TGC diagram shows no bottom or left side panels.
    fr_dia2->pnBottom->SetVisible(false);
    fr_dia2->pnLeft->SetVisible(false);
    TSLScope& s2 = *fr_dia2->Scope;
    dia_set_tgc(s2, false);

    // Pairs each spectral frame with its texts: dia 3 gets the FFT texts, dia 4 the cepstrum
    // texts, both set up the same way.
    const struct {
        Tfr_dia* f;
        const dia_spectral_texts& t;
    } spectral[] = {{fr_dia3, dia_fft_texts}, {fr_dia4, dia_cep_texts}};
    for (const auto& d : spectral) {
        d.f->Init();
        dia_set_spectral(*d.f->Scope, d.t, 2);
    }

    // Both cursors are shown on the A-scan; moving one calls cursorchange, which runs
    // ascancursor_set(false).
    s1.Cursors[0].Visible = true;
    s1.Cursors[1].Visible = true;
    fr_dia1->fp_cursorsResize(this);
    fr_dia1->Oncursorchange = [this](Component* s) { cursorchange(s); };
    fr_dia1->Onzoom = [this](Component* s) { zoom_change(s); };
    s1.XAxis.ToolBar.Buttons.ZoomOff.OnClick = [this](Component* s) { fr_dia1ScopeXAxisZoomOffClick(s); };

    // Other code reaches the A-scan diagram and the spectrum label through diaenv; FormDestroy
    // clears both so nothing calls into a destroyed form.
    diaenv.amode_dia = [this]() { return fr_dia1; };
    diaenv.set_fftxsource = [this](const QString& t) { fsv_fftxsource->settext(0, t); };
}

void Tf_ascan::FormDestroy()
{
    autosavetimer->setEnabled(false);
    f_autosave.fclose();
    diaenv.amode_dia = nullptr;
    diaenv.set_fftxsource = nullptr;
    // The control column lives in the main window's tab; it goes with this window.
    if (pc_scrollbox)
        pc_scrollbox->SetParent(this);
    if (p_mitte)
        p_mitte->SetParent(this);
}

void Tf_ascan::bsw_fftClick(Component*)
{
    // Turning FFT on releases cepstrum; turning it off leaves cepstrum as it is, so both can be
    // off but never both on.
    if (bsw_fft->Down())
        bsw_cep->SetDown(false);
    filter_changed(this);
}

void Tf_ascan::bsw_cepClick(Component*)
{
    if (bsw_cep->Down())
        bsw_fft->SetDown(false);
    filter_changed(this);
}

void Tf_ascan::filter_changed(Component*)
{
    // Does nothing while fis_init is false.
    if (!fis_init)
        return;
    // Copies the page's values into whichever filter windows exist before filtering runs, so
    // FFT_filter works on what the page shows.
    if (f_fft) {
        f_fft->ev_middle->setvalue(ev_fftmiddle->value());
        f_fft->ev_width->setvalue(ev_fftwidth->value());
        f_fft->ev_slope->setvalue(ev_fftslope->value());
    }
    if (f_cep) {
        f_cep->ev_middle->setvalue(ev_cepmiddle->value());
        f_cep->ev_width->setvalue(ev_cepwidth->value());
        f_cep->ev_slope->setvalue(ev_cepslope->value());
    }
    FFT_filter();
    dia_shows();
    dia_draw();
}

void Tf_ascan::p_mitteResize(Component*)
{
    static bool busy = false;
    // Returns at once before init, without f_ascan, or while the static busy flag is set; busy
    // goes to panel_layout, whose restore() closes the relayout.
    if (!f_ascan || !fis_init || busy)
        return;
    const panel_layout layout(p_mitte, busy);
    if (trebowin)
        trebowin->set_scanz(cb_dia2->Checked() ? 2 : 1);
    processMessages();
    pmr = 2 * p_mil->Left();
    const bool l = cb_dia1->Checked() || cb_dia2->Checked();
    const bool r = cb_dia3->Checked() || cb_dia4->Checked();
    // Bit 1 for a shown left column, bit 2 for a shown right one: dia 1 and dia 4 ticked gives 3,
    // dia 3 alone gives 2.
    const int b = (l ? 1 : 0) + (r ? 2 : 0);
    const int cw = p_mitte->ClientWidth() - pmr;
    switch (b) {
    case 0:
        p_mir->SetAlign(alRight);
        p_mil->SetWidth(0);
        p_mir->SetWidth(0);
        spl_x->SetWidth(0);
        break;
    case 1:
        p_mir->SetAlign(alClient);
        p_mil->SetWidth(cw);
        spl_x->SetWidth(0);
        break;
    case 2:
        p_mir->SetAlign(alClient);
        p_mil->SetWidth(0);
        spl_x->SetWidth(0);
        break;
    // Both columns: with cw 800 and splx_proz 0.5 the left column gets 400 pixels, the splitter
    // its width and the right column the rest.
    default:
        p_mir->SetAlign(alClient);
        p_mil->SetWidth(int(qx::Round(cw * double(splx_proz))));
        spl_x->SetWidth(splitter_width);
        break;
    }
    // Lays out one column: with both diagrams ticked the top one gets sply_proz of the height (600
    // × 0.5 = 300) and the bottom fills the rest; with one ticked it fills the column and the
    // other drops to height 0.
    const auto column = [](TPanel* col, Tfr_dia* top, Control* spl, Tfr_dia* bottom, bool a, bool c) {
        top->SetVisible(a);
        bottom->SetVisible(c);
        if (a && c) {
            top->SetAlign(alTop);
            top->SetHeight(int(qx::Round(col->ClientHeight() * double(sply_proz))));
            spl->SetHeight(splitter_width);
            bottom->SetAlign(alClient);
        } else {
            spl->SetHeight(0);
            if (a) {
                bottom->SetAlign(alBottom);
                bottom->SetHeight(0);
                top->SetAlign(alClient);
            } else {
                top->SetAlign(alTop);
                top->SetHeight(0);
                bottom->SetAlign(alClient);
            }
        }
        col->Realign();
    };
    column(p_mil, fr_dia1, Spl_yl, fr_dia2, cb_dia1->Checked(), cb_dia2->Checked());
    column(p_mir, fr_dia3, Spl_yr, fr_dia4, cb_dia3->Checked(), cb_dia4->Checked());
    // Measures the layout just made so a later relayout starts from these shares.
    save_sizes_pmitte();
    // The "nothing" label shows only when no diagram is ticked.
    l_nothing->SetVisible(b == 0);
    layout.restore();
    processMessages();
}

void Tf_ascan::diaselection(Component*)
{
    save_sizes_pmitte();
    p_mitteResize(this);
}

void Tf_ascan::save_sizes_pmitte()
{
    // Shares are taken only when strictly between 0 and 1, so a collapsed or full-width column
    // never becomes the stored share: p_mil 300 wide of cw 800 stores 0.375.
    const int cw = p_mitte->ClientWidth() - pmr;
    if (cw > 0) {
        const double p = double(p_mil->Width()) / cw;
        if (p > 0 && p < 1)
            splx_proz = float(p);
    }
    // One height share serves both columns: the left is measured first, and the right replaces it
    // only if its ratio differs from the value before this call; with a at 0.5, left 0.4 and right
    // still 0.5, 0.4 stays.
    const float a = sply_proz;
    if (p_mil->ClientHeight() > 0) {
        const double l = double(fr_dia1->Height()) / p_mil->ClientHeight();
        if (l > 0 && l < 1)
            sply_proz = float(l);
    }
    if (p_mir->ClientHeight() > 0) {
        const double r = double(fr_dia3->Height()) / p_mir->ClientHeight();
        if (r > 0 && r < 1 && float(r) != a)
            sply_proz = float(r);
    }
}

void Tf_ascan::cursorchange(Component*) { ascancursor_set(false); }

void Tf_ascan::zoom_change(Component*)
{
    TSLScope& a = *fr_dia1->Scope;
    TSLScope& t = *fr_dia2->Scope;
    // The TGC diagram follows the A-scan's x range so both show the same depth span; its y zoom is
    // reset.
    t.XAxis.ZoomTo(a.XAxis.CurrentMin(), a.XAxis.CurrentMax());
    t.YAxis.ZoomOff();
}

void Tf_ascan::fr_dia1ScopeXAxisZoomOffClick(Component*)
{
    TSLScope& a = *fr_dia1->Scope;
    // Zoom off here resets only x: the y range is saved, the full zoom-off is let through by
    // processMessages, then y is zoomed back and TGC synced.
    const double lo = a.YAxis.CurrentMin();
    const double hi = a.YAxis.CurrentMax();
    a.ZoomOff();
    processMessages();
    a.YAxis.ZoomTo(lo, hi);
    zoom_change(this);
}

void Tf_ascan::ev_autosavevaluechanged(Component*)
{
    // Seconds rounded, negatives clamped to 0, then milliseconds: 60 gives 60000.
    autosavetimer->setInterval(unsigned(std::max<double>(0.0, double(qx::Round(ev_autosave->value()))) * 1000));
}

void Tf_ascan::fb_autosaveClick(Component*)
{
    astz = QStringLiteral(";");
    ev_autosavevaluechanged(this);
    if (fb_autosave->Down()) {
        // Date and time in a fixed pattern: no "/" or ":" in the name whatever the locale.
        const QString stem =
            QStringLiteral("as_") + QDateTime::currentDateTime().toString(QStringLiteral("dd.MM.yyyy-HH.mm.ss"));
        // A new file never takes the place of one already there (one this run wrote in the same
        // second, a link): the name gets a number.
        QString name = stem + QStringLiteral(".dat");
        // Tries "-2" up to "-999" after the plain name while the name exists or is a link.
        for (int n = 2; n < 1000 && (QFileInfo::exists(name) || QFileInfo(name).isSymLink()); ++n)
            name = stem + QChar('-') + QString::number(n) + QStringLiteral(".dat");
        QString why;
        if (!f_autosave.fnew(name)) {
            why = f_autosave.ferror();
        } else {
            try {
                f_autosave.fwriteln(QStringLiteral("time;counts;x0;dx;y0;y1;..."));
            } catch (...) {
                qx::logCaught(lcApp(), "Writing the head line of the auto save file");
                why = f_autosave.ferror();
                try {
                    f_autosave.fclose();
                } catch (...) {
                    qx::logCaught(lcApp(), "Closing the auto save file");
                }
                // A file whose head line failed is closed and deleted, so no empty file is left.
                QFile::remove(name); // it holds nothing
            }
        }
        if (!why.isEmpty())
            qx::showMessage(QStringLiteral("Error saving datat to: ") + QFileInfo(name).absoluteFilePath() +
                            QStringLiteral("\r") + why);
        as_count = 0;
        fb_autosave->SetCaption(QStringLiteral("Stop autosave"));
        // The button stays down only if the file is open; on failure it pops up and the block
        // below resets the captions.
        fb_autosave->SetDown(f_autosave.is_open());
        if (f_autosave.is_open())
            autosavetimerTimer();
    }
    if (!fb_autosave->Down()) {
        try {
            f_autosave.fclose();
        } catch (...) {
            qx::logCaught(lcApp(), "Closing the auto save file");
        }
        cp_autosave->Setheadercaption(QStringLiteral("scan auto save"));
        fb_autosave->SetCaption(QStringLiteral("Start autosave"));
    }
    autosavetimer->setEnabled(fb_autosave->Down());
}

void Tf_ascan::autosavetimerTimer()
{
    // A frozen single-shot display is released before saving, so lines do not repeat one held
    // shot.
    if (cb_singleshot->Checked()) {
        cb_singleshot->SetChecked(false);
        bsw_cepClick(this);
    }
    if (f_autosave.is_open()) {
        const auto e = [](double v) { return vq::FloatToStrF(v, vq::ffExponent, 4, 2); };
        // Samples written are min(danz, hf size): with danz 1024 and 1000 samples, 1000 values
        // follow while the counts field still says 1024.
        const int32_t n = std::min<int32_t>(paraset.syncpara.danz, int32_t(hf.size()));
        QString line = qx::localeTimeText(QTime::currentTime()) + QStringLiteral(";");
        line += e(paraset.syncpara.danz) + QStringLiteral(";");
        // x0 is 0 for an empty axis and dx is 0 with fewer than two points.
        line += e(xhf.size() > 0 ? xhf[0] : 0.0) + QStringLiteral(";");
        line += e(xhf.size() > 1 ? xhf[1] - xhf[0] : 0.0) + QStringLiteral(";");
        for (int32_t i = 0; i < n; ++i)
            line += e(hf[size_t(i)]) + QStringLiteral(";");
        try {
            f_autosave.fwriteln(line);
            as_count += 1;
            cp_autosave->Setheadercaption(QStringLiteral("saved = ") + QString::number(as_count));
        } catch (...) {
            // The line is not in the file (no part of it) and none follows: autosave stops, and
            // the user is told once.
            qx::logCaught(lcApp(), "Writing a line of the auto save file");
            const QString name = QFileInfo(f_autosave.fname).absoluteFilePath();
            const QString why = f_autosave.ferror();
            try {
                f_autosave.fclose();
            } catch (...) {
                qx::logCaught(lcApp(), "Closing the auto save file");
            }
            autosavetimer->setEnabled(false);
            fb_autosave->SetDown(false);
            fb_autosave->SetCaption(QStringLiteral("Start autosave"));
            cp_autosave->Setheadercaption(QStringLiteral("scan auto save"));
            cp_autosave->Repaint();
            qx::showMessage(QStringLiteral("Error saving datat to: ") + name + QStringLiteral("\r") + why +
                            QStringLiteral("\rautosave stopped; the file holds %1 whole lines").arg(as_count + 1));
            return;
        }
    } else {
        // The timer keeps running; each tick shows this until a file is open.
        cp_autosave->Setheadercaption(QStringLiteral("save file not open !!!"));
    }
    cp_autosave->Repaint();
    processMessages();
}
