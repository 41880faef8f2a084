// FFT inner loops for AVX2 with FMA (built with those instructions; used only where the
// processor has them). The passes scheduled for register pressure: their values need more
// than the sixteen registers, and scheduled so they spill less (GCC; other compilers keep
// their own scheduling).
#define QX_FFTK_NS avx2
#define QX_FFTK_ENTRY kernelsAvx2
#define QX_FFTK_LANES 8
#if defined(__GNUC__) && !defined(__clang__)
#define QX_FFTK_SCHED __attribute__((optimize("schedule-insns", "sched-pressure")))
#endif
#include "qx_fft_kernels.inc"
