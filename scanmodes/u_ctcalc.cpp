#include "u_ctcalc.h"

#include "qx_dialogs.h"
#include "qx_fft.h"
#include "qx_rtl.h"
#include "u_ctmessen.h"

#include <QFile>
#include <QString>
#include <cmath>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <immintrin.h>
#include <limits>
#include <mutex>
#include <new>
#include <sched.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace {

constexpr int64_t kMaxCount = std::numeric_limits<int32_t>::max();

// Additions of step (single) into a double sum, starting at 0, until the sum reaches target.
// -1 when more than limit additions would be needed; the estimate refuses absurd requests
// before the loop runs.
int64_t count_steps(double target, float step, int64_t limit)
{
    if (!(target > 0.0))
        return 0;
    if (target / step > static_cast<double>(limit) + 2.0)
        return -1;
    double sum = 0.0;
    int64_t n = 0;
    while (target > sum) {
        if (n >= limit)
            return -1;
        sum += step;
        ++n;
    }
    return n;
}

bool step_ok(float step) { return std::isfinite(step) && step > 0.0f; }

QString mb(uint64_t bytes) { return QString::number((bytes >> 20) + ((bytes & 0xFFFFFu) != 0)); }

void refuse_grid_step(float accu)
{
    qx::messageDlg("Invalid grid step: " + QString::number(accu) +
                       " mm\r"
                       "The step must be greater than 0.",
                   qx::MsgDlgType::Error, qx::mbOK);
}

void refuse_angle_step(float angle)
{
    qx::messageDlg("Invalid angle step: " + QString::number(angle) +
                       "°\r"
                       "The angle step must be greater than 0.",
                   qx::MsgDlgType::Error, qx::mbOK);
}

void refuse_too_many(const QString& what)
{
    qx::messageDlg("Too many " + what + "\rPlease choose a larger step.", qx::MsgDlgType::Error, qx::mbOK);
}

void refuse_memory(double panz, double need, uint64_t avail)
{
    qx::messageDlg("The CT images of " + QString::number(panz, 'g', 10) + " x " + QString::number(panz, 'g', 10) +
                       " points need " + QString::number(std::ceil(need / 1048576.0), 'g', 10) + " MB of memory, " +
                       mb(avail) + " MB are available.\rPlease choose a larger step or a shorter length.",
                   qx::MsgDlgType::Error, qx::mbOK);
}

// Bytes of memory the system can still give.
uint64_t system_available()
{
    QFile f("/proc/meminfo");
    if (f.open(QIODevice::ReadOnly)) {
        while (!f.atEnd()) {
            const QByteArray line = f.readLine();
            if (line.startsWith("MemAvailable:")) {
                bool ok = false;
                const qulonglong kb = line.mid(13).trimmed().split(' ').value(0).toULongLong(&ok);
                if (ok)
                    return static_cast<uint64_t>(kb) * 1024u;
            }
        }
    }
    const long pages = sysconf(_SC_AVPHYS_PAGES);
    const long size = sysconf(_SC_PAGESIZE);
    if (pages > 0 && size > 0)
        return static_cast<uint64_t>(pages) * static_cast<uint64_t>(size);
    return 0;
}

// The frames in the order normalize_arrays scales and shows their images.
constexpr TCtFrame kFrames[] = {TCtFrame::amp1, TCtFrame::amp2, TCtFrame::amp3,
                                TCtFrame::vel1, TCtFrame::vel2, TCtFrame::vel3};

// The rotation of one angle: the angle in radians is held as a single; its cosine and sine
// in extended precision, and the same rounded to double.
struct Rotation {
    long double c = 1.0L, s = 0.0L;
    double cd = 1.0, sd = 0.0;
};

Rotation rotation(float winkel)
{
    const float angle =
        static_cast<float>(3.14159265358979323846264338327950288L * static_cast<long double>(winkel) / 180.0L);
    Rotation r;
    r.c = std::cos(static_cast<long double>(angle));
    r.s = std::sin(static_cast<long double>(angle));
    r.cd = static_cast<double>(r.c);
    r.sd = static_cast<double>(r.s);
    return r;
}

// Projection index of the pixel at row panz2 + i, column panz2 + j: panz2 + h rounded to
// nearest (halves to even), h = c j - s i computed in extended precision and held as a single.
int32_t exact_index(const Rotation& r, int32_t panz2, int32_t i, int32_t j)
{
    const long double si = r.s * i;
    const float h = static_cast<float>(r.c * j - si);
    return static_cast<int32_t>(qx::Round(static_cast<double>(panz2) + static_cast<double>(h)));
}

// Two doubles, loaded and stored unaligned.
typedef double D2 __attribute__((vector_size(16)));
inline D2 load2(const double* p)
{
    D2 v;
    std::memcpy(&v, p, sizeof(v));
    return v;
}
inline void store2(double* p, D2 v) { std::memcpy(p, &v, sizeof(v)); }
// The same past the caches, for images larger than they are (p aligned to 16 bytes).
inline void stream2(double* p, D2 v) { _mm_stream_pd(p, reinterpret_cast<__m128d>(v)); }

