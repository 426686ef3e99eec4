// A graph of convex navigation faces (up to four corners; neighbour i lies
// across edge i) and the bounded breadth-by-priority search over it that
// tells whether a target face can be reached from a start face within a
// number of steps, leaving parent links from the target back to the start.
//
// Search stamps avoid clearing the faces before each search: each search
// adds 3 to searchStamp (first resetting every face and the graph to 0 once
// it passes 1,000,000,000); with g the new stamp, a face stamped <= g is
// unvisited, g + 1 queued, g + 2 expanded.
//
// Nothing in this server fills a graph with faces; the mission owns one and
// a collision world may refer to one. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "base/vector.h"

struct NavCorner {
  Vector3 position{0.0f, 0.0f, 0.0f};
  // Set while a script moves faces, so that a corner shared by several
  // moved faces moves once.
  uint8_t moved = 0;
};

struct NavFace {
  NavFace* nextInGraph = nullptr;
  int32_t stamp = 0;
  NavFace* parent = nullptr;
  Vector3 centre{0.0f, 0.0f, 0.0f};
  Vector3 normal{0.0f, 0.0f, 1.0f};
  NavCorner* corners[4] = {nullptr, nullptr, nullptr, nullptr};
  // Also the neighbour count.
  int32_t cornerCount = 0;
  NavFace* neighbours[4] = {nullptr, nullptr, nullptr, nullptr};
  uint8_t active = 1;
  // The face's id in the scene's navigation mesh, and a switch scripts set
  // on every face of one id.
  int32_t faceId = 0;
  uint8_t scriptSwitch = 0;

  // c0.z - ((y - c0.y) ny + (x - c0.x) nx) / nz, c0 the first corner.
  float planeHeight(float x, float y) const;
};

struct NavOpenEntry {
  NavFace* face = nullptr;
  float priority = 0.0f;
  int32_t depth = 0;
};

class NavigationGraph {
 public:
  static constexpr int32_t kStampResetAbove = 1000000000;

  NavigationGraph();

  // Appends a face to the list of all faces (not owned).
  void addFace(NavFace* face);
  // The faces in the graph's list, first added last.
  NavFace* firstFace() const { return faces_; }
  int32_t faceCount() const { return faceCount_; }

  // Whether start reaches target within maxDepth steps; parents lead back
  // from the target to the start.
  bool findPath(NavFace* start, NavFace* target, int32_t maxDepth);
  // Adds 3 to the stamp, resetting every face first past 1,000,000,000;
  // returns the new stamp. The collision world's face searches share it.
  int32_t renewStamp();

  int32_t searchStamp = 0;
  std::vector<NavOpenEntry> openList;
  Vector3 up{0.0f, 0.0f, 0.0f};
  int32_t flag = 1;

 private:
  NavFace* faces_ = nullptr;
  int32_t faceCount_ = 0;
};

// True when the face has no corners or the point lies on the inner side
// (cross product not negative) of every edge in corner order (2-D).
bool pointInNavFace(const NavFace& face, const Vector3& point);
// 0 when the point is inside every edge, else the largest signed distance to
// an edge line whose outer side holds it (2-D).
float navFaceDistance(const NavFace& face, const Vector3& point);
