// The math routines of the runtime library. Every other unit reaches the C library's libm through
// these forwarders, which add no checks: results and special values (NaN, infinities) are libm's.
#pragma once

#include <cstdint>

int32_t libma_unit_takeoff();
int32_t libma_unit_landing();
int32_t libma_unit_is_cruising();

double libma_acos(double x);
double libma_asin(double x);
double libma_atan(double x);
double libma_atan2(double y, double x);
double libma_ceil(double x);
double libma_floor(double x);
double libma_fabs(double x);
double libma_copysign(double x, double y);
double libma_cos(double x);
double libma_sin(double x);
double libma_tan(double x);
double libma_exp(double x);
double libma_log(double x);
double libma_log10(double x);
double libma_pow(double x, double y);
double libma_fmod(double x, double y);
double libma_sqrt(double x);
double libma_scalbn(double x, int32_t n);

// Rounds toward zero: ceil for values below 0, else floor.
double libma_trunc(double x);
// The nearer of ceil(x) and floor(x); a tie goes to floor, so 2.5 gives 2 and -2.5 gives -3.
double libma_round(double x);
