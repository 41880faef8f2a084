#include "k_pages.h"
#include "qx_menus.h"
#include "library_log.h"

#include "qx_application.h"
#include "qx_rtl.h"

#include <QCursor>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QScreen>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

namespace vq {

using namespace qx;

// ---------------------------------------------------------------------------------------------
// TPrinter

TPrinter::TPrinter() = default;
TPrinter::~TPrinter() = default;

TPrinter& Printer()
{
    static TPrinter p;
    return p;
}

QStringList TPrinter::Printers() const
{
    QStringList names = pdf_ ? QStringList() : QPrinterInfo::availablePrinterNames();
    if (pdf_)
        names << PrinterName();
    return names;
}

bool TPrinter::Installed() const
{
    if (pdf_)
        return true;
    return !QPrinterInfo::availablePrinterNames().isEmpty();
}

QString TPrinter::PrinterName() const
{
    if (pdf_)
        return pdfFile_.isEmpty() ? QStringLiteral("PDF file") : QStringLiteral("PDF: ") + pdfFile_;
    if (printer_)
        return printer_->printerName();
    if (!Installed())
        return QString();
    QPrinterInfo def = QPrinterInfo::defaultPrinter();
    if (def.isNull())
        return QPrinterInfo::availablePrinterNames().value(0);
    return def.printerName();
}

bool TPrinter::SetPrinterName(const QString& name)
{
    const QPrinterInfo info = QPrinterInfo::printerInfo(name);
    if (info.isNull())
        return false;
    const TPrinterOrientation o = Orientation();
    pdf_ = false;
    printer_ = std::make_unique<QPrinter>(info, QPrinter::HighResolution);
    SetOrientation(o);
    return true;
}

void TPrinter::need() const
{
    if (printer_)
        return;
    if (!Installed())
        throw EPrinter(QStringLiteral("No printer driver is currently installed."));
    auto* self = const_cast<TPrinter*>(this);
    QPrinterInfo info = QPrinterInfo::defaultPrinter();
    if (info.isNull())
        info = QPrinterInfo::printerInfo(QPrinterInfo::availablePrinterNames().value(0));
    self->printer_ = std::make_unique<QPrinter>(info, QPrinter::HighResolution);
    self->printer_->setPageOrientation(orientation_ == poLandscape ? QPageLayout::Landscape : QPageLayout::Portrait);
}

TPrinterOrientation TPrinter::Orientation() const
{
    if (!printer_ && !Installed())
        return orientation_;
    need();
    return printer_->pageLayout().orientation() == QPageLayout::Landscape ? poLandscape : poPortrait;
}

void TPrinter::SetOrientation(TPrinterOrientation o)
{
    orientation_ = o;
    if (!printer_ && !Installed())
        return;
    need();
    printer_->setPageOrientation(o == poLandscape ? QPageLayout::Landscape : QPageLayout::Portrait);
}

int TPrinter::PxPerInchX() const
{
    need();
    return printer_->resolution();
}

int TPrinter::PxPerInchY() const
{
    need();
    return printer_->resolution();
}

// Paper and printable area from the page layout in millimetres, so that the pixel sizes are
// the exact conversions (Qt's own device rectangles go through points).
namespace {
int mmToDevice(double mm, int dpi) { return qRound(mm * dpi / 25.4); }
} // namespace

int TPrinter::PhysicalWidth() const
{
    need();
    return mmToDevice(printer_->pageLayout().fullRect(QPageLayout::Millimeter).width(), printer_->resolution());
}

int TPrinter::PhysicalHeight() const
{
    need();
    return mmToDevice(printer_->pageLayout().fullRect(QPageLayout::Millimeter).height(), printer_->resolution());
}

int TPrinter::PhysicalOffsetX() const
{
    need();
    const QPageLayout l = printer_->pageLayout();
    return mmToDevice(l.paintRect(QPageLayout::Millimeter).left() - l.fullRect(QPageLayout::Millimeter).left(),
                      printer_->resolution());
}

int TPrinter::PhysicalOffsetY() const
{
    need();
    const QPageLayout l = printer_->pageLayout();
    return mmToDevice(l.paintRect(QPageLayout::Millimeter).top() - l.fullRect(QPageLayout::Millimeter).top(),
                      printer_->resolution());
}

void TPrinter::BeginDoc()
{
    need();
    if (painter_)
        throw EPrinter(QStringLiteral("Printing in progress"));
    printer_->setDocName(Title);
    auto p = std::make_unique<QPainter>();
    if (!p->begin(printer_.get()))
        throw EPrinter(QStringLiteral("Printer is not ready: ") + PrinterName());
    painter_ = std::move(p);
}

void TPrinter::NewPage()
{
    if (!painter_)
        throw EPrinter(QStringLiteral("Printer is not printing"));
    if (!printer_->newPage())
        throw EPrinter(QStringLiteral("Printer error on a new page"));
}

void TPrinter::EndDoc()
{
    if (!painter_)
        return;
    const bool ok = painter_->end();
    painter_.reset();
    if (!ok)
        throw EPrinter(QStringLiteral("Printer error at the end of the document"));
}

void TPrinter::Abort()
{
    if (!painter_)
        return;
    printer_->abort();
    painter_->end();
    painter_.reset();
}

QPainter& TPrinter::Painter()
{
    if (!painter_)
        throw EPrinter(QStringLiteral("Printer is not printing"));
    return *painter_;
}

void TPrinter::UsePdfPrinter(const QString& file, int dpi, const QMarginsF& marginsMm)
{
    Abort();
    auto p = std::make_unique<QPrinter>(QPrinter::HighResolution);
    p->setOutputFormat(QPrinter::PdfFormat);
    p->setOutputFileName(file);
    p->setResolution(dpi);
    // A4 exactly in millimetres (Qt's own A4 is defined in points and comes out a few pixels off)
    const QPageSize a4(QSizeF(210, 297), QPageSize::Millimeter, QStringLiteral("A4"), QPageSize::ExactMatch);
    p->setPageLayout(QPageLayout(a4, QPageLayout::Portrait, marginsMm, QPageLayout::Millimeter));
    orientation_ = poPortrait;
    printer_ = std::move(p);
    pdfFile_ = file;
    pdf_ = true;
}

void TPrinter::SetOutputFile(const QString& file)
{
    if (!pdf_ || !printer_)
        return;
    printer_->setOutputFileName(file);
    pdfFile_ = file;
}

void TPrinter::UseSystemPrinters()
{
    Abort();
    printer_.reset();
    pdfFile_.clear();
    pdf_ = false;
}

// ---------------------------------------------------------------------------------------------
// Pictures and bitmaps

void TPagePicture::Add(const QRect& dest, const QImage& image)
{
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
    it.drawing = drawing;
    it.source = source;
    items_.push_back(std::move(it));
}

void TPagePicture::AddPicture(const TPagePicture& other, const QPoint& offset)
{
    for (Item it : other.items_) {
        it.dest.translate(offset);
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
    if (!it.clip.isNull())
        p.setClipRect(it.clip, Qt::IntersectClip);
    p.setFont(it.font);
    p.setPen(it.pen);
    const double ascent = QFontMetricsF(it.font).ascent();
    if (it.angle != 0) {
        p.translate(it.dest.topLeft());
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
    if (width_ <= 0 || height_ <= 0)
        return;
    p.save();
    p.translate(target.topLeft());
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
                p.drawRect(QRectF(it.dest).adjusted(w / 2, w / 2, -w / 2, -w / 2));
            }
            break;
        case ikPolygon:
            p.setPen(it.pen);
            p.setBrush(it.brush);
            p.drawPolygon(it.points);
            break;
        case ikDrawing:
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
    Font.SetColor(clBlack);
}

QFont TPageCanvas::qfont() const
{
    QFont f(substituteFontFamily(Font.Name()));
    const int points = std::max(1, std::abs(Font.Size()));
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
    return int(Round(fm.ascent() + fm.descent() + std::max(0.0, fm.leading())));
}

int TPageCanvas::FitCount(const QString& s, int width) const
{
    // measured as TextWidth measures, so that what fits here fits there
    const QFontMetricsF fm(qfont());
    const QString t = Font.displayText(s);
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
    it.dest = QRect(x, y, TextWidth(s), TextHeight());
    return it;
}

void TPageCanvas::TextOutClipped(const QRect& clip, int x, int y, const QString& s)
{
    if (s.isEmpty())
        return;
    TPagePicture::Item it = textItem(x, y, s);
    it.clip = clip;
    pic_->Add(std::move(it));
}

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
    pos_ = QPoint(x, y);
    if (it.pen.style() != Qt::NoPen)
        pic_->Add(std::move(it));
}

void TPageCanvas::Rectangle(int l, int t, int r, int b)
{
    TPagePicture::Item it;
    it.kind = TPagePicture::ikRect;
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
    QImage c = bmp.convertToFormat(QImage::Format_RGB32);
    if (c.isNull())
        throw EPrinter(QStringLiteral("Out of memory for the bitmap"));
    return c;
}

} // namespace

