// The loaders of the module's data files, in the order the start-up runs
// them (ServerApp::loadModuleData, then Game::loadModuleRecords), and the
// loaders that run again when a script reloads a file.
//
// Every loader replaces its table completely. Files whose records this
// server does not read yet are read up to their header and record count; a
// count other than 0 is a fatal error naming the file.
#pragma once

#include <cstdint>

class EngineString;
class Game;

// The number of particle systems named in particle_systems.txt (nothing else
// of the file is read).
extern int32_t gParticleSystemCount;

// The module's global tables, in load order (strings: module/strings.h,
// scripts: module/scripts_file.h).
void loadSoundsFile();
void loadParticleSystemsFile();
void loadSkinsFile();
void loadScenePropKinds();
void loadGameMenus();
void loadMapIcons();
// The item kinds from the file the application holds (item_kinds1.txt
// unless a script changed it).
void loadItemKinds();
void loadConversationFile();
void loadMissionTemplates();
void loadPartyTemplates();
void loadActionsFile();

// The Game's records, in load order.
void loadGameFactions(Game& game);
void loadGameSkills(Game& game);
// The troops from the file the application holds (troops.txt unless a
// script changed it).
void loadGameTroops(Game& game);
void loadGameScenes(Game& game);
void loadGameQuests(Game& game);
// info_pages.txt is optional: without it the game has no info pages.
void loadGameInfoPages(Game& game);
// triggers.txt ("Game") and simple_triggers.txt ("Simple"), both on the
// campaign clock.
void loadGameTriggers(Game& game);
void loadGameSimpleTriggers(Game& game);
// The parties of a new game, from the file the application holds
// (parties.txt unless a script changed it).
void loadGameParties(Game& game);
