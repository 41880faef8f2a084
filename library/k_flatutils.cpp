/*
 * Shared helpers for the flat controls. It converts colours between RGB and HSL and derives the
 * advanced focused, down and border colours from a face for TFlatColorSet. It also draws pixel
 * lines and 3D frames, copies a parent's picture, makes disabled bitmaps, handles caption
 * accelerators, lays out button glyphs and text, and draws disabled captions. TFlatHoverClass
 * tracks one hovered client per class: mouseMoved sets it, a timer polls the cursor to call
 * hoverLeave, and released or removeInstance clear it.
 */
#include "k_flatutils.h"

#include "k_clocktimer.h"
#include "qx_rtl.h"

#include <QApplication>
#include <QCursor>
#include <QFontMetrics>
#include <QPainter>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <cstdlib>

void RGBtoHSL(TFlatColor rgb, double& H, double& S, double& L)
{
    // Red sits in the low byte and blue in bits 16 to 23. For example, pure red gives L 0.5, S 1
    // and H 0, and any grey returns early with H and S 0.
    rgb = qx::ColorToRGB(rgb);
    const double r = double(rgb & 0xFF) / 255.0;
    const double g = double((rgb >> 8) & 0xFF) / 255.0;
    const double b = double((rgb >> 16) & 0xFF) / 255.0;
    const double mx = std::max({r, g, b});
    const double mn = std::min({r, g, b});
    L = (mx + mn) / 2.0;
    if (mx == mn) {
        H = 0;
        S = 0;
        return;
    }
    const double d = mx - mn;
    S = L < 0.5 ? d / (mx + mn) : d / (2.0 - mx - mn);
    if (mx == r)
        H = (g - b) / d;
    else if (mx == g)
        H = (b - r) / d + 2.0;
    else
        H = (r - g) / d + 4.0;
    H = H / 6.0;
    // H is negative when red is largest and blue exceeds green; it wraps into [0,1).
    if (H < 0)
        H += 1.0;
}

TFlatColor HSLtoRGB(double H, double S, double L)
{
    auto byte = [](double v) { return TFlatColor(qx::RoundClamp(v, 0, 255)); };
    if (S == 0) {
        const TFlatColor v = byte(L * 255.0);
        return v | (v << 8) | (v << 16);
    }
    // For H 0, S 1 and L 0.5: m2 is 1 and m1 is 0. Red samples h 1/3, which gives m2 and so 255;
    // green and blue give m1, so the result is pure red.
    const double m2 = L <= 0.5 ? L * (1.0 + S) : L + S - L * S;
    const double m1 = 2.0 * L - m2;
    // Hue offsets are wrapped once into [0,1], then mapped piecewise: a rising ramp, a plateau at
    // m2, a falling ramp, and m1 beyond.
    auto value = [&](double h) {
        if (h < 0)
            h += 1.0;
        else if (h > 1)
            h -= 1.0;
        if (6.0 * h < 1.0)
            return m1 + (m2 - m1) * 6.0 * h;
        if (2.0 * h < 1.0)
            return m2;
        if (3.0 * h < 2.0)
            return m1 + (m2 - m1) * (2.0 / 3.0 - h) * 6.0;
        return m1;
    };
    const TFlatColor r = byte(255.0 * value(H + 1.0 / 3.0));
    const TFlatColor g = byte(255.0 * value(H));
    const TFlatColor b = byte(255.0 * value(H - 1.0 / 3.0));
    return r | (g << 8) | (b << 16);
}

void RGBtoHSLRange(TFlatColor rgb, int& H, int& S, int& L)
{
    double h, s, l;
    RGBtoHSL(rgb, h, s, l);
    // Hue is scaled by HSLRange-1, while saturation and lightness are scaled by HSLRange;
    // HSLRangeToRGB divides by the same factors.
    H = int(qx::Round(h * (HSLRange - 1)));
    S = int(qx::Round(s * HSLRange));
    L = int(qx::Round(l * HSLRange));
}

TFlatColor HSLRangeToRGB(int H, int S, int L)
{
    return HSLtoRGB(double(H) / (HSLRange - 1), double(S) / HSLRange, double(L) / HSLRange);
}

