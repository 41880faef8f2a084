/*
 * Vector routines on float and 16-bit arrays: element-wise arithmetic and functions, sorts,
 * statistics, norms, a moving window sum and convolution. Each public routine checks its pointers
 * and length before writing anything and returns a status code, StsNoErr on success. Float
 * reductions accumulate in double across eight lanes, 16-bit ones in exact 64-bit integers, and
 * 16-bit results are rounded half to even and saturated to -32768..32767. In-place calls pass one
 * array as source and destination, and the apply helpers then leave out the restrict loops. Long
 * convolutions run through FftPlan.
 */
#include "qx_vector.h"

#include "qx_fft.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace qx::vec {

namespace {

// Independent partial results per lane let the compiler vectorise reductions without
// reassociating floating-point sums.
constexpr int kLanes = 8;

// Clamps before the cast, so the cast never wraps: 40000 gives 32767, -40000 gives -32768.
inline int16_t sat16(int64_t v) { return static_cast<int16_t>(v < -32768 ? -32768 : (v > 32767 ? 32767 : v)); }
// The 32-bit form keeps element-wise loops in 32-bit lanes.
inline int16_t sat16(int32_t v) { return static_cast<int16_t>(std::min(std::max(v, -32768), 32767)); }

// Saturating 16-bit sum and difference in 16-bit lanes: on overflow the result takes the
// extreme of x's sign.
inline int16_t addSat16(int16_t x, int16_t y)
{
    // The sum wraps in unsigned 16 bits, where wrap-around is defined; overflow happened exactly
    // when x and y share a sign that r lacks, which makes (x ^ r) & (y ^ r) negative. Example:
    // 30000 + 10000 wraps to -25536, so the result is 32767.
    const auto r = static_cast<int16_t>(static_cast<uint16_t>(x) + static_cast<uint16_t>(y));
    // x >> 15 is 0 for non-negative x and -1 for negative x, so the XOR gives 32767 or -32768.
    const auto extreme = static_cast<int16_t>((x >> 15) ^ 0x7FFF);
    return static_cast<int16_t>((x ^ r) & (y ^ r)) < 0 ? extreme : r;
}
inline int16_t subSat16(int16_t x, int16_t y)
{
    // A difference overflows only when x and y differ in sign and r's sign differs from x's.
    // Example: -30000 - 10000 wraps to 25536, so the result is -32768.
    const auto r = static_cast<int16_t>(static_cast<uint16_t>(x) - static_cast<uint16_t>(y));
    const auto extreme = static_cast<int16_t>((x >> 15) ^ 0x7FFF);
    return static_cast<int16_t>((x ^ y) & (x ^ r)) < 0 ? extreme : r;
}

// Nearest integer with halves to even, saturated to 16 bits; NaN gives 0.
inline int16_t roundSat16(double x)
{
    // Tested first: every comparison with NaN is false, so NaN would reach the cast.
    if (std::isnan(x))
        return 0;
    if (x >= 32767.0)
        return 32767;
    if (x <= -32768.0)
        return -32768;
    // nearbyint rounds in the current rounding mode, to even on halves under the default one: 2.5
    // gives 2, 3.5 gives 4.
    return static_cast<int16_t>(std::nearbyint(x));
}

// num / den rounded to nearest, halves to even, exact in integers (den != 0).
inline int64_t divRoundEven(int64_t num, int64_t den)
{
    // Division truncates toward zero; the remainder then decides a step of one away from zero.
    // Examples: 7 / 2 gives q 3, r 1, twice the remainder equals |den| and q is odd, so 4; 5 / 2
    // stays 2; -7 / 2 steps from -3 to -4.
    int64_t q = num / den;
    const int64_t r = num % den;
    if (r != 0) {
        const uint64_t twice = 2 * static_cast<uint64_t>(r < 0 ? -r : r);
        const uint64_t ad = static_cast<uint64_t>(den < 0 ? -den : den);
        if (twice > ad || (twice == ad && (q & 1) != 0))
            q += ((num < 0) != (den < 0)) ? -1 : 1;
    }
    return q;
}

// Full blocks go into eight interleaved accumulators, the tail into s, then the lanes are added in
// order 0..7, so the order of additions is fixed by the code. For len 19 the lanes take indices
// 0..15 and s takes 16..18.
template <class T, class F> double laneSum(const T* __restrict src, int len, F f)
{
    double acc[kLanes] = {};
    int i = 0;
    for (; i + kLanes <= len; i += kLanes)
        for (int j = 0; j < kLanes; ++j)
            acc[j] += f(src[i + j]);
    double s = 0.0;
    for (; i < len; ++i)
        s += f(src[i]);
    for (int j = 0; j < kLanes; ++j)
        s += acc[j];
    return s;
}

// Sums are exact here, so the lanes only help vectorisation. A square of an int16 is at most 2^30,
// so even len 2^31 stays within int64.
template <class F> int64_t laneSum16(const int16_t* __restrict src, int len, F f)
{
    int64_t acc[kLanes] = {};
    int i = 0;
    for (; i + kLanes <= len; i += kLanes)
        for (int j = 0; j < kLanes; ++j)
            acc[j] += f(int64_t(src[i + j]));
    int64_t s = 0;
    for (; i < len; ++i)
        s += f(int64_t(src[i]));
    for (int j = 0; j < kLanes; ++j)
        s += acc[j];
    return s;
}

// Best key over src (better(a, b): a strictly better than b) with the index of its first
// occurrence. Floating-point values follow one NaN rule wherever the NaN stands: a NaN in the
// input makes the result NaN, with the index of the first NaN (an extremum of values that are
// not all numbers is no number).
template <class T, class Key, class Better>
auto laneBest(const T* __restrict src, int len, Key key, Better better, int* index)
{
    using K = decltype(key(src[0]));
    // x != x is true only for NaN, so the first loop flags any NaN without branches. Without this
    // pass a NaN would be kept or skipped depending on where it stands, as the comparisons below
    // are false for it.
    if constexpr (std::is_floating_point_v<T>) {
        bool anyNan = false;
        for (int i = 0; i < len; ++i)
            anyNan |= src[i] != src[i];
        if (anyNan)
            for (int i = 0; i < len; ++i)
                if (std::isnan(src[i])) {
                    if (index)
                        *index = i;
                    return key(src[i]);
                }
    }
    K best = key(src[0]);
    int bi = 0;
    int i = 1;
    // Only with at least two full blocks: each lane keeps its own best and its index, and the
    // strict test keeps the earlier index within a lane.
    if (len >= 2 * kLanes) {
        K v[kLanes];
        int idx[kLanes];
        for (int j = 0; j < kLanes; ++j) {
            v[j] = key(src[j]);
            idx[j] = j;
        }
        for (i = kLanes; i + kLanes <= len; i += kLanes) {
            for (int j = 0; j < kLanes; ++j) {
                const K x = key(src[i + j]);
                const bool b = better(x, v[j]);
                v[j] = b ? x : v[j];
                idx[j] = b ? i + j : idx[j];
            }
        }
        best = v[0];
        bi = idx[0];
        for (int j = 1; j < kLanes; ++j) {
            // Ties between lanes go to the lower index, so the result is the first occurrence: 5
            // at index 3 (lane 3) beats 5 at index 9 (lane 1).
            if (better(v[j], best) || (v[j] == best && idx[j] < bi)) {
                best = v[j];
                bi = idx[j];
            }
        }
    }
    // The scalar tail starts past the last full block after the lane path, otherwise at 1.
    for (; i < len; ++i) {
        const K x = key(src[i]);
        if (better(x, best)) {
            best = x;
            bi = i;
        }
    }
    if (index)
        *index = bi;
    return best;
}

const auto kGreater = [](auto a, auto b) { return a > b; };
const auto kLess = [](auto a, auto b) { return a < b; };

// Orders with NaN after every number, so that sorting stays well defined.
bool lessNanLast(float a, float b)
{
    // NaN equals NaN and follows every number, a strict weak ordering as std::sort needs; plain <
    // with NaN is none.
    if (std::isnan(a))
        return false;
    if (std::isnan(b))
        return true;
    return a < b;
}
bool greaterNanLast(float a, float b)
{
    if (std::isnan(a))
        return false;
    if (std::isnan(b))
        return true;
    return a > b;
}

// Sorts (value, input index) pairs stably, so equal values keep their input order; dstIdx[i] is
// the input position of the value now at srcDst[i]. Example: [3, 1, 3] ascending gives [1, 3, 3]
// and indices [1, 0, 2]. A failed allocation of the pairs returns StsMemAllocErr with srcDst
// untouched.
template <class T, class Cmp> int sortIndex(T* srcDst, int* dstIdx, int len, Cmp cmp)
{
    if (!srcDst || !dstIdx)
        return StsNullPtrErr;
    if (len < 1)
        return StsSizeErr;
    try {
        std::vector<std::pair<T, int>> v(static_cast<size_t>(len));
        for (int i = 0; i < len; ++i)
            v[size_t(i)] = {srcDst[i], i};
        std::stable_sort(v.begin(), v.end(), [&](const auto& a, const auto& b) { return cmp(a.first, b.first); });
        for (int i = 0; i < len; ++i) {
            srcDst[i] = v[size_t(i)].first;
            dstIdx[i] = v[size_t(i)].second;
        }
    } catch (const std::bad_alloc&) {
        return StsMemAllocErr;
    }
    return StsNoErr;
}

// Null pointers are tested first, then len from the calling scope must be at least 1; the macro
// ends in a bare if that the semicolon at the call completes.
#define QX_CHECK1(p)                                                                                                   \
    if (!(p))                                                                                                          \
        return StsNullPtrErr;                                                                                          \
    if (len < 1)                                                                                                       \
    return StsSizeErr
#define QX_CHECK2(p, q)                                                                                                \
    if (!(p) || !(q))                                                                                                  \
        return StsNullPtrErr;                                                                                          \
    if (len < 1)                                                                                                       \
    return StsSizeErr
#define QX_CHECK3(p, q, r)                                                                                             \
    if (!(p) || !(q) || !(r))                                                                                          \
        return StsNullPtrErr;                                                                                          \
    if (len < 1)                                                                                                       \
    return StsSizeErr

// Element-wise kernels over restrict-qualified arrays.
template <class F> inline void map1(const float* __restrict src, float* __restrict dst, int len, F f)
{
    // Restrict tells the compiler that dst overlaps neither source, which lets it vectorise; the
    // apply helpers call these only when the pointers differ.
    for (int i = 0; i < len; ++i)
        dst[i] = f(src[i]);
}
template <class F>
inline void map2(const float* __restrict a, const float* __restrict b, float* __restrict dst, int len, F f)
{
    for (int i = 0; i < len; ++i)
        dst[i] = f(a[i], b[i]);
}
template <class F> inline void map1s(const int16_t* __restrict src, int16_t* __restrict dst, int len, F f)
{
    for (int i = 0; i < len; ++i)
        dst[i] = f(src[i]);
}
template <class F>
inline void map2s(const int16_t* __restrict a, const int16_t* __restrict b, int16_t* __restrict dst, int len, F f)
{
    for (int i = 0; i < len; ++i)
        dst[i] = f(a[i], b[i]);
}

// In-place calls pass the same array as source and destination; the restrict loops are
// only taken when the arrays differ.
template <class F> inline void apply1(const float* src, float* dst, int len, F f)
{
    // Only exactly equal pointers count as in place.
    if (src == dst) {
        for (int i = 0; i < len; ++i)
            dst[i] = f(dst[i]);
    } else {
        map1(src, dst, len, f);
    }
}
template <class F> inline void apply2(const float* a, const float* b, float* dst, int len, F f)
{
    // Either input may be the destination; both inputs may be one array, which restrict allows as
    // it is only read.
    if (a == dst || b == dst) {
        for (int i = 0; i < len; ++i)
            dst[i] = f(a[i], b[i]);
    } else {
        map2(a, b, dst, len, f);
    }
}
template <class F> inline void apply1s(const int16_t* src, int16_t* dst, int len, F f)
{
    if (src == dst) {
        for (int i = 0; i < len; ++i)
            dst[i] = f(dst[i]);
    } else {
        map1s(src, dst, len, f);
    }
}
template <class F> inline void apply2s(const int16_t* a, const int16_t* b, int16_t* dst, int len, F f)
{
    if (a == dst || b == dst) {
        for (int i = 0; i < len; ++i)
            dst[i] = f(a[i], b[i]);
    } else {
        map2s(a, b, dst, len, f);
    }
}

} // namespace

