// Standard controls as a user meets them: labels that break lines at CR, menu bars with their
// items reachable, the scroll box, the splitter, and the accessible default action of every
// clickable control doing what a click does; Tab going round the controls a user can see.
#include "qx_extctrls.h"
#include "qx_forms.h"
#include "qx_mainmenu.h"
#include "qx_stdctrls.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QCursor>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPixmap>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace qx;

namespace {

struct Window {
    TPanel* form = new TPanel(nullptr, nullptr);
    Window(int w, int h)
    {
        form->SetBevelOuter(bvNone);
        form->SetBounds(0, 0, w, h);
    }
    ~Window() { form->Free(); }
    QWidget* w() const { return form->qwidget(); }
};

// Runs a control's first accessible action as a screen reader does, then lets the click arrive.
QString accessiblePress(QWidget* w)
{
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
    if (!a || !a->actionInterface() || a->actionInterface()->actionNames().isEmpty())
        return QString();
    const QString name = a->actionInterface()->actionNames().first();
    a->actionInterface()->doAction(name);
    QApplication::processEvents();
    return name;
}

QString accessibleName(QWidget* w)
{
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
    return a ? a->text(QAccessible::Name) : QString();
}

} // namespace

TEST(Label, CarriageReturnBreaksTheLineAndTheLabelGrowsForIt)
{
    Window win(400, 200);
    auto* l = new TLabel(win.form, win.w());
    l->SetCaption("error= 211\rend position reached");
    const QFontMetrics fm(l->font());
    EXPECT_EQ(l->text(), "error= 211\nend position reached");
    EXPECT_GE(l->Height(), 2 * fm.height());
    EXPECT_GE(l->Width(), fm.horizontalAdvance("end position reached"));
    // A font change keeps the break.
    TFont f = l->Font();
    f.SetSize(10);
    l->SetFont(f);
    l->FontChanged();
    EXPECT_EQ(l->text(), "error= 211\nend position reached");
    EXPECT_GE(l->Height(), 2 * QFontMetrics(l->font()).height());
}

TEST(Label, DisabledTextShowsGreyWhateverItsFontColour)
{
    Window win(400, 200);
    auto* l = new TLabel(win.form, win.w());
    TFont f = l->Font();
    f.SetColor(clRed);
    l->SetFont(f);
    l->FontChanged();
    l->SetCaption("Measurement time [s]");
    const QPalette& p = l->qwidget()->palette();
    EXPECT_EQ(p.color(QPalette::Active, QPalette::WindowText), QColor(Qt::red));
    // A grey that reads on the label's background (4.5:1 at least).
    const QColor grey = p.color(QPalette::Disabled, QPalette::WindowText);
    EXPECT_TRUE(grey.red() == grey.green() && grey.green() == grey.blue()) << grey.name().toStdString();
    EXPECT_GE(contrastRatio(grey, toQColor(l->Color())), 4.5) << grey.name().toStdString();
    // Its children (a menu bar in a window) take the disabled grey from it.
    QWidget child(l->qwidget());
    EXPECT_EQ(child.palette().color(QPalette::Disabled, QPalette::WindowText), grey);
}

