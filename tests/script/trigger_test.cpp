/*
 * Drives timed, event and simple triggers through reading, ticking, editing and saving. The
 * fixture builds module text from intervals and operation blocks, writes it to a temporary file
 * and reads it into a list. A tick then runs the blocks that are due, and these append marks to a
 * shared trace, which the tests compare with the expected runs. Tests move time by setting or
 * advancing a game clock. A list's clock has to be chosen before reading, because reading stamps
 * the timers with that clock's current value.
 */
#include "script/trigger.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "base/clocks.h"
#include "base/stream.h"
#include "platform/process.h"
#include "script/script_harness.h"
#include "support/temp_dir.h"

namespace {

using H = ScriptHarness;

// Conditions: trace 1, then the gate (fails while gGate is false).
// Consequences: trace 2.
constexpr int32_t kGateOpcode = op::test_probe_c;
bool gGate = true;
void gateOperation(OperationFrame& frame) { frame.condition = gGate; }

std::string interval(float x) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", static_cast<double>(x));
  return text;
}

// The record is three intervals, the condition block, then the consequence block. The trace comes
// before the gate in the conditions, so a check that fails still leaves a 1.
std::string triggerText(float check, float delay, float rearm) {
  return interval(check) + " " + interval(delay) + " " + interval(rearm) + " " +
         H::text({{H::kTraceOpcode, 1}, {kGateOpcode}}) + " " + H::text({{H::kTraceOpcode, 2}});
}

// A simple record has one interval and one block. The mark tells the triggers of a list apart in
// the trace.
std::string simpleTriggerText(float every, int64_t mark) {
  return interval(every) + " " + H::text({{H::kTraceOpcode, mark}});
}

class TriggerTest : public ::testing::Test {
 protected:
  // Members are constructed before this body runs, so the harness already exists when the gate
  // operation is installed. The gate and the clocks are globals and would otherwise carry values
  // over from an earlier test.
  TriggerTest() {
    static constexpr OperationRow kRows[] = {{kGateOpcode, gateOperation}};
    installOperationFamily("test operations", kRows);
    gGate = true;
    for (int64_t& c : gGameClocks) c = 0;
  }

  // Reads a list from module text: the count, then the records.
  template <typename List>
  void readList(List& list, const std::vector<std::string>& records, const char* owner) {
    std::string text = std::to_string(records.size());
    for (const std::string& r : records) text += "\n" + r;
    // The running number gives each list its own file, so a test can read several without
    // overwriting one.
    const std::string path = dir_.path() + "/list" + std::to_string(files_++) + ".txt";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the reader opens it.
    std::ofstream(path) << text << '\n';
    TextReader reader;
    // ASSERT macros return from the enclosing function, so this helper has to return void. A
    // failure here ends the helper but not the test that called it.
    ASSERT_TRUE(reader.open(EngineString(path.c_str())));
    list.read(reader, EngineString(owner));
  }

  // What ran in one tick: 1 per condition run, 2 per consequence run.
  template <typename List>
  std::vector<int64_t> tick(List& list, int32_t eventId) {
    // Clearing first makes the result hold this tick's runs alone, so ticks can be compared one by
    // one.
    H::trace().clear();
    list.tick(eventId);
    return H::trace();
  }

  static void advance(int32_t clock, float seconds) { advanceGameClock(clock, seconds); }

  H h_;
  TempDir dir_;
  int32_t files_ = 0;
};

using Runs = std::vector<int64_t>;

