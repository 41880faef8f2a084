#pragma once
// What the persisted windows and their controls share: the settings store they read and write,
// the persistence switches and the interface of a persisted control.
#include "vq_inifile.h"

#include <QString>

namespace vq {

class oreg_tool;

// m_anaus: the published switches reg_read and reg_write (an: take part, aus: skip).
enum m_anaus { an, aus };

// The settings store of the windows (the program's oreg). Without one set, a store of this
// module is used.
oreg_tool& persist_store();
void set_persist_store(oreg_tool* store);
// The store's open INI object (auto_open first).
TVmeminifile& persist_ini();

// A control that the window walk loads and saves: regwrite(raus, section) with raus false
// loading, true saving, under the control's keys in that section.
class TPersistedControl {
public:
    virtual ~TPersistedControl() = default;
    virtual void regwrite(bool raus, const QString& section) = 0;
};

} // namespace vq
