#pragma once
// Component model: named components with an owner (separate from the Qt parent), owned
// components in creation order, and a per-class registry of published properties that the
// XML serializer and the settings walk enumerate.
//
// Declaring a class:
//   class Tfoo : public qx::Component {
//       QX_CLASS(Tfoo)
//   public: ...
//   };
// and in the .cpp:
//   QX_CLASS_IMPL(Tfoo, qx::Component, [](qx::PropRegistrar<Tfoo>& r) {
//       r.integer("proz", &Tfoo::getproz, &Tfoo::setproz, 50);
//       r.boolean("checked", [](const Tfoo& o) { return o.fchecked; },
//                 [](Tfoo& o, bool b) { o.set_checked(b); });
//   })
// A derived class lists its base's properties first, then its own; a property whose name
// equals an inherited one (case-insensitive, as every property lookup)
// replaces it in place, taking the new spelling.
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace qx {

class Persistent;
class Component;
class ClassInfo;

// Kinds of published properties.
enum class PropKind {
    Integer,     // 32-bit integer (value: long long)
    Int64,       // 64-bit integer (value: long long)
    Float,       // floating point (value: double); typeName "Double" or "TDateTime"
    String,      // text (value: QString)
    Boolean,     // value: bool; identifiers "False", "True"
    Enumeration, // value: long long ordinal; identifiers give the names
    Set,         // value: long long bit mask; identifiers name the elements (bit i)
    Colour,      // value: long long holding the 32-bit $00BBGGRR (system colours negative)
    Object,      // an object held by the component (value: Persistent*), e.g. Font
    ObjectLink,  // a reference to another component (value: Persistent*, a Component)
    StringList,  // value: QStringList
    Collection,  // value: Persistent* (a Collection)
    Event        // callback; no value (get gives monostate; getAssigned tells whether set)
};

const char* propKindName(PropKind k);

// A colour as the program keeps it: a system colour in the older encoding ($80000000 | index,
// found in files written that way) becomes $FF000000 | index; every other value is unchanged.
constexpr std::int32_t normalizeColor(std::int32_t c)
{
    return (std::uint32_t(c) & 0xFFFFFF00u) == 0x80000000u ? std::int32_t(0xFF000000u | (std::uint32_t(c) & 0xFFu)) : c;
}

// A typed property value.
using PropValue = std::variant<std::monostate, long long, double, bool, QString, QStringList, Persistent*>;

struct PropInfo {
    QString name; // as declared
    PropKind kind = PropKind::Integer;
    QString typeName;                      // "Integer", "Double", "TColor", "TAlign", "TFont", ...
    QStringList identifiers;               // enumeration values / set elements / "False","True"
    std::optional<PropValue> defaultValue; // declared default (none: nodefault)
    bool writable = true;
    std::function<PropValue(const Persistent&)> get;
    std::function<void(Persistent&, const PropValue&)> set;
    std::function<bool(const Persistent&)> assigned; // events only
};

class ClassInfo {
public:
    using Filler = std::function<void(ClassInfo&)>;
    ClassInfo(QString name, const ClassInfo* parent, const Filler& fill);

    const QString& name() const { return name_; }
    const ClassInfo* parent() const { return parent_; }
    // Inherited properties first (base order), then this class's own.
    const std::vector<PropInfo>& properties() const { return props_; }
    const PropInfo* find(const QString& name) const; // case-insensitive
    // True when this class is `className` or derives from it (case-insensitive).
    bool inheritsFrom(const QString& className) const;

    // Registration (used by PropRegistrar while the class is filled).
    PropInfo& add(PropInfo p);
    void remove(const QString& name);

private:
    QString name_;
    const ClassInfo* parent_;
    std::vector<PropInfo> props_;
};

// Lists every class registered so far (each class registers on first use of staticClassInfo).
const ClassInfo* findClassInfo(const QString& className);

// Typed registration helper. Getters and setters are any callables (lambdas or member
// function pointers) taking the object as `const T&` resp. `T&`.
template <class T> class PropRegistrar {
public:
    explicit PropRegistrar(ClassInfo& ci) : ci_(ci) {}

    template <class G, class S>
    PropInfo& integer(const QString& name, G g, S s, std::optional<long long> def = std::nullopt)
    {
        return addOrdinal(name, PropKind::Integer, "Integer", {}, g, s, def);
    }
    template <class G> PropInfo& integerRO(const QString& name, G g)
    {
        return addRO(name, PropKind::Integer, "Integer",
                     [g](const T& o) { return PropValue((long long)std::invoke(g, o)); });
    }
    template <class G, class S>
    PropInfo& int64(const QString& name, G g, S s, std::optional<long long> def = std::nullopt)
    {
        return addOrdinal(name, PropKind::Int64, "Int64", {}, g, s, def);
    }
    template <class G, class S>
    PropInfo& colour(const QString& name, G g, S s, std::optional<long long> def = std::nullopt)
    {
        // A system colour in the older encoding (a file written that way) is set as the same
        // colour in the current one.
        auto setter = [s](T& o, long long v) {
            invokeSet(s, o, (long long)normalizeColor(std::int32_t(std::uint32_t(std::uint64_t(v)))));
        };
        return addOrdinal(name, PropKind::Colour, "TColor", {}, g, setter, def);
    }
    template <class G, class S>
    PropInfo& enumeration(const QString& name, const QString& typeName, const QStringList& idents, G g, S s,
                          std::optional<long long> def = std::nullopt)
    {
        return addOrdinal(name, PropKind::Enumeration, typeName, idents, g, s, def);
    }
    template <class G, class S>
    PropInfo& set(const QString& name, const QString& typeName, const QStringList& elems, G g, S s,
                  std::optional<long long> def = std::nullopt)
    {
        return addOrdinal(name, PropKind::Set, typeName, elems, g, s, def);
    }
    template <class G, class S> PropInfo& boolean(const QString& name, G g, S s, std::optional<bool> def = std::nullopt)
    {
        PropInfo p = base(name, PropKind::Boolean, "Boolean");
        p.identifiers = QStringList{"False", "True"};
        if (def)
            p.defaultValue = PropValue(*def);
        p.get = [g](const Persistent& o) { return PropValue(bool(std::invoke(g, cast(o)))); };
        p.set = [s](Persistent& o, const PropValue& v) {
            if (auto b = std::get_if<bool>(&v))
                std::invoke(s, cast(o), *b);
            else if (auto i = std::get_if<long long>(&v))
                std::invoke(s, cast(o), *i != 0);
        };
        return put(std::move(p));
    }
    template <class G> PropInfo& booleanRO(const QString& name, G g)
    {
        PropInfo& p =
            addRO(name, PropKind::Boolean, "Boolean", [g](const T& o) { return PropValue(bool(std::invoke(g, o))); });
        p.identifiers = QStringList{"False", "True"};
        return p;
    }
    template <class G, class S> PropInfo& floating(const QString& name, G g, S s, const QString& typeName = "Double")
    {
        PropInfo p = base(name, PropKind::Float, typeName);
        p.get = [g](const Persistent& o) { return PropValue(double(std::invoke(g, cast(o)))); };
        p.set = [s](Persistent& o, const PropValue& v) {
            if (auto d = std::get_if<double>(&v))
                std::invoke(s, cast(o), *d);
            else if (auto i = std::get_if<long long>(&v))
                std::invoke(s, cast(o), double(*i));
        };
        return put(std::move(p));
    }
    template <class G> PropInfo& floatingRO(const QString& name, G g)
    {
        return addRO(name, PropKind::Float, "Double", [g](const T& o) { return PropValue(double(std::invoke(g, o))); });
    }
    template <class G, class S> PropInfo& string(const QString& name, G g, S s, const QString& typeName = "String")
    {
        PropInfo p = base(name, PropKind::String, typeName);
        p.get = [g](const Persistent& o) { return PropValue(QString(std::invoke(g, cast(o)))); };
        p.set = [s](Persistent& o, const PropValue& v) {
            if (auto t = std::get_if<QString>(&v))
                std::invoke(s, cast(o), *t);
        };
        return put(std::move(p));
    }
    template <class G, class S> PropInfo& stringList(const QString& name, G g, S s)
    {
        PropInfo p = base(name, PropKind::StringList, "TStrings");
        p.get = [g](const Persistent& o) { return PropValue(QStringList(std::invoke(g, cast(o)))); };
        p.set = [s](Persistent& o, const PropValue& v) {
            if (auto t = std::get_if<QStringList>(&v))
                std::invoke(s, cast(o), *t);
        };
        return put(std::move(p));
    }
    // An object held by the component (Font, Margins, ...); read-only reference, its own
    // published properties are written in place.
    template <class G> PropInfo& object(const QString& name, const QString& className, G g)
    {
        PropInfo p = base(name, PropKind::Object, className);
        p.writable = false;
        p.get = [g](const Persistent& o) { return PropValue(static_cast<Persistent*>(std::invoke(g, cast(o)))); };
        return put(std::move(p));
    }
    template <class G> PropInfo& collection(const QString& name, const QString& className, G g)
    {
        PropInfo p = base(name, PropKind::Collection, className);
        p.writable = false;
        p.get = [g](const Persistent& o) { return PropValue(static_cast<Persistent*>(std::invoke(g, cast(o)))); };
        return put(std::move(p));
    }
    // A link to another component (no ownership).
    template <class G, class S> PropInfo& link(const QString& name, const QString& className, G g, S s)
    {
        PropInfo p = base(name, PropKind::ObjectLink, className);
        p.get = [g](const Persistent& o) { return PropValue(static_cast<Persistent*>(std::invoke(g, cast(o)))); };
        p.set = [s](Persistent& o, const PropValue& v) {
            if (auto q = std::get_if<Persistent*>(&v))
                std::invoke(s, cast(o), *q);
            else if (std::holds_alternative<std::monostate>(v))
                std::invoke(s, cast(o), nullptr);
        };
        return put(std::move(p));
    }
    // An event (callback member). Only its presence is visible.
    template <class M> PropInfo& event(const QString& name, M member)
    {
        PropInfo p = base(name, PropKind::Event, "TNotifyEvent");
        p.writable = false;
        p.get = [](const Persistent&) { return PropValue(); };
        p.assigned = [member](const Persistent& o) { return bool(std::invoke(member, cast(o))); };
        return put(std::move(p));
    }
    // Takes an inherited property out of this class's list (a class need not publish every
    // property of its base).
    void hide(const QString& name) { ci_.remove(name); }
    // Keeps of the inherited properties only Name, Tag, Left, Top, Width, Height and `names`
    // (for classes that publish few of their base's properties).
    void keepOnly(const QStringList& names)
    {
        static const QStringList always{"Name", "Tag", "Left", "Top", "Width", "Height"};
        QStringList drop;
        for (const PropInfo& p : ci_.properties())
            if (!always.contains(p.name, Qt::CaseInsensitive) && !names.contains(p.name, Qt::CaseInsensitive))
                drop << p.name;
        for (const QString& n : drop)
            ci_.remove(n);
    }

private:
    static const T& cast(const Persistent& o) { return static_cast<const T&>(o); }
    static T& cast(Persistent& o) { return static_cast<T&>(o); }

    PropInfo base(const QString& name, PropKind k, const QString& typeName)
    {
        PropInfo p;
        p.name = name;
        p.kind = k;
        p.typeName = typeName;
        return p;
    }
    PropInfo& put(PropInfo p) { return ci_.add(std::move(p)); }
    template <class G, class S>
    PropInfo& addOrdinal(const QString& name, PropKind k, const QString& typeName, const QStringList& idents, G g, S s,
                         std::optional<long long> def)
    {
        PropInfo p = base(name, k, typeName);
        p.identifiers = idents;
        if (def)
            p.defaultValue = PropValue(*def);
        p.get = [g](const Persistent& o) { return PropValue((long long)std::invoke(g, cast(o))); };
        p.set = [s](Persistent& o, const PropValue& v) {
            if (auto i = std::get_if<long long>(&v))
                invokeSet(s, cast(o), *i);
            else if (auto b = std::get_if<bool>(&v))
                invokeSet(s, cast(o), (long long)*b);
        };
        return put(std::move(p));
    }
    template <class S> static void invokeSet(const S& s, T& o, long long v)
    {
        if constexpr (std::is_invocable_v<const S&, T&, long long>) {
            std::invoke(s, o, v);
        } else {
            using A = typename SetterArg<S>::type;
            std::invoke(s, o, static_cast<A>(v));
        }
    }
    template <class F> PropInfo& addRO(const QString& name, PropKind k, const QString& typeName, F f)
    {
        PropInfo p = base(name, k, typeName);
        p.writable = false;
        p.get = [f](const Persistent& o) { return f(cast(o)); };
        return put(std::move(p));
    }

    // Deduces the value argument type of a setter (member function or lambda), so that
    // setters taking an enumeration receive the ordinal converted.
    template <class M> struct LambdaArg {
        using type = long long;
    };
    template <class L, class R, class O, class A> struct LambdaArg<R (L::*)(O, A) const> {
        using type = std::decay_t<A>;
    };
    template <class S, class = void> struct SetterArg {
        using type = long long;
    };
    template <class C, class R, class A> struct SetterArg<R (C::*)(A), void> {
        using type = std::decay_t<A>;
    };
    template <class S>
    struct SetterArg<S, std::void_t<decltype(&S::operator())>> : LambdaArg<decltype(&S::operator())> {
    };

    ClassInfo& ci_;
};

// Declares the class-information members; place at the top of the class body.
#define QX_CLASS(Cls)                                                                                                  \
public:                                                                                                                \
    static const ::qx::ClassInfo& staticClassInfo();                                                                   \
    const ::qx::ClassInfo& classInfo() const override { return staticClassInfo(); }                                    \
                                                                                                                       \
private:

// Defines staticClassInfo; FILL is a callable taking PropRegistrar<Cls>&.
#define QX_CLASS_IMPL(Cls, Base, FILL)                                                                                 \
    const ::qx::ClassInfo& Cls::staticClassInfo()                                                                      \
    {                                                                                                                  \
        static const ::qx::ClassInfo ci(QStringLiteral(#Cls), &Base::staticClassInfo(), [](::qx::ClassInfo& c) {       \
            ::qx::PropRegistrar<Cls> r(c);                                                                             \
            (FILL)(r);                                                                                                 \
        });                                                                                                            \
        return ci;                                                                                                     \
    }

// Base of every object with published properties.
class Persistent {
public:
    virtual ~Persistent();
    static const ClassInfo& staticClassInfo();
    virtual const ClassInfo& classInfo() const { return staticClassInfo(); }

    QString ClassName() const { return classInfo().name(); }
    bool InheritsFrom(const QString& className) const { return classInfo().inheritsFrom(className); }

    // Published-property access. Unknown names: null value / false.
    const std::vector<PropInfo>& publishedProperties() const { return classInfo().properties(); }
    const PropInfo* findProp(const QString& name) const { return classInfo().find(name); }
    PropValue getProp(const QString& name) const;
    bool setProp(const QString& name, const PropValue& v);
    // Text forms: integers decimal, floats shortest form with "." (comma accepted on input),
    // Booleans and enumerations by identifier, sets as "[a,b]", colours decimal (or "clName",
    // "$hex" on input), strings as they are, string lists joined by CR LF, links by name.
    QString propText(const QString& name) const;
    bool setPropText(const QString& name, const QString& text);

    // Assign (copies published writable properties of the same class by default).
    virtual void Assign(const Persistent& src);
};

// Component states (the ones the program tests).
enum ComponentStateFlag { csLoading = 1, csDestroying = 2, csDesigning = 4 };

class Component : public Persistent {
    QX_CLASS(Component)
public:
    explicit Component(Component* owner = nullptr);
    // Frees the owned components, last created first, then leaves the owner's list.
    ~Component() override;
    Component(const Component&) = delete;
    Component& operator=(const Component&) = delete;

    QString Name() const { return name_; }
    virtual void SetName(const QString& name);
    int Tag() const { return tag_; }
    void SetTag(int t) { tag_ = t; }

    Component* Owner() const { return owner_; }
    int ComponentCount() const { return int(components_.size()); }
    Component* Components(int i) const { return components_.at(size_t(i)); }
    const std::vector<Component*>& ownedComponents() const { return components_; }
    int ComponentIndex() const; // position in the owner's list, -1 without owner
    // Owned component of that name (case-insensitive), or none.
    Component* FindComponent(const QString& name) const;
    void InsertComponent(Component* c);
    void RemoveComponent(Component* c);

    // A frame (its persisted controls live in a section of its own name).
    bool IsFrame() const { return isFrame_; }
    void SetIsFrame(bool f) { isFrame_ = f; }

    int ComponentState() const { return state_; }
    bool Destroying() const { return (state_ & csDestroying) != 0; }
    // Sets the destroying state here and in every owned component (recursively).
    void markDestroying();
    bool Loading() const { return (state_ & csLoading) != 0; }
    void SetLoading(bool on);

    // Two-phase construction and destruction (see qx::create and Free()).
    virtual void AfterConstruction() {}
    // Marks this component and all it owns as going: no layout, no resize events while the
    // owner's parts are torn down.
    virtual void BeforeDestruction() { markDestroying(); }
    virtual void Loaded() {}
    // BeforeDestruction, then delete. Use instead of delete for every component.
    void Free();

    // Free notification: `c` is told through Notification when this component goes.
    void FreeNotification(Component* c);
    void RemoveFreeNotification(Component* c);
    enum Operation { opInsert, opRemove };
    virtual void Notification(Component* c, Operation op);

    // Hook for the persisted-window walk: a component that keeps state in the settings file
    // of its own accord (outside the library's value controls), e.g. a collapsible panel.
    // The walk calls it for every component it visits; the default does nothing.
    virtual void persistState([[maybe_unused]] bool raus, [[maybe_unused]] const QString& section) {}
    virtual bool hasPersistState() const { return false; }

private:
    QString name_;
    int tag_ = 0;
    Component* owner_ = nullptr;
    std::vector<Component*> components_;
    std::vector<Component*> freeNotifies_;
    bool isFrame_ = false;
    int state_ = 0;
};

// Constructs a component and runs its AfterConstruction (the second construction phase).
template <class T, class... A> T* create(A&&... args)
{
    T* p = new T(std::forward<A>(args)...);
    p->AfterConstruction();
    return p;
}

// A list of items with published properties (a collection).
class CollectionItem : public Persistent {
    QX_CLASS(CollectionItem)
public:
    ~CollectionItem() override = default;
};

class Collection : public Persistent {
    QX_CLASS(Collection)
public:
    using Factory = std::function<CollectionItem*()>;
    explicit Collection(Factory f = {}) : factory_(std::move(f)) {}
    ~Collection() override;
    int Count() const { return int(items_.size()); }
    CollectionItem* Items(int i) const { return items_.at(size_t(i)).get(); }
    CollectionItem* Add();
    void Delete(int i);
    void Clear();

private:
    Factory factory_;
    std::vector<std::unique_ptr<CollectionItem>> items_;
};

} // namespace qx
