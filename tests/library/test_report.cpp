// A two-page report built through the page builder's text layout, printed to PDF and read back
// the way a reader sees it: the words and their places (pdftotext -bbox) and the rendered
// pages (pdftoppm), both from poppler-utils. Set QX_REPORT_DIR to keep the PDF and the PNGs.
#include "k_pages.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QWidget>
#include <gtest/gtest.h>

using namespace vq;
using qx::Rect;

namespace {

// pdftotext reports each box as its far edges, so a word's width is x1 - x0; the check on amounts
// below uses that width to step back over a closing ")".
struct Word {
    QString text;
    double x0, y0, x1, y1; // points from the page's top-left
};
using PageWords = std::vector<Word>;

// Returns an empty string on success and otherwise "failed: " with the program's stderr, so
// callers only test for emptiness. A run longer than 60 s, a crash or a nonzero exit code all
// count as failure.
QString run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return QStringLiteral("failed: ") + program + " " + QString::fromLocal8Bit(p.readAllStandardError());
    return QString();
}

// The words of every page of a PDF with their boxes.
std::vector<PageWords> pdfWords(const QString& pdf, const QString& html, QString& err)
{
    // On failure err is set and the pages found so far are returned, which may be none.
    std::vector<PageWords> pages;
    err = run(QStringLiteral("pdftotext"), {"-bbox", pdf, html});
    if (!err.isEmpty())
        return pages;
    QFile f(html);
    if (!f.open(QIODevice::ReadOnly)) {
        err = "no pdftotext output";
        return pages;
    }
    const QString text = QString::fromUtf8(f.readAll());
    // One pattern for both tags: "<page " opens a page, and a word element captures xMin, yMin,
    // xMax and yMax as groups 1 to 4 and its text as group 5. globalMatch scans in document order,
    // so each word lands on the last page opened.
    static const QRegularExpression tag(QStringLiteral("<page |<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" "
                                                       "xMax=\"([\\d.]+)\" yMax=\"([\\d.]+)\">([^<]*)</word>"));
    for (auto it = tag.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        if (m.captured(0) == QLatin1String("<page ")) {
            pages.emplace_back();
            continue;
        }
        // Words before any page tag are dropped so that pages.back() is never called on an empty
        // vector.
        if (pages.empty())
            continue;
        QString w = m.captured(5);
        // pdftotext writes words escaped for XML; they are turned back so they compare with plain
        // text, e.g. "&amp;" becomes "&".
        w.replace("&amp;", "&").replace("&lt;", "<").replace("&gt;", ">").replace("&quot;", "\"");
        pages.back().push_back({w, m.captured(1).toDouble(), m.captured(2).toDouble(), m.captured(3).toDouble(),
                                m.captured(4).toDouble()});
    }
    return pages;
}

// Returns the first exact match in the order pdftotext lists the words, or null if the page has
// none.
const Word* findWord(const PageWords& page, const QString& text)
{
    for (const Word& w : page)
        if (w.text == text)
            return &w;
    return nullptr;
}

// 72 points per inch over 25.4 mm per inch, so 10 mm is about 28.35 pt.
constexpr double kPtPerMm = 72 / 25.4;

// The stripe is rows 90 to 109 of 200, 45% to 55% of the height. Drawn 40 mm tall, it covers 18 to
// 22 mm below the picture's top, so the pixel checks at picTop + 20 expect white and at picTop + 5
// expect blue.
QImage blueBitmap()
{
    QImage img(400, 200, QImage::Format_RGB32);
    img.fill(qRgb(0, 0, 255));
    for (int y = 90; y < 110; ++y) // a white stripe across the middle
        for (int x = 0; x < 400; ++x)
            img.setPixel(x, y, qRgb(255, 255, 255));
    return img;
}

} // namespace

