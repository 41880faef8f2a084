/*
 * Builds a diagram frame around a TSLScope (zoom bars, cursor readout panel, a folding "more"
 * panel, option and save menus, a hidden print tool bar) and holds the dia_* helpers the diagram
 * frames share. The constructor only creates and wires controls; Init must run before use, after
 * `foldversion` is set, because it fills the scope's collections and the cursor code indexes
 * cursors 0 and 1. Cursor moves run from the scope events through show_cursor into the readouts
 * and then Oncursorchange. The global `popresult` links dia_picture_click to dia_save_click, so
 * one tool bar Save button serves both the menu and the scope's own picture save.
 */
#include "ufr_dia.h"

#include "omessage.h"
#include "app_log.h"
#include "qx_application.h"
#include "qx_safesave.h"
#include "vq_errors.h"
#include "vq_file.h"
#include "vq_special.h"
#include "vq_xmlser.h"

#include <QAbstractButton>
#include <QCursor>
#include <QFontMetrics>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <memory>

using namespace qx;
using vq::Tfcb;
using vq::Tfsv;

// Set to 1 only by dia_picture_click just before it clicks the scope's Save button; dia_save_click
// then leaves that click to the scope and sets it back to 0 on every call.
int popresult = 0;

namespace {
// Column separator of the text export; every header name and every value gets one after it, so
// each line ends in a tab.
const QChar tz = QLatin1Char('\t');

// The format and both digit counts come from the frame's cursor_digits; Init sets ffFixed with 4
// and 2 for both axes.
QString cursor_text(double v, const cursor_digits& d) { return vq::FloatToStrF(v, d.format, d.d1, d.d2); }

// Adds hidden items up to dia_anzelements, each coloured as its cursor.
template <class C> void grow_hidden(C& items)
{
    // Existing items keep their settings; only the new item at index i is hidden and coloured from
    // colarr_cur[i], so that table must have at least dia_anzelements entries.
    while (items.Count() < dia_anzelements) {
        const int i = items.Count();
        auto& item = items.Add();
        item.Visible = false;
        item.Color = TColor(colarr_cur[std::size_t(i)]);
    }
}

// The dialog of a diagram setup file ("*.diaxml", the scope's title proposed) and, on OK, the
// save or load through the component serializer; false when the user cancelled.
bool diaxml_dialog(TSLScope* scope, FileDialogState& d, FileDialogKind kind,
                   const std::function<void(vq::Txmlser&, const QString&)>& work)
{
    // Pairs of "description|pattern"; index 2 selects the second pair, the *.diaxml one.
    d.filter = QStringLiteral("all (*.*)|*.*|dia setup (*.diaxml)|*.diaxml");
    d.filterIndex = 2;
    d.fileName = scope->Title.Text() + ".diaxml";
    // Cancelling leaves the serializer untouched and makes the caller skip its follow-up step.
    if (!runFileDialog(kind, d))
        return false;
    try {
        // The shared serializer is used when one exists, otherwise a local one lives only for this
        // call.
        if (vq::axmlser) {
            work(*vq::axmlser, d.fileName);
        } else {
            vq::Txmlser x;
            work(x, d.fileName);
        }
    } catch (const std::exception& e) {
        // A failed load or save is shown but still returns true, because true means the dialog was
        // confirmed, not that the work succeeded.
        showMessage(QString::fromUtf8(e.what()));
    }
    return true;
}
} // namespace

QX_CLASS_IMPL(Tfr_dia, TFrame, [](PropRegistrar<Tfr_dia>& r) { dia_frame_props(r); })

