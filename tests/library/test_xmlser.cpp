// Component list files (diagram setups) and the colour scheme.
#include "qx_forms.h"
#include "qx_stdctrls.h"
#include "vq_errors.h"
#include "vq_xmlser.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <stdexcept>

using namespace vq;

namespace {

// Returns an empty array when the file cannot be opened, so a missing file compares unequal to any
// saved content.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// ASSERT_TRUE inside a void helper ends only this helper on failure, not the calling test.
void writeAll(const QString& path, const QByteArray& b)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(b);
}

// A window with a frame; some controls belong to the frame, some to the window but sit inside
// the frame, one sits outside it.
struct Page {
    qx::TForm* form;
    qx::TFrame* frame;
    qx::TPanel* head;    // owned by the frame
    qx::TCheckBox* grid; // owned by the frame, on head
    qx::TEdit* title;    // owned by the window, on the frame
    qx::TMemo* notes;    // owned by the window, on head
    qx::TCheckBox* out;  // owned by the window, outside the frame
    // The frame's setup covers every control placed inside the frame, whichever component owns it,
    // and leaves out cb_out, as the tests below check; the caption holds ö and ß so the file's
    // encoding is exercised.
    Page()
    {
        form = new qx::TForm(nullptr);
        form->SetName("f_page");
        frame = new qx::TFrame(form, form->qwidget());
        frame->SetName("fr_dia");
        head = new qx::TPanel(frame, frame->qwidget());
        head->SetName("pn_head");
        head->SetCaption(QString::fromUtf8("Größe"));
        grid = new qx::TCheckBox(frame, head->qwidget());
        grid->SetName("cb_grid");
        title = new qx::TEdit(form, frame->qwidget());
        title->SetName("ed_title");
        title->SetText("A-scan");
        notes = new qx::TMemo(form, head->qwidget());
        notes->SetName("m_notes");
        notes->SetLines({"first", "second"});
        out = new qx::TCheckBox(form, form->qwidget());
        out->SetName("cb_out");
    }
    // Freeing the form is the only cleanup; each control has the form or the frame as owner.
    ~Page() { form->Free(); }
};

// Reads a saved file back and lists the name attribute of each element directly under the root, in
// file order.
QStringList topLevelNames(const QString& file)
{
    TXMLSerialize s;
    s.SetXMLBytes(readAll(file));
    QStringList l;
    XmlNode* root = s.XMLData().documentElement();
    for (int i = 0; i < root->childCount(); ++i)
        l << root->child(i)->attribute("name");
    return l;
}

} // namespace

TEST(XmlSer, FrameRoundTripWithControlsInsideTheFrame)
{
    QTemporaryDir dir;
    // Save_arr appends ".xml" to a name without an extension.
    const QString file = dir.filePath("diaas");
    Page p;
    Txmlser x;
    x.clear_arr();
    x.add_arr(p.frame, true);
    EXPECT_EQ(x.Save_arr(file), 0);
    ASSERT_TRUE(QFile::exists(file + ".xml"));
    // The top level lists the frame and the two window-owned controls placed inside it; the
    // frame-owned pn_head and cb_grid do not appear there.
    EXPECT_EQ(topLevelNames(file + ".xml"), (QStringList{"fr_dia", "ed_title", "m_notes"}));

    // File form: declared ISO-8859-1 with its bytes, CR LF only, no byte-order mark.
    const QByteArray bytes = readAll(file + ".xml");
    EXPECT_TRUE(bytes.startsWith("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n<classes>\r\n"));
    EXPECT_TRUE(bytes.contains("<property name=\"Caption\" type=\"String\">Gr\xF6\xDF"
                               "e</property>"));
    // 0xC3 would be the UTF-8 lead byte of ö or ß, so its absence shows the text is written as
    // Latin-1.
    EXPECT_FALSE(bytes.contains("\xC3"));
    EXPECT_EQ(bytes.count("\n"), bytes.count("\r\n"));
    EXPECT_TRUE(bytes.endsWith("</classes>\r\n"));

    // Change everything, then load the setup back.
    p.head->SetCaption("changed");
    p.grid->SetChecked(true);
    p.title->SetText("changed");
    // Moving the edit onto head keeps it inside the frame, and loading puts it back on the frame
    // itself.
    p.title->SetParent(p.head->qwidget()); // still inside the frame, so still selected
    p.notes->SetLines({"x"});
    p.frame->SetWidth(111);
    p.out->SetChecked(true);
    x.clear_arr();
    x.add_arr(p.frame, true);
    // load_arr returns 0 and restores every saved value, including the frame's width of 320 at
    // save time, while cb_out, absent from the file, keeps its change.
    EXPECT_EQ(x.load_arr(file), 0);
    EXPECT_EQ(p.head->Caption(), QString::fromUtf8("Größe"));
    EXPECT_FALSE(p.grid->Checked());
    EXPECT_EQ(p.title->Text(), "A-scan");
    EXPECT_EQ(p.title->ParentControl(), p.frame);
    EXPECT_EQ(p.notes->Lines(), (QStringList{"first", "second"}));
    EXPECT_EQ(p.frame->Width(), 320);
    EXPECT_TRUE(p.out->Checked()); // not part of the frame's setup
}

