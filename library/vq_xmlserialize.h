#pragma once
// TXMLSerialize: writes the published properties of components (and of the objects hanging
// off them, and of the components they own) into one XML document, and reads such a document
// back onto live components.
//
// Document form:
//   <?xml version="1.0" encoding="ISO-8859-1"?>
//   <classes>
//     <class classname="TPanel" name="Panel1">
//       <properties>
//         <property name="Parent" type="Special" class="TWinControl">Form1</property>
//         <property name="Caption" type="String">Größe</property>
//         <property name="Visible" type="Enumeration">True</property>
//         <property name="Lines" type="Object" class="TStringList">
//           <class classname="TStringList" name="Lines">
//             <customdata>
//               <property name="Text" type="String">...</property>
//         ...
//       <components> ...owned components as "class" elements... </components>
//
// Documents read from files are outside input: names are resolved only among the owner's
// components (a dotted name is ignored), a "Name" property never renames a component, and a
// value that does not fit its property changes nothing else.
#include "qx_component.h"
#include "vq_xmldoc.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <stdexcept>

class QIODevice;

namespace vq {

class EXSSerializationException : public std::runtime_error {
public:
    explicit EXSSerializationException(const QString& msg) : std::runtime_error(msg.toStdString()) {}
    QString text() const { return QString::fromStdString(what()); }
};
class EXSSetPropertyException : public EXSSerializationException {
public:
    using EXSSerializationException::EXSSerializationException;
};
class EXSDateTimeException : public std::runtime_error {
public:
    explicit EXSDateTimeException(const QString& msg) : std::runtime_error(msg.toStdString()) {}
    QString text() const { return QString::fromStdString(what()); }
};

// ---- variant values -------------------------------------------------------------------------

enum : int {
    varEmpty = 0,
    varNull = 1,
    varSmallint = 2,
    varInteger = 3,
    varSingle = 4,
    varDouble = 5,
    varCurrency = 6,
    varDate = 7,
    varOleStr = 8,
    varBoolean = 11,
    varShortInt = 16,
    varByte = 17,
    varWord = 18,
    varLongWord = 19,
    varInt64 = 20,
    varString = 256,
    varUString = 258
};

// A tagged value as the property facility delivers it.
struct XsVariant {
    int vt = varEmpty;
    long long i = 0; // integer types, Boolean (0/1)
    double d = 0;    // floats, dates (days since 1899-12-30)
    QString s;       // strings
    static XsVariant integer(long long v, int vt = varInteger);
    static XsVariant floating(double v, int vt = varDouble);
    static XsVariant boolean(bool b);
    static XsVariant string(const QString& s, int vt = varUString);
};

// The type-name table (codes 0..16384; codes without a name give "").
QString VarTypeToString(int code);
// First code whose name equals `name` without regard to case; 0 when none.
int StringToVarType(const QString& name);

// ---- value texts ----------------------------------------------------------------------------

// Base64 with CR LF after every 76 characters (the counter runs across the whole text).
QString EncodeString(const QByteArray& bytes);
// Skips every character outside the Base64 alphabet and "="; an incomplete last group is dropped.
QByteArray DecodeString(const QString& text);
// The same from stream to stream: everything from in's position to its end is read in blocks of
// 510 bytes (whole packets) and the text (Latin-1) or the bytes written to out. False when in
// cannot be read or out cannot take everything.
bool EncodeStream(QIODevice& in, QIODevice& out);
bool DecodeStream(QIODevice& in, QIODevice& out);
// One packet: 1..3 bytes to 4 characters (padded with "="); 4 characters to up to 3 bytes.
void EncodePacket(const unsigned char* in, int count, char out[4]);
int DecodePacket(const char in[4], unsigned char out[3]);

// Minutes with UTC = local time + bias (so -60 one hour ahead of UTC).
int GetTimeZoneBias();
// 2024-03-05T14:07:09.123+01:00; "Z" when the bias is 0 or not applied. value: days since
// 1899-12-30, written as local time, unconverted.
QString DateTimeToXMLTime(double value, bool applyLocalBias = true);
// Reads the writer's form (and the usual variants of XML date-times); raises
// EXSDateTimeException for texts that are no date or time, EConvertError for values out of range.
double XMLTimeToDateTime(const QString& text, bool asUTC = false);
// Shortest general text, 15 significant digits, "." whatever the locale ("1E-10", "2.5").
QString SoapFloatToStr(double value);
// Raises EConvertError for a text that is no number.
double SoapStrToFloat(const QString& text);

// ---- serializer -----------------------------------------------------------------------------

enum TxsSpecialClassType { scTStrings = 0, scTCollection = 1, scTBitmap = 2 };
enum TxsStorageOptionType {
    soIncludeObjectLinks = 0,
    soSortProperties = 1,
    soIgnoreSetPropertyError = 2,
    soStoreParentInfo = 3,
    soResetDefaultValues = 4
};
constexpr int xsBit(int e) { return 1 << e; }
enum class TxsStandaloneType { No, Yes };

class TXMLSerialize;

class TxsXMLSettings {
public:
    explicit TxsXMLSettings(TXMLSerialize* owner) : fOwner(owner) {}
    QString Encoding() const;
    void SetEncoding(const QString& e);
    TxsStandaloneType Standalone() const;
    void SetStandalone(TxsStandaloneType s);
    bool XSNormalization() const { return fXSNormalization; }
    void SetXSNormalization(bool b) { fXSNormalization = b; }
    bool WellFormated() const;
    void SetWellFormated(bool b);
    void AssignTo(TxsXMLSettings& dest) const;

private:
    TXMLSerialize* fOwner;
    bool fXSNormalization = true;
};

class TXMLSerialize : public qx::Component {
    QX_CLASS(TXMLSerialize)
public:
    using TObjectEvent = std::function<void(TXMLSerialize* Sender, qx::Persistent* Obj, const QString& ObjName,
                                            XmlNode* Node, bool& Skip)>;
    using TObjectEndEvent =
        std::function<void(TXMLSerialize* Sender, qx::Persistent* Obj, const QString& ObjName, XmlNode* Node)>;
    using TPropertySaveEvent = std::function<void(TXMLSerialize* Sender, qx::Persistent* Obj, const QString& ObjName,
                                                  const QString& PropName, bool& Skip)>;
    using TPropertyLoadEvent = std::function<void(TXMLSerialize* Sender, qx::Persistent* Obj, const QString& ObjName,
                                                  const QString& PropName, XmlNode* Node, bool& Skip)>;
    using TSetPropertyErrorEvent = std::function<void(TXMLSerialize* Sender, const QString& PropName, XmlNode* Node,
                                                      const QString& Error, bool& Handled)>;
    using TCheckColorEvent = std::function<void(long long& Value, const QString& PropName, bool& Found)>;
    using TNotify = std::function<void(TXMLSerialize* Sender)>;

