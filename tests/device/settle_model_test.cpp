// Settlement of the echoscope's frames against a model of what the device sent: scripts of runs
// and scan lines, each frame with or without a fault on its way (lost, cut at any byte, junk
// behind it, sent twice, late across a ring set-up, longer than asked, bytes lost inside, shots
// skipped at any counter value), played on the emulated echoscope with a fake clock. Every shot
// the model says is stored is stored at its own place with the device's samples, every other
// shot of the line is counted lost in that line, and a line whose place nothing fixes is said to
// be uncertain. The listed rows are cases found wrong before; the generated ones run a fixed seed
// and count here, and any seed and count with QX_SETTLE_SEED / QX_SETTLE_COUNT
// (scripts/settle.sh).
#include "settle_model.h"
#include "trebo_fixture.h"

#include <QtGlobal>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <map>
#include <sstream>

using qx::ftdi::bitReverse;
using namespace settle;

namespace {

// Messages of the device layer while it exists.
struct DeviceLog {
    static inline std::vector<std::string>* seen = nullptr;
    std::vector<std::string> lines;
    QtMessageHandler before;
    DeviceLog() : before(qInstallMessageHandler(&DeviceLog::take)) { seen = &lines; }
    ~DeviceLog()
    {
        qInstallMessageHandler(before);
        seen = nullptr;
    }
    static void take(QtMsgType, const QMessageLogContext& c, const QString& text)
    {
        if (seen && c.category && std::string(c.category) == "qx.device") {
            seen->push_back(text.toStdString());
            if (std::getenv("QX_SETTLE_LOG"))
                std::fprintf(stderr, "    log: %s\n", text.toStdString().c_str());
        }
    }
    size_t count(const std::string& part) const
    {
        return size_t(std::count_if(lines.begin(), lines.end(),
                                    [&](const std::string& l) { return l.find(part) != std::string::npos; }));
    }
};

bool same_samples(const std::vector<uint8_t>& f, const Arrsingle& data, int danz)
{
    for (int i = 0; i < danz; ++i) {
        const size_t at = size_t(qx::ftdi::trebo_wire::samples_at + 2 * i);
        const int raw = bitReverse(f[at]) + (bitReverse(f[at + 1]) & 0x3F) * 256;
        if (data[size_t(i)] != float(raw) / 8192.0f - 1.0f)
            return false;
    }
    return true;
}

} // namespace

struct SettleModel : TreboTest {
    static constexpr int kDanz = 100; // 268-byte frames
    int L = 0;
    std::vector<std::vector<uint8_t>> late; // frames held back until the next ring set-up
    std::string faults;                     // what disagreed with the model

    template <typename... A> void fail(const A&... what)
    {
        std::ostringstream o;
        o << "  ";
        (o << ... << what);
        faults += o.str() + "\n";
    }

