// Random points on the campaign map by terrain, and moving a party near a
// point.
#include <array>

#include "base/random.h"
#include "campaign/game.h"
#include "campaign/party_movement.h"
#include "campaign/party_spawning.h"
#include "platform/process.h"

namespace {
constexpr int32_t kTerrainPointTries = 50000;

// A try's point: the centre moved by the try's two draws (unitFloat values);
// false when the offset falls outside the radius.
inline bool tryPoint(Vector2 centre, float radius, float drawX, float drawY, Vector2& point) {
  const float dx = (2.0f * drawX - 1.0f) * radius;
  const float dy = (2.0f * drawY - 1.0f) * radius;
  if (dx * dx + dy * dy > radius * radius) return false;
  point = {centre.x + dx, centre.y + dy};
  return true;
}

// The unitFloat value the draw that left the generator at state gives.
float unitFloatAt(uint32_t state) { return static_cast<float>(((state >> 16) & 0x7FFF) % 15817) / 15817.0f; }

// The generator's state steps draws on: the step (state * a + c) applied
// steps times, the step composed with itself once per bit.
uint32_t stateAfter(uint32_t state, uint32_t steps) {
  uint32_t mul = platform::kCRandMul;
  uint32_t add = platform::kCRandAdd;
  for (; steps != 0; steps >>= 1) {
    if (steps & 1) state = state * mul + add;
    add = add * mul + add;
    mul *= mul;
  }
  return state;
}

// The step's inverse multiplier modulo 2^32 (the multiplier is odd).
constexpr uint32_t inverseOfMul() {
  uint32_t inverse = platform::kCRandMul;
  for (int i = 0; i < 5; ++i) inverse *= 2u - platform::kCRandMul * inverse;
  return inverse;
}
static_assert(inverseOfMul() * platform::kCRandMul == 1u);

// Without a map no face holds any point, so every try fails: what the tries
// leave (the point of the last try within the radius, else the centre, and
// the generator after all their draws) follows from the generator's state
// alone. The state after the last draw is reached directly, and the tries
// are walked back from there to the last one within the radius.
Vector2 pointOfTriesWithoutAMap(Vector2 centre, float radius) {
  constexpr uint32_t kDraws = 2 * static_cast<uint32_t>(kTerrainPointTries);
  const uint32_t end = stateAfter(platform::cRandState(), kDraws);
  platform::cSrand(end);
  Vector2 point = centre;
  uint32_t afterY = end;
  for (int32_t t = kTerrainPointTries - 1; t >= 0; --t) {
    const uint32_t afterX = (afterY - platform::kCRandAdd) * inverseOfMul();
    if (tryPoint(centre, radius, unitFloatAt(afterX), unitFloatAt(afterY), point)) break;
    afterY = (afterX - platform::kCRandAdd) * inverseOfMul();
  }
  return point;
}
}  // namespace

Vector2 randomMapPointByTerrain(Vector2 centre, bool water, bool& found, float radius) {
  found = false;
  if (gCampaignMap.collision == nullptr) return pointOfTriesWithoutAMap(centre, radius);
  Vector2 point = centre;
  int32_t face = -1;
  // Up to 100,000 draws: one update of the process's generator for all.
  RandomRun draws;
  for (int32_t i = 0; i < kTerrainPointTries; ++i) {
    const float drawX = draws.unitFloat();
    const float drawY = draws.unitFloat();
    if (!tryPoint(centre, radius, drawX, drawY, point)) continue;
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
