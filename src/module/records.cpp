#include "module/records.h"

#include "module/module_loaders.h"
#include "module/strings.h"

std::vector<MissionTemplate> gMissionTemplates;
EngineString gItemKindsFileName = "item_kinds1.txt";
EngineString gTroopsFileName = "troops.txt";
EngineString gPartiesFileName = "parties.txt";

void resetModuleData() {
  gMissionTemplates.clear();
  gStrings.clear();
  gQuickStrings.clear();
  gParticleSystemCount = 0;
  gItemKindsFileName.assignCString("item_kinds1.txt");
  gTroopsFileName.assignCString("troops.txt");
  gPartiesFileName.assignCString("parties.txt");
}
