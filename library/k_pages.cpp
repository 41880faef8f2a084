#include "k_pages.h"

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
        return QStringLiteral("PDF: ") + pdfFile_;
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

void TPrinter::UseSystemPrinters()
{
    Abort();
    printer_.reset();
    pdfFile_.clear();
    pdf_ = false;
}

// ---------------------------------------------------------------------------------------------
// Pictures and bitmaps

void TPagePicture::Play(QPainter& p, const QRectF& target) const
{
    if (width_ <= 0 || height_ <= 0)
        return;
    const double sx = target.width() / width_;
    const double sy = target.height() / height_;
    p.save();
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    for (const Item& it : items_) {
        const QRectF d(target.left() + it.dest.left() * sx, target.top() + it.dest.top() * sy, it.dest.width() * sx,
                       it.dest.height() * sy);
        p.drawImage(d, it.image);
    }
    p.restore();
}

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
    r.event("OnNewPage", &TPages::OnNewPage);
    r.event("OnPreviewPageChanged", &TPages::OnPreviewPageChanged);
    r.event("OnZoomChanged", &TPages::OnZoomChanged);
})

TPages::TPages(Component* owner, QWidget* parent) : ControlT(owner, parent)
{
    SetBounds(Left(), Top(), 200, 150);
    SetParentColor(true);
    SetTabStop(true);
    setFocusPolicy(Qt::StrongFocus);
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

int TPages::MmToPxX(int mm) const { return int(Round(mm * fPrinterPxPerInch.x() / 25.4)); }
int TPages::MmToPxY(int mm) const { return int(Round(mm * fPrinterPxPerInch.y() / 25.4)); }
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
    fPages.clear();
    fCurrPreviewPage = 0;
    fHeaderDone = false;
}

void TPages::BeginDoc()
{
    Clear();
    GetPrinterParams();
    const int mx = MmToPxX(10), my = MmToPxY(10);
    fPageMarginsPx = Rect(mx, my, mx, my);
    fVirtualPageNum = 0;
    NewPageInternal();
    switch (fZoomStatus) {
    case zsPercent: applyZoom(fZoom, true); break;
    case zsWidth: applyZoom(-1, true); break;
    case zsFit: applyZoom(-2, true); break;
    }
}

void TPages::NewPageInternal()
{
    fCanvas.reset();
    fPages.push_back(std::make_unique<TPagePicture>(fPhysicalSizePx.width(), fPhysicalSizePx.height()));
    fCanvas = std::make_unique<TPageCanvas>(fPages.back().get());
    fCanvas->PenWidth = std::max(1, fPrinterPxPerInch.y() / ScreenPixelsPerInch());
    ++fVirtualPageNum;
    fCurrentYPos = fPageMarginsPx.Top;
    if (OnNewPage)
        OnNewPage(this, PageCount());
    fHeaderDone = false;
}

void TPages::NewPage()
{
    if (!fCanvas)
        throw EPrinter(QStringLiteral("No document has been begun."));
    NewPageInternal();
}

void TPages::EndDoc()
{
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
    if (!fCanvas)
        throw EPrinter(QStringLiteral("No document has been begun."));
    fHeaderDone = true;
    const TRect px = Rect(MmToPxX(rMm.Left), MmToPxY(rMm.Top), MmToPxX(rMm.Right), MmToPxY(rMm.Bottom));
    return PrintBitmap(*fCanvas, px, bmp);
}

// ---- printing ----

void TPages::PrintPages(int first, int last)
{
    if (!fHasPrinterInstalled)
        throw EPrinter(QStringLiteral("No printer driver is currently installed."));
    TPrinter& pr = Printer();
    bool stretch = false;
    if (pr.PrinterName() != fCurrentPrinter) {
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
    // Courier New 12 point at the screen's resolution
    QFont f(QStringLiteral("DejaVu Sans Mono"));
    f.setPixelSize(std::max(1, int(Round(12.0 * ScreenPixelsPerInch() / 72.0))));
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