// ---- 32-bit float, element-wise ----

int addC_32f(const float* src, float val, float* dst, int len)
{
    QX_CHECK2(src, dst);
    apply1(src, dst, len, [val](float x) { return x + val; });
    return StsNoErr;
}

int subC_32f(const float* src, float val, float* dst, int len)
{
    QX_CHECK2(src, dst);
    apply1(src, dst, len, [val](float x) { return x - val; });
    return StsNoErr;
}

int mulC_32f(const float* src, float val, float* dst, int len)
{
    QX_CHECK2(src, dst);
    apply1(src, dst, len, [val](float x) { return x * val; });
    return StsNoErr;
}

int divC_32f(const float* src, float val, float* dst, int len)
{
    QX_CHECK2(src, dst);
    // A zero divisor is refused before any element is written.
    if (val == 0.0f)
        return StsDivByZeroErr;
    apply1(src, dst, len, [val](float x) { return x / val; });
    return StsNoErr;
}

int add_32f(const float* src1, const float* src2, float* dst, int len)
{
    QX_CHECK3(src1, src2, dst);
    apply2(src1, src2, dst, len, [](float a, float b) { return a + b; });
    return StsNoErr;
}

int sub_32f(const float* src1, const float* src2, float* dst, int len)
{
    QX_CHECK3(src1, src2, dst);
    // The difference is src2 - src1: sub_32f(a, b, d) writes b[i] - a[i].
    apply2(src1, src2, dst, len, [](float a, float b) { return b - a; });
    return StsNoErr;
}

