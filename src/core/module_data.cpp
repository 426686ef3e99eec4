// The module's global tables in their load order.
#include "base/log.h"
#include "core/server_app.h"
#include "lua/lua_host.h"
#include "base/paths.h"
#include "script/script_profiler.h"
#include "settings/config.h"
#include "module/module_loaders.h"
#include "module/scripts_file.h"
#include "module/strings.h"

// Runs the loaders one after another. Each message is logged before its call, so when a load stops
// the start, the last of these lines names the step it was in; a new loader should keep that
// order.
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
  // Set before the profiler starts, so that a profile opened below has the configured interval
  // from its beginning. The interval is handed over even when profiling is off.
  gScriptProfiler.flushInterval = iFlushInterval;
  // A profile asked for by the operator cannot be opened: fatal.
  if (bEnabled) gScriptProfiler.start(gModuleName.view(), true);
}
