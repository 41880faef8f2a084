#pragma once
// The page builder TPages and printing.
//
// TPages builds a document as a list of pages, each page a recorded picture in the printer's
// resolution; it shows the current page as a zoomable preview and prints pages on the current
// printer. Positions in its interface are whole millimetres, inside it works in printer pixels.
// A page picture records what is drawn on it (bitmaps with their destinations, texts, lines and
// shapes), so the preview and the printer scale it themselves; no page is ever rasterised whole.
//
// Besides bitmaps it lays out text: lines wrapped at the margins with tab stops, alignment and
// line spacing, page headers and footers with page numbers, columns (left, right and currency
// aligned) with column headers repeated on each page, groups of lines kept on one page, boxes,
// rules, arrows, turned text, and a spell check against a word list. Inside a group, vertical
// positions (CurrentYPos, boxes, bitmaps, arrows) count from the group's top, since the group
// is placed as a whole. Layout errors raise EPrinter with the message the user sees.
//
// The printer: Printer() is the current printer of the program, the default system printer
// (CUPS) when there is one. Without a printer the builder works at the screen's resolution on
// an A4 page. Tests make a PDF file the current printer (TPrinter::UsePdfPrinter).
#include "qx_control.h"
#include "qx_timer.h"

#include <QAbstractScrollArea>
#include <QBrush>
#include <QFont>
#include <QImage>
#include <QMarginsF>
#include <QPen>
#include <QPicture>
#include <QPoint>
#include <QPolygon>
#include <QSize>
#include <QStringList>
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
    // The file the PDF printer writes next.
    void SetOutputFile(const QString& file);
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

// One recorded page: what was drawn on it, in order, in printer pixels. Bitmaps keep their
// source image and destination, texts their font and cell, lines and shapes their pen and
// brush, so the preview and the printer replay the page at their own scale.
class TPagePicture {
public:
    TPagePicture(int width, int height) : width_(width), height_(height) {}
    enum ItemKind { ikBitmap, ikText, ikLine, ikRect, ikPolygon, ikDrawing };
    struct Item {
        QRect dest;   // bitmap: destination; text: the text's cell; rectangle: the rectangle
        QImage image; // 32-bit copy of the source bitmap (shared, not copied again)
        ItemKind kind = ikBitmap;
        QString text;
        QFont font;       // pixel sized in printer pixels
        int angle = 0;    // text: tenths of a degree, counter-clockwise about the cell's top-left
        QRect clip;       // text: drawn only inside this rectangle when it is not empty
        QPen pen;         // text colour, or the outline of lines and shapes
        QBrush brush;     // fill of shapes
        QPolygon points;  // line: its two ends; polygon: its corners
        QPicture drawing; // drawing: what a window painted, in its own pixels
        QSize source;     // drawing: the window's size
    };
    int Width() const { return width_; }
    int Height() const { return height_; }
    const std::vector<Item>& Items() const { return items_; }
    void Add(const QRect& dest, const QImage& image);
    // A window's drawing (lines and texts as drawn) stretched from its size into dest.
    void Add(const QRect& dest, const QPicture& drawing, const QSize& source);
    void Add(Item item) { items_.push_back(std::move(item)); }
    // Appends every item of another picture moved by offset (a group placed on its page).
    void AddPicture(const TPagePicture& other, const QPoint& offset);
    // Replays the page stretched into target (linear interpolation for bitmaps).
    void Play(QPainter& p, const QRectF& target) const;

private:
    int width_, height_;
    std::vector<Item> items_;
};

// The recording canvas of a page (or of a group of lines kept together). Font sizes are points
// at the canvas's resolution; everything else is in printer pixels.
class TPageCanvas {
public:
    explicit TPageCanvas(TPagePicture* pic, int pixelsPerInch = 96);
    TPagePicture* Picture() const { return pic_; }
    void SetPicture(TPagePicture* pic) { pic_ = pic; }
    int PixelsPerInch() const { return ppi_; }

    qx::TFont Font; // Size() is in points at PixelsPerInch()
    struct {
        qx::TColor Color = qx::clBlack;
        int Width = 1;
        qx::TPenStyle Style = qx::psSolid;
    } Pen;
    struct {
        qx::TColor Color = qx::clWhite;
        qx::TBrushStyle Style = qx::bsSolid;
    } Brush;

    // The Qt font of Font at this canvas's resolution.
    QFont qfont() const;
    int TextWidth(const QString& s) const;
    // Ascent plus descent.
    int TextHeight() const;
    // Ascent plus descent plus the external leading.
    int LineHeight() const;
    // How many leading characters of s fit into width pixels (0..length).
    int FitCount(const QString& s, int width) const;

