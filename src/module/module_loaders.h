// The loaders of the module's data files, and the loaders that run again
// when a script reloads a file. The application runs the global tables in
// their fixed order (ServerApp::loadModuleData); the game object runs the
// loaders of its own records (Game::loadModuleRecords) into its tables.
//
// Every loader replaces its table completely. Files whose records this
// server does not read yet are read up to their header and record count; a
// count other than 0 is a fatal error naming the file. The loaders of the
// records built so far are declared beside their records (faction.h,
// scene.h, scene_prop_kind.h, game_menu.h, map_icon.h, conversation.h,
// mission_template.h, party_template.h, action.h, quest.h, info_page.h,
// flora_kind.h, ground_spec.h, skybox.h); this header gathers them.
#pragma once

#include <cstdint>
#include <vector>

#include "module/action.h"
#include "module/conversation.h"
#include "module/faction.h"
#include "module/flora_kind.h"
#include "module/game_menu.h"
#include "module/ground_spec.h"
#include "module/info_page.h"
#include "module/map_icon.h"
#include "module/mission_template.h"
#include "module/party_template.h"
#include "module/quest.h"
#include "module/records.h"
#include "module/scene.h"
#include "module/scene_prop_kind.h"
#include "module/skybox.h"

class SimpleTriggerList;
class TriggerList;

// The number of particle systems named in particle_systems.txt (nothing else
// of the file is read).
extern int32_t gParticleSystemCount;

// Data files of the program or module "Data\\" folder.
void loadItemModifiers();

// The module's global tables, in load order (strings: module/strings.h,
// scripts: module/scripts_file.h).
void loadSoundsFile();
void loadParticleSystemsFile();
void loadSkinsFile();
// The item kinds from gItemKindsFileName.
void loadItemKinds();

// The game's records, in load order, each into the table it is given.
void loadSkills();
// The troops from gTroopsFileName.
void loadTroops(std::vector<Troop>& troops);
// triggers.txt ("Game") and simple_triggers.txt ("Simple"), both on the
// campaign clock.
void loadGameTriggers(TriggerList& triggers);
void loadGameSimpleTriggers(SimpleTriggerList& simpleTriggers);
