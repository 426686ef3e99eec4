// The frame limiter's one wait: a sleep to an absolute deadline that also
// watches descriptors and tells which of them had something to read.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <string>
#include <thread>

#include "platform/clock.h"

namespace {

struct WatchedPipe {
  int ends[2] = {-1, -1};
  WatchedPipe() { EXPECT_EQ(::pipe(ends), 0); }
  ~WatchedPipe() {
    for (int fd : ends) {
      if (fd >= 0) ::close(fd);
    }
  }
  void put(const char* bytes) const {
    ASSERT_EQ(::write(ends[1], bytes, std::char_traits<char>::length(bytes)),
              static_cast<ssize_t>(std::char_traits<char>::length(bytes)));
  }
  void closeWriter() {
    ::close(ends[1]);
    ends[1] = -1;
  }
};

// What happens to the pipe before or during the sleep, and what the sleep
// must report for it.
enum class Event { kNothing, kDataBefore, kDataDuring, kEndBefore, kEndDuring, kNotWatched };

// Whether the thread waits in a system call now (the call's number is the
// first field of /proc/self/task/<tid>/syscall while it is blocked in one;
// "running" while it runs).
bool waitsInTheKernel(pid_t thread) {
  std::ifstream in("/proc/self/task/" + std::to_string(thread) + "/syscall");
  long number = -1;
  return static_cast<bool>(in >> number) && number >= 0;
}

TEST(WatchedSleep, ReportsWhatBecameReadableAndNeverReturnsBeforeTheDeadline) {
  struct Case {
    const char* name;
    Event event;
    bool readable;
  };
  const Case cases[] = {
      {"nothing comes", Event::kNothing, false},
      {"data waiting before the sleep", Event::kDataBefore, true},
      {"data written while it sleeps", Event::kDataDuring, true},
      {"the input ended before", Event::kEndBefore, true},
      {"the input ends while it sleeps", Event::kEndDuring, true},
      {"a negative descriptor is not watched", Event::kNotWatched, false},
  };
  const pid_t sleeper = ::gettid();
  for (const Case& c : cases) {
    // A change while it sleeps is made by a thread that waits until the
    // sleeper is blocked in its wait (whichever call it waits in), whenever
    // the scheduler runs either;
    // it notes when the change was made. A change made before the deadline
    // must be reported; one that a busy machine delayed past it proves
    // nothing, and the case runs again with a sleep twice as long.
    const bool during = c.event == Event::kDataDuring || c.event == Event::kEndDuring;
    bool decided = false;
    for (int64_t sleepNanos = 30'000'000; !decided; sleepNanos *= 2) {
      ASSERT_LE(sleepNanos, 16'000'000'000) << c.name << ": the change never came before the deadline";
      WatchedPipe quiet;
      WatchedPipe watched;
      if (c.event == Event::kDataBefore) watched.put("x");
      if (c.event == Event::kEndBefore) watched.closeWriter();
      platform::WatchedInput inputs[2];
      inputs[0].fd = quiet.ends[0];
      inputs[1].fd = c.event == Event::kNotWatched ? -1 : watched.ends[0];
      const int64_t deadline = platform::monotonicNanos() + sleepNanos;
      std::atomic<int64_t> changedAt{0};
      std::thread writer;
      if (during) {
        writer = std::thread([&] {
          while (!waitsInTheKernel(sleeper) && platform::monotonicNanos() < deadline) std::this_thread::yield();
          if (c.event == Event::kDataDuring) {
            watched.put("x");
          } else {
            watched.closeWriter();
          }
          changedAt.store(platform::monotonicNanos());
        });
      }
      platform::sleepUntilMonotonicWatching(deadline, inputs, 2);
      const int64_t woke = platform::monotonicNanos();
      if (writer.joinable()) writer.join();
      // Something readable does not end the sleep: the frame must not begin
      // early.
      EXPECT_GE(woke, deadline) << c.name;
      EXPECT_FALSE(inputs[0].readable) << c.name << ": the quiet pipe";
      if (during && changedAt.load() >= deadline) continue;
      EXPECT_EQ(inputs[1].readable, c.readable) << c.name;
      decided = true;
    }
  }
}

TEST(WatchedSleep, PastDeadlinesAndAReplacedClockOnlyLook) {
  WatchedPipe full;
  WatchedPipe empty;
  full.put("x");
  const auto look = [&](int64_t deadline) {
    platform::WatchedInput inputs[2];
    inputs[0].fd = full.ends[0];
    inputs[1].fd = empty.ends[0];
    const int64_t before = platform::monotonicNanos();
    platform::sleepUntilMonotonicWatching(deadline, inputs, 2);
    EXPECT_LT(platform::monotonicNanos() - before, 1'000'000'000) << "no real sleep";
    EXPECT_TRUE(inputs[0].readable);
    EXPECT_FALSE(inputs[1].readable);
  };
  look(platform::monotonicNanos() - 1'000'000);
  look(0);
  // A replaced source's deadlines follow no real clock: a look only.
  static std::atomic<int64_t> fake{5'000'000'000};
  platform::setMonotonicSource([] { return fake.load(); });
  look(fake.load() + 60'000'000'000);
  platform::setMonotonicSource(nullptr);
}

TEST(WatchedSleep, DescriptorsPastTheEighthComeBackMarked) {
  WatchedPipe pipes[10];
  platform::WatchedInput inputs[10];
  for (size_t i = 0; i < 10; ++i) inputs[i].fd = pipes[i].ends[0];
  const int64_t deadline = platform::monotonicNanos() + 2'000'000;
  platform::sleepUntilMonotonicWatching(deadline, inputs, 10);
  EXPECT_GE(platform::monotonicNanos(), deadline);
  for (size_t i = 0; i < 10; ++i) EXPECT_EQ(inputs[i].readable, i >= 8) << i;
}

}  // namespace
