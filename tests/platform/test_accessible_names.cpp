// What a screen reader reads as the name of a control, a tool button and a menu item: the
// caption without its key marks, "&&" read as an ampersand.
#include "qx_extctrls.h"
#include "qx_stdctrls.h"

#include <QAccessible>
#include <QMenu>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace qx;

namespace {

QString nameOf(QObject* o)
{
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(o);
    return a ? a->text(QAccessible::Name) : QString();
}

} // namespace

TEST(Accessibility, NamesAreReadWithoutKeyMarks)
{
    TPanel* form = new TPanel(nullptr, nullptr);
    form->SetBounds(0, 0, 300, 200);
    QMenu menu;
    const struct {
        const char* caption;
        const char* read;
    } cases[] = {
        {"&Save", "Save"},    {"Save &as", "Save as"}, {"Fish && Chips", "Fish & Chips"},
        {"&&&Both", "&Both"}, {"plain", "plain"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.caption);
        const QString caption = QString::fromLatin1(c.caption);
        auto* check = new TCheckBox(form, form->qwidget());
        check->SetCaption(caption);
        EXPECT_EQ(nameOf(check->qwidget()), c.read);
        // A tool button of a diagram's tool bar keeps Qt's text; its name is read from it.
        auto* tool = new QToolButton(form->qwidget());
        tool->setText(caption);
        EXPECT_EQ(nameOf(tool), c.read);
        // A menu item with a state in its shortcut column is read by its caption alone.
        QAction* item = menu.addAction(caption + QStringLiteral("\ton"));
        EXPECT_EQ(nameOf(item), c.read);
    }
    form->Free();
}
