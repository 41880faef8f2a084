// Scanner moves: the byte sequence of a move, positions, end switches, stop and cancel, moves to
// a target and slanted moves, currents, refused counts and positions, the connection test, the
// error texts.
#include "xyz_fixture.h"

#include "qx_application.h"

#include <QCoreApplication>
#include <QMetaObject>

using namespace qx::ftdi;

TEST_F(XyzTest, MoveOfEightyMillimetres)
{
    openScanner();
    moves = errmove = 0;
    int aktposEvents = 0, statusEvents = 0;
    x->onaktpos = [&](Txyz* s) {
        EXPECT_EQ(s, x.get());
        ++aktposEvents;
    };
    x->Onshowstatus = [&](Txyz*) { ++statusEvents; };
    int32_t moved = 0;
    ASSERT_EQ(x->move_it(100, 1, moved, 80000000), 0) << x->errtxt(x->err());

    // Init and its read, step size 1/16, full current, X current on (reduction sent again: off),
    // speed, step count 42667, the count of the controller's last move (read twice, as it differs
    // from the one sent; only while the host does not hold it), switch read, start in the
    // controller's negative direction (the default direction is -1), polls until idle, switch
    // read, step count of the last move, X current reduced after the move.
    const std::vector<int> want = {15,   16,   29, 22, 9,  24, 7,   0x01, 0x87, 8,  0xAB,
                                   0xA6, 0x00, 19, 19, 17, 2,  100, 17,   100,  19, 23};
    EXPECT_EQ(foldedWritten(), want);
    EXPECT_EQ(moved, 80000625);
    EXPECT_EQ(x->aktpos()[1], 80000625);
    EXPECT_EQ(sc.axes[0].pos, -42667);
    EXPECT_EQ(view.position[1].first, "80.00mm");
    EXPECT_EQ(view.position[1].second, "80000625nm");
    EXPECT_EQ(view.error, "error= 0\rOK !!!");
    EXPECT_NEAR(x->last_speed, 18.75, 0.1);
    EXPECT_EQ(x->last_rachse, 1);
    EXPECT_FALSE(x->newstart);
    EXPECT_FALSE(x->inmove());
    EXPECT_TRUE(x->axis[1].enabled);
    EXPECT_TRUE(x->axis[1].reduced);
    EXPECT_EQ(view.reduce[1], 1);
    EXPECT_TRUE(view.fix[1]);
    EXPECT_EQ(moves, 1);
    EXPECT_EQ(errmove, 0);
    EXPECT_GT(aktposEvents, 0);
    EXPECT_GT(statusEvents, 0);

    // Back by the same path, then nothing for less than half a step (no byte at all).
    ASSERT_EQ(x->move_it(100, 1, moved, -80000625), 0);
    EXPECT_EQ(x->aktpos()[1], 0);
    forget();
    EXPECT_EQ(x->move_it(100, 1, moved, 900), 0);
    EXPECT_TRUE(ch->written.empty());

    // With "full current" off: half current, the axis reduced during the move.
    struct Half : RecordingView {
        bool full_current() override { return false; }
        bool reduce_after_move() override { return false; }
    } half;
    x->view = &half;
    forget();
    ASSERT_EQ(x->move_it(50, 2, moved, 1875 * 10), 0);
    EXPECT_FALSE(sc.fullCurrent);
    EXPECT_TRUE(sc.axes[1].reduced);
    EXPECT_EQ(sc.commands.back(), 19); // no reduction after the move
    x->view = &view;
}

