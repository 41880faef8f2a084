/*
 * Turns doubles into decimal text and reads such text back, without letting the process locale
 * change the digits. toDecimal is the core: it rounds a double, half away from zero, into a
 * DecimalDigits of significant digits, a decimal exponent and a sign. The general, exponent and
 * fixed writers and the pattern formatter FormatFloat lay those digits out. The decimal separator
 * is the pinned one when set (setDecimalSeparator or ScopedDecimalSeparator), else the system
 * locale's. The thousands separator is always the other of "," and ".". TryStrToFloat accepts
 * either separator and underlies StrToFloat and StrToFloatDef.
 */
#include "vq_format.h"

#include "qx_locale.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <QStringList>

namespace vq {

// ---- locale seam ----------------------------------------------------------------------------

namespace {
// The pinned separator; null means the system locale decides. decimalSeparator,
// setDecimalSeparator and ScopedDecimalSeparator all read or write it.
QChar g_pinned;

// The locale's separator as files can carry it: "," stays, every other mark (".", the Arabic
// U+066B, ...) is written as ".", which every reader of the program's files takes.
QChar systemSeparator()
{
    // Cached per locale generation: the locale is asked again only after qx::localeGeneration
    // changes.
    static int generation = -1;
    static QChar sep;
    if (generation != qx::localeGeneration()) {
        generation = qx::localeGeneration();
        sep = qx::systemLocale().decimalPoint() == QStringLiteral(",") ? QChar(',') : QChar('.');
    }
    return sep;
}
} // namespace

QChar decimalSeparator() { return g_pinned.isNull() ? systemSeparator() : g_pinned; }
void setDecimalSeparator(QChar sep) { g_pinned = sep; }
QChar thousandSeparator() { return decimalSeparator() == QChar(',') ? QChar('.') : QChar(','); }

// Saves the previous pin, which may be null, and the destructor restores it, so nested scopes
// unwind in reverse order.
ScopedDecimalSeparator::ScopedDecimalSeparator(QChar sep) : prev_(g_pinned) { g_pinned = sep; }
ScopedDecimalSeparator::~ScopedDecimalSeparator() { g_pinned = prev_; }

// ---- digits ---------------------------------------------------------------------------------

namespace {

// Significant digits of a > 0 as printed with `frac` digits after the first; returns the
// decimal exponent of the first digit (a = d.ddd x 10^e). std::to_chars, so that no process
// locale can change the text.
int printedDigits(double a, int frac, std::string& out)
{
    // Room for one leading digit, the point, up to 780 fraction digits, "e", a sign and the
    // exponent digits.
    char buf[832]; // frac <= 780: digits, point, exponent
    const auto res = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::scientific, frac);
    const char* end = res.ptr;
    out.clear();
    // buf[1] is the point, which is skipped. With frac 0 no point is written, and nothing more is
    // appended.
    out.push_back(buf[0]);
    out.append(buf + 2, static_cast<size_t>(frac));
    const char* e = std::find(static_cast<const char*>(buf), end, 'e');
    int exp = 0;
    // from_chars does not take a leading "+", so it is stepped over first. Example: a = 1234.56
    // with frac 2 gives "1.23e+03", so out is "123" and the result is 3.
    const char* p = e + 1;
    if (p < end && *p == '+')
        ++p;
    std::from_chars(p, end, exp);
    return exp;
}

} // namespace

