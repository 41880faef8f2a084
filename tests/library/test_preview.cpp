// Bitmap print preview: placement on the page, border raising, saving as BMP or JPEG, printing,
// the retry loop with "lastprinterror.bmp" and the error panel, zoom steps, settings keys.
#include "vq_inifile.h"
#include "vq_reg.h"
#include "vq_special.h"

#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QFile>
#include <QFontInfo>
#include <QFontMetrics>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace vq;

namespace {

// Returns a solid-colour RGB32 image of the given size. The checks that follow look only at sizes,
// placement and file headers, never at pixel content.
QImage bitmap(int w, int h)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(qRgb(30, 90, 200));
    return img;
}

// Returns an empty array when the file cannot be opened, so a missing output makes the size and
// prefix checks fail rather than throw.
QByteArray readAll(const QString& file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class PreviewTest : public ::testing::Test {
protected:
    // The order matters: the settings store is registered before any preview runs, and the printer
    // is reset to the system printers before the skip check. The tests expect the no-printer case
    // (an A4 PDF file as target), so a machine with a real printer driver is skipped.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // The executable path puts the settings file at dir/quarvix.ini, which is the file that
        // iniValue and the tests write and read back.
        store.set_executable(dir.filePath("quarvix"));
        set_persist_store(&store);
        Printer().UseSystemPrinters();
        if (PrinterDriverExists())
            GTEST_SKIP() << "a system printer is installed";
        QDir(dir.path()).mkpath("prog/data");
        // These are the candidate folders for lastprinterror.bmp, tried in this order;
        // DumpGoesToTheDataFolderOrIsReported replaces the list per case.
        printerror_folders = [this] { return QStringList{dir.filePath("prog/"), dir.filePath("prog/data/")}; };
    }
    void TearDown() override
    {
        // The hooks are global, so each is cleared here; otherwise the next test would inherit a
        // user script or a forced render failure.
        preview_modal = nullptr;
        render_fault = nullptr;
        Printer().UseSystemPrinters();
        Printer().SetOrientation(poPortrait);
        set_persist_store(nullptr);
    }
    // Runs one print; the hook acts as the user at every modal display.
    int run(const QImage& bmp, std::function<void(Tf_Preview*, int call)> user)
    {
        int calls = 0;
        // The hook hands the user the current count and then increments it, so the first modal
        // display is call 0 and the return value is the number of displays.
        preview_modal = [&](Tf_Preview* f) { user(f, calls++); };
        preview_print(bmp);
        // Once preview_print returns, the form must already be gone, whether it was closed by a
        // button, a key or the error panel.
        EXPECT_EQ(f_Preview, nullptr);
        return calls;
    }
    QString iniValue(const QString& key) const
    {
        TVmeminifile ini(dir.filePath("quarvix.ini"));
        // "<missing>" is the default so that a key absent from the section reads differently from
        // any stored value.
        return ini.ReadString("f_Preview", key, "<missing>");
    }
    // The drawn rectangle of page 1 in millimetres.
    static qx::TRect placedMm(Tf_Preview* f)
    {
        // Exactly one drawn item is expected on page 1. Anything else gives a default rectangle,
        // which can never equal an expected placement.
        const auto& items = f->Pages1->PagePicture(0).Items();
        if (items.size() != 1)
            return {};
        const QRect d = items[0].dest;
        TPages* p = f->Pages1;
        // Pixel coordinates are converted to millimetres separately per axis; right and bottom are
        // computed as left plus width and top plus height.
        return qx::Rect(p->PxToMmX(d.left()), p->PxToMmY(d.top()), p->PxToMmX(d.left() + d.width()),
                        p->PxToMmY(d.top() + d.height()));
    }

    QTemporaryDir dir;
    // This is the settings store that SetUp registers globally and TearDown unregisters; the
    // preview persists its keys through it.
    oreg_tool store;
    // Holds the scripted answers for file dialogs (fileAnswers), and records the messages shown
    // and the file dialogs requested.
    qx::ScriptedResponder answers;
    // Installs the scripted answers for the fixture's whole lifetime; it is declared after answers
    // so it is constructed after them and destroyed before them.
    qx::ScopedResponder scope{&answers};
};

} // namespace

