// The face each party stands on, as its frame reads it: by pool slot, in
// the pool's slot order, a copy of the face index's record of the party's
// current face. A pass over thousands of parties reads these records one
// after another instead of one record each from all over the map's face
// table, which does not fit in the cache on a large map; a party that stays
// on its face does not touch the map at all.
//
// A copy is keyed by the face it was taken from and the build of the index
// it was taken from, and is taken again whenever either differs. So any
// writer of Party::currentFace keeps its party in step (the next look-up
// copies the new face's record); the frame's step, which has just read the
// new face's record, hands it over at once.
#pragma once

#include <cstdint>
#include <vector>

#include "campaign/campaign_map.h"

class PartyFaceTable {
 public:
  // The index record of `face` for the party in `slot`, or nullptr when the
  // campaign map's face index is not built or does not hold the face, or
  // the slot is negative. The pointer holds until the next call (a slot
  // beyond the table grows it).
  const MapFaceIndex::Face* record(int32_t slot, int32_t face) {
    const MapFaceIndex& index = gCampaignMap.faceIndex;
    if (index.generation != generation_ || !gCampaignMap.faceIndexBuilt()) {
      return refresh(slot, face);
    }
    if (slot < 0 || static_cast<size_t>(slot) >= faces_.size() || faces_[static_cast<size_t>(slot)] != face) {
      return refresh(slot, face);
    }
    return &records_[static_cast<size_t>(slot)];
  }

 private:
  const MapFaceIndex::Face* refresh(int32_t slot, int32_t face);

  // By slot: the face whose record records_ holds, -1 none.
  std::vector<int32_t> faces_;
  std::vector<MapFaceIndex::Face> records_;
  // The index build the records were copied from.
  uint64_t generation_ = 0;
};
