// Page builder: zoom rules, page clamping, paper names, bitmap placement, printing page
// ranges to a PDF file; the text layout (errors, tab stops, wrapping, headers and footers,
// groups, columns, spell check); the JPEG writer.
#include "file_test_util.h"
#include "k_pages.h"
#include "vq_jpeg.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <tuple>
#include <gtest/gtest.h>

using namespace vq;
using qx::Rect;

namespace {

QImage filled(int w, int h, QRgb c)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(c);
    return img;
}

QByteArray readAll(const QString& file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

int pdfPageCount(const QString& file)
{
    static const QRegularExpression page(QStringLiteral("/Type\\s*/Page[^s]"));
    return int(QString::fromLatin1(readAll(file)).count(page));
}

// The page content streams of a PDF (what is drawn where), unpacked.
QByteArrayList pageContents(const QString& file)
{
    // A stream is taken as the bytes between the "stream\n" keyword and the next "endstream". Only
    // Flate-compressed streams whose unpacked text paints an image are returned, in file order.
    const QByteArray pdf = readAll(file);
    QByteArrayList out;
    // Each hit of "stream\n" is visited. A hit preceded by "end" is the tail of an
    // "endstream\nendobj" and is passed over.
    for (qsizetype i = pdf.indexOf("stream\n"); i >= 0; i = pdf.indexOf("stream\n", i + 1)) {
        if (i >= 3 && pdf.mid(i - 3, 3) == "end")
            continue;
        // 7 is the length of "stream\n", so begin is the first byte of the stream data.
        const qsizetype begin = i + 7;
        const qsizetype end = pdf.indexOf("endstream", begin);
        if (end < 0)
            break;
        // The stream's dictionary is the nearest "<<" before the keyword. Streams without
        // /FlateDecode in it are not unpacked.
        const qsizetype dict = pdf.lastIndexOf("<<", i);
        if (dict < 0 || !pdf.mid(dict, i - dict).contains("/FlateDecode"))
            continue;
        // qUncompress expects a four-byte big-endian length in front of the zlib data, so a header
        // is built and the stream bytes are appended to it.
        QByteArray packed(4, '\0');
        packed[1] = 0x10; // size hint for qUncompress: 1 MiB, it grows when short
        packed += pdf.mid(begin, end - begin);
        const QByteArray text = qUncompress(packed);
        // " Do" is the PDF operator that paints an XObject such as an image. Keeping only these
        // streams leaves the commands that place the page's bitmaps.
        if (text.contains(" Do"))
            out << text;
    }
    return out;
}

// The program's printer is whatever the test sets; afterwards the system's again.
struct PrinterScope {
    // Members are destroyed after the destructor body runs, so the printer is switched back before
    // this folder and its PDFs are deleted.
    QTemporaryDir dir;
    ~PrinterScope()
    {
        // The printer reached through Printer() outlives each test, so both the printer choice and
        // the orientation are put back for the next test.
        Printer().UseSystemPrinters();
        Printer().SetOrientation(poPortrait);
    }
    // Makes the program print to a PDF file in the temporary folder and returns its path. The
    // default is 600 dpi with no unprintable margins.
    QString pdf(const QString& name, int dpi = 600, QMarginsF margins = {})
    {
        const QString f = dir.filePath(name);
        Printer().UsePdfPrinter(f, dpi, margins);
        return f;
    }
};

// A builder in a shown host with a fixed client area (no scroll bars take room).
struct Host {
    QWidget w;
    TPages* p;
    explicit Host(QSize client = {820, 600})
    {
        // The builder is parented to w, so it is shown with the host and takes its size from
        // SetBounds below.
        p = new TPages(nullptr, &w);
        // With both scroll bars off, the viewport keeps the full client size. That lets the fit
        // and width zooms be worked out from 820 x 600.
        p->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        p->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        w.resize(client);
        p->SetBounds(0, 0, client.width(), client.height());
        w.show();
    }
    // The builder is released through Free before its parent widget w is destroyed.
    ~Host() { p->Free(); }
};

bool systemPrinter()
{
    // Calling this leaves the program on the system printers, so a test that calls it starts from
    // that state.
    Printer().UseSystemPrinters();
    return PrinterDriverExists();
}

} // namespace

TEST(Pages, WithoutPrinterWorksOnA4AtScreenResolution)
{
    // An installed printer would supply its own paper and margins instead of the fallbacks checked
    // here.
    if (systemPrinter())
        GTEST_SKIP() << "a system printer is installed";
    ASSERT_EQ(ScreenPixelsPerInch(), 96);
    Host h;
    EXPECT_FALSE(h.p->HasPrinterInstalled());
    h.p->BeginDoc();
    // A4 at 96 dpi: 210 / 25.4 * 96 = 793.7 rounds to 794, and 297 / 25.4 * 96 = 1122.5 rounds to
    // 1123.
    EXPECT_EQ(h.p->PhysicalSizePx(), QSize(794, 1123));
    EXPECT_EQ(h.p->PaperSize(), QSize(210, 297));
    EXPECT_EQ(h.p->PhysicalOffsetPx(), QPoint(23, 23)); // 6 mm
    EXPECT_EQ(h.p->rand, QPoint(0, 0));
    EXPECT_EQ(h.p->PageMargins(), Rect(10, 10, 10, 10));
    // Landscape takes effect at the next BeginDoc and swaps the paper's width and height.
    h.p->SetOrientation(poLandscape);
    h.p->BeginDoc();
    EXPECT_EQ(h.p->PaperSize(), QSize(297, 210));
    EXPECT_EQ(CurrentPrinterName(), QString());
    EXPECT_EQ(CurrentPrinterPaperSize(), "Custom (0 x 0mm)");
    // PrintPages must raise EPrinter, and the exception carries the text shown to the user.
    try {
        h.p->PrintPages(1, 1);
        FAIL() << "printing without a printer";
    } catch (const EPrinter& e) {
        EXPECT_EQ(e.message(), "No printer driver is currently installed.");
    }
}

