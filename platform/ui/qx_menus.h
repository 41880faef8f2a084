#pragma once
// Menus: the main menu bar of a window and its items. An item with sub-items opens them as a
// drop-down; an item without fires OnClick when chosen (or when Click() is called).
//
//   auto* mm = new qx::TMainMenu(form, form->qwidget());
//   auto* m = new qx::TMenuItem(form, mm);          // a top-level item
//   auto* sub = new qx::TMenuItem(form, m);         // a sub-item of m
#include "qx_control.h"

#include <QMenuBar>

class QAction;
class QMenu;

namespace qx {

class TMainMenu;

class TMenuItem : public Component {
    QX_CLASS(TMenuItem)
public:
    // An item of the menu bar.
    TMenuItem(Component* owner, TMainMenu* menu);
    // A sub-item of another item.
    TMenuItem(Component* owner, TMenuItem* parentItem);
    ~TMenuItem() override;

    QString Caption() const;
    void SetCaption(const QString& c);
    bool Visible() const;
    void SetVisible(bool v);
    bool Enabled() const;
    void SetEnabled(bool e);
    int Count() const { return int(items_.size()); }
    TMenuItem* Items(int i) const { return items_.at(size_t(i)); }
    TMenuItem* Parent() const { return parent_; }
    // Fires OnClick (as choosing the item does).
    void Click();
    QAction* action() const { return action_; }

    TNotifyEvent OnClick;

private:
    void addItem(TMenuItem* item);
    QAction* action_;
    QMenu* menu_ = nullptr; // created with the first sub-item
    TMenuItem* parent_ = nullptr;
    std::vector<TMenuItem*> items_;
};

class TMainMenu : public ControlT<QMenuBar> {
    QX_CLASS(TMainMenu)
public:
    // Sits at the top of its parent window.
    TMainMenu(Component* owner, QWidget* parent);
};

} // namespace qx
