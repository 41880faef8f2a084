#pragma once
// Builders shared by the scanner's windows: each creates a control with its name and design
// values; group panels stack from the top in the order of creation, also when some are hidden
// and shown again.
#include "k_collpanel.h"
#include "k_flatbutton.h"
#include "k_valuewins.h"
#include "qx_stdctrls.h"

namespace xyzbuild {

void setname(qx::Component* c, const char* name);

template <class T> T* named(T* c, const char* name)
{
    setname(c, name);
    return c;
}

// A numeric field: caption, default, range, decimals and the up/down increment.
vq::Tev* field(qx::Component* owner, QWidget* parent, const char* name, const QString& caption, double def, double lo,
               double hi, int digits, double step = 1);
Tcp* group(qx::Component* owner, QWidget* parent, const char* name, const QString& header);
qx::TLabel* label(qx::Component* owner, QWidget* parent, const char* name, const QString& caption);
Tfbutton* button(qx::Component* owner, QWidget* parent, const char* name, const QString& caption);

} // namespace xyzbuild
