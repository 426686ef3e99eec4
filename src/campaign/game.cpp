// Empty-world forms of the campaign services: the game has no records or
// parties; a new game sets the campaign clock.
#include "campaign/game.h"

#include <memory>

#include "base/clocks.h"
#include "base/paths.h"
#include "base/stream.h"
#include "campaign/campaign_map.h"
#include "campaign/map_mesh.h"
#include "module/conversation.h"
#include "module/module_files.h"
#include "module/module_loaders.h"
#include "module/records.h"
#include "scene/scene_collision.h"
#include "scene/skeleton_bodies.h"
#include "settings/config.h"
#include "script/extension_context.h"

Game* gGame = nullptr;
int32_t gLoadedSaveVersion = 0;
int32_t gNetworkMode = 0;
bool gCampaignMapSetUp = false;

Game::Game() { reset(); }

Game::~Game() = default;

void Game::loadModuleRecords() {
  loadFactions(factions);
  loadSkills();
  loadSkeletonBodies("Data\\skeleton_bodies.xml");
  attachSkeletonBodies();
  loadTroops(troops);
  sceneCount = loadScenes(scenes);
  loadQuests(quests);
  loadInfoPages(infoPages);
  loadGameTriggers(triggers);
  loadGameSimpleTriggers(simpleTriggers);
  // TODO(lua): the OnGameLoad callback runs here once the Lua host has it.
}

void Game::reset() {
  playerTroop = 0;
  nextPartyId = 0;
}

void Game::setModuleInfo(int32_t slot) {
  moduleName.assign(gModuleName);
  modulePath.assign(gModulePath);
  savegameSlot = slot;
}

bool SaveHeader::read(BinaryReader& reader) {
  reader.readUInt32(magic);
  reader.readInt32(version);
  reader.readInt32(compatibility);
  reader.readString(saveName);
  reader.readString(playerName);
  reader.readInt32(playerLevel);
  reader.readFloat(playTime);
  return true;
}

void loadGameState(BinaryReader&) {}

void startNewGame() {
  // Campaign clock: 6 game hours.
  gGameClocks[kCampaignClock] = 600000;
  gExtensionContext.resetForNewGame();
}

void resetCampaignState() {
  gLoadedSaveVersion = 0;
  gNetworkMode = 0;
  gCampaignMapSetUp = false;
  gConversation.speakerOverrideTroop = -1;
}

void equipRegularTroops() {
  if (gGame == nullptr) return;
  for (Troop& troop : gGame->troops) {
    if (!troop.isHero()) troop.autoEquip(-1, false, false);
  }
}
void loadMap() {
  if (gCampaignMapSetUp) return;
  releaseCampaignMap();
  auto mesh = std::make_unique<MapMesh>();
  TextReader reader;
  openModuleFile(reader, "map.txt");
  mesh->read(reader);
  gMapMesh = mesh.release();
}

void setupMapCollision() {
  if (gCampaignMapSetUp || gMapMesh == nullptr) return;
  gMapMesh->computeBounds();
  delete gMapCollision;
  gMapCollision = new SceneCollision({gMapMesh->boundsMin.x, gMapMesh->boundsMin.y},
                                     {gMapMesh->boundsMax.x, gMapMesh->boundsMax.y});
  if (bUseStrictPathfindingForShips) {
    gMapMesh->setEdgeCosts(7, 8);
  } else {
    gMapMesh->setEdgeCosts(-10000, -10001);
  }
  gMapMesh->labelRegions();
  gMapCollision->buildFromMapMesh(std::unique_ptr<MapFaceTable>(gMapMesh));
}
void setupMapObjects() {}
void campaignTick(float) {}
