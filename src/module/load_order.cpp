// The module's files in their load order: the global tables
// (ServerApp::loadModuleData) and the Game's records
// (Game::loadModuleRecords).
#include "base/clocks.h"
#include "base/log.h"
#include "base/stream.h"
#include "campaign/game.h"
#include "core/server_app.h"
#include "lua/lua_host.h"
#include "module/module_files.h"
#include "module/module_loaders.h"
#include "module/scripts_file.h"
#include "module/strings.h"

void ServerApp::loadModuleData() {
  logInfo("Loading sounds...");
  loadSoundsFile();
  logInfo("Loading particle systems...");
  loadParticleSystemsFile();
  logInfo("Loading skins...");
  loadSkinsFile();
  logInfo("Loading scene props...");
  loadScenePropKinds();
  logInfo("Loading menus...");
  loadGameMenus();
  logInfo("Loading scripts...");
  loadScriptsFile();
  logInfo("Loading map icons...");
  loadMapIcons();
  logInfo("Loading strings...");
  loadStringsFile();
  logInfo("Loading quick strings...");
  loadQuickStringsFile();
  logInfo("Loading item kinds...");
  loadItemKinds();
  logInfo("Loading conversations...");
  loadConversationFile();
  logInfo("Loading mission templates...");
  loadMissionTemplates();
  logInfo("Loading party templates...");
  loadPartyTemplates();
  logInfo("Loading actions...");
  loadActionsFile();
  logInfo("Initializing lua...");
  gLuaHost.init();
  // TODO(profiler): copy iFlushInterval into the profiler and start it when
  // bEnabled is set, once the profiler can record.
}

void Game::loadModuleRecords() {
  loadGameFactions(*this);
  loadGameSkills(*this);
  // TODO(scene): the skeleton bodies (Data\skeleton_bodies.xml) are read and
  // attached here once the skeleton models exist.
  loadGameTroops(*this);
  loadGameScenes(*this);
  loadGameQuests(*this);
  loadGameInfoPages(*this);
  loadGameTriggers(*this);
  loadGameSimpleTriggers(*this);
  // TODO(lua): the OnGameLoad callback runs here once the Lua host has it.
}

namespace {

// Reads a trigger list of the module onto the campaign clock.
template <class List>
void loadTriggerFile(List& list, const char* fileName, const char* owner) {
  TextReader reader;
  openModuleFile(reader, fileName);
  readFileHeader(reader);
  list.setClock(kCampaignClock);
  list.read(reader, EngineString(owner));
  reader.close();
}

}  // namespace

void loadGameTriggers(Game& game) { loadTriggerFile(game.triggers, "triggers.txt", "Game"); }

void loadGameSimpleTriggers(Game& game) {
  loadTriggerFile(game.simpleTriggers, "simple_triggers.txt", "Simple");
}
