// Persisted windows: section and control keys, load events during construction, geometry rules,
// frames sharing sections, failures of single controls.
#include "k_cobo.h"
#include "k_valuewins.h"
#include "vq_autoform.h"
#include "vq_format.h"
#include "vq_reg.h"
#include "qx_application.h"

#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryDir>
#include <QWindow>
#include <gtest/gtest.h>
#include <vector>

using namespace vq;
using namespace qx;

namespace {

// Every window of these tests works on a settings file in a temporary folder.
class AutoformTest : public ::testing::Test {
protected:
    // The store is told that the executable "quarvix" lives in the temporary folder, so its
    // settings file is quarvix.ini there (see iniPath). TearDown clears the store again, so that
    // windows made after this test write nothing into the folder.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        store.set_executable(dir.filePath("quarvix"));
        set_persist_store(&store);
    }
    void TearDown() override { set_persist_store(nullptr); }

    QString iniPath() const { return dir.filePath("quarvix.ini"); }
    void writeIni(const QString& text)
    {
        QFile f(iniPath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text.toUtf8());
    }
    // Both helpers read the file on disk anew on every call. The "<missing>" default tells an
    // absent key apart from an empty value.
    QStringList keys(const QString& section) const
    {
        TVmeminifile ini(iniPath());
        return ini.ReadSection(section);
    }
    QString value(const QString& section, const QString& key) const
    {
        TVmeminifile ini(iniPath());
        return ini.ReadString(section, key, "<missing>");
    }

    QTemporaryDir dir;
    oreg_tool store;
};

// A frame with one persisted check box (as the diagram frames of the mode pages).
struct Tfr_test : TFrame {
    Tcb* cbx;
    // The frame's name is the section its controls are stored under: fr_dia1 by default, beside
    // the window's own section.
    Tfr_test(Component* owner, QWidget* parent, const QString& name) : TFrame(owner, parent)
    {
        SetName(name);
        cbx = new Tcb(this, qwidget());
        cbx->SetName("cbx");
    }
};

// A window with one control of every persisted kind, plus the ones the walk leaves alone.
struct Tf_test : TFautoform {
    Tev* ev1;
    Tev* ev2;
    Tsv* sv1;
    Tevp* evp1;
    Tcb* cb1;
    Tfcb* fcb1;
    Tmcb* mcb1;
    Trg* rg1;
    Ted* ed1;
    Tbp* bp1;
    Tfsv* fsv1;
    Tb* b1;
    Tcobo* cobo1;
    Tfr_test* fr;
    std::vector<std::string> log;

    explicit Tf_test(const QString& name = "f_test", const QString& frameName = "fr_dia1") : TFautoform(nullptr)
    {
        SetName(name);
        SetBounds(100, 120, 400, 300);
        auto add = [this](auto* c, const char* n) {
            c->SetName(n);
            return c;
        };
        ev1 = add(new Tev(this, qwidget()), "ev1");
        // setsingle(3, …) sets the design value that value() returns when nothing is loaded: 2.5
        // for ev1 and 4 for ev2. The tests below check against these numbers.
        ev1->setsingle(1, 1000);
        ev1->setinteger(3, 3);
        ev1->setsingle(3, 2.5);
        ev2 = add(new Tev(this, qwidget()), "ev2");
        ev2->setsingle(1, 1000);
        ev2->setinteger(3, 1);
        ev2->setsingle(3, 4);
        sv1 = add(new Tsv(this, qwidget()), "sv1");
        evp1 = add(new Tevp(this, qwidget()), "evp1");
        evp1->setsingle(3, 100);
        evp1->setinteger(1, 2);
        cb1 = add(new Tcb(this, qwidget()), "cb1");
        fcb1 = add(new Tfcb(this, qwidget()), "fcb1");
        mcb1 = add(new Tmcb(this, qwidget()), "mcb1");
        rg1 = add(new Trg(this, qwidget()), "rg1");
        rg1->SetItems({"a", "b", "c"});
        rg1->SetItemIndex(0);
        ed1 = add(new Ted(this, qwidget()), "ed1");
        bp1 = add(new Tbp(this, qwidget()), "bp1");
        fsv1 = add(new Tfsv(this, qwidget()), "fsv1");
        b1 = add(new Tb(this, qwidget()), "b1");
        cobo1 = add(new Tcobo(this, qwidget()), "cobo1");
        cobo1->SetItems({"x", "y", "z"});
        cobo1->SetItemIndex(0);
        fr = new Tfr_test(this, qwidget(), frameName);
        // Each handler logs its control's name, followed by ":ready" or ":loading" depending on
        // fis_init at the moment it fires. This tells events raised while loading from those
        // raised after construction.
        auto note = [this](const char* what) {
            return [this, what](Component*) { log.push_back(std::string(what) + (fis_init ? ":ready" : ":loading")); };
        };
        ev1->valuechanged = note("ev1");
        evp1->value1changed = note("evp1.1");
        evp1->value2changed = note("evp1.2");
        cb1->OnClick = note("cb1");
        fcb1->OnClick = note("fcb1");
        mcb1->onclick = note("mcb1");
        rg1->OnClick = note("rg1");
        bp1->OnClick = note("bp1");
    }
    // FormCreate logs in the same way, so the log shows whether it ran before or after the loaded
    // values fired their events.
    void FormCreate() override { log.push_back(fis_init ? "create:ready" : "create:loading"); }
};

} // namespace