TEST_F(PreviewTest, PlacesTheBitmapInsideTheBordersKeepingItsAspect)
{
    struct Case {
        QSize bmp;
        qx::TRect mm;
    } cases[] = {
        {{800, 400}, qx::Rect(10, 10, 200, 105)}, // fills the width
        {{400, 800}, qx::Rect(10, 10, 148, 287)}, // height-limited: w = trunc(277 * 0.5)
    };
    for (const Case& c : cases) {
        qx::TRect placed;
        QSize paper;
        const int calls = run(bitmap(c.bmp.width(), c.bmp.height()), [&](Tf_Preview* f, int call) {
            if (call == 0) {
                EXPECT_TRUE(f->isVisible());
                f->rg_orie->SetItemIndex(0); // portrait (kept from the last run: no change)
                // Refresh closes this modal display and renders again, which is why every case
                // expects two displays and reads the placement on call 1.
                f->btnrefresh->Click();      // renders again
                return;
            }
            paper = f->Pages1->PaperSize();
            placed = placedMm(f);
            // After a render the zoom panel shows "Fit", not a percentage.
            EXPECT_EQ(f->StatusBar1->PanelText(1), QString("Fit"));
            f->btnClose->Click();
        });
        EXPECT_EQ(calls, 2);
        EXPECT_EQ(paper, QSize(210, 297));
        EXPECT_EQ(placed, c.mm) << c.bmp.width() << "x" << c.bmp.height();
    }
}

TEST_F(PreviewTest, BordersAreRaisedToThePrinterMarginsAndPersist)
{
    // The PDF printer's margins of 12 mm left and right and 11 mm top and bottom are above the 10
    // mm borders, so the borders are raised to them. The inner width of 210 - 24 = 186 mm gives a
    // height of 93 mm for the 2:1 bitmap, placing it at 12..198 by 11..104.
    Printer().UsePdfPrinter(dir.filePath("m.pdf"), 300, QMarginsF(12, 11, 12, 11));
    Printer().SetOrientation(poPortrait);
    qx::TRect placed;
    run(bitmap(800, 400), [&](Tf_Preview* f, int call) {
        if (call == 0) {
            f->rg_orie->SetItemIndex(0);
            return;
        }
        EXPECT_EQ(f->evp_border->getvalue(1), 12.0);
        EXPECT_EQ(f->evp_border->getvalue(2), 11.0);
        placed = placedMm(f);
        f->BtnCloseClick(f);
    });
    EXPECT_EQ(placed, qx::Rect(12, 11, 198, 104)); // 186 wide, 93 high
    // The raised borders are written to the settings file, so the next preview starts from them.
    EXPECT_EQ(iniValue("evp_border_1"), "12");
    EXPECT_EQ(iniValue("evp_border_2"), "11");
    EXPECT_EQ(iniValue("rg_orie"), "0");
}

TEST_F(PreviewTest, WindowSettingsKeys)
{
    run(bitmap(100, 50), [](Tf_Preview* f, int) {
        EXPECT_EQ(f->Name(), "f_Preview");
        f->BtnCloseClick(f);
    });
    TVmeminifile ini(dir.filePath("quarvix.ini"));
    QStringList keys = ini.ReadSection("f_Preview");
    // Keys are lowercased before the lookup so the check does not depend on how the store cases
    // them.
    for (QString& k : keys)
        k = k.toLower();
    for (const char* k :
         {"top", "left", "height", "width", "windowstate", "evp_border_1", "evp_border_2", "evp_border_checked",
          "rg_orie", "rg_selection", "b_continue_checked", "cp_buttons_collapsed", "cp_selection_collapsed"})
        EXPECT_TRUE(keys.contains(k)) << k << " in " << keys.join(",").toStdString();
    EXPECT_EQ(iniValue("rg_orie"), "1");      // "lanscape" as designed
    EXPECT_EQ(iniValue("rg_selection"), "0"); // Retry as designed
    EXPECT_EQ(iniValue("windowstate"), "2");  // maximised

    // the next print starts from the stored values
    TVmeminifile w(dir.filePath("quarvix.ini"));
    // Changing the stored border between runs shows that the form reads its settings on each
    // preview_print rather than once.
    w.WriteString("f_Preview", "evp_border_1", "20");
    w.UpdateFile();
    run(bitmap(100, 50), [](Tf_Preview* f, int) {
        EXPECT_EQ(f->evp_border->getvalue(1), 20.0);
        f->BtnCloseClick(f);
    });
}

