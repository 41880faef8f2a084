/*
 * Adds an FFT range to the line diagram: cursors 2 and 3, joined by cursor link 0, and a "FFT
 * range" box on the scope whose click only asks the host to redraw, after which show_range reads
 * the box. show_fcursor sends a changed range to the A-mode frame and turns it into sample indices
 * and a source text; set_fcursor copies the A-mode frame's range back. `upright()` (Y axis
 * reversed) decides whether the range lies on Y or on X.
 */
#include "ufr_diaf.h"

#include "vq_mathe.h"

using namespace qx;

QX_CLASS_IMPL(Tfr_diaf, Tfr_dia, [](PropRegistrar<Tfr_diaf>&) {})

Tfr_diaf::Tfr_diaf(Component* owner, QWidget* parent) : Tfr_dia(owner, parent)
{
    cb_fftcursor = new vq::Tfcb(this, Scope);
    cb_fftcursor->SetName(QStringLiteral("cb_fftcursor"));
    cb_fftcursor->SetCaption(QStringLiteral("FFT range"));
    cb_fftcursor->SetHint(QStringLiteral("use CTRL + mouse double click or move the borders"));
    cb_fftcursor->SetShowHint(true);
    cb_fftcursor->SetBounds(2, 2, 80, 17);
    // Keeps the scope's title clear of the box: 2 + 80 + 4 = 86 pixels.
    Scope->TitleReserveLeft = 2 + cb_fftcursor->Width() + 4;
    cb_fftcursor->OnClick = [this](Component* s) { cb_fftcursorClick(s); };
    Scope->OnResize = [this](Component* s) {
        ScopeResize(s);
        place_more();
    };
}

void Tfr_diaf::Init()
{
    Tfr_dia::Init();
    // Upright, the range lies on the Y axis, so its cursors run horizontally.
    const int kind = upright() ? ckHorizontal : ckVertical;
    dia_set_cursor(Scope->Cursors[2], QStringLiteral("Cursor FFT 1"), kind, 0.0, -1.0);
    dia_set_cursor(Scope->Cursors[3], QStringLiteral("Cursor FFT 2"), kind, 100.0, 1.0);
    // Adds link 0 only if missing, so a repeated Init adds no second link.
    while (Scope->CursorLinks.Count() < 1)
        Scope->CursorLinks.Add();
    TSLCursorLink& l = Scope->CursorLinks[0];
    l.Name = QStringLiteral("FFT range");
    l.BeginCursor = 2;
    l.EndCursor = 3;
    l.MeasureLine.Visible = false;
    ScopeResize(this);
}

void Tfr_diaf::show_fcursor()
{
    if (Scope->Cursors.Count() < 4)
        return;
    const bool up = upright();
    const double p1 = up ? Scope->Cursors[2].Position.Y() : Scope->Cursors[2].Position.X();
    const double p2 = up ? Scope->Cursors[3].Position.Y() : Scope->Cursors[3].Position.X();
    // Ordered, so dragging cursor 3 left of cursor 2 still gives lo <= hi.
    const double lo = std::min(p1, p2), hi = std::max(p1, p2);
    Tfr_diaf* am = diaenv.amode_dia ? diaenv.amode_dia() : nullptr;
    // The A-mode frame holds the range on X in every case, whatever this frame's orientation.
    if (am && am->Scope->Cursors.Count() >= 4) {
        am->Scope->Cursors[2].Position.X = lo;
        am->Scope->Cursors[3].Position.X = hi;
    }
    const Arrsingle& x = dia_xhf();
    // With no axis values, neither indices nor text change, but the readouts are still refreshed.
    if (!x.empty()) {
        o_math m;
        Arrsingle* px = const_cast<Arrsingle*>(&x);
        const int last = int(x.size()) - 1;
        TIntPoint& fp = dia_fftcurpos();
        fp.X = m.xtoi(float(lo), 0, last, px);
        fp.Y = m.xtoi(float(hi), 0, last, px);
        const int unit = diaenv.unit ? diaenv.unit() : 0;
        // Unit 0 gives " µs", 1 gives " mm", any other no suffix.
        const QString suffix = unit == 0 ? QStringLiteral(" \u00b5s") : unit == 1 ? QStringLiteral(" mm") : QString();
        const QString txt =
            vq::fixedStr(x[std::size_t(fp.X)], 4, 1) + " -> " + vq::fixedStr(x[std::size_t(fp.Y)], 4, 1) + suffix;
        if (diaenv.set_fftxsource)
            diaenv.set_fftxsource(txt);
    }
    show_cursor();
}