    // Text with its cell's top-left at (x, y), in the font's colour, on a clear background.
    void TextOut(int x, int y, const QString& s);
    // The same, cut off outside clip.
    void TextOutClipped(const QRect& clip, int x, int y, const QString& s);
    // Text turned counter-clockwise by angleTenths / 10 degrees about (x, y).
    void AngledTextOut(int x, int y, const QString& s, int angleTenths);
    void MoveTo(int x, int y) { pos_ = QPoint(x, y); }
    void LineTo(int x, int y);
    // Outline in the pen, inside in the brush (none with bsClear).
    void Rectangle(int l, int t, int r, int b);
    // [l, r) x [t, b) in the brush colour.
    void FillRect(const qx::TRect& r);
    // Closed polygon: outline in the pen, inside in the brush (none with bsClear).
    void Polygon(const QPolygon& pts);
    void StretchDraw(const QRect& dest, const QImage& image) { pic_->Add(dest, image); }

private:
    QPen qpen() const;
    QBrush qbrush() const;
    // A text item at (x, y) in the current font and its colour.
    TPagePicture::Item textItem(int x, int y, const QString& s) const;
    TPagePicture* pic_;
    int ppi_;
    QPoint pos_;
};

// Draws the whole bitmap stretched into r (device pixels) with linear interpolation; on a page's
// recording canvas the drawing is recorded into the page. Non-zero when drawn; an empty bitmap
// (no width or no height) raises EPrinter.
int PrintBitmap(TPageCanvas& canvas, const qx::TRect& r, const QImage& bmp);
int PrintBitmap(QPainter& painter, const qx::TRect& r, const QImage& bmp);

// ---- text helpers of the page builder ----

// Trailing blanks and TABs removed.
QString RTrim(const QString& s);
// "-12.50" -> "(12.50)"; other texts unchanged.
QString ConvertNegsToParentheses(const QString& s);
// Where s must wrap to fit into width pixels in the canvas's font: first = what goes on this
// line, rest = what follows. When everything fits, rest is empty; otherwise the break is after
// the last blank within the part that fits, else after the last character that fits; blanks at
// the end of first and at the start of rest are removed.
void TrimLine(const TPageCanvas& canvas, const QString& s, int width, QString& first, QString& rest);
// A line from `from` to `to` with a triangular head at `to`: the head's base lies headSize
// before the tip along the line, its corners headSize either side of it; a solid head is
// filled in the pen colour.
void DrawArrowInternal(TPageCanvas& canvas, const QPoint& from, const QPoint& to, int headSize, bool solid);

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

// The picture of a window for printing: the window as the screen shows it, with `band` (its
// print header) laid out at the window's width below it. The band takes no room from the
// window's content, so nothing in it is laid out smaller or scrolls for the print; the band's
// alignment and visibility are restored.
QImage window_picture(QWidget* window, qx::Control* band);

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

// ---- the text layout ----

enum TColAlign { caLeft, caRight, caCurrency };
enum TLineSpacing { lsSingle, lsOneAndHalf, lsDouble };
// Text alignment of lines.
enum TTextAlign { tlaLeft = 0, tlaRight = 1, tlaCenter = 2, tlaJustify = 3 };

// Format flags of header and footer lines and column header rows: bits 0-7 the font size in
// points, bits 8-9 the alignment (TTextAlign), the style bits below, bits 16-31 an X position
// in millimetres (the text is placed there without advancing the line).
enum : int {
    ffBold = 0x400,
    ffUnderline = 0x800,
    ffItalic = 0x1000,
    ffDoubleLine = 0x4000, // a double rule line instead of text
    ffSingleLine = 0x8000, // a single rule line instead of text
};

// One header or footer line's layout (margins in printer pixels).
struct THdrFtrRec {
    int Format = 0;
    QString FontName;
    int LeftMargin = 0;
    int RightMargin = 0;
};

// One column: edges in printer pixels (GetColumnInfo gives millimetres).
struct TColRec {
    int ColLeft = 0;
    int ColRight = 0;
    TColAlign ColAlign = caLeft;
};

// A word the spell check did not find in the dictionary, and the page count when it was met.
struct TSpellCheckWord {
    QString Word;
    int Page = 0;
};

class TPages : public qx::ControlT<QAbstractScrollArea> {
    QX_CLASS(TPages)
public:
    TPages(qx::Component* owner, QWidget* parent);
    ~TPages() override;

    // ---- documents ----
    void BeginDoc();
    void EndDoc();
    void Clear();
    // Ends the current page and starts a new one; inside a group an error.
    void NewPage();
    // Draws a bitmap into the rectangle (millimetres); the result of PrintBitmap.
    int DrawBMP(const qx::TRect& rMm, const QImage& bmp);
    // Draws a window's drawing of the given size into the rectangle (millimetres); its texts
    // stay texts on the printed page. Non-zero when drawn.
    int DrawDrawing(const qx::TRect& rMm, const QPicture& drawing, const QSize& source);

