#include "base/math_utils.h"

#include <cmath>
#include <limits>

float minFloat(float a, float b) { return b >= a ? a : b; }

int32_t minInt(int32_t a, int32_t b) { return a <= b ? a : b; }

int32_t maxInt(int32_t a, int32_t b) { return a >= b ? a : b; }

float clampFloat(float x, float lo, float hi) {
  if (lo > x) return lo;
  if (x > hi) return hi;
  return x;
}

bool isInRange(int32_t x, int32_t lo, int32_t hi) { return lo <= x && x < hi; }

bool lessOrEqual(int32_t a, int32_t b) { return a <= b; }

namespace {
// Converts when the truncated value fits the target type, else gives the
// most negative value of that type (what the hardware conversion returns).
template <typename Int, typename Float>
Int truncChecked(Float x) {
  // Both bounds are exact powers of two in every floating type.
  constexpr Float kLow = static_cast<Float>(std::numeric_limits<Int>::min());
  constexpr Float kHigh = -kLow;
  // NaN fails both comparisons. Where kLow - 1 rounds to kLow, kLow itself
  // lands here too, which gives the same value.
  if (!(x > kLow - 1) || !(x < kHigh)) return std::numeric_limits<Int>::min();
  return static_cast<Int>(x);
}
}  // namespace

int32_t truncToInt32(float x) { return truncChecked<int32_t>(x); }
int32_t truncToInt32(double x) { return truncChecked<int32_t>(x); }
int64_t truncToInt64(float x) { return truncChecked<int64_t>(x); }
int64_t truncToInt64(double x) { return truncChecked<int64_t>(x); }

int32_t roundToInt(float x) {
  float f = std::floor(x);
  int32_t r = truncToInt32(f);
  // An integer-valued f outside the int range gives the indefinite value;
  // adding one to it cannot overflow.
  return x - f > 0.5f ? r + 1 : r;
}

int64_t roundToInt64(float x) {
  float f = std::floor(x);
  int64_t r = truncToInt64(f);
  return x - f > 0.5f ? r + 1 : r;
}

float sqrtFloat(float x) { return std::sqrt(x); }

float tanFloat(float x) { return static_cast<float>(std::tan(static_cast<double>(x))); }

float atanFloat(float x) { return static_cast<float>(std::atan(static_cast<double>(x))); }

float squareFloat(float x) { return x * x; }

float degToRad(float x) { return x * 0.0174532924f; }

float radToDeg(float x) { return x * 57.29578f; }

float absFloat(float x) { return std::fabs(x); }

uint32_t lerpColor(uint32_t a, uint32_t b, float t) {
  float keep = 1.0f - t;
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    float ca = static_cast<float>((a >> shift) & 0xFFu);
    float cb = static_cast<float>((b >> shift) & 0xFFu);
    float v = ca * keep + cb * t;
    uint32_t channel = static_cast<uint32_t>(truncToInt32(v)) & 0xFFu;
    out |= channel << shift;
  }
  return out;
}
