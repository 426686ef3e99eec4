// Mission::probeBodyAgainstScene: whether a body part built for one test
// touches the scene's parts.
#include <array>
#include <cstdint>

#include "base/vector.h"
#include "mission/mission.h"
#include "scene/body_part.h"
#include "scene/collision.h"
#include "scene/scene_collision.h"

int32_t Mission::probeBodyAgainstScene(BodyPart& part, Contact* contact) const {
  if (sceneCollision == nullptr) return 0;
  // Main thread only, as every mission query: one candidate list serves all.
  static std::array<BodyPart*, SceneCollision::kMaxCandidates> candidates;
  const int32_t count =
      sceneCollision->collectObjectsInBox(part.boxMin(), part.boxMax(), body_part_flag::kNoContact, candidates.data());
  for (int32_t k = 0; k < count; ++k) {
    Contact found;
    const int32_t contacts = collideBodyPartsFlag(part, *candidates[static_cast<size_t>(k)], 1, &found, false);
    if (contacts == 0) continue;
    if (contact != nullptr) *contact = found;
    return contacts;
  }
  return 0;
}
