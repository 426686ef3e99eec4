// Fixed-point math: the multiplier, conversions to and from fixed point, and
// the square root, power, trigonometric and inverse trigonometric functions
// on fixed-point operands (n stands for n / m, m = gFixedPointMultiplier).
//
// Every step is a single-precision operation in the order written below,
// because the stored results depend on it. Library functions (the square
// root excepted) are evaluated in double precision on the single-precision
// argument and rounded back to single precision. Forward functions round
// their result with roundToInt64, inverse ones truncate with truncToInt64;
// both give the most negative value for a result that is not a number.
#include <cmath>
#include <cstdint>

#include "base/math_utils.h"
#include "script/dispatch.h"
#include "script/opcodes.h"
#include "script/ops/families.h"
#include "script/registers.h"

namespace {

constexpr float kDegToRad = 0.0174532924f;
constexpr float kRadToDeg = 57.29578f;

float multiplier() { return static_cast<float>(gFixedPointMultiplier); }
// A fixed-point operand as a float: float(x) / fm.
float fixedOperand(const OperationFrame& f, int32_t k) {
  return static_cast<float>(f.x(k)) / multiplier();
}
// A library function on a single-precision argument.
float library(double (*fn)(double), float v) {
  return static_cast<float>(fn(static_cast<double>(v)));
}

// m = i1 when i1 > 0; anything else leaves the multiplier.
void opSetMultiplier(OperationFrame& f) {
  if (f.i(1) > 0) gFixedPointMultiplier = f.i(1);
}

// A radicand of 0 or below stores nothing.
void opSqrt(OperationFrame& f) {
  if (f.x(2) <= 0) return;
  const float root = std::sqrt(fixedOperand(f, 2));
  f.store(roundToInt64(root * multiplier()));
}

void opPow(OperationFrame& f) {
  const float base = fixedOperand(f, 2);
  const float exponent = fixedOperand(f, 3);
  const float result =
      static_cast<float>(std::pow(static_cast<double>(base), static_cast<double>(exponent)));
  f.store(roundToInt64(result * multiplier()));
}

// The angle in fixed-point degrees: float(x2) x rad factor, then / fm.
float angleOperand(const OperationFrame& f) {
  return static_cast<float>(f.x(2)) * kDegToRad / multiplier();
}
void forward(OperationFrame& f, double (*fn)(double)) {
  f.store(roundToInt64(library(fn, angleOperand(f)) * multiplier()));
}
void opSin(OperationFrame& f) { forward(f, [](double v) { return std::sin(v); }); }
void opCos(OperationFrame& f) { forward(f, [](double v) { return std::cos(v); }); }
void opTan(OperationFrame& f) { forward(f, [](double v) { return std::tan(v); }); }

// An integer to fixed point: x1 x m, wrapping.
void opToFixedPoint(OperationFrame& f) {
  f.store(static_cast<int64_t>(static_cast<uint64_t>(f.x(1)) *
                               static_cast<uint64_t>(static_cast<int64_t>(gFixedPointMultiplier))));
}
// Fixed point to an integer, truncated towards zero (m is always at least 1).
void opFromFixedPoint(OperationFrame& f) { f.store(f.x(1) / gFixedPointMultiplier); }

// Radians to fixed-point degrees, truncated.
void storeAngle(OperationFrame& f, float radians) {
  f.store(truncToInt64(radians * kRadToDeg * multiplier()));
}
void inverse(OperationFrame& f, double (*fn)(double)) {
  storeAngle(f, library(fn, fixedOperand(f, 2)));
}
void opAsin(OperationFrame& f) { inverse(f, [](double v) { return std::asin(v); }); }
void opAcos(OperationFrame& f) { inverse(f, [](double v) { return std::acos(v); }); }
void opAtan(OperationFrame& f) { inverse(f, [](double v) { return std::atan(v); }); }
// The angle of the point (x3, x2).
void opAtan2(OperationFrame& f) {
  const float y = fixedOperand(f, 2);
  const float x = fixedOperand(f, 3);
  storeAngle(f, static_cast<float>(std::atan2(static_cast<double>(y), static_cast<double>(x))));
}

constexpr OperationRow kFixedPointRows[] = {
    {op::set_fixed_point_multiplier, opSetMultiplier},
    {op::store_sqrt, opSqrt},
    {op::store_pow, opPow},
    {op::store_sin, opSin},
    {op::store_cos, opCos},
    {op::store_tan, opTan},
    {op::convert_to_fixed_point, opToFixedPoint},
    {op::convert_from_fixed_point, opFromFixedPoint},
    {op::store_asin, opAsin},
    {op::store_acos, opAcos},
    {op::store_atan, opAtan},
    {op::store_atan2, opAtan2},
};

}  // namespace

void installFixedPointOperations() { installOperationFamily("fixed-point math", kFixedPointRows); }
