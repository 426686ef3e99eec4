// The copies of the face records the parties stand on (party_faces.h).
#include "campaign/party_faces.h"

#include <algorithm>

#include "campaign/game.h"
#include "campaign/map_mesh.h"
#include "campaign/party_movement.h"

const MapFaceIndex::Face* PartyFaceTable::refresh(int32_t slot, int32_t face) {
  const MapFaceIndex& index = gCampaignMap.faceIndex;
  if (!gCampaignMap.faceIndexBuilt()) return nullptr;
  if (index.generation != generation_) {
    std::fill(faces_.begin(), faces_.end(), -1);
    generation_ = index.generation;
  }
  // The faces the index holds are the mesh's, as the map's face look-ups
  // read them.
  if (slot < 0 || face < 0 || static_cast<size_t>(face) >= index.faces.size() || gCampaignMap.mesh == nullptr ||
      static_cast<size_t>(face) >= gCampaignMap.mesh->faces.size()) {
    return nullptr;
  }
  const auto at = static_cast<size_t>(slot);
  if (at >= faces_.size()) {
    // Grown with the party pool, which adds pages of slots at a time.
    const size_t length = std::max(at + 1, faces_.size() * 2);
    faces_.resize(length, -1);
    records_.resize(length);
  }
  faces_[at] = face;
  records_[at] = index.faces[static_cast<size_t>(face)];
  return &records_[at];
}

namespace {

const MapFaceIndex::Face* ownFaceRecord(const Party& p) {
  if (gGame == nullptr || p.currentFace < 0) return nullptr;
  return gGame->partyFaces.record(gGame->parties.indexOf(p.id), p.currentFace);
}

}  // namespace

int32_t findMapFaceFrom(const Party& p, Vector2 point) {
  const MapFaceIndex::Face* own = ownFaceRecord(p);
  if (own == nullptr) return findMapFace(point, p.currentFace);
  // The hint has been tried on its copy: the look-up goes straight to the
  // point's cell.
  return MapFaceIndex::holds(*own, point.x, point.y) ? p.currentFace : findMapFace(point, -1);
}

bool facesCompatibleWith(const Party& p, int32_t face) {
  const MapFaceIndex::Face* own = ownFaceRecord(p);
  const LargePageVector<MapFaceIndex::Face>& faces = gCampaignMap.faceIndex.faces;
  if (own == nullptr || face < 0 || static_cast<size_t>(face) >= faces.size()) {
    return mapFacesCompatible(face, p.currentFace);
  }
  return MapFaceIndex::shareRegion(faces[static_cast<size_t>(face)], *own);
}
