// The conversation's agents: the scripted agent that a script names, and
// the agent of the conversation partner. Both read the running mission.
#include <cstdint>

#include "campaign/game.h"
#include "mission/id_checks.h"
#include "mission/mission.h"
#include "mission/ops/families.h"
#include "module/conversation.h"
#include "module/troop.h"
#include "script/dispatch.h"
#include "script/opcodes.h"

namespace {

void opSetConversationSpeakerAgent(OperationFrame& f) {
  if (checkAgentId(f.i(1))) gConversation.scriptedAgent = f.i(1);
}

// A regular partner is its agent when one is set; a hero partner (or none
// set) is the last agent of the partner troop in the mission, -1 without
// one.
void opStoreConversationAgent(OperationFrame& f) {
  const int32_t troop = gConversation.partnerTroop;
  const Troop* t = gGame != nullptr ? gGame->troop(troop) : nullptr;
  const bool hero = t != nullptr && t->isHero();
  if (!hero && gConversation.partnerAgent != -1) {
    f.store(gConversation.partnerAgent);
    return;
  }
  f.store(gMission != nullptr ? gMission->lastAgentOfTroop(troop) : -1);
}

constexpr OperationRow kConversationAgentRows[] = {
    {op::set_conversation_speaker_agent, opSetConversationSpeakerAgent},
    {op::store_conversation_agent, opStoreConversationAgent},
};

}  // namespace

void installConversationAgentOperations() {
  installOperationFamily("conversation agents", kConversationAgentRows);
}
