/*
 * A flat check box built on QAbstractButton: the registration block publishes its properties and
 * key events, and the constructor sets defaults and joins the class-wide hover tracker. PaintTo
 * draws the background, the box fill, the check mark, the frame and the caption. Mouse release,
 * the space key, the caption shortcut and nextCheckState all toggle through SetChecked. SetChecked
 * mirrors the state into QAbstractButton, fires Click and repaints only the box. FFocused,
 * FMouseInControl and MouseIsDown_ choose the box fill, and every path that drops hover calls
 * released() so the shared tracker stops pointing at this control.
 */
#include "k_flatcheckbox.h"

#include <QKeyEvent>
#include <QPainter>

using namespace qx;

QX_CLASS_IMPL(TFlatCheckBox, Control, [](PropRegistrar<TFlatCheckBox>& r) {
    r.hide("AlignWithMargins");
    r.hide("Anchors");
    r.hide("Margins");
    r.hide("Padding");
    r.hide("OnDblClick");
    r.hide("OnResize");
    r.boolean("Checked", &TFlatCheckBox::Checked, &TFlatCheckBox::SetChecked, false);
    r.colour("Color", &TFlatCheckBox::Color, &TFlatCheckBox::SetColor, 0xE1EAEB);
    r.boolean("ParentColor", &TFlatCheckBox::ParentColor, &TFlatCheckBox::SetParentColor, true);
    // The four box colours are written through SetColors with indices 0 to 3, so each property
    // write repaints the whole control.
    r.colour(
        "ColorFocused", &TFlatCheckBox::ColorFocused, [](TFlatCheckBox& o, long long c) { o.SetColors(0, TColor(c)); },
        0xFFFFFF);
    r.colour(
        "ColorDown", &TFlatCheckBox::ColorDown, [](TFlatCheckBox& o, long long c) { o.SetColors(1, TColor(c)); },
        0xC5D6D9);
    r.colour(
        "ColorCheck", &TFlatCheckBox::ColorCheck, [](TFlatCheckBox& o, long long c) { o.SetColors(2, TColor(c)); },
        0x000000);
    r.colour(
        "ColorBorder", &TFlatCheckBox::ColorBorder, [](TFlatCheckBox& o, long long c) { o.SetColors(3, TColor(c)); },
        0x8396A0);
    registerFlatAdvColors(r);
    r.enumeration("Layout", "TCheckBoxLayout", QStringList{"checkboxLeft", "checkboxRight"}, &TFlatCheckBox::Layout,
                  &TFlatCheckBox::SetLayout, checkboxLeft);
    r.boolean("Transparent", &TFlatCheckBox::Transparent, &TFlatCheckBox::SetTransparent, false);
    r.enumeration("align", "TAlign",
                  QStringList{"alNone", "alTop", "alBottom", "alLeft", "alRight", "alClient", "alCustom"},
                  &TFlatCheckBox::Align, &TFlatCheckBox::SetAlign, alNone);
    r.boolean("TabStop", &TFlatCheckBox::TabStop, &TFlatCheckBox::SetTabStop, true);
    r.event("OnKeyDown", &TFlatCheckBox::OnKeyDown);
    r.event("OnKeyPress", &TFlatCheckBox::OnKeyPress);
    r.event("OnKeyUp", &TFlatCheckBox::OnKeyUp);
})

TFlatHoverClass& TFlatCheckBox::hoverClass()
{
    // A function-local static, so one tracker serves every TFlatCheckBox; it is built on first
    // use.
    static TFlatHoverClass h("TFlatCheckBox");
    return h;
}

TFlatCheckBox::TFlatCheckBox(Component* owner, QWidget* parent) : ControlT(owner, parent), TFlatColorSet(0xFFFFFF)
{
    applyColorToPalette = false;
    clickEvents = false; // OnClick comes from SetChecked
    setCheckable(true);
    // Mouse tracking makes mouseMoveEvent arrive without a button held, and that is what feeds the
    // hover tracker.
    setMouseTracking(true);
    SetColor(0xE1EAEB);
    SetParentColor(true);
    SetTabStop(true);
    // Keeps the current position and gives a new box the default 121 by 17 size.
    SetBounds(Left(), Top(), 121, 17);
    // Paired with removeInstance in the destructor, which keeps the tracker's instance count
    // right.
    hoverClass().addInstance();
}

// removeInstance clears the tracker's pointer if this box is the hovered one, so the timer never
// calls hoverLeave on a destroyed control.
TFlatCheckBox::~TFlatCheckBox() { hoverClass().removeInstance(this); }

// Returns an 11 by 11 box, three pixels down from the top. In a 121-wide client, the left layout
// gives (1,3,12,14) and the right layout gives (109,3,120,14).
TRect TFlatCheckBox::CheckRect() const
{
    const TRect c = ClientRect();
    if (FLayout == checkboxLeft)
        return Rect(c.Left + 1, c.Top + 3, c.Left + 12, c.Top + 14);
    return Rect(c.Right - 12, c.Top + 3, c.Right - 1, c.Top + 14);
}

