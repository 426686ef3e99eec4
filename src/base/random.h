// The server's two sources of random numbers: the global Mersenne Twister
// that the script engine reseeds and draws from, and helpers over the
// program's own C-style rand() (platform::cRand).
#pragma once

#include <cstdint>
#include <random>

// MT19937, constructed with its default seed 5489.
extern std::mt19937 gRandomEngine;

// One of 15817 evenly spaced values in [0, 1): (rand() mod 15817) / 15817.
float randomUnitFloat();

// rand() mod n. Callers pass n >= 1; n = 0 gives 0.
int32_t randomInt(int32_t n);
