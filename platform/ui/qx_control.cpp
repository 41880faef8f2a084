#include "qx_control.h"

#include "qx_accessible.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QHash>
#include <QLabel>
#include <QPalette>
#include <QRadioButton>
#include <QSet>
#include <algorithm>

namespace qx {

namespace {
long long designCounter = 0; // the order in which panes were placed by design order
}

// ---------------------------------------------------------------------------------------------
// TMargins / TPadding

QX_CLASS_IMPL(TMargins, Persistent, [](PropRegistrar<TMargins>& r) {
    r.integer("Left", &TMargins::Left, &TMargins::SetLeft, 3);
    r.integer("Top", &TMargins::Top, &TMargins::SetTop, 3);
    r.integer("Right", &TMargins::Right, &TMargins::SetRight, 3);
    r.integer("Bottom", &TMargins::Bottom, &TMargins::SetBottom, 3);
})

QX_CLASS_IMPL(TPadding, TMargins, [](PropRegistrar<TPadding>& r) {
    r.integer("Left", &TPadding::Left, &TPadding::SetLeft, 0);
    r.integer("Top", &TPadding::Top, &TPadding::SetTop, 0);
    r.integer("Right", &TPadding::Right, &TPadding::SetRight, 0);
    r.integer("Bottom", &TPadding::Bottom, &TPadding::SetBottom, 0);
})

void TMargins::set(int& f, int v)
{
    if (f != v) {
        f = v;
        if (OnChange)
            OnChange();
    }
}

void TMargins::SetBounds(int l, int t, int r, int b)
{
    if (l == l_ && t == t_ && r == r_ && b == b_)
        return;
    l_ = l;
    t_ = t;
    r_ = r;
    b_ = b;
    if (OnChange)
        OnChange();
}

void TMargins::Assign(const Persistent& src)
{
    if (auto m = dynamic_cast<const TMargins*>(&src))
        SetBounds(m->l_, m->t_, m->r_, m->b_);
}

// ---------------------------------------------------------------------------------------------
// Control: published properties

namespace {
const QStringList kAlignIdents{"alNone", "alTop", "alBottom", "alLeft", "alRight", "alClient", "alCustom"};
const QStringList kAnchorIdents{"akLeft", "akTop", "akRight", "akBottom"};
} // namespace

QX_CLASS_IMPL(Control, Component, [](PropRegistrar<Control>& r) {
    r.integer("Left", &Control::Left, &Control::SetLeft);
    r.integer("Top", &Control::Top, &Control::SetTop);
    r.integer("Width", &Control::Width, &Control::SetWidth);
    r.integer("Height", &Control::Height, &Control::SetHeight);
    r.enumeration("Align", "TAlign", kAlignIdents, &Control::Align, &Control::SetAlign, alNone);
    r.boolean("AlignWithMargins", &Control::AlignWithMargins, &Control::SetAlignWithMargins, false);
    r.set("Anchors", "TAnchors", kAnchorIdents, &Control::Anchors, &Control::SetAnchors, 3);
    r.string("Caption", &Control::Caption, &Control::SetCaption, "TCaption");
    r.colour("Color", &Control::Color, &Control::SetColor, clBtnFace);
    r.boolean("Enabled", &Control::Enabled, &Control::SetEnabled, true);
    r.object("Font", "TFont", [](const Control& c) { return const_cast<TFont*>(&c.Font()); });
    r.string("Hint", &Control::Hint, &Control::SetHint);
    r.object("Margins", "TMargins", [](const Control& c) { return const_cast<TMargins*>(&c.Margins()); });
    r.object("Padding", "TPadding", [](const Control& c) { return const_cast<TPadding*>(&c.Padding()); });
    r.boolean("ParentColor", &Control::ParentColor, &Control::SetParentColor, false);
    r.boolean("ParentFont", &Control::ParentFont, &Control::SetParentFont, true);
    r.boolean("ParentShowHint", &Control::ParentShowHint, &Control::SetParentShowHint, true);
    r.boolean("ShowHint", &Control::ShowHint, &Control::SetShowHint);
    r.integer("TabOrder", &Control::TabOrder, &Control::SetTabOrder, -1);
    r.boolean("TabStop", &Control::TabStop, &Control::SetTabStop, false);
    r.boolean("Visible", &Control::Visible, &Control::SetVisible, true);
    r.event("OnClick", &Control::OnClick);
    r.event("OnDblClick", &Control::OnDblClick);
    r.event("OnEnter", &Control::OnEnter);
    r.event("OnExit", &Control::OnExit);
    r.event("OnMouseDown", &Control::OnMouseDown);
    r.event("OnMouseMove", &Control::OnMouseMove);
    r.event("OnMouseUp", &Control::OnMouseUp);
    r.event("OnResize", &Control::OnResize);
})

QX_CLASS_IMPL(TWinControl, Control, [](PropRegistrar<TWinControl>&) {})

namespace {
// The control of each widget (a dynamic property lookup by name costs far more, and the
// layout asks for every child on every pass). User-interface thread only.
QHash<const QWidget*, Control*>& controls()
{
    static QHash<const QWidget*, Control*> map;
    return map;
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Construction

Control::Control(Component* owner, QWidget* self, QWidget* parent) : Component(owner), w_(self)
{
    installAccessibility();
    controls().insert(w_, this);
    Control* pc = parent ? fromWidget(parent) : nullptr;
    if (pc) {
        font_ = pc->font_;
        showHint_ = pc->showHint_;
    }
    font_.OnChange = [this] {
        if (!inheriting_)
            parentFont_ = false;
        FontChanged();
    };
    margins_.OnChange = [this] {
        if (alignWithMargins_)
            requestParentRealign();
    };
    padding_.OnChange = [this] { Realign(); };
    applyFont();
    if (parent && !w_->isWindow() && parent->isVisible())
        w_->setVisible(true);
}

Control::~Control()
{
    BeforeDestruction(); // marks destroying: the layout leaves this control out
    font_.OnChange = nullptr;
    margins_.OnChange = nullptr;
    padding_.OnChange = nullptr;
    controls().remove(w_);
    // Nothing is laid out again while the whole window goes.
    if (align_ != alNone && !(ParentControl() && ParentControl()->Destroying()) && !windowDestroying())
        requestParentRealign();
}

Control* Control::fromWidget(QWidget* w) { return w ? controls().value(w, nullptr) : nullptr; }

Control* Control::ParentControl() const { return w_->isWindow() ? nullptr : fromWidget(w_->parentWidget()); }

QWidget* Control::ParentWidget() const { return w_->isWindow() ? nullptr : w_->parentWidget(); }

void Control::SetParent(QWidget* parent)
{
    QWidget* old = ParentWidget();
    if (old == parent)
        return;
    const QRect g = w_->geometry();
    w_->setParent(parent);
    w_->setGeometry(g);
    if (parent && visible_)
        w_->setVisible(true);
    parentChanged();
    if (old)
        realignWidget(old);
    requestParentRealign();
}

void Control::parentChanged()
{
    Control* pc = ParentControl();
    if (!pc)
        return;
    if (parentFont_) {
        inheriting_ = true;
        font_ = pc->font_;
        inheriting_ = false;
    }
    if (parentColor_) {
        color_ = pc->color_;
        ColorChanged();
    }
    if (parentShowHint_)
        SetShowHint(pc->showHint_), parentShowHint_ = true;
}

// ---------------------------------------------------------------------------------------------
// Bounds

int Control::Left() const { return w_->isWindow() ? w_->pos().x() : w_->x(); }
int Control::Top() const { return w_->isWindow() ? w_->pos().y() : w_->y(); }
int Control::Width() const { return w_->width(); }
int Control::Height() const { return w_->height(); }
void Control::SetLeft(int v)
{
    positioned_ = true;
    SetBounds(v, Top(), Width(), Height());
}
void Control::SetTop(int v)
{
    positioned_ = true;
    SetBounds(Left(), v, Width(), Height());
}
void Control::SetWidth(int v) { SetBounds(Left(), Top(), v, Height()); }
void Control::SetHeight(int v) { SetBounds(Left(), Top(), Width(), v); }

void Control::SetBounds(int l, int t, int w, int h)
{
    w = std::max(0, w);
    h = std::max(0, h);
    if (l != Left() || t != Top())
        positioned_ = true;
    explicitW_ = w;
    explicitH_ = h;
    const QRect old(Left(), Top(), Width(), Height());
    if (old == QRect(l, t, w, h))
        return;
    settingGeometry_ = true;
    if (w_->isWindow()) {
        w_->move(l, t);
        w_->resize(w, h);
    } else {
        w_->setGeometry(l, t, w, h);
    }
    settingGeometry_ = false;
    if (old.size() != QSize(w, h)) {
        Realign();
        sizeChanged();
    }
    Control* pc = ParentControl();
    if (align_ != alNone || (pc && pc->autoSize_)) {
        if (pc)
            pc->Realign(this);
        else if (ParentWidget())
            realignWidget(ParentWidget(), this);
    }
}

TRect Control::BoundsRect() const { return Bounds(Left(), Top(), Width(), Height()); }

int Control::ClientWidth() const { return w_->width(); }
int Control::ClientHeight() const { return w_->height(); }
void Control::SetClientWidth(int v) { SetWidth(v); }
void Control::SetClientHeight(int v) { SetHeight(v); }

TRect Control::ClientRect() const { return Rect(0, 0, w_->width(), w_->height()); }

void Control::setGeometryFromAlign(const QRect& r)
{
    if (w_->geometry() == r)
        return;
    const bool sized = w_->size() != r.size();
    settingGeometry_ = true;
    w_->setGeometry(r);
    settingGeometry_ = false;
    if (sized) {
        Realign();
        sizeChanged();
    }
}

bool Control::windowDestroying() const
{
    // The window (or frame) that owns the control is going: it frees its controls one by one.
    for (const Component* o = Owner(); o; o = o->Owner())
        if (o->Destroying())
            return true;
    const Control* top = fromWidget(w_->window());
    return top && top != this && top->Destroying();
}

void Control::sizeChanged()
{
    if (Destroying() || windowDestroying())
        return;
    // The resize handlers run once per new size, whether our layout or the window system
    // reports it (Qt repeats a hidden widget's resize when it is shown).
    if (w_->size() == toldSize_)
        return;
    toldSize_ = w_->size();
    Resized();
    if (OnResize)
        OnResize(this);
}

// ---------------------------------------------------------------------------------------------
// State properties

bool Control::Enabled() const { return !w_->testAttribute(Qt::WA_ForceDisabled); }

void Control::SetEnabled(bool e)
{
    if (Enabled() == e)
        return;
    w_->setEnabled(e);
    // EnabledChanged follows from the Qt change event.
}

void Control::SetVisible(bool v)
{
    if (visible_ == v && w_->isHidden() == !v)
        return;
    const bool changed = visible_ != v;
    visible_ = v;
    if (w_->isWindow() || !ParentWidget() || ParentWidget()->isVisible() || !v)
        w_->setVisible(v);
    else
        w_->setVisible(v); // shown with its parent
    // A pane placed by design order comes back to its place among the others.
    if (changed && align_ != alNone)
        requestParentRealign(!(keyed_ && !positioned_));
    if (changed) {
        Control* pc = ParentControl();
        if (pc && pc->autoSize_)
            pc->Realign();
    }
}

void Control::SetCaption(const QString& c)
{
    if (caption_ == c)
        return;
    caption_ = c;
    w_->setAccessibleName(plainCaption(c));
    CaptionChanged();
}

void Control::SetColor(TColor c)
{
    parentColor_ = false;
    if (color_ == c)
        return;
    color_ = c;
    ColorChanged();
}

void Control::SetParentColor(bool b)
{
    if (parentColor_ == b)
        return;
    parentColor_ = b;
    if (b && ParentControl()) {
        color_ = ParentControl()->color_;
        ColorChanged();
    }
}

void Control::ColorChanged()
{
    applyColor();
    Invalidate();
    for (QObject* o : w_->children())
        if (Control* c = fromWidget(qobject_cast<QWidget*>(o)))
            if (c->parentColor_ && c->color_ != color_) {
                c->color_ = color_;
                c->ColorChanged();
            }
}

namespace {
// The widget's own palette already holds c in these roles for every group (setting it again
// would change nothing, at the cost of resolving the palette against its parents).
// With `disabled` given, the disabled group holds that colour instead.
bool paletteHolds(const QWidget* w, std::initializer_list<QPalette::ColorRole> roles, const QColor& c,
                  const QColor* disabled = nullptr)
{
    if (!w->testAttribute(Qt::WA_SetPalette))
        return false;
    const QPalette& p = w->palette();
    const QBrush b(c);
    const QBrush d(disabled ? *disabled : c);
    for (QPalette::ColorRole r : roles)
        for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
            if (!p.isBrushSet(g, r) || p.brush(g, r) != (g == QPalette::Disabled ? d : b))
                return false;
    return true;
}
} // namespace

void Control::applyColor()
{
    if (!applyColorToPalette)
        return;
    const QColor q = toQColor(color_);
    if (paletteHolds(w_, {QPalette::Window, QPalette::Base, QPalette::Button}, q))
        return;
    QPalette pal = w_->palette();
    pal.setColor(QPalette::Window, q);
    pal.setColor(QPalette::Base, q);
    pal.setColor(QPalette::Button, q);
    w_->setPalette(pal);
    applyFont(); // the grey of a disabled text follows the background
}

void Control::SetParentFont(bool b)
{
    parentFont_ = b;
    if (b && ParentControl()) {
        inheriting_ = true;
        font_ = ParentControl()->font_;
        inheriting_ = false;
    }
}

void Control::FontChanged()
{
    applyFont();
    Invalidate();
    for (QObject* o : w_->children())
        if (Control* c = fromWidget(qobject_cast<QWidget*>(o)))
            if (c->parentFont_ && !(c->font_ == font_)) {
                c->inheriting_ = true;
                c->font_ = font_;
                c->inheriting_ = false;
            }
}

void Control::applyFont()
{
    // Setting the font or the text colour the widget already has set changes nothing.
    const QFont qf = font_.toQFont();
    if (!w_->testAttribute(Qt::WA_SetFont) || !(w_->font() == qf) || w_->font().resolveMask() != qf.resolveMask())
        w_->setFont(qf);
    // A disabled control shows its text grey whatever its font's colour, so that it reads as
    // locked (menus and panels during a run); a grey that still reads on its background.
    const QColor fc = toQColor(font_.Color());
    QColor gray = toQColor(clGrayText);
    QColor bg = toQColor(color_); // or the button face the style draws, where that is darker
    QColor face = w_->palette().color(QPalette::Active, QPalette::Button);
    // The style's bevel of a push button runs darker than the face; the text of a radio button
    // or check box lies beside its mark, on the control's own background.
    if (qobject_cast<QAbstractButton*>(w_) && !qobject_cast<QRadioButton*>(w_) && !qobject_cast<QCheckBox*>(w_))
        face = face.darker(125);
    if (contrastRatio(gray, face) < contrastRatio(gray, bg))
        bg = face;
    if (contrastRatio(gray, bg) < 5.0) // a margin for shades close to the background
        gray = readableOn(bg, true);
    if (paletteHolds(w_, {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}, fc, &gray))
        return;
    QPalette pal = w_->palette();
    for (QPalette::ColorRole r : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        pal.setColor(QPalette::Active, r, fc);
        pal.setColor(QPalette::Inactive, r, fc);
        pal.setColor(QPalette::Disabled, r, gray);
    }
    w_->setPalette(pal);
}

void Control::SetHint(const QString& h)
{
    hint_ = h;
    w_->setToolTip(showHint_ ? h : QString());
    w_->setAccessibleDescription(h);
}

void Control::SetShowHint(bool b)
{
    showHint_ = b;
    parentShowHint_ = false;
    w_->setToolTip(b ? hint_ : QString());
}

void Control::SetParentShowHint(bool b)
{
    parentShowHint_ = b;
    if (b && ParentControl()) {
        SetShowHint(ParentControl()->showHint_);
        parentShowHint_ = true;
    }
}

bool Control::TabStop() const { return (w_->focusPolicy() & Qt::TabFocus) != 0; }

void Control::SetTabStop(bool b)
{
    if (b)
        w_->setFocusPolicy(Qt::StrongFocus);
    else
        w_->setFocusPolicy((w_->focusPolicy() & Qt::ClickFocus) ? Qt::ClickFocus : Qt::NoFocus);
}

void Control::SetAutoSize(bool b)
{
    if (autoSize_ == b)
        return;
    autoSize_ = b;
    if (b)
        Realign();
}

void Control::SetBorderWidth(int b)
{
    if (borderWidth_ == b)
        return;
    borderWidth_ = std::max(0, b);
    Realign();
    Invalidate();
}

void Control::Invalidate() { w_->update(); }

void Control::Repaint() { w_->repaint(); }

void Control::BringToFront()
{
    w_->raise();
    requestParentRealign();
}

void Control::SendToBack()
{
    w_->lower();
    requestParentRealign();
}

bool Control::Focused() const { return w_->hasFocus(); }

void Control::SetFocus() { w_->setFocus(Qt::OtherFocusReason); }

bool Control::CanFocus() const { return w_->isEnabled() && w_->isVisible() && w_->focusPolicy() != Qt::NoFocus; }

void Control::Click()
{
    if (OnClick)
        OnClick(this);
}

void Control::DblClick()
{
    if (OnDblClick)
        OnDblClick(this);
}

// ---------------------------------------------------------------------------------------------
// Align layout

void Control::SetAlign(TAlign a)
{
    if (align_ == a)
        return;
    const TAlign old = align_;
    bool design = placing_;
    if (!positioned_ && !keyed_ && a >= alTop && a <= alRight) {
        // No design position: the pane takes its place among the panes of the alignment by the
        // order in which they were built, in reading order (below the top ones, right of the
        // left ones, and so on), also when panes are hidden and shown again later. Later
        // changes of its alignment put it at the edge, as they put a pane with a position.
        keyed_ = true;
        designKey_ = ++designCounter;
        design = true;
    }
    align_ = a;
    AlignChanged();
    QWidget* pw = ParentWidget();
    if (pw && !fromWidget(pw)) {
        // A plain Qt parent: lay out on its resize.
        if (!pw->findChild<QObject*>(QStringLiteral("qx_align_filter"), Qt::FindDirectChildrenOnly)) {
            struct Filter : QObject {
                explicit Filter(QWidget* p) : QObject(p) { setObjectName(QStringLiteral("qx_align_filter")); }
                bool eventFilter(QObject* o, QEvent* e) override
                {
                    if (e->type() == QEvent::Resize)
                        Control::realignWidget(static_cast<QWidget*>(o));
                    return false;
                }
            };
            pw->installEventFilter(new Filter(pw));
        }
    }
    // Aligned anew by the window's code: from now on its position counts, as for any pane
    // that code places.
    if (!design && a != alNone && old != alNone)
        positioned_ = true;
    if (old != alNone || a != alNone)
        requestParentRealign(!design);
}

void Control::PlaceInward(TAlign a)
{
    // The inner end: after the top and left panes there are, before the bottom and right ones.
    positioned_ = false;
    keyed_ = true;
    designKey_ = (a == alBottom || a == alRight) ? -(++designCounter) : ++designCounter;
    if (align_ == a) {
        requestParentRealign(false);
        return;
    }
    placing_ = true;
    SetAlign(a);
    placing_ = false;
}

void Control::SetAlignWithMargins(bool b)
{
    if (alignWithMargins_ == b)
        return;
    alignWithMargins_ = b;
    requestParentRealign();
}

void Control::EnableAlign()
{
    if (alignDisabled_ > 0 && --alignDisabled_ == 0)
        Realign();
}

void Control::requestParentRealign(bool asTrigger)
{
    Control* trigger = asTrigger ? this : nullptr;
    if (Control* pc = ParentControl())
        pc->Realign(trigger);
    else if (QWidget* pw = ParentWidget())
        realignWidget(pw, trigger);
}

struct AlignEngine {
    static bool byOrder(const Control* c) { return c->keyed_ && !c->positioned_; }
    // The order among controls of one alignment: panes placed by design order keep it; panes
    // with a position are ordered by it, the control that caused the layout first, then each
    // other control before the first one it precedes by position.
    static bool insertBefore(const Control* c1, const Control* c2, TAlign a)
    {
        if (byOrder(c1) && byOrder(c2))
            return (a == alTop || a == alLeft) ? c1->designKey_ < c2->designKey_ : c1->designKey_ > c2->designKey_;
        switch (a) {
        case alTop: return c1->Top() < c2->Top();
        case alBottom: return c1->Top() + c1->Height() >= c2->Top() + c2->Height();
        case alLeft: return c1->Left() < c2->Left();
        case alRight: return c1->Left() + c1->Width() >= c2->Left() + c2->Width();
        default: return false;
        }
    }

    static std::vector<Control*> children(QWidget* parent)
    {
        std::vector<Control*> out;
        for (QObject* o : parent->children()) {
            auto* cw = qobject_cast<QWidget*>(o);
            if (!cw || cw->isWindow())
                continue;
            Control* c = Control::fromWidget(cw);
            if (c && !c->Destroying())
                out.push_back(c);
        }
        return out;
    }

    static void align(QWidget* parent, QRect r, Control* trigger)
    {
        const std::vector<Control*> kids = children(parent);
        for (TAlign a : {alTop, alBottom, alLeft, alRight, alClient}) {
            std::vector<Control*> list;
            // The pane that caused the layout goes first (it was just put there).
            Control* first = trigger;
            if (first && first->align_ == a && first->visible_ &&
                std::find(kids.begin(), kids.end(), first) != kids.end())
                list.push_back(first);
            for (Control* c : kids) {
                if (c->align_ != a || !c->visible_ || c == first)
                    continue;
                size_t j = 0;
                while (j < list.size() && !insertBefore(c, list[j], a))
                    ++j;
                list.insert(list.begin() + long(j), c);
            }
            std::stable_partition(list.begin(), list.end(), [](const Control* c) { return c->alignedFirst_; });
            for (Control* c : list) {
                int ml = 0, mt = 0, mr = 0, mb = 0;
                if (c->alignWithMargins_) {
                    ml = c->margins_.Left();
                    mt = c->margins_.Top();
                    mr = c->margins_.Right();
                    mb = c->margins_.Bottom();
                }
                const int w = c->Width(), h = c->Height();
                QRect g;
                switch (a) {
                case alTop:
                    g = QRect(r.left() + ml, r.top() + mt, std::max(0, r.width() - ml - mr), h);
                    r.setTop(r.top() + h + mt + mb);
                    break;
                case alBottom:
                    g = QRect(r.left() + ml, r.top() + r.height() - h - mb, std::max(0, r.width() - ml - mr), h);
                    r.setHeight(std::max(0, r.height() - h - mt - mb));
                    break;
                case alLeft:
                    g = QRect(r.left() + ml, r.top() + mt, w, std::max(0, r.height() - mt - mb));
                    r.setLeft(r.left() + w + ml + mr);
                    break;
                case alRight:
                    g = QRect(r.left() + r.width() - w - mr, r.top() + mt, w, std::max(0, r.height() - mt - mb));
                    r.setWidth(std::max(0, r.width() - w - ml - mr));
                    break;
                case alClient:
                    g = QRect(r.left() + ml, r.top() + mt, std::max(0, r.width() - ml - mr),
                              std::max(0, r.height() - mt - mb));
                    break;
                default: break;
                }
                if (r.width() < 0)
                    r.setWidth(0);
                if (r.height() < 0)
                    r.setHeight(0);
                c->setGeometryFromAlign(g);
            }
        }
    }
};

void Control::realignWidget(QWidget* parent, Control* trigger)
{
    if (!parent)
        return;
    if (Control* pc = fromWidget(parent)) {
        pc->Realign(trigger);
        return;
    }
    static QSet<QWidget*> busy;
    if (busy.contains(parent))
        return;
    busy.insert(parent);
    AlignEngine::align(parent, parent->rect(), trigger);
    busy.remove(parent);
}

bool Control::autoSizeChildren()
{
    // Extents of the visible children (with their margins when aligned with margins). An
    // aligned child counts with the size it asked for along the dimension its alignment
    // stretches (its explicit size), so a container can shrink or grow around it.
    const TRect cr = ClientRect();
    const int inL = cr.Left + borderWidth_ + padding_.Left();
    const int inT = cr.Top + borderWidth_ + padding_.Top();
    int right = -1, bottom = -1;
    for (Control* c : AlignEngine::children(w_)) {
        if (!c->visible_)
            continue;
        int ml = 0, mt = 0, mr = 0, mb = 0;
        if (c->alignWithMargins_) {
            ml = c->margins_.Left();
            mt = c->margins_.Top();
            mr = c->margins_.Right();
            mb = c->margins_.Bottom();
        }
        const int ew = c->explicitW_ >= 0 ? c->explicitW_ : c->Width();
        const int eh = c->explicitH_ >= 0 ? c->explicitH_ : c->Height();
        const bool stretchW = c->align_ == alTop || c->align_ == alBottom || c->align_ == alClient;
        const bool stretchH = c->align_ == alLeft || c->align_ == alRight || c->align_ == alClient;
        right = std::max(right, stretchW ? inL + ml + ew + mr : c->Left() + c->Width() + mr);
        bottom = std::max(bottom, stretchH ? inT + mt + eh + mb : c->Top() + c->Height() + mb);
    }
    if (right < 0)
        return false;
    const int nw = right + padding_.Right() + borderWidth_ + (Width() - cr.Right);
    const int nh = bottom + padding_.Bottom() + borderWidth_ + (Height() - cr.Bottom);
    explicitW_ = nw;
    explicitH_ = nh;
    // A control aligned by its parent keeps the dimension its alignment gives it.
    int w = nw, h = nh;
    if (align_ == alTop || align_ == alBottom || align_ == alClient)
        w = Width();
    if (align_ == alLeft || align_ == alRight || align_ == alClient)
        h = Height();
    if (w == Width() && h == Height())
        return false;
    settingGeometry_ = true;
    w_->resize(w, h);
    settingGeometry_ = false;
    return true;
}

void Control::Realign(Control* trigger)
{
    if (alignDisabled_ > 0 || Destroying()) {
        realignPending_ = true;
        return;
    }
    if (aligning_) {
        realignPending_ = true;
        return;
    }
    aligning_ = true;
    bool resized = false;
    for (int pass = 0; pass < 4; ++pass) {
        realignPending_ = false;
        AlignStarting();
        const TRect cr = ClientRect();
        QRect r(cr.Left + borderWidth_ + padding_.Left(), cr.Top + borderWidth_ + padding_.Top(),
                cr.Width() - 2 * borderWidth_ - padding_.Left() - padding_.Right(),
                cr.Height() - 2 * borderWidth_ - padding_.Top() - padding_.Bottom());
        if (r.width() < 0)
            r.setWidth(0);
        if (r.height() < 0)
            r.setHeight(0);
        AlignEngine::align(w_, r, pass == 0 ? trigger : nullptr);
        if (autoSize_ && autoSizeChildren()) {
            resized = true;
            continue;
        }
        if (!realignPending_)
            break;
    }
    aligning_ = false;
    if (resized) {
        sizeChanged();
        Control* pc = ParentControl();
        if (pc)
            pc->Realign(this);
        else if (ParentWidget())
            realignWidget(ParentWidget(), this);
    }
}

// ---------------------------------------------------------------------------------------------
// Qt side

void Control::qtResized()
{
    if (settingGeometry_)
        return; // SetBounds / the layout handle it themselves
    Realign();
    // The window system reports the size when the control first shows (as a window's handle
    // is made): the handlers run then, also when they were assigned after the size was set.
    // Later reports of a size the handlers have seen (a hidden control shown again) are not
    // repeated.
    if (!shownOnce_ && w_->isVisible()) {
        shownOnce_ = true;
        toldSize_ = QSize(-1, -1);
    }
    sizeChanged();
}

TMouseButton toMouseButton(Qt::MouseButton b)
{
    switch (b) {
    case Qt::RightButton: return mbRight;
    case Qt::MiddleButton: return mbMiddle;
    default: return mbLeft;
    }
}

int toShiftState(Qt::KeyboardModifiers m, Qt::MouseButtons b)
{
    int s = 0;
    if (m & Qt::ShiftModifier)
        s |= ssShift;
    if (m & Qt::AltModifier)
        s |= ssAlt;
    if (m & Qt::ControlModifier)
        s |= ssCtrl;
    if (b & Qt::LeftButton)
        s |= ssLeft;
    if (b & Qt::RightButton)
        s |= ssRight;
    if (b & Qt::MiddleButton)
        s |= ssMiddle;
    return s;
}

void Control::qtMouse(QMouseEvent* e, int kind)
{
    if (!Enabled())
        return;
    const QPoint p = e->position().toPoint();
    const int shift = toShiftState(e->modifiers(), e->buttons());
    // A control that acts on its clicks keeps the press and the release: the panel it lies on
    // does not click as well (a status view would toggle twice).
    const bool keep = clickEvents && OnClick && e->button() == Qt::LeftButton;
    switch (kind) {
    case 0:
        if (e->button() == Qt::LeftButton)
            pressed_ = true;
        if (keep)
            e->accept();
        if (OnMouseDown)
            OnMouseDown(this, toMouseButton(e->button()), shift, p.x(), p.y());
        break;
    case 1: {
        const bool wasPressed = pressed_ && e->button() == Qt::LeftButton;
        if (e->button() == Qt::LeftButton)
            pressed_ = false;
        if (keep)
            e->accept();
        if (OnMouseUp)
            OnMouseUp(this, toMouseButton(e->button()), shift, p.x(), p.y());
        if (clickEvents && wasPressed && w_->rect().contains(p))
            Click();
        break;
    }
    case 2:
        if (hover_ && hover_->mouseMove)
            hover_->mouseMove(this);
        if (OnMouseMove)
            OnMouseMove(this, shift, p.x(), p.y());
        break;
    case 3:
        // The second press of a double click: DblClick, no Click on its release.
        pressed_ = false;
        if (clickEvents && e->button() == Qt::LeftButton)
            DblClick();
        if (OnMouseDown)
            OnMouseDown(this, toMouseButton(e->button()), shift | ssDouble, p.x(), p.y());
        break;
    default: break;
    }
}

void Control::qtEnterLeave(bool enter)
{
    if (enter) {
        if (hover_ && hover_->mouseEnter)
            hover_->mouseEnter(this);
        MouseEnter();
    } else {
        if (hover_ && hover_->mouseLeave)
            hover_->mouseLeave(this);
        MouseLeave();
    }
}

bool Control::qtKeyClick(int key, Qt::KeyboardModifiers m, bool autoRepeat)
{
    // Only plain panels and labels: buttons, edits and lists keep their own keys.
    const QMetaObject* kind = w_->metaObject();
    const bool plainPanel =
        kind == &QFrame::staticMetaObject || kind == &QWidget::staticMetaObject || kind == &QLabel::staticMetaObject;
    if (!plainPanel || !KeyClickable() || !w_->isEnabled() || m != Qt::NoModifier ||
        (key != Qt::Key_Space && key != Qt::Key_Return && key != Qt::Key_Enter))
        return false;
    if (!autoRepeat)
        Click();
    return true;
}

void Control::qtFocus(bool in)
{
    // The focus frame comes and goes.
    w_->update();
    if (in) {
        if (OnEnter)
            OnEnter(this);
    } else {
        if (OnExit)
            OnExit(this);
    }
}

void Control::qtChange(QEvent::Type t)
{
    if (t == QEvent::EnabledChange)
        EnabledChanged();
}

} // namespace qx