// Marks an index that the exact form has to decide.
constexpr int32_t kUndecided = std::numeric_limits<int32_t>::min();

// One row (i relative to the centre) of projection indices, computed in single precision.
// That value lies within 4 u n (u the unit roundoff of a single, n = 2 panz2 + 1) of the
// extended-precision single, so the index can only differ where the value lies within that
// margin of a half: there the row holds kUndecided and exact_index decides.
struct IndexRow {
    float c, si, margin;
    int32_t panz2;

    IndexRow(const Rotation& r, int32_t p2, int32_t i)
        : c(static_cast<float>(r.c)), si(static_cast<float>(r.s) * static_cast<float>(i)),
          margin(static_cast<float>(2 * p2 + 2) * 0x1p-20f), panz2(p2)
    {
    }

    // The index of column k, or kUndecided.
    int32_t at(int32_t k) const
    {
        const float h = c * static_cast<float>(k - panz2) - si;
        const float u = h + 0.5f;
        int32_t b = static_cast<int32_t>(u);       // toward zero
        b -= static_cast<float>(b) > u ? 1 : 0;    // down
        const float e = h - static_cast<float>(b); // -0.5 .. 0.5
        return 0.5f - std::fabs(e) < margin ? kUndecided : panz2 + b;
    }
};

// The row one index at a time; true when it holds any undecided.
bool index_row_plain(const Rotation& r, int32_t panz2, int32_t i, int32_t* row)
{
    const IndexRow f(r, panz2, i);
    const int32_t n = 2 * panz2 + 1;
    bool undecided = false;
    for (int32_t k = 0; k < n; ++k) {
        row[k] = f.at(k);
        undecided = undecided || row[k] == kUndecided;
    }
    return undecided;
}

// The same eight at a time in AVX2 instructions, written out so that they are used whatever
// the optimisation level: the same operations in the same order (no fused multiply-add), so
// every index equals the plain form's. The last n mod 8 indices one at a time.
__attribute__((target("avx2"))) bool index_row_avx2(const Rotation& r, int32_t panz2, int32_t i, int32_t* row)
{
    const IndexRow f(r, panz2, i);
    const int32_t n = 2 * panz2 + 1;
    const __m256 c = _mm256_set1_ps(f.c), si = _mm256_set1_ps(f.si), margin = _mm256_set1_ps(f.margin);
    const __m256 half = _mm256_set1_ps(0.5f);
    const __m256 magnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
    const __m256i centre = _mm256_set1_epi32(panz2), undecided = _mm256_set1_epi32(kUndecided);
    __m256i col = _mm256_sub_epi32(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7), centre); // k - panz2
    __m256i any = _mm256_setzero_si256();
    int32_t k = 0;
    for (; k + 8 <= n; k += 8) {
        const __m256 h = _mm256_sub_ps(_mm256_mul_ps(c, _mm256_cvtepi32_ps(col)), si);
        const __m256 u = _mm256_add_ps(h, half);
        __m256i b = _mm256_cvttps_epi32(u); // toward zero
        // down: all bits set (-1) where the truncation lies above u
        b = _mm256_add_epi32(b, _mm256_castps_si256(_mm256_cmp_ps(_mm256_cvtepi32_ps(b), u, _CMP_GT_OQ)));
        const __m256 e = _mm256_sub_ps(h, _mm256_cvtepi32_ps(b));
        const __m256i near_half =
            _mm256_castps_si256(_mm256_cmp_ps(_mm256_sub_ps(half, _mm256_and_ps(e, magnitude)), margin, _CMP_LT_OQ));
        any = _mm256_or_si256(any, near_half);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(row + k),
                            _mm256_blendv_epi8(_mm256_add_epi32(centre, b), undecided, near_half));
        col = _mm256_add_epi32(col, _mm256_set1_epi32(8));
    }
    bool found = !_mm256_testz_si256(any, any);
    for (; k < n; ++k) {
        row[k] = f.at(k);
        found = found || row[k] == kUndecided;
    }
    return found;
}

const bool kAvx2 = __builtin_cpu_supports("avx2");

// True when the row holds any undecided index; with avx2, eight at a time.
bool index_row(const Rotation& r, int32_t panz2, int32_t i, int32_t* row, bool avx2)
{
    return avx2 ? index_row_avx2(r, panz2, i, row) : index_row_plain(r, panz2, i, row);
}

// Settles the undecided indices of a row.
void settle_row(const Rotation& r, int32_t panz2, int32_t i, int32_t* row)
{
    const int32_t n = 2 * panz2 + 1;
    const auto settle = [&](int32_t k) {
        if (row[k] == kUndecided)
            row[k] = exact_index(r, panz2, i, k - panz2);
    };
    // A few per row at most: eight indices at a time looked over for one.
    const __m128i u = _mm_set1_epi32(kUndecided);
    int32_t k = 0;
    for (; k + 8 <= n; k += 8) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + k));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + k + 4));
        if (_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi32(a, u), _mm_cmpeq_epi32(b, u))) != 0)
            for (int32_t m = k; m < k + 8; ++m)
                settle(m);
    }
    for (; k < n; ++k)
        settle(k);
}

