/*
 * Checks a set of math functions: the unit's takeoff and landing, rounding and truncation against
 * a table, and the remaining functions against the C library or exact values. The tests share no
 * state, and the math calls run without a takeoff.
 */
#include "libma/libma.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// A repeated takeoff and a landing without one both answer 0.
TEST(Libma, LifeCycle) {
  EXPECT_EQ(libma_unit_landing(), 0);
  EXPECT_EQ(libma_unit_takeoff(), 1);
  EXPECT_EQ(libma_unit_takeoff(), 0);
  EXPECT_EQ(libma_unit_is_cruising(), 1);
  EXPECT_EQ(libma_unit_landing(), 1);
  EXPECT_EQ(libma_unit_is_cruising(), 0);
}

TEST(Libma, RoundAndTruncTable) {
  struct Case {
    double x;
    double rounded;
    double truncated;
  };
  // Exact halves go down, not away from zero: 0.5 gives 0, 2.5 gives 2, -2.5 gives -3.
  const Case cases[] = {
      {0.5, 0, 0},     {1.5, 1, 1},     {2.5, 2, 2},     {2.6, 3, 2},     {2.4, 2, 2},
      {-0.5, -1, -0},  {-2.5, -3, -2},  {-2.7, -3, -2},  {2.7, 3, 2},     {-2.2, -2, -2},
      {3.0, 3, 3},     {-3.0, -3, -3},  {0.0, 0, 0},     {1e300, 1e300, 1e300},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(libma_round(c.x), c.rounded) << c.x;
    EXPECT_EQ(libma_trunc(c.x), c.truncated) << c.x;
  }
  // The table cannot show this, since -0.0 == 0.0.
  EXPECT_TRUE(std::signbit(libma_trunc(-0.5)));
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(libma_round(inf), inf);
  EXPECT_EQ(libma_trunc(-inf), -inf);
  // NaN equals nothing, itself included, so it needs its own test.
  EXPECT_TRUE(std::isnan(libma_round(NAN)));
  EXPECT_TRUE(std::isnan(libma_trunc(NAN)));
}

// Inexact results get the tolerance of EXPECT_DOUBLE_EQ; exactly representable ones are compared
// outright.
TEST(Libma, ForwardsToTheCLibrary) {
  EXPECT_DOUBLE_EQ(libma_acos(0.5), std::acos(0.5));
  EXPECT_DOUBLE_EQ(libma_asin(0.5), std::asin(0.5));
  EXPECT_DOUBLE_EQ(libma_atan(1.0), std::atan(1.0));
  EXPECT_DOUBLE_EQ(libma_atan2(1.0, -1.0), std::atan2(1.0, -1.0));
  EXPECT_EQ(libma_ceil(1.2), 2.0);
  EXPECT_EQ(libma_floor(-1.2), -2.0);
  EXPECT_EQ(libma_fabs(-3.5), 3.5);
  EXPECT_EQ(libma_copysign(2.0, -0.0), -2.0);
  EXPECT_DOUBLE_EQ(libma_cos(1.0), std::cos(1.0));
  EXPECT_DOUBLE_EQ(libma_sin(1.0), std::sin(1.0));
  EXPECT_DOUBLE_EQ(libma_tan(1.0), std::tan(1.0));
  EXPECT_DOUBLE_EQ(libma_exp(1.0), std::exp(1.0));
  EXPECT_DOUBLE_EQ(libma_log(10.0), std::log(10.0));
  EXPECT_EQ(libma_log10(1000.0), 3.0);
  EXPECT_EQ(libma_pow(2.0, 10.0), 1024.0);
  EXPECT_EQ(libma_fmod(7.5, 2.0), 1.5);
  EXPECT_EQ(libma_sqrt(16.0), 4.0);
  EXPECT_EQ(libma_scalbn(3.0, 4), 48.0);
  EXPECT_TRUE(std::isnan(libma_sqrt(-1.0)));
  EXPECT_TRUE(std::isinf(libma_log(0.0)));
}

}  // namespace
