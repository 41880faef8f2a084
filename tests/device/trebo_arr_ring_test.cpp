// Ring buffer of A-scan lines: positions and wrap, lost shots, scan placement, averaging and
// the sizing limits.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "qx_dialogs.h"
#include "qx_ftdi_trebo.h"
#include "trebo_arr.h"

using qx::ftdi::trebo_wire::shot_count;

namespace {

// Working set of a geometry, as the device window prepares it before init_arr1.
void setup(r_paraset& p, TRorerurr& r, int spl, int danz, int nslot)
{
    r.paraset2zero(&p);
    p.syncpara.danz = static_cast<uint16_t>(danz);
    p.syncpara.sc_anz = static_cast<uint8_t>(nslot);
    p.syncpara.danzkorrfak = 1;
    p.headarr.spl = static_cast<float>(spl);
    p.headarr.danz = static_cast<float>(danz);
    p.headarr.sc_anz = static_cast<float>(nslot);
}

// Puts a line into the set: value v in every sample of every slot, shot counter allz.
void line(r_paraset& p, float allz, float v)
{
    p.rzeile.headrow.allz = allz;
    for (int j = 1; j <= p.syncpara.sc_anz; ++j)
        std::fill(p.rzeile.data[j].begin(), p.rzeile.data[j].end(), v);
}

struct Ring : ::testing::Test {
    qx::ScriptedResponder responder;
    qx::ScopedResponder scoped{&responder};
    TRorerurr r;
    r_paraset p;
};

} // namespace

TEST_F(Ring, NormalPlacementWrapsAfterLanzAndFlipsPosv)
{
    setup(p, r, 100, 8, 2);
    ASSERT_TRUE(r.init_arr1(&p));
    EXPECT_EQ(r.datarr.lines.size(), 110u);
    EXPECT_EQ(r.datarr.lanz, 99);
    EXPECT_EQ(r.datarr.wpos, 0);
    EXPECT_EQ(r.datarr.posv, 1);
    EXPECT_EQ(r.inarr.size(), 8u + 6u);

    for (int i = 1; i <= 98; ++i) {
        line(p, static_cast<float>(2 * i), static_cast<float>(i));
        r.add_zeile(&p);
        ASSERT_EQ(r.datarr.wpos, i);
        ASSERT_EQ(r.datarr.posv, 1);
    }
    line(p, 2 * 99, 99);
    r.add_zeile(&p);
    EXPECT_EQ(r.datarr.wpos, 0);
    EXPECT_EQ(r.datarr.posv, -1);
    EXPECT_EQ(r.datarr.lines[0].data[2][7], 99.0f);
    line(p, 2 * 100, 100);
    r.add_zeile(&p);
    EXPECT_EQ(r.datarr.wpos, 1);
    EXPECT_EQ(r.datarr.posv, -1);
    EXPECT_EQ(r.datarr.run_f, 0);

    // Reading back: zeroes then copies, header included.
    line(p, 0, -5);
    ASSERT_TRUE(r.get_zeile(0, &p));
    EXPECT_EQ(p.rzeile.data[1][0], 99.0f);
    EXPECT_EQ(p.rzeile.headrow.allz, 198.0f);

    int32_t v = 1;
    EXPECT_EQ(r.vorher(0, &v), 98);
    EXPECT_EQ(v, -1);
    EXPECT_EQ(r.nachher(98, &v), 0);
    EXPECT_EQ(v, 1);
}

TEST_F(Ring, LostShotsAndIgnoredLines)
{
    setup(p, r, 20, 4, 2);
    ASSERT_TRUE(r.init_arr1(&p));
    struct Step {
        float allz;
        int32_t wpos, errors, run_f;
    };
    const Step steps[] = {
        {1000, 1, 0, 0},               // the first line of a run records nothing
        {1002, 2, 0, 0},               // one cycle of two nslot
        {1007, 3, 3, 3},               // three shots missing
        {-1, 3, -1, 3},                // no frame decoded: ignored
        {NAN, 3, -1, 3},               // not a number: ignored
        {1009, 4, 0, 3}, {5, 5, 0, 3}, // counter restarted: nothing negative
    };
    for (const Step& s : steps) {
        line(p, s.allz, 1);
        r.add_zeile(&p);
        EXPECT_EQ(r.datarr.wpos, s.wpos) << s.allz;
        if (s.errors >= 0) {
            EXPECT_EQ(r.datarr.errors[static_cast<size_t>(s.wpos)], s.errors) << s.allz;
        }
        EXPECT_EQ(r.datarr.run_f, s.run_f) << s.allz;
    }
    EXPECT_EQ(r.datarr.errorsum, 3);
    EXPECT_EQ(r.error_sum(), 3);
    EXPECT_EQ(r.scan_firstallz, 1000);

    // After a new initialisation the first line again records no lost shots.
    ASSERT_TRUE(r.init_arr1(&p));
    line(p, 50000, 1);
    r.add_zeile(&p);
    EXPECT_EQ(r.datarr.errors[1], 0);
    EXPECT_EQ(r.datarr.run_f, 0);
}

