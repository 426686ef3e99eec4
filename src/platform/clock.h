// The monotonic clock behind every timer of the program (CLOCK_MONOTONIC).
// Tests can replace it with their own source.
#pragma once

#include <cstddef>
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

// A descriptor watched through sleepUntilMonotonicWatching: whether it had
// something to read (data, the end of its input, an error) at some moment of
// the sleep. A negative fd is not watched (readable stays false).
struct WatchedInput {
  int fd = -1;
  bool readable = false;
};

// sleepUntilMonotonic in one wait that also watches the descriptors, so that
// the sleeper learns without further calls which of them it need not read:
// never returns earlier than the deadline either. A descriptor found readable
// is marked and leaves the watch for the rest of the sleep (the wait would
// otherwise end at once again); one that stays unmarked had nothing to read
// when the wait ended. Descriptors past the eighth are not watched and come
// back marked. Past deadlines and a replaced clock source only look
// (a wait of no time). The wait's own timer may fire up to a thousandth of
// the time asked for late (the kernel's slack for such waits); a caller that
// aims early absorbs it.
void sleepUntilMonotonicWatching(int64_t deadlineNanos, WatchedInput* inputs, size_t count);

}  // namespace platform