int mul_32f(const float* src1, const float* src2, float* dst, int len)
{
    QX_CHECK3(src1, src2, dst);
    apply2(src1, src2, dst, len, [](float a, float b) { return a * b; });
    return StsNoErr;
}

int addProductC_32f(const float* src, float val, float* srcDst, int len)
{
    QX_CHECK2(src, srcDst);
    // In place the element gains itself times val, so srcDst[i] becomes srcDst[i] * (1 + val) up
    // to rounding.
    if (src == srcDst) {
        for (int i = 0; i < len; ++i)
            srcDst[i] += srcDst[i] * val;
    } else {
        const float* __restrict s = src;
        float* __restrict d = srcDst;
        for (int i = 0; i < len; ++i)
            d[i] += s[i] * val;
    }
    return StsNoErr;
}

int addProduct_32f(const float* src1, const float* src2, float* srcDst, int len)
{
    QX_CHECK3(src1, src2, srcDst);
    if (src1 == srcDst || src2 == srcDst) {
        for (int i = 0; i < len; ++i)
            srcDst[i] += src1[i] * src2[i];
    } else {
        const float* __restrict a = src1;
        const float* __restrict b = src2;
        float* __restrict d = srcDst;
        for (int i = 0; i < len; ++i)
            d[i] += a[i] * b[i];
    }
    return StsNoErr;
}

int abs_32f(const float* src, float* dst, int len)
{
    QX_CHECK2(src, dst);
    apply1(src, dst, len, [](float x) { return std::fabs(x); });
    return StsNoErr;
}

int sqr_32f(const float* src, float* dst, int len)
{
    QX_CHECK2(src, dst);
    apply1(src, dst, len, [](float x) { return x * x; });
    return StsNoErr;
}

