#include "campaign/campaign_map.h"

#include "campaign/map_mesh.h"
#include "scene/scene_collision.h"

MapMesh* gMapMesh = nullptr;
SceneCollision* gMapCollision = nullptr;

void releaseCampaignMap() {
  if (gMapCollision != nullptr) {
    // The world owns the mesh it was built from.
    if (gMapCollision->mapMesh == gMapMesh) gMapMesh = nullptr;
    delete gMapCollision;
    gMapCollision = nullptr;
  }
  delete gMapMesh;
  gMapMesh = nullptr;
}
