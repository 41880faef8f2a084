#pragma once
// TFlatPanel: the flat look's panel, a face in Color with a one-pixel frame (top and left
// ColorHighLight, bottom and right ColorShadow) and a single-line caption; disabled captions
// are drawn embossed, also on a panel within a disabled one. TFPanel is the same panel under
// the name and spellings the forms use.
#include "k_flatutils.h"
#include "qx_control.h"

#include <QFrame>

class TFlatPanel : public qx::ControlT<QFrame> {
    QX_CLASS(TFlatPanel)
public:
    TFlatPanel(qx::Component* owner, QWidget* parent);

    qx::TColor ColorHighLight() const { return FHighlightColor; }
    qx::TColor ColorShadow() const { return FShadowColor; }
    // Index 0 ColorHighLight, 1 ColorShadow; other indices only repaint.
    void SetColors(int index, qx::TColor c);
    bool Transparent() const { return FTransparent; }
    void SetTransparent(bool b);
    qx::TAlignment Alignment() const { return FAlignment; }
    void SetAlignment(qx::TAlignment a);

    // Paints the panel onto a canvas of its client size (used by paintEvent and tests).
    virtual void PaintTo(qx::Canvas& canvas);

protected:
    void paintEvent(QPaintEvent*) override;
    // Where the caption is drawn: the whole client area (a panel with a box beside its
    // caption keeps the box's room free).
    virtual qx::TRect CaptionRect() const { return ClientRect(); }

private:
    qx::TColor FHighlightColor = 0x8396A0;
    qx::TColor FShadowColor = 0x8396A0;
    bool FTransparent = false;
    qx::TAlignment FAlignment = qx::taCenter;
};

class TFPanel : public TFlatPanel {
    QX_CLASS(TFPanel)
public:
    TFPanel(qx::Component* owner, QWidget* parent) : TFlatPanel(owner, parent) {}
};
