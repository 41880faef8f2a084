#pragma once
// What both ends of the echoscope's wire use, the device layer's echoscope and the emulated
// controller: bytes of the controller's command channel (values as they stand on the wire,
// before the controller's bit reversal), the layout of the frames on the data channel and their
// shot counter.
#include <cstdint>

namespace qx::ftdi::trebo_wire {

// The status query and the controller's answers to it.
constexpr uint8_t status_query = 250;
constexpr uint8_t status_loop = 251;  // idle loop: takes parameters and commands
constexpr uint8_t status_async = 252; // asynchronous mode: a frame per shot request
constexpr uint8_t status_sync = 253;  // synchronous stream

// Every frame's header carries the count of its shot: 24 bits, going on from 2^24 - 1 to 0.
constexpr int64_t shot_wrap = int64_t(1) << 24;
constexpr uint32_t shot_mask = uint32_t(shot_wrap - 1);
// A count as the counter holds it.
constexpr uint32_t shot_count(uint32_t c) { return c & shot_mask; }
// The shots from count a forward to count b, across the wrap (0 .. 2^24 - 1).
constexpr uint32_t shots_forward(uint32_t a, uint32_t b) { return shot_count(b - a); }

// ---- a frame on the data channel ----
// A 63-byte header, one byte, then the samples, two bytes each, and a few trailing bytes. The
// header's fields are one byte each at every fourth byte from 0 to 52, the bytes between them
// clear; its last four bytes are the sync mark.
constexpr int header_bytes = 63;
constexpr int samples_at = 64; // the first sample's low byte
// The fields, by the offset of their byte (a value of several bytes: low byte first).
constexpr int count_at[3] = {0, 4, 8}; // the shot's count, 24 bits
constexpr int lost_at[2] = {12, 16};   // shots lost before it
constexpr int info1_at = 20;           // range, output, gain
constexpr int adc1_at[2] = {24, 28};
constexpr int adc2_at[2] = {32, 36};
constexpr int probe1_at = 40; // probe codes, 25 a step
constexpr int probe2_at = 44;
constexpr int voltage_at = 48; // transmit voltage digit
constexpr int info2_at = 52;   // the slot's channel code and the trigger bit
constexpr int last_field = 52;
constexpr uint8_t code_bits = 0x07;   // of info2: the channel code of the frame's slot
constexpr uint8_t trigger_bit = 0x80; // of info2: external trigger
// The sync mark: the 32-bit value 1 in bytes 59..62.
constexpr int mark_at = 59;
constexpr int mark_bytes = 4;

// The shot's count in a frame's header.
constexpr uint32_t frame_count(const uint8_t* f)
{
    return uint32_t(f[count_at[0]]) | uint32_t(f[count_at[1]]) << 8 | uint32_t(f[count_at[2]]) << 16;
}
constexpr void put_count(uint8_t* f, uint32_t c)
{
    for (int k = 0; k < 3; ++k)
        f[count_at[k]] = uint8_t(c >> (8 * k));
}
// The channel code of the frame's slot.
constexpr uint8_t frame_code(const uint8_t* f) { return f[info2_at] & code_bits; }
// Whether the header carries the sync mark.
constexpr bool has_mark(const uint8_t* f)
{
    return f[mark_at] == 1 && f[mark_at + 1] == 0 && f[mark_at + 2] == 0 && f[mark_at + 3] == 0;
}
constexpr void put_mark(uint8_t* f)
{
    f[mark_at] = 1;
    f[mark_at + 1] = f[mark_at + 2] = f[mark_at + 3] = 0;
}

} // namespace qx::ftdi::trebo_wire