// The error sum that the statistics show stays the sum of the ring's lost-shot counts as lines
// overwrite older ones, in both placements and after counts set by hand.
TEST_F(Ring, ErrorSumFollowsTheRingThroughWraps)
{
    setup(p, r, 10, 4, 1);
    ASSERT_TRUE(r.init_arr1(&p));
    float allz = 0;
    for (int i = 0; i < 40; ++i) {
        allz += 1 + float(i % 4); // 0..3 shots lost before each line
        line(p, allz, 1);
        r.add_zeile(&p);
        ASSERT_EQ(r.datarr.errorsum, r.error_sum()) << i;
    }
    EXPECT_GT(r.datarr.errorsum, 0);
    r.set_error(r.datarr.wpos, 7);
    EXPECT_EQ(r.datarr.errorsum, r.error_sum());

    ASSERT_TRUE(r.init_arr1(&p));
    EXPECT_EQ(r.datarr.errorsum, 0);
    r.scan_mode = true;
    for (float a : {100.0f, 103.0f, 101.0f, 108.0f, 120.0f})
        line(p, a, 1), r.add_zeile(&p);
    EXPECT_EQ(r.datarr.errorsum, r.error_sum());
    EXPECT_GT(r.datarr.errorsum, 0);
}

TEST_F(Ring, QueueFillIsRecordedPerLine)
{
    setup(p, r, 10, 4, 1);
    ASSERT_TRUE(r.init_arr1(&p));
    int32_t rb1 = 32768;
    r.prb1 = &rb1;
    line(p, 1, 1);
    r.add_zeile(&p);
    EXPECT_EQ(r.datarr.rb1[1], 50);
}

TEST_F(Ring, ScanPlacementFillsGapsAndOverwrites)
{
    setup(p, r, 50, 4, 1);
    ASSERT_TRUE(r.init_arr1(&p));
    r.scan_mode = true;
    r.scan_fak = 1.0f;
    testz1 = 0;

    for (int i = 0; i <= 10; ++i) {
        line(p, static_cast<float>(100 + i), static_cast<float>(i));
        r.add_zeile(&p);
    }
    EXPECT_EQ(r.scan_firstallz, 100);
    EXPECT_EQ(r.datarr.wpos, 10);
    EXPECT_EQ(r.datarr.run_f, 0);

    line(p, 113, 13); // two triggers missed
    r.add_zeile(&p);
    EXPECT_EQ(r.datarr.wpos, 13);
    EXPECT_EQ(r.datarr.errors[11], 1);
    EXPECT_EQ(r.datarr.errors[12], 1);
    EXPECT_EQ(r.datarr.errors[13], 0);
    EXPECT_EQ(r.datarr.run_f, 2);
    for (int i = 11; i <= 13; ++i) {
        EXPECT_EQ(r.datarr.lines[static_cast<size_t>(i)].data[1][0], 13.0f);
        EXPECT_EQ(r.datarr.lines[static_cast<size_t>(i)].headrow.allz, static_cast<float>(i)); // ring position
    }
    EXPECT_EQ(p.rzeile.headrow.allz, 13.0f);

    line(p, 105, 55); // a position already passed: overwritten, wpos moves back
    r.add_zeile(&p);
    EXPECT_EQ(r.datarr.wpos, 5);
    EXPECT_EQ(r.datarr.lines[5].data[1][0], 55.0f);
    EXPECT_EQ(r.datarr.errors[5], 0);

    line(p, 90, 66); // before the first line of the run: dropped
    r.add_zeile(&p);
    EXPECT_EQ(r.datarr.wpos, 5);

    line(p, 1000, 77); // beyond the ring: capped at lanz
    r.add_zeile(&p);
    EXPECT_EQ(r.datarr.wpos, r.datarr.lanz);
    EXPECT_EQ(r.datarr.lines[static_cast<size_t>(r.datarr.lanz)].data[1][0], 77.0f);
    EXPECT_EQ(testz1, 15);
}

