// The campaign map's globals: the mesh read from the module's map.txt and the
// collision world built over it. loadMap creates gMapMesh;
// setupMapCollision hands it to gMapCollision, which owns it from then on
// (gMapMesh still points at it). Both live until releaseCampaignMap.
#pragma once

class MapMesh;
class SceneCollision;

extern MapMesh* gMapMesh;
extern SceneCollision* gMapCollision;

// Deletes the collision world and the mesh (for tests and shutdown).
void releaseCampaignMap();
