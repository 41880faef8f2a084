// The echoscope link: bytes on the command channel, controller states, the parameter block,
// starting, stopping and restarting each mode, and recovery of a controller that stops
// answering.
#include "trebo_fixture.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstring>

using qx::ftdi::EmuEchoscope;

namespace {

const std::vector<uint8_t> kFixedBlock = {0x05, 0x0C, 0x00, 0x0A, 0x01, 0x01, 0x00, 0x04, 0x02, 0x04, 0x64,
                                          0xC8, 0x09, 0x03, 0x04, 0x01, 0x00, 0x02, 0x02, 0x03, 0x00, 0x00,
                                          0x09, 0x0A, 0x05, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};

// A replay file of `rows` rows, one slot of `danz` samples, row i holding allz i and value i/10.
bool write_replay(const QString& name, int rows, int danz)
{
    // write_replay returns false only when the file cannot be opened, so the caller's ASSERT_TRUE
    // stops the test before any simulation. No write result is checked, and the QFile closes when
    // it leaves scope, so the data is on disk before the test starts.
    QFile f(name);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    // The file opens with these two floats, then the r_headarr, each written as raw memory. The
    // reader must therefore use the same struct layouts as this writer.
    const float sizes[2] = {128.0f, 64.0f};
    r_headarr h{};
    h.spl = 20;
    h.danz = float(danz);
    h.samplerate = 1;
    h.prt = 1000;
    h.sc_anz = 1;
    h.sc_cha[1] = 2;
    f.write(reinterpret_cast<const char*>(sizes), sizeof sizes);
    f.write(reinterpret_cast<const char*>(&h), sizeof h);
    // Each row is one r_headrow followed by danz floats. For example, row 2 with danz 40 holds
    // allz 2 and forty copies of 0.2f.
    for (int i = 0; i < rows; ++i) {
        r_headrow r{};
        r.allz = float(i);
        std::vector<float> d(size_t(danz), float(i) / 10.0f);
        f.write(reinterpret_cast<const char*>(&r), sizeof r);
        f.write(reinterpret_cast<const char*>(d.data()), qint64(d.size() * sizeof(float)));
    }
    return true;
}

// Copies the i-th parameter block recorded by the emulator so that it compares directly with
// kFixedBlock. at() throws std::out_of_range when fewer blocks were recorded, which fails the test
// instead of reading past the end.
std::vector<uint8_t> blockOf(const EmuEchoscope& s, size_t i)
{
    return std::vector<uint8_t>(s.blocks.at(i).begin(), s.blocks.at(i).end());
}

} // namespace

// Checks the state of an object never opened. set_inverted keeps only the sign: -7 becomes -1, and
// 0 falls back to 1, so inverted() is always ±1 after these calls.
TEST_F(TreboTest, CreationDefaults)
{
    EXPECT_EQ(t->inistrA, "RORERU");
    EXPECT_EQ(t->inistrb, "VURUVO");
    EXPECT_EQ(t->err(), trebo_err::created);
    EXPECT_EQ(t->MCstatus, mcnone);
    EXPECT_EQ(t->usbbitmode(), bitnone);
    EXPECT_FALSE(t->are_open);
    EXPECT_FALSE(t->running());
    EXPECT_EQ(t->inverted(), 1);
    EXPECT_EQ(t->loffset, 1);
    EXPECT_EQ(t->foverbyte, 4);
    EXPECT_TRUE(t->correct_reading);
    EXPECT_FALSE(t->readonemore);
    EXPECT_EQ(t->ss_values.size(), 24u);
    t->set_inverted(-7);
    EXPECT_EQ(t->inverted(), -1);
    t->set_inverted(0);
    EXPECT_EQ(t->inverted(), 1);
}

