#pragma once
// Shared point types, typed constants, colour tables, the expert-mode flag and the constant work
// arrays of the whole program.
#include <array>
#include <cstdint>
#include <vector>

// Every point array has indices 0..16384; 16384 is the largest FFT length.
constexpr int vq_maxindex = 16384;
constexpr int vq_arrlen = vq_maxindex + 1;

struct complex_single {
    float re;
    float im;
};
static_assert(sizeof(complex_single) == 8);

using cdat = std::array<complex_single, vq_arrlen>;
using pcdat = cdat*;
using ddat = std::array<double, vq_arrlen>;
using Arrsingle = std::vector<float>;
using pArrsingle = Arrsingle*;

// Rounding direction of the power-of-two helpers.
enum class Tstate { zero, posi, nega };

using bpaar = std::array<uint8_t, 2>;
using spaar = std::array<float, 2>;

constexpr double klein = 1e-10; // value resolution of numeric entry fields
constexpr char tz_cmt[] = ";";  // comment marker
constexpr char tz_exp[] = "\t"; // export column separator
constexpr complex_single CZero{0.0f, 0.0f};
constexpr int32_t sofS = 4;     // size of a 32-bit float
constexpr int32_t sofI = 4;     // size of a 32-bit integer
constexpr int32_t sofd = 8;     // size of a 64-bit float
constexpr int32_t E6 = 1000000; // nanometres per millimetre
constexpr uint16_t w65 = 65535;

// Default colours of scope channels and cursors ($00BBGGRR); entries 10..19 repeat 0..9.
constexpr std::array<uint32_t, 20> colarr_cha = {0x1132E6, 0xE6B911, 0x2DB464, 0x9100BD, 0xFF0000, 0x00FFFF, 0x008080,
                                                 0xF0CAA6, 0x808000, 0xC0C0C0, 0x1132E6, 0xE6B911, 0x2DB464, 0x9100BD,
                                                 0xFF0000, 0x00FFFF, 0x008080, 0xF0CAA6, 0x808000, 0xC0C0C0};
constexpr std::array<uint32_t, 20> colarr_cur = {0x2DB464, 0x00B899, 0x2DB464, 0x9100BD, 0xFF0000, 0x00FFFF, 0x1132E6,
                                                 0x1132E6, 0x1132E6, 0x1132E6, 0x2DB464, 0x00B899, 0x2DB464, 0x9100BD,
                                                 0xFF0000, 0x00FFFF, 0x1132E6, 0x1132E6, 0x1132E6, 0x1132E6};

extern bool test_stop;    // false at start
extern bool logo_visible; // true at start
extern bool koenner;      // expert mode; false at start
extern double w2;         // square root of 2
extern double w5;         // square root of 5
extern double wpi;        // square root of pi

struct rsmess_rec {
    float n;
    ddat d1;
    ddat d2;
};
extern rsmess_rec rsmess0; // all zero at start

// Constant work arrays, every element the fill value given.
extern const std::array<uint8_t, vq_arrlen> bdat0;   // 0
extern const std::array<int8_t, vq_arrlen> shidat0;  // 0
extern const std::array<int16_t, vq_arrlen> smidat0; // 0
extern const std::array<uint16_t, vq_arrlen> wodat0; // 0
extern const std::array<int32_t, vq_arrlen> idat0;   // 0
extern const std::array<int32_t, vq_arrlen> idatn1;  // -1
extern const std::array<uint32_t, vq_arrlen> longw0; // 0
extern const std::array<float, vq_arrlen> sidat0;    // 0.0
extern const std::array<float, vq_arrlen> sidat1;    // 1.0
extern const ddat sdat0;                             // 0.0
extern const ddat sdat1;                             // 1.0
extern const ddat ddat0;                             // 0.0
extern const cdat codat0;                            // CZero
