// The game object's life: construction, reset, module information and the
// module records; the campaign services that are still their empty-world
// forms (map, tick).
#include "campaign/game.h"

#include <cmath>
#include <memory>

#include "base/clocks.h"
#include "base/paths.h"
#include "base/stream.h"
#include "campaign/campaign_hooks.h"
#include "campaign/campaign_map.h"
#include "campaign/map_mesh.h"
#include "campaign/party_spawning.h"
#include "module/conversation.h"
#include "module/module_files.h"
#include "module/module_loaders.h"
#include "module/records.h"
#include "scene/scene_collision.h"
#include "scene/skeleton_bodies.h"
#include "settings/config.h"
#include "script/extension_context.h"
#include "script/text_tokens.h"

Game* gGame = nullptr;
int32_t gLoadedSaveVersion = 0;
int32_t gNetworkMode = 0;
bool gCampaignMapSetUp = false;

namespace {

// The player's troop as the text tokens {playername} and {a/b} see it: the
// game's player troop, when there is a game and its index names a troop.
bool queryPlayerTroop(EngineString& displayName, int32_t& skin) {
  // Tested on each call, because the query stays installed whether or not a game is current. On
  // false neither output has been touched.
  if (gGame == nullptr) return false;
  const Troop* troop = gGame->playerTroopRecord();
  if (troop == nullptr) return false;
  displayName = troop->displayName();
  skin = troop->skin();
  return true;
}

}  // namespace

Game::Game() {
  gPlayerTroopQuery = &queryPlayerTroop;
  triggers.setClock(kCampaignClock);
  simpleTriggers.setClock(kCampaignClock);
  reset();
  // Cleared here and not in reset(), so a later reset of the same game keeps both arrays.
  recordFlags = {};
  lateFlags = {};
}

Game::~Game() {
  if (recordsLoaded != 0) destroyModuleRecords();
}

void Game::loadModuleRecords() {
  loadFactions(factions);
  loadSkills();
  loadSkeletonBodies("Data\\skeleton_bodies.xml");
  attachSkeletonBodies();
  loadTroops(troops);
  // The count is kept apart from the table, whose size is one larger because of its extra default
  // record.
  sceneCount = loadScenes(scenes);
  loadQuests(quests);
  loadInfoPages(infoPages);
  loadGameTriggers(triggers);
  loadGameSimpleTriggers(simpleTriggers);
  runGameLoadCallback();
}

void Game::destroyModuleRecords() {
  // With the mark down, the destructor does not empty the tables a second time. The trigger lists
  // are not among the tables emptied here.
  recordsLoaded = 0;
  troops.clear();
  scenes.clear();
  sceneCount = 0;
  factions.clear();
  quests.clear();
  infoPages.clear();
}

// Restores only part of the game: the party and map-event pools, the module records, the trigger
// lists and the calendar counters keep their contents, so this alone does not empty a campaign.
void Game::reset() {
  saveSlot = -1;
  savegameName.clear();
  moduleInfoValue = 0;
  mainPartyId = 0;
  campaignOptions[0] = 1;
  paused = 0;
  nextEntry = 0;
  operationGroup = {0, -1, 1, 1};
  stateEntries.clear();
  poolValue = 0;
  // Party ids start at 0, so this value can never match an existing party.
  encounterPartyIds = {-100000, -100000};
  showNotifications = 1;
  templateShareMin = 0;
  templateShareMax = 100;
  modifierQuality = 1.0f;
  encounterOpen = 0;
  campaignTimer.reset();
  scriptFactor = 1.0f;
  // A value of zero or less makes restsHidden() false, even when waitHeld is still set from
  // before.
  waitHours = -10.0f;
  focusParty = 0;
  focusPartyFlag = 0;
  pendingRequest = PendingRequest();
  scriptPartyId = 0;
  nextScene = -1;
  nextMissionTemplate = 0;
  cloudAmount = 0.5f;
  hazeAmount = 0.5f;
  weatherScale = 100.0f;
  weatherOffset = 0.0f;
  // The division is done in double and narrowed afterwards, so a large tick count loses precision
  // only in the final float.
  playTimeBase = static_cast<float>(static_cast<double>(gGameClocks[kServerClock]) / kTicksPerSecond);
  for (EngineString& text : smallStrings) text.clear();
  averageDifficulty = 100.0f;
  difficultySwitch = 1;
  stringSlotsChanged = 0;
  scriptFlagA = 0;
  scriptInt = 0;
}

void Game::setModuleInfo(int32_t slot) {
  moduleName.assign(gModuleName);
  moduleFolder.assign(gModulePath);
  saveSlot = slot;
  playerTroop = 0;
  mainPartyId = 0;
  // Entry 0 is left to reset(), which sets it to 1; after both calls the four options read 1, 2,
  // 0, 1.
  campaignOptions[1] = 2;
  campaignOptions[2] = 0;
  campaignOptions[3] = 1;
  moduleInfoFlag = 1;
  moduleInfoValue = 0;
  playerBattleCounters = {};
}

bool Game::isDay() const {
  // Clock units become hours, then the hour of the day: 3000000 units are 30 hours, which fmod
  // turns into 6. The start hour itself counts as day, the end hour as night.
  const float hours = static_cast<float>(gGameClocks[kCampaignClock]) / 100000.0f;
  const float hour = std::fmod(hours, 24.0f);
  return fDayStartHour <= hour && hour < fDayEndHour;
}

void Game::setSceneFrame(const Position& frame) {
  // Scale and offset go back to neutral with each new frame, so nothing from an earlier scene
  // carries over.
  sceneFrame.scale = {1.0f, 1.0f, 1.0f, 1.0f};
  sceneFrame.offset = {0.0f, 0.0f, 0.0f, 0.0f};
  sceneFrame.frame = frame;
}

bool SaveHeader::read(BinaryReader& reader) {
  // The reads follow the layout of the header in the stream, so their order cannot change without
  // breaking existing savegames.
  reader.readUInt32(magic);
  reader.readInt32(version);
  reader.readInt32(compatibility);
  reader.readString(saveName);
  reader.readString(playerName);
  reader.readInt32(playerLevel);
  reader.readFloat(playTime);
  return true;
}

void resetCampaignState() {
  gLoadedSaveVersion = 0;
  // Mode 0 also stops party and event messages, though their sinks stay installed.
  gNetworkMode = 0;
  gCampaignMapSetUp = false;
  gPartySpawnRadius = 3.0f;
  gConversation.speakerOverrideTroop = -1;
  gConversation.scriptedAgent = -1;
}

void equipRegularTroops() {
  if (gGame == nullptr) return;
  for (Troop& troop : gGame->troops) {
    // Heroes are skipped and keep the equipment they have.
    if (!troop.isHero()) troop.autoEquip(-1, false, false);
  }
}
