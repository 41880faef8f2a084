#pragma once
// Bytes of the echoscope controller's command channel that both ends of the wire use: the
// device layer's echoscope and the emulated controller. Values as they stand on the wire,
// before the controller's bit reversal.
#include <cstdint>

namespace qx::ftdi::trebo_wire {

// The status query and the controller's answers to it.
constexpr uint8_t status_query = 250;
constexpr uint8_t status_loop = 251;  // idle loop: takes parameters and commands
constexpr uint8_t status_async = 252; // asynchronous mode: a frame per shot request
constexpr uint8_t status_sync = 253;  // synchronous stream

} // namespace qx::ftdi::trebo_wire