TEST(Pages, ZoomRules)
{
    PrinterScope ps;
    ps.pdf("zoom.pdf");
    Host h;
    // The builder is told to use the screen's resolution even though a 600 dpi PDF printer is set,
    // so the page is 794 x 1123 pixels.
    h.p->SetForceScreenResolution(true); // A4 at the screen's resolution: 794 x 1123 at 96 dpi
    ASSERT_EQ(ScreenPixelsPerInch(), 96);
    h.p->BeginDoc();
    h.p->EndDoc();
    ASSERT_EQ(h.p->PhysicalSizePx(), QSize(794, 1123));

    std::vector<std::pair<int, TZoomStatus>> events;
    h.p->OnZoomChanged = [&](qx::Component*, int z, TZoomStatus s) { events.emplace_back(z, s); };

    // Only this change fires OnZoomChanged. Each bad value below leaves the zoom, the status and
    // the event count as they were.
    h.p->SetZoom(50);
    EXPECT_EQ(h.p->Zoom(), 50);
    for (int bad : {5, 9, 201, 250, 0, -3}) {
        h.p->SetZoom(bad);
        EXPECT_EQ(h.p->Zoom(), 50) << bad;
        EXPECT_EQ(h.p->ZoomStatus(), zsPercent) << bad;
    }
    EXPECT_EQ(events.size(), 1u);

    // The worked number is 580 * 100 / 1123 = 51.6, truncated to 51. The 20 is the 10-pixel rim on
    // both sides of the page.
    h.p->SetZoom(-2); // whole page: height-limited, (600 - 20) * 100 / 1123
    EXPECT_EQ(h.p->Zoom(), 51);
    EXPECT_EQ(h.p->ZoomStatus(), zsFit);
    // The worked number is 800 * 100 / 794 = 100.8, truncated to 100. At zoom 100 the paint box is
    // the page plus rims: 794 + 20 by 1123 + 20.
    h.p->SetZoom(-1); // page width: (820 - 20) * 100 / 794
    EXPECT_EQ(h.p->Zoom(), 100);
    EXPECT_EQ(h.p->ZoomStatus(), zsWidth);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[1], std::make_pair(51, zsFit));
    EXPECT_EQ(events[2], std::make_pair(100, zsWidth));
    // the paint box: the page at the zoom plus a 10-pixel rim, centred
    EXPECT_EQ(h.p->PreviewSurface()->size(), QSize(814, 1143));

    // timed zoom steps round halves to even
    struct Step {
        int from;
        bool in;
        int to;
    } steps[] = {{85, true, 100}, {75, true, 80},  {100, true, 110}, {195, true, 200},
                 {85, false, 80}, {75, false, 60}, {25, false, 20}};
    // Each step starts from SetZoom(from) and takes one timer tick at the point (10, 10). "in"
    // zooms in and "out" zooms out.
    for (const Step& s : steps) {
        h.p->SetZoom(s.from);
        h.p->ZoomTimerInternal(10, 10, s.in);
        EXPECT_EQ(h.p->Zoom(), s.to) << s.from << (s.in ? " in" : " out");
    }
    // zooming at a point scrolls the point's place on the page into view: its share of the
    // page width (height) becomes the share of the scroll range
    for (QPoint pt : {QPoint(0, 0), QPoint(819, 599)}) {
        // One step in from 150 gives 160. The scroll bars are reset first so the tick alone sets
        // their values.
        h.p->SetZoom(150);
        h.p->horizontalScrollBar()->setValue(0);
        h.p->verticalScrollBar()->setValue(0);
        h.p->ZoomTimerInternal(pt.x(), pt.y(), true);
        ASSERT_EQ(h.p->Zoom(), 160);
        const QSize box = h.p->PreviewSurface()->size(); // wider and higher than the client: left and top 0
        // The point less the 10-pixel rim is taken as a percentage of the page's on-screen size
        // and clamped to 0..100. For (0, 0) the share is negative, so it clamps to 0 and both bars
        // stay at 0. For (819, 599) the share is just under the full range.
        const int hPct = std::clamp((pt.x() - 10) * 100 / (box.width() - 20), 0, 100);
        const int vPct = std::clamp((pt.y() - 10) * 100 / (box.height() - 20), 0, 100);
        EXPECT_GT(h.p->verticalScrollBar()->maximum(), 0);
        EXPECT_EQ(h.p->horizontalScrollBar()->value(), hPct * h.p->horizontalScrollBar()->maximum() / 100);
        EXPECT_EQ(h.p->verticalScrollBar()->value(), vPct * h.p->verticalScrollBar()->maximum() / 100);
    }

    // at the ends the held button's timer stops and the zoom stays
    h.p->SetZoom(190);
    // A left press zooms in one step at once (190 to 200) and starts the repeat timer. A right
    // press zooms out.
    h.p->PreviewMouseDown(qx::mbLeft, 10, 10);
    EXPECT_EQ(h.p->Zoom(), 200);
    EXPECT_TRUE(h.p->ZoomTimerRunning());
    // At 200 there is no further step in, so the tick leaves the zoom and stops the timer.
    h.p->ZoomTimerInternal(10, 10, true); // the next tick
    EXPECT_EQ(h.p->Zoom(), 200);
    EXPECT_FALSE(h.p->ZoomTimerRunning());
    h.p->SetZoom(30);
    h.p->PreviewMouseDown(qx::mbRight, 10, 10);
    EXPECT_EQ(h.p->Zoom(), 20);
    EXPECT_TRUE(h.p->ZoomTimerRunning());
    // Releasing the button stops the timer even before an end of the zoom range is reached.
    h.p->PreviewMouseUp();
    EXPECT_FALSE(h.p->ZoomTimerRunning());
}

TEST(Pages, PageClampingAndEmptyPages)
{
    Host h;
    int changed = 0;
    h.p->OnPreviewPageChanged = [&](qx::Component*) { ++changed; };

    h.p->BeginDoc();
    // A document closed straight after BeginDoc keeps its one empty page and reports page 1 once.
    h.p->EndDoc(); // right after BeginDoc: the single empty page stays
    EXPECT_EQ(h.p->PageCount(), 1);
    EXPECT_EQ(h.p->Page(), 1);
    EXPECT_EQ(changed, 1);

    h.p->BeginDoc();
    for (int i = 0; i < 3; ++i) {
        if (i)
            h.p->NewPage();
        // DrawBMP returns 1 for each bitmap placed here. The red channel differs per page.
        EXPECT_EQ(h.p->DrawBMP(Rect(10, 10, 50, 50), filled(20, 20, qRgb(i * 80, 0, 0))), 1);
    }
    h.p->NewPage(); // started, nothing drawn: removed at the end
    h.p->EndDoc();
    EXPECT_EQ(h.p->PageCount(), 3);
    // The empty fourth page is dropped from PageCount, but VirtualPageNum still counts it.
    EXPECT_EQ(h.p->VirtualPageNum(), 4);
    changed = 0;

    struct Case {
        int ask, shown, events;
    } cases[] = {{0, 1, 0}, {2, 2, 1}, {99, 3, 1}, {3, 3, 0}, {-5, 1, 1}};
    for (const Case& c : cases) {
        h.p->SetPage(c.ask);
        EXPECT_EQ(h.p->Page(), c.shown) << c.ask;
        EXPECT_EQ(changed, c.events) << c.ask;
        changed = 0;
    }
    h.p->Clear();
    // After Clear there are no pages, so SetPage neither moves nor fires OnPreviewPageChanged.
    h.p->SetPage(2); // without pages nothing happens
    EXPECT_EQ(changed, 0);
}

TEST(Pages, EmptyBitmapRaises)
{
    Host h;
    h.p->BeginDoc();
    // A null image and an image with zero height both raise EPrinter. Page 0 is left without any
    // item.
    EXPECT_THROW(h.p->DrawBMP(Rect(10, 10, 50, 50), QImage()), EPrinter);
    EXPECT_THROW(h.p->DrawBMP(Rect(10, 10, 50, 50), QImage(100, 0, QImage::Format_RGB32)), EPrinter);
    EXPECT_TRUE(h.p->PagePicture(0).Items().empty());
}

