// The start of a new campaign, in the order the game rules give: script
// state, clocks and calendar, parties, template counters, troops (free
// points, heroes' equipment, generated faces, default divisions), group
// names, the main party's soldier seeds and the player troop.
#include <string>

#include "base/clocks.h"
#include "base/language_strings.h"
#include "campaign/game.h"
#include "module/face.h"
#include "module/party_template.h"
#include "module/skill.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "script/extension_context.h"

namespace {

// Hours the campaign starts after its calendar origin, in clock-1 ticks.
constexpr int64_t kStartTicks = 600000;
// Mounted troops with this pair of flags have default division 2.
constexpr uint64_t kMountedClassFlags = troop_flag::kMounted | troop_flag::kMountedDivision;

}  // namespace

void startNewGame() {
  gExtensionContext.resetForNewGame();
  gGameClocks[kCampaignClock] = kStartTicks;
  Game* g = gGame;
  if (g == nullptr) return;
  g->triggers.randomizeTimers();
  g->simpleTriggers.randomizeTimers();
  g->calendarTimer.stamp = gGameClocks[kCampaignClock] - kStartTicks;
  g->campaignSeed = platform::cRand();
  g->hoursPassed = 0;
  g->daysPassed = -1;
  g->weeksPassed = -1;
  g->monthsPassed = -1;
  g->yearsPassed = -1;
  g->showNotifications = 0;

  g->loadParties();
  // The main party's aggressiveness (bits 4-7 of its second flag word) is 8.
  if (Party* main = g->mainParty()) main->aiTraits = (main->aiTraits & ~0x70u) | 0x80u;

  for (PartyTemplate& t : gPartyTemplates) t.counters = {};

  platform::cSrand(static_cast<uint32_t>(g->campaignSeed));
  for (int32_t i = 0; i < g->numTroops(); ++i) {
    Troop& troop = g->troops[static_cast<size_t>(i)];
    if (i != g->playerTroop) troop.recomputeFreePoints();
    if (troop.isHero()) troop.autoEquip(-1, false, false);
    if ((troop.flags & troop_flag::kGeneratedFace) != 0) generateTroopFaces(troop.faceKeys1, troop.faceKeys2);
    troop.classValue = (troop.flags & kMountedClassFlags) == kMountedClassFlags
                           ? 2
                           : ((troop.flags & troop_flag::kDivisionOne) != 0 ? 1 : 0);
  }

  for (int32_t i = 0; i < Game::kPartyGroups; ++i) {
    const std::string id = "ui_group_" + std::to_string(i + 1);
    g->partyGroupNames[static_cast<size_t>(i)].assign(lookupLanguageString(EngineString(id.c_str())));
  }

  platform::cSrand(static_cast<uint32_t>(platform::systemMillis()));
  for (int32_t& seed : g->mainPartySeeds) seed = platform::cRand();

  if (g->playerTroop >= 0 && g->playerTroop < g->numTroops()) {
    Troop& player = g->troops[static_cast<size_t>(g->playerTroop)];
    player.name.clear();
    // The rules draw a starting value here that no field keeps; the draw
    // stays so that the generator's sequence is the game's.
    (void)(107 + platform::cRand() % 50);
    player.gold = 0;
    player.hitPoints = static_cast<float>(player.maxHitPoints());
    player.freeAttributePoints = 4;
    player.freeSkillPoints = 4;
    player.freeWeaponPoints = 10;
    for (int32_t s = 0; s < kSkillCount; ++s) player.setSkillLevel(s, 0);
  }
  g->refreshTroopInventories();
}
