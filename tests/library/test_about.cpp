// About box: version lines with and without a version record, the expert toggle on the version
// line, brand cycling with Ctrl and the right button, links through the URL handler; the logo
// frame's clock.
#include "flat_test_util.h"
#include "qx_version.h"
#include "ufr_about.h"
#include "vq_special.h"
#include "vqvar.h"

#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

using vq::Tf_about;

namespace {

// Unlike flattest::click, this takes a button and modifiers, which Ctrl and the right button need.
// The press reports the button as held and the release reports none, as real mouse events do.
void press(QWidget* w, Qt::MouseButton b, Qt::KeyboardModifiers mods)
{
    const QPoint p(5, 5);
    QMouseEvent down(QEvent::MouseButtonPress, QPointF(p), QPointF(w->mapToGlobal(p)), b, b, mods);
    QApplication::sendEvent(w, &down);
    QMouseEvent up(QEvent::MouseButtonRelease, QPointF(p), QPointF(w->mapToGlobal(p)), b, Qt::NoButton, mods);
    QApplication::sendEvent(w, &up);
}

// Each test starts with the expert flag off, the default brand and a fresh About box of 350 by
// 600. TearDown frees the box and sets the flag and the brand back, so a test that toggles the
// flag or cycles brands leaves nothing behind for the next one.
class AboutTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // koenner is the program's global expert flag. Its value is saved here because the tests
        // below change it.
        savedKoenner = koenner;
        koenner = false;
        vq::firma = vq::fi_maker;
        f = qx::create<Tf_about>(nullptr);
        f->resize(350, 600);
    }
    void TearDown() override
    {
        f->Free();
        koenner = savedKoenner;
        vq::firma = vq::fi_maker;
    }
    bool savedKoenner = false;
    Tf_about* f = nullptr;
};

} // namespace

TEST_F(AboutTest, VersionLinesFromTheRecord)
{
    f->FormShow2(); // the running program carries the record
    EXPECT_EQ(f->fp_produkt->Caption(), "Quarvix");
    EXPECT_EQ(f->fp_fileversion->Caption(), "Software Version :  " + qx::versionInfo("FileVersion"));
    EXPECT_EQ(f->fp_description->Caption(), qx::versionInfo("FileDescription"));
    EXPECT_TRUE(f->fp_description->Visible());
    EXPECT_TRUE(f->fp_zeit->Visible());
    // The time line holds two parts joined by " / ".
    EXPECT_TRUE(f->fp_zeit->Caption().contains(" / "));

    // a program without a version record: empty version and product, description hidden
    QTemporaryDir dir;
    // An empty file under the executable's name has a file time but no version record. So the
    // version text ends after its label, the product is empty and the description is hidden.
    QFile exe(dir.filePath("quarvix"));
    ASSERT_TRUE(exe.open(QIODevice::WriteOnly));
    exe.close();
    f->exefile = exe.fileName();
    f->FormShow2();
    EXPECT_EQ(f->fp_fileversion->Caption(), "Software Version :  ");
    EXPECT_EQ(f->fp_produkt->Caption(), "");
    EXPECT_FALSE(f->fp_description->Visible());
    EXPECT_TRUE(f->fp_zeit->Visible()); // the file has a time
    // A path that does not exist has no file time either, so the time line is hidden too.
    f->exefile = dir.filePath("missing");
    f->FormShow2();
    EXPECT_FALSE(f->fp_zeit->Visible());
}

TEST_F(AboutTest, VersionLineTogglesTheExpertFlag)
{
    f->FormShow2();
    // The font style is a bit set, tested here through the italic bit. Each click flips koenner
    // and the italic together, so the label always shows the flag's state.
    EXPECT_FALSE(f->fp_fileversion->Font().Style() & qx::fontStyleBit(qx::fsItalic));
    flattest::click(f->fp_fileversion);
    EXPECT_TRUE(koenner);
    EXPECT_TRUE(f->fp_fileversion->Font().Style() & qx::fontStyleBit(qx::fsItalic));
    flattest::click(f->fp_fileversion);
    EXPECT_FALSE(koenner);
    EXPECT_FALSE(f->fp_fileversion->Font().Style() & qx::fontStyleBit(qx::fsItalic));
}

