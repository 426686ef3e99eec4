// A savegame loaded into a small module of the target's own: two troops
// (the player, a hero, and a regular), one faction, quest, info page, scene,
// party template and item kind. The input is the whole file; a header the
// start-up would refuse ends the input there, as it does in the server.
//
// Properties: the load either ends with a load error ("Load error: ...",
// fatal in the server, unwound here) or leaves a game whose party pool
// iterates over each record in use once and ends, whose hosts and attached
// lists name parties that exist, whose attached lists hold no cycle, and
// whose stacks, inventories and map events name records the module has.
// A game that loaded survives a round trip: saved, loaded into a fresh game
// and saved again, the second load succeeds, reads the whole save and passes
// the same checks, and the second save is byte for byte the first.
// The campaign then runs on the loaded game (without a map): a few frames,
// the first of them crossing a game hour, and an hourly pass of its own (the
// frames run one only when the calendar passes its saved hour count), so
// that values the load lets through reach the tick's arithmetic, whose
// faults the sanitizers report. What the frames leave saves a file that
// loads again and passes the same checks. Then the campaign clock moves as a
// script may move it (to any i64: the input's last eight bytes, read as one
// value, and that value's distance in hours past the i32 range), more frames
// run, and the game saves a file that loads again: every save the game
// writes loads.
// Memory stays bounded by the input (every count is checked against the
// bytes left before anything is allocated); the fuzzer's memory limit
// watches that.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/clocks.h"
#include "base/paths.h"
#include "base/stream.h"
#include "campaign/game.h"
#include "campaign/savegame.h"
#include "fuzz_input.h"
#include "module/item_kind.h"
#include "module/party_template.h"
#include "module/skill.h"
#include "script/hook_scripts.h"
#include "script/registers.h"
#include "support/settings_snapshot.h"

namespace {

void buildModule(Game& g) {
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

bool partyOrNone(const Game& g, int32_t id) { return id == -1 || g.partyExists(id); }

void checkGame(Game& g) {
  std::set<int32_t> used;
  for (int32_t slot = 0; slot < g.parties.slotCount(); ++slot) {
    if (g.parties.recordAt(slot).state == PooledRecord::kUsed) used.insert(g.parties.recordAt(slot).id);
  }
  size_t visited = 0;
  for (int32_t id = g.parties.firstUsedId(); id < g.parties.nextNewId(); g.parties.nextUsedId(id)) {
    if (++visited > used.size()) fuzz::propertyFailed("the party pool does not end");
    const Party& p = *g.party(id);
    if (!partyOrNone(g, p.host)) fuzz::propertyFailed("a host names no party");
    if (p.faction < -1 || p.faction >= g.numFactions()) fuzz::propertyFailed("a party names no faction");
    for (int32_t a : p.attached) {
      if (!g.partyExists(a)) fuzz::propertyFailed("an attached id names no party");
    }
    for (int32_t i = 0; i < p.stackCount; ++i) {
      if (p.stack(i).troop < 0 || p.stack(i).troop >= g.numTroops()) fuzz::propertyFailed("a stack names no troop");
    }
  }
  if (visited != used.size()) fuzz::propertyFailed("the party pool missed a record");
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
      if (mark[child] == 1) fuzz::propertyFailed("attached lists form a cycle");
      if (mark[child] == 0) {
        mark[child] = 1;
        path.emplace_back(child, 0);
      }
    }
  }
  const auto kinds = static_cast<int32_t>(gItemKinds.size());
  for (const Troop& t : g.troops) {
    for (const ItemSlot& s : t.inventory) {
      if (s.kindId < -1 || s.kindId >= kinds) fuzz::propertyFailed("an inventory names no item kind");
    }
  }
  for (int32_t s = g.mapEvents.firstUsed(); s < g.mapEvents.usedEnd(); g.mapEvents.nextUsed(s)) {
    const MapEvent& e = g.mapEvents.recordAt(s);
    if (e.eventState == MapEvent::kBattle && (!g.partyExists(e.attackerId) || !g.partyExists(e.defenderId))) {
      fuzz::propertyFailed("a battle of parties that are gone");
    }
  }
}