// At a scale factor of 2 a radio group's circles are drawn in device pixels: their rims step
// by one device pixel, not in blocks of 2x2 (a picture drawn at 1x and scaled up).
TEST(RadioGroup, CirclesDrawnAtTheDevicePixelRatio)
{
    Window win(200, 120);
    auto* rg = new TRadioGroup(win.form, win.w());
    rg->SetBounds(0, 0, 200, 120);
    rg->SetItems({QStringLiteral("default"), QStringLiteral("1"), QStringLiteral("2")});
    rg->SetItemIndex(0);
    QPixmap pm(rg->qwidget()->size() * 2);
    pm.setDevicePixelRatio(2);
    pm.fill(Qt::white);
    rg->qwidget()->render(&pm);
    const QImage img = pm.toImage().convertToFormat(QImage::Format_RGB32);
    // Left of the captions: the circles alone. Of the 2x2 blocks (at each offset) that hold
    // some ink of a circle, the share that is not of one colour; a picture scaled up from 1x has
    // an offset where every block is.
    int right = img.width();
    for (QRadioButton* b : rg->qwidget()->findChildren<QRadioButton*>()) {
        QStyleOptionButton o;
        o.initFrom(b);
        right =
            std::min(right, 2 * (b->x() + b->style()->subElementRect(QStyle::SE_RadioButtonContents, &o, b).left()));
    }
    ASSERT_GT(right, 4);
    double least = 1;
    int blocks = 0;
    for (int off = 0; off < 4; ++off) {
        int some = 0, mixed = 0;
        for (int by = off / 2; by + 1 < img.height(); by += 2)
            for (int bx = off % 2; bx + 1 < right; bx += 2) {
                QRgb c[4];
                bool ink = false;
                for (int k = 0; k < 4; ++k) {
                    c[k] = img.pixel(bx + k % 2, by + k / 2);
                    ink = ink || qGray(c[k]) < 200;
                }
                some += ink;
                mixed += ink && !(c[0] == c[1] && c[0] == c[2] && c[0] == c[3]);
            }
        blocks = std::max(blocks, some);
        least = std::min(least, some ? double(mixed) / some : 0.0);
    }
    ASSERT_GT(blocks, 20) << "no circles drawn";
    EXPECT_GT(least, 0.25) << "the circles are drawn in blocks of 2x2 pixels";
}

TEST(MainMenu, BarBuiltBeforeItsItemsShowsThemAll)
{
    Window win(400, 300);
    auto* mm = new TMainMenu(win.form, win.w());
    for (const char* c : {"move tests", "spezial", "definitions & resolutions", "about"}) {
        auto* m = new TMenuItem(win.form);
        m->SetCaption(QString::fromLatin1(c));
        mm->Add(m);
    }
    // The window's panels lie below the bar.
    auto* pane = new TPanel(win.form, win.w());
    pane->SetHeight(40);
    pane->SetAlign(alTop);
    EXPECT_EQ(mm->Top(), 0);
    EXPECT_EQ(pane->Top(), mm->Height());
    ASSERT_EQ(mm->actions().size(), 4);
    EXPECT_GE(mm->Height(), mm->sizeHint().height());
    for (QAction* a : mm->actions()) {
        const QRect g = mm->actionGeometry(a);
        EXPECT_FALSE(g.isEmpty()) << a->text().toStdString();
        EXPECT_TRUE(mm->rect().contains(g)) << a->text().toStdString();
    }
}

TEST(ScrollBox, ContentTallerThanTheBoxScrollsAndNothingIsCut)
{
    Window win(200, 300);
    auto* box = new TScrollBox(win.form, win.w());
    box->SetAlign(alClient);
    std::vector<TPanel*> panes;
    for (int i = 0; i < 5; ++i) {
        auto* p = new TPanel(win.form, box->qwidget());
        p->SetHeight(100);
        p->SetAlign(alTop);
        panes.push_back(p);
    }
    EXPECT_EQ(box->ContentHeight(), 500);
    EXPECT_TRUE(box->ScrollBarShown());
    EXPECT_EQ(panes[0]->Top(), 0);
    EXPECT_EQ(panes[4]->Top(), 400);
    EXPECT_LE(panes[0]->Width(), 200 - 5); // beside the scroll bar
    box->SetPosition(1000);                // as far as the content goes
    EXPECT_EQ(box->Position(), 200);
    EXPECT_EQ(panes[4]->Top() + panes[4]->Height(), 300);
    // Content that fits: no bar, back at the top.
    for (int i = 2; i < 5; ++i)
        panes[size_t(i)]->SetVisible(false);
    EXPECT_FALSE(box->ScrollBarShown());
    EXPECT_EQ(panes[0]->Top(), 0);
    EXPECT_EQ(panes[0]->Width(), 200);
}

