// Numbers in files under a "." locale, a "," locale and a U+066B locale: what is written reads
// back, whichever locale wrote it and whichever reads it. The locale is pinned through the
// program's locale seam and, for the process-wide C functions, set for real.
#include "file_test_util.h"
#include "k_valuewins.h"
#include "file_locales.h"
#include "qx_locale.h"
#include "vq_format.h"
#include "vq_inifile.h"
#include "vq_xmlser.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <cstring>
#include <vector>

using filetest::readAll;

namespace {

// Compares raw bits rather than values, so a read-back that merely compares equal (0.0 against
// -0.0) counts as a mismatch and every digit must survive.
bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Values span tiny, huge, negative and zero, plus 0.1, which has no exact binary form; each must
// come back as the identical double, so the written text needs enough digits.
const double kValues[] = {0.5, -1234.5678, 1e-10, 123456789012345.0, 2.5e300, -1e-300, 0.0, 0.1};

} // namespace

// Checks that the second and third locales really have "," and U+066B as decimal points, so the
// round-trip tests below cannot pass on a locale that quietly fell back to ".".
TEST(LocaleFiles, TheArabicLocaleReallyHasItsOwnSeparator)
{
    EXPECT_EQ(loctest::fileLocales()[2].locale.decimalPoint(), QString(QChar(0x066B)));
    EXPECT_EQ(loctest::fileLocales()[1].locale.decimalPoint(), QStringLiteral(","));
}

TEST(LocaleFiles, NumbersCarryOnlyCommaOrPointAndReadBackWithAnyOfThem)
{
    for (const loctest::FileLocale& c : loctest::fileLocales()) {
        // Pins the locale for this iteration only; ok() is false when the system lacks that
        // locale.
        loctest::UnderLocale pin(c);
        ASSERT_TRUE(pin.ok()) << c.process << ": locale not available (the locales package, scripts/install-deps.sh)";
        const QString s(QChar(c.sep));
        EXPECT_EQ(vq::decimalSeparator(), QChar(c.sep)) << c.name;
        EXPECT_EQ(vq::FloatToStr(1.5), "1" + s + "5") << c.name;
        EXPECT_EQ(vq::FloatToStrF(123.456, vq::ffFixed, 18, 2), "123" + s + "46") << c.name;
        // An explicit separator argument overrides the pinned locale.
        EXPECT_EQ(vq::FloatToStrF(123.456, vq::ffFixed, 18, 2, QChar('.')), "123.46") << c.name;
        // Four significant digits round 1.23456 to 1.235, and the exponent has two digits, so the
        // "." locale gives "-1.235E-04".
        EXPECT_EQ(vq::FloatToStrF(-0.000123456, vq::ffExponent, 4, 2), "-1" + s + "235E-04") << c.name;
        EXPECT_EQ(vq::FormatFloat("###0.0000", 2.5), "2" + s + "5000") << c.name;
        // Reading accepts all three separators under every locale.
        for (const QString& in : {QStringLiteral("1.5"), QStringLiteral("1,5"), QString("1") + QChar(0x066B) + "5"})
            EXPECT_EQ(vq::StrToFloat(in), 1.5) << c.name << " reading " << in.toStdString();
    }
}

