#pragma once
// Complex FFT of any length on split real/imaginary float arrays.
// Powers of two: iterative Stockham radix-4 (one radix-2 pass for odd orders) with
// precomputed twiddles. Other lengths: direct DFT when short, Bluestein's chirp-z over a
// power-of-two FFT otherwise. Forward is X[k] = sum x[n] e^(-2 pi i nk/N), inverse uses
// e^(+2 pi i nk/N); neither direction is scaled.
// A plan is immutable after construction; the caller supplies the work area, so one plan
// may serve several threads that each own a work area.
#include <cstddef>
#include <memory>
#include <vector>

namespace qx::vec {

class FftPlan {
public:
    // n >= 1; throws std::invalid_argument for n < 1 and std::bad_alloc when the tables
    // cannot be allocated.
    explicit FftPlan(int n);
    ~FftPlan();
    FftPlan(const FftPlan&) = delete;
    FftPlan& operator=(const FftPlan&) = delete;

    int length() const { return n_; }
    bool isPow2() const { return pow2_; }
    // Floats the caller's work area must hold for one transform.
    size_t workFloats() const { return work_; }

    // Transforms may run in place (output arrays equal to the input arrays); partly
    // overlapping arrays are not allowed.
    void forward(const float* re, const float* im, float* outRe, float* outIm, float* work) const;
    void inverse(const float* re, const float* im, float* outRe, float* outIm, float* work) const;

    static bool isPowerOfTwo(long long n) { return n > 0 && (n & (n - 1)) == 0; }

private:
    void pow2Forward(const float* re, const float* im, float* outRe, float* outIm, float* work) const;
    void directForward(const float* re, const float* im, float* outRe, float* outIm, float* work) const;
    void bluesteinForward(const float* re, const float* im, float* outRe, float* outIm, float* work) const;

    int n_ = 0;
    bool pow2_ = false;
    size_t work_ = 0;

    // Power of two: per radix-4 pass, twiddles w^p, w^2p, w^3p as six arrays of n/4.
    std::vector<float> tw_;
    std::vector<size_t> passOffset_;
    int radix4Passes_ = 0;
    bool radix2Pass_ = false;

    // Direct DFT: e^(-2 pi i k/N), k < N.
    std::vector<double> dftCos_, dftSin_;

    // Bluestein: chirp e^(-i pi k^2/N), the inner plan of length m_ and the
    // transformed, 1/m-scaled conjugate chirp.
    std::vector<float> chirpRe_, chirpIm_, kernRe_, kernIm_;
    std::unique_ptr<FftPlan> inner_;
    int m_ = 0;
};

} // namespace qx::vec
