// Settings windows and the definition window's file work: parameter files, diagram setups,
// the imaging program, the processing presets, configuration and presets windows. The whole
// program starts against a temporary program folder (whose name holds a blank and shell
// characters), on the emulated adapter list (no adapter: simulation) and a fake clock.
#include "app_fixture.h"
#include "replay_file.h"
#include "file_locales.h"
#include "qx_application.h"
#include "qx_clock.h"
#include "qx_locale.h"
#include "qx_dialogs.h"
#include "qx_rtl.h"
#include "qx_ftdi_emu.h"
#include "qx_sldisplay.h"
#include "trebo_arr.h"
#include "u_diaenv.h"
#include "u_messen.h"
#include "u_parafiles.h"
#include "u_settingswins.h"
#include "u_trebowin.h"
#include "uf_ascan.h"
#include "uf_config.h"
#include "uf_def.h"
#include "uf_fft.h"
#include "uf_main.h"
#include "uf_params.h"
#include "uf_presets.h"
#include "uf_trebo.h"
#include "ufr_dia.h"
#include "ufr_2dia.h"
#include "vq_format.h"
#include "vq_inifile.h"
#include "vq_persist.h"
#include "vq_reg.h"
#include "vqtools.h"

#include <QCoreApplication>
#include <QDir>
#include <QMouseEvent>
#include <QRadioButton>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace qx;

