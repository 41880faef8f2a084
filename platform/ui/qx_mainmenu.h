#pragma once
// The main menu of a window: a menu bar at the top of its window whose items are the
// component model's menu items (qx_menus.h). An item with sub-items opens them as a drop-down;
// an item without fires its OnClick when chosen. The bar shows the items' captions, visibility
// and enabling as of the last rebuild (Add rebuilds; call rebuild after changing them).
//
//   auto* mm = new qx::TMainMenu(form, form->qwidget());
//   auto* m = new qx::TMenuItem(form);  m->SetCaption("spezial");  mm->Add(m);
//   auto* k = new qx::TMenuItem(form);  k->SetCaption("koenner");  mm->Add(k, m);
#include "qx_menus.h"

#include <QMenuBar>
#include <vector>

namespace qx {

class TMainMenu : public ControlT<QMenuBar> {
    QX_CLASS(TMainMenu)
public:
    TMainMenu(Component* owner, QWidget* parent);
    ~TMainMenu() override;

    // Appends a top-level item, or a sub-item of parent (an item already added).
    void Add(TMenuItem* item, TMenuItem* parent = nullptr);
    int Count() const { return int(entries_.size()); }
    TMenuItem* Items(int i) const { return entries_.at(std::size_t(i)).item; }
    // The sub-items of a top-level item, in order.
    std::vector<TMenuItem*> SubItems(const TMenuItem* item) const;
    // Builds the bar again from the items.
    void rebuild();

    void Notification(Component* c, Operation op) override;

private:
    struct Entry {
        TMenuItem* item;
        std::vector<TMenuItem*> subs;
    };
    std::vector<Entry> entries_;
};

} // namespace qx
