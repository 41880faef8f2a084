// The device parameter window as parameter store: creation and persisted keys, controls to
// parameters with their cuts, knob mode, the change classes and restarts, the device
// information and the link display.
#include "uf_trebo_fixture.h"

#include <algorithm>

using qx::ftdi::EmuEchoscope;

TEST_F(TreboWinTest, CreationOrderDefaultsAndWiring)
{
    make();
    EXPECT_EQ(f_trebo, f);
    EXPECT_EQ(f->Caption(), "parameter");
    EXPECT_FALSE(f->qwidget()->isVisible());
    EXPECT_EQ(trebo->hooks, f);
    // Controls in the order the window lists them.
    QStringList names;
    for (auto* c : f->ownedComponents())
        names << c->Name();
    const QStringList order{"b_close",        "b_mcreset",
                            "sv_avg",         "sv_erranz",
                            "sv_atimefreq",   "sv_queanz",
                            "sv_anzin",       "sv_buffer",
                            "sv_time_anz",    "cb_fft",
                            "cp_usb",         "l_adcinfo",
                            "l_usbini1",      "e_usbini1",
                            "l_usbini2",      "e_usbini2",
                            "sv_usbadc_ini",  "bsw_usb",
                            "bp_measure",     "fb_mcinfo",
                            "cp_param1",      "rg_Schalter",
                            "rg_trigger",     "rg_MCstatus",
                            "rg_typ",         "rg_syncrefresh",
                            "cb_double",      "ev_paratout",
                            "cp_param2",      "ev_prt",
                            "ev_trans",       "ev_gain",
                            "ev_Filter1",     "ev_Filter2",
                            "ev_delay",       "ev_danz",
                            "rg_samplerate",  "rg_adcset",
                            "ev_prf",         "ev_average",
                            "ev_prfsoll",     "cp_correctreading",
                            "b_readonemore",  "cb_correctreading",
                            "ev_latenz_fast", "ev_latenz_slow",
                            "cp_knobs",       "rg_sk1",
                            "rg_sk2",         "sv_ss",
                            "sv_infoid",      "rg_output",
                            "rg_gain",        "rg_rt",
                            "cp_files",       "sv_rawdat",
                            "sv_simamode",    "sv_simbmode",
                            "sv_simmmode",    "sv_simctmode",
                            "b_triggertest",  "sv_trig",
                            "sv_trig2",       "rg_mainsize"};
    int last = -1;
    for (const QString& n : order) {
        const int i = int(names.indexOf(n));
        // indexOf gives -1 for a name the window lacks, so a missing control fails here as well as
        // one listed out of order; strictly increasing indexes mean other controls may sit between
        // the listed ones.
        ASSERT_GT(i, last) << n.toStdString();
        last = i;
    }
    // Defaults reach the working set through init's para_change.
    const auto& s = paraset.syncpara;
    EXPECT_EQ(f->rg_Schalter->ItemIndex(), 1);
    EXPECT_EQ(f->rg_typ->ItemIndex(), 1);
    EXPECT_EQ(f->rg_samplerate->ItemIndex(), 3);
    EXPECT_EQ(s.samplerate, 3);
    // PRT is not kept as typed: the field shows the value that came back through the device's PRT
    // word, here 10001 µs, and the PRF field below is derived from it.
    EXPECT_EQ(s.prt, 10001); // back from the device's PRT word
    EXPECT_EQ(s.danz, 500);
    EXPECT_EQ(s.sc_anz, 2);
    EXPECT_EQ(s.sc_cha[1], 2); // "HF"
    EXPECT_EQ(s.sc_cha[2], 3); // "TGC"
    EXPECT_EQ(s.schalterset, 1);
    // Knob mode with output "OFF" and gain "0": both fields 0, the device bytes 255.
    EXPECT_EQ(f->ev_trans->value(), 0);
    EXPECT_EQ(s.trans, 255);
    EXPECT_EQ(s.gain, 255);
    EXPECT_DOUBLE_EQ(f->ev_prt->value(), 10001);
    EXPECT_DOUBLE_EQ(f->ev_prf->value(), 100);
    // With PRF 100, spl duration 1 and 2 slots: Trunc(100 x 1 / 2 - 0.5) = Trunc(49.5) = 49, plus
    // 1 gives 50, which also lands in the array header.
    EXPECT_DOUBLE_EQ(f->ev_spl->value(), 50); // Trunc(100 x 1 / 2 - 0.5) + 1
    EXPECT_FLOAT_EQ(paraset.headarr.spl, 50);
    // The averaging field's upper limit is set from spl before spl itself is recomputed, so it
    // still holds the earlier value of 100.
    EXPECT_DOUBLE_EQ(f->ev_average->getsingle(1), 100); // the spl before the change
    EXPECT_TRUE(f->cp_memo->Collapsed());
    EXPECT_TRUE(f->cp_memo->headercaption().endsWith("zähler, runtime Ekg1 +2"));
    EXPECT_EQ(f->Memo->Lines(), (QStringList{"siehe links collapse panel: \"params2\"->\"ADC(EKGs\")",
                                             "allz\tleerz\truntime\tEKG1\tEKG2"}));
    EXPECT_FALSE(f->rg_rt->Enabled());
    EXPECT_FALSE(f->rg_MCstatus->Enabled());
    EXPECT_FALSE(f->ev_prf->Enabled());
    EXPECT_FALSE(f->ev_spl->Enabled());
    EXPECT_EQ(dia[1]->title, "tests");
    EXPECT_EQ(dia[1]->ylabel, "Amplitude [V]");
    EXPECT_EQ(dia[1]->xlabel, "Depth [µs] without triger delay");
    EXPECT_EQ(dia[2]->title, "errors");
    EXPECT_EQ(dia[3]->title, "buffer %");
    EXPECT_EQ(dia[3]->ylabel, "%");
    EXPECT_EQ(dia[2]->sizeLimit, 50);
}

