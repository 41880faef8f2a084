/*
 * Exercises the ostring_tool text helpers: repeated substitution, character filters, number
 * parsing and fixed-width formatting, date and duration texts, and numbered file names checked
 * against real files in a temporary folder. Each test builds its own ostring_tool. StrTI and StrTR
 * report success through the tool's UOk member, so UOk is read right after each call. Checks whose
 * result depends on the decimal separator pin it with ScopedDecimalSeparator.
 */
#include "vq_format.h"
#include "vq_string.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using vq::ostring_tool;

// substitute keeps replacing until no occurrence is left: "aaab" with "ab"→"b" goes aaab → aab →
// ab → b. When the replacement contains the searched text, as with "a"→"aa", it makes a single
// pass, so "banana" ends as "baanaanaa" and does not loop. An empty search text returns the text
// unchanged.
TEST(Strings, SubstituteRepeatsAndAlwaysEnds)
{
    ostring_tool s;
    const struct {
        const char *out, *in, *text, *result;
    } cases[] = {
        {"//", "/", "c://///tmp//", "c:/tmp/"}, // runs collapse to one
        {"ab", "b", "aaab", "b"},               // a new occurrence formed to the left
        {" ", "-", "12.03.2024 10:11", "12.03.2024-10:11"},
        {":", ".", "10:11:12", "10.11.12"},
        {"a", "aa", "banana", "baanaanaa"}, // replacement holds the text: one pass
        {"x", "x", "xx", "xx"},
        {"", "y", "abc", "abc"}, // nothing to search for
        {"b", "", "abba", "aa"},
    };
    // The streamed search and replacement texts name the failing case.
    for (const auto& c : cases)
        EXPECT_EQ(s.substitute(c.out, c.in, c.text), QString(c.result)) << c.out << " -> " << c.in;
}

TEST(Strings, CharacterHelpers)
{
    ostring_tool s;
    EXPECT_EQ(s.change_char('a', 'o', "banana"), "bonono");
    EXPECT_EQ(s.kommazupunkt("1,5,6"), "1.5.6");
    EXPECT_EQ(s.punkt2komma("1.5"), "1,5");
    // Spaces are removed but the tab stays, so only the space character counts here.
    EXPECT_EQ(s.AlleLeerzEntf(" 1 2\t3 "), "12\t3");
    EXPECT_EQ(s.change_ch2str('#', "\r", "a#b"), "a\rb");
    EXPECT_EQ(s.del_char('-', "a-b-c"), "abc");
    // Letters, digits, underscore and point survive; space, slash, colon and the umlaut are
    // dropped.
    EXPECT_EQ(s.onlyerlaubt("Mess 1/2: ok_Ä.dat"), "Mess12ok_.dat");
    EXPECT_EQ(s.change_char2erlaubt('_', "a b/c"), "a_b_c");
    {
        // The comma is pinned only inside this block, so todecimalsep turns both point and comma
        // into it.
        vq::ScopedDecimalSeparator pin(',');
        EXPECT_EQ(s.todecimalsep("1.5;2,5"), "1,5;2,5");
    }
    // delet counts from 1: delet(d, 2, 3) on "abcdef" removes "bcd". Position 0 and positions past
    // the end change nothing, and a count that runs past the end cuts the rest, so "aef" becomes
    // "a".
    QString d = "abcdef";
    s.delet(d, 2, 3);
    EXPECT_EQ(d, "aef");
    s.delet(d, 0, 1);
    s.delet(d, 9, 1);
    EXPECT_EQ(d, "aef");
    s.delet(d, 2, 99);
    EXPECT_EQ(d, "a");
    EXPECT_TRUE(s.Kleinbuchstabe(QChar(132)));
    EXPECT_TRUE(s.Grossbuchstabe(QChar(154)));
    EXPECT_FALSE(s.Buchstabe('1'));
    EXPECT_TRUE(s.Ziffer('7'));
    // IntRange includes its upper bound; RealRange rejects 3.5 against a top of 3.
    EXPECT_TRUE(s.IntRange(1, 3, 3));
    EXPECT_FALSE(s.RealRange(1, 3, 3.5));
    // next_string returns the text before the first separator and removes it, separator included,
    // from tmp. With no separator it returns the whole text and leaves tmp as it was.
    QString tmp = "a;b;c";
    EXPECT_EQ(s.next_string(";", tmp), "a");
    EXPECT_EQ(tmp, "b;c");
    tmp = "rest";
    EXPECT_EQ(s.next_string(";", tmp), "rest");
    EXPECT_EQ(tmp, "rest");
}

