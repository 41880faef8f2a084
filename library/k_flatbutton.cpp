/*
 * Implements the flat buttons: property registration, then the state machine shared by every
 * button, then the three concrete kinds. FState (up, down, exclusive, disabled) is driven by mouse
 * press, move and release, which decide whether a release becomes a Click. Buttons with a non-zero
 * GroupIndex toggle through SetDown, and UpdateExclusive sends ButtonPressed to each sibling so
 * that at most one of the same class stays down. paintButton draws background, frame, glyph slice
 * and caption from FState and the hover flag. TFlatButton paints off-screen and handles keys and
 * focus, TFlatSpeedButton paints straight onto the widget, and Tfbutton recolours its frame to its
 * face after every Down change.
 */
#include "k_flatbutton.h"

#include <QKeyEvent>
#include <QPainter>

using namespace qx;

namespace {

// Identifier lists for the enumeration properties; an enum value is stored as its position, so
// TTransparentMode's order tmAlways, tmNotFocused, tmNone must match its declaration.
const QStringList kLayoutIdents{"blGlyphLeft", "blGlyphRight", "blGlyphTop", "blGlyphBottom"};
const QStringList kTransparentIdents{"tmAlways", "tmNotFocused", "tmNone"};
const QStringList kAnAusIdents{"an", "aus"};
const QStringList kAlignIdents{"alNone", "alTop", "alBottom", "alLeft", "alRight", "alClient", "alCustom"};

// Uses local coordinates with half-open bounds, so on a 25-pixel-wide button x == 25 already
// counts as outside and a release there gives no click.
bool inside(const QWidget* w, QPoint p)
{
    return p.x() >= 0 && p.x() < w->width() && p.y() >= 0 && p.y() < w->height();
}

// The image drawn with every pixel of the transparent colour left out.
QImage masked(const QImage& img, QRgb transparent)
{
    // The image is converted to ARGB32 first, so each scan line holds one QRgb per pixel and
    // writing 0 makes the pixel fully transparent; the comparison ignores alpha and uses only the
    // low 24 colour bits.
    QImage out = img.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < out.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x)
            if ((line[x] & 0xFFFFFF) == (transparent & 0xFFFFFF))
                line[x] = 0;
    }
    return out;
}

} // namespace

// Hides inherited layout and focus properties, then registers colours with their defaults; the
// four extra colours are written through SetColors with indices 1 to 4, so those numbers must
// match the switch in SetColors.
QX_CLASS_IMPL(TFlatButtonBase, Control, [](PropRegistrar<TFlatButtonBase>& r) {
    r.hide("AlignWithMargins");
    r.hide("Anchors");
    r.hide("Margins");
    r.hide("Padding");
    r.hide("Align");
    r.hide("OnResize");
    r.hide("OnEnter");
    r.hide("OnExit");
    r.colour("Color", &TFlatButtonBase::Color, &TFlatButtonBase::SetColor, 0xE1EAEB);
    r.boolean("ParentColor", &TFlatButtonBase::ParentColor, &TFlatButtonBase::SetParentColor, true);
    r.colour(
        "ColorDown", &TFlatButtonBase::ColorDown, [](TFlatButtonBase& o, long long c) { o.SetColors(1, TColor(c)); },
        0xC5D6D9);
    r.colour(
        "ColorBorder", &TFlatButtonBase::ColorBorder,
        [](TFlatButtonBase& o, long long c) { o.SetColors(2, TColor(c)); }, 0x8396A0);
    r.colour(
        "ColorHighLight", &TFlatButtonBase::ColorHighLight,
        [](TFlatButtonBase& o, long long c) { o.SetColors(3, TColor(c)); }, 0xFFFFFF);
    r.colour(
        "ColorShadow", &TFlatButtonBase::ColorShadow,
        [](TFlatButtonBase& o, long long c) { o.SetColors(4, TColor(c)); }, 0x000000);
    registerFlatAdvColors(r);
    r.integer("GroupIndex", &TFlatButtonBase::GroupIndex, &TFlatButtonBase::SetGroupIndex, 0);
    r.boolean(
        "Down", &TFlatButtonBase::Down, [](TFlatButtonBase& o, bool b) { o.SetDown(b); }, false);
    r.boolean("AllowAllUp", &TFlatButtonBase::AllowAllUp, &TFlatButtonBase::SetAllowAllUp, false);
    r.integer("NumGlyphs", &TFlatButtonBase::NumGlyphs, &TFlatButtonBase::SetNumGlyphs, 1);
    r.enumeration("Layout", "TButtonLayout", kLayoutIdents, &TFlatButtonBase::Layout, &TFlatButtonBase::SetLayout,
                  blGlyphTop);
    // The default -1 is the smallest margin SetMargin accepts; lower values are ignored.
    r.integer("Margin", &TFlatButtonBase::Margin, &TFlatButtonBase::SetMargin, -1);
    r.integer("Spacing", &TFlatButtonBase::Spacing, &TFlatButtonBase::SetSpacing, 4);
    r.enumeration("TransparentMode", "TTransparentMode", kTransparentIdents, &TFlatButtonBase::TransparentMode,
                  &TFlatButtonBase::SetTransparent, tmNone);
    r.integer("ModalResult", &TFlatButtonBase::ModalResult, &TFlatButtonBase::SetModalResult, 0);
    r.event("OnMouseEnter", &TFlatButtonBase::OnMouseEnter);
    r.event("OnMouseLeave", &TFlatButtonBase::OnMouseLeave);
})