int PrintBitmap(TPageCanvas& canvas, const TRect& r, const QImage& bmp)
{
    canvas.StretchDraw(r.toQRect(), copy32(bmp));
    return 1;
}

int PrintBitmap(QPainter& painter, const TRect& r, const QImage& bmp)
{
    const QImage c = copy32(bmp);
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.drawImage(r.toQRect(), c);
    painter.restore();
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Text helpers

QString RTrim(const QString& s)
{
    qsizetype n = s.size();
    while (n > 0 && (s[n - 1] == QLatin1Char(' ') || s[n - 1] == QLatin1Char('\t')))
        --n;
    return s.left(n);
}

QString ConvertNegsToParentheses(const QString& s)
{
    if (!s.startsWith(QLatin1Char('-')))
        return s;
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
    const double len = std::hypot(dx, dy);
    if (len <= 0 || headSize <= 0)
        return;
    const double ux = dx / len, uy = dy / len;
    const double bx = to.x() - ux * headSize, by = to.y() - uy * headSize; // middle of the head's base
    const double nx = -uy * headSize, ny = ux * headSize;
    const QPolygon head({to, QPoint(int(Round(bx + nx)), int(Round(by + ny))),
                         QPoint(int(Round(bx - nx)), int(Round(by - ny)))});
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

bool PrinterDriverExists() { return Printer().Installed(); }

QString CurrentPrinterName() { return Printer().PrinterName(); }

QString PaperSizeName(int w, int h)
{
    struct P {
        int w, h;
        const char* portrait;
        const char* landscape;
    };
    static const P table[] = {
        {148, 210, "A5 (148 x 210mm)", "A5 (210 x 148mm)"},
        {210, 297, "A4 (210 x 297mm)", "A4 (297 x 210mm)"},
        {216, 279, "Letter (8\u00bd x 11\")", "Letter (11 x 8\u00bd\")"},
        {216, 356, "Legal (8\u00bd x 14\")", "Legal (14 x 8\u00bd\")"},
        {297, 420, "A3 (297 x 420mm)", "A3 (420 x 297mm)"},
    };
    for (const P& p : table) {
        if (w == p.w && h == p.h)
            return QString::fromUtf8(p.portrait);
        if (w == p.h && h == p.w)
            return QString::fromUtf8(p.landscape);
    }
    return QStringLiteral("Custom (%1 x %2mm)").arg(w).arg(h);
}

QString CurrentPrinterPaperSize()
{
    int w = 0, h = 0;
    try {
        TPrinter& pr = Printer();
        w = int(Round(double(pr.PhysicalWidth()) * 254 / (pr.PxPerInchX() * 10.0)));
        h = int(Round(double(pr.PhysicalHeight()) * 254 / (pr.PxPerInchY() * 10.0)));
    } catch (...) {
        qx::logCaught(lcLibrary(), "Reading the paper size");
        w = h = 0;
    }
    return PaperSizeName(w, h);
}

int ScreenPixelsPerInch()
{
    if (QScreen* s = QGuiApplication::primaryScreen())
        return std::max(1, int(Round(s->logicalDotsPerInchY())));
    return 96;
}

QImage window_picture(QWidget* window, qx::Control* band)
{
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
    QImage img(shown.width(), shown.height() + band->Height(), QImage::Format_RGB32);
    img.fill(Qt::white);
    {
        QPainter p(&img);
        p.drawImage(0, 0, shown);
        band->qwidget()->render(&p, QPoint(0, shown.height()));
    }
    band->SetVisible(false);
    band->SetBounds(bounds.x(), bounds.y(), bounds.width(), bounds.height());
    band->SetAlign(align);
    band->SetVisible(visible);
    return img;
}

// ---------------------------------------------------------------------------------------------
// Preview surface

TPreviewSurface::TPreviewSurface(TPages* pages) : QWidget(pages->viewport()), pages_(pages)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TPreviewSurface::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    pages_->PreviewPaint(p);
}

void TPreviewSurface::mousePressEvent(QMouseEvent* e)
{
    const QPoint pt = e->position().toPoint() + pos();
    const TMouseButton b = e->button() == Qt::LeftButton ? mbLeft : e->button() == Qt::RightButton ? mbRight : mbMiddle;
    pages_->PreviewMouseDown(b, pt.x(), pt.y());
}

void TPreviewSurface::mouseReleaseEvent(QMouseEvent*) { pages_->PreviewMouseUp(); }

// ---------------------------------------------------------------------------------------------
// TPages

QX_CLASS_IMPL(TPages, Control, [](PropRegistrar<TPages>& r) {
    r.enumeration("Orientation", "TPrinterOrientation", QStringList{"poPortrait", "poLandscape"}, &TPages::Orientation,
                  &TPages::SetOrientation, poPortrait);
    r.integer("Zoom", &TPages::Zoom, &TPages::SetZoom);
    r.enumeration("ZoomStatus", "TZoomStatus", QStringList{"zsPercent", "zsFit", "zsWidth"}, &TPages::ZoomStatus,
                  [](TPages&, long long) {})
        .writable = false;
    r.boolean("ForceScreenResolution", &TPages::ForceScreenResolution, &TPages::SetForceScreenResolution, false);
    r.boolean("NegsToParenthesesInCurrCols", &TPages::NegsToParenthesesInCurrCols,
              &TPages::SetNegsToParenthesesInCurrCols, false);
    r.integer("HangIndent", &TPages::HangIndent, &TPages::SetHangIndent, 0);
    r.enumeration("LineSpacing", "TLineSpacing", QStringList{"lsSingle", "lsOneAndHalf", "lsDouble"},
                  &TPages::LineSpacing, &TPages::SetLineSpacing, lsSingle);
    r.enumeration("TextAlign", "TTextAlign", QStringList{"tlaLeft", "tlaRight", "tlaCenter", "tlaJustify"},
                  &TPages::TextAlign, &TPages::SetTextAlign, tlaLeft);
    r.event("OnNewPage", &TPages::OnNewPage);
    r.event("OnStartPageHeader", &TPages::OnStartPageHeader);
    r.event("OnEndPageHeader", &TPages::OnEndPageHeader);
    r.event("OnStartPageFooter", &TPages::OnStartPageFooter);
    r.event("OnEndPageFooter", &TPages::OnEndPageFooter);
    r.event("OnStartColumnHeader", &TPages::OnStartColumnHeader);
    r.event("OnEndColumnHeader", &TPages::OnEndColumnHeader);
    r.event("OnPreviewPageChanged", &TPages::OnPreviewPageChanged);
    r.event("OnZoomChanged", &TPages::OnZoomChanged);
})

TPages::TPages(Component* owner, QWidget* parent) : ControlT(owner, parent)
{
    SetBounds(Left(), Top(), 200, 150);
    SetParentColor(true);
    SetTabStop(true);
    setFocusPolicy(Qt::StrongFocus);
    SetParentFont(false);
    TFont f = Font();
    f.SetName(QStringLiteral("Courier New"));
    f.SetSize(12);
    f.SetColor(clBlack);
    SetFont(f);
    SetTabStops({});
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    fZoomTimer = new TTimer(this);
    fZoomTimer->setEnabled(false);
    fZoomTimer->setInterval(200);
    fZoomTimer->OnTimer = [this] { zoomTick(); };
    fHasPrinterInstalled = PrinterDriverExists();
    GetPrinterParams();
    fPreviewSurface = new TPreviewSurface(this);
    fPreviewSurface->show();
    SetZoom(100);
}

TPages::~TPages()
{
    Clear();
    fZoomTimer->setEnabled(false);
}

void TPages::SetForceScreenResolution(bool b)
{
    if (b == fForceScreenResolution)
        return;
    fForceScreenResolution = b;
    GetPrinterParams();
    ResizeAndCenterPaintbox();
}

// ---- units ----

namespace {
// Positions far off any page are held within a range that stays safe to add to.
int clampPx(double px) { return int(Round(std::clamp(px, -1e9, 1e9))); }
} // namespace

int TPages::MmToPxX(int mm) const { return clampPx(mm * fPrinterPxPerInch.x() / 25.4); }
int TPages::MmToPxY(int mm) const { return clampPx(mm * fPrinterPxPerInch.y() / 25.4); }
int TPages::PxToMmX(int px) const { return int(Round(px * 25.4 / fPrinterPxPerInch.x())); }
int TPages::PxToMmY(int px) const { return int(Round(px * 25.4 / fPrinterPxPerInch.y())); }

int TPages::PxToScreenX(int px) const
{
    return int(Round(double(px) * ScreenPixelsPerInch() / fPrinterPxPerInch.x() * fZoom / 100.0));
}

int TPages::PxToScreenY(int px) const
{
    return int(Round(double(px) * ScreenPixelsPerInch() / fPrinterPxPerInch.y() * fZoom / 100.0));
}

QSize TPages::PaperSize() const
{
    return QSize(int(Round(double(fPhysicalSizePx.width()) * 254 / (fPrinterPxPerInch.x() * 10.0))),
                 int(Round(double(fPhysicalSizePx.height()) * 254 / (fPrinterPxPerInch.y() * 10.0))));
}

TRect TPages::PageMargins() const
{
    return Rect(PxToMmX(fPageMarginsPx.Left), PxToMmY(fPageMarginsPx.Top), PxToMmX(fPageMarginsPx.Right),
                PxToMmY(fPageMarginsPx.Bottom));
}

int TPages::CurrentYPos() const { return PxToMmY(fCurrentYPos); }

// ---- printer data ----

void TPages::GetPrinterParams()
{
    TPrinter& pr = Printer();
    if (fHasPrinterInstalled && !fForceScreenResolution) {
        try {
            fCurrentPrinter = pr.PrinterName();
            if (pr.Orientation() != fOrientation)
                pr.SetOrientation(fOrientation);
            fPrinterPxPerInch = QPoint(pr.PxPerInchX(), pr.PxPerInchY());
            fPhysicalSizePx = QSize(pr.PhysicalWidth(), pr.PhysicalHeight());
            fPhysicalOffsetPx = QPoint(pr.PhysicalOffsetX(), pr.PhysicalOffsetY());
            fDefaultLineWidth = int(Round(fPrinterPxPerInch.y() / 25.4 * 0.25));
            rand = QPoint(PxToMmX(fPhysicalOffsetPx.x()), PxToMmY(fPhysicalOffsetPx.y()));
            return;
        } catch (...) {
            qx::logCaught(lcLibrary(), "Reading the printer's data");
            fHasPrinterInstalled = false;
        }
    }
    // Screen resolution.
    const int spi = ScreenPixelsPerInch();
    int w = int(Round(210 * spi / 25.4));
    int h = int(Round(297 * spi / 25.4));
    if (fHasPrinterInstalled) {
        try {
            fCurrentPrinter = pr.PrinterName();
            // the printer's paper in portrait terms; the orientation below decides
            const int pw = int(Round(double(pr.PhysicalWidth()) * spi / pr.PxPerInchX()));
            const int ph = int(Round(double(pr.PhysicalHeight()) * spi / pr.PxPerInchY()));
            w = std::min(pw, ph);
            h = std::max(pw, ph);
        } catch (...) {
            qx::logCaught(lcLibrary(), "Reading the printer's paper");
            fHasPrinterInstalled = false;
        }
    }
    const int off = int(Round(6 * spi / 25.4));
    fPhysicalOffsetPx = QPoint(off, off);
    fPrinterPxPerInch = QPoint(spi, spi);
    fDefaultLineWidth = int(Round(spi / 25.4 * 0.3));
    if (fOrientation == poLandscape)
        std::swap(w, h);
    fPhysicalSizePx = QSize(w, h);
}

// ---- documents ----

void TPages::Clear()
{
    fCanvas.reset();
    fGroupPage.reset();
    fPages.clear();
    fCurrPreviewPage = 0;
    fHeaderDone = false;
    fInHeaderOrFooter = false;
    ClearHeaders();
    ClearFooters();
    ClearColumns();
    ClearColumnHeaders();
    fColumnsUsedInGroup = false;
    fColumnHeaderInGroup = false;
    SetTabStops({});
}

void TPages::BeginDoc()
{
    Clear();
    GetPrinterParams();
    fDocPrinter = fCurrentPrinter;
    fHangIndent = 0;
    fAlign = tlaLeft;
    const int mx = MmToPxX(10), my = MmToPxY(10);
    fPageMarginsPx = Rect(mx, my, mx, my);
    fVirtualPageNum = 0;
    fDoSpellCheck = SpellCheckOutput != nullptr && SpellCheckDictionary != nullptr;
    if (fDoSpellCheck)
        SpellCheckOutput->clear();
    NewPageInternal();
    switch (fZoomStatus) {
    case zsPercent: applyZoom(fZoom, true); break;
    case zsWidth: applyZoom(-1, true); break;
    case zsFit: applyZoom(-2, true); break;
    }
}

void TPages::needDoc() const
{
    if (!fCanvas)
        throw EPrinter(QStringLiteral("No document has been begun."));
}

void TPages::NewPageInternal()
{
    // An open group moves to the new page: its picture is set aside with its height.
    std::unique_ptr<TPagePicture> group;
    int groupHeight = 0;
    if (fGroupPage) {
        group = std::move(fGroupPage);
        groupHeight = fCurrentYPos;
        if (fCanvas && !fPages.empty())
            fCanvas->SetPicture(fPages.back().get());
    }
    printFooter();
    fCanvas.reset();
    fPages.push_back(std::make_unique<TPagePicture>(fPhysicalSizePx.width(), fPhysicalSizePx.height()));
    fCanvas = std::make_unique<TPageCanvas>(fPages.back().get(), fPrinterPxPerInch.y());
    fCanvas->Font = Font();
    fCanvas->Pen.Width = std::max(1, fPrinterPxPerInch.y() / ScreenPixelsPerInch());
    ++fVirtualPageNum;
    fCurrentYPos = fPageMarginsPx.Top;
    if (OnNewPage)
        OnNewPage(this, PageCount());
    fHeaderDone = false;
    fColumnHeaderPrinted = false;
    if (group) {
        printHeader();
        if (fColumnHeaderInGroup)
            fColumnHeaderPrinted = true; // the group holds its own column headers
        else if (fColumnsUsedInGroup)
            printColumnHeaders();
        fColumnHeaderInGroup = false;
        fColumnsUsedInGroup = false;
        fPages.back()->AddPicture(*group, QPoint(0, fCurrentYPos));
        fCurrentYPos += groupHeight;
    }
}

void TPages::NewPage()
{
    needDoc();
    if (fGroupPage)
        throw EPrinter(QStringLiteral("Cannot call NewPage within a group block."));
    NewPageInternal();
}

void TPages::EndDoc()
{
    if (fGroupPage) // a group still open keeps its lines
        EndGroup();
    printFooter();
    fCanvas.reset();
    if (fPages.size() > 1 && !fHeaderDone)
        fPages.pop_back();
    fCurrPreviewPage = fPages.empty() ? 0 : 1;
    if (OnPreviewPageChanged)
        OnPreviewPageChanged(this);
    fPreviewSurface->update();
}

int TPages::DrawBMP(const TRect& rMm, const QImage& bmp)
{
    needDoc();
    headerFirst();
    const TRect px = Rect(MmToPxX(rMm.Left), MmToPxY(rMm.Top), MmToPxX(rMm.Right), MmToPxY(rMm.Bottom));
    return PrintBitmap(*fCanvas, px, bmp);
}

int TPages::DrawDrawing(const TRect& rMm, const QPicture& drawing, const QSize& source)
{
    needDoc();
    headerFirst();
    if (drawing.isNull() || source.isEmpty())
        return 0;
    const TRect px = Rect(MmToPxX(rMm.Left), MmToPxY(rMm.Top), MmToPxX(rMm.Right), MmToPxY(rMm.Bottom));
    fCanvas->Picture()->Add(px.toQRect(), drawing, source);
    return 1;
}

// ---- line metrics and the position ----

const TFont& TPages::layoutFont() const { return fCanvas ? fCanvas->Font : Font(); }

int TPages::baseLineHeight() const
{
    TPageCanvas probe(nullptr, fPrinterPxPerInch.y());
    probe.Font = layoutFont();
    const QString key = probe.qfont().key() + QLatin1Char('@') + QString::number(fPrinterPxPerInch.y());
    if (key != fLineHeightKey) {
        fLineHeight = std::max(1, probe.LineHeight());
        fLineHeightKey = key;
    }
    return fLineHeight;
}

int TPages::LineHeightPx() const
{
    const int h = baseLineHeight();
    if (fInHeaderOrFooter)
        return h;
    switch (fLineSpacing) {
    case lsOneAndHalf: return int(Round(h * 1.5));
    case lsDouble: return h * 2;
    default: return h;
    }
}

int TPages::LineHeight() const { return PxToMmY(LineHeightPx()); }

int TPages::lineWidthPx() const
{
    const TFont& f = layoutFont();
    return std::max(1, fDefaultLineWidth * std::abs(f.Size()) / 8) + (f.Bold() ? 1 : 0);
}

int TPages::bottomLimit() const
{
    if (fGroupPage)
        return fGroupVerticalSpace;
    return fPhysicalSizePx.height() - fPageMarginsPx.Bottom - fFooterHeight;
}

bool TPages::HasSpaceForLines(int n) const
{
    return fCurrentYPos + qint64(n) * LineHeightPx() <= bottomLimit();
}

void TPages::checkYPos()
{
    if (fInHeaderOrFooter)
        return;
    headerFirst();
    if (!HasSpaceForLines(1)) {
        NewPageInternal();
        headerFirst();
    }
}

void TPages::SetPageMargins(const TRect& mm)
{
    fPageMarginsPx = Rect(MmToPxX(mm.Left), MmToPxY(mm.Top), MmToPxX(mm.Right), MmToPxY(mm.Bottom));
    if (!fHeaderDone)
        fCurrentYPos = fPageMarginsPx.Top;
}

void TPages::SetCurrentYPos(int mm)
{
    const int y = MmToPxY(mm);
    const int end = fGroupPage ? fGroupVerticalSpace : fPhysicalSizePx.height();
    if (fCanvas && y > end)
        NewPageInternal();
    else
        fCurrentYPos = y;
}

// ---- headers and footers ----

TPages::TLayout TPages::saveLayout() const
{
    return TLayout{layoutFont(), fAlign, fPageMarginsPx.Left, fPageMarginsPx.Right};
}

void TPages::restoreLayout(const TLayout& l)
{
    if (fCanvas)
        fCanvas->Font = l.Font;
    fAlign = l.Align;
    fPageMarginsPx.Left = l.LeftMargin;
    fPageMarginsPx.Right = l.RightMargin;
}

void TPages::headerFirst()
{
    if (!fHeaderDone)
        printHeader();
}

void TPages::printHdrFtrLines(const std::vector<THdrFtrLine>& lines)
{
    for (const THdrFtrLine& l : lines) {
        fCanvas->Font.SetName(l.Rec.FontName);
        fPageMarginsPx.Left = l.Rec.LeftMargin;
        fPageMarginsPx.Right = l.Rec.RightMargin;
        printFormattedLine(l.Text, l.Rec.Format);
    }
}

void TPages::printHeader()
{
    fHeaderDone = true;
    if (!fCanvas || fHeaderLines.empty())
        return;
    const TLayout layout = saveLayout();
    fInHeaderOrFooter = true;
    if (OnStartPageHeader)
        OnStartPageHeader(this);
    printHdrFtrLines(fHeaderLines);
    if (OnEndPageHeader)
        OnEndPageHeader(this);
    fCurrentYPos += baseLineHeight() / 2;
    fInHeaderOrFooter = false;
    restoreLayout(layout);
}

void TPages::printFooter()
{
    if (!fCanvas || fFooterLines.empty())
        return;
    const TLayout layout = saveLayout();
    fCurrentYPos = fPhysicalSizePx.height() + fFooterGap - fPageMarginsPx.Bottom - fFooterHeight;
    fInHeaderOrFooter = true;
    if (OnStartPageFooter)
        OnStartPageFooter(this);
    printHdrFtrLines(fFooterLines);
    if (OnEndPageFooter)
        OnEndPageFooter(this);
    fInHeaderOrFooter = false;
    restoreLayout(layout);
}

int TPages::CurrentFormatFlags() const
{
    const TFont& f = layoutFont();
    int flags = std::clamp(std::abs(f.Size()), 4, 255) | (int(fAlign) & 3) << 8;
    if (f.Style() & fontStyleBit(fsBold))
        flags |= ffBold;
    if (f.Style() & fontStyleBit(fsUnderline))
        flags |= ffUnderline;
    if (f.Style() & fontStyleBit(fsItalic))
        flags |= ffItalic;
    return flags;
}

void TPages::addHdrFtr(std::vector<THdrFtrLine>& list, const QString& s, int flags)
{
    list.push_back({s, THdrFtrRec{flags, layoutFont().Name(), fPageMarginsPx.Left, fPageMarginsPx.Right}});
}

namespace {
int xFlags(int x) { return std::clamp(x, 0, 0x7FFF) << 16; }
} // namespace

void TPages::AddTextToHeader(const QString& s) { addHdrFtr(fHeaderLines, s, CurrentFormatFlags()); }
void TPages::AddTextToHeaderAt(const QString& s, int x)
{
    addHdrFtr(fHeaderLines, s, CurrentFormatFlags() | xFlags(x));
}
void TPages::AddLineToHeader(bool dbl)
{
    addHdrFtr(fHeaderLines, QString(), CurrentFormatFlags() | (dbl ? ffDoubleLine : ffSingleLine));
}

void TPages::addFooterHeight(int flags, bool first)
{
    const int lh = baseLineHeight();
    if (first) {
        fFooterGap = lh / 4;
        fFooterHeight = lh / 4;
    }
    if ((unsigned(flags) >> 16) == 0) // a text at an X position shares a line
        fFooterHeight += lh;
}

void TPages::AddTextToFooter(const QString& s)
{
    const bool first = fFooterLines.empty();
    addHdrFtr(fFooterLines, s, CurrentFormatFlags());
    addFooterHeight(fFooterLines.back().Rec.Format, first);
}

void TPages::AddTextToFooterAt(const QString& s, int x)
{
    const bool first = fFooterLines.empty();
    addHdrFtr(fFooterLines, s, CurrentFormatFlags() | xFlags(x));
    addFooterHeight(fFooterLines.back().Rec.Format, first);
}

void TPages::AddLineToFooter(bool dbl)
{
    const bool first = fFooterLines.empty();
    addHdrFtr(fFooterLines, QString(), CurrentFormatFlags() | (dbl ? ffDoubleLine : ffSingleLine));
    addFooterHeight(fFooterLines.back().Rec.Format, first);
}

void TPages::ClearHeaders() { fHeaderLines.clear(); }

void TPages::ClearFooters()
{
    fFooterLines.clear();
    fFooterHeight = 0;
    fFooterGap = 0;
}

void TPages::ClearColumns() { fColumns.clear(); }

void TPages::ClearColumnHeaders()
{
    fColumnHeaderList.clear();
    fColumnHeaderPrinted = false;
}

// ---- lines of text ----

QString TPages::replacePageNumber(const QString& s) const
{
    static const QString tag = QStringLiteral("<<pagenumber>>");
    const qsizetype i = s.indexOf(tag, 0, Qt::CaseInsensitive);
    if (i < 0)
        return s;
    QString r = s;
    r.replace(i, tag.size(), QString::number(fVirtualPageNum));
    return r;
}

void TPages::spellCheck(const QString& s)
{
    if (!fDoSpellCheck || !SpellCheckOutput || !SpellCheckDictionary)
        return;
    const auto inWord = [](QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('\'') || c == QLatin1Char('-'); };
    qsizetype i = 0;
    const qsizetype n = s.size();
    while (i < n) {
        if (!inWord(s[i])) {
            ++i;
            continue;
        }
        qsizetype j = i;
        while (j < n && inWord(s[j]))
            ++j;
        QString w = s.mid(i, j - i);
        i = j;
        if (!w[0].isLetter())
            continue;
        w = w.toLower();
        while (!w.isEmpty() && !w.back().isLetterOrNumber())
            w.chop(1);
        if (!SpellCheckDictionary->contains(w, Qt::CaseInsensitive))
            SpellCheckOutput->push_back({w, PageCount()});
    }
}

void TPages::applyFlags(int flags)
{
    TFont& f = fCanvas->Font;
    if (flags & 0xFF)
        f.SetSize(flags & 0xFF);
    int st = 0;
    if (flags & ffBold)
        st |= fontStyleBit(fsBold);
    if (flags & ffUnderline)
        st |= fontStyleBit(fsUnderline);
    if (flags & ffItalic)
        st |= fontStyleBit(fsItalic);
    f.SetStyle(st);
    fAlign = TTextAlign((flags >> 8) & 3);
}

void TPages::drawRule(int left, int right, bool dbl, bool dashed)
{
    const auto pen = fCanvas->Pen;
    const int mid = fCurrentYPos + LineHeightPx() / 2;
    if (dashed) {
        fCanvas->Pen.Width = 1;
        fCanvas->Pen.Style = psDash;
        fCanvas->MoveTo(left, mid);
        fCanvas->LineTo(right, mid);
    } else {
        const int w = lineWidthPx();
        fCanvas->Pen.Width = w;
        fCanvas->Pen.Style = psSolid;
        for (int y : dbl ? std::vector<int>{mid - w, mid + w} : std::vector<int>{mid}) {
            fCanvas->MoveTo(left, y);
            fCanvas->LineTo(right, y);
        }
    }
    fCanvas->Pen = pen;
}

void TPages::textAtPx(const QString& s, int x)
{
    const int w = fCanvas->TextWidth(s);
    if (fAlign == tlaRight)
        x = x - 1 - w;
    else if (fAlign == tlaCenter)
        x = x - 1 - w / 2;
    fCanvas->TextOut(x, fCurrentYPos, s);
}

void TPages::printFormattedLine(const QString& text, int flags)
{
    const QString s = replacePageNumber(RTrim(text));
    if (flags != 0)
        applyFlags(flags);
    if (flags & (ffSingleLine | ffDoubleLine)) {
        checkYPos();
        drawRule(textLeft(), textRight(), !(flags & ffSingleLine), false);
        fCurrentYPos += LineHeightPx();
        return;
    }
    if (s.isEmpty()) {
        fCurrentYPos += LineHeightPx();
        return;
    }
    if (const int x = int(unsigned(flags) >> 16)) {
        checkYPos();
        textAtPx(s, MmToPxX(x));
        return;
    }
    if (fAlign == tlaLeft || fAlign == tlaJustify) {
        printLeftJustified(s);
    } else {
        QString t = s;
        t.replace(QLatin1Char('\t'), QStringLiteral("    "));
        printRightCentred(t);
    }
}

void TPages::printJustifiedPart(int x, int width, const QString& s)
{
    const int blanks = int(s.count(QLatin1Char(' ')));
    const int extra = width - fCanvas->TextWidth(s);
    if (blanks == 0 || extra <= 0) {
        fCanvas->TextOut(x, fCurrentYPos, s);
        return;
    }
    // each blank widened by its share of the room left, word by word
    int seen = 0;
    qsizetype i = 0;
    while (i < s.size()) {
        if (s[i] == QLatin1Char(' ')) {
            ++seen;
            ++i;
            continue;
        }
        qsizetype j = i;
        while (j < s.size() && s[j] != QLatin1Char(' '))
            ++j;
        const int wx = x + fCanvas->TextWidth(s.left(i)) + extra * seen / blanks;
        fCanvas->TextOut(wx, fCurrentYPos, s.mid(i, j - i));
        i = j;
    }
}

void TPages::printLeftJustified(const QString& s)
{
    const int left = textLeft(), right = textRight();
    const int hang = MmToPxX(fHangIndent);
    const int firstIndent = hang < 0 ? -hang : 0, nextIndent = hang > 0 ? hang : 0;
    const std::vector<int> tabs = TabStopsPx();
    QString rest = s;
    bool firstLine = true;
    while (!rest.isEmpty()) {
        checkYPos();
        const int lineStart = left + (firstLine ? firstIndent : nextIndent);
        int x = lineStart;
        for (;;) {
            const qsizetype tab = rest.indexOf(QLatin1Char('\t'));
            const QString seg = tab < 0 ? rest : rest.left(tab);
            const QString after = tab < 0 ? QString() : rest.mid(tab + 1);
            QString part, over;
            TrimLine(*fCanvas, seg, right - x, part, over);
            if (over.isEmpty()) {
                // the text up to the TAB fits; go on at the next tab stop beyond it
                fCanvas->TextOut(x, fCurrentYPos, part);
                x += fCanvas->TextWidth(part);
                rest = after;
                if (tab < 0)
                    break;
                int stop = -1;
                for (int t : tabs)
                    if (left + t > x) {
                        stop = left + t;
                        break;
                    }
                if (stop < 0 || stop >= right - 5)
                    break; // no stop left on this line: the rest goes on the next
                x = stop;
                continue;
            }
            if (part.isEmpty()) {
                if (x > lineStart)
                    break; // nothing more fits on this line
                // not one character fits at the start of a line: take one anyway
                part = seg.left(1);
                over = seg.mid(1);
            }
            if (fAlign == tlaJustify)
                printJustifiedPart(x, right - x, part);
            else
                fCanvas->TextOut(x, fCurrentYPos, part);
            rest = tab < 0 ? over : over + QLatin1Char('\t') + after;
            break;
        }
        fCurrentYPos += LineHeightPx();
        firstLine = false;
    }
}

void TPages::printRightCentred(const QString& s)
{
    const int left = textLeft(), right = textRight();
    QString rest = s;
    while (!rest.isEmpty()) {
        checkYPos();
        QString part, over;
        TrimLine(*fCanvas, rest, right - left, part, over);
        if (part.isEmpty()) {
            part = rest.left(1);
            over = rest.mid(1);
        }
        const int w = fCanvas->TextWidth(part);
        const int x = fAlign == tlaRight ? right - w : left + (right - left - w) / 2;
        fCanvas->TextOut(x, fCurrentYPos, part);
        fCurrentYPos += LineHeightPx();
        rest = over;
    }
}

void TPages::DrawText(const QString& s)
{
    needDoc();
    checkYPos();
    if (s.isEmpty()) {
        fCurrentYPos += LineHeightPx();
        return;
    }
    QString t = s;
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList lines = t.split(QLatin1Char('\n'));
    if (lines.size() > 1 && lines.back().isEmpty()) // a closing line break starts no further line
        lines.removeLast();
    for (const QString& line : lines) {
        const QString l = replacePageNumber(line); // the page number, not its placeholder, is checked
        spellCheck(l);
        printFormattedLine(l, 0);
    }
}

void TPages::DrawTextAt(const QString& s, int x)
{
    if (s.isEmpty())
        return;
    needDoc();
    checkYPos();
    const QString t = replacePageNumber(s);
    spellCheck(t);
    textAtPx(t, MmToPxX(x));
}

void TPages::DrawAngledTextAt(const QString& s, int x, int angle)
{
    if (s.isEmpty())
        return;
    needDoc();
    checkYPos();
    fCanvas->AngledTextOut(MmToPxX(x), fCurrentYPos, s, angle * 10);
}

void TPages::DrawBox(int left, int top, int right, int bottom)
{
    needDoc();
    headerFirst();
    const auto pen = fCanvas->Pen;
    const auto brush = fCanvas->Brush;
    fCanvas->Pen.Width = lineWidthPx();
    fCanvas->Pen.Style = psSolid;
    fCanvas->Brush.Style = bsClear;
    fCanvas->Rectangle(MmToPxX(left), MmToPxY(top), MmToPxX(right), MmToPxY(bottom));
    fCanvas->Pen = pen;
    fCanvas->Brush = brush;
}

void TPages::DrawBoxFilled(int left, int top, int right, int bottom, TColor colour)
{
    needDoc();
    headerFirst();
    const auto brush = fCanvas->Brush;
    fCanvas->Brush.Color = colour;
    fCanvas->Brush.Style = bsSolid;
    fCanvas->FillRect(Rect(MmToPxX(left), MmToPxY(top), MmToPxX(right), MmToPxY(bottom)));
    fCanvas->Brush = brush;
}

void TPages::DrawArrow(const QPoint& from, const QPoint& to, int headSize, bool solid)
{
    needDoc();
    headerFirst();
    const auto pen = fCanvas->Pen;
    fCanvas->Pen.Width = lineWidthPx();
    fCanvas->Pen.Style = psSolid;
    DrawArrowInternal(*fCanvas, QPoint(MmToPxX(from.x()), MmToPxY(from.y())), QPoint(MmToPxX(to.x()), MmToPxY(to.y())),
                      MmToPxX(headSize), solid);
    fCanvas->Pen = pen;
}

void TPages::DrawLine(bool dbl)
{
    needDoc();
    checkYPos();
    drawRule(textLeft(), textRight(), dbl, false);
    fCurrentYPos += LineHeightPx();
}

void TPages::DrawDashedLine()
{
    needDoc();
    checkYPos();
    drawRule(textLeft(), textRight(), false, true);
    fCurrentYPos += LineHeightPx();
}

void TPages::NewLines(int n)
{
    needDoc();
    headerFirst();
    if (n > 0) // held below a billion pixels: far beyond any page, starts a new one next
        fCurrentYPos = int(std::min<qint64>(fCurrentYPos + qint64(n) * LineHeightPx(), 1000000000));
}

// ---- groups ----

void TPages::BeginGroup()
{
    needDoc();
    if (fGroupPage)
        throw EPrinter(QStringLiteral("Group already started!"));
    headerFirst();
    if (!HasSpaceForLines(2)) {
        NewPageInternal();
        return;
    }
    fGroupVerticalPos = fCurrentYPos;
    fGroupVerticalSpace = bottomLimit() - fCurrentYPos;
    fGroupPage = std::make_unique<TPagePicture>(fPhysicalSizePx.width(), std::max(1, fGroupVerticalSpace));
    fCanvas->SetPicture(fGroupPage.get());
    fCurrentYPos = 0;
    fColumnsUsedInGroup = false;
    fColumnHeaderInGroup = false;
}

void TPages::EndGroup()
{
    if (!fGroupPage || !fCanvas)
        return;
    TPagePicture* page = fPages.back().get();
    fCanvas->SetPicture(page);
    page->AddPicture(*fGroupPage, QPoint(0, fGroupVerticalPos));
    fCurrentYPos += fGroupVerticalPos;
    fGroupPage.reset();
    fColumnsUsedInGroup = false;
    fColumnHeaderInGroup = false;
}

// ---- tab stops ----

void TPages::SetTabStops(const std::vector<int>& values)
{
    std::vector<int> v(values.begin(), values.begin() + std::min<size_t>(values.size(), 20));
    while (!v.empty() && v.back() == 0)
        v.pop_back();
    std::vector<int> stops;
    if (v.empty()) {
        for (int i = 1; i <= 20; ++i)
            stops.push_back(20 * i);
    } else if (v.size() == 1) {
        if (v[0] < 0)
            throw EPrinter(QStringLiteral("Tabs stops must be greater than 0."));
        for (int i = 1; i <= 20; ++i)
            stops.push_back(v[0] * i);
    } else {
        for (int t : v)
            if (t <= 0)
                throw EPrinter(QStringLiteral("Tabs stops must be greater than 0."));
        for (size_t i = 1; i < v.size(); ++i)
            if (v[i] <= v[i - 1])
                throw EPrinter(QStringLiteral("Tabs stops must be in ascending order"));
        stops = v;
    }
    fTabMm = stops;
}

std::vector<int> TPages::TabStopsPx() const
{
    std::vector<int> px;
    for (int t : fTabMm)
        px.push_back(MmToPxX(t));
    return px;
}

// ---- columns ----

void TPages::AddColumn(int left, int right, TColAlign align)
{
    const int l = MmToPxX(left), r = MmToPxX(right);
    if (!fColumns.empty() && l < fColumns.back().ColRight)
        throw EPrinter(QStringLiteral("Columns overlap!"));
    fColumns.push_back({l, r, align});
}

TColRec TPages::GetColumnInfo(int index) const
{
    if (index < 0 || index >= ColumnCount())
        throw EPrinter(QStringLiteral("GetColumnInfo: index out of range"));
    const TColRec& c = fColumns[size_t(index)];
    return {PxToMmX(c.ColLeft), PxToMmX(c.ColRight), c.ColAlign};
}

void TPages::AddColumnHeaders(const QStringList& headers)
{
    fColumnHeaderList.push_back({headers, CurrentFormatFlags()});
    fColumnHeaderPrinted = false;
}

void TPages::drawColumnTexts(const QStringList& texts, bool convertNegs)
{
    const int y = fCurrentYPos;
    const int n = std::min(int(texts.size()), ColumnCount());
    for (int i = n - 1; i >= 0; --i) {
        QString t = texts[i];
        if (t.isEmpty())
            continue;
        const TColRec& c = fColumns[size_t(i)];
        switch (c.ColAlign) {
        case caLeft: {
            const int clipRight = i + 1 < ColumnCount() ? fColumns[size_t(i) + 1].ColLeft : textRight();
            fCanvas->TextOutClipped(QRect(c.ColLeft, y, std::max(0, clipRight - c.ColLeft), LineHeightPx()), c.ColLeft,
                                    y, t);
            break;
        }
        case caRight: fCanvas->TextOut(c.ColRight - 1 - fCanvas->TextWidth(t), y, t); break;
        case caCurrency:
            if (convertNegs && t.startsWith(QLatin1Char('-'))) {
                // the figures end where positive ones do; ")" stands just beyond the edge
                const QString body = ConvertNegsToParentheses(t).chopped(1);
                fCanvas->TextOut(c.ColRight - 1 - fCanvas->TextWidth(body), y, body);
                fCanvas->TextOut(c.ColRight, y, QStringLiteral(")"));
            } else {
                fCanvas->TextOut(c.ColRight - 1 - fCanvas->TextWidth(t), y, t);
            }
            break;
        }
    }
}

void TPages::printColumnHeaders()
{
    if (fColumnHeaderList.empty()) {
        fColumnHeaderPrinted = true;
        return;
    }
    if (!HasSpaceForLines(int(fColumnHeaderList.size()) + 2)) {
        NewPageInternal();
        headerFirst();
        if (fColumnHeaderPrinted) // printed above a group that moved with the page
            return;
    }
    const TLayout layout = saveLayout();
    if (OnStartColumnHeader)
        OnStartColumnHeader(this);
    for (const TColumnHeaderRow& row : fColumnHeaderList) {
        applyFlags(row.Flags);
        drawColumnTexts(row.Texts, false);
        fCurrentYPos += LineHeightPx();
    }
    if (OnEndColumnHeader)
        OnEndColumnHeader(this);
    restoreLayout(layout);
    fColumnHeaderPrinted = true;
    if (fGroupPage)
        fColumnHeaderInGroup = true;
}

void TPages::DrawTextAcrossCols(const QStringList& texts)
{
    needDoc();
    checkYPos();
    if (!fColumnHeaderPrinted)
        printColumnHeaders();
    if (fGroupPage)
        fColumnsUsedInGroup = true;
    drawColumnTexts(texts, fNegsToParenthesesInCurrCols);
    fCurrentYPos += LineHeightPx();
}

void TPages::DrawLinesInCurrencyCols(bool dbl)
{
    needDoc();
    checkYPos();
    if (!fColumnHeaderPrinted)
        printColumnHeaders();
    for (const TColRec& c : fColumns)
        if (c.ColAlign == caCurrency)
            drawRule(c.ColLeft, c.ColRight, dbl, false);
    fCurrentYPos += LineHeightPx();
}

void TPages::FontChanged()
{
    Control::FontChanged();
    if (fCanvas)
        fCanvas->Font = Font();
}

// ---- printing ----

void TPages::PrintPages(int first, int last)
{
    if (!fHasPrinterInstalled)
        throw EPrinter(QStringLiteral("No printer driver is currently installed."));
    TPrinter& pr = Printer();
    bool stretch = false;
    // The pages keep the printer they were built for: after printing on another one, a second
    // print there stretches again.
    if (pr.PrinterName() != fDocPrinter) {
        GetPrinterParams();
        stretch = true;
    }
    const int count = PageCount();
    const int from = std::max(first - 1, 0);
    const int to = (last <= 0 || last > count) ? count - 1 : last - 1;
    if (from > to)
        return;
    pr.Title = applicationTitle() + QStringLiteral(" document");
    pr.SetOrientation(fPhysicalSizePx.width() > fPhysicalSizePx.height() ? poLandscape : poPortrait);
    pr.BeginDoc();
    try {
        QPainter& p = pr.Painter();
        const int ox = pr.PhysicalOffsetX(), oy = pr.PhysicalOffsetY();
        const int pw = pr.PhysicalWidth(), ph = pr.PhysicalHeight();
        for (int i = from; i <= to; ++i) {
            if (i > from)
                pr.NewPage();
            const TPagePicture& pic = *fPages[size_t(i)];
            QRectF target;
            if (fForceScreenResolution)
                target = QRectF(-ox, -oy, pw, ph);
            else if (stretch)
                target = QRectF(0, 0, pw - ox, ph - oy);
            else
                target = QRectF(-ox, -oy, pic.Width(), pic.Height());
            pic.Play(p, target);
        }
    } catch (...) {
        pr.Abort();
        throw;
    }
    pr.EndDoc();
}

// ---- preview ----

int TPages::ScreenLineHeight() const
{
    // the builder's font at the screen's resolution
    QFont f(substituteFontFamily(Font().Name()));
    f.setPixelSize(std::max(1, int(Round(std::abs(Font().Size()) * ScreenPixelsPerInch() / 72.0))));
    return QFontMetrics(f).height();
}

void TPages::SetZoom(int value) { applyZoom(value, false); }

void TPages::applyZoom(int value, bool force)
{
    TZoomStatus st;
    if (value >= 10 && value <= 200)
        st = zsPercent;
    else if (value == -2)
        st = zsFit;
    else if (value == -1)
        st = zsWidth;
    else
        return;
    fZoomStatus = st;
    if (value == fZoom && !force)
        return;
    const int cw = viewport()->width(), ch = viewport()->height();
    const int spi = ScreenPixelsPerInch();
    const double pageW = double(fPhysicalSizePx.width()) * spi / fPrinterPxPerInch.x();
    const double pageH = double(fPhysicalSizePx.height()) * spi / fPrinterPxPerInch.y();
    int z = value;
    if (st == zsFit) {
        const int zw = int(Trunc((cw - 20) * 100.0 / pageW));
        const int zh = int(Trunc((ch - 20) * 100.0 / pageH));
        z = std::max(10, std::min(zw, zh));
    } else if (st == zsWidth) {
        z = int(Trunc((cw - 20) * 100.0 / pageW));
    }
    fZoom = z;
    const int line = ScreenLineHeight();
    horizontalScrollBar()->setSingleStep(line);
    verticalScrollBar()->setSingleStep(line);
    ResizeAndCenterPaintbox();
    if (OnZoomChanged)
        OnZoomChanged(this, fZoom, fZoomStatus);
}

void TPages::updateScrollBars(int boxW, int boxH)
{
    const int cw = viewport()->width(), ch = viewport()->height();
    horizontalScrollBar()->setRange(0, std::max(0, boxW - cw));
    horizontalScrollBar()->setPageStep(std::max(1, cw));
    verticalScrollBar()->setRange(0, std::max(0, boxH - ch));
    verticalScrollBar()->setPageStep(std::max(1, ch));
}

void TPages::ResizeAndCenterPaintbox()
{
    if (!fPreviewSurface || placing_)
        return;
    placing_ = true;
    const int w = PxToScreenX(fPhysicalSizePx.width()) + 20;
    const int h = PxToScreenY(fPhysicalSizePx.height()) + 20;
    updateScrollBars(w, h);
    const int cw = viewport()->width(), ch = viewport()->height();
    const int l = std::max((cw - w) / 2, 0) - horizontalScrollBar()->value();
    const int t = std::max((ch - h) / 2, 0) - verticalScrollBar()->value();
    fPreviewSurface->setGeometry(l, t, w, h);
    fPreviewSurface->update();
    placing_ = false;
}

void TPages::PreviewPaint(QPainter& p)
{
    const int w = fPreviewSurface->width(), h = fPreviewSurface->height();
    p.fillRect(0, 0, w, h, toQColor(Color()));
    const QRect page(10, 10, w - 20, h - 20);
    p.fillRect(page, Qt::white);
    p.setPen(toQColor(clGray));
    p.setBrush(Qt::NoBrush);
    p.drawRect(page.adjusted(0, 0, -1, -1));
    if (fCurrPreviewPage >= 1 && fCurrPreviewPage <= PageCount())
        fPages[size_t(fCurrPreviewPage - 1)]->Play(p, QRectF(page));
    p.fillRect(QRect(w - 10, 13, 3, h - 7 - 13), toQColor(clGray));
    p.fillRect(QRect(13, h - 10, w - 7 - 13, 3), toQColor(clGray));
}

void TPages::SetPage(int n)
{
    if (fPages.empty())
        return;
    n = std::clamp(n, 1, PageCount());
    if (n == fCurrPreviewPage)
        return;
    fCurrPreviewPage = n;
    fPreviewSurface->update();
    if (OnPreviewPageChanged)
        OnPreviewPageChanged(this);
}

void TPages::ZoomTimerInternal(int x, int y, bool zoomIn)
{
    setUpdatesEnabled(false);
    const int old = fZoom;
    if (zoomIn) {
        if (fZoom < 200)
            SetZoom(int(Round((fZoom + 10) / 10.0)) * 10);
        else
            fZoomTimer->setEnabled(false);
    } else {
        if (fZoom > 20)
            SetZoom(int(Round((fZoom - 10) / 10.0)) * 10);
        else
            fZoomTimer->setEnabled(false);
    }
    if (fZoom != old) {
        const QRect box = fPreviewSurface->geometry();
        const int pw = std::max(1, box.width() - 20), ph = std::max(1, box.height() - 20);
        const int px = std::clamp((x - box.left() - 10) * 100 / pw, 0, 100);
        const int py = std::clamp((y - box.top() - 10) * 100 / ph, 0, 100);
        horizontalScrollBar()->setValue(px * horizontalScrollBar()->maximum() / 100);
        verticalScrollBar()->setValue(py * verticalScrollBar()->maximum() / 100);
    }
    setUpdatesEnabled(true);
    viewport()->update();
    fPreviewSurface->update();
}

void TPages::PreviewMouseDown(TMouseButton button, int x, int y)
{
    if (OnMouseDown) {
        OnMouseDown(this, button, 0, x, y);
        return;
    }
    fZoomIn = button == mbLeft;
    ZoomTimerInternal(x, y, fZoomIn);
    fZoomTimer->setEnabled(true);
    SetFocus();
}

void TPages::PreviewMouseUp()
{
    fZoomTimer->setEnabled(false);
    if (OnMouseUp)
        OnMouseUp(this, mbLeft, 0, 0, 0);
}

void TPages::zoomTick()
{
    if (!(QGuiApplication::mouseButtons() & (Qt::LeftButton | Qt::RightButton | Qt::MiddleButton))) {
        fZoomTimer->setEnabled(false);
        return;
    }
    const QPoint pt = viewport()->mapFromGlobal(QCursor::pos());
    ZoomTimerInternal(pt.x(), pt.y(), fZoomIn);
}

void TPages::Resized()
{
    if (fZoomStatus == zsFit)
        applyZoom(-2, true);
    else if (fZoomStatus == zsWidth)
        applyZoom(-1, true);
    else
        ResizeAndCenterPaintbox();
}

void TPages::showEvent(QShowEvent* e)
{
    QAbstractScrollArea::showEvent(e);
    Resized();
}

void TPages::scrollContentsBy(int, int) { ResizeAndCenterPaintbox(); }

void TPages::scrollDown(int step, bool)
{
    QScrollBar* v = verticalScrollBar();
    if (v->value() >= v->maximum()) {
        if (fCurrPreviewPage < PageCount()) {
            SetPage(fCurrPreviewPage + 1);
            v->setValue(0);
        }
        return;
    }
    v->setValue(v->value() + step);
}

void TPages::scrollUp(int step, bool)
{
    QScrollBar* v = verticalScrollBar();
    if (v->value() <= 0) {
        if (fCurrPreviewPage > 1) {
            SetPage(fCurrPreviewPage - 1);
            v->setValue(v->maximum());
        }
        return;
    }
    v->setValue(v->value() - step);
}

void TPages::keyPressEvent(QKeyEvent* e)
{
    const int line = ScreenLineHeight();
    const bool ctrl = e->modifiers() & Qt::ControlModifier;
    const int pageStep = std::max(viewport()->height() - line, 0);
    switch (e->key()) {
    case Qt::Key_Down: scrollDown(line, false); break;
    case Qt::Key_Up: scrollUp(line, false); break;
    case Qt::Key_Right: horizontalScrollBar()->setValue(horizontalScrollBar()->value() + line); break;
    case Qt::Key_Left: horizontalScrollBar()->setValue(horizontalScrollBar()->value() - line); break;
    case Qt::Key_PageDown:
        if (ctrl)
            SetPage(PageCount());
        else
            scrollDown(pageStep, true);
        break;
    case Qt::Key_PageUp:
        if (ctrl)
            SetPage(1);
        else
            scrollUp(pageStep, true);
        break;
    case Qt::Key_Plus:
    case Qt::Key_Minus:
        if (ctrl) {
            const QPoint pt = viewport()->mapFromGlobal(QCursor::pos());
            ZoomTimerInternal(pt.x(), pt.y(), e->key() == Qt::Key_Plus);
        } else {
            QAbstractScrollArea::keyPressEvent(e);
        }
        break;
    default: QAbstractScrollArea::keyPressEvent(e); return;
    }
    e->accept();
}

void TPages::wheelEvent(QWheelEvent* e)
{
    const int line = ScreenLineHeight();
    if (e->angleDelta().y() < 0)
        scrollDown(line, false);
    else if (e->angleDelta().y() > 0)
        scrollUp(line, false);
    e->accept();
}

} // namespace vq
