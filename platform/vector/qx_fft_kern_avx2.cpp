// FFT inner loops for AVX2 with FMA (built with those instructions; used only where the
// processor has them).
#define QX_FFTK_NS avx2
#define QX_FFTK_ENTRY kernelsAvx2
#define QX_FFTK_LANES 8
#include "qx_fft_kernels.inc"