TEST_F(TreboWinTest, PersistedKeysAndControlsThatAreNotRestored)
{
    // Keys are written with CRLF line ends as the ini store reads them; some keys set here are
    // deliberately ones the window must ignore on load.
    writeIni("[f_trebo]\r\nev_prt=20000\r\nrg_trigger=1\r\nrg_Schalter=0\r\nev_timer=50\r\nbp_measure_checked=1\r\n"
             "cb_autosavetime_checked=1\r\ncb_correctreading_checked=0\r\ne_usbini1_text=XA\r\nrg_typ=2\r\n"
             "sv_simamode_txt2=/nowhere/x.qarr\r\n");
    make();
    EXPECT_DOUBLE_EQ(f->ev_prt->value(), 20000);
    EXPECT_EQ(paraset.syncpara.prt, 20000);
    EXPECT_EQ(f->rg_trigger->ItemIndex(), 1);
    EXPECT_EQ(paraset.syncpara.triggerset, 1);
    EXPECT_EQ(f->rg_typ->ItemIndex(), 2);
    EXPECT_EQ(f->e_usbini1->Text(), "XA");
    // Not restored: the switch position, the frame rate, the measure button, the circle timer.
    EXPECT_EQ(f->rg_Schalter->ItemIndex(), 1);
    EXPECT_DOUBLE_EQ(f->ev_timer->value(), 10);
    EXPECT_FALSE(f->bp_measure->checked());
    EXPECT_FALSE(f->cb_autosavetime->Checked());
    // Forced on at creation.
    EXPECT_TRUE(f->cb_correctreading->Checked());
    // A simulation file that does not exist: the view shows the current default path.
    EXPECT_EQ(f->sv_simamode->gettext(2), simdat_amode);

    // A changed value written just before Free must appear in the ini, proving the keys are saved
    // at destruction.
    f->ev_danz->setvalue(700);
    f->Free();
    f = nullptr;
    // The fixture's echoscope pointer is cleared by freeing the window, so the window owns the
    // echoscope and the test must not touch trebo afterwards.
    EXPECT_EQ(trebo, nullptr); // the window ends the echoscope's life
    const QStringList k = keys("f_trebo");
    for (const char* key : {"top", "ev_prt", "ev_danz", "rg_trigger", "rg_typ", "rg_Schalter", "ev_timer",
                            "bp_measure_checked", "cb_fft_checked", "e_usbini1_text", "sv_rawdat_txt1",
                            "sv_simamode_txt2", "cp_usb_collapsed", "cp_memo_collapsed", "ev_spldauer"})
        EXPECT_TRUE(k.contains(key, Qt::CaseInsensitive)) << key;
    // The ini is reopened from disk so the check reads what was actually written, not a cached
    // copy.
    EXPECT_EQ(vq::TVmeminifile(iniPath()).ReadString("f_trebo", "ev_danz", ""), "700");
}

