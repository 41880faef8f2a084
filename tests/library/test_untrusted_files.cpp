// Files the program reads at start-up that are not what they should be: a FIFO in place of a
// file (opening it would wait for a writer for ever), settings in UTF-16 or in no text encoding
// at all, window geometry that no screen can show.
#include "file_test_util.h"
#include "k_zoombar.h"
#include "qx_dialogs.h"
#include "qx_forms.h"
#include "qx_stdctrls.h"
#include "vq_errors.h"
#include "vq_file.h"
#include "vq_inifile.h"
#include "vq_xmlserialize.h"
#include "vq_xmlser.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace vq;

namespace {

bool isFifo(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISFIFO(st.st_mode);
}

} // namespace

TEST(UntrustedFiles, AFifoIsRefusedInsteadOfWaitedFor)
{
    QTemporaryDir dir;
    const QString fifo = dir.filePath("quarvix.ini");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0644), 0);

    // Settings: not read, not replaced.
    TVmeminifile ini(fifo);
    EXPECT_FALSE(ini.loaded());
    EXPECT_EQ(ini.loadError(), "not a regular file");
    ini.WriteString("a", "k", "v");
    EXPECT_THROW(ini.UpdateFile(), EInOutError);
    EXPECT_TRUE(isFifo(fifo));

    // A diagram setup.
    qx::TForm* form = new qx::TForm(nullptr);
    form->SetName("f_dia");
    Txmlser x;
    EXPECT_THROW(x.load_comp(form, fifo), EInOutError);
    form->Free();

    // A recording to replay, read-only and read/write.
    o_funt f;
    EXPECT_FALSE(f.fopen(fifo));
    EXPECT_TRUE(isFifo(fifo));
}

TEST(UntrustedFiles, SettingsInUtf16WithItsMarkAreRead)
{
    QTemporaryDir dir;
    const QString text = QString::fromUtf8("[f_main]\r\nname=Größe µs\r\nleft=12\r\n");
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"LE", QByteArray("\xFF\xFE", 2) + QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2)},
        {"BE",
         [&] {
             QByteArray b("\xFE\xFF", 2);
             for (QChar c : text) {
                 b += char(c.unicode() >> 8);
                 b += char(c.unicode() & 0xFF);
             }
             return b;
         }()},
    };
    for (const auto& c : cases) {
        const QString file = dir.filePath(QString("%1.ini").arg(c.name));
        filetest::writeAll(file, c.bytes);
        {
            TVmeminifile ini(file);
            ASSERT_TRUE(ini.loaded()) << c.name;
            EXPECT_EQ(ini.ReadString("f_main", "name", "-"), QString::fromUtf8("Größe µs")) << c.name;
            EXPECT_EQ(ini.ReadInteger("f_main", "left", 0), 12) << c.name;
            ini.WriteInteger("f_main", "top", 3);
            ini.UpdateFile();
        }
        // Saved as the program's own files are: UTF-8, every key kept.
        EXPECT_EQ(filetest::readAll(file), text.toUtf8() + "top=3\r\n") << c.name;
    }
}

TEST(UntrustedFiles, SettingsInNoTextEncodingAreNeverOverwritten)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("quarvix.ini");
    // UTF-16 without its mark: every other byte is zero.
    static const char raw[] = "[\0f\0_\0m\0a\0i\0n\0]\0\r\0\n\0";
    const QByteArray bytes(raw, sizeof raw - 1);
    filetest::writeAll(file, bytes);
    TVmeminifile ini(file);
    EXPECT_FALSE(ini.loaded());
    EXPECT_EQ(ini.loadError(), "not a text file");
    ini.WriteString("f_main", "left", "1");
    EXPECT_THROW(ini.UpdateFile(), EInOutError);
    EXPECT_EQ(filetest::readAll(file), bytes);
}

// Position and size from a diagram setup end inside the screens; other numbers stay as written.
TEST(UntrustedFiles, GeometryFromASetupFitsTheScreens)
{
    const QSize desk = QGuiApplication::primaryScreen()->virtualGeometry().size();
    qx::TForm* form = new qx::TForm(nullptr);
    form->SetName("f_test");
    auto* panel = new qx::TPanel(form, form->qwidget());
    panel->SetName("pn_a");
    TXMLSerialize s;
    s.SetXMLText({R"(<?xml version="1.0" encoding="ISO-8859-1"?>)", "<classes>",
                  R"(<class classname="TPanel" name="pn_a"><properties>)",
                  R"(<property name="Left" type="Integer">-2147483648</property>)",
                  R"(<property name="Top" type="Integer">2147483647</property>)",
                  R"(<property name="Width" type="Integer">2147483647</property>)",
                  R"(<property name="Height" type="Integer">2147483647</property>)",
                  R"(<property name="Tag" type="Integer">2147483647</property>)", "</properties></class>",
                  "</classes>"});
    ASSERT_NE(s.LoadComponent(panel), nullptr);
    EXPECT_EQ(panel->Width(), desk.width());
    EXPECT_EQ(panel->Height(), desk.height());
    EXPECT_EQ(panel->Left(), -desk.width());
    EXPECT_EQ(panel->Top(), desk.height());
    EXPECT_EQ(panel->Tag(), 2147483647);
    form->Free();
}

