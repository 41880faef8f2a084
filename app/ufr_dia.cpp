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

int popresult = 0;

namespace {
const QChar tz = QLatin1Char('\t');

QString cursor_text(double v, const cursor_digits& d) { return vq::FloatToStrF(v, d.format, d.d1, d.d2); }


TMenuItem* make_item(Component* owner, TPopupMenu* menu, const QString& name, const QString& caption)
{
    auto* m = new TMenuItem(owner);
    m->SetName(name);
    m->SetCaption(caption);
    menu->Add(m);
    return m;
}
} // namespace

QX_CLASS_IMPL(Tfr_dia, TFrame, [](PropRegistrar<Tfr_dia>& r) {
    r.boolean("oldversion", &Tfr_dia::oldversion, &Tfr_dia::setoldversion, false);
    r.event("Oncursorchange", &Tfr_dia::FOncursorchange);
    r.event("Onzoom", &Tfr_dia::FOnzoom);
})

Tfr_dia::Tfr_dia(Component* owner, QWidget* parent) : TFrame(owner, parent)
{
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

    fp_cursors = new TFlatPanel(this, p_dia);
    fp_cursors->SetName(QStringLiteral("fp_cursors"));
    fp_cursors->SetAlign(alBottom);
    fp_cursors->SetHeight(30);
    fsv_cur1 = dia_make_readout(this, fp_cursors, QStringLiteral("fsv_cur1"), QStringLiteral("Cursor 1"));
    fsv_cur2 = dia_make_readout(this, fp_cursors, QStringLiteral("fsv_cur2"), QStringLiteral("Cursor 2"));
    fsv_curd = dia_make_readout(this, fp_cursors, QStringLiteral("fsv_curd"), QStringLiteral("delta Cursors"));

    Scope = new TSLScope(this, p_dia);
    Scope->SetName(QStringLiteral("Scope"));
    Scope->SetAlign(alClient);

    fp_options = new TFlatPanel(this, p_dia);
    fp_options->SetName(QStringLiteral("fp_options"));
    fp_options->SetCaption(QStringLiteral("options:"));
    fp_options->SetBounds(0, 0, 50, 17);

    Pop_options = new TPopupMenu(this);
    Pop_options->SetName(QStringLiteral("Pop_options"));
    m_cursor = make_item(this, Pop_options, QStringLiteral("m_cursor"), QStringLiteral("cursor"));
    m_cursorvalues = make_item(this, Pop_options, QStringLiteral("m_cursorvalues"), QStringLiteral("cursor values"));
    Pop_save = new TPopupMenu(this);
    Pop_save->SetName(QStringLiteral("Pop_save"));
    m_savepicture = make_item(this, Pop_save, QStringLiteral("m_savepicture"), QStringLiteral("save picture"));
    m_savedata = make_item(this, Pop_save, QStringLiteral("m_savedata"), QStringLiteral("save data"));
    N1 = make_item(this, Pop_save, QStringLiteral("N1"), QStringLiteral("-"));
    savediagramsettings1 =
        make_item(this, Pop_save, QStringLiteral("savediagramsettings1"), QStringLiteral("save diagram settings"));
    loaddiagramseetings1 =
        make_item(this, Pop_save, QStringLiteral("loaddiagramseetings1"), QStringLiteral("load diagram seetings"));

    cp_more = new Tcp(this, p_dia);
    cp_more->SetName(QStringLiteral("cp_more"));
    cp_more->Setheadercaption(QStringLiteral("more"));
    cp_more->setCollapseenabled(true);
    // Unfolded as high as its header and the three controls below it.
    cp_more->SetBounds(0, 0, 90, 17 + 17 + 17 + 30 + 2);
    Scope->TitleReserveRight = cp_more->Width() + 2;
    cb_cursor = new Tfcb(this, cp_more);
    cb_cursor->SetName(QStringLiteral("cb_cursor"));
    cb_cursor->SetCaption(QStringLiteral("cursor"));
    cb_cursor->SetAlign(alTop);
    cb_showstore = new Tfcb(this, cp_more);
    cb_showstore->SetName(QStringLiteral("cb_showstore"));
    cb_showstore->SetCaption(QStringLiteral("Show Store"));
    cb_showstore->SetAlign(alTop);
    b_store = new Tfbutton(this, cp_more);
    b_store->SetName(QStringLiteral("b_store"));
    b_store->SetCaption(QStringLiteral("Store"));
    b_store->SetAlign(alTop);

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
    Scope->OnResize = [this](Component*) { place_more(); };
    // Folded or unfolded by a click or from the settings: the legend makes room.
    cp_more->Oncollapse = [this](Component*) { place_more(); };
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
    while (Scope->Cursors.Count() < dia_anzelements) {
        const int i = Scope->Cursors.Count();
        TSLCursor& c = Scope->Cursors.Add();
        c.Color = TColor(colarr_cur[std::size_t(i)]);
        c.Visible = false;
    }
    TSLCursor& c0 = Scope->Cursors[0];
    c0.Name = QStringLiteral("Cursor 1");
    c0.Kind = ckBoth;
    c0.Position.X = 0.0;
    c0.Position.Y = -1.0;
    TSLCursor& c1 = Scope->Cursors[1];
    c1.Name = QStringLiteral("Cursor 2");
    c1.Kind = ckBoth;
    c1.Position.X = 100.0;
    c1.Position.Y = 1.0;
    while (Scope->ChannelLinks.Count() < dia_anzelements) {
        const int i = Scope->ChannelLinks.Count();
        TSLChannelLink& l = Scope->ChannelLinks.Add();
        l.Width = 1;
        l.Visible = false;
        l.Color = TColor(colarr_cur[std::size_t(i)]);
    }
    while (Scope->Zones.Count() < dia_anzelements) {
        const int i = Scope->Zones.Count();
        TSLZone& z = Scope->Zones.Add();
        z.Visible = false;
        z.Color = TColor(colarr_cur[std::size_t(i)]);
    }
    while (Scope->Ellipses.Count() < dia_anzelements) {
        const int i = Scope->Ellipses.Count();
        TSLEllipseZone& z = Scope->Ellipses.Add();
        z.Visible = false;
        z.Color = TColor(colarr_cur[std::size_t(i)]);
    }
    while (Scope->Labels.Count() < dia_anzelements) {
        const int i = Scope->Labels.Count();
        TSLLabel& l = Scope->Labels.Add();
        l.Visible = false;
        l.Color = TColor(colarr_cur[std::size_t(i)]);
    }
}

