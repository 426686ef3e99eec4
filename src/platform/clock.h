// The monotonic clock behind every timer of the program (CLOCK_MONOTONIC).
// Tests can replace it with their own source.
#pragma once

#include <cstdint>

namespace platform {

// Nanoseconds since an arbitrary fixed point; never goes backwards.
int64_t monotonicNanos();

// Wall-clock milliseconds of the system clock (used to seed shuffles).
int64_t systemMillis();

// Replaces the monotonic source; nullptr restores the real clock.
using ClockSource = int64_t (*)();
void setMonotonicSource(ClockSource source);

// Sleeps the calling thread for the given number of milliseconds.
void sleepMillis(int64_t ms);

}  // namespace platform
