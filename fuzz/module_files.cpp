// Every module file loader over one file of arbitrary bytes. The first byte
// picks the loader, the rest is the file it reads from a module folder of
// its own.
//
// Property: a loader either returns or stops with one of the fatal texts a
// damaged file can give (a file that ends early, a negative count, a
// count of none with records after it, a
// script whose statement count does not match its statements, records
// this server does not read yet, an item kind of more than 16 meshes, a
// skeleton model that is not registered: the target registers only
// "skel_horse" and "skel_human"; a record's own limit such as a scene's
// passages, a spawn group's item overrides or a troop's level); never
// "Unable to open file" for a file that is there, and never a crash, an over-read or a hang.
// Records read are bounded by their file: a table never holds more records
// than the file has bytes.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "base/paths.h"
#include "campaign/game.h"
#include "fuzz_input.h"
#include "module/face.h"
#include "module/item_kind.h"
#include "module/module_loaders.h"
#include "module/records.h"
#include "module/scripts_file.h"
#include "module/strings.h"
#include "scene/resource_manager.h"
#include "scene/skeleton.h"
#include "script/scripts_table.h"
#include "script/trigger.h"

namespace {

struct Loader {
  const char* file;  // relative to the module folder, '/' between parts
  void (*load)();
};

void gameTriggers() {
  TriggerList list;
  loadGameTriggers(list);
}
void gameSimpleTriggers() {
  SimpleTriggerList list;
  loadGameSimpleTriggers(list);
}
void factions() {
  std::vector<Faction> table;
  loadFactions(table);
}
void troops() {
  std::vector<Troop> table;
  loadTroops(table);
}

void registerSkeletons() {
  for (const char* name : {"skel_horse", "skel_human"}) {
    if (gResourceManager.findSkeletonModel(EngineString(name)) != nullptr) continue;
    auto model = std::make_unique<SkeletonModel>();
    model->name = name;
    gResourceManager.registerResource(std::move(model), EngineString("fuzz.brf"));
  }
}
void scenes() {
  std::vector<Scene> table;
  const int32_t count = loadScenes(table);
  fuzz::require(table.size() == static_cast<size_t>(count) + 1, "a scene table holds one record more than its count");
}
void quests() {
  std::vector<Quest> table;
  loadQuests(table);
}
void infoPages() {
  std::vector<InfoPage> table;
  loadInfoPages(table);
}
// parties.txt into a game of its own, which keeps no troops: every stack
// read is dropped, and a party never holds more stacks than the file has
// bytes.
void parties() {
  Game game;
  gGame = &game;
  struct Restore {
    ~Restore() { gGame = nullptr; }
  } restore;
  game.loadParties();
  for (int32_t id = game.parties.firstUsedId(); id < game.parties.nextNewId(); game.parties.nextUsedId(id)) {
    fuzz::require(game.party(id)->stackCount == 0, "stacks of troops the module lacks are dropped");
  }
}

const Loader kLoaders[] = {
    {"Data/item_modifiers.txt", loadItemModifiers},
    {"Data/flora_kinds.txt", loadFloraKinds},
    {"Data/ground_specs.txt", loadGroundSpecs},
    {"Data/skyboxes.txt", loadSkyboxes},
    {"sounds.txt", loadSoundsFile},
    {"particle_systems.txt", loadParticleSystemsFile},
    {"skins.txt", loadSkinsFile},
    {"scene_props.txt", loadScenePropKinds},
    {"menus.txt", loadGameMenus},
    {"scripts.txt", loadScriptsFile},
    {"map_icons.txt", loadMapIcons},
    {"strings.txt", loadStringsFile},
    {"quick_strings.txt", loadQuickStringsFile},
    {nullptr, loadItemKinds},  // gItemKindsFileName
    {"conversation.txt", loadConversationFile},
    {"mission_templates.txt", loadMissionTemplates},
    {"party_templates.txt", loadPartyTemplates},
    {"actions.txt", loadActionsFile},
    {"factions.txt", factions},
    {"skills.txt", loadSkills},
    {nullptr, troops},  // gTroopsFileName
    {"scenes.txt", scenes},
    {"quests.txt", quests},
    {"info_pages.txt", infoPages},
    {"triggers.txt", gameTriggers},
    {"simple_triggers.txt", gameSimpleTriggers},
    {nullptr, parties},  // gPartiesFileName
};
constexpr size_t kLoaderCount = sizeof(kLoaders) / sizeof(kLoaders[0]);

std::string fileOf(size_t index) {
  if (kLoaders[index].file != nullptr) return kLoaders[index].file;
  switch (index) {
    case 13: return gItemKindsFileName.str();
    case 20: return gTroopsFileName.str();
    default: return gPartiesFileName.str();
  }
}

bool isDamagedFileText(const EngineString& text) {
  return fuzz::startsWith(text, "ERROR: Unexpected End of File while reading file: ") ||
         fuzz::startsWith(text, "ERROR: Invalid record count -") ||
         fuzz::startsWith(text, "ERROR: Invalid record count 0 in file: ") ||
         fuzz::startsWith(text, "ERROR: Unable to load ") ||
         fuzz::startsWith(text, "ERROR: Error too many variation on mesh ") ||
         fuzz::startsWith(text, "ERROR: Failed to get skeleton model ") ||
         fuzz::startsWith(text, "ERROR: Number of passages for site ") ||
         fuzz::startsWith(text, "ERROR: Too many item overrides: ") ||
         fuzz::startsWith(text, "ERROR: Invalid party records in file: ") ||
         fuzz::startsWith(text, "ERROR: Invalid troop level ") ||
         fuzz::startsWith(text, "ERROR: Statement count does not match the statements of Script [");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t index = data[0] % kLoaderCount;
  const std::filesystem::path folder = fuzz::tempFolder() / "module";
  gModulePath.assignStdString(folder.string() + "/");
  fuzz::writeInput(folder / fileOf(index), data + 1, size - 1);

  registerSkeletons();
  fuzz::FatalErrorsThrow fatalErrorsThrow;
  try {
    kLoaders[index].load();
    if (gItemKinds.size() > size || gFace.skins.size() > size) fuzz::propertyFailed("more records than bytes");
  } catch (const fuzz::FatalErrorThrown&) {
    if (!isDamagedFileText(gFatalErrorText)) fuzz::propertyFailed(gFatalErrorText.c_str());
  }
  gScripts.clear();
  resetModuleData();
  return 0;
}