void TFlatCheckBox::SetChecked(bool value)
{
    // An equal value returns here, so OnClick and the repaint happen only on a real change.
    if (value == FChecked)
        return;
    FChecked = value;
    QAbstractButton::setChecked(value); // the accessible state
    // Click runs after both states are updated, so a handler reading Checked sees the new value.
    Click();
    drawBox();
}

void TFlatCheckBox::SetColors(int index, TColor c)
{
    switch (index) {
    case 0: FFocusedColor = c; break;
    case 1: FDownColor = c; break;
    case 2: FCheckColor = c; break;
    case 3: FBorderColor = c; break;
    default: break;
    }
    // Invalidate runs for every index, so an unknown index still repaints.
    Invalidate();
}

void TFlatCheckBox::ColorChanged()
{
    Control::ColorChanged();
    // Runs after the base so that flatFace, which returns Color(), already gives the new face when
    // the derived colours are recomputed.
    calcAdvColors();
}

void TFlatCheckBox::SetLayout(TCheckBoxLayout l)
{
    FLayout = l;
    Invalidate();
}

void TFlatCheckBox::SetTransparent(bool b)
{
    FTransparent = b;
    // The opaque hint is kept only while the control fills its own background with Color().
    setAttribute(Qt::WA_OpaquePaintEvent, !b);
    Invalidate();
}

void TFlatCheckBox::PaintTo(Canvas& canvas)
{
    const TRect cr = ClientRect();
    if (FTransparent)
        DrawParentImage(this, canvas);
    else {
        canvas.Brush.Style = bsSolid;
        canvas.Brush.Color = Color();
        canvas.FillRect(cr);
    }

    // Box fill, check mark, frame.
    const TRect box = CheckRect();
    canvas.Brush.Style = bsSolid;
    // A press shows FDownColor only while the box is focused or hovered; hover or focus alone
    // gives FFocusedColor; otherwise the box takes the face colour.
    if ((FFocused || FMouseInControl) && MouseIsDown_)
        canvas.Brush.Color = FDownColor;
    else if (FFocused || FMouseInControl)
        canvas.Brush.Color = FFocusedColor;
    else
        canvas.Brush.Color = Color();
    canvas.FillRect(box);
    // An enabled box draws its mark and caption in colours that read on what lies behind them,
    // so that it never looks like a disabled one (a diagram scheme's text colour is dim).
    const auto ink = [this](TColor c, TColor behind) { return isEnabled() ? readableInk(c, behind) : c; };
    if (FChecked) {
        // The brush still holds the box fill at this point, so the enabled mark is made readable
        // against that fill.
        canvas.Pen.Color = isEnabled() ? ink(FCheckColor, canvas.Brush.Color) : clBtnShadow;
        canvas.Pen.Width = 1;
        canvas.Pen.Style = psSolid;
        // Each row is a segment from (x0,y0) to (x1,y1), relative to the box's top-left corner.
        // The first three draw the short arm down from x 2, and the last three draw the long arm
        // from x 8 down to the left.
        static const int mark[6][4] = {{2, 4, 6, 8}, {2, 5, 5, 8}, {2, 6, 5, 9},
                                       {8, 2, 4, 6}, {8, 3, 4, 7}, {8, 4, 5, 7}};
        for (const auto& m : mark) {
            canvas.MoveTo(box.Left + m[0], box.Top + m[1]);
            canvas.LineTo(box.Left + m[2], box.Top + m[3]);
        }
    }
    // The frame is drawn after the fill and the mark, so it lies on top of both.
    canvas.Brush.Color = FBorderColor;
    canvas.FrameRect(box);

    // Caption.
    TRect tr = FLayout == checkboxLeft ? Rect(cr.Left + 16, cr.Top + 1, cr.Right - 1, cr.Bottom - 1)
                                       : Rect(cr.Left + 1, cr.Top + 1, cr.Right - 16, cr.Bottom - 1);
    canvas.Font = Font();
    if (!FTransparent) // on the parent's picture the box's colour is not what lies behind
        canvas.Font.SetColor(ink(canvas.Font.Color(), Color()));
    canvas.Brush.Style = bsClear;
    unsigned flags = DT_WORDBREAK | DT_LEFT;
    if (FLayout == checkboxRight)
        flags = DT_WORDBREAK | DT_RIGHT;
    // Passing clNone when transparent tells DrawFlatCaption that the colour behind the text is
    // unknown.
    DrawFlatCaption(canvas, tr, flags, Caption(), isEnabled(), FTransparent ? clNone : Color());
}

