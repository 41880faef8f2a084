// Page builder: zoom rules, page clamping, paper names, bitmap placement, printing page
// ranges to a PDF file; the JPEG writer.
#include "k_pages.h"
#include "vq_jpeg.h"

#include <QFile>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QWidget>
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

// The program's printer is whatever the test sets; afterwards the system's again.
struct PrinterScope {
    QTemporaryDir dir;
    ~PrinterScope()
    {
        Printer().UseSystemPrinters();
        Printer().SetOrientation(poPortrait);
    }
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
        p = new TPages(nullptr, &w);
        p->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        p->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        w.resize(client);
        p->SetBounds(0, 0, client.width(), client.height());
        w.show();
    }
    ~Host() { p->Free(); }
};

bool systemPrinter()
{
    Printer().UseSystemPrinters();
    return PrinterDriverExists();
}

} // namespace

TEST(Pages, WithoutPrinterWorksOnA4AtScreenResolution)
{
    if (systemPrinter())
        GTEST_SKIP() << "a system printer is installed";
    ASSERT_EQ(ScreenPixelsPerInch(), 96);
    Host h;
    EXPECT_FALSE(h.p->HasPrinterInstalled());
    h.p->BeginDoc();
    EXPECT_EQ(h.p->PhysicalSizePx(), QSize(794, 1123));
    EXPECT_EQ(h.p->PaperSize(), QSize(210, 297));
    EXPECT_EQ(h.p->PhysicalOffsetPx(), QPoint(23, 23)); // 6 mm
    EXPECT_EQ(h.p->rand, QPoint(0, 0));
    EXPECT_EQ(h.p->PageMargins(), Rect(10, 10, 10, 10));
    h.p->SetOrientation(poLandscape);
    h.p->BeginDoc();
    EXPECT_EQ(h.p->PaperSize(), QSize(297, 210));
    EXPECT_EQ(CurrentPrinterName(), QString());
    EXPECT_EQ(CurrentPrinterPaperSize(), "Custom (0 x 0mm)");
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
    h.p->SetForceScreenResolution(true); // A4 at the screen's resolution: 794 x 1123 at 96 dpi
    ASSERT_EQ(ScreenPixelsPerInch(), 96);
    h.p->BeginDoc();
    h.p->EndDoc();
    ASSERT_EQ(h.p->PhysicalSizePx(), QSize(794, 1123));

    std::vector<std::pair<int, TZoomStatus>> events;
    h.p->OnZoomChanged = [&](qx::Component*, int z, TZoomStatus s) { events.emplace_back(z, s); };

    h.p->SetZoom(50);
    EXPECT_EQ(h.p->Zoom(), 50);
    for (int bad : {5, 9, 201, 250, 0, -3}) {
        h.p->SetZoom(bad);
        EXPECT_EQ(h.p->Zoom(), 50) << bad;
        EXPECT_EQ(h.p->ZoomStatus(), zsPercent) << bad;
    }
    EXPECT_EQ(events.size(), 1u);

    h.p->SetZoom(-2); // whole page: height-limited, (600 - 20) * 100 / 1123
    EXPECT_EQ(h.p->Zoom(), 51);
    EXPECT_EQ(h.p->ZoomStatus(), zsFit);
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
    } steps[] = {{85, true, 100}, {75, true, 80}, {100, true, 110}, {195, true, 200},
                 {85, false, 80}, {75, false, 60}, {25, false, 20}};
    for (const Step& s : steps) {
        h.p->SetZoom(s.from);
        h.p->ZoomTimerInternal(10, 10, s.in);
        EXPECT_EQ(h.p->Zoom(), s.to) << s.from << (s.in ? " in" : " out");
    }
    // zooming at a point scrolls the point's place on the page into view: its share of the
    // page width (height) becomes the share of the scroll range
    for (QPoint pt : {QPoint(0, 0), QPoint(819, 599)}) {
        h.p->SetZoom(150);
        h.p->horizontalScrollBar()->setValue(0);
        h.p->verticalScrollBar()->setValue(0);
        h.p->ZoomTimerInternal(pt.x(), pt.y(), true);
        ASSERT_EQ(h.p->Zoom(), 160);
        const QSize box = h.p->PreviewSurface()->size(); // wider and higher than the client: left and top 0
        const int hPct = std::clamp((pt.x() - 10) * 100 / (box.width() - 20), 0, 100);
        const int vPct = std::clamp((pt.y() - 10) * 100 / (box.height() - 20), 0, 100);
        EXPECT_GT(h.p->verticalScrollBar()->maximum(), 0);
        EXPECT_EQ(h.p->horizontalScrollBar()->value(), hPct * h.p->horizontalScrollBar()->maximum() / 100);
        EXPECT_EQ(h.p->verticalScrollBar()->value(), vPct * h.p->verticalScrollBar()->maximum() / 100);
    }

    // at the ends the held button's timer stops and the zoom stays
    h.p->SetZoom(190);
    h.p->PreviewMouseDown(qx::mbLeft, 10, 10);
    EXPECT_EQ(h.p->Zoom(), 200);
    EXPECT_TRUE(h.p->ZoomTimerRunning());
    h.p->ZoomTimerInternal(10, 10, true); // the next tick
    EXPECT_EQ(h.p->Zoom(), 200);
    EXPECT_FALSE(h.p->ZoomTimerRunning());
    h.p->SetZoom(30);
    h.p->PreviewMouseDown(qx::mbRight, 10, 10);
    EXPECT_EQ(h.p->Zoom(), 20);
    EXPECT_TRUE(h.p->ZoomTimerRunning());
    h.p->PreviewMouseUp();
    EXPECT_FALSE(h.p->ZoomTimerRunning());
}

