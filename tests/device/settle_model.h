#pragma once
// What the echoscope sent, as a script, and what a user must find of it in the ring by the
// settlement rules: every shot stored at its own place or counted lost in its own line.
//
// A script is a run of lines. A line is the frames the device sent between two set-ups of the
// ring (a scan line), or, in a run without scan placement, the whole run as one line. Each frame
// may carry one fault on its way to the host. The model gives, per line, the positions stored
// and the positions counted lost, and whether the line's place can be known at all.
#include <cstdint>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace settle {

enum class Hit : uint8_t {
    none,
    lost,   // no byte of it arrives
    cut,    // only its first `arg` bytes arrive (inside its header too)
    dup,    // it arrives twice in a row
    late,   // it arrives only after the next set-up of the ring
    longer, // `arg` bytes more samples than asked
    inner,  // 64 of its sample bytes are lost on the way
};

struct Frame {
    uint32_t skip = 0; // shots the device skipped (fired, never sent) before this one
    Hit hit = Hit::none;
    int arg = 0;
    bool fetch = false; // the host fetches right after it arrived
    int after = 0;      // bytes that are no header follow it
};

struct Line {
    std::vector<Frame> frames;
    // The trigger stayed off since the line before (no shot between the lines), so the line
    // begins with the shot after the line before ends. Otherwise the device fired `gap` more
    // shots after the line before, which reach the host before this line's ring is set up.
    bool quiet = true;
    int gap = 0;
};

struct Script {
    uint32_t start = 0; // the device's counter at the first frame
    int nslot = 1;
    bool scan = false; // scan placement, a ring set up per line; else one run
    std::vector<Line> lines;
};

// A frame of the script with its counter value, slot, line and place.
struct Sent {
    uint32_t count = 0; // 24 bits
    int slot = 0;       // 0-based
    int line = 0;
    int pos = 0; // scan: shots since the line's first; run: cycle index
    Frame f;
    bool gap = false; // a shot of the gap behind its line
};

constexpr uint32_t kWrap = 1u << 24;

inline std::vector<Sent> lay_out(const Script& s)
{
    std::vector<Sent> out;
    uint64_t c = s.start;
    int k = 0; // frames since the run's first (slot order)
    for (int l = 0; l < int(s.lines.size()); ++l) {
        const Line& line = s.lines[size_t(l)];
        // (Shots skipped before a line's first frame, the trigger off before it, are the line's.)
        const bool abut = line.quiet && l > 0;
        uint64_t first = c + (line.frames.empty() || abut ? 0 : line.frames[0].skip);
        for (const Frame& f : line.frames) {
            c += f.skip;
            k += int(f.skip);
            out.push_back({uint32_t(c % kWrap), k % s.nslot, l, int(c - first), f, false});
            ++c;
            ++k;
        }
        if (l + 1 < int(s.lines.size()) && !s.lines[size_t(l) + 1].quiet) {
            for (int g = 0; g < s.lines[size_t(l) + 1].gap; ++g, ++c, ++k)
                out.push_back({uint32_t(c % kWrap), k % s.nslot, l, int(c - first), Frame{}, true});
        }
    }
    return out;
}

inline bool whole(const Frame& f) { return (f.hit == Hit::none || f.hit == Hit::dup) && f.after == 0; }
// Whether its header (count, mark) arrives.
inline bool header_seen(const Frame& f)
{
    return f.hit != Hit::lost && f.hit != Hit::late && !(f.hit == Hit::cut && f.arg < 63);
}

// What a user must find of one scan line (positions from its first shot), or of a run (the
// counts of the cycles stored and the shots counted lost).
struct Expect {
    int places = 0;         // scan: positions the line fills (its known length)
    std::set<int> stored;   // scan: positions; run: counts (24 bits) of the stored cycles' last slot
    int64_t lost = 0;       // run: shots counted lost
    bool uncertain = false; // scan: nothing fixes the line's first shot: the user is told so
    uint32_t first = 0;     // scan: the line's first shot
};

