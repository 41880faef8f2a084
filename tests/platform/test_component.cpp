// Component model: registry of published properties, ownership, align layout, canvas rules.
#include "qx_control.h"
#include "qx_graphics.h"

#include <QFontMetrics>
#include <QFrame>
#include <QImage>
#include <gtest/gtest.h>

using namespace qx;

namespace {

// Holds two published properties: proz, reached through the getter and setter with default 50, and
// val, reached through lambdas. The registration is at the QX_CLASS_IMPL for TBase below.
class TBase : public Component {
    QX_CLASS(TBase)
public:
    using Component::Component;
    // The field starts at 50, which matches TBase's registered default. TDerived publishes the
    // same property again with default 35, but the field itself still starts at 50.
    int proz = 50;
    double val = 0;
    int getproz() const { return proz; }
    void setproz(int v) { proz = v; }
};

enum TMode { mOne, mTwo, mThree };

class TDerived : public TBase {
    QX_CLASS(TDerived)
public:
    using TBase::TBase;
    TMode mode = mOne;
    QString text;
    TNotifyEvent OnThing;
    // Adds its Name to log only when a log was handed in. The ownership test relies on this to see
    // the order in which components are destroyed.
    ~TDerived() override
    {
        if (log)
            log->push_back(Name());
    }
    std::vector<QString>* log = nullptr;
};

class TPanel : public ControlT<QFrame> {
    QX_CLASS(TPanel)
public:
    TPanel(Component* owner, QWidget* parent) : ControlT(owner, parent) {}
};

} // namespace

// The registrar lambda publishes properties in the order it names them. They follow the base
// class's own: TDerived's list at the first test begins with Name, then proz and val.
QX_CLASS_IMPL(TBase, Component, [](PropRegistrar<TBase>& r) {
    r.integer("proz", &TBase::getproz, &TBase::setproz, 50);
    r.floating(
        "val", [](const TBase& o) { return o.val; }, [](TBase& o, double v) { o.val = v; });
})

QX_CLASS_IMPL(TDerived, TBase, [](PropRegistrar<TDerived>& r) {
    r.enumeration(
        "Mode", "TMode", {"mOne", "mTwo", "mThree"}, [](const TDerived& o) { return o.mode; },
        [](TDerived& o, TMode m) { o.mode = m; }, 0);
    r.string(
        "text", [](const TDerived& o) { return o.text; }, [](TDerived& o, const QString& s) { o.text = s; });
    // Registering "PROZ" again keeps proz's slot in the inherited order but takes the new spelling
    // and default. The test finds it as "proz" with default 35, so names are matched without
    // regard to case.
    r.integer("PROZ", &TDerived::getproz, &TDerived::setproz, 35); // republished, new default
    r.event("OnThing", &TDerived::OnThing);
    // Tag is left out of TDerived's published list, as the expected names in the first test show.
    r.hide("Tag");
})

QX_CLASS_IMPL(TPanel, Control, [](PropRegistrar<TPanel>&) {})

TEST(ComponentModel, PropertiesInheritInDeclaredOrderAndRepublishInPlace)
{
    TDerived d;
    QStringList names;
    for (const PropInfo& p : d.publishedProperties())
        names << p.name;
    // The expected list is built as follows: Name comes from Component, PROZ stays where proz
    // stood, val follows, then TDerived's own properties in registration order. The hidden Tag is
    // absent.
    EXPECT_EQ(names, (QStringList{"Name", "PROZ", "val", "Mode", "text", "OnThing"}));
    EXPECT_EQ(d.ClassName(), "TDerived");
    // Class names are matched without regard to case, and only the names in the actual chain
    // count. "Component" matches, while "TComponent" does not.
    EXPECT_TRUE(d.InheritsFrom("tbase"));
    EXPECT_TRUE(d.InheritsFrom("TComponent") == false);
    EXPECT_TRUE(d.InheritsFrom("Component"));
    const PropInfo* p = d.findProp("proz");
    ASSERT_TRUE(p);
    // defaultValue is an optional variant; integer properties hold long long, so a plain int would
    // not match std::get.
    EXPECT_EQ(std::get<long long>(*p->defaultValue), 35);
    EXPECT_EQ(findClassInfo("tderived"), &TDerived::staticClassInfo());
}

