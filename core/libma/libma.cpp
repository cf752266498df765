/*
 * Hands math calls straight to the C++ library, except truncation and rounding, which are built
 * from ceil and floor. The unit flag is passed to the shared flag helpers and no math routine
 * reads it, so results do not depend on takeoff.
 */
#include "libma/libma.h"

#include "base/unit-flag.h"

#include <cmath>

namespace {
int32_t unit_up = 0;
}

int32_t libma_unit_takeoff() { return unit_flag_takeoff(&unit_up); }

int32_t libma_unit_landing() { return unit_flag_landing(&unit_up); }

int32_t libma_unit_is_cruising() { return unit_up; }

double libma_acos(double x) { return std::acos(x); }
double libma_asin(double x) { return std::asin(x); }
double libma_atan(double x) { return std::atan(x); }
double libma_atan2(double y, double x) { return std::atan2(y, x); }
double libma_ceil(double x) { return std::ceil(x); }
double libma_floor(double x) { return std::floor(x); }
double libma_fabs(double x) { return std::fabs(x); }
double libma_copysign(double x, double y) { return std::copysign(x, y); }
double libma_cos(double x) { return std::cos(x); }
double libma_sin(double x) { return std::sin(x); }
double libma_tan(double x) { return std::tan(x); }
double libma_exp(double x) { return std::exp(x); }
double libma_log(double x) { return std::log(x); }
double libma_log10(double x) { return std::log10(x); }
double libma_pow(double x, double y) { return std::pow(x, y); }
double libma_fmod(double x, double y) { return std::fmod(x, y); }
double libma_sqrt(double x) { return std::sqrt(x); }
double libma_scalbn(double x, int32_t n) { return std::scalbn(x, n); }

// NaN fails the comparison and comes back from floor as NaN.
double libma_trunc(double x) { return x < 0 ? std::ceil(x) : std::floor(x); }

double libma_round(double x) {
  const double up = std::ceil(x);
  const double down = std::floor(x);
  // For 2.75 the distances are 0.25 and 0.75, giving 3. An infinity makes both distances NaN, so
  // the comparison fails and down, the infinity itself, is returned.
  return std::fabs(up - x) < std::fabs(x - down) ? up : down;
}