// The order of the command-channel bytes is part of the expectation. Channel A stays silent,
// because the open only talks to the controller on channel B.
TEST_F(TreboTest, OpenOnFreshObjectWritesLoopCommandsStatusAndVersionQueries)
{
    ASSERT_TRUE(t->open_usb());
    // Controller answers 60, 20 (echoes of 6 and 4) and DF (251: idle loop), then the versions.
    EXPECT_EQ(b->written, (std::vector<uint8_t>{0x06, 0x04, 0xFA, 0xFA, 0x23, 0x26}));
    EXPECT_TRUE(a->written.empty());
    EXPECT_EQ(t->err(), 0);
    EXPECT_EQ(t->MCstatus, mcloop);
    EXPECT_EQ(t->adcversionstr, "2.3");
    EXPECT_EQ(t->trversionstr, "1.4");
    EXPECT_EQ(t->usbbitmode(), bitasync);
    EXPECT_FALSE(t->Tarr->simul);
    EXPECT_GT(changes, 0);
    // Both channels configured: 500 ms time-outs, latency 2, 64 KiB transfers, RTS/CTS.
    for (auto* ch : {a, b}) {
        EXPECT_EQ(ch->readTimeoutMs, 500u);
        EXPECT_EQ(ch->latency, 2);
        EXPECT_EQ(ch->inSize, 65536u);
        EXPECT_EQ(ch->flow, qx::ftdi::FT_FLOW_RTS_CTS);
    }

    // A second open with the versions known sends nothing.
    b->written.clear();
    // The second open finds the version strings already filled in, so it skips the queries and
    // writes nothing at all.
    ASSERT_TRUE(t->open_usb());
    EXPECT_TRUE(b->written.empty());
}

// The controller's status bytes arrive bit-reversed, and get_MCstatus maps the reversed value to a
// state. Any value other than the three known codes, or no answer at all, yields mcnone.
TEST_F(TreboTest, StatusAnswersMapToControllerStates)
{
    ASSERT_TRUE(t->open_usb());
    struct Case {
        std::vector<uint8_t> wire;
        TTrebostatus st;
    };
    const Case cases[] = {
        {{0xDF}, mcloop},  // status_loop (251) reversed
        {{0x3F}, mcasync}, // status_async (252)
        {{0xBF}, mcsync},  // status_sync (253)
        {{0xFB}, mcnone},  // 223 after reversal
        {{}, mcnone},      // no answer
    };
    for (const Case& c : cases) {
        scope.wireAnswer[qx::ftdi::trebo_wire::status_query] = c.wire;
        // Each query may cost at most one 500 ms read time-out. The 600000 bound on the
        // microsecond clock leaves some margin, so a status query that retried or waited twice
        // would fail here.
        const int64_t t0 = clk.peek();
        EXPECT_EQ(t->get_MCstatus(), c.st) << int(c.wire.empty() ? -1 : c.wire[0]);
        EXPECT_LE(elapsedSince(t0), 600000); // at most one read time-out
    }
}