TEST(ComponentModel, TypedAndTextAccess)
{
    TDerived d;
    // setProp needs the variant type of the property (long long for integers). 77LL, not 77, is
    // what selects it.
    EXPECT_TRUE(d.setProp("proz", PropValue(77LL)));
    EXPECT_EQ(d.proz, 77);
    EXPECT_TRUE(d.setPropText("Mode", "mThree"));
    EXPECT_EQ(d.mode, mThree);
    EXPECT_EQ(d.propText("mode"), "mThree");
    // Text input accepts a comma as the decimal separator, while propText always writes a dot.
    // Very small values come out in exponent form with a capital E. Non-numbers and infinity are
    // rejected with false.
    EXPECT_TRUE(d.setPropText("val", "2,5"));
    EXPECT_DOUBLE_EQ(d.val, 2.5);
    EXPECT_EQ(d.propText("val"), "2.5");
    d.val = 1e-10;
    EXPECT_EQ(d.propText("val"), "1E-10");
    EXPECT_FALSE(d.setPropText("val", "abc"));
    EXPECT_FALSE(d.setPropText("val", "inf"));
    EXPECT_FALSE(d.setPropText("nosuch", "1"));
    // For an event property, assigned reports whether a handler is set. It turns true once OnThing
    // holds a callable.
    EXPECT_FALSE(d.findProp("OnThing")->assigned(d));
    d.OnThing = [](Component*) {};
    EXPECT_TRUE(d.findProp("OnThing")->assigned(d));
}

TEST(ComponentModel, OwnerListsCreationOrderFindsByNameAndFreesLastFirst)
{
    std::vector<QString> log;
    auto* owner = new TDerived;
    for (const char* n : {"a", "b", "c"}) {
        auto* c = new TDerived(owner);
        c->SetName(n);
        c->log = &log;
    }
    ASSERT_EQ(owner->ComponentCount(), 3);
    EXPECT_EQ(owner->Components(1)->Name(), "b");
    EXPECT_EQ(owner->FindComponent("B"), owner->Components(1));
    EXPECT_EQ(owner->FindComponent("x"), nullptr);
    // A freed child removes itself from its owner's list, so index 1 now holds "c".
    owner->Components(1)->Free(); // leaves the list by itself
    EXPECT_EQ(owner->ComponentCount(), 2);
    EXPECT_EQ(owner->Components(1)->Name(), "c");
    // The owner destroys its remaining children newest first, so c goes before a. b was logged
    // earlier by its own Free. The owner has no log, so it adds nothing.
    owner->Free();
    EXPECT_EQ(log, (std::vector<QString>{"b", "c", "a"}));
}

// inner is owned by form but is a Qt child of panel. Ownership decides form's component list; the
// Qt parent decides the visual nesting.
TEST(ComponentModel, ControlOwnerIsSeparateFromQtParent)
{
    auto* form = new TPanel(nullptr, nullptr);
    auto* panel = new TPanel(form, form);
    auto* inner = new TPanel(form, panel);
    EXPECT_EQ(inner->Owner(), form);
    EXPECT_EQ(inner->ParentControl(), panel);
    EXPECT_EQ(form->ComponentCount(), 2);
    // Qt deletes inner along with panel, and inner still leaves form's list, so both entries
    // disappear.
    panel->Free(); // takes its Qt child along; the owner list stays consistent
    EXPECT_EQ(form->ComponentCount(), 0);
    form->Free();
}