TEST(Report, TwoPageReportPrintsWithHeadersFootersAndRepeatedColumnHeaders)
{
    const QString pdftotext = QStandardPaths::findExecutable("pdftotext");
    const QString pdftoppm = QStandardPaths::findExecutable("pdftoppm");
    ASSERT_FALSE(pdftotext.isEmpty() || pdftoppm.isEmpty()) << "poppler-utils (pdftotext, pdftoppm) are not installed";

    QTemporaryDir dir;
    const QString pdf = dir.filePath("report.pdf");
    Printer().UsePdfPrinter(pdf, 600);
    // The destructor puts the system printers back even when an ASSERT below returns early.
    struct Restore {
        ~Restore() { Printer().UseSystemPrinters(); }
    } restore;
    QWidget host;
    host.resize(820, 600);
    TPages* p = new TPages(nullptr, &host);
    p->SetBounds(0, 0, 820, 600);

    // ---- the report ----
    p->BeginDoc();
    qx::TFont& font = p->Font();
    font.SetSize(14);
    font.SetStyle(qx::fontStyleBit(qx::fsBold));
    p->AddTextToHeader("Quarvix measurement report");
    font.SetSize(10);
    font.SetStyle(0);
    p->AddLineToHeader();
    p->SetTextAlign(tlaCenter);
    p->AddTextToFooterAt("Page <<pagenumber>>", 105); // shares the line that follows
    p->SetTextAlign(tlaLeft);
    p->AddTextToFooter("QX9 echoscope");

    p->DrawText("Echoes of the reference block, recorded with the QX9 in A-mode. The picture shows the "
                "averaged A-scan; the table lists the peak of every shot.");
    p->NewLine();
    const int picTop = p->CurrentYPos();
    // The picture spans 20 to 100 mm across and 40 mm down from the current line; the arrow below
    // runs from 140 mm to 102 mm, so its head sits just right of the picture, where the render
    // check samples 104 mm.
    const qx::TRect pic = Rect(20, picTop, 100, picTop + 40);
    ASSERT_EQ(p->DrawBMP(pic, blueBitmap()), 1);
    p->SetCurrentYPos(picTop + 18);
    p->DrawArrow(QPoint(140, picTop + 20), QPoint(102, picTop + 20), 3, true);
    p->DrawTextAt("back wall echo", 142);
    // Moves below the picture with 5 mm to spare, so the next text does not overlap it.
    p->SetCurrentYPos(picTop + 45);

    p->SetTabStops({35});
    p->BeginGroup();
    // The box is drawn from 1 mm above the first line to 1 mm below the last, around the three
    // lines of the group; the test expects the whole group on page 1.
    const int boxTop = p->CurrentYPos();
    p->DrawText("Settings");
    p->DrawText("Sampling rate\t100 MHz");
    p->DrawText("Gain\t32 dB");
    p->DrawBox(8, boxTop - 1, 202, p->CurrentYPos() + 1);
    p->EndGroup();
    p->NewLine();

    p->SetNegsToParenthesesInCurrCols(true);
    p->AddColumn(10, 40, caLeft);
    p->AddColumn(50, 90, caRight);
    // The third column's right edge at 140 mm is where every amount must end in the PDF; negative
    // amounts there appear in parentheses because of the setting above.
    p->AddColumn(100, 140, caCurrency);
    font.SetStyle(qx::fontStyleBit(qx::fsBold));
    p->AddColumnHeaders({"Shot", "Depth", "Amplitude"});
    font.SetStyle(0);
    int rows = 0;
    // rows counts every row drawn; after counts rows drawn while the report has two pages, so the
    // loop stops eight rows after the second page begins. Every third row is negative, e.g. row
    // index 2 gives -(0.125 + 0.02) = -0.145, printed "(0.145)".
    for (int after = 0; after < 8; ++rows) {
        const double amp = (rows % 3 == 2 ? -1 : 1) * (0.125 + rows * 0.01);
        p->DrawTextAcrossCols({QStringLiteral("S%1").arg(rows + 1), QString::number(12.5 + rows * 0.25, 'f', 2),
                               QString::number(amp, 'f', 3)});
        if (p->PageCount() == 2)
            ++after;
    }
    p->DrawLinesInCurrencyCols(true);
    p->EndDoc();
    ASSERT_EQ(p->PageCount(), 2);

    p->PrintPages(0, 0);
    ASSERT_TRUE(QFile::exists(pdf));

    // ---- what a reader sees ----
    QString err;
    const std::vector<PageWords> pages = pdfWords(pdf, dir.filePath("words.html"), err);
    ASSERT_TRUE(err.isEmpty()) << err.toStdString();
    ASSERT_EQ(pages.size(), 2u);
    // A4 height in points, about 841.9.
    const double pageH = 297 * kPtPerMm;
    int shots = 0;
    for (int i = 0; i < 2; ++i) {
        const PageWords& words = pages[size_t(i)];
        SCOPED_TRACE(i + 1);
        // the header at the top margin
        const Word* title = findWord(words, "Quarvix");
        ASSERT_TRUE(title);
        EXPECT_NEAR(title->x0, 10 * kPtPerMm, 1.0);
        EXPECT_NEAR(title->y0, 10 * kPtPerMm, 3.0);
        // the page number centred about 105 mm at the bottom
        const Word* number = findWord(words, QString::number(i + 1));
        const Word* pageWord = findWord(words, "Page");
        ASSERT_TRUE(number && pageWord);
        // The middle of "Page" and the page digit together must fall on 105 mm, where the footer
        // text was centred.
        EXPECT_NEAR((pageWord->x0 + number->x1) / 2, 105 * kPtPerMm, 2.0);
        EXPECT_GT(pageWord->y0, pageH - 25 * kPtPerMm);
        EXPECT_LE(pageWord->y1, pageH - 10 * kPtPerMm + 0.5); // ends at the bottom margin
        const Word* footer = findWord(words, "echoscope");
        ASSERT_TRUE(footer);
        EXPECT_NEAR(footer->y0, pageWord->y0, 0.5);
        // the column headers above the page's rows
        const Word* shot = findWord(words, "Shot");
        const Word* amplitude = findWord(words, "Amplitude");
        ASSERT_TRUE(shot && amplitude);
        EXPECT_GT(shot->y0, title->y1);
        double figuresEnd = -1;
        int negatives = 0;
        for (const Word& w : words) {
            // Keeps only labels like "S1"; "Settings" fails because its second character is not a
            // digit.
            if (!w.text.startsWith('S') || w.text.size() < 2 || !w.text[1].isDigit())
                continue;
            ++shots;
            EXPECT_GT(w.y0, shot->y1) << w.text.toStdString();
            EXPECT_LT(w.y1, pageWord->y0) << w.text.toStdString();
            EXPECT_NEAR(w.x0, 10 * kPtPerMm, 1.0);
        }
        // amounts end at one place, negatives in parentheses with ")" beyond it
        for (const Word& w : words) {
            // A minus sign must never appear, since negatives are shown in parentheses.
            EXPECT_FALSE(w.text.contains(QRegularExpression("^-\\d"))) << w.text.toStdString();
            // Matches amounts such as "0.125" or "(0.145)" but not depths such as "12.50", which
            // have two digits before the point.
            if (!w.text.contains(QRegularExpression("^\\(?\\d\\.\\d{3}\\)?$")))
                continue;
            negatives += w.text.startsWith('(');
            // For "(0.145)", seven characters, the right edge is moved back one average character
            // width, so the digits' end is compared with the end of the positive amounts.
            const double end = w.text.endsWith(')') ? w.x1 - (w.x1 - w.x0) / w.text.size() : w.x1;
            if (figuresEnd < 0)
                figuresEnd = end;
            EXPECT_NEAR(end, figuresEnd, 0.5) << w.text.toStdString();
            EXPECT_NEAR(end, 140 * kPtPerMm, 1.0) << w.text.toStdString();
        }
        EXPECT_GT(figuresEnd, 0);
        EXPECT_GT(negatives, 0);
    }
    // Each row's label is found once across both pages, so the total must equal the rows drawn.
    EXPECT_EQ(shots, rows);
    // the group, the picture's label and the body stay on page 1
    EXPECT_TRUE(findWord(pages[0], "Settings"));
    EXPECT_TRUE(findWord(pages[0], "wall"));
    EXPECT_FALSE(findWord(pages[1], "Settings"));
    // the tab stop puts "100" 35 mm past the margin
    const Word* rate = findWord(pages[0], "100");
    ASSERT_TRUE(rate);
    EXPECT_NEAR(rate->x0, 45 * kPtPerMm, 1.0);

    // ---- the rendered pages ----
    const QString prefix = dir.filePath("page");
    // At 60 pixels per inch an A4 page is about 496 pixels wide, which gives about 2.36 pixels per
    // mm below.
    ASSERT_EQ(run(QStringLiteral("pdftoppm"), {"-r", "60", "-png", pdf, prefix}), QString());
    QImage png1(prefix + "-1.png"), png2(prefix + "-2.png");
    ASSERT_FALSE(png1.isNull());
    ASSERT_FALSE(png2.isNull());
    EXPECT_FALSE(QFile::exists(prefix + "-3.png"));
    const double pxPerMm = png1.width() / 210.0;
    const auto at = [&](const QImage& img, double xMm, double yMm) {
        return QColor(img.pixel(int(xMm * pxPerMm), int(yMm * pxPerMm)));
    };
    const auto near = [](const QColor& c, int r, int g, int b) {
        return std::abs(c.red() - r) <= 8 && std::abs(c.green() - g) <= 8 && std::abs(c.blue() - b) <= 8;
    };
    // the bitmap in blue with its white stripe, the solid arrow head black, the margin white
    EXPECT_TRUE(near(at(png1, 40, picTop + 5), 0, 0, 255));
    EXPECT_TRUE(near(at(png1, 40, picTop + 20), 255, 255, 255));
    EXPECT_TRUE(near(at(png1, 104, picTop + 20), 0, 0, 0));
    EXPECT_TRUE(near(at(png1, 5, 150), 255, 255, 255));
    // The same spot on page 2 is white because the picture is drawn only on page 1.
    EXPECT_TRUE(near(at(png2, 40, picTop + 5), 255, 255, 255));

    const QString keep = qEnvironmentVariable("QX_REPORT_DIR");
    if (!keep.isEmpty()) {
        QDir().mkpath(keep);
        for (const char* f : {"report.pdf", "page-1.png", "page-2.png"}) {
            // The old file is removed first because QFile::copy does not overwrite an existing
            // file.
            QFile::remove(keep + "/" + f);
            QFile::copy(dir.filePath(f), keep + "/" + f);
        }
    }
    // Reached only if no ASSERT above has ended the test early.
    p->Free();
}
