#include "k_trebo.h"
#include "device_log.h"
#include "k_trebo_detail.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "qx_clock.h"
#include "qx_rtl.h"
#include "vq_file.h"

// The frame stream of channel A: finding and confirming frames in the bytes read, their
// headers and samples, shot counts, lines held back until confirmed, and the fetch (hole_Data).

using namespace qx::ftdi;
using trebo_detail::rnd_div25;
namespace wire = qx::ftdi::trebo_wire;

namespace {

constexpr int32_t kHeader = wire::header_bytes;

// Re-reads of a frame whose channel code does not match its slot.
constexpr int kMaxRereads = 6;

inline bool mark_bytes(const uint8_t* frame) { return wire::has_mark(frame); }

// Whether the header bytes between its fields are clear, as the device sends them.
inline bool clean_header(const uint8_t* frame)
{
    for (int k = 1; k < wire::mark_at; ++k)
        if ((k % 4 != 0 || k > wire::last_field) && frame[k] != 0)
            return false;
    return true;
}

// Largest frame start whose mark lies inside n bytes of the receive buffer.
inline int32_t last_start(int32_t n) { return int32_t(std::min<int64_t>(n, FT_BufferSize)) - kHeader; }

} // namespace

// ---- frames -------------------------------------------------------------------------------------

bool TTrebo::check_synchro(int32_t offset)
{
    if (offset < 0 || int64_t(offset) + kHeader > int64_t(FT_BufferSize))
        return false;
    return mark_bytes(cha->FT_In_Buffer.data() + offset);
}

bool TTrebo::mark_at(int32_t j, int32_t n) const
{
    return j >= 0 && j <= last_start(n) && mark_bytes(cha->FT_In_Buffer.data() + j);
}

uint32_t TTrebo::allz_at(int32_t j) const { return wire::frame_count(cha->FT_In_Buffer.data() + j); }

int32_t TTrebo::header_owner(int32_t j, int32_t n)
{
    // Header fields sit every fourth byte with zeros between, so a field of value 1 looks like
    // the mark some fields' offsets before its frame's start. A mark followed by another that
    // many bytes later is taken for such a field of that later frame, unless it alone carries
    // the channel code the slot expects.
    const uint8_t* b = cha->FT_In_Buffer.data();
    const auto code = [&](int32_t at) { return int32_t(wire::frame_code(b + at)); };
    const int32_t last = last_start(n);
    for (int32_t d = wire::mark_at - wire::last_field; d <= wire::mark_at && j + d <= last; d += 4) {
        if (!mark_bytes(b + j + d))
            continue;
        if (expect_code_ != 0 && code(j) == expect_code_ && code(j + d) != expect_code_)
            continue;
        // Nor when the later one's header is no header (its unused bytes are not clear) while
        // this one's is: then sample words of this frame form that mark.
        if (clean_header(b + j) && !clean_header(b + j + d))
            continue;
        return j + d;
    }
    return j;
}

bool TTrebo::consistent_start(int32_t j, int32_t n)
{
    if (!mark_at(j, n))
        return false;
    const uint8_t* b = cha->FT_In_Buffer.data() + j;
    if (expect_code_ != 0 && int32_t(wire::frame_code(b)) != expect_code_)
        return false;
    return !have_shot_ || next_shot(last_shot_, allz_at(j)) || (have_held_ && next_shot(held_shot_, allz_at(j)));
}

bool TTrebo::cycle_ahead(int32_t j, int32_t n)
{
    const int32_t first = int32_t(qx::Round(paraset.headarr.sc_cha[1]));
    if (!have_shot_ || expect_code_ == 0 || expect_code_ == first || !mark_at(j, n) ||
        int32_t(wire::frame_code(cha->FT_In_Buffer.data() + j)) != first)
        return false;
    const int32_t awaited = std::exchange(expect_code_, 0);
    const bool follows = consistent_start(j, n);
    expect_code_ = awaited;
    return follows;
}

int32_t TTrebo::find_start(int32_t n)
{
    // The alignment that held (the next frame where the last one ended: the buffer's start) is
    // taken as it is when its header is the next frame's: mark, channel code and a shot count
    // that continues. Sample words may form a mark a few bytes in; they do not move a start so
    // confirmed.
    start_sure_ = false;
    cycle_next_ = false;
    for (const int32_t j : {0, kopfoffset}) {
        if (have_shot_ && consistent_start(j, n)) {
            start_sure_ = true;
            return j;
        }
    }
    int32_t s = -1;
    if (mark_at(kopfoffset, n)) {
        s = kopfoffset;
    } else {
        const uint8_t* b = cha->FT_In_Buffer.data();
        const int32_t last = last_start(n);
        for (int32_t j = 0; j <= last; ++j) {
            if (mark_bytes(b + j)) {
                s = j;
                break;
            }
        }
    }
    // A chain of header fields ends at its frame's start; bounded by the header's length.
    for (int i = 0; s >= 0 && i < 16; ++i) {
        const int32_t o = header_owner(s, n);
        if (o == s)
            break;
        s = o;
    }
    // The next cycle's first frame where a later slot's was awaited: the cycle read so far
    // lacks that frame, and this one begins the next (not skipped for the slot's own code).
    if (s >= 0 && cycle_ahead(s, n)) {
        cycle_next_ = true;
        return s;
    }
    // A start whose header does not continue the stream gives way to one that does (bytes
    // before a frame may form a mark with its first bytes).
    if (s >= 0 && have_shot_ && !consistent_start(s, n)) {
        const int32_t last = last_start(n);
        for (int32_t j = 0; j <= last; ++j) {
            if (consistent_start(j, n)) {
                start_sure_ = true;
                return j;
            }
        }
    }
    return s;
}

uint8_t TTrebo::konvert_infobytes(p_paraset pparaset)
{
    auto& row = pparaset->rzeile.headrow;
    row.rt = float(infobyte1 & 0x03);
    row.ioutput = float((infobyte1 >> 2) & 0x07);
    row.igain = float((infobyte1 >> 5) & 0x07);
    const uint8_t code = infobyte2 & 0x07;
    row.reserve[6] = float(code);
    const uint8_t trig = (infobyte2 >> 7) & 0x01;
    pparaset->headarr.triggerset = float(trig);
    if (pparaset->syncpara.schalterset == 1 && hooks)
        hooks->set_trigger_choice(trig);
    return code;
}

