// The scanner's definition and test windows on the emulated controller: controls and their
// keys, what is restored, the computed resolutions, moves from the test window, the link
// buttons, the error lines, and the scanner settings files.
#include "emu_fixture.h"
#include "qx_application.h"
#include "qx_ftdi_emu_scanner.h"
#include "uf_xyzdef.h"
#include "uf_xyzmove.h"
#include "vq_format.h"
#include "vq_reg.h"
#include "vqvar.h"

#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QFile>
#include <QTemporaryDir>

#include <functional>
#include <memory>

using namespace qx::ftdi;
using namespace vq;

namespace {

// Fixture for every test here. Each test gets its own temporary folder, a settings store pointed
// at it, an emulated bus with two devices and a scanner emulation on the second one, and scripted
// answers for message boxes and file dialogs. Members are built in declaration order, so answers
// exists before sr takes its address.
struct XyzWinTest : EmuTest {
    // The expected texts below are written with a dot as the decimal sign (for example "1.88 µm"
    // and "7.5"). Fixing the separator keeps them independent of the machine's locale.
    ScopedDecimalSeparator dec{QChar('.')};
    EmuScanner sc; // outlives the scanner object
    // Points at the scanner's channel on the emulated bus. The adapter test replaces it after
    // removing the channel, and forgetWritten clears whatever channel it currently names.
    EmuChannel* ch = nullptr;
    // Holds the program's settings file and any scanner settings files a test saves. It is removed
    // with the fixture.
    QTemporaryDir dir;
    oreg_tool store;
    qx::ScriptedResponder answers;
    // Routes message boxes and file dialogs to answers for the lifetime of the fixture. Tests read
    // answers.messages and answers.files, and script answers.fileAnswers.
    qx::ScopedResponder sr{&answers};

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // The tests read the program's settings from iniPath(), which is "quarvix.ini" next to
        // this executable path. Windows write through the store into that file.
        store.set_executable(dir.filePath("quarvix"));
        set_persist_store(&store);
        // A device that is not the scanner is added first. Opening the link therefore has more
        // than one device to choose from.
        emu.addDevice("AB01", "RORERU");
        ch = &emu.addDevice("VQCT0001", "VQCT scanner");
        sc.attach(*ch);
        // koenner is a global that some tests switch on. It is cleared on both sides of every test
        // so it cannot leak into the next one.
        koenner = false;
    }
    void TearDown() override
    {
        // Freeing the scanner writes the windows' settings through the store, as the first test
        // reads back after xyz_free. The store is therefore detached only afterwards.
        xyz_free();
        set_persist_store(nullptr);
        koenner = false;
    }

    // xyz_create(nullptr) makes the scanner together with its definition and test windows. An
    // ASSERT here returns only from this helper; the calling test goes on.
    void create() { ASSERT_NE(xyz_create(nullptr), nullptr); }
    // Frees and creates the scanner with its windows again (a restart).
    void restart()
    {
        // Freeing writes the settings and creating reads them back. The restore tests rely on this
        // pair.
        xyz_free();
        create();
    }
    QString iniPath() const { return dir.filePath("quarvix.ini"); }
    // Returns the keys of a section in file order, so a test can compare the order in which a
    // window writes them.
    QStringList keys(const QString& file, const QString& section) const
    {
        // A new ini object per call, so the result reflects the file as it is now, after any write
        // a test triggered.
        TVmeminifile ini(file);
        return ini.ReadSection(section);
    }
    QString value(const QString& file, const QString& section, const QString& key) const
    {
        TVmeminifile ini(file);
        // The "<missing>" default lets a test tell a key that was never written from one with an
        // empty value.
        return ini.ReadString(section, key, "<missing>");
    }
    void writeIni(const QString& text)
    {
        QFile f(iniPath());
        // Truncate replaces any settings file already in the folder.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text.toUtf8());
    }
    // Opens the link from the test window with the adapter's id in the definition window.
    void openFromTestWindow()
    {
        // The id is set first. With an empty id, opening finds the wrong adapter and fails with
        // error 203, as the link-button test shows.
        fxyzdef->e_ids->SetText("VQCT");
        xyz_testwin()->Show();
        // The window is shown before the click, so its panels can react to the link opening.
        xyz_testwin()->bp_usbopen->Click();
        ASSERT_TRUE(xyz->is_open());
    }
    void forgetWritten()
    {
        // Both the raw bytes on the channel and the decoded command codes are dropped, so later
        // checks see only what the next action sends.
        ch->written.clear();
        sc.commands.clear();
    }
    // Converts a caption to std::string, so a failed EXPECT_EQ prints readable text.
    static std::string text(const qx::TLabel* l) { return l->Caption().toStdString(); }
};

} // namespace

