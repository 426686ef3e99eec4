// Process-wide services: locale, thread names, the C library style random
// generator.
#pragma once

#include <cstdint>

namespace platform {

// Numbers are parsed and printed in the "C" locale; wide character classes
// use C.UTF-8. Called once at start (and by tests).
void initProcessLocale();

// Names the calling thread (at most 15 bytes are kept by the system).
void setCurrentThreadName(const char* name);

// The program's own rand()/srand(): s = s * 214013 + 2531011, result
// (s >> 16) & 0x7FFF, one state for the whole process (seed 1 at start).
int cRand();
void cSrand(uint32_t seed);
constexpr int kCRandMax = 0x7FFF;

}  // namespace platform
