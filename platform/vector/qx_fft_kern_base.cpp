// FFT inner loops for the baseline instruction set.
#define QX_FFTK_NS base
#define QX_FFTK_ENTRY kernelsBase
#define QX_FFTK_LANES 4
#include "qx_fft_kernels.inc"
