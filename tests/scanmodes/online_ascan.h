#pragma once
// After a scan run: the A-scan page measuring again, as a user starts it.
#include "k_trebo.h"
#include "qx_clock.h"
#include "qx_ftdi_echoscope.h"
#include "trebo_arr.h"
#include "u_messen.h"
#include "uf_main.h"

#include <cstdint>
#include <gtest/gtest.h>

// Starts measuring on the A-scan page and expects the internal trigger sent and a line within
// 2 s of fake time; then stops measuring. start_fetch (if given) gets the count the start's own
// fetch reached.
inline void expect_online_ascan_lines(qx::FakeClock& fake, const qx::ftdi::EmuEchoscope& echo,
                                      int32_t* start_fetch = nullptr)
{
    f_main->bsw_amode->SetDown(true);
    f_main->modeshow(f_main->bsw_amode);
    f_main->bsw_measure->SetDown(true);
    f_main->bsw_measureClick(f_main);
    ASSERT_TRUE(trebo->running());
    EXPECT_EQ(echo.params.triggerset, 0);
    const int32_t last = trebo->Tarr->last_allz;
    if (start_fetch)
        *start_fetch = last;
    for (int i = 0; i < 20 && trebo->Tarr->last_allz == last; ++i) {
        fake.advance(100000);
        Messen();
    }
    EXPECT_NE(trebo->Tarr->last_allz, last) << "no line within 2 s of the A-scan's start";
    f_main->bsw_measure->SetDown(false);
    f_main->bsw_measureClick(f_main);
}
