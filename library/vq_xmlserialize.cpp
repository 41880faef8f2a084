#include "vq_xmlserialize.h"

#include "qx_control.h"
#include "qx_forms.h"
#include "qx_picture.h"
#include "qx_rtl.h"
#include "vq_errors.h"
#include "vq_format.h"

#include <QBuffer>
#include <QDate>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QScreen>
#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <cmath>
#include <ctime>
#include <limits>

namespace vq {

// ---------------------------------------------------------------------------------------------
// Variant values and type names

XsVariant XsVariant::integer(long long v, int vt)
{
    XsVariant r;
    r.vt = vt;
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

constexpr int kVarTypeCount = 16385;

const std::vector<QString>& varTypeNames()
{
    static const std::vector<QString> t = [] {
        std::vector<QString> v(kVarTypeCount);
        const std::pair<int, const char*> named[] = {
            {0, "Empty"},    {1, "Null"},     {2, "Smallint"},  {3, "Integer"},  {4, "Single"},   {5, "Double"},
            {6, "Currency"}, {7, "Date"},     {8, "OleStr"},    {9, "Dispatch"}, {10, "Error"},   {11, "Boolean"},
            {12, "Variant"}, {13, "Unknown"}, {16, "ShortInt"}, {17, "Byte"},    {18, "Word"},    {19, "LongWord"},
            {20, "Int64"},   {72, "StrArg"},  {256, "String"},  {257, "Any"},    {258, "String"}, {4095, "TypeMask"},
            {8192, "Array"}, {16384, "ByRef"}};
        for (const auto& n : named)
            v[size_t(n.first)] = QString::fromLatin1(n.second);
        return v;
    }();
    return t;
}

} // namespace

QString VarTypeToString(int code)
{
    if (code < 0 || code >= kVarTypeCount)
        return {};
    return varTypeNames()[size_t(code)];
}

int StringToVarType(const QString& name)
{
    const auto& t = varTypeNames();
    for (int i = 0; i < kVarTypeCount; ++i)
        if (t[size_t(i)].compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Base64

namespace {
const char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int b64Value(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return 0; // "="
}
} // namespace

void EncodePacket(const unsigned char* in, int count, char out[4])
{
    const unsigned b0 = in[0];
    const unsigned b1 = count > 1 ? in[1] : 0;
    const unsigned b2 = count > 2 ? in[2] : 0;
    out[0] = kB64[b0 >> 2];
    out[1] = kB64[((b0 & 3) << 4) | (b1 >> 4)];
    out[2] = count > 1 ? kB64[((b1 & 15) << 2) | (b2 >> 6)] : '=';
    out[3] = count > 2 ? kB64[b2 & 63] : '=';
}

int DecodePacket(const char in[4], unsigned char out[3])
{
    const unsigned v = (unsigned(b64Value(in[0])) << 18) | (unsigned(b64Value(in[1])) << 12) |
                       (unsigned(b64Value(in[2])) << 6) | unsigned(b64Value(in[3]));
    out[0] = (unsigned char)(v >> 16);
    out[1] = (unsigned char)(v >> 8);
    out[2] = (unsigned char)v;
    if (in[2] == '=')
        return 1;
    if (in[3] == '=')
        return 2;
    return 3;
}

namespace {

constexpr qint64 kBase64Block = 510; // a multiple of 3: packets never straddle blocks

bool isBase64Char(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' ||
           c == '=';
}

bool writeAll(QIODevice& out, const QByteArray& data) { return data.isEmpty() || out.write(data) == data.size(); }

} // namespace

bool EncodeStream(QIODevice& in, QIODevice& out)
{
    if (!in.isReadable() || !out.isWritable())
        return false;
    int lineLen = 0; // runs across blocks
    QByteArray text;
    for (;;) {
        QByteArray block = in.read(kBase64Block);
        if (block.isEmpty())
            break;
        while (block.size() % 3 != 0 && !in.atEnd()) { // a short read: complete the last packet
            const QByteArray more = in.read(3 - block.size() % 3);
            if (more.isEmpty())
                break;
            block += more;
        }
        const auto* p = reinterpret_cast<const unsigned char*>(block.constData());
        const qsizetype n = block.size();
        text.clear();
        for (qsizetype i = 0; i < n; i += 3) {
            char pk[4];
            EncodePacket(p + i, int(std::min<qsizetype>(3, n - i)), pk);
            text.append(pk, 4);
            lineLen += 4;
            if (lineLen >= 76) {
                text.append("\r\n");
                lineLen = 0;
            }
        }
        if (!writeAll(out, text))
            return false;
    }
    return true;
}

bool DecodeStream(QIODevice& in, QIODevice& out)
{
    if (!in.isReadable() || !out.isWritable())
        return false;
    char pk[4];
    int k = 0; // characters of the packet being gathered, across blocks
    QByteArray bytes;
    for (;;) {
        const QByteArray block = in.read(kBase64Block);
        if (block.isEmpty())
            break;
        bytes.clear();
        for (char c : block) {
            if (!isBase64Char(c))
                continue;
            pk[k++] = c;
            if (k == 4) {
                unsigned char b[3];
                const int m = DecodePacket(pk, b);
                bytes.append(reinterpret_cast<const char*>(b), m);
                k = 0;
            }
        }
        if (!writeAll(out, bytes))
            return false;
    }
    return true;
}

QString EncodeString(const QByteArray& bytes)
{
    QByteArray data = bytes;
    QBuffer in(&data);
    in.open(QIODevice::ReadOnly);
    QByteArray text;
    text.reserve(bytes.size() / 3 * 4 + bytes.size() / 57 * 2 + 8);
    QBuffer out(&text);
    out.open(QIODevice::WriteOnly);
    EncodeStream(in, out);
    return QString::fromLatin1(text);
}

QByteArray DecodeString(const QString& text)
{
    // characters outside Latin-1 are not Base64 and are skipped anyway
    QByteArray data;
    data.reserve(text.size());
    for (QChar ch : text)
        if (ch.unicode() < 128)
            data.append(char(ch.unicode()));
    QBuffer in(&data);
    in.open(QIODevice::ReadOnly);
    QByteArray bytes;
    bytes.reserve(text.size() / 4 * 3);
    QBuffer out(&bytes);
    out.open(QIODevice::WriteOnly);
    DecodeStream(in, out);
    return bytes;
}

// ---------------------------------------------------------------------------------------------
// Date-time texts (values are days since 1899-12-30, the fraction is the time of day)

namespace {

constexpr qint64 kMSecsPerDay = 86400000;

qint64 julianOfZero() { return QDate(1899, 12, 30).toJulianDay(); }

struct DateTimeParts {
    int y, mo, d, h, mi, s, ms;
};

DateTimeParts decodeDateTime(double value)
{
    if (!std::isfinite(value) || std::fabs(value) > 3.0e6)
        throw EConvertError(QStringLiteral("Invalid date-time value"));
    const double whole = std::trunc(value);
    const qint64 t = qx::Round(std::fabs(value - whole) * double(kMSecsPerDay));
    const qint64 days = qint64(whole) + t / kMSecsPerDay;
    const qint64 msOfDay = t % kMSecsPerDay;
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
    const double time = double((qint64(h) * 3600 + mi * 60 + s) * 1000 + ms) / double(kMSecsPerDay);
    // Dates before 1899-12-30 carry the time fraction with the sign of the date.
    return date >= 0 ? date + time : date - time;
}

QString two(int v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); }

// Decimal digits only; -1 otherwise (also for an empty text).
int numberOrMinus(const QString& s)
{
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
    const int v = s.toInt(&ok);
    if (!ok)
        throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(s));
    return v;
}

} // namespace

int GetTimeZoneBias()
{
    tzset();
    std::time_t now = std::time(nullptr);
    std::tm tmv{};
    if (!localtime_r(&now, &tmv))
        return 0;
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
    if (bias == 0)
        return s + QLatin1Char('Z');
    const int a = std::abs(bias);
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
        time = QStringLiteral("00:00:00");
    }
    if (date.startsWith(QLatin1Char('-')))
        date = date.mid(1);
    if (date.size() > 4 && date[4] != QLatin1Char('-')) {
        // A year of more than four digits: its last four count.
        const int dash = date.indexOf(QLatin1Char('-'));
        if (dash > 4)
            date = date.mid(dash - 4);
    }
    const int y = numberOrMinus(date.mid(0, 4));
    const int mo = numberOrMinus(date.mid(5, 2));
    const int d = numberOrMinus(date.mid(8, 2));