// The model. Departures from the literal settlement, each for what the host cannot know:
// - A run's first shots whose frames left no header (lost whole, cut inside the header) are not
//   counted: nothing before them tells they were sent. A run's last frames lost whole are not
//   counted either; a last frame cut inside its header counts as the one shot after the last
//   count seen (its own count did not arrive).
// - A whole frame followed by bytes that are no header is counted lost: it cannot be told from a
//   longer frame.
// - A scan line's length is known (the scan fills it to its number of triggers), so its last
//   positions count lost when their frames never came.
// - A frame cut inside its header is told from junk only where its bytes begin right behind a
//   whole frame (or a damaged one a pause settled) and are less than a header up to the next
//   pause: behind junk, or a frame cut, longer or with bytes lost, where they begin is not known.
// - A frame cut inside its mark whose next frame's first bytes complete the mark arrives with a
//   whole header (its samples damaged): nothing tells the mark's last bytes were the next
//   frame's.
// - A line after shots between the lines is placed by its first frame's count also where that
//   frame was cut inside its header after its count and less than a header follows it until the
//   stream pauses: those bytes are judged as a header cut short.
// Whether the bytes a frame cut inside its header left can be told from junk or from the tail of
// a longer frame: they hold its count (nine bytes).
inline bool cut_told(const Frame& f, bool) { return f.arg >= 9; }

