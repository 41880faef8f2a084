/*
 * TNavi builds its twelve TNavButtons lazily, on first show or first Button() call. Captions,
 * hints and fonts are kept in faces_, so changes made before then reach the buttons when they
 * appear. set_orient picks the alignment and the horizontal or vertical faces. layout() guards
 * against re-entry with laying_ and calls SetSize, which splits the strip's length among the
 * visible buttons and moves hidden ones past the end. Clicks reach OnNavClick through BtnClick,
 * while mouse presses and the arrow keys move FocusedButton and repaint the old and new button.
 */
#include "k_navigator.h"

#include <QKeyEvent>

using namespace qx;

namespace {

// Names of the twelve bits of VisibleButtons in bit order, for the published set property.
const QStringList kNavIdents{"nbFirst", "nbPrior", "nbNext",   "nbLast",    "nbInsert",       "nbDelete",
                             "nbEdit",  "nbPost",  "nbCancel", "nbRefresh", "nbApplyUpdates", "nbCancelUpdates"};

// Glyph character code and hint of one button in one orientation.
struct NavFace {
    int code;
    const char* hint;
};
// Wingdings character codes and hints of buttons 0 to 6.
const NavFace kHorizontal[7] = {{0xE7, "screen left"},  {0xDF, "div left"},    {0xE0, "div right"},
                                {0xE8, "screen right"}, {0xEF, "zoom div in"}, {0xF0, "zoom div out"},
                                {0xF3, "autoscale"}};
// Same button indexes as kHorizontal, with glyphs for a vertical strip.
const NavFace kVertical[7] = {{0xE9, "screen up"},   {0xE1, "div up"},       {0xE2, "div down"}, {0xEA, "screen down"},
                              {0xF1, "zoom div in"}, {0xF2, "zoom div out"}, {0xF4, "autoscale"}};

} // namespace

// The button class publishes nothing beyond what TSpeedButton has.
QX_CLASS_IMPL(TNavButton, TSpeedButton, [](PropRegistrar<TNavButton>&) {})

QX_CLASS_IMPL(TNavi, TPanel, [](PropRegistrar<TNavi>& r) {
    // These inherited panel properties are not published for the navigator.
    r.hide("Caption");
    r.hide("Alignment");
    r.hide("AutoSize");
    r.hide("BevelInner");
    r.hide("BevelOuter");
    r.hide("BevelWidth");
    r.hide("BorderWidth");
    r.boolean("waagerecht", &TNavi::waagerecht, &TNavi::set_orient, true);
    // The stored default 118 has bits 1, 2, 4, 5 and 6 set, that is nbPrior, nbNext, nbInsert,
    // nbDelete and nbEdit.
    r.set("VisibleButtons", "TButtonSet", kNavIdents, &TNavi::VisibleButtons, &TNavi::SetVisible, 118);
    r.boolean("Flat", &TNavi::Flat, &TNavi::SetFlat, false);
    r.boolean("ShowHint", &TNavi::ShowHint, &TNavi::SetShowHint, true);
    r.event("OnClick", &TNavi::OnNavClick);
    r.event("BeforeAction", &TNavi::BeforeAction);
})

TNavi::TNavi(Component* owner, QWidget* parent) : TPanel(owner, parent)
{
    // With laying_ set, resizes made during construction skip layout(); set_orient at the end does
    // the first real layout.
    laying_ = true;
    // Taken before SetShowHint(true) below, so make_buttons later sees the setting from before
    // that call.
    firstShowHint_ = ShowHint();
    SetBounds(Left(), Top(), 250, 18);
    SetBevelOuter(bvNone);
    SetBevelInner(bvNone);
    Margins().SetBounds(1, 1, 1, 0);
    SetAlignWithMargins(true);
    setFocusPolicy(Qt::NoFocus);
    laying_ = false;
    // Horizontal by default: aligned right, faces from kHorizontal, then laid out.
    set_orient(true);
    SetShowHint(true);
}

