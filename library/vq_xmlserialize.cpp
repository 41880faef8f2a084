// Variant values and their type names, date-time and number texts, the document settings and
// the serializer object itself (its document, value texts, what it skips). Writing, reading,
// Base64 and the property facility are in the vq_xmlserialize_*.cpp files beside it.
#include "vq_xmlserialize.h"
#include "vq_xmlserialize_detail.h"

#include "qx_rtl.h"
#include "vq_errors.h"
#include "vq_format.h"

#include <QDate>
#include <algorithm>
#include <cmath>
#include <ctime>
#include <limits>

namespace vq {

using xs_detail::badConversion;
using xs_detail::toText;

// ---------------------------------------------------------------------------------------------
// Variant values and type names

XsVariant XsVariant::integer(long long v, int vt)
{
    XsVariant r;
    r.vt = vt;
    // Integer kinds share the 64-bit field i; vt says which kind the value is.
    r.i = v;
    return r;
}

XsVariant XsVariant::floating(double v, int vt)
{
    XsVariant r;
    r.vt = vt;
    r.d = v;
    return r;
}

XsVariant XsVariant::boolean(bool b)
{
    XsVariant r;
    r.vt = varBoolean;
    // A boolean is held as 0 or 1 in the integer field.
    r.i = b ? 1 : 0;
    return r;
}

XsVariant XsVariant::string(const QString& s, int vt)
{
    XsVariant r;
    r.vt = vt;
    r.s = s;
    return r;
}

namespace {

// Exclusive upper bound for the code StringToVarType returns for an empty name.
constexpr int kVarTypeCount = 16385;

// The codes that have a name, in ascending order; every other code up to kVarTypeCount has an
// empty one.
constexpr std::pair<int, const char*> kVarTypeNames[] = {
    {0, "Empty"},    {1, "Null"},     {2, "Smallint"},  {3, "Integer"},  {4, "Single"},   {5, "Double"},
    {6, "Currency"}, {7, "Date"},     {8, "OleStr"},    {9, "Dispatch"}, {10, "Error"},   {11, "Boolean"},
    {12, "Variant"}, {13, "Unknown"}, {16, "ShortInt"}, {17, "Byte"},    {18, "Word"},    {19, "LongWord"},
    {20, "Int64"},   {72, "StrArg"},  {256, "String"},  {257, "Any"},    {258, "String"}, {4095, "TypeMask"},
    {8192, "Array"}, {16384, "ByRef"}};

} // namespace

QString VarTypeToString(int code)
{
    // Linear search; an unnamed code such as 14 gives an empty string. Codes 256 and 258 both give
    // "String".
    for (const auto& [c, name] : kVarTypeNames)
        if (c == code)
            return QString::fromLatin1(name);
    return {};
}

int StringToVarType(const QString& name)
{
    // The lowest code of that name; an empty name is that of the first code without one.
    if (name.isEmpty()) {
        int code = 0;
        // The table is ascending, so one pass stops at the first gap: codes 0 to 13 are named,
        // code ends at 14 and the entry 16 leaves it there, so 14 is returned.
        for (const auto& n : kVarTypeNames)
            if (n.first == code)
                ++code;
        return code < kVarTypeCount ? code : 0;
    }
    // Case-insensitive and first match, so "string" gives 256, never 258; an unknown name gives 0,
    // the same as "Empty".
    for (const auto& [c, n] : kVarTypeNames)
        if (name.compare(QLatin1String(n), Qt::CaseInsensitive) == 0)
            return c;
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Date-time texts (values are days since 1899-12-30, the fraction is the time of day)

namespace {

constexpr qint64 kMSecsPerDay = 86400000;

// Julian day of day zero of the stored day count.
qint64 julianOfZero() { return QDate(1899, 12, 30).toJulianDay(); }

struct DateTimeParts {
    int y, mo, d, h, mi, s, ms;
};

DateTimeParts decodeDateTime(double value)
{
    // Rejects non-finite and out-of-range values before any date arithmetic.
    if (!std::isfinite(value) || std::fabs(value) > 3.0e6)
        throw EConvertError(QStringLiteral("Invalid date-time value"));
    const double whole = std::trunc(value);
    // The absolute value of the fraction is rounded to milliseconds; a fraction that rounds to a
    // whole day carries into days, e.g. 0.9999999999 gives day 1 at 00:00:00.000.
    const qint64 t = qx::Round(std::fabs(value - whole) * double(kMSecsPerDay));
    const qint64 days = qint64(whole) + t / kMSecsPerDay;
    const qint64 msOfDay = t % kMSecsPerDay;
    // Example: 1.5 gives 1899-12-31 12:00:00.000; -1.25 gives whole -1 and 6 hours, i.e.
    // 1899-12-29 06:00.
    const QDate date = QDate::fromJulianDay(julianOfZero() + days);
    DateTimeParts p{};
    p.y = date.year();
    p.mo = date.month();
    p.d = date.day();
    p.h = int(msOfDay / 3600000);
    p.mi = int(msOfDay / 60000 % 60);
    p.s = int(msOfDay / 1000 % 60);
    p.ms = int(msOfDay % 1000);
    return p;
}

double encodeDateTime(int y, int mo, int d, int h, int mi, int s, int ms)
{
    if (y < 1 || y > 9999 || !QDate::isValid(y, mo, d))
        throw EConvertError(QStringLiteral("Invalid argument to date encode"));
    if (h < 0 || h > 23 || mi < 0 || mi > 59 || s < 0 || s > 59 || ms < 0 || ms > 999)
        throw EConvertError(QStringLiteral("Invalid argument to time encode"));
    const double date = double(QDate(y, mo, d).toJulianDay() - julianOfZero());
    // Example: 1899-12-29 06:00 gives date -1 and time 0.25, so -1.25, the inverse of
    // decodeDateTime.
    const double time = double((qint64(h) * 3600 + mi * 60 + s) * 1000 + ms) / double(kMSecsPerDay);
    // Dates before 1899-12-30 carry the time fraction with the sign of the date.
    return date >= 0 ? date + time : date - time;
}

// Zero-padded to two digits: 7 gives "07".
QString two(int v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); }

// Decimal digits only; -1 otherwise (also for an empty text).
int numberOrMinus(const QString& s)
{
    // At most nine digits, so toInt cannot overflow an int.
    if (s.isEmpty() || s.size() > 9)
        return -1;
    for (QChar c : s)
        if (c < '0' || c > '9')
            return -1;
    return s.toInt();
}

int signedNumber(const QString& s)
{
    bool ok = false;
    // Accepts a leading sign; anything else that is no integer throws EConvertError.
    const int v = s.toInt(&ok);
    if (!ok)
        throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(s));
    return v;
}

} // namespace

