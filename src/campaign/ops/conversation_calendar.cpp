// Conversation and encounter values, the quest the conversation partner
// gave, three stored values of a quest, the campaign calendar, and random
// picks of quests, parties, troops and items for the campaign.
#include <cstdint>

#include "base/math_utils.h"
#include "campaign/campaign_books.h"
#include "campaign/game.h"
#include "campaign/id_checks.h"
#include "campaign/ops/families.h"
#include "module/conversation.h"
#include "module/quest.h"
#include "module/troop.h"
#include "script/dispatch.h"
#include "script/opcodes.h"
#include "script/registers.h"

namespace {

// How many more draws 2255 makes for a second party that differs from the
// first.
constexpr int32_t kSecondPartyDraws = 100000;
constexpr int32_t kCalendarHoursPerDay = 24;

// Item types of the random picks (a slot of -1 names no type).
constexpr int32_t kPickNoItemType = -1;
constexpr int32_t kPickHorseType = 1;
constexpr int32_t kPickOneHandedType = 2;
constexpr int32_t kPickTwoHandedType = 3;
constexpr int32_t kPickPolearmType = 4;
constexpr int32_t kPickHeadArmourType = 12;
constexpr int32_t kPickBodyArmourType = 13;
constexpr int32_t kPickFootArmourType = 14;
constexpr int32_t kPickHandArmourType = 15;

// The stored values of a quest as the operations number them.
enum QuestValue : int32_t { kFirstQuestValue = 0, kSecondQuestValue = 1, kThirdQuestValue = 2 };

void opSetConversationSpeakerTroop(OperationFrame& f) {
  if (checkTroopId(f.i(1))) gConversation.speakerOverrideTroop = f.i(1);
}

void opStoreConversationTroop(OperationFrame& f) { f.store(gConversation.partnerTroop); }

void opStorePartnerFaction(OperationFrame& f) {
  const Troop* t = gGame != nullptr ? gGame->troop(gConversation.partnerTroop) : nullptr;
  f.store(t != nullptr ? t->faction : 0);
}

void opStoreEncounteredParty(OperationFrame& f) {
  if (gGame != nullptr) f.store(gGame->encounterPartyIds[0]);
}

void opStoreEncounteredParty2(OperationFrame& f) {
  if (gGame != nullptr) f.store(gGame->encounterPartyIds[1]);
}

void opSetEncounteredParty(OperationFrame& f) {
  if (checkPartyId(f.i(1))) gGame->encounterPartyIds[0] = f.i(1);
}

// The last active quest with flag bit 1 whose giver is the partner troop.
void opStorePartnerQuest(OperationFrame& f) {
  int32_t result = -1;
  if (gGame != nullptr) {
    for (int32_t q = 0; q < static_cast<int32_t>(gGame->quests.size()); ++q) {
      const Quest& quest = gGame->quests[static_cast<size_t>(q)];
      if (quest.isActive() && quest.isRepeatable() && quest.giver == gConversation.partnerTroop) result = q;
    }
  }
  f.store(result);
}

template <QuestValue kValue>
void opStoreQuestValue(OperationFrame& f) {
  if (checkQuestId(f.i(2))) f.store(gGame->quest(f.i(2))->storedValues[kValue]);
}

void opStoreCurrentHours(OperationFrame& f) {
  if (gGame != nullptr) f.store(gGame->hoursPassed);
}

void opStoreTimeOfDay(OperationFrame& f) {
  if (gGame != nullptr) f.store(truncToInt32(gGame->calendarTimer.elapsedSeconds()) % kCalendarHoursPerDay);
}

void opStoreCurrentDay(OperationFrame& f) {
  if (gGame != nullptr) f.store(gGame->daysPassed);
}

void opIsCurrentlyNight(OperationFrame& f) { f.condition = gGame != nullptr && gGame->isNight(); }

// An empty or reversed range has nothing to draw from.
void opStoreRandomQuestInRange(OperationFrame& f) {
  if (gGame == nullptr) return;
  f.store(f.i(3) > f.i(2) ? gGame->randomFreeQuest(f.i(2), f.i(3)) : -1);
}

void opStoreRandomTroopToRaise(OperationFrame& f) {
  if (gGame != nullptr) f.store(randomTroopOfUpgradeChain(f.i(2), 0));
}

void opStoreRandomTroopToCapture(OperationFrame& f) {
  if (gGame != nullptr) f.store(randomTroopOfUpgradeChain(f.i(2), 1));
}

int32_t randomPartyOfPickRange(int32_t lo, int32_t hi) { return hi > lo ? gGame->randomPartyInRange(lo, hi) : -1; }

void opStoreRandomPartyInRange(OperationFrame& f) {
  if (gGame != nullptr) f.store(randomPartyOfPickRange(f.i(2), f.i(3)));
}

// Register 0 = a first party of the range, register 1 = a second drawn
// until it differs (it stays equal when every draw gave the first). The
// second party's draws, the first and the repeats, share one budget, so
// that a wide range with a single party cannot hold the server.
void opStoreTwoRandomParties(OperationFrame& f) {
  if (gGame == nullptr) return;
  const int32_t lo = f.i(1);
  const int32_t hi = f.i(2);
  const int32_t a = randomPartyOfPickRange(lo, hi);
  int32_t drawsLeft = kSecondPartyDraws + 1;
  int32_t b = hi > lo ? gGame->randomPartyInRange(lo, hi, drawsLeft) : -1;
  for (int32_t n = 0; n < kSecondPartyDraws && b == a && a >= 0 && drawsLeft > 0; ++n) {
    b = gGame->randomPartyInRange(lo, hi, drawsLeft);
  }
  gRegisters[0] = a;
  gRegisters[1] = b;
}

void opStoreRandomHorse(OperationFrame& f) {
  if (gGame != nullptr) f.store(randomItemForPlayerLevel(kPickHorseType, kPickNoItemType, kPickNoItemType, kPickNoItemType));
}

void opStoreRandomEquipment(OperationFrame& f) {
  if (gGame != nullptr) {
    f.store(randomItemForPlayerLevel(kPickNoItemType, kPickOneHandedType, kPickTwoHandedType, kPickPolearmType));
  }
}

void opStoreRandomArmour(OperationFrame& f) {
  if (gGame != nullptr) {
    f.store(randomItemForPlayerLevel(kPickHeadArmourType, kPickBodyArmourType, kPickFootArmourType, kPickHandArmourType));
  }
}

constexpr OperationRow kConversationCalendarRows[] = {
    {op::set_conversation_speaker_troop, opSetConversationSpeakerTroop},
    {op::store_conversation_troop, opStoreConversationTroop},
    {op::store_partner_faction, opStorePartnerFaction},
    {op::store_encountered_party, opStoreEncounteredParty},
    {op::store_encountered_party2, opStoreEncounteredParty2},
    {op::set_encountered_party, opSetEncounteredParty},
    {op::store_partner_quest, opStorePartnerQuest},
    {op::store_random_quest_in_range, opStoreRandomQuestInRange},
    {op::store_random_troop_to_raise, opStoreRandomTroopToRaise},
    {op::store_random_troop_to_capture, opStoreRandomTroopToCapture},
    {op::store_random_party_in_range, opStoreRandomPartyInRange},
    {op::store_two_random_parties_in_range, opStoreTwoRandomParties},
    {op::store_random_horse, opStoreRandomHorse},
    {op::store_random_equipment, opStoreRandomEquipment},
    {op::store_random_armor, opStoreRandomArmour},
    {op::store_quest_number, opStoreQuestValue<kThirdQuestValue>},
    {op::store_quest_item, opStoreQuestValue<kSecondQuestValue>},
    {op::store_quest_troop, opStoreQuestValue<kFirstQuestValue>},
    {op::store_current_hours, opStoreCurrentHours},
    {op::store_time_of_day, opStoreTimeOfDay},
    {op::store_current_day, opStoreCurrentDay},
    {op::is_currently_night, opIsCurrentlyNight},
};

}  // namespace

void installConversationCalendarOperations() {
  installOperationFamily("conversation, quests and calendar", kConversationCalendarRows);
}