TEST_F(PreviewTest, SavesBitmapOrJpegByExtension)
{
    const QImage bmp = bitmap(800, 400);
    struct Case {
        QString name;
        int filterIndex;
        QString written;
        bool jpeg;
    } cases[] = {
        {"out/x.Bmp", 1, "out/x.Bmp", false},
        {"out/x.JPG", 2, "out/x.JPG", true},
        // the JPEG format's other extension names it too
        {"out/pic1.jpeg", 1, "out/pic1.jpeg", true},
        {"out/pic2.JPEG", 1, "out/pic2.JPEG", true},
        {"out/pic3.jpg", 1, "out/pic3.jpg", true},
        // an extension the filters do not offer: the chosen type's is added
        {"out/x.png", 1, "out/x.png.jpg", true},
        {"out/x.png", 2, "out/x.png.bmp", false},
        {"sub/y", 1, "sub/y.jpg", true},
        {"sub/z", 2, "sub/z.bmp", false},
    };
    for (const Case& c : cases) {
        // One scripted answer for the save dialog: accepted, with this path.
        answers.fileAnswers = {{true, dir.filePath(c.name)}};
        answers.messages.clear();
        bool closed = false;
        run(bmp, [&](Tf_Preview* f, int) {
            f->SaveDialog.filterIndex = c.filterIndex;
            f->btnsave->Click();
            // Read before the fallback close: a successful save must close the window by itself.
            closed = !f->isVisible();
            if (!closed)
                f->BtnCloseClick(f);
        });
        EXPECT_TRUE(closed) << c.name.toStdString();
        const QByteArray d = readAll(dir.filePath(c.written));
        ASSERT_GT(d.size(), 4) << c.written.toStdString();
        if (c.jpeg) {
            // A JPEG starts with the FF D8 FF marker bytes, and FF C0 is the baseline frame
            // header; a BMP starts with "BM" and keeps the pixel size.
            EXPECT_EQ(d.left(3), QByteArray("\xFF\xD8\xFF", 3)) << c.name.toStdString();
            EXPECT_TRUE(d.contains(QByteArray("\xFF\xC0", 2))) << c.name.toStdString();
        } else {
            EXPECT_EQ(d.left(2), QByteArray("BM")) << c.name.toStdString();
            EXPECT_EQ(QImage(dir.filePath(c.written)).size(), QSize(800, 400));
        }
        ASSERT_EQ(answers.messages.size(), 1u);
        // Messages separate their lines with "\r".
        EXPECT_EQ(answers.messages[0].text, "Image saved to \r" + dir.filePath(c.written));
    }

    // a name that cannot be written: the message, the window stays open
    QFile blocker(dir.filePath("blocker"));
    // "blocker" is a plain file, so no folder of that name can be created under it and the save
    // fails.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    answers.fileAnswers = {{true, dir.filePath("blocker/x.jpg")}};
    answers.messages.clear();
    run(bmp, [&](Tf_Preview* f, int) {
        f->btnsave->Click();
        EXPECT_TRUE(f->isVisible());
        f->BtnCloseClick(f);
    });
    ASSERT_EQ(answers.messages.size(), 1u);
    EXPECT_EQ(answers.messages[0].text, "Error saving \r" + dir.filePath("blocker/x.jpg") + "\rthe folder " +
                                            dir.filePath("blocker") + " cannot be made");

    // cancelled: nothing
    answers.fileAnswers = {{false, QString()}};
    answers.messages.clear();
    run(bmp, [&](Tf_Preview* f, int) {
        f->btnsave->Click();
        EXPECT_TRUE(f->isVisible());
        f->BtnCloseClick(f);
    });
    EXPECT_TRUE(answers.messages.empty());
}

