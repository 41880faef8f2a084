// Diagram frames: scope set-up, cursor display and readouts, stored curves, the data export
// file, the save and print sequences, the FFT range, the image frame and persisted keys.
#include "ufr_2dia.h"
#include "ufr_diaf.h"

#include "vq_autoform.h"
#include "vq_format.h"
#include "vq_inifile.h"
#include "vq_reg.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace qx;

namespace {

// Returns the file's bytes, or the marker "<missing>" when the file cannot be opened. An absent
// file therefore never passes for an existing empty one, which the image export check of an empty
// file relies on.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Every test starts from an empty environment and a temporary folder.
class FrameTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // diaenv holds the hooks and pointers the frames call out through. Tests fill it with
        // lambdas that capture their own locals by reference, so it is reset on both sides of each
        // test to keep a hook from outliving the locals it reads.
        diaenv = TDiaEnv{};
        // Every file a test writes goes through path() into this folder, so a failed creation
        // would leave later file checks meaningless.
        ASSERT_TRUE(dir.isValid());
    }
    void TearDown() override { diaenv = TDiaEnv{}; }
    // Frames are made without owner or parent, so each test must call Free on them itself. The
    // version flag is set before Init, and the 400×300 bounds give the axes a pixel extent for the
    // PixelToValue checks in the mouse tests.
    template <class F> F* makeFrame(bool old = true)
    {
        auto* f = new F(nullptr, nullptr);
        f->SetName("fr_dia1");
        f->setoldversion(old);
        f->Init();
        f->SetBounds(0, 0, 400, 300);
        return f;
    }
    QString path(const QString& n) const { return dir.filePath(n); }
    QTemporaryDir dir;
    // Collects the program's messages and file and colour dialog requests, and hands out the
    // scripted answers queued in messageAnswers, fileAnswers and colorAnswers.
    ScriptedResponder answers;
    // Declared after answers because it takes its address: it is built after it and torn down
    // before it.
    ScopedResponder scope{&answers};
    // Pins the decimal separator to '.', so expected readout texts such as "(1.50 : -0.25)" hold
    // on any locale.
    vq::ScopedDecimalSeparator sep{QLatin1Char('.')};
};

TEST_F(FrameTest, ScopeSetUpFollowsTheZoomChoice)
{
    // The old version keeps mouse zoom and the zoom-in button, hides the bottom and left panels
    // and leaves the tool bar offset at 0. The new version shows the panels and shifts the tool
    // bar by -30.
    for (bool old : {true, false}) {
        Tfr_dia* f = makeFrame<Tfr_dia>(old);
        TSLScope& s = *f->Scope;
        ASSERT_EQ(s.Channels.Count(), 10);
        EXPECT_EQ(s.Cursors.Count(), 10);
        EXPECT_EQ(s.ChannelLinks.Count(), 10);
        EXPECT_EQ(s.Zones.Count(), 10);
        EXPECT_EQ(s.Ellipses.Count(), 10);
        EXPECT_EQ(s.Labels.Count(), 10);
        EXPECT_EQ(s.SizeLimit(), 16385);
        for (int i = 0; i < 10; ++i) {
            EXPECT_FALSE(s.Channels[i].Visible());
            // Channel and cursor colours come from colarr_cha and colarr_cur at the same index,
            // one entry for each of the ten.
            EXPECT_EQ(s.Channels[i].Color(), TColor(colarr_cha[std::size_t(i)]));
            EXPECT_EQ(s.Cursors[i].Color(), TColor(colarr_cur[std::size_t(i)]));
        }
        EXPECT_EQ(s.Cursors[0].Name(), "Cursor 1");
        EXPECT_EQ(s.Cursors[1].Name(), "Cursor 2");
        EXPECT_EQ(s.Cursors[0].Kind(), int(ckBoth));
        EXPECT_EQ(s.Cursors[1].Position.X(), 100.0);
        EXPECT_EQ(s.Cursors[0].Position.Y(), -1.0);
        EXPECT_EQ(f->pnBottom->Visible(), !old);
        EXPECT_EQ(f->pnLeft->Visible(), !old);
        EXPECT_EQ(s.MouseZoom.Enabled(), old);
        EXPECT_EQ(s.ToolBar.Buttons.ZoomIn.Visible(), old);
        EXPECT_TRUE(s.ToolBar.Buttons.Save.Visible());
        EXPECT_EQ(s.ToolBar.Offset(), old ? 0 : -30);
        EXPECT_FALSE(f->tb1->Visible());
        EXPECT_FALSE(f->fp_options->Visible());
        EXPECT_TRUE(f->cp_more->Collapsed());
        // Zoom from the tool buttons reaches Onzoom with the frame as sender.
        Component* zoomSender = nullptr;
        // The sender reaching Onzoom is the frame, not the scope whose button was clicked.
        f->Onzoom = [&](Component* c) { zoomSender = c; };
        s.ToolBar.Buttons.ZoomOff.Click();
        EXPECT_EQ(zoomSender, f);
        f->Free();
    }
}

