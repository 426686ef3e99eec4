// The extension core band: registers by number, the version, the run
// context, result values, the layer's random generator, clocks and timers
// (injected), web requests that fail, the main party, the campaign
// clock with the calendar counters, skill flags and the host services.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "base/clocks.h"
#include "base/random.h"
#include "campaign/game.h"
#include "module/ops/families.h"
#include "module/skill.h"
#include "net/network_services.h"
#include "net/ops/families.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "script/extension_context.h"
#include "script/script_harness.h"
#include "script/script_profiler.h"
#include "support/fake_http_server.h"
#include "support/temp_dir.h"

namespace {

using H = ScriptHarness;

// Fixture for these tests. It saves the global game clocks and puts them back, so a test can set
// them to any value without leaking that into the next one.
struct CoreHarness : ScriptHarness {
  CoreHarness() {
    installNetOperationFamilies();
    for (int32_t k = 0; k < kGameClockCount; ++k) savedClocks[k] = gGameClocks[k];
    // The result count lives in a global context that outlasts a harness, so it is zeroed here to
    // keep results of an earlier test out.
    gExtensionContext.scriptResultCount = 0;
  }
  ~CoreHarness() {
    for (int32_t k = 0; k < kGameClockCount; ++k) gGameClocks[k] = savedClocks[k];
    // This body runs before the base class destructor, so responses left over from a test are
    // dispatched while the harness is still whole.
    dispatchUrlResponses();
  }
  // Runs one statement; returns the first console line ("" for none).
  std::string one(std::vector<int64_t> statement, int32_t eventId = kEventIdNoTrigger) {
    // Without a newline, find gives npos and substr returns the whole text, so empty output comes
    // back as "".
    StatementBlock block = parse(H::text({statement}));
    result = run(block, {}, eventId);
    return console().substr(0, console().find('\n'));
  }
  // What the last run returned. A script error leaves it true, as ResultValues checks; a condition
  // that does not hold makes it false.
  bool result = true;
  int64_t savedClocks[kGameClockCount] = {};
};

TEST(ExtensionCoreOps, RegistersVersionAndContext) {
  CoreHarness h;
  EXPECT_EQ(h.one({op::set_register, 5, -42}), "");
  EXPECT_EQ(gRegisters[5], -42);
  h.one({op::store_register, H::reg(0), 5});
  EXPECT_EQ(gRegisters[0], -42);
  // 128 and -1 lie just outside the register range on either side. Both are reported with the id
  // as given.
  EXPECT_EQ(h.one({op::store_register, H::reg(0), 128}), "SCRIPT ERROR: Invalid Register ID: 128");
  EXPECT_EQ(h.one({op::set_register, -1, 3}), "SCRIPT ERROR: Invalid Register ID: -1");
  // Unknown kinds store 0 instead of leaving the register alone: register 0 still holds 1146 when
  // kind 7 is asked for.
  for (auto [kind, version] : {std::pair{0, 5}, {1, 1146}, {7, 0}, {-1, 0}}) {
    h.one({op::store_extension_version, H::reg(0), kind});
    EXPECT_EQ(gRegisters[0], version) << kind;
  }
  // The run context is the event id the block was started with. The default kEventIdNoTrigger
  // reads back as 0, as the next run shows.
  h.one({op::store_run_context, H::reg(0)}, -7);
  EXPECT_EQ(gRegisters[0], -7);
  h.one({op::store_run_context, H::reg(0)});
  EXPECT_EQ(gRegisters[0], 0);
}

TEST(ExtensionCoreOps, ResultValues) {
  CoreHarness h;
  // Twenty values go in but 16 are kept, and the surplus is dropped without an error. Indexes
  // count from 1, so index 16 reads 16 * 10 = 160.
  std::vector<int64_t> twenty = {op::set_result_values};
  for (int64_t v = 1; v <= 20; ++v) twenty.push_back(v * 10);
  EXPECT_EQ(h.one(twenty), "");
  h.one({op::store_result_count, H::reg(0)});
  EXPECT_EQ(gRegisters[0], 16);
  h.one({op::store_result_value, H::reg(0), 16});
  EXPECT_EQ(gRegisters[0], 160);
  // A marker value: the three refused reads below must leave register 0 untouched, which the later
  // comparison with 3 confirms.
  gRegisters[0] = 3;
  EXPECT_EQ(h.one({op::store_result_value, H::reg(0), 17}),
            "SCRIPT ERROR: invalid script result index 17");
  EXPECT_EQ(h.one({op::store_result_value, H::reg(0), 0}),
            "SCRIPT ERROR: invalid script result index 0");
  // Now only two results are set. Index 3 is within the 16 slots, so it gets the "unset" error and
  // not the "invalid" one, and the 30 stored there earlier must not show through.
  h.one({op::set_result_values, 4, 5});
  EXPECT_EQ(h.one({op::store_result_value, H::reg(0), 3}), "SCRIPT ERROR: unset result value 3");
  EXPECT_TRUE(h.result);
  EXPECT_EQ(gRegisters[0], 3);
  h.one({op::store_result_value, H::reg(0), 2});
  EXPECT_EQ(gRegisters[0], 5);
  // With no operands the operation empties the results.
  h.one({op::set_result_values});
  h.one({op::store_result_count, H::reg(0)});
  EXPECT_EQ(gRegisters[0], 0);
}

TEST(ExtensionCoreOps, RandomInRange) {
  CoreHarness h;
  for (int i = 0; i < 50; ++i) {
    // The upper bound is exclusive, so 5 is the only value that the range 5 to 6 can give.
    h.one({op::store_extension_random_in_range, H::reg(0), 5, 6});
    EXPECT_EQ(gRegisters[0], 5);
  }
  h.one({op::store_extension_random_in_range, H::reg(0), 9, 3});  // high not above low
  EXPECT_EQ(gRegisters[0], 9);
  // Reseeds, then draws 200 numbers. Calling it twice must give the same list, and the set of
  // values seen must be exactly -3 to 3: the low bound occurs, the high bound 4 does not.
  auto draws = [&] {
    h.one({op::seed_extension_random, 1234});
    std::vector<int64_t> out;
    for (int i = 0; i < 200; ++i) {
      h.one({op::store_extension_random_in_range, H::reg(0), -3, 4});
      out.push_back(gRegisters[0]);
    }
    return out;
  };
  const std::vector<int64_t> first = draws();
  EXPECT_EQ(draws(), first);  // reproducible for a seed
  EXPECT_EQ(std::set<int64_t>(first.begin(), first.end()),
            (std::set<int64_t>{-3, -2, -1, 0, 1, 2, 3}));
  // The widest range: high minus low is 4294967295, which does not fit a signed 32-bit integer, so
  // the width must not be computed in one.
  h.one({op::store_extension_random_in_range, H::reg(0), INT32_MIN, INT32_MAX});
  EXPECT_GE(gRegisters[0], INT32_MIN);
  EXPECT_LT(gRegisters[0], INT32_MAX);
  // The C library generator is seeded apart.
  h.one({op::seed_c_random, 77});
  // Takes the first number after the operation seeded the generator, then seeds directly with the
  // same 77. Equal numbers show that both reach the same generator.
  const int afterOp = platform::cRand();
  platform::cSrand(77);
  EXPECT_EQ(platform::cRand(), afterOp);
}

TEST(ExtensionCoreOps, WallClockAndApplicationTime) {
  CoreHarness h;
  const int64_t now = platform::unixTimeSeconds();
  h.one({op::store_unix_time, H::reg(0), 0});
  // The expected time is narrowed to 32 bits in the same way as the stored one. The 5 second
  // tolerance covers the time between the two readings.
  EXPECT_NEAR(static_cast<double>(gRegisters[0]),
              static_cast<double>(static_cast<int32_t>(static_cast<uint32_t>(now))), 5.0);
  h.one({op::store_unix_time, H::reg(1), 1});
  EXPECT_NEAR(static_cast<double>(gRegisters[1]), static_cast<double>(gRegisters[0]), 86400.0);
  h.one({op::store_application_time, H::reg(2)});
  EXPECT_GE(gRegisters[2], 0);
}

TEST(ExtensionCoreOps, ScriptTimersOnInjectedClocks) {
  // The flag given at reset picks the clock, and the read takes no flag, so the timer has to
  // remember its choice. Clocks run at 100000 units a second: 250000 units are 2.5 seconds and
  // read as 2, while 251000 are 2.51 and read as 3.
  for (auto [flag, clock] : {std::pair{1, kServerClock}, {0, kMissionClock}}) {
    CoreHarness h;
    gGameClocks[clock] = 1000000;
    h.one({op::reset_script_timer, 3, flag});
    gGameClocks[clock] += 250000;
    h.one({op::store_script_timer_seconds, H::reg(0), 3});
    EXPECT_EQ(gRegisters[0], 2) << clock;  // an exact half goes down
    gGameClocks[clock] += 1000;
    h.one({op::store_script_timer_seconds, H::reg(0), 3});
    EXPECT_EQ(gRegisters[0], 3) << clock;
  }
  CoreHarness h;
  EXPECT_EQ(h.one({op::reset_script_timer, 128, 1}), "SCRIPT ERROR: Invalid Register ID: 128");
  EXPECT_EQ(h.one({op::store_script_timer_seconds, H::reg(0), -1}),
            "SCRIPT ERROR: Invalid Register ID: -1");
}

// Runs the dispatch operation (3025) until the register counts to `count`
// or no request is outstanding any more (a request to a closed port fails
// at once, but on its worker thread).
void dispatchUrlsUntil(CoreHarness& h, int32_t reg, int64_t count) {
  // Waits at most 3000 rounds of 10 ms, about 30 seconds, so a lost response fails the test
  // instead of hanging it.
  for (int i = 0; i < 3000 && gRegisters[reg] < count && urlRequestsOutstanding(); ++i) {
    h.one({op::dispatch_url_responses});
    platform::sleepMillis(10);
  }
  // One more dispatch picks up a response that came in after the last round, or before a loop that
  // never ran.
  h.one({op::dispatch_url_responses});
}

TEST(ExtensionCoreOps, FailedUrlRequestsRunTheFailureScriptOnce) {
  CoreHarness h;
  // The script copies its two parameters to registers 5 and 6 and counts its calls in register 7.
  const int32_t failure =
      h.addScript("url_failed", H::text({{op::store_script_param_1, H::reg(5)},
                                         {op::store_script_param_2, H::reg(6)},
                                         {op::val_add, H::reg(7), 1}}));
  // Nothing listens on the port.
  const std::string url = "http://127.0.0.1:" + std::to_string(unusedLoopbackPort()) + "/x";
  gStringRegisters[0].assign(url.c_str());
  // Nonzero markers, so the zeros expected later prove that the script really wrote both
  // parameters.
  gRegisters[5] = gRegisters[6] = 9;
  EXPECT_EQ(h.one({op::send_url_request, 0, 1, -1, failure}), "");
  EXPECT_EQ(gRegisters[7], 0);  // nothing runs at once
  for (int i = 0; i < 3000 && gRegisters[7] == 0; ++i) {
    dispatchUrlResponses();  // the next frames
    platform::sleepMillis(10);
  }
  EXPECT_EQ(gRegisters[7], 1);
  EXPECT_EQ(gRegisters[5], 0);
  EXPECT_EQ(gRegisters[6], 0);
  dispatchUrlResponses();
  EXPECT_EQ(gRegisters[7], 1);  // once only

  // A POST, then the operation that dispatches at once.
  h.one({op::send_url_post_request, 0, 1, 2, -1, failure, 1, 30});
  dispatchUrlsUntil(h, 7, 2);
  EXPECT_EQ(gRegisters[7], 2);
  // Without a failure script nothing runs.
  h.one({op::send_url_request, 0, 1, failure});
  dispatchUrlsUntil(h, 7, 3);
  EXPECT_EQ(gRegisters[7], 2);
  // A refused text operand starts nothing.
  EXPECT_EQ(h.one({op::send_url_request, 128, 1, -1, failure}),
            "SCRIPT ERROR: Invalid String Register ID: 128");
  dispatchUrlsUntil(h, 7, 3);
  EXPECT_EQ(gRegisters[7], 2);
}

TEST(ExtensionCoreOps, OpenUrlChecksTheSchemeAndOpensNothing) {
  struct Case {
    const char* url;
    bool refused;
  };
  // The scheme is compared from the first character and with case, so an upper-case scheme or a
  // leading space is refused. A refusal prints the error but leaves the run's result true.
  for (const Case& c : {Case{"http://x", false}, Case{"https://x", false}, Case{"ftp://x", false},
                        Case{"ts3server://x", false}, Case{"HTTPS://x", true},
                        Case{" http://x", true}, Case{"file:///etc/passwd", true}}) {
    CoreHarness h;
    gStringRegisters[0].assign(c.url);
    EXPECT_EQ(h.one({op::open_url, 0}),
              c.refused ? "SCRIPT ERROR: Support only http://, https://, ftp:// and ts3server:// urls."
                        : "")
        << c.url;
    EXPECT_TRUE(h.result);
  }
  CoreHarness h;
  gStringRegisters[0].assign("intro.bik");
  EXPECT_EQ(h.one({op::play_video, 0, 1000}), "");
  EXPECT_EQ(h.one({op::play_video, H::quickStr(9), 1000}),
            "SCRIPT ERROR: Invalid Quick String ID: 9");
}

TEST(ExtensionCoreOps, MainPartyAndCampaignCalendar) {
  CoreHarness h;
  Game* const saved = gGame;
  // Without a game the main party reads as 0, overwriting the 5, and the campaign clock can still
  // be set and read.
  gGame = nullptr;
  gRegisters[0] = 5;
  h.one({op::store_main_party, H::reg(0)});
  EXPECT_EQ(gRegisters[0], 0);
  h.one({op::set_campaign_clock, 1234});
  h.one({op::store_campaign_clock, H::reg(0)});
  EXPECT_EQ(gRegisters[0], 1234);

  Game game;
  gGame = &game;
  game.mainPartyId = 3;
  h.one({op::store_main_party, H::reg(0)});
  EXPECT_EQ(gRegisters[0], 3);
  // A refused party id must leave the main party at 3.
  EXPECT_EQ(h.one({op::set_main_party, 0}), "SCRIPT ERROR: Invalid Party ID: 0");
  EXPECT_EQ(game.mainPartyId, 3);

  game.calendarTimer.stamp = 0;
  // An hour is 100000 clock units. 8641 hours are one more than 360 * 24, which gives 360 days, 51
  // whole weeks (8641 / 168 = 51.4), 12 months of 30 days and one year.
  h.one({op::set_campaign_clock, int64_t{8641} * 100000});
  EXPECT_EQ(gGameClocks[kCampaignClock], int64_t{8641} * 100000);
  EXPECT_EQ(game.hoursPassed, 8641);
  EXPECT_EQ(game.daysPassed, 360);
  EXPECT_EQ(game.weeksPassed, 51);
  EXPECT_EQ(game.monthsPassed, 12);
  EXPECT_EQ(game.yearsPassed, 1);
  // Back before the stamp: the counters follow, truncated toward zero.
  h.one({op::set_campaign_clock, -int64_t{30} * 100000});
  EXPECT_EQ(game.hoursPassed, -30);
  EXPECT_EQ(game.daysPassed, -1);
  EXPECT_EQ(game.weeksPassed, 0);
  // The game is a local that is destroyed before the harness, so the global must stop pointing at
  // it first.
  gGame = saved;
}

TEST(ExtensionCoreOps, SkillFlag) {
  CoreHarness h;
  const uint32_t saved3 = gSkills[3].flags;
  const uint32_t saved4 = gSkills[4].flags;
  // 0x110 contains the 0x10 bit and 0x100 does not, so a test for any nonzero flag would wrongly
  // pass skill 4.
  gSkills[3].flags = 0x110;
  gSkills[4].flags = 0x100;
  struct Case {
    int64_t id;
    bool result;
  };
  // Ids 42 and -1 count as having the flag, and no error is printed.
  for (const Case& c : {Case{3, true}, Case{4, false}, Case{42, true}, Case{-1, true}}) {
    EXPECT_EQ(h.one({op::skill_has_flag_0x10, c.id}), "") << c.id;
    EXPECT_EQ(h.result, c.result) << c.id;
  }
  gSkills[3].flags = saved3;
  gSkills[4].flags = saved4;
}

TEST(ExtensionCoreOps, FixedAnswers) {
  CoreHarness h;
  for (int32_t opcode : {op::no_effect_3018, op::no_effect_3032, op::no_effect_3039,
                         op::no_effect_3044, op::no_effect_3100}) {
    EXPECT_EQ(h.one({opcode}), "");
    EXPECT_TRUE(h.result) << opcode;
  }
  // These make the run fail silently: the result is false but the console stays empty.
  for (int32_t opcode : {op::fails_3023, op::fails_3101, op::fails_3102}) {
    EXPECT_EQ(h.one({opcode}), "");
    EXPECT_FALSE(h.result) << opcode;
  }
}

TEST(ExtensionCoreOps, HostServices) {
  TempDir dir;
  const std::filesystem::path old = std::filesystem::current_path();
  // The profiler writes its file under a relative name, so the working directory is moved to the
  // temporary one first. It is moved back before that directory object is destroyed.
  std::filesystem::current_path(dir.path());
  {
    CoreHarness h;
    // A negative duration is accepted without an error.
    EXPECT_EQ(h.one({op::sleep_milliseconds, -1}), "");
    EXPECT_TRUE(h.result);
    EXPECT_EQ(h.one({op::sleep_milliseconds, 1}), "");
    h.one({op::profiler_is_running});
    EXPECT_FALSE(h.result);
    h.one({op::profiler_start});
    h.one({op::profiler_is_running});
    EXPECT_TRUE(h.result);
    gStringRegisters[0].assign("section");
    EXPECT_EQ(h.one({op::profiler_mark, 0}), "");
    h.one({op::profiler_stop});
    h.one({op::profiler_is_running});
    EXPECT_FALSE(h.result);
    EXPECT_FALSE(gScriptProfiler.fileName.empty());
    EXPECT_TRUE(std::filesystem::exists(dir.path() + "/" + gScriptProfiler.fileName));
  }
  std::filesystem::current_path(old);
}

// A sort comparator answers through the result values: one result, not 0,
// puts register 0's key first.
TEST(ExtensionCoreOps, ResultValuesDriveAScriptedSort) {
  CoreHarness h;
  // The fixture installs only the net families; the array operations used here need the module
  // ones.
  installModuleOperationFamilies();
  // The answer starts as 0 and becomes 1 only if register 0 is greater. For keys 9 and 2 the
  // comparison holds and 9 goes first; for 2 and 9 it fails, the try block is left and 0 stands.
  const int32_t descending = h.addScript(
      "descending", H::text({{op::set_result_values, 0},
                             {op::try_begin},
                             {op::gt, H::reg(0), H::reg(1)},
                             {op::set_result_values, 1},
                             {op::try_end}}));
  // The array id goes to register 2 because the comparator receives its keys in registers 0 and 1.
  ASSERT_EQ(h.one({op::array_create, H::reg(2), 0, 4}), "");
  const int64_t a = gRegisters[2];
  const int64_t values[] = {2, 9, 4, 7};
  for (int64_t i = 0; i < 4; ++i) h.one({op::array_set_val, a, values[i], i});
  EXPECT_EQ(h.one({op::array_sort_custom, a, descending}), "");
  std::vector<int64_t> sorted;
  for (int64_t i = 0; i < 4; ++i) {
    h.one({op::array_get_val, H::reg(3), a, i});
    sorted.push_back(gRegisters[3]);
  }
  EXPECT_EQ(sorted, (std::vector<int64_t>{9, 7, 4, 2}));
  h.one({op::array_free, a});
}

TEST(ExtensionCoreOps, Sweep) {
  CoreHarness h;
  // The number is pinned, so a change in what the sweep counts for this family must be matched
  // here.
  EXPECT_EQ(ScriptHarness::sweepFamily("extension core"), 32);
}

}  // namespace