Tfr_dia::Tfr_dia(Component* owner, QWidget* parent) : TFrame(owner, parent)
{
    // Starting size only; the panels below are placed by their Align settings.
    SetBounds(0, 0, 400, 250);
    p_dia = new TFlatPanel(this, this);
    p_dia->SetName(QStringLiteral("p_dia"));
    p_dia->SetAlign(alClient);

    pnBottom = new TPanel(this, p_dia);
    pnBottom->SetName(QStringLiteral("pnBottom"));
    pnBottom->SetBevelOuter(bvNone);
    pnBottom->SetAlign(alBottom);
    pnBlock = new TPanel(this, pnBottom);
    pnBlock->SetName(QStringLiteral("pnBlock"));
    pnBlock->SetBevelOuter(bvNone);
    pnBlock->SetAlign(alLeft);
    Zoomx = new TZoom(this, pnBottom);
    Zoomx->SetName(QStringLiteral("Zoomx"));
    Navix = new TNavi(this, pnBottom);
    Navix->SetName(QStringLiteral("Navix"));
    Navix->SetVisible(false);
    pnLeft = new TPanel(this, p_dia);
    pnLeft->SetName(QStringLiteral("pnLeft"));
    pnLeft->SetBevelOuter(bvNone);
    pnLeft->SetAlign(alLeft);
    Zoomy = new TZoom(this, pnLeft);
    Zoomy->SetName(QStringLiteral("Zoomy"));
    Zoomy->SetOrientation(Vertical);
    Naviy = new TNavi(this, pnLeft);
    Naviy->SetName(QStringLiteral("Naviy"));
    Naviy->SetVisible(false);

    // The three readout pointers are filled through the reference parameters.
    fp_cursors = dia_make_cursor_panel(this, p_dia, fsv_cur1, fsv_cur2, fsv_curd);

    Scope = new TSLScope(this, p_dia);
    Scope->SetName(QStringLiteral("Scope"));
    Scope->SetAlign(alClient);

    fp_options = new TFlatPanel(this, p_dia);
    fp_options->SetName(QStringLiteral("fp_options"));
    fp_options->SetCaption(QStringLiteral("options:"));
    fp_options->SetBounds(0, 0, 50, 17);

    Pop_options = new TPopupMenu(this);
    Pop_options->SetName(QStringLiteral("Pop_options"));
    m_cursor = dia_make_item(this, Pop_options, QStringLiteral("m_cursor"), QStringLiteral("cursor"));
    m_cursorvalues =
        dia_make_item(this, Pop_options, QStringLiteral("m_cursorvalues"), QStringLiteral("cursor values"));
    Pop_save = new TPopupMenu(this);
    Pop_save->SetName(QStringLiteral("Pop_save"));
    m_savepicture = dia_make_item(this, Pop_save, QStringLiteral("m_savepicture"), QStringLiteral("save picture"));
    m_savedata = dia_make_item(this, Pop_save, QStringLiteral("m_savedata"), QStringLiteral("save data"));
    N1 = dia_make_item(this, Pop_save, QStringLiteral("N1"), QStringLiteral("-"));
    savediagramsettings1 =
        dia_make_item(this, Pop_save, QStringLiteral("savediagramsettings1"), QStringLiteral("save diagram settings"));
    loaddiagramseetings1 =
        dia_make_item(this, Pop_save, QStringLiteral("loaddiagramseetings1"), QStringLiteral("load diagram seetings"));

    // Unfolded as high as its header and the three controls below it.
    cp_more = dia_make_more(this, p_dia, 17 + 17 + 17 + 30 + 2, Scope, cb_cursor);
    cb_showstore = new Tfcb(this, cp_more);
    cb_showstore->SetName(QStringLiteral("cb_showstore"));
    cb_showstore->SetCaption(QStringLiteral("Show Store"));
    cb_showstore->SetAlign(alTop);
    b_store = new Tfbutton(this, cp_more);
    b_store->SetName(QStringLiteral("b_store"));
    b_store->SetCaption(QStringLiteral("Store"));
    b_store->SetAlign(alTop);

    // Kept hidden by Init; dia_print_frame shows it only while a print is made.
    tb1 = new TToolBar(this, this);
    tb1->SetName(QStringLiteral("tb1"));
    tb1->SetAlign(alTop);
    ToolButton1 = new TToolButton(this, tb1);
    ToolButton1->SetName(QStringLiteral("ToolButton1"));
    ToolButton3 = new TToolButton(this, tb1);
    ToolButton3->SetName(QStringLiteral("ToolButton3"));
    ToolButton4 = new TToolButton(this, tb1);
    ToolButton4->SetName(QStringLiteral("ToolButton4"));
    ToolButton5 = new TToolButton(this, tb1);
    ToolButton5->SetName(QStringLiteral("ToolButton5"));

    // Events of the design.
    Scope->OnMouseDown = [this](Component* s, TMouseButton b, int sh, int x, int y) { ScopeMouseDown(s, b, sh, x, y); };
    Scope->OnCursorsPositionChange = [this](Component* s) { ScopeCursorsPositionChange(s); };
    // The "more" panel's place is computed from the scope's geometry, so every scope resize
    // re-places it.
    Scope->OnResize = [this](Component*) { place_more(); };
    // Folded or unfolded by a click or from the settings: the legend makes room.
    cp_more->Oncollapse = [this](Component*) { place_more(); };
    // place_more sets the bounds and HostRightHeight to the same height, so the resize it causes
    // finds them equal and does not re-enter.
    cp_more->OnResize = [this](Component*) {
        if (Scope->HostRightHeight != cp_more->Height())
            place_more();
    };
    fp_cursors->OnResize = [this](Component* s) { fp_cursorsResize(s); };
    fp_options->OnClick = [this](Component* s) { fp_optionsClick(s); };
    Pop_options->OnPopup = [this](Component* s) { Pop_optionsPopup(s); };
    m_cursor->OnClick = [this](Component* s) { m_cursorClick(s); };
    m_cursorvalues->OnClick = [this](Component* s) { m_cursorvaluesClick(s); };
    m_savepicture->OnClick = [this](Component* s) { m_savepictureClick(s); };
    m_savedata->OnClick = [this](Component* s) { m_savedataClick(s); };
    savediagramsettings1->OnClick = [this](Component* s) { savediagramsettings1Click(s); };
    loaddiagramseetings1->OnClick = [this](Component* s) { loaddiagramseetings1Click(s); };
    cb_cursor->OnClick = [this](Component* s) { cb_cursorClick(s); };
    cb_showstore->OnClick = [this](Component* s) { cb_showstoreClick(s); };
    b_store->OnClick = [this](Component* s) { b_storeClick(s); };
}

// Grows every scope collection up to dia_anzelements without changing items that already exist,
// except cursors 0 and 1, which are always renamed and moved back to (0, -1) and (100, 1). This
// requires dia_anzelements to be at least 2.
void Tfr_dia::reset_it()
{
    while (Scope->Channels.Count() < dia_anzelements) {
        const int i = Scope->Channels.Count();
        TSLScopeChannel& c = Scope->Channels.Add();
        c.Color = TColor(colarr_cha[std::size_t(i)]);
        c.Visible = false;
        c.LineWidth = 1;
        c.Points.Visible = false;
        c.Points.Size = 1;
    }
    grow_hidden(Scope->Cursors);
    dia_set_cursor(Scope->Cursors[0], QStringLiteral("Cursor 1"), ckBoth, 0.0, -1.0);
    dia_set_cursor(Scope->Cursors[1], QStringLiteral("Cursor 2"), ckBoth, 100.0, 1.0);
    // The count is taken before growing so that only the newly added links get width 1.
    const int links = Scope->ChannelLinks.Count();
    grow_hidden(Scope->ChannelLinks);
    for (int i = links; i < Scope->ChannelLinks.Count(); ++i)
        Scope->ChannelLinks[i].Width = 1;
    grow_hidden(Scope->Zones);
    grow_hidden(Scope->Ellipses);
    grow_hidden(Scope->Labels);
}

