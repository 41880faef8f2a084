/*
 * Shows two-dimensional data in a waterfall scope inside a frame. The frame also holds two cursors
 * whose positions feed readouts, a folding "more" panel with the cursor box, and a save menu for a
 * picture or ASCII data. The constructor builds the parts and wires the events; Init must run
 * after it to bind the scope's toolbar and zoom and to lay out the cursor panel. Mouse presses,
 * cursor moves and cursor-panel resizes refresh the readouts or report through FOncursorchange,
 * and zoom reports through FOnzoom. The shared dia_ helpers do the layout, colouring and saving.
 */
#include "ufr_2dia.h"
#include "app_log.h"

#include "omessage.h"
#include "vq_errors.h"
#include "vq_file.h"
#include "qx_rtl.h"

#include <cmath>

using namespace qx;
using vq::Tfcb;
using vq::Tfsv;

namespace {
// Both cursor readouts, position and value, use this format.
QString num(double v) { return vq::fixedStr(v, 4, 2); }
} // namespace

QX_CLASS_IMPL(Tfr_2dia, TFrame, [](PropRegistrar<Tfr_2dia>& r) { dia_frame_props(r); })

Tfr_2dia::Tfr_2dia(Component* owner, QWidget* parent) : TFrame(owner, parent)
{
    SetBounds(0, 0, 400, 300);
    tb1 = new TToolBar(this, this);
    tb1->SetName(QStringLiteral("tb1"));
    tb1->SetAlign(alTop);
    fp_cursors = dia_make_cursor_panel(this, this, fsv_cur1, fsv_cur2, fsv_curd);
    wscope = new TSLWaterfall(this, this);
    wscope->SetName(QStringLiteral("wscope"));
    wscope->SetAlign(alClient);
    // Unfolded as high as its header and the cursor box; folded at first.
    cp_more = dia_make_more(this, this, 17 + 17 + 2, wscope, cb_cursor);
    cp_more->setCollapse(true);
    Pop_save = new TPopupMenu(this);
    Pop_save->SetName(QStringLiteral("Pop_save"));
    m_savepicture = dia_make_item(this, Pop_save, QStringLiteral("m_savepicture"), QStringLiteral("save picture"));
    m_save2ascii = dia_make_item(this, Pop_save, QStringLiteral("m_save2ascii"), QStringLiteral("data to ASCII"));
    m_save2ascii->SetVisible(false);

    wscope->OnMouseDown = [this](Component* s, TMouseButton b, int sh, int x, int y) {
        ScopeMouseDown(s, b, sh, x, y);
    };
    wscope->OnCursorsPositionChange = [this](Component* s) { wscopeCursorsPositionChange(s); };
    wscope->OnResize = [this](Component* s) { wscopeResize(s); };
    fp_cursors->OnResize = [this](Component* s) { fp_cursorsResize(s); };
    cb_cursor->OnClick = [this](Component* s) { cb_cursorClick(s); };
    cp_more->Oncollapse = [this](Component* s) { cp_morecollapse(s); };
    m_savepicture->OnClick = [this](Component* s) { m_savepictureClick(s); };
    m_save2ascii->OnClick = [this](Component* s) { m_save2asciiClick(s); };
}

void Tfr_2dia::Init()
{
    tb1->SetVisible(false);
    // Cleared before cb_cursorClick runs, so its resize handler is not skipped.
    resizeactive = false;
    SetParentColor(true);
    wscope->SetAlign(alClient);
    dia_show_zoom_tools(wscope, foldversion);
    TSLToolBarButtons& b = wscope->ToolBar.Buttons;
    b.Save.OnClick = [this](Component* s, bool& h) { wscopeToolBarButtonsSaveClick(s, h); };
    b.Print.OnClick = [this](Component* s, bool& h) { wscopeToolBarButtonsPrintClick(s, h); };
    popresult = 0;
    init_zoom();
    // Shows or hides the cursor panel for the box's starting state, then places the "more" panel
    // over the scope.
    cb_cursorClick(this);
    wscopeResize(this);
}

