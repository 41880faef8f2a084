// Scanner protocol: answer decoding, number encodings, speed and resolution arithmetic, link
// settings, opening with the controller check, and the controller reset.
#include "xyz_fixture.h"

#include <deque>
#include <stdexcept>

using namespace qx::ftdi;

namespace {

// Answers each written byte with the next scripted byte; silent when the script is empty.
struct Scripted : EmuDeviceModel {
    std::deque<uint8_t> answers;
    void onWrite(EmuChannel& ch, const uint8_t*, size_t n) override
    {
        for (size_t i = 0; i < n && !answers.empty(); ++i) {
            ch.push({answers.front()});
            answers.pop_front();
        }
    }
};

} // namespace

TEST(XyzBytes, Helpers)
{
    EXPECT_EQ(nibble_add(0x37), 10);
    EXPECT_EQ(nibble_add(0xFF), 30);
    EXPECT_EQ(nibble_add(100), 10);
    EXPECT_EQ(swaptab[0x12], 0x21);
    EXPECT_EQ(cpltab[0x0F], 0xF0);
    auto bits = byte2bit(0x05);
    EXPECT_TRUE(bits[0]);
    EXPECT_FALSE(bits[1]);
    EXPECT_TRUE(bits[2]);
    EXPECT_EQ(bit2byte(bits), 0x05);
}

struct XyzLink : EmuTest {
    Scripted model;
    EmuChannel* ch = nullptr;
    std::unique_ptr<Txyz> x;
    void SetUp() override
    {
        ch = &emu.addDevice("VQCT0001", "VQCT scanner");
        ch->model = &model;
        x = std::make_unique<Txyz>();
        // The bare link, without the controller check.
        x->set_parameter();
        x->init("VQCT");
        ASSERT_TRUE(x->Tusbserial::open());
    }
    void TearDown() override { x.reset(); }
};

TEST_F(XyzLink, LinkSettings)
{
    EXPECT_EQ(ch->baud, 1152000u);
    EXPECT_EQ(ch->readTimeoutMs, 1000u);
    EXPECT_EQ(ch->writeTimeoutMs, 1000u);
    EXPECT_EQ(ch->latency, 2);
    EXPECT_EQ(ch->inSize, 2048u);
    EXPECT_EQ(ch->dataBits, 8);
    EXPECT_EQ(ch->stopBits, 0);
    EXPECT_EQ(ch->parity, 0);
}

TEST_F(XyzLink, AnswerDecoding)
{
    // No bit reversal on this link: the answer's bits are taken as they come.
    struct Case {
        uint8_t sent, answer;
        TMCS want;
    } cases[] = {
        {100, 0x0A, mc_poll},  {100, 0x2A, mc_pcf},    {100, 0x4A, mc_manf},  {100, 0x6A, mc_data},
        {100, 0x0B, mc_undef}, {100, 0x50, mc_undef},  {100, 0x8A, mc_undef}, {100, 0xEA, mc_undef},
        {0x37, 0x2A, mc_pcf},  {0x37, 0x2B, mc_undef}, {0xFF, 0x1E, mc_poll}, {0xFF, 0x1F, mc_undef},
    };
    for (const Case& c : cases) {
        model.answers = {c.answer};
        EXPECT_EQ(x->writebyte1(c.sent), c.want) << int(c.sent) << " " << int(c.answer);
        EXPECT_EQ(x->MCstatus, c.want);
    }
    model.answers = {0x0A};
    EXPECT_TRUE(x->writebytea(100, mc_poll));
    model.answers = {0x2A};
    EXPECT_FALSE(x->writebytea(100, mc_poll));

    // Silence: no connection once the read time-out has passed.
    const int64_t t0 = clk.peek();
    EXPECT_EQ(x->get_MCstatus(), mc_noconn);
    EXPECT_GE(elapsedSince(t0), 1000000);
    EXPECT_LT(elapsedSince(t0), 1010000);
    EXPECT_EQ(x->ferr, 0); // a time-out is no driver failure

    // A late answer does not pass for the answer to the next byte.
    ch->push({0x2A});
    model.answers = {0x0A};
    EXPECT_EQ(x->get_MCstatus(), mc_poll);

    // A failed write: nothing sent, the scanner error takes the driver status.
    ch->failCall("FT_Write", FT_IO_ERROR, 1);
    EXPECT_EQ(x->writebyte1(100), nosend);
    EXPECT_EQ(x->ferr, int32_t(FT_IO_ERROR));
    x->err_zero();

    // A closed link sends nothing.
    x->close();
    EXPECT_EQ(x->writebyte1(100), nosend);
    EXPECT_EQ(x->connected(), -1);
}