// A row of n indices for the calling thread.
int32_t* index_buffer(int32_t n)
{
    thread_local std::vector<int32_t> buf;
    if (buf.size() < static_cast<size_t>(n))
        buf.resize(static_cast<size_t>(n));
    return buf.data();
}

// One row of the scan step's sums.
struct SumRow {
    double *sa, *sv, *sasl, *svsl; // sums
    double *ra, *rv;               // single-angle images a_amp, a_vel, when made alongside
    const int32_t* ix;             // projection index per pixel
    const double* P;               // four values per grid point, zeros at index N
    uint32_t N;
};

// Four doubles, loaded unaligned, with AVX2 where the processor has it.
typedef double D4 __attribute__((vector_size(32)));

#define QX_AVX2 __attribute__((target("avx2"), always_inline)) inline
QX_AVX2 D4 load4(const double* p)
{
    D4 v;
    std::memcpy(&v, p, sizeof(v));
    return v;
}
QX_AVX2 void store4(double* p, D4 v) { std::memcpy(p, &v, sizeof(v)); }
QX_AVX2 D4 entry4(const SumRow& w, int32_t k)
{
    const uint32_t b = static_cast<uint32_t>(w.ix[k]);
    return load4(w.P + 4 * static_cast<size_t>(b < w.N ? b : w.N));
}
#undef QX_AVX2

// How a step writes the single-angle images it makes alongside the sums.
enum class Put { none, store, stream };

// Pixels j.. of a row four at a time with AVX2 (the same additions as two at a time); returns
// the first pixel left. With Put::stream, ra + j is aligned to 16 bytes.
template <Put put> __attribute__((target("avx2"))) int32_t sum_row_avx2(SumRow w, int32_t j, int32_t n)
{
    for (; j + 4 <= n; j += 4) {
        // Four pixels' entries (amp, vel, ampsl, velsl each), transposed into four images.
        const D4 e0 = entry4(w, j), e1 = entry4(w, j + 1), e2 = entry4(w, j + 2), e3 = entry4(w, j + 3);
        const D4 t0 = __builtin_shufflevector(e0, e1, 0, 4, 2, 6);
        const D4 t1 = __builtin_shufflevector(e0, e1, 1, 5, 3, 7);
        const D4 t2 = __builtin_shufflevector(e2, e3, 0, 4, 2, 6);
        const D4 t3 = __builtin_shufflevector(e2, e3, 1, 5, 3, 7);
        const D4 a = __builtin_shufflevector(t0, t2, 0, 1, 4, 5);
        const D4 asl = __builtin_shufflevector(t0, t2, 2, 3, 6, 7);
        const D4 v = __builtin_shufflevector(t1, t3, 0, 1, 4, 5);
        const D4 vsl = __builtin_shufflevector(t1, t3, 2, 3, 6, 7);
        store4(w.sa + j, load4(w.sa + j) + a);
        store4(w.sv + j, load4(w.sv + j) + v);
        store4(w.sasl + j, load4(w.sasl + j) + asl);
        store4(w.svsl + j, load4(w.svsl + j) + vsl);
        if constexpr (put == Put::store) {
            store4(w.ra + j, a);
            store4(w.rv + j, v);
        } else if constexpr (put == Put::stream) {
            stream2(w.ra + j, __builtin_shufflevector(a, a, 0, 1));
            stream2(w.ra + j + 2, __builtin_shufflevector(a, a, 2, 3));
            stream2(w.rv + j, __builtin_shufflevector(v, v, 0, 1));
            stream2(w.rv + j + 2, __builtin_shufflevector(v, v, 2, 3));
        }
    }
    return j;
}

// Back projection of one angle, row by row: with index, the rotation's indices into a_dreh
// first; then every pixel of the four single-angle images takes its projections' values, or
// with sums they are added into the four sums instead (and with shown, a_amp and a_vel take
// theirs in the same pass).
struct BackRows {
    Rotation r;
    bool index = true;
    int32_t panz2 = 0;
    const double* P = nullptr;         // four values per grid point, zeros at index panz
    TCtMatrix<int32_t>* idx = nullptr; // null: each row's indices in a buffer of the thread
    std::array<TCtImage*, 4> img{};    // a_amp, a_vel, a_ampsl, a_velsl (the last two may be left out)
    std::array<TCtImage*, 4> sums{};   // a_ampsum, a_velsum, a_ampsumsl, a_velsumsl
    bool shown = false;                // with sums: img[0], img[1] too
    bool avx2 = false;                 // eight indices, four pixels at a time
    // Images too large for the caches: what is only written goes past them.
    bool stream = false;

    void row(int32_t i) const
    {
        if (stream)
            row_of<true>(i);
        else
            row_of<false>(i);
    }