TEST(ComponentModel, ControlPublishesStandardProperties)
{
    TPanel p(nullptr, nullptr);
    for (const char* n : {"Name", "Tag", "Left", "Top", "Width", "Height", "Enabled", "Visible", "Caption", "Color",
                          "Font", "Hint", "Align"})
        EXPECT_TRUE(p.findProp(n)) << n;
    p.SetBounds(1, 2, 30, 40);
    EXPECT_EQ(p.propText("Width"), "30");
    // Color reads back as the number of the colour constant, but setPropText also accepts the
    // constant's name.
    EXPECT_EQ(p.propText("Color"), QString::number(clBtnFace));
    EXPECT_TRUE(p.setPropText("Color", "clRed"));
    EXPECT_EQ(p.Color(), clRed);
    EXPECT_TRUE(p.setPropText("Align", "alClient"));
    EXPECT_EQ(p.Align(), alClient);
    // Font is an object property: getProp returns the Persistent pointer, and setting its Style in
    // set notation changes the control's font directly.
    auto* font = std::get<Persistent*>(p.getProp("Font"));
    ASSERT_TRUE(font);
    EXPECT_EQ(font->ClassName(), "TFont");
    EXPECT_TRUE(font->setPropText("Style", "[fsBold]"));
    EXPECT_TRUE(p.Font().Bold());
    EXPECT_FALSE(p.ParentFont()); // changing the font ends following the parent
}

// --- Align layout -------------------------------------------------------------------------------

namespace {
// Each test gets a fresh form of the given size, freed when Host leaves scope. add sets bounds
// before alignment, so the designed position is known when the pane is aligned.
struct Host {
    TPanel* form = new TPanel(nullptr, nullptr);
    Host(int w, int h) { form->SetBounds(0, 0, w, h); }
    ~Host() { form->Free(); }
    TPanel* add(TAlign a, int l, int t, int w, int h, QWidget* parent = nullptr)
    {
        auto* p = new TPanel(form, parent ? parent : form->qwidget());
        p->SetBounds(l, t, w, h);
        p->SetAlign(a);
        return p;
    }
};
// Reads the Control's own bounds, which the align layout sets, rather than asking Qt.
QRect geo(Control* c) { return QRect(c->Left(), c->Top(), c->Width(), c->Height()); }
} // namespace

// Edges come first, then the client area. Top spans 200 by 20 and bottom sits at 100-15=85. Left
// and right fill the 65 rows between them, with right at 200-40=160. Client takes the remaining
// 30..160, a width of 130. At 300x120 the client is 300-30-40=230 wide and 120-20-15=85 high.
// Hiding right gives the client 300-30=270.
TEST(AlignLayout, EdgesFirstThenClient)
{
    Host h(200, 100);
    auto* top = h.add(alTop, 0, 0, 10, 20);
    auto* bottom = h.add(alBottom, 0, 0, 10, 15);
    auto* left = h.add(alLeft, 0, 0, 30, 10);
    auto* right = h.add(alRight, 0, 0, 40, 10);
    auto* client = h.add(alClient, 0, 0, 1, 1);
    EXPECT_EQ(geo(top), QRect(0, 0, 200, 20));
    EXPECT_EQ(geo(bottom), QRect(0, 85, 200, 15));
    EXPECT_EQ(geo(left), QRect(0, 20, 30, 65));
    EXPECT_EQ(geo(right), QRect(160, 20, 40, 65));
    EXPECT_EQ(geo(client), QRect(30, 20, 130, 65));
    h.form->SetBounds(0, 0, 300, 120);
    EXPECT_EQ(geo(client), QRect(30, 20, 230, 85));
    right->SetVisible(false);
    EXPECT_EQ(geo(client), QRect(30, 20, 270, 85));
}

// The designed top decides the order: c at 40 comes after b, at 20+10=30. When a grows to 50, b
// moves to 50 and c to 60. For bottom panes the lower designed position is nearer the edge: x at
// 200-10=190, y at 190-10=180.
TEST(AlignLayout, PanesOfOneAlignmentKeepTheirOrderFromTheEdge)
{
    Host h(100, 200);
    // Designed positions decide the order: a at 0, b at 20, c at 40.
    auto* a = h.add(alTop, 0, 0, 100, 20);
    auto* b = h.add(alTop, 0, 20, 100, 10);
    auto* c = h.add(alTop, 0, 40, 100, 5);
    EXPECT_EQ(a->Top(), 0);
    EXPECT_EQ(b->Top(), 20);
    EXPECT_EQ(c->Top(), 30);
    a->SetHeight(50); // stays first
    EXPECT_EQ(a->Top(), 0);
    EXPECT_EQ(b->Top(), 50);
    EXPECT_EQ(c->Top(), 60);
    // Bottom panes: the lower one is nearest the edge.
    auto* x = h.add(alBottom, 0, 190, 100, 10);
    auto* y = h.add(alBottom, 0, 150, 100, 10);
    EXPECT_EQ(x->Top(), 190);
    EXPECT_EQ(y->Top(), 180);
}

