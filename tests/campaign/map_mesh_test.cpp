// The campaign map mesh: map.txt reading and its bad input, the manifold
// build, edge costs, regions, the face path search and the straight walk.
#include "campaign/map_mesh.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <iterator>
#include <memory>

#include <sstream>
#include <string>
#include <vector>

#include "campaign/map_fixture.h"
#include "module/record_fixture.h"
#include "scene/body_part.h"

namespace {

using map_test::gridMapText;
using map_test::readMap;

class MapMeshTest : public record_test::RecordTest {
 protected:
  std::string readError(const std::string& text) {
    MapMesh mesh;
    return record_test::fatalTextOf([&] { readMap(module_, mesh, text); });
  }
  void read(const std::string& text) { readMap(module_, mesh_, text); }
  MapMesh mesh_;
};

// Two unit quads side by side: face 0 over x 0..1, face 1 over x 1..2.
std::string pairText(int a, int b) { return gridMapText(2, 1, {a, b}); }

TEST_F(MapMeshTest, ReadsVerticesAndFacesAndLinksSharedSides) {
  read("5\n0 0 0\n2 0 0\n2 2 0\n0 2 0\n4 1 3\n"
       "2\n3 17 4 0 1 2 3\n65543 5 3 1 4 2\n");
  ASSERT_EQ(mesh_.vertices.size(), 5u);
  EXPECT_EQ(mesh_.vertices[4].position.z, 3.0f);
  EXPECT_EQ(mesh_.vertices[4].mark, -1.0f);
  ASSERT_EQ(mesh_.faces.size(), 2u);
  const MapFace& quad = mesh_.faces[0];
  EXPECT_EQ(quad.kind, 3);
  EXPECT_EQ(quad.flags, 17u);
  EXPECT_EQ(quad.vertexCount, 4);
  EXPECT_EQ(quad.area, 4.0f);
  EXPECT_EQ(quad.normal.z, 1.0f);
  EXPECT_EQ(quad.centre.x, 1.0f);
  EXPECT_EQ(quad.centre.y, 1.0f);
  const MapFace& triangle = mesh_.faces[1];
  EXPECT_EQ(triangle.kind, 7) << "the kind is kept in 16 bits";
  // The quad's side 1 (1 -> 2) is the triangle's side 2 (2 -> 1) walked back.
  EXPECT_EQ(quad.neighbours[1], 1);
  EXPECT_EQ(quad.edgeCosts[1], 1.0f);
  EXPECT_EQ(triangle.neighbours[2], 0);
  EXPECT_EQ(quad.edges[1], triangle.edges[2]);
  EXPECT_EQ(quad.neighbours[0], -1);
  const MapEdge& shared = mesh_.edges[static_cast<size_t>(quad.edges[1])];
  EXPECT_EQ(shared.faceCount, 2);
  EXPECT_EQ(shared.midpoint.x, 2.0f);
  EXPECT_EQ(shared.midpoint.y, 1.0f);
  EXPECT_EQ(mesh_.boundsMin.x, 0.0f);
  EXPECT_EQ(mesh_.boundsMax.x, 4.0f);
  EXPECT_EQ(mesh_.boundsMax.z, 3.0f);
}

TEST_F(MapMeshTest, SidesWalkedTheSameWayAreNotLinked) {
  // Face 1 walks 1 -> 2 like face 0.
  read("4\n0 0 0\n1 0 0\n1 1 0\n0 1 0\n2\n2 0 3 0 1 2\n2 0 3 3 1 2\n");
  EXPECT_EQ(mesh_.faces[0].neighbours[1], -1);
  EXPECT_EQ(mesh_.faces[1].neighbours[1], -1);
}

TEST_F(MapMeshTest, EmptyMapHasReversedInfiniteBounds) {
  read("0\n0\n");
  EXPECT_EQ(mesh_.boundsMin.x, 3.4028235e38f);
  EXPECT_EQ(mesh_.boundsMax.y, -3.4028235e38f);
}

TEST_F(MapMeshTest, BadCountsAndCutFilesNameTheFile) {
  const std::string path = module_.path("map.txt");
  const std::string eof = "ERROR: Unexpected End of File while reading file: " + path;
  const struct {
    const char* text;
    std::string error;
  } cases[] = {
      {"-1\n", "ERROR: Invalid record count -1 in file: " + path},
      {"2147483647\n0 0 0\n", eof},
      {"0\n-1\n", "ERROR: Invalid record count -1 in file: " + path},
      {"0\n2147483647\n", eof},
      {"3\n0 0 0\n1 0 0\n1 1 0\n1\n2 0 -5 0 1 2\n", "ERROR: Invalid record count -5 in file: " + path},
      {"3\n0 0 0\n1 0 0\n1 1 0\n1\n2 0 2147483647 0 1 2\n", eof},
  };
  for (const auto& c : cases) EXPECT_EQ(readError(c.text), c.error) << c.text;

  // Cut after every token of a good file.
  const std::string good = "3\n0 0 0\n1 0 0\n1 1 0\n1\n2 0 3 0 1 2\n";
  std::vector<size_t> cuts;
  for (size_t i = 0; i < good.size(); ++i) {
    if (good[i] == ' ' || good[i] == '\n') cuts.push_back(i);
  }
  cuts.pop_back();
  for (size_t cut : cuts) EXPECT_EQ(readError(good.substr(0, cut)), eof) << "cut at " << cut;
  EXPECT_EQ(readError(good), "");
}

TEST_F(MapMeshTest, FacesTheRecordCannotHoldAreLeftOutWithAWarning) {
  // Face 0 has five vertices, face 1 names vertex 9 of 4, face 2 is kept.
  read("4\n0 0 0\n1 0 0\n1 1 0\n0 1 0\n3\n4 0 5 0 1 2 3 0\n5 0 3 0 1 9\n6 0 3 0 1 2\n");
  ASSERT_EQ(mesh_.faces.size(), 1u);
  EXPECT_EQ(mesh_.faces[0].kind, 6);
  EXPECT_EQ(log_.count("WARNING: Map face 0 has 5 vertices"), 1);
  EXPECT_EQ(log_.count("WARNING: Manifold build failure (1, 9, 4, 2, 0)"), 1);
  EXPECT_EQ(log_.count("Manifold build failure"), 1);
}

TEST_F(MapMeshTest, AVertexTakesAtMost32EndingEdges) {
  // An open fan of 33 triangles around vertex 0: spoke i + 1 -> 0 of each
  // triangle ends at the centre.
  std::string text = "35\n0 0 0\n";
  for (int i = 0; i < 34; ++i) text += std::to_string(100 + i) + " 1 0\n";
  text += "33\n";
  for (int i = 1; i <= 33; ++i) text += "2 0 3 0 " + std::to_string(i) + " " + std::to_string(i + 1) + "\n";
  read(text);
  ASSERT_EQ(mesh_.faces.size(), 33u);
  EXPECT_EQ(log_.count("WARNING: Manifold build failure (34, 0, 35, 33, 32)"), 1);
  EXPECT_EQ(mesh_.faces[32].edges[2], -1) << "the refused side stays unlinked";
  EXPECT_EQ(mesh_.faces[31].neighbours[2], 32) << "the 32nd spoke is linked";
  EXPECT_EQ(mesh_.faces[32].neighbours[0], 31);
}

TEST_F(MapMeshTest, EdgeCostsFollowTheTerrainRules) {
  const float closed = MapMesh::kImpassable;
  const struct {
    int a;
    int b;
    bool strict;
    bool passable;
  } cases[] = {
      // strict: class 0 passes only to 0 and 7; 2..6 not to 0; 7 to all but 1.
      {0, 7, true, true},   {0, 2, true, false},  {0, 0, true, true},   {7, 0, true, true},
      {2, 7, true, true},   {7, 3, true, true},   {2, 3, true, true},   {2, 0, true, false},
      {1, 2, true, false},  {7, 1, true, false},  {8, 7, true, true},   {10, 0, true, false},
      // not strict: class 0 only to class 0, every other class to each other.
      {0, 0, false, true},  {0, 2, false, false}, {0, 7, false, false}, {7, 0, false, false},
      {2, 7, false, true},  {6, 3, false, true},  {1, 1, false, false}, {2, 9, false, false},
  };
  for (const auto& c : cases) {
    MapMesh mesh;
    readMap(module_, mesh, pairText(c.a, c.b));
    if (c.strict) {
      mesh.setEdgeCosts(7, 8);
    } else {
      mesh.setEdgeCosts(-10000, -10001);
    }
    const float cost = mesh.faces[0].edgeCosts[1];
    EXPECT_EQ(mesh.faces[0].neighbours[1], 1);
    EXPECT_EQ(cost, c.passable ? 1.0f : closed) << c.a << " -> " << c.b << (c.strict ? " strict" : "");
  }
}

TEST_F(MapMeshTest, IslandsOfDifferentClassesAcrossAConnectorKeepTheirRegions) {
  // Land (kind 2) | connector | sea (kind 0), each two faces wide, and a
  // separate land island at the end.
  read(gridMapText(7, 1, {2, 2, 7, 0, 0, 1, 3}));
  mesh_.setEdgeCosts(7, 8);
  mesh_.labelRegions();
  const auto& f = mesh_.faces;
  EXPECT_EQ(f[0].region, 0);
  EXPECT_EQ(f[1].region, 0);
  EXPECT_EQ(f[2].region, kConnectorRegion);
  EXPECT_EQ(f[3].region, 1);
  EXPECT_EQ(f[4].region, 1);
  EXPECT_EQ(f[5].region, 2) << "a closed face starts its own region";
  EXPECT_EQ(f[6].region, 3);
  // The first label met in side order (the sea to the right), then the other.
  EXPECT_EQ(f[2].connectorRegionA, 1);
  EXPECT_EQ(f[2].connectorRegionB, 0);
  EXPECT_EQ(f[0].connectorRegionA, kNoConnectorRegion);
  EXPECT_TRUE(mesh_.regionsCompatible(0, 2));
  EXPECT_TRUE(mesh_.regionsCompatible(2, 4));
  EXPECT_FALSE(mesh_.regionsCompatible(0, 4));
  EXPECT_FALSE(mesh_.regionsCompatible(0, 6));
}

TEST_F(MapMeshTest, LandOfOneClassJoinsAcrossABridge) {
  read(gridMapText(5, 1, {2, 2, 7, 4, 4}));
  mesh_.setEdgeCosts(7, 8);
  mesh_.labelRegions();
  EXPECT_EQ(mesh_.faces[0].region, 0);
  EXPECT_EQ(mesh_.faces[4].region, 0);
  EXPECT_EQ(mesh_.faces[2].connectorRegionA, 0);
  EXPECT_EQ(mesh_.faces[2].connectorRegionB, kNoConnectorRegion);
}

TEST_F(MapMeshTest, TheFillTakesFacesInIndexOrder) {
  //   row 1:  2 2 2 1 5
  //   row 0:  2 1 2 1 5
  read(gridMapText(5, 2, {2, 1, 2, 1, 5, 2, 2, 2, 1, 5}));
  mesh_.setEdgeCosts(7, 8);
  mesh_.labelRegions();
  std::vector<int> labels;
  for (const MapFace& face : mesh_.faces) labels.push_back(face.region);
  EXPECT_EQ(labels, (std::vector<int>{0, 1, 0, 2, 3, 0, 0, 0, 4, 3}));
}

TEST_F(MapMeshTest, AFaceThatSeesTwoRegionsMergesThem) {
  // Faces: left, right, an island, then the middle between left and right.
  // Left and right do not look across to the middle (cost 1e9 that way), so
  // they are labelled apart; the middle sees both and merges them, and the
  // island's label above them drops by one.
  read("12\n0 0 0\n1 0 0\n2 0 0\n3 0 0\n0 1 0\n1 1 0\n2 1 0\n3 1 0\n"
       "10 0 0\n11 0 0\n11 1 0\n10 1 0\n"
       "4\n2 0 4 0 1 5 4\n2 0 4 2 3 7 6\n2 0 4 8 9 10 11\n2 0 4 1 2 6 5\n");
  ASSERT_EQ(mesh_.faces[0].neighbours[1], 3);
  ASSERT_EQ(mesh_.faces[1].neighbours[3], 3);
  mesh_.faces[0].edgeCosts[1] = MapMesh::kImpassable;
  mesh_.faces[1].edgeCosts[3] = MapMesh::kImpassable;
  mesh_.labelRegions();
  std::vector<int> labels;
  for (const MapFace& face : mesh_.faces) labels.push_back(face.region);
  EXPECT_EQ(labels, (std::vector<int>{0, 0, 1, 0}));
}

class MapPathTest : public MapMeshTest {
 protected:
  bool path(int start, int target, bool precise = false, int k1 = -1, int f1 = -1) {
    count_ = -7;
    return mesh_.findFacePath(start, target, faces_, points_, count_, expanded_, k1, -1, -1, f1, -1, precise);
  }
  int32_t faces_[MapMesh::kMaxPathFaces] = {};
  Vector3 points_[MapMesh::kMaxPathFaces] = {};
  int32_t count_ = 0;
  int32_t expanded_ = 0;
};

TEST_F(MapPathTest, AClosedFaceIsNeverEnteredNorCrossed) {
  //   6 7 8
  //   3 4 5     4 is a ridge (kind 1)
  //   0 1 2
  read(gridMapText(3, 3, {2, 2, 2, 2, 1, 2, 2, 2, 2}));
  mesh_.setEdgeCosts(7, 8);
  mesh_.labelRegions();
  for (bool precise : {false, true}) {
    ASSERT_TRUE(path(0, 8, precise));
    EXPECT_EQ(count_, 5);
    for (int i = 0; i < count_; ++i) EXPECT_NE(faces_[i], 4);
    EXPECT_EQ(faces_[0], 0);
    EXPECT_EQ(faces_[4], 8);
    EXPECT_EQ(points_[4].x, 2.5f);
    EXPECT_EQ(points_[4].y, 2.5f);
  }
  EXPECT_FALSE(path(0, 4));
  EXPECT_EQ(count_, 0);
  EXPECT_FALSE(path(3, 4, true));
  EXPECT_FALSE(mesh_.isStraightLineReachable(3, {0.5f, 1.5f}, 5, {2.5f, 1.5f}, 10));
  EXPECT_TRUE(mesh_.isStraightLineReachable(0, {0.5f, 0.5f}, 2, {2.5f, 0.5f}, 10));
  EXPECT_FALSE(mesh_.isStraightLineReachable(0, {0.5f, 0.5f}, 2, {2.5f, 0.5f}, 1)) << "two crossings needed";
}

TEST_F(MapPathTest, SearchesSeeCostsSetAndFacesAddedAfterAnEarlierSearch) {
  read(gridMapText(3, 3, {2, 2, 2, 2, 1, 2, 2, 2, 2}));
  // Every linked side costs 1.0 before the terrain rules: the ridge is open.
  ASSERT_TRUE(path(0, 4));
  mesh_.setEdgeCosts(7, 8);
  EXPECT_FALSE(path(0, 4)) << "the search must read the costs set after its last run";
  ASSERT_TRUE(path(0, 8));
  EXPECT_EQ(count_, 5);
  for (int i = 0; i < count_; ++i) EXPECT_NE(faces_[i], 4);
  // A face appended after a search is searchable at once (unlinked: only
  // itself).
  const Vector3 corners[3] = {{10.0f, 10.0f, 0.0f}, {11.0f, 10.0f, 0.0f}, {10.0f, 11.0f, 0.0f}};
  const int32_t added = mesh_.addFace(3, corners);
  ASSERT_TRUE(path(added, added));
  EXPECT_EQ(count_, 1);
  EXPECT_FALSE(path(0, added));
  EXPECT_EQ(count_, 0);
}

TEST_F(MapPathTest, PathPointsAreTheMidpointsOfTheSidesCrossed) {
  read(gridMapText(3, 1, {2, 3, 4}));
  ASSERT_TRUE(path(0, 2));
  ASSERT_EQ(count_, 3);
  EXPECT_EQ(points_[0].x, 1.0f);
  EXPECT_EQ(points_[0].y, 0.5f);
  EXPECT_EQ(points_[1].x, 2.0f);
  EXPECT_EQ(points_[2].x, 2.5f);
  EXPECT_EQ(expanded_, 2);
}

TEST_F(MapPathTest, StartEqualToTargetGivesOneFace) {
  read(gridMapText(2, 1, {2, 2}));
  ASSERT_TRUE(path(1, 1));
  EXPECT_EQ(count_, 1);
  EXPECT_EQ(faces_[0], 1);
  EXPECT_EQ(points_[0].x, 1.5f);
  EXPECT_EQ(points_[0].y, 0.5f);
}

TEST_F(MapPathTest, KindsRestrictTheTargetAndPunishTheWay) {
  read(gridMapText(3, 1, {2, 3, 2}));
  count_ = 99;
  EXPECT_FALSE(mesh_.findFacePath(0, 2, faces_, points_, count_, expanded_, 3, -1, -1, -1, -1, false));
  EXPECT_EQ(count_, 99) << "a refused target leaves the outputs untouched";
  EXPECT_FALSE(mesh_.findFacePath(0, 2, faces_, points_, count_, expanded_, -1, -1, -1, 2, -1, false));
  EXPECT_EQ(count_, 99);
  // Allowed kind 2 only: the kind-3 face between costs 10000 more and is
  // skipped.
  EXPECT_FALSE(path(0, 2, false, 2));
  EXPECT_EQ(count_, 0);
  // Forbidding kind 3 the same way.
  EXPECT_FALSE(path(0, 2, false, -1, 3));
  EXPECT_TRUE(path(0, 1, false, -1, 4));
  EXPECT_EQ(count_, 2);
}

TEST_F(MapPathTest, ALongCorridorDeliversItsLast1024Faces) {
  std::vector<int> kinds(1100, 2);
  read(gridMapText(1100, 1, kinds));
  ASSERT_TRUE(path(0, 1099, true));
  ASSERT_EQ(count_, 1024);
  EXPECT_EQ(faces_[0], 76);
  EXPECT_EQ(faces_[1023], 1099);
  EXPECT_EQ(points_[1023].x, 1099.5f);
  EXPECT_EQ(points_[0].x, 77.0f);
}

TEST_F(MapPathTest, PrioritiesOf10000OrMoreDeliverThePathButReportFalse) {
  std::vector<int> kinds(40, 2);
  read(gridMapText(40, 1, kinds));
  for (MapFace& face : mesh_.faces) {
    for (float& cost : face.edgeCosts) cost = cost > 0.0f ? 600.0f : cost;
  }
  EXPECT_FALSE(path(0, 39, true));
  EXPECT_EQ(count_, 40);
  EXPECT_EQ(faces_[39], 39);
}

// Costs of every sort on one map: the distances the terrain rules give over
// rolling ground, closed sides, the 0 of sides without a neighbour, and more
// distinct hand-set values than the search keeps apart, among them one a
// step of the last bit off its side's distance, -0 and a NaN.
TEST_F(MapPathTest, TheSearchReadsEverySidesCostBitForBit) {
  read(gridMapText(5, 4, {2, 3, 1, 4, 5, 6, 2, 2, 3, 1, 4, 4, 2, 5, 6, 3, 2, 2, 1, 2}));
  for (MapVertex& vertex : mesh_.vertices) {
    vertex.position.z = 0.3f * std::sin(0.7f * vertex.position.x) + 0.2f * vertex.position.y;
  }
  mesh_.buildManifold();
  mesh_.setEdgeCosts(7, 8);
  const Vector3 corners[3] = {{10.0f, 10.0f, 0.0f}, {11.0f, 10.0f, 0.0f}, {10.0f, 11.0f, 0.0f}};
  mesh_.addFace(3, corners);
  std::vector<MapFace>& f = mesh_.faces;
  ASSERT_EQ(f[0].neighbours[1], 1);
  f[0].edgeCosts[1] = std::nextafter(f[0].edgeCosts[1], 10.0f);
  f[1].edgeCosts[1] = -0.0f;
  f[6].edgeCosts[2] = std::nanf("");
  const float handSet[] = {2.5f, 3.25f, 4.125f, 5.0625f, 600.0f, 7.75f, 8.5f, 9.375f, 1000.5f};
  for (size_t k = 0; k < std::size(handSet); ++k) f[7 + k].edgeCosts[k % 4] = handSet[k];
  size_t sides = 0;
  for (int32_t face = 0; face < static_cast<int32_t>(f.size()); ++face) {
    for (int32_t side = 0; side < 4; ++side, ++sides) {
      EXPECT_EQ(std::bit_cast<uint32_t>(mesh_.searchSideCost(face, side)),
                std::bit_cast<uint32_t>(f[static_cast<size_t>(face)].edgeCosts[side]))
          << "face " << face << " side " << side;
    }
  }
  EXPECT_EQ(sides, 84u);
  EXPECT_EQ(mesh_.searchSideCost(21, 0), MapMesh::kImpassable) << "no such face";
  EXPECT_EQ(mesh_.searchSideCost(-1, 0), MapMesh::kImpassable);
  EXPECT_EQ(mesh_.searchSideCost(0, 4), MapMesh::kImpassable) << "no such side";
}

// Sides the search refuses cost more than 1000: a side costing 1000 is
// crossed and one a last-bit step above is not, wherever the search keeps
// the cost. Every side of the corridor costs something of its own, so that
// the first sides met keep their costs among the few distinct values and
// the last in a table of their own.
TEST_F(MapPathTest, TheSearchRefusesSidesAbove1000ToTheLastBit) {
  const float above = std::nextafter(1000.0f, 2000.0f);
  const struct {
    int face;
    int side;
    int start;
    int target;
    float cost;
    bool crossed;
  } cases[] = {
      {0, 1, 0, 2, 1000.0f, true}, {0, 1, 0, 2, above, false},  // among the distinct values
      {2, 3, 2, 0, 1000.0f, true}, {2, 3, 2, 0, above, false},  // in the table of their own
  };
  for (const auto& c : cases) {
    MapMesh mesh;
    readMap(module_, mesh, gridMapText(3, 1, {2, 2, 2}));
    float filler = 1.0f;
    for (MapFace& face : mesh.faces) {
      for (float& cost : face.edgeCosts) cost = (filler += 0.125f);
    }
    mesh.faces[static_cast<size_t>(c.face)].edgeCosts[c.side] = c.cost;
    const bool found = mesh.findFacePath(c.start, c.target, faces_, points_, count_, expanded_, -1, -1, -1, -1, -1,
                                         false);
    EXPECT_EQ(found, c.crossed) << c.face << " " << c.side << " " << c.cost;
    EXPECT_EQ(count_, c.crossed ? 3 : 0) << c.face << " " << c.side << " " << c.cost;
  }
}

TEST_F(MapPathTest, ASearchNeverStepsOffTheFaceTable) {
  read(gridMapText(3, 1, {2, 2, 2}));
  // Side 1 of face 0 (x = 1) names a face the table does not hold.
  mesh_.faces[0].neighbours[1] = 1000;
  mesh_.forgetReachGroups();
  EXPECT_FALSE(path(0, 2));
  EXPECT_EQ(count_, 0);
  ASSERT_TRUE(path(2, 0));
  EXPECT_EQ(count_, 3);
  EXPECT_EQ(points_[1].x, 1.0f) << "face 1 still leaves by its side's midpoint";
}

TEST_F(MapPathTest, SearchesGoOnAcrossTheGenerationReset) {
  read(gridMapText(3, 3, {2, 2, 2, 2, 1, 2, 2, 2, 2}));
  mesh_.setEdgeCosts(7, 8);
  mesh_.searchGeneration = 1000000000 - 3;
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(path(0, 8)) << i;
    EXPECT_EQ(count_, 5);
    EXPECT_FALSE(path(0, 4));
  }
  EXPECT_LT(mesh_.searchGeneration, 100);
}

