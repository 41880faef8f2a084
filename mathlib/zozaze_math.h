/* libZozazeMath: vector arithmetic and statistics, FFT handles, MAT-file load and save.
 * Plain C interface. Vector functions return 0 on success, a negative error code
 * (-6 length, -8 null pointer, -9 memory, -10 division by zero, -33 mask size,
 * -228 algorithm type; nothing is written) or a positive warning (3 square root of a
 * negative value, 7 logarithm of zero, 8 logarithm of a negative value).
 * Argument order: sources, scalar(s), length, destination(s).
 * 16-bit results are rounded to nearest (halves to even) and saturated. */
#ifndef ZOZAZE_MATH_H
#define ZOZAZE_MATH_H

#include <stddef.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif

#if defined(ZOZAZE_MATH_BUILD)
#define VMATH_API __attribute__((visibility("default")))
#else
#define VMATH_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* float, element-wise */
VMATH_API int VMath_AddConst(const float* pSrc, float val, int len, float* pDst);
VMATH_API int VMath_SubConst(const float* pSrc, float val, int len, float* pDst);
VMATH_API int VMath_MulConst(const float* pSrc, float val, int len, float* pDst);
VMATH_API int VMath_DivConst(const float* pSrc, float val, int len, float* pDst);
VMATH_API int VMath_Add(const float* pSrc1, const float* pSrc2, int len, float* pDst);
VMATH_API int VMath_Sub(const float* pSrc1, const float* pSrc2, int len, float* pDst); /* pSrc2 - pSrc1 */
VMATH_API int VMath_Mul(const float* pSrc1, const float* pSrc2, int len, float* pDst);
VMATH_API int VMath_AddProductConst(const float* pSrc, float val, int len, float* pSrcDst);
VMATH_API int VMath_AddProduct(const float* pSrc1, const float* pSrc2, int len, float* pSrcDst);
VMATH_API int VMath_Abs(const float* pSrc, int len, float* pDst);
VMATH_API int VMath_Sqr(const float* pSrc, int len, float* pDst);
VMATH_API int VMath_Sqrt(const float* pSrc, int len, float* pDst);
VMATH_API int VMath_Cubrt(const float* pSrc, int len, float* pDst);
VMATH_API int VMath_Exp(const float* pSrc, int len, float* pDst);
VMATH_API int VMath_Ln(const float* pSrc, int len, float* pDst);
VMATH_API int VMath_Arctan(const float* pSrc, int len, float* pDst);
VMATH_API int VMath_Flip(const float* pSrc, int len, float* pDst);
VMATH_API int VMath_Normalize(const float* pSrc, int len, float vSub, float vDiv, float* pDst);
VMATH_API int VMath_SortAscend(float* pSrcDst, int len);
VMATH_API int VMath_SortDescend(float* pSrcDst, int len);
VMATH_API int VMath_SortIndexAscend(float* pSrcDst, int len, int* pDstIdx);
VMATH_API int VMath_SortIndexDescend(float* pSrcDst, int len, int* pDstIdx);
VMATH_API int VMath_Magnitude(const float* pRe, const float* pIm, int len, float* pDst);
VMATH_API int VMath_Phase(const float* pRe, const float* pIm, int len, float* pDst);
VMATH_API int VMath_PowerSpectrum(const float* pRe, const float* pIm, int len, float* pDst);

