// Empty-world forms of the module data services: no record is loaded.
#include "module/module_services.h"

#include "base/log.h"
#include "campaign/game.h"
#include "core/server_app.h"
#include "lua/lua_host.h"

MissionTemplate* gMissionTemplates = nullptr;
int32_t gNumMissionTemplates = 0;

void loadItemModifiers() {}
void loadFloraKinds() {}
void loadGroundSpecs() {}
void loadSkyboxes() {}

void freeModuleRecordArrays() {
  delete[] gMissionTemplates;
  gMissionTemplates = nullptr;
  gNumMissionTemplates = 0;
}

void ServerApp::loadModuleData() {
  logInfo("Initializing lua...");
  gLuaHost.init();
}

void Game::loadModuleRecords() {}