QX_CLASS_IMPL(TFlatButton, TFlatButtonBase, [](PropRegistrar<TFlatButton>& r) {
    r.colour(
        "ColorFocused", &TFlatButton::ColorFocused, [](TFlatButton& o, long long c) { o.SetColors(0, TColor(c)); },
        0xE1EAEB);
    r.boolean("Default", &TFlatButton::Default, &TFlatButton::SetDefault, false);
    r.event("Onmyrepaint", &TFlatButton::Onmyrepaint);
})

QX_CLASS_IMPL(TFlatSpeedButton, TFlatButtonBase, [](PropRegistrar<TFlatSpeedButton>& r) {
    r.hide("TabStop");
    r.hide("TabOrder");
    r.hide("OnEnter");
    r.hide("OnExit");
    r.integer("borderwidth", &TFlatSpeedButton::borderwidth, &TFlatSpeedButton::Setborderwidth, 1);
    r.enumeration("align", "TAlign", kAlignIdents, &TFlatSpeedButton::Align, &TFlatSpeedButton::SetAlign, alNone);
})

QX_CLASS_IMPL(Tfbutton, TFlatButton, [](PropRegistrar<Tfbutton>& r) {
    r.boolean("enabled", &Tfbutton::enabled, &Tfbutton::set_enabled, true);
    // reg_read and reg_write are only stored and returned by Tfbutton's accessors; the state of a
    // Tfbutton is not saved.
    r.enumeration("reg_read", "m_anaus", kAnAusIdents, &Tfbutton::reg_read, &Tfbutton::set_reg_read, vq::an);
    r.enumeration("reg_write", "m_anaus", kAnAusIdents, &Tfbutton::reg_write, &Tfbutton::set_reg_write, vq::an);
    r.colour("color", &Tfbutton::Color, &Tfbutton::SetColor, 0xE1EAEB);
    r.enumeration("align", "TAlign", kAlignIdents, &Tfbutton::Align, &Tfbutton::SetAlign, alNone);
    r.integer("taborder", &Tfbutton::TabOrder, &Tfbutton::SetTabOrder, -1);
    r.boolean("tabstop", &Tfbutton::TabStop, &Tfbutton::SetTabStop, false);
})

// ---------------------------------------------------------------------------------------------
// Shared part

