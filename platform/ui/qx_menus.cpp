/*
 * Implements the menu items, pop-up menus and tool bars declared alongside. A pop-up menu and its
 * items point at each other: Add sets the item's menu_ and appends it, an item's destructor
 * reports opRemove so the menu drops it, and the menu's destructor clears menu_ in each item it
 * lists. Popup builds a new QMenu from the current item list on every call and routes a chosen
 * action back to the item's Click, which honours Enabled. A tool button asks its tool bar to lay
 * out again when its caption changes, and the bar sizes and wraps its buttons from their captions.
 */
#include "qx_menus.h"

#include <QAction>
#include <QMenu>
#include <QPainter>
#include <algorithm>

namespace qx {

// Publishes the item's properties for streaming; the defaults given match the field initialisers
// in the header (Checked false, Enabled and Visible true).
QX_CLASS_IMPL(TMenuItem, Component, [](PropRegistrar<TMenuItem>& r) {
    r.string("Caption", &TMenuItem::Caption, &TMenuItem::SetCaption);
    r.boolean("Checked", &TMenuItem::Checked, &TMenuItem::SetChecked, false);
    r.boolean("Enabled", &TMenuItem::Enabled, &TMenuItem::SetEnabled, true);
    r.boolean("Visible", &TMenuItem::Visible, &TMenuItem::SetVisible, true);
    r.event("OnClick", &TMenuItem::OnClick);
})

QX_CLASS_IMPL(TPopupMenu, Component, [](PropRegistrar<TPopupMenu>& r) { r.event("OnPopup", &TPopupMenu::OnPopup); })

QX_CLASS_IMPL(TToolButton, Control, [](PropRegistrar<TToolButton>&) {})
QX_CLASS_IMPL(TToolBar, Control, [](PropRegistrar<TToolBar>& r) {
    r.boolean("ShowCaptions", &TToolBar::ShowCaptions, &TToolBar::SetShowCaptions, false);
})

TMenuItem::TMenuItem(Component* owner) : Component(owner) {}

TMenuItem::~TMenuItem()
{
    // A menu that still lists this item is told to drop it, so neither a later Popup nor an action
    // already on screen reaches a destroyed item.
    if (menu_)
        menu_->Notification(this, opRemove);
}

void TMenuItem::Click()
{
    // A disabled item ignores a direct Click just as it ignores the user's choice.
    if (!enabled_)
        return;
    if (OnClick)
        OnClick(this);
}

TPopupMenu::TPopupMenu(Component* owner) : Component(owner) {}

TPopupMenu::~TPopupMenu()
{
    // Each listed item is unlinked, so its own destructor does not notify a menu that is gone.
    for (TMenuItem* i : items_)
        i->menu_ = nullptr;
}

void TPopupMenu::Add(TMenuItem* item)
{
    // Null items are ignored, and so are items already in a menu (this one or another), so an item
    // sits in at most one list, once.
    if (!item || item->menu_)
        return;
    item->menu_ = this;
    items_.push_back(item);
}

void TPopupMenu::Notification(Component* c, Operation op)
{
    Component::Notification(c, op);
    // Any component may be reported here; std::remove erases it only if it is in the list.
    if (op == opRemove)
        items_.erase(std::remove(items_.begin(), items_.end(), c), items_.end());
}

void TPopupMenu::Popup(int x, int y)
{
    if (OnPopup)
        OnPopup(this);
    ++popups_;
    lastPos_ = QPoint(x, y);
    // Replacing qmenu_ destroys the previous QMenu with its actions and their connections, so only
    // the latest menu can still fire.
    qmenu_ = std::make_unique<QMenu>();
    for (TMenuItem* it : items_) {
        if (!it->Visible())
            continue;
        // Separators are tested after visibility, so a hidden "-" item adds nothing.
        if (it->IsLine()) {
            qmenu_->addSeparator();
            continue;
        }
        QAction* a = qmenu_->addAction(it->Caption());
        a->setEnabled(it->Enabled());
        // Only a checked item becomes checkable, so an unchecked item shows no check box at all.
        a->setCheckable(it->Checked());
        a->setChecked(it->Checked());
        // The item may be gone when the user chooses; look it up again by pointer.
        QObject::connect(a, &QAction::triggered, qmenu_.get(), [this, it] {
            if (std::find(items_.begin(), items_.end(), it) != items_.end())
                it->Click();
        });
    }
    qmenu_->popup(QPoint(x, y));
}

TToolButton::TToolButton(Component* owner, QWidget* parent) : ControlT(owner, parent) { SetBounds(0, 0, 23, 22); }

void TToolButton::CaptionChanged()
{
    // Only a button whose parent control is a tool bar triggers a new layout of that bar.
    if (auto* bar = dynamic_cast<TToolBar*>(ParentControl()))
        bar->arrange();
    Invalidate();
}

void TToolButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setFont(font());
    p.drawText(rect(), Qt::AlignCenter, Caption());
}

TToolBar::TToolBar(Component* owner, QWidget* parent) : ControlT(owner, parent) { SetBounds(0, 0, 200, 29); }

int TToolBar::ButtonCount() const
{
    int n = 0;
    // Counts direct Qt children only, in the order they were added as children.
    for (QObject* o : children())
        if (dynamic_cast<TToolButton*>(o))
            ++n;
    return n;
}

// Walks the children in the same order as ButtonCount; an index out of range gives null.
TToolButton* TToolBar::Buttons(int i) const
{
    int n = 0;
    for (QObject* o : children())
        if (auto* b = dynamic_cast<TToolButton*>(o)) {
            if (n == i)
                return b;
            ++n;
        }
    return nullptr;
}

void TToolBar::arrange()
{
    // Buttons with captions wrap into further rows where the bar is too narrow; the bar takes
    // the height of its rows.
    int x = 0, y = 0;
    const QFontMetrics fm(font());
    // Without captions every button takes the bar's current height (at least 1); with captions a
    // row is one text line plus 8 pixels.
    const int rowh = showCaptions_ ? fm.height() + 8 : std::max(1, Height());
    for (int i = 0, n = ButtonCount(); i < n; ++i) {
        TToolButton* b = Buttons(i);
        // With captions, a caption 40 pixels wide gives a 48-pixel button, while a short caption
        // still gets the minimum of 23.
        const int w = showCaptions_ ? std::max(23, fm.horizontalAdvance(b->Caption()) + 8) : 23;
        // A button wraps only when it is not first in its row, so a button wider than the bar
        // takes a row of its own.
        if (showCaptions_ && x > 0 && x + w > Width()) {
            x = 0;
            y += rowh;
        }
        b->SetBounds(x, y, w, rowh);
        x += w;
    }
    // Only with captions does the bar take its rows' height; for example, three rows of 22 give
    // 66. The comparison skips the call when the height already fits.
    if (showCaptions_ && ButtonCount() > 0 && Height() != y + rowh)
        SetHeight(y + rowh);
}

} // namespace qx