// A 70 x 40 map of land kinds with closed ridges (1) and a lake (0), so that
// searches wind, stop at closed faces and reach thousands of faces.
std::vector<int> windingKinds() {
  std::vector<int> kinds(70 * 40);
  for (int j = 0; j < 40; ++j) {
    for (int i = 0; i < 70; ++i) {
      int kind = 2 + (i / 7 + j / 5) % 4;
      if (i % 14 == 7 && j % 20 != 3) kind = 1;
      if ((i - 40) * (i - 40) + (j - 20) * (j - 20) < 30) kind = 0;
      kinds[static_cast<size_t>(j * 70 + i)] = kind;
    }
  }
  return kinds;
}

// Searches over the winding map, and what one delivered.
struct WindingQuery {
  int start;
  int target;
  bool precise;
  int k1;
  int f1;
};
const WindingQuery kWindingQueries[] = {
    {0, 2799, false, -1, -1},     // across every ridge: thousands of faces reached
    {0, 7, false, -1, -1},        // a closed face: refused at once
    {1400, 1460, true, -1, -1},   // a lake's far side
    {35, 2765, false, -1, 0},     // water forbidden
    {69, 0, true, -1, -1},        //
    {2100, 50, false, 3, -1},     // kind 3 wanted, others punished
    {0, 2799, true, -1, -1},      //
    {1024, 2048, false, -1, -1},  // faces 1024 apart in one search
    {300, 2500, false, -1, -1},   //
    {5, 5, false, -1, -1},        //
};
struct Found {
  bool ok = false;
  int32_t faces[MapMesh::kMaxPathFaces] = {};
  Vector3 points[MapMesh::kMaxPathFaces] = {};
  int32_t count = -7;
  int32_t expanded = 0;
};
std::unique_ptr<Found> search(MapMesh& mesh, int start, int target, const WindingQuery& q) {
  auto found = std::make_unique<Found>();
  found->ok = mesh.findFacePath(start, target, found->faces, found->points, found->count, found->expanded, q.k1, -1,
                                -1, q.f1, -1, q.precise);
  return found;
}

