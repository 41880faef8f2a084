#include "qx_accessible.h"

#include "qx_control.h"
#include "qx_extctrls.h"
#include "qx_forms.h"

#include <QAbstractButton>
#include <QAccessibleWidget>
#include <QApplication>
#include <QCheckBox>
#include <QCursor>
#include <QEnterEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QAbstractScrollArea>
#include <QMouseEvent>
#include <QPointer>
#include <QRadioButton>
#include <QTimer>
#include <QToolButton>

namespace qx {

namespace {

// A window under a modal window takes no clicks: not from the mouse, and not from here.
bool blockedByModal(const QWidget* w)
{
    const QWidget* modal = QApplication::activeModalWidget();
    if (!modal)
        return false;
    const QWidget* win = w->window();
    if (modal->windowModality() == Qt::WindowModal) {
        // Only the windows it stands on are blocked.
        for (const QWidget* p = modal->parentWidget(); p; p = p->parentWidget())
            if (p->window() == win)
                return true;
        return false;
    }
    // Application-modal: everything but the modal window and the windows it owns.
    for (const QWidget* p = win; p; p = p->parentWidget() ? p->parentWidget()->window() : nullptr)
        if (p == modal)
            return false;
    return true;
}

bool isClickable(QWidget* w)
{
    if (qobject_cast<QAbstractButton*>(w))
        return true;
    const Control* c = Control::fromWidget(w);
    return c && c->AccessibleClickable();
}

QAccessible::Role roleOf(QWidget* w)
{
    // A main window is a frame, a dialog a dialog.
    if (w->isWindow()) {
        const auto* f = dynamic_cast<const TForm*>(Control::fromWidget(w));
        return f && f->IsDialogWindow() ? QAccessible::Dialog : QAccessible::Window;
    }
    if (w->property("qx_pagetab").toBool())
        return QAccessible::PageTab;
    if (qobject_cast<QRadioButton*>(w))
        return QAccessible::RadioButton;
    if (qobject_cast<QCheckBox*>(w))
        return QAccessible::CheckBox;
    if (auto* b = qobject_cast<QAbstractButton*>(w))
        return b->isCheckable() && Control::fromWidget(w) && Control::fromWidget(w)->AccessibleCheckBox()
                   ? QAccessible::CheckBox
                   : QAccessible::Button;
    if (qobject_cast<QLabel*>(w))
        return QAccessible::StaticText;
    if (qobject_cast<QGroupBox*>(w))
        return QAccessible::Grouping;
    if (Control::fromWidget(w) && Control::fromWidget(w)->AccessibleClickable())
        return QAccessible::Button;
    return QAccessible::Pane;
}

// What a control is called where its parts are named after it.
QString subjectName(QObject* o)
{
    auto* w = qobject_cast<QWidget*>(o);
    if (!w)
        return {};
    if (!w->accessibleName().isEmpty())
        return w->accessibleName().trimmed(); // without key marks already
    const Control* c = Control::fromWidget(w);
    if (!c)
        return {};
    const QString n = c->AccessibleName();
    return plainCaption(n.isEmpty() ? c->Caption() : n).trimmed();
}

class ControlAccessible : public QAccessibleWidget {
public:
    explicit ControlAccessible(QWidget* w) : QAccessibleWidget(w, roleOf(w)) {}

    // Asked anew each time: the interface may be made while the control is still being built.
    QAccessible::Role role() const override { return roleOf(widget()); }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name) {
            // A part of a control, named by what it does to that control ("Increase %1").
            if (const QString part = widget()->property("qx_name").toString(); !part.isEmpty())
                return part.arg(subjectName(widget()->property("qx_subject").value<QObject*>())).simplified();
            // The name a caption set is read as it is: its key marks are left out already.
            if (const QString set = widget()->accessibleName(); !set.isEmpty())
                return set;
            QString n;
            if (const Control* c = Control::fromWidget(widget()))
                n = c->AccessibleName();
            if (n.isEmpty()) {
                if (auto* b = qobject_cast<QAbstractButton*>(widget()))
                    n = b->text();
                else if (auto* l = qobject_cast<QLabel*>(widget()))
                    n = l->text();
                else if (auto* g = qobject_cast<QGroupBox*>(widget()))
                    n = g->title();
                else if (widget()->isWindow())
                    n = widget()->windowTitle();
            }
            return plainCaption(n);
        }
        if (t == QAccessible::Value) {
            if (auto* l = qobject_cast<QLabel*>(widget()))
                return l->text();
        }
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        if (auto* b = qobject_cast<QAbstractButton*>(widget())) {
            if (b->isCheckable()) {
                s.checkable = true;
                s.checked = b->isChecked();
            }
            s.pressed = b->isDown();
        }
        if (const Control* c = Control::fromWidget(widget()); c && c->AccessibleToggleState() >= 0) {
            s.checkable = true;
            s.checked = c->AccessibleToggleState() == 1;
        }
        if (widget()->isWindow() && (widget()->isModal() || QApplication::activeModalWidget() == widget()))
            s.modal = true;
        return s;
    }