TEST_F(XyzWinTest, ControlsTheirDefaultsAndTheirKeysInTheOrderOfTheDesign)
{
    create();
    Tf_xyzdef* d = fxyzdef;
    Tf_xyzmove* m = xyz_testwin();
    EXPECT_EQ(d->Name(), "f_xyzdef");
    EXPECT_EQ(d->Caption(), "XYZ Definitions & Resolutions 2");
    EXPECT_EQ(m->Name(), "f_xyzmove");
    EXPECT_EQ(m->Caption(), "movetest");
    EXPECT_EQ(d->Width(), 656);
    EXPECT_EQ(m->Width(), 430);
    EXPECT_FALSE(d->Visible());
    EXPECT_FALSE(m->Visible());
    // The scanner's view is the definition window's own view member, so every show_ call reaches
    // the windows through it.
    EXPECT_EQ(xyz->view, &d->view);

    // Default, range and decimals of the numeric fields.
    struct Field {
        Tev* ev;
        double def, lo, hi;
        int digits;
    };
    // Each entry holds the field, its default, its minimum, its maximum and its number of
    // decimals.
    const Field fields[] = {
        {d->ev_xnumber, 200, 1, 1000, 0}, {d->ev_znumber, 200, 1, 1000, 0}, {d->ev_yslope, 6, 0.1, 360, 2},
        {d->ev_xvposi, 100, 5, 100, 0},   {d->ev_xmax, 430, 100, 500, 0},   {d->ev_ymax, 430, 100, 500, 0},
        {d->ev_zmax, 200, 100, 500, 0},   {d->ev_moverest, 0, 0, 10, 0},    {d->ev_xystepsize, 100, 1, 100, 0},
        {m->ev_speed, 100, 1, 200, 0},    {m->ev_fahr3, 50, 0, 2000, 2},    {m->evrepeat, 1, 1, 5000, 0},
        {m->ev_speedfak, 1, 1, 5000, 0},  {m->ev_zp, 0, -500, 500, 2},
    };
    for (const Field& f : fields) {
        SCOPED_TRACE(f.ev->Name().toStdString());
        EXPECT_DOUBLE_EQ(f.ev->value(), f.def);
        EXPECT_DOUBLE_EQ(f.ev->fmin, f.lo);
        EXPECT_DOUBLE_EQ(f.ev->fmax, f.hi);
        EXPECT_EQ(f.ev->fanzstellen, f.digits);
    }
    // The step of the field's increment; the speed field moves by 5, the X target field by 10.
    EXPECT_DOUBLE_EQ(m->ev_speed->fincrement, 5);
    EXPECT_DOUBLE_EQ(m->ev_xp->fincrement, 10);
    EXPECT_EQ(d->ev_zmax->gettext(), "max path length  [mm]");
    EXPECT_EQ(d->ev_xnumber->Hint(), " = 360° / winkelschritt");
    EXPECT_EQ(d->rg_ystepsize->Items(), (QStringList{"1/16", "1 / 1"}));
    EXPECT_EQ(d->rg_ystepsize->ItemIndex(), 0);
    EXPECT_TRUE(d->cb_vollstrom->Checked());
    EXPECT_TRUE(d->cb_reduceaftermove->Checked());
    EXPECT_EQ(d->cb_zinvert->Caption(), "invert Z-direction");
    EXPECT_FALSE(d->sv_ids->Visible());
    EXPECT_EQ(m->rg_MC->Items(),
              (QStringList{"polling", "data", "pc move", "manual  move", "no connection", "undefined"}));
    EXPECT_EQ(m->rg_direction->Items(), (QStringList{"+ right / up", "-  left   / down"}));
    EXPECT_FALSE(m->rg_MC->Enabled());
    EXPECT_EQ(m->sv_yap->gettext(0), "Y:");
    EXPECT_EQ(m->sv_zep->gettext(1), "Z");
    EXPECT_EQ(text(m->l_moved), "");
    // First start, nothing stored: the id field is empty.
    EXPECT_EQ(d->e_ids->Text(), "");
    // The scanner read its axes from the window.
    EXPECT_EQ(xyz->axis[3].maxpath, 200);
    // This is the default of ev_xystepsize, 100.
    EXPECT_EQ(xyz->xy_stepsize, 100);

    xyz_free();
    // Freeing clears both global window pointers, including that of the test window.
    EXPECT_EQ(fxyzdef, nullptr);
    EXPECT_EQ(fxyzmove, nullptr);
    // Joining into one string makes a failure show the whole key order as a single readable
    // difference. The section holds each panel's collapsed flag ahead of its controls, and the
    // hidden sv_ids view as three text lines.
    EXPECT_EQ(keys(iniPath(), "f_xyzdef").join(",").toStdString(), (QStringList{"top",
                                                                                "left",
                                                                                "height",
                                                                                "width",
                                                                                "windowstate",
                                                                                "cp_hardware_collapsed",
                                                                                "ev_xnumber",
                                                                                "ev_ynumber",
                                                                                "ev_znumber",
                                                                                "ev_xslope",
                                                                                "ev_yslope",
                                                                                "ev_zslope",
                                                                                "rg_xstepsize",
                                                                                "rg_ystepsize",
                                                                                "rg_zstepsize",
                                                                                "cb_xinvert_checked",
                                                                                "cb_yinvert_checked",
                                                                                "cb_zinvert_checked",
                                                                                "cp_buttons_collapsed",
                                                                                "sv_ids_txt0",
                                                                                "sv_ids_txt1",
                                                                                "sv_ids_txt2",
                                                                                "bp_usbopen_checked",
                                                                                "cb_log_checked",
                                                                                "cp_default_collapsed",
                                                                                "ev_xvposi",
                                                                                "ev_yvposi",
                                                                                "ev_zvposi",
                                                                                "ev_xmax",
                                                                                "ev_ymax",
                                                                                "ev_zmax",
                                                                                "cp_special_collapsed",
                                                                                "ev_moverest",
                                                                                "ev_xystepsize",
                                                                                "cp_current_collapsed",
                                                                                "cb_reduceaftermove_checked",
                                                                                "cb_vollstrom_checked"})
                                                                       .join(",")
                                                                       .toStdString());
    // The position views are neither read nor written.
    EXPECT_EQ(keys(iniPath(), "f_xyzmove").join(",").toStdString(), (QStringList{"top",
                                                                                 "left",
                                                                                 "height",
                                                                                 "width",
                                                                                 "windowstate",
                                                                                 "cp_status_collapsed",
                                                                                 "sv_xep_txt0",
                                                                                 "sv_xep_txt1",
                                                                                 "sv_xep_txt2",
                                                                                 "sv_yep_txt0",
                                                                                 "sv_yep_txt1",
                                                                                 "sv_yep_txt2",
                                                                                 "sv_zep_txt0",
                                                                                 "sv_zep_txt1",
                                                                                 "sv_zep_txt2",
                                                                                 "rg_vollstrom",
                                                                                 "rg_xreduce",
                                                                                 "rg_yreduce",
                                                                                 "rg_zreduce",
                                                                                 "cb_xfix_checked",
                                                                                 "cb_yfix_checked",
                                                                                 "cb_zfix_checked",
                                                                                 "rg_MC",
                                                                                 "cp_moving_collapsed",
                                                                                 "ev_speed",
                                                                                 "rg_axis",
                                                                                 "rg_direction",
                                                                                 "ev_fahr1",
                                                                                 "ev_fahr2",
                                                                                 "ev_fahr3",
                                                                                 "ev_fahr4",
                                                                                 "evrepeat",
                                                                                 "ev_speedfak",
                                                                                 "ev_xp",
                                                                                 "ev_yp",
                                                                                 "ev_zp",
                                                                                 "evp_xy_1",
                                                                                 "evp_xy_2",
                                                                                 "evp_xy_checked",
                                                                                 "bp_test_checked",
                                                                                 "cp_buttons_collapsed",
                                                                                 "bp_usbopen_checked"})
                                                                        .join(",")
                                                                        .toStdString());
}