// The working set below is expected to produce kFixedBlock byte for byte. The start also adjusts
// the parameters it was given: prt goes from 82 to 81 while danz stays 500.
TEST_F(TreboTest, SyncStartSendsFixedParameterBlockOnChannelB)
{
    auto& s = paraset.syncpara;
    s = r_syncpara{};
    s.danz = 500;
    s.samplerate = 1;
    s.prt = 82;
    s.gain = 200;
    s.trans = 100;
    s.filter1 = 3;
    s.filter2 = 4;
    s.triggerset = 1;
    s.adc = 2;
    s.sc_anz = 2;
    s.sc_cha[1] = 2;
    s.sc_cha[2] = 3;
    s.sc_rt[1] = 1;
    s.sc_rt[2] = 3;
    paraset.headarr.spl = 20;
    t->Tarr->para2head(&paraset);

    ASSERT_TRUE(t->start_adc(1));
    ASSERT_EQ(scope.blocks.size(), 1u);
    EXPECT_EQ(blockOf(scope, 0), kFixedBlock);
    // The block went out whole, in one write, after the status and info queries.
    const auto& w = b->written;
    ASSERT_GE(w.size(), 33u);
    EXPECT_EQ(std::vector<uint8_t>(w.end() - 33, w.end()), kFixedBlock);
    EXPECT_EQ(paraset.syncpara.prt, 81);
    EXPECT_EQ(paraset.syncpara.danz, 500);
    EXPECT_EQ(paraset.headarr.sync, -1);
    EXPECT_EQ(t->MCstatus, mcsync);
    EXPECT_EQ(t->usbbitmode(), bitsync);
    // A synchronous start puts channel A into the sync FIFO bit mode with every bit enabled. It
    // also shortens its read time-out from the 500 ms set at open to 100 ms.
    EXPECT_EQ(a->bitMode, qx::ftdi::FT_BITMODE_SYNC_FIFO);
    EXPECT_EQ(a->bitMask, 0xFF);
    EXPECT_EQ(a->readTimeoutMs, 100u); // streaming time-outs
}

TEST_F(TreboTest, ControllerInformationGoesIntoTheWorkingSet)
{
    // The packing is inferred from the expectations below. info1 carries rt in bits 0–1, ioutput
    // in bits 2–4 and igain in bits 5–7. The top bit of info2 gives the external trigger.
    scope.info1 = uint8_t(2 | (3 << 2) | (5 << 5));
    scope.info2 = 0x80 | 2;
    scope.probe1 = 75;  // 3: "4 MHz"
    scope.probe2 = 250; // 10: "no probe"
    scope.ssDigit = 150;
    setup();
    // With schalterset 1, the header fields come from the controller's answer. The device window
    // is told the trigger choice through set_trigger_choice, recorded here as {1}.
    paraset.syncpara.schalterset = 1; // the device's knobs decide
    FakeWindow w;
    w.t = t.get();
    t->hooks = &w;
    ASSERT_TRUE(t->get_MCinfos());
    EXPECT_EQ(paraset.headarr.sk1, 3);
    EXPECT_EQ(paraset.headarr.sk2, 10);
    EXPECT_EQ(TTrebo::sk_text(int(paraset.headarr.sk1)), "4 MHz");
    EXPECT_EQ(paraset.rzeile.headrow.ss, 150);
    // ss_convert scales the digit linearly onto 0–500 and rounds: 150·500/255 = 294.1 gives 294.
    EXPECT_EQ(t->ss_convert(int(paraset.rzeile.headrow.ss)), 294);
    EXPECT_EQ(paraset.rzeile.headrow.rt, 2);
    EXPECT_EQ(paraset.rzeile.headrow.ioutput, 3);
    EXPECT_EQ(paraset.rzeile.headrow.igain, 5);
    EXPECT_EQ(paraset.headarr.triggerset, 1);
    EXPECT_EQ(w.trigger_choices, std::vector<uint8_t>{1});

    // With the PC deciding, the headers follow the parameters.
    paraset.syncpara.schalterset = 0;
    paraset.syncpara.rt = 1;
    paraset.syncpara.igain = 4;
    paraset.syncpara.itrans = 6;
    ASSERT_TRUE(t->get_MCinfos());
    EXPECT_EQ(paraset.rzeile.headrow.rt, 1);
    EXPECT_EQ(paraset.rzeile.headrow.igain, 4);
    EXPECT_EQ(paraset.rzeile.headrow.ioutput, 6);
    EXPECT_EQ(paraset.headarr.triggerset, 0);
    EXPECT_EQ(last_paraset.rzeile.headrow.ioutput, 6); // the headers are remembered
    EXPECT_EQ(last_paraset.headarr.sk1, 3);
}