TEST_F(XyzTest, EndSwitches)
{
    openScanner();
    int32_t moved = 0;
    // X stands on its negative switch; +X moves in the controller's negative direction.
    sc.axes[0].minPos = 0;
    EXPECT_EQ(x->move_it(100, 1, moved, 10000000), xyz_err::end_position);
    EXPECT_EQ(view.error, "error= 211\rend position reached");
    EXPECT_EQ(view.switches[1], std::make_pair(xyz_green, xyz_red));
    for (uint8_t c : sc.commands)
        EXPECT_TRUE(c < 1 || c > 6) << "start code " << int(c);
    EXPECT_EQ(x->last_rachse, 0);
    EXPECT_EQ(errmove, 1);
    EXPECT_TRUE(x->eps(1));
    EXPECT_FALSE(x->eps(-1));
    EXPECT_FALSE(x->eps(0)); // no axis: no switch
    // Moving away from it works.
    EXPECT_EQ(x->move_it(100, 1, moved, -10000000), 0);
    EXPECT_EQ(moved, -5333 * 1875);

    // A move that runs into the switch ends there with 211 and the position reached.
    x->set_zero();
    sc.axes[0].pos = 0;
    sc.axes[0].minPos = -1000;
    EXPECT_EQ(x->move_it(100, 1, moved, 10000000), xyz_err::end_position);
    EXPECT_EQ(x->aktpos()[1], 1000 * 1875);
    EXPECT_EQ(moved, 1000 * 1875);
    EXPECT_TRUE(x->get_switches2(1));

    // All three axes to their switches in 100 mm runs (Z needs two runs).
    sc.axes[0].minPos = -1000000000;
    sc.axes[0].maxPos = 20000;
    sc.axes[1].maxPos = 30000;
    sc.axes[2].minPos = -90000;
    EXPECT_TRUE(x->move_to_endlagen());
    EXPECT_EQ(sc.axes[2].pos, -90000);
    // A controller that stops answering ends the runs.
    sc.axes[2].minPos = -1000000000;
    sc.silentBytes = -1;
    EXPECT_FALSE(x->move_to_endlagen());
}

TEST_F(XyzTest, StopAndCancel)
{
    openScanner();
    // Stop while idle.
    EXPECT_EQ(x->move_stop(), xyz_err::stopped_before);
    EXPECT_TRUE(x->movecanceled);
    x->show_erg();
    EXPECT_EQ(view.error, "error= 603\rmoving was stopped before");
    EXPECT_EQ(view.errorColour, xyz_red);

    // A Cancel button pressed during the wait.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [&] { EXPECT_EQ(x->move_stop(), xyz_err::moving_stop); }, Qt::QueuedConnection);
    int32_t moved = 0;
    EXPECT_EQ(x->move_it(100, 1, moved, 80000000), xyz_err::cancel);
    EXPECT_EQ(view.error, "error= 300\rCancel");
    EXPECT_NE(std::find(sc.commands.begin(), sc.commands.end(), 20), sc.commands.end());
    EXPECT_GT(moved, 0);
    EXPECT_LT(moved, 80000000);
    EXPECT_EQ(x->aktpos()[1], moved);

    // A pending cancel request refuses new moves and stops a running one at its next poll.
    x->dll_movecancel = true;
    EXPECT_EQ(x->move_it(100, 1, moved, 1000000), xyz_err::cancel_pending);
    x->dll_movecancel = false;
    EXPECT_EQ(x->move_los(100, 1, 80000000), 0);
    x->dll_movecancel = true;
    int polls = 0;
    while (!x->ende_fahren() && x->err() == 0 && ++polls < 100) {
    }
    EXPECT_LT(polls, 100);
    EXPECT_FALSE(sc.moving());
    x->dll_movecancel = false;

    // The cancel of a move_to ends the sequence after the current axis.
    int3arr target;
    target[1] = 0;
    target[2] = 10000000;
    target[3] = 10000;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [&] { x->move_stop(); }, Qt::QueuedConnection);
    forget();
    EXPECT_FALSE(x->move_to(100, target));
    EXPECT_EQ(x->err(), xyz_err::axis_code(1, xyz_err::cancel)); // X was moving back to 0 when the cancel came
    for (uint8_t c : sc.commands)
        EXPECT_TRUE(c < 3 || c > 6) << "start code " << int(c);
}

