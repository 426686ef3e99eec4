// The server program with its frame steps timed:
//   frame_timed_server [the server's own arguments]
// The same libraries and start-up as tolvark-server; run it from a server
// folder the same way (it changes to its own folder, so place it beside
// tolvark-server). Each frame step's own work (not the limiter's wait) goes
// into a fixed histogram of 10 us buckets up to 1 s; every 10 s the log gets
// "Frame step: p50 %.3f ms, p99 %.3f ms, max %.3f ms over %d frames (budget
// %.3f ms), mean %.1f us" for that window. The mean is exact: an idle
// frame's step is far below one bucket.
#include <algorithm>
#include <array>
#include <cstdint>

#include "base/log.h"
#include "core/entry_point.h"
#include "core/frame_step_hook.h"
#include "platform/clock.h"
#include "settings/config.h"

namespace {

constexpr int64_t kBucketNanos = 10000;
constexpr size_t kBuckets = 100000;
constexpr int64_t kWindowNanos = 10000000000;

struct Window {
  std::array<uint32_t, kBuckets + 1> counts{};
  int64_t start = 0;
  int64_t maxNanos = 0;
  int64_t totalNanos = 0;
  int32_t frames = 0;
};

Window gWindow;

// The upper edge (ms) of the bucket that holds the q-th fraction of frames.
double percentileMs(double q) {
  const auto target = static_cast<uint32_t>(q * gWindow.frames + 0.999999);
  uint32_t seen = 0;
  for (size_t i = 0; i <= kBuckets; ++i) {
    seen += gWindow.counts[i];
    if (seen >= target && seen > 0) return static_cast<double>((i + 1) * kBucketNanos) / 1e6;
  }
  return static_cast<double>(gWindow.maxNanos) / 1e6;
}

void recordStep(int64_t nanos) {
  const int64_t now = platform::monotonicNanos();
  if (gWindow.start == 0) gWindow.start = now;
  const size_t bucket = static_cast<size_t>(std::min<int64_t>(nanos / kBucketNanos, kBuckets));
  ++gWindow.counts[bucket];
  ++gWindow.frames;
  gWindow.totalNanos += nanos;
  if (nanos > gWindow.maxNanos) gWindow.maxNanos = nanos;
  if (now - gWindow.start < kWindowNanos) return;
  const double budget = iMaxFrameRate >= 1 ? 1000.0 / iMaxFrameRate : 0.0;
  logInfo("Frame step: p50 %.3f ms, p99 %.3f ms, max %.3f ms over %d frames (budget %.3f ms), mean %.1f us",
          percentileMs(0.5), percentileMs(0.99), static_cast<double>(gWindow.maxNanos) / 1e6,
          gWindow.frames, budget, static_cast<double>(gWindow.totalNanos) / 1e3 / gWindow.frames);
  gWindow.counts.fill(0);
  gWindow.maxNanos = 0;
  gWindow.totalNanos = 0;
  gWindow.frames = 0;
  gWindow.start = now;
}

}  // namespace

int main(int argc, char** argv) {
  setFrameStepHook(&recordStep);
  return serverMain(argc, argv);
}
