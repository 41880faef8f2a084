#include "u_ctcalc.h"

#include "qx_dialogs.h"
#include "qx_rtl.h"
#include "u_ctmessen.h"

#include <QFile>
#include <QString>
#include <cmath>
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

} // namespace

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
    const float angle = static_cast<float>(3.14159265358979323846264338327950288L *
                                           static_cast<long double>(winkel) / 180.0L);
    const long double c = std::cos(static_cast<long double>(angle));
    const long double s = std::sin(static_cast<long double>(angle));
    for (int32_t i = -panz2; i <= panz2; ++i) {
        int32_t* row = a_dreh.row(panz2 + i);
        const long double si = s * i;
        for (int32_t j = -panz2; j <= panz2; ++j) {
            const float h = static_cast<float>(c * j - si);
            row[panz2 + j] =
                static_cast<int32_t>(qx::Round(static_cast<double>(panz2) + static_cast<double>(h)));
        }
    }
}

void TCtCalc::faltung(float wi)
{
    const int32_t n = panz;
    if (n <= 0 || v_amp.size() != static_cast<size_t>(n) || v_vel.size() != static_cast<size_t>(n) ||
        a_amp.rows() != n)
        return;
    std::fill(v_ampsl.begin(), v_ampsl.end(), 0.0);
    std::fill(v_velsl.begin(), v_velsl.end(), 0.0);
    a_amp.fill(0.0);
    a_vel.fill(0.0);
    a_ampsl.fill(0.0);
    a_velsl.fill(0.0);

    calc_drehmatrix(wi);

    // The kernel is symmetric: one weight per distance.
    std::vector<float> w(static_cast<size_t>(n));
    for (int32_t d = 0; d < n; ++d)
        w[d] = kernel(d);
    const double* amp = v_amp.data();
    const double* vel = v_vel.data();
    for (int32_t i = 0; i < n; ++i) {
        double sa = 0.0, sv = 0.0;
        for (int32_t j = 0; j < n; ++j) {
            const double wd = w[i >= j ? i - j : j - i];
            sa += wd * amp[j];
            sv += wd * vel[j];
        }
        v_ampsl[i] = sa;
        v_velsl[i] = sv;
    }

    // Back projection; pixels whose index falls outside the line stay 0.
    const double* ampsl = v_ampsl.data();
    const double* velsl = v_velsl.data();
    for (int32_t i = 0; i < n; ++i) {
        const int32_t* idx = a_dreh.row(i);
        double* ra = a_amp.row(i);
        double* rv = a_vel.row(i);
        double* rasl = a_ampsl.row(i);
        double* rvsl = a_velsl.row(i);
        for (int32_t j = 0; j < n; ++j) {
            const int32_t b = idx[j];
            if (b >= 0 && b < n) {
                ra[j] += amp[b];
                rv[j] += vel[b];
                rasl[j] += ampsl[b];
                rvsl[j] += velsl[b];
            }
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
