// Getters of the campaign: a troop's gold, level, faction, attributes,
// skills, health and proficiencies, its items and free slots; party sizes,
// the main party's troops and wounded, a party's scripted and current AI
// state and the distance between parties; the party templates' counters,
// counting and picking parties of a template; relations between factions.
// Nothing here changes the campaign.
#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdint>
#include <vector>

#include "base/math_utils.h"
#include "base/random.h"
#include "campaign/campaign_books.h"
#include "campaign/game.h"
#include "campaign/id_checks.h"
#include "campaign/ops/families.h"
#include "campaign/troop_items.h"
#include "campaign/troop_rules.h"
#include "module/faction.h"
#include "module/id_checks.h"
#include "module/party_template.h"
#include "module/troop.h"
#include "script/dispatch.h"
#include "script/opcodes.h"
#include "script/text_registers.h"
#include "script/validators.h"

namespace {

constexpr int32_t kTroopAttributes = 4;
constexpr int32_t kTroopProficiencies = 7;
// What the free stack counts answer, whatever their operands.
constexpr int32_t kFreeStackAnswer = 10;
// Missing hit points of a hero to wounded soldiers.
constexpr float kHeroWoundFactor = 0.15f;

enum TemplateCounter : int32_t { kPartiesCreated = 0, kPartiesRemoved = 1, kPartiesCountedAtEvents = 2 };

// Sums over stacks are kept in 64 bits and saturate at the largest 32-bit
// count, as the party totals do: stacks that scripts filled to that count
// never make a sum wrap.
int32_t saturatedStackSum(int64_t sum) { return static_cast<int32_t>(std::min<int64_t>(sum, INT32_MAX)); }

Troop* queriedCampaignTroop(const OperationFrame& f, int32_t k) {
  return checkTroopId(f.i(k)) ? gGame->troop(f.i(k)) : nullptr;
}

Party* queriedCampaignParty(const OperationFrame& f, int32_t k) {
  return checkPartyId(f.i(k)) ? gGame->party(f.i(k)) : nullptr;
}

void opStoreTroopGold(OperationFrame& f) {
  if (Troop* t = queriedCampaignTroop(f, 2)) f.store(t->gold);
}

void opStoreItemKindCount(OperationFrame& f) {
  if (checkTroopId(f.i(3))) f.store(countTroopItems(f.i(3), f.i(2), true));
}

void opStoreFreeInventoryCapacity(OperationFrame& f) {
  Troop* t = queriedCampaignTroop(f, 2);
  if (t == nullptr) return;
  int32_t free = 0;
  const int32_t capacity = t->inventoryCapacity();
  for (int32_t i = 0; i < capacity && i < static_cast<int32_t>(t->inventory.size()); ++i) {
    if (!t->inventory[static_cast<size_t>(i)].isValid()) ++free;
  }
  f.store(free);
}

void opStoreSkillLevel(OperationFrame& f) {
  if (checkTroopId(f.i(3))) f.store(troopSkillLevel(f.i(3), f.i(2), true));
}

void opStoreCharacterLevel(OperationFrame& f) {
  if (Troop* t = queriedCampaignTroop(f, 2)) f.store(t->level);
}

void opStoreAttributeLevel(OperationFrame& f) {
  Troop* t = queriedCampaignTroop(f, 2);
  if (t != nullptr && f.i(3) >= 0 && f.i(3) < kTroopAttributes) f.store(t->attribute(f.i(3)));
}

void opStoreTroopFaction(OperationFrame& f) {
  if (Troop* t = queriedCampaignTroop(f, 2)) f.store(t->faction);
}

// The hit points, or with x3 = 0 their share of the maximum in percent
// (single precision, truncated).
void opStoreTroopHealth(OperationFrame& f) {
  Troop* t = queriedCampaignTroop(f, 2);
  if (t == nullptr) return;
  if (f.x(3) != 0) {
    f.store(truncToInt32(t->hitPoints));
    return;
  }
  f.store(truncToInt32(t->hitPoints * 100.0f / static_cast<float>(t->maxHitPoints())));
}

void opStoreProficiencyLevel(OperationFrame& f) {
  Troop* t = queriedCampaignTroop(f, 2);
  if (t != nullptr && f.i(3) >= 0 && f.i(3) < kTroopProficiencies) f.store(truncToInt32(t->proficiency(f.i(3))));
}

void opStoreTroopJoinCost(OperationFrame& f) {
  if (checkTroopId(f.i(2))) f.store(troopJoinCost(f.i(2)));
}

void opStoreFreeStackCount(OperationFrame& f) { f.store(kFreeStackAnswer); }

void opStorePartySize(OperationFrame& f) {
  if (Party* p = queriedCampaignParty(f, 2)) f.store(p->totalTroopCount());
}

void opStorePartyMembers(OperationFrame& f) {
  if (Party* p = queriedCampaignParty(f, 2)) f.store(p->memberCount().first);
}

void opStoreTroopKindCount(OperationFrame& f) {
  int64_t n = 0;
  if (const Party* p = gGame != nullptr ? gGame->mainParty() : nullptr) {
    for (int32_t i = 0; i < p->stackCount; ++i) {
      if (p->stack(i).troop == f.i(2)) n += p->stack(i).count;
    }
  }
  f.store(saturatedStackSum(n));
}

void opStoreRegularPrisoners(OperationFrame& f) {
  int64_t n = 0;
  if (const Party* p = gGame != nullptr ? gGame->mainParty() : nullptr) {
    for (int32_t i = 0; i < p->stackCount; ++i) {
      const PartyStack& s = p->stack(i);
      const Troop* t = gGame->troop(s.troop);
      if (s.isPrisoner() && (t == nullptr || !t->isHero())) n += s.count;
    }
  }
  f.store(saturatedStackSum(n));
}

void opStoreTroopMembers(OperationFrame& f) {
  if (checkPartyId(f.i(3))) f.store(gGame->countTroopInParty(f.i(3), f.i(2), false));
}

void opStoreTroopPrisoners(OperationFrame& f) {
  if (checkPartyId(f.i(3))) f.store(gGame->countTroopInParty(f.i(3), f.i(2), true));
}

// Member stacks only: a hero's missing hit points count as wounded soldiers
// (x 0.15, rounded up), a regular stack adds its wounded count.
void opStoreMainPartyWounded(OperationFrame& f) {
  int64_t n = 0;
  if (const Party* p = gGame != nullptr ? gGame->mainParty() : nullptr) {
    for (int32_t i = 0; i < p->stackCount; ++i) {
      const PartyStack& s = p->stack(i);
      if (s.isPrisoner()) continue;
      const Troop* t = gGame->troop(s.troop);
      if (t != nullptr && t->isHero()) {
        n += truncToInt32(std::ceil((static_cast<float>(t->maxHitPoints()) - t->hitPoints) * kHeroWoundFactor));
      } else {
        n += s.wounded;
      }
    }
  }
  f.store(saturatedStackSum(n));
}

void opStoreFactionOfParty(OperationFrame& f) {
  if (Party* p = queriedCampaignParty(f, 2)) f.store(p->faction);
}

void opStorePartyDistance(OperationFrame& f) {
  Party* a = queriedCampaignParty(f, 2);
  Party* b = queriedCampaignParty(f, 3);
  if (a == nullptr || b == nullptr) return;
  const float dx = a->position[0] - b->position[0];
  const float dy = a->position[1] - b->position[1];
  const float dz = a->position[2] - b->position[2];
  f.store(roundToInt(sqrtFloat(dx * dx + dy * dy + dz * dz)));
}

void opStorePartyAiBehaviour(OperationFrame& f) {
  if (Party* p = queriedCampaignParty(f, 2)) f.store(p->defaultBehaviour);
}

void opStorePartyAiObject(OperationFrame& f) {
  if (Party* p = queriedCampaignParty(f, 2)) f.store(p->defaultObject);
}

void opPartyAiTargetPosition(OperationFrame& f) {
  if (!checkRegisterId(f.i(1))) return;
  Party* p = queriedCampaignParty(f, 2);
  if (p == nullptr) return;
  Position& reg = gPositionRegisters[static_cast<uint32_t>(f.i(1))];
  reg = gIdentityFrame;
  reg.o.x = p->defaultTargetPosition.x;
  reg.o.y = p->defaultTargetPosition.y;
}

void opStorePartyCurrentBehaviour(OperationFrame& f) {
  if (Party* p = queriedCampaignParty(f, 2)) f.store(p->behaviour);
}

void opStorePartyCurrentObject(OperationFrame& f) {
  if (Party* p = queriedCampaignParty(f, 2)) f.store(p->object);
}

template <TemplateCounter kCounter>
void opStoreTemplateCounter(OperationFrame& f) {
  if (checkPartyTemplateId(f.i(2))) f.store(gPartyTemplates[static_cast<uint32_t>(f.i(2))].counters[kCounter]);
}

int32_t countPartiesOfTemplate(const Game& g, int32_t templateId) {
  int32_t n = 0;
  for (int32_t id = g.parties.firstUsedId(); id < g.parties.nextNewId(); g.parties.nextUsedId(id)) {
    if (g.party(id)->templateId == templateId) ++n;
  }
  return n;
}

void opStorePartiesOfTemplate(OperationFrame& f) {
  f.store(gGame != nullptr ? countPartiesOfTemplate(*gGame, f.i(2)) : 0);
}

// The parties of the template in id order, then the k-th of a draw (no
// draw for a single party). The matches are kept from the counting pass, so
// the pick needs no second walk over the pool; scripts run on the main
// thread only, so one list serves every call.
void opStoreRandomPartyOfTemplate(OperationFrame& f) {
  static std::vector<int32_t> matches;
  matches.clear();
  if (gGame != nullptr) {
    const Game& g = *gGame;
    for (int32_t id = g.parties.firstUsedId(); id < g.parties.nextNewId(); g.parties.nextUsedId(id)) {
      if (g.party(id)->templateId == f.i(2)) matches.push_back(id);
    }
  }
  const auto c = static_cast<int32_t>(matches.size());
  int32_t result = -1;
  if (c > 0) result = matches[static_cast<size_t>(c > 1 ? randomInt(c) : 0)];
  f.store(result);
  f.condition = result >= 0;
}

void opStoreRelation(OperationFrame& f) {
  if (!checkFactionId(f.i(2)) || !checkFactionId(f.i(3))) return;
  const Faction& from = *gGame->faction(f.i(2));
  const auto to = static_cast<size_t>(f.i(3));
  f.store(roundToInt((to < from.relations.size() ? from.relations[to] : 0.0f) * 100.0f));
}

constexpr OperationRow kCampaignQueryRows[] = {
    {op::store_troop_gold, opStoreTroopGold},
    {op::store_free_stack_count, opStoreFreeStackCount},
    {op::store_free_prisoner_stack_count, opStoreFreeStackCount},
    {op::store_party_size, opStorePartySize},
    {op::store_party_size_wo_prisoners, opStorePartyMembers},
    {op::store_troop_kind_count, opStoreTroopKindCount},
    {op::store_num_regular_prisoners, opStoreRegularPrisoners},
    {op::store_troop_count_companions, opStoreTroopMembers},
    {op::store_troop_count_prisoners, opStoreTroopPrisoners},
    {op::store_item_kind_count, opStoreItemKindCount},
    {op::store_free_inventory_capacity, opStoreFreeInventoryCapacity},
    {op::store_skill_level, opStoreSkillLevel},
    {op::store_character_level, opStoreCharacterLevel},
    {op::store_attribute_level, opStoreAttributeLevel},
    {op::store_troop_faction, opStoreTroopFaction},
    {op::store_troop_health, opStoreTroopHealth},
    {op::store_proficiency_level, opStoreProficiencyLevel},
    {op::store_main_party_wounded, opStoreMainPartyWounded},
    {op::store_relation, opStoreRelation},
    {op::store_faction_of_party, opStoreFactionOfParty},
    {op::store_troop_join_cost, opStoreTroopJoinCost},
    {op::store_distance_to_party_from_party, opStorePartyDistance},
    {op::get_party_ai_behavior, opStorePartyAiBehaviour},
    {op::get_party_ai_object, opStorePartyAiObject},
    {op::party_get_ai_target_position, opPartyAiTargetPosition},
    {op::get_party_ai_current_behavior, opStorePartyCurrentBehaviour},
    {op::get_party_ai_current_object, opStorePartyCurrentObject},
    {op::store_num_parties_created, opStoreTemplateCounter<kPartiesCreated>},
    {op::store_num_parties_destroyed, opStoreTemplateCounter<kPartiesRemoved>},
    {op::store_num_parties_destroyed_by_player, opStoreTemplateCounter<kPartiesCountedAtEvents>},
    {op::store_num_parties_of_template, opStorePartiesOfTemplate},
    {op::store_random_party_of_template, opStoreRandomPartyOfTemplate},
};

}  // namespace

void installCampaignQueryOperations() { installOperationFamily("troop, party and faction queries", kCampaignQueryRows); }