// A scan line whose shots cross the wrap of the device's 24-bit shot counter is placed whole.
TEST_F(Ring, ScanPlacementAcrossTheCounterWrap)
{
    setup(p, r, 100, 4, 1);
    ASSERT_TRUE(r.init_arr1(&p));
    r.scan_mode = true;
    r.scan_fak = 1.0f;
    const int first = 0xFFFFEC;
    for (int i = 0; i < 60; ++i) {
        line(p, static_cast<float>(shot_count(uint32_t(first + i))), static_cast<float>(i));
        r.add_zeile(&p);
    }
    EXPECT_EQ(r.datarr.wpos, 59);
    EXPECT_EQ(r.datarr.run_f, 0);
    for (int i = 0; i < 60; ++i)
        EXPECT_EQ(r.datarr.lines[static_cast<size_t>(i)].data[1][0], static_cast<float>(i)) << i;
}

// Shot counters of a damaged recording (jumps of two billion, values up to 3e38): the lost
// shots add up to at most the largest count and never read negative, in both placements and
// when lines are counted lost.
TEST_F(Ring, CountsOfADamagedRecordingStayInRange)
{
    const float counts[] = {0, 2e9f, 4e9f, 6e9f, 3e38f, 0, 3e38f, 1e38f, 8e9f, 1e10f};
    for (const bool scan : {false, true}) {
        for (const bool lost : {false, true}) {
            SCOPED_TRACE(testing::Message() << "scan " << scan << ", counted lost " << lost);
            setup(p, r, 20, 4, 2);
            ASSERT_TRUE(r.init_arr1(&p));
            r.scan_mode = scan;
            int32_t before = 0;
            for (const float c : counts) {
                line(p, c, 1);
                if (lost)
                    r.count_lost(&p, 2);
                else
                    r.add_zeile(&p);
                EXPECT_GE(r.datarr.run_f, before) << c;
                EXPECT_GE(r.datarr.errorsum, 0) << c;
                EXPECT_GE(r.datarr.wpos, 0) << c;
                EXPECT_LE(r.datarr.wpos, r.datarr.lanz) << c;
                before = r.datarr.run_f;
            }
            if (!scan) {
                EXPECT_EQ(r.datarr.run_f, std::numeric_limits<int32_t>::max());
            }
        }
    }
}

TEST_F(Ring, AveragingOfOneAndThreeLines)
{
    setup(p, r, 10, 3, 2);
    ASSERT_TRUE(r.init_arr1(&p));
    for (int i = 1; i <= 5; ++i) {
        line(p, static_cast<float>(2 * i), static_cast<float>(i));
        p.rzeile.data[2][0] = static_cast<float>(10 * i);
        r.add_zeile(&p);
    }
    ASSERT_TRUE(r.get_zeile(r.datarr.wpos, &p));
    r.init_zeile1(&p, &r.average_zeile);

    for (int n : {0, 1}) { // a count below 1 counts as 1
        r.average_anz = n;
        r.average_calc(&p);
        EXPECT_EQ(r.average_zeile.data[1][2], 5.0f);
        EXPECT_EQ(r.average_zeile.data[2][0], 50.0f);
    }

    r.average_anz = 3;
    r.average_calc(&p);
    EXPECT_FLOAT_EQ(r.average_zeile.data[1][0], 4.0f);  // (5 + 4 + 3) / 3
    EXPECT_FLOAT_EQ(r.average_zeile.data[2][0], 40.0f); // (50 + 40 + 30) / 3
    EXPECT_FLOAT_EQ(r.average_zeile.data[2][1], 4.0f);
    // the working set keeps the newest line
    EXPECT_EQ(p.rzeile.data[1][0], 5.0f);
    EXPECT_EQ(p.rzeile.headrow.allz, 10.0f);
}

TEST_F(Ring, RefusesBeyondTheMemoryBudgetAndStaysUnused)
{
    setup(p, r, 100000, 10000, 4);
    r.mem_budget = 64.0 * 1024 * 1024;
    EXPECT_FALSE(r.init_arr1(&p));
    ASSERT_EQ(responder.messages.size(), 1u);
    EXPECT_EQ(responder.messages[0].text, QString::fromLatin1(trebo_msg_outofmemory));
    EXPECT_TRUE(r.datarr.lines.empty());
    EXPECT_EQ(r.datarr.lanz, 0);

    line(p, 1, 1);
    r.add_zeile(&p); // nothing to store into, nothing breaks
    EXPECT_FALSE(r.get_zeile(0, &p));

    setup(p, r, 100, 100, 2);
    EXPECT_TRUE(r.init_arr1(&p));
    EXPECT_EQ(r.datarr.lanz, 99);
}

