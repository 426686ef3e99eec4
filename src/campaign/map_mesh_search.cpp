// MapMesh: the best-first face path search and the straight-line walk.
#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>

#include "campaign/map_mesh.h"

namespace {

struct LaterFirst {
  bool operator()(const MapSearchEntry& a, const MapSearchEntry& b) const { return a.f > b.f; }
};

float distance2D(const Vector3& a, const Vector3& b) { return std::hypot(a.x - b.x, a.y - b.y); }
// |a - b| as Vector3::length gives it, from the inline lengthSquared: the
// search works it out for every face it reaches.
float distance3D(const Vector3& a, const Vector3& b) { return std::sqrt(a.subtract(b).lengthSquared()); }

bool isOneOf(int32_t kind, int32_t a, int32_t b, int32_t c) { return kind == a || kind == b || kind == c; }

float cross2D(float ax, float ay, float bx, float by) { return ax * by - ay * bx; }

// A face the search reached and pushed: generation + 1. A face it reached
// across a side it refused: generation + 2, so that the face is neither
// entered later in this search nor taken for a reached target.
constexpr int32_t kReached = 1;
constexpr int32_t kRefused = 2;

// A side's cost code in MapSearchFace::sides: the distance between the two
// faces' centres (distance3D, taken only where it gives the side's cost bit
// for bit, as it does for the terrain rules' costs), one of the mesh's few
// distinct cost values, or the exact cost in the per-side table.
constexpr uint32_t kCostCodeMask = 7;
constexpr uint16_t kCostIsDistance = 0;
constexpr uint16_t kFirstValueCode = 1;
constexpr size_t kCostValues = 6;
constexpr uint16_t kCostInSideTable = 7;
constexpr uint32_t kSideHasEdge = 8;

// The faces of a delivered path whose walk lines are asked for ahead.
constexpr int32_t kWalkAheadFaces = 12;

// The mark table's first length: a search of a few hundred faces fits it.
constexpr size_t kFirstMarkSlots = 1024;

// The slot of face's mark in a table of mask + 1 marks: the face's own mark
// of this search, or the free slot where it goes. Faces are hashed by their
// low bits, so neighbouring faces of a row take neighbouring slots; a
// collision takes the next slot.
MapSearchMark* markSlot(MapSearchMark* table, uint32_t mask, int32_t face, int32_t generation) {
  uint32_t slot = static_cast<uint32_t>(face) & mask;
  for (;;) {
    MapSearchMark& mark = table[slot];
    if (mark.stamp <= generation || mark.face == face) return &mark;
    slot = (slot + 1) & mask;
  }
}

// Whether two faces of the walk table share a region (a connector stands
// for both of its regions).
bool shareRegion(const MapWalkFace& a, const MapWalkFace& b) {
  bool same = false;
  for (int32_t x : a.regions) {
    for (int32_t y : b.regions) same = same || (x >= 0 && x == y);
  }
  return same;
}

// Whether the straight line from p in face `from` reaches q in face `to`
// within maxSteps crossings of the table's faces, whatever their regions.
bool straightWalk(const MapWalkFace* table, int32_t from, Vector2 p, int32_t to, Vector2 q, int32_t maxSteps) {
  const float dx = q.x - p.x;
  const float dy = q.y - p.y;
  if (dx * dx + dy * dy < 0.0001f) return true;
  const bool alongX = std::fabs(dx) >= 0.001f;

  int32_t current = from;
  // The sides of the current face on the edge the walk came across.
  uint32_t behind = 0;
  for (int32_t step = 0; step < maxSteps && current != to; ++step) {
    const MapWalkFace& face = table[current];
    int32_t crossed = -1;
    int32_t fallback = -1;
    for (int32_t i = 0; i < face.vertexCount; ++i) {
      if ((behind & (1u << i)) != 0) continue;
      const int32_t j = i + 1 == face.vertexCount ? 0 : i + 1;
      const float ex = face.x[j] - face.x[i];
      const float ey = face.y[j] - face.y[i];
      const float denominator = cross2D(ex, ey, dx, dy);
      if (denominator == 0.0f) continue;
      const float s = cross2D(p.x - face.x[i], p.y - face.y[i], dx, dy) / denominator;
      if (!(s >= 0.07f && s <= 0.93f)) continue;
      const float t = alongX ? (face.x[i] + ex * s - p.x) / dx : (face.y[i] + ey * s - p.y) / dy;
      if (t >= 0.0f && t <= 1.0f) {
        crossed = i;
        break;
      }
      if (t >= -0.1f) fallback = i;
    }
    if (crossed < 0) crossed = fallback;
    if (crossed < 0) return false;
    const int32_t next = face.next[crossed];
    if (next < 0) return false;
    behind = (face.behindSides >> (4 * crossed)) & 15u;
    current = next;
  }
  return current == to;
}

}  // namespace

