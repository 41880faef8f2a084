#pragma once
// What both ends of the echoscope's wire use, the device layer's echoscope and the emulated
// controller: bytes of the controller's command channel (values as they stand on the wire,
// before the controller's bit reversal) and the frames' shot counter.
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

} // namespace qx::ftdi::trebo_wire