// Panes all built at the default position stack in creation order, each starting right after the
// previous one's last pixel. For alTop the tops are 0, 20 and 41; for alBottom the first built is
// the farthest from the edge.
TEST(AlignLayout, PanesWithoutADesignPositionStackInTheOrderTheyAreBuilt)
{
    // A window built in code lists its panes in reading order: top to bottom, left to right,
    // whatever their alignment; the first pane built must not be pushed to the far side.
    const struct {
        TAlign a;
        bool vertical;
    } cases[] = {{alTop, true}, {alBottom, true}, {alLeft, false}, {alRight, false}};
    for (const auto& c : cases) {
        Host h(300, 300);
        std::vector<TPanel*> panes;
        for (int i = 0; i < 3; ++i) {
            auto* p = new TPanel(h.form, h.form->qwidget());
            p->SetWidth(20 + i);
            p->SetHeight(20 + i);
            p->SetAlign(c.a);
            panes.push_back(p);
        }
        for (int i = 1; i < 3; ++i) {
            const QRect prev = geo(panes[size_t(i - 1)]), cur = geo(panes[size_t(i)]);
            if (c.vertical)
                EXPECT_EQ(cur.top(), prev.bottom() + 1) << "alignment " << c.a << ", pane " << i;
            else
                EXPECT_EQ(cur.left(), prev.right() + 1) << "alignment " << c.a << ", pane " << i;
        }
        // A pane given its place by code keeps it: moved above the first, it goes first.
        if (c.a == alTop) {
            // Moved above the first pane, pane 2 goes first at 0, and pane 0 follows its height of
            // 22.
            panes[2]->SetTop(-5);
            EXPECT_EQ(panes[2]->Top(), 0);
            EXPECT_EQ(panes[0]->Top(), 22);
        }
    }
}

// The handler's hide and show must not set off further runs. Setting the same bounds again does
// not run it either. A resize while the form is hidden runs it once, with nothing extra on Show.
TEST(AlignLayout, ResizeHandlersRunOncePerNewSize)
{
    Host h(200, 200);
    h.form->Show();
    auto* pane = new TPanel(h.form, h.form->qwidget());
    pane->SetAlign(alClient);
    int runs = 0;
    // A page's resize handler hides its pane while it lays it out and shows it again.
    pane->OnResize = [&](Component*) {
        ++runs;
        pane->SetVisible(false);
        pane->SetVisible(true);
    };
    h.form->SetBounds(0, 0, 300, 250);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(geo(pane), QRect(0, 0, 300, 250));
    h.form->SetBounds(0, 0, 300, 250);
    EXPECT_EQ(runs, 1);
    // Resized while its window is hidden: the handler runs once, not again when it is shown.
    h.form->Hide();
    h.form->SetBounds(0, 0, 310, 250);
    h.form->Show();
    EXPECT_EQ(runs, 2);
}

// Form padding is left 2, top 3, right 4, bottom 5; strip margins are 1, 2, 3, 4. The strip lands
// at (2+1, 3+2) with height 100-3-5-2-4=86. rest starts after 2+1+5+3=11, is 100-2-4-9=85 wide and
// 100-3-5=92 high. A border of 10 pushes the left edge to 21.
TEST(AlignLayout, MarginsPaddingAndBorder)
{
    Host h(100, 100);
    h.form->Padding().SetBounds(2, 3, 4, 5);
    auto* strip = h.add(alLeft, 0, 0, 5, 10);
    strip->SetAlignWithMargins(true);
    strip->Margins().SetBounds(1, 2, 3, 4);
    auto* rest = h.add(alClient, 0, 0, 1, 1);
    EXPECT_EQ(geo(strip), QRect(3, 5, 5, 100 - 3 - 5 - 2 - 4));
    EXPECT_EQ(geo(rest), QRect(2 + 1 + 5 + 3, 3, 100 - 2 - 4 - 9, 92));
    h.form->SetBorderWidth(10);
    EXPECT_EQ(geo(rest).left(), 10 + 2 + 9);
}