    QStringList actionNames() const override
    {
        QStringList names;
        if (widget()->isEnabled() && isClickable(widget())) {
            auto* b = qobject_cast<QAbstractButton*>(widget());
            const Control* c = Control::fromWidget(widget());
            // A toggle offers "toggle" first, as screen readers expect; both click it.
            if ((b && b->isCheckable()) || (c && c->AccessibleToggleState() >= 0))
                names << toggleAction() << pressAction();
            else
                names << pressAction();
        }
        return names + QAccessibleWidget::actionNames();
    }

    void doAction(const QString& name) override
    {
        if ((name == pressAction() || name == toggleAction()) && widget()->isEnabled() && isClickable(widget())) {
            QPointer<QWidget> w(widget());
            QTimer::singleShot(0, w, [w] {
                if (w)
                    accessibleClick(w);
            });
            return;
        }
        QAccessibleWidget::doAction(name);
    }

    QStringList keyBindingsForAction(const QString&) const override { return {}; }

    // The children that show: what has no size, or lies outside the control (folded away in a
    // collapsed panel), is left out, as a user does not see it either. A scroll box's children
    // are all there: it brings each into view.
    int childCount() const override { return int(shownChildren().size()); }
    QAccessibleInterface* child(int index) const override
    {
        const QList<QWidget*> kids = shownChildren();
        return index >= 0 && index < kids.size() ? QAccessible::queryAccessibleInterface(kids[index]) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* c) const override
    {
        auto* w = c ? qobject_cast<QWidget*>(c->object()) : nullptr;
        return w ? int(shownChildren().indexOf(w)) : -1;
    }

private:
    QList<QWidget*> shownChildren() const
    {
        const bool scrolls = dynamic_cast<const TScrollBox*>(Control::fromWidget(widget())) != nullptr;
        QList<QWidget*> kids;
        for (QObject* o : widget()->children()) {
            auto* w = qobject_cast<QWidget*>(o);
            if (w && !w->isWindow() && !qobject_cast<QMenu*>(w) &&
                (scrolls ? !w->geometry().isEmpty() : w->geometry().intersects(widget()->rect())))
                kids << w;
        }
        return kids;
    }
};

// A menu item that shows a text in its shortcut column ("caption\tstate") is read by its
// caption alone: the column is not part of its name.
class MenuItemAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    MenuItemAccessible(QAction* a, QWidget* menu) : action_(a), menu_(menu) {}

    bool isValid() const override { return action_ && menu_; }
    QObject* object() const override { return action_; }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(menu_); }
    QAccessibleInterface* child(int index) const override
    {
        return index == 0 && action_ && action_->menu() ? QAccessible::queryAccessibleInterface(action_->menu())
                                                        : nullptr;
    }
    int childCount() const override { return action_ && action_->menu() ? 1 : 0; }
    int indexOfChild(const QAccessibleInterface* c) const override
    {
        return c && action_ && action_->menu() && c->object() == action_->menu() ? 0 : -1;
    }
    QString text(QAccessible::Text t) const override
    {
        if (!action_)
            return {};
        if (t == QAccessible::Name)
            return plainCaption(action_->text().section(QLatin1Char('\t'), 0, 0)).trimmed();
        if (t == QAccessible::Accelerator)
            return action_->shortcut().toString(QKeySequence::NativeText);
        return {};
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override
    {
        if (!isValid())
            return {};
        QRect r;
        if (auto* m = qobject_cast<QMenu*>(menu_.data()))
            r = m->actionGeometry(action_);
        else if (auto* b = qobject_cast<QMenuBar*>(menu_.data()))
            r = b->actionGeometry(action_);
        return r.translated(menu_->mapToGlobal(QPoint(0, 0)));
    }
    QAccessible::Role role() const override { return QAccessible::MenuItem; }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        if (!isValid())
            return s;
        s.invisible = !action_->isVisible() || !menu_->isVisible();
        s.disabled = !action_->isEnabled();
        s.focusable = true;
        s.checkable = action_->isCheckable();
        s.checked = action_->isChecked();
        s.hasPopup = action_->menu() != nullptr;
        if (auto* m = qobject_cast<QMenu*>(menu_.data()))
            s.focused = m->activeAction() == action_;
        return s;
    }
    void* interface_cast(QAccessible::InterfaceType t) override
    {
        return t == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }

    QStringList actionNames() const override
    {
        if (!action_ || !action_->isEnabled())
            return {};
        return action_->menu() ? QStringList{showMenuAction()} : QStringList{pressAction()};
    }
    void doAction(const QString& name) override
    {
        if (!action_ || !action_->isEnabled())
            return;
        if (name == pressAction() && !action_->menu()) {
            if (auto* m = qobject_cast<QMenu*>(menu_.data()))
                m->hide();
            action_->trigger();
        } else if (name == showMenuAction() && action_->menu()) {
            if (auto* b = qobject_cast<QMenuBar*>(menu_.data()))
                b->setActiveAction(action_);
            else
                action_->menu()->popup(rect().topRight());
        }
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QPointer<QAction> action_;
    QPointer<QWidget> menu_;
};