void Tfr_dia::Init()
{
    tb1->SetVisible(false);
    reset_it();
    cx_digit = cursor_digits{vq::ffFixed, 4, 2};
    cy_digit = cursor_digits{vq::ffFixed, 4, 2};
    for (int i = 0; i < Scope->Channels.Count(); ++i)
        Scope->Channels[i].Visible = false;
    resizeactive = false;
    Scope->SizeLimit = 16385;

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

    const bool old = foldversion;
    pnBottom->SetVisible(!old);
    pnLeft->SetVisible(!old);
    pnBlock->SetVisible(!old);
    Scope->MouseZoom.Enabled = old;
    Scope->XAxis.ToolBar.Visible = old;
    Scope->YAxis.ToolBar.Visible = old;
    TSLToolBarButtons& b = Scope->ToolBar.Buttons;
    for (TSLToolButton* t : {&b.Copy, &b.XYZoomOn, &b.ZoomIn, &b.ZoomMode, &b.ZoomNext, &b.ZoomOff, &b.ZoomPrevious})
        t->Visible = old;

    b.Save.OnClick = [this](Component* s, bool& h) { ScopeToolBarButtonsSaveClick(s, h); };
    b.Print.OnClick = [this](Component* s, bool& h) { ScopeToolBarButtonsPrintClick(s, h); };
    init_zoom();
    Scope->ToolBar.Offset = old ? 0 : -30;

    popresult = 0;
    fp_cursorsResize(this);
    fp_options->SetVisible(false);
    if (!cp_more->Collapsed())
        cp_more->setCollapse(true);
    place_more();
}

void Tfr_dia::init_zoom()
{
    dia_bind_zoom(Scope, [this](Component* s) { ZoomChanged(s); }, [this](Component* s) { ZoomClick(s); });
}

