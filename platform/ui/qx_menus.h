#pragma once
// Pop-up menus and tool bars of the component model. A menu item is a component (owned by
// its menu's owner, as in a form) with Caption, Checked, Visible, Enabled and OnClick;
// Click() does what a user's choice does. Popup shows the menu without blocking, so code and
// tests go on at once; the user's choice arrives later through the item's OnClick.
#include "qx_control.h"

#include <QFrame>
#include <QPoint>
#include <memory>
#include <vector>

class QMenu;

namespace qx {

class TPopupMenu;

class TMenuItem : public Component {
    QX_CLASS(TMenuItem)
public:
    explicit TMenuItem(Component* owner);
    ~TMenuItem() override;

    QString Caption() const { return caption_; }
    void SetCaption(const QString& c) { caption_ = c; }
    bool Checked() const { return checked_; }
    void SetChecked(bool b) { checked_ = b; }
    bool Visible() const { return visible_; }
    void SetVisible(bool b) { visible_ = b; }
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool b) { enabled_ = b; }
    // "-" makes the item a separator.
    bool IsLine() const { return caption_ == QLatin1String("-"); }

    TNotifyEvent OnClick;
    virtual void Click();

    TPopupMenu* menu() const { return menu_; }

private:
    friend class TPopupMenu;
    QString caption_;
    bool checked_ = false;
    bool visible_ = true;
    bool enabled_ = true;
    TPopupMenu* menu_ = nullptr;
};

class TPopupMenu : public Component {
    QX_CLASS(TPopupMenu)
public:
    explicit TPopupMenu(Component* owner);
    ~TPopupMenu() override;

    // Appends an item (the menu keeps a list; the item's owner stays as given).
    void Add(TMenuItem* item);
    int Count() const { return int(items_.size()); }
    TMenuItem* Items(int i) const { return items_.at(std::size_t(i)); }

    // OnPopup, then shows the visible items at the screen position (no wait).
    void Popup(int x, int y);
    TNotifyEvent OnPopup;

    // Number of Popup calls and the last position (tests, diagnostics).
    int popupCount() const { return popups_; }
    QPoint lastPopupPos() const { return lastPos_; }
    // The menu shown last (null before the first Popup); what screen readers read of it.
    QMenu* shownMenu() const { return qmenu_.get(); }

    void Notification(Component* c, Operation op) override;

private:
    std::vector<TMenuItem*> items_;
    std::unique_ptr<QMenu> qmenu_; // the menu shown last
    int popups_ = 0;
    QPoint lastPos_;
};

// A tool button: a caption on a plain button of the tool bar.
class TToolButton : public ControlT<QFrame> {
    QX_CLASS(TToolButton)
public:
    TToolButton(Component* owner, QWidget* parent);
    void CaptionChanged() override;

protected:
    void paintEvent(QPaintEvent* e) override;
};

// A tool bar: buttons side by side from the left in creation order, each as wide as its
// caption needs.
class TToolBar : public ControlT<QFrame> {
    QX_CLASS(TToolBar)
public:
    TToolBar(Component* owner, QWidget* parent);
    bool ShowCaptions() const { return showCaptions_; }
    void SetShowCaptions(bool b)
    {
        showCaptions_ = b;
        arrange();
    }
    // Buttons whose Qt parent is this bar, from the left.
    int ButtonCount() const;
    TToolButton* Buttons(int i) const;
    // Lays the buttons out again (after captions changed).
    void arrange();
    void Resized() override { arrange(); }

private:
    bool showCaptions_ = false;
};

} // namespace qx