// Returns digits with no trailing zeros and an exponent such that |v| = 0.d1d2... x 10^exponent.
// Zero, NaN and infinities give no digits. decimals >= 0 also limits rounding to that many places
// after the point.
DecimalDigits toDecimal(double v, int maxDigits, int decimals)
{
    DecimalDigits r;
    if (v == 0 || !std::isfinite(v))
        return r;
    maxDigits = std::clamp(maxDigits, 1, 18);
    const double a = std::fabs(v);

    // 41 correctly rounded digits decide every case but a printed tail of exactly 5000...;
    // that one is settled on the exact expansion (a double has at most 767 significant digits).
    std::string s;
    // The +1 moves from d.ddd x 10^e to 0.ddd x 10^exp. The 41 digits are index 0 plus 40 after
    // it.
    int exp = printedDigits(a, 40, s) + 1;
    // Example: v = 0.0456 with decimals 2 gives exp -1 and n = 1. The kept "4" is followed by "5",
    // so it rounds up to "5" at exponent -1, which is 0.05.
    int n = maxDigits;
    if (decimals >= 0)
        n = std::min(n, exp + decimals);
    // n < 0 means even the first digit lies more than one place below the last decimal kept, so
    // the value rounds to zero. With n = 0, s[0] alone decides: 0.006 at 2 decimals becomes 0.01,
    // while 0.004 becomes empty.
    if (n < 0)
        return r;
    if (s[static_cast<size_t>(n)] == '5' && s.find_first_not_of('0', static_cast<size_t>(n) + 1) == std::string::npos) {
        // The exponent can differ from the 41-digit one when that rounding carried into a new
        // power of ten, so n is computed again.
        exp = printedDigits(a, 780, s) + 1;
        n = maxDigits;
        if (decimals >= 0)
            n = std::min(n, exp + decimals);
        if (n < 0)
            return r;
    }
    // Half away from zero: the first dropped digit decides.
    const bool up = s[static_cast<size_t>(n)] >= '5';
    std::string d = s.substr(0, static_cast<size_t>(n));
    if (up) {
        // The unrounded digits are kept in case rounding up overflows.
        const std::string cut = d;
        const int cutExp = exp;
        int i = n - 1;
        // Carry propagation, for example "1299" becoming "1300".
        while (i >= 0 && d[static_cast<size_t>(i)] == '9') {
            d[static_cast<size_t>(i)] = '0';
            --i;
        }
        if (i >= 0) {
            ++d[static_cast<size_t>(i)];
        } else {
            // This also covers n = 0, where d is empty and the carry makes the single digit "1".
            d.assign(1, '1'); // all nines carried over: 1 followed by zeros
            ++exp;
        }
        // Rounded up beyond the largest double the text would not read back: cut instead.
        if (exp > 308 && !d.empty()) {
            // Reads the rounded text back as 0.d x 10^exp. Example: the largest double,
            // 1.7976931348623157e308, at 15 digits rounds to 179769313486232 at exponent 309,
            // which overflows, so the cut 179769313486231 is kept.
            const std::string t = "0." + d + "e" + std::to_string(exp);
            double back = 0;
            if (std::from_chars(t.data(), t.data() + t.size(), back).ec == std::errc::result_out_of_range) {
                d = cut;
                exp = cutExp;
            }
        }
    }
    // Trailing zeros from a carry are dropped: "1300" becomes "13".
    while (!d.empty() && d.back() == '0')
        d.pop_back();
    if (d.empty())
        return r;
    r.negative = std::signbit(v);
    r.digits = std::move(d);
    r.exponent = exp;
    return r;
}

// ---- output ---------------------------------------------------------------------------------

