#pragma once
// The flat button family: TFlatButton (windowed, focusable), TFlatSpeedButton (never takes the
// focus, frame width `borderwidth`) and Tfbutton, the program's standard button whose whole
// face turns into ColorDown while it is down. Buttons with a GroupIndex other than 0 form a
// group among the controls of one parent: at most one of them is down. A button shows as
// disabled, and takes no click or accelerator, when it or a panel it lies on is disabled.
#include "k_flatutils.h"
#include "qx_control.h"
#include "vq_persist.h"

#include <QAbstractButton>
#include <QImage>

enum TButtonState { bsUp, bsDisabled, bsDown, bsExclusive };
enum TTransparentMode { tmAlways, tmNotFocused, tmNone };

// What TFlatButton and TFlatSpeedButton share; not placed on its own.
class TFlatButtonBase : public qx::ControlT<QAbstractButton>, public TFlatHoverClient, public TFlatColorSet {
    QX_CLASS(TFlatButtonBase)
public:
    ~TFlatButtonBase() override;

    qx::TColor ColorHighLight() const { return FColorHighlight; }
    qx::TColor ColorShadow() const { return FColorShadow; }
    // 0 ColorFocused, 1 ColorDown, 2 ColorBorder, 3 ColorHighLight, 4 ColorShadow (the check
    // box numbers its own colours).
    void SetColors(int index, qx::TColor c);

    int GroupIndex() const { return FGroupIndex; }
    void SetGroupIndex(int v);
    bool Down() const { return FDown; }
    virtual void SetDown(bool value);
    bool AllowAllUp() const { return FAllowAllUp; }
    void SetAllowAllUp(bool v);
    const QImage& Glyph() const { return FGlyph; }
    void SetGlyph(const QImage& g);
    int NumGlyphs() const { return FNumGlyphs; }
    void SetNumGlyphs(int n);
    TButtonLayout Layout() const { return FLayout; }
    void SetLayout(TButtonLayout l);
    int Margin() const { return FMargin; }
    void SetMargin(int v);
    int Spacing() const { return FSpacing; }
    void SetSpacing(int v);
    TTransparentMode TransparentMode() const { return FTransparentMode; }
    void SetTransparent(TTransparentMode m);
    int ModalResult() const { return FModalResult; }
    void SetModalResult(int v) { FModalResult = v; }

    qx::TNotifyEvent OnMouseEnter, OnMouseLeave;

    // State, for tests and derived buttons.
    TButtonState State() const { return FState; }
    bool MouseInControl() const { return FMouseInControl; }
    bool Dragging() const { return FDragging; }
    QPoint GlyphPos() const { return FGlyphPos; }
    qx::TRect TextBounds() const { return FTextBounds; }

    // Paints the button onto a canvas of its client size.
    virtual void PaintTo(qx::Canvas& canvas) = 0;
    // Recomputes the hover flag from the control under the cursor (while enabled).
    void UpdateTracking();
    // Click: the parent form's ModalResult, then OnClick.
    void Click() override;

    virtual TFlatHoverClass& tracker() const = 0;
    // TFlatHoverClient
    QWidget* hoverWidget() override { return this; }
    void hoverEnter() override;
    void hoverLeave() override;

protected:
    TFlatButtonBase(qx::Component* owner, QWidget* parent);
    // The group message: sent to every control of the parent.
    void UpdateExclusive();
    void ButtonPressed(int groupIndex, TFlatButtonBase* sender);
    void syncAccessibleState();
    // Whether `other` takes part in this button's group (buttons of the same class).
    virtual bool sameClass(const TFlatButtonBase* other) const = 0;
    virtual void fireMyRepaint() {}
    // TFlatColorSet
    qx::TColor flatFace() const override { return Color(); }
    void flatParentColor(bool b) override { SetParentColor(b); }
    void flatRepaint() override { Invalidate(); }

    void paintButton(qx::Canvas& canvas, bool windowed, int frameWidth);
    QImage glyphImage(int index) const;

    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void nextCheckState() override {}
    void EnabledChanged() override;
    void CaptionChanged() override;
    void ColorChanged() override;
    void FontChanged() override;
    void MouseEnter() override;
    void MouseLeave() override;

    qx::TColor FColorHighlight = 0xFFFFFF;
    qx::TColor FColorShadow = 0x000000;
    int FGroupIndex = 0;
    bool FDown = false;
    bool FAllowAllUp = false;
    QImage FGlyph;
    int FNumGlyphs = 1;
    TButtonLayout FLayout = blGlyphTop;
    int FMargin = -1;
    int FSpacing = 4;
    TTransparentMode FTransparentMode = tmNone;
    int FModalResult = 0;
    TButtonState FState = bsUp;
    bool FDragging = false;
    bool FMouseInControl = false;
    QPoint FGlyphPos;
    qx::TRect FTextBounds;
    bool pressOnGrab_ = true; // a press takes the focus (TFlatButton)
};

class TFlatButton : public TFlatButtonBase {
    QX_CLASS(TFlatButton)
public:
    TFlatButton(qx::Component* owner, QWidget* parent);
    ~TFlatButton() override;

    bool Default() const { return FDefault; }
    void SetDefault(bool v);

    qx::TNotifyEvent Onmyrepaint;

    void PaintTo(qx::Canvas& canvas) override;
    TFlatHoverClass& tracker() const override { return hoverClass(); }
    static TFlatHoverClass& hoverClass();

protected:
    void paintEvent(QPaintEvent*) override;
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    bool event(QEvent* e) override;
    bool sameClass(const TFlatButtonBase* other) const override;
    void fireMyRepaint() override;

private:
    bool FDefault = false;
};

class TFlatSpeedButton : public TFlatButtonBase {
    QX_CLASS(TFlatSpeedButton)
public:
    TFlatSpeedButton(qx::Component* owner, QWidget* parent);
    ~TFlatSpeedButton() override;

    int borderwidth() const { return FBorderWidth; }
    void Setborderwidth(int v);

    void PaintTo(qx::Canvas& canvas) override;
    TFlatHoverClass& tracker() const override { return hoverClass(); }
    static TFlatHoverClass& hoverClass();

protected:
    void paintEvent(QPaintEvent*) override;
    bool event(QEvent* e) override;
    bool sameClass(const TFlatButtonBase* other) const override;

private:
    int FBorderWidth = 1;
};

// The program's standard button: $C6BDB2, $E6B911 while pressed or down.
class Tfbutton : public TFlatButton {
    QX_CLASS(Tfbutton)
public:
    Tfbutton(qx::Component* owner, QWidget* parent);

    bool enabled() const { return fenabled; }
    void set_enabled(bool b);
    // Carried for the forms; the state of a Tfbutton is never stored.
    vq::m_anaus reg_read() const { return freg_read; }
    void set_reg_read(vq::m_anaus v) { freg_read = v; }
    vq::m_anaus reg_write() const { return freg_write; }
    void set_reg_write(vq::m_anaus v) { freg_write = v; }

    // SetDown with the negated Down, then the click.
    void doclick();
    // Recolours the button from its Down state.
    void show_checked();
    void myrepaint(qx::Component* Sender);
    void Click() override;

private:
    bool fenabled = true;
    vq::m_anaus freg_read = vq::an;
    vq::m_anaus freg_write = vq::an;
};