TEST_F(FrameTest, CursorDisplayRules)
{
    Tfr_dia* f = makeFrame<Tfr_dia>();
    // The first value is true only when both measuring cursors show; the second is the readout
    // panel.
    auto state = [&] {
        return std::pair{f->Scope->Cursors[0].Visible() && f->Scope->Cursors[1].Visible(), f->fp_cursors->Visible()};
    };
    EXPECT_EQ(state(), std::pair(false, false));
    // Readouts need cursors, so switching them on also shows both cursors. m_cursorClick hides the
    // cursors together with the readouts, and a second click brings the cursors back alone. The
    // check box switches both on and off.
    f->m_cursorvaluesClick(f); // readouts bring the cursors
    EXPECT_EQ(state(), std::pair(true, true));
    f->m_cursorClick(f); // no cursors, no readouts
    EXPECT_EQ(state(), std::pair(false, false));
    f->m_cursorClick(f); // cursors alone
    EXPECT_EQ(state(), std::pair(true, false));
    f->cb_cursor->SetChecked(true);
    EXPECT_EQ(state(), std::pair(true, true));
    f->cb_cursor->SetChecked(false);
    EXPECT_EQ(state(), std::pair(false, false));
    // The options menu ticks what is shown.
    f->m_cursorClick(f);
    f->m_cursor->SetChecked(false);
    // The popup sets the menu ticks from what is shown. m_cursor, unticked by hand, is ticked
    // again because the cursors are visible, while the readouts stay unticked.
    f->Pop_optionsPopup(f);
    EXPECT_TRUE(f->m_cursor->Checked());
    EXPECT_FALSE(f->m_cursorvalues->Checked());
    f->Free();
}

TEST_F(FrameTest, MouseAndReadouts)
{
    Tfr_dia* f = makeFrame<Tfr_dia>();
    int changes = 0;
    // Fires once per show_cursor, always with the frame as sender.
    f->Oncursorchange = [&](Component* c) {
        EXPECT_EQ(c, f);
        ++changes;
    };
    TSLScope& s = *f->Scope;
    s.Cursors[0].Position.X = 1.5;
    s.Cursors[0].Position.Y = -0.25;
    s.Cursors[1].Position.X = 3.0;
    s.Cursors[1].Position.Y = 0.75;
    f->show_cursor();
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(f->fsv_cur1->gettext(1), "(1.50 : -0.25)");
    EXPECT_EQ(f->fsv_cur2->gettext(1), "(3.00 : 0.75)");
    // The third readout is cursor 2 minus cursor 1: 3.0 − 1.5 = 1.50 and 0.75 − (−0.25) = 1.00.
    EXPECT_EQ(f->fsv_curd->gettext(1), "(1.50 : 1.00)");
    EXPECT_EQ(f->fsv_cur1->getcolor(3), TColor(s.Cursors[0].Color));
    // X gets three decimals and Y one, so −0.25 reads "-0.3".
    f->set_cursordigits(vq::ffFixed, 6, 3, vq::ffFixed, 6, 1);
    f->show_cursor();
    EXPECT_EQ(f->fsv_cur1->gettext(1), "(1.500 : -0.3)");

    // Middle double click: readouts refreshed only.
    f->ScopeMouseDown(&s, mbMiddle, ssMiddle | ssDouble, 50, 50);
    EXPECT_FALSE(f->cb_cursor->Checked());
    EXPECT_EQ(s.Cursors[0].Position.X(), 1.5);
    // Left / right double click: the box ticked, cursor 0 / 1 at the pixel's values.
    f->ScopeMouseDown(&s, mbLeft, ssLeft | ssDouble, 120, 80);
    EXPECT_TRUE(f->cb_cursor->Checked());
    EXPECT_DOUBLE_EQ(s.Cursors[0].Position.X(), s.XAxis.PixelToValue(120));
    EXPECT_DOUBLE_EQ(s.Cursors[0].Position.Y(), s.YAxis.PixelToValue(80));
    f->ScopeMouseDown(&s, mbRight, ssRight | ssDouble, 200, 60);
    EXPECT_DOUBLE_EQ(s.Cursors[1].Position.X(), s.XAxis.PixelToValue(200));
    // Left and right together toggle the cursors.
    f->ScopeMouseDown(&s, mbLeft, ssLeft | ssRight, 10, 10);
    EXPECT_FALSE(f->cb_cursor->Checked());
    f->ScopeMouseDown(&s, mbRight, ssLeft | ssRight, 10, 10);
    EXPECT_TRUE(f->cb_cursor->Checked());
    f->Free();
}