// Asking for any button builds all twelve; an index outside 0..11 still builds them and gives
// nullptr.
TNavButton* TNavi::Button(int i)
{
    make_buttons();
    return i >= 0 && i < 12 ? buttons_[i] : nullptr;
}

void TNavi::make_buttons()
{
    // buttons_[11] is filled last, so once it is set every button exists.
    if (buttons_[11])
        return;
    // The buttons take the hint setting the navigator had when it was made.
    const bool show = ShowHint(), parentShow = ParentShowHint();
    if (show != firstShowHint_)
        SetShowHint(firstShowHint_);
    for (int i = 0; i < 12; ++i) {
        auto* b = new TNavButton(this, this);
        b->Index = TNavigateBtn(i);
        b->SetFlat(FFlat);
        b->SetVisible((FVisibleButtons >> i) & 1);
        // Provisional 5 x 5 bounds; the layout() call after the loop places the buttons.
        b->SetBounds(5 * i, 0, 5, 5);
        // Starts disabled; SetSize enables every button, and the check after layout() disables
        // them again when needed.
        b->SetEnabled(false);
        // Each handler captures its own index i, so every button reports itself.
        b->OnClick = [this, i](Component*) { BtnClick(i); };
        b->OnMouseDown = [this, i](Component*, TMouseButton, int, int, int) { buttonPressed(i); };
        const Face& face = faces_[i];
        TFont f = b->Font();
        // Wingdings at 10 points shows the glyph captions; a face given its own font by
        // set_caption replaces it.
        f.SetName("Wingdings");
        f.SetSize(10);
        if (face.ownFont) {
            f.SetName(face.fontName);
            f.SetSize(face.size);
            f.SetStyle(face.style);
        }
        b->SetFont(f); // applies it
        if (face.ownFont)
            b->FontChanged();
        // Buttons 0 to 5 repeat while held: first repeat after 400 ms, then every 100 ms.
        if (i <= 5) {
            b->setAutoRepeat(true);
            b->setAutoRepeatDelay(400);
            b->setAutoRepeatInterval(100);
        }
        b->SetCaption(face.caption);
        b->SetHint(face.hint);
        buttons_[i] = b;
    }
    // Puts the current hint setting back, and ParentShowHint too when it was on before.
    if (show != firstShowHint_) {
        SetShowHint(show);
        if (parentShow)
            SetParentShowHint(true);
    }
    // Laid out as the navigator is; enabled as its last layout or enabling left them.
    const bool enabled = buttonsEnabled_;
    layout();
    if (!enabled) {
        buttonsEnabled_ = false;
        for (TNavButton* b : buttons_)
            b->SetEnabled(false);
    }
}

void TNavi::showEvent(QShowEvent* e)
{
    make_buttons();
    TPanel::showEvent(e);
}

// No range check: callers pass 0..11. The face is stored for later buttons and applied at once to
// an existing one.
void TNavi::set_face(int index, const QString& caption, const QString& hint)
{
    faces_[index].caption = caption;
    faces_[index].hint = hint;
    if (TNavButton* b = buttons_[index]) {
        b->SetCaption(caption);
        b->SetHint(hint);
    }
}

// Horizontal aligns right, vertical aligns top. Only the dimension across the strip is applied;
// the length is left to the alignment.
void TNavi::set_orient(bool value)
{
    fwaagerecht = value;
    SetAlign(value ? alRight : alTop);
    int W = Width(), H = Height();
    SetSize(W, H);
    if (value)
        SetHeight(H);
    else
        SetWidth(W);
    // Buttons 0 to 6 take the table for the orientation, 7 to 9 get fixed glyphs with no hint, and
    // 10 and 11 keep their faces.
    const NavFace* faces = value ? kHorizontal : kVertical;
    for (int i = 0; i < 7; ++i)
        set_face(i, QString(QChar(faces[i].code)), QString::fromLatin1(faces[i].hint));
    const int spare[3] = {'L', 0xFD, 'J'};
    for (int i = 7; i < 10; ++i)
        set_face(i, QString(QChar(spare[i - 7])), QString());
    layout();
}