TEST_F(TreboWinTest, ControlsToParametersWithCutsAndWriteBack)
{
    make();
    // Each case pairs a write to the controls with checks on the working set and the fields
    // written back after the cut.
    struct Case {
        const char* what;
        std::function<void()> write;
        std::function<void()> check;
    };
    const std::vector<Case> cases = {
        {"prt above 32767", [&] { f->ev_prt->setvalue(40000); },
         [&] {
             // 40000 is over the 32767 cap, so both the stored PRT and the field show 32767; the
             // PRF is 1000000 / 32767 = 30.5, shown as 31, and spl = Trunc(31 / 2 - 0.5) + 1 = 16.
             EXPECT_EQ(paraset.syncpara.prt, 32767);
             EXPECT_DOUBLE_EQ(f->ev_prt->value(), 32767);
             EXPECT_DOUBLE_EQ(f->ev_prf->value(), 31); // 1000000 / 32767 shown without decimals
             EXPECT_DOUBLE_EQ(f->ev_spl->value(), 16);
         }},
        // The conversion's caps (10000 samples, 10000 / decimation at the lower rates) hold over
        // the field's 16383.
        {"danz above the caps at 10 MHz", [&] { f->ev_danz->setvalue(20000); },
         [&] {
             // At the default rate the decimation is 5, so the cap is 10000 / 5 = 2000, well below
             // the field's own maximum.
             EXPECT_EQ(paraset.syncpara.danz, 2000);
             EXPECT_DOUBLE_EQ(f->ev_danz->value(), 2000);
         }},
        {"danz above the caps at 100 MHz",
         [&] {
             // batch groups the writes so the rate change and the new count are applied in one
             // para_change, and the 10000-sample cap at decimation 1 is the one used.
             batch([&] {
                 f->rg_samplerate->SetItemIndex(0);
                 f->ev_danz->setvalue(20000);
             });
         },
         [&] {
             EXPECT_EQ(paraset.syncpara.danz, 10000);
             EXPECT_DOUBLE_EQ(f->ev_danz->value(), 10000);
             EXPECT_EQ(paraset.syncpara.danzkorrfak, 1);
         }},
        {"negative delay", [&] { f->ev_delay->setvalue(-1); },
         [&] {
             EXPECT_EQ(paraset.syncpara.trig_delay, 0);
             EXPECT_DOUBLE_EQ(f->ev_delay->value(), 0);
         }},
        // PRT 100 µs without refresh: the device's PRT word gives back 101 µs, so the PRF shown
        // is 9901 Hz and spl = Trunc(9901 x 1 / slots - 0.5) + 1.
        {"spl with 2 slots",
         [&] {
             batch([&] {
                 f->rg_syncrefresh->SetItemIndex(0);
                 f->ev_scanz->setvalue(2);
                 f->ev_prt->setvalue(100);
                 f->ev_spldauer->setvalue(1);
             });
         },
         [&] {
             EXPECT_EQ(paraset.syncpara.prt, 101);
             EXPECT_DOUBLE_EQ(f->ev_prf->value(), 9901);
             // 9901 / 2 - 0.5 = 4950, truncated stays 4950, plus 1 gives 4951.
             EXPECT_DOUBLE_EQ(f->ev_spl->value(), 4951);
             EXPECT_FLOAT_EQ(paraset.headarr.spl, 4951);
         }},
        {"spl with 3 slots",
         [&] {
             // Runs on the state left by the previous case: refresh still off and spl duration
             // still 1, so PRT 100 again reads back as 101 and PRF 9901.
             batch([&] {
                 f->ev_scanz->setvalue(3);
                 f->ev_prt->setvalue(100);
             });
         },
         [&] {
             // 9901 / 3 - 0.5 = 3299.83, truncated to 3299, plus 1 gives 3300.
             EXPECT_DOUBLE_EQ(f->ev_spl->value(), 3300);
             EXPECT_EQ(paraset.syncpara.sc_anz, 3);
             EXPECT_DOUBLE_EQ(f->ev_average->getsingle(1), 4951); // the maximum follows spl one change late
         }},
        {"wanted PRF per slot sets the PRT, clamped by the field",
         [&] {
             // Setting para_changing holds off para_change, so the PRT field shows the raw value
             // derived from the wanted PRF before the device word turns it into 101.
             f->para_changing = true;
             f->ev_scanz->setvalue(2);
             f->ev_prfsoll->setvalue(1000);
             // Wanted PRF 1000 per slot with 2 slots means 2000 shots per second, so PRT = 1000000
             // / 2000 = 500 µs.
             EXPECT_DOUBLE_EQ(f->ev_prt->value(), 500);
             f->ev_prfsoll->setvalue(10000);
             EXPECT_DOUBLE_EQ(f->ev_prt->value(), 100); // 50 before the field's lower bound
             f->para_changing = false;
             // With the flag cleared, one explicit para_change applies everything at once, and the
             // clamped 100 µs comes back as 101 through the device word.
             f->para_change();
         },
         [&] { EXPECT_EQ(paraset.syncpara.prt, 101); }},
        {"slot codes and transmitter/receiver per slot, PC mode",
         [&] {
             batch([&] {
                 f->rg_Schalter->SetItemIndex(0);
                 f->rg_sc1->SetItemIndex(0);
                 f->rg_rt1->SetItemIndex(3);
                 f->rg_rt2->SetItemIndex(1);
                 f->rg_samplerate->SetItemIndex(2);
                 f->rg_adcset->SetItemIndex(3);
                 f->ev_Filter1->setvalue(7);
                 f->ev_gain->setvalue(10);
                 f->ev_trans->setvalue(200);
             });
         },
         [&] {
             const auto& s = paraset.syncpara;
             EXPECT_EQ(s.schalterset, 0);
             EXPECT_EQ(s.sc_cha[1], 1);
             EXPECT_EQ(s.channel, 1);
             EXPECT_EQ(s.sc_rt[1], 3);
             EXPECT_EQ(s.sc_rt[2], 1);
             EXPECT_EQ(f->rg_rt->ItemIndex(), 3); // follows slot 1 in PC mode
             EXPECT_EQ(s.rt, 3);
             EXPECT_EQ(s.samplerate, 2);
             // Rate index 2 gives a sample-count factor of 2 here, where rate 0 gave 1 in the case
             // above.
             EXPECT_EQ(s.danzkorrfak, 2);
             EXPECT_EQ(s.adc, 3);
             EXPECT_EQ(bytepara.adcset, 5);
             EXPECT_EQ(s.filter1, 7);
             // In PC mode the fields are typed directly and the bytes are inverted: gain 10 gives
             // 255 - 10 = 245, transmit 200 gives 255 - 200 = 55.
             EXPECT_EQ(s.gain, 245);
             EXPECT_EQ(s.trans, 55);
             // Slot selectors are enabled only up to the slot count; the count of 3 from an
             // earlier case is no longer in force here.
             EXPECT_FALSE(f->rg_sc3->Enabled()); // beyond the slot count
             EXPECT_TRUE(f->rg_sc2->Enabled());
             EXPECT_FALSE(f->rg_gain->Visible()); // PC mode hides the knob steps
         }},
        {"knob mode: gain \"35\" gives the field 255 and the gain byte 0",
         [&] {
             batch([&] {
                 f->rg_Schalter->SetItemIndex(1);
                 f->rg_gain->SetItemIndex(7);
                 f->rg_output->SetItemIndex(3);
             });
         },
         [&] {
             // Gain step 7 maps to the field's top value 255, so the inverted byte is 255 - 255 =
             // 0, both in syncpara and in the byte block sent to the device.
             EXPECT_DOUBLE_EQ(f->ev_gain->value(), 255);
             EXPECT_EQ(paraset.syncpara.gain, 0);
             EXPECT_EQ(bytepara.gain, 0);
             EXPECT_DOUBLE_EQ(f->ev_trans->value(), 46);
             EXPECT_EQ(paraset.syncpara.igain, 7);
             EXPECT_EQ(paraset.syncpara.itrans, 3);
             EXPECT_FALSE(f->rg_rt1->Enabled()); // slot 1 follows the device
             EXPECT_TRUE(f->rg_gain->Visible());
             EXPECT_FALSE(f->rg_gain->Enabled());
         }},
    };
    // All cases share one window and run in order, so each one starts from the state the previous
    // cases left.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.write();
        c.check();
    }
    // The array header follows the parameters.
    EXPECT_FLOAT_EQ(paraset.headarr.danz, float(paraset.syncpara.danz));
    EXPECT_FLOAT_EQ(last_paraset.headarr.prt, float(paraset.syncpara.prt));
}