// The winding map with its faces listed in a scattered order: face k of the
// file is the grid's face (k * 1237) mod 2800.
int scatteredFace(int k) { return k * 1237 % 2800; }

std::string scatteredWindingText() {
  const std::vector<int> kinds = windingKinds();
  std::ostringstream out;
  out << 71 * 41 << "\n";
  for (int j = 0; j <= 40; ++j) {
    for (int i = 0; i <= 70; ++i) out << i << " " << j << " 0\n";
  }
  out << 2800 << "\n";
  for (int k = 0; k < 2800; ++k) {
    const int f = scatteredFace(k);
    const int a = f / 70 * 71 + f % 70;
    out << kinds[static_cast<size_t>(f)] << " 0 4 " << a << " " << a + 1 << " " << a + 72 << " " << a + 71 << "\n";
  }
  return out.str();
}

// Two meshes of the same map, the second with its faces numbered by
// faceOf(first's face): every search of the table answers on both with the
// same faces (renumbered), points, counts and tie-breaks. The first mesh
// runs the searches one after the other; the second is made again for each
// search when `fresh` is set.
void expectSameSearches(MapMesh& first, const std::string& secondText, const std::vector<int>& faceOf,
                        const ModuleFolder& folder, bool fresh) {
  MapMesh kept;
  readMap(folder, kept, secondText);
  kept.setEdgeCosts(7, 8);
  int longPaths = 0;
  for (const WindingQuery& q : kWindingQueries) {
    const std::string what = std::to_string(q.start) + " -> " + std::to_string(q.target);
    MapMesh made;
    if (fresh) {
      readMap(folder, made, secondText);
      made.setEdgeCosts(7, 8);
    }
    MapMesh& second = fresh ? made : kept;
    const auto a = search(first, q.start, q.target, q);
    const auto b = search(second, faceOf[static_cast<size_t>(q.start)], faceOf[static_cast<size_t>(q.target)], q);
    EXPECT_EQ(a->ok, b->ok) << what;
    ASSERT_EQ(a->count, b->count) << what;
    EXPECT_EQ(a->expanded, b->expanded) << what;
    if (a->count > 10) ++longPaths;
    for (int i = 0; i < a->count; ++i) {
      EXPECT_EQ(faceOf[static_cast<size_t>(a->faces[i])], b->faces[i]) << what << " at " << i;
      EXPECT_EQ(a->points[i].x, b->points[i].x) << what << " at " << i;
      EXPECT_EQ(a->points[i].y, b->points[i].y) << what << " at " << i;
    }
  }
  EXPECT_GE(longPaths, 5) << "the searches wind across the map";
}