QAccessibleInterface* factory(const QString&, QObject* o)
{
    if (auto* act = qobject_cast<QAction*>(o)) {
        auto* menu = qobject_cast<QWidget*>(act->parent());
        return (qobject_cast<QMenu*>(menu) || qobject_cast<QMenuBar*>(menu)) && act->text().contains(QLatin1Char('\t'))
                   ? new MenuItemAccessible(act, menu)
                   : nullptr;
    }
    auto* w = qobject_cast<QWidget*>(o);
    if (!w)
        return nullptr;
    // Our windows: a frame or a dialog (asked anew each time: a window may be shown modally).
    if (w->isWindow())
        return dynamic_cast<TForm*>(Control::fromWidget(w)) ? new ControlAccessible(w) : nullptr;
    // Our controls and the radio items of our radio groups. Edits, memos and scrolled views
    // keep Qt's own interfaces (their text and scrolling). The interface is made once and
    // kept, possibly while the control is still being built, so it decides nothing here.
    if (qobject_cast<QRadioButton*>(w))
        return Control::fromWidget(w->parentWidget()) ? new ControlAccessible(w) : nullptr;
    if (w->property("qx_pagetab").toBool())
        return new ControlAccessible(w);
    // Tool buttons inside our controls (the diagrams' tool bars) click as a user does too: a
    // popup menu they open shows at the pointer.
    if (qobject_cast<QToolButton*>(w)) {
        for (QWidget* p = w->parentWidget(); p; p = p->parentWidget())
            if (Control::fromWidget(p))
                return new ControlAccessible(w);
        return nullptr;
    }
    if (!Control::fromWidget(w) || qobject_cast<QLineEdit*>(w) || qobject_cast<QAbstractScrollArea*>(w) ||
        qobject_cast<QProgressBar*>(w))
        return nullptr;
    return new ControlAccessible(w);
}

} // namespace

QString plainCaption(QString s)
{
    s.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    s.remove(QLatin1Char('&'));
    s.replace(QChar(1), QLatin1Char('&'));
    return s;
}

void installAccessibility()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    QAccessible::installFactory(factory);
}

void accessibleClick(QWidget* w)
{
    if (!w || !w->isEnabled() || blockedByModal(w))
        return;
    // Check boxes (Qt's and ours) and radio items change their state as a click on them does,
    // whether or not the pointer has been seen over them.
    const Control* c = Control::fromWidget(w);
    if (qobject_cast<QCheckBox*>(w) || qobject_cast<QRadioButton*>(w) ||
        (c && c->AccessibleCheckBox() && qobject_cast<QAbstractButton*>(w))) {
        static_cast<QAbstractButton*>(w)->click();
        return;
    }
    QPointer<QWidget> guard(w);
    const QPointF local(w->width() / 2.0, w->height() / 2.0);
    const QPointF global = w->mapToGlobal(local);
    // As a user's click: the pointer moves onto the control (what opens at the pointer, such as
    // a popup menu, opens there), comes in, presses, releases and goes again.
    QCursor::setPos(w->screen(), global.toPoint());
    QEnterEvent enter(local, local, global);
    QApplication::sendEvent(w, &enter);
    if (!guard)
        return;
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    if (!guard)
        return;
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &release);
    if (!guard)
        return;
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(w, &leave);
}

} // namespace qx
