#include "base/terrain_grid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace {

TerrainGrid makeGrid(int32_t cols, int32_t rows, float cellSize, float ox, float oy,
                     const std::function<float(int, int)>& height) {
  TerrainGrid g;
  g.cols = cols;
  g.rows = rows;
  g.cellSize = cellSize;
  g.originX = ox;
  g.originY = oy;
  g.columns.resize(static_cast<size_t>(cols) + 1);
  for (int i = 0; i <= cols; ++i) {
    g.columns[static_cast<size_t>(i)].resize(static_cast<size_t>(rows) + 1);
    for (int j = 0; j <= rows; ++j) g.columns[static_cast<size_t>(i)][static_cast<size_t>(j)].height = height(i, j);
  }
  return g;
}

float sampleHeight(const TerrainGrid& g, float x, float y) {
  float h = -1;
  uint32_t v = 0;
  sampleCellGrid(g, Vector2{x, y}, h, v);
  return h;
}

// One cell with h00 = h10 = h01 = 0 and h11 = 4.
TerrainGrid raisedCorner(uint32_t flags) {
  TerrainGrid g = makeGrid(1, 1, 2.0f, 0, 0, [](int i, int j) { return i == 1 && j == 1 ? 4.0f : 0.0f; });
  TerrainCell& c = g.columns[0][0];
  c.flags = flags;
  c.value = 11;
  c.value2 = 22;
  return g;
}

TEST(TerrainSample, CellCentreLiesOnTheDiagonalAndTakesTheSecondTriangle) {
  EXPECT_FLOAT_EQ(sampleHeight(raisedCorner(TerrainCell::kMainDiagonal), 1, 1), 2.0f);
  EXPECT_FLOAT_EQ(sampleHeight(raisedCorner(0), 1, 1), 0.0f);
}

TEST(TerrainSample, InterpolatesWithinEachTriangle) {
  // h00 = 1, h10 = 3, h01 = 5, h11 = 9 in a unit cell.
  TerrainGrid g = makeGrid(1, 1, 1.0f, 0, 0, [](int i, int j) {
    const float h[2][2] = {{1, 5}, {3, 9}};
    return h[i][j];
  });
  // Diagonal (1,0)-(0,1): first triangle holds (0,0).
  EXPECT_FLOAT_EQ(sampleHeight(g, 0.25f, 0.25f), 1 + 2 * 0.25f + 4 * 0.25f);
  EXPECT_FLOAT_EQ(sampleHeight(g, 0.75f, 0.75f), 9 + (3 - 9) * 0.25f + (5 - 9) * 0.25f);
  g.columns[0][0].flags = TerrainCell::kMainDiagonal;
  // Diagonal (0,0)-(1,1): tx > ty is the first triangle, holding (1,0).
  EXPECT_FLOAT_EQ(sampleHeight(g, 0.75f, 0.25f), 3 + (1 - 3) * 0.25f + (9 - 3) * 0.25f);
  EXPECT_FLOAT_EQ(sampleHeight(g, 0.25f, 0.75f), 5 + (1 - 5) * 0.25f + (9 - 5) * 0.25f);
  // Corners are reproduced exactly.
  EXPECT_FLOAT_EQ(sampleHeight(g, 0, 0), 1);
}

TEST(TerrainSample, SecondTriangleValueOnlyWithItsFlag) {
  uint32_t v = 0;
  float h = 0;
  const struct {
    uint32_t flags;
    float x, y;
    uint32_t want;
  } cases[] = {
      {0, 0.2f, 0.2f, 11}, {0, 1.8f, 1.8f, 11},  // bit 0 clear: value everywhere
      {TerrainCell::kOwnSecondValue, 0.2f, 0.2f, 11},
      {TerrainCell::kOwnSecondValue, 1.8f, 1.8f, 22},
      {TerrainCell::kOwnSecondValue | TerrainCell::kMainDiagonal, 1.8f, 0.2f, 11},
      {TerrainCell::kOwnSecondValue | TerrainCell::kMainDiagonal, 0.2f, 1.8f, 22},
  };
  for (const auto& c : cases) {
    sampleCellGrid(raisedCorner(c.flags), Vector2{c.x, c.y}, h, v);
    EXPECT_EQ(v, c.want) << c.flags << " " << c.x << "," << c.y;
  }
}

