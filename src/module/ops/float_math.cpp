// Float registers and float math: loads from integers (fixed point), texts
// and position origins, the store back to fixed point, comparisons with the
// single-precision epsilon, arithmetic, the C library's elementary functions
// and free-form expressions over the registers.
//
// Every operand that names a float or position register passes
// checkRegisterId first; a refused one ends the operation with nothing
// changed. The arithmetic, min, max, clamp and comparisons are single
// precision; the functions widen to double, call the library and narrow the
// result back. Domain errors give the IEEE results without a message.
//
// This family lives with the module's records because two rows read text
// operands (module strings, quick strings); the rest touches script state
// only.
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/math_utils.h"
#include "module/ops/families.h"
#include "module/ops/text_operand.h"
#include "platform/c_numbers.h"
#include "script/dispatch.h"
#include "script/extension_context.h"
#include "script/opcodes.h"
#include "script/registers.h"
#include "script/script_error.h"
#include "script/text_registers.h"
#include "script/validators.h"

namespace {

// 2 to the power -23: the single-precision machine epsilon.
constexpr float kEpsilon = 1.1920929e-07f;

float* fp(const OperationFrame& f, int32_t k) {
  const int32_t id = f.i(k);
  return checkRegisterId(id) ? &gExtensionContext.floatRegisters[id] : nullptr;
}
float multiplier() { return static_cast<float>(gFixedPointMultiplier); }
bool near(float a, float b) { return std::fabs(a - b) <= kEpsilon; }

void opLoadFixed(OperationFrame& f) {
  if (float* a = fp(f, 1)) *a = static_cast<float>(f.x(2)) / multiplier();
}

void opLoadText(OperationFrame& f) {
  float* a = fp(f, 1);
  if (a == nullptr) return;
  EngineString text;
  if (!readTextOperand(f, 2, text)) return;
  *a = static_cast<float>(platform::parseDoubleC(text.c_str()));
}

template <int Axis>
void opLoadPosition(OperationFrame& f) {
  float* a = fp(f, 1);
  if (a == nullptr) return;
  const int32_t p = f.i(2);
  if (!checkRegisterId(p)) return;
  const PaddedVector3& o = gPositionRegisters[p].o;
  *a = Axis == 0 ? o.x : (Axis == 1 ? o.y : o.z);
}

void opStoreFixed(OperationFrame& f) {
  if (const float* b = fp(f, 2)) f.store(roundToInt64(*b * multiplier()));
}

void opAssign(OperationFrame& f) {
  float* a = fp(f, 1);
  if (a == nullptr) return;
  if (const float* b = fp(f, 2)) *a = *b;
}

// A condition on registers a and b.
template <bool (*Test)(float, float)>
void opCompare(OperationFrame& f) {
  const float* a = fp(f, 1);
  if (a == nullptr) return;
  const float* b = fp(f, 2);
  if (b == nullptr) return;
  f.condition = Test(*a, *b);
}
bool eq(float a, float b) { return near(a, b); }
bool gt(float a, float b) { return a > b; }
bool lt(float a, float b) { return a < b; }
bool ge(float a, float b) { return a > b || near(a, b); }
bool le(float a, float b) { return a < b || near(a, b); }

// a = op(b, c). The operation may refuse (returning false) after reporting.
template <bool (*Combine)(float, float, float&)>
void opBinary(OperationFrame& f) {
  float* a = fp(f, 1);
  if (a == nullptr) return;
  const float* b = fp(f, 2);
  if (b == nullptr) return;
  const float* c = fp(f, 3);
  if (c == nullptr) return;
  float result = 0.0f;
  if (Combine(*b, *c, result)) *a = result;
}
bool add(float b, float c, float& r) { r = b + c; return true; }
bool sub(float b, float c, float& r) { r = b - c; return true; }
bool mul(float b, float c, float& r) { r = b * c; return true; }
bool div(float b, float c, float& r) {
  if (c == 0.0f) {
    reportScriptError("Division by zero");
    return false;
  }
  r = b / c;
  return true;
}
bool minimum(float b, float c, float& r) { r = c > b ? b : c; return true; }
bool maximum(float b, float c, float& r) { r = b > c ? b : c; return true; }
bool power(float b, float c, float& r) {
  r = static_cast<float>(std::pow(static_cast<double>(b), static_cast<double>(c)));
  return true;
}
bool remainder(float b, float c, float& r) {
  if (c == 0.0f) {
    reportScriptError("Modulo by zero");
    return false;
  }
  r = static_cast<float>(std::fmod(static_cast<double>(b), static_cast<double>(c)));
  return true;
}
bool arcTangent2(float b, float c, float& r) {
  r = static_cast<float>(std::atan2(static_cast<double>(b), static_cast<double>(c)));
  return true;
}

// The bounds are put in order first.
void opClamp(OperationFrame& f) {
  float* a = fp(f, 1);
  if (a == nullptr) return;
  const float* b = fp(f, 2);
  if (b == nullptr) return;
  const float* c = fp(f, 3);
  if (c == nullptr) return;
  const float* d = fp(f, 4);
  if (d == nullptr) return;
  float low = *c;
  float high = *d;
  if (low > high) std::swap(low, high);
  if (low > *b) {
    *a = low;
  } else if (*b > high) {
    *a = high;
  } else {
    *a = *b;
  }
}

// a = fn(b) in double precision.
template <double (*Fn)(double)>
void opFunction(OperationFrame& f) {
  float* a = fp(f, 1);
  if (a == nullptr) return;
  const float* b = fp(f, 2);
  if (b == nullptr) return;
  *a = static_cast<float>(Fn(static_cast<double>(*b)));
}
double sqrtD(double v) { return std::sqrt(v); }
double absD(double v) { return std::fabs(v); }
double ceilD(double v) { return std::ceil(v); }
double floorD(double v) { return std::floor(v); }
double expD(double v) { return std::exp(v); }
double lnD(double v) { return std::log(v); }
double sinD(double v) { return std::sin(v); }
double cosD(double v) { return std::cos(v); }
double tanD(double v) { return std::tan(v); }
double sinhD(double v) { return std::sinh(v); }
double coshD(double v) { return std::cosh(v); }
double tanhD(double v) { return std::tanh(v); }
double asinD(double v) { return std::asin(v); }
double acosD(double v) { return std::acos(v); }
double atanD(double v) { return std::atan(v); }

// The logarithm to an integer base: o3 when given, else 10.
void opLog(OperationFrame& f) {
  float* a = fp(f, 1);
  if (a == nullptr) return;
  const float* b = fp(f, 2);
  if (b == nullptr) return;
  const int32_t base = f.operandCount > 2 ? f.i(3) : 10;
  if (base <= 0 || base == 1) {
    reportScriptError("invalid logarithm base %d", base);
    return;
  }
  const float top = static_cast<float>(std::log10(static_cast<double>(*b)));
  const float bottom = static_cast<float>(std::log10(static_cast<double>(base)));
  *a = top / bottom;
}

// Only the expression's assignments to the registers take effect.
void opEvaluate(OperationFrame& f) {
  static EngineString expanded;
  std::string_view text;
  if (!viewTextOperand(f, 1, expanded, text)) return;
  const std::optional<std::string> error = gExtensionContext.evaluateExpression(text);
  if (error) reportScriptError("%s", error->c_str());
}

constexpr OperationRow kFloatMathRows[] = {
    {op::fp_load_fixed, opLoadFixed},
    {op::fp_load_text, opLoadText},
    {op::fp_load_position_x, opLoadPosition<0>},
    {op::fp_load_position_y, opLoadPosition<1>},
    {op::fp_load_position_z, opLoadPosition<2>},
    {op::fp_store_fixed, opStoreFixed},
    {op::fp_assign, opAssign},
    {op::fp_eq, opCompare<eq>},
    {op::fp_gt, opCompare<gt>},
    {op::fp_lt, opCompare<lt>},
    {op::fp_ge, opCompare<ge>},
    {op::fp_le, opCompare<le>},
    {op::fp_sub, opBinary<sub>},
    {op::fp_mul, opBinary<mul>},
    {op::fp_div, opBinary<div>},
    {op::fp_min, opBinary<minimum>},
    {op::fp_max, opBinary<maximum>},
    {op::fp_clamp, opClamp},
    {op::fp_sqrt, opFunction<sqrtD>},
    {op::fp_abs, opFunction<absD>},
    {op::fp_ceil, opFunction<ceilD>},
    {op::fp_floor, opFunction<floorD>},
    {op::fp_exp, opFunction<expD>},
    {op::fp_pow, opBinary<power>},
    {op::fp_ln, opFunction<lnD>},
    {op::fp_log, opLog},
    {op::fp_mod, opBinary<remainder>},
    {op::fp_sin, opFunction<sinD>},
    {op::fp_cos, opFunction<cosD>},
    {op::fp_tan, opFunction<tanD>},
    {op::fp_sinh, opFunction<sinhD>},
    {op::fp_cosh, opFunction<coshD>},
    {op::fp_tanh, opFunction<tanhD>},
    {op::fp_asin, opFunction<asinD>},
    {op::fp_acos, opFunction<acosD>},
    {op::fp_atan, opFunction<atanD>},
    {op::fp_atan2, opBinary<arcTangent2>},
    {op::fp_evaluate, opEvaluate},
    {op::fp_add, opBinary<add>},
};

}  // namespace

void installFloatMathOperations() { installOperationFamily("float registers", kFloatMathRows); }
