// XML component serializer: document form, value texts, reader rules, hostile documents.
#include "qx_forms.h"
#include "qx_picture.h"
#include "qx_stdctrls.h"
#include "vq_errors.h"
#include "vq_format.h"
#include "vq_xmlserialize.h"

#include <QBuffer>
#include <QDate>
#include <QImage>
#include <gtest/gtest.h>
#include <cstdlib>
#include <ctime>
#include <random>

using namespace vq;

namespace {

// ---- a component with one property of every kind the serializer maps ----

class TXItem : public qx::CollectionItem {
    QX_CLASS(TXItem)
public:
    int Value = 0;
    QString Label;
};

enum TXMode { xmOff, xmSlow, xmFast };

// TXProbe holds one field for each property kind the registration below maps: floating, date,
// 64-bit and plain integers, set, enumeration, boolean, string, string list, collection, picture,
// link and event. The tests save and load it to check both the type attribute and the value text
// of each kind.
class TXProbe : public qx::Component {
    QX_CLASS(TXProbe)
public:
    using qx::Component::Component;
    double Ratio = 0, Tiny = 0, Stamp = 0;
    long long Big = 0;
    int Count = 0, Flags = 0;
    TXMode Mode = xmOff;
    bool Active = false;
    QString Title;
    QStringList Lines;
    // The collection is given a factory that makes TXItem objects, so items added in code or read
    // from a document are TXItem and their Value and Label can be checked through a static_cast.
    qx::Collection Channels{[] { return new TXItem; }};
    qx::TPicture Logo;
    qx::Component* Partner = nullptr;
    qx::TNotifyEvent OnThing;
};

// TXItem registers an integer Value and a string Label. These are what each collection item writes
// inside its own properties element.
QX_CLASS_IMPL(TXItem, qx::CollectionItem, [](qx::PropRegistrar<TXItem>& r) {
    r.integer(
        "Value", [](const TXItem& o) { return o.Value; }, [](TXItem& o, long long v) { o.Value = int(v); });
    r.string(
        "Label", [](const TXItem& o) { return o.Label; }, [](TXItem& o, const QString& s) { o.Label = s; });
})

QX_CLASS_IMPL(TXProbe, qx::Component, [](qx::PropRegistrar<TXProbe>& r) {
    r.floating(
        "Ratio", [](const TXProbe& o) { return o.Ratio; }, [](TXProbe& o, double v) { o.Ratio = v; });
    r.floating(
        "Tiny", [](const TXProbe& o) { return o.Tiny; }, [](TXProbe& o, double v) { o.Tiny = v; });
    // The extra "TDateTime" argument marks this double as a date, which is why Stamp is written
    // with type Date and an ISO text. Ratio and Tiny are written as Double.
    r.floating(
        "Stamp", [](const TXProbe& o) { return o.Stamp; }, [](TXProbe& o, double v) { o.Stamp = v; }, "TDateTime");
    r.int64(
        "Big", [](const TXProbe& o) { return o.Big; }, [](TXProbe& o, long long v) { o.Big = v; });
    // The trailing 7 is Count's declared default. RestoreDefaultValuesSparesTheProcessedNames
    // expects Count to go back to 7 when a document does not mention it.
    r.integer(
        "Count", [](const TXProbe& o) { return o.Count; }, [](TXProbe& o, long long v) { o.Count = int(v); }, 7);
    // Set and enumeration entries carry a type name, their element names and a default of 0 or
    // xmOff. Floating properties get no default argument, so reset leaves Ratio alone.
    r.set(
        "Flags", "TXFlags", {"xfA", "xfB", "xfC"}, [](const TXProbe& o) { return o.Flags; },
        [](TXProbe& o, long long v) { o.Flags = int(v); }, 0);
    r.enumeration(
        "Mode", "TXMode", {"xmOff", "xmSlow", "xmFast"}, [](const TXProbe& o) { return o.Mode; },
        [](TXProbe& o, long long v) { o.Mode = TXMode(v); }, xmOff);
    r.boolean(
        "Active", [](const TXProbe& o) { return o.Active; }, [](TXProbe& o, bool b) { o.Active = b; }, false);
    r.string(
        "Title", [](const TXProbe& o) { return o.Title; }, [](TXProbe& o, const QString& s) { o.Title = s; });
    r.stringList(
        "Lines", [](const TXProbe& o) { return o.Lines; }, [](TXProbe& o, const QStringList& l) { o.Lines = l; });
    r.collection("Channels", "TXItems", [](const TXProbe& o) { return const_cast<qx::Collection*>(&o.Channels); });
    r.object("Logo", "TPicture", [](const TXProbe& o) { return const_cast<qx::TPicture*>(&o.Logo); });
    // The link setter uses dynamic_cast, so an object that is not a Component stores a null
    // Partner.
    r.link(
        "Partner", "TComponent", [](const TXProbe& o) { return o.Partner; },
        [](TXProbe& o, qx::Persistent* p) { o.Partner = dynamic_cast<qx::Component*>(p); });
    r.event("OnThing", &TXProbe::OnThing);
})

double dateValue(int y, int mo, int d, int h, int mi, int s, int ms)
{
    // Counts whole days from 1899-12-30, the day that is value 0. For example, 2024-03-05 gives
    // 45356, because 2024-01-01 is 45292 and January plus a leap February adds 64.
    const double days = double(QDate(y, mo, d).toJulianDay() - QDate(1899, 12, 30).toJulianDay());
    // Adds the time as a fraction of the 86400000 milliseconds in a day. For 14:07:09.123,
    // 50829123 / 86400000 ≈ 0.5883, so the test date is about 45356.5883. The largest millisecond
    // count still fits in an int.
    return days + double(((h * 60 + mi) * 60 + s) * 1000 + ms) / 86400000.0;
}

// Time zone pinned for a test.
class ScopedTZ {
public:
    explicit ScopedTZ(const char* tz)
    {
        const char* old = std::getenv("TZ");
        // Records whether TZ was set at all, so the destructor can tell a zone to restore from one
        // to remove.
        had_ = old != nullptr;
        if (had_)
            old_ = old;
        // The overwrite flag of 1 replaces any existing TZ. tzset then makes the C runtime read it
        // again; without that call, local-time functions could keep using the old zone.
        setenv("TZ", tz, 1);
        tzset();
    }
    ~ScopedTZ()
    {
        if (had_)
            setenv("TZ", old_.c_str(), 1);
        else
            unsetenv("TZ");
        // Runs after either branch, so later tests see the restored zone and not a cached one.
        tzset();
    }

private:
    bool had_ = false;
    std::string old_;
};

// Children "property" of a class element by name.
XmlNode* propNode(XmlNode* cls, const QString& name)
{
    // A null class element yields null. The match on the name attribute is exact and
    // case-sensitive. The first match wins, and null is returned when nothing matches.
    XmlNode* props = cls ? cls->childElement("properties") : nullptr;
    for (int i = 0; props && i < props->childCount(); ++i)
        if (props->child(i)->attribute("name") == name)
            return props->child(i);
    return nullptr;
}

// A window with a panel holding a check box, all owned by the window.
struct SmallWindow {
    qx::TForm* form;
    qx::TPanel* panel;
    qx::TCheckBox* box;
    SmallWindow()
    {
        form = new qx::TForm(nullptr);
        form->SetName("f_test");
        panel = new qx::TPanel(form, form->qwidget());
        panel->SetName("pn_a");
        // The non-ASCII caption checks that text survives the ISO-8859-1 document declared in the
        // first line.
        panel->SetCaption(QString::fromUtf8("Größe"));
        // The check box is owned by the form but placed in the panel's widget. Owner and parent
        // differ, so the saved Parent entry must name pn_a rather than the form.
        box = new qx::TCheckBox(form, panel->qwidget());
        box->SetName("cb_grid");
        // An event handler is attached so the test can show that events are left out even when one
        // is set.
        box->OnClick = [](qx::Component*) {};
    }
    ~SmallWindow() { form->Free(); }
};

} // namespace