bool TTrebo::get_kopf(bool evaluate, int32_t n, p_paraset pparaset)
{
    const int32_t s = find_start(n);
    if (s < 0)
        return false;
    kopfoffset = s;
    if (evaluate) {
        loffset = kopfoffset;
        const uint8_t* b = cha->FT_In_Buffer.data() + kopfoffset;
        auto& row = pparaset->rzeile.headrow;
        const auto word = [b](const int(&at)[2]) { return b[at[0]] + b[at[1]] * 256; };
        row.allz = float(wire::frame_count(b));
        row.leerz = float(word(wire::lost_at));
        row.adc1 = float(word(wire::adc1_at));
        row.adc2 = float(word(wire::adc2_at));
        row.ss = float(b[wire::voltage_at]);
        pparaset->headarr.sk1 = rnd_div25(b[wire::probe1_at]);
        pparaset->headarr.sk2 = rnd_div25(b[wire::probe2_at]);
        infobyte1 = b[wire::info1_at];
        infobyte2 = b[wire::info2_at];
        konvert_infobytes(pparaset);
    }
    return true;
}

int32_t TTrebo::konvert2zeile(bool evaluate, int32_t n, int32_t slot, p_paraset pparaset)
{
    if (!get_kopf(evaluate, n, pparaset))
        return -2;
    const int32_t s = kopfoffset;
    const int32_t nw = (n - wire::samples_at - s) / 2;
    if (nw <= 0)
        return nw;
    if (slot < 1 || slot > 4)
        return -1;
    const int32_t h = (nw - 1) / 2;
    Arrsingle& in = Tarr->inarr;
    // Within the conversion buffer and the adapter buffer.
    const int64_t room = (int64_t(FT_BufferSize) - s - wire::samples_at) / 2;
    const int32_t conv = int32_t(std::min<int64_t>({int64_t(2) * (h + 1), int64_t(in.size()), room}));
    const uint8_t* p = cha->FT_In_Buffer.data() + s + wire::samples_at;
    float* dst = in.data();
    for (int32_t i = 0; i < conv; ++i)
        dst[i] = conv_lo_[p[2 * i]] + conv_hi_[p[2 * i + 1]];

    const int32_t k = std::max<int32_t>(1, pparaset->syncpara.danzkorrfak);
    Arrsingle& d = pparaset->rzeile.data[slot];
    int64_t cnt = (2 * h) / k;
    cnt = std::min<int64_t>(cnt, int64_t(d.size()));
    cnt = std::min<int64_t>(cnt, conv > 0 ? (conv - 1) / k + 1 : 0);
    float* out = d.data();
    if (k == 1) {
        std::copy_n(dst, cnt, out);
    } else {
        for (int64_t i = 0; i < cnt; ++i)
            out[i] = dst[i * k];
    }
    return int32_t(cnt);
}

// ---- the stream on channel A --------------------------------------------------------------------
//
// Bytes of the stream are taken in order into the receive buffer; those read beyond the frame
// just decoded stay at its start for the next frame (carry_). A frame is decoded only once all
// its bytes are there, so every read after it begins where the next frame begins, whatever
// stray bytes or cut frames came before.

void TTrebo::purge_a()
{
    cha->Purge_both();
    drop_stream();
}

void TTrebo::drop_rx()
{
    cha->Purge_USB_Device_Out(); // the receive side
    drop_stream();
}

void TTrebo::drop_stream()
{
    carry_ = 0;
    avail_ = 0;
    stray_tail_ = false;
    // What followed the frame read last is gone: its end can no longer be judged.
    end_open_ = false;
    open_owner_ = EndOwner::none;
    if (line_held_ && held_end_ == Verdict::open)
        drop_held("the bytes after it were dropped before they confirmed it");
}

TTrebo::frame_fields TTrebo::fields_at(int32_t j) const
{
    const uint8_t* b = cha->FT_In_Buffer.data() + j;
    return {b[wire::info1_at], b[wire::probe1_at], b[wire::probe2_at], b[wire::voltage_at],
            uint8_t(b[wire::info2_at] & wire::trigger_bit)};
}

bool TTrebo::header_follows(int32_t p, int32_t n, uint32_t shot, const frame_fields& f) const
{
    if (!mark_at(p, n))
        return false;
    if (next_shot(shot, allz_at(p)))
        return true;
    return slot_code_at(p) && fields_at(p) == f;
}

bool TTrebo::slot_code_at(int32_t p) const
{
    const int32_t code = wire::frame_code(cha->FT_In_Buffer.data() + p);
    const int32_t nslot = std::clamp<int32_t>(paraset.syncpara.sc_anz, 1, 4);
    for (int32_t j = 1; j <= nslot; ++j)
        if (int32_t(qx::Round(paraset.headarr.sc_cha[j])) == code)
            return true;
    return false;
}

int32_t TTrebo::header_prefix(int32_t p, int32_t n, uint32_t shot, const frame_fields& f) const
{
    // Bytes of the next frame's header as the device sends it: the next count (any count after
    // this one when all three of its bytes are there), the info, probe and voltage fields of
    // this frame, the unused bytes clear, the mark.
    const uint8_t* b = cha->FT_In_Buffer.data() + p;
    const int32_t m = std::clamp<int32_t>(n - p, 0, kHeader);
    const bool whole_count = m > wire::count_at[2] && next_shot(shot, allz_at(p));
    uint8_t want[kHeader] = {};
    bool any[kHeader] = {}; // bytes whose value is not known beforehand
    wire::put_count(want, trebo_wire::shot_count(shot + 1));
    for (const int k : wire::count_at)
        any[k] = whole_count;
    for (const int k :
         {wire::lost_at[0], wire::lost_at[1], wire::adc1_at[0], wire::adc1_at[1], wire::adc2_at[0], wire::adc2_at[1]})
        any[k] = true; // lost shots and the auxiliary values
    want[wire::info1_at] = f[0];
    want[wire::probe1_at] = f[1];
    want[wire::probe2_at] = f[2];
    want[wire::voltage_at] = f[3];
    wire::put_mark(want);
    for (int32_t k = 0; k < m; ++k) {
        if (k == wire::info2_at) {
            if ((b[k] & wire::trigger_bit) != f[4])
                return k;
        } else if (!any[k] && b[k] != want[k]) {
            return k;
        }
    }
    return m;
}

bool TTrebo::header_cut(int32_t p, int32_t n, uint32_t shot, const frame_fields& f) const
{
    // Its count at least: fewer bytes look as well like junk, or the tail of a longer frame.
    return header_prefix(p, n, shot, f) > wire::count_at[2];
}

void TTrebo::note_damaged(uint32_t shot)
{
    const uint32_t nslot = uint32_t(std::clamp<int32_t>(paraset.syncpara.sc_anz, 1, 4));
    if (!have_shot_) {
        // Before the run's first count taken: the first such frame waits for a count that shows
        // it was the run's.
        if (!have_first_lost_) {
            first_lost_ = shot;
            have_first_lost_ = true;
            return;
        }
        if (!next_shot(first_lost_, shot))
            return;
        count_first_lost();
        commit_shot(trebo_wire::shot_count(first_lost_ + nslot - 1), true);
    }
    if (!follows(last_shot_, shot) || (have_floor_ && !follows(line_floor_, shot) && shot != line_floor_))
        return;
    if (Tarr->scan_mode && Tarr->scan_firstallz < 0) {
        // The scan line's first frame: its count places the line.
        lose_shots(&paraset, trebo_wire::shot_count(shot + nslot - 1), int32_t(nslot));
        commit_shot(trebo_wire::shot_count(shot + nslot - 1), true);
        return;
    }
    note_lost_at(shot);
}