inline std::vector<Expect> model(const Script& s)
{
    std::vector<Sent> sent = lay_out(s);
    // A frame cut inside its mark whose next frame's first bytes complete the mark (the next
    // count's low byte 0) arrives with a whole header: it is a frame cut behind its header.
    // (Where the whole mark is missing, a count's low byte 1 forms one: that is read as the
    // next frame's header field, as it is one.)
    for (size_t i = 0; i + 1 < sent.size(); ++i) {
        Frame& f = sent[i].f;
        const Sent& g = sent[i + 1];
        const bool joined = g.line == sent[i].line && !g.gap && g.f.hit != Hit::lost && g.f.hit != Hit::late &&
                            !(g.f.hit == Hit::cut && g.f.arg < 4);
        if (f.hit == Hit::cut && f.arg > 59 && f.arg < 63 && f.after == 0 && !f.fetch && joined &&
            (g.count & 0xFF) == 0)
            f.arg = 63;
    }
    const std::vector<Sent> laid = sent; // (as sent, before frames are marked unconfirmed)
    // A frame cut inside its header whose bytes look like junk leaves the frame before it
    // unconfirmed (it could be longer): that one counts lost as well. The stream pauses behind
    // a run's last frame and behind a scan line's last before the next ring set-up.
    for (size_t i = 1; i < sent.size(); ++i) {
        const Frame& f = sent[i].f;
        // (A fetch between them saw the stream pause behind the frame before: that confirmed it.)
        if (f.hit != Hit::cut || f.arg >= 63 || sent[i - 1].line != sent[i].line || sent[i - 1].f.fetch)
            continue;
        // (A scan line's own frames are fetched at the end of its move, before the shots between
        // the lines; a fetch right behind the cut frame sees the stream pause there too.)
        const bool pause =
            i + 1 == sent.size() || f.fetch || (s.scan && (sent[i + 1].line != sent[i].line || sent[i + 1].gap));
        if (!cut_told(f, pause) || (f.after > 0 && f.arg + f.after >= 63) || !pause)
            sent[i - 1].f.after = std::max(sent[i - 1].f.after, 1);
    }
    std::vector<Expect> out(s.scan ? s.lines.size() : 1);
    if (s.scan) {
        for (int l = 0; l < int(s.lines.size()); ++l) {
            Expect& e = out[size_t(l)];
            bool any = false;
            for (const Sent& x : sent) {
                if (x.line != l)
                    continue;
                if (!any)
                    e.first = (x.count - uint32_t(x.pos)) % kWrap;
                any = true;
                e.places = std::max(e.places, x.pos + 1);
                if (whole(x.f))
                    e.stored.insert(x.pos);
            }
            // The first shot is fixed by the line before (the trigger off between them), or by
            // the header of the line's first frame.
            const Line& line = s.lines[size_t(l)];
            const bool seam = line.quiet && l > 0;
            // (A line's first frame cut inside its header after its count fixes it too where its
            // bytes and all that follow them until the stream pauses (a fetch, the line's end) are
            // less than a header: they are judged as a header cut short.)
            size_t i0 = 0;
            while (i0 < laid.size() && laid[i0].line != l)
                ++i0;
            const Frame f0 = line.frames.empty() || i0 == laid.size() ? Frame{} : laid[i0].f;
            int bytes = 0;
            for (size_t i = i0; i < laid.size() && laid[i].line == l && !laid[i].gap; ++i) {
                const Frame& f = laid[i].f;
                bytes += (f.hit == Hit::lost || f.hit == Hit::late ? 0 : f.hit == Hit::cut ? f.arg : 63) + f.after;
                if (f.fetch)
                    break;
            }
            const bool counted = header_seen(f0) || (f0.hit == Hit::cut && cut_told(f0, true) && bytes < 63);
            e.uncertain = !seam && !line.frames.empty() && (f0.skip > 0 || !counted);
        }
        return out;
    }
    Expect& e = out[0];
    const int n = s.nslot;
    // Cycles by their slot-1 frame's shot; a cycle is stored when all its frames came whole.
    bool have = false;
    int64_t first = 0, last = 0; // counter values (unwrapped) of the first and last cycle known
    int64_t stored = 0;
    uint64_t c = s.start;
    std::vector<std::pair<int64_t, const Frame*>> frames; // (unwrapped count, frame)
    size_t k = 0;
    for (const Line& line : s.lines)
        for (const Frame& f : line.frames) {
            c += f.skip;
            frames.emplace_back(int64_t(c), &sent[k++].f);
            ++c;
        }
    // A run's first count followed by one more than 4096 shots later cannot be told from a frame
    // left over from elsewhere: that frame (and the lost ones before it) counts for nothing. (A
    // fetch between them saw the stream pause behind it: then it stands alone.)
    if (n == 1) {
        size_t a = 0;
        while (a < frames.size() && !header_seen(*frames[a].second))
            ++a;
        size_t b = a + 1;
        while (b < frames.size() && !header_seen(*frames[b].second))
            ++b;
        bool paused = false;
        for (size_t i = a; i < b && i < frames.size(); ++i)
            paused = paused || frames[i].second->fetch;
        if (b < frames.size() && frames[b].first - frames[a].first > 4096 && !paused)
            frames.erase(frames.begin(), frames.begin() + std::ptrdiff_t(a + 1));
    }
    const int64_t base = int64_t(s.start); // slot 1 at base + k n
    std::set<int64_t> cycles;
    for (const auto& [cnt, f] : frames)
        cycles.insert(base + (cnt - base) / n * n);
    for (const int64_t cy : cycles) {
        bool all = true, seen1 = false;
        for (int j = 0; j < n; ++j) {
            const Frame* f = nullptr;
            for (const auto& [cnt, ff] : frames)
                if (cnt == cy + j)
                    f = ff;
            all = all && f && whole(*f);
            if (j == 0)
                seen1 = f && header_seen(*f);
        }
        if (all) {
            e.stored.insert(int((cy + n - 1) % kWrap));
            ++stored;
        }
        if (all || seen1) {
            if (!have)
                first = cy;
            have = true;
            last = cy;
        }
    }
    // A last frame cut inside its header, its bytes told from junk: the shot after the last
    // count seen. (Only behind a whole frame: behind junk, or a frame cut, longer or with bytes
    // lost, where its bytes begin is not known, and they are junk too.)
    if (!frames.empty()) {
        const Frame& f = *frames.back().second;
        size_t b = frames.size() - 1;
        while (b > 0 && (laid[b - 1].f.hit == Hit::lost || laid[b - 1].f.hit == Hit::late) && laid[b - 1].f.after == 0)
            --b;
        // (A frame cut or with bytes lost, fetched before it came, was settled in the pause.)
        bool paused = false;
        for (size_t j = b; j > 0 && j < frames.size(); ++j)
            paused = paused || laid[j - 1].f.fetch;
        const Frame& p = b == 0 ? f : laid[b - 1].f;
        const bool clear = b == 0 || whole(p) || (paused && p.after == 0 && (p.hit == Hit::cut || p.hit == Hit::inner));
        if (f.hit == Hit::cut && f.arg < 63 && cut_told(f, true) && f.arg + f.after < 63 && have && clear &&
            frames.back().first >= last + n)
            last += n;
    }
    e.lost = have ? (last - first + n) - stored * n : 0;
    return out;
}