void Tfr_2dia::init_zoom()
{
    dia_bind_zoom(
        wscope, [this](Component* s) { ZoomChanged(s); }, [this](Component* s) { ZoomClick(s); });
}

void Tfr_2dia::ZoomChanged(Component*)
{
    // Zoom changes and zoom clicks both reach the owner with this frame as sender, whatever the
    // original sender was.
    if (FOnzoom)
        FOnzoom(this);
}

void Tfr_2dia::ZoomClick(Component* Sender) { ZoomChanged(Sender); }

void Tfr_2dia::fire_cursorchange(Component* Sender)
{
    if (FOncursorchange)
        FOncursorchange(Sender);
}

void Tfr_2dia::ScopeMouseDown(Component*, TMouseButton Button, int Shift, int X, int Y)
{
    // A double click turns the cursors on and moves one to the clicked point. Pressing both
    // buttons toggles the cursor box, and the readouts are refreshed after every press.
    if (Shift & ssDouble) {
        cb_cursor->SetChecked(true);
        dia_place_cursor(wscope, wscope->Cursors, Button, X, Y);
        fire_cursorchange(wscope);
    }
    if ((Shift & ssLeft) && (Shift & ssRight))
        cb_cursor->SetChecked(!cb_cursor->Checked());
    show_cursor();
}

void Tfr_2dia::wscopeCursorsPositionChange(Component*)
{
    show_cursor();
    fire_cursorchange(wscope);
}

void Tfr_2dia::cb_cursorClick(Component* Sender)
{
    fp_cursors->SetVisible(cb_cursor->Checked());
    fp_cursorsResize(Sender);
}

void Tfr_2dia::cp_morecollapse(Component*)
{
    // The two toggles leave the box as it was when the panel folds or unfolds.
    cb_cursor->SetChecked(!cb_cursor->Checked());
    cb_cursor->SetChecked(!cb_cursor->Checked());
}

void Tfr_2dia::fp_cursorsResize(Component* Sender)
{
    if (resizeactive)
        return;
    // A nested call made while dia_show_cursors runs returns at once; only the outer call reports
    // the change, after the flag is cleared.
    resizeactive = true;
    // The panel's visibility is the cursor box's click's.
    dia_show_cursors(wscope->Cursors, cb_cursor->Checked(), fp_cursors, fp_cursors->Visible(), fsv_cur1, fsv_cur2,
                     fsv_curd);
    resizeactive = false;
    fire_cursorchange(Sender);
}

void Tfr_2dia::wscopeResize(Component*)
{
    // The "more" panel with the cursor box lies on top of the image beside its tool bar (or in
    // the row below it), clear of the title.
    const QPoint at = wscope->HostRightPos();
    cp_more->SetLeft(wscope->Left() + at.x());
    cp_more->SetTop(wscope->Top() + at.y());
    cp_more->BringToFront();
    wscope->Redraw();
}

void Tfr_2dia::show_cursor()
{
    // The readouts are reset to no mark colour before any early return.
    dia_mark_readouts(wscope->Cursors, fsv_cur1, fsv_cur2, clNone);
    const Arrsingle& x = dia_xhf();
    if (x.empty())
        return;
    const long long L = (long long)x.size();
    const double x1 = wscope->Cursors[0].Position.X, x2 = wscope->Cursors[1].Position.X;
    const double r1 = wscope->Cursors[0].Position.Y, r2 = wscope->Cursors[1].Position.Y;
    // Rejects positions of 1e9 or more and NaN, since any comparison with NaN is false.
    if (!(std::fabs(r1) < 1e9) || !(std::fabs(r2) < 1e9))
        return;
    // Y counts rows from the bottom. With 100 rows, Y 1 gives index 99 and Y 100 gives index 0; Y
    // 0 gives 100, which is out of range and leaves the readouts unchanged.
    const long long i1 = L - qx::Round(r1);
    const long long i2 = L - qx::Round(r2);
    if (i1 < 0 || i1 >= L || i2 < 0 || i2 >= L)
        return;
    dia_show_readouts(fp_cursors, fsv_cur1, fsv_cur2, fsv_curd, x1, x[std::size_t(i1)], x2, x[std::size_t(i2)], num,
                      num);
}