void TTrebo::note_lost_at(uint32_t shot)
{
    cut_after_ = true;
    cut_after_shot_ = shot;
}

void TTrebo::settle_cut_after()
{
    // A frame that came damaged behind the last one taken (cut inside its header, or its end
    // broken), and no later count passed it: its shot is lost, in the line it was measured in.
    if (!cut_after_ || line_held_)
        return;
    cut_after_ = false;
    if (!have_shot_ || !follows(last_shot_, cut_after_shot_))
        return;
    const uint32_t shot = cut_after_shot_;
    qCInfo(lcDevice) << "shot" << shot << "not stored: its frame came damaged and the stream ended behind it";
    const int32_t nslot = std::clamp<int32_t>(paraset.syncpara.sc_anz, 1, 4);
    lose_shots(&paraset, trebo_wire::shot_count(shot + uint32_t(nslot - 1)), nslot);
    commit_shot(trebo_wire::shot_count(shot + uint32_t(nslot - 1)), true);
}

void TTrebo::lose_shots(p_paraset set, uint32_t at, int32_t shots)
{
    // The run's first frame, damaged, goes first: the ring counts the shots lost forward from
    // the one counted before.
    if (have_first_lost_ && !have_shot_ && next_shot(first_lost_, at))
        count_first_lost();
    auto& row = set->rzeile.headrow;
    const float keep = row.allz;
    row.allz = float(at);
    Tarr->count_lost(set, shots);
    row.allz = keep;
}

void TTrebo::judge_open_end(int32_t n, bool got_nothing)
{
    if (!end_open_)
        return;
    end_quiet_ = false;
    if (n >= kHeader) {
        end_verdict_ = header_follows(0, n, open_shot_, open_fields_) ? Verdict::sure : Verdict::broken;
    } else if (got_nothing) {
        end_verdict_ = Verdict::sure; // the stream ended cleanly there
        end_quiet_ = true;
    } else {
        return; // the next frame's header is still arriving
    }
    end_open_ = false;
}

int64_t TTrebo::quiet_micros() const
{
    // The adapter sends what it holds at the latest when its latency timer runs out.
    const int32_t latency = std::max(fadcmode == 1 ? latency_fast : latency_slow, 1);
    return (4 * int64_t(latency) + 2) * 1000;
}

int32_t TTrebo::await_bytes(int32_t count)
{
    const int64_t until = qx::nowMicros() + quiet_micros();
    for (;;) {
        if (cha->Get_USB_Device_QueueStatus() != 0) {
            if (link_gone(cha->ft_err))
                link_lost_ = true;
            return -1;
        }
        const int32_t waiting = int32_t(std::min<uint32_t>(cha->FT_Q_Bytes, 0x7FFFFFFF));
        const int64_t now = qx::nowMicros();
        if (waiting >= count || now >= until)
            return waiting;
        qx::sleepMicros(std::min<int64_t>(500, until - now));
    }
}

bool TTrebo::await_next(int32_t& n)
{
    const int32_t waiting = await_bytes(kHeader - n);
    if (waiting < 0)
        return false;
    read_more(n, std::min(waiting, std::max(0, kHeader - n)));
    return n == 0 && !link_lost_;
}

bool TTrebo::answer_ends()
{
    int32_t n = carry_;
    carry_ = 0;
    const bool nothing = await_next(n);
    carry_ = n;
    end_open_ = false;
    return nothing || (n >= kHeader && header_follows(0, n, open_shot_, open_fields_));
}

void TTrebo::await_held_end()
{
    if (!line_held_ || open_owner_ != EndOwner::held || !end_open_)
        return;
    int32_t n = carry_;
    carry_ = 0;
    const bool got_nothing = await_next(n);
    carry_ = n;
    end_verdict_ = Verdict::open;
    judge_open_end(n, got_nothing);
    if (end_verdict_ == Verdict::open && !link_lost_) {
        // The quiet time passed: what came after the frame is the start of the next frame's
        // header, cut short (the frame ended there, and nothing more can judge its count), or
        // no header at all.
        end_quiet_ = header_cut(0, n, open_shot_, open_fields_);
        end_verdict_ = end_quiet_ ? Verdict::sure : Verdict::broken;
        if (end_quiet_)
            note_lost_at(trebo_wire::shot_count(open_shot_ + 1));
        end_open_ = false;
    }
    if (end_verdict_ != Verdict::open) {
        held_end_ = end_verdict_;
        held_quiet_ = end_quiet_;
        open_owner_ = EndOwner::none;
    }
}

void TTrebo::hold_line(bool end_sure, bool count_sure)
{
    if (line_held_)
        drop_held("a later line was held back before it was confirmed");
    held_line_ = paraset;
    line_held_ = true;
    ++held_seq_;
    held_end_ = end_sure ? Verdict::sure : Verdict::open;
    held_count_ = count_sure ? Verdict::sure : Verdict::open;
    held_quiet_ = false;
    held_lost_at_ = lost_count_of(trebo_wire::shot_count(uint32_t(qx::Round(paraset.rzeile.headrow.allz))), count_sure);
}

bool TTrebo::count_stands(uint32_t shot) const
{
    // A whole frame's count stands when it goes forward, however many shots it skips: only a
    // later frame of the same line can show that a bit of it flipped instead.
    return !have_shot_ || follows(last_shot_, shot);
}

int64_t TTrebo::lost_count_of(uint32_t shot, bool sure) const
{
    if (sure || count_stands(shot))
        return shot;
    // A count that does not stand: the frame was the very next shot, if any of this run.
    return have_shot_ ? int64_t(trebo_wire::shot_count(last_shot_ + 1)) : -1;
}

void TTrebo::drop_held(const char* why)
{
    if (!line_held_)
        return;
    qCInfo(lcDevice) << "shot" << held_line_.rzeile.headrow.allz << "not stored:" << why;
    line_held_ = false;
    dropped_seq_ = held_seq_;
    // Its shots count as lost now, in the ring of the run or scan line they belong to.
    if (held_lost_at_ >= 0)
        lose_shots(&held_line_, uint32_t(held_lost_at_), std::clamp<int32_t>(held_line_.syncpara.sc_anz, 1, 4));
}