    // ---- text layout (positions in millimetres) ----
    // Lines of s (split at CR, LF or CR LF), wrapped at the margins; an empty text advances a line.
    void DrawText(const QString& s);
    // s on the current line at x without advancing ("<<pagenumber>>" replaced); right
    // alignment ends it at x, centre alignment centres it about x.
    void DrawTextAt(const QString& s, int x);
    // s at x on the current line, turned by angle degrees counter-clockwise.
    void DrawAngledTextAt(const QString& s, int x, int angle);
    void DrawBox(int left, int top, int right, int bottom);
    void DrawBoxFilled(int left, int top, int right, int bottom, qx::TColor colour);
    void DrawArrow(const QPoint& from, const QPoint& to, int headSize, bool solid);
    // A rule across the text width at mid-line, then a new line.
    void DrawLine(bool dbl = false);
    void DrawDashedLine();
    void NewLine() { NewLines(1); }
    void NewLines(int n);
    // Lines up to EndGroup are kept on one page: a group that does not fit moves to a new page.
    void BeginGroup();
    void EndGroup();
    bool HasSpaceForLines(int n) const;
    // Tab stops in millimetres from the left margin: none gives every 20 mm, one value v gives
    // v, 2v .. 20v, more values are taken as they are (positive, ascending; at most 20).
    void SetTabStops(const std::vector<int>& values);
    // The tab stops in printer pixels from the left margin.
    std::vector<int> TabStopsPx() const;

    void AddTextToHeader(const QString& s);
    void AddTextToHeaderAt(const QString& s, int x);
    void AddLineToHeader(bool dbl = false);
    void AddTextToFooter(const QString& s);
    void AddTextToFooterAt(const QString& s, int x);
    void AddLineToFooter(bool dbl = false);

    void AddColumn(int left, int right, TColAlign align);
    TColRec GetColumnInfo(int index) const;
    int ColumnCount() const { return int(fColumns.size()); }
    void AddColumnHeaders(const QStringList& headers);
    void DrawTextAcrossCols(const QStringList& texts);
    void DrawLinesInCurrencyCols(bool dbl = false);
    // The column headers print again before the next row.
    void ColumnHeadersNeeded() { fColumnHeaderPrinted = false; }

    void ClearHeaders();
    void ClearFooters();
    void ClearColumns();
    void ClearColumnHeaders();

    // The format flags of the current font and alignment.
    int CurrentFormatFlags() const;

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
    // Page margins in millimetres (left, top, right, bottom); setting them before the page's
    // header moves the position to the top margin.
    qx::TRect PageMargins() const;
    void SetPageMargins(const qx::TRect& mm);
    // Current vertical position in millimetres; setting a position beyond the page starts a new one.
    int CurrentYPos() const;
    void SetCurrentYPos(int mm);
    // Line height in millimetres.
    int LineHeight() const;
    // Line height in printer pixels, with the line spacing outside headers and footers.
    int LineHeightPx() const;
    int CurrentYPosPx() const { return fCurrentYPos; }
    int HangIndent() const { return fHangIndent; }
    void SetHangIndent(int mm) { fHangIndent = mm; }
    TLineSpacing LineSpacing() const { return fLineSpacing; }
    void SetLineSpacing(TLineSpacing s) { fLineSpacing = s; }
    TTextAlign TextAlign() const { return fAlign; }
    void SetTextAlign(TTextAlign a) { fAlign = a; }
    bool NegsToParenthesesInCurrCols() const { return fNegsToParenthesesInCurrCols; }
    void SetNegsToParenthesesInCurrCols(bool b) { fNegsToParenthesesInCurrCols = b; }
    bool InGroup() const { return fGroupPage != nullptr; }
    bool HasPrinterInstalled() const { return fHasPrinterInstalled; }
    QSize PhysicalSizePx() const { return fPhysicalSizePx; }
    QPoint PhysicalOffsetPx() const { return fPhysicalOffsetPx; }
    int DefaultLineWidth() const { return fDefaultLineWidth; }
    // The recording canvas of the page being built (of the group while one is open); none
    // between documents.
    TPageCanvas* Canvas() const { return fCanvas.get(); }
    // Page picture i (0-based).
    const TPagePicture& PagePicture(int i) const { return *fPages.at(size_t(i)); }

    // Spell check: set both before BeginDoc to have every printed word that is not in the
    // dictionary (compared without regard to case) listed in the output. The builder does not
    // own them.
    std::vector<TSpellCheckWord>* SpellCheckOutput = nullptr;
    const QStringList* SpellCheckDictionary = nullptr;

    // The printer's unprintable left and top margins in millimetres; (0, 0) until a printer
    // has been read.
    QPoint rand;

