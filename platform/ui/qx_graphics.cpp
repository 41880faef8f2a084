/*
 * Converts colours between the TColor form, colour names and QColor, picks text colours that stay
 * readable on a given background, maps the layouts' font names onto installed faces, and draws
 * through a Canvas that wraps a QPainter. TColor values are $00BBGGRR; a negative value names a
 * system colour, resolved through a fixed table before any drawing. TFont holds a font as the
 * layouts describe it and makes the QFont from it, and every Canvas call takes its colours and
 * font from the canvas's Pen, Brush and Font. Font lookups first load a fontconfig auto-hint rule,
 * and all drawing is without antialiasing.
 */
#include "qx_graphics.h"
#include "qx_log.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPaintDevice>
#include <QTextLayout>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <fontconfig/fontconfig.h>

namespace qx {

namespace {

// Fixed values of the system colours (a standard desktop scheme), as $00BBGGRR.
constexpr TColor kSystemColors[31] = {
    RGB(200, 200, 200), // 0 scroll bar
    RGB(0, 0, 0),       // 1 background
    RGB(153, 180, 209), // 2 active caption
    RGB(191, 205, 219), // 3 inactive caption
    RGB(240, 240, 240), // 4 menu
    RGB(255, 255, 255), // 5 window
    RGB(100, 100, 100), // 6 window frame
    RGB(0, 0, 0),       // 7 menu text
    RGB(0, 0, 0),       // 8 window text
    RGB(0, 0, 0),       // 9 caption text
    RGB(180, 180, 180), // 10 active border
    RGB(244, 247, 252), // 11 inactive border
    RGB(171, 171, 171), // 12 application work space
    RGB(0, 120, 215),   // 13 highlight
    RGB(255, 255, 255), // 14 highlight text
    RGB(240, 240, 240), // 15 button face
    RGB(160, 160, 160), // 16 button shadow
    RGB(109, 109, 109), // 17 grey text
    RGB(0, 0, 0),       // 18 button text
    RGB(0, 0, 0),       // 19 inactive caption text
    RGB(255, 255, 255), // 20 button highlight
    RGB(105, 105, 105), // 21 3D dark shadow
    RGB(227, 227, 227), // 22 3D light
    RGB(0, 0, 0),       // 23 info text
    RGB(255, 255, 225), // 24 info background
    RGB(0, 0, 0),       // 25 (unused)
    RGB(0, 102, 204),   // 26 hot light
    RGB(185, 209, 234), // 27 gradient active caption
    RGB(215, 228, 242), // 28 gradient inactive caption
    RGB(51, 153, 255),  // 29 menu highlight
    RGB(240, 240, 240), // 30 menu bar
};

// One entry of the name table, used both ways: stringToColor searches it by name and colorToString
// by value.
struct ColorName {
    TColor c;
    const char* name;
};
constexpr ColorName kColorNames[] = {
    {clBlack, "clBlack"},
    {clMaroon, "clMaroon"},
    {clGreen, "clGreen"},
    {clOlive, "clOlive"},
    {clNavy, "clNavy"},
    {clPurple, "clPurple"},
    {clTeal, "clTeal"},
    {clGray, "clGray"},
    {clSilver, "clSilver"},
    {clRed, "clRed"},
    {clLime, "clLime"},
    {clYellow, "clYellow"},
    {clBlue, "clBlue"},
    {clFuchsia, "clFuchsia"},
    {clAqua, "clAqua"},
    {clWhite, "clWhite"},
    {clMoneyGreen, "clMoneyGreen"},
    {clSkyBlue, "clSkyBlue"},
    {clCream, "clCream"},
    {clMedGray, "clMedGray"},
    {clNone, "clNone"},
    {clDefault, "clDefault"},
    {clScrollBar, "clScrollBar"},
    {clBackground, "clBackground"},
    {clActiveCaption, "clActiveCaption"},
    {clInactiveCaption, "clInactiveCaption"},
    {clMenu, "clMenu"},
    {clWindow, "clWindow"},
    {clWindowFrame, "clWindowFrame"},
    {clMenuText, "clMenuText"},
    {clWindowText, "clWindowText"},
    {clCaptionText, "clCaptionText"},
    {clActiveBorder, "clActiveBorder"},
    {clInactiveBorder, "clInactiveBorder"},
    {clAppWorkSpace, "clAppWorkSpace"},
    {clHighlight, "clHighlight"},
    {clHighlightText, "clHighlightText"},
    {clBtnFace, "clBtnFace"},
    {clBtnShadow, "clBtnShadow"},
    {clGrayText, "clGrayText"},
    {clBtnText, "clBtnText"},
    {clInactiveCaptionText, "clInactiveCaptionText"},
    {clBtnHighlight, "clBtnHighlight"},
    {cl3DDkShadow, "cl3DDkShadow"},
    {cl3DLight, "cl3DLight"},
    {clInfoText, "clInfoText"},
    {clInfoBk, "clInfoBk"},
    {clHotLight, "clHotLight"},
    {clGradientActiveCaption, "clGradientActiveCaption"},
    {clGradientInactiveCaption, "clGradientInactiveCaption"},
    {clMenuHighlight, "clMenuHighlight"},
    {clMenuBar, "clMenuBar"},
};

} // namespace

TColor systemColor(int index)
{
    // Any index outside 0..30 gives clBlack, e.g. 31 or -1.
    if (index < 0 || index > 30)
        return clBlack;
    return kSystemColors[index];
}

TColor ColorToRGB(TColor c)
{
    // A negative value is a system colour: its low byte indexes the table, e.g. low byte 13 gives
    // RGB(0, 120, 215). Any other value keeps its low three bytes and drops the top one.
    if (c < 0)
        return systemColor(int(std::uint32_t(c) & 0xFF));
    return TColor(std::uint32_t(c) & 0x00FFFFFFu);
}

QColor toQColor(TColor c)
{
    TColor v = ColorToRGB(c);
    return QColor(GetRValue(v), GetGValue(v), GetBValue(v));
}

// The WCAG contrast ratio of the two colours' relative luminances: from 1 (equal) up to 21, which
// is black against white, (1 + 0.05) / (0 + 0.05). The order of a and b does not matter, and alpha
// is ignored.
double contrastRatio(const QColor& a, const QColor& b)
{
    // Each 8-bit channel's linear light, worked out once: every control's text colour asks.
    static const std::array<double, 256> linear = [] {
        std::array<double, 256> t{};
        for (int v = 0; v < 256; ++v) {
            const double s = v / 255.0;
            // sRGB linearisation: a channel of 10 gives s ≈ 0.039, just above the threshold, so
            // the power branch applies.
            t[size_t(v)] = s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
        }
        return t;
    }();
    const auto luminance = [](const QColor& c) {
        const QRgb v = c.rgb();
        return 0.2126 * linear[size_t(qRed(v))] + 0.7152 * linear[size_t(qGreen(v))] +
               0.0722 * linear[size_t(qBlue(v))];
    };
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor readableOn(const QColor& background, bool dimmed)
{
    const QColor black(0, 0, 0), white(255, 255, 255);
    // Black or white, whichever contrasts more with the background; on a tie black wins.
    const QColor ink = contrastRatio(black, background) >= contrastRatio(white, background) ? black : white;
    if (!dimmed)
        return ink;
    // From the ink towards the background's grey, as far as the text still reads.
    const int bgGrey = qGray(background.rgb());
    QColor best = ink;
    // Walks from the ink towards the background's grey in 32 steps and keeps the last grey still
    // at a ratio of 5.0 or more; if even the first step falls short, the plain ink is returned.
    for (int step = 1; step <= 32; ++step) {
        // Integer steps: black ink, a background grey of 200 and step 16 give v = 0 + 200 * 16 /
        // 32 = 100.
        const int v = ink.red() + (bgGrey - ink.red()) * step / 32;
        const QColor c(v, v, v);
        if (contrastRatio(c, background) < 5.0) // a margin for shades close to the background
            break;
        best = c;
    }
    return best;
}

QColor readableInk(const QColor& ink, const QColor& background, bool dimmed)
{
    // The caller's ink is kept whenever it reaches a ratio of 4.5; only then is a substitute
    // chosen.
    return contrastRatio(ink, background) >= 4.5 ? ink : readableOn(background, dimmed);
}

TColor readableInk(TColor ink, TColor background, bool dimmed)
{
    // System colours are resolved on the way in, so the result is always a plain RGB value.
    return fromQColor(readableInk(toQColor(ink), toQColor(background), dimmed));
}

// The QColor's alpha is dropped.
TColor fromQColor(const QColor& c) { return RGB(c.red(), c.green(), c.blue()); }

bool stringToColor(const QString& s0, TColor& out)
{
    // Leading and trailing blanks are ignored; names match in any case, so " clred " gives clRed.
    const QString s = s0.trimmed();
    for (const ColorName& n : kColorNames)
        if (s.compare(QLatin1String(n.name), Qt::CaseInsensitive) == 0) {
            out = n.c;
            return true;
        }
    bool ok = false;
    // "$" takes hexadecimal up to 32 bits: "$1FFFFFFFF" fails. On any failure out is left
    // untouched.
    if (s.startsWith('$')) {
        qulonglong v = s.mid(1).toULongLong(&ok, 16);
        if (!ok || v > 0xFFFFFFFFull)
            return false;
        out = normalizeColor(TColor(std::uint32_t(v)));
        return true;
    }
    // Decimal accepts the signed and the unsigned 32-bit range; a negative number wraps to its
    // 32-bit form, e.g. -16777211 becomes $FF000005.
    qlonglong v = s.toLongLong(&ok);
    if (!ok || v < -2147483648LL || v > 0xFFFFFFFFLL)
        return false;
    out = normalizeColor(TColor(std::uint32_t(std::int64_t(v) & 0xFFFFFFFF)));
    return true;
}

QString colorToString(TColor c)
{
    for (const ColorName& n : kColorNames)
        if (n.c == c)
            return QLatin1String(n.name);
    // Values without a name become "$" and eight upper-case hex digits, e.g. $00FF8000.
    return QStringLiteral("$%1").arg(std::uint32_t(c), 8, 16, QLatin1Char('0')).toUpper();
}

namespace {

// The windows' fonts are drawn without antialiasing. The faces' own hinting then drops thin
// strokes that fall between pixel rows (the short bars of "[" at 11 px leave a "|"); the
// auto-hinter, asked for vertical hinting only, snaps them onto rows and keeps the widths
// close to the unhinted ones. Set once, before the first of the program's fonts is matched.
void prepareFontRendering()
{
    // The static initialiser runs once per process; if fontconfig rejects the rule only a warning
    // is logged and it is not tried again.
    static const bool done = [] {
        static const char rule[] = "<?xml version=\"1.0\"?><fontconfig><match target=\"font\">"
                                   "<edit name=\"autohint\" mode=\"assign\"><bool>true</bool></edit>"
                                   "</match></fontconfig>";
        if (!FcInit() ||
            !FcConfigParseAndLoadFromMemory(FcConfigGetCurrent(), reinterpret_cast<const FcChar8*>(rule), FcTrue))
            qCWarning(lcPlatform) << "fontconfig did not take the auto-hint rule: brackets may show as bars";
        return true;
    }();
    (void)done;
}

// Widths of texts in the layouts' sans face (MS Sans Serif, 8 pt at 96 dpi: 11 pixels), which
// the windows were laid out for.
struct WidthSample {
    const char* text;
    int px;
};
// Pixel widths of these texts at kSansSamplePx in the layouts' face; candidates are measured
// against them.
constexpr WidthSample kSansSamples[] = {{"Simulation data", 78}, {"Measurement time [s]", 108}};
constexpr int kSansSamplePx = 11;

// The candidate's largest relative deviation from the sample widths.
double sansDeviation(const QString& family)
{
    // Measured as the program draws: aliased, hinted vertically only. A sample of 78 px that
    // measures 80 scores 2 / 78 ≈ 0.026.
    QFont f(family);
    f.setPixelSize(kSansSamplePx);
    f.setStyleStrategy(QFont::NoAntialias);
    f.setHintingPreference(QFont::PreferVerticalHinting);
    const QFontMetrics fm(f);
    double worst = 0;
    for (const WidthSample& s : kSansSamples)
        worst = std::max(worst, std::abs(fm.horizontalAdvance(QLatin1String(s.text)) - s.px) / double(s.px));
    return worst;
}

} // namespace

QString layoutSansFamily()
{
    prepareFontRendering();
    // Once a face is chosen it is kept for the process.
    static QString chosen;
    if (!chosen.isEmpty())
        return chosen;
    // Without an application the font database cannot be asked, so the fallback is returned
    // without being kept and the choice is made on a later call.
    if (!QGuiApplication::instance())
        return QStringLiteral("DejaVu Sans");
    // Installed sans faces, measured: the one whose widths come nearest to the layouts' face.
    static const char* const candidates[] = {"DejaVu Sans Condensed", "Liberation Sans", "Nimbus Sans", "FreeSans",
                                             "DejaVu Sans"};
    const QStringList installed = QFontDatabase::families();
    double best = 1e9;
    for (const char* c : candidates) {
        const QString fam = QLatin1String(c);
        if (!installed.contains(fam, Qt::CaseInsensitive))
            continue;
        const double d = sansDeviation(fam);
        // Strictly smaller only, so on equal deviations the candidate listed first wins.
        if (d < best) {
            best = d;
            chosen = fam;
        }
    }
    // None of the candidates is installed.
    if (chosen.isEmpty())
        chosen = QStringLiteral("DejaVu Sans");
    return chosen;
}

QString substituteFontFamily(const QString& family)
{
    prepareFontRendering();
    // Names are compared trimmed and in any case; an unknown name is returned trimmed, not
    // replaced.
    const QString f = family.trimmed();
    static const char* const sans[] = {
        "MS Sans Serif", "Microsoft Sans Serif", "Tahoma",        "Arial", "Segoe UI", "Verdana",
        "System",        "MS Shell Dlg",         "MS Shell Dlg 2"};
    static const char* const mono[] = {"Courier", "Courier New", "Fixedsys", "Terminal", "Lucida Console"};
    for (const char* n : sans)
        if (f.compare(QLatin1String(n), Qt::CaseInsensitive) == 0)
            return layoutSansFamily();
    for (const char* n : mono)
        if (f.compare(QLatin1String(n), Qt::CaseInsensitive) == 0)
            return QStringLiteral("DejaVu Sans Mono");
    // A Wingdings face is drawn in the sans face, its codes turned into Unicode by
    // wingdingsToUnicode; an empty name also gets the sans face.
    if (isSymbolFont(f) || f.isEmpty())
        return layoutSansFamily();
    return f;
}

bool isSymbolFont(const QString& family)
{
    return family.trimmed().compare(QLatin1String("Wingdings"), Qt::CaseInsensitive) == 0;
}

QString wingdingsToUnicode(const QString& text)
{
    // One character out for each character in, so the length and positions stay; codes not listed
    // pass unchanged.
    QString out;
    out.reserve(text.size());
    for (QChar ch : text) {
        char16_t u = ch.unicode();
        char16_t m = u;
        switch (u) {
        case 0x4A: m = 0x263A; break; // smiling face
        case 0x4B: m = 0x2610; break; // neutral face (box in DejaVu)
        case 0x4C: m = 0x2639; break; // frowning face
        case 0xDF: m = 0x2190; break; // arrows
        case 0xE0: m = 0x2192; break;
        case 0xE1: m = 0x2191; break;
        case 0xE2: m = 0x2193; break;
        case 0xE7: m = 0x2B05; break; // heavy arrows
        case 0xE8: m = 0x27A1; break;
        case 0xE9: m = 0x2B06; break;
        case 0xEA: m = 0x2B07; break;
        case 0xEF: m = 0x21E6; break; // white arrows
        case 0xF0: m = 0x21E8; break;
        case 0xF1: m = 0x21E7; break;
        case 0xF2: m = 0x21E9; break;
        case 0xF3: m = 0x2B04; break;
        case 0xF4: m = 0x21F3; break;
        case 0xFB: m = 0x2717; break; // ballot x
        case 0xFC: m = 0x2713; break; // check mark
        case 0xFD: m = 0x2612; break; // ballot box with x
        case 0xFE: m = 0x2611; break; // ballot box with check
        default: break;
        }
        out.append(QChar(m));
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// TFont

namespace {
int mulDiv(int a, int b, int c)
{
    // Windows MulDiv: rounds half away from zero.
    long long n = (long long)a * b;
    // Rounds half away from zero on magnitudes, then sets the sign: mulDiv(-11, 72, 96) gives n =
    // -792, q = (1584 + 96) / 192 = 8, result -8.
    long long q = (std::llabs(n) * 2 + std::llabs(c)) / (2 * std::llabs(c));
    return int(((n < 0) != (c < 0)) ? -q : q);
}
} // namespace

// The property names and enumeration literals under which a font is stored and read back; Pitch
// defaults to its first value.
QX_CLASS_IMPL(TFont, Persistent, [](PropRegistrar<TFont>& r) {
    r.integer("Charset", &TFont::Charset, &TFont::SetCharset);
    r.colour("Color", &TFont::Color, &TFont::SetColor);
    r.integer("Height", &TFont::Height, &TFont::SetHeight);
    r.string("Name", &TFont::Name, &TFont::SetName, "TFontName");
    r.enumeration("Pitch", "TFontPitch", {"fpDefault", "fpVariable", "fpFixed"}, &TFont::Pitch, &TFont::SetPitch, 0);
    r.integer("Size", &TFont::Size, &TFont::SetSize);
    r.set("Style", "TFontStyles", {"fsBold", "fsItalic", "fsUnderline", "fsStrikeOut"}, &TFont::Style,
          &TFont::SetStyle);
})

TFont::TFont() : name_(QStringLiteral("MS Sans Serif")), height_(-11), color_(clWindowText) {}

// Copies the font's values only: the copy starts with its own empty OnChange.
TFont::TFont(const TFont& o)
    : Persistent(), name_(o.name_), height_(o.height_), color_(o.color_), style_(o.style_), charset_(o.charset_),
      pitch_(o.pitch_)
{
}

TFont& TFont::operator=(const TFont& o)
{
    if (this != &o) {
        name_ = o.name_;
        height_ = o.height_;
        color_ = o.color_;
        style_ = o.style_;
        charset_ = o.charset_;
        pitch_ = o.pitch_;
        // The target keeps its own OnChange and is notified on every assignment from another font,
        // even if no value changed.
        changed();
    }
    return *this;
}

void TFont::Assign(const Persistent& src)
{
    // A source of any other class is ignored.
    if (auto f = dynamic_cast<const TFont*>(&src))
        *this = *f;
}

bool TFont::operator==(const TFont& o) const
{
    // OnChange is not compared, only what the font looks like.
    return name_ == o.name_ && height_ == o.height_ && color_ == o.color_ && style_ == o.style_ &&
           charset_ == o.charset_ && pitch_ == o.pitch_;
}

void TFont::changed()
{
    if (OnChange)
        OnChange();
}

void TFont::SetName(const QString& n)
{
    // An empty name is ignored, so a font always has a name.
    if (n != name_ && !n.isEmpty()) {
        name_ = n;
        changed();
    }
}

// A negative height is a pixel height at 96 dpi: -11 gives a size of 8. A positive height gives a
// negative size.
int TFont::Size() const { return -mulDiv(height_, 72, 96); }

// Size 8 gives mulDiv(8, 96, 72) = 11, so height -11 and back to size 8.
void TFont::SetSize(int points) { SetHeight(-mulDiv(points, 96, 72)); }

void TFont::SetHeight(int h)
{
    if (h != height_) {
        height_ = h;
        changed();
    }
}

void TFont::SetColor(TColor c)
{
    if (c != color_) {
        color_ = c;
        changed();
    }
}

void TFont::SetStyle(int s)
{
    // Only the four style bits are kept: 0x13 becomes 3 (bold and italic).
    s &= 15;
    if (s != style_) {
        style_ = s;
        changed();
    }
}

void TFont::SetCharset(int c)
{
    if (c != charset_) {
        charset_ = c;
        changed();
    }
}

void TFont::SetPitch(TFontPitch p)
{
    if (p != pitch_) {
        pitch_ = p;
        changed();
    }
}

QFont TFont::toQFont() const
{
    // Controls are made and restyled mostly in the same few fonts: the last one made serves again.
    struct Last {
        QString name;
        int height = 0, style = 0;
        TFontPitch pitch = fpDefault;
        QFont font;
        bool valid = false;
    };
    // Per thread, keyed on what goes into the QFont; colour and charset play no part there and so
    // are not compared.
    thread_local Last last;
    if (last.valid && last.height == height_ && last.style == style_ && last.pitch == pitch_ && last.name == name_)
        return last.font;
    QFont f(substituteFontFamily(name_));
    int px = std::abs(height_);
    // A positive height is the cell height, leading included; 85 % of it is used as the pixel
    // size, so 20 gives 17 px.
    if (height_ > 0) // cell height: leave out the internal leading
        px = std::max(1, int(std::lround(height_ * 0.85)));
    f.setPixelSize(std::max(1, px));
    f.setBold(style_ & fontStyleBit(fsBold));
    f.setItalic(style_ & fontStyleBit(fsItalic));
    f.setUnderline(style_ & fontStyleBit(fsUnderline));
    f.setStrikeOut(style_ & fontStyleBit(fsStrikeOut));
    f.setStyleStrategy(QFont::NoAntialias);
    f.setHintingPreference(QFont::PreferVerticalHinting);
    if (pitch_ == fpFixed)
        f.setFixedPitch(true);
    // Before the application exists the family may be the temporary fallback, so such a font is
    // not kept for reuse.
    if (QGuiApplication::instance()) // the family is settled once the application is there
        last = {name_, height_, style_, pitch_, f, true};
    return f;
}

// Text for a Wingdings font is turned into Unicode so that it draws in the substituted face.
QString TFont::displayText(const QString& s) const { return isSymbolFont(name_) ? wingdingsToUnicode(s) : s; }

TFont defaultFont() { return TFont(); }

// ---------------------------------------------------------------------------------------------
// Canvas

Canvas::Canvas(QPaintDevice* dev) : own_(std::make_unique<QPainter>(dev)), p_(own_.get()) { setupPainter(); }

// Draws on the caller's painter without owning it; the device constructor makes and owns its own
// painter.
Canvas::Canvas(QPainter* p) : p_(p) { setupPainter(); }

Canvas::~Canvas() = default;

// Both constructors turn off every smoothing so that lines, fills and images land on whole pixels,
// as the aliased fonts do.
void Canvas::setupPainter()
{
    p_->setRenderHint(QPainter::Antialiasing, false);
    p_->setRenderHint(QPainter::TextAntialiasing, false);
    p_->setRenderHint(QPainter::SmoothPixmapTransform, false);
}

QFont Canvas::qfont() const { return Font.toQFont(); }

void Canvas::MoveTo(int x, int y) { pos_ = QPoint(x, y); }

void Canvas::LineTo(int x, int y)
{
    const QPoint from = pos_;
    // The pen position moves even when nothing is drawn (psClear).
    pos_ = QPoint(x, y);
    if (Pen.Style == psClear)
        return;
    const QColor c = toQColor(Pen.Color);
    // Wider pens are drawn by QPainter with round caps, which covers the end point too.
    if (Pen.Width > 1) {
        QPen pen(c, Pen.Width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        p_->setPen(pen);
        p_->drawLine(from, pos_);
        return;
    }
    // Bresenham, the end pixel left out.
    int x0 = from.x(), y0 = from.y();
    const int dx = std::abs(x - x0), sx = x0 < x ? 1 : -1;
    const int dy = -std::abs(y - y0), sy = y0 < y ? 1 : -1;
    int err = dx + dy;
    p_->setPen(QPen(c, 0));
    int n = 0;
    while (!(x0 == x && y0 == y)) {
        bool on = true;
        // Patterns count drawn pixels over a 24-pixel cycle: dash is 18 on and 6 off, dot 3 on and
        // 3 off, dash-dot 12 on, 3 off, 3 on, 6 off.
        switch (Pen.Style) {
        case psDash: on = (n % 24) < 18; break;
        case psDot: on = (n % 6) < 3; break;
        case psDashDot: on = (n % 24) < 12 || ((n % 24) >= 15 && (n % 24) < 18); break;
        case psDashDotDot:
            on = (n % 24) < 9 || ((n % 24) >= 12 && (n % 24) < 15) || ((n % 24) >= 18 && (n % 24) < 21);
            break;
        default: break;
        }
        if (on)
            p_->drawPoint(x0, y0);
        ++n;
        const int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x0 += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y0 += sy;
        }
    }
}

void Canvas::Rectangle(int l, int t, int r, int b)
{
    // Corners given in either order are swapped; right and bottom are exclusive.
    if (r < l)
        std::swap(l, r);
    if (b < t)
        std::swap(t, b);
    if (Pen.Style == psClear) {
        if (Brush.Style != bsClear && r - l > 1 && b - t > 1)
            p_->fillRect(QRect(l, t, r - l - 1, b - t - 1), toQColor(Brush.Color));
        return;
    }
    const int w = std::max(1, Pen.Width);
    // The fill sits inside the pen's rings: (0,0)-(10,10) with width 1 fills (1,1) 8 by 8 and
    // outlines rows and columns 0 and 9.
    if (Brush.Style != bsClear && r - l > 2 * w && b - t > 2 * w)
        p_->fillRect(QRect(l + w, t + w, r - l - 2 * w, b - t - 2 * w), toQColor(Brush.Color));
    const QColor pc = toQColor(Pen.Color);
    for (int i = 0; i < w; ++i) {
        const int L = l + i, T = t + i, R = r - 1 - i, B = b - 1 - i;
        // Rings stop once they meet in the middle of a rectangle too small for the pen.
        if (R < L || B < T)
            break;
        p_->fillRect(QRect(L, T, R - L + 1, 1), pc);
        p_->fillRect(QRect(L, B, R - L + 1, 1), pc);
        p_->fillRect(QRect(L, T, 1, B - T + 1), pc);
        p_->fillRect(QRect(R, T, 1, B - T + 1), pc);
    }
}

void Canvas::FillRect(const TRect& r)
{
    // Empty or inverted rectangles draw nothing; the brush colour is used whatever the brush
    // style.
    if (r.Right <= r.Left || r.Bottom <= r.Top)
        return;
    p_->fillRect(r.toQRect(), toQColor(Brush.Color));
}

void Canvas::FrameRect(const TRect& r)
{
    if (r.Right <= r.Left || r.Bottom <= r.Top)
        return;
    // A one-pixel frame inside the rectangle, in the brush colour rather than the pen's.
    const QColor c = toQColor(Brush.Color);
    p_->fillRect(QRect(r.Left, r.Top, r.Width(), 1), c);
    p_->fillRect(QRect(r.Left, r.Bottom - 1, r.Width(), 1), c);
    p_->fillRect(QRect(r.Left, r.Top, 1, r.Height()), c);
    p_->fillRect(QRect(r.Right - 1, r.Top, 1, r.Height()), c);
}

void Canvas::SetPixel(int x, int y, TColor c) { p_->fillRect(QRect(x, y, 1, 1), toQColor(c)); }

void Canvas::TextOut(int x, int y, const QString& s)
{
    const QFont f = qfont();
    const QString t = Font.displayText(s);
    QFontMetrics fm(f);
    if (Brush.Style != bsClear)
        p_->fillRect(QRect(x, y, fm.horizontalAdvance(t), fm.height()), toQColor(Brush.Color));
    p_->setFont(f);
    p_->setPen(toQColor(Font.Color()));
    // y is the top of the text; the baseline lies ascent pixels below it. The pen position moves
    // to the end of the text.
    p_->drawText(x, y + fm.ascent(), t);
    pos_ = QPoint(x + fm.horizontalAdvance(t), y);
}

void Canvas::TextRect(const TRect& r, int x, int y, const QString& s)
{
    // The clip and painter state last only for this call; the background fills the whole
    // rectangle, not just the text, and the pen position stays.
    p_->save();
    p_->setClipRect(r.toQRect());
    const QFont f = qfont();
    const QString t = Font.displayText(s);
    QFontMetrics fm(f);
    if (Brush.Style != bsClear)
        p_->fillRect(r.toQRect(), toQColor(Brush.Color));
    p_->setFont(f);
    p_->setPen(toQColor(Font.Color()));
    p_->drawText(x, y + fm.ascent(), t);
    p_->restore();
}

int Canvas::TextWidth(const QString& s) { return QFontMetrics(qfont()).horizontalAdvance(Font.displayText(s)); }

// The line height of the font; the text itself is not measured.
int Canvas::TextHeight(const QString&) { return QFontMetrics(qfont()).height(); }

int Canvas::DrawText(const QString& s, TRect& r, unsigned flags)
{
    const QFont f = qfont();
    QFontMetrics fm(f);
    QString t = Font.displayText(s);
    int qflags = 0;
    // Centred wins over right when both are set.
    if (flags & DT_CENTER)
        qflags |= Qt::AlignHCenter;
    else if (flags & DT_RIGHT)
        qflags |= Qt::AlignRight;
    else
        qflags |= Qt::AlignLeft;
    // Vertical alignment applies to single lines only; several lines always start at the top.
    if (flags & DT_SINGLELINE) {
        qflags |= Qt::TextSingleLine;
        if (flags & DT_VCENTER)
            qflags |= Qt::AlignVCenter;
        else if (flags & DT_BOTTOM)
            qflags |= Qt::AlignBottom;
        else
            qflags |= Qt::AlignTop;
    } else {
        qflags |= Qt::AlignTop;
    }
    if (flags & DT_WORDBREAK)
        qflags |= Qt::TextWordWrap;
    if (flags & DT_EXPANDTABS)
        qflags |= Qt::TextExpandTabs;
    // An ampersand marks a mnemonic unless DT_NOPREFIX is set.
    if (!(flags & DT_NOPREFIX))
        qflags |= Qt::TextShowMnemonic;
    const QRect qr = r.toQRect();
    // Measures without drawing: the width is unlimited unless words wrap, Right and Bottom are set
    // from the measured size, and its height is returned.
    if (flags & DT_CALCRECT) {
        QRect b = fm.boundingRect(QRect(qr.left(), qr.top(), (flags & DT_WORDBREAK) ? qr.width() : 100000, 100000),
                                  qflags, t);
        r.Right = r.Left + b.width();
        r.Bottom = r.Top + b.height();
        return b.height();
    }
    p_->save();
    // Text is clipped to the rectangle unless DT_NOCLIP is set; the height actually drawn is
    // returned.
    if (!(flags & DT_NOCLIP))
        p_->setClipRect(qr);
    p_->setFont(f);
    p_->setPen(toQColor(Font.Color()));
    QRect used;
    p_->drawText(qr, qflags, t, &used);
    p_->restore();
    return used.height();
}

void Canvas::Draw(int x, int y, const QImage& img) { p_->drawImage(x, y, img); }

TColor imagePixel(const QImage& img, int x, int y)
{
    // Outside the image gives clNone; the pixel's alpha is dropped.
    if (x < 0 || y < 0 || x >= img.width() || y >= img.height())
        return clNone;
    return fromQColor(img.pixelColor(x, y));
}

} // namespace qx