void TTrebo::settle_line_end()
{
    // A scan line ends where the scan filled it: a frame settled now goes into its own
    // position, before that end.
    const int32_t filled = Tarr->datarr.wpos;
    line_ending_ = true;
    if (line_held_ && fadcmode == 1 && are_open) {
        // Judged by what follows its last frame now: the next frame's header, or no byte within
        // the quiet time (the stream ended cleanly there).
        const bool lost = link_lost_;
        await_held_end();
        if (held_count_ == Verdict::open && held_end_ == Verdict::sure) {
            // Its count (it skipped shots, or began the run) by the next frame's, from what has
            // come meanwhile (also after a pause behind it).
            int32_t n = carry_;
            carry_ = 0;
            read_more(n, std::min(queue_bytes(), int32_t(paraset.syncpara.getbyte) + foverbyte + kHeader));
            if (n < kHeader)
                read_more(n, kHeader - n);
            carry_ = n;
            kopfoffset = 0;
            expect_code_ = int32_t(qx::Round(paraset.headarr.sc_cha[1]));
            const int32_t s = n >= kHeader ? find_start(n) : -1;
            if (s >= 0 && start_sure_)
                judge_held_count(allz_at(s));
            else
                held_quiet_ = true; // no frame followed: the count is judged alone
        }
        link_lost_ = lost;
        settle_held();
    }
    if (line_held_)
        drop_held("it was not confirmed by the end of its run or scan line");
    if (have_first_lost_ && !have_shot_) {
        // No whole frame followed the run's first, damaged one.
        count_first_lost();
        commit_shot(
            trebo_wire::shot_count(first_lost_ + uint32_t(std::clamp<int32_t>(paraset.syncpara.sc_anz, 1, 4) - 1)),
            true);
    }
    if (fadcmode == 1 && are_open)
        settle_cut_frame();
    settle_cut_after();
    line_ending_ = false;
    if (Tarr->scan_mode)
        Tarr->datarr.wpos = std::max(filled, Tarr->datarr.wpos);
}

void TTrebo::settle_cut_frame()
{
    const int32_t n = carry_;
    const int32_t want = int32_t(paraset.syncpara.getbyte) + foverbyte;
    if (!link_lost_ && n > 0 && n < kHeader && have_shot_ && !line_held_ && await_bytes(1) == 0) {
        // Bytes behind the last frame that are less than a header, the stream quiet.
        // (Its count, when all its bytes came; else the shot after the last. Bytes kept behind
        // dropped ones are the tail of junk, no header's start.)
        if (!stray_tail_ && header_cut(0, n, last_shot_, open_fields_))
            note_lost_at(n > wire::count_at[2] ? allz_at(0) : trebo_wire::shot_count(last_shot_ + 1));
        consume(n, n);
        kopfoffset = 0;
        settle_cut_after();
        return;
    }
    if (link_lost_ || n < kHeader || n >= want || !mark_at(0, n))
        return;
    // The rest of the frame is still on its way while bytes come.
    if (!slot_code_at(0) || await_bytes(1) != 0)
        return;
    // The header of a later frame inside these bytes: the frame before it came damaged, and the
    // later one was cut short.
    const int32_t later = next_frame_in(0, kHeader, n - kHeader, n);
    if (later > 0) {
        note_damaged(allz_at(0));
        consume(later, n);
        kopfoffset = 0;
        settle_cut_frame();
        return;
    }
    // Its header came whole: its count judges a count held back before it, and is counted lost
    // itself, in the run or scan line it was measured in.
    const uint32_t shot = allz_at(0);
    judge_held_count(shot);
    settle_held();
    const bool stands = count_stands(shot);
    const int64_t at = lost_count_of(shot, false);
    qCInfo(lcDevice) << "shot" << shot << "not stored: the stream went quiet before the rest of its frame came";
    if (at >= 0)
        lose_shots(&paraset, uint32_t(at), 1);
    commit_shot(shot, stands);
    consume(n, n);
    kopfoffset = 0;
}

void TTrebo::close_line()
{
    TRorerurr& r = *Tarr;
    // A line of known length after a restart that began the count anew, placed by its first
    // frame that came, its last frame short of that length: nothing tells whether the shots
    // missing were its first or its last.
    const int64_t known_end = r.line_end();
    const bool open_short = fadcmode == 1 && have_shot_ && r.count_anew() && known_end >= 0 &&
                            follows(trebo_wire::shot_count(last_shot_ + 1), uint32_t(known_end));
    r.count_unreached(&paraset);
    // (Nor where no frame of a line of known length came, after shots between the lines.)
    const bool none = r.place_open() && r.scan_firstallz < 0 && r.shots_of_line() > 0 && prev_floor_ >= 0 &&
                      fadcmode == 1 && frunning;
    const bool uncertain =
        none || (r.place_open() && r.scan_firstallz >= 0 &&
                 (open_short || stray_first_ || (prev_floor_ >= 0 && r.scan_firstallz != prev_floor_)));
    if (uncertain) {
        qCWarning(lcDevice).nospace() << "scan line beginning with shot " << (none ? prev_floor_ : r.scan_firstallz)
                                      << ": its place is uncertain (frames before its first may be lost, and "
                                      << "nothing tells which shot began it)";
        ++uncertain_lines;
    }
    // A line placed by nothing began no earlier than the shot after the line before.
    const int64_t floor = prev_floor_;
    stray_first_ = line_taken_ = false;
    prev_floor_ = -1;
    have_floor_ = false;
    r.next_first = -1;
    // (A line whose frames were all lost, and no count taken, ends its known length after its
    // first shot all the same.)
    const bool counted = have_shot_ || (!uncertain && r.line_end() >= 0);
    if (fadcmode != 1 || !frunning || !counted)
        return;
    // The next line begins after this one's last count, or after its known length (from its
    // first shot, or from the earliest it can have begun when that is not known; not where that
    // length is all that placed it).
    uint32_t next = have_shot_ ? trebo_wire::shot_count(last_shot_ + 1) : uint32_t(r.line_end());
    int64_t end = none ? int64_t(trebo_wire::shot_count(uint32_t(floor) + uint32_t(r.shots_of_line()))) : r.line_end();
    if (uncertain && !none && end >= 0)
        end = floor < 0 ? -1
                        : int64_t(trebo_wire::shot_count(uint32_t(floor) + uint32_t(end) - uint32_t(r.scan_firstallz)));
    if (end >= 0 && !open_short && follows(next, uint32_t(end)))
        next = uint32_t(end);
    line_floor_ = next;
    have_floor_ = true;
    prev_floor_ = next;
    last_shot_ = trebo_wire::shot_count(next - 1);
    have_shot_ = true;
    have_odd_ = false;
    // (Where this line's place is uncertain, so is the next line's first shot.)
    r.next_first = open_short ? -1 : next;
}