void Tfr_dia::Init()
{
    tb1->SetVisible(false);
    // Must come before anything below that indexes Cursors[0] or Cursors[1], such as
    // fp_cursorsResize.
    reset_it();
    cx_digit = cursor_digits{vq::ffFixed, 4, 2};
    cy_digit = cursor_digits{vq::ffFixed, 4, 2};
    // This also hides channels that existed before reset_it.
    for (int i = 0; i < Scope->Channels.Count(); ++i)
        Scope->Channels[i].Visible = false;
    // A guard left set would make fp_cursorsResize below return without laying out the cursors.
    resizeactive = false;
    Scope->SizeLimit = 16385;

    // redraw copies zoomhw onto the zoom bars, so the width set here is the one it restores.
    zoomhw = 20;
    pnBottom->SetHeight(20);
    pnLeft->SetWidth(20);
    pnBlock->SetWidth(20);
    SetParentColor(true);
    p_dia->SetParentColor(true);
    p_dia->SetAlign(alClient);
    Scope->SetAlign(alClient);
    Zoomx->SetAlign(alClient);
    Zoomy->SetAlign(alClient);
    for (TZoom* z : {Zoomx, Zoomy}) {
        z->SetMin(0);
        z->SetMax(100);
        z->SetStart(0);
        z->SetFinish(100);
    }

    // Read here, so the host must set the old-version flag before Init; the old version hides the
    // zoom bars and shows the scope's own zoom tools instead.
    const bool old = foldversion;
    pnBottom->SetVisible(!old);
    pnLeft->SetVisible(!old);
    pnBlock->SetVisible(!old);
    dia_show_zoom_tools(Scope, old);
    TSLToolBarButtons& b = Scope->ToolBar.Buttons;
    // Rebound on every Init so that Save and Print run through this frame and not the scope's
    // defaults.
    b.Save.OnClick = [this](Component* s, bool& h) { ScopeToolBarButtonsSaveClick(s, h); };
    b.Print.OnClick = [this](Component* s, bool& h) { ScopeToolBarButtonsPrintClick(s, h); };
    init_zoom();

    popresult = 0;
    fp_cursorsResize(this);
    fp_options->SetVisible(false);
    // The frame always starts folded; place_more then fits the panel and the legend space to that
    // height.
    if (!cp_more->Collapsed())
        cp_more->setCollapse(true);
    place_more();
}

// Zoom changes and zoom button clicks both end in ZoomChanged, so the host sees one Onzoom event
// either way.
void Tfr_dia::init_zoom()
{
    dia_bind_zoom(
        Scope, [this](Component* s) { ZoomChanged(s); }, [this](Component* s) { ZoomClick(s); });
}

void dia_show_zoom_tools(TSLDisplay* d, bool old)
{
    // With `old` false the mouse zoom, both axis tool bars and the listed buttons are hidden, and
    // the tool bar offset is changed along with them.
    d->MouseZoom.Enabled = old;
    d->xAxis().ToolBar.Visible = old;
    d->yAxis().ToolBar.Visible = old;
    TSLToolBarButtons& b = d->ToolBar.Buttons;
    for (TSLToolButton* t : {&b.Copy, &b.XYZoomOn, &b.ZoomIn, &b.ZoomMode, &b.ZoomNext, &b.ZoomOff, &b.ZoomPrevious})
        t->Visible = old;
    d->ToolBar.Offset = old ? 0 : -30;
}

void dia_bind_zoom(TSLDisplay* d, const TNotifyEvent& changed, const TNotifyEvent& clicked)
{
    // The click handler is set on the zoom buttons of the main tool bar and of both axis tool
    // bars.
    d->OnZoomChanged = changed;
    TSLToolBarButtons& b = d->ToolBar.Buttons;
    auto& xb = d->xAxis().ToolBar.Buttons;
    auto& yb = d->yAxis().ToolBar.Buttons;
    for (TSLToolButton* t : {&b.XYZoomOn, &b.ZoomIn, &b.ZoomNext, &b.ZoomOff, &b.ZoomOut, &b.ZoomPrevious, &xb.ZoomIn,
                             &xb.ZoomOff, &xb.ZoomOut, &yb.ZoomIn, &yb.ZoomOff, &yb.ZoomOut})
        t->OnClick = clicked;
}

void Tfr_dia::ZoomChanged(Component*)
{
    // The sender passed on is always this frame, not the scope or the button that started the
    // change.
    if (FOnzoom)
        FOnzoom(this);
}

void Tfr_dia::ZoomClick(Component* Sender) { ZoomChanged(Sender); }

// Lets the host change zoomhw and then apply it to both zoom bars and the corner block.
void Tfr_dia::redraw()
{
    pnBottom->SetHeight(zoomhw);
    pnLeft->SetWidth(zoomhw);
    pnBlock->SetWidth(zoomhw);
}

void Tfr_dia::place_more()
{
    // On top of the scope beside its tool bar (or in the row below it), clear of the title,
    // and on the scope however narrow it is; unfolded, the legend moves below it.
    const QRect r = Scope->geometry();
    // cp_more and the scope share p_dia as parent, so the scope's host offset is added to the
    // scope's own position there.
    const QPoint at = Scope->HostRightPos();
    cp_more->SetBounds(r.left() + at.x(), r.top() + at.y(), Scope->HostRightWidth() - 2, cp_more->Height());
    // Keeps the panel above the scope, which it overlaps.
    cp_more->BringToFront();
    // The scope reserves this height for the panel; unfolding therefore moves the legend down on
    // the Redraw.
    Scope->HostRightHeight = cp_more->Height();
    Scope->Redraw();
}