TEST_F(XyzWinTest, SettingsAreRestoredButNotTheDisplays)
{
    create();
    // The changes cover a numeric field, a radio group, two check boxes, the id field and two
    // test-window controls. Each must survive restart().
    fxyzdef->ev_xslope->setvalue(12);
    fxyzdef->rg_zstepsize->SetItemIndex(1);
    fxyzdef->cb_yinvert->SetChecked(true);
    fxyzdef->cb_vollstrom->SetChecked(false);
    fxyzdef->e_ids->SetText("VQCT");
    xyz_testwin()->ev_fahr2->setvalue(12.5);
    xyz_testwin()->rg_axis->SetItemIndex(2);
    restart();
    EXPECT_DOUBLE_EQ(fxyzdef->ev_xslope->value(), 12);
    EXPECT_EQ(fxyzdef->rg_zstepsize->ItemIndex(), 1);
    EXPECT_TRUE(fxyzdef->cb_yinvert->Checked());
    EXPECT_FALSE(fxyzdef->cb_vollstrom->Checked());
    EXPECT_EQ(fxyzdef->e_ids->Text(), "VQCT"); // kept in line 1 of the hidden view
    EXPECT_EQ(value(iniPath(), "f_xyzdef", "sv_ids_txt1"), "VQCT");
    EXPECT_DOUBLE_EQ(xyz_testwin()->ev_fahr2->value(), 12.5);
    EXPECT_EQ(xyz_testwin()->rg_axis->ItemIndex(), 2);
    // The scanner took the restored mechanics.
    EXPECT_EQ(xyz->axis[1].slope, 12000);
    // Z's step size index follows rg_zstepsize, and Y's direction becomes 1 once cb_yinvert is
    // checked.
    EXPECT_EQ(xyz->axis[3].stepsizeindex, 1);
    EXPECT_EQ(xyz->axis[2].direction, 1);
    // With cb_vollstrom unchecked the view reports no full current.
    EXPECT_FALSE(fxyzdef->view.full_current());

    // Stored display values stay out.
    xyz_free();
    {
        // These keys are written straight into the file, including rg_MC, cb_zfix_checked and
        // ev_speedfak, which the window itself writes. The checks after create show that none of
        // the stored values is applied.
        TVmeminifile ini(iniPath());
        ini.WriteString("f_xyzmove", "sv_xap_txt1", "5.00mm");
        ini.WriteInteger("f_xyzmove", "rg_MC", 3);
        ini.WriteBool("f_xyzmove", "cb_zfix_checked", true);
        ini.WriteFloat("f_xyzmove", "ev_speedfak", 7);
        ini.WriteString("f_xyzmove", "sv_yep_txt1", "Q");
        ini.UpdateFile();
    }
    create();
    // The default text "0" is shown, not the stored "5.00mm". rg_MC shows no item selected (index
    // -1), and the speed factor stays 1 both in the window and in the scanner.
    EXPECT_EQ(xyz_testwin()->sv_xap->gettext(1), "0");
    EXPECT_EQ(xyz_testwin()->rg_MC->ItemIndex(), -1);
    EXPECT_FALSE(xyz_testwin()->cb_zfix->Checked());
    EXPECT_DOUBLE_EQ(xyz_testwin()->ev_speedfak->value(), 1);
    EXPECT_EQ(xyz_testwin()->sv_yep->gettext(1), "Y");
    EXPECT_EQ(xyz->speedfak, 1);
}

// The test window shows what the scanner reported, whether it was open before the reports or
// made after them.
TEST_F(XyzWinTest, TestWindowOpenedAfterReportsShowsThem)
{
    // The reports are made through the definition window's view, as the scanner does. The same
    // list is run with the test window shown before it and with the window first reached after it.
    const auto report = [] {
        Txyz_view& v = fxyzdef->view;
        v.show_usbopen(true);
        v.show_error("axis lost", 0x0000FF);
        // Two reports for the same axis: the later one, 6.00 mm, is expected to stay.
        v.show_position(2, "5.00mm", "5000000nm");
        v.show_position(2, "6.00mm", "6000000nm");
        // The two colours land in cells 0 and 2 of the Z end-switch view.
        v.show_switches(3, 0x00FF00, 0xFF0000);
        v.show_fix(1, true);
        // Axis 2 is Y, so rg_yreduce takes index 1. The full-current report sets rg_vollstrom and
        // the state report sets rg_MC, both to the given number.
        v.show_reduce(2, 1);
        v.show_allcurrent(1);
        v.show_mcstate(3);
        v.show_version("µC version: 2.1");
    };
    for (const bool opened_first : {true, false}) {
        SCOPED_TRACE(opened_first ? "opened before the reports" : "opened after them");
        // Each round starts without a settings file, so the first round's stored values cannot
        // feed the second.
        QFile::remove(iniPath());
        create();
        // Before any version report the string holds only its prefix.
        EXPECT_EQ(xyz_version(), "µC version: ");
        if (opened_first)
            xyz_testwin()->Show();
        report();
        Tf_xyzmove* m = xyz_testwin();
        EXPECT_TRUE(m->bp_usbopen->checked());
        EXPECT_EQ(text(m->l_error), "axis lost");
        EXPECT_EQ(m->l_error->Font().Color(), qx::TColor(0x0000FF));
        EXPECT_EQ(m->sv_yap->gettext(1), "6.00mm");
        EXPECT_EQ(m->sv_yap->gettext(2), "6000000nm");
        // X got no position report, so it keeps the default text.
        EXPECT_EQ(m->sv_xap->gettext(1), "0");
        EXPECT_EQ(m->sv_zep->getcolor(0), qx::TColor(0x00FF00));
        EXPECT_EQ(m->sv_zep->getcolor(2), qx::TColor(0xFF0000));
        EXPECT_TRUE(m->cb_xfix->Checked());
        EXPECT_FALSE(m->cb_yfix->Checked());
        EXPECT_EQ(m->rg_yreduce->ItemIndex(), 1);
        EXPECT_EQ(m->rg_vollstrom->ItemIndex(), 1);
        EXPECT_EQ(m->rg_MC->ItemIndex(), 3);
        EXPECT_EQ(text(m->l_version), "µC version: 2.1");
        EXPECT_EQ(xyz_version(), "µC version: 2.1");
        EXPECT_EQ(text(fxyzdef->l_error), "axis lost");
        xyz_free();
    }
}

