// The campaign map's set-up: reading map.txt, building its collision world,
// and giving every party, map event and track its place on the map.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <memory>

#include "base/clocks.h"
#include "base/log.h"
#include "base/random.h"
#include "base/stream.h"
#include "campaign/campaign_map.h"
#include "campaign/game.h"
#include "campaign/map_mesh.h"
#include "campaign/party_movement.h"
#include "module/module_files.h"
#include "platform/process.h"
#include "scene/body_part.h"
#include "scene/scene_collision.h"
#include "scene/scene_object.h"
#include "script/call_stack.h"
#include "script/hook_scripts.h"
#include "script/script_error.h"
#include "settings/config.h"

namespace {

const FaceBodyPart* facePart(int32_t face) {
  if (gCampaignMap.mesh == nullptr || face < 0 || face >= static_cast<int32_t>(gCampaignMap.mesh->faces.size())) return nullptr;
  return gCampaignMap.mesh->faces[static_cast<size_t>(face)].part;
}

SceneObject* newSphereObject(float radius, int32_t category) {
  SceneObject* object = gCampaignMap.collision->createObject();
  object->part = new SphereBodyPart({0.0f, 0.0f, 0.0f}, radius);
  object->category = category;
  object->frame = gIdentityFrame;
  object->changed = 1;
  return object;
}

// The collision grid grows with the map so that findMapFace looks at a few
// faces per cell on any map size (32 cells a side at the least). The face a
// point lies in does not depend on the grid: every face holding the point is
// filed in the point's cell, in the same order.
int32_t mapGridLog2Cells(size_t faceCount) {
  constexpr size_t kFacesPerCell = 4;
  int32_t log2Cells = 5;
  while (log2Cells < 10 && (size_t{1} << (2 * log2Cells)) * kFacesPerCell < faceCount) ++log2Cells;
  return log2Cells;
}

// The compact copy of the map's faces and of the grid's face lists that
// findMapFace reads; the faces' parts are not moved after set-up.
void buildMapFaceIndex() {
  MapFaceIndex& index = gCampaignMap.faceIndex;
  index.clear();
  const SceneCollision& world = *gCampaignMap.collision;
  const MapMesh& mesh = *gCampaignMap.mesh;
  index.faces.resize(mesh.faces.size());
  for (size_t f = 0; f < mesh.faces.size(); ++f) {
    const FaceBodyPart* part = mesh.faces[f].part;
    if (part == nullptr) return;
    MapFaceIndex::Face& face = index.faces[f];
    const MapFace& meshFace = mesh.faces[f];
    const auto cornerIndex = static_cast<size_t>(meshFace.vertexIndices[0]);
    if (cornerIndex >= mesh.vertices.size()) {
      index.clear();
      return;
    }
    const Vector3& corner = mesh.vertices[cornerIndex].position;
    face.cornerX = corner.x;
    face.cornerY = corner.y;
    face.cornerZ = corner.z;
    face.normalX = meshFace.normal.x;
    face.normalY = meshFace.normal.y;
    face.normalZ = meshFace.normal.z;
    face.vertexCount = static_cast<int8_t>(std::clamp(part->vertexCount, 0, 4));
    face.steep = part->normal.z < 0.04f ? 1 : 0;
    face.kind = meshFace.kind;
    int32_t regions[2] = {meshFace.region, -1};
    if (meshFace.region == kConnectorRegion) {
      regions[0] = meshFace.connectorRegionA == kNoConnectorRegion ? -1 : meshFace.connectorRegionA;
      regions[1] = meshFace.connectorRegionB == kNoConnectorRegion ? -1 : meshFace.connectorRegionB;
    }
    for (int32_t i = 0; i < 2; ++i) {
      // Region ids are 16-bit; a connector's beyond them leaves the index unbuilt.
      if (regions[i] > INT16_MAX) {
        index.clear();
        return;
      }
      face.regions[i] = static_cast<int16_t>(regions[i]);
    }
    for (int32_t i = 0; i < part->vertexCount; ++i) {
      face.x[i] = part->vertices[i].x;
      face.y[i] = part->vertices[i].y;
    }
  }
  const auto cells = static_cast<size_t>(world.nx) * static_cast<size_t>(world.ny);
  index.cellLines.assign(cells, MapFaceIndex::CellLine{});
  index.cellStart.assign(cells + 1, 0);
  std::vector<int32_t> cellIds;
  for (int32_t x = 0; x < world.nx; ++x) {
    for (int32_t y = 0; y < world.ny; ++y) {
      cellIds.clear();
      for (const BodyPart* part : world.cell(x, y).parts) {
        if (part->typeId() != 2 || part->index < 0) continue;
        // A face part of another table would be read with the wrong corners.
        if (static_cast<size_t>(part->index) >= mesh.faces.size() || mesh.faces[static_cast<size_t>(part->index)].part != part) {
          index.clear();
          return;
        }
        cellIds.push_back(part->index);
      }
      std::sort(cellIds.begin(), cellIds.end());
      const size_t cell = static_cast<size_t>(x) * static_cast<size_t>(world.ny) + static_cast<size_t>(y);
      // A cell whose faces fit its line has an empty run.
      MapFaceIndex::CellLine& line = index.cellLines[cell];
      if (cellIds.size() <= static_cast<size_t>(MapFaceIndex::kLineFaces)) {
        line.count = static_cast<int32_t>(cellIds.size());
        std::copy(cellIds.begin(), cellIds.end(), std::begin(line.faces));
        cellIds.clear();
      } else {
        line.count = MapFaceIndex::kInRun;
      }
      for (const int32_t id : cellIds) {
        const MapFaceIndex::Face& face = index.faces[static_cast<size_t>(id)];
        MapFaceIndex::CellFace entry;
        std::copy(std::begin(face.x), std::end(face.x), std::begin(entry.x));
        std::copy(std::begin(face.y), std::end(face.y), std::begin(entry.y));
        entry.face = id;
        entry.vertexCount = face.vertexCount;
        entry.steep = face.steep;
        index.cellFaces.push_back(entry);
      }
      index.cellStart[cell + 1] = static_cast<int32_t>(index.cellFaces.size());
    }
  }
  index.builtFor = &world;
  static uint64_t builds = 0;
  index.generation = ++builds;
}

}  // namespace