void Tfr_dia::show_cursor()
{
    // The readouts get the cursor colours as marks; clNone is used for a cursor that does not
    // exist.
    dia_mark_readouts(Scope->Cursors, fsv_cur1, fsv_cur2, clNone);
    const TSLCursor& c0 = Scope->Cursors[0];
    const TSLCursor& c1 = Scope->Cursors[1];
    // The delta readout is cursor 2 minus cursor 1: with cursors at (10, 2) and (35, 5.5) it shows
    // 25 and 3.5, each passed through the frame's digit settings.
    dia_show_readouts(
        fp_cursors, fsv_cur1, fsv_cur2, fsv_curd, c0.Position.X, c0.Position.Y, c1.Position.X, c1.Position.Y,
        [this](double v) { return cursor_text(v, cx_digit); }, [this](double v) { return cursor_text(v, cy_digit); });
    // This fires on every call, including the ones from fp_cursorsResize and from a plain mouse
    // press.
    if (FOncursorchange)
        FOncursorchange(this);
}

void Tfr_dia::ScopeMouseDown(Component*, TMouseButton Button, int Shift, int X, int Y)
{
    // A double click with the left button moves cursor 1 and one with the right moves cursor 2 to
    // the clicked point; the first-cursor offset keeps its default.
    if ((Shift & ssDouble) && Button != mbMiddle) {
        cb_cursor->SetChecked(true);
        dia_place_cursor(Scope, Scope->Cursors, Button, X, Y);
        show_cursor();
    }
    // Pressing left and right together flips the cursor box without moving either cursor.
    if ((Shift & ssLeft) && (Shift & ssRight))
        cb_cursor->SetChecked(!cb_cursor->Checked());
    show_cursor();
}

void Tfr_dia::ScopeCursorsPositionChange(Component*) { show_cursor(); }

// The box sets both menu ticks; fp_cursorsResize then applies them to the cursors and the readout
// panel.
void Tfr_dia::cb_cursorClick(Component* Sender)
{
    m_cursor->SetChecked(cb_cursor->Checked());
    m_cursorvalues->SetChecked(cb_cursor->Checked());
    fp_cursorsResize(Sender);
}

void Tfr_dia::m_cursorClick(Component* Sender)
{
    // The tick is flipped here by hand, so the menu's stored state is the only record of the
    // choice until fp_cursorsResize applies it.
    m_cursor->SetChecked(!m_cursor->Checked());
    // Unticking the cursors takes the readouts with them.
    if (!m_cursor->Checked())
        m_cursorvalues->SetChecked(false);
    fp_cursorsResize(Sender);
}

void Tfr_dia::m_cursorvaluesClick(Component* Sender)
{
    m_cursorvalues->SetChecked(!m_cursorvalues->Checked());
    fp_cursorsResize(Sender);
}

// The ticks are refreshed from what is really shown, because the cursors and the panel can be
// changed elsewhere.
void Tfr_dia::Pop_optionsPopup(Component*)
{
    m_cursor->SetChecked(Scope->Cursors[0].Visible || Scope->Cursors[1].Visible);
    m_cursorvalues->SetChecked(fp_cursors->Visible());
}

void Tfr_dia::fp_optionsClick(Component*)
{
    // The menu opens at the mouse position, beside the options label that was clicked.
    const QPoint p = QCursor::pos();
    Pop_options->Popup(p.x(), p.y());
}

void Tfr_dia::fp_cursorsResize(Component*)
{
    // dia_show_cursors can resize fp_cursors, and that resize calls this method again; the flag
    // stops the second run. With fewer than two cursors there is nothing to lay out.
    if (resizeactive || Scope->Cursors.Count() < 2)
        return;
    resizeactive = true;
    // Two rules are kept here: readouts shown means the cursors are shown, and cursors hidden
    // means the readouts are hidden.
    if (m_cursorvalues->Checked())
        m_cursor->SetChecked(true);
    if (!m_cursor->Checked())
        m_cursorvalues->SetChecked(false);
    dia_show_cursors(Scope->Cursors, m_cursor->Checked(), fp_cursors, m_cursorvalues->Checked(), fsv_cur1, fsv_cur2,
                     fsv_curd);
    resizeactive = false;
    // Runs after the guard is cleared, so the readout texts and Oncursorchange follow the new
    // layout.
    show_cursor();
}

// The new formats take effect only at the next show_cursor.
void Tfr_dia::set_cursordigits(vq::TFloatFormat xformat, int xd1, int xd2, vq::TFloatFormat yformat, int yd1, int yd2)
{
    cx_digit = cursor_digits{xformat, xd1, xd2};
    cy_digit = cursor_digits{yformat, yd1, yd2};
}

void Tfr_dia::set_colors(TColor col1, TColor col2)
{
    // col1 is the background and col2 the ink; the trails take their own colour from diaenv
    // instead.
    p_dia->SetColor(col1);
    p_dia->SetColors(0, col2);
    p_dia->SetColors(1, col2);
    Scope->SetColor(col1);
    Scope->Title.Font.SetColor(col2);
    Scope->MouseZoom.Color = col2;
    Scope->MouseHitPoint.Font.SetColor(col2);
    Scope->MouseHitPoint.ChannelColor = true;
    Scope->Trails.Color = diaenv.trailcolor;
    Scope->Trails.Font.SetColor(diaenv.trailcolor);
    for (TSLAxis* a : {&Scope->XAxis, &Scope->YAxis}) {
        a->Color = col2;
        a->Font.SetColor(col2);
        a->AxisLabel.Font.SetColor(col2);
        a->MajorGridLines.Color = col2;
        a->ZeroLine.Color = col2;
    }
    fp_options->SetColor(col1);
    fp_options->SetColors(0, col2);
    fp_options->SetColors(1, col2);
    fp_options->Font().SetColor(col2);
    dia_color_cursors(Scope->Cursors, cb_cursor, fp_cursors, fsv_cur1, fsv_cur2, fsv_curd, col1, col2, col2);
}

