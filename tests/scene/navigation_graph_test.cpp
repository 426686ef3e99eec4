// The navigation search: stamps, the depth limit and the point tests.
#include "scene/navigation_graph.h"

#include <gtest/gtest.h>

#include <vector>

#include "scene/scene_collision.h"

namespace {

// A row of unit squares along x, each the neighbour of the next.
struct Row {
  // Even corners lie at y = 0 and odd ones at y = 1, so face 0 takes corners 0, 2, 3, 1,
  // counter-clockwise. Faces and graph hold raw pointers into the vectors, which are therefore
  // sized up front; they must not grow later, and a Row must not be copied.
  explicit Row(int n) : corners(static_cast<size_t>(2 * (n + 1))), faces(static_cast<size_t>(n)) {
    for (int i = 0; i <= n; ++i) {
      corners[static_cast<size_t>(2 * i)].position = {static_cast<float>(i), 0, 0};
      corners[static_cast<size_t>(2 * i + 1)].position = {static_cast<float>(i), 1, 0};
    }
    for (int i = 0; i < n; ++i) {
      NavFace& face = faces[static_cast<size_t>(i)];
      face.cornerCount = 4;
      face.corners[0] = &corners[static_cast<size_t>(2 * i)];
      face.corners[1] = &corners[static_cast<size_t>(2 * i + 2)];
      face.corners[2] = &corners[static_cast<size_t>(2 * i + 3)];
      face.corners[3] = &corners[static_cast<size_t>(2 * i + 1)];
      face.centre = {static_cast<float>(i) + 0.5f, 0.5f, 0};
      // Slot 1 belongs to the edge from corner 1 to corner 2, at x = i + 1, and slot 3 to the edge
      // from corner 3 back to corner 0.
      if (i + 1 < n) face.neighbours[1] = &faces[static_cast<size_t>(i + 1)];
      if (i > 0) face.neighbours[3] = &faces[static_cast<size_t>(i - 1)];
      graph.addFace(&face);
    }
  }
  NavFace* at(int i) { return &faces[static_cast<size_t>(i)]; }
  std::vector<NavCorner> corners;
  std::vector<NavFace> faces;
  NavigationGraph graph;
};

TEST(NavigationSearch, StartEqualToTargetIsReachedAtOnce) {
  Row row(3);
  EXPECT_TRUE(row.graph.findPath(row.at(1), row.at(1), 0));
  // The start is its own parent.
  EXPECT_EQ(row.at(1)->parent, row.at(1));
}

TEST(NavigationSearch, TargetsBeyondTheDepthAreNeverQueued) {
  Row row(8);
  // Depth d expands faces up to d steps away and queues those d + 1 away.
  EXPECT_TRUE(row.graph.findPath(row.at(0), row.at(4), 3));
  EXPECT_EQ(row.at(4)->parent, row.at(3));
  EXPECT_FALSE(row.graph.findPath(row.at(0), row.at(5), 3));
  EXPECT_LE(row.at(5)->stamp, row.graph.searchStamp) << "never queued";
  // Face 2 is the only way along the row, so even a depth of 10 cannot get round it.
  row.at(2)->active = 0;
  EXPECT_FALSE(row.graph.findPath(row.at(0), row.at(4), 10)) << "an inactive face blocks";
}

TEST(NavigationSearch, SearchesGoOnAcrossTheStampReset) {
  Row row(6);
  // Starts just below the reset limit so that the searches cross it. Successes and failures
  // alternate to show that stamps left by one search do not mislead the next.
  row.graph.searchStamp = NavigationGraph::kStampResetAbove - 4;
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(row.graph.findPath(row.at(0), row.at(5), 10)) << i;
    EXPECT_FALSE(row.graph.findPath(row.at(0), row.at(5), 2)) << i;
  }
  EXPECT_LT(row.graph.searchStamp, 100);
  NavFace* face = row.at(5);
  int steps = 0;
  // The last search in the loop failed at depth 2, so the path is searched again before its
  // parents are followed.
  row.graph.findPath(row.at(0), face, 10);
  // The step limit ends the walk if the parents ever form a loop.
  while (face != row.at(0) && steps < 10) {
    face = face->parent;
    ++steps;
  }
  EXPECT_EQ(steps, 5);
}

TEST(NavigationSearch, PointTestsAndDistances) {
  Row row(1);
  EXPECT_TRUE(pointInNavFace(*row.at(0), {0.5f, 0.5f, 0}));
  EXPECT_TRUE(pointInNavFace(*row.at(0), {1.0f, 1.0f, 0})) << "on an edge";
  EXPECT_FALSE(pointInNavFace(*row.at(0), {1.5f, 0.5f, 0}));
  EXPECT_EQ(navFaceDistance(*row.at(0), {0.5f, 0.5f, 0}), 0.0f);
  // Measured from the nearest edge, x = 1, and not from the centre, which would give 2.5.
  EXPECT_EQ(navFaceDistance(*row.at(0), {3.0f, 0.5f, 0}), 2.0f);
  NavFace empty;
  EXPECT_TRUE(pointInNavFace(empty, {9, 9, 9}));
}

TEST(NavigationSearch, TheWorldFindsNoNavigationFaceWithoutAGraph) {
  SceneCollision world({0.0f, 0.0f}, {10.0f, 10.0f});
  EXPECT_EQ(world.findNavFace({1, 1, 0}), nullptr);
  Row row(5);
  // A start face alone is not enough; the world must have a graph.
  EXPECT_EQ(world.findNavFaceNear({1, 1, 0}, row.at(0)), nullptr);
  world.navigationGraph = &row.graph;
  EXPECT_EQ(world.findNavFace({3.5f, 0.5f, 0.5f}), row.at(3));
  // The row ends at x = 5, so the point is 7 away from the last face.
  EXPECT_EQ(world.findNavFace({12.0f, 0.5f, 0.0f}), row.at(4)) << "the nearest below 10";
  EXPECT_EQ(world.findNavFaceNear({3.5f, 0.5f, 0}, row.at(0)), row.at(3)) << "three steps away";
  EXPECT_EQ(world.findNavFaceNear({4.5f, 0.5f, 0}, row.at(0)), nullptr) << "four steps away";
}

}  // namespace
