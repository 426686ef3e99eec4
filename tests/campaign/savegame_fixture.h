// Loading a savegame file in a test, into a fresh game with the module
// records of the test's own game.
#pragma once

#include <cstdint>
#include <string>

#include "base/stream.h"
#include "campaign/game.h"
#include "campaign/savegame.h"
#include "module/record_fixture.h"

namespace campaign_test {

// g gets the module's records of `module` (troops with their flags and
// names, factions, quests, info pages, scenes, the player troop and the
// save slot), becomes gGame and loads the file's header and game state. The
// fatal error's text, "cannot open", "bytes left over" when the load ends
// before the file does, or "".
inline std::string loadSavegameInto(Game& g, const Game& module, const std::string& path) {
  g.troops.resize(module.troops.size());
  for (size_t i = 0; i < g.troops.size(); ++i) {
    g.troops[i].flags = module.troops[i].flags;
    g.troops[i].name = module.troops[i].name;
  }
  g.factions.resize(module.factions.size());
  for (Faction& f : g.factions) f.relations.assign(g.factions.size(), 0.0f);
  g.quests.resize(module.quests.size());
  g.infoPages.resize(module.infoPages.size());
  g.scenes.resize(module.scenes.size());
  g.playerTroop = module.playerTroop;
  g.saveSlot = module.saveSlot;
  gGame = &g;
  BinaryReader reader;
  if (!reader.open(EngineString(path.c_str()))) return "cannot open";
  SaveHeader header;
  header.read(reader);
  gLoadedSaveVersion = header.version;
  const std::string text = record_test::fatalTextOf([&] { loadGameState(reader); });
  if (text.empty() && reader.buffer().readPos() != static_cast<uint32_t>(reader.buffer().length())) {
    return "bytes left over";
  }
  return text;
}

}  // namespace campaign_test
