// FFT handles over the shared transform of the vector layer. Each direction owns its work
// area, so a forward and an inverse transform may run on one handle at the same time.
#include "zozaze_math.h"

#include "qx_fft.h"
#include "qx_vector.h"

#include <exception>
#include <memory>
#include <new>
#include <vector>

struct VMathFFT {
    int len = 0;
    bool isPow2 = false;
    std::unique_ptr<qx::vec::FftPlan> plan; // null when len < 1
    std::vector<float> fwdWork;
    std::vector<float> invWork;
};

namespace {

int run(VMathFFT* h, const float* re, const float* im, float* outRe, float* outIm, bool inverse)
{
    if (!h || !re || !im || !outRe || !outIm)
        return qx::vec::StsNullPtrErr;
    if (!h->plan)
        return qx::vec::StsSizeErr;
    if (inverse)
        h->plan->inverse(re, im, outRe, outIm, h->invWork.data());
    else
        h->plan->forward(re, im, outRe, outIm, h->fwdWork.data());
    return qx::vec::StsNoErr;
}

} // namespace

extern "C" {

VMathFFT* VMath_FFTCreate(int len)
{
    VMathFFT* h = new (std::nothrow) VMathFFT;
    if (!h)
        return nullptr;
    h->len = len;
    if (len < 1)
        return h; // its transforms report the size error
    try {
        h->plan = std::make_unique<qx::vec::FftPlan>(len);
        h->isPow2 = h->plan->isPow2();
        h->fwdWork.resize(h->plan->workFloats());
        h->invWork.resize(h->plan->workFloats());
    } catch (const std::exception&) {
        delete h;
        return nullptr;
    }
    return h;
}

void VMath_FFTDestroy(VMathFFT* handle) { delete handle; }

int VMath_FFTFwd(VMathFFT* handle, const float* pSrcRe, const float* pSrcIm, float* pDstRe, float* pDstIm)
{
    return run(handle, pSrcRe, pSrcIm, pDstRe, pDstIm, false);
}

int VMath_FFTInv(VMathFFT* handle, const float* pSrcRe, const float* pSrcIm, float* pDstRe, float* pDstIm)
{
    return run(handle, pSrcRe, pSrcIm, pDstRe, pDstIm, true);
}

} // extern "C"
