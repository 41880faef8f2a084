#pragma once
// A small XML document model for the component serializer: elements with ordered attributes,
// text and CDATA nodes, child search by name, and the document's text with the serializer's
// layout (two spaces per level, a text value on its element's line).
//
// Parsing goes through QXmlStreamReader, which resolves no external entity; entity expansion,
// nesting depth and document size are bounded, so a hostile file gives an error, not a crash.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>
#include <utility>
#include <vector>

namespace vq {

class XmlNode {
public:
    enum Type { Element, Text, CData };

    explicit XmlNode(Type t, QString nameOrValue = {});
    XmlNode(const XmlNode&) = delete;
    XmlNode& operator=(const XmlNode&) = delete;

    Type type() const { return type_; }
    bool isElement() const { return type_ == Element; }
    const QString& name() const { return name_; }   // element name
    const QString& value() const { return value_; } // text or CDATA content
    XmlNode* parent() const { return parent_; }

    // Attributes (names exact).
    bool hasAttribute(const QString& name) const;
    QString attribute(const QString& name) const;
    void setAttribute(const QString& name, const QString& value);
    const std::vector<std::pair<QString, QString>>& attributes() const { return attrs_; }

    // Children in document order.
    int childCount() const { return int(children_.size()); }
    XmlNode* child(int i) const { return children_.at(size_t(i)).get(); }
    XmlNode* appendElement(const QString& name);
    XmlNode* appendText(const QString& text);
    XmlNode* appendCData(const QString& text);
    void removeChild(XmlNode* n);
    void clearChildren();
    int indexOf(const XmlNode* n) const;
    XmlNode* nextSibling() const;

    // First child element of that name (without regard to case unless exact).
    XmlNode* childElement(const QString& name, bool exact = false) const;
    bool hasElementChildren() const;
    // The concatenated text and CDATA of the node and its descendants.
    QString text() const;
    // Replaces the children by one text node.
    void setText(const QString& text);

private:
    friend class XmlDocument;
    XmlNode* adopt(std::unique_ptr<XmlNode> n);

    Type type_;
    QString name_;
    QString value_;
    XmlNode* parent_ = nullptr;
    std::vector<std::pair<QString, QString>> attrs_;
    std::vector<std::unique_ptr<XmlNode>> children_;
};

class XmlDocument {
public:
    // Limits for documents that come from outside.
    static constexpr int kMaxDepth = 256;
    static constexpr qint64 kMaxTextChars = 64LL * 1024 * 1024;
    static constexpr int kEntityExpansionLimit = 1024;

    XmlDocument();

    QString version = QStringLiteral("1.0");
    QString encoding;   // declaration's encoding ("" when none is written)
    QString standalone; // "yes", "no" or "" (none written)
    bool autoIndent = false;

    XmlNode* documentElement() const { return root_.get(); }
    XmlNode* setDocumentElement(const QString& name);

    // The document as text: the declaration, then the elements; with autoIndent every element
    // on a line of its own, indented by two spaces per level. Lines are separated by CR LF.
    QString toText() const;
    QStringList toLines() const;

    // Replaces the document by the parsed text / bytes. On failure the document is unchanged
    // and error holds the reason with line and column.
    bool parseText(const QString& text, QString* error);
    // Bytes: a byte-order mark decides the decoding (over any declared encoding), else the
    // declared encoding; without either the bytes are read as ISO-8859-1.
    bool parseBytes(const QByteArray& bytes, QString* error);

private:
    template <class Input> bool parse(const Input& in, QString* error);
    std::unique_ptr<XmlNode> root_;
};

// Text escaping of the writer: markup characters as entities, CR, LF and TAB as character
// references where they would not survive parsing, other control characters as "?".
QString xmlEscapeText(const QString& s);
QString xmlEscapeAttribute(const QString& s);

} // namespace vq
