#pragma once
// Number texts as the program writes and reads them: FloatToStrF (fixed, general,
// exponent), FloatToStr, FormatFloat patterns and decimal input. Output takes its decimal
// separator from one locale seam (system locale unless pinned); exact decimal ties round half
// away from zero. Input accepts comma or point and rejects inf, nan and hexadecimal forms.
#include <QChar>
#include <QString>
#include "vq_errors.h"
#include <string>

namespace vq {

// ---- locale seam ----------------------------------------------------------------------------

// The decimal separator used for output: the pinned value, else "," when the locale (qx_locale)
// has a decimal comma and "." for every other locale (U+066B included, which no Latin-1 file
// can carry).
QChar decimalSeparator();
// Pins the separator; QChar() returns to the system locale.
void setDecimalSeparator(QChar sep);
// Thousands separator of FormatFloat's "," ("." when the decimal separator is ",", else ",").
QChar thousandSeparator();

// Pins the separator for a scope (tests).
class ScopedDecimalSeparator {
public:
    explicit ScopedDecimalSeparator(QChar sep);
    ~ScopedDecimalSeparator();
    ScopedDecimalSeparator(const ScopedDecimalSeparator&) = delete;
    ScopedDecimalSeparator& operator=(const ScopedDecimalSeparator&) = delete;

private:
    QChar prev_;
};

// ---- output ---------------------------------------------------------------------------------

enum TFloatFormat { ffGeneral, ffExponent, ffFixed };

// FloatToStrF. precision = significant digits (1..18); digits:
//  ffFixed    decimals (0..18); more integer digits than precision give the general form
//             (precision significant digits, e.g. 1.235E5);
//  ffGeneral  minimum exponent digits (0..4); shortest form, exponent when the integer digits
//             exceed precision or the value is below 1E-4 (exponent sign only when negative);
//  ffExponent minimum exponent digits (0..4); d.ddd with precision digits, "E+"/"E-".
// sep: decimal separator; QChar() takes the locale seam's.
QString FloatToStrF(double v, TFloatFormat fmt, int precision, int digits, QChar sep = QChar());

// FloatToStr: general format, 15 significant digits, shortest form.
QString FloatToStr(double v, QChar sep = QChar());
// Fixed notation with `digits` decimals however many integer digits (18 significant digits,
// zeros after them); never the exponent form.
QString FixedNotation(double v, int digits, QChar sep = QChar());

// FormatFloat with a pattern of "0" "#" "." "," "E+0"/"E-0" and literals ('..', "..", others),
// up to three sections "positive;negative;zero". Empty pattern: FloatToStr.
QString FormatFloat(const QString& pattern, double v, QChar sep = QChar());

// Shorthands for the formats the program writes: (fixed, p, d), (general, p), (exponent, p, e).
inline QString fixedStr(double v, int precision, int decimals) { return FloatToStrF(v, ffFixed, precision, decimals); }
inline QString generalStr(double v, int precision) { return FloatToStrF(v, ffGeneral, precision, 0); }
inline QString exponentStr(double v, int precision, int expDigits)
{
    return FloatToStrF(v, ffExponent, precision, expDigits);
}

// ---- input ----------------------------------------------------------------------------------

// Decimal text to double: optional blanks around, optional sign, digits with one ".", "," or
// U+066B as decimal separator, optional exponent (E or e, optional sign, digits). Nothing else: no
// inf, nan, hexadecimal, thousands separators. Overflow fails; underflow gives 0.
bool TryStrToFloat(const QString& s, double& out);
// As TryStrToFloat; failure raises EConvertError ("'<text>' is not a valid floating point value").
double StrToFloat(const QString& s);
// As TryStrToFloat; failure returns def.
double StrToFloatDef(const QString& s, double def);

// ---- digits (shared by the formatters) ------------------------------------------------------

// A value as decimal digits: |v| = 0.d1d2d3... x 10^exponent, trailing zeros removed;
// zero has no digits and exponent 0.
struct DecimalDigits {
    bool negative = false;
    std::string digits;
    int exponent = 0;
};

// Rounds v to at most maxDigits significant digits and, when decimals >= 0, to at most
// decimals places after the point, half away from zero on the exact binary value.
DecimalDigits toDecimal(double v, int maxDigits, int decimals = -1);

} // namespace vq