int GetTimeZoneBias()
{
    // tzset makes a changed TZ setting count; the offset is that of the current moment, not of the
    // value being converted.
    tzset();
    std::time_t now = std::time(nullptr);
    std::tm tmv{};
    if (!localtime_r(&now, &tmv))
        return 0;
    // Minutes to add to local time to get UTC, the opposite sign of tm_gmtoff: UTC+2 gives -120. A
    // failing localtime_r gives 0.
    return int(-tmv.tm_gmtoff / 60);
}

QString DateTimeToXMLTime(double value, bool applyLocalBias)
{
    const DateTimeParts p = decodeDateTime(value);
    QString s = QStringLiteral("%1-%2-%3T%4:%5:%6.%7")
                    .arg(p.y, 4, 10, QLatin1Char('0'))
                    .arg(two(p.mo), two(p.d), two(p.h), two(p.mi), two(p.s))
                    .arg(p.ms, 3, 10, QLatin1Char('0'));
    const int bias = applyLocalBias ? GetTimeZoneBias() : 0;
    // Example: 1.5 with no bias gives "1899-12-31T12:00:00.000Z".
    if (bias == 0)
        return s + QLatin1Char('Z');
    const int a = std::abs(bias);
    // A negative bias is east of UTC: -120 gives "+02:00".
    return s + (bias < 0 ? QLatin1Char('+') : QLatin1Char('-')) + two(a / 60) + QLatin1Char(':') + two(a % 60);
}