TEST(Pages, PaperNames)
{
    // Names follow the size in millimetres in either orientation. Letter and Legal are given in
    // inches, and any other size, including 0 x 0, is "Custom".
    struct Case {
        int w, h;
        const char* name;
    } cases[] = {
        {148, 210, "A5 (148 x 210mm)"},        {210, 148, "A5 (210 x 148mm)"},
        {210, 297, "A4 (210 x 297mm)"},        {297, 210, "A4 (297 x 210mm)"},
        {216, 279, "Letter (8\u00bd x 11\")"}, {279, 216, "Letter (11 x 8\u00bd\")"},
        {216, 356, "Legal (8\u00bd x 14\")"},  {356, 216, "Legal (14 x 8\u00bd\")"},
        {297, 420, "A3 (297 x 420mm)"},        {420, 297, "A3 (420 x 297mm)"},
        {100, 150, "Custom (100 x 150mm)"},    {0, 0, "Custom (0 x 0mm)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PaperSizeName(c.w, c.h), QString::fromUtf8(c.name)) << c.w << "x" << c.h;

    // an A4 printer at 600 dpi: 4961 x 7016 pixels
    PrinterScope ps;
    ps.pdf("paper.pdf");
    // The worked numbers are 210 / 25.4 * 600 = 4960.6, rounding to 4961, and 297 / 25.4 * 600 =
    // 7015.7, rounding to 7016.
    EXPECT_EQ(Printer().PhysicalWidth(), 4961);
    EXPECT_EQ(Printer().PhysicalHeight(), 7016);
    EXPECT_EQ(CurrentPrinterPaperSize(), "A4 (210 x 297mm)");
    // The paper name follows the orientation at once, with no new document needed.
    Printer().SetOrientation(poLandscape);
    EXPECT_EQ(CurrentPrinterPaperSize(), "A4 (297 x 210mm)");
}

TEST(Pages, PrinterDataAndBitmapPlacement)
{
    PrinterScope ps;
    // The PDF printer gets unprintable margins of 5 and 4 mm, and they come back as rand.
    ps.pdf("data.pdf", 600, QMarginsF(5, 4, 5, 4));
    Host h;
    ASSERT_TRUE(h.p->HasPrinterInstalled());
    h.p->BeginDoc();
    EXPECT_EQ(h.p->PrinterName(), CurrentPrinterName());
    EXPECT_EQ(h.p->PrinterPxPerInch(), QPoint(600, 600));
    EXPECT_EQ(h.p->PhysicalSizePx(), QSize(4961, 7016));
    EXPECT_EQ(h.p->PaperSize(), QSize(210, 297));
    EXPECT_EQ(h.p->rand, QPoint(5, 4));
    // The worked number is 0.25 mm * 600 / 25.4 = 5.9, rounding to 6 pixels.
    EXPECT_EQ(h.p->DefaultLineWidth(), 6); // a quarter millimetre
    const QImage bmp = filled(800, 400, qRgb(0, 0, 255));
    h.p->DrawBMP(Rect(10, 10, 200, 105), bmp);
    h.p->EndDoc();
    const auto& items = h.p->PagePicture(0).Items();
    ASSERT_EQ(items.size(), 1u);
    // The rectangle is given as left, top, right and bottom in mm. 10 mm is 236.2 px, 200 mm is
    // 4724.4 px and 105 mm is 2480.3 px. QRect's corners are inclusive, so the bottom-right is one
    // pixel less.
    EXPECT_EQ(items[0].dest, QRect(QPoint(236, 236), QPoint(4724 - 1, 2480 - 1)));
    EXPECT_EQ(items[0].image.size(), QSize(800, 400)); // the source bitmap, not a rasterised page

    // the preview draws the page scaled down
    QImage shot(h.p->PreviewSurface()->size(), QImage::Format_RGB32);
    h.p->PreviewSurface()->render(&shot);
    // The 10 is the preview rim. Printer pixel (2000, 1000) lies inside the bitmap's 236..4723 x
    // 236..2479 area. Pixel (100, 100) lies above and left of it on white paper.
    const int x = 10 + h.p->PxToScreenX(2000), y = 10 + h.p->PxToScreenY(1000);
    EXPECT_EQ(shot.pixel(x, y), qRgb(0, 0, 255));
    EXPECT_EQ(shot.pixel(10 + h.p->PxToScreenX(100), 10 + h.p->PxToScreenY(100)), qRgb(255, 255, 255));
}

TEST(Pages, PrintsPageRangesToPdf)
{
    PrinterScope ps;
    const QString pdf = ps.pdf("ranges.pdf", 300);
    Host h;
    h.p->BeginDoc();
    for (int i = 0; i < 3; ++i) {
        if (i)
            h.p->NewPage();
        // Each page's bitmap is one pixel wider than the last, so the /Width found in the PDF
        // tells which page was printed first.
        h.p->DrawBMP(Rect(10, 10, 110, 60), filled(640 + i, 320, qRgb(0, 100 + i, 0)));
    }
    h.p->EndDoc();

    struct Case {
        int first, last, pages;
        int width; // width of the first bitmap printed
    } cases[] = {{1, 1, 1, 640}, {0, 0, 3, 640}, {2, 0, 2, 641}, {2, 9, 2, 641}, {3, 3, 1, 642}};
    for (const Case& c : cases) {
        // The old file is removed so each case reads only its own output.
        QFile::remove(pdf);
        h.p->PrintPages(c.first, c.last);
        const QByteArray data = readAll(pdf);
        ASSERT_FALSE(data.isEmpty()) << c.first << ".." << c.last;
        EXPECT_EQ(pdfPageCount(pdf), c.pages) << c.first << ".." << c.last;
        // the bitmap goes to the printer at its own size; the printer scales it
        EXPECT_TRUE(data.contains(QStringLiteral("/Width %1").arg(c.width).toLatin1())) << c.first;
    }
}

TEST(Pages, EveryPrintOnAnotherPrinterStretchesThePage)
{
    PrinterScope ps;
    ps.pdf("built.pdf", 300);
    Host h;
    h.p->BeginDoc();
    h.p->DrawBMP(Rect(10, 10, 110, 60), filled(64, 32, qRgb(0, 100, 0)));
    h.p->EndDoc();
    // The page was built for 300 dpi and is printed on a 600 dpi printer. Both prints must give
    // the same drawing commands, so printing does not change the stored page.
    const QString other = ps.pdf("other.pdf", 600); // twice the resolution the page was built at
    h.p->PrintPages(1, 1);
    const QByteArrayList first = pageContents(other);
    ASSERT_EQ(first.size(), 1);
    QFile::remove(other);
    h.p->PrintPages(1, 1);
    EXPECT_EQ(pageContents(other), first); // not drawn at half the size the second time
}

TEST(Jpeg, WritesBaselineJpeg)
{
    QTemporaryDir dir;
    QImage img(64, 48, QImage::Format_ARGB32);
    img.fill(qRgb(200, 40, 20));
    const QString f = dir.filePath("x.jpg");
    QString err;
    // Quality is 90. On failure the message is shown with the assertion.
    ASSERT_TRUE(SaveJpeg(img, f, 90, &err)) << err.toStdString();
    const QByteArray d = readAll(f);
    ASSERT_GT(d.size(), 4);
    // FF D8 is the JPEG start-of-image marker, and the next segment also starts with FF.
    EXPECT_EQ(d.left(3), QByteArray("\xFF\xD8\xFF", 3));
    EXPECT_TRUE(d.contains(QByteArray("\xFF\xC0", 2)));  // baseline frame
    EXPECT_FALSE(d.contains(QByteArray("\xFF\xC2", 2))); // not progressive
    QImage back(f);
    ASSERT_EQ(back.size(), QSize(64, 48));
    // The tolerance of 6 allows for lossy compression of the solid colour.
    EXPECT_NEAR(qRed(back.pixel(30, 20)), 200, 6);
    EXPECT_NEAR(qGreen(back.pixel(30, 20)), 40, 6);

    // A null image and a path into a missing folder both return false and fill in the message.
    EXPECT_FALSE(SaveJpeg(QImage(), dir.filePath("e.jpg"), 90, &err));
    EXPECT_FALSE(err.isEmpty());
    EXPECT_FALSE(SaveJpeg(img, dir.filePath("no/such/folder/x.jpg"), 90, &err));
    EXPECT_FALSE(err.isEmpty());
}

// A disk that takes only part of the picture: the writer finds it incomplete, says why and the
// old file stays, with nothing left beside it.
TEST(Jpeg, APictureNotWrittenWholeKeepsTheOldFile)
{
    QTemporaryDir dir;
    QImage img(256, 256, QImage::Format_RGB32);
    // A varied pattern keeps the compressed picture from fitting into the 4096-byte limit set
    // below.
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x)
            img.setPixel(x, y, qRgb(x, y, x ^ y));
    const QString f = dir.filePath("x.jpg");
    // The file's old content is checked again after the failed save.
    filetest::writeAll(f, "old picture");
    QString err;
    {
        // The size limit lasts only for this block, so the reads and the directory listing below
        // are not limited.
        filetest::FileSizeLimit full(4096);
        EXPECT_FALSE(SaveJpeg(img, f, 90, &err));
    }
    EXPECT_FALSE(err.isEmpty());
    // The message must not expose the name of the temporary file.
    EXPECT_FALSE(err.contains(".qxsave-"));
    EXPECT_EQ(readAll(f), "old picture");
    // Hidden files are listed as well, so a leftover dot-named temporary file would also make this
    // fail.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"x.jpg"});
}

TEST(Jpeg, WriteErrorComesBackAsMessage)
{
    if (!QFile::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    QImage img(256, 256, QImage::Format_RGB32);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x)
            img.setPixel(x, y, qRgb(x, y, x ^ y));
    QString err;
    EXPECT_FALSE(SaveJpeg(img, "/dev/full", 90, &err)); // libjpeg's error does not end the process
    EXPECT_FALSE(err.isEmpty());
}

// ---------------------------------------------------------------------------------------------
// Text layout. The builder's font is Courier New (a monospaced face), so widths are whole
// multiples of one character's advance.

namespace {

using Item = TPagePicture::Item;

// A document on an A4 PDF printer at 600 dpi without unprintable margins.
struct Doc {
    PrinterScope ps;
    std::unique_ptr<Host> h;
    TPages* p = nullptr;
    // The Host is made in the body, after the PDF printer is set. A plain Host member could not
    // wait for that, because members are built before the body runs. Members are destroyed in
    // reverse order, so h goes before ps puts the system printers back.
    Doc()
    {
        ps.pdf("text.pdf");
        h = std::make_unique<Host>();
        p = h->p;
        p->BeginDoc();
    }
    std::vector<Item> texts(int page) const
    {
        // Lines, images and polygons are skipped, and the text items are kept in drawing order.
        std::vector<Item> r;
        for (const Item& it : p->PagePicture(page).Items())
            if (it.kind == TPagePicture::ikText)
                r.push_back(it);
        return r;
    }
    // The first text item that equals t on a page (nullptr when there is none).
    const Item* find(int page, const QString& t) const
    {
        for (const Item& it : p->PagePicture(page).Items())
            if (it.kind == TPagePicture::ikText && it.text == t)
                return &it;
        return nullptr;
    }
    int count(int page, const QString& t) const
    {
        // The count of text items on the page whose text equals t exactly.
        int n = 0;
        for (const Item& it : texts(page))
            n += it.text == t;
        return n;
    }
    int charW() const { return p->Canvas()->TextWidth(QStringLiteral("x")); }
    // The margins are in millimetres. right() is the x of the right margin measured from the
    // paper's left edge.
    int left() const { return p->MmToPxX(p->PageMargins().Left); }
    int right() const { return p->PhysicalSizePx().width() - p->MmToPxX(p->PageMargins().Right); }
    int top() const { return p->MmToPxY(p->PageMargins().Top); }
};

// Right edge of a text item (exclusive).
int rightEdge(const Item& it) { return it.dest.left() + it.dest.width(); }

} // namespace

TEST(PageText, ErrorsCarryTheirMessages)
{
    Doc d;
    struct Case {
        const char* what;
        std::function<void(TPages&)> act;
        const char* msg;
    } cases[] = {
        {"new page in a group",
         [](TPages& p) {
             p.BeginGroup();
             p.NewPage();
         },
         "Cannot call NewPage within a group block."},
        {"second group",
         [](TPages& p) {
             p.BeginGroup();
             p.BeginGroup();
         },
         "Group already started!"},
        {"overlapping columns",
         [](TPages& p) {
             p.AddColumn(10, 60, caLeft);
             // Left 59 lies inside the first column's 10..60, so they overlap.
             p.AddColumn(59, 80, caRight);
         },
         "Columns overlap!"},
        {"column -1",
         [](TPages& p) {
             p.AddColumn(10, 60, caLeft);
             p.GetColumnInfo(-1);
         },
         "GetColumnInfo: index out of range"},
        {"column past the end",
         [](TPages& p) {
             p.AddColumn(10, 60, caLeft);
             p.GetColumnInfo(1);
         },
         "GetColumnInfo: index out of range"},
        {"negative tab stop",
         [](TPages& p) {
             p.SetTabStops({10, -5});
         },
         "Tabs stops must be greater than 0."},
        {"zero tab stop inside",
         [](TPages& p) {
             p.SetTabStops({10, 0, 30});
         },
         "Tabs stops must be greater than 0."},
        {"one negative tab stop", [](TPages& p) { p.SetTabStops({-10}); }, "Tabs stops must be greater than 0."},
        {"descending tab stops",
         [](TPages& p) {
             // Equal stops are refused like descending ones, with the same message.
             p.SetTabStops({30, 20});
         },
         "Tabs stops must be in ascending order"},
        {"equal tab stops",
         [](TPages& p) {
             p.SetTabStops({20, 20});
         },
         "Tabs stops must be in ascending order"},
    };
    for (const Case& c : cases) {
        // Every case starts a fresh document, so an open group or columns from the previous case
        // cannot raise its error early.
        d.p->BeginDoc();
        try {
            c.act(*d.p);
            ADD_FAILURE() << c.what << ": no error";
        } catch (const EPrinter& e) {
            EXPECT_EQ(e.message(), c.msg) << c.what;
        }
    }
    // a column may start where the previous one ends
    d.p->BeginDoc();
    // An edge shared by two columns does not count as an overlap.
    d.p->AddColumn(10, 60, caLeft);
    EXPECT_NO_THROW(d.p->AddColumn(60, 80, caCurrency));
    EXPECT_EQ(d.p->ColumnCount(), 2);
    const TColRec c = d.p->GetColumnInfo(1);
    EXPECT_EQ(std::make_tuple(c.ColLeft, c.ColRight, c.ColAlign), std::make_tuple(60, 80, caCurrency));
}

TEST(PageText, TabStops)
{
    Doc d;
    std::vector<int> many;
    // The list is 25 stops, 7 mm apart, of which only the first 20 are kept.
    for (int i = 1; i <= 25; ++i)
        many.push_back(7 * i);
    struct Case {
        const char* what;
        std::vector<int> set;
        std::vector<int> expectMm; // the first stops
        size_t count;
    } cases[] = {
        {"none", {}, {20, 40, 60}, 20},
        {"one value", {15}, {15, 30, 45}, 20},
        {"trailing zeros", {10, 25, 0, 0}, {10, 25}, 2},
        {"zero alone", {0}, {20, 40, 60}, 20},
        {"more than 20", many, {7, 14, 21}, 20},
    };
    // An empty list or a single 0 gives 20 stops every 20 mm. One value repeats at its multiples.
    // The first 0 ends a list, so {10, 25, 0, 0} gives two stops.
    for (const Case& c : cases) {
        d.p->SetTabStops(c.set);
        const std::vector<int> px = d.p->TabStopsPx();
        ASSERT_EQ(px.size(), c.count) << c.what;
        for (size_t i = 0; i < c.expectMm.size(); ++i)
            EXPECT_EQ(px[i], d.p->MmToPxX(c.expectMm[i])) << c.what << " stop " << i;
    }
    // a refused list leaves the stops as they were
    d.p->SetTabStops({15});
    // The refused list leaves the stops at multiples of 15, so the second stop is still 30 mm.
    EXPECT_THROW(d.p->SetTabStops({30, 20}), EPrinter);
    EXPECT_EQ(d.p->TabStopsPx()[1], d.p->MmToPxX(30));

    // the text after a TAB goes on at the next stop beyond it, counted from the left margin
    d.p->SetTabStops({});
    // "cd" starts at the first stop, 20 mm right of the left margin.
    d.p->DrawText("ab\tcd");
    const QString longText(40, QLatin1Char('w')); // 40 characters: past the first stops
    d.p->DrawText(longText + "\tX");
    // no stop before the right edge: the rest goes on the next line
    d.p->SetTabStops({195});
    // The left margin is 10 mm, so stop 195 falls at 205 mm from the paper edge, past the right
    // margin at 200 mm. "b" therefore starts the next line at the left margin.
    d.p->DrawText("a\tb");
    const Item* cd = d.find(0, "cd");
    const Item* x = d.find(0, "X");
    const Item* a = d.find(0, "a");
    const Item* b = d.find(0, "b");
    ASSERT_TRUE(cd && x && a && b);
    EXPECT_EQ(cd->dest.left(), d.left() + d.p->MmToPxX(20));
    const int afterLong = d.left() + d.p->Canvas()->TextWidth(longText);
    // This finds the first 20 mm stop strictly beyond the end of the 40 characters. A stop exactly
    // at the end would not count.
    int expected = 0;
    for (int mm = 20; expected == 0; mm += 20)
        if (d.left() + d.p->MmToPxX(mm) > afterLong)
            expected = d.left() + d.p->MmToPxX(mm);
    EXPECT_EQ(x->dest.left(), expected);
    EXPECT_EQ(b->dest.left(), d.left());
    EXPECT_EQ(b->dest.top(), a->dest.top() + d.p->LineHeightPx());
}

TEST(PageText, TrimLineBreaksAfterTheLastBlankThatFits)
{
    // A canvas with the builder's monospaced face, so every width below is a whole number of
    // characters.
    TPageCanvas c(nullptr, 600);
    c.Font.SetName("Courier New");
    c.Font.SetSize(12);
    const auto chars = [&](int n) { return c.TextWidth(QString(n, QLatin1Char('x'))); };
    struct Case {
        const char* text;
        int width; // characters
        const char* first;
        const char* rest;
    } cases[] = {
        {"hello world", 20, "hello world", ""},
        {"hello world", 8, "hello", "world"},
        {"hello world", 5, "hello", "world"},          // the blank just beyond the edge
        {"hello world foo", 13, "hello world", "foo"}, // not after "hello"
        {"abcdefghij", 4, "abcd", "efghij"},           // no blank: after the last character that fits
        {"a    b", 3, "a", "b"},                       // blanks around the break removed
        {"hello", 0, "", "hello"},
    };
    // "hello world" at 5 characters breaks at the blank just past the edge. "abcdefghij" at 4 has
    // no blank and breaks after the 4th character. A width of 0 puts the whole text into rest.
    for (const Case& k : cases) {
        QString first, rest;
        TrimLine(c, k.text, chars(k.width), first, rest);
        EXPECT_EQ(first, k.first) << k.text << " / " << k.width;
        EXPECT_EQ(rest, k.rest) << k.text << " / " << k.width;
    }

    // a paragraph wraps greedily: each line is as long as the width allows, broken at blanks
    Doc d;
    const QString para = "The probe was moved along the reference block in steps of one millimetre while the "
                         "echoes of the back wall were recorded and averaged over sixteen shots each";
    // The paper is 210 mm wide with margins of 20 and 120 mm, leaving a 70 mm text width.
    d.p->SetPageMargins(Rect(20, 10, 120, 10)); // 70 mm wide
    d.p->DrawText(para);
    const std::vector<Item> lines = d.texts(0);
    ASSERT_GE(lines.size(), 3u);
    QStringList words;
    for (size_t i = 0; i < lines.size(); ++i) {
        const Item& l = lines[i];
        EXPECT_EQ(l.dest.left(), d.left());
        EXPECT_LE(rightEdge(l), d.right()) << l.text.toStdString();
        EXPECT_FALSE(l.text.startsWith(' ') || l.text.endsWith(' ')) << l.text.toStdString();
        if (i + 1 < lines.size()) {
            EXPECT_EQ(lines[i + 1].dest.top(), l.dest.top() + d.p->LineHeightPx());
            const QString next = lines[i + 1].text.section(' ', 0, 0);
            // This is the greedy check: adding the next line's first word, with a blank, would run
            // past the right margin.
            EXPECT_GT(d.left() + d.p->Canvas()->TextWidth(l.text + " " + next), d.right())
                << "the next word would have fit after: " << l.text.toStdString();
        }
        words << l.text;
    }
    // Joined with single blanks, the lines give back the paragraph, so no word is lost, split or
    // doubled.
    EXPECT_EQ(words.join(' '), para);
}

TEST(PageText, AlignmentIndentAndSpacing)
{
    Doc d;
    const QString para = "alpha beta gamma delta epsilon zeta eta theta iota kappa lambda my ny xi omikron pi "
                         "rho sigma tau ypsilon phi chi psi omega";
    d.p->SetPageMargins(Rect(20, 10, 120, 10));
    // justified: every line but the last ends at the right margin; the last stays left-aligned
    d.p->SetTextAlign(tlaJustify);
    d.p->DrawText(para);
    std::vector<Item> items = d.texts(0);
    ASSERT_FALSE(items.empty());
    // A std::map keyed by the top edge sorts the rows from top to bottom. Under justify each word
    // of a row is its own item.
    std::map<int, std::vector<Item>> rows;
    for (const Item& it : items)
        rows[it.dest.top()].push_back(it);
    ASSERT_GE(rows.size(), 3u);
    int row = 0;
    for (const auto& [y, ws] : rows) {
        EXPECT_EQ(ws.front().dest.left(), d.left());
        // One pixel of tolerance allows for rounding when the extra space is spread between words.
        if (++row < int(rows.size()))
            EXPECT_NEAR(rightEdge(ws.back()), d.right(), 1) << "row " << row;
        else
            EXPECT_EQ(ws.size(), 1u) << "the last row is printed as it is";
    }

    // hanging indent: negative indents the first line, positive the following ones
    for (int hang : {-5, 5}) {
        d.p->BeginDoc();
        d.p->SetPageMargins(Rect(20, 10, 120, 10));
        // -5 indents the first line by 5 mm and 5 indents the lines after it. Either way the
        // indent is 5 mm.
        d.p->SetHangIndent(hang);
        d.p->DrawText(para);
        items = d.texts(0);
        ASSERT_GE(items.size(), 2u);
        const int indent = d.p->MmToPxX(5);
        EXPECT_EQ(items[0].dest.left(), d.left() + (hang < 0 ? indent : 0)) << hang;
        EXPECT_EQ(items[1].dest.left(), d.left() + (hang > 0 ? indent : 0)) << hang;
        EXPECT_LE(rightEdge(items[1]), d.right());
    }

    // right and centred lines
    d.p->BeginDoc();
    d.p->SetTextAlign(tlaRight);
    // A TAB in right-aligned text becomes four blanks, so the item is "right    side" ending at
    // the right margin.
    d.p->DrawText("right\tside");
    d.p->SetTextAlign(tlaCenter);
    d.p->DrawText("middle");
    const Item* r = d.find(0, "right    side"); // TABs become four blanks
    const Item* m = d.find(0, "middle");
    ASSERT_TRUE(r && m);
    EXPECT_EQ(rightEdge(*r), d.right());
    EXPECT_NEAR(m->dest.left() + m->dest.width() / 2.0, (d.left() + d.right()) / 2.0, 1);

    // line spacing
    d.p->BeginDoc();
    // Single spacing is the reference step. Below, 1.5 is rounded and double is twice single.
    const int single = d.p->LineHeightPx();
    struct Case {
        TLineSpacing ls;
        int step;
    } cases[] = {{lsSingle, single}, {lsOneAndHalf, int(qRound(single * 1.5))}, {lsDouble, 2 * single}};
    for (const Case& c : cases) {
        d.p->SetLineSpacing(c.ls);
        const int y0 = d.p->CurrentYPosPx();
        // Two lines advance the position by two steps. LineHeight gives that step in millimetres.
        d.p->DrawText("one\ntwo");
        EXPECT_EQ(d.p->CurrentYPosPx() - y0, 2 * c.step) << c.ls;
        EXPECT_EQ(d.p->LineHeight(), d.p->PxToMmY(c.step));
    }
}

TEST(PageText, DrawTextAtPlacesWithoutAdvancing)
{
    Doc d;
    d.p->NewLines(3);
    const int y = d.p->CurrentYPosPx();
    const int x = d.p->MmToPxX(100);
    // x is 100 mm. Left text starts at x, right text ends on the pixel before it, and centred text
    // is centred on x - 1.
    d.p->DrawTextAt("left", 100);
    d.p->SetTextAlign(tlaRight);
    d.p->DrawTextAt("right", 100);
    d.p->SetTextAlign(tlaCenter);
    // Only the first <<PageNumber>> is replaced, matched in any case. The second is printed
    // literally.
    d.p->DrawTextAt("page <<PageNumber>> of <<pagenumber>>", 100);
    EXPECT_EQ(d.p->CurrentYPosPx(), y);
    const Item* l = d.find(0, "left");
    const Item* r = d.find(0, "right");
    const Item* c = d.find(0, "page 1 of <<pagenumber>>"); // any case, first occurrence
    ASSERT_TRUE(l && r && c);
    EXPECT_EQ(l->dest.left(), x);
    EXPECT_EQ(rightEdge(*r), x - 1);
    EXPECT_NEAR(c->dest.left() + c->dest.width() / 2.0, x - 1, 1);
    for (const Item* it : {l, r, c})
        EXPECT_EQ(it->dest.top(), y);

    // turned text keeps its angle; an arrow's head sits at its tip
    d.p->DrawAngledTextAt("up", 30, 90);
    const Item* up = d.find(0, "up");
    ASSERT_TRUE(up);
    EXPECT_EQ(up->angle, 900);
    EXPECT_EQ(up->dest.topLeft(), QPoint(d.p->MmToPxX(30), y));
    // The arrow runs from (20, 100) to (60, 100) mm with a 5 mm head. The line and then the head
    // polygon are the last two items. The head's other points lie 5 mm back from the tip, one 5 mm
    // above and one 5 mm below.
    d.p->DrawArrow(QPoint(20, 100), QPoint(60, 100), 5, true);
    const auto& items = d.p->PagePicture(0).Items();
    ASSERT_GE(items.size(), 2u);
    const Item& line = items[items.size() - 2];
    const Item& head = items.back();
    ASSERT_EQ(line.kind, TPagePicture::ikLine);
    ASSERT_EQ(head.kind, TPagePicture::ikPolygon);
    const QPoint tip(d.p->MmToPxX(60), d.p->MmToPxY(100));
    const int hs = d.p->MmToPxX(5);
    EXPECT_EQ(line.points[0], QPoint(d.p->MmToPxX(20), d.p->MmToPxY(100)));
    EXPECT_EQ(line.points[1], tip);
    EXPECT_EQ(head.points, QPolygon({tip, QPoint(tip.x() - hs, tip.y() + hs), QPoint(tip.x() - hs, tip.y() - hs)}));
    EXPECT_EQ(head.brush.color(), head.pen.color()); // solid: filled in the pen colour
}

TEST(PageText, HeadersAndFootersOnEveryPage)
{
    Doc d;
    int headers = 0, footers = 0;
    std::vector<int> newPages;
    d.p->OnStartPageHeader = [&](qx::Component*) { ++headers; };
    d.p->OnStartPageFooter = [&](qx::Component*) { ++footers; };
    d.p->OnNewPage = [&](qx::Component*, int page) { newPages.push_back(page); };
    // The header is a line of text with a rule under it. The footer is a page number centred at
    // 105 mm followed by a left-aligned line.
    d.p->AddTextToHeader("Quarterly figures");
    d.p->AddLineToHeader();
    d.p->SetTextAlign(tlaCenter);
    d.p->AddTextToFooterAt("Page <<pagenumber>>", 105);
    d.p->SetTextAlign(tlaLeft);
    d.p->AddTextToFooter("Quarvix");
    // 150 lines at 12 points run over at least three A4 pages.
    const int lines = 150;
    for (int i = 0; i < lines; ++i)
        d.p->DrawText(QStringLiteral("line %1").arg(i));
    d.p->EndDoc();

    const int pages = d.p->PageCount();
    ASSERT_GE(pages, 3);
    EXPECT_EQ(headers, pages);
    EXPECT_EQ(footers, pages);
    std::vector<int> expectPages;
    // OnNewPage is not fired for the first page, so the pages reported are 2 to the last.
    for (int i = 2; i <= pages; ++i)
        expectPages.push_back(i);
    EXPECT_EQ(newPages, expectPages);
    int next = 0;
    for (int page = 0; page < pages; ++page) {
        const Item* hdr = d.find(page, "Quarterly figures");
        const Item* num = d.find(page, QStringLiteral("Page %1").arg(page + 1));
        const Item* name = d.find(page, "Quarvix");
        ASSERT_TRUE(hdr && num && name) << "page " << page + 1;
        EXPECT_EQ(hdr->dest.top(), d.top());
        // the page number is centred about 105 mm and shares the footer's line with the text
        // after it, which ends at the bottom margin
        EXPECT_NEAR(num->dest.left() + num->dest.width() / 2.0, d.p->MmToPxX(105) - 1, 1);
        EXPECT_EQ(name->dest.top(), num->dest.top());
        EXPECT_EQ(name->dest.left(), d.left());
        // The footer's last line ends at the bottom margin. Here it equals the top margin, so
        // top() is used.
        EXPECT_EQ(name->dest.top() + d.p->LineHeightPx(), d.p->PhysicalSizePx().height() - d.top());
        for (const Item& it : d.texts(page)) {
            if (!it.text.startsWith("line "))
                continue;
            // The body lines appear in order across the pages, with none lost or repeated.
            EXPECT_EQ(it.text, QStringLiteral("line %1").arg(next)) << "page " << page + 1;
            ++next;
            EXPECT_GT(it.dest.top(), hdr->dest.top());
            // Every body line ends above the footer's first line.
            EXPECT_LE(it.dest.top() + d.p->LineHeightPx(), num->dest.top()) << it.text.toStdString();
        }
    }
    EXPECT_EQ(next, lines);
}

TEST(PageText, GroupThatDoesNotFitStartsANewPage)
{
    Doc d;
    // The page is filled until fewer than 4 lines remain, so the 6-line group cannot fit.
    while (d.p->HasSpaceForLines(4))
        d.p->DrawText("filler");
    d.p->BeginGroup();
    EXPECT_TRUE(d.p->InGroup());
    for (int i = 0; i < 6; ++i)
        d.p->DrawText(QStringLiteral("group %1").arg(i));
    d.p->EndGroup();
    d.p->DrawText("after");
    // a group that fits stays where it began
    d.p->BeginGroup();
    d.p->DrawText("kept 0");
    d.p->DrawText("kept 1");
    d.p->EndGroup();
    d.p->DrawText("end");
    ASSERT_EQ(d.p->PageCount(), 2);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(d.find(0, QStringLiteral("group %1").arg(i)), nullptr) << i;
    const int lh = d.p->LineHeightPx();
    const char* order[] = {"group 0", "group 1", "group 2", "group 3", "group 4",
                           "group 5", "after",   "kept 0",  "kept 1",  "end"};
    // On the second page the group starts at the top margin, and everything after it follows line
    // by line.
    int y = d.top();
    for (const char* t : order) {
        const Item* it = d.find(1, t);
        ASSERT_TRUE(it) << t;
        EXPECT_EQ(it->dest.top(), y) << t;
        y += lh;
    }

    // without room for two lines a group starts a new page and is not opened
    while (d.p->HasSpaceForLines(2))
        d.p->DrawText("filler");
    d.p->BeginGroup();
    EXPECT_FALSE(d.p->InGroup());
    EXPECT_EQ(d.p->PageCount(), 3);
    EXPECT_EQ(d.p->CurrentYPosPx(), d.top());
    // a group left open at the end keeps its lines
    d.p->BeginGroup();
    d.p->DrawText("open at the end");
    // EndDoc keeps the lines of a group that was never closed.
    d.p->EndDoc();
    EXPECT_TRUE(d.find(2, "open at the end"));
}

TEST(PageText, ColumnsAndCurrencies)
{
    Doc d;
    // Negative amounts in currency columns are printed in parentheses until this is switched off
    // below.
    d.p->SetNegsToParenthesesInCurrCols(true);
    d.p->AddColumn(10, 60, caLeft);
    d.p->AddColumn(70, 100, caRight);
    d.p->AddColumn(110, 150, caCurrency);
    d.p->DrawTextAcrossCols({"Probe with a very long name that runs on", "12", "-1,234.50"});
    d.p->DrawTextAcrossCols({"B", "7", "99.00"});
    d.p->DrawLinesInCurrencyCols();
    d.p->SetNegsToParenthesesInCurrCols(false);
    // With the setting off, "-5.00" is printed as given. The empty middle cell draws nothing, and
    // ")" appears only once on the page.
    d.p->DrawTextAcrossCols({"C", "", "-5.00"});
    const int cur = d.p->MmToPxX(150);
    // "-1,234.50" is split into "(1,234.50", which ends on the pixel before the column's right
    // edge, and ")", which starts at the edge. Its digits line up with "99.00".
    const Item* neg = d.find(0, "(1,234.50");
    const Item* close = d.find(0, ")");
    const Item* pos = d.find(0, "99.00");
    const Item* plain = d.find(0, "-5.00");
    const Item* twelve = d.find(0, "12");
    const Item* name = d.find(0, "Probe with a very long name that runs on");
    ASSERT_TRUE(neg && close && pos && plain && twelve && name);
    // the figures of negative and positive amounts end at the same place
    EXPECT_EQ(rightEdge(*neg), cur - 1);
    EXPECT_EQ(rightEdge(*pos), cur - 1);
    EXPECT_EQ(close->dest.left(), cur);
    EXPECT_EQ(close->dest.top(), neg->dest.top());
    EXPECT_EQ(rightEdge(*plain), cur - 1);
    EXPECT_EQ(d.count(0, ")"), 1);
    EXPECT_EQ(rightEdge(*twelve), d.p->MmToPxX(100) - 1);
    // a left column is cut off at the next column
    EXPECT_EQ(name->dest.left(), d.p->MmToPxX(10));
    EXPECT_GT(rightEdge(*name), d.p->MmToPxX(70));
    EXPECT_EQ(name->clip.left() + name->clip.width(), d.p->MmToPxX(70));
    // the rule under the currency column
    bool rule = false;
    // DrawLinesInCurrencyCols draws a rule spanning the currency column from 110 to 150 mm.
    for (const Item& it : d.p->PagePicture(0).Items())
        if (it.kind == TPagePicture::ikLine && it.points[0].x() == d.p->MmToPxX(110) && it.points[1].x() == cur)
            rule = true;
    EXPECT_TRUE(rule);
}

TEST(PageText, ColumnHeadersRepeatOnEachPage)
{
    Doc d;
    d.p->AddColumn(10, 60, caLeft);
    d.p->AddColumn(70, 120, caCurrency);
    d.p->AddColumnHeaders({"Name", "Amount"});
    int starts = 0;
    // The handler is set after AddColumnHeaders. Its count equals the page count, so the first
    // page's headers fire it too.
    d.p->OnStartColumnHeader = [&](qx::Component*) { ++starts; };
    const int rows = 120;
    for (int i = 0; i < rows; ++i)
        d.p->DrawTextAcrossCols({QStringLiteral("row %1").arg(i), QStringLiteral("%1.00").arg(i)});
    d.p->EndDoc();
    ASSERT_GE(d.p->PageCount(), 2);
    EXPECT_EQ(starts, d.p->PageCount());
    int seen = 0;
    // Each page has one "Name" and one "Amount" at the top margin, and the rows below them run on
    // in order.
    for (int page = 0; page < d.p->PageCount(); ++page) {
        const Item* hdr = d.find(page, "Name");
        ASSERT_TRUE(hdr) << page;
        EXPECT_EQ(d.count(page, "Amount"), 1);
        EXPECT_EQ(hdr->dest.top(), d.top());
        for (const Item& it : d.texts(page))
            if (it.text.startsWith("row ")) {
                EXPECT_GT(it.dest.top(), hdr->dest.top());
                EXPECT_EQ(it.text, QStringLiteral("row %1").arg(seen));
                ++seen;
            }
    }
    EXPECT_EQ(seen, rows);
}

TEST(PageText, SpellCheckListsUnknownWordsWithTheirPage)
{
    PrinterScope ps;
    ps.pdf("spell.pdf");
    Host h;
    // The stale entry shows that BeginDoc empties the output list.
    std::vector<TSpellCheckWord> out{{"stale", 9}};
    const QStringList dict{"the", "probe", "is", "ready", "Page"};
    h.p->SpellCheckOutput = &out;
    h.p->SpellCheckDictionary = &dict;
    h.p->BeginDoc(); // empties the output
    // "3rd-rate" gives no entry, a trailing hyphen is stripped from "probes-", and "isn't" is kept
    // whole. Punctuation such as the comma and question mark is not part of a word.
    h.p->DrawText("The probe is redy, isn't it? 3rd-rate probes-");
    h.p->NewPage();
    h.p->DrawTextAt("page READY", 20);
    h.p->DrawText("Page <<pagenumber>>"); // checked as "Page 2"
    h.p->EndDoc();
    std::vector<std::pair<QString, int>> got;
    for (const auto& w : out)
        got.emplace_back(w.Word, w.Page);
    // "The", "READY" and "page" are accepted, so case does not matter in the lookup. "Page 2" on
    // page 2 adds nothing either.
    const std::vector<std::pair<QString, int>> expected{{"redy", 1}, {"isn't", 1}, {"it", 1}, {"probes", 1}};
    EXPECT_EQ(got, expected);
}

TEST(PageText, TextHelpers)
{
    struct Case {
        const char* in;
        const char* rtrim;
        const char* parens;
    } cases[] = {
        {"-12.50", "-12.50", "(12.50)"},
        {"12.50 \t ", "12.50", "12.50 \t "},
        {"", "", ""},
        {"-", "-", "()"},
        {" a", " a", " a"},
    };
    // RTrim drops trailing blanks and tabs and keeps leading ones. ConvertNegsToParentheses wraps
    // what follows a leading minus in parentheses, so "-" alone gives "()", and other text is left
    // unchanged.
    for (const Case& c : cases) {
        EXPECT_EQ(RTrim(c.in), c.rtrim) << c.in;
        EXPECT_EQ(ConvertNegsToParentheses(c.in), c.parens) << c.in;
    }
}

TEST(PageText, MarginsAndPosition)
{
    Doc d;
    // Nothing has been drawn yet, so the position moves to the new top margin of 30 mm.
    d.p->SetPageMargins(Rect(25, 30, 15, 20)); // before the header: the position follows
    EXPECT_EQ(d.p->CurrentYPos(), 30);
    EXPECT_EQ(d.p->PageMargins(), Rect(25, 30, 15, 20));
    d.p->DrawText("x");
    EXPECT_EQ(d.find(0, "x")->dest.topLeft(), QPoint(d.p->MmToPxX(25), d.p->MmToPxY(30)));
    // Once a line is drawn, changing the margins leaves the current position where it is.
    d.p->SetPageMargins(Rect(25, 50, 15, 20)); // after it: the position stays
    EXPECT_NE(d.p->CurrentYPos(), 50);
    d.p->SetCurrentYPos(100);
    EXPECT_EQ(d.p->CurrentYPos(), 100);
    EXPECT_EQ(d.p->PageCount(), 1);
    // 400 mm is past the 297 mm page. A new page starts with the position at its top margin, now
    // 50 mm.
    d.p->SetCurrentYPos(400); // beyond the page
    EXPECT_EQ(d.p->PageCount(), 2);
    EXPECT_EQ(d.p->CurrentYPos(), 50);
    // the canvas carries the builder's font at the printer's resolution
    EXPECT_EQ(d.p->Canvas()->qfont().pixelSize(), 100); // 12 points at 600 dpi
    d.p->Font().SetSize(24);
    EXPECT_EQ(d.p->Canvas()->qfont().pixelSize(), 200);
}

TEST(PageText, GroupOfRowsMovesWithItsColumnHeaders)
{
    for (bool headersInGroup : {false, true}) {
        SCOPED_TRACE(headersInGroup ? "headers printed inside the group" : "headers printed before the group");
        Doc d;
        d.p->AddColumn(10, 60, caLeft);
        d.p->AddColumn(70, 120, caRight);
        // In the first variant the headers exist before the filler, so page 0 shows them. In the
        // second they are added after the filler, and page 0 has none.
        if (!headersInGroup)
            d.p->AddColumnHeaders({"Name", "Count"});
        // The page is filled until fewer than 5 lines remain, so the 6 rows of the group cannot
        // fit.
        while (d.p->HasSpaceForLines(5))
            headersInGroup ? d.p->DrawText("filler") : d.p->DrawTextAcrossCols({"filler", "0"});
        if (headersInGroup)
            d.p->AddColumnHeaders({"Name", "Count"});
        d.p->BeginGroup();
        for (int i = 0; i < 6; ++i)
            d.p->DrawTextAcrossCols({QStringLiteral("kept %1").arg(i), QString::number(i)});
        d.p->EndGroup();
        d.p->EndDoc();
        // In both variants the group moves to a second page together with its headers.
        ASSERT_EQ(d.p->PageCount(), 2);
        EXPECT_EQ(d.count(0, "Name"), headersInGroup ? 0 : 1);
        EXPECT_EQ(d.count(1, "Name"), 1);
        const Item* hdr = d.find(1, "Name");
        ASSERT_TRUE(hdr);
        EXPECT_EQ(hdr->dest.top(), d.top());
        for (int i = 0; i < 6; ++i) {
            const Item* row = d.find(1, QStringLiteral("kept %1").arg(i));
            ASSERT_TRUE(row) << i;
            // Row i sits i + 1 lines below the top margin, under the header line.
            EXPECT_EQ(row->dest.top(), d.top() + (i + 1) * d.p->LineHeightPx()) << i;
        }
    }
}