TEST_F(TriggerTest, ReadNamesTheBlocksAndStampsOnTheListClock) {
  // A clock that isn't zero shows that the stamps are really taken from it at reading time.
  gGameClocks[kCampaignClock] = 777;
  TriggerList list;
  list.setClock(kCampaignClock);
  readList(list, {triggerText(1.5f, 2, 3), triggerText(-57, 0, 100)}, "Game");
  ASSERT_EQ(list.count(), 2);
  const Trigger& t = list.at(1);
  EXPECT_FLOAT_EQ(list.at(0).checkInterval, 1.5f);
  EXPECT_FLOAT_EQ(list.at(0).delay, 2.0f);
  EXPECT_FLOAT_EQ(list.at(0).rearmInterval, 3.0f);
  EXPECT_EQ(t.state, 0);
  EXPECT_EQ(t.conditions.name, "Game Trigger [1] Conditions");
  EXPECT_EQ(t.consequences.name, "Game Trigger [1] Consequences");
  EXPECT_EQ(t.conditions.count(), 2);
  for (const GameTimer* timer : {&t.checkTimer, &t.delayTimer, &t.rearmTimer}) {
    EXPECT_EQ(timer->clock, kCampaignClock);
    EXPECT_EQ(timer->stamp, 777);
  }

  SimpleTriggerList simple;
  simple.setClock(kCampaignClock);
  readList(simple, {simpleTriggerText(24, 5)}, "Simple");
  EXPECT_EQ(simple.at(0).body.name, "Simple Trigger [0]");
  EXPECT_EQ(simple.at(0).timer.clock, kCampaignClock);
  EXPECT_EQ(simple.at(0).timer.stamp, 777);
}

TEST_F(TriggerTest, DamagedTriggerFilesAreFatal) {
  TriggerList list;
  const std::string path = dir_.path() + "/bad.txt";
  std::ofstream(path) << "-1\n";
  TextReader reader;
  ASSERT_TRUE(reader.open(EngineString(path.c_str())));
  // The death test runs its statement in a child process, so the list and the reader here are
  // unaffected by the abort.
  EXPECT_DEATH(list.read(reader, "Game"), "Invalid record count -1 in file: " + path);
  // The count promises two records, but the second one breaks off after two of its three
  // intervals.
  std::ofstream(path) << "2\n" << triggerText(0, 0, 0) << "\n1 0\n";
  ASSERT_TRUE(reader.open(EngineString(path.c_str())));
  EXPECT_DEATH(list.read(reader, "Game"), "Unexpected End of File while reading file: " + path);
}

TEST_F(TriggerTest, ZeroIntervalsFireOnEveryNonNegativeTickOnly) {
  TriggerList list;
  readList(list, {triggerText(0, 0, 0)}, "Game");
  EXPECT_EQ(tick(list, 0), (Runs{1, 2}));
  EXPECT_EQ(tick(list, 1), (Runs{1, 2}));
  // Zero intervals make the trigger due at once, yet a negative id is an event and leaves timed
  // triggers alone.
  EXPECT_EQ(tick(list, -5), Runs{});
  EXPECT_EQ(tick(list, 2), (Runs{1, 2}));
  gGate = false;
  // With the gate shut the conditions run and fail. The consequences are skipped and the state
  // stays 0, so the trigger remains ready for another check.
  EXPECT_EQ(tick(list, 2), Runs{1});
  EXPECT_EQ(list.at(0).state, 0);
}

// Walks one trigger through its states: 0 waits for a check, 1 delays, 2 rearms. With intervals 1,
// 2 and 3 the conditions pass at 1 s, the consequences run at 3 s, rearming ends at 6 s and the
// next check comes at 7 s.
TEST_F(TriggerTest, CheckDelayAndRearmFollowTheListClock) {
  TriggerList list;
  list.setClock(kCampaignClock);
  readList(list, {triggerText(1, 2, 3)}, "Game");
  // Not checked before a full check interval has passed.
  EXPECT_EQ(tick(list, 1), Runs{});
  advance(kCampaignClock, 1.0f);
  EXPECT_EQ(tick(list, 1), Runs{1});  // passed, now delaying
  EXPECT_EQ(list.at(0).state, 1);
  advance(kCampaignClock, 1.5f);
  EXPECT_EQ(tick(list, 1), Runs{});
  advance(kCampaignClock, 0.5f);
  EXPECT_EQ(tick(list, 1), Runs{2});  // 2 s after the conditions passed
  EXPECT_EQ(list.at(0).state, 2);
  advance(kCampaignClock, 2.5f);
  EXPECT_EQ(tick(list, 1), Runs{});  // still rearming
  advance(kCampaignClock, 0.5f);
  // Rearmed: the check timer starts again, so the next check is 1 s later.
  EXPECT_EQ(tick(list, 1), Runs{});
  EXPECT_EQ(list.at(0).state, 0);
  advance(kCampaignClock, 1.0f);
  EXPECT_EQ(tick(list, 1), Runs{1});
  // Other clocks do not move it.
  advance(kServerClock, 100.0f);
  // The conditions passed on the previous tick, so a delay of 2 s is running. 100 s on the server
  // clock must not end it, as this list follows the campaign clock.
  EXPECT_EQ(tick(list, 1), Runs{});
}

