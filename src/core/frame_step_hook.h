// A seam of the run loop for measuring tools: when a hook is set, the main
// loop times each frame step (the limiter's wait excluded) on the
// monotonic clock and hands the duration to it. The server program itself
// sets none.
#pragma once

#include <cstdint>

using FrameStepHook = void (*)(int64_t stepNanos);

// Set before the run; nullptr removes it.
void setFrameStepHook(FrameStepHook hook);
FrameStepHook frameStepHook();