// AutoSize sets the height to padding plus visible top-aligned children: 2+20+15+2=39. The width
// stays 200. Hiding b gives 24. below, designed at 250, is laid out directly under box and follows
// it when a grows to 40 (height 44).
TEST(AlignLayout, AutoSizeAroundTopAlignedChildren)
{
    Host h(200, 300);
    auto* box = h.add(alTop, 0, 0, 200, 100);
    box->Padding().SetBounds(2, 2, 2, 2);
    auto* a = h.add(alTop, 0, 0, 10, 20, box->qwidget());
    auto* b = h.add(alTop, 0, 30, 10, 15, box->qwidget());
    box->SetAutoSize(true);
    EXPECT_EQ(box->Height(), 2 + 20 + 15 + 2);
    EXPECT_EQ(box->Width(), 200);
    b->SetVisible(false);
    EXPECT_EQ(box->Height(), 24);
    auto* below = h.add(alTop, 0, 250, 10, 10);
    EXPECT_EQ(below->Top(), 24);
    a->SetHeight(40);
    EXPECT_EQ(box->Height(), 44);
    EXPECT_EQ(below->Top(), 44);
}

// --- Canvas, colours, fonts ---------------------------------------------------------------------

TEST(Canvas, RectangleLeavesOutRightAndBottomLineLeavesOutEndPixel)
{
    // Rectangle(2,2,6,5) fills columns 2..5 and rows 2..4. LineTo leaves out its end point: the
    // diagonal colours 10..13 (4 pixels) and the horizontal 10..14 (5 pixels), making 9 green
    // pixels right of column 8.
    QImage img(20, 20, QImage::Format_RGB32);
    img.fill(Qt::white);
    {
        Canvas c(&img);
        c.Pen.Color = clRed;
        c.Brush.Color = clBlue;
        c.Rectangle(2, 2, 6, 5);
        c.Pen.Color = clGreen;
        c.MoveTo(10, 10);
        c.LineTo(14, 14);
        c.MoveTo(10, 2);
        c.LineTo(15, 2);
    }
    EXPECT_EQ(imagePixel(img, 2, 2), clRed);
    EXPECT_EQ(imagePixel(img, 5, 4), clRed);   // last column/row inside
    EXPECT_EQ(imagePixel(img, 6, 4), clWhite); // right edge left out
    EXPECT_EQ(imagePixel(img, 5, 5), clWhite); // bottom edge left out
    EXPECT_EQ(imagePixel(img, 3, 3), clBlue);
    EXPECT_EQ(imagePixel(img, 13, 13), clGreen);
    EXPECT_EQ(imagePixel(img, 14, 14), clWhite);
    EXPECT_EQ(imagePixel(img, 14, 2), clGreen);
    EXPECT_EQ(imagePixel(img, 15, 2), clWhite);
    int n = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 8; x < 20; ++x)
            n += imagePixel(img, x, y) == clGreen;
    EXPECT_EQ(n, 4 + 5);
}

TEST(Colours, FixedSystemTableAndConversions)
{
    // System colours map to a fixed table, and plain colours pass through unchanged. TColor keeps
    // red in the low byte, so 0x8396A0 becomes QColor red 0xA0. stringToColor takes a constant
    // name, $ hex or the decimal value of a constant.
    EXPECT_EQ(ColorToRGB(clBtnFace), RGB(240, 240, 240));
    EXPECT_EQ(ColorToRGB(clBtnShadow), RGB(160, 160, 160));
    EXPECT_EQ(ColorToRGB(clBtnHighlight), clWhite);
    EXPECT_EQ(ColorToRGB(0x8396A0), 0x8396A0);
    EXPECT_EQ(toQColor(0x8396A0), QColor(0xA0, 0x96, 0x83));
    TColor c = 0;
    EXPECT_TRUE(stringToColor("clBtnFace", c));
    EXPECT_EQ(c, clBtnFace);
    EXPECT_TRUE(stringToColor("$00E6B911", c));
    EXPECT_EQ(c, 0xE6B911);
    EXPECT_TRUE(stringToColor("-2147483633", c));
    EXPECT_EQ(c, clBtnFace);
    EXPECT_FALSE(stringToColor("blue-ish", c));
}