TFlatColor CalcAdvancedColor(TFlatColor parentColor, TFlatColor ownColor, TAdvColors percent, TColorCalcType kind)
{
    // A zero percent keeps ownColor. Any other percent ignores ownColor and derives the colour
    // from the parent's hue and saturation.
    if (percent == 0)
        return ownColor;
    int h, s, l;
    RGBtoHSLRange(qx::ColorToRGB(parentColor), h, s, l);
    // Lightness is raised by 10 before the change and clamped to 0..100. For example, l 50 with 20
    // percent gives 80 when lightening and 40 when darkening.
    l += 10;
    if (kind == lighten)
        l = l + percent > 100 ? 100 : l + percent;
    else
        l = l - percent < 0 ? 0 : l - percent;
    return HSLRangeToRGB(h, s, l);
}

void TFlatColorSet::SetAdvColors(int index, TAdvColors v)
{
    // Percentages are clamped to 0..100; an unknown index returns before any recalculation or
    // repaint.
    v = std::clamp(v, 0, 100);
    switch (index) {
    case 0: FAdvColorFocused = v; break;
    case 1: FAdvColorDown = v; break;
    case 2: FAdvColorBorder = v; break;
    default: return;
    }
    calcAdvColors();
    flatRepaint();
}

void TFlatColorSet::SetUseAdvColors(bool b)
{
    // An unchanged value does nothing. Otherwise the parent-colour setting follows the flag, which
    // for the check box sets ParentColor.
    if (b == FUseAdvColors)
        return;
    FUseAdvColors = b;
    flatParentColor(b);
    calcAdvColors();
    flatRepaint();
}

void TFlatColorSet::calcAdvColors()
{
    // Without advanced colours the stored colours stay as set. The focused colour is derived only
    // when FDerivesFocused is set.
    if (!FUseAdvColors)
        return;
    const TFlatColor face = flatFace();
    if (FDerivesFocused)
        FFocusedColor = CalcAdvancedColor(face, FFocusedColor, FAdvColorFocused, lighten);
    FDownColor = CalcAdvancedColor(face, FDownColor, FAdvColorDown, darken);
    FBorderColor = CalcAdvancedColor(face, FBorderColor, FAdvColorBorder, darken);
}

void FlatFill(QPainter& p, const QRect& r, const QColor& c)
{
    // Empty rectangles are skipped; Frame3DBorder passes zero sizes when the frame collapses to
    // one pixel.
    if (r.width() > 0 && r.height() > 0)
        p.fillRect(r, c);
}

void FlatLine(QPainter& p, int x0, int y0, int x1, int y1, const QColor& c)
{
    // Bresenham; a line leaves out its end pixel, as every line of the canvas does.
    const int dx = std::abs(x1 - x0), sx = x0 < x1 ? 1 : -1;
    const int dy = -std::abs(y1 - y0), sy = y0 < y1 ? 1 : -1;
    // From (0,0) to (3,0) this fills x 0, 1 and 2; equal endpoints draw nothing.
    int err = dx + dy;
    int x = x0, y = y0;
    while (!(x == x1 && y == y1)) {
        p.fillRect(x, y, 1, 1, c);
        const int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y += sy;
        }
    }
}

void Frame3DBorder(qx::Canvas& canvas, qx::TRect rect, TFlatColor topColor, TFlatColor bottomColor, int width)
{
    QPainter& p = canvas.painter();
    const QColor top = FlatQColor(topColor), bottom = FlatQColor(bottomColor);
    int l = rect.Left, t = rect.Top;
    int r = rect.Right - 1, b = rect.Bottom - 1; // last column and row inside
    // Each pass insets by one pixel and stops once the rectangle collapses. In a 185 by 41 rect,
    // the right column (184, rows 0 to 40) and the bottom row (y 40) take the bottom colour.
    for (; width > 0; --width, ++l, ++t, --r, --b) {
        if (r < l || b < t)
            break;
        // Left and top in the top colour, the corners top-right and bottom-left in the bottom one.
        FlatFill(p, QRect(l, t, 1, b - t), top);
        FlatFill(p, QRect(l, t, r - l, 1), top);
        FlatFill(p, QRect(r, t, 1, b - t + 1), bottom);
        FlatFill(p, QRect(l, b, r - l + 1, 1), bottom);
    }
}

