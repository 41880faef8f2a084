#pragma once
// Point types shared by the library's numeric code: complex points, fixed point arrays of
// 16385 elements (indices 0..16384, 16384 being the largest FFT length), the growable
// single array and the rounding direction of the power-of-two helpers.
#include <array>
#include <cstdint>
#include <vector>

struct complex_single {
    float re;
    float im;
};

using cdat = std::array<complex_single, 16385>;
using pcdat = cdat*;
using ddat = std::array<double, 16385>;
using Arrsingle = std::vector<float>;
using pArrsingle = Arrsingle*;

enum class Tstate : uint8_t { zero, posi, nega };