bool TTrebo::shot_fits(uint32_t shot, bool next_known, uint32_t next) const
{
    // The first count of a run stands when the next frame's follows it (a frame left over from
    // elsewhere does not), or when no frame follows at all.
    if (!have_shot_)
        return !next_known || next_shot(shot, next);
    // A count that does not follow the last one is taken only when the frame after it follows
    // it in turn and not the last one (shots lost on the way); one corrupted count is no such
    // run. Nor is a count that the next frame does not follow while it follows the last. A
    // count the next frame repeats stands only as the very next shot (a frame sent twice);
    // after a gap the repeat is the true one.
    const bool step = just_after(last_shot_, shot);
    const bool between = !next_known || follows(shot, next) || (next == shot && step) || !follows(last_shot_, next);
    const bool after = follows(last_shot_, shot) || (have_odd_ && follows(odd_shot_, shot)) ||
                       (next_known && follows(shot, next) && !follows(last_shot_, next));
    return after && between;
}

void TTrebo::count_first_lost()
{
    have_first_lost_ = false;
    qCInfo(lcDevice) << "shot" << first_lost_ << "not stored: the run's first frame came damaged";
    const int32_t nslot = std::clamp<int32_t>(paraset.syncpara.sc_anz, 1, 4);
    auto& row = paraset.rzeile.headrow;
    const float keep = row.allz;
    row.allz = float(trebo_wire::shot_count(first_lost_ + uint32_t(nslot - 1)));
    Tarr->count_lost(&paraset, nslot);
    row.allz = keep;
}

void TTrebo::commit_shot(uint32_t shot, bool fits)
{
    // The run's first frame came damaged: its shot is lost, ahead of this one.
    if (fits && have_first_lost_ && !have_shot_ && next_shot(first_lost_, shot))
        count_first_lost();
    if (fits) {
        have_first_lost_ = false;
        last_shot_ = shot;
        have_shot_ = true;
        line_taken_ = true;
        have_odd_ = false;
    } else {
        odd_shot_ = shot;
        have_odd_ = true;
    }
}

void TTrebo::judge_held_count(uint32_t next)
{
    if (!have_held_)
        return;
    have_held_ = false;
    const bool fits = shot_fits(held_shot_, true, next);
    if (line_held_ && held_count_ == Verdict::open) {
        held_count_ = fits ? Verdict::sure : Verdict::broken;
        held_lost_at_ = lost_count_of(held_shot_, fits);
    }
    commit_shot(held_shot_, fits);
}

bool TTrebo::take_shot(uint32_t shot, bool next_known, uint32_t next)
{
    // A count before the current line's first, or one that does not go forward from the last
    // whole frame's, is a frame of an earlier line (late, or sent twice): it is neither stored
    // nor counted lost again.
    const bool before_floor = have_floor_ && !follows(line_floor_, shot) && shot != line_floor_;
    if (before_floor || (have_shot_ && !have_held_ && shot == last_shot_)) {
        qCInfo(lcDevice) << "shot" << shot << "not stored: it belongs to a line before (late or sent twice)";
        frame_late_ = true;
        return false;
    }
    judge_held_count(shot); // the count held back, with this one as its next
    // A count that skips shots looks the same whether shots were lost or a bit of it flipped
    // upwards, and the first of a run may be one left over from elsewhere; with no next frame
    // read yet (the last of a fetch) it waits for the next one.
    if (fadcmode == 1 && !next_known && (!have_shot_ || !just_after(last_shot_, shot))) {
        held_shot_ = shot;
        have_held_ = true;
        frame_held_ = true;
        line_taken_ = true;
        return true;
    }
    const bool fits = shot_fits(shot, next_known, next);
    commit_shot(shot, fits);
    return fits;
}

void TTrebo::settle_held()
{
    if (!line_held_ || held_end_ == Verdict::open)
        return;
    if (held_count_ == Verdict::open && held_end_ == Verdict::sure && held_quiet_ && have_held_ &&
        (line_ending_ || !have_shot_)) {
        // The stream quiet behind its frame, and the run or scan line ends (no later frame of
        // the line can judge its count, which stands), or it is the run's first count (nothing
        // before it to differ from). A count that skips shots waits through a pause for the
        // next frame, which may show a flipped bit instead.
        have_held_ = false;
        const bool fits = count_stands(held_shot_);
        held_count_ = fits ? Verdict::sure : Verdict::broken;
        held_lost_at_ = lost_count_of(held_shot_, fits);
        commit_shot(held_shot_, fits);
    }
    if (held_end_ == Verdict::sure && held_count_ == Verdict::open)
        return; // its count waits for the next frame's
    if (held_end_ == Verdict::sure && held_count_ == Verdict::sure) {
        Tarr->add_zeile(&held_line_);
        line_held_ = false;
    } else {
        drop_held(held_end_ == Verdict::broken ? "the bytes after its last frame are not the next frame's header"
                  : held_quiet_                ? "no frame followed it, and its count does not follow the last"
                                               : "the frames after it do not follow its count");
    }
}

int32_t TTrebo::read_more(int32_t& n, int32_t count)
{
    if (count <= 0 || n >= int32_t(FT_BufferSize))
        return 0;
    const int32_t got = std::max(0, cha->Read_USB_Device_Buffer(uint32_t(count), uint32_t(n)));
    if (link_gone(cha->FT_IO_Status))
        link_lost_ = true;
    n += got;
    avail_ = std::max<int64_t>(0, avail_ - got);
    return got;
}

void TTrebo::consume(int32_t upto, int32_t n)
{
    upto = std::clamp(upto, 0, n);
    uint8_t* b = cha->FT_In_Buffer.data();
    if (upto < n)
        std::memmove(b, b + upto, size_t(n - upto));
    carry_ = n - upto;
}

bool TTrebo::link_gone(int32_t status)
{
    using namespace qx::ftdi;
    return status == FT_INVALID_HANDLE || status == FT_DEVICE_NOT_FOUND || status == FT_DEVICE_NOT_OPENED ||
           status == FT_IO_ERROR;
}

bool TTrebo::next_shot(uint32_t a, uint32_t b)
{
    const uint32_t d = trebo_wire::shots_forward(a, b);
    return d >= 1 && d <= kNextShots;
}

int32_t TTrebo::next_frame_in(int32_t s, int32_t from, int32_t end, int32_t n)
{
    // The next frame's mark, carrying the next shot count, between this frame's header and
    // `end` (a mark of sample bytes carries no such count).
    const uint8_t* b = cha->FT_In_Buffer.data();
    const uint32_t a = allz_at(s);
    // (It may begin inside this one's mark: this frame was cut there, and the next one's first
    // bytes completed the mark.)
    const int32_t last = std::min(end, n - kHeader);
    for (int32_t p = std::max(from, s + wire::mark_at); p <= last;) {
        const void* hit = std::memchr(b + p + wire::mark_at, 1, size_t(last - p + 1));
        if (!hit)
            break;
        p = int32_t(static_cast<const uint8_t*>(hit) - b) - wire::mark_at;
        if (mark_bytes(b + p) && next_shot(a, allz_at(p)))
            return p;
        ++p;
    }
    return -1;
}

