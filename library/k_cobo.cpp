/*
 * Registers Tcobo's persisted properties and implements a fixed-list combo box. Its item index is
 * always clamped to the current item range. regwrite saves or loads the indices through the shared
 * persist ini, but only when the matching reg_write or reg_read switch is an.
 */
#include "k_cobo.h"

#include <algorithm>

namespace vq {

using namespace qx;

namespace {
const QStringList kAnAus{"an", "aus"};
} // namespace

QX_CLASS_IMPL(Tcobo, Control, [](PropRegistrar<Tcobo>& r) {
    r.enumeration(
        "reg_read", "m_anaus", kAnAus, [](const Tcobo& o) { return o.freg_read; },
        [](Tcobo& o, m_anaus v) { o.freg_read = v; }, an);
    r.enumeration(
        "reg_write", "m_anaus", kAnAus, [](const Tcobo& o) { return o.freg_write; },
        [](Tcobo& o, m_anaus v) { o.freg_write = v; }, an);
    r.stringList("Items", &Tcobo::Items, &Tcobo::SetItems);
    r.integer("ItemIndex", &Tcobo::ItemIndex, &Tcobo::SetItemIndex, -1);
    r.event("OnChange", &Tcobo::OnChange);
    r.hide("Caption");
    r.hide("Padding");
})

Tcobo::Tcobo(Component* owner, QWidget* parent) : ControlT(owner, parent)
{
    SetColor(clWindow);
    SetTabStop(true);
    setEditable(false);
    // Only the user's pick emits activated; index changes made from code do not fire OnChange.
    QObject::connect(this, &QComboBox::activated, [this](int) {
        if (OnChange)
            OnChange(this);
    });
    SetBounds(0, 0, 145, 21);
}

QStringList Tcobo::Items() const
{
    QStringList l;
    for (int i = 0; i < count(); ++i)
        l << itemText(i);
    return l;
}

void Tcobo::SetItems(const QStringList& items)
{
    const int keep = currentIndex();
    clear();
    addItems(items);
    // The old index survives a new item list when it fits. For example, index 4 with three new
    // items becomes 2, and any index with no items becomes -1.
    setCurrentIndex(std::clamp(keep, -1, int(count()) - 1));
}

void Tcobo::SetItemIndex(int i) { setCurrentIndex(std::clamp(i, -1, int(count()) - 1)); }

void Tcobo::regwrite(bool raus, const QString& section)
{
    if (raus) {
        if (freg_write == an) {
            TVmeminifile& ini = persist_ini();
            ini.WriteInteger(section, Name() + "_itemindex", ItemIndex());
            // never given one: the item index, as a load without the key gives
            ini.WriteInteger(section, Name() + "_lastitemindex", lastitemindex < 0 ? ItemIndex() : lastitemindex);
        }
    } else if (freg_read == an) {
        TVmeminifile& ini = persist_ini();
        // A missing key keeps the current index, and a stored 9 with three items lands on 2.
        // lastitemindex below is kept as read, without clamping.
        SetItemIndex(ini.ReadInteger(section, Name() + "_itemindex", ItemIndex()));
        lastitemindex = ini.ReadInteger(section, Name() + "_lastitemindex", ItemIndex());
    }
    // Repaints after both branches, even when the switch skipped the save or load.
    Invalidate();
}

} // namespace vq