// Border widths from a diagram setup stay within the screens, so that laying out the controls
// inside adds up to numbers.
TEST(UntrustedFiles, BorderWidthsFromASetupStayWithinTheScreens)
{
    const QSize desk = QGuiApplication::primaryScreen()->virtualGeometry().size();
    const int most = std::min(desk.width(), desk.height()) / 2;
    for (const char* value : {"-2147483648", "2147483647"}) {
        SCOPED_TRACE(value);
        qx::TForm* form = new qx::TForm(nullptr);
        form->SetName("f_test");
        auto* panel = new qx::TPanel(form, form->qwidget());
        panel->SetName("pn_a");
        auto* inner = new qx::TPanel(form, panel->qwidget());
        inner->SetName("pn_b");
        inner->SetAlign(qx::alLeft);
        TXMLSerialize s;
        const QString v = QString::fromLatin1(value);
        s.SetXMLText({R"(<?xml version="1.0" encoding="ISO-8859-1"?>)", "<classes>",
                      R"(<class classname="TPanel" name="pn_a"><properties>)",
                      R"(<property name="BorderWidth" type="Integer">)" + v + "</property>",
                      R"(<property name="BevelWidth" type="Integer">)" + v + "</property>",
                      R"(<property name="Width" type="Integer">300</property>)", "</properties></class>",
                      "</classes>"});
        ASSERT_NE(s.LoadComponent(panel), nullptr);
        EXPECT_GE(panel->BorderWidth(), 0);
        EXPECT_LE(panel->BorderWidth(), most);
        EXPECT_GE(panel->BevelWidth(), 0);
        EXPECT_LE(panel->BevelWidth(), most);
        panel->SetBounds(0, 0, 300, 200); // laid out again
        EXPECT_GE(inner->Height(), 0);
        EXPECT_LE(inner->Height(), 200);
        form->Free();
    }
}

// A diagram setup with values no display can show (a range of 1e308 or of the smallest double,
// a width of two billion pixels): the load names the file and each such value, once, and the
// values are left out or held within the screens.
TEST(UntrustedFiles, SetupValuesThatCannotBeShownAreNamed)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("dia.xml");
    filetest::writeAll(file, R"(<?xml version="1.0" encoding="ISO-8859-1"?>
<classes>
<class classname="TFrame" name="fr_dia"><properties><property name="Tag" type="Integer">1</property></properties></class>
<class classname="TPanel" name="pn_a"><properties>
<property name="Width" type="Integer">2147483647</property>
<property name="Tag" type="Integer">-2147483648</property>
</properties></class>
<class classname="TZoom" name="zm"><properties>
<property name="Max" type="Double">1E308</property>
<property name="Min" type="Double">4.9E-324</property>
<property name="Start" type="Double">20</property>
</properties></class>
</classes>
)");
    qx::ScriptedResponder answers;
    qx::ScopedResponder scoped(&answers);
    qx::TForm* form = new qx::TForm(nullptr);
    form->SetName("f_test");
    auto* frame = new qx::TFrame(form, form->qwidget());
    frame->SetName("fr_dia");
    auto* panel = new qx::TPanel(form, frame->qwidget());
    panel->SetName("pn_a");
    auto* zoom = new TZoom(form, frame->qwidget());
    zoom->SetName("zm");
    Txmlser x;
    x.load_comp(frame, file);
    EXPECT_EQ(frame->Tag(), 1);
    EXPECT_EQ(panel->Tag(), -2147483648LL);
    EXPECT_EQ(zoom->Max(), 100);
    EXPECT_EQ(zoom->Min(), 0);
    EXPECT_EQ(zoom->Start(), 20);
    ASSERT_EQ(answers.messages.size(), 1u);
    const QString told = answers.messages[0].text;
    EXPECT_TRUE(told.startsWith(file)) << told.toStdString();
    for (const char* named : {"pn_a Width = 2147483647", "zm Max = 1E308", "zm Min = 4.9E-324"})
        EXPECT_TRUE(told.contains(QLatin1String(named))) << named << "\n" << told.toStdString();
    EXPECT_FALSE(told.contains(QLatin1String("Tag"))) << told.toStdString();
    form->Free();
}
