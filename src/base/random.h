// The server's two sources of random numbers: the global Mersenne Twister
// that the script engine reseeds and draws from, and helpers over the
// program's own C-style rand() (platform::cRand).
#pragma once

#include <cstdint>
#include <random>

#include "platform/process.h"

// MT19937, constructed with its default seed 5489.
extern std::mt19937 gRandomEngine;

// One of 15817 evenly spaced values in [0, 1): (rand() mod 15817) / 15817.
float randomUnitFloat();
// The largest value randomUnitFloat gives.
inline constexpr float kLargestUnitFloat = 15816.0f / 15817.0f;

// A run of draws of the process's rand() made by one thread in a tight loop
// (tens of thousands of tries): the state is read once when the run starts
// and written back once when it ends, instead of one atomic update per
// draw. The draws are those that randomUnitFloat would give one by one; a
// draw another thread makes meanwhile is overwritten by the write-back.
class RandomRun {
 public:
  RandomRun() : state_(platform::cRandState()) {}
  ~RandomRun() { platform::cSrand(state_); }
  RandomRun(const RandomRun&) = delete;
  RandomRun& operator=(const RandomRun&) = delete;
  // Around a call between the run's draws that may draw itself: hands the
  // state to the process generator, and takes it back after.
  void handBack() const { platform::cSrand(state_); }
  void takeBack() { state_ = platform::cRandState(); }
  // As randomUnitFloat.
  float unitFloat() { return static_cast<float>(platform::cRandStep(state_) % 15817) / 15817.0f; }
  // The next four unitFloat draws, in order. Each state is reached from the
  // first one by its own multiplier and increment (the generator's step
  // applied k times), so the four do not wait on one another.
  // The four go side by side in one vector: a draw below 32768 takes 15817
  // off at most twice for its remainder, and the division is the same
  // correctly rounded one.
  void fourUnitFloats(float (&out)[4]) {
    using Words = uint32_t __attribute__((vector_size(16)));
    using Ints = int32_t __attribute__((vector_size(16)));
    using Floats = float __attribute__((vector_size(16)));
    const uint32_t s = state_;
    const Words states = Words{s, s, s, s} * Words{kStepMul[0], kStepMul[1], kStepMul[2], kStepMul[3]} +
                         Words{kStepAdd[0], kStepAdd[1], kStepAdd[2], kStepAdd[3]};
    Ints draw = reinterpret_cast<Ints>((states >> 16) & 0x7FFF);
    draw -= (draw >= 15817) & 15817;
    draw -= (draw >= 15817) & 15817;
    const Floats unit = __builtin_convertvector(draw, Floats) / 15817.0f;
    __builtin_memcpy(out, &unit, sizeof out);
    state_ = states[3];
  }

 private:
  // The generator's step (state * a + c) applied 1 to 4 times: state * a^k
  // plus c * (a^(k-1) + ... + a + 1), modulo 2^32.
  static constexpr uint32_t kA = platform::kCRandMul;
  static constexpr uint32_t kC = platform::kCRandAdd;
  static constexpr uint32_t kStepMul[4] = {kA, kA * kA, kA * kA * kA, kA * kA * kA * kA};
  static constexpr uint32_t kStepAdd[4] = {kC, kC * kA + kC, (kC * kA + kC) * kA + kC,
                                           ((kC * kA + kC) * kA + kC) * kA + kC};
  uint32_t state_;
};

// rand() mod n. Callers pass n >= 1; n = 0 gives 0.
int32_t randomInt(int32_t n);