// ---- store of curves ------------------------------------------------------------------------

void Tfr_dia::b_storeClick(Component*)
{
    // The store needs ten channels: channels 0 to 4 are live, and channel s+5 holds the copy of
    // channel s.
    if (Scope->Channels.Count() < 10)
        return;
    for (int s = 0; s < 5; ++s) {
        TSLScopeChannel& live = Scope->Channels[s];
        if (!live.Visible)
            continue;
        TSLScopeChannel& st = Scope->Channels[s + 5];
        // Only visible live channels are copied; the store for a hidden channel keeps its previous
        // data and name.
        st.Data.SetXYData(live.Data.XData(), live.Data.YData(), live.Data.Count());
        st.Name = "Stored_" + live.Name();
    }
    // When the box is already ticked the store visibility is refreshed here directly.
    if (cb_showstore->Checked())
        cb_showstoreClick(cb_showstore);
    else
        cb_showstore->SetChecked(true);
}

void Tfr_dia::cb_showstoreClick(Component*)
{
    if (Scope->Channels.Count() < 10)
        return;
    for (int s = 0; s < 5; ++s)
        Scope->Channels[s + 5].Visible = Scope->Channels[s].Visible() && cb_showstore->Checked();
}

// ---- saving ---------------------------------------------------------------------------------

void Tfr_dia::ScopeToolBarButtonsSaveClick(Component*, bool& Handled) { dia_save_click(Pop_save, Handled); }

// Goes through the scope's own Save button so that the picture is saved by the scope's default
// handling.
void Tfr_dia::m_savepictureClick(Component*) { dia_picture_click(Scope); }

void Tfr_dia::m_savedataClick(Component*)
{
    dia_ask_datafile([this](const QString& f) { save_diadata(f); });
}

void Tfr_dia::savediagramsettings1Click(Component*)
{
    diaxml_dialog(Scope, dia_savedialog(), FileDialogKind::Save,
                  [this](vq::Txmlser& x, const QString& f) { x.Save_comp(Scope, f, true); });
}

void Tfr_dia::loaddiagramseetings1Click(Component*)
{
    // The dia_shows callback runs even after a load that threw, because diaxml_dialog still
    // returns true.
    if (!diaxml_dialog(Scope, dia_opendialog(), FileDialogKind::Open,
                       [this](vq::Txmlser& x, const QString& f) { x.load_comp(Scope, f); }))
        return;
    if (diaenv.dia_shows)
        diaenv.dia_shows();
}

void Tfr_dia::save_diadata(const QString& dat0)
{
    // A name with no extension gets ".dat".
    const QString dat = dia_datafile(dat0);
    QString why;
    // Channel 0 supplies the X column and the row count, so its point count sets the length of the
    // table.
    const int n = Scope->Channels.Count() > 0 ? Scope->Channels[0].Data.Count() : 0;
    if (n > 0) {
        // Written beside the old file, which is replaced only when all of it went to disk: the
        // parameter header by name first, then the table after it. A part that fails fails the
        // save.
        qx::SafeSave save(dat);
        const auto line = [&](const QString& text) { return save.write(vq::toLatin1Bytes(text) + vq::tz_cr); };
        // At most the first ten channels are exported, and only the visible ones.
        const int c = std::min(Scope->Channels.Count(), 10);
        const TSLChannelData& x = Scope->Channels[0].Data;
        // The header lists the X axis label and then the names of the visible channels, each
        // followed by a tab.
        QString head = Scope->XAxis.AxisLabel.Text() + tz;
        for (int r = 0; r < c; ++r)
            if (Scope->Channels[r].Visible)
                head += Scope->Channels[r].Name() + tz;
        bool ok = save.open();
        // The parameter hook writes into the temporary file by its name before the table is
        // appended; any nonzero return fails the whole save.
        if (ok && diaenv.save_params && diaenv.save_params(save.tempName(), &why) != 0) {
            if (why.isEmpty())
                why = QStringLiteral("the parameter header could not be written");
            ok = false;
        }
        ok = ok && line(head);
        for (int i = 0; ok && i < n; ++i) {
            // X is written as "####0.00" and Y as "###0.0000"; a channel shorter than channel 0 is
            // padded with 0, so with n 5 and only 3 points its rows 3 and 4 show 0.
            QString row = vq::FormatFloat(QStringLiteral("####0.00"), x.X(i)) + tz;
            for (int r = 0; r < c; ++r) {
                const TSLScopeChannel& ch = Scope->Channels[r];
                if (!ch.Visible)
                    continue;
                const float y = i < ch.Data.Count() ? ch.Data.Y(i) : 0.0f;
                row += vq::FormatFloat(QStringLiteral("###0.0000"), y) + tz;
            }
            ok = line(row);
        }
        // commit runs only when every earlier part succeeded; otherwise cancel drops the temporary
        // file and the old file stays.
        ok = ok && save.commit();
        if (!ok && why.isEmpty())
            why = save.errorString();
        if (!ok) {
            save.cancel();
            qCWarning(lcApp).noquote() << "diagram data not saved to" << dat << why;
        }
    }
    // The message box is shown whether or not the save worked.
    dia_report_saved(dat, why);
}