TEST(XmlSer, ListOrderComponentNamesAndMissingOrForeignFiles)
{
    QTemporaryDir dir;
    Page p;
    auto* second = new qx::TFrame(p.form, p.form->qwidget());
    second->SetName("fr_two");
    Txmlser x;
    x.clear_arr();
    x.add_arr(second, true);
    x.add_arr(p.frame, true);
    // A name that already has an extension is used as given, and the top-level order follows the
    // order of the add_arr calls.
    x.Save_arr(dir.filePath("two.diaxml"));
    const QStringList names = topLevelNames(dir.filePath("two.diaxml"));
    ASSERT_GE(names.size(), 2);
    EXPECT_EQ(names.mid(0, 2), (QStringList{"fr_two", "fr_dia"}));

    // An empty file name means the component's name, in the current folder.
    const QString cwd = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    auto* scope = new qx::TPanel(p.form, p.form->qwidget());
    scope->SetName("Scope");
    // With an empty name Save_comp writes "Scope.xml" into the current folder, which is switched
    // and then restored around the call.
    EXPECT_EQ(x.Save_comp(scope, QString(), true), 0);
    EXPECT_TRUE(QFile::exists(dir.filePath("Scope.xml")));
    QDir::setCurrent(cwd);

    x.clear_arr();
    x.add_arr(p.frame, true);
    // A missing file gives -1 from load_arr but 0 from load_comp.
    EXPECT_EQ(x.load_arr(dir.filePath("missing")), -1);
    EXPECT_EQ(x.load_comp(p.frame, dir.filePath("missing")), 0);

    // A file that lists the frame under another class name changes nothing for it.
    QByteArray doc = readAll(dir.filePath("two.diaxml"));
    // Renaming the class of the fr_dia entry makes load_comp skip it, so the width of 77 survives.
    doc.replace("classname=\"TFrame\" name=\"fr_dia\"", "classname=\"Tfr_other\" name=\"fr_dia\"");
    writeAll(dir.filePath("foreign.xml"), doc);
    p.frame->SetWidth(77);
    x.load_comp(p.frame, dir.filePath("foreign.xml"));
    EXPECT_EQ(p.frame->Width(), 77);
}