TEST_F(MapPathTest, EverySearchAnswersAsTheFirstSearchOfAFreshMesh) {
  const std::string text = gridMapText(70, 40, windingKinds());
  read(text);
  mesh_.setEdgeCosts(7, 8);
  std::vector<int> same(2800);
  for (int f = 0; f < 2800; ++f) same[static_cast<size_t>(f)] = f;
  expectSameSearches(mesh_, text, same, module_, true);
}

// Faces are searched under the numbers of the file whatever order the
// search keeps them in: a map whose faces come in a scattered order answers
// every search with the faces, points, counts and tie-breaks of the same map
// in row order.
TEST_F(MapPathTest, AScatteredFaceOrderGivesTheSamePathsUnderItsOwnNumbers) {
  read(gridMapText(70, 40, windingKinds()));
  mesh_.setEdgeCosts(7, 8);
  std::vector<int> scatteredOf(2800);
  for (int k = 0; k < 2800; ++k) scatteredOf[static_cast<size_t>(scatteredFace(k))] = k;
  expectSameSearches(mesh_, scatteredWindingText(), scatteredOf, module_, false);
}

TEST_F(MapPathTest, StraightWalkIgnoresCrossingsNearASidesEnds) {
  read(gridMapText(2, 2, {2, 2, 2, 2}));
  mesh_.labelRegions();
  // From face 0 to face 3 through the shared corner (1, 1): every side is
  // met at its end, so no side is crossed.
  EXPECT_FALSE(mesh_.isStraightLineReachable(0, {0.5f, 0.5f}, 3, {1.5f, 1.5f}, 10));
  // Through face 2: its lower side met at 15 percent, then its right side.
  EXPECT_TRUE(mesh_.isStraightLineReachable(0, {0.2f, 0.5f}, 3, {1.5f, 1.5f}, 10));
  EXPECT_FALSE(mesh_.isStraightLineReachable(0, {0.2f, 0.5f}, 3, {1.5f, 1.5f}, 1));
  // Crossing x = 1 at y 0.95: within 7 percent of the side's end.
  EXPECT_FALSE(mesh_.isStraightLineReachable(0, {0.5f, 0.2f}, 1, {1.5f, 1.7f}, 10));
  EXPECT_TRUE(mesh_.isStraightLineReachable(0, {0.5f, 0.5f}, 0, {0.5f, 0.5f}, 0)) << "same point";
  EXPECT_TRUE(mesh_.isStraightLineReachable(-1, {0.0f, 0.0f}, -1, {5.0f, 5.0f}, 0));
  EXPECT_FALSE(mesh_.isStraightLineReachable(-1, {0.0f, 0.0f}, 2, {5.0f, 5.0f}, 0));
}