TFlatButtonBase::TFlatButtonBase(Component* owner, QWidget* parent) : ControlT(owner, parent), TFlatColorSet(0xE1EAEB)
{
    applyColorToPalette = false;
    clickEvents = false; // clicks come from the release logic below
    setMouseTracking(true);
    SetColor(0xE1EAEB);
    SetParentColor(true);
    SetBounds(Left(), Top(), 25, 25);
    // Activation from outside (accessibility's default action) works the button like a click.
    QObject::connect(this, &QAbstractButton::clicked, this, [this] {
        if (FGroupIndex != 0)
            SetDown(!FDown);
        Click();
    });
}

TFlatButtonBase::~TFlatButtonBase() = default;

void TFlatButtonBase::syncAccessibleState()
{
    // The button is checkable only inside a group, and its checked state mirrors FDown, so
    // accessibility reports a switch only where one exists.
    setCheckable(FGroupIndex != 0);
    if (FGroupIndex != 0)
        QAbstractButton::setChecked(FDown);
}

// An index outside 0 to 4 changes no colour but still invalidates the button.
void TFlatButtonBase::SetColors(int index, TColor c)
{
    switch (index) {
    case 0: FFocusedColor = c; break;
    case 1: FDownColor = c; break;
    case 2: FBorderColor = c; break;
    case 3: FColorHighlight = c; break;
    case 4: FColorShadow = c; break;
    default: break;
    }
    Invalidate();
}

void TFlatButtonBase::ColorChanged()
{
    Control::ColorChanged();
    calcAdvColors();
}

// After a group change, UpdateExclusive makes each sibling of the same class in the new group
// adopt this button's AllowAllUp, and if this one is down, any down sibling goes up.
void TFlatButtonBase::SetGroupIndex(int v)
{
    if (v == FGroupIndex)
        return;
    FGroupIndex = v;
    syncAccessibleState();
    UpdateExclusive();
}

void TFlatButtonBase::SetAllowAllUp(bool v)
{
    if (v == FAllowAllUp)
        return;
    FAllowAllUp = v;
    // The new value reaches the other group members through ButtonPressed, which copies the
    // sender's AllowAllUp.
    UpdateExclusive();
}

// Outside a group, any request becomes false. In a group without AllowAllUp, a down button refuses
// to come up, so it is released only when another member goes down, through ButtonPressed.
// fireMyRepaint still fires when the value is unchanged, but not on a refusal.
void TFlatButtonBase::SetDown(bool value)
{
    if (FGroupIndex == 0)
        value = false;
    if (value != FDown) {
        if (FDown && !FAllowAllUp)
            return; // refused: nothing changes, nothing fires
        FDown = value;
        syncAccessibleState();
        // Only a change from the plain up look needs a repaint; a pressed button may already show
        // a down face.
        if (value) {
            if (FState == bsUp)
                Invalidate();
            FState = bsExclusive;
        } else {
            FState = bsUp;
            Repaint();
        }
        // Only going down affects the siblings; going up leaves the rest of the group as it is.
        if (value)
            UpdateExclusive();
    }
    fireMyRepaint();
}

void TFlatButtonBase::UpdateExclusive()
{
    QWidget* parent = ParentWidget();
    if (!parent || FGroupIndex == 0)
        return;
    // Every child of the parent is tried, and dynamic_cast drops children that are not flat
    // buttons; the receiver filters further by group and class.
    for (QObject* o : parent->children()) {
        auto* b = dynamic_cast<TFlatButtonBase*>(Control::fromWidget(qobject_cast<QWidget*>(o)));
        if (b)
            b->ButtonPressed(FGroupIndex, this);
    }
}

void TFlatButtonBase::ButtonPressed(int groupIndex, TFlatButtonBase* sender)
{
    // Buttons of different classes never share a group, even with the same GroupIndex, because
    // sameClass compares the concrete type.
    if (groupIndex != FGroupIndex || sender == this || !sameClass(sender))
        return;
    // FDown is written directly, bypassing SetDown's refusal, so this is the one way a down member
    // without AllowAllUp comes up.
    if (sender->FDown && FDown) {
        FDown = false;
        FState = bsUp;
        syncAccessibleState();
        fireMyRepaint();
        Invalidate();
    }
    FAllowAllUp = sender->FAllowAllUp;
}