namespace {

// Positions outside the stored digits read as "0". Negative indices give the zeros right after the
// point, and those past the end pad integer parts.
QChar digitAt(const DecimalDigits& d, int i)
{
    return (i >= 0 && i < static_cast<int>(d.digits.size())) ? QChar(d.digits[static_cast<size_t>(i)]) : QChar('0');
}

// Example: (5, true, 2) gives "+05" and (-5, false, 0) gives "-5".
QString exponentText(int e, bool alwaysSign, int minDigits)
{
    QString t = QString::number(std::abs(e));
    while (t.size() < minDigits)
        t.prepend(QChar('0'));
    if (e < 0)
        t.prepend(QChar('-'));
    else if (alwaysSign)
        t.prepend(QChar('+'));
    return t;
}

// Chooses E form when there are more integer digits than precision, or when the value is below
// 1e-4 (exponent under -3). Example: 1234567 at precision 5 has digits "12346" and exponent 7,
// giving "1.2346E6".
QString generalText(const DecimalDigits& d, int precision, int expDigits, QChar sep)
{
    if (d.digits.empty())
        return QStringLiteral("0");
    QString out;
    if (d.negative)
        out += QChar('-');
    const int n = static_cast<int>(d.digits.size());
    if (d.exponent > precision || d.exponent < -3) {
        out += digitAt(d, 0);
        if (n > 1) {
            out += sep;
            for (int i = 1; i < n; ++i)
                out += digitAt(d, i);
        }
        out += QChar('E');
        out += exponentText(d.exponent - 1, false, expDigits);
    } else if (d.exponent <= 0) {
        out += QChar('0');
        out += sep;
        for (int i = d.exponent; i < n; ++i)
            out += digitAt(d, i);
    } else {
        // Example: digits "12" at exponent 4 give "1200".
        for (int i = 0; i < d.exponent; ++i)
            out += digitAt(d, i);
        if (n > d.exponent) {
            out += sep;
            for (int i = d.exponent; i < n; ++i)
                out += digitAt(d, i);
        }
    }
    return out;
}

// Always writes precision mantissa digits, padded with zeros, and a signed exponent. Zero gives
// exponent 0, for example "0.000E+00" at precision 4 with 2 exponent digits.
QString exponentFormText(const DecimalDigits& d, int precision, int expDigits, QChar sep)
{
    QString out;
    if (d.negative)
        out += QChar('-');
    out += digitAt(d, 0);
    if (precision > 1) {
        out += sep;
        for (int i = 1; i < precision; ++i)
            out += digitAt(d, i);
    }
    out += QChar('E');
    out += exponentText(d.digits.empty() ? 0 : d.exponent - 1, true, expDigits);
    return out;
}

// Writes exactly `decimals` fraction digits, with a lone "0" before the point when |v| < 1.
QString fixedText(const DecimalDigits& d, int decimals, QChar sep)
{
    QString out;
    if (d.negative)
        out += QChar('-');
    if (d.exponent <= 0)
        out += QChar('0');
    else
        for (int i = 0; i < d.exponent; ++i)
            out += digitAt(d, i);
    if (decimals > 0) {
        out += sep;
        for (int i = 0; i < decimals; ++i)
            out += digitAt(d, d.exponent + i);
    }
    return out;
}

QString nonFinite(double v)
{
    if (std::isnan(v))
        return QStringLiteral("NAN");
    return v > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
}

} // namespace

// Non-finite values give NAN, INF or -INF whatever the separator. A null sep means
// decimalSeparator().
QString FloatToStrF(double v, TFloatFormat fmt, int precision, int digits, QChar sep)
{
    if (!std::isfinite(v))
        return nonFinite(v);
    if (sep.isNull())
        sep = decimalSeparator();
    precision = std::clamp(precision, 1, 18);
    switch (fmt) {
    // For ffGeneral and ffExponent, digits is the minimum exponent width, clamped to 0..4.
    case ffGeneral: return generalText(toDecimal(v, precision), precision, std::clamp(digits, 0, 4), sep);
    case ffExponent: return exponentFormText(toDecimal(v, precision), precision, std::clamp(digits, 0, 4), sep);
    case ffFixed:
    default: {
        digits = std::clamp(digits, 0, 18);
        const DecimalDigits d = toDecimal(v, precision, digits);
        // Example: 123456.7 at precision 4 with 2 digits rounds to "1235" at exponent 6. Since 6 >
        // 4, the result is "1.235E5".
        if (d.exponent > precision) // too many integer digits: general form
            return generalText(d, precision, 0, sep);
        return fixedText(d, digits, sep);
    }
    }
}

// 15 significant digits, general form, and no minimum exponent width.
QString FloatToStr(double v, QChar sep) { return FloatToStrF(v, ffGeneral, 15, 0, sep); }

// Never switches to E form: 1e20 with 0 digits is digits "1" at exponent 21, padded to 21
// characters.
QString FixedNotation(double v, int digits, QChar sep)
{
    if (!std::isfinite(v))
        return nonFinite(v);
    if (sep.isNull())
        sep = decimalSeparator();
    digits = std::clamp(digits, 0, 18);
    return fixedText(toDecimal(v, 18, digits), digits, sep);
}

// ---- FormatFloat ----------------------------------------------------------------------------

