#pragma once
// TFlatCheckBox: an 11-pixel flat box with a six-line check mark and a word-wrapped caption.
// A press on the control toggles it on release (also when the pointer left it meanwhile);
// SetChecked fires OnClick on a change only. The box shows as disabled, and takes no input, when
// it or a panel it lies on is disabled.
#include "k_flatutils.h"
#include "qx_control.h"

#include <QAbstractButton>

enum TCheckBoxLayout { checkboxLeft, checkboxRight };

class TFlatCheckBox : public qx::ControlT<QAbstractButton>, public TFlatHoverClient, public TFlatColorSet {
    QX_CLASS(TFlatCheckBox)
public:
    TFlatCheckBox(qx::Component* owner, QWidget* parent);
    ~TFlatCheckBox() override;
    bool AccessibleCheckBox() const override { return true; }

    bool Checked() const { return FChecked; }
    virtual void SetChecked(bool value);
    qx::TColor ColorCheck() const { return FCheckColor; }
    // 0 ColorFocused, 1 ColorDown, 2 ColorCheck, 3 ColorBorder; other indices only repaint.
    // The check mark takes the place the buttons give their border.
    void SetColors(int index, qx::TColor c);
    TCheckBoxLayout Layout() const { return FLayout; }
    void SetLayout(TCheckBoxLayout l);
    bool Transparent() const { return FTransparent; }
    void SetTransparent(bool b);

    qx::TKeyEvent OnKeyDown, OnKeyUp;
    qx::TKeyPressEvent OnKeyPress;

    // State flags (read by tests and derived controls).
    bool MouseInControl() const { return FMouseInControl; }
    bool MouseIsDown() const { return MouseIsDown_; }
    // The box rectangle in client coordinates (right and bottom exclusive).
    qx::TRect CheckRect() const;
    // Paints the whole control onto a canvas of its client size.
    void PaintTo(qx::Canvas& canvas);

    // The class's hover tracking (shared by all check boxes).
    static TFlatHoverClass& hoverClass();

    // TFlatHoverClient
    QWidget* hoverWidget() override { return this; }
    void hoverEnter() override;
    void hoverLeave() override;

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    bool event(QEvent* e) override;
    void nextCheckState() override;
    void EnabledChanged() override;
    void CaptionChanged() override;
    void ColorChanged() override;
    void Resized() override;

    // TFlatColorSet
    qx::TColor flatFace() const override { return Color(); }
    void flatParentColor(bool b) override { SetParentColor(b); }
    void flatRepaint() override { Invalidate(); }

private:
    void drawBox();

    bool FChecked = false;
    qx::TColor FCheckColor = 0x000000;
    TCheckBoxLayout FLayout = checkboxLeft;
    bool FTransparent = false;
    bool FMouseInControl = false;
    bool MouseIsDown_ = false;
    bool FFocused = false;
};