// ---------------------------------------------------------------------------------------------
// Document form

TEST(XmlSerialize, DocumentFormIndentationParentEntryAndSkipLists)
{
    SmallWindow w;
    TXMLSerialize s;
    // With well-formed output on, each nesting level is indented by two spaces. The exact line
    // comparisons below depend on that.
    s.XMLSettings().SetWellFormated(true);
    s.SaveComponent(w.form);
    const QStringList lines = s.XMLText();
    ASSERT_GE(lines.size(), 6);
    EXPECT_EQ(lines[0], R"(<?xml version="1.0" encoding="ISO-8859-1"?>)");
    EXPECT_EQ(lines[1], "<classes>");
    EXPECT_EQ(lines[2], R"(  <class classname="TForm" name="f_test">)");
    EXPECT_EQ(lines[3], "    <properties>");
    EXPECT_TRUE(lines.contains(R"(      <property name="Visible" type="Enumeration">False</property>)"));
    EXPECT_TRUE(lines.contains("    <components>"));
    EXPECT_EQ(lines.last(), "</classes>");

    // The root's first child is the form's class element, and its components element holds the
    // panel and then the check box.
    XmlNode* comps = s.XMLData().documentElement()->child(0)->childElement("components");
    ASSERT_NE(comps, nullptr);
    ASSERT_EQ(comps->childCount(), 2);
    XmlNode* box = comps->child(1);
    EXPECT_EQ(box->attribute("classname"), "TCheckBox");
    // The parent entry comes first; no other property mentions "parent", no event is written.
    XmlNode* first = box->childElement("properties")->child(0);
    EXPECT_EQ(first->attribute("name"), "Parent");
    EXPECT_EQ(first->attribute("type"), "Special");
    EXPECT_EQ(first->attribute("class"), "TWinControl");
    EXPECT_EQ(first->text(), "pn_a");
    QStringList names;
    XmlNode* props = box->childElement("properties");
    // Starts at 1 because child 0 is the Parent entry already checked. The order test applies only
    // to the remaining properties.
    for (int i = 1; i < props->childCount(); ++i)
        names << props->child(i)->attribute("name");
    for (const char* skipped : {"ParentFont", "ParentColor", "OnClick", "TabOrder", "TabStop", "Hint", "ShowHint",
                                "Align", "Alignment", "Anchors", "Font", "Margins"})
        EXPECT_FALSE(names.contains(skipped)) << skipped;
    // Sorted by upper-cased name.
    QStringList sorted = names;
    // The sort is stable and keyed on upper-case names, so comparing the result with the original
    // order shows whether the writer already emitted them in that order.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const QString& a, const QString& b) { return a.toUpper() < b.toUpper(); });
    EXPECT_EQ(names, sorted);
    EXPECT_EQ(propNode(box, "Checked")->attribute("type"), "Enumeration");
    EXPECT_EQ(propNode(box, "Color")->attribute("type"), "Integer");
    EXPECT_EQ(propNode(box, "Caption")->attribute("type"), "String");
    EXPECT_EQ(propNode(comps->child(0), "Caption")->text(), QString::fromUtf8("Größe"));

    // saveall writes the skip list's names too, never events.
    TXMLSerialize all;
    // saveall widens what is written to include the names normally skipped. Events are still left
    // out.
    all.saveall = true;
    XmlNode* n = all.SaveComponent(w.box);
    EXPECT_NE(propNode(n, "TabOrder"), nullptr);
    EXPECT_NE(propNode(n, "ParentFont"), nullptr);
    EXPECT_EQ(propNode(n, "OnClick"), nullptr);
}