TEST(Pages, PageClampingAndEmptyPages)
{
    Host h;
    int changed = 0;
    h.p->OnPreviewPageChanged = [&](qx::Component*) { ++changed; };

    h.p->BeginDoc();
    h.p->EndDoc(); // right after BeginDoc: the single empty page stays
    EXPECT_EQ(h.p->PageCount(), 1);
    EXPECT_EQ(h.p->Page(), 1);
    EXPECT_EQ(changed, 1);

    h.p->BeginDoc();
    for (int i = 0; i < 3; ++i) {
        if (i)
            h.p->NewPage();
        EXPECT_EQ(h.p->DrawBMP(Rect(10, 10, 50, 50), filled(20, 20, qRgb(i * 80, 0, 0))), 1);
    }
    h.p->NewPage(); // started, nothing drawn: removed at the end
    h.p->EndDoc();
    EXPECT_EQ(h.p->PageCount(), 3);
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
    h.p->SetPage(2); // without pages nothing happens
    EXPECT_EQ(changed, 0);
}

TEST(Pages, EmptyBitmapRaises)
{
    Host h;
    h.p->BeginDoc();
    EXPECT_THROW(h.p->DrawBMP(Rect(10, 10, 50, 50), QImage()), EPrinter);
    EXPECT_THROW(h.p->DrawBMP(Rect(10, 10, 50, 50), QImage(100, 0, QImage::Format_RGB32)), EPrinter);
    EXPECT_TRUE(h.p->PagePicture(0).Items().empty());
}