// Only the low twelve bits are kept; for example, 0x1003 becomes 0x003.
void TNavi::SetVisible(TButtonSet value)
{
    FVisibleButtons = value & 0xFFF;
    for (int i = 0; i < 12; ++i)
        if (buttons_[i])
            buttons_[i]->SetVisible((FVisibleButtons >> i) & 1);
    layout();
    Invalidate();
}

// Buttons made later take FFlat in make_buttons.
void TNavi::SetFlat(bool value)
{
    if (value == FFlat)
        return;
    FFlat = value;
    for (TNavButton* b : buttons_)
        if (b)
            b->SetFlat(value);
}

void TNavi::set_hint(int index, const QString& text)
{
    if (index >= 0 && index < 12)
        set_face(index, faces_[index].caption, text);
}

// Marked ownFont so a button made later gets this font as well as the caption.
void TNavi::set_caption(int index, const QString& text, const QString& fontName, int size, int style)
{
    if (index < 0 || index >= 12)
        return;
    Face& face = faces_[index];
    face.ownFont = true;
    face.fontName = fontName;
    face.size = size;
    face.style = style;
    face.caption = text;
    TNavButton* b = buttons_[index];
    if (!b)
        return;
    TFont f = b->Font();
    f.SetName(fontName);
    f.SetSize(size);
    f.SetStyle(style);
    b->SetFont(f);
    b->FontChanged();
    b->SetCaption(text);
}

// At design time a click reports nothing.
void TNavi::BtnClick(int index)
{
    if (ComponentState() & csDesigning)
        return;
    if (OnNavClick)
        OnNavClick(this, TNavigateBtn(index));
}

// k counts the visible buttons, at least 1. With ten visible horizontally and MinBtnSize 5 x 5, W
// becomes at least 50 and H at least 5.
void TNavi::minSize(int& W, int& H) const
{
    int k = 0;
    for (int i = 0; i < 12; ++i)
        k += (FVisibleButtons >> i) & 1;
    k = std::max(k, 1);
    if (fwaagerecht) {
        W = std::max(W, MinBtnSize.x() * k);
        H = std::max(H, MinBtnSize.y());
    } else {
        W = std::max(W, MinBtnSize.x());
        H = std::max(H, MinBtnSize.y() * k);
    }
}

void TNavi::SetSize(int& W, int& H)
{
    // While loading nothing happens, not even the button size; Loaded lays out afterwards.
    if (Loading())
        return;
    buttonsEnabled_ = true;
    for (TNavButton* b : buttons_)
        if (b)
            b->SetEnabled(true);
    minSize(W, H);
    int k = 0;
    for (int i = 0; i < 12; ++i)
        k += (FVisibleButtons >> i) & 1;
    k = std::max(k, 1); // no visible button: divide by 1
    const bool aligned = Align() != alNone;
    int& len = fwaagerecht ? W : H;
    // Only the size along the strip is updated; the other one keeps its value.
    int& size = fwaagerecht ? ButtonWidth : Buttonheight;
    size = len / k;
    // Unaligned, the length shrinks to whole buttons: W 253 with k 10 becomes 250.
    if (!aligned)
        len = k * size;
    const int rest = len - k * size;
    // Spreads the leftover pixels evenly. With W 253 and k 10: size 25, rest 3, acc starts at 5,
    // and the 2nd, 6th and 9th visible buttons get 26 pixels, adding up to 253.
    int acc = k / 2;
    int pos = 0;
    for (int i = 0; i < 12; ++i) {
        TNavButton* b = buttons_[i];
        if (!((FVisibleButtons >> i) & 1)) {
            if (!b)
                continue;
            // Hidden buttons keep their size but move just past the far edge.
            if (fwaagerecht)
                b->SetBounds(W + 1, 0, b->Width(), b->Height());
            else
                b->SetBounds(0, H + 1, b->Width(), b->Height());
            continue;
        }
        int s = size;
        acc -= rest;
        if (acc < 0) {
            ++s;
            acc += k;
        }
        // Across the strip each button takes the full height or width.
        if (b && fwaagerecht)
            b->SetBounds(pos, 0, s, H);
        else if (b)
            b->SetBounds(0, pos, W, s);
        pos += s;
    }
}