// The first block sets every control and frees the window, which saves it. The key list gives the
// order: the five geometry keys first, then each control's keys in creation order. fsv1, b1 and
// cobo1 have no keys, and the frame's check box goes to the frame's own section.
TEST_F(AutoformTest, EveryControlKindRoundTripsUnderItsKeys)
{
    {
        // With the point as decimal separator, the stored float reads "7.125".
        ScopedDecimalSeparator sep('.');
        auto* f = create<Tf_test>();
        f->ev1->setsingle(3, 7.125);
        f->sv1->settext(0, "x0");
        f->sv1->settext(1, "x1");
        f->sv1->settext(2, "x2");
        f->evp1->setbool(2, true);
        f->evp1->setvalue(1, 1.5);
        f->evp1->setvalue(2, 2.25);
        f->cb1->SetChecked(true);
        f->fcb1->SetChecked(true);
        f->mcb1->set_checked(true);
        f->rg1->SetItemIndex(2);
        f->ed1->SetText("hello");
        f->ed1->text1 = "t1";
        f->ed1->text2 = "t2";
        f->bp1->set_checked(true);
        f->fsv1->settext(0, "not stored");
        f->cobo1->SetItemIndex(2); // the walk leaves the combo box alone
        f->fr->cbx->SetChecked(true);
        f->Free();
    }
    EXPECT_EQ(keys("f_test"),
              (QStringList{"top",          "left",        "height",       "width",        "windowstate", "ev1",
                           "ev2",          "sv1_txt0",    "sv1_txt1",     "sv1_txt2",     "evp1_1",      "evp1_2",
                           "evp1_checked", "cb1_checked", "fcb1_checked", "mcb1_checked", "rg1",         "ed1_text",
                           "ed1_text1",    "ed1_text2",   "bp1_checked"}));
    EXPECT_EQ(keys("fr_dia1"), QStringList{"cbx_checked"});
    EXPECT_EQ(value("f_test", "ev1"), "7.125");
    EXPECT_EQ(value("f_test", "cb1_checked"), "1");
    EXPECT_EQ(value("f_test", "evp1_checked"), "0");
    EXPECT_EQ(value("f_test", "rg1"), "2");
    EXPECT_EQ(value("fr_dia1", "cbx_checked"), "1");
    // A window that was never maximised is stored with windowstate "1"; "2" stands for maximised,
    // as the state test below shows.
    EXPECT_EQ(value("f_test", "windowstate"), "1");

    // A second window of the same name loads everything back. fsv1 stays empty because it was
    // never stored.
    auto* g = create<Tf_test>();
    EXPECT_DOUBLE_EQ(g->ev1->value(), 7.125);
    EXPECT_EQ(g->sv1->gettext(2), "x2");
    EXPECT_DOUBLE_EQ(g->evp1->getvalue(1), 1.5);
    EXPECT_DOUBLE_EQ(g->evp1->getvalue(2), 2.25);
    EXPECT_TRUE(g->cb1->Checked());
    EXPECT_TRUE(g->fcb1->Checked());
    EXPECT_TRUE(g->mcb1->get_checked());
    EXPECT_EQ(g->rg1->ItemIndex(), 2);
    EXPECT_EQ(g->ed1->Text(), "hello");
    EXPECT_EQ(g->ed1->text2, "t2");
    EXPECT_TRUE(g->bp1->checked());
    EXPECT_TRUE(g->fr->cbx->Checked());
    EXPECT_EQ(g->fsv1->gettext(0), "");
    EXPECT_EQ(g->Top(), 120);
    EXPECT_EQ(g->Width(), 400);
    g->Free();
}

