// The printer wrapper TPrinter and what the program asks of the current printer (its name,
// its paper).
#include "k_pages.h"
#include "library_log.h"

#include "qx_rtl.h"

#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>

namespace vq {

using namespace qx;

// ---------------------------------------------------------------------------------------------
// TPrinter

TPrinter::TPrinter() = default;
TPrinter::~TPrinter() = default;

TPrinter& Printer()
{
    // One function-local static instance is shared by every caller and created on the first call.
    static TPrinter p;
    return p;
}

QStringList TPrinter::Printers() const
{
    // In PDF mode the list holds only the PDF entry's name; otherwise it holds the system's
    // printer names.
    QStringList names = pdf_ ? QStringList() : QPrinterInfo::availablePrinterNames();
    if (pdf_)
        names << PrinterName();
    return names;
}

bool TPrinter::Installed() const
{
    // PDF mode counts as installed even when the system has no printers.
    if (pdf_)
        return true;
    return !QPrinterInfo::availablePrinterNames().isEmpty();
}

QString TPrinter::PrinterName() const
{
    // The order is: the PDF label, then the printer in use, then the system default, then the
    // first available printer, and an empty string when none is installed.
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
    // An unknown name returns false and leaves the printer and PDF mode untouched.
    const QPrinterInfo info = QPrinterInfo::printerInfo(name);
    if (info.isNull())
        return false;
    // The orientation is read before the printer is replaced, so the new printer keeps it.
    const TPrinterOrientation o = Orientation();
    pdf_ = false;
    printer_ = std::make_unique<QPrinter>(info, QPrinter::HighResolution);
    SetOrientation(o);
    return true;
}

// Every geometry and document call goes through here. It creates a high-resolution printer for the
// default (or else the first) printer and applies the stored orientation_. With no printer
// installed and none created, it throws EPrinter.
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
    // With no printer available, the stored value is answered instead of throwing.
    if (!printer_ && !Installed())
        return orientation_;
    need();
    return printer_->pageLayout().orientation() == QPageLayout::Landscape ? poLandscape : poPortrait;
}

void TPrinter::SetOrientation(TPrinterOrientation o)
{
    // The value is stored even when there is no printer, so that need() applies it later.
    orientation_ = o;
    if (!printer_ && !Installed())
        return;
    need();
    printer_->setPageOrientation(o == poLandscape ? QPageLayout::Landscape : QPageLayout::Portrait);
}

int TPrinter::PxPerInchX() const
{
    need();
    // The QPrinter has a single resolution, so X and Y are always equal.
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
// For example, 210 mm at 600 dpi is 4960.6, which rounds to 4961 device pixels.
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
    // The printable area's left edge minus the paper's left edge is the unprintable margin, in
    // device pixels.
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
    // A second BeginDoc before EndDoc throws. The painter is kept only when begin succeeds, so
    // after a failure Painter() still throws.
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
    // A new page requires an open document.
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
    // The painter is released before any throw, so a failed end still allows a new BeginDoc.
    painter_.reset();
    if (!ok)
        throw EPrinter(QStringLiteral("Printer error at the end of the document"));
}

void TPrinter::Abort()
{
    if (!painter_)
        return;
    // Unlike EndDoc, this never throws and ignores the result of end.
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
    // Any open job is abandoned first. The replacement prints to a file at the given dpi on exact
    // A4 portrait, with margins in millimetres.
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
    // This works only in PDF mode with a printer already set up.
    if (!pdf_ || !printer_)
        return;
    printer_->setOutputFileName(file);
    pdfFile_ = file;
}

void TPrinter::UseSystemPrinters()
{
    Abort();
    // With the printer dropped, the next need() picks up the system default again.
    printer_.reset();
    pdfFile_.clear();
    pdf_ = false;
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
        // Sizes are matched exactly in whole millimetres, in either orientation; for example,
        // 297×210 gives the landscape A4 label.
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
        // Device pixels become whole millimetres as px·25.4/dpi. For example, 4961 px at 600 dpi
        // is 210.0, so 210, and Letter's 8.5 in is 215.9, so 216, which matches the table.
        w = int(Round(double(pr.PhysicalWidth()) * 254 / (pr.PxPerInchX() * 10.0)));
        h = int(Round(double(pr.PhysicalHeight()) * 254 / (pr.PxPerInchY() * 10.0)));
    } catch (...) {
        // Any failure, such as having no printer, is logged and reported as "Custom (0 x 0mm)".
        qx::logCaught(lcLibrary(), "Reading the paper size");
        w = h = 0;
    }
    return PaperSizeName(w, h);
}

} // namespace vq