double XMLTimeToDateTime(const QString& text, bool asUTC)
{
    QString date, time;
    const int t = text.indexOf(QLatin1Char('T'));
    if (t >= 0) {
        date = text.left(t);
        time = text.mid(t + 1);
    } else {
        date = text;
        // Without a 'T' the text is a date only, read as midnight.
        time = QStringLiteral("00:00:00");
    }
    // A leading minus is dropped, so the year is read without its sign.
    if (date.startsWith(QLatin1Char('-')))
        date = date.mid(1);
    if (date.size() > 4 && date[4] != QLatin1Char('-')) {
        // A year of more than four digits: its last four count.
        const int dash = date.indexOf(QLatin1Char('-'));
        // Example: "12024-05-01" has its dash at 5, so the text becomes "2024-05-01".
        if (dash > 4)
            date = date.mid(dash - 4);
    }
    // Fields are taken at fixed positions: year 0..3, month 5..6, day 8..9; a short text leaves
    // empty fields, which give -1.
    const int y = numberOrMinus(date.mid(0, 4));
    const int mo = numberOrMinus(date.mid(5, 2));
    const int d = numberOrMinus(date.mid(8, 2));

    bool timeError = false;
    int h = -1, mi = -1, s = -1, ms = 0;
    int offset = 0;
    bool hasOffset = false;
    // Shorter than "hh:mm:ss" is a time error.
    if (time.size() < 8) {
        timeError = true;
    } else {
        h = numberOrMinus(time.mid(0, 2));
        mi = numberOrMinus(time.mid(3, 2));
        s = numberOrMinus(time.mid(6, 2));
        if (time.size() > 8 && time[8] == QLatin1Char('.')) {
            // At least one ASCII digit must follow the point.
            if (time.size() < 10 || !time[9].isDigit() || time[9].unicode() > 127) {
                timeError = true;
            } else {
                int k = 9;
                while (k < time.size() && time[k] >= QLatin1Char('0') && time[k] <= QLatin1Char('9'))
                    ++k;
                const QString msText = time.mid(9, k - 9);
                // Seven or more digits give 1000000; any value above 999 is later rejected by
                // encodeDateTime with EConvertError.
                ms = msText.size() > 6 ? 1000000 : msText.toInt();
                if (k < time.size() && (time[k] == QLatin1Char('+') || time[k] == QLatin1Char('-'))) {
                    // The offset is read at fixed places after its sign: "+01:30" gives 90
                    // minutes, "-01:30" gives -90; a malformed part throws EConvertError from
                    // signedNumber.
                    const int oh = signedNumber(time.mid(k + 1, 2));
                    const int om = signedNumber(time.mid(k + 4, 2));
                    offset = oh * 60 + om;
                    if (time[k] == QLatin1Char('-'))
                        offset = -offset;
                    hasOffset = true;
                }
            }
        }
    }
    const bool dateOk = y >= 0 && mo >= 0 && d >= 0;
    const bool timeOk = !timeError && h >= 0 && mi >= 0 && s >= 0 && ms >= 0;
    // Date checks come first: with readable time fields only the date is named; otherwise the
    // message quotes date and time together.
    if (!dateOk && !timeError && mi >= 0 && s >= 0 && ms >= 0)
        throw EXSDateTimeException(QStringLiteral("'%1' ist kein gültiges Datum").arg(date));
    if (!dateOk)
        throw EXSDateTimeException(
            QStringLiteral("'%1' ist keine gültige Datums- und Uhrzeitangabe").arg(date + QLatin1Char(' ') + time));
    if (!timeOk)
        throw EXSDateTimeException(QStringLiteral("'%1' ist keine gültige Uhrzeit").arg(time));

    double v = encodeDateTime(y, mo, d, h, mi, s, ms);
    if (hasOffset) {
        // Subtracting the offset gives UTC; without an offset the text is taken as it stands.
        v -= double(offset) / 1440.0;
        if (!asUTC)
            v -= double(GetTimeZoneBias()) / 1440.0;
    }
    return v;
}