TEST_F(AutoformTest, LoadFiresChangeEventsBeforeTheCreateHandlerButNotForTheTogglePanel)
{
    // Each stored value differs from the design value, so every loaded control fires while
    // fis_init is still false, and evp1 fires once for each of its values. bp1 fires nothing; its
    // loaded state shows only as a lowered bevel and a colour. FormCreate then runs with fis_init
    // true.
    writeIni("[f_test]\r\nev1=9\r\ncb1_checked=1\r\nfcb1_checked=1\r\nmcb1_checked=1\r\nrg1=1\r\nbp1_checked=1\r\n"
             "evp1_1=3\r\nevp1_2=4\r\n");
    auto* f = create<Tf_test>();
    EXPECT_EQ(f->log, (std::vector<std::string>{"ev1:loading", "evp1.1:loading", "evp1.2:loading", "cb1:loading",
                                                "fcb1:loading", "mcb1:loading", "rg1:loading", "create:ready"}));
    EXPECT_TRUE(f->bp1->checked());
    EXPECT_EQ(f->bp1->BevelInner(), bvLowered);
    EXPECT_EQ(f->bp1->Color(), 0xEEEEEE);
    f->Free();
}

TEST_F(AutoformTest, UnchangedStoredValuesFireNothing)
{
    // These stored values equal the design values (2.5, unchecked, index 0), so loading changes
    // nothing and no event fires.
    writeIni("[f_test]\r\nev1=2.5\r\ncb1_checked=0\r\nrg1=0\r\n");
    auto* f = create<Tf_test>();
    EXPECT_EQ(f->log, std::vector<std::string>{"create:ready"});
    f->Free();
}

TEST_F(AutoformTest, GeometryRulesOnLoad)
{
    // From the rows: a top or left beyond the far edge becomes 10, and one before the near edge is
    // held to minus the desktop's extent. A top 20 pixels from the screen's bottom becomes 10,
    // while 21 pixels away it is kept; left works the same way. windowstate 7 gives normal and 2
    // gives maximised.
    const QSize scr = TForm::screenSize();
    const QSize desk = QGuiApplication::primaryScreen()->virtualGeometry().size();
    struct Case {
        QString stored;
        int top, left;
        TWindowState state;
    } cases[] = {
        // positions beyond every screen (a damaged file) are held to the desktop's extent
        {"top=-2147483648\r\nleft=2147483647\r\n", -desk.height(), 10, wsNormal},
        {"top=2147483647\r\nleft=-2147483648\r\n", 10, -desk.width(), wsNormal},
        {QString("top=%1\r\nleft=-500\r\n").arg(scr.height() - 20), 10, -500, wsNormal},
        {QString("top=%1\r\nleft=%2\r\n").arg(scr.height() - 21).arg(scr.width() - 20), scr.height() - 21, 10,
         wsNormal},
        {"top=-40\r\nleft=30\r\nwindowstate=7\r\n", -40, 30, wsNormal},
        {"top=50\r\nleft=60\r\nwindowstate=2\r\n", 50, 60, wsMaximized},
    };
    for (const Case& c : cases) {
        writeIni("[f_test]\r\n" + c.stored);
        auto* f = create<Tf_test>();
        EXPECT_EQ(f->Top(), c.top) << c.stored.toStdString();
        EXPECT_EQ(f->Left(), c.left) << c.stored.toStdString();
        EXPECT_EQ(f->WindowState(), c.state) << c.stored.toStdString();
        // The window writes nothing on Free, so these odd positions never reach the file.
        f->save2ini = false;
        f->Free();
    }
}