int sqrt_32f(const float* src, float* dst, int len)
{
    QX_CHECK2(src, dst);
    // Negatives are counted before the roots are written, so an in-place call still sees its
    // inputs; they come out NaN, every element is still written, and the status is StsSqrtNegArg.
    int negatives = 0;
    for (int i = 0; i < len; ++i)
        negatives += src[i] < 0.0f ? 1 : 0;
    apply1(src, dst, len, [](float x) { return std::sqrt(x); });
    return negatives ? StsSqrtNegArg : StsNoErr;
}

int cubrt_32f(const float* src, float* dst, int len)
{
    QX_CHECK2(src, dst);
    apply1(src, dst, len, [](float x) { return std::cbrt(x); });
    return StsNoErr;
}

int exp_32f(const float* src, float* dst, int len)
{
    QX_CHECK2(src, dst);
    apply1(src, dst, len, [](float x) { return std::exp(x); });
    return StsNoErr;
}

int ln_32f(const float* src, float* dst, int len)
{
    QX_CHECK2(src, dst);
    int status = StsNoErr;
    for (int i = 0; i < len; ++i) {
        const float x = src[i];
        // -0.0f equals 0.0f and also gives -infinity. The status keeps the first error kind met;
        // later elements are still written.
        if (x == 0.0f) {
            dst[i] = -INFINITY;
            if (status == StsNoErr)
                status = StsLnZeroArg;
        } else if (x < 0.0f) {
            dst[i] = NAN;
            if (status == StsNoErr)
                status = StsLnNegArg;
        } else {
            dst[i] = std::log(x);
        }
    }
    return status;
}

int arctan_32f(const float* src, float* dst, int len)
{
    QX_CHECK2(src, dst);
    apply1(src, dst, len, [](float x) { return std::atan(x); });
    return StsNoErr;
}

int flip_32f(const float* src, float* dst, int len)
{
    QX_CHECK2(src, dst);
    // In place the array is reversed by swaps; otherwise it is copied backwards, so dst[0] =
    // src[len - 1].
    if (src == dst)
        std::reverse(dst, dst + len);
    else
        std::reverse_copy(src, src + len, dst);
    return StsNoErr;
}

int normalize_32f(const float* src, float* dst, int len, float vSub, float vDiv)
{
    QX_CHECK2(src, dst);
    // The negated test rejects zero, subnormal divisors and NaN, as none of them satisfies
    // fabs(vDiv) >= FLT_MIN.
    if (!(std::fabs(vDiv) >= FLT_MIN))
        return StsDivByZeroErr;
    apply1(src, dst, len, [vSub, vDiv](float x) { return (x - vSub) / vDiv; });
    return StsNoErr;
}

int sortAscend_32f_I(float* srcDst, int len)
{
    QX_CHECK1(srcDst);
    std::sort(srcDst, srcDst + len, lessNanLast);
    return StsNoErr;
}

int sortDescend_32f_I(float* srcDst, int len)
{
    QX_CHECK1(srcDst);
    std::sort(srcDst, srcDst + len, greaterNanLast);
    return StsNoErr;
}

int sortIndexAscend_32f_I(float* srcDst, int* dstIdx, int len) { return sortIndex(srcDst, dstIdx, len, lessNanLast); }

int sortIndexDescend_32f_I(float* srcDst, int* dstIdx, int len)
{
    return sortIndex(srcDst, dstIdx, len, greaterNanLast);
}

int magnitude_32f(const float* re, const float* im, float* dst, int len)
{
    QX_CHECK3(re, im, dst);
    apply2(re, im, dst, len, [](float a, float b) { return std::sqrt(a * a + b * b); });
    return StsNoErr;
}

int phase_32f(const float* re, const float* im, float* dst, int len)
{
    QX_CHECK3(re, im, dst);
    for (int i = 0; i < len; ++i) {
        const float a = re[i], b = im[i];
        // Both parts zero, negative zeros included, give 0; std::atan2 would give pi or -pi for a
        // negative-zero real part.
        dst[i] = (a == 0.0f && b == 0.0f) ? 0.0f : std::atan2(b, a);
    }
    return StsNoErr;
}

int powerSpectr_32f(const float* re, const float* im, float* dst, int len)
{
    QX_CHECK3(re, im, dst);
    apply2(re, im, dst, len, [](float a, float b) { return a * a + b * b; });
    return StsNoErr;
}

// ---- 16-bit integer, element-wise ----

int addC_16s(const int16_t* src, int16_t val, int16_t* dst, int len)
{
    QX_CHECK2(src, dst);
    apply1s(src, dst, len, [val](int16_t x) { return addSat16(x, val); });
    return StsNoErr;
}

int subC_16s(const int16_t* src, int16_t val, int16_t* dst, int len)
{
    QX_CHECK2(src, dst);
    apply1s(src, dst, len, [val](int16_t x) { return subSat16(x, val); });
    return StsNoErr;
}

int mulC_16s(const int16_t* src, int16_t val, int16_t* dst, int len)
{
    QX_CHECK2(src, dst);
    // The product of two int16 values is at most 2^30, exact in 32 bits before saturating: 300 *
    // 200 gives 32767.
    apply1s(src, dst, len, [val](int16_t x) { return sat16(int32_t(x) * val); });
    return StsNoErr;
}

int divC_16s(const int16_t* src, int16_t val, int16_t* dst, int len)
{
    QX_CHECK2(src, dst);
    if (val == 0)
        return StsDivByZeroErr;
    // Each quotient rounds half to even and saturates: 7 / 2 gives 4, -32768 / -1 gives 32768 and
    // so 32767.
    for (int i = 0; i < len; ++i)
        dst[i] = sat16(divRoundEven(src[i], val));
    return StsNoErr;
}