TEST(XmlSer, MalformedFilesChangeNothingAndFailedSavesKeepTheOldFile)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("diabm.xml");
    Page p;
    Txmlser x;
    x.Save_comp(p.frame, file, true);
    const QByteArray good = readAll(file);

    p.head->SetCaption("live");
    // Cutting the file to two thirds leaves unbalanced XML; load_arr throws before applying
    // anything, so the caption stays "live".
    writeAll(file, good.left(good.size() * 2 / 3));
    x.clear_arr();
    x.add_arr(p.frame, true);
    EXPECT_THROW(x.load_arr(file), EXSSerializationException);
    EXPECT_EQ(p.head->Caption(), "live");

    // Writing fails: the old file stays as it was.
    writeAll(file, good);
    // The new panel makes the next save differ from good. A folder named adir.xml cannot be
    // written as a file, so Save_comp throws EInOutError and the earlier file is left as it was.
    auto* boom = new qx::TPanel(p.frame, p.frame->qwidget());
    boom->SetName("pn_boom");
    ASSERT_TRUE(QDir().mkdir(dir.filePath("adir.xml")));
    EXPECT_THROW(x.Save_comp(p.frame, dir.filePath("adir.xml"), true), EInOutError);
    EXPECT_EQ(readAll(file), good);
    // A save over the old file replaces it whole.
    x.Save_comp(p.frame, file, true);
    EXPECT_TRUE(readAll(file).contains("pn_boom"));
    EXPECT_FALSE(QFile::exists(file + ".tmp"));
}

// ---------------------------------------------------------------------------------------------
// Colour scheme

namespace {

// A persistent object with a single colour property, used to check that the scheme reaches nested
// objects.
class TXBrush : public qx::Persistent {
    QX_CLASS(TXBrush)
public:
    qx::TColor Color = qx::clBtnFace;
};

// A component with a colour, two integers and a nested TXBrush, each registered below; Shade
// starts at 0x808080 and Width at 100, so the test can show which properties the scheme rewrites.
class TXColours : public qx::Component {
    QX_CLASS(TXColours)
public:
    using qx::Component::Component;
    qx::TColor ColorHighLight = 0x123456;
    int Shade = 0x808080;
    int Width = 100;
    TXBrush Brush;
};

// Stands for the display component that the scheme leaves alone.
class TSLScope : public qx::TPanel {
    QX_CLASS(TSLScope)
public:
    using qx::TPanel::TPanel;
};

// Each registration pairs a getter with a setter that takes a long long; colour and integer set
// the property's kind, and object exposes the brush through a pointer so it is saved and loaded as
// a nested object.
QX_CLASS_IMPL(TXBrush, qx::Persistent, [](qx::PropRegistrar<TXBrush>& r) {
    r.colour(
        "Color", [](const TXBrush& b) { return b.Color; }, [](TXBrush& b, long long v) { b.Color = qx::TColor(v); });
})
QX_CLASS_IMPL(TXColours, qx::Component, [](qx::PropRegistrar<TXColours>& r) {
    r.colour(
        "ColorHighLight", [](const TXColours& o) { return o.ColorHighLight; },
        [](TXColours& o, long long v) { o.ColorHighLight = qx::TColor(v); });
    r.integer(
        "Shade", [](const TXColours& o) { return o.Shade; }, [](TXColours& o, long long v) { o.Shade = int(v); });
    r.integer(
        "Width", [](const TXColours& o) { return o.Width; }, [](TXColours& o, long long v) { o.Width = int(v); });
    r.object("Brush", "TXBrush", [](const TXColours& o) { return const_cast<TXBrush*>(&o.Brush); });
})
QX_CLASS_IMPL(TSLScope, qx::TPanel, [](qx::PropRegistrar<TSLScope>&) {})

struct MainWindow {
    qx::TForm* form;
    qx::TPanel *face, *silver, *gray;
    TXColours* extra;
    TSLScope* scope;
    qx::TPanel* inScope;
    // Builds a form with panels in three colours, a panel whose font is clBtnFace, a TXColours,
    // and a TSLScope holding a panel, both of the latter set to clBtnFace so the test can show the
    // scheme leaves that subtree alone.
    MainWindow()
    {
        form = new qx::TForm(nullptr);
        form->SetName("f_main");
        face = panel("pn_face", qx::clBtnFace);
        face->Font().SetColor(qx::clBtnFace);
        silver = panel("pn_silver", qx::clSilver);
        gray = panel("pn_gray", qx::clGray);
        extra = new TXColours(form);
        extra->SetName("extra");
        scope = new TSLScope(form, form->qwidget());
        scope->SetName("scope");
        scope->SetColor(qx::clBtnFace);
        inScope = new qx::TPanel(scope, scope->qwidget());
        inScope->SetName("pn_inscope");
        inScope->SetColor(qx::clBtnFace);
    }
    // Creates a named, coloured panel owned by and placed on the form, so the test can add panels
    // after construction.
    qx::TPanel* panel(const char* name, qx::TColor c)
    {
        auto* p = new qx::TPanel(form, form->qwidget());
        p->SetName(name);
        p->SetColor(c);
        return p;
    }
    ~MainWindow() { form->Free(); }
};

} // namespace