TEST_F(TreboWinTest, ChangeClassesRestartARunningAcquisitionOncePerBatch)
{
    make();
    // The trigger choice is set before starting so that acquisition runs in the mode expected
    // below, adcmode 1 with the emulator in the sync state.
    f->rg_trigger->SetItemIndex(0);
    ASSERT_TRUE(f->Start_ADC());
    ASSERT_TRUE(trebo->running());
    ASSERT_EQ(trebo->adcmode(), 1);
    ASSERT_EQ(scope.state, EmuEchoscope::State::sync);
    const size_t blocks0 = scope.blocks.size();

    // Class 0 (the averaging): nothing sent.
    f->ev_average->setvalue(3);
    // A class 0 change only updates the averaging count on the array; no block reaches the
    // emulator and the host's measure switch is not touched.
    EXPECT_EQ(scope.blocks.size(), blocks0);
    EXPECT_TRUE(host.measureSwitch.empty());
    EXPECT_EQ(trebo->Tarr->average_anz, 3);

    // Class 3 (the sample count): restarted, the new frame size reaches the device.
    f->ev_danz->setvalue(800);
    EXPECT_EQ(scope.blocks.size(), blocks0 + 1);
    EXPECT_EQ(host.measureSwitch, std::vector<bool>{true});
    // 800 samples at decimation 5 are 4000 raw samples; (4000 x 2 + 64) / 4 = 2016 words requested
    // from the device.
    EXPECT_EQ(scope.params.getanz, 2016); // 800 samples at decimation 5: (4000 x 2 + 64) / 4
    EXPECT_EQ(scope.state, EmuEchoscope::State::sync);

    // Class 2 (a filter): restarted too.
    f->ev_Filter1->setvalue(33);
    EXPECT_EQ(scope.blocks.size(), blocks0 + 2);
    EXPECT_EQ(scope.params.filter1, 33);

    // A batch of several writes restarts once.
    batch([&] {
        f->ev_Filter2->setvalue(44);
        f->ev_delay->setvalue(12);
        f->rg_samplerate->SetItemIndex(1);
        f->ev_danz->setvalue(600);
    });
    // Four writes in one batch cost one block and one more measure-switch entry, three in total
    // after the three restarts.
    EXPECT_EQ(scope.blocks.size(), blocks0 + 3);
    EXPECT_EQ(host.measureSwitch.size(), 3u);
    EXPECT_EQ(scope.params.filter2, 44);

    // Stopped: a change is only stored.
    f->Stop_ADC();
    EXPECT_FALSE(trebo->running());
    // Stopping must leave the acquisition type control as it was.
    EXPECT_EQ(f->rg_typ->ItemIndex(), 1);
    const size_t blocks1 = scope.blocks.size();
    f->ev_danz->setvalue(900);
    // With acquisition stopped, the change is stored in syncpara but no block is sent to the
    // emulator.
    EXPECT_EQ(scope.blocks.size(), blocks1);
    EXPECT_EQ(paraset.syncpara.danz, 900);
}