TEST_F(FrameTest, StoreCopiesVisibleChannels)
{
    Tfr_dia* f = makeFrame<Tfr_dia>();
    TSLScope& s = *f->Scope;
    const float x[] = {0, 1, 2}, y[] = {5, 6, 7};
    // Channels 0 to 4 are sources and 5 to 9 their stores. Store copies each visible channel c
    // into c + 5, with the name prefixed "Stored_". Hidden channel 1 leaves channel 6 empty, and
    // the stores' visibility follows their sources.
    for (int c : {0, 1, 2}) {
        s.Channels[c].Data.SetXYData(x, y, 3);
        s.Channels[c].Name = QString("ch%1").arg(c);
    }
    s.Channels[0].Visible = true;
    s.Channels[2].Visible = true;
    f->b_storeClick(f);
    EXPECT_TRUE(f->cb_showstore->Checked());
    EXPECT_EQ(s.Channels[5].Name(), "Stored_ch0");
    EXPECT_EQ(s.Channels[7].Data.Count(), 3);
    EXPECT_EQ(s.Channels[7].Data.Y(2), 7.0f);
    EXPECT_EQ(s.Channels[6].Data.Count(), 0);
    std::vector<bool> vis;
    for (int c = 5; c < 10; ++c)
        vis.push_back(s.Channels[c].Visible());
    EXPECT_EQ(vis, (std::vector<bool>{true, false, true, false, false}));
    // Unticking the box hides the stored curves.
    f->cb_showstore->SetChecked(false);
    EXPECT_FALSE(s.Channels[5].Visible());
    f->Free();

    // Nothing visible: nothing stored, the box still ticked.
    f = makeFrame<Tfr_dia>();
    // Data is present but no channel is visible, so nothing is copied, yet Store still ticks the
    // box.
    f->Scope->Channels[0].Data.SetXYData(x, y, 3);
    f->b_storeClick(f);
    EXPECT_TRUE(f->cb_showstore->Checked());
    EXPECT_EQ(f->Scope->Channels[5].Data.Count(), 0);
    f->Free();
}

// Channels 0 and 2 shown, 1 hidden; channel 2 shorter than channel 0.
Tfr_dia* exportFrame(Tfr_dia* f)
{
    TSLScope& s = *f->Scope;
    // The µ is written to the export as a single byte, as the expected table shows.
    s.XAxis.AxisLabel.Text = QString::fromUtf8("Depth [\u00b5s]");
    // The values test the formats. 12.345 becomes 12.35 with two decimals, and −1.23456 becomes
    // −1.2346 with four. Channel 2 has only two points, so the third row shows 0.0000 for it.
    // Hidden channel 1 never appears.
    const float x[] = {0.0f, 12.345f, 100000.5f}, y0[] = {0.1f, -1.23456f, 2.0f}, y1[] = {9, 9, 9},
                y2[] = {-0.5f, 3.0f};
    s.Channels[0].Data.SetXYData(x, y0, 3);
    s.Channels[1].Data.SetXYData(x, y1, 3);
    s.Channels[2].Data.SetXYData(x, y2, 2);
    s.Channels[0].Name = "HF";
    s.Channels[1].Name = "Amp";
    s.Channels[2].Name = "Filter";
    s.Channels[0].Visible = true;
    s.Channels[2].Visible = true;
    return f;
}

TEST_F(FrameTest, DataExportFileBytes)
{
    Tfr_dia* f = exportFrame(makeFrame<Tfr_dia>());
    QStringList headers;
    // The hook stands in for the parameter writer. It records the path it was given and writes a
    // header there, which the export must keep in front of its table.
    diaenv.save_params = [&](const QString& dat, QString*) {
        headers << dat;
        QFile h(dat);
        EXPECT_TRUE(h.open(QIODevice::WriteOnly));
        h.write("[measure]\r\nunits=0\r\n");
        return 0;
    };
    struct Case {
        QString name, file;
        QChar sep;
        QByteArray table;
    } cases[] = {
        {"a", "a.dat", '.',
         "Depth [\xb5s]\tHF\tFilter\t\r\n"
         "0.00\t0.1000\t-0.5000\t\r\n"
         "12.35\t-1.2346\t3.0000\t\r\n"
         "100000.50\t2.0000\t0.0000\t\r\n"},
        {"b.txt", "b.txt", ',',
         "Depth [\xb5s]\tHF\tFilter\t\r\n"
         "0,00\t0,1000\t-0,5000\t\r\n"
         "12,35\t-1,2346\t3,0000\t\r\n"
         "100000,50\t2,0000\t0,0000\t\r\n"},
    };
    // "a", with no extension, is saved as a.dat, while "b.txt" keeps its name. The second case
    // writes ',' as decimal separator.
    for (const Case& c : cases) {
        // The separator holds only for this case and goes back to '.' when the case ends.
        vq::ScopedDecimalSeparator s2(c.sep);
        // An older file of that name goes first.
        QFile old(path(c.file));
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old contents that must go");
        old.close();
        f->save_diadata(path(c.name));
        EXPECT_EQ(readAll(path(c.file)), "[measure]\r\nunits=0\r\n" + c.table) << c.name.toStdString();
        ASSERT_FALSE(answers.messages.empty());
        EXPECT_EQ(answers.messages.back().text, "OK, data saved to: " + path(c.file));
        // The header goes into the new file before it replaces the old one, in the same folder.
        EXPECT_EQ(QFileInfo(headers.back()).absolutePath(), QFileInfo(path(c.file)).absolutePath());
    }
    f->Free();
}

