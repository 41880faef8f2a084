#pragma once
// The page builder TPages and printing.
//
// TPages builds a document as a list of pages, each page a recorded picture in the printer's
// resolution; it shows the current page as a zoomable preview and prints pages on the current
// printer. Positions in its interface are whole millimetres, inside it works in printer pixels.
// A page picture records what is drawn on it (the source bitmap and its destination), so the
// preview and the printer scale the bitmap themselves; no page is ever rasterised whole.
//
// Only the bitmap path exists here (BeginDoc, DrawBMP, NewPage, EndDoc, PrintPages); the text
// layout (lines, tabs, headers, footers, columns, groups, spell check) has no caller and is
// left out.
//
// The printer: Printer() is the current printer of the program, the default system printer
// (CUPS) when there is one. Without a printer the builder works at the screen's resolution on
// an A4 page. Tests make a PDF file the current printer (TPrinter::UsePdfPrinter).
#include "qx_control.h"
#include "qx_timer.h"

#include <QAbstractScrollArea>
#include <QImage>
#include <QMarginsF>
#include <QPoint>
#include <QSize>
#include <memory>
#include <stdexcept>
#include <vector>

class QPrinter;
class QPainter;

namespace vq {

// Printer errors (the messages are the ones the user sees).
class EPrinter : public std::runtime_error {
public:
    explicit EPrinter(const QString& msg) : std::runtime_error(msg.toStdString()) {}
    QString message() const { return QString::fromStdString(what()); }
};

enum TPrinterOrientation { poPortrait, poLandscape };
enum TZoomStatus { zsPercent, zsFit, zsWidth };

// ---------------------------------------------------------------------------------------------
// The current printer, one per program, over Qt's printer support.

class TPrinter {
public:
    TPrinter();
    ~TPrinter();
    TPrinter(const TPrinter&) = delete;
    TPrinter& operator=(const TPrinter&) = delete;

    // The printers the system knows (plus the PDF printer while one is in use).
    QStringList Printers() const;
    // A printer is there to print on.
    bool Installed() const;
    // Device name of the current printer; empty without one.
    QString PrinterName() const;
    // Selects a system printer by name; false when there is none of that name.
    bool SetPrinterName(const QString& name);

    // The orientation is kept without a printer too (the preview at screen resolution uses it).
    TPrinterOrientation Orientation() const;
    void SetOrientation(TPrinterOrientation o);

    // The printer's device data in printer pixels. Raise EPrinter without a printer.
    int PxPerInchX() const;
    int PxPerInchY() const;
    int PhysicalWidth() const;
    int PhysicalHeight() const;
    int PhysicalOffsetX() const;
    int PhysicalOffsetY() const;

    // A print job. The painter's origin is the printable area's top-left corner.
    QString Title;
    void BeginDoc();
    void NewPage();
    void EndDoc();
    void Abort();
    bool Printing() const { return painter_ != nullptr; }
    QPainter& Painter();

    // The Qt printer of the current printer (printer setup); none without a printer.
    QPrinter* qprinter() const { return printer_.get(); }

    // Makes a PDF file the current printer: A4 paper at dpi dots per inch with the given
    // unprintable margins (millimetres). Used by tests and to print without a printer.
    void UsePdfPrinter(const QString& file, int dpi = 600, const QMarginsF& marginsMm = QMarginsF());
    // Back to the system's printers.
    void UseSystemPrinters();

private:
    void need() const;
    std::unique_ptr<QPrinter> printer_;
    std::unique_ptr<QPainter> painter_;
    QString pdfFile_;
    bool pdf_ = false;
    TPrinterOrientation orientation_ = poPortrait; // kept also without a printer
};

TPrinter& Printer();

// ---------------------------------------------------------------------------------------------
// Page pictures.

// One recorded page: the bitmaps drawn on it with their destinations (printer pixels).
class TPagePicture {
public:
    TPagePicture(int width, int height) : width_(width), height_(height) {}
    struct Item {
        QRect dest;
        QImage image; // 32-bit copy of the source bitmap (shared, not copied again)
    };
    int Width() const { return width_; }
    int Height() const { return height_; }
    const std::vector<Item>& Items() const { return items_; }
    void Add(const QRect& dest, const QImage& image) { items_.push_back({dest, image}); }
    // Replays the page stretched into target (linear interpolation).
    void Play(QPainter& p, const QRectF& target) const;

private:
    int width_, height_;
    std::vector<Item> items_;
};

// The recording canvas of a page.
class TPageCanvas {
public:
    explicit TPageCanvas(TPagePicture* pic) : pic_(pic) {}
    TPagePicture* Picture() const { return pic_; }
    void StretchDraw(const QRect& dest, const QImage& image) { pic_->Add(dest, image); }
    int PenWidth = 1;

private:
    TPagePicture* pic_;
};

// Draws the whole bitmap stretched into r (device pixels) with linear interpolation; on a page's
// recording canvas the drawing is recorded into the page. Non-zero when drawn; an empty bitmap
// (no width or no height) raises EPrinter.
int PrintBitmap(TPageCanvas& canvas, const qx::TRect& r, const QImage& bmp);
int PrintBitmap(QPainter& painter, const qx::TRect& r, const QImage& bmp);

// A printer driver is installed.
bool PrinterDriverExists();
// The current printer's device name (empty without one).
QString CurrentPrinterName();
// The name of the current printer's paper ("A4 (210 x 297mm)", ...).
QString CurrentPrinterPaperSize();
// The paper name of a page of width x height millimetres.
QString PaperSizeName(int widthMm, int heightMm);

// Screen pixels per inch (96 unless the screen says otherwise).
int ScreenPixelsPerInch();

// ---------------------------------------------------------------------------------------------

class TPages;

// The paint box that shows the current page; it passes its mouse events on to the builder.
class TPreviewSurface : public QWidget {
public:
    explicit TPreviewSurface(TPages* pages);

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    TPages* pages_;
};

using TZoomChangedEvent = std::function<void(qx::Component* Sender, int zoom, TZoomStatus status)>;
using TPageEvent = std::function<void(qx::Component* Sender, int page)>;

class TPages : public qx::ControlT<QAbstractScrollArea> {
    QX_CLASS(TPages)
public:
    TPages(qx::Component* owner, QWidget* parent);
    ~TPages() override;