TEST(Pages, PaperNames)
{
    struct Case {
        int w, h;
        const char* name;
    } cases[] = {
        {148, 210, "A5 (148 x 210mm)"},      {210, 148, "A5 (210 x 148mm)"},
        {210, 297, "A4 (210 x 297mm)"},      {297, 210, "A4 (297 x 210mm)"},
        {216, 279, "Letter (8\u00bd x 11\")"}, {279, 216, "Letter (11 x 8\u00bd\")"},
        {216, 356, "Legal (8\u00bd x 14\")"},  {356, 216, "Legal (14 x 8\u00bd\")"},
        {297, 420, "A3 (297 x 420mm)"},      {420, 297, "A3 (420 x 297mm)"},
        {100, 150, "Custom (100 x 150mm)"},  {0, 0, "Custom (0 x 0mm)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PaperSizeName(c.w, c.h), QString::fromUtf8(c.name)) << c.w << "x" << c.h;

    // an A4 printer at 600 dpi: 4961 x 7016 pixels
    PrinterScope ps;
    ps.pdf("paper.pdf");
    EXPECT_EQ(Printer().PhysicalWidth(), 4961);
    EXPECT_EQ(Printer().PhysicalHeight(), 7016);
    EXPECT_EQ(CurrentPrinterPaperSize(), "A4 (210 x 297mm)");
    Printer().SetOrientation(poLandscape);
    EXPECT_EQ(CurrentPrinterPaperSize(), "A4 (297 x 210mm)");
}

TEST(Pages, PrinterDataAndBitmapPlacement)
{
    PrinterScope ps;
    ps.pdf("data.pdf", 600, QMarginsF(5, 4, 5, 4));
    Host h;
    ASSERT_TRUE(h.p->HasPrinterInstalled());
    h.p->BeginDoc();
    EXPECT_EQ(h.p->PrinterName(), CurrentPrinterName());
    EXPECT_EQ(h.p->PrinterPxPerInch(), QPoint(600, 600));
    EXPECT_EQ(h.p->PhysicalSizePx(), QSize(4961, 7016));
    EXPECT_EQ(h.p->PaperSize(), QSize(210, 297));
    EXPECT_EQ(h.p->rand, QPoint(5, 4));
    EXPECT_EQ(h.p->DefaultLineWidth(), 6); // a quarter millimetre
    const QImage bmp = filled(800, 400, qRgb(0, 0, 255));
    h.p->DrawBMP(Rect(10, 10, 200, 105), bmp);
    h.p->EndDoc();
    const auto& items = h.p->PagePicture(0).Items();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].dest, QRect(QPoint(236, 236), QPoint(4724 - 1, 2480 - 1)));
    EXPECT_EQ(items[0].image.size(), QSize(800, 400)); // the source bitmap, not a rasterised page

    // the preview draws the page scaled down
    QImage shot(h.p->PreviewSurface()->size(), QImage::Format_RGB32);
    h.p->PreviewSurface()->render(&shot);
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
        h.p->DrawBMP(Rect(10, 10, 110, 60), filled(640 + i, 320, qRgb(0, 100 + i, 0)));
    }
    h.p->EndDoc();

    struct Case {
        int first, last, pages;
        int width; // width of the first bitmap printed
    } cases[] = {{1, 1, 1, 640}, {0, 0, 3, 640}, {2, 0, 2, 641}, {2, 9, 2, 641}, {3, 3, 1, 642}};
    for (const Case& c : cases) {
        QFile::remove(pdf);
        h.p->PrintPages(c.first, c.last);
        const QByteArray data = readAll(pdf);
        ASSERT_FALSE(data.isEmpty()) << c.first << ".." << c.last;
        EXPECT_EQ(pdfPageCount(pdf), c.pages) << c.first << ".." << c.last;
        // the bitmap goes to the printer at its own size; the printer scales it
        EXPECT_TRUE(data.contains(QStringLiteral("/Width %1").arg(c.width).toLatin1())) << c.first;
    }
}

TEST(Jpeg, WritesBaselineJpeg)
{
    QTemporaryDir dir;
    QImage img(64, 48, QImage::Format_ARGB32);
    img.fill(qRgb(200, 40, 20));
    const QString f = dir.filePath("x.jpg");
    QString err;
    ASSERT_TRUE(SaveJpeg(img, f, 90, &err)) << err.toStdString();
    const QByteArray d = readAll(f);
    ASSERT_GT(d.size(), 4);
    EXPECT_EQ(d.left(3), QByteArray("\xFF\xD8\xFF", 3));
    EXPECT_TRUE(d.contains(QByteArray("\xFF\xC0", 2)));  // baseline frame
    EXPECT_FALSE(d.contains(QByteArray("\xFF\xC2", 2))); // not progressive
    QImage back(f);
    ASSERT_EQ(back.size(), QSize(64, 48));
    EXPECT_NEAR(qRed(back.pixel(30, 20)), 200, 6);
    EXPECT_NEAR(qGreen(back.pixel(30, 20)), 40, 6);

    EXPECT_FALSE(SaveJpeg(QImage(), dir.filePath("e.jpg"), 90, &err));
    EXPECT_FALSE(err.isEmpty());
    EXPECT_FALSE(SaveJpeg(img, dir.filePath("no/such/folder/x.jpg"), 90, &err));
    EXPECT_FALSE(err.isEmpty());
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