TEST_F(TreboWinTest, RestartThatFailsLeavesTheMeasureSwitchUp)
{
    make();
    ASSERT_TRUE(f->Start_ADC());
    // The emulated device stops answering and does not recover on the next cycle, so the restart
    // triggered by the sample count cannot complete.
    scope.hung = true;
    scope.recoverOnCycle = false;
    f->ev_danz->setvalue(800);
    ASSERT_FALSE(host.measureSwitch.empty());
    // The last measure-switch entry is false: after a failed restart the host is told to leave
    // measuring rather than being left switched on.
    EXPECT_FALSE(host.measureSwitch.back());
}

TEST_F(TreboWinTest, DeviceInformationClassesUpdateTheControlsAndFireOninfochange)
{
    make();
    std::vector<int> seen;
    f->oninfochange = [&](qx::Component* s) {
        EXPECT_EQ(s, f);
        seen.push_back(f->lastinfochange);
    };
    // Straight after init the device info matches what the window already holds, so no class is
    // reported and the callback does not fire.
    f->get_info(); // nothing changed since init
    EXPECT_TRUE(seen.empty());

    // Class 1: a new transmit voltage.
    paraset.rzeile.headrow.ss = 100;
    f->get_info();
    EXPECT_EQ(seen, std::vector<int>{1});
    // lastinfochange is read inside the callback and is back to 0 once get_info returns, so it is
    // only valid during oninfochange.
    EXPECT_EQ(f->lastinfochange, 0);
    EXPECT_EQ(f->sv_ss->gettext(1), "digit: 100");
    EXPECT_EQ(f->sv_ss->gettext(2), "V    : 196.0");

    // Class 2 in knob mode: the device's gain step.
    paraset.rzeile.headrow.igain = 3;
    f->get_info();
    EXPECT_EQ(seen.back(), 2);
    EXPECT_EQ(f->rg_gain->ItemIndex(), 3);
    // Gain step 3 becomes the field value 109 in knob mode; the host receives exactly one
    // parameter update, none having been sent for the class 1 change.
    EXPECT_DOUBLE_EQ(f->ev_gain->value(), 109);
    EXPECT_EQ(paraset.syncpara.igain, 3);
    EXPECT_EQ(host.paramUpdates, std::vector<int>{1});

    // Class 3: the device's trigger switch.
    paraset.headarr.triggerset = 1;
    f->get_info();
    EXPECT_EQ(seen.back(), 3);
    EXPECT_EQ(f->rg_trigger->ItemIndex(), 1);
    EXPECT_EQ(paraset.syncpara.triggerset, 1);
    // The trigger change sends a second parameter update to the host.
    EXPECT_EQ(host.paramUpdates.size(), 2u);
}

