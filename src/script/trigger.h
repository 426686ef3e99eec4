// Triggers and simple triggers: module logic that runs by itself.
//
// A Trigger has conditions and consequences and three states (0 waiting,
// 1 conditions passed and delaying, 2 fired and rearming) timed by a check
// interval, a delay and a rearm interval in seconds of its game clock. A
// SimpleTrigger has one block and an interval. Either is timed, or an event
// trigger when its interval is a negative event number (a Trigger's check
// interval not above -0.1, a SimpleTrigger's interval not above -1.0); an
// event trigger runs when its list is ticked with its event number.
//
// A list may change while it is being ticked (a script the tick runs, or the
// Lua host called from one, adds or removes triggers): see
// script/trigger_storage.h.
#pragma once

#include <cstdint>
#include "base/engine_string.h"
#include "base/game_timer.h"
#include "script/statement_block.h"
#include "script/trigger_storage.h"

class Stream;

// The event number of an interval: its floor, plus 1 when the fraction is
// above 0.5 (-57.0 gives -57, -56.4 gives -56, -56.5 gives -57).
int32_t triggerEventNumber(float interval);

// Stamps the timer so that it has run between 0 and interval seconds of its
// clock, drawn from the program's rand(): a new game spreads the first checks
// of its triggers this way.
void randomizeStamp(GameTimer& timer, float interval);

struct Trigger {
  static constexpr float kEventThreshold = -0.1f;
  // The fewest tokens a trigger takes in a module text file: three intervals
  // and two block counts.
  static constexpr int32_t kMinFileTokens = 5;

  float checkInterval = 0.0f;
  float delay = 0.0f;
  float rearmInterval = 0.0f;
  int32_t state = 0;
  StatementBlock conditions;
  StatementBlock consequences;
  GameTimer checkTimer{kServerClock};
  GameTimer delayTimer{kServerClock};
  GameTimer rearmTimer{kServerClock};

  // The three intervals, the two blocks; the blocks are then named
  // "<owner> Trigger [<index>] Conditions" and "... Consequences".
  void read(Stream& stream, const EngineString& owner, int32_t index);
  // Intervals, state, both blocks and the three timers.
  void assign(const Trigger& other);
  // Binds the three timers to the clock, stamped with its time.
  void setClock(int32_t clock);
  bool isEventTrigger() const { return checkInterval <= kEventThreshold; }
  void tick(int32_t eventId);
};

// What a list of triggers (T is Trigger or SimpleTrigger) shares: the
// triggers it owns, its clock, reading, adding, removing and access by index.
// The members are defined in trigger.cpp for both kinds.
template <class T>
class TriggerListBase {
 public:
  TriggerListBase(const TriggerListBase&) = delete;
  TriggerListBase& operator=(const TriggerListBase&) = delete;

  // Replaces the triggers with those of a module text file: a count, then
  // the triggers, each put on the list's clock before it is read. A count
  // that is negative or larger than the file can hold is fatal.
  void read(Stream& stream, const EngineString& owner);
  // Appends a copy; returns its index (the old count).
  int32_t add(const T& trigger);
  // Removes the trigger at the index, order kept; a negative index counts
  // from the end (-1 is the last). False, with nothing changed, when the
  // index is outside the list.
  bool remove(int32_t index);
  void clear();
  // Binds every trigger (and triggers read later) to the clock.
  void setClock(int32_t clock);

  int32_t count() const { return triggers_.count(); }
  int32_t clock() const { return clock_; }
  T& at(int32_t index) { return triggers_.at(index); }
  const T& at(int32_t index) const { return triggers_.at(index); }

 protected:
  TriggerListBase() = default;
  ~TriggerListBase();

  TriggerStorage<T> triggers_;
  int32_t clock_ = 0;
};

class TriggerList : public TriggerListBase<Trigger> {
 public:
  void tick(int32_t eventId);
  // True when some trigger's check interval, rounded to an event number,
  // equals the id (the sign of the interval is not checked).
  bool hasEventTrigger(int32_t eventId) const;

  // Savegame record: count (i32), then per trigger its state (i32) and the
  // check, delay and rearm stamps (i64 each).
  void saveState(Stream& stream) const;
  // The first count triggers get the stored values, the rest keep theirs; a
  // count above the list's own is the fatal "Load error: Number of triggers
  // in file: %d, exceeds %d".
  void loadState(Stream& stream);
  // Spreads the first checks of a new game over one check interval.
  void randomizeTimers();
};

struct SimpleTrigger {
  static constexpr float kEventThreshold = -1.0f;
  // The fewest tokens a simple trigger takes in a module text file: its
  // interval and the block count.
  static constexpr int32_t kMinFileTokens = 2;

  float interval = 0.0f;
  StatementBlock body;
  GameTimer timer{kServerClock};

  // The interval and the body, named "<owner> Trigger [<index>]".
  void read(Stream& stream, const EngineString& owner, int32_t index);
  void assign(const SimpleTrigger& other);
  void setClock(int32_t clock);
  bool isEventTrigger() const { return interval <= kEventThreshold; }
  void tick(int32_t eventId);
};

class SimpleTriggerList : public TriggerListBase<SimpleTrigger> {
 public:
  // Asked after each trigger of a tick on a positive odd id: true stops the
  // tick there. The campaign passes its check of the game's last pending
  // request (kind 18).
  using StopCheck = bool (*)();

  // Ticks each simple trigger in order. On a positive odd id it stops after
  // a trigger when stop (if given) says so; the rest wait for the next tick.
  void tick(int32_t eventId, StopCheck stop = nullptr);
  bool hasEventTrigger(int32_t eventId) const;

  // Savegame record: count (i32), then per simple trigger its timer stamp
  // (i64). A count above the list's own is the fatal "Load error: Number of
  // simple triggers in file: %d, exceeds %d".
  void saveState(Stream& stream) const;
  void loadState(Stream& stream);
  void randomizeTimers();
};
