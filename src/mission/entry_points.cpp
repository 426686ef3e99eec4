// The entry points' spawn places: each advance moves the entry's live frame
// to the next free place along its row, 1.2 apart; after ten places a new
// row starts 1.8 behind, shifted half a place aside on every other row.
#include <cmath>

#include "base/random.h"
#include "mission/mission.h"
#include "scene/body_part.h"
#include "scene/scene_collision.h"

namespace {

constexpr int32_t kPlacesPerRow = 10;
constexpr float kPlaceSpacing = 1.2f;
constexpr float kRowShift = 0.6f;
constexpr float kRowSpacing = 1.8f;
constexpr int32_t kEntryRounds = 10;
constexpr int32_t kEntryTries = 100;
constexpr float kMaxEntryClimb = 2.0f;
constexpr float kEntryEyeHeight = 0.7f;
constexpr float kWalkableNormalZ = 0.35f;

// The step that starts the entry's next row from its row frame.
Vector3 startEntryRow(EntrySpawnRecord& entry) {
  ++entry.rowCount;
  entry.placeCount = 0;
  entry.liveFrame = entry.rowFrame;
  const float aside = entry.rowCount % 2 == 0 ? kRowShift : -kRowShift;
  return entry.liveFrame.rot.s.scale(aside).subtract(entry.liveFrame.rot.f.scale(kRowSpacing));
}

// A place for an agent: the face is walkable, the height is within reach of
// the live origin and the way there is clear.
bool isEntryPlaceFree(const SceneCollision& scene, const Vector3& from, Vector3& candidate, GroundHit& hit) {
  hit = scene.getGroundHeight(candidate);
  if (hit.face == nullptr) return false;
  const bool walkable = (hit.face->flags & body_part_flag::kNoGround) != 0 ||
                        std::fabs(hit.face->normal.z) > kWalkableNormalZ;
  if (!walkable || std::fabs(hit.height - from.z) > kMaxEntryClimb) return false;
  candidate.z = hit.height;
  Vector3 a = from;
  Vector3 b = candidate;
  a.z += kEntryEyeHeight;
  b.z += kEntryEyeHeight;
  return scene.castRay(a, b, nullptr, b.subtract(a).length());
}

}  // namespace

void Mission::advanceEntryPosition(int32_t entryNumber) {
  if (sceneCollision == nullptr || entryNumber < 0 || entryNumber >= kEntryCount) return;
  EntrySpawnRecord& entry = entrySpawnRecords[static_cast<size_t>(entryNumber)];
  entry.timer.reset();
  ++entry.placeCount;
  entry.groundFace = nullptr;
  Vector3 step = entry.liveFrame.rot.s.scale(kPlaceSpacing);
  if (entry.placeCount > kPlacesPerRow) step = startEntryRow(entry);
  bool placed = false;
  for (int32_t round = 0; round < kEntryRounds && !placed; ++round) {
    for (int32_t attempt = 0; attempt < kEntryTries; ++attempt) {
      const Vector3 from = entry.liveFrame.o;
      Vector3 candidate = from.add(step);
      GroundHit hit;
      const bool free = isEntryPlaceFree(*sceneCollision, from, candidate, hit);
      // The face under the last place tried is kept, found free or not.
      if (hit.face != nullptr) entry.groundFace = hit.face;
      if (free) {
        entry.liveFrame.o = candidate;
        placed = true;
        break;
      }
      step.x = randomUnitFloat() * kPlaceSpacing - kRowShift;
      step.y = randomUnitFloat() * kPlaceSpacing - kRowShift;
    }
    if (!placed) step = startEntryRow(entry);
  }
  if (entry.groundFace == nullptr) entry.groundFace = sceneCollision->findWalkableFace();
  if (entry.placeCount == 0) entry.rowFrame = entry.liveFrame;
}