TEST_F(XyzTest, StopWithoutConnectionResets)
{
    openScanner();
    sc.silentBytes = 1; // the status poll goes unanswered
    EXPECT_EQ(x->move_stop(), xyz_err::no_connection_reset);
    EXPECT_EQ(sc.resets, 1);
}

TEST_F(XyzTest, ContinuousMove)
{
    openScanner();
    x->set_zero();
    ASSERT_TRUE(x->trigger_sw(100));
    ASSERT_TRUE(x->trigger_on(true));
    EXPECT_TRUE(sc.triggerOn);
    ASSERT_EQ(x->move_los(100, 1, 20000000), 0);
    EXPECT_TRUE(sc.moving());
    EXPECT_FALSE(x->inmove());
    // The controller takes no set-up while it moves: refused before a byte goes out.
    forget();
    EXPECT_EQ(x->move_los(100, 1, 20000000), xyz_err::pc_moving);
    EXPECT_TRUE(ch->written.empty());
    x->err_zero();
    int polls = 0, last = 0;
    bool grew = true;
    while (!x->ende_fahren() && x->err() == 0 && ++polls < 100000) {
        const int32_t p = x->get_livepos();
        grew = grew && p >= last;
        last = p;
    }
    EXPECT_TRUE(grew);
    EXPECT_EQ(x->err(), 0);
    EXPECT_EQ(x->get_livepos(), 10667 * 1875);
    EXPECT_EQ(x->aktpos()[1], 10667 * 1875);
    ASSERT_TRUE(x->trigger_on(false));
    EXPECT_FALSE(sc.triggerOn);
}

TEST_F(XyzTest, MoveToTarget)
{
    openScanner();
    int3arr target;
    target[1] = 5000000;
    target[2] = -3000000;
    target[3] = 1875 * 16;
    ASSERT_TRUE(x->move_to(100, target)) << x->err();
    EXPECT_EQ(x->aktpos()[1], 5000625);
    EXPECT_EQ(x->aktpos()[2], -3000000);
    EXPECT_EQ(x->aktpos()[3], 1875 * 16);
    // X, then Y, then Z.
    std::vector<uint8_t> starts;
    for (uint8_t c : sc.commands)
        if (c >= 1 && c <= 6)
            starts.push_back(c);
    EXPECT_EQ(starts, (std::vector<uint8_t>{2, 3, 6}));
    for (const auto& a : sc.axes)
        EXPECT_TRUE(a.enabled);

    // The target where it stands: nothing sent.
    forget();
    x->setpos(5.000625, -3, 0.03);
    EXPECT_TRUE(x->move_to(100, x->aktpos()));
    EXPECT_TRUE(ch->written.empty());

    // Back to zero at the last speed, and at full speed.
    EXPECT_TRUE(x->move_to_zero());
    EXPECT_EQ(x->aktpos(), pos0);
    x->setpos(1.875, 0, 0);
    EXPECT_TRUE(x->move2zero());
    EXPECT_EQ(x->aktpos()[1], 0);
}

TEST_F(XyzTest, RefusedCountsAndPositions)
{
    openScanner();
    int32_t moved = 0;
    // 6 nm per step: 200 mm would need more than 24 bits of steps.
    x->axis[2].slope = 100;
    x->axis[2].steps = 1000;
    x->calc_resolutions();
    ASSERT_EQ(x->axis[2].mindist, 6);
    EXPECT_EQ(x->move_it(100, 2, moved, 200000000), xyz_err::send_step_number);
    EXPECT_TRUE(ch->written.empty());
    EXPECT_EQ(x->move_los(100, 2, 200000000), xyz_err::send_step_number);
    EXPECT_TRUE(ch->written.empty());

    // Positions beyond 32 bits are refused, never wrapped.
    EXPECT_TRUE(x->setpos(2100, 0, 0));
    EXPECT_EQ(x->aktpos()[1], 2100000000);
    EXPECT_FALSE(x->setpos(2200, 0, 0));
    EXPECT_EQ(x->aktpos()[1], 2100000000);
    EXPECT_FALSE(x->setpos(std::nan(""), 0, 0));
    EXPECT_EQ(x->move_it(100, 1, moved, 100000000), xyz_err::send_step_number);
    EXPECT_TRUE(ch->written.empty());
    int3arr target;
    target[1] = -2000000000;
    EXPECT_FALSE(x->move_to(100, target));
    EXPECT_EQ(x->err(), xyz_err::axis_code(1, xyz_err::send_step_number));
    EXPECT_EQ(x->aktpos()[1], 2100000000);

    // No axis.
    EXPECT_EQ(x->move_it(100, 0, moved, 1000000), xyz_err::no_direction);
    EXPECT_EQ(x->move_it(100, 4, moved, 1000000), xyz_err::no_direction);
    EXPECT_FALSE(x->send_stepsize(0, 0));
    EXPECT_FALSE(x->axes_enabled(4, true));
}