    template <bool Stream> void row_of(int32_t i) const
    {
        const int32_t n = 2 * panz2 + 1;
        const uint32_t N = static_cast<uint32_t>(n);
        int32_t* ix = idx ? idx->row(i) : index_buffer(n);
        if (index && index_row(r, panz2, i - panz2, ix, avx2))
            settle_row(r, panz2, i - panz2, ix);
        const auto entry = [&](int32_t j) {
            const uint32_t b = static_cast<uint32_t>(ix[j]);
            return P + 4 * static_cast<size_t>(b < N ? b : N);
        };
        // The single-angle images written: all four or a_amp, a_vel alone; with the sums,
        // a_amp, a_vel where shown.
        const bool images = !sums[0] || shown;
        double* __restrict ra = images ? img[0]->row(i) : nullptr;
        double* __restrict rv = images ? img[1]->row(i) : nullptr;
        const bool sl = !sums[0] && img[2] != nullptr;
        double* __restrict rasl = sl ? img[2]->row(i) : nullptr;
        double* __restrict rvsl = sl ? img[3]->row(i) : nullptr;
        const auto put = [](double* p, D2 v) {
            if constexpr (Stream)
                stream2(p, v);
            else
                store2(p, v);
        };
        // Streaming stores need 16-byte alignment: the rows of all images start alike (their
        // storage is aligned alike), so one pixel first where a row starts between.
        int32_t j0 = 0;
        if (Stream && ra && (reinterpret_cast<uintptr_t>(ra) & 15) != 0)
            j0 = 1;
        if (sums[0]) {
            double* __restrict sa = sums[0]->row(i);
            double* __restrict sv = sums[1]->row(i);
            double* __restrict sasl = sums[2]->row(i);
            double* __restrict svsl = sums[3]->row(i);
            const auto one = [&](int32_t j) {
                const double* p = entry(j);
                sa[j] += p[0];
                sv[j] += p[1];
                sasl[j] += p[2];
                svsl[j] += p[3];
                if (ra) {
                    ra[j] = p[0];
                    rv[j] = p[1];
                }
            };
            for (int32_t j = 0; j < j0; ++j)
                one(j);
            int32_t j = j0;
            if (avx2) {
                const SumRow w{sa, sv, sasl, svsl, ra, rv, ix, P, N};
                if (!ra)
                    j = sum_row_avx2<Put::none>(w, j, n);
                else if constexpr (Stream)
                    j = sum_row_avx2<Put::stream>(w, j, n);
                else
                    j = sum_row_avx2<Put::store>(w, j, n);
            }
            for (; j + 2 <= n; j += 2) {
                const double* p = entry(j);
                const double* q = entry(j + 1);
                const D2 p01 = load2(p), p23 = load2(p + 2), q01 = load2(q), q23 = load2(q + 2);
                const D2 a = __builtin_shufflevector(p01, q01, 0, 2);
                const D2 v = __builtin_shufflevector(p01, q01, 1, 3);
                store2(sa + j, load2(sa + j) + a);
                store2(sv + j, load2(sv + j) + v);
                store2(sasl + j, load2(sasl + j) + __builtin_shufflevector(p23, q23, 0, 2));
                store2(svsl + j, load2(svsl + j) + __builtin_shufflevector(p23, q23, 1, 3));
                if (ra) {
                    put(ra + j, a);
                    put(rv + j, v);
                }
            }
            for (; j < n; ++j)
                one(j);
            return;
        }
        // One pixel of each image from its entry.
        const auto one = [&](int32_t j) {
            const double* p = entry(j);
            ra[j] = p[0];
            rv[j] = p[1];
            if (sl) {
                rasl[j] = p[2];
                rvsl[j] = p[3];
            }
        };
        for (int32_t j = 0; j < j0; ++j)
            one(j);
        // Two pixels at a time: their entries' halves interleaved give two neighbours of
        // each image.
        int32_t j = j0;
        for (; j + 2 <= n; j += 2) {
            const double* p = entry(j);
            const double* q = entry(j + 1);
            const D2 p01 = load2(p), p23 = load2(p + 2), q01 = load2(q), q23 = load2(q + 2);
            put(ra + j, __builtin_shufflevector(p01, q01, 0, 2));
            put(rv + j, __builtin_shufflevector(p01, q01, 1, 3));
            if (sl) {
                put(rasl + j, __builtin_shufflevector(p23, q23, 0, 2));
                put(rvsl + j, __builtin_shufflevector(p23, q23, 1, 3));
            }
        }
        for (; j < n; ++j)
            one(j);
    }
};

// Pixels of an image from which the images outgrow the caches.
constexpr int64_t kStreamPixels = 256 * 256;

// Processor cores the program may run on.
int cores_available()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0)
        return std::max(1, CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
}

// Threads for an image of n x n pixels: at most the threads asked for (0: the cores), and
// none for fewer than a few thousand pixels, where waking a thread costs more than it saves.
int threads_for(int32_t n, int threads)
{
    constexpr int64_t kMinPixels = 8192;
    const int64_t want = threads > 0 ? threads : cores_available();
    const int64_t bypix = std::max<int64_t>(1, static_cast<int64_t>(n) * n / kMinPixels);
    return static_cast<int>(std::clamp<int64_t>(std::min({want, bypix, static_cast<int64_t>(n)}), 1, 256));
}