void TNavi::layout()
{
    if (laying_)
        return;
    // SetBounds below triggers Resized, which calls layout() again; laying_ makes that nested call
    // return at once.
    laying_ = true;
    int W = Width(), H = Height();
    SetSize(W, H);
    // Bounds change only when SetSize raised them to the minimum or cut them to whole buttons.
    if (W != Width() || H != Height())
        SetBounds(Left(), Top(), W, H);
    laying_ = false;
}

void TNavi::Resized()
{
    TPanel::Resized();
    layout();
}

void TNavi::Loaded()
{
    TPanel::Loaded();
    layout();
}

void TNavi::EnabledChanged()
{
    // Not applied while loading; buttonsEnabled_ keeps the state for buttons made later.
    if (!Loading()) {
        buttonsEnabled_ = Enabled();
        for (TNavButton* b : buttons_)
            if (b)
                b->SetEnabled(Enabled());
    }
    TPanel::EnabledChanged();
}

void TNavi::buttonPressed(int index)
{
    const TNavigateBtn old = FocusedButton;
    FocusedButton = TNavigateBtn(index);
    // Takes focus when it can, and the focus-in handler repaints the focused button; with focus
    // already held, only the old and new buttons are repainted.
    if (!hasFocus() && CanFocus())
        SetFocus();
    else if (hasFocus() && old != FocusedButton) {
        buttons_[old]->Invalidate();
        buttons_[index]->Invalidate();
    }
}

void TNavi::keyPressEvent(QKeyEvent* e)
{
    const TNavigateBtn old = FocusedButton;
    switch (e->key()) {
    case Qt::Key_Space:
        // Space clicks the focused button only when it exists and is enabled.
        if (buttons_[FocusedButton] && buttons_[FocusedButton]->Enabled())
            buttons_[FocusedButton]->click();
        return;
    case Qt::Key_Left: {
        int i = int(FocusedButton);
        // Steps left past hidden buttons and stops at 0, even if button 0 is hidden. With button 2
        // hidden, moving from 3 lands on 1.
        do
            --i;
        while (i > 0 && !((FVisibleButtons >> i) & 1));
        FocusedButton = TNavigateBtn(std::max(i, 0));
        break;
    }
    case Qt::Key_Right: {
        int i = int(FocusedButton);
        // Steps right past hidden buttons and stops at 11.
        do
            ++i;
        while (i < 11 && !((FVisibleButtons >> i) & 1));
        FocusedButton = TNavigateBtn(std::min(i, 11));
        break;
    }
    default: TPanel::keyPressEvent(e); return;
    }
    // Null checks are needed because keys can arrive before the buttons exist.
    if (buttons_[old])
        buttons_[old]->Invalidate();
    if (buttons_[FocusedButton])
        buttons_[FocusedButton]->Invalidate();
}

void TNavi::focusInEvent(QFocusEvent* e)
{
    TPanel::focusInEvent(e);
    // Repaints so the focused button shows the change of focus.
    if (buttons_[FocusedButton])
        buttons_[FocusedButton]->Invalidate();
}

void TNavi::focusOutEvent(QFocusEvent* e)
{
    TPanel::focusOutEvent(e);
    if (buttons_[FocusedButton])
        buttons_[FocusedButton]->Invalidate();
}
