// Small numeric helpers shared by the script engine's math operations, the
// campaign and mission code and the console: comparisons, clamps, rounding,
// single-precision math wrappers and colour blending. No state, no errors.
#pragma once

#include <cstdint>

// Comparisons.
float minFloat(float a, float b);  // a when b >= a, else b (NaN gives b)
int32_t minInt(int32_t a, int32_t b);
int32_t maxInt(int32_t a, int32_t b);
float clampFloat(float x, float lo, float hi);  // lo checked first, a NaN x is kept
bool isInRange(int32_t x, int32_t lo, int32_t hi);  // lo <= x < hi
bool lessOrEqual(int32_t a, int32_t b);

// Rounding to the nearest integer; an exact half goes down (-2.5 -> -3).
int32_t roundToInt(float x);
int64_t roundToInt64(float x);

// Float to integer conversion by truncation toward zero, as the processor's
// truncating conversion does it: NaN and values outside the target range
// give the "integer indefinite" value (the most negative integer) instead of
// undefined behaviour.
int32_t truncToInt32(float x);
int32_t truncToInt32(double x);
int64_t truncToInt64(float x);
int64_t truncToInt64(double x);

// Single-precision math.
float sqrtFloat(float x);
float tanFloat(float x);   // computed in double, rounded to float
float atanFloat(float x);  // computed in double, rounded to float
float squareFloat(float x);
float degToRad(float x);
float radToDeg(float x);
float absFloat(float x);

// Blends two ARGB colours channel by channel: ca * (1 - t) + cb * t,
// truncated, low 8 bits kept (values outside 0..255 wrap, they don't saturate).
uint32_t lerpColor(uint32_t a, uint32_t b, float t);
