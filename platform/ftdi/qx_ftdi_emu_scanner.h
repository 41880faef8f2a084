#pragma once
// The emulated three-axis stepper controller of the scanner, behind one emulated FTDI channel.
//
// Every byte the host writes is answered with one byte: bits 0-4 the checksum (low nibble +
// high nibble of the byte), bits 5-7 the state (0 polling, 1 PC move, 2 manual move, 3 data).
// A command byte is answered in the state it was received in; the data bytes that follow
// set_speed, set_steps and set_trigger_steps are answered in the data state. After the read codes
// (read_init, read_switches, read_steps_running, read_steps_last, read_version) raw bytes follow
// the answer. The codes are named in qx_ftdi_scanner.h (xyz_wire).
//
// Motion: a start code moves its axis by the step count last set, one step per pause (the pause
// follows from the speed bytes); each axis has end switches at set positions and stops there.
// The ready line: CTS reads HIGH (bit clear) while the controller runs; clearing RTS holds it in
// reset (bit set), setting RTS again boots it after bootMicros with its init state init_waiting.
//
// Faults on request: silence, a bad checksum, a late or lost answer, refused commands, a move that never
// ends or ends short of its count, a ready line that never comes back, raw bytes changed.
//
// Use:
//   qx::ftdi::EmuScanner sc;                 // must outlive the objects that use the channel
//   sc.attach(emu.addDevice("VQCT0001", "VQCT scanner"));
#include "qx_ftdi_emu.h"
#include "qx_ftdi_scanner.h"

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <set>
#include <utility>
#include <vector>

namespace qx::ftdi {

class EmuScanner final : public EmuDeviceModel {
public:
    struct Axis {
        // Position in 1/16 steps, in the controller's direction (the "plus" start codes count up).
        int64_t pos = 0;
        // End switches: the positive one is active at pos >= maxPos, the negative one at
        // pos <= minPos.
        int64_t minPos = -1000000000;
        int64_t maxPos = 1000000000;
        bool enabled = false;
        bool reduced = false;
        int stepsize = 0; // 0: 1/16 step, 1: full step
    };

    EmuScanner();

    // Makes this the channel's model and raises the ready line.
    void attach(EmuChannel& ch);

    // ---- controller state (read and set by tests) -------------------------------------------
    std::array<Axis, 3> axes;
    uint8_t initState = xyz_wire::init_waiting; // answered to read_init; init makes it init_done
    uint8_t version = 23;                       // answered to read_version
    bool fullCurrent = true;
    bool triggerOn = false;
    uint32_t triggerDistance = 0;
    // Shots the trigger output has given over `steps` of a move: one each time the move has gone
    // another trigger distance, none at its start, none while the output is off.
    uint32_t triggersOver(uint32_t steps) const { return triggerOn && triggerDistance ? steps / triggerDistance : 0; }
    uint8_t coarse = 1, fine = 135; // speed bytes
    uint32_t stepCount = 0;         // set by set_steps
    uint32_t lastSteps = 0;         // steps of the last move (read_steps_last)
    bool manual = false;            // the manual switch is moving an axis (state 2)

    // Every command code received (data bytes not included), in order.
    std::vector<uint8_t> commands;
    // Data bytes received, in order.
    std::vector<uint8_t> data;
    int resets = 0; // completed RTS reset pulses

    // ---- timing -------------------------------------------------------------------------------
    int64_t answerDelayMicros = 200; // from a written byte to its answer
    int64_t bootMicros = 2000;       // from RTS set again to the ready line

    // ---- faults ---------------------------------------------------------------------------------
    int silentBytes = 0;  // that many bytes get no answer (-1: every byte)
    int badChecksums = 0; // that many answers carry a wrong checksum
    int lateAnswers = 0;  // that many answers come lateMicros late
    int lostAnswers = 0;  // that many bytes are taken and carried out, but their answers are lost
    int64_t lateMicros = 1500000;
    std::set<uint8_t> refuse; // command codes answered in an undefined state (5)
    bool neverEnds = false;   // a started move keeps running (state 1) forever
    uint32_t shortBy = 0;     // a move ends that many steps short of its count
    bool ctsStuck = false;    // after a reset the ready line never comes back
    // Called with every command code as it arrives, before it is answered (to change faults
    // in the middle of a sequence).
    std::function<void(uint8_t code)> onCommand;
    // Called with the raw bytes that follow the answer to a read code before they go out (to
    // flip bits in them or add noise bytes).
    std::function<void(uint8_t code, std::vector<uint8_t>& raw)> onRaw;

    // ---- queries ------------------------------------------------------------------------------
    bool moving() const { return moveAxis_ >= 0; }
    int movingAxis() const { return moveAxis_; } // 0..2, or -1
    int moveDirection() const { return moveDir_; }
    // Pause per step from the speed bytes, in microseconds.
    double pauseMicros() const;
    // Switch byte as answered to read_switches: bit 2a the positive switch of axis a, 2a+1 the
    // negative one.
    uint8_t switchByte() const;
    // The answer byte for b received in state s (no faults).
    static uint8_t answerFor(uint8_t b, int s);
    static uint8_t checksum(uint8_t b) { return xyz_wire::checksum(b); }
    // Steps done by the running move so far.
    uint32_t runningSteps() const { return stepsDone_; }

    void onWrite(EmuChannel& ch, const uint8_t* bytes, size_t n) override;
    void onTick(EmuChannel& ch, int64_t nowMicros) override;
    void onRts(EmuChannel& ch, bool set) override;

private:
    int state() const;
    void take(EmuChannel& ch, uint8_t b, int64_t now);
    void command(uint8_t b, int64_t now);
    void applyData();
    void startMove(int axis, int dir, int64_t now);
    void advance(int64_t now);
    void endMove();
    void send(uint8_t b, int64_t due);
    void sendRaw(uint8_t code, std::vector<uint8_t> bytes, int64_t due);
    void flush(EmuChannel& ch, int64_t now);

    std::deque<std::pair<int64_t, uint8_t>> out_; // answers in flight (due time, byte)
    uint8_t dataCode_ = 0;
    int dataLeft_ = 0;
    std::vector<uint8_t> dataBuf_;
    int moveAxis_ = -1;
    int moveDir_ = 0;
    int64_t moveStart_ = 0;
    int64_t startPos_ = 0;
    uint32_t target_ = 0;
    uint32_t stepsDone_ = 0;
    bool inReset_ = false;
    int64_t bootAt_ = -1;
};

} // namespace qx::ftdi