// "scan" becomes "scan.dat", while "scan.txt" is kept as it is.
QString dia_datafile(const QString& dat) { return dia_hasext(dat) ? dat : dat + QStringLiteral(".dat"); }

void dia_report_saved(const QString& dat, const QString& why)
{
    if (why.isEmpty())
        showMessage("OK, data saved to: " + dat);
    else
        showMessage("Error saving datat to: " + dat + "\r" + why);
}

void dia_picture_click(TSLDisplay* d)
{
    // Must be set before the click: dia_save_click sees 1, leaves Handled false so the scope's own
    // save runs, and then resets it.
    popresult = 1;
    d->ToolBar.Buttons.Save.Click();
}

void dia_ask_datafile(const std::function<void(const QString&)>& save)
{
    FileDialogState& d = dia_savedialog();
    // The shared save dialog is set to its first filter each time, since the settings dialog
    // changes the same state to 2.
    d.filterIndex = 1;
    if (runFileDialog(FileDialogKind::Save, d))
        save(d.fileName);
}

void dia_save_picture(const QImage& picture)
{
    // The static state keeps the last folder and filter between calls; the first time, it starts
    // in the data dialog's folder.
    static FileDialogState d;
    d.filter = QString::fromLatin1(vq::picture_filter);
    d.defaultExt = QStringLiteral("jpg");
    if (d.initialDir.isEmpty())
        d.initialDir = dia_savedialog().initialDir;
    vq::save_picture_as(d, picture);
}

const dia_spectral_texts dia_fft_texts{"Spectrum FFT", "FFT", "Frequency [MHz]", "FFT", "FFT filtered "};
const dia_spectral_texts dia_cep_texts{"Cepstrum", "Cepstrum", "Distance | Gap | Interval", "Cepstrum",
                                       "Cepstrum filtered "};

// gate must be a valid channel index; channels 0, 1 and gate are made visible with their names,
// and the Y axis autoscales with no space below.
void dia_set_spectral(TSLScope& s, const dia_spectral_texts& t, int gate)
{
    s.Title.Text = QString::fromLatin1(t.title);
    s.YAxis.AxisLabel.Text = QString::fromLatin1(t.ylabel);
    s.XAxis.AxisLabel.Text = QString::fromLatin1(t.xlabel);
    s.Channels[0].Name = QString::fromLatin1(t.ch0);
    s.Channels[1].Name = QString::fromLatin1(t.ch1);
    s.Channels[gate].Name = QStringLiteral("gate filter");
    for (int i : {0, 1, gate})
        s.Channels[i].Visible = true;
    s.YAxis.AutoScaling.Enabled = true;
    s.YAxis.AutoScaling.SpaceBelow = 0.0;
    s.YAxis.AutoScaling.Threshold = 0.0;
}

void dia_set_depth(TSLScope& s, const QString& title, const QString& label, double lo, double hi, bool upright)
{
    s.Title.Text = title;
    // Upright puts the depth on Y, reversed and fixed to 0 to 100, and the values on X; otherwise
    // the depth is on X and its range is left alone.
    TSLAxis& values = upright ? s.XAxis : s.YAxis;
    TSLAxis& depth = upright ? s.YAxis : s.XAxis;
    values.AxisLabel.Text = label;
    depth.AxisLabel.Text = QStringLiteral("Depth");
    if (upright) {
        depth.Reversed = true;
        depth.SetFixedRange(0.0, 100.0);
    }
    values.SetFixedRange(lo, hi);
}

void dia_set_tgc(TSLScope& s, bool upright)
{
    // The TGC value axis is fixed to the range -1 to 35.
    dia_set_depth(s, QStringLiteral("TGC"), QStringLiteral("TGC [dB]"), -1.0, 35.0, upright);
    s.Channels[0].Name = QStringLiteral("TGC");
    s.Channels[0].Visible = true;
}

// ---- shared by the frames ---------------------------------------------------------------------

TMenuItem* dia_make_item(Component* owner, TPopupMenu* menu, const QString& name, const QString& caption)
{
    // The item is owned by `owner` and appended at the end of the menu, so the call order sets the
    // menu order.
    auto* m = new TMenuItem(owner);
    m->SetName(name);
    m->SetCaption(caption);
    menu->Add(m);
    return m;
}

TFlatPanel* dia_make_cursor_panel(Component* owner, QWidget* parent, Tfsv*& cur1, Tfsv*& cur2, Tfsv*& curd)
{
    auto* p = new TFlatPanel(owner, parent);
    p->SetName(QStringLiteral("fp_cursors"));
    p->SetAlign(alBottom);
    // A height of 30 fits one readout line; dia_size_readouts raises it when the values must go
    // below their captions.
    p->SetHeight(30);
    cur1 = dia_make_readout(owner, p, QStringLiteral("fsv_cur1"), QStringLiteral("Cursor 1"));
    cur2 = dia_make_readout(owner, p, QStringLiteral("fsv_cur2"), QStringLiteral("Cursor 2"));
    curd = dia_make_readout(owner, p, QStringLiteral("fsv_curd"), QStringLiteral("delta Cursors"));
    return p;
}

