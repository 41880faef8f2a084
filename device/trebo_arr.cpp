#include "trebo_arr.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <future>
#include <limits>
#include <new>
#include <system_error>
#include <numeric>

#include "device_log.h"
#include "qx_application.h"
#include "qx_dialogs.h"
#include "qx_ftdi.h"
#include "qx_ftdi_trebo.h"
#include "qx_rtl.h"
#include "vq_file.h"

using qx::ftdi::trebo_wire::shot_wrap;

namespace {
trebo_status_hook* g_status = nullptr;

// a + b held within 32 bits: counts that come from a file may add up beyond them.
int32_t add_held(int32_t a, int64_t b)
{
    return static_cast<int32_t>(
        std::clamp<int64_t>(int64_t(a) + b, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// Slot count and samples per slot of a line sized from an array header (bounded).
int32_t head_slots(const r_headarr& a) { return static_cast<int32_t>(qx::RoundClamp(a.sc_anz, 0, 4)); }
int32_t head_danz(const r_headarr& a) { return static_cast<int32_t>(qx::RoundClamp(a.danz, 0, qarr_max_danz)); }
// Lines a ring of the header's length allocates (0: an empty ring).
int32_t head_lines(const r_headarr& a)
{
    const double spl = a.spl;
    return std::isfinite(spl) && spl >= 2
               ? static_cast<int32_t>(qx::RoundClamp(spl, 2, std::numeric_limits<int32_t>::max() - 10)) + 10
               : 0;
}
} // namespace

int32_t testz1 = 0;

double qarr_ring_bytes(double spl, int nslot, int danz)
{
    const double line = static_cast<double>(nslot) * danz * sizeof(float) + sizeof(r_zeile) + 2 * sizeof(int32_t);
    return (spl + 10) * line;
}

trebo_status_hook* set_trebo_status_hook(trebo_status_hook* h)
{
    trebo_status_hook* prev = g_status;
    g_status = h;
    return prev;
}

trebo_status_hook* trebo_status() { return g_status; }

TRorerurr::TRorerurr()
    : fraw(std::make_unique<vq::o_funt>()), fraw2(std::make_unique<vq::o_funt>()),
      fsimul(std::make_unique<vq::o_funt>())
{
    init_arr1(&paraset);
}

TRorerurr::~TRorerurr() { close_files(); }

void TRorerurr::empty_ring()
{
    datarr.lines.clear();
    datarr.errors.clear();
    datarr.rb1.clear();
    datarr.lanz = 0;
}

bool TRorerurr::init_zeile1(p_paraset pparaset, p_zeile pzeile)
{
    const int32_t nslot = head_slots(pparaset->headarr);
    const int32_t danz = head_danz(pparaset->headarr);
    try {
        pzeile->headrow = pparaset->rzeile.headrow;
        for (int j = 1; j <= 4; ++j) {
            if (j <= nslot)
                pzeile->data[j].assign(static_cast<size_t>(danz), 0.0f);
            else
                pzeile->data[j].clear();
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

bool TRorerurr::init_arr1(p_paraset pparaset)
{
    const auto fail = [this]() {
        empty_ring();
        qx::showMessage(QString::fromLatin1(trebo_msg_outofmemory));
        return false;
    };

    // Made before anything of the ring changes: what the messages handled meanwhile do finds
    // the ring as it was.
    std::vector<r_zeile> prepared = prepare_lines(pparaset->headarr);
    if (before_init)
        before_init();
    datarr.rpos = 0;
    datarr.wpos = 0;
    datarr.posv = 1;
    datarr.run_z = 0;
    datarr.run_f = 0;
    datarr.errorsum = 0;
    errsum_ = 0;
    last_allz = -1;
    scan_firstallz = -1;
    // A scan line that follows the line before without a shot between them begins with the
    // shot after it, whether or not that shot's frame comes.
    first_fixed_ = scan_mode && lines_abut && next_first >= 0;
    if (first_fixed_) {
        scan_firstallz = static_cast<int32_t>(next_first);
        run_allz_ = static_cast<double>(next_first);
        run_shots_ = 0;
    }
    next_first = -1;
    line_shots_ = line_shots;
    continued_ = scan_mode && !first_fixed_ && line_shots_ > 0 ? first_if_continued : -1;
    first_if_continued = -1;
    count_anew_ = false;

    const r_headarr& h = pparaset->headarr;
    const int32_t allocate = head_lines(h);
    const int32_t nslot = head_slots(h);
    const int32_t danz = head_danz(h);
    if (allocate > 0 && qarr_ring_bytes(allocate - 10, nslot, danz) > mem_budget)
        return fail();

    try {
        last_paraset = *pparaset;
        const auto& s = pparaset->syncpara;
        // The frame decoder may convert up to four values beyond danz x k.
        inarr.assign(static_cast<size_t>(s.danz) * static_cast<size_t>(std::max(1, s.danzkorrfak)) + 6, 0.0f);
        if (!init_zeile1(pparaset, &pparaset->rzeile))
            return fail();
        datarr.headarr = h;
        datarr.errors.assign(static_cast<size_t>(allocate), 0);
        datarr.rb1.assign(static_cast<size_t>(allocate), 0);
        if (!prepared.empty())
            datarr.lines.swap(prepared); // sized anew below should the geometry have changed
        datarr.lines.resize(static_cast<size_t>(allocate));
        for (int32_t i = 0; i < allocate; ++i)
            if (!init_zeile1(pparaset, &datarr.lines[static_cast<size_t>(i)]))
                return fail();
    } catch (const std::bad_alloc&) {
        return fail();
    }
    // spl < 2: an empty ring that readers skip.
    datarr.lanz = allocate > 0 ? allocate - 11 : 0;
    return true;
}

std::vector<r_zeile> TRorerurr::prepare_lines(const r_headarr& h)
{
    const int32_t allocate = head_lines(h);
    const int32_t nslot = head_slots(h);
    const int32_t danz = head_danz(h);
    const auto fits = [&] {
        if (datarr.lines.size() != static_cast<size_t>(allocate))
            return false;
        for (const r_zeile& z : datarr.lines)
            for (int j = 1; j <= 4; ++j)
                if (z.data[j].size() != static_cast<size_t>(j <= nslot ? danz : 0))
                    return false;
        return true;
    };
    auto* app = QCoreApplication::instance();
    if (preparing_ || allocate == 0 || !app || QThread::currentThread() != app->thread() ||
        qarr_ring_bytes(allocate - 10, nslot, danz) < prepare_from ||
        qarr_ring_bytes(allocate - 10, nslot, danz) > mem_budget || fits())
        return {};
    preparing_ = true;
    struct Done {
        bool& f;
        ~Done() { f = false; }
    } done{preparing_};
    std::future<std::vector<r_zeile>> made;
    try {
        made = std::async(std::launch::async, [allocate, nslot, danz] {
            std::vector<r_zeile> lines;
            try {
                lines.resize(static_cast<size_t>(allocate));
                for (r_zeile& z : lines)
                    for (int j = 1; j <= nslot; ++j)
                        z.data[j].assign(static_cast<size_t>(danz), 0.0f);
            } catch (const std::bad_alloc&) {
                lines.clear(); // the ring's own allocation reports it
            }
            return lines;
        });
    } catch (const std::system_error& e) {
        qCWarning(lcDevice) << "no thread to prepare the ring's lines, they are made here:" << e.what();
        return {};
    }
    while (made.wait_for(std::chrono::microseconds(qx::ftdi::kReadWaitSliceMicros)) != std::future_status::ready)
        qx::processMessages();
    return made.get();
}

int32_t TRorerurr::nachher(int32_t z, int32_t* pvz)
{
    if (datarr.lanz < 1)
        return 0;
    if (z + 1 > datarr.lanz - 1) {
        if (pvz)
            *pvz = -*pvz;
        return 0;
    }
    return z + 1;
}

int32_t TRorerurr::vorher(int32_t z, int32_t* pvz)
{
    if (datarr.lanz < 1)
        return 0;
    if (z - 1 < 0) {
        if (pvz)
            *pvz = -*pvz;
        return datarr.lanz - 1;
    }
    return z - 1;
}

int32_t TRorerurr::error_sum()
{
    // Also takes up counts that were written into errors directly.
    errsum_ = std::accumulate(datarr.errors.begin(), datarr.errors.end(), int64_t{0});
    return static_cast<int32_t>(
        std::clamp<int64_t>(errsum_, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

void TRorerurr::set_error(int32_t pos, int32_t value)
{
    if (pos < 0 || static_cast<size_t>(pos) >= datarr.errors.size())
        return;
    int32_t& e = datarr.errors[static_cast<size_t>(pos)];
    // The sum follows every change, so that storing a line costs the same whatever the ring's
    // length.
    errsum_ += int64_t(value) - e;
    e = value;
    datarr.errorsum = static_cast<int32_t>(
        std::clamp<int64_t>(errsum_, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

int32_t TRorerurr::rb1_percent() const
{
    const double b = prb1 ? *prb1 : 0;
    return static_cast<int32_t>(qx::Round(b / 65536.0 * 100.0));
}

void TRorerurr::store_line(int32_t pos, p_paraset pparaset)
{
    r_zeile& line = datarr.lines[static_cast<size_t>(pos)];
    const auto& s = pparaset->syncpara;
    const int nslot = std::min<int>(s.sc_anz, 4);
    for (int j = 1; j <= nslot; ++j) {
        const auto& src = pparaset->rzeile.data[j];
        auto& dst = line.data[j];
        const size_t n = std::min({static_cast<size_t>(s.danz), src.size(), dst.size()});
        std::copy_n(src.begin(), n, dst.begin());
    }
    line.headrow = pparaset->rzeile.headrow;
}

void TRorerurr::add_zeile(p_paraset pparaset)
{
    const float allz = pparaset->rzeile.headrow.allz;
    if (!std::isfinite(allz) || allz < 0)
        return;
    if (rawsave && !save_zeile(pparaset))
        stop_rawsave();
    if (datarr.lanz < 1 || datarr.lines.empty())
        return;
    note_run(allz);
    if (scan_mode)
        set_scan_mode(pparaset);
    else
        set_normal_mode(pparaset);
    datarr.run_z = static_cast<int32_t>(
        std::clamp<int64_t>(run_shots_, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

void TRorerurr::note_run(float allz)
{
    // Shots since the first line of the run, by the device's counts (counted across the wrap of
    // its 24-bit counter; scan placement replaces the line's count by its ring position).
    if (scan_firstallz < 0 && continued_ >= 0 && std::isfinite(allz)) {
        // The line's first frame lies within its length of the line before's end: the count
        // went on across the restart, and the line begins there.
        const int64_t d = shot_step(double(continued_), allz);
        if (d >= 0 && d < line_shots_) {
            scan_firstallz = static_cast<int32_t>(continued_);
            run_allz_ = static_cast<double>(continued_);
            run_shots_ = 0;
            first_fixed_ = true;
        } else {
            count_anew_ = true;
        }
        continued_ = -1;
    }
    if (scan_firstallz < 0) {
        scan_firstallz = static_cast<int32_t>(qx::RoundClamp(allz, 0, std::numeric_limits<int32_t>::max()));
        run_shots_ = 0;
    } else {
        run_shots_ =
            std::clamp<int64_t>(run_shots_ + shot_step(run_allz_, allz), -(int64_t{1} << 62), int64_t{1} << 62);
    }
    run_allz_ = allz;
}

void TRorerurr::count_lost(p_paraset pparaset, int32_t shots)
{
    const float allz = pparaset->rzeile.headrow.allz;
    if (!std::isfinite(allz) || allz < 0 || datarr.lanz < 1 || datarr.lines.empty())
        return;
    note_run(allz);
    datarr.run_z = static_cast<int32_t>(
        std::clamp<int64_t>(run_shots_, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
    const int32_t w = datarr.wpos;
    if (!scan_mode) {
        const int32_t count = static_cast<int32_t>(qx::RoundClamp(allz, 0, std::numeric_limits<int32_t>::max()));
        const int64_t c = last_allz >= 0 ? shot_step(last_allz, count) : shots;
        const int32_t lost = static_cast<int32_t>(std::clamp<int64_t>(c, 0, std::numeric_limits<int32_t>::max() / 2));
        last_allz = count;
        // Counted with the newest line (no line holds them).
        set_error(w, add_held(datarr.errors[static_cast<size_t>(w)], lost));
        datarr.run_f = add_held(datarr.run_f, lost);
        return;
    }
    const int32_t p = scan_position(allz);
    if (p < 0 || (last_allz >= 0 && p <= w))
        return; // its position holds a line already
    // (A line whose first shot was given has its positions before this one lost too.)
    const int32_t from = last_allz >= 0 ? w + 1 : first_fixed_ ? 0 : p;
    for (int32_t i = from; i <= p; ++i) {
        if (i != w)
            datarr.lines[static_cast<size_t>(i)] = datarr.lines[static_cast<size_t>(w)];
        datarr.lines[static_cast<size_t>(i)].headrow.allz = static_cast<float>(i);
        set_error(i, 1);
        datarr.rb1[static_cast<size_t>(i)] = rb1_percent();
        datarr.run_f = add_held(datarr.run_f, 1);
    }
    last_allz = p;
    datarr.wpos = p;
}

void TRorerurr::count_unreached(p_paraset pparaset)
{
    const int64_t end = line_end();
    if (end < 0 || (last_allz >= 0 && datarr.wpos + 1 >= line_shots_))
        return;
    auto& row = pparaset->rzeile.headrow;
    const float keep = row.allz;
    row.allz = static_cast<float>((end + shot_wrap - 1) % shot_wrap);
    count_lost(pparaset, 1);
    row.allz = keep;
}

int64_t TRorerurr::shot_step(double from, double to)
{
    if (!std::isfinite(from) || !std::isfinite(to))
        return 0;
    // Counts from a file may lie anywhere a float reaches: the step is taken as a double and
    // held within 2^53 shots before it becomes an integer.
    double d = std::nearbyint(to) - std::nearbyint(from);
    // Counts of the device lie in 0 .. 2^24 - 1: a step back by more than half of that is a
    // step forward across the wrap. (A replay that starts its file again steps back a little.)
    const bool device = from >= 0 && from < double(shot_wrap) && to >= 0 && to < double(shot_wrap);
    if (device && d < -double(shot_wrap) / 2)
        d += shot_wrap;
    constexpr int64_t held = int64_t{1} << 53;
    return qx::RoundClamp(d, -held, held);
}

void TRorerurr::set_normal_mode(p_paraset pparaset)
{
    const int32_t allz =
        static_cast<int32_t>(qx::RoundClamp(pparaset->rzeile.headrow.allz, 0, std::numeric_limits<int32_t>::max()));
    datarr.wpos = nachher(datarr.wpos, &datarr.posv);
    // One cycle of sc_anz shots per line; the surplus counts as lost. Nothing is lost before the
    // first line of a run.
    int32_t c = 0;
    if (last_allz >= 0)
        c = static_cast<int32_t>(std::clamp<int64_t>(shot_step(last_allz, allz) - pparaset->syncpara.sc_anz, 0,
                                                     std::numeric_limits<int32_t>::max()));
    last_allz = allz;
    const int32_t w = datarr.wpos;
    store_line(w, pparaset);
    set_error(w, c);
    datarr.rb1[static_cast<size_t>(w)] = rb1_percent();
    datarr.run_f = add_held(datarr.run_f, c);
}

int64_t TRorerurr::line_end() const
{
    if (!scan_mode || line_shots_ <= 0 || scan_firstallz < 0)
        return -1;
    return (int64_t(scan_firstallz) + line_shots_) % shot_wrap;
}

int32_t TRorerurr::scan_position(float allz) const
{
    // Shots since the first line of the run, across the wrap of the 24-bit shot counter.
    double d = static_cast<double>(allz) - scan_firstallz;
    if (std::isfinite(d) && d < -double(shot_wrap) / 2)
        d += shot_wrap;
    const double pd = d * scan_fak;
    if (!std::isfinite(pd) || pd < -0.5)
        return -1; // before the first line of the run
    return static_cast<int32_t>(std::max<int64_t>(-1, std::min<int64_t>(qx::Round(std::min(pd, 1e9)), datarr.lanz)));
}

void TRorerurr::set_scan_mode(p_paraset pparaset)
{
    testz1 += 1;
    const int32_t p = scan_position(pparaset->rzeile.headrow.allz);
    if (p < 0)
        return; // before the first line of the run: not placed
    auto& row = pparaset->rzeile.headrow;
    if (p <= datarr.wpos) {
        row.allz = static_cast<float>(p);
        int32_t c = 0;
        if (last_allz >= 0)
            c = static_cast<int32_t>(std::clamp<int64_t>(int64_t(p) - last_allz - pparaset->syncpara.sc_anz, 0,
                                                         std::numeric_limits<int32_t>::max()));
        last_allz = p;
        store_line(p, pparaset);
        set_error(p, c);
        datarr.rb1[static_cast<size_t>(p)] = rb1_percent();
        datarr.run_f = add_held(datarr.run_f, c);
    } else {
        // Missed triggers: the gap is filled with copies of this line, one lost shot each (from
        // the line's start when its first shot was given and did not come).
        for (int32_t i = last_allz < 0 ? 0 : datarr.wpos + 1; i <= p; ++i) {
            row.allz = static_cast<float>(i);
            last_allz = i;
            store_line(i, pparaset);
            const int32_t e = i < p ? 1 : 0;
            set_error(i, e);
            datarr.rb1[static_cast<size_t>(i)] = rb1_percent();
            datarr.run_f = add_held(datarr.run_f, e);
        }
    }
    datarr.wpos = p;
}

bool TRorerurr::get_zeile(int32_t posi, p_paraset pparaset)
{
    if (datarr.wpos < 0)
        return false;
    if (posi < 0 || static_cast<size_t>(posi) >= datarr.lines.size() || datarr.lanz < 1)
        return false;
    const r_zeile& line = datarr.lines[static_cast<size_t>(posi)];
    const auto& s = pparaset->syncpara;
    const int nslot = std::min<int>(s.sc_anz, 4);
    for (int j = 1; j <= nslot; ++j) {
        auto& dst = pparaset->rzeile.data[j];
        const auto& src = line.data[j];
        const size_t nz = std::min(static_cast<size_t>(s.danz), dst.size());
        std::fill_n(dst.begin(), nz, 0.0f);
        std::copy_n(src.begin(), std::min(nz, src.size()), dst.begin());
    }
    pparaset->rzeile.headrow = line.headrow;
    return true;
}

void TRorerurr::average_calc(p_paraset pparaset)
{
    const int32_t n = std::max<int32_t>(1, average_anz);
    const auto& s = pparaset->syncpara;
    const int nslot = std::min<int>(s.sc_anz, 4);
    const size_t danz = s.danz;
    const float fn = static_cast<float>(n);
    for (int j = 1; j <= nslot; ++j) {
        auto& avg = average_zeile.data[j];
        if (avg.size() < danz)
            avg.resize(danz, 0.0f); // sized by init_zeile1 normally; only a changed geometry grows it
        const auto& src = pparaset->rzeile.data[j];
        const size_t m = std::min(danz, src.size());
        for (size_t k = 0; k < m; ++k)
            avg[k] = src[k] / fn;
        std::fill(avg.begin() + static_cast<std::ptrdiff_t>(m), avg.begin() + static_cast<std::ptrdiff_t>(danz), 0.0f);
    }
    if (n <= 1 || datarr.lanz < 1)
        return;
    int32_t dummy = 1;
    int32_t a = vorher(datarr.wpos, &dummy);
    for (int32_t i = 1; i < n; ++i) {
        const r_zeile& line = datarr.lines[static_cast<size_t>(a)];
        for (int j = 1; j <= nslot; ++j) {
            auto& avg = average_zeile.data[j];
            const auto& src = line.data[j];
            const size_t m = std::min(danz, src.size());
            for (size_t k = 0; k < m; ++k)
                avg[k] += src[k] / fn;
        }
        a = vorher(a, &dummy);
    }
}

QString circle_filename(const QDateTime& t)
{
    return t.toString(QStringLiteral("yyyy-MM-dd_hh.mm.ss")) + QStringLiteral(".cir");
}
