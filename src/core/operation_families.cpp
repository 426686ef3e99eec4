#include "core/operation_families.h"

#include "base/engine_string.h"
#include "campaign/campaign_hooks.h"
#include "campaign/ops/families.h"
#include "campaign/record_loops.h"
#include "core/server_app.h"
#include "mission/ops/families.h"
#include "mission/record_loops.h"
#include "mission/record_walks.h"
#include "module/ops/families.h"
#include "net/player_loop.h"
#include "script/dictionary_key_loop.h"
#include "lua/ops/families.h"
#include "net/module_commands.h"
#include "net/ops/families.h"
#include "script/ops/families.h"

void installOperationFamilies() {
  installScriptOperationFamilies();
  installModuleOperationFamilies();
  installCampaignOperationFamilies();
  installMissionOperationFamilies();
  installDictionaryKeyLoop();
  installCampaignRecordLoops();
  installMissionRecordLoops();
  installPlayerLoop();
  installNetOperationFamilies();
  installLuaOperationFamilies();
  // A module script's console command runs as one typed at the console,
  // but the files and folders it names stay inside the server's folder.
  setModuleCommandRunner([](EngineString& result, const EngineString& line) {
    gServerApp.executeScriptCommand(result, line);
  });
  // Script reloads of the troops and item kinds wait for a mission without
  // agents or objects.
  setMissionRecordsCheck([] {
    return firstAgentIndex() < agentIndexEnd() || missionObjectIndexFrom(0) < missionObjectIndexEnd();
  });
}