TEST_F(TreboTest, OpenClosesChannelAWhenChannelBIsMissing)
{
    // When channel B is missing, the open must not leave channel A open on its own. It falls back
    // to simulation, with Tarr->simul set.
    emu.removeDevice(1); // channel B unplugged
    EXPECT_FALSE(t->open_usb());
    EXPECT_EQ(t->err(), trebo_err::not_open);
    EXPECT_FALSE(t->are_open);
    EXPECT_FALSE(a->isOpen());
    EXPECT_FALSE(t->cha->is_open());
    EXPECT_TRUE(t->Tarr->simul);
    EXPECT_EQ(TTrebo::errstr(t->err()).substr(0, 12), "USB not open");
}

TEST_F(TreboTest, OpenWithoutInitStringShowsMessage)
{
    // An empty init string for channel A is refused before any channel is opened. The user gets
    // exactly one message through the scripted responder.
    t->init("", "VURUVO");
    EXPECT_FALSE(t->open_usb());
    EXPECT_EQ(t->err(), trebo_err::not_init);
    ASSERT_EQ(responder.messages.size(), 1u);
    EXPECT_EQ(responder.messages[0].text, "USB init string not set");
    EXPECT_FALSE(a->isOpen());
}

TEST_F(TreboTest, FailingConfigurationRepeatsTheOpenOnceThenGivesUp)
{
    a->failCall("FT_SetFlowControl", qx::ftdi::FT_IO_ERROR);
    EXPECT_FALSE(t->open_usb());
    EXPECT_EQ(t->err(), trebo_err::usb_para);
    EXPECT_EQ(TTrebo::errstr(trebo_err::usb_para), "error set USB parameters");
    // Each configuration retries the call once; the open runs twice.
    EXPECT_EQ(a->count("FT_SetFlowControl"), 4);
    // Channel B receives nothing, because the failed configuration ends the open before any
    // command is written.
    EXPECT_TRUE(b->written.empty());
}

// Synchronous cycle: start, fetch, restart, stop. The restart's commands are bracketed by 6 first
// and 5 last, and it sends a second parameter block. stop_adc returns the mode it stopped.
TEST_F(TreboTest, StartStopRestartSynchronous)
{
    setup(500, 2);
    ASSERT_TRUE(t->start_adc(1));
    EXPECT_TRUE(t->running());
    EXPECT_EQ(t->adcmode(), 1);
    EXPECT_EQ(scope.state, EmuEchoscope::State::sync);
    clk.advance(5000);
    EXPECT_EQ(t->hole_Data(true), 500);
    EXPECT_GT(lines(), 0);

    // Restart in mode 1 stops the stream and starts it again with a new block.
    const size_t cmds = scope.commands.size();
    ASSERT_TRUE(t->restart_adc(1));
    const std::vector<uint8_t> later(scope.commands.begin() + std::ptrdiff_t(cmds), scope.commands.end());
    ASSERT_FALSE(later.empty());
    EXPECT_EQ(later.front(), 6);
    EXPECT_EQ(later.back(), 5);
    EXPECT_EQ(scope.blocks.size(), 2u);
    EXPECT_EQ(t->MCstatus, mcsync);
    clk.advance(5000);
    EXPECT_EQ(t->hole_Data(true), 500);

    EXPECT_EQ(t->stop_adc(), 1);
    EXPECT_FALSE(t->running());
    EXPECT_EQ(t->err(), 0);
    EXPECT_EQ(t->MCstatus, mcloop);
    EXPECT_EQ(scope.state, EmuEchoscope::State::loop);
    // Stopping clears channel A's bit mode and drains its receive queue, so no stale frames remain
    // for the next start.
    EXPECT_EQ(a->bitMode, 0);
    EXPECT_TRUE(a->rx.empty());
}

