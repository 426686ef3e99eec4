/*
 * Turns each platform::cRand draw into a bounded value by remainder; randomInt(0) draws nothing.
 */
#include "base/random.h"

#include "platform/process.h"

std::mt19937 gRandomEngine;

float randomUnitFloat() {
  return static_cast<float>(platform::cRand() % 15817) / 15817.0f;
}

int32_t randomInt(int32_t n) {
  if (n == 0) return 0;
  return platform::cRand() % n;
}
