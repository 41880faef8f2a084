#pragma once
// Shared pieces of the flat controls: colour helpers (RGB <-> hue, saturation, lightness),
// the frame, parent-image, disabled-bitmap and button-layout helpers, pixel-exact lines and the
// hover tracking with one 100 ms mouse-leave timer per control class.
#include "qx_component.h"
#include "qx_graphics.h"

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

class QPainter;
class QFontMetrics;
class QWidget;
class TClockTimer;

using TFlatColor = qx::TColor; // $00BBGGRR, or a system colour

// Lightness steps of the derived colours (0..100).
using TAdvColors = int;
enum TColorCalcType { lighten, darken };
enum TButtonLayout { blGlyphLeft, blGlyphRight, blGlyphTop, blGlyphBottom };

constexpr int HSLRange = 240;

// Colour of a $00BBGGRR value (system colours resolved first).
inline QColor FlatQColor(TFlatColor c) { return qx::toQColor(c); }
// $00BBGGRR of an RGB colour.
inline TFlatColor FlatColorOf(const QColor& c) { return qx::fromQColor(c); }

void RGBtoHSL(TFlatColor rgb, double& H, double& S, double& L);
TFlatColor HSLtoRGB(double H, double S, double L);
void RGBtoHSLRange(TFlatColor rgb, int& H, int& S, int& L);
TFlatColor HSLRangeToRGB(int H, int S, int L);
TFlatColor CalcAdvancedColor(TFlatColor parentColor, TFlatColor ownColor, TAdvColors percent, TColorCalcType kind);

// The colours that the flat buttons and the flat check box derive alike: focused, down and
// border, and the steps by which UseAdvColors turns them into shades of the face colour.
class TFlatColorSet {
public:
    virtual ~TFlatColorSet() = default;

    qx::TColor ColorFocused() const { return FFocusedColor; }
    qx::TColor ColorDown() const { return FDownColor; }
    qx::TColor ColorBorder() const { return FBorderColor; }
    TAdvColors AdvColorFocused() const { return FAdvColorFocused; }
    TAdvColors AdvColorDown() const { return FAdvColorDown; }
    TAdvColors AdvColorBorder() const { return FAdvColorBorder; }
    // 0 focused, 1 down, 2 border; the step is kept within 0..100, another index does nothing.
    void SetAdvColors(int index, TAdvColors v);
    bool UseAdvColors() const { return FUseAdvColors; }
    // Also makes the control follow its parent's colour (on) or keep its own (off).
    void SetUseAdvColors(bool b);

protected:
    explicit TFlatColorSet(qx::TColor focused) : FFocusedColor(focused) {}
    // The control's face colour, its ParentColor switch and its repaint.
    virtual qx::TColor flatFace() const = 0;
    virtual void flatParentColor(bool b) = 0;
    virtual void flatRepaint() = 0;
    // With UseAdvColors on: the colours from the face colour (the focused one only where the
    // control shows it). Also the step to take when the face colour changed.
    void calcAdvColors();

    qx::TColor FFocusedColor;
    qx::TColor FDownColor = 0xC5D6D9;
    qx::TColor FBorderColor = 0x8396A0;
    TAdvColors FAdvColorFocused = 10, FAdvColorDown = 10, FAdvColorBorder = 50;
    bool FUseAdvColors = false;
    bool FDerivesFocused = true; // a speed button has no focused colour
};

// The published steps and switch of a control with a TFlatColorSet.
template <class T> void registerFlatAdvColors(qx::PropRegistrar<T>& r)
{
    r.integer(
        "AdvColorFocused", &T::AdvColorFocused, [](T& o, long long v) { o.SetAdvColors(0, int(v)); }, 10);
    r.integer(
        "AdvColorDown", &T::AdvColorDown, [](T& o, long long v) { o.SetAdvColors(1, int(v)); }, 10);
    r.integer(
        "AdvColorBorder", &T::AdvColorBorder, [](T& o, long long v) { o.SetAdvColors(2, int(v)); }, 50);
    r.boolean("UseAdvColors", &T::UseAdvColors, &T::SetUseAdvColors, false);
}