// The asynchronous mode sets foverbyte to 5, compared with 4 at creation, and headarr.sync to 1.
// Its parameter block starts with command byte 3.
TEST_F(TreboTest, StartStopRestartAsynchronous)
{
    setup(500, 2);
    ASSERT_TRUE(t->start_adc(2));
    EXPECT_EQ(t->adcmode(), 2);
    EXPECT_EQ(t->MCstatus, mcasync);
    EXPECT_EQ(t->foverbyte, 5);
    EXPECT_EQ(paraset.headarr.sync, 1);
    ASSERT_EQ(scope.blocks.size(), 1u);
    EXPECT_EQ(scope.blocks[0][0], 3);

    // Restart while running sends only the parameter block with command 3.
    const size_t cmds = scope.commands.size();
    ASSERT_TRUE(t->restart_adc(2));
    EXPECT_EQ(std::vector<uint8_t>(scope.commands.begin() + std::ptrdiff_t(cmds), scope.commands.end()),
              std::vector<uint8_t>{3});
    EXPECT_EQ(t->MCstatus, mcasync);

    EXPECT_EQ(t->stop_adc(), 2);
    EXPECT_FALSE(t->running());
    // The asynchronous stop ends with command 4, which returns the emulated controller to its
    // loop.
    EXPECT_EQ(scope.commands.back(), 4);
    EXPECT_EQ(t->MCstatus, mcloop);
    EXPECT_EQ(scope.state, EmuEchoscope::State::loop);
}

// Mode 3 fires one shot at start for the first slot's channel code 2, using command 12. fakt_ch
// records that code negated. hole_Data then returns -1 and stores no line.
TEST_F(TreboTest, StartSingleChannelAsynchronousRequestsOneShotAndFetchesNothing)
{
    setup(500, 1);
    ASSERT_TRUE(t->start_adc(3));
    EXPECT_EQ(t->adcmode(), 3);
    EXPECT_EQ(scope.commands.back(), 12); // shot of channel code 2
    EXPECT_EQ(t->fakt_ch, -2);
    EXPECT_EQ(t->hole_Data(true), -1);
    EXPECT_EQ(lines(), 0);
    EXPECT_EQ(t->stop_adc(), 3);
    EXPECT_FALSE(t->running());
}

// With no adapter present, start_adc still succeeds in mode 0 by replaying the file, while err()
// reports not_open. The start reads the first row for its parameters without consuming it as a
// fetch.
TEST_F(TreboTest, SimulationStartsWhenNoAdapterIsPresentAndRestartsFromTheFileStart)
{
    QTemporaryDir dir;
    const QString name = dir.filePath("sim.qarr");
    ASSERT_TRUE(write_replay(name, 3, 40));
    emu.clearDevices();
    t->Tarr->simdat = name;
    setup(40, 1);

    ASSERT_TRUE(t->start_adc(1));
    EXPECT_EQ(t->adcmode(), 0);
    EXPECT_EQ(t->err(), trebo_err::not_open);
    EXPECT_TRUE(t->Tarr->simul);
    EXPECT_TRUE(t->running());
    EXPECT_EQ(paraset.headarr.triggerset, 0);
    EXPECT_EQ(paraset.rzeile.headrow.allz, 0); // the first row, read by the start for its parameters
    // Every row of the file is fetched and stored, from the first.
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(t->hole_Data(true), 40) << k;
        EXPECT_EQ(paraset.rzeile.headrow.allz, k);
    }
    // Once the last row is read, hole_Data returns -1 and does not wrap around to the first row.
    EXPECT_EQ(t->hole_Data(true), -1); // end of file, no repeat
    EXPECT_EQ(lines(), 3);

    EXPECT_EQ(t->stop_adc(), 1);
    EXPECT_FALSE(t->running());
    // A new start reads the file from its first row again.
    ASSERT_TRUE(t->start_adc(0));
    EXPECT_EQ(paraset.rzeile.headrow.allz, 0);
    EXPECT_EQ(t->hole_Data(true), 40);
}