// A stored size that the desktop cannot show (a damaged or foreign file) is clamped to the
// desktop when loading; shown, the window's frame fits the work area, and it is saved at the size
// it showed with.
TEST_F(AutoformTest, StoredSizesAreClampedToTheDesktop)
{
    const QSize desk = QGuiApplication::primaryScreen()->virtualGeometry().size();
    const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
    // A huge size is clamped to the desktop and cannot show at that size. A size of -50 or 0 gives
    // 120 by 40, and 350 by 250 is kept as it is.
    struct Case {
        QString stored;
        int width, height; // loaded
        bool fits;         // shown at the loaded size
    } cases[] = {
        {"width=100000000\r\nheight=100000000\r\n", desk.width(), desk.height(), false},
        {"width=-50\r\nheight=-50\r\n", 120, 40, true},
        {"width=0\r\nheight=0\r\n", 120, 40, true},
        {"width=350\r\nheight=250\r\n", 350, 250, true},
    };
    for (const Case& c : cases) {
        writeIni("[f_test]\r\n" + c.stored);
        auto* f = create<Tf_test>();
        EXPECT_EQ(f->Width(), c.width) << c.stored.toStdString();
        EXPECT_EQ(f->Height(), c.height) << c.stored.toStdString();
        f->Show();
        // The frame geometry is read only after the window has been placed.
        ASSERT_TRUE(TForm::waitPlaced(f));
        EXPECT_TRUE(work.contains(f->windowHandle()->frameGeometry())) << c.stored.toStdString();
        const QSize shown(f->Width(), f->Height());
        if (c.fits) {
            EXPECT_EQ(shown, QSize(c.width, c.height)) << c.stored.toStdString();
        }
        f->Free();
        // The file receives the size the window showed with, which for the huge case differs from
        // the loaded one.
        EXPECT_EQ(value("f_test", "width"), QString::number(shown.width())) << c.stored.toStdString();
        EXPECT_EQ(value("f_test", "height"), QString::number(shown.height())) << c.stored.toStdString();
    }
}

// Where no window manager maximises windows, a maximised window's frame fills the work area (but
// for at most a pixel on every side) and lies inside it.
TEST_F(AutoformTest, MaximisedWindowsFrameFillsTheWorkArea)
{
    writeIni("[f_test]\r\nwindowstate=2\r\n");
    auto* f = create<Tf_test>();
    f->Show();
    ASSERT_TRUE(TForm::waitPlaced(f));
    const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_TRUE(work.contains(f->windowHandle()->frameGeometry()));
    // The "- 2" allows up to a pixel of gap on each side.
    EXPECT_GE(f->windowHandle()->frameGeometry().width(), work.width() - 2);
    EXPECT_GE(f->windowHandle()->frameGeometry().height(), work.height() - 2);
    f->save2ini = false;
    f->Free();
}