int add_16s(const int16_t* src1, const int16_t* src2, int16_t* dst, int len)
{
    QX_CHECK3(src1, src2, dst);
    apply2s(src1, src2, dst, len, [](int16_t a, int16_t b) { return addSat16(a, b); });
    return StsNoErr;
}

int sub_16s(const int16_t* src1, const int16_t* src2, int16_t* dst, int len)
{
    QX_CHECK3(src1, src2, dst);
    apply2s(src1, src2, dst, len, [](int16_t a, int16_t b) { return subSat16(b, a); });
    return StsNoErr;
}

int mul_16s(const int16_t* src1, const int16_t* src2, int16_t* dst, int len)
{
    QX_CHECK3(src1, src2, dst);
    apply2s(src1, src2, dst, len, [](int16_t a, int16_t b) { return sat16(int32_t(a) * b); });
    return StsNoErr;
}

int addProduct_16s(const int16_t* src1, const int16_t* src2, int16_t* srcDst, int len)
{
    QX_CHECK3(src1, src2, srcDst);
    // Accumulator plus product stays below 2^30 + 2^15 in 32 bits and saturates once per element:
    // 32767 + 1 * 1 stays 32767.
    for (int i = 0; i < len; ++i)
        srcDst[i] = sat16(int32_t(srcDst[i]) + int32_t(src1[i]) * src2[i]);
    return StsNoErr;
}

int subC_16s_I(int16_t val, int16_t* srcDst, int len) { return subC_16s(srcDst, val, srcDst, len); }

int abs_16s(const int16_t* src, int16_t* dst, int len)
{
    QX_CHECK2(src, dst);
    // In 32 bits, so -32768 gives 32768, which saturates to 32767.
    apply1s(src, dst, len, [](int16_t x) { return sat16(x < 0 ? -int32_t(x) : int32_t(x)); });
    return StsNoErr;
}

int abs_16s_I(int16_t* srcDst, int len) { return abs_16s(srcDst, srcDst, len); }

int sqr_16s(const int16_t* src, int16_t* dst, int len)
{
    QX_CHECK2(src, dst);
    // Squares are exact in int32, then saturated: 182 * 182 = 33124 gives 32767.
    apply1s(src, dst, len, [](int16_t x) { return sat16(int32_t(x) * x); });
    return StsNoErr;
}

int sqrt_16s(const int16_t* src, int16_t* dst, int len)
{
    QX_CHECK2(src, dst);
    int status = StsNoErr;
    for (int i = 0; i < len; ++i) {
        // Negatives write 0 and set StsSqrtNegArg; the rest round: sqrt(2) gives 1, sqrt(32767) of
        // about 181.02 gives 181.
        if (src[i] < 0) {
            dst[i] = 0;
            status = StsSqrtNegArg;
        } else {
            dst[i] = roundSat16(std::sqrt(double(src[i])));
        }
    }
    return status;
}

int exp_16s(const int16_t* src, int16_t* dst, int len)
{
    QX_CHECK2(src, dst);
    for (int i = 0; i < len; ++i)
        dst[i] = roundSat16(std::exp(double(src[i])));
    return StsNoErr;
}

int ln_16s(const int16_t* src, int16_t* dst, int len)
{
    QX_CHECK2(src, dst);
    int status = StsNoErr;
    for (int i = 0; i < len; ++i) {
        const int16_t x = src[i];
        // Zero and negatives write -32768 and the status records the first error kind; ln(3),
        // about 1.1, gives 1.
        if (x <= 0) {
            dst[i] = -32768;
            if (status == StsNoErr)
                status = x == 0 ? StsLnZeroArg : StsLnNegArg;
        } else {
            dst[i] = roundSat16(std::log(double(x)));
        }
    }
    return status;
}

int normalize_16s(const int16_t* src, int16_t* dst, int len, int16_t vSub, int vDiv)
{
    QX_CHECK2(src, dst);
    if (vDiv == 0)
        return StsDivByZeroErr;
    for (int i = 0; i < len; ++i)
        dst[i] = sat16(divRoundEven(int64_t(src[i]) - vSub, vDiv));
    return StsNoErr;
}

int sortAscend_16s_I(int16_t* srcDst, int len)
{
    QX_CHECK1(srcDst);
    std::sort(srcDst, srcDst + len);
    return StsNoErr;
}

int sortDescend_16s_I(int16_t* srcDst, int len)
{
    QX_CHECK1(srcDst);
    std::sort(srcDst, srcDst + len, [](int16_t a, int16_t b) { return a > b; });
    return StsNoErr;
}

int sortIndexAscend_16s_I(int16_t* srcDst, int* dstIdx, int len)
{
    return sortIndex(srcDst, dstIdx, len, [](int16_t a, int16_t b) { return a < b; });
}

int sortIndexDescend_16s_I(int16_t* srcDst, int* dstIdx, int len)
{
    return sortIndex(srcDst, dstIdx, len, [](int16_t a, int16_t b) { return a > b; });
}

int magnitude_16s(const int16_t* re, const int16_t* im, int16_t* dst, int len)
{
    QX_CHECK3(re, im, dst);
    for (int i = 0; i < len; ++i) {
        // In double the squares cannot overflow: 3 and 4 give 5, -32768 and -32768 give about
        // 46341, saturated to 32767.
        const double a = re[i], b = im[i];
        dst[i] = roundSat16(std::sqrt(a * a + b * b));
    }
    return StsNoErr;
}