int32_t TTrebo::frame_in(int32_t want, int32_t& end)
{
    int32_t n = carry_;
    carry_ = 0;
    end = 0;
    // Whether the stream delivered all that was asked: then the rest of a frame is on its way.
    bool live = true;
    for (int round = 0; round < kMaxRounds; ++round) {
        if (n < want && live && read_more(n, want - n) < want - n)
            live = false;
        // The frame read last ended where these bytes begin; a read that waited its time-out
        // for them and got none found the stream ended there.
        if (round == 0)
            judge_open_end(n, n == 0 && !live && cha->FT_IO_Status == 0 && !link_lost_);
        if (n < 11) {
            consume(0, n); // a frame's first bytes stay for the rest to come
            return -1;
        }
        int32_t s = find_start(n);
        if (s < 0) {
            // No mark: none of these bytes but the last header's length less one can begin a frame. Those stay, and
            // while the stream goes on, the search goes on behind them.
            stray_first_ = stray_first_ || (n > 62 && Tarr->scan_firstallz < 0 && !line_taken_);
            stray_tail_ = stray_tail_ || n > kHeader - 1;
            consume(std::max(0, n - (kHeader - 1)), n);
            n = carry_;
            carry_ = 0;
            if (live)
                continue;
            carry_ = n;
            return n;
        }
        stray_tail_ = false;
        if (cycle_next_) {
            // Kept at the buffer's start for the next line's slot 1; this slot's frame is lost.
            consume(s, n);
            kopfoffset = 0;
            return n;
        }
        if (have_shot_ && !start_sure_ && live) {
            // A start that does not continue the stream: the frame that does may follow in the
            // bytes waiting (this one lost its mark, or sample words formed one).
            if (avail_ < want)
                avail_ = queue_bytes();
            read_more(n, int32_t(std::min<int64_t>(avail_, want)));
            for (int32_t j = 0; j <= last_start(n); ++j) {
                if (consistent_start(j, n)) {
                    s = j;
                    start_sure_ = true;
                    break;
                }
            }
        }
        // All of the frame; a header field taken for a mark gives way to its frame's start.
        for (int i = 0; i < 16; ++i) {
            if (live && n < s + want && read_more(n, s + want - n) < s + want - n)
                live = false;
            if (start_sure_)
                break;
            const int32_t o = header_owner(s, n);
            if (o == s)
                break;
            s = o;
        }
        if (n < s + want && !live) {
            // A frame still arriving: kept whole at the buffer's start for a later read.
            consume(s, n);
            kopfoffset = 0;
            end = -1;
            return carry_;
        }
        kopfoffset = s;
        // (A whole frame of an earlier line ahead of it, late, is no stray bytes: its count says
        // where it belongs.)
        const uint32_t ahead = allz_at(0);
        const bool late_ahead =
            s == want && mark_at(0, n) && have_floor_ && !follows(line_floor_, ahead) && ahead != line_floor_;
        stray_first_ = stray_first_ || (s > 0 && !late_ahead && Tarr->scan_firstallz < 0 && !line_taken_);
        // And the next frame's start, as far as it is waiting already (a header inside this
        // frame's bytes shows it cut).
        const int32_t need = s + want + kHeader - n;
        if (live && need > 0) {
            if (avail_ < need)
                avail_ = queue_bytes();
            read_more(n, int32_t(std::min<int64_t>(avail_, need)));
        }
        // The next frame begins right after this one, or inside it when this one was cut.
        // (A mark where the next frame should begin is its own only with the next shot count:
        // sample words of a frame cut short may form one.)
        int32_t next = std::min(n, s + want);
        if (!mark_at(s + want, n) || !next_shot(allz_at(s), allz_at(s + want))) {
            const int32_t p = next_frame_in(s, s + wire::mark_at, s + want - 1, n);
            if (p >= 0)
                next = p;
        }
        // (Cut short, it is no frame; the next read starts on the next one.)
        end = next;
        return n;
    }
    carry_ = n;
    return n;
}

int32_t TTrebo::hole_usbdata(int32_t slot, int32_t)
{
    const auto& sp = paraset.syncpara;
    int32_t result = -1;
    const int32_t want = int32_t(sp.getbyte) + foverbyte;
    expect_code_ = slot >= 1 && slot <= 4 ? int32_t(qx::Round(paraset.headarr.sc_cha[slot])) : 0;
    prev_end_ = Verdict::open;
    for (int reread = 0;; ++reread) {
        kopfoffset = loffset;
        frame_odd_ = false;
        frame_held_ = false;
        frame_long_ = false;
        frame_late_ = false;
        frame_shot_ok_ = false;
        frame_end_ = Verdict::broken;
        end_verdict_ = Verdict::open;
        end_quiet_ = false;
        int32_t end = 0;
        int32_t n = frame_in(want, end);
        // The end of the frame before, judged by these bytes (by the first read only: a frame
        // read again for its channel code is no data).
        if (reread == 0) {
            prev_end_ = end_verdict_;
            prev_quiet_ = end_quiet_;
        }
        if (link_lost_) {
            // The adapter is gone: the bytes of the frame it was sending are no frame.
            drop_stream();
            return -1;
        }
        if (n < 11)
            return -1;
        if (end == 0)
            return -2; // no frame start in the bytes read
        if (end < 0) {
            // A frame still arriving: decoded as far as it came, taken whole by a later read.
            result = konvert2zeile(true, n, slot, &paraset);
            return std::min(result, int32_t(sp.danz) - 1);
        }
        // A frame that ends before its length (the next one began early) lacks bytes somewhere:
        // its trailing bytes are not taken for samples, and it is not whole.
        const int32_t s = kopfoffset;
        const bool full = end - s >= want;
        const int32_t stop = full ? std::min(n, s + want) : std::max(s, end - foverbyte);
        result = konvert2zeile(true, stop, slot, &paraset);
        if (!full)
            result = std::min(result, int32_t(sp.danz) - 1);
        // A frame of its whole length is data only when its end is confirmed: the next frame's
        // header lies there, or (nothing after it yet) the next read shows it.
        const uint32_t shot = allz_at(s);
        const frame_fields fields = fields_at(s);
        if (full && kopfoffset == s)
            frame_end_ = n < end + kHeader                      ? Verdict::open
                         : header_follows(end, n, shot, fields) ? Verdict::sure
                                                                : Verdict::broken;
        if (frame_end_ == Verdict::broken && full && kopfoffset == s && result > 0) {
            // The next frame's header further on: the device sends longer frames than asked.
            const int32_t p = longer_end(s, end, n, fields);
            if (p > 0) {
                frame_long_ = true;
                note_long_frames(p - s - want);
                end = p;
            }
        }
        const bool next_known = frame_end_ == Verdict::sure || frame_long_;
        const uint32_t next = next_known ? allz_at(end) : 0;
        consume(end, n);
        if (frame_end_ == Verdict::open) {
            end_open_ = true;
            open_shot_ = shot;
            open_fields_ = fields;
        }
        // A frame whose end is broken is lost at its count, unless a whole copy of it follows or
        // a later count passes it.
        if (frame_end_ == Verdict::broken && !frame_long_ && slot == 1) {
            // Its header came whole: a count held back before it, which it follows, stands.
            if (have_held_ && next_shot(held_shot_, shot))
                judge_held_count(shot);
            if (!have_held_)
                note_damaged(shot);
        }
        if (result <= 0)
            return result;
        frame_shot_ = shot;
        frame_shot_ok_ = true;
        // Nor is its count taken when its end is not the next frame's start. A frame longer than
        // asked is no data; its count is taken. It is reported short, which alone keeps its line
        // from being stored whole.
        if (frame_long_) {
            take_shot(shot, true, next);
            return std::min(result, int32_t(sp.danz) - 1);
        }
        const bool taken = frame_end_ != Verdict::broken && take_shot(shot, next_known, next);
        frame_odd_ = frame_end_ == Verdict::broken || !taken;
        if (!correct_reading || reread >= kMaxRereads || slot < 1 || slot > 4)
            return result;
        if (qx::Round(paraset.headarr.sc_cha[slot]) == qx::Round(paraset.rzeile.headrow.reserve[6]))
            return result;
    }
}

