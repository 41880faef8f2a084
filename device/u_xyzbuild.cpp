#include "u_xyzbuild.h"

namespace xyzbuild {

// Out of line: inlined into every creation, g++ mixes up the classes of the new objects.
[[gnu::noinline]] void setname(qx::Component* c, const char* name) { c->SetName(QString::fromLatin1(name)); }

vq::Tev* field(qx::Component* owner, QWidget* parent, const char* name, const QString& caption, double def, double lo,
               double hi, int digits, double step)
{
    auto* e = named(new vq::Tev(owner, parent), name);
    e->settext(caption);
    e->setinteger(3, digits);
    e->setsingle(1, hi);
    e->setsingle(0, lo);
    e->setsingle(2, step);
    e->setsingle(3, def);
    e->redisplay(); // a value moved by the range shows as well
    return e;
}

Tcp* group(qx::Component* owner, QWidget* parent, const char* name, const QString& header)
{
    auto* p = new Tcp(owner, parent);
    p->SetName(QString::fromLatin1(name));
    p->Setheadercaption(header);
    p->SetAlign(qx::alTop); // below the groups built before it
    return p;
}

qx::TLabel* label(qx::Component* owner, QWidget* parent, const char* name, const QString& caption)
{
    auto* l = named(new qx::TLabel(owner, parent), name);
    l->SetCaption(caption);
    return l;
}

Tfbutton* button(qx::Component* owner, QWidget* parent, const char* name, const QString& caption)
{
    auto* b = named(new Tfbutton(owner, parent), name);
    b->SetCaption(caption);
    return b;
}

} // namespace xyzbuild
