#pragma once
// Small builders for the windows' designs: each creates a control with its name, caption,
// alignment and design values, in the order the window lists them.
#include "k_collpanel.h"
#include "k_flatbutton.h"
#include "k_valuewins.h"
#include "qx_stdctrls.h"

namespace ub {

// Aligns a control behind the ones of the same alignment already there (design order from the
// edge inwards): it starts beyond them, so the alignment keeps it after them.
inline void place(qx::Control* c, qx::TAlign a)
{
    switch (a) {
    case qx::alTop: c->SetTop(1000000); break;
    case qx::alLeft: c->SetLeft(1000000); break;
    case qx::alBottom: c->SetTop(-1000000); break;
    case qx::alRight: c->SetLeft(-1000000); break;
    default: break;
    }
    c->SetAlign(a);
}

inline vq::Tev* ev(qx::Component* owner, QWidget* parent, const QString& name, const QString& caption, double lo,
                   double hi, double step, int digits, double value)
{
    auto* e = new vq::Tev(owner, parent);
    e->SetName(name);
    e->settext(caption);
    place(e, qx::alTop);
    e->SetHeight(22);
    e->setsingle(0, lo);
    e->setsingle(1, hi);
    e->setsingle(2, step);
    e->setinteger(3, digits);
    e->setsingle(3, value);
    return e;
}

// Sets a collapsible panel's header caption; a header with a caption is as high as its font
// needs (17 pixels at 8 pt), as a folded panel is.
inline void headercaption(Tcp* c, const QString& caption)
{
    c->Setheadercaption(caption);
    if (!caption.isEmpty())
        c->HeaderPanel->SetHeight(2 * c->HeaderPanel->Font().Size() + 1);
}

inline Tcp* cp(qx::Component* owner, QWidget* parent, const QString& name, const QString& caption, int height)
{
    auto* c = new Tcp(owner, parent);
    c->SetName(name);
    headercaption(c, caption);
    place(c, qx::alTop);
    c->SetHeight(height);
    return c;
}

inline Tfbutton* button(qx::Component* owner, QWidget* parent, const QString& name, const QString& caption,
                        int group = 0)
{
    auto* b = new Tfbutton(owner, parent);
    b->SetName(name);
    b->SetCaption(caption);
    place(b, qx::alTop);
    b->SetHeight(24);
    if (group != 0) {
        b->SetGroupIndex(group);
        b->SetAllowAllUp(true);
    }
    return b;
}

inline vq::Tfcb* cb(qx::Component* owner, QWidget* parent, const QString& name, const QString& caption, bool checked)
{
    auto* c = new vq::Tfcb(owner, parent);
    c->SetName(name);
    c->SetCaption(caption);
    place(c, qx::alTop);
    c->SetHeight(18);
    c->SetChecked(checked);
    return c;
}

inline vq::Trg* rg(qx::Component* owner, QWidget* parent, const QString& name, const QString& caption,
                   const QStringList& items, int index, int columns = 1)
{
    auto* r = new vq::Trg(owner, parent);
    r->SetName(name);
    r->SetCaption(caption);
    r->SetItems(items);
    r->SetColumns(columns);
    place(r, qx::alTop);
    r->SetHeight(20 + 20 * ((int(items.size()) + columns - 1) / columns));
    r->SetItemIndex(index);
    return r;
}

inline vq::Tsv* sv(qx::Component* owner, QWidget* parent, const QString& name, const QString& line0)
{
    auto* v = new vq::Tsv(owner, parent);
    v->SetName(name);
    place(v, qx::alTop);
    v->SetHeight(40);
    v->settext(0, line0);
    return v;
}

inline qx::TPanel* panel(qx::Component* owner, QWidget* parent, const QString& name, qx::TAlign align)
{
    auto* p = new qx::TPanel(owner, parent);
    p->SetName(name);
    place(p, align);
    p->SetBevelOuter(qx::bvNone);
    return p;
}

inline qx::TLabel* label(qx::Component* owner, QWidget* parent, const QString& name, const QString& caption)
{
    auto* l = new qx::TLabel(owner, parent);
    l->SetName(name);
    l->SetCaption(caption);
    place(l, qx::alTop);
    l->SetWordWrap(true);
    return l;
}

} // namespace ub