// The decimal separator is always '.', whatever the locale.
QString SoapFloatToStr(double value) { return FloatToStr(value, QLatin1Char('.')); }

double SoapStrToFloat(const QString& text)
{
    double v = 0;
    if (!TryStrToFloat(text, v))
        throw EConvertError(QStringLiteral("'%1' is not a valid floating point value").arg(text));
    return v;
}

// ---------------------------------------------------------------------------------------------
// Settings

QString TxsXMLSettings::Encoding() const
{
    // Every setting accessor creates the document on demand, so settings work before any parse.
    fOwner->ensureDocument();
    const QString e = fOwner->fXMLDoc->encoding;
    // A document without a declared encoding reports ISO-8859-1.
    return e.isEmpty() ? QStringLiteral("ISO-8859-1") : e;
}

void TxsXMLSettings::SetEncoding(const QString& e)
{
    fOwner->ensureDocument();
    const QString t = e.trimmed();
    // A blank name becomes ISO-8859-1, so this setter never leaves the encoding empty.
    fOwner->fXMLDoc->encoding = t.isEmpty() ? QStringLiteral("ISO-8859-1") : t;
}

TxsStandaloneType TxsXMLSettings::Standalone() const
{
    fOwner->ensureDocument();
    // Anything but "yes" in any case, the empty value included, reads as No.
    return fOwner->fXMLDoc->standalone.compare(QLatin1String("yes"), Qt::CaseInsensitive) == 0 ? TxsStandaloneType::Yes
                                                                                               : TxsStandaloneType::No;
}

void TxsXMLSettings::SetStandalone(TxsStandaloneType s)
{
    fOwner->ensureDocument();
    // Always stores "yes" or "no", never the empty value.
    fOwner->fXMLDoc->standalone = s == TxsStandaloneType::Yes ? QStringLiteral("yes") : QStringLiteral("no");
}

bool TxsXMLSettings::WellFormated() const
{
    fOwner->ensureDocument();
    return fOwner->fXMLDoc->autoIndent;
}

void TxsXMLSettings::SetWellFormated(bool b)
{
    fOwner->ensureDocument();
    fOwner->fXMLDoc->autoIndent = b;
}

void TxsXMLSettings::AssignTo(TxsXMLSettings& dest) const
{
    // Copied through the getters, so an empty source encoding arrives as "ISO-8859-1" and an empty
    // standalone as "no".
    dest.SetEncoding(Encoding());
    dest.SetStandalone(Standalone());
    dest.SetXSNormalization(XSNormalization());
    dest.SetWellFormated(WellFormated());
}

// ---------------------------------------------------------------------------------------------
// TXMLSerialize

namespace {
const QStringList kSpecialClassIdents{"scTStrings", "scTCollection", "scTBitmap"};
const QStringList kStorageIdents{"soIncludeObjectLinks", "soSortProperties", "soIgnoreSetPropertyError",
                                 "soStoreParentInfo", "soResetDefaultValues"};
} // namespace

// Publishes the two set properties with their identifier lists and default values.
QX_CLASS_IMPL(TXMLSerialize, qx::Component, [](qx::PropRegistrar<TXMLSerialize>& r) {
    r.set(
        "SpecialClasses", "TxsSpecialClasses", kSpecialClassIdents,
        [](const TXMLSerialize& s) { return s.SpecialClasses; },
        [](TXMLSerialize& s, long long v) { s.SpecialClasses = int(v); }, 0);
    r.set(
        "StorageOptions", "TxsStorageOptions", kStorageIdents, [](const TXMLSerialize& s) { return s.StorageOptions; },
        [](TXMLSerialize& s, long long v) { s.StorageOptions = int(v); },
        xsBit(soSortProperties) | xsBit(soStoreParentInfo) | xsBit(soResetDefaultValues));
})

