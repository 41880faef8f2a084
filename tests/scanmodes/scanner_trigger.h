#pragma once
// The emulated scanner's trigger output driving the emulated echoscope, as the scanner gives
// it: one shot each time a move with the trigger on has gone another trigger distance of steps
// (none at its start), the move's whole count by its end; one shot of a chosen move lost on
// the way.
#include "qx_ftdi_echoscope.h"
#include "qx_ftdi_emu_scanner.h"
#include "trebo_arr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

// Call on_command with every command the scanner takes. Shot `drop` (-1: the last) of the move
// numbered `drop_move` (from 0) is lost on the way: `dropping` is set while it is made, for the
// echoscope's onFrame to clear it.
struct ScannerTrigger {
    int moves = 0;           // moves with the trigger on so far
    int shots = 0;           // shots of this move given so far
    int total = 0;           // shots of this move
    std::vector<int> totals; // shots of each move
    bool in = false;         // this move's shots are being given
    int drop_move = -1, drop = 0;
    bool dropping = false;
    void on_command(qx::ftdi::EmuScanner& sc, qx::ftdi::EmuEchoscope& echo)
    {
        if (!sc.triggerOn || sc.triggerDistance == 0) {
            in = false;
            return;
        }
        uint32_t steps = 0;
        if (sc.moving()) {
            if (!in) {
                in = true;
                shots = 0;
                total = int(sc.triggersOver(sc.stepCount));
                totals.push_back(total);
                ++moves;
            }
            steps = sc.runningSteps();
        } else if (in) {
            steps = sc.lastSteps; // ended: the rest of its shots
            in = false;
        } else {
            return;
        }
        const int due = std::min(total, int(sc.triggersOver(steps)));
        for (; shots < due; ++shots) {
            const int last = drop < 0 ? total - 1 : drop;
            dropping = moves - 1 == drop_move && shots == last;
            echo.trigger(1);
            dropping = false;
        }
    }
};

// Every shot carries its count (modulo 4096) in its samples.
inline uint16_t shot_count_sample(uint8_t, int, uint32_t shot) { return uint16_t(8192 + shot % 4096); }

// The scanner's trigger wired to the echoscope while it lives: the echoscope on the external
// trigger (as its frames say), each frame's samples carrying its shot count (shot_count_sample),
// and the shot the trigger drops lost on the way.
class TriggerWiring {
public:
    TriggerWiring(ScannerTrigger& trig, qx::ftdi::EmuScanner& sc, qx::ftdi::EmuEchoscope& echo) : sc_(sc), echo_(echo)
    {
        echo.info2 = 0x80;
        echo.sample = shot_count_sample;
        echo.onFrame = [&trig](uint32_t, std::vector<uint8_t>& wire) {
            if (trig.dropping)
                wire.clear();
        };
        sc.onCommand = [&trig, &sc, &echo](uint8_t) { trig.on_command(sc, echo); };
    }
    ~TriggerWiring()
    {
        sc_.onCommand = nullptr;
        echo_.onFrame = nullptr;
    }
    TriggerWiring(const TriggerWiring&) = delete;
    TriggerWiring& operator=(const TriggerWiring&) = delete;

private:
    qx::ftdi::EmuScanner& sc_;
    qx::ftdi::EmuEchoscope& echo_;
};

// The columns of each scan line's ring as the next line's ring is set up (before the echoscope
// settles what it holds back): (shot count, lost) by column, the count read from samples made
// by shot_count_sample. Rings that took fewer than two shots, or hold no open line, are left
// out.
class RingRecorder {
public:
    using Columns = std::vector<std::pair<int, int>>;
    explicit RingRecorder(TRorerurr& r) : r_(r), settle_(r.before_init)
    {
        r_.before_init = [this] {
            if (r_.scan_mode && r_.scan_firstallz >= 0 && r_.datarr.wpos >= 1) {
                Columns cols;
                for (int32_t p = 0; p <= r_.datarr.wpos && size_t(p) < r_.datarr.lines.size(); ++p) {
                    const auto& d = r_.datarr.lines[size_t(p)].data[1];
                    cols.emplace_back(d.empty() ? -1 : int(std::lround(std::fabs(d[0]) * 8192.0)),
                                      r_.datarr.errors[size_t(p)]);
                }
                lines.push_back(cols);
            }
            if (settle_)
                settle_();
        };
    }
    ~RingRecorder() { r_.before_init = settle_; }
    RingRecorder(const RingRecorder&) = delete;
    RingRecorder& operator=(const RingRecorder&) = delete;
    std::vector<Columns> lines;

private:
    TRorerurr& r_;
    std::function<void()> settle_;
};

// A line's columns hold shots first, first + 1, ... in order, except the columns in `lost`,
// which are counted lost.
inline void expect_columns_in_place(const RingRecorder::Columns& cols, int first, const std::vector<int>& lost)
{
    for (int p = 0; p < int(cols.size()); ++p) {
        if (std::find(lost.begin(), lost.end(), p) != lost.end()) {
            EXPECT_EQ(cols[size_t(p)].second, 1) << p;
        } else {
            EXPECT_EQ(cols[size_t(p)].first, first + p) << p;
            EXPECT_EQ(cols[size_t(p)].second, 0) << p;
        }
    }
}