namespace {

void write_sim(const QString& name)
{
    ReplayFile f(name, {});
    for (int k = 0; k < 5; ++k)
        ASSERT_TRUE(f.write());
}

void write_text(const QString& file, const QByteArray& text)
{
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
}

QByteArray read_text(const QString& file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class SetwinTest : public AppFixture {
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        prog = dir.filePath("prog dir;$x&") + "/";
        QDir().mkpath(prog + "data");
        oreg->set_executable(prog + "quarvix");
        answers.messageAnswers = {mrNo}; // no device: continue in simulation
        register_settings_modules();
        write_sim(prog + "data/simamode.qarr");
        qx::create<Tf_main>(nullptr);
        ASSERT_NE(f_main, nullptr);
        ASSERT_NE(f_params, nullptr);
        ASSERT_NE(f_config, nullptr);
        ASSERT_NE(f_presets, nullptr);
        answers.messages.clear();
    }
    Tf_params* params() const { return dynamic_cast<Tf_params*>(f_params); }
    Tf_config* config() const { return dynamic_cast<Tf_config*>(f_config); }
    Tf_presets* presets() const { return dynamic_cast<Tf_presets*>(f_presets); }
    QString settings_file() const { return oreg->chosenini; }

    // Distinct values in every control of a parameter file.
    void set_para_controls()
    {
        f_main->sv_rt->settext(1, "T1 - R2");
        f_main->sv_output->settext(1, "100 V");
        f_main->sv_gain->settext(1, "20 dB");
        f_main->sv_probe1->settext(1, "2 MHz");
        f_main->sv_probe2->settext(1, "4 MHz");
        f_main->rg_hfamp->SetItemIndex(2);
        f_main->rg_samplerate->SetItemIndex(1);
        f_main->ev_beginms->setvalue(12.6);
        f_main->ev_endms->setvalue(40);
        f_main->ev_soundspeed->setvalue(1480);
        f_main->rg_unit->SetItemIndex(1);
        f_ascan->bsw_fft->SetDown(true);
        f_ascan->ev_fftmiddle->setvalue(2.5);
        f_ascan->ev_fftwidth->setvalue(1.25);
        f_ascan->ev_fftslope->setvalue(-7);
        f_ascan->bsw_cep->SetDown(false);
        f_ascan->ev_cepmiddle->setvalue(3);
        f_ascan->ev_cepwidth->setvalue(11);
        f_ascan->ev_cepslope->setvalue(4);
    }
    // Everything a parameter file sets, as text.
    QStringList para_state() const
    {
        QStringList s;
        for (vq::Tsv* v : {f_main->sv_rt, f_main->sv_output, f_main->sv_gain, f_main->sv_probe1, f_main->sv_probe2})
            s << v->gettext(1);
        for (vq::Trg* r : {f_main->rg_hfamp, f_main->rg_samplerate, f_main->rg_unit})
            s << QString::number(r->ItemIndex());
        for (vq::Tev* e :
             {f_main->ev_beginms, f_main->ev_endms, f_main->ev_soundspeed, f_ascan->ev_fftmiddle, f_ascan->ev_fftwidth,
              f_ascan->ev_fftslope, f_ascan->ev_cepmiddle, f_ascan->ev_cepwidth, f_ascan->ev_cepslope})
            s << QString::number(e->value());
        s << QString::number(f_ascan->bsw_fft->Down()) << QString::number(f_ascan->bsw_cep->Down());
        return s;
    }

    QString prog;
};

// ---- parameter files --------------------------------------------------------------------------

TEST_F(SetwinTest, ParameterFileWritesItsThreeSectionsAndReadsThemBack)
{
    write_text(prog + "p1.para", "; mine\r\n[front_panel]\r\nmode=old\r\nextra=keep\r\n[other]\r\nx=1\r\n");
    set_para_controls();
    const QStringList saved = para_state();
    ASSERT_EQ(save_params(prog + "p1"), 0); // ".para" appended

    const vq::TVmeminifile ini(prog + "p1.para");
    EXPECT_EQ(ini.ReadSections(), (QStringList{"front_panel", "other", "measure", "ascan"}));
    EXPECT_EQ(ini.ReadSection("measure"),
              (QStringList{"selection", "samplerate", "begin", "end", "sound speed", "units"}));
    EXPECT_EQ(ini.ReadSection("ascan"),
              (QStringList{"fft filter", "fft middle", "fft width", "fft gate", "cepstrum filter", "cepstrum middle",
                           "cepstrum width", "cepstrum gate"}));
    const QByteArray text = read_text(prog + "p1.para");
    // The device window decides the range it can measure; the file holds it in whole µs.
    const QByteArray begin = "begin=" + QByteArray::number(qlonglong(qx::Round(f_main->ev_beginms->value())));
    const QByteArray end = "end=" + QByteArray::number(qlonglong(qx::Round(f_main->ev_endms->value())));
    for (const QByteArray& line :
         {QByteArray("; mine"), QByteArray("mode=T1 - R2"), QByteArray("extra=keep"), QByteArray("x=1"),
          QByteArray("probe2=4 MHz"), QByteArray("selection=2"), QByteArray("samplerate=1"), begin, end,
          QByteArray("sound speed=1480"), QByteArray("units=1"), QByteArray("fft filter=1"),
          QByteArray("fft middle=2.5"), QByteArray("fft width=1.25"), QByteArray("fft gate=-7"),
          QByteArray("cepstrum filter=0"), QByteArray("cepstrum width=11")})
        EXPECT_TRUE(text.contains(line + "\r\n")) << line.constData();
    EXPECT_EQ(text.count('\n'), text.count("\r\n")); // CR LF throughout

    // Changed controls come back from the file.
    f_main->sv_rt->settext(1, "x");
    f_main->rg_hfamp->SetItemIndex(0);
    f_main->rg_unit->SetItemIndex(0);
    f_main->ev_soundspeed->setvalue(1000);
    f_ascan->bsw_fft->SetDown(false);
    f_ascan->ev_fftmiddle->setvalue(7);
    f_ascan->ev_cepslope->setvalue(1);
    ASSERT_EQ(load_params(prog + "p1.para"), 0);
    EXPECT_EQ(para_state(), saved);
}

// Written under each locale of the file tests, read back under each.
TEST_F(SetwinTest, ParameterFilesReadBackUnderEveryLocale)
{
    for (const loctest::FileLocale& w : loctest::fileLocales()) {
        const QString file = prog + w.process + ".para";
        set_para_controls();
        const QStringList saved = para_state();
        {
            loctest::UnderLocale pin(w);
            ASSERT_TRUE(pin.ok()) << w.process << ": locale not available (the locales package)";
            ASSERT_EQ(save_params(file), 0) << w.name;
        }
        const QByteArray text = read_text(file);
        EXPECT_TRUE(text.contains(QByteArray("fft middle=2") + w.sep + "5\r\n")) << w.name;
        EXPECT_TRUE(text.contains(QByteArray("fft width=1") + w.sep + "25\r\n")) << w.name;
        EXPECT_EQ(text.count('\n'), text.count("\r\n")) << w.name;
        for (const loctest::FileLocale& r : loctest::fileLocales()) {
            f_ascan->ev_fftmiddle->setvalue(7);
            f_ascan->ev_fftwidth->setvalue(3);
            f_main->ev_soundspeed->setvalue(1000);
            loctest::UnderLocale pin(r);
            ASSERT_EQ(load_params(file), 0) << "written " << w.name << ", read " << r.name;
            EXPECT_EQ(para_state(), saved) << "written " << w.name << ", read " << r.name;
        }
    }
}

// The diagram data file: the parameter header and the table, CR LF throughout, under every
// locale; the header reads back as a parameter file and the table's numbers as numbers.
TEST_F(SetwinTest, DiagramDataFilesReadBackUnderEveryLocale)
{
    // A frame of its own: the running A-mode page redraws its own frames.
    auto* fr = new Tfr_dia(nullptr, nullptr);
    fr->SetName("fr_export");
    fr->setoldversion(true);
    fr->Init();
    TSLScope& sc = *fr->Scope;
    sc.XAxis.AxisLabel.Text = "Frequency [MHz]";
    const float x[] = {0.0f, 12.345f, 2500.5f}, y[] = {0.1f, -1.23456f, 2.0f};
    for (int c = 0; c < 10; ++c)
        sc.Channels[c].Visible = c == 0;
    sc.Channels[0].Data.SetXYData(x, y, 3);
    sc.Channels[0].Name = "FFT";
    for (const loctest::FileLocale& w : loctest::fileLocales()) {
        const QString file = prog + w.process + ".dat";
        set_para_controls();
        const QStringList saved = para_state();
        {
            loctest::UnderLocale pin(w);
            ASSERT_TRUE(pin.ok()) << w.process << ": locale not available (the locales package)";
            fr->save_diadata(file);
        }
        ASSERT_FALSE(answers.messages.empty());
        EXPECT_EQ(answers.messages.back().text, "OK, data saved to: " + file);
        const QByteArray bytes = read_text(file);
        EXPECT_EQ(bytes.count('\n'), bytes.count("\r\n")) << w.name << ": CR LF throughout";
        EXPECT_TRUE(bytes.contains(QByteArray("fft middle=2") + w.sep + "5\r\n")) << w.name;
        const QList<QByteArray> lines = bytes.split('\n');
        const int head = int(lines.indexOf("Frequency [MHz]\tFFT\t\r"));
        ASSERT_GT(head, 0) << w.name;
        for (int i = 0; i < 3; ++i) {
            const QList<QByteArray> f = lines.value(head + 1 + i).trimmed().split('\t');
            EXPECT_NEAR(vq::StrToFloat(QString::fromLatin1(f.value(0))), x[i], 0.005) << w.name;
            EXPECT_NEAR(vq::StrToFloat(QString::fromLatin1(f.value(1))), y[i], 0.00005) << w.name;
        }
        for (const loctest::FileLocale& r : loctest::fileLocales()) {
            f_ascan->ev_fftmiddle->setvalue(7);
            f_main->ev_soundspeed->setvalue(1000);
            loctest::UnderLocale pin(r);
            ASSERT_EQ(load_params(file), 0) << "written " << w.name << ", read " << r.name;
            EXPECT_EQ(para_state(), saved) << "written " << w.name << ", read " << r.name;
        }
    }
    fr->Free();
}

TEST_F(SetwinTest, ParameterFileNameGetsParaOnlyWithoutExtension)
{
    const struct {
        const char* given;
        const char* written;
    } cases[] = {{"a", "a.para"}, {"b.txt", "b.txt"}, {"c.para", "c.para"}};
    for (const auto& c : cases) {
        ASSERT_EQ(save_params(prog + c.given), 0) << c.given;
        EXPECT_TRUE(QFileInfo::exists(prog + c.written)) << c.given;
    }
    EXPECT_FALSE(QFileInfo::exists(prog + "b.txt.para"));
    // A folder that does not exist: failed, and said so.
    EXPECT_EQ(save_params(prog + "nofolder/x"), 1);
    EXPECT_FALSE(params_error().isEmpty());
}

TEST_F(SetwinTest, ParameterFilePartsChangeOnlyTheirControls)
{
    set_para_controls();
    const QStringList before = para_state();

    // Only the section measure: range, unit, sample rate and selection; the filters stay.
    write_text(prog + "m.para", "[measure]\nselection=1\nsound speed=1500\nunits=0\n");
    ASSERT_EQ(load_params(prog + "m.para"), 0);
    const QStringList after = para_state();
    EXPECT_EQ(after.mid(0, 5), before.mid(0, 5)); // front panel
    EXPECT_EQ(after[5], "1");
    EXPECT_EQ(after[7], "0");
    EXPECT_EQ(after[10], "1500");
    EXPECT_EQ(after.mid(11), before.mid(11)); // A-mode filters and switches

    // The cepstrum switch pressed, the FFT switch as the file says; a comma is read as a point.
    write_text(prog + "c.para", "[ascan]\nfft filter=1\ncepstrum filter=1\nfft middle=3,5\n");
    ASSERT_EQ(load_params(prog + "c.para"), 0);
    EXPECT_TRUE(f_ascan->bsw_cep->Down());
    EXPECT_TRUE(f_ascan->bsw_fft->Down());
    EXPECT_DOUBLE_EQ(f_ascan->ev_fftmiddle->value(), 3.5);

    // A missing file reads as empty.
    const QStringList now = para_state();
    EXPECT_EQ(load_params(prog + "missing.para"), 0);
    EXPECT_EQ(para_state(), now);
}

TEST_F(SetwinTest, MalformedParameterFileIsRefusedAndChangesNothing)
{
    set_para_controls();
    const QStringList before = para_state();
    // Each file has good values before the bad one: none of them may be applied.
    const struct {
        const char* text;
    } cases[] = {
        {"[front_panel]\nmode=new\n[measure]\nbegin=5\nsamplerate=abc\n"},
        {"[measure]\nbegin=5\nselection=7\n"},
        {"[measure]\nunits=-1\n"},
        {"[measure]\nend=1e3x\n"},
        {"[ascan]\nfft width=3\nfft middle=x1\n"},
        {"[ascan]\nfft gate=2\ncepstrum filter=yes\n"},
        {"[other]\nbegin=5\n"},
        {"\x01\x02garbage"},
    };
    for (const auto& c : cases) {
        write_text(prog + "bad.para", c.text);
        EXPECT_EQ(load_params(prog + "bad.para"), 1) << c.text;
        EXPECT_FALSE(params_error().isEmpty()) << c.text;
        EXPECT_EQ(para_state(), before) << c.text;
    }

    // Through "Load parameters": the open dialog with the parameter filter, then a message.
    answers.fileAnswers = {{true, prog + "bad.para"}};
    params_file(true);
    ASSERT_EQ(answers.files.size(), 1u);
    EXPECT_EQ(answers.files[0].first, FileDialogKind::Open);
    EXPECT_EQ(answers.files[0].second.filter, "all (*.*)|*.*|parameters (*.para)|*.para");
    EXPECT_EQ(answers.files[0].second.filterIndex, 2);
    ASSERT_EQ(answers.messages.size(), 1u);
    EXPECT_TRUE(answers.messages[0].text.startsWith("Error loading parameters from: " + prog + "bad.para"));
    EXPECT_EQ(para_state(), before);
}

TEST_F(SetwinTest, SaveParametersButtonWritesTheChosenFile)
{
    answers.fileAnswers = {{true, prog + "btn"}};
    f_main->bsw_parasave->Click();
    ASSERT_EQ(answers.files.size(), 1u);
    EXPECT_EQ(answers.files[0].first, FileDialogKind::Save);
    EXPECT_TRUE(QFileInfo::exists(prog + "btn.para"));
    EXPECT_TRUE(answers.messages.empty());
    // The diagram data export writes its header through the same routine.
    ASSERT_TRUE(diaenv.save_params);
    EXPECT_EQ(diaenv.save_params(prog + "d.diadata", nullptr), 0);
    EXPECT_TRUE(vq::TVmeminifile(prog + "d.diadata").SectionExists("measure"));
}

// ---- diagram setups ----------------------------------------------------------------------------

TEST_F(SetwinTest, DiagramSetupsAreSavedAndLoadedInTheConfigurationFolder)
{
    ASSERT_FALSE(QFileInfo::exists(prog + "conf"));
    f_def->xml_paras(false);
    EXPECT_TRUE(QFileInfo(prog + "conf/diaas.xml").isFile());
    // Pages that do not exist leave their files alone.
    EXPECT_FALSE(QFileInfo::exists(prog + "conf/diabm.xml"));
    EXPECT_FALSE(QFileInfo::exists(prog + "conf/diact.xml"));
    const QByteArray xml = read_text(prog + "conf/diaas.xml");
    for (const char* n : {"fr_dia1", "fr_dia2", "fr_dia3", "fr_dia4"})
        EXPECT_TRUE(xml.contains(n)) << n;

    // Loading a damaged file changes nothing and says so.
    write_text(prog + "conf/diaas.xml", "<not xml");
    f_def->xml_paras(true);
    ASSERT_EQ(answers.messages.size(), 1u);
    EXPECT_TRUE(answers.messages[0].text.startsWith("Error loading diagram settings from: "));
}

TEST_F(SetwinTest, OtherPagesTakePartThroughTheirFrameNames)
{
    // A CT window with one image frame and one frame of a name that is not listed.
    auto* ct = new vq::TFautoform(nullptr);
    ct->SetName("f_ct");
    auto* img = new Tfr_2dia(ct, ct);
    img->SetName("fr_vel3");
    auto* other = new Tfr_2dia(ct, ct);
    other->SetName("fr_other");
    f_ct = ct;

    config()->cb_diavis->SetChecked(false);
    EXPECT_FALSE(img->wscope->ToolBar.Visible.get());
    EXPECT_TRUE(other->wscope->ToolBar.Visible.get());

    f_def->xml_paras(false);
    const QByteArray xml = read_text(prog + "conf/diact.xml");
    EXPECT_TRUE(xml.contains("fr_vel3"));
    EXPECT_FALSE(xml.contains("fr_other"));
}

// ---- imaging program -----------------------------------------------------------------------------

TEST_F(SetwinTest, ImagingProgramRunsByAbsolutePathInTheProgramFolderWithoutShell)
{
    EXPECT_FALSE(check_imaging());
    start_imaging();
    ASSERT_EQ(answers.messages.size(), 1u);
    EXPECT_EQ(answers.messages[0].text, "imaging modul not found\rQXImageView");

    // A program that records its working folder and the name it was started by.
    write_text(prog + "QXImageView", "#!/bin/sh\npwd > ran.txt\necho \"$0\" >> ran.txt\n");
    QFile::setPermissions(prog + "QXImageView", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_TRUE(check_imaging());
    answers.messages.clear();
    start_imaging(); // waits for its end
    EXPECT_TRUE(answers.messages.empty());
    const QStringList lines = QString::fromUtf8(read_text(prog + "ran.txt")).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(QDir(lines[0]).canonicalPath(), QDir(prog).canonicalPath());
    EXPECT_EQ(QFileInfo(lines[1]).canonicalFilePath(), QFileInfo(prog + "QXImageView").canonicalFilePath());
    EXPECT_TRUE(QFileInfo(lines[1]).isAbsolute());

    // The Imaging mode runs it and comes back in A-mode.
    QFile::remove(prog + "ran.txt");
    f_main->bsw_imag->SetDown(true);
    f_main->modeshow(f_main->bsw_imag);
    EXPECT_TRUE(QFileInfo::exists(prog + "ran.txt"));
    EXPECT_EQ(actmode, 1);
}

// ---- processing presets ----------------------------------------------------------------------

TEST_F(SetwinTest, EnvelopeFilterFollowsTheReceivingProbe)
{
    Tf_params* p = params();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->Caption(), "V");
    // Defaults: width = probe frequency (? MHz: 2), gate form 5.
    EXPECT_DOUBLE_EQ(p->evp_4MHz->getvalue(1), 4);
    EXPECT_DOUBLE_EQ(p->evp_0MHZ->getvalue(2), 5);
    p->evp_1mhz->setvalue(1, 1.1);
    p->evp_1mhz->setvalue(2, 11);
    p->evp_2MHz->setvalue(1, 2.2);
    p->evp_2MHz->setvalue(2, 22);
    p->evp_4MHz->setvalue(1, 4.4);
    p->evp_4MHz->setvalue(2, 44);
    p->evp_0MHZ->setvalue(1, 9.9);
    p->evp_0MHZ->setvalue(2, 99);

    // rt item: 0 T1-R1, 1 T1-R2, 2 T2-R1, 3 T2-R2, 4 test pulse; probe codes 1, 2, 3 = 1, 2, 4 MHz.
    const struct {
        int rt, sk1, sk2;
        double width, form;
    } cases[] = {
        {1, 1, 3, 4.4, 44}, {0, 1, 3, 1.1, 11}, {2, 2, 1, 2.2, 22}, {3, 3, 2, 2.2, 22},
        {0, 0, 1, 9.9, 99}, {1, 1, 5, 9.9, 99}, {4, 1, 1, 9.9, 99},
    };
    // The device state is set here without the device window's own handling.
    for (vq::Trg* g : {f_trebo->rg_rt, f_trebo->rg_sk1, f_trebo->rg_sk2})
        g->OnClick = nullptr;
    for (const auto& c : cases) {
        f_hilb->ev_middle->setvalue(7);
        f_hilb->ev_slopefak->setvalue(3);
        f_hilb->rg_filter->SetItemIndex(0);
        f_trebo->rg_rt->SetItemIndex(c.rt);
        f_trebo->rg_sk1->SetItemIndex(c.sk1);
        f_trebo->rg_sk2->SetItemIndex(c.sk2);
        ASSERT_TRUE(main_pages.hilbert_changed);
        main_pages.hilbert_changed();
        EXPECT_DOUBLE_EQ(f_hilb->ev_width->value(), c.width) << c.rt << " " << c.sk1 << " " << c.sk2;
        EXPECT_DOUBLE_EQ(f_hilb->ev_slope->value(), c.form) << c.rt;
        EXPECT_DOUBLE_EQ(f_hilb->ev_middle->value(), 0);
        EXPECT_DOUBLE_EQ(f_hilb->ev_slopefak->value(), 1);
        EXPECT_EQ(f_hilb->rg_filter->ItemIndex(), 1);
    }
    // A change of a pair takes effect at once.
    p->evp_0MHZ->setvalue(1, 6.5);
    EXPECT_DOUBLE_EQ(f_hilb->ev_width->value(), 6.5);
}

TEST_F(SetwinTest, WindowSizePresetsAndOverrunOffset)
{
    Tf_params* p = params();
    p->rg_wsize->SetItemIndex(2);
    EXPECT_EQ(f_main->Width(), 1024);
    EXPECT_EQ(f_main->Height(), 720);
    // "free selection" applies the stored free size at once.
    p->evp_freesize->setvalue(1, 1111);
    EXPECT_EQ(p->rg_wsize->ItemIndex(), 5);
    p->rg_wsize->SetItemIndex(0);
    p->rg_wsize->SetItemIndex(5);
    EXPECT_EQ(f_main->Width(), 1111);
    EXPECT_EQ(f_main->Height(), 562);
    // The main window's resize handler writes its size into the readout.
    f_main->FormResize();
    EXPECT_EQ(p->sv_wsize->gettext(0), "1111");
    EXPECT_EQ(p->sv_wsize->gettext(1), "562");

    ASSERT_TRUE(def_modules.overrunoffset);
    EXPECT_DOUBLE_EQ(def_modules.overrunoffset(), 10);
    p->ev_overrunoffset->setvalue(25);
    EXPECT_DOUBLE_EQ(def_modules.overrunoffset(), 25);

    koenner = false;
    p->Show();
    EXPECT_FALSE(p->cp_koenner->Visible());
    p->Hide();
    koenner = true;
    p->Show();
    EXPECT_TRUE(p->cp_koenner->Visible());
    p->Close();
}

TEST_F(SetwinTest, WindowSizeSelectionNamesTheMainWindowsSize)
{
    Tf_params* p = params();
    f_main->SetBounds(f_main->Left(), f_main->Top(), 1280, 780);
    f_main->FormResize();
    EXPECT_EQ(p->rg_wsize->ItemIndex(), 5); // no preset: "free selection"
    EXPECT_EQ(f_main->Width(), 1280);
    EXPECT_EQ(f_main->Height(), 780);
    f_main->SetBounds(f_main->Left(), f_main->Top(), 1024, 600);
    f_main->FormResize();
    EXPECT_EQ(p->rg_wsize->ItemIndex(), 1);
    p->rg_wsize->SetItemIndex(3);
    EXPECT_EQ(f_main->Width(), 1280);
    EXPECT_EQ(f_main->Height(), 768);
    EXPECT_EQ(p->rg_wsize->ItemIndex(), 3);
}

TEST_F(SetwinTest, SettingsWindowsWithoutStoredPositionOpenOnTheMainWindow)
{
    f_main->SetBounds(300, 150, 1200, 800);
    for (qx::TForm* w :
         {static_cast<qx::TForm*>(params()), static_cast<qx::TForm*>(config()), static_cast<qx::TForm*>(presets())}) {
        SCOPED_TRACE(w->Name().toStdString());
        w->Show();
        qx::processMessages();
        const QRect g = w->geometry();
        EXPECT_TRUE(f_main->geometry().contains(g)) << g.x() << "," << g.y() << " " << g.width() << "x" << g.height();
        EXPECT_LE(std::abs(g.center().x() - f_main->geometry().center().x()), 4);
        // Where the user puts it, it stays.
        w->SetBounds(20, 30, w->Width(), w->Height());
        w->Hide();
        w->Show();
        qx::processMessages();
        EXPECT_EQ(QPoint(w->Left(), w->Top()), QPoint(20, 30));
        w->Hide();
    }
}

// ---- configuration window ----------------------------------------------------------------------

TEST_F(SetwinTest, ConfigurationDefaultsAndSwitches)
{
    Tf_config* c = config();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->Caption(), "Config");
    EXPECT_EQ(c->FormStyle(), fsStayOnTop);
    EXPECT_TRUE(c->cb_simulenabled->Checked());
    EXPECT_TRUE(def_modules.simulenabled());
    EXPECT_TRUE(def_modules.paramsenable());
    EXPECT_FALSE(c->cb_preset->Checked());
    // Applied by the main window's initialisation: the presets tab hidden.
    EXPECT_FALSE(f_main->ts_presets->TabVisible());
    EXPECT_TRUE(f_main->ts_usb->TabVisible());