TEST_F(TreboWinTest, McInfoReadsTheControllerIntoTheControls)
{
    scope.probe1 = 75;  // 3: "4 MHz"
    scope.probe2 = 250; // 10: "offen"
    scope.ssDigit = 50;
    // The info byte packs transmitter/receiver in bits 0-1, output in bits 2-4 and gain in bits
    // 5-7: 2 + 16 + 160 = 178.
    scope.info1 = uint8_t(2 | (4 << 2) | (5 << 5)); // T2 - R1, output 4, gain 5
    make();
    int infos = 0;
    f->oninfochange = [&](qx::Component*) { ++infos; };
    // Reading the controller sets the probe, transmitter/receiver and knob selectors from the
    // emulated values and fires oninfochange at least once.
    f->fb_mcinfoClick();
    EXPECT_EQ(f->rg_sk1->ItemIndex(), 3);
    EXPECT_EQ(f->rg_sk2->ItemIndex(), 10);
    EXPECT_EQ(f->rg_rt->ItemIndex(), 2);
    EXPECT_EQ(f->rg_output->ItemIndex(), 4);
    EXPECT_EQ(f->rg_gain->ItemIndex(), 5);
    EXPECT_EQ(f->sv_ss->gettext(1), "digit: 50");
    EXPECT_GE(infos, 1);
    // Knob mode: the device's steps become the fields and the device bytes.
    EXPECT_DOUBLE_EQ(f->ev_trans->value(), 82);
    EXPECT_DOUBLE_EQ(f->ev_gain->value(), 182);
    EXPECT_EQ(paraset.syncpara.gain, 255 - 182);
}

