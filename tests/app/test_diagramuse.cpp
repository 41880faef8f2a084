// The A-scan diagram of the running program as a user works it: the "more" panel opens on a
// click, the cursors go on and their three readouts show caption and value whole, "save
// picture" from the Save menu writes an image that reads back, and printing on a machine
// without a printer goes into a PDF file whose page shows the diagram without the screen's
// controls and with the whole print header.
#include "program_fixture.h"

#include "qx_graphics.h"
#include "u_trebowin.h"
#include "uf_trebo.h"
#include "ufr_dia.h"
#include "vq_xmlser.h"
#include "ufr_diaf.h"
#include "uf_ascan.h"
#include "uf_fft.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QDir>
#include <QApplication>
#include <QFontMetrics>
#include <QImageReader>
#include <QMenu>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <algorithm>
#include <map>
#include <tuple>
#include <utility>
#include <gtest/gtest.h>

using namespace qx;

namespace {

void ProgramTest_run_for(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// A screen reader's press on a control.
void press(QWidget* w)
{
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
    ASSERT_TRUE(a && a->actionInterface()) << w->objectName().toStdString();
    a->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    ProgramTest_run_for(20);
}

// Each line of a readout holds its text whole.
void expect_whole(vq::Tfsv* r)
{
    ASSERT_TRUE(r->isVisible()) << r->Name().toStdString();
    for (QWidget* line : r->findChildren<QWidget*>()) {
        auto* l = dynamic_cast<Control*>(line);
        if (!l || !line->isVisible() || l->Caption().isEmpty())
            continue;
        const QFontMetrics fm(line->font());
        EXPECT_LE(fm.horizontalAdvance(l->Caption()), line->contentsRect().width())
            << r->Name().toStdString() << ": \"" << l->Caption().toStdString() << "\" in " << line->width() << " px";
    }
}

// The caption of a box reads on its background: in the box's picture the colour that covers
// most of it is the background, and the colour that stands out most from it (in at least two
// pixels) reaches 4.5:1. A disabled caption stays grey and embossed.
double caption_contrast(QWidget* box)
{
    const QImage img = box->grab().toImage();
    std::map<QRgb, int> count;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            ++count[img.pixel(x, y)];
    const auto bg = std::max_element(count.begin(), count.end(), [](auto& a, auto& b) { return a.second < b.second; });
    double best = 1;
    for (const auto& [c, n] : count)
        if (n >= 2)
            best = std::max(best, contrastRatio(QColor(c), QColor(bg->first)));
    return best;
}

} // namespace

class DiagramUseTest : public ProgramTest {};

TEST_F(DiagramUseTest, MoreCursorsSavePictureAndPrintToPdf)
{
    start();
    f_main->bsw_measure->doclick();
    ASSERT_TRUE(run_until([] { return f_ascan->fr_dia1->Scope->Channels[0].Data.Count() > 0; }));
    f_main->bsw_measure->doclick();
    Tfr_diaf* d = f_ascan->fr_dia1;
    QApplication::setActiveWindow(f_main);
    f_main->activateWindow();
    QCoreApplication::processEvents();

    // "more" opens on a click on its header and shows the cursor box.
    ASSERT_TRUE(d->cp_more->Collapsed());
    QTest::mouseClick(d->cp_more->HeaderPanel, Qt::LeftButton);
    EXPECT_FALSE(d->cp_more->Collapsed());
    QCoreApplication::processEvents();
    ASSERT_TRUE(d->cb_cursor->isVisible());
    QTest::keyClick(d->cb_cursor, Qt::Key_Space); // the box ticked from the keyboard
    ASSERT_TRUE(d->cb_cursor->Checked());
    run_for(50);
    for (vq::Tfsv* r : {d->fsv_cur1, d->fsv_cur2, d->fsv_curd})
        expect_whole(r);
    EXPECT_EQ(d->fsv_curd->gettext(0), "delta Cursors");
    EXPECT_TRUE(d->fsv_curd->gettext(1).startsWith("(")) << d->fsv_curd->gettext(1).toStdString();
    // The groups of the side column fold and unfold by their "-"/"+" button.
    for (Tcp* g : {f_ascan->cp_fft, f_ascan->cp_cep, f_ascan->cp_diaascanselection}) {
        SCOPED_TRACE(g->Name().toStdString());
        ASSERT_TRUE(g->Collapser->isVisible());
        EXPECT_EQ(g->Collapser->width(), g->Collapser->height());
        const int open = g->Height();
        QTest::mouseClick(g->Collapser, Qt::LeftButton);
        EXPECT_TRUE(g->Collapsed());
        EXPECT_LT(g->Height(), open);
        EXPECT_EQ(g->Collapser->Caption(), "+");
        QTest::mouseClick(g->Collapser, Qt::LeftButton);
        EXPECT_FALSE(g->Collapsed());
        EXPECT_EQ(g->Height(), open);
    }
    // Folded again by a second click; a screen reader's press on "more" opens it too.
    QTest::mouseClick(d->cp_more->HeaderPanel, Qt::LeftButton);
    EXPECT_TRUE(d->cp_more->Collapsed());
    press(d->cp_more->HeaderPanel);
    EXPECT_FALSE(d->cp_more->Collapsed());
    press(d->cp_more->HeaderPanel);
    EXPECT_TRUE(d->cp_more->Collapsed());

    // Save -> "save picture": the file dialog, then a JPEG and a bitmap that read back.
    for (const char* name : {"picture", "picture.bmp"}) {
        const QString file = dir.filePath(QString::fromLatin1(name));
        answers.fileAnswers = {{true, file}};
        answers.messages.clear();
        d->Scope->ToolBar.Buttons.Save.Click();
        ASSERT_TRUE(choose(QStringLiteral("save picture")));
        const QString written = QString::fromLatin1(name).contains('.') ? file : file + ".jpg";
        ASSERT_EQ(answers.messages.size(), 1u);
        EXPECT_EQ(answers.messages[0].text, "Image saved to \r" + written);
        QImageReader reader(written);
        const QImage back = reader.read();
        EXPECT_FALSE(back.isNull()) << written.toStdString() << ": " << reader.errorString().toStdString();
        EXPECT_EQ(back.size(), d->Scope->size());
    }
    // A folder that cannot be made: the user is told.
    answers.fileAnswers = {{true, QStringLiteral("/proc/no/picture.jpg")}};
    answers.messages.clear();
    d->Scope->ToolBar.Buttons.Save.Click();
    ASSERT_TRUE(choose(QStringLiteral("save picture")));
    ASSERT_EQ(answers.messages.size(), 1u);
    EXPECT_EQ(answers.messages[0].text, "Error saving \r/proc/no/picture.jpg\rthe folder /proc/no cannot be made");

    // Print: without a printer the preview prints into a PDF file the user names.
    const bool system_printer = vq::Printer().Installed();
    const QString pdf = dir.filePath("diagram.pdf");
    if (system_printer)
        vq::Printer().UsePdfPrinter(pdf, 150);
    else
        answers.fileAnswers = {{true, dir.filePath("diagram")}};
    QImage printed;
    QString paper;
    vq::preview_modal = [&](vq::Tf_Preview* f) {
        printed = *vq::mybmp;
        paper = f->StatusBar1->PanelText(2);
        f->btnPrint->Click();
    };
    answers.messages.clear();
    d->Scope->ToolBar.Buttons.Print.Click();
    ASSERT_EQ(answers.messages.size(), 1u);
    EXPECT_EQ(answers.messages[0].text, "Image succesfull printed");
    EXPECT_TRUE(paper.contains("A4 (")) << paper.toStdString();
    if (qEnvironmentVariableIsSet("QX_KEEP_PDF"))
        QFile::copy(pdf, qEnvironmentVariable("QX_KEEP_PDF"));
    QFile out(pdf);
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    EXPECT_TRUE(out.read(4) == "%PDF");
    out.close();

    // The picture: the whole header in rows inside the bar, none of the screen's controls.
    ASSERT_FALSE(printed.isNull());
    TToolBar* tb = d->tb1;
    ASSERT_GT(tb->ButtonCount(), 5);
    for (int i = 0; i < tb->ButtonCount(); ++i) {
        const QRect g = tb->Buttons(i)->geometry();
        EXPECT_LE(g.right(), printed.width()) << i;
        EXPECT_LE(g.right(), tb->Width()) << tb->Buttons(i)->Caption().toStdString();
    }
    EXPECT_FALSE(tb->Visible()); // screen as before
    EXPECT_TRUE(d->cp_more->isVisible());
    EXPECT_TRUE(d->cb_fftcursor->isVisible());

    // The text of the page: title, and each header entry whole.
    const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    if (pdftotext.isEmpty())
        GTEST_SKIP() << "pdftotext (poppler-utils) not installed";
    QProcess p;
    p.start(pdftotext, {pdf, QStringLiteral("-")});
    ASSERT_TRUE(p.waitForFinished(30000));
    const QString text = QString::fromUtf8(p.readAllStandardOutput()).simplified();
    EXPECT_TRUE(text.contains(d->Scope->Title.Text())) << text.toStdString();
    for (const QString& entry : {f_main->tb1->Buttons(7)->Caption(), f_main->tb1->Buttons(8)->Caption()})
        EXPECT_TRUE(text.contains(entry.simplified())) << entry.toStdString() << " in " << text.toStdString();
    for (const char* control : {"more", "FFT range"})
        EXPECT_FALSE(text.contains(QString::fromLatin1(control))) << control;
}

// The FFT, Hilbert and Cepstrum windows (special menu): their diagrams carry title, axis titles
// and curve names, and their Y axis spans the curve shown, also after a zoom and zoom-off.
TEST_F(DiagramUseTest, SpectralWindowsScaleToTheirData)
{
    start();
    const struct {
        Tf_fft* w;
        TMenuItem* item;
        const char* title;
    } windows[] = {{f_fft, f_main->m_fft, "Spectrum FFT"},
                   {f_hilb, f_main->m_hilbert, "Hilbert"},
                   {f_cep, f_main->m_cepstrum, "Cepstrum"}};
    for (const auto& x : windows)
        x.item->Click();
    f_main->bsw_measure->doclick();
    ASSERT_TRUE(run_until([&] {
        for (const auto& x : windows) {
            const TSLChannelData& c = x.w->fr_dia->Scope->Channels[0].Data;
            bool any = false;
            for (int i = 0; i < c.Count() && !any; ++i)
                any = c.Y(i) > 0;
            if (!any)
                return false;
        }
        return true;
    }));
    f_main->bsw_measure->doclick();
    for (const auto& x : windows) {
        TSLScope& s = *x.w->fr_dia->Scope;
        SCOPED_TRACE(x.title);
        EXPECT_EQ(s.Title.Text(), x.title);
        EXPECT_FALSE(s.XAxis.AxisLabel.Text().isEmpty());
        EXPECT_FALSE(s.YAxis.AxisLabel.Text().isEmpty());
        EXPECT_FALSE(s.Channels[0].Name().isEmpty());
        const TSLChannelData& c = s.Channels[0].Data;
        float hi = c.Y(0);
        for (int i = 1; i < c.Count(); ++i)
            hi = std::max(hi, c.Y(i));
        ASSERT_GT(hi, 0.f);
        const auto spans = [&] { return s.YAxis.CurrentMax() >= hi && s.YAxis.CurrentMax() <= 2 * double(hi) + 1e-6; };
        EXPECT_TRUE(spans()) << s.YAxis.CurrentMax() << " for a curve up to " << hi;
        s.ZoomIn();
        s.ZoomOff();
        EXPECT_TRUE(spans()) << s.YAxis.CurrentMax() << " after zoom-off for a curve up to " << hi;
    }
}

// The "cursor" box of a diagram's "more" panel is enabled and reads so in either diagram
// scheme: its caption stands out from its background as any enabled text does.
TEST_F(DiagramUseTest, CursorBoxReadsAsEnabledInEachScheme)
{
    start();
    Tf_bmode* b = bmode_page();
    for (int scheme : {0, 1}) { // "Dark", "Bright"
        f_main->rg_diacolors->SetItemIndex(scheme);
        f_main->rg_diacolorsClick(f_main);
        for (auto [page, more, box] :
             {std::tuple{f_main->bsw_amode, f_ascan->fr_dia1->cp_more, f_ascan->fr_dia1->cb_cursor},
              std::tuple{f_main->bsw_bmode, b->fr_2dia->cp_more, b->fr_2dia->cb_cursor}}) {
            SCOPED_TRACE(scheme);
            mode(page);
            more->setCollapse(false);
            run_for(20);
            ASSERT_TRUE(box->isVisible());
            ASSERT_TRUE(box->isEnabled());
            EXPECT_GE(caption_contrast(box), 4.5) << box->Owner()->Name().toStdString();
        }
    }
}

// The device window's three test diagrams, opened from the menu: titles, axis titles, the size
// limit of the series, the series' place under the test diagram and the heights the window
// gives them, whether they were made at the start (a colour scheme to load) or at the opening.
class DeviceDiagramsTest : public ProgramTest, public ::testing::WithParamInterface<bool> {};

TEST_P(DeviceDiagramsTest, ShownWhenTheWindowOpens)
{
    if (GetParam()) {
        ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("conf"))));
        const QString colours = dir.filePath(QStringLiteral("conf/colors.xml"));
        vq::Txmlser x(nullptr);
        Component nothing(nullptr);
        nothing.SetName(QStringLiteral("nothing"));
        x.colors_comp(&nothing, colours, true);
        ASSERT_TRUE(QFileInfo::exists(colours));
    }
    start();
    ASSERT_TRUE(trebowin && trebowin->win);
    Tf_trebo* w = trebowin->win;
    w->cb_dia2->SetChecked(true);
    f_main->m_trebo->Click();
    ASSERT_TRUE(w->isVisible());
    const struct {
        const char* name;
        const char* title;
        const char* ylabel;
        TAlign align;
    } frames[] = {{"fr_dia1", "tests", "Amplitude [V]", alTop},
                  {"fr_dia2", "errors", "", alBottom},
                  {"fr_dia3", "buffer %", "%", alBottom}};
    const int below = w->FP_dia->ClientHeight() - w->cp_memo->Height();
    for (const auto& c : frames) {
        auto* f = dynamic_cast<Tfr_dia*>(w->FindComponent(QString::fromLatin1(c.name)));
        ASSERT_NE(f, nullptr) << c.name;
        EXPECT_EQ(f->ParentControl(), w->FP_dia) << c.name;
        EXPECT_EQ(f->Scope->Title.Text(), QString::fromUtf8(c.title)) << c.name;
        EXPECT_EQ(f->Scope->YAxis.AxisLabel.Text(), QString::fromUtf8(c.ylabel)) << c.name;
        EXPECT_EQ(f->Align(), c.align) << c.name;
        EXPECT_TRUE(f->isVisible()) << c.name;
        if (c.align == alBottom) {
            EXPECT_EQ(int(f->Scope->SizeLimit), int(w->ev_spl->value())) << c.name;
            EXPECT_EQ(f->Height(), below / 3) << c.name;
        }
    }
    w->b_closeClick();
}

INSTANTIATE_TEST_SUITE_P(ColourScheme, DeviceDiagramsTest, ::testing::Bool());
