// The monotonic clock behind every timer of the program (CLOCK_MONOTONIC).
// Tests can replace it with their own source.
#pragma once

#include <cstdint>

namespace platform {

// Nanoseconds since an arbitrary fixed point; never goes backwards.
int64_t monotonicNanos();

// Wall-clock milliseconds of the system clock (used to seed shuffles).
int64_t systemMillis();
// Replaces the source of systemMillis (a tool that wants the same campaign
// from the same seed); nullptr restores the system clock.
void setSystemMillisSource(int64_t (*source)());

// Seconds since 1970-01-01 00:00 UTC by the system clock.
int64_t unixTimeSeconds();
// The local wall-clock time at the UTC instant, broken down by the local time
// zone and composed back as if it were UTC (seconds since 1970-01-01). False
// when the conversion fails.
bool localTimeAsUtcSeconds(int64_t utcSeconds, int64_t& out);

// Replaces the monotonic source; nullptr restores the real clock.
using ClockSource = int64_t (*)();
void setMonotonicSource(ClockSource source);

// Sleeps the calling thread for the given number of milliseconds.
void sleepMillis(int64_t ms);

// Sleeps the calling thread until the monotonic clock reads deadlineNanos
// (a monotonicNanos() value), in one sleep to that absolute time: never
// returns earlier, and wakes as close after it as the system allows (the
// calling thread's timer slack is cut to 1 ns on its first call). With a
// replaced source the deadline is on that source's scale, which no real
// clock follows: it returns at once.
void sleepUntilMonotonic(int64_t deadlineNanos);

}  // namespace platform
