#pragma once
// Colours, fonts and the canvas helper with the program's pixel rules.
//
// Colours are 32-bit $00BBGGRR values (red in the low byte). System colours are negative
// ($FF000000 | index) and resolve through one fixed table, so painting is the same on every
// machine; the older encoding $80000000 | index is read as the same colour. Fonts go through one substitution table (MS
// Sans Serif, Tahoma -> DejaVu Sans, Courier -> DejaVu Sans Mono, Wingdings character codes -> Unicode symbols).
#include "qx_component.h"

#include <QColor>
#include <QFont>
#include <QPainter>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

class QPaintDevice;
class QImage;

namespace qx {

using TColor = std::int32_t;

// Standard colours.
constexpr TColor clBlack = 0x000000;
constexpr TColor clMaroon = 0x000080;
constexpr TColor clGreen = 0x008000;
constexpr TColor clOlive = 0x008080;
constexpr TColor clNavy = 0x800000;
constexpr TColor clPurple = 0x800080;
constexpr TColor clTeal = 0x808000;
constexpr TColor clGray = 0x808080;
constexpr TColor clSilver = 0xC0C0C0;
constexpr TColor clRed = 0x0000FF;
constexpr TColor clLime = 0x00FF00;
constexpr TColor clYellow = 0x00FFFF;
constexpr TColor clBlue = 0xFF0000;
constexpr TColor clFuchsia = 0xFF00FF;
constexpr TColor clAqua = 0xFFFF00;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clMoneyGreen = 0xC0DCC0;
constexpr TColor clSkyBlue = 0xF0CAA6;
constexpr TColor clCream = 0xF0FBFF;
constexpr TColor clMedGray = 0xA4A0A0;
constexpr TColor clNone = 0x1FFFFFFF;
constexpr TColor clDefault = 0x20000000;

// System colours ($FF000000 | COLOR_xxx index).
constexpr TColor sysColor(int index) { return TColor(std::uint32_t(0xFF000000u) | std::uint32_t(index)); }
// normalizeColor (qx_component.h): the older system-colour encoding read as the current one.
constexpr TColor clScrollBar = sysColor(0);
constexpr TColor clBackground = sysColor(1);
constexpr TColor clActiveCaption = sysColor(2);
constexpr TColor clInactiveCaption = sysColor(3);
constexpr TColor clMenu = sysColor(4);
constexpr TColor clWindow = sysColor(5);
constexpr TColor clWindowFrame = sysColor(6);
constexpr TColor clMenuText = sysColor(7);
constexpr TColor clWindowText = sysColor(8);
constexpr TColor clCaptionText = sysColor(9);
constexpr TColor clActiveBorder = sysColor(10);
constexpr TColor clInactiveBorder = sysColor(11);
constexpr TColor clAppWorkSpace = sysColor(12);
constexpr TColor clHighlight = sysColor(13);
constexpr TColor clHighlightText = sysColor(14);
constexpr TColor clBtnFace = sysColor(15);
constexpr TColor clBtnShadow = sysColor(16);
constexpr TColor clGrayText = sysColor(17);
constexpr TColor clBtnText = sysColor(18);
constexpr TColor clInactiveCaptionText = sysColor(19);
constexpr TColor clBtnHighlight = sysColor(20);
constexpr TColor cl3DDkShadow = sysColor(21);
constexpr TColor cl3DLight = sysColor(22);
constexpr TColor clInfoText = sysColor(23);
constexpr TColor clInfoBk = sysColor(24);
constexpr TColor clHotLight = sysColor(26);
constexpr TColor clGradientActiveCaption = sysColor(27);
constexpr TColor clGradientInactiveCaption = sysColor(28);
constexpr TColor clMenuHighlight = sysColor(29);
constexpr TColor clMenuBar = sysColor(30);

constexpr TColor RGB(int r, int g, int b) { return TColor((r & 255) | ((g & 255) << 8) | ((b & 255) << 16)); }
constexpr int GetRValue(TColor c) { return c & 255; }
constexpr int GetGValue(TColor c) { return (c >> 8) & 255; }
constexpr int GetBValue(TColor c) { return (c >> 16) & 255; }

// The fixed value of a system colour (index 0..30); other indices give black.
TColor systemColor(int index);
// Resolves system colours; plain colours come back with the top byte cleared.
TColor ColorToRGB(TColor c);
QColor toQColor(TColor c);
TColor fromQColor(const QColor& c);
// Contrast ratio of two colours (1 to 21; text reads from 4.5 on).
double contrastRatio(const QColor& a, const QColor& b);
// A text colour that reads on `background` (contrast at least 4.5:1): black or white, or with
// `dimmed` the grey closest to the background that still reads (disabled texts).
QColor readableOn(const QColor& background, bool dimmed = false);
// `ink` where it reads on `background` (4.5:1), else readableOn(background, dimmed).
QColor readableInk(const QColor& ink, const QColor& background, bool dimmed = false);
TColor readableInk(TColor ink, TColor background, bool dimmed = false);
// "clBtnFace", "$00FF00", "16711680", "-16777201" -> colour (system colours in either
// encoding, see normalizeColor). False for anything else.
bool stringToColor(const QString& s, TColor& out);
QString colorToString(TColor c); // identifier when the colour has one, else "$00BBGGRR"

// Font substitution: the family used on this platform for a family name of the windows'
// design. The sans faces (MS Sans Serif, Tahoma and the like) go to the installed face whose
// widths come nearest to theirs, chosen once by measuring (DejaVu Sans Condensed where it is
// installed); Courier goes to DejaVu Sans Mono.
QString substituteFontFamily(const QString& family);
// The measured substitute for the design's sans faces.
QString layoutSansFamily();
// True for the symbol font whose character codes are translated.
bool isSymbolFont(const QString& family);
// Wingdings character codes -> Unicode symbols (other characters unchanged).
QString wingdingsToUnicode(const QString& text);

// A rectangle by its edges: it covers [Left, Right) x [Top, Bottom), so Right and Bottom are
// exclusive and Width() is Right - Left.
struct TRect {
    int Left = 0, Top = 0, Right = 0, Bottom = 0;
    constexpr int Width() const { return Right - Left; }
    constexpr int Height() const { return Bottom - Top; }
    QRect toQRect() const { return QRect(Left, Top, Right - Left, Bottom - Top); }
    static TRect fromQRect(const QRect& r) { return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()}; }
    bool operator==(const TRect&) const = default;
};
constexpr TRect Rect(int l, int t, int r, int b) { return TRect{l, t, r, b}; }
constexpr TRect Bounds(int l, int t, int w, int h) { return TRect{l, t, l + w, t + h}; }