TEST_F(XyzTest, SetUpFailures)
{
    openScanner();
    struct Case {
        std::set<uint8_t> refused;
        int32_t code;
    } cases[] = {
        {{15}, xyz_err::no_init},   {{22}, xyz_err::send_full_current}, {{9}, xyz_err::send_fix_current},
        {{7}, xyz_err::send_speed}, {{8}, xyz_err::send_step_number},   {{1}, xyz_err::start_moving},
        {{17}, xyz_err::eps_query},
    };
    for (const Case& c : cases) {
        sc.refuse = c.refused;
        int32_t moved = 0;
        x->set_zero();
        x->axis[1].stepsizeindex = 0;
        x->calc_resolutions();
        EXPECT_EQ(x->move_it(100, 1, moved, -1875 * 10), c.code) << int(*c.refused.begin());
        sc.refuse.clear();
    }
    // A refused step size falls back to 1/16 step; refused again: 226.
    x->axis[1].stepsizeindex = 1;
    x->calc_resolutions();
    sc.refuse = {30, 29};
    int32_t moved = 0;
    EXPECT_EQ(x->move_it(100, 1, moved, -30000 * 10), xyz_err::send_step_size);
    EXPECT_EQ(x->axis[1].stepsizeindex, 0);
    EXPECT_EQ(x->axis[1].mindist, 1875);
    sc.refuse.clear();

    // A move that ends two steps short: 219.
    sc.shortBy = 2;
    EXPECT_EQ(x->move_it(100, 1, moved, -1875 * 100), xyz_err::not_complete);
    EXPECT_EQ(moved, -1875 * 98);
    sc.shortBy = 0;
    // A move the controller never finishes: 227 once the time limit has passed, and the motor
    // is stopped.
    sc.neverEnds = true;
    EXPECT_EQ(x->move_it(100, 1, moved, -1875 * 100), xyz_err::wait_move_end);
    EXPECT_EQ(sc.commands.back() == 23 || sc.commands.back() == 19, true);
    EXPECT_NE(std::find(sc.commands.begin(), sc.commands.end(), 20), sc.commands.end());
    sc.neverEnds = false;
    // A move already in progress.
    x->finmove = true;
    EXPECT_EQ(x->move_it(100, 1, moved, 1875 * 100), xyz_err::move_under_way);
    EXPECT_EQ(x->move_los(100, 1, 1875 * 100), xyz_err::move_under_way);
    x->finmove = false;
}