TEST_F(TreboWinTest, LinkDisplayOpenCloseAndNoAdapter)
{
    make();
    int events = 0;
    f->ontrebochange = [&](qx::Component*) { ++events; };
    // Each click toggles the switch; going down opens the link and the info label gains the device
    // ids and the two firmware versions.
    f->bsw_usb->doclick(); // down: open
    EXPECT_TRUE(trebo->are_open);
    EXPECT_TRUE(f->bsw_usb->Down());
    const QString open = f->l_adcinfo->Caption();
    EXPECT_TRUE(open.contains("RORERU")) << open.toStdString();
    EXPECT_TRUE(open.contains("VURUVO"));
    EXPECT_TRUE(open.endsWith("\rADC-Version: 2.3\rT/R-Version: 1.4")) << open.toStdString();
    EXPECT_GT(events, 0);
    // show_mc reports the link status in rg_MCstatus and puts both versions into its caption.
    f->show_mc();
    EXPECT_EQ(f->rg_MCstatus->ItemIndex(), 1);
    EXPECT_EQ(f->rg_MCstatus->Caption(), "MCstatus:  Versions = 2.3 | 1.4");

    f->bsw_usb->doclick(); // up: close
    EXPECT_FALSE(trebo->are_open);
    EXPECT_FALSE(f->bsw_usb->Down());
    // Closing keeps the rest of the label after the first line, which is replaced by the closed
    // notice.
    EXPECT_TRUE(f->l_adcinfo->Caption().startsWith("usb closed\r"));

    // The id strings come from the two edits.
    f->e_usbini1->SetText("NOPE1");
    f->e_usbini2->SetText("NOPE2");
    // With no emulated devices the open fails, the switch springs back up and the label gives the
    // failure text.
    emu.clearDevices();
    f->bsw_usb->doclick();
    EXPECT_FALSE(trebo->are_open);
    EXPECT_FALSE(f->bsw_usb->Down());
    // The id string is taken from the edit even when opening fails, so inistrA shows what was
    // tried.
    EXPECT_EQ(trebo->inistrA, "NOPE1");
    EXPECT_EQ(f->l_adcinfo->Caption(),
              "USB not open\rmaybe no or wrong adapter found\r(please also check inistring)\rno FTDI devices found");
}

