#include "qx_fft.h"

#include <cmath>
#include <cstring>
#include <new>
#include <stdexcept>

namespace qx::vec {

namespace {

constexpr double kPi = 3.14159265358979323846;
// Up to this length a non-power-of-two is transformed directly (O(n^2) beats three FFTs).
constexpr int kDirectMax = 64;
constexpr long long kMaxInner = 1LL << 30;

// First radix-4 pass (stride 1): contiguous reads of the four quarters, twiddles per
// point, results interleaved by four.
void radix4First(size_t m, const float* __restrict xr, const float* __restrict xi,
                 float* __restrict yr, float* __restrict yi, const float* __restrict tw)
{
    const float* __restrict w1r = tw;
    const float* __restrict w1i = tw + m;
    const float* __restrict w2r = tw + 2 * m;
    const float* __restrict w2i = tw + 3 * m;
    const float* __restrict w3r = tw + 4 * m;
    const float* __restrict w3i = tw + 5 * m;
    for (size_t p = 0; p < m; ++p) {
        const float ar = xr[p], ai = xi[p];
        const float br = xr[p + m], bi = xi[p + m];
        const float cr = xr[p + 2 * m], ci = xi[p + 2 * m];
        const float dr = xr[p + 3 * m], di = xi[p + 3 * m];
        const float apcr = ar + cr, apci = ai + ci, amcr = ar - cr, amci = ai - ci;
        const float bpdr = br + dr, bpdi = bi + di, bmdr = br - dr, bmdi = bi - di;
        const float t1r = amcr + bmdi, t1i = amci - bmdr;
        const float t2r = apcr - bpdr, t2i = apci - bpdi;
        const float t3r = amcr - bmdi, t3i = amci + bmdr;
        yr[4 * p] = apcr + bpdr;
        yi[4 * p] = apci + bpdi;
        yr[4 * p + 1] = t1r * w1r[p] - t1i * w1i[p];
        yi[4 * p + 1] = t1r * w1i[p] + t1i * w1r[p];
        yr[4 * p + 2] = t2r * w2r[p] - t2i * w2i[p];
        yi[4 * p + 2] = t2r * w2i[p] + t2i * w2r[p];
        yr[4 * p + 3] = t3r * w3r[p] - t3i * w3i[p];
        yi[4 * p + 3] = t3r * w3i[p] + t3i * w3r[p];
    }
}

// One column of radix-4 butterflies over s contiguous points; every quarter is its own
// array so that the loop vectorises. Twiddles w1..w3 apply to outputs 1..3.
__attribute__((always_inline)) inline void butterflies(
    size_t s, const float* __restrict ar, const float* __restrict ai, const float* __restrict br,
    const float* __restrict bi, const float* __restrict cr, const float* __restrict ci,
    const float* __restrict dr, const float* __restrict di, float* __restrict y0r,
    float* __restrict y0i, float* __restrict y1r, float* __restrict y1i, float* __restrict y2r,
    float* __restrict y2i, float* __restrict y3r, float* __restrict y3i, float w1r, float w1i,
    float w2r, float w2i, float w3r, float w3i)
{
    for (size_t q = 0; q < s; ++q) {
        const float apcr = ar[q] + cr[q], apci = ai[q] + ci[q];
        const float amcr = ar[q] - cr[q], amci = ai[q] - ci[q];
        const float bpdr = br[q] + dr[q], bpdi = bi[q] + di[q];
        const float bmdr = br[q] - dr[q], bmdi = bi[q] - di[q];
        const float t1r = amcr + bmdi, t1i = amci - bmdr;
        const float t2r = apcr - bpdr, t2i = apci - bpdi;
        const float t3r = amcr - bmdi, t3i = amci + bmdr;
        y0r[q] = apcr + bpdr;
        y0i[q] = apci + bpdi;
        y1r[q] = t1r * w1r - t1i * w1i;
        y1i[q] = t1r * w1i + t1i * w1r;
        y2r[q] = t2r * w2r - t2i * w2i;
        y2i[q] = t2r * w2i + t2i * w2r;
        y3r[q] = t3r * w3r - t3i * w3i;
        y3i[q] = t3r * w3i + t3i * w3r;
    }
}

// Later radix-4 passes (stride s >= 4): one twiddle set per block, contiguous inner loop.
template <size_t S>
void radix4Strided(size_t m, size_t sRun, const float* xr, const float* xi, float* yr, float* yi,
                   const float* tw)
{
    const size_t s = S ? S : sRun;
    const size_t sm = s * m;
    for (size_t p = 0; p < m; ++p) {
        const float* ar = xr + s * p;
        const float* ai = xi + s * p;
        float* y0r = yr + 4 * s * p;
        float* y0i = yi + 4 * s * p;
        butterflies(s, ar, ai, ar + sm, ai + sm, ar + 2 * sm, ai + 2 * sm, ar + 3 * sm,
                    ai + 3 * sm, y0r, y0i, y0r + s, y0i + s, y0r + 2 * s, y0i + 2 * s,
                    y0r + 3 * s, y0i + 3 * s, tw[p], tw[m + p], tw[2 * m + p], tw[3 * m + p],
                    tw[4 * m + p], tw[5 * m + p]);
    }
}

// Last radix-4 pass (m = 1): the twiddles are all 1.
void radix4Last(size_t s, const float* xr, const float* xi, float* yr, float* yi)
{
    butterflies(s, xr, xi, xr + s, xi + s, xr + 2 * s, xi + 2 * s, xr + 3 * s, xi + 3 * s, yr,
                yi, yr + s, yi + s, yr + 2 * s, yi + 2 * s, yr + 3 * s, yi + 3 * s, 1.0f, 0.0f,
                1.0f, 0.0f, 1.0f, 0.0f);
}

// Final radix-2 pass for odd orders (n = 2, stride s).
__attribute__((always_inline)) inline void butterflies2(
    size_t s, const float* __restrict ar, const float* __restrict ai, const float* __restrict br,
    const float* __restrict bi, float* __restrict y0r, float* __restrict y0i,
    float* __restrict y1r, float* __restrict y1i)
{
    for (size_t q = 0; q < s; ++q) {
        y0r[q] = ar[q] + br[q];
        y0i[q] = ai[q] + bi[q];
        y1r[q] = ar[q] - br[q];
        y1i[q] = ai[q] - bi[q];
    }
}

void radix2Last(size_t s, const float* xr, const float* xi, float* yr, float* yi)
{
    butterflies2(s, xr, xi, xr + s, xi + s, yr, yi, yr + s, yi + s);
}

bool overlaps(const float* re, const float* im, const float* outRe, const float* outIm)
{
    return re == outRe || re == outIm || im == outRe || im == outIm;
}

} // namespace

FftPlan::FftPlan(int n) : n_(n)
{
    if (n < 1)
        throw std::invalid_argument("FFT length below 1");
    pow2_ = isPowerOfTwo(n);
    if (pow2_) {
        size_t len = size_t(n);
        size_t total = 0;
        for (size_t l = len; l >= 4; l /= 4) {
            passOffset_.push_back(total);
            total += 6 * (l / 4);
            ++radix4Passes_;
            if (l / 4 == 2)
                radix2Pass_ = true;
        }
        if (len == 2)
            radix2Pass_ = true;
        tw_.resize(total);
        size_t pass = 0;
        for (size_t l = len; l >= 4; l /= 4, ++pass) {
            const size_t m = l / 4;
            float* t = tw_.data() + passOffset_[pass];
            for (size_t p = 0; p < m; ++p) {
                for (int k = 1; k <= 3; ++k) {
                    const double a = -2.0 * kPi * double(k * p) / double(l);
                    t[(2 * k - 2) * m + p] = float(std::cos(a));
                    t[(2 * k - 1) * m + p] = float(std::sin(a));
                }
            }
        }
        work_ = n > 1 ? 4 * len : 0;
    } else if (n <= kDirectMax) {
        dftCos_.resize(size_t(n));
        dftSin_.resize(size_t(n));
        for (int k = 0; k < n; ++k) {
            const double a = 2.0 * kPi * double(k) / double(n);
            dftCos_[size_t(k)] = std::cos(a);
            dftSin_[size_t(k)] = -std::sin(a);
        }
        work_ = 2 * size_t(n);
    } else {
        long long m = 1;
        while (m < 2LL * n - 1)
            m <<= 1;
        if (m > kMaxInner)
            throw std::bad_alloc();
        m_ = int(m);
        inner_ = std::make_unique<FftPlan>(m_);
        const size_t M = size_t(m_), N = size_t(n);
        chirpRe_.resize(N);
        chirpIm_.resize(N);
        const long long twoN = 2LL * n;
        for (size_t k = 0; k < N; ++k) {
            const long long kk = (static_cast<long long>(k) * static_cast<long long>(k)) % twoN;
            const double a = -kPi * double(kk) / double(n);
            chirpRe_[k] = float(std::cos(a));
            chirpIm_[k] = float(std::sin(a));
        }
        // Kernel: conjugate chirp placed circularly, transformed once, scaled by 1/M.
        std::vector<float> br(M, 0.0f), bi(M, 0.0f), work(inner_->workFloats());
        for (size_t k = 0; k < N; ++k) {
            br[k] = chirpRe_[k];
            bi[k] = -chirpIm_[k];
            if (k > 0) {
                br[M - k] = br[k];
                bi[M - k] = bi[k];
            }
        }
        kernRe_.resize(M);
        kernIm_.resize(M);
        inner_->forward(br.data(), bi.data(), kernRe_.data(), kernIm_.data(), work.data());
        const float scale = 1.0f / float(M);
        for (size_t k = 0; k < M; ++k) {
            kernRe_[k] *= scale;
            kernIm_[k] *= scale;
        }
        work_ = 4 * M + inner_->workFloats();
    }
}

FftPlan::~FftPlan() = default;

void FftPlan::forward(const float* re, const float* im, float* outRe, float* outIm, float* work) const
{
    if (pow2_)
        pow2Forward(re, im, outRe, outIm, work);
    else if (!inner_)
        directForward(re, im, outRe, outIm, work);
    else
        bluesteinForward(re, im, outRe, outIm, work);
}

// The inverse is the forward transform with real and imaginary parts exchanged on the way
// in and out.
void FftPlan::inverse(const float* re, const float* im, float* outRe, float* outIm, float* work) const
{
    forward(im, re, outIm, outRe, work);
}

void FftPlan::pow2Forward(const float* re, const float* im, float* outRe, float* outIm,
                          float* work) const
{
    const size_t N = size_t(n_);
    if (N == 1) {
        outRe[0] = re[0];
        outIm[0] = im[0];
        return;
    }
    float* wr = work;
    float* wi = work + N;
    float* xr2 = work + 2 * N;
    float* xi2 = work + 3 * N;
    const int passes = radix4Passes_ + (radix2Pass_ ? 1 : 0);
    const bool alias = overlaps(re, im, outRe, outIm);

    const float* sr = re;
    const float* si = im;
    float* dr = nullptr;
    float* di = nullptr;
    // The passes alternate between the output and the work arrays so that the last lands
    // in the output; when the first pass would overwrite its own input it writes aside.
    auto pick = [&](int pass) {
        if ((passes - 1 - pass) % 2 == 0) {
            if (pass == 0 && alias) {
                dr = xr2;
                di = xi2;
            } else {
                dr = outRe;
                di = outIm;
            }
        } else {
            dr = wr;
            di = wi;
        }
    };

    int pass = 0;
    size_t l = N, s = 1;
    for (int r = 0; r < radix4Passes_; ++r, ++pass) {
        pick(pass);
        const size_t m = l / 4;
        const float* t = tw_.data() + passOffset_[size_t(r)];
        if (m == 1)
            radix4Last(s, sr, si, dr, di);
        else if (s == 1)
            radix4First(m, sr, si, dr, di, t);
        else if (s == 4)
            radix4Strided<4>(m, s, sr, si, dr, di, t);
        else
            radix4Strided<0>(m, s, sr, si, dr, di, t);
        sr = dr;
        si = di;
        l /= 4;
        s *= 4;
    }
    if (radix2Pass_) {
        pick(pass);
        radix2Last(s, sr, si, dr, di);
        sr = dr;
    }
    if (dr != outRe) {
        std::memcpy(outRe, dr, N * sizeof(float));
        std::memcpy(outIm, di, N * sizeof(float));
    }
}

void FftPlan::directForward(const float* re, const float* im, float* outRe, float* outIm,
                            float* work) const
{
    const size_t N = size_t(n_);
    float* xr = work;
    float* xi = work + N;
    std::memcpy(xr, re, N * sizeof(float));
    std::memcpy(xi, im, N * sizeof(float));
    for (size_t k = 0; k < N; ++k) {
        double accR = 0.0, accI = 0.0;
        size_t idx = 0;
        for (size_t j = 0; j < N; ++j) {
            const double c = dftCos_[idx], s = dftSin_[idx];
            accR += double(xr[j]) * c - double(xi[j]) * s;
            accI += double(xr[j]) * s + double(xi[j]) * c;
            idx += k;
            if (idx >= N)
                idx -= N;
        }
        outRe[k] = float(accR);
        outIm[k] = float(accI);
    }
}

void FftPlan::bluesteinForward(const float* re, const float* im, float* outRe, float* outIm,
                               float* work) const
{
    const size_t N = size_t(n_), M = size_t(m_);
    float* __restrict ar = work;
    float* __restrict ai = work + M;
    float* __restrict fr = work + 2 * M;
    float* __restrict fi = work + 3 * M;
    float* innerWork = work + 4 * M;
    const float* __restrict cr = chirpRe_.data();
    const float* __restrict ci = chirpIm_.data();
    for (size_t k = 0; k < N; ++k) {
        const float xr = re[k], xi = im[k];
        ar[k] = xr * cr[k] - xi * ci[k];
        ai[k] = xr * ci[k] + xi * cr[k];
    }
    std::memset(ar + N, 0, (M - N) * sizeof(float));
    std::memset(ai + N, 0, (M - N) * sizeof(float));
    inner_->forward(ar, ai, fr, fi, innerWork);
    const float* __restrict kr = kernRe_.data();
    const float* __restrict ki = kernIm_.data();
    for (size_t k = 0; k < M; ++k) {
        const float xr = fr[k], xi = fi[k];
        fr[k] = xr * kr[k] - xi * ki[k];
        fi[k] = xr * ki[k] + xi * kr[k];
    }
    inner_->inverse(fr, fi, ar, ai, innerWork);
    for (size_t k = 0; k < N; ++k) {
        const float xr = ar[k], xi = ai[k];
        outRe[k] = xr * cr[k] - xi * ci[k];
        outIm[k] = xr * ci[k] + xi * cr[k];
    }
}

} // namespace qx::vec
