/*
 * Turns a pointer to a TSLProp member of T into a getter and setter pair and hands them to a
 * PropRegistrar under a published name. prop picks the registrar call from the value type at
 * compile time: bool, int and double get typed entries, and every other type goes through the
 * string entry. colour, enumeration, object and collection cover the remaining kinds, and object
 * and collection expose nested members rather than values.
 */
#pragma once
// Registration helpers: publish a display sub-object's TSLProp members under their names.
#include "qx_sldisplay.h"

#include <type_traits>

namespace qx::slpub {

template <class T, class V> void prop(PropRegistrar<T>& r, const QString& name, TSLProp<V> T::*m)
{
    // Any V other than bool, int or double takes the string branch, which compiles only when V can
    // be assigned from a QString.
    if constexpr (std::is_same_v<V, bool>)
        r.boolean(
            name, [m](const T& o) { return (o.*m)(); }, [m](T& o, bool v) { o.*m = v; });
    else if constexpr (std::is_same_v<V, int>)
        r.integer(
            name, [m](const T& o) { return (o.*m)(); }, [m](T& o, long long v) { o.*m = int(v); });
    else if constexpr (std::is_same_v<V, double>)
        r.floating(
            name, [m](const T& o) { return (o.*m)(); }, [m](T& o, double v) { o.*m = v; });
    else
        r.string(
            name, [m](const T& o) { return (o.*m)(); }, [m](T& o, const QString& v) { o.*m = v; });
}

template <class T> void colour(PropRegistrar<T>& r, const QString& name, TSLProp<TColor> T::*m)
{
    r.colour(
        name, [m](const T& o) { return (o.*m)(); }, [m](T& o, long long v) { o.*m = TColor(v); });
}

template <class T>
void enumeration(PropRegistrar<T>& r, const QString& name, const QString& type, const QStringList& ids,
                 TSLProp<int> T::*m)
{
    r.enumeration(
        name, type, ids, [m](const T& o) { return (o.*m)(); },
        [m](T& o, long long v) {
            // Values outside 0..99 are dropped, and the member keeps its old value; a stored 150
            // leaves it unchanged.
            if (v >= 0 && v < 100)
                o.*m = int(v);
        });
}

template <class T, class S> void object(PropRegistrar<T>& r, const QString& name, const QString& cls, S T::*m)
{
    // The getter returns the sub-object's address as Persistent*, casting away const so the nested
    // object can be reached through a const owner.
    r.object(name, cls, [m](const T& o) { return static_cast<Persistent*>(const_cast<S*>(&(o.*m))); });
}

template <class T, class S> void collection(PropRegistrar<T>& r, const QString& name, const QString& cls, S T::*m)
{
    r.collection(name, cls, [m](const T& o) { return static_cast<Persistent*>(const_cast<S*>(&(o.*m))); });
}

} // namespace qx::slpub
