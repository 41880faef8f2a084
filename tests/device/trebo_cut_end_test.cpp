// A frame cut short behind the last frame a fetch read (its header came, the rest never does),
// with no fetch after it: the stop, or the ring's set-up for the next scan line, counts its shot
// lost in the run it was measured in, so that every counter value of the run is stored or
// counted lost.
#include "trebo_fixture.h"

#include <gtest/gtest.h>

TEST_F(TreboTest, AFrameCutShortAfterTheLastFetchIsCountedLostWhenTheRunEnds)
{
    using Edit = qx::ftdi::EmuEchoscope::StreamEdit;
    const struct {
        const char* name;
        bool ringSetUp; // else the stop
        int held;       // lines the run stored, or places the scan line fills (shots 0 to 11)
    } cases[] = {{"at the stop", false, 10}, {"at the ring's set-up", true, 12}};
    setup(100, 1, 1, 1, 400);
    const auto& da = t->Tarr->datarr;
    const int L = frameBytes(false);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        scope.shotCounter = 0;
        ASSERT_TRUE(t->start_adc(1)) << TTrebo::errstr(t->err());
        TRorerurr& r = *t->Tarr;
        r.scan_mode = c.ringSetUp;
        r.scan_fak = 1.0f;
        if (c.ringSetUp) {
            ASSERT_TRUE(r.init_arr1(&paraset)); // the scan line begins
        }
        // Ten shots, one skipped before the last: the last frame's count waits for a next frame.
        scope.trigger(9);
        scope.shotCounter += 1;
        scope.trigger(1);
        int guard = 0;
        do
            t->hole_Data(true);
        while (t->rb2 > 0 && ++guard < 100);
        // The next frame: its header and some samples, the rest lost on the way.
        scope.streamEdits = {Edit{scope.streamBytes + 100, size_t(L - 100), false}};
        scope.trigger(1);
        scope.streamEdits.clear();
        int stored = 0, lost = 0; // as the run ends
        if (c.ringSetUp) {
            const auto settle = r.before_init;
            r.before_init = [&] {
                settle();
                stored = lines() + 1, lost = da.run_f; // places count from 0
            };
            ASSERT_TRUE(r.init_arr1(&paraset));
            r.before_init = settle;
            r.scan_mode = false;
            t->stop_adc();
        } else {
            t->stop_adc();
            stored = lines(), lost = da.run_f;
        }
        EXPECT_EQ(stored, c.held);
        EXPECT_EQ(lost, 2) << "the shot skipped and the frame cut short";
    }
}
