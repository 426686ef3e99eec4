// A small module of the fuzz targets' own and the savegame round trip they
// share: two troops (the player, a hero, and a regular), one faction,
// quest, info page, scene, party template and item kind; a game state
// saved, loaded into a fresh game and checked.
#pragma once

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/clocks.h"
#include "base/stream.h"
#include "campaign/game.h"
#include "campaign/savegame.h"
#include "fuzz_input.h"
#include "module/item_kind.h"
#include "module/party_template.h"
#include "module/skill.h"
#include "script/hook_scripts.h"
#include "script/registers.h"

namespace fuzz {

inline void buildModule(Game& g) {
  g.troops.resize(2);
  g.troops[0].flags = 0x10;
  g.troops[0].name.assignCString("Player");
  g.factions.resize(1);
  g.factions[0].relations.assign(1, 0.0f);
  g.quests.resize(1);
  g.infoPages.resize(1);
  g.scenes.resize(1);
  g.sceneCount = 1;
  gPartyTemplates.clear();
  gPartyTemplates.resize(1);
  gItemKinds.clear();
  gItemKinds.resize(1);
  gGlobalVariables.clear();
  for (Skill& skill : gSkills) skill.maxLevel = 10;
  for (int32_t& hook : gHookScripts) hook = -1;
  gGameClocks[kCampaignClock] = 0;
}

inline bool partyOrNone(const Game& g, int32_t id) { return id == -1 || g.partyExists(id); }

inline void checkGame(Game& g) {
  std::set<int32_t> used;
  for (int32_t slot = 0; slot < g.parties.slotCount(); ++slot) {
    if (g.parties.recordAt(slot).state == PooledRecord::kUsed) used.insert(g.parties.recordAt(slot).id);
  }
  size_t visited = 0;
  for (int32_t id = g.parties.firstUsedId(); id < g.parties.nextNewId(); g.parties.nextUsedId(id)) {
    if (++visited > used.size()) propertyFailed("the party pool does not end");
    const Party& p = *g.party(id);
    if (!partyOrNone(g, p.host)) propertyFailed("a host names no party");
    if (p.faction < -1 || p.faction >= g.numFactions()) propertyFailed("a party names no faction");
    for (int32_t a : p.attached) {
      if (!g.partyExists(a)) propertyFailed("an attached id names no party");
    }
    for (int32_t i = 0; i < p.stackCount; ++i) {
      if (p.stack(i).troop < 0 || p.stack(i).troop >= g.numTroops()) propertyFailed("a stack names no troop");
    }
  }
  if (visited != used.size()) propertyFailed("the party pool missed a record");
  // No attached list leads back to a party on the way (a walk of the lists
  // with the parties on the current path marked).
  std::map<int32_t, int> mark;  // 1 on the path, 2 done
  for (int32_t start : used) {
    if (mark[start] != 0) continue;
    std::vector<std::pair<int32_t, size_t>> path{{start, 0}};
    mark[start] = 1;
    while (!path.empty()) {
      auto& [id, next] = path.back();
      const std::vector<int32_t>& list = g.party(id)->attached;
      if (next >= list.size()) {
        mark[id] = 2;
        path.pop_back();
        continue;
      }
      const int32_t child = list[next++];
      if (mark[child] == 1) propertyFailed("attached lists form a cycle");
      if (mark[child] == 0) {
        mark[child] = 1;
        path.emplace_back(child, 0);
      }
    }
  }
  const auto kinds = static_cast<int32_t>(gItemKinds.size());
  for (const Troop& t : g.troops) {
    for (const ItemSlot& s : t.inventory) {
      if (s.kindId < -1 || s.kindId >= kinds) propertyFailed("an inventory names no item kind");
    }
  }
  for (int32_t s = g.mapEvents.firstUsed(); s < g.mapEvents.usedEnd(); g.mapEvents.nextUsed(s)) {
    const MapEvent& e = g.mapEvents.recordAt(s);
    if (e.eventState == MapEvent::kBattle && (!g.partyExists(e.attackerId) || !g.partyExists(e.defenderId))) {
      propertyFailed("a battle of parties that are gone");
    }
  }
}


// Loads the game state that follows the header into a fresh game of the
// small module (the game becomes gGame). True when it loaded; a load error
// is unwound, and any other fatal error breaks a property.
inline bool loadInto(Game& game, BinaryReader& reader, int32_t version) {
  buildModule(game);
  gGame = &game;
  gLoadedSaveVersion = version;
  FatalErrorsThrow errorsThrow;
  try {
    loadGameState(reader);
    return true;
  } catch (const FatalErrorThrown&) {
    if (!startsWith(gFatalErrorText, "ERROR: Load error: ")) {
      propertyFailed("a damaged savegame gave another error than a load error");
    }
    return false;
  }
}

// The game state of gGame as the save writes it.
inline std::string savedState() {
  BinaryWriter out;
  writeGameState(out);
  return out.buffer().str();
}

// Loads a game state that the save wrote (as the newest version, through
// the file `name`) into game, which becomes gGame, and checks it; a load
// error breaks the property `what`. The reader is the caller's, at the end
// of what the load read.
inline void loadSavedState(Game& game, BinaryReader& reader, const std::string& state, const char* name,
                           const char* what) {
  const std::string path = writeInput(name, state);
  require(reader.open(EngineString(path.c_str())), "a saved state opens");
  if (!loadInto(game, reader, kSavegameVersion)) {
    std::fprintf(stderr, "fuzz: the load of %s: %s\n", name, gFatalErrorText.c_str());
    propertyFailed(what);
  }
  checkGame(game);
}

// The state of gGame saved and loaded into `into` (which becomes gGame)
// through the file `name`, and checked; a failed load breaks `what`.
inline void expectSaveLoads(Game& into, const char* name, const char* what) {
  BinaryReader reader;
  loadSavedState(into, reader, savedState(), name, what);
}

// The round trip of a state the save wrote: loaded into `loaded` (which
// becomes gGame) through the file `name`, the whole of it read, and saved
// again the same bytes; a failed load breaks the property `what`.
inline void expectSameBytesAfterLoad(Game& loaded, const std::string& first, const char* name, const char* what) {
  BinaryReader reader;
  loadSavedState(loaded, reader, first, name, what);
  require(reader.atEnd(), "the load reads the whole save");
  require(savedState() == first, "a game saved, loaded and saved again gives the same bytes");
}

// The real seconds of each frame: at the default time multiplier (a quarter
// game hour a second) the first frame crosses an hour.
constexpr float kFrameSeconds = 4.0f;
constexpr int kFrames = 3;

// The campaign's frames and an hourly pass on gGame.
inline void runCampaign(Game& game) {
  for (int frame = 0; frame < kFrames; ++frame) campaignTick(kFrameSeconds);
  game.hourlyPass();
}


}  // namespace fuzz