// Loads the game state that follows the header into a fresh game of the
// small module (the game becomes gGame). True when it loaded; a load error
// is unwound, and any other fatal error breaks a property.
bool loadInto(Game& game, BinaryReader& reader, int32_t version) {
  buildModule(game);
  gGame = &game;
  gLoadedSaveVersion = version;
  fuzz::FatalErrorsThrow errorsThrow;
  try {
    loadGameState(reader);
    return true;
  } catch (const fuzz::FatalErrorThrown&) {
    if (!fuzz::startsWith(gFatalErrorText, "ERROR: Load error: ")) {
      fuzz::propertyFailed("a damaged savegame gave another error than a load error");
    }
    return false;
  }
}

// The game state of gGame as the save writes it.
std::string savedState() {
  BinaryWriter out;
  writeGameState(out);
  return out.buffer().str();
}

// Loads a game state that the save wrote (as the newest version, through
// the file `name`) into game, which becomes gGame, and checks it; a load
// error breaks the property `what`. The reader is the caller's, at the end
// of what the load read.
void loadSavedState(Game& game, BinaryReader& reader, const std::string& state, const char* name, const char* what) {
  const std::string path = fuzz::writeInput(name, state);
  fuzz::require(reader.open(EngineString(path.c_str())), "a saved state opens");
  if (!loadInto(game, reader, kSavegameVersion)) {
    std::fprintf(stderr, "fuzz: the load of %s: %s\n", name, gFatalErrorText.c_str());
    fuzz::propertyFailed(what);
  }
  checkGame(game);
}

// The real seconds of each frame: at the default time multiplier (a quarter
// game hour a second) the first frame crosses an hour.
constexpr float kFrameSeconds = 4.0f;
constexpr int kFrames = 3;

// Campaign clocks a script may set (set_campaign_clock takes any i64): the
// input's last eight bytes as one value, and 2^31 + 1000 game hours past it
// (wrapping, as the clock's own arithmetic does).
std::array<int64_t, 2> scriptClocks(const uint8_t* data, size_t size) {
  uint64_t tail = 0;
  for (size_t i = size > 8 ? size - 8 : 0; i < size; ++i) tail = tail << 8 | data[i];
  constexpr uint64_t kPastTheCounts = ((uint64_t{1} << 31) + 1000) * 100000;
  return {static_cast<int64_t>(tail), static_cast<int64_t>(tail + kPastTheCounts)};
}

// The campaign's frames and an hourly pass on gGame.
void runCampaign(Game& game) {
  for (int frame = 0; frame < kFrames; ++frame) campaignTick(kFrameSeconds);
  game.hourlyPass();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const SettingsSnapshot settings;
  const std::string path = fuzz::writeInput("savegame.sav", fuzz::asText(data, size));
  BinaryReader reader;
  if (!reader.open(EngineString(path.c_str()))) return 0;
  SaveHeader header;
  header.read(reader);
  if (!reader.isOk() || header.magic != kSavegameMagic || header.version < kOldestSavegameVersion ||
      header.version > kSavegameVersion) {
    return 0;
  }

  Game* const previous = gGame;
  Game game;
  if (loadInto(game, reader, header.version)) {
    checkGame(game);
    // Round trip: the loaded game saved, that save loaded into a fresh game
    // and saved again. What the load kept must survive a save and a load:
    // the second load succeeds and the two saves are the same bytes.
    const std::string first = savedState();
    Game reloaded;
    BinaryReader resaved;
    loadSavedState(reloaded, resaved, first, "resaved.sav", "a saved game loads again");
    fuzz::require(resaved.atEnd(), "the second load reads the whole save");
    fuzz::require(savedState() == first, "a loaded game saved, loaded and saved again gives the same bytes");

    runCampaign(reloaded);
    checkGame(reloaded);
    Game afterFrames;
    BinaryReader played;
    loadSavedState(afterFrames, played, savedState(), "after_frames.sav",
                   "a game the campaign ran saves a file that loads again");

    for (const int64_t clock : scriptClocks(data, size)) {
      gGameClocks[kCampaignClock] = clock;
      runCampaign(afterFrames);
      Game afterClock;
      BinaryReader moved;
      loadSavedState(afterClock, moved, savedState(), "after_clock.sav",
                     "a game whose clock a script moved saves a file that loads again");
      gGame = &afterFrames;
    }
  }
  gGame = previous;
  gGlobalVariables.clear();
  settings.restore();
  return 0;
}