void TFlatButtonBase::SetGlyph(const QImage& g)
{
    FGlyph = g;
    // The glyph count is derived only when the width is a multiple of the height: 64x16 gives 4,
    // 80x16 gives 5, which falls back to 1, and 20x16 keeps the previous count. A zero-width image
    // gives 0, raised to 1.
    if (!g.isNull() && g.height() > 0 && g.width() % g.height() == 0) {
        int n = g.width() / g.height();
        if (n > 4)
            n = 1;
        FNumGlyphs = std::max(1, n);
    }
    Invalidate();
}

void TFlatButtonBase::SetNumGlyphs(int n)
{
    // For example, 0 becomes 1 and 7 becomes 4, matching the four-column slice table in
    // paintButton.
    n = std::clamp(n, 1, 4);
    if (n == FNumGlyphs)
        return;
    FNumGlyphs = n;
    Invalidate();
}

void TFlatButtonBase::SetLayout(TButtonLayout l)
{
    if (l == FLayout)
        return;
    FLayout = l;
    Invalidate();
}

void TFlatButtonBase::SetMargin(int v)
{
    if (v < -1 || v == FMargin)
        return;
    FMargin = v;
    Invalidate();
}

void TFlatButtonBase::SetSpacing(int v)
{
    if (v == FSpacing)
        return;
    FSpacing = v;
    Invalidate();
}

void TFlatButtonBase::SetTransparent(TTransparentMode m)
{
    if (m == FTransparentMode)
        return;
    FTransparentMode = m;
    Invalidate();
}

void TFlatButtonBase::Click()
{
    // The ModalResult is set on the top-level window before OnClick, and is written even when it
    // is 0, provided that window is a Control with such a property.
    if (QWidget* top = window(); top && top != this)
        if (Control* form = Control::fromWidget(top))
            if (form->findProp("ModalResult"))
                form->setProp("ModalResult", PropValue((long long)FModalResult));
    Control::Click();
}

void TFlatButtonBase::UpdateTracking()
{
    if (!isEnabled())
        return;
    // Hover is true only when this exact button is the control under the cursor.
    FMouseInControl = TFlatHoverClass::controlAtCursor() == this;
    Repaint();
}

void TFlatButtonBase::hoverEnter()
{
    if (!isEnabled() || FMouseInControl)
        return;
    FMouseInControl = true;
    Repaint();
}

void TFlatButtonBase::hoverLeave()
{
    // While a press is being dragged, leaving keeps the hover look; the release calls hoverLeave
    // again once FDragging is cleared.
    if (!isEnabled() || !FMouseInControl || FDragging)
        return;
    FMouseInControl = false;
    tracker().released(this);
    Repaint();
}

void TFlatButtonBase::MouseEnter()
{
    if (OnMouseEnter)
        OnMouseEnter(this);
}

void TFlatButtonBase::MouseLeave()
{
    if (OnMouseLeave)
        OnMouseLeave(this);
}

void TFlatButtonBase::EnabledChanged()
{
    // Disabling clears hover and releases the tracker; UpdateTracking then returns early, and
    // paintButton clears FDragging on the next paint.
    if (!isEnabled()) {
        FMouseInControl = false;
        FState = bsDisabled;
        tracker().released(this);
    }
    UpdateTracking();
    Repaint();
}

void TFlatButtonBase::CaptionChanged()
{
    setText(Caption()); // registers the accelerator
    Invalidate();
}

void TFlatButtonBase::FontChanged()
{
    Control::FontChanged();
    Invalidate();
}

void TFlatButtonBase::mousePressEvent(QMouseEvent* e)
{
    qtMouse(e, 0);
    // Only a left press on an enabled button starts a drag; a button that is already down keeps
    // its exclusive look instead of bsDown.
    if (e->button() != Qt::LeftButton || !isEnabled())
        return;
    if (!FDown) {
        FState = bsDown;
        Invalidate();
    }
    FDragging = true;
    // False for TFlatSpeedButton, so pressing it leaves the focus where it was.
    if (pressOnGrab_)
        SetFocus();
}

