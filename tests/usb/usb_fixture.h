#pragma once
// Tests on the emulated USB bus, through the libftdi1 backend and the system clock.
#include "qx_clock.h"
#include "qx_ftdi.h"
#include "qx_ftdi_echoscope.h"
#include "qx_ftdi_libftdi.h"
#include "qx_ftdi_trebo.h"
#include "usb_bus.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

// Sample i of an echoscope frame as the host converts it: the 14-bit word of two bit-reversed
// bytes after the 64-byte header, scaled to -1..1.
inline float frameSample(const std::vector<uint8_t>& f, int i)
{
    const size_t at = size_t(qx::ftdi::trebo_wire::samples_at + 2 * i);
    const int raw = qx::ftdi::bitReverse(f[at]) + (qx::ftdi::bitReverse(f[at + 1]) & 0x3F) * 256;
    return float(raw) / 8192.0f - 1.0f;
}

// The system's time at a quarter of its pace: every time-out of the program and of the device
// models lasts four times longer in real time, so that a busy machine running the emulated
// chips (and many tests at once) does not make a byte answer late.
class SlowClock final : public qx::Clock {
public:
    static constexpr int64_t kSlow = 4;
    int64_t nowMicros() override { return real_.nowMicros() / kSlow; }
    void sleepMicros(int64_t us) override { real_.sleepMicros(us * kSlow); }

private:
    qx::SystemClock real_;
};

// The driver lists `count` entries, none of them open.
inline void expectAdaptersClosed(qx::ftdi::DWORD count)
{
    using namespace qx::ftdi;
    DWORD n = 0;
    ASSERT_EQ(FT_CreateDeviceInfoList(&n), FT_OK);
    ASSERT_EQ(n, count);
    for (DWORD i = 0; i < n; ++i) {
        ULONG flags = 0;
        ASSERT_EQ(FT_GetDeviceInfoDetail(i, &flags, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), FT_OK);
        EXPECT_EQ(flags & FT_FLAGS_OPENED, 0u) << "entry " << i << " left open";
    }
}

struct UsbBusTest : ::testing::Test {
    SlowClock slow;
    qx::ScopedClock useSlowClock{&slow};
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
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }
};