// One pixel wide line from (x0, y0) towards (x1, y1), the end pixel left out.
void FlatLine(QPainter& p, int x0, int y0, int x1, int y1, const QColor& c);
// Fills r (right and bottom exclusive, as QRect(x, y, w, h) covers them).
void FlatFill(QPainter& p, const QRect& r, const QColor& c);

// width nested one-pixel frames inside rect (right and bottom exclusive): left and top in
// topColor, right and bottom in bottomColor; each further frame one pixel further in.
void Frame3DBorder(qx::Canvas& canvas, qx::TRect rect, TFlatColor topColor, TFlatColor bottomColor, int width);

// Paints what control's parent shows below the control onto the canvas (nothing without a
// parent).
void DrawParentImage(QWidget* control, qx::Canvas& canvas);

// A bitmap of image's size in backColor on which image's pixels of outlineColor appear
// embossed: highlight shifted by (1, 1) (when drawHighlight), then shadow in place.
QImage CreateDisabledBitmap(const QImage& image, TFlatColor outlineColor, TFlatColor backColor,
                            TFlatColor highlightColor, TFlatColor shadowColor, bool drawHighlight);

// Places glyph and caption in client with the canvas font (see the flat buttons). glyphStrip
// is the size of the whole strip of numGlyphs images.
void CalcButtonLayout(qx::Canvas& canvas, const qx::TRect& client, QPoint offset, QSize glyphStrip, int numGlyphs,
                      const QString& caption, int margin, int spacing, TButtonLayout layout, QPoint& glyphPos,
                      qx::TRect& textBounds);

// Caption text as drawn: "&x" marks the accelerator, "&&" is a literal "&".
QString FlatDisplayText(const QString& caption);
// Accelerator character of a caption (lower case), or a null QChar.
QChar FlatAccelChar(const QString& caption);

// Draws a caption with the canvas font and DrawText flags: enabled in the font colour, disabled
// embossed (button highlight moved by (1, 1), then button shadow in place). On a known
// background (not clNone) the shadow is made a grey that reads on it (4.5:1 at least) where the
// button shadow would not; on a dark one the highlight is left out.
void DrawFlatCaption(qx::Canvas& canvas, const qx::TRect& r, unsigned flags, const QString& caption, bool enabled,
                     qx::TColor background = qx::clNone);

// Hover tracking state of one control class: the shared timer, the instance count and the
// instance under the mouse.
class TFlatHoverClient {
public:
    virtual ~TFlatHoverClient() = default;
    virtual QWidget* hoverWidget() = 0;
    virtual void hoverEnter() = 0; // enter handling (checks its own conditions)
    virtual void hoverLeave() = 0; // leave handling (checks its own conditions)
};

class TFlatHoverClass {
public:
    explicit TFlatHoverClass(const char* name);
    ~TFlatHoverClass();
    void addInstance();
    void removeInstance(TFlatHoverClient* c);
    // Mouse move over c.
    void mouseMoved(TFlatHoverClient* c);
    // The control under the cursor is no longer the tracked one: it leaves.
    void timerTick();
    // Leave bookkeeping: stop the timer and forget c when it is the hovered one.
    void released(TFlatHoverClient* c);

    TFlatHoverClient* MouseInControl = nullptr;
    int ControlCounter = 0;
    // Ticks while flat controls of the class exist: made with the first, gone with the last.
    std::unique_ptr<TClockTimer> MouseTimer;

    // Seams for tests and for the platform: the control under the mouse cursor (disabled
    // controls included) and whether the application has an active window.
    static std::function<QWidget*()> controlAtCursor;
    static std::function<bool()> applicationActive;
    static QWidget* defaultControlAtCursor();

private:
    const char* name_;
};

// Windows virtual-key code of a Qt key (the keys the controls use), 0 for others.
int FlatVirtualKey(int qtKey);