int phase_16s(const int16_t* re, const int16_t* im, int16_t* dst, int len)
{
    QX_CHECK3(re, im, dst);
    for (int i = 0; i < len; ++i)
        dst[i] = (re[i] == 0 && im[i] == 0) ? 0 : roundSat16(std::atan2(double(im[i]), double(re[i])));
    return StsNoErr;
}

int powerSpectr_16s(const int16_t* re, const int16_t* im, int16_t* dst, int len)
{
    QX_CHECK3(re, im, dst);
    // In 64 bits: two squares of -32768 reach 2^31, past int32.
    apply2s(re, im, dst, len, [](int16_t a, int16_t b) { return sat16(int64_t(a) * a + int64_t(b) * b); });
    return StsNoErr;
}

// ---- 32-bit float, statistics ----

int sum_32f(const float* src, int len, float* sum)
{
    QX_CHECK2(src, sum);
    *sum = float(laneSum(src, len, [](float x) { return double(x); }));
    return StsNoErr;
}

int max_32f(const float* src, int len, float* result)
{
    QX_CHECK2(src, result);
    *result = laneBest(
        src, len, [](float x) { return x; }, kGreater, nullptr);
    return StsNoErr;
}

int min_32f(const float* src, int len, float* result)
{
    QX_CHECK2(src, result);
    *result = laneBest(
        src, len, [](float x) { return x; }, kLess, nullptr);
    return StsNoErr;
}

int maxIndx_32f(const float* src, int len, float* result, int* index)
{
    QX_CHECK3(src, result, index);
    *result = laneBest(
        src, len, [](float x) { return x; }, kGreater, index);
    return StsNoErr;
}

int minIndx_32f(const float* src, int len, float* result, int* index)
{
    QX_CHECK3(src, result, index);
    *result = laneBest(
        src, len, [](float x) { return x; }, kLess, index);
    return StsNoErr;
}

int maxAbs_32f(const float* src, int len, float* result)
{
    QX_CHECK2(src, result);
    *result = laneBest(
        src, len, [](float x) { return std::fabs(x); }, kGreater, nullptr);
    return StsNoErr;
}

int minAbs_32f(const float* src, int len, float* result)
{
    QX_CHECK2(src, result);
    *result = laneBest(
        src, len, [](float x) { return std::fabs(x); }, kLess, nullptr);
    return StsNoErr;
}

int maxAbsIndx_32f(const float* src, int len, float* result, int* index)
{
    QX_CHECK3(src, result, index);
    *result = laneBest(
        src, len, [](float x) { return std::fabs(x); }, kGreater, index);
    return StsNoErr;
}

int minAbsIndx_32f(const float* src, int len, float* result, int* index)
{
    QX_CHECK3(src, result, index);
    *result = laneBest(
        src, len, [](float x) { return std::fabs(x); }, kLess, index);
    return StsNoErr;
}

int mean_32f(const float* src, int len, float* mean)
{
    QX_CHECK2(src, mean);
    *mean = float(laneSum(src, len, [](float x) { return double(x); }) / len);
    return StsNoErr;
}

namespace {
// A second pass around the given mean, divided by len - 1; callers require len >= 2, so the
// divisor is never zero. Example: [1, 2, 3] with mean 2 gives 1 + 0 + 1 = 2, over 2, root 1.
double sampleStdDev(const float* src, int len, double mean)
{
    const double ss = laneSum(src, len, [mean](float x) {
        const double d = double(x) - mean;
        return d * d;
    });
    return std::sqrt(ss / double(len - 1));
}
} // namespace

int stdDev_32f(const float* src, int len, float* stdDev)
{
    if (!src || !stdDev)
        return StsNullPtrErr;
    // With one value the sample deviation has no divisor, hence StsSizeErr for len 1.
    if (len < 2)
        return StsSizeErr;
    const double mean = laneSum(src, len, [](float x) { return double(x); }) / len;
    *stdDev = float(sampleStdDev(src, len, mean));
    return StsNoErr;
}

int meanStdDev_32f(const float* src, int len, float* mean, float* stdDev)
{
    if (!src || !mean || !stdDev)
        return StsNullPtrErr;
    if (len < 2)
        return StsSizeErr;
    // One double mean serves both outputs: the mean is rounded to float, the deviation uses it
    // unrounded.
    const double m = laneSum(src, len, [](float x) { return double(x); }) / len;
    *mean = float(m);
    *stdDev = float(sampleStdDev(src, len, m));
    return StsNoErr;
}

int normInf_32f(const float* src, int len, float* norm) { return maxAbs_32f(src, len, norm); }

int normL1_32f(const float* src, int len, float* norm)
{
    QX_CHECK2(src, norm);
    *norm = float(laneSum(src, len, [](float x) { return double(std::fabs(x)); }));
    return StsNoErr;
}

int normL2_32f(const float* src, int len, float* norm)
{
    QX_CHECK2(src, norm);
    *norm = float(std::sqrt(laneSum(src, len, [](float x) { return double(x) * double(x); })));
    return StsNoErr;
}