TEST_F(PreviewTest, PrintsPageOneOrSaysItWasNotPrinted)
{
    // Without a printer the page is A4 and Print asks for a PDF file: cancelled, nothing is
    // printed; a file that cannot be written is reported; a name without extension gets ".pdf".
    ASSERT_FALSE(Printer().Installed()) << "the test machine has a printer";
    run(bitmap(200, 100), [](Tf_Preview* f, int) {
        // With no printer, status panel 2 names a PDF file target and the landscape A4 size.
        EXPECT_EQ(f->StatusBar1->PanelText(2), "PDF file  -  A4 (297 x 210mm)");
        f->btnPrint->Click();
    });
    // The first run has no scripted file answer, so the PDF dialog is cancelled and nothing is
    // reported; answers.files records that one dialog with its filter.
    EXPECT_TRUE(answers.messages.empty());
    ASSERT_EQ(answers.files.size(), 1u);
    EXPECT_EQ(answers.files[0].second.filter, "PDF (*.pdf)|*.pdf");
    // A path under /proc cannot be created, so the print fails with a message.
    answers.fileAnswers = {{true, QStringLiteral("/proc/no/print.pdf")}};
    run(bitmap(200, 100), [](Tf_Preview* f, int) { f->btnPrint->Click(); });
    ASSERT_EQ(answers.messages.size(), 1u);
    EXPECT_EQ(answers.messages[0].text, "error\rImage was not printed");
    answers.messages.clear();
    // The name has no extension, so ".pdf" is appended and the file checked is nopaper.pdf.
    answers.fileAnswers = {{true, dir.filePath("nopaper")}};
    run(bitmap(200, 100), [](Tf_Preview* f, int) { f->btnPrint->Click(); });
    ASSERT_EQ(answers.messages.size(), 1u);
    EXPECT_EQ(answers.messages[0].text, "Image succesfull printed");
    EXPECT_TRUE(readAll(dir.filePath("nopaper.pdf")).startsWith("%PDF"));
    EXPECT_FALSE(Printer().Installed()); // back to the system's printers

    const QString pdf = dir.filePath("print.pdf");
    // A named PDF printer replaces the file-dialog path; the status line then shows its name.
    Printer().UsePdfPrinter(pdf, 300);
    answers.messages.clear();
    run(bitmap(200, 100), [](Tf_Preview* f, int) {
        EXPECT_EQ(f->StatusBar1->PanelText(2), CurrentPrinterName() + "  -  A4 (297 x 210mm)");
        f->btnPrint->Click();
    });
    ASSERT_EQ(answers.messages.size(), 1u);
    EXPECT_EQ(answers.messages[0].text, "Image succesfull printed");
    EXPECT_TRUE(readAll(pdf).startsWith("%PDF"));
}

TEST_F(PreviewTest, PrinterSetupTakesTheOrientationAndRendersAgain)
{
    // The hook stands in for the printer setup dialog: it sets portrait and reports OK.
    printer_setup_dialog = [] {
        Printer().SetOrientation(poPortrait); // the user picked portrait
        return true;
    };
    QSize paper;
    const int calls = run(bitmap(200, 100), [&](Tf_Preview* f, int call) {
        if (call == 0) {
            EXPECT_EQ(f->rg_orie->ItemIndex(), 1);
            EXPECT_EQ(f->Pages1->PaperSize(), QSize(297, 210));
            f->btnPrintsetup->Click();
            EXPECT_EQ(f->rg_orie->ItemIndex(), 0);
            // Setup closes the display with mres 1 and the preview is rendered again in portrait,
            // 210 x 297. Escape on the second display closes with mres 0.
            EXPECT_EQ(mres, 1);
            EXPECT_FALSE(f->isVisible());
            return;
        }
        paper = f->Pages1->PaperSize();
        QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(f, &esc);
        EXPECT_FALSE(f->isVisible());
        EXPECT_EQ(mres, 0);
    });
    // TearDown does not clear this hook, so it is reset here.
    printer_setup_dialog = nullptr;
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(paper, QSize(210, 297));
}

// The keyboard: Enter prints as the Print button does, Esc closes without printing; on the
// error panel Enter takes the chosen item and Esc cancels the print.
TEST_F(PreviewTest, EnterPrintsAndEscCloses)
{
    const QString pdf = dir.filePath("keys.pdf");
    Printer().UsePdfPrinter(pdf, 300);
    const auto key = [](Tf_Preview* f, int k) {
        QKeyEvent e(QEvent::KeyPress, k, Qt::NoModifier);
        QApplication::sendEvent(f, &e);
    };
    for (int k : {int(Qt::Key_Return), int(Qt::Key_Enter), int(Qt::Key_Escape)}) {
        SCOPED_TRACE(k);
        // Removing the PDF first ensures that any file found afterwards was written in this
        // iteration.
        QFile::remove(pdf);
        answers.messages.clear();
        const int calls = run(bitmap(200, 100), [&](Tf_Preview* f, int) {
            key(f, k);
            EXPECT_FALSE(f->isVisible());
        });
        EXPECT_EQ(calls, 1);
        if (k == Qt::Key_Escape) {
            EXPECT_TRUE(answers.messages.empty());
            EXPECT_FALSE(QFile::exists(pdf));
        } else {
            ASSERT_EQ(answers.messages.size(), 1u);
            EXPECT_EQ(answers.messages[0].text, "Image succesfull printed");
            EXPECT_TRUE(readAll(pdf).startsWith("%PDF"));
        }
    }
    // The error panel after eleven failed renders (later renders work).
    for (int k : {int(Qt::Key_Escape), int(Qt::Key_Return)}) {
        SCOPED_TRACE(k);
        int renders = 0;
        // The first 11 renders fail and later ones succeed. With Retry chosen, Enter renders again
        // and gives a second display; Escape cancels after one.
        render_fault = [&] { return ++renders <= 11; };
        const int calls = run(bitmap(200, 100), [&](Tf_Preview* f, int call) {
            if (call == 0) {
                EXPECT_TRUE(f->cp_selection->Visible());
                f->rg_selection->SetItemIndex(0); // Retry
                key(f, k);
                EXPECT_FALSE(f->isVisible());
                return;
            }
            EXPECT_FALSE(f->cp_selection->Visible());
            f->BtnCloseClick(f);
        });
        EXPECT_EQ(calls, k == Qt::Key_Escape ? 1 : 2) << "Esc cancels, Enter retries";
    }
}