TEST_F(TreboWinTest, SmallHandlers)
{
    make();
    f->ev_latenz_fast->setvalue(7);
    f->ev_latenz_slow->setvalue(9);
    EXPECT_EQ(latency_fast, 7);
    EXPECT_EQ(latency_slow, 9);
    // The parameter timeout is stored as a whole number, so 321.4 becomes 321.
    f->ev_paratout->setvalue(321.4);
    EXPECT_EQ(trebo_paratout, 321);
    f->cb_correctreading->SetChecked(false);
    EXPECT_FALSE(trebo->correct_reading);
    f->b_readonemore->Click();
    EXPECT_TRUE(trebo->readonemore);
    // Item 4 asks the host for a main window size of 1280 x 1004.
    f->rg_mainsize->SetItemIndex(4);
    EXPECT_EQ(host.mainSize, std::make_pair(1280, 1004));
    // "async" locks the slots' transmitter/receiver and enables the double shot.
    f->rg_typ->SetItemIndex(2);
    EXPECT_FALSE(f->rg_rt2->Enabled());
    // show_it applies the checkboxes; cb_double becomes usable only in async mode, and since it is
    // unchecked double_shot stays false.
    f->show_it();
    EXPECT_TRUE(f->cb_double->Enabled());
    EXPECT_FALSE(f->double_shot());
    f->cb_invert->SetChecked(true);
    f->cb_autoname->SetChecked(true);
    f->show_it();
    // Inversion is reported as a factor, -1 when checked.
    EXPECT_EQ(trebo->inverted(), -1);
    EXPECT_TRUE(trebo->Tarr->autoname);
    // The device's trigger bit is shown without applying it.
    const size_t blocks = scope.blocks.size();
    // Only the display follows the device's trigger bit; syncpara keeps 0 and no block is sent, so
    // nothing is applied.
    f->set_trigger_choice(1);
    EXPECT_EQ(f->rg_trigger->ItemIndex(), 1);
    EXPECT_EQ(paraset.syncpara.triggerset, 0);
    EXPECT_EQ(scope.blocks.size(), blocks);
}

TEST_F(TreboWinTest, FrameRateSetsTheMeasurementTimer)
{
    make();
    // The initial call uses the default rate of 10 per second: 1000 / 10 / 5 gives a 20 ms
    // interval.
    f->ev_timervaluechanged(); // as the main window's init does
    EXPECT_EQ(host.timerIntervals, std::vector<int>{20});
    // interval = round(1000 / rate / 5): 3 gives 66.7, so 67; 16 gives 12.5, which rounds to 12;
    // 400 gives 0.5, which rounds to 0 and is raised to 1.
    const std::vector<std::pair<double, int>> cases = {{3, 67},
                                                       {7, 29},
                                                       {8, 25},
                                                       {16, 12},
                                                       {50, 4},
                                                       {10, 20},
                                                       // never 0, which would stop measuring
                                                       {300, 1},
                                                       {400, 1},
                                                       {1000, 1}};
    for (const auto& [rate, ms] : cases) {
        host.timerIntervals.clear();
        f->ev_timer->setvalue(rate);
        // Each change of the rate must push exactly one new interval to the host, with timefak
        // fixed at 5 and diagram 1's refresh left at 0.
        ASSERT_EQ(host.timerIntervals.size(), 1u) << rate;
        EXPECT_EQ(host.timerIntervals.back(), ms) << rate;
        EXPECT_EQ(f->timefak, 5);
        EXPECT_EQ(dia[1]->refresh, 0);
    }
}

TEST_F(TreboWinTest, ClosingWhileMeasuringIsRefused)
{
    make();
    f->Show();
    f->bp_measure->set_checked(true);
    // While the measure button is checked, Close is refused: the window stays visible and the one
    // message asks to stop first.
    f->Close();
    EXPECT_TRUE(f->qwidget()->isVisible());
    EXPECT_EQ(messages(), QStringList{"Stop measure before close"});
    f->bp_measure->set_checked(false);
    // Once measuring is off, the close button hides the window.
    f->b_close->Click();
    EXPECT_FALSE(f->qwidget()->isVisible());
    EXPECT_EQ(host.shown, 1);
}
