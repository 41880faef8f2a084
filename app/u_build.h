#pragma once
// Small builders for the windows' designs: each creates a control with its name, caption,
// alignment and design values, in the order the window lists them.
#include "k_collpanel.h"
#include "k_flatbutton.h"
#include "k_valuewins.h"
#include "qx_extctrls.h"
#include "qx_stdctrls.h"

#include <QFontMetrics>
#include <algorithm>

namespace ub {

// Aligns a control behind the ones of the same alignment already there (design order from the
// edge inwards); it keeps that place when it is hidden and shown again.
inline void place(qx::Control* c, qx::TAlign a) { c->PlaceInward(a); }

// Width of the control columns the fields are built for (a page's column less a scroll bar).
constexpr int column_width = 185;

// A field's caption gets the share of the field it needs (vq::fit_caption), for fields built
// into the control columns.
inline void fit_caption(vq::Tev* e, const QString& caption, int width = column_width)
{
    vq::fit_caption(e, caption, width);
}
inline void fit_caption(vq::Tevp* p, const QString& caption, int width = column_width)
{
    vq::fit_caption(p, caption, width);
}

inline vq::Tev* ev(qx::Component* owner, QWidget* parent, const QString& name, const QString& caption, double lo,
                   double hi, double step, int digits, double value)
{
    auto* e = new vq::Tev(owner, parent);
    e->SetName(name);
    e->settext(caption);
    place(e, qx::alTop);
    e->SetHeight(22);
    fit_caption(e, caption);
    e->setsingle(0, lo);
    e->setsingle(1, hi);
    e->setsingle(2, step);
    e->setinteger(3, digits);
    e->setsingle(3, value);
    return e;
}

// Sets a collapsible panel's header caption; the header takes the height its font needs
// whenever it shows.
inline void headercaption(Tcp* c, const QString& caption) { c->Setheadercaption(caption); }

// A collapsible group: its header with the "-"/"+" button that folds and unfolds it, then its
// controls; unfolded it is as high as they need.
inline Tcp* cp(qx::Component* owner, QWidget* parent, const QString& name, const QString& caption, int height)
{
    auto* c = new Tcp(owner, parent);
    c->SetName(name);
    c->setCollapseenabled(true);
    headercaption(c, caption);
    place(c, qx::alTop);
    c->SetHeight(height);
    c->SetAutoSize(true);
    return c;
}

// A group box with its caption on the frame, as high as its controls need.
inline qx::TGroupBox* group(qx::Component* owner, QWidget* parent, const QString& name, const QString& caption)
{
    auto* g = new qx::TGroupBox(owner, parent);
    g->SetName(name);
    g->SetCaption(caption);
    place(g, qx::alTop);
    g->SetAutoSize(true);
    return g;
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

// A status view of a narrow column: its three lines stacked, each as wide as the column.
inline vq::Tsv* svcol(qx::Component* owner, QWidget* parent, const QString& name, const QString& line0)
{
    auto* v = sv(owner, parent, name, line0);
    v->setbool(2, false);
    v->setinteger(1, 34);
    v->SetHeight(3 * 16);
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

// A splitter between two panes of one alignment; dragging it resizes the pane before it.
inline qx::TSplitter* splitter(qx::Component* owner, QWidget* parent, const QString& name, qx::TAlign align,
                               int thickness)
{
    auto* s = new qx::TSplitter(owner, parent);
    s->SetName(name);
    s->SetWidth(thickness);
    s->SetHeight(thickness);
    place(s, align);
    return s;
}

// A scroll box filling its parent: the control column of a page, whose panels scroll when they
// are higher than the window.
inline qx::TScrollBox* scrollbox(qx::Component* owner, QWidget* parent, const QString& name, qx::TAlign align)
{
    auto* b = new qx::TScrollBox(owner, parent);
    b->SetName(name);
    place(b, align);
    return b;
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