TEST_F(FrameTest, DataExportEmptyAndFailing)
{
    // An empty frame reports success but creates no file.
    Tfr_dia* f = makeFrame<Tfr_dia>();
    f->save_diadata(path("empty"));
    EXPECT_FALSE(QFile::exists(path("empty.dat")));
    EXPECT_EQ(answers.messages.back().text, "OK, data saved to: " + path("empty.dat"));
    exportFrame(f);
    const QString bad = path("no/such/folder/x.dat");
    // A missing folder fails with a message naming the folder and the system's reason.
    f->save_diadata(bad);
    EXPECT_EQ(answers.messages.back().text, "Error saving datat to: " + bad + "\rno file can be made in " +
                                                path("no/such/folder") + ": No such file or directory");
    // A parameter header that cannot be written fails the save: the old file stays.
    const QString old = path("old.dat");
    {
        QFile o(old);
        ASSERT_TRUE(o.open(QIODevice::WriteOnly));
        o.write("old data");
    }
    // A failing header writer returns non-zero and fills in its reason. The save fails with that
    // reason, the old file keeps its bytes, and no other file, hidden ones included, is left in
    // the folder.
    diaenv.save_params = [](const QString&, QString* why) {
        *why = "No space left on device";
        return 1;
    };
    f->save_diadata(old);
    EXPECT_EQ(answers.messages.back().text, "Error saving datat to: " + old + "\rNo space left on device");
    EXPECT_EQ(readAll(old), "old data");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"old.dat"});
    f->Free();
}

TEST_F(FrameTest, SaveButtonMenuAndDialogs)
{
    Tfr_dia* f = exportFrame(makeFrame<Tfr_dia>());
    int pictures = 0;
    // Counts the display's own picture saves. It is cleared afterwards because it captures the
    // local counter.
    setSLPictureSaveHook([&](Component*, const QImage&) { ++pictures; });
    // The tool button opens the menu; "save picture" runs the display's own save once.
    f->Scope->ToolBar.Buttons.Save.Click();
    EXPECT_EQ(f->Pop_save->popupCount(), 1);
    EXPECT_EQ(pictures, 0);
    f->m_savepicture->Click();
    EXPECT_EQ(pictures, 1);
    EXPECT_EQ(f->Pop_save->popupCount(), 1);
    EXPECT_EQ(popresult, 0);
    f->Scope->ToolBar.Buttons.Save.Click();
    EXPECT_EQ(f->Pop_save->popupCount(), 2);
    EXPECT_EQ(pictures, 1);
    setSLPictureSaveHook({});

    // "save data": the shared save dialog with filter index 1.
    FileDialogState save, open;
    // The shared dialog starts at filter index 3, but "save data" asks with index 1. The answered
    // name "data1" gets ".dat" appended.
    save.filterIndex = 3;
    diaenv.savedialog = &save;
    diaenv.opendialog = &open;
    answers.fileAnswers = {{true, path("data1")}};
    f->m_savedata->Click();
    EXPECT_EQ(answers.files.back().second.filterIndex, 1);
    EXPECT_TRUE(QFile::exists(path("data1.dat")));

    // Diagram settings: saved under the proposed name, loaded back, then dia_shows.
    int shows = 0;
    diaenv.dia_shows = [&] { ++shows; };
    f->Scope->Title.Text = "Ascan";
    f->Scope->YAxis.Max.Value = 4.5;
    answers.fileAnswers = {{true, path("s.diaxml")}};
    // The proposed name is the scope title plus ".diaxml", and filter index 2 selects the diaxml
    // entry. Loading afterwards restores the Y maximum from 1.0 back to 4.5 and calls dia_shows
    // once.
    f->savediagramsettings1->Click();
    const FileDialogState& asked = answers.files.back().second;
    EXPECT_EQ(asked.filter, "all (*.*)|*.*|dia setup (*.diaxml)|*.diaxml");
    EXPECT_EQ(asked.filterIndex, 2);
    EXPECT_EQ(asked.fileName, "Ascan.diaxml");
    ASSERT_TRUE(QFile::exists(path("s.diaxml")));
    f->Scope->YAxis.Max.Value = 1.0;
    answers.fileAnswers = {{true, path("s.diaxml")}};
    f->loaddiagramseetings1->Click();
    EXPECT_EQ(answers.files.back().first, FileDialogKind::Open);
    EXPECT_EQ(f->Scope->YAxis.Max.Value(), 4.5);
    EXPECT_EQ(shows, 1);
    f->Free();
}

