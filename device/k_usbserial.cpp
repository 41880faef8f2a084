/*
 * Turns a Tusb into a byte link to a microcontroller. After Tusb's open it applies the stored data
 * characteristics and the baud rate. Single bytes and fixed-length blocks go through the driver's
 * in and out buffers, and a written byte counts only when the controller echoes it. CTS is polled
 * as the controller's ready line, and RTS is pulsed to reset it. This class's own ferr hides
 * Tusb::ferr and copies it after an open.
 */
#include "k_usbserial.h"

#include "k_waitnotice.h"
#include "qx_clock.h"

#include <cstring>

namespace {
// Pause between two looks at CTS while waiting (lets a fake clock move, spares the bus).
constexpr int64_t kCtsPollMicros = 500;
// Half period of the RTS reset pulse.
constexpr int64_t kPulseMicros = 20;
} // namespace

// The base constructor already registered this object; init then replaces the id list with ids.
Tusbserial::Tusbserial(qx::Component* owner, const std::string& ids) : Tusb(owner)
{
    ReadTimeOut = 400;
    WriteTimeOut = 400;
    InSize = 2048;
    OutSize = 2048;
    Latency = 2;
    FT_Enable_Error_Report = false;
    FT_Current_DataBits = 8;
    FT_Current_StopBits = 0;
    FT_Current_Parity = 0;
    FT_Current_Baud = 115200;
    ferr = 0;
    init(ids);
}

Tusbserial::~Tusbserial() { Tusbserial::close(); }

bool Tusbserial::open()
{
    // Tusb::open's result is read back through Tusb::ferr, because this class's ferr is a separate
    // member.
    Tusb::open();
    ferr = Tusb::ferr;
    if (ferr == 0)
        ferr = Set_USB_Device_DataCharacteristics();
    if (ferr == 0)
        ferr = Set_USB_Device_BaudRate();
    return ferr == 0;
}

void Tusbserial::close() { Tusb::close(); }

bool Tusbserial::reopen()
{
    bool ok = true;
    // The link is reopened only when it is closed or the last call failed. The link then counts as
    // ready only after a purge and a readable CTS line.
    if (!is_open() || ferr != 0) {
        close();
        ok = open();
    }
    if (ok)
        ok = clearReceivefifo();
    if (ok)
        ok = getCTS() != Zustand::NONE;
    return ok;
}

bool Tusbserial::clearReceivefifo()
{
    ferr = Purge_both();
    return ferr == 0;
}

// erg is written only on success, so a failed read leaves the caller's byte as it was.
bool Tusbserial::Readbyte(uint8_t& erg)
{
    FT_In_Buffer[0] = 0;
    int32_t n = Read_USB_Device_Answer(1);
    // A failed driver call keeps its status; a read that merely brought no byte is -1.
    if (FT_IO_Status != 0)
        ferr = FT_IO_Status;
    else
        ferr = n == 1 ? 0 : -1;
    if (ferr == 0)
        erg = FT_In_Buffer[0];
    return ferr == 0;
}

uint8_t* Tusbserial::Readdata(uint8_t anz)
{
    // The byte after the requested block is cleared too, so the buffer holds a zero after the
    // data.
    std::memset(FT_In_Buffer.data(), 0, size_t(anz) + 1);
    int32_t n = Read_USB_Device_Answer(anz);
    ferr = FT_IO_Status;
    if (ferr != 0 || n < int32_t(anz))
        return nullptr;
    return FT_In_Buffer.data();
}

// The purge's status is overwritten by the write. The result is true only when exactly one byte
// came back and it equals the byte sent.
bool Tusbserial::Writebyte(uint8_t inhalt)
{
    ferr = Purge_USB_Device_Out();
    FT_Out_Buffer[0] = inhalt;
    int32_t w = Write_USB_Device_Buffer(1);
    ferr = FT_IO_Status;
    if (w != 1)
        return false;
    int32_t n = Read_USB_Device_Answer(1);
    ferr = FT_IO_Status;
    return n == 1 && FT_In_Buffer[0] == inhalt;
}

Zustand Tusbserial::getCTS()
{
    if (Get_USB_Device_ModemStatus() != 0)
        return Zustand::NONE;
    // With bit 0x10 of the modem status set, the line reads LOW.
    return (FT_Modem_Status & 0x10) ? Zustand::LOW : Zustand::HIGH;
}

void Tusbserial::setRTS(Zustand pegel)
{
    // The requested level is recorded first and replaced by NONE on failure; MC_reset reads fRTS
    // to see whether a set failed.
    fRTS = pegel;
    int32_t st = pegel == Zustand::LOW ? Clr_USB_Device_RTS() : Set_USB_Device_RTS();
    if (st != 0)
        fRTS = Zustand::NONE;
}

// Waits up to one second for the wanted CTS level; a failed read reopens the link, once.
bool Tusbserial::wait_for_CTS(Zustand wanted)
{
    // While the scope lives, the status line shows this wait.
    const device_wait::Scope busy(QStringLiteral("waiting for the scanner's controller to get ready"));
    const int64_t start = qx::nowMicros();
    int64_t events = start;
    bool reopened = false;
    for (;;) {
        Zustand c = getCTS();
        // After one reopen, a second NONE only keeps the loop polling until the one-second limit.
        if (c == Zustand::NONE && !reopened) {
            reopened = true;
            reopen();
            c = getCTS();
        }
        if (c == wanted)
            return true;
        if (qx::nowMicros() - start >= kCtsWaitMicros)
            return false;
        qx::sleepMicros(kCtsPollMicros);
        if (qx::nowMicros() - events >= qx::ftdi::kReadWaitSliceMicros) {
            events_while_waiting(); // the window answers while the controller gets ready
            events = qx::nowMicros();
        }
    }
}

bool Tusbserial::wait_for_CTS_LOW() { return wait_for_CTS(Zustand::LOW); }

bool Tusbserial::wait_for_CTS_HIGH() { return wait_for_CTS(Zustand::HIGH); }

// Waits for CTS LOW, then pulses RTS HIGH, LOW, HIGH with 20 µs between steps. A failed set turns
// fRTS to NONE, which skips the remaining steps and returns false. On success the result is
// whether CTS goes HIGH within the wait limit.
bool Tusbserial::MC_reset()
{
    wait_for_CTS_LOW();
    if (fRTS != Zustand::NONE)
        setRTS(Zustand::HIGH);
    qx::sleepMicros(kPulseMicros);
    if (fRTS != Zustand::NONE)
        setRTS(Zustand::LOW);
    qx::sleepMicros(kPulseMicros);
    if (fRTS != Zustand::NONE)
        setRTS(Zustand::HIGH);
    if (fRTS == Zustand::NONE)
        return false;
    return wait_for_CTS_HIGH();
}