TEST_F(TriggerTest, EventTriggerFiresOnItsEventAndRearms) {
  TriggerList list;
  // No clock is set on this list, so its timers follow the default one, which the advances below
  // show to be the server clock.
  readList(list, {triggerText(-57.0f, 5, 100)}, "Game");
  EXPECT_EQ(tick(list, 0), Runs{});
  EXPECT_EQ(tick(list, -56), Runs{});
  EXPECT_EQ(tick(list, -57), (Runs{1, 2}));  // no delay for an event trigger
  advance(kServerClock, 99.0f);
  EXPECT_EQ(tick(list, -57), Runs{});
  // Completes exactly 100 s since the firing. Reaching the interval is enough; it need not be
  // exceeded.
  advance(kServerClock, 1.0f);
  EXPECT_EQ(tick(list, -57), (Runs{1, 2}));
  // A failing condition leaves the trigger waiting for the next event.
  advance(kServerClock, 100.0f);
  gGate = false;
  EXPECT_EQ(tick(list, -57), Runs{1});
  gGate = true;
  // Fires without any advance of the clock, because the failed check before it didn't start the
  // rearm time.
  EXPECT_EQ(tick(list, -57), (Runs{1, 2}));
}

TEST_F(TriggerTest, EventNumbersAndThresholds) {
  const struct {
    float interval;
    int32_t number;
  } rounding[] = {{-57.0f, -57}, {-56.4f, -56}, {-56.5f, -57}, {-56.6f, -57}, {-5.4f, -5},
                  {-5.6f, -6},   {3.5f, 3},     {3.6f, 4}};
  for (const auto& c : rounding) {
    EXPECT_EQ(triggerEventNumber(c.interval), c.number) << c.interval;
    TriggerList list;
    readList(list, {triggerText(c.interval, 0, 0)}, "Game");
    // The lookup compares rounded numbers whatever the sign: a timed interval of 3.5 also answers
    // to number 3.
    EXPECT_TRUE(list.hasEventTrigger(c.number)) << c.interval;
    EXPECT_FALSE(list.hasEventTrigger(c.number + 1)) << c.interval;
  }

  // -0.05 is above the threshold of -0.1: a timed trigger checked at once.
  TriggerList timed;
  readList(timed, {triggerText(-0.05f, 0, 0)}, "Game");
  EXPECT_EQ(tick(timed, 0), (Runs{1, 2}));
  TriggerList event;
  readList(event, {triggerText(-0.1f, 0, 0)}, "Game");
  // A timed trigger would run on id 1. Staying silent shows that an interval of exactly -0.1
  // already counts as an event.
  EXPECT_EQ(tick(event, 1), Runs{});
  EXPECT_EQ(tick(event, 0), (Runs{1, 2}));  // -0.1 rounds to event 0

  // Simple triggers: -0.5 is timed (above -1.0) and runs on every tick with
  // a non-negative id; -1.0 is event -1.
  SimpleTriggerList simple;
  readList(simple, {simpleTriggerText(-0.5f, 7), simpleTriggerText(-1.0f, 8)}, "Simple");
  EXPECT_EQ(tick(simple, 0), Runs{7});
  EXPECT_EQ(tick(simple, 3), Runs{7});
  EXPECT_EQ(tick(simple, -1), Runs{8});
  EXPECT_TRUE(simple.hasEventTrigger(-1));
  EXPECT_FALSE(simple.hasEventTrigger(-2));
}