// The shot command is 10 plus the channel: channel 1 gives 11 here, and other tests show codes 2
// and 3 giving 12 and 13. Channel 6 returns -111 and sends no shot. The switch to asynchronous
// with command 3, and fakt_ch = -6, still happen.
TEST_F(TreboTest, AsyncRequestOutsideTheChannelRangeSendsNoShot)
{
    setup();
    ASSERT_TRUE(t->open_usb());
    EXPECT_EQ(t->async_request(6), -111);
    EXPECT_EQ(t->MCstatus, mcasync); // the asynchronous state was entered
    EXPECT_EQ(scope.commands.back(), 3);
    EXPECT_EQ(t->fakt_ch, -6);
    EXPECT_EQ(t->async_request(1), 0);
    EXPECT_EQ(scope.commands.back(), 11);
}

// The stop finds the controller silent and recovers it through MC2loop. Port A is cycled exactly
// once, after which the emulator answers again and the link ends in the loop state with no error.
TEST_F(TreboTest, StopRecoversControllerThatStoppedAnsweringThroughMC2loop)
{
    setup();
    ASSERT_TRUE(t->start_adc(1));
    clk.advance(2000);
    ASSERT_GT(t->hole_Data(true), 0);

    scope.hung = true; // answers nothing until a port is cycled
    changes = 0;
    const int64_t t0 = clk.peek();
    EXPECT_EQ(t->stop_adc(), 1);
    EXPECT_EQ(t->err(), 0);
    EXPECT_FALSE(t->running());
    EXPECT_EQ(t->MCstatus, mcloop);
    EXPECT_EQ(a->count("FT_CyclePort"), 1);
    EXPECT_FALSE(scope.hung);
    EXPECT_GT(changes, 0);
    EXPECT_LT(elapsedSince(t0), 60'000'000);

    // The link works again.
    ASSERT_TRUE(t->start_adc(1));
    clk.advance(2000);
    EXPECT_EQ(t->hole_Data(true), 500);
}

// When cycling the port does not bring the controller back, MC2loop gives up within 120 s on the
// fake clock. It reports not_in_loop, leaves MCstatus at mcnone and marks the link not connected.
TEST_F(TreboTest, ControllerThatNeverAnswersEndsMC2loopWithError11)
{
    ASSERT_TRUE(t->open_usb());
    scope.hung = true;
    scope.recoverOnCycle = false;
    changes = 0;
    const int64_t t0 = clk.peek();
    EXPECT_EQ(t->MC2loop(), trebo_err::not_in_loop);
    EXPECT_EQ(t->err(), trebo_err::not_in_loop);
    EXPECT_EQ(TTrebo::errstr(trebo_err::not_in_loop), "MC not in loop");
    EXPECT_EQ(t->MCstatus, mcnone);
    EXPECT_FALSE(t->connected());
    EXPECT_GT(changes, 0);
    EXPECT_LT(elapsedSince(t0), 120'000'000);

    // A start in a device mode gives up and stays stopped.
    setup();
    EXPECT_FALSE(t->start_adc(2));
    EXPECT_FALSE(t->running());
}

// recycle cycles each port once and waits at least 2 s of fake time. It raises a notice, then
// clears it, through the fixture's replacement of recycle_notice, and ends with both channels
// reopened.
TEST_F(TreboTest, RecycleCyclesBothPortsAndReopens)
{
    ASSERT_TRUE(t->open_usb());
    changes = 0;
    const int64_t t0 = clk.peek();
    t->recycle();
    EXPECT_GE(elapsedSince(t0), 2'000'000);
    EXPECT_EQ(a->count("FT_CyclePort"), 1);
    EXPECT_EQ(b->count("FT_CyclePort"), 1);
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_TRUE(notices[0].first);
    EXPECT_EQ(notices[0].second, "reset MC\rmoment please");
    EXPECT_FALSE(notices[1].first);
    EXPECT_TRUE(t->are_open);
    EXPECT_GE(changes, 2);
}