TEST_F(FrameTest, PrintSequenceRestoresEverything)
{
    // Runs both frame kinds through printing: the curve frame from its scope's Print button, the
    // image frame through its display's Print handler.
    for (bool image : {false, true}) {
        std::vector<QString> log;
        int scheme = 0;
        TToolBar* filled = nullptr;
        QImage printed;
        // The hooks log the order. The header is filled while the tool bar shows, then colour
        // scheme 1 is set and the main window hidden. After printing, the earlier scheme 0 returns
        // and the main window shows again.
        diaenv.get_diacolors = [&] { return scheme; };
        diaenv.set_diacolors = [&](int i) {
            scheme = i;
            log.push_back(QString("scheme %1").arg(i));
        };
        diaenv.tball = [&](Component* tb) {
            filled = dynamic_cast<TToolBar*>(tb);
            EXPECT_TRUE(filled && filled->Visible());
            log.push_back("header");
        };
        diaenv.show_main = [&](bool v) { log.push_back(v ? "main shown" : "main hidden"); };
        diaenv.print_bmp = [&](const QImage& bmp, const QPicture*) {
            printed = bmp;
            EXPECT_EQ(scheme, 1);
            log.push_back("print");
        };
        Control* frame;
        TSLDisplay* disp;
        TToolBar* tb;
        if (image) {
            auto* f = makeFrame<Tfr_2dia>();
            frame = f, disp = f->wscope, tb = f->tb1;
            bool h = false;
            // Called with a handled flag, which the frame sets to true.
            f->wscope->ToolBar.Buttons.Print.OnClick(f->wscope, h);
            EXPECT_TRUE(h);
        } else {
            auto* f = makeFrame<Tfr_dia>();
            frame = f, disp = f->Scope, tb = f->tb1;
            f->Scope->ToolBar.Buttons.Print.Click();
        }
        EXPECT_EQ(log, (std::vector<QString>{"header", "scheme 1", "main hidden", "print", "scheme 0", "main shown"}));
        EXPECT_EQ(filled, tb);
        // The image sent to the printer is exactly the frame's size. Afterwards the header bar is
        // hidden again, and the display's tool bar and hit point are back on.
        EXPECT_EQ(printed.size(), QSize(frame->Width(), frame->Height()));
        EXPECT_FALSE(tb->Visible());
        EXPECT_TRUE(disp->ToolBar.Visible());
        EXPECT_TRUE(disp->MouseHitPoint.Enabled());
        frame->Free();
    }
}

// ---- FFT range ------------------------------------------------------------------------------

TEST_F(FrameTest, FftRangeTakesTheCursors)
{
    // 201 samples at 0.5 steps span 0 to 100, so a cursor position x maps to sample index x / 0.5.
    Arrsingle axis(201);
    for (int i = 0; i < 201; ++i)
        axis[std::size_t(i)] = 0.5f * float(i);
    diaenv.xhf = &axis;
    Tfr_diaf* amode = makeFrame<Tfr_diaf>();
    Tfr_diaf* other = makeFrame<Tfr_diaf>();
    QString readout;
    int unit = 0;
    diaenv.amode_dia = [&] { return amode; };
    diaenv.set_fftxsource = [&](const QString& s) { readout = s; };
    diaenv.unit = [&] { return unit; };
    // In every Tfr_diaf, cursors 2 and 3 are the vertical FFT cursors, joined by the "FFT range"
    // link from cursor 2 with its measure line hidden.
    EXPECT_EQ(other->Scope->Cursors[2].Name(), "Cursor FFT 1");
    EXPECT_EQ(other->Scope->Cursors[3].Kind(), int(ckVertical));
    EXPECT_EQ(other->Scope->CursorLinks[0].Name(), "FFT range");
    EXPECT_EQ(other->Scope->CursorLinks[0].BeginCursor(), 2);
    EXPECT_FALSE(other->Scope->CursorLinks[0].MeasureLine.Visible());

    struct Case {
        double c2, c3;
        int unit;
        int from, to;
        QString text;
    } cases[] = {
        {30, 10.2, 0, 20, 60, QString::fromUtf8("10.0 -> 30.0 \u00b5s")}, // dragged past each other
        {-5, 500, 1, 0, 200, "0.0 -> 100.0 mm"},                          // outside: clamped
        {7.25, 7.25, 0, 14, 14, QString::fromUtf8("7.0 -> 7.0 \u00b5s")}, // halves to even
    };
    for (const Case& c : cases) {
        unit = c.unit;
        other->Scope->Cursors[2].Position.X = c.c2;
        other->Scope->Cursors[3].Position.X = c.c3;
        other->ScopeCursorsPositionChange(other->Scope);
        EXPECT_EQ(amode->Scope->Cursors[2].Position.X(), std::min(c.c2, c.c3));
        EXPECT_EQ(amode->Scope->Cursors[3].Position.X(), std::max(c.c2, c.c3));
        EXPECT_EQ(dia_fftcurpos().X, c.from);
        EXPECT_EQ(dia_fftcurpos().Y, c.to);
        EXPECT_EQ(readout, c.text);
    }
    // Another frame copies the A-mode range.
    Tfr_diaf* third = makeFrame<Tfr_diaf>();
    // Copies the A-mode frame's range, still 7.25 from the last case.
    third->set_fcursor();
    EXPECT_EQ(third->Scope->Cursors[2].Position.X(), 7.25);
    int shows = 0;
    diaenv.dia_shows = [&] { ++shows; };
    // Ticking the FFT range box asks the diagrams to show once more.
    third->cb_fftcursor->SetChecked(true);
    EXPECT_EQ(shows, 1);
    for (Tfr_diaf* f : {amode, other, third})
        f->Free();
}

