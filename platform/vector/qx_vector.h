#pragma once
// Vector primitives on 32-bit float and 16-bit integer arrays, written as plain loops that
// the compiler vectorises. Argument order: sources, scalar(s), destination(s), length.
// Every routine returns a status: 0 on success, a negative error (nothing written) or a
// positive warning (all elements written). Pointers are checked before lengths.
// 16-bit results are rounded to nearest (halves to even) and saturated.
#include <cstdint>

namespace qx::vec {

enum Status : int {
    StsNoErr = 0,
    StsSizeErr = -6,
    StsNullPtrErr = -8,
    StsMemAllocErr = -9,
    StsDivByZeroErr = -10,
    StsFftFlagErr = -16,
    StsContextMatchErr = -17,
    StsMaskSizeErr = -33,
    StsAlgTypeErr = -228,
    StsSqrtNegArg = 3,
    StsLnZeroArg = 7,
    StsLnNegArg = 8,
};

// Element-wise, 32-bit float.
int addC_32f(const float* src, float val, float* dst, int len);
int subC_32f(const float* src, float val, float* dst, int len);
int mulC_32f(const float* src, float val, float* dst, int len);
int divC_32f(const float* src, float val, float* dst, int len); // val 0: StsDivByZeroErr
int add_32f(const float* src1, const float* src2, float* dst, int len);
int sub_32f(const float* src1, const float* src2, float* dst, int len); // dst = src2 - src1
int mul_32f(const float* src1, const float* src2, float* dst, int len);
int addProductC_32f(const float* src, float val, float* srcDst, int len);
int addProduct_32f(const float* src1, const float* src2, float* srcDst, int len);
int abs_32f(const float* src, float* dst, int len);
int sqr_32f(const float* src, float* dst, int len);
int sqrt_32f(const float* src, float* dst, int len); // negative: NaN, StsSqrtNegArg
int cubrt_32f(const float* src, float* dst, int len);
int exp_32f(const float* src, float* dst, int len);
int ln_32f(const float* src, float* dst, int len); // 0: -inf, StsLnZeroArg; < 0: NaN, StsLnNegArg
int arctan_32f(const float* src, float* dst, int len);
int flip_32f(const float* src, float* dst, int len); // may run in place
int normalize_32f(const float* src, float* dst, int len, float vSub, float vDiv);
int sortAscend_32f_I(float* srcDst, int len);
int sortDescend_32f_I(float* srcDst, int len);
int sortIndexAscend_32f_I(float* srcDst, int* dstIdx, int len);
int sortIndexDescend_32f_I(float* srcDst, int* dstIdx, int len);
int magnitude_32f(const float* re, const float* im, float* dst, int len);
int phase_32f(const float* re, const float* im, float* dst, int len);
int powerSpectr_32f(const float* re, const float* im, float* dst, int len);

// Element-wise, 16-bit integer.
int addC_16s(const int16_t* src, int16_t val, int16_t* dst, int len);
int subC_16s(const int16_t* src, int16_t val, int16_t* dst, int len);
int mulC_16s(const int16_t* src, int16_t val, int16_t* dst, int len);
int divC_16s(const int16_t* src, int16_t val, int16_t* dst, int len);
int add_16s(const int16_t* src1, const int16_t* src2, int16_t* dst, int len);
int sub_16s(const int16_t* src1, const int16_t* src2, int16_t* dst, int len); // src2 - src1
int mul_16s(const int16_t* src1, const int16_t* src2, int16_t* dst, int len);
int addProduct_16s(const int16_t* src1, const int16_t* src2, int16_t* srcDst, int len);
int subC_16s_I(int16_t val, int16_t* srcDst, int len);
int abs_16s(const int16_t* src, int16_t* dst, int len);
int abs_16s_I(int16_t* srcDst, int len);
int sqr_16s(const int16_t* src, int16_t* dst, int len);
int sqrt_16s(const int16_t* src, int16_t* dst, int len); // negative: 0, StsSqrtNegArg
int exp_16s(const int16_t* src, int16_t* dst, int len);
int ln_16s(const int16_t* src, int16_t* dst, int len); // <= 0: -32768, warning 7 or 8
int normalize_16s(const int16_t* src, int16_t* dst, int len, int16_t vSub, int vDiv);
int sortAscend_16s_I(int16_t* srcDst, int len);
int sortDescend_16s_I(int16_t* srcDst, int len);
int sortIndexAscend_16s_I(int16_t* srcDst, int* dstIdx, int len);
int sortIndexDescend_16s_I(int16_t* srcDst, int* dstIdx, int len);
int magnitude_16s(const int16_t* re, const int16_t* im, int16_t* dst, int len);
int phase_16s(const int16_t* re, const int16_t* im, int16_t* dst, int len);
int powerSpectr_16s(const int16_t* re, const int16_t* im, int16_t* dst, int len);

// Statistics, 32-bit float (accumulated in double). The extrema (max, min, their absolute and
// index forms, normInf) give NaN, at the index of the first NaN, when the input holds one.
int sum_32f(const float* src, int len, float* sum);
int max_32f(const float* src, int len, float* result);
int min_32f(const float* src, int len, float* result);
int maxIndx_32f(const float* src, int len, float* result, int* index); // first occurrence
int minIndx_32f(const float* src, int len, float* result, int* index);
int maxAbs_32f(const float* src, int len, float* result);
int minAbs_32f(const float* src, int len, float* result);
int maxAbsIndx_32f(const float* src, int len, float* result, int* index);
int minAbsIndx_32f(const float* src, int len, float* result, int* index);
int mean_32f(const float* src, int len, float* mean);
int stdDev_32f(const float* src, int len, float* stdDev); // sample (len - 1); len < 2: size error
int meanStdDev_32f(const float* src, int len, float* mean, float* stdDev);
int normInf_32f(const float* src, int len, float* norm);
int normL1_32f(const float* src, int len, float* norm);
int normL2_32f(const float* src, int len, float* norm);
int dotProd_32f(const float* src1, const float* src2, int len, float* dp);

// Statistics, 16-bit integer.
int sum_16s(const int16_t* src, int len, int16_t* sum, int scaleFactor); // sum / 2^scaleFactor
int max_16s(const int16_t* src, int len, int16_t* result);
int min_16s(const int16_t* src, int len, int16_t* result);
int maxIndx_16s(const int16_t* src, int len, int16_t* result, int* index);
int minIndx_16s(const int16_t* src, int len, int16_t* result, int* index);
int maxAbs_16s(const int16_t* src, int len, int16_t* result); // |-32768| saturates to 32767
int minAbs_16s(const int16_t* src, int len, int16_t* result);
int maxAbsIndx_16s(const int16_t* src, int len, int16_t* result, int* index);
int minAbsIndx_16s(const int16_t* src, int len, int16_t* result, int* index);
int mean_16s(const int16_t* src, int len, int16_t* mean);
int stdDev_16s(const int16_t* src, int len, int16_t* stdDev);
int meanStdDev_16s(const int16_t* src, int len, int16_t* mean, int16_t* stdDev);
int normInf_16s32f(const int16_t* src, int len, float* norm);
int normL1_16s32f(const int16_t* src, int len, float* norm);
int normL2_16s32f(const int16_t* src, int len, float* norm);
int dotProd_16s(const int16_t* src1, const int16_t* src2, int len, int16_t* dp);

// dst[i] = sum of src[i .. i + maskSize - 1] for i < len (src holds len + maskSize - 1 values).
int sumWindow_16s32f(const int16_t* src, float* dst, int len, int maskSize);

// Linear convolution, len1 + len2 - 1 results. algType 0 automatic, 1 direct, 2 via FFT.
int convolve_32f(const float* src1, int len1, const float* src2, int len2, float* dst, int algType);

} // namespace qx::vec
