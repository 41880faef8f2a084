/*
 * MemoryBackend implements FtdiBackend so that every Read is filled from `bytes`, resuming at
 * `pos` where the previous Read stopped. Queue and status queries both answer with queued(), so a
 * benchmark can set `waiting` to fix the count a poller sees, whatever the read position.
 * Enumeration finds no devices and Open fails, while writes claim every byte sent, setters return
 * FT_OK without effect and getters return fixed values.
 */
#pragma once
// A driver stand-in for the benchmarks: its data channel serves bytes from memory round and
// round, so that only the host's side of a fetch is measured.
#include "qx_ftdi.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace qx::ftdi {

class MemoryBackend final : public FtdiBackend {
public:
    std::vector<uint8_t> bytes; // served in order, from the start again after the end
    // Index of the next byte Read serves; Read's modulo keeps it below bytes.size() while `bytes`
    // is non-empty.
    size_t pos = 0;
    // What the channel reports waiting: this count when set, else what is left of `bytes`.
    int64_t waiting = -1;

    // With `waiting` unset (-1) this is what is left before the wrap: 100 bytes at pos 30 report
    // 70, even though Read would go on past the end.
    DWORD queued() const { return waiting >= 0 ? DWORD(waiting) : DWORD(bytes.size() - pos); }

    FT_STATUS ListDevicesCount(DWORD* n) override { return *n = 0, FT_OK; }
    FT_STATUS CreateDeviceInfoList(DWORD* n) override { return *n = 0, FT_OK; }
    FT_STATUS GetDeviceInfoList(FT_DEVICE_LIST_INFO_NODE*, DWORD* n) override { return *n = 0, FT_OK; }
    FT_STATUS GetDeviceInfoDetail(DWORD, ULONG*, ULONG*, ULONG*, DWORD*, char*, char*, FT_HANDLE*) override
    {
        return FT_DEVICE_NOT_FOUND;
    }
    FT_STATUS Reload(USHORT, USHORT) override { return FT_OK; }
    FT_STATUS Rescan() override { return FT_OK; }
    FT_STATUS GetLibraryVersion(DWORD* v) override { return *v = 0, FT_OK; }
    FT_STATUS Open(int, FT_HANDLE*) override { return FT_DEVICE_NOT_FOUND; }
    FT_STATUS Close(FT_HANDLE) override { return FT_OK; }
    FT_STATUS Read(FT_HANDLE, void* buffer, DWORD toRead, DWORD* got) override
    {
        auto* out = static_cast<uint8_t*>(buffer);
        DWORD done = 0;
        // An empty `bytes` ends the loop at once, so Read returns FT_OK with *got = 0 rather than
        // blocking. Example: 10 bytes, pos 7, toRead 5: copy 3 (pos wraps to 0), then 2 (pos 2),
        // *got = 5.
        while (done < toRead && !bytes.empty()) {
            const size_t n = std::min<size_t>(toRead - done, bytes.size() - pos);
            std::memcpy(out + done, bytes.data() + pos, n);
            done += DWORD(n);
            // Reaching the end resets pos to 0, so the next pass starts from the first byte.
            pos = (pos + n) % bytes.size();
        }
        *got = done;
        return FT_OK;
    }
    // Nothing is stored; the caller only sees all n bytes accepted.
    FT_STATUS Write(FT_HANDLE, const void*, DWORD n, DWORD* w) override { return *w = n, FT_OK; }
    FT_STATUS GetQueueStatus(FT_HANDLE, DWORD* rx) override { return *rx = queued(), FT_OK; }
    FT_STATUS GetStatus(FT_HANDLE, DWORD* rx, DWORD* tx, DWORD* ev) override
    {
        *rx = queued(), *tx = 0, *ev = 0;
        return FT_OK;
    }
    FT_STATUS Purge(FT_HANDLE, ULONG) override { return FT_OK; }
    FT_STATUS SetTimeouts(FT_HANDLE, ULONG, ULONG) override { return FT_OK; }
    FT_STATUS SetLatencyTimer(FT_HANDLE, UCHAR) override { return FT_OK; }
    FT_STATUS GetLatencyTimer(FT_HANDLE, UCHAR* ms) override { return *ms = 2, FT_OK; }
    FT_STATUS SetUSBParameters(FT_HANDLE, ULONG, ULONG) override { return FT_OK; }
    FT_STATUS SetBitMode(FT_HANDLE, UCHAR, UCHAR) override { return FT_OK; }
    FT_STATUS GetBitMode(FT_HANDLE, UCHAR* m) override { return *m = 0x40, FT_OK; }
    FT_STATUS SetBaudRate(FT_HANDLE, ULONG) override { return FT_OK; }
    FT_STATUS SetDataCharacteristics(FT_HANDLE, UCHAR, UCHAR, UCHAR) override { return FT_OK; }
    FT_STATUS SetFlowControl(FT_HANDLE, USHORT, UCHAR, UCHAR) override { return FT_OK; }
    FT_STATUS SetRts(FT_HANDLE) override { return FT_OK; }
    FT_STATUS ClrRts(FT_HANDLE) override { return FT_OK; }
    FT_STATUS SetDtr(FT_HANDLE) override { return FT_OK; }
    FT_STATUS ClrDtr(FT_HANDLE) override { return FT_OK; }
    FT_STATUS GetModemStatus(FT_HANDLE, ULONG* s) override { return *s = 0, FT_OK; }
    FT_STATUS ResetDevice(FT_HANDLE) override { return FT_OK; }
    FT_STATUS ResetPort(FT_HANDLE) override { return FT_OK; }
    FT_STATUS CyclePort(FT_HANDLE) override { return FT_OK; }
    FT_STATUS GetDriverVersion(FT_HANDLE, DWORD* v) override { return *v = 0, FT_OK; }
};

} // namespace qx::ftdi
