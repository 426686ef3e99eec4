// What the core asks of the campaign world: the game object with the fields
// the console reads, new game and savegame loading, the campaign map set-up,
// the campaign tick and the engine hook scripts.
//
// Until the campaign world is built these are its empty-world forms: the game
// holds no records and no parties and a new game only sets the campaign clock.
#pragma once

#include <cstdint>

#include <vector>

#include "base/engine_string.h"
#include "base/game_timer.h"
#include "base/position.h"
#include "module/info_page.h"
#include "module/quest.h"
#include "module/records.h"
#include "script/trigger.h"

class BinaryReader;

class Game {
 public:
  Game();
  ~Game();
  Game(const Game&) = delete;
  Game& operator=(const Game&) = delete;

  // Back to the defaults: player troop and main party 0, counters, clocks.
  void reset();
  // Copies gModuleName and gModulePath into the game and keeps the slot.
  void setModuleInfo(int32_t slot);
  // Loads the module's campaign records (factions, skills, troops, scenes,
  // quests, info pages, triggers) into the game's tables.
  void loadModuleRecords();
  // The number of records of each table, as the id checks compare them.
  int32_t numTroops() const { return static_cast<int32_t>(troops.size()); }
  // The scenes of scenes.txt; the table holds one default record more.
  int32_t numScenes() const { return sceneCount; }
  int32_t numFactions() const { return static_cast<int32_t>(factions.size()); }

  EngineString moduleName;
  EngineString modulePath;
  int32_t savegameSlot = 0;

  int32_t playerTroop = 0;
  // The player's main party.
  int32_t mainPartyId = 0;
  // The campaign calendar: a timer on the campaign clock (elapsed seconds
  // are game hours) and the counters of whole hours, days, weeks, months
  // (30 days) and years (360 days) passed.
  GameTimer calendarTimer{1};
  int32_t hoursPassed = 0;
  int32_t daysPassed = 0;
  int32_t weeksPassed = 0;
  int32_t monthsPassed = 0;
  int32_t yearsPassed = 0;
  std::vector<Troop> troops;
  std::vector<Scene> scenes;
  int32_t sceneCount = 0;
  std::vector<Faction> factions;
  std::vector<Quest> quests;
  std::vector<InfoPage> infoPages;

  // The campaign's triggers (triggers.txt) and simple triggers
  // (simple_triggers.txt), on the campaign clock.
  TriggerList triggers;
  SimpleTriggerList simpleTriggers;

  // The party pool's next id (the console prints it as the party count).
  int32_t nextPartyId = 0;

  // The frame that the mission's scene set-up stores for the spawn
  // operations; the identity frame until a scene sets it.
  Position spawnPosition = gIdentityFrame;
};

// The one game object, owned by the application (ServerApp::createGame and
// destroyGame); null before ServerApp::run creates it and after
// ServerApp::shutdown. Tests may point it at a game of their own.
extern Game* gGame;

// The savegame header: magic "TVRK" (u32), version, compatibility number,
// savegame name, player name, player level, play time.
struct SaveHeader {
  uint32_t magic = 0;
  int32_t version = 0;
  int32_t compatibility = 0;
  EngineString saveName;
  EngineString playerName;
  int32_t playerLevel = 0;
  float playTime = 0.0f;

  // Reads the header fields in order; always reports success (a short file
  // leaves the fields that could not be read at their defaults).
  bool read(BinaryReader& reader);
};

// "TVRK" read as a little-endian u32.
inline constexpr uint32_t kSavegameMagic = 0x4B525654u;

// Set to the version of the savegame being loaded.
extern int32_t gLoadedSaveVersion;
// 5 while the program is a network server (set by ServerApp::run).
extern int32_t gNetworkMode;

// Reads the rest of an accepted savegame after its header.
void loadGameState(BinaryReader& reader);
// A new campaign; sets game clock 1 to 600000 ticks (6 game hours).
void startNewGame();
void equipRegularTroops();

// The campaign map: mesh, collision scene and map entities. Once the core
// has marked the map as set up, loadMap and setupMapCollision do nothing.
void loadMap();
void setupMapCollision();
void setupMapObjects();
extern bool gCampaignMapSetUp;

// The campaign's own globals back to their start values (the loaded savegame
// version, the network mode, the map set-up mark); the game object itself
// belongs to the application. For tests and restarts.
void resetCampaignState();

// One campaign frame of dt real seconds.
void campaignTick(float dt);

// The engine hook scripts (gHookScripts, runHookScript): script/hook_scripts.h.
