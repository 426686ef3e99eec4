/*
 * Tears down the global campaign map, dependents first, where the mesh and collision types are
 * complete.
 */
#include "campaign/campaign_map.h"

#include "campaign/map_mesh.h"
#include "scene/scene_collision.h"

CampaignMap gCampaignMap;

CampaignMap::CampaignMap() = default;

CampaignMap::~CampaignMap() { release(); }

void CampaignMap::release() {
  faceIndex.clear();
  collision.reset();
  mesh.reset();
}