TEST_F(TriggerTest, SimpleTriggerRunsEveryIntervalOfItsClock) {
  SimpleTriggerList list;
  list.setClock(kCampaignClock);
  readList(list, {simpleTriggerText(24, 5), simpleTriggerText(-5.4f, 6)}, "Simple");
  EXPECT_EQ(tick(list, 1), Runs{});
  advance(kCampaignClock, 24.0f);
  EXPECT_EQ(tick(list, 1), Runs{5});
  EXPECT_EQ(tick(list, 1), Runs{});
  EXPECT_EQ(tick(list, -5), Runs{6});
  advance(kCampaignClock, 30.0f);
  // The 24 s interval is over, but the negative id neither runs the trigger nor restarts its
  // timer, so the next tick still finds it due.
  EXPECT_EQ(tick(list, -1), Runs{});  // timed ones wait for a non-negative id
  EXPECT_EQ(tick(list, 2), Runs{5});
}

TEST_F(TriggerTest, AddAndRemoveByIndex) {
  TriggerList list;
  readList(list, {triggerText(-1, 0, 0), triggerText(-2, 0, 0), triggerText(-3, 0, 0)}, "Game");
  EXPECT_FALSE(list.remove(3));
  // Negative indexes count from the end: with three triggers -1 is the last and -3 the first, so
  // -4 is out of range.
  EXPECT_FALSE(list.remove(-4));
  EXPECT_EQ(list.count(), 3);
  EXPECT_TRUE(list.remove(-1));
  ASSERT_EQ(list.count(), 2);
  EXPECT_FLOAT_EQ(list.at(1).checkInterval, -2.0f);
  EXPECT_TRUE(list.remove(0));
  EXPECT_FLOAT_EQ(list.at(0).checkInterval, -2.0f);

  Trigger extra;
  extra.checkInterval = -9.0f;
  extra.state = 2;
  extra.rearmTimer.stamp = 42;
  TriggerList five;
  readList(five, std::vector<std::string>(5, triggerText(0, 0, 0)), "Game");
  // Adding returns the index of the new entry. The copy keeps its own state and stamps, as the
  // checks below show; it isn't stamped afresh like a trigger read from text.
  EXPECT_EQ(five.add(extra), 5);
  EXPECT_EQ(five.count(), 6);
  EXPECT_FLOAT_EQ(five.at(5).checkInterval, -9.0f);
  EXPECT_EQ(five.at(5).state, 2);
  EXPECT_EQ(five.at(5).rearmTimer.stamp, 42);

  SimpleTriggerList simple;
  readList(simple, {simpleTriggerText(1, 1), simpleTriggerText(2, 2), simpleTriggerText(3, 3)},
           "Simple");
  EXPECT_TRUE(simple.remove(-1));
  // The removal before this one left two entries, so index 2 is now just past the end.
  EXPECT_FALSE(simple.remove(2));
  EXPECT_FLOAT_EQ(simple.at(1).interval, 2.0f);
  SimpleTrigger one;
  one.interval = 7.0f;
  EXPECT_EQ(simple.add(one), 2);
}

// A trigger whose consequences change the list it is ticked from.
TriggerList* gListUnderTick = nullptr;
constexpr int32_t kEditOpcode = op::test_probe_b;
// Operand 0 removes the entry at index 0, which is the running trigger only as long as it stands
// first in the list. Any other operand appends two triggers.
void editListOperation(OperationFrame& frame) {
  if (frame.x(1) == 0) {
    gListUnderTick->remove(0);  // the running trigger itself
  } else {
    Trigger t;
    // An event interval keeps the added triggers silent on the tick with id 0 that adds them, so
    // they leave no marks in the trace.
    t.checkInterval = -3.0f;
    gListUnderTick->add(t);
    gListUnderTick->add(t);
  }
}

