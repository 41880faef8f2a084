// The main window worked from the keyboard alone: Tab goes round every control the user can see
// and no hidden one (the boxes of a folded panel included), every switch and command button is a
// stop, a radio group is one stop worked with the arrow keys, and Space works the focused button.
#include "program_fixture.h"

#include "u_trebowin.h"
#include "uf_ascan.h"
#include "uf_trebo.h"
#include "ufr_diaf.h"

#include <QApplication>
#include <QRadioButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace qx;

namespace {

// What of the control the window shows: its rectangle cut by every panel it lies on.
QRect shownPart(const QWidget* w)
{
    QRect r = w->rect();
    for (const QWidget* c = w; !c->isWindow() && !r.isEmpty(); c = c->parentWidget())
        r = r.translated(c->pos()).intersected(c->parentWidget()->rect());
    return r;
}

class KeyboardTest : public ProgramTest {
protected:
    // Tab from the window's start once round; the controls in the order they took the focus.
    std::vector<QWidget*> tabRound()
    {
        std::vector<QWidget*> seen;
        for (int i = 0; i < 1000; ++i) {
            QWidget* at = f_main->focusWidget();
            QTest::keyClick(at ? at : static_cast<QWidget*>(f_main), Qt::Key_Tab);
            QWidget* now = f_main->focusWidget();
            if (!now || (!seen.empty() && now == seen.front()))
                break;
            seen.push_back(now);
        }
        return seen;
    }
};

} // namespace

TEST_F(KeyboardTest, TabGoesRoundTheShownControlsAndSpaceWorksTheFocusedButton)
{
    start();
    QApplication::setActiveWindow(f_main);
    f_main->activateWindow();
    QCoreApplication::processEvents();
    Tfr_diaf* d = f_ascan->fr_dia1;
    ASSERT_TRUE(d->cp_more->Collapsed()); // "more" folded: its boxes lie out of sight

    // Round the main window on the start page and on the "Params" page.
    const struct {
        TTabSheet* page;
        std::vector<std::pair<const char*, QWidget*>> stops; // buttons that must take the focus
    } pages[] = {
        {f_main->PC_main->ActivePage(),
         {{"Start A-scan", f_main->bsw_measure}, {"A-mode", f_main->bsw_amode}, {"B-mode", f_main->bsw_bmode}}},
        {f_main->ts_params, {{"Save parameters", f_main->bsw_parasave}, {"Load parameters", f_main->bsw_paraload}}},
    };
    for (const auto& p : pages) {
        SCOPED_TRACE(p.page->Caption().toStdString());
        f_main->PC_main->SetActivePage(p.page);
        QCoreApplication::processEvents();
        const std::vector<QWidget*> seen = tabRound();
        ASSERT_GT(seen.size(), 10u);
        const auto index = [&](const QWidget* w) {
            const auto it = std::find(seen.begin(), seen.end(), w);
            return it == seen.end() ? -1 : int(it - seen.begin());
        };
        std::map<QWidget*, int> times;
        for (QWidget* w : seen) {
            SCOPED_TRACE(w->objectName().toStdString() + " " + w->metaObject()->className());
            EXPECT_TRUE(w->isVisible());
            EXPECT_FALSE(shownPart(w).isEmpty());
            EXPECT_EQ(++times[w], 1);
        }
        // Every control the user can see is a stop; a radio group once, on its checked item.
        for (QWidget* w : f_main->findChildren<QWidget*>()) {
            if (w->window() != f_main || !w->isVisible() || !w->isEnabled() || !(w->focusPolicy() & Qt::TabFocus) ||
                w->focusProxy() || shownPart(w).isEmpty() || qobject_cast<QRadioButton*>(w))
                continue;
            EXPECT_GE(index(w), 0) << w->objectName().toStdString() << " " << w->metaObject()->className();
        }
        for (TRadioGroup* g : f_main->findChildren<TRadioGroup*>()) {
            const QList<QRadioButton*> items = g->findChildren<QRadioButton*>();
            if (!g->isVisible() || shownPart(g).isEmpty() ||
                std::none_of(items.begin(), items.end(), [](QRadioButton* b) { return b->isEnabled(); }))
                continue;
            SCOPED_TRACE(g->Name().toStdString());
            std::vector<QRadioButton*> visited;
            for (QRadioButton* b : items)
                if (index(b) >= 0)
                    visited.push_back(b);
            ASSERT_EQ(visited.size(), 1u);
            EXPECT_TRUE(visited[0]->isChecked());
        }
        // The hidden boxes of the folded "more" panel are no stops; the buttons are.
        for (QWidget* hidden : {static_cast<QWidget*>(d->cb_cursor), static_cast<QWidget*>(d->cb_showstore)})
            EXPECT_EQ(index(hidden), -1) << hidden->objectName().toStdString();
        for (const auto& [caption, button] : p.stops)
            EXPECT_GE(index(button), 0) << caption;
    }
    // Reading order: the mode buttons one after the other, left to right.
    f_main->PC_main->SetActivePage(pages[0].page);
    const std::vector<QWidget*> seen = tabRound();
    const auto next = [&](const QWidget* a, const QWidget* b) {
        const auto at = [&](const QWidget* w) { return int(std::find(seen.begin(), seen.end(), w) - seen.begin()); };
        return (at(a) + 1) % int(seen.size()) == at(b);
    };
    EXPECT_TRUE(next(f_main->bsw_amode, f_main->bsw_bmode));
    EXPECT_TRUE(next(f_main->bsw_bmode, f_main->bsw_mmode));

    // The arrow keys move the choice of a radio group.
    TRadioGroup* g = f_main->rg_hfamp;
    const int was = g->ItemIndex();
    ASSERT_GE(was, 0);
    g->findChildren<QRadioButton*>()[was]->setFocus(Qt::TabFocusReason);
    QTest::keyClick(QApplication::focusWidget(), was == 0 ? Qt::Key_Down : Qt::Key_Up);
    EXPECT_EQ(g->ItemIndex(), was == 0 ? 1 : was - 1);

    // Space on the focused "Start A-scan" starts the A-scan, a second Space ends it.
    f_main->bsw_measure->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), f_main->bsw_measure);
    QTest::keyClick(f_main->bsw_measure, Qt::Key_Space);
    EXPECT_TRUE(f_main->bsw_measure->Down());
    EXPECT_TRUE(run_until([d] { return d->Scope->Channels[0].Data.Count() > 0; }));
    // "Freeze", usable while the A-scan runs, is the next stop.
    ASSERT_TRUE(f_main->bsw_freeze->isEnabled());
    QTest::keyClick(f_main->bsw_measure, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), f_main->bsw_freeze);
    f_main->bsw_measure->setFocus(Qt::TabFocusReason);
    QTest::keyClick(f_main->bsw_measure, Qt::Key_Space);
    EXPECT_FALSE(f_main->bsw_measure->Down());
    // Space on a mode button switches the mode.
    f_main->bsw_bmode->setFocus(Qt::TabFocusReason);
    QTest::keyClick(f_main->bsw_bmode, Qt::Key_Space);
    EXPECT_TRUE(f_main->bsw_bmode->Down());
    EXPECT_FALSE(f_main->bsw_amode->Down());
}

