// Writing objects to the XML document: components, objects, their classes and properties, and
// the special classes (string lists, collections, pictures).
#include "vq_xmlserialize.h"
#include "vq_xmlserialize_detail.h"

#include "qx_forms.h"
#include "qx_picture.h"
#include "vq_errors.h"

#include <QBuffer>
#include <algorithm>

namespace vq {

using namespace xs_detail;

XmlNode* TXMLSerialize::SaveComponent(qx::Component* c, const QString& nodeName, XmlNode* parent, bool reset)
{
    // Refreshed on every call: whether a colour-check hook is set decides the mode for this save
    // and for every nested call it makes.
    checkcol = bool(Oncheckcolor);
    if (!c)
        return nullptr;
    // In colour-check mode, a class that del_class excludes is left out together with everything
    // it owns.
    if (checkcol && del_class(c->ClassName(), true))
        return nullptr;
    XmlNode* node = SaveObject(c, nodeName, parent, reset);
    if (node && c->ComponentCount() > 0) {
        XmlNode* comps = node->appendElement(QStringLiteral("components"));
        // Copy: a hook may change the owner's list while it is written.
        const std::vector<qx::Component*> owned = c->ownedComponents();
        // Passes an empty node name and no reset. Each owned component is then named by its own
        // Name and replaces a same-named entry, and one without a name is not written.
        for (qx::Component* o : owned)
            SaveComponent(o, QString(), comps, false);
        // Removed again when every owned component was skipped, so no empty element is left
        // behind.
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
    const QString entry = entryName(*obj, nodeName);
    XmlNode* target = parent ? parent : fXMLDoc->documentElement();
    // Reset clears the target even when the entry name turns out empty and nothing is written.
    if (reset) {
        target->clearChildren();
    } else if (!entry.isEmpty()) {
        const QString cls = obj->ClassName();
        // Only the first class element with the same class and name, compared without regard to
        // case, is removed. Saving an object again therefore replaces its entry, and the new one
        // goes at the end.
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
    // SaveClass appends at most one element. An unchanged count means the depth limit or a hook
    // skipped it, and the caller gets null.
    return target->childCount() > before ? target->child(target->childCount() - 1) : nullptr;
}

void TXMLSerialize::SaveClass(XmlNode* target, qx::Persistent* obj, const QString& entryName, int depth)
{
    // Stops nesting objects, including ones that refer back to each other, beyond kMaxObjectDepth
    // levels.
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
    // A component's own Name wins over the entry name. The entry name only names non-components,
    // such as nested objects and collection items.
    cls->setAttribute(QStringLiteral("name"), comp ? comp->Name() : entryName);

    std::vector<const qx::PropInfo*> props;
    for (const qx::PropInfo& p : obj->publishedProperties())
        props.push_back(&p);
    // The sort is stable, so properties whose names differ only in case keep their published
    // order.
    if ((StorageOptions & xsBit(soSortProperties)) && props.size() > 1)
        std::stable_sort(props.begin(), props.end(), [](const qx::PropInfo* a, const qx::PropInfo* b) {
            return a->name.toUpper() < b->name.toUpper();
        });
    if (!props.empty()) {
        XmlNode* pn = cls->appendElement(QStringLiteral("properties"));
        // Parent info goes in first, ahead of the published properties, and only outside
        // colour-check mode. It is written only for a control that has a parent control; an
        // unnamed parent leaves the element's text empty.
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
    // Event handlers are never written.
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
    // In colour-check mode, only integer values the hook claims are written, using the value the
    // hook may have changed. Enumerations and booleans are dropped, and object kinds continue
    // below.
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
        // A property that check_samevalue reports as unchanged is not written.
        if (check_samevalue(p.name, XsVariant(), v))
            return;
        // Written by identifier name, not by number.
        addProp(QStringLiteral("Enumeration"), enumIdent(p, v.i));
        return;
    }
    if (p.kind == qx::PropKind::StringList) {
        // The list is copied into a local holder so it is written like a nested object. With
        // scTStrings set, SaveSpecialClasses then writes its lines as one Text property.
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
    // The variant's type name goes into the type attribute and its text into the element.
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
        // A sub-component that obj owns but cannot find under that sub-component's own name is
        // embedded in full. Every other component is written as a link by name.
        const bool ownedUnfound = self && rc->Owner() == self && self->FindComponent(rc->Name()) != rc;
        link = !ownedUnfound;
    }
    // Links are dropped unless soIncludeObjectLinks is set.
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
    // The nested class uses the property's name as its entry and goes one level deeper.
    SaveClass(e, ref, p.name, depth + 1);
}

void TXMLSerialize::SaveSpecialClasses(XmlNode* classNode, qx::Persistent* obj, int depth)
{
    // Each object gets at most one customdata element. The first matching kind wins, checked in
    // the order collection, string list, picture.
    if (SpecialClasses == 0)
        return;
    if ((SpecialClasses & xsBit(scTCollection)))
        if (auto col = dynamic_cast<qx::Collection*>(obj)) {
            XmlNode* cd = classNode->appendElement(QStringLiteral("customdata"));
            // Items are named by position: Item_0, Item_1 and so on.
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
            // Joined with a CR LF after each line, so an empty list leaves the element without
            // text.
            const QString t = stringsText(sl->lines);
            if (!t.isEmpty())
                e->appendText(t);
            return;
        }
    if ((SpecialClasses & xsBit(scTBitmap)))
        if (auto pic = dynamic_cast<qx::TPicture*>(obj)) {
            XmlNode* cd = classNode->appendElement(QStringLiteral("customdata"));
            // The picture's bytes go through EncodeString into a CDATA section.
            cd->appendCData(EncodeString(pic->SaveToBytes()));
            return;
        }
}

} // namespace vq