// Scripts with faults at the edges: the first and last frame of a line and of the run, one and
// two slots, scan lines with the trigger off and on between them, skips of every size at every
// counter bit pattern, the wrap of the counter.
struct Generator {
    std::mt19937 rng;
    // Every kind of script; else only those the settlement is known to agree on so far: one
    // slot, scan lines (the trigger off or on between them) whose frames are lost, sent twice,
    // held back past the next ring set-up or skip shots (none damaged), and no
    // frame cut inside its header with junk as long as a header behind it.
    bool all = false;
    explicit Generator(uint32_t seed, bool every = false) : rng(seed), all(every) {}

    int pick(int n) { return int(std::uniform_int_distribution<int>(0, n - 1)(rng)); }
    bool chance(int percent) { return pick(100) < percent; }

    uint32_t counter()
    {
        // Bit patterns where a count's carries and the wrap lie.
        static const uint32_t near[] = {0x000000, 0x000001, 0x00007F, 0x0000FF, 0x00FFFF, 0x7FFFFF, 0xFFFFF8, 0xFFFFFF};
        const uint32_t at = near[pick(8)];
        return (at - uint32_t(pick(12))) % kWrap;
    }

    uint32_t skip()
    {
        static const uint32_t sizes[] = {1, 2, 3, 4, 7, 8, 15, 16, 100, 255, 256, 4095, 4096, 4097, 65536};
        return sizes[pick(15)];
    }

    Frame fault(int frameLen, bool scan, bool lastOfScript)
    {
        Frame f;
        switch (pick(scan ? 8 : 7)) {
        case 0: f.hit = Hit::lost; break;
        case 1:
            f.hit = Hit::cut;
            f.arg = chance(40) ? 1 + pick(63) : 64 + pick(frameLen - 64);
            break;
        case 2:
            if (chance(50)) {
                f.hit = Hit::cut;
                f.arg = 1 + pick(frameLen - 1);
            }
            f.after = chance(50) ? 20 : 200;
            break;
        case 3: f.hit = Hit::dup; break;
        case 4:
            f.hit = Hit::longer;
            f.arg = 4 * (1 + pick(100));
            break;
        case 5: f.hit = Hit::inner; break;
        case 6:
            f.skip = skip();
            if (scan)
                f.skip = std::min<uint32_t>(f.skip, 127); // (a scan line within the ring's 399 positions)
            break;
        default: f.hit = lastOfScript ? Hit::lost : Hit::late; break;
        }
        return f;
    }