TEST_F(TreboTest, CloseMarksLinkClosed)
{
    ASSERT_TRUE(t->open_usb());
    t->close_usb();
    EXPECT_FALSE(t->are_open);
    EXPECT_EQ(t->MCstatus, mcnone);
    EXPECT_EQ(t->err(), trebo_err::usb_closed);
    EXPECT_EQ(TTrebo::errstr(trebo_err::usb_closed), "usb closed");
    EXPECT_FALSE(a->isOpen());
    EXPECT_FALSE(b->isOpen());
}

// A write limit of 0 makes the one-byte query short. Raising the limit to 10, still below the
// 33-byte block, makes the parameter send short as well. are_open is reset by hand so that
// sendpara attempts the write.
TEST_F(TreboTest, ShortWriteOnCommandChannelMarksLinkClosed)
{
    ASSERT_TRUE(t->open_usb());
    b->writeLimit = 0;
    EXPECT_EQ(t->send_frage(qx::ftdi::trebo_wire::status_query), -1);
    EXPECT_EQ(t->err(), trebo_err::command_send);
    EXPECT_FALSE(t->are_open);
    b->writeLimit = 10;
    t->are_open = true;
    EXPECT_EQ(t->sendpara(3), trebo_err::para_send);
    EXPECT_FALSE(t->are_open);
}

TEST_F(TreboTest, ParameterBlockWithoutEchoIsError102)
{
    ASSERT_TRUE(t->open_usb());
    // The emulator answers command 3 with a byte that is not its echo, so sendpara reports
    // para_answer.
    scope.wireAnswer[3] = {0x00};
    EXPECT_EQ(t->sendpara(3), trebo_err::para_answer);
    EXPECT_EQ(TTrebo::errstr(trebo_err::para_answer), "send parameter: wrong answer to 12bytes");
}

TEST(TreboTables, TransmitVoltageProbeNamesRatesAndErrorTexts)
{
    TTrebo t;
    // Digits outside 0–255 map to 0. The digit 1 gives 500/255 = 1.96, which rounds to 2.
    const std::pair<int, int> volts[] = {{255, 500}, {150, 294}, {153, 300}, {0, 0}, {1, 2}, {256, 0}, {-3, 0}};
    for (auto [digit, v] : volts)
        EXPECT_EQ(t.ss_convert(digit), v) << digit;
    EXPECT_EQ(TTrebo::get_sps(0), 1e8f);
    EXPECT_EQ(TTrebo::get_sps(1), 5e7f);
    EXPECT_EQ(TTrebo::get_sps(2), 2.5e7f);
    EXPECT_EQ(TTrebo::get_sps(3), 1e7f);
    // An out-of-range rate index falls back to the first table entry, 1e8 samples per second.
    EXPECT_EQ(TTrebo::get_sps(9), 1e8f);
    EXPECT_EQ(TTrebo::sk_text(0), "unknown");
    EXPECT_EQ(TTrebo::sk_text(2), "2 MHz");
    EXPECT_EQ(TTrebo::sk_text(10), "no probe");
    EXPECT_EQ(TTrebo::sk_text(7), "?");
    EXPECT_EQ(TTrebo::errstr(0), "ok");
    EXPECT_EQ(TTrebo::errstr(trebo_err::fifo_not_sync), "after send parameter: ftdi fifo not in sync mode");
    EXPECT_EQ(TTrebo::errstr(trebo_err::command_answer), "send command: wrong answer to 1 byte");
    EXPECT_EQ(TTrebo::errstr(12345), "");
    // spiegel reverses the bit order of a byte, so applying it twice returns every one of the 256
    // values unchanged.
    for (int b = 0; b < 256; ++b)
        ASSERT_EQ(spiegel(spiegel(uint8_t(b))), b);
    EXPECT_EQ(spiegel(0x01), 0x80);
    EXPECT_EQ(spiegel(0xFB), 0xDF);
}
