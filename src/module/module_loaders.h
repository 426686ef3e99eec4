// The loaders of the module's data files, and the loaders that run again
// when a script reloads a file. The application runs the global tables in
// their fixed order (ServerApp::loadModuleData); the game object runs the
// loaders of its own records (Game::loadModuleRecords) into its tables.
//
// Every loader replaces its table completely. Files whose records this
// server does not read yet are read up to their header and record count; a
// count other than 0 is a fatal error naming the file.
#pragma once

#include <cstdint>
#include <vector>

#include "module/records.h"

class SimpleTriggerList;
class TriggerList;

// The number of particle systems named in particle_systems.txt (nothing else
// of the file is read).
extern int32_t gParticleSystemCount;

// Data files of the program or module "Data\\" folder.
void loadItemModifiers();
void loadFloraKinds();
void loadGroundSpecs();
void loadSkyboxes();

// The module's global tables, in load order (strings: module/strings.h,
// scripts: module/scripts_file.h).
void loadSoundsFile();
void loadParticleSystemsFile();
void loadSkinsFile();
void loadScenePropKinds();
void loadGameMenus();
void loadMapIcons();
// The item kinds from gItemKindsFileName.
void loadItemKinds();
void loadConversationFile();
void loadMissionTemplates();
void loadPartyTemplates();
void loadActionsFile();

// The game's records, in load order, each into the table it is given.
void loadFactions(std::vector<Faction>& factions);
void loadSkills();
// The troops from gTroopsFileName.
void loadTroops(std::vector<Troop>& troops);
void loadScenes(std::vector<Scene>& scenes);
void loadQuests();
// info_pages.txt is optional: without it there are no info pages.
void loadInfoPages();
// triggers.txt ("Game") and simple_triggers.txt ("Simple"), both on the
// campaign clock.
void loadGameTriggers(TriggerList& triggers);
void loadGameSimpleTriggers(SimpleTriggerList& simpleTriggers);
// The parties of a new game, from gPartiesFileName.
void loadParties();