TEST_F(XyzTest, Currents)
{
    openScanner();
    ASSERT_TRUE(x->axes_current(false));
    EXPECT_FALSE(x->vollstrom);
    EXPECT_EQ(view.allcurrent, 1);
    ASSERT_TRUE(x->axes_current(true));
    EXPECT_TRUE(x->vollstrom);
    EXPECT_EQ(view.allcurrent, 0);

    int currentEvents = 0;
    x->Oncurrent = [&](Txyz*) { ++currentEvents; };
    forget();
    const int64_t t0 = clk.peek();
    ASSERT_TRUE(x->axes_enabled(3, true));
    EXPECT_EQ(sc.commands, (std::vector<uint8_t>{13, 28})); // on, then its reduction state again
    EXPECT_GE(elapsedSince(t0), 50000);                     // "off" codes after 50 ms
    EXPECT_TRUE(view.fix[3]);
    EXPECT_EQ(view.reduce[3], 0);
    ASSERT_TRUE(x->axes_stromreduce(3, true));
    EXPECT_EQ(view.reduce[3], 1);
    ASSERT_TRUE(x->axes_enabled(3, false));
    EXPECT_EQ(view.reduce[3], -1);
    EXPECT_FALSE(sc.axes[2].enabled);
    EXPECT_GT(currentEvents, 0);

    sc.refuse = {11};
    EXPECT_FALSE(x->axes_enabled(2, true));
    EXPECT_EQ(x->err(), xyz_err::send_fix_current);
    sc.refuse.clear();

    // Freeing the scanner switches every axis off.
    ASSERT_TRUE(x->axes_enabled(1, true));
    forget();
    x.reset();
    EXPECT_EQ(sc.commands, (std::vector<uint8_t>{10, 12, 14}));
}

TEST_F(XyzTest, SlantedMove)
{
    openScanner();
    x->xy_stepsize = 100;
    int32_t mx = 0, my = 0;
    EXPECT_EQ(x->move_xy(100, 10000000, 5000000, mx, my), 0) << x->errtxt(x->err());
    EXPECT_LE(std::abs(mx - 10000000), 1875);
    EXPECT_LE(std::abs(my - 5000000), 1875);
    EXPECT_EQ(x->aktpos()[1], mx);
    EXPECT_EQ(x->aktpos()[2], my);
    // Y steeper than X, backwards.
    EXPECT_EQ(x->move_xy(100, -2000000, -6000000, mx, my), 0);
    EXPECT_LE(std::abs(mx + 2000000), 1875);
    EXPECT_LE(std::abs(my + 6000000), 1875);
    // One path zero: a single move.
    EXPECT_EQ(x->move_xy(100, 0, 1875 * 10, mx, my), 0);
    EXPECT_EQ(mx, 0);
    EXPECT_EQ(my, 1875 * 10);
    // A tiny Y path does not drive X beyond its own path.
    x->set_zero();
    EXPECT_EQ(x->move_xy(100, 3000000, 1, mx, my), 0);
    EXPECT_LE(std::abs(mx - 3000000), 1875);
    // The start of a partial move refused.
    sc.refuse = {4};
    EXPECT_EQ(x->move_xy(100, 1000000, 3000000, mx, my), xyz_err::xy_send_small_y);
    EXPECT_EQ(x->move_xy(100, 3000000, 1000000, mx, my), xyz_err::xy_send_large_y);
    sc.refuse.clear();
}

TEST_F(XyzTest, ConnectionTest)
{
    openScanner();
    EXPECT_TRUE(x->test());
    EXPECT_EQ(sc.stepCount, 100u);
    EXPECT_FALSE(sc.moving());
    EXPECT_EQ(view.mcstate, 1); // the last byte was a data byte
    sc.manual = true;
    EXPECT_FALSE(x->test());
    EXPECT_EQ(x->err(), xyz_err::wrong_status);
    EXPECT_EQ(view.error, "error= 501\rwrong status\rmanual switch");
    EXPECT_EQ(view.mcstate, 3);
}