TXMLSerialize::TXMLSerialize(qx::Component* owner)
    : qx::Component(owner), fXMLSettings(std::make_unique<TxsXMLSettings>(this))
{
}

TXMLSerialize::~TXMLSerialize() = default;

void TXMLSerialize::ensureDocument()
{
    // Created once; after this call fXMLDoc is never null.
    if (fXMLDoc)
        return;
    fXMLDoc = std::make_unique<XmlDocument>();
    fXMLDoc->version = QStringLiteral("1.0");
    fXMLDoc->encoding = QStringLiteral("ISO-8859-1");
    fXMLDoc->standalone.clear(); // a new document reads as not standalone, so none is written
    fXMLDoc->autoIndent = false;
    // A new document has the root element "classes", ISO-8859-1 as encoding and no indenting.
    fXMLDoc->setDocumentElement(QStringLiteral("classes"));
}

XmlDocument& TXMLSerialize::XMLData()
{
    ensureDocument();
    return *fXMLDoc;
}

// writeDocument joins these lines with CR LF.
QStringList TXMLSerialize::XMLText() { return XMLData().toLines(); }

void TXMLSerialize::SetXMLText(const QStringList& lines)
{
    ensureDocument();
    QString err;
    XmlDocument doc;
    // Parsed into a local document and moved in only on success, so a failure leaves the current
    // document as it was.
    if (!doc.parseText(lines.join(QStringLiteral("\r\n")), &err))
        throw EXSSerializationException(QStringLiteral("XML Serializer. Invalid document: %1").arg(err));
    // The parsed document would bring its own autoIndent; the current one is kept so the
    // WellFormated setting survives a parse.
    doc.autoIndent = fXMLDoc->autoIndent;
    *fXMLDoc = std::move(doc);
}

void TXMLSerialize::SetXMLBytes(const QByteArray& bytes)
{
    ensureDocument();
    QString err;
    XmlDocument doc;
    if (!doc.parseBytes(bytes, &err))
        throw EXSSerializationException(QStringLiteral("XML Serializer. Invalid document: %1").arg(err));
    doc.autoIndent = fXMLDoc->autoIndent;
    *fXMLDoc = std::move(doc);
}

void TXMLSerialize::AssignTo(TXMLSerialize& dest) const
{
    // Copies the options and event handlers, not the document's content, saveall or Oncheckcolor.
    dest.SpecialClasses = SpecialClasses;
    dest.StorageOptions = StorageOptions;
    fXMLSettings->AssignTo(*dest.fXMLSettings);
    dest.OnXMLLoad = OnXMLLoad;
    dest.OnXMLSave = OnXMLSave;
    dest.OnStartObjectSave = OnStartObjectSave;
    dest.OnEndObjectSave = OnEndObjectSave;
    dest.OnStartObjectLoad = OnStartObjectLoad;
    dest.OnEndObjectLoad = OnEndObjectLoad;
    dest.OnStartPropertyLoad = OnStartPropertyLoad;
    dest.OnStartPropertySave = OnStartPropertySave;
    dest.OnSetPropertyError = OnSetPropertyError;
}

// ---- value texts ----

QString TXMLSerialize::VarToString(const XsVariant& v) const
{
    // With normalization doubles and currency use '.', dates become XML time with the local
    // offset, and null becomes an empty text; everything else goes through toText.
    if (fXMLSettings->XSNormalization()) {
        if (v.vt == varDouble || v.vt == varCurrency)
            return SoapFloatToStr(v.d);
        if (v.vt == varDate)
            return DateTimeToXMLTime(v.d, true);
        if (v.vt == varNull)
            return {};
    }
    return toText(v);
}