// The "FFT range" box and the "more" panel lie on the scope at every width, clear of each other;
// the unfolded panel leaves the legend readable below it.
TEST_F(FrameTest, HostControlsStayOnTheScopeClearOfEachOtherAndOfTheLegend)
{
    // Shrinks the frame down to 62 pixels wide. Both the folded and the unfolded "more" panel must
    // stay inside the scope and clear of the FFT range box.
    for (int width : {600, 400, 200, 120, 62}) {
        SCOPED_TRACE(width);
        Tfr_diaf* f = makeFrame<Tfr_diaf>();
        TSLScope& s = *f->Scope;
        s.Legend.Visible = true;
        s.Channels[0].Name = QStringLiteral("FFT");
        s.Channels[0].Visible = true;
        f->SetBounds(0, 0, width, 300);
        const QRect scope = s.geometry();
        // The box's corner is mapped into p_dia's coordinates so it can be compared with the
        // scope's and the panel's geometry.
        const QRect box(f->cb_fftcursor->qwidget()->mapTo(f->p_dia->qwidget(), QPoint(0, 0)),
                        f->cb_fftcursor->qwidget()->size());
        for (bool open : {false, true}) {
            SCOPED_TRACE(open ? "unfolded" : "folded");
            f->cp_more->setCollapse(!open);
            const QRect more = f->cp_more->qwidget()->geometry();
            EXPECT_TRUE(scope.contains(more)) << more.left() << "," << more.top() << " " << more.width();
            EXPECT_TRUE(scope.contains(box));
            EXPECT_FALSE(box.intersects(more));
            const auto names = s.LegendTexts();
            ASSERT_FALSE(names.empty());
            for (const auto& [text, r] : names)
                EXPECT_FALSE(more.intersects(r.translated(scope.topLeft()))) << text.toStdString();
        }
        f->Free();
    }
}

