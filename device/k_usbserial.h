#pragma once
// Tusbserial: an FTDI adapter found by its id string as a byte link to a microcontroller:
// serial settings on open, single-byte and fixed-length reads, a write with echo check, CTS read
// as the controller's ready line and RTS pulsed to reset it.
#include "k_usb.h"

#include <array>
#include <cstdint>
#include <string>

// Level of a modem line; NONE: reading or setting the line failed.
enum class Zustand { HIGH, LOW, NONE };

using bytearr = std::array<uint8_t, 17>;

class Tusbserial : public Tusb {
public:
    Tusbserial(qx::Component* Owner, const std::string& ids);
    ~Tusbserial() override;

    // Last link result: 0 success, a driver status, or -1 for a short single-byte read.
    int32_t ferr = 0;
    Zustand fRTS = Zustand::HIGH;

    int32_t err() const { return ferr; }
    Zustand CTS() { return getCTS(); }

    bool open() override;
    void close() override;
    bool reopen();
    // Purges the adapter's queues (receive and transmit).
    bool clearReceivefifo();
    bool Readbyte(uint8_t& erg);
    // Points into the input buffer (valid until the next read), or null.
    uint8_t* Readdata(uint8_t anz);
    bool Writebyte(uint8_t inhalt);
    Zustand getCTS();
    void setRTS(Zustand pegel);
    bool wait_for_CTS_LOW();
    bool wait_for_CTS_HIGH();
    bool MC_reset();

    // Limit of each CTS wait.
    static constexpr int64_t kCtsWaitMicros = 1000000;

private:
    bool wait_for_CTS(Zustand wanted);
};