void Tfr_diaf::set_fcursor()
{
    Tfr_diaf* am = diaenv.amode_dia ? diaenv.amode_dia() : nullptr;
    if (!am || am->Scope->Cursors.Count() < 4 || Scope->Cursors.Count() < 4)
        return;
    const double a = am->Scope->Cursors[2].Position.X, b = am->Scope->Cursors[3].Position.X;
    // The A-mode range is always on X; upright frames put it on Y.
    if (upright()) {
        Scope->Cursors[2].Position.Y = a;
        Scope->Cursors[3].Position.Y = b;
    } else {
        Scope->Cursors[2].Position.X = a;
        Scope->Cursors[3].Position.X = b;
    }
}

void Tfr_diaf::ScopeMouseDown(Component* Sender, TMouseButton Button, int Shift, int X, int Y)
{
    // Without Ctrl the base frame places the measuring cursors; with Ctrl only a double click
    // acts.
    if (!(Shift & ssCtrl)) {
        Tfr_dia::ScopeMouseDown(Sender, Button, Shift, X, Y);
        return;
    }
    if (!(Shift & ssDouble) || Scope->Cursors.Count() < 4)
        return;
    cb_fftcursor->SetChecked(true);
    // first = 2: the left button moves cursor 2, the right cursor 3.
    dia_place_cursor(Scope, Scope->Cursors, Button, X, Y, 2);
    show_fcursor();
}

void Tfr_diaf::ScopeCursorsPositionChange(Component*) { show_fcursor(); }

void Tfr_diaf::ScopeResize(Component*)
{
    // Top left of the scope; below the tool bar's row where the scope is too narrow for both.
    const QPoint at = Scope->HostLeftPos();
    // Width is clamped at 0 where the host area is under 6 pixels.
    cb_fftcursor->SetBounds(at.x(), at.y(), std::max(0, Scope->HostLeftWidth() - 6), cb_fftcursor->Height());
}

void Tfr_diaf::show_signal(bool fft, int hfamp)
{
    TSLScope& s = *Scope;
    s.Title.Text = fft ? QStringLiteral("Ascan with FFT filter") : QStringLiteral("Ascan");
    s.Channels[0].Visible = hfamp == 0 || hfamp == 2;
    s.Channels[1].Visible = hfamp == 1 || hfamp == 2;
    (upright() ? s.XAxis : s.YAxis).Min.Value = (hfamp == 0 || hfamp == 2) ? -1.0 : 0.0;
    show_range(fft);
    set_fcursor();
}

void Tfr_diaf::show_range(bool fft)
{
    TSLScope& s = *Scope;
    const bool v = cb_fftcursor->Checked();
    // Tinted blue while the band filter runs, grey otherwise.
    const TColor c = fft ? TColor(0xC8C8FF) : TColor(0xC0C0C0);
    s.CursorLinks[0].Selection.Visible = v;
    s.CursorLinks[0].Selection.Color = c;
    for (int k : {2, 3}) {
        s.Cursors[k].Visible = v;
        s.Cursors[k].Color = c;
    }
}

void Tfr_diaf::cb_fftcursorClick(Component*)
{
    if (diaenv.dia_shows)
        diaenv.dia_shows();
}
