#pragma once
// Tests on the emulated USB bus, through the libftdi1 backend and the system clock.
#include "qx_clock.h"
#include "qx_ftdi.h"
#include "qx_ftdi_libftdi.h"
#include "usb_bus.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

struct UsbTest : ::testing::Test {
    qx::usbtest::UsbBus bus;

    void SetUp() override
    {
        ASSERT_TRUE(qx::usbtest::UsbBus::available()) << "run the test program under umockdev-wrapper";
        ASSERT_EQ(qx::ftdi::setFtdiBackend(nullptr), nullptr) << "the libftdi1 backend is in use";
    }

    static qx::ftdi::LibFtdiBackend& lib() { return dynamic_cast<qx::ftdi::LibFtdiBackend&>(qx::ftdi::ftdiBackend()); }

    // Waits (real time, at most limitMs) until done() holds, looking every few milliseconds;
    // the bus and the reader threads run meanwhile.
    static bool waitFor(const std::function<bool()>& done, int limitMs = 30000)
    {
        const int64_t end = qx::nowMicros() + int64_t(limitMs) * 1000;
        while (!done()) {
            if (qx::nowMicros() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }
};