void dia_bind_zoom(TSLDisplay* d, const TNotifyEvent& changed, const TNotifyEvent& clicked)
{
    d->OnZoomChanged = changed;
    TSLToolBarButtons& b = d->ToolBar.Buttons;
    auto& xb = d->xAxis().ToolBar.Buttons;
    auto& yb = d->yAxis().ToolBar.Buttons;
    for (TSLToolButton* t : {&b.XYZoomOn, &b.ZoomIn, &b.ZoomNext, &b.ZoomOff, &b.ZoomOut, &b.ZoomPrevious,
                             &xb.ZoomIn, &xb.ZoomOff, &xb.ZoomOut, &yb.ZoomIn, &yb.ZoomOff, &yb.ZoomOut})
        t->OnClick = clicked;
}

void Tfr_dia::ZoomChanged(Component*)
{
    if (FOnzoom)
        FOnzoom(this);
}

void Tfr_dia::ZoomClick(Component*)
{
    if (FOnzoom)
        FOnzoom(this);
}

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
    const QPoint at = Scope->HostRightPos();
    cp_more->SetBounds(r.left() + at.x(), r.top() + at.y(), Scope->HostRightWidth() - 2, cp_more->Height());
    cp_more->BringToFront();
    Scope->HostRightHeight = cp_more->Height();
    Scope->Redraw();
}

void Tfr_dia::show_cursor()
{
    fsv_cur1->setcolor(3, Scope->Cursors[0].Color);
    fsv_cur2->setcolor(3, Scope->Cursors[1].Color);
    const double x1 = Scope->Cursors[0].Position.X, y1 = Scope->Cursors[0].Position.Y;
    const double x2 = Scope->Cursors[1].Position.X, y2 = Scope->Cursors[1].Position.Y;
    fsv_cur1->settext(1, "(" + cursor_text(x1, cx_digit) + " : " + cursor_text(y1, cy_digit) + ")");
    fsv_cur2->settext(1, "(" + cursor_text(x2, cx_digit) + " : " + cursor_text(y2, cy_digit) + ")");
    fsv_curd->settext(1, "(" + cursor_text(x2 - x1, cx_digit) + " : " + cursor_text(y2 - y1, cy_digit) + ")");
    if (fp_cursors->Visible()) // longer values may need the two-line panel
        dia_size_readouts(fp_cursors, fsv_cur1, fsv_cur2, fsv_curd);
    if (FOncursorchange)
        FOncursorchange(this);
}

void Tfr_dia::ScopeMouseDown(Component*, TMouseButton Button, int Shift, int X, int Y)
{
    if ((Shift & ssDouble) && Button != mbMiddle) {
        cb_cursor->SetChecked(true);
        TSLCursor& c = Scope->Cursors[Button == mbLeft ? 0 : 1];
        c.Position.X = Scope->XAxis.PixelToValue(X);
        c.Position.Y = Scope->YAxis.PixelToValue(Y);
        show_cursor();
    }
    if ((Shift & ssLeft) && (Shift & ssRight))
        cb_cursor->SetChecked(!cb_cursor->Checked());
    show_cursor();
}

void Tfr_dia::ScopeCursorsPositionChange(Component*) { show_cursor(); }

void Tfr_dia::cb_cursorClick(Component* Sender)
{
    m_cursor->SetChecked(cb_cursor->Checked());
    m_cursorvalues->SetChecked(cb_cursor->Checked());
    fp_cursorsResize(Sender);
}