/* 16-bit integer, element-wise */
VMATH_API int VMath_AddConst_16s(const short* pSrc, short val, int len, short* pDst);
VMATH_API int VMath_SubConst_16s(const short* pSrc, short val, int len, short* pDst);
VMATH_API int VMath_MulConst_16s(const short* pSrc, short val, int len, short* pDst);
VMATH_API int VMath_DivConst_16s(const short* pSrc, short val, int len, short* pDst);
VMATH_API int VMath_Add_16s(const short* pSrc1, const short* pSrc2, int len, short* pDst);
VMATH_API int VMath_Sub_16s(const short* pSrc1, const short* pSrc2, int len, short* pDst);
VMATH_API int VMath_Mul_16s(const short* pSrc1, const short* pSrc2, int len, short* pDst);
VMATH_API int VMath_AddProduct_16s(const short* pSrc1, const short* pSrc2, int len, short* pSrcDst);
VMATH_API int VMath_SubConst_16s_I(short* pSrcDst, short val, int len);
VMATH_API int VMath_Abs_16s(const short* pSrc, int len, short* pDst);
VMATH_API int VMath_Abs_16s_I(short* pSrcDst, int len);
VMATH_API int VMath_Sqr_16s(const short* pSrc, int len, short* pDst);
VMATH_API int VMath_Sqrt_16s(const short* pSrc, int len, short* pDst);
VMATH_API int VMath_Exp_16s(const short* pSrc, int len, short* pDst);
VMATH_API int VMath_Ln_16s(const short* pSrc, int len, short* pDst);
VMATH_API int VMath_Normalize_16s(const short* pSrc, int len, short vSub, short vDiv, short* pDst);
VMATH_API int VMath_SortAscend_16s(short* pSrcDst, int len);
VMATH_API int VMath_SortDescend_16s(short* pSrcDst, int len);
VMATH_API int VMath_SortIndexAscend_16s(short* pSrcDst, int len, int* pDstIdx);
VMATH_API int VMath_SortIndexDescend_16s(short* pSrcDst, int len, int* pDstIdx);
VMATH_API int VMath_Magnitude_16s(const short* pRe, const short* pIm, int len, short* pDst);
VMATH_API int VMath_Phase_16s(const short* pRe, const short* pIm, int len, short* pDst);
VMATH_API int VMath_PowerSpectrum_16s(const short* pRe, const short* pIm, int len, short* pDst);

/* float, statistics; the extrema (Max, Min, their Abs and Index forms, NormC) give NaN, at the
   index of the first NaN, when the input holds one */
VMATH_API int VMath_Sum(const float* pSrc, int len, float* pSum);
VMATH_API int VMath_Max(const float* pSrc, int len, float* pResult);
VMATH_API int VMath_Min(const float* pSrc, int len, float* pResult);
VMATH_API int VMath_MaxIndex(const float* pSrc, int len, float* pResult, int* pIndx);
VMATH_API int VMath_MinIndex(const float* pSrc, int len, float* pResult, int* pIndx);
VMATH_API int VMath_MaxAbs(const float* pSrc, int len, float* pResult);
VMATH_API int VMath_MinAbs(const float* pSrc, int len, float* pResult);
VMATH_API int VMath_MaxAbsIndex(const float* pSrc, int len, float* pResult, int* pIndx);
VMATH_API int VMath_MinAbsIndex(const float* pSrc, int len, float* pResult, int* pIndx);
VMATH_API int VMath_Mean(const float* pSrc, int len, float* pResult);
VMATH_API int VMath_StdDev(const float* pSrc, int len, float* pResult);
VMATH_API int VMath_MeanStdDev(const float* pSrc, int len, float* pMean, float* pStdDev);
VMATH_API int VMath_NormC(const float* pSrc, int len, float* pNorm);
VMATH_API int VMath_NormL1(const float* pSrc, int len, float* pNorm);
VMATH_API int VMath_NormL2(const float* pSrc, int len, float* pNorm);
VMATH_API int VMath_DotProd(const float* pSrc1, const float* pSrc2, int len, float* pDp);

