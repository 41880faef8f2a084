#pragma once
// The scanner controller's wire, as both ends read it: the device layer's scanner and the
// emulated controller. Every byte the host writes is answered with one byte: the controller's
// state in bits 5..7, the checksum of the byte answered in bits 0..4. The command codes follow.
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

// ---- command codes ----
// A command of one kind for X, Y and Z: three codes (or pairs, on and off) this far apart.
constexpr int axis_stride = 2;

// Start a move by the step count set, in the controller's positive or negative direction.
constexpr uint8_t start_x_plus = 1;
constexpr uint8_t start_x_minus = 2;
constexpr uint8_t start_y_plus = 3;
constexpr uint8_t start_y_minus = 4;
constexpr uint8_t start_z_plus = 5;
constexpr uint8_t start_z_minus = 6;
constexpr uint8_t set_speed = 7; // then two data bytes: the coarse and the fine pause
constexpr uint8_t set_steps = 8; // the next move's step count; then three data bytes, low first
// Motor current of an axis on or off.
constexpr uint8_t current_x_on = 9;
constexpr uint8_t current_x_off = 10;
constexpr uint8_t current_y_on = 11;
constexpr uint8_t current_y_off = 12;
constexpr uint8_t current_z_on = 13;
constexpr uint8_t current_z_off = 14;
constexpr uint8_t init = 15;               // initialise the controller
constexpr uint8_t read_init = 16;          // then one raw byte: the init state (below)
constexpr uint8_t read_switches = 17;      // then one raw byte: the end switches, two bits an axis
constexpr uint8_t read_steps_running = 18; // then three raw bytes, low first: the running move's steps
constexpr uint8_t read_steps_last = 19;    // then three raw bytes, low first: the last move's steps
constexpr uint8_t stop = 20;               // stop the running move
constexpr uint8_t half_current = 21;       // all axes
constexpr uint8_t full_current = 22;       // all axes
// Current reduction of an axis on or off.
constexpr uint8_t reduce_x_on = 23;
constexpr uint8_t reduce_x_off = 24;
constexpr uint8_t reduce_y_on = 25;
constexpr uint8_t reduce_y_off = 26;
constexpr uint8_t reduce_z_on = 27;
constexpr uint8_t reduce_z_off = 28;
// Step size of an axis: 1/16 step (the first code) or full step (the code after it).
constexpr uint8_t stepsize_x_micro = 29;
constexpr uint8_t stepsize_x_full = 30;
constexpr uint8_t stepsize_y_micro = 31;
constexpr uint8_t stepsize_y_full = 32;
constexpr uint8_t stepsize_z_micro = 33;
constexpr uint8_t stepsize_z_full = 34;
constexpr uint8_t read_version = 35;      // then one raw byte: the version x 10
constexpr uint8_t trigger_on = 36;        // trigger output on
constexpr uint8_t trigger_off = 37;       // trigger output off
constexpr uint8_t set_trigger_steps = 38; // trigger distance in steps; then three data bytes, low first
constexpr uint8_t status_poll = 100;      // nothing but the answer: the state

// Init states (read_init).
constexpr uint8_t init_waiting = 2; // reset, waiting for init
constexpr uint8_t init_done = 3;    // initialised

} // namespace qx::ftdi::xyz_wire
