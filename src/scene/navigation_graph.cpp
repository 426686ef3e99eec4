/*
 * Searches linked faces for a route from a start to a target, and answers 2-D containment,
 * distance and plane height questions about single faces. A search takes a fresh stamp, then
 * repeatedly pops the cheapest queued face and queues its unvisited neighbours until the target is
 * stamped or the queue gives out. The stamps, parent links and open list are shared state, so a
 * new search overwrites the route left by the last one.
 */
#include "scene/navigation_graph.h"

#include <algorithm>
#include <cmath>

namespace {

// The standard heap functions keep the greatest element in front, so the reversed comparison
// brings out the lowest priority. Push and pop must use the same ordering.
struct LowestFirst {
  bool operator()(const NavOpenEntry& a, const NavOpenEntry& b) const { return a.priority > b.priority; }
};

// Cross product of the edge from a to b with the point, seen from above.
float edgeSide(const Vector3& a, const Vector3& b, const Vector3& point) {
  // Positive to the left of the edge: from (0, 0) to (1, 0), the point (0, 1) gives 1.
  return (b.x - a.x) * (point.y - a.y) - (b.y - a.y) * (point.x - a.x);
}

}  // namespace

float NavFace::planeHeight(float x, float y) const {
  if (cornerCount == 0 || corners[0] == nullptr || normal.z == 0.0f) return centre.z;
  const Vector3& c0 = corners[0]->position;
  return c0.z - ((y - c0.y) * normal.y + (x - c0.x) * normal.x) / normal.z;
}

NavigationGraph::NavigationGraph() {
  up = {1.0f, 1.0f, 1.0f};
  up.normalize();
}

// The list runs through the face's own link, so a face must be added only once; a second time
// would close the list into a loop.
void NavigationGraph::addFace(NavFace* face) {
  face->nextInGraph = faces_;
  faces_ = face;
  ++faceCount_;
}

int32_t NavigationGraph::renewStamp() {
  if (searchStamp > kStampResetAbove) {
    for (NavFace* face = faces_; face != nullptr; face = face->nextInGraph) face->stamp = 0;
    searchStamp = 0;
  }
  // The last search marked faces with at most its stamp plus 2, so its marks now read as
  // unvisited: after stamp 3, marks 4 and 5 are below 6.
  searchStamp += 3;
  return searchStamp;
}

bool NavigationGraph::findPath(NavFace* start, NavFace* target, int32_t maxDepth) {
  openList.clear();
  const int32_t g = renewStamp();
  if (start == nullptr || target == nullptr) return false;
  start->stamp = g + 1;
  // The start is its own parent, which marks the end when parents are followed back from the
  // target.
  start->parent = start;
  openList.push_back({start, 0.0f, 0});
  while (target->stamp <= g) {
    if (openList.empty() || !(openList.front().priority < 1e6f)) break;
    std::pop_heap(openList.begin(), openList.end(), LowestFirst{});
    const NavOpenEntry entry = openList.back();
    openList.pop_back();
    NavFace* face = entry.face;
    if (entry.depth <= maxDepth) {
      for (int32_t i = 0; i < face->cornerCount && i < 4; ++i) {
        NavFace* next = face->neighbours[i];
        if (next == nullptr || next->active == 0 || next->stamp > g) continue;
        next->parent = face;
        // Stamping on queueing rather than on expansion keeps a face from being queued twice, and
        // its parent stays the first face that reached it.
        next->stamp = g + 1;
        const float toStart = next->centre.subtract(start->centre).length();
        const float toTarget = target->centre.subtract(next->centre).length();
        // A face whose centre coincides with the start's weighs by its depth.
        const float ratio = toStart > 0.0f ? toTarget / toStart : 0.0f;
        // Steps are weighted by how far the face still is from the target: at depth 2 with a ratio
        // of 0.5 the priority is 2 * 1.35 = 2.7.
        const float priority = static_cast<float>(entry.depth + 1) * (1.0f + 0.7f * ratio);
        openList.push_back({next, priority, entry.depth + 1});
        std::push_heap(openList.begin(), openList.end(), LowestFirst{});
      }
    }
    face->stamp = g + 2;
  }
  return target->stamp > g;
}

// Corners must run counter-clockwise seen from above and must not be null; a point on an edge
// counts as inside.
bool pointInNavFace(const NavFace& face, const Vector3& point) {
  const int32_t n = std::min(face.cornerCount, 4);
  for (int32_t i = 0; i < n; ++i) {
    const Vector3& a = face.corners[i]->position;
    const Vector3& b = face.corners[(i + 1) % n]->position;
    if (edgeSide(a, b, point) < 0.0f) return false;
  }
  return true;
}

// Measures to edge lines, not to the edges' ends: for a unit square at the origin, the point (2,
// 2) gives 1, not the 1.41 to the corner.
float navFaceDistance(const NavFace& face, const Vector3& point) {
  const int32_t n = std::min(face.cornerCount, 4);
  float largest = 0.0f;
  for (int32_t i = 0; i < n; ++i) {
    const Vector3& a = face.corners[i]->position;
    const Vector3& b = face.corners[(i + 1) % n]->position;
    const float length = std::hypot(b.x - a.x, b.y - a.y);
    if (length <= 0.0f) continue;
    const float outside = -edgeSide(a, b, point) / length;
    largest = std::max(largest, outside);
  }
  return largest;
}