TEST_F(TriggerTest, ChangingTheListDuringItsTickKeepsTheRunningTriggerAlive) {
  static constexpr OperationRow kRows[] = {{kEditOpcode, editListOperation}};
  installOperationFamily("test operations", kRows);
  TriggerList list;
  gListUnderTick = &list;
  auto editing = [](int64_t what) {
    // Zero intervals and an empty condition block let the consequences run at once. The two marks
    // after the edit prove that the block is carried on to its end.
    return "0 0 0 " + H::text({}) + " " +
           H::text({{kEditOpcode, what}, {H::kTraceOpcode, 3}, {H::kTraceOpcode, 4}});
  };
  // Trigger 0 removes itself and then goes on running its consequences;
  // trigger 1 (now at index 0) adds two triggers.
  readList(list, {editing(0), editing(1), triggerText(-7, 0, 0)}, "Game");
  // The first 3, 4 comes from the trigger that removed itself. The second comes from the one that
  // moved down to index 0, which is neither skipped nor run twice.
  EXPECT_EQ(tick(list, 0), (Runs{3, 4, 3, 4}));
  // Three triggers less the removed one plus two added make four: the second editor, the -7 event
  // and the two copies.
  ASSERT_EQ(list.count(), 4);
  EXPECT_FLOAT_EQ(list.at(1).checkInterval, -7.0f);
  EXPECT_FLOAT_EQ(list.at(3).checkInterval, -3.0f);
  // The list is local to this test, so the global pointer must not outlive it.
  gListUnderTick = nullptr;
}

std::vector<uint8_t> bytesOf(const Stream& stream) {
  const EngineString& b = stream.buffer();
  return std::vector<uint8_t>(b.data(), b.data() + b.length());
}

