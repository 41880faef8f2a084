#pragma once
// Numeric helpers of the library: o_math (powers of two, band weight, searches, histogram
// means, angles, smoothing), o_fft (complex FFT), o_mw (moving window), o_stat (running
// statistics) and TLinearRegression (least squares).
#include "vqvar.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace qx::vec {
class FftPlan;
}

class o_math {
public:
    // anz itself when anz <= 0 or a power of two; else the next power of two, at most 16384.
    int next2pot(int anz) const;
    int near2pot(int value, Tstate wohin) const;
    float tanh_filter(float x, float a, float b, float c, int d) const;
    void pget_minmax(pArrsingle pindat, int a, int b, float* pmini, float* pmaxi) const;
    int pget_imax(uint16_t a, uint16_t b, pArrsingle pindat) const;
    // Index of xin on the evenly spaced ascending axis px[a..b], rounded (halves to even)
    // and clamped to a..b; 0 when a >= b.
    int xtoi(float xin, int a, int b, pArrsingle px) const;
    int xtoi2(float xin, int a, int b, pArrsingle px) const;
    double mean_symquantil(int anz, double proz_width, double proz_cancel, pArrsingle px, pArrsingle py, double* pug,
                           double* pog) const;
    double mean_rekursiv(int anz, double proz_width, double proz_cancel, int wie, pArrsingle px, pArrsingle py) const;
    double hist_varianz(double my, int anz, int a, int b, pArrsingle px, pArrsingle py) const;
    int8_t Sign(double value) const;
    double rad_grad(int richt, double value) const;
    double grad(double value) const;
    double bogenmass(double value) const;
    void glaetten(int anz, int width, pArrsingle inarr, pArrsingle outarr) const;
};

// Complex FFT of up to 16384 points. isign +1: forward X[k] = sum x[n] e^(-2 pi i nk/N);
// -1: inverse without the 1/N factor. Work arrays and twiddle tables live in the object,
// so a transform allocates nothing once its length has been used. A call with anz outside
// 1..16384, isign 0 or arrays shorter than anz does nothing and returns false.
class o_fft {
public:
    static constexpr int kMaxPoints = 16384;

    o_fft();
    ~o_fft();
    o_fft(const o_fft&) = delete;
    o_fft& operator=(const o_fft&) = delete;

    bool execute(int isign, int anz, pcdat pcin, pcdat pcout);
    bool execute_single(int isign, int anz, pArrsingle pire, pArrsingle piim, pArrsingle pore, pArrsingle poim);

private:
    const qx::vec::FftPlan* plan(int anz);
    // The work area from a 64-byte boundary, so that the transform's vectors in it do not
    // straddle cache lines.
    float* work();

    std::array<std::unique_ptr<qx::vec::FftPlan>, 15> pow2_; // 1, 2, 4 .. 16384
    // Plans of other lengths, the one used last first: lengths used in turn keep their plans.
    static constexpr int kOtherPlans = 4;
    std::array<std::unique_ptr<qx::vec::FftPlan>, kOtherPlans> other_;
    std::vector<float> work_;
};

// Moving window of up to 16384 values; slot 1 holds the newest, slot 0 none.
class o_mw {
public:
    int maxanz = 0;
    int aktanz = 0;
    std::vector<double> mwa; // slots 0..16384, all 0 until the first value comes
    double mean = 0.0;
    double stdev = 0.0;

    void clear(int max); // capacity, at most 16384
    void add(double value);
    void addi(double value);
    double get(int anz); // mean of slots 1..anz (at most 16384); 0 when anz < 1

private:
    void make_slots(); // the slots at first use: windows made at start may never be used
};

struct o_stat {
    int anz = 0;
    double lastvalue = 0.0;
    double maxvalue = -4294967295.0;
    double minvalue = 4294967295.0;
    double sum = 0.0;
    double sum2 = 0.0;

    void ResetValues();
    void NextValue(double value);
    double MeanValue() const;         // NaN when empty
    double StandardDeviation() const; // NaN below two values
};

class TLinearRegression {
public:
    TLinearRegression();
    void ResetValues();
    void NextValue(double x, double y);
    // A: slope, B: intercept, C: slope through the origin. False when there is no value or
    // every x is the same.
    bool GetCoef(double& A, double& B, double& C) const;
    double CorrelationCoefficient() const; // NaN below two values

protected:
    double FSumXSquared = 0.0;
    double FSumYSquared = 0.0;
    double FSumXY = 0.0;

private:
    int FCount = 0;
    double FSumX = 0.0;
    double FSumY = 0.0;
};