void TFlatButtonBase::mouseMoveEvent(QMouseEvent* e)
{
    qtMouse(e, 2);
    tracker().mouseMoved(this);
    if (FDragging) {
        // During a drag the look follows the cursor: a button that is up shows bsDown inside and
        // bsUp outside, and a down button stays exclusive either way.
        TButtonState s = FDown ? bsExclusive : bsUp;
        if (inside(this, e->position().toPoint()))
            s = FDown ? bsExclusive : bsDown;
        if (s != FState) {
            FState = s;
            Invalidate();
        }
    }
}

void TFlatButtonBase::mouseReleaseEvent(QMouseEvent* e)
{
    qtMouse(e, 1);
    // A release counts only when a left press on this button started the drag.
    if (!FDragging || e->button() != Qt::LeftButton)
        return;
    FDragging = false;
    const bool doClick = inside(this, e->position().toPoint());
    // A plain button goes back up and loses hover, which UpdateTracking recomputes below. A group
    // button toggles through SetDown, which may refuse. A release outside restores the exclusive
    // look of a down button.
    if (FGroupIndex == 0) {
        FState = bsUp;
        FMouseInControl = false;
        if (doClick)
            Invalidate();
    } else if (doClick) {
        SetDown(!FDown);
        if (FDown)
            Repaint();
    } else {
        if (FDown)
            FState = bsExclusive;
        Repaint();
    }
    // Only a release inside clicks; otherwise the delayed hoverLeave now takes effect because
    // FDragging is false.
    if (doClick)
        Click();
    else
        hoverLeave();
    UpdateTracking();
}

void TFlatButtonBase::mouseDoubleClickEvent(QMouseEvent* e)
{
    // DblClick fires only for a down button; the double click is then handled as a new press, so
    // its release completes an ordinary click.
    if (FDown && e->button() == Qt::LeftButton)
        DblClick();
    mousePressEvent(e);
}

QImage TFlatButtonBase::glyphImage(int index) const
{
    // Each slice is width / NumGlyphs pixels wide; for a 64-pixel glyph with 4 images, index 2
    // copies x 32 to 48. The black fill covers any part the copy leaves empty.
    const int n = std::max(1, FNumGlyphs);
    const int w = FGlyph.width() / n;
    const int x = index * w;
    const int right = index == n - 1 ? FGlyph.width() : x + w;
    QImage img(std::max(1, w), FGlyph.height(), QImage::Format_RGB32);
    img.fill(Qt::black);
    QPainter p(&img);
    p.drawImage(0, 0, FGlyph, x, 0, right - x, FGlyph.height());
    return img;
}

