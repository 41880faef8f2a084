// Scanner helpers of the application: rotation path and angle, currents, X to its end switch,
// the status refresh and the main window's scanner display.
#include "xyz_fixture.h"
#include "u_xyz.h"

namespace {

struct MainViews : Tsc_view {
    std::pair<uint32_t, uint32_t> endpos{}, current{};
    std::string xpos, ypos, mcstatus;
    uint32_t mccolour = 0;
    bool scanVisible = true;
    std::string scan[3];
    void sc_endpos(uint32_t a, uint32_t b) override { endpos = {a, b}; }
    void sc_xpos(const std::string& t) override { xpos = t; }
    void sc_ypos(const std::string& t) override { ypos = t; }
    void sc_current(uint32_t a, uint32_t b) override { current = {a, b}; }
    uint32_t sc_current_offcolour() override { return 0x123456; }
    void sc_mcstatus(const std::string& t, uint32_t c) override { mcstatus = t, mccolour = c; }
    bool link = false;
    std::string linktext;
    void sc_link(bool open, const std::string& t) override { link = open, linktext = t; }
    void sc_scaninfo(bool v, const std::string& a, const std::string& b, const std::string& c) override
    {
        scanVisible = v, scan[0] = a, scan[1] = b, scan[2] = c;
    }
};

struct XyzHelpers : XyzTest {
    MainViews mv;
    void SetUp() override
    {
        XyzTest::SetUp();
        xyz = x.get();
        sc_view = &mv;
        sc_scanstate = nullptr;
        ct_posi = pos0;
    }
    void TearDown() override
    {
        xyz = nullptr;
        sc_view = nullptr;
        sc_scanstate = nullptr;
        XyzTest::TearDown();
    }
};

} // namespace

TEST_F(XyzHelpers, AngleAndPath)
{
    EXPECT_EQ(win2weg(360.0f), 6026785.5f);
    EXPECT_EQ(weg2win(0.0f), 0.0f);
    EXPECT_NEAR(win2weg(1.0f), 16741.07f, 0.01f);
    EXPECT_NEAR(weg2win(6026785.5f), 360.0f, 1e-4f);
    EXPECT_NEAR(weg2win(win2weg(90.0f)), 90.0f, 1e-4f);
    // Without the scanner object there is nothing to convert.
    xyz = nullptr;
    EXPECT_EQ(win2weg(360.0f), 0.0f);
}

TEST_F(XyzHelpers, SpeedFactorStaysInRange)
{
    struct Case {
        int in, kept;
    } cases[] = {{1, 1}, {7, 7}, {255, 255}, {256, 255}, {5000, 255}, {0, 1}, {-3, 1}};
    for (const Case& c : cases) {
        set_speedfak(c.in);
        EXPECT_EQ(x->speedfak, c.kept) << c.in;
    }
}

TEST_F(XyzHelpers, CurrentsAndEndSwitchRun)
{
    openScanner();
    strom(true);
    EXPECT_EQ(sc.commands, (std::vector<uint8_t>{9, 24, 11, 26, 13, 28}));
    strom(false);
    for (const auto& a : sc.axes)
        EXPECT_FALSE(a.enabled);

    // X runs to its switch 30 mm away (negative controller direction for +X).
    sc.axes[0].minPos = -16000;
    EXPECT_TRUE(move2endex(true));
    EXPECT_EQ(x->err(), xyz_err::end_position);
    EXPECT_EQ(x->aktpos()[1], 16000 * 1875);
    // The other way there is no switch within the path of this emulated axis: false.
    sc.axes[0].maxPos = 1000000000;
    sc.axes[0].minPos = -1000000000;
    sc.axes[0].pos = 0;
    x->set_zero();
    x->axis[1].endswitch = {false, false};
    sc.shortBy = 700000; // the move ends early without a switch
    EXPECT_FALSE(move2endex(false));
}

