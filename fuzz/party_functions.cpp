// The party and troop functions of the game run as a byte-coded sequence on a
// small game (six troops, two party templates, no map). Each step is one
// byte choosing the function and three argument bytes: party ids, troop
// ids and counts, taken as small signed numbers so that missing parties,
// negative counts and ids out of range come up often.
// Property after every step: every party's stacks lie within its array (at
// least 32 long), members before prisoners, no negative count, `wounded` of
// a regular stack at most its count; every group walk and host walk ends.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "base/vector.h"
#include "campaign/game.h"
#include "campaign/party_spawning.h"
#include "fuzz_input.h"
#include "module/party_template.h"
#include "module/troop.h"

namespace {

constexpr int32_t kFuzzTroops = 6;

struct StepReader {
  const uint8_t* data;
  size_t size;
  size_t pos = 0;
  bool more() const { return pos < size; }
  int32_t byte() { return pos < size ? data[pos++] : 0; }
  // -4 .. 27: a few out of range on both sides.
  int32_t small() { return static_cast<int32_t>(byte() % 32) - 4; }
};

void checkParties(Game& g) {
  for (int32_t id = g.parties.firstUsedId(); id < g.parties.nextNewId(); g.parties.nextUsedId(id)) {
    const Party* p = g.party(id);
    if (p == nullptr) continue;
    fuzz::require(p->stackCount >= 0 && p->stackCount <= Party::kMaxStacks, "stack count within the limit");
    fuzz::require(p->stacks.size() == static_cast<size_t>(std::max(p->stackCount.get(), Party::kMinStackArray)),
                  "stack array length");
    bool prisoners = false;
    for (int32_t i = 0; i < p->stackCount; ++i) {
      const PartyStack& s = p->stack(i);
      fuzz::require(!prisoners || s.isPrisoner(), "members before prisoners");
      prisoners = prisoners || s.isPrisoner();
      fuzz::require(s.count >= 0, "no negative count");
      const bool hero = s.troop >= 0 && s.troop < g.numTroops() && g.troops[static_cast<size_t>(s.troop)].isHero();
      if (!hero) fuzz::require(s.wounded <= s.count, "wounded at most count");
    }
    int32_t group[128];
    fuzz::require(g.collectPartyGroup(id, group, 128) <= 128, "group walks end");
    (void)g.rootParty(id);
  }
}

void step(Game& g, StepReader& in) {
  const int32_t op = in.byte() % 24;
  const int32_t a = in.small();
  const int32_t b = in.small();
  const int32_t c = in.small();
  switch (op) {
    case 0: g.addTroopsToParty(a, b % kFuzzTroops, c, (b & 1) != 0); break;
    case 1: g.removeTroopsFromParty(a, b % kFuzzTroops, c, (c & 1) != 0, (b & 1) != 0); break;
    case 2: g.mergePartyInto(a, b, (c & 1) != 0); break;
    case 3: g.attachParty(a, b); break;
    case 4: g.detachParty(a); break;
    case 5: g.removeParty(a); break;
    case 6: g.purgeRemovedParties(); break;
    case 7: g.createParty(Vector2{static_cast<float>(b), static_cast<float>(c)}, a % 3); break;
    case 8: g.addTemplateTroops(a, b % 3, (c & 1) != 0); break;
    case 9: g.copyGroupTroopsInto(a, b); break;
    case 10: g.upgradePartyTroops(a, b % 3, c * 100); break;
    case 11: g.sharePartyXp(a, static_cast<float>(b * 50)); break;
    case 12: g.inflictGroupCasualties(a, c, b); break;
    case 13: g.distributeTroopsToGroup(a, b); break;
    case 14:
      if (g.partyExists(a) && g.partyExists(b)) g.startEncounter(a, b);
      break;
    case 15: (void)g.battleAdvantage(a, b, c); break;
    case 16: g.attachPartyToEncounterSide(a, b); break;
    case 17:
      if (Party* p = g.party(a)) p->leaveMapEvent();
      break;
    case 18: (void)g.partyFitsInto(a, b, (c & 1) != 0); break;
    case 19: g.tidyPartyStacks(a); break;
    case 20:
      if (Party* p = g.party(a)) {
        const int32_t i = std::clamp(b, 0, std::max(0, p->stackCount - 1));
        if (i < p->stackCount) p->stack(i).readyToUpgrade = c;
      }
      break;
    case 21: g.mainPartyId = a; break;
    case 22: g.encounterOpen = static_cast<uint8_t>(b & 1); g.encounterPartyIds = {a, c}; break;
    default: (void)g.individualTroopSeed(a, b, c); break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Game game;
  game.troops.resize(kFuzzTroops);
  game.troops[0].flags = troop_flag::kHero;
  game.troops[1].flags = troop_flag::kHero;
  for (int32_t i = 0; i < kFuzzTroops; ++i) {
    Troop& t = game.troops[static_cast<size_t>(i)];
    t.hitPoints = 40.0f;
    t.upgrade1 = i + 1 < kFuzzTroops ? i + 1 : 0;
    t.upgrade2 = i >= 2 ? 2 : 0;  // some chains lead back
  }
  gPartyTemplates.assign(3, PartyTemplate{});
  gPartyTemplates[1].stacks[0] = PartyTemplateStack{2, 1, 4, 0};
  gPartyTemplates[2].stacks[0] = PartyTemplateStack{3, 0, 9, 1};
  gPartyTemplates[2].stacks[1] = PartyTemplateStack{7, 1, 2, 0};  // no such troop
  gGame = &game;
  for (int32_t i = 0; i < 4; ++i) {
    const int32_t id = game.parties.allocate();
    game.party(id)->reset();
    game.party(id)->addTroops(2 + i, 3 + i, 0, i, true);
  }
  StepReader in{data, size};
  for (int32_t steps = 0; in.more() && steps < 2000; ++steps) {
    step(game, in);
    checkParties(game);
  }
  gGame = nullptr;
  gPartyTemplates.clear();
  return 0;
}