// Fork and join over bands of rows: the bands are handed out one at a time to the calling
// thread and to the workers that are awake, so a worker the system keeps waiting holds up
// nothing; the calling thread waits only for bands under way. Workers are started when first
// needed and end with the program; without them (the system refusing a thread) the calling
// thread runs every band.
class RowBands {
public:
    static RowBands& instance()
    {
        static RowBands pool;
        return pool;
    }

    // body(lo, hi) for the rows of each of the bands of 0..n; threads at most.
    template <typename F> void run(int32_t n, int bands, int threads, const F& body)
    {
        if (bands > 1 && threads > 1)
            threads = std::min(threads, 1 + grow(threads - 1));
        if (bands <= 1 || threads <= 1) {
            body(0, n);
            return;
        }
        const std::function<void(int32_t, int32_t)> fn = body;
        {
            std::lock_guard<std::mutex> lock(m_);
            job_ = &fn;
            n_ = n;
            bands_ = bands;
            next_ = 0;
            open_ = true;
            helpers_ = threads - 1;
            ++gen_;
        }
        start_.notify_all();
        take_bands(fn, n, bands);
        std::unique_lock<std::mutex> lock(m_);
        open_ = false; // a worker waking from now on finds nothing to do
        done_.wait(lock, [this] { return busy_ == 0; });
        job_ = nullptr;
    }

    ~RowBands()
    {
        {
            std::lock_guard<std::mutex> lock(m_);
            quit_ = true;
        }
        start_.notify_all();
        for (std::thread& t : workers_)
            t.join();
    }

private:
    void take_bands(const std::function<void(int32_t, int32_t)>& fn, int32_t n, int bands)
    {
        for (;;) {
            const int k = next_.fetch_add(1);
            if (k >= bands)
                return;
            fn(static_cast<int32_t>(static_cast<int64_t>(n) * k / bands),
               static_cast<int32_t>(static_cast<int64_t>(n) * (k + 1) / bands));
        }
    }

    // Workers up to count; returns how many there are.
    int grow(int count)
    {
        while (static_cast<int>(workers_.size()) < count) {
            try {
                const int id = static_cast<int>(workers_.size()) + 1;
                workers_.emplace_back([this, id] { work(id); });
            } catch (const std::system_error&) {
                break;
            }
        }
        return static_cast<int>(workers_.size());
    }

    void work(int id)
    {
        uint64_t seen = 0;
        for (;;) {
            const std::function<void(int32_t, int32_t)>* job = nullptr;
            int32_t n = 0;
            int bands = 0;
            {
                std::unique_lock<std::mutex> lock(m_);
                start_.wait(lock, [&] { return quit_ || gen_ != seen; });
                if (quit_)
                    return;
                seen = gen_;
                if (!open_ || id > helpers_)
                    continue;
                ++busy_;
                job = job_;
                n = n_;
                bands = bands_;
            }
            take_bands(*job, n, bands);
            std::lock_guard<std::mutex> lock(m_);
            if (--busy_ == 0)
                done_.notify_one();
        }
    }

    std::vector<std::thread> workers_;
    std::mutex m_;
    std::condition_variable start_, done_;
    const std::function<void(int32_t, int32_t)>* job_ = nullptr;
    int32_t n_ = 0;
    int bands_ = 0;
    int helpers_ = 0;
    std::atomic<int> next_{0};
    int busy_ = 0;
    bool open_ = false;
    uint64_t gen_ = 0;
    bool quit_ = false;
};

// One angle's rows in bands on the cores, each pixel computed alike whatever the count.
void run_rows(BackRows& job, int32_t n, int threads)
{
    // Past the caches when the images outgrow them, and where the storage of every image
    // written is aligned alike.
    job.stream = (!job.sums[0] || job.shown) && static_cast<int64_t>(n) * n >= kStreamPixels;
    for (const TCtImage* m : {job.img[1], job.img[2], job.img[3]})
        job.stream =
            job.stream &&
            (!m ||
             ((reinterpret_cast<uintptr_t>(m->data()) ^ reinterpret_cast<uintptr_t>(job.img[0]->data())) & 15) == 0);
    // Four bands a thread, so that threads the system keeps waiting leave their share to others.
    const int nthreads = threads_for(n, threads);
    const int bands = std::min(n, 4 * nthreads);
    RowBands::instance().run(n, nthreads > 1 ? bands : 1, nthreads, [&job](int32_t lo, int32_t hi) {
        for (int32_t i = lo; i < hi; ++i)
            job.row(i);
        if (job.stream)
            _mm_sfence(); // the streamed pixels are in memory before the band is reported done
    });
}

} // namespace

TCtCalc::TCtCalc() = default;
TCtCalc::~TCtCalc() = default;

TCtCalc& ctcalc()
{
    static TCtCalc instance;
    return instance;
}

float TCtCalc::kernel(int32_t d)
{
    // p is pi/2 held as a single; the weight is stored as a single.
    const float p = 1.5707964f;
    const long double dd = d;
    return static_cast<float>((-2.0L / static_cast<long double>(p)) / (4.0L * dd * dd - 1.0L));
}