void TFlatButtonBase::paintButton(Canvas& canvas, bool windowed, int frameWidth)
{
    // State repair, before the layout: the first paint after enabling places the caption as
    // every later one does.
    if (isEnabled()) {
        if (FState == bsDisabled)
            FState = (FDown && FGroupIndex != 0) ? bsExclusive : bsUp;
    } else {
        FState = bsDisabled;
        FDragging = false;
    }

    const TRect client = ClientRect();
    // The pressed looks shift glyph and caption by one pixel right and down.
    const QPoint offset = (FState == bsDown || FState == bsExclusive) ? QPoint(1, 1) : QPoint(0, 0);
    canvas.Font = Font();
    CalcButtonLayout(canvas, client, offset, FGlyph.size(), FNumGlyphs, Caption(), FMargin, FSpacing, FLayout,
                     FGlyphPos, FTextBounds);

    // Background.
    TColor face = Color();
    // The windowed button shows ColorFocused on hover while up or exclusive; the speed button's
    // face depends only on whether it is pressed or down.
    if (windowed) {
        switch (FState) {
        case bsUp: face = FMouseInControl ? FFocusedColor : Color(); break;
        case bsDisabled: face = Color(); break;
        case bsDown: face = FDownColor; break;
        case bsExclusive: face = FMouseInControl ? FFocusedColor : FDownColor; break;
        }
    } else {
        face = (FState == bsDown || FState == bsExclusive) ? FDownColor : Color();
    }
    // With the parent image, no face is filled; only the windowed button draws the parent's image
    // itself, and the speed button relies on its painting straight onto the widget.
    const bool parentImage = FTransparentMode == tmAlways || (FTransparentMode == tmNotFocused && !FMouseInControl);
    if (parentImage) {
        if (windowed)
            DrawParentImage(this, canvas);
    } else {
        canvas.Brush.Style = bsSolid;
        canvas.Brush.Color = face;
        canvas.FillRect(client);
    }

    // Frame.
    switch (FState) {
    // Hover shows a raised highlight and shadow frame, and a plain button shows a flat frame in
    // ColorBorder; the down states invert highlight and shadow, and the windowed button draws them
    // 1 pixel wide.
    case bsUp:
        if (FMouseInControl)
            Frame3DBorder(canvas, client, FColorHighlight, FColorShadow, frameWidth);
        else
            Frame3DBorder(canvas, client, FBorderColor, FBorderColor, frameWidth);
        break;
    case bsDisabled: Frame3DBorder(canvas, client, FBorderColor, FBorderColor, windowed ? 1 : frameWidth); break;
    case bsDown:
    case bsExclusive: Frame3DBorder(canvas, client, FColorShadow, FColorHighlight, windowed ? 1 : frameWidth); break;
    }

    // Glyph.
    if (!FGlyph.isNull() && FGlyph.width() > 0) {
        // Rows are NumGlyphs 1 to 4 and columns are up, disabled, down, exclusive; with 2 images,
        // disabled uses slice 1 and both down states fall back to slice 0, and with 3 images both
        // down states use slice 2.
        static const int table[4][4] = {{0, 0, 0, 0}, {0, 1, 0, 0}, {0, 1, 2, 2}, {0, 1, 2, 3}};
        const int n = std::clamp(FNumGlyphs, 1, 4);
        int index = table[n - 1][FState == bsUp ? 0 : FState == bsDisabled ? 1 : FState == bsDown ? 2 : 3];
        QImage img = glyphImage(index);
        // The bottom-left pixel of the slice decides which colour is masked out.
        QRgb transparent = img.pixel(0, img.height() - 1);
        // Only a single-image glyph gets a generated disabled look, and its transparent colour is
        // sampled again from the new image.
        if (n == 1 && FState == bsDisabled) {
            img = CreateDisabledBitmap(img, clBlack, clBtnFace, clBtnHighlight, clBtnShadow, true);
            transparent = img.pixel(0, img.height() - 1);
        }
        canvas.painter().drawImage(FGlyphPos, masked(img, transparent));
    }

    // Caption.
    canvas.Brush.Style = bsClear;
    // The windowed caption is one centred line; the speed button's caption wraps at word breaks
    // and is not clipped.
    const unsigned flags = windowed ? (DT_CENTER | DT_VCENTER | DT_SINGLELINE) : (DT_CENTER | DT_WORDBREAK | DT_NOCLIP);
    DrawFlatCaption(canvas, FTextBounds, flags, Caption(), FState != bsDisabled, parentImage ? clNone : face);
}

// ---------------------------------------------------------------------------------------------
// TFlatButton

TFlatHoverClass& TFlatButton::hoverClass()
{
    // One hover tracker per class, shared by every instance; constructors and destructors register
    // and unregister each button with it.
    static TFlatHoverClass h("TFlatButton");
    return h;
}

TFlatButton::TFlatButton(Component* owner, QWidget* parent) : TFlatButtonBase(owner, parent)
{
    // paintEvent covers the whole widget with its off-screen image, so Qt need not erase the
    // background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    SetTabStop(true); // reached by Tab, worked by Space
    hoverClass().addInstance();
}

TFlatButton::~TFlatButton() { hoverClass().removeInstance(this); }