TEST_F(XyzTest, NumbersOnTheWire)
{
    openScanner();
    // 24-bit numbers, low byte first.
    ASSERT_TRUE(x->send_sanz(70000));
    EXPECT_EQ(ch->written, (std::vector<uint8_t>{8, 0x70, 0x11, 0x01}));
    EXPECT_EQ(sc.stepCount, 70000u);
    EXPECT_EQ(x->lib[0], 0x70);
    EXPECT_EQ(x->lib[2], 0x01);
    ASSERT_TRUE(x->send_sanz(0xFFFFFF));
    EXPECT_EQ(sc.stepCount, 0xFFFFFFu);
    forget();
    // Zero and counts beyond 24 bits are refused, never cut.
    EXPECT_FALSE(x->send_sanz(0));
    EXPECT_FALSE(x->send_sanz(0x1000000));
    EXPECT_FALSE(x->trigger_sw(0));
    EXPECT_FALSE(x->trigger_sw(0x1000000));
    EXPECT_TRUE(ch->written.empty());
    ASSERT_TRUE(x->trigger_weg(1, 187500)); // 100 steps
    EXPECT_EQ(sc.triggerDistance, 100u);
    EXPECT_FALSE(x->trigger_weg(1, 900)); // less than half a step

    // Step counts read back raw: last move when idle, running move while moving.
    sc.lastSteps = 0x012345;
    int32_t steps = 0;
    ASSERT_TRUE(x->get_sanz(steps));
    EXPECT_EQ(steps, 0x012345);

    EXPECT_EQ(Txyz::weg_to_sw(1875, 80000000), 42667);
    EXPECT_EQ(Txyz::weg_to_sw(1875, -80000000), 42667);
    EXPECT_EQ(Txyz::weg_to_sw(0, 80000000), 0);
    EXPECT_EQ(Txyz::weg_to_sw(1875, 0), 0);
    EXPECT_EQ(Txyz::weg_to_sw(1875, 937), 0);
    EXPECT_EQ(Txyz::sw_to_weg(42667, 1875), 80000625);
}

TEST_F(XyzTest, SpeedBytes)
{
    openScanner();
    struct Case {
        int percent, stepsize;
        std::vector<uint8_t> bytes;
        int pause;
    } cases[] = {
        {100, 0, {7, 0x01, 0x87}, 100}, {0, 0, {7, 0xC7, 0x87}, 10000}, {1, 0, {7, 0xC7, 0x87}, 10000},
        {30, 0, {7, 0x06, 0x53}, 333},  {200, 0, {7, 0x00, 0x87}, 50},  {100, 1, {7, 0x1F, 0x87}, 1600},
    };
    for (const Case& c : cases) {
        x->axis[1].stepsizeindex = c.stepsize;
        x->calc_resolutions();
        forget();
        ASSERT_TRUE(x->send_speed(c.percent, 1));
        EXPECT_EQ(ch->written, c.bytes) << c.percent << "% stepsize " << c.stepsize;
        uint8_t co = 0, fi = 0;
        int32_t pause = 0;
        x->calc_pause(c.percent < 2 ? 1 : c.percent, 1, co, fi, pause);
        EXPECT_EQ(pause, c.pause) << c.percent;
        EXPECT_EQ(x->fspeed, c.percent < 2 ? 1 : c.percent);
    }
    x->axis[1].stepsizeindex = 0;
    x->calc_resolutions();
    EXPECT_DOUBLE_EQ(x->calc_speed(1, 100), 18.75);
    // The speed factor divides the percent: 100 % with factor 2 is 50 %.
    uint8_t c1, f1, c2, f2;
    int32_t p1, p2;
    x->calc_pause(50, 1, c1, f1, p1);
    x->speedfak = 2;
    x->calc_pause(100, 1, c2, f2, p2);
    EXPECT_EQ(p1, p2);
}

