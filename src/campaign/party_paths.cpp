// Paths over the campaign map mesh: planning a face path to the movement
// goal and walking its points, looking ahead along straight lines.
#include "campaign/campaign_map.h"
#include "campaign/game.h"
#include "campaign/map_mesh.h"
#include "campaign/party_movement.h"
#include "base/random.h"
#include "settings/config.h"

namespace {

// Player-controlled parties plan carefully; AI parties cheaply.
constexpr int32_t kPlayerSkipTests = 100;
constexpr int32_t kPlayerSkipSteps = 150;
constexpr int32_t kAiSkipTests = 10;
constexpr int32_t kAiSkipSteps = 10;
constexpr float kPlayerLookAhead = 150.0f;
constexpr int32_t kPlayerLookAheadSteps = 200;
constexpr float kAiLookAhead = 30.0f;
constexpr int32_t kAiLookAheadSteps = 10;
constexpr float kEscortRetarget = 0.35f;
// The path steps before the cursor whose faces' walk lines advancePath asks
// for before walking.
constexpr int32_t kWalkAheadBehind = 4;
// Terrain kinds of the strict ship rules.
constexpr int32_t kSeaKind = 0;
constexpr int32_t kFordKind = 8;

MapMesh* pathMesh() { return gCampaignMap.mesh.get(); }

Vector2 pathPointOf(const PartyPathStep& s) { return {s.x, s.y}; }

}  // namespace

void Party::updatePath() {
  Game* g = gGame;
  if (g == nullptr) return;
  // 1
  if (pathValid != 0) {
    if (goalKind == party_goal::kFollow) {
      const Party* o = g->party(goalParty);
      if (o == nullptr) {
        goalKind = party_goal::kNone;
      } else if (o->currentFace != goalFace) {
        pathValid = 0;
        repathNeeded = 1;
      }
    }
    if (pathValid != 0) {
      advancePath();
      if (pathValid != 0) return;
    }
  }
  // 2
  int32_t targetFace = currentFace;
  switch (goalKind) {
    case party_goal::kNone:
      moveTarget = position2();
      break;
    case party_goal::kPoint:
      moveTarget = goalPoint;
      targetFace = goalFace;
      break;
    case party_goal::kFollow:
      if (const Party* o = g->party(goalParty)) {
        moveTarget = o->position2();
        goalPoint = moveTarget;
        targetFace = o->currentFace;
      } else {
        goalKind = party_goal::kNone;
      }
      break;
    case party_goal::kEscort:
      if (randomUnitFloat() < kEscortRetarget) {
        if (const Party* o = g->party(goalParty)) {
          const float dx = o->position[0] - position[0];
          const float dy = o->position[1] - position[1];
          const float d2 = dx * dx + dy * dy;
          if (d2 > escortOffset.x && d2 > escortOffset.y) {
            moveTarget = {o->position[0] + escortOffset.x, o->position[1] + escortOffset.y};
            goalPoint = moveTarget;
          }
        }
      }
      if (const Party* o = g->party(goalParty)) targetFace = o->currentFace;
      break;
    default:
      break;
  }
  // 4
  if (repathNeeded == 0 || targetFace == currentFace || pathMesh() == nullptr) return;
  if (!findPath(targetFace, moveTarget)) {
    pathTried = 1;
    repathNeeded = 0;
    return;
  }
  pathTried = 0;
  pathTargetFace = targetFace;
  const bool player = isPlayerControlled();
  const int32_t tests = player ? kPlayerSkipTests : kAiSkipTests;
  const int32_t steps = player ? kPlayerSkipSteps : kAiSkipSteps;
  for (int32_t i = 0; i < tests && currentFace >= 0 && pathCursor + 1 < pathLength; ++i) {
    const int32_t next = pathCursor + 1;
    const PartyPathStep& step = pathSteps[static_cast<size_t>(next)];
    if (!pathMesh()->isStraightLineReachable(currentFace, position2(), step.face, pathPointOf(step), steps)) {
      break;
    }
    pathCursor = next;
  }
  pathValid = 1;
  advancePath();
}

