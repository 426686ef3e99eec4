// Random points on the campaign map by terrain, and moving a party near a
// point.
#include <array>

#include "base/random.h"
#include "campaign/game.h"
#include "campaign/party_movement.h"
#include "campaign/party_spawning.h"

namespace {
constexpr int32_t kTerrainPointTries = 50000;
}  // namespace

Vector2 randomMapPointByTerrain(Vector2 centre, bool water, bool& found, float radius) {
  found = false;
  Vector2 point = centre;
  int32_t face = -1;
  // Up to 100,000 draws: one update of the process's generator for all.
  RandomRun draws;
  for (int32_t i = 0; i < kTerrainPointTries; ++i) {
    const float dx = (2.0f * draws.unitFloat() - 1.0f) * radius;
    const float dy = (2.0f * draws.unitFloat() - 1.0f) * radius;
    if (dx * dx + dy * dy > radius * radius) continue;
    point = {centre.x + dx, centre.y + dy};
    face = findMapFace(point, face);
    if (face < 0) continue;
    const int32_t kind = faceKind(face);
    const bool suits = water ? isWaterKind(kind) : ((kind & 7) >= 2 && (kind & 7) <= 6);
    if (suits || kind == 7) {
      found = true;
      break;
    }
  }
  return point;
}

void Game::movePartyNear(Vector2 centre, int32_t partyId, float radius) {
  Party* p = party(partyId);
  if (p == nullptr) return;
  const Vector2 point = randomMapPointNear(centre, radius);
  const std::array<float, 4> before = p->position;
  p->position[0] = point.x;
  p->position[1] = point.y;
  // Off every face: the placement's script error, and the party stays.
  if (!p->placeOnMap()) p->position = before;
}
