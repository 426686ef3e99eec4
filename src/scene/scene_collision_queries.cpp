// The queries of the collision world: ground height, clear line, parts along
// a segment or in a box, walkable and navigation faces.
#include <algorithm>
#include <cmath>
#include <utility>

#include "scene/body_part.h"
#include "scene/collision.h"
#include "scene/navigation_graph.h"
#include "scene/scene_collision.h"

namespace {

// Must give the same order as the one the cells are sorted by, or mergeCell would miss duplicates.
bool lessQueriedPart(const BodyPart* a, const BodyPart* b) { return std::less<const BodyPart*>()(a, b); }

// Boxes that only touch count as overlapping: heights 0 to 2 and 2 to 5 meet at 2.
bool boxesOverlap(BodyPart& part, const Vector3& min, const Vector3& max) {
  const Vector3 lo = part.boxMin();
  const Vector3 hi = part.boxMax();
  return hi.x >= min.x && lo.x <= max.x && hi.y >= min.y && lo.y <= max.y && hi.z >= min.z && lo.z <= max.z;
}

// Solves the plane equation through the first corner for z. With p0 = (0, 0, 10) and normal (0.6,
// 0, 0.8), x = 4 gives 10 - 2.4 / 0.8 = 7. The normal's z must not be 0, as a vertical plane has
// no single height.
float planeHeightOf(const FaceBodyPart& face, float x, float y) {
  const Vector3& p0 = face.vertices[0];
  const Vector3& n = face.normal;
  return p0.z - (n.x * (x - p0.x) + n.y * (y - p0.y)) / n.z;
}

}  // namespace

// Merges two sorted lists, what out already holds and the cell's parts, through scratch_ and back
// into out. Out [A, C] and cell [B, C, D] give [A, B, C, D] if the mask and box let B and D pass.
// Out needs room for kMaxCandidates entries; when that is reached, the rest of the order is
// dropped. Because scratch_ is shared, two queries must not run at once, const or not.
int32_t SceneCollision::mergeCell(const SceneGridCell& cell, uint32_t mask, BodyPart** out, int32_t count,
                                  const Vector3* boxMin, const Vector3* boxMax) const {
  BodyPart** merged = scratch_.get();
  int32_t m = 0;
  int32_t i = 0;
  auto it = cell.parts.begin();
  auto accept = [&](BodyPart* part) {
    return (part->flags & mask) == 0 && (boxMin == nullptr || boxesOverlap(*part, *boxMin, *boxMax));
  };
  while (m < kMaxCandidates && (i < count || it != cell.parts.end())) {
    if (it == cell.parts.end() || (i < count && lessQueriedPart(out[i], *it))) {
      merged[m++] = out[i++];
    } else if (i < count && out[i] == *it) {
      merged[m++] = out[i++];
      ++it;
    } else {
      BodyPart* part = *it++;
      if (accept(part)) merged[m++] = part;
    }
  }
  std::copy(merged, merged + m, out);
  return m;
}

// One cell is enough, because a part is filed in each cell its box covers. The highest face less
// than 1 above the point wins: for a point at z 10 with faces at 3, 10.5 and 14, the ground is
// 10.5. A face higher up is only the answer when none lies below that limit.
GroundHit SceneCollision::getGroundHeight(const Vector3& point) const {
  const SceneGridCell& c = cell(cellOf(point.x, 0), cellOf(point.y, 1));
  float height = -1e6f;
  FaceBodyPart* face = nullptr;
  float above = kUncovered;
  FaceBodyPart* aboveFace = nullptr;
  int32_t candidates = 0;
  for (BodyPart* part : c.parts) {
    if ((part->flags & kGroundMask) != 0) continue;
    const Vector3 lo = part->boxMin();
    const Vector3 hi = part->boxMax();
    if (point.x < lo.x || point.x > hi.x || point.y < lo.y || point.y > hi.y) continue;
    // Counts parts whose 2-D box holds the point, before their kind is known; zero means nothing
    // covers the point.
    if (++candidates > kMaxCandidates) break;
    // The type test is what makes the cast to FaceBodyPart below valid.
    if (part->index < 0 || part->typeId() != 2) continue;
    // kGround overrides kNoGround when a part carries both flags.
    if ((part->flags & body_part_flag::kNoGround) != 0 && (part->flags & body_part_flag::kGround) == 0) continue;
    auto* candidate = static_cast<FaceBodyPart*>(part);
    if (!candidate->containsPoint2D(point.x, point.y)) continue;
    // A face without corners has no first corner to measure from, so the point's own height stands
    // in.
    const float h = candidate->vertexCount > 0 ? planeHeightOf(*candidate, point.x, point.y) : point.z;
    if (h >= point.z + 1.0f) {
      // Of several faces above the point and none below, the last one met.
      if (height <= -900000.0f) {
        above = h;
        aboveFace = candidate;
      }
    } else if (h > height) {
      height = h;
      face = candidate;
    }
  }
  if (candidates == 0) return GroundHit{kUncovered, nullptr};
  // If no face contained the point, above still holds kUncovered and aboveFace null, the same
  // answer as for an uncovered point.
  if (height <= -900000.0f) return GroundHit{above, aboveFace};
  return GroundHit{height, face};
}