// The window opens next time in the state the user left it in: maximised, or restored again; a
// window minimised last opens as it was before.
TEST_F(AutoformTest, WindowIsStoredInTheStateTheUserChoseLast)
{
    // Each row gives the stored state, the states set one after another once shown, and the value
    // saved on Free. A last minimise saves the state before it, and with no change the stored "2"
    // stays.
    const struct {
        const char* stored;
        std::vector<TWindowState> chosen;
        const char* saved;
    } cases[] = {
        {"1", {wsMaximized}, "2"},
        {"2", {wsNormal}, "1"},
        {"2", {wsNormal, wsMaximized, wsNormal}, "1"},
        {"1", {wsMaximized, wsMinimized}, "2"},
        {"2", {}, "2"},
    };
    for (const auto& c : cases) {
        writeIni(QStringLiteral("[f_test]\r\nwindowstate=%1\r\n").arg(QLatin1String(c.stored)));
        auto* f = create<Tf_test>();
        f->Show();
        for (TWindowState s : c.chosen) {
            f->SetWindowState(s);
            // processMessages lets each state change be handled before the next one is set.
            qx::processMessages();
        }
        f->Free();
        EXPECT_EQ(value("f_test", "windowstate"), c.saved) << c.stored << " then " << c.chosen.size() << " changes";
    }
}

TEST_F(AutoformTest, RegWriteOffKeepsTheFilesValueAndSave2iniOffWritesNothing)
{
    writeIni("[f_test]\r\nev1=3\r\n");
    auto* f = create<Tf_test>();
    EXPECT_DOUBLE_EQ(f->ev1->value(), 3);
    // With writing off for ev1, its changed value of 8 never reaches the file, which keeps 3.
    // Other controls are still saved, so ev2 shows up with 4.
    f->ev1->freg_write = aus;
    f->ev1->setsingle(3, 8);
    f->Free();
    EXPECT_EQ(value("f_test", "ev1"), "3");
    EXPECT_EQ(value("f_test", "ev2"), "4");

    writeIni("[f_test]\r\nev1=3\r\n");
    auto* g = create<Tf_test>();
    // With save2ini off, Free writes nothing. The only key left is the ev1 the test wrote itself.
    g->save2ini = false;
    g->ev1->setsingle(3, 8);
    g->Free();
    EXPECT_EQ(keys("f_test"), QStringList{"ev1"}); // the store rewrites the file, with nothing new
    EXPECT_EQ(value("f_test", "ev1"), "3");

    writeIni("[f_test]\r\nev1=3\r\n");
    // The window is built with new, and AfterConstruction is called by hand, so freg_read can be
    // switched off before loading. ev1 then keeps its design value of 2.5 despite the stored 3.
    auto* h = new Tf_test;
    h->ev1->freg_read = aus;
    h->AfterConstruction();
    EXPECT_DOUBLE_EQ(h->ev1->value(), 2.5);
    h->Free();
}

TEST_F(AutoformTest, FramesOfTheSameNameShareTheirSectionAndTheLastSavedWins)
{
    // Both windows use the frame name fr_dia1 and so share one section. b is freed first and
    // writes 0; a is freed last and writes 1. A new f_two then reads that 1.
    auto* a = create<Tf_test>("f_one");
    auto* b = create<Tf_test>("f_two");
    a->fr->cbx->SetChecked(true);
    b->fr->cbx->SetChecked(false);
    b->Free();
    a->Free(); // saved last
    EXPECT_EQ(value("fr_dia1", "cbx_checked"), "1");
    auto* c = create<Tf_test>("f_two");
    EXPECT_TRUE(c->fr->cbx->Checked());
    c->Free();
}

TEST_F(AutoformTest, StoredFloatThatIsNoNumberKeepsTheDesignValueAndTheRestLoads)
{
    // "abc" leaves ev1 at its design value, while "6,5" with a comma loads as 6.5. evp1_1 "x"
    // stops the pair, so evp1_2 is not read and stays 0, yet cb1 still loads.
    writeIni("[f_test]\r\nev1=abc\r\nev2=6,5\r\ncb1_checked=1\r\nevp1_1=x\r\nevp1_2=5\r\n");
    auto* f = create<Tf_test>();
    EXPECT_DOUBLE_EQ(f->ev1->value(), 2.5);
    EXPECT_DOUBLE_EQ(f->ev2->value(), 6.5);
    EXPECT_TRUE(f->cb1->Checked());
    EXPECT_DOUBLE_EQ(f->evp1->getvalue(2), 0); // the pair stopped at its first bad value
    f->save2ini = false;
    f->Free();
}