void DrawParentImage(QWidget* control, qx::Canvas& canvas)
{
    if (!control)
        return;
    QWidget* parent = control->parentWidget();
    if (!parent || control->isWindow())
        return;
    // The parent's own background and painting below the control, without its children.
    const QRect area = control->geometry().intersected(parent->rect());
    if (area.isEmpty())
        return;
    QPainter& p = canvas.painter();
    p.save();
    // The offset maps the area into the control's coordinates. DrawWindowBackground alone leaves
    // out the parent's children, including this control.
    parent->render(&p, area.topLeft() - control->pos(), QRegion(area), QWidget::DrawWindowBackground);
    p.restore();
}

QImage CreateDisabledBitmap(const QImage& image, TFlatColor outlineColor, TFlatColor backColor,
                            TFlatColor highlightColor, TFlatColor shadowColor, bool drawHighlight)
{
    QImage src = image.convertToFormat(QImage::Format_RGB32);
    QImage out(src.size(), QImage::Format_RGB32);
    out.fill(FlatQColor(backColor));
    const QRgb outline = FlatQColor(outlineColor).rgb();
    const QRgb hi = FlatQColor(highlightColor).rgb();
    const QRgb sh = FlatQColor(shadowColor).rgb();
    const int w = src.width(), h = src.height();
    // A pixel is masked when its RGB equals the outline colour, with alpha ignored; everything
    // else becomes backColor.
    auto masked = [&](int x, int y) { return (src.pixel(x, y) & 0xFFFFFF) == (outline & 0xFFFFFF); };
    // The highlight copy is offset by one pixel down and right and drawn first, so the shadow pass
    // lies over it; masked pixels in the last row or column get no highlight.
    if (drawHighlight) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (masked(x, y) && x + 1 < w && y + 1 < h)
                    out.setPixel(x + 1, y + 1, hi);
    }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (masked(x, y))
                out.setPixel(x, y, sh);
    return out;
}

QString FlatDisplayText(const QString& caption)
{
    QString s;
    s.reserve(caption.size());
    for (int i = 0; i < caption.size(); ++i) {
        // An ampersand is dropped and the next character kept literally: "&&" gives "&" and
        // "&File" gives "File". A trailing lone ampersand is dropped.
        if (caption[i] == u'&' && i + 1 < caption.size()) {
            ++i;
            s += caption[i];
        } else if (caption[i] != u'&') {
            s += caption[i];
        }
    }
    return s;
}

QChar FlatAccelChar(const QString& caption)
{
    // "&&" pairs are skipped together. "A&&B&c" returns 'c', and a caption with no accelerator
    // returns a null QChar.
    for (int i = 0; i + 1 < caption.size(); ++i) {
        if (caption[i] == u'&') {
            if (caption[i + 1] != u'&')
                return caption[i + 1].toLower();
            ++i;
        }
    }
    return QChar();
}