    explicit TXMLSerialize(qx::Component* owner = nullptr);
    ~TXMLSerialize() override;

    int SpecialClasses = 0; // bits of TxsSpecialClassType
    int StorageOptions = xsBit(soSortProperties) | xsBit(soStoreParentInfo) | xsBit(soResetDefaultValues);
    TxsXMLSettings& XMLSettings() { return *fXMLSettings; }
    void SetXMLSettings(const TxsXMLSettings& s) { s.AssignTo(*fXMLSettings); }

    TNotify OnXMLLoad, OnXMLSave; // never fired
    TObjectEvent OnStartObjectSave, OnStartObjectLoad;
    TObjectEndEvent OnEndObjectSave, OnEndObjectLoad;
    TPropertyLoadEvent OnStartPropertyLoad;
    TPropertySaveEvent OnStartPropertySave;
    TSetPropertyErrorEvent OnSetPropertyError;
    TCheckColorEvent Oncheckcolor;

    // Values of the document read that cannot be shown as they are, one line each (entry,
    // property, value, what was done): refused as out of range, or held within the screens.
    QStringList Unshown;

    bool checkcol = false; // colour-check mode (set by SaveComponent when Oncheckcolor is assigned)
    bool saveall = false;  // write properties on the skip list too

    // Writing. nodeName empty: the component's name; parent none: the document element;
    // reset: the parent's children are removed first. Returns the written "class" element.
    XmlNode* SaveComponent(qx::Component* c, const QString& nodeName = {}, XmlNode* parent = nullptr,
                           bool reset = false);
    XmlNode* SaveObject(qx::Persistent* obj, const QString& nodeName = {}, XmlNode* parent = nullptr,
                        bool reset = false);

    // Reading. parent none: the entry is searched by name in the whole document. Returns the
    // matched "class" element or none (then nothing changed).
    XmlNode* LoadComponent(qx::Component* c, const QString& nodeName = {}, XmlNode* parent = nullptr);
    XmlNode* LoadObject(qx::Persistent* obj, const QString& nodeName = {}, XmlNode* parent = nullptr);
    // Sets every ordinal property with a declared default, except `names`, to its default.
    void RestoreDefaultValues(qx::Persistent* obj, const QStringList& names);

    // The document (created on first use) and its text as lines.
    XmlDocument& XMLData();
    QStringList XMLText();
    // Replaces the document by the parsed text; raises EXSSerializationException for text that
    // is not well-formed (the document is then unchanged).
    void SetXMLText(const QStringList& lines);
    // The same from a file's bytes (byte-order mark or declared encoding, else ISO-8859-1).
    void SetXMLBytes(const QByteArray& bytes);

    QString VarToString(const XsVariant& v) const;
    XsVariant StringToVar(const QString& text, int vt) const;

    bool del_class(const QString& className, bool colorCheck) const;
    bool del_Prop(const QString& propName) const;
    bool check_samevalue(const QString& propName, const XsVariant& def, const XsVariant& value) const;

    void AssignTo(TXMLSerialize& dest) const;

private:
    friend class TxsXMLSettings;
    void ensureDocument();
    void SaveClass(XmlNode* target, qx::Persistent* obj, const QString& entryName, int depth);
    void writeProperty(XmlNode* props, qx::Persistent* obj, const QString& entryName, const qx::PropInfo& p, int depth);
    void writeObjectProperty(XmlNode* props, qx::Persistent* obj, const qx::PropInfo& p, qx::Persistent* ref,
                             int depth);
    void SaveSpecialClasses(XmlNode* classNode, qx::Persistent* obj, int depth);

    XmlNode* LoadClass(XmlNode* node, qx::Persistent* obj, const QString& entryName, int depth);
    void LoadSingleClass(XmlNode* classNode, qx::Persistent* obj, const QString& entryName, int depth);
    void LoadObjectProperties(XmlNode* classNode, qx::Persistent* obj, const QString& entryName, int depth);
    void loadProperty(XmlNode* pn, qx::Persistent* obj, const QString& entryName, const qx::PropInfo& p,
                      const QString& name, const QString& type, QStringList& processed);
    void setPropertyFailed(const QString& name, XmlNode* pn, const std::exception& e);
    void LoadSpecialClasses(XmlNode* classNode, qx::Persistent* obj, int depth);

    std::unique_ptr<XmlDocument> fXMLDoc;
    std::unique_ptr<TxsXMLSettings> fXMLSettings;
};

// Component name lookup of the reader: among the components owned by ownerRef's owner; a
// dotted name (which would reach into another window) gives none.
qx::Component* lfFindComponent(const QString& name, const qx::Component* ownerRef);

} // namespace vq