// Every code a user can meet in the error lines, a message or a scan's report has a text: the
// table's, the link's for a driver status, and a move to a target's (or a slanted move's rest)
// as its axis and that axis's code.
TEST_F(XyzTest, EveryCodeAUserCanGetHasItsText)
{
    x->MCstatus = mc_poll;
    // Codes of single moves and their set-up, of the currents, the stop and the test.
    // (Beside the scanner's codes the link's driver statuses 1..17, and their negated forms.)
    using namespace xyz_err;
    const int32_t single[] = {no_adapter,
                              no_scanner,
                              wrong_adapter,
                              no_init,
                              pc_moving,
                              exception,
                              other_scanner,
                              eps_query,
                              end_position,
                              senseless_direction,
                              start_moving,
                              position_unconfirmed,
                              not_complete,
                              no_direction,
                              send_fix_current,
                              send_speed,
                              send_step_number,
                              send_step_size,
                              wait_move_end,
                              send_full_current,
                              cancel,
                              1,
                              2,
                              3,
                              4,
                              10,
                              17};
    const int32_t others[] = {0,
                              xy_send_large_y,
                              xy_wait_large_y,
                              xy_send_small_x,
                              xy_wait_small_x,
                              xy_send_large_x,
                              xy_wait_large_x,
                              xy_send_small_y,
                              xy_wait_small_y,
                              xy_rest_x,
                              xy_rest_y,
                              xy_cancel,
                              wrong_status,
                              open_allcurrent,
                              moving_stop,
                              not_stopped,
                              stopped_before,
                              no_connection_reset,
                              move_under_way,
                              cancel_pending,
                              -1,
                              -4,
                              -17};
    for (int32_t c : others)
        EXPECT_NE(x->errtxt(c), "") << c;
    const char* axes[] = {"X", "Y", "Z"};
    for (int32_t c : single) {
        const std::string t = x->errtxt(c);
        EXPECT_NE(t, "") << c;
        for (int a = 1; a <= 3; ++a) {
            const std::string at = x->errtxt(axis_code(a, c));
            EXPECT_EQ(at.substr(0, 2), std::string(axes[a - 1]) + ":") << axis_code(a, c);
            EXPECT_NE(at.find(t.substr(t.find_first_not_of(' '))), std::string::npos) << axis_code(a, c);
        }
    }
    EXPECT_EQ(x->errtxt(xyz_err::axis_code(1, xyz_err::wait_move_end)), "X: error waiting  for move end");
    EXPECT_EQ(x->errtxt(xyz_err::axis_code(1, qx::ftdi::FT_IO_ERROR)), "X: - General IO error...");
    EXPECT_EQ(x->errtxt(xyz_err::move_under_way), "adapter found, but PC moving");
}

TEST_F(XyzTest, ErrorTexts)
{
    struct Case {
        int32_t code;
        TMCS state;
        const char* text;
    } cases[] = {
        {0, mc_poll, "OK !!!"},
        {xyz_err::end_position, mc_undef, "end position reached\rundefined staus"},
        {xyz_err::end_position, mc_noconn, "end position reached\rno connection to device"},
        {xyz_err::data_mode, mc_poll, "adapter found, but conrol in data mode"},
        {xyz_err::wait_move_end, mc_pcf, "error waiting  for move end"},
        {xyz_err::send_reduce_current, mc_poll, "error sending recuce current"},
        {xyz_err::senseless_direction, mc_poll, "error end position, sensless direction"},
        {xyz_err::cancel, mc_data, "Cancel"},
        {xyz_err::no_connection_reset, nosend, "no connection, reset µC"},
        {-usb_err::no_adapter_info, mc_poll, " - no adapter info found"},
        {-1, mc_poll, " - Invalid handle..."},
        {usb_err::no_adapter_info, mc_poll, " - no adapter info found"},
        {xyz_err::axis_code(2, xyz_err::not_complete), mc_poll, "Y: not complete moved, unknown reason"},
    };
    for (const Case& c : cases) {
        x->MCstatus = c.state;
        EXPECT_EQ(x->errtxt(c.code), c.text) << c.code;
    }
    // err: the scanner's code, else the negated link error.
    x->ferr = 0;
    x->Tusbserial::ferr = -1;
    EXPECT_EQ(x->err(), 1);
    x->ferr = xyz_err::end_position;
    EXPECT_EQ(x->get_err(), xyz_err::end_position);
}