TEST(Fonts, SansFacesMeasureAsTheLayoutsNeed)
{
    // The windows were laid out for MS Sans Serif and Tahoma at 8 pt (11 pixels): texts in the
    // substitute are as wide, within 2 %, so that captions fit their controls.
    const struct {
        const char* text;
        int px;
    } widths[] = {{"Simulation data", 78}, {"Measurement time [s]", 108}};
    for (const char* face : {"MS Sans Serif", "Tahoma"}) {
        TFont f;
        f.SetName(QString::fromLatin1(face));
        f.SetSize(8);
        const QFontMetrics fm(f.toQFont());
        for (const auto& w : widths)
            EXPECT_NEAR(fm.horizontalAdvance(QString::fromLatin1(w.text)), w.px, w.px * 0.02) << face << ": " << w.text;
    }
}

TEST(Fonts, SubstitutionTable)
{
    EXPECT_EQ(substituteFontFamily("MS Sans Serif"), layoutSansFamily());
    EXPECT_EQ(substituteFontFamily("Tahoma"), layoutSansFamily());
    EXPECT_EQ(substituteFontFamily("Courier"), "DejaVu Sans Mono");
    EXPECT_EQ(substituteFontFamily("Courier New"), "DejaVu Sans Mono");
    EXPECT_EQ(wingdingsToUnicode(QString(QChar(0xE7))), QString(QChar(0x2B05)));
    EXPECT_EQ(wingdingsToUnicode("L"), QString(QChar(0x2639)));
    TFont f;
    f.SetSize(8);
    // A negative Height is the character height in pixels: 8 pt gives -11, and the Qt font gets
    // pixelSize 11.
    EXPECT_EQ(f.Height(), -11);
    EXPECT_EQ(f.Size(), 8);
    f.SetName("Tahoma");
    EXPECT_EQ(f.toQFont().family(), layoutSansFamily());
    EXPECT_EQ(f.toQFont().pixelSize(), 11);
}

// --- Two-phase window construction ------------------------------------------------------------

#include "qx_forms.h"

namespace {
// Records each construction and destruction phase in log so the tests can check their order.
struct TLogForm : TForm {
    std::vector<std::string>& log;
    TLogForm(std::vector<std::string>& l) : TForm(nullptr), log(l) { log.push_back("design"); }
    ~TLogForm() override { log.push_back("deleted"); }
    // Logs "load" before calling the base; the expected log places "create" after it, so
    // FormCreate comes from the base step.
    void AfterConstruction() override
    {
        log.push_back("load");
        TForm::AfterConstruction();
    }
    void FormCreate() override { log.push_back("create"); }
    void FormDestroy() override { log.push_back("destroy"); }
};
} // namespace

TEST(Forms, CreateThenLoadThenHandlerAndDestroyHandlerBeforeDelete)
{
    std::vector<std::string> log;
    // create constructs the form and then runs AfterConstruction, giving design, load, create in
    // that order.
    auto* f = create<TLogForm>(log);
    EXPECT_EQ(log, (std::vector<std::string>{"design", "load", "create"}));
    f->SetCaption("abc");
    EXPECT_EQ(f->windowTitle(), "abc");
    // Free runs FormDestroy while the form is whole, then the destructor.
    f->Free();
    EXPECT_EQ(log, (std::vector<std::string>{"design", "load", "create", "destroy", "deleted"}));
}

TEST(Forms, OwnedWindowRunsItsDestroyHandlerWithItsOwner)
{
    std::vector<std::string> log;
    auto* owner = new Component;
    auto* f = create<TLogForm>(log);
    // Putting f in owner's list makes owner responsible for it; deleting owner runs f's destroy
    // handler and then deletes it.
    owner->InsertComponent(f);
    delete owner;
    EXPECT_EQ(log.back(), "deleted");
    EXPECT_EQ(log[log.size() - 2], "destroy");
}
