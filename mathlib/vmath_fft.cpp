// FFT handles over the shared transform of the vector layer. Each direction owns its work
// area, so a forward and an inverse transform may run on one handle at the same time.
#include "zozaze_math.h"

#include "qx_fft.h"
#include "qx_vector.h"

#include <algorithm>
#include <array>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

struct VMathFFT {
    int len = 0;
    bool isPow2 = false;
    std::shared_ptr<const qx::vec::FftPlan> plan; // null when len < 1
    std::vector<float> fwdWork;
    std::vector<float> invWork;
};

namespace {

// A plan is immutable, so handles of one length share it. The plans of the lengths asked for
// last stay after their handles are gone, with the work areas of freed handles: making a plan
// can take long (a long length with a large prime factor: its chirp-z tables and their
// transform), and a long length's new work areas cost their pages' first touch.
struct Kept {
    std::shared_ptr<const qx::vec::FftPlan> plan;
    std::vector<std::vector<float>> spare; // work areas of freed handles, at most kSpare
};
constexpr size_t kSpare = 4;
struct KeptPlans {
    std::mutex lock;
    std::array<Kept, 4> kept; // the length asked for last first
};
// Never destroyed: a handle may be freed while the program ends.
KeptPlans& keptPlans()
{
    static KeptPlans* k = new KeptPlans;
    return *k;
}

// The entry of len, moved to the front; a new one in place of the one asked for longest ago
// when there is none. Called under the lock.
Kept* entry(int len, bool make)
{
    auto& kept = keptPlans().kept;
    auto at =
        std::find_if(kept.begin(), kept.end(), [len](const Kept& k) { return k.plan && k.plan->length() == len; });
    if (at == kept.end()) {
        if (!make)
            return nullptr;
        at = kept.end() - 1;
        *at = Kept{};
    }
    std::rotate(kept.begin(), at, at + 1);
    return &kept.front();
}

// The plan of len and two work areas for it, the spare ones where some are kept.
void sharePlan(VMathFFT* h, int len)
{
    {
        const std::lock_guard<std::mutex> g(keptPlans().lock);
        if (Kept* k = entry(len, false)) {
            h->plan = k->plan;
            for (std::vector<float>* w : {&h->fwdWork, &h->invWork})
                if (!k->spare.empty()) {
                    *w = std::move(k->spare.back());
                    k->spare.pop_back();
                }
        }
    }
    if (!h->plan) {
        // Made outside the lock: another thread's handle of a kept length need not wait.
        auto made = std::make_shared<const qx::vec::FftPlan>(len);
        const std::lock_guard<std::mutex> g(keptPlans().lock);
        Kept* k = entry(len, true);
        if (!k->plan)
            k->plan = std::move(made);
        h->plan = k->plan;
    }
    for (std::vector<float>* w : {&h->fwdWork, &h->invWork})
        w->resize(h->plan->workFloats());
}

// A freed handle's work areas go to its length's entry while that is kept.
void giveBack(VMathFFT* h)
{
    if (!h->plan)
        return;
    const std::lock_guard<std::mutex> g(keptPlans().lock);
    auto& kept = keptPlans().kept;
    auto at = std::find_if(kept.begin(), kept.end(), [h](const Kept& k) { return k.plan == h->plan; });
    if (at == kept.end())
        return;
    for (std::vector<float>* w : {&h->fwdWork, &h->invWork})
        if (at->spare.size() < kSpare && !w->empty())
            at->spare.push_back(std::move(*w));
}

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
        sharePlan(h, len);
        h->isPow2 = h->plan->isPow2();
    } catch (const std::exception&) {
        delete h;
        return nullptr;
    }
    return h;
}

void VMath_FFTDestroy(VMathFFT* handle)
{
    if (handle)
        giveBack(handle);
    delete handle;
}

int VMath_FFTFwd(VMathFFT* handle, const float* pSrcRe, const float* pSrcIm, float* pDstRe, float* pDstIm)
{
    return run(handle, pSrcRe, pSrcIm, pDstRe, pDstIm, false);
}

int VMath_FFTInv(VMathFFT* handle, const float* pSrcRe, const float* pSrcIm, float* pDstRe, float* pDstIm)
{
    return run(handle, pSrcRe, pSrcIm, pDstRe, pDstIm, true);
}

} // extern "C"