    c->cb_simulenabled->SetChecked(false);
    c->cb_paramsenable->SetChecked(false);
    EXPECT_FALSE(def_modules.simulenabled());
    EXPECT_FALSE(def_modules.paramsenable());

    c->cb_preset->SetChecked(true);
    c->cb_usbvis->SetChecked(false);
    c->cb_drawen->SetChecked(false);
    c->fb_setClick(c);
    EXPECT_TRUE(f_main->ts_presets->TabVisible());
    EXPECT_FALSE(f_main->ts_usb->TabVisible());
    EXPECT_TRUE(f_main->ts_draw->TabVisible());
    EXPECT_FALSE(f_main->ts_draw->Enabled());

    // The save switch of the listed windows, not of this window or the presets window.
    c->cb_save2ini->SetChecked(false);
    c->fb_setClick(c);
    for (vq::TFautoform* w : {static_cast<vq::TFautoform*>(f_main), static_cast<vq::TFautoform*>(f_trebo),
                              static_cast<vq::TFautoform*>(params()), static_cast<vq::TFautoform*>(f_ascan),
                              static_cast<vq::TFautoform*>(f_def)})
        EXPECT_FALSE(w->save2ini) << w->Name().toStdString();
    EXPECT_TRUE(c->save2ini);
    EXPECT_TRUE(presets()->save2ini);