// Every tool bar caption fits its button with room at both ends, "Borders     X/Y [mm]" reads on
// one line, and the second preview looks as the first.
TEST_F(PreviewTest, ControlsReadWholeInEveryPreview)
{
    // The button fonts of both rounds are recorded and compared, so the second preview must match
    // the first.
    std::vector<QString> fonts[2];
    for (int round = 0; round < 2; ++round)
        run(bitmap(300, 200), [&](Tf_Preview* f, int) {
            for (qx::TBitBtn* b :
                 {f->btnPrint, f->btnsave, f->btnPrintsetup, f->btnZoomIn, f->btnZoomOut, f->btnrefresh, f->btnClose}) {
                QString plain = b->text();
                plain.remove('&');
                const QFontMetrics fm(b->font());
                // The caption without its '&' mnemonic plus 12 pixels of room must fit the button,
                // and each button is at least 68 pixels wide.
                EXPECT_LE(fm.horizontalAdvance(plain) + 12, b->width()) << plain.toStdString();
                EXPECT_GE(b->width(), 68) << plain.toStdString();
                fonts[round].push_back(QFontInfo(b->font()).family() + " " +
                                       QString::number(QFontInfo(b->font()).pixelSize()));
            }
            qx::TLabel& l = *f->evp_border->ftext;
            const QFontMetrics fm(l.qwidget()->font());
            EXPECT_LE(fm.horizontalAdvance(l.Caption()), l.Width()) << "wraps";
            EXPECT_GE(l.Height(), fm.height());
            // The label lies inside the bottom panel, under nothing.
            const QRect r(l.qwidget()->mapTo(f, QPoint(0, 0)), l.qwidget()->size());
            const QRect panel(f->cp_buttons->qwidget()->mapTo(f, QPoint(0, 0)), f->cp_buttons->qwidget()->size());
            EXPECT_TRUE(panel.contains(r));
            EXPECT_FALSE(
                r.intersects(QRect(f->rg_orie->qwidget()->mapTo(f, QPoint(0, 0)), f->rg_orie->qwidget()->size())));
            f->btnClose->Click();
        });
    EXPECT_EQ(fonts[0], fonts[1]);
}

TEST_F(PreviewTest, ZoomSteps)
{
    run(bitmap(200, 100), [](Tf_Preview* f, int) {
        struct Step {
            int zoom;
            bool in;
            int to;
        } steps[] = {{150, true, 200}, {200, true, 200}, {25, false, 25}, {100, false, 75}, {50, true, 75}};
        for (const Step& s : steps) {
            f->Pages1->SetZoom(s.zoom);
            (s.in ? f->btnZoomIn : f->btnZoomOut)->Click();
            EXPECT_EQ(f->Pages1->Zoom(), s.to) << s.zoom;
            EXPECT_EQ(f->StatusBar1->PanelText(1), QString::number(s.to) + "%");
        }
        f->BtnCloseClick(f);
    });
}