TEST_F(XyzTest, Resolutions)
{
    struct Case {
        int slope, steps, stepsize;
        bool invert;
        int mindist, minangle, minpause, vmax, direction;
    } cases[] = {
        {6000, 200, 0, false, 1875, 112, 100, 18750000, -1},
        {6000, 200, 1, true, 30000, 1800, 1600, 18750000, 1},
        {100, 1000, 0, false, 6, 22, 100, 60000, -1},        // 6.25 nm and 22.5 millidegrees: halves to even
        {6000, 0, 0, false, 1875 * 200, 22500, 100, -1, -1}, // no steps: taken as one, no division by zero
    };
    for (const Case& c : cases) {
        r_axis& a = x->axis[2];
        a.slope = c.slope;
        a.steps = c.steps;
        a.stepsizeindex = c.stepsize;
        a.dirinvert = c.invert;
        x->calc_resolutions();
        EXPECT_EQ(a.mindist, c.mindist) << c.slope << "/" << c.steps;
        EXPECT_EQ(a.minangle, c.minangle);
        EXPECT_EQ(a.minpause, c.minpause);
        if (c.vmax >= 0) {
            EXPECT_EQ(a.vmax, c.vmax);
        }
        EXPECT_EQ(a.direction, c.direction);
    }
    // Definitions from the window.
    struct Def : RecordingView {
        bool get_definitions(Txyzdef& d) override
        {
            d.axis[1].slope_mm = 4.0;
            d.axis[1].stepsizeindex = 1;
            d.axis[3].dirinvert = true;
            d.xystepsize = 20;
            return true;
        }
    } def;
    x->view = &def;
    x->value_change();
    EXPECT_EQ(x->axis[1].slope, 4000);
    EXPECT_EQ(x->axis[1].mindist, 20000);
    EXPECT_EQ(x->axis[3].direction, 1);
    EXPECT_EQ(x->xy_stepsize, 20);
    x->view = &view;
}

TEST_F(XyzTest, OpenChecksTheController)
{
    ASSERT_TRUE(x->open(true));
    EXPECT_EQ(x->err(), 0);
    EXPECT_EQ(x->mc_var, 3);
    EXPECT_EQ(x->mcversionbyte, 23);
    EXPECT_EQ(view.version, "µC version: 2.30");
    EXPECT_EQ(view.busyShown, 1);
    EXPECT_TRUE(view.usbopen);
    EXPECT_EQ(view.usbinfo, "VQCT0001\rVQCT scanner");
    EXPECT_EQ(view.error, "error= 0\rOK !!!");
    EXPECT_EQ(view.errorColour, xyz_green);
    // Status poll, switches, version, init and init read.
    EXPECT_EQ(sc.commands, (std::vector<uint8_t>{100, 17, 35, 15, 16}));
    EXPECT_EQ(x->connected(), 2);

    // A controller that is moving passes the check with a note.
    x->open(false);
    EXPECT_FALSE(x->is_open());
    sc.manual = true;
    EXPECT_TRUE(x->open(true));
    EXPECT_EQ(view.version, "adapter found, but manual moving");
    EXPECT_EQ(x->connected(), 0);
    sc.manual = false;

    // The id comes from the window's field.
    struct Ids : RecordingView {
        std::string id = "nothing";
        bool get_idstring(std::string& s) override
        {
            s = id;
            return true;
        }
        void set_idstring(const std::string& s) override { id = s; }
    } ids;
    x->view = &ids;
    EXPECT_FALSE(x->open(true));
    EXPECT_TRUE(x->openstr("vqct0001"));
    EXPECT_EQ(ids.id, "vqct0001");
    x->view = &view;
}