TEST(XmlSerialize, SavingTwiceKeepsOneEntryPlacedLastAndUnnamedComponentsAreLeftOut)
{
    SmallWindow w;
    // This panel never gets a name. Saving the form must leave it out, so the form still lists two
    // components.
    auto* unnamed = new qx::TPanel(w.form, w.form->qwidget());
    (void)unnamed;
    TXMLSerialize s;
    // Saving pn_a a second time, after cb_grid, replaces its earlier entry and moves it to the
    // end. That gives the order cb_grid, pn_a with the new caption.
    s.SaveComponent(w.panel);
    s.SaveComponent(w.box);
    w.panel->SetCaption("second");
    s.SaveComponent(w.panel);
    XmlNode* root = s.XMLData().documentElement();
    ASSERT_EQ(root->childCount(), 2);
    EXPECT_EQ(root->child(0)->attribute("name"), "cb_grid");
    EXPECT_EQ(root->child(1)->attribute("name"), "pn_a");
    EXPECT_EQ(propNode(root->child(1), "Caption")->text(), "second");

    TXMLSerialize f;
    XmlNode* form = f.SaveComponent(w.form);
    EXPECT_EQ(form->childElement("components")->childCount(), 2); // the unnamed panel is not written
    // Reset empties the parent node first; an object without entry name writes nothing.
    TXMLSerialize r;
    r.SaveComponent(w.panel);
    // The fourth argument resets the parent node first, which drops the pn_a entry saved just
    // before. Only cb_grid remains.
    r.SaveComponent(w.box, {}, nullptr, true);
    EXPECT_EQ(r.XMLData().documentElement()->childCount(), 1);
    qx::TFont font;
    // A font created on its own has no name to use as an entry, so SaveObject returns null and
    // adds nothing.
    EXPECT_EQ(r.SaveObject(&font), nullptr);
}

// ---------------------------------------------------------------------------------------------
// Value texts

TEST(XmlSerialize, EveryPropertyKindIsWrittenAndReadBackUnderCommaLocale)
{
    // A comma is pinned as the decimal separator so the test proves that doubles are still written
    // and read with a point.
    vq::ScopedDecimalSeparator comma(',');
    // Under POSIX TZ rules "CET-1" means one hour east of UTC, so written dates carry +01:00.
    ScopedTZ tz("CET-1");
    qx::Component owner;
    auto* other = new qx::Component(&owner);
    other->SetName("buddy");
    auto* p = new TXProbe(&owner);
    p->SetName("probe");
    p->Ratio = 2.5;
    p->Tiny = 1e-10;
    p->Stamp = dateValue(2024, 3, 5, 14, 7, 9, 123);
    // 2^40 = 1099511627776 does not fit in 32 bits. It checks that Int64 values are written in
    // full.
    p->Big = 1LL << 40;
    p->Count = -12;
    p->Flags = 5;
    p->Mode = xmFast;
    p->Active = true;
    // The title mixes <, &, quotes and CR LF so that escaping and line breaks are checked on the
    // way out and back in.
    p->Title = QString::fromUtf8("a<b & \"c\"\r\nZeile 2");
    p->Lines = {"one", "two"};
    p->Channels.Add();
    p->Channels.Add();
    static_cast<TXItem*>(p->Channels.Items(1))->Value = 42;
    static_cast<TXItem*>(p->Channels.Items(1))->Label = "ch2";
    QImage img(3, 2, QImage::Format_RGB32);
    img.fill(qRgb(10, 20, 30));
    p->Logo.SetBitmap(img);
    p->Partner = other;

    TXMLSerialize s;
    // With these bits set, string lists, collections and bitmaps are written as Object entries
    // with customdata. Without them those properties would not be checked here.
    s.SpecialClasses = xsBit(scTStrings) | xsBit(scTCollection) | xsBit(scTBitmap);
    // Links are only written with this option. It makes Partner appear as an ObjectLink holding
    // the target's name.
    s.StorageOptions |= xsBit(soIncludeObjectLinks);
    XmlNode* n = s.SaveComponent(p);
    struct Expect {
        const char* name;
        const char* type;
        const char* text;
    };
    const Expect table[] = {{"Ratio", "Double", "2.5"},
                            {"Tiny", "Double", "1E-10"},
                            {"Stamp", "Date", "2024-03-05T14:07:09.123+01:00"},
                            {"Big", "Int64", "1099511627776"},
                            {"Count", "Integer", "-12"},
                            {"Flags", "Integer", "5"},
                            {"Mode", "Enumeration", "xmFast"},
                            {"Active", "Enumeration", "True"},
                            {"Partner", "ObjectLink", "buddy"},
                            {"Name", "String", "probe"}};
    for (const Expect& e : table) {
        XmlNode* pn = propNode(n, e.name);
        ASSERT_NE(pn, nullptr) << e.name;
        EXPECT_EQ(pn->attribute("type"), e.type) << e.name;
        EXPECT_EQ(pn->text(), e.text) << e.name;
    }
    EXPECT_EQ(propNode(n, "OnThing"), nullptr);
    XmlNode* lines = propNode(n, "Lines");
    EXPECT_EQ(lines->attribute("type"), "Object");
    EXPECT_EQ(lines->attribute("class"), "TStringList");
    // String lists are stored as one text with CR LF after every line, including the last.
    EXPECT_EQ(lines->child(0)->childElement("customdata")->child(0)->text(), "one\r\ntwo\r\n");
    XmlNode* chans = propNode(n, "Channels")->child(0)->childElement("customdata");
    ASSERT_EQ(chans->childCount(), 2);
    // Collection items are named Item_ followed by their index, so the second one is Item_1.
    EXPECT_EQ(chans->child(1)->attribute("name"), "Item_1");
    // The bitmap's encoded bytes go into a CDATA node rather than plain text.
    EXPECT_EQ(propNode(n, "Logo")->child(0)->childElement("customdata")->child(0)->type(), XmlNode::CData);

    // Through the text (as a file would be) onto a fresh probe.
    const QStringList text = s.XMLText();
    qx::Component owner2;
    auto* other2 = new qx::Component(&owner2);
    other2->SetName("buddy");
    auto* q = new TXProbe(&owner2);
    q->SetName("probe");
    // Two items are added beforehand because loading only fills items the live collection already
    // has.
    q->Channels.Add();
    q->Channels.Add();
    // Partner is set to q itself so the load has a link to re-point. If it were null, the link
    // would be left as it was.
    q->Partner = q; // a link is only re-pointed when one is held
    TXMLSerialize r;
    r.SpecialClasses = s.SpecialClasses;
    r.SetXMLText(text);
    ASSERT_NE(r.LoadComponent(q), nullptr);
    EXPECT_EQ(q->Ratio, 2.5);
    EXPECT_EQ(q->Tiny, 1e-10);
    // Near rather than equal, because the date passes through a text with millisecond precision
    // and an offset.
    EXPECT_NEAR(q->Stamp, p->Stamp, 1e-9);
    EXPECT_EQ(q->Big, 1LL << 40);
    EXPECT_EQ(q->Count, -12);
    EXPECT_EQ(q->Flags, 5);
    EXPECT_EQ(q->Mode, xmFast);
    EXPECT_TRUE(q->Active);
    EXPECT_EQ(q->Title, p->Title);
    EXPECT_EQ(q->Lines, p->Lines);
    EXPECT_EQ(static_cast<TXItem*>(q->Channels.Items(1))->Value, 42);
    EXPECT_EQ(static_cast<TXItem*>(q->Channels.Items(1))->Label, "ch2");
    EXPECT_EQ(q->Logo.Bitmap().size(), QSize(3, 2));
    EXPECT_EQ(q->Logo.Bitmap().pixel(2, 1), qRgb(10, 20, 30));
    EXPECT_EQ(q->Partner, other2);
}