uint64_t MapMesh::nextSearchVersion() {
  // Meshes may be made off the main thread (a test's, a loader's).
  static std::atomic<uint64_t> last{0};
  return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

uint16_t MapMesh::searchCostCode(int32_t face, int32_t side, float cost) {
  const int32_t n = searchFaces[static_cast<size_t>(face)].neighbours[side];
  if (n >= 0) {
    const Vector3& centre = faces[static_cast<size_t>(face)].centre;
    const float distance = distance3D(faces[static_cast<size_t>(n)].centre, centre);
    if (std::bit_cast<uint32_t>(distance) == std::bit_cast<uint32_t>(cost)) return kCostIsDistance;
  }
  for (size_t k = 0; k < searchCostValues.size(); ++k) {
    if (std::bit_cast<uint32_t>(searchCostValues[k]) == std::bit_cast<uint32_t>(cost)) {
      return static_cast<uint16_t>(kFirstValueCode + k);
    }
  }
  if (searchCostValues.size() < kCostValues) {
    searchCostValues.push_back(cost);
    return static_cast<uint16_t>(kFirstValueCode + searchCostValues.size() - 1);
  }
  if (searchSideCosts.empty()) searchSideCosts.assign(faces.size(), {0.0f, 0.0f, 0.0f, 0.0f});
  searchSideCosts[static_cast<size_t>(face)][static_cast<size_t>(side)] = cost;
  return kCostInSideTable;
}

void MapMesh::buildSearchFaces() {
  searchVersion = nextSearchVersion();
  searchFaces.assign(faces.size(), MapSearchFace{});
  searchCostValues.clear();
  searchSideCosts.clear();
  searchMarks.assign(kFirstMarkSlots, MapSearchMark{});
  sideMidpoints.assign(faces.size(), MapSideMidpoints{});
  const auto faceCount = static_cast<int32_t>(faces.size());
  for (size_t i = 0; i < faces.size(); ++i) {
    const MapFace& face = faces[i];
    MapSearchFace& entry = searchFaces[i];
    entry.centre = face.centre;
    entry.kind = face.kind;
    // A side past the face's own count is never read by the search: it
    // stays without a neighbour. Neither is a face outside the table.
    const int32_t count = std::clamp(face.vertexCount, 0, 4);
    for (int32_t k = 0; k < count; ++k) {
      const int32_t n = face.neighbours[k];
      entry.neighbours[k] = n < faceCount ? n : -1;
    }
    uint32_t sides = 0;
    for (int32_t k = 0; k < 4; ++k) {
      sides |= static_cast<uint32_t>(searchCostCode(static_cast<int32_t>(i), k, face.edgeCosts[k])) << (4 * k);
      if (face.edges[k] >= 0 && static_cast<size_t>(face.edges[k]) < edges.size()) {
        sideMidpoints[i].points[k] = edges[static_cast<size_t>(face.edges[k])].midpoint;
        sides |= kSideHasEdge << (4 * k);
      }
    }
    entry.sides = static_cast<uint16_t>(sides);
  }
}

float MapMesh::sideCost(const MapSearchFace& face, int32_t faceIndex, int32_t side, const MapSearchFace* next) const {
  const uint32_t code = (face.sides >> (4 * side)) & kCostCodeMask;
  if (code == kCostIsDistance) return distance3D(next->centre, face.centre);
  if (code == kCostInSideTable) {
    return searchSideCosts[static_cast<size_t>(faceIndex)][static_cast<size_t>(side)];
  }
  return searchCostValues[code - kFirstValueCode];
}

float MapMesh::searchSideCost(int32_t face, int32_t side) {
  if (face < 0 || static_cast<size_t>(face) >= faces.size() || side < 0 || side >= 4) return kImpassable;
  if (searchFaces.size() != faces.size()) buildSearchFaces();
  const MapSearchFace& entry = searchFaces[static_cast<size_t>(face)];
  const int32_t n = entry.neighbours[side];
  return sideCost(entry, face, side, n >= 0 ? &searchFaces[static_cast<size_t>(n)] : nullptr);
}

void MapMesh::growSearchMarks(int32_t generation) {
  std::vector<MapSearchMark> grown(searchMarks.size() * 2);
  const auto mask = static_cast<uint32_t>(grown.size() - 1);
  for (const MapSearchMark& mark : searchMarks) {
    if (mark.stamp > generation) *markSlot(grown.data(), mask, mark.face, generation) = mark;
  }
  searchMarks.swap(grown);
}

void MapMesh::buildWalkFaces() {
  walkFaces.assign(faces.size(), MapWalkFace{});
  const auto faceCount = static_cast<int32_t>(faces.size());
  for (size_t f = 0; f < faces.size(); ++f) {
    const MapFace& face = faces[f];
    MapWalkFace& entry = walkFaces[f];
    const int32_t count = std::clamp(face.vertexCount, 0, 4);
    entry.vertexCount = static_cast<uint8_t>(count);
    if (face.region == kConnectorRegion) {
      entry.regions[0] = face.connectorRegionA == kNoConnectorRegion ? -1 : face.connectorRegionA;
      entry.regions[1] = face.connectorRegionB == kNoConnectorRegion ? -1 : face.connectorRegionB;
    } else {
      entry.regions[0] = face.region;
    }
    for (int32_t i = 0; i < count; ++i) {
      // The manifold build leaves out faces naming a vertex out of range.
      const auto v = static_cast<size_t>(face.vertexIndices[i]);
      entry.x[i] = v < vertices.size() ? vertices[v].position.x : 0.0f;
      entry.y[i] = v < vertices.size() ? vertices[v].position.y : 0.0f;
      const int32_t n = face.neighbours[i];
      if (n < 0 || n >= faceCount) continue;
      if (!(face.edgeCosts[i] > 100.0f)) entry.next[i] = n;
      if (face.edges[i] < 0) continue;
      const MapFace& other = faces[static_cast<size_t>(n)];
      for (int32_t k = 0; k < std::clamp(other.vertexCount, 0, 4); ++k) {
        if (other.edges[k] == face.edges[i]) {
          entry.behindSides = static_cast<uint16_t>(entry.behindSides | (1u << (4 * i + k)));
        }
      }
    }
  }
}

bool MapMesh::findFacePath(int32_t start, int32_t target, int32_t* outFaces, Vector3* outPoints, int32_t& outCount,
                           int32_t& outExpanded, int32_t k1, int32_t k2, int32_t k3, int32_t f1, int32_t f2,
                           bool precise) {
  const int32_t faceCount = static_cast<int32_t>(faces.size());
  if (start < 0 || target < 0 || start >= faceCount || target >= faceCount) {
    outCount = 0;
    return false;
  }
  const bool restricted = k1 >= 0 || k2 >= 0 || k3 >= 0;
  const bool forbidding = f1 >= 0 || f2 >= 0;
  // The target's centre is read from the search table later: its kind is
  // read there too once the table is made.
  const int32_t targetKind = searchFaces.size() == faces.size() ? searchFaces[static_cast<size_t>(target)].kind
                                                                : faces[static_cast<size_t>(target)].kind;
  if ((restricted && !isOneOf(targetKind, k1, k2, k3)) || (forbidding && isOneOf(targetKind, f1, f2, -2))) {
    return false;
  }

  if (searchFaces.size() != faces.size() || searchMarks.empty() || sideMidpoints.size() != faces.size()) {
    buildSearchFaces();
  }
  if (searchGeneration > 1000000000) {
    for (MapSearchMark& mark : searchMarks) mark.stamp = 0;
    searchGeneration = 0;
  }
  searchGeneration += 3;
  const int32_t generation = searchGeneration;
  searchHeap.clear();

  const MapSearchFace* const table = searchFaces.data();
  // Marks made in this search; the table grows before an expansion could
  // fill more than half of it.
  size_t marked = 1;
  MapSearchMark& first = *markSlot(searchMarks.data(), static_cast<uint32_t>(searchMarks.size() - 1), start, generation);
  first = {start, generation + kReached, start};
  bool targetReached = start == target;
  searchHeap.push_back({start, 0.0f, 0.0f});
  outExpanded = 0;
  const float limit = precise ? 1000000.0f : 10000.0f;
  const float factor = precise ? 0.8f : 0.25f;
  const Vector3 targetCentre = table[target].centre;
  const Vector3 startCentre = table[start].centre;

  float lastF = 0.0f;
  float largestF = 0.0f;
  while (!targetReached && !searchHeap.empty() && lastF < limit) {
    std::pop_heap(searchHeap.begin(), searchHeap.end(), LaterFirst{});
    const MapSearchEntry entry = searchHeap.back();
    searchHeap.pop_back();
    lastF = entry.f;
    largestF = std::max(largestF, entry.f);
    ++outExpanded;
    if (2 * (marked + 4) > searchMarks.size()) growSearchMarks(generation);
    MapSearchMark* const marks = searchMarks.data();
    const auto mask = static_cast<uint32_t>(searchMarks.size() - 1);
    const MapSearchFace& face = table[entry.face];
    const Vector3 centre = face.centre;
    // The faces across the sides lie in lines this search has mostly not
    // read: they are asked for together, not one after the other.
    for (const int32_t n : face.neighbours) {
      if (n >= 0) __builtin_prefetch(&table[n]);
    }
    for (int32_t i = 0; i < 4; ++i) {
      const int32_t n = face.neighbours[i];
      if (n < 0) continue;
      MapSearchMark& mark = *markSlot(marks, mask, n, generation);
      if (mark.stamp > generation) continue;
      ++marked;
      mark.face = n;
      mark.parent = entry.face;
      const MapSearchFace& next = table[n];
      float w = sideCost(face, entry.face, i, &next);
      if (restricted && !isOneOf(next.kind, k1, k2, k3)) w += 10000.0f;
      if (forbidding && isOneOf(next.kind, f1, f2, -2)) w += 10000.0f;
      if (w > 1000.0f) {
        mark.stamp = generation + kRefused;
        continue;
      }
      mark.stamp = generation + kReached;
      if (n == target) targetReached = true;
      float g;
      float f;
      if (restricted || forbidding) {
        g = entry.g + distance2D(centre, next.centre);
        f = g + distance2D(next.centre, targetCentre);
      } else {
        g = entry.g + w;
        const float fromStart = distance3D(next.centre, startCentre);
        // A face whose centre coincides with the start's adds no estimate.
        const float estimate =
            fromStart > 0.0f ? (1.0f - factor) * g * distance3D(next.centre, targetCentre) / fromStart : 0.0f;
        f = g + estimate;
      }
      // The face may be expanded soon: its own neighbours' lines are asked
      // for now, while this expansion and the next ones run, not when it is
      // taken from the heap.
      for (const int32_t m : next.neighbours) {
        if (m >= 0) __builtin_prefetch(&table[m]);
      }
      searchHeap.push_back({n, g, f});
      std::push_heap(searchHeap.begin(), searchHeap.end(), LaterFirst{});
    }
  }

  if (!targetReached) {
    outCount = 0;
    return false;
  }

  // The chain from the target back to the start, target first.
  std::array<int32_t, kMaxParentSteps + 1> chain;
  int32_t length = 0;
  int32_t current = target;
  chain[static_cast<size_t>(length++)] = current;
  while (current != start && length <= kMaxParentSteps) {
    current = markSlot(searchMarks.data(), static_cast<uint32_t>(searchMarks.size() - 1), current, generation)->parent;
    chain[static_cast<size_t>(length++)] = current;
  }
  const int32_t count = std::min(length, kMaxPathFaces);
  for (int32_t i = 0; i < count; ++i) outFaces[i] = chain[static_cast<size_t>(count - 1 - i)];
  // The straight-line walks that test which of a new path's first faces can
  // be skipped cross the faces along it, one more face with each walk: their
  // walk lines are asked for now, together.
  if (walkFaces.size() == faces.size()) {
    const MapWalkFace* const walkTable = walkFaces.data();
    for (int32_t i = 1; i < std::min(count, kWalkAheadFaces); ++i) __builtin_prefetch(&walkTable[outFaces[i]]);
  }
  // The side each face is left by, or -1 for its centre. The midpoints lie
  // in a table the search did not read: they are asked for together before
  // the first is read.
  std::array<int8_t, kMaxPathFaces> exits;
  for (int32_t i = 0; i + 1 < count; ++i) {
    const MapSearchFace& face = table[outFaces[i]];
    int8_t exit = -1;
    for (int32_t side = 0; side < 4; ++side) {
      if (face.neighbours[side] == outFaces[i + 1] && (face.sides & (kSideHasEdge << (4 * side))) != 0) {
        exit = static_cast<int8_t>(side);
        __builtin_prefetch(&sideMidpoints[static_cast<size_t>(outFaces[i])].points[side]);
        break;
      }
    }
    exits[static_cast<size_t>(i)] = exit;
  }
  for (int32_t i = 0; i + 1 < count; ++i) {
    const int32_t exit = exits[static_cast<size_t>(i)];
    outPoints[i] = exit < 0 ? table[outFaces[i]].centre
                            : sideMidpoints[static_cast<size_t>(outFaces[i])].points[static_cast<size_t>(exit)];
  }
  outPoints[count - 1] = targetCentre;
  outCount = count;
  return largestF < 10000.0f;
}

bool MapMesh::isStraightLineReachable(int32_t from, Vector2 p, int32_t to, Vector2 q, int32_t maxSteps) {
  const int32_t faceCount = static_cast<int32_t>(faces.size());
  if (from < 0 || to < 0 || from >= faceCount || to >= faceCount) return from == to;
  if (walkFaces.size() != faces.size()) buildWalkFaces();
  const MapWalkFace* const table = walkFaces.data();
  // The target's line is asked for first and its regions compared after the
  // walk, whose steps read their own lines meanwhile: the walk changes
  // nothing, so the answer is the same in either order.
  __builtin_prefetch(&table[to]);
  return straightWalk(table, from, p, to, q, maxSteps) && shareRegion(table[from], table[to]);
}

bool MapMesh::mayReach(int32_t from, int32_t to) {
  const auto count = static_cast<int32_t>(faces.size());
  if (from < 0 || to < 0 || from >= count || to >= count) return false;
  if (reachGroups.size() != faces.size()) {
    // Sides the search refuses (cost above 1000) do not join faces; every
    // other side joins them both ways, which can only widen a group.
    reachGroups.assign(faces.size(), -1);
    std::vector<int32_t> stack;
    for (int32_t seed = 0; seed < count; ++seed) {
      if (reachGroups[static_cast<size_t>(seed)] >= 0) continue;
      reachGroups[static_cast<size_t>(seed)] = seed;
      stack.push_back(seed);
      while (!stack.empty()) {
        const int32_t f = stack.back();
        stack.pop_back();
        const MapFace& face = faces[static_cast<size_t>(f)];
        for (int32_t i = 0; i < face.vertexCount; ++i) {
          const int32_t n = face.neighbours[i];
          if (n < 0 || n >= count || reachGroups[static_cast<size_t>(n)] >= 0) continue;
          const MapFace& other = faces[static_cast<size_t>(n)];
          bool joined = face.edgeCosts[i] <= 1000.0f;
          for (int32_t k = 0; !joined && k < other.vertexCount; ++k) {
            joined = other.neighbours[k] == f && other.edgeCosts[k] <= 1000.0f;
          }
          if (!joined) continue;
          reachGroups[static_cast<size_t>(n)] = seed;
          stack.push_back(n);
        }
      }
    }
  }
  return reachGroups[static_cast<size_t>(from)] == reachGroups[static_cast<size_t>(to)];
}