TEST_F(XyzHelpers, MainWindowDisplay)
{
    openScanner();
    int32_t m = 0;
    ASSERT_EQ(x->move_it(100, 3, m, int32_t(win2weg(90.0f))), 0);
    ASSERT_EQ(x->move_it(100, 1, m, 1875 * 6601), 0);
    ASSERT_TRUE(x->axes_enabled(1, false));
    ASSERT_TRUE(x->axes_enabled(3, false));
    sc_update(true);
    EXPECT_EQ(mv.xpos, "12.38mm");
    EXPECT_EQ(mv.ypos, "90.0°");
    EXPECT_EQ(mv.mcstatus, "polling");
    EXPECT_EQ(mv.mccolour, xyz_green);
    EXPECT_EQ(mv.endpos, std::make_pair(xyz_green, xyz_green));
    EXPECT_EQ(mv.current, std::make_pair(0x123456u, 0x123456u)); // currents off
    EXPECT_FALSE(mv.scanVisible);

    sc.axes[0].pos = sc.axes[0].maxPos = 5;
    ASSERT_TRUE(x->axes_enabled(1, true));
    ASSERT_TRUE(x->axes_enabled(3, true));
    ASSERT_TRUE(x->axes_stromreduce(1, false));
    ASSERT_TRUE(x->axes_stromreduce(3, true));
    sc_update(true);
    EXPECT_EQ(mv.endpos, std::make_pair(xyz_red, xyz_green));
    EXPECT_EQ(mv.current, std::make_pair(xyz_red, xyz_yellow));

    // Controller states as the main window names them.
    struct Case {
        TMCS s;
        const char* text;
        uint32_t colour;
    } cases[] = {
        {mc_poll, "polling", xyz_green}, {mc_pcf, "PC moving", xyz_red},           {mc_manf, "manual moving", xyz_red},
        {mc_data, "data", xyz_yellow},   {mc_noconn, "no connection", xyz_yellow}, {mc_undef, "undefined", xyz_red},
        {nosend, "no send", xyz_red},    {TMCS(9), "not defined", xyz_red},
    };
    for (const Case& c : cases) {
        x->MCstatus = c.s;
        sc_showpos();
        EXPECT_EQ(mv.mcstatus, c.text);
        EXPECT_EQ(mv.mccolour, c.colour);
    }

    // A running scan: counters and elapsed time; a negative start hides it whatever the counters.
    sc_scanstate = [] { return Tscanstate{1000.0, 2, 16}; };
    sc_now = [] { return 1000.0 + 65.0 / 86400.0; };
    sc_showpos();
    EXPECT_TRUE(mv.scanVisible);
    EXPECT_EQ(mv.scan[0], "Scan : 3|17");
    EXPECT_EQ(mv.scan[1], "time = 00:01:05");
    EXPECT_EQ(mv.scan[2], "");
    sc_scanstate = [] { return Tscanstate{-1.0, 5, 9}; };
    sc_showpos();
    EXPECT_FALSE(mv.scanVisible);

    // Simulated: the CT target is shown, not the scanner position.
    x->simul = true;
    ct_posi[1] = -2500000;
    ct_posi[3] = 0;
    sc_showpos();
    EXPECT_EQ(mv.xpos, "-2.50mm");
    EXPECT_EQ(mv.ypos, "0.0°");

    // Without the main window or the scanner nothing happens.
    sc_view = nullptr;
    sc_showpos();
    xyz = nullptr;
    sc_update(true);
    strom(true);
    EXPECT_FALSE(move2endex(true));
}

// The scanner's adapter pulled out between two moves: the next status refresh finds it gone and
// the main window shows the link closed and why; plugged in again, the next move opens the link
// and the window shows it open.
TEST_F(XyzHelpers, MainWindowShowsALostAdapter)
{
    openScanner();
    sc_update(true);
    EXPECT_TRUE(mv.link);
    EXPECT_EQ(mv.linktext, "VQCT0001 : VQCT scanner");

    pull();
    sc_update(true);
    EXPECT_FALSE(mv.link);
    EXPECT_EQ(mv.linktext, "no adapter found");
    EXPECT_EQ(mv.mcstatus, "no send");
    EXPECT_FALSE(view.usbopen);
    EXPECT_EQ(view.usbinfo, "no adapter open");

    replug();
    int32_t moved = 0;
    EXPECT_EQ(x->move_it(100, 1, moved, 1875 * 100), 0) << x->errtxt(x->err());
    sc_update(true);
    EXPECT_TRUE(mv.link);
    EXPECT_EQ(mv.linktext, "VQCT0001 : VQCT scanner");
    EXPECT_EQ(mv.xpos, "0.19mm");
    x->open(false);
    sc_update(false);
    EXPECT_FALSE(mv.link);
    EXPECT_EQ(mv.linktext, "scanner connection closed");
    EXPECT_EQ(x->aktpos()[1], -sc.axes[0].pos * 1875);
}
