// Laying out pages: line heights and the position, headers and footers, lines of text, boxes,
// rules and arrows, groups, tab stops and columns.
#include "k_pages.h"

#include "qx_rtl.h"

#include <algorithm>

namespace vq {

using namespace qx;

// ---- line metrics and the position ----

const TFont& TPages::layoutFont() const { return fCanvas ? fCanvas->Font : Font(); }

// Measures the current layout font at the printer's vertical resolution on a canvas that records
// nothing. The result is cached in the mutable fields, so a const caller can still refresh the
// cache.
int TPages::baseLineHeight() const
{
    TPageCanvas probe(nullptr, fPrinterPxPerInch.y());
    probe.Font = layoutFont();
    // The key joins the Qt font key with the resolution, so changing either the font or the
    // printer remeasures.
    const QString key = probe.qfont().key() + QLatin1Char('@') + QString::number(fPrinterPxPerInch.y());
    if (key != fLineHeightKey) {
        // At least one pixel, so every line advance moves the position.
        fLineHeight = std::max(1, probe.LineHeight());
        fLineHeightKey = key;
    }
    return fLineHeight;
}

// Header and footer lines ignore the line spacing, so they take the same base height that
// addFooterHeight reserves for them. For a base height of 50 px, one and a half spacing gives 75
// and double spacing gives 100.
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

// For example, a default width of 1 at 12 pt gives max(1, 12 / 8) = 1, and 24 pt gives 3; bold
// adds one pixel, so 12 pt bold gives 2. The sign of the font size is dropped.
int TPages::lineWidthPx() const
{
    const TFont& f = layoutFont();
    return std::max(1, fDefaultLineWidth * std::abs(f.Size()) / 8) + (f.Bold() ? 1 : 0);
}

// A group's picture starts at 0, so its limit is the space measured when it opened. Otherwise the
// limit is the paper height less the bottom margin and the footer reservation.
int TPages::bottomLimit() const
{
    if (fGroupPage)
        return fGroupVerticalSpace;
    return fPhysicalSizePx.height() - fPageMarginsPx.Bottom - fFooterHeight;
}

// The product is computed in 64 bits, so a large n cannot overflow.
bool TPages::HasSpaceForLines(int n) const { return fCurrentYPos + qint64(n) * LineHeightPx() <= bottomLimit(); }

// Makes sure the page header is printed before the body uses the page. Header and footer lines
// skip this check, so printing them never starts a page. After a page break, the second
// headerFirst prints the new page's header if that page does not have it yet.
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

// Before the header has printed, the position follows the top margin. After that, only the margins
// change and the position stays where it is.
void TPages::SetPageMargins(const TRect& mm)
{
    fPageMarginsPx = Rect(MmToPxX(mm.Left), MmToPxY(mm.Top), MmToPxX(mm.Right), MmToPxY(mm.Bottom));
    if (!fHeaderDone)
        fCurrentYPos = fPageMarginsPx.Top;
}

// The test is against the paper height (or the group's space), not against bottomLimit. Past it,
// the position is not stored; a new page starts instead. Without a canvas the value is simply
// kept.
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
    // Without a canvas there is no font to set back, so only the alignment and the side margins
    // are restored.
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

// Each line brings back the font name and side margins that were current when it was added. Its
// size, style and alignment come from its format flags through printFormattedLine.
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
    // The page is marked done even when there is no canvas or no header line, so headerFirst does
    // nothing more on this page.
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
    // Half a base line separates the header from the body.
    fCurrentYPos += baseLineHeight() / 2;
    fInHeaderOrFooter = false;
    restoreLayout(layout);
}

void TPages::printFooter()
{
    if (!fCanvas || fFooterLines.empty())
        return;
    const TLayout layout = saveLayout();
    // Jumps to the reserved footer area. With a 40 px base line and two footer texts, the gap is
    // 10 and the height is 10 + 80 = 90. The footer then starts at H - bottom - 80, and its two
    // lines end exactly at the bottom margin.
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
    // The size is clamped to 4..255 so it fits bits 0-7 and is never 0, which applyFlags would
    // treat as "keep the size". For example, 12 pt centred bold gives 12 | 2 << 8 | ffBold =
    // 0x60C.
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
// The position is clamped to 0..0x7FFF so the shifted value stays a positive int; 50 mm becomes
// 0x320000. A value of 0 means "no X position" to printFormattedLine.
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

// The first footer line resets both the gap and the reservation to a quarter line each. After
// that, each full line adds one base line height.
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

// Dropping the footers also frees their reserved height, so the body can reach the bottom margin
// again.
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
    // Makes any column headers added later print before the next row.
    fColumnHeaderPrinted = false;
}

// ---- lines of text ----

QString TPages::replacePageNumber(const QString& s) const
{
    // Only the first occurrence is replaced, matched without regard to case, by the page number.
    static const QString tag = QStringLiteral("<<pagenumber>>");
    const qsizetype i = s.indexOf(tag, 0, Qt::CaseInsensitive);
    if (i < 0)
        return s;
    QString r = s;
    r.replace(i, tag.size(), QString::number(fVirtualPageNum));
    return r;
}

// A word is a run of letters, digits, apostrophes and hyphens, and only runs that begin with a
// letter are checked. Each word is lowercased and has trailing apostrophes or hyphens cut, so
// "Don't-" is listed as "don't". The page stored is the page count at the time the word is
// printed.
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

// The style is replaced as a whole, so flags without ffBold clear bold. The alignment always comes
// from bits 8-9. A size of 0 keeps the current size.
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

// A dashed rule is always 1 px wide. A double rule draws two lines at w above and w below
// mid-line, so they are 2w apart. The caller's pen is restored afterwards.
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