TEST(XmlSerialize, DateTimeTexts)
{
    const double v = dateValue(2024, 3, 5, 14, 7, 9, 123);
    {
        ScopedTZ tz("CET-1");
        // The bias is UTC minus local time in minutes, so one hour east gives -60.
        EXPECT_EQ(GetTimeZoneBias(), -60);
        EXPECT_EQ(DateTimeToXMLTime(v), "2024-03-05T14:07:09.123+01:00");
        // With false, the same clock time is written with Z and no offset. The value is not
        // shifted.
        EXPECT_EQ(DateTimeToXMLTime(v, false), "2024-03-05T14:07:09.123Z");
        EXPECT_NEAR(XMLTimeToDateTime("2024-03-05T14:07:09.123+01:00"), v, 1e-9);
        // By default an offset text is read as local time. With true the result is UTC, one hour
        // earlier than v in this zone.
        EXPECT_NEAR(XMLTimeToDateTime("2024-03-05T14:07:09.123+01:00", true), v - 1.0 / 24, 1e-9);
    }
    {
        ScopedTZ tz("EST5");
        EXPECT_EQ(DateTimeToXMLTime(v), "2024-03-05T14:07:09.123-05:00");
    }
    ScopedTZ tz("UTC0");
    EXPECT_EQ(DateTimeToXMLTime(v), "2024-03-05T14:07:09.123Z");
    // In a UTC zone the +01:00 text is converted to local time, giving one hour less than v. The Z
    // text gives v unchanged.
    EXPECT_NEAR(XMLTimeToDateTime("2024-03-05T14:07:09.123+01:00"), v - 1.0 / 24, 1e-9);
    EXPECT_NEAR(XMLTimeToDateTime("2024-03-05T14:07:09.123Z"), v, 1e-9);
    EXPECT_NEAR(XMLTimeToDateTime("2024-03-05"), dateValue(2024, 3, 5, 0, 0, 0, 0), 1e-12);
    // Without milliseconds no offset is read.
    EXPECT_NEAR(XMLTimeToDateTime("2024-03-05T14:07:09+05:00"), dateValue(2024, 3, 5, 14, 7, 9, 0), 1e-9);
    EXPECT_NEAR(XMLTimeToDateTime("-12024-03-05T00:00:00"), dateValue(2024, 3, 5, 0, 0, 0, 0), 1e-12);

    struct Bad {
        const char* text;
        const char* message;
    };
    // The messages are the German texts the library raises. They are compared word for word, so
    // changing a message breaks this table.
    const Bad bad[] = {{"2024-xx-05T10:00:00", "'2024-xx-05' ist kein gültiges Datum"},
                       {"abcdefghijTzz:00", "'abcdefghij zz:00' ist keine gültige Datums- und Uhrzeitangabe"},
                       {"2024-03-05T10:00", "'10:00' ist keine gültige Uhrzeit"},
                       {"2024-03-05T10:00:00.x", "'10:00:00.x' ist keine gültige Uhrzeit"}};
    for (const Bad& b : bad) {
        try {
            XMLTimeToDateTime(QString::fromUtf8(b.text));
            ADD_FAILURE() << b.text;
        } catch (const EXSDateTimeException& e) {
            EXPECT_EQ(e.text(), QString::fromUtf8(b.message));
        }
    }
    // Texts that are well formed but out of range raise EConvertError rather than
    // EXSDateTimeException: month 13, hour 24, and four fraction digits.
    for (const char* outOfRange : {"2024-13-05", "2024-03-05T24:00:00", "2024-03-05T10:00:00.1000"})
        EXPECT_THROW(XMLTimeToDateTime(outOfRange), EConvertError) << outOfRange;
}

