// Recording pages: the page picture and the canvas that draws into it, bitmaps, the text
// helpers of the layout, and a window's picture for a page.
#include "k_pages.h"
#include "qx_menus.h"

#include "qx_application.h"
#include "qx_rtl.h"

#include <QFontMetrics>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace vq {

using namespace qx;

// ---------------------------------------------------------------------------------------------
// Pictures and bitmaps

void TPagePicture::Add(const QRect& dest, const QImage& image)
{
    // The image is stored as an item and, on play, is stretched into dest in page coordinates.
    Item it;
    it.kind = ikBitmap;
    it.dest = dest;
    it.image = image;
    items_.push_back(std::move(it));
}

void TPagePicture::Add(const QRect& dest, const QPicture& drawing, const QSize& source)
{
    Item it;
    it.kind = ikDrawing;
    it.dest = dest;
    // source is the drawing's own size; Play scales it to fill dest.
    it.drawing = drawing;
    it.source = source;
    items_.push_back(std::move(it));
}

void TPagePicture::AddPicture(const TPagePicture& other, const QPoint& offset)
{
    // Each item is copied and shifted, so a picture recorded at the origin can be placed anywhere
    // on another page.
    for (Item it : other.items_) {
        it.dest.translate(offset);
        // A null clip means "no clipping" and is left null.
        if (!it.clip.isNull())
            it.clip.translate(offset);
        it.points.translate(offset);
        items_.push_back(std::move(it));
    }
}

namespace {

void playText(QPainter& p, const TPagePicture::Item& it)
{
    p.save();
    // The item's clip is intersected with any clip already set by the caller.
    if (!it.clip.isNull())
        p.setClipRect(it.clip, Qt::IntersectClip);
    p.setFont(it.font);
    p.setPen(it.pen);
    // drawText takes a baseline, so the ascent is added to put the text's top at dest.top().
    const double ascent = QFontMetricsF(it.font).ascent();
    if (it.angle != 0) {
        p.translate(it.dest.topLeft());
        // The angle is in tenths of a degree counter-clockwise, while Qt rotates clockwise. For
        // example, 900 becomes rotate(-90), and the text runs upward from dest's top-left corner.
        p.rotate(-it.angle / 10.0);
        p.drawText(QPointF(0, ascent), it.text);
    } else {
        p.drawText(QPointF(it.dest.left(), it.dest.top() + ascent), it.text);
    }
    p.restore();
}

} // namespace

void TPagePicture::Play(QPainter& p, const QRectF& target) const
{
    // A picture with no size plays nothing, which also avoids dividing by zero.
    if (width_ <= 0 || height_ <= 0)
        return;
    p.save();
    p.translate(target.topLeft());
    // The picture's width_×height_ space is mapped onto target. For example, a 4961-px-wide page
    // on a 600-px preview scales by about 0.121.
    p.scale(target.width() / width_, target.height() / height_);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    for (const Item& it : items_) {
        switch (it.kind) {
        case ikBitmap: p.drawImage(QRectF(it.dest), it.image); break;
        case ikText: playText(p, it); break;
        case ikLine:
            if (it.points.size() == 2) {
                p.setPen(it.pen);
                p.drawLine(it.points[0], it.points[1]);
            }
            break;
        case ikRect:
            p.setPen(it.pen);
            p.setBrush(it.brush);
            if (it.pen.style() == Qt::NoPen) {
                p.drawRect(QRectF(it.dest));
            } else {
                // the outline lies inside the rectangle
                const double w = it.pen.widthF();
                // For example, a 4-px pen on a 100-px-wide rectangle is stroked at 2..98, so its
                // ink covers exactly 0..100.
                p.drawRect(QRectF(it.dest).adjusted(w / 2, w / 2, -w / 2, -w / 2));
            }
            break;
        case ikPolygon:
            p.setPen(it.pen);
            p.setBrush(it.brush);
            p.drawPolygon(it.points);
            break;
        case ikDrawing:
            // Drawings without a source size are skipped.
            if (it.source.width() > 0 && it.source.height() > 0) {
                p.save();
                p.setClipRect(it.dest, Qt::IntersectClip);
                p.translate(it.dest.topLeft());
                p.scale(double(it.dest.width()) / it.source.width(), double(it.dest.height()) / it.source.height());
                // A drawing replays in the resolution of the device it lands on; undo that, the
                // scale above already maps it.
                if (const QPaintDevice* dev = p.device(); dev && dev->logicalDpiX() > 0 && dev->logicalDpiY() > 0)
                    p.scale(double(it.drawing.logicalDpiX()) / dev->logicalDpiX(),
                            double(it.drawing.logicalDpiY()) / dev->logicalDpiY());
                p.drawPicture(0, 0, it.drawing);
                p.restore();
            }
            break;
        }
    }
    p.restore();
}

