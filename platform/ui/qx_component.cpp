/*
 * Implements the class registry, the conversion of published properties to and from text, and the
 * owner tree. Each ClassInfo is built once from a copy of its parent's finished list plus what its
 * filler adds, then registers itself in a name table. Persistent looks a property up by name in
 * its class's list and converts between PropValue and text according to its PropKind. Component
 * keeps an owned list and a two-way free-notification list; its destructor tells the linked
 * components first, then deletes the owned ones, newest first. Collection owns its items through
 * unique_ptr.
 */
#include "qx_component.h"

#include "qx_graphics.h"

#include <QHash>
#include <algorithm>
#include <cmath>

namespace qx {

const char* propKindName(PropKind k)
{
    switch (k) {
    case PropKind::Integer: return "Integer";
    case PropKind::Int64: return "Int64";
    case PropKind::Float: return "Float";
    case PropKind::String: return "String";
    case PropKind::Boolean: return "Boolean";
    case PropKind::Enumeration: return "Enumeration";
    case PropKind::Set: return "Set";
    case PropKind::Colour: return "Colour";
    case PropKind::Object: return "Object";
    case PropKind::ObjectLink: return "ObjectLink";
    case PropKind::StringList: return "StringList";
    case PropKind::Collection: return "Collection";
    case PropKind::Event: return "Event";
    }
    // Reached only for a value outside the enumerators, which gets an empty name.
    return "";
}

namespace {
QHash<QString, const ClassInfo*>& classTable()
{
    static QHash<QString, const ClassInfo*> t;
    return t;
}
} // namespace

ClassInfo::ClassInfo(QString name, const ClassInfo* parent, const Filler& fill)
    : name_(std::move(name)), parent_(parent)
{
    // Copying the parent's complete list gives the inherited-first order; the filler's add calls
    // then replace same-named entries in place.
    if (parent_)
        props_ = parent_->props_;
    if (fill)
        fill(*this);
    // Keyed upper-case so that findClassInfo matches any spelling; QHash::insert lets a later
    // class of the same name replace the entry.
    classTable().insert(name_.toUpper(), this);
}

const PropInfo* ClassInfo::find(const QString& name) const
{
    for (const PropInfo& p : props_)
        if (p.name.compare(name, Qt::CaseInsensitive) == 0)
            return &p;
    return nullptr;
}

bool ClassInfo::inheritsFrom(const QString& className) const
{
    for (const ClassInfo* c = this; c; c = c->parent_)
        if (c->name_.compare(className, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// Case-insensitive linear search. A match is overwritten in its slot, so an override keeps the
// base's position but takes the new spelling and accessors. The returned reference points into
// props_ and is invalidated by a later push_back.
PropInfo& ClassInfo::add(PropInfo p)
{
    for (PropInfo& q : props_)
        if (q.name.compare(p.name, Qt::CaseInsensitive) == 0) {
            q = std::move(p);
            return q;
        }
    props_.push_back(std::move(p));
    return props_.back();
}

// Removes every case-insensitive match; an unknown name changes nothing.
void ClassInfo::remove(const QString& name)
{
    props_.erase(std::remove_if(props_.begin(), props_.end(),
                                [&](const PropInfo& p) { return p.name.compare(name, Qt::CaseInsensitive) == 0; }),
                 props_.end());
}

const ClassInfo* findClassInfo(const QString& className) { return classTable().value(className.toUpper(), nullptr); }

// ---------------------------------------------------------------------------------------------
// Persistent

Persistent::~Persistent() = default;

const ClassInfo& Persistent::staticClassInfo()
{
    // The root of every chain: no parent, no properties.
    static const ClassInfo ci(QStringLiteral("TPersistent"), nullptr, {});
    return ci;
}

PropValue Persistent::getProp(const QString& name) const
{
    const PropInfo* p = findProp(name);
    // Unknown names and properties without a getter (such as those with no value) give monostate.
    if (!p || !p->get)
        return {};
    return p->get(*this);
}

bool Persistent::setProp(const QString& name, const PropValue& v)
{
    const PropInfo* p = findProp(name);
    // False for unknown, read-only or setter-less properties. A true result does not mean the
    // value was applied: the registrar's setters silently ignore a variant of the wrong type.
    if (!p || !p->writable || !p->set)
        return false;
    p->set(*this, v);
    return true;
}

namespace {

// Fifteen significant digits, with an upper-case exponent, an explicit sign and no leading zeros:
// 1e-10 gives "1E-10" and 1.5e20 gives "1.5E+20". NaN and infinity keep Qt's default text.
QString floatText(double d)
{
    if (std::isnan(d) || std::isinf(d))
        return QString::number(d);
    QString s = QString::number(d, 'g', 15);
    s.replace(QLatin1Char('e'), QLatin1Char('E'));
    // "1E-10", not "1E-010"
    int e = s.indexOf('E');
    if (e >= 0) {
        QString mant = s.left(e);
        QString ex = s.mid(e + 1);
        QChar sign = ex.startsWith('-') ? QChar('-') : QChar('+');
        if (ex.startsWith('-') || ex.startsWith('+'))
            ex = ex.mid(1);
        // The size check keeps a lone "0".
        while (ex.size() > 1 && ex.startsWith('0'))
            ex = ex.mid(1);
        s = mant + "E" + (sign == '-' ? QStringLiteral("-") : QStringLiteral("+")) + ex;
    }
    return s;
}

// Searches the owners upward, nearest first, then this component's own children. An object that is
// not a Component finds nothing.
Component* findLinked(const Persistent& self, const QString& name)
{
    auto* c = dynamic_cast<const Component*>(&self);
    for (const Component* o = c ? c->Owner() : nullptr; o; o = o->Owner())
        if (Component* f = o->FindComponent(name))
            return f;
    if (c)
        return c->FindComponent(name);
    return nullptr;
}

} // namespace

QString Persistent::propText(const QString& name) const
{
    const PropInfo* p = findProp(name);
    if (!p || !p->get)
        return {};
    PropValue v = p->get(*this);
    switch (p->kind) {
    case PropKind::Integer:
    case PropKind::Int64:
    case PropKind::Colour: return QString::number(std::get<long long>(v));
    case PropKind::Float: return floatText(std::get<double>(v));
    case PropKind::String: return std::get<QString>(v);
    case PropKind::Boolean: return std::get<bool>(v) ? QStringLiteral("True") : QStringLiteral("False");
    case PropKind::Enumeration: {
        long long i = std::get<long long>(v);
        // An ordinal outside the identifier list is written as its number.
        return (i >= 0 && i < p->identifiers.size()) ? p->identifiers[int(i)] : QString::number(i);
    }
    case PropKind::Set: {
        long long m = std::get<long long>(v);
        QStringList on;
        // Bits past the identifier list or past bit 62 are dropped. With identifiers a, b, c, mask
        // 5 (bits 0 and 2) gives "[a,c]".
        for (int i = 0; i < p->identifiers.size() && i < 63; ++i)
            if (m & (1LL << i))
                on << p->identifiers[i];
        return "[" + on.join(",") + "]";
    }
    case PropKind::StringList: return std::get<QStringList>(v).join(QStringLiteral("\r\n"));
    case PropKind::ObjectLink: {
        auto* o = std::get_if<Persistent*>(&v);
        auto* c = o && *o ? dynamic_cast<Component*>(*o) : nullptr;
        // A null link, or one to an object that is not a Component, gives empty text.
        return c ? c->Name() : QString();
    }
    case PropKind::Object:
    case PropKind::Collection:
    case PropKind::Event: return {};
    }
    return {};
}

bool Persistent::setPropText(const QString& name, const QString& text)
{
    const PropInfo* p = findProp(name);
    if (!p || !p->writable || !p->set)
        return false;
    // Every kind parses the trimmed text except String and StringList, which take the text as
    // given.
    const QString t = text.trimmed();
    bool ok = false;
    switch (p->kind) {
    case PropKind::Integer:
    case PropKind::Int64: {
        long long i = t.toLongLong(&ok);
        if (!ok)
            return false;
        p->set(*this, PropValue(i));
        return true;
    }
    case PropKind::Colour: {
        TColor c = 0;
        if (!stringToColor(t, c))
            return false;
        p->set(*this, PropValue((long long)c));
        return true;
    }
    case PropKind::Float: {
        QString u = t;
        u.replace(',', '.');
        if (u.contains("inf", Qt::CaseInsensitive) || u.contains("nan", Qt::CaseInsensitive) ||
            u.contains('x', Qt::CaseInsensitive))
            return false;
        double d = u.toDouble(&ok);
        if (!ok)
            return false;
        p->set(*this, PropValue(d));
        return true;
    }
    case PropKind::String: p->set(*this, PropValue(text)); return true;
    case PropKind::Boolean:
    case PropKind::Enumeration: {
        // An identifier is tried first, so "true" sets a Boolean. Otherwise a number is taken,
        // where any non-zero value makes a Boolean true ("2" gives true) and an enumeration
        // ordinal is passed on unchecked.
        for (int i = 0; i < p->identifiers.size(); ++i)
            if (p->identifiers[i].compare(t, Qt::CaseInsensitive) == 0) {
                if (p->kind == PropKind::Boolean)
                    p->set(*this, PropValue(i != 0));
                else
                    p->set(*this, PropValue((long long)i));
                return true;
            }
        long long i = t.toLongLong(&ok);
        if (!ok)
            return false;
        if (p->kind == PropKind::Boolean)
            p->set(*this, PropValue(i != 0));
        else
            p->set(*this, PropValue(i));
        return true;
    }
    case PropKind::Set: {
        long long i = t.toLongLong(&ok);
        // A plain number is taken as the mask itself. Otherwise the brackets are optional and each
        // element names a bit: "[a, c]" with a, b, c gives 1|4 = 5, and "[]" gives 0.
        if (ok) {
            p->set(*this, PropValue(i));
            return true;
        }
        QString inner = t;
        if (inner.startsWith('['))
            inner = inner.mid(1);
        if (inner.endsWith(']'))
            inner.chop(1);
        long long m = 0;
        for (const QString& part : inner.split(',', Qt::SkipEmptyParts)) {
            int idx = -1;
            // When identifiers repeat, the last match wins; an unknown element makes the whole
            // text fail without setting anything.
            for (int k = 0; k < p->identifiers.size(); ++k)
                if (p->identifiers[k].compare(part.trimmed(), Qt::CaseInsensitive) == 0)
                    idx = k;
            if (idx < 0)
                return false;
            m |= 1LL << idx;
        }
        p->set(*this, PropValue(m));
        return true;
    }
    case PropKind::StringList: {
        QString u = text;
        u.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        QStringList l = u.split('\n');
        // One trailing line break adds no empty line: "a\r\nb\r\n" gives [a, b], and empty text
        // gives an empty list.
        if (!l.isEmpty() && l.back().isEmpty())
            l.removeLast();
        p->set(*this, PropValue(l));
        return true;
    }
    case PropKind::ObjectLink: {
        // Empty text clears the link through monostate.
        if (t.isEmpty()) {
            p->set(*this, PropValue());
            return true;
        }
        Component* c = findLinked(*this, t);
        if (!c)
            return false;
        p->set(*this, PropValue(static_cast<Persistent*>(c)));
        return true;
    }
    case PropKind::Object:
    case PropKind::Collection:
    case PropKind::Event: return false;
    }
    return false;
}

// Walks this object's own list and takes from src only same-named properties of the same kind.
// Held objects are copied recursively into the object already held, events and collections are
// skipped, and the rest go through the setter.
void Persistent::Assign(const Persistent& src)
{
    if (&src == this)
        return;
    for (const PropInfo& p : publishedProperties()) {
        const PropInfo* q = src.findProp(p.name);
        if (!q || !q->get || q->kind != p.kind)
            continue;
        if (p.kind == PropKind::Object) {
            PropValue theirs = q->get(src);
            auto a = std::get_if<Persistent*>(&theirs);
            PropValue mine = p.get(*this);
            auto b = std::get_if<Persistent*>(&mine);
            if (a && b && *a && *b)
                (*b)->Assign(**a);
            continue;
        }
        if (p.kind == PropKind::Event || p.kind == PropKind::Collection || !p.writable || !p.set)
            continue;
        p.set(*this, q->get(src));
    }
}

// ---------------------------------------------------------------------------------------------
// Component

QX_CLASS_IMPL(Component, Persistent, [](PropRegistrar<Component>& r) {
    r.string("Name", &Component::Name, &Component::SetName, "TComponentName");
    r.integer("Tag", &Component::Tag, &Component::SetTag, 0);
})

Component::Component(Component* owner)
{
    if (owner)
        owner->InsertComponent(this);
}

Component::~Component()
{
    // Marked first, so the RemoveComponent calls made while children go send no opRemove back to
    // this half-destroyed component.
    markDestroying();
    // Tell those who asked (links) that this component goes.
    std::vector<Component*> fn;
    // Swapped out, so each notified component's RemoveFreeNotification(this), which calls back
    // into this one, finds an empty list instead of the vector being iterated.
    fn.swap(freeNotifies_);
    for (Component* c : fn) {
        c->RemoveFreeNotification(this);
        c->Notification(this, opRemove);
    }
    // Owned components: last created first. An owned control may take further owned
    // controls with it (Qt children); each leaves the list itself.
    while (!components_.empty()) {
        Component* c = components_.back();
        components_.pop_back();
        // Cleared before delete, so the child's destructor does not call RemoveComponent on this
        // owner.
        c->owner_ = nullptr;
        c->BeforeDestruction();
        delete c;
    }
    if (owner_)
        owner_->RemoveComponent(this);
}

void Component::markDestroying()
{
    state_ |= csDestroying;
    // Components already marked are skipped, so each subtree is walked only once.
    for (Component* c : components_)
        if (!c->Destroying())
            c->markDestroying();
}

void Component::Free()
{
    BeforeDestruction();
    delete this;
}

void Component::SetName(const QString& name) { name_ = name; }

void Component::SetLoading(bool on)
{
    if (on)
        state_ |= csLoading;
    else
        state_ &= ~csLoading;
}

int Component::ComponentIndex() const
{
    // Linear search; -1 without an owner or when not listed.
    if (!owner_)
        return -1;
    auto it = std::find(owner_->components_.begin(), owner_->components_.end(), this);
    return it == owner_->components_.end() ? -1 : int(it - owner_->components_.begin());
}

Component* Component::FindComponent(const QString& name) const
{
    // An empty name finds nothing, so unnamed components are never matched.
    if (name.isEmpty())
        return nullptr;
    for (Component* c : components_)
        if (c->name_.compare(name, Qt::CaseInsensitive) == 0)
            return c;
    return nullptr;
}

void Component::InsertComponent(Component* c)
{
    // Inserting into the current owner does nothing. Moving from another owner first removes the
    // component there, which sends opRemove to the old owner, and then opInsert to the new one.
    if (!c || c->owner_ == this)
        return;
    if (c->owner_)
        c->owner_->RemoveComponent(c);
    components_.push_back(c);
    c->owner_ = this;
    Notification(c, opInsert);
}

void Component::RemoveComponent(Component* c)
{
    auto it = std::find(components_.begin(), components_.end(), c);
    // A component not in the list is ignored.
    if (it == components_.end())
        return;
    components_.erase(it);
    c->owner_ = nullptr;
    if (!(state_ & csDestroying))
        Notification(c, opRemove);
}

void Component::FreeNotification(Component* c)
{
    if (!c || c == this)
        return;
    // Registration is mutual: A adds B and calls B's FreeNotification(A), which adds A and calls
    // back; that call finds B already listed and stops.
    if (std::find(freeNotifies_.begin(), freeNotifies_.end(), c) == freeNotifies_.end()) {
        freeNotifies_.push_back(c);
        c->FreeNotification(this);
    }
}

void Component::RemoveFreeNotification(Component* c)
{
    auto it = std::find(freeNotifies_.begin(), freeNotifies_.end(), c);
    // The mutual removal ends the same way: the return call finds nothing left to erase.
    if (it != freeNotifies_.end()) {
        freeNotifies_.erase(it);
        c->RemoveFreeNotification(this);
    }
}

void Component::Notification(Component*, Operation) {}

// ---------------------------------------------------------------------------------------------
// Collection

QX_CLASS_IMPL(CollectionItem, Persistent, [](PropRegistrar<CollectionItem>&) {})
QX_CLASS_IMPL(Collection, Persistent, [](PropRegistrar<Collection>&) {})

Collection::~Collection() { Clear(); }

CollectionItem* Collection::Add()
{
    // Items come from the factory, or are plain CollectionItems without one; the collection owns
    // each item.
    items_.emplace_back(factory_ ? factory_() : new CollectionItem);
    return items_.back().get();
}

void Collection::Delete(int i)
{
    // An index out of range is ignored.
    if (i < 0 || i >= Count())
        return;
    items_.erase(items_.begin() + i);
}

void Collection::Clear() { items_.clear(); }

} // namespace qx
