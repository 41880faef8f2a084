#pragma once
// Complex FFT of any length on split real/imaginary float arrays.
// Lengths whose prime factors are 2, 3, 5 and 7: Stockham passes of radix 8, 4, 2, 3, 5
// and 7 with precomputed twiddles. Other lengths: a direct DFT when short, otherwise
// Bluestein's chirp-z over such a length. Forward is X[k] = sum x[n] e^(-2 pi i nk/N),
// inverse uses e^(+2 pi i nk/N); neither direction is scaled.
// A plan is immutable after construction; the caller supplies the work area, so one plan
// may serve several threads that each own a work area. No transform allocates.
#include <cstddef>
#include <memory>
#include <vector>

namespace qx::vec {

namespace fftk {
struct Pass;
struct Kernels;
} // namespace fftk

class FftPlan {
public:
    // Instruction set of the inner loops: the best the processor has, or the baseline.
    enum class Isa { best, baseline };

    // n >= 1; throws std::invalid_argument for n < 1 and std::bad_alloc when the tables
    // cannot be allocated.
    explicit FftPlan(int n, Isa isa = Isa::best);
    ~FftPlan();
    FftPlan(const FftPlan&) = delete;
    FftPlan& operator=(const FftPlan&) = delete;

    int length() const { return n_; }
    bool isPow2() const { return pow2_; }
    // Floats the caller's work area must hold for one transform.
    size_t workFloats() const { return work_; }
    // Inner length of the chirp-z transform; 0 when the length is transformed directly.
    int bluesteinLength() const { return m_; }

    // Transforms may run in place (output arrays equal to the input arrays); partly
    // overlapping arrays are not allowed.
    void forward(const float* re, const float* im, float* outRe, float* outIm, float* work) const;
    void inverse(const float* re, const float* im, float* outRe, float* outIm, float* work) const;
    // The same on n interleaved complex values (real, imaginary, real, ...), read and
    // written in place of split arrays; the output may equal the input.
    void forwardPairs(const float* in, float* out, float* work) const { pairs(false, in, out, work); }
    void inversePairs(const float* in, float* out, float* work) const { pairs(true, in, out, work); }

    static bool isPowerOfTwo(long long n) { return n > 0 && (n & (n - 1)) == 0; }
    // True when every prime factor of n is 2, 3, 5 or 7.
    static bool isSmooth(long long n);
    // The length of at least lo (whose prime factors are 2, 3, 5 and 7) that transforms
    // fastest; for zero-padded convolutions.
    static long long fastLength(long long lo);

private:
    void pairs(bool inverse, const float* in, float* out, float* work) const;
    void bluesteinForward(const float* re, const float* im, float* outRe, float* outIm, float* work) const;

    int n_ = 0;
    bool pow2_ = false;
    size_t work_ = 0;
    const fftk::Kernels* k_ = nullptr;

    // Smooth lengths: the passes and their twiddles; short ones as one routine.
    void (*small_)(const float*, const float*, const float*, float*, float*) = nullptr;
    std::vector<fftk::Pass> passes_;
    std::vector<float> tw_;

    // Direct DFT: the n x n matrix e^(-2 pi i jk/n), row j.
    std::vector<float> dftRe_, dftIm_;

    // Bluestein: chirp e^(-i pi k^2/N), the inner plan of length m_ and the transformed,
    // 1/m-scaled conjugate chirp.
    std::vector<float> chirpRe_, chirpIm_, kernRe_, kernIm_;
    std::unique_ptr<FftPlan> inner_;
    int m_ = 0;
};

} // namespace qx::vec