TEST(ScrollBox, ClientPaneKeepsItsLeastSizeAndScrollsBothWays)
{
    Window win(200, 150);
    auto* box = new TScrollBox(win.form, win.w());
    box->SetAlign(alClient);
    auto* pane = new TPanel(win.form, box->qwidget());
    pane->SetAlign(alClient);
    box->SetMinClient(300, 400);
    EXPECT_TRUE(box->ScrollBarShown());
    EXPECT_TRUE(box->HScrollBarShown());
    EXPECT_EQ(pane->Width(), 300);
    EXPECT_EQ(pane->Height(), 400);
    // Scrolled to the far corner, the pane's far edges lie at the bars.
    box->SetPosition(1000);
    box->SetHPosition(1000);
    EXPECT_EQ(pane->Left(), -box->HPosition());
    EXPECT_EQ(pane->Top(), -box->Position());
    for (const auto& [end, size] :
         {std::pair{pane->Left() + pane->Width(), 200}, std::pair{pane->Top() + pane->Height(), 150}}) {
        EXPECT_LT(end, size); // beside the other direction's bar
        EXPECT_GT(end, size - 30);
    }
    // A box larger than the least size: no bars, the pane fills it.
    box->SetMinClient(100, 100);
    EXPECT_FALSE(box->ScrollBarShown());
    EXPECT_FALSE(box->HScrollBarShown());
    EXPECT_EQ(pane->Left(), 0);
    EXPECT_EQ(pane->Top(), 0);
    EXPECT_EQ(pane->Width(), 200);
    EXPECT_EQ(pane->Height(), 150);
}