    // Plays the script and compares every line with the model; "" when they agree.
    std::string play(const Script& s)
    {
        faults.clear();
        late.clear();
        setup(kDanz, s.nslot, 1, 1, 400);
        L = frameBytes(false);
        scope.sentFrames.clear();
        scope.frameStart.clear();
        scope.logFrames = true;
        scope.shotCounter = s.start;
        DeviceLog log;
        if (!t->start_adc(1))
            return "no start";
        TRorerurr& r = *t->Tarr;
        r.scan_mode = s.scan;
        r.scan_fak = 1.0f;
        const std::vector<Expect> want = model(s);
        const std::vector<Sent> sent = lay_out(s);
        // The faults of the frames in the order the device sends them.
        std::deque<Sent> queue(sent.begin(), sent.end());
        scope.onFrame = [&](uint32_t, std::vector<uint8_t>& w) {
            if (queue.empty())
                return;
            const Frame f = queue.front().f;
            queue.pop_front();
            switch (f.hit) {
            case Hit::none: break;
            case Hit::lost: w.clear(); break;
            case Hit::cut: w.resize(size_t(std::min<int>(f.arg, int(w.size())))); break;
            case Hit::dup: {
                const std::vector<uint8_t> once = w;
                w.insert(w.end(), once.begin(), once.end());
                break;
            }
            case Hit::late:
                late.push_back(w);
                w.clear();
                break;
            case Hit::longer:
                // More samples (value 0) before the trailing bytes.
                for (int i = 0; i < f.arg / 2; ++i) {
                    w.insert(w.end() - 4, {uint8_t(0x00), uint8_t(0x04)});
                }
                break;
            case Hit::inner: w.erase(w.begin() + 100, w.begin() + 164); break;
            }
            w.insert(w.end(), size_t(f.after), uint8_t(0x5A));
        };
        // Shots of a scan line by its path (the gap behind it not counted).
        const auto own_shots = [&](int l) {
            int own = 0;
            for (const Sent& x : sent)
                if (x.line == l && !x.gap)
                    own = std::max(own, x.pos + 1);
            return own;
        };
        const auto drain = [&] {
            int guard = 0;
            do
                t->hole_Data(true);
            while (t->rb2 > 0 && ++guard < 100);
        };
        const auto send_frames = [&](int line) {
            const Line& ln = s.lines[size_t(line)];
            for (const Frame& f : ln.frames) {
                if (s.nslot == 1) {
                    scope.shotCounter += f.skip;
                } else {
                    // (Shots skipped keep the slots' turn: sent and lost on the way.)
                    auto keep = scope.onFrame;
                    scope.onFrame = [](uint32_t, std::vector<uint8_t>& w) { w.clear(); };
                    scope.trigger(int(f.skip));
                    scope.onFrame = keep;
                }
                scope.trigger(1);
                if (f.fetch)
                    t->hole_Data(true);
            }
        };
        if (!s.scan) {
            send_frames(0);
            drain();
            for (int i = 0; i < 5; ++i) {
                clk.advance(50'000);
                t->hole_Data(true);
            }
            t->stop_adc();
            check_run(want[0]);
            return faults;
        }
        // Scan lines as the scans run them: the ring set up, the line's shots with fetches while
        // the scanner moves, a fetch at the end of the move, the line filled to its known length;
        // then the queue emptied before the next set-up.
        const auto& da = r.datarr;
        int current = -1;
        size_t logged = 0;
        std::vector<uint8_t> lateNow;
        const auto settle = r.before_init;
        r.before_init = [&] {
            settle();
            if (current < 0)
                return;
            check_line(current, want[size_t(current)], log, logged);
            logged = log.lines.size();
        };
        for (int l = 0; l < int(s.lines.size()); ++l) {
            drain();
            r.lines_abut = s.lines[size_t(l)].quiet;
            r.line_shots = own_shots(l);
            (void)r.init_arr1(&paraset);
            current = l;
            for (const auto& w : std::exchange(late, {}))
                a->push(w.data(), w.size());
            send_frames(l);
            t->hole_Data(true);
            // The scan fills its line to the number of triggers its path gives.
            const int own = own_shots(l);
            int32_t lastPos = -2;
            while (r.scan_firstallz >= 0 && da.wpos + 1 < own && da.wpos != lastPos) {
                lastPos = da.wpos;
                paraset.rzeile.headrow.allz = float((uint32_t(r.scan_firstallz) + uint32_t(own - 1)) % kWrap);
                r.add_zeile(&paraset);
                if (da.wpos >= 0 && size_t(da.wpos) < da.errors.size())
                    r.datarr.errors[size_t(da.wpos)] = 1;
            }
            // The gap behind it (the trigger on while the scanner returns).
            if (l + 1 < int(s.lines.size()) && !s.lines[size_t(l) + 1].quiet)
                scope.trigger(s.lines[size_t(l) + 1].gap);
        }
        drain();
        (void)r.init_arr1(&paraset);
        current = -1;
        // Frames held back past the last line's end enter no line.
        for (const auto& w : std::exchange(late, {}))
            a->push(w.data(), w.size());
        drain();
        if (da.wpos != 0 || da.run_f != 0)
            fail("a late frame entered the ring after the last line");
        r.before_init = settle;
        t->stop_adc();
        return faults;
    }

    void check_line(int l, const Expect& e, const DeviceLog& log, size_t from)
    {
        const TRorerurr& r = *t->Tarr;
        const auto& da = r.datarr;
        const std::string at = "line " + std::to_string(l);
        bool warned = false;
        for (size_t i = from; i < log.lines.size(); ++i)
            warned = warned || log.lines[i].find("place is uncertain") != std::string::npos;
        if (e.uncertain) {
            if (!warned)
                fail(at, ": its place is uncertain, and the user was not told");
            return;
        }
        if (warned)
            fail(at, ": said uncertain although its first shot is known");
        if (uint32_t(r.scan_firstallz) != e.first)
            fail(at, ": first shot ", r.scan_firstallz, ", sent ", e.first);
        if (da.wpos + 1 != e.places)
            fail(at, ": ", da.wpos + 1, " positions, sent ", e.places);
        for (int p = 0; p <= da.wpos && p < int(da.errors.size()); ++p) {
            const bool stored = da.errors[size_t(p)] == 0;
            const bool want = e.stored.count(p) > 0;
            if (stored != want) {
                fail(at, ": position ", p, stored ? " stored" : " counted lost", ", its frame ",
                     want ? "came whole" : "did not");
                continue;
            }
            const uint32_t shot = (e.first + uint32_t(p)) % kWrap;
            if (stored && (!scope.sentFrames.count(shot) ||
                           !same_samples(scope.sentFrames[shot], da.lines[size_t(p)].data[1], kDanz)))
                fail(at, ": position ", p, " holds another shot's samples");
        }
    }

    void check_run(const Expect& e)
    {
        const auto& da = t->Tarr->datarr;
        std::set<int> got;
        const int nslot = paraset.syncpara.sc_anz;
        for (int i = 1; i <= da.wpos; ++i) {
            const r_zeile& line = da.lines[size_t(i)];
            const uint32_t allz = uint32_t(line.headrow.allz);
            got.insert(int(allz));
            for (int j = 1; j <= nslot; ++j) {
                const uint32_t shot = (allz - uint32_t(nslot - j)) % kWrap;
                if (!scope.sentFrames.count(shot) || !same_samples(scope.sentFrames[shot], line.data[j], kDanz))
                    fail("line of shot ", allz, " holds samples not sent for it");
            }
        }
        if (got != e.stored) {
            std::ostringstream g, w;
            for (int x : got)
                g << " " << x;
            for (int x : e.stored)
                w << " " << x;
            fail("stored", g.str(), "; sent whole", w.str());
        }
        if (da.run_f != e.lost)
            fail("counted lost ", da.run_f, ", model ", e.lost);
    }

    void expect_agrees(const Script& s, const std::string& name = "")
    {
        const std::string f = play(s);
        EXPECT_EQ(f, "") << name << "\n" << text(s);
    }
};

namespace {

Frame F(Hit h = Hit::none, int arg = 0, uint32_t skip = 0, int after = 0) { return Frame{skip, h, arg, false, after}; }

Script run(uint32_t start, int nslot, std::vector<Frame> frames)
{
    Script s;
    s.start = start;
    s.nslot = nslot;
    s.lines.push_back(Line{std::move(frames), true, 0});
    return s;
}

Script scan(uint32_t start, std::vector<Line> lines)
{
    Script s;
    s.start = start;
    s.scan = true;
    s.lines = std::move(lines);
    return s;
}

std::vector<Frame> clean(int n) { return std::vector<Frame>(size_t(n)); }

std::vector<Frame> with(std::vector<Frame> v, int i, Frame f)
{
    v[size_t(i < 0 ? int(v.size()) + i : i)] = f;
    return v;
}

} // namespace

// A run's end: shots skipped before the last frame at counter values whose bits one flip would
// turn into that count, and skips longer than any window of counts.
TEST_F(SettleModel, ARunsLastFrameAfterSkippedShotsIsStored)
{
    for (const uint32_t start : {0x000000u, 0x000001u, 0x00007Fu, 0xFFFFF8u, 0x7FFFF0u})
        for (const uint32_t k : {1u, 2u, 3u, 4u, 7u, 100u, 4095u, 4096u, 4097u, 70000u})
            expect_agrees(run(start, 1, with(clean(10), -1, F(Hit::none, 0, k))),
                          "skip " + std::to_string(k) + " at " + std::to_string(start));
}

// The last frame of a run cut at every byte (inside its header too), with junk behind it, longer
// than asked, or one cycle's frame lost with two slots.
TEST_F(SettleModel, ARunsDamagedLastFrameIsCountedLostAndTheFrameBeforeStays)
{
    for (int cut = 1; cut < 268; cut += 7)
        expect_agrees(run(0, 1, with(clean(8), -1, F(Hit::cut, cut))), "cut " + std::to_string(cut));
    for (const int cut : {30, 100, 134, 200, 267})
        for (const int junk : {20, 200})
            expect_agrees(run(0, 1, with(clean(8), -1, F(Hit::cut, cut, 0, junk))),
                          "cut " + std::to_string(cut) + ", junk " + std::to_string(junk));
    // Junk behind the frame before too, near the wrap: the bytes kept of the junk are read as
    // no header, whose zeros would count as shots just after the wrap.
    for (const uint32_t start : {0xFFFFF7u, 0xFFFFFEu})
        for (const int cut : {20, 56})
            for (const int junk : {20, 200})
                expect_agrees(run(start, 1, {F(Hit::none, 0, 0, 20), F(Hit::cut, cut, 0, junk)}),
                              "junk after the first, the last cut to " + std::to_string(cut) + ", junk " +
                                  std::to_string(junk));
    expect_agrees(run(0, 1, with(clean(10), -1, F(Hit::longer, 400))), "longer last");
    expect_agrees(run(0, 1, with(clean(10), -1, F(Hit::none, 0, 0, 20))), "junk after last");
    expect_agrees(run(0, 1, with(clean(10), -1, F(Hit::dup))), "last sent twice");
    expect_agrees(run(0, 2, with(clean(8), -1, F(Hit::lost))), "two slots, slot 2 of the last cycle lost");
    expect_agrees(run(0, 2, with(clean(8), -2, F(Hit::lost))), "two slots, slot 1 of the last cycle lost");
    expect_agrees(run(0, 2, with(clean(8), -1, F(Hit::cut, 100))), "two slots, last frame cut");
}

// A frame cut inside its header after its count, the stream pausing behind it (fetched at once,
// or a scan line's last before the shots between the lines): its bytes are the next header's
// start, so the whole frame before it is stored and its own shot counted lost.
TEST_F(SettleModel, AFrameCutInsideItsHeaderBeforeAPauseConfirmsTheFrameBefore)
{
    for (const int cut : {9, 30, 56}) {
        Frame f = F(Hit::cut, cut);
        f.fetch = true;
        expect_agrees(run(0xFFFFF9, 1, with(clean(4), 2, f)), "run, cut to " + std::to_string(cut) + ", fetched");
        for (const int gap : {1, 3})
            expect_agrees(scan(0x7FFFFD, {Line{with(clean(4), -1, F(Hit::cut, cut))}, Line{clean(3), false, gap}}),
                          "scan line's last cut to " + std::to_string(cut) + ", " + std::to_string(gap) +
                              " shots between");
    }
}

// Two slots, a slot-2 frame lost inside the run: that cycle counts lost once, and the next
// cycle's slot-1 frame, which arrives where slot 2 was awaited, begins a cycle that is stored.
TEST_F(SettleModel, TwoSlotsACycleAfterALostSlot2FrameIsStored)
{
    for (const uint32_t start : {0x000000u, 0x0000FEu, 0xFFFFFAu})
        for (const int at : {1, 3, 5}) // slot 2 of the first, second, third cycle
            expect_agrees(run(start, 2, with(clean(10), at, F(Hit::lost))),
                          "frame " + std::to_string(at) + " lost at " + std::to_string(start));
    expect_agrees(run(0, 2, with(with(clean(10), 3, F(Hit::lost)), 5, F(Hit::lost))), "two cycles in a row");
}

// A run's first frame damaged (its header whole): its shot is counted lost, whether whole
// frames follow it or not.
TEST_F(SettleModel, ARunsDamagedFirstFrameIsCountedLost)
{
    const std::vector<std::pair<std::string, Frame>> firsts = {{"64 bytes lost", F(Hit::inner)},
                                                               {"cut to 100", F(Hit::cut, 100)},
                                                               {"longer", F(Hit::longer, 240)},
                                                               {"cut to 226, junk behind", F(Hit::cut, 226, 0, 20)}};
    for (const uint32_t start : {0x000074u, 0xFFFFFDu})
        for (const auto& [name, f] : firsts) {
            expect_agrees(run(start, 1, with(clean(5), 0, f)), "first " + name);
            expect_agrees(run(start, 1, {f}), "the only frame " + name);
            expect_agrees(run(start, 1, {f, F(Hit::cut, 63)}), name + ", then the last cut to its header");
        }
    // Cut inside its mark, the next frame's first bytes completing it (the next count's low
    // byte 0): its header came whole after all.
    for (const auto& [start, cut] :
         std::vector<std::pair<uint32_t, int>>{{0xFFFFFFu, 62}, {0xFFFFFFu, 61}, {0x0000FFu, 60}, {0x000000u, 60}})
        expect_agrees(run(start, 1, {F(Hit::cut, cut), F(), F(), F(Hit::inner)}),
                      "first cut to " + std::to_string(cut) + " inside its mark");
    // A frame cut inside its header after a damaged one that a fetch settled is counted.
    for (const uint32_t start : {0x00007Eu, 0xFFFFFCu}) {
        std::vector<Frame> w = {F(Hit::cut, 238), F(Hit::cut, 35)};
        w[0].fetch = w[1].fetch = true;
        expect_agrees(run(start, 1, w), "cut, fetched, then cut inside its header");
    }
    // A run of only two damaged frames (the first with junk that makes up its length, fetched at
    // once): both count lost.
    Frame junked = F(Hit::cut, 68, 0, 201);
    junked.fetch = true;
    for (const uint32_t start : {0x000079u, 0xFFFFFFu})
        for (const Frame& a : {junked, F(Hit::inner), F(Hit::cut, 100)})
            for (const Frame& b : {F(Hit::longer, 368), F(Hit::inner), F(Hit::cut, 100)})
                expect_agrees(run(start, 1, {a, b}), "two damaged frames");
}

// The seam of two scan lines with the trigger off between them: line 2's first frame lost,
// its header lost, bytes lost in its samples, cut short; line 1's last frame sent twice or held
// back until line 2's ring is set up.
TEST_F(SettleModel, AScanLineStartsAtTheShotAfterTheLineBefore)
{
    const std::vector<std::pair<std::string, Frame>> firsts = {
        {"lost", F(Hit::lost)},           {"header lost", F(Hit::cut, 40)}, {"64 bytes lost", F(Hit::inner)},
        {"cut to 100", F(Hit::cut, 100)}, {"late", F(Hit::late)},           {"two skipped", F(Hit::none, 0, 2)},
    };
    for (const auto& [name, f] : firsts)
        expect_agrees(scan(0x123, {Line{clean(6)}, Line{with(clean(6), 0, f)}, Line{clean(3)}}),
                      "line 2's first " + name);
    expect_agrees(scan(0x123, {Line{with(clean(6), -1, F(Hit::dup))}, Line{clean(6)}}), "line 1's last twice");
    expect_agrees(scan(0x123, {Line{with(clean(6), -1, F(Hit::late))}, Line{clean(6)}}), "line 1's last late");
    expect_agrees(scan(0xFFFFFD, {Line{with(clean(6), -1, F(Hit::late))}, Line{with(clean(6), 0, F(Hit::lost))}}),
                  "across the wrap");
    // A late frame ahead of a damaged first frame: the frames after it are found where they begin.
    for (const Frame& f : {F(Hit::longer, 340), F(Hit::none, 0, 0, 20), F(Hit::inner)})
        expect_agrees(
            scan(0xFFFFFD, {Line{clean(1)}, Line{with(clean(3), 0, F(Hit::late))}, Line{with(clean(3), 0, f)}}),
            "line 2's first late, line 3's first damaged");
}

// Scan lines with the trigger on between them: a line whose first frame came damaged, its header
// whole, is placed by that header, not said uncertain and not one step off.
TEST_F(SettleModel, AScanLineAfterShotsBetweenLinesIsPlacedByItsFirstHeader)
{
    const std::vector<std::pair<std::string, Frame>> firsts = {{"64 bytes lost", F(Hit::inner)},
                                                               {"cut to 100", F(Hit::cut, 100)},
                                                               {"cut to 63", F(Hit::cut, 63)},
                                                               {"longer", F(Hit::longer, 320)},
                                                               {"whole", F()}};
    for (const uint32_t start : {0x000120u, 0xFFFFFBu})
        for (const int gap : {1, 3})
            for (const auto& [name, f] : firsts)
                expect_agrees(scan(start, {Line{clean(4)}, Line{with(clean(5), 0, f), false, gap}, Line{clean(2)}}),
                              "line 2's first " + name + ", " + std::to_string(gap) + " shots between");
    // Cut inside its header after its count, fetched at once or no byte of the line's other
    // frames coming: the stream pauses behind it, and its count places the line.
    Frame fetched = F(Hit::cut, 40);
    fetched.fetch = true;
    for (const int gap : {1, 2}) {
        expect_agrees(scan(0xFFF4, {Line{clean(1)}, Line{with(clean(3), 0, fetched), false, gap}, Line{clean(2)}}),
                      "line 2's first cut to 40, fetched at once");
        expect_agrees(scan(0xFFF4, {Line{clean(1)}, Line{{F(Hit::cut, 14), F(Hit::lost)}, false, gap}, Line{clean(2)}}),
                      "line 2's first cut to 14, its second lost");
        // (Or all bytes until the pause less than a header: junk, or a second frame cut short.)
        expect_agrees(scan(0xFFF4, {Line{clean(1)}, Line{{F(Hit::cut, 19, 0, 20)}, false, gap}, Line{clean(2)}}),
                      "line 2's only frame cut to 19, junk behind");
        expect_agrees(scan(0xFFF4, {Line{clean(1)}, Line{{F(Hit::cut, 11), F(Hit::cut, 14)}, false, gap}}),
                      "line 2's frames cut to 11 and 14");
    }
    // The line before's last frame late: it arrives ahead of the line's first and enters neither.
    for (const int gap : {1, 3})
        expect_agrees(
            scan(0xFFFFFB, {Line{with(clean(4), -1, F(Hit::late))}, Line{clean(5), false, gap}, Line{clean(2)}}),
            "line 1's last late, " + std::to_string(gap) + " shots between");
}

// A scan line whose place nothing fixed (the trigger on before it, its first frame late or
// without its header, or no frame of it came) is said uncertain, and ends no earlier than its
// known length after the line before: the next line, the trigger off between them, begins there
// and not one step off.
TEST_F(SettleModel, AScanLineAfterAnUncertainOneBeginsAfterItsLength)
{
    const std::vector<std::pair<std::string, Frame>> firsts = {
        {"late", F(Hit::late)},
        {"header cut", F(Hit::cut, 14)},
        {"header cut, junk behind", F(Hit::cut, 14, 0, 200)},
        {"cut in its mark, junk behind", F(Hit::cut, 60, 0, 200)}};
    std::vector<std::pair<std::string, std::vector<Frame>>> seconds;
    for (const auto& [name, f] : firsts) {
        seconds.push_back({"only frame " + name, {f}});
        seconds.push_back({"first " + name, with(clean(4), 0, f)});
        seconds.push_back({"first " + name + ", last lost", with(with(clean(4), 0, f), -1, F(Hit::lost))});
    }
    const std::vector<std::pair<std::string, Frame>> thirds = {
        {"whole", F()}, {"lost", F(Hit::lost)}, {"cut, junk behind", F(Hit::cut, 41, 0, 200)}};
    for (const auto& [sn, second] : seconds)
        for (const auto& [tn, third] : thirds)
            expect_agrees(scan(0xFFFFF7, {Line{clean(7)}, Line{second, false, 2}, Line{with(clean(5), 0, third)}}),
                          "line 2's " + sn + "; line 3's first " + tn);
}

// A scan line of known length whose last frames, or all of them, never came: those positions
// count lost, and a frame settled at the line's end stays inside the line.
TEST_F(SettleModel, AScanLinesMissingEndIsCountedLost)
{
    expect_agrees(scan(0x7FFFFE, {Line{clean(2)}, Line{{F(Hit::lost)}}}), "a line of one frame, lost");
    expect_agrees(scan(0x7C, {Line{clean(1)}, Line{clean(5)}, Line{{F(Hit::lost)}}}), "the last line lost whole");
    expect_agrees(scan(0xFFFFEE, {Line{clean(1)}, Line{with(with(clean(6), 0, F(Hit::inner)), -1, F(Hit::lost))}}),
                  "first damaged, last lost");
    expect_agrees(scan(0xFFFFFE, {Line{clean(1)}, Line{with(clean(5), -1, F(Hit::lost))}}), "across the wrap");
    // A line's last frame cut inside its count, so that no count of the line is taken: the next
    // line, the trigger off between them, begins after the line's known length.
    for (const int cut : {1, 3, 8})
        for (const Frame& f : {F(), F(Hit::lost), F(Hit::inner)})
            expect_agrees(scan(0xFFFFFC, {Line{{F(), F(Hit::cut, cut)}}, Line{with(clean(4), 0, f)}}),
                          "line 1's last cut to " + std::to_string(cut));
}

// Generated scripts against the model: a fixed seed and count in CI, any with the environment.
TEST_F(SettleModel, GeneratedScriptsAgreeWithTheModel)
{
    const char* se = std::getenv("QX_SETTLE_SEED");
    const char* ce = std::getenv("QX_SETTLE_COUNT");
    const uint32_t seed = se ? uint32_t(std::strtoul(se, nullptr, 10)) : 4909u;
    const int count = ce ? std::atoi(ce) : 1000;
    Generator g(seed, std::getenv("QX_SETTLE_ALL") != nullptr);
    int bad = 0;
    for (int i = 0; i < count; ++i) {
        const Script s = g.make(268);
        if (std::getenv("QX_SETTLE_ONLY") && std::atoi(std::getenv("QX_SETTLE_ONLY")) != i)
            continue;
        // (QX_SETTLE_SLOTS=n plays only the scripts of n slots.)
        if (std::getenv("QX_SETTLE_SLOTS") && std::atoi(std::getenv("QX_SETTLE_SLOTS")) != s.nslot)
            continue;
        const std::string f = play(s);
        // (The first 40 disagreements are shown; all are counted.)
        if (!f.empty() && ++bad <= (std::getenv("QX_SETTLE_SHOW") ? std::atoi(std::getenv("QX_SETTLE_SHOW")) : 40))
            ADD_FAILURE() << "seed " << seed << " script " << i << ": " << text(s) << "\n" << f;
    }
    if (bad > 0)
        ADD_FAILURE() << bad << " of " << count << " scripts disagree with the model (seed " << seed << ")";
}