Tcp* dia_make_more(Component* owner, QWidget* parent, int height, TSLDisplay* display, Tfcb*& cursorbox)
{
    auto* more = new Tcp(owner, parent);
    more->SetName(QStringLiteral("cp_more"));
    more->Setheadercaption(QStringLiteral("more"));
    more->setCollapseenabled(true);
    more->SetBounds(0, 0, 90, height);
    // The scope keeps this width, plus 2, free on the right of its title so the panel does not
    // cover it.
    display->TitleReserveRight = more->Width() + 2;
    // Its header and button are named after the diagram ("Expand more of Amplitude diagram").
    const QVariant diagram = QVariant::fromValue<QObject*>(display->qwidget());
    more->qwidget()->setProperty("qx_paneltext", QStringLiteral("more of %1 diagram"));
    more->Collapser->qwidget()->setProperty("qx_subject", diagram);
    // The expand or collapse name is chosen from the fold state at creation time only.
    more->Collapser->qwidget()->setProperty("qx_name", more->Collapsed()
                                                           ? QStringLiteral("Expand more of %1 diagram")
                                                           : QStringLiteral("Collapse more of %1 diagram"));
    more->HeaderPanel->qwidget()->setProperty("qx_name", QStringLiteral("More of %1 diagram"));
    more->HeaderPanel->qwidget()->setProperty("qx_subject", diagram);
    cursorbox = new Tfcb(owner, more);
    cursorbox->SetName(QStringLiteral("cb_cursor"));
    cursorbox->SetCaption(QStringLiteral("cursor"));
    cursorbox->SetHeight(17);
    cursorbox->SetAlign(alTop);
    return more;
}

void dia_mark_readouts(const TSLCollection<TSLCursor>& cursors, Tfsv* cur1, Tfsv* cur2, TColor none)
{
    // Colour slot 3 of a readout carries its cursor's colour; `none` is used when that cursor does
    // not exist.
    cur1->setcolor(3, cursors.Count() > 0 ? TColor(cursors[0].Color) : none);
    cur2->setcolor(3, cursors.Count() > 1 ? TColor(cursors[1].Color) : none);
}

void dia_color_cursors(const TSLCollection<TSLCursor>& cursors, Tfcb* box, TFlatPanel* panel, Tfsv* cur1, Tfsv* cur2,
                       Tfsv* curd, TColor col1, TColor col2, TColor panelink)
{
    // The box gets col1 in slots 0 and 1 and col2 in slots 2 and 3, plus the col2 font.
    box->SetColor(col1);
    box->Font().SetColor(col2);
    box->SetColors(3, col2);
    box->SetColors(2, col2);
    box->SetColors(1, col1);
    box->SetColors(0, col1);
    panel->SetColor(col1);
    panel->SetColors(0, col1);
    panel->SetColors(1, col1);
    panel->Font().SetColor(panelink);
    for (Tfsv* r : {cur1, cur2, curd})
        dia_color_readout(r, col1, col2);
    // The marks come last, because dia_color_readout sets slots 0 to 2 only and slot 3 needs the
    // cursor colours.
    dia_mark_readouts(cursors, cur1, cur2, col2);
}

void dia_show_readouts(TFlatPanel* panel, Tfsv* cur1, Tfsv* cur2, Tfsv* curd, double x1, double y1, double x2,
                       double y2, const std::function<QString(double)>& xtext,
                       const std::function<QString(double)>& ytext)
{
    // Each readout shows "(x : y)"; the delta readout shows cursor 2 minus cursor 1 on both axes.
    cur1->settext(1, "(" + xtext(x1) + " : " + ytext(y1) + ")");
    cur2->settext(1, "(" + xtext(x2) + " : " + ytext(y2) + ")");
    curd->settext(1, "(" + xtext(x2 - x1) + " : " + ytext(y2 - y1) + ")");
    if (panel->Visible()) // longer values may need the two-line panel
        dia_size_readouts(panel, cur1, cur2, curd);
}

void dia_show_cursors(TSLCollection<TSLCursor>& cursors, bool shown, TFlatPanel* panel, bool values, Tfsv* cur1,
                      Tfsv* cur2, Tfsv* curd)
{
    // Requires at least two cursors; both are shown or hidden together.
    cursors[0].Visible = shown;
    cursors[1].Visible = shown;
    panel->SetVisible(values);
    if (panel->Visible())
        dia_size_readouts(panel, cur1, cur2, curd);
}

void dia_place_cursor(TSLDisplay* d, TSLCollection<TSLCursor>& cursors, TMouseButton Button, int X, int Y, int first)
{
    // Only the left and right buttons move a cursor; the left moves cursors[first] and the right
    // moves cursors[first + 1].
    if (Button != mbLeft && Button != mbRight)
        return;
    TSLCursor& c = cursors[first + (Button == mbLeft ? 0 : 1)];
    // The pixel position becomes axis values, so the cursor stays on the same data point after a
    // zoom.
    c.Position.X = d->xAxis().PixelToValue(X);
    c.Position.Y = d->yAxis().PixelToValue(Y);
}

void dia_set_cursor(TSLCursor& c, const QString& name, int kind, double x, double y)
{
    c.Name = name;
    c.Kind = kind;
    c.Position.X = x;
    c.Position.Y = y;
}

Tfsv* dia_make_readout(Component* owner, QWidget* parent, const QString& name, const QString& caption)
{
    auto* r = new Tfsv(owner, parent);
    r->SetName(name);
    r->SetAlign(alLeft);
    r->SetAlignWithMargins(true);
    r->settext(0, caption);
    r->setbool(1, false); // one value line: it gets the room beside the caption
    return r;
}

