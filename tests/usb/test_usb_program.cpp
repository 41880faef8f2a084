// The whole program with the echoscope's adapter on the emulated USB bus, through libftdi1 and
// a slowed system clock: the link opens by the USB tab's ID string, "Start A-scan" shows the echoes
// the echoscope sends, and the program ends with its adapters closed.
#include "k_trebo.h"
#include "program_fixture.h"
#include "trebo_arr.h"
#include "u_messen.h"
#include "uf_ascan.h"
#include "usb_fixture.h"

#include <tuple>

using namespace qx::ftdi;

class UsbProgramTest : public ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        ASSERT_TRUE(qx::usbtest::UsbBus::available()) << "run the test program under umockdev-wrapper";
        std::tie(a, b) = bus.plugDual("QX9TREBO", "QX9 Trebo");
        bus.locked([&] {
            scope.attach(a, b);
            scope.logFrames = true;
        });
    }
    SlowClock slow;
    qx::ScopedClock useSlowClock{&slow};
    ScopedFtdiBackend useLibftdi{nullptr};
    qx::usbtest::UsbBus bus;
    EmuEchoscope scope;
    EmuChannel* a = nullptr;
    EmuChannel* b = nullptr;
};

TEST_F(UsbProgramTest, OpenedByItsIdStringTheEchoscopeShowsItsEchoesAndTheProgramEndsClean)
{
    // The start-up check looks for the device window's identification strings ("RORERU",
    // "VURUVO"), which the two channels of one dual-channel chip cannot tell apart: the user
    // answers the connection question and opens the link by the USB tab's "ID string" ("TREBO"
    // + channel letter), as the serial numbers of the echoscope's adapter carry it.
    answers.messageAnswers = {qx::mrNo};
    qx::create<Tf_main>(nullptr);
    ASSERT_NE(f_main, nullptr);
    f_main->bsw_usbascan->doclick();
    ASSERT_TRUE(trebo->are_open) << TTrebo::errstr(trebo->err());
    EXPECT_TRUE(f_main->bsw_usbascan->Down());
    EXPECT_TRUE(
        f_main->l_adcinfo->Caption().startsWith(QStringLiteral("QX9TREBOA : QX9 Trebo A\rQX9TREBOB : QX9 Trebo B\r")))
        << f_main->l_adcinfo->Caption().toStdString();
    f_main->rg_ascanonline->SetItemIndex(0); // "Online"
    f_main->rg_ascanonlineClick(f_main);
    answers.messages.clear();

    f_main->bsw_measure->doclick();
    ASSERT_TRUE(f_main->measuring());
    ASSERT_EQ(trebo->adcmode(), 1) << "measuring with the device, not the simulation";
    const float first = paraset.rzeile.headrow.allz;
    ASSERT_TRUE(run_until([&] { return paraset.rzeile.headrow.allz > first + 5; }, 30000)) << "no frames shown";

    // The trace on display is, sample for sample, an echo frame (channel code 2) the echoscope
    // sent; the frames differ by their noise.
    const qx::TSLScope& trace = *f_ascan->fr_dia1->Scope;
    const int samples = trace.Channels[0].Data.Count();
    ASSERT_GT(samples, 100);
    bus.locked([&] {
        int best = samples;
        for (const auto& [shot, f] : scope.sentFrames) {
            if (trebo_wire::frame_code(f.data()) != 2 || trebo_wire::samples_at + 2 * samples > int(f.size()))
                continue;
            int bad = 0;
            for (int i = 0; i < samples && bad < best; ++i)
                bad += std::abs(trace.Channels[0].Data.Y(i) - frameSample(f, i)) > 1e-5f;
            best = std::min(best, bad);
        }
        EXPECT_EQ(best, 0) << "samples of " << samples << " that differ from the closest frame sent";
    });

    f_main->bsw_measure->doclick();
    EXPECT_FALSE(f_main->measuring());
    EXPECT_TRUE(answers.messages.empty()) << answers.messages.front().text.toStdString();
    finish();
    EXPECT_EQ(f_main, nullptr);
    EXPECT_EQ(trebo, nullptr);
    expectAdaptersClosed(2);
}
