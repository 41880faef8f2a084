/*
 * Emulates the echoscope on the two channels of an emulated adapter. Bytes the host writes on
 * channel B pass through onWrite and become one-byte commands or 33-byte parameter blocks, which
 * change state and params and are answered bit-reversed on B. Frames go out on channel A through
 * emitFrame, which applies the fault settings, builds or reuses a frame, and hands it to send,
 * where stream edits drop or repeat bytes. Shots come from onTick once per pulse repetition time
 * while streaming, from trigger() with the external trigger, or from shot commands in the
 * asynchronous state.
 */
#include "qx_ftdi_echoscope.h"
#include "qx_ftdi_trebo.h"

#include "qx_clock.h"

#include <algorithm>
#include <cmath>

namespace qx::ftdi {

namespace {

// A parameter block not completed within this time is dropped (the controller's own time-out).
constexpr int64_t kBlockTimeoutMicros = 50000;
// Shots the stream catches up at once after a long pause; older ones count as lost.
constexpr int64_t kMaxCatchUp = 20000;

// Builds a value in -1..1 and maps it onto 14 bits as (v + 1) * 8192: -1 gives 0, 0 gives 8192,
// and the clamp at 0.9998 caps the top at 16382.
uint16_t defaultSample(uint8_t code, int i, uint32_t shot)
{
    // Deterministic noise from index and shot.
    uint32_t h = uint32_t(i) * 2654435761u ^ (shot * 40503u + 0x9E37u);
    h ^= h >> 13;
    // h % 2001 spans 0..2000, so the noise spans -0.02..+0.02.
    const double noise = (double(h % 2001) - 1000.0) * 0.00002;
    double v = 0.0;
    if (code == 2) {
        // Transmit burst and two echoes of a 5 MHz probe at 50 MHz sampling.
        auto pulse = [&](double at, double amp) {
            const double d = (i - at) / 12.0;
            return amp * std::exp(-d * d) * std::sin(2.0 * M_PI * i / 10.0);
        };
        // Echoes centred on samples 20, 180 and 330, each a Gaussian envelope 12 samples wide on a
        // carrier with a period of 10 samples.
        v = pulse(20, 0.9) + pulse(180, 0.4) + pulse(330, 0.2) + noise;
    } else if (code == 3) {
        // Rises by 0.004 per sample from -0.9, reaching 0.9 at sample 450 and staying there.
        v = -0.9 + std::min(1.8, i * 0.004);
    } else {
        v = noise;
    }
    const long raw = std::lround((std::clamp(v, -1.0, 0.9998) + 1.0) * 8192.0);
    return uint16_t(std::clamp<long>(raw, 0, 16383));
}

} // namespace

// Example: 0x01 gives 0x80, and 0x03 gives 0xC0.
uint8_t bitReverse(uint8_t b)
{
    uint8_t r = 0;
    for (int i = 0; i < 8; ++i)
        if (b & (1u << i))
            r |= uint8_t(0x80u >> i);
    return r;
}

EmuEchoscope::EmuEchoscope() : sample(defaultSample) {}

std::pair<EmuChannel*, EmuChannel*> EmuEchoscope::install(EmuFtdi& emu, const std::string& idA, const std::string& idB)
{
    auto [a, b] = emu.addDualDevice("QX9T", "QX9 Trebo");
    a->description = "QX9 Trebo " + idA;
    b->description = "QX9 Trebo " + idB;
    attach(a, b);
    return {a, b};
}

void EmuEchoscope::attach(EmuChannel* a, EmuChannel* b)
{
    a_ = a;
    b_ = b;
    if (a_)
        a_->model = this;
    if (b_)
        b_->model = this;
}

double EmuEchoscope::prtMicros() const
{
    // Example: prtWord 250 gives 250 / 25 * 64 = 640, plus 50, so 690 µs.
    const double k = params.setrefresh ? 250.0 : 50.0;
    return params.prtWord / 25.0 * 64.0 + k;
}

bool EmuEchoscope::streaming() const
{
    // Timed shots need channel A in synchronous FIFO mode. While this is false, onTick drops its
    // schedule.
    return !hung && !frameSilent && state == State::sync && a_ && a_->bitMode == FT_BITMODE_SYNC_FIFO;
}

// ---- controller ------------------------------------------------------------------------------

void EmuEchoscope::answer(uint8_t cmd, uint8_t value)
{
    // A scripted answer replaces the normal one and goes out as given, without bit reversal.
    auto it = wireAnswer.find(cmd);
    if (it != wireAnswer.end()) {
        b_->push(it->second.data(), it->second.size());
        return;
    }
    const uint8_t w = bitReverse(value);
    b_->push(&w, 1);
}

void EmuEchoscope::onWrite(EmuChannel& ch, const uint8_t* data, size_t n)
{
    if (&ch != b_ || hung)
        return;
    const int64_t now = qx::nowMicros();
    // A block left unfinished for more than 50 ms is dropped before this write is parsed, so the
    // new bytes are read as fresh commands.
    if (!partial_.empty() && now - blockStart_ > kBlockTimeoutMicros)
        partial_.clear();
    size_t i = 0;
    while (i < n) {
        if (!partial_.empty()) {
            // Fills the block up to 33 bytes and parses the rest of the write afterwards, so one
            // write may finish a block and carry further commands.
            const size_t take = std::min(n - i, size_t(33) - partial_.size());
            partial_.insert(partial_.end(), data + i, data + i + take);
            i += take;
            if (partial_.size() == 33) {
                takeBlock(partial_.data());
                partial_.clear();
            }
            continue;
        }
        const uint8_t b = data[i];
        // 3 and 5 always open a block and are never taken as one-byte commands.
        if (b == 3 || b == 5) {
            blockStart_ = now;
            partial_.push_back(b);
            ++i;
            continue;
        }
        command(b);
        ++i;
    }
}

void EmuEchoscope::takeBlock(const uint8_t* blk)
{
    std::array<uint8_t, 33> a{};
    std::copy_n(blk, 33, a.begin());
    blocks.push_back(a);
    commands.push_back(blk[0]);
    Params& p = params;
    // Words arrive low byte first: bytes FA 00 give 250.
    p.prtWord = uint16_t(blk[1] | (blk[2] << 8));
    p.getanz = uint16_t(blk[3] | (blk[4] << 8));
    p.trigWord = uint16_t(blk[5] | (blk[6] << 8));
    p.samplerate = blk[7];
    p.channel = blk[8];
    p.adcset = blk[9];
    p.trans = blk[10];
    p.gain = blk[11];
    p.rt = blk[12];
    p.filter1 = blk[13];
    p.filter2 = blk[14];
    p.triggerset = blk[15];
    p.setrefresh = blk[16];
    p.nslots = blk[17];
    for (int j = 0; j < 4; ++j) {
        p.cha[size_t(j)] = blk[18 + j];
        p.rtc[size_t(j)] = blk[22 + j];
    }
    // Block 5 enters the stream, restarts at slot 0 and clears timed_, so the next tick schedules
    // the first shot one PRT ahead. Block 3 changes only params.
    if (blk[0] == 5) {
        state = State::sync;
        slot_ = 0;
        timed_ = false;
    }
    answer(blk[0], blk[0]);
}

void EmuEchoscope::command(uint8_t b)
{
    commands.push_back(b);
    switch (b) {
    case trebo_wire::status_query:
        answer(b, state == State::loop    ? trebo_wire::status_loop
                  : state == State::async ? trebo_wire::status_async
                                          : trebo_wire::status_sync);
        break;
    case 35: answer(b, adcVersion); break;
    case 38: answer(b, trVersion); break;
    case 36: answer(b, info1); break;
    case 39: answer(b, info2); break;
    case 40: answer(b, probe1); break;
    case 41: answer(b, probe2); break;
    case 42: answer(b, ssDigit); break;
    // While streaming, command 2 gets no answer and the state stays unchanged.
    case 2:
        if (state == State::sync)
            break; // not taken while streaming
        state = State::async;
        answer(b, b);
        break;
    case 4:
        if (state == State::async)
            state = State::loop;
        answer(b, b);
        break;
    case 6:
        if (state == State::sync)
            state = State::loop;
        answer(b, b);
        break;
    // Shot commands are ignored unless the state is asynchronous.
    case 11:
    case 12:
    case 13:
    case 14:
        if (state != State::async)
            break;
        answer(b, b);
        // 11..14 give channel codes 1..4. Command 15 sends the slots cha[0] and cha[1] in turn.
        emitFrame(uint8_t(b - 10), true);
        break;
    case 15:
        if (state != State::async)
            break;
        answer(b, b);
        emitFrame(params.cha[0], true);
        emitFrame(params.cha[1], true);
        break;
    default:
        // Any other byte is answered only when a scripted answer exists for it.
        if (wireAnswer.count(b))
            answer(b, 0);
        break;
    }
}

// ---- frame source ----------------------------------------------------------------------------

void EmuEchoscope::writeHeader(std::vector<uint8_t>& f, uint8_t code) const
{
    namespace w = trebo_wire;
    // Writes the low byte at at[0] and the high byte at at[1].
    const auto word = [&f](const int(&at)[2], unsigned v) {
        f[size_t(at[0])] = uint8_t(v);
        f[size_t(at[1])] = uint8_t(v >> 8);
    };
    w::put_count(f.data(), w::shot_count(shotCounter));
    word(w::lost_at, lostShots);
    f[w::info1_at] = info1;
    word(w::adc1_at, adc1);
    word(w::adc2_at, adc2);
    f[w::probe1_at] = probe1;
    f[w::probe2_at] = probe2;
    f[w::voltage_at] = ssDigit;
    // Only info2's trigger bit survives; the channel bits come from the frame's code.
    f[w::info2_at] = uint8_t((info2 & w::trigger_bit) | (code & w::code_bits));
    w::put_mark(f.data());
}

std::vector<uint8_t> EmuEchoscope::makeFrame(uint8_t code, bool async)
{
    const int len = frameBytes(async);
    // The frame is never shorter than the header, so writeHeader stays inside it even with a small
    // getanz.
    std::vector<uint8_t> f(size_t(std::max(len, trebo_wire::samples_at)), 0);
    writeHeader(f, code);
    // Samples fill from the header to byte 4 * getanz, leaving the 4 or 5 trailing bytes zero.
    const int words = (4 * params.getanz - trebo_wire::samples_at) / 2;
    for (int i = 0; i < words; ++i) {
        const uint16_t raw = uint16_t(sample(code, i, shotCounter) & 0x3FFF);
        uint8_t hi = uint8_t(raw >> 8);
        // Sets the top two bits of the high byte; after reversal they sit in bits 0-1 on the wire.
        if (dirtyHighBits && (i & 1))
            hi |= 0xC0; // bits the host masks off
        f[size_t(trebo_wire::samples_at + 2 * i)] = bitReverse(uint8_t(raw & 0xFF));
        f[size_t(trebo_wire::samples_at + 1 + 2 * i)] = bitReverse(hi);
    }
    return f;
}

void EmuEchoscope::emitFrame(uint8_t code, bool async)
{
    if (!a_ || frameSilent)
        return;
    const int len = frameBytes(async);
    // Pending stray bytes count toward the capacity. A dropped shot still advances shotCounter and
    // lostShots, so the host sees the gap.
    if (a_->rx.size() + size_t(len) + size_t(std::max(strayBytes, 0)) > rxCapacity) {
        ++shotCounter;
        ++lostShots;
        ++shotsDropped;
        return;
    }
    if (strayBytes > 0) {
        // Stray bytes go out once, through send, so they count in streamBytes and stream edits
        // apply to them.
        std::vector<uint8_t> stray(static_cast<size_t>(strayBytes), 0);
        for (int i = 0; i < strayBytes; ++i)
            stray[size_t(i)] = uint8_t(0x55 + i);
        send(stray.data(), stray.size());
        strayBytes = 0;
    }
    uint8_t reported = code;
    if (wrongChannel > 0) {
        --wrongChannel;
        // code % 4 + 1 maps 1→2, 2→3, 3→4 and 4→1, so codes 1..4 always report a different code.
        reported = uint8_t(code % 4 + 1);
    }
    if (replayFrames) {
        // Cached per reported code and mode, and rebuilt when its size no longer matches (getanz
        // changed); per shot only the header is rewritten.
        std::vector<uint8_t>& f = replay_[reported & 7][async ? 1 : 0];
        if (f.size() != size_t(std::max(len, trebo_wire::samples_at)))
            f = makeFrame(reported, async);
        writeHeader(f, reported);
        frame_.assign(f.begin(), f.end()); // (its capacity stays: no allocation per shot)
    } else {
        frame_ = makeFrame(reported, async);
    }
    ++shotsSent;
    if (logFrames) {
        // Logged whole, before any cut. frameStart is the stream position after any stray bytes.
        sentFrames[trebo_wire::shot_count(shotCounter)] = frame_;
        frameStart[trebo_wire::shot_count(shotCounter)] = streamBytes;
    }
    size_t n = frame_.size();
    if (shortFrames > 0) {
        --shortFrames;
        // A negative shortLength sends nothing of the frame.
        n = std::min(n, size_t(std::max(shortLength, 0)));
    }
    if (onFrame) {
        std::vector<uint8_t> wire(frame_.begin(), frame_.begin() + std::ptrdiff_t(n));
        onFrame(trebo_wire::shot_count(shotCounter), wire);
        send(wire.data(), wire.size());
    } else {
        send(frame_.data(), n);
    }
    // Advances only after sending, so the header, the log and onFrame all see the same count.
    ++shotCounter;
}

void EmuEchoscope::send(const uint8_t* data, size_t n)
{
    // Without edits, bytes go straight through and recent_ is not kept.
    if (streamEdits.empty()) {
        a_->push(data, n);
        streamBytes += n;
        return;
    }
    constexpr size_t kRecent = size_t(1) << 17; // longer than any repeat
    std::vector<uint8_t> out;
    out.reserve(n);
    for (size_t i = 0; i < n; ++i, ++streamBytes) {
        recent_.push_back(data[i]);
        bool dropped = false;
        for (const StreamEdit& e : streamEdits)
            dropped = dropped || (!e.repeat && streamBytes >= e.at && streamBytes < e.at + e.len);
        if (!dropped)
            out.push_back(data[i]);
        for (const StreamEdit& e : streamEdits) {
            // After the last byte of a repeat range, the last len source bytes go out again. For
            // example, at 100 with len 4, bytes 100..103 follow byte 103. recent_ also holds
            // dropped bytes.
            if (e.repeat && e.len > 0 && streamBytes == e.at + e.len - 1 && e.len <= recent_.size())
                out.insert(out.end(), recent_.end() - std::ptrdiff_t(e.len), recent_.end());
        }
    }
    // Trims to kRecent only once recent_ has grown past twice that, so the erase is rare.
    if (recent_.size() > 2 * kRecent)
        recent_.erase(recent_.begin(), recent_.end() - std::ptrdiff_t(kRecent));
    a_->push(out.data(), out.size());
}

void EmuEchoscope::shot(uint8_t slotIndex, bool async)
{
    // nslots is clamped to 1..4, and the slot index wraps within it.
    const int nsl = std::clamp<int>(params.nslots, 1, 4);
    emitFrame(params.cha[size_t(slotIndex % nsl)], async);
}

void EmuEchoscope::trigger(int n)
{
    if (hung || state != State::sync || !a_ || a_->bitMode != FT_BITMODE_SYNC_FIFO)
        return;
    const int nsl = std::clamp<int>(params.nslots, 1, 4);
    for (int i = 0; i < n; ++i) {
        shot(uint8_t(slot_), false);
        slot_ = (slot_ + 1) % nsl;
    }
}

void EmuEchoscope::onTick(EmuChannel&, int64_t now)
{
    // Timed shots run only with triggerset 0; leaving that state forgets the schedule.
    if (!streaming() || params.triggerset != 0) {
        timed_ = false;
        return;
    }
    const double prt = std::max(1.0, prtMicros());
    // The first tick after a (re)start only schedules a shot one PRT ahead.
    if (!timed_) {
        nextShot_ = now + int64_t(prt);
        timed_ = true;
        return;
    }
    if (now < nextShot_)
        return;
    const int nsl = std::clamp<int>(params.nslots, 1, 4);
    // Counts the shots whose times have passed. With prt 690, nextShot_ 1000 and now 2500: 1500 /
    // 690 = 2, plus 1, gives 3 shots (at 1000, 1690 and 2380).
    int64_t due = int64_t(double(now - nextShot_) / prt) + 1;
    if (due > kMaxCatchUp) {
        // A long pause: the shots in between were fired but never delivered.
        const int64_t skip = (due - kMaxCatchUp) / nsl * nsl;
        shotCounter += uint32_t(skip);
        lostShots = uint16_t(lostShots + skip);
        shotsDropped += uint64_t(skip);
        due -= skip;
    }
    for (int64_t i = 0; i < due; ++i) {
        shot(uint8_t(slot_), false);
        slot_ = (slot_ + 1) % nsl;
    }
    // Moves on by whole periods: 1000 + 3 * 690 = 3070 in the example above.
    nextShot_ += int64_t(double(due) * prt + 0.5);
    // Keeps the next shot strictly in the future.
    if (nextShot_ <= now)
        nextShot_ = now + 1;
}

void EmuEchoscope::onBitMode(EmuChannel& ch, UCHAR, UCHAR mode)
{
    if (&ch == a_ && mode == FT_BITMODE_SYNC_FIFO) {
        // The stream reaches the host from now on.
        nextShot_ = qx::nowMicros() + int64_t(std::max(1.0, prtMicros()));
        timed_ = true;
    }
}

void EmuEchoscope::onReset(EmuChannel&, const std::string& call)
{
    // Only FT_CyclePort recovers a hung controller, and only with recoverOnCycle set; it returns
    // to the idle loop and discards any partial block.
    if (call == "FT_CyclePort" && hung && recoverOnCycle) {
        hung = false;
        state = State::loop;
        partial_.clear();
    }
}

} // namespace qx::ftdi