// ---------------------------------------------------------------------------------------------
// Page canvas

TPageCanvas::TPageCanvas(TPagePicture* pic, int pixelsPerInch) : pic_(pic), ppi_(std::max(1, pixelsPerInch))
{
    // ppi_ is at least 1, and the text colour starts as black.
    Font.SetColor(clBlack);
}

QFont TPageCanvas::qfont() const
{
    QFont f(substituteFontFamily(Font.Name()));
    const int points = std::max(1, std::abs(Font.Size()));
    // For example, 10 pt at 600 ppi is 83.33, so 83 px, which is at least 1.
    f.setPixelSize(std::max(1, int(Round(points * double(ppi_) / 72.0))));
    const int st = Font.Style();
    f.setBold(st & fontStyleBit(fsBold));
    f.setItalic(st & fontStyleBit(fsItalic));
    f.setUnderline(st & fontStyleBit(fsUnderline));
    f.setStrikeOut(st & fontStyleBit(fsStrikeOut));
    // unhinted, so that widths scale exactly from the page to the preview and the printer
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

int TPageCanvas::TextWidth(const QString& s) const
{
    // The advance is measured on Font.displayText(s), the same text that textItem records.
    return int(Round(QFontMetricsF(qfont()).horizontalAdvance(Font.displayText(s))));
}

int TPageCanvas::TextHeight() const
{
    const QFontMetricsF fm(qfont());
    return int(Round(fm.ascent() + fm.descent()));
}

int TPageCanvas::LineHeight() const
{
    const QFontMetricsF fm(qfont());
    // A negative leading is treated as 0, so the line height is never less than TextHeight.
    return int(Round(fm.ascent() + fm.descent() + std::max(0.0, fm.leading())));
}

int TPageCanvas::FitCount(const QString& s, int width) const
{
    // measured as TextWidth measures, so that what fits here fits there
    const QFontMetricsF fm(qfont());
    const QString t = Font.displayText(s);
    // The whole string is tried first. The binary search keeps the rule that prefix lo fits and
    // prefix hi does not, and returns 0 when even one character is too wide.
    const auto fits = [&](qsizetype n) { return Round(fm.horizontalAdvance(t.left(n))) <= width; };
    if (fits(t.size()))
        return int(t.size());
    int lo = 0, hi = int(t.size()); // lo fits, hi does not
    while (hi - lo > 1) {
        const int mid = (lo + hi) / 2;
        if (fits(mid))
            lo = mid;
        else
            hi = mid;
    }
    return lo;
}

QPen TPageCanvas::qpen() const
{
    if (Pen.Style == psClear)
        return QPen(Qt::NoPen);
    QPen p(toQColor(Pen.Color));
    p.setWidth(std::max(1, Pen.Width));
    // Flat caps and mitred joins make line ends stop exactly at their end points; solid is the
    // default style.
    p.setCapStyle(Qt::FlatCap);
    p.setJoinStyle(Qt::MiterJoin);
    switch (Pen.Style) {
    case psDash: p.setStyle(Qt::DashLine); break;
    case psDot: p.setStyle(Qt::DotLine); break;
    case psDashDot: p.setStyle(Qt::DashDotLine); break;
    case psDashDotDot: p.setStyle(Qt::DashDotDotLine); break;
    default: break;
    }
    return p;
}

QBrush TPageCanvas::qbrush() const
{
    return Brush.Style == bsClear ? QBrush(Qt::NoBrush) : QBrush(toQColor(Brush.Color));
}

TPagePicture::Item TPageCanvas::textItem(int x, int y, const QString& s) const
{
    TPagePicture::Item it;
    it.kind = TPagePicture::ikText;
    it.text = Font.displayText(s);
    it.font = qfont();
    it.pen = QPen(toQColor(Font.Color()));
    // The box is sized at the canvas resolution; Play uses only its top-left corner and the clip.
    it.dest = QRect(x, y, TextWidth(s), TextHeight());
    return it;
}

void TPageCanvas::TextOutClipped(const QRect& clip, int x, int y, const QString& s)
{
    // Empty strings record nothing.
    if (s.isEmpty())
        return;
    TPagePicture::Item it = textItem(x, y, s);
    it.clip = clip;
    pic_->Add(std::move(it));
}

// A null rectangle means the text is not clipped.
void TPageCanvas::TextOut(int x, int y, const QString& s) { TextOutClipped(QRect(), x, y, s); }

void TPageCanvas::AngledTextOut(int x, int y, const QString& s, int angleTenths)
{
    if (s.isEmpty())
        return;
    TPagePicture::Item it = textItem(x, y, s);
    it.angle = angleTenths;
    pic_->Add(std::move(it));
}

void TPageCanvas::LineTo(int x, int y)
{
    TPagePicture::Item it;
    it.kind = TPagePicture::ikLine;
    it.pen = qpen();
    it.points = QPolygon({pos_, QPoint(x, y)});
    // The current position moves even when the pen is clear, so the next LineTo starts here.
    pos_ = QPoint(x, y);
    if (it.pen.style() != Qt::NoPen)
        pic_->Add(std::move(it));
}

void TPageCanvas::Rectangle(int l, int t, int r, int b)
{
    TPagePicture::Item it;
    it.kind = TPagePicture::ikRect;
    // Right and bottom are exclusive, so the width is r - l.
    it.dest = QRect(l, t, r - l, b - t);
    it.pen = qpen();
    it.brush = qbrush();
    pic_->Add(std::move(it));
}

void TPageCanvas::FillRect(const TRect& r)
{
    TPagePicture::Item it;
    it.kind = TPagePicture::ikRect;
    it.dest = r.toQRect();
    it.pen = QPen(Qt::NoPen);
    // There is no outline, and the brush colour is used whatever the brush style.
    it.brush = QBrush(toQColor(Brush.Color));
    pic_->Add(std::move(it));
}

void TPageCanvas::Polygon(const QPolygon& pts)
{
    TPagePicture::Item it;
    it.kind = TPagePicture::ikPolygon;
    it.points = pts;
    it.pen = qpen();
    it.brush = qbrush();
    pic_->Add(std::move(it));
}

// ---------------------------------------------------------------------------------------------
// Bitmaps

namespace {

QImage copy32(const QImage& bmp)
{
    if (bmp.isNull() || bmp.width() <= 0 || bmp.height() <= 0)
        throw EPrinter(QStringLiteral("Bitmap is empty"));
    // The result is in RGB32, dropping alpha. Empty input or a failed conversion throws EPrinter.
    QImage c = bmp.convertToFormat(QImage::Format_RGB32);
    if (c.isNull())
        throw EPrinter(QStringLiteral("Out of memory for the bitmap"));
    return c;
}

} // namespace

int PrintBitmap(TPageCanvas& canvas, const TRect& r, const QImage& bmp)
{
    // The stretched image is recorded on the page rather than drawn at once; the result is always
    // 1.
    canvas.StretchDraw(r.toQRect(), copy32(bmp));
    return 1;
}

int PrintBitmap(QPainter& painter, const TRect& r, const QImage& bmp)
{
    const QImage c = copy32(bmp);
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    // This draws at once on the given painter, smoothed, with the painter's state restored
    // afterwards.
    painter.drawImage(r.toQRect(), c);
    painter.restore();
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Text helpers

QString RTrim(const QString& s)
{
    qsizetype n = s.size();
    // Only spaces and tabs are trimmed.
    while (n > 0 && (s[n - 1] == QLatin1Char(' ') || s[n - 1] == QLatin1Char('\t')))
        --n;
    return s.left(n);
}

QString ConvertNegsToParentheses(const QString& s)
{
    if (!s.startsWith(QLatin1Char('-')))
        return s;
    // For example, "-12.50" becomes "(12.50)"; anything not starting with '-' is returned
    // unchanged.
    return QLatin1Char('(') + s.mid(1) + QLatin1Char(')');
}

void TrimLine(const TPageCanvas& canvas, const QString& s, int width, QString& first, QString& rest)
{
    const int n = canvas.FitCount(s, width);
    if (n >= s.size()) {
        first = s;
        rest.clear();
        return;
    }
    // A blank right after the part that fits costs no room (it is removed at the break).
    const int blank = int(s.left(n + 1).lastIndexOf(QLatin1Char(' ')));
    // For "hello world" with 7 fitting characters, s.left(8) is "hello wo", whose last blank is at
    // 5. The cut is 6, giving first "hello" and rest "world". With no blank, the break is made at
    // n.
    const int cut = blank >= 0 ? blank + 1 : n;
    first = s.left(cut);
    rest = s.mid(cut);
    while (first.endsWith(QLatin1Char(' ')))
        first.chop(1);
    qsizetype lead = 0;
    while (lead < rest.size() && rest[lead] == QLatin1Char(' '))
        ++lead;
    rest.remove(0, lead);
}

void DrawArrowInternal(TPageCanvas& canvas, const QPoint& from, const QPoint& to, int headSize, bool solid)
{
    canvas.MoveTo(from.x(), from.y());
    canvas.LineTo(to.x(), to.y());
    const double dx = to.x() - from.x(), dy = to.y() - from.y();
    // A zero-length line or a non-positive head size draws the line without a head.
    const double len = std::hypot(dx, dy);
    if (len <= 0 || headSize <= 0)
        return;
    const double ux = dx / len, uy = dy / len;
    const double bx = to.x() - ux * headSize, by = to.y() - uy * headSize; // middle of the head's base
    // The head's half-width equals headSize. From (0,0) to (100,0) with size 10, the base centre
    // is (90,0) and the corners are (90,10) and (90,-10).
    const double nx = -uy * headSize, ny = ux * headSize;
    const QPolygon head(
        {to, QPoint(int(Round(bx + nx)), int(Round(by + ny))), QPoint(int(Round(bx - nx)), int(Round(by - ny)))});
    // The canvas brush is saved and restored, so the head's fill does not leak into later drawing.
    const auto brush = canvas.Brush;
    if (solid) {
        canvas.Brush.Color = canvas.Pen.Color;
        canvas.Brush.Style = bsSolid;
    } else {
        canvas.Brush.Style = bsClear;
    }
    canvas.Polygon(head);
    canvas.Brush = brush;
}

QImage window_picture(QWidget* window, qx::Control* band)
{
    // Without a band, or with a band that has no parent, the grabbed window is returned as it is.
    const QImage shown = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
    if (!band || !band->ParentWidget())
        return shown;
    const qx::TAlign align = band->Align();
    const bool visible = band->Visible();
    const QRect bounds(band->Left(), band->Top(), band->Width(), band->Height());
    // Out of the aligned layout and below the client area: shown at the window's width (a tool
    // bar wraps to it), but nothing moves for it.
    band->SetVisible(false);
    band->SetAlign(qx::alNone);
    band->SetBounds(0, band->ParentWidget()->height(), shown.width(), band->Height());
    band->SetVisible(true);
    if (auto* bar = dynamic_cast<qx::TToolBar*>(band))
        bar->arrange(); // its buttons in rows at this width, which sets its height
    // The image grows by the band's height after arrange, below the grabbed window, with any area
    // not painted left white.
    QImage img(shown.width(), shown.height() + band->Height(), QImage::Format_RGB32);
    img.fill(Qt::white);
    {
        QPainter p(&img);
        p.drawImage(0, 0, shown);
        band->qwidget()->render(&p, QPoint(0, shown.height()));
    }
    band->SetVisible(false);
    // The bounds are put back before the alignment, then the visibility, restoring the band as it
    // was.
    band->SetBounds(bounds.x(), bounds.y(), bounds.width(), bounds.height());
    band->SetAlign(align);
    band->SetVisible(visible);
    return img;
}

} // namespace vq