// With a text width of 100 and x = 1000, right alignment starts the text at 899, so it ends just
// left of x, and centring starts it at 949.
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
    // Flags of 0 (body text from DrawText) keep the current font and alignment.
    const QString s = replacePageNumber(RTrim(text));
    if (flags != 0)
        applyFlags(flags);
    if (flags & (ffSingleLine | ffDoubleLine)) {
        checkYPos();
        drawRule(textLeft(), textRight(), !(flags & ffSingleLine), false);
        fCurrentYPos += LineHeightPx();
        return;
    }
    // An empty line only advances the position; no page check runs first.
    if (s.isEmpty()) {
        fCurrentYPos += LineHeightPx();
        return;
    }
    if (const int x = int(unsigned(flags) >> 16)) {
        checkYPos();
        textAtPx(s, MmToPxX(x));
        return;
    }
    // Left and justified text go through TAB handling. Right and centred text get each TAB as four
    // blanks.
    if (fAlign == tlaLeft || fAlign == tlaJustify) {
        printLeftJustified(s);
    } else {
        QString t = s;
        t.replace(QLatin1Char('\t'), QStringLiteral("    "));
        printRightCentred(t);
    }
}

// For example, "ab cd ef" in 300 px with a text width of 240 has 2 blanks and 60 px extra. "cd"
// moves right by 30 and "ef" by 60, so the last word ends at the right edge. Integer division
// gives the last word all the rounding.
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
        // Each word sits at its unstretched offset plus its share of the extra room, so the widths
        // of the words themselves never change.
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
            // The segment up to the next TAB is fitted into the room left on this line.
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
                // Leaving here keeps the remaining text in rest, so it starts the next line.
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
            // The unprinted remainder is joined back to the TAB and the text after it, to continue
            // on the next line.
            rest = tab < 0 ? over : over + QLatin1Char('\t') + after;
            break;
        }
        fCurrentYPos += LineHeightPx();
        firstLine = false;
    }
}

// Wraps across the full text width, without indents or tab stops. Forcing one character onto a
// line when nothing fits keeps the loop moving.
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
        // With left = 100, right = 1100 and a 400 px part, right alignment starts at 700 and
        // centring at 400.
        const int x = fAlign == tlaRight ? right - w : left + (right - left - w) / 2;
        fCanvas->TextOut(x, fCurrentYPos, part);
        fCurrentYPos += LineHeightPx();
        rest = over;
    }
}

void TPages::DrawText(const QString& s)
{
    needDoc();
    // The page check runs even for an empty text, so the empty line lands on a page that has its
    // header.
    checkYPos();
    if (s.isEmpty()) {
        fCurrentYPos += LineHeightPx();
        return;
    }
    QString t = s;
    // CR LF is joined first so it counts as a single break. "a\r\nb\n" gives the lines "a" and
    // "b", and "\n" alone gives one empty line.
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
    // An empty text returns before the document check, so it does nothing even without a document.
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
    // The angle is given in degrees and the canvas takes tenths.
    fCanvas->AngledTextOut(MmToPxX(x), fCurrentYPos, s, angle * 10);
}

// The rectangle is taken in millimetres as given (counted from the group's top inside a group) and
// does not move the position. The outline uses the scaled rule width, nothing fills the inside,
// and the caller's pen and brush are restored.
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
    // The head size is converted with the horizontal scale.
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
    // A group needs room for two lines. Without it, a new page starts and no group opens, so the
    // following lines go straight onto that page and EndGroup then returns at once.
    needDoc();
    if (fGroupPage)
        throw EPrinter(QStringLiteral("Group already started!"));
    headerFirst();
    if (!HasSpaceForLines(2)) {
        NewPageInternal();
        return;
    }
    fGroupVerticalPos = fCurrentYPos;
    // The group gets all the room down to the bottom limit, and positions inside it count from 0.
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
    // The group's items are added to the last page, moved down by the position where the group
    // started. The position then counts from the page's top again.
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
    // Only the first 20 values count, and trailing zeros are dropped. So {} or {0} give 20, 40 ..
    // 400, {15} gives 15 .. 300, {5, 0} acts as {5}, and {10, 25, 40} is taken as it is.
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
    // Columns must be added from left to right. A column may touch the previous one's right edge
    // but may not start left of it.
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
    // The edges are converted back to millimetres, so they can differ from the values given by the
    // rounding of the two conversions.
    return {PxToMmX(c.ColLeft), PxToMmX(c.ColRight), c.ColAlign};
}

void TPages::AddColumnHeaders(const QStringList& headers)
{
    fColumnHeaderList.push_back({headers, CurrentFormatFlags()});
    fColumnHeaderPrinted = false;
}

// Texts beyond the number of columns and empty texts are skipped. A left column is clipped at the
// next column's left edge, or at the right text margin for the last column. Right and currency
// texts end one pixel inside ColRight.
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
    // With no header rows the headers count as printed, so no check is made on later rows.
    if (fColumnHeaderList.empty()) {
        fColumnHeaderPrinted = true;
        return;
    }
    // The page must hold every header row plus two lines, so the headers are never left alone at
    // the foot of a page.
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
        // Each row prints in the font and alignment it was added with. The caller's layout is
        // restored after the last row.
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
    // Headers print after the page check, so they always open the page they head. Only data rows
    // get the negative-number conversion; header rows are drawn without it.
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
    // Rules are drawn only in currency columns, but one line is advanced even when there are none.
    for (const TColRec& c : fColumns)
        if (c.ColAlign == caCurrency)
            drawRule(c.ColLeft, c.ColRight, dbl, false);
    fCurrentYPos += LineHeightPx();
}

void TPages::FontChanged()
{
    Control::FontChanged();
    // The page being built continues in the control's new font.
    if (fCanvas)
        fCanvas->Font = Font();
}

} // namespace vq
