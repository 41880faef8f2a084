#pragma once
// Controls: the component model on top of a QWidget.
//
// `Control` is a mixin (not a QObject); a concrete control derives from the Qt class it looks
// like through `ControlT<QtClass>`, so screen readers and GUI test tools see the right role:
//
//   class TFlatPanel : public qx::ControlT<QFrame> {
//       QX_CLASS(TFlatPanel)
//   public:
//       TFlatPanel(qx::Component* owner, QWidget* parent) : ControlT(owner, parent) { ... }
//   };
//
// Owner (component ownership, destruction, name lookup) and Qt parent (where it shows) are
// separate. Free components with Free() or through their owner.
//
// Published at this level: Name, Tag, Left, Top, Width, Height, Align, AlignWithMargins,
// Anchors, Caption, Color, Enabled, Font, Hint, Margins, Padding, ParentColor, ParentFont,
// ParentShowHint, ShowHint, TabOrder, TabStop, Visible, OnClick, OnDblClick, OnResize,
// OnEnter, OnExit, OnMouseDown, OnMouseMove, OnMouseUp. A class that does not publish one of
// them takes it out with PropRegistrar::hide; a class may republish one under another spelling.
#include "qx_component.h"
#include "qx_graphics.h"

#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QWidget>
#include <functional>

namespace qx {

class Control;

enum TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient, alCustom };
enum TAnchorKind { akLeft = 0, akTop = 1, akRight = 2, akBottom = 3 };
enum TMouseButton { mbLeft, mbRight, mbMiddle };
// Shift state bits.
enum TShiftStateBit { ssShift = 1, ssAlt = 2, ssCtrl = 4, ssLeft = 8, ssRight = 16, ssMiddle = 32, ssDouble = 64 };
enum TAlignment { taLeftJustify, taRightJustify, taCenter };

using TNotifyEvent = std::function<void(Component* Sender)>;
using TMouseEvent = std::function<void(Component* Sender, TMouseButton Button, int Shift, int X, int Y)>;
using TMouseMoveEvent = std::function<void(Component* Sender, int Shift, int X, int Y)>;
using TKeyEvent = std::function<void(Component* Sender, int& Key, int Shift)>;
using TKeyPressEvent = std::function<void(Component* Sender, QChar& Key)>;

// Outer spacing of an aligned control (used when AlignWithMargins is on); default 3.
class TMargins : public Persistent {
    QX_CLASS(TMargins)
public:
    explicit TMargins(int def = 3) : l_(def), t_(def), r_(def), b_(def) {}
    int Left() const { return l_; }
    int Top() const { return t_; }
    int Right() const { return r_; }
    int Bottom() const { return b_; }
    void SetLeft(int v) { set(l_, v); }
    void SetTop(int v) { set(t_, v); }
    void SetRight(int v) { set(r_, v); }
    void SetBottom(int v) { set(b_, v); }
    void SetBounds(int l, int t, int r, int b);
    void Assign(const Persistent& src) override;
    std::function<void()> OnChange;

private:
    void set(int& f, int v);
    int l_, t_, r_, b_;
};

// Inner spacing of a container for its aligned children; default 0.
class TPadding : public TMargins {
    QX_CLASS(TPadding)
public:
    TPadding() : TMargins(0) {}
};

// Shared hover tracking hook: a control class may register one; Control calls it on every
// mouse move, enter and leave (see the flat controls).
struct HoverHooks {
    std::function<void(Control*)> mouseMove;
    std::function<void(Control*)> mouseEnter;
    std::function<void(Control*)> mouseLeave;
};

class Control : public Component {
    QX_CLASS(Control)
public:
    ~Control() override;

    QWidget* qwidget() const { return w_; }
    // The control from a widget (none for plain Qt widgets).
    static Control* fromWidget(QWidget* w);
    // The control whose widget is the Qt parent (none when the parent is a plain widget).
    Control* ParentControl() const;
    QWidget* ParentWidget() const;
    // Moves the control into another window control (a Parent assignment).
    void SetParent(QWidget* parent);

    // Bounds (relative to the parent's client area).
    int Left() const;
    int Top() const;
    int Width() const;
    int Height() const;
    void SetLeft(int v);
    void SetTop(int v);
    void SetWidth(int v);
    void SetHeight(int v);
    virtual void SetBounds(int l, int t, int w, int h);
    TRect BoundsRect() const;
    int ClientWidth() const;
    int ClientHeight() const;
    void SetClientWidth(int v);
    void SetClientHeight(int v);
    virtual TRect ClientRect() const;

    bool Enabled() const;
    virtual void SetEnabled(bool e);
    bool Visible() const { return visible_; }
    virtual void SetVisible(bool v);
    void Show() { SetVisible(true); }
    void Hide() { SetVisible(false); }

