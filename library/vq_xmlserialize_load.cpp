// Reading objects from the XML document: components, objects, their classes and properties,
// the special classes, a property that cannot be set, and the default values restored.
#include "vq_xmlserialize.h"
#include "vq_xmlserialize_detail.h"

#include "qx_forms.h"
#include "qx_picture.h"
#include "vq_errors.h"

#include <QBuffer>
#include <algorithm>

namespace vq {

using namespace xs_detail;

// Loads c's own entry first, then each component c owns from the "components" child of the matched
// element, each under its own name. When c's entry is not found, its owned components are not
// touched either.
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
    const QString entry = entryName(*obj, nodeName);
    if (entry.isEmpty())
        return nullptr;
    // Without a parent, the first element with exactly that name anywhere (the root included) sets
    // the scope, and the search runs among that element's siblings. Example: an entry "Lines"
    // found under a property element makes that property element the scope.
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
    // The depth limit stops nested object entries from recursing without end. Beyond it nothing is
    // read.
    if (!node || depth > kMaxObjectDepth)
        return nullptr;
    const QString cls = obj->ClassName();
    for (int i = 0; i < node->childCount(); ++i) {
        XmlNode* c = node->child(i);
        // All three tests ignore case, unlike findClassByName. The first matching child wins, so a
        // later duplicate entry in the same element is never read.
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
    // A handler that sets skip leaves the whole entry unread: no properties, no special classes,
    // and OnEndObjectLoad is not fired.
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
// Keeps each name once, compared without case, so RestoreDefaultValues can spare it.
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
        // An element with neither child elements nor non-blank text is ignored entirely. Its
        // property is not marked processed, so it may still get its default restored at the end.
        const bool hasValue = pn->hasElementChildren() || !pn->text().trimmed().isEmpty();
        const QString name = pn->attribute(QStringLiteral("name")).trimmed();
        if (!hasValue || name.isEmpty())
            continue;
        const QString type = pn->attribute(QStringLiteral("type"));
        // Parent is resolved by name among the components of the control's owner. The move happens
        // only to a different control that is not a descendant, never for a form, and not when the
        // control is already there. Parent counts as processed even when no move happens.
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
        // Unknown names and events are skipped silently.
        const qx::PropInfo* p = obj->findProp(name);
        if (!p || p->kind == qx::PropKind::Event)
            continue;
        // Plain object properties are loaded into the object they already hold, so they need no
        // setter. Every other kind must be writable and have a setter.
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
                // A string list goes through a temporary holder: its lines are copied in, loaded,
                // and written back only if they changed. The holder's lines change only through
                // the scTStrings special class, so without that bit string lists stay as they are.
                StringsHolder h;
                const qx::PropValue v = p->get ? p->get(*obj) : qx::PropValue();
                if (auto l = std::get_if<QStringList>(&v))
                    h.lines = *l;
                const QStringList before = h.lines;
                LoadClass(pn, &h, name, depth + 1);
                if (h.lines != before && p->writable && p->set)
                    p->set(*obj, qx::PropValue(h.lines));
            } else if (isObjectKind(*p)) {
                // Other objects are loaded in place through their nested "class" element, and a
                // null object is skipped.
                if (qx::Persistent* held = readObject(*obj, *p))
                    LoadClass(pn, held, name, depth + 1);
            }
            addProcessed(processed, name);
            continue;
        }
        loadProperty(pn, obj, entryName, *p, name, type, processed);
    }
    // Only names in processed are exempt, so a property that was skipped or failed to set still
    // gets its default restored.
    if (StorageOptions & xsBit(soResetDefaultValues))
        RestoreDefaultValues(obj, processed);
}

void TXMLSerialize::loadProperty(XmlNode* pn, qx::Persistent* obj, const QString& entryName, const qx::PropInfo& p,
                                 const QString& name, const QString& type, QStringList& processed)
{
    try {
        const QString text = pn->text();
        // Empty text leaves the property alone and unprocessed.
        if (text.isEmpty())
            return;
        if (type.compare(QLatin1String("ObjectLink"), Qt::CaseInsensitive) == 0) {
            if (p.kind != qx::PropKind::ObjectLink && p.kind != qx::PropKind::Object)
                throw EConvertError(QStringLiteral("Property %1 holds no object").arg(p.name));
            qx::Persistent* held = readObject(*obj, p);
            // A link is followed only when the property currently holds a component. The new name
            // is looked up among that component's owner's components, and an unknown name clears
            // the link. When the property holds nothing, nothing is set, yet the name is still
            // marked processed.
            if (auto hc = dynamic_cast<qx::Component*>(held)) {
                if (!p.set)
                    throw EConvertError(QStringLiteral("Property %1 cannot be set").arg(p.name));
                qx::Component* target = lfFindComponent(text.trimmed(), hc);
                p.set(*obj, target ? qx::PropValue(static_cast<qx::Persistent*>(target)) : qx::PropValue());
            }
        } else if (type.compare(QLatin1String("Enumeration"), Qt::CaseInsensitive) == 0) {
            if (!isOrdinalEnum(p))
                throw EConvertError(QStringLiteral("Property %1 is no enumeration").arg(p.name));
            // Identifiers are matched without case, and the matching index becomes the ordinal.
            // For example, with identifiers False, True the text "true" gives 1. An unknown
            // identifier goes to rangeError, which does not return.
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
            // The type attribute gives the variant code (0 when unknown) that StringToVar converts
            // to. A value held within the screens is set and recorded in Unshown as "entry name =
            // value: note".
            setFromVariant(*obj, p, StringToVar(text, StringToVarType(type)), &held);
            if (!held.isEmpty())
                Unshown << QStringLiteral("%1 %2 = %3: %4").arg(entryName, name, text.trimmed(), held);
        }
        addProcessed(processed, name);
    } catch (const EXSSetPropertyException&) {
        throw;
    } catch (const RangeError& e) {
        // Out-of-range values are recorded with at most 40 characters of their text before the
        // usual failure handling.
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
    // The original error text reaches only the handler; the exception raised here carries a fixed
    // message.
    if (!handled)
        throw EXSSetPropertyException(QStringLiteral("XML Serializer. Cannot set property value"));
}

void TXMLSerialize::LoadSpecialClasses(XmlNode* classNode, qx::Persistent* obj, int depth)
{
    // At most one special class applies: collections are tried first, then string holders, then
    // pictures, and each match returns.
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
            // Only the first "Text" property counts. Its text replaces all lines, split at CR, LF
            // or CR LF.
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
                // The first child of customdata holds the Base64 picture bytes. A failure is
                // raised directly, not through setPropertyFailed, so soIgnoreSetPropertyError does
                // not cover it.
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
    // Properties are set in name order without regard to case, and the sort is stable for names
    // that compare equal.
    std::stable_sort(props.begin(), props.end(), [](const qx::PropInfo* a, const qx::PropInfo* b) {
        return a->name.toUpper() < b->name.toUpper();
    });
    for (const qx::PropInfo* p : props) {
        // Only ordinal kinds are restored; all others are skipped.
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
        // kNoDefault, the smallest int, marks a declared default that stands for none.
        if (auto i = std::get_if<long long>(&*p->defaultValue); i && *i == kNoDefault)
            continue;
        p->set(*obj, *p->defaultValue);
    }
}

} // namespace vq