uint64_t TCtCalc::grid_bytes(int64_t panz)
{
    if (panz <= 0)
        return 0;
    const uint64_t n = static_cast<uint64_t>(panz);
    // 12 double images, the 32-bit index matrix, 5 double vectors, 2 kernels.
    return n * n * (12 * sizeof(double) + sizeof(int32_t)) + n * 5 * sizeof(double) + 2 * 9 * sizeof(double);
}

uint64_t TCtCalc::held_bytes() const
{
    uint64_t b = a_dreh.size() * sizeof(int32_t);
    for (const TCtImage* m : {&a_amp, &a_vel, &a_ampsl, &a_velsl, &a_ampsum, &a_velsum, &a_ampsumsl, &a_velsumsl,
                              &a_amp4, &a_vel4, &a_tmp, &a_scharf, &a_glatt})
        b += m->size() * sizeof(double);
    for (const auto* v : {&v_x, &v_amp, &v_vel, &v_ampsl, &v_velsl})
        b += v->size() * sizeof(double);
    return b;
}

uint64_t TCtCalc::available_bytes() const
{
    if (mem_limit > 0)
        return mem_limit;
    return system_available() + held_bytes();
}

void TCtCalc::release_all()
{
    images_due_ = filtered_due_ = copies_due_ = dreh_due_ = false;
    for (auto* v : {&v_x, &v_amp, &v_vel, &v_ampsl, &v_velsl})
        std::vector<double>().swap(*v);
    a_dreh.release();
    for (TCtImage* m : {&a_amp, &a_vel, &a_ampsl, &a_velsl, &a_ampsum, &a_velsum, &a_ampsumsl, &a_velsumsl, &a_amp4,
                        &a_vel4, &a_tmp, &a_scharf, &a_glatt})
        m->release();
}

int32_t TCtCalc::get_panz(float length, float accu, bool mitte)
{
    if (!step_ok(accu)) {
        refuse_grid_step(accu);
        return 0;
    }
    // panz = 2n + 1 must stay a 32-bit count.
    const int64_t limit = (kMaxCount - 1) / 2;
    const int64_t n = mitte ? count_steps(length / 2.0f, accu, limit) : count_steps(length, accu, limit);
    if (n < 0) {
        refuse_too_many("grid points");
        return 0;
    }
    if (mitte) {
        panz2 = static_cast<int32_t>(n);
        panz = static_cast<int32_t>(2 * n + 1);
    } else {
        panz = static_cast<int32_t>(n + 1);
        panz2 = panz / 2;
    }
    return panz;
}

bool TCtCalc::define_ctpara(float& length, float accu, float angle)
{
    if (!step_ok(accu)) {
        refuse_grid_step(accu);
        return false;
    }
    if (!step_ok(angle)) {
        refuse_angle_step(angle);
        return false;
    }

    // Grid size first, bounded by the memory the images may take.
    const uint64_t avail = available_bytes();
    int64_t pmax = static_cast<int64_t>(std::sqrt(static_cast<double>(avail) / 100.0)) + 2;
    pmax = std::min<int64_t>(pmax, kMaxCount);
    while (pmax > 0 && grid_bytes(pmax) > avail)
        --pmax;
    const int64_t n = count_steps(length / 2.0f, accu, pmax >= 1 ? (pmax - 1) / 2 : 0);
    if (n < 0) {
        const double p = 2.0 * std::ceil(static_cast<double>(length) / 2.0 / accu) + 1.0;
        const double need = p * p * (12 * sizeof(double) + sizeof(int32_t));
        refuse_memory(p, need, avail);
        return false;
    }

    const int64_t angles = count_steps(360.0, angle, kMaxCount);
    if (angles < 0) {
        refuse_too_many("angles");
        return false;
    }

    const int32_t np2 = static_cast<int32_t>(n);
    const int32_t np = 2 * np2 + 1;
    release_all();
    try {
        for (auto* v : {&v_x, &v_amp, &v_ampsl, &v_vel, &v_velsl})
            v->assign(static_cast<size_t>(np), 0.0);
        a_dreh.resize(np, np);
        for (TCtImage* m : {&a_tmp, &a_amp, &a_ampsl, &a_ampsum, &a_ampsumsl, &a_vel, &a_velsl, &a_velsum, &a_velsumsl,
                            &a_amp4, &a_vel4})
            m->resize(np, np);
        a_scharf.resize(3, 3);
        a_glatt.resize(3, 3);
    } catch (const std::bad_alloc&) {
        release_all();
        panz = panz2 = 0;
        refuse_memory(np, static_cast<double>(grid_bytes(np)), avail);
        return false;
    }

    panz2 = np2;
    panz = np;
    wanz = static_cast<int32_t>(std::max<int64_t>(angles, 1) - 1);
    ct_accu = accu;
    ct_angle = angle;
    length = static_cast<float>(static_cast<double>(panz - 1) * accu);

    a_scharf.fill(-1.0);
    a_glatt.fill(1.0);
    a_scharf(1, 1) = 9.0;

    for (int32_t i = 0; i <= panz2; ++i) {
        v_x[panz2 + i] = static_cast<double>(i) * accu;
        v_x[panz2 - i] = -static_cast<double>(i) * accu;
    }
    return true;
}

