// The copies of the face records the parties stand on (party_faces.h).
#include "campaign/party_faces.h"

#include <algorithm>

#include "campaign/map_mesh.h"

const MapFaceIndex::Face* PartyFaceTable::refresh(int32_t slot, int32_t face) {
  const MapFaceIndex& index = gCampaignMap.faceIndex;
  if (index.builtFor == nullptr || index.builtFor != gCampaignMap.collision.get()) return nullptr;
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