bool TFlatButton::sameClass(const TFlatButtonBase* other) const
{
    return dynamic_cast<const TFlatButton*>(other) != nullptr;
}

void TFlatButton::SetDefault(bool v)
{
    if (v == FDefault)
        return;
    FDefault = v;
    Invalidate();
}

void TFlatButton::fireMyRepaint()
{
    if (Onmyrepaint)
        Onmyrepaint(this);
}

void TFlatButton::PaintTo(Canvas& canvas)
{
    // The 2-pixel frame marks a Default button, but only while it is up and not hovered.
    paintButton(canvas, true, (FState == bsUp && !FMouseInControl && FDefault) ? 2 : 1);
}

void TFlatButton::paintEvent(QPaintEvent*)
{
    // Off-screen first, so that the button never flickers.
    QImage img(std::max(1, width()), std::max(1, height()), QImage::Format_RGB32);
    {
        Canvas c(&img);
        PaintTo(c);
    }
    QPainter p(this);
    p.drawImage(0, 0, img);
    if (hasFocus()) {
        // A dotted frame inside the border marks the button the keys work on; the face colours
        // of a switch do not change with hover, so they cannot show it.
        QPen pen(QColor(qRgb(0, 0, 0)), 1, Qt::DotLine);
        p.setPen(pen);
        // For a 25x25 button the dotted rectangle runs from (2,2) to (22,22), inside the frame.
        p.drawRect(QRect(2, 2, width() - 5, height() - 5));
    }
}

namespace {
bool spaceKey(const QKeyEvent* e)
{
    // Auto-repeat is excluded so that holding Space does not press the button again; Enter is also
    // accepted from the keypad.
    return e->key() == Qt::Key_Space && !e->isAutoRepeat() && e->modifiers() == Qt::NoModifier;
}
bool enterKey(const QKeyEvent* e)
{
    return (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && !e->isAutoRepeat() &&
           (e->modifiers() == Qt::NoModifier || e->modifiers() == Qt::KeypadModifier);
}
bool pressKey(const QKeyEvent* e) { return spaceKey(e) || enterKey(e); }
} // namespace

void TFlatButton::keyPressEvent(QKeyEvent* e)
{
    // Space presses the button until it comes up; Enter presses it at once; other keys go on to
    // the window (Esc of a dialog).
    if (enterKey(e)) {
        if (FGroupIndex != 0)
            SetDown(!FDown);
        Click();
        Repaint();
        return;
    }
    if (!spaceKey(e)) {
        e->ignore();
        return;
    }
    if (!FDown)
        FState = bsDown; // pressed until the key comes up
    Repaint();
}

void TFlatButton::keyReleaseEvent(QKeyEvent* e)
{
    // Only a plain Space release completes the press; Space that went down with a modifier was
    // ignored on press, so its release is ignored too.
    if (!spaceKey(e)) {
        e->ignore();
        return;
    }
    // A switch turns over as under the mouse, so that Space can also switch it on.
    if (FGroupIndex != 0)
        SetDown(!FDown);
    else
        FState = bsUp;
    Click();
    Repaint();
}

void TFlatButton::focusInEvent(QFocusEvent* e)
{
    ControlT::focusInEvent(e);
    if (isEnabled()) {
        // Taking the focus gives the hover look; losing it removes the look through hoverLeave.
        FMouseInControl = true;
        Repaint();
    }
}

void TFlatButton::focusOutEvent(QFocusEvent* e)
{
    ControlT::focusOutEvent(e);
    hoverLeave();
    Invalidate(); // the focus frame goes
}

bool TFlatButton::event(QEvent* e)
{
    // The accelerator registered by setText arrives here; on a disabled button it is consumed
    // without a click.
    if (e->type() == QEvent::Shortcut) {
        if (isEnabled()) {
            if (FGroupIndex != 0)
                SetDown(!FDown);
            Click();
        }
        return true;
    }
    return TFlatButtonBase::event(e);
}

// ---------------------------------------------------------------------------------------------
// TFlatSpeedButton

TFlatHoverClass& TFlatSpeedButton::hoverClass()
{
    static TFlatHoverClass h("TFlatSpeedButton");
    return h;
}

TFlatSpeedButton::TFlatSpeedButton(Component* owner, QWidget* parent) : TFlatButtonBase(owner, parent)
{
    pressOnGrab_ = false;
    FDerivesFocused = false;
    // Reached with Tab, not focused by a click.
    setFocusPolicy(Qt::TabFocus);
    hoverClass().addInstance();
}

TFlatSpeedButton::~TFlatSpeedButton() { hoverClass().removeInstance(this); }

bool TFlatSpeedButton::sameClass(const TFlatButtonBase* other) const
{
    return dynamic_cast<const TFlatSpeedButton*>(other) != nullptr;
}

void TFlatSpeedButton::Setborderwidth(int v)
{
    // For example, -3 becomes 0 and 300 becomes 255.
    v = std::clamp(v, 0, 255);
    if (v == FBorderWidth)
        return;
    FBorderWidth = v;
    Invalidate();
}

void TFlatSpeedButton::PaintTo(Canvas& canvas) { paintButton(canvas, false, FBorderWidth); }

void TFlatSpeedButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    {
        // The canvas wraps the widget's own painter, so with a transparent mode the parent's
        // painting stays visible under the button.
        Canvas c(&p);
        PaintTo(c);
    }
    if (hasFocus()) {
        // A dotted frame marks the button the keys work on.
        p.setPen(QPen(QColor(qRgb(0, 0, 0)), 1, Qt::DotLine));
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRect(2, 2, width() - 5, height() - 5));
    }
}