void TCtCalc::calc_drehmatrix(float winkel)
{
    if (a_dreh.rows() != 2 * panz2 + 1 || a_dreh.cols() != a_dreh.rows())
        return;
    const Rotation r = rotation(winkel);
    for (int32_t i = -panz2; i <= panz2; ++i)
        if (index_row(r, panz2, i, a_dreh.row(panz2 + i), simd && kAvx2))
            settle_row(r, panz2, i, a_dreh.row(panz2 + i));
}

bool TCtCalc::prepare_convolution()
{
    if (conv_plan_ && conv_n_ == panz)
        return true;
    conv_plan_.reset();
    conv_n_ = 0;
    const int32_t n = panz;
    const long long len = qx::vec::FftPlan::fastLength(2LL * n - 1);
    if (len > std::numeric_limits<int>::max())
        return false;
    try {
        const size_t L = static_cast<size_t>(len);
        auto plan = std::make_unique<qx::vec::FftPlan>(static_cast<int>(len));
        // The kernel is even: its spectrum is real, w(0) + 2 sum w(d) cos(2 pi k d / L),
        // summed in double from the single weights and scaled by 1/L for the inverse.
        std::vector<double> cosine(L);
        for (size_t k = 0; k < L; ++k)
            cosine[k] = std::cos(2.0 * 3.14159265358979323846 * static_cast<double>(k) / static_cast<double>(L));
        std::vector<double> w(static_cast<size_t>(n));
        for (int32_t d = 0; d < n; ++d)
            w[static_cast<size_t>(d)] = kernel(d);
        conv_k_.assign(L, 0.0f);
        for (size_t k = 0; k <= L / 2; ++k) {
            double sum = 0.0;
            size_t idx = 0;
            for (size_t d = 1; d < static_cast<size_t>(n); ++d) {
                idx += k;
                if (idx >= L)
                    idx -= L;
                sum += w[d] * cosine[idx];
            }
            const float v = static_cast<float>((w[0] + 2.0 * sum) / static_cast<double>(L));
            conv_k_[k] = v;
            conv_k_[(L - k) % L] = v;
        }
        conv_re_.assign(L, 0.0f);
        conv_im_.assign(L, 0.0f);
        conv_work_.assign(plan->workFloats(), 0.0f);
        conv_plan_ = std::move(plan);
    } catch (const std::bad_alloc&) {
        conv_k_.clear();
        return false;
    }
    conv_n_ = n;
    return true;
}

void TCtCalc::convolve()
{
    const int32_t n = panz;
    const double* amp = v_amp.data();
    const double* vel = v_vel.data();
    if (!prepare_convolution()) {
        // No memory for the transform: the direct sum over the whole line.
        for (int32_t i = 0; i < n; ++i) {
            double sa = 0.0, sv = 0.0;
            for (int32_t j = 0; j < n; ++j) {
                const double wd = kernel(i - j);
                sa += wd * amp[j];
                sv += wd * vel[j];
            }
            v_ampsl[static_cast<size_t>(i)] = sa;
            v_velsl[static_cast<size_t>(i)] = sv;
        }
        return;
    }
    // Both projections at once, as the real and the imaginary part: the kernel is real, so
    // the two results come back apart. The transform's length of at least 2 panz - 1 keeps
    // the circular convolution from wrapping onto the line.
    const size_t L = conv_k_.size();
    float* re = conv_re_.data();
    float* im = conv_im_.data();
    for (int32_t k = 0; k < n; ++k) {
        re[k] = static_cast<float>(amp[k]);
        im[k] = static_cast<float>(vel[k]);
    }
    std::fill(re + n, re + L, 0.0f);
    std::fill(im + n, im + L, 0.0f);
    conv_plan_->forward(re, im, re, im, conv_work_.data());
    const float* K = conv_k_.data();
    for (size_t k = 0; k < L; ++k) {
        re[k] *= K[k];
        im[k] *= K[k];
    }
    conv_plan_->inverse(re, im, re, im, conv_work_.data());
    for (int32_t k = 0; k < n; ++k) {
        v_ampsl[static_cast<size_t>(k)] = re[k];
        v_velsl[static_cast<size_t>(k)] = im[k];
    }
}

void TCtCalc::faltung(float wi) { back_project(wi, false, false); }

void TCtCalc::faltung_sum(float wi, bool shown) { back_project(wi, true, shown); }