    // Diagram tool bars of every A-mode scope.
    c->cb_diavis->SetChecked(false);
    for (Tfr_dia* f : {static_cast<Tfr_dia*>(f_ascan->fr_dia1), f_ascan->fr_dia2, f_ascan->fr_dia3, f_ascan->fr_dia4})
        EXPECT_FALSE(f->Scope->ToolBar.Visible.get());
    c->cb_diavis->SetChecked(true);
    EXPECT_TRUE(f_ascan->fr_dia4->Scope->ToolBar.Visible.get());

    // Closing the window applies the switches too.
    c->cb_preset->SetChecked(false);
    c->Show();
    c->fb_closeClick(c);
    EXPECT_FALSE(f_main->ts_presets->TabVisible());
}

TEST_F(SetwinTest, PrintHeaderHoldsTenItems)
{
    Tf_config* c = config();
    TToolBar* tb1 = f_main->tb1;
    // A stray caption beyond the ten is cleared as well.
    while (tb1->ButtonCount() < 11)
        Tf_config::tbaddbut(tb1);
    tb1->Buttons(10)->SetCaption("old");
    // The range as typed, without the device window's correction.
    f_main->ev_beginms->valuechanged = nullptr;
    f_main->ev_endms->valuechanged = nullptr;
    f_main->ev_beginms->setvalue(12.6);
    f_main->ev_endms->setvalue(40.5);
    f_main->ev_soundspeed->setvalue(1480);
    f_main->sv_rt->settext(2, "reflection");
    f_main->sv_probe1->settext(1, "2 MHz");
    f_main->sv_probe2->settext(1, "none");
    c->ed_workplace->SetText("Lab 3");
    def_modules.mode_titel("B-mode");

    TToolBar other(nullptr, nullptr);
    ASSERT_TRUE(diaenv.tball);
    diaenv.tball(&other);
    ASSERT_EQ(tb1->ButtonCount(), 11);
    EXPECT_EQ(tb1->Buttons(10)->Caption(), "");
    EXPECT_FALSE(tb1->Buttons(0)->Caption().isEmpty());
    EXPECT_FALSE(tb1->Buttons(1)->Caption().isEmpty());
    const QStringList expect{"B-mode",     "Start: 13 µs",  "Stop: 41 µs",  "1480 m/s",
                             "reflection", "Probe1: 2 MHz", "Probe2: none", "Lab 3"};
    for (int i = 2; i < 10; ++i)
        EXPECT_EQ(tb1->Buttons(i)->Caption(), expect[i - 2]) << i;
    ASSERT_EQ(other.ButtonCount(), 11);
    EXPECT_TRUE(other.ShowCaptions());
    EXPECT_EQ(other.Buttons(3)->Caption(), " Start: 13 µs ");
    EXPECT_EQ(main_pages.workplace(), "Lab 3");
}