TEST(XmlSerialize, FloatTextsAndBase64)
{
    // Both separators give the same results, so float texts never follow the locale.
    for (QChar sep : {QChar('.'), QChar(',')}) {
        vq::ScopedDecimalSeparator pin(sep);
        EXPECT_EQ(SoapFloatToStr(2.5), "2.5");
        EXPECT_EQ(SoapFloatToStr(1e-10), "1E-10");
        // 0.1 + 0.2 comes out as "0.3", so the writer rounds to fewer significant digits than an
        // exact round trip of that double would need.
        EXPECT_EQ(SoapFloatToStr(0.1 + 0.2), "0.3");
        EXPECT_EQ(SoapFloatToStr(-1234567.125), "-1234567.125");
        EXPECT_EQ(SoapStrToFloat("2.5"), 2.5);
        EXPECT_THROW(SoapStrToFloat("nan"), EConvertError);
    }
    struct B64 {
        QByteArray in;
        QString out;
    };
    // The table covers one, two and no padding characters, plus empty input giving empty text.
    const B64 table[] = {{"abc", "YWJj"}, {"ab", "YWI="}, {"a", "YQ=="}, {"", ""}};
    for (const B64& c : table) {
        EXPECT_EQ(EncodeString(c.in), c.out);
        EXPECT_EQ(DecodeString(c.out), c.in);
    }
    // 57 bytes encode to exactly 76 characters, one full line. The line is closed by CR LF, giving
    // 78 in all.
    const QByteArray b57(57, 'x');
    const QString e57 = EncodeString(b57);
    EXPECT_EQ(e57.size(), 78);
    EXPECT_TRUE(e57.endsWith("\r\n"));
    // With 58 bytes the break follows the first 76 characters. The last four characters have no CR
    // LF after them.
    const QString e58 = EncodeString(QByteArray(58, 'x'));
    EXPECT_EQ(e58.indexOf("\r\n"), 76);
    EXPECT_FALSE(e58.endsWith("\r\n"));
    // 55 bytes give 18 full packets and one padded one, 19 × 4 = 76 characters. The line is full,
    // so CR LF follows the padding.
    EXPECT_TRUE(EncodeString(QByteArray(55, 'x')).endsWith("==\r\n")); // the padded packet counts
    // Decoding skips CR, LF, spaces and other characters outside the Base64 alphabet, such as '*'.
    EXPECT_EQ(DecodeString("YW\r\n J*j"), QByteArray("abc"));
    QByteArray all;
    for (int i = 0; i < 1000; ++i)
        all.append(char(i * 37));
    EXPECT_EQ(DecodeString(EncodeString(all)), all);

    EXPECT_EQ(StringToVarType("string"), 256);
    EXPECT_EQ(StringToVarType("nonsense"), 0);
    EXPECT_EQ(StringToVarType(""), 14);
    EXPECT_EQ(VarTypeToString(16384), "ByRef");
    EXPECT_EQ(VarTypeToString(99999), "");
}

// ---------------------------------------------------------------------------------------------
// Reader

namespace {
// Builds a minimal document with one class entry whose properties element holds the given text.
// Class and name default to a panel called pn_a.
QStringList panelDoc(const QString& props, const QString& cls = "TPanel", const QString& name = "pn_a")
{
    return {R"(<?xml version="1.0" encoding="ISO-8859-1"?>)",
            "<classes>",
            QString(R"(<class classname="%1" name="%2"><properties>)").arg(cls, name),
            props,
            "</properties></class>",
            "</classes>"};
}
} // namespace

TEST(XmlSerialize, EntrySearchByExactNameThenClassAndNameWithoutCase)
{
    SmallWindow w;
    TXMLSerialize s;
    s.SetXMLText({"<classes><class classname=\"tform\" name=\"f_test\"><components>",
                  R"(<class classname="TPANEL" name="PN_A"><properties>)",
                  R"(<property name="Caption" type="String">found</property></properties></class>)",
                  "</components></class></classes>"});
    // The document-wide search wants the name exactly: "PN_A" is not "pn_a".
    EXPECT_EQ(s.LoadComponent(w.panel), nullptr);
    EXPECT_NE(w.panel->Caption(), "found");
    // Loading the window walks its components: class and name match without regard to case.
    EXPECT_NE(s.LoadComponent(w.form), nullptr);
    EXPECT_EQ(w.panel->Caption(), "found");

    // Another class under the same name is passed over.
    w.panel->SetCaption("kept");
    // The entry names pn_a but with class TEdit, so the search must skip it and leave the caption
    // as it was.
    s.SetXMLText(panelDoc(R"(<property name="Caption" type="String">other</property>)", "TEdit"));
    EXPECT_EQ(s.LoadComponent(w.panel), nullptr);
    EXPECT_EQ(w.panel->Caption(), "kept");
}