TEST_F(PreviewTest, ElevenFailuresWriteTheDumpOnceThenShowTheErrorPanel)
{
    const QString dump = dir.filePath("prog/lastprinterror.bmp");
    for (int choice : {1, 0}) {
        int renders = 0;
        // At the 11th render the dump must already exist, having been written at the 10th failure.
        // It is removed here, so its absence at the end proves it was not written again.
        render_fault = [&] {
            if (++renders == 11) {
                EXPECT_TRUE(QFile::exists(dump)) << "written at the 10th failure";
                QFile::remove(dump);
            }
            return renders <= 11; // with Retry the later renders work
        };
        const int calls = run(bitmap(640, 480), [&](Tf_Preview* f, int call) {
            if (call == 0) {
                EXPECT_TRUE(f->cp_selection->Visible());
                EXPECT_EQ(f->cp_selection->headercaption(), "Printing Error !!!");
                EXPECT_FALSE(f->ToolBar1->Visible());
                EXPECT_FALSE(f->b_continue->checked());
                f->rg_selection->SetItemIndex(choice);
                // Choice 0 (Retry) renders once more successfully and shows the normal preview;
                // choice 1 ends the print after one display. In both cases renders ends at 11.
                f->b_continue->Click(); // a choice is made: the window closes
                EXPECT_FALSE(f->isVisible());
                return;
            }
            EXPECT_FALSE(f->cp_selection->Visible());
            EXPECT_TRUE(f->ToolBar1->Visible());
            f->BtnCloseClick(f);
        });
        EXPECT_EQ(renders, 11) << "choice " << choice;
        EXPECT_EQ(calls, choice == 0 ? 2 : 1) << "Retry shows the preview again";
        EXPECT_FALSE(QFile::exists(dump)) << "not written again";
    }
}

TEST_F(PreviewTest, DumpGoesToTheDataFolderOrIsReported)
{
    // a file where the program folder should be: it cannot take the dump
    QFile blocker(dir.filePath("ro"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    struct Case {
        QStringList folders;
        QString expected; // empty: nowhere, reported
    } cases[] = {
        {{dir.filePath("ro/"), dir.filePath("prog/data/")}, dir.filePath("prog/data/lastprinterror.bmp")},
        {{dir.filePath("ro/"), dir.filePath("ro/data/")}, QString()},
    };
    for (const Case& c : cases) {
        printerror_folders = [&] { return c.folders; };
        answers.messages.clear();
        int renders = 0;
        render_fault = [&] { return ++renders <= 11; };
        run(bitmap(30, 20), [&](Tf_Preview* f, int) {
            // Item 1 and Close end the print without a retry, so exactly 11 renders happen.
            f->rg_selection->SetItemIndex(1);
            f->Close();
        });
        EXPECT_EQ(renders, 11);
        if (c.expected.isEmpty()) {
            ASSERT_EQ(answers.messages.size(), 1u);
            EXPECT_TRUE(answers.messages[0].text.startsWith("lastprinterror.bmp could not be written"));
        } else {
            EXPECT_TRUE(QFile::exists(c.expected));
            EXPECT_TRUE(answers.messages.empty());
        }
    }
}

TEST_F(PreviewTest, EmptyBitmapCountsAsFailedRender)
{
    int calls = 0;
    // A bitmap of height 0 fails to render, so the error panel appears on the first display, and
    // its dump cannot be written either, which yields the one message.
    const int modal = run(QImage(300, 0, QImage::Format_RGB32), [&](Tf_Preview* f, int) {
        ++calls;
        EXPECT_TRUE(f->cp_selection->Visible());
        f->rg_selection->SetItemIndex(1);
        f->Close();
    });
    EXPECT_EQ(modal, 1);
    ASSERT_EQ(answers.messages.size(), 1u); // the empty bitmap cannot be dumped either
}

// A picture with no room inside the borders is no failed render: the empty page is shown, so
// that the borders can be corrected in the preview.
TEST_F(PreviewTest, NoRoomInsideTheBordersShowsTheEmptyPage)
{
    QFile ini(dir.filePath("quarvix.ini"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    // With 99 mm borders on portrait A4, the inner area is 12 x 99 mm. The 1x1000 bitmap is
    // height-limited to 99 mm, which gives a width of 0.099 mm, truncated to 0.
    ini.write("[f_Preview]\r\nevp_border_1=99\r\nevp_border_2=99\r\nrg_orie=0\r\n");
    ini.close();
    int renders = 0;
    // No fault is forced; the hook only counts renders. A single render proves there was no retry
    // loop, no dump and no message.
    render_fault = [&] {
        ++renders;
        return false;
    };
    const int calls = run(bitmap(1, 1000), [&](Tf_Preview* f, int) { // 99 mm x 0.001: no width
        EXPECT_FALSE(f->cp_selection->Visible());
        EXPECT_TRUE(f->ToolBar1->Visible());
        EXPECT_EQ(f->Pages1->PageCount(), 1);
        EXPECT_TRUE(f->Pages1->PagePicture(0).Items().empty());
        f->btnClose->Click();
    });
    EXPECT_EQ(renders, 1);
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(QFile::exists(dir.filePath("prog/lastprinterror.bmp")));
    EXPECT_TRUE(answers.messages.empty());
}