    qx::TNotifyEvent OnPreviewPageChanged;
    TZoomChangedEvent OnZoomChanged;
    TPageEvent OnNewPage;
    qx::TNotifyEvent OnStartPageHeader;
    qx::TNotifyEvent OnEndPageHeader;
    qx::TNotifyEvent OnStartPageFooter;
    qx::TNotifyEvent OnEndPageFooter;
    qx::TNotifyEvent OnStartColumnHeader;
    qx::TNotifyEvent OnEndColumnHeader;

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
    void FontChanged() override;

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void scrollContentsBy(int dx, int dy) override;
    void showEvent(QShowEvent* e) override;

private:
    struct THdrFtrLine {
        QString Text;
        THdrFtrRec Rec;
    };
    struct TColumnHeaderRow {
        QStringList Texts;
        int Flags = 0;
    };

    void GetPrinterParams();
    void NewPageInternal();
    void needDoc() const;
    // Line height of the current font without the line spacing.
    int baseLineHeight() const;
    // The lowest position a line may end at on this page (or in the open group).
    int bottomLimit() const;
    // Rule and outline width: the base line width scaled with the font size.
    int lineWidthPx() const;
    int textLeft() const { return fPageMarginsPx.Left; }
    int textRight() const { return fPhysicalSizePx.width() - fPageMarginsPx.Right; }
    const qx::TFont& layoutFont() const;
    void checkYPos();
    void headerFirst();
    void printHeader();
    void printFooter();
    void printHdrFtrLines(const std::vector<THdrFtrLine>& lines);
    void printFormattedLine(const QString& s, int flags);
    void applyFlags(int flags);
    void printLeftJustified(const QString& s);
    void printRightCentred(const QString& s);
    void printJustifiedPart(int x, int width, const QString& s);
    void textAtPx(const QString& s, int x);
    void drawRule(int left, int right, bool dbl, bool dashed);
    void printColumnHeaders();
    void drawColumnTexts(const QStringList& texts, bool convertNegs);
    void spellCheck(const QString& s);
    QString replacePageNumber(const QString& s) const;
    void addHdrFtr(std::vector<THdrFtrLine>& list, const QString& s, int flags);
    void addFooterHeight(int flags, bool first);
    // Font, alignment and side margins, kept while headers, footers and column headers print.
    struct TLayout {
        qx::TFont Font;
        TTextAlign Align = tlaLeft;
        int LeftMargin = 0;
        int RightMargin = 0;
    };
    TLayout saveLayout() const;
    void restoreLayout(const TLayout& l);

    void applyZoom(int value, bool force);
    void updateScrollBars(int boxW, int boxH);
    void scrollDown(int step, bool pageKey);
    void scrollUp(int step, bool pageKey);
    void zoomTick();

    TPreviewSurface* fPreviewSurface = nullptr;
    std::unique_ptr<TPageCanvas> fCanvas;
    std::unique_ptr<TPagePicture> fGroupPage;
    std::vector<std::unique_ptr<TPagePicture>> fPages;
    std::vector<THdrFtrLine> fHeaderLines;
    std::vector<THdrFtrLine> fFooterLines;
    std::vector<TColRec> fColumns;
    std::vector<TColumnHeaderRow> fColumnHeaderList;
    qx::TTimer* fZoomTimer = nullptr;
    bool fDoSpellCheck = false;
    std::vector<int> fTabMm; // tab stops, millimetres from the left margin
    QString fCurrentPrinter;
    QString fDocPrinter; // the printer the pages were built for (BeginDoc)
    TPrinterOrientation fOrientation = poPortrait;
    int fDefaultLineWidth = 1;
    int fVirtualPageNum = 0;
    int fCurrPreviewPage = 0;
    bool fZoomIn = true;
    TLineSpacing fLineSpacing = lsSingle;
    int fCurrentYPos = 0;
    int fHangIndent = 0;
    TTextAlign fAlign = tlaLeft;
    qx::TRect fPageMarginsPx;
    bool fHasPrinterInstalled = false;
    QPoint fPrinterPxPerInch{96, 96};
    QSize fPhysicalSizePx;
    QPoint fPhysicalOffsetPx;
    int fZoom = 0;
    TZoomStatus fZoomStatus = zsPercent;
    bool fNegsToParenthesesInCurrCols = false;
    bool fForceScreenResolution = false;
    bool fHeaderDone = false;
    int fFooterHeight = 0;
    int fFooterGap = 0;
    bool fInHeaderOrFooter = false;
    bool fColumnHeaderPrinted = false;
    bool fColumnHeaderInGroup = false;
    bool fColumnsUsedInGroup = false;
    int fGroupVerticalSpace = 0;
    int fGroupVerticalPos = 0;
    // line height of the font last measured (the key names font and resolution)
    mutable QString fLineHeightKey;
    mutable int fLineHeight = 0;
    bool placing_ = false;
};

} // namespace vq