TEST(XmlSerialize, BadValuesChangeOnlyThemselves)
{
    SmallWindow w;
    w.panel->SetBounds(1, 2, 30, 40);
    TXMLSerialize s;
    // With this option each bad value is skipped on its own and the rest still load. Visible,
    // Width, Height, Left and Top all fail here, while BevelOuter and Caption apply.
    s.StorageOptions = xsBit(soIgnoreSetPropertyError);
    s.SetXMLText(panelDoc(R"(<property name="Visible" type="Enumeration">Maybe</property>
        <property name="Width" type="Double">abc</property>
        <property name="Height" type="Integer">99999999999</property>
        <property name="Left" type="String">x1</property>
        <property name="BevelOuter" type="Enumeration">bvLowered</property>
        <property name="Top" type="Integer">   </property>
        <property name="Nonexistent" type="Integer">5</property>
        <property name="Name" type="String">renamed</property>
        <property name="Caption" type="String">new</property>)"));
    ASSERT_NE(s.LoadComponent(w.panel), nullptr);
    EXPECT_TRUE(w.panel->Visible());
    EXPECT_EQ(w.panel->BoundsRect(), qx::Bounds(1, 2, 30, 40));
    EXPECT_EQ(w.panel->BevelOuter(), qx::bvLowered);
    // The Name entry in the document does not rename the component.
    EXPECT_EQ(w.panel->Name(), "pn_a");
    EXPECT_EQ(w.panel->Caption(), "new");

    // Without the ignore option the error hook decides; unhandled, loading ends.
    s.StorageOptions = 0;
    s.SetXMLText(panelDoc(R"(<property name="Width" type="Integer">x</property>
        <property name="Caption" type="String">after</property>)"));
    // The bad Width comes before Caption. The exception stops loading there, which is why Caption
    // stays "new".
    try {
        s.LoadComponent(w.panel);
        ADD_FAILURE();
    } catch (const EXSSetPropertyException& e) {
        EXPECT_EQ(e.text(), "XML Serializer. Cannot set property value");
    }
    EXPECT_EQ(w.panel->Caption(), "new");
    QStringList errors;
    // The hook receives the property name. Setting handled to true lets loading go on, so Caption
    // reaches "after".
    s.OnSetPropertyError = [&](TXMLSerialize*, const QString& prop, XmlNode*, const QString&, bool& handled) {
        errors << prop;
        handled = true;
    };
    s.LoadComponent(w.panel);
    EXPECT_EQ(errors, QStringList{"Width"});
    EXPECT_EQ(w.panel->Caption(), "after");
}

TEST(XmlSerialize, ParentEntryStaysAmongTheOwnersComponents)
{
    SmallWindow w;
    SmallWindow other;
    other.form->SetName("f_other");
    auto* pn_b = new qx::TPanel(w.form, w.form->qwidget());
    pn_b->SetName("pn_b");
    TXMLSerialize s;
    const QString entry = R"(<class classname="TCheckBox" name="cb_grid"><properties>
        <property name="Parent" type="Special" class="TWinControl">%1</property></properties></class>)";
    struct Case {
        QString parent;
        qx::Control* expected;
    };
    // The order of cases matters because each load starts from where the box was left. The three
    // ignored cases come first, while the box is still in pn_a, and pn_b then pn_a move it away
    // and back.
    const Case cases[] = {{"f_other.pn_a", w.panel}, // dotted: another window, ignored
                          {"missing", w.panel},
                          {"cb_grid", w.panel}, // itself
                          {"pn_b", pn_b},
                          {"pn_a", w.panel}};
    for (const Case& c : cases) {
        s.SetXMLText({"<classes>" + entry.arg(c.parent) + "</classes>"});
        s.LoadComponent(w.box);
        EXPECT_EQ(w.box->ParentControl(), c.expected) << c.parent.toStdString();
    }
    // A control never goes into its own child.
    s.SetXMLText({R"(<classes><class classname="TPanel" name="pn_a"><properties>
        <property name="Parent" type="Special" class="TWinControl">cb_grid</property></properties></class></classes>)"});
    // cb_grid sits inside pn_a, so taking it as pn_a's parent would make a cycle. The entry is
    // ignored and pn_a stays in the form's widget.
    s.LoadComponent(w.panel);
    EXPECT_EQ(w.panel->ParentWidget(), w.form->qwidget());
}

TEST(XmlSerialize, RestoreDefaultValuesSparesTheProcessedNames)
{
    qx::Component owner;
    auto* p = new TXProbe(&owner);
    p->SetName("probe");
    p->Count = 99;
    p->Mode = xmSlow;
    p->Active = true;
    p->Flags = 3;
    p->Ratio = 4.5;
    // The document gives "mode" in lower case and it still sets Mode, so property names match
    // without regard to case. Every property it does not mention and that has a default is reset.
    TXMLSerialize s; // default options include soResetDefaultValues
    s.SetXMLText({R"(<classes><class classname="TXProbe" name="probe"><properties>
        <property name="mode" type="Enumeration">xmFast</property></properties></class></classes>)"});
    s.LoadComponent(p);
    EXPECT_EQ(p->Mode, xmFast);
    EXPECT_EQ(p->Count, 7); // its declared default
    EXPECT_FALSE(p->Active);
    EXPECT_EQ(p->Flags, 0);
    EXPECT_EQ(p->Ratio, 4.5); // floats have no default
}

TEST(XmlSerialize, SpecialClassesLoadOnlyWhatTheLiveObjectHas)
{
    qx::Component owner;
    auto* p = new TXProbe(&owner);
    p->SetName("probe");
    // The live collection has one item, so of the document's Item_0 and Item_1 only Item_0's value
    // 5 is applied and the count stays 1.
    p->Channels.Add();
    p->Lines = {"keep"};
    TXMLSerialize s;
    s.SpecialClasses = xsBit(scTStrings) | xsBit(scTCollection) | xsBit(scTBitmap);
    // Options are cleared so no reset to defaults happens. Lines keeps "keep" only because its
    // customdata holds a property element rather than text.
    s.StorageOptions = 0;
    s.SetXMLText({R"(<classes><class classname="TXProbe" name="probe"><properties>
        <property name="Channels" type="Object" class="TXItems"><class classname="Collection" name="Channels">
          <customdata>
            <class classname="TXItem" name="Item_0"><properties><property name="Value" type="Integer">5</property></properties></class>
            <class classname="TXItem" name="Item_1"><properties><property name="Value" type="Integer">6</property></properties></class>
          </customdata></class></property>
        <property name="Lines" type="Object" class="TStringList"><class classname="TStringList" name="Lines">
          <customdata><property name="Other" type="String">x</property></customdata></class></property>
        </properties></class></classes>)"});
    s.LoadComponent(p);
    ASSERT_EQ(p->Channels.Count(), 1);
    EXPECT_EQ(static_cast<TXItem*>(p->Channels.Items(0))->Value, 5);
    EXPECT_EQ(p->Lines, QStringList{"keep"});
}

// ---------------------------------------------------------------------------------------------
// Hostile and broken documents

namespace {

struct ProbeState {
    QString title;
    int count;
    TXMode mode;
    QStringList lines;
    QSize logo;
    // The defaulted == compares every field in order. The logo counts only by its size.
    bool operator==(const ProbeState&) const = default;
};

ProbeState stateOf(const TXProbe& p) { return {p.Title, p.Count, p.Mode, p.Lines, p.Logo.Bitmap().size()}; }

} // namespace

TEST(XmlSerialize, TruncatedAndCorruptedDocumentsNeverCrashAndMalformedOnesChangeNothing)
{
    qx::Component owner;
    auto* p = new TXProbe(&owner);
    p->SetName("probe");
    p->Title = QString::fromUtf8("Größe");
    p->Count = 3;
    p->Mode = xmSlow;
    p->Lines = {"a", "b"};
    p->Channels.Add();
    QImage img(4, 4, QImage::Format_RGB32);
    img.fill(Qt::red);
    p->Logo.SetBitmap(img);
    TXMLSerialize w;
    w.SpecialClasses = xsBit(scTStrings) | xsBit(scTCollection) | xsBit(scTBitmap);
    w.XMLSettings().SetWellFormated(true);
    w.SaveComponent(p);
    // Joins the lines with CR LF and a final CR LF, then stores them as Latin-1 bytes to match the
    // declared encoding. This is the byte form the truncations and flips start from.
    const QByteArray good = (w.XMLText().join("\r\n") + "\r\n").toLatin1();

    // Each call makes a fresh probe with one channel and takes its state. If parsing throws, the
    // probe must be unchanged. Otherwise it loads, and any exception is tolerated. The result says
    // whether the bytes were rejected.
    auto feed = [&](const QByteArray& doc) {
        auto* q = new TXProbe(&owner);
        q->SetName("probe");
        q->Channels.Add();
        const ProbeState before = stateOf(*q);
        TXMLSerialize r;
        r.SpecialClasses = w.SpecialClasses;
        r.StorageOptions |= xsBit(soIgnoreSetPropertyError);
        bool malformed = false;
        try {
            r.SetXMLBytes(doc);
        } catch (const EXSSerializationException&) {
            malformed = true;
        }
        if (malformed)
            EXPECT_TRUE(stateOf(*q) == before);
        else
            try {
                r.LoadComponent(q);
            } catch (const std::exception&) {
                // a damaged bitmap ends the loading with an error
            }
        q->Free();
        return malformed;
    };

    EXPECT_FALSE(feed(good));
    int malformed = 0;
    // Cuts at every seventh byte from 0, so the empty document and most partial ones are fed.
    for (int cut = 0; cut < good.size(); cut += 7)
        malformed += feed(good.left(cut));
    // Nearly every prefix must be rejected. The slack of three allows for cuts that still hold the
    // whole root element.
    EXPECT_GT(malformed, good.size() / 7 - 3);
    // The fixed seed makes the corrupted documents the same on every run.
    std::mt19937 rng(12345);
    for (int round = 0; round < 300; ++round) {
        QByteArray d = good;
        // Between one and four random bytes are overwritten. Only the absence of a crash, and an
        // unchanged probe for rejected bytes, is checked.
        const int flips = 1 + int(rng() % 4);
        for (int k = 0; k < flips; ++k)
            d[int(rng() % d.size())] = char(rng() % 256);
        feed(d);
    }
}

TEST(XmlSerialize, EntitiesNestingAndHugeBitmapsAreBounded)
{
    qx::Component owner;
    auto* p = new TXProbe(&owner);
    p->SetName("probe");
    p->Title = "orig";
    TXMLSerialize r;
    r.SpecialClasses = xsBit(scTBitmap);

    // Entity expansion bomb.
    QByteArray bomb = "<?xml version=\"1.0\"?><!DOCTYPE classes [<!ENTITY a \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\">";
    char prev = 'a';
    // Entity a is 33 characters. Each of the nine levels b to j refers to the one before ten
    // times, so &j; would expand to 33 × 10^9 characters.
    for (char c = 'b'; c <= 'j'; ++c, ++prev)
        bomb += QByteArray("<!ENTITY ") + c + " \"" + QByteArray("&") + prev + ";" + "&" + prev + ";&" + prev + ";&" +
                prev + ";&" + prev + ";&" + prev + ";&" + prev + ";&" + prev + ";&" + prev + ";&" + prev + ";\">";
    bomb += "]><classes><class classname=\"TXProbe\" name=\"probe\"><properties><property name=\"Title\" "
            "type=\"String\">&j;</property></properties></class></classes>";
    EXPECT_THROW(r.SetXMLBytes(bomb), EXSSerializationException);

    // External entities are not fetched.
    const QByteArray ext = "<?xml version=\"1.0\"?><!DOCTYPE classes [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
                           "<classes><class classname=\"TXProbe\" name=\"probe\"><properties><property "
                           "name=\"Title\" type=\"String\">&x;</property></properties></class></classes>";
    // Parsing may reject the document or load it. Either way the title must not take in text from
    // the local file the entity names.
    try {
        r.SetXMLBytes(ext);
        r.LoadComponent(p);
    } catch (const EXSSerializationException&) {
    }
    EXPECT_FALSE(p->Title.contains("root:"));

    // Deep nesting.
    QByteArray deep = "<classes>";
    for (int i = 0; i < 5000; ++i)
        deep += "<class>";
    EXPECT_THROW(r.SetXMLBytes(deep), EXSSerializationException);

    // A bitmap header that claims 100000 x 100000 pixels.
    QByteArray bmp(54, '\0');
    bmp[0] = 'B';
    bmp[1] = 'M';
    // Writes v low byte first into four bytes starting at position at. For example, 54 gives the
    // bytes 54, 0, 0, 0.
    auto put32 = [&](int at, quint32 v) {
        for (int k = 0; k < 4; ++k)
            bmp[at + k] = char((v >> (8 * k)) & 0xFF);
    };
    put32(2, 54);
    put32(10, 54);
    put32(14, 40);
    put32(18, 100000);
    put32(22, 100000);
    bmp[26] = 1;
    bmp[28] = 24;
    const QByteArray huge = "<classes><class classname=\"TXProbe\" name=\"probe\"><properties><property name=\"Logo\" "
                            "type=\"Object\" class=\"TPicture\"><class classname=\"TPicture\" name=\"Logo\">"
                            "<customdata><![CDATA[" +
                            EncodeString(bmp).toLatin1() +
                            "]]></customdata></class></property></properties></class></classes>";
    // The document itself parses. The error comes only when the bitmap data is read during
    // loading, and the logo must be left empty.
    r.SetXMLBytes(huge);
    EXPECT_THROW(r.LoadComponent(p), EXSSerializationException);
    EXPECT_TRUE(p->Logo.Empty());

    // An unsupported encoding is an error, not a guess.
    EXPECT_THROW(r.SetXMLBytes("<?xml version=\"1.0\" encoding=\"X-NONE\"?><classes/>"), EXSSerializationException);
    // A failed parse keeps the previous document.
    r.SetXMLText({"<classes><class classname=\"TXProbe\" name=\"probe\"/></classes>"});
    // The failed parse must not replace the document set just before, which still holds one class
    // entry.
    EXPECT_THROW(r.SetXMLText({"<classes><class"}), EXSSerializationException);
    EXPECT_EQ(r.XMLData().documentElement()->childCount(), 1);
}

TEST(XmlSerialize, Base64StreamsRunAcrossBlocks)
{
    QByteArray bytes;
    // 1600 bytes run past three blocks of 510, and the seek leaves 1500 to encode. 510 bytes is
    // 680 characters, not a multiple of 76, so block ends fall inside lines.
    for (int i = 0; i < 1600; ++i) // more than three blocks of 510 bytes
        bytes.append(char((i * 131) ^ (i >> 3)));
    QBuffer in(&bytes);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    ASSERT_TRUE(in.seek(100)); // from the current position on
    QByteArray text;
    QBuffer out(&text);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    ASSERT_TRUE(EncodeStream(in, out));
    EXPECT_EQ(QString::fromLatin1(text), EncodeString(bytes.mid(100)));
    // every line 76 characters, also where a block of 510 bytes ends inside a line
    const QList<QByteArray> lines = text.split('\n');
    ASSERT_GT(lines.size(), 20);
    // Splitting on LF leaves CR at the end of each full line. So every line but the last must be
    // exactly 76 characters plus that CR.
    for (qsizetype i = 0; i + 1 < lines.size(); ++i)
        EXPECT_EQ(lines[i], lines[i].left(76) + "\r") << "line " << i;
    EXPECT_LE(lines.back().size(), 76);

    // decoding skips what is not Base64, also where a packet straddles two blocks
    QByteArray noisy = "*";
    for (char c : text) {
        noisy.append(c);
        if (c == 'A')
            noisy.append(" ~");
    }
    QBuffer tin(&noisy);
    ASSERT_TRUE(tin.open(QIODevice::ReadOnly));
    QByteArray back;
    QBuffer bout(&back);
    ASSERT_TRUE(bout.open(QIODevice::WriteOnly));
    ASSERT_TRUE(DecodeStream(tin, bout));
    EXPECT_EQ(back, bytes.mid(100));

    // streams that cannot be read or written
    QBuffer closed;
    QBuffer readOnly(&back);
    ASSERT_TRUE(readOnly.open(QIODevice::ReadOnly));
    EXPECT_FALSE(EncodeStream(closed, out));
    EXPECT_FALSE(EncodeStream(in, readOnly));
    EXPECT_FALSE(DecodeStream(closed, out));
    EXPECT_FALSE(DecodeStream(tin, readOnly));
}