// A test window never opened keeps the settings stored for it, and writes its own where none
// were stored.
TEST_F(XyzWinTest, TestWindowNeverOpenedKeepsOrWritesItsSettings)
{
    create();
    xyz_free();
    // The test window was never shown, yet freeing wrote its settings, with the speed at its
    // default of 100.
    EXPECT_EQ(value(iniPath(), "f_xyzmove", "ev_speed"), "100");
    {
        TVmeminifile ini(iniPath());
        ini.WriteFloat("f_xyzmove", "ev_speed", 40);
        ini.UpdateFile();
    }
    create();
    xyz_free();
    // The stored 40 survived a create and free in which the window was never shown, and was not
    // replaced by the default.
    EXPECT_EQ(value(iniPath(), "f_xyzmove", "ev_speed"), "40");
    create();
    EXPECT_DOUBLE_EQ(xyz_testwin()->ev_speed->value(), 40);
}

TEST_F(XyzWinTest, ChangesRecomputeTheResolutionsShown)
{
    // Defaults: slope 6 mm per revolution, 200 steps and 1/16 steps. That gives 6 mm / 200 / 16 =
    // 1.875 µm shown as 1.88, and 360° / 200 / 16 = 0.1125° shown as 0.112. The speed 18.8 is
    // 18.75 mm/s rounded.
    const std::string xdef = "min.distance\t= 1.88 µm\rmin. angle\t= 0.112 °\rmax. speed\t~ 18.8 mm/sec";
    struct Case {
        const char* what;
        std::function<void()> change;
        std::function<const qx::TLabel*()> label;
        std::string want;
    };
    // Accuracy is the minimum distance times ev_xystepsize: 1.875 µm × 100 = 187.50 µm, and with
    // stepsize 10 it is 18.75 µm. With full steps the distance is 6 / 200 = 30 µm and the angle
    // 1.8°.
    const Case cases[] = {
        {"defaults", [] {}, [] { return fxyzdef->l_xminweg; }, xdef},
        {"defaults, accuracy", [] {}, [] { return fxyzdef->l_xyzaccu; },
         "   --> Accuracy:\tX =187.50 µm\tY =187.50 µm\t"},
        {"full step", [] { fxyzdef->rg_xstepsize->SetItemIndex(1); }, [] { return fxyzdef->l_xminweg; },
         "min.distance\t= 30.00 µm\rmin. angle\t= 1.800 °\rmax. speed\t~ 18.8 mm/sec"},
        {"400 steps (ties to even)", [] { fxyzdef->ev_xnumber->setvalue(400); }, [] { return fxyzdef->l_xminweg; },
         "min.distance\t= 0.94 µm\rmin. angle\t= 0.056 °\rmax. speed\t~ 9.4 mm/sec"},
        {"Y slope, X unchanged", [] { fxyzdef->ev_yslope->setvalue(12); }, [] { return fxyzdef->l_xminweg; }, xdef},
        {"Y slope", [] { fxyzdef->ev_yslope->setvalue(12); }, [] { return fxyzdef->l_yminweg; },
         "min.distance\t= 3.75 µm\rmin. angle\t= 0.112 °\rmax. speed\t~ 37.5 mm/sec"},
        {"Y slope, accuracy", [] { fxyzdef->ev_yslope->setvalue(12); }, [] { return fxyzdef->l_xyzaccu; },
         "   --> Accuracy:\tX =187.50 µm\tY =375.00 µm\t"},
        {"stepsize slantwise", [] { fxyzdef->ev_xystepsize->setvalue(10); }, [] { return fxyzdef->l_xyzaccu; },
         "   --> Accuracy:\tX =18.75 µm\tY =18.75 µm\t"},
        {"test speed", [] {}, [] { return xyz_testwin()->l_speed; }, "< 18.8 mm/s"},
        {"test speed 50 %", [] { xyz_testwin()->ev_speed->setvalue(50); }, [] { return xyz_testwin()->l_speed; },
         "< 9.4 mm/s"},
        {"Z slope shows on the X speed line only with axis Z",
         [] {
             // With 400 steps the values fall exactly halfway: 0.9375 µm, 0.05625° and 9.375 mm/s.
             // They round to 0.94, 0.056 and 9.4, to the even digit. A Y slope of 12 doubles the Y
             // distance and speed to 3.75 µm and 37.5 mm/s.
             fxyzdef->ev_zslope->setvalue(12);
             xyz_testwin()->rg_axis->SetItemIndex(2);
             // The change handler is called directly after both changes, so l_speed is worked out
             // for axis Z (index 2) with its new slope: 37.5 mm/s at 100 %.
             xyz_testwin()->changed();
         },
         [] { return xyz_testwin()->l_speed; }, "< 37.5 mm/s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case starts from a fresh scanner and no settings file, so each case's change is
        // the only one in effect.
        QFile::remove(iniPath());
        create();
        c.change();
        EXPECT_EQ(text(c.label()), c.want);
        xyz_free();
    }

    // Full steps: 30000 nm, 1.8°, 1600 µs per step in the scanner; the step size index 1 is sent.
    create();
    fxyzdef->rg_xstepsize->SetItemIndex(1);
    // Full steps in the scanner: 30000 nm per step, an angle of 1800 (1.8° × 1000) and 1600 µs per
    // step. 30 µm every 1600 µs is the 18.75 mm/s shown above.
    EXPECT_EQ(xyz->axis[1].mindist, 30000);
    EXPECT_EQ(xyz->axis[1].minangle, 1800);
    EXPECT_EQ(xyz->axis[1].minpause, 1600);
    fxyzdef->ev_xystepsize->setvalue(7);
    // The new step size reaches the scanner at once, without a restart.
    EXPECT_EQ(xyz->xy_stepsize, 7);
    fxyzdef->cb_xinvert->SetChecked(true);
    EXPECT_EQ(xyz->axis[1].direction, 1);
}

TEST_F(XyzWinTest, MovesFromTheTestWindowShowResultPositionAndState)
{
    create();
    openFromTestWindow();
    Tf_xyzmove* m = xyz_testwin();
    EXPECT_TRUE(m->bp_usbopen->checked());
    EXPECT_TRUE(m->cp_moving->Visible());
    EXPECT_TRUE(m->cp_status->Visible());
    // The version line is filled from the emulated controller when the link opens.
    EXPECT_EQ(text(m->l_version), "µC version: 2.30");

    m->ev_fahr1->setvalue(80);
    m->b_move1->Click();
    // 80 mm / 1.875 µm = 42666.7, rounded to 42667 steps. The emulator's X moves the negative way,
    // and 42667 × 1875 nm gives the 80000625 nm shown.
    EXPECT_EQ(sc.axes[0].pos, -42667);
    EXPECT_EQ(text(m->l_moved), "moved =80.00 mm  (19 mm/s)");
    EXPECT_EQ(m->sv_xap->gettext(1), "80.00mm");
    EXPECT_EQ(m->sv_xap->gettext(2), "80000625nm");
    EXPECT_EQ(text(m->l_error), "error= 0\rOK !!!");
    EXPECT_EQ(m->l_error->Font().Color(), xyz_green);
    EXPECT_EQ(m->rg_MC->ItemIndex(), 0);
    EXPECT_TRUE(m->cb_xfix->Checked());
    // reduced after the move follows cb_reduceaftermove, checked by default. Y was not moved and
    // shows no item.
    EXPECT_EQ(m->rg_xreduce->ItemIndex(), 1); // reduced after the move
    EXPECT_EQ(m->rg_yreduce->ItemIndex(), -1);
    EXPECT_EQ(m->sv_xep->getcolor(0), xyz_green);
    EXPECT_EQ(m->sv_xep->getcolor(2), xyz_green);

    // Back twice by 10 mm.
    m->rg_direction->SetItemIndex(1);
    m->ev_fahr2->setvalue(10);
    m->evrepeat->setvalue(2);
    m->b_move2->Click();
    // 10 mm is 5333 steps of 1875 nm, that is 9999375 nm per move. Two moves leave 80000625 −
    // 19998750 = 60001875 nm, shown as 60.00 mm. l_moved gives the path of one move.
    EXPECT_EQ(xyz->aktpos()[1], 80000625 - 2 * 9999375);
    EXPECT_EQ(m->sv_xap->gettext(1), "60.00mm");
    EXPECT_EQ(text(m->l_moved), "moved =-10.00 mm  (19 mm/s)");

    // A path of 0 moves nothing; the speed of the previous move stays.
    m->evrepeat->setvalue(1);
    m->ev_fahr3->setvalue(0);
    forgetWritten();
    m->b_move3->Click();
    EXPECT_EQ(text(m->l_moved), "moved =0.00 mm  (19 mm/s)");
    // Codes 1 to 6 start a move; a path of 0 must send none of them.
    for (uint8_t c : sc.commands)
        EXPECT_TRUE(c < 1 || c > 6) << "start code " << int(c);

    // To a target, then to zero, then zero set.
    m->ev_xp->setvalue(0);
    m->ev_yp->setvalue(5);
    m->b_moveto->Click();
    // X goes to the target 0 and Y to 5 mm in the same move.
    EXPECT_EQ(xyz->aktpos()[1], 0);
    EXPECT_EQ(m->sv_yap->gettext(1), "5.00mm");
    m->b_movetozero->Click();
    EXPECT_EQ(xyz->aktpos(), pos0);
    EXPECT_EQ(m->sv_yap->gettext(2), "0nm");
    // setpos changes only the position the scanner holds; the zero button then makes that position
    // pos0 again.
    xyz->setpos(1, 2, 3);
    m->b_zero->Click();
    EXPECT_EQ(xyz->aktpos(), pos0);

    // Stop while idle, then all currents off.
    m->b_stop->Click();
    // Stopping with no move running still writes an error, 603 in red, to the error line.
    EXPECT_EQ(text(m->l_error), "error= 603\rmoving was stopped before");
    EXPECT_EQ(m->l_error->Font().Color(), xyz_red);
    m->b_fixoff->Click();
    EXPECT_FALSE(m->cb_xfix->Checked());
    EXPECT_FALSE(m->cb_yfix->Checked());
    EXPECT_EQ(m->rg_xreduce->ItemIndex(), -1);
    // Turning all currents off also disables the emulator's X axis, and clears the fix boxes and
    // the reduce display.
    EXPECT_FALSE(sc.axes[0].enabled);
}

TEST_F(XyzWinTest, SlantedMoveEndsWithCurrentsOffAndShowsItsErrorInABox)
{
    create();
    openFromTestWindow();
    Tf_xyzmove* m = xyz_testwin();
    // Point 1 is the X target and point 2 the Y target, in mm: 2 mm and 1 mm.
    m->evp_xy->setvalue(1, 2);
    m->evp_xy->setvalue(2, 1);
    m->b_movexy->Click();
    EXPECT_TRUE(answers.messages.empty());
    // The tolerance of 1875 nm is one step at the default X and Y resolution.
    EXPECT_NEAR(xyz->aktpos()[1], 2000000, 1875);
    EXPECT_NEAR(xyz->aktpos()[2], 1000000, 1875);
    // After a slanted move no axis of the emulator keeps its current.
    for (const auto& a : sc.axes)
        EXPECT_FALSE(a.enabled);

    sc.refuse = {9}; // X current on
    m->b_movexy->Click();
    // A failed slanted move reports through a message box, once, and also through the error lines.
    ASSERT_EQ(answers.messages.size(), 1u);
    EXPECT_EQ(answers.messages[0].text, "Error XY = 223\rerror sending fix current");
    // The error lines were written while the controller's answer was still the refusal.
    EXPECT_EQ(text(m->l_error), "error= 223\rerror sending fix current\rundefined staus");
    // Both windows' error lines hold the same text.
    EXPECT_EQ(text(fxyzdef->l_error), text(m->l_error));
}

TEST_F(XyzWinTest, LinkButtonsAndTheIdString)
{
    create();
    Tf_xyzdef* d = fxyzdef;
    Tf_xyzmove* m = xyz_testwin();

    // No id: nothing is identified; the test window's button stays unchecked, panels hidden.
    m->Show();
    m->bp_usbopen->Click();
    // With an empty id the link stays closed and both windows show error 203.
    EXPECT_FALSE(xyz->is_open());
    EXPECT_FALSE(m->bp_usbopen->checked());
    EXPECT_FALSE(m->cp_moving->Visible());
    EXPECT_FALSE(m->cp_status->Visible());
    EXPECT_EQ(text(d->l_error), "error= 203\rwrong adapter found");
    EXPECT_EQ(text(m->l_error), "error= 203\rwrong adapter found");
    EXPECT_EQ(d->l_error->Font().Color(), xyz_red);
    // The info line shows this text whenever no adapter is open.
    EXPECT_EQ(text(d->l_usbinfo), "no adapter open");

    // The definition window opens and shows the adapter.
    d->e_ids->SetText("VQCT");
    EXPECT_EQ(d->sv_ids->gettext(1), "VQCT");
    d->bp_usbopen->Click();
    EXPECT_TRUE(xyz->is_open());
    EXPECT_TRUE(d->bp_usbopen->checked());
    // Opening from the definition window also checks the test window's button.
    EXPECT_TRUE(m->bp_usbopen->checked());
    EXPECT_EQ(text(d->l_error), "error= 0\rOK !!!");
    EXPECT_EQ(d->l_error->Font().Color(), xyz_green);
    // The info line shows the device's serial and description on two lines.
    EXPECT_EQ(text(d->l_usbinfo), "VQCT0001\rVQCT scanner");

    // Unchecking there leaves the link open; the test window's button closes it.
    d->bp_usbopen->Click();
    EXPECT_FALSE(d->bp_usbopen->checked());
    EXPECT_TRUE(xyz->is_open());
    // FormShow is called directly. The moving panel follows the link, still open here.
    m->FormShow();
    EXPECT_TRUE(m->cp_moving->Visible());
    m->bp_usbopen->Click();
    EXPECT_FALSE(xyz->is_open());
    // Closing hides the moving panel again and unchecks the button.
    EXPECT_FALSE(m->cp_moving->Visible());
    EXPECT_FALSE(m->bp_usbopen->checked());

    // Editing the id closes the link at once and unchecks the open button.
    d->bp_usbopen->Click();
    ASSERT_TRUE(xyz->is_open());
    d->e_ids->SetText("VQC");
    EXPECT_FALSE(xyz->is_open());
    EXPECT_FALSE(d->bp_usbopen->checked());
    EXPECT_EQ(d->sv_ids->gettext(1), "VQC");

    // The CT window's way: the id through openstr.
    EXPECT_TRUE(xyz->openstr("VQCT0001"));
    EXPECT_EQ(d->e_ids->Text(), "VQCT0001");
    EXPECT_EQ(d->sv_ids->gettext(1), "VQCT0001");
}

TEST_F(XyzWinTest, TestWindowIsAsHighAsItsShownPanels)
{
    create();
    Tf_xyzmove* m = xyz_testwin();
    // The bottom edge of a control, in client coordinates.
    const auto bottom = [](const qx::Control* c) { return c->Top() + c->Height(); };
    // Link closed: only the buttons, no empty room below them.
    m->Show();
    // Pending events are processed so the window's size reflects its panels before it is measured.
    qx::processMessages();
    ASSERT_FALSE(m->cp_moving->Visible());
    // The 8-pixel slack allows for a small margin below the last panel and nothing more.
    EXPECT_LE(m->ClientHeight(), bottom(m->cp_buttons) + 8);
    // Link open: status and moving panels show whole.
    openFromTestWindow();
    m->FormShow();
    qx::processMessages();
    ASSERT_TRUE(m->cp_moving->Visible());
    for (const Tcp* c : {m->cp_status, m->cp_moving, m->cp_buttons})
        EXPECT_LE(bottom(c), m->ClientHeight()) << c->Name().toStdString();
    EXPECT_LE(m->ClientHeight(), bottom(m->cp_buttons) + 8);
}

TEST_F(XyzWinTest, EndSwitchAndResetShowInBothErrorLines)
{
    create();
    openFromTestWindow();
    Tf_xyzmove* m = xyz_testwin();
    sc.axes[0].minPos = 0; // +X runs the controller's negative way onto this switch
    m->b_move1->Click();
    EXPECT_EQ(text(m->l_error), "error= 211\rend position reached");
    EXPECT_EQ(text(fxyzdef->l_error), "error= 211\rend position reached");
    EXPECT_EQ(m->sv_xep->getcolor(0), xyz_green);
    // Cell 0 of the X end-switch view stays green while cell 2 turns red: the switch that was hit.
    EXPECT_EQ(m->sv_xep->getcolor(2), xyz_red);
    // The move was refused at the switch, so the path and the speed are both shown as 0.
    EXPECT_EQ(text(m->l_moved), "moved =0.00 mm  (0 mm/s)");

    m->b_mcreset->Click();
    EXPECT_EQ(text(m->l_error), "reset ok\rmc_var= 3");
    // One reset reached the emulator, and the reply line shows mc_var 3.
    EXPECT_EQ(sc.resets, 1);
    sc.silentBytes = -1;
    m->b_mcreset->Click();
    // Only the start of the text is checked; the mc_var value after it is not pinned.
    EXPECT_EQ(text(m->l_error).rfind("no reset !!!\rmc_var= ", 0), 0u);
}

TEST_F(XyzWinTest, LoopTestRunsUntilATestFails)
{
    create();
    openFromTestWindow();
    Tf_xyzmove* m = xyz_testwin();
    // The loop test button is hidden until koenner is switched on from the test window.
    EXPECT_FALSE(m->bp_test->Visible());
    m->m_koennerClick();
    EXPECT_TRUE(koenner);
    EXPECT_TRUE(m->bp_test->Visible());
    int polls = 0;
    // Counts the poll commands (code 100). From the third one on, the emulator refuses them, which
    // ends the loop.
    sc.onCommand = [&](uint8_t c) {
        if (c == 100 && ++polls == 3)
            sc.refuse.insert(100);
    };
    m->bp_test->Click();
    EXPECT_FALSE(m->bp_test->checked());
    EXPECT_TRUE(m->Label5->Visible());
    EXPECT_EQ(m->Label5->Font().Color(), xyz_red);
    // The label starts with "3 : " in this run, and the test button is unchecked again.
    EXPECT_EQ(text(m->Label5).rfind("3 : ", 0), 0u) << text(m->Label5);
    EXPECT_EQ(text(m->l_error).rfind("error= 501\rwrong status", 0), 0u);
}

TEST_F(XyzWinTest, MenusAndClose)
{
    create();
    Tf_xyzdef* d = fxyzdef;
    d->Show();
    EXPECT_FALSE(d->cp_special->Visible());
    EXPECT_FALSE(d->m_spezial->Visible());
    // While koenner is off, the main menu holds a single action.
    EXPECT_EQ(d->MainMenu1->actions().size(), 1); // "move tests" only
    d->m_move->Click();
    EXPECT_TRUE(xyz_testwin()->Visible());
    xyz_testwin()->Close();
    EXPECT_FALSE(xyz_testwin()->Visible());
    // The test window's menu item shows the definition window.
    xyz_testwin()->m_resolution->Click();
    EXPECT_TRUE(d->Visible());
    d->m_koenner->Click();
    EXPECT_TRUE(koenner);
    EXPECT_TRUE(d->cp_special->Visible());
    EXPECT_TRUE(d->m_spezial->Visible());
    ASSERT_EQ(d->MainMenu1->actions().size(), 2);
    EXPECT_EQ(d->MainMenu1->actions()[1]->text(), "spezial");
    ASSERT_NE(d->MainMenu1->actions()[1]->menu(), nullptr);
    // Triggering the submenu's first action turns koenner off again, so the item works as a
    // switch.
    d->MainMenu1->actions()[1]->menu()->actions()[0]->trigger(); // "koenner" again
    EXPECT_FALSE(koenner);
    EXPECT_EQ(d->MainMenu1->SubItems(d->m_spezial), std::vector<qx::TMenuItem*>{d->m_koenner});

    // Every close of the definition window writes its settings.
    d->ev_xslope->setvalue(7.5);
    d->b_close->Click();
    EXPECT_FALSE(d->Visible());
    // The stored text is "7.5", written by the close itself with no free or restart in between.
    EXPECT_EQ(value(iniPath(), "f_xyzdef", "ev_xslope"), "7.5");
}

TEST_F(XyzWinTest, ScannerSettingsFilesSaveAndLoad)
{
    create();
    Tf_xyzdef* d = fxyzdef;
    const QString file = dir.filePath("scanner1.ini");
    d->ev_xslope->setvalue(12);
    d->rg_zstepsize->SetItemIndex(1);
    d->e_ids->SetText("VQCT");
    // Each scripted answer is an accepted flag and a path. One answer is used per dialog.
    answers.fileAnswers = {{true, file}};
    d->b_saveClick();
    ASSERT_EQ(answers.files.size(), 1u);
    EXPECT_EQ(answers.files[0].first, qx::FileDialogKind::Save);
    // The save dialog opens in the store's ini folder.
    EXPECT_EQ(answers.files[0].second.initialDir, store.ginipath);
    EXPECT_TRUE(answers.messages.empty());
    EXPECT_EQ(value(file, "f_xyzdef", "ev_xslope"), "12");
    EXPECT_EQ(value(file, "f_xyzdef", "rg_zstepsize"), "1");
    EXPECT_EQ(value(file, "f_xyzdef", "sv_ids_txt1"), "VQCT");
    // Saving writes only to the chosen file; no ev_xslope reached the program's settings file.
    EXPECT_EQ(value(iniPath(), "f_xyzdef", "ev_xslope"), "<missing>");

    d->ev_xslope->setvalue(3);
    d->rg_zstepsize->SetItemIndex(0);
    d->e_ids->SetText("OTHER");
    answers.fileAnswers = {{true, file}};
    d->b_loadClick();
    EXPECT_EQ(answers.files[1].first, qx::FileDialogKind::Open);
    // Loading restores the fields, passes them to the scanner (slope 12000, Z step size index 1)
    // and recomputes the labels. 12 / 200 / 16 gives 3.75 µm.
    EXPECT_DOUBLE_EQ(d->ev_xslope->value(), 12);
    EXPECT_EQ(d->rg_zstepsize->ItemIndex(), 1);
    EXPECT_EQ(d->sv_ids->gettext(1), "VQCT");
    EXPECT_EQ(xyz->axis[1].slope, 12000);
    EXPECT_EQ(xyz->axis[3].stepsizeindex, 1);
    EXPECT_EQ(text(d->l_xminweg).rfind("min.distance\t= 3.75 µm", 0), 0u);

    // Afterwards the store is back on the program's settings file.
    d->ev_xslope->setvalue(9);
    // regwrite(true) now writes to the program's file, while the saved file keeps 12: after
    // loading, the store no longer points at the chosen file.
    d->regwrite(true);
    EXPECT_EQ(value(iniPath(), "f_xyzdef", "ev_xslope"), "9");
    EXPECT_EQ(value(file, "f_xyzdef", "ev_xslope"), "12");

    // A cancelled dialog does nothing.
    d->b_loadClick();
    EXPECT_DOUBLE_EQ(d->ev_xslope->value(), 9);
}

TEST_F(XyzWinTest, UnusableSettingsFilesAreReportedAndChangeNothing)
{
    create();
    Tf_xyzdef* d = fxyzdef;
    d->ev_xslope->setvalue(4);

    // A file without the window's section holds nothing to load.
    const QString other = dir.filePath("other.ini");
    {
        QFile f(other);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The file has a section, just not the definition window's, so it can be read but has
        // nothing to load.
        f.write("[f_main]\r\ntop=1\r\n");
    }
    answers.fileAnswers = {{true, other}};
    d->b_loadClick();
    ASSERT_EQ(answers.messages.size(), 1u);
    EXPECT_EQ(answers.messages[0].text, "Error loading settings from: " + other + "\rno scanner settings in the file");
    EXPECT_DOUBLE_EQ(d->ev_xslope->value(), 4);
    EXPECT_EQ(value(other, "f_main", "top"), "1");
    // The failed load left the file as it was, with no section added for the window.
    EXPECT_EQ(keys(other, "f_xyzdef"), QStringList());

    // A file that cannot be read (here a folder) is neither loaded nor written.
    const QString folder = dir.filePath("afolder");
    ASSERT_TRUE(QDir(dir.path()).mkdir("afolder"));
    // One answer for the save and one for the load. Together with the earlier message, three
    // messages are expected.
    answers.fileAnswers = {{true, folder}, {true, folder}};
    d->b_saveClick();
    d->b_loadClick();
    ASSERT_EQ(answers.messages.size(), 3u);
    // Each message names the file and, on a line of its own, why it failed.
    EXPECT_TRUE(answers.messages[1].text.startsWith("Error saving datat to: " + folder + "\r"));
    EXPECT_TRUE(answers.messages[2].text.startsWith("Error loading settings from: " + folder + "\r"));
    for (int i : {1, 2})
        EXPECT_GT(answers.messages[i].text.section('\r', 1).size(), 3) << answers.messages[i].text.toStdString();
    EXPECT_DOUBLE_EQ(d->ev_xslope->value(), 4);
    // The failed save did not replace the folder with a file.
    EXPECT_TRUE(QFileInfo(folder).isDir());

    // The program's settings file is still the store's.
    d->regwrite(true);
    // After both failures, writing the settings still reaches the program's file.
    EXPECT_EQ(value(iniPath(), "f_xyzdef", "ev_xslope"), "4");
}

// The adapter pulled out during a move from the test window: both windows show the link closed
// and the move's error; plugged in again, "move to zero" opens the link, reads back where the
// move ended and brings the scanner to zero, and the windows show the link open.
TEST_F(XyzWinTest, AdapterPulledDuringAMoveAndPluggedInAgain)
{
    create();
    openFromTestWindow();
    Tf_xyzmove* m = xyz_testwin();
    // -1 until a move start (codes 1 to 6) is seen, then a count of the polls that follow. At the
    // third poll the channel is removed and the hook cleared, so this happens once.
    auto polls = std::make_shared<int>(-1);
    sc.onCommand = [this, polls](uint8_t code) {
        if (*polls < 0 && code >= 1 && code <= 6)
            *polls = 0;
        else if (*polls >= 0 && code == 100 && ++*polls == 3) {
            emu.removeChannel(ch); // pulled out
            sc.onCommand = nullptr;
        }
    };
    m->ev_fahr1->setvalue(10);
    m->b_move1->Click();
    // Losing the channel mid-move leaves the link closed, and both open buttons and the info line
    // show it.
    EXPECT_FALSE(xyz->is_open());
    EXPECT_FALSE(m->bp_usbopen->checked());
    EXPECT_FALSE(fxyzdef->bp_usbopen->checked());
    EXPECT_EQ(text(fxyzdef->l_usbinfo), "no adapter open");
    EXPECT_EQ(text(m->l_error), "error= 227\rerror waiting  for move end");
    EXPECT_EQ(m->l_error->Font().Color(), xyz_red);
    // The emulator moved, but the window keeps the last position the scanner confirmed.
    EXPECT_EQ(m->sv_xap->gettext(1), "0.00mm"); // nothing confirmed yet

    // A new channel is added with the same serial, and both sc and ch are moved to it.
    ch = &emu.addDevice("VQCT0001", "VQCT scanner");
    sc.attach(*ch);
    // The fixture's clock is moved forward before the button is pressed.
    clk.advance(3000000);
    // The click opens the link again by itself, reads the position where the move ended and drives
    // the scanner to zero.
    m->b_movetozero->Click();
    EXPECT_TRUE(xyz->is_open());
    EXPECT_TRUE(m->bp_usbopen->checked());
    EXPECT_TRUE(fxyzdef->bp_usbopen->checked());
    EXPECT_EQ(text(fxyzdef->l_usbinfo), "VQCT0001\rVQCT scanner");
    EXPECT_EQ(text(m->l_error), "error= 0\rOK !!!");
    // The emulator's X axis is back at 0 and the window shows 0.00 mm.
    EXPECT_EQ(sc.axes[0].pos, 0);
    EXPECT_EQ(xyz->aktpos(), pos0);
    EXPECT_EQ(m->sv_xap->gettext(1), "0.00mm");
}
