// Loaders of the files whose records this server does not read yet. Each
// opens its file, reads the header and the record count and accepts only an
// empty table; the record readers replace these one by one.
#include "base/stream.h"
#include "module/module_files.h"
#include "module/module_loaders.h"
#include "module/records.h"
#include "scene/sound_table.h"

namespace {

// A module file that holds one table: its header when it has one, then the
// record count.
void loadEmptyTable(TextReader& reader, bool hasHeader) {
  if (hasHeader) readFileHeader(reader);
  refuseUnreadRecords(reader, readRecordCount(reader));
  reader.close();
}

void loadEmptyModuleTable(const char* fileName, bool hasHeader) {
  TextReader reader;
  openModuleFile(reader, fileName);
  loadEmptyTable(reader, hasHeader);
}

}  // namespace

// ---------------------------------------------------------------------------
// Data\ files

void loadFloraKinds() {
  TextReader reader;
  openDataFile(reader, "Data\\flora_kinds.txt");
  loadEmptyTable(reader, false);
}

void loadGroundSpecs() {
  // A fixed table of 11 records without a count, which the server does not
  // use beyond reading it.
  TextReader reader;
  openDataFile(reader, "Data\\ground_specs.txt");
  reader.close();
}

void loadSkyboxes() {
  TextReader reader;
  openDataFile(reader, "Data\\skyboxes.txt");
  loadEmptyTable(reader, false);
}

// ---------------------------------------------------------------------------
// Global tables

void loadSoundsFile() {
  TextReader reader;
  openModuleFile(reader, "sounds.txt");
  const int32_t version = readFileHeader(reader);
  loadSounds(reader, version);
  reader.close();
}

void loadScenePropKinds() { loadEmptyModuleTable("scene_props.txt", true); }
void loadGameMenus() { loadEmptyModuleTable("menus.txt", true); }
void loadMapIcons() { loadEmptyModuleTable("map_icons.txt", true); }
void loadConversationFile() { loadEmptyModuleTable("conversation.txt", true); }

void loadMissionTemplates() {
  loadEmptyModuleTable("mission_templates.txt", true);
  gMissionTemplates.clear();
}

void loadPartyTemplates() { loadEmptyModuleTable("party_templates.txt", true); }
void loadActionsFile() { loadEmptyModuleTable("actions.txt", false); }

// ---------------------------------------------------------------------------
// The game's records

void loadFactions(std::vector<Faction>& factions) {
  loadEmptyModuleTable("factions.txt", true);
  factions.clear();
}

void loadScenes(std::vector<Scene>& scenes) {
  loadEmptyModuleTable("scenes.txt", true);
  scenes.clear();
}

void loadQuests() { loadEmptyModuleTable("quests.txt", true); }

void loadInfoPages() {
  TextReader reader;
  // Optional: a module without the file has no info pages.
  if (!reader.open(moduleFilePath("info_pages.txt"))) return;
  loadEmptyTable(reader, true);
}

void loadParties() {
  TextReader reader;
  openModuleFile(reader, gPartiesFileName.c_str());
  readFileHeader(reader);
  // The party pool: its slot count, then the next id and the slots.
  refuseUnreadRecords(reader, readRecordCount(reader));
  reader.close();
}
