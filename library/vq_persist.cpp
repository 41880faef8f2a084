/*
 * Hands out the windows' settings store, either the one set by set_persist_store or a module-local
 * one, and opens its INI object when first needed.
 */
#include "vq_persist.h"

#include "vq_reg.h"

namespace vq {

namespace {
oreg_tool* g_store = nullptr;
}

oreg_tool& persist_store()
{
    if (!g_store) {
        static oreg_tool own;
        return own;
    }
    return *g_store;
}

void set_persist_store(oreg_tool* store) { g_store = store; }

TVmeminifile& persist_ini()
{
    oreg_tool& s = persist_store();
    if (!s.reg)
        s.auto_open();
    return *s.reg;
}

} // namespace vq