void Tfr_dia::m_cursorClick(Component* Sender)
{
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

void Tfr_dia::Pop_optionsPopup(Component*)
{
    m_cursor->SetChecked(Scope->Cursors[0].Visible || Scope->Cursors[1].Visible);
    m_cursorvalues->SetChecked(fp_cursors->Visible());
}

void Tfr_dia::fp_optionsClick(Component*)
{
    const QPoint p = QCursor::pos();
    Pop_options->Popup(p.x(), p.y());
}

void Tfr_dia::fp_cursorsResize(Component*)
{
    if (resizeactive || Scope->Cursors.Count() < 2)
        return;
    resizeactive = true;
    if (m_cursorvalues->Checked())
        m_cursor->SetChecked(true);
    if (!m_cursor->Checked())
        m_cursorvalues->SetChecked(false);
    Scope->Cursors[0].Visible = m_cursor->Checked();
    Scope->Cursors[1].Visible = m_cursor->Checked();
    fp_cursors->SetVisible(m_cursorvalues->Checked());
    if (fp_cursors->Visible())
        dia_size_readouts(fp_cursors, fsv_cur1, fsv_cur2, fsv_curd);
    resizeactive = false;
    show_cursor();
}

void Tfr_dia::set_cursordigits(vq::TFloatFormat xformat, int xd1, int xd2, vq::TFloatFormat yformat, int yd1, int yd2)
{
    cx_digit = cursor_digits{xformat, xd1, xd2};
    cy_digit = cursor_digits{yformat, yd1, yd2};
}

void Tfr_dia::set_colors(TColor col1, TColor col2)
{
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
    cb_cursor->SetColor(col1);
    cb_cursor->Font().SetColor(col2);
    cb_cursor->SetColors(3, col2);
    cb_cursor->SetColors(2, col2);
    cb_cursor->SetColors(1, col1);
    cb_cursor->SetColors(0, col1);
    fp_options->SetColor(col1);
    fp_options->SetColors(0, col2);
    fp_options->SetColors(1, col2);
    fp_options->Font().SetColor(col2);
    fp_cursors->SetColor(col1);
    fp_cursors->SetColors(0, col1);
    fp_cursors->SetColors(1, col1);
    fp_cursors->Font().SetColor(col2);
    for (Tfsv* r : {fsv_cur1, fsv_cur2, fsv_curd})
        dia_color_readout(r, col1, col2);
    fsv_cur1->setcolor(3, Scope->Cursors.Count() > 0 ? TColor(Scope->Cursors[0].Color) : col2);
    fsv_cur2->setcolor(3, Scope->Cursors.Count() > 1 ? TColor(Scope->Cursors[1].Color) : col2);
}

// ---- store of curves ------------------------------------------------------------------------

void Tfr_dia::b_storeClick(Component*)
{
    if (Scope->Channels.Count() < 10)
        return;
    for (int s = 0; s < 5; ++s) {
        TSLScopeChannel& live = Scope->Channels[s];
        if (!live.Visible)
            continue;
        TSLScopeChannel& st = Scope->Channels[s + 5];
        st.Data.SetXYData(live.Data.XData(), live.Data.YData(), live.Data.Count());
        st.Name = "Stored_" + live.Name();
    }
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

void Tfr_dia::m_savepictureClick(Component*)
{
    popresult = 1;
    Scope->ToolBar.Buttons.Save.Click();
}

void Tfr_dia::m_savedataClick(Component*)
{
    FileDialogState& d = dia_savedialog();
    d.filterIndex = 1;
    if (runFileDialog(FileDialogKind::Save, d))
        save_diadata(d.fileName);
}

void Tfr_dia::savediagramsettings1Click(Component*)
{
    FileDialogState& d = dia_savedialog();
    d.filter = QStringLiteral("all (*.*)|*.*|dia setup (*.diaxml)|*.diaxml");
    d.filterIndex = 2;
    d.fileName = Scope->Title.Text() + ".diaxml";
    if (!runFileDialog(FileDialogKind::Save, d))
        return;
    try {
        if (vq::axmlser) {
            vq::axmlser->Save_comp(Scope, d.fileName, true);
        } else {
            vq::Txmlser x;
            x.Save_comp(Scope, d.fileName, true);
        }
    } catch (const std::exception& e) {
        showMessage(QString::fromUtf8(e.what()));
    }
}

void Tfr_dia::loaddiagramseetings1Click(Component*)
{
    FileDialogState& d = dia_opendialog();
    d.filter = QStringLiteral("all (*.*)|*.*|dia setup (*.diaxml)|*.diaxml");
    d.filterIndex = 2;
    d.fileName = Scope->Title.Text() + ".diaxml";
    if (!runFileDialog(FileDialogKind::Open, d))
        return;
    try {
        if (vq::axmlser) {
            vq::axmlser->load_comp(Scope, d.fileName);
        } else {
            vq::Txmlser x;
            x.load_comp(Scope, d.fileName);
        }
    } catch (const std::exception& e) {
        showMessage(QString::fromUtf8(e.what()));
    }
    if (diaenv.dia_shows)
        diaenv.dia_shows();
}

void Tfr_dia::save_diadata(const QString& dat0)
{
    QString dat = dat0;
    if (!dia_hasext(dat))
        dat += QStringLiteral(".dat");
    QString why;
    try {
        if (Scope->Channels.Count() == 0) {
            showMessage("OK, data saved to: " + dat);
            return;
        }
        const int c = std::min(Scope->Channels.Count(), 10);
        const TSLChannelData& x = Scope->Channels[0].Data;
        const int n = x.Count();
        if (n > 0) {
            // Written beside the old file, which is replaced only when all went to disk. The
            // parameter header is written by name first, the table appended to it.
            qx::SafeSave save(dat);
            if (!save.open()) {
                why = save.errorString();
                throw vq::EInOutError(why);
            }
            const QString tmp = save.tempName();
            if (diaenv.save_params)
                diaenv.save_params(tmp);
            vq::o_fchar f;
            if (!f.fappend(tmp)) {
                why = f.ferror();
                throw vq::EInOutError(why);
            }
            QString line = Scope->XAxis.AxisLabel.Text() + tz;
            for (int r = 0; r < c; ++r)
                if (Scope->Channels[r].Visible)
                    line += Scope->Channels[r].Name() + tz;
            try {
                f.fwriteln(line);
                for (int i = 0; i < n; ++i) {
                    line = vq::FormatFloat(QStringLiteral("####0.00"), x.X(i)) + tz;
                    for (int r = 0; r < c; ++r) {
                        const TSLScopeChannel& ch = Scope->Channels[r];
                        if (!ch.Visible)
                            continue;
                        const float y = i < ch.Data.Count() ? ch.Data.Y(i) : 0.0f;
                        line += vq::FormatFloat(QStringLiteral("###0.0000"), y) + tz;
                    }
                    f.fwriteln(line);
                }
                f.fclose();
            } catch (const vq::EInOutError&) {
                why = f.ferror();
                throw;
            }
            if (!save.commit()) {
                why = save.errorString();
                throw vq::EInOutError(why);
            }
        }
        showMessage("OK, data saved to: " + dat);
    } catch (const std::exception& e) {
        qCWarning(lcApp).noquote() << "diagram data not saved to" << dat << e.what();
        if (why.isEmpty())
            why = QString::fromUtf8(e.what());
        showMessage("Error saving datat to: " + dat + "\r" + why);
    }
}

void dia_save_picture(const QImage& picture)
{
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

// ---- printing -------------------------------------------------------------------------------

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
    const int w = (panel->ClientWidth() - 2 * (cur1->Margins().Left() + cur1->Margins().Right()) - 5) / 3;
    // Caption and value side by side where every readout has room for both (and two digits
    // more of the value), else the value below the caption in a higher panel.
    bool beside = true;
    int lines = 0;
    for (Tfsv* r : {cur1, cur2, curd}) {
        const QFontMetrics fm(r->fl_na->qwidget()->font());
        lines = fm.height();
        beside = beside && fm.horizontalAdvance(r->gettext(0)) + fm.horizontalAdvance(r->gettext(1) + "00") + 12 <=
                               w - (r->Width() - r->mainp->Width());
    }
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
    for (int i = 0; i < 3; ++i)
        r->setcolor(i, col1);
}

void dia_save_click(TPopupMenu* menu, bool& Handled)
{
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
    QImage img(std::max(1, w->width()), std::max(1, w->height()), QImage::Format_RGB32);
    img.fill(Qt::white);
    w->render(&img);
    return img;
}

void dia_print_frame(Control* frame, TToolBar* tb1, TSLDisplay* display, std::initializer_list<QWidget*> screen,
                     const std::function<void()>& relayout)
{
    tb1->SetVisible(true);
    tb1->Repaint();
    if (diaenv.tball)
        diaenv.tball(tb1);
    tb1->Repaint();
    // The paper shows the diagram, not the controls that work it: the tool bars, the given
    // controls and the buttons and boxes that lie on the diagram.
    std::vector<QWidget*> hidden;
    for (QWidget* w : screen)
        if (w && w->isVisible())
            hidden.push_back(w);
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
    const int scheme = diaenv.get_diacolors ? diaenv.get_diacolors() : -1;
    if (diaenv.set_diacolors)
        diaenv.set_diacolors(1);
    if (relayout)
        relayout();
    frame->Repaint();
    const QImage bmp = dia_frame_picture(frame);
    QPicture drawing;
    frame->qwidget()->render(&drawing);
    if (diaenv.show_main)
        diaenv.show_main(false);
    if (diaenv.print_bmp)
        diaenv.print_bmp(bmp, &drawing);
    if (diaenv.set_diacolors && scheme >= 0)
        diaenv.set_diacolors(scheme);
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
    dia_print_frame(this, tb1, Scope, {cp_more, fp_options});
    Handled = true;
}
