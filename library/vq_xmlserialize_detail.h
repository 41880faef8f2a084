#pragma once
// What the XML serializer's source files (vq_xmlserialize*.cpp) share: the property facility
// over the component model's registry (vq_xmlserialize_props.cpp); not for use elsewhere.
#include "vq_errors.h"
#include "vq_xmlserialize.h"

#include <QString>
#include <QStringList>
#include <limits>

namespace vq::xs_detail {

// Nesting of objects written or read (deeper is a loop or a damaged file).
constexpr int kMaxObjectDepth = 64;
// A default value that says there is none.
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

// A number outside what its property can take: refused, and told to the reader's user.
class RangeError : public EConvertError {
public:
    using EConvertError::EConvertError;
};

// A string list as text, a line a CR LF, and back (CR, LF or CR LF end a line).
QString stringsText(const QStringList& l);
QStringList textToStrings(const QString& text);
bool isOrdinalEnum(const qx::PropInfo& p);
bool isObjectKind(const qx::PropInfo& p);
// The value of a non-object, non-enumeration property as a variant.
XsVariant readValue(const qx::Persistent& o, const qx::PropInfo& p);
qx::Persistent* readObject(const qx::Persistent& o, const qx::PropInfo& p);
QString enumIdent(const qx::PropInfo& p, long long ordinal);
QString toText(const XsVariant& v);
// Sets a property from a variant with the facility's conversion and range check. A position,
// size or spacing held within the screens is set held; *held then says so.
void setFromVariant(qx::Persistent& o, const qx::PropInfo& p, const XsVariant& v, QString* held = nullptr);
bool isWindowControl(const qx::Persistent* o);
// The entry an object is written under and read from: nodeName, else a component's name.
QString entryName(const qx::Persistent& o, const QString& nodeName);
// A variant the property's type cannot take, and a number outside the property's range.
[[noreturn]] void badConversion(const QString& text);
[[noreturn]] void rangeError(const qx::PropInfo& p);

} // namespace vq::xs_detail