int32_t TTrebo::longer_end(int32_t s, int32_t end, int32_t& n, const frame_fields& f)
{
    // Frames up to some KiB longer, within the bytes waiting (no read waits for more).
    const int32_t want = end - s;
    const int32_t reach = std::min<int64_t>(int64_t(FT_BufferSize) - n, int64_t(std::max(want, 4096)) + kHeader);
    if (avail_ < reach)
        avail_ = queue_bytes();
    read_more(n, int32_t(std::min<int64_t>(avail_, std::max(0, s + want + reach - n))));
    for (int32_t from = end + 1;;) {
        const int32_t p = next_frame_in(s, from, n, n);
        if (p < 0)
            return -1;
        if (fields_at(p) == f)
            return p;
        from = p + 1;
    }
}

void TTrebo::note_long_frames(int32_t extra)
{
    if (extra == long_logged_)
        return;
    long_logged_ = extra;
    qCWarning(lcDevice).nospace() << "echoscope data channel: the frames are " << extra
                                  << " bytes longer than the parameter block asks for; they are not stored and count "
                                  << "as lost";
}

int32_t TTrebo::queue_bytes()
{
    if (cha->Get_USB_Device_QueueStatus() != 0)
        return 0;
    return int32_t(std::min<uint32_t>(cha->FT_Q_Bytes, 0x7FFFFFFF));
}