namespace {

// Only a ";" outside quotes splits. Quotes stay in the section text, and an unclosed quote runs to
// the end. "#,##0;(#,##0);zero" gives three sections.
QStringList splitSections(const QString& pattern)
{
    QStringList out;
    QString cur;
    QChar quote;
    for (QChar c : pattern) {
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            cur += c;
        } else if (c == '\'' || c == '"') {
            quote = c;
            cur += c;
        } else if (c == ';') {
            out << cur;
            cur.clear();
        } else {
            cur += c;
        }
    }
    out << cur;
    return out;
}

struct PatternInfo {
    int intCount = 0;      // digit placeholders before the point
    int firstIntZero = -1; // index of the first "0" among them
    int decCount = 0;      // digit placeholders after the point
    int lastDecZero = 0;   // 1-based index of the last "0" after the point
    bool point = false;
    bool thousands = false;
    bool scientific = false;
};

// "E" or "e" starts an exponent only when a sign follows. Otherwise it is literal text.
bool isExpStart(const QString& p, int i)
{
    return (p[i] == 'E' || p[i] == 'e') && i + 1 < p.size() && (p[i + 1] == '+' || p[i + 1] == '-');
}

// Quoted text is skipped. Counting stops at the exponent, so its zeros are not taken as digit
// placeholders.
PatternInfo analyse(const QString& p)
{
    PatternInfo in;
    for (int i = 0; i < p.size(); ++i) {
        const QChar c = p[i];
        if (c == '\'' || c == '"') {
            const int j = p.indexOf(c, i + 1);
            i = j < 0 ? p.size() : j;
        } else if (c == '0' || c == '#') {
            if (!in.point) {
                if (c == '0' && in.firstIntZero < 0)
                    in.firstIntZero = in.intCount;
                ++in.intCount;
            } else {
                ++in.decCount;
                if (c == '0')
                    in.lastDecZero = in.decCount;
            }
        } else if (c == '.') {
            in.point = true;
        } else if (c == ',') {
            if (!in.point)
                in.thousands = true;
        } else if (isExpStart(p, i)) {
            in.scientific = true;
            break; // what follows belongs to the exponent and the suffix
        }
    }
    return in;
}