    // ---- documents ----
    void BeginDoc();
    void EndDoc();
    void Clear();
    // Ends the current page and starts a new one.
    void NewPage();
    // Draws a bitmap into the rectangle (millimetres); the result of PrintBitmap.
    int DrawBMP(const qx::TRect& rMm, const QImage& bmp);

    // ---- printing ----
    // Prints pages first..last (1-based; last 0 = to the end).
    void PrintPages(int first, int last);

    // ---- properties ----
    TPrinterOrientation Orientation() const { return fOrientation; }
    void SetOrientation(TPrinterOrientation o) { fOrientation = o; }
    bool ForceScreenResolution() const { return fForceScreenResolution; }
    void SetForceScreenResolution(bool b);
    int Zoom() const { return fZoom; }
    void SetZoom(int value);
    TZoomStatus ZoomStatus() const { return fZoomStatus; }
    int Page() const { return fCurrPreviewPage; }
    void SetPage(int n);
    int PageCount() const { return int(fPages.size()); }
    int VirtualPageNum() const { return fVirtualPageNum; }
    QString PrinterName() const { return fCurrentPrinter; }
    QPoint PrinterPxPerInch() const { return fPrinterPxPerInch; }
    // Paper width and height in millimetres.
    QSize PaperSize() const;
    // Page margins in millimetres (left, top, right, bottom).
    qx::TRect PageMargins() const;
    // Current vertical position in millimetres.
    int CurrentYPos() const;
    bool HasPrinterInstalled() const { return fHasPrinterInstalled; }
    QSize PhysicalSizePx() const { return fPhysicalSizePx; }
    QPoint PhysicalOffsetPx() const { return fPhysicalOffsetPx; }
    int DefaultLineWidth() const { return fDefaultLineWidth; }
    // The recording canvas of the page being built; none between documents.
    TPageCanvas* Canvas() const { return fCanvas.get(); }
    // Page picture i (0-based).
    const TPagePicture& PagePicture(int i) const { return *fPages.at(size_t(i)); }

    // The printer's unprintable left and top margins in millimetres; (0, 0) until a printer
    // has been read.
    QPoint rand;

    qx::TNotifyEvent OnPreviewPageChanged;
    TZoomChangedEvent OnZoomChanged;
    TPageEvent OnNewPage;

    // ---- units ----
    int MmToPxX(int mm) const;
    int MmToPxY(int mm) const;
    int PxToMmX(int px) const;
    int PxToMmY(int px) const;
    // Printer pixels to screen pixels at the current zoom.
    int PxToScreenX(int px) const;
    int PxToScreenY(int px) const;

    // ---- preview (public for the window and tests) ----
    QWidget* PreviewSurface() const { return fPreviewSurface; }
    void ResizeAndCenterPaintbox();
    void PreviewPaint(QPainter& p);
    // One zoom step at a point of the client area (x, y), in or out.
    void ZoomTimerInternal(int x, int y, bool zoomIn);
    bool ZoomTimerRunning() const { return fZoomTimer->Enabled(); }
    // A press and a release of a mouse button on the preview at a client point.
    void PreviewMouseDown(qx::TMouseButton button, int x, int y);
    void PreviewMouseUp();
    // The line height in screen pixels (scroll step).
    int ScreenLineHeight() const;

    void Resized() override;

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void scrollContentsBy(int dx, int dy) override;
    void showEvent(QShowEvent* e) override;

private:
    void GetPrinterParams();
    void NewPageInternal();
    void applyZoom(int value, bool force);
    void updateScrollBars(int boxW, int boxH);
    void scrollDown(int step, bool pageKey);
    void scrollUp(int step, bool pageKey);
    void zoomTick();

    TPreviewSurface* fPreviewSurface = nullptr;
    std::unique_ptr<TPageCanvas> fCanvas;
    std::vector<std::unique_ptr<TPagePicture>> fPages;
    qx::TTimer* fZoomTimer = nullptr;
    QString fCurrentPrinter;
    TPrinterOrientation fOrientation = poPortrait;
    int fDefaultLineWidth = 1;
    int fVirtualPageNum = 0;
    int fCurrPreviewPage = 0;
    bool fZoomIn = true;
    int fCurrentYPos = 0;
    qx::TRect fPageMarginsPx;
    bool fHasPrinterInstalled = false;
    QPoint fPrinterPxPerInch{96, 96};
    QSize fPhysicalSizePx;
    QPoint fPhysicalOffsetPx;
    int fZoom = 0;
    TZoomStatus fZoomStatus = zsPercent;
    bool fForceScreenResolution = false;
    bool fHeaderDone = false;
    bool placing_ = false;
};

} // namespace vq