bool TFlatSpeedButton::event(QEvent* e)
{
    if (e->type() == QEvent::Shortcut) {
        if (isEnabled())
            Click();
        return true;
    }
    // Space and Enter press it while it has the focus.
    if (e->type() == QEvent::KeyPress && pressKey(static_cast<QKeyEvent*>(e))) {
        if (isEnabled())
            Click();
        return true;
    }
    return TFlatButtonBase::event(e);
}

// ---------------------------------------------------------------------------------------------
// Tfbutton

Tfbutton::Tfbutton(Component* owner, QWidget* parent) : TFlatButton(owner, parent)
{
    // With every frame and hover colour equal to the face, the button shows no frame; show_checked
    // keeps them equal to the current face.
    SetBounds(Left(), Top(), 100, 30);
    SetColor(0xC6BDB2);
    SetColors(1, 0xE6B911);
    SetColors(0, 0xC6BDB2);
    SetColors(2, 0xC6BDB2);
    SetColors(3, 0xC6BDB2);
    SetColors(4, 0xC6BDB2);
    // SetDown and ButtonPressed fire Onmyrepaint, so every change of Down recolours the button
    // through show_checked.
    Onmyrepaint = [this](Component* s) { myrepaint(s); };
    show_checked();
}

void Tfbutton::set_enabled(bool b)
{
    fenabled = b;
    SetEnabled(b);
    // Enabling or disabling also removes any strike-out style from the font.
    Font().SetStyle(Font().Style() & ~fontStyleBit(fsStrikeOut));
}

void Tfbutton::show_checked()
{
    // All four frame and hover colours take the current face, ColorDown while down, so hover and
    // frame leave the whole face one colour.
    const TColor c = FDown ? FDownColor : Color();
    FBorderColor = c;
    FFocusedColor = c;
    FColorHighlight = c;
    FColorShadow = c;
    Repaint();
}

void Tfbutton::myrepaint(Component*) { show_checked(); }

void Tfbutton::doclick()
{
    // Outside a group SetDown turns any value into false, so doclick only clicks there.
    SetDown(!FDown);
    Click();
}

void Tfbutton::Click()
{
    // The recolouring happens before the base Click sets the form's ModalResult and fires OnClick.
    show_checked();
    Repaint();
    TFlatButton::Click();
}