void dia_size_readouts(TFlatPanel* panel, Tfsv* cur1, Tfsv* cur2, Tfsv* curd)
{
    // The client width less two readouts' margins and 5 pixels is split in three: at 400 pixels
    // with margins of 3 and 3 each readout gets (400 - 12 - 5) / 3 = 127.
    const int w = (panel->ClientWidth() - 2 * (cur1->Margins().Left() + cur1->Margins().Right()) - 5) / 3;
    // Caption and value side by side where every readout has room for both (and two digits
    // more of the value), else the value below the caption in a higher panel.
    bool beside = true;
    int lines = 0;
    for (Tfsv* r : {cur1, cur2, curd}) {
        const QFontMetrics fm(r->fl_na->qwidget()->font());
        lines = fm.height();
        // Every readout must fit its caption, its value plus two more digits and 12 pixels into
        // its value part; a single misfit puts all three in the two-line layout.
        beside = beside && fm.horizontalAdvance(r->gettext(0)) + fm.horizontalAdvance(r->gettext(1) + "00") + 12 <=
                               w - (r->Width() - r->mainp->Width());
    }
    // Two lines need twice the font height plus 8, but never less than 30: a font height of 13
    // gives 34.
    panel->SetHeight(beside ? 30 : std::max(30, 2 * lines + 8));
    for (Tfsv* r : {cur1, cur2, curd}) {
        r->SetWidth(std::max(0, w));
        r->setbool(2, beside);
        // Beside: the caption as wide as its text, the value the rest; below: half each.
        const int room = r->mainp->Width();
        if (!beside) {
            r->setinteger(1, 50);
        } else if (room > 0) {
            const int cap = QFontMetrics(r->fl_na->qwidget()->font()).horizontalAdvance(r->gettext(0)) + 6;
            // The caption share in percent is rounded up and kept between 10 and 60: a caption of
            // 50 pixels in a 120-pixel room gives (5000 + 119) / 120 = 42.
            r->setinteger(1, std::clamp((cap * 100 + room - 1) / room, 10, 60));
        }
    }
}

void dia_color_readout(Tfsv* r, TColor col1, TColor col2)
{
    r->SetColor(col1);
    r->SetColors(0, col2);
    r->SetColors(1, col2);
    r->Font().SetColor(col2);
    // Slots 0 to 2 get the background; slot 3 is left for the cursor mark.
    for (int i = 0; i < 3; ++i)
        r->setcolor(i, col1);
}

void dia_save_click(TPopupMenu* menu, bool& Handled)
{
    // A value of 1 means the click came from dia_picture_click, so the scope's own save handling
    // runs; any other click opens the save menu at the mouse.
    if (popresult == 1) {
        Handled = false;
    } else {
        Handled = true;
        const QPoint p = QCursor::pos();
        menu->Popup(p.x(), p.y());
    }
    popresult = 0;
}

QImage dia_frame_picture(Control* frame)
{
    QWidget* w = frame->qwidget();
    // At least 1 by 1 pixel, so a zero-sized frame still gives a valid image; the white fill stays
    // under anything the widget leaves unpainted.
    QImage img(std::max(1, w->width()), std::max(1, w->height()), QImage::Format_RGB32);
    img.fill(Qt::white);
    w->render(&img);
    return img;
}

// ---- printing -------------------------------------------------------------------------------

void dia_print_frame(Control* frame, TToolBar* tb1, TSLDisplay* display, std::initializer_list<QWidget*> screen,
                     const std::function<void()>& relayout)
{
    tb1->SetVisible(true);
    tb1->Repaint();
    // The hook is called while the tool bar is visible and is followed by another repaint.
    if (diaenv.tball)
        diaenv.tball(tb1);
    tb1->Repaint();
    // The paper shows the diagram, not the controls that work it: the tool bars, the given
    // controls and the buttons and boxes that lie on the diagram.
    std::vector<QWidget*> hidden;
    for (QWidget* w : screen)
        if (w && w->isVisible())
            hidden.push_back(w);
    // Only direct children of the display are searched, and only the buttons visible now are
    // hidden, so the later restore shows just those again.
    for (QObject* o : display->children())
        if (auto* b = qobject_cast<QAbstractButton*>(o); b && b->isVisible())
            hidden.push_back(b);
    for (QWidget* w : hidden)
        w->setVisible(false);
    const bool xtools = display->xAxis().ToolBar.Visible, ytools = display->yAxis().ToolBar.Visible;
    display->xAxis().ToolBar.Visible = false;
    display->yAxis().ToolBar.Visible = false;
    display->ToolBar.Visible = false;
    display->MouseHitPoint.Enabled = false;
    // The current colour scheme is saved and scheme 1 is used for printing; it is restored only
    // when the getter gave one back.
    const int scheme = diaenv.get_diacolors ? diaenv.get_diacolors() : -1;
    if (diaenv.set_diacolors)
        diaenv.set_diacolors(1);
    if (relayout)
        relayout();
    frame->Repaint();
    // A bitmap and a vector drawing of the same frame are made, so the print hook can use either
    // one.
    const QImage bmp = dia_frame_picture(frame);
    QPicture drawing;
    frame->qwidget()->render(&drawing);
    if (diaenv.show_main)
        diaenv.show_main(false);
    if (diaenv.print_bmp)
        diaenv.print_bmp(bmp, &drawing);
    if (diaenv.set_diacolors && scheme >= 0)
        diaenv.set_diacolors(scheme);
    // Everything hidden above is shown again in reverse order, and the relayout runs again on the
    // restored controls.
    display->ToolBar.Visible = true;
    display->xAxis().ToolBar.Visible = xtools;
    display->yAxis().ToolBar.Visible = ytools;
    display->MouseHitPoint.Enabled = true;
    for (QWidget* w : hidden)
        w->setVisible(true);
    tb1->SetVisible(false);
    if (relayout)
        relayout();
    if (diaenv.show_main)
        diaenv.show_main(true);
}

void Tfr_dia::ScopeToolBarButtonsPrintClick(Component*, bool& Handled)
{
    // The "more" panel and the options label are hidden for the print along with the tool bars;
    // Handled stops the scope's default print.
    dia_print_frame(this, tb1, Scope, {cp_more, fp_options});
    Handled = true;
}
