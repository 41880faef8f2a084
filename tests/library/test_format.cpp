/*
 * Tests the float text conversions: FloatToStrF in fixed, general and exponent form, FormatFloat
 * with picture patterns, and TryStrToFloat, StrToFloat and StrToFloatDef reading text. Expected
 * texts are written once with a point. withSep turns them into comma texts, and
 * ScopedDecimalSeparator sets the default separator for the calls inside its scope. Most checks
 * run under both separators, so a result that leans on one locale fails in the other loop pass.
 * The last test formats under a comma and reads back under a point, so output and input must agree
 * across separators.
 */
#include "vq_format.h"

#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <limits>

using namespace vq;

namespace {

// Expected texts are written with "." and checked under both separators ("." -> ",").
QString withSep(const char* s, QChar sep)
{
    // Every point in the text becomes a comma, so table texts may hold only a decimal point and
    // never a grouping point.
    QString t = QString::fromLatin1(s);
    if (sep == ',')
        t.replace('.', ',');
    return t;
}

// v is the input, f the form, p the precision in significant digits, d the digits count, and text
// the expected result written with a point.
struct FmtCase {
    double v;
    TFloatFormat f;
    int p, d;
    const char* text;
};

} // namespace

TEST(Format, FloatToStrFTableUnderPointAndComma)
{
    // Worked example: 123.456 with precision 4 gives the significant digits 1235 with a tie
    // rounded away from zero, so 123.5, and decimals 2 pads this to "123.50". 2.675 is stored as
    // slightly less than 2.675, so it rounds down to "2.67".
    const FmtCase cases[] = {
        // fixed: precision limits the significant digits, zeros appended up to the decimals
        {123.456, ffFixed, 4, 2, "123.50"},
        {1234.5, ffFixed, 4, 1, "1235.0"}, // exact tie, away from zero
        {0.125, ffFixed, 15, 2, "0.13"},   // exact tie
        {-0.125, ffFixed, 15, 2, "-0.13"},
        {2.675, ffFixed, 15, 2, "2.67"}, // binary value lies below the tie
        {1.005, ffFixed, 15, 2, "1.00"},
        {0.5, ffFixed, 4, 0, "1"},
        {2.5, ffFixed, 15, 0, "3"},
        {-2.5, ffFixed, 15, 0, "-3"},
        {0.4, ffFixed, 4, 0, "0"},
        {-0.001, ffFixed, 15, 2, "0.00"}, // rounds to zero: no sign
        {0.0, ffFixed, 4, 2, "0.00"},
        {0.000123, ffFixed, 4, 6, "0.000123"},
        {0.0001234, ffFixed, 2, 6, "0.000120"},
        {123456.789, ffFixed, 20, 2, "123456.79"}, // precision above 18 is taken as 18
        {9999.4, ffFixed, 4, 0, "9999"},
        // more integer digits than the precision: general form with that precision
        {12345.6, ffFixed, 4, 1, "1.235E4"},
        {9999.6, ffFixed, 4, 0, "1E4"}, // rounding carries into a fifth digit
        {-1234567.0, ffFixed, 6, 2, "-1.23457E6"},
        // general
        {0.1, ffGeneral, 15, 0, "0.1"},
        {1.0 / 3, ffGeneral, 15, 0, "0.333333333333333"},
        {100.0, ffGeneral, 15, 0, "100"},
        {-1.5, ffGeneral, 15, 0, "-1.5"},
        {0.0, ffGeneral, 15, 0, "0"},
        {0.0001, ffGeneral, 15, 0, "0.0001"},
        {0.00001, ffGeneral, 15, 0, "1E-5"},
        {1e-10, ffGeneral, 15, 0, "1E-10"},
        {1e20, ffGeneral, 15, 0, "1E20"},
        {123456789012345678.0, ffGeneral, 15, 0, "1.23456789012346E17"},
        {0.125, ffGeneral, 2, 0, "0.13"},
        {1e-10, ffGeneral, 15, 2, "1E-10"},
        {2e-5, ffGeneral, 15, 3, "2E-005"},
        // exponent: precision digits in all, sign always, minimum exponent digits
        {123.4, ffExponent, 4, 2, "1.234E+02"},
        {123.456789, ffExponent, 6, 2, "1.23457E+02"},
        {-0.5, ffExponent, 6, 2, "-5.00000E-01"},
        {0.5, ffExponent, 4, 2, "5.000E-01"},
        {0.0, ffExponent, 4, 2, "0.000E+00"},
        {9.9996, ffExponent, 4, 2, "1.000E+01"},
        {1e-100, ffExponent, 3, 2, "1.00E-100"},
        {42.0, ffExponent, 1, 0, "4E+1"},
    };
    // The pin is made inside the loop body, so each pass runs the whole table under one separator
    // only.
    for (QChar sep : {QChar('.'), QChar(',')}) {
        ScopedDecimalSeparator pin(sep);
        for (const auto& c : cases)
            EXPECT_EQ(FloatToStrF(c.v, c.f, c.p, c.d), withSep(c.text, sep))
                << c.v << " fmt " << c.f << " p " << c.p << " d " << c.d << " sep " << char(sep.unicode());
        // FloatToStr uses the general form: 2.5 keeps its one decimal and has no padding.
        EXPECT_EQ(FloatToStr(2.5), withSep("2.5", sep));
    }
    // an explicit separator overrides the seam
    ScopedDecimalSeparator pin(',');
    // The fifth argument names the separator, so the result has a point even though a comma is
    // pinned.
    EXPECT_EQ(FloatToStrF(1.5, ffFixed, 4, 1, '.'), "1.5");
    // NaN and negative infinity give fixed upper-case words that do not depend on the separator.
    EXPECT_EQ(FloatToStr(std::numeric_limits<double>::quiet_NaN()), "NAN");
    EXPECT_EQ(FloatToStr(-std::numeric_limits<double>::infinity()), "-INF");
}

