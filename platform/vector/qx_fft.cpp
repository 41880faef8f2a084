#include "qx_fft.h"

#include "qx_fft_kernels.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <stdexcept>

namespace qx::vec {

namespace {

constexpr double kPi = 3.14159265358979323846;
// Up to this length a length with another prime factor is transformed directly: below it
// the n^2 products cost less than the three transforms of the chirp-z.
constexpr int kDirectMax = 48;
constexpr long long kMaxInner = 1LL << 30;
// Up to this length a transform of one or two passes runs as one routine.
constexpr int kSmallMax = 64;
// From this length on, powers of two lay out the work area with gaps. A gap must not fall
// within the 64 neighbouring outputs of a first pass's vector: a sixteenth of the length
// holds at least that.
constexpr int kGapMin = 2048;

const fftk::Kernels& kernelsFor(FftPlan::Isa isa)
{
    if (isa == FftPlan::Isa::best) {
        static const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
        if (avx2)
            return fftk::kernelsAvx2();
    }
    return fftk::kernelsBase();
}

// Radices for a length whose prime factors are 2, 3, 5 and 7: the powers of two first
// (eights, then at most two fours or one two; see below for their order), then the odd ones.
std::vector<int> radices(long long n)
{
    const long long length = n;
    int a = 0;
    while (n % 2 == 0) {
        n /= 2;
        ++a;
    }
    std::vector<int> r;
    int eights = a / 3;
    const int rest = a % 3;
    if (rest == 1 && eights > 0) {
        --eights;
        r.assign(size_t(eights), 8);
        r.push_back(4);
        r.push_back(4);
    } else {
        r.assign(size_t(eights), 8);
        if (rest == 1)
            r.push_back(2);
        else if (rest == 2)
            r.push_back(4);
    }
    // Below the gapped lengths the fours come right after the first eight: they take passes
    // with twiddles, an eight the last pass, which has none.
    if (length < kGapMin && eights >= 2 && r.back() == 4)
        std::rotate(r.begin() + 1, r.begin() + eights, r.end());
    for (int p : {3, 5, 7}) {
        while (n % p == 0) {
            n /= p;
            r.push_back(p);
        }
    }
    return r;
}

// Relative time of a transform of length n (smooth), from measured times per point and
// pass by radix; lengths without a factor 2 run their first passes in scalars, and the large
// powers of two lose time to cache conflicts. Used to choose padded lengths.
double smoothCost(long long n)
{
    double perPoint = 0.0;
    for (int r : radices(n)) {
        switch (r) {
        case 2: perPoint += 0.20; break;
        case 4: perPoint += 0.22; break;
        case 8: perPoint += 0.35; break;
        case 3: perPoint += 0.25; break;
        case 5: perPoint += 0.30; break;
        default: perPoint += 0.40; break;
        }
    }
    if (n % 2 != 0)
        perPoint *= 1.4;
    else if (n >= 16384 && FftPlan::isPowerOfTwo(n))
        perPoint *= 1.5;
    return double(n) * (perPoint + 0.1);
}

} // namespace

namespace {

// The length in lo..hi (whose prime factors are 2, 3, 5 and 7) that transforms fastest by
// smoothCost; hi is at least the power of two at or above lo, which stands when none is faster.
long long fastestBetween(long long lo, long long hi)
{
    long long best = 1;
    while (best < lo)
        best <<= 1;
    double bestCost = smoothCost(best);
    for (long long a = 1; a <= hi; a *= 2)
        for (long long b = a; b <= hi; b *= 3)
            for (long long c = b; c <= hi; c *= 5)
                for (long long d = c; d <= hi; d *= 7) {
                    if (d < lo)
                        continue;
                    const double cost = smoothCost(d);
                    if (cost < bestCost) {
                        bestCost = cost;
                        best = d;
                    }
                }
    return best;
}

} // namespace

long long FftPlan::fastLength(long long lo)
{
    if (lo <= 1)
        return 1;
    // Candidates from lo up to the power of two at or above it.
    long long limit = 1;
    while (limit < lo)
        limit <<= 1;
    return fastestBetween(lo, limit);
}

bool FftPlan::isSmooth(long long n)
{
    if (n < 1)
        return false;
    for (long long p : {2, 3, 5, 7})
        while (n % p == 0)
            n /= p;
    return n == 1;
}

FftPlan::FftPlan(int n, Isa isa) : n_(n)
{
    if (n < 1)
        throw std::invalid_argument("FFT length below 1");
    k_ = &kernelsFor(isa);
    pow2_ = isPowerOfTwo(n);
    const size_t N = size_t(n);
    if (isSmooth(n)) {
        const std::vector<int> rs = radices(n);
        const size_t lanes = size_t(k_->lanes);
        // Short lengths of one or two passes run as one routine.
        if (n <= kSmallMax && !rs.empty() && rs.size() <= 2)
            small_ = k_->small(rs[0], rs.size() == 2 ? rs[1] : 1);
        passes_.resize(rs.size());
        std::vector<size_t> offs(rs.size());
        size_t total = 0;
        {
            size_t l = N, s = 1;
            for (size_t i = 0; i < rs.size(); ++i) {
                const size_t r = size_t(rs[i]), m = l / r;
                fftk::Pass& ps = passes_[i];
                ps.radix = int(r);
                ps.m = m;
                ps.s = s;
                // The 64-point routine of eight-lane vectors takes its twiddles by lanes.
                const bool smallByLanes = small_ && lanes == 8 && n == 64 && rs.size() == 2 && rs[0] == 8 && i == 0;
                ps.flat = small_ ? smallByLanes : k_->flatPass(r, m, s);
                offs[i] = total;
                if (m > 1)
                    total += 2 * (r - 1) * (ps.flat ? (s * m + lanes - 1) / lanes * lanes : m);
                l = m;
                s *= r;
            }
        }
        tw_.assign(total, 0.0f);
        size_t l = N;
        for (size_t i = 0; i < passes_.size(); ++i) {
            fftk::Pass& ps = passes_[i];
            const size_t r = size_t(ps.radix), m = ps.m, s = ps.s;
            if (m > 1) {
                float* t = tw_.data() + offs[i];
                ps.tw = t;
                for (size_t j = 1; j < r; ++j)
                    for (size_t p = 0; p < m; ++p) {
                        const double a = -2.0 * kPi * double((j * p) % l) / double(l);
                        const float c = float(std::cos(a)), sn = float(std::sin(a));
                        if (!ps.flat) {
                            t[2 * (r - 1) * p + (j - 1)] = c;
                            t[2 * (r - 1) * p + (r - 1) + (j - 1)] = sn;
                            continue;
                        }
                        for (size_t q = 0; q < s; ++q) {
                            const size_t pt = q + s * p;
                            float* b = t + 2 * (r - 1) * (pt - pt % lanes) + pt % lanes;
                            b[(j - 1) * lanes] = c;
                            b[(r - 1 + j - 1) * lanes] = sn;
                        }
                    }
            }
            l = m;
        }
        work_ = 4 * N + 96;
        // Long powers of two: the passes between the first and the last read and write the
        // work area with a gap after every sixteenth of it, so that the rows a pass reads
        // (an eighth or a quarter of the length apart) do not share cache sets.
        if (pow2_ && n >= kGapMin && passes_.size() >= 3) {
            unsigned sh = 0;
            while ((size_t(1) << sh) < N / 16)
                ++sh;
            for (size_t i = 0; i < passes_.size(); ++i) {
                passes_[i].gapShift = sh;
                passes_[i].gap = (i > 0 ? fftk::kGapReads : 0) | (i + 1 < passes_.size() ? fftk::kGapWrites : 0);
            }
            work_ += 4 * (N >> sh) * fftk::kGapFloats;
        }
    } else if (n <= kDirectMax) {
        dftRe_.resize(N * N);
        dftIm_.resize(N * N);
        for (size_t j = 0; j < N; ++j)
            for (size_t k = 0; k < N; ++k) {
                const double a = -2.0 * kPi * double((j * k) % N) / double(N);
                dftRe_[j * N + k] = float(std::cos(a));
                dftIm_[j * N + k] = float(std::sin(a));
            }
        work_ = 2 * N;
    } else {
        // The inner length may pass the power of two at or above 2n - 1 by a quarter: the
        // long powers of two lose much of their speed to cache conflicts.
        long long pow2 = 1;
        while (pow2 < 2LL * n - 1)
            pow2 <<= 1;
        const long long m = fastestBetween(2LL * n - 1, pow2 + pow2 / 4);
        if (m > kMaxInner)
            throw std::bad_alloc();
        m_ = int(m);
        inner_ = std::make_unique<FftPlan>(m_, isa);
        const size_t M = size_t(m_);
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
    // Room for split copies of interleaved values where the passes cannot read them.
    work_ += 2 * N;
}

FftPlan::~FftPlan() = default;

void FftPlan::forward(const float* re, const float* im, float* outRe, float* outIm, float* work) const
{
    if (small_)
        small_(tw_.data(), re, im, outRe, outIm);
    else if (inner_)
        bluesteinForward(re, im, outRe, outIm, work);
    else if (!dftRe_.empty())
        k_->dft(size_t(n_), dftRe_.data(), dftIm_.data(), re, im, outRe, outIm, work);
    else
        k_->run(passes_.data(), int(passes_.size()), size_t(n_), re, im, outRe, outIm, work);
}

// The inverse is the forward transform with real and imaginary parts exchanged on the way
// in and out.
void FftPlan::inverse(const float* re, const float* im, float* outRe, float* outIm, float* work) const
{
    forward(im, re, outIm, outRe, work);
}

// The inverse runs as the forward transform with real and imaginary parts exchanged, which
// the passes do as they read and write the pairs.
void FftPlan::pairs(bool inverse, const float* in, float* out, float* work) const
{
    if (!small_ && !inner_ && dftRe_.empty() && passes_.size() >= 2) {
        k_->runPairs(passes_.data(), int(passes_.size()), size_t(n_), inverse, in, out, work);
        return;
    }
    // Short, direct and chirp-z transforms: through split arrays at the end of the work area.
    const size_t N = size_t(n_);
    float* re = work + (work_ - 2 * N);
    float* im = re + N;
    for (size_t k = 0; k < N; ++k) {
        re[k] = in[2 * k];
        im[k] = in[2 * k + 1];
    }
    if (inverse)
        this->inverse(re, im, re, im, work);
    else
        forward(re, im, re, im, work);
    for (size_t k = 0; k < N; ++k) {
        out[2 * k] = re[k];
        out[2 * k + 1] = im[k];
    }
}

void FftPlan::bluesteinForward(const float* re, const float* im, float* outRe, float* outIm, float* work) const
{
    const size_t N = size_t(n_), M = size_t(m_);
    float* ar = work;
    float* ai = work + M;
    float* fr = work + 2 * M;
    float* fi = work + 3 * M;
    float* innerWork = work + 4 * M;
    k_->cmul(N, re, im, chirpRe_.data(), chirpIm_.data(), ar, ai);
    std::memset(ar + N, 0, (M - N) * sizeof(float));
    std::memset(ai + N, 0, (M - N) * sizeof(float));
    inner_->forward(ar, ai, fr, fi, innerWork);
    k_->cmul(M, fr, fi, kernRe_.data(), kernIm_.data(), fr, fi);
    inner_->inverse(fr, fi, ar, ai, innerWork);
    k_->cmul(N, ar, ai, chirpRe_.data(), chirpIm_.data(), outRe, outIm);
}

} // namespace qx::vec