TEST(LocaleFiles, SettingsWrittenUnderOneLocaleReadBackUnderEvery)
{
    QTemporaryDir dir;
    for (const loctest::FileLocale& w : loctest::fileLocales()) {
        const QString path = dir.filePath(QString::fromLatin1(w.process) + ".ini");
        {
            loctest::UnderLocale pin(w);
            ASSERT_TRUE(pin.ok()) << w.process;
            vq::TVmeminifile ini(path);
            for (size_t i = 0; i < std::size(kValues); ++i)
                ini.WriteFloat("numbers", QString("v%1").arg(i), kValues[i]);
            ini.WriteString("texts", "unit", QString::fromUtf8("µs"));
            ini.WriteString("texts", "blanks", "  two blanks either side  ");
            // Writes the file while the writer's locale is still pinned; the scope closes before
            // any reading.
            ini.UpdateFile();
        }
        // Only the written separator appears; every line ends with CR LF.
        const QByteArray bytes = readAll(path);
        // Key v0 holds 0.5, so under the "," locale the line reads "v0=0,5" followed by CR LF.
        EXPECT_TRUE(bytes.contains(QByteArray("v0=0") + w.sep + "5\r\n")) << w.name;
        // The two UTF-8 bytes of U+066B never appear, so even the Arabic locale writes a one-byte
        // separator.
        EXPECT_FALSE(bytes.contains("\xD9\xAB")) << w.name;
        // Every LF must be preceded by CR.
        EXPECT_EQ(bytes.count('\n'), bytes.count("\r\n")) << w.name;
        for (const loctest::FileLocale& r : loctest::fileLocales()) {
            loctest::UnderLocale pin(r);
            const vq::TVmeminifile ini(path);
            // A missing key would yield the default 42.0 and fail the bit check.
            for (size_t i = 0; i < std::size(kValues); ++i)
                EXPECT_TRUE(sameBits(ini.ReadFloat("numbers", QString("v%1").arg(i), 42.0), kValues[i]))
                    << "written " << w.name << ", read " << r.name << ": " << kValues[i];
            EXPECT_EQ(ini.ReadString("texts", "unit", ""), QString::fromUtf8("µs"));
            // Leading and trailing blanks must survive the round trip.
            EXPECT_EQ(ini.ReadString("texts", "blanks", ""), "  two blanks either side  ");
        }
    }
    // A file that an older version wrote with the Arabic separator reads as well.
    const QString old = dir.filePath("old.ini");
    // The literal is split after \xAB; otherwise the hex escape would also swallow the following
    // 5.
    filetest::writeAll(old, "[s]\r\nv=1\xD9\xAB"
                            "5\r\n");
    EXPECT_EQ(vq::TVmeminifile(old).ReadFloat("s", "v", 0), 1.5);
}

TEST(LocaleFiles, DiagramSetupsWrittenUnderOneLocaleReadBackUnderEvery)
{
    QTemporaryDir dir;
    for (const loctest::FileLocale& w : loctest::fileLocales()) {
        const QString file = dir.filePath(QString::fromLatin1(w.process) + ".diaxml");
        {
            loctest::UnderLocale pin(w);
            ASSERT_TRUE(pin.ok()) << w.process;
            // Digits are set to 4 and bounds are set before the values, so the stored value keeps
            // all four decimals.
            vq::Tev ev(nullptr, nullptr);
            ev.SetName("ev_setup");
            ev.setinteger(3, 4); // digits shown: the value keeps its 4 decimals
            ev.setsingle(0, -1e6);
            ev.setsingle(1, 1e6);
            ev.setsingle(3, -1234.5678);
            ev.setsingle(2, 0.25);
            vq::Txmlser x;
            x.Save_comp(&ev, file, true);
        }
        const QByteArray bytes = readAll(file);
        // The XML always carries "." whatever locale wrote it.
        EXPECT_TRUE(bytes.contains("<property name=\"value\" type=\"Double\">-1234.5678</property>")) << w.name;
        EXPECT_TRUE(bytes.contains("<property name=\"increment\" type=\"Double\">0.25</property>")) << w.name;
        for (const loctest::FileLocale& r : loctest::fileLocales()) {
            loctest::UnderLocale pin(r);
            vq::Tev ev(nullptr, nullptr);
            ev.SetName("ev_setup");
            ev.setinteger(3, 4);
            // The reader repeats the digits and bounds but not the value or increment, which
            // therefore must come from the file.
            ev.setsingle(0, -1e6);
            ev.setsingle(1, 1e6);
            vq::Txmlser x;
            x.load_comp(&ev, file);
            EXPECT_EQ(ev.value(), -1234.5678) << "written " << w.name << ", read " << r.name;
            EXPECT_EQ(ev.getsingle(2), 0.25) << "written " << w.name << ", read " << r.name;
        }
    }
}
