// Agent operations that sit in the party band of opcodes: healing the main
// party together with the player's agent, an agent's ground point into a
// position register, refilling the shield in an agent's left hand, and two
// agent state tests.
#include <cstdint>

#include "campaign/campaign_messages.h"
#include "campaign/game.h"
#include "campaign/party.h"
#include "mission/agent.h"
#include "mission/id_checks.h"
#include "mission/mission.h"
#include "mission/ops/families.h"
#include "module/item_slot.h"
#include "module/troop.h"
#include "script/dispatch.h"
#include "script/opcodes.h"
#include "script/text_registers.h"
#include "script/validators.h"

namespace {

constexpr int32_t kLeftHand = 1;

// Heroes of the main party get their full hit points, regular stacks lose
// their wounded; then the player's agent gets its own maximum health.
void opHealMainPartyAndPlayerAgent(OperationFrame&) {
  Party* main = gGame != nullptr ? gGame->mainParty() : nullptr;
  if (main != nullptr) {
    for (int32_t i = 0; i < main->stackCount; ++i) {
      PartyStack& s = main->stack(i);
      if (Troop* t = gGame->troop(s.troop); t != nullptr && t->isHero()) {
        t->hitPoints = static_cast<float>(t->maxHitPoints());
      } else if (s.wounded != 0) {
        s.wounded = 0;
        queuePartyMessage(*main, PartyMessage::kStackWounded, i, 0);
      }
    }
  }
  if (gMission != nullptr && gMission->isValidAgentId(gMission->playerAgentId)) {
    Agent& a = gMission->agent(gMission->playerAgentId);
    a.setHealth(a.maxHealth);
  }
}

void opPositionSetFromAgentGroundPoint(OperationFrame& f) {
  if (!checkRegisterId(f.i(1)) || !checkAgentId(f.i(2))) return;
  const Agent& a = gMission->agent(f.i(2));
  Position& p = gPositionRegisters[f.i(1)];
  p.o.x = a.position.x;
  p.o.y = a.position.y;
  p.o.z = 0.0f;
}

void opAgentRefillLeftHandShield(OperationFrame& f) {
  if (!checkAgentId(f.i(1))) return;
  Agent& a = gMission->agent(f.i(1));
  const int32_t slot = a.wieldedSlots[kLeftHand];
  if (slot < 0 || slot >= static_cast<int32_t>(a.items.size())) return;
  ItemSlot& item = a.items[static_cast<size_t>(slot)];
  if (item.isShield()) item.replenish(0);
}

void opAgentHasScriptedDestinationMode(OperationFrame& f) {
  if (checkAgentId(f.i(1))) f.condition = gMission->agent(f.i(1)).ai.scriptedDestinationMode != 0;
}

// The byte this tests is set to 0 when an agent spawns and nothing on this
// server changes it: the test is false for every agent.
void opAgentSpawnFlagIsSet(OperationFrame& f) {
  if (checkAgentId(f.i(1))) f.condition = false;
}

constexpr OperationRow kPartyBandAgentRows[] = {
    {op::heal_main_party_and_player_agent, opHealMainPartyAndPlayerAgent},
    {op::position_set_from_agent_ground_point, opPositionSetFromAgentGroundPoint},
    {op::agent_refill_left_hand_shield, opAgentRefillLeftHandShield},
    {op::agent_has_scripted_destination_mode, opAgentHasScriptedDestinationMode},
    {op::agent_spawn_flag_is_set, opAgentSpawnFlagIsSet},
};

}  // namespace

void installPartyBandAgentOperations() {
  installOperationFamily("party band agent operations", kPartyBandAgentRows);
}