TEST(XmlSer, ColourSchemeFromTheTableThenFromColorsXml)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QDir().mkdir(dir.filePath("conf")));
    const QString file = dir.filePath("conf/colors.xml");
    Txmlser x;
    {
        MainWindow w;
        w.form->SetColor(qx::clBtnFace);
        // With no colors.xml yet, colors_comp maps colours through its table and writes the file:
        // clBtnFace becomes 0xE9E9E9, clGray 0xA0A0A0, clSilver stays, and the TSLScope with its
        // child is skipped.
        EXPECT_EQ(x.colors_comp(w.form, file, true), 0);
        EXPECT_EQ(w.form->Color(), qx::TColor(0xE9E9E9));
        EXPECT_EQ(w.face->Color(), qx::TColor(0xE9E9E9));
        EXPECT_EQ(w.silver->Color(), qx::clSilver);
        EXPECT_EQ(w.gray->Color(), qx::TColor(0xA0A0A0));
        EXPECT_EQ(w.face->Font().Color(), qx::clBtnFace); // fonts are left alone
        EXPECT_EQ(w.extra->ColorHighLight, 0x123456);     // written unchanged
        EXPECT_EQ(w.extra->Shade, 0xA0A0A0);              // a table colour whatever the name
        EXPECT_EQ(w.extra->Width, 100);
        EXPECT_EQ(w.extra->Brush.Color, qx::TColor(0xE9E9E9));
        EXPECT_EQ(w.scope->Color(), qx::clBtnFace);
        EXPECT_EQ(w.inScope->Color(), qx::clBtnFace);
    }
    ASSERT_TRUE(QFile::exists(file));
    const QByteArray saved = readAll(file);
    // 1193046 is 0x123456, the ColorHighLight value written as a decimal Integer; Width is not
    // written, and the absence of "scope" also covers pn_inscope.
    EXPECT_TRUE(saved.contains("<property name=\"ColorHighLight\" type=\"Integer\">1193046</property>"));
    EXPECT_FALSE(saved.contains("Width"));
    EXPECT_FALSE(saved.contains("scope"));

    // Next start: the file's values apply and the table is not consulted.
    QByteArray edited = saved;
    const QByteArray faceEntry = "<class classname=\"TPanel\" name=\"pn_face\">";
    const int at = int(edited.indexOf(faceEntry));
    ASSERT_GE(at, 0);
    // The search starts at the pn_face entry so the first 15329769 after it is that panel's
    // colour; it becomes 255, which reads back as clRed.
    const int colour = int(edited.indexOf("15329769", at)); // $E9E9E9
    ASSERT_GT(colour, at);
    edited.replace(colour, 8, "255");
    writeAll(file, edited);
    MainWindow w2;
    auto* added = w2.panel("pn_added", qx::clBtnFace);
    // With the file present its values apply: pn_face turns red, and pn_added, absent from the
    // file, keeps clBtnFace since the table is not used.
    x.colors_comp(w2.form, file, true);
    EXPECT_EQ(w2.face->Color(), qx::clRed);
    EXPECT_EQ(w2.gray->Color(), qx::TColor(0xA0A0A0));
    EXPECT_EQ(added->Color(), qx::clBtnFace);
    EXPECT_EQ(readAll(file), edited); // reading does not write

    // The colour check itself.
    x.set_colors();
    struct Case {
        long long in;
        const char* prop;
        long long out;
        bool found;
    };
    // checkcolor maps a table colour, system or RGB, to the scheme's value and sets found; a
    // property named Width is neither found nor changed, while BkColor is found but 0x123 stays as
    // it is.
    const Case cases[] = {{qx::clBtnFace, "Color", 0xE9E9E9, true},
                          {qx::cl3DLight, "X", 0xDCDCDC, true},
                          {qx::clBtnText, "X", qx::clBtnText, true},
                          {0xA4A0A0, "X", 0xA0A0A0, true},
                          {0xF0FBFF, "X", 0xE6E6E6, true},
                          {0x123, "BkColor", 0x123, true},
                          {0x123, "Width", 0x123, false}};
    for (const Case& c : cases) {
        long long v = c.in;
        bool found = false;
        x.checkcolor(v, c.prop, found);
        EXPECT_EQ(v, c.out) << c.in;
        EXPECT_EQ(found, c.found) << c.in;
    }
}