bool Party::findPath(int32_t targetFace, Vector2 goal) {
  MapMesh* m = pathMesh();
  if (m == nullptr) return false;
  int32_t k1 = -1, k2 = -1, k3 = -1, f1 = -1, f2 = -1;
  if (bUseStrictPathfindingForShips) {
    if (isShip()) {
      k1 = kSeaKind;
      k2 = kConnectorFaceKind;
      k3 = kFordKind;
    } else {
      f1 = kSeaKind;
      f2 = kFordKind;
    }
  }
  const bool precise = isPlayerControlled();
  const int32_t rules = (bUseStrictPathfindingForShips ? 1 : 0) | (isShip() ? 2 : 0) | (precise ? 4 : 0);
  const uint64_t version = m->pathSearchVersion();
  if (pathLength > 0 && version != 0 && version == pathSearchVersion && currentFace == pathSearchFrom &&
      targetFace == pathSearchTo && rules == pathSearchRules) {
    // The same search over the same table: its path is still the one held.
    pathGoalPoint = goal;
    pathCursor = 0;
    return pathSearchFound != 0;
  }
  const bool restricted = k1 >= 0 || f1 >= 0;
  if (!restricted && !m->mayReach(currentFace, targetFace)) {
    // The search could only fail, after visiting every face it can reach.
    pathLength = 0;
    pathExpanded = 0;
    pathGoalPoint = goal;
    pathCursor = 0;
    return false;
  }
  // The search writes its first count entries; only those are kept.
  int32_t faces[MapMesh::kMaxPathFaces];
  Vector3 points[MapMesh::kMaxPathFaces];
  int32_t count = 0;
  const bool found =
      m->findFacePath(currentFace, targetFace, faces, points, count, pathExpanded, k1, k2, k3, f1, f2, precise);
  pathLength = std::clamp(count, 0, kPathLength);
  if (pathLength > pathCapacity) {
    // Grown at least twofold, so a party whose paths lengthen step by step
    // allocates a few times.
    pathCapacity = std::min(std::max(pathLength, 2 * pathCapacity), kPathLength);
    pathSteps = std::make_unique<PartyPathStep[]>(static_cast<size_t>(pathCapacity));
  }
  for (int32_t i = 0; i < pathLength; ++i) {
    pathSteps[static_cast<size_t>(i)] = {points[i].x, points[i].y, points[i].z, faces[i]};
  }
  pathEndFace = pathLength > 0 ? faces[pathLength - 1] : -1;
  pathSearchFrom = currentFace;
  pathSearchTo = targetFace;
  pathSearchRules = rules;
  pathSearchFound = found ? 1 : 0;
  // The version after the search, which builds the table on first use.
  pathSearchVersion = m->pathSearchVersion();
  pathGoalPoint = goal;
  pathCursor = 0;
  return found;
}

void Party::advancePath() {
  if (pathValid == 0) return;
  if (pathLength > 0 && currentFace == pathEndFace) {
    repathNeeded = 0;
    pathValid = 0;
    return;
  }
  if (currentFace >= 0 && pathMesh() != nullptr) {
    const int32_t next = pathCursor + 1;
    int32_t nextFace = pathTargetFace;
    Vector2 nextPoint = pathGoalPoint;
    if (next < pathLength) {
      const PartyPathStep& step = pathSteps[static_cast<size_t>(next)];
      nextFace = step.face;
      nextPoint = pathPointOf(step);
    }
    if (nextFace != -1) {
      const bool player = isPlayerControlled();
      const float reach = player ? kPlayerLookAhead : kAiLookAhead;
      const float dx = nextPoint.x - position[0];
      const float dy = nextPoint.y - position[1];
      if (dx * dx + dy * dy <= reach * reach) {
        // The walk crosses a few faces in a chain of dependent reads; the
        // faces it crosses lie by the path's last faces up to the cursor, so
        // their walk lines are asked for together first (the walk asks for
        // the target's own).
        MapMesh& mesh = *pathMesh();
        const size_t walkLines = mesh.walkFaces.size() == mesh.faces.size() ? mesh.walkFaces.size() : 0;
        for (int32_t k = std::max(0, pathCursor - kWalkAheadBehind); k <= std::min(pathCursor, pathLength - 1); ++k) {
          const auto face = static_cast<size_t>(pathSteps[static_cast<size_t>(k)].face);
          if (face < walkLines) __builtin_prefetch(&mesh.walkFaces[face]);
        }
        if (mesh.isStraightLineReachable(currentFace, position2(), nextFace, nextPoint,
                                         player ? kPlayerLookAheadSteps : kAiLookAheadSteps)) {
          pathCursor = next;
        }
      }
    }
  }
  if (pathCursor < pathLength) {
    moveTarget = pathPointOf(pathSteps[static_cast<size_t>(pathCursor)]);
  } else {
    repathNeeded = 0;
    pathValid = 0;
  }
}
