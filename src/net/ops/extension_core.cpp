// The extension layer's core band: registers by number, the version query,
// the run context, result values a script leaves for its caller, the layer's
// own Mersenne Twister, wall-clock and application time, script timers,
// asynchronous web requests, the main party, the campaign clock and the
// script profiler.
//
// It lives in the network layer because the web requests are the network
// layer's (startUrlRequest, dispatchUrlResponses); the rest reaches the
// game object, the skills and the script state below it.
//
// This server starts no outside program and opens nothing with a shell: the
// video row and the URL row check their operands (and the URL row its
// scheme) and do nothing more. A sleep is capped at kMaxSleepMs so that a
// script cannot stall the server frame for days.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>
#include <string_view>

#include "base/clocks.h"
#include "base/math_utils.h"
#include "base/paths.h"
#include "base/random.h"
#include "campaign/game.h"
#include "campaign/id_checks.h"
#include "module/ops/text_operand.h"
#include "module/skill.h"
#include "net/network_services.h"
#include "net/ops/families.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "script/dispatch.h"
#include "script/extension_context.h"
#include "script/opcodes.h"
#include "script/registers.h"
#include "script/script_error.h"
#include "script/script_profiler.h"
#include "script/validators.h"

namespace {

constexpr int32_t kMaxSleepMs = 10000;

void opStoreRegister(OperationFrame& f) {
  if (checkRegisterId(f.i(2))) f.store(gRegisters[f.i(2)]);
}
void opSetRegister(OperationFrame& f) {
  if (checkRegisterId(f.i(1))) gRegisters[f.i(1)] = f.x(2);
}

void opStoreVersion(OperationFrame& f) {
  const int64_t kind = f.x(2);
  f.store(kind == 0 ? 5 : (kind == 1 ? 1146 : 0));
}

// The event number of an event trigger's run; 0 for any other run.
void opStoreRunContext(OperationFrame& f) { f.store(f.eventId <= 0 ? f.eventId : 0); }

void opSetResults(OperationFrame& f) {
  ExtensionContext& c = gExtensionContext;
  const int32_t count = std::min(f.operandCount, kScriptResultCount);
  for (int32_t k = 1; k <= count; ++k) c.scriptResults[k - 1] = f.x(k);
  c.scriptResultCount = count;
}
void opStoreResultCount(OperationFrame& f) { f.store(gExtensionContext.scriptResultCount); }
void opStoreResult(OperationFrame& f) {
  const int32_t index = f.i(2);
  if (index < 1 || index > kScriptResultCount) {
    reportScriptError("invalid script result index %d", index);
    return;
  }
  if (index > gExtensionContext.scriptResultCount) {
    reportScriptError("unset result value %d", index);
    return;
  }
  f.store(gExtensionContext.scriptResults[index - 1]);
}

// A time-out in seconds as milliseconds; -1 (the configured ones) for 0.
int32_t timeoutMs(int32_t seconds) {
  if (seconds == 0) return -1;
  const int64_t ms = static_cast<int64_t>(seconds) * 1000;
  return static_cast<int32_t>(std::clamp<int64_t>(ms, INT32_MIN, INT32_MAX));
}
int32_t scriptOperand(const OperationFrame& f, int32_t k) {
  return f.operandCount >= k ? f.i(k) : -1;
}

void opUrlGet(OperationFrame& f) {
  EngineString url;
  EngineString userAgent;
  if (!readTextOperand(f, 1, url) || !readTextOperand(f, 2, userAgent)) return;
  const int32_t timeout = f.operandCount > 5 ? timeoutMs(f.i(6)) : -1;
  startUrlRequest(url, scriptOperand(f, 3), scriptOperand(f, 4), f.x(5) != 0, timeout, userAgent,
                  false, EngineString());
}

void opUrlPost(OperationFrame& f) {
  EngineString url;
  EngineString userAgent;
  EngineString body;
  if (!readTextOperand(f, 1, url) || !readTextOperand(f, 2, userAgent) ||
      !readTextOperand(f, 3, body)) {
    return;
  }
  const int32_t timeout = f.operandCount > 6 ? timeoutMs(f.i(7)) : -1;
  const bool raw = f.operandCount > 5 && f.x(6) != 0;
  startUrlRequest(url, scriptOperand(f, 4), scriptOperand(f, 5), raw, timeout, userAgent, true,
                  body);
}

void opDispatchUrlResponses(OperationFrame&) { dispatchUrlResponses(); }

void opSeedRandom(OperationFrame& f) { gRandomEngine.seed(static_cast<uint32_t>(f.i(1))); }

// low <= r < high, uniform: 32-bit draws below the largest multiple of the
// range are kept. A high not above low gives low.
void opRandomInRange(OperationFrame& f) {
  const int64_t low = f.i(2);
  const int64_t high = f.i(3);
  if (high <= low) {
    f.store(low);
    return;
  }
  const uint64_t range = static_cast<uint64_t>(high - low);
  const uint64_t limit = (uint64_t{1} << 32) - ((uint64_t{1} << 32) % range);
  uint64_t draw = gRandomEngine();
  while (draw >= limit) draw = gRandomEngine();
  f.store(low + static_cast<int64_t>(draw % range));
}

// Seconds since 1970 (UTC, or local time read as UTC), low 32 bits.
void opStoreUnixTime(OperationFrame& f) {
  int64_t seconds = platform::unixTimeSeconds();
  int64_t local = 0;
  if (f.x(2) != 0 && platform::localTimeAsUtcSeconds(seconds, local)) seconds = local;
  f.store(static_cast<int32_t>(static_cast<uint32_t>(seconds)));
}

void opPlayVideo(OperationFrame& f) {
  EngineString file;
  readTextOperand(f, 1, file);
}

void opSleep(OperationFrame& f) {
  const int32_t ms = f.i(1);
  if (ms > 0) platform::sleepMillis(std::min(ms, kMaxSleepMs));
}

// Restarts a timer on the server clock (o2 not 0) or the mission clock.
void opResetTimer(OperationFrame& f) {
  const int32_t id = f.i(1);
  if (!checkRegisterId(id)) return;
  GameTimer& timer = gExtensionContext.scriptTimers[id];
  timer.clock = f.x(2) != 0 ? kServerClock : kMissionClock;
  timer.reset();
}
void opStoreTimerSeconds(OperationFrame& f) {
  const int32_t id = f.i(2);
  if (!checkRegisterId(id)) return;
  f.store(roundToInt64(gExtensionContext.scriptTimers[id].elapsedSeconds()));
}

void opOpenUrl(OperationFrame& f) {
  EngineString url;
  if (!readTextOperand(f, 1, url)) return;
  const std::string_view text = url.view();
  for (std::string_view scheme : {"http://", "https://", "ftp://", "ts3server://"}) {
    if (text.starts_with(scheme)) return;
  }
  reportScriptError("Support only http://, https://, ftp:// and ts3server:// urls.");
}

void opSetMainParty(OperationFrame& f) {
  if (checkPartyId(f.i(1))) gGame->mainPartyId = f.i(1);
}
void opStoreMainParty(OperationFrame& f) { f.store(gGame != nullptr ? gGame->mainPartyId : 0); }

void opSeedCRandom(OperationFrame& f) { platform::cSrand(static_cast<uint32_t>(f.i(1))); }

// Milliseconds of application time, rounded as roundToInt64 rounds (an
// exact half down), in double precision so that long uptimes stay exact.
void opStoreAppTime(OperationFrame& f) {
  const double ms = queryAppTimer(kAppTimerAppTime) * 1000.0;
  const double whole = std::floor(ms);
  f.store(static_cast<int64_t>(whole) + (ms - whole > 0.5 ? 1 : 0));
}

void opSkillFlag(OperationFrame& f) {
  const int32_t id = f.i(1);
  if (id < 0 || id >= kSkillCount) return;
  f.condition = (gSkills[static_cast<size_t>(id)].flags & Skill::kLeaderBonus) != 0;
}

void opStoreCampaignClock(OperationFrame& f) { f.store(gameClockNow(kCampaignClock)); }

// The campaign clock and the calendar counters that follow from it.
void opSetCampaignClock(OperationFrame& f) {
  gGameClocks[kCampaignClock] = f.x(1);
  if (gGame == nullptr) return;
  Game& g = *gGame;
  const float hours = g.calendarTimer.elapsedSeconds();
  auto update = [](int32_t& counter, float value) {
    const int32_t whole = truncToInt32(value);
    if (counter != whole) counter = whole;
  };
  update(g.hoursPassed, hours);
  update(g.daysPassed, hours / 24.0f);
  update(g.weeksPassed, hours / 168.0f);
  update(g.monthsPassed, hours / 720.0f);
  update(g.yearsPassed, hours / 8640.0f);
}

void opProfilerStart(OperationFrame&) { gScriptProfiler.start(gModuleName.view(), false); }
void opProfilerStop(OperationFrame&) { gScriptProfiler.stop(); }
void opProfilerRunning(OperationFrame& f) { f.condition = gScriptProfiler.enabled; }
void opProfilerMark(OperationFrame& f) {
  bool kept = true;
  try {
    EngineString name;
    kept = !readTextOperand(f, 1, name) || gScriptProfiler.enterExtension(name.view());
  } catch (const std::bad_alloc&) {
    kept = false;
  }
  if (!kept) reportScriptError("not enough script memory for the profiler's mark names");
}

constexpr OperationRow kExtensionCoreRows[] = {
    {op::store_register, opStoreRegister},
    {op::set_register, opSetRegister},
    {op::store_extension_version, opStoreVersion},
    {op::store_run_context, opStoreRunContext},
    {op::set_result_values, opSetResults},
    {op::store_result_count, opStoreResultCount},
    {op::store_result_value, opStoreResult},
    {op::no_effect_3018, operationDoesNothing},
    {op::send_url_request, opUrlGet},
    {op::seed_extension_random, opSeedRandom},
    {op::store_extension_random_in_range, opRandomInRange},
    {op::store_unix_time, opStoreUnixTime},
    {op::fails_3023, operationFails},
    {op::play_video, opPlayVideo},
    {op::dispatch_url_responses, opDispatchUrlResponses},
    {op::reset_script_timer, opResetTimer},
    {op::store_script_timer_seconds, opStoreTimerSeconds},
    {op::open_url, opOpenUrl},
    {op::set_main_party, opSetMainParty},
    {op::store_main_party, opStoreMainParty},
    {op::no_effect_3032, operationDoesNothing},
    {op::send_url_post_request, opUrlPost},
    {op::seed_c_random, opSeedCRandom},
    {op::store_application_time, opStoreAppTime},
    {op::skill_has_flag_0x10, opSkillFlag},
    {op::store_campaign_clock, opStoreCampaignClock},
    {op::set_campaign_clock, opSetCampaignClock},
    {op::no_effect_3039, operationDoesNothing},
    {op::no_effect_3044, operationDoesNothing},
    {op::no_effect_3100, operationDoesNothing},
    {op::fails_3101, operationFails},
    {op::fails_3102, operationFails},
};

// The rows that block the thread or write files: a family of their own, so
// that a sweep over the band neither sleeps nor leaves profiles behind.
constexpr OperationRow kHostRows[] = {
    {op::sleep_milliseconds, opSleep},
    {op::profiler_start, opProfilerStart},
    {op::profiler_stop, opProfilerStop},
    {op::profiler_is_running, opProfilerRunning},
    {op::profiler_mark, opProfilerMark},
};

}  // namespace

void installExtensionCoreOperations() {
  installOperationFamily("extension core", kExtensionCoreRows);
  installOperationFamily("extension host services", kHostRows);
}