void TCtCalc::back_project(float wi, bool sum, bool shown)
{
    const int32_t n = panz;
    if (n <= 0 || v_amp.size() != static_cast<size_t>(n) || v_vel.size() != static_cast<size_t>(n) ||
        a_amp.rows() != n || a_dreh.rows() != n || n != 2 * panz2 + 1)
        return;
    if (sum)
        for (const TCtImage* m : {&a_ampsum, &a_velsum, &a_ampsumsl, &a_velsumsl, &a_amp4, &a_vel4})
            if (m->rows() != n || m->cols() != n)
                sum = false; // images of another grid: the single-angle images only

    convolve();

    // The four projections side by side per grid point, then zeros for the pixels whose index
    // falls outside the line. Each value is taken as 0 + v, the sum of an empty pixel and
    // the projection.
    const size_t N = static_cast<size_t>(n);
    proj_.resize(4 * (N + 1));
    for (size_t k = 0; k < N; ++k) {
        proj_[4 * k] = 0.0 + v_amp[k];
        proj_[4 * k + 1] = 0.0 + v_vel[k];
        proj_[4 * k + 2] = 0.0 + v_ampsl[k];
        proj_[4 * k + 3] = 0.0 + v_velsl[k];
    }
    std::fill(proj_.begin() + static_cast<std::ptrdiff_t>(4 * N), proj_.end(), 0.0);

    BackRows job;
    job.avx2 = simd && kAvx2;
    job.r = rotation(wi);
    job.panz2 = panz2;
    job.P = proj_.data();
    job.idx = &a_dreh;
    job.img = {&a_amp, &a_vel, &a_ampsl, &a_velsl};
    // The scan step leaves a_dreh to the images made later.
    dreh_due_ = sum;
    dreh_wi_ = wi;
    if (sum) {
        job.idx = nullptr;
        job.sums = {&a_ampsum, &a_velsum, &a_ampsumsl, &a_velsumsl};
        job.shown = shown;
        job.img[2] = job.img[3] = nullptr;
    }
    run_rows(job, n, threads);
    images_due_ = sum && !shown;
    filtered_due_ = sum;
    copies_due_ = copies_due_ || sum;
}

void TCtCalc::step_images() { make_images(true); }

void TCtCalc::shown_images() { make_images(false); }

void TCtCalc::make_images(bool filtered)
{
    filtered = filtered && filtered_due_;
    if (!images_due_ && !filtered)
        return;
    images_due_ = false;
    if (filtered)
        filtered_due_ = false;
    const int32_t n = panz;
    if (n <= 0 || n != 2 * panz2 + 1 || a_dreh.rows() != n || proj_.size() != 4 * (static_cast<size_t>(n) + 1))
        return;
    for (const TCtImage* m : {&a_amp, &a_vel, &a_ampsl, &a_velsl})
        if (m->rows() != n || m->cols() != n)
            return;
    BackRows job;
    job.avx2 = simd && kAvx2;
    // a_dreh holds the last step's indices, or they are made now.
    job.index = dreh_due_;
    job.r = rotation(dreh_wi_);
    dreh_due_ = false;
    job.panz2 = panz2;
    job.P = proj_.data();
    job.idx = &a_dreh;
    job.img = {&a_amp, &a_vel, filtered ? &a_ampsl : nullptr, filtered ? &a_velsl : nullptr};
    run_rows(job, n, threads);
}

void TCtCalc::working_copies()
{
    if (!copies_due_)
        return;
    copies_due_ = false;
    a_amp4 = a_ampsum;
    a_vel4 = a_velsum;
}

void TCtCalc::filtern(const TCtImage& pfilter, TCtImage& parr)
{
    if (pfilter.rows() != 3 || pfilter.cols() != 3)
        return;
    if (&parr == &a_amp4 || &parr == &a_vel4)
        working_copies();
    const int32_t rows = parr.rows();
    const int32_t cols = parr.cols();
    if (a_tmp.rows() != rows || a_tmp.cols() != cols)
        a_tmp.resize(rows, cols);
    else
        a_tmp.fill(0.0);
    for (int32_t i = 0; i < rows; ++i) {
        for (int32_t j = 0; j < cols; ++j) {
            float sum = 0.0f;
            for (int32_t r = -1; r <= 1; ++r) {
                int32_t row = i + r;
                if (row < 0 || row > rows - 1)
                    row = i;
                for (int32_t c = -1; c <= 1; ++c) {
                    int32_t col = j + c;
                    if (col < 0 || col > cols - 1)
                        col = j;
                    sum = static_cast<float>(sum + pfilter(r + 1, c + 1) * parr(row, col));
                }
            }
            a_tmp(i, j) = sum;
        }
    }
    std::copy(a_tmp.data(), a_tmp.data() + a_tmp.size(), parr.data());
}

void TCtCalc::normalize_arrays()
{
    // The last angle's images and the unscaled working copies, where the scan left them due.
    step_images();
    working_copies();
    for (const TCtFrame f : kFrames) {
        TCtImage& m = frame_image(f);
        if (!m.empty()) {
            const auto [lo, hi] = std::minmax_element(m.data(), m.data() + m.size());
            const double mn = *lo;
            const double mx = *hi;
            if (mx != mn) {
                const double range = mx - mn;
                for (size_t k = 0; k < m.size(); ++k)
                    m.data()[k] = (m.data()[k] - mn) / range * norm;
            }
        }
        if (show_image)
            show_image(f, m);
    }
}

TCtImage& TCtCalc::frame_image(TCtFrame frame)
{
    switch (frame) {
    case TCtFrame::amp1: return a_amp;
    case TCtFrame::amp2: return a_ampsum;
    case TCtFrame::amp3: return a_ampsumsl;
    case TCtFrame::vel1: return a_vel;
    case TCtFrame::vel2: return a_velsum;
    case TCtFrame::vel3: return a_velsumsl;
    }
    return a_amp;
}