TEST(Splitter, DraggingResizesThePaneBeforeItAndReportsTheMove)
{
    const struct {
        TAlign a;
        int delta;    // pointer movement along the splitter's axis
        int expected; // the pane's new size
    } cases[] = {{alLeft, 40, 140}, {alTop, -30, 70}, {alRight, -40, 140}, {alBottom, 30, 70}};
    for (const auto& c : cases) {
        Window win(400, 400);
        win.form->Show();
        const bool vertical = c.a == alTop || c.a == alBottom;
        // Built in reading order: the pane before the splitter, or after it on the far edges.
        const bool paneFirst = c.a == alLeft || c.a == alTop;
        TPanel* pane = nullptr;
        TSplitter* spl = nullptr;
        for (int i = 0; i < 2; ++i) {
            if ((i == 0) == paneFirst) {
                pane = new TPanel(win.form, win.w());
                pane->SetWidth(100);
                pane->SetHeight(100);
                pane->SetAlign(c.a);
            } else {
                spl = new TSplitter(win.form, win.w());
                spl->SetWidth(3);
                spl->SetHeight(3);
                spl->SetAlign(c.a);
            }
        }
        auto* rest = new TPanel(win.form, win.w());
        rest->SetAlign(alClient);
        EXPECT_EQ(spl->Pane(), pane);
        int moved = 0;
        spl->OnMoved = [&](Component*) { ++moved; };
        // A user's drag with the left button.
        const QPointF start(1, 1);
        const QPointF end = vertical ? QPointF(1, 1 + c.delta) : QPointF(1 + c.delta, 1);
        QMouseEvent press(QEvent::MouseButtonPress, start, spl->mapToGlobal(start), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(spl, &press);
        QMouseEvent move(QEvent::MouseMove, end, spl->mapToGlobal(start) + (end - start), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(spl, &move);
        QMouseEvent release(QEvent::MouseButtonRelease, end, spl->mapToGlobal(start) + (end - start), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(spl, &release);
        EXPECT_EQ(vertical ? pane->Height() : pane->Width(), c.expected) << "alignment " << c.a;
        EXPECT_EQ(moved, 1) << "alignment " << c.a;
        // Never below the least size, on either side.
        spl->MoveBy(c.a == alLeft || c.a == alTop ? -1000 : 1000);
        EXPECT_EQ(vertical ? pane->Height() : pane->Width(), spl->MinSize()) << "alignment " << c.a;
        spl->MoveBy(c.a == alLeft || c.a == alTop ? 1000 : -1000);
        EXPECT_EQ(vertical ? rest->Height() : rest->Width(), spl->MinSize()) << "alignment " << c.a;
    }
}

TEST(Accessibility, DefaultActionsDoWhatAClickDoes)
{
    Window win(400, 300);
    win.form->Show();
    // Check box: the state changes and the click handler runs.
    auto* cb = new TCheckBox(win.form, win.w());
    cb->SetCaption("&repeat simulation");
    int cbClicks = 0;
    cb->OnClick = [&](Component*) { ++cbClicks; };
    EXPECT_EQ(accessibleName(cb), "repeat simulation");
    EXPECT_FALSE(accessiblePress(cb).isEmpty());
    EXPECT_TRUE(cb->Checked());
    EXPECT_EQ(cbClicks, 1);

    // Radio group item: the group's index follows and its click handler runs.
    auto* rg = new TRadioGroup(win.form, win.w());
    rg->SetBounds(0, 40, 200, 80);
    rg->SetItems({"intern", "extern"});
    rg->SetItemIndex(0);
    int rgClicks = 0;
    rg->OnClick = [&](Component*) { ++rgClicks; };
    auto items = rg->findChildren<QRadioButton*>();
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(accessibleName(items[1]), "extern");
    EXPECT_FALSE(accessiblePress(items[1]).isEmpty());
    EXPECT_EQ(rg->ItemIndex(), 1);
    EXPECT_EQ(rgClicks, 1);
    EXPECT_FALSE(items[0]->isChecked());

    // A panel with a click handler can be pressed; one without offers no action.
    auto* p = new TPanel(win.form, win.w());
    p->SetBounds(0, 130, 100, 20);
    p->SetCaption("Refresh");
    int pClicks = 0;
    p->OnClick = [&](Component*) { ++pClicks; };
    EXPECT_EQ(accessibleName(p), "Refresh");
    EXPECT_EQ(accessiblePress(p), QAccessibleActionInterface::pressAction());
    EXPECT_EQ(pClicks, 1);
    // The pointer went there, so what opens at the pointer (popup menus) opens at the control.
    EXPECT_TRUE(p->qwidget()->rect().contains(p->qwidget()->mapFromGlobal(QCursor::pos())));
    // Likewise a tool button inside one of our controls (a diagram's tool bar).
    auto* tb = new QToolButton(p->qwidget());
    tb->setText("Save");
    tb->setGeometry(60, 0, 20, 20);
    tb->show();
    int tbClicks = 0;
    QObject::connect(tb, &QToolButton::clicked, [&] { ++tbClicks; });
    EXPECT_EQ(accessiblePress(tb), QAccessibleActionInterface::pressAction());
    EXPECT_EQ(tbClicks, 1);
    EXPECT_TRUE(tb->rect().contains(tb->mapFromGlobal(QCursor::pos())));
    auto* plain = new TPanel(win.form, win.w());
    plain->SetBounds(0, 160, 100, 20);
    plain->SetCaption("Status");
    EXPECT_TRUE(accessiblePress(plain).isEmpty());

    // While a modal window stands, the windows under it take no press, as they take no click;
    // the modal window's own controls do.
    {
        Window dialog(200, 100);
        auto* ok = new TPanel(dialog.form, dialog.w());
        ok->SetBounds(0, 0, 100, 20);
        ok->SetCaption("OK");
        int okClicks = 0;
        ok->OnClick = [&](Component*) { ++okClicks; };
        dialog.w()->setWindowModality(Qt::ApplicationModal);
        dialog.form->Show();
        accessiblePress(p);
        EXPECT_EQ(pClicks, 1);
        accessiblePress(ok);
        EXPECT_EQ(okClicks, 1);
        dialog.form->Hide();
        accessiblePress(p);
        EXPECT_EQ(pClicks, 2);
    }

    // A disabled control does nothing.
    cb->SetEnabled(false);
    accessiblePress(cb);
    EXPECT_TRUE(cb->Checked());
    EXPECT_EQ(cbClicks, 1);
}

TEST(Forms, TabGoesRoundTheShownControlsInReadingOrderAndARadioGroupIsOneStop)
{
    // Built out of order: the Tab order follows the places, not the building. A panel folded to
    // its header and a hidden panel hold controls that Tab must pass by.
    auto* f = create<TForm>(nullptr);
    f->SetBounds(0, 0, 400, 300);
    const auto edit = [f](QWidget* parent, int x, int y) {
        auto* e = new TEdit(f, parent);
        e->SetBounds(x, y, 80, 20);
        return e->qwidget();
    };
    QWidget* below = edit(f, 10, 200);
    QWidget* right = edit(f, 200, 10);
    QWidget* left = edit(f, 10, 10);
    auto* folded = new TPanel(f, f);
    folded->SetBounds(10, 50, 200, 20);
    QWidget* inFold = edit(folded->qwidget(), 10, 30); // below the folded panel's edge
    auto* hidden = new TPanel(f, f);
    hidden->SetBounds(250, 50, 100, 40);
    QWidget* inHidden = edit(hidden->qwidget(), 5, 5);
    hidden->SetVisible(false);
    auto* rg = new TRadioGroup(f, f);
    rg->SetBounds(10, 100, 200, 90);
    rg->SetItems({"a", "b", "c"});
    rg->SetItemIndex(1);
    const QList<QRadioButton*> radios = rg->qwidget()->findChildren<QRadioButton*>();
    ASSERT_EQ(radios.size(), 3);
    f->Show();
    QApplication::setActiveWindow(f);
    if (QWidget* w = f->focusWidget())
        w->clearFocus(); // Tab from the window's start

    const auto key = [](QWidget* w, Qt::Key k) {
        QKeyEvent e(QEvent::KeyPress, k, k == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);
        QApplication::sendEvent(w, &e);
    };
    std::vector<QWidget*> seen;
    for (int i = 0; i < 6; ++i) {
        QWidget* at = f->focusWidget();
        key(at ? at : static_cast<QWidget*>(f), Qt::Key_Tab);
        seen.push_back(f->focusWidget());
    }
    const std::vector<QWidget*> round{left, right, radios[1], below};
    EXPECT_EQ(std::vector<QWidget*>(seen.begin(), seen.begin() + 4), round);
    EXPECT_EQ(seen[4], left); // round again
    for (QWidget* never : {inFold, inHidden})
        EXPECT_EQ(std::count(seen.begin(), seen.end(), never), 0);
    // The arrow keys move the choice within the group.
    radios[1]->setFocus(Qt::TabFocusReason);
    key(radios[1], Qt::Key_Down);
    EXPECT_EQ(rg->ItemIndex(), 2);
    EXPECT_EQ(f->focusWidget(), radios[2]);
    key(radios[2], Qt::Key_Down); // round to the first
    EXPECT_EQ(rg->ItemIndex(), 0);
    key(radios[0], Qt::Key_Up);
    EXPECT_EQ(rg->ItemIndex(), 2);
    // Shift+Tab goes back the same way, onto the group's checked item.
    left->setFocus(Qt::TabFocusReason);
    key(left, Qt::Key_Backtab);
    EXPECT_EQ(f->focusWidget(), below);
    key(below, Qt::Key_Backtab);
    EXPECT_EQ(f->focusWidget(), radios[2]);
    f->Free();
}