TEST_F(MapPathTest, StraightWalksSeeCostsAndRegionsSetAfterAnEarlierWalk) {
  read(gridMapText(3, 1, {2, 2, 2}));
  mesh_.labelRegions();
  ASSERT_TRUE(mesh_.isStraightLineReachable(0, {0.5f, 0.5f}, 2, {2.5f, 0.5f}, 10));
  // The middle face becomes a ridge: its sides cost 1e9 at once, while the
  // regions stay as they were labelled.
  mesh_.faces[1].kind = 1;
  mesh_.setEdgeCosts(7, 8);
  EXPECT_FALSE(mesh_.isStraightLineReachable(0, {0.5f, 0.5f}, 2, {2.5f, 0.5f}, 10))
      << "the walk must read the costs set after its last run";
  EXPECT_TRUE(mesh_.isStraightLineReachable(0, {0.5f, 0.5f}, 2, {0.5f, 0.5f}, 10)) << "one region still";
  mesh_.labelRegions();
  EXPECT_FALSE(mesh_.isStraightLineReachable(0, {0.5f, 0.5f}, 2, {0.5f, 0.5f}, 10))
      << "the walk must read the regions labelled after its last run";
}

TEST_F(MapPathTest, AStraightWalkNeverStepsOffTheFaceTable) {
  read(gridMapText(3, 1, {2, 2, 2}));
  mesh_.labelRegions();
  // Side 1 of face 0 (x = 1) names a face the table does not hold.
  mesh_.faces[0].neighbours[1] = 1000;
  mesh_.forgetReachGroups();
  EXPECT_FALSE(mesh_.isStraightLineReachable(0, {0.5f, 0.5f}, 2, {2.5f, 0.5f}, 10));
  EXPECT_TRUE(mesh_.isStraightLineReachable(1, {1.5f, 0.5f}, 2, {2.5f, 0.5f}, 10));
}

TEST_F(MapMeshTest, FacePartsBecomeFacesOfTheirOwn) {
  FaceBodyPart face;
  face.vertexCount = 3;
  face.vertices[0] = {0.0f, 0.0f, 0.0f};
  face.vertices[1] = {2.0f, 0.0f, 0.0f};
  face.vertices[2] = {0.0f, 2.0f, 0.0f};
  mesh_.addFacePart(&face);
  ASSERT_EQ(mesh_.faces.size(), 1u);
  EXPECT_EQ(face.index, 0);
  EXPECT_EQ(mesh_.faces[0].part, &face);
  EXPECT_EQ(mesh_.faces[0].area, 1.0f);
  EXPECT_EQ(mesh_.faces[0].neighbours[0], -1);
  EXPECT_EQ(mesh_.vertices[2].mark, 0.0f);
  EXPECT_EQ(mesh_.vertices[2].normal.z, 1.0f);
  SphereBodyPart sphere;
  mesh_.addFacePart(&sphere);
  EXPECT_EQ(mesh_.faces.size(), 1u);
}

}  // namespace
