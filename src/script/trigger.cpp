// Triggers and their list.
#include "script/trigger.h"

#include "base/clocks.h"
#include "base/log.h"
#include "base/math_utils.h"
#include "base/random.h"
#include "base/stream.h"
#include "base/record_count.h"

// Runs module triggers by polling: each tick of the list hands an event id to its triggers, and
// each trigger steps through waiting, delaying and rearming by comparing its timers with its
// intervals. Ids from 0 up let timed triggers check their conditions, while an event trigger
// answers only its own number. Lists are filled from a module file, after which a new game spreads
// the check timers at random and a loaded game overwrites states and stamps.
int32_t triggerEventNumber(float interval) { return roundToInt(interval); }

void randomizeStamp(GameTimer& timer, float interval) {
  // r = rand() mod 15817; the offset is interval x (r / 15817) seconds, in
  // single precision, truncated.
  float fraction = randomUnitFloat();
  // Stamps count 100000 to the second: interval 5 with fraction 0.5 gives 250000, so the timer
  // reads 2.5 seconds already run.
  int64_t offset = truncToInt64(interval * fraction * 100000.0f);
  // Subtracted as unsigned because signed overflow would be undefined.
  timer.stamp = static_cast<int64_t>(static_cast<uint64_t>(gameClockNow(timer.clock)) -
                                     static_cast<uint64_t>(offset));
}

// ---------------------------------------------------------------------------
// Trigger

void Trigger::read(Stream& stream, const EngineString& owner, int32_t index) {
  stream.readFloat(checkInterval);
  stream.readFloat(delay);
  stream.readFloat(rearmInterval);
  conditions.read(stream);
  consequences.read(stream);
  conditions.name.assign(owner);
  conditions.name.appendFormat(" Trigger [%d] Conditions", index);
  consequences.name.assign(owner);
  consequences.name.appendFormat(" Trigger [%d] Consequences", index);
}

void Trigger::assign(const Trigger& other) {
  if (&other == this) return;
  checkInterval = other.checkInterval;
  delay = other.delay;
  rearmInterval = other.rearmInterval;
  state = other.state;
  conditions.assign(other.conditions);
  consequences.assign(other.consequences);
  checkTimer = other.checkTimer;
  delayTimer = other.delayTimer;
  rearmTimer = other.rearmTimer;
}

// Replacing the timers restarts any delay or rearm wait in progress, while the state is kept.
void Trigger::setClock(int32_t clock) {
  checkTimer = GameTimer(clock);
  delayTimer = GameTimer(clock);
  rearmTimer = GameTimer(clock);
}

void Trigger::tick(int32_t eventId) {
  if (state == 2 && rearmTimer.elapsedSeconds() >= rearmInterval) {
    state = 0;
    // The check interval counts from the end of the rearm wait, not from the last check.
    checkTimer.reset();
  }
  if (state == 0) {
    if (!isEventTrigger()) {
      // A negative id never starts a timed check, though it can still end a rearm wait or, below,
      // a delay.
      if (eventId >= 0 && checkTimer.elapsedSeconds() >= checkInterval) {
        // Reset before the conditions run, so a failed check also waits a full interval.
        checkTimer.reset();
        if (conditions.run(eventId, 0, 0, nullptr, nullptr)) {
          state = 1;
          delayTimer.reset();
        }
      }
    } else if (triggerEventNumber(checkInterval) == eventId) {
      if (conditions.run(eventId, 0, 0, nullptr, nullptr)) {
        // An event trigger goes straight from 0 to 2, so its delay is not used. State and timer
        // are set before the consequences, which may run scripts that look at this list.
        state = 2;
        rearmTimer.reset();
        consequences.run(eventId, 0, 0, nullptr, nullptr);
      }
    }
  }
  // Tested after the check above, so a trigger with delay 0 fires in the same tick its conditions
  // pass.
  if (state == 1 && delayTimer.elapsedSeconds() >= delay) {
    state = 2;
    rearmTimer.reset();
    consequences.run(eventId, 0, 0, nullptr, nullptr);
  }
}

// ---------------------------------------------------------------------------
// TriggerListBase

template <class T>
TriggerListBase<T>::~TriggerListBase() = default;

template <class T>
void TriggerListBase<T>::clear() {
  triggers_.clear();
}

template <class T>
void TriggerListBase<T>::read(Stream& stream, const EngineString& owner) {
  triggers_.clear();
  int32_t n = readRecordCount(stream, T::kMinFileTokens, sizeof(T));
  triggers_.reserve(n);
  for (int32_t i = 0; i < n; ++i) {
    auto trigger = std::make_unique<T>();
    trigger->setClock(clock_);
    trigger->read(stream, owner, i);
    triggers_.append(std::move(trigger));
  }
}

template <class T>
int32_t TriggerListBase<T>::add(const T& trigger) {
  // The copy keeps the source's timers and their clock; it is not bound to the list's clock until
  // setClock is called.
  auto copy = std::make_unique<T>();
  copy->assign(trigger);
  return triggers_.append(std::move(copy));
}

template <class T>
bool TriggerListBase<T>::remove(int32_t index) {
  return triggers_.remove(index);
}

template <class T>
void TriggerListBase<T>::setClock(int32_t clock) {
  clock_ = clock;
  for (int32_t i = 0; i < count(); ++i) at(i).setClock(clock);
}

// The member templates are defined only in this source file, so another trigger type needs its own
// instantiation here to link.
template class TriggerListBase<Trigger>;
template class TriggerListBase<SimpleTrigger>;

// ---------------------------------------------------------------------------
// TriggerList

void TriggerList::tick(int32_t eventId) {
  triggers_.tickEach([eventId](Trigger& trigger) {
    trigger.tick(eventId);
    return true;
  });
}

bool TriggerList::hasEventTrigger(int32_t eventId) const {
  return triggers_.any(
      [eventId](const Trigger& t) { return triggerEventNumber(t.checkInterval) == eventId; });
}

void TriggerList::saveState(Stream& stream) const {
  stream.writeInt32(count());
  for (int32_t i = 0; i < count(); ++i) {
    const Trigger& trigger = at(i);
    stream.writeInt32(trigger.state);
    stream.writeInt64(trigger.checkTimer.stamp);
    stream.writeInt64(trigger.delayTimer.stamp);
    stream.writeInt64(trigger.rearmTimer.stamp);
  }
}

void TriggerList::loadState(Stream& stream) {
  int32_t n = 0;
  stream.readInt32(n);
  // Checked before the loop so that at() is not asked for an index past the end.
  if (n > count()) fatalError("Load error: Number of triggers in file: %d, exceeds %d", n, count());
  for (int32_t i = 0; i < n; ++i) {
    Trigger& trigger = at(i);
    stream.readInt32(trigger.state);
    stream.readInt64(trigger.checkTimer.stamp);
    stream.readInt64(trigger.delayTimer.stamp);
    stream.readInt64(trigger.rearmTimer.stamp);
  }
}

// Call after setClock, which would stamp the timers afresh and undo the spread.
void TriggerList::randomizeTimers() {
  for (int32_t i = 0; i < count(); ++i) randomizeStamp(at(i).checkTimer, at(i).checkInterval);
}
