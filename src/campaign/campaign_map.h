// The campaign map: the mesh read from the module's map.txt (loadMap) and
// the collision world built over it (setupMapCollision). gCampaignMap owns
// both; the collision world only borrows the mesh, which is declared first so
// that it is destroyed last.
#pragma once

#include <memory>

class MapMesh;
class SceneCollision;

struct CampaignMap {
  CampaignMap();
  ~CampaignMap();
  CampaignMap(const CampaignMap&) = delete;
  CampaignMap& operator=(const CampaignMap&) = delete;

  // Deletes the collision world, then the mesh (for tests and restarts).
  void release();

  std::unique_ptr<MapMesh> mesh;
  std::unique_ptr<SceneCollision> collision;
};

extern CampaignMap gCampaignMap;
