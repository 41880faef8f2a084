/*
 * Emulates the scanner's stepper controller on an emulated channel: it answers each written byte
 * and runs moves against the clock. onWrite first brings any running move up to date with advance,
 * then hands each byte to take, then flushes whatever is due. take either feeds an open data
 * sequence or records, answers and carries out a command; command handles the codes that send back
 * no raw bytes. Answers and raw read-outs wait in out_ with a due time, so they, like the boot
 * after a reset, only come out through later onTick calls. onRts sets the reset state in which
 * take drops every byte.
 */
#include "qx_ftdi_emu_scanner.h"
#include "qx_ftdi_scanner.h"

#include "qx_clock.h"

#include <algorithm>
#include <cmath>

namespace qx::ftdi {

namespace {
constexpr int kUndefined = 5; // the answer to a refused command: no state at all
} // namespace

EmuScanner::EmuScanner() = default;

void EmuScanner::attach(EmuChannel& ch)
{
    ch.model = this;
    ch.setCts(false); // ready: reads HIGH
}

int EmuScanner::state() const
{
    if (moveAxis_ >= 0)
        return xyz_wire::state_pc_move;
    return manual ? xyz_wire::state_manual : xyz_wire::state_poll;
}

uint8_t EmuScanner::answerFor(uint8_t b, int s) { return uint8_t((s << xyz_wire::state_shift) | checksum(b)); }

double EmuScanner::pauseMicros() const { return coarse * 50.0 + fine * 0.3255 + 6.0; }

uint8_t EmuScanner::switchByte() const
{
    uint8_t r = 0;
    for (int a = 0; a < 3; ++a) {
        if (axes[a].pos >= axes[a].maxPos)
            r |= uint8_t(1 << (2 * a));
        if (axes[a].pos <= axes[a].minPos)
            r |= uint8_t(1 << (2 * a + 1));
    }
    return r;
}

void EmuScanner::send(uint8_t b, int64_t due) { out_.emplace_back(due, b); }

void EmuScanner::sendRaw(uint8_t code, std::vector<uint8_t> bytes, int64_t due)
{
    if (onRaw)
        onRaw(code, bytes);
    for (uint8_t b : bytes)
        out_.emplace_back(due, b);
}

void EmuScanner::flush(EmuChannel& ch, int64_t now)
{
    // The whole queue is walked rather than stopping at the first entry not yet due, so an answer
    // held back by lateMicros lets later answers overtake it.
    for (auto it = out_.begin(); it != out_.end();) {
        if (it->first <= now) {
            ch.push({it->second});
            it = out_.erase(it);
        } else {
            ++it;
        }
    }
}

void EmuScanner::onWrite(EmuChannel& ch, const uint8_t* bytes, size_t n)
{
    // One timestamp serves the whole write, and the move is brought up to date first, so the
    // answered state and any step counts read out reflect moves that ended before these bytes.
    const int64_t now = qx::nowMicros();
    advance(now);
    for (size_t i = 0; i < n; ++i)
        take(ch, bytes[i], now);
    flush(ch, now);
}

void EmuScanner::take(EmuChannel&, uint8_t b, int64_t now)
{
    if (inReset_)
        return;
    if (dataLeft_ == 0 && onCommand)
        onCommand(b);
    // A silent byte is also not carried out, because it returns before it is recorded or executed;
    // -1 is never counted down, so every byte stays silent.
    if (silentBytes != 0) {
        if (silentBytes > 0)
            --silentBytes;
        return;
    }
    int64_t due = now + answerDelayMicros;
    if (lateAnswers > 0) {
        --lateAnswers;
        due += lateMicros;
    }
    // Losing an answer removes only the answer byte: the byte still takes effect, and the raw
    // bytes after a read code are still queued.
    bool lost = false;
    if (lostAnswers > 0) {
        --lostAnswers;
        lost = true;
    }
    auto answer = [&](int s) {
        if (lost)
            return;
        uint8_t a = answerFor(b, s);
        // badChecksums is counted down only by answers that actually go out; the state bits stay
        // and the checksum field becomes checksum(b)+1, masked to its width.
        if (badChecksums > 0) {
            --badChecksums;
            a = uint8_t((a & ~xyz_wire::checksum_mask) | ((checksum(b) + 1) & xyz_wire::checksum_mask));
        }
        send(a, due);
    };

    // While a data sequence is open, every byte is a data byte, even one equal to a command code;
    // after the last one, applyData stores the value.
    if (dataLeft_ > 0) {
        answer(xyz_wire::state_data);
        data.push_back(b);
        dataBuf_.push_back(b);
        if (--dataLeft_ == 0)
            applyData();
        return;
    }

    commands.push_back(b);
    // A refused code is logged in commands and answered with state 5, but it is not executed and
    // no raw bytes follow it.
    const bool refused = refuse.count(b) > 0;
    answer(refused ? kUndefined : state());
    if (refused)
        return;
    switch (b) {
    case xyz_wire::read_init: sendRaw(b, {initState}, due); break;
    case xyz_wire::read_switches: sendRaw(b, {switchByte()}, due); break;
    case xyz_wire::read_steps_running:
        // Step counts go out as 24 bits, low byte first: 70000 (0x011170) is sent as 0x70, 0x11,
        // 0x01. Otherwise only the answer byte goes out.
        if (moving())
            sendRaw(b, {uint8_t(stepsDone_), uint8_t(stepsDone_ >> 8), uint8_t(stepsDone_ >> 16)}, due);
        break;
    case xyz_wire::read_steps_last:
        if (!moving())
            sendRaw(b, {uint8_t(lastSteps), uint8_t(lastSteps >> 8), uint8_t(lastSteps >> 16)}, due);
        break;
    case xyz_wire::read_version: sendRaw(b, {version}, due); break;
    default: command(b, now); break;
    }
}

void EmuScanner::command(uint8_t b, int64_t now)
{
    switch (b) {
    case xyz_wire::start_x_plus:
    case xyz_wire::start_x_minus:
    case xyz_wire::start_y_plus:
    case xyz_wire::start_y_minus:
    case xyz_wire::start_z_plus:
    case xyz_wire::start_z_minus:
        // The offset from start_x_plus divided by axis_stride picks the axis; remainder 0 means
        // plus and any other remainder minus. The code is ignored during a move or manual motion.
        if (!moving() && !manual)
            startMove((b - xyz_wire::start_x_plus) / xyz_wire::axis_stride,
                      (b - xyz_wire::start_x_plus) % xyz_wire::axis_stride == 0 ? +1 : -1, now);
        break;
    case xyz_wire::set_speed: dataCode_ = b, dataLeft_ = 2, dataBuf_.clear(); break;
    case xyz_wire::set_steps:
    case xyz_wire::set_trigger_steps: dataCode_ = b, dataLeft_ = 3, dataBuf_.clear(); break;
    case xyz_wire::current_x_on:
    case xyz_wire::current_y_on:
    case xyz_wire::current_z_on: axes[(b - xyz_wire::current_x_on) / xyz_wire::axis_stride].enabled = true; break;
    case xyz_wire::current_x_off:
    case xyz_wire::current_y_off:
    case xyz_wire::current_z_off: axes[(b - xyz_wire::current_x_off) / xyz_wire::axis_stride].enabled = false; break;
    case xyz_wire::init: initState = xyz_wire::init_done; break;
    case xyz_wire::stop:
        if (moving())
            endMove();
        break;
    case xyz_wire::half_current: fullCurrent = false; break;
    case xyz_wire::full_current: fullCurrent = true; break;
    case xyz_wire::reduce_x_on:
    case xyz_wire::reduce_y_on:
    case xyz_wire::reduce_z_on: axes[(b - xyz_wire::reduce_x_on) / xyz_wire::axis_stride].reduced = true; break;
    case xyz_wire::reduce_x_off:
    case xyz_wire::reduce_y_off:
    case xyz_wire::reduce_z_off: axes[(b - xyz_wire::reduce_x_off) / xyz_wire::axis_stride].reduced = false; break;
    case xyz_wire::stepsize_x_micro:
    case xyz_wire::stepsize_x_full:
    case xyz_wire::stepsize_y_micro:
    case xyz_wire::stepsize_y_full:
    case xyz_wire::stepsize_z_micro:
    case xyz_wire::stepsize_z_full:
        if (!moving())
            axes[(b - xyz_wire::stepsize_x_micro) / xyz_wire::axis_stride].stepsize =
                (b - xyz_wire::stepsize_x_micro) % xyz_wire::axis_stride;
        break;
    case xyz_wire::trigger_on: triggerOn = true; break;
    case xyz_wire::trigger_off: triggerOn = false; break;
    default: break; // the status poll and unknown codes: the answer is all
    }
}

void EmuScanner::applyData()
{
    if (dataCode_ == xyz_wire::set_speed && dataBuf_.size() == 2) {
        coarse = dataBuf_[0];
        fine = dataBuf_[1];
    } else if (dataBuf_.size() == 3) {
        // Three bytes, low first: 0x10, 0x27, 0x00 give 10000. Any 3-byte code other than
        // set_steps sets triggerDistance.
        const uint32_t n = dataBuf_[0] | (uint32_t(dataBuf_[1]) << 8) | (uint32_t(dataBuf_[2]) << 16);
        if (dataCode_ == xyz_wire::set_steps)
            stepCount = n;
        else
            triggerDistance = n;
    }
    dataBuf_.clear();
}

void EmuScanner::startMove(int axis, int dir, int64_t now)
{
    if (stepCount == 0)
        return;
    moveAxis_ = axis;
    moveDir_ = dir;
    moveStart_ = now;
    startPos_ = axes[axis].pos;
    target_ = stepCount;
    stepsDone_ = 0;
}

// Runs the move up to now: one step per pause, ended by its count or an end switch.
void EmuScanner::advance(int64_t now)
{
    if (moveAxis_ < 0)
        return;
    Axis& a = axes[moveAxis_];
    const int64_t micro = a.stepsize == 1 ? 16 : 1;
    int64_t limit = shortBy >= target_ ? 0 : int64_t(target_ - shortBy);
    if (moveDir_ > 0) {
        // The count is rounded up so the last step reaches or passes the switch: from 0 with
        // maxPos 40 in full steps, (40+15)/16 = 3 steps end at 48.
        const int64_t room = startPos_ >= a.maxPos ? 0 : (a.maxPos - startPos_ + micro - 1) / micro;
        limit = std::min(limit, room);
    } else {
        const int64_t room = startPos_ <= a.minPos ? 0 : (startPos_ - a.minPos + micro - 1) / micro;
        limit = std::min(limit, room);
    }
    const double pause = pauseMicros();
    // Steps done follow from the elapsed time alone: 1000 microseconds at a 99.9425 pause give
    // floor(10.006) = 10 steps.
    int64_t done = pause > 0 ? int64_t(std::floor(double(now - moveStart_) / pause)) : limit;
    done = std::clamp<int64_t>(done, 0, limit);
    stepsDone_ = uint32_t(done);
    a.pos = startPos_ + moveDir_ * done * micro;
    if (done >= limit && !neverEnds)
        endMove();
}

void EmuScanner::endMove()
{
    lastSteps = stepsDone_;
    moveAxis_ = -1;
    moveDir_ = 0;
}

void EmuScanner::onTick(EmuChannel& ch, int64_t now)
{
    if (inReset_ && bootAt_ >= 0 && now >= bootAt_) {
        inReset_ = false;
        bootAt_ = -1;
        initState = xyz_wire::init_waiting;
        ++resets;
        ch.setCts(false);
    }
    advance(now);
    flush(ch, now);
}

void EmuScanner::onRts(EmuChannel& ch, bool set)
{
    // A running move ends with lastSteps 0, queued answers are discarded, currents and reductions
    // go off and any pending boot is cancelled; positions and the other settings stay.
    if (!set) {
        // Held in reset: motion stops, nothing is answered, the ready line drops.
        if (moving()) {
            stepsDone_ = 0;
            endMove();
        }
        inReset_ = true;
        bootAt_ = -1;
        dataLeft_ = 0;
        dataBuf_.clear();
        out_.clear();
        for (Axis& a : axes)
            a.enabled = a.reduced = false;
        ch.setCts(true);
    } else if (inReset_ && bootAt_ < 0 && !ctsStuck) {
        bootAt_ = qx::nowMicros() + bootMicros;
    }
}

} // namespace qx::ftdi
