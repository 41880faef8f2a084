#pragma once
// Inner loops of the FFT, built twice: once for the baseline instruction set and once for
// AVX2 with FMA. The plan picks one set when it is built. Plain data only, so that the two
// builds share no inline code.
#include <cstddef>

namespace qx::vec::fftk {

// The gapped layout of the work area's arrays: kGapFloats floats after every 2^gapShift
// values; a pass's gap bits say whether it reads and whether it writes that layout.
constexpr size_t kGapFloats = 16;
constexpr int kGapReads = 8, kGapWrites = 16;

// One Stockham pass of radix r over sub-transforms of length l = r * m, stride s:
//   y[q + s*(j + r*p)] = w_l^(j*p) * sum_k x[q + s*(p + k*m)] * e^(-2 pi i jk/r)
// for p < m, q < s, j < r. Twiddles w_l^(j*p), j = 1..r-1, real parts then imaginary parts:
// per p (2(r - 1) floats each), or for a flat pass per block of `lanes` points q + s*p
// (2(r - 1) vectors each; the last block padded).
struct Pass {
    int radix = 0;
    bool flat = false;
    int gap = 0; // kGapReads, kGapWrites
    unsigned gapShift = 0;
    size_t m = 0;
    size_t s = 0;
    const float* tw = nullptr; // null when m = 1
};

// A whole transform of a short length, twiddles of its first pass as for a blocked pass.
using SmallFn = void (*)(const float* tw, const float* re, const float* im, float* outRe, float* outIm);

struct Kernels {
    int lanes; // floats per vector
    // The passes in order, n points, out of place through work (4 * n + 96 floats, and four
    // times the gaps where the passes have them). The output may equal the input.
    void (*run)(const Pass* passes, int count, size_t n, const float* re, const float* im, float* outRe, float* outIm,
                float* work);
    // Whether a pass of this shape runs flat (its twiddles expanded to one per point).
    bool (*flatPass)(size_t radix, size_t m, size_t s);
    // The whole transform of r1 * r2 points as one routine (r2 = 1: one butterfly), for
    // short lengths; null when there is none for these radices.
    SmallFn (*small)(int r1, int r2);
    // out[k] = a[k] * b[k], complex, k < n; out may equal a.
    void (*cmul)(size_t n, const float* ar, const float* ai, const float* br, const float* bi, float* outRe,
                 float* outIm);
    // Direct DFT of n points: out[k] = sum_j x[j] * t[j*n + k]; acc holds 2 * n floats.
    // The output may equal the input.
    void (*dft)(size_t n, const float* tr, const float* ti, const float* re, const float* im, float* outRe,
                float* outIm, float* acc);
    // The passes in order (count >= 2) on n interleaved complex values (real, imaginary;
    // swap: imaginary, real, in and out); work as for run. The output may equal the input.
    void (*runPairs)(const Pass* passes, int count, size_t n, bool swap, const float* in, float* out, float* work);
};

const Kernels& kernelsBase();
const Kernels& kernelsAvx2();

} // namespace qx::vec::fftk
