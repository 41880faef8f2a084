#include "u_ctcalc.h"

#include "qx_dialogs.h"
#include "qx_fft.h"
#include "qx_rtl.h"
#include "u_ctmessen.h"

#include <QFile>
#include <QString>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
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
    qx::messageDlg("Invalid grid step: " + QString::number(accu) + " mm\r"
                       "The step must be greater than 0.",
                   qx::MsgDlgType::Error, qx::mbOK);
}

void refuse_angle_step(float angle)
{
    qx::messageDlg("Invalid angle step: " + QString::number(angle) + "°\r"
                       "The angle step must be greater than 0.",
                   qx::MsgDlgType::Error, qx::mbOK);
}

void refuse_too_many(const QString& what)
{
    qx::messageDlg("Too many " + what + "\rPlease choose a larger step.", qx::MsgDlgType::Error,
                   qx::mbOK);
}

void refuse_memory(double panz, double need, uint64_t avail)
{
    qx::messageDlg("The CT images of " + QString::number(panz, 'g', 10) + " x " +
                       QString::number(panz, 'g', 10) + " points need " +
                       QString::number(std::ceil(need / 1048576.0), 'g', 10) + " MB of memory, " +
                       mb(avail) +
                       " MB are available.\rPlease choose a larger step or a shorter length.",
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

// Images that normalize_arrays scales, in order.
struct NormPair {
    TCtImage TCtCalc::*image;
    TCtFrame frame;
};
constexpr NormPair kNormPairs[] = {
    {&TCtCalc::a_amp, TCtFrame::amp1},    {&TCtCalc::a_ampsum, TCtFrame::amp2},
    {&TCtCalc::a_ampsumsl, TCtFrame::amp3}, {&TCtCalc::a_vel, TCtFrame::vel1},
    {&TCtCalc::a_velsum, TCtFrame::vel2}, {&TCtCalc::a_velsumsl, TCtFrame::vel3},
};

// The rotation of one angle: the angle in radians is held as a single; its cosine and sine
// in extended precision, and the same rounded to double.
struct Rotation {
    long double c = 1.0L, s = 0.0L;
    double cd = 1.0, sd = 0.0;
};

Rotation rotation(float winkel)
{
    const float angle = static_cast<float>(3.14159265358979323846264338327950288L *
                                           static_cast<long double>(winkel) / 180.0L);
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

// Marks an index that the exact form has to decide.
constexpr int32_t kUndecided = std::numeric_limits<int32_t>::min();

// One row (i relative to the centre) of projection indices, computed in single precision.
// That value lies within 4 u n (u the unit roundoff of a single, n = 2 panz2 + 1) of the
// extended-precision single, so the index can only differ where the value lies within that
// margin of a half: there the row holds kUndecided and exact_index decides.
void index_row(const Rotation& r, int32_t panz2, int32_t i, int32_t* row)
{
    const int32_t n = 2 * panz2 + 1;
    const float c = static_cast<float>(r.c);
    const float si = static_cast<float>(r.s) * static_cast<float>(i);
    const float margin = static_cast<float>(n + 1) * 0x1p-20f;
    for (int32_t k = 0; k < n; ++k) {
        const float h = c * static_cast<float>(k - panz2) - si;
        const float u = h + 0.5f;
        int32_t b = static_cast<int32_t>(u); // toward zero
        b -= static_cast<float>(b) > u ? 1 : 0; // down
        const float e = h - static_cast<float>(b); // -0.5 .. 0.5
        row[k] = 0.5f - std::fabs(e) < margin ? kUndecided : panz2 + b;
    }
}

// Settles the undecided indices of a row.
void settle_row(const Rotation& r, int32_t panz2, int32_t i, int32_t* row)
{
    const int32_t n = 2 * panz2 + 1;
    for (int32_t k = 0; k < n; ++k)
        if (row[k] == kUndecided)
            row[k] = exact_index(r, panz2, i, k - panz2);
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
    return n * n * (12 * sizeof(double) + sizeof(int32_t)) + n * 5 * sizeof(double) +
           2 * 9 * sizeof(double);
}

uint64_t TCtCalc::held_bytes() const
{
    uint64_t b = a_dreh.size() * sizeof(int32_t);
    for (const TCtImage* m : {&a_amp, &a_vel, &a_ampsl, &a_velsl, &a_ampsum, &a_velsum, &a_ampsumsl,
                              &a_velsumsl, &a_amp4, &a_vel4, &a_tmp, &a_scharf, &a_glatt})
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
    for (auto* v : {&v_x, &v_amp, &v_vel, &v_ampsl, &v_velsl})
        std::vector<double>().swap(*v);
    a_dreh.release();
    for (TCtImage* m : {&a_amp, &a_vel, &a_ampsl, &a_velsl, &a_ampsum, &a_velsum, &a_ampsumsl,
                        &a_velsumsl, &a_amp4, &a_vel4, &a_tmp, &a_scharf, &a_glatt})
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
    const int64_t n = mitte ? count_steps(length / 2.0f, accu, limit)
                            : count_steps(length, accu, limit);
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
        for (TCtImage* m : {&a_tmp, &a_amp, &a_ampsl, &a_ampsum, &a_ampsumsl, &a_vel, &a_velsl,
                            &a_velsum, &a_velsumsl, &a_amp4, &a_vel4})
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
    for (int32_t i = -panz2; i <= panz2; ++i) {
        index_row(r, panz2, i, a_dreh.row(panz2 + i));
        settle_row(r, panz2, i, a_dreh.row(panz2 + i));
    }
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
            cosine[k] = std::cos(2.0 * 3.14159265358979323846 * static_cast<double>(k) /
                                 static_cast<double>(L));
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

void TCtCalc::faltung(float wi)
{
    const int32_t n = panz;
    if (n <= 0 || v_amp.size() != static_cast<size_t>(n) || v_vel.size() != static_cast<size_t>(n) ||
        a_amp.rows() != n || a_dreh.rows() != n || n != 2 * panz2 + 1)
        return;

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

    // Row by row: the rotation's indices, then every pixel of the four single-angle images
    // takes its projections' values.
    const Rotation r = rotation(wi);
    const double* P = proj_.data();
    for (int32_t i = 0; i < n; ++i) {
        int32_t* idx = a_dreh.row(i);
        index_row(r, panz2, i - panz2, idx);
        double* __restrict ra = a_amp.row(i);
        double* __restrict rv = a_vel.row(i);
        double* __restrict rasl = a_ampsl.row(i);
        double* __restrict rvsl = a_velsl.row(i);
        for (int32_t j = 0; j < n; ++j)
            if (idx[j] == kUndecided)
                idx[j] = exact_index(r, panz2, i - panz2, j - panz2);
        const auto entry = [&](int32_t j) {
            const uint32_t b = static_cast<uint32_t>(idx[j]);
            return P + 4 * static_cast<size_t>(b < N ? b : N);
        };
        // Two pixels at a time: their entries' halves interleaved give two neighbours of each
        // image.
        int32_t j = 0;
        for (; j + 2 <= n; j += 2) {
            const double* p = entry(j);
            const double* q = entry(j + 1);
            const D2 p01 = load2(p), p23 = load2(p + 2), q01 = load2(q), q23 = load2(q + 2);
            store2(ra + j, __builtin_shufflevector(p01, q01, 0, 2));
            store2(rv + j, __builtin_shufflevector(p01, q01, 1, 3));
            store2(rasl + j, __builtin_shufflevector(p23, q23, 0, 2));
            store2(rvsl + j, __builtin_shufflevector(p23, q23, 1, 3));
        }
        for (; j < n; ++j) {
            const double* p = entry(j);
            ra[j] = p[0];
            rv[j] = p[1];
            rasl[j] = p[2];
            rvsl[j] = p[3];
        }
    }
}

void TCtCalc::filtern(const TCtImage& pfilter, TCtImage& parr)
{
    if (pfilter.rows() != 3 || pfilter.cols() != 3)
        return;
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
    for (const NormPair& p : kNormPairs) {
        TCtImage& m = this->*p.image;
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
            show_image(p.frame, m);
    }
}