// A component with state of its own takes part in the walk through the hook.
namespace {
// It claims state of its own and records every persistState call with its direction and section.
struct THooked : Component {
    using Component::Component;
    std::vector<std::pair<bool, QString>> calls;
    bool hasPersistState() const override { return true; }
    void persistState(bool raus, const QString& section) override { calls.emplace_back(raus, section); }
};
} // namespace

TEST_F(AutoformTest, PersistStateHookIsCalledWithTheSection)
{
    // The hooks are attached before AfterConstruction, so they see the load: false plus the
    // window's section, or the frame's section for a component inside the frame. regwrite(true)
    // then calls them with true.
    auto* f = new Tf_test;
    auto* h = new THooked(f);
    auto* inFrame = new THooked(f->fr);
    f->AfterConstruction();
    using Calls = std::vector<std::pair<bool, QString>>;
    EXPECT_EQ(h->calls, (Calls{{false, "f_test"}}));
    EXPECT_EQ(inFrame->calls, (Calls{{false, "fr_dia1"}}));
    f->regwrite(true);
    EXPECT_EQ(h->calls.back(), std::make_pair(true, QString("f_test")));
    f->Free();
}

TEST_F(AutoformTest, ComboBoxKeepsItsIndicesWhenItsOwnerAsks)
{
    writeIni("[f_test]\r\ncobo1_itemindex=1\r\n");
    auto* f = create<Tf_test>();
    Tcobo* c = f->cobo1;
    EXPECT_EQ(c->ItemIndex(), 0); // not loaded by the walk
    int changes = 0;
    c->OnChange = [&](Component*) { ++changes; };

    struct Case {
        const char* ini;
        int index, last;
    } cases[] = {
        {"cobo1_itemindex=1\r\n", 1, 1}, // the second index defaults to the first
        {"cobo1_itemindex=2\r\ncobo1_lastitemindex=0\r\n", 2, 0},
        {"cobo1_itemindex=7\r\n", 2, 2}, // out of range: the last item
        {"cobo1_itemindex=-5\r\ncobo1_lastitemindex=x\r\n", -1, -1},
        {"", -1, -1}, // nothing stored: as it is
    };
    // store.free() comes before each case, so every load sees the file just written. An index of 7
    // over three items becomes 2, and -5 becomes -1 with a bad last index of -1. The empty case
    // keeps the -1 left by the case before it.
    for (const Case& k : cases) {
        store.free();
        writeIni(QStringLiteral("[f_test]\r\n") + k.ini);
        c->regwrite(false, "f_test");
        EXPECT_EQ(c->ItemIndex(), k.index) << k.ini;
        EXPECT_EQ(c->lastitemindex, k.last) << k.ini;
    }
    // Loading never fires OnChange, because only a user's choice counts as a change.
    EXPECT_EQ(changes, 0); // loading is not a user's choice

    c->SetItemIndex(1);
    c->lastitemindex = 2;
    c->regwrite(true, "f_test");
    store.free();
    EXPECT_EQ(value("f_test", "cobo1_itemindex"), "1");
    EXPECT_EQ(value("f_test", "cobo1_lastitemindex"), "2");

    // the switches
    c->freg_write = aus;
    // With writing off, the save leaves "1" in the file although the index is now 0. With reading
    // off, the load leaves the index at 0.
    c->SetItemIndex(0);
    c->regwrite(true, "f_test");
    store.free();
    EXPECT_EQ(value("f_test", "cobo1_itemindex"), "1");
    c->freg_read = aus;
    c->regwrite(false, "f_test");
    EXPECT_EQ(c->ItemIndex(), 0);
    f->Free();

    // Never given a second index: it is saved as the item index.
    auto* g = create<Tf_test>();
    g->cobo1->SetItemIndex(2);
    g->cobo1->regwrite(true, "f_test");
    store.free();
    EXPECT_EQ(value("f_test", "cobo1_lastitemindex"), "2");
    g->Free();
}
