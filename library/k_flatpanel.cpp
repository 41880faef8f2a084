/*
 * A flat panel: PaintTo either fills the face with Color() or copies the parent's picture, then
 * draws a one-pixel two-colour frame and a single-line caption, elided at the right when too wide.
 * paintEvent renders PaintTo into an off-screen image, copies it to the widget and adds a dotted
 * frame while focused. CaptionRect is virtual, so a subclass can narrow the caption area. TFPanel
 * only adds the color, ParentColor and anchors properties under its own spellings.
 */
#include "k_flatpanel.h"

#include <QFontMetrics>
#include <QPainter>

using namespace qx;

namespace {
const QStringList kAlignmentIdents{"taLeftJustify", "taRightJustify", "taCenter"};
}

QX_CLASS_IMPL(TFlatPanel, Control, [](PropRegistrar<TFlatPanel>& r) {
    r.hide("AlignWithMargins");
    r.hide("Anchors");
    r.hide("Margins");
    r.hide("ParentColor");
    r.colour(
        "ColorHighLight", &TFlatPanel::ColorHighLight, [](TFlatPanel& p, long long c) { p.SetColors(0, TColor(c)); },
        0x8396A0);
    r.colour(
        "ColorShadow", &TFlatPanel::ColorShadow, [](TFlatPanel& p, long long c) { p.SetColors(1, TColor(c)); },
        0x8396A0);
    r.boolean("Transparent", &TFlatPanel::Transparent, &TFlatPanel::SetTransparent, false);
    r.enumeration("Alignment", "TAlignment", kAlignmentIdents, &TFlatPanel::Alignment, &TFlatPanel::SetAlignment,
                  taCenter);
    r.boolean("autosize", &TFlatPanel::AutoSize, &TFlatPanel::SetAutoSize, false);
    r.object("padding", "TPadding", [](const TFlatPanel& c) { return const_cast<TPadding*>(&c.Padding()); });
})

QX_CLASS_IMPL(TFPanel, TFlatPanel, [](PropRegistrar<TFPanel>& r) {
    r.colour("color", &TFPanel::Color, &TFPanel::SetColor, clBtnFace);
    r.boolean("ParentColor", &TFPanel::ParentColor, &TFPanel::SetParentColor, false);
    r.set("anchors", "TAnchors", QStringList{"akLeft", "akTop", "akRight", "akBottom"}, &TFPanel::Anchors,
          &TFPanel::SetAnchors, 3);
})

TFlatPanel::TFlatPanel(Component* owner, QWidget* parent) : ControlT(owner, parent)
{
    applyColorToPalette = false;
    // The panel paints every pixel from its off-screen image, so Qt may skip erasing the
    // background.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFrameShape(QFrame::NoFrame);
    SetBounds(Left(), Top(), 185, 41);
}

void TFlatPanel::SetColors(int index, TColor c)
{
    switch (index) {
    case 0: FHighlightColor = c; break;
    case 1: FShadowColor = c; break;
    default: break;
    }
    // Invalidate runs for every index, so an unknown index still repaints.
    Invalidate();
}

void TFlatPanel::SetTransparent(bool b)
{
    FTransparent = b;
    // The opaque hint is kept only while the panel fills its own face.
    setAttribute(Qt::WA_OpaquePaintEvent, !b);
    Invalidate();
}

void TFlatPanel::SetAlignment(TAlignment a)
{
    FAlignment = a;
    Invalidate();
}

void TFlatPanel::PaintTo(Canvas& canvas)
{
    const TRect r = ClientRect();
    if (FTransparent)
        DrawParentImage(this, canvas);
    else {
        canvas.Brush.Color = Color();
        canvas.Brush.Style = bsSolid;
        canvas.FillRect(r);
    }
    Frame3DBorder(canvas, r, FHighlightColor, FShadowColor, 1);
    canvas.Font = Font();
    canvas.Brush.Style = bsClear;
    // Single-line text centred vertically; taLeftJustify adds no horizontal flag.
    unsigned flags = DT_SINGLELINE | DT_VCENTER;
    if (FAlignment == taCenter)
        flags |= DT_CENTER;
    else if (FAlignment == taRightJustify)
        flags |= DT_RIGHT;
    // A caption wider than the panel keeps its beginning.
    const TRect cr = CaptionRect();
    const QFontMetrics fm(Font().toQFont());
    const QString cap = Caption();
    // The width is measured with the ampersands removed because accelerator markers are not drawn.
    // A caption that fits is passed through unchanged, keeping its accelerator.
    const bool whole = fm.horizontalAdvance(QString(cap).remove('&')) <= cr.Width();
    // A caption that does not fit is cut at the right with an ellipsis, and std::max stops a
    // negative width reaching elidedText.
    DrawFlatCaption(canvas, cr, flags, whole ? cap : fm.elidedText(cap, Qt::ElideRight, std::max(0, cr.Width())),
                    isEnabled(), FTransparent ? clNone : Color());
}

void TFlatPanel::paintEvent(QPaintEvent*)
{
    // Off-screen first, so that the panel never flickers.
    QImage img(std::max(1, width()), std::max(1, height()), QImage::Format_RGB32);
    {
        // The inner scope ends the canvas before the image is drawn onto the widget.
        Canvas c(&img);
        PaintTo(c);
    }
    QPainter p(this);
    p.drawImage(0, 0, img);
    if (hasFocus()) {
        // A dotted frame marks the panel the keys work on.
        p.setPen(QPen(QColor(qRgb(0, 0, 0)), 1, Qt::DotLine));
        // The dotted frame sits two pixels in from each edge, inside the one-pixel border.
        p.drawRect(QRect(2, 2, width() - 5, height() - 5));
    }
}
