/*
 * Implements ostring_tool's text helpers: character and substring replacement, filtering to
 * allowed file-name characters, number parsing and formatting, date and time texts, and file-name
 * handling. Methods taking a text work on a copy and return it, except delet, next_string,
 * check_date and check_date2000, which change their reference argument. StrTR and StrTI report
 * success through the shared UOk flag, and StrTI parses through StrTR. The file-name helpers share
 * fileExt.
 */
#include "vq_string.h"

#include "vq_format.h"

#include <QFileInfo>
#include <cmath>

namespace vq {

namespace {

// Extension of the name part (with its point), as the platform's ExtractFileExt.
QString fileExt(const QString& path)
{
    // Only a point after the last '/' counts: "dir.v/file" has no extension, "a.b.c" gives ".c"; a
    // backslash is not treated as a separator.
    const int slash = path.lastIndexOf(QChar('/'));
    const int dot = path.lastIndexOf(QChar('.'));
    return dot > slash ? path.mid(dot) : QString();
}

QString twoDigits(int64_t v) { return QStringLiteral("%1").arg(v, 2, 10, QChar('0')); }

} // namespace

QString ostring_tool::change_char(QChar ch1, QChar ch2, const QString& instr) const
{
    QString s = instr;
    s.replace(ch1, ch2);
    return s;
}

QString ostring_tool::substitute(const QString& subout, const QString& subin, const QString& instr) const
{
    if (subout.isEmpty() || subin == subout)
        return instr;
    QString s = instr;
    if (subin.contains(subout)) {
        s.replace(subout, subin);
        return s;
    }
    // Replace the first occurrence again and again; a new one can begin at most
    // subout.size() - 1 characters before the place just replaced.
    int from = 0;
    for (;;) {
        const int i = s.indexOf(subout, from);
        if (i < 0)
            return s;
        s.replace(i, subout.size(), subin);
        // With a two-character subout replaced at i = 4, the search restarts at 3, where a new
        // occurrence made of the preceding character and the inserted text could begin.
        from = std::max(0, i - static_cast<int>(subout.size()) + 1);
    }
}

QString ostring_tool::kommazupunkt(const QString& dat) const { return change_char(',', '.', dat); }

QString ostring_tool::AlleLeerzEntf(const QString& St) const { return del_char(' ', St); }

QString ostring_tool::punkt2komma(const QString& dat) const { return change_char('.', ',', dat); }

QString ostring_tool::todecimalsep(const QString& txt) const
{
    const QChar sep = decimalSeparator();
    // Points are turned first, then commas, so both end up as the separator: with a comma locale
    // "1.234,5" becomes "1,234,5".
    return change_char(',', sep, change_char('.', sep, txt));
}

QString ostring_tool::change_ch2str(QChar ch1, const QString& str2, const QString& instr) const
{
    QString s = instr;
    s.replace(ch1, str2);
    return s;
}

QString ostring_tool::del_char(QChar ch, const QString& instr) const
{
    QString s = instr;
    s.remove(ch);
    return s;
}

// Only ASCII letters, digits and the four characters , - . _ pass; a blank, a slash or any
// non-ASCII letter fails.
bool ostring_tool::erlaubt(QChar ch)
{
    const char16_t c = ch.unicode();
    return c == ',' || c == '-' || c == '.' || c == '_' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') ||
           (c >= 'a' && c <= 'z');
}

QString ostring_tool::onlyerlaubt(const QString& instr) const
{
    QString s;
    for (QChar c : instr)
        if (erlaubt(c))
            s += c;
    return s;
}

QString ostring_tool::change_char2erlaubt(QChar ch2, const QString& instr) const
{
    QString s = instr;
    for (QChar& c : s)
        if (!erlaubt(c))
            c = ch2;
    return s;
}

void ostring_tool::delet(QString& S, int Index, int Count) const
{
    // An Index outside 1..size or a non-positive Count leaves S as it is; a Count reaching past
    // the end removes up to the end, as QString::remove does.
    if (Index < 1 || Index > S.size() || Count <= 0)
        return;
    S.remove(Index - 1, Count);
}

bool ostring_tool::Kleinbuchstabe(QChar ch) const
{
    const char16_t c = ch.unicode();
    return (c >= 'a' && c <= 'z') || c == 129 || c == 132 || c == 148;
}

bool ostring_tool::Grossbuchstabe(QChar ch) const
{
    const char16_t c = ch.unicode();
    return (c >= 'A' && c <= 'Z') || c == 142 || c == 153 || c == 154;
}

double ostring_tool::StrTR(const QString& St)
{
    UOk = true;
    // Blanks go before the comma becomes a point: "1 234,5" is parsed as "1234.5".
    const QString s = kommazupunkt(AlleLeerzEntf(St));
    double v = 0;
    if (s.isEmpty() || !TryStrToFloat(s, v)) {
        UOk = false;
        return 0;
    }
    return v;
}

int ostring_tool::StrTI(const QString& St)
{
    const QString s = AlleLeerzEntf(St);
    UOk = true;
    // A point or comma is refused before parsing, so "3.0" gives 0 with UOk false; out of range
    // values such as 40000 also give 0 with UOk false.
    if (s.contains(QChar('.')) || s.contains(QChar(','))) {
        UOk = false;
        return 0;
    }
    const double v = StrTR(s);
    if (!UOk)
        return 0;
    if (v >= -32768 && v <= 32767)
        return static_cast<int>(std::trunc(v));
    UOk = false;
    return 0;
}

double ostring_tool::Str2R(const QString& St) const { return StrToFloat(AlleLeerzEntf(St)); }

QString ostring_tool::rtstr(double Zahl, int width, int dec) const
{
    QString s = FixedNotation(Zahl, std::max(dec, 0), QChar('.'));
    while (s.size() < width)
        s.prepend(QChar(' '));
    return s;
}

QString ostring_tool::rtstr1(double Zahl, int num) const
{
    const QString s = FloatToStrF(Zahl, ffExponent, std::max(num, 0) + 1, 2, QChar('.'));
    return s.startsWith(QChar('-')) ? s : QChar(' ') + s;
}

QString ostring_tool::rtstr2(double Zahl, int Nach) const
{
    return FloatToStrF(Zahl, ffFixed, 18, std::max(Nach, 0), QChar('.'));
}

QString ostring_tool::next_string(const QString& tz, QString& tmp) const
{
    // Example: tz ";" and tmp "a;b;c" return "a" and leave "b;c"; an empty tz or no match returns
    // all of tmp and leaves it unchanged.
    const int i = tz.isEmpty() ? -1 : tmp.indexOf(tz);
    if (i < 0)
        return tmp;
    const QString head = tmp.left(i);
    tmp.remove(0, i + tz.size());
    return head;
}

bool ostring_tool::check_date(QString& dat) const
{
    dat = kommazupunkt(dat);
    if (dat.isEmpty())
        return true;
    // The second try widens "yy" in the locale's short format to "yyyy", so a four-digit year is
    // also accepted.
    return AFormatSettings.toDate(dat, QLocale::ShortFormat).isValid() ||
           AFormatSettings
               .toDate(dat, AFormatSettings.dateFormat(QLocale::ShortFormat)
                                .replace(QStringLiteral("yy"), QStringLiteral("yyyy")))
               .isValid();
}

QString ostring_tool::getdatestr(const QDateTime& adate) const { return adate.toString(QStringLiteral("yyyyMMdd")); }

QString ostring_tool::gettimestr(const QDateTime& atime) const { return atime.toString(QStringLiteral("hhmmss")); }

QString ostring_tool::datetime2string(const QDateTime& dt, QString* pdate, QString* ptime) const
{
    if (pdate)
        *pdate = dt.toString(QStringLiteral("yyyy.MM.dd"));
    if (ptime)
        *ptime = dt.toString(QStringLiteral("hh.mm.ss.zzz"));
    return dt.toString(QStringLiteral("yyyy.MM.dd_hh.mm.ss"));
}

QString ostring_tool::sec_to_str(double seczeit) const
{
    const double days = seczeit * tfak;
    if (!std::isfinite(days) || std::fabs(days) > 1e9)
        return QString();
    // Whole days are dropped and only the time of day is shown: 90000 s is 1.0417 days, giving
    // 01:00; -3600 s floors to -1 day with fraction 0.9583, giving 23:00. Rounding up to a full
    // day wraps to 00:00 through the modulo.
    const double frac = days - std::floor(days); // time of day
    int64_t ms = std::llround(frac * 86400000.0) % 86400000;
    return qx::localeTimeText(QTime(0, 0).addMSecs(static_cast<int>(ms)));
}

void ostring_tool::check_date2000(QDateTime& dt) const
{
    if (dt > QDateTime::currentDateTime())
        dt = dt.addYears(-100);
}

QString ostring_tool::delete_extension(const QString& dat) const
{
    QString s = dat;
    // Each pass removes the last extension: "a.b.c" gives "a.b", then "a".
    for (QString ext = fileExt(s); !ext.isEmpty(); ext = fileExt(s))
        s.chop(ext.size());
    return s;
}

QString ostring_tool::durationstr(bool inhours, double avalue) const
{
    const double t = std::fabs(avalue);
    if (!std::isfinite(t))
        return QString();
    // Whole days stay a double (no integer holds the days of a large value); the time of day
    // in milliseconds, as the platform decodes it.
    double days = std::floor(t);
    int64_t rest = std::llround((t - days) * 86400000.0);
    // Rounding can give a full day of milliseconds (0.99999999999 days), which is carried into
    // days so the hours stay below 24.
    if (rest >= 86400000) {
        days += 1;
        rest -= 86400000;
    }
    const int64_t h = rest / 3600000, m = rest / 60000 % 60, s = rest / 1000 % 60;
    const auto whole = [](double v) { return QString::number(v, 'f', 0); };
    if (inhours) {
        // Example: 1.5 days gives days 1 and rest 43200000, so h = 12 and hours = 12 + 24 = 36; a
        // single digit such as 6 for 0.25 days becomes "06".
        const QString hours = whole(double(h) + 24 * days);
        return (hours.size() < 2 ? QStringLiteral("0") + hours : hours) + QChar(':') + twoDigits(m) + QChar(':') +
               twoDigits(s);
    }
    QString out;
    if (days >= 1)
        out = whole(days) + QStringLiteral("d + ");
    return out + twoDigits(h) + QChar(':') + twoDigits(m) + QChar(':') + twoDigits(s);
}

QString ostring_tool::filename_hochzaehlen(const QString& dat) const
{
    if (!QFileInfo::exists(dat))
        return dat;
    const QString ext = fileExt(dat);
    // Only the last extension moves behind the counter: "a.tar.gz" gives "a.tar_01.gz"; after 99
    // the counter has three digits.
    const QString base = dat.left(dat.size() - ext.size()); // the extension at the end only
    for (int64_t n = 1;; ++n) {
        const QString cand = base + QChar('_') + twoDigits(n) + ext;
        if (!QFileInfo::exists(cand))
            return cand;
    }
}

} // namespace vq