TEST_F(Ring, TooShortRingIsEmptyAndReadersSkipIt)
{
    for (float spl : {1.0f, 0.0f, -5.0f, NAN}) {
        setup(p, r, 0, 4, 1);
        p.headarr.spl = spl;
        EXPECT_TRUE(r.init_arr1(&p)) << spl;
        EXPECT_EQ(r.datarr.lanz, 0);
        line(p, 1, 1);
        r.add_zeile(&p);
        EXPECT_EQ(r.datarr.wpos, 0);
        EXPECT_FALSE(r.get_zeile(0, &p));
        r.average_anz = 3;
        r.average_calc(&p);
    }
    EXPECT_TRUE(responder.messages.empty());
}

TEST_F(Ring, CopiesAreBoundedByTheArrays)
{
    setup(p, r, 10, 4, 2);
    ASSERT_TRUE(r.init_arr1(&p));
    // The set claims more samples and nslot than the ring lines were sized for.
    p.syncpara.danz = 9000;
    p.syncpara.sc_anz = 4;
    line(p, 1, 2);
    r.add_zeile(&p);
    EXPECT_EQ(r.datarr.lines[1].data[1].size(), 4u);
    EXPECT_TRUE(r.datarr.lines[1].data[3].empty());
    p.rzeile.data[1].assign(9000, 7.0f);
    ASSERT_TRUE(r.get_zeile(1, &p));
    EXPECT_EQ(p.rzeile.data[1][3], 2.0f);
    EXPECT_EQ(p.rzeile.data[1][4], 0.0f); // beyond the ring line: zero
}

TEST(CircleName, FixedPatternWithoutSeparators)
{
    const QString n = circle_filename(QDateTime(QDate(2024, 3, 7), QTime(9, 5, 2)));
    EXPECT_EQ(n, QStringLiteral("2024-03-07_09.05.02.cir"));
    EXPECT_FALSE(n.contains(QLatin1Char('/')) || n.contains(QLatin1Char(':')) || n.contains(QLatin1Char(' ')));
}

// A ring set up again, in its own memory or in lines made anew (on the worker thread), holds
// nothing of the run before: every position reads zeroes in the new geometry, and the lines the
// new run stores read back as stored.
TEST_F(Ring, SetUpAgainHoldsNothingOfTheRunBefore)
{
    struct Geometry {
        int spl, danz, nslot;
        double prepare_from; // bytes from which the lines are made on the worker
    };
    const Geometry steps[] = {
        {60, 16, 2, 1e12}, {60, 16, 2, 1e12}, // the same geometry, the same memory
        {60, 16, 2, 0},                       // the same geometry: its lines fit, none made
        {200, 40, 2, 0},   {200, 40, 2, 0},   // larger: made on the worker, then reused
        {30, 8, 1, 0},     {80, 24, 4, 1e12}, // smaller, and larger in place
    };
    float v = 1;
    for (const Geometry& g : steps) {
        SCOPED_TRACE(::testing::Message()
                     << g.spl << " x " << g.danz << " x " << g.nslot << " from " << g.prepare_from);
        setup(p, r, g.spl, g.danz, g.nslot);
        r.prepare_from = g.prepare_from;
        ASSERT_TRUE(r.init_arr1(&p));
        ASSERT_EQ(r.datarr.lines.size(), static_cast<size_t>(g.spl + 10));
        EXPECT_EQ(r.datarr.lanz, g.spl - 1);
        EXPECT_EQ(r.datarr.wpos, 0);
        for (int pos = 0; pos < r.datarr.lanz; ++pos) {
            line(p, 0, -1);
            ASSERT_TRUE(r.get_zeile(pos, &p));
            for (int j = 1; j <= g.nslot; ++j)
                for (int k = 0; k < g.danz; ++k)
                    ASSERT_EQ(p.rzeile.data[j][static_cast<size_t>(k)], 0.0f) << "position " << pos << " slot " << j;
        }
        // This run's lines, the whole ring over, read back as stored.
        for (int i = 1; i < r.datarr.lanz; ++i) {
            line(p, static_cast<float>(i * g.nslot), v + static_cast<float>(i));
            r.add_zeile(&p);
        }
        for (int pos = 1; pos < r.datarr.lanz; ++pos) {
            ASSERT_TRUE(r.get_zeile(pos, &p));
            for (int j = 1; j <= g.nslot; ++j)
                ASSERT_EQ(p.rzeile.data[j][static_cast<size_t>(g.danz - 1)], v + static_cast<float>(pos)) << pos;
        }
        v += 1000;
    }
}