QString formatSection(const QString& p, double v, bool withMinus, QChar sep)
{
    const PatternInfo in = analyse(p);
    // The placeholders from the first integer "0" up to the point are mandatory. In "#0##" four
    // placeholders with the first "0" at index 1 give 3 mandatory digits.
    const int minInt = in.firstIntZero < 0 ? 0 : in.intCount - in.firstIntZero;

    DecimalDigits d;
    int shownExp = 0;
    QString intDigits, frac;
    if (in.scientific) {
        const int prec = std::clamp(in.intCount + in.decCount, 1, 18);
        d = toDecimal(v, prec);
        // Places intCount digits before the point. Example: "0.00E+00" with 1234 gives digits
        // "123", exponent 4 and shown exponent 3, so the result is "1.23E+03".
        shownExp = d.digits.empty() ? 0 : d.exponent - in.intCount;
        for (int i = 0; i < in.intCount; ++i)
            intDigits += digitAt(d, i);
        for (int i = 0; i < in.decCount; ++i)
            frac += digitAt(d, in.intCount + i);
        // Leading zeros of the mantissa beyond the required ones are dropped.
        while (intDigits.size() > std::max(minInt, 0) && intDigits.startsWith(QChar('0')))
            intDigits.remove(0, 1);
    } else {
        // Rounded at decCount places, with at most 18 significant digits. Values at 1e18 and above
        // never reach here (see FormatFloat).
        d = toDecimal(v, 18, in.decCount);
        for (int i = 0; i < d.exponent; ++i)
            intDigits += digitAt(d, i);
        for (int i = 0; i < in.decCount; ++i)
            frac += digitAt(d, d.exponent + i);
    }
    while (intDigits.size() < minInt)
        intDigits.prepend(QChar('0'));
    // Trailing zeros under optional "#" places are dropped, down to the last "0" place. "0.0##"
    // with 1.5 turns "150" into "15".
    while (frac.size() > in.lastDecZero && frac.endsWith(QChar('0')))
        frac.chop(1);

    QString out;
    // The negative section carries no minus sign. A value that rounded to no digits loses its
    // minus too.
    if (withMinus && d.negative && !d.digits.empty())
        out += QChar('-');

    const QChar tsep = thousandSeparator();
    const int len = static_cast<int>(intDigits.size());
    // A separator follows every third digit counted from the right. 1234567 under "#,##0" gets
    // them after k = 7 and k = 4, giving "1,234,567".
    auto putInt = [&](int k) { // k: 1-based position from the right
        out += intDigits[len - k];
        if (in.thousands && k > 1 && (k - 1) % 3 == 0)
            out += tsep;
    };
    int intIdx = 0, decIdx = 0;
    bool pointDone = false;
    // A pattern without integer placeholders still prints the integer digits, before the point,
    // before the exponent or at the end.
    auto flushIntIfNone = [&] {
        if (in.intCount == 0 && !pointDone)
            for (int k = len; k >= 1; --k)
                putInt(k);
    };
    for (int i = 0; i < p.size(); ++i) {
        const QChar c = p[i];
        if (c == '\'' || c == '"') {
            const int j = p.indexOf(c, i + 1);
            const int end = j < 0 ? p.size() : j;
            out += p.mid(i + 1, end - i - 1);
            i = end;
        } else if ((c == '0' || c == '#') && !pointDone) {
            // The first placeholder also takes the digits that have no placeholder. Example: "#0"
            // with 12345 writes "123" here, then "4" and "5".
            if (intIdx == 0)
                for (int k = len; k > in.intCount; --k) // digits beyond the placeholders
                    putInt(k);
            const int k = in.intCount - intIdx;
            // Past the digits, a placeholder writes nothing. Mandatory zeros were already
            // prepended to intDigits.
            if (k <= len)
                putInt(k);
            ++intIdx;
        } else if (c == '0' || c == '#') {
            if (decIdx < frac.size())
                out += frac[decIdx];
            ++decIdx;
        } else if (c == '.') {
            if (!pointDone) {
                flushIntIfNone();
                pointDone = true;
                // The point is written only when fraction digits remain.
                if (!frac.isEmpty())
                    out += sep;
            }
        } else if (c == ',') {
            // thousands separator flag, placed with the digits
        } else if (in.scientific && isExpStart(p, i)) {
            flushIntIfNone();
            pointDone = true;
            // The zeros after the sign set the exponent width, capped at 4. They are consumed
            // here.
            const bool always = p[i + 1] == '+';
            int j = i + 2, zeros = 0;
            while (j < p.size() && p[j] == '0') {
                ++zeros;
                ++j;
            }
            out += c;
            out += exponentText(shownExp, always, std::min(zeros, 4));
            i = j - 1;
        } else {
            out += c;
        }
    }
    if (!pointDone && in.intCount == 0)
        flushIntIfNone();
    return out;
}

} // namespace

// The first section is used for positives, the second for negatives without a minus sign, and the
// third for zero. An empty or missing section falls back to the first. The zero test uses v
// itself, so a tiny value that rounds to zero still takes the first or second section.
QString FormatFloat(const QString& pattern, double v, QChar sep)
{
    if (!std::isfinite(v))
        return nonFinite(v);
    if (sep.isNull())
        sep = decimalSeparator();
    const QStringList sections = splitSections(pattern);
    if (pattern.isEmpty() || sections[0].isEmpty())
        return FloatToStr(v, sep);
    QString sec = sections[0];
    bool withMinus = true;
    if (v == 0 && sections.size() >= 3 && !sections[2].isEmpty()) {
        sec = sections[2];
    } else if (v < 0 && sections.size() >= 2 && !sections[1].isEmpty()) {
        sec = sections[1];
        withMinus = false;
    }
    // Plain patterns hold at most 18 significant digits, so large values use the general form.
    if (!analyse(sec).scientific && std::fabs(v) >= 1e18)
        return FloatToStr(v, sep);
    return formatSection(sec, v, withMinus, sep);
}

