/*
 * Keeps an XML document as a tree of XmlNode objects, writes it as text and reads it back. Each
 * node owns its children through unique_ptr and points back to its parent, so removing or
 * replacing a node destroys its whole subtree. XmlDocument holds the document element and the
 * declaration fields; toText writes them, indented with CRLF when autoIndent is set, and parse
 * builds a tree with QXmlStreamReader under limits on depth and text size. parseText and
 * parseBytes choose the decoding and take encoding and standalone from the written declaration.
 */
#include "vq_xmldoc.h"

#include <QRegularExpression>
#include <QStringDecoder>
#include <QXmlStreamReader>
#include <algorithm>

namespace vq {

// ---------------------------------------------------------------------------------------------
// XmlNode

XmlNode::XmlNode(Type t, QString nameOrValue) : type_(t)
{
    if (t == Element)
        name_ = std::move(nameOrValue);
    else
        value_ = std::move(nameOrValue);
}

bool XmlNode::hasAttribute(const QString& name) const
{
    for (const auto& a : attrs_)
        if (a.first == name)
            return true;
    return false;
}

QString XmlNode::attribute(const QString& name) const
{
    for (const auto& a : attrs_)
        if (a.first == name)
            return a.second;
    return {};
}

// An existing name is overwritten in place, so names never repeat and keep their first position;
// new names are appended in order.
void XmlNode::setAttribute(const QString& name, const QString& value)
{
    for (auto& a : attrs_)
        if (a.first == name) {
            a.second = value;
            return;
        }
    attrs_.emplace_back(name, value);
}

XmlNode* XmlNode::adopt(std::unique_ptr<XmlNode> n)
{
    n->parent_ = this;
    children_.push_back(std::move(n));
    return children_.back().get();
}

XmlNode* XmlNode::appendElement(const QString& name) { return adopt(std::make_unique<XmlNode>(Element, name)); }

XmlNode* XmlNode::appendText(const QString& text) { return adopt(std::make_unique<XmlNode>(Text, text)); }

XmlNode* XmlNode::appendCData(const QString& text) { return adopt(std::make_unique<XmlNode>(CData, text)); }

void XmlNode::removeChild(XmlNode* n)
{
    auto it = std::find_if(children_.begin(), children_.end(), [n](const auto& c) { return c.get() == n; });
    // Erasing destroys the child and all its descendants; a node that is not a direct child is
    // ignored.
    if (it != children_.end())
        children_.erase(it);
}

void XmlNode::clearChildren() { children_.clear(); }

int XmlNode::indexOf(const XmlNode* n) const
{
    for (size_t i = 0; i < children_.size(); ++i)
        if (children_[i].get() == n)
            return int(i);
    return -1;
}

XmlNode* XmlNode::nextSibling() const
{
    if (!parent_)
        return nullptr;
    // Found by a linear search in the parent; the document element has no parent and gives
    // nullptr.
    int i = parent_->indexOf(this);
    return (i >= 0 && i + 1 < parent_->childCount()) ? parent_->child(i + 1) : nullptr;
}

XmlNode* XmlNode::childElement(const QString& name, bool exact) const
{
    // Only the first match is returned; with exact false the names compare without regard to case.
    for (const auto& c : children_)
        if (c->isElement() && c->name_.compare(name, exact ? Qt::CaseSensitive : Qt::CaseInsensitive) == 0)
            return c.get();
    return nullptr;
}

bool XmlNode::hasElementChildren() const
{
    for (const auto& c : children_)
        if (c->isElement())
            return true;
    return false;
}

QString XmlNode::text() const
{
    if (type_ != Element)
        return value_;
    QString s;
    // An element's text is the depth-first concatenation of all text and CDATA values below it.
    for (const auto& c : children_)
        s += c->text();
    return s;
}

void XmlNode::setText(const QString& text)
{
    children_.clear();
    appendText(text);
}

// ---------------------------------------------------------------------------------------------
// Escaping

namespace {

QString escape(const QString& s, bool attribute)
{
    QString out;
    out.reserve(s.size() + 8);
    for (QChar ch : s) {
        const ushort u = ch.unicode();
        switch (u) {
        case '&': out += QLatin1String("&amp;"); break;
        case '<': out += QLatin1String("&lt;"); break;
        case '>': out += QLatin1String("&gt;"); break;
        // The quote is escaped only in attributes, which are always written in double quotes; the
        // apostrophe is never escaped.
        case '"':
            if (attribute)
                out += QLatin1String("&quot;");
            else
                out += ch;
            break;
        // Line breaks are written as character references so a reader's line-end handling cannot
        // change them.
        case '\r': out += QLatin1String("&#13;"); break;
        case '\n': out += QLatin1String("&#10;"); break;
        case '\t':
            if (attribute)
                out += QLatin1String("&#9;");
            else
                out += ch;
            break;
        default:
            // XML 1.0 has no form for the other control characters.
            if (u < 0x20 || u == 0xFFFE || u == 0xFFFF)
                out += QLatin1Char('?');
            else
                out += ch;
        }
    }
    return out;
}

void writeNode(const XmlNode& n, bool indent, int level, QString& out)
{
    // With indent, each level adds two blanks and every node ends with CRLF; without it nothing is
    // put between nodes.
    const QString pad = indent ? QString(level * 2, QLatin1Char(' ')) : QString();
    const QLatin1String nl = indent ? QLatin1String("\r\n") : QLatin1String("");
    switch (n.type()) {
    case XmlNode::Text: out += pad + xmlEscapeText(n.value()) + nl; return;
    case XmlNode::CData: out += pad + QLatin1String("<![CDATA[") + n.value() + QLatin1String("]]>") + nl; return;
    case XmlNode::Element: break;
    }
    out += pad + QLatin1Char('<') + n.name();
    for (const auto& a : n.attributes())
        out += QLatin1Char(' ') + a.first + QLatin1String("=\"") + xmlEscapeAttribute(a.second) + QLatin1Char('"');
    // An element without children is written self-closing, e.g. <a x="1"/>.
    if (n.childCount() == 0) {
        out += QLatin1String("/>") + nl;
        return;
    }
    out += QLatin1Char('>');
    // Example: an element holding only the text x is written <a>x</a> on one line; as soon as any
    // child is an element, every child, text included, gets its own indented line.
    if (!n.hasElementChildren()) {
        // A text value stays on its element's line.
        for (int i = 0; i < n.childCount(); ++i) {
            const XmlNode* c = n.child(i);
            if (c->type() == XmlNode::CData)
                out += QLatin1String("<![CDATA[") + c->value() + QLatin1String("]]>");
            else
                out += xmlEscapeText(c->value());
        }
        out += QLatin1String("</") + n.name() + QLatin1Char('>') + nl;
        return;
    }
    out += nl;
    for (int i = 0; i < n.childCount(); ++i)
        writeNode(*n.child(i), indent, level + 1, out);
    out += pad + QLatin1String("</") + n.name() + QLatin1Char('>') + nl;
}

} // namespace

QString xmlEscapeText(const QString& s) { return escape(s, false); }

QString xmlEscapeAttribute(const QString& s) { return escape(s, true); }

// ---------------------------------------------------------------------------------------------
// XmlDocument

XmlDocument::XmlDocument() = default;

XmlNode* XmlDocument::setDocumentElement(const QString& name)
{
    root_ = std::make_unique<XmlNode>(XmlNode::Element, name);
    return root_.get();
}

QString XmlDocument::toText() const
{
    QString out = QLatin1String("<?xml version=\"") + version + QLatin1Char('"');
    // The declaration always carries version; encoding and standalone appear only when non-empty,
    // and it ends with CRLF.
    if (!encoding.isEmpty())
        out += QLatin1String(" encoding=\"") + encoding + QLatin1Char('"');
    if (!standalone.isEmpty())
        out += QLatin1String(" standalone=\"") + standalone + QLatin1Char('"');
    out += QLatin1String("?>\r\n");
    if (root_)
        writeNode(*root_, autoIndent, 0, out);
    // The unindented tree is a single line, so its CRLF is added here; indented output already
    // ends with one.
    if (!autoIndent && root_)
        out += QLatin1String("\r\n");
    return out;
}

QStringList XmlDocument::toLines() const
{
    QStringList l = toText().split(QStringLiteral("\r\n"));
    // The final CRLF leaves an empty last piece, which is dropped; without autoIndent the result
    // has two lines.
    if (!l.isEmpty() && l.back().isEmpty())
        l.removeLast();
    return l;
}

namespace {

// The pseudo-attributes of the declaration (Qt reports standalone only as yes / not yes).
QString declarationValue(const QString& head, const QString& key)
{
    // Matches only when the text begins, after white space, with <?xml, and looks inside that
    // declaration up to its first '>'; example: key encoding on <?xml version="1.0"
    // encoding='UTF-8'?> gives UTF-8.
    QRegularExpression re(QStringLiteral("^\\s*<\\?xml[^>]*\\b%1\\s*=\\s*[\"']([^\"']*)[\"']").arg(key));
    QRegularExpressionMatch m = re.match(head);
    return m.hasMatch() ? m.captured(1) : QString();
}

} // namespace

// The tree is built in a local root, and root_, version and encoding change only on success, so a
// failed parse leaves the previous document; standalone is left to the callers.
template <class Input> bool XmlDocument::parse(const Input& in, QString* error)
{
    QXmlStreamReader r(in);
    r.setNamespaceProcessing(false);
    r.setEntityExpansionLimit(kEntityExpansionLimit);
    std::unique_ptr<XmlNode> root;
    XmlNode* cur = nullptr;
    int depth = 0;
    qint64 chars = 0;
    QString ver = QStringLiteral("1.0");
    QString enc;
    auto fail = [&](const QString& why) {
        if (error)
            *error = QStringLiteral("%1 (line %2, column %3)").arg(why).arg(r.lineNumber()).arg(r.columnNumber());
        return false;
    };
    while (!r.atEnd()) {
        switch (r.readNext()) {
        case QXmlStreamReader::StartDocument:
            if (!r.documentVersion().isEmpty())
                ver = r.documentVersion().toString();
            enc = r.documentEncoding().toString();
            break;
        case QXmlStreamReader::StartElement: {
            if (++depth > kMaxDepth)
                return fail(QStringLiteral("elements nested too deeply"));
            // chars sums names, attribute names and values and character data, including
            // whitespace that is not kept; it is checked after every token.
            chars += r.name().size();
            if (!cur) {
                root = std::make_unique<XmlNode>(XmlNode::Element, r.name().toString());
                cur = root.get();
            } else {
                cur = cur->appendElement(r.name().toString());
            }
            for (const QXmlStreamAttribute& a : r.attributes()) {
                chars += a.qualifiedName().size() + a.value().size();
                cur->setAttribute(a.qualifiedName().toString(), a.value().toString());
            }
            break;
        }
        case QXmlStreamReader::EndElement:
            --depth;
            // After the document element closes, cur becomes nullptr, so any later characters are
            // skipped.
            if (cur)
                cur = cur->parent();
            break;
        case QXmlStreamReader::Characters:
            if (!cur)
                break;
            // Every CDATA section becomes its own node, even whitespace-only; other
            // whitespace-only text is dropped, so the indentation written by toText is not read
            // back as text.
            if (r.isCDATA()) {
                cur->appendCData(r.text().toString());
            } else if (!r.isWhitespace()) {
                // Adjacent runs (text split by references) form one text node.
                if (cur->childCount() > 0 && cur->child(cur->childCount() - 1)->type() == XmlNode::Text)
                    cur->child(cur->childCount() - 1)->value_ += r.text();
                else
                    cur->appendText(r.text().toString());
            }
            chars += r.text().size();
            break;
        default: break; // comments, processing instructions, DTD, unresolved references
        }
        if (chars > kMaxTextChars)
            return fail(QStringLiteral("document too large"));
    }
    if (r.hasError())
        return fail(r.errorString());
    if (!root)
        return fail(QStringLiteral("no document element"));
    root_ = std::move(root);
    version = ver;
    encoding = enc;
    return true;
}

bool XmlDocument::parseText(const QString& text, QString* error)
{
    // The declaration is searched only in the first 200 characters; after parsing, encoding is
    // replaced by the value as written there and standalone is set to it or to empty.
    const QString head = text.left(200);
    if (!parse(text, error))
        return false;
    standalone = declarationValue(head, QStringLiteral("standalone"));
    encoding = declarationValue(head, QStringLiteral("encoding"));
    return true;
}

bool XmlDocument::parseBytes(const QByteArray& bytes, QString* error)
{
    // A byte-order mark decides the decoding, whatever encoding the declaration names (a file
    // saved as UTF-8 by an editor keeps its "ISO-8859-1" declaration).
    struct Bom {
        const char* mark;
        qsizetype size;
        QStringDecoder::Encoding enc;
    };
    static const Bom boms[] = {{"\xEF\xBB\xBF", 3, QStringDecoder::Utf8},
                               {"\xFF\xFE", 2, QStringDecoder::Utf16LE},
                               {"\xFE\xFF", 2, QStringDecoder::Utf16BE}};
    for (const Bom& b : boms) {
        if (!bytes.startsWith(QByteArrayView(b.mark, b.size)))
            continue;
        QStringDecoder dec(b.enc);
        // The mark is cut off before decoding, and a decoding error fails before any parsing.
        const QString text = dec.decode(QByteArrayView(bytes).sliced(b.size));
        if (dec.hasError()) {
            if (error)
                *error = QStringLiteral("the text does not match its byte-order mark");
            return false;
        }
        return parseText(text, error);
    }
    // The first 200 bytes are read as Latin-1 only to look for an encoding in the declaration.
    const QString head = QString::fromLatin1(bytes.left(200));
    const bool declared = !declarationValue(head, QStringLiteral("encoding")).isEmpty();
    if (!declared)
        return parseText(QString::fromLatin1(bytes), error);
    // With a declared encoding the reader decodes the bytes itself, and parse stores the encoding
    // it reports.
    if (!parse(bytes, error))
        return false;
    standalone = declarationValue(head, QStringLiteral("standalone"));
    return true;
}

} // namespace vq