// Enter works a focused button as Space does; Esc closes a dialog window; what a click works
// (the FFT-filter status view, the front panel's "Refresh", the device window's "measure"
// switch) is reached with Tab and worked with the keys.
TEST_F(KeyboardTest, EnterPressesEscClosesAndClickedViewsTakeTab)
{
    start();
    QApplication::setActiveWindow(f_main);
    QCoreApplication::processEvents();

    f_main->bsw_bmode->setFocus(Qt::TabFocusReason);
    QTest::keyClick(f_main->bsw_bmode, Qt::Key_Return);
    EXPECT_TRUE(f_main->bsw_bmode->Down());
    f_main->bsw_amode->setFocus(Qt::TabFocusReason);
    QTest::keyClick(f_main->bsw_amode, Qt::Key_Enter);
    EXPECT_TRUE(f_main->bsw_amode->Down());

    auto* presets = dynamic_cast<TForm*>(f_presets);
    ASSERT_NE(presets, nullptr);
    presets->Show();
    QCoreApplication::processEvents();
    ASSERT_TRUE(presets->isVisible());
    QWidget* in = presets->focusWidget() ? presets->focusWidget() : static_cast<QWidget*>(presets);
    QTest::keyClick(in, Qt::Key_Escape);
    EXPECT_FALSE(presets->isVisible()) << "Esc leaves the Presets window open";
    // The main window is no dialog: Esc leaves it.
    QTest::keyClick(f_main, Qt::Key_Escape);
    EXPECT_TRUE(f_main->isVisible());

    f_main->Show();
    QCoreApplication::processEvents();
    for (QWidget* w : {static_cast<QWidget*>(f_main->sv_warnfft), static_cast<QWidget*>(f_main->fb_refreshfront)})
        EXPECT_TRUE(w->focusPolicy() & Qt::TabFocus) << w->objectName().toStdString();
    // Enter on the FFT-filter view switches the filter as a click does.
    const bool fft = f_ascan->bsw_fft->Down();
    f_main->sv_warnfft->setFocus(Qt::TabFocusReason);
    QTest::keyClick(f_main->sv_warnfft, Qt::Key_Return);
    EXPECT_NE(f_ascan->bsw_fft->Down(), fft);

    ASSERT_NE(trebowin, nullptr);
    auto* dev = static_cast<TForm*>(trebowin->win);
    dev->Show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(trebowin->win->bp_measure->focusPolicy() & Qt::TabFocus);
    dev->SetVisible(false);
}