/* 16-bit integer, statistics */
VMATH_API int VMath_Sum_16s(const short* pSrc, int len, short* pSum);
VMATH_API int VMath_Max_16s(const short* pSrc, int len, short* pResult);
VMATH_API int VMath_Min_16s(const short* pSrc, int len, short* pResult);
VMATH_API int VMath_MaxIndex_16s(const short* pSrc, int len, short* pResult, int* pIndx);
VMATH_API int VMath_MinIndex_16s(const short* pSrc, int len, short* pResult, int* pIndx);
VMATH_API int VMath_MaxAbs_16s(const short* pSrc, int len, short* pResult);
VMATH_API int VMath_MinAbs_16s(const short* pSrc, int len, short* pResult);
VMATH_API int VMath_MaxAbsIndex_16s(const short* pSrc, int len, short* pResult, int* pIndx);
VMATH_API int VMath_MinAbsIndex_16s(const short* pSrc, int len, short* pResult, int* pIndx);
VMATH_API int VMath_Mean_16s(const short* pSrc, int len, short* pResult);
VMATH_API int VMath_StdDev_16s(const short* pSrc, int len, short* pResult);
VMATH_API int VMath_MeanStdDev_16s(const short* pSrc, int len, short* pMean, short* pStdDev);
VMATH_API int VMath_NormC_16s(const short* pSrc, int len, float* pNorm);
VMATH_API int VMath_NormL1_16s(const short* pSrc, int len, float* pNorm);
VMATH_API int VMath_NormL2_16s(const short* pSrc, int len, float* pNorm);
VMATH_API int VMath_DotProd_16s(const short* pSrc1, const short* pSrc2, int len, short* pDp);
/* pDst[i] = sum of pSrc[i .. i + maskSize - 1], i < len; pSrc holds len + maskSize - 1 values */
VMATH_API int VMath_SumWindows_16s(const short* pSrc, float* pDst, int len, int maskSize);
/* len1 + len2 - 1 results; algType 0 automatic, 1 direct, 2 via FFT. pBuffer is not used
 * and may be null. */
VMATH_API int VMath_Convolve(const float* pSrc1, int len1, const float* pSrc2, int len2, float* pDst, int algType,
                             unsigned char* pBuffer);

/* FFT handle: complex transforms of any length on split arrays; neither direction is
 * scaled, so an inverse of a forward transform gives len times the input. */
typedef struct VMathFFT VMathFFT;
VMATH_API VMathFFT* VMath_FFTCreate(int len);
VMATH_API void VMath_FFTDestroy(VMathFFT* handle);
VMATH_API int VMath_FFTFwd(VMathFFT* handle, const float* pSrcRe, const float* pSrcIm, float* pDstRe, float* pDstIm);
VMATH_API int VMath_FFTInv(VMathFFT* handle, const float* pSrcRe, const float* pSrcIm, float* pDstRe, float* pDstIm);

/* MAT files (Level 5, uncompressed). matType: 1, 2 (8-bit), 3, 4 (16-bit), 5, 6 (32-bit
 * integers), 7 (single), 9 (double). The load copies element size (of matType) x elements
 * bytes of a real numeric or character variable, whatever its own class and type; it refuses
 * complex, sparse, cell and structure variables and data shorter than the copy; false leaves
 * pDst untouched. The save replaces fileName; it raises std::invalid_argument (C++ callers)
 * when the file or the variable cannot be created, and returns false when writing fails or
 * the written file does not read back. */
VMATH_API bool VMath_LoadMatlabFile(const char* fileName, const char* varName, void* pDst, unsigned char matType);
VMATH_API bool VMath_SaveMatlabFile(const void* pData, const char* fileName, const char* varName, size_t dim0,
                                    size_t dim1, size_t dim2, int matClass, int matType);

/* Fills 512 bytes of pBuf with why the last VMath_SaveMatlabFile of the calling thread gave
 * false (zero-terminated; empty after a save that succeeded). A save keeps what the file was:
 * a link is written through to the file it names, and the file keeps its owner, group, mode,
 * extended attributes (ACLs) and other names (written in place where a new file cannot take
 * them). */
VMATH_API void VMath_SaveError(char* pBuf);

/* Fills 512 bytes of pBuf with the version text (zero-terminated). */
VMATH_API void VMath_Version(char* pBuf);

#ifdef __cplusplus
}
#endif

#endif
