#pragma once
// Fake clock and emulated adapters for the device tests.
#include "qx_clock.h"
#include "qx_ftdi_emu.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

struct EmuTest : ::testing::Test {
    qx::FakeClock clk;
    qx::ScopedClock sc{&clk};
    qx::ftdi::EmuFtdi emu;
    qx::ftdi::ScopedFtdiBackend sb{&emu};

    int64_t elapsedSince(int64_t t0) const { return clk.peek() - t0; }

    // The calls of a channel that start with prefix, in order.
    static std::vector<std::string> callsOf(const qx::ftdi::EmuChannel& ch, const std::string& prefix)
    {
        std::vector<std::string> out;
        for (const auto& c : ch.calls)
            if (c.rfind(prefix, 0) == 0)
                out.push_back(c);
        return out;
    }
};