// Gathers the parts of the crossed cells, then tests each against a thin capsule laid along the
// segment. The search ends at the first hit in address order, so hitPart is a blocking part but
// not necessarily the nearest one.
bool SceneCollision::castRay(const Vector3& from, const Vector3& to, BodyPart** hitPart, float maxLength) const {
  if (hitPart != nullptr) *hitPart = nullptr;
  Vector3 direction = to.subtract(from);
  const float length = direction.normalize();
  // A segment 50 long with maxLength 20 is tested over its first 20 only; a length close to zero
  // is taken as a reach of 0.
  const float reach = std::min(length > 1e-10f ? length : 0.0f, maxLength);
  const Vector3 end = from.add(direction.scale(reach));
  DynamicCapsuleBodyPart capsule(from, end, 0.015f);
  BodyPart* candidates[kMaxCandidates];
  const int32_t count = collectPartsAlongSegment(from, end, kRayMask, candidates);
  for (int32_t i = 0; i < count; ++i) {
    if (collideBodyPartsFlag(*candidates[i], capsule, 0, nullptr, false) > 0) {
      if (hitPart != nullptr) *hitPart = candidates[i];
      return false;
    }
  }
  return true;
}

// Walks the grid cell by cell along the segment and merges each cell it enters into out. Only
// cells are compared, so a returned part may still lie away from the segment.
int32_t SceneCollision::collectPartsAlongSegment(const Vector3& from, const Vector3& to, uint32_t mask,
                                                 BodyPart** out) const {
  // The walk runs in grid space, where inner cell k spans [k, k + 1) and
  // the border cells everything beyond. Each coordinate is clamped into the
  // grid (which keeps every point in its cell), so the walk is a polyline of
  // at most five pieces, each inside the grid.
  const float loX = 0.5f;
  const float hiX = static_cast<float>(nx) - 0.5f;
  const float loY = 0.5f;
  const float hiY = static_cast<float>(ny) - 0.5f;
  // Has to agree with cellOf: with min 0 and size 10, x = 25 maps to 3.5, whose floor is cell 3.
  // Points beyond the rectangle are held at the middle of a border cell.
  auto gridX = [&](float x) {
    const float v = (x - minX) / cellSizeX;
    return v > 0.0f ? std::min(v + 1.0f, hiX) : loX;
  };
  auto gridY = [&](float y) {
    const float v = (y - minY) / cellSizeY;
    return v > 0.0f ? std::min(v + 1.0f, hiY) : loY;
  };
  float breaks[6] = {0.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
  int32_t breakCount = 1;
  const float dx = to.x - from.x;
  const float dy = to.y - from.y;
  // Records where the segment passes a line at which the clamping sets in. A delta of 0 never
  // crosses one and would divide by 0; the two ends are left out because they are in the list
  // anyway.
  auto addBreak = [&](float start, float delta, float border) {
    if (delta == 0.0f) return;
    const float t = (border - start) / delta;
    if (t > 0.0f && t < 1.0f) breaks[breakCount++] = t;
  };
  addBreak(from.x, dx, minX);
  // This is where v + 1 reaches hiX: with min 0, size 10 and 32 cells, x = 305 maps to 31.5.
  addBreak(from.x, dx, minX + cellSizeX * (static_cast<float>(nx) - 1.5f));
  addBreak(from.y, dy, minY);
  addBreak(from.y, dy, minY + cellSizeY * (static_cast<float>(ny) - 1.5f));
  // At most four breaks: sorted in place.
  for (int32_t i = 2; i < breakCount; ++i) {
    for (int32_t j = i; j > 1 && breaks[j] < breaks[j - 1]; --j) std::swap(breaks[j], breaks[j - 1]);
  }
  breaks[breakCount++] = 1.0f;

  int32_t count = 0;
  int32_t lastX = -1;
  int32_t lastY = -1;
  auto visit = [&](int32_t x, int32_t y) {
    x = std::clamp(x, 0, nx - 1);
    y = std::clamp(y, 0, ny - 1);
    // Each piece begins where the last one ended, so without this test the shared cell would be
    // merged twice.
    if (x == lastX && y == lastY) return;
    lastX = x;
    lastY = y;
    count = mergeCell(cell(x, y), mask, out, count, nullptr, nullptr);
  };
  for (int32_t piece = 0; piece + 1 < breakCount; ++piece) {
    const float t0 = breaks[piece];
    const float t1 = breaks[piece + 1];
    const float ax = gridX(from.x + dx * t0);
    const float ay = gridY(from.y + dy * t0);
    const float bx = gridX(from.x + dx * t1);
    const float by = gridY(from.y + dy * t1);
    int32_t cx = static_cast<int32_t>(std::floor(ax));
    int32_t cy = static_cast<int32_t>(std::floor(ay));
    const int32_t ex = static_cast<int32_t>(std::floor(bx));
    const int32_t ey = static_cast<int32_t>(std::floor(by));
    const float gx = bx - ax;
    const float gy = by - ay;
    const int32_t stepX = gx > 0.0f ? 1 : -1;
    const int32_t stepY = gy > 0.0f ? 1 : -1;
    const float inf = 3.4028235e38f;
    // nextX is the share of the piece at which the next x border is crossed, and stepTX the share
    // one whole cell takes. From 3.5 to 5.5 the borders 4 and 5 come at 0.25 and 0.75. An axis
    // that does not move gets the largest float, so its border stays out of reach.
    float nextX = gx != 0.0f ? ((gx > 0.0f ? static_cast<float>(cx + 1) : static_cast<float>(cx)) - ax) / gx : inf;
    float nextY = gy != 0.0f ? ((gy > 0.0f ? static_cast<float>(cy + 1) : static_cast<float>(cy)) - ay) / gy : inf;
    const float stepTX = gx != 0.0f ? std::fabs(1.0f / gx) : inf;
    const float stepTY = gy != 0.0f ? std::fabs(1.0f / gy) : inf;
    visit(cx, cy);
    // Every step moves one cell towards the end cell: bounded by the grid.
    for (int32_t guard = 0; guard < 2 * (nx + ny) && (cx != ex || cy != ey); ++guard) {
      // On a tie y moves first: from (3.5, 3.5) to (4.5, 4.5) the cells are (3, 3), (3, 4) and (4,
      // 4).
      if (nextX < nextY) {
        cx += stepX;
        nextX += stepTX;
      } else {
        cy += stepY;
        nextY += stepTY;
      }
      visit(cx, cy);
    }
  }
  return count;
}

// The cells only narrow the search; passing the box to mergeCell drops parts that share a cell
// with it without touching it. A part filed in several of the cells is still returned once.
int32_t SceneCollision::collectObjectsInBox(const Vector3& min, const Vector3& max, uint32_t mask,
                                            BodyPart** out) const {
  const int32_t x0 = cellOf(min.x, 0);
  const int32_t y0 = cellOf(min.y, 1);
  const int32_t x1 = cellOf(max.x, 0);
  const int32_t y1 = cellOf(max.y, 1);
  int32_t count = 0;
  for (int32_t x = x0; x <= x1; ++x) {
    for (int32_t y = y0; y <= y1; ++y) count = mergeCell(cell(x, y), mask, out, count, &min, &max);
  }
  return count;
}

// Returns the first face in cell order whose normal has a z of at least 0.35, about 69 degrees of
// tilt for a unit normal, even if a flatter one follows. Failing that, it returns the face with
// the greatest z, or null when there are no faces.
FaceBodyPart* SceneCollision::findWalkableFace() const {
  FaceBodyPart* best = nullptr;
  auto consider = [&best](BodyPart* part) {
    if (part->typeId() != 2) return false;
    auto* face = static_cast<FaceBodyPart*>(part);
    if (face->normal.z >= 0.35f) {
      best = face;
      return true;
    }
    if (best == nullptr || face->normal.z > best->normal.z) best = face;
    return false;
  };
  for (int32_t x = 0; x < nx; ++x) {
    for (int32_t y = 0; y < ny; ++y) {
      for (BodyPart* part : cell(x, y).parts) {
        // Looks one level into a composite; a composite inside it is passed over by consider.
        if (part->typeId() == 3) {
          for (const auto& child : static_cast<CompositeBodyPart*>(part)->parts) {
            if (consider(child.get())) return best;
          }
        } else if (consider(part)) {
          return best;
        }
      }
    }
  }
  return best;
}

// Tries three ever wider searches: a face of the point's own cell that contains it within 1.5 in
// height, then the nearest face in the surrounding cells, then the whole graph. The cheaper
// searches return as soon as they find something.
NavFace* SceneCollision::findNavFace(const Vector3& point) const {
  if (navigationGraph == nullptr) return nullptr;
  const int32_t px = cellOf(point.x, 0);
  const int32_t py = cellOf(point.y, 1);
  for (NavFace* face : cell(px, py).navFaces) {
    if (face->active != 0 && pointInNavFace(*face, point) &&
        std::fabs(point.z - face->planeHeight(point.x, point.y)) < 1.5f) {
      return face;
    }
  }
  static constexpr int32_t kOrder[9][2] = {{0, 0}, {-1, -1}, {-1, 0}, {-1, 1}, {0, -1},
                                          {0, 1},  {1, -1},  {1, 0},  {1, 1}};
  // The point's own cell comes first, now judged by distance alone. The first cell with a face
  // nearer than 10 decides, so a face at distance 8 there beats one at 2 in a neighbouring cell.
  for (const auto& offset : kOrder) {
    const int32_t x = px + offset[0];
    const int32_t y = py + offset[1];
    if (x < 0 || y < 0 || x >= nx || y >= ny) continue;
    NavFace* nearest = nullptr;
    float nearestDistance = 10.0f;
    for (NavFace* face : cell(x, y).navFaces) {
      if (face->active == 0) continue;
      const float d = navFaceDistance(*face, point);
      if (d < nearestDistance) {
        nearestDistance = d;
        nearest = face;
      }
    }
    if (nearest != nullptr) return nearest;
  }
  NavFace* containing = nullptr;
  float smallestRise = 1.5f;
  NavFace* nearest = nullptr;
  float nearestDistance = 10.0f;
  // Both answers are gathered in one pass. A containing face, the one with the smallest height
  // difference, is preferred over the nearest face even if that one is closer by distance.
  for (NavFace* face = navigationGraph->firstFace(); face != nullptr; face = face->nextInGraph) {
    if (face->active == 0) continue;
    if (pointInNavFace(*face, point)) {
      const float rise = std::fabs(point.z - face->planeHeight(point.x, point.y));
      if (rise < smallestRise) {
        smallestRise = rise;
        containing = face;
      }
    }
    const float d = navFaceDistance(*face, point);
    if (d < nearestDistance) {
      nearestDistance = d;
      nearest = face;
    }
  }
  return containing != nullptr ? containing : nearest;
}

// Spreads outward from start over neighbour links and returns the containing face with the
// smallest height difference, under 1.5, or null. Start itself is not tested at first, only if a
// neighbour leads back to it.
NavFace* SceneCollision::findNavFaceNear(const Vector3& point, NavFace* start) const {
  if (navigationGraph == nullptr || start == nullptr) return nullptr;
  const int32_t g = navigationGraph->renewStamp();
  NavFace* best = nullptr;
  float bestRise = 1.5f;
  // Faces one, two and three steps from the start, breadth by breadth.
  NavFace* level[2][64];
  int32_t levelCount[2] = {0, 0};
  level[0][levelCount[0]++] = start;
  // A ring is finished before the search stops, so the best of that ring wins: a difference of 1.2
  // one step away beats 0.1 two steps away.
  for (int32_t depth = 0; depth < 3 && best == nullptr; ++depth) {
    // The two buffers swap roles at each depth, the ring just written being the next one read.
    const int32_t from = depth % 2;
    const int32_t to = 1 - from;
    levelCount[to] = 0;
    for (int32_t k = 0; k < levelCount[from]; ++k) {
      NavFace* face = level[from][k];
      for (int32_t i = 0; i < face->cornerCount && i < 4; ++i) {
        NavFace* next = face->neighbours[i];
        // A stamp above g marks a face already met in this search, so it is tested once however
        // many links lead to it. This relies on older stamps being no greater than g.
        if (next == nullptr || next->active == 0 || next->stamp > g) continue;
        next->stamp = g + 1;
        if (pointInNavFace(*next, point)) {
          const float rise = std::fabs(point.z - next->planeHeight(point.x, point.y));
          if (rise < bestRise) {
            bestRise = rise;
            best = next;
          }
        }
        // Faces beyond the 64th of a ring have been tested already; they are just not expanded
        // further.
        if (levelCount[to] < 64) level[to][levelCount[to]++] = next;
      }
    }
  }
  return best;
}
