// Vector exports: each one call of the vector layer with the arguments in the library's
// order (sources, scalars, length, destinations).
#include "zozaze_math.h"

#include "qx_vector.h"

#include <cstdint>

// Exports the library's C vector functions. Each one is a single-line forward to a routine of the
// qx::vec layer, and it returns that routine's status code unchanged. The exports take sources,
// scalars, length and then destinations, while the layer routines mostly take destinations before
// length, so each wrapper only reorders its arguments. Nothing is checked, allocated or kept
// between calls, so the functions share no state. The assert stops the build where short is not 16
// bits, because the _16s exports hand short arrays to the layer's 16s routines.
static_assert(sizeof(short) == sizeof(int16_t), "short must be 16 bits");

namespace v = qx::vec;

extern "C" {

// In the constant forms the scalar stays second and only len and pDst swap places. For example,
// VMath_AddConst(src, 2.0f, 4, dst) becomes addC_32f(src, 2.0f, dst, 4).
int VMath_AddConst(const float* pSrc, float val, int len, float* pDst) { return v::addC_32f(pSrc, val, pDst, len); }
int VMath_SubConst(const float* pSrc, float val, int len, float* pDst) { return v::subC_32f(pSrc, val, pDst, len); }
int VMath_MulConst(const float* pSrc, float val, int len, float* pDst) { return v::mulC_32f(pSrc, val, pDst, len); }
int VMath_DivConst(const float* pSrc, float val, int len, float* pDst) { return v::divC_32f(pSrc, val, pDst, len); }
int VMath_Add(const float* pSrc1, const float* pSrc2, int len, float* pDst)
{
    return v::add_32f(pSrc1, pSrc2, pDst, len);
}
// The header documents the result as pSrc2 - pSrc1. Both operands reach sub_32f in the caller's
// order, so swapping them here would flip the sign of every result.
int VMath_Sub(const float* pSrc1, const float* pSrc2, int len, float* pDst)
{
    return v::sub_32f(pSrc1, pSrc2, pDst, len);
}
int VMath_Mul(const float* pSrc1, const float* pSrc2, int len, float* pDst)
{
    return v::mul_32f(pSrc1, pSrc2, pDst, len);
}
// pSrcDst is handed to the layer as its in-out array, in the third slot like the other
// destinations, with len moved to the end.
int VMath_AddProductConst(const float* pSrc, float val, int len, float* pSrcDst)
{
    return v::addProductC_32f(pSrc, val, pSrcDst, len);
}
int VMath_AddProduct(const float* pSrc1, const float* pSrc2, int len, float* pSrcDst)
{
    return v::addProduct_32f(pSrc1, pSrc2, pSrcDst, len);
}
// Single-source functions have no scalar, so (pSrc, len, pDst) simply becomes (pSrc, pDst, len).
int VMath_Abs(const float* pSrc, int len, float* pDst) { return v::abs_32f(pSrc, pDst, len); }
int VMath_Sqr(const float* pSrc, int len, float* pDst) { return v::sqr_32f(pSrc, pDst, len); }
int VMath_Sqrt(const float* pSrc, int len, float* pDst) { return v::sqrt_32f(pSrc, pDst, len); }
int VMath_Cubrt(const float* pSrc, int len, float* pDst) { return v::cubrt_32f(pSrc, pDst, len); }
int VMath_Exp(const float* pSrc, int len, float* pDst) { return v::exp_32f(pSrc, pDst, len); }
int VMath_Ln(const float* pSrc, int len, float* pDst) { return v::ln_32f(pSrc, pDst, len); }
int VMath_Arctan(const float* pSrc, int len, float* pDst) { return v::arctan_32f(pSrc, pDst, len); }
int VMath_Flip(const float* pSrc, int len, float* pDst) { return v::flip_32f(pSrc, pDst, len); }
// Both scalars move behind len in the layer call: (pSrc, len, vSub, vDiv, pDst) becomes (pSrc,
// pDst, len, vSub, vDiv).
int VMath_Normalize(const float* pSrc, int len, float vSub, float vDiv, float* pDst)
{
    return v::normalize_32f(pSrc, pDst, len, vSub, vDiv);
}
// Sorts go through the layer's _I routines and have no separate destination, so the caller's array
// itself is reordered.
int VMath_SortAscend(float* pSrcDst, int len) { return v::sortAscend_32f_I(pSrcDst, len); }
int VMath_SortDescend(float* pSrcDst, int len) { return v::sortDescend_32f_I(pSrcDst, len); }
// The index array is placed before len in the layer call. The values in pSrcDst are reordered in
// place here as well.
int VMath_SortIndexAscend(float* pSrcDst, int len, int* pDstIdx)
{
    return v::sortIndexAscend_32f_I(pSrcDst, pDstIdx, len);
}
int VMath_SortIndexDescend(float* pSrcDst, int len, int* pDstIdx)
{
    return v::sortIndexDescend_32f_I(pSrcDst, pDstIdx, len);
}
// Complex input arrives as two split arrays, real and imaginary, that share one len. Both go ahead
// of pDst, as the layer expects.
int VMath_Magnitude(const float* pRe, const float* pIm, int len, float* pDst)
{
    return v::magnitude_32f(pRe, pIm, pDst, len);
}
int VMath_Phase(const float* pRe, const float* pIm, int len, float* pDst) { return v::phase_32f(pRe, pIm, pDst, len); }
int VMath_PowerSpectrum(const float* pRe, const float* pIm, int len, float* pDst)
{
    return v::powerSpectr_32f(pRe, pIm, pDst, len);
}

// The 16-bit forms mirror the float ones with short scalars. The wrappers only reorder arguments,
// so any rounding or saturation of results happens in the layer routine that each one calls.
int VMath_AddConst_16s(const short* pSrc, short val, int len, short* pDst) { return v::addC_16s(pSrc, val, pDst, len); }
int VMath_SubConst_16s(const short* pSrc, short val, int len, short* pDst) { return v::subC_16s(pSrc, val, pDst, len); }
int VMath_MulConst_16s(const short* pSrc, short val, int len, short* pDst) { return v::mulC_16s(pSrc, val, pDst, len); }
int VMath_DivConst_16s(const short* pSrc, short val, int len, short* pDst) { return v::divC_16s(pSrc, val, pDst, len); }
int VMath_Add_16s(const short* pSrc1, const short* pSrc2, int len, short* pDst)
{
    return v::add_16s(pSrc1, pSrc2, pDst, len);
}
int VMath_Sub_16s(const short* pSrc1, const short* pSrc2, int len, short* pDst)
{
    return v::sub_16s(pSrc1, pSrc2, pDst, len);
}
int VMath_Mul_16s(const short* pSrc1, const short* pSrc2, int len, short* pDst)
{
    return v::mul_16s(pSrc1, pSrc2, pDst, len);
}
int VMath_AddProduct_16s(const short* pSrc1, const short* pSrc2, int len, short* pSrcDst)
{
    return v::addProduct_16s(pSrc1, pSrc2, pSrcDst, len);
}
// This in-place subtraction is the only call here whose scalar precedes the array in the layer:
// (pSrcDst, val, len) becomes (val, pSrcDst, len).
int VMath_SubConst_16s_I(short* pSrcDst, short val, int len) { return v::subC_16s_I(val, pSrcDst, len); }
int VMath_Abs_16s(const short* pSrc, int len, short* pDst) { return v::abs_16s(pSrc, pDst, len); }
int VMath_Abs_16s_I(short* pSrcDst, int len) { return v::abs_16s_I(pSrcDst, len); }
int VMath_Sqr_16s(const short* pSrc, int len, short* pDst) { return v::sqr_16s(pSrc, pDst, len); }
int VMath_Sqrt_16s(const short* pSrc, int len, short* pDst) { return v::sqrt_16s(pSrc, pDst, len); }
int VMath_Exp_16s(const short* pSrc, int len, short* pDst) { return v::exp_16s(pSrc, pDst, len); }
int VMath_Ln_16s(const short* pSrc, int len, short* pDst) { return v::ln_16s(pSrc, pDst, len); }
int VMath_Normalize_16s(const short* pSrc, int len, short vSub, short vDiv, short* pDst)
{
    return v::normalize_16s(pSrc, pDst, len, vSub, vDiv);
}
int VMath_SortAscend_16s(short* pSrcDst, int len) { return v::sortAscend_16s_I(pSrcDst, len); }
int VMath_SortDescend_16s(short* pSrcDst, int len) { return v::sortDescend_16s_I(pSrcDst, len); }
int VMath_SortIndexAscend_16s(short* pSrcDst, int len, int* pDstIdx)
{
    return v::sortIndexAscend_16s_I(pSrcDst, pDstIdx, len);
}
int VMath_SortIndexDescend_16s(short* pSrcDst, int len, int* pDstIdx)
{
    return v::sortIndexDescend_16s_I(pSrcDst, pDstIdx, len);
}
int VMath_Magnitude_16s(const short* pRe, const short* pIm, int len, short* pDst)
{
    return v::magnitude_16s(pRe, pIm, pDst, len);
}
int VMath_Phase_16s(const short* pRe, const short* pIm, int len, short* pDst)
{
    return v::phase_16s(pRe, pIm, pDst, len);
}
int VMath_PowerSpectrum_16s(const short* pRe, const short* pIm, int len, short* pDst)
{
    return v::powerSpectr_16s(pRe, pIm, pDst, len);
}

// The statistics already follow the layer's order of source, len, then result pointers, so these
// wrappers pass their arguments straight through.
int VMath_Sum(const float* pSrc, int len, float* pSum) { return v::sum_32f(pSrc, len, pSum); }
int VMath_Max(const float* pSrc, int len, float* pResult) { return v::max_32f(pSrc, len, pResult); }
int VMath_Min(const float* pSrc, int len, float* pResult) { return v::min_32f(pSrc, len, pResult); }
// The value pointer comes before the index pointer, in both the export and the layer call.
int VMath_MaxIndex(const float* pSrc, int len, float* pResult, int* pIndx)
{
    return v::maxIndx_32f(pSrc, len, pResult, pIndx);
}
int VMath_MinIndex(const float* pSrc, int len, float* pResult, int* pIndx)
{
    return v::minIndx_32f(pSrc, len, pResult, pIndx);
}
int VMath_MaxAbs(const float* pSrc, int len, float* pResult) { return v::maxAbs_32f(pSrc, len, pResult); }
int VMath_MinAbs(const float* pSrc, int len, float* pResult) { return v::minAbs_32f(pSrc, len, pResult); }
int VMath_MaxAbsIndex(const float* pSrc, int len, float* pResult, int* pIndx)
{
    return v::maxAbsIndx_32f(pSrc, len, pResult, pIndx);
}
int VMath_MinAbsIndex(const float* pSrc, int len, float* pResult, int* pIndx)
{
    return v::minAbsIndx_32f(pSrc, len, pResult, pIndx);
}
int VMath_Mean(const float* pSrc, int len, float* pResult) { return v::mean_32f(pSrc, len, pResult); }
int VMath_StdDev(const float* pSrc, int len, float* pResult) { return v::stdDev_32f(pSrc, len, pResult); }
int VMath_MeanStdDev(const float* pSrc, int len, float* pMean, float* pStdDev)
{
    return v::meanStdDev_32f(pSrc, len, pMean, pStdDev);
}
// The C norm is computed by the layer's infinity-norm routine; only the exported name differs.
int VMath_NormC(const float* pSrc, int len, float* pNorm) { return v::normInf_32f(pSrc, len, pNorm); }
int VMath_NormL1(const float* pSrc, int len, float* pNorm) { return v::normL1_32f(pSrc, len, pNorm); }
int VMath_NormL2(const float* pSrc, int len, float* pNorm) { return v::normL2_32f(pSrc, len, pNorm); }
int VMath_DotProd(const float* pSrc1, const float* pSrc2, int len, float* pDp)
{
    return v::dotProd_32f(pSrc1, pSrc2, len, pDp);
}

// A fixed fourth argument of 8 is passed to sum_16s. The export has no parameter for it, so every
// caller gets that same setting.
int VMath_Sum_16s(const short* pSrc, int len, short* pSum) { return v::sum_16s(pSrc, len, pSum, 8); }
int VMath_Max_16s(const short* pSrc, int len, short* pResult) { return v::max_16s(pSrc, len, pResult); }
int VMath_Min_16s(const short* pSrc, int len, short* pResult) { return v::min_16s(pSrc, len, pResult); }
int VMath_MaxIndex_16s(const short* pSrc, int len, short* pResult, int* pIndx)
{
    return v::maxIndx_16s(pSrc, len, pResult, pIndx);
}
int VMath_MinIndex_16s(const short* pSrc, int len, short* pResult, int* pIndx)
{
    return v::minIndx_16s(pSrc, len, pResult, pIndx);
}
int VMath_MaxAbs_16s(const short* pSrc, int len, short* pResult) { return v::maxAbs_16s(pSrc, len, pResult); }
int VMath_MinAbs_16s(const short* pSrc, int len, short* pResult) { return v::minAbs_16s(pSrc, len, pResult); }
int VMath_MaxAbsIndex_16s(const short* pSrc, int len, short* pResult, int* pIndx)
{
    return v::maxAbsIndx_16s(pSrc, len, pResult, pIndx);
}
int VMath_MinAbsIndex_16s(const short* pSrc, int len, short* pResult, int* pIndx)
{
    return v::minAbsIndx_16s(pSrc, len, pResult, pIndx);
}
int VMath_Mean_16s(const short* pSrc, int len, short* pResult) { return v::mean_16s(pSrc, len, pResult); }
int VMath_StdDev_16s(const short* pSrc, int len, short* pResult) { return v::stdDev_16s(pSrc, len, pResult); }
int VMath_MeanStdDev_16s(const short* pSrc, int len, short* pMean, short* pStdDev)
{
    return v::meanStdDev_16s(pSrc, len, pMean, pStdDev);
}
// The 16-bit norms use the 16s32f routines, so they report a float even though the input is short,
// while the other 16-bit statistics write short results.
int VMath_NormC_16s(const short* pSrc, int len, float* pNorm) { return v::normInf_16s32f(pSrc, len, pNorm); }
int VMath_NormL1_16s(const short* pSrc, int len, float* pNorm) { return v::normL1_16s32f(pSrc, len, pNorm); }
int VMath_NormL2_16s(const short* pSrc, int len, float* pNorm) { return v::normL2_16s32f(pSrc, len, pNorm); }
// Unlike the float norms just above, the 16-bit dot product writes its result to a short.
int VMath_DotProd_16s(const short* pSrc1, const short* pSrc2, int len, short* pDp)
{
    return v::dotProd_16s(pSrc1, pSrc2, len, pDp);
}
// Here the destination precedes len in both the export and the layer call, so the arguments pass
// unchanged. With len 3 and maskSize 2, pSrc must hold 3 + 2 - 1 = 4 values, and pDst[0] = pSrc[0]
// + pSrc[1], pDst[2] = pSrc[2] + pSrc[3].
int VMath_SumWindows_16s(const short* pSrc, float* pDst, int len, int maskSize)
{
    return v::sumWindow_16s32f(pSrc, pDst, len, maskSize);
}

// The caller's work buffer is not needed: the convolution sizes its own.
int VMath_Convolve(const float* pSrc1, int len1, const float* pSrc2, int len2, float* pDst, int algType,
                   unsigned char* /*pBuffer*/)
{
    // algType is forwarded without any check here. With len1 4 and len2 3, pDst needs room for 4 +
    // 3 - 1 = 6 floats.
    return v::convolve_32f(pSrc1, len1, pSrc2, len2, pDst, algType);
}

} // extern "C"
