// Simple triggers and their list.
#include <charconv>

#include "base/log.h"
#include "base/stream.h"
#include "script/trigger.h"

// ---------------------------------------------------------------------------
// SimpleTrigger

void SimpleTrigger::read(Stream& stream, const EngineString& owner, int32_t index) {
  // The trigger's number is no part of the stream: it comes from the caller, and only the interval
  // and the body are read, in this order.
  stream.readFloat(interval);
  body.read(stream);
  // " Trigger [<index>]" after the owner's name, without a format pass: a
  // module file names thousands of these.
  char number[16];
  // No terminator is written, so digits.ptr is the sole mark of the end. An int32_t takes at most
  // 11 characters ("-2147483648"), so 16 are enough.
  const auto digits = std::to_chars(number, number + sizeof number, index);
  body.name.assign(owner);
  // The 10 is the length of the literal. Index 7 gives the owner's name followed by " Trigger
  // [7]".
  body.name.appendBytes(" Trigger [", 10);
  body.name.appendBytes(number, static_cast<int32_t>(digits.ptr - number));
  body.name.appendChar(']');
}

void SimpleTrigger::assign(const SimpleTrigger& other) {
  if (&other == this) return;
  interval = other.interval;
  body.assign(other.body);
  // The copy takes over the running timer, so it comes due when the original would.
  timer = other.timer;
}

void SimpleTrigger::setClock(int32_t clock) { timer = GameTimer(clock); }

void SimpleTrigger::tick(int32_t eventId) {
  if (isEventTrigger()) {
    if (triggerEventNumber(interval) == eventId) body.run(eventId, 0, 0, nullptr, nullptr);
    return;
  }
  if (eventId >= 0 && timer.elapsedSeconds() >= interval) {
    // The reset comes before the run, so a block that ticks the list again finds this timer
    // already restarted.
    timer.reset();
    body.run(eventId, 0, 0, nullptr, nullptr);
  }
}

// ---------------------------------------------------------------------------
// SimpleTriggerList

void SimpleTriggerList::tick(int32_t eventId, StopCheck stop) {
  // Only odd positive events can be cut short: 3 may stop, while 2, 0 and -1 visit the whole list.
  const bool mayStop = stop != nullptr && eventId > 0 && (eventId & 1) != 0;
  triggers_.tickEach([eventId, mayStop, stop](SimpleTrigger& trigger) {
    trigger.tick(eventId);
    return !(mayStop && stop());
  });
}

bool SimpleTriggerList::hasEventTrigger(int32_t eventId) const {
  return triggers_.any([eventId](const SimpleTrigger& t) { return triggerEventNumber(t.interval) == eventId; });
}

void SimpleTriggerList::saveState(Stream& stream) const {
  stream.writeInt32(count());
  for (int32_t i = 0; i < count(); ++i) stream.writeInt64(at(i).timer.stamp);
}

void SimpleTriggerList::loadState(Stream& stream) {
  int32_t n = 0;
  stream.readInt32(n);
  if (n > count()) {
    fatalError("Load error: Number of simple triggers in file: %d, exceeds %d", n, count());
  }
  // A file with fewer stamps leaves the remaining timers as they are.
  for (int32_t i = 0; i < n; ++i) stream.readInt64(at(i).timer.stamp);
}

void SimpleTriggerList::randomizeTimers() {
  for (int32_t i = 0; i < count(); ++i) randomizeStamp(at(i).timer, at(i).interval);
}