// Font styles (set bits).
enum TFontStyle { fsBold = 0, fsItalic = 1, fsUnderline = 2, fsStrikeOut = 3 };
constexpr int fontStyleBit(TFontStyle s) { return 1 << int(s); }
enum TFontPitch { fpDefault, fpVariable, fpFixed };

// The font object: Name, Size (points at 96 dpi) / Height (pixels, negative for
// the character height), Color, Style, Charset, Pitch. Published, so that it can be written
// and read by the serializer.
class TFont : public Persistent {
    QX_CLASS(TFont)
public:
    TFont();
    TFont(const TFont& o);
    TFont& operator=(const TFont& o);
    ~TFont() override = default;

    QString Name() const { return name_; }
    void SetName(const QString& n);
    int Size() const;
    void SetSize(int points);
    int Height() const { return height_; }
    void SetHeight(int h);
    TColor Color() const { return color_; }
    void SetColor(TColor c);
    int Style() const { return style_; } // bit mask of TFontStyle
    void SetStyle(int s);
    bool Bold() const { return style_ & fontStyleBit(fsBold); }
    int Charset() const { return charset_; }
    void SetCharset(int c);
    TFontPitch Pitch() const { return pitch_; }
    void SetPitch(TFontPitch p);

    void Assign(const Persistent& src) override;
    bool operator==(const TFont& o) const;

    // The Qt font after substitution (pixel sized, no antialiasing).
    QFont toQFont() const;
    // Text to draw for `s` in this font (symbol font codes translated).
    QString displayText(const QString& s) const;

    std::function<void()> OnChange;

private:
    void changed();
    QString name_;
    int height_;
    TColor color_;
    int style_ = 0;
    int charset_ = 1; // DEFAULT_CHARSET
    TFontPitch pitch_ = fpDefault;
};

// The program's default font (MS Sans Serif, 8 pt).
TFont defaultFont();

enum TBrushStyle { bsSolid, bsClear };
enum TPenStyle { psSolid, psDash, psDot, psDashDot, psDashDotDot, psClear };

// DrawText flags (the subset the program uses).
enum : unsigned {
    DT_LEFT = 0x0,
    DT_CENTER = 0x1,
    DT_RIGHT = 0x2,
    DT_VCENTER = 0x4,
    DT_BOTTOM = 0x8,
    DT_WORDBREAK = 0x10,
    DT_SINGLELINE = 0x20,
    DT_EXPANDTABS = 0x40,
    DT_NOCLIP = 0x100,
    DT_CALCRECT = 0x400,
    DT_NOPREFIX = 0x800
};

// The canvas: a QPainter with the program's pixel rules. A rectangle covers [Left, Right) x
// [Top, Bottom); a line leaves out its end pixel; nothing is antialiased.
class Canvas {
public:
    explicit Canvas(QPaintDevice* dev);
    explicit Canvas(QPainter* p); // borrowed painter
    ~Canvas();
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    struct {
        TColor Color = clBlack;
        int Width = 1;
        TPenStyle Style = psSolid;
    } Pen;
    struct {
        TColor Color = clWhite;
        TBrushStyle Style = bsSolid;
    } Brush;
    TFont Font;

    void MoveTo(int x, int y);
    void LineTo(int x, int y);
    QPoint PenPos() const { return pos_; }
    // Outline in the pen (right and bottom edge on Right-1, Bottom-1), inside in the brush.
    void Rectangle(int l, int t, int r, int b);
    void Rectangle(const TRect& r) { Rectangle(r.Left, r.Top, r.Right, r.Bottom); }
    // Fills [Left, Right) x [Top, Bottom) with the brush colour.
    void FillRect(const TRect& r);
    // One-pixel frame in the brush colour along the inside of the rectangle.
    void FrameRect(const TRect& r);
    void SetPixel(int x, int y, TColor c);
    // Text with its cell's top-left at (x, y); background in the brush unless bsClear.
    void TextOut(int x, int y, const QString& s);
    void TextRect(const TRect& r, int x, int y, const QString& s);
    int TextWidth(const QString& s);
    int TextHeight(const QString& s);
    // DrawText; with DT_CALCRECT r is set to the text's extent and nothing
    // is drawn. Returns the text height.
    int DrawText(const QString& s, TRect& r, unsigned flags);
    // Copies an image with its top-left at (x, y).
    void Draw(int x, int y, const QImage& img);

    QPainter& painter() { return *p_; }

private:
    void setupPainter();
    QFont qfont() const;
    std::unique_ptr<QPainter> own_;
    QPainter* p_;
    QPoint pos_;
};

// Colour of pixel (x, y) of an image as $00BBGGRR (for tests and pixel helpers).
TColor imagePixel(const QImage& img, int x, int y);

} // namespace qx