// The print header's time is the locale's time format.
TEST_F(SetwinTest, PrintHeaderTimeFollowsTheLocale)
{
    const struct {
        QLocale locale;
        const char* pattern;
    } cases[] = {{QLocale(QLocale::English, QLocale::UnitedStates), "^\\d{1,2}:\\d\\d:\\d\\d [AP]M$"},
                 {QLocale(QLocale::German, QLocale::Germany), "^\\d\\d:\\d\\d:\\d\\d$"}};
    for (const auto& c : cases) {
        ScopedLocale seam(c.locale);
        TToolBar other(nullptr, nullptr);
        diaenv.tball(&other);
        const QString t = f_main->tb1->Buttons(1)->Caption();
        EXPECT_TRUE(QRegularExpression(c.pattern).match(t).hasMatch()) << t.toStdString();
    }
}

// ---- presets window ----------------------------------------------------------------------------

TEST_F(SetwinTest, PresetListOfTenLivesInTheSettingsFile)
{
    Tf_presets* p = presets();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->stranz, 10);
    ASSERT_EQ(p->rg_presets->Items().size(), 10);
    EXPECT_EQ(p->aktnumbers, std::vector<int>(10, -1));
    p->strlist[0] = prog + "first.ini";
    p->strlist[3] = prog + "a_rather_long_preset_file_name_for_the_list.ini";
    p->regwrite(true);
    {
        const vq::TVmeminifile ini(settings_file());
        EXPECT_EQ(ini.ReadString("f_presets", "preset0", "?"), prog + "first.ini");
        EXPECT_EQ(ini.ReadString("f_presets", "preset9", "?"), "");
    }

    // Without "show path" only the file names; the width follows the longest item.
    p->show_list();
    EXPECT_EQ(p->rg_presets->Items()[0], "first.ini");
    EXPECT_EQ(p->laenge, 47);
    EXPECT_EQ(p->Width(), 6 * 47 + 20);
    p->cb_path->SetChecked(true);
    p->show_list();
    EXPECT_EQ(p->rg_presets->Items()[0], prog + "first.ini");
    p->strlist[3].clear();
    p->cb_path->SetChecked(false);
    p->show_list();
    EXPECT_EQ(p->Width(), 215);

    // Clearing an entry: "Which entry?" without a selection; with one, confirmed, and stored
    // when the window closes.
    p->rg_presets->SetItemIndex(-1);
    p->b_clearClick(p);
    ASSERT_EQ(answers.messages.size(), 1u);
    EXPECT_EQ(answers.messages[0].text, "Which entry?");
    p->rg_presets->SetItemIndex(0);
    answers.messageAnswers = {mrYes};
    p->b_clearClick(p);
    EXPECT_EQ(answers.messages.back().text, "Really delete first.ini from list?");
    EXPECT_TRUE(p->strlist[0].isEmpty());
    EXPECT_EQ(vq::TVmeminifile(settings_file()).ReadString("f_presets", "preset0", "?"), prog + "first.ini");
    p->Show();
    p->b_closeClick(p);
    EXPECT_EQ(vq::TVmeminifile(settings_file()).ReadString("f_presets", "preset0", "?"), "");

    // Changing an entry through the open dialog writes the list at once; the main window's
    // presets tab shows the existing files only.
    write_text(prog + "chosen.ini", "");
    p->rg_presets->SetItemIndex(2);
    answers.fileAnswers = {{true, prog + "chosen.ini"}};
    p->rg_presetsDblClick(p);
    EXPECT_EQ(answers.files.back().second.title, "Select preset file");
    EXPECT_EQ(vq::TVmeminifile(settings_file()).ReadString("f_presets", "preset2", "?"), prog + "chosen.ini");
    EXPECT_EQ(f_main->rg_presets->Items(), (QStringList{"default", "chosen"}));

    // A double click on an entry selects it and asks for its file; cancelling keeps it.
    const auto buttons = p->rg_presets->findChildren<QRadioButton*>();
    ASSERT_EQ(buttons.size(), 10);
    const size_t asked = answers.files.size();
    QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(3, 3), QPointF(3, 3), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
    QCoreApplication::sendEvent(buttons[4], &dbl);
    EXPECT_EQ(p->rg_presets->ItemIndex(), 4);
    EXPECT_EQ(answers.files.size(), asked + 1);
    EXPECT_TRUE(p->strlist[4].isEmpty());
}