TEST_F(AboutTest, CtrlRightClickOnTheLogoCyclesBrandsInExpertMode)
{
    f->FormShow2();
    press(f->im_logo, Qt::RightButton, Qt::ControlModifier);
    EXPECT_EQ(vq::firma, vq::fi_maker) << "not without the expert flag";
    koenner = true;
    press(f->im_logo, Qt::RightButton, Qt::NoModifier);
    press(f->im_logo, Qt::LeftButton, Qt::ControlModifier);
    EXPECT_EQ(vq::firma, vq::fi_maker) << "only Ctrl with the right button";
    // Starting from brand 0, each Ctrl+right click steps one brand on and wraps from 4 back to 0.
    // For each step the rows give the brand number, the height the firm-name box takes for it (80
    // for brands 2 and 4, 60 otherwise) and the logo at the same index of logo_list.
    const int expected[5] = {1, 2, 3, 4, 0};
    const int svHeight[5] = {60, 60, 80, 60, 80};
    for (int i = 0; i < 5; ++i) {
        press(f->im_logo, Qt::RightButton, Qt::ControlModifier);
        EXPECT_EQ(int(vq::firma), expected[i]);
        EXPECT_EQ(f->sv_firma->gettext(0), vq::brand(expected[i]).name);
        EXPECT_EQ(f->sv_firma->Height(), svHeight[i]);
        EXPECT_EQ(f->im_logo->Picture(), f->logo_list[size_t(expected[i])]);
    }
    // brand 3 has no telephone, fax or e-mail line
    f->select(3);
    EXPECT_EQ(f->fp_phone->Caption(), "");
    EXPECT_EQ(f->fp_email->Caption(), "");
    EXPECT_FALSE(f->fp_addr4->Visible());
    EXPECT_EQ(f->fp_addr1->leftmargin, 100);
    f->select(7); // out of range: brand 0
    EXPECT_EQ(vq::firma, vq::fi_maker);
}

TEST_F(AboutTest, FirmNameFillsItsRowWithoutAnEmptyBlockBeside)
{
    // For brands 0, 1 and 3, the shown box is laid out and checked. The name label must span the
    // box's width to within 10 pixels, and fl_v1 beside it must have no width or be hidden.
    for (int nr : {0, 1, 3}) {
        f->select(nr);
        f->Show();
        // processEvents lets the layout run before any widths are read.
        QApplication::processEvents();
        const vq::Tsv* v = f->sv_firma;
        EXPECT_GE(v->fl_na->Width(), v->Width() - 10) << nr;
        EXPECT_TRUE(v->fl_v1->Width() <= 0 || !v->fl_v1->qwidget()->isVisible()) << nr << " " << v->fl_v1->Width();
        f->Hide();
    }
}

TEST_F(AboutTest, EscEnterAndReturnCloseTheBox)
{
    for (int key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter}) {
        SCOPED_TRACE(key);
        bool sent = false;
        // A zero-length single shot fires only once ShowModal's event loop runs, so the key
        // reaches a box that is already shown.
        QTimer::singleShot(0, [&] {
            // Typed while the OK button has the focus: the box hears what the button leaves.
            QKeyEvent press(QEvent::KeyPress, key, key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
            QApplication::sendEvent(f->bsw_close, &press);
            sent = true;
        });
        // Should the key do nothing, the box is closed after a while so that the test ends.
        bool stuck = false;
        // If no key closes the box, ShowModal would never return. After 5 seconds this timer
        // closes the box and sets stuck, which fails the test instead of hanging it.
        QTimer rescue;
        rescue.setSingleShot(true);
        QObject::connect(&rescue, &QTimer::timeout, [&] {
            stuck = true;
            f->Close();
        });
        rescue.start(5000);
        // ShowModal returns only once the box is closed, so the checks below see the outcome of
        // the key.
        f->ShowModal();
        EXPECT_TRUE(sent);
        EXPECT_FALSE(stuck);
        EXPECT_FALSE(f->isVisible());
    }
}