TEST(TerrainSample, OutsidePointsUseTheEdgeCellAndTheOriginIsNotSubtracted) {
  // h = i + 10 j over a 3 x 3 grid of unit cells placed at (100, 100).
  TerrainGrid g = makeGrid(3, 3, 1.0f, 100, 100, [](int i, int j) { return static_cast<float>(i + 10 * j); });
  // Index-space point (0.5, 0.5): cell (0, 0), whatever the origin.
  EXPECT_FLOAT_EQ(sampleHeight(g, 0.5f, 0.5f), 5.5f);
  // A negative coordinate samples cell 0 with tx = fmod(-0.5, 1) = -0.5.
  EXPECT_FLOAT_EQ(sampleHeight(g, -0.5f, 0.5f), 0 + 1 * -0.5f + 10 * 0.5f);
  // Beyond the far edge: the last cell, with the fractional part of 4.25.
  EXPECT_FLOAT_EQ(sampleHeight(g, 4.25f, 0.5f), 2 + 1 * 0.25f + 10 * 0.5f);
  // NaN lands in cell 0 and gives NaN, nothing worse.
  EXPECT_TRUE(std::isnan(sampleHeight(g, std::nanf(""), 0.5f)));
  // A grid without cells answers 0.
  TerrainGrid empty;
  EXPECT_EQ(sampleHeight(empty, 1, 1), 0.0f);
}

// A 4 x 4 grid of 2-unit cells at (10, 20); heights from a function.
TerrainGrid field(const std::function<float(int, int)>& height) {
  return makeGrid(4, 4, 2.0f, 10, 20, height);
}

TEST(TerrainSegment, FlatGroundClearsAboveAndBlocksBelow) {
  TerrainGrid g = field([](int, int) { return 0.0f; });
  EXPECT_TRUE(g.isSegmentClear({11, 21, 1}, {17, 26, 1}));
  EXPECT_FALSE(g.isSegmentClear({11, 21, -1}, {17, 26, -1}));
  // At exactly the ground height the terrain does not rise above it.
  EXPECT_TRUE(g.isSegmentClear({11, 21, 0}, {17, 26, 0}));
  // A segment that starts below and rises is blocked where it is still low.
  EXPECT_FALSE(g.isSegmentClear({11, 21, -10}, {17, 27, 1}));
}

TEST(TerrainSegment, EndPointsAndVerticalSegmentsAreNotTested) {
  TerrainGrid g = field([](int, int) { return 5.0f; });
  // Vertical: no edge is crossed.
  EXPECT_TRUE(g.isSegmentClear({13, 23, -50}, {13, 23, -40}));
  // Inside one cell: no edge is crossed either.
  EXPECT_TRUE(g.isSegmentClear({12.5f, 22.5f, 0}, {13.5f, 23.5f, 0}));
}

TEST(TerrainSegment, SegmentsBesideTheGridAreClear) {
  TerrainGrid g = field([](int, int) { return 100.0f; });
  EXPECT_TRUE(g.isSegmentClear({0, 21, 0}, {5, 25, 0}));     // west of it
  EXPECT_TRUE(g.isSegmentClear({30, 0, 0}, {40, 100, 0}));   // east, crossing its y span
  EXPECT_TRUE(g.isSegmentClear({11, 50, 0}, {17, 60, 0}));   // north
  // Parallel to an axis beside the grid: that axis is not clipped.
  EXPECT_TRUE(g.isSegmentClear({5, -1e9f, 0}, {5, 1e9f, 0}));
  EXPECT_TRUE(g.isSegmentClear({-1e9f, 5, 0}, {1e9f, 5, 0}));
  // Crossing it does get tested.
  EXPECT_FALSE(g.isSegmentClear({0, 23, 0}, {40, 23, 0}));
}