int dotProd_32f(const float* src1, const float* src2, int len, float* dp)
{
    QX_CHECK3(src1, src2, dp);
    const float* __restrict a = src1;
    const float* __restrict b = src2;
    // A product of two floats is exact in double; the sums then run in eight lanes as in laneSum.
    double acc[kLanes] = {};
    int i = 0;
    for (; i + kLanes <= len; i += kLanes)
        for (int j = 0; j < kLanes; ++j)
            acc[j] += double(a[i + j]) * double(b[i + j]);
    double s = 0.0;
    for (; i < len; ++i)
        s += double(a[i]) * double(b[i]);
    for (int j = 0; j < kLanes; ++j)
        s += acc[j];
    *dp = float(s);
    return StsNoErr;
}

// ---- 16-bit integer, statistics ----

int sum_16s(const int16_t* src, int len, int16_t* sum, int scaleFactor)
{
    QX_CHECK2(src, sum);
    const int64_t s = laneSum16(src, len, [](int64_t x) { return x; });
    // A non-negative factor divides by 2^scaleFactor with halves to even: sum 5, factor 1 gives
    // 2.5 and so 2. From 62 on the result is 0, as |s| < 2^47 rounds to 0 there and the shift
    // stays inside int64. A negative factor multiplies: sum 5, factor -2 gives 20.
    if (scaleFactor >= 0) {
        *sum = sat16(scaleFactor >= 62 ? 0 : divRoundEven(s, int64_t(1) << scaleFactor));
    } else {
        // |s| < 2^47, so up to 15 left shifts stay exact; more saturate anyway.
        const int shift = std::min(-scaleFactor, 16);
        *sum = sat16(s * (int64_t(1) << shift));
    }
    return StsNoErr;
}

int max_16s(const int16_t* src, int len, int16_t* result)
{
    QX_CHECK2(src, result);
    *result = laneBest(
        src, len, [](int16_t x) { return x; }, kGreater, nullptr);
    return StsNoErr;
}

int min_16s(const int16_t* src, int len, int16_t* result)
{
    QX_CHECK2(src, result);
    *result = laneBest(
        src, len, [](int16_t x) { return x; }, kLess, nullptr);
    return StsNoErr;
}

int maxIndx_16s(const int16_t* src, int len, int16_t* result, int* index)
{
    QX_CHECK3(src, result, index);
    *result = laneBest(
        src, len, [](int16_t x) { return x; }, kGreater, index);
    return StsNoErr;
}

int minIndx_16s(const int16_t* src, int len, int16_t* result, int* index)
{
    QX_CHECK3(src, result, index);
    *result = laneBest(
        src, len, [](int16_t x) { return x; }, kLess, index);
    return StsNoErr;
}

namespace {
// An int32 result keeps |-32768| = 32768 exact; the int16 routines saturate it, the float norm
// keeps it.
const auto kAbs16 = [](int16_t x) { return x < 0 ? -int32_t(x) : int32_t(x); };
} // namespace

int maxAbs_16s(const int16_t* src, int len, int16_t* result)
{
    QX_CHECK2(src, result);
    *result = sat16(laneBest(src, len, kAbs16, kGreater, nullptr));
    return StsNoErr;
}

int minAbs_16s(const int16_t* src, int len, int16_t* result)
{
    QX_CHECK2(src, result);
    *result = sat16(laneBest(src, len, kAbs16, kLess, nullptr));
    return StsNoErr;
}

int maxAbsIndx_16s(const int16_t* src, int len, int16_t* result, int* index)
{
    QX_CHECK3(src, result, index);
    *result = sat16(laneBest(src, len, kAbs16, kGreater, index));
    return StsNoErr;
}

int minAbsIndx_16s(const int16_t* src, int len, int16_t* result, int* index)
{
    QX_CHECK3(src, result, index);
    *result = sat16(laneBest(src, len, kAbs16, kLess, index));
    return StsNoErr;
}

int mean_16s(const int16_t* src, int len, int16_t* mean)
{
    // The exact sum is divided by len with halves to even: [1, 2] gives 1.5 and so 2, [1, 4] gives
    // 2.5 and so 2.
    QX_CHECK2(src, mean);
    *mean = sat16(divRoundEven(laneSum16(src, len, [](int64_t x) { return x; }), len));
    return StsNoErr;
}

namespace {
// Sample standard deviation from exact integer sums: n*S2 - S1^2 over n*(n - 1).
int16_t stdDev16(const int16_t* src, int len)
{
    // n*S2 - S1^2 is exact in 128 bits, as n*S2 can reach about 2^92. Example [1, 2, 3]: S1 6, S2
    // 14, 42 - 36 = 6, over 3 * 2 gives variance 1 and result 1.
    const int64_t s1 = laneSum16(src, len, [](int64_t x) { return x; });
    const int64_t s2 = laneSum16(src, len, [](int64_t x) { return x * x; });
    const __int128 num = __int128(len) * s2 - __int128(s1) * s1;
    const double var = double(num) / (double(len) * double(len - 1));
    return roundSat16(std::sqrt(var < 0.0 ? 0.0 : var));
}
} // namespace

int stdDev_16s(const int16_t* src, int len, int16_t* stdDev)
{
    if (!src || !stdDev)
        return StsNullPtrErr;
    if (len < 2)
        return StsSizeErr;
    *stdDev = stdDev16(src, len);
    return StsNoErr;
}