// System colours are written as $FF000000 + index (clBtnFace -16777201); files with the older
// $80000000 + index (-2147483633) read as the same colour, and both meet the colour table.
TEST(XmlSer, SystemColoursInTheSchemeFilesEncodingAndTheOlderOne)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("face.diaxml");
    Txmlser x;
    {
        MainWindow w;
        // The face panel is saved alone, so its Color property is easy to find and replace.
        x.Save_comp(w.face, file, true);
    }
    const QByteArray saved = readAll(file);
    const QByteArray part = "<property name=\"Color\" type=\"Integer\">-16777201</property>";
    ASSERT_TRUE(saved.contains(part)) << saved.constData();
    EXPECT_FALSE(saved.contains("-2147483633"));
    // Both encodings are written in turn; loading either gives clBtnFace with the same RGB, and
    // colors_comp with a file that does not exist then maps it to 0xE9E9E9.
    for (const QByteArray& text : {QByteArray("-16777201"), QByteArray("-2147483633")}) {
        QByteArray edited = saved;
        edited.replace(part, "<property name=\"Color\" type=\"Integer\">" + text + "</property>");
        writeAll(file, edited);
        MainWindow w;
        w.face->SetColor(qx::clRed);
        x.load_comp(w.face, file);
        EXPECT_EQ(w.face->Color(), qx::clBtnFace) << text.constData();
        EXPECT_EQ(qx::ColorToRGB(w.face->Color()), qx::ColorToRGB(qx::clBtnFace)) << text.constData();
        x.colors_comp(w.form, dir.filePath("no-colors.xml"), false);
        EXPECT_EQ(w.face->Color(), qx::TColor(0xE9E9E9)) << text.constData();
    }
}

// A byte-order mark decides how a setup file is read, whatever encoding its declaration names.
TEST(XmlSer, AByteOrderMarkIsHonoured)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("diaas.xml");
    Page p;
    Txmlser x;
    x.clear_arr();
    x.add_arr(p.frame, true);
    x.Save_arr(file);
    // Reading as Latin-1 gives the exact text, which is then written three ways while its
    // declaration still names ISO-8859-1.
    const QString text = QString::fromLatin1(readAll(file)); // declared ISO-8859-1
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"no mark: the declared ISO-8859-1", text.toLatin1()},
        {"UTF-8 mark", "\xEF\xBB\xBF" + text.toUtf8()},
        {"UTF-16LE mark",
         QByteArray("\xFF\xFE") + QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2)},
    };
    for (const auto& c : cases) {
        writeAll(file, c.bytes);
        p.head->SetCaption("changed");
        // Each case resets the caption first, so a successful load must restore "Größe", which
        // needs ö and ß decoded under the mark's encoding.
        EXPECT_EQ(x.load_arr(file), 0) << c.name;
        EXPECT_EQ(p.head->Caption(), QString::fromUtf8("Größe")) << c.name;
    }
}