// The fetch reads the same whether only the last line is asked for or not.
int32_t TTrebo::hole_Data(bool)
{
    auto& row = paraset.rzeile.headrow;
    const auto& sp = paraset.syncpara;
    row.allz = -1;
    rb1 = rb2 = 0;
    runza += 1;
    runtime = runtimer->lz();
    int32_t result = -1;
    const int32_t nslot = std::clamp<int32_t>(sp.sc_anz, 1, 4);

    switch (fadcmode) {
    case 0: {
        const bool opens = !Tarr->fsimul->is_open();
        result = Tarr->load_zeile(&paraset);
        if (opens)
            replay_head();
        if (result < 0)
            row.allz = -1; // a row read only in part is not stored
        Tarr->add_zeile(&paraset);
        break;
    }
    case 1: {
        rb1 = rb2 = queue_bytes();
        avail_ = rb1;
        row.runtime = float(runtime);
        syncloops = 0;
        const int64_t cycle = int64_t(nslot) * (int64_t(sp.getbyte) + foverbyte);
        // Only the cycles waiting now: a device that keeps sending cannot hold the fetch. A line
        // cut short takes less than a cycle, so that whole cycles may be left, read ahead, once
        // nothing more waits: those are read too, while the bytes kept shrink, so that a fetch
        // that leaves the queue empty leaves no line of its time behind.
        const int64_t maxloops = std::max<int64_t>(1, cycle > 0 ? (int64_t(rb1) + carry_) / cycle : 1);
        int32_t kept = carry_; // bytes kept after the cycle before
        bool more = false;
        // The result counts a line's frames in full only when it is data: stored, or held back
        // and not dropped by the end of the fetch; frames of a line that is no data count as
        // short, so that the measuring step reports them.
        const int32_t partial = int32_t(sp.danz) - 1;
        int32_t best = -1;      // the largest result of any frame (frames read)
        int32_t held_r = -1;    // the line held back in this fetch: its result
        uint64_t held_here = 0; // and its number
        do {
            // A line holds one whole frame per slot, all of one cycle (counts following each
            // other, slot 1 first), each ending where the next frame's header begins, or it is
            // not stored. The last frame's end is often judged only by the next read: the line
            // waits for it (held back), as it does for a count that skips shots.
            bool whole = true;
            uint32_t first = 0;
            int32_t line_r = -1;
            bool first_count = false; // the count of its slot-1 frame was taken (or waits)
            const auto frame = [&](int32_t slot) {
                const int32_t r = hole_usbdata(slot, 0);
                if (open_owner_ == EndOwner::line) {
                    whole = whole && prev_end_ == Verdict::sure;
                    if (!end_open_)
                        open_owner_ = EndOwner::none;
                } else if (open_owner_ == EndOwner::held && prev_end_ != Verdict::open) {
                    held_end_ = prev_end_;
                    held_quiet_ = prev_quiet_;
                    open_owner_ = EndOwner::none;
                }
                settle_held(); // the line before goes first
                whole = whole && r >= sp.danz && !frame_odd_;
                if (frame_end_ == Verdict::open)
                    open_owner_ = EndOwner::line;
                if (slot == 1) {
                    first = frame_shot_;
                    first_count = r > 0 && frame_shot_ok_ && !frame_late_ &&
                                  ((have_shot_ && last_shot_ == first) || (have_held_ && held_shot_ == first));
                } else
                    whole = whole && frame_shot_ == trebo_wire::shot_count(first + uint32_t(slot - 1));
                line_r = std::max(line_r, r);
                best = std::max(best, r);
                if (best > 0)
                    testz += 1;
            };
            // A frame that is no data ends the line: the next frame read is taken for slot 1
            // again, so that the cycle after it is read whole.
            for (int32_t slot = 1; slot <= nslot && whole; ++slot)
                frame(slot);
            if (readonemore && whole) {
                readonemore = false;
                frame(nslot);
            }
            if (!whole) {
                // A line whose frames did not all come whole is lost in its own line, at its
                // count, when its first frame's header came with a count that goes forward.
                if (first_count && have_held_ && held_shot_ == first) {
                    have_held_ = false;
                    first_count = count_stands(first);
                    commit_shot(first, first_count);
                }
                if (first_count)
                    lose_shots(&paraset, trebo_wire::shot_count(first + uint32_t(nslot - 1)), nslot);
                row.allz = -1;
                result = std::max(result, std::min(line_r, partial));
            }
            const bool open_last = open_owner_ == EndOwner::line;
            if (whole && (open_last || frame_held_)) {
                if (held_r >= 0)
                    result = std::max(result, std::min(held_r, partial)); // dropped by this one
                hold_line(!open_last, !frame_held_);
                held_r = line_r;
                held_here = held_seq_;
                if (open_last)
                    open_owner_ = EndOwner::held;
            } else {
                if (open_last)
                    open_owner_ = EndOwner::none;
                Tarr->add_zeile(&paraset);
                if (whole)
                    result = std::max(result, line_r);
            }
            rb2 = queue_bytes();
            syncloops += 1;
            const bool ahead = rb2 == 0 && (syncloops <= maxloops || carry_ < kept);
            kept = carry_;
            more = int64_t(rb2) + carry_ >= cycle && !link_lost_ && (syncloops < maxloops || ahead);
        } while (more);
        // Nothing waits behind the last frame: the next frame's header, or no byte within the
        // quiet time (the stream paused there), judges it now, so that a triggered run's last
        // shot is stored (or counted lost) with this fetch and not with the next trigger.
        // A frame begun behind it whose rest does not come within the quiet time was cut short
        // on the way: it counts lost now.
        // (So are bytes less than a header waiting behind it, a frame cut inside its header.)
        const bool short_tail = int64_t(rb2) + carry_ < kHeader;
        if ((rb2 == 0 || short_tail) && !link_lost_) {
            if (short_tail) {
                await_held_end();
                settle_held();
            }
            if (rb2 == 0 || queue_bytes() == 0) {
                settle_cut_frame();
                settle_cut_after();
            }
        }
        if (held_r >= 0)
            result = std::max(result, dropped_seq_ == held_here ? std::min(held_r, partial) : held_r);
        break;
    }
    case 2: {
        rb1 = queue_bytes();
        avail_ = 0;
        bool whole = true;
        // A frame is the whole answer to its request (or the first of the double shot's two):
        // its end is confirmed by the other's header, or by nothing following it.
        const auto frame = [&](int32_t slot, bool last) {
            int32_t r = hole_usbdata(slot, 0);
            const Verdict before = prev_end_; // the end of the frame before, judged by this read
            // A request's last frame has none behind it: a frame followed by another (at once or
            // within the quiet time) answered an earlier request (late), and the answer is the
            // one after it.
            bool ends = true, judged = false;
            for (int k = 0; last && r > 0 && k < kMaxRounds; ++k) {
                if (frame_end_ == Verdict::open) {
                    ends = answer_ends();
                    judged = true;
                    if (!ends || carry_ < kHeader)
                        break;
                } else if (frame_end_ != Verdict::sure) {
                    break;
                }
                qCInfo(lcDevice) << "shot" << frame_shot_ << "not stored: it answered an earlier request (late)";
                r = hole_usbdata(slot, 0);
                ends = true;
                judged = false;
            }
            if (open_owner_ == EndOwner::line) {
                whole = whole && before == Verdict::sure;
                open_owner_ = EndOwner::none;
            }
            whole = whole && r >= sp.danz && frame_end_ != Verdict::broken;
            if (frame_end_ == Verdict::open) {
                if (last)
                    whole = (judged ? ends : answer_ends()) && whole;
                else
                    open_owner_ = EndOwner::line;
            }
            result = std::max(result, r);
        };
        // The frames of a request are the only ones the device sends: what waits before it
        // (left over from an earlier request, or garbage) is dropped, so that a line never
        // holds an older shot than the one asked for.
        if (hooks && hooks->double_shot()) {
            drop_rx();
            async_request(5);
            rb1 = queue_bytes();
            frame(1, false);
            frame(2, true);
        } else {
            for (int32_t slot = 1; slot <= nslot; ++slot) {
                drop_rx();
                async_request(int32_t(qx::Round(paraset.headarr.sc_cha[slot])));
                frame(slot, true);
            }
        }
        end_open_ = false;
        open_owner_ = EndOwner::none;
        rb2 = queue_bytes();
        // A line holds one whole frame per slot, or it is not stored: its shots count as lost,
        // and its frames as short.
        if (whole) {
            row.allz = float(runza);
            row.leerz = 0;
            row.runtime = float(runtime);
        } else {
            if (result > 0) {
                row.allz = float(runza);
                Tarr->count_lost(&paraset, nslot);
                result = std::min(result, int32_t(sp.danz) - 1);
            }
            row.allz = -1;
        }
        Tarr->add_zeile(&paraset);
        break;
    }
    default: break;
    }
    if (link_lost_) {
        // Pulled out (or failing for good): nothing of this fetch is data, and the link counts
        // as closed, so that the measuring step reports no data and opens it again. Channel B
        // stays open for the controller's stop.
        link_lost_ = false;
        row.allz = -1;
        result = -1;
        are_open = false;
        cha->close();
        drop_stream();
        ferr = trebo_err::usb_closed;
        fire();
    }
    if (fadcmode == 1 || fadcmode == 2)
        note_adapter_errors(false);
    if (hooks && hooks->window_visible())
        hooks->messung_anzeigen(result);
    return result;
}

void TTrebo::note_adapter_errors(bool now)
{
    if (!cha->is_open())
        return;
    const FT_LINE_ERRORS e = cha->line_errors();
    const uint64_t o = cha->reader_overruns();
    if (e.total() < logged_errors_.total() || o < logged_overruns_) {
        // Counts of a channel opened anew.
        logged_errors_ = FT_LINE_ERRORS{};
        logged_overruns_ = 0;
    }
    if (e.total() == logged_errors_.total() && o == logged_overruns_)
        return;
    const int64_t t = qx::nowMicros();
    if (!now && t - logged_at_ < 1000000)
        return;
    qCWarning(lcDevice).nospace() << "echoscope data channel: the adapter reported errors in "
                                  << e.total() - logged_errors_.total() << " more packets (overrun "
                                  << e.overrun - logged_errors_.overrun << ", parity "
                                  << e.parity - logged_errors_.parity << ", framing "
                                  << e.framing - logged_errors_.framing << "), its reader was full "
                                  << o - logged_overruns_ << " more times; frames of that time may be lost (since the "
                                  << "channel was opened: " << e.total() << " packets, " << o << " times)";
    logged_errors_ = e;
    logged_overruns_ = o;
    logged_at_ = t;
}