TEST_F(SetwinTest, PresetSavesAndLoadsEveryWindow)
{
    Tf_presets* p = presets();
    f_main->ev_soundspeed->setvalue(1234);
    params()->ev_overrunoffset->setvalue(33);
    config()->cb_preset->SetChecked(true);
    f_ascan->ev_fftmiddle->setvalue(4.5);
    const QString file = prog + "p.ini";
    ASSERT_TRUE(p->save(file));
    EXPECT_EQ(oreg->ininame, settings_file()); // the store is back on the settings file
    const vq::TVmeminifile ini(file);
    // Every window's section in the pass order (windows not built here are skipped).
    QStringList windows;
    for (const QString& sec : ini.ReadSections())
        if (sec.startsWith("f_"))
            windows << sec;
    EXPECT_EQ(windows, (QStringList{"f_trebo", "f_def", "f_main", "f_params", "f_ascan", "f_config"}))
        << ini.ReadSections().join(",").toStdString();
    EXPECT_FALSE(ini.SectionExists("f_presets"));
    EXPECT_EQ(ini.ReadInteger("f_params", "ev_overrunoffset", 0), 33);

    f_main->ev_soundspeed->setvalue(1500);
    params()->ev_overrunoffset->setvalue(5);
    config()->cb_preset->SetChecked(false);
    f_ascan->ev_fftmiddle->setvalue(1);
    ASSERT_TRUE(p->load(file));
    EXPECT_DOUBLE_EQ(f_main->ev_soundspeed->value(), 1234);
    EXPECT_DOUBLE_EQ(params()->ev_overrunoffset->value(), 33);
    EXPECT_TRUE(config()->cb_preset->Checked());
    EXPECT_DOUBLE_EQ(f_ascan->ev_fftmiddle->value(), 4.5);
    EXPECT_EQ(oreg->ininame, settings_file());

    // A missing file: false, nothing read.
    f_main->ev_soundspeed->setvalue(1500);
    EXPECT_FALSE(p->load(prog + "missing.ini"));
    EXPECT_DOUBLE_EQ(f_main->ev_soundspeed->value(), 1500);

    // A window whose save switch is off writes nothing.
    f_ascan->save2ini = false;
    ASSERT_TRUE(p->save(prog + "q.ini"));
    EXPECT_FALSE(vq::TVmeminifile(prog + "q.ini").SectionExists("f_ascan"));
    f_ascan->save2ini = true;

    // A file that cannot be written: false, and the store is back on the settings file.
    oreg->can_write = [](const QString& f) { return !f.endsWith("locked.ini"); };
    EXPECT_FALSE(p->save(prog + "locked.ini"));
    EXPECT_EQ(oreg->ininame, settings_file());
    oreg->can_write = nullptr;

    // "Save" of the configuration window: all windows into the settings file now.
    f_main->ev_soundspeed->setvalue(1601);
    config()->fb_saveClick(config());
    EXPECT_EQ(vq::TVmeminifile(settings_file()).ReadInteger("f_main", "ev_soundspeed", 0), 1601);

    // The presets tab's "Refresh to selected preset" loads through the presets window.
    p->strlist[1] = file;
    f_main->ts_presetsShow();
    f_main->rg_presets->SetItemIndex(1);
    f_main->b_refreshpresetsClick(f_main);
    EXPECT_DOUBLE_EQ(f_main->ev_soundspeed->value(), 1234);
}

TEST_F(SetwinTest, PresetSaveDialogAppendsIni)
{
    Tf_presets* p = presets();
    const struct {
        const char* chosen;
        const char* written;
    } cases[] = {{"x", "x.ini"}, {"y.preset", "y.preset"}};
    for (const auto& c : cases) {
        answers.fileAnswers = {{true, prog + c.chosen}};
        p->fb_savepresetClick(p);
        EXPECT_EQ(answers.files.back().second.title, "select filename to save preset");
        EXPECT_TRUE(vq::TVmeminifile(prog + c.written).SectionExists("f_main")) << c.chosen;
    }
    EXPECT_TRUE(answers.messages.empty());
}

} // namespace