void loadMap() {
  if (gCampaignMapSetUp) return;
  gCampaignMap.release();
  auto mesh = std::make_unique<MapMesh>();
  TextReader reader;
  openModuleFile(reader, "map.txt");
  mesh->read(reader);
  gCampaignMap.mesh = std::move(mesh);
}

void setupMapCollision() {
  if (gCampaignMapSetUp || gCampaignMap.mesh == nullptr) return;
  MapMesh& mesh = *gCampaignMap.mesh;
  mesh.computeBounds();
  gCampaignMap.collision.reset();
  gCampaignMap.collision = std::make_unique<SceneCollision>(Vector2{mesh.boundsMin.x, mesh.boundsMin.y},
                                                            Vector2{mesh.boundsMax.x, mesh.boundsMax.y},
                                                            mapGridLog2Cells(mesh.faces.size()));
  if (bUseStrictPathfindingForShips) {
    mesh.setEdgeCosts(7, 8);
  } else {
    mesh.setEdgeCosts(-10000, -10001);
  }
  mesh.labelRegions();
  gCampaignMap.collision->buildFromMapMesh(mesh);
  buildMapFaceIndex();
}

int32_t findMapFace(Vector2 point, int32_t hint) {
  const MapFaceIndex& index = gCampaignMap.faceIndex;
  if (gCampaignMap.faceIndexBuilt()) {
    if (hint >= 0 && hint < static_cast<int32_t>(index.faces.size()) && index.contains(hint, point.x, point.y)) {
      return hint;
    }
    const SceneCollision& world = *gCampaignMap.collision;
    const auto cell = static_cast<size_t>(world.cellOf(point.x, 0) * world.ny + world.cellOf(point.y, 1));
    // In ascending order: the first face holding the point is the lowest.
    const MapFaceIndex::CellLine& line = index.cellLines[cell];
    if (line.count != MapFaceIndex::kInRun) {
      const MapFaceIndex::Face* const faces = index.faces.data();
      for (int32_t k = 0; k < line.count; ++k) __builtin_prefetch(&faces[line.faces[k]]);
      for (int32_t k = 0; k < line.count; ++k) {
        if (MapFaceIndex::holds(faces[line.faces[k]], point.x, point.y)) return line.faces[k];
      }
      return -1;
    }
    for (int32_t k = index.cellStart[cell]; k < index.cellStart[cell + 1]; ++k) {
      const MapFaceIndex::CellFace& entry = index.cellFaces[static_cast<size_t>(k)];
      if (MapFaceIndex::holds(entry, point.x, point.y)) return entry.face;
    }
    return -1;
  }
  if (const FaceBodyPart* part = facePart(hint); part != nullptr && part->containsPoint2D(point.x, point.y)) {
    return hint;
  }
  if (gCampaignMap.collision == nullptr) return -1;
  const SceneGridCell& cell = gCampaignMap.collision->cell(gCampaignMap.collision->cellOf(point.x, 0), gCampaignMap.collision->cellOf(point.y, 1));
  // A point on an edge or corner lies in several faces: the lowest face
  // index is taken, so the answer never depends on where the faces' parts
  // happen to sit in memory (the order of a cell's list).
  int32_t found = -1;
  for (const BodyPart* part : cell.parts) {
    if (part->typeId() != 2 || part->index < 0) continue;
    if (found >= 0 && part->index >= found) continue;
    if (static_cast<const FaceBodyPart*>(part)->containsPoint2D(point.x, point.y)) found = part->index;
  }
  return found;
}