TEST_F(XyzTest, UnidentifiedAdapterIsNeverSpokenTo)
{
    x->idstring = "ZZZZ";
    EXPECT_FALSE(x->open(true));
    EXPECT_EQ(x->err(), xyz_err::wrong_adapter);
    EXPECT_FALSE(x->is_open());
    EXPECT_TRUE(ch->written.empty());
    EXPECT_EQ(ch->opens, 0);
    EXPECT_EQ(emu.channel(0).opens, 0);
    EXPECT_EQ(view.error, "error= 203\rwrong adapter found");
    // An empty id matches only the fixed second id.
    x->idstring = "";
    EXPECT_FALSE(x->open(true));
    EXPECT_EQ(x->err(), xyz_err::wrong_adapter);
    auto& fixed = emu.addDevice("FTDGBG19", "any");
    EmuScanner other;
    other.attach(fixed);
    EXPECT_TRUE(x->open(true));
    EXPECT_EQ(x->serialNo, "FTDGBG19");
    x->open(false);

    emu.clearDevices();
    EXPECT_FALSE(x->open(true));
    EXPECT_EQ(x->err(), xyz_err::no_adapter);
    EXPECT_EQ(view.error, "error= 201\rno adapter found");
}

TEST_F(XyzTest, FailedCheckKeepsItsCodeAndTheLink)
{
    // A silent controller: no connection to the scanner, but the link stays open for a reset.
    sc.silentBytes = -1;
    EXPECT_FALSE(x->open(true));
    EXPECT_EQ(x->err(), xyz_err::no_scanner);
    EXPECT_TRUE(x->is_open());
    EXPECT_NE(view.error.find("adapter found, but no connection to scanner (no reset)"), std::string::npos);
    sc.silentBytes = 0;
    EXPECT_TRUE(x->make_reset());
    EXPECT_EQ(x->mc_var, 3);
    x->open(false);

    // The init is refused: 202.
    sc.refuse = {15};
    EXPECT_FALSE(x->open(true));
    EXPECT_EQ(x->err(), xyz_err::no_scanner);
    sc.refuse.clear();

    // A failure inside the check: 208.
    struct Throwing : RecordingView {
        void show_version(const std::string&) override { throw std::runtime_error("window gone"); }
    } bad;
    x->view = &bad;
    EXPECT_FALSE(x->open(true));
    EXPECT_EQ(x->err(), xyz_err::exception);
    EXPECT_TRUE(x->is_open());
    x->view = &view;
}

TEST_F(XyzTest, ControllerReset)
{
    openScanner();
    sc.initState = 7;
    const size_t calls0 = ch->calls.size();
    ASSERT_TRUE(x->make_reset());
    EXPECT_EQ(sc.resets, 1);
    EXPECT_EQ(x->mc_var, 3);
    // RTS high, low, high.
    std::vector<std::string> rts;
    for (size_t i = calls0; i < ch->calls.size(); ++i)
        if (ch->calls[i] == "FT_SetRts" || ch->calls[i] == "FT_ClrRts")
            rts.push_back(ch->calls[i]);
    EXPECT_EQ(rts, (std::vector<std::string>{"FT_SetRts", "FT_ClrRts", "FT_SetRts"}));
    EXPECT_EQ(sc.commands, (std::vector<uint8_t>{16, 15, 16}));

    // A controller that does not come back from the reset: false, no hang.
    sc.ctsStuck = true;
    const int64_t t0 = clk.peek();
    EXPECT_FALSE(x->make_reset());
    EXPECT_LT(elapsedSince(t0), 10000000);
}