    virtual QString Caption() const { return caption_; }
    virtual void SetCaption(const QString& c);
    TColor Color() const { return color_; }
    virtual void SetColor(TColor c);
    bool ParentColor() const { return parentColor_; }
    void SetParentColor(bool b);
    TFont& Font() { return font_; }
    const TFont& Font() const { return font_; }
    void SetFont(const TFont& f) { font_ = f; }
    bool ParentFont() const { return parentFont_; }
    void SetParentFont(bool b);
    QString Hint() const { return hint_; }
    void SetHint(const QString& h);
    bool ShowHint() const { return showHint_; }
    void SetShowHint(bool b);
    bool ParentShowHint() const { return parentShowHint_; }
    void SetParentShowHint(bool b);
    bool TabStop() const;
    void SetTabStop(bool b);
    int TabOrder() const { return tabOrder_; }
    void SetTabOrder(int v) { tabOrder_ = v; }

    // Alignment within the parent.
    TAlign Align() const { return align_; }
    void SetAlign(TAlign a);
    bool AlignWithMargins() const { return alignWithMargins_; }
    void SetAlignWithMargins(bool b);
    TMargins& Margins() { return margins_; }
    TPadding& Padding() { return padding_; }
    const TMargins& Margins() const { return margins_; }
    const TPadding& Padding() const { return padding_; }
    int Anchors() const { return anchors_; }
    void SetAnchors(int a) { anchors_ = a; }
    bool AutoSize() const { return autoSize_; }
    virtual void SetAutoSize(bool b);
    // Border inside the client area (panels' BorderWidth); aligned children stay inside it.
    int BorderWidth() const { return borderWidth_; }
    void SetBorderWidth(int b);

    // Lays out the aligned children now (Align, margins, padding, auto-size). `trigger`, when
    // given, is the child whose change caused it (it keeps its place among equal positions).
    void Realign(Control* trigger = nullptr);
    // Layout of a plain Qt widget's aligned control children.
    static void realignWidget(QWidget* parent, Control* trigger = nullptr);
    // A pane that always lies at the edge of its alignment, before the others (a window's
    // menu bar).
    void SetAlignedFirst(bool b) { alignedFirst_ = b; }
    // Aligns the pane inside the panes of that alignment that are there already (below the top
    // ones, right of the left ones, above the bottom ones, left of the right ones), whatever its
    // position, and keeps it there when it is hidden and shown again.
    void PlaceInward(TAlign a);
    // Stops / resumes layout while many children change (DisableAlign / EnableAlign).
    void DisableAlign() { ++alignDisabled_; }
    void EnableAlign();

    void Invalidate();
    void Repaint();
    void Refresh() { Repaint(); }
    void BringToFront();
    void SendToBack();
    bool Focused() const;
    void SetFocus();
    bool CanFocus() const;

    // Events (assign a callable).
    TNotifyEvent OnClick, OnDblClick, OnResize, OnEnter, OnExit;
    TMouseEvent OnMouseDown, OnMouseUp;
    TMouseMoveEvent OnMouseMove;

    // Accessibility: a control that reacts to a click offers a default action that clicks it
    // (buttons always; other controls when they have a click handler).
    virtual bool AccessibleClickable() const { return bool(OnClick) || bool(OnDblClick); }
    // A checkable button that looks like a check box (not a toggle button).
    virtual bool AccessibleCheckBox() const { return false; }
    // For a control that is switched on and off (not a button): 1 on, 0 off; -1 for others.
    virtual int AccessibleToggleState() const { return -1; }
    // The name a screen reader reads where the caption gives none (a readout's label line).
    virtual QString AccessibleName() const { return QString(); }

    // Per-class hover tracking (set by a class that tracks hover, e.g. the flat controls).
    void setHoverHooks(const HoverHooks* h) { hover_ = h; }

    // --- dispatch from the Qt side (ControlT) ---
    // Called on changes; derived classes override to repaint or relayout.
    virtual void EnabledChanged() { Invalidate(); }
    virtual void CaptionChanged() { Invalidate(); }
    virtual void ColorChanged();
    virtual void FontChanged();
    virtual void Resized() {}
    // Mouse enter and leave (CM_MOUSEENTER / CM_MOUSELEAVE).
    virtual void MouseEnter() {}
    virtual void MouseLeave() {}
    // Click: fires OnClick. Derived controls call it where a user's action counts as a click.
    virtual void Click();
    virtual void DblClick();

