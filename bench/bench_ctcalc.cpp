// CT reconstruction cost. Measures:
//  - BM_faltung/<panz>: one angle's rotation index matrix, convolution of both projections and
//    back projection into the four single-angle images, for a line of panz points;
//  - BM_ct_step/<panz>: the whole step of one angle as the scan runs it: faltung, the four
//    running sums and the two working copies (the display left out); compare with one angle of
//    a filtered back projection that builds a single image (scikit-image's iradon takes about
//    0.2 ms at 161 and 3.7 ms at 801 points per angle on the machine these were tuned on);
//  - BM_reconstruction_801x301: a whole CT of 801 points at 301 angles as the procedure runs it
//    (per angle: faltung, the four sums, the working copies; then the normalisation); the
//    counter "per_angle" gives the time of one angle.
#include "u_ctcalc.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

// Grid of panz points at 0.5 mm with a smooth projection profile.
void setup(TCtCalc& ct, int panz)
{
    float length = static_cast<float>(panz - 1) * 0.5f;
    if (!ct.define_ctpara(length, 0.5f, 1.2f) || ct.panz != panz)
        std::abort();
    for (int k = 0; k < ct.panz; ++k) {
        const double s = (k - ct.panz2) / static_cast<double>(ct.panz2 + 1);
        ct.v_amp[k] = s * s < 0.5 ? std::sqrt(0.5 - s * s) : 0.0;
        ct.v_vel[k] = 0.3 * ct.v_amp[k];
    }
}

void add(TCtImage& sum, const TCtImage& a)
{
    double* d = sum.data();
    const double* s = a.data();
    for (size_t k = 0, n = sum.size(); k < n; ++k)
        d[k] += s[k];
}

void BM_faltung(benchmark::State& state)
{
    TCtCalc ct;
    setup(ct, static_cast<int>(state.range(0)));
    float wi = 0.0f;
    for (auto _ : state) {
        ct.faltung(wi);
        benchmark::DoNotOptimize(ct.a_velsl.data());
        wi += 1.2f;
    }
}
BENCHMARK(BM_faltung)->Arg(161)->Arg(801)->Unit(benchmark::kMillisecond);

void BM_ct_step(benchmark::State& state)
{
    TCtCalc ct;
    setup(ct, static_cast<int>(state.range(0)));
    float wi = 0.0f;
    for (auto _ : state) {
        ct.faltung(wi);
        add(ct.a_ampsum, ct.a_amp);
        add(ct.a_ampsumsl, ct.a_ampsl);
        add(ct.a_velsum, ct.a_vel);
        add(ct.a_velsumsl, ct.a_velsl);
        ct.a_amp4 = ct.a_ampsum;
        ct.a_vel4 = ct.a_velsum;
        benchmark::DoNotOptimize(ct.a_vel4.data());
        wi += 1.2f;
    }
}
BENCHMARK(BM_ct_step)->Arg(161)->Arg(801)->Unit(benchmark::kMillisecond);

void BM_reconstruction_801x301(benchmark::State& state)
{
    TCtCalc ct;
    setup(ct, 801);
    constexpr int angles = 301;
    for (auto _ : state) {
        for (TCtImage* m : {&ct.a_ampsum, &ct.a_velsum, &ct.a_ampsumsl, &ct.a_velsumsl})
            m->fill(0.0);
        for (int k = 0; k < angles; ++k) {
            ct.faltung(static_cast<float>(k) * 1.2f);
            add(ct.a_ampsum, ct.a_amp);
            add(ct.a_ampsumsl, ct.a_ampsl);
            add(ct.a_velsum, ct.a_vel);
            add(ct.a_velsumsl, ct.a_velsl);
            ct.a_amp4 = ct.a_ampsum;
            ct.a_vel4 = ct.a_velsum;
        }
        ct.normalize_arrays();
        benchmark::DoNotOptimize(ct.a_velsumsl.data());
    }
    state.counters["per_angle"] = benchmark::Counter(
        angles, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_reconstruction_801x301)->Unit(benchmark::kSecond)->Iterations(2);

} // namespace

BENCHMARK_MAIN();
