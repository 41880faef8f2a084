// Collapsible panel: folding to the header, auto-close on the program clock, persistence.
#include "flat_test_util.h"
#include "k_clocktimer.h"
#include "k_collpanel.h"
#include "qx_clock.h"
#include "vq_autoform.h"
#include "vq_reg.h"

#include <QDir>
#include <QEnterEvent>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace qx;

namespace {

struct Panel {
    QWidget host;
    Tcp* cp;
    int collapses = 0;
    Component* lastSender = nullptr;
    Panel()
    {
        host.resize(300, 300);
        cp = new Tcp(nullptr, &host);
        cp->SetBounds(0, 0, 200, 100);
        cp->Setheadercaption("Group");
        cp->setCollapseenabled(true);
        cp->Padding().SetBounds(5, 5, 5, 5);
        cp->Oncollapse = [this](Component* s) {
            ++collapses;
            lastSender = s;
        };
    }
};

void enter(QWidget* w)
{
    QEnterEvent e(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    QApplication::sendEvent(w, &e);
}

void leave(QWidget* w)
{
    QEvent e(QEvent::Leave);
    QApplication::sendEvent(w, &e);
}

bool paddingIs(Tcollapse* c, int v)
{
    const TPadding& p = c->Padding();
    return p.Left() == v && p.Top() == v && p.Right() == v && p.Bottom() == v;
}

} // namespace

TEST(CollapsiblePanel, FoldsToItsHeaderAndBack)
{
    Panel p;
    EXPECT_EQ(p.cp->Collapser->Caption(), "-");
    EXPECT_EQ(p.cp->HeaderPanel->Caption(), "Group");
    p.cp->Collapser->click();
    EXPECT_TRUE(p.cp->Collapsed());
    EXPECT_EQ(p.cp->Height(), 17); // exactly the header at 8 pt
    EXPECT_EQ(p.cp->HeaderPanel->Height(), 17);
    EXPECT_TRUE(paddingIs(p.cp, 0));
    EXPECT_EQ(p.cp->Collapser->Caption(), "+");
    EXPECT_EQ(p.collapses, 1);
    EXPECT_EQ(p.lastSender, p.cp->Collapser);

    // A click on the header unfolds it again.
    flattest::click(p.cp->HeaderPanel, {100, 5});
    EXPECT_FALSE(p.cp->Collapsed());
    EXPECT_EQ(p.cp->Height(), 100);
    EXPECT_TRUE(paddingIs(p.cp, 5));
    EXPECT_EQ(p.cp->Collapser->Caption(), "-");
    EXPECT_EQ(p.collapses, 2);
    EXPECT_EQ(p.lastSender, p.cp->HeaderPanel);

    // Clicks without Collapsedenabled change nothing but still report.
    p.cp->setCollapseenabled(false);
    flattest::click(p.cp->HeaderPanel, {100, 5});
    EXPECT_FALSE(p.cp->Collapsed());
    EXPECT_EQ(p.collapses, 3);

    // From code: same state does nothing; resize keeps the state and recomputes the header.
    p.cp->setCollapse(false);
    EXPECT_EQ(p.cp->Height(), 100);
    p.cp->setCollapse(true);
    EXPECT_EQ(p.cp->Height(), 17);
    TFont f = p.cp->getheaderfont();
    f.SetSize(10);
    p.cp->setheaderfont(f);
    p.cp->resize();
    EXPECT_TRUE(p.cp->Collapsed());
    EXPECT_EQ(p.cp->Height(), 21);
    EXPECT_EQ(p.collapses, 3); // code never fires Oncollapse

    // An auto-sized panel folds as well and gets its auto-size back when unfolded.
    p.cp->setCollapse(false);
    p.cp->SetAutoSize(true);
    p.cp->setCollapse(true);
    EXPECT_EQ(p.cp->Height(), 21);
    p.cp->setCollapse(false);
    EXPECT_TRUE(p.cp->AutoSize());
}

TEST(CollapsiblePanel, EmptyCaptionsHideTheHeader)
{
    Panel p;
    p.cp->Setheadercaption("");
    EXPECT_FALSE(p.cp->HeaderPanel->Visible());
    EXPECT_EQ(p.cp->HeaderPanel->Height(), 0);
    p.cp->SetCaption("Own");
    EXPECT_TRUE(p.cp->HeaderPanel->Visible());
    EXPECT_EQ(p.cp->HeaderPanel->Caption(), "Own");
}

TEST(CollapsiblePanel, AShownHeaderIsAsHighAsItsFontBeforeAnyFold)
{
    // Windows name their panels after creating them; the header shows at once, can be clicked,
    // and stays above the panel's contents.
    Panel p;
    auto* content = new TFlatPanel(nullptr, p.cp);
    content->SetHeight(20);
    content->SetAlign(alTop);
    EXPECT_TRUE(p.cp->HeaderPanel->Visible());
    EXPECT_EQ(p.cp->HeaderPanel->Height(), 17);
    EXPECT_GE(content->Top(), p.cp->HeaderPanel->Top() + 17);
    p.cp->Setheadercaption("");
    p.cp->SetCaption("Own");
    EXPECT_EQ(p.cp->HeaderPanel->Height(), 17);
    // A header font changed through the font itself sizes the header as well.
    p.cp->getheaderfont().SetSize(10);
    EXPECT_EQ(p.cp->HeaderPanel->Height(), 21);
    // A font given by its cell height (13 pixels, a size of -10 points) as well.
    p.cp->getheaderfont().SetHeight(13);
    EXPECT_EQ(p.cp->HeaderPanel->Height(), 21);
    flattest::click(p.cp->HeaderPanel, {100, 5});
    EXPECT_TRUE(p.cp->Collapsed());
    content->Free();
}

TEST(CollapsiblePanel, AutoCloseOnTheProgramClock)
{
    FakeClock clk;
    ScopedClock use(&clk);
    Panel p;
    p.cp->OnAutoClose(true);
    EXPECT_EQ(p.cp->AutoCloseTime(), 1500);
    TClockTimer* t = p.cp->closeUpTimer();

    leave(p.cp);
    clk.advance(1'499'000);
    t->poll();
    EXPECT_FALSE(p.cp->Collapsed());
    clk.advance(1'000);
    t->poll();
    EXPECT_TRUE(p.cp->Collapsed());
    EXPECT_EQ(p.cp->Height(), 17);
    EXPECT_FALSE(t->Enabled());
    EXPECT_EQ(p.collapses, 0);

    enter(p.cp); // the mouse returns: unfolds
    EXPECT_FALSE(p.cp->Collapsed());
    EXPECT_EQ(p.cp->Height(), 100);

    // Re-entering within the delay cancels the folding.
    leave(p.cp);
    clk.advance(1'000'000);
    enter(p.cp);
    clk.advance(1'000'000);
    t->poll();
    EXPECT_FALSE(p.cp->Collapsed());

    // Pinned: leaving does not fold; unpinned it folds again.
    p.cp->Collapser->click();
    EXPECT_TRUE(p.cp->stayOpen());
    EXPECT_FALSE(p.cp->Collapsed()); // the click only pins
    leave(p.cp);
    clk.advance(5'000'000);
    t->poll();
    EXPECT_FALSE(p.cp->Collapsed());
    p.cp->Collapser->click();
    EXPECT_FALSE(p.cp->stayOpen());
    leave(p.cp);
    clk.advance(1'500'000);
    t->poll();
    EXPECT_TRUE(p.cp->Collapsed());
}

TEST(CollapsiblePanel, CollapsedStateIsStoredAndRestoredSilently)
{
    QTemporaryDir dir;
    const QString exe = dir.filePath("quarvix");
    QFile(exe).open(QIODevice::WriteOnly);
    vq::oreg_tool store;
    store.set_executable(exe);
    vq::set_persist_store(&store);

    {
        Component form;
        form.SetName("f_test");
        QWidget host;
        auto* cp = new Tcp(&form, &host);
        cp->SetName("cp_a");
        auto* plain = new Tcollapse(&form, &host); // not a Tcp: never stored
        plain->SetName("cpx");
        cp->setCollapse(true);
        plain->setCollapse(true);
        store.auto_open();
        vq::TFautoform::controls_regwrite(&form, "f_test", true);
        ASSERT_TRUE(store.free());
    }
    QFile f(dir.filePath("quarvix.ini"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    EXPECT_TRUE(text.contains("cp_a_collapsed=1")) << text.constData();
    EXPECT_FALSE(text.contains("cpx_collapsed"));

    {
        Component form;
        form.SetName("f_test");
        QWidget host;
        auto* cp = new Tcp(&form, &host);
        cp->SetName("cp_a");
        cp->SetBounds(0, 0, 200, 100);
        cp->Setheadercaption("Group");
        auto* other = new Tcp(&form, &host); // no key: keeps its state from the form
        other->SetName("cp_b");
        int collapses = 0;
        cp->Oncollapse = [&](Component*) { ++collapses; };
        store.auto_open();
        vq::TFautoform::controls_regwrite(&form, "f_test", false);
        store.free();
        EXPECT_TRUE(cp->Collapsed());
        EXPECT_EQ(cp->Height(), 17);
        EXPECT_FALSE(other->Collapsed());
        EXPECT_EQ(collapses, 0);
    }
    vq::set_persist_store(nullptr);
}

TEST(CollapsiblePanel, EnabledReachesItsDirectChildren)
{
    Component form;
    QWidget host;
    auto* cp = new Tcp(&form, &host);
    auto* inner = new TFlatPanel(&form, cp);
    auto* deeper = new TFlatPanel(&form, inner);
    auto* elsewhere = new TFlatPanel(&form, &host);
    cp->set_enabled(false);
    EXPECT_FALSE(cp->Enabled());
    EXPECT_FALSE(inner->Enabled());
    EXPECT_TRUE(deeper->Enabled()); // left to its parent's enabled handling
    EXPECT_TRUE(elsewhere->Enabled());
    EXPECT_FALSE(deeper->isEnabled());
    cp->set_enabled(true);
    EXPECT_TRUE(inner->Enabled());
}