void CalcButtonLayout(qx::Canvas& canvas, const qx::TRect& client, QPoint offset, QSize glyphStrip, int numGlyphs,
                      const QString& caption, int margin, int spacing, TButtonLayout layout, QPoint& glyphPos,
                      qx::TRect& textBounds)
{
    const QPoint clientSize(client.Width(), client.Height());
    QPoint glyphSize(0, 0);
    // Each glyph's width is the strip width divided by numGlyphs, with a divisor of at least 1.
    if (!glyphStrip.isEmpty())
        glyphSize = QPoint(glyphStrip.width() / std::max(1, numGlyphs), glyphStrip.height());

    QPoint textSize(0, 0);
    textBounds = qx::TRect();
    if (!caption.isEmpty()) {
        // The text is measured single-line; textBounds keeps that size and is moved to its final
        // place at the end.
        textBounds = qx::Rect(0, 0, clientSize.x(), 0);
        canvas.DrawText(caption, textBounds, qx::DT_CALCRECT | qx::DT_SINGLELINE);
        textSize = QPoint(textBounds.Width(), textBounds.Height());
    }

    QPoint textPos;
    // The cross axis is centred, with odd leftovers rounding the position down by one pixel.
    if (layout == blGlyphLeft || layout == blGlyphRight) {
        glyphPos.setY((clientSize.y() - glyphSize.y() + 1) / 2);
        textPos.setY((clientSize.y() - textSize.y() + 1) / 2);
    } else {
        glyphPos.setX((clientSize.x() - glyphSize.x() + 1) / 2);
        textPos.setX((clientSize.x() - textSize.x() + 1) / 2);
    }

    // Spacing is zeroed before the automatic rules, so a lone glyph or caption with an automatic
    // margin is centred.
    if (textSize.x() == 0 || glyphSize.x() == 0)
        spacing = 0;

    const bool horiz = layout == blGlyphLeft || layout == blGlyphRight;
    const int client1 = horiz ? clientSize.x() : clientSize.y();
    const int glyph1 = horiz ? glyphSize.x() : glyphSize.y();
    const int text1 = horiz ? textSize.x() : textSize.y();
    // A margin or spacing of -1 is computed. When both are -1, the free space is split in three: a
    // 100-wide client with a 16-pixel glyph and 44-pixel text gives margin and spacing 13, with
    // the glyph at 13 and the text at 42.
    if (margin == -1) {
        if (spacing == -1) {
            margin = (client1 - (glyph1 + text1)) / 3;
            spacing = margin;
        } else {
            margin = (client1 - (glyph1 + spacing + text1) + 1) / 2;
        }
    } else if (spacing == -1) {
        spacing = (client1 - (margin + glyph1) - text1) / 2;
    }

    switch (layout) {
    case blGlyphLeft:
        glyphPos.setX(margin);
        textPos.setX(glyphPos.x() + glyphSize.x() + spacing);
        break;
    case blGlyphRight:
        glyphPos.setX(clientSize.x() - margin - glyphSize.x());
        textPos.setX(glyphPos.x() - spacing - textSize.x());
        break;
    case blGlyphTop:
        glyphPos.setY(margin);
        textPos.setY(glyphPos.y() + glyphSize.y() + spacing);
        break;
    case blGlyphBottom:
        glyphPos.setY(clientSize.y() - margin - glyphSize.y());
        textPos.setY(glyphPos.y() - spacing - textSize.y());
        break;
    }

    // Positions so far are relative to the client; the client origin and the caller's offset move
    // both into place.
    const QPoint shift = QPoint(client.Left, client.Top) + offset;
    glyphPos += shift;
    const QPoint tp = textPos + shift;
    textBounds = qx::Rect(textBounds.Left + tp.x(), textBounds.Top + tp.y(), textBounds.Right + tp.x(),
                          textBounds.Bottom + tp.y());
}

void DrawFlatCaption(qx::Canvas& canvas, const qx::TRect& r, unsigned flags, const QString& caption, bool enabled,
                     qx::TColor background)
{
    if (caption.isEmpty())
        return;
    qx::TRect rr = r;
    if (enabled) {
        canvas.DrawText(caption, rr, flags);
        return;
    }
    const qx::TColor keep = canvas.Font.Color();
    // The font's OnChange handler is moved out here and assigned back at the end, together with
    // the saved colour.
    const auto onChange = std::move(canvas.Font.OnChange);
    // On a dark face the light copy would outshine the caption and make it look the more
    // active: there the dimmed caption stands alone.
    const bool dark = background != qx::clNone && qx::readableOn(qx::toQColor(background)) == QColor(Qt::white);
    if (!dark) {
        // The highlight copy goes one pixel down and right, and the shadow text is drawn over it
        // at the original place.
        canvas.Font.SetColor(qx::clBtnHighlight);
        qx::TRect moved = qx::Rect(r.Left + 1, r.Top + 1, r.Right + 1, r.Bottom + 1);
        canvas.DrawText(caption, moved, flags);
    }
    // With an unknown background the shadow colour is used as is; otherwise it is adjusted to read
    // on that background.
    canvas.Font.SetColor(background == qx::clNone ? qx::clBtnShadow
                                                  : qx::readableInk(qx::clBtnShadow, background, true));
    canvas.DrawText(caption, rr, flags);
    canvas.Font.SetColor(keep);
    canvas.Font.OnChange = onChange;
}

