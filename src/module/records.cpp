/*
 * Returns the module's global tables to their state before loading and holds the switchable data
 * file names. The default names are constants used both at startup and by the reset, so the two
 * cannot differ. Tables that a caller passes to its loader, such as quests and scenes, are not
 * touched here.
 */
#include "module/records.h"

#include "module/action.h"
#include "module/conversation.h"
#include "module/face.h"
#include "module/flora_kind.h"
#include "module/game_menu.h"
#include "module/ground_spec.h"
#include "module/item_kind.h"
#include "module/item_modifier.h"
#include "module/map_icon.h"
#include "module/module_loaders.h"
#include "module/party_template.h"
#include "module/scene_prop_kind.h"
#include "module/skill.h"
#include "module/skybox.h"
#include "module/strings.h"
#include "scene/sound_table.h"

namespace {

constexpr const char kItemKindsFile[] = "item_kinds1.txt";
constexpr const char kTroopsFile[] = "troops.txt";
constexpr const char kPartiesFile[] = "parties.txt";

}  // namespace

EngineString gItemKindsFileName = kItemKindsFile;
EngineString gTroopsFileName = kTroopsFile;
EngineString gPartiesFileName = kPartiesFile;

void resetModuleData() {
  gScenePropKinds.clear();
  gGameMenus.clear();
  gGameMenuItems.clear();
  gMapIcons.clear();
  gMissionTemplates.clear();
  gPartyTemplates.clear();
  gConversation.sentences.clear();
  gActions.clear();
  gFloraKinds.clear();
  gGroundSpecs.clear();
  gSkyboxes.clear();
  gStrings.clear();
  gQuickStrings.clear();
  // There is no table to clear for particle systems; id checks see this number directly.
  gParticleSystemCount = 0;
  resetSoundTable();
  gItemModifiers = {};
  gItemKinds.clear();
  // A fixed array cannot be emptied: each of the 42 skills goes back to its defaults, maximum
  // level 0 and flags 256.
  gSkills = {};
  gFace.skins.clear();
  // moduleSkinCount returns this field, not the size of the vector cleared above.
  gFace.skinCount = 0;
  gFace.resetValues();
  gItemKindsFileName.assignCString(kItemKindsFile);
  gTroopsFileName.assignCString(kTroopsFile);
  gPartiesFileName.assignCString(kPartiesFile);
}