    // Called by ControlT; not for general use.
    void qtResized();
    void qtMouse(QMouseEvent* e, int kind); // 0 press, 1 release, 2 move, 3 double click
    void qtEnterLeave(bool enter);
    void qtFocus(bool in);
    bool qtKeyClick(int key, Qt::KeyboardModifiers m, bool autoRepeat);
    // A control the user works by a click where its own keys do not (panels that react to a
    // click): it takes Tab, and Space or Enter click it.
    bool KeyClickable() const { return clickEvents && AccessibleClickable(); }
    void qtChange(QEvent::Type t);

protected:
    Control(Component* owner, QWidget* self, QWidget* parent);
    // Applies the colour to the widget's palette (controls that paint themselves may skip it).
    bool applyColorToPalette = true;
    // A left release inside the control fires Click (panels); controls with their own click
    // logic (buttons) switch it off and call Click themselves.
    bool clickEvents = true;
    // Called before each layout pass of the aligned children (a scroll box sizes its content).
    virtual void AlignStarting() {}
    // Called after the control's alignment changed.
    virtual void AlignChanged() {}
    // Keeps Visible in step when the window system shows or hides a window.
    void syncVisible(bool v) { visible_ = v; }

private:
    friend struct AlignEngine;
    void applyFont();
    void applyColor();
    void parentChanged();
    void requestParentRealign(bool asTrigger = true);
    void setGeometryFromAlign(const QRect& r);
    void sizeChanged();
    bool windowDestroying() const;
    bool autoSizeChildren();

    QWidget* w_;
    QString caption_;
    QString hint_;
    TColor color_ = clBtnFace;
    TFont font_;
    TMargins margins_;
    TPadding padding_;
    TAlign align_ = alNone;
    int anchors_ = (1 << akLeft) | (1 << akTop);
    int tabOrder_ = -1;
    int borderWidth_ = 0;
    int alignDisabled_ = 0;
    int explicitW_ = -1; // size last asked for (not given by the alignment)
    int explicitH_ = -1;
    QSize toldSize_{-1, -1}; // the size the resize handlers last saw
    bool shownOnce_ = false;
    bool visible_ = true;
    bool parentColor_ = false;
    bool parentFont_ = true;
    bool showHint_ = false;
    bool parentShowHint_ = true;
    bool alignWithMargins_ = false;
    bool alignedFirst_ = false;
    bool positioned_ = false; // given a position by the window's design or code
    bool keyed_ = false;      // placed by design order (designKey_) rather than by position
    bool placing_ = false;
    long long designKey_ = 0;
    bool autoSize_ = false;
    bool aligning_ = false;
    bool settingGeometry_ = false;
    bool realignPending_ = false;
    bool inheriting_ = false;
    bool pressed_ = false;
    const HoverHooks* hover_ = nullptr;
};

// The Qt side of a control: derives from the Qt class, routes Qt events to the Control.
template <class QtBase> class ControlT : public QtBase, public Control {
public:
    ControlT(Component* owner, QWidget* parent) : QtBase(parent), Control(owner, this, parent) {}

protected:
    void resizeEvent(QResizeEvent* e) override
    {
        QtBase::resizeEvent(e);
        qtResized();
    }
    void changeEvent(QEvent* e) override
    {
        QtBase::changeEvent(e);
        qtChange(e->type());
    }
    void mousePressEvent(QMouseEvent* e) override
    {
        QtBase::mousePressEvent(e);
        qtMouse(e, 0);
    }
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        QtBase::mouseReleaseEvent(e);
        qtMouse(e, 1);
    }
    void mouseMoveEvent(QMouseEvent* e) override
    {
        QtBase::mouseMoveEvent(e);
        qtMouse(e, 2);
    }
    void mouseDoubleClickEvent(QMouseEvent* e) override
    {
        QtBase::mouseDoubleClickEvent(e);
        qtMouse(e, 3);
    }
    void enterEvent(QEnterEvent* e) override
    {
        QtBase::enterEvent(e);
        qtEnterLeave(true);
    }
    void leaveEvent(QEvent* e) override
    {
        QtBase::leaveEvent(e);
        qtEnterLeave(false);
    }
    void focusInEvent(QFocusEvent* e) override
    {
        QtBase::focusInEvent(e);
        qtFocus(true);
    }
    void focusOutEvent(QFocusEvent* e) override
    {
        QtBase::focusOutEvent(e);
        qtFocus(false);
    }
    // Space and Enter click a control that a click works (a panel with a click handler) while
    // it has the focus.
    void keyPressEvent(QKeyEvent* e) override
    {
        if (!qtKeyClick(e->key(), e->modifiers(), e->isAutoRepeat()))
            QtBase::keyPressEvent(e);
    }
};

// Mouse button and shift state of a Qt mouse event.
TMouseButton toMouseButton(Qt::MouseButton b);
int toShiftState(Qt::KeyboardModifiers m, Qt::MouseButtons b);

// A generic windowed control (TWinControl / TCustomControl) on a plain QWidget.
class TWinControl : public ControlT<QWidget> {
    QX_CLASS(TWinControl)
public:
    TWinControl(Component* owner, QWidget* parent) : ControlT(owner, parent) {}
};

} // namespace qx
