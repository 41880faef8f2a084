#include "qx_menus.h"

#include <QAction>
#include <QMenu>
#include <algorithm>

namespace qx {

QX_CLASS_IMPL(TMenuItem, Component, [](PropRegistrar<TMenuItem>& r) {
    r.string("Caption", &TMenuItem::Caption, &TMenuItem::SetCaption);
    r.boolean("Enabled", &TMenuItem::Enabled, &TMenuItem::SetEnabled, true);
    r.boolean("Visible", &TMenuItem::Visible, &TMenuItem::SetVisible, true);
    r.event("OnClick", &TMenuItem::OnClick);
})

TMenuItem::TMenuItem(Component* owner, TMainMenu* menu) : Component(owner), action_(new QAction())
{
    QObject::connect(action_, &QAction::triggered, [this] { Click(); });
    menu->addAction(action_);
}

TMenuItem::TMenuItem(Component* owner, TMenuItem* parentItem)
    : Component(owner), action_(new QAction()), parent_(parentItem)
{
    QObject::connect(action_, &QAction::triggered, [this] { Click(); });
    parentItem->addItem(this);
}

TMenuItem::~TMenuItem()
{
    for (TMenuItem* i : items_)
        i->parent_ = nullptr;
    if (parent_) {
        auto& v = parent_->items_;
        v.erase(std::remove(v.begin(), v.end(), this), v.end());
    }
    delete action_; // leaves the bar or menu that shows it
    delete menu_;
}

void TMenuItem::addItem(TMenuItem* item)
{
    if (!menu_) {
        menu_ = new QMenu();
        action_->setMenu(menu_);
    }
    menu_->addAction(item->action_);
    items_.push_back(item);
}

QString TMenuItem::Caption() const { return action_->text(); }
void TMenuItem::SetCaption(const QString& c) { action_->setText(c); }
bool TMenuItem::Visible() const { return action_->isVisible(); }
void TMenuItem::SetVisible(bool v) { action_->setVisible(v); }
bool TMenuItem::Enabled() const { return action_->isEnabled(); }
void TMenuItem::SetEnabled(bool e) { action_->setEnabled(e); }

void TMenuItem::Click()
{
    if (OnClick)
        OnClick(this);
}

QX_CLASS_IMPL(TMainMenu, Control, [](PropRegistrar<TMainMenu>& r) { r.keepOnly({}); })

TMainMenu::TMainMenu(Component* owner, QWidget* parent) : ControlT(owner, parent)
{
    setNativeMenuBar(false);
    SetHeight(sizeHint().height());
    SetAlign(alTop);
}

} // namespace qx
