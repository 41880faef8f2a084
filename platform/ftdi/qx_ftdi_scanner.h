#pragma once
// The scanner controller's answer byte, as both ends of the wire read it: the device layer's
// scanner and the emulated controller. Every byte the host writes is answered with one byte:
// the controller's state in bits 5..7, the checksum of the byte answered in bits 0..4.
#include <cstdint>

namespace qx::ftdi::xyz_wire {

constexpr int state_shift = 5;
constexpr uint8_t checksum_mask = 0x1F;

// The checksum of a byte: the sum of its two nibbles.
constexpr uint8_t checksum(uint8_t b) { return uint8_t((b & 0x0F) + (b >> 4)); }

// The states; any other value is none of them.
constexpr uint8_t state_poll = 0;    // idle, polling for commands
constexpr uint8_t state_pc_move = 1; // moving on the host's command
constexpr uint8_t state_manual = 2;  // moving by its manual switch
constexpr uint8_t state_data = 3;    // taking the data bytes of a command

} // namespace qx::ftdi::xyz_wire