TEST(Format, FormatFloatPatterns)
{
    // In the patterns, 0 forces a digit, # is optional, a comma groups, E+ or E- gives an
    // exponent, ; splits positive, negative and zero sections, and quotes hold literal text. For
    // example, -1.5 with "0.00;(0.00)" uses the second section without a minus sign and gives
    // "(1.50)".
    const struct {
        const char* pattern;
        double v;
        const char* text;
    } cases[] = {
        {"####0.00", 3.14159, "3.14"},
        {"####0.00", 123456.789, "123456.79"}, // digits beyond the placeholders are kept
        {"####0.00", -0.004, "0.00"},
        {"###0.0000", -0.5, "-0.5000"},
        {"##00", 5, "05"},
        {"##00", 26, "26"},
        {"00", 7, "07"},
        {"0.000", 0.0625, "0.063"}, // exact tie
        {"0.0", -0.05, "-0.1"},     // binary 0.05 lies above the tie
        {"0.00E+00", 123.4, "1.23E+02"},
        {"0.00E+00", 0.000123, "1.23E-04"},
        {"0.00E-00", 123.4, "1.23E02"},
        {"0.000E+00", 0.0, "0.000E+00"},
        {"0.##", 5, "5"},
        {"0.##", 5.5, "5.5"},
        {"#,##0.00", 1234567.891, "1,234,567.89"},
        {"0.00;(0.00)", -1.5, "(1.50)"},
        {"0.00;(0.00);'zero'", 0.0, "zero"},
        {"'x='0.0' mm'", 2.25, "x=2.3 mm"},
        {"", 0.1, "0.1"},
    };
    // The point is passed explicitly, so this table does not depend on the pinned separator.
    for (const auto& c : cases)
        EXPECT_EQ(FormatFloat(c.pattern, c.v, '.'), QString::fromLatin1(c.text)) << c.pattern << " " << c.v;

    // Under a comma the grouping mark becomes a point, as 1234567.891 turning into "1.234.567,89"
    // shows.
    ScopedDecimalSeparator pin(',');
    EXPECT_EQ(FormatFloat("####0.00", 3.14159), "3,14");
    EXPECT_EQ(FormatFloat("#,##0.00", 1234567.891), "1.234.567,89");
    EXPECT_EQ(FormatFloat("0.000E+00", 0.5), "5,000E-01");
}

TEST(Format, DecimalInputAcceptsCommaOrPointUnderEitherLocale)
{
    const struct {
        const char* text;
        double v;
    } good[] = {
        {"0,5", 0.5}, {"0.5", 0.5}, {" 12 ", 12}, {"-1,5e3", -1500}, {"1E-3", 0.001},
        {".5", 0.5},  {"5.", 5},    {"+2", 2},    {"1e-400", 0},     {"1.7976931348623157e308", 1.7976931348623157e308},
    };
    // Rejected inputs include empty text, infinities, NaN, hex, repeated or mixed separators, an
    // incomplete exponent, inner spaces, trailing junk and 1e400, which is out of range. 1e-400 in
    // the good list is accepted and gives 0.
    const char* bad[] = {"",      " ",  "inf", "-INF",  "nan",  "NaN", "0x10",  "0x1p3", "1,5,3", "1.5.3",
                         "1,5.3", "1e", "e5",  "1 000", "1.5x", "--1", "1e400", "-",     ",",     "1e+"};
    for (QChar sep : {QChar('.'), QChar(',')}) {
        ScopedDecimalSeparator pin(sep);
        for (const auto& c : good) {
            // -99 is a marker value that shows whether a failed parse wrote to the output.
            double v = -99;
            EXPECT_TRUE(TryStrToFloat(c.text, v)) << c.text;
            EXPECT_EQ(v, c.v) << c.text;
        }
        for (const char* b : bad) {
            double v = -99;
            EXPECT_FALSE(TryStrToFloat(b, v)) << b;
            EXPECT_EQ(v, -99) << b; // untouched on failure
        }
    }
    EXPECT_THROW(StrToFloat("abc"), EConvertError);
    // The exception's text quotes the rejected input, and this second call exists to check that
    // message.
    try {
        StrToFloat("abc");
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.text(), "'abc' is not a valid floating point value");
    }
    // Unreadable text gives the supplied default instead of throwing.
    EXPECT_EQ(StrToFloatDef("x", 7.0), 7.0);
}

TEST(Format, GeneralTextReadsBackUnderTheOtherSeparator)
{
    // The largest doubles too: their 15 digits rounded up would lie beyond the range.
    const double values[] = {0.1,
                             -2.5e-7,
                             123456.789,
                             1.0 / 3,
                             6.02214076e23,
                             0.0,
                             std::numeric_limits<double>::max(),
                             -std::numeric_limits<double>::max()};
    // The texts are compared rather than the doubles, because 15 digits cannot hold every bit: 1/3
    // reads back as a nearby double whose text is the same.
    for (double v : values) {
        QString t;
        {
            ScopedDecimalSeparator pin(',');
            t = FloatToStr(v);
        }
        ScopedDecimalSeparator pin('.');
        // StrToFloat must accept the comma text under a point pin, and for the largest doubles it
        // must accept the rounded-up text instead of throwing.
        const double back = StrToFloat(t);
        EXPECT_EQ(FloatToStr(back), FloatToStr(v)) << t.toStdString();
    }
}