int meanStdDev_16s(const int16_t* src, int len, int16_t* mean, int16_t* stdDev)
{
    if (!src || !mean || !stdDev)
        return StsNullPtrErr;
    if (len < 2)
        return StsSizeErr;
    *mean = sat16(divRoundEven(laneSum16(src, len, [](int64_t x) { return x; }), len));
    *stdDev = stdDev16(src, len);
    return StsNoErr;
}

int normInf_16s32f(const int16_t* src, int len, float* norm)
{
    QX_CHECK2(src, norm);
    *norm = float(laneBest(src, len, kAbs16, kGreater, nullptr));
    return StsNoErr;
}

int normL1_16s32f(const int16_t* src, int len, float* norm)
{
    QX_CHECK2(src, norm);
    *norm = float(laneSum16(src, len, [](int64_t x) { return x < 0 ? -x : x; }));
    return StsNoErr;
}

int normL2_16s32f(const int16_t* src, int len, float* norm)
{
    QX_CHECK2(src, norm);
    *norm = float(std::sqrt(double(laneSum16(src, len, [](int64_t x) { return x * x; }))));
    return StsNoErr;
}

int dotProd_16s(const int16_t* src1, const int16_t* src2, int len, int16_t* dp)
{
    QX_CHECK3(src1, src2, dp);
    // Each product fits int32; the int64 sum saturates only at the end, so partial sums may leave
    // the 16-bit range: 200 * 200 + (-200) * 200 gives 0.
    int64_t s = 0;
    for (int i = 0; i < len; ++i)
        s += int64_t(int32_t(src1[i]) * src2[i]);
    *dp = sat16(s);
    return StsNoErr;
}

// dst[i] sums src[i] .. src[i + maskSize - 1], so src must hold len + maskSize - 1 values. The
// first window is summed in full, each next one adds the entering value and subtracts the leaving
// one. Example: maskSize 3, src [1, 2, 3, 4], len 2 gives 6 and 9.
int sumWindow_16s32f(const int16_t* src, float* dst, int len, int maskSize)
{
    QX_CHECK2(src, dst);
    if (maskSize < 1)
        return StsMaskSizeErr;
    int64_t s = 0;
    for (int k = 0; k < maskSize; ++k)
        s += src[k];
    dst[0] = float(s);
    for (int i = 1; i < len; ++i) {
        s += int64_t(src[i + maskSize - 1]) - src[i - 1];
        dst[i] = float(s);
    }
    return StsNoErr;
}

// Linear convolution into len1 + len2 - 1 values of dst. algType 1 always sums directly, 2 always
// uses the FFT, 0 picks the FFT when both lengths exceed 64 and their product exceeds 2^16: 100 by
// 1000 goes by FFT, 64 by 10000 directly.
int convolve_32f(const float* src1, int len1, const float* src2, int len2, float* dst, int algType)
{
    if (!src1 || !src2 || !dst)
        return StsNullPtrErr;
    if (len1 < 1 || len2 < 1 || int64_t(len1) + len2 - 1 > INT32_MAX)
        return StsSizeErr;
    if (algType < 0 || algType > 2)
        return StsAlgTypeErr;
    const int64_t outLen = int64_t(len1) + len2 - 1;
    const bool viaFft =
        algType == 2 || (algType == 0 && std::min(len1, len2) > 64 && int64_t(len1) * len2 > (int64_t(1) << 16));
    if (!viaFft) {
        // dst is cleared, then each src1[i] adds its multiple of src2 at offset i.
        std::fill(dst, dst + outLen, 0.0f);
        const float* __restrict b = src2;
        for (int i = 0; i < len1; ++i) {
            const float a = src1[i];
            float* __restrict d = dst + i;
            for (int j = 0; j < len2; ++j)
                d[j] += a * b[j];
        }
        return StsNoErr;
    }
    // At this power of two the circular convolution has no wrap-around, so its first outLen values
    // equal the linear one. Example: lengths 100 and 1000 give outLen 1099 and n 2048.
    int64_t n = 1;
    while (n < outLen)
        n <<= 1;
    if (n > (int64_t(1) << 30))
        return StsMemAllocErr;
    // Allocation failures of the plan or the buffers return StsMemAllocErr.
    try {
        const FftPlan plan(static_cast<int>(n));
        const size_t N = size_t(n);
        std::vector<float> ar(N, 0.0f), ai(N, 0.0f), br(N, 0.0f), bi(N, 0.0f);
        std::vector<float> work(plan.workFloats());
        std::copy(src1, src1 + len1, ar.begin());
        std::copy(src2, src2 + len2, br.begin());
        // Both inputs are zero-padded to n with zero imaginary parts and transformed in place,
        // sharing one work area.
        plan.forward(ar.data(), ai.data(), ar.data(), ai.data(), work.data());
        plan.forward(br.data(), bi.data(), br.data(), bi.data(), work.data());
        for (size_t k = 0; k < N; ++k) {
            const float xr = ar[k], xi = ai[k];
            ar[k] = xr * br[k] - xi * bi[k];
            ai[k] = xr * bi[k] + xi * br[k];
        }
        plan.inverse(ar.data(), ai.data(), ar.data(), ai.data(), work.data());
        // Neither direction of the plan scales, so the inverse is divided by n here; only the real
        // parts are kept.
        const float scale = 1.0f / float(n);
        for (int64_t k = 0; k < outLen; ++k)
            dst[k] = ar[size_t(k)] * scale;
    } catch (const std::bad_alloc&) {
        return StsMemAllocErr;
    }
    return StsNoErr;
}

} // namespace qx::vec