bool mapFacesCompatible(int32_t a, int32_t b) {
  if (gCampaignMap.mesh == nullptr) return false;
  const MapFaceIndex& index = gCampaignMap.faceIndex;
  const auto indexed = static_cast<int32_t>(index.faces.size());
  if (gCampaignMap.faceIndexBuilt() && a >= 0 && b >= 0 && a < indexed && b < indexed) {
    return index.compatible(a, b);
  }
  return gCampaignMap.mesh->regionsCompatible(a, b);
}

float mapFaceHeightAt(int32_t face, float x, float y) {
  if (gCampaignMap.mesh == nullptr || face < 0 || face >= static_cast<int32_t>(gCampaignMap.mesh->faces.size())) return 0.0f;
  const MapFaceIndex& index = gCampaignMap.faceIndex;
  if (gCampaignMap.faceIndexBuilt() && face < static_cast<int32_t>(index.faces.size())) {
    return MapFaceIndex::heightAt(index.faces[static_cast<size_t>(face)], x, y);
  }
  const MapFace& f = gCampaignMap.mesh->faces[static_cast<size_t>(face)];
  const Vector3& p = gCampaignMap.mesh->vertices[static_cast<size_t>(f.vertexIndices[0])].position;
  if (std::fabs(f.normal.z) < 1e-6f) return p.z;
  return p.z - (f.normal.x * (x - p.x) + f.normal.y * (y - p.y)) / f.normal.z;
}

namespace {

// The face's normal: from the face index's record, which the height has
// just read, when the index is built.
Vector3 mapFaceNormal(int32_t face) {
  const MapFaceIndex& index = gCampaignMap.faceIndex;
  if (gCampaignMap.faceIndexBuilt() && static_cast<size_t>(face) < index.faces.size()) {
    const MapFaceIndex::Face& f = index.faces[static_cast<size_t>(face)];
    return Vector3{f.normalX, f.normalY, f.normalZ};
  }
  return gCampaignMap.mesh->faces[static_cast<size_t>(face)].normal;
}

}  // namespace

bool Party::placeOnMap() {
  const int32_t face = findMapFace(position2(), currentFace);
  if (face < 0) {
    // Off the map: the start-up's own placement of the parties cannot go
    // on; a script's placement (also one of the game_start hook, before the
    // map counts as set up) is an error of the script and changes nothing.
    if (!gCampaignMapSetUp && gScriptCallStack == nullptr) {
      fatalError("Unable to position party %s at (%2.2f, %2.2f).", name.c_str(), static_cast<double>(position[0]),
                 static_cast<double>(position[1]));
    }
    reportScriptError("Unable to position party %s at (%2.2f, %2.2f).", name.c_str(),
                      static_cast<double>(position[0]), static_cast<double>(position[1]));
    return false;
  }
  currentFace = face;
  position[2] = mapFaceHeightAt(currentFace, position[0], position[1]);
  terrain = gCampaignMap.mesh->faces[static_cast<size_t>(currentFace)].kind;
  moveTarget = position2();
  pathGoalPoint = position2();
  goalPoint = position2();
  lastTrackPoint = position;
  pathTargetFace = -1;
  wanderActive = 0;
  notePartyStep(*this);
  if (mapEntity != nullptr) {
    mapEntity->frame.o = Vector3{position[0], position[1], position[2]};
    mapEntity->changed = 1;
  }
  return true;
}

void Game::placePartyEntity(int32_t partyId) {
  Party* p = party(partyId);
  if (p == nullptr || gCampaignMap.collision == nullptr) return;
  SceneObject* object = p->isStatic() ? newSphereObject(0.6f, 0) : newSphereObject(0.3f, 4);
  object->ownerIndex = partyId;
  object->kind = SceneObject::kParty;
  p->mapEntity = object;
  p->placeOnMap();
}

