#include "module/records.h"

#include "module/face.h"
#include "module/item_kind.h"
#include "module/item_modifier.h"
#include "module/module_loaders.h"
#include "module/skill.h"
#include "module/strings.h"
#include "scene/sound_table.h"

namespace {

constexpr const char kItemKindsFile[] = "item_kinds1.txt";
constexpr const char kTroopsFile[] = "troops.txt";
constexpr const char kPartiesFile[] = "parties.txt";

}  // namespace

std::vector<MissionTemplate> gMissionTemplates;
EngineString gItemKindsFileName = kItemKindsFile;
EngineString gTroopsFileName = kTroopsFile;
EngineString gPartiesFileName = kPartiesFile;

void resetModuleData() {
  gMissionTemplates.clear();
  gStrings.clear();
  gQuickStrings.clear();
  gParticleSystemCount = 0;
  resetSoundTable();
  gItemModifiers = {};
  gItemKinds.clear();
  gSkills = {};
  gFace.skins.clear();
  gFace.skinCount = 0;
  gFace.resetValues();
  gItemKindsFileName.assignCString(kItemKindsFile);
  gTroopsFileName.assignCString(kTroopsFile);
  gPartiesFileName.assignCString(kPartiesFile);
}