void TFlatCheckBox::paintEvent(QPaintEvent*)
{
    // Paints straight onto the widget, with no off-screen image.
    QPainter p(this);
    Canvas c(&p);
    PaintTo(c);
}

void TFlatCheckBox::drawBox()
{
    // State changes redraw only the box.
    update(CheckRect().toQRect());
}

void TFlatCheckBox::hoverEnter()
{
    // Ignored while disabled or already hovered, so repeated entries cause no extra repaints.
    if (!isEnabled() || FMouseInControl)
        return;
    FMouseInControl = true;
    drawBox();
}

void TFlatCheckBox::hoverLeave()
{
    // Refused while the button is down, so the box keeps its down colour when dragged out, and the
    // release still toggles.
    if (!isEnabled() || !FMouseInControl || MouseIsDown_)
        return;
    FMouseInControl = false;
    hoverClass().released(this);
    drawBox();
}

void TFlatCheckBox::mousePressEvent(QMouseEvent* e)
{
    // Only the left button of an enabled box presses it.
    if (e->button() != Qt::LeftButton || !isEnabled())
        return;
    // Focus is taken first, so focusInEvent has set FFocused before the down state is drawn.
    SetFocus();
    MouseIsDown_ = true;
    drawBox();
    qtMouse(e, 0);
}

void TFlatCheckBox::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton || !isEnabled())
        return;
    MouseIsDown_ = false;
    // The toggle follows FMouseInControl rather than the release position. Because hoverLeave is
    // blocked during a press, a press that began over the box toggles it even when released
    // outside.
    if (FMouseInControl)
        SetChecked(!FChecked);
    drawBox();
    qtMouse(e, 1);
}

void TFlatCheckBox::mouseMoveEvent(QMouseEvent* e)
{
    qtMouse(e, 2);
    // Lets the tracker make this box the hovered one when it is the widget under the cursor.
    hoverClass().mouseMoved(this);
}

// So a double click toggles twice, once for each release.
void TFlatCheckBox::mouseDoubleClickEvent(QMouseEvent* e)
{
    // The second press of a double click is a press like the first.
    mousePressEvent(e);
}

void TFlatCheckBox::keyPressEvent(QKeyEvent* e)
{
    int key = FlatVirtualKey(e->key());
    // OnKeyDown fires for every key, before space is handled; unmapped keys arrive as 0.
    if (OnKeyDown)
        OnKeyDown(this, key, toShiftState(e->modifiers(), {}));
    // Auto-repeat is ignored, so holding space toggles once. The return means space never reaches
    // OnKeyPress.
    if (e->key() == Qt::Key_Space && !e->isAutoRepeat()) {
        SetChecked(!FChecked);
        return;
    }
    const QString t = e->text();
    // Only the first character of the key's text is passed on.
    if (!t.isEmpty() && OnKeyPress) {
        QChar c = t.at(0);
        OnKeyPress(this, c);
    }
}

void TFlatCheckBox::keyReleaseEvent(QKeyEvent* e)
{
    int key = FlatVirtualKey(e->key());
    if (OnKeyUp)
        OnKeyUp(this, key, toShiftState(e->modifiers(), {}));
}

void TFlatCheckBox::focusInEvent(QFocusEvent* e)
{
    ControlT::focusInEvent(e);
    FFocused = true;
    drawBox();
}

void TFlatCheckBox::focusOutEvent(QFocusEvent* e)
{
    ControlT::focusOutEvent(e);
    FFocused = false;
    // Hover is cleared only while enabled; EnabledChanged has already cleared it for a disabled
    // box.
    if (isEnabled()) {
        FMouseInControl = false;
        hoverClass().released(this);
    }
    drawBox();
}

bool TFlatCheckBox::event(QEvent* e)
{
    if (e->type() == QEvent::Shortcut) {
        // The caption's accelerator: focus and toggle.
        if (CanFocus()) {
            SetFocus();
            SetChecked(!FChecked);
        }
        return true;
    }
    return ControlT::event(e);
}

void TFlatCheckBox::nextCheckState()
{
    // Activation from outside (accessibility's default action).
    SetChecked(!FChecked);
    // SetChecked mirrors only changed values; this sets the button state to FChecked after the
    // toggle in either case.
    QAbstractButton::setChecked(FChecked);
}

void TFlatCheckBox::EnabledChanged()
{
    // Disabling drops the hover and press state so a re-enabled box does not show a stale fill,
    // and it frees the tracker.
    if (!isEnabled()) {
        FMouseInControl = false;
        MouseIsDown_ = false;
        hoverClass().released(this);
    }
    Invalidate();
}

void TFlatCheckBox::CaptionChanged()
{
    setText(Caption()); // registers the accelerator
    Invalidate();
}

void TFlatCheckBox::Resized()
{
    // A transparent box repaints on resize, since the part of the parent it copies depends on its
    // geometry.
    if (FTransparent)
        Invalidate();
}