XsVariant TXMLSerialize::StringToVar(const QString& text, int vt) const
{
    if (fXMLSettings->XSNormalization()) {
        if (vt == varDouble || vt == varCurrency)
            return XsVariant::floating(SoapStrToFloat(text), varDouble);
        if (vt == varDate)
            return XsVariant::floating(XMLTimeToDateTime(text, false), varDate);
    }
    switch (vt) {
    case varEmpty: return {};
    case varNull: return XsVariant::integer(0, varNull);
    case varString: {
        // The 8-bit string keeps what ISO-8859-1 can hold.
        QString s = text;
        // Example: "€" becomes "?".
        for (QChar& c : s)
            if (c.unicode() > 0xFF)
                c = QLatin1Char('?');
        return XsVariant::string(s, varString);
    }
    case varUString:
    case varOleStr: return XsVariant::string(text, vt);
    case varBoolean: {
        const QString t = text.trimmed();
        // "True" or "False" in any case; otherwise an integer where any non-zero value, e.g. "2",
        // is true.
        if (t.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
            return XsVariant::boolean(true);
        if (t.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
            return XsVariant::boolean(false);
        bool ok = false;
        const long long i = t.toLongLong(&ok);
        if (!ok)
            badConversion(text);
        return XsVariant::boolean(i != 0);
    }
    case varSingle:
    case varDouble:
    case varCurrency: return XsVariant::floating(StrToFloat(text), vt);
    case varDate: return XsVariant::floating(StrToFloat(text), varDate);
    case varSmallint:
    case varInteger:
    case varShortInt:
    case varByte:
    case varWord:
    case varLongWord:
    case varInt64: {
        bool ok = false;
        const long long i = text.trimmed().toLongLong(&ok);
        if (!ok)
            badConversion(text);
        struct Range {
            int vt;
            long long lo, hi;
        };
        static const Range ranges[] = {{varSmallint, -32768, 32767},
                                       {varInteger, INT32_MIN, INT32_MAX},
                                       {varShortInt, -128, 127},
                                       {varByte, 0, 255},
                                       {varWord, 0, 65535},
                                       {varLongWord, 0, 4294967295LL},
                                       {varInt64, LLONG_MIN, LLONG_MAX}};
        // Example: "300" as varByte or "-1" as varLongWord throws the overflow error; for varInt64
        // only a failing toLongLong can reject the text.
        for (const Range& r : ranges)
            if (r.vt == vt && (i < r.lo || i > r.hi))
                throw EConvertError(QStringLiteral("Overflow while converting variant '%1'").arg(text));
        return XsVariant::integer(i, vt);
    }
    // Any other type code is rejected through badConversion.
    default: badConversion(text);
    }
}

// ---- skip decisions ----

bool TXMLSerialize::del_class(const QString& className, bool colorCheck) const
{
    static const char* const always[] = {"TSizeConstraints", "TGlassFrame", "TMargins",          "TPadding",
                                         "TTouchManager",    "Constrains",  "Tcontrolscrollbar", "TFont"};
    static const char* const colours[] = {"TSLScope", "TBitmap", "TStringList"};
    // Names match whole and without regard to case; the second list counts only when colorCheck is
    // set.
    for (const char* n : always)
        if (className.compare(QLatin1String(n), Qt::CaseInsensitive) == 0)
            return true;
    if (colorCheck)
        for (const char* n : colours)
            if (className.compare(QLatin1String(n), Qt::CaseInsensitive) == 0)
                return true;
    return false;
}

bool TXMLSerialize::del_Prop(const QString& propName) const
{
    static const char* const words[] = {"Parent", "Align",       "help",    "Pitch",    "Orient", "Tab",  "Cursor",
                                        "drag",   "transparent", "anchors", "bidimode", "glow",   "hint", "bevel"};
    const QString up = propName.toUpper();
    // Substring match without regard to case: "TabOrder", "ShowHint" and "ParentFont" are all
    // skipped, and so is "DataTable", which contains "TAB".
    for (const char* w : words)
        if (up.contains(QString::fromLatin1(w).toUpper()))
            return true;
    return false;
}

bool TXMLSerialize::check_samevalue(const QString& propName, const XsVariant&, const XsVariant&) const
{
    // Both values are ignored: a property is dropped for its name alone, unless saveall is set.
    return !saveall && del_Prop(propName);
}

} // namespace vq
