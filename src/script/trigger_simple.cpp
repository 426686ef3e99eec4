// Simple triggers and their list.
#include "base/log.h"
#include "base/stream.h"
#include "campaign/pending_requests.h"
#include "script/trigger.h"

namespace {

// The kind of pending request that makes the campaign's simple-trigger tick
// stop early.
constexpr int32_t kStopTickRequestKind = 18;

}  // namespace

// ---------------------------------------------------------------------------
// SimpleTrigger

void SimpleTrigger::read(Stream& stream, const EngineString& owner, int32_t index) {
  stream.readFloat(interval);
  body.read(stream);
  body.name.assign(owner);
  body.name.appendFormat(" Trigger [%d]", index);
}

void SimpleTrigger::assign(const SimpleTrigger& other) {
  if (&other == this) return;
  interval = other.interval;
  body.assign(other.body);
  timer = other.timer;
}

void SimpleTrigger::setClock(int32_t clock) { timer = GameTimer(clock); }

void SimpleTrigger::tick(int32_t eventId) {
  if (isEventTrigger()) {
    if (triggerEventNumber(interval) == eventId) body.run(eventId, 0, 0, nullptr, nullptr);
    return;
  }
  if (eventId >= 0 && timer.elapsedSeconds() >= interval) {
    timer.reset();
    body.run(eventId, 0, 0, nullptr, nullptr);
  }
}

// ---------------------------------------------------------------------------
// SimpleTriggerList

void SimpleTriggerList::tick(int32_t eventId) {
  const bool mayStop = eventId > 0 && (eventId & 1) != 0;
  triggers_.tickEach([eventId, mayStop](SimpleTrigger& trigger) {
    trigger.tick(eventId);
    return !(mayStop && gameLastPendingRequestHasKind(kStopTickRequestKind));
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
  for (int32_t i = 0; i < n; ++i) stream.readInt64(at(i).timer.stamp);
}

void SimpleTriggerList::randomizeTimers() {
  for (int32_t i = 0; i < count(); ++i) randomizeStamp(at(i).timer, at(i).interval);
}