TEST_F(AboutTest, LinksOpenThroughTheUrlHandler)
{
    std::vector<QUrl> opened;
    // open_url is put back before the ASSERT_EQ, so an early return from a failed assertion cannot
    // leave the recording stub in place.
    const auto saved = vq::open_url;
    vq::open_url = [&](const QUrl& u) {
        opened.push_back(u);
        return true;
    };
    f->FormShow2();
    flattest::click(f->fp_web);
    flattest::click(f->fp_email);
    vq::open_url = saved;
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0], QUrl("http://" + vq::brand(0).web));
    EXPECT_EQ(opened[1], QUrl("mailto:" + vq::brand(0).email));
}

TEST(AboutService, BrandNumbersAndFileInfo)
{
    vq::o_about a;
    struct Case {
        int in, out;
    } cases[] = {{0, 0}, {1, 1}, {4, 4}, {5, 0}, {-1, 0}, {255, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(int(a.get_firma(c.in)), c.out) << c.in;
    // With a stored brand out of range, logo_nr gives brand 0 and also writes that value back into
    // vq::firma.
    vq::firma = vq::firmen(9);
    EXPECT_EQ(a.logo_nr(), vq::fi_maker);
    EXPECT_EQ(vq::firma, vq::fi_maker);

    a.get_info();
    EXPECT_EQ(a.ProductName, "Quarvix");
    EXPECT_EQ(a.FileVersion, qx::versionInfo("FileVersion"));
    EXPECT_FALSE(a.filedate.isEmpty());
    // A failed get_datinfo does more than return false: it also clears the filedate that the last
    // call filled.
    EXPECT_FALSE(a.get_datinfo("/no/such/file"));
    EXPECT_TRUE(a.filedate.isEmpty());
    EXPECT_FALSE(a.get_file_datetime("/no/such/file").isValid());
}

TEST(LogoFrame, RightClickShowsTheClockAndAClickOnItTheLogo)
{
    // The frame sits in a plain host widget that is shown, so the Visible checks reflect what is
    // really on screen.
    QWidget host;
    host.resize(200, 60);
    auto* fr = new vq::Tfr_about(nullptr, &host);
    fr->SetBounds(0, 0, 200, 50);
    host.show();
    EXPECT_EQ(fr->Height(), 50);
    // The version line joins the file version and the file date with " - ".
    EXPECT_EQ(fr->FP_version->Caption(), vq::about_service().FileVersion + " - " + vq::about_service().filedate);
    EXPECT_FALSE(fr->im_logo->Picture().isNull());
    EXPECT_FALSE(fr->l_logo->Visible());

    // A right click on the logo swaps it for the clock label and hides the version line. A click
    // on the clock swaps them back.
    press(fr->im_logo, Qt::RightButton, Qt::NoModifier);
    EXPECT_FALSE(fr->im_logo->Visible());
    EXPECT_TRUE(fr->l_logo->Visible());
    EXPECT_FALSE(fr->FP_version->Visible());
    EXPECT_FALSE(fr->l_logo->Caption().isEmpty()); // date and time

    flattest::click(fr->l_logo);
    EXPECT_TRUE(fr->im_logo->Visible());
    EXPECT_FALSE(fr->l_logo->Visible());
    EXPECT_TRUE(fr->FP_version->Visible());

    // a left click opens the About box modally; "about.xml" is left alone
    QFile xml(vq::xmlabout);
    ASSERT_TRUE(xml.open(QIODevice::WriteOnly));
    xml.close();
    bool shown = false;
    // The timer fires inside the modal loop that the left click starts. It records whether the box
    // is up and clicks its close button, so that press can return.
    QTimer::singleShot(0, [&] {
        shown = vq::fabout && vq::fabout->isVisible();
        if (vq::fabout)
            vq::fabout->bsw_close->Click();
    });
    press(fr->im_logo, Qt::LeftButton, Qt::NoModifier);
    EXPECT_TRUE(shown);
    EXPECT_TRUE(fr->im_logo->Visible());
    EXPECT_TRUE(fr->FP_version->Visible());
    fr->Free();
    // The check that about.xml still exists comes after vq_special_free, so it also covers
    // whatever that cleanup does.
    vq::vq_special_free();
    EXPECT_TRUE(QFile::exists(vq::xmlabout));
    QFile::remove(vq::xmlabout);
}