// Hover tracking ------------------------------------------------------------------------------

QWidget* TFlatHoverClass::defaultControlAtCursor() { return QApplication::widgetAt(QCursor::pos()); }

// Both lookups are static std::function objects, so code can swap them for the cursor and activity
// queries.
std::function<QWidget*()> TFlatHoverClass::controlAtCursor = &TFlatHoverClass::defaultControlAtCursor;
std::function<bool()> TFlatHoverClass::applicationActive = [] { return QApplication::activeWindow() != nullptr; };

TFlatHoverClass::TFlatHoverClass(const char* name) : name_(name) {}
TFlatHoverClass::~TFlatHoverClass() = default;

void TFlatHoverClass::addInstance()
{
    // The timer is created with the first instance and runs only while a client is hovered.
    if (ControlCounter == 0 && !MouseTimer) {
        MouseTimer = std::make_unique<TClockTimer>(100);
        MouseTimer->OnTimer = [this] { timerTick(); };
    }
    ++ControlCounter;
}

void TFlatHoverClass::removeInstance(TFlatHoverClient* c)
{
    // A client that goes away while hovered stops the timer and is forgotten, so timerTick never
    // reaches it.
    if (MouseInControl == c) {
        if (MouseTimer)
            MouseTimer->stop();
        MouseInControl = nullptr;
    }
    // The last instance destroys the timer; clamping at 0 keeps an extra call from driving the
    // count negative.
    if (--ControlCounter <= 0) {
        ControlCounter = 0;
        MouseTimer.reset();
    }
}

void TFlatHoverClass::mouseMoved(TFlatHoverClient* c)
{
    if (MouseInControl == c)
        return;
    // Acts only when this client's own widget is under the cursor, so a child widget on top blocks
    // hover.
    if (controlAtCursor() != c->hoverWidget())
        return;
    // The previous client is told to leave first. While the application has no active window, the
    // new client is not taken as hovered.
    if (MouseInControl)
        MouseInControl->hoverLeave();
    if (!applicationActive())
        return;
    if (MouseTimer)
        MouseTimer->stop();
    MouseInControl = c;
    if (MouseTimer)
        MouseTimer->start();
    c->hoverEnter();
}

// Polls the cursor; the client's hoverLeave is expected to call released, which stops the timer.
// If hoverLeave refuses, as during a press, polling goes on.
void TFlatHoverClass::timerTick()
{
    TFlatHoverClient* c = MouseInControl;
    if (c && controlAtCursor() != c->hoverWidget())
        c->hoverLeave();
}

void TFlatHoverClass::released(TFlatHoverClient* c)
{
    // Only the current client can clear the tracker; other callers change nothing.
    if (MouseInControl == c) {
        if (MouseTimer)
            MouseTimer->stop();
        MouseInControl = nullptr;
    }
}

int FlatVirtualKey(int qtKey)
{
    // Digits and letters keep their Qt codes. The listed keys are mapped, and any other key gives
    // 0.
    if ((qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) || (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z))
        return qtKey; // same codes
    switch (qtKey) {
    case Qt::Key_Space: return 0x20;
    case Qt::Key_Backspace: return 0x08;
    case Qt::Key_Tab: return 0x09;
    case Qt::Key_Return:
    case Qt::Key_Enter: return 0x0D;
    case Qt::Key_Escape: return 0x1B;
    case Qt::Key_PageUp: return 0x21;
    case Qt::Key_PageDown: return 0x22;
    case Qt::Key_End: return 0x23;
    case Qt::Key_Home: return 0x24;
    case Qt::Key_Left: return 0x25;
    case Qt::Key_Up: return 0x26;
    case Qt::Key_Right: return 0x27;
    case Qt::Key_Down: return 0x28;
    case Qt::Key_Insert: return 0x2D;
    case Qt::Key_Delete: return 0x2E;
    default: return 0;
    }
}
