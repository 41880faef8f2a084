/*
 * Defines the flags, square roots and constant work arrays that vqvar.h declares; each array is
 * constant-initialised, zero through value-initialisation or another fill value through filled.
 */
#include "vqvar.h"

#include <cmath>
#include <numbers>

namespace {
// Sets every element to v inside a constant expression, so the constinit arrays built with it are
// filled before any code runs.
template <class T> constexpr std::array<T, vq_arrlen> filled(T v)
{
    std::array<T, vq_arrlen> a{};
    for (auto& x : a)
        x = v;
    return a;
}
} // namespace

bool test_stop = false;
bool logo_visible = true;
bool koenner = false;
double w2 = std::sqrt(2.0);
double w5 = std::sqrt(5.0);
double wpi = std::sqrt(std::numbers::pi);

rsmess_rec rsmess0{};

constinit const std::array<uint8_t, vq_arrlen> bdat0{};
constinit const std::array<int8_t, vq_arrlen> shidat0{};
constinit const std::array<int16_t, vq_arrlen> smidat0{};
constinit const std::array<uint16_t, vq_arrlen> wodat0{};
constinit const std::array<int32_t, vq_arrlen> idat0{};
constinit const std::array<int32_t, vq_arrlen> idatn1 = filled<int32_t>(-1);
constinit const std::array<uint32_t, vq_arrlen> longw0{};
constinit const std::array<float, vq_arrlen> sidat0{};
constinit const std::array<float, vq_arrlen> sidat1 = filled<float>(1.0f);
constinit const ddat sdat0{};
constinit const ddat sdat1 = filled<double>(1.0);
constinit const ddat ddat0{};
constinit const cdat codat0 = filled<complex_single>(CZero);