// StrTI trims spaces, rejects decimals in either notation, and accepts -32768 but not 40000. Every
// failure returns 0 with UOk false.
TEST(Strings, NumberConversions)
{
    ostring_tool s;
    const struct {
        const char* text;
        int value;
        bool ok;
    } ints[] = {{" 12 ", 12, true},       {"1,5", 0, false}, {"1.5", 0, false}, {"40000", 0, false},
                {"-32768", -32768, true}, {"abc", 0, false}, {"", 0, false}};
    for (const auto& c : ints) {
        EXPECT_EQ(s.StrTI(c.text), c.value) << c.text;
        EXPECT_EQ(s.UOk, c.ok) << c.text;
    }
    // Both separators are pinned in turn: StrTR and Str2R accept comma or point either way, and
    // StrTR ignores inner spaces (" 2 .25 " → 2.25). On bad input StrTR returns 0 and clears UOk,
    // while Str2R throws EConvertError.
    for (QChar sep : {QChar('.'), QChar(',')}) {
        vq::ScopedDecimalSeparator pin(sep);
        EXPECT_EQ(s.StrTR("1,5"), 1.5);
        EXPECT_TRUE(s.UOk);
        EXPECT_EQ(s.StrTR(" 2 .25 "), 2.25);
        EXPECT_EQ(s.StrTR("x"), 0);
        EXPECT_FALSE(s.UOk);
        EXPECT_EQ(s.Str2R("1.5"), 1.5);
        EXPECT_EQ(s.Str2R("1,5"), 1.5);
        EXPECT_THROW(s.Str2R("1,5x"), vq::EConvertError);
        // the fixed texts always use the point
        EXPECT_EQ(s.rtstr(3.14159, 8, 2), "    3.14");
        // rtstr pads to the width on the left, but a longer number exceeds the width instead of
        // switching to exponent form.
        EXPECT_EQ(s.rtstr(1e20, 10, 2), "100000000000000000000.00"); // fixed, however long
        EXPECT_EQ(s.rtstr(-1e19, 25, 0), "    -10000000000000000000");
        // rtstr2 rounds -2.5 away from zero to "-3". rtstr1 gives exponent form with the given
        // decimals and a leading space in place of a minus sign.
        EXPECT_EQ(s.rtstr2(-2.5, 0), "-3");
        EXPECT_EQ(s.rtstr1(123.4, 2), " 1.23E+02");
        EXPECT_EQ(s.rtstr1(-0.5, 1), "-5.0E-01");
    }
}

TEST(Strings, DatesDurationsAndFileNames)
{
    ostring_tool s;
    const QDateTime dt(QDate(2024, 3, 7), QTime(9, 5, 4, 30));
    QString pd, pt;
    // The date and the time are joined by "_". The time part filled into pt also carries the
    // milliseconds, "030" here.
    EXPECT_EQ(s.datetime2string(dt, &pd, &pt), "2024.03.07_09.05.04");
    EXPECT_EQ(pd, "2024.03.07");
    EXPECT_EQ(pt, "09.05.04.030");
    EXPECT_EQ(s.getdatestr(dt), "20240307");
    EXPECT_EQ(s.gettimestr(dt), "090504");
    // A date 400 days ahead has 100 years taken off by check_date2000.
    QDateTime future = QDateTime::currentDateTime().addDays(400);
    const QDateTime f0 = future;
    s.check_date2000(future);
    EXPECT_EQ(future, f0.addYears(-100));
    QString empty;
    // An empty text passes check_date, text that is no date fails it, and sec_to_str turns NaN
    // into an empty text.
    EXPECT_TRUE(s.check_date(empty));
    QString junk = "no date";
    EXPECT_FALSE(s.check_date(junk));
    EXPECT_EQ(s.sec_to_str(std::nan("")), "");

    // The argument is in days. With true, whole hours are shown, so 1.5 days is "36:00:00". tfak
    // is one second in days, which the 26:03:07 case rebuilds. With false, days come first as "Nd
    // + ", and a negative span prints its magnitude, so -65 s gives "00:01:05".
    EXPECT_EQ(s.durationstr(true, 1.5), "36:00:00");
    EXPECT_EQ(s.durationstr(true, (26 * 3600 + 3 * 60 + 7) * ostring_tool::tfak), "26:03:07");
    EXPECT_EQ(s.durationstr(false, 1.5), "1d + 12:00:00");
    EXPECT_EQ(s.durationstr(false, -(65 * ostring_tool::tfak)), "00:01:05");
    EXPECT_EQ(s.durationstr(true, 5 * ostring_tool::tfak), "00:00:05");
    // Days beyond what milliseconds in 64 bits hold keep their count.
    EXPECT_EQ(s.durationstr(false, 1e12 + 0.5), "1000000000000d + 12:00:00");
    EXPECT_EQ(s.durationstr(true, 1e12), "24000000000000:00:00");

    // The extension is cut from the first point in the file name; points in folder names are
    // ignored.
    EXPECT_EQ(s.delete_extension("/a.b/file.tar.gz"), "/a.b/file");
    EXPECT_EQ(s.delete_extension("plain"), "plain");

    QTemporaryDir dir;
    const QString dat = dir.filePath("data.dat");
    // A path that does not exist comes back unchanged. Otherwise the first free two-digit suffix
    // _01, _02 and so on is chosen, and after _99 the count goes on to _100.
    EXPECT_EQ(s.filename_hochzaehlen(dat), dat);
    auto touch = [](const QString& p) {
        QFile f(p);
        f.open(QIODevice::WriteOnly);
    };
    touch(dat);
    EXPECT_EQ(s.filename_hochzaehlen(dat), dir.filePath("data_01.dat"));
    touch(dir.filePath("data_01.dat"));
    EXPECT_EQ(s.filename_hochzaehlen(dat), dir.filePath("data_02.dat"));
    for (int n = 2; n <= 99; ++n)
        touch(dir.filePath(QStringLiteral("data_%1.dat").arg(n, 2, 10, QChar('0'))));
    EXPECT_EQ(s.filename_hochzaehlen(dat), dir.filePath("data_100.dat"));
    // a folder name holding the extension is left alone
    QDir(dir.path()).mkdir("x.dat");
    const QString inner = dir.filePath("x.dat/y.dat");
    touch(inner);
    EXPECT_EQ(s.filename_hochzaehlen(inner), dir.filePath("x.dat/y_01.dat"));
}
