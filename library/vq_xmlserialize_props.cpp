// The property facility over the component model's registry: property values read as variants,
// set from them with the conversion and range check, string lists and enumerations.
#include "vq_xmlserialize_detail.h"

#include "qx_control.h"
#include "qx_rtl.h"
#include "vq_errors.h"
#include "vq_format.h"

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>

namespace vq {

namespace xs_detail {

// Puts a CR LF after every line, the last one included. So {"a","b"} gives "a\r\nb\r\n", and an
// empty list gives an empty string. textToStrings reads the result back to the same lines as long
// as no line holds a break.
QString stringsText(const QStringList& l)
{
    QString s;
    for (const QString& line : l)
        s += line + QStringLiteral("\r\n");
    return s;
}

// Splits at CR, at LF, or at a CR LF pair, which counts as one break. A piece after the last break
// is kept only when it is not empty. So "a\r\nb" and "a\r\nb\r\n" both give {"a","b"}, while
// "a\n\nb" gives {"a","","b"}.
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
            // Steps over the LF of a CR LF pair so that it does not end a second, empty line.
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

// Booleans count as enumerations here because both are saved and set by identifier.
bool isOrdinalEnum(const qx::PropInfo& p)
{
    return p.kind == qx::PropKind::Boolean || p.kind == qx::PropKind::Enumeration;
}

// String lists count as objects because the saver writes them through a holder object rather than
// as a scalar.
bool isObjectKind(const qx::PropInfo& p)
{
    return p.kind == qx::PropKind::Object || p.kind == qx::PropKind::ObjectLink || p.kind == qx::PropKind::Collection ||
           p.kind == qx::PropKind::StringList;
}

// The value of a non-object, non-enumeration property as a variant.
XsVariant readValue(const qx::Persistent& o, const qx::PropInfo& p)
{
    // A property without a getter reads as an empty value, which matches no case below and so
    // throws.
    const qx::PropValue v = p.get ? p.get(o) : qx::PropValue();
    switch (p.kind) {
    case qx::PropKind::Integer:
    case qx::PropKind::Colour:
    case qx::PropKind::Set:
        // Keeps only the low 32 bits and reads them as signed: 4294967295 becomes -1, and
        // 4294967296 becomes 0.
        if (auto i = std::get_if<long long>(&v))
            return XsVariant::integer((long long)std::int32_t(std::uint32_t(*i)));
        break;
    case qx::PropKind::Int64:
        if (auto i = std::get_if<long long>(&v))
            return XsVariant::integer(*i, varInt64);
        break;
    case qx::PropKind::Float:
        // A float whose type name is TDateTime, in any case, is marked as a date variant; every
        // other float is a double.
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
    // Reached for object, event and other kinds, and also when the getter returns a different
    // alternative than the kind expects.
    throw EXSSerializationException(QStringLiteral("Property %1 has no value of its kind").arg(p.name));
}

// Returns null both when there is no getter and when the value holds no object pointer, so callers
// treat both like an empty reference.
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
    // Indexes by the low byte only: ordinal 258 gives identifier 2. An index past the list gives
    // an empty string.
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
        // 9.2e18 lies just below the largest long long (about 9.22e18), so the rounded value
        // always fits. NaN and infinities are refused too.
        if (!std::isfinite(v.d) || std::fabs(v.d) > 9.2e18)
            badConversion(QString::number(v.d));
        return qx::Round(v.d);
    case varString:
    case varUString:
    case varOleStr: {
        bool ok = false;
        // Surrounding blanks are allowed, but any text that is not a whole integer throws.
        const long long i = v.s.trimmed().toLongLong(&ok);
        if (!ok)
            badConversion(v.s);
        return i;
    }
    // Empty, null and all other variant types have no integer and throw, naming the type.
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
    // Integer and boolean types go through toInteger, so a type it can't convert throws the same
    // way here.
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
    // Booleans read back as "True" or "False", which setFromVariant matches against the
    // identifiers without regard to case.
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

// Used for sets and enumerations; numberRangeError below covers integer and float overflow. Both
// give the same message but throw different exception classes.
[[noreturn]] void rangeError(const qx::PropInfo& p)
{
    throw EConvertError(QStringLiteral("Range check error on property %1").arg(p.name));
}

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
    // When there is no primary screen, or its virtual desktop is empty, a 1024 by 768 desktop is
    // used instead.
    const QSize desk = s && !s->virtualGeometry().isEmpty() ? s->virtualGeometry().size() : QSize(1024, 768);
    // Spacing around and inside a control: within the desktop either way, so that the layout's
    // sums of position, size and spacing stay numbers.
    if (dynamic_cast<const qx::TMargins*>(&o)) {
        const int extent = std::max(desk.width(), desk.height());
        // For example, on a 1920 by 1080 desktop a margin of 5000 becomes 1920, and -5000 becomes
        // -1920.
        return std::clamp<long long>(i, -extent, extent);
    }
    // Only margins and controls are held; any other object keeps its value.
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
    // Limited to half the shorter side, which is 540 on a 1920 by 1080 desktop.
    if (p.name == QLatin1String("BorderWidth") || p.name == QLatin1String("BevelWidth"))
        return std::clamp<long long>(i, 0, std::min(desk.width(), desk.height()) / 2);
    // Every other integer property of a control passes unchanged.
    return i;
}

// Sets a property from a variant with the facility's conversion and range check. A position,
// size or spacing held within the screens is set held; *held then says so.
void setFromVariant(qx::Persistent& o, const qx::PropInfo& p, const XsVariant& v, QString* held)
{
    if (!p.set)
        throw EConvertError(QStringLiteral("Property %1 cannot be set").arg(p.name));
    switch (p.kind) {
    case qx::PropKind::Integer:
    case qx::PropKind::Colour: {
        const long long i = toInteger(v);
        // The 32-bit check runs before holding, so 3000000000 throws even for a width instead of
        // being held.
        if (i < std::numeric_limits<std::int32_t>::min() || i > std::numeric_limits<std::int32_t>::max())
            numberRangeError(p);
        // Only Integer properties go through screenGeometry; colours are never held.
        const long long set = p.kind == qx::PropKind::Integer ? screenGeometry(o, p, i) : i;
        if (set != i && held)
            *held = QStringLiteral("held to %1 (within the screens)").arg(set);
        p.set(o, qx::PropValue(set));
        return;
    }
    case qx::PropKind::Set: {
        const long long i = toInteger(v);
        const int n = int(p.identifiers.size());
        // With n identifiers (0 < n < 63), only the low n bits may be set. For 3 identifiers, 0 to
        // 7 pass and 8 throws. Negative values always throw.
        if (i < 0 || (n > 0 && n < 63 && i >= (1LL << n)) || i > std::numeric_limits<std::int32_t>::max())
            rangeError(p);
        p.set(o, qx::PropValue(i));
        return;
    }
    // Int64 accepts the whole long long range that toInteger allows, with no further check.
    case qx::PropKind::Int64: p.set(o, qx::PropValue(toInteger(v))); return;
    case qx::PropKind::Float: {
        // Zero itself passes; only subnormal values are refused, not FP_ZERO.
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
            // Each identifier is compared with the trimmed text without regard to case. The loop
            // does not stop, so the last match wins.
            for (int k = 0; k < p.identifiers.size(); ++k)
                if (p.identifiers[k].compare(t, Qt::CaseInsensitive) == 0)
                    i = k;
            // Text that names no identifier may still be a number such as "1"; any other text
            // throws in toInteger.
            if (i < 0)
                i = toInteger(v);
        } else {
            i = toInteger(v);
        }
        // Numeric and named ordinals alike must index the identifier list. For a Boolean with
        // identifiers False and True, "true" gives 1 and sets true, while 2 throws.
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

// The node name wins. Without one, a component uses its own Name, and any other object gets an
// empty name, which SaveObject takes as nothing to write.
QString entryName(const qx::Persistent& o, const QString& nodeName)
{
    if (!nodeName.isEmpty())
        return nodeName;
    const auto* c = dynamic_cast<const qx::Component*>(&o);
    return c ? c->Name() : QString();
}

} // namespace xs_detail

qx::Component* lfFindComponent(const QString& name, const qx::Component* ownerRef)
{
    // Names containing a dot are refused, so only a plain name is looked up.
    if (!ownerRef || name.isEmpty() || name.contains(QLatin1Char('.')))
        return nullptr;
    // The search runs through ownerRef's own owner, not through ownerRef itself, and gives null
    // when there is no owner.
    const qx::Component* owner = ownerRef->Owner();
    return owner ? owner->FindComponent(name) : nullptr;
}

} // namespace vq
