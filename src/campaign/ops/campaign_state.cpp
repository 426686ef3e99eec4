// The operations that read and set values of the game object: the main
// party's approach test, the encounter flag, the player troop, the weather,
// the focus party, the interface request, the main party's wait, the share
// range of template troops, and values that only the operations themselves
// read; with the accepted opcodes of the band that do nothing. Without a
// game the operations change nothing (the conditions fail).
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "base/math_utils.h"
#include "base/vector.h"
#include "campaign/game.h"
#include "campaign/id_checks.h"
#include "campaign/ops/families.h"
#include "campaign/party.h"
#include "script/dispatch.h"
#include "script/opcodes.h"

namespace {

// How far beyond its contact radius the main party must still be from the
// party it approaches for 36 to hold.
constexpr float kApproachRadiusFactor = 2.3f;
// Weather percentages are clamped to 0..99.
constexpr int32_t kWeatherPercentEnd = 100;
// Template share percentages are clamped to 0..101.
constexpr int32_t kMaxTemplateShare = 101;
// The interface request's kind when the statement names none.
constexpr int32_t kDefaultRequestKind = 5;
constexpr float kMaxScriptFactor = 1000.0f;

void opApproachingParty(OperationFrame& f) {
  f.condition = false;
  Game* g = gGame;
  if (g == nullptr) return;
  const Party* main = g->mainParty();
  if (main == nullptr || main->object != f.i(1) || main->behaviour != party_behaviour::kAttack) return;
  const Party* target = g->party(f.i(1));
  if (target == nullptr) return;
  const Vector3 d{target->position[0] - main->position[0], target->position[1] - main->position[1],
                  target->position[2] - main->position[2]};
  f.condition = d.length() > main->radius * kApproachRadiusFactor;
}

void opEncounterActive(OperationFrame& f) { f.condition = gGame != nullptr && gGame->encounterFlag != 0; }

void opSetPlayerTroop(OperationFrame& f) {
  if (checkTroopId(f.i(1))) gGame->playerTroop = f.i(1);
}

void opStoreUnsetValue(OperationFrame& f) {
  if (gGame != nullptr) f.store(gGame->unsetValue);
}

// A weather value as the whole percent scripts read.
int64_t weatherPercent(float value) { return static_cast<int64_t>(value * 100.0f); }

// The percent operand clamped to 0..99, as a fraction.
float weatherFraction(int32_t percent) {
  const int32_t c = percent < 0 ? 0 : std::min(percent, kWeatherPercentEnd - 1);
  return static_cast<float>(c) / 100.0f;
}

void opGetCloudAmount(OperationFrame& f) {
  if (gGame != nullptr) f.store(weatherPercent(gGame->cloudAmount));
}

void opSetCloudAmount(OperationFrame& f) {
  if (gGame != nullptr) gGame->cloudAmount = weatherFraction(f.i(1));
}

void opGetHazeAmount(OperationFrame& f) {
  if (gGame != nullptr) f.store(weatherPercent(gGame->hazeAmount));
}

void opSetHazeAmount(OperationFrame& f) {
  if (gGame != nullptr) gGame->hazeAmount = weatherFraction(f.i(1));
}

void opSetFocusParty(OperationFrame& f) {
  if (!checkPartyId(f.i(1))) return;
  gGame->focusParty = f.i(1);
  gGame->focusPartyFlag = 1;
}

void opSetPendingRequest(OperationFrame& f) {
  if (gGame == nullptr) return;
  Game::PendingRequest& r = gGame->pendingRequest;
  r.first = f.i(1);
  r.second = f.i(2);
  r.kind = f.i(3) != 0 ? f.i(4) : kDefaultRequestKind;
  if (f.i(5) != 0) {
    r.secondByte = 1;
  } else {
    r.firstByte = 1;
  }
}

// 1030 and 1031: the main party's wait; with hours to wait it is either
// held (not attackable) or let go.
void startWait(OperationFrame& f, int32_t interactive) {
  Game* g = gGame;
  if (g == nullptr) return;
  g->waitHours = static_cast<float>(f.x(1));
  g->waitTimeFactor = f.i(2);
  g->waitInteractive = interactive;
  if (f.i(1) <= 0) return;
  const bool attackable = f.x(3) != 0;
  g->waitHeld = attackable ? 0 : 1;
  if (Party* main = g->mainParty()) main->behaviour = attackable ? party_behaviour::kHold : party_behaviour::kArrived;
}

void opRest(OperationFrame& f) { startWait(f, 0); }
void opRestInteractive(OperationFrame& f) { startWait(f, 1); }

void opSetTemplateShare(OperationFrame& f) {
  if (gGame == nullptr) return;
  const int32_t lower = std::clamp(f.i(1), 0, kMaxTemplateShare);
  const int32_t upper = std::clamp(f.i(2), 0, kMaxTemplateShare);
  if (lower > upper) return;
  gGame->templateShareMin = lower;
  gGame->templateShareMax = upper;
}

void opSetScriptFlag(OperationFrame&) {
  if (gGame != nullptr) gGame->scriptFlags |= Game::kScriptFlagRaised;
}

void opSetScriptParty(OperationFrame& f) {
  if (checkPartyId(f.i(1))) gGame->scriptPartyId = f.i(1);
}

void opSetScriptFactor(OperationFrame& f) {
  if (gGame != nullptr) gGame->scriptFactor = clampFloat(static_cast<float>(f.x(1)) / 100.0f, 0.0f, kMaxScriptFactor);
}

void opCampaignNoEffect(OperationFrame&) {}

constexpr OperationRow kCampaignStateRows[] = {
    {op::main_party_is_approaching_party, opApproachingParty},
    {op::encounter_is_active, opEncounterActive},
    {op::set_player_troop, opSetPlayerTroop},
    {op::store_unset_game_value, opStoreUnsetValue},
    {op::get_global_cloud_amount, opGetCloudAmount},
    {op::set_global_cloud_amount, opSetCloudAmount},
    {op::get_global_haze_amount, opGetHazeAmount},
    {op::set_global_haze_amount, opSetHazeAmount},
    {op::set_focus_party, opSetFocusParty},
    {op::set_pending_request, opSetPendingRequest},
    {op::rest_for_hours, opRest},
    {op::rest_for_hours_interactive, opRestInteractive},
    {op::set_template_share_range, opSetTemplateShare},
    {op::set_script_flag, opSetScriptFlag},
    {op::set_script_party, opSetScriptParty},
    {op::set_script_factor, opSetScriptFactor},
    {op::no_effect_1070, opCampaignNoEffect},
    {op::no_effect_1104, opCampaignNoEffect},
    {op::no_effect_1107, opCampaignNoEffect},
    {op::no_effect_1120, opCampaignNoEffect},
    {op::no_effect_1121, opCampaignNoEffect},
    {op::no_effect_1122, opCampaignNoEffect},
    {op::no_effect_1123, opCampaignNoEffect},
    {op::no_effect_1124, opCampaignNoEffect},
    {op::no_effect_1125, opCampaignNoEffect},
    {op::no_effect_1126, opCampaignNoEffect},
    {op::no_effect_1302, opCampaignNoEffect},
    {op::no_effect_1491, opCampaignNoEffect},
};

}  // namespace

void installCampaignStateOperations() { installOperationFamily("campaign state", kCampaignStateRows); }