TEST_F(TriggerTest, SavedStateHasTheRecordBytesAndLoadsBack) {
  TriggerList list;
  readList(list, {triggerText(0, 0, 0), triggerText(0, 0, 0)}, "Game");
  list.at(0).state = 2;
  // Eight different bytes reveal the byte order: the lowest byte, 8, comes first in the record.
  list.at(0).checkTimer.stamp = 0x0102030405060708;
  list.at(0).delayTimer.stamp = -2;
  list.at(0).rearmTimer.stamp = 5;
  BinaryWriter out;
  list.saveState(out);
  // Only the state and three stamps are saved per trigger; intervals and blocks are not. That
  // makes 4 + 2 * (4 + 3 * 8) = 60 bytes.
  std::vector<uint8_t> expected = {2, 0, 0, 0,                                      // count
                                   2, 0, 0, 0,                                      // state
                                   8, 7, 6, 5, 4, 3, 2, 1,                          // check
                                   0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,  // delay
                                   5, 0, 0, 0, 0, 0, 0, 0,                          // rearm
                                   0, 0, 0, 0,                                      // state
                                   0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,              // stamps
                                   0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(bytesOf(out), expected);

  SimpleTriggerList simple;
  readList(simple, {simpleTriggerText(1, 1)}, "Simple");
  simple.at(0).timer.stamp = -1;
  BinaryWriter simpleOut;
  simple.saveState(simpleOut);
  // A simple trigger has no state field: its record is just the 8-byte stamp after the 4-byte
  // count.
  EXPECT_EQ(bytesOf(simpleOut),
            (std::vector<uint8_t>{1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
}

// Writes a trigger-state record with n triggers (state i, stamps 10i..10i+2).
std::string writeStates(const std::string& path, int32_t n) {
  BinaryWriter w;
  // EXPECT is used because ASSERT can't stand in a function that returns a value.
  EXPECT_TRUE(w.open(EngineString(path.c_str())));
  w.writeInt32(n);
  for (int32_t i = 0; i < n; ++i) {
    // State 1 differs from the 0 of a freshly read trigger, so a loaded entry can be told from an
    // untouched one.
    w.writeInt32(1);
    for (int64_t k = 0; k < 3; ++k) w.writeInt64(10 * i + k);
  }
  w.flush();
  w.close();
  return path;
}

TEST_F(TriggerTest, LoadingStatesFillsTheFirstTriggersAndRefusesMoreThanTheList) {
  TriggerList six;
  readList(six, std::vector<std::string>(6, triggerText(0, 0, 0)), "Game");
  // The marker -100 appears in no written record, so finding it at index 4 proves that loading
  // stopped after the four stored triggers.
  for (int32_t i = 0; i < 6; ++i) six.at(i).checkTimer.stamp = -100;

  BinaryReader four;
  ASSERT_TRUE(four.open(writeStates(dir_.path() + "/four.bin", 4).c_str()));
  six.loadState(four);
  EXPECT_EQ(six.at(3).state, 1);
  EXPECT_EQ(six.at(3).checkTimer.stamp, 30);
  EXPECT_EQ(six.at(3).delayTimer.stamp, 31);
  EXPECT_EQ(six.at(3).rearmTimer.stamp, 32);
  EXPECT_EQ(six.at(4).state, 0);
  EXPECT_EQ(six.at(4).checkTimer.stamp, -100);

  BinaryReader seven;
  ASSERT_TRUE(seven.open(writeStates(dir_.path() + "/seven.bin", 7).c_str()));
  EXPECT_DEATH(six.loadState(seven), "Load error: Number of triggers in file: 7, exceeds 6");

  SimpleTriggerList simple;
  readList(simple, {simpleTriggerText(1, 1)}, "Simple");
  BinaryReader two;
  ASSERT_TRUE(two.open(writeStates(dir_.path() + "/two.bin", 2).c_str()));
  // The file holds full trigger records, but the count of 2 alone is enough for a list of one to
  // refuse it.
  EXPECT_DEATH(simple.loadState(two), "Load error: Number of simple triggers in file: 2, exceeds 1");
}

TEST_F(TriggerTest, RandomizedTimersStartWithinOneInterval) {
  // The clock counts 100000 units per second, so this is 10 s. With an interval of 24 s a start
  // may be moved back by up to 2400000 units, which can make the stamp negative.
  gGameClocks[kCampaignClock] = 1000000;
  TriggerList list;
  list.setClock(kCampaignClock);
  readList(list, {triggerText(24, 0, 0), triggerText(0.5f, 0, 0)}, "Game");
  platform::cSrand(7);
  list.randomizeTimers();
  // The same draws, made by hand: r = rand() mod 15817, offset =
  // interval * (r / 15817) * 100000 in single precision, truncated.
  platform::cSrand(7);
  // Repeats the draws in list order, one per trigger. An extra draw or another order would shift
  // the sequence and change the stamps.
  for (int32_t i = 0; i < 2; ++i) {
    // The remainder is at most 15816, so the fraction stays below 1 and the stamp goes back by
    // less than one full interval.
    float fraction = static_cast<float>(platform::cRand() % 15817) / 15817.0f;
    auto offset = static_cast<int64_t>(list.at(i).checkInterval * fraction * 100000.0f);
    EXPECT_EQ(list.at(i).checkTimer.stamp, 1000000 - offset) << i;
  }
  // Only the check timer is moved; the delay timer keeps the stamp taken at reading.
  EXPECT_EQ(list.at(0).delayTimer.stamp, 1000000);
}

bool gStopTick = false;
bool stopTick() { return gStopTick; }

// The check is asked between triggers, so the first one still runs on id 1. Ids 0 and 2 ignore it
// even though it says stop, and on id 3 it is honoured but says go on.
TEST_F(TriggerTest, StopCheckEndsASimpleTickOnPositiveOddIdsOnly) {
  SimpleTriggerList list;
  // Zero intervals keep both triggers due on every tick here, so a missing 8 can only mean an
  // early stop.
  readList(list, {simpleTriggerText(0, 7), simpleTriggerText(0, 8)}, "Simple");
  gStopTick = true;
  H::trace().clear();
  list.tick(1, stopTick);
  EXPECT_EQ(H::trace(), Runs{7});  // stopped after the first trigger
  for (int32_t id : {0, 2}) {
    H::trace().clear();
    list.tick(id, stopTick);
    EXPECT_EQ(H::trace(), (Runs{7, 8})) << id;
  }
  gStopTick = false;
  H::trace().clear();
  list.tick(3, stopTick);
  EXPECT_EQ(H::trace(), (Runs{7, 8}));
  H::trace().clear();
  list.tick(1);  // without a check the tick never stops early
  EXPECT_EQ(H::trace(), (Runs{7, 8}));
}

}  // namespace