    Script make(int frameLen)
    {
        Script s;
        s.scan = chance(50);
        s.nslot = s.scan || !all ? 1 : 1 + pick(2);
        s.start = counter();
        const int nlines = s.scan ? 2 + pick(2) : 1;
        for (int l = 0; l < nlines; ++l) {
            Line line;
            line.quiet = l == 0 || chance(75);
            line.gap = line.quiet ? 0 : 1 + pick(3);
            const int frames = (1 + pick(7)) * s.nslot;
            line.frames.resize(size_t(frames));
            for (Frame& f : line.frames)
                f.fetch = chance(15);
            // Faults at the line's edges (first, last, both), sometimes inside.
            const int where = pick(4);
            const bool lastLine = l + 1 == nlines;
            const auto put = [&](int i) {
                Frame f = fault(frameLen, s.scan, lastLine);
                // (A cut frame whose junk makes up its length is a frame of the right length to
                // anyone: its samples are junk.)
                // (Nor a run's first frame cut short with its last cut inside its count: a fetch
                // after a whole frame between them leaves that frame unread, a cycle's bytes
                // counted for the short one, and the cut decides it.)
                if (!all && !s.scan && i > 0 && f.hit == Hit::cut && f.arg <= 8 && !whole(line.frames[0]))
                    f.arg = 9;
                // (Nor a skip longer than that behind a damaged frame: the frame's search for its
                // end takes the next one's header for its own bytes.)
                if (!all && f.skip > 4095 && i > 0 && !whole(line.frames[size_t(i - 1)]))
                    f.skip = 4095;
                // (Nor one right after a run's first whole frame behind a damaged first: which of
                // them began the run is not known.)
                if (!all && !s.scan && f.skip > 4095 && i == 2 && !whole(line.frames[0]))
                    f.skip = 4095;
                if (f.hit == Hit::cut && f.arg + f.after == frameLen)
                    f.after += 1;
                // (Nor a cut inside the header with junk behind it as long as a header: a fetch
                // reads the cycles' bytes waiting as it starts, so a damaged frame before leaves
                // the whole frame before it unread until the junk behind it has come.)
                if (!all && f.hit == Hit::cut && f.arg < 63 && f.arg + f.after >= 63)
                    f.after = 0;
                if (!all && s.scan && (f.hit == Hit::cut || f.hit == Hit::inner || f.hit == Hit::longer || f.after))
                    f = Frame{0, Hit::lost};
                if (f.skip > 0 && (s.nslot > 1 || (i == 0 && !s.scan && l == 0)))
                    f = Frame{0, Hit::lost};
                if (s.nslot > 1 && f.hit == Hit::dup)
                    f.hit = Hit::lost; // (a frame twice in a cycle)
                if (s.scan && i == 0 && !line.quiet && f.hit == Hit::lost)
                    f.hit = Hit::inner; // (no trace: see the model)
                // (Nor, with shots between the lines, a first frame that comes late: the line's
                // place and end are then fixed by nothing that came in it.)
                if (!all && s.scan && i == 0 && !line.quiet && f.hit == Hit::late)
                    f.hit = Hit::inner;
                // A skip before a line's first frame is a line that begins later: only where
                // the trigger stayed off.
                if (s.scan && i == 0 && (!line.quiet || l == 0))
                    f.skip = 0;
                // (The first line of a run, with no line before it, begins with a whole frame:
                // nothing could tell a damaged one from one left over from elsewhere.)
                if (s.scan && i == 0 && l == 0)
                    f = Frame{};
                f.fetch = line.frames[size_t(i)].fetch;
                line.frames[size_t(i)] = f;
            };
            if (where == 0 || where == 2)
                put(0);
            if (where == 1 || where == 2)
                put(frames - 1);
            if (where == 3)
                put(pick(frames));
            if (s.nslot > 1 && chance(30))
                put(frames - 1 - pick(s.nslot));
            s.lines.push_back(line);
        }
        return s;
    }
};

inline std::string text(const Script& s)
{
    static const char* hits[] = {"", "lost", "cut", "dup", "late", "longer", "inner"};
    std::ostringstream t;
    t << (s.scan ? "scan" : "run") << " slots " << s.nslot << " start " << s.start << ":";
    for (const Line& l : s.lines) {
        t << " |";
        if (!l.quiet)
            t << "on(" << l.gap << ")";
        for (const Frame& f : l.frames) {
            t << " ";
            if (f.skip)
                t << "+" << f.skip;
            t << (f.hit == Hit::none ? "o" : hits[int(f.hit)]);
            if (f.arg)
                t << f.arg;
            if (f.after)
                t << "+junk" << f.after;
            if (f.fetch)
                t << "/";
        }
    }
    return t.str();
}

} // namespace settle