void Game::placeMapEventEntity(int32_t slot) {
  MapEvent& e = mapEvents.recordAt(slot);
  SceneObject* object = gCampaignMap.collision != nullptr ? newSphereObject(0.3f, 8) : nullptr;
  e.sceneObject = object;
  e.place();
  if (e.eventState == MapEvent::kBattle) {
    for (int32_t side : {e.attackerId, e.defenderId}) {
      if (Party* p = party(side)) {
        p->behaviour = 7;
        p->mapEvent = slot;
      }
    }
    if (object != nullptr) object->frame.o = Vector3{e.position.x, e.position.y, e.groundHeight + 0.4f};
  }
  if (object != nullptr) {
    object->kind = SceneObject::kMapEvent;
    object->ownerIndex = slot;
  }
}

void placeTrack(MapTrack& track) {
  Position frame = gIdentityFrame;
  frame.o = Vector3{track.position[0], track.position[1], track.position[2]};
  const int32_t face = findMapFace({track.position[0], track.position[1]}, -1);
  if (face >= 0) {
    frame.o.z = mapFaceHeightAt(face, track.position[0], track.position[1]) + 0.01f;
    frame.rot.u = mapFaceNormal(face);
    const float c = std::cos(track.angle);
    const float s = std::sin(track.angle);
    const float fx = frame.rot.f.x;
    const float fy = frame.rot.f.y;
    frame.rot.f.x = fx * c - fy * s;
    frame.rot.f.y = fx * s + fy * c;
    frame = orthonormalizedFrame(frame);
  }
  const float k = std::min(0.5f + 0.01f * static_cast<float>(track.size()), 2.5f);
  frame.rot.s = frame.rot.s.scale(k);
  frame.rot.f = frame.rot.f.scale(k);
  frame.rot.u = frame.rot.u.scale(k);
  track.frame = frame;
}

// Adds a new track to the game's tracks, laid now: the tracks older than
// their lifetime go first, and the oldest when the map holds its most.
static void keepNewTrack(Game& g, const MapTrack& track) {
  const int64_t now = gGameClocks[kCampaignClock];
  g.mapTracks.dropLaidBefore(mapTrackKeptFrom(now));
  g.mapTracks.push_back(track, now);
}

void addPartyTrack(int32_t partyId, const Vector3& position, float angle) {
  const Party* p = gGame != nullptr ? gGame->party(partyId) : nullptr;
  if (p == nullptr) return;
  int32_t members = 0, wounded = 0, prisoners = 0, heroes = 0;
  gGame->groupTroopTotals(partyId, members, wounded, prisoners, heroes);
  // Each total may be the largest 32-bit count: their sum takes 64 bits.
  const auto size = static_cast<uint32_t>(std::clamp<int64_t>(int64_t{members} + prisoners, 0, 255));
  uint32_t faction = 255;
  if (p->faction != -1) faction = p->faction < 0 ? 0u : static_cast<uint32_t>(std::min(p->faction, 255));
  const auto random = static_cast<uint32_t>(platform::cRand() % 16);
  MapTrack track;
  track.position = {position.x, position.y, position.z, 0.0f};
  track.angle = angle;
  track.trackInfo = size | (faction << 8) | (random << 16);
  placeTrack(track);
  keepNewTrack(*gGame, track);
}

void addBattleTrack(const Vector3& position, int32_t size) {
  if (gGame == nullptr) return;
  MapTrack track;
  track.position = {position.x, position.y, position.z, 0.0f};
  track.angle = randomUnitFloat() * 2.0f * 3.1415927f;
  track.trackInfo = static_cast<uint32_t>(std::clamp(size, 0, 255)) | MapTrack::kBattleBit;
  placeTrack(track);
  keepNewTrack(*gGame, track);
}

void setupMapObjects() {
  Game* g = gGame;
  if (g == nullptr) return;
  if (gCampaignMap.collision != nullptr) {
    if (gCampaignMapSetUp) gCampaignMap.collision->clearObjects();
    gCampaignMap.collision->update(0.0f);
  }
  for (int32_t id = g->parties.firstUsedId(); id < g->parties.nextNewId(); g->parties.nextUsedId(id)) {
    g->placePartyEntity(id);
  }
  for (int32_t slot = g->mapEvents.firstUsed(); slot < g->mapEvents.usedEnd(); g->mapEvents.nextUsed(slot)) {
    g->placeMapEventEntity(slot);
  }
  for (MapTrack& track : g->mapTracks) placeTrack(track);
  g->refreshTroopInventories();
  if (g->showNotifications == 0) {
    runHookScript(kHookGameStart, 0, 0);
    g->showNotifications = 1;
  }
}
