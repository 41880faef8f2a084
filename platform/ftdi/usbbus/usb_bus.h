#pragma once
// FTDI adapters on an emulated USB bus, for the libftdi1 backend as shipped: umockdev builds
// the bus in sysfs and /dev/bus/usb, and answers the USB device-file calls (the usbfs ioctls
// that libusb makes) in this process as the chip would: descriptors and strings, the vendor
// requests (reset, purge, modem control, flow control, baud, data characteristics, modem
// status, latency, bit mode) and the bulk endpoints, whose every bulk-in packet starts with the
// two modem status bytes. Behind each channel stands an emulated channel (EmuChannel) with the
// emulated device models of the ftdi layer, so the echoscope and the scanner answer here as
// they do behind the emulated backend.
//
// The process that holds the bus runs under umockdev-wrapper (CTest starts the USB bus tests so);
// a program it starts inherits the bus and reaches the chips through the same device files. The
// models run on the bus's own thread: a caller changes or reads them only inside locked().
#include "qx_ftdi_emu.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace qx::usbtest {

class UsbChip;

class UsbBus {
public:
    UsbBus();
    ~UsbBus();
    UsbBus(const UsbBus&) = delete;
    UsbBus& operator=(const UsbBus&) = delete;

    // Whether the process runs under umockdev-wrapper (else nothing can be emulated).
    static bool available();

    // Plugs a dual-channel FT2232H (high speed, 512-byte packets): entries serial + "A"/"B",
    // description + " A"/" B" in the driver's list.
    std::pair<ftdi::EmuChannel*, ftdi::EmuChannel*> plugDual(const std::string& serial, const std::string& product);
    // Plugs a single-channel FT232R (full speed, 64-byte packets). An empty serial: a chip
    // without a serial number string.
    ftdi::EmuChannel* plugSingle(const std::string& serial, const std::string& product);
    // Pulls the chip that serves ch: it leaves sysfs and /dev, and every call on a device file
    // still open fails with ENODEV.
    void unplug(const ftdi::EmuChannel* ch);

    // Runs f while the bus thread leaves the chips and their models alone.
    template <class F> auto locked(F&& f)
    {
        std::lock_guard<std::recursive_mutex> g(m_);
        return f();
    }

    // Payload bytes of successive bulk-in transfers at most, in turn (cut anywhere, so that
    // transfers end inside packets and frames); empty: as much as the transfer holds.
    std::vector<size_t> inCuts;
    // Bulk-in transfers that carried payload, and the packets they held.
    uint64_t inTransfers = 0;
    uint64_t inPackets = 0;
    // For bulk-in packet i that carries payload (counted from 0 over the bus): the error bits
    // its line status byte reports (0x02 overrun, 0x04 parity, 0x08 framing), and whether it is
    // lost on the way, status bytes and payload.
    std::function<uint8_t(uint64_t i)> lineErrors;
    std::function<bool(uint64_t i)> losePacket;
    uint64_t payloadPackets = 0;
    // The vendor request (0x0B bit mode, ...) whose control transfers the chip answers only once
    // released is set (-1: none): a chip that keeps the host waiting, as long as a test likes.
    int holdRequest = -1;
    bool released = false;

private:
    friend class UsbChip;
    UsbChip& plug(int channels, const std::string& serial, const std::string& product);

    std::recursive_mutex m_;
    struct Impl;
    std::unique_ptr<Impl> d_;
    std::vector<std::unique_ptr<UsbChip>> chips_;
    size_t cut_ = 0;
};

} // namespace qx::usbtest

namespace qx {
namespace usbbus = usbtest;
}