    bool timeError = false;
    int h = -1, mi = -1, s = -1, ms = 0;
    int offset = 0;
    bool hasOffset = false;
    if (time.size() < 8) {
        timeError = true;
    } else {
        h = numberOrMinus(time.mid(0, 2));
        mi = numberOrMinus(time.mid(3, 2));
        s = numberOrMinus(time.mid(6, 2));
        if (time.size() > 8 && time[8] == QLatin1Char('.')) {
            if (time.size() < 10 || !time[9].isDigit() || time[9].unicode() > 127) {
                timeError = true;
            } else {
                int k = 9;
                while (k < time.size() && time[k] >= QLatin1Char('0') && time[k] <= QLatin1Char('9'))
                    ++k;
                const QString msText = time.mid(9, k - 9);
                ms = msText.size() > 6 ? 1000000 : msText.toInt();
                if (k < time.size() && (time[k] == QLatin1Char('+') || time[k] == QLatin1Char('-'))) {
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
    if (!dateOk && !timeError && mi >= 0 && s >= 0 && ms >= 0)
        throw EXSDateTimeException(QStringLiteral("'%1' ist kein gültiges Datum").arg(date));
    if (!dateOk)
        throw EXSDateTimeException(
            QStringLiteral("'%1' ist keine gültige Datums- und Uhrzeitangabe").arg(date + QLatin1Char(' ') + time));
    if (!timeOk)
        throw EXSDateTimeException(QStringLiteral("'%1' ist keine gültige Uhrzeit").arg(time));

    double v = encodeDateTime(y, mo, d, h, mi, s, ms);
    if (hasOffset) {
        v -= double(offset) / 1440.0;
        if (!asUTC)
            v -= double(GetTimeZoneBias()) / 1440.0;
    }
    return v;
}

QString SoapFloatToStr(double value) { return FloatToStr(value, QLatin1Char('.')); }

double SoapStrToFloat(const QString& text)
{
    double v = 0;
    if (!TryStrToFloat(text, v))
        throw EConvertError(QStringLiteral("'%1' is not a valid floating point value").arg(text));
    return v;
}

// ---------------------------------------------------------------------------------------------
// The property facility over the component model's registry

namespace {

constexpr int kMaxObjectDepth = 64;
constexpr long long kNoDefault = std::numeric_limits<int>::min();

// A string list seen as an object: string-list properties are written as objects.
class StringsHolder : public qx::Persistent {
public:
    static const qx::ClassInfo& staticClassInfo()
    {
        static const qx::ClassInfo ci(QStringLiteral("TStringList"), &qx::Persistent::staticClassInfo(), {});
        return ci;
    }
    const qx::ClassInfo& classInfo() const override { return staticClassInfo(); }
    QStringList lines;
};

QString stringsText(const QStringList& l)
{
    QString s;
    for (const QString& line : l)
        s += line + QStringLiteral("\r\n");
    return s;
}

QStringList textToStrings(const QString& text)
{
    QStringList l;
    QString cur;
    const int n = int(text.size());
    int i = 0;
    while (i < n) {
        const QChar c = text[i];
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            l << cur;
            cur.clear();
            if (c == QLatin1Char('\r') && i + 1 < n && text[i + 1] == QLatin1Char('\n'))
                ++i;
        } else {
            cur += c;
        }
        ++i;
    }
    if (!cur.isEmpty())
        l << cur;
    return l;
}

bool isOrdinalEnum(const qx::PropInfo& p)
{
    return p.kind == qx::PropKind::Boolean || p.kind == qx::PropKind::Enumeration;
}

bool isObjectKind(const qx::PropInfo& p)
{
    return p.kind == qx::PropKind::Object || p.kind == qx::PropKind::ObjectLink || p.kind == qx::PropKind::Collection ||
           p.kind == qx::PropKind::StringList;
}

// The value of a non-object, non-enumeration property as a variant.
XsVariant readValue(const qx::Persistent& o, const qx::PropInfo& p)
{
    const qx::PropValue v = p.get ? p.get(o) : qx::PropValue();
    switch (p.kind) {
    case qx::PropKind::Integer:
    case qx::PropKind::Colour:
    case qx::PropKind::Set:
        if (auto i = std::get_if<long long>(&v))
            return XsVariant::integer((long long)std::int32_t(std::uint32_t(*i)));
        break;
    case qx::PropKind::Int64:
        if (auto i = std::get_if<long long>(&v))
            return XsVariant::integer(*i, varInt64);
        break;
    case qx::PropKind::Float:
        if (auto d = std::get_if<double>(&v))
            return XsVariant::floating(
                *d, p.typeName.compare(QLatin1String("TDateTime"), Qt::CaseInsensitive) == 0 ? varDate : varDouble);
        break;
    case qx::PropKind::String:
        if (auto s = std::get_if<QString>(&v))
            return XsVariant::string(*s);
        break;
    case qx::PropKind::Boolean:
        if (auto b = std::get_if<bool>(&v))
            return XsVariant::boolean(*b);
        break;
    case qx::PropKind::Enumeration:
        if (auto i = std::get_if<long long>(&v))
            return XsVariant::integer(*i);
        break;
    default: break;
    }
    throw EXSSerializationException(QStringLiteral("Property %1 has no value of its kind").arg(p.name));
}

qx::Persistent* readObject(const qx::Persistent& o, const qx::PropInfo& p)
{
    if (!p.get)
        return nullptr;
    const qx::PropValue v = p.get(o);
    auto q = std::get_if<qx::Persistent*>(&v);
    return q ? *q : nullptr;
}

QString enumIdent(const qx::PropInfo& p, long long ordinal)
{
    const int idx = int(ordinal & 0xFF);
    return idx < p.identifiers.size() ? p.identifiers[idx] : QString();
}

[[noreturn]] void badConversion(const QString& text)
{
    throw EConvertError(QStringLiteral("Could not convert variant '%1' to the property's type").arg(text));
}

long long toInteger(const XsVariant& v)
{
    switch (v.vt) {
    case varSmallint:
    case varInteger:
    case varShortInt:
    case varByte:
    case varWord:
    case varLongWord:
    case varInt64:
    case varBoolean: return v.i;
    case varSingle:
    case varDouble:
    case varCurrency:
    case varDate:
        if (!std::isfinite(v.d) || std::fabs(v.d) > 9.2e18)
            badConversion(QString::number(v.d));
        return qx::Round(v.d);
    case varString:
    case varUString:
    case varOleStr: {
        bool ok = false;
        const long long i = v.s.trimmed().toLongLong(&ok);
        if (!ok)
            badConversion(v.s);
        return i;
    }
    default: badConversion(VarTypeToString(v.vt));
    }
}

double toDouble(const XsVariant& v)
{
    switch (v.vt) {
    case varSingle:
    case varDouble:
    case varCurrency:
    case varDate: return v.d;
    case varString:
    case varUString:
    case varOleStr: return StrToFloat(v.s);
    default: return double(toInteger(v));
    }
}

QString toText(const XsVariant& v)
{
    switch (v.vt) {
    case varEmpty:
    case varNull: return {};
    case varString:
    case varUString:
    case varOleStr: return v.s;
    case varBoolean: return v.i ? QStringLiteral("True") : QStringLiteral("False");
    case varSingle:
    case varDouble:
    case varCurrency:
    case varDate: return FloatToStr(v.d);
    case varSmallint:
    case varInteger:
    case varShortInt:
    case varByte:
    case varWord:
    case varLongWord:
    case varInt64: return QString::number(v.i);
    default: badConversion(VarTypeToString(v.vt));
    }
}

[[noreturn]] void rangeError(const qx::PropInfo& p)
{
    throw EConvertError(QStringLiteral("Range check error on property %1").arg(p.name));
}

// A number outside what its property can take: refused, and told to the reader's user.
class RangeError : public EConvertError {
public:
    using EConvertError::EConvertError;
};

[[noreturn]] void numberRangeError(const qx::PropInfo& p)
{
    throw RangeError(QStringLiteral("Range check error on property %1").arg(p.name));
}

// Largest magnitude of a floating-point value a display can take: a range between two such
// values is still a number, and so are the pixel scales made of it.
constexpr double kMaxShownFloat = 1e150;

// A control's position and size from a file, inside what the screens can show: a frame of
// two billion pixels would take minutes and gigabytes to lay out and could not be painted.
long long screenGeometry(const qx::Persistent& o, const qx::PropInfo& p, long long i)
{
    const QScreen* s = QGuiApplication::primaryScreen();
    const QSize desk = s && !s->virtualGeometry().isEmpty() ? s->virtualGeometry().size() : QSize(1024, 768);
    // Spacing around and inside a control: within the desktop either way, so that the layout's
    // sums of position, size and spacing stay numbers.
    if (dynamic_cast<const qx::TMargins*>(&o)) {
        const int extent = std::max(desk.width(), desk.height());
        return std::clamp<long long>(i, -extent, extent);
    }
    if (!dynamic_cast<const qx::Control*>(&o))
        return i;
    if (p.name == QLatin1String("Width") || p.name == QLatin1String("ClientWidth"))
        return std::clamp<long long>(i, 0, desk.width());
    if (p.name == QLatin1String("Height") || p.name == QLatin1String("ClientHeight"))
        return std::clamp<long long>(i, 0, desk.height());
    if (p.name == QLatin1String("Left"))
        return std::clamp<long long>(i, -desk.width(), desk.width());
    if (p.name == QLatin1String("Top"))
        return std::clamp<long long>(i, -desk.height(), desk.height());
    if (p.name == QLatin1String("BorderWidth") || p.name == QLatin1String("BevelWidth"))
        return std::clamp<long long>(i, 0, std::min(desk.width(), desk.height()) / 2);
    return i;
}

// Sets a property from a variant with the facility's conversion and range check. A position,
// size or spacing held within the screens is set held; *held then says so.
void setFromVariant(qx::Persistent& o, const qx::PropInfo& p, const XsVariant& v, QString* held = nullptr)
{
    if (!p.set)
        throw EConvertError(QStringLiteral("Property %1 cannot be set").arg(p.name));
    switch (p.kind) {
    case qx::PropKind::Integer:
    case qx::PropKind::Colour: {
        const long long i = toInteger(v);
        if (i < std::numeric_limits<std::int32_t>::min() || i > std::numeric_limits<std::int32_t>::max())
            numberRangeError(p);
        const long long set = p.kind == qx::PropKind::Integer ? screenGeometry(o, p, i) : i;
        if (set != i && held)
            *held = QStringLiteral("held to %1 (within the screens)").arg(set);
        p.set(o, qx::PropValue(set));
        return;
    }
    case qx::PropKind::Set: {
        const long long i = toInteger(v);
        const int n = int(p.identifiers.size());
        if (i < 0 || (n > 0 && n < 63 && i >= (1LL << n)) || i > std::numeric_limits<std::int32_t>::max())
            rangeError(p);
        p.set(o, qx::PropValue(i));
        return;
    }
    case qx::PropKind::Int64: p.set(o, qx::PropValue(toInteger(v))); return;
    case qx::PropKind::Float: {
        const double d = toDouble(v);
        // Beyond what a display can scale (or so close to 0 that no scale can), as infinities.
        if (!std::isfinite(d) || std::fabs(d) > kMaxShownFloat || std::fpclassify(d) == FP_SUBNORMAL)
            numberRangeError(p);
        p.set(o, qx::PropValue(d));
        return;
    }
    case qx::PropKind::String: p.set(o, qx::PropValue(toText(v))); return;
    case qx::PropKind::Boolean:
    case qx::PropKind::Enumeration: {
        long long i = -1;
        if (v.vt == varString || v.vt == varUString || v.vt == varOleStr) {
            const QString t = v.s.trimmed();
            for (int k = 0; k < p.identifiers.size(); ++k)
                if (p.identifiers[k].compare(t, Qt::CaseInsensitive) == 0)
                    i = k;
            if (i < 0)
                i = toInteger(v);
        } else {
            i = toInteger(v);
        }
        if (i < 0 || i >= p.identifiers.size())
            rangeError(p);
        if (p.kind == qx::PropKind::Boolean)
            p.set(o, qx::PropValue(i != 0));
        else
            p.set(o, qx::PropValue(i));
        return;
    }
    default:
        throw EConvertError(
            QStringLiteral("Property %1 cannot take a value of type %2").arg(p.name, VarTypeToString(v.vt)));
    }
}

bool isWindowControl(const qx::Persistent* o) { return dynamic_cast<const qx::Control*>(o) != nullptr; }

} // namespace

qx::Component* lfFindComponent(const QString& name, const qx::Component* ownerRef)
{
    if (!ownerRef || name.isEmpty() || name.contains(QLatin1Char('.')))
        return nullptr;
    const qx::Component* owner = ownerRef->Owner();
    return owner ? owner->FindComponent(name) : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Settings

QString TxsXMLSettings::Encoding() const
{
    fOwner->ensureDocument();
    const QString e = fOwner->fXMLDoc->encoding;
    return e.isEmpty() ? QStringLiteral("ISO-8859-1") : e;
}

void TxsXMLSettings::SetEncoding(const QString& e)
{
    fOwner->ensureDocument();
    const QString t = e.trimmed();
    fOwner->fXMLDoc->encoding = t.isEmpty() ? QStringLiteral("ISO-8859-1") : t;
}

TxsStandaloneType TxsXMLSettings::Standalone() const
{
    fOwner->ensureDocument();
    return fOwner->fXMLDoc->standalone.compare(QLatin1String("yes"), Qt::CaseInsensitive) == 0 ? TxsStandaloneType::Yes
                                                                                               : TxsStandaloneType::No;
}

void TxsXMLSettings::SetStandalone(TxsStandaloneType s)
{
    fOwner->ensureDocument();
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
    if (fXMLDoc)
        return;
    fXMLDoc = std::make_unique<XmlDocument>();
    fXMLDoc->version = QStringLiteral("1.0");
    fXMLDoc->encoding = QStringLiteral("ISO-8859-1");
    fXMLDoc->standalone.clear(); // a new document reads as not standalone, so none is written
    fXMLDoc->autoIndent = false;
    fXMLDoc->setDocumentElement(QStringLiteral("classes"));
}

XmlDocument& TXMLSerialize::XMLData()
{
    ensureDocument();
    return *fXMLDoc;
}

QStringList TXMLSerialize::XMLText() { return XMLData().toLines(); }

void TXMLSerialize::SetXMLText(const QStringList& lines)
{
    ensureDocument();
    QString err;
    XmlDocument doc;
    if (!doc.parseText(lines.join(QStringLiteral("\r\n")), &err))
        throw EXSSerializationException(QStringLiteral("XML Serializer. Invalid document: %1").arg(err));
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
        for (QChar& c : s)
            if (c.unicode() > 0xFF)
                c = QLatin1Char('?');
        return XsVariant::string(s, varString);
    }
    case varUString:
    case varOleStr: return XsVariant::string(text, vt);
    case varBoolean: {
        const QString t = text.trimmed();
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
        for (const Range& r : ranges)
            if (r.vt == vt && (i < r.lo || i > r.hi))
                throw EConvertError(QStringLiteral("Overflow while converting variant '%1'").arg(text));
        return XsVariant::integer(i, vt);
    }
    default: badConversion(text);
    }
}

// ---- skip decisions ----

bool TXMLSerialize::del_class(const QString& className, bool colorCheck) const
{
    static const char* const always[] = {"TSizeConstraints", "TGlassFrame", "TMargins",          "TPadding",
                                         "TTouchManager",    "Constrains",  "Tcontrolscrollbar", "TFont"};
    static const char* const colours[] = {"TSLScope", "TBitmap", "TStringList"};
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
    for (const char* w : words)
        if (up.contains(QString::fromLatin1(w).toUpper()))
            return true;
    return false;
}

bool TXMLSerialize::check_samevalue(const QString& propName, const XsVariant&, const XsVariant&) const
{
    return !saveall && del_Prop(propName);
}

// ---- writing ----

XmlNode* TXMLSerialize::SaveComponent(qx::Component* c, const QString& nodeName, XmlNode* parent, bool reset)
{
    checkcol = bool(Oncheckcolor);
    if (!c)
        return nullptr;
    if (checkcol && del_class(c->ClassName(), true))
        return nullptr;
    XmlNode* node = SaveObject(c, nodeName, parent, reset);
    if (node && c->ComponentCount() > 0) {
        XmlNode* comps = node->appendElement(QStringLiteral("components"));
        // Copy: a hook may change the owner's list while it is written.
        const std::vector<qx::Component*> owned = c->ownedComponents();
        for (qx::Component* o : owned)
            SaveComponent(o, QString(), comps, false);
        if (comps->childCount() == 0)
            node->removeChild(comps);
    }
    return node;
}

XmlNode* TXMLSerialize::SaveObject(qx::Persistent* obj, const QString& nodeName, XmlNode* parent, bool reset)
{
    if (!obj)
        return nullptr;
    ensureDocument();
    QString entry = nodeName;
    if (entry.isEmpty())
        if (auto c = dynamic_cast<qx::Component*>(obj))
            entry = c->Name();
    XmlNode* target = parent ? parent : fXMLDoc->documentElement();
    if (reset) {
        target->clearChildren();
    } else if (!entry.isEmpty()) {
        const QString cls = obj->ClassName();
        for (int i = 0; i < target->childCount(); ++i) {
            XmlNode* n = target->child(i);
            if (n->isElement() && n->name() == QLatin1String("class") &&
                n->attribute(QStringLiteral("classname")).compare(cls, Qt::CaseInsensitive) == 0 &&
                n->attribute(QStringLiteral("name")).compare(entry, Qt::CaseInsensitive) == 0) {
                target->removeChild(n);
                break;
            }
        }
    }
    if (entry.isEmpty())
        return nullptr;
    const int before = target->childCount();
    SaveClass(target, obj, entry, 0);
    return target->childCount() > before ? target->child(target->childCount() - 1) : nullptr;
}

void TXMLSerialize::SaveClass(XmlNode* target, qx::Persistent* obj, const QString& entryName, int depth)
{
    if (depth > kMaxObjectDepth)
        return;
    bool skip = false;
    if (OnStartObjectSave)
        OnStartObjectSave(this, obj, entryName, target, skip);
    if (skip)
        return;
    XmlNode* cls = target->appendElement(QStringLiteral("class"));
    cls->setAttribute(QStringLiteral("classname"), obj->ClassName());
    auto* comp = dynamic_cast<qx::Component*>(obj);
    cls->setAttribute(QStringLiteral("name"), comp ? comp->Name() : entryName);

    std::vector<const qx::PropInfo*> props;
    for (const qx::PropInfo& p : obj->publishedProperties())
        props.push_back(&p);
    if ((StorageOptions & xsBit(soSortProperties)) && props.size() > 1)
        std::stable_sort(props.begin(), props.end(), [](const qx::PropInfo* a, const qx::PropInfo* b) {
            return a->name.toUpper() < b->name.toUpper();
        });
    if (!props.empty()) {
        XmlNode* pn = cls->appendElement(QStringLiteral("properties"));
        if ((StorageOptions & xsBit(soStoreParentInfo)) && !checkcol) {
            if (auto ctl = dynamic_cast<qx::Control*>(obj))
                if (qx::Control* par = ctl->ParentControl()) {
                    XmlNode* e = pn->appendElement(QStringLiteral("property"));
                    e->setAttribute(QStringLiteral("name"), QStringLiteral("Parent"));
                    e->setAttribute(QStringLiteral("type"), QStringLiteral("Special"));
                    e->setAttribute(QStringLiteral("class"), QStringLiteral("TWinControl"));
                    if (!par->Name().isEmpty())
                        e->appendText(par->Name());
                }
        }
        for (const qx::PropInfo* p : props)
            writeProperty(pn, obj, entryName, *p, depth);
    }
    SaveSpecialClasses(cls, obj, depth);
    if (OnEndObjectSave)
        OnEndObjectSave(this, obj, entryName, cls);
}

void TXMLSerialize::writeProperty(XmlNode* props, qx::Persistent* obj, const QString& entryName, const qx::PropInfo& p,
                                  int depth)
{
    if (p.kind == qx::PropKind::Event)
        return;
    auto addProp = [&](const QString& type, const QString& text) {
        XmlNode* e = props->appendElement(QStringLiteral("property"));
        e->setAttribute(QStringLiteral("name"), p.name);
        e->setAttribute(QStringLiteral("type"), type);
        if (!text.isEmpty())
            e->appendText(text);
        return e;
    };
    if (checkcol) {
        if (isOrdinalEnum(p))
            return;
        if (!isObjectKind(p)) {
            XsVariant v = readValue(*obj, p);
            if (v.vt == varInteger && Oncheckcolor) {
                bool found = false;
                long long val = v.i;
                Oncheckcolor(val, p.name, found);
                if (found)
                    addProp(QStringLiteral("Integer"), QString::number(val));
            }
            return;
        }
    }
    bool skip = false;
    if (OnStartPropertySave)
        OnStartPropertySave(this, obj, entryName, p.name, skip);
    if (skip)
        return;
    if (isOrdinalEnum(p)) {
        const XsVariant v = readValue(*obj, p);
        if (check_samevalue(p.name, XsVariant(), v))
            return;
        addProp(QStringLiteral("Enumeration"), enumIdent(p, v.i));
        return;
    }
    if (p.kind == qx::PropKind::StringList) {
        StringsHolder h;
        const qx::PropValue v = p.get ? p.get(*obj) : qx::PropValue();
        if (auto l = std::get_if<QStringList>(&v))
            h.lines = *l;
        writeObjectProperty(props, obj, p, &h, depth);
        return;
    }
    if (isObjectKind(p)) {
        writeObjectProperty(props, obj, p, readObject(*obj, p), depth);
        return;
    }
    const XsVariant v = readValue(*obj, p);
    if (check_samevalue(p.name, XsVariant(), v))
        return;
    addProp(VarTypeToString(v.vt), VarToString(v));
}

void TXMLSerialize::writeObjectProperty(XmlNode* props, qx::Persistent* obj, const qx::PropInfo& p, qx::Persistent* ref,
                                        int depth)
{
    if (!ref)
        return;
    bool link = false;
    if (auto rc = dynamic_cast<qx::Component*>(ref)) {
        auto* self = dynamic_cast<qx::Component*>(obj);
        const bool ownedUnfound = self && rc->Owner() == self && self->FindComponent(rc->Name()) != rc;
        link = !ownedUnfound;
    }
    if (link && !(StorageOptions & xsBit(soIncludeObjectLinks)))
        return;
    const QString refClass = ref->ClassName();
    if (del_class(refClass, checkcol))
        return;
    XmlNode* e = props->appendElement(QStringLiteral("property"));
    e->setAttribute(QStringLiteral("name"), p.name);
    if (link) {
        e->setAttribute(QStringLiteral("type"), QStringLiteral("ObjectLink"));
        e->setAttribute(QStringLiteral("class"), refClass);
        const QString n = static_cast<qx::Component*>(ref)->Name();
        if (!n.isEmpty())
            e->appendText(n);
        return;
    }
    e->setAttribute(QStringLiteral("type"), QStringLiteral("Object"));
    e->setAttribute(QStringLiteral("class"), refClass);
    SaveClass(e, ref, p.name, depth + 1);
}

void TXMLSerialize::SaveSpecialClasses(XmlNode* classNode, qx::Persistent* obj, int depth)
{
    if (SpecialClasses == 0)
        return;
    if ((SpecialClasses & xsBit(scTCollection)))
        if (auto col = dynamic_cast<qx::Collection*>(obj)) {
            XmlNode* cd = classNode->appendElement(QStringLiteral("customdata"));
            for (int i = 0; i < col->Count(); ++i)
                SaveClass(cd, col->Items(i), QStringLiteral("Item_%1").arg(i), depth + 1);
            return;
        }
    if ((SpecialClasses & xsBit(scTStrings)))
        if (auto sl = dynamic_cast<StringsHolder*>(obj)) {
            XmlNode* cd = classNode->appendElement(QStringLiteral("customdata"));
            XmlNode* e = cd->appendElement(QStringLiteral("property"));
            e->setAttribute(QStringLiteral("name"), QStringLiteral("Text"));
            e->setAttribute(QStringLiteral("type"), QStringLiteral("String"));
            const QString t = stringsText(sl->lines);
            if (!t.isEmpty())
                e->appendText(t);
            return;
        }
    if ((SpecialClasses & xsBit(scTBitmap)))
        if (auto pic = dynamic_cast<qx::TPicture*>(obj)) {
            XmlNode* cd = classNode->appendElement(QStringLiteral("customdata"));
            cd->appendCData(EncodeString(pic->SaveToBytes()));
            return;
        }
}

// ---- reading ----

XmlNode* TXMLSerialize::LoadComponent(qx::Component* c, const QString& nodeName, XmlNode* parent)
{
    if (!c)
        return nullptr;
    XmlNode* node = LoadObject(c, nodeName, parent);
    if (node && c->ComponentCount() > 0) {
        if (XmlNode* comps = node->childElement(QStringLiteral("components"))) {
            const std::vector<qx::Component*> owned = c->ownedComponents();
            for (qx::Component* o : owned)
                LoadComponent(o, QString(), comps);
        }
    }
    return node;
}

namespace {

// Depth first in document order: the first "class" element whose "name" is exactly `name`.
XmlNode* findClassByName(XmlNode* n, const QString& name)
{
    for (int i = 0; i < n->childCount(); ++i) {
        XmlNode* c = n->child(i);
        if (!c->isElement())
            continue;
        if (c->name() == QLatin1String("class") && c->attribute(QStringLiteral("name")) == name)
            return c;
        if (XmlNode* f = findClassByName(c, name))
            return f;
    }
    return nullptr;
}

} // namespace

XmlNode* TXMLSerialize::LoadObject(qx::Persistent* obj, const QString& nodeName, XmlNode* parent)
{
    if (!obj)
        return nullptr;
    ensureDocument();
    QString entry = nodeName;
    if (entry.isEmpty())
        if (auto c = dynamic_cast<qx::Component*>(obj))
            entry = c->Name();
    if (entry.isEmpty())
        return nullptr;
    XmlNode* search = parent;
    if (!search) {
        XmlNode* root = fXMLDoc->documentElement();
        XmlNode* hit = nullptr;
        if (root)
            hit = (root->name() == QLatin1String("class") && root->attribute(QStringLiteral("name")) == entry)
                      ? root
                      : findClassByName(root, entry);
        search = (hit && hit->parent()) ? hit->parent() : root;
    }
    if (!search)
        return nullptr;
    return LoadClass(search, obj, entry, 0);
}

XmlNode* TXMLSerialize::LoadClass(XmlNode* node, qx::Persistent* obj, const QString& entryName, int depth)
{
    if (!node || depth > kMaxObjectDepth)
        return nullptr;
    const QString cls = obj->ClassName();
    for (int i = 0; i < node->childCount(); ++i) {
        XmlNode* c = node->child(i);
        if (c->isElement() && c->name().compare(QLatin1String("class"), Qt::CaseInsensitive) == 0 &&
            c->attribute(QStringLiteral("classname")).compare(cls, Qt::CaseInsensitive) == 0 &&
            c->attribute(QStringLiteral("name")).compare(entryName, Qt::CaseInsensitive) == 0) {
            LoadSingleClass(c, obj, entryName, depth);
            return c;
        }
    }
    return nullptr;
}

void TXMLSerialize::LoadSingleClass(XmlNode* classNode, qx::Persistent* obj, const QString& entryName, int depth)
{
    bool skip = false;
    if (OnStartObjectLoad)
        OnStartObjectLoad(this, obj, entryName, classNode, skip);
    if (skip)
        return;
    LoadObjectProperties(classNode, obj, entryName, depth);
    LoadSpecialClasses(classNode, obj, depth);
    if (OnEndObjectLoad)
        OnEndObjectLoad(this, obj, entryName, classNode);
}

namespace {
void addProcessed(QStringList& l, const QString& name)
{
    for (const QString& s : l)
        if (s.compare(name, Qt::CaseInsensitive) == 0)
            return;
    l << name;
}
} // namespace

void TXMLSerialize::LoadObjectProperties(XmlNode* classNode, qx::Persistent* obj, const QString& entryName, int depth)
{
    XmlNode* props = classNode->childElement(QStringLiteral("properties"));
    if (!props)
        return;
    QStringList processed;
    for (int i = 0; i < props->childCount(); ++i) {
        XmlNode* pn = props->child(i);
        if (!pn->isElement())
            continue;
        const bool hasValue = pn->hasElementChildren() || !pn->text().trimmed().isEmpty();
        const QString name = pn->attribute(QStringLiteral("name")).trimmed();
        if (!hasValue || name.isEmpty())
            continue;
        const QString type = pn->attribute(QStringLiteral("type"));
        if (name.compare(QLatin1String("Parent"), Qt::CaseInsensitive) == 0 &&
            type.compare(QLatin1String("Special"), Qt::CaseInsensitive) == 0 && isWindowControl(obj)) {
            auto* ctl = dynamic_cast<qx::Control*>(obj);
            qx::Component* found = lfFindComponent(pn->text().trimmed(), ctl);
            auto* par = dynamic_cast<qx::Control*>(found);
            // A window stays top-level; a control never goes into itself or its own children.
            if (par && par != ctl && !dynamic_cast<qx::TForm*>(ctl) && !ctl->qwidget()->isAncestorOf(par->qwidget()) &&
                ctl->qwidget()->parentWidget() != par->qwidget())
                ctl->SetParent(par->qwidget());
            addProcessed(processed, QStringLiteral("Parent"));
            continue;
        }
        const qx::PropInfo* p = obj->findProp(name);
        if (!p || p->kind == qx::PropKind::Event)
            continue;
        if (!isObjectKind(*p) || p->kind == qx::PropKind::ObjectLink)
            if (!p->writable || !p->set)
                continue;
        // The component's name comes from its design, never from a file.
        if (p->name.compare(QLatin1String("Name"), Qt::CaseInsensitive) == 0 && dynamic_cast<qx::Component*>(obj))
            continue;
        bool skip = false;
        if (OnStartPropertyLoad)
            OnStartPropertyLoad(this, obj, entryName, p->name, pn, skip);
        if (skip)
            continue;
        if (type.compare(QLatin1String("Object"), Qt::CaseInsensitive) == 0) {
            if (p->kind == qx::PropKind::StringList) {
                StringsHolder h;
                const qx::PropValue v = p->get ? p->get(*obj) : qx::PropValue();
                if (auto l = std::get_if<QStringList>(&v))
                    h.lines = *l;
                const QStringList before = h.lines;
                LoadClass(pn, &h, name, depth + 1);
                if (h.lines != before && p->writable && p->set)
                    p->set(*obj, qx::PropValue(h.lines));
            } else if (isObjectKind(*p)) {
                if (qx::Persistent* held = readObject(*obj, *p))
                    LoadClass(pn, held, name, depth + 1);
            }
            addProcessed(processed, name);
            continue;
        }
        loadProperty(pn, obj, entryName, *p, name, type, processed);
    }
    if (StorageOptions & xsBit(soResetDefaultValues))
        RestoreDefaultValues(obj, processed);
}

void TXMLSerialize::loadProperty(XmlNode* pn, qx::Persistent* obj, const QString& entryName, const qx::PropInfo& p,
                                 const QString& name, const QString& type, QStringList& processed)
{
    try {
        const QString text = pn->text();
        if (text.isEmpty())
            return;
        if (type.compare(QLatin1String("ObjectLink"), Qt::CaseInsensitive) == 0) {
            if (p.kind != qx::PropKind::ObjectLink && p.kind != qx::PropKind::Object)
                throw EConvertError(QStringLiteral("Property %1 holds no object").arg(p.name));
            qx::Persistent* held = readObject(*obj, p);
            if (auto hc = dynamic_cast<qx::Component*>(held)) {
                if (!p.set)
                    throw EConvertError(QStringLiteral("Property %1 cannot be set").arg(p.name));
                qx::Component* target = lfFindComponent(text.trimmed(), hc);
                p.set(*obj, target ? qx::PropValue(static_cast<qx::Persistent*>(target)) : qx::PropValue());
            }
        } else if (type.compare(QLatin1String("Enumeration"), Qt::CaseInsensitive) == 0) {
            if (!isOrdinalEnum(p))
                throw EConvertError(QStringLiteral("Property %1 is no enumeration").arg(p.name));
            const QString t = text.trimmed();
            long long ord = -1;
            for (int k = 0; k < p.identifiers.size(); ++k)
                if (p.identifiers[k].compare(t, Qt::CaseInsensitive) == 0) {
                    ord = k;
                    break;
                }
            if (ord < 0)
                rangeError(p);
            setFromVariant(*obj, p, XsVariant::integer(ord));
        } else {
            QString held;
            setFromVariant(*obj, p, StringToVar(text, StringToVarType(type)), &held);
            if (!held.isEmpty())
                Unshown << QStringLiteral("%1 %2 = %3: %4").arg(entryName, name, text.trimmed(), held);
        }
        addProcessed(processed, name);
    } catch (const EXSSetPropertyException&) {
        throw;
    } catch (const RangeError& e) {
        Unshown << QStringLiteral("%1 %2 = %3: left out (out of range)")
                       .arg(entryName, name, pn->text().trimmed().left(40));
        setPropertyFailed(name, pn, e);
    } catch (const std::exception& e) {
        setPropertyFailed(name, pn, e);
    }
}

void TXMLSerialize::setPropertyFailed(const QString& name, XmlNode* pn, const std::exception& e)
{
    // Ignored by option, or left to the handler; otherwise the read ends here.
    if (StorageOptions & xsBit(soIgnoreSetPropertyError))
        return;
    bool handled = false;
    if (OnSetPropertyError)
        OnSetPropertyError(this, name, pn, QString::fromStdString(e.what()), handled);
    if (!handled)
        throw EXSSetPropertyException(QStringLiteral("XML Serializer. Cannot set property value"));
}

void TXMLSerialize::LoadSpecialClasses(XmlNode* classNode, qx::Persistent* obj, int depth)
{
    if (SpecialClasses == 0)
        return;
    if ((SpecialClasses & xsBit(scTCollection)))
        if (auto col = dynamic_cast<qx::Collection*>(obj)) {
            if (XmlNode* cd = classNode->childElement(QStringLiteral("customdata")))
                for (int i = 0; i < col->Count(); ++i)
                    LoadClass(cd, col->Items(i), QStringLiteral("Item_%1").arg(i), depth + 1);
            return;
        }
    if ((SpecialClasses & xsBit(scTStrings)))
        if (auto sl = dynamic_cast<StringsHolder*>(obj)) {
            if (XmlNode* cd = classNode->childElement(QStringLiteral("customdata")))
                for (int i = 0; i < cd->childCount(); ++i) {
                    XmlNode* e = cd->child(i);
                    if (e->isElement() && e->name().compare(QLatin1String("property"), Qt::CaseInsensitive) == 0 &&
                        e->attribute(QStringLiteral("name")).compare(QLatin1String("Text"), Qt::CaseInsensitive) == 0) {
                        sl->lines = textToStrings(e->text());
                        break;
                    }
                }
            return;
        }
    if ((SpecialClasses & xsBit(scTBitmap)))
        if (auto pic = dynamic_cast<qx::TPicture*>(obj)) {
            XmlNode* cd = classNode->childElement(QStringLiteral("customdata"));
            if (cd && cd->childCount() > 0) {
                if (!pic->LoadFromBytes(DecodeString(cd->child(0)->text())))
                    throw EXSSerializationException(
                        QStringLiteral("XML Serializer. The stored bitmap cannot be read or is too large"));
            }
            return;
        }
}

void TXMLSerialize::RestoreDefaultValues(qx::Persistent* obj, const QStringList& names)
{
    if (!obj)
        return;
    std::vector<const qx::PropInfo*> props;
    for (const qx::PropInfo& p : obj->publishedProperties())
        props.push_back(&p);
    std::stable_sort(props.begin(), props.end(), [](const qx::PropInfo* a, const qx::PropInfo* b) {
        return a->name.toUpper() < b->name.toUpper();
    });
    for (const qx::PropInfo* p : props) {
        switch (p->kind) {
        case qx::PropKind::Integer:
        case qx::PropKind::Colour:
        case qx::PropKind::Set:
        case qx::PropKind::Enumeration:
        case qx::PropKind::Boolean: break;
        default: continue;
        }
        if (!p->defaultValue || !p->writable || !p->set)
            continue;
        if (names.contains(p->name, Qt::CaseInsensitive))
            continue;
        if (auto i = std::get_if<long long>(&*p->defaultValue); i && *i == kNoDefault)
            continue;
        p->set(*obj, *p->defaultValue);
    }
}

} // namespace vq
