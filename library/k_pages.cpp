// The page builder's properties, its units, the printer's data it works with, the document's
// pages, and printing them.
#include "k_pages.h"
#include "library_log.h"

#include "qx_application.h"
#include "qx_rtl.h"

#include <algorithm>

namespace vq {

using namespace qx;

// ---------------------------------------------------------------------------------------------
// TPages

QX_CLASS_IMPL(TPages, Control, [](PropRegistrar<TPages>& r) {
    // Printer orientation of the document; portrait by default.
    r.enumeration("Orientation", "TPrinterOrientation", QStringList{"poPortrait", "poLandscape"}, &TPages::Orientation,
                  &TPages::SetOrientation, poPortrait);
    r.integer("Zoom", &TPages::Zoom, &TPages::SetZoom);
    // Published read-only: the setter ignores its value and writable is off.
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
    // Disabled 200 ms timer that drives zoomTick.
    fZoomTimer = new TTimer(this);
    fZoomTimer->setEnabled(false);
    fZoomTimer->setInterval(200);
    fZoomTimer->OnTimer = [this] { zoomTick(); };
    // Checked once here; GetPrinterParams queries the printer only when this is set, so it must
    // come first.
    fHasPrinterInstalled = PrinterDriverExists();
    GetPrinterParams();
    fPreviewSurface = new TPreviewSurface(this);
    fPreviewSurface->show();
    SetZoom(100);
}

TPages::~TPages()
{
    // Drops the pages and the canvas before the timer is stopped.
    Clear();
    fZoomTimer->setEnabled(false);
}

void TPages::SetForceScreenResolution(bool b)
{
    if (b == fForceScreenResolution)
        return;
    fForceScreenResolution = b;
    // The switch decides between printer and screen units, so the page data is read again and the
    // preview resized.
    GetPrinterParams();
    ResizeAndCenterPaintbox();
}

// ---- units ----

namespace {
// Positions far off any page are held within a range that stays safe to add to.
int clampPx(double px) { return int(qx::RoundClamp(px, -1000000000, 1000000000)); }
} // namespace

// Millimetres to printer pixels: 10 mm at 600 px per inch is 236.2, giving 236. The Px-to-mm
// functions reverse it: 236 px gives 10 mm.
int TPages::MmToPxX(int mm) const { return clampPx(mm * fPrinterPxPerInch.x() / 25.4); }
int TPages::MmToPxY(int mm) const { return clampPx(mm * fPrinterPxPerInch.y() / 25.4); }
int TPages::PxToMmX(int px) const { return int(Round(px * 25.4 / fPrinterPxPerInch.x())); }
int TPages::PxToMmY(int px) const { return int(Round(px * 25.4 / fPrinterPxPerInch.y())); }

// Printer pixels to screen pixels at the zoom: 600 px at 600 px per inch, a 96 px per inch screen
// and zoom 150 gives 144.
int TPages::PxToScreenX(int px) const
{
    return int(Round(double(px) * ScreenPixelsPerInch() / fPrinterPxPerInch.x() * fZoom / 100.0));
}

int TPages::PxToScreenY(int px) const
{
    return int(Round(double(px) * ScreenPixelsPerInch() / fPrinterPxPerInch.y() * fZoom / 100.0));
}

// Paper size in millimetres, 254/10 being 25.4: 4960 px at 600 px per inch gives 210.
QSize TPages::PaperSize() const
{
    return QSize(int(Round(double(fPhysicalSizePx.width()) * 254 / (fPrinterPxPerInch.x() * 10.0))),
                 int(Round(double(fPhysicalSizePx.height()) * 254 / (fPrinterPxPerInch.y() * 10.0))));
}

TRect TPages::PageMargins() const
{
    // The right and bottom members hold margin widths, not coordinates, as BeginDoc builds them.
    return Rect(PxToMmX(fPageMarginsPx.Left), PxToMmY(fPageMarginsPx.Top), PxToMmX(fPageMarginsPx.Right),
                PxToMmY(fPageMarginsPx.Bottom));
}

int TPages::CurrentYPos() const { return PxToMmY(fCurrentYPos); }

// ---- printer data ----

void TPages::GetPrinterParams()
{
    TPrinter& pr = Printer();
    // Printer units: the printer is turned to the document's orientation first, so the physical
    // size read next is already in that orientation.
    if (fHasPrinterInstalled && !fForceScreenResolution) {
        try {
            fCurrentPrinter = pr.PrinterName();
            if (pr.Orientation() != fOrientation)
                pr.SetOrientation(fOrientation);
            fPrinterPxPerInch = QPoint(pr.PxPerInchX(), pr.PxPerInchY());
            fPhysicalSizePx = QSize(pr.PhysicalWidth(), pr.PhysicalHeight());
            fPhysicalOffsetPx = QPoint(pr.PhysicalOffsetX(), pr.PhysicalOffsetY());
            // 0.25 mm in printer pixels: 600 px per inch gives 5.9, rounded to 6.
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
    // A4 at screen resolution: 96 px per inch gives 794 x 1123.
    int w = int(Round(210 * spi / 25.4));
    int h = int(Round(297 * spi / 25.4));
    // With a printer present but screen resolution forced, its paper size is scaled to screen
    // pixels.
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
    // A 6 mm offset stands in for the printer's unprintable edge: 23 px at 96 px per inch.
    const int off = int(Round(6 * spi / 25.4));
    fPhysicalOffsetPx = QPoint(off, off);
    fPrinterPxPerInch = QPoint(spi, spi);
    // 0.3 mm at 96 px per inch is 1.13, rounded to 1.
    fDefaultLineWidth = int(Round(spi / 25.4 * 0.3));
    // Width and height are taken in portrait, so landscape just swaps them.
    if (fOrientation == poLandscape)
        std::swap(w, h);
    fPhysicalSizePx = QSize(w, h);
}

// ---- documents ----

void TPages::Clear()
{
    // Resets the document, the preview page and the header, footer, column and tab-stop state.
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
    // Printer data is read again because the printer may have changed; fDocPrinter records the one
    // the pages are built for, which PrintPages compares against.
    GetPrinterParams();
    fDocPrinter = fCurrentPrinter;
    fHangIndent = 0;
    fAlign = tlaLeft;
    // Each margin is 10 mm.
    const int mx = MmToPxX(10), my = MmToPxY(10);
    fPageMarginsPx = Rect(mx, my, mx, my);
    fVirtualPageNum = 0;
    // Spell checking runs only when both an output and a dictionary are given.
    fDoSpellCheck = SpellCheckOutput != nullptr && SpellCheckDictionary != nullptr;
    if (fDoSpellCheck)
        SpellCheckOutput->clear();
    NewPageInternal();
    // The zoom is applied again for the new pages: zsWidth passes -1 and zsFit passes -2.
    switch (fZoomStatus) {
    case zsPercent: applyZoom(fZoom, true); break;
    case zsWidth: applyZoom(-1, true); break;
    case zsFit: applyZoom(-2, true); break;
    }
}

void TPages::needDoc() const
{
    // A canvas exists only between BeginDoc and EndDoc.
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
        // The group was drawn on its own picture from y 0, so its current y is its height.
        groupHeight = fCurrentYPos;
        // Points the canvas back at the last page so the footer lands there, not on the group
        // picture.
        if (fCanvas && !fPages.empty())
            fCanvas->SetPicture(fPages.back().get());
    }
    printFooter();
    fCanvas.reset();
    fPages.push_back(std::make_unique<TPagePicture>(fPhysicalSizePx.width(), fPhysicalSizePx.height()));
    fCanvas = std::make_unique<TPageCanvas>(fPages.back().get(), fPrinterPxPerInch.y());
    fCanvas->Font = Font();
    // Printer pixels per screen pixel, at least 1: 600 over 96 gives a pen width of 6.
    fCanvas->Pen.Width = std::max(1, fPrinterPxPerInch.y() / ScreenPixelsPerInch());
    ++fVirtualPageNum;
    fCurrentYPos = fPageMarginsPx.Top;
    // PageCount already includes the page just added.
    if (OnNewPage)
        OnNewPage(this, PageCount());
    fHeaderDone = false;
    fColumnHeaderPrinted = false;
    // The header and column headers go above the moved group. With the header ending at y 400 and
    // a group 500 high, y becomes 900.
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
    // A group moves whole to the next page, so an explicit page break inside one is refused.
    if (fGroupPage)
        throw EPrinter(QStringLiteral("Cannot call NewPage within a group block."));
    NewPageInternal();
}

void TPages::EndDoc()
{
    // Closing an open group keeps its lines on the pages.
    if (fGroupPage) // a group still open keeps its lines
        EndGroup();
    printFooter();
    fCanvas.reset();
    // A last page whose header was never printed is dropped, unless it is the only page.
    if (fPages.size() > 1 && !fHeaderDone)
        fPages.pop_back();
    // The preview starts at page 1, or 0 with no pages.
    fCurrPreviewPage = fPages.empty() ? 0 : 1;
    if (OnPreviewPageChanged)
        OnPreviewPageChanged(this);
    fPreviewSurface->update();
}

int TPages::DrawBMP(const TRect& rMm, const QImage& bmp)
{
    needDoc();
    headerFirst();
    // The millimetre rectangle becomes printer pixels; the result is PrintBitmap's.
    const TRect px = Rect(MmToPxX(rMm.Left), MmToPxY(rMm.Top), MmToPxX(rMm.Right), MmToPxY(rMm.Bottom));
    return PrintBitmap(*fCanvas, px, bmp);
}

int TPages::DrawDrawing(const TRect& rMm, const QPicture& drawing, const QSize& source)
{
    needDoc();
    headerFirst();
    // An empty drawing or source size draws nothing and returns 0, though the header has already
    // been printed.
    if (drawing.isNull() || source.isEmpty())
        return 0;
    const TRect px = Rect(MmToPxX(rMm.Left), MmToPxY(rMm.Top), MmToPxX(rMm.Right), MmToPxY(rMm.Bottom));
    // The drawing is scaled from source into the pixel rectangle on the current page picture.
    fCanvas->Picture()->Add(px.toQRect(), drawing, source);
    return 1;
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
    // first and last are 1-based and inclusive. A last of 0 or less, or past the end, means the
    // last page: with 5 pages, (2, 0) prints indices 1 to 4. A first of 1 or less starts at the
    // first page.
    const int count = PageCount();
    const int from = std::max(first - 1, 0);
    const int to = (last <= 0 || last > count) ? count - 1 : last - 1;
    // Nothing is begun when the range is empty.
    if (from > to)
        return;
    pr.Title = applicationTitle() + QStringLiteral(" document");
    // The printer orientation follows the page shape, not the property.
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
            // Forced screen resolution stretches the page over the whole paper; a stretch fills
            // the printable area from its origin; otherwise the picture is shifted by the offset
            // so its pixels fall where they were laid out on the paper.
            if (fForceScreenResolution)
                target = QRectF(-ox, -oy, pw, ph);
            else if (stretch)
                target = QRectF(0, 0, pw - ox, ph - oy);
            else
                target = QRectF(-ox, -oy, pic.Width(), pic.Height());
            pic.Play(p, target);
        }
    } catch (...) {
        // A failed page aborts the print job and passes the exception on; EndDoc runs only after
        // every page has printed.
        pr.Abort();
        throw;
    }
    pr.EndDoc();
}

} // namespace vq
