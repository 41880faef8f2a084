/*
 * Keeps a two-level list of menu items (top entries, each with its sub-items) and shows it as a
 * menu bar docked at the top of the window. Add records an item, registers for its free
 * notification and rebuilds every QAction from the list. When a registered item is freed,
 * Notification drops it (a top entry takes its sub-items with it) and rebuilds. The destructor
 * unregisters every item still listed.
 */
#include "qx_mainmenu.h"

#include <QAction>
#include <QFontMetrics>
#include <QMenu>
#include <algorithm>

namespace qx {

QX_CLASS_IMPL(TMainMenu, Control, [](PropRegistrar<TMainMenu>& r) { r.keepOnly({}); })

TMainMenu::TMainMenu(Component* owner, QWidget* parent) : ControlT(owner, parent)
{
    // The bar is drawn inside the window instead of being handed to a platform menu bar, so its
    // Height takes part in the layout.
    setNativeMenuBar(false);
    SetHeight(sizeHint().height());
    SetAlignedFirst(true); // on top of the window, above every top-aligned pane
    SetAlign(alTop);
}

TMainMenu::~TMainMenu()
{
    for (Entry& e : entries_) {
        e.item->RemoveFreeNotification(this);
        for (TMenuItem* s : e.subs)
            s->RemoveFreeNotification(this);
    }
}

void TMainMenu::Add(TMenuItem* item, TMenuItem* parent)
{
    if (!item)
        return;
    if (!parent) {
        entries_.push_back({item, {}});
    } else {
        auto it = std::find_if(entries_.begin(), entries_.end(), [parent](const Entry& e) { return e.item == parent; });
        // A parent that is not a top entry makes the call do nothing, so items nest only one level
        // deep.
        if (it == entries_.end())
            return;
        it->subs.push_back(item);
    }
    item->FreeNotification(this);
    rebuild();
}

std::vector<TMenuItem*> TMainMenu::SubItems(const TMenuItem* item) const
{
    for (const Entry& e : entries_)
        if (e.item == item)
            return e.subs;
    return {};
}

namespace {
// A caption's "&" marks the next letter as the item's key; before a blank or at the end it has
// no letter to mark and shows as itself ("definitions & resolutions").
QString menuText(QString c)
{
    // "Save & Exit" becomes "Save && Exit", which Qt shows as a literal "&"; a lone trailing "&"
    // is doubled the same way.
    c.replace(QStringLiteral("& "), QStringLiteral("&& "));
    if (c.endsWith('&') && !c.endsWith(QStringLiteral("&&")))
        c += '&';
    return c;
}

QAction* actionFor(QWidget* owner, TMenuItem* item)
{
    auto* a = new QAction(menuText(item->Caption()), owner);
    a->setEnabled(item->Enabled());
    QObject::connect(a, &QAction::triggered, [item] { item->Click(); });
    return a;
}
} // namespace

void TMainMenu::rebuild()
{
    // A drop-down's actions are children of its QMenu, so deleting the menu frees them too.
    for (QAction* a : actions()) {
        removeAction(a);
        if (QMenu* m = a->menu())
            m->deleteLater(); // with its actions
        else
            a->deleteLater();
    }
    for (const Entry& e : entries_) {
        if (!e.item->Visible())
            continue;
        if (e.subs.empty()) {
            addAction(actionFor(this, e.item));
            continue;
        }
        auto* m = new QMenu(menuText(e.item->Caption()), this);
        m->setEnabled(e.item->Enabled());
        for (TMenuItem* s : e.subs)
            if (s->Visible())
                m->addAction(actionFor(m, s));
        addMenu(m);
    }
    // As high as its items need (a bar built before its items would stay empty).
    const int h = std::max(sizeHint().height(), QFontMetrics(font()).height() + 6);
    if (h != Height())
        SetHeight(h);
}

void TMainMenu::Notification(Component* c, Operation op)
{
    ControlT::Notification(c, op);
    if (op != opRemove)
        return;
    bool changed = false;
    for (auto it = entries_.begin(); it != entries_.end();) {
        auto& subs = it->subs;
        const auto n = subs.size();
        // Every occurrence of c among this entry's sub-items is removed, and a top entry that is c
        // is erased with all its sub-items.
        subs.erase(std::remove(subs.begin(), subs.end(), c), subs.end());
        changed = changed || subs.size() != n;
        if (it->item == c) {
            it = entries_.erase(it);
            changed = true;
        } else {
            ++it;
        }
    }
    // While the bar itself is being destroyed, no rebuild is done.
    if (changed && !Destroying())
        rebuild();
}

} // namespace qx