TEST(TerrainSegment, AbsurdlyLongClippedSegmentsCountAsBlocked) {
  TerrainGrid huge = makeGrid(4, 4, 1e10f, 0, 0, [](int, int) { return 0.0f; });
  EXPECT_FALSE(huge.isSegmentClear({1e9f, 1e9f, 10}, {3e10f, 3e10f, 10}));
  EXPECT_TRUE(huge.isSegmentClear({1e9f, 1e9f, 10}, {5e9f, 5e9f, 10}));
}

TEST(TerrainSegment, CrossingHalfWayAlongAnEdgeSeesTheMeanHeight) {
  // Edge x = 12 (corner column 1) between (1, 0) at height 0 and (1, 1) at
  // height 2; every other corner is deep below.
  TerrainGrid g = field([](int i, int j) {
    if (i == 1 && j == 0) return 0.0f;
    if (i == 1 && j == 1) return 2.0f;
    return -100.0f;
  });
  // Diagonal: from (11, 20.5) to (13, 21.5) crosses x = 12 at y = 21.
  EXPECT_TRUE(g.isSegmentClear({11, 20.5f, 1.01f}, {13, 21.5f, 1.01f}));
  EXPECT_FALSE(g.isSegmentClear({11, 20.5f, 0.99f}, {13, 21.5f, 0.99f}));
  // Same crossing walked backwards.
  EXPECT_TRUE(g.isSegmentClear({13, 21.5f, 1.01f}, {11, 20.5f, 1.01f}));
  EXPECT_FALSE(g.isSegmentClear({13, 21.5f, 0.99f}, {11, 20.5f, 0.99f}));
  // Parallel to the x axis along y = 21: the same crossing point.
  EXPECT_TRUE(g.isSegmentClear({11, 21, 1.01f}, {13, 21, 1.01f}));
  EXPECT_FALSE(g.isSegmentClear({11, 21, 0.99f}, {13, 21, 0.99f}));
  // A quarter of the way along the edge sees 0.5.
  EXPECT_TRUE(g.isSegmentClear({11, 20.5f, 0.51f}, {13, 20.5f, 0.51f}));
  EXPECT_FALSE(g.isSegmentClear({11, 20.5f, 0.49f}, {13, 20.5f, 0.49f}));
}

TEST(TerrainSegment, EdgesAlongTheOtherAxis) {
  // Edge y = 22 (corner row 1) between (0, 1) at 0 and (1, 1) at 4.
  TerrainGrid g = field([](int i, int j) {
    if (i == 0 && j == 1) return 0.0f;
    if (i == 1 && j == 1) return 4.0f;
    return -100.0f;
  });
  // Crosses y = 22 at x = 10.5: a quarter along the edge, height 1.
  EXPECT_TRUE(g.isSegmentClear({10.25f, 21.5f, 1.01f}, {10.75f, 22.5f, 1.01f}));
  EXPECT_FALSE(g.isSegmentClear({10.25f, 21.5f, 0.99f}, {10.75f, 22.5f, 0.99f}));
  // At x = 11.5, three quarters along: height 3.
  EXPECT_TRUE(g.isSegmentClear({11, 21, 3.01f}, {12, 23, 3.01f}));
  EXPECT_FALSE(g.isSegmentClear({11, 21, 2.99f}, {12, 23, 2.99f}));
  // Parallel to the y axis, walking down.
  EXPECT_TRUE(g.isSegmentClear({10.5f, 23, 1.01f}, {10.5f, 21, 1.01f}));
  EXPECT_FALSE(g.isSegmentClear({10.5f, 23, 0.99f}, {10.5f, 21, 0.99f}));
}


}  // namespace