TEST_F(FrameTest, FftRangeUprightAndCtrlClicks)
{
    Arrsingle axis{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    diaenv.xhf = &axis;
    Tfr_diaf* amode = makeFrame<Tfr_diaf>();
    diaenv.amode_dia = [&] { return amode; };
    auto* up = new Tfr_diaf(nullptr, nullptr);
    up->setoldversion(true);
    // Set before Init, the reversed Y axis makes this an upright frame whose FFT cursors are
    // horizontal.
    up->Scope->YAxis.Reversed = true;
    up->Init();
    up->SetBounds(0, 0, 400, 300);
    EXPECT_EQ(up->Scope->Cursors[2].Kind(), int(ckHorizontal));
    TSLScope& s = *up->Scope;
    // Ctrl without double click: nothing.
    const double before = s.Cursors[2].Position.Y;
    // Ctrl with a single click changes neither the cursor nor the box.
    up->ScopeMouseDown(&s, mbLeft, ssCtrl | ssLeft, 100, 100);
    EXPECT_EQ(s.Cursors[2].Position.Y(), before);
    EXPECT_FALSE(up->cb_fftcursor->Checked());
    // Ctrl + double click places the FFT cursors; the Y positions become the range.
    up->ScopeMouseDown(&s, mbLeft, ssCtrl | ssLeft | ssDouble, 100, 120);
    up->ScopeMouseDown(&s, mbRight, ssCtrl | ssRight | ssDouble, 100, 60);
    EXPECT_TRUE(up->cb_fftcursor->Checked());
    const double y1 = s.YAxis.PixelToValue(120), y2 = s.YAxis.PixelToValue(60);
    EXPECT_DOUBLE_EQ(s.Cursors[2].Position.Y(), y1);
    EXPECT_DOUBLE_EQ(amode->Scope->Cursors[2].Position.X(), std::min(y1, y2));
    EXPECT_DOUBLE_EQ(amode->Scope->Cursors[3].Position.X(), std::max(y1, y2));
    // Without Ctrl the measuring cursors take the click.
    up->ScopeMouseDown(&s, mbLeft, ssLeft | ssDouble, 50, 50);
    EXPECT_TRUE(up->cb_cursor->Checked());
    // set_fcursor writes the Y positions of an upright frame.
    amode->Scope->Cursors[2].Position.X = 2;
    amode->Scope->Cursors[3].Position.X = 8;
    // In an upright frame the A-mode X range 2..8 lands on the cursors' Y positions.
    up->set_fcursor();
    EXPECT_EQ(s.Cursors[2].Position.Y(), 2.0);
    EXPECT_EQ(s.Cursors[3].Position.Y(), 8.0);
    up->Free();
    amode->Free();
}

// ---- image frame ----------------------------------------------------------------------------

TEST_F(FrameTest, ImageLevelColours)
{
    Tfr_2dia* f = makeFrame<Tfr_2dia>();
    diaenv.trailcolor = 0x008000;
    struct Case {
        bool gray, inverted;
        std::vector<TColor> colours;
    } cases[] = {
        {true, false, {0x000000, 0xFFFFFF}},
        {true, true, {0xFFFFFF, 0x000000}},
        {false, false, {0xFF0000, 0x00FF00, 0x00FFFF, 0x0000FF}},
        {false, true, {0x0000FF, 0x00FFFF, 0x00FF00, 0xFF0000}},
    };
    for (const Case& c : cases) {
        // Gray is switched on before every call to show that scopecolor always turns it off and
        // sets an explicit colour list. Gray uses black to white, colour uses four stops, and
        // inverting reverses either list.
        f->wscope->Levels.Gray = true;
        f->scopecolor(c.gray, c.inverted);
        EXPECT_FALSE(f->wscope->Levels.Gray());
        std::vector<TColor> got;
        for (int i = 0; i < f->wscope->Levels.Colors.Count(); ++i)
            got.push_back(f->wscope->Levels.Colors[i]);
        EXPECT_EQ(got, c.colours) << c.gray << c.inverted;
        // The trail colour comes from diaenv.trailcolor each time.
        EXPECT_EQ(f->wscope->Trails.Color(), TColor(0x008000));
    }
    // Lowest and highest level of gray inverted.
    const float col[] = {0, 10};
    // With gray inverted, the lowest level 0 shows white and the highest level 10 shows black. The
    // mask drops any byte above RGB.
    f->wscope->AddLine(col, 2);
    f->scopecolor(true, true);
    EXPECT_EQ(f->wscope->levelColor(0) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(f->wscope->levelColor(10) & 0xFFFFFF, 0x000000u);
    f->Free();
}

TEST_F(FrameTest, ImageColumnsCursorsAndExport)
{
    Arrsingle axis{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    diaenv.xhf = &axis;
    Tfr_2dia* f = makeFrame<Tfr_2dia>();
    EXPECT_FALSE(f->fp_cursors->Visible());
    // Columns are stored deepest sample first.
    const float c1[] = {3, 2, 1.5f}, c2[] = {6.25f, 5, -4};
    // Columns are stored deepest sample first, so the last value of the second column, −4, is
    // Value(1, 2).
    f->wscope->AddLine(c1, 3);
    f->wscope->AddLine(c2, 3);
    EXPECT_EQ(f->wscope->LineCount(), 2);
    EXPECT_EQ(f->wscope->Value(1, 2), -4.0f);

    // Readouts: row r is depth index L - r.
    int changes = 0;
    f->Oncursorchange = [&](Component*) { ++changes; };
    f->cb_cursor->SetChecked(true);
    EXPECT_TRUE(f->fp_cursors->Visible());
    EXPECT_TRUE(f->wscope->Cursors[0].Visible());
    EXPECT_GE(changes, 1);
    TSLCursor& k0 = f->wscope->Cursors[0];
    TSLCursor& k1 = f->wscope->Cursors[1];
    k0.Position.X = 1;
    k0.Position.Y = 3;
    k1.Position.X = 2.5;
    k1.Position.Y = 8.4;
    f->show_cursor();
    // With ten axis samples, Y 3 reads depth 10 − 3 = 7 and Y 8.4 reads 10 − 8.4 = 1.6, rounded to
    // 2. The difference is 2.50 − 1.00 = 1.50 and 2 − 7 = −5.
    EXPECT_EQ(f->fsv_cur1->gettext(1), "(1.00 : 7.00)");
    EXPECT_EQ(f->fsv_cur2->gettext(1), "(2.50 : 2.00)");
    EXPECT_EQ(f->fsv_curd->gettext(1), "(1.50 : -5.00)");
    // Y 0 would be depth index 10, past the last sample, so the readouts keep their last text.
    k0.Position.Y = 0; // below the deepest sample: readouts stay
    f->show_cursor();
    EXPECT_EQ(f->fsv_cur1->gettext(1), "(1.00 : 7.00)");
    // Middle double click: no cursor placed, Oncursorchange all the same.
    changes = 0;
    // A middle double click places no cursor but still reports one cursor change.
    f->ScopeMouseDown(f->wscope, mbMiddle, ssMiddle | ssDouble, 30, 30);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(k0.Position.X(), 1.0);
    f->ScopeMouseDown(f->wscope, mbLeft, ssLeft | ssDouble, 30, 30);
    EXPECT_DOUBLE_EQ(k0.Position.X(), f->wscope->XAxis.PixelToValue(30));

    // Text export: one A-scan per line, shallowest first.
    f->save_diadata(path("img"));
    EXPECT_EQ(readAll(path("img.dat")), QByteArray("1.500\t2.000\t3.000\t\r\n-4.000\t5.000\t6.250\t\r\n"));
    EXPECT_EQ(answers.messages.back().text, "OK, data saved to: " + path("img.dat"));
    f->wscope->Clear();
    // A cleared display still writes a file, but an empty one. A Tfr_dia without data writes no
    // file at all.
    f->save_diadata(path("none.txt"));
    EXPECT_EQ(readAll(path("none.txt")), QByteArray());
    EXPECT_EQ(answers.messages.back().text, "OK, data saved to: " + path("none.txt"));
    // The ".dat" extension is appended before the folder check, so the error names x.dat.
    f->save_diadata(path("no/folder/x"));
    EXPECT_EQ(answers.messages.back().text, "Error saving datat to: " + path("no/folder/x.dat") +
                                                "\rno file can be made in " + path("no/folder") +
                                                ": No such file or directory");
    // "data to ASCII" is hidden in the menu.
    EXPECT_FALSE(f->m_save2ascii->Visible());
    f->Free();
}

// ---- persisted keys -------------------------------------------------------------------------

struct Tf_host : vq::TFautoform {
    // Both frames are owned by the host, so freeing the host frees them. Their names become the
    // settings sections.
    Tfr_diaf* fr_dia1;
    Tfr_2dia* fr_2dia;
    Tf_host() : TFautoform(nullptr)
    {
        SetName("f_host");
        fr_dia1 = new Tfr_diaf(this, this);
        fr_dia1->SetName("fr_dia1");
        fr_2dia = new Tfr_2dia(this, this);
        fr_2dia->SetName("fr_2dia");
    }
    // Init runs in FormCreate, after the host has its settings, with fr_dia1 in the old version.
    void FormCreate() override
    {
        fr_dia1->setoldversion(true);
        fr_dia1->Init();
        fr_2dia->Init();
    }
};

TEST_F(FrameTest, PersistedKeysInTheFramesSections)
{
    vq::oreg_tool store;
    // The settings file is named after this executable path, so it lands in the temporary folder
    // as quarvix.ini.
    store.set_executable(path("quarvix"));
    vq::set_persist_store(&store);
    auto* h = create<Tf_host>();
    h->fr_dia1->cb_cursor->SetChecked(true);
    h->fr_dia1->cb_fftcursor->SetChecked(true);
    h->fr_2dia->cb_cursor->SetChecked(true);
    // Freeing the host writes the settings. Each frame's section holds only its check box and
    // panel state, and the unticked store box is written as "0".
    h->Free();
    {
        vq::TVmeminifile ini(path("quarvix.ini"));
        QStringList k1 = ini.ReadSection("fr_dia1"), k2 = ini.ReadSection("fr_2dia");
        k1.sort();
        k2.sort();
        EXPECT_EQ(k1, (QStringList{"cb_cursor_checked", "cb_fftcursor_checked", "cb_showstore_checked",
                                   "cp_more_collapsed"}));
        EXPECT_EQ(k2, (QStringList{"cb_cursor_checked", "cp_more_collapsed"}));
        EXPECT_EQ(ini.ReadString("fr_dia1", "cb_cursor_checked", ""), "1");
        EXPECT_EQ(ini.ReadString("fr_dia1", "cb_showstore_checked", ""), "0");
    }
    // Loaded again: the cursor box comes back and, after Init, shows cursors and readouts.
    h = create<Tf_host>();
    EXPECT_TRUE(h->fr_dia1->cb_cursor->Checked());
    EXPECT_TRUE(h->fr_dia1->Scope->Cursors[0].Visible());
    EXPECT_TRUE(h->fr_dia1->fp_cursors->Visible());
    EXPECT_TRUE(h->fr_2dia->fp_cursors->Visible());
    // Keeps this host from writing the file again. The store is cleared afterwards because it is
    // local to the test.
    h->save2ini = false;
    h->Free();
    vq::set_persist_store(nullptr);
}

} // namespace