void Tfr_2dia::set_colors(TColor col1, TColor col2)
{
    SetParentColor(true);
    wscope->MouseHitPoint.Font.SetColor(diaenv.trailcolor);
    wscope->MouseHitPoint.Color = diaenv.trailcolor;
    wscope->MouseHitPoint.ChannelColor = false;
    // col1 is the background; col2 colours the text, the axes and the zoom frame.
    wscope->SetColor(col1);
    wscope->Title.Font.SetColor(col2);
    wscope->Legend.Font.SetColor(col2);
    wscope->Levels.Axis.Font.SetColor(col2);
    wscope->MouseZoom.Color = col2;
    for (TSLAxis* a : {static_cast<TSLAxis*>(&wscope->XAxis), &wscope->YAxis}) {
        a->Color = col2;
        a->Font.SetColor(col2);
        a->AxisLabel.Font.SetColor(col2);
    }
    // The cursor panel shows no text of its own here: its font keeps the background colour.
    dia_color_cursors(wscope->Cursors, cb_cursor, fp_cursors, fsv_cur1, fsv_cur2, fsv_curd, col1, col2, col1);
}

void Tfr_2dia::scopecolor(bool gray, bool inverted)
{
    constexpr TColor black = 0x000000, white = 0xFFFFFF, blue = 0xFF0000, lime = 0x00FF00, yellow = 0x00FFFF,
                     red = 0x0000FF;
    wscope->Trails.Color = diaenv.trailcolor;
    wscope->Trails.Font.SetColor(diaenv.trailcolor);
    wscope->Levels.Gray = false;
    TSLLevelColors& c = wscope->Levels.Colors;
    c.Clear();
    // The level colours are added in list order. inverted reverses the list, so the gray scale
    // runs from white to black instead of black to white.
    std::vector<TColor> list = gray ? std::vector<TColor>{black, white} : std::vector<TColor>{blue, lime, yellow, red};
    if (inverted)
        std::reverse(list.begin(), list.end());
    for (TColor col : list)
        c.Add(col);
}

void Tfr_2dia::wscopeToolBarButtonsSaveClick(Component*, bool& Handled) { dia_save_click(Pop_save, Handled); }

void Tfr_2dia::m_savepictureClick(Component*) { dia_picture_click(wscope); }

void Tfr_2dia::m_save2asciiClick(Component*)
{
    dia_ask_datafile([this](const QString& f) { save_diadata(f); });
}

void Tfr_2dia::save_diadata(const QString& dat0)
{
    const QString dat = dia_datafile(dat0);
    vq::omessage_tool msg;
    QString why;
    vq::o_fchar f;
    try {
        // Written beside the old file, which is replaced only when all went to disk.
        if (!f.fsave(dat))
            throw vq::EInOutError(f.ferror());
        msg.show(QStringLiteral("data saving to ASCII"), "Moment please,\rdata will be saved to:\r" + dat);
        const int z = wscope->LineCount();
        // Row length is capped at the first line's length, so longer later lines are cut. A line
        // the scope returns as null is skipped and writes no text line.
        const int s = z > 0 ? wscope->LineLength(0) : 0;
        QString line;
        for (int j = 0; j < z; ++j) {
            const float* v = wscope->Line(j);
            if (!v)
                continue;
            const int len = std::min(s, wscope->LineLength(j));
            line.clear();
            // Values are written from the last to the first, each followed by a tab, including the
            // last one.
            for (int i = len - 1; i >= 0; --i)
                line += vq::fixedStr(v[i], 6, 3) + QLatin1Char('\t');
            f.fwriteln(line);
            msg.pbar(j, z);
        }
        f.fcommit();
    } catch (...) {
        why = qx::logCaught(lcApp(), "Saving the image data");
        f.fclose(); // what was written goes; the old file stays
    }
    msg.close();
    // Reports the result together with why, which is filled only when an exception was caught.
    dia_report_saved(dat, why);
}

void Tfr_2dia::wscopeToolBarButtonsPrintClick(Component*, bool& Handled)
{
    dia_print_frame(this, tb1, wscope, {cp_more});
    Handled = true;
}