// ---- input ----------------------------------------------------------------------------------

bool TryStrToFloat(const QString& s, double& out)
{
    // U+066B: the separator that Arabic and Persian locales give; texts written with it read too.
    constexpr char16_t kArabicDecimal = 0x066B;
    // Accepts surrounding blanks, one optional sign, digits with ".", "," or U+066B as the point,
    // and an optional exponent with at least one digit. There must be at least one mantissa digit,
    // and no thousands separators are taken. An ASCII copy is built for from_chars, and a "+" is
    // left out of it.
    const QString t = s.trimmed();
    const int n = static_cast<int>(t.size());
    std::string buf;
    buf.reserve(static_cast<size_t>(n));
    int i = 0;
    bool neg = false;
    if (i < n && (t[i] == '+' || t[i] == '-')) {
        neg = t[i] == '-';
        if (neg)
            buf.push_back('-');
        ++i;
    }
    int intDigits = 0, sigIntDigits = 0, fracDigits = 0, leadFracZeros = 0;
    bool seenSig = false;
    while (i < n && t[i] >= '0' && t[i] <= '9') {
        // Leading integer zeros are not significant.
        if (t[i] != '0' || seenSig) {
            seenSig = true;
            ++sigIntDigits;
        }
        buf.push_back(static_cast<char>(t[i].unicode()));
        ++intDigits;
        ++i;
    }
    if (i < n && (t[i] == '.' || t[i] == ',' || t[i] == QChar(kArabicDecimal))) {
        buf.push_back('.');
        ++i;
        while (i < n && t[i] >= '0' && t[i] <= '9') {
            // Zeros after the point count only while no significant digit has been seen.
            if (!seenSig && t[i] == '0')
                ++leadFracZeros;
            else
                seenSig = true;
            buf.push_back(static_cast<char>(t[i].unicode()));
            ++fracDigits;
            ++i;
        }
    }
    if (intDigits + fracDigits == 0)
        return false;
    long long expVal = 0;
    if (i < n && (t[i] == 'e' || t[i] == 'E')) {
        buf.push_back('e');
        ++i;
        bool expNeg = false;
        if (i < n && (t[i] == '+' || t[i] == '-')) {
            expNeg = t[i] == '-';
            buf.push_back(static_cast<char>(t[i].unicode()));
            ++i;
        }
        int expDigits = 0;
        while (i < n && t[i] >= '0' && t[i] <= '9') {
            // The exponent saturates once it exceeds 100000. That is still enough to tell overflow
            // from underflow below, and it cannot overflow.
            if (expVal < 100000)
                expVal = expVal * 10 + (t[i].unicode() - '0');
            buf.push_back(static_cast<char>(t[i].unicode()));
            ++expDigits;
            ++i;
        }
        if (expDigits == 0)
            return false;
        if (expNeg)
            expVal = -expVal;
    }
    // Any character left over rejects the whole text.
    if (i != n)
        return false;

    double val = 0;
    const auto res = std::from_chars(buf.data(), buf.data() + buf.size(), val, std::chars_format::general);
    if (res.ptr != buf.data() + buf.size())
        return false;
    if (res.ec == std::errc::result_out_of_range) {
        // Places the first significant digit relative to the point. Example: "1e400" gives 1 + 400
        // > 0, so it overflows and fails. "0.001e-400" gives -2 - 400, so it reads as a zero with
        // the sign of the text.
        const long long magnitude = (sigIntDigits > 0 ? sigIntDigits : -leadFracZeros) + expVal;
        if (magnitude > 0)
            return false; // overflow
        val = neg ? -0.0 : 0.0;
    } else if (res.ec != std::errc()) {
        return false;
    }
    out = val;
    return true;
}

double StrToFloat(const QString& s)
{
    double v = 0;
    // EConvertError quotes the text as given, untrimmed.
    if (!TryStrToFloat(s, v))
        throw EConvertError(QStringLiteral("'%1' is not a valid floating point value").arg(s));
    return v;
}

double StrToFloatDef(const QString& s, double def)
{
    double v = 0;
    return TryStrToFloat(s, v) ? v : def;
}

} // namespace vq
