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

namespace {

// Fixed system colours (Windows defaults), so that drawing is repeatable.
TFlatColor systemColor(int index)
{
    switch (index) {
    case 5: return 0xFFFFFF;  // window
    case 8: return 0x000000;  // window text
    case 15: return 0xF0F0F0; // button face
    case 16: return 0xA0A0A0; // button shadow
    case 17: return 0x6D6D6D; // grey text
    case 18: return 0x000000; // button text
    case 20: return 0xFFFFFF; // button highlight
    case 21: return 0x696969; // 3-D dark shadow
    case 22: return 0xE3E3E3; // 3-D light
    default: return 0x000000;
    }
}

} // namespace

TFlatColor FlatColorToRGB(TFlatColor c)
{
    if ((c & 0xFF000000u) == 0xFF000000u)
        return systemColor(int(c & 0xFF));
    return c & 0x00FFFFFFu;
}

QColor FlatQColor(TFlatColor c)
{
    c = FlatColorToRGB(c);
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

TFlatColor FlatColorOf(const QColor& c)
{
    return TFlatColor(c.red()) | (TFlatColor(c.green()) << 8) | (TFlatColor(c.blue()) << 16);
}

void RGBtoHSL(TFlatColor rgb, double& H, double& S, double& L)
{
    rgb = FlatColorToRGB(rgb);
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
    if (H < 0)
        H += 1.0;
}

TFlatColor HSLtoRGB(double H, double S, double L)
{
    auto byte = [](double v) { return TFlatColor(std::clamp<int64_t>(qx::Round(v), 0, 255)); };
    if (S == 0) {
        const TFlatColor v = byte(L * 255.0);
        return v | (v << 8) | (v << 16);
    }
    const double m2 = L <= 0.5 ? L * (1.0 + S) : L + S - L * S;
    const double m1 = 2.0 * L - m2;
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
    H = int(qx::Round(h * (HSLRange - 1)));
    S = int(qx::Round(s * HSLRange));
    L = int(qx::Round(l * HSLRange));
}

TFlatColor HSLRangeToRGB(int H, int S, int L)
{
    return HSLtoRGB(double(H) / (HSLRange - 1), double(S) / HSLRange, double(L) / HSLRange);
}

TFlatColor CalcAdvancedColor(TFlatColor parentColor, TFlatColor ownColor, TAdvColors percent,
                             TColorCalcType kind)
{
    if (percent == 0)
        return ownColor;
    int h, s, l;
    RGBtoHSLRange(FlatColorToRGB(parentColor), h, s, l);
    l += 10;
    if (kind == lighten)
        l = l + percent > 100 ? 100 : l + percent;
    else
        l = l - percent < 0 ? 0 : l - percent;
    return HSLRangeToRGB(h, s, l);
}

void FlatFill(QPainter& p, const QRect& r, const QColor& c)
{
    if (r.width() > 0 && r.height() > 0)
        p.fillRect(r, c);
}

void FlatLine(QPainter& p, int x0, int y0, int x1, int y1, const QColor& c)
{
    // Bresenham; the last pixel is left out as on the original canvas.
    const int dx = std::abs(x1 - x0), sx = x0 < x1 ? 1 : -1;
    const int dy = -std::abs(y1 - y0), sy = y0 < y1 ? 1 : -1;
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

void Frame3DBorder(QPainter& p, QRect rect, TFlatColor topColor, TFlatColor bottomColor, int width)
{
    const QColor top = FlatQColor(topColor), bottom = FlatQColor(bottomColor);
    int l = rect.left(), t = rect.top();
    int r = l + rect.width() - 1, b = t + rect.height() - 1; // last column and row inside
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

void DrawParentImage(QWidget* control, QPainter& p)
{
    if (!control)
        return;
    QWidget* parent = control->parentWidget();
    if (!parent)
        return;
    // The parent's own background and painting below the control, without its children.
    const QRect area = control->geometry().intersected(parent->rect());
    if (area.isEmpty())
        return;
    p.save();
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
    auto masked = [&](int x, int y) { return (src.pixel(x, y) & 0xFFFFFF) == (outline & 0xFFFFFF); };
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
    for (int i = 0; i + 1 < caption.size(); ++i) {
        if (caption[i] == u'&') {
            if (caption[i + 1] != u'&')
                return caption[i + 1].toLower();
            ++i;
        }
    }
    return QChar();
}

void CalcButtonLayout(const QFontMetrics& fm, const QRect& client, QPoint offset,
                      QSize glyphStrip, int numGlyphs, const QString& caption, int margin,
                      int spacing, TButtonLayout layout, QPoint& glyphPos, QRect& textBounds)
{
    const QPoint clientSize(client.width(), client.height());
    QPoint glyphSize(0, 0);
    if (!glyphStrip.isEmpty())
        glyphSize = QPoint(glyphStrip.width() / std::max(1, numGlyphs), glyphStrip.height());

    QPoint textSize(0, 0);
    textBounds = QRect();
    if (!caption.isEmpty()) {
        const QString shown = FlatDisplayText(caption);
        textSize = QPoint(fm.horizontalAdvance(shown), fm.height());
        textBounds = QRect(0, 0, textSize.x(), textSize.y());
    }

    QPoint textPos;
    if (layout == blGlyphLeft || layout == blGlyphRight) {
        glyphPos.setY((clientSize.y() - glyphSize.y() + 1) / 2);
        textPos.setY((clientSize.y() - textSize.y() + 1) / 2);
    } else {
        glyphPos.setX((clientSize.x() - glyphSize.x() + 1) / 2);
        textPos.setX((clientSize.x() - textSize.x() + 1) / 2);
    }

    if (textSize.x() == 0 || glyphSize.x() == 0)
        spacing = 0;

    const bool horiz = layout == blGlyphLeft || layout == blGlyphRight;
    const int client1 = horiz ? clientSize.x() : clientSize.y();
    const int glyph1 = horiz ? glyphSize.x() : glyphSize.y();
    const int text1 = horiz ? textSize.x() : textSize.y();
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

    glyphPos += client.topLeft() + offset;
    textBounds.translate(textPos + client.topLeft() + offset);
}

void DrawFlatCaption(QPainter& p, const QRect& r, int flags, const QString& caption, bool enabled,
                     const QColor& fontColor)
{
    if (caption.isEmpty())
        return;
    p.save();
    QFont f = p.font();
    f.setStyleStrategy(QFont::NoAntialias);
    p.setFont(f);
    p.setBrush(Qt::NoBrush);
    flags |= Qt::TextShowMnemonic;
    if (enabled) {
        p.setPen(fontColor);
        p.drawText(r, flags, caption);
    } else {
        p.setPen(FlatQColor(0xFF000014)); // button highlight
        p.drawText(r.translated(1, 1), flags, caption);
        p.setPen(FlatQColor(0xFF000010)); // button shadow
        p.drawText(r, flags, caption);
    }
    p.restore();
}

// Hover tracking ------------------------------------------------------------------------------

QWidget* TFlatHoverClass::defaultControlAtCursor()
{
    return QApplication::widgetAt(QCursor::pos());
}

std::function<QWidget*()> TFlatHoverClass::controlAtCursor = &TFlatHoverClass::defaultControlAtCursor;
std::function<bool()> TFlatHoverClass::applicationActive = [] {
    return QApplication::activeWindow() != nullptr;
};

void TFlatHoverClass::addInstance()
{
    if (ControlCounter == 0 && !MouseTimer) {
        MouseTimer = new TClockTimer(100);
        MouseTimer->OnTimer = [this] { timerTick(); };
    }
    ++ControlCounter;
}

void TFlatHoverClass::removeInstance(TFlatHoverClient* c)
{
    if (MouseInControl == c) {
        if (MouseTimer)
            MouseTimer->stop();
        MouseInControl = nullptr;
    }
    if (--ControlCounter <= 0) {
        ControlCounter = 0;
        delete MouseTimer;
        MouseTimer = nullptr;
    }
}

void TFlatHoverClass::mouseMoved(TFlatHoverClient* c)
{
    if (MouseInControl == c)
        return;
    if (controlAtCursor() != c->hoverWidget())
        return;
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

void TFlatHoverClass::timerTick()
{
    TFlatHoverClient* c = MouseInControl;
    if (c && controlAtCursor() != c->hoverWidget())
        c->hoverLeave();
}

void TFlatHoverClass::released(TFlatHoverClient* c)
{
    if (MouseInControl == c) {
        if (MouseTimer)
            MouseTimer->stop();
        MouseInControl = nullptr;
    }
}
